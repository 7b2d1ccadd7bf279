// The statistics text and the snapshot tool's place in the render poll.
#include "framework/toolkits/debugtools/debugtools.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct StatisticsText {
    char text[STATISTICS_TEXT_SIZE + 1] = {};
    uint32_t length = 0;
};

StatisticsText g_statistics;

}  // namespace

void AddStatisticsText(const char* format, ...) {
    if (format == nullptr) return;
    char line[STATISTICS_TEXT_SIZE + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || g_statistics.length + static_cast<uint32_t>(n) > STATISTICS_TEXT_SIZE) return;
    std::memcpy(g_statistics.text + g_statistics.length, line, static_cast<size_t>(n) + 1);
    g_statistics.length += static_cast<uint32_t>(n);
}

const char* GetStatisticsText() { return g_statistics.text; }
void ClearStatisticsText() { g_statistics = StatisticsText{}; }

bool SnapshotTool::IsTakingSnapshot() { return false; }
void SnapshotTool::SetNextTileOffset(QvCamera*) {}
bool SnapshotTool::CaptureTile(QvCamera*) { return false; }
