// The material-effects combiner programs run by the rasteriser on one-texel
// textures, against pixels worked out by hand from each program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/platform/gfx/rasterfixture.h"
#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"

namespace {

namespace gfx = platform::gfx;

// Channels in 0..255 as A8R8G8B8.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

struct Case {
    QpMatFXXboxPixelShader program;
    uint32_t t0, t1, t2, diffuse, c0, c1;
    uint32_t expected;
    const char* why;
};

// t0 = (a .25, rgb .8 .4 .2) base; t1 = (a .75, rgb .2 .6 1) shifted;
// diffuse (a .5, rgb 1 .5 .5); c0 (a 1, rgb .5 1 .5); c1 (a 1, rgb 1 .5 0);
// t2 = (a .5, rgb .4 .8 1) environment. The halves and quarters keep the
// sums near whole steps of 1/255.
constexpr uint32_t T0 = Argb(64, 204, 102, 51), T1 = Argb(191, 51, 153, 255), T2 = Argb(128, 102, 204, 255);
constexpr uint32_t Diff = Argb(128, 255, 128, 128), C0 = Argb(255, 128, 255, 128), C1 = Argb(255, 255, 128, 0);

// BUMP colour: t0 x diff x (1 - t0.a) + t1 x diff x t1.a
//   r = .8 x .75 + .2 x .75 = .75; g = .2 x .75 + .3 x .75 = .375;
//   b = .1 x .75 + .5 x .75 = .45; alpha diff.a = .5.
// The environment term t2 x t2.a x c1 = (.2, .2, 0); with FBA it is also
// scaled by the bump's alpha .25 x .5 x .75 + .75 x .5 x .75 = .375.
const Case cases[] = {
    {qpMATFXPSBUMP, T0, T1, 0, Diff, 0, 0, Argb(128, 191, 96, 115), "the embossed base, alpha from the vertex"},
    {qpMATFXPSBUMP, T0, T0, 0, Diff, 0, 0, Argb(128, 204, 51, 26), "no shift: the diffuse-lit base"},
    {qpMATFXPSBUMPMOD, T0, T1, 0, Diff, C0, 0, Argb(128, 96, 96, 58), "BUMP by the material colour"},
    {qpMATFXPSBUMPENV, T0, T1, T2, Diff, 0, C1, Argb(128, 242, 147, 115), "BUMP plus the environment"},
    {qpMATFXPSBUMPENVMOD, T0, T1, T2, Diff, C0, C1, Argb(128, 147, 147, 58), "modulated, then the environment"},
    {qpMATFXPSBUMPENVFBA, T0, T1, T2, Diff, 0, C1, Argb(128, 210, 115, 115), "the environment by the bump alpha"},
    {qpMATFXPSBUMPENVMODFBA, T0, T1, T2, Diff, C0, C1, Argb(128, 115, 115, 58),
     "c0's alpha of 1 keeps the bump alpha .375 for the environment"},
    // MOD-ENV: t0 x diff x c0 + t1 x c1: r .4 + .2, g .2 + .3, b .05 + 0; alpha .125.
    {qpMATFXPSMODENV, T0, T1, 0, Diff, C0, C1, Argb(32, 153, 128, 13), "modulated base plus the environment"},
    // MOD-ENVONLY: diff x c0 + t0 x c1: r .5 + .8, g .5 + .2, b .25 + 0; alpha .5.
    {qpMATFXPSMODENVONLY, T0, 0, 0, Diff, C0, C1, Argb(128, 255, 179, 64), "lit colour plus the environment, clamped"},
};

class MatFXShaderTest : public gfxtest::RasterTest {
protected:
    uint32_t Run(const Case& c) {
        const uint32_t texels[3] = {c.t0, c.t1, c.t2};
        for (uint32_t s = 0; s < 3; ++s)
            gfx::D3DDevice_SetTexture(
                s, texels[s] == 0 ? nullptr
                                  : Texture(gfx::D3DFMT_LIN_A8R8G8B8, 1, 1, 1, [&](uint32_t, uint32_t, uint32_t) {
                                        return texels[s];
                                    }));
        gfx::D3DPixelShader* shader = nullptr;
        EXPECT_EQ(gfx::D3DDevice_CreatePixelShader(&_qpMatFXXboxPixelShaderDefinition(c.program), &shader),
                  gfx::D3D_OK);
        EXPECT_EQ(gfx::D3DDevice_SetPixelShader(shader), gfx::D3D_OK);
        for (uint32_t s = 0; s < gfx::kCombinerStages; ++s) {
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT0_0 + s, c.c0);
            gfx::D3DDevice_SetRenderState(gfx::D3DRS_PSCONSTANT1_0 + s, c.c1);
        }
        Clear(0);
        Quad(0, 0, 8, 8, c.diffuse);
        const uint32_t pixel = At(Frame(), 4, 4);
        gfx::D3DDevice_SetPixelShader(nullptr);
        gfx::D3DDevice_DeletePixelShader(shader);
        return pixel;
    }
};

::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>(actual >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF);
        if (d > 2 || d < -2)
            return ::testing::AssertionFailure() << std::hex << "got " << actual << ", want " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(MatFXShaderTest, EveryProgramGivesTheHandWorkedPixel) {
    for (const Case& c : cases) EXPECT_TRUE(Near(Run(c), c.expected)) << c.why;
}

TEST_F(MatFXShaderTest, ProgramsUseOnlyTheirTexturesAndFewStages) {
    // The device refuses none, and none reads past stage 2 or runs the
    // final combiner, whose fog would otherwise tint the result.
    for (uint32_t p = 0; p < qpMATFXPSCOUNT; ++p) {
        const gfx::D3DPIXELSHADERDEF& def = _qpMatFXXboxPixelShaderDefinition(static_cast<QpMatFXXboxPixelShader>(p));
        EXPECT_EQ(def.PSTextureModes >> (3 * gfx::PS_TEXTUREMODES_BITS), 0u) << p;
        EXPECT_EQ(def.PSFinalCombinerInputsABCD | def.PSFinalCombinerInputsEFG, 0u) << p;
        EXPECT_LE(def.PSCombinerCount, 5u) << p;
    }
}

}  // namespace
