#include "pyra/src/types/teffectbeam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/rasterstates.h"
#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/typedata.h"
#include "vandre/src/qvrenderstate.h"

namespace {

namespace gfx = platform::gfx;
using test::DrawnVertex;

using BeamData = test::TypeData<TEffectBeam::kInitSize>;

// A beam 10 units in front of the camera, from (0, 0, 10) to (3, 4, 10):
// 5 units long, facing the camera across N = (-0.8, 0.6, 0). Half-widths 1
// and 0.5, colour (1, 0.5, 0.25, 0.8), uv axis z, scroll 1, tiling 0.5.
BeamData SlantedBeam(uint16_t flags, float fade) {
    BeamData d;
    d.Put<uint16_t>(48, flags).Put<int8_t>(50, 1).Put<int8_t>(51, 2);
    d.Floats(56, {1.0f, 0.5f, 1.0f, 0.5f, 0.25f, 0.8f, 0, 0, 10, 3, 4, 10});
    d.Put(104, fade).Put(108, 1.0f).Put(112, 0.5f);
    return d;
}

uint32_t Alpha(uint32_t colour) { return colour >> 24; }

class TEffectBeamTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXBeamType()));
    }
    TFXSequencer* SpawnSeq(const BeamData& d) { return SpawnOne(VFXTypeId(".bem"), 0, d.bytes, sizeof d.bytes); }
    TEffectBeam* Spawn(const BeamData& d) {
        TFXSequencer* seq = SpawnSeq(d);
        return seq == nullptr ? nullptr : static_cast<TEffectBeam*>(seq->Events()[0].pEffectInstance);
    }
    // The beam at age 0.25 (scroll 0.25) drawn once: the vertices of its one
    // strip, or none when it drew nothing.
    std::vector<DrawnVertex> Draw(const BeamData& d) {
        TEffectBeam* beam = Spawn(d);
        EXPECT_NE(beam, nullptr);
        if (beam == nullptr) return {};
        beam->age = 0.25f;
        device.draws.clear();
        beam->Render();
        std::vector<std::vector<DrawnVertex>> draws = TakeDraws();
        EXPECT_LE(draws.size(), 1u);
        return draws.empty() ? std::vector<DrawnVertex>{} : draws[0];
    }
};

TEST_F(TEffectBeamTest, TheTypeRecord) {
    EXPECT_STREQ(VFXBeamType()->name, "Beam");
    EXPECT_EQ(VFXBeamType()->type, 0x2E62656Du);
    EXPECT_EQ(VFXBeamType()->GetInitSize(), 120u);
    EXPECT_FLOAT_EQ(VFXBeamType()->GetDetailThreshold(SlantedBeam(0, 0).bytes), 0.05f);
}

// The strip's eight vertices: the start, its two edges around the ribbon and
// the end, joined through degenerate triangles; edges soft unless flag 5.
TEST_F(TEffectBeamTest, TheEightVerticesFaceTheCameraWithSoftOrOpaqueEdges) {
    const std::vector<DrawnVertex> v = Draw(SlantedBeam(0, 0.0f));
    ASSERT_EQ(v.size(), 8u);
    const float x[8] = {0, -0.8f, 3, 2.6f, 3.4f, 3, 0.8f, 0};
    const float y[8] = {0, 0.6f, 4, 4.3f, 3.7f, 4, -0.6f, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(v[i].x, x[i], 1e-5f) << i;
        EXPECT_NEAR(v[i].y, y[i], 1e-5f) << i;
        EXPECT_FLOAT_EQ(v[i].z, 10.0f) << i;
    }
    // Channels x 255.99 truncated; with fade 0 the end keeps the alpha (x 255 rounded).
    for (int i : {0, 2, 5, 7}) EXPECT_EQ(v[i].colour, 0xCCFF7F3Fu) << i;
    for (int i : {1, 3, 4, 6}) EXPECT_EQ(v[i].colour, 0x00FF7F3Fu) << i;

    const std::vector<DrawnVertex> opaque = Draw(SlantedBeam(TEffectBeam::kFlag_OpaqueEdges, 0.0f));
    ASSERT_EQ(opaque.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(opaque[i].colour, 0xCCFF7F3Fu) << i;
}

// Texture coordinates of the start, the end and one edge of each, and the
// end alpha, in both texture modes (t = age x scroll = 0.25; direction
// (0.6, 0.8) projected with uv axis z gives a = 0.8, b = 0.6).
TEST_F(TEffectBeamTest, TextureCoordinatesAndTheEndAlphaInBothModes) {
    using B = TEffectBeam;
    struct Case {
        const char* what;
        uint16_t flags;
        float uS, vS, uE, vE;
        float u1, v1, u3, v3;  // start edge (+WS) and end edge (+WE)
        uint32_t endAlpha;     // fade 0.1
    } cases[] = {
        // World-axis mode: (-b, a) x t, then tiling x (E - S) further; L = 5.
        {"world", 0, -0.15f, 0.2f, 1.85f, 1.7f, -0.15f, 0.2f, 1.85f, 1.7f, 102},
        {"world, swapped scroll", B::kFlag_SwapUV, 0.2f, 0.15f, 2.2f, 1.65f, 0.2f, 0.15f, 2.2f, 1.65f, 102},
        {"world, unit step", B::kFlag_UnitStep, -0.15f, 0.2f, 0.25f, 0.5f, -0.15f, 0.2f, 0.25f, 0.5f, 184},
        // Spread over the width: (-B, A) x width with A = 0.8, B = 0.6.
        {"world, spread", B::kFlag_SpreadWidth, -0.15f, 0.2f, 1.85f, 1.7f, -0.75f, 1.0f, 1.55f, 2.1f, 102},
        // Beam mode: u across (the wider end spans the tiling), v along; L = 1.
        {"beam", B::kFlag_BeamTexture, 0.75f, 0.0f, 0.75f, 0.5f, 1.0f, 0.0f, 0.875f, 0.5f, 184},
        {"beam, swapped scroll", B::kFlag_BeamTexture | B::kFlag_SwapUV, 0.5f, 0.25f, 0.5f, 0.75f, 0.75f, 0.25f,
         0.625f, 0.75f, 184},
        {"beam ignores world-axis flags", B::kFlag_BeamTexture | B::kFlag_SpreadWidth | B::kFlag_UnitStep, 0.75f,
         0.0f, 0.75f, 0.5f, 1.0f, 0.0f, 0.875f, 0.5f, 184},
    };
    for (const Case& c : cases) {
        const std::vector<DrawnVertex> v = Draw(SlantedBeam(c.flags, 0.1f));
        ASSERT_EQ(v.size(), 8u) << c.what;
        EXPECT_NEAR(v[0].u, c.uS, 1e-5f) << c.what;
        EXPECT_NEAR(v[0].v, c.vS, 1e-5f) << c.what;
        EXPECT_NEAR(v[2].u, c.uE, 1e-5f) << c.what;
        EXPECT_NEAR(v[2].v, c.vE, 1e-5f) << c.what;
        EXPECT_NEAR(v[1].u, c.u1, 1e-5f) << c.what;
        EXPECT_NEAR(v[1].v, c.v1, 1e-5f) << c.what;
        EXPECT_NEAR(v[3].u, c.u3, 1e-5f) << c.what;
        EXPECT_NEAR(v[3].v, c.v3, 1e-5f) << c.what;
        // The other edges mirror these about the centre line.
        EXPECT_NEAR(v[6].u, 2 * c.uS - c.u1, 1e-5f) << c.what;
        EXPECT_NEAR(v[4].v, 2 * c.vE - c.v3, 1e-5f) << c.what;
        EXPECT_EQ(Alpha(v[0].colour), 204u) << c.what;
        EXPECT_EQ(Alpha(v[2].colour), c.endAlpha) << c.what;
        EXPECT_EQ(v[5].u, v[2].u) << c.what;
        EXPECT_EQ(v[7].v, v[0].v) << c.what;
    }
}

TEST_F(TEffectBeamTest, AnEndAlphaBelowZeroIsClamped) {
    const std::vector<DrawnVertex> v = Draw(SlantedBeam(0, 0.5f));  // 1 - 5 x 0.5 < 0
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(Alpha(v[2].colour), 0u);
    EXPECT_EQ(Alpha(v[0].colour), 204u);
}

// Flag 4 swaps everything, so the reversed strip is the forward one with
// its ends exchanged: vertex k of it is vertex m[k] of the forward strip.
TEST_F(TEffectBeamTest, ReverseSwapsPointsWidthsTextureAndColours) {
    for (uint16_t mode : {uint16_t{0}, uint16_t{TEffectBeam::kFlag_BeamTexture | TEffectBeam::kFlag_SwapUV}}) {
        const std::vector<DrawnVertex> fwd = Draw(SlantedBeam(mode, 0.1f));
        const std::vector<DrawnVertex> rev = Draw(SlantedBeam(mode | TEffectBeam::kFlag_Reverse, 0.1f));
        ASSERT_EQ(fwd.size(), 8u);
        ASSERT_EQ(rev.size(), 8u);
        const int m[8] = {2, 3, 0, 1, 6, 7, 4, 5};
        for (int k = 0; k < 8; ++k) {
            const DrawnVertex &r = rev[k], &f = fwd[m[k]];
            EXPECT_NEAR(r.x, f.x, 1e-5f) << mode << " " << k;
            EXPECT_NEAR(r.y, f.y, 1e-5f) << mode << " " << k;
            EXPECT_EQ(r.colour, f.colour) << mode << " " << k;
            EXPECT_NEAR(r.u, f.u, 1e-5f) << mode << " " << k;
            EXPECT_NEAR(r.v, f.v, 1e-5f) << mode << " " << k;
        }
    }
}

// The blend mode picks the blend; cull, alpha reference and depth writes
// are set for the draw, and every state is back afterwards.
TEST_F(TEffectBeamTest, RenderStatesFollowTheBlendModeAndAreRestored) {
    struct Case {
        int8_t blendMode;
        uint32_t alphaBlend, src, dest;
    } cases[] = {
        {0, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE},
        {1, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA},
        {2, 1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA},
        {3, 0, 0, 0},  // no vertex alpha: the blend functions are left alone
    };
    const uint32_t states[] = {gfx::D3DRS_ALPHABLENDENABLE, gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND,
                               gfx::D3DRS_CULLMODE,         gfx::D3DRS_ALPHAREF, gfx::D3DRS_ZWRITEENABLE};
    // The same states as the engine keeps them.
    const QvRenderState engineStates[] = {qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                          qvRENDERSTATEDESTBLEND,         qvRENDERSTATECULLMODE,
                                          qvRENDERSTATEALPHATESTREFERENCE, qvRENDERSTATEZWRITEENABLE};
    for (const Case& c : cases) {
        BeamData d = SlantedBeam(0, 0.0f);
        d.Put<int8_t>(50, c.blendMode);
        TEffectBeam* beam = Spawn(d);
        ASSERT_NE(beam, nullptr);
        uint32_t before[6];
        for (int i = 0; i < 6; ++i) before[i] = State(states[i]);
        void* engineBefore[6] = {};
        for (int i = 0; i < 6; ++i) QvRenderStateGet(engineStates[i], &engineBefore[i]);
        device.log.clear();
        beam->Render();
        ASSERT_EQ(TakeDraws().size(), 1u);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ALPHABLENDENABLE, before[0]), c.alphaBlend) << int(c.blendMode);
        if (c.alphaBlend != 0) {
            EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_SRCBLEND, before[1]), c.src) << int(c.blendMode);
            EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_DESTBLEND, before[2]), c.dest) << int(c.blendMode);
        }
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_CULLMODE, before[3]), gfx::D3DCULL_NONE);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ALPHAREF, before[4]), 0u);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ZWRITEENABLE, before[5]), 0u);
        for (int i = 0; i < 6; ++i) {
            void* after = nullptr;
            QvRenderStateGet(engineStates[i], &after);
            EXPECT_EQ(after, engineBefore[i]) << int(c.blendMode) << " " << engineStates[i];
        }
    }
}

TEST_F(TEffectBeamTest, ADegenerateBeamOneSeenEndOnOrNoCameraDrawsNothing) {
    BeamData point = SlantedBeam(0, 0.0f);
    point.Floats(92, {0, 0, 10});
    EXPECT_TRUE(Draw(point).empty());
    BeamData endOn = SlantedBeam(0, 0.0f);
    endOn.Floats(80, {0, 0, 5, 0, 0, 10});  // both on the camera's line of sight
    EXPECT_TRUE(Draw(endOn).empty());
    Glue_SetCamera(nullptr);
    EXPECT_TRUE(Draw(SlantedBeam(0, 0.0f)).empty());
}

TEST_F(TEffectBeamTest, DurationFinishesTheBeamOnlyWhenPositive) {
    TEffectBeam* forever = Spawn(SlantedBeam(0, 0.0f));
    BeamData timed = SlantedBeam(0, 0.0f);
    timed.Put(52, 2.0f);
    TEffectBeam* twoSeconds = Spawn(timed);
    ASSERT_NE(forever, nullptr);
    ASSERT_NE(twoSeconds, nullptr);
    twoSeconds->age = 0.0f;
    forever->Update(100.0f);
    EXPECT_EQ(forever->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Update(1.5f);
    twoSeconds->Update(0.5f);  // exactly 2: not past it
    EXPECT_EQ(twoSeconds->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Update(0.01f);
    EXPECT_NE(twoSeconds->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Restart();
    EXPECT_EQ(twoSeconds->age, 0.0f);
    forever->Stop();
    EXPECT_NE(forever->effectFlags & kSFXEffectFlag_Finished, 0u);
}

TEST_F(TEffectBeamTest, AMissingTextureDiscardsTheBeamWithAWarning) {
    BeamData d = SlantedBeam(0, 0.0f);
    const VFXGuid name = VFXName::FromText("laser");
    d.Text(0, &name, sizeof name);
    TFXSequencer* seq = SpawnSeq(d);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    bool warned = false;
    for (const std::string& w : Warnings()) warned |= w == "TEffectBeam: cannot find texture laser";
    EXPECT_EQ(warned, test::kReportsChecks);
}

// Two beams over the dark window: a banded, textured one in beam mode with
// soft edges fading towards its end, and an untextured additive one in
// world-axis mode with opaque edges, reversed.
TEST_F(TEffectBeamTest, TwoBeamsMatchTheirGolden) {
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    BeamData textured;
    const VFXGuid name = VFXName::FromText("bands");
    textured.Text(0, &name, sizeof name);
    textured.Put<uint16_t>(48, TEffectBeam::kFlag_BeamTexture).Put<int8_t>(50, 1).Put<int8_t>(51, 0);
    textured.Floats(56, {0.9f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f, -2.0f, -1.6f, 5.0f, 2.0f, 1.2f, 5.0f});
    textured.Put(104, 0.6f).Put(108, 0.0f).Put(112, 2.0f);
    BeamData additive;
    additive.Put<uint16_t>(48, TEffectBeam::kFlag_OpaqueEdges | TEffectBeam::kFlag_Reverse).Put<int8_t>(50, 0);
    additive.Floats(56, {0.15f, 0.35f, 0.3f, 0.6f, 1.0f, 0.9f, -2.2f, 1.8f, 6.0f, 1.5f, -2.0f, 6.0f});
    additive.Put(104, 0.1f).Put(108, 0.0f).Put(112, 1.0f);
    TEffectBeam* a = Spawn(textured);
    TEffectBeam* b = Spawn(additive);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Rasterise();
    a->Render();
    b->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_beams", Frame()));
}

}  // namespace
