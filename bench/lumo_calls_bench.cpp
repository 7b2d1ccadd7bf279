// Script function calls per second: a recursive fib(20) written with the
// action assembler as a second-form function (parameter in a register, the
// call through ActionCallFunction), beside Lua 5.1 running the same function
// in the same program. fib(20) makes 21891 calls.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The C++ build of Lua: its functions have C++ linkage, so no extern "C".
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

#include "bench/lumobenchplayer.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/string/stringpool.h"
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
    const auto recurse = a.NewLabel();
    a.BeginFunction2("fib", 2, 0, {{1, "n"}});
    a.Push({Constant::Register(1), Constant::Int(2)}).Op(0x48).Op(0x12).Branch(0x9D, recurse);
    a.Push({Constant::Register(1)}).Op(0x3E);
    a.Bind(recurse);
    a.Push({Constant::Register(1), Constant::Int(1)}).Op(0x0B);
    a.Push({Constant::Int(1), Constant::Str("fib")}).Op(0x3D);
    a.Push({Constant::Register(1), Constant::Int(2)}).Op(0x0B);
    a.Push({Constant::Int(1), Constant::Str("fib")}).Op(0x3D);
    a.Op(0x47).Op(0x3E);
    a.EndFunction();
    a.Push({Constant::Int(kN), Constant::Int(1), Constant::Str("fib")}).Op(0x3D).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

// The scripts run on an object of their own, as frame actions run on a clip.
LumoObject* Context() {
    static LumoObject* context = [] {
        bench::EnsureLumoPlayer();
        auto* object = new LumoObject();
        object->SetGCRoot(1);
        object->AddRef();
        return object;
    }();
    return context;
}

void BM_LumoFib20(benchmark::State& state) {
    LumoObject* context = Context();
    static const Program p = MakeProgram();
    uint32_t counter = 0;
    gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize, &counter);
    int32_t result = 0;
    for (auto _ : state) {
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.Base(), context, int32_t(p.imageSize), nullptr);
        result = gLumoActionInterpreter.stack.GetSize() > 0 ? gLumoActionInterpreter.stack.Top()->ToNumber() : -1;
        gLumoActionInterpreter.stack.PopNIfAny(gLumoActionInterpreter.stack.GetSize());
        gLumoActionInterpreter.EndActions("bench", mark);
        gpReleaseAtEndVector->ReleaseAll();
    }
    uint32_t again = 0;
    gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    if (result != kFib20) state.SkipWithError("fib(20) gave a wrong result");
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LumoFib20)->Unit(benchmark::kMillisecond);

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
