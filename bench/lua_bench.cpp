// One run of a level-style script (table building, string work, UInt32
// arithmetic) on the game's state, whose hooks take every block from the
// game's allocator, beside the same script on a plain luaL_newstate state
// over the C library's allocator. Counters: heap calls per run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "common/allocator.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/toolkits/lua/luaint32.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

namespace {

const char kScript[] = R"(
local t = {}
for i = 1, 2000 do t[i] = { id = i, name = "unit" .. i } end
local parts = {}
for i = 1, #t, 7 do parts[#parts + 1] = string.upper(t[i].name) end
local joined = table.concat(parts, ",")
local sum = UInt32(0)
for i = 1, 1000 do sum = sum * 31 + i end
return string.len(joined), tostring(sum)
)";

uint64_t g_heapCalls = 0;

// Counts the calls that reach the game's allocator.
class CountingAllocator final : public Zu::Allocator::IAllocator {
public:
    explicit CountingAllocator(IAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(uint32_t size, AllocParam* params) override {
        ++g_heapCalls;
        return m_pInner->Alloc(size, params);
    }
    void Free(void* block, uint32_t size) override {
        ++g_heapCalls;
        m_pInner->Free(block, size);
    }
    uint32_t AddRef() override { return m_pInner->AddRef(); }
    uint32_t Release() override { return m_pInner->Release(); }

private:
    IAllocator* m_pInner;
};

// The C library's allocator as luaL_newstate uses it, counted.
void* CountingRealloc(void*, void* block, size_t, size_t newSize) {
    ++g_heapCalls;
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void RunScript(benchmark::State& state, lua_State* pLuaState) {
    g_heapCalls = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        luaL_loadbuffer(pLuaState, kScript, sizeof kScript - 1, "bench");
        if (lua_pcall(pLuaState, 0, 2, 0) != 0) state.SkipWithError(lua_tostring(pLuaState, -1));
        benchmark::DoNotOptimize(lua_tostring(pLuaState, -1));
        lua_settop(pLuaState, 0);
        lua_gc(pLuaState, LUA_GCCOLLECT, 0);
        ++runs;
    }
    state.counters["heap_calls"] = static_cast<double>(g_heapCalls) / static_cast<double>(runs);
}

void BM_GameState(benchmark::State& state) {
    CountingAllocator allocator(GetGlobalAllocator());
    LuaScriptManager manager(&allocator);
    LuaStandardLibrary standard;
    LuaTableLibrary table;
    LuaStringLibrary string;
    LuaMathLibrary math;
    LuaInt32Library int32;
    manager.Open();
    RunScript(state, manager.GetLuaState());
    manager.Close();
}
BENCHMARK(BM_GameState)->Unit(benchmark::kMicrosecond);

void BM_PlainState(benchmark::State& state) {
    lua_State* pLuaState = luaL_newstate();
    lua_setallocf(pLuaState, &CountingRealloc, nullptr);
    // The same libraries, opened by the same objects without a manager.
    LuaStandardLibrary standard;
    LuaTableLibrary table;
    LuaStringLibrary string;
    LuaMathLibrary math;
    LuaInt32Library int32;
    standard.Open(pLuaState);
    table.Open(pLuaState);
    string.Open(pLuaState);
    math.Open(pLuaState);
    int32.Open(pLuaState);
    RunScript(state, pLuaState);
    lua_close(pLuaState);
}
BENCHMARK(BM_PlainState)->Unit(benchmark::kMicrosecond);

}  // namespace
