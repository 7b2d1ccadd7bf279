#include "vandre/world/qpworld.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpmesh.h"

namespace {

using WorldAttachTest = test::WorldEngineTest;

TEST_F(WorldAttachTest, ModulesRegisterInTableOrderAndOpenWithTheirHints) {
    const int32_t materials = QvEngineGetPluginOffset(qpMATERIALMODULEID);
    const int32_t meshes = QvEngineGetPluginOffset(qpMESHMODULEID);
    const int32_t geometry = QvEngineGetPluginOffset(qpGEOMETRYMODULEID);
    const int32_t clumps = QvEngineGetPluginOffset(qpCLUMPMODULEID);
    const int32_t lights = QvEngineGetPluginOffset(qpLIGHTMODULEID);
    EXPECT_GE(materials, 0);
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
    memory.allocations.clear();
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
    EXPECT_GE(sizeof(QpMesh), 12u);
    EXPECT_LT(offsetof(QpBuildMeshTriangle, vertIndex), offsetof(QpBuildMeshTriangle, material));
    EXPECT_LT(offsetof(QpBuildMeshTriangle, matIndex), offsetof(QpBuildMeshTriangle, pipelineIndex));
}

}  // namespace
