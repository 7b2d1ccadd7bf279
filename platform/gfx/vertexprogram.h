#pragma once

// Vertex-program instructions and the machine that runs them. A program
// is the container of shaderdefs.h; each instruction slot holds one
// operation or a pair that runs side by side (both read their sources
// before either writes). The machine runs program memory from an address
// up to the instruction marked last (or the end of memory), one vertex at
// a time. Any bits run safely: an unknown operation does nothing, a
// register number past its file reads 0 and writes nothing, and a
// constant index outside c[-96]..c[95] (relative ones included) reads 0.
// Pure functions; any thread.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

namespace platform::gfx {

enum VertexOp : uint32_t {
    kVpNop = 0,
    kVpMov,
    kVpAdd,
    kVpMul,
    kVpMad,
    kVpDp3,
    kVpDp4,
    kVpDph,
    kVpRcp,
    kVpRsq,
    kVpRcc,
    kVpLit,
    kVpMin,
    kVpMax,
    kVpSlt,
    kVpSge,
    kVpExpp,
    kVpLogp,
    kVpDst,
    kVpArl,
    kVpOpCount,
};

// Register files of operands.
enum VertexFile : uint32_t {
    kVpTemporary = 0,  // r0-r11; r12 reads back oPos
    kVpInput = 1,      // v0-v15 (sources) or the outputs (destinations)
    kVpConstant = 2,   // sources only
    kVpAddress = 2,    // destinations only: a0.x
};
inline constexpr uint32_t kVpOutput = kVpInput;

// Outputs, in register order.
enum VertexOutput : uint32_t {
    kOutPos = 0,
    kOutD0 = 1,
    kOutD1 = 2,
    kOutT0 = 3,  // oT0-oT3: 3-6
    kOutFog = 7,
    kOutPts = 8,
    kVertexOutputCount = 9,
};
inline constexpr uint32_t kVpTemporaries = 12;
inline constexpr uint32_t kVpPositionReadBack = 12;  // r12

// Word 0: first operation (bits 0-4), second (5-9, nop for none), the
// source slot of each of the first's three operands (bits 10-15, 2 bits
// each, 3 none), the second's (16-21); bit 31 marks the last instruction.
// Word 1: the first's destination (bits 0-11), the second's (12-23).
// Words 2 and 3, as one 64-bit value: three source slots of 21 bits.
inline constexpr uint32_t kVpOpBits = 5;
inline constexpr uint32_t kVpOpMask = (1u << kVpOpBits) - 1;
inline constexpr uint32_t kVpSecondOpShift = 5;
inline constexpr uint32_t kVpOperandShift = 10;
inline constexpr uint32_t kVpSecondOperandShift = 16;
inline constexpr uint32_t kVpNoSlot = 3;
inline constexpr uint32_t kVpLast = 1u << 31;

// Destination field: file (bits 0-1), register (2-6), write mask (7-10:
// x, y, z, w).
inline constexpr uint32_t kVpDestBits = 12;
constexpr uint32_t VpDest(uint32_t file, uint32_t index, uint32_t mask) {
    return file | index << 2 | mask << 7;
}
// Source slot: file (bits 0-1), register (2-9; constants as index + 96),
// relative to a0.x (bit 10), swizzle (11-18, two bits per component),
// negate (19).
inline constexpr uint32_t kVpSourceBits = 21;
inline constexpr uint32_t kVpConstantBias = 96;
inline constexpr uint32_t kVpRelative = 1u << 10;
inline constexpr uint32_t kVpSwizzleShift = 11;
inline constexpr uint32_t kVpIdentitySwizzle = 0xE4;  // x y z w
inline constexpr uint32_t kVpNegate = 1u << 19;
constexpr uint32_t VpSource(uint32_t file, uint32_t index, uint32_t swizzle = kVpIdentitySwizzle,
                            bool negate = false, bool relative = false) {
    return file | index << 2 | (relative ? kVpRelative : 0) | swizzle << kVpSwizzleShift |
           (negate ? kVpNegate : 0);
}

// Operands each operation reads (0 for nop and codes past the table).
uint32_t VertexOpOperands(uint32_t op);

// Runs one vertex: `constants` holds c[-96]..c[95] (kVertexConstantCount
// entries), `inputs` v0-v15; `outputs` start at (0, 0, 0, 1) and receive
// what the program writes. Runs at most kProgramSlots - address slots.
void RunVertexProgram(const uint32_t* memory, uint32_t address, const float (*constants)[4],
                      const float (*inputs)[4], float (*outputs)[4]);

// A program decoded once for running over many vertices: the slots from an
// address up to the last instruction with their fields unpacked and their
// registers resolved. Running it gives RunVertexProgram's outputs bit for
// bit; only the per-vertex decoding is gone.
struct CompiledVertexProgram {
    enum SourceKind : uint8_t { kZero, kTemporary, kPosition, kInput, kConstant, kRelative };
    enum DestKind : uint8_t { kNone, kToTemporary, kToOutput, kToAddress };
    struct Source {
        uint8_t kind;
        uint8_t swizzle[4];
        int32_t index;  // register, or constant slot (relative: before a0.x)
        float sign;
    };
    struct Slot {
        uint8_t op[2];
        uint8_t operand[2][3];  // source slot of each operand, 3 for zero
        uint8_t destKind[2];
        uint8_t destIndex[2];
        uint8_t destMask[2];
        uint8_t reads;  // bit s: source slot s is used
        Source source[3];
    };
    Slot slots[kProgramSlots];
    uint32_t count = 0;
    uint32_t temporariesRead = 0;  // r0 up to this are read somewhere
};

void CompileVertexProgram(const uint32_t* memory, uint32_t address, CompiledVertexProgram* out);
void RunVertexProgram(const CompiledVertexProgram& program, const float (*constants)[4],
                      const float (*inputs)[4], float (*outputs)[4]);

}  // namespace platform::gfx
