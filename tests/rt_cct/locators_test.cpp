/*
 * Checks finding a locator by name and placing it in the world through the matrix of the bone it
 * hangs on. WithLocators supplies the locators and TurnBone gives bone 2 a known pose, so the
 * expected positions can be worked out by hand. The failure tests separate a plain miss, which is
 * silent, from a view that lacks what the lookup needs, which also asserts. The last test fixes
 * the multiplication order that such matrix chains depend on.
 */
#include "rt_cct/highlevel/locators.h"

#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

using LocatorTest = CctFixture;

// Two locators share the name "hand", on bones 2 and 1, to show which one a lookup by name
// returns.
CctCharacterDesc WithLocators() {
    CctCharacterDesc desc;
    CctSkeletonDesc skeleton = CctChainSkeleton(3);
    CctLocatorDesc hand{"hand", 2};
    hand.offset[0] = 1.0f;
    CctLocatorDesc twin{"hand", 1};
    CctLocatorDesc turned{"turned", 2};
    // A quarter turn about z.
    turned.quat[2] = 0.70710677f;
    // A quaternion holds half the angle, so 90 degrees gives sin 45 = cos 45 = 0.7071, with w
    // last.
    turned.quat[3] = 0.70710677f;
    turned.offset[1] = 2.0f;
    skeleton.locators = {hand, twin, turned};
    desc.skeletons.push_back(skeleton);
    return desc;
}

// Bone 2 turned a quarter about z and placed at (10, 0, 0).
void TurnBone(AnimViewInfo* view) {
    mat44flt& m = view->boneMatrices[2];
    mat44flt_Identity(&m);
    // The x axis goes to +y (m[0], m[1]) and the y axis to -x (m[4], m[5]); the translation starts
    // at m[12].
    m.m[0] = 0.0f;
    m.m[1] = 1.0f;
    m.m[4] = -1.0f;
    m.m[5] = 0.0f;
    m.m[12] = 10.0f;
}

TEST_F(LocatorTest, FirstMatchWinsAndCountIsTheEnd) {
    AnimViewInfo* view = View(Character(WithLocators()));
    EXPECT_EQ(ChrCntl_GetLocatorIndex(view, "hand"), 0);
    EXPECT_EQ(ChrCntl_GetLocatorIndex(view, "turned"), 2);
    EXPECT_EQ(ChrCntl_GetLocatorIndex(view, "foot"), -1);
    vec3flt p;
    // With three locators the valid indices are 0 to 2. The -1 of a failed name lookup can be
    // passed straight on: it is refused without a report.
    EXPECT_FALSE(ChrCntl_GetLocatorPosition(view, 3, &p));
    EXPECT_FALSE(ChrCntl_GetLocatorPosition(view, -1, &p));
    mat44flt m;
    EXPECT_FALSE(ChrCntl_GetLocatorMatrix(view, 3, &m));
    EXPECT_TRUE(asserts.reports.empty());
}

// For "hand", with offset (1, 0, 0), the position is 10 + 1 = 11 along x, while the matrix turns
// the offset to (0, 1, 0) and ends at (10, 1, 0). The two calls therefore differ as soon as the
// bone is rotated.
TEST_F(LocatorTest, PositionAddsTheOffsetUnrotatedAndTheMatrixRotatesIt) {
    AnimViewInfo* view = View(Character(WithLocators()));
    TurnBone(view);
    vec3flt p;
    ASSERT_TRUE(ChrCntl_GetLocatorPosition(view, 0, &p));
    EXPECT_FLOAT_EQ(p.x, 11.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    mat44flt m;
    ASSERT_TRUE(ChrCntl_GetLocatorMatrix(view, 0, &m));
    EXPECT_NEAR(m.m[12], 10.0f, 1e-6f);
    EXPECT_NEAR(m.m[13], 1.0f, 1e-6f);
    // The locator's own quarter turn, then the bone's: x ends on -x.
    ASSERT_TRUE(ChrCntl_GetLocatorMatrix(view, 2, &m));
    EXPECT_NEAR(m.m[0], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[12], 10.0f - 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[13], 0.0f, 1e-6f);
}

TEST_F(LocatorTest, ViewsWithoutLocatorsModelOrMatricesAssertAndFail) {
    CctCharacterDesc bare = WithLocators();
    bare.locators = false;
    AnimViewInfo* noTable = View(Character(bare));
    EXPECT_EQ(ChrCntl_GetLocatorIndex(noTable, "hand"), -1);
    AnimViewInfo* view = View(Character(WithLocators()));
    view->modelIndex = -1;
    EXPECT_EQ(ChrCntl_GetLocatorIndex(view, "hand"), -1);
    // The model index is restored so that the next failure can come only from the released
    // matrices.
    view->modelIndex = 0;
    ChrCntl_ReleaseBoneMatricesNow(view);
    vec3flt p;
    EXPECT_FALSE(ChrCntl_GetLocatorPosition(view, 0, &p));
    EXPECT_FALSE(ChrCntl_GetLocatorPosition(nullptr, 0, &p));
    std::vector<std::string> expressions;
    for (const RecordedAssert& r : asserts.reports) expressions.push_back(r.expression);
    EXPECT_EQ(expressions, test::Reported({"pAnimViewInfo->character->locatorTable",
                                            "pAnimViewInfo->modelIndex >= 0",
                                            "pAnimViewInfo->boneMatrices", "pAnimViewInfo"}));
}

TEST(Matrix44MultiplyTest, AppliesTheLeftMatrixFirst) {
    mat44flt a, b, out;
    mat44flt_Identity(&a);
    mat44flt_Identity(&b);
    a.m[12] = 1.0f;      // move x by 1
    b.m[0] = 2.0f;       // then scale x by 2
    b.m[13] = 5.0f;      // and move y by 5
    // x = 0 is moved to 1 and then scaled to 2; in the opposite order it would end at 1.
    Matrix44Multiply(&a, &b, &out);
    EXPECT_FLOAT_EQ(out.m[12], 2.0f);
    EXPECT_FLOAT_EQ(out.m[13], 5.0f);
    EXPECT_FLOAT_EQ(out.m[0], 2.0f);
    // The output may be the left input, so no element of it may be overwritten while still needed.
    Matrix44Multiply(&a, &b, &a);  // in place
    EXPECT_FLOAT_EQ(a.m[12], 2.0f);
}

}  // namespace
}  // namespace test
