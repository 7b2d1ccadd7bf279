// Clump bounds, box and sphere conversions, rendering through a temporary
// callback, light slots and hierarchy copies.
#include "framework/core/graphics/renderhelpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/framework/core/graphics/helpersfixture.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/world/qplight.h"

namespace {

using RenderHelpers = test::RenderHelpersTest;

// The first corner is the larger one on each axis and the second the smaller, so swapped corners
// fail here even though they span the same box.
void ExpectBox(const BoundingBox& box, QvV3d first, QvV3d second) {
    EXPECT_FLOAT_EQ(box.first.x, first.x);
    EXPECT_FLOAT_EQ(box.first.y, first.y);
    EXPECT_FLOAT_EQ(box.first.z, first.z);
    EXPECT_FLOAT_EQ(box.second.x, second.x);
    EXPECT_FLOAT_EQ(box.second.y, second.y);
    EXPECT_FLOAT_EQ(box.second.z, second.z);
}

// The tolerance is absolute because several expected coordinates are 0, where a relative
// comparison would reject the slightest rounding error.
void ExpectSphere(const QvSphere& sphere, QvV3d centre, float radius) {
    EXPECT_NEAR(sphere.center.x, centre.x, 1e-5f);
    EXPECT_NEAR(sphere.center.y, centre.y, 1e-5f);
    EXPECT_NEAR(sphere.center.z, centre.z, 1e-5f);
    EXPECT_NEAR(sphere.radius, radius, 1e-5f);
}

TEST_F(RenderHelpers, ClumpBoundsHoldEveryAtomicsSphere) {
    BoundingBox box;
    QvSphere sphere;
    QpClump* one = Clump({{{0, 0, 0}, 2}});
    ExpectBox(*GetClumpBoundingBox(one, &box), {2, 2, 2}, {-2, -2, -2});
    ExpectSphere(*GetClumpBoundingSphere(one, &sphere), {0, 0, 0}, 2);

    // Each sphere's far side lies 4 from the middle: growing leaves it.
    QpClump* two = Clump({{{-3, 0, 0}, 1}, {{3, 0, 0}, 1}});
    // The box encloses the spheres, not just their centres: x reaches 3 + 1 = 4, while y and z
    // reach the radius 1.
    ExpectBox(*GetClumpBoundingBox(two, &box), {4, 1, 1}, {-4, -1, -1});
    ExpectSphere(*GetClumpBoundingSphere(two, &sphere), {0, 0, 0}, 4);

    // The box's sphere misses the corners; growing reaches the atomics.
    QpClump* diagonal = Clump({{{0, 0, 0}, 1}, {{4, 4, 0}, 1}});
    // The box runs from (-1, -1, -1) to (5, 5, 1), so its sphere starts at (2, 2, 0) with radius
    // 3. Each atomic's far side is sqrt(8) + 1, about 3.83, from there, so without growing both
    // would stick out. Containment is checked instead of exact values because the final centre
    // depends on the order in which the atomics are added.
    GetClumpBoundingSphere(diagonal, &sphere);
    for (const QvV3d& c : {QvV3d{0, 0, 0}, QvV3d{4, 4, 0}}) {
        QvV3d d;
        QvV3dSub(&d, &c, &sphere.center);
        EXPECT_LE(QvV3dLength(&d) + 1.0f, sphere.radius + 1e-4f);
    }
}

TEST_F(RenderHelpers, AClumpWithoutAtomicsHasTheZeroBoxAndSphere) {
    BoundingBox box;
    // Box and sphere start out filled with sevens, so the zeros below must have been written by
    // the calls and cannot be leftovers.
    box.SetToPoint({7, 7, 7});
    QvSphere sphere = {{7, 7, 7}, 7};
    QpClump* empty = Clump({});
    ExpectBox(*GetClumpBoundingBox(empty, &box), {0, 0, 0}, {0, 0, 0});
    ExpectSphere(*GetClumpBoundingSphere(empty, &sphere), {0, 0, 0}, 0);
}

TEST_F(RenderHelpers, SpheresGrowOnlyForAtomicsThatReachOutside) {
    QpClump* clump = Clump({{{1, 0, 0}, 1}});
    QpAtomic* atomic = nullptr;
    // The callback returns the atomic so that the iteration goes on; with one atomic in the clump,
    // the pointer it leaves behind is unambiguous.
    QpClumpForAllAtomics(clump, [](QpAtomic* a, void* out) { return *static_cast<QpAtomic**>(out) = a; }, &atomic);
    ASSERT_NE(atomic, nullptr);

    // The atomic reaches 1 + 1 = 2 from the origin, well within 5, so the sphere must come back
    // unchanged.
    QvSphere inside = {{0, 0, 0}, 5};
    EXPECT_EQ(ExtendSphereByAtomic(atomic, &inside), atomic);
    ExpectSphere(inside, {0, 0, 0}, 5);

    // Through the old sphere's far point (-1, 0, 0) and the atomic's (2, 0, 0).
    QvSphere small = {{0, 0, 0}, 1};
    ExtendSphereByAtomic(atomic, &small);
    // The two far points are 3 apart, which gives the radius 1.5 and the middle (-1 + 2) / 2 =
    // 0.5.
    ExpectSphere(small, {0.5f, 0, 0}, 1.5f);

    // Same centres: only the radius grows.
    QvSphere centred = {{1, 0, 0}, 0.5f};
    ExtendSphereByAtomic(atomic, &centred);
    ExpectSphere(centred, {1, 0, 0}, 0.75f);
}

TEST_F(RenderHelpers, BoxesAndSpheresConvertAndSetToPointTakesBothCorners) {
    BoundingBox box;
    const QvSphere sphere = {{1, 2, 3}, 0.5f};
    BoxFromSphere(&sphere, &box);
    ExpectBox(box, {1.5f, 2.5f, 3.5f}, {0.5f, 1.5f, 2.5f});
    const BoundingBox tall = {{1, 6, 2}, {-1, 0, 0}};
    QvSphere out;
    // The radius is half the longest edge, 6 / 2 = 3, not half the diagonal, which would be about
    // 3.32. The corners therefore lie outside, which is why the clump's sphere still has to be
    // grown by its atomics.
    SphereFromBox(&tall, &out);
    ExpectSphere(out, {0, 3, 1}, 3);
    box.SetToPoint({4, 5, 6});
    ExpectBox(box, {4, 5, 6}, {4, 5, 6});
}

// A global, because a render callback receives nothing but the atomic. A test has to reset it
// before counting.
int g_rendered = 0;
QpAtomic* CountingRender(QpAtomic* atomic) {
    ++g_rendered;
    return atomic;
}
// Serves as a recognisable address. It does not count, so a call that reached it instead of the
// temporary callback would leave g_rendered short.
QpAtomic* OwnRender(QpAtomic* atomic) { return atomic; }

TEST_F(RenderHelpers, RenderingThroughACallbackGivesEveryAtomicItsOwnBack) {
    QpClump* clump = Clump({{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}});
    std::vector<QpAtomic*> atomics;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* out) { static_cast<std::vector<QpAtomic*>*>(out)->push_back(a); return a; },
        &atomics);
    ASSERT_EQ(atomics.size(), 3u);
    // Giving the middle atomic a callback of its own catches a restore that puts one remembered
    // callback on the whole clump.
    QpAtomicSetRenderCallBack(atomics[1], OwnRender);
    const QpAtomicCallBackRender defaults = QpAtomicGetRenderCallBack(atomics[0]);

    g_rendered = 0;
    RenderClumpWithCallBack(clump, CountingRender);
    EXPECT_EQ(g_rendered, 3);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomics[0]), defaults);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomics[1]), &OwnRender);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomics[2]), defaults);
    // The variant for a single atomic passes the atomic back and raises the count from 3 to 4.
    EXPECT_EQ(RenderAtomicWithCallBack(atomics[2], CountingRender), atomics[2]);
    EXPECT_EQ(g_rendered, 4);
}

TEST_F(RenderHelpers, DestroyLightPtrDestroysTheLightAndAlwaysEmptiesTheSlot) {
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QvFrame* frame = QvFrameCreate();
    QpLightSetFrame(light, frame);
    CQvObjectPtr<QpLight> slot(light);
    EXPECT_TRUE(QVS::LightHelper::DestroyLightPtr(slot));
    EXPECT_TRUE(slot.IsNull());
    // An empty slot is accepted: the result is false, meaning nothing was destroyed, and the slot
    // stays null.
    EXPECT_FALSE(QVS::LightHelper::DestroyLightPtr(slot));
    EXPECT_TRUE(slot.IsNull());
    // Set returns the slot itself, so calls can be chained.
    EXPECT_EQ(&slot.Set(nullptr), &slot);
}

TEST_F(RenderHelpers, CopyHAnimHierarchyKeepsNodesFlagsAndKeyFrameSize) {
    // The three nodes have different flags and ids, so a copy that repeated or shifted entries
    // would not match.
    const int32_t nodeFlags[3] = {0, qpHANIMNODEPUSH | qpHANIMNODEPOP, qpHANIMNODEPOP};
    const int32_t ids[3] = {10, 20, 30};
    QpHAnimHierarchy* source = QpHAnimHierarchyCreate(3, nodeFlags, ids, qpHANIMHIERARCHYSETFRAMELTMS, 36);
    ASSERT_NE(source, nullptr);
    QpHAnimHierarchy* copy = CopyHAnimHierarchy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->numNodes, 3);
    EXPECT_EQ(QpHAnimHierarchyGetFlags(copy), QpHAnimHierarchyGetFlags(source));
    EXPECT_EQ(copy->maxInterpKeyFrameSize, 36);
    EXPECT_EQ(copy->nodeInfo[2].nodeID, 30);
    EXPECT_EQ(copy->nodeInfo[1].nodeFlags, qpHANIMNODEPUSH | qpHANIMNODEPOP);
    // The copy starts without attached frames; a caller has to attach it to a frame hierarchy of
    // its own.
    EXPECT_EQ(copy->nodeInfo[0].frame, nullptr);
    // Copy and source are destroyed separately, so the copy must not share its storage with the
    // source.
    QpHAnimHierarchyDestroy(copy);
    QpHAnimHierarchyDestroy(source);
    EXPECT_EQ(CopyHAnimHierarchy(nullptr), nullptr);
}

}  // namespace
