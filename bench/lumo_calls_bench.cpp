// Scripts beside Lua 5.1 running the same work in the same program, each
// written with the action assembler: a recursive fib(20) as a second-form
// function (parameter in a register, the call through ActionCallFunction;
// 21891 calls), a numeric loop (the sum of i*i for odd i, minus i for even
// i, 10^6 iterations in registers), a member-heavy loop (three members of an
// object and one of its prototype read, the three written, 10^6 times) and
// string building and comparison ("item" + i compared with a text, 10^5
// times). The numeric loop also shows the player memory it allocates per
// iteration.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The C++ build of Lua: its functions have C++ linkage, so no extern "C".
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

#include "bench/lumobenchplayer.h"
#include "bench/lumobenchrun.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/string/stringpool.h"
#include "tests/lumo/fibfunction.h"
#include "tools/lumoasm/lumoasm.h"

namespace {

constexpr int32_t kN = 20;
constexpr int64_t kCallsPerRun = 21891;
constexpr int32_t kFib20 = 6765;

using Program = bench::LumoBenchProgram;

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), defined, then called once with kN.
Program MakeProgram() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    test::DefineFib(a);
    a.Push({Constant::Int(kN), Constant::Int(1), Constant::Str("fib")}).Op(0x3D).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

// The scripts run on an object of their own, as frame actions run on a clip.
LumoObject* Context() {
    static LumoObject* context = bench::NewLumoContext();
    return context;
}

// Items are `perRun` per run; with `allocations` the player memory allocated
// per item is shown too.
void RunLumo(benchmark::State& state, const Program& p, int32_t expected, int64_t perRun,
             bool allocations = false) {
    bench::LumoRunBench(state, p, Context(), expected, perRun, allocations);
}

void BM_LumoFib20(benchmark::State& state) {
    static const Program p = MakeProgram();
    RunLumo(state, p, kFib20, kCallsPerRun);
}
BENCHMARK(BM_LumoFib20)->Unit(benchmark::kMillisecond);

// A Lua function `f` defined by `source`, called per iteration with no
// arguments; its one result is checked against `expected`.
void RunLua(benchmark::State& state, const char* source, double expected, int64_t perRun) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, source) != 0) {
        state.SkipWithError("the Lua function did not load");
        lua_close(L);
        return;
    }
    double result = 0;
    for (auto _ : state) {
        lua_getglobal(L, "f");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError("the Lua call failed");
            break;
        }
        result = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    lua_close(L);
    if (result != expected) state.SkipWithError("the Lua function gave a wrong result");
    state.SetItemsProcessed(state.iterations() * perRun);
}

constexpr int32_t kLoopIterations = 1000000;
constexpr int32_t kStringIterations = 100000;

// Registers: 1 = i, 2 = sum. Leaves the sum.
Program MakeNumericLoop() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    auto top = a.NewLabel(), even = a.NewLabel(), next = a.NewLabel(), done = a.NewLabel();
    a.PushByte(0).U32Op(0x87, 1).Op(0x17).PushByte(0).U32Op(0x87, 2).Op(0x17);
    a.Bind(top).Push({Constant::Register(1), Constant::Int(kLoopIterations)}).Op(0x48).Op(0x12).Branch(0x9D, done);
    a.Push({Constant::Register(1), Constant::Int(1)}).Op(0x60).Op(0x12).Branch(0x9D, even);
    a.Push({Constant::Register(2), Constant::Register(1), Constant::Register(1)}).Op(0x0C).Op(0x47);
    a.U32Op(0x87, 2).Op(0x17).Branch(0x99, next);
    a.Bind(even).Push({Constant::Register(2), Constant::Register(1)}).Op(0x0B).U32Op(0x87, 2).Op(0x17);
    a.Bind(next).Push({Constant::Register(1)}).Op(0x50).U32Op(0x87, 1).Op(0x17).Branch(0x99, top);
    a.Bind(done).Push({Constant::Register(2)}).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

// What the numeric loop leaves, with the script's 32-bit wrapping.
int32_t NumericLoopResult() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < uint32_t(kLoopIterations); ++i) sum = (i & 1) ? sum + i * i : sum - i;
    return int32_t(sum);
}

void BM_LumoNumericLoop(benchmark::State& state) {
    static const Program p = MakeNumericLoop();
    RunLumo(state, p, NumericLoopResult(), kLoopIterations, true);
}
BENCHMARK(BM_LumoNumericLoop)->Unit(benchmark::kMillisecond);

void BM_LuaNumericLoop(benchmark::State& state) {
    // Lua's numbers are doubles, so its sum does not wrap; the work is the same.
    double sum = 0;
    for (int32_t i = 0; i < kLoopIterations; ++i) sum = (i % 2 == 1) ? sum + double(i) * i : sum - i;
    RunLua(state,
           "function f() local i, sum = 0, 0 while i < 1000000 do if i % 2 == 1 then sum = sum + i * i "
           "else sum = sum - i end i = i + 1 end return sum end",
           sum, kLoopIterations);
}
BENCHMARK(BM_LuaNumericLoop)->Unit(benchmark::kMillisecond);

// Register 1 = i, 3 = the prototype {p: 3}, 4 = the object {a, b, c} over
// it. Each iteration: o.a = o.a + 1; o.b = o.b + o.p; o.c = o.c + o.a.
// Leaves o.c.
Program MakeMemberLoop() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    auto top = a.NewLabel(), done = a.NewLabel();
    const auto o = Constant::Register(4);
    a.Push({Constant::Str("p"), Constant::Int(3), Constant::Int(1)}).Op(0x43).U32Op(0x87, 3).Op(0x17);
    a.Push({Constant::Str("a"), Constant::Int(0), Constant::Str("b"), Constant::Int(0), Constant::Str("c"),
            Constant::Int(0), Constant::Int(3)})
        .Op(0x43)
        .U32Op(0x87, 4)
        .Op(0x17);
    a.Push({o, Constant::Str("__proto__"), Constant::Register(3)}).Op(0x4F);
    a.PushByte(0).U32Op(0x87, 1).Op(0x17);
    a.Bind(top).Push({Constant::Register(1), Constant::Int(kLoopIterations)}).Op(0x48).Op(0x12).Branch(0x9D, done);
    a.Push({o, Constant::Str("a"), o, Constant::Str("a")}).Op(0x4E).Push({Constant::Int(1)}).Op(0x47).Op(0x4F);
    a.Push({o, Constant::Str("b"), o, Constant::Str("b")}).Op(0x4E).Push({o, Constant::Str("p")}).Op(0x4E);
    a.Op(0x47).Op(0x4F);
    a.Push({o, Constant::Str("c"), o, Constant::Str("c")}).Op(0x4E).Push({o, Constant::Str("a")}).Op(0x4E);
    a.Op(0x47).Op(0x4F);
    a.Push({Constant::Register(1)}).Op(0x50).U32Op(0x87, 1).Op(0x17).Branch(0x99, top);
    a.Bind(done).Push({o, Constant::Str("c")}).Op(0x4E).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

// o.c after the loop: the sum of a = 1..n, wrapped to 32 bits.
int32_t MemberLoopResult() {
    uint32_t c = 0;
    for (uint32_t a = 1; a <= uint32_t(kLoopIterations); ++a) c += a;
    return int32_t(c);
}

void BM_LumoMemberLoop(benchmark::State& state) {
    static const Program p = MakeMemberLoop();
    RunLumo(state, p, MemberLoopResult(), kLoopIterations);
}
BENCHMARK(BM_LumoMemberLoop)->Unit(benchmark::kMillisecond);

void BM_LuaMemberLoop(benchmark::State& state) {
    RunLua(state,
           "local proto = {p = 3} proto.__index = proto "
           "function f() local o = setmetatable({a = 0, b = 0, c = 0}, proto) local i = 0 "
           "while i < 1000000 do o.a = o.a + 1 o.b = o.b + o.p o.c = o.c + o.a i = i + 1 end return o.c end",
           double(uint64_t{kLoopIterations} * (kLoopIterations + 1) / 2), kLoopIterations);
}
BENCHMARK(BM_LuaMemberLoop)->Unit(benchmark::kMillisecond);

// Register 1 = i, 2 = the count of matches. Each iteration builds
// "item" + i and compares it with "item500". Leaves the count (1).
Program MakeStringLoop() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    auto top = a.NewLabel(), miss = a.NewLabel(), done = a.NewLabel();
    a.PushByte(0).U32Op(0x87, 1).Op(0x17).PushByte(0).U32Op(0x87, 2).Op(0x17);
    a.Bind(top).Push({Constant::Register(1), Constant::Int(kStringIterations)}).Op(0x48).Op(0x12).Branch(0x9D, done);
    a.Push({Constant::Str("item"), Constant::Register(1)}).Op(0x47).Push({Constant::Str("item500")}).Op(0x49);
    a.Op(0x12).Branch(0x9D, miss);
    a.Push({Constant::Register(2)}).Op(0x50).U32Op(0x87, 2).Op(0x17);
    a.Bind(miss).Push({Constant::Register(1)}).Op(0x50).U32Op(0x87, 1).Op(0x17).Branch(0x99, top);
    a.Bind(done).Push({Constant::Register(2)}).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

void BM_LumoStringLoop(benchmark::State& state) {
    static const Program p = MakeStringLoop();
    RunLumo(state, p, 1, kStringIterations);
}
BENCHMARK(BM_LumoStringLoop)->Unit(benchmark::kMillisecond);

void BM_LuaStringLoop(benchmark::State& state) {
    RunLua(state,
           "function f() local i, n = 0, 0 while i < 100000 do if \"item\" .. i == \"item500\" then n = n + 1 end "
           "i = i + 1 end return n end",
           1, kStringIterations);
}
BENCHMARK(BM_LuaStringLoop)->Unit(benchmark::kMillisecond);

void BM_LuaFib20(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end") != 0) {
        state.SkipWithError("the Lua function did not load");
        lua_close(L);
        return;
    }
    int32_t result = 0;
    for (auto _ : state) {
        lua_getglobal(L, "fib");
        lua_pushinteger(L, kN);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError("the Lua call failed");
            break;
        }
        result = int32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    if (result != kFib20) state.SkipWithError("fib(20) gave a wrong result");
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaFib20)->Unit(benchmark::kMillisecond);

}  // namespace
