/*
 * Checks interpolation between two quaternions and between two matrices. Quaternions use a cache,
 * set up once for a pair of ends and then passed with the same ends to each evaluation. Matrices
 * go through an object that is created, initialised with both ends, asked for results and
 * destroyed. In both, a parameter outside 0 to 1 gives the nearer end, and ends that lie close
 * together are blended linearly in place of the arc formula.
 */
#include "vandre/tool/slerp/qzslerp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/tool/slerp/qzslerpkernel.h"

namespace {

QzQuat Q(float x, float y, float z, float w) { return {{x, y, z}, w}; }

// Builds the turn with the library's square root and sine, so the expected values are free of the
// engine's estimated normalisation. h is half the angle in radians.
QzQuat Turn(QvV3d axis, float degrees) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float h = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(h) / length;
    return Q(axis.x * s, axis.y * s, axis.z * s, std::cos(h));
}

// An eps of 0 is used where an end must come back as it was given, sign included.
void ExpectQuat(const QzQuat& q, const QzQuat& want, float eps) {
    EXPECT_NEAR(q.imagPart.x, want.imagPart.x, eps);
    EXPECT_NEAR(q.imagPart.y, want.imagPart.y, eps);
    EXPECT_NEAR(q.imagPart.z, want.imagPart.z, eps);
    EXPECT_NEAR(q.scalarPart, want.scalarPart, eps);
}

void ExpectRow(const QvV3d& row, float x, float y, float z, float eps) {
    EXPECT_NEAR(row.x, x, eps);
    EXPECT_NEAR(row.y, y, eps);
    EXPECT_NEAR(row.z, z, eps);
}

using QzSlerpTest = test::StartedEngineTest;

TEST(QzSlerpKernel, AgreesWithTheLibraryOverTheSlerpRange) {
    // Counting in whole steps reaches both -1 and 1, where a float stepped by 0.001 would drift.
    for (int i = 0; i <= 2000; ++i) {
        const float c = -1.0f + i / 1000.0f;
        EXPECT_NEAR(qzslerp::ArcCos(c), std::acos(static_cast<double>(c)), 4e-7) << c;
    }
    for (int i = 0; i <= 1000; ++i) {
        // The sine is checked from 0 to pi/2. The short arc between two unit quaternions lies
        // within that range once the far end is negated.
        const float x = 1.5707964f * i / 1000.0f;
        EXPECT_NEAR(qzslerp::Sin(x), std::sin(static_cast<double>(x)), 2e-7) << x;
    }
    // Equal ends have a cosine of 1, and the angle must then be exactly zero. A cosine above 1 has
    // no angle and gives NaN.
    EXPECT_EQ(qzslerp::ArcCos(1.0f), 0.0f);
    EXPECT_TRUE(std::isnan(qzslerp::ArcCos(1.5f)));
}

TEST_F(QzSlerpTest, QuaternionSlerpTakesTheShortArc) {
    const QzQuat from = Q(0, 0, 0, 1);
    const QzQuat to = Turn({0, 0, 1}, 90);
    QzQuatSlerpCache cache;
    ASSERT_EQ(QzQuatSetupSlerpCache(&from, &to, &cache), &cache);
    EXPECT_FALSE(cache.nearlyZero);
    // omega is the angle between the quaternions, in radians, which is half the turn: 90 degrees
    // gives pi/4.
    EXPECT_NEAR(cache.omega, 0.78539816f, 1e-6f);
    QzQuat r;
    QzQuatSlerp(&r, &from, &to, 0.5f, &cache);
    ExpectQuat(r, Turn({0, 0, 1}, 45), 1e-6f);
    EXPECT_NEAR(QzQuatModulus(&r), 1.0f, 1e-6f);

    // The far end of the sphere: the end is negated, but nt = 1 returns it as given.
    QzQuat farTo;
    // The negated end is the same turn on the opposite side of the sphere. The halfway result must
    // still be 45 degrees and not the long way round.
    QzQuatNegate(&farTo, &to);
    QzQuatSetupSlerpCache(&from, &farTo, &cache);
    QzQuatSlerp(&r, &from, &farTo, 0.5f, &cache);
    ExpectQuat(r, Turn({0, 0, 1}, 45), 1e-6f);
    QzQuatSlerp(&r, &from, &farTo, 1.0f, &cache);
    ExpectQuat(r, farTo, 0);
    QzQuatSlerp(&r, &from, &farTo, -0.5f, &cache);
    ExpectQuat(r, from, 0);
}

TEST_F(QzSlerpTest, QuaternionSlerpOfQAndMinusQIsConstant) {
    const QzQuat q = Turn({1, 2, 3}, 70);
    QzQuat minus;
    QzQuatNegate(&minus, &q);
    QzQuatSlerpCache cache;
    QzQuatSetupSlerpCache(&q, &minus, &cache);
    // Once the end is negated the two coincide, so omega is zero and the arc formula would divide
    // by sin(0). The flag selects the linear blend.
    EXPECT_TRUE(cache.nearlyZero);
    for (float nt : {0.1f, 0.5f, 0.9f}) {
        QzQuat r;
        QzQuatSlerp(&r, &q, &minus, nt, &cache);
        ExpectQuat(r, q, 1e-6f);
    }
    QzQuat r;
    QzQuatSlerp(&r, &q, &minus, 1.0f, &cache);
    // At 1 the end is returned with its own sign, so the result jumps from q to -q there although
    // the turn stays the same.
    ExpectQuat(r, minus, 0);
}

TEST_F(QzSlerpTest, NearlyEqualQuaternionsBlendLinearly) {
    const QzQuat from = Turn({0, 1, 0}, 10);
    // Half a degree of turn is a quarter of a degree between the quaternions, close enough for the
    // linear blend.
    const QzQuat to = Turn({0, 1, 0}, 10.5f);
    QzQuatSlerpCache cache;
    QzQuatSetupSlerpCache(&from, &to, &cache);
    EXPECT_TRUE(cache.nearlyZero);
    QzQuat r;
    QzQuatSlerp(&r, &from, &to, 0.25f, &cache);
    // Equality holds because the blend is a plain weighted sum, with no rescaling to unit length
    // afterwards.
    EXPECT_EQ(r.scalarPart, 0.75f * from.scalarPart + 0.25f * to.scalarPart);
    EXPECT_EQ(r.imagPart.y, 0.75f * from.imagPart.y + 0.25f * to.imagPart.y);
}

TEST_F(QzSlerpTest, ArgandFormApproachesBothEnds) {
    const QzQuat from = Turn({1, 0, 0}, 20);
    const QzQuat to = Turn({0, 1, 1}, 120);
    QzQuatSlerpArgandCache cache;
    ASSERT_EQ(QzQuatSetupSlerpArgandCache(&from, &to, &cache), &cache);
    // The logarithm of a unit quaternion has no scalar part. A remainder here would let the result
    // drift from unit length.
    EXPECT_EQ(cache.logFrom.scalarPart, 0.0f);
    EXPECT_EQ(cache.logStep.scalarPart, 0.0f);
    QzQuat r;
    // At 1 the given end is handed back without the formula, so points just inside the range are
    // used to test the formula itself.
    QzQuatSlerpArgand(&r, &from, &to, 1e-4f, &cache);
    ExpectQuat(r, from, 1e-3f);
    QzQuatSlerpArgand(&r, &from, &to, 1 - 1e-4f, &cache);
    ExpectQuat(r, to, 1e-3f);
    QzQuatSlerpArgand(&r, &from, &to, 0.5f, &cache);
    EXPECT_NEAR(QzQuatModulus(&r), 1.0f, 1e-6f);

    // A negated end is aligned first.
    QzQuat minus;
    QzQuatNegate(&minus, &to);
    QzQuatSetupSlerpArgandCache(&from, &minus, &cache);
    QzQuatSlerpArgand(&r, &from, &minus, 1 - 1e-4f, &cache);
    // Just below 1 the aligned end +to comes out, while at exactly 1 the caller's own -to does.
    ExpectQuat(r, to, 1e-3f);
    QzQuatSlerpArgand(&r, &from, &minus, 1, &cache);
    ExpectQuat(r, minus, 0);
}

TEST_F(QzSlerpTest, MatrixSlerpTurnsAboutTheAxisAndLerpsPosition) {
    QzSlerp* slerp = QzSlerpCreate(0);
    ASSERT_NE(slerp, nullptr);
    QvMatrix start, end;
    QvMatrixSetIdentity(&start);
    QvMatrixSetIdentity(&end);
    const QvV3d y = {0, 1, 0};
    QvMatrixRotate(&end, &y, 90, qvCOMBINE_REPLACE);
    end.pos = {2, 0, 0};
    ASSERT_EQ(QzSlerpInitialize(slerp, &start, &end), slerp);
    EXPECT_FALSE(slerp->useLerp);
    // Here the angle is the full turn in degrees, unlike omega in the quaternion cache.
    EXPECT_NEAR(slerp->angle, 90, 1e-2f);

    QvMatrix r;
    ASSERT_EQ(QzSlerpGetMatrix(slerp, &r, 0.5f), &r);
    QvMatrix want;
    QvMatrixSetIdentity(&want);
    QvMatrixRotate(&want, &y, 45, qvCOMBINE_REPLACE);
    ExpectRow(r.right, want.right.x, want.right.y, want.right.z, 1e-3f);
    ExpectRow(r.at, want.at.x, want.at.y, want.at.z, 1e-3f);
    ExpectRow(r.pos, 1, 0, 0, 1e-6f);

    // The ends are owned copies: changing the caller's matrices changes nothing.
    start.pos = {9, 9, 9};
    QzSlerpGetMatrix(slerp, &r, 0.0f);
    ExpectRow(r.pos, 0, 0, 0, 0);
    // 1.5 lies past the end and gives the end's position 2, with no extrapolation to 3.
    QzSlerpGetMatrix(slerp, &r, 1.5f);
    ExpectRow(r.pos, 2, 0, 0, 0);
    EXPECT_TRUE(QzSlerpDestroy(slerp));
}

TEST_F(QzSlerpTest, SmallAnglesLerpTheRowsUnlessTold) {
    const QvV3d z = {0, 0, 1};
    // One angle on each side of the limit below which initialising chooses the linear blend.
    for (float degrees : {1.0f, 3.0f}) {
        QvMatrix start, end;
        QvMatrixSetIdentity(&start);
        QvMatrixSetIdentity(&end);
        QvMatrixRotate(&end, &z, degrees, qvCOMBINE_REPLACE);
        // With these flags the slerp refers to the caller's matrices and does not copy them, so
        // they must outlive it. It is destroyed before the loop body ends for that reason.
        QzSlerp* slerp = QzSlerpCreate(qzSLERPREFERSTART | qzSLERPREFEREND);
        ASSERT_NE(slerp, nullptr);
        QzSlerpInitialize(slerp, &start, &end);
        EXPECT_EQ(slerp->startMatrix, &start);
        EXPECT_EQ(slerp->useLerp, degrees < 2.0f) << degrees;

        // Both methods are forced on both angles. Halfway between rows 3 degrees apart a straight
        // blend has length cos(1.5) = 0.99966, squared 0.9993, so the bound of 1e-3 covers either
        // method.
        for (int32_t lerp : {1, 0}) {
            QzSlerpSetLerp(slerp, lerp);
            QvMatrix r;
            QzSlerpGetMatrix(slerp, &r, 0.5f);
            const float half = degrees * 0.5f * 3.14159265f / 180.0f;
            ExpectRow(r.right, std::cos(half), std::sin(half), 0, 1e-3f);
            EXPECT_NEAR(r.right.x * r.right.x + r.right.y * r.right.y, 1, 1e-3f);
        }
        QzSlerpDestroy(slerp);
    }
}

TEST_F(QzSlerpTest, ResultMayBeAnEnd) {
    QzSlerp* slerp = QzSlerpCreate(qzSLERPREFERSTART);
    QvMatrix start, end;
    QvMatrixSetIdentity(&start);
    QvMatrixSetIdentity(&end);
    const QvV3d x = {1, 0, 0};
    QvMatrixRotate(&end, &x, 60, qvCOMBINE_REPLACE);
    start.pos = {0, 0, 4};
    QzSlerpInitialize(slerp, &start, &end);
    // The position 4 blends with 0 to 2. The inputs must be read before the result is written;
    // from here on the slerp's start is this result.
    QzSlerpGetMatrix(slerp, &start, 0.5f);  // writes over the referenced start
    ExpectRow(start.pos, 0, 0, 2, 1e-6f);
    QzSlerpDestroy(slerp);
}

TEST_F(QzSlerpTest, CreateWithoutMemoryRecordsTheSize) {
    // Refuses the next allocation; setting it to -1 below lifts the limit again.
    memory.allowed = 0;
    EXPECT_EQ(QzSlerpCreate(0), nullptr);
    const QvError error = PendingError();
    EXPECT_EQ(error.errorCode, E_QV_NOMEM);
    memory.allowed = -1;
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Unable to allocate " +
                                                  std::to_string(sizeof(QzSlerp)) + " bytes of memory"));
    }
}

TEST_F(QzSlerpTest, NullArgumentsReturnNull) {
    QzQuatSlerpCache cache;
    QzQuat q = Q(0, 0, 0, 1);
    EXPECT_EQ(QzQuatSetupSlerpCache(&q, nullptr, &cache), nullptr);
    EXPECT_EQ(QzQuatSlerp(nullptr, &q, &q, 0.5f, &cache), nullptr);
    EXPECT_EQ(QzQuatSlerpArgand(&q, &q, &q, 0.5f, nullptr), nullptr);
    // The destination is null too, so neither argument may be touched before the check.
    EXPECT_EQ(QzSlerpGetMatrix(nullptr, nullptr, 0.5f), nullptr);
    // Destroying nothing reports false, where destroying a real slerp gives true.
    EXPECT_FALSE(QzSlerpDestroy(nullptr));
}

}  // namespace
