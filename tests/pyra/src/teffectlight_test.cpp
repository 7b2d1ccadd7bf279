// The light effect on real effect lights in a level: envelope, binding,
// placement, the four-light limit.
#include "pyra/src/types/teffectlight.h"

#include <gtest/gtest.h>

#include "framework/toolkits/world/level.h"
#include "pyra/src/sfxhub.h"
#include "pyra/src/types/teffectfunction.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/pyra/effectmix.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"

namespace {

using test::InitWriter;
using Data = test::EffectData<TEffectLight::kInitSize>;

// Effect lights need a level to live in, so each test gets its own world, made active before
// anything is spawned. Function effects are registered too, because a light can take its intensity
// from one.
class TEffectLightTest : public test::PyraTestOn<test::WorldEngineTest> {
protected:
    void SetUp() override {
        PyraTestOn::SetUp();
        if (HasFatalFailure()) return;
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        CLevel::SetActiveWorld(world);
        SFXHub_Reset();
        ASSERT_TRUE(VFXRegisterEffectType(VFXLightType()));
        ASSERT_TRUE(VFXRegisterEffectType(VFXFunctionType()));
    }
    void TearDown() override {
        // The lights go with their effects, before the world and the engine.
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        // Every light taken during the test must have been given back by now, which makes each
        // test in this fixture a leak check as well.
        EXPECT_EQ(VFXGlue_NumEffectLights(), 0);
        SFXHub_Reset();
        // The level lets go of the world before it is destroyed, so the active pointer never
        // refers to a dead world.
        CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(world);
        PyraTestOn::TearDown();
    }
    // Colour (1, 0.5, 0.25), radius 3, offset (0, 2, 0); envelope min(10t, 1), max 1.
    static Data Make(uint32_t flags, float duration, const char* intensity = nullptr) {
        // Offsets in the init bytes: flags 0, duration 4, radius 8, the offset's y at 16, envelope
        // 24 to 40, colour 44 to 52 and the intensity's name at 56. Without a name the envelope
        // alone sets the brightness.
        Data d;
        d.Put(0, flags).Put(4, duration).Put(8, 3.0f).Put(16, 2.0f);
        d.Put(24, 0.0f).Put(28, 10.0f).Put(32, 1.0f).Put(36, 0.0f).Put(40, 1.0f);
        d.Put(44, 1.0f).Put(48, 0.5f).Put(52, 0.25f);
        if (intensity != nullptr) {
            const VFXGuid name = VFXName::FromText(intensity);
            std::memcpy(d.bytes + 56, name.u.ui8, 16);
        }
        return d;
    }
    // Takes the writer rather than finished data so that a test can put several events into one
    // sequence. The origin at x = 5 lets the placement test tell the sequence's position from the
    // light's own offset.
    TFXSequencer* SpawnSeq(InitWriter& w) {
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = 5.0f;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    // Null means that the sequence failed or that the effect was discarded, as happens when no
    // light is free.
    TEffectLight* Spawn(const Data& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".lit"), 1, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        TFXSequencer* seq = SpawnSeq(w);
        return seq == nullptr ? nullptr : static_cast<TEffectLight*>(seq->Events()[0].pEffectInstance);
    }
    static float Red(const TEffectLight* l) { return QpLightGetColor(l->pLight)->red; }
    static const QvV3d& Position(const TEffectLight* l) { return QvFrameGetMatrix(QpLightGetFrame(l->pLight))->pos; }

    QpWorld* world = nullptr;
};

TEST_F(TEffectLightTest, TheEnvelopeRisesAndADurationOfZeroShinesUntilStopped) {
    EXPECT_EQ(VFXLightType()->type, 0x2E6C6974u);
    EXPECT_EQ(VFXLightType()->version, 1u);
    EXPECT_EQ(VFXLightType()->GetInitSize(), 72u);
    TEffectLight* light = Spawn(Make(0, 0.0f));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->pLight, nullptr);
    EXPECT_FLOAT_EQ(QpLightGetRadius(light->pLight), 3.0f);
    light->Restart();
    // The colour is set before the age advances: ages 0, 0.05, 0.1 and 0.15 give 0, 0.5, 1 and
    // then 1.5 capped at 1.
    const float scales[] = {0.0f, 0.5f, 1.0f, 1.0f};
    for (float k : scales) {
        light->Update(0.05f);
        EXPECT_NEAR(Red(light), k, 1e-5f);
        EXPECT_NEAR(QpLightGetColor(light->pLight)->green, 0.5f * k, 1e-5f);
    }
    // Far beyond any plausible lifetime, yet with a duration of 0 age does not finish the light;
    // only the stop below does.
    light->age = 1000.0f;
    light->Update(0.05f);
    EXPECT_EQ(light->effectFlags & kSFXEffectFlag_Finished, 0u);
    light->Stop();
    EXPECT_NE(light->effectFlags & kSFXEffectFlag_Finished, 0u);
}

TEST_F(TEffectLightTest, TheOffsetIsAddedToTheWorldPositionOrToTheLocalMatrix) {
    struct Case {
        uint32_t flags;
        // Without flags the local matrix keeps y = 0 and the offset goes onto the world position.
        // With either flag it goes into the local matrix instead. The light ends up at y = 2 in
        // all three cases, so the offset is counted once.
        float localY;
    } cases[] = {{0, 0.0f}, {TEffectLight::kFlag_AddOffset, 2.0f}, {TEffectLight::kFlag_SetOffset, 2.0f}};
    for (const Case& c : cases) {
        TEffectLight* light = Spawn(Make(c.flags, 0.0f));
        ASSERT_NE(light, nullptr);
        EXPECT_FLOAT_EQ(light->localMatrix.m[13], c.localY) << c.flags;
        EXPECT_FLOAT_EQ(Position(light).x, 5.0f);
        EXPECT_FLOAT_EQ(Position(light).y, 2.0f);
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
    }
}

TEST_F(TEffectLightTest, AFifthLightIsDiscardedAndFreedLightsAreTakenAgain) {
    std::vector<TEffectLight*> lights;
    // Each spawn also updates the lights before it, but five steps of 0.05 reach only 0.25 of the
    // 1 second duration, so none expires and frees its place early.
    for (int i = 0; i < 5; ++i) lights.push_back(Spawn(Make(0, 1.0f)));
    for (int i = 0; i < 4; ++i) EXPECT_NE(lights[i], nullptr) << i;
    EXPECT_EQ(lights[4], nullptr);
    EXPECT_EQ(VFXGlue_NumEffectLights(), 4);
    TFXSequencer::Destroy(TFXSequencer::First());
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    EXPECT_EQ(VFXGlue_NumEffectLights(), 3);
    EXPECT_NE(Spawn(Make(0, 1.0f)), nullptr);
}

TEST_F(TEffectLightTest, TheBoundIntensityScalesTheEnvelope) {
    // A channel that exists scales the light; a channel nobody publishes reads 0.
    TEffectLight* light = Spawn(Make(0, 0.0f, "glow"));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->intensity.channel, nullptr);
    light->intensity.channel->value = 0.5f;
    // At age 1 the envelope is at its cap of 1, so the red seen is the intensity alone.
    light->age = 1.0f;
    light->Update(0.05f);
    EXPECT_FLOAT_EQ(Red(light), 0.5f);

    // A sibling function event bound by name: read through the event, no channel.
    test::EffectData<TEffectFunction::kInitSize> f;
    const VFXGuid name = VFXName::FromText("pulse");
    std::memcpy(f.bytes, name.u.ui8, 16);
    // Maximum and minimum are both 0.25, which makes the function constant: the expected red does
    // not depend on where its clock stands.
    f.Put(40, int32_t{TEffectFunction::kPower}).Put(44, 1.0f).Put(52, 0.25f).Put(56, 0.25f);
    const Data d = Make(0, 0.0f, "pulse");
    InitWriter w;
    w.Event(w.Effect(VFXTypeId(".fnc"), 0, 0, sizeof f.bytes, f.bytes), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".lit"), 1, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    TFXSequencer* seq = SpawnSeq(w);
    ASSERT_NE(seq, nullptr);
    // The function is event 0 and the light event 1, in the order they were written.
    auto* bound = static_cast<TEffectLight*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->intensity.kind, SFXHubBinding::kEvent);
    bound->age = 1.0f;
    bound->Update(0.05f);
    EXPECT_FLOAT_EQ(Red(bound), 0.25f);
}

}  // namespace
