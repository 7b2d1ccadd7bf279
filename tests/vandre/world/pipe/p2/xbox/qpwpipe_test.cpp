/*
 * Checks how the Xbox world pipelines are opened, closed and chosen, and how geometry is tested
 * and sorted by material. Opening installs device defaults for atomics and world sectors in the
 * shared pipeline globals; a pipeline set by the application, a world or a sector takes precedence
 * over them. The sort check works on bare geometry and needs a started engine alone, while the
 * other tests run with a world and a device. A test that closes the pipelines opens them again
 * before it ends, so the fixture finds the state it set up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace {

class QpWorldPipeTest : public test::StartedEngineTest {};

TEST_F(QpWorldPipeTest, SortCheckFindsMaterialsSharingVertices) {
    struct Case {
        const char* what;
        int32_t numMaterials;
        std::vector<QpTriangle> triangles;
        uint32_t flags;
        bool answers;
        // Has a meaning just when answers is true; a refused check gives no verdict.
        bool sorted;
    };
    // Geometry counts as sorted when no vertex is used by two materials: 0 to 9 and 10 to 19 pass,
    // while a shared vertex 5 fails. Native geometry passes even so. Material index 2 in a list of
    // two is out of range, so the check returns null and asserts.
    const Case cases[] = {
        {"separate ranges", 2, {{{0, 4, 9}, 0}, {{10, 15, 19}, 1}}, 0, true, true},
        {"both use vertex 5", 2, {{{0, 5, 9}, 0}, {{5, 15, 19}, 1}}, 0, true, false},
        {"an unused material", 3, {{{0, 4, 9}, 0}, {{10, 15, 19}, 2}}, 0, true, true},
        {"native passes", 2, {{{0, 5, 9}, 0}, {{5, 15, 19}, 1}}, qpGEOMETRYNATIVE, true, true},
        {"a material past the list", 2, {{{0, 4, 9}, 0}, {{10, 15, 19}, 2}}, 0, false, false},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        // The geometry needs a pointer it may write through and the cases are const, so each pass
        // works on a copy that outlives the call.
        std::vector<QpTriangle> triangles = c.triangles;
        QpGeometry geometry{};
        geometry.flags = c.flags;
        geometry.numVertices = 20;
        geometry.numTriangles = static_cast<int32_t>(triangles.size());
        geometry.triangles = triangles.data();
        geometry.matList.numMaterials = c.numMaterials;
        // Starts as the opposite of the expected value, so a call that forgets to write its answer
        // fails the test.
        bool sorted = !c.sorted;
        const QpGeometry* answer = QpGeometryIsCorrectlySorted(&geometry, &sorted);
        EXPECT_EQ(answer != nullptr, c.answers) << c.what;
        if (c.answers) {
            EXPECT_EQ(sorted, c.sorted) << c.what;
        }
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(Asserts().size(), c.answers ? 0u : 1u) << c.what;
        }
    }
}

class QpWorldPipelinesTest : public test::XbWorldDeviceTest {
protected:
    static QxXboxAllInOneCallBacks CallBacksOf(QxPipeline* pipeline) {
        // Each default pipeline has a single node, so its callbacks are found at index 0. They are
        // returned as a copy, and changing it would not change the pipeline.
        return *_qxXboxAllInOneCallBacksOf(QxPipelineFindNodeByIndex(pipeline, 0));
    }
};

TEST_F(QpWorldPipelinesTest, OpenInstallsOneNodeDevicePipelinesAndCloseLeavesNothing) {
    QxPipeline* atomics = QpAtomicGetDefaultPipeline();
    QxPipeline* sectors = QpWorldGetDefaultSectorPipeline();
    ASSERT_NE(atomics, nullptr);
    ASSERT_NE(sectors, nullptr);
    // No device default is installed for materials, which is why clearing that one further down
    // has nothing to fall back on.
    EXPECT_EQ(QpMaterialGetDefaultPipeline(), nullptr);
    struct Expected {
        QxPipeline* pipeline;
        const char* node;
        QxXboxAllInOneCallBacks callBacks;
    };
    // The sector pipeline has no reinstance callback, whereas the atomic one does.
    const Expected expected[] = {
        {atomics, "XboxAtomicAllInOne.csl",
         {_qxXBAtomicDefaultInstanceCallback, _qxXBAtomicDefaultReinstanceCallback,
          _qvXbAtomicDefaultLightingCallback, _qxXbDefaultRenderCallback}},
        {sectors, "XboxWorldSectorAllInOne.csl",
         {_qxXBWorldSectorDefaultInstanceCallback, nullptr,
          _qvXbWorldSectorDefaultLightingCallback, _qxXbDefaultRenderCallback}},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(e.pipeline->numNodes, 1u) << e.node;
        EXPECT_EQ(e.pipeline->pluginId, 2u) << e.node;
        EXPECT_STREQ(e.pipeline->nodes[0].nodeDef->name, e.node);
        const QxXboxAllInOneCallBacks callBacks = CallBacksOf(e.pipeline);
        EXPECT_EQ(callBacks.instanceCallBack, e.callBacks.instanceCallBack) << e.node;
        EXPECT_EQ(callBacks.reinstanceCallBack, e.callBacks.reinstanceCallBack) << e.node;
        EXPECT_EQ(callBacks.lightingCallBack, e.callBacks.lightingCallBack) << e.node;
        EXPECT_EQ(callBacks.renderCallBack, e.callBacks.renderCallBack) << e.node;
    }

    // The application's default holds until it is cleared; clearing falls
    // back to the device's.
    QxPipeline* own = QxPipelineCreate();
    // The setter returns the pipeline now in force: the one just passed, or the device default
    // after null.
    EXPECT_EQ(QpAtomicSetDefaultPipeline(own), own);
    EXPECT_EQ(QpAtomicGetDefaultPipeline(), own);
    EXPECT_EQ(QpAtomicSetDefaultPipeline(nullptr), atomics);
    EXPECT_EQ(QpWorldSetDefaultSectorPipeline(nullptr), sectors);
    // Must be empty before the material call, so that the single assert found afterwards can be
    // laid to that call.
    EXPECT_TRUE(AssertTexts().empty());
    EXPECT_EQ(QpMaterialSetDefaultPipeline(nullptr), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(),
                  (std::vector<std::string>{"NULL != QXPIPELINEGLOBAL(currentMaterialPipeline)"}));
    }

    // Gives the close something to switch off: the count of enabled lights must drop from two to
    // zero.
    QvXboxLightsEnable(2, true);
    _qpWorldPipelineClose();
    EXPECT_EQ(QpAtomicGetDefaultPipeline(), nullptr);
    EXPECT_EQ(QpWorldGetDefaultSectorPipeline(), nullptr);
    EXPECT_EQ(_qxPipelineGlobals()->platformDefaultAtomicPipeline, nullptr);
    EXPECT_EQ(_qxPipelineGlobals()->platformDefaultWorldSectorPipeline, nullptr);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 0);
    EXPECT_EQ(platform::gfx::D3DDevice_GetRenderState(102), 1u);  // lighting stays on
    ASSERT_TRUE(_qpWorldPipelineOpen());
    EXPECT_NE(QpAtomicGetDefaultPipeline(), nullptr);
    // It stopped being the default when null was set above, and closing left it alone, so the test
    // destroys it itself.
    _qxPipelineDestroy(own);
}

TEST_F(QpWorldPipelinesTest, AnOpenThatCannotMakeAPipelineClosesWhatItMade) {
    _qpWorldPipelineClose();
    // Taken with the pipelines closed, this is the number of live blocks that each failed open has
    // to return to.
    const size_t live = memory.live.size();
    int32_t failures = 0;
    // Each pass permits one more allocation than the last, so the open fails at its first request,
    // then its second, and so on until it succeeds. The bound of 64 stops the loop if it does not.
    for (int32_t allowed = 0; failures < 64; ++allowed, ++failures) {
        debug.reports.clear();
        memory.allowed = allowed;
        const bool opened = _qpWorldPipelineOpen();
        // Lifted at once, so that the checks below can allocate.
        memory.allowed = -1;
        if (opened) break;
        EXPECT_EQ(QpAtomicGetDefaultPipeline(), nullptr) << allowed;
        EXPECT_EQ(QpWorldGetDefaultSectorPipeline(), nullptr) << allowed;
        EXPECT_EQ(_qxPipelineGlobals()->platformDefaultAtomicPipeline, nullptr) << allowed;
        // Equal counts show that the blocks made before the failure were given back.
        EXPECT_EQ(memory.live.size(), live) << allowed;
        if constexpr (test::kReportsChecks) {
            EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Failed to create platform-specific default "
                                                   "atomic/world-sector/material pipelines"))
                << allowed;
        }
    }
    EXPECT_GT(failures, 1);  // the sector's pipeline failed after the atomic's was made
    // The successful pass left the pipelines open. This also fails if the loop ran into its bound.
    EXPECT_NE(QpWorldGetDefaultSectorPipeline(), nullptr);
}

TEST_F(QpWorldPipelinesTest, ASectorRunsItsOwnPipelineElseItsWorldsElseTheDefault) {
    const std::vector<QpWorldSector*> sectors = MakeWorld(models::BspWorldSpec{});
    ASSERT_GE(sectors.size(), 2u);

    // Pipelines of a node that counts its executions.
    static std::vector<std::string> ran;
    ran.clear();
    // The comma expression records the run and then returns true, which tells the pipeline that
    // the node succeeded.
    static QxNodeDefinition worldNode = {"world", [](QxPipelineNode*, const QxNodeParams*) { return ran.push_back("world"), true; },
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, 0, 0};
    static QxNodeDefinition ownNode = {"own", [](QxPipelineNode*, const QxNodeParams*) { return ran.push_back("own"), true; },
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, 0, 0};
    auto make = [](QxNodeDefinition* definition) {
        // Nodes are added while the pipeline is locked; unlocking gives the pipeline that can be
        // run.
        QxPipeline* pipe = QxPipelineLock(QxPipelineCreate());
        QxLockedPipeAddFragment(pipe, nullptr, definition, static_cast<QxNodeDefinition*>(nullptr));
        return QxLockedPipeUnlock(pipe);
    };
    QxPipeline* worldPipe = make(&worldNode);
    QxPipeline* ownPipe = make(&ownNode);
    // Neither the sector nor the world has a pipeline yet. An empty list shows that the test nodes
    // stayed out of it, and the filled repEntry shows that the default instanced the sector.
    EXPECT_NE(QpWorldSectorRender(sectors[0]), nullptr);  // the default draws it
    EXPECT_TRUE(ran.empty());
    EXPECT_NE(sectors[0]->repEntry, nullptr);
    QpWorldSetSectorPipeline(world, worldPipe);
    QpWorldSectorSetPipeline(sectors[1], ownPipe);
    QpWorldSectorRender(sectors[0]);
    QpWorldSectorRender(sectors[1]);
    // Sector 0 has no pipeline of its own and takes the world's. Sector 1 has one, which wins over
    // the world's.
    EXPECT_EQ(ran, (std::vector<std::string>{"world", "own"}));
    _qxPipelineDestroy(worldPipe);
    _qxPipelineDestroy(ownPipe);
}

TEST_F(QpWorldPipelinesTest, SortingByMaterialCopiesASharedVertexOncePerMaterial) {
    QpMaterial* materials[2] = {QpMaterialCreate(), QpMaterialCreate()};
    QpGeometry* source = QpGeometryCreate(20, 3, qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED);
    ASSERT_NE(source, nullptr);
    // Each vertex carries its own index in x, in red and in v, so a copied vertex tells which
    // source vertex it came from in all three arrays.
    for (int v = 0; v < 20; ++v) {
        source->morphTarget[0].verts[v] = {static_cast<float>(v), 0, 0};
        source->preLitColors[v] = {static_cast<uint8_t>(v), 0, 0, 255};
        source->texCoords[0][v] = {0, static_cast<float>(v)};
    }
    // Triangles 0 and 2 share a material and the vertices 0, 5, 9 in a different order. Triangle 1
    // has the other material and also uses vertex 5, which makes the source unsorted.
    const uint16_t corners[3][3] = {{0, 5, 9}, {5, 15, 19}, {9, 0, 5}};
    const int material[3] = {0, 1, 0};
    for (int t = 0; t < 3; ++t) {
        QpGeometryTriangleSetVertexIndices(source, &source->triangles[t], corners[t][0], corners[t][1], corners[t][2]);
        QpGeometryTriangleSetMaterial(source, &source->triangles[t], materials[material[t]]);
    }
    ASSERT_NE(QpGeometryUnlock(source), nullptr);
    bool sorted = true;
    ASSERT_NE(QpGeometryIsCorrectlySorted(source, &sorted), nullptr);
    EXPECT_FALSE(sorted);

    // Static so that the callback can reach it without a capture. The indices are copied out
    // because the array is handed over just for the call.
    static std::vector<uint16_t> remapped;
    QpGeometry* copy = QpGeometrySortByMaterial(source, [](QpGeometry*, QpGeometry*, uint16_t* remap, uint16_t count) {
        remapped.assign(remap, remap + count);
    });
    ASSERT_NE(copy, nullptr);
    // remap gives the source vertex for each new one, grouped by material. Vertex 5 appears once
    // per material, the repeats in triangle 2 add nothing, and source vertices without a triangle
    // are dropped: nine corners become six vertices.
    EXPECT_EQ(remapped, (std::vector<uint16_t>{0, 5, 9, 5, 15, 19}));
    ASSERT_EQ(copy->numVertices, 6);
    ASSERT_NE(QpGeometryIsCorrectlySorted(copy, &sorted), nullptr);
    EXPECT_TRUE(sorted);
    ASSERT_NE(copy->mesh, nullptr);
    EXPECT_EQ(copy->mesh->numMeshes, 2);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(copy->triangles[t].matIndex, source->triangles[t].matIndex) << t;
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = copy->triangles[t].vertIndex[c];
            // Triangle 2 has the corners 9, 0, 5, so its new indices are 2, 0, 1. Comparing corner
            // by corner catches a changed order that a comparison of sets would miss.
            EXPECT_EQ(remapped[v], corners[t][c]) << t << c;  // winding kept
            EXPECT_EQ(copy->morphTarget[0].verts[v].x, corners[t][c]);
            EXPECT_EQ(copy->preLitColors[v].red, corners[t][c]);
            EXPECT_EQ(copy->texCoords[0][v].v, corners[t][c]);
        }
    }
    // The kept vertices run from x = 0 to x = 19, so the sphere is centred near 9.5 with that
    // radius.
    EXPECT_NEAR(copy->morphTarget[0].boundingSphere.radius, 9.5f, 0.05f);  // recomputed
    EXPECT_EQ(QpGeometryGetMaterial(copy, 1), materials[1]);
    QpGeometryDestroy(copy);
    QpGeometryDestroy(source);
    // The materials go last, after both geometries that refer to them.
    for (QpMaterial* m : materials) QpMaterialDestroy(m);
}

}  // namespace
