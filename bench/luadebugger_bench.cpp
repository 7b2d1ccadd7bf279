// A Lua loop of 10,000 lines with the debugger attached (hooks on call,
// return and line, ten breakpoints on lines never reached, a counting poll)
// beside the same loop under a bare hook that returns at once, the two run
// in turn. Counters: ns per line and heap calls (interpreter and operator
// new) per run of the side timed, and the attached side's time over the
// bare one's within the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "framework/toolkits/luadebugger/debugger.h"

namespace {

// 2,500 passes of four lines each: 10,000 line events.
const char kScript[] = "local n = 0\n"
                       "for i = 1, 2500 do\n"
                       "  n = n + i\n"
                       "  n = n - 1\n"
                       "  n = n * 1\n"
                       "end\n"
                       "return n\n";
constexpr double kLines = 10000.0;

uint64_t g_luaHeapCalls = 0;
uint64_t g_polls = 0;

void* CountingRealloc(void*, void* block, size_t, size_t newSize) {
    ++g_luaHeapCalls;
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

bool CountingPoll(bool) {
    ++g_polls;
    return true;
}
int NoSend(const char*, size_t) { return 0; }
void QuietPrint(int, const char*) {}
void BareHook(lua_State*, lua_Debug*) {}

lua_State* NewState() {
    lua_State* L = lua_newstate(CountingRealloc, nullptr);
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    luaL_loadbuffer(L, kScript, std::strlen(kScript), "bench.lua");
    lua_setglobal(L, "loop");
    return L;
}

// Runs the loop once; answers the heap calls it made.
uint64_t RunOnce(lua_State* L) {
    const uint64_t before = g_luaHeapCalls + bench::HeapCalls();
    lua_getglobal(L, "loop");
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return g_luaHeapCalls + bench::HeapCalls() - before;
}

// Both loops side by side: one state with the debugger attached, one under
// the bare hook, run in turn in every iteration (bench/interleaved.h), so
// the machine's drift lands on both alike. Each benchmark reports its own
// side's time and both sides' ratio.
class Sides {
public:
    Sides() {
        m_attached = NewState();
        Zu::LuaDebug::SetPrintFunction(QuietPrint);
        Zu::LuaDebug::SetSendFunction(NoSend);
        Zu::LuaDebug::SetPollFunction(CountingPoll);
        Zu::LuaDebug::Init(m_attached, nullptr, 1);
        Zu::LuaDebug::HandleMessage(1, 1, 0, "attach()");
        for (int line = 100; line < 110; ++line) {
            char command[64];
            std::snprintf(command, sizeof command, "setBreakpoint('bench.lua', %d)", line);
            Zu::LuaDebug::HandleMessage(1, 2, 0, command);
        }
        m_bare = NewState();
        lua_sethook(m_bare, BareHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
    }
    ~Sides() {
        Zu::LuaDebug::Shutdown();
        lua_close(m_attached);
        lua_close(m_bare);
    }
    void Run(benchmark::State& state, size_t timed) {
        uint64_t heap[2] = {0, 0};
        const uint64_t pollsBefore = g_polls;
        const std::vector<double> totals =
            bench::RunInterleaved(state, timed, {[&] { heap[0] = RunOnce(m_attached); },
                                                 [&] { heap[1] = RunOnce(m_bare); }});
        const double lines = kLines * static_cast<double>(std::max<int64_t>(1, state.iterations()));
        state.counters["ns_per_line"] = 1e9 * totals[timed] / lines;
        state.counters["heap_calls"] = static_cast<double>(heap[timed]);
        state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
        if (timed == 0) state.counters["polls_per_run"] = static_cast<double>(g_polls - pollsBefore) /
                                                          static_cast<double>(std::max<int64_t>(1, state.iterations()));
    }

private:
    lua_State* m_attached = nullptr;
    lua_State* m_bare = nullptr;
};

void BM_DebuggerAttached(benchmark::State& state) {
    Sides sides;
    sides.Run(state, 0);
}
BENCHMARK(BM_DebuggerAttached)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BareHook(benchmark::State& state) {
    Sides sides;
    sides.Run(state, 1);
}
BENCHMARK(BM_BareHook)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
