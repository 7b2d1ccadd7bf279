/*
 * Checks the standard keyframe scheme in two ways: its callbacks run directly on keyframes from
 * Key and Pose, against results worked out by hand, and the animation toolkit is asked for its
 * registration and its stream records. Interpolating and blending can negate the rotation of their
 * second input in place, so some tests look at that input after the call. The fixture starts the
 * engine; the registration test restarts it and leaves it running.
 */
#include "vandre/plugin/hanim/stdkey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/vandre/plugin/hanim/qphanimfixture.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/anim/qzanimkeyframes.h"

namespace {

using test::RotTransKey;

class StdKeyTest : public test::HAnimEngineTest {
protected:
    static QpHAnimKeyFrame Key(float time, const QzQuat& rotation, QvV3d translation) {
        QpHAnimKeyFrame key = {};
        key.time = time;
        key.rotation = rotation;
        key.translation = translation;
        return key;
    }
    // For unit quaternions this is the cosine of half the angle between the rotations; below zero,
    // one of them has to be negated to take the short way.
    static float Dot(const QzQuat& a, const QzQuat& b) {
        return a.imagPart.x * b.imagPart.x + a.imagPart.y * b.imagPart.y +
               a.imagPart.z * b.imagPart.z + a.scalarPart * b.scalarPart;
    }
    // Compares by component, so q and -q differ here although they are one rotation; the sign is
    // part of what is tested.
    static bool Near(const QzQuat& a, const QzQuat& b, float tolerance = 1e-6f) {
        return std::fabs(a.imagPart.x - b.imagPart.x) <= tolerance &&
               std::fabs(a.imagPart.y - b.imagPart.y) <= tolerance &&
               std::fabs(a.imagPart.z - b.imagPart.z) <= tolerance &&
               std::fabs(a.scalarPart - b.scalarPart) <= tolerance;
    }
};

TEST_F(StdKeyTest, RegisteredAtEveryEngineStart) {
    // The second round comes after a close, open and start without attaching again, so it finds
    // the scheme only if bringing the engine up registers it.
    for (int round = 0; round < 2; ++round) {
        const QzAnimInterpInfo* info = QzAnimGetInterpolatorInfo(qpHANIMSTDKEYFRAMETYPEID);
        ASSERT_NE(info, nullptr) << round;
        EXPECT_EQ(info->interpKeyFrameSize, 36);
        EXPECT_EQ(info->animKeyFrameSize, 36);
        EXPECT_EQ(info->keyFrameInterpolateCB, QpHAnimKeyFrameInterpolate);
        EXPECT_EQ(info->customDataSize, 0);
        // The toolkit empties its registry at every stop.
        ASSERT_TRUE(QvEngineStop());
        ASSERT_TRUE(QvEngineClose());
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
    }
    // A stored record has a 4-byte link where the struct has a pointer, so the struct is checked
    // against the native size and not against 36.
    EXPECT_EQ(sizeof(QpHAnimKeyFrame), static_cast<size_t>(QzAnimKeyFrameNativeSize(36)));
}

TEST_F(StdKeyTest, InterpolationCases) {
    const QzQuat identity = {{0, 0, 0}, 1};
    const QzQuat quarterZ = AxisAngle(0, 0, 1, 90);
    const QzQuat eighthZ = AxisAngle(0, 0, 1, 45);
    // Half the angle counts: cos(1 degree) is about 0.99985, while 0.999 belongs to rotations some
    // 5.1 degrees apart.
    const QzQuat twoDegrees = AxisAngle(1, 0, 0, 2.0f);  // cosine above 0.999
    const QzQuat negated = {{-quarterZ.imagPart.x, -quarterZ.imagPart.y, -quarterZ.imagPart.z},
                            -quarterZ.scalarPart};
    // The opposite signs case runs from time 0 to 2, so time 0.5 is a quarter of the way: 0.75 q +
    // 0.25 q gives q back.
    const struct Case {
        const char* name;
        QpHAnimKeyFrame a, b;
        float time;
        QzQuat rotation;
        QvV3d translation;
    } cases[] = {
        {"at A", Key(0, identity, {0, 0, 0}), Key(1, quarterZ, {2, 4, 6}), 0, identity, {0, 0, 0}},
        {"at B", Key(0, identity, {0, 0, 0}), Key(1, quarterZ, {2, 4, 6}), 1, quarterZ, {2, 4, 6}},
        {"90 degrees halved", Key(0, identity, {0, 0, 0}), Key(1, quarterZ, {2, 4, 6}), 0.5f, eighthZ,
         {1, 2, 3}},
        // q and -q: B is turned over, the plain weights give A throughout.
        {"opposite signs", Key(0, quarterZ, {0, 0, 0}), Key(2, negated, {0, 0, 0}), 0.5f, quarterZ,
         {0, 0, 0}},
        // Within the threshold the weighted sum is not renormalised.
        {"close rotations", Key(0, identity, {0, 0, 0}), Key(1, twoDegrees, {0, 0, 0}), 0.5f,
         {{0.5f * twoDegrees.imagPart.x, 0, 0}, 0.5f + 0.5f * twoDegrees.scalarPart}, {0, 0, 0}},
        // Keyframes at one time: the first holds instead of a division by zero.
        {"equal times", Key(1, identity, {1, 1, 1}), Key(1, quarterZ, {3, 3, 3}), 1, identity, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        QpHAnimKeyFrame a = c.a;
        QpHAnimKeyFrame b = c.b;
        QpHAnimInterpFrame out = {};
        QpHAnimKeyFrameInterpolate(&out, &a, &b, c.time, nullptr);
        EXPECT_TRUE(Near(out.rotation, c.rotation)) << c.name;
        EXPECT_NEAR(out.translation.x, c.translation.x, 1e-6f) << c.name;
        EXPECT_NEAR(out.translation.y, c.translation.y, 1e-6f) << c.name;
        EXPECT_NEAR(out.translation.z, c.translation.z, 1e-6f) << c.name;
        EXPECT_GE(Dot(a.rotation, b.rotation), 0.0f) << c.name << ": B stays on A's side";
    }
}

// The stored keyframe keeps its turned-over rotation, and a cosine of
// exactly the stored 0.999 takes the plain weights while the next float down
// is slerped.
TEST_F(StdKeyTest, NegationInPlaceAndThreshold) {
    QpHAnimKeyFrame a = Key(0, {{0, 0, 0}, 1}, {0, 0, 0});
    // The dot product with a is -0.8, so b is negated; that just flips signs, hence the exact
    // comparison with 0.6 and 0.8.
    QpHAnimKeyFrame b = Key(1, {{0, 0, -0.6f}, -0.8f}, {0, 0, 0});
    QpHAnimInterpFrame out;
    QpHAnimKeyFrameInterpolate(&out, &a, &b, 0.25f, nullptr);
    EXPECT_EQ(b.rotation.imagPart.z, 0.6f);
    EXPECT_EQ(b.rotation.scalarPart, 0.8f);

    for (const float c : {0.999f, std::nextafter(0.999f, 0.0f)}) {
        // s gives the quaternion unit length, and its cosine against the identity is exactly c.
        const float s = std::sqrt(1.0f - c * c);
        QpHAnimKeyFrame p = Key(0, {{0, 0, 0}, 1}, {0, 0, 0});
        QpHAnimKeyFrame q = Key(1, {{s, 0, 0}, c}, {0, 0, 0});
        QpHAnimKeyFrameInterpolate(&out, &p, &q, 0.5f, nullptr);
        const float linear = 0.5f * s;
        // Halfway, a slerp weighs q by about 0.500125 instead of 0.5. That moves x by some
        // 0.000006, small but well above float rounding, so exact comparison tells the two paths
        // apart.
        if (c == 0.999f)
            EXPECT_EQ(out.rotation.imagPart.x, linear);
        else
            EXPECT_NE(out.rotation.imagPart.x, linear);
    }
}

TEST_F(StdKeyTest, BlendWeighsTheSecondByAlpha) {
    QpHAnimInterpFrame a = Pose({{0, 0, 0}, 1}, {0, 0, 0});
    const QzQuat quarter = AxisAngle(0, 1, 0, 90);
    // b is 90 degrees about y with its signs turned, so a blend without the negation would miss
    // the 22.5 degrees, a quarter of the way. The translation gives x = 0.25 * 4 = 1 and z = 0.25
    // * -8 = -2.
    QpHAnimInterpFrame b = Pose({{-quarter.imagPart.x, -quarter.imagPart.y, -quarter.imagPart.z},
                                 -quarter.scalarPart},
                                {4, 0, -8});
    QpHAnimInterpFrame out;
    QpHAnimKeyFrameBlend(&out, &a, &b, 0.25f);
    EXPECT_TRUE(Near(out.rotation, AxisAngle(0, 1, 0, 22.5f)));
    EXPECT_FLOAT_EQ(out.translation.x, 1.0f);
    EXPECT_FLOAT_EQ(out.translation.z, -2.0f);
    EXPECT_GT(b.rotation.scalarPart, 0.0f);
}

// A pose plus its own delta comes back.
TEST_F(StdKeyTest, MulRecipThenAddGivesThePoseBack) {
    const QzQuat rotation = AxisAngle(1, 2, 3, 70);
    QpHAnimKeyFrame key = Key(0.5f, rotation, {1, -2, 3});
    const QpHAnimInterpFrame start = Pose(rotation, {1, -2, 3});
    // Turns key, in place, into its difference from start. Both hold the same pose, so no rotation
    // and no movement are left, and adding that to any pose must change nothing.
    QpHAnimKeyFrameMulRecip(&key, const_cast<QpHAnimInterpFrame*>(&start));
    EXPECT_TRUE(Near(key.rotation, {{0, 0, 0}, 1}));
    EXPECT_EQ(key.translation.x, 0.0f);
    EXPECT_EQ(key.translation.z, 0.0f);

    QpHAnimInterpFrame pose = Pose(AxisAngle(0, 1, 0, -30), {5, 6, 7});
    QpHAnimInterpFrame delta = Pose(key.rotation, key.translation);
    QpHAnimInterpFrame sum;
    QpHAnimKeyFrameAdd(&sum, &pose, &delta);
    EXPECT_TRUE(Near(sum.rotation, pose.rotation));
    EXPECT_FLOAT_EQ(sum.translation.y, 6.0f);
}

TEST_F(StdKeyTest, ApplyBuildsTheRotationAndPosition) {
    // h is both the sine and the cosine of 45 degrees, half of the turn that takes x to y and y to
    // -x.
    const float h = std::sqrt(0.5f);
    QpHAnimInterpFrame frame = Pose({{0, 0, h}, h}, {1, 2, 3});  // 90 degrees about z
    QvMatrix matrix;
    QpHAnimKeyFrameApply(&matrix, &frame);
    EXPECT_NEAR(matrix.right.y, 1.0f, 1e-6f);
    EXPECT_NEAR(matrix.up.x, -1.0f, 1e-6f);
    EXPECT_EQ(matrix.pos.x, 1.0f);
    EXPECT_EQ(matrix.pos.z, 3.0f);
}

// 4 keyframes: 144 bytes of records after the animation fields, links as
// index x 36 with 0xFFFFFFFF for none, and read back to the same keyframes.
TEST_F(StdKeyTest, ChunkRecordsRoundTrip) {
    const QzQuat turn = AxisAngle(0, 0, 1, 60);
    QzAnimAnimation* animation = test::MakeRotTransAnimation(
        {{{0, {{0, 0, 0}, 1}, {0, 0, 0}}, {2, turn, {1, 2, 3}}},
         {{0, turn, {4, 5, 6}}, {2, {{0, 0, 0}, 1}, {7, 8, 9}}}},
        2.0f, qpHANIMSTDKEYFRAMETYPEID);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(QpHAnimKeyFrameStreamGetSize(animation), 144);
    const std::vector<uint8_t> bytes =
        test::WrittenBytes([&](QvStream* s) { EXPECT_TRUE(QzAnimAnimationStreamWrite(animation, s)); });
    // 12 bytes of chunk header, 20 of animation fields and 4 x 36 of records; record i therefore
    // starts at 32 + 36 * i, and its link is its last 4 bytes.
    ASSERT_EQ(bytes.size(), 12u + 20u + 144u);
    const auto link = [&](int i) {
        uint32_t word;
        std::memcpy(&word, &bytes[32 + 36 * i + 32], 4);
        return word;
    };
    EXPECT_EQ(link(0), 0xFFFFFFFFu);
    EXPECT_EQ(link(1), 0xFFFFFFFFu);
    // The keyframes lie by time, both nodes at 0 and then both at 2: keyframe 2 follows 0, and 3
    // follows 1, whose offset is 36.
    EXPECT_EQ(link(2), 0u);
    EXPECT_EQ(link(3), 36u);

    std::vector<uint8_t> copy = bytes;
    QvMemoryBlock block = {copy.data(), static_cast<uint32_t>(copy.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_TRUE(QvStreamFindChunk(stream, qzID_ANIMANIMATION, nullptr, nullptr));
    QzAnimAnimation* read = QzAnimAnimationStreamRead(stream);
    QvStreamClose(stream, nullptr);
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < 4; ++i) {
        const auto* x = reinterpret_cast<QpHAnimKeyFrame*>(qzanim::KeyFrame(animation, i));
        const auto* y = reinterpret_cast<QpHAnimKeyFrame*>(qzanim::KeyFrame(read, i));
        EXPECT_EQ(x->time, y->time);
        // 28 bytes span the rotation's four floats and the translation's three, which lie side by
        // side in the struct.
        EXPECT_EQ(std::memcmp(&x->rotation, &y->rotation, 28), 0);
        // Each animation links within its own memory, so the pointers themselves cannot be
        // compared; the check after the loop ties one link to its target.
        EXPECT_EQ(x->prevFrame == nullptr, y->prevFrame == nullptr);
    }
    EXPECT_EQ(reinterpret_cast<QpHAnimKeyFrame*>(qzanim::KeyFrame(read, 3))->prevFrame,
              reinterpret_cast<QpHAnimKeyFrame*>(qzanim::KeyFrame(read, 1)));
    QzAnimAnimationDestroy(read);
    QzAnimAnimationDestroy(animation);
}

}  // namespace
