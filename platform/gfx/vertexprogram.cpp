// The vertex-program machine: decoding instruction slots and running them
// over one vertex's registers.
#include "platform/gfx/vertexprogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace platform::gfx {

namespace {

// Indexed by opcode, so the rows must stay in the order of the opcode values. CompileVertexProgram
// marks source slots as read from these counts. A count below what Operate really uses would leave
// that operand's slot unfilled at run time.
constexpr uint8_t kOperands[kVpOpCount] = {
    0,  // nop
    1,  // mov
    2,  // add
    2,  // mul
    3,  // mad
    2,  // dp3
    2,  // dp4
    2,  // dph
    1,  // rcp
    1,  // rsq
    1,  // rcc
    1,  // lit
    2,  // min
    2,  // max
    2,  // slt
    2,  // sge
    1,  // expp
    1,  // logp
    2,  // dst
    1,  // arl
};

// rcc keeps its result's magnitude inside [2^-64, 2^64].
constexpr float kRccLow = 5.42101086e-20f;   // 2^-64
constexpr float kRccHigh = 1.84467441e+19f;  // 2^64

// The machine state for one vertex. The temporaries and a0 live here, while v, c and o point at
// the caller's arrays. Writes through o therefore reach the caller directly and can be read back
// within the same program.
struct Registers {
    float r[kVpTemporaries][4];
    const float (*v)[4];
    const float (*c)[4];
    float (*o)[4];
    int32_t a0;
};

// Decodes one source field: bits 0-1 pick the register file and bits 2-9 the index, followed by
// the flags and the swizzle. An index outside its file reads as zeros, so a bad field never
// reaches past an array.
void Read(const Registers& regs, uint32_t source, float out[4]) {
    const uint32_t file = source & 3;
    const uint32_t index = source >> 2 & 0xFF;
    const float* reg = nullptr;
    static const float kZero[4] = {0, 0, 0, 0};
    if (file == kVpTemporary) {
        // The read-back index sees the position output as earlier slots left it, or (0, 0, 0, 1)
        // if nothing has written it yet.
        reg = index < kVpTemporaries           ? regs.r[index]
              : index == kVpPositionReadBack ? regs.o[kOutPos]
                                             : kZero;
    } else if (file == kVpInput) {
        reg = index < kVertexRegisterCount ? regs.v[index] : kZero;
    } else if (file == kVpConstant) {
        // Signed 64-bit arithmetic lets the bias and a negative a0 take the number below zero,
        // where the range check catches it, instead of wrapping to a large unsigned index.
        int64_t at = int64_t{index} - kVpConstantBias;
        if (source & kVpRelative) at += regs.a0;
        const int64_t slot = at - kVertexConstantFirst;
        reg = slot >= 0 && slot < kVertexConstantCount ? regs.c[slot] : kZero;
    } else {
        reg = kZero;
    }
    // Two bits per component, x lowest. 0xE4 is 11 10 01 00 in binary and leaves the order as it
    // is; 0x00 copies x into all four.
    const uint32_t swizzle = source >> kVpSwizzleShift & 0xFF;
    const float sign = (source & kVpNegate) ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) out[i] = sign * reg[swizzle >> (2 * i) & 3];
}

// a0.x holds an integer; far-off values stay far off (reading 0) without
// leaving int32 range.
int32_t AddressValue(float value) {
    // Floor rounds toward minus infinity, so -0.5 becomes -1 where a plain cast would give 0. NaN
    // gives 0, and the clamp comes before the cast because converting an out-of-range float to
    // int32 is undefined.
    const float f = std::floor(value);
    return std::isnan(f) ? 0 : static_cast<int32_t>(f < -1e6f ? -1e6f : (f > 1e6f ? 1e6f : f));
}

// Decodes one destination field: bits 0-1 file, bits 2-6 index, bits 7-10 component mask. Writes
// to an unknown file or an index out of range are dropped.
void Write(Registers& regs, uint32_t dest, const float value[4]) {
    const uint32_t file = dest & 3;
    const uint32_t index = dest >> 2 & 0x1F;
    const uint32_t mask = dest >> 7 & 0xF;
    // The address register takes only x and ignores the mask.
    if (file == kVpAddress) {
        regs.a0 = AddressValue(value[0]);
        return;
    }
    float* reg = nullptr;
    if (file == kVpTemporary && index < kVpTemporaries)
        reg = regs.r[index];
    else if (file == kVpOutput && index < kVertexOutputCount)
        reg = regs.o[index];
    if (reg == nullptr) return;
    // Mask bit 0 is x, so a mask of 5 writes x and z and keeps the old y and w.
    for (int i = 0; i < 4; ++i)
        if (mask >> i & 1) reg[i] = value[i];
}

// Shared by both versions of RunVertexProgram, so their arithmetic stays identical. out must not
// overlap the operands: lit, for one, writes out[1] before it reads a[1]. Nop and unknown opcodes
// leave out untouched, so callers must not use the result then.
inline __attribute__((always_inline)) void Operate(uint32_t op, const float a[4], const float b[4], const float c[4],
                                                  float out[4]) {
    auto fill = [&](float v) { out[0] = out[1] = out[2] = out[3] = v; };
    switch (op) {
        case kVpMov:
        case kVpArl:
            std::memcpy(out, a, 16);
            break;
        case kVpAdd:
            for (int i = 0; i < 4; ++i) out[i] = a[i] + b[i];
            break;
        case kVpMul:
            for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i];
            break;
        case kVpMad:
            for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i] + c[i];
            break;
        case kVpDp3:
            fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
            break;
        case kVpDp4:
            fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
            break;
        case kVpDph:
            // The first operand's w is taken as 1, whatever it holds.
            fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + b[3]);
            break;
        case kVpRcp:
            fill(a[0] == 1.0f ? 1.0f : 1.0f / a[0]);
            break;
        case kVpRsq: {
            // The sign is dropped first, so -4 gives 0.5 rather than NaN. Zero gives infinity.
            const float x = std::fabs(a[0]);
            fill(x == 1.0f ? 1.0f : 1.0f / std::sqrt(x));
            break;
        }
        case kVpRcc: {
            float r = 1.0f / a[0];
            const float m = std::fabs(r);
            // A zero input divides to infinity and comes back as 2^64 with the input's sign; an
            // infinite input comes back as 2^-64. NaN fails both comparisons and passes through.
            if (m < kRccLow) r = std::copysign(kRccLow, r);
            else if (m > kRccHigh) r = std::copysign(kRccHigh, r);
            fill(r);
            break;
        }
        case kVpLit: {
            const float diffuse = a[0] > 0.0f ? a[0] : 0.0f;
            const float power = a[3] < -128.0f ? -128.0f : (a[3] > 128.0f ? 128.0f : a[3]);
            out[0] = 1.0f;
            out[1] = diffuse;
            // Needing a[1] above zero keeps pow away from a zero base, which would give 1 for
            // power 0 and infinity for a negative power. An input with x 0.5, y 0.5 and w 2 yields
            // (1, 0.5, 0.25, 1).
            out[2] = a[0] > 0.0f && a[1] > 0.0f ? std::pow(a[1], power) : 0.0f;
            out[3] = 1.0f;
            break;
        }
        case kVpMin:
            // If either side is NaN the comparison fails and b is returned, so operand order
            // matters here and in max.
            for (int i = 0; i < 4; ++i) out[i] = a[i] < b[i] ? a[i] : b[i];
            break;
        case kVpMax:
            for (int i = 0; i < 4; ++i) out[i] = a[i] > b[i] ? a[i] : b[i];
            break;
        case kVpSlt:
            for (int i = 0; i < 4; ++i) out[i] = a[i] < b[i] ? 1.0f : 0.0f;
            break;
        case kVpSge:
            // A NaN operand gives 0 here and in slt, so the two are not exact complements.
            for (int i = 0; i < 4; ++i) out[i] = a[i] >= b[i] ? 1.0f : 0.0f;
            break;
        case kVpExpp: {
            // For 2.5 the result is (4, 0.5, about 5.657, 1). Floor keeps the fraction
            // non-negative: -1.25 splits into -2 and 0.75.
            const float whole = std::floor(a[0]);
            out[0] = std::exp2(whole);
            out[1] = a[0] - whole;
            out[2] = std::exp2(a[0]);
            out[3] = 1.0f;
            break;
        }
        case kVpLogp: {
            const float x = std::fabs(a[0]);
            // Zero is handled apart because its exponent would be minus infinity and the division
            // below would give NaN.
            if (x == 0.0f) {
                out[0] = out[2] = -HUGE_VALF;
                out[1] = 1.0f;
            } else {
                // Splits x into exponent and mantissa: 10 gives exponent 3, mantissa 1.25 and a
                // full logarithm of about 3.32.
                const float e = std::floor(std::log2(x));
                out[0] = e;
                out[1] = x / std::exp2(e);
                out[2] = std::log2(x);
            }
            out[3] = 1.0f;
            break;
        }
        case kVpDst:
            out[0] = 1.0f;
            out[1] = a[1] * b[1];
            out[2] = a[2];
            out[3] = b[3];
            break;
        default:
            break;
    }
}

}  // namespace

// Opcodes past the table report no operands instead of reading beyond it.
uint32_t VertexOpOperands(uint32_t op) { return op < kVpOpCount ? kOperands[op] : 0; }

// Decodes and runs straight from program memory, four words per slot: word 0 holds opcodes and
// operand picks, word 1 the destinations, words 2 and 3 the sources. It stops after a slot flagged
// kVpLast or at the end of memory. An address past the end runs nothing and leaves the default
// outputs. outputs must not overlap inputs, since it is reset before any input is read.
void RunVertexProgram(const uint32_t* memory, uint32_t address, const float (*constants)[4],
                      const float (*inputs)[4], float (*outputs)[4]) {
    Registers regs{};
    regs.v = inputs;
    regs.c = constants;
    regs.o = outputs;
    for (uint32_t o = 0; o < kVertexOutputCount; ++o)
        for (int i = 0; i < 4; ++i) outputs[o][i] = i == 3 ? 1.0f : 0.0f;
    for (uint32_t slot = address; slot < kProgramSlots; ++slot) {
        const uint32_t* words = memory + size_t{slot} * 4;
        uint64_t sources;
        // The three 21-bit source fields are cut from one 64-bit value because the middle one
        // straddles the two words.
        std::memcpy(&sources, words + 2, 8);
        uint32_t ops[2] = {words[0] & kVpOpMask, words[0] >> kVpSecondOpShift & kVpOpMask};
        const uint32_t dests[2] = {words[1] & 0xFFF, words[1] >> kVpDestBits & 0xFFF};
        const uint32_t operandShift[2] = {kVpOperandShift, kVpSecondOperandShift};
        float slots[3][4];
        for (uint32_t s = 0; s < 3; ++s)
            Read(regs, static_cast<uint32_t>(sources >> (kVpSourceBits * s)) & 0x1FFFFF, slots[s]);
        // Both operations read before either writes.
        float results[2][4];
        static const float kZero[4] = {0, 0, 0, 0};
        for (int k = 0; k < 2; ++k) {
            const float* operand[3];
            for (uint32_t i = 0; i < 3; ++i) {
                // Each operand picks one of the three shared source slots; a pick of 3 means
                // zeros.
                const uint32_t pick = words[0] >> (operandShift[k] + 2 * i) & 3;
                operand[i] = pick < 3 ? slots[pick] : kZero;
            }
            // Operate writes no result for an unknown opcode, so it is turned into a nop and the
            // write loop below skips it.
            if (ops[k] >= kVpOpCount) ops[k] = kVpNop;
            Operate(ops[k], operand[0], operand[1], operand[2], results[k]);
        }
        // The second operation writes last and wins where both target the same component. A new a0
        // takes effect from the next slot on.
        for (int k = 0; k < 2; ++k)
            if (ops[k] != kVpNop) Write(regs, dests[k], results[k]);
        if (words[0] & kVpLast) break;
    }
}

// Does the decoding and range checks once, so the result can be run for many vertices without
// looking at program memory again. It holds copies, so changed memory needs a new compile. Without
// a kVpLast flag it fills one entry for every slot from address to the end. Decoding rules must
// match Read, Write and the other interpreter.
void CompileVertexProgram(const uint32_t* memory, uint32_t address, CompiledVertexProgram* out) {
    using C = CompiledVertexProgram;
    out->count = 0;
    out->temporariesRead = 0;
    const uint32_t operandShift[2] = {kVpOperandShift, kVpSecondOperandShift};
    for (uint32_t slot = address; slot < kProgramSlots; ++slot) {
        const uint32_t* words = memory + size_t{slot} * 4;
        uint64_t sources;
        std::memcpy(&sources, words + 2, 8);
        C::Slot& s = out->slots[out->count++];
        s.reads = 0;
        for (int k = 0; k < 2; ++k) {
            uint32_t op = words[0] >> (k == 0 ? 0 : kVpSecondOpShift) & kVpOpMask;
            if (op >= kVpOpCount) op = kVpNop;
            s.op[k] = static_cast<uint8_t>(op);
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t pick = words[0] >> (operandShift[k] + 2 * i) & 3;
                s.operand[k][i] = static_cast<uint8_t>(pick);
                // Only operands the opcode consumes count. An add with picks 0, 2, 1 uses the
                // first two and sets bits 0 and 2, giving reads = 5.
                if (pick < 3 && i < kOperands[op]) s.reads |= 1u << pick;
            }
            const uint32_t dest = words[1] >> (k == 0 ? 0 : kVpDestBits) & 0xFFF;
            const uint32_t file = dest & 3, index = dest >> 2 & 0x1F;
            s.destIndex[k] = static_cast<uint8_t>(index);
            s.destMask[k] = static_cast<uint8_t>(dest >> 7 & 0xF);
            // Nops and out-of-range destinations become kNone here, so the runner can index
            // without checking.
            s.destKind[k] = op == kVpNop                                       ? C::kNone
                            : file == kVpAddress                               ? C::kToAddress
                            : file == kVpTemporary && index < kVpTemporaries   ? C::kToTemporary
                            : file == kVpOutput && index < kVertexOutputCount ? C::kToOutput
                                                                               : C::kNone;
        }
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t source = static_cast<uint32_t>(sources >> (kVpSourceBits * i)) & 0x1FFFFF;
            C::Source& src = s.source[i];
            const uint32_t file = source & 3;
            const uint32_t index = source >> 2 & 0xFF;
            // Anything not matched below stays a zero source, which is how out-of-range indices
            // read as zeros.
            src.index = 0;
            src.kind = C::kZero;
            if (file == kVpTemporary) {
                if (index < kVpTemporaries) {
                    src.kind = C::kTemporary;
                    src.index = static_cast<int32_t>(index);
                    // This is the highest temporary read plus one, not a count: reading only 0 and
                    // 5 gives 6. It relies on s.reads being complete, so the operation loop must
                    // run first.
                    if (s.reads >> i & 1) out->temporariesRead = std::max(out->temporariesRead, index + 1);
                }
                else if (index == kVpPositionReadBack) src.kind = C::kPosition;
            } else if (file == kVpInput) {
                if (index < kVertexRegisterCount) src.kind = C::kInput, src.index = static_cast<int32_t>(index);
            } else if (file == kVpConstant) {
                const int32_t at = static_cast<int32_t>(index) - static_cast<int32_t>(kVpConstantBias) -
                                   kVertexConstantFirst;
                // A relative index is kept even when out of range, since a0 is known only at run
                // time: -3 with a0 at 5 lands on row 2. A fixed index can be settled now.
                if (source & kVpRelative) src.kind = C::kRelative, src.index = at;
                else if (at >= 0 && at < kVertexConstantCount) src.kind = C::kConstant, src.index = at;
            }
            const uint32_t swizzle = source >> kVpSwizzleShift & 0xFF;
            for (int c = 0; c < 4; ++c) src.swizzle[c] = static_cast<uint8_t>(swizzle >> (2 * c) & 3);
            src.sign = (source & kVpNegate) ? -1.0f : 1.0f;
        }
        if (words[0] & kVpLast) break;
    }
}

// Runs a compiled program for one vertex, with the same results in outputs as the version that
// decodes from memory. Indices are used as stored, so program must come from CompileVertexProgram.
void RunVertexProgram(const CompiledVertexProgram& program, const float (*constants)[4],
                      const float (*inputs)[4], float (*outputs)[4]) {
    using C = CompiledVertexProgram;
    // Temporaries the program never reads need no clearing.
    float r[kVpTemporaries][4];
    // Rows from temporariesRead upward stay uninitialized; they may be written but no operand
    // reads them. The cleared rows also supply zeros for components that a masked write skipped.
    std::memset(r, 0, size_t{program.temporariesRead} * sizeof r[0]);
    int32_t a0 = 0;
    for (uint32_t o = 0; o < kVertexOutputCount; ++o)
        for (int i = 0; i < 4; ++i) outputs[o][i] = i == 3 ? 1.0f : 0.0f;
    static const float kZero[4] = {0, 0, 0, 0};
    for (uint32_t n = 0; n < program.count; ++n) {
        const C::Slot& s = program.slots[n];
        float slots[3][4];
        // Row 3 stands for an operand without a source slot.
        const float* rows[4] = {slots[0], slots[1], slots[2], kZero};
        for (uint32_t i = 0; i < 3; ++i) {
            // A skipped row stays uninitialized. Operands may still point at it, but only in
            // positions the opcode does not use.
            if (!(s.reads >> i & 1)) continue;
            const C::Source& src = s.source[i];
            const float* reg = kZero;
            switch (src.kind) {
                case C::kTemporary: reg = r[src.index]; break;
                case C::kPosition: reg = outputs[kOutPos]; break;
                case C::kInput: reg = inputs[src.index]; break;
                case C::kConstant: reg = constants[src.index]; break;
                case C::kRelative: {
                    // Added in 64 bits and checked on each read, because a0 may have changed since
                    // the last slot.
                    const int64_t at = int64_t{src.index} + a0;
                    if (at >= 0 && at < kVertexConstantCount) reg = constants[at];
                    break;
                }
                default: break;
            }
            // Gathered into one register and stored whole, so the operation's
            // loads forward from a single store.
            const __m128 v = _mm_set_ps(reg[src.swizzle[3]], reg[src.swizzle[2]], reg[src.swizzle[1]],
                                        reg[src.swizzle[0]]);
            _mm_storeu_ps(slots[i], _mm_mul_ps(_mm_set1_ps(src.sign), v));
        }
        // Both operations read before either writes.
        float results[2][4];
        for (int k = 0; k < 2; ++k)
            if (s.op[k] != kVpNop)
                Operate(s.op[k], rows[s.operand[k][0]], rows[s.operand[k][1]], rows[s.operand[k][2]],
                        results[k]);
        for (int k = 0; k < 2; ++k) {
            const float* value = results[k];
            float* reg = nullptr;
            switch (s.destKind[k]) {
                case C::kToAddress:
                    a0 = AddressValue(value[0]);
                    // This continues the loop over the two operations, skipping the masked copy
                    // because a0 has no components.
                    continue;
                case C::kToTemporary: reg = r[s.destIndex[k]]; break;
                case C::kToOutput: reg = outputs[s.destIndex[k]]; break;
                default: continue;
            }
            for (int c = 0; c < 4; ++c)
                if (s.destMask[k] >> c & 1) reg[c] = value[c];
        }
    }
}

}  // namespace platform::gfx
