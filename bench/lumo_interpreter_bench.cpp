// Action-stream opcodes per second through RunStream, beside a plain switch
// interpreter that decodes the same bytes and runs the same operations on an
// array stack of tagged values; and the cost of binding the stream. The
// stream (written by the action assembler) runs a million iterations of
// register loads and stores, integer adds and compares, pooled pushes and a
// conditional branch: 12 opcodes per iteration.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/lumobenchplayer.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/string/stringpool.h"
#include "tools/lumoasm/lumoasm.h"

namespace {

constexpr int32_t kIterations = 1000000;
constexpr int64_t kOpcodesPerIteration = 12;

using Program = bench::LumoBenchProgram;

Program MakeProgram() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    auto top = a.NewLabel(), done = a.NewLabel();
    a.ConstantPool({Constant::Int(1), Constant::Int(0)});
    a.PushLong(kIterations).U32Op(0x87, 1).Op(0x17).PushByte(0).U32Op(0x87, 2).Op(0x17);
    a.Bind(top).Push({Constant::Register(1), Constant::Lookup(1)}).Op(0x49).Branch(0x9D, done);
    a.Push({Constant::Register(2), Constant::Register(1)}).Op(0x0A).U32Op(0x87, 2).Op(0x17);
    a.Push({Constant::Register(1), Constant::Lookup(0)}).Op(0x0B).U32Op(0x87, 1).Op(0x17);
    a.Branch(0x99, top).Bind(done).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

const Program& GetProgram() {
    static const Program program = MakeProgram();
    return program;
}


// The peer: the same bytes decoded by one switch over an array stack.
struct Tagged {
    enum Kind : uint8_t { kUndefined, kInteger, kBoolean } kind;
    int32_t value;
};

int32_t RunSwitch(const Program& p) {
    const uint8_t* base = p.Base();
    const uint8_t* constants = p.Constants();
    const uint32_t table = LumoStream::ReadU32(constants + LumoStream::kConstantTableWord);
    auto constant = [&](uint32_t index) {
        const uint8_t* entry = constants + table + index * 8;
        const uint32_t type = LumoStream::ReadU32(entry), value = LumoStream::ReadU32(entry + 4);
        return std::pair<uint32_t, uint32_t>{type, value};
    };
    Tagged stack[64];
    Tagged registers[8] = {};
    Tagged pool[8] = {};
    int sp = 0;
    const uint8_t* pc = base;
    auto aligned = [&](const uint8_t* at) { return at + LumoStream::AlignPadding(uint32_t(at - base)); };
    for (;;) {
        const uint8_t op = *pc++;
        switch (op) {
            case 0x00: return registers[2].value;
            case 0x88: {
                const uint8_t* at = aligned(pc);
                const uint32_t count = LumoStream::ReadU32(at), items = LumoStream::ReadU32(at + 4);
                for (uint32_t i = 0; i < count; ++i)
                    pool[i] = Tagged{Tagged::kInteger, int32_t(constant(LumoStream::ReadU32(base + items + 4 * i)).second)};
                pc = at + 8;
                break;
            }
            case 0x96: {
                const uint8_t* at = aligned(pc);
                const uint32_t count = LumoStream::ReadU32(at), items = LumoStream::ReadU32(at + 4);
                for (uint32_t i = 0; i < count; ++i) {
                    const auto [type, value] = constant(LumoStream::ReadU32(base + items + 4 * i));
                    stack[sp++] = type == LumoStream::kConstRegister ? registers[value]
                                  : type == LumoStream::kConstLookup ? pool[value]
                                                                      : Tagged{Tagged::kInteger, int32_t(value)};
                }
                pc = at + 8;
                break;
            }
            case 0x87: {
                const uint8_t* at = aligned(pc);
                registers[LumoStream::ReadU32(at)] = stack[sp - 1];
                pc = at + 4;
                break;
            }
            case 0x17: --sp; break;
            case 0xB7: stack[sp++] = Tagged{Tagged::kInteger, LumoStream::ReadS32(pc)}; pc += 4; break;
            case 0xB5: stack[sp++] = Tagged{Tagged::kInteger, int8_t(*pc++)}; break;
            case 0x49: --sp; stack[sp - 1] = Tagged{Tagged::kBoolean, stack[sp - 1].value == stack[sp].value}; break;
            case 0x0A:
                --sp;
                stack[sp - 1].value = int32_t(uint32_t(stack[sp - 1].value) + uint32_t(stack[sp].value));
                break;
            case 0x0B:
                --sp;
                stack[sp - 1].value = int32_t(uint32_t(stack[sp - 1].value) - uint32_t(stack[sp].value));
                break;
            case 0x9D: case 0x99: {
                const uint8_t* at = aligned(pc);
                const int32_t offset = LumoStream::ReadS32(at);
                pc = at + 4;
                bool take = true;
                if (op == 0x9D) take = stack[--sp].value != 0;
                if (take) pc += offset;
                break;
            }
            default: return -1;
        }
    }
}

void BM_RunStream(benchmark::State& state) {
    bench::EnsureLumoPlayer();
    const Program& p = GetProgram();
    uint32_t counter = 0;
    gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize, &counter);
    for (auto _ : state) {
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.Base(), nullptr, -1, nullptr);
        benchmark::DoNotOptimize(LumoScriptFunction::GetRegister(2));
        gLumoActionInterpreter.EndActions("bench", mark);
    }
    uint32_t again = 0;
    gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    state.SetItemsProcessed(state.iterations() * kIterations * kOpcodesPerIteration);
}
BENCHMARK(BM_RunStream)->Unit(benchmark::kMillisecond);

void BM_SwitchInterpreter(benchmark::State& state) {
    const Program& p = GetProgram();
    for (auto _ : state) benchmark::DoNotOptimize(RunSwitch(p));
    state.SetItemsProcessed(state.iterations() * kIterations * kOpcodesPerIteration);
}
BENCHMARK(BM_SwitchInterpreter)->Unit(benchmark::kMillisecond);

void BM_FixupStream(benchmark::State& state) {
    bench::EnsureLumoPlayer();
    const Program& p = GetProgram();
    for (auto _ : state) {
        uint32_t counter = 0, again = 0;
        gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize, &counter);
        gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    }
    state.SetBytesProcessed(state.iterations() * p.imageSize);
}
BENCHMARK(BM_FixupStream);

}  // namespace

BENCHMARK_MAIN();
