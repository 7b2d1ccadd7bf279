/*
 * Exercises the vector, matrix, quaternion and scalar routines with hand-worked numbers, and
 * cross-checks them against each other and a plain triple-loop product. Matrices are flat arrays
 * of sixteen floats: element 4 * i + j is row i, column j, vectors multiply from the left,
 * translation sits in elements 12 to 14, and in a product the left factor acts first. Many outputs
 * are prefilled with a marker value, so a store outside the promised elements, or a missing one,
 * shows as a mismatch. Tests of error reports create a RecordingAssertHandler before the failing
 * call and then compare what it collected. Inputs are often small integers and powers of two,
 * whose float results are exact and allow a tolerance of zero.
 */
#include "rt_math/umatflt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>


#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Absolute tolerance for results that went through sine and cosine: roughly 17 float steps at 1.0,
// where a step is about 1.19e-7.
constexpr float kEps = 2e-6f;
// Relative error bound the fast normalisations promise (the estimate's).
constexpr float kEstimateError = 1.5f / 4096.0f;

// The inner braces fill the nested x, y, z part; w follows it.
vec4flt V(float x, float y, float z, float w) { return {{x, y, z}, w}; }

// The fast normalisations' factor: the rounded root's reciprocal, the same
// on every processor.
float Estimate(float x) { return 1.0f / std::sqrt(x); }

// Stricter than ==, which takes 0.0f and -0.0f as equal; here they differ. Two NaNs with the same
// bits count as equal, which == would deny.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// With the default tolerance of 0 a component passes only when the values are equal. The sign of a
// zero is not seen, so tests that care about it compare bytes instead. A NaN fails at any
// tolerance.
void ExpectVec(const vec4flt& v, float x, float y, float z, float w, float tol = 0.0f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_NEAR(v.w, w, tol);
}

// The reference to an array of sixteen lets callers write the expected matrix as a braced list. A
// longer list does not compile, but a shorter one would be filled up with zeros.
void ExpectMat(const mat44flt& m, const float (&e)[16], float tol) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], e[k], tol) << "element " << k;
}

// Full row-vector product: a applied first.
mat44flt Mul(const mat44flt& a, const mat44flt& b) {
    // The zeros from {} are needed: the loops add into the elements.
    mat44flt r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[4 * i + j] += a.m[4 * i + k] * b.m[4 * k + j];
    return r;
}

// Gives outputs a marker value. Choose one that the routine under test would not write itself, or
// an untouched element cannot be told from a written one.
mat44flt Filled(float value) {
    mat44flt m;
    for (float& e : m.m) e = value;
    return m;
}

// mat44flt_RotationMatrix34 writes the first twelve elements only, so row 3 is made here, zeros
// from Filled and then a 1 in the corner. That makes the result usable as a factor in Mul.
mat44flt Rotation(float angle, int axis) {
    mat44flt m = Filled(0.0f);
    mat44flt_RotationMatrix34(angle, axis, &m);
    m.m[15] = 1.0f;
    return m;
}

// Compares the 3x3 part and skips the w column and row 3, since callers pass matrices that were
// filled differently there.
void Expect33(const mat44flt& a, const mat44flt& b, float tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[4 * i + j], b.m[4 * i + j], tol) << "row " << i << " col " << j;
}

// Keeps the order of the reports, so a comparison also checks which failure came first.
std::vector<std::string> Messages(const test::RecordingAssertHandler& handler) {
    std::vector<std::string> out;
    for (const test::RecordedAssert& r : handler.reports) out.push_back(r.message);
    return out;
}

// q and -q are one rotation.
void ExpectSameRotation(const vec4flt& a, const vec4flt& b, float tol) {
    // A negative dot product means the two lie on opposite sides, so b is flipped before
    // comparing. For a = (0, 0, 0, 1) and b = (0, 0, 0, -1) the dot is -1 and b is compared as (0,
    // 0, 0, 1).
    const float s = vec4flt_Dot(&a, &b) < 0.0f ? -1.0f : 1.0f;
    ExpectVec(a, s * b.x, s * b.y, s * b.z, s * b.w, tol);
}

// ---------------------------------------------------------------------------
// Vectors

TEST(Vec4fltTest, ComponentOperationsAllowTheOutputToBeAnInput) {
    const vec4flt a = V(1, 2, 3, 4), b = V(5, -6, 7, 0.5f);
    vec4flt r;
    vec4flt_Add(&a, &b, &r);              ExpectVec(r, 6, -4, 10, 4.5f);
    vec4flt_Sub(&a, &b, &r);              ExpectVec(r, -4, 8, -4, 3.5f);
    vec4flt_Mul(&a, &b, &r);              ExpectVec(r, 5, -12, 21, 2);
    vec4flt_Negate(&a, &r);               ExpectVec(r, -1, -2, -3, -4);
    vec4flt_Scale(2, &a, &r);             ExpectVec(r, 2, 4, 6, 8);
    vec4flt_AddScaled(&a, &b, 2, &r);     ExpectVec(r, 11, -10, 17, 5);
    // a + t (b - a): for x that is 1 + 0.25 * 4 = 2, for w 4 + 0.25 * -3.5 = 3.125.
    vec4flt_Lerp(&a, &b, 0.25f, &r);      ExpectVec(r, 2, 0, 4, 3.125f);
    vec4flt_Combine(2, &a, 3, &b, &r);    ExpectVec(r, 17, -14, 27, 9.5f);
    EXPECT_EQ(vec4flt_Dot(&a, &b), 5 - 12 + 21 + 2);

    r = V(1, 2, 3, 4);
    // The output is both inputs at once, giving r + 1 * r.
    vec4flt_AddScaled(&r, &r, 1, &r);     ExpectVec(r, 2, 4, 6, 8);
    vec4flt x = V(1, 0, 0, 9), y = V(0, 1, 0, 9);
    // The output overwrites the first operand, so its components must be read before any is
    // stored: with x.x already set to 0, z would come out as 0 * 1 instead of 1. The w of 9
    // becomes 0, unlike in the three-component form, which keeps it.
    vec4flt_Cross(&x, &y, &x);            ExpectVec(x, 0, 0, 1, 0);
    vec4flt_Swap(&x, &y);
    ExpectVec(x, 0, 1, 0, 9);
    ExpectVec(y, 0, 0, 1, 0);
    vec4flt_Set(1, 2, 3, 4, &r);          ExpectVec(r, 1, 2, 3, 4);
    vec4flt_Copy(&b, &r);                 ExpectVec(r, 5, -6, 7, 0.5f);
    vec4flt_SetZero(&r);                  ExpectVec(r, 0, 0, 0, 0);
}

TEST(Vec3fltTest, OperationsOnSlotsKeepTheFourthFloat) {
    const vec4flt a = V(1, 2, 3, 100), b = V(4, 5, 6, 200);
    // The 7 in w has to survive each call below, while the inputs' w of 100 and 200 must reach
    // neither the results nor the dot product 4 + 10 + 18.
    vec4flt r = V(0, 0, 0, 7);
    vec3flt_Mul(&a, &b, &r);              ExpectVec(r, 4, 10, 18, 7);
    vec3flt_Scale(2, &a, &r);             ExpectVec(r, 2, 4, 6, 7);
    vec3flt_AddScaled(&a, &b, 2, &r);     ExpectVec(r, 9, 12, 15, 7);
    vec3flt_Combine(2, &a, -1, &b, &r);   ExpectVec(r, -2, -1, 0, 7);
    vec3flt_Cross(&a, &b, &r);            ExpectVec(r, -3, 6, -3, 7);
    vec3flt_Negate(&a, &r);               ExpectVec(r, -1, -2, -3, 7);
    vec3flt_Assign(&b, &r);               ExpectVec(r, 4, 5, 6, 7);
    vec3flt_Set(7, 8, 9, &r);             ExpectVec(r, 7, 8, 9, 7);
    EXPECT_EQ(vec3flt_Dot(&a, &b), 32.0f);
    const vec3flt pythagoras = {2, 3, 6};
    EXPECT_EQ(vec3flt_Length(&pythagoras), 7.0f);

    // A bare vec3flt is three floats: nothing beyond it is written.
    struct { vec3flt v; float guard; } packed = {{0, 0, 0}, 42.0f};
    // The source has a fourth float and the destination does not. A store of four floats would put
    // a's 100 into guard.
    vec3flt_Copy(&a, &packed.v);
    EXPECT_EQ(packed.v.z, 3.0f);
    EXPECT_EQ(packed.guard, 42.0f);
}

TEST(NormalizeTest, FourComponentFormsScaleByTheProcessorEstimate) {
    const vec4flt v = V(1, 2, 2, 4);  // squared length 25
    vec4flt r;
    vec4flt_Normalize(&v, &r);
    const float k = Estimate(25.0f);
    // Bit equality holds the routine to multiplying by the rounded reciprocal; dividing by 5 could
    // round differently.
    EXPECT_TRUE(SameBits(r.x, 1 * k) && SameBits(r.y, 2 * k) && SameBits(r.w, 4 * k));
    // Squaring doubles a small relative error, (1 + e)^2 being about 1 + 2e, hence twice the
    // bound, about 7.3e-4.
    EXPECT_NEAR(vec4flt_Dot(&r, &r), 1.0f, 2 * kEstimateError);

    vec4flt s = v;
    // The returned length is the reciprocal of the factor, not a separately computed root, and the
    // input may be the output.
    EXPECT_TRUE(SameBits(vec4flt_NormalizeLength(&s, &s), 1.0f / k));
    EXPECT_NEAR(1.0f / k, 5.0f, 5.0f * kEstimateError);
    EXPECT_EQ(s.z, r.z);
}

// The threshold is inclusive: a squared length of exactly 2^-30 gives a zero vector and a length
// of 0, while 2^-28 is still normalised. The length-returning and the plain form have to agree on
// it.
TEST(NormalizeTest, SquaredLengthsAtOrBelowTwoToTheMinusThirtyGiveZero) {
    // Used for the failure text only, which prints the squared length as a multiple of the
    // threshold.
    const float threshold = std::ldexp(1.0f, -30);
    struct Case { vec4flt v; bool zero; } cases[] = {
        {V(1e-5f, 0, 0, 0), true},                      // 1e-10
        {V(0, 0, 0, 0), true},
        {V(0, 0, 0, std::ldexp(1.0f, -15)), true},      // exactly 2^-30
        {V(0, std::ldexp(1.0f, -14), 0, 0), false},     // 2^-28
    };
    for (const Case& c : cases) {
        // Starts at 9 so that a zero result must have been written and not just left over.
        vec4flt r = V(9, 9, 9, 9);
        const float length = vec4flt_NormalizeLength(&c.v, &r);
        EXPECT_EQ(length == 0.0f, c.zero) << vec4flt_Dot(&c.v, &c.v) / threshold;
        EXPECT_EQ(vec4flt_Dot(&r, &r) == 0.0f, c.zero);
        vec4flt_Normalize(&c.v, &r);
        EXPECT_EQ(vec4flt_Dot(&r, &r) == 0.0f, c.zero);
    }
}

TEST(NormalizeTest, ThreeComponentFormsKeepTheSlotsFourthFloat) {
    // Exact form: x (1 / sqrt).
    vec4flt v = V(3, 4, 0, 123);
    vec3flt_Normalize(&v, &v);
    // The expected values multiply by 1 / 5 just as the routine does, because 3 / 5 divided
    // directly may differ in the last bit. The slot's 123 stays.
    ExpectVec(v, 3 * (1.0f / 5.0f), 4 * (1.0f / 5.0f), 0, 123);
    vec4flt tiny = V(1e-5f, 0, 0, 5);
    // The squared length of 1e-10 lies below 2^-30, about 9.3e-10, so x, y and z are cleared while
    // w keeps its 5.
    vec3flt_Normalize(&tiny, &tiny);
    ExpectVec(tiny, 0, 0, 0, 5);

    // Estimate form ignores w for the length.
    vec4flt e = V(0, 3, 4, 1000);
    // 9 + 16 = 25 under the root; with w counted it would be 1000025.
    const float length = vec3flt_NormalizeLength(&e, &e);
    EXPECT_TRUE(SameBits(length, 1.0f / Estimate(25.0f)));
    ExpectVec(e, 0, 3 * Estimate(25.0f), 4 * Estimate(25.0f), 1000);
    vec4flt z = V(0, 0, 0, 8);
    EXPECT_EQ(vec3flt_NormalizeLength(&z, &z), 0.0f);
    ExpectVec(z, 0, 0, 0, 8);
}

TEST(NormalizeTest, DirectionAnswersTheReciprocalDistance) {
    const vec4flt a = V(1, 5, 1, 0), b = V(1, 1, -2, 0);
    vec4flt out = V(0, 0, 0, 6);
    // The direction runs from b to a: (1, 5, 1) - (1, 1, -2) = (0, 4, 3), squared length 25. The
    // returned factor is what the difference was multiplied by, about 0.2.
    const float k = vec3flt_Direction(&a, &b, &out);
    EXPECT_TRUE(SameBits(k, Estimate(25.0f)));
    EXPECT_NEAR(k, 0.2f, 0.2f * kEstimateError);
    ExpectVec(out, 0, 4 * k, 3 * k, 6);

    out = V(1, 1, 1, 6);
    // Coinciding points answer 0 and a zero direction instead of an infinite reciprocal, so a
    // caller can test the result for 0.
    EXPECT_EQ(vec3flt_Direction(&a, &a, &out), 0.0f);
    ExpectVec(out, 0, 0, 0, 6);
}

// ---------------------------------------------------------------------------
// Matrices

const mat44flt kCounting = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

TEST(Mat44fltTest, IdentitiesCopyAndTransposes) {
    mat44flt m = Filled(5);
    mat44flt_Identity(&m);
    ExpectMat(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
    mat34flt r;
    for (float& e : r.m) e = 5;
    mat34flt_Identity(&r);
    // With rows of four floats the diagonal sits at 0, 5 and 10, the multiples of 5 below 12.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(r.m[k], k % 5 == 0 ? 1.0f : 0.0f);

    mat44flt_Copy(&kCounting, &m);
    // In place, so mirrored elements such as 1 and 4 have to be exchanged, not copied one after
    // the other.
    mat44flt_Transpose(&m, &m);
    ExpectMat(m, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}, 0);

    mat44flt t = Filled(-1);
    // The w column and row 3 of the destination keep their -1.
    mat44flt_Transpose33(&kCounting, &t);
    ExpectMat(t, {1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1, -1, -1, -1, -1}, 0);
}

TEST(Mat44fltTest, MulRotationWritesOnlyTheThreeAxes) {
    // b turns x to y, y to -x; a's rows are arbitrary.
    mat44flt b = Filled(0);
    // Rows of b are the images of the axes: x goes to (0, 1, 0), y to (-1, 0, 0), z stays.
    b.m[1] = 1; b.m[4] = -1; b.m[10] = 1;
    mat44flt a = kCounting;
    mat44flt out = Filled(-7);
    // Row 0 of a, (1, 2, 3), becomes 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 1) = (-2, 1, 3).
    // Neither a's w column nor its row 3 reaches the output.
    mat44flt_MulRotation(&a, &b, &out);
    ExpectMat(out, {-2, 1, 3, -7, -6, 5, 7, -7, -10, 9, 11, -7, -7, -7, -7, -7}, 0);

    mat44flt_MulRotation(&a, &b, &a);  // in place keeps a's w column and row 3
    ExpectMat(a, {-2, 1, 3, 4, -6, 5, 7, 8, -10, 9, 11, 12, 13, 14, 15, 16}, 0);
}

TEST(Mat44fltTest, TransformsOfSingleVectorsAndArrays) {
    const vec4flt v = V(1, -1, 2, 0.5f);
    vec4flt r = V(0, 0, 0, 99);
    // A row vector times the matrix: each component sums over a column, and w = 0.5 weights row 3,
    // the 6.5 in x being 0.5 * 13.
    mat44flt_TransformVec4(&kCounting, &v, &r);
    ExpectVec(r, 1 - 5 + 18 + 6.5f, 2 - 6 + 20 + 7, 3 - 7 + 22 + 7.5f, 4 - 8 + 24 + 8);
    r.w = 99;
    // Leaves out row 3 and the vector's w, so x is 1 - 5 + 18 = 14, and the output's w is not
    // touched.
    mat44flt_RotateVector(&kCounting, &v, &r);
    ExpectVec(r, 14, 16, 18, 99);
    // The transposed form takes the dot product of v with each row instead of each column.
    mat44flt_TransformVec4Transposed(&kCounting, &v, &r);
    ExpectVec(r, 1 - 2 + 6 + 2, 5 - 6 + 14 + 4, 9 - 10 + 22 + 6, 13 - 14 + 30 + 8);
    r.w = 99;
    mat44flt_RotateVec3Transposed(&kCounting, &v, &r);
    ExpectVec(r, 5, 13, 21, 99);

    vec4flt in[3] = {V(1, 0, 0, 1), V(0, 1, 0, 0), V(0, 0, 1, 2)};
    vec4flt out[3] = {V(0, 0, 0, -1), V(0, 0, 0, -2), V(0, 0, 0, -3)};
    // Each output keeps its own w, as in the single-vector form.
    mat44flt_RotateVec3Array(&kCounting, in, out, 3);
    ExpectVec(out[0], 1, 2, 3, -1);
    ExpectVec(out[2], 9, 10, 11, -3);
    // Source and destination are the same array, so each vector must be read in full before it is
    // stored. The last one, (0, 0, 1, 2), gives x = 9 + 2 * 13 = 35.
    mat44flt_TransformVec4Array(&kCounting, in, in, 3);
    ExpectVec(in[0], 14, 16, 18, 20);
    ExpectVec(in[1], 5, 6, 7, 8);
    ExpectVec(in[2], 35, 38, 41, 44);
    // A count of 0 must not touch the pointers, which may then be null.
    mat44flt_TransformVec4Array(&kCounting, nullptr, nullptr, 0);
}

TEST(Mat44fltTest, ScaleRowsMultipliesRowIByComponentI) {
    const vec4flt s = V(2, 0.5f, -1, 3);
    mat44flt m = kCounting;
    // The scale goes along rows: 0.5 turns row 1 from 5, 6, 7, 8 into 2.5, 3, 3.5, 4. The w of 3
    // applies to row 3, which the three-row form below does not have.
    mat44flt_ScaleRows(&s, &m, &m);
    ExpectMat(m, {2, 4, 6, 8, 2.5f, 3, 3.5f, 4, -9, -10, -11, -12, 39, 42, 45, 48}, 0);
    mat34flt a;
    for (int k = 0; k < 12; ++k) a.m[k] = float(k + 1);
    mat34flt_ScaleRows(&s, &a, &a);
    EXPECT_EQ(a.m[3], 8.0f);
    EXPECT_EQ(a.m[4], 2.5f);
    EXPECT_EQ(a.m[11], -12.0f);
}

TEST(InverseTest, GeneralInverseMultipliesBackToTheIdentity) {
    // Element 7 is 1, so the w column is not that of an affine matrix and a shortcut for rigid
    // matrices would fail.
    const mat44flt m = {{2, 0, 1, 0, 1, 3, 0, 1, 0, 1, 4, 0, 3, 0, 0, 1}};
    mat44flt inv;
    mat44flt_Inverse(&m, &inv);
    ExpectMat(Mul(m, inv), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    mat44flt self = m;
    mat44flt_Inverse(&self, &self);
    ExpectMat(self, inv.m, 0);
}

TEST(InverseTest, GaussjSolvesTheRightHandSide) {
    mat44flt a = {{4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 8, 0}};
    mat44flt b = kCounting;
    // Replaces a by its inverse and b by the solution. The last two rows of a demand a row
    // exchange: 8 x2 = b3 makes row 2 of the solution (13, 14, 15, 16) / 8, and x3 = b2 makes row
    // 3 the old row 2.
    gaussj(&a, &b);
    ExpectMat(a, {0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.125f, 0, 0, 1, 0}, 0);
    // Rows of b solved: x = a^-1 b.
    ExpectMat(b, {0.25f, 0.5f, 0.75f, 1, 2.5f, 3, 3.5f, 4, 1.625f, 1.75f, 1.875f, 2,
                  9, 10, 11, 12}, 0);
}

TEST(InverseTest, SingularMatricesAreReportedAndLeftPartlyReduced) {
    test::RecordingAssertHandler handler;
    // All elements equal: the tie goes to the last element, so pass one
    // pivots on [3][3]; pass two finds only zeros.
    mat44flt a = Filled(2), b;
    mat44flt_Identity(&b);
    // Pass one divides row 3 by the pivot 2, giving 1, 1, 1 and 0.5 in the pivot column.
    // Subtracting it twice from the other rows leaves 0, 0, 0, -1. Pass two then finds a zero
    // pivot, reports and returns with this state in both matrices.
    gaussj(&a, &b);
    EXPECT_EQ(Messages(handler), test::Reported({"gaussj: Singular Matrix-2"}));
    for (const test::RecordedAssert& r : handler.reports) EXPECT_EQ(r.kind, ASSERT);
    ExpectMat(a, {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 1, 1, 1, 0.5f}, 0);
    ExpectMat(b, {1, 0, 0, -1, 0, 1, 0, -1, 0, 0, 1, -1, 0, 0, 0, 0.5f}, 0);

    // Nothing but NaN leaves no pivot at all.
    mat44flt n = Filled(std::numeric_limits<float>::quiet_NaN()), out;
    // NaN fails the comparisons of the pivot search, which gives message 1. The zero matrix below
    // does yield a pivot, but its value is 0, which gives message 2. The handler keeps adding up,
    // so the first entry is still the one from above.
    mat44flt_Inverse(&n, &out);
    mat44flt zero = Filled(0);
    mat44flt_Inverse(&zero, &out);
    EXPECT_EQ(Messages(handler), test::Reported({"gaussj: Singular Matrix-2", "gaussj: Singular Matrix-1",
                                        "gaussj: Singular Matrix-2"}));
}

TEST(InverseTest, RigidAndScaledInverses) {
    // Quarter turn about Z with a translation.
    const mat44flt rigid = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}};
    mat44flt inv = Filled(9);
    // The axes are transposed and the translation becomes minus its dot product with each original
    // axis: (1, 2, 3) against (0, 1, 0) gives -2, against (-1, 0, 0) gives 1. The 9s show that the
    // w column is written too.
    mat44flt_OrthoInverse(&rigid, &inv);
    ExpectMat(inv, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1}, 0);
    mat44flt self = rigid;
    mat44flt_OrthoInverse(&self, &self);
    ExpectMat(self, inv.m, 0);

    // The same axes scaled by 2, 4 and 0.5.
    const mat44flt scaled = {{0, 2, 0, 0, -4, 0, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1}};
    // The caller supplies the reciprocals of the axis lengths 2, 4 and 0.5. They enter squared:
    // the second translation is -(1 * -4) * 0.25 * 0.25 = 0.25.
    const vec4flt k = V(0.5f, 0.25f, 2, 0);
    mat44flt_ScaledInverse(&scaled, &inv, &k);
    ExpectMat(Mul(scaled, inv), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
    ExpectMat(inv, {0, -0.25f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 2, 0, -1, 0.25f, -6, 1}, 0);
}

TEST(RotationTest, ElementaryRotationsWriteThreeRows) {
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    const float expected[3][12] = {
        {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0},
        {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0},
        {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0},
    };
    // Exact comparison for the twelve written elements; the 7s prove that row 3 is left to the
    // caller.
    for (int axis = 0; axis < 3; ++axis) {
        mat44flt m = Filled(7);
        mat44flt_RotationMatrix34(0.5f, axis, &m);
        for (int k = 0; k < 12; ++k) EXPECT_EQ(m.m[k], expected[axis][k]) << axis << ":" << k;
        for (int k = 12; k < 16; ++k) EXPECT_EQ(m.m[k], 7.0f);
    }
}

TEST(RotationTest, IllegalAxisIsReportedAndTakenAsZ) {
    test::RecordingAssertHandler handler;
    mat44flt z = Filled(0), bad = Filled(0);
    mat44flt_RotationMatrix34(0.5f, 2, &z);
    // An axis outside 0 to 2 raises the report, and then the matrix is built as if axis 2 had been
    // given.
    mat44flt_RotationMatrix34(0.5f, 3, &bad);
    EXPECT_EQ(handler.Expressions(), test::Reported({"axis==2"}));
    EXPECT_EQ(Messages(handler), test::Reported({"illegal axis in mat44flt_RotationMatrix34"}));
    ExpectMat(bad, z.m, 0);
}

TEST(RotationTest, MisalignedDestinationIsReportedAndStillWritten) {
    test::RecordingAssertHandler handler;
    alignas(16) float buffer[20] = {};
    // One float past a 16-byte boundary. The spare floats before and after the matrix are there to
    // catch stray writes.
    mat44flt* misaligned = reinterpret_cast<mat44flt*>(buffer + 1);
    mat44flt_RotationMatrix34(0.0f, 0, misaligned);
    mat44flt_FromEulerYXZ(0.0f, 0.0f, 0.0f, misaligned);
    // Compared literally with the text of the check, so rewording the condition in the routines
    // means changing this string as well.
    const char* site = "(((uint32_t)dest)&15) == 0";
    EXPECT_EQ(handler.Expressions(), test::Reported({site, site}));
    EXPECT_EQ(Messages(handler), test::Reported({"WTF\n", "WTF\n"}));
    for (int k = 0; k < 12; ++k) EXPECT_EQ(buffer[1 + k], k % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(buffer[0], 0.0f);
    // Element 12 of the misaligned matrix, the first of row 3, which neither routine writes.
    EXPECT_EQ(buffer[13], 0.0f);
}

TEST(RotationTest, AxisAngleMatchesTheElementaryRotations) {
    const vec4flt axes[3] = {V(1, 0, 0, 0), V(0, 1, 0, 0), V(0, 0, 1, 0)};
    for (int axis = 0; axis < 3; ++axis) {
        mat34flt r;
        mat34flt_FromAxisAngle(0.7f, &axes[axis], &r);
        const mat44flt e = Rotation(0.7f, axis);
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(r.m[k], e.m[k], kEps) << axis << ":" << k;
    }
    // Not normalised: a doubled axis scales the s and t terms.
    const vec4flt two = V(0, 0, 2, 0);
    mat34flt r;
    mat34flt_FromAxisAngle(kPi / 2, &two, &r);
    // At a quarter turn s = 1, c = 0 and t = 1 - c = 1, so with z = 2 element 1 is s z = 2 and
    // element 10 is t z z + c = 4. Callers must pass a unit axis to get a rotation.
    EXPECT_NEAR(r.m[1], 2.0f, kEps);
    EXPECT_NEAR(r.m[10], 4.0f, kEps);
}

TEST(EulerTest, ZeroAnglesWriteAnExactIdentityAndLeaveRowThree) {
    mat44flt m = Filled(-3);
    mat44flt_FromEuler(0, 0, 0, &m);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, -3, -3, -3};
    EXPECT_EQ(std::memcmp(m.m, expected, sizeof expected), 0);  // no -0 either

    mat44flt_FromEuler(0.4f, 0, 0, &m);  // a lone yaw keeps exact zeros and ones
    EXPECT_EQ(m.m[5], 1.0f);
    // Both must be positive zeros: a product with a negated sine of zero would give -0, which ==
    // lets pass.
    EXPECT_TRUE(SameBits(m.m[1], 0.0f) && SameBits(m.m[9], 0.0f));
}

TEST(EulerTest, FromEulerIsRollThenPitchThenYaw) {
    const float a = 0.3f, b = -0.8f, c = 2.1f;
    mat44flt m = Filled(0);
    mat44flt_FromEuler(a, b, c, &m);
    // The leftmost factor acts first on a row vector, so roll about Z comes first, then pitch
    // about X, then yaw about Y.
    Expect33(m, Mul(Mul(Rotation(c, 2), Rotation(b, 0)), Rotation(a, 1)), kEps);
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[11], 0.0f);

    // The other order, built from elementary matrices.
    mat44flt yxz = Filled(5);
    mat44flt_FromEulerYXZ(a, b, c, &yxz);
    Expect33(yxz, Mul(Mul(Rotation(a, 1), Rotation(b, 0)), Rotation(c, 2)), kEps);
    // The w column is cleared, replacing the marker 5, while row 3 keeps it.
    EXPECT_EQ(yxz.m[7], 0.0f);
    EXPECT_EQ(yxz.m[12], 5.0f);
}

TEST(EulerTest, ToEulerReturnsTheAnglesOfFromEuler) {
    // Pitch stays inside a quarter turn and yaw and roll inside a half turn, since outside these
    // ranges other angles describe the same rotation and would come back instead. At pitch 1.5 the
    // slope of asin is 1 / cos 1.5, about 14, which explains its wider tolerance.
    const float cases[][3] = {
        {0.3f, -0.8f, 2.1f}, {-3.0f, 1.5f, -0.2f}, {3.1f, 0.1f, -3.1f}, {1.0f, -1.5f, -2.9f},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        mat44flt m = Filled(0);
        mat44flt_FromEuler(c[0], c[1], c[2], &m);
        float y, p, r;
        mat44flt_ToEuler(&m, &y, &p, &r);
        EXPECT_NEAR(y, c[0], 1e-5f);
        EXPECT_NEAR(p, c[1], 1e-4f);  // asin near +-pi/2 magnifies rounding
        EXPECT_NEAR(r, c[2], 1e-5f);
    }
}

TEST(EulerTest, ToEulerResolvesZeroElementsToQuarterTurns) {
    // The lists give twelve elements; row 3 is filled with zeros. Results are compared exactly,
    // because quarter turns have to come out as the constant itself.
    struct Case { mat44flt m; float yaw, pitch, roll; } cases[] = {
        // m[10] == 0, m[8] > 0: yaw +90.
        {{{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0}}, kHalfPi, 0, 0},
        // m[10] == 0, m[8] < 0 and m[5] == 0: yaw -90, roll from m[1].
        {{{0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0}}, -kHalfPi, 0, -kHalfPi},
        // m[5] == 0 with m[10] != 0: roll +90.
        {{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0}}, 0, 0, kHalfPi},
        // Pitch +90 (m[9] = -1): yaw takes the whole turn, roll 0.
        {{{0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0}}, kHalfPi, kHalfPi, 0},
        // Pitch -90 with m[0] != 0.
        {{{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}}, 0, -kHalfPi, 0},
    };
    for (const Case& c : cases) {
        float y = 9, p = 9, r = 9;
        mat44flt_ToEuler(&c.m, &y, &p, &r);
        EXPECT_EQ(y, c.yaw);
        EXPECT_EQ(p, c.pitch);
        EXPECT_EQ(r, c.roll);
    }
    EXPECT_TRUE(SameBits(kHalfPi, 1.5707964f));
    float only;
    // An output that is not wanted may be passed as null.
    mat44flt_ToEuler(&cases[3].m, nullptr, &only, nullptr);
    EXPECT_EQ(only, kHalfPi);
}

TEST(Mat44fltTest, FromDirectionBuildsAnOrthonormalBasis) {
    mat44flt m = Filled(4);
    const vec4flt forward = V(0, 0, 1, 0), up = V(0, 2, 0, 0);
    // The up vector is two units long, yet row 1 comes out with length 1. Row 0 is up x forward,
    // normalised. Of the w column only element 11 is written.
    mat44flt_FromDirection(&forward, &up, &m);
    ExpectMat(m, {1, 0, 0, 4, 0, 1, 0, 4, 0, 0, 1, 0, 4, 4, 4, 4}, 0);

    const vec4flt along = V(0, 0, 3, 0);  // up parallel to forward
    // The cross product is zero here, so the first two axes become zero vectors instead of NaN,
    // and the forward row stays valid.
    mat44flt_FromDirection(&forward, &along, &m);
    ExpectMat(m, {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 1, 0, 4, 4, 4, 4}, 0);
}

TEST(Mat44fltTest, PerspectiveMapsNearToOneAndFarToZero) {
    mat44flt p = Filled(9), inv = Filled(9);
    mat44flt_Perspective(&p, &inv, 2.0f, 1.0f, 0.75f, 1.0f, 101.0f);
    // One over the depth range, 101 - 1. A point maps to z' = (101 - z) / 100 with w' = z: at z =
    // 1 that is 1 / 1, at z = 101 it is 0 / 101.
    const float k = 1.0f / 100.0f;
    ExpectMat(p, {-2, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, -k, 1, 0, 0, 101 * k, 0}, 0);
    ExpectMat(inv, {-0.5f, 0, 0, 0, 0, 1 / 1.5f, 0, 0, 0, 0, 0, 1 / (101 * k), 0, 0, 1,
                    1 / 101.0f}, 0);
    for (float z : {1.0f, 101.0f}) {
        const vec4flt point = V(0, 0, z, 1);
        vec4flt r;
        mat44flt_TransformVec4(&p, &point, &r);
        EXPECT_NEAR(r.z / r.w, z == 1.0f ? 1.0f : 0.0f, 1e-6f);
    }
    ExpectMat(Mul(p, inv), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
}

// ---------------------------------------------------------------------------
// Quaternions

TEST(QuatTest, ConstructionProductsAndInverse) {
    vec4flt q = V(5, 5, 5, 5);
    QuatSetIdentity(&q);  ExpectVec(q, 0, 0, 0, 1);
    QuatZero(&q);         ExpectVec(q, 0, 0, 0, 0);
    // Quaternions hold the half angle, so a turn of 0.8 stores the sine and cosine of 0.4.
    const float s = std::sin(0.4f), c = std::cos(0.4f);
    QuatFromAngleX(0.8f, &q);  ExpectVec(q, s, 0, 0, c);
    QuatFromAngleY(0.8f, &q);  ExpectVec(q, 0, s, 0, c);
    QuatFromAngleZ(0.8f, &q);  ExpectVec(q, 0, 0, s, c);

    const vec4flt i = V(1, 0, 0, 0), j = V(0, 1, 0, 0), k = V(0, 0, 1, 0);
    vec4flt r;
    // The order of the factors matters: i j = k, but j i = -k.
    QuatMultiply(&i, &j, &r);       ExpectVec(r, 0, 0, 1, 0);
    QuatMultiply(&j, &i, &r);       ExpectVec(r, 0, 0, -1, 0);
    QuatMultiply3(&i, &j, &k, &r);  ExpectVec(r, 0, 0, 0, -1);
    const vec4flt a = V(1, 2, 3, 4), b = V(-2, 0.5f, 1, 3);
    // The vector part is a.w b + b.w a + a x b and w is a.w b.w minus the dot product, here 12 - 2
    // = 10.
    QuatMultiply(&a, &b, &r);
    ExpectVec(r, 4 * -2 + 3 * 1 + (2 * 1 - 3 * 0.5f), 4 * 0.5f + 3 * 2 + (3 * -2 - 1 * 1),
              4 * 1 + 3 * 3 + (1 * 0.5f - 2 * -2), 12 - (-2 + 1 + 3));

    QuatConjugate(&a, &r);  ExpectVec(r, -1, -2, -3, 4);
    EXPECT_EQ(QuatLengthSq(&a), 30.0f);
    const vec4flt two = V(0, 0, 0, 2);
    // Divides the conjugate by the squared length: 2 / 4 = 0.5. For a quaternion not of unit
    // length the conjugate alone would not be the inverse.
    QuatInverse(&two, &r);  ExpectVec(r, 0, 0, 0, 0.5f);
    QuatInverse(&a, &r);
    vec4flt one;
    QuatMultiply(&a, &r, &one);
    ExpectVec(one, 0, 0, 0, 1, 1e-6f);
}

TEST(QuatTest, RotationAgreesWithQuatToMatrix) {
    vec4flt q;
    QuatFromAngleZ(kPi / 2, &q);
    const vec4flt x = V(1, 0, 0, 0);
    vec4flt r;
    QuatRotateVector(&q, &x, &r);
    ExpectVec(r, 0, 1, 0, 0, kEps);

    EulerToQuatZXY(0.3f, -0.8f, 2.1f, &q);
    mat44flt m = Filled(6);
    QuatToMatrix(&q, &m);
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[12], 6.0f);
    const vec4flt v = V(0.2f, -1.5f, 0.7f, 0);
    vec4flt byQuat, byMatrix;
    QuatRotateVector(&q, &v, &byQuat);
    mat44flt_RotateVector(&m, &v, &byMatrix);
    // Both paths must turn a vector alike, or code that mixes quaternions and matrices would
    // disagree. The quaternion form also sets w to 0.
    ExpectVec(byQuat, byMatrix.x, byMatrix.y, byMatrix.z, 0, 1e-5f);
}

TEST(QuatTest, EulerConversionsMatchTheirMatrices) {
    const float a = 0.3f, b = -0.8f, c = 2.1f;
    vec4flt q;
    mat44flt m = Filled(0), e = Filled(0);
    EulerToQuatZXY(a, b, c, &q);
    QuatToMatrix(&q, &m);
    mat44flt_FromEuler(a, b, c, &e);
    Expect33(m, e, kEps);
    float y, p, r;
    QuatToEuler(&q, &y, &p, &r);
    EXPECT_NEAR(y, a, 1e-5f);
    EXPECT_NEAR(p, b, 1e-5f);
    EXPECT_NEAR(r, c, 1e-5f);
    QuatToEuler(&q, nullptr, nullptr, &r);

    EulerToQuat(a, b, c, &q);
    QuatToMatrix(&q, &m);
    // EulerToQuat applies pitch first, then yaw, then roll, so its result is not interchangeable
    // with that of EulerToQuatZXY.
    Expect33(m, Mul(Mul(Rotation(b, 0), Rotation(a, 1)), Rotation(c, 2)), kEps);
}

TEST(QuatTest, MatrixToQuatCoversEveryBranch) {
    // Trace positive, then each diagonal element the largest in turn.
    const float cases[][3] = {
        {0.3f, -0.8f, 0.5f}, {0.0f, 3.0f, 0.0f}, {3.0f, 0.1f, 0.0f}, {0.1f, 0.0f, 3.0f},
        {kHalfPi, kPi, 0.0f},
    };
    for (const auto& c : cases) {
        vec4flt q, back;
        EulerToQuatZXY(c[0], c[1], c[2], &q);
        mat44flt m = Filled(0);
        QuatToMatrix(&q, &m);
        MatrixToQuat(&m, &back);
        // The square root in the conversion fixes a sign of its own choice, so back may be -q.
        ExpectSameRotation(back, q, 1e-5f);
    }
    // A half turn about X leaves the identity's diagonal at (1, -1, -1).
    const mat44flt halfX = {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
    vec4flt q;
    // One plus the trace is 0, so w is 0 and cannot serve as divisor; x, from the largest diagonal
    // element, is sqrt(1 + 1 + 1 + 1) / 2 = 1.
    MatrixToQuat(&halfX, &q);
    ExpectVec(q, 1, 0, 0, 0);
}

TEST(QuatTest, RotationVectorBelowAThousandthIsTheIdentity) {
    vec4flt q = V(9, 9, 9, 9);
    const vec4flt small = V(0.0005f, 0.0005f, 0.0005f, 0);  // length 0.00087
    QuatFromRotationVector(&small, &q);
    ExpectVec(q, 0, 0, 0, 1);
    const vec4flt quarter = V(0, 0, kPi / 2, 0);
    vec4flt z;
    // The direction of the vector is the axis and its length the angle in radians.
    QuatFromRotationVector(&quarter, &q);
    QuatFromAngleZ(kPi / 2, &z);
    ExpectVec(q, z.x, z.y, z.z, z.w, kEps);
}

TEST(QuatTest, SlerpBlendsLinearlyWhenNearlyEqualAndTakesTheShortArc) {
    // a . b = 0.995: a plain blend.
    const vec4flt a = V(0, 0, 0, 1), b = V(0, 0, 0.0998749f, 0.995f);
    vec4flt r, expected;
    QuatSlerp(0.3f, &a, &b, &r);
    vec4flt_Combine(1.0f - 0.3f, &a, 0.3f, &b, &expected);
    // Byte equality shows that the blend is returned as it is, with no normalisation afterwards.
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
    // a . b < 0 interpolates towards -b.
    const vec4flt nb = V(0, 0, -0.0998749f, -0.995f);
    QuatSlerp(1.0f, &a, &nb, &r);
    ExpectVec(r, 0, 0, 0.0998749f, 0.995f);

    vec4flt quarter, eighth;
    QuatFromAngleZ(kPi / 2, &quarter);
    QuatFromAngleZ(kPi / 4, &eighth);
    QuatSlerp(0.5f, &a, &quarter, &r);
    // Halfway between 0 and 90 degrees is 45, (0, 0, 0.383, 0.924). A plain blend would give (0,
    // 0, 0.354, 0.854), only 0.924 long, so this case needs the sine weights.
    ExpectVec(r, eighth.x, eighth.y, eighth.z, eighth.w, kEps);
    vec4flt_Negate(&quarter, &quarter);
    QuatSlerp(0.5f, &a, &quarter, &r);
    ExpectVec(r, eighth.x, eighth.y, eighth.z, eighth.w, kEps);
}

// ---------------------------------------------------------------------------
// Position-quaternion records

QuatPos MakeQuatPos(float yaw, float pitch, float roll, float x, float y, float z) {
    QuatPos qp;
    EulerToQuatZXY(yaw, pitch, roll, &qp.q);
    // Positions carry w = 0, and the results below are checked to keep it.
    qp.p = V(x, y, z, 0);
    return qp;
}

TEST(QuatPosTest, MultiplyComposesLikeTheMatrixProduct) {
    const QuatPos a = MakeQuatPos(0.3f, -0.8f, 2.1f, 1, 2, 3);
    const QuatPos b = MakeQuatPos(-1.2f, 0.4f, 0.5f, -4, 0.5f, 2);
    QuatPos ab;
    QuatPosMultiply(&a, &b, &ab);
    mat44flt ma, mb, mab;
    QuatPosToMatrix(&a, &ma);
    QuatPosToMatrix(&b, &mb);
    QuatPosToMatrix(&ab, &mab);
    // The composition applies a first, then b, the same order as the matrix product.
    ExpectMat(mab, Mul(ma, mb).m, 1e-5f);
    EXPECT_EQ(ab.p.w, 0.0f);

    QuatPos inv, one = a;
    QuatPosInverse(&a, &inv);
    // The output is also the first input, so both its rotation and its position must be read
    // before either is replaced.
    QuatPosMultiply(&one, &inv, &one);
    ExpectVec(one.q, 0, 0, 0, 1, 1e-6f);
    ExpectVec(one.p, 0, 0, 0, 0, 1e-5f);
    EXPECT_EQ(inv.p.w, 0.0f);
}

TEST(QuatPosTest, MatrixRoundTripInterpolationAndTransform) {
    const QuatPos a = MakeQuatPos(0.3f, -0.8f, 2.1f, 1, 2, 3);
    mat44flt m = Filled(7);
    QuatPosToMatrix(&a, &m);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[11], 0.0f);
    QuatPos back;
    // Has to be cleared by the conversion; the matrix's own w column must not leak into it.
    back.p.w = 5;
    MatrixToQuatPos(&m, &back);
    ExpectSameRotation(back.q, a.q, 1e-5f);
    ExpectVec(back.p, 1, 2, 3, 0);

    QuatPos b = MakeQuatPos(0.3f, -0.8f, 2.1f, 5, -2, 3);
    b.p.w = 0;
    QuatPos mid;
    QuatPosInterpolate(0.25f, &a, &b, &mid);
    // A quarter of the way: 1 + 0.25 * 4 = 2 and 2 + 0.25 * -4 = 1.
    ExpectVec(mid.p, 2, 1, 3, 0);
    ExpectSameRotation(mid.q, a.q, 1e-6f);
    QuatPosLerpPosition(1.0f, &a, &b, &mid);
    ExpectVec(mid.p, 5, -2, 3, 0);

    // The record's position, turned by its rotation, added to v.
    QuatPos qp;
    QuatFromAngleZ(kPi / 2, &qp.q);
    qp.p = V(1, 0, 0, 0);
    const vec4flt v = V(10, 20, 30, 1);
    vec4flt out;
    QuatPosTransform(&qp, &v, &out);
    // (1, 0, 0) turned by 90 degrees about Z is (0, 1, 0), added to (10, 20, 30). The w of 1 in v
    // does not carry over.
    ExpectVec(out, 10, 21, 30, 0, kEps);
}

// ---------------------------------------------------------------------------
// Scalars

TEST(ScalarTest, WrapToRangeSubtractsWholePeriods) {
    // The result lies above minus half the period and up to plus half, the upper end included:
    // with period 4, -2 becomes 2 while 2 stays. Larger values lose several periods at once: 13 -
    // 3 * 4 = 1 and -9.5 + 2 * 4 = -1.5.
    const float twoPi = 2 * kPi;
    const struct { float x, period, expected; } cases[] = {
        {kPi, twoPi, kPi}, {-kPi, twoPi, kPi}, {0.5f, twoPi, 0.5f},
        {5, 4, 1}, {-5, 4, -1}, {2, 4, 2}, {-2, 4, 2}, {13, 4, 1}, {-9.5f, 4, -1.5f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapToRange(c.x, c.period), c.expected) << c.x << " / " << c.period;
}

TEST(ScalarTest, FloatFormsOfTheRuntimeFunctions) {
    float s, c;
    SinCos(kPi / 6, &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-7f);
    EXPECT_NEAR(c, std::sqrt(3.0f) / 2, 1e-7f);
    EXPECT_NEAR(AsinFloat(1.0f), kHalfPi, 1e-7f);
    EXPECT_NEAR(AcosFloat(0.0f), kHalfPi, 1e-7f);
    // The first argument is y: with y = 1 and x = -1 the angle is 135 degrees, where atan(y / x)
    // alone would give -45.
    EXPECT_NEAR(Atan2Float(1.0f, -1.0f), 3 * kPi / 4, 1e-6f);
    EXPECT_EQ(SqrtFloat(6.25f), 2.5f);
    EXPECT_EQ(AbsFloat(-3.5f), 3.5f);

    // Truncates towards zero; rounding would give 3 and -3.
    EXPECT_EQ(FloatToInt(2.9f), 2);
    EXPECT_EQ(FloatToInt(-2.9f), -2);
    // Beyond the int32 range, and for NaN, the answer is INT32_MIN, as the x86 conversion
    // instruction gives. A plain C++ cast leaves these inputs undefined.
    EXPECT_EQ(FloatToInt(3e9f), INT32_MIN);
    EXPECT_EQ(FloatToInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
}

TEST(ScalarTest, HooksAndPlaceholder) {
    umatflt_Init();
    umatflt_Shutdown();
    uint32_t word = 0xDEADBEEF;
    // Stores 0 through the first pointer and accepts null for it as well as for the others.
    umatflt_Placeholder(&word, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(word, 0u);
    umatflt_Placeholder(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
