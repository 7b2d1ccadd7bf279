/*
 * Checks the vector math calls, by exact float comparison where the result is exact or correctly
 * rounded and by a relative bound where it is compared with the ideal quotient. The fixture opens
 * the math modules before each test and records debug reports, so a test can check the returned
 * value, the pending error and the reported asserts together. The transform tests share one sample
 * matrix. The slot tests look at the function pointers behind the transforms and swap one of them
 * for a stub.
 */
#include "vandre/src/qvvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvmatrix.h"

namespace {

using test::TakeError;

// The estimate's documented bound, relative.
constexpr float estimateError = 1.5f / 4096.0f;

using test::AssertConditions;

class QvVectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // modules that did not open.
        modules.emplace();
        ASSERT_TRUE(modules->Opened());
        // Takes whatever error the opening left pending, so that a later E_QV_NOERROR check speaks
        // only for the test's own calls.
        TakeError();
    }
    // Resetting an empty optional does nothing, so a test may close the modules itself before this
    // runs.
    void TearDown() override { modules.reset(); }

    std::vector<std::string> Asserts() const {
        return AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    // The bound scales with the expected value: for 0.6 it is about 0.00022. The added 1e-7 keeps
    // the tolerance above zero when the expected value is 0.
    static void ExpectNearRelative(float actual, float expected) {
        EXPECT_NEAR(actual, expected, std::fabs(expected) * estimateError + 1e-7f);
    }

    // Every entry is a small binary fraction, so products and sums with small inputs have no
    // rounding and can be compared with ==. The empty initializer leaves the flag and pad words at
    // zero until a test sets them.
    static QvMatrix SampleMatrix() {
        QvMatrix m = {};
        m.right = {0.5f, 2.0f, -1.0f};
        m.up = {3.0f, -0.25f, 4.0f};
        m.at = {-2.0f, 1.5f, 0.75f};
        m.pos = {10.0f, -20.0f, 30.0f};
        return m;
    }

    // Declared before the modules, so it is constructed first and destroyed last, and exists
    // whenever they open or close.
    test::RecordingEngineDebugHandler debug;
    std::optional<test::EngineMathModules> modules;
};

// The factor is the same on every processor (the estimate instruction is
// not), and within the estimate's bound.
TEST_F(QvVectorTest, TheMaskedFactorIsTheRoundedRootsReciprocalOnEveryProcessor) {
    // 1e-40f lies below the smallest normal float, about 1.18e-38. It must still give a finite
    // factor near 1e20 and not be masked like a zero.
    for (float value : {1.0f, 2.0f, 25.0f, 1e-30f, 3.5e30f, 0.7f, 1e-40f}) {
        const float expected = 1.0f / std::sqrt(value);
        EXPECT_EQ(_qvRecipSqrtEstimate(value), expected) << value;
        // Done in double, so the check itself adds almost no rounding of its own to the product.
        EXPECT_NEAR(expected * std::sqrt(static_cast<double>(value)), 1.0, estimateError) << value;
    }
    EXPECT_EQ(_qvRecipSqrtEstimate(4.0f), 0.5f);
    EXPECT_EQ(_qvRecipSqrtEstimate(std::numeric_limits<float>::infinity()), 0.0f);
    // The plain formula would give infinity for either zero and NaN for the last two; the mask
    // turns all four into 0.
    for (float value : {0.0f, -0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(_qvRecipSqrtEstimate(value), 0.0f) << value;
}

TEST_F(QvVectorTest, NormalizeReturnsTheExactLengthAndScalesByTheEstimate) {
    QvV3d v = {3.0f, 4.0f, 0.0f};
    QvV3d out;
    // The squared length is 25 and the returned length is exactly 5, with no estimate error in it;
    // only the components carry that.
    EXPECT_EQ(QvV3dNormalize(&out, &v), 5.0f);
    ExpectNearRelative(out.x, 0.6f);
    ExpectNearRelative(out.y, 0.8f);
    EXPECT_EQ(out.z, 0.0f);
    // Exact equality pins down how x is made: one multiplication by the factor of the squared
    // length, 25, not of the length.
    EXPECT_EQ(out.x, 3.0f * _qvRecipSqrtEstimate(25.0f));

    // In place, and the internal form returns the factor instead of the length.
    QvV3d w = v;
    EXPECT_EQ(QvV3dNormalize(&w, &w), 5.0f);
    EXPECT_EQ(w.x, out.x);
    EXPECT_EQ(w.y, out.y);
    // Starts again from the unnormalized value, since the call above wrote its result over w.
    w = v;
    EXPECT_EQ(_qvV3dNormalize(&w, &w), _qvRecipSqrtEstimate(25.0f));
    EXPECT_EQ(w.x, out.x);

    QvV2d p = {-5.0f, 12.0f};
    EXPECT_EQ(QvV2dNormalize(&p, &p), 13.0f);
    ExpectNearRelative(p.x, -5.0f / 13.0f);
    ExpectNearRelative(p.y, 12.0f / 13.0f);

    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvVectorTest, AZeroVectorNormalizesToZeroAndOnlyThePublicFormsRaise) {
    const QvV3d zero = {0.0f, 0.0f, 0.0f};
    // The sevens make a write visible: a zero afterwards can only come from the call.
    QvV3d out = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(QvV3dNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    QvError error = TakeError();
    EXPECT_EQ(error.pluginId, 1u);
    EXPECT_EQ(error.errorCode, E_QV_ZEROLENGTH);
    const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
    ASSERT_EQ(errors.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        const std::string text = "E_QV_ZEROLENGTH : A Vector of Zero Length was passed for normalizing";
        // Compares only the end of the text, so anything reported in front of the message does not
        // matter.
        EXPECT_EQ(errors[0].substr(errors[0].size() - text.size()), text);
    }

    out = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(_qvV3dNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);

    const QvV2d zero2 = {0.0f, 0.0f};
    QvV2d out2 = {7.0f, 7.0f};
    EXPECT_EQ(QvV2dNormalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(out2.x, 0.0f);
    EXPECT_EQ(out2.y, 0.0f);
    EXPECT_EQ(TakeError().errorCode, E_QV_ZEROLENGTH);

    // A length that is not a number raises nothing; the factor is masked to 0.
    const QvV3d nan = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f};
    EXPECT_TRUE(std::isnan(QvV3dNormalize(&out, &nan)));
    // The input 1 times the masked factor 0 is 0. The x component is left unchecked, because NaN
    // times 0 is still NaN.
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
}

TEST_F(QvVectorTest, LengthsAreCorrectlyRoundedSquareRoots) {
    const QvV3d a = {1.0f, 2.0f, 2.0f};
    const QvV3d b = {1.0f, 1.0f, 1.0f};
    const QvV2d c = {3.0f, 4.0f};
    const QvV2d d = {1.0f, 1.0f};
    EXPECT_EQ(QvV3dLength(&a), 3.0f);
    // The roots of 3 and 2 are irrational, so equality with std::sqrt holds only if the result is
    // rounded to the same float.
    EXPECT_EQ(QvV3dLength(&b), std::sqrt(3.0f));
    EXPECT_EQ(QvV2dLength(&c), 5.0f);
    EXPECT_EQ(QvV2dLength(&d), std::sqrt(2.0f));
    float root = 0.0f;
    _qvSquareRoot(&root, 2.0f);
    EXPECT_EQ(root, std::sqrt(2.0f));
}

TEST_F(QvVectorTest, ArithmeticWorksInPlace) {
    const QvV3d a = {1.0f, -2.0f, 3.0f};
    const QvV3d b = {0.5f, 4.0f, -1.0f};
    // One running value goes through the steps below, each starting from the last result, so a
    // wrong step also shows in those after it. All values are exact in binary.
    QvV3d v = a;
    QvV3dAdd(&v, &v, &b);
    EXPECT_TRUE(v.x == 1.5f && v.y == 2.0f && v.z == 2.0f);
    QvV3dSub(&v, &v, &b);
    EXPECT_TRUE(v.x == 1.0f && v.y == -2.0f && v.z == 3.0f);
    QvV3dScale(&v, &v, 2.0f);
    EXPECT_TRUE(v.x == 2.0f && v.y == -4.0f && v.z == 6.0f);
    // Adds b times the scale: {2, -4, 6} plus 2 * {0.5, 4, -1} gives {3, 4, 4}. The scale of 0
    // after it must change nothing.
    QvV3dIncrementScaled(&v, &b, 2.0f);
    EXPECT_TRUE(v.x == 3.0f && v.y == 4.0f && v.z == 4.0f);
    QvV3dIncrementScaled(&v, &b, 0.0f);
    EXPECT_TRUE(v.x == 3.0f && v.y == 4.0f && v.z == 4.0f);
    QvV3dNegate(&v, &v);
    EXPECT_TRUE(v.x == -3.0f && v.y == -4.0f && v.z == -4.0f);
    QvV3dAssign(&v, &a);
    EXPECT_TRUE(v.x == 1.0f && v.y == -2.0f && v.z == 3.0f);
    EXPECT_EQ(QvV3dDotProduct(&a, &b), 0.5f - 8.0f - 3.0f);

    // A separate output, because writing over an input is reported and this test ends by requiring
    // no reports.
    QvV3d cross;
    QvV3dCrossProduct(&cross, &a, &b);
    EXPECT_TRUE(cross.x == 2.0f - 12.0f && cross.y == 1.5f + 1.0f && cross.z == 4.0f + 1.0f);

    const QvV2d p = {1.0f, 2.0f};
    const QvV2d q = {-3.0f, 0.5f};
    QvV2d w = p;
    QvV2dAdd(&w, &w, &q);
    EXPECT_TRUE(w.x == -2.0f && w.y == 2.5f);
    QvV2dSub(&w, &w, &q);
    EXPECT_TRUE(w.x == 1.0f && w.y == 2.0f);
    QvV2dScale(&w, &w, -2.0f);
    EXPECT_TRUE(w.x == -2.0f && w.y == -4.0f);
    QvV2dAssign(&w, &q);
    EXPECT_TRUE(w.x == -3.0f && w.y == 0.5f);
    EXPECT_EQ(QvV2dDotProduct(&p, &q), -2.0f);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvVectorTest, ACrossProductIntoAnInputIsReportedYetRight) {
    QvV3d a = {1.0f, 0.0f, 0.0f};
    const QvV3d b = {0.0f, 1.0f, 0.0f};
    QvV3dCrossProduct(&a, &a, &b);
    // z is a.x * b.y - a.y * b.x. Had the new x of 0 been stored before z was computed, z would
    // come out 0 instead of 1.
    EXPECT_TRUE(a.x == 0.0f && a.y == 0.0f && a.z == 1.0f);
    EXPECT_EQ(Asserts(), test::Reported({"ina != out"}));
}

TEST_F(QvVectorTest, PerpendicularsAndLineNormals) {
    const QvV2d x = {1.0f, 0.0f};
    QvV2d out;
    QvV2dPerp(&out, &x);
    // The turn maps (x, y) to (-y, x). Since -0.0f == 0.0f, this comparison accepts either sign of
    // zero.
    EXPECT_TRUE(out.x == -0.0f && out.y == 1.0f);

    struct Case {
        QvV2d from, to, normal;
    };
    // The normal is the unit direction turned the same way: from (1, 1) to (4, 5) the direction is
    // (3, 4), its length 5, and the turned result (-4, 3) / 5 = (-0.8, 0.6).
    const Case cases[] = {
        {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}},
        {{0.0f, 0.0f}, {0.0f, 2.0f}, {-1.0f, 0.0f}},
        {{1.0f, 1.0f}, {4.0f, 5.0f}, {-0.8f, 0.6f}},
        {{2.0f, 3.0f}, {2.0f, 3.0f}, {0.0f, 0.0f}},  // degenerate: no error
    };
    for (const Case& c : cases) {
        QvV2dLineNormal(&out, &c.from, &c.to);
        ExpectNearRelative(out.x, c.normal.x);
        ExpectNearRelative(out.y, c.normal.y);
    }
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
}

TEST_F(QvVectorTest, TransformsApplyTheRowsAndOnlyPointsTakeTheTranslation) {
    QvMatrix m = SampleMatrix();
    // Whatever the flag and pad words hold never reaches an output.
    const uint32_t nanBits = 0x7FC00001;
    // Copies the bit pattern as it is, with no numeric conversion. As a float it is a NaN, which
    // would turn any sum it entered into NaN.
    std::memcpy(&m.flags, &nanBits, 4);
    std::memcpy(&m.pad1, &nanBits, 4);
    std::memcpy(&m.pad2, &nanBits, 4);
    std::memcpy(&m.pad3, &nanBits, 4);

    // A zero input cancels the three rows, so the point result is the translation alone and the
    // vector result is zero.
    const QvV3d zero = {0.0f, 0.0f, 0.0f};
    QvV3d out;
    EXPECT_EQ(QvV3dTransformPoint(&out, &zero, &m), &out);
    EXPECT_TRUE(out.x == 10.0f && out.y == -20.0f && out.z == 30.0f);
    EXPECT_EQ(QvV3dTransformVector(&out, &zero, &m), &out);
    EXPECT_TRUE(out.x == 0.0f && out.y == 0.0f && out.z == 0.0f);

    // Small integers: every order of summation gives the same exact result.
    const QvV3d p = {2.0f, -1.0f, 4.0f};
    QvV3d point = p;
    QvV3dTransformPoint(&point, &point, &m);
    // Each component is a column of the rows weighted by p: x is 2 * 0.5 - 1 * 3 + 4 * -2 + 10 =
    // 0.
    EXPECT_EQ(point.x, 1.0f - 3.0f - 8.0f + 10.0f);
    EXPECT_EQ(point.y, 4.0f + 0.25f + 6.0f - 20.0f);
    EXPECT_EQ(point.z, -2.0f - 4.0f + 3.0f + 30.0f);
    QvV3d vector = p;
    QvV3dTransformVector(&vector, &vector, &m);
    EXPECT_EQ(vector.x, point.x - 10.0f);
    EXPECT_EQ(vector.y, point.y + 20.0f);
    EXPECT_EQ(vector.z, point.z - 30.0f);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvVectorTest, SingleTransformsDoNoArithmeticOnTheFlagsWord) {
    // The engine's matrices carry small integers there: denormals as floats.
    QvMatrix m = SampleMatrix();
    // Bit patterns below 0x00800000 have a zero exponent field, so this value and the 1 in the
    // pads read as denormal floats if a row is loaded as four floats.
    m.flags = 0x20003;
    m.pad1 = m.pad2 = m.pad3 = 1;
    const QvV3d p = {2.0f, -1.0f, 4.0f};
    QvV3d point, vector;
    // Only the two transforms run inside the probe, so the comparisons below cannot affect its
    // answer.
    EXPECT_FALSE(test::TouchesDenormals([&] {
        QvV3dTransformPoint(&point, &p, &m);
        QvV3dTransformVector(&vector, &p, &m);
    }));
    EXPECT_EQ(point.x, 1.0f - 3.0f - 8.0f + 10.0f);
    EXPECT_EQ(vector.z, -2.0f - 4.0f + 3.0f);
}

TEST_F(QvVectorTest, ArrayTransformsMatchTheSingleOnesThroughTheSlots) {
    const QvMatrix m = SampleMatrix();
    QvV3d points[3] = {{1.0f, 2.0f, 3.0f}, {-0.5f, 0.25f, 8.0f}, {0.0f, 0.0f, 0.0f}};
    QvV3d expectedPoints[3], expectedVectors[3];
    for (int i = 0; i < 3; ++i) {
        // These results come from the default functions called directly. They are computed first
        // because the in-place point transform below overwrites its inputs.
        VectorMultPoint(&expectedPoints[i], &points[i], &m);
        VectorMultVector(&expectedVectors[i], &points[i], &m);
    }
    QvV3d vectors[3];
    // Has to run before the point transform, which replaces the array both of them read.
    EXPECT_EQ(QvV3dTransformVectors(vectors, points, 3, &m), vectors);
    EXPECT_EQ(QvV3dTransformPoints(points, points, 3, &m), points);
    for (int i = 0; i < 3; ++i) {
        // Comparing bytes is stricter than ==: it tells -0 from 0, so the array and single forms
        // must agree to the last bit.
        EXPECT_TRUE(std::memcmp(&points[i], &expectedPoints[i], sizeof(QvV3d)) == 0) << i;
        EXPECT_TRUE(std::memcmp(&vectors[i], &expectedVectors[i], sizeof(QvV3d)) == 0) << i;
    }
    EXPECT_EQ(expectedPoints[2].x, 10.0f);
    EXPECT_EQ(expectedVectors[2].x, 0.0f);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvVectorTest, ArrayTransformsOfNoElementsWriteNothing) {
    const QvMatrix m = SampleMatrix();
    const QvV3d in = {1.0f, 1.0f, 1.0f};
    QvV3d out = {5.0f, 5.0f, 5.0f};
    EXPECT_EQ(QvV3dTransformPoints(&out, &in, 0, &m), &out);
    // A negative count is treated like zero: it is reported with the same condition, the output
    // pointer still comes back, and out stays as it was.
    EXPECT_EQ(QvV3dTransformVectors(&out, &in, -3, &m), &out);
    EXPECT_TRUE(out.x == 5.0f && out.y == 5.0f && out.z == 5.0f);
    EXPECT_EQ(Asserts(), test::Reported({"numPoints > 0", "numPoints > 0"}));
}

namespace recorded {
// Sums the element counts passed in, not the number of calls: one call with four elements makes it
// 4.
int calls = 0;
QvV3d* MultPoints(QvV3d* out, const QvV3d*, int32_t count, const QvMatrix*) {
    calls += count;
    return out;
}
}  // namespace recorded

TEST_F(QvVectorTest, TheOpenInstallsTheDefaultsAndNullPutsThemBack) {
    QvVectorGlobals& slots = modules->Vectors();
    EXPECT_EQ(slots.multPoint, &VectorMultPoint);
    EXPECT_EQ(slots.multPoints, &VectorMultPoints);
    EXPECT_EQ(slots.multVector, &VectorMultVector);
    EXPECT_EQ(slots.multVectors, &VectorMultVectors);

    const QvMatrix m = SampleMatrix();
    QvV3d v = {1.0f, 2.0f, 3.0f};
    recorded::calls = 0;
    // Only one slot gets the stub; a null argument selects the default for its slot.
    EXPECT_TRUE(_qvVectorSetMultFn(nullptr, recorded::MultPoints, nullptr, nullptr));
    // Claims four elements although v is one; that works only because the stub reads and writes no
    // memory.
    EXPECT_EQ(QvV3dTransformPoints(&v, &v, 4, &m), &v);
    EXPECT_EQ(recorded::calls, 4);
    EXPECT_EQ(v.x, 1.0f);  // the installed function did the work, not the default

    EXPECT_TRUE(_qvVectorSetMultFn(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(slots.multPoints, &VectorMultPoints);
}

TEST_F(QvVectorTest, NullArgumentsAreReportedByNameAndNothingIsTouched) {
    const QvMatrix m = SampleMatrix();
    QvV3d v = {1.0f, 2.0f, 3.0f};
    QvV2d w = {1.0f, 2.0f};

    // A valid output that is never read. It makes the null first input the argument that gets
    // reported.
    QvV3d other;
    QvV3dAdd(nullptr, &v, &v);
    QvV3dCrossProduct(&other, nullptr, &v);
    EXPECT_EQ(QvV3dNormalize(&v, nullptr), 0.0f);
    EXPECT_EQ(QvV3dDotProduct(&v, nullptr), 0.0f);
    EXPECT_EQ(QvV2dLength(nullptr), 0.0f);
    QvV2dLineNormal(&w, &w, nullptr);
    EXPECT_EQ(QvV3dTransformPoint(&v, &v, nullptr), nullptr);
    EXPECT_EQ(QvV3dTransformVectors(nullptr, &v, 1, &m), nullptr);
    EXPECT_EQ(VectorMultPoints(&v, nullptr, 1, &m), nullptr);

    EXPECT_TRUE(v.x == 1.0f && v.y == 2.0f && v.z == 3.0f);
    EXPECT_TRUE(w.x == 1.0f && w.y == 2.0f);
    // One text for each of the nine calls above, in call order. Each names the parameter that was
    // null.
    EXPECT_EQ(Asserts(), test::Reported({"out", "ina", "in", "inb", "in", "inb",
                                                   "matrix", "vectorsOut", "pointsIn"}));
}

TEST_F(QvVectorTest, WithTheModuleClosedCallsAreReportedButStillWork) {
    // Closes the modules early; TearDown then finds the optional empty.
    modules.reset();
    const QvMatrix m = SampleMatrix();
    QvV3d v = {0.0f, 0.0f, 0.0f};
    QvV3dTransformPoints(&v, &v, 1, &m);  // the default stands in for the slot
    EXPECT_TRUE(v.x == 10.0f && v.y == -20.0f && v.z == 30.0f);
    // The squares 100, 400 and 900 add up to 1400. This call and the transform each report the
    // closed module once.
    EXPECT_EQ(QvV3dLength(&v), std::sqrt(1400.0f));
    EXPECT_EQ(Asserts(), test::Reported({"vectorModule.numInstances",
                                                   "vectorModule.numInstances"}));
}

}  // namespace
