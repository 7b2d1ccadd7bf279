/*
 * Checks the world layer as a whole: that its modules register with the engine in a fixed order,
 * that its records keep their field order, and how worlds are created, locked, unlocked and
 * searched. Tests on modules and material lists use the started engine alone. QpWorldTest adds a
 * world pointer that it destroys after each test, and CountSector gathers a world's sectors in the
 * order the walk meets them, which is how the tests index them.
 */
#include "vandre/world/qpworld.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpmesh.h"
#include "tools/models/qpbspworld.h"
#include "vandre/world/qpclump.h"

namespace {

using WorldAttachTest = test::WorldEngineTest;

TEST_F(WorldAttachTest, ModulesRegisterInTableOrderAndOpenWithTheirHints) {
    const int32_t materials = QvEngineGetPluginOffset(qpMATERIALMODULEID);
    const int32_t meshes = QvEngineGetPluginOffset(qpMESHMODULEID);
    const int32_t geometry = QvEngineGetPluginOffset(qpGEOMETRYMODULEID);
    const int32_t clumps = QvEngineGetPluginOffset(qpCLUMPMODULEID);
    const int32_t lights = QvEngineGetPluginOffset(qpLIGHTMODULEID);
    EXPECT_GE(materials, 0);
    // Strictly greater, because each of these modules is expected to take room in either variant,
    // unlike the empty ones that TheWholeLayerRegistersInOrder has to allow for.
    EXPECT_GT(meshes, materials);
    EXPECT_GT(geometry, meshes);
    EXPECT_GT(clumps, geometry);
    EXPECT_GT(lights, clumps);
    // The pools made when the engine started: materials, build meshes,
    // atomics, clumps, lights.
    for (uint32_t hint : {0x40007u, 0x40502u, 0x40014u, 0x40010u, 0x40012u})
        EXPECT_TRUE(Allocated(hint)) << hint;
}

TEST_F(WorldAttachTest, ReadingAMaterialListTakesItsIndicesAsScratch) {
    QpMaterialList list;
    _qpMaterialListInitialize(&list);
    QpMaterial* material = QpMaterialCreate();
    _qpMaterialListAppendMaterial(&list, material);
    QpMaterialDestroy(material);
    const test::Bytes bytes = Written([&](QvStream* s) { _qpMaterialListStreamWrite(&list, s); });
    _qpMaterialListDeinitialize(&list);
    // Emptied here so that the hints checked below can only come from the read, not from building
    // or writing the list.
    memory.allocations.clear();
    // The default skip of 12 steps over the list's own chunk header. The list was deinitialised
    // above because the read fills it afresh.
    ASSERT_EQ(ReadBack(bytes, [&](QvStream* s) { return _qpMaterialListStreamRead(s, &list); }),
              &list);
    EXPECT_TRUE(Allocated(0x10501));
    EXPECT_TRUE(Allocated(0x1030008));
    _qpMaterialListDeinitialize(&list);
}

// Records that hold pointers keep their fields in order, whatever their size.
TEST(WorldRecordsTest, FieldsKeepTheirOrder) {
    EXPECT_LT(offsetof(QpMaterial, texture), offsetof(QpMaterial, color));
    EXPECT_LT(offsetof(QpMaterial, color), offsetof(QpMaterial, pipeline));
    EXPECT_LT(offsetof(QpMaterial, pipeline), offsetof(QpMaterial, surfaceProps));
    EXPECT_LT(offsetof(QpMaterial, surfaceProps), offsetof(QpMaterial, refCount));
    EXPECT_EQ(offsetof(QpLight, object), 0u);
    EXPECT_LT(offsetof(QpLight, radius), offsetof(QpLight, color));
    EXPECT_LT(offsetof(QpLight, minusCosAngle), offsetof(QpLight, worldSectorsInLight));
    EXPECT_LT(offsetof(QpLight, inWorldLink), offsetof(QpLight, lightFrame));
    EXPECT_LT(offsetof(QpMesh, indices), offsetof(QpMesh, numIndices));
    EXPECT_LT(offsetof(QpMesh, numIndices), offsetof(QpMesh, material));
    // Twelve is the least the record can take: two pointers and a count at four bytes each. Wider
    // pointers make it larger, hence no exact size.
    EXPECT_GE(sizeof(QpMesh), 12u);
    EXPECT_LT(offsetof(QpBuildMeshTriangle, vertIndex), offsetof(QpBuildMeshTriangle, material));
    EXPECT_LT(offsetof(QpBuildMeshTriangle, matIndex), offsetof(QpBuildMeshTriangle, pipelineIndex));
}

TEST_F(WorldAttachTest, TheWholeLayerRegistersInOrder) {
    const uint32_t order[] = {qpMATERIALMODULEID, qpMESHMODULEID, qpGEOMETRYMODULEID,
                              qpCLUMPMODULEID,    qpLIGHTMODULEID, qpSECTORMODULEID,
                              qpWORLDMODULEID,    qpBINWORLDMODULEID, qpWORLDOBJMODULEID};
    // The debug variant brackets every module's record with validation words,
    // so each takes room; in the release variant an empty one shares the
    // offset of the next.
    for (size_t i = 1; i < std::size(order); ++i) {
        if constexpr (test::kReportsChecks) {
            EXPECT_LT(QvEngineGetPluginOffset(order[i - 1]), QvEngineGetPluginOffset(order[i])) << i;
        }
        else
            EXPECT_LE(QvEngineGetPluginOffset(order[i - 1]), QvEngineGetPluginOffset(order[i])) << i;
    }
    for (uint32_t id : {qpMESHHEADEREXTENSIONID, qpNATIVEDATAEXTENSIONID}) {
        EXPECT_GE(QpGeometryGetPluginOffset(id), 0) << id;
        EXPECT_GE(QpWorldSectorGetPluginOffset(id), 0) << id;
    }
    EXPECT_GE(QpWorldGetPluginOffset(qpRIGHTTORENDERID), 0);
    EXPECT_GE(QpAtomicGetPluginOffset(qpRIGHTTORENDERID), 0);
    // Sectors are made only while the engine runs: no new extension now.
    EXPECT_EQ(QpWorldSectorRegisterPlugin(4, 0xF1, nullptr, nullptr, nullptr), -1);
    // A plug-in would change the size of a sector, so once the module has an instance the call is
    // refused with -1 and one assertion.
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "!sectorModule.numInstances"));
}

// Destroys the world before the base class stops the engine, and passes over it when a test never
// made one.
class QpWorldTest : public test::WorldEngineTest {
protected:
    void TearDown() override {
        if (world != nullptr) QpWorldDestroy(world);
        test::WorldEngineTest::TearDown();
    }
    QpWorld* world = nullptr;
};

QpWorldSector* CountSector(QpWorldSector* sector, void* data) {
    static_cast<std::vector<QpWorldSector*>*>(data)->push_back(sector);
    return sector;
}

TEST_F(QpWorldTest, CreateGivesOneSectorWithTheBox) {
    // A QvBBox gives its upper corner, sup, first and inf second.
    const QvBBox box = {{10, 10, 10}, {0, 0, 0}};
    world = QpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(QpWorldGetRenderOrder(world), qpWORLDRENDERBACK2FRONT);
    EXPECT_EQ(QpWorldGetFlags(world), 0u);
    EXPECT_EQ(QpWorldGetNumMaterials(world), 0);
    EXPECT_EQ(QpWorldGetSectorRenderCallBack(world), _qpSectorDefaultRenderCallBack);
    std::vector<QpWorldSector*> sectors;
    QpWorldForAllWorldSectors(world, CountSector, &sectors);
    ASSERT_EQ(sectors.size(), 1u);
    EXPECT_EQ(sectors[0]->boundingBox.sup.x, 10.0f);
    EXPECT_EQ(sectors[0]->tightBoundingBox.inf.y, 0.0f);
    // A world without triangles still has a mesh header; a null one is what a locked sector shows.
    EXPECT_NE(sectors[0]->mesh, nullptr);
    EXPECT_EQ(QpWorldSectorGetWorld(sectors[0]), world);
    EXPECT_TRUE(Allocated(0x3000B));
}

TEST_F(QpWorldTest, CreateFreesWhatItMadeWhenMemoryRunsOut) {
    const QvBBox box = {{10, 10, 10}, {0, 0, 0}};
    // Fails the first allocation, then the second, so that the second pass has something made
    // already to free. world stays null, and TearDown has nothing to do for it.
    for (int32_t allowed = 0; allowed < 2; ++allowed) {
        memory.allowed = allowed;
        EXPECT_EQ(QpWorldCreate(&box), nullptr) << allowed;
        memory.allowed = -1;
        EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_NOMEM)) << allowed;
    }
}

TEST_F(QpWorldTest, LockAndUnlockRebuildTheMeshes) {
    models::BspWorldSpec spec;
    // Depth 1 splits the world once, into two sectors of two triangles each.
    spec.depth = 1;
    spec.format = qpWORLDTRISTRIP;
    world = models::BspWorld(spec);
    ASSERT_NE(world, nullptr);
    std::vector<QpWorldSector*> sectors;
    QpWorldForAllWorldSectors(world, CountSector, &sectors);
    ASSERT_EQ(QpWorldLock(world), world);
    for (QpWorldSector* sector : sectors) EXPECT_EQ(sector->mesh, nullptr);
    // A triangle without a material is left out of the meshes after a MESSAGE.
    sectors[0]->triangles[0].matIndex = qpNOMATERIAL;
    debug.reports.clear();
    ASSERT_EQ(QpWorldUnlock(world), world);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE,
                           "All triangles in a world must have materials assigned to unlock the "
                           "world"));
    for (QpWorldSector* sector : sectors) {
        ASSERT_NE(sector->mesh, nullptr);
        EXPECT_TRUE(sector->mesh->flags & qpMESHHEADERTRISTRIP);
    }
    // One of the sector's two triangles was left out, and a lone triangle takes three indices. The
    // untouched sector strips two, which needs at least four.
    EXPECT_EQ(sectors[0]->mesh->totalIndicesInMesh + 0u, 3u);
    EXPECT_GE(sectors[1]->mesh->totalIndicesInMesh + 0u, 4u);
}

TEST_F(QpWorldTest, ASectorIsFoundInItsOwnWorldOnly) {
    const QvBBox box = {{10, 10, 10}, {0, 0, 0}};
    // A second world exists at the same time, so the lookup has to tell the two apart and not just
    // return the only one.
    world = QpWorldCreate(&box);
    models::BspWorldSpec spec;
    QpWorld* read = models::BspWorld(spec);
    ASSERT_NE(read, nullptr);
    std::vector<QpWorldSector*> sectors;
    QpWorldForAllWorldSectors(read, CountSector, &sectors);
    for (QpWorldSector* sector : sectors) EXPECT_EQ(QpWorldSectorGetWorld(sector), read);
    // Plane sectors are found in one-block worlds.
    EXPECT_EQ(QpWorldSectorGetWorld(read->rootSector), read);
    // A zeroed sector that no world holds must give null instead of a guess.
    QpWorldSector stranger = {};
    EXPECT_EQ(QpWorldSectorGetWorld(&stranger), nullptr);
    // read is not the fixture's world, so TearDown would not free it.
    QpWorldDestroy(read);
}

}  // namespace
