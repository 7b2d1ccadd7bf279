/*
 * Builds small 2D scenes, draws them on a recording device and checks the order, colours and pick
 * results, then writes scenes to memory and reads them back, whole and damaged. The tests share
 * one cycle: children are made while the scene is locked, unlocking turns them into records held
 * by the scene, and drawing, copying or writing follows. Children move at that step, so they are
 * fetched again by index afterwards. The last fixture compares a drawn frame with a stored image.
 */
#include "vandre/tool/2d/qz2dscene.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dshape.h"
#include "vandre/tool/2d/qz2dstr.h"

namespace {

// Holds the scene under test, plus a list of scenes made by reading or copying, which TearDown
// destroys before the base fixture closes down.
class Qz2dSceneTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        scene = Qz2dSceneCreate();
        ASSERT_NE(scene, nullptr);
        device.draws.clear();
    }
    void TearDown() override {
        if (scene != nullptr) Qz2dSceneDestroy(scene);
        for (Qz2dObject* object : others) _qz2dObjectDestroy(object);
        test::Toolkit2dTest::TearDown();
    }
    // A locked child shape filling a square with a flat colour.
    Qz2dObject* Square(Qz2dObject* parent, uint8_t red, int32_t depth) {
        Qz2dObject* shape = Qz2dSceneGetNewChildShape(parent);
        Qz2dBrush* brush = Qz2dBrushCreate();
        const QvRGBA colour = {red, 0, 0, 255};
        Qz2dBrushSetRGBA(brush, &colour, &colour, &colour, &colour);
        Qz2dPath* path = Qz2dPathCreate();
        Qz2dPathRect(path, 0, 0, 10, 10);
        Qz2dShapeAddNode(shape, qz2dSHAPENODEFILL, path, brush);
        // The shape's node holds its own reference to the brush, so only the creation reference is
        // dropped here. The path is left to the shape and must not be destroyed by the caller.
        Qz2dBrushDestroy(brush);
        Qz2dObjectSetDepth(shape, depth);
        return shape;
    }
    Qz2dObject* Region(Qz2dObject* parent) {
        Qz2dObject* region = Qz2dSceneGetNewChildPickRegion(parent);
        Qz2dPathRect(Qz2dPickRegionGetPath(region), 0, 0, 10, 10);
        return region;
    }
    // The red channel of each draw's first vertex, as a byte.
    std::vector<int> DrawnReds() const {
        std::vector<int> reds;
        // Register 3 holds the colour as 0..1 floats. Adding 0.5 before the cast rounds to the
        // nearest byte, so a 30 that comes back as 29.9999 is not cut to 29.
        for (const auto& draw : device.draws) reds.push_back(static_cast<int>(draw.vertices[0].reg[3][0] * 255.0f + 0.5f));
        return reds;
    }
    static std::vector<uint8_t> Written(const Qz2dObject* object) {
        return test::WrittenBytes([object](QvStream* stream) { Qz2dSceneStreamWrite(object, stream); });
    }
    // Takes the bytes by value because the memory block needs a writable pointer, and they must
    // outlive the stream. Returns null when the chunk is not found or the reader refuses it; a
    // scene that was read goes into the list for TearDown.
    Qz2dObject* ReadBack(std::vector<uint8_t> bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dObject* read = nullptr;
        if (QvStreamFindChunk(stream, qz2dSCENECHUNK, nullptr, nullptr)) read = Qz2dSceneStreamRead(stream);
        QvStreamClose(stream, nullptr);
        if (read != nullptr) others.push_back(read);
        return read;
    }

    Qz2dObject* scene = nullptr;
    std::vector<Qz2dObject*> others;
};

TEST_F(Qz2dSceneTest, ChildrenAreDrawnByDepthAndResortedWhenMarked) {
    Square(scene, 30, 3);
    Square(scene, 10, 1);
    Square(scene, 20, 2);
    EXPECT_EQ(Qz2dSceneGetChildCount(scene), 3);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    Qz2dSceneRender(scene);
    EXPECT_EQ(DrawnReds(), (std::vector<int>{10, 20, 30}));

    // Indices follow the order of adding, not the depth: index 0 is still the first square
    // although it was drawn last.
    Qz2dObjectSetDepth(Qz2dSceneGetChildByIndex(scene, 0), 0);  // the 30 square
    // SetDepth was given only the child, so the scene is told separately that its drawing order
    // has to be sorted again at the next render.
    Qz2dSceneSetDepthDirty(scene);
    device.draws.clear();
    Qz2dSceneRender(scene);
    EXPECT_EQ(DrawnReds(), (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(qz2dToolkitState.ctmTop, 0);

    // Locked again the children are objects of their own; unlocked again, records.
    ASSERT_EQ(Qz2dSceneLock(scene), scene);
    Qz2dObject* child = Qz2dSceneGetChildByIndex(scene, 1);
    EXPECT_EQ(child->depth, 1);
    // Depths may be negative: -1 sorts before the 0, 1 and 2 already there, so this last added
    // child is drawn first.
    Square(scene, 40, -1);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    device.draws.clear();
    Qz2dSceneRender(scene);
    EXPECT_EQ(DrawnReds(), (std::vector<int>{40, 30, 10, 20}));
    // Out of range in every build.
    EXPECT_EQ(Qz2dSceneGetChildByIndex(scene, Qz2dSceneGetChildCount(scene)), nullptr);
    EXPECT_EQ(Qz2dSceneGetChildByIndex(scene, -1), nullptr);
}

TEST_F(Qz2dSceneTest, TheScenesColourOffsetReachesItsChildrenOnTheirScale) {
    Square(scene, 100, 0);
    const QvRGBAReal offset = {0.2f, 0.2f, 0.2f, 0.0f};  // stored as 51
    Qz2dObjectSetColorOffset(scene, &offset);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    Qz2dSceneRender(scene);
    ASSERT_EQ(device.draws.size(), 1u);
    // 100 + 51 = 151. An offset added as 0.2 to a byte colour would leave the red at about 100,
    // which is the mix-up of scales this catches.
    EXPECT_EQ(DrawnReds(), (std::vector<int>{151}));
    EXPECT_NEAR(device.draws[0].vertices[0].reg[3][1], 51.0f / 255.0f, 1e-6f);
}

TEST_F(Qz2dSceneTest, MovingTheSceneMovesItsPickRegionsAfterTheNextDrawing) {
    Region(scene);
    Qz2dObject* hidden = Region(scene);
    // The hidden region covers the same square as the first, so a miss on it below can come only
    // from its visibility.
    Qz2dObjectSetVisible(hidden, 0);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    // Point tests rely on the matrices stored in the regions, so these are worked out once here
    // without drawing anything.
    Qz2dSceneUpdateLTM(scene);
    Qz2dObject* region = Qz2dSceneGetChildByIndex(scene, 0);
    const QvV2d inside = {5, 5}, moved = {105, 5}, outside = {15, 5};
    EXPECT_TRUE(Qz2dPickRegionIsPointIn(region, &inside));
    EXPECT_FALSE(Qz2dPickRegionIsPointIn(region, &outside));
    EXPECT_FALSE(Qz2dPickRegionIsPointIn(Qz2dSceneGetChildByIndex(scene, 1), &inside));

    // The region pointer stays usable across the move and the render, since the scene is not
    // locked or unlocked in between.
    Qz2dObjectMTMTranslate(scene, 100, 0);
    Qz2dSceneRender(scene);
    EXPECT_TRUE(Qz2dPickRegionIsPointIn(region, &moved));
    EXPECT_FALSE(Qz2dPickRegionIsPointIn(region, &inside));
    EXPECT_TRUE(device.draws.empty());  // regions draw nothing
}

TEST_F(Qz2dSceneTest, UpdatingANestedSceneLeavesTheCTMStackAsItWas) {
    Qz2dObject* inner = Qz2dSceneGetNewChildScene(scene);
    Qz2dObjectMTMTranslate(inner, 0, 50);
    Region(inner);
    ASSERT_EQ(Qz2dSceneUnlock(inner), inner);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    // Starting from a stack top of 1 rather than 0 tells a balanced update from one that merely
    // resets the stack.
    Qz2dCTMPush();
    Qz2dSceneUpdateLTM(scene);
    EXPECT_EQ(qz2dToolkitState.ctmTop, 1);
    Qz2dCTMPop();
    // The region's (5, 5) plus the inner scene's translation of 50 in y.
    const QvV2d point = {5, 55};
    // Unlocking the outer scene moved the inner one into its records, so the earlier pointer must
    // be replaced before use.
    inner = Qz2dSceneGetChildByIndex(scene, 0);
    EXPECT_TRUE(Qz2dPickRegionIsPointIn(Qz2dSceneGetChildByIndex(inner, 0), &point));
}

TEST_F(Qz2dSceneTest, CopiesOfOneShapeShareOneRepresentationInTheStream) {
    Qz2dObject* shape = Square(scene, 50, 2);
    Qz2dShapeUnlock(shape);
    Qz2dObject* copy = Qz2dObjectCopy(nullptr, shape);
    ASSERT_NE(copy, nullptr);
    Qz2dObjectSetDepth(copy, 1);
    Qz2dSceneAddChild(scene, copy);
    Region(scene);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    qz2dSceneResourcePool pool;
    ASSERT_NE(_qz2dSceneResourcePoolInit(&pool, scene), nullptr);
    // Three children but one entry: the shape and its copy share a representation, and the pick
    // region has none.
    EXPECT_EQ(pool.count, 1);
    _qz2dSceneResourcePoolDestruct(&pool);

    const std::vector<uint8_t> bytes = Written(scene);
    ASSERT_EQ(bytes.size(), 12u + Qz2dSceneStreamGetSize(scene));
    EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dSceneStreamGetSize(scene));
    // Skips the 12-byte chunk header and the 120-byte object base. The two counts come next, then
    // the representations, then the children.
    const uint8_t* p = bytes.data() + 12 + 120;
    EXPECT_EQ(LoadLE32(p), 3u);      // children
    EXPECT_EQ(LoadLE32(p + 4), 1u);  // one representation
    // Unlocking moved the children: the records are the scene's now.
    const uint32_t rep = _qz2dShapeRepStreamGetSize(Qz2dSceneGetChildByIndex(scene, 0)->data.shape.rep);
    // Steps over the two 4-byte counts and the single representation. A shape child takes 124
    // bytes here, its 120-byte base and a 4-byte index into the representations, so the copy's
    // index lies at 124 + 120.
    const uint8_t* children = p + 8 + rep;
    EXPECT_EQ(LoadLE32(children + 4), static_cast<uint32_t>(qz2DOBJECTTYPESHAPE));
    EXPECT_EQ(LoadLE32(children + 120), 0u);        // the first shape's index
    EXPECT_EQ(LoadLE32(children + 124 + 120), 0u);  // the copy's

    Qz2dObject* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flag & Qz2dObjectIsLocked, 0u);
    ASSERT_EQ(Qz2dSceneGetChildCount(read), 3);
    Qz2dObject* first = Qz2dSceneGetChildByIndex(read, 0);
    Qz2dObject* second = Qz2dSceneGetChildByIndex(read, 1);
    EXPECT_EQ(first->data.shape.rep, second->data.shape.rep);
    // One reference for each of the two shapes, so nothing used during the read still holds the
    // representation.
    EXPECT_EQ(first->data.shape.rep->refCount, 2);
    EXPECT_TRUE(Qz2dObjectIsPickRegion(Qz2dSceneGetChildByIndex(read, 2)));
    Qz2dSceneRender(read);
    EXPECT_EQ(device.draws.size(), 2u);

    // A scene copy has children of its own, in the same drawing order.
    Qz2dObject* sceneCopy = Qz2dObjectCopy(nullptr, read);
    ASSERT_NE(sceneCopy, nullptr);
    others.push_back(sceneCopy);
    const qz2dDepthPair* pairs = static_cast<qz2dDepthPair*>(_qvSListGetArray(sceneCopy->data.scene.depthMap));
    // The copy at index 1 has depth 1 and precedes the original at depth 2. The pair must point
    // into the copied scene, not back into the one it came from.
    EXPECT_EQ(pairs[0].child, Qz2dSceneGetChildByIndex(sceneCopy, 1));
    // Two shapes in each of the two scenes: copying a scene duplicates its children but shares
    // their representations.
    EXPECT_EQ(first->data.shape.rep->refCount, 4);
}

TEST_F(Qz2dSceneTest, BrokenChunksAreRefusedAndEverythingReadIsDestroyed) {
    Square(scene, 50, 2);
    Region(scene);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    const std::vector<uint8_t> good = Written(scene);
    const size_t count = 12 + 120;
    const size_t rep = count + 8;
    const size_t children = rep + _qz2dShapeRepStreamGetSize(Qz2dSceneGetChildByIndex(scene, 0)->data.shape.rep);
    struct Case {
        size_t offset;
        uint32_t value;
    };
    // In turn: child counts that are huge or negative as signed numbers, a huge representation
    // count, indices 1 and -1 when only index 0 exists, and a child type that is refused.
    for (const Case& c : {Case{count, 0x7FFFFFFF}, Case{count, 0xFFFFFFFFu}, Case{count + 4, 0x40000000},
                          Case{children + 120, 1}, Case{children + 120, 0xFFFFFFFFu},
                          Case{children + 4, 9}}) {
        std::vector<uint8_t> bad = good;
        StoreLE32(bad.data() + c.offset, c.value);
        EXPECT_EQ(ReadBack(bad), nullptr) << c.offset << "=" << c.value;
    }
    // Cutting starts after the whole chunk header, so the scene reader is what has to refuse. A
    // step of 11 also lands inside 4-byte fields, not just between them.
    for (size_t cut = 12; cut < good.size(); cut += 11)
        EXPECT_EQ(ReadBack(std::vector<uint8_t>(good.begin(), good.begin() + cut)), nullptr) << cut;
}

TEST_F(Qz2dSceneTest, ScenesNestedDeeperThanTheCTMStackAreRefused) {
    for (int32_t depth : {qz2dSCENEMAXDEPTH, qz2dSCENEMAXDEPTH + 1}) {
        // Innermost first: each scene is unlocked before its parent takes it.
        Qz2dObject* inner = Qz2dSceneCreate();
        Qz2dSceneUnlock(inner);
        // The innermost scene counts as level one, so depth - 1 parents are wrapped around it.
        for (int32_t level = 1; level < depth; ++level) {
            Qz2dObject* parent = Qz2dSceneCreate();
            Qz2dSceneAddChild(parent, inner);
            Qz2dSceneUnlock(parent);
            // The parent now holds the previous scene, so following the outermost one is enough,
            // and a single destroy below releases the whole nest.
            inner = parent;
        }
        const std::vector<uint8_t> bytes = Written(inner);
        Qz2dSceneDestroy(inner);
        // A nest of exactly the maximum must still be read, and one level more must give null.
        // Writing does not refuse the deeper one; reading does.
        EXPECT_EQ(ReadBack(bytes) != nullptr, depth <= qz2dSCENEMAXDEPTH) << depth;
    }
}

}  // namespace

namespace {

class Qz2dSceneGoldenTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        BeginGoldenView();
    }
};

// An unlocked shape filling a rounded rectangle drawn as one atomic, and an
// object string above it, both children of one scene.
TEST_F(Qz2dSceneGoldenTest, AFilledShapeAndAnObjectString) {
    ASSERT_NE(FontTexture("gold", 32), nullptr);
    // Each glyph line gives a character code and its rectangle in the texture: 65 is A in the left
    // 16 pixels, 66 is B in the next 16.
    WriteFont("gold", "METRICS1\ngold\n0\n65 0 0 16 16\n66 16 0 32 16\n");
    QvTexture* white = WhiteTexture();
    Qz2dObject* scene = Qz2dSceneCreate();
    Qz2dObject* shape = Qz2dSceneGetNewChildShape(scene);
    Qz2dBrush* brush = Qz2dBrushCreate();
    const QvRGBA teal = {20, 180, 160, 255};
    Qz2dBrushSetRGBA(brush, &teal, &teal, &teal, &teal);
    Qz2dBrushSetTexture(brush, white);
    Qz2dPath* path = Qz2dPathCreate();
    Qz2dPathRoundRect(path, 4.0f, 4.0f, 56.0f, 28.0f, 8.0f);
    Qz2dShapeAddNode(shape, qz2dSHAPENODEFILL, path, brush);
    Qz2dBrushDestroy(brush);
    ASSERT_EQ(Qz2dShapeUnlock(shape), shape);
    Qz2dObject* text = Qz2dSceneGetNewChildObjectString(scene, "AB", "gold");
    ASSERT_NE(text, nullptr);
    const QvRGBA amber = {250, 190, 40, 255};
    Qz2dBrushSetRGBA(Qz2dObjectStringGetBrush(text), &amber, &amber, &amber, &amber);
    Qz2dObjectStringSetHeight(text, 20.0f);
    Qz2dObjectMTMTranslate(text, 12.0f, 38.0f);
    // The larger depth draws the string after the shape. Both depths are set before the scene is
    // unlocked, while these pointers still refer to the children.
    Qz2dObjectSetDepth(text, 1);
    Qz2dObjectSetDepth(shape, 0);
    ASSERT_EQ(Qz2dSceneUnlock(scene), scene);
    Qz2dSceneRender(scene);
    EXPECT_TRUE(test::MatchesGolden("qz2d_scene_shape_text", GoldenFrame()));
    // The render state is cleared before the texture is destroyed, so that it does not go on
    // naming a raster that is gone.
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Qz2dSceneDestroy(scene);
    QvTextureDestroy(white);
}

}  // namespace
