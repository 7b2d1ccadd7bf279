// The corona test of the back end's least form on a real camera, and the
// flares a passed test draws.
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
        Glue_ScreenCalls().clear();
    }
    // A corona of that alpha at (x, 0, 5) as event 1, flares as events 3 and
    // 5 (5 fires first), and two idle corona events between.
    TFXSequencer* Spawn(float alpha, float x) {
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
        m.m[14] = 5.0f;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        TFXSequencer::UpdateAll(0.01f);
        TFXSequencer::UpdateAll(0.02f);
        TFXSequencer::UpdateAll(0.02f);
        return seq;
    }
};

TEST_F(GlueScreenTest, TheAlphaGateAndTheFlareOrder) {
    struct Case {
        float alpha;
        size_t drawn;
    } cases[] = {{0.01f, 0}, {0.011f, 2}};
    for (const Case& c : cases) {
        TFXSequencer* seq = Spawn(c.alpha, 0.0f);
        ASSERT_NE(seq, nullptr);
        auto* corona = static_cast<TEffectCorona*>(seq->Events()[1].pEffectInstance);
        ASSERT_NE(corona, nullptr);
        Glue_ScreenCalls().clear();
        corona->Render();
        ASSERT_EQ(Glue_ScreenCalls().size(), c.drawn) << c.alpha;
        if (c.drawn == 2) {
            EXPECT_EQ(Glue_ScreenCalls()[0].effect, seq->Events()[3].pEffectInstance);
            EXPECT_EQ(Glue_ScreenCalls()[1].effect, seq->Events()[5].pEffectInstance);
        }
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
