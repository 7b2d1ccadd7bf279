// Stick classification, the run-length pad history and the backward match
// of event patterns against it.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"

namespace {


// Turns raw stick axes into direction codes, keeps pad states in a run-length ring and matches
// event patterns backwards through it. RecordPadState lengthens the newest entry or opens another;
// EvaluateEvents runs after it and asks MatchEvent about each event of the top configuration. A
// match begins at the newest entry with the pattern's last step and succeeds once the first step
// is satisfied. Codes 1 to 8 run clockwise from up, and 8 more marks a stick at or over the full
// threshold. Coming round to the starting entry ends a search.
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr int8_t kMaxCountdown = 126;
constexpr uint8_t kPrimeOffset = 8;

// Adding the size before subtracting 1 keeps the unsigned value from wrapping: entry 0 leads to
// 15.
uint32_t Older(uint32_t i) { return (i + ControllerManager::kHistorySize - 1) % ControllerManager::kHistorySize; }

bool InClass(uint8_t code, uint8_t lo, uint8_t hi) { return code >= lo && code <= hi; }

// Counting clockwise from min through lo..hi (hi wraps to lo), v is reached
// no later than max.
bool IsDirectionInArc(int32_t min, int32_t max, int32_t v, int32_t lo, int32_t hi) {
    const int32_t n = hi - lo + 1;
    if (!(min >= lo && min <= hi && max >= lo && max <= hi && v >= lo && v <= hi)) return false;
    // Adding n keeps the remainders from going negative. For an arc from 8 to 2 within 1..8 the
    // length is 2: v = 1 lies 1 step from min and is inside, v = 3 lies 3 steps away and is
    // outside.
    return (v - min + n) % n <= (max - min + n) % n;
}

bool SingleCodeMatches(uint8_t code, uint8_t v) {
    if (code == DirIgnored) return true;
    // The offsets lead back to the plain codes: 0x11 accepts 1 or centre, and 0x19 on the next
    // line accepts 1 or 9.
    if (InClass(code, DirN_Or_Center, DirNW_Or_Center)) return v == code - 16 || v == 0;
    if (InClass(code, DirN_Or_N_Prime, DirNW_Or_NW_Prime)) return v == code - 24 || v == code - 16;
    if (code == DirNotCenter) return v != 0;
    return v == code;
}

bool Illegal(const char* text) {
    ZU_WARNING(false, "%s", text);
    (void)text;
    return false;
}

bool RangeMatches(uint8_t min, uint8_t max, uint8_t v) {
    const auto prime = [](uint8_t c) { return InClass(c, DirN_Or_N_Prime, DirNW_Or_NW_Prime); };
    const auto centre = [](uint8_t c) { return InClass(c, DirN_Or_Center, DirNW_Or_Center); };
    // A malformed range is reported and matches nothing, so its step cannot be satisfied. These
    // tests come first because the offsets below need both ends in the same class.
    if (min == 0 || max == 0) return Illegal("*** Illegal min/max range.\n");
    if (min == DirNotCenter) return Illegal("*** Illegal range: Max is not ignored.\n");
    if (prime(min) && !prime(max)) return Illegal("*** Illegal range: Min is DIR|PRIME, Max is not.\n");
    if (prime(max) && !prime(min)) return Illegal("*** Illegal range: Max is DIR|PRIME, Min is not.\n");
    if (centre(min) && !centre(max)) return Illegal("*** Illegal range: Min is DIR|CENTER, Max is not.\n");
    if (centre(max) && !centre(min)) return Illegal("*** Illegal range: Max is DIR|CENTER, Min is not.\n");
    // Such a range covers both tilts, so its ends are moved to the class of v: 0x19 to 0x1B
    // becomes 1 to 3 for v up to 8, and 9 to 11 above that.
    if (prime(min)) {
        if (v == 0) return false;
        if (v <= DirNW) return IsDirectionInArc(min - 24, max - 24, v, DirN, DirNW);
        return IsDirectionInArc(min - 16, max - 16, v, DirN_Prime, DirNW_Prime);
    }
    if (centre(min)) {
        // Full-tilt codes lie outside a direction-or-centre range, while centre fits whatever the
        // ends are.
        if (v > DirNW) return false;
        if (v == 0) return true;
        return IsDirectionInArc(min - 16, max - 16, v, DirN, DirNW);
    }
    if (v == 0) return false;
    // Both ends must be in the class of v, so a range from a plain to a full-tilt code matches
    // neither.
    if (v <= DirNW) return max <= DirNW && min <= DirNW && IsDirectionInArc(min, max, v, DirN, DirNW);
    return InClass(min, DirN_Prime, DirNW_Prime) && InClass(max, DirN_Prime, DirNW_Prime) &&
           IsDirectionInArc(min, max, v, DirN_Prime, DirNW_Prime);
}

// The stick and button part of a step: the entry's state fits it.
bool EntryFits(const PadHistoryEntry& entry, const ControllerEventStep& step) {
    for (uint32_t s = 0; s < ControllerManager::kCtrlNumberSticks; ++s) {
        const uint8_t min = s == 0 ? step.m_LeftMin : step.m_RightMin;
        const uint8_t max = s == 0 ? step.m_LeftMax : step.m_RightMax;
        const uint8_t v = entry.directions[s];
        // With max ignored or equal to min, min alone is the code to test; otherwise the pair is a
        // clockwise range.
        const bool fits = (max == DirIgnored || max == min) ? SingleCodeMatches(min, v) : RangeMatches(min, max, v);
        if (!fits) return false;
    }
    // What remains after masking out the ignored buttons must equal the required set exactly. With
    // required 0x1000 and ignored 0x0001, buttons 0x1001 fit and 0x1100 do not.
    return static_cast<uint16_t>(entry.buttons & ~step.m_ButtonsIgnored) == step.m_ButtonsRequired;
}

bool OutsideWindow(int64_t acc, const ControllerEventStep& step) {
    // Both limits are inclusive, and any negative m_TimeMax lifts the upper one.
    return acc < step.m_TimeMin || (step.m_TimeMax >= 0 && acc > step.m_TimeMax);
}

// The backward match with every (entry, step) decided once per event: the
// answer of a step started afresh in an entry depends on nothing else, so
// the three ways tried at each satisfied step share their answers.
class PatternMatcher {
public:
    PatternMatcher(uint32_t start, const PadHistoryEntry* history, const ControllerEventStep* steps)
        : m_start(start), m_history(history), m_steps(steps), m_known{}, m_holds{} {}

    bool Solve(uint32_t i, uint32_t step) {
        // The 16 ring entries fill a uint16_t exactly, so a larger kHistorySize would need wider
        // words here.
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        if (!(m_known[step] & bit)) {
            // Decide calls back into Solve only with an older entry or an earlier step, so a pair
            // never waits on its own answer and can be marked known afterwards.
            if (Decide(i, step)) m_holds[step] = static_cast<uint16_t>(m_holds[step] | bit);
            m_known[step] = static_cast<uint16_t>(m_known[step] | bit);
        }
        return (m_holds[step] & bit) != 0;
    }

private:
    bool Decide(uint32_t i, uint32_t step) {
        const ControllerEventStep& pattern = m_steps[step];
        if (pattern.m_TimeMax == 0) return false;
        // The step runs on into older entries until its time fits.
        int64_t acc = 0;
        // Each entry on the way must fit the step. With a window of 100 to 200 ms, entries of 60
        // and 80 ms satisfy it together at 140. Once acc is over the maximum, older entries only
        // add to it, so the walk ends in false.
        for (;;) {
            const PadHistoryEntry& entry = m_history[i];
            if (!EntryFits(entry, pattern)) return false;
            acc += entry.duration;
            if (!OutsideWindow(acc, pattern)) break;
            i = Older(i);
            if (i == m_start) return false;
        }
        if (step == 0) return true;
        const uint32_t j = Older(i);
        if (j == m_start) return false;
        // The ways on are the previous step in the older entry, this step timed afresh in the
        // older entry, or the previous step in this same entry, which lets one pad state serve two
        // steps.
        return Solve(j, step - 1) || Solve(j, step) || Solve(i, step - 1);
    }

    uint32_t m_start;
    const PadHistoryEntry* m_history;
    const ControllerEventStep* m_steps;
    // One bit per history entry, one word per step: decided, and its answer.
    uint16_t m_known[ControllerEventDesc::cMaxSequenceLength];
    uint16_t m_holds[ControllerEventDesc::cMaxSequenceLength];
};

}  // namespace

void ControllerManager::ClassifyStick(float x, float y, StickState& stick) const {
    // Each axis is cut on its own before the length is taken, so a stick near an axis snaps to it:
    // with the default dead zone, x = 0.2 and y = -0.9 become straight up.
    if (std::fabs(x) < m_settings.deadZone) x = 0.0f;
    if (std::fabs(y) < m_settings.deadZone) y = 0.0f;
    float magnitude = std::sqrt(x * x + y * y);
    if (magnitude > 1.0f) {
        x /= magnitude;
        y /= magnitude;
        magnitude = 1.0f;
    }
    stick.x = x;
    stick.y = y;
    stick.magnitude = magnitude;

    float bearing = 0.0f;
    if (magnitude > kSmallestNormal) {
        if (std::fabs(y) < kSmallestNormal) {
            bearing = x <= 0.0f ? 270.0f : 90.0f;
        } else {
            bearing = std::atan2(x, -y) * kDegreesPerRadian;
            if (bearing < 0.0f) bearing += 360.0f;
        }
    }
    stick.bearing = bearing;

    uint8_t code = DirCenter;
    if (magnitude >= m_settings.directionThreshold) {
        // Half widths of the cardinal and diagonal sectors. The default 30 gives h = 15 and d =
        // 30: code 1 lies above 345 or below 15 degrees, code 8 above 285 up to 345. The chain
        // goes from high bearings to low, so each branch relies on the earlier ones having failed.
        const float h = m_settings.cardinalSectorWidth / 2.0f;
        const float d = (90.0f - m_settings.cardinalSectorWidth) / 2.0f;
        if (bearing > 360.0f - h || bearing < h) code = 1;
        else if (bearing > 315.0f - d) code = 8;
        else if (bearing > 270.0f - h) code = 7;
        else if (bearing > 225.0f - d) code = 6;
        else if (bearing > 180.0f - h) code = 5;
        else if (bearing > 135.0f - d) code = 4;
        else if (bearing > 90.0f - h) code = 3;
        else code = 2;
        if (magnitude >= m_settings.fullThreshold) code = static_cast<uint8_t>(code + kPrimeOffset);
    }

    if (code == stick.lastDirection) {
        int32_t countdown = stick.countdown - 1;
        stick.countdown = static_cast<int8_t>(countdown < 0 ? 0 : countdown > kMaxCountdown ? kMaxCountdown : countdown);
    } else {
        // A changed code restarts the countdown. With debounce on and 2 frames, the frame of the
        // change sets 2, two more equal frames bring it to 1 and 0, and the third frame makes the
        // code stable. With debounce off, the default 0 accepts it at once.
        const uint32_t frames = stick.debounce != 0 ? m_settings.debounceFrames : m_settings.noDebounceFrames;
        stick.countdown = static_cast<int8_t>(frames & 0xFF);
    }
    if (stick.countdown == 0) stick.stableDirection = code;
    stick.lastDirection = code;
    stick.marker = DirIgnored;
}

void ControllerManager::RecordPadState(const JoypadRecord& joypad, uint8_t port) {
    if (port >= kNumPorts) return;
    ControllerInfo& info = m_CMI[port];
    ClassifyStick(joypad.leftX, joypad.leftY, info.sticks[0]);
    ClassifyStick(joypad.rightX, joypad.rightY, info.sticks[1]);
    PadHistoryEntry state = {{info.sticks[0].stableDirection, info.sticks[1].stableDirection},
                             {info.sticks[0].marker, info.sticks[1].marker},
                             joypad.buttons,
                             0};
    // The fraction is cut off: a frame of 16.7 ms counts as 16.
    const uint32_t ms = static_cast<uint32_t>(static_cast<int32_t>(GetGameDeltaSeconds() * 1000.0f));
    PadHistoryEntry& newest = info.history[info.newest];
    // A reset entry has markers of 0 while classified sticks carry DirIgnored, so the first record
    // after a reset opens a new entry and does not lengthen the zeroed one.
    if (std::memcmp(state.directions, newest.directions, 2) == 0 && std::memcmp(state.markers, newest.markers, 2) == 0 &&
        state.buttons == newest.buttons) {
        newest.duration += ms;
        return;
    }
    info.newest = (info.newest + 1) % kHistorySize;
    state.duration = ms;
    info.history[info.newest] = state;
}

void ControllerManager::EvaluateEvents(uint8_t port) {
    if (port >= kNumPorts) return;
    ControllerInfo& info = m_CMI[port];
    if (!info.eventMask || info.stack.empty()) return;
    ZU_ASSERT_MSG(info.eventMask, "m_CMI[controllerID].eventMask");
    // Last tick's results must be saved before the mask is cleared, because just-triggered queries
    // compare the two.
    info.lastFrameEventMask->Set(info.eventMask.get());
    info.eventMask->ClearAll();
    const uint32_t count = info.stack.back()->GetEventConfigSize();
    for (uint32_t i = 0; i < count; ++i)
        if (MatchEvent(i, port)) info.eventMask->SetBit(static_cast<int>(i));
}

bool ControllerManager::MatchEvent(uint32_t eventIndex, uint8_t port) {
    if (port >= kNumPorts || m_CMI[port].stack.empty()) return false;
    const ControllerInfo& info = m_CMI[port];
    const ControllerEventConfig* config = info.stack.back();
    if (eventIndex >= config->GetEventConfigSize()) return false;
    const ControllerEventDesc* desc = config->GetEventDesc(static_cast<uint16_t>(eventIndex));
    // The matcher's arrays hold seven steps and the search starts at m_Length - 1, so a length
    // outside 1 to 7 must not get past here.
    if (desc == nullptr || desc->m_Length < 1 ||
        desc->m_Length > static_cast<int8_t>(ControllerEventDesc::cMaxSequenceLength))
        return false;
    PatternMatcher matcher(info.newest, info.history, desc->m_Sequence);
    return matcher.Solve(info.newest, static_cast<uint32_t>(desc->m_Length - 1));
}

bool ControllerManager::MatchPadPattern(int32_t acc, uint32_t start, uint32_t index, const PadHistoryEntry* history,
                                        const ControllerEventStep* first, const ControllerEventStep* step) {
    if (index >= kHistorySize || start >= kHistorySize) return false;
    const PadHistoryEntry& entry = history[index];
    if (step->m_TimeMax == 0) return false;
    if (!EntryFits(entry, *step)) return false;
    const int64_t sum = int64_t{acc} + entry.duration;
    // The time limits are 16-bit, so capping the sum does not change the window test, and a very
    // long entry cannot overflow it.
    acc = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    if (OutsideWindow(acc, *step)) {
        const uint32_t j = Older(index);
        if (j == start) return false;
        // The same step goes on with the time gathered so far, whereas the three calls at the end
        // start again from 0.
        return MatchPadPattern(acc, start, j, history, first, step);
    }
    if (step == first) return true;
    const uint32_t j = Older(index);
    if (j == start) return false;
    return MatchPadPattern(0, start, j, history, first, step - 1) || MatchPadPattern(0, start, j, history, first, step) ||
           MatchPadPattern(0, start, index, history, first, step - 1);
}

void ControllerManager::ResetControllerInfo(uint8_t port) {
    if (port >= kNumPorts) return;
    ControllerInfo& info = m_CMI[port];
    // Of the stick state only the debounce flag is cleared. The event masks are left to the
    // callers.
    for (StickState& stick : info.sticks) stick.debounce = 0;
    info.newest = 0;
    for (PadHistoryEntry& entry : info.history) entry = PadHistoryEntry{};
}

void ControllerManager::SetStickDebounce(uint8_t port, uint32_t flag) {
    if (port >= kNumPorts) return;
    // Lasts until the next ResetControllerInfo, which every successful push or pop on the port
    // runs.
    for (StickState& stick : m_CMI[port].sticks) stick.debounce = flag;
}

uint8_t ControllerManager::GetStickDirection(uint8_t port, int32_t stick) const {
    ZU_ASSERT_MSG(stick >= 0 && stick < static_cast<int32_t>(kCtrlNumberSticks), "stickIdx >= 0 && stickIdx < kCtrlNumberSticks");
    if (port >= kNumPorts || stick < 0 || stick >= static_cast<int32_t>(kCtrlNumberSticks)) return DirCenter;
    return m_CMI[port].sticks[stick].stableDirection;
}
