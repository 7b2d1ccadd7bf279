/*
 * Drives the function effect through a real sequence and checks the value it computes, the hub
 * channel it publishes to and the event parameter a sibling reads. Make writes the effect's raw
 * init bytes, SpawnSeq wraps them in one event and fires it, and Spawn hands back the instance
 * with its clock at 0 for the tests to step by hand. The sequences and the hub's channels are
 * shared by the whole process, so tests that spawn several effects end each sequence with Finish
 * before they spawn the next.
 */
#include "pyra/src/types/teffectfunction.h"

#include <gtest/gtest.h>

#include <string>

#include "pyra/src/sfxhub.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using test::InitWriter;
using Data = test::EffectData<TEffectFunction::kInitSize>;

class TEffectFunctionTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        SFXHub_Reset();
        ASSERT_TRUE(VFXRegisterEffectType(VFXFunctionType()));
    }
    void TearDown() override {
        test::PyraTest::TearDown();
        // The hub is reset on both sides of a test, so no channel or value is carried over to the
        // next one.
        SFXHub_Reset();
    }
    // Builds the init bytes by offset: channel name at 0, flags at 36, kind at 40, period at 44,
    // then the maximum at 52 ahead of the minimum at 56. The output is centred on the mean of the
    // two, so 3 and 1 give a bias of 2 and a scale of 1. Shape and envelope fields start at 60 and
    // are left to the tests that need them.
    static Data Make(const char* channel, int32_t kind, float period, float outMax, float outMin, uint32_t flags = 0) {
        Data d;
        const VFXGuid name = VFXName::FromText(channel);
        std::memcpy(d.bytes, name.u.ui8, 16);
        d.Put(36, flags).Put(40, kind).Put(44, period).Put(52, outMax).Put(56, outMin);
        return d;
    }
    // The event sits at time 0, but its instance exists only after an update has run, so the
    // update here is what creates the effect. The sequence is returned even when the effect was
    // discarded.
    TFXSequencer* SpawnSeq(const Data& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".fnc"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    // Gives null when either the sequence or the effect is missing. Without the restart the clock
    // would begin at 0.05 and the exact values expected below would be off.
    TEffectFunction* Spawn(const Data& d) {
        TFXSequencer* seq = SpawnSeq(d);
        auto* f = seq == nullptr ? nullptr : static_cast<TEffectFunction*>(seq->Events()[0].pEffectInstance);
        if (f != nullptr) f->Restart();  // the firing update already stepped it
        return f;
    }
    void Finish(TFXSequencer* seq) {
        TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
    }
};

TEST_F(TEffectFunctionTest, ASineIsPublishedBeforeEachStepAndHoldsAtThePeriodWithoutLoop) {
    EXPECT_STREQ(VFXFunctionType()->name, "Function");
    EXPECT_EQ(VFXFunctionType()->type, 0x2E666E63u);
    EXPECT_EQ(VFXFunctionType()->GetInitSize(), 88u);
    TEffectFunction* f = Spawn(Make("wave", TEffectFunction::kSine, 2.0f, 1.0f, -1.0f));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->pChannel, nullptr);
    // Each update publishes at the old time and then steps: the times seen are 0, 0.5, 1.5, 2 and
    // 2. With period 2 that gives sin 0, sin 90, sin 270 and then sin 360 degrees twice, because
    // 1.5 + 1 is held at 2.
    const float steps[] = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    const float published[] = {0.0f, 1.0f, -1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        f->Update(steps[i]);
        EXPECT_NEAR(f->pChannel->value, published[i], 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ(f->time, 2.0f);
    f->Stop();
    // A value the sine cannot reach shows that a stopped effect no longer writes to its channel.
    f->pChannel->value = 7.0f;
    f->Update(1.0f);
    EXPECT_EQ(f->pChannel->value, 7.0f);
}

TEST_F(TEffectFunctionTest, ShapesScaleIntoTheOutputRange) {
    struct Case {
        int32_t kind;
        float shape, outMax, outMin, x, value;
    } cases[] = {
        {TEffectFunction::kTriangle, 0, 3, 1, 0.0f, 2.0f},   {TEffectFunction::kTriangle, 0, 3, 1, 0.25f, 3.0f},
        {TEffectFunction::kTriangle, 0, 3, 1, 0.5f, 2.0f},   {TEffectFunction::kTriangle, 0, 3, 1, 0.75f, 1.0f},
        {TEffectFunction::kPower, 2, 2, 0, 0.5f, 0.25f},     // (1 - x)^3 x 2
        {TEffectFunction::kPower, -1, 2, 0, 0.5f, 1.5f},     // (1 - x^2) x 2
        {9, 0, 3, 1, 0.5f, 0.0f},                            // an unknown kind gives 0
    };
    for (const Case& c : cases) {
        Data d = Make("shape", c.kind, 4.0f, c.outMax, c.outMin);
        d.Put(60, c.shape);
        TEffectFunction* f = Spawn(d);
        ASSERT_NE(f, nullptr);
        // x is a fraction of the period of 4, so 0.25 is evaluated at time 1, the triangle's peak.
        EXPECT_NEAR(f->Evaluate(c.x * 4.0f), c.value, 1e-5f) << c.kind << " " << c.x;
        while (TFXSequencer* seq = TFXSequencer::First()) Finish(seq);
    }
}

TEST_F(TEffectFunctionTest, NoiseAndEnvelopeSpanTheOutputRange) {
    Data noise = Make("noise", TEffectFunction::kNoise, 2.0f, 5.0f, 1.0f);
    TEffectFunction* f = Spawn(noise);
    ASSERT_NE(f, nullptr);
    // Both start outside the output range, so the first sample replaces them. The 21 samples must
    // reach 1 and 5 themselves, not just stay between them.
    float low = 100.0f, high = -100.0f;
    for (int i = 0; i <= 20; ++i) {
        const float v = f->Evaluate(2.0f * static_cast<float>(i) / 20.0f);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_NEAR(low, 1.0f, 1e-4f);
    EXPECT_NEAR(high, 5.0f, 1e-4f);
    while (TFXSequencer* seq = TFXSequencer::First()) Finish(seq);

    // Envelope between 0 and 1 (rise 4x, fall 2 - 2x) into 10..20.
    Data env = Make("env", TEffectFunction::kEnvelope, 1.0f, 20.0f, 10.0f);
    // At 0.125 the rise gives 0.5, which maps to 15. At 0.5 the rise gives 2 and the fall 1, so
    // the result is 1 and maps to 20. At 0.75 the fall gives 0.5, again 15.
    env.Put(64, 1.0f).Put(68, 0.0f).Put(72, 0.0f).Put(76, 4.0f).Put(80, 2.0f).Put(84, -2.0f);
    f = Spawn(env);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->Evaluate(0.0f), 10.0f);
    EXPECT_FLOAT_EQ(f->Evaluate(0.125f), 15.0f);
    EXPECT_FLOAT_EQ(f->Evaluate(0.5f), 20.0f);
    EXPECT_FLOAT_EQ(f->Evaluate(0.75f), 15.0f);
}

TEST_F(TEffectFunctionTest, GetParamReadsAheadByTheSelectorsPhase) {
    TEffectFunction* f = Spawn(Make("tri", TEffectFunction::kTriangle, 4.0f, 1.0f, -1.0f, TEffectFunction::kFlag_Loop));
    ASSERT_NE(f, nullptr);
    f->time = 3.0f;
    const float half = 0.5f;
    float value = 0.0f;
    // The selector is the address of a float holding a fraction of the period: 3 + 0.5 x 4 = 5
    // wraps to 1. A selector of 0 means no phase.
    f->GetParam(reinterpret_cast<uintptr_t>(&half), &value);
    EXPECT_FLOAT_EQ(value, f->Evaluate(1.0f));
    f->GetParam(0, &value);
    EXPECT_FLOAT_EQ(value, f->Evaluate(3.0f));
    // Looping wraps the clock to 0 past the period.
    f->Update(1.5f);
    // 3 + 1.5 = 4.5 becomes exactly 0 and not 0.5: the overshoot is dropped.
    EXPECT_EQ(f->time, 0.0f);
}

TEST_F(TEffectFunctionTest, AZeroPeriodPublishesTheBias) {
    for (float period : {0.0f, -1.0f}) {
        TEffectFunction* f = Spawn(Make("flat", TEffectFunction::kSine, period, 3.0f, 1.0f, TEffectFunction::kFlag_RandomStep));
        ASSERT_NE(f, nullptr);
        f->Update(0.1f);
        f->Update(0.1f);
        EXPECT_EQ(f->pChannel->value, 2.0f) << period;
        while (TFXSequencer* seq = TFXSequencer::First()) Finish(seq);
    }
}

TEST_F(TEffectFunctionTest, TheChannelIsGivenBackWhenTheEffectGoes) {
    // More effects, one after the other, than the hub has channels.
    for (int i = 0; i < SFXHUB_CHANNELS + 5; ++i) {
        TFXSequencer* seq = SpawnSeq(Make(("ch" + std::to_string(i)).c_str(), TEffectFunction::kSine, 1.0f, 1.0f, 0.0f));
        ASSERT_NE(seq, nullptr);
        ASSERT_NE(seq->Events()[0].pEffectInstance, nullptr) << i;
        Finish(seq);
    }
    // An all-zero name gets no channel: the instance is discarded.
    Data unnamed = Make("x", TEffectFunction::kSine, 1.0f, 1.0f, 0.0f);
    std::memset(unnamed.bytes, 0, 16);
    TFXSequencer* seq = SpawnSeq(unnamed);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
}

TEST_F(TEffectFunctionTest, ASiblingBindingByNameTakesTheEventAndNoChannel) {
    const Data d = Make("pulse", TEffectFunction::kTriangle, 4.0f, 1.0f, -1.0f);
    InitWriter w;
    w.Event(w.Effect(VFXTypeId(".fnc"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    VFXInit* init = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
    // The lookup does more than return an index: it sets the bound flag in the init data itself,
    // so it has to run before the spawn that reads that data.
    EXPECT_EQ(TFXSequencer::FindEventByParam(init, VFXName::FromText("pulse")), 0);
    EXPECT_EQ(TFXSequencer::FindEventByParam(init, VFXName::FromText("other")), -1);
    uint32_t flags;
    std::memcpy(&flags, static_cast<const uint8_t*>(init->EventData(0)) + 36, 4);
    EXPECT_NE(flags & TEffectFunction::kFlag_BoundDirectly, 0u);
    mat44flt m;
    mat44flt_Identity(&m);
    TFXSequencer* seq = TFXSequencer::Spawn(init, &m, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    auto* f = static_cast<TEffectFunction*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pChannel, nullptr);
    // Lies outside the triangle's -1 to 1, so a call that wrote nothing would fail the comparison.
    float value = -9.0f;
    seq->GetEventParam(0, 0, &value);
    EXPECT_FLOAT_EQ(value, f->Evaluate(f->time));
}

}  // namespace
