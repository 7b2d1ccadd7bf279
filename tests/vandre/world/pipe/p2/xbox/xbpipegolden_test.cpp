// Whole objects drawn through the default pipelines on the rasterising
// software device, compared with golden images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

// Adds a checker texture that this class owns itself, apart from the textures list of the base
// fixture.
class XbPipeGoldenTest : public test::XbGoldenTest {
protected:
    void TearDown() override {
        // Stays null in a test that makes no checker. It is released before the base class takes
        // the device down.
        if (texture != nullptr) QvTextureDestroy(texture);
        test::XbGoldenTest::TearDown();
    }
    // An 8 x 8 checker of two colours.
    QvTexture* Checker() {
        QvRaster* raster = QvRasterCreate(64, 64, 32, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                // Squares are 8 texels wide and an odd sum picks the light colour: x = 8, y = 0
                // gives 1, light; x = 8, y = 8 gives 2, blue.
                const uint32_t colour = ((x / 8 + y / 8) & 1) ? 0xFFF0F0F0u : 0xFF3050A0u;
                // Rows are stepped by the raster's stride, which need not equal 64 x 4 bytes.
                std::memcpy(pixels + y * raster->stride + 4 * x, &colour, 4);
            }
        QvRasterUnlock(raster);
        texture = QvTextureCreate(raster);
        return texture;
    }

    QvTexture* texture = nullptr;
};

TEST_F(XbPipeGoldenTest, ALitTexturedPrelitAtomic) {
    ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
    QpMaterial* material = QpMaterialCreate();
    QpMaterialSetTexture(material, Checker());
    material->color = {255, 160, 160, 255};
    QpGeometry* geometry = models::UnitCubeGeometry(material);
    // Gives up only the test's own reference; the geometry goes on using the material.
    QpMaterialDestroy(material);
    ASSERT_NE(geometry, nullptr);
    geometry->flags |= qpGEOMETRYMATERIALCOLOR;
    for (int32_t v = 0; v < geometry->numVertices; ++v) geometry->preLitColors[v] = {40, 60, 20, 255};
    QpAtomic* atomic = QpAtomicCreate();
    QpAtomicSetGeometry(atomic, geometry, 0);
    QpGeometryDestroy(geometry);
    QvFrame* frame = QvFrameCreate();
    const QvV3d yAxis = {0, 1, 0}, xAxis = {1, 0, 0}, at = {32, 32, 32};
    // The first turn replaces the frame's matrix and the others are applied after it. The move has
    // to come last, or the second turn would swing the cube around the world origin.
    QvFrameRotate(frame, &yAxis, 35, qvCOMBINE_REPLACE);
    QvFrameRotate(frame, &xAxis, 25, qvCOMBINE_POST);
    QvFrameTranslate(frame, &at, qvCOMBINE_POST);
    QpAtomicSetFrame(atomic, frame);
    QpWorldAddAtomic(world, atomic);
    PointLight({31, 33, 30}, 4.0f);
    QpLight* sun = QpLightCreate(qpLIGHTDIRECTIONAL);
    const QvRGBAReal warm = {0.9f, 0.8f, 0.6f, 1.0f};
    QpLightSetColor(sun, &warm);
    QvFrame* sunFrame = QvFrameCreate();
    const QvV3d down = {1, 0, 0};
    QvFrameRotate(sunFrame, &down, 60, qvCOMBINE_REPLACE);
    QpLightSetFrame(sun, sunFrame);
    QpWorldAddLight(world, sun);
    // Joining the list hands the light and its frame to the fixture, which removes and destroys
    // them in TearDown.
    lights.push_back(sun);
    // Frames were changed after creation, so they are synchronised before the drawing relies on
    // the atomic's and lights' positions.
    _qvFrameSyncDirty();
    // The camera sits 2.5 units in front of the cube's centre at z = 32, looking along +z.
    Look({32, 32, 29.5f}, 0);

    const test::Image image = Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, atomic);
    EXPECT_TRUE(test::MatchesGolden("atomic_lit_textured_prelit", image));
    // The atomic leaves the world and lets go of its frame before either is destroyed.
    QpWorldRemoveAtomic(world, atomic);
    QpAtomicSetFrame(atomic, nullptr);
    QvFrameDestroy(frame);
    QpAtomicDestroy(atomic);
}

TEST_F(XbPipeGoldenTest, ASectorOfTwoMaterials) {
    models::BspWorldSpec spec;
    // A depth of zero leaves the world undivided, so a single sector holds both quads.
    spec.depth = 0;
    spec.quadsPerSector = 2;
    spec.numMaterials = 2;
    spec.format = qpWORLDPRELIT;
    const std::vector<QpWorldSector*> sectors = MakeWorld(spec);
    ASSERT_EQ(sectors.size(), 1u);
    // The farther quad in the second material, green.
    QpWorldLock(world);
    // Each quad has two triangles, so 2 and 3 make up the second one.
    for (int t = 2; t < 4; ++t) sectors[0]->triangles[t].matIndex = 1;
    ASSERT_NE(QpWorldUnlock(world), nullptr);
    // Its quad moved aside so that both show, modulated by material colours.
    for (int v = 4; v < 8; ++v) {
        // Vertices 4 to 7 are the second quad's. They move before the first draw, which is when
        // the sector's block is built from them.
        sectors[0]->vertices[v].x += 24;
        sectors[0]->vertices[v].y += 20;
    }
    world->flags |= qpGEOMETRYMATERIALCOLOR;
    // Entry 1 of the material list is the one the second quad's triangles were switched to.
    world->matList.materials[1]->color = {90, 200, 120, 255};
    Look({24, 40, -30}, 0);
    const test::Image image =
        Draw([](void* s) { QpWorldSectorRender(static_cast<QpWorldSector*>(s)); }, sectors[0]);
    EXPECT_TRUE(test::MatchesGolden("sector_two_materials", image));
}

}  // namespace
