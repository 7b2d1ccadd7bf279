// The Timing command and the timing display state.
#include "framework/modules/console/consoletiming.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "framework/toolkits/debugtools/timingsystem.h"

namespace {

// A non-empty group takes precedence over the level; with no group, a level above 0 selects the
// nested table, and otherwise nothing is drawn. The Timing command writes all three fields
// together whenever it changes the selection.
struct TimingDisplay {
    bool flag = false;
    char group[32] = {};
    int32_t level = 0;
};

TimingDisplay g_timing;

// Leading white space, an optional sign and digits, as the C library reads
// a decimal; 0 without digits. Out-of-range values stop at the int limits.
int32_t ReadDecimal(const char* text) {
    // Parsing stops at the first non-digit, so "2x" reads as 2 and "abc" as 0. long may be wider
    // than 32 bits, hence the clamp before the cast.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

TimingSystem* Timing() { return TimingSystem::GetSingletonPtr(); }

}  // namespace

int32_t ConsoleReadDecimal(const char* text) { return text != nullptr ? ReadDecimal(text) : 0; }

bool ConsoleTimingCommand(int argc, char** argv, void*, ConsoleOutput& out) {
    // The count is tested first, so argv[0] is read only when there is a word.
    if (argc != 1 || argv == nullptr || argv[0] == nullptr) {
        ConsolePrint(out, "bad syntax for Timing command\n", CONSOLE_COLOUR_ERROR);
        return false;
    }
    TimingDisplay& timing = g_timing;
    const char* word = argv[0];
    TimingSystem* pTiming = Timing();
    // The three control words match exactly, case included, and leave the chosen group or level as
    // it was. They answer true even when no timing system exists.
    if (std::strcmp(word, "reset") == 0) {
        if (pTiming != nullptr) pTiming->Reset();
        return true;
    }
    if (std::strcmp(word, "pause") == 0) {
        if (pTiming != nullptr) pTiming->Pause();
        return true;
    }
    if (std::strcmp(word, "resume") == 0) {
        if (pTiming != nullptr) pTiming->Resume();
        return true;
    }
    // The quote may stand anywhere in the word, and text before it is ignored. "Occlusion" in
    // quotes gives length 9; without a closing quote the name runs to the end of the word.
    if (const char* open = std::strchr(word, '"')) {
        const char* start = open + 1;
        const char* close = std::strchr(start, '"');
        size_t length = close != nullptr ? static_cast<size_t>(close - start) : std::strlen(start);
        // Cuts the name to 31 characters, keeping the last byte for the terminator.
        if (length >= sizeof timing.group) length = sizeof timing.group - 1;
        std::memcpy(timing.group, start, length);
        timing.group[length] = '\0';
        // Keeps an empty quoted name from drawing anything: the group is then empty and -1 fails
        // the display's test for a level above 0.
        timing.level = -1;
        timing.flag = std::strcmp(timing.group, "Occlusion") == 0;
        return true;
    }
    // Any unrecognised word lands here, so "Reset" with a capital reads as 0 and turns the display
    // off.
    timing.level = ReadDecimal(word);
    timing.flag = false;
    timing.group[0] = '\0';
    return true;
}

bool ConsoleTimingDisplay(QvCamera* camera, void* userData) {
    const TimingDisplay& timing = g_timing;
    TimingSystem* pTiming = Timing();
    if (pTiming == nullptr) return true;
    // Without a position, the overloads that take no y are called.
    const float* pTop = static_cast<const float*>(userData);
    if (timing.group[0] != '\0') {
        if (pTop != nullptr) pTiming->DrawGroupTable(camera, timing.group, *pTop);
        else pTiming->DrawGroupTable(camera, timing.group);
    } else if (timing.level > 0) {
        if (pTop != nullptr) pTiming->DrawTable(camera, static_cast<uint32_t>(timing.level), *pTop);
        else pTiming->DrawTable(camera, static_cast<uint32_t>(timing.level));
    }
    return true;
}

bool ConsoleTimingHelp(ConsoleOutput& out) {
    static const char* const kLines[] = {
        "Timing <number>/\"name\"/pause/resume/reset\n",
        "   Timing <number> : toggle timing report & set the nesting level\n",
        "   (0=off, 1=One level below root, 2=Two levels below root, etc)\n",
        "   Timing \"name\" : show timing report only for named group\n",
        "   Timing pause/resume : freeze/resume updating the timings\n",
        "   Timing reset : clear the timing history\n",
    };
    return ConsolePrintHelp(out, kLines);
}

// Hands out the live field, so a write through the pointer changes the display state directly
// until the next Timing command that selects a group or level overwrites it.
bool* GetTimingDisplayFlag() { return &g_timing.flag; }
const char* GetTimingDisplayElement() { return g_timing.group; }
int32_t GetTimingDisplayLevel() { return g_timing.level; }
