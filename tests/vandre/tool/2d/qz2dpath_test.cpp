/*
 * Tests the 2D paths: building, closing, locking, flattening, hit testing, morphing and streaming.
 * A path is a chain of sub-paths linked by next, and curr in the head names the one being edited;
 * a moveto after existing nodes starts another. A locked path can be edited, while an unlocked one
 * holds its nodes as a fixed array; the node helpers read both forms. Nodes carry a position, a
 * normal and the length so far, so many checks are small sums over edge lengths and normals. The
 * fixture makes a fresh, locked path for each test and destroys it afterwards.
 */
#include "vandre/tool/2d/qz2dpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vandre/src/plcore/qvbytes.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvchunk.h"

namespace {

class Qz2dPathTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        Qz2dDeviceSetMetric(0.0f, 0.0f, 640.0f, 480.0f);  // one unit a pixel
        path = Qz2dPathCreate();
        ASSERT_NE(path, nullptr);
        // Reports made during set-up would otherwise turn up in the exact lists of asserts that
        // the tests compare.
        debug.reports.clear();
    }
    void TearDown() override {
        // The fixture owns this path, so a test may empty it but not destroy it.
        Qz2dPathDestroy(path);
        test::Toolkit2dTest::TearDown();
    }
    // Fetches the node array anew on each call, since adding nodes or unlocking may move it. Don't
    // hold the reference across an edit.
    static const Qz2dPathNode& Node(const Qz2dPath* sub, int32_t i) {
        return _qz2dSubPathNodes(sub)[i];
    }
    static std::vector<uint8_t> Written(const Qz2dPath* p) {
        return test::WrittenBytes([p](QvStream* stream) { Qz2dPathStreamWrite(p, stream); });
    }
    // Reads a path from bytes whose first chunk is a path chunk.
    static Qz2dPath* ReadBack(std::vector<uint8_t> bytes) {
        // The bytes are taken by value so that the block points at a copy that outlives the
        // stream.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dPath* read = nullptr;
        // Finding the chunk consumes its header, so the path read starts at the version word. With
        // no path chunk the result stays null.
        if (QvStreamFindChunk(stream, qz2dPATHCHUNK, nullptr, nullptr)) read = Qz2dPathStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return read;
    }

    Qz2dPath* path = nullptr;
};

void ExpectV2d(const QvV2d& v, float x, float y, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
}

TEST_F(Qz2dPathTest, NodesCarryNormalsMitersAndLengths) {
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathLineto(path, 10.0f, 0.0f);
    Qz2dPathRLineto(path, 0.0f, 10.0f);
    ASSERT_EQ(_qz2dSubPathCount(path), 3);
    // The normal of an edge (dx, dy) is (dy, -dx) over its length: the edge (10, 0) gives (0, -1),
    // and the next one, (0, 10), gives (1, 0).
    ExpectV2d(Node(path, 0).normal, 0.0f, -1.0f, "copied to the moveto");
    ExpectV2d(Node(path, 1).normal, 1.0f, -1.0f, "miter: projection 1 on both");
    ExpectV2d(Node(path, 2).normal, 1.0f, 0.0f, "last edge");
    // The length adds up along the sub-path, here 10 + 10.
    EXPECT_EQ(Node(path, 2).dist, 20.0f);
    EXPECT_EQ(Node(path, 1).type, qz2dLINETO);

    // A reversal has no miter: the new normal is kept, never infinity.
    Qz2dPathLineto(path, 10.0f, 0.0f);
    // The normals (1, 0) and (-1, 0) sum to zero, so there is no direction in which to scale a
    // miter.
    ExpectV2d(Node(path, 2).normal, -1.0f, 0.0f, "reversal");
    EXPECT_EQ(Node(path, 3).dist, 30.0f);

    // Closing adds the way home and joins its ends with one miter.
    Qz2dPathClose(path);
    // The four nodes end at (10, 0), so closing adds a fifth at the start point.
    ASSERT_EQ(_qz2dSubPathCount(path), 5);
    EXPECT_TRUE(path->closed);
    ExpectV2d(Node(path, 4).pos, 0.0f, 0.0f, "back at the start");
    EXPECT_EQ(Node(path, 0).normal.x, Node(path, 4).normal.x);
    EXPECT_EQ(Node(path, 0).normal.y, Node(path, 4).normal.y);
    // The closing edge runs from (10, 0) to (0, 0) with the normal (0, 1), the opposite of the
    // first edge's (0, -1).
    ExpectV2d(Node(path, 0).normal, 0.0f, 1.0f, "another reversal: the last edge's normal");

    // A curve: three nodes whose normals follow the control polygon; only
    // the node before it is mitered.
    Qz2dPath* curve = Qz2dPathCreate();
    Qz2dPathMoveto(curve, 0.0f, 0.0f);
    // The three points are all relative to the current point and not to one another, which gives
    // the control polygon (0, 10), (10, 10), (10, 0) and its length of 30.
    Qz2dPathRCurveto(curve, 0.0f, 10.0f, 10.0f, 10.0f, 10.0f, 0.0f);
    ASSERT_EQ(_qz2dSubPathCount(curve), 4);
    EXPECT_FALSE(curve->flat);
    ExpectV2d(Node(curve, 0).normal, 1.0f, 0.0f, "moveto");
    ExpectV2d(Node(curve, 2).normal, 0.0f, -1.0f, "c2");
    EXPECT_EQ(Node(curve, 3).dist, 30.0f);
    EXPECT_EQ(Node(curve, 3).type, qz2dCURVETO);
    Qz2dPathDestroy(curve);
}

TEST_F(Qz2dPathTest, CloseAddsANodeOnlyWhenTheEndsDiffer) {
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ(_qz2dSubPathCount(path), 5);
    // The last edge runs up the left side with the normal (-1, 0) and the first along the top with
    // (0, -1); their miter is (-1, -1).
    ExpectV2d(Node(path, 0).normal, -1.0f, -1.0f, "corner miter");
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathLineto(path, 10.0f, 0.0f);
    Qz2dPathLineto(path, 0.0f, 0.0f);
    // The last line is already back at the start, so closing sets no fourth node.
    Qz2dPathClose(path);
    EXPECT_EQ(_qz2dSubPathCount(path->curr), 3);
}

TEST_F(Qz2dPathTest, EditsNeedALockedPathWithAFirstNode) {
    EXPECT_EQ(Qz2dPathLineto(path, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(Qz2dPathCurveto(path, 1, 1, 2, 2, 3, 3), nullptr);
    EXPECT_EQ(Qz2dPathClose(path), nullptr);
    EXPECT_EQ(_qz2dSubPathCount(path), 0);
    Qz2dBBox box;
    EXPECT_EQ(Qz2dPathGetBBox(path, &box), nullptr);
    Qz2dPathUnlock(path);
    EXPECT_EQ(Qz2dPathMoveto(path, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(Qz2dPathLineto(nullptr, 1.0f, 1.0f), nullptr);
    // The text is the check's condition after macro expansion, so it changes along with the macro.
    // It is expected four times: for the line, the curve, the close and the bounding box.
    const std::string first = "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0";
    EXPECT_EQ(AssertTexts(), test::Reported({first, first, first, first,
                                                       "_qz2dPathIsLocked(path)", "NULL != path"}));
    // Locking again makes the same path editable, so the refusals left it usable.
    Qz2dPathLock(path);
    EXPECT_NE(Qz2dPathMoveto(path, 1.0f, 1.0f), nullptr);
}

TEST_F(Qz2dPathTest, SubPathsLockUnlockCopyAndEmpty) {
    Qz2dPathMoveto(path, 1.0f, 1.0f);  // a lone moveto
    Qz2dPathRect(path, 0.0f, 0.0f, 4.0f, 2.0f);
    Qz2dPathMoveto(path, 7.0f, 7.0f);
    Qz2dPathLineto(path, 8.0f, 7.0f);
    Qz2dPathInset(path, 0.5f);
    ASSERT_NE(path->next, nullptr);
    EXPECT_EQ(path->curr, path->next->next);
    // The inset went to the last sub-path, which was current when it was set.
    EXPECT_EQ(path->next->next->inset, 0.5f);

    Qz2dPath* copy = Qz2dPathCreate();
    ASSERT_EQ(Qz2dPathCopy(copy, path), copy);
    // The copy's curr is its head, although the source's curr is its third sub-path. A later
    // moveto must therefore look for the end of the chain first.
    EXPECT_EQ(copy->curr, copy);
    EXPECT_EQ(copy->inset, 0.0f);  // not copied
    EXPECT_EQ(Points(copy->next), Points(path->next));
    EXPECT_TRUE(copy->next->closed);
    ASSERT_NE(copy->next->next, nullptr);

    // Extending a copy goes after its last sub-path: nothing is lost.
    Qz2dPathMoveto(copy, 9.0f, 9.0f);
    EXPECT_NE(copy->next->next->next, nullptr);

    ASSERT_EQ(Qz2dPathUnlock(copy), copy);
    // Unlocked, segmentCount is the number of nodes in the array; locked, it is -1, which marks
    // the other form.
    EXPECT_EQ(copy->next->segmentCount, 5);
    EXPECT_EQ(Points(copy->next), Points(path->next));
    ASSERT_EQ(Qz2dPathLock(copy), copy);
    EXPECT_EQ(copy->next->segmentCount, -1);
    EXPECT_EQ(Points(copy->next), Points(path->next));

    // Lone movetos are dropped.
    Qz2dPath* head = _qz2dPathOptimize(copy);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(_qz2dSubPathCount(head), 5);
    EXPECT_EQ(_qz2dSubPathCount(head->next), 2);
    EXPECT_EQ(head->next->next, nullptr);
    // Emptying keeps the head record, releases the sub-paths after it and resets flat and curr.
    Qz2dPathEmpty(head);
    EXPECT_EQ(_qz2dSubPathCount(head), 0);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_TRUE(head->flat);
    EXPECT_EQ(head->curr, head);
    Qz2dPathDestroy(head);
}

TEST_F(Qz2dPathTest, StandardShapes) {
    Qz2dPath* rect = Qz2dPathCreate();
    Qz2dPathRect(rect, 1.0f, 2.0f, 10.0f, 20.0f);
    // With a radius of 0 the corners vanish and the points are exactly those of the plain
    // rectangle.
    Qz2dPathRoundRect(path, 1.0f, 2.0f, 10.0f, 20.0f, 0.0f);
    EXPECT_EQ(Points(path), Points(rect));
    Qz2dPathDestroy(rect);

    // 2r equal to the width: no horizontal lines.
    Qz2dPathEmpty(path);
    Qz2dPathRoundRect(path, 0.0f, 0.0f, 10.0f, 20.0f, 5.0f);
    // The terms are the moveto, a corner, the right side, two corners in a row with no bottom line
    // between them, the left side and the last corner: 15 nodes. The sides remain because the
    // height of 20 exceeds 2r.
    EXPECT_EQ(_qz2dSubPathCount(path), 1 + 3 + 1 + 3 + 3 + 1 + 3);
    EXPECT_TRUE(path->closed);
    // With handles of 0.5522848 times the radius, a cubic comes close to a quarter circle.
    // Measured from the corner that leaves about 2.2386, so the control point is at x = 7.7614.
    const float c = (1.0f - 0.5522848f) * 5.0f;
    ExpectV2d(Node(path, 1).pos, 10.0f - c, 0.0f, "first control point");

    Qz2dPathEmpty(path);
    Qz2dPathOval(path, 0.0f, 0.0f, 20.0f, 10.0f);
    // The moveto and four quarter curves of three nodes each.
    ASSERT_EQ(_qz2dSubPathCount(path), 13);
    ExpectV2d(Node(path, 0).pos, 10.0f, 0.0f, "start");
    ExpectV2d(Node(path, 1).pos, 10.0f + 10.0f * 0.5522848f, 0.0f, "control");
    ExpectV2d(Node(path, 3).pos, 20.0f, 5.0f, "right");
}

TEST_F(Qz2dPathTest, FlatteningBisectsToTheToleranceAndDepthSeven) {
    // Far below the tolerance nothing is split; a coarse curve still is.
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    // This curve rises at most 0.075 above its chord, three quarters of the 0.1 of its control
    // points, so a single line replaces it.
    Qz2dPathCurveto(path, 0.0f, 0.1f, 100.0f, 0.1f, 100.0f, 0.0f);
    ASSERT_EQ(Qz2dPathFlatten(path), path);
    EXPECT_TRUE(path->flat);
    EXPECT_EQ(_qz2dSubPathCount(path), 2);
    EXPECT_EQ(Node(path, 1).type, qz2dLINETO);

    // A tolerance of nothing: every curve is 2^7 lines.
    Qz2dPathEmpty(path);
    // No curve meets this tolerance, so the depth limit alone ends the splitting: 128 lines and
    // the moveto make 129 nodes.
    ASSERT_TRUE(Qz2dDeviceSetFlat(1e-20f));
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathCurveto(path, 0.0f, 50.0f, 100.0f, 50.0f, 100.0f, 0.0f);
    Qz2dPathFlatten(path);
    EXPECT_EQ(_qz2dSubPathCount(path), 129);
    ExpectV2d(Node(path, 128).pos, 100.0f, 0.0f, "the end point");

    // A loop that ends where it starts is split at least once.
    Qz2dDeviceSetFlat(1e6f);
    Qz2dPathEmpty(path);
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathCurveto(path, 10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 0.0f);
    Qz2dPathFlatten(path);
    EXPECT_EQ(_qz2dSubPathCount(path), 3);

    // Bounding boxes flatten curves through the scratch path.
    Qz2dDeviceSetFlat(0.5f);
    Qz2dPathEmpty(path);
    Qz2dPathOval(path, 10.0f, 20.0f, 100.0f, 50.0f);
    Qz2dBBox box;
    ASSERT_EQ(Qz2dPathGetBBox(path, &box), path);
    // The extremes of an oval lie where its quarter curves meet. Flattening keeps those points, so
    // the box is exact despite the coarse tolerance.
    EXPECT_NEAR(box.x, 10.0f, 1e-4f);
    EXPECT_NEAR(box.y, 20.0f, 1e-4f);
    EXPECT_NEAR(box.w, 100.0f, 1e-4f);
    EXPECT_NEAR(box.h, 50.0f, 1e-4f);
    EXPECT_FALSE(path->flat);  // the path itself is untouched
}

TEST_F(Qz2dPathTest, PointInPathCountsCrossingsOfTheFirstSubPath) {
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 10.0f);
    Qz2dPathRect(path, 20.0f, 0.0f, 10.0f, 10.0f);  // ignored
    // On the boundary the left edge at x = 0 counts as outside and the right edge at x = 10 as
    // inside. The point (25, 5) lies in the second rectangle alone and so is outside.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{5, 5, true}, {15, 5, false}, {5, 0, false}, {25, 5, false}, {0, 5, false}, {10, 5, true}};
    for (const auto& c : cases) {
        const QvV2d p = {c.x, c.y};
        EXPECT_EQ(QvV2dIsInPath(&p, path), c.inside) << c.x << "," << c.y;
    }
    Qz2dPath* open = Qz2dPathCreate();
    Qz2dPathMoveto(open, 0.0f, 0.0f);
    Qz2dPathLineto(open, 10.0f, 0.0f);
    const QvV2d p = {5.0f, 5.0f};
    // An open sub-path has no inside: the answer is false, and builds that report checks log an
    // assert too.
    EXPECT_FALSE(QvV2dIsInPath(&p, open));
    EXPECT_EQ(AssertTexts(), test::Reported({"TRUE == path->closed"}));
    Qz2dPathDestroy(open);

    // Through the top CTM alone.
    Qz2dCTMTranslate(100.0f, 0.0f);
    QvV2d out;
    const QvV2d in = {150.0f, 3.0f};
    ASSERT_EQ(QvV2dInvertTransform(&out, &in), &out);
    // The CTM moves by 100, so its inverse takes 150 back to 50.
    ExpectV2d(out, 50.0f, 3.0f, "inverse");
}

TEST_F(Qz2dPathTest, MorphBlendsNodesAndRefusesUnequalCounts) {
    Qz2dPathRect(path, 0.0f, 0.0f, 10.0f, 10.0f);
    Qz2dPath* to = Qz2dPathCreate();
    Qz2dPathRect(to, 10.0f, 20.0f, 30.0f, 40.0f);
    Qz2dPath* result = Qz2dPathCreateMorphResultPath(path);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(_qz2dPathIsLocked(result));
    // An odd type on one node shows whether a morph writes types.
    _qz2dSubPathNodes(result)[1].type = 7;

    ASSERT_EQ(Qz2dPathMorph(result, path, to, 0.5f), result);
    // Half way between the corners (10, 10) and (40, 60).
    ExpectV2d(Node(result, 2).pos, 25.0f, 35.0f, "half way");
    // Lengths are blended and not measured again: up to this node they are 10 + 10 and 30 + 40, so
    // the result is 45.
    EXPECT_EQ(Node(result, 2).dist, 0.5f * (20.0f + 70.0f));
    EXPECT_EQ(Node(result, 1).type, 7u);  // types stay
    ASSERT_EQ(Qz2dPathMorph(result, path, to, 1.0f), result);
    // At 1 the target's nodes arrive whole, types included: the comparison covers the full nodes,
    // so the 7 set above must be gone.
    EXPECT_EQ(std::memcmp(_qz2dSubPathNodes(result), _qz2dSubPathNodes(to), 5 * sizeof(Qz2dPathNode)), 0);

    // The target now has a sixth node against five in the result, and nodes are blended pairwise.
    Qz2dPathLineto(to, 0.0f, 0.0f);
    EXPECT_EQ(Qz2dPathMorph(result, path, to, 0.5f), nullptr);
    EXPECT_EQ(AssertTexts(), test::Reported({"resCount == dstCount"}));
    Qz2dPathDestroy(result);
    Qz2dPathDestroy(to);
}

TEST_F(Qz2dPathTest, StreamNestsOneChunkASubPath) {
    Qz2dPathMoveto(path, 0.0f, 0.0f);
    Qz2dPathLineto(path, 1.0f, 0.0f);
    Qz2dPathLineto(path, 1.0f, 1.0f);
    Qz2dPathLineto(path, 0.0f, 1.0f);
    Qz2dPathClose(path);
    Qz2dPathMoveto(path, 5.0f, 5.0f);
    Qz2dPathCurveto(path, 6.0f, 5.0f, 6.0f, 6.0f, 5.0f, 6.0f);
    // A moveto and one curve make four nodes, since a curve adds three.
    ASSERT_EQ(_qz2dSubPathCount(path->next), 4);
    Qz2dPathEmpty(path);  // now 5 and 3 nodes
    Qz2dPathRect(path, 0.0f, 0.0f, 1.0f, 1.0f);
    Qz2dPathMoveto(path, 5.0f, 5.0f);
    Qz2dPathLineto(path, 6.0f, 5.0f);
    Qz2dPathLineto(path, 6.0f, 6.0f);
    Qz2dPathInset(path, 0.25f);
    // The size counts the 12-byte header of each chunk. The outer one has a header, 16 bytes of
    // fields and 5 nodes of 24 bytes, 148 in all; the nested one takes 12 + 16 + 3 * 24 = 100.
    EXPECT_EQ(Qz2dPathStreamGetSize(path), 248u);

    const std::vector<uint8_t> bytes = Written(path);
    ASSERT_EQ(bytes.size(), 12u + 16 + 120 + 12 + 16 + 72);
    EXPECT_EQ(LoadLE32(bytes.data()), qz2dPATHCHUNK);
    EXPECT_EQ(LoadLE32(bytes.data() + 4), 248u);
    EXPECT_EQ(LoadLE32(bytes.data() + 12), 1u);            // version
    EXPECT_EQ(LoadLE32(bytes.data() + 16), 5u);            // nodes
    // The third bit says that another path chunk follows the nodes, inside this one.
    EXPECT_EQ(LoadLE32(bytes.data() + 20), 1u | 2u | 4u);  // closed, flat, more
    const size_t second = 12 + 16 + 120;
    EXPECT_EQ(LoadLE32(bytes.data() + second + 4), 100u);
    EXPECT_EQ(LoadLE32(bytes.data() + second + 12 + 8), 2u);  // flat, last

    Qz2dPath* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(_qz2dPathIsLocked(read));
    EXPECT_EQ(Points(read), Points(path));
    ASSERT_NE(read->next, nullptr);
    EXPECT_EQ(Points(read->next), Points(path->next));
    // In a path that was read, the later sub-paths point back to the head through curr.
    EXPECT_EQ(read->next->curr, read);
    EXPECT_EQ(read->next->inset, 0.25f);
    EXPECT_TRUE(read->closed);
    EXPECT_EQ(std::memcmp(_qz2dSubPathNodes(read), _qz2dSubPathNodes(path), 5 * sizeof(Qz2dPathNode)), 0);
    // Writing the unlocked path again gives the same bytes, so the stream does not depend on the
    // form in which the path is held.
    EXPECT_EQ(Written(read), bytes);
    Qz2dPathDestroy(read);
}

TEST_F(Qz2dPathTest, MalformedChunksFailWithTheirMessage) {
    Qz2dPathRect(path, 0.0f, 0.0f, 1.0f, 1.0f);
    Qz2dPathMoveto(path, 5.0f, 5.0f);
    Qz2dPathLineto(path, 6.0f, 5.0f);
    const std::vector<uint8_t> good = Written(path);
    // The nested chunk starts here, at 148, so its version word is at second + 12 and its node
    // count at second + 16.
    const size_t second = 12 + 16 + 120;
    struct Case {
        const char* what;
        // A patched count has to be refused before nodes are read: the nested chunk has room for 2
        // nodes, or 48 bytes, while a count of 5 would need 120.
        size_t offset;  // where a word is replaced (SIZE_MAX: cut the bytes there instead)
        uint32_t value;
        size_t cut;
        const char* message;
    } cases[] = {
        {"version 2", 12, 2, 0, "Qz2dPath Unsupported Version 2"},
        {"nested version 0", second + 12, 0, 0, "Qz2dPath Unsupported Version 0"},
        {"more nodes than the stream", 16, 1000000, 0, "Qz2dPath nodes"},
        {"more nodes than the nested chunk", second + 16, 5, 0, "cannot hold 5 nodes"},
        {"cut in the nodes", SIZE_MAX, 0, 12 + 16 + 50, "Qz2dPath nodes"},
        {"nested chunk missing", SIZE_MAX, 0, second, "not there"},
        {"cut in the header", SIZE_MAX, 0, 12 + 10, "ends inside its header"},
    };
    // The case cut at second ends exactly after the outer nodes, while the flags still promise
    // another sub-path.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.offset == SIZE_MAX)
            bytes.resize(c.cut);
        else
            StoreLE32(bytes.data() + c.offset, c.value);
        debug.reports.clear();
        EXPECT_EQ(ReadBack(bytes), nullptr) << c.what;
        bool named = false;
        // Several layers may report one failure, so the message is looked for in any of the
        // reports.
        for (const auto& r : debug.reports) named |= r.text.find(c.message) != std::string::npos;
        EXPECT_EQ(named, test::kReportsChecks) << c.what;
    }
    PendingError();

    // Read into an existing path: a refused version leaves it as it was.
    std::vector<uint8_t> bytes = good;
    StoreLE32(bytes.data() + 12, 2);
    // The block starts behind the 12-byte chunk header, because this read expects the stream to
    // stand at the version word.
    QvMemoryBlock block = {bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 12)};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    EXPECT_EQ(_qz2dPathStreamReadTo(path, stream), nullptr);
    QvStreamClose(stream, nullptr);
    // The version is checked before the old nodes are released, so the rectangle and the sub-path
    // after it are still there.
    EXPECT_EQ(_qz2dSubPathCount(path), 5);
    EXPECT_NE(path->next, nullptr);
}

TEST_F(Qz2dPathTest, DeepNestingIsReadInALoop) {
    // Each sub-path is written inside the chunk of the one before it, so this makes 5000 levels. A
    // read that recursed would need a stack frame for each of them.
    for (int i = 0; i < 5000; ++i) {
        Qz2dPathMoveto(path, static_cast<float>(i), 0.0f);
        Qz2dPathLineto(path, static_cast<float>(i), 1.0f);
    }
    Qz2dPath* read = ReadBack(Written(path));
    ASSERT_NE(read, nullptr);
    int count = 0;
    for (Qz2dPath* sub = read; sub != nullptr; sub = sub->next) ++count;
    EXPECT_EQ(count, 5000);
    Qz2dPathDestroy(read);
}

}  // namespace
