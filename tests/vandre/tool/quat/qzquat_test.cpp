/*
 * Checks quaternion arithmetic, logarithms and powers, rotations and matrix conversion against
 * values worked by hand or in double precision. The functions write through a result pointer, and
 * those that can refuse return null or false and leave the result alone. Rotations built from an
 * axis carry the error of an estimated normalisation, so they are compared with a looser bound
 * than plain arithmetic. Taking the pending error clears it, so each refusal is read straight
 * after its call.
 */
#include "vandre/tool/quat/qzquat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qverror.h"

namespace {

// About seventeen float steps at 1.0, enough for the rounding of a few operations.
constexpr float tolerance = 2e-6f;
// QvV3dNormalize scales by the reciprocal square root estimate.
constexpr float estimateError = 1.5f / 4096.0f;

// The vector part comes first and the scalar last, so Q(0, 0, 0, 1) is the identity.
QzQuat Q(float x, float y, float z, float w) { return {{x, y, z}, w}; }

// An eps of 0 demands equal values; the tests use it to prove that a refused call left its result
// untouched.
void ExpectQuat(const QzQuat& q, float x, float y, float z, float w, float eps = tolerance) {
    EXPECT_NEAR(q.imagPart.x, x, eps);
    EXPECT_NEAR(q.imagPart.y, y, eps);
    EXPECT_NEAR(q.imagPart.z, z, eps);
    EXPECT_NEAR(q.scalarPart, w, eps);
}

// An exact rotation matrix (rows from a unit quaternion worked in double).
QvMatrix RotationMatrix(const QvV3d& axis, double degrees) {
    // The axis may have any length but zero, since the length is divided out below.
    const double length = std::sqrt(double{axis.x} * axis.x + double{axis.y} * axis.y +
                                    double{axis.z} * axis.z);
    // Half the angle in radians, because a quaternion holds half-angles: 180 degrees gives pi/2,
    // and so w = 0.
    const double h = degrees * 3.14159265358979323846 / 360.0;
    const double x = axis.x * std::sin(h) / length, y = axis.y * std::sin(h) / length,
                 z = axis.z * std::sin(h) / length, w = std::cos(h);
    auto f = [](double v) { return static_cast<float>(v); };
    QvMatrix m = {};
    // Each row is the image of one axis. For 90 degrees about z, z and w are both 0.7071, so right
    // is (1 - 1, 2 * 0.5, 0) = (0, 1, 0): x turns into y.
    m.right = {f(1 - 2 * (y * y + z * z)), f(2 * (x * y + w * z)), f(2 * (z * x - w * y))};
    m.up = {f(2 * (x * y - w * z)), f(1 - 2 * (x * x + z * z)), f(2 * (y * z + w * x))};
    m.at = {f(2 * (z * x + w * y)), f(2 * (y * z - w * x)), f(1 - 2 * (x * x + y * y))};
    m.flags = qvMATRIXTYPEORTHONORMAL;
    return m;
}

using QzQuatTest = test::StartedEngineTest;

TEST_F(QzQuatTest, ComponentArithmetic) {
    const QzQuat a = Q(1, 2, 3, 4);
    const QzQuat b = Q(0.5f, -1, 2, -3);
    QzQuat r;
    QzQuatAdd(&r, &a, &b);
    ExpectQuat(r, 1.5f, 1, 5, 1);
    QzQuatSub(&r, &a, &b);
    ExpectQuat(r, 0.5f, 3, 1, 7);
    r = a;
    QzQuatIncrement(&r, &b);
    ExpectQuat(r, 1.5f, 1, 5, 1);
    // The result is a with its scalar changed, 4 + 2 = 6. What r held before does not enter into
    // it.
    QzQuatIncrementRealPart(&r, 2, &a);
    ExpectQuat(r, 1, 2, 3, 6);
    QzQuatDecrementRealPart(&r, 2, &a);
    ExpectQuat(r, 1, 2, 3, 2);
    QzQuatNegate(&r, &a);
    ExpectQuat(r, -1, -2, -3, -4);
    QzQuatConjugate(&r, &a);
    ExpectQuat(r, -1, -2, -3, 4);
    QzQuatScale(&r, &a, 0.5f);
    ExpectQuat(r, 0.5f, 1, 1.5f, 2);
    // 1 + 4 + 9 + 16 = 30. Small whole numbers are exact in float, so equality can be asked for.
    EXPECT_EQ(QzQuatModulusSquared(&a), 30.0f);
    EXPECT_EQ(QzQuatModulus(&a), std::sqrt(30.0f));
    QzQuatSquare(&r, &a);
    // The square has the vector part 2wv = 8 * (1, 2, 3) and the scalar w * w - |v|^2 = 16 - 14.
    ExpectQuat(r, 8, 16, 24, 16 - 14);
    // In place.
    r = a;
    // With the result on top of the operand, writing a component before the last read of it would
    // spoil the rest.
    QzQuatSquare(&r, &r);
    ExpectQuat(r, 8, 16, 24, 2);
}

TEST_F(QzQuatTest, HamiltonProductAppliesTheSecondFirst) {
    QzQuat i = Q(1, 0, 0, 0), j = Q(0, 1, 0, 0), r;
    QzQuatMultiply(&r, &i, &j);
    ExpectQuat(r, 0, 0, 1, 0);  // ij = k
    QzQuatMultiply(&r, &j, &i);
    ExpectQuat(r, 0, 0, -1, 0);

    // rx then rz on a vector equals the product rz rx.
    QzQuat rx, rz, both;
    const QvV3d x = {1, 0, 0}, z = {0, 0, 1};
    // Both turns come from QzQuatRotate, which normalises the axis by estimate, hence the looser
    // bound on the vectors below.
    QzQuatRotate(&rx, &x, 90, qvCOMBINE_REPLACE);
    QzQuatRotate(&rz, &z, 90, qvCOMBINE_REPLACE);
    QzQuatMultiply(&both, &rz, &rx);
    const QvV3d y = {0, 1, 0};
    QvV3d once, twice, direct;
    QzQuatTransformVectors(&once, &y, 1, &rx);
    QzQuatTransformVectors(&twice, &once, 1, &rz);
    QzQuatTransformVectors(&direct, &y, 1, &both);
    EXPECT_NEAR(direct.x, twice.x, estimateError);
    EXPECT_NEAR(direct.y, twice.y, estimateError);
    EXPECT_NEAR(direct.z, twice.z, estimateError);
    EXPECT_NEAR(twice.x, 0, estimateError);  // y -> z -> z
    EXPECT_NEAR(twice.z, 1, estimateError);
}

TEST_F(QzQuatTest, ReciprocalLeavesTheResultOfZeroUntouched) {
    QzQuat r = Q(9, 9, 9, 9);
    const QzQuat zero = Q(0, 0, 0, 0);
    // The reciprocal is the conjugate over the squared modulus, which zero does not have. The
    // nines must survive exactly, as there is no result to give.
    QzQuatReciprocal(&r, &zero);
    ExpectQuat(r, 9, 9, 9, 9, 0);
    // The conjugate of 2k is -2k, and dividing by the squared modulus 4 gives -0.5k.
    const QzQuat q = Q(0, 0, 2, 0);
    QzQuatReciprocal(&r, &q);
    ExpectQuat(r, 0, 0, -0.5f, 0);
}

TEST_F(QzQuatTest, SquareRoot) {
    struct Case {
        QzQuat q;
        // A negative real has infinitely many roots, and the function settles on the x axis:
        // (2i)^2 = -4. For k the root is half the turn, with both parts 0.7071: squaring gives 2 *
        // 0.5 = 1 on z and 0.5 - 0.5 = 0 in the scalar.
        QzQuat root;
    } const cases[] = {
        {Q(0, 0, 0, -4), Q(2, 0, 0, 0)},
        {Q(0, 0, 0, 4), Q(0, 0, 0, 2)},
        {Q(0, 0, 1, 0), Q(0, 0, std::sqrt(0.5f), std::sqrt(0.5f))},
    };
    for (const Case& c : cases) {
        QzQuat r;
        QzQuatSquareRoot(&r, &c.q);
        ExpectQuat(r, c.root.imagPart.x, c.root.imagPart.y, c.root.imagPart.z, c.root.scalarPart);
        QzQuat square;
        QzQuatSquare(&square, &r);
        // Squaring doubles the root's relative error, hence the wider bound.
        ExpectQuat(square, c.q.imagPart.x, c.q.imagPart.y, c.q.imagPart.z, c.q.scalarPart, 1e-5f);
    }
}

TEST_F(QzQuatTest, LogExpAndPower) {
    const float inf = std::numeric_limits<float>::infinity();
    QzQuat r;
    const QzQuat zero = Q(0, 0, 0, 0);
    QzQuatLog(&r, &zero);
    // The logarithm of a modulus of zero is minus infinity. The vector part must come out as zero
    // and not as NaN, though a zero vector has no direction.
    EXPECT_EQ(r.scalarPart, -inf);
    // The scalar has been checked above, so a 0 stands in for the infinity and the helper judges
    // just the vector part.
    ExpectQuat(Q(r.imagPart.x, r.imagPart.y, r.imagPart.z, 0), 0, 0, 0, 0, 0);

    const QzQuat identity = Q(0, 0, 0, 1);
    // The identity has no axis either: its vector part is zero, and dividing by that length would
    // give NaN.
    QzQuatUnitLog(&r, &identity);
    ExpectQuat(r, 0, 0, 0, 0, 0);

    // A 90-degree turn about z: log is (0, 0, pi/4, 0); exp undoes it.
    const QzQuat turn = Q(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    QzQuatLog(&r, &turn);
    ExpectQuat(r, 0, 0, 0.78539819f, 0);
    QzQuat back;
    QzQuatExp(&back, &r);
    ExpectQuat(back, 0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    // The scalar part of r is 0, so its exponential contributes a factor of 1 and the unit form
    // must agree with the general one.
    QzQuatUnitExp(&back, &r);
    ExpectQuat(back, 0, 0, std::sqrt(0.5f), std::sqrt(0.5f));

    // Half powers halve the angle; a general power of 2q scales by 2^e.
    QzQuatUnitPow(&r, &turn, 0.5f);
    // The turn's half-angle is 45 degrees. The power 0.5 takes it to 22.5, which is 0.3927
    // radians.
    ExpectQuat(r, 0, 0, std::sin(0.39269909f), std::cos(0.39269909f));
    const QzQuat twice = Q(0, 0, 2 * std::sqrt(0.5f), 2 * std::sqrt(0.5f));
    // The modulus 2 squares to 4 and the half-angle 45 doubles to 90, leaving 4 on z and nothing
    // in the scalar.
    QzQuatPow(&r, &twice, 2);
    ExpectQuat(r, 0, 0, 4, 0, 1e-5f);

    // The logarithm reads all of q before it writes.
    r = turn;
    QzQuatLog(&r, &r);
    ExpectQuat(r, 0, 0, 0.78539819f, 0);
}

TEST_F(QzQuatTest, RotateCombinesInBothOrders) {
    const QvV3d z = {0, 0, 5};  // any length
    const QvV3d x = {1, 0, 0};
    QzQuat q;
    ASSERT_EQ(QzQuatRotate(&q, &z, 90, qvCOMBINE_REPLACE), &q);
    ExpectQuat(q, 0, 0, std::sqrt(0.5f), std::sqrt(0.5f), estimateError);

    // On one axis pre and post agree; on two they differ.
    QzQuat pre = q, post = q;
    // The quaternion passed in is both input and result here, unlike with the replacing combine,
    // so it must hold a rotation already.
    QzQuatRotate(&pre, &z, 30, qvCOMBINE_PRE);
    QzQuatRotate(&post, &z, 30, qvCOMBINE_POST);
    ExpectQuat(pre, post.imagPart.x, post.imagPart.y, post.imagPart.z, post.scalarPart, 1e-6f);
    pre = post = q;
    QzQuatRotate(&pre, &x, 90, qvCOMBINE_PRE);
    QzQuatRotate(&post, &x, 90, qvCOMBINE_POST);
    QzQuat rx, expectPre, expectPost;
    QzQuatRotate(&rx, &x, 90, qvCOMBINE_REPLACE);
    // Multiplication applies its second factor first. Pre-combining therefore puts the new turn on
    // the right, to act before q, and post-combining puts it on the left, to act after q.
    QzQuatMultiply(&expectPre, &q, &rx);
    QzQuatMultiply(&expectPost, &rx, &q);
    ExpectQuat(pre, expectPre.imagPart.x, expectPre.imagPart.y, expectPre.imagPart.z,
               expectPre.scalarPart);
    ExpectQuat(post, expectPost.imagPart.x, expectPost.imagPart.y, expectPost.imagPart.z,
               expectPost.scalarPart);
    // Both products have 0.5 on x, z and the scalar. The cross product changes sign with the
    // order, giving y = 0.5 for pre and -0.5 for post, so the gap is 1.
    EXPECT_NEAR(pre.imagPart.y - post.imagPart.y, 1.0f, 1e-3f);
}

TEST_F(QzQuatTest, RotateRefusesNullAndBadCombineLeavingQuat) {
    const QvV3d z = {0, 0, 1};
    QzQuat q = Q(1, 2, 3, 4);
    // The cast makes a combine value that the function does not know. It must refuse before it
    // writes to q.
    EXPECT_EQ(QzQuatRotate(&q, &z, 90, static_cast<QvCombineOp>(3)), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000003");
    // This error and the next have the same text, so each must be taken before the following call
    // to show that both calls record one.
    EXPECT_EQ(QzQuatRotate(&q, nullptr, 90, qvCOMBINE_REPLACE), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000016");
    EXPECT_EQ(QzQuatRotate(nullptr, &z, 90, qvCOMBINE_REPLACE), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000016");
    ExpectQuat(q, 1, 2, 3, 4, 0);
    // The report with the message text exists just in builds that report checks; the error code
    // above is set in both.
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("E_QV_BADPARAM : Invalid Parameter passed. Invalid combination type"),
                  std::string::npos);
    }
}

TEST_F(QzQuatTest, NullArgumentsOfTheLogFamilyRecordAndWriteNothing) {
    using Fn = QzQuat* (*)(QzQuat*, const QzQuat*);
    const QzQuat q = Q(0, 0, 1, 0);
    // The four functions share one signature, so one loop covers them. The sevens in r show that
    // nothing was written before the null was noticed.
    for (Fn fn : {Fn{QzQuatLog}, Fn{QzQuatExp}, Fn{QzQuatUnitLog}, Fn{QzQuatUnitExp}}) {
        QzQuat r = Q(7, 7, 7, 7);
        EXPECT_EQ(fn(&r, nullptr), nullptr);
        EXPECT_EQ(PendingErrorText(), "0/80000016");
        EXPECT_EQ(fn(nullptr, &q), nullptr);
        EXPECT_EQ(PendingErrorText(), "0/80000016");
        ExpectQuat(r, 7, 7, 7, 7, 0);
    }
    QzQuat r;
    EXPECT_EQ(QzQuatPow(&r, nullptr, 2), nullptr);
    EXPECT_EQ(QzQuatUnitPow(nullptr, &q, 2), nullptr);
    QvV3d axis;
    float angle;
    EXPECT_EQ(QzQuatQueryRotate(&q, &axis, nullptr), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000016");
    // A null matrix behaves differently from the nulls above: the call returns false and records
    // no error.
    EXPECT_FALSE(QzQuatConvertFromMatrix(&r, nullptr));
    EXPECT_EQ(PendingErrorText(), "none");
    (void)angle;
}

TEST_F(QzQuatTest, QueryRotateFoldsTheAngleIntoZeroTo180) {
    struct Case {
        const char* what;
        QzQuat q;
        QvV3d axis;
        float angle;
    };
    // A quaternion and its negation are the same turn. (0, 0, h, -h) has the half-angle 135, so
    // 270 degrees about z; negated it is (0, 0, -h, h), half-angle 45, hence 90 about -z. Where
    // there is no turn the axis is reported as zero, since no direction would mean anything.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"zero", Q(0, 0, 0, 0), {0, 0, 0}, 0},
        {"identity", Q(0, 0, 0, 1), {0, 0, 0}, 0},
        {"minus identity", Q(0, 0, 0, -1), {0, 0, 0}, 0},
        {"90 about z", Q(0, 0, h, h), {0, 0, 1}, 90},
        {"270 about z reads as 90 about -z", Q(0, 0, h, -h), {0, 0, -1}, 90},
        {"180 about x", Q(1, 0, 0, 0), {1, 0, 0}, 180},
    };
    for (const Case& c : cases) {
        QvV3d axis;
        float angle;
        ASSERT_EQ(QzQuatQueryRotate(&c.q, &axis, &angle), &c.q) << c.what;
        EXPECT_NEAR(angle, c.angle, 1e-4f) << c.what;
        EXPECT_NEAR(axis.x, c.axis.x, tolerance) << c.what;
        EXPECT_NEAR(axis.y, c.axis.y, tolerance) << c.what;
        EXPECT_NEAR(axis.z, c.axis.z, tolerance) << c.what;
    }

    // Through QzQuatRotate: 270 degrees about +z.
    const QvV3d z = {0, 0, 1};
    QzQuat q;
    QzQuatRotate(&q, &z, 270, qvCOMBINE_REPLACE);
    QvV3d axis;
    float angle;
    QzQuatQueryRotate(&q, &axis, &angle);
    EXPECT_NEAR(angle, 90, 1e-2f);  // the axis was normalised by the estimate
    EXPECT_NEAR(axis.z, -1, estimateError);
}

TEST_F(QzQuatTest, TransformVectorsRotatesAndScalesBySquaredModulus) {
    const QvV3d z = {0, 0, 1};
    QzQuat q;
    QzQuatRotate(&q, &z, 90, qvCOMBINE_REPLACE);
    // The second vector lies along the axis, so the turn must leave it as it is, length included.
    const QvV3d in[2] = {{1, 0, 0}, {0, 0, 3}};
    QvV3d out[2];
    EXPECT_EQ(QzQuatTransformVectors(out, in, 2, &q), out);
    EXPECT_NEAR(out[0].x, 0, 1e-3f);
    EXPECT_NEAR(out[0].y, 1, 1e-3f);
    EXPECT_NEAR(out[1].z, 3, 1e-2f);

    // The length of q is not divided out: a modulus of 2 multiplies vectors by 2 * 2 = 4.
    const QzQuat doubled = Q(0, 0, 0, 2);
    QzQuatTransformVectors(out, in, 1, &doubled);
    EXPECT_EQ(out[0].x, 4);
}

TEST_F(QzQuatTest, ConvertFromMatrixTakesEachBranch) {
    // One matrix per branch, from rotations whose quaternions are known.
    struct Case {
        const char* what;
        QvV3d axis;
        float degrees;
    };
    // A rotation's trace is 1 + 2cos(angle): about 2.53 at 40 degrees, -1 at 180 and -0.97 at 170.
    // At 180 the scalar part is zero and cannot serve as a divisor, so the largest diagonal
    // element decides which component is worked out first.
    const Case cases[] = {
        {"positive trace", {1, 2, 3}, 40},
        {"x dominant (180 about x)", {1, 0, 0}, 180},
        {"y dominant (180 about y)", {0, 1, 0}, 180},
        {"z dominant (180 about z)", {0, 0, 1}, 180},
        {"x dominant off-axis", {1, 0.2f, 0.1f}, 170},
    };
    for (const Case& c : cases) {
        const QvMatrix m = RotationMatrix(c.axis, c.degrees);
        QzQuat q;
        ASSERT_TRUE(QzQuatConvertFromMatrix(&q, &m)) << c.what;
        QvMatrix back;
        // The check compares matrices and not quaternions, because q and -q are both right answers
        // and give the same matrix.
        QzQuatUnitConvertToMatrix(&q, &back);
        for (const auto& [got, want] : {std::pair{back.right, m.right}, std::pair{back.up, m.up},
                                        std::pair{back.at, m.at}}) {
            EXPECT_NEAR(got.x, want.x, 1e-5f) << c.what;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << c.what;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << c.what;
        }
        EXPECT_EQ(back.flags, qvMATRIXTYPEORTHONORMAL);
        // A quaternion has no translation, so the conversion must clear the position and not leave
        // it as it was.
        EXPECT_EQ(back.pos.x, 0);
    }
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QzQuatTest, ConvertFromMatrixTiesGoToTheLaterAxis) {
    // right.x = up.y = at.z = -1/3: the Z branch, whose z is sqrt(at.z - ...)/2.
    QvMatrix m = {};
    // The three diagonal elements are equal and their sum is about -1, so the trace branch is out
    // and the tie alone decides the axis.
    const float t = -1.0f / 3.0f;
    m.right = {t, 0, 0};
    m.up = {0, t, 0};
    m.at = {0, 0, t};
    QzQuat q;
    QzQuatConvertFromMatrix(&q, &m);  // not a rotation: the debug variant says so
    // The expression is 1 - t = 4/3, whose root halved is about 0.577. It is written in this order
    // so that the rounding matches and equality holds.
    EXPECT_EQ(q.imagPart.z, std::sqrt(t - (t + t) + 1.0f) * 0.5f);
    EXPECT_EQ(q.imagPart.x, 0);
    EXPECT_EQ(q.imagPart.y, 0);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts().size(), 1u);
    }
}

TEST_F(QzQuatTest, MatrixRoundTripGivesTheQuaternionOrItsNegation) {
    const QvV3d axis = {0.3f, -0.5f, 0.8f};
    // 250 degrees gives a half-angle of 125 and a negative scalar, so the way back through the
    // matrix may return the negated quaternion.
    for (float degrees : {10.0f, 100.0f, 179.0f, 250.0f}) {
        QzQuat q;
        QzQuatRotate(&q, &axis, degrees, qvCOMBINE_REPLACE);
        // The estimated normalisation leaves q slightly off unit length, and the unit conversion
        // below does not correct for that.
        QzQuatScale(&q, &q, 1.0f / QzQuatModulus(&q));
        QvMatrix m;
        QzQuatUnitConvertToMatrix(&q, &m);
        QzQuat back;
        QzQuatConvertFromMatrix(&back, &m);
        // Opposite signs of the scalars mean that the negation came back. At 179 degrees the
        // scalar is still about 0.0087, far above rounding error, so its sign can be relied on.
        const float sign = back.scalarPart * q.scalarPart < 0 ? -1.0f : 1.0f;
        ExpectQuat(back, sign * q.imagPart.x, sign * q.imagPart.y, sign * q.imagPart.z,
                   sign * q.scalarPart, 1e-5f);

        // The general conversion divides by the squared modulus.
        QzQuat scaled;
        // A modulus of 3 would scale the matrix by 9 if it were not divided out; the result must
        // equal the unit quaternion's matrix.
        QzQuatScale(&scaled, &q, 3);
        QvMatrix general;
        QzQuatConvertToMatrix(&scaled, &general);
        EXPECT_NEAR(general.right.x, m.right.x, 1e-5f);
        EXPECT_NEAR(general.at.y, m.at.y, 1e-5f);
        EXPECT_EQ(general.flags, qvMATRIXTYPEORTHONORMAL);
    }
}

}  // namespace
