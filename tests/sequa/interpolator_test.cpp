/*
 * Runs keyframe tracks over key arrays built in memory and checks the clock, the current segment
 * and the values read from it. A track is reset, then given a count and a pointer to its keys; it
 * keeps the pointer, so the Bytes buffer must outlive the track. advance() adds a step, which may
 * be negative, to the clock and moves mKeyIndex to the key that ends the current segment. The
 * evaluate calls return false inside a segment and true at the end of the track, without keys, or
 * for a key type they cannot read. Reports go to a RecordingAssertHandler created before the
 * calls.
 */
#include "sequa/interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;

constexpr float kDegree = 3.1415927f / 180.0f;

const char* const kFractionCheck = "fSlerpValue >= 0.f && fSlerpValue <= 1.f";

// The last report's expression or message; nothing where none was made, as
// in a build that reports no checks.
std::string LastExpression(const test::RecordingAssertHandler& handler) {
    return handler.reports.empty() ? std::string() : handler.reports.back().expression;
}
std::string LastMessage(const test::RecordingAssertHandler& handler) {
    return handler.reports.empty() ? std::string() : handler.reports.back().message;
}

Interpolator Reset() {
    Interpolator track;
    track.reset();
    return track;
}

// The four floats after the time hold x, y, z, w here; a cubic channel uses the same places for
// c3, c2, c1, c0.
Key4 Quat(float time, const vec4flt& q) { return {time, q.x, q.y, q.z, q.w}; }

TEST(InterpolatorTest, FieldsInOrder) {
    static_assert(offsetof(Interpolator, mCurrentTime) == 0);
    static_assert(offsetof(Interpolator, mKeyIndex) == 4);
    static_assert(offsetof(Interpolator, mNumKeys) == 6);
    static_assert(offsetof(Interpolator, mKeyType) == 8);
    static_assert(offsetof(Interpolator, mReserved) == 10);
    // A lower bound and not a fixed value, because pointer alignment decides: 12 with 4-byte
    // pointers, 16 with 8-byte ones. The size check then makes the pointer the last field.
    static_assert(offsetof(Interpolator, mpKeys) >= 12);
    static_assert(sizeof(Interpolator) == offsetof(Interpolator, mpKeys) + sizeof(void*));
}

TEST(InterpolatorTest, ResetLeavesAnEmptyTrack) {
    Interpolator track;
    // Fills the object with a non-zero pattern, so a field that reset() misses cannot pass as zero
    // by luck.
    std::memset(&track, 0xAB, sizeof track);
    track.reset();
    EXPECT_EQ(track.mCurrentTime, 0.0f);
    EXPECT_EQ(track.mKeyIndex, 0);
    EXPECT_EQ(track.mNumKeys, 0);
    EXPECT_EQ(track.mKeyType, Interpolator::KEY_NONE);
    EXPECT_EQ(track.mReserved, 0);
    EXPECT_FALSE(track.hasKeys());
    track.advance(1.0f);
    EXPECT_EQ(track.mCurrentTime, 1.0f);
    float value = 5;
    vec3flt p = {5, 5, 5};
    vec4flt q = {{5, 5, 5}, 5};
    // Without keys the evaluations still write a neutral result, zeros or the identity quaternion,
    // and report the end.
    EXPECT_TRUE(track.evaluate1d(&value));
    EXPECT_TRUE(track.evaluate3d(&p));
    EXPECT_TRUE(track.evaluate4d(&q));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x + q.y + q.z, 0.0f);
}

TEST(InterpolatorTest, LinearSegmentAndItsEnd) {
    test::RecordingAssertHandler handler;
    const Bytes keys = KeyArray<Key1>({{0, 0}, {1, 10}});
    Interpolator track = Reset();
    track.setKeys1d(2, keys.data());
    // Points at the end key of the first segment straight away, before any advance.
    EXPECT_EQ(track.mKeyIndex, 1);
    EXPECT_EQ(track.mKeyType, Interpolator::KEY_1D);
    track.advance(0.25f);
    float value;
    EXPECT_FALSE(track.evaluate1d(&value));
    EXPECT_EQ(value, 2.5f);
    track.advance(0.75f);
    EXPECT_TRUE(track.evaluate1d(&value));
    EXPECT_EQ(value, 10.0f);
    // An index equal to the key count marks the end; from there the last key's value is held
    // however far the clock runs.
    EXPECT_EQ(track.mKeyIndex, 2);
    track.advance(5.0f);
    EXPECT_TRUE(track.evaluate1d(&value));
    EXPECT_EQ(value, 10.0f);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(InterpolatorTest, SingleKeyIsAtEndFromTheStart) {
    const Bytes one1 = KeyArray<Key1>({{0.5f, 7}});
    const Bytes one3 = KeyArray<Key3>({{0.5f, 1, 2, 3}});
    const Bytes one4 = KeyArray<Key4>({{0.5f, 0, 0, 2, 2}});
    Interpolator t1 = Reset(), t3 = Reset(), t4 = Reset();
    t1.setKeys1d(1, one1.data());
    t3.setKeys3d(1, one3.data());
    t4.setKeys4d(1, one4.data());
    float value;
    vec3flt p;
    vec4flt q;
    // The clock is at 0, before the key's time of 0.5, yet one key forms no segment, so its value
    // is the answer at once.
    EXPECT_TRUE(t1.evaluate1d(&value));
    EXPECT_EQ(value, 7.0f);
    EXPECT_TRUE(t3.evaluate3d(&p));
    EXPECT_EQ(p.z, 3.0f);
    // Returned as stored, not normalised.
    EXPECT_TRUE(t4.evaluate4d(&q));
    EXPECT_EQ(q.z, 2.0f);
    EXPECT_EQ(q.w, 2.0f);
    // A sampled channel answers its c0.
    EXPECT_TRUE(t4.evaluate1d(&value));
    EXPECT_EQ(value, 2.0f);
}

TEST(InterpolatorTest, KeysOfEqualTimeArePassed) {
    test::RecordingAssertHandler handler;
    const Bytes keys = KeyArray<Key1>({{0, 1}, {0, 2}, {1, 4}});
    Interpolator track = Reset();
    track.setKeys1d(3, keys.data());
    track.advance(0.0f);
    // Key 1 has the clock's own time and is passed, so the segment runs from key 1 to key 2 and
    // starts with the value 2, not 1.
    EXPECT_EQ(track.mKeyIndex, 2);
    float value;
    EXPECT_FALSE(track.evaluate1d(&value));
    EXPECT_EQ(value, 2.0f);
    EXPECT_TRUE(handler.reports.empty());
}

// Keys sharing a time ahead of the clock: the segment between them is the
// current one before the first key; it answers its first key instead of
// dividing by zero.
TEST(InterpolatorTest, SegmentOfZeroLengthBeforeTheFirstKeyAnswersItsFirstKey) {
    test::RecordingAssertHandler handler;
    const Bytes keys = KeyArray<Key3>({{0.5f, 1, 2, 3}, {0.5f, 4, 5, 6}, {1, 7, 8, 9}});
    Interpolator track = Reset();
    track.setKeys3d(3, keys.data());
    track.advance(0.0f);
    ASSERT_EQ(track.mKeyIndex, 1);
    vec3flt p;
    EXPECT_FALSE(track.evaluate3d(&p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_TRUE(std::isfinite(p.y));
}

TEST(InterpolatorTest, TimeRunningBackwardsRestartsTheSearch) {
    const Bytes keys = KeyArray<Key1>({{0, 0}, {0.5f, 5}, {1, 6}});
    Interpolator track = Reset();
    track.setKeys1d(3, keys.data());
    track.advance(0.75f);
    EXPECT_EQ(track.mKeyIndex, 2);
    // The clock goes back to 0.25, before key 1, so the index must fall again. The value is 5 *
    // 0.25 / 0.5 = 2.5.
    track.advance(-0.5f);
    EXPECT_EQ(track.mKeyIndex, 1);
    float value;
    EXPECT_FALSE(track.evaluate1d(&value));
    EXPECT_EQ(value, 2.5f);
}

TEST(InterpolatorTest, CountZeroKeepsTheKeys) {
    const Bytes keys = KeyArray<Key1>({{0, 1}, {1, 2}, {2, 3}});
    const Bytes other = KeyArray<Key1>({{0, 9}});
    Interpolator track = Reset();
    track.setKeys1d(3, keys.data());
    track.advance(1.5f);
    // A count of 0 is ignored altogether: pointer, count and clock stay as they were, and the new
    // array is not taken up.
    track.setKeys1d(0, other.data());
    EXPECT_EQ(track.mpKeys, keys.data());
    EXPECT_EQ(track.mNumKeys, 3);
    EXPECT_EQ(track.mCurrentTime, 1.5f);
}

TEST(InterpolatorTest, BeforeTheFirstKeyExtrapolatesAndReports) {
    test::RecordingAssertHandler handler;
    const Bytes linear = KeyArray<Key1>({{1, 10}, {2, 20}});
    Interpolator track = Reset();
    track.setKeys1d(2, linear.data());
    track.advance(0.5f);
    float value;
    EXPECT_FALSE(track.evaluate1d(&value));
    // The fraction is (0.5 - 1) / (2 - 1) = -0.5, giving 10 - 0.5 * 10 = 5. The check reports it,
    // but the value is neither clamped nor withheld.
    EXPECT_EQ(value, 5.0f);
    ASSERT_EQ(handler.Expressions(), test::Reported({kFractionCheck}));

    // A cubic channel: ((c3 u + c2) u + c1) u + c0 with u = time - key time.
    const Bytes cubic = KeyArray<Key4>({{1, 1, 2, 3, 4}, {2, 0, 0, 0, 0}});
    Interpolator channel = Reset();
    channel.setKeys4d(2, cubic.data());
    channel.advance(1.5f);
    EXPECT_FALSE(channel.evaluate1d(&value));
    // With u = 0.5 the steps are 2.5, 4.25 and 6.125. The second key's coefficients play no part
    // in this segment.
    EXPECT_EQ(value, ((1 * 0.5f + 2) * 0.5f + 3) * 0.5f + 4);
    channel.advance(-1.0f);
    EXPECT_FALSE(channel.evaluate1d(&value));
    // The clock is back at 0.5, so u is -0.5 and the cubic form makes its own check.
    EXPECT_EQ(LastExpression(handler), test::ReportedText("t >= 0.f"));
}

TEST(InterpolatorTest, LinearPositions) {
    const Bytes keys = KeyArray<Key3>({{0, 0, 10, -4}, {2, 4, 20, 4}});
    Interpolator track = Reset();
    track.setKeys3d(2, keys.data());
    track.advance(0.5f);
    vec3flt p;
    EXPECT_FALSE(track.evaluate3d(&p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 12.5f);
    EXPECT_EQ(p.z, -2.0f);
}

TEST(InterpolatorTest, WrongKeyTypes) {
    test::RecordingAssertHandler handler;
    const Bytes positions = KeyArray<Key3>({{0, 1, 2, 3}, {1, 1, 2, 3}});
    const Bytes values = KeyArray<Key1>({{0, 1}, {1, 2}});
    Interpolator track3 = Reset(), track1 = Reset();
    track3.setKeys3d(2, positions.data());
    track1.setKeys1d(2, values.data());
    float value = 5;
    // A refused key type writes 0 and returns true, so a caller waiting for the end of the track
    // does not wait forever.
    EXPECT_TRUE(track3.evaluate1d(&value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(LastMessage(handler), test::ReportedText("Unsupported key size in 1D interpolator"));
    // Narrower keys than the evaluation reads are never read.
    vec4flt q;
    EXPECT_TRUE(track3.evaluate4d(&q));
    EXPECT_EQ(LastExpression(handler), test::ReportedText("mKeyType == KEY_4D"));
    EXPECT_EQ(q.w, 1.0f);
    vec3flt p = {5, 5, 5};
    EXPECT_TRUE(track1.evaluate3d(&p));
    EXPECT_EQ(LastExpression(handler), test::ReportedText("mKeyType == KEY_3D"));
    EXPECT_EQ(p.x, 0.0f);
    // Wider keys are read as positions: time and x, y, z of each 20-byte key.
    const Bytes wide = KeyArray<Key4>({{0, 1, 2, 3, 4}});
    Interpolator track4 = Reset();
    track4.setKeys4d(1, wide.data());
    EXPECT_TRUE(track4.evaluate3d(&p));
    EXPECT_EQ(LastExpression(handler), test::ReportedText("mKeyType == KEY_3D"));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
}

float YawOf(const vec4flt& q) {
    float yaw;
    QuatToEuler(&q, &yaw, nullptr, nullptr);
    return yaw;
}

TEST(InterpolatorTest, SameRollTurnsTheYawTheShortWay) {
    test::RecordingAssertHandler handler;
    vec4flt a, b;
    QuatFromAngleY(-170 * kDegree, &a);
    QuatFromAngleY(170 * kDegree, &b);
    const Bytes keys = KeyArray<Key4>({Quat(0, a), Quat(1, b)});
    Interpolator track = Reset();
    track.setKeys4d(2, keys.data());
    track.advance(0.5f);
    vec4flt q;
    EXPECT_FALSE(track.evaluate4d(&q));
    // From -170 to 170 degrees the short way is 20 degrees through the half turn, not 340 through
    // zero. Halfway lies 180, where either sign means the same yaw, hence the absolute value.
    EXPECT_NEAR(std::fabs(YawOf(q)), 180 * kDegree, 1e-3);
    EXPECT_NEAR(vec4flt_Dot(&q, &q), 1.0f, 1e-3);
    // Back to a quarter of the segment: -170 - 0.25 * 20 = -175 degrees, still on the short arc.
    track.advance(-0.25f);
    EXPECT_FALSE(track.evaluate4d(&q));
    EXPECT_NEAR(YawOf(q), -175 * kDegree, 1e-3);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(InterpolatorTest, DifferentRollsSlerpTheShortWay) {
    vec4flt a, b, roll;
    QuatFromAngleY(-170 * kDegree, &a);
    QuatFromAngleY(170 * kDegree, &b);
    QuatFromAngleZ(10 * kDegree, &roll);
    // The second key now has a roll that the first lacks, which moves the track from blending
    // angles to a slerp.
    QuatMultiply(&b, &roll, &b);
    const Bytes keys = KeyArray<Key4>({Quat(0, a), Quat(1, b)});
    Interpolator track = Reset();
    track.setKeys4d(2, keys.data());
    track.advance(0.5f);
    vec4flt q, expected;
    EXPECT_FALSE(track.evaluate4d(&q));
    QuatSlerp(0.5f, &a, &b, &expected);
    // The track's result is compared with a normalised slerp, so the expected value needs the same
    // step.
    vec4flt_Normalize(&expected, &expected);
    EXPECT_NEAR(q.x, expected.x, 1e-6);
    EXPECT_NEAR(q.y, expected.y, 1e-6);
    EXPECT_NEAR(q.w, expected.w, 1e-6);
    EXPECT_GT(std::fabs(YawOf(q)), 175 * kDegree);
}

TEST(InterpolatorTest, AngleInterpolationComposesYawPitchRoll) {
    // Pitch 0 to 40 degrees about X with no roll: halfway is a pure 20
    // degree pitch.
    vec4flt a, b, expected;
    QuatSetIdentity(&a);
    QuatFromAngleX(40 * kDegree, &b);
    QuatFromAngleX(20 * kDegree, &expected);
    const Bytes keys = KeyArray<Key4>({Quat(0, a), Quat(2, b)});
    Interpolator track = Reset();
    track.setKeys4d(2, keys.data());
    track.advance(1.0f);
    vec4flt q;
    EXPECT_FALSE(track.evaluate4d(&q));
    // Signs are dropped because q and -q are one rotation. The clock at 1 of 2 seconds gives half
    // of the 40 degrees.
    EXPECT_NEAR(std::fabs(q.x), expected.x, 1e-3);
    EXPECT_NEAR(std::fabs(q.w), expected.w, 1e-3);
    EXPECT_NEAR(q.y, 0.0f, 1e-6);
}

}  // namespace
