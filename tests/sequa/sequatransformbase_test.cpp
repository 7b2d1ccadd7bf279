/*
 * Hands key buffers to a SequaTransformBase, moves its time with advanceTranslation and
 * advanceRotation, and reads back the position, the angles and the rotation matrix. Tracks 0 to 2
 * carry the translation and 3 to 5 the rotation. Each group is either key-framed, using only its
 * first track, or sampled, with one track for each channel; the TB_SAMPLED flag tells which and is
 * shared by both groups. The getters also mark a finished group as done, so the tests read a value
 * before they look at its flag. When the sequence has SEQ_USE_TRANSFORM set, its own matrix is
 * applied on top of the result.
 */
#include "sequa/sequatransformbase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "sequa/sequence.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::Bytes;
using test::sequa::Key3;
using test::sequa::Key4;
using test::sequa::KeyArray;

// In radians this is pi / 2, a quarter of a full circle.
constexpr float kHalfTurn = 1.5707964f;
// The flags of a base with no keys at all: a group with nothing to play counts as done.
constexpr uint32_t kAllDone = SequaTransformBase::TB_TRANSLATION_DONE | SequaTransformBase::TB_ROTATION_DONE |
                              SequaTransformBase::TB_FOV_DONE;

// A key has its time first and then the four parts of the quaternion, with w last.
Key4 Quat(float time, const vec4flt& q) { return {time, q.x, q.y, q.z, q.w}; }

class SequaTransformBaseTest : public ::testing::Test {
protected:
    // The base works against the fixture's sequence, so changes a test makes to that sequence's
    // flags or matrix show in the next getter call.
    void SetUp() override { base.init(&sequence); }

    // The sequence placed by a quarter turn about Y and moved by (10, 0, 0).
    void Place() {
        // Without this flag the getters leave mTransform out, whatever it holds.
        sequence.mFlags |= SEQ_USE_TRANSFORM;
        mat44flt_Identity(&sequence.mTransform);
        mat44flt_FromEuler(kHalfTurn, 0.0f, 0.0f, &sequence.mTransform);
        // Elements 12, 13 and 14 hold the translation, so this is the move along x.
        sequence.mTransform.m[12] = 10.0f;
    }

    test::RecordingAssertHandler handler;
    Sequence sequence;
    SequaTransformBase base;
};

TEST_F(SequaTransformBaseTest, InitEmptiesTheTracksAndSetsTheDoneFlags) {
    static_assert(offsetof(SequaTransformBase, mTransformFlags) == 0);
    static_assert(offsetof(SequaTransformBase, mpSequence) < offsetof(SequaTransformBase, mTracks));
    static_assert(sizeof(SequaTransformBase::mTracks) == 6 * sizeof(Interpolator));
    EXPECT_EQ(base.mpSequence, &sequence);
    EXPECT_EQ(base.mTransformFlags, kAllDone);
    for (const Interpolator& track : base.mTracks) EXPECT_EQ(track.mKeyType, Interpolator::KEY_NONE);
    vec4flt p;
    base.getPosition(&p);
    // A w of 1 makes the result a point, so that a placement's translation takes effect on it.
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
}

TEST_F(SequaTransformBaseTest, SettersChangeTheirFlagsEvenWithoutKeys) {
    const Bytes keys = KeyArray<Key4>({{0, 0, 0, 0, 1}});
    struct Case {
        const char* what;
        // The setters share one signature, which lets a single loop run them all from the table.
        void (SequaTransformBase::*set)(uint32_t, const uint8_t*);
        uint32_t track;
        uint32_t flags;  // after the set on a freshly initialised base
    };
    using B = SequaTransformBase;
    // The rule behind the expected flags: a setter clears the done flag of its own group, leaves
    // the others alone, and adds TB_SAMPLED if it sets a single channel.
    const Case cases[] = {
        {"translate", &B::setTranslateKeys, 0, B::TB_ROTATION_DONE | B::TB_FOV_DONE},
        {"rotate", &B::setRotateKeys, 3, B::TB_TRANSLATION_DONE | B::TB_FOV_DONE},
        {"x", &B::setSampledX, 0, B::TB_SAMPLED | B::TB_ROTATION_DONE | B::TB_FOV_DONE},
        {"y", &B::setSampledY, 1, B::TB_SAMPLED | B::TB_ROTATION_DONE | B::TB_FOV_DONE},
        {"z", &B::setSampledZ, 2, B::TB_SAMPLED | B::TB_ROTATION_DONE | B::TB_FOV_DONE},
        {"pitch", &B::setSampledPitch, 3, B::TB_SAMPLED | B::TB_TRANSLATION_DONE | B::TB_FOV_DONE},
        {"yaw", &B::setSampledYaw, 4, B::TB_SAMPLED | B::TB_TRANSLATION_DONE | B::TB_FOV_DONE},
        {"roll", &B::setSampledRoll, 5, B::TB_SAMPLED | B::TB_TRANSLATION_DONE | B::TB_FOV_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the all-done state, so that flags from the case before cannot slip into this
        // one.
        base.init(&sequence);
        (base.*c.set)(0, keys.data());
        EXPECT_EQ(base.mTransformFlags, c.flags);
        // With a count of zero the group is no longer marked done although its track has nothing
        // to play.
        EXPECT_FALSE(base.mTracks[c.track].hasKeys());
        base.init(&sequence);
        (base.*c.set)(1, keys.data());
        // The track keeps the caller's pointer and makes no copy, so the key buffer must outlive
        // its use.
        EXPECT_EQ(base.mTracks[c.track].mpKeys, keys.data());
    }
    // A key-framed set after a sampled one clears the sampled form.
    base.setSampledX(1, keys.data());
    base.setTranslateKeys(0, keys.data());
    EXPECT_EQ(base.mTransformFlags & B::TB_SAMPLED, 0u);
    EXPECT_TRUE(handler.reports.empty());
}

TEST_F(SequaTransformBaseTest, CountsOf65536OrMoreUseTheirLowBits) {
    // 70000 - 65536 = 4464 keys remain after the cut. Each takes 20 bytes, a time and four floats,
    // so the buffer covers exactly what the track will believe it has.
    const Bytes keys(20 * 4464, 0);
    base.setRotateKeys(70000, keys.data());
    EXPECT_EQ(handler.Expressions(), test::Reported({"numKeys < 65536"}));
    EXPECT_EQ(base.mTracks[3].mNumKeys, 4464);
}

TEST_F(SequaTransformBaseTest, KeyFramedPositionMarksItsEnd) {
    const Bytes keys = KeyArray<Key3>({{0, 0, 0, 0}, {1, 2, 4, 6}});
    base.setTranslateKeys(2, keys.data());
    // Halfway along, (2, 4, 6) gives (1, 2, 3).
    base.advanceTranslation(0.5f);
    vec4flt p;
    base.getPosition(&p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(base.mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
    // The two halves add up to 1, the time of the last key: y reads its full 4 and the group
    // becomes done.
    base.advanceTranslation(0.5f);
    base.getPosition(&p);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_NE(base.mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
}

TEST_F(SequaTransformBaseTest, SampledPositionIsScaledAndEndsWithAllThreeChannels) {
    const Bytes single = KeyArray<Key4>({{0, 0, 0, 0, 1.5f}});
    // The channel climbs by 1 a second, from 0 to 2 over two seconds.
    const Bytes ramp = KeyArray<Key4>({{0, 0, 0, 1, 0}, {2, 0, 0, 0, 2}});
    base.setSampledX(1, single.data());
    base.setSampledZ(2, ramp.data());
    base.advanceTranslation(1.0f);
    EXPECT_EQ(base.mTracks[2].mCurrentTime, 1.0f);
    vec4flt p;
    base.getPosition(&p);
    // Sampled positions come out a hundred times their key value: 1.5 becomes 150, and z at one
    // second, 1, becomes 100.
    EXPECT_EQ(p.x, 150.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 100.0f);
    // x has one key and y has none, yet the group waits for z, the longest of the three.
    EXPECT_EQ(base.mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
    base.advanceTranslation(1.0f);
    base.getPosition(&p);
    EXPECT_EQ(p.z, 200.0f);
    EXPECT_NE(base.mTransformFlags & SequaTransformBase::TB_TRANSLATION_DONE, 0u);
}

TEST_F(SequaTransformBaseTest, AdvancesMoveTheSampledChannelsOnlyWhenSampled) {
    const Bytes keys = KeyArray<Key4>({{0, 0, 0, 0, 1}, {5, 0, 0, 0, 1}});
    // Keys put straight into the tracks bypass the setters, so TB_SAMPLED stays clear and the
    // advances pass over these channels.
    base.mTracks[1].setKeys4d(2, keys.data());
    base.mTracks[4].setKeys4d(2, keys.data());
    base.advanceTranslation(1.0f);
    base.advanceRotation(1.0f);
    EXPECT_EQ(base.mTracks[1].mCurrentTime, 0.0f);
    EXPECT_EQ(base.mTracks[4].mCurrentTime, 0.0f);
    // This setter touches the rotation only, but the flag it raises is common to both groups, so
    // track 1 of the translation starts to move as well.
    base.setSampledPitch(2, keys.data());
    base.advanceTranslation(1.0f);
    base.advanceRotation(1.0f);
    EXPECT_EQ(base.mTracks[1].mCurrentTime, 1.0f);
    EXPECT_EQ(base.mTracks[4].mCurrentTime, 1.0f);
    EXPECT_EQ(base.mTracks[3].mCurrentTime, 1.0f);
}

TEST_F(SequaTransformBaseTest, PlacedPositionGoesThroughTheWholeMatrix) {
    // The keyed point (1, 2, 0) turns to (0, 2, -1) and then moves to (10, 2, -1).
    const Bytes keys = KeyArray<Key3>({{0, 1, 2, 0}});
    base.setTranslateKeys(1, keys.data());
    Place();
    vec4flt p;
    base.getPosition(&p);
    // A quarter turn about Y takes x to -z; then the move by 10 along x.
    EXPECT_NEAR(p.x, 10.0f, 1e-5);
    EXPECT_NEAR(p.y, 2.0f, 1e-5);
    EXPECT_NEAR(p.z, -1.0f, 1e-5);
    EXPECT_NEAR(p.w, 1.0f, 1e-6);
}

TEST_F(SequaTransformBaseTest, RotationAnglesWithAndWithoutPlacement) {
    vec4flt q;
    QuatFromAngleY(0.5f, &q);
    const Bytes keys = KeyArray<Key4>({Quat(0, q)});
    base.setRotateKeys(1, keys.data());
    float angles[3];
    base.getRotationAngles(angles);
    // The angles come in the order pitch, yaw, roll.
    EXPECT_NEAR(angles[0], 0.0f, 1e-6);
    EXPECT_NEAR(angles[1], 0.5f, 1e-6);
    EXPECT_NEAR(angles[2], 0.0f, 1e-6);
    // Nothing has advanced the track: reading its only key is enough to mark the rotation done.
    EXPECT_NE(base.mTransformFlags & SequaTransformBase::TB_ROTATION_DONE, 0u);
    Place();
    base.getRotationAngles(angles);
    // Both turns are about Y, so they simply add up: 0.5 + 1.5708 = 2.0708.
    EXPECT_NEAR(angles[1], 0.5f + kHalfTurn, 1e-5);

    // The sampled form: pitch, yaw, roll from tracks 3, 4, 5.
    const Bytes pitch = KeyArray<Key4>({{0, 0, 0, 0, 0.25f}});
    const Bytes yaw = KeyArray<Key4>({{0, 0, 0, 0, 0.5f}});
    base.init(&sequence);
    base.setSampledPitch(1, pitch.data());
    base.setSampledYaw(1, yaw.data());
    // Switches the placement off again; init() on the base does not touch the sequence.
    sequence.mFlags = 0;
    base.getRotationAngles(angles);
    // Sampled angles are handed out as they stand in the keys, without the factor of 100 that
    // positions get.
    EXPECT_EQ(angles[0], 0.25f);
    EXPECT_EQ(angles[1], 0.5f);
    EXPECT_EQ(angles[2], 0.0f);
    Place();
    base.getRotationAngles(angles);
    EXPECT_NEAR(angles[0], 0.25f, 1e-5);
    EXPECT_NEAR(angles[1], 0.5f + kHalfTurn, 1e-5);
}

TEST_F(SequaTransformBaseTest, RotationMatrixKeepsOrDropsTheRest) {
    vec4flt q;
    QuatFromAngleY(kHalfTurn, &q);
    const Bytes keys = KeyArray<Key4>({Quat(0, q)});
    base.setRotateKeys(1, keys.data());
    mat44flt out;
    mat44flt_Identity(&out);
    // A marker in the translation part, to show whether the call writes there.
    out.m[12] = 5.0f;
    base.getRotationMatrix(&out);
    EXPECT_NEAR(out.m[2], -1.0f, 1e-6);  // x turned to -z
    EXPECT_EQ(out.m[12], 5.0f);
    Place();
    base.getRotationMatrix(&out);
    EXPECT_NEAR(out.m[0], -1.0f, 1e-5);  // two quarter turns
    // With a placement the whole matrix is written. The marker 5 is gone, and the sequence's own
    // move of 10 is left out too, so only rotation remains.
    EXPECT_EQ(out.m[12], 0.0f);
    EXPECT_EQ(out.m[15], 1.0f);

    // Sampled: from the yaw, pitch and roll channels.
    const Bytes yaw = KeyArray<Key4>({{0, 0, 0, 0, kHalfTurn}});
    base.init(&sequence);
    sequence.mFlags = 0;
    base.setSampledYaw(1, yaw.data());
    mat44flt_Identity(&out);
    out.m[13] = 7.0f;
    base.getRotationMatrix(&out);
    EXPECT_NEAR(out.m[2], -1.0f, 1e-6);
    // Without a placement the sampled form, like the keyed one, writes the rotation and leaves the
    // translation as the caller had it.
    EXPECT_EQ(out.m[13], 7.0f);
    EXPECT_NE(base.mTransformFlags & SequaTransformBase::TB_ROTATION_DONE, 0u);
}

}  // namespace
