#pragma once

// Register-combiner programs of the screen passes: the luminance weights
// they share and small builders for a definition's stages, so each shader
// reads as the few lines of arithmetic it is. Pure data; any thread.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"

namespace FxCombiners {

using namespace platform::gfx;

// L(c) = 0.302 red + 0.588 green + 0.110 blue: the weights 77, 150 and 28
// of 255, packed as a constant colour (alpha, red, green, blue).
inline constexpr uint32_t kLuminanceWeights = 0xFF4D961Cu;

constexpr uint32_t In(uint32_t reg, uint32_t map = PS_MAP_IDENTITY, bool alpha = false, bool negate = false) {
    return PSInput(reg, map, alpha, negate);
}
// 1, as the inverted zero register.
inline constexpr uint32_t kOne = PSInput(PS_REG_ZERO, PS_MAP_INVERT);

constexpr uint32_t Out(uint32_t ab, uint32_t cd, uint32_t sum, uint32_t flags = 0) {
    return ab << PS_OUTPUT_AB_SHIFT | cd << PS_OUTPUT_CD_SHIFT | sum << PS_OUTPUT_SUM_SHIFT | flags;
}
constexpr uint32_t Scaled(uint32_t scale) { return scale << PS_OUTPUT_SCALE_SHIFT; }

// A definition with `stages` general stages, every texture stage in use
// sampling 2D, the final combiner passing r0 (colour and alpha) through and
// every constant mapping unused.
inline D3DPIXELSHADERDEF Definition(uint32_t stages, uint32_t textures) {
    D3DPIXELSHADERDEF def{};
    def.PSCombinerCount = stages;
    const uint32_t sample = PS_TEXTUREMODES_PROJECT2D;
    def.PSTextureModes = PSTextureModes(textures > 0 ? sample : 0u, textures > 1 ? sample : 0u,
                                        textures > 2 ? sample : 0u, textures > 3 ? sample : 0u);
    def.PSC0Mapping = 0xFFFFFFFFu;
    def.PSC1Mapping = 0xFFFFFFFFu;
    def.PSFinalCombinerConstants = 0xFF;
    def.PSFinalCombinerInputsABCD = PSInputs(PS_REG_ZERO, PS_REG_ZERO, PS_REG_ZERO, PS_REG_R0);
    def.PSFinalCombinerInputsEFG = PSInputs(PS_REG_ZERO, PS_REG_ZERO, In(PS_REG_R0, PS_MAP_IDENTITY, true), 0);
    return def;
}

// Feeds a stage's C0 or C1 from pixel-shader constant `constant`.
inline void MapC0(D3DPIXELSHADERDEF& def, uint32_t stage, uint32_t constant) {
    def.PSC0Mapping = (def.PSC0Mapping & ~(0xFu << (4 * stage))) | constant << (4 * stage);
}
inline void MapC1(D3DPIXELSHADERDEF& def, uint32_t stage, uint32_t constant) {
    def.PSC1Mapping = (def.PSC1Mapping & ~(0xFu << (4 * stage))) | constant << (4 * stage);
}

// Writes pixel-shader constant `constant` (a packed colour) into every
// stage constant that the shader maps to it: the combiners read their
// stage constants from the device's render states.
void SetConstant(const D3DPIXELSHADERDEF& def, uint32_t constant, uint32_t colour);

// A constant colour from four fractions, each clamped to 0..1 and rounded.
uint32_t PackColour(float r, float g, float b, float a);

}  // namespace FxCombiners
