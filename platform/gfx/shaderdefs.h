#pragma once

// The two shader encodings the device accepts: the 240-byte combiner
// definition that pixel shaders are made of, and the vertex-program
// container. The device stores and loads them; the renderer runs them.

#include <cstddef>
#include <cstdint>

#include "platform/gfx/d3dtypes.h"

namespace platform::gfx {

// ---------------------------------------------------------- combiner definition

// Register numbers of a combiner input (4 bits).
enum PSRegister : uint32_t {
    PS_REG_ZERO = 0x0,
    PS_REG_C0 = 0x1,
    PS_REG_C1 = 0x2,
    PS_REG_FOG = 0x3,
    PS_REG_V0 = 0x4,
    PS_REG_V1 = 0x5,
    PS_REG_T0 = 0x8,
    PS_REG_T1 = 0x9,
    PS_REG_T2 = 0xA,
    PS_REG_T3 = 0xB,
    PS_REG_R0 = 0xC,
    PS_REG_R1 = 0xD,
    PS_REG_V1R0_SUM = 0xE,  // final combiner only
    PS_REG_EF_PROD = 0xF,   // final combiner only
};

// One input byte: register in bits 0-3, bit 4 takes the alpha channel (the
// blue one for alpha inputs), bits 5-6 the map, bit 7 negates the mapped value.
enum PSInputMap : uint32_t {
    PS_MAP_IDENTITY = 0,  // x
    PS_MAP_INVERT = 1,    // 1 - x
    PS_MAP_EXPAND = 2,    // 2x - 1
    PS_MAP_HALFBIAS = 3,  // x - 0.5
};
inline constexpr uint32_t PS_INPUT_REGISTER_MASK = 0x0F;
inline constexpr uint32_t PS_INPUT_ALPHA = 0x10;
inline constexpr uint32_t PS_INPUT_MAP_SHIFT = 5;
inline constexpr uint32_t PS_INPUT_NEGATE = 0x80;
constexpr uint32_t PSInput(uint32_t reg, uint32_t map = PS_MAP_IDENTITY, bool alpha = false,
                           bool negate = false) {
    return reg | (alpha ? PS_INPUT_ALPHA : 0) | (map << PS_INPUT_MAP_SHIFT) |
           (negate ? PS_INPUT_NEGATE : 0);
}
// A stage's input word holds inputs A, B, C, D in bytes 0 to 3.
constexpr uint32_t PSInputs(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

// A stage's output word: A x B into bits 0-3's register, C x D into bits
// 4-7's, their sum (or, with mux, C x D when r0's alpha has its top bit
// set, else A x B) into bits 8-11's; register 0 discards. Bits 12 and 13
// turn A x B and C x D into dot products; bits 14-15 scale, bit 16 biases
// the results by -0.5 before the scale.
enum PSScale : uint32_t {
    PS_SCALE_1 = 0,
    PS_SCALE_2 = 1,
    PS_SCALE_4 = 2,
    PS_SCALE_HALF = 3,
};
inline constexpr uint32_t PS_OUTPUT_AB_SHIFT = 0;
inline constexpr uint32_t PS_OUTPUT_CD_SHIFT = 4;
inline constexpr uint32_t PS_OUTPUT_SUM_SHIFT = 8;
inline constexpr uint32_t PS_OUTPUT_AB_DOT = 1u << 12;
inline constexpr uint32_t PS_OUTPUT_CD_DOT = 1u << 13;
inline constexpr uint32_t PS_OUTPUT_MUX = 1u << 14;
inline constexpr uint32_t PS_OUTPUT_SCALE_SHIFT = 15;
inline constexpr uint32_t PS_OUTPUT_BIAS = 1u << 17;
inline constexpr uint32_t PS_OUTPUT_DISCARD = 0;

// Texture modes, 5 bits per stage in PSTextureModes.
enum PSTextureMode : uint32_t {
    PS_TEXTUREMODES_NONE = 0,
    PS_TEXTUREMODES_PROJECT2D = 1,
    PS_TEXTUREMODES_CUBEMAP = 2,
    PS_TEXTUREMODES_PASSTHRU = 3,
    PS_TEXTUREMODES_DOTPRODUCT = 4,
    PS_TEXTUREMODES_DOT_ST = 5,
};
inline constexpr uint32_t PS_TEXTUREMODES_BITS = 5;
constexpr uint32_t PSTextureModes(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3) {
    return t0 | (t1 << 5) | (t2 << 10) | (t3 << 15);
}

// The final combiner computes A x B + (1 - A) x C + D for colour and G for
// alpha, with E x F available as an input; bit 24 of its second word blends
// the fog colour in by the fog factor first.
inline constexpr uint32_t PS_FINAL_FOG = 1u << 24;

inline constexpr uint32_t kCombinerStages = 8;

// 60 words, 240 bytes. PSC0Mapping and PSC1Mapping give per stage (a
// nibble each) the constant register 0-15 that feeds its C0 or C1, 0xF for
// none; PSFinalCombinerConstants gives the final combiner's two in nibbles
// 0 and 1. PSCombinerCount holds the stage count (1 to 8).
struct D3DPIXELSHADERDEF {
    uint32_t PSConstant0[kCombinerStages];
    uint32_t PSConstant1[kCombinerStages];
    uint32_t PSFinalCombinerConstant0;
    uint32_t PSFinalCombinerConstant1;
    uint32_t PSC0Mapping;
    uint32_t PSC1Mapping;
    uint32_t PSFinalCombinerConstants;
    uint32_t PSTextureModes;
    uint32_t PSCombinerCount;
    uint32_t PSRGBInputs[kCombinerStages];
    uint32_t PSAlphaInputs[kCombinerStages];
    uint32_t PSRGBOutputs[kCombinerStages];
    uint32_t PSAlphaOutputs[kCombinerStages];
    uint32_t PSFinalCombinerInputsABCD;
    uint32_t PSFinalCombinerInputsEFG;  // E, F, G in bytes 0-2, flags in byte 3
    uint32_t PSReserved[3];
};
static_assert(sizeof(D3DPIXELSHADERDEF) == 240);

// A pixel-shader object: the engine makes objects of this layout itself
// (copying the probe) and hands them to SetPixelShader, so the word at
// offset 8 must point at the definition at offset 16.
struct D3DPixelShader {
    uint32_t Common;
    uint32_t Flags;
    const D3DPIXELSHADERDEF* pPSDef;
    D3DPIXELSHADERDEF PSDef;
};
static_assert(offsetof(D3DPixelShader, pPSDef) == 8 && offsetof(D3DPixelShader, PSDef) == 16);

// ---------------------------------------------------------- vertex program

// A vertex program: one header word (instruction count in bits 0-15, the
// tag in bits 16-31), then four words per instruction.
inline constexpr uint32_t kVertexProgramTag = 0x5650;  // "VP"
inline constexpr uint32_t kVertexProgramTagShift = 16;
inline constexpr uint32_t kVertexProgramCountMask = 0xFFFF;
inline constexpr uint32_t kWordsPerInstruction = 4;
constexpr uint32_t VertexProgramHeader(uint32_t instructions) {
    return (kVertexProgramTag << kVertexProgramTagShift) | instructions;
}

}  // namespace platform::gfx
