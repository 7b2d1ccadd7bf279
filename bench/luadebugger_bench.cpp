// A Lua loop of 10,000 lines with the debugger attached (hooks on call,
// return and line, ten breakpoints on lines never reached, a counting poll)
// beside the same loop under a bare hook that returns at once. Counters:
// ns per line and heap calls (interpreter and operator new) per run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench/countingnew.h"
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

void RunLoop(benchmark::State& state, lua_State* L) {
    uint64_t heapBefore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        heapBefore = g_luaHeapCalls + bench::HeapCalls();
        state.ResumeTiming();
        lua_getglobal(L, "loop");
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.counters["ns_per_line"] = benchmark::Counter(kLines * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_calls"] = static_cast<double>(g_luaHeapCalls + bench::HeapCalls() - heapBefore);
}

void BM_DebuggerAttached(benchmark::State& state) {
    lua_State* L = NewState();
    Zu::LuaDebug::SetPrintFunction(QuietPrint);
    Zu::LuaDebug::SetSendFunction(NoSend);
    Zu::LuaDebug::SetPollFunction(CountingPoll);
    Zu::LuaDebug::Init(L, nullptr, 1);
    Zu::LuaDebug::HandleMessage(1, 1, 0, "attach()");
    for (int line = 100; line < 110; ++line) {
        char command[64];
        std::snprintf(command, sizeof command, "setBreakpoint('bench.lua', %d)", line);
        Zu::LuaDebug::HandleMessage(1, 2, 0, command);
    }
    RunLoop(state, L);
    state.counters["polls"] = static_cast<double>(g_polls);
    Zu::LuaDebug::Shutdown();
    lua_close(L);
}
BENCHMARK(BM_DebuggerAttached)->Unit(benchmark::kMicrosecond);

void BM_BareHook(benchmark::State& state) {
    lua_State* L = NewState();
    lua_sethook(L, BareHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
    RunLoop(state, L);
    lua_close(L);
}
BENCHMARK(BM_BareHook)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
