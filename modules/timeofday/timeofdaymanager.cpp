// The game clock and its "TOD" console command.
#include "modules/timeofday/timeofdaymanager.h"

#include <cmath>
#include <cstdio>

#include "common/bitflags.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/console/consoleregistry.h"
#endif

// Keeps clock time as a set date and time plus a count of elapsed ticks, and adds the two only
// when someone reads the clock. Running ticks reach HandleEvents, which scales the frame time and
// passes it to Advance; SetTime replaces the starting point and clears the count. GetTime and
// GetSecondsOfDay both derive their results from GetClockTicks, so they cannot disagree. Outside
// final builds a console command switches between two retained displays, whose callbacks look the
// manager up on each call because it may be gone.
const ClassID TimeOfDayManager::s_classId = "TimeOfDayManager";

namespace {

// Whole ticks of a float count, kept inside what a 32-bit step can hold, so
// that a wild scale from level data wraps the count instead of converting
// out of range.
uint32_t WholeTicks(float ticks) {
    // Limits are applied in double because a float cannot hold 4294967295 exactly. Negative counts
    // pass through int64_t: -5 becomes 4294967291, and adding that to a 32-bit count takes 5 off
    // it, modulo 2^32.
    constexpr double kLimit = 4294967295.0;
    double whole = std::trunc(static_cast<double>(ticks));
    if (!(whole > -kLimit)) whole = -kLimit;
    if (!(whole < kLimit)) whole = kLimit;
    return static_cast<uint32_t>(static_cast<int64_t>(whole));
}

#if !defined(HALDEN_FINAL)

enum : int32_t { TOD_OFF = 0, TOD_ON = 1, TOD_FULL = 2 };
// The full count must match TodFullLine's switch: cases 0 to 2 plus the default line.
enum : int32_t { TOD_DISPLAY_LINES_ON = 1, TOD_DISPLAY_LINES_FULL = 4 };

// Ctrl+F12.
const KeyBinding kTodShortcut(KEY_F12, 0, KEYMOD_CTRL);
constexpr const char* kTodName = "TOD";

int32_t g_todState = TOD_OFF;

// Compares without regard to ASCII case. The mismatch test comes before the end test, so "on"
// against "one" stops at the terminator and neither string is read past its end.
bool SameWord(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// Leaves the buffer untouched when there is no manager, so callers must empty it first.
void WriteTimeLine(char* buffer, uint32_t size) {
    const TimeOfDayManager* pManager = TimeOfDayManager::GetInstance();
    if (pManager == nullptr) return;
    TimeOfDay time;
    pManager->GetTime(&time);
    std::snprintf(buffer, size, "Time: %02i:%02i.%02i", time.hours, time.minutes, time.seconds);
}

int TodLine(QvCamera*, int, void*, char* buffer, uint32_t size) {
    buffer[0] = '\0';
    WriteTimeLine(buffer, size);
    return 0;
}

int TodFullLine(QvCamera*, int line, void*, char* buffer, uint32_t size) {
    buffer[0] = '\0';
    const TimeOfDayManager* pManager = TimeOfDayManager::GetInstance();
    if (pManager == nullptr) return 0;
    TimeOfDay time;
    pManager->GetTime(&time);
    switch (line) {
        case 0:
            // Counts clock seconds since the last SetTime, not play seconds: 1800 ticks show as
            // 1.50. The uncounted fraction of a tick is left out.
            std::snprintf(buffer, size, "Elapsed: %.2f",
                          static_cast<double>(pManager->GetTicks()) / double{TimeOfDayManager::TICKS_PER_SECOND});
            break;
        case 1: std::snprintf(buffer, size, "Scale: %.2f", static_cast<double>(pManager->GetScale())); break;
        case 2: std::snprintf(buffer, size, "Days: %i", time.days); break;
        default: WriteTimeLine(buffer, size); break;
    }
    return 0;
}

void RegisterTodDisplay(int32_t state) {
    if (state == TOD_ON)
        ConsoleRegisterRetainedStringDisplay(TodLine, 0.0f, CONSOLE_COLOUR_DISPLAY, TOD_DISPLAY_LINES_ON,
                                             RETAINED_RIGHT_ALIGNED, nullptr);
    else if (state == TOD_FULL)
        ConsoleRegisterRetainedStringDisplay(TodFullLine, 0.0f, CONSOLE_COLOUR_DISPLAY, TOD_DISPLAY_LINES_FULL,
                                             RETAINED_RIGHT_ALIGNED, nullptr);
}

void UnregisterTodDisplay(int32_t state) {
    if (state == TOD_ON) ConsoleUnregisterRetainedStringDisplay(TodLine);
    if (state == TOD_FULL) ConsoleUnregisterRetainedStringDisplay(TodFullLine);
}

// The arguments exclude the command's own name, so the single word expected is argv[0].
bool TodCommand(int argc, char** argv, void*, ConsoleOutput& out) {
    if (argc != 1) {
        ConsolePrint(out, "bad syntax for TOD command\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    const int32_t old = g_todState;
    int32_t next;
    if (SameWord(argv[0], "on"))
        next = TOD_ON;
    else if (SameWord(argv[0], "full"))
        next = TOD_FULL;
    else if (SameWord(argv[0], "off"))
        next = TOD_OFF;
    else if (SameWord(argv[0], "toggle"))
        next = old == TOD_OFF ? TOD_ON : TOD_OFF;
    else {
        ConsolePrint(out, "unknown parameter for TOD command\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    // Displays are unregistered by callback, so this test matters: a repeated "TOD on" would
    // otherwise register TodLine again and then unregister it.
    if (next != old) {
        g_todState = next;
        RegisterTodDisplay(next);
        UnregisterTodDisplay(old);
    }
    return true;
}

bool TodHelp(ConsoleOutput& out) {
    ConsolePrint(out, "TOD on/full/off\n", CONSOLE_COLOUR_HEADLINE);
    ConsolePrint(out, "  Example: TOD on\n", CONSOLE_COLOUR_NAME);
    return true;
}

#endif

}  // namespace

#if !defined(HALDEN_FINAL)
int32_t GetTimeOfDayDisplayState() { return g_todState; }
#endif

TimeOfDayManager::TimeOfDayManager(const AttributePacket* pPacket) : Base(pPacket) {
    SetTime(1950, 0, 0, 0, 0);
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
#if !defined(HALDEN_FINAL)
    ConsoleRegisterCommand(kTodName, TodCommand, nullptr, TodHelp, nullptr);
    ConsoleRegisterShortcut(kTodShortcut, "TOD toggle\r");
#endif
}

// Removes the command and shortcut but leaves any registered display and g_todState alone, so a
// later manager's clock appears in the same display.
TimeOfDayManager::~TimeOfDayManager() {
#if !defined(HALDEN_FINAL)
    ConsoleUnregisterShortcut(kTodShortcut);
    ConsoleUnregisterCommand(kTodName);
#endif
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

// Each time command passes the stored values for the other fields, so a packet may set only some,
// in any order. Those are the starting values, not the running clock: with 08:00 set and 10:30 now
// showing, a minutes command of 15 gives 08:15. A scale command leaves the elapsed ticks alone.
void TimeOfDayManager::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Scale: m_scale = it->GetAs_QvFloat(); break;
            case CMD_Year: SetTime(it->GetAs_QvInt32(), m_day, m_hours, m_minutes, m_seconds); break;
            case CMD_Day: SetTime(m_year, it->GetAs_QvInt32(), m_hours, m_minutes, m_seconds); break;
            case CMD_Hours: SetTime(m_year, m_day, it->GetAs_QvInt32(), m_minutes, m_seconds); break;
            case CMD_Minutes: SetTime(m_year, m_day, m_hours, it->GetAs_QvInt32(), m_seconds); break;
            case CMD_Seconds: SetTime(m_year, m_day, m_hours, m_minutes, it->GetAs_QvInt32()); break;
            default: break;
        }
    }
}

void TimeOfDayManager::HandleEvents(const CMsg& msg) {
    // At the default scale a frame of 1/30 s advances the clock by 2 seconds, or 2400 ticks.
    if (msg.GetMsgId() == GetMsgId(iMsgRunningTick)) Advance(GetGameDeltaSeconds() * m_scale);
}

void TimeOfDayManager::SetTime(int32_t year, int32_t day, int32_t hours, int32_t minutes, int32_t seconds) {
    m_year = Clamp(year, 0, int32_t{MAX_YEAR});
    m_day = Clamp(day, 0, int32_t{MAX_DAY});
    m_hours = Clamp(hours, 0, 23);
    m_minutes = Clamp(minutes, 0, 59);
    m_seconds = Clamp(seconds, 0, 59);
    // Elapsed ticks are added on top of the fields, so keeping them would push the clock past the
    // time just set.
    m_ticks = 0;
    m_tickFraction = 0.0f;
}

uint64_t TimeOfDayManager::GetClockTicks() const {
    // Widening each field before multiplying matters: a day is 103680000 ticks, so from day 42 on
    // the product no longer fits 32 bits.
    return uint64_t(m_day) * TICKS_PER_DAY + uint64_t(m_hours) * TICKS_PER_HOUR + uint64_t(m_minutes) * TICKS_PER_MINUTE +
           uint64_t(m_seconds) * TICKS_PER_SECOND + m_ticks;
}

void TimeOfDayManager::GetTime(TimeOfDay* pOut) const {
    ZU_CHECK(pOut, );
    // Takes one snapshot and peels off the largest unit first, leaving the remainder for the next.
    // Day 2 at 23:59:59 plus 1200 elapsed ticks reads as day 3, 00:00:00.
    uint64_t ticks = GetClockTicks();
    pOut->year = m_year;
    pOut->days = static_cast<int32_t>(ticks / TICKS_PER_DAY);
    ticks %= TICKS_PER_DAY;
    pOut->hours = static_cast<int32_t>(ticks / TICKS_PER_HOUR);
    ticks %= TICKS_PER_HOUR;
    pOut->minutes = static_cast<int32_t>(ticks / TICKS_PER_MINUTE);
    ticks %= TICKS_PER_MINUTE;
    pOut->seconds = static_cast<int32_t>(ticks / TICKS_PER_SECOND);
}

uint32_t TimeOfDayManager::GetSecondsOfDay() const {
    return static_cast<uint32_t>(GetClockTicks() % TICKS_PER_DAY / TICKS_PER_SECOND);
}

void TimeOfDayManager::Advance(float clockSeconds) {
    const float t = static_cast<float>(TICKS_PER_SECOND) * clockSeconds;
    // A clock time that is not a number cannot be counted.
    if (!std::isfinite(t)) return;
    const float whole = std::trunc(t);
    m_ticks += WholeTicks(whole);
    // Small steps would be lost if only whole ticks counted. Three steps of 0.48 ticks build up to
    // 1.44: one tick is carried and about 0.44 stays. Truncation is toward zero, so negative steps
    // carry the same way and the fraction stays between -1 and 1.
    m_tickFraction += t - whole;
    const float carried = std::trunc(m_tickFraction);
    m_ticks += WholeTicks(carried);
    m_tickFraction -= carried;
}
