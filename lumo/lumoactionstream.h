#pragma once

// The stored layout of action streams and constant files: opcode numbers,
// the operand form of every opcode, record sizes and the constant kinds.
// Shared by the interpreter, its stream binding and the assembler tools.
// Everything is little-endian; offsets count from the movie image's start.

#include <cstdint>
#include <cstring>

namespace LumoStream {

// Opcodes with a name the stream binding or the tools refer to.
enum Opcode : uint8_t {
    kEnd = 0x00,
    kPop = 0x17,
    kThrow = 0x2A,
    kReturn = 0x3E,
    kFirstWithOperand = 0x81,
    kGotoFrame = 0x81,
    kGetURL = 0x83,
    kStoreRegister = 0x87,
    kConstantPool = 0x88,
    kSetTarget = 0x8B,
    kGoToLabel = 0x8C,
    kDefineFunction2 = 0x8E,
    kTry = 0x8F,
    kWith = 0x94,
    kPush = 0x96,
    kJump = 0x99,
    kDefineFunction = 0x9B,
    kIf = 0x9D,
    kGotoFrame2 = 0x9F,
    kPushString = 0xA1,
    kPushConstant = 0xA2,
    kPushConstantWide = 0xA3,
    kPushFloat = 0xB4,
    kPushByte = 0xB5,
    kPushShort = 0xB6,
    kPushLong = 0xB7,
    kBranchIfFalse = 0xB8,
};

constexpr uint32_t kTableSize = 0xB9;  // rows 0x00 to 0xB8
constexpr uint32_t kMaxOffset = 0xFFFFF;  // stored offsets lie below this

// How the bytes after an opcode are laid out.
enum class Operand : uint8_t {
    None,
    U32,        // aligned: frame number, register number, play flag
    Branch,     // aligned s32 counted from the byte after it
    UrlPair,    // aligned pair of text offsets
    Text,       // aligned text offset
    ItemList,   // aligned count and offset of count constant indexes
    WithLength, // aligned byte length of the block that follows
    Function1,  // aligned 24-byte record, then the body
    Function2,  // aligned 28-byte record, then the body
    Try,        // aligned 20-byte record, then the three blocks
    U8,
    S8,
    U16,
    S16,
    F32,
    S32,
};

constexpr Operand OperandOf(uint8_t op) {
    switch (op) {
        case 0x81: case 0x87: case 0x9F: return Operand::U32;
        case 0x99: case 0x9D: case 0xB8: return Operand::Branch;
        case 0x83: return Operand::UrlPair;
        case 0x8B: case 0x8C: case 0xA1: case 0xA4: case 0xA5: case 0xA6: case 0xA7: return Operand::Text;
        case 0x88: case 0x96: return Operand::ItemList;
        case 0x94: return Operand::WithLength;
        case 0x9B: return Operand::Function1;
        case 0x8E: return Operand::Function2;
        case 0x8F: return Operand::Try;
        case 0xA2: case 0xAE: case 0xAF: case 0xB0: case 0xB1: case 0xB2: case 0xB3: return Operand::U8;
        case 0xB5: return Operand::S8;
        case 0xA3: return Operand::U16;
        case 0xB6: return Operand::S16;
        case 0xB4: return Operand::F32;
        case 0xB7: return Operand::S32;
        default: return Operand::None;
    }
}

constexpr bool IsAligned(Operand operand) {
    return operand != Operand::None && operand < Operand::U8;
}

// Bytes of the unaligned immediates and of the aligned operand words.
constexpr uint32_t OperandBytes(Operand operand) {
    switch (operand) {
        case Operand::U8: case Operand::S8: return 1;
        case Operand::U16: case Operand::S16: return 2;
        case Operand::F32: case Operand::S32: case Operand::U32: case Operand::Branch: case Operand::Text:
        case Operand::WithLength: return 4;
        case Operand::UrlPair: case Operand::ItemList: return 8;
        case Operand::Function1: return 24;
        case Operand::Function2: return 28;
        case Operand::Try: return 20;
        case Operand::None: return 0;
    }
    return 0;
}

// Whether a row of the opcode table is live (131 of the 185 rows).
constexpr bool IsLiveOpcode(uint32_t op) {
    if (op >= kTableSize) return false;
    if (op == 0x00) return true;
    if (op >= 0x04 && op <= 0x15) return true;
    switch (op) {
        case 0x17: case 0x18: case 0x1C: case 0x1D: case 0x69: return true;
        default: break;
    }
    if (op >= 0x20 && op <= 0x2C) return true;
    if (op >= 0x30 && op <= 0x37) return true;
    if (op >= 0x3A && op <= 0x56) return true;
    if (op >= 0x58 && op <= 0x5E) return true;
    if (op >= 0x60 && op <= 0x67) return true;
    if (op >= 0x70 && op <= 0x76) return true;
    switch (op) {
        case 0x81: case 0x83: case 0x87: case 0x88: case 0x8A: case 0x8B: case 0x8C: case 0x8E: case 0x8F:
        case 0x94: case 0x96: case 0x99: case 0x9A: case 0x9B: case 0x9D: case 0x9E: case 0x9F: return true;
        default: break;
    }
    return (op >= 0xA1 && op <= 0xA7) || (op >= 0xAE && op <= 0xB8);
}

// Record fields by byte offset.
namespace Function1Record {
constexpr uint32_t kName = 0, kParamCount = 4, kParams = 8, kBodyLength = 12, kPoolCount = 16, kPoolItems = 20;
}
namespace Function2Record {
constexpr uint32_t kName = 0, kParamCount = 4, kRegisters = 8, kParams = 12, kBodyLength = 16, kPoolCount = 20,
                   kPoolItems = 24;
}
namespace TryRecord {
constexpr uint32_t kTryLength = 0, kCatchLength = 4, kFinallyLength = 8, kFlags = 12, kCatchRegister = 15,
                   kCaughtVarName = 16;
constexpr uint8_t kHasCatch = 1, kHasFinally = 2, kCatchInRegister = 4;
}
// The placeholders that stored define records keep in their pool words.
constexpr uint32_t kStoredPoolCount = 0x98765432u;
constexpr uint32_t kStoredPoolItems = 0x12345678u;

// Constant file: the word at 28 is the offset of the 8-byte {type, value} entries.
constexpr uint32_t kConstantTableWord = 28;
constexpr uint32_t kConstantEntryBytes = 8;
enum ConstantType : uint32_t {
    kConstString = 1,
    kConstUndefined = 3,
    kConstRegister = 4,
    kConstBoolean = 5,
    kConstFloat = 6,
    kConstInteger = 7,
    kConstLookup = 8,
};
constexpr bool IsValidConstantType(uint32_t type) { return type == 1 || (type >= 3 && type <= 8); }

inline uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int32_t ReadS32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
inline uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Padding bytes before an aligned operand that would start at image offset `at`.
constexpr uint32_t AlignPadding(uint32_t at) { return (4 - (at & 3)) & 3; }

}  // namespace LumoStream
