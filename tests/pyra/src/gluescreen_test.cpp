// The corona test on a real camera: its projection, rejections, the
// visibility pixel on the software device, and the flares a passed test
// draws.
#include "pyra/xbox/gluescreen.h"

#include <gtest/gtest.h>

#include "pyra/src/types/teffectflare.h"
#include "pyra/src/types/teffectscreen.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using CoronaData = test::EffectData<TEffectCorona::kInitSize>;
using FlareData = test::EffectData<TEffectFlare::kInitSize>;

class GlueScreenTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXCoronaType()));
        ASSERT_TRUE(VFXRegisterEffectType(VFXFlareType()));
        ASSERT_TRUE(StartBackEnd());
        device.pushReserved.clear();
        Rasterise();
    }
    void TearDown() override {
        StopBackEnd();
        test::EffectDrawTest::TearDown();
    }
    // The off-screen buffer's last pixel, where the visibility lands.
    static uint8_t* VisibilityPixel() {
        return platform::gfx::PhysicalView(clues.pbuffer + 479 * clues.tile0.Pitch + 639 * 4, 4);
    }
    // A corona of that alpha at (x, 0, z) as event 1, flares as events 3 and
    // 5 (5 fires first), and two idle corona events between.
    TFXSequencer* Spawn(float alpha, float x, float z = 5.0f) {
        CoronaData c;
        c.Put(28, 0.5f).Put(44, alpha).Put(60, 1.0f);
        const FlareData f;
        test::InitWriter w;
        auto flare = [&] { return w.Effect(VFXTypeId(".flr"), 1, 0, sizeof f.bytes, f.bytes); };
        w.Event(flare(), 0, 0.0f).Event(w.Effect(VFXTypeId(".flc"), 1, 0, sizeof c.bytes, c.bytes), 0, 0.0f);
        w.Event(flare(), 0, 1e9f).Event(flare(), 0, 0.02f).Event(flare(), 0, 1e9f).Event(flare(), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = x;
        m.m[14] = z;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        TFXSequencer::UpdateAll(0.01f);
        TFXSequencer::UpdateAll(0.02f);
        TFXSequencer::UpdateAll(0.02f);
        return seq;
    }
};

TEST_F(GlueScreenTest, TheAlphaGateAndTheFlaresDrawn) {
    struct Case {
        float alpha;
        size_t drawn;
    } cases[] = {{0.01f, 0}, {0.011f, 2}};
    for (const Case& c : cases) {
        TFXSequencer* seq = Spawn(c.alpha, 0.0f);
        ASSERT_NE(seq, nullptr);
        auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
        ASSERT_NE(corona, nullptr);
        device.pushReserved.clear();
        corona->Render();
        // No glare texture and no occlusion test: each flare's sprite only.
        EXPECT_EQ(device.pushReserved, std::vector<uint32_t>(c.drawn, 37 + 4)) << c.alpha;
        TFXSequencer::Destroy(seq);
    }
}

TEST_F(GlueScreenTest, TheScreenStateOfACorona) {
    TFXSequencer* seq = Spawn(1.0f, 0.0f);
    ASSERT_NE(seq, nullptr);
    auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    CoronaScreenState state{};
    ASSERT_TRUE(Glue_CoronaBegin(corona, camera, &state));
    EXPECT_NEAR(state.screenX, 32.0f, 1e-3f);
    EXPECT_NEAR(state.screenY, 32.0f, 1e-3f);
    EXPECT_NEAR(state.toCentreX, 0.0f, 1e-3f);
    EXPECT_NEAR(state.centreFalloff, 1.0f, 1e-5f);
    EXPECT_EQ(state.occlusionDone, 0);
    // 2.5 units either side at depth 5 over 64 pixels.
    EXPECT_NEAR(state.unitX, 64.0f / 5.0f, 1e-3f);

    // Halfway to an edge (this camera shows +x on the left): a quarter of the
    // width to the centre, falloff (1 - 4 x 256 / 8192)^2.
    TFXSequencer* right = Spawn(1.0f, 1.25f);
    ASSERT_NE(right, nullptr);
    ASSERT_TRUE(Glue_CoronaBegin(static_cast<TEffectCorona*>(right->Events()[1].pEffectInstance), camera, &state));
    EXPECT_NEAR(state.toCentreX, 16.0f, 1e-3f);
    EXPECT_NEAR(state.centreFalloff, 0.875f * 0.875f, 1e-5f);
    // Off the viewport or behind the camera: not drawn.
    TFXSequencer* off = Spawn(1.0f, 40.0f);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(Glue_CoronaBegin(static_cast<TEffectCorona*>(off->Events()[1].pEffectInstance), camera, &state));
}

// The tests are strict: a corona on the near clip plane, or whose box only
// touches an edge of the viewport, is not drawn. At depth 4 a unit is 16
// pixels and the corona's half size 8; x = 2.5 puts its centre at -8
// (cx + sx = 0), x = -2.5 at 72 (cx - sx = 64).
TEST_F(GlueScreenTest, ACoronaOnTheNearPlaneOrTouchingAnEdgeIsNotDrawn) {
    struct Case {
        float nearClip, x, z;
        bool drawn;
        const char* what;
    } cases[] = {
        {4.0f, 0.0f, 4.0f, false, "on the near plane"},   {4.0f, 0.0f, 4.001f, true, "just past it"},
        {1.0f, 2.5f, 4.0f, false, "touching the left edge"}, {1.0f, 2.49f, 4.0f, true, "just over it"},
        {1.0f, -2.5f, 4.0f, false, "touching the right edge"},
    };
    for (const Case& c : cases) {
        QvCameraSetNearClipPlane(camera, c.nearClip);
        TFXSequencer* seq = Spawn(1.0f, c.x, c.z);
        ASSERT_NE(seq, nullptr);
        CoronaScreenState state{};
        EXPECT_EQ(Glue_CoronaBegin(static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance), camera, &state), c.drawn)
            << c.what;
        TFXSequencer::Destroy(seq);
    }
}

TEST_F(GlueScreenTest, TheVisibilityPixelCountsTapsInSixteenths) {
    TFXSequencer* seq = Spawn(1.0f, 0.0f);
    ASSERT_NE(seq, nullptr);
    auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    const uint32_t occlusion = TEffectCorona::kFlag_Occlusion;
    std::memcpy(const_cast<uint8_t*>(corona->pInit) + 20, &occlusion, 4);
    uint8_t* depth = platform::gfx::PhysicalView(clues.pDepthTex->Data, 480 * clues.tile1.Pitch);
    ASSERT_NE(depth, nullptr);
    uint8_t* pixel = VisibilityPixel();
    ASSERT_NE(pixel, nullptr);
    // The corona sits at pixel (32, 32); taps left of it see what the depth
    // buffer holds at `left`, taps right of it what it holds at `right`.
    struct Case {
        uint32_t left, right;
        uint8_t want;
    } cases[] = {{0xFFFFFF00u, 0xFFFFFF00u, 0xFF}, {0, 0, 0}, {0xFFFFFF00u, 0, 128}};
    for (const Case& c : cases) {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) std::memcpy(depth + y * clues.tile1.Pitch + x * 4, x < 32 ? &c.left : &c.right, 4);
        std::memset(pixel, 0x55, 4);
        CoronaScreenState state{};
        ASSERT_TRUE(Glue_CoronaBegin(corona, camera, &state));
        EXPECT_EQ(state.occlusionDone, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel[i], c.want) << i << " for " << std::hex << c.left << " " << c.right;
    }
}

TEST_F(GlueScreenTest, RingsAndStarsCloseTheirStrips) {
    TFXSequencer* seq = Spawn(1.0f, 0.0f);
    ASSERT_NE(seq, nullptr);
    auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
    auto* flare = static_cast<TEffectFlare*>(seq->Events()[3].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    ASSERT_NE(flare, nullptr);
    CoronaScreenState state{};
    ASSERT_TRUE(Glue_CoronaBegin(corona, camera, &state));
    uint8_t* init = const_cast<uint8_t*>(flare->pInit);
    // White, one unit (12.8 pixels) out, on the corona: a disc for the ring
    // of inner radius 0; the star's even points at half a unit (an inner
    // radius of 0 would leave every triangle of the star degenerate).
    const float outer = 1.0f, size = 1.0f, axis = 0.0f;
    const uint32_t white = 0xFFFFFFFFu;
    std::memcpy(init + 32, &outer, 4);
    std::memcpy(init + 36, &white, 4);
    std::memcpy(init + 40, &white, 4);
    std::memcpy(init + 44, &axis, 4);
    std::memcpy(init + 48, &size, 4);
    struct Case {
        uint8_t shape, stored;
        float inner;
        uint32_t segments;
    } cases[] = {{TEffectFlare::kShape_Polygon, 2, 0.0f, 3}, {TEffectFlare::kShape_Star, 5, 0.5f, 6},
                 {TEffectFlare::kShape_Polygon, 40, 0.0f, 32}};
    for (const Case& c : cases) {
        std::memcpy(init + 28, &c.inner, 4);
        init[16] = c.shape;
        init[17] = c.stored;
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
        device.pushReserved.clear();
        Glue_FlareRender(flare, camera, &state);
        EXPECT_EQ(device.pushReserved, std::vector<uint32_t>{(c.segments + 1) * 14 + 3 + 4}) << int(c.stored);
        const test::Image frame = Frame();
        EXPECT_EQ(frame.pixels[32 * 64 + 33], 0xFFFFFFFFu) << int(c.stored);
        EXPECT_EQ(frame.pixels[2 * 64 + 2], 0xFF102040u) << int(c.stored);
    }
}

}  // namespace

namespace {

using ScreenData = test::EffectData<TEffectScreen::kInitSize>;

class ScreenTextureTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXScreenType()));
    }
};

// Tiled maps one texel to one pixel over the 64-pixel viewport (8 repeats of
// the 8-texel texture), shifted by the random offset when asked; stretched
// maps the texture once.
TEST_F(ScreenTextureTest, TiledAndStretchedTexturesCoverTheViewport) {
    // The manager seeds the generator when it starts; this test has none.
    VFXGlue_SeedRandom(1);
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    struct Case {
        uint8_t mode;
        uint32_t flags;
        float span;
        bool shifted;
    } cases[] = {{TEffectScreen::kMode_Tiled, 0, 8.0f, false},
                 {TEffectScreen::kMode_Tiled, TEffectScreen::kFlag_RandomOffset, 8.0f, true},
                 {TEffectScreen::kMode_Stretched, TEffectScreen::kFlag_RandomOffset, 1.0f, false}};
    for (const Case& c : cases) {
        ScreenData d;
        const VFXGuid name = VFXName::FromText("bands");
        std::memcpy(d.bytes + 8, name.u.ui8, 16);
        d.Put<uint8_t>(24, c.mode).Put(28, c.flags).Put(36, 1.0f).Put(40, 1.0f).Put(44, 1.0f).Put<uint8_t>(27, 1);
        TFXSequencer* seq = SpawnOne(VFXTypeId(".scr"), 2, d.bytes, sizeof d.bytes);
        ASSERT_NE(seq, nullptr);
        auto* screen = static_cast<TEffectScreen*>(seq->Events()[0].pEffectInstance);
        ASSERT_NE(screen, nullptr);
        TakeDraws();
        screen->Render();
        // Screen vertices carry their texture coordinates in register 2.
        ASSERT_EQ(device.draws.size(), 1u) << int(c.mode);
        ASSERT_EQ(device.draws[0].vertices.size(), 4u);
        const float* first = device.draws[0].vertices[0].reg[2];
        const float* last = device.draws[0].vertices[3].reg[2];
        EXPECT_NEAR(last[0] - first[0], c.span, 1e-4f) << int(c.mode);
        EXPECT_NEAR(last[1] - first[1], c.span, 1e-4f);
        EXPECT_EQ(first[0] != 0.0f || first[1] != 0.0f, c.shifted) << int(c.mode);
        device.draws.clear();
        TFXSequencer::Destroy(seq);
    }
}

}  // namespace
