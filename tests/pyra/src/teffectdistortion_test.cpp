/*
 * Checks the distortion effect first through its curve functions alone, then as a whole effect
 * spawned by a sequencer. The spawned tests share one init block, written by byte offset, and
 * reach the effect through event 0 of its sequence. What a render does is read from the glue
 * layer's list of distortion items; that list outlives a single effect, so the fixture resets it
 * before and after each test.
 */
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/xbox/vfxgluexbox.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"

namespace {

using test::InitWriter;
using Curves = TEffectDistortion::Curves;

TEST(DistortionCurves, SizeEasesOutAndStrengthFollowsTheSmallerLine) {
    // Linear size is the first value plus the second times the age: 1 + 2 x 3 = 7, well below the
    // limit of 100.
    const Curves linear{1, 2, 0, 100, 0, 0, 0, 0, 1};
    EXPECT_FLOAT_EQ(TEffectDistortion::SizeCurve(linear, 3.0f), 7.0f);
    // A third value of 1 selects easing. The curve has to meet its end value of 2 without a
    // visible jump at 1.575 and stay there, even at age 9.
    const Curves eased{0, 2, 1, 100, 0, 0, 0, 0, 1};
    EXPECT_FLOAT_EQ(TEffectDistortion::SizeCurve(eased, 0.0f), 0.0f);
    EXPECT_NEAR(TEffectDistortion::SizeCurve(eased, 1.5749f), 2.0f, 2e-3f);
    EXPECT_FLOAT_EQ(TEffectDistortion::SizeCurve(eased, 1.575f), 2.0f);
    EXPECT_FLOAT_EQ(TEffectDistortion::SizeCurve(eased, 9.0f), 2.0f);
    EXPECT_LT(TEffectDistortion::SizeCurve(eased, 0.5f), TEffectDistortion::SizeCurve(eased, 1.0f));

    const Curves envelope{0, 0, 0, 0, 0, 4, 2, -2, 1};
    struct Case {
        float age, strength;
    } cases[] = {{0.0f, 0.0f}, {0.125f, 0.5f}, {0.25f, 1.0f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(TEffectDistortion::Envelope(envelope, c.age), c.strength) << c.age;
}

class TEffectDistortionTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXDistortionType()));
        Glue_DistortionReset(nullptr);
    }
    void TearDown() override {
        // The list holds pointers to the effects themselves, so it is emptied before the base
        // teardown runs.
        Glue_DistortionReset(nullptr);
        test::PyraTest::TearDown();
    }
    // Duration 1, offset (1, 2, 3), linear size 1 + 2t up to 2, strength
    // min(4t, 2 - 2t) up to 1.
    struct Data {
        uint8_t bytes[TEffectDistortion::kInitSize] = {};
        // Stores a float whatever literal is passed, and does not check the offset: at + 4 must
        // stay within kInitSize.
        Data& Put(uint32_t at, float v) {
            std::memcpy(bytes + at, &v, 4);
            return *this;
        }
    };
    static Data Default(uint32_t positionFlags) {
        Data d;
        // Copied as an integer, since Put would store the bits of a float.
        std::memcpy(d.bytes + 20, &positionFlags, 4);
        d.Put(24, 0.25f).Put(32, 1.0f).Put(36, 1).Put(40, 2).Put(44, 3);
        // Offsets 48 to 80 hold the nine curve values in the order of Curves.
        d.Put(48, 1).Put(52, 2).Put(56, 0).Put(60, 2).Put(64, 0).Put(68, 4).Put(72, 2).Put(76, -2).Put(80, 1);
        return d;
    }
    TFXSequencer* SpawnSeq(const Data& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".dst"), 1, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    // Null both when the spawn fails and when the event has no instance; a test that must tell
    // these apart uses SpawnSeq.
    TEffectDistortion* Spawn(const Data& d) {
        TFXSequencer* seq = SpawnSeq(d);
        return seq == nullptr ? nullptr : static_cast<TEffectDistortion*>(seq->Events()[0].pEffectInstance);
    }
};

TEST_F(TEffectDistortionTest, TheOffsetIsAddedOrSetAtCreation) {
    EXPECT_STREQ(VFXDistortionType()->name, "Distortion");
    EXPECT_EQ(VFXDistortionType()->type, 0x2E647374u);
    EXPECT_EQ(VFXDistortionType()->version, 1u);
    EXPECT_EQ(VFXDistortionType()->GetInitSize(), 112u);
    EXPECT_FLOAT_EQ(VFXDistortionType()->GetDetailThreshold(Default(0).bytes), 0.25f);
    // The sequence sits at the identity, so adding and setting the offset both give y = 2, and no
    // flag leaves 0.
    struct Case {
        uint32_t flags;
        float y;
    } cases[] = {{0, 0.0f}, {TEffectDistortion::kPosition_AddOffset, 2.0f}, {TEffectDistortion::kPosition_SetOffset, 2.0f}};
    for (const Case& c : cases) {
        TEffectDistortion* d = Spawn(Default(c.flags));
        ASSERT_NE(d, nullptr);
        EXPECT_FLOAT_EQ(d->localMatrix.m[13], c.y) << c.flags;
        // An update works out the curves before it advances the age, so the firing step of 0.05
        // does not show: 1 + 2 x 0 = 1, not 1.1.
        EXPECT_FLOAT_EQ(d->size, 1.0f);
        EXPECT_FLOAT_EQ(d->intensity, 1.0f);
    }
}

TEST_F(TEffectDistortionTest, UpdatesRunToTheDurationAndOnlyAStrongPatchIsQueued) {
    TEffectDistortion* d = Spawn(Default(0));
    ASSERT_NE(d, nullptr);
    d->Restart();  // the firing update already advanced it
    d->Render();
    EXPECT_EQ(Glue_DistortionItems(), nullptr);
    d->Update(0.25f);  // the curves at age 0
    EXPECT_FLOAT_EQ(d->strength, 0.0f);
    // These two updates evaluate ages 0.25 and 0.5. At 0.5 the size is 1 + 2 x 0.5 = 2 and the
    // strength min(2, 1) = 1.
    d->Update(0.25f);
    d->Update(0.25f);  // age 0.5: strength clamped to 1, size at its maximum
    EXPECT_FLOAT_EQ(d->strength, 1.0f);
    EXPECT_FLOAT_EQ(d->size, 2.0f);
    d->Render();
    EXPECT_EQ(Glue_DistortionItems(), d);
    Glue_DistortionReset(nullptr);
    // Strength is still 1 here, so zero intensity alone must keep the patch out of the list, which
    // was emptied just before.
    d->SetIntensity(0.0f);
    d->Render();
    EXPECT_EQ(Glue_DistortionItems(), nullptr);
    d->Update(0.25f);  // to age 1.0
    d->Update(0.1f);   // age exactly 1.0 still runs
    EXPECT_EQ(d->effectFlags & kSFXEffectFlag_Finished, 0u);
    // The age is now 1.1, past the duration of 1, so this update finishes the effect.
    d->Update(0.1f);
    EXPECT_NE(d->effectFlags & kSFXEffectFlag_Finished, 0u);
    d->Restart();
    EXPECT_EQ(d->age, 0.0f);
    d->Stop();
    // Stop moves the age straight to the duration.
    EXPECT_FLOAT_EQ(d->age, 1.0f);
}

TEST_F(TEffectDistortionTest, AMissingTextureDiscardsTheEffectWithAWarning) {
    Data data = Default(0);
    const VFXGuid name = VFXName::FromText("haze");
    std::memcpy(data.bytes, &name, sizeof name);
    TFXSequencer* seq = SpawnSeq(data);
    ASSERT_NE(seq, nullptr);
    // Only the effect is dropped; its sequence lives on with an empty event.
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    bool warned = false;
    for (const std::string& w : Warnings()) warned |= w == "TEffectDistortion: cannot find texture haze";
    EXPECT_EQ(warned, test::kReportsChecks);
}

}  // namespace
