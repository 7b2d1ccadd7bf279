// The corona test of the back end's least form on a real camera, and the
// flares a passed test draws.
#include "pyra/xbox/gluescreen.h"

#include <gtest/gtest.h>

#include "pyra/src/types/teffectflare.h"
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
