// The message-log console's log (32 KB of text, 512 segments) taking
// 10,000 printed lines of 60 characters in four colours through
// ConsoleLog::Print, measured with a fixed-width font, so that once it is
// full every print drops the oldest row. Beside it, a plain loop over
// arrays doing the same: the same width sums from a table, the same text
// copies and the same moves of the arena and the segment table when a row
// goes. Counter: allocations during the run (heap and the log's allocator).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/countingallocator.h"
#include "bench/countingnew.h"
#include "framework/modules/console/editcontrol.h"
#include "framework/toolkits/font/fontmanager.h"

namespace {

constexpr uint32_t kArena = 32768;
constexpr uint32_t kSegments = 512;
constexpr uint32_t kLines = 10000;
constexpr uint32_t kLineCharacters = 60;
constexpr float kScale = 0.55f;
constexpr float kCharWidth = 0.01f;
constexpr uint32_t kColours[4] = {1, 4, 12, 13};

// Every character the same width, the terminator none.
class FixedWidthFont : public FontManager {
public:
    explicit FixedWidthFont(IAllocator* pAllocator) : FontManager(pAllocator) {}
    float GetCharWidth(uint32_t code) override { return code != 0 ? kCharWidth : 0.0f; }
};

std::vector<std::string> MakeLines() {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < kLines; ++i) {
        std::string line;
        for (uint32_t c = 0; c < kLineCharacters; ++c) line += static_cast<char>('!' + (i * 7 + c) % 90);
        lines.push_back(line + "\n");
    }
    return lines;
}

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> s_lines = MakeLines();
    return s_lines;
}

// The plain side: one segment per row (each line is one colour and fits a
// row), the arena and the table moved down when the oldest row goes.
struct PlainSegment {
    uint32_t offset, length;
    float width;
    uint32_t colour;
};

struct PlainLog {
    char arena[kArena] = {};
    PlainSegment segments[kSegments] = {};
    uint32_t count = 0;
    float widths[256] = {};

    PlainLog() {
        for (float& w : widths) w = kCharWidth;
        widths[0] = 0.0f;
    }
    uint32_t End() const { return count != 0 ? segments[count - 1].offset + segments[count - 1].length : 0; }
    void DropOldest() {
        const uint32_t length = segments[0].length, used = End();
        std::memmove(arena, arena + length, used - length);
        std::memmove(segments, segments + 1, (count - 1) * sizeof(PlainSegment));
        --count;
        for (uint32_t i = 0; i < count; ++i) segments[i].offset -= length;
    }
    void Print(const char* text, uint32_t n, uint32_t colour) {
        while (count != 0 && End() + n > kArena) DropOldest();
        if (count == kSegments) DropOldest();
        PlainSegment s{End(), 0, 0.0f, colour};
        for (uint32_t i = 0; i < n; ++i) {
            s.width += widths[static_cast<uint8_t>(text[i])] * kScale;
            arena[s.offset + s.length++] = text[i];
        }
        segments[count++] = s;
    }
};

void BM_ConsoleLogPrint(benchmark::State& state) {
    bench::CountingAllocator allocator;
    FixedWidthFont font(&allocator);
    const std::vector<std::string>& lines = Lines();
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* pLog = new ConsoleLog(&allocator, kArena, kSegments);
        const uint64_t heapBefore = bench::HeapCalls(), callsBefore = allocator.calls;
        state.ResumeTiming();
        for (uint32_t i = 0; i < kLines; ++i)
            pLog->AddText(kScale, lines[i].c_str(), static_cast<uint32_t>(lines[i].size() + 1), kColours[i & 3]);
        state.PauseTiming();
        allocations += bench::HeapCalls() - heapBefore + allocator.calls - callsBefore;
        benchmark::DoNotOptimize(pLog->GetRowCount());
        delete pLog;
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_PlainLogPrint(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines();
    for (auto _ : state) {
        state.PauseTiming();
        auto* pLog = new PlainLog;
        state.ResumeTiming();
        for (uint32_t i = 0; i < kLines; ++i)
            pLog->Print(lines[i].c_str(), static_cast<uint32_t>(lines[i].size() + 1), kColours[i & 3]);
        state.PauseTiming();
        benchmark::DoNotOptimize(pLog->count);
        delete pLog;
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ConsoleLogPrint)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainLogPrint)->Unit(benchmark::kMillisecond)->Iterations(1);
