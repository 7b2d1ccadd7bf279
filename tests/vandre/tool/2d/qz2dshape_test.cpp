/*
 * Checks the life of a 2D shape: nodes of path and brush are added while it is locked, unlocking
 * builds one geometry and an atomic from them, and locking again releases both. Drawing is checked
 * in both states through the vertices a recording device collects and through material colours.
 * Copies share a counted representation but keep their own placement and colour cache. Stream
 * tests write a shape to memory, read it back unlocked, and expect null for damaged or shortened
 * chunks.
 */
#include "vandre/tool/2d/qz2dshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

// Owns two brushes and a list of shapes. The shape under test is the first entry in that list,
// which matters to a test that destroys it early.
class Qz2dShapeTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        red = Brush({200, 0, 0, 255});
        blue = Brush({0, 0, 200, 255});
        shape = Keep(Qz2dShapeCreate());
        ASSERT_NE(shape, nullptr);
        device.draws.clear();
    }
    void TearDown() override {
        // Nodes hold brush references of their own, so the two calls after this loop give up just
        // the fixture's.
        for (Qz2dObject* object : objects) Qz2dShapeDestroy(object);
        Qz2dBrushDestroy(red);
        Qz2dBrushDestroy(blue);
        test::Toolkit2dTest::TearDown();
    }
    // All four corners get the same colour, so a test may look at whichever vertex it likes. The
    // caller owns the returned reference.
    static Qz2dBrush* Brush(QvRGBA colour) {
        Qz2dBrush* brush = Qz2dBrushCreate();
        Qz2dBrushSetRGBA(brush, &colour, &colour, &colour, &colour);
        return brush;
    }
    // Reads the node array from the shared representation at each call, so no pointer to it is
    // kept while nodes are being added.
    qz2dShapeNode* Nodes() const {
        return static_cast<qz2dShapeNode*>(_qvSListGetArray(shape->data.shape.rep->nodes));
    }
    // Passes null through without recording it, so the result of a refused read can be handed
    // straight in.
    Qz2dObject* Keep(Qz2dObject* object) {
        if (object != nullptr) objects.push_back(object);
        return object;
    }
    static Qz2dPath* Rect(float x, float y, float w, float h) {
        Qz2dPath* path = Qz2dPathCreate();
        Qz2dPathRect(path, x, y, w, h);
        return path;
    }
    // A red filled square and a blue stroked oval.
    void FillAndStroke(Qz2dObject* target) {
        // The fill flag selects a filled node and a flag of 0 a stroked one. Each path is handed
        // over to the shape, while the brushes stay with the fixture as well.
        Qz2dShapeAddNode(target, qz2dSHAPENODEFILL, Rect(0, 0, 10, 10), red);
        Qz2dPath* oval = Qz2dPathCreate();
        Qz2dPathOval(oval, 0, 0, 10, 10);
        Qz2dShapeAddNode(target, 0, oval, blue);
    }
    static std::vector<uint8_t> Written(const Qz2dObject* object) {
        return test::WrittenBytes([object](QvStream* stream) { Qz2dShapeStreamWrite(object, stream); });
    }
    Qz2dObject* ReadBack(std::vector<uint8_t> bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dObject* read = nullptr;
        if (QvStreamFindChunk(stream, qz2dSHAPECHUNK, nullptr, nullptr)) read = Qz2dShapeStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return Keep(read);
    }

    Qz2dBrush* red = nullptr;
    Qz2dBrush* blue = nullptr;
    Qz2dObject* shape = nullptr;
    std::vector<Qz2dObject*> objects;
};

TEST_F(Qz2dShapeTest, ALockedShapeDrawsItsNodesInOrderWithTheColourTransform) {
    FillAndStroke(shape);
    EXPECT_EQ(Qz2dShapeGetNodeCount(shape), 2);
    const QvRGBAReal offset = {10.0f / 255.0f, 0, 0, 0};
    Qz2dObjectSetColorOffset(shape, &offset);
    Qz2dShapeRender(shape);
    // The stroke may take more than one draw, so this is a lower bound, and the first and last
    // draws are the ones looked at.
    ASSERT_GE(device.draws.size(), 2u);
    // The fill first (red, plus the shape's offset: 5 vertices), then the
    // stroke (blue, two vertices a node).
    const auto& fill = device.draws.front().vertices;
    const auto& stroke = device.draws.back().vertices;
    ASSERT_EQ(fill.size(), 5u);
    EXPECT_EQ(stroke.size() % 2, 0u);
    // The offset adds 10 to red in both nodes: 200 + 10 = 210 for the fill and 0 + 10 = 10 for the
    // stroke, whose blue stays at 200.
    EXPECT_FLOAT_EQ(fill[0].reg[3][0], 210.0f / 255.0f);
    EXPECT_FLOAT_EQ(stroke[0].reg[3][0], 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(stroke[0].reg[3][2], 200.0f / 255.0f);
    // The brushes are untouched afterwards and the CTM stack is back.
    EXPECT_EQ(red->flatColor.red, 200);
    EXPECT_EQ(qz2dToolkitState.ctmTop, 0);
    EXPECT_EQ(shape->flag & Qz2dObjectDirtyLTM, 0u);
}

TEST_F(Qz2dShapeTest, UnlockingBuildsOneGeometryFromFlattenedPathsAndLockingReleasesIt) {
    FillAndStroke(shape);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    EXPECT_EQ(shape->flag & Qz2dObjectIsLocked, 0u);
    // The geometry belongs to the representation, and the atomic that draws it belongs to the
    // object. Locking releases both, so this pointer must not be used after the lock below.
    QpGeometry* geometry = shape->data.shape.rep->geometry;
    ASSERT_NE(geometry, nullptr);
    // Only the low eight bits of the flags are compared with the format.
    EXPECT_EQ(QpGeometryGetFlags(geometry) & 0xFF, qz2dSHAPEGEOMETRYFORMAT);
    ASSERT_NE(shape->data.shape.atomic, nullptr);
    EXPECT_EQ(QpAtomicGetGeometry(shape->data.shape.atomic), geometry);
    // The square: 5 nodes filled (5 vertices, 2 triangles); the oval's
    // flattened curves stroked (2n vertices, 2n - 2 triangles).
    const int32_t ovalVertices = QpGeometryGetNumVertices(geometry) - 5;
    // More than 26 vertices at two a node means that the stroked outline has more than 13 nodes.
    EXPECT_GT(ovalVertices, 2 * 13);
    // If the oval had 40 vertices, its strip would give 38 triangles, and the square's 2 would
    // make 40 in all.
    EXPECT_EQ(QpGeometryGetNumTriangles(geometry), 2 + ovalVertices - 2);
    ASSERT_EQ(QpGeometryGetNumMaterials(geometry), 2);
    // The colour cache follows the order of the nodes: entry 0 is the red fill, entry 1 the blue
    // stroke.
    EXPECT_EQ(shape->data.shape.colorCache[0].red, 200);
    EXPECT_EQ(shape->data.shape.colorCache[1].blue, 200);
    // The shape's own paths keep their nodes.
    EXPECT_EQ(_qz2dSubPathCount(Nodes()[0].path), 5);

    ASSERT_EQ(Qz2dShapeLock(shape), shape);
    EXPECT_EQ(shape->data.shape.rep->geometry, nullptr);
    EXPECT_EQ(shape->data.shape.atomic, nullptr);
    Qz2dShapeAddNode(shape, qz2dSHAPENODEFILL, Rect(20, 0, 5, 5), red);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    // Unlocking builds the geometry anew from all three nodes: the first square, the oval, and the
    // second square with 5 vertices more.
    EXPECT_EQ(QpGeometryGetNumVertices(shape->data.shape.rep->geometry), 5 + ovalVertices + 5);
}

TEST_F(Qz2dShapeTest, AnEmptyShapeUnlocksDrawsNothingAndLocksAgain) {
    // A node without a path draws nothing but holds its brush until the end.
    Qz2dShapeAddNode(shape, 0, nullptr, red);
    // One reference from creation and one from the node, which is taken even though the node has
    // no path.
    EXPECT_EQ(red->refCount, 2);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    Qz2dShapeRender(shape);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(Qz2dShapeLock(shape), shape);
}

TEST_F(Qz2dShapeTest, AnInheritedColourTransformSetsTheMaterialColours) {
    Qz2dShapeAddNode(shape, qz2dSHAPENODEFILL, Rect(0, 0, 10, 10), Brush({100, 200, 250, 255}));
    Qz2dBrushDestroy(Nodes()[0].brush);  // the shape holds the only reference now
    const QvRGBAReal ownOffset = {20.0f / 255.0f, 20.0f / 255.0f, 20.0f / 255.0f, 20.0f / 255.0f};
    Qz2dObjectSetColorOffset(shape, &ownOffset);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    const QvRGBAReal multiplier = {0.5f, 0.5f, 0.5f, 0.5f}, offset = {0.1f, 0.1f, 0.1f, 0.1f};
    // Stands in for a parent scene by passing the inherited transform directly. The shape's own
    // offset of 20 is scaled by the inherited multiplier, which gives the 10 in the sum below.
    _qz2dShapeRenderChild(shape, &multiplier, &offset);
    // c x 0.5 + 25.5 + 10, truncated and held to 0..255.
    const QvRGBA* colour = QpMaterialGetColor(QpGeometryGetMaterial(shape->data.shape.rep->geometry, 0));
    // 100 x 0.5 + 35.5 = 85.5, which truncates to 85 where rounding would give 86. Green is 135.5
    // and blue 160.5 before the cut; alpha comes to 163.
    EXPECT_EQ(colour->red, 85);
    EXPECT_EQ(colour->green, 135);
    EXPECT_EQ(colour->blue, 160);
    EXPECT_EQ(colour->alpha, 163);
    EXPECT_EQ(shape->flag & Qz2dObjectDirtyColor, 0u);
    EXPECT_FALSE(device.draws.empty());
    EXPECT_EQ(qz2dToolkitState.ctmTop, 0);
}

TEST_F(Qz2dShapeTest, CopiesShareTheRepresentationAndOutliveEachOther) {
    FillAndStroke(shape);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    Qz2dObject* copy = Qz2dObjectCopy(nullptr, shape);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data.shape.rep, shape->data.shape.rep);
    EXPECT_EQ(shape->data.shape.rep->refCount, 2);
    // Each copy needs its own atomic and frame to be placed separately, and its own colour cache
    // because the colours last applied may differ.
    EXPECT_NE(copy->data.shape.atomic, shape->data.shape.atomic);
    EXPECT_NE(QpAtomicGetFrame(copy->data.shape.atomic), QpAtomicGetFrame(shape->data.shape.atomic));
    EXPECT_NE(copy->data.shape.colorCache, shape->data.shape.colorCache);
    EXPECT_TRUE(Qz2dShapeDestroy(shape));
    // SetUp put this shape first in the list. Without the erase TearDown would destroy it a second
    // time.
    objects.erase(objects.begin());
    EXPECT_EQ(copy->data.shape.rep->refCount, 1);
    Qz2dShapeRender(copy);
    EXPECT_FALSE(device.draws.empty());
    Keep(copy);
}

TEST_F(Qz2dShapeTest, TheChunkRoundTripsAndItsSizeSkipsToTheNextChunk) {
    FillAndStroke(shape);
    Qz2dObjectSetDepth(shape, 4);
    const std::vector<uint8_t> bytes = Written(shape);
    // The size leaves out the 12-byte chunk header, and so does the length stored in that header.
    ASSERT_EQ(bytes.size(), 12u + Qz2dShapeStreamGetSize(shape));
    EXPECT_EQ(LoadLE32(bytes.data()), qz2dSHAPECHUNK);
    EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dShapeStreamGetSize(shape));
    Qz2dObject* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flag & Qz2dObjectIsLocked, 0u);  // read unlocked, with its atomic
    EXPECT_NE(read->data.shape.atomic, nullptr);
    EXPECT_EQ(read->depth, 4);
    EXPECT_EQ(read->data.shape.rep->refCount, 1);
    // The same bytes again, but for the last bits of the orthonormalised MTM.
    const std::vector<uint8_t> again = Written(read);
    ASSERT_EQ(again.size(), bytes.size());
    // Bytes 44 to 119 of the object base, where the MTM lies, are left out of the comparison.
    // Everything before and after them must match exactly.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 12 + 44, again.begin()));
    EXPECT_TRUE(std::equal(bytes.begin() + 12 + 120, bytes.end(), again.begin() + 12 + 120));

    std::vector<uint8_t> two = bytes;
    two.insert(two.end(), bytes.begin(), bytes.end());
    QvMemoryBlock block = {two.data(), static_cast<uint32_t>(two.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    uint32_t length = 0;
    ASSERT_TRUE(QvStreamFindChunk(stream, qz2dSHAPECHUNK, &length, nullptr));
    // Finding the chunk leaves the stream just past its header, so skipping the stored length must
    // land on the second header. A wrong size would make the next search or read fail.
    ASSERT_NE(QvStreamSkip(stream, length), nullptr);
    EXPECT_TRUE(QvStreamFindChunk(stream, qz2dSHAPECHUNK, nullptr, nullptr));
    EXPECT_NE(Keep(Qz2dShapeStreamRead(stream)), nullptr);
    QvStreamClose(stream, nullptr);
}

TEST_F(Qz2dShapeTest, BrokenChunksAreRefusedAndNothingIsKept) {
    FillAndStroke(shape);
    const std::vector<uint8_t> good = Written(shape);
    const size_t rep = 12 + 120;  // the representation follows the object base
    struct Case {
        size_t offset;
        uint32_t value;
    };
    // These spoil the first word of the representation, then its second with a huge value and one
    // that is negative when signed, and last the object type, 4 bytes into the base at 12 + 4 =
    // 16.
    for (const Case& c : {Case{rep, 2}, Case{rep + 4, 0x7FFFFFFF}, Case{rep + 4, 0x80000000u},
                          Case{16, 5}}) {
        std::vector<uint8_t> bad = good;
        StoreLE32(bad.data() + c.offset, c.value);
        EXPECT_EQ(ReadBack(bad), nullptr) << c.offset << "=" << c.value;
    }
    // Cut short anywhere: refused.
    for (size_t cut = 12; cut < good.size(); cut += 7)
        EXPECT_EQ(ReadBack(std::vector<uint8_t>(good.begin(), good.begin() + cut)), nullptr) << cut;
}

}  // namespace
