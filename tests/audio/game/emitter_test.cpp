// The emitter arithmetic (octagonal lengths, distance curves, azimuth,
// Doppler), the microphone slot and the mix channels.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/emitter.h"
#include "common/hash.h"
#include "tests/audio/game/audiofixture.h"

namespace {

using test::AudioTest;

// The signs are dropped and the larger component is found before a branch is chosen. With (-4, 1)
// hi is 4 and lo is 1, at most half of hi, so the result is 4 + 0.2421875 x 1. With (3, 3) the
// second weighting gives 543 / 128 = 4.2421875, against a true length of 4.2426.
TEST(EmitterMathsTest, OctagonalLengthsFollowBothBranches) {
    struct Case {
        float x, y, want;
    } cases[] = {
        {3.0f, 0.0f, 3.0f},                          // on an axis: exact
        {-4.0f, 1.0f, 4.0f + 0.2421875f},            // lo <= hi / 2
        {3.0f, 3.0f, (106.0f * 3 + 75.0f * 3) / 128},  // lo > hi / 2
        {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(UAVector_ApproxLength2D(c.x, c.y), c.want, 1e-4f) << c.x << "," << c.y;
    // Only z is set, and it is negative, so a length of 7 shows that the third component counts
    // and loses its sign.
    const float v[3] = {0.0f, 0.0f, -7.0f};
    EXPECT_FLOAT_EQ(UAVector_ApproxLength3D(v), 7.0f);
    const float diag[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_NEAR(UAVector_ApproxLength3D(diag), std::sqrt(3.0f), 0.05f);  // an approximation within a few percent
}

// On curve 0 the points at 2, 3 and 5 lie on one line falling 0.25 a unit: 1 - (5 - 2) x 0.25 =
// 0.25. Curve 1 still gives 0.8002 at distance 8. Both reach zero at 10, and the point at 20 shows
// that the gain stays there instead of going negative.
TEST(EmitterMathsTest, DistanceCurvesAndTheRadiusEdge) {
    struct Case {
        float d;
        uint32_t curve;
        float want;
    } cases[] = {{2.0f, 0, 1.0f}, {3.0f, 0, 0.75f}, {5.0f, 0, 0.25f}, {7.0f, 0, 0.15f}, {10.0f, 0, 0.0f},
                 {20.0f, 0, 0.0f}, {8.0f, 1, 1.0f - 3.0f * 0.0666f}, {9.0f, 1, 0.4f}, {10.0f, 1, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(Emitter_DistanceGain(c.d, 1.0f, c.curve), c.want, 1e-4f) << c.d << " " << c.curve;
    EXPECT_NEAR(Emitter_DistanceGain(1.0f, 5.0f, 0), 0.25f, 1e-5f) << "the scale multiplies the distance";
}

TEST(EmitterMathsTest, AzimuthOnlyBeyondHalfAUnit) {
    // Starts at a value no direction has, so a call that wrote nothing would fail the first check.
    float az = 9.0f;
    const float right[3] = {-2.0f, 0.0f, 0.0f};  // -x is to the right: asin(1)
    ASSERT_TRUE(Emitter_Azimuth(2.0f, 1, right, &az));
    EXPECT_NEAR(az, 1.5707964f, 1e-5f);
    // With x at zero an arcsine alone gives 0; the negative z is what turns the result to pi.
    const float behind[3] = {0.0f, 0.0f, -2.0f};
    Emitter_Azimuth(2.0f, 1, behind, &az);
    EXPECT_NEAR(az, 3.1415927f, 1e-5f);
    // A distance of exactly 0.5 still counts as close and gives angle 0. The variable holds pi
    // from the call before, so the zero must have been written.
    const float close[3] = {-0.5f, 0.0f, 0.0f};
    Emitter_Azimuth(0.5f, 1, close, &az);
    EXPECT_EQ(az, 0.0f);
    EXPECT_FALSE(Emitter_Azimuth(2.0f, 1, nullptr, &az));
    // Ratios past one are held at one, and an offset that is not a number
    // gives a defined direction rather than passing on to the voice.
    const float beyond[3] = {-3.0f, 0.0f, 0.0f};
    // 3 / 2 = 1.5 lies outside the domain of asin, which would return NaN; held at one it gives
    // the same quarter turn as an offset straight to the right.
    Emitter_Azimuth(2.0f, 1, beyond, &az);
    EXPECT_NEAR(az, 1.5707964f, 1e-5f);
    const float nan[3] = {std::nanf(""), 0.0f, std::nanf("")};
    Emitter_Azimuth(2.0f, 1, nan, &az);
    EXPECT_NEAR(az, 1.5707964f, 1e-5f);
}

// The factor is 346 / (346 - v), where closing one unit at scale 1 makes v = 32: 346 / 314 is
// about 1.102. Once v reaches 346 the denominator is zero or negative, so the result is set to the
// ceiling of 2 instead of being divided. Moving away makes v negative and the factor small, and it
// is held at 0.5.
TEST(EmitterMathsTest, DopplerIsClampedAndNeedsAScale) {
    struct Case {
        float previous, now, scale, want;
        bool usable;
    } cases[] = {
        {10.0f, 10.0f, 1.0f, 1.0f, true},                      // still
        {10.0f, 9.0f, 1.0f, 346.0f / (346.0f - 32.0f), true},  // approaching
        {10.0f, 0.0f, 2.0f, 2.0f, true},                       // v >= 346
        {0.0f, 100.0f, 1.0f, 0.5f, true},                      // receding fast: the floor
        {10.0f, 9.0f, 0.0f, 1.0f, false},                      // no usable scale
    };
    for (const Case& c : cases) {
        // No case expects zero, so each call has to write its output. That includes the one that
        // returns false: a scale of 0 still yields a factor of 1.
        float f = 0.0f;
        EXPECT_EQ(Emitter_Doppler(&c.now, 1, c.previous, c.scale, &f), c.usable);
        EXPECT_NEAR(f, c.want, 1e-5f) << c.previous << " -> " << c.now;
    }
}

class MicrophoneTest : public AudioTest {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can rely on a
    // started library.
    void SetUp() override { ASSERT_TRUE(Start()); }
    static AMicrophoneManager& Mics() { return AMicrophoneManager::GetSingleton(); }
};

TEST_F(MicrophoneTest, OneSlotIsClaimedAndReleasedOnce) {
    int32_t h = 7;
    ASSERT_TRUE(Audio_ClaimMicrophone(0, &h));
    EXPECT_EQ(h, 0);
    // A failed claim overwrites its output with -1, so the caller is not left with a number that
    // looks like a handle. The count below stays at 1.
    int32_t second = 7;
    EXPECT_FALSE(Audio_ClaimMicrophone(0, &second));
    EXPECT_EQ(second, -1);
    EXPECT_EQ(Mics().GetNumClaimedMics(), 1u);
    int32_t none = -1;
    EXPECT_FALSE(Audio_ReleaseMicrophone(0, &none));
    ASSERT_TRUE(Audio_ReleaseMicrophone(0, &h));
    EXPECT_EQ(h, -1);
    // The slot was released just above, so handle 0 is refused now. A refused release leaves the
    // handle as it was; only a successful one sets it to -1.
    int32_t again = 0;
    EXPECT_FALSE(Audio_ReleaseMicrophone(0, &again)) << "an unclaimed slot";
    EXPECT_EQ(again, 0);
    EXPECT_EQ(Mics().IsMicClaimed(5), 0u);
}

TEST_F(MicrophoneTest, SetPositionWorksUnclaimedAndStoresTheTransposedRotation) {
    const float at[3] = {1.0f, 2.0f, 3.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Audio_SetMicrophonePosition(0, at, zero, 0));
    float pos[4];
    ASSERT_TRUE(Mics().GetPosition(0, pos));
    EXPECT_EQ(pos[0], 1.0f);
    EXPECT_EQ(pos[3], 1.0f);
    // Fetched once and read again after the later calls, so each change of position has to rewrite
    // this same matrix in place.
    const float (*m)[4] = Mics().GetOrientationMatrix(0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    // Yaw a quarter turn: the rotation's row 0 is (0, 0, -1) and row 2 (1, 0, 0),
    // so the stored transpose has them as columns.
    const float yaw[3] = {0.0f, 1.5707964f, 0.0f};
    ASSERT_TRUE(Audio_SetMicrophonePosition(0, zero, yaw, 0));
    EXPECT_NEAR(m[2][0], -1.0f, 1e-6f);
    EXPECT_NEAR(m[0][2], 1.0f, 1e-6f);
    EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
    // The framework's form: facing +x is the same yaw.
    const float facingX[3] = {1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Audio_SetMicrophone(0, zero, facingX, 1.0f));
    EXPECT_NEAR(m[2][0], -1.0f, 1e-6f);
    // Drops earlier reports, so that what is found below comes from the two bad handles. Where the
    // build does not report checks, the list must stay empty.
    asserts.reports.clear();
    EXPECT_FALSE(Mics().GetPosition(1, pos));
    EXPECT_EQ(Mics().GetOrientationMatrix(3), nullptr);
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks) << "a bad handle fails the check";
}

class MixerTest : public AudioTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Audio_AddMixChannel("music"));
        ASSERT_TRUE(Audio_AddMixChannel("sfx"));
    }
    static AMixer& Mixer() { return AMixer::GetSingleton(); }
    // Sets two fields and leaves the rest at their defaults. With a duration of 0 the target is
    // reached at the next Update, even one of 0 seconds.
    static AMixChannelParams Request(float target, float duration = 0.0f) {
        AMixChannelParams r;
        r.targetVolume = target;
        r.duration = duration;
        return r;
    }
    static float Volume(const char* name) {
        // GetChannel leaves its outputs alone for an unknown name, so -1 would show through as a
        // volume no channel has.
        float v = -1.0f, p = -1.0f;
        EXPECT_TRUE(AMixer::GetSingleton().GetChannel(CommonHash(name), &v, &p));
        return v;
    }
    const uint32_t music = CommonHash("music"), sfx = CommonHash("sfx");
};

TEST_F(MixerTest, ANewChannelReadsItsDefaultsAndADuplicateIsRefused) {
    float v = 0, p = 0;
    ASSERT_TRUE(Mixer().GetChannel(String("music"), &v, &p));
    EXPECT_FLOAT_EQ(v, 0.8f);
    EXPECT_FLOAT_EQ(p, 1.0f);
    EXPECT_FALSE(Audio_AddMixChannel("music"));
    EXPECT_TRUE(Reported("Could not insert mix channel: music\n"));
    v = 5.0f;
    EXPECT_FALSE(Mixer().GetChannel(CommonHash("nothing"), &v, &p));
    EXPECT_EQ(v, 5.0f) << "outputs untouched";
    EXPECT_FALSE(Audio_MuteMixChannel(CommonHash("nothing"), true));
    EXPECT_TRUE(Reported("AMixer did not recognize mix channel"));
}

// A request without a target volume derives one from the channel's base, and only then is the new
// base stored. The first request therefore still lands on 0.8, and the 0.5 it brought first counts
// in the second.
TEST_F(MixerTest, DerivedTargetsUseTheBaseBeforeTheRequestAndAreClamped) {
    AMixChannelParams r;
    r.baseVolume = 0.5f;
    ASSERT_TRUE(Audio_SetMixChannel(music, &r));
    ASSERT_TRUE(Mixer().Update(0.0f));
    EXPECT_FLOAT_EQ(Volume("music"), 0.8f) << "the old base";
    r.Reset();
    r.volumeScale = 3.0f;  // 0.5 x 3 clamps to 1
    ASSERT_TRUE(Audio_SetMixChannel(music, &r));
    Mixer().Update(0.0f);
    EXPECT_FLOAT_EQ(Volume("music"), 1.0f);
}

TEST_F(MixerTest, RequestsOutOfRangeOrNaNAreRefused) {
    // Comparisons with NaN are false, so a test for "too small or too large" alone would let it
    // through; IsValid has to catch it for target, pitch and duration.
    const float nan = std::nanf("");
    struct Case {
        float AMixChannelParams::*field;
        float value;
    } cases[] = {{&AMixChannelParams::targetVolume, 1.2f}, {&AMixChannelParams::baseVolume, 1.5f},
                 {&AMixChannelParams::volumeOffset, -0.1f}, {&AMixChannelParams::volumeOffset, 1.1f},
                 {&AMixChannelParams::duration, -1.0f},    {&AMixChannelParams::volumeScale, -1.0f},
                 {&AMixChannelParams::targetPitch, -0.5f}, {&AMixChannelParams::targetVolume, nan},
                 {&AMixChannelParams::targetPitch, nan},   {&AMixChannelParams::duration, nan}};
    // Only one field differs from a default request, which is valid, so each refusal is due to
    // that field.
    for (const Case& c : cases) {
        AMixChannelParams r;
        r.*c.field = c.value;
        EXPECT_FALSE(r.IsValid()) << c.value;
    }
    AMixChannelParams fine;
    EXPECT_TRUE(fine.IsValid()) << "negative target and base mean derive and keep";
}

TEST_F(MixerTest, AMoveReachesItsExactTargetOnceAndARefusedRequestLeavesItRunning) {
    g_audioDebugMask = AUDIO_DBG_MIXER;
    AMixChannelParams down = Request(0.0f, 2.0f);
    // From 0.8 to 0 over 2 s: after 0.5 s a quarter is done, leaving 0.6. The update of 1.6 s
    // brings the total to 2.1 s, past the end, and must land on exactly 0 without overshooting.
    // The last update must not announce the target again.
    ASSERT_TRUE(Audio_SetMixChannel(music, &down));
    Mixer().Update(0.5f);
    EXPECT_NEAR(Volume("music"), 0.6f, 1e-6f);
    AMixChannelParams bad = Request(1.2f);
    EXPECT_FALSE(Audio_SetMixChannel(music, &bad));
    Mixer().Update(1.6f);
    EXPECT_EQ(Volume("music"), 0.0f);
    Mixer().Update(1.0f);
    size_t prints = 0;
    for (size_t at = monitor.output.find("Target Reached"); at != std::string::npos;
         at = monitor.output.find("Target Reached", at + 1))
        ++prints;
    EXPECT_EQ(prints, 1u);
}

TEST_F(MixerTest, MuteHidesARunningMoveAndUnsoloUnmutesEveryOther) {
    AMixChannelParams down = Request(0.0f, 1.0f);
    ASSERT_TRUE(Audio_SetMixChannel(sfx, &down));
    ASSERT_TRUE(Audio_MuteMixChannel(sfx, true));
    Mixer().Update(0.5f);
    EXPECT_EQ(Volume("sfx"), 0.0f);
    ASSERT_TRUE(Audio_MuteMixChannel(sfx, false));
    EXPECT_NEAR(Volume("sfx"), 0.4f, 1e-6f) << "the move went on underneath";

    ASSERT_TRUE(Audio_AddMixChannel("voice"));
    ASSERT_TRUE(Audio_MuteMixChannel(CommonHash("voice"), true));
    // No update runs from here on, so the sfx move stays at 0.4: the 0 under solo comes from
    // muting alone, and the volume is back once solo ends.
    ASSERT_TRUE(Audio_SoloMixChannel(music, true));
    EXPECT_EQ(Volume("sfx"), 0.0f);
    EXPECT_FLOAT_EQ(Volume("music"), 0.8f);
    ASSERT_TRUE(Audio_SoloMixChannel(music, false));
    EXPECT_GT(Volume("sfx"), 0.0f);
    EXPECT_FLOAT_EQ(Volume("voice"), 0.8f) << "unsolo unmutes channels muted before the solo";
}

TEST_F(MixerTest, AChannelTheAllocatorCannotHoldAddsNothing) {
    // The channel's block, then the map's node.
    const size_t next = allocator.sizes.size();
    for (size_t refuse = next; refuse < next + 2; ++refuse) {
        allocator.refuseFrom = refuse;
        EXPECT_FALSE(Audio_AddMixChannel("ambience"));
        allocator.refuseFrom = SIZE_MAX;
        EXPECT_EQ(Mixer().FindChannel(CommonHash("ambience")), nullptr);
    }
    // The same name must now succeed. A half-made channel left by a refused attempt would turn
    // this into a duplicate and fail it.
    EXPECT_TRUE(Audio_AddMixChannel("ambience"));
}

}  // namespace
