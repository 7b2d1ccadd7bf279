/*
 * Checks atomics, clumps and their interpolators: default values, reference counts, bounding
 * spheres, rendering, cloning and what becomes of them when the engine closes. Rendering is
 * observed through a callback that records the atomics it is given and can be told to fail one.
 * Both are file-level variables, reset in SetUp. Several tests release their own geometry
 * reference early and rely on the atomic to keep it alive. Pool parameters have a fixture of their
 * own, since they have to be set before the engine opens.
 */
#include "vandre/world/qpclump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/world/qpclumpfixture.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpmodels.h"

namespace {

using test::AtomicsOf;
using test::RecordedAllocation;

// Holds atomics in the order they were rendered, including one whose render was made to fail.
std::vector<QpAtomic*> rendered;
// The one atomic RecordRender reports as failed; null lets all of them succeed.
QpAtomic* failing = nullptr;

// Records first and decides afterwards, so tests can tell an atomic that failed from one that was
// skipped.
QpAtomic* RecordRender(QpAtomic* atomic) {
    rendered.push_back(atomic);
    return atomic == failing ? nullptr : atomic;
}

class QpClumpTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        rendered.clear();
        failing = nullptr;
        test::WorldEngineTest::SetUp();
    }

    // A geometry of two morph targets with distinct spheres.
    static QpGeometry* TwoTargets() {
        // A new geometry already has morph target 0, so the one added becomes target 1. The caller
        // holds a reference and has to release it.
        QpGeometry* geometry = QpGeometryCreate(0, 0, 0);
        QpGeometryAddMorphTarget(geometry);
        const QvSphere a = {{0, 0, 0}, 1};
        // Chosen so that halfway between the two targets gives round numbers: radius (1 + 3) / 2 =
        // 2 at x = 4 / 2 = 2.
        const QvSphere b = {{4, 0, 0}, 3};
        QpMorphTargetSetBoundingSphere(QpGeometryGetMorphTarget(geometry, 0), &a);
        QpMorphTargetSetBoundingSphere(QpGeometryGetMorphTarget(geometry, 1), &b);
        return geometry;
    }

};

TEST_F(QpClumpTest, ModuleOpensItsPoolsWithTheirHints) {
    // The pools were made while the engine opened, so their hints are already in the record before
    // any object is created.
    EXPECT_TRUE(Allocated(0x40014));
    EXPECT_TRUE(Allocated(0x40010));
    memory.allocations.clear();
    QpAtomic* atomic = QpAtomicCreate();
    QpClump* clump = QpClumpCreate();
    EXPECT_EQ(atomic->object.object.type, 1);
    EXPECT_EQ(clump->object.type, 2);
    QpAtomicDestroy(atomic);
    QpClumpDestroy(clump);
}

// Pool parameters set before the engine opens shape the pools it makes.
class QpClumpPoolTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        // Two entries a block with three blocks made at once for atomics, and two entries with no
        // block up front for clumps.
        QpAtomicSetFreeListCreateParams(2, 3);
        QpClumpSetFreeListCreateParams(2, 0);
    }
    void TearDown() override {
        test::WorldEngineTest::TearDown();
        // The parameters outlast the engine and would shape the pools of later tests. They are put
        // back after the base TearDown has closed this test's pools.
        QpAtomicSetFreeListCreateParams(128, 1);
        QpClumpSetFreeListCreateParams(128, 1);
    }
    // Counts recorded allocations, whether or not they have been freed since.
    size_t CountHint(uint32_t hint) const {
        size_t count = 0;
        for (const RecordedAllocation& allocation : memory.allocations)
            count += allocation.hint == hint ? 1 : 0;
        return count;
    }
};

TEST_F(QpClumpPoolTest, BlocksAtCreationAndEntriesPerBlockAreTaken) {
    // One allocation per block asked for up front; the clump pool, asked for none, must have made
    // none.
    EXPECT_EQ(CountHint(0x40014), 3u);
    EXPECT_EQ(CountHint(0x40010), 0u);
    memory.allocations.clear();
    std::vector<QpAtomic*> atomics;
    // 3 blocks of 2 entries hold 6 atomics, so the seventh causes the single allocation expected
    // below. Creating an atomic must therefore allocate nothing outside its pool.
    for (int i = 0; i < 7; ++i) atomics.push_back(QpAtomicCreate());
    // Six entries were reserved; the seventh needs a new block.
    EXPECT_EQ(memory.allocations.size(), 1u);
    for (QpAtomic* atomic : atomics) QpAtomicDestroy(atomic);
}

TEST_F(QpClumpTest, NewAtomicAndClumpHaveTheirDefaults) {
    QpAtomic* atomic = QpAtomicCreate();
    EXPECT_EQ(QpAtomicGetFlags(atomic), 0x05);
    EXPECT_EQ(atomic->object.object.privateFlags, 1);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomic), AtomicDefaultRenderCallBack);
    const QpInterpolator* interpolator = QpAtomicGetInterpolator(atomic);
    EXPECT_EQ(interpolator->flags, 3);
    EXPECT_EQ(interpolator->time, 1.0f);
    EXPECT_EQ(interpolator->recipTime, 1.0f);
    EXPECT_EQ(atomic->pipeline, nullptr);
    EXPECT_EQ(QpAtomicGetClump(atomic), nullptr);

    QpClump* clump = QpClumpCreate();
    // The getter reports null for a new clump although the field holds a function, so code that
    // reads the field directly sees something else.
    EXPECT_EQ(QpClumpGetCallBack(clump), nullptr);
    EXPECT_NE(clump->callback, nullptr);
    EXPECT_EQ(QpClumpGetNumAtomics(clump), 0);
    EXPECT_EQ(QpClumpGetNumLights(clump), 0);
    EXPECT_EQ(QpClumpGetNumCameras(clump), 0);
    // An empty clump counts as rendered: with no atomic to fail, the clump itself comes back.
    EXPECT_EQ(QpClumpRender(clump), clump);
    QpAtomicSetRenderCallBack(atomic, RecordRender);
    // Null selects the default callback again instead of leaving the atomic without one.
    QpAtomicSetRenderCallBack(atomic, nullptr);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomic), AtomicDefaultRenderCallBack);
    QpAtomicDestroy(atomic);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, SetGeometryCountsReferencesAndTakesTheFirstSphere) {
    QpGeometry* geometry = TwoTargets();
    QpAtomic* atomic = QpAtomicCreate();
    QpAtomicSetGeometry(atomic, geometry, 0);
    // One reference belongs to this test and one to the atomic.
    EXPECT_EQ(geometry->refCount, 2);
    EXPECT_EQ(QpAtomicGetBoundingSphere(atomic)->radius, 1.0f);

    // The same geometry again changes nothing, not even the sphere.
    atomic->boundingSphere.radius = 7;
    // The radius of 7 is a marker that neither morph target has, so a sphere taken afresh from the
    // geometry would show.
    QpAtomicSetGeometry(atomic, geometry, 0);
    EXPECT_EQ(geometry->refCount, 2);
    EXPECT_EQ(atomic->boundingSphere.radius, 7.0f);
    // Null releases it and keeps the sphere; keep-sphere keeps it on a new one.
    QpAtomicSetGeometry(atomic, nullptr, 0);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(atomic->boundingSphere.radius, 7.0f);
    QpAtomicSetGeometry(atomic, geometry, qpATOMICSAMEBOUNDINGSPHERE);
    EXPECT_EQ(atomic->boundingSphere.radius, 7.0f);
    // Drops the test's own reference; the atomic's goes when the atomic is destroyed.
    QpGeometryDestroy(geometry);
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpTest, InterpolatorBlendsTheMorphTargetSpheres) {
    QpGeometry* geometry = TwoTargets();
    QpAtomic* atomic = QpAtomicCreate();
    QpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic's reference keeps the geometry alive from here on.
    QpGeometryDestroy(geometry);
    QpInterpolator* interpolator = QpAtomicGetInterpolator(atomic);
    // Sets recipTime to 1 / 2 = 0.5, so the value of 1 set below lies halfway: radius 1 + 0.5 * (3
    // - 1) = 2 and x = 0.5 * 4 = 2.
    QpInterpolatorSetScale(interpolator, 2.0f, atomic);
    EXPECT_EQ(interpolator->recipTime, 0.5f);
    QpInterpolatorSetEndMorphTarget(interpolator, 1, atomic);
    QpInterpolatorSetValue(interpolator, 1.0f, atomic);
    // The sphere is worked out when asked for. The dirty flag is clear after this call, and a
    // later change to the interpolator has to bring about a new blend.
    const QvSphere* sphere = QpAtomicGetBoundingSphere(atomic);
    EXPECT_EQ(sphere->radius, 2.0f);
    EXPECT_EQ(sphere->center.x, 2.0f);
    EXPECT_EQ(interpolator->flags & qpINTERPOLATORDIRTYSPHERE, 0);

    // The value is still halfway, so a wrongly blended sphere would give a radius other than the
    // ones listed.
    struct Case {
        int32_t start, end;
        float radius;
    };
    // Equal and valid: that target; out of range: target 0.
    for (const Case& c : {Case{1, 1, 3.0f}, Case{0, 5, 1.0f}, Case{5, 5, 1.0f}}) {
        QpInterpolatorSetStartMorphTarget(interpolator, c.start, atomic);
        QpInterpolatorSetEndMorphTarget(interpolator, c.end, atomic);
        EXPECT_EQ(QpAtomicGetBoundingSphere(atomic)->radius, c.radius) << c.start << c.end;
    }
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpTest, WorldSphereFollowsTheFrameScale) {
    QpGeometry* geometry = TwoTargets();
    QpAtomic* atomic = QpAtomicCreate();
    QpAtomicSetGeometry(atomic, geometry, 0);
    QpGeometryDestroy(geometry);
    QvFrame* frame = QvFrameCreate();
    // The atomic does not own the frame, which is why the test destroys it separately at the end.
    QpAtomicSetFrame(atomic, frame);
    const QvV3d offset = {5, 0, 0};
    QvFrameTranslate(frame, &offset, qvCOMBINE_REPLACE);
    EXPECT_EQ(QpAtomicGetWorldBoundingSphere(atomic)->radius, 1.0f);
    // Reads the field directly, which is current because the getter was called just before.
    EXPECT_EQ(atomic->worldBoundingSphere.center.x, 5.0f);
    const QvV3d scale = {1, 2, 1};
    QvFrameScale(frame, &scale, qvCOMBINE_POST);
    // Stretching y by 2 doubles the radius from 1 to 2, so one unequal axis is enough to enlarge
    // the sphere.
    EXPECT_EQ(QpAtomicGetWorldBoundingSphere(atomic)->radius, 2.0f);
    QpAtomicDestroy(atomic);
    QvFrameDestroy(frame);
}

TEST_F(QpClumpTest, RenderGoesOnPastAFailedAtomicAndSkipsHiddenOnes) {
    QpClump* clump = models::SharedGeometryClump(3);
    std::vector<QpAtomic*> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 3u);
    for (QpAtomic* atomic : atomics) QpAtomicSetRenderCallBack(atomic, RecordRender);
    // Replaces the whole flag set, which takes the render flag away and hides this atomic.
    QpAtomicSetFlags(atomics[2], qpATOMICCOLLISIONTEST);
    failing = atomics[0];
    // One failure makes the whole call return null, yet the second atomic was still drawn after
    // the first one failed. The hidden one is not in the record.
    EXPECT_EQ(QpClumpRender(clump), nullptr);
    EXPECT_EQ(rendered, (std::vector<QpAtomic*>{atomics[0], atomics[1]}));
    failing = nullptr;
    EXPECT_EQ(QpClumpRender(clump), clump);
    // Without a default atomic pipeline the default callback draws nothing.
    QpAtomicSetRenderCallBack(atomics[1], nullptr);
    EXPECT_EQ(QpAtomicRender(atomics[1]), nullptr);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, IterationSurvivesRemovalOfTheCurrentAtomic) {
    QpClump* clump = models::SharedGeometryClump(3);
    int visited = 0;
    // The callback takes the current atomic out of the list and destroys it, so the walk must have
    // fetched the next link before calling. A count of 3 shows that none was skipped.
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* atomic, void* data) {
            ++*static_cast<int*>(data);
            QpClumpRemoveAtomic(QpAtomicGetClump(atomic), atomic);
            QpAtomicDestroy(atomic);
            return atomic;
        },
        &visited);
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(QpClumpGetNumAtomics(clump), 0);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, CloneSharesGeometryOnClonedFramesWithoutLights) {
    QpClump* clump = models::SharedGeometryClump(2);
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    // The light sits on the clump's own frame, so it is fully part of the clump, and still the
    // clone must come without it.
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    EXPECT_EQ(QpLightGetClump(light), clump);

    QpClump* clone = QpClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(QpClumpGetNumAtomics(clone), 2);
    EXPECT_EQ(QpClumpGetNumLights(clone), 0);
    EXPECT_NE(QpClumpGetFrame(clone), QpClumpGetFrame(clump));
    const std::vector<QpAtomic*> sources = AtomicsOf(clump);
    const std::vector<QpAtomic*> clones = AtomicsOf(clone);
    EXPECT_EQ(QpAtomicGetGeometry(clones[0]), QpAtomicGetGeometry(sources[0]));
    // Two sources and two clones share one geometry, which makes 4 references; the builder has
    // kept none for itself.
    EXPECT_EQ(QpAtomicGetGeometry(sources[0])->refCount, 4);  // one per atomic
    for (QpAtomic* atomic : clones) {
        // The cloned atomics must hang below the clone's frame and not still point into the
        // source's hierarchy.
        EXPECT_EQ(QvFrameGetRoot(QpAtomicGetFrame(atomic)), QpClumpGetFrame(clone));
        EXPECT_EQ(QpAtomicGetClump(atomic), clone);
    }
    QpClumpDestroy(clone);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, CloneOfAnAtomicWithoutAFrameFails) {
    QpClump* clump = models::UnitCubeClump();
    // The atomic stays in the clump but has no frame, so cloning has nothing to match it with in
    // the copied hierarchy.
    QpAtomicSetFrame(AtomicsOf(clump)[0], nullptr);
    EXPECT_EQ(QpClumpClone(clump), nullptr);
    EXPECT_EQ(PendingErrorText(), "2/5");
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "E_QP_WORLD_ATOMICNOFRAME : The atomic does not have "
                                         "a frame attached"));
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, SpaceClumpHoldsOneHiddenAtomicAtThePosition) {
    const QvV3d position = {1, 2, 3};
    QpClump* clump = QpClumpCreateSpace(&position, 5.0f);
    ASSERT_NE(clump, nullptr);
    QpAtomic* atomic = AtomicsOf(clump)[0];
    EXPECT_EQ(QpAtomicGetFlags(atomic) & qpATOMICRENDER, 0);
    // The atomic holds the sole reference, so destroying the clump also frees the geometry.
    EXPECT_EQ(QpAtomicGetGeometry(atomic)->refCount, 1);
    EXPECT_EQ(QpAtomicGetFrame(atomic), QpClumpGetFrame(clump));
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    // The centre comes from the clump's frame, which the atomic shares, moved to the given
    // position.
    EXPECT_EQ(sphere->center.z, 3.0f);
    EXPECT_EQ(sphere->radius, 5.0f);
    QpClumpDestroy(clump);
}

TEST_F(QpClumpTest, InstanceMakesTheGeometryNativeOnlyWhenTheRenderWorks) {
    QpAtomic* atomic = models::StandaloneAtomic();
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpAtomicSetRenderCallBack(atomic, RecordRender);

    failing = atomic;
    EXPECT_FALSE(QpAtomicInstance(atomic));
    // After a failed render neither flag may stay set, or the geometry would pass for native
    // without having been instanced.
    EXPECT_EQ(geometry->flags & (qpGEOMETRYNATIVE | qpGEOMETRYINSTANCING), 0u);
    failing = nullptr;
    EXPECT_TRUE(QpAtomicInstance(atomic));
    // On success the native flag remains and the instancing flag, needed just during the render,
    // is gone.
    EXPECT_EQ(geometry->flags & (qpGEOMETRYNATIVE | qpGEOMETRYINSTANCING), qpGEOMETRYNATIVE);
    EXPECT_EQ(rendered.size(), 2u);

    QpGeometryAddMorphTarget(geometry);
    // A second morph target rules instancing out before the render: the record stays at two calls.
    EXPECT_FALSE(QpAtomicInstance(atomic));
    EXPECT_EQ(rendered.size(), 2u);
    QpAtomicDestroy(atomic);
}

TEST_F(QpClumpTest, ClosingTheEngineDestroysSurvivors) {
    // Left alive on purpose: the fixture fails on any block left behind.
    QpClump* clump = models::SharedGeometryClump(2);
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    QvCamera* camera = QvCameraCreate();
    QpClumpAddCamera(clump, camera);
    EXPECT_EQ(QvCameraGetClump(camera), clump);
    // Belongs to no clump, so closing must find loose atomics as well as those inside clumps.
    ASSERT_NE(models::StandaloneAtomic(), nullptr);
}

TEST_F(QpClumpTest, WhatIsDestroyedAfterTheEngineClosedWentWithItsPoolsAndIsNotRead) {
    // As a mesh kept past the close destroys its clump: every destroy is
    // refused without reading the pooled record, which the close freed.
    QpClump* clump = models::SharedGeometryClump(2);
    // The atomic and its geometry are looked up while the engine is still open, because after the
    // close the clump's memory may no longer be read.
    QpAtomic* atomic = AtomicsOf(clump).front();
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpMaterial* material = QpMaterialCreate();
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QpLightSetFrame(light, QpClumpGetFrame(clump));
    QpClumpAddLight(clump, light);
    QvEngineStop();
    QvEngineClose();
    // False is the whole expected effect. The records went with the pools, so each destroy has to
    // refuse before it follows the pointer.
    EXPECT_FALSE(QpClumpDestroy(clump));
    EXPECT_FALSE(QpAtomicDestroy(atomic));
    EXPECT_FALSE(QpGeometryDestroy(geometry));
    EXPECT_FALSE(QpMaterialDestroy(material));
    EXPECT_FALSE(QpLightDestroy(light));
    // Drops whatever the refused calls reported, so that it does not count against the test.
    debug.reports.clear();
}

}  // namespace
