/*
 * Checks matrix inversion, orthonormalisation and rotation recovery on small matrices whose
 * results can be worked out by hand. The fixture opens the math modules and records debug reports,
 * so a test can look at both the result and the checks that fired. Flags matter as much as rows:
 * here 0x20000 marks an identity and the low two bits orthonormal axes, and they pick the way a
 * matrix is inverted. Results that pass through the estimate are compared with a tolerance, plain
 * copies exactly.
 */
#include "vandre/src/qvmatrixinv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"

namespace {

using test::TakeError;

using test::AssertConditions;

// The estimate's documented bound, relative.
constexpr float estimateError = 1.5f / 4096.0f;
constexpr float rounding = 1e-5f;

QvMatrix Rows(QvV3d right, QvV3d up, QvV3d at, QvV3d pos, uint32_t flags) {
    QvMatrix m = {};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    m.flags = flags;
    return m;
}

QvMatrix Identity() { return Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x20003); }

void ExpectRow(const QvV3d& row, float x, float y, float z, float tolerance = 0.0f) {
    EXPECT_NEAR(row.x, x, tolerance);
    EXPECT_NEAR(row.y, y, tolerance);
    EXPECT_NEAR(row.z, z, tolerance);
}

float Length(const QvV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class QvMatrixInvTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules.emplace();
        ASSERT_TRUE(modules->Opened());
        TakeError();
    }

    std::vector<std::string> Asserts() const {
        return AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    // A rotation as the matrix module builds it.
    static QvMatrix Rotation(QvV3d axis, float degrees, QvV3d pos = {0, 0, 0}) {
        QvMatrix m = Identity();
        // The axis need not have unit length: (0, -2, 0) is used below and comes back as (0, -1,
        // 0).
        QvMatrixRotate(&m, &axis, degrees, qvCOMBINE_REPLACE);
        m.pos = pos;
        return m;
    }

    // Right-handed, unit axes within the estimate, perpendicular.
    static void ExpectOrthonormalFrame(const QvMatrix& m) {
        for (const QvV3d* axis : {&m.right, &m.up, &m.at})
            EXPECT_NEAR(Length(*axis), 1.0f, 2 * estimateError);
        EXPECT_NEAR(_qvMatrixOrthogonalError(&m), 0.0f, 1e-6f);
        // A mirrored frame would pass the checks above; its determinant of -1 fails here.
        EXPECT_NEAR(_qvMatrixDeterminant(&m), 1.0f, 4 * estimateError);
    }

    // Declared before the modules, so it is destroyed after them and can still record what their
    // closing reports.
    test::RecordingEngineDebugHandler debug;
    std::optional<test::EngineMathModules> modules;
};

TEST_F(QvMatrixInvTest, AnOrthonormalMatrixInvertsByTransposition) {
    const QvMatrix m = Rotation({0, 0, 1}, 90.0f, {1, 2, 3});
    ASSERT_EQ(m.flags, 3u);
    QvMatrix inverse;
    EXPECT_EQ(QvMatrixInvert(&inverse, &m), &inverse);
    ExpectRow(inverse.right, m.right.x, m.up.x, m.at.x);
    ExpectRow(inverse.up, m.right.y, m.up.y, m.at.y);
    ExpectRow(inverse.at, m.right.z, m.up.z, m.at.z);
    // The new position is minus the old one measured along the old axes: right is about (0, 1, 0),
    // up (-1, 0, 0) and at (0, 0, 1), so (1, 2, 3) gives -(2, -1, 3). The rows above are copied
    // elements and compare exactly.
    ExpectRow(inverse.pos, -2, 1, -3, 8 * estimateError);
    EXPECT_EQ(inverse.flags, 3u);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, OtherMatricesInvertByTheAdjugate) {
    const QvMatrix diagonal = Rows({2, 0, 0}, {0, 4, 0}, {0, 0, 8}, {2, 4, 8}, 0x40);
    QvMatrix inverse;
    // The factors are powers of two, so 1/2, 1/4 and 1/8 are exact and need no tolerance. The
    // position becomes -(2/2, 4/4, 8/8), and the 0x40 of the source flags does not reach the
    // result.
    QvMatrixInvert(&inverse, &diagonal);
    ExpectRow(inverse.right, 0.5f, 0, 0);
    ExpectRow(inverse.up, 0, 0.25f, 0);
    ExpectRow(inverse.at, 0, 0, 0.125f);
    ExpectRow(inverse.pos, -1, -1, -1);
    EXPECT_EQ(inverse.flags, 0u);

    // A sheared, scaled, moved matrix: its product with the inverse is the identity.
    const QvMatrix m = Rows({1, 2, 0}, {0, 1, 3}, {4, 0, 1}, {5, -6, 7}, 0);
    // The determinant is 1 * (1 - 0) - 2 * (0 - 12) = 25, and 1/25 has no exact float, hence the
    // tolerance on the product.
    QvMatrixInvert(&inverse, &m);
    QvMatrix product;
    QvMatrixMultiply(&product, &m, &inverse);
    ExpectRow(product.right, 1, 0, 0, rounding);
    ExpectRow(product.up, 0, 1, 0, rounding);
    ExpectRow(product.at, 0, 0, 1, rounding);
    ExpectRow(product.pos, 0, 0, 0, rounding);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, ASingularMatrixGivesItsUnscaledAdjugate) {
    const QvMatrix singular = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, 0);
    QvMatrix inverse;
    // With a determinant of zero the cofactors are stored undivided; the one that is not zero is
    // at.z = 1 * 1 - 0 * 0. The call still returns dst and sets no error, so a caller who cares
    // has to test the determinant.
    EXPECT_EQ(QvMatrixInvert(&inverse, &singular), &inverse);
    ExpectRow(inverse.right, 0, 0, 0);
    ExpectRow(inverse.up, 0, 0, 0);
    ExpectRow(inverse.at, 0, 0, 1);
    EXPECT_EQ(inverse.flags, 0u);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, AnIdentityFlaggedMatrixIsCopiedWhileTheShortcutIsOn) {
    const QvMatrix nearly = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.05f, 0, 0}, 0x20003);
    QvMatrix result;
    // The sign of pos.x tells the paths apart: a copy keeps 0.05, an inversion gives -0.05. The
    // offset is small enough to pass the identity check unreported.
    QvMatrixInvert(&result, &nearly);
    ExpectRow(result.pos, 0.05f, 0, 0);
    EXPECT_EQ(result.flags, 0x20003u);
    EXPECT_TRUE(debug.reports.empty());

    // Off, the orthonormal bits choose the transpose.
    ASSERT_TRUE(_qvMatrixSetOptimizations(0));
    QvMatrixInvert(&result, &nearly);
    ExpectRow(result.pos, -0.05f, 0, 0);
    EXPECT_EQ(result.flags, 3u);

    // On again, an identity flag that lies is reported.
    ASSERT_TRUE(_qvMatrixSetOptimizations(0x20000));
    const QvMatrix lying = Rows({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x20000);
    // The copy keeps the 2 where an inverse would hold 0.5: the flag is followed even when the
    // check reports it.
    QvMatrixInvert(&result, &lying);
    EXPECT_EQ(result.right.x, 2.0f);
    EXPECT_EQ(Asserts(), test::Reported({"qvMatrixIsIdentity(src, _IDENTITY_TOL)"}));
}

TEST_F(QvMatrixInvTest, InvertingIntoTheSourceIsReportedYetRight) {
    QvMatrix m = Rows({2, 0, 0}, {0, 4, 0}, {0, 0, 8}, {2, 4, 8}, 0);
    // Flags of 0 send this through the adjugate, and the rotation below goes through the
    // transpose. Both have to take what they need from the source before overwriting it.
    QvMatrixInvert(&m, &m);
    ExpectRow(m.right, 0.5f, 0, 0);
    ExpectRow(m.pos, -1, -1, -1);
    QvMatrix turned = Rotation({0, 0, 1}, 90.0f, {1, 2, 3});
    QvMatrixInvert(&turned, &turned);
    ExpectRow(turned.pos, -2, 1, -3, 8 * estimateError);
    EXPECT_EQ(Asserts(), test::Reported({"dst != src", "dst != src"}));
}

TEST_F(QvMatrixInvTest, OrthoNormalizeOfTheIdentityForgetsTheIdentityFlag) {
    QvMatrix m = Identity();
    m.pos = {1, 2, 3};
    // Working in place reports nothing here, unlike inversion. The axes are rescaled with the
    // estimate and may end slightly off 1, so the result counts as orthonormal but no longer as an
    // identity.
    EXPECT_EQ(QvMatrixOrthoNormalize(&m, &m), &m);
    ExpectRow(m.right, 1, 0, 0, estimateError);
    ExpectRow(m.up, 0, 1, 0, estimateError);
    ExpectRow(m.at, 0, 0, 1, estimateError);
    ExpectRow(m.pos, 1, 2, 3);
    EXPECT_EQ(m.flags, 3u);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, OrthoNormalizeKeepsTheMostNearlyPerpendicularPair) {
    struct Case {
        const char* name;
        QvMatrix src;
        QvV3d right, up, at;
    };
    // In the first case the raw dot products are 0.2 for right and up, 0.02 for up and at, 0.1 for
    // at and right, so up and at are the pair. Up is only scaled, right becomes up x at = (1,
    // -0.2, -0.1) at unit length, and at follows from right x up. A zero axis has a dot of 0 with
    // both others and would win by that rule, hence its own cases.
    const Case cases[] = {
        // The pair with the smallest |dot| is kept; the first of the cyclic
        // order keeps its direction, the others are rebuilt from it.
        {"up and at kept", Rows({1, 0, 0}, {0.2f, 1, 0}, {0.1f, 0, 1}, {0, 0, 0}, 0),
         {0.9759f, -0.19518f, -0.09759f}, {0.19612f, 0.98058f, 0}, {0.09569f, -0.01914f, 0.99523f}},
        {"at and right kept", Rows({1, 0, 0}, {0.3f, 1, 0.2f}, {0.05f, 0, 1}, {0, 0, 0}, 0),
         {0.99875f, 0, -0.04994f}, {0, 1, 0}, {0.04994f, 0, 0.99875f}},
        {"right and up kept", Rows({1, 0.05f, 0}, {0, 1, 0.3f}, {0.2f, 0.1f, 1}, {0, 0, 0}, 0),
         {0.99875f, 0.04994f, 0}, {-0.04783f, 0.95653f, 0.28768f}, {0.01437f, -0.28732f, 0.95773f}},
        // A zero right is rebuilt from up and at.
        {"zero right", Rows({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0), {1, 0, 0}, {0, 1, 0},
         {0, 0, 1}},
        // A zero at is rebuilt from right and up.
        {"zero at", Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0), {0, 1, 0}, {-1, 0, 0},
         {0, 0, 1}},
        // Left-handed: the rebuilt axis is reversed.
        {"mirrored", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}, 0), {1, 0, 0}, {0, 1, 0},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvMatrix dst = {};
        // Leftover bits show what happens to the flags of dst: 0x20000 is cleared, 0x40 stays and
        // 3 is added, giving 0x43.
        dst.flags = 0x20040;
        EXPECT_EQ(QvMatrixOrthoNormalize(&dst, &c.src), &dst);
        ExpectRow(dst.right, c.right.x, c.right.y, c.right.z, 4 * estimateError);
        ExpectRow(dst.up, c.up.x, c.up.y, c.up.z, 4 * estimateError);
        ExpectRow(dst.at, c.at.x, c.at.y, c.at.z, 4 * estimateError);
        EXPECT_EQ(dst.flags, 0x43u);
        ExpectOrthonormalFrame(dst);
    }
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, OrthoNormalizeOfADriftedRotationRestoresIt) {
    QvMatrix drifted = Rotation({1, 2, 3}, 40.0f, {4, 5, 6});
    drifted.right.x += 0.01f;
    drifted.up.z -= 0.02f;
    drifted.at.y *= 1.03f;
    QvMatrix fixed;
    QvMatrixOrthoNormalize(&fixed, &drifted);
    ExpectOrthonormalFrame(fixed);
    ExpectRow(fixed.pos, 4, 5, 6);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixInvTest, OrthoNormalizeOfTooFewAxesLeavesZeroAxes) {
    QvMatrix m = Rows({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0x20000);
    // Two usable axes are needed to rebuild the third. With one, even the good at row comes out
    // zero, while the position stays, the flags still become 3 and no error is set.
    EXPECT_EQ(QvMatrixOrthoNormalize(&m, &m), &m);
    ExpectRow(m.right, 0, 0, 0);
    ExpectRow(m.up, 0, 0, 0);
    ExpectRow(m.at, 0, 0, 0);
    ExpectRow(m.pos, 1, 1, 1);
    EXPECT_EQ(m.flags, 3u);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    // The result check of the debug variant notices.
    EXPECT_EQ(Asserts(), test::Reported({
                             "qvMatrixIsNormal(dst, _NORMAL_TOL) && "
                             "qvMatrixIsOrthogonal(dst, _ORTHOGONAL_TOL) && "
                             "((_DETERMINANT_TOL <= _qvMatrixDeterminant(dst)))"}));
}

TEST_F(QvMatrixInvTest, QueryRotateRecoversAxisAndAngle) {
    struct Case {
        const char* name;
        QvMatrix matrix;
        QvV3d axis;
        float angle;
        float tolerance;
    };
    // The angles run from 0 to 180 degrees, so the axis carries the sense of the turn, as in the
    // -y case. At 180 degrees the differences of opposite off-diagonal elements vanish; about x
    // the diagonal is (1, -1, -1), and (d + 1) / 2 gives the squared axis (1, 0, 0).
    const Case cases[] = {
        {"identity", Identity(), {0, 0, 0}, 0.0f, 0.0f},
        {"90 about z", Rotation({0, 0, 1}, 90.0f), {0, 0, 1}, 90.0f, 1e-4f},
        {"30 about -y", Rotation({0, -2, 0}, 30.0f), {0, -1, 0}, 30.0f, 1e-3f},
        {"130 about (1, 1, 1)", Rotation({1, 1, 1}, 130.0f), {0.57735f, 0.57735f, 0.57735f}, 130.0f,
         1e-3f},
        // About 180 degrees: the axis comes from the diagonal.
        {"180 about x", Rotation({1, 0, 0}, 180.0f), {1, 0, 0}, 180.0f, 1e-3f},
        {"180 about y", Rotation({0, 1, 0}, 180.0f), {0, 1, 0}, 180.0f, 1e-3f},
        {"180 about z", Rotation({0, 0, 1}, 180.0f), {0, 0, 1}, 180.0f, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvV3d axis = {9, 9, 9}, center = {9, 9, 9};
        float angle = -1.0f;
        EXPECT_EQ(QvMatrixQueryRotate(&c.matrix, &axis, &angle, &center), &c.matrix);
        ExpectRow(axis, c.axis.x, c.axis.y, c.axis.z, c.tolerance);
        EXPECT_NEAR(angle, c.angle, c.tolerance * 100);
    }
}

TEST_F(QvMatrixInvTest, QueryRotateFindsTheFixedPointWhenThereIsOne) {
    const QvMatrix identity = Identity();
    QvV3d axis, center = {9, 9, 9};
    float angle;
    QvMatrixQueryRotate(&identity, &axis, &angle, &center);
    ExpectRow(center, 0, 0, 0);

    // Halving about (2, 4, 6): x -> 0.5 x + (1, 2, 3).
    const QvMatrix half = Rows({0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {1, 2, 3}, 0);
    // The fixed point solves c = 0.5 c + (1, 2, 3), so c = (1, 2, 3) / 0.5. The trace of 1.5 alone
    // would suggest acos(0.25), about 75.5 degrees, but with no off-diagonal elements both axis
    // and angle come back as zero.
    QvMatrixQueryRotate(&half, &axis, &angle, &center);
    ExpectRow(center, 2, 4, 6);
    ExpectRow(axis, 0, 0, 0);
    EXPECT_EQ(angle, 0.0f);
}

TEST_F(QvMatrixInvTest, BadArgumentsAreReportedAndNothingIsWritten) {
    const QvMatrix m = Identity();
    QvV3d axis = {9, 9, 9};
    float angle = 9.0f;
    // The missing center is noticed before the axis or the angle is written, so both keep their 9.
    EXPECT_EQ(QvMatrixQueryRotate(&m, &axis, &angle, nullptr), nullptr);
    EXPECT_EQ(axis.x, 9.0f);
    EXPECT_EQ(angle, 9.0f);
    EXPECT_EQ(QvMatrixInvert(nullptr, &m), nullptr);
    EXPECT_EQ(QvMatrixOrthoNormalize(nullptr, &m), nullptr);

    modules.reset();
    QvMatrix result;
    EXPECT_EQ(QvMatrixInvert(&result, &m), &result);  // without the module: no shortcut
    // Copy and transpose give the same rows for an identity, so the flags show the path: the
    // shortcut would have kept 0x20003.
    EXPECT_EQ(result.flags, 3u);
    EXPECT_EQ(Asserts(), test::Reported({"center", "dst", "dst",
                                                   "matrixModule.numInstances"}));
}

}  // namespace
