// The material-effects combiner programs, built once as definitions.
#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"

#include <array>
#include <initializer_list>

namespace gfx = platform::gfx;

namespace {

using gfx::PSInput;
using gfx::PSInputs;

constexpr uint32_t t0 = PSInput(gfx::PS_REG_T0), t1 = PSInput(gfx::PS_REG_T1), t2 = PSInput(gfx::PS_REG_T2);
constexpr uint32_t diff = PSInput(gfx::PS_REG_V0), c0 = PSInput(gfx::PS_REG_C0), c1 = PSInput(gfx::PS_REG_C1);
constexpr uint32_t r0 = PSInput(gfx::PS_REG_R0), r1 = PSInput(gfx::PS_REG_R1);
constexpr uint32_t one = PSInput(gfx::PS_REG_ZERO, gfx::PS_MAP_INVERT);
constexpr uint32_t zero = PSInput(gfx::PS_REG_ZERO);

constexpr uint32_t Alpha(uint32_t input) { return input | gfx::PS_INPUT_ALPHA; }
constexpr uint32_t Inverted(uint32_t input) { return input | gfx::PS_MAP_INVERT << gfx::PS_INPUT_MAP_SHIFT; }

// Outputs: A x B, C x D and their sum into registers (0 discards).
constexpr uint32_t AB(uint32_t reg) { return reg << gfx::PS_OUTPUT_AB_SHIFT; }
constexpr uint32_t CD(uint32_t reg) { return reg << gfx::PS_OUTPUT_CD_SHIFT; }
constexpr uint32_t Sum(uint32_t reg) { return reg << gfx::PS_OUTPUT_SUM_SHIFT; }
constexpr uint32_t R0 = gfx::PS_REG_R0, R1 = gfx::PS_REG_R1;

struct Stage {
    uint32_t rgbInputs, rgbOutput, alphaInputs, alphaOutput;
};

// r0 = t0 x diff and r1 = t1 x diff, colour and alpha.
constexpr Stage litTexels = {PSInputs(t0, diff, t1, diff), AB(R0) | CD(R1),
                             PSInputs(Alpha(t0), Alpha(diff), Alpha(t1), Alpha(diff)), AB(R0) | CD(R1)};
// r0.rgb = r0 x (1 - t0.a) + r1 x t1.a: the base where the heights fall
// away, the shifted sample where they rise.
constexpr uint32_t embossInputs = PSInputs(r0, Inverted(Alpha(t0)), r1, Alpha(t1));
constexpr Stage emboss = {embossInputs, Sum(R0), 0, 0};
constexpr Stage embossWithAlpha = {embossInputs, Sum(R0), embossInputs | 0x10101010u, Sum(R0)};
// r0.a = diff.a.
constexpr uint32_t diffuseAlphaInputs = PSInputs(Alpha(diff), one, zero, zero);
constexpr Stage litBase = {PSInputs(t0, diff, zero, zero), AB(R0), PSInputs(Alpha(t0), Alpha(diff), zero, zero),
                           AB(R0)};
constexpr Stage modulate = {PSInputs(r0, c0, zero, zero), AB(R0), PSInputs(Alpha(r0), Alpha(c0), zero, zero), AB(R0)};
// r0 x c0, and the environment texel scaled by its own alpha into r1.
constexpr Stage modulateAndEnvironment = {PSInputs(r0, c0, t2, Alpha(t2)), AB(R0) | CD(R1),
                                          PSInputs(Alpha(r0), Alpha(c0), zero, zero), AB(R0)};
constexpr Stage environment = {PSInputs(zero, zero, t2, Alpha(t2)), CD(R1), 0, 0};
// r0.rgb += r1 x c1.
constexpr Stage addEnvironment = {PSInputs(r0, one, r1, c1), Sum(R0), 0, 0};
constexpr Stage addEnvironmentDiffuseAlpha = {PSInputs(r0, one, r1, c1), Sum(R0), diffuseAlphaInputs, AB(R0)};
// r1 = r1 x r0.a.
constexpr Stage environmentByAlpha = {PSInputs(r1, Alpha(r0), zero, zero), AB(R1), 0, 0};

constexpr uint32_t project2D = gfx::PS_TEXTUREMODES_PROJECT2D;

constexpr gfx::D3DPIXELSHADERDEF Program(uint32_t textures, std::initializer_list<Stage> stages) {
    gfx::D3DPIXELSHADERDEF def{};
    uint32_t count = 0;
    for (const Stage& stage : stages) {
        def.PSRGBInputs[count] = stage.rgbInputs;
        def.PSRGBOutputs[count] = stage.rgbOutput;
        def.PSAlphaInputs[count] = stage.alphaInputs;
        def.PSAlphaOutputs[count] = stage.alphaOutput;
        ++count;
    }
    def.PSCombinerCount = count;
    // Constant 0 feeds C0 and constant 1 feeds C1 in every stage used.
    const uint32_t unused = count == gfx::kCombinerStages ? 0 : 0xFFFFFFFFu << (4 * count);
    def.PSC0Mapping = unused;
    def.PSC1Mapping = unused | (0x11111111u & ~unused);
    def.PSFinalCombinerConstants = 0xFF;
    uint32_t modes = 0;
    for (uint32_t t = 0; t < textures; ++t) modes |= project2D << (gfx::PS_TEXTUREMODES_BITS * t);
    def.PSTextureModes = modes;
    return def;
}

// A stage with alpha set to the vertex's: BUMP's r0.a = diff.a.
constexpr Stage WithDiffuseAlpha(Stage stage) {
    stage.alphaInputs = diffuseAlphaInputs;
    stage.alphaOutput = AB(R0);
    return stage;
}

constexpr Stage bumpStart = WithDiffuseAlpha(Stage{litTexels.rgbInputs, litTexels.rgbOutput, 0, 0});

constexpr std::array<gfx::D3DPIXELSHADERDEF, qpMATFXPSCOUNT> definitions = {
    Program(2, {litBase, modulate, Stage{PSInputs(r0, one, t1, c1), Sum(R0), 0, 0}}),
    Program(1, {Stage{PSInputs(diff, c0, zero, zero), AB(R0), PSInputs(Alpha(diff), Alpha(c0), zero, zero), AB(R0)},
                Stage{PSInputs(r0, one, t0, c1), Sum(R0), 0, 0}}),
    Program(2, {bumpStart, emboss, modulate}),
    Program(3, {bumpStart, emboss, modulateAndEnvironment, addEnvironment}),
    Program(3, {litTexels, embossWithAlpha, modulateAndEnvironment, environmentByAlpha, addEnvironmentDiffuseAlpha}),
    Program(2, {bumpStart, emboss}),
    Program(3, {bumpStart, emboss, environment, addEnvironment}),
    Program(3, {litTexels, embossWithAlpha, environment, environmentByAlpha, addEnvironmentDiffuseAlpha}),
};

}  // namespace

const gfx::D3DPIXELSHADERDEF& _qpMatFXXboxPixelShaderDefinition(QpMatFXXboxPixelShader which) {
    return definitions[which < qpMATFXPSCOUNT ? which : qpMATFXPSBUMP];
}
