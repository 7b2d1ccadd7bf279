// Pad script files: reading, writing and playing them on the virtual pads.
#include "platform/input/padscript.h"

#include <cstdio>
#include <cstring>

#include "platform/debugmon/debugmon.h"

namespace platform::input {

namespace {

// The order is frame, port, buttons, the analog bytes, then four stick axes: with eight analog
// bytes, 3 + 8 + 4 = 15. RuleOf, Store and FormatPadScriptLine all depend on this order and must
// change together.
constexpr size_t kFieldCount = 3 + kAnalogCount + 4;
// How much of a bad field and of the file's name a report shows.
constexpr size_t kShownField = 20;
constexpr size_t kShownName = 200;

// Counting '\r' as blank lets files with CRLF line ends parse. Commas collapse like spaces, so
// "1,,2" is two fields and not three with an empty one.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

// A whole field as a number within [least, most]; decimal, or hex digits
// (with an optional "0x") when `hex`.
bool ReadNumber(const char* begin, const char* end, bool hex, int64_t least, int64_t most, int64_t* value) {
    bool negative = false;
    if (!hex && begin < end && *begin == '-') {
        negative = true;
        ++begin;
    }
    // The prefix goes only when a digit can follow it, so a bare "0x" stays whole and fails on its
    // 'x'.
    if (hex && end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) begin += 2;
    // Ten characters at most, after sign and prefix, keep the sum below 16^10 = 2^40, so it cannot
    // overflow before the range check. A lone "-" ends up empty here and fails.
    if (begin == end || end - begin > 10) return false;
    int64_t number = 0;
    for (const char* c = begin; c < end; ++c) {
        int digit;
        if (*c >= '0' && *c <= '9')
            digit = *c - '0';
        else if (hex && *c >= 'a' && *c <= 'f')
            digit = *c - 'a' + 10;
        else if (hex && *c >= 'A' && *c <= 'F')
            digit = *c - 'A' + 10;
        else
            return false;
        number = number * (hex ? 16 : 10) + digit;
    }
    if (negative) number = -number;
    if (number < least || number > most) return false;
    *value = number;
    return true;
}

struct FieldRule {
    const char* what;
    bool hex;
    int64_t least;
    int64_t most;
};

// With eight analog bytes, fields 3 to 10 are analog and 11 to 14 are the axes.
FieldRule RuleOf(size_t field) {
    if (field == 0) return {"frame", false, 0, kPadScriptMostFrames};
    if (field == 1) return {"port", false, 0, kPortCount - 1};
    if (field == 2) return {"buttons", true, 0, 0xFF};
    if (field < 3 + kAnalogCount) return {"analog byte", false, 0, 255};
    return {"stick axis", false, -32768, 32767};
}

// The casts lose nothing, because ReadNumber has already held the value to RuleOf's range for the
// same field.
void Store(PadScriptLine* line, size_t field, int64_t value) {
    if (field == 0) {
        line->frame = static_cast<uint32_t>(value);
    } else if (field == 1) {
        line->port = static_cast<uint32_t>(value);
    } else if (field == 2) {
        line->state.buttons = static_cast<uint16_t>(value);
    } else if (field < 3 + kAnalogCount) {
        line->state.analog[field - 3] = static_cast<uint8_t>(value);
    } else {
        int16_t* const axes[4] = {&line->state.thumbLX, &line->state.thumbLY, &line->state.thumbRX,
                                  &line->state.thumbRY};
        *axes[field - 3 - kAnalogCount] = static_cast<int16_t>(value);
    }
}

// One non-empty line's fields; false with the reason in `what`.
bool ParseLine(const char* at, const char* end, PadScriptLine* line, std::string* what) {
    size_t field = 0;
    while (true) {
        while (at < end && IsBlank(*at)) ++at;
        if (at == end) break;
        const char* stop = at;
        while (stop < end && !IsBlank(*stop)) ++stop;
        // This must come before Store, which would index past its four axes for one field too
        // many.
        if (field == kFieldCount) {
            *what = "more than " + std::to_string(kFieldCount) + " fields";
            return false;
        }
        const FieldRule rule = RuleOf(field);
        int64_t value = 0;
        if (!ReadNumber(at, stop, rule.hex, rule.least, rule.most, &value)) {
            *what = std::string("bad ") + rule.what + " '" +
                    debugmon::PrintableBytes(at, static_cast<size_t>(stop - at), kShownField) + "'";
            return false;
        }
        Store(line, field++, value);
        at = stop;
    }
    if (field != kFieldCount) {
        *what = std::to_string(field) + " fields, expected " + std::to_string(kFieldCount);
        return false;
    }
    return true;
}

}  // namespace

bool ParsePadScriptText(const char* name, const char* text, size_t size, std::vector<PadScriptLine>* lines,
                        std::string* why) {
    std::vector<PadScriptLine> read;
    // Starting at -1 lets a port begin at frame 0. The signed 64-bit type makes the comparison
    // with the unsigned frame a signed one.
    int64_t lastFrame[kPortCount] = {-1, -1, -1, -1};
    const char* const end = text != nullptr ? text + size : text;
    size_t number = 0;
    for (const char* at = text; at < end;) {
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (stop == nullptr) stop = end;
        // Blank and comment lines count too, so the number in a report is the line's place in the
        // text.
        ++number;
        const char* finish = stop;
        if (const void* hash = std::memchr(at, '#', static_cast<size_t>(finish - at)))
            finish = static_cast<const char*>(hash);
        const char* begin = at;
        at = stop + 1;
        while (begin < finish && IsBlank(*begin)) ++begin;
        if (begin == finish) continue;
        PadScriptLine line;
        std::string what;
        // An empty `what` means the line is good. The port is used as an index only after
        // ParseLine has accepted it. An equal frame passes; PlayPadScript then lets the later line
        // win.
        if (ParseLine(begin, finish, &line, &what) && line.frame < lastFrame[line.port])
            what = "frame " + std::to_string(line.frame) + " before the port's frame " +
                   std::to_string(lastFrame[line.port]);
        if (!what.empty()) {
            if (why != nullptr) {
                *why = debugmon::PrintableBytes(name, kShownName) + ":" + std::to_string(number) + ": " + what;
            }
            return false;
        }
        lastFrame[line.port] = line.frame;
        read.push_back(line);
    }
    if (lines != nullptr) *lines = std::move(read);
    return true;
}

std::string FormatPadScriptLine(const PadScriptLine& line) {
    // The longest line, with ten-digit frame and port, takes 87 characters, so the buffer cannot
    // cut it.
    char text[128];
    const PadState& s = line.state;
    std::snprintf(text, sizeof text, "%u %u %02x %u %u %u %u %u %u %u %u %d %d %d %d\n", line.frame, line.port,
                  static_cast<unsigned>(s.buttons), s.analog[0], s.analog[1], s.analog[2], s.analog[3], s.analog[4],
                  s.analog[5], s.analog[6], s.analog[7], s.thumbLX, s.thumbLY, s.thumbRX, s.thumbRY);
    return text;
}

// Turns changes into one state per poll. Lines at frame 2 (A) and frame 5 (B) give rest for polls
// 0 and 1, A for 2 to 4, and B at 5.
void PlayPadScript(const std::vector<PadScriptLine>& lines) {
    std::vector<PadState> polls[kPortCount];
    for (const PadScriptLine& line : lines) {
        if (line.port >= kPortCount || line.frame > kPadScriptMostFrames) continue;
        std::vector<PadState>& states = polls[line.port];
        // The state before holds up to this line's frame; a port starts at rest.
        const PadState held = states.empty() ? PadState{} : states.back();
        // A second line for the same frame finds frame + 1 states and drops the last, so it
        // replaces the earlier one. `held` has to be a copy, since resizing can move or destroy
        // the element it came from.
        if (states.size() > line.frame) states.resize(line.frame);
        states.resize(line.frame, held);
        states.push_back(line.state);
    }
    InsertPad(0);
    for (uint32_t port = 0; port < kPortCount; ++port) {
        if (polls[port].empty()) continue;
        InsertPad(port);
        AttachPadScript(port, polls[port].data(), static_cast<uint32_t>(polls[port].size()));
    }
}

}  // namespace platform::input
