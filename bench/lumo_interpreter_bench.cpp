// Action-stream opcodes per second through RunStream, beside a plain switch
// interpreter that decodes the same bytes and runs the same operations on an
// array stack of tagged values with the engine's value kinds and conversion
// rules (see RunSwitch); and the cost of binding the stream. The
// stream (written by the action assembler) runs a million iterations of
// register loads and stores, integer adds and compares, pooled pushes and a
// conditional branch: 12 opcodes per iteration.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/lumobenchplayer.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/string/stringpool.h"
#include "tools/lumoasm/lumoasm.h"

namespace {

// MakeProgram assembles one action stream with its constant file, and GetProgram shares it among
// the three benchmarks. BM_RunStream binds the stream, times the engine on it and unbinds it,
// while BM_SwitchInterpreter turns the constants into Tagged values through BindConstants and
// times RunSwitch on the unbound bytes. RunSwitch takes its conversions and comparisons from the
// small functions above it, chiefly LooseEquals, Arithmetic and ToBoolean. Because the benchmarks
// share the stream, each bind needs its unbind before another benchmark reads the bytes.
// BM_FixupStream times that pair alone.
constexpr int32_t kIterations = 1000000;
// One pass is three opcodes for the loop test (push, compare, branch), four for the add (push,
// add, store, pop), four for the subtract and one for the jump back: 3 + 4 + 4 + 1 = 12. Change
// this with the loop in MakeProgram, or the reported rates will be off.
constexpr int64_t kOpcodesPerIteration = 12;

using Program = bench::LumoBenchProgram;

// Register 1 counts down from kIterations and register 2 gathers the sum. With 3 iterations
// register 2 would go 3, 5, 6 and the loop would leave when register 1 reaches 0.
Program MakeProgram() {
    using lumoasm::Constant;
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    auto top = a.NewLabel(), done = a.NewLabel();
    // Lookup(0) gives the step 1 and Lookup(1) gives the 0 that the loop test compares with, so
    // the order of these two entries matters.
    a.ConstantPool({Constant::Int(1), Constant::Int(0)});
    // The store row leaves its value on the stack, so each store is followed by the pop 0x17 to
    // keep the stack level from pass to pass.
    a.PushLong(kIterations).U32Op(0x87, 1).Op(0x17).PushByte(0).U32Op(0x87, 2).Op(0x17);
    a.Bind(top).Push({Constant::Register(1), Constant::Lookup(1)}).Op(0x49).Branch(0x9D, done);
    a.Push({Constant::Register(2), Constant::Register(1)}).Op(0x0A).U32Op(0x87, 2).Op(0x17);
    a.Push({Constant::Register(1), Constant::Lookup(0)}).Op(0x0B).U32Op(0x87, 1).Op(0x17);
    a.Branch(0x99, top).Bind(done).End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

const Program& GetProgram() {
    // Built on the first call and kept until the program ends, so string pointers taken from its
    // constant bytes stay valid.
    static const Program program = MakeProgram();
    return program;
}


// The peer: the same bytes decoded by one switch over an array stack of
// tagged values, with the engine's value kinds and its rules for them: each
// row checks its operands are there, adds and subtracts take integers when
// both are and floats otherwise (version 7 makes an undefined operand give
// undefined), equality is the loose rule across kinds, a branch tests its
// operand by the boolean conversion and checks its target. The constants
// are bound to values once, as the engine binds the stream before it runs.
// What the engine does beyond this is its own checks per action (the
// opcode-start map, the action budget, thrown values and the run's end).
struct Tagged {
    // The last two kinds are not values of the script: they name a register or a pool slot, and
    // the push row replaces them with what that slot holds at that moment.
    enum Kind : uint8_t { kUndefined, kNull, kBoolean, kInteger, kFloat, kString, kRegisterRef, kLookupRef } kind;
    // The kind says which member is live: i for integers, booleans (0 or 1) and the two reference
    // kinds, f for floats, s for strings. Undefined and null use none. A string is borrowed, not
    // owned.
    union {
        int32_t i;
        float f;
        const char* s;
    };
    static Tagged Undefined() { return Tagged{kUndefined, {0}}; }
    static Tagged Int(int32_t v) { return Tagged{kInteger, {v}}; }
    static Tagged Bool(bool v) { return Tagged{kBoolean, {v ? 1 : 0}}; }
    static Tagged Float(float v) {
        // The braces can only set the union's first member, i, so the float is stored in a second
        // step.
        Tagged t{kFloat, {0}};
        t.f = v;
        return t;
    }
};

bool IsNumber(const Tagged& v) { return v.kind == Tagged::kInteger || v.kind == Tagged::kFloat; }
// Undefined, null and the two reference kinds are left out, which lets LooseEquals settle mixed
// pairs that contain them early.
bool IsPrimitive(const Tagged& v) { return IsNumber(v) || v.kind == Tagged::kBoolean || v.kind == Tagged::kString; }

int32_t FloatToInt(double value) {
    constexpr double kLimit = 9223372036854775808.0;
    // The test is written so that NaN fails it too, giving 0 along with infinities and values
    // outside the 64-bit range. It must come before the cast, which is undefined for such values.
    if (!(value > -kLimit && value < kLimit)) return 0;
    // Truncates toward zero, then keeps the low 32 bits: -2.7 gives -2, and 4294967808.0, which is
    // 2 to the 32nd plus 512, gives 512.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

int32_t ToNumber(const Tagged& v) {
    switch (v.kind) {
        case Tagged::kUndefined: return 0;
        // Base 0 lets the text choose its base: "0x10" gives 16, "010" gives 8, and text with no
        // leading number gives 0.
        case Tagged::kString: return static_cast<int32_t>(std::strtol(v.s, nullptr, 0));
        case Tagged::kBoolean:
        case Tagged::kInteger: return v.i;
        case Tagged::kFloat: return FloatToInt(v.f);
        // Null counts as 1 here and in ToFloat, whereas undefined counts as 0.
        default: return 1;
    }
}

// Skips the switch for the common integer case; the result is the same as ToNumber's.
int32_t IntOf(const Tagged& v) { return v.kind == Tagged::kInteger ? v.i : ToNumber(v); }

float ToFloat(const Tagged& v) {
    switch (v.kind) {
        case Tagged::kUndefined: return 0.0f;
        case Tagged::kString: return static_cast<float>(std::strtod(v.s, nullptr));
        case Tagged::kBoolean:
        case Tagged::kInteger: return static_cast<float>(v.i);
        case Tagged::kFloat: return v.f;
        default: return 1.0f;
    }
}

bool ToBoolean(const Tagged& v, bool v7) {
    switch (v.kind) {
        // The version decides: "0" is true in version 7 because it is not empty, but false
        // otherwise because its number is zero.
        case Tagged::kString: return v7 ? v.s[0] != 0 : std::strtod(v.s, nullptr) != 0.0;
        case Tagged::kBoolean:
        case Tagged::kInteger: return v.i != 0;
        case Tagged::kFloat: return v.f != 0.0f;
        // Null is true here and undefined is false.
        default: return v.kind != Tagged::kUndefined;
    }
}

// Numbers, booleans and undefined as text, for the rules that compare texts.
std::string ToText(const Tagged& v) {
    char text[32];
    switch (v.kind) {
        case Tagged::kString: return v.s;
        case Tagged::kBoolean: return v.i ? "true" : "false";
        case Tagged::kInteger: std::snprintf(text, sizeof text, "%d", v.i); return text;
        // This keeps six significant digits, so 1234567 as a float becomes "1.23457e+06".
        case Tagged::kFloat: std::snprintf(text, sizeof text, "%g", double(v.f)); return text;
        case Tagged::kNull: return "null";
        default: return "";
    }
}

bool IsNotANumber(const Tagged& v, bool v7) {
    if (IsNumber(v)) return false;
    if (v.kind == Tagged::kUndefined) return v7;
    // Booleans and null end here as not numeric, and so does the empty string, which strtod would
    // otherwise read as 0.
    if (v.kind != Tagged::kString || v.s[0] == 0) return true;
    char* end = nullptr;
    std::strtod(v.s, &end);
    // The text is numeric only if strtod used all of it: "12" passes, while "12px" leaves end at
    // the p and counts as not a number.
    return *end != 0;
}

bool HasFraction(const Tagged& v) {
    // The kind decides for floats, so 2.0 counts as well. For strings it is the dot, which keeps
    // "2.5" from being cut to 2 by the integer path.
    return v.kind == Tagged::kFloat || (v.kind == Tagged::kString && std::strchr(v.s, '.') != nullptr);
}

bool NumericEqual(const Tagged& a, const Tagged& b) {
    if (b.kind == Tagged::kInteger) {
        // Floats are compared with a tolerance: 3 and 3.0005 are equal, 3 and 3.5 are not. Without
        // a fraction the comparison is exact on integers, so 16 equals "0x10".
        if (HasFraction(a)) return std::fabs(float(IntOf(b)) - ToFloat(a)) < 0.001f;
        return IntOf(b) == IntOf(a);
    }
    if (a.kind == Tagged::kInteger) {
        if (HasFraction(b)) return std::fabs(ToFloat(b) - float(IntOf(a))) < 0.001f;
        return IntOf(b) == IntOf(a);
    }
    // Neither side is an integer here; LooseEquals sends a float with a numeric string this way.
    return std::fabs(ToFloat(b) - ToFloat(a)) < 0.001f;
}

bool SameValue(const Tagged& a, const Tagged& b) {
    if (a.kind != b.kind) return false;
    // Strings are the same only if they share an address. LooseEquals compares two strings by
    // their text before it could come to this.
    if (a.kind == Tagged::kString) return a.s == b.s;
    if (a.kind == Tagged::kFloat) return a.f == b.f;
    return a.kind == Tagged::kUndefined || a.kind == Tagged::kNull || a.i == b.i;
}

Tagged LooseEquals(const Tagged& a, const Tagged& b, bool v7) {
    const bool ua = a.kind == Tagged::kUndefined, ub = b.kind == Tagged::kUndefined;
    // In version 7 undefined equals undefined and nothing else.
    if (v7 && (ua || ub)) return Tagged::Bool(ua && ub);
    // The kinds differ, so this is false, for example for null against undefined. Pairs of one
    // kind go on to the tests below.
    if (a.kind != b.kind && (!IsPrimitive(b) || !IsPrimitive(a))) return Tagged::Bool(ua && ub);
    // After the test above, an undefined b means that a is undefined too.
    if (ub) return Tagged::Bool(true);
    if (a.kind == Tagged::kInteger && b.kind == Tagged::kInteger) return Tagged::Bool(a.i == b.i);
    if (a.kind == Tagged::kFloat && b.kind == Tagged::kFloat) return Tagged::Bool(a.f == b.f);
    if (a.kind == Tagged::kString && b.kind == Tagged::kString) return Tagged::Bool(std::strcmp(a.s, b.s) == 0);
    // One side is a number and the other reads as one, so 5 equals "5". Booleans do not count as
    // numeric and fall through.
    if ((IsNumber(b) && !IsNotANumber(a, v7)) || (IsNumber(a) && !IsNotANumber(b, v7)))
        return Tagged::Bool(NumericEqual(a, b));
    // A number on the left meets a string that is not numeric: 5 against "5x" compares "5x" with
    // "5" and gives false.
    if (b.kind == Tagged::kString && a.kind != Tagged::kBoolean) return Tagged::Bool(ToText(b) == ToText(a));
    if (b.kind != Tagged::kBoolean || a.kind == Tagged::kString) return Tagged::Bool(SameValue(a, b));
    // Here b is a boolean and a is a number or a boolean, so 1 against true compares 1 with 1.
    return Tagged::Bool(IntOf(b) == IntOf(a));
}

template <typename IntOp, typename FloatOp>
Tagged Arithmetic(const Tagged& a, const Tagged& b, bool v7, IntOp intOp, FloatOp floatOp) {
    // Other versions let undefined through to the float path as 0, so undefined plus the integer 3
    // gives the float 3.
    if (v7 && (a.kind == Tagged::kUndefined || b.kind == Tagged::kUndefined)) return Tagged::Undefined();
    // The operation runs on unsigned values because the sum in register 2 passes the 32-bit range,
    // and signed overflow would be undefined. 2147483647 + 1 wraps to -2147483648.
    if (a.kind == Tagged::kInteger && b.kind == Tagged::kInteger)
        return Tagged::Int(int32_t(intOp(uint32_t(a.i), uint32_t(b.i))));
    return Tagged::Float(floatOp(ToFloat(a), ToFloat(b)));
}

// The constant file's entries as values, once.
std::vector<Tagged> BindConstants(const Program& p) {
    const uint8_t* constants = p.Constants();
    const uint32_t table = LumoStream::ReadU32(constants + LumoStream::kConstantTableWord);
    // The table runs from its offset to the end of the constant file, so its length follows from
    // the file size and needs no stored count.
    const uint32_t count = (p.constantsSize - table) / LumoStream::kConstantEntryBytes;
    std::vector<Tagged> atoms(count, Tagged::Undefined());
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = constants + table + i * LumoStream::kConstantEntryBytes;
        const uint32_t type = LumoStream::ReadU32(entry), value = LumoStream::ReadU32(entry + 4);
        Tagged& t = atoms[i];
        switch (type) {
            // The entry holds an offset from the start of the constant file. The pointer refers to
            // those bytes, so the program must outlive the returned values.
            case LumoStream::kConstString: t.kind = Tagged::kString, t.s = reinterpret_cast<const char*>(constants + value); break;
            // References stay unresolved here because the registers change while the stream runs.
            case LumoStream::kConstRegister: t.kind = Tagged::kRegisterRef, t.i = int32_t(value); break;
            case LumoStream::kConstLookup: t.kind = Tagged::kLookupRef, t.i = int32_t(value); break;
            case LumoStream::kConstBoolean: t = Tagged::Bool(value != 0); break;
            case LumoStream::kConstInteger: t = Tagged::Int(int32_t(value)); break;
            case LumoStream::kConstFloat: {
                float f;
                // The word holds the float's bits, so they are copied and not converted.
                std::memcpy(&f, &value, sizeof f);
                t = Tagged::Float(f);
                break;
            }
            // An entry of another type keeps the undefined value it was created with.
            default: break;
        }
    }
    return atoms;
}

// -1 for a stream it stops on (a missing operand, a branch out of the
// stream, an unknown row), else register 2.
int32_t RunSwitch(const Program& p, const std::vector<Tagged>& atoms, bool v7) {
    const uint8_t* base = p.Base();
    const uint8_t* end = base + p.imageSize;
    constexpr int kStack = 64, kRegisters = 8, kPool = 8;
    Tagged stack[kStack];
    Tagged registers[kRegisters];
    Tagged pool[kPool];
    // A stream may read registers and pool slots before it writes them, so they need a value.
    // Stack slots need none, as the checks on sp allow reads only of pushed slots.
    for (Tagged& r : registers) r = Tagged::Undefined();
    for (Tagged& r : pool) r = Tagged::Undefined();
    int sp = 0;
    const uint8_t* pc = base;
    // Padding is reckoned from the stream's base and not from the address in memory, so the
    // decoding does not depend on where the image was loaded.
    auto aligned = [&](const uint8_t* at) { return at + LumoStream::AlignPadding(uint32_t(at - base)); };
    auto atom = [&](const uint8_t* items, uint32_t i) -> const Tagged& {
        // An item list is two words, a count and an offset from the base. At that offset lie
        // 32-bit indices into the constant table.
        const uint32_t index = LumoStream::ReadU32(base + LumoStream::ReadU32(items + 4) + 4 * i);
        // An index past the table falls back to entry 0, so atoms must have at least one entry.
        return index < atoms.size() ? atoms[index] : atoms[0];
    };
    for (;;) {
        if (pc >= end) return -1;
        const uint8_t op = *pc++;
        switch (op) {
            // A register 2 that does not hold an integer also gives -1.
            case 0x00: return registers[2].kind == Tagged::kInteger ? registers[2].i : -1;
            case 0x88: {
                const uint8_t* at = aligned(pc);
                const uint32_t count = LumoStream::ReadU32(at);
                // Entries beyond the pool's size are ignored, and slots beyond count keep what
                // they had.
                for (uint32_t i = 0; i < count && i < kPool; ++i) pool[i] = atom(at, i);
                pc = at + 8;
                break;
            }
            case 0x96: {
                const uint8_t* at = aligned(pc);
                const uint32_t count = LumoStream::ReadU32(at);
                // Items are pushed in list order, so the last one ends on top and becomes the
                // right-hand operand: pushing register 1 and then 1 makes the subtract compute
                // register 1 minus 1.
                for (uint32_t i = 0; i < count; ++i) {
                    if (sp == kStack) return -1;
                    const Tagged& t = atom(at, i);
                    // The register's value is copied now, so a later store does not change what is
                    // on the stack. The unsigned cast lets one comparison refuse negative indices
                    // as well.
                    if (t.kind == Tagged::kRegisterRef)
                        stack[sp++] = uint32_t(t.i) < kRegisters ? registers[t.i] : Tagged::Undefined();
                    else if (t.kind == Tagged::kLookupRef)
                        stack[sp++] = uint32_t(t.i) < kPool ? pool[t.i] : Tagged::Undefined();
                    else
                        stack[sp++] = t;
                }
                pc = at + 8;
                break;
            }
            case 0x87: {
                const uint8_t* at = aligned(pc);
                pc = at + 4;
                if (sp < 1) return -1;
                const uint32_t r = LumoStream::ReadU32(at);
                // The value stays on the stack, and a register number out of range stores nothing.
                if (r < kRegisters) registers[r] = stack[sp - 1];
                break;
            }
            case 0x17:
                // A pop from an empty stack does nothing, unlike the other rows, which stop when
                // an operand is missing.
                if (sp > 0) --sp;
                break;
            case 0xB7:
                if (sp == kStack) return -1;
                // This operand follows the opcode directly, without the padding that the other
                // word operands have.
                stack[sp++] = Tagged::Int(LumoStream::ReadS32(pc));
                pc += 4;
                break;
            case 0xB5:
                if (sp == kStack) return -1;
                // The byte is signed, so 0xFF pushes -1.
                stack[sp++] = Tagged::Int(int8_t(*pc++));
                break;
            case 0x49:
                if (sp < 2) return -1;
                --sp;
                // The lower slot is the left operand and receives the result, so two operands
                // become one value.
                stack[sp - 1] = LooseEquals(stack[sp - 1], stack[sp], v7);
                break;
            case 0x0A:
                if (sp < 2) return -1;
                --sp;
                stack[sp - 1] = Arithmetic(stack[sp - 1], stack[sp], v7, [](uint32_t x, uint32_t y) { return x + y; },
                                           [](float x, float y) { return x + y; });
                break;
            case 0x0B:
                if (sp < 2) return -1;
                --sp;
                stack[sp - 1] = Arithmetic(stack[sp - 1], stack[sp], v7, [](uint32_t x, uint32_t y) { return x - y; },
                                           [](float x, float y) { return x - y; });
                break;
            case 0x9D:
            case 0x99: {
                bool take = true;
                if (op == 0x9D) {
                    if (sp < 1) return -1;
                    // The operand is popped whether or not the branch is taken.
                    take = ToBoolean(stack[--sp], v7);
                }
                const uint8_t* at = aligned(pc);
                pc = at + 4;
                if (take) {
                    // The displacement counts from the byte after its own word: a word at offset
                    // 40 holding -30 leads to 44 - 30 = 14.
                    const uint8_t* target = pc + LumoStream::ReadS32(at);
                    if (target < base || target >= end) return -1;
                    pc = target;
                }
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
    // Binding is done once outside the loop, so the timed part is only the run; BM_FixupStream
    // measures the binding.
    gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize, &counter);
    for (auto _ : state) {
        // Each run is bracketed: the mark given here must go back to EndActions after the result
        // has been read.
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.Base(), nullptr, -1, nullptr);
        benchmark::DoNotOptimize(LumoScriptFunction::GetRegister(2));
        gLumoActionInterpreter.EndActions("bench", mark);
    }
    uint32_t again = 0;
    // RunSwitch reads the stream's words as offsets from the base, so the stream must be unbound
    // before another benchmark uses it. It also lets this function bind afresh when the library
    // calls it again with another iteration count.
    gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    // The few opcodes before the loop and in its last test are not counted; against 12,000,000 per
    // run they do not show.
    state.SetItemsProcessed(state.iterations() * kIterations * kOpcodesPerIteration);
}
BENCHMARK(BM_RunStream)->Unit(benchmark::kMillisecond);

void BM_SwitchInterpreter(benchmark::State& state) {
    bench::EnsureLumoPlayer();
    const Program& p = GetProgram();
    // Done before timing, to match the engine's side, where binding is also left out.
    const std::vector<Tagged> atoms = BindConstants(p);
    const bool v7 = LumoGetMovieVersion() == 7;
    // Register 2 ends as the sum of 1 to kIterations, wrapped to 32 bits.
    const int32_t expected = int32_t(uint32_t(uint64_t{kIterations} * (kIterations + 1) / 2));
    // One untimed run proves the answer first. The sum is 500000500000, which wraps to 1784293664,
    // so the -1 of a stopped run cannot pass for it.
    if (RunSwitch(p, atoms, v7) != expected) {
        state.SkipWithError("the switch interpreter gave another answer");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunSwitch(p, atoms, v7));
    state.SetItemsProcessed(state.iterations() * kIterations * kOpcodesPerIteration);
}
BENCHMARK(BM_SwitchInterpreter)->Unit(benchmark::kMillisecond);

void BM_FixupStream(benchmark::State& state) {
    bench::EnsureLumoPlayer();
    const Program& p = GetProgram();
    for (auto _ : state) {
        // Both counters start at zero for each pair, so no pass carries a count over from the
        // last.
        uint32_t counter = 0, again = 0;
        gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize, &counter);
        gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    }
    // One image size is counted per bind and unbind together, so the rate covers both directions.
    state.SetBytesProcessed(state.iterations() * p.imageSize);
}
BENCHMARK(BM_FixupStream);

}  // namespace

BENCHMARK_MAIN();
