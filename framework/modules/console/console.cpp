// The console's output record and its "Timing" command.
#include "framework/modules/console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TimingDisplay {
    bool flag = false;
    char element[32] = {};
    int32_t level = 0;
};

TimingDisplay g_timing;

}  // namespace

void ConsoleOutput::Print(const char* text) {
    if (text == nullptr) return;
    const uint32_t room = MAX_TEXT - 1 - count;
    const int n = std::snprintf(target + count, room + 1, "%s", text);
    if (n > 0) count += static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room;
}

void ConsoleTimingCommand(int argc, const char* const* argv, ConsoleOutput* pOutput) {
    if (argc != 1 || argv == nullptr || argv[0] == nullptr) {
        if (pOutput != nullptr) pOutput->Print("bad syntax for Timing command\n");
        return;
    }
    const char* arg = argv[0];
    const char* open = std::strchr(arg, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close != nullptr) {
        size_t length = static_cast<size_t>(close - open - 1);
        if (length >= sizeof g_timing.element) length = sizeof g_timing.element - 1;
        std::memcpy(g_timing.element, open + 1, length);
        g_timing.element[length] = '\0';
        g_timing.flag = std::strcmp(g_timing.element, "Occlusion") == 0;
        return;
    }
    g_timing.element[0] = '\0';
    g_timing.level = std::atoi(arg);
    g_timing.flag = false;
}

bool* GetTimingDisplayFlag() { return &g_timing.flag; }
const char* GetTimingDisplayElement() { return g_timing.element; }
int32_t GetTimingDisplayLevel() { return g_timing.level; }
