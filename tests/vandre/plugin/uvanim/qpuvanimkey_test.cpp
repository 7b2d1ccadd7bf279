// The UV keyframe schemes: apply, interpolation (the short way round for
// angles, equal key times), blend, add, relative-to-start, data from a
// matrix, and the keyframe stream.
#include "vandre/plugin/uvanim/qpuvanimkey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/vandre/plugin/uvanim/uvanimfixture.h"

namespace {

using test::Bytes;

// Values fill the union from the front: for parametric data theta, s0, s1, skew, x, y. Those not
// listed stay 0 and prevFrame stays null. Nothing checks k, so pass at most six.
QpUVAnimKeyFrame Keyed(float time, std::initializer_list<float> data) {
    QpUVAnimKeyFrame frame = {};
    frame.time = time;
    int k = 0;
    for (float value : data) frame.data.values[k++] = value;
    return frame;
}

class UVAnimKeyTest : public test::UVAnimEngineTest {};

TEST_F(UVAnimKeyTest, ParametricAngleGoesTheShortWayAndEqualTimesHoldTheFirstKey) {
    QpUVAnimKeyFrame a = Keyed(0.0f, {3.0f, 1, 1, 0, 0, 0});
    QpUVAnimKeyFrame b = Keyed(1.0f, {-3.0f, 3, 1, 0, 2, 0});
    // The time 7 and the link to a are markers: they match nothing the interpolation would
    // produce, so a stray write to either shows up below.
    QpUVAnimKeyFrame out = Keyed(7.0f, {});
    out.prevFrame = &a;
    // From 3 to -3 the plain difference is -6; adding a full turn makes it 0.2831853, and half of
    // that is added to 3. Plain interpolation would give 0.
    QpUVAnimParamKeyFrameInterpolate(&out, &a, &b, 0.5f, nullptr);
    EXPECT_FLOAT_EQ(out.data.param.theta, 3.0f + 0.5f * 0.2831855f);  // through pi, not 0
    EXPECT_FLOAT_EQ(out.data.param.s0, 2.0f);
    EXPECT_FLOAT_EQ(out.data.param.x, 1.0f);
    EXPECT_EQ(out.time, 7.0f);  // interpolation leaves prevFrame and time alone
    EXPECT_EQ(out.prevFrame, &a);

    // Shares time 0 with a, so the span between the keys is 0 and a fraction of elapsed time over
    // span would divide by zero. The expected 3 and 0 are a's values; 5 would mean the second key
    // won.
    QpUVAnimKeyFrame same = Keyed(0.0f, {5, 5, 5, 5, 5, 5});
    for (auto* interpolate : {QpUVAnimLinearKeyFrameInterpolate, QpUVAnimParamKeyFrameInterpolate}) {
        interpolate(&out, &a, &same, 0.0f, nullptr);
        EXPECT_EQ(out.data.values[0], 3.0f);
        EXPECT_EQ(out.data.values[4], 0.0f);
    }
    // 0.75 * 3 + 0.25 * -3 = 1.5, whereas the short way would give about 3.07.
    QpUVAnimLinearKeyFrameBlend(&out, &a, &b, 0.25f);
    EXPECT_FLOAT_EQ(out.data.values[0], 1.5f);  // linear blend takes no short way
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(UVAnimKeyTest, ParametricApplyTurnsAboutTheTextureCentre) {
    const float halfPi = 1.5707964f;
    // The quarter turn fixes (0.5, 0.5) and carries the offset (0.5, 0) to (0, 0.5), hence (0.5,
    // 1). Scale and skew work from the origin instead: 1 * 2 + 0.25 = 2.25 and 1 * 3 = 3, where
    // scaling about the centre would give 1.75 for u.
    const struct {
        QpUVAnimParamKeyFrameData data;
        float u, v, wantU, wantV;
    } cases[] = {
        {{0, 1, 1, 0, 0, 0}, 0.3f, 0.9f, 0.3f, 0.9f},  // the identity
        {{halfPi, 1, 1, 0, 0, 0}, 0.5f, 0.5f, 0.5f, 0.5f},
        {{halfPi, 1, 1, 0, 0, 0}, 1.0f, 0.5f, 0.5f, 1.0f},
        {{0, 2, 3, 0, 0.25f, 0}, 1.0f, 1.0f, 2.25f, 3.0f},
        {{0, 1, 1, 0.5f, 0, 0}, 1.0f, 0.0f, 1.0f, 0.5f},  // skew carries u into v
    };
    for (const auto& c : cases) {
        // Left uninitialised, so Apply itself has to write every part read below, including at.z,
        // which the 2D mapping never uses.
        QvMatrix m;
        QpUVAnimKeyFrame frame = {};
        frame.data.param = c.data;
        QpUVAnimParamKeyFrameApply(&m, &frame);
        const QvV2d p = Map(&m, c.u, c.v);
        EXPECT_NEAR(p.x, c.wantU, 1e-6f) << c.data.theta;
        EXPECT_NEAR(p.y, c.wantV, 1e-6f) << c.data.theta;
        EXPECT_EQ(m.at.z, 0.0f);
    }
}

TEST_F(UVAnimKeyTest, DataFromAMatrixGivesBackWhatApplyBuilt) {
    QpUVAnimKeyFrame built = {};
    built.data.param = {0.7f, 2.0f, 2.0f, 0.0f, 0.1f, -0.3f};
    QvMatrix m;
    // The round trip passes through sine and cosine, so the parameters are compared within 1e-5.
    QpUVAnimParamKeyFrameApply(&m, &built);
    QpUVAnimParamKeyFrameData back;
    EXPECT_EQ(QpUVAnimParamKeyFrameDataInitFromMatrix(&back, &m), &back);
    EXPECT_NEAR(back.theta, 0.7f, 1e-5f);
    EXPECT_NEAR(back.s0, 2.0f, 1e-5f);
    EXPECT_NEAR(back.s1, 2.0f, 1e-5f);
    EXPECT_NEAR(back.skew, 0.0f, 1e-5f);
    EXPECT_NEAR(back.x, 0.1f, 1e-5f);
    EXPECT_NEAR(back.y, -0.3f, 1e-5f);

    QpUVAnimLinearKeyFrameData linear;
    // Linear data holds matrix elements as they are, with no decomposition, so these comparisons
    // can be exact.
    QpUVAnimLinearKeyFrameDataInitFromMatrix(&linear, &m);
    EXPECT_EQ(linear.right.x, m.right.x);
    EXPECT_EQ(linear.up.y, m.up.y);
    EXPECT_EQ(linear.pos.x, m.pos.x);
}

TEST_F(UVAnimKeyTest, LinearAddMultipliesAndRelativeToStartUndoesTheStart) {
    QpUVAnimKeyFrame identityA = Keyed(0, {1, 0, 0, 1, 1, 2});
    QpUVAnimKeyFrame identityB = Keyed(0, {1, 0, 0, 1, 3, 4});
    QpUVAnimKeyFrame out = {};
    // With identity 2x2 parts only the translations matter, and they simply add: 1 + 3 = 4 and 2 +
    // 4 = 6.
    QpUVAnimLinearKeyFrameAdd(&out, &identityA, &identityB);
    EXPECT_EQ(Keyed(0, {1, 0, 0, 1, 4, 6}).data.linear.pos.y, out.data.linear.pos.y);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out.data.values[k], identityA.data.values[k]);

    QpUVAnimKeyFrame a = Keyed(0, {1, 2, 3, 4, 0, 0});
    QpUVAnimKeyFrame b = Keyed(0, {5, 6, 7, 8, 0, 0});
    // The first row gives 1*5 + 2*7 = 19 and 1*6 + 2*8 = 22. The product in the other order would
    // start with 5*1 + 6*3 = 23, so these numbers also pin the order of the operands.
    QpUVAnimLinearKeyFrameAdd(&out, &a, &b);  // rows (1,2)x[5 6;7 8], (3,4)x[5 6;7 8]
    EXPECT_EQ(std::vector<float>(out.data.values, out.data.values + 4), (std::vector<float>{19, 22, 43, 50}));

    // Relative to a start S: S^-1 x frame, and the translation less S's.
    QpUVAnimKeyFrame start = Keyed(0, {2, 0, 0, 4, 1, 1});
    QpUVAnimKeyFrame frame = Keyed(0, {2, 0, 0, 4, 3, 5});
    // The inverse of the start's 2x2 part is diag(0.5, 0.25), which turns diag(2, 4) into the
    // identity; the translation becomes (3 - 1, 5 - 1) = (2, 4). The result replaces the contents
    // of frame.
    QpUVAnimLinearKeyFrameMulRecip(&frame, &start);
    EXPECT_EQ(std::vector<float>(frame.data.values, frame.data.values + 6), (std::vector<float>{1, 0, 0, 1, 2, 4}));
    // A singular start only subtracts the translation.
    QpUVAnimKeyFrame singular = Keyed(0, {1, 2, 2, 4, 1, 1});
    // The determinant is 1*4 - 2*2 = 0, so there is no inverse. frame still holds the previous
    // result, so its identity part stays and (2, 4) becomes (1, 3).
    QpUVAnimLinearKeyFrameMulRecip(&frame, &singular);
    EXPECT_EQ(std::vector<float>(frame.data.values, frame.data.values + 6), (std::vector<float>{1, 0, 0, 1, 1, 3}));
}

TEST_F(UVAnimKeyTest, ParametricAddCopiesTheFirstKeyAndRelativeToStartChangesNothing) {
    QpUVAnimKeyFrame a = Keyed(0, {0.5f, 2, 3, 0, 1, 1});
    QpUVAnimKeyFrame b = Keyed(0, {1, 1, 1, 1, 1, 1});
    // Filled with nines so that any float the add fails to copy from a breaks the byte comparison.
    QpUVAnimKeyFrame out = Keyed(0, {9, 9, 9, 9, 9, 9});
    QpUVAnimParamKeyFrameAdd(&out, &a, &b);
    EXPECT_EQ(std::memcmp(&out.data, &a.data, sizeof a.data), 0);
    QpUVAnimParamKeyFrameMulRecip(&a, &b);
    EXPECT_EQ(a.data.param.s1, 3.0f);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(UVAnimKeyTest, TheKeyframeStreamWritesIndicesAndRefusesForwardLinks) {
    QpUVAnim* anim = TwoKeyAnim("spin", qpUVANIMPARAMKEYFRAMES, {1}, {{0, 1, 1, 0, 0, 0}}, {{1, 2, 2, 0, 0.5f, 0}});
    ASSERT_NE(anim, nullptr);
    // Counts the payload alone: 68 bytes ahead of the keyframes, then 32 for each of the two. The
    // 12 and 20 bytes of headers in front of it come on top in the chunk size below.
    EXPECT_EQ(QpUVAnimKeyFrameStreamGetSize(anim), 64 + 4 + 32 * 2);
    const Bytes chunk = Written([&](QvStream* s) { QzAnimAnimationStreamWrite(anim, s); });
    ASSERT_EQ(chunk.size(), 12u + 20 + 64 + 4 + 64);
    const size_t payload = 12 + 20;
    EXPECT_EQ(test::WordAt(chunk, payload), 0u);  // version
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&chunk[payload + 4])), "spin");
    EXPECT_EQ(test::WordAt(chunk, payload + 36), 1u);  // node 0 goes to set 1
    // Keyframes start 68 bytes into the payload. Each has its time at 0, six floats from 4 and the
    // index of its previous keyframe at 28; all bits set stand for no previous one.
    const size_t key1 = payload + 68 + 32;
    EXPECT_EQ(test::WordAt(chunk, key1), 0x3F800000u);  // time 1.0
    EXPECT_EQ(test::WordAt(chunk, key1 + 28), 0u);      // its previous keyframe: keyframe 0
    EXPECT_EQ(test::WordAt(chunk, payload + 68 + 28), 0xFFFFFFFFu);  // none for the first

    QzAnimAnimation* back = ReadBack(chunk, [](QvStream* s) { return QzAnimAnimationStreamRead(s); });
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(QpUVAnimGetName(back), "spin");
    // The stream carries indices, so reading has to turn them back into pointers into the new
    // animation's own keyframes.
    EXPECT_EQ(Key(back, 1)->prevFrame, Key(back, 0));
    EXPECT_EQ(Key(back, 0)->prevFrame, nullptr);
    EXPECT_EQ(Key(back, 1)->data.param.x, 0.5f);
    // Writing the copy must give identical bytes, which also catches fields that the checks above
    // don't look at.
    EXPECT_EQ(Written([&](QvStream* s) { QzAnimAnimationStreamWrite(back, s); }), chunk);
    QpUVAnimDestroy(back);

    Bytes forward = chunk;
    // Sets the low byte of the link, making 0 into 1. A link must name an earlier keyframe, so
    // even a keyframe's own index is refused.
    forward[key1 + 28] = 1;  // keyframe 1 names itself
    EXPECT_EQ(ReadBack(forward, [](QvStream* s) { return QzAnimAnimationStreamRead(s); }), nullptr);
    // Clears the error left by the refused link, so that the text checked below can only come from
    // the version test.
    PendingError();
    Bytes version = chunk;
    version[payload] = 1;
    EXPECT_EQ(ReadBack(version, [](QvStream* s) { return QzAnimAnimationStreamRead(s); }), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000004");  // E_QV_BADVERSION
    QpUVAnimDestroy(anim);
}

}  // namespace
