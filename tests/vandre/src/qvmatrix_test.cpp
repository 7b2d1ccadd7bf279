/*
 * Tests the matrix module from opening and allocation through arithmetic and combining to the
 * refusal of bad arguments. A fixture opens the engine's modules over a recording memory table and
 * debug handler. The tests build matrices by hand or take them from the module, run an operation,
 * and compare rows, flags, allocations and reported assertions. The flags word records properties
 * a matrix is taken to have: products AND it, scaling clears the property bits, and the optimise
 * call measures them again. The teardown closes the modules before it checks that no block is
 * left.
 */
#include "vandre/src/qvmatrix.h"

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
#include "vandre/src/qvengine.h"

namespace {

using test::TakeError;

using test::AssertConditions;

// Slack for a few float operations on values near one. Results that must be exact use ExpectRow's
// default of zero instead.
constexpr float rounding = 1e-6f;
// The rotation's axis comes from the reciprocal square root estimate.
constexpr float estimateError = 1.5f / 4096.0f;

// Everything not passed in, the pad words included, starts at zero, so matrices built here from
// equal arguments also pass SameBytes.
QvMatrix Rows(QvV3d right, QvV3d up, QvV3d at, QvV3d pos, uint32_t flags) {
    QvMatrix m = {};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    m.flags = flags;
    return m;
}

// 0x20003 joins three property bits, which the optimise test separates: 1 for rows of unit length,
// 2 for rows at right angles and 0x20000 for the identity.
QvMatrix Identity() {
    return Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x20003);
}

// With the default tolerance the components must be equal. A component that is not a number fails
// at any tolerance.
void ExpectRow(const QvV3d& row, float x, float y, float z, float tolerance = 0.0f) {
    EXPECT_NEAR(row.x, x, tolerance);
    EXPECT_NEAR(row.y, y, tolerance);
    EXPECT_NEAR(row.z, z, tolerance);
}

// Pads count here, so this suits copies and matrices that must stay untouched, but not products,
// whose pads may differ.
bool SameBytes(const QvMatrix& a, const QvMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rows and the flags, bit for bit; not the pad words.
bool SameRows(const QvMatrix& a, const QvMatrix& b) {
    // Each comparison covers 12 bytes, the three floats of a row, and stops before the word that
    // follows. Comparing bits also tells 0 from -0, which a float comparison would not.
    return std::memcmp(&a.right, &b.right, 12) == 0 && std::memcmp(&a.up, &b.up, 12) == 0 &&
           std::memcmp(&a.at, &b.at, 12) == 0 && std::memcmp(&a.pos, &b.pos, 12) == 0 &&
           a.flags == b.flags;
}

class QvMatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        TakeError();
    }
    void TearDown() override {
        // Reset does nothing when a test has already closed the modules itself, so the block check
        // is valid in both cases.
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    std::vector<std::string> Asserts() const {
        return AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingEngineDebugHandler debug;
    // The modules are opened on this table, so it has to be declared before them to outlive them.
    test::RecordingMemoryTable memory;
    std::optional<test::EngineMathModules> modules;
};

// These values are what a plain open leaves behind. Other tests rely on them, above all on 256
// entries to a block and one block reserved.
TEST_F(QvMatrixTest, TheOpenSetsTolerancesOptimisationsProductAndFreeList) {
    QvMatrixGlobals& globals = modules->Matrices();
    EXPECT_EQ(globals.optimizations, 0x20000u);
    EXPECT_EQ(globals.productFn, &MatrixMultiply);
    ASSERT_NE(globals.matrixFreeList, nullptr);
    EXPECT_EQ(globals.matrixFreeList->entrySize, 64u);
    EXPECT_EQ(globals.matrixFreeList->alignment, 16u);
    EXPECT_EQ(globals.matrixFreeList->entriesPerBlock, 256u);
    ASSERT_EQ(memory.allocations.size(), 1u);  // one block reserved
    EXPECT_EQ(memory.allocations[0].hint, 0x4000Du);

    QvMatrixTolerances tolerance = {};
    EXPECT_TRUE(QvEngineGetMatrixTolerances(&tolerance));
    EXPECT_EQ(tolerance.normal, 0.01f);
    EXPECT_EQ(tolerance.orthogonal, 0.01f);
    EXPECT_EQ(tolerance.identity, 0.01f);

    // The three values differ, so a getter or setter that mixed up the fields would be noticed,
    // and all are exact in binary, so plain equality works.
    const QvMatrixTolerances changed = {0.5f, 0.25f, 0.125f};
    EXPECT_TRUE(QvEngineSetMatrixTolerances(&changed));
    EXPECT_TRUE(QvEngineGetMatrixTolerances(&tolerance));
    EXPECT_EQ(tolerance.orthogonal, 0.25f);
    EXPECT_EQ(globals.tolerance.identity, 0.125f);
}

TEST_F(QvMatrixTest, CreatedMatricesAreAlignedIdentitiesFromTheFreeList) {
    QvMatrix* a = QvMatrixCreate();
    QvMatrix* b = QvMatrixCreate();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(QVMATRIXALIGNMENT(a) && QVMATRIXALIGNMENT(b));
    EXPECT_EQ(memory.allocations.size(), 1u);  // both from the reserved block
    EXPECT_EQ(a->flags, 0x20003u);
    ExpectRow(a->right, 1, 0, 0);
    ExpectRow(a->up, 0, 1, 0);
    ExpectRow(a->at, 0, 0, 1);
    ExpectRow(a->pos, 0, 0, 0);
    // A null tolerance means the engine's own. The measured result agrees with the flags set at
    // creation, so they do not change.
    EXPECT_EQ(QvMatrixOptimize(a, nullptr), a);
    EXPECT_EQ(a->flags, 0x20003u);

    // The getters return addresses inside the matrix, so writing through them changes the matrix
    // without touching its flags.
    EXPECT_EQ(QvMatrixGetRight(a), &a->right);
    EXPECT_EQ(QvMatrixGetUp(a), &a->up);
    EXPECT_EQ(QvMatrixGetAt(a), &a->at);
    EXPECT_EQ(QvMatrixGetPos(a), &a->pos);

    EXPECT_TRUE(QvMatrixDestroy(a));
    EXPECT_TRUE(QvMatrixDestroy(b));
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixTest, CreationFailsCleanlyWithoutMemory) {
    // Fill the reserved block, then refuse the next one.
    std::vector<QvMatrix*> matrices;
    // 256 matrices use up the one reserved block, so the next creation has to ask for memory.
    for (int i = 0; i < 256; ++i) matrices.push_back(QvMatrixCreate());
    memory.allowed = 0;
    EXPECT_EQ(QvMatrixCreate(), nullptr);
    // The failure shows only as a null result; no error is set.
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    // Memory is still refused at this point, so giving matrices back must not need any.
    for (QvMatrix* m : matrices) EXPECT_TRUE(QvMatrixDestroy(m));
}

TEST_F(QvMatrixTest, TheOpenFailsWhenTheFreeListCannotBeMade) {
    // The modules are closed first so that memory alone can be opened by hand, and the matrix open
    // can then fail at its free list. Memory must be closed again here, because the teardown has
    // no modules left to close.
    modules.reset();
    ASSERT_TRUE(_qvMemoryOpen(&memory.table));
    memory.allowed = 0;
    QvMatrixGlobals slice = {};
    int instance = 0;
    EXPECT_EQ(_qvMatrixOpen(&slice, 0, static_cast<int32_t>(sizeof slice)), nullptr);
    EXPECT_EQ(_qvMatrixOpen(&instance, 0, 4), nullptr);  // a slice too small is refused too
    EXPECT_EQ(QvMatrixCreate(), nullptr);  // no instance was counted
    _qvMemoryClose();
    // The failed free list is reported by its null result alone. The two assertions come from the
    // slice of 4 bytes and from the creation without an open module.
    EXPECT_EQ(Asserts(), test::Reported({
                             "size >= static_cast<int32_t>(sizeof(QvMatrixGlobals))",
                             "matrixModule.numInstances"}));
}

TEST_F(QvMatrixTest, FreeListSizesApplyAtTheNextOpen) {
    modules.reset();
    // Forgetting the first open's allocation makes the count below cover the second open alone:
    // three blocks of 8 entries, three allocations.
    memory.allocations.clear();
    QvMatrixSetFreeListSizes(8, 3);
    modules.emplace(&memory.table);
    ASSERT_TRUE(modules->Opened());
    EXPECT_EQ(modules->Matrices().matrixFreeList->entriesPerBlock, 8u);
    EXPECT_EQ(memory.allocations.size(), 3u);

    QvMatrixSetFreeListSizes(0, -1);  // refused
    EXPECT_EQ(Asserts(), test::Reported({"entriesPerBlock > 0", "blocksToReserve >= 0"}));
    // The sizes outlive the module, so the usual ones are put back; otherwise later tests would
    // open with 8 entries and three blocks.
    QvMatrixSetFreeListSizes(256, 1);
}

TEST_F(QvMatrixTest, CopyIdentityAndUpdate) {
    // The flags hold bits outside the three properties and the pads hold distinct values, so a
    // copy that skipped a word would show.
    QvMatrix src = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 0x12345);
    src.pad1 = 0xA1;
    src.pad2 = 0xA2;
    src.pad3 = 0xA3;
    QvMatrix dst = {};
    QvMatrixCopy(&dst, &src);
    EXPECT_TRUE(SameBytes(dst, src));

    QvMatrixSetIdentity(&dst);
    // Setting the identity only adds bits: 0x12345 becomes 0x32347. The other bits and the pads
    // stay.
    EXPECT_EQ(dst.flags, 0x12345u | 0x20003u);
    ExpectRow(dst.right, 1, 0, 0);
    ExpectRow(dst.pos, 0, 0, 0);
    EXPECT_EQ(dst.pad2, 0xA2u);

    EXPECT_EQ(QvMatrixUpdate(&dst), &dst);
    // The update takes the property bits away without measuring: 0x32347 becomes 0x12344. It fits
    // after rows were written directly, when the old flags may no longer hold.
    EXPECT_EQ(dst.flags, 0x12345u & ~0x20003u);
}

TEST_F(QvMatrixTest, OptimizeMeasuresEachProperty) {
    struct Case {
        const char* name;
        QvMatrix matrix;
        QvMatrixTolerances tolerance;
        uint32_t flags;
    };
    const QvMatrixTolerances engine = {0.01f, 0.01f, 0.01f};
    const QvMatrixTolerances zeros = {0.0f, 0.0f, 0.0f};
    // Comparisons with a not-a-number error are false, so the test must be written as error within
    // tolerance. Asking whether the error is too large would leave all three bits set.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"identity", Identity(), engine, 0x20003},
        {"exact identity, zero tolerance", Identity(), zeros, 0x20003},
        {"near identity, zero tolerance", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1e-3f, 0, 0}, 0),
         zeros, 0x3},
        {"identity error equal to the tolerance",
         Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0, 0}, 0), {0.01f, 0.01f, 0.25f}, 0x20003},
        {"translated", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0, 0}, 0x20000), engine, 0x3},
        {"uniform scale", Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, 0x20003), engine, 0x2},
        {"sheared unit axes", Rows({1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}, 0), engine,
         0x1},
        {"not a number", Rows({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x20003), engine, 0},
        {"other bits kept", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x40), engine,
         0x20043},
    };
    for (const Case& c : cases) {
        QvMatrix m = c.matrix;
        EXPECT_EQ(QvMatrixOptimize(&m, &c.tolerance), &m) << c.name;
        EXPECT_EQ(m.flags, c.flags) << c.name;
    }
}

TEST_F(QvMatrixTest, ErrorMeasures) {
    const QvMatrix scale = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, 0);
    // Each row has the squared length 4, so its error is (4 - 1) squared, or 9, and three rows
    // make 27. The rows stay at right angles, so the orthogonal error is zero.
    EXPECT_EQ(_qvMatrixNormalError(&scale), 27.0f);
    EXPECT_EQ(_qvMatrixOrthogonalError(&scale), 0.0f);
    EXPECT_EQ(_qvMatrixDeterminant(&scale), 8.0f);

    const QvMatrix m = Rows({1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 0, 2}, 0);
    // Each row has squared length 2, which adds 1 to the normal error, and each pair of rows has
    // dot product 1, which adds 1 to the orthogonal error. Both sums are 3.
    EXPECT_EQ(_qvMatrixNormalError(&m), 3.0f);
    EXPECT_EQ(_qvMatrixOrthogonalError(&m), 3.0f);
    EXPECT_EQ(_qvMatrixIdentityError(&m), 3.0f + 4.0f);  // the translation counts
    EXPECT_EQ(_qvMatrixDeterminant(&m), 2.0f);

    const QvMatrix mirrored = Rows({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, 0);
    // Swapping two rows of the identity keeps both errors at zero, so only the sign of the
    // determinant tells a mirror from a rotation.
    EXPECT_EQ(_qvMatrixDeterminant(&mirrored), -1.0f);
}

TEST_F(QvMatrixTest, MultiplyAppliesTheFirstMatrixFirstAndAndsTheFlags) {
    const QvMatrix a = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, 0x3);       // turn, move
    const QvMatrix b = Rows({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {10, 20, 30}, 0x20003);  // scale, move
    QvMatrix ab;
    EXPECT_EQ(QvMatrixMultiply(&ab, &a, &b), &ab);
    ExpectRow(ab.right, 0, 3, 0);
    ExpectRow(ab.up, -2, 0, 0);
    ExpectRow(ab.at, 0, 0, 4);
    // The position goes through b's rows and then gets b's own: 1 * 2 + 10 = 12, 2 * 3 + 20 = 26
    // and 3 * 4 + 30 = 42.
    ExpectRow(ab.pos, 12, 26, 42);
    // The flags are combined, not measured: 0x3 AND 0x20003 is 0x3, although b's rows are a scale.
    EXPECT_EQ(ab.flags, 0x3u);

    // The default product computes the same rows and leaves flags and pads alone.
    QvMatrix scalar = {};
    scalar.flags = 0x77;
    scalar.pad3 = 0x88;
    MatrixMultiply(&scalar, &a, &b);
    EXPECT_EQ(std::memcmp(&scalar.right, &ab.right, 12), 0);
    EXPECT_EQ(std::memcmp(&scalar.pos, &ab.pos, 12), 0);
    EXPECT_EQ(scalar.flags, 0x77u);
    EXPECT_EQ(scalar.pad3, 0x88u);
    EXPECT_TRUE(debug.reports.empty());
}

// The engine's own matrices carry 0x20003 or 3 in the flags word, which read
// as a float is a denormal: no product may compute with it, and the rows
// must come out as the scalar product's, sum for sum.
TEST_F(QvMatrixTest, CreatedMatricesCombineWithoutArithmeticOnTheFlagsWord) {
    QvMatrix* a = QvMatrixCreate();
    QvMatrix* b = QvMatrixCreate();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Values such as 0.6 and 0.1 have no exact float form, so a product that added its terms in
    // another order could differ in the last bit and fail the comparison below.
    const QvV3d axis = {0.6f, 0.0f, 0.8f}, move = {1.5f, -2.25f, 0.1f};
    QvMatrixRotate(a, &axis, 30.0f, qvCOMBINE_REPLACE);  // flags 3
    QvMatrixTranslate(a, &move, qvCOMBINE_POST);
    // Rows written directly: the flags word keeps the creation's 0x20003.
    *QvMatrixGetRight(b) = {0.1f, 0.7f, -1.3f};
    *QvMatrixGetUp(b) = {2.0f / 3.0f, 0.2f, 0.9f};
    *QvMatrixGetAt(b) = {-0.4f, 1.1f, 0.3f};
    *QvMatrixGetPos(b) = {10.1f, -3.7f, 0.05f};
    ASSERT_EQ(a->flags, 3u);
    ASSERT_EQ(b->flags, 0x20003u);
    // Made by the same call as in the rotating cases, so it holds the very factor those calls
    // build for themselves.
    QvMatrix rotation;
    QvMatrixRotate(&rotation, &axis, 30.0f, qvCOMBINE_REPLACE);

    struct Case {
        const char* name;
        QvMatrix* (*run)(QvMatrix* m, const QvMatrix* a, const QvMatrix* b, const QvV3d* axis);
        bool rotates;  // the second factor is the rotation, not b
        bool pre;      // the second factor acts first
    };
    const Case cases[] = {
        {"multiply",
         [](QvMatrix* m, const QvMatrix* a, const QvMatrix* b, const QvV3d*) {
             return QvMatrixMultiply(m, a, b);
         },
         false, false},
        {"transform pre",
         [](QvMatrix* m, const QvMatrix*, const QvMatrix* b, const QvV3d*) {
             return QvMatrixTransform(m, b, qvCOMBINE_PRE);
         },
         false, true},
        {"transform post",
         [](QvMatrix* m, const QvMatrix*, const QvMatrix* b, const QvV3d*) {
             return QvMatrixTransform(m, b, qvCOMBINE_POST);
         },
         false, false},
        {"rotate pre",
         [](QvMatrix* m, const QvMatrix*, const QvMatrix*, const QvV3d* axis) {
             return QvMatrixRotate(m, axis, 30.0f, qvCOMBINE_PRE);
         },
         true, true},
        {"rotate post",
         [](QvMatrix* m, const QvMatrix*, const QvMatrix*, const QvV3d* axis) {
             return QvMatrixRotate(m, axis, 30.0f, qvCOMBINE_POST);
         },
         true, false},
    };
    for (const Case& c : cases) {
        const QvMatrix& other = c.rotates ? rotation : *b;
        QvMatrix expected = {};
        // The left factor acts first: for a pre operation that is the other matrix, otherwise a.
        // MatrixMultiply does not set flags, so the AND is added by hand.
        MatrixMultiply(&expected, c.pre ? &other : a, c.pre ? a : &other);
        expected.flags = a->flags & other.flags;

        // Each case works on a fresh copy, since four of the five combine into their target and
        // would otherwise pass their result on to the next.
        QvMatrix m = *a;
        QvMatrix* result = nullptr;
        EXPECT_FALSE(test::TouchesDenormals([&] { result = c.run(&m, a, b, &axis); })) << c.name;
        EXPECT_EQ(result, &m) << c.name;
        EXPECT_TRUE(SameRows(m, expected)) << c.name;
    }
    EXPECT_TRUE(QvMatrixDestroy(a));
    EXPECT_TRUE(QvMatrixDestroy(b));
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixTest, AMultiplyIntoASourceIsReportedYetRight) {
    const QvMatrix a = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, 0x3);
    const QvMatrix b = Rows({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {10, 20, 30}, 0x20003);
    QvMatrix expected;
    QvMatrixMultiply(&expected, &a, &b);
    // The targets are copies of the sources, so a product that wrote a row before it had read
    // everything it needs would give wrong values. The assertion reports the overlap, but the
    // result still has to be right.
    QvMatrix first = a, second = b;
    QvMatrixMultiply(&first, &first, &b);
    QvMatrixMultiply(&second, &a, &second);
    EXPECT_TRUE(SameRows(first, expected));
    EXPECT_TRUE(SameRows(second, expected));
    EXPECT_EQ(Asserts(), test::Reported({"dst != src1", "dst != src2"}));
}

TEST_F(QvMatrixTest, TransformCombinesByTheOperation) {
    const QvMatrix m = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, 0x3);
    const QvMatrix n = Rows({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {10, 20, 30}, 0x20001);
    QvMatrix nm, mn;
    // PRE is checked against n times m and POST against m times n. Turn and scale do not commute,
    // so mixing up the two orders cannot pass.
    QvMatrixMultiply(&nm, &n, &m);
    QvMatrixMultiply(&mn, &m, &n);

    QvMatrix target = m;
    EXPECT_EQ(QvMatrixTransform(&target, &n, qvCOMBINE_REPLACE), &target);
    // A replace copies n whole, flags included, while the combining forms below AND the flags: 0x3
    // with 0x20001 leaves 0x1.
    EXPECT_TRUE(SameBytes(target, n));
    target = m;
    QvMatrixTransform(&target, &n, qvCOMBINE_PRE);
    EXPECT_TRUE(SameRows(target, nm));
    EXPECT_EQ(target.flags, 0x1u);
    target = m;
    QvMatrixTransform(&target, &n, qvCOMBINE_POST);
    EXPECT_TRUE(SameRows(target, mn));
}

TEST_F(QvMatrixTest, ScaleByOperation) {
    const QvV3d s = {2, 3, 4};
    const QvMatrix m = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0x20043);

    QvMatrix r = m;
    EXPECT_EQ(QvMatrixScale(&r, &s, qvCOMBINE_REPLACE), &r);
    ExpectRow(r.right, 2, 0, 0);
    ExpectRow(r.up, 0, 3, 0);
    ExpectRow(r.at, 0, 0, 4);
    ExpectRow(r.pos, 0, 0, 0);
    EXPECT_EQ(r.flags, 0x40u);

    QvMatrix pre = m;
    QvMatrixScale(&pre, &s, qvCOMBINE_PRE);
    // Scaling first multiplies whole rows, right by 2 and up by 3, and leaves the position alone.
    ExpectRow(pre.right, 0, 2, 0);
    ExpectRow(pre.up, -3, 0, 0);
    ExpectRow(pre.at, 0, 0, 4);
    ExpectRow(pre.pos, 1, 1, 1);
    EXPECT_EQ(pre.flags, 0x40u);

    QvMatrix post = m;
    QvMatrixScale(&post, &s, qvCOMBINE_POST);
    // Scaling last multiplies by column: x by 2, y by 3, z by 4. The right row (0, 1, 0) becomes
    // (0, 3, 0), and the position (1, 1, 1) becomes (2, 3, 4).
    ExpectRow(post.right, 0, 3, 0);
    ExpectRow(post.up, -2, 0, 0);
    ExpectRow(post.at, 0, 0, 4);
    ExpectRow(post.pos, 2, 3, 4);
    EXPECT_EQ(post.flags, 0x40u);

    // Scaling an identity by 2: the properties are measured again on request.
    QvMatrix doubled = Identity();
    const QvV3d two = {2, 2, 2};
    QvMatrixScale(&doubled, &two, qvCOMBINE_REPLACE);
    // The scale clears all three bits without looking at the factors. A uniform scale keeps its
    // rows at right angles, but only the optimise call finds that out and sets bit 2 again.
    EXPECT_EQ(doubled.flags, 0u);
    EXPECT_EQ(_qvMatrixNormalError(&doubled), 27.0f);
    QvMatrixOptimize(&doubled, nullptr);
    EXPECT_EQ(doubled.flags, 0x2u);
}

TEST_F(QvMatrixTest, TranslateByOperation) {
    const QvV3d t = {1, 0, 0};
    const QvMatrix turned = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0x20003);

    QvMatrix r = Rows({5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, 0x40);
    const QvV3d move = {7, 8, 9};
    EXPECT_EQ(QvMatrixTranslate(&r, &move, qvCOMBINE_REPLACE), &r);
    ExpectRow(r.right, 1, 0, 0);
    ExpectRow(r.up, 0, 1, 0);
    ExpectRow(r.at, 0, 0, 1);
    ExpectRow(r.pos, 7, 8, 9);
    // The old rows are discarded, so bits 1 and 2 can be set even though they were clear before.
    // The identity bit stays off and 0x40 is kept.
    EXPECT_EQ(r.flags, 0x43u);

    QvMatrix pre = turned;
    QvMatrixTranslate(&pre, &t, qvCOMBINE_PRE);
    // A move made first is turned by the matrix, so (1, 0, 0) comes out as its right row, (0, 1,
    // 0). Made last, it is added to the position unchanged.
    ExpectRow(pre.pos, 0, 1, 0);
    EXPECT_EQ(pre.flags, 0x3u);

    QvMatrix post = turned;
    QvMatrixTranslate(&post, &t, qvCOMBINE_POST);
    ExpectRow(post.pos, 1, 0, 0);
    EXPECT_EQ(post.flags, 0x3u);
}

TEST_F(QvMatrixTest, RotateTurnsRightTowardsUpWhateverTheAxisLength) {
    QvMatrix m = Identity();
    const QvV3d axis = {0, 0, 5};
    EXPECT_EQ(QvMatrixRotate(&m, &axis, 90.0f, qvCOMBINE_REPLACE), &m);
    ExpectRow(m.right, 0, 1, 0, 2 * estimateError);
    ExpectRow(m.up, -1, 0, 0, 2 * estimateError);
    // At 90 degrees this z is the square of the normalised axis component, so a relative error e
    // in the axis becomes about 2e. The factor 3 leaves some room.
    ExpectRow(m.at, 0, 0, 1, 3 * estimateError);
    ExpectRow(m.pos, 0, 0, 0);
    EXPECT_EQ(m.flags, 3u);

    // About x by 30 degrees from precomputed values, combined after a move.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    QvMatrix moved = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}, 0x20003);
    const QvV3d x = {1, 0, 0};
    // The caller supplies 1 - cosine and sine, and the axis already has length one, so the rows
    // are held to the tighter rounding tolerance.
    QvMatrixRotateOneMinusCosineSine(&moved, &x, 1.0f - c, s, qvCOMBINE_POST);
    ExpectRow(moved.up, 0, c, s, rounding);
    ExpectRow(moved.at, 0, -s, c, rounding);
    // The rotation acts last and turns the earlier move too: (0, 2, 0) becomes about (0, 1.732,
    // 1).
    ExpectRow(moved.pos, 0, 2 * c, 2 * s, rounding);
    EXPECT_EQ(moved.flags, 3u);

    QvMatrix before = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}, 0x1);
    QvMatrixRotateOneMinusCosineSine(&before, &x, 1.0f - c, s, qvCOMBINE_PRE);
    ExpectRow(before.pos, 0, 2, 0);  // rotating first leaves the translation
    // The rotation contributes 3 and the target only 1, so the AND leaves 1.
    EXPECT_EQ(before.flags, 1u);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvMatrixTest, RotateAboutAZeroAxisScalesByTheCosine) {
    QvMatrix m = Identity();
    const QvV3d zero = {0, 0, 0};
    EXPECT_EQ(QvMatrixRotate(&m, &zero, 60.0f, qvCOMBINE_REPLACE), &m);
    // With a zero axis the terms that contain it vanish, and only the cosine, 0.5 at 60 degrees,
    // remains on the diagonal.
    ExpectRow(m.right, 0.5f, 0, 0, rounding);
    ExpectRow(m.up, 0, 0.5f, 0, rounding);
    ExpectRow(m.at, 0, 0, 0.5f, rounding);
    EXPECT_EQ(m.flags, 3u);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
    // Not a rotation, which the result check says in the debug variant.
    EXPECT_EQ(Asserts(), test::Reported({
                             "qvMatrixIsNormal(&mRotate, _NORMAL_TOL) && "
                             "qvMatrixIsOrthogonal(&mRotate, _ORTHOGONAL_TOL) && "
                             "((_DETERMINANT_TOL <= _qvMatrixDeterminant(&mRotate)))"}));
}

TEST_F(QvMatrixTest, AnInvalidCombineOperationChangesNothing) {
    // 3 lies above the valid operations and the -1 used below lies under them, so both ends of the
    // range are tested.
    const auto bad = static_cast<QvCombineOp>(3);
    const QvMatrix original = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, 0x20003);
    const QvMatrix other = Identity();
    const QvV3d v = {1, 2, 3};
    QvMatrix m = original;
    EXPECT_EQ(QvMatrixTransform(&m, &other, bad), nullptr);
    EXPECT_EQ(QvMatrixRotate(&m, &v, 45.0f, bad), nullptr);
    EXPECT_EQ(QvMatrixRotateOneMinusCosineSine(&m, &v, 0.5f, 0.5f, bad), nullptr);
    EXPECT_EQ(QvMatrixScale(&m, &v, bad), nullptr);
    EXPECT_EQ(QvMatrixTranslate(&m, &v, static_cast<QvCombineOp>(-1)), nullptr);
    EXPECT_TRUE(SameBytes(m, original));

    const QvError error = TakeError();
    EXPECT_EQ(error.pluginId, 0u);
    EXPECT_EQ(error.errorCode, E_QV_BADPARAM);
    const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
    ASSERT_EQ(errors.size(), test::Reported(5));
    const std::string text = "E_QV_BADPARAM : Invalid Parameter passed. Invalid combination type";
    // Only the end of each report is compared, because the text in front of the message is not
    // part of this check.
    for (const std::string& line : errors) EXPECT_EQ(line.substr(line.size() - text.size()), text);
}

TEST_F(QvMatrixTest, BadArgumentsAreReportedAndNothingIsTouched) {
    // The buffer is aligned to 16 and the pointer set 4 bytes into it, so the misalignment is
    // certain. Two matrices' worth of room keeps a stray write inside the buffer, where the zero
    // check finds it.
    alignas(16) unsigned char storage[2 * sizeof(QvMatrix)] = {};
    auto* misaligned = reinterpret_cast<QvMatrix*>(storage + 4);
    QvMatrix m = Identity();
    const QvMatrix original = m;

    QvMatrixCopy(misaligned, &m);
    EXPECT_EQ(QvMatrixMultiply(&m, nullptr, &original), nullptr);
    EXPECT_EQ(QvMatrixTranslate(&m, nullptr, qvCOMBINE_POST), nullptr);
    EXPECT_EQ(QvMatrixGetPos(misaligned), nullptr);
    EXPECT_FALSE(QvMatrixDestroy(nullptr));
    EXPECT_FALSE(QvEngineGetMatrixTolerances(nullptr));

    EXPECT_TRUE(SameBytes(m, original));
    for (unsigned char byte : storage) EXPECT_EQ(byte, 0);
    // One assertion for each of the six calls, in call order; each names the first condition that
    // failed.
    EXPECT_EQ(Asserts(), test::Reported({"QVMATRIXALIGNMENT(dst)", "src1",
                                                   "translation", "QVMATRIXALIGNMENT(matrix)",
                                                   "matrix", "tolerance"}));
}

TEST_F(QvMatrixTest, WithTheModuleClosedNothingReachesTheMissingState) {
    modules.reset();
    QvMatrix m = Identity();
    QvMatrixTolerances tolerance = {};
    EXPECT_EQ(QvMatrixCreate(), nullptr);
    EXPECT_FALSE(QvEngineGetMatrixTolerances(&tolerance));
    // A null tolerance has to be looked up in the module's state, so this call is refused. The
    // call with its own tolerance needs no state and adds no assertion, which is why only three
    // are expected.
    EXPECT_EQ(QvMatrixOptimize(&m, nullptr), nullptr);
    const QvMatrixTolerances given = {0.01f, 0.01f, 0.01f};
    EXPECT_EQ(QvMatrixOptimize(&m, &given), &m);  // a tolerance of its own still works
    EXPECT_EQ(m.flags, 0x20003u);
    EXPECT_EQ(Asserts(), test::Reported({"matrixModule.numInstances",
                                                   "matrixModule.numInstances",
                                                   "matrixModule.numInstances"}));
}

}  // namespace
