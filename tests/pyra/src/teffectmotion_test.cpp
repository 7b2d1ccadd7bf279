/*
 * Drives the motion effect through real sequencers and compares the resulting matrices with
 * positions worked out by hand. A test writes the effect's type data at fixed byte offsets, puts
 * it into an init, spawns a sequencer and calls UpdateAll, which makes the instance, so
 * pEffectInstance is read only after that. From then on a test either steps that instance directly
 * with Update or goes on with UpdateAll when the order of several events matters.
 */
#include "pyra/src/types/teffectmotion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using test::InitWriter;
using Data = test::EffectData<TEffectMotion::kInitSize>;

class TEffectMotionTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXMotionType()));
    }
    // A unit circle in the horizontal plane once every 4 seconds.
    static Data Circle(uint32_t flags) {
        Data d;
        d.Put<int8_t>(17, TEffectMotion::kWave_Sine).Put<int8_t>(18, TEffectMotion::kWave_Sine).Put(24, flags);
        // The 2s are full widths, so the circle has a radius of 1. The 4 at byte 64 is the period,
        // which makes Update(1.0f) a quarter turn.
        d.Put(44, 2.0f).Put(48, 0.0f).Put(52, 2.0f).Put(64, 4.0f);
        return d;
    }
    TFXSequencer* Spawn(InitWriter& w, float x) {
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = x;
        return TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
    }
};

TEST_F(TEffectMotionTest, TheSequencerCirclesItsStartPosition) {
    EXPECT_STREQ(VFXMotionType()->name, "Motion");
    EXPECT_EQ(VFXMotionType()->type, 0x2E6D6F74u);
    EXPECT_EQ(VFXMotionType()->GetInitSize(), 88u);
    const Data d = Circle(0);
    InitWriter w;
    w.Event(w.Effect(VFXTypeId(".mot"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    TFXSequencer* seq = Spawn(w, 5.0f);
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    auto* motion = static_cast<TEffectMotion*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(motion, nullptr);
    // Takes back the 0.05 s that UpdateAll has already run, so that the rows below begin at phase
    // 0.
    motion->Restart();
    EXPECT_FLOAT_EQ(seq->matrix.m[12], 5.0f);
    // Pairs of x and z. An update places the sequencer for the time before its own step, so the
    // first row is phase 0 although 1 s is passed in, and the fifth row is the first again.
    const float expected[][2] = {{5.0f, 1.0f}, {6.0f, 0.0f}, {5.0f, -1.0f}, {4.0f, 0.0f}, {5.0f, 1.0f}};
    for (const auto& e : expected) {
        motion->Update(1.0f);
        EXPECT_NEAR(seq->matrix.m[12], e[0], 1e-5f);
        EXPECT_NEAR(seq->matrix.m[13], 0.0f, 1e-6f);
        EXPECT_NEAR(seq->matrix.m[14], e[1], 1e-5f);
    }
}

TEST_F(TEffectMotionTest, WavesAndTheDuration) {
    // x is a fraction of a period, not an angle: kind 2 has its peak of 1 at 0.25.
    struct Case {
        int8_t kind;
        float x, value;
    } cases[] = {{0, 0.25f, 0.5f}, {1, 0.25f, 0.5f}, {2, 0.25f, 1.0f}, {5, 0.75f, -1.0f}, {7, 0.3f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(TEffectMotion::Wave(c.kind, c.x), c.value, 1e-6f) << int(c.kind);
    for (int i = 0; i < 20; ++i) {
        const float r = TEffectMotion::Wave(TEffectMotion::kWave_Random, 0.0f);
        EXPECT_GE(r, -1.0f);
        EXPECT_LT(r, 1.0f);
    }

    Data d = Circle(0);
    d.Put(28, 1.0f);
    InitWriter w;
    w.Event(w.Effect(VFXTypeId(".mot"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    TFXSequencer* seq = Spawn(w, 0.0f);
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    auto* motion = static_cast<TEffectMotion*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(motion, nullptr);
    motion->Update(0.95f);  // time 1.0: not above the duration yet
    EXPECT_EQ(motion->effectFlags & kSFXEffectFlag_Finished, 0u);
    // These steps take the time to 1.1 and 1.2. The flag is required only after the second, so the
    // test leaves open which of the two sets it.
    motion->Update(0.1f);
    motion->Update(0.1f);
    EXPECT_NE(motion->effectFlags & kSFXEffectFlag_Finished, 0u);
}

// With this flag the result goes into the global VFXMotionOffset instead of the sequencer's
// matrix. Events update in order, so event 0 has already been placed when the motion runs and
// event 2 picks the offset up.
TEST_F(TEffectMotionTest, TheMotionOffsetMovesOnlyTheLaterEventsOfTheSameUpdate) {
    Data d = Circle(TEffectMotion::kFlag_MotionOffset);
    d.Put(32, 0.0f).Put(36, 3.0f).Put(40, 0.0f);  // result (0, 3, 1) at time 0
    InitWriter w;
    w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".mot"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
    TFXSequencer* seq = Spawn(w, 0.0f);
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    TFXSequencer* other = Spawn(w, 10.0f);
    ASSERT_NE(other, nullptr);
    // An offset left over from the first frame would show in event 0 of the second.
    for (int frame = 0; frame < 2; ++frame) {
        TFXSequencer::UpdateAll(0.05f);
        const VFXEvent* ev = seq->Events();
        ASSERT_NE(ev[0].pEffectInstance, nullptr);
        ASSERT_NE(ev[2].pEffectInstance, nullptr);
        EXPECT_FLOAT_EQ(ev[0].pEffectInstance->worldMatrix.m[13], 0.0f);
        // y is compared because the circle leaves it alone: it is 3 at all times, while x and z
        // change with the phase.
        EXPECT_NEAR(ev[2].pEffectInstance->worldMatrix.m[13], 3.0f, 1e-5f);
        EXPECT_FLOAT_EQ(seq->matrix.m[13], 0.0f);  // the sequencer itself stays
        EXPECT_FLOAT_EQ(VFXMotionOffset.y, 0.0f);   // and nothing carries over
    }
}

TEST_F(TEffectMotionTest, AMissingSplinePathIsReportedAndRestsAtTheBasePlusOffset) {
    Data d;
    const VFXGuid name = VFXName::FromText("path7");
    std::memcpy(d.bytes, name.u.ui8, 16);
    d.Put<int8_t>(16, TEffectMotion::kMode_Spline).Put(32, 1.0f).Put(36, 2.0f).Put(40, 3.0f);
    InitWriter w;
    w.Event(w.Effect(VFXTypeId(".mot"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    TFXSequencer* seq = Spawn(w, 5.0f);
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    ASSERT_NE(seq->Events()[0].pEffectInstance, nullptr);
    EXPECT_FLOAT_EQ(seq->matrix.m[12], 6.0f);
    EXPECT_FLOAT_EQ(seq->matrix.m[13], 2.0f);
    EXPECT_FLOAT_EQ(seq->matrix.m[14], 3.0f);
    bool warned = false;
    for (const std::string& text : Warnings()) warned |= text.find("TEffectMotion: cannot find spline path") != std::string::npos;
    // Compared for equality, so a configuration that does not report checks must also stay silent.
    EXPECT_EQ(warned, test::kReportsChecks);
}

}  // namespace
