// Bump-mapped atomics drawn whole through the material-effects pipeline on
// the rasterising software device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

class MatFXBumpDrawTest : public test::XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
    }
    void SetUp() override {
        test::XbGoldenTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
    }
    void TearDown() override {
        if (atomic != nullptr) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
            QvFrameDestroy(atomicFrame);
        }
        for (QvTexture* t : textures) QvTextureDestroy(t);
        test::XbGoldenTest::TearDown();
    }
    // A 64 x 64 texture of the pattern's A8R8G8B8 words.
    QvTexture* Texture(const char* name, uint32_t (*pattern)(int32_t x, int32_t y)) {
        QvRaster* raster = QvRasterCreate(64, 64, 32, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const uint32_t colour = pattern(x, y);
                std::memcpy(pixels + y * raster->stride + 4 * x, &colour, 4);
            }
        QvRasterUnlock(raster);
        QvTexture* texture = QvTextureSetName(QvTextureCreate(raster), name);
        textures.push_back(texture);
        return texture;
    }
    // A turned, bump-mapped cube in front of the camera, lit by a light
    // above: the camera is the bump light, so the shift follows it.
    void BumpCube(float coefficient, uint32_t effect = qpMATFXEFFECTBUMP, uint32_t dropFlags = 0) {
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetTexture(material, Texture("base", [](int32_t x, int32_t y) {
                                 return (x / 32 + y / 32) & 1 ? 0xFFD0C0A0u : 0xFFA0B0D0u;
                             }));
        ASSERT_EQ(QpMatFXMaterialSetEffects(material, effect), material);
        // Raised tiles, four by four.
        QvTexture* heights = Texture("heights", [](int32_t x, int32_t y) {
            return x % 16 >= 3 && x % 16 < 13 && y % 16 >= 3 && y % 16 < 13 ? 0xFFFFFFFFu : 0xFF000000u;
        });
        ASSERT_EQ(QpMatFXMaterialSetupBumpMap(material, heights, nullptr, coefficient), material);
        QpGeometry* geometry = models::UnitCubeGeometry(material);
        QpMaterialDestroy(material);
        ASSERT_NE(geometry, nullptr);
        geometry->flags &= ~dropFlags;
        for (int32_t v = 0; v < geometry->numVertices; ++v) geometry->preLitColors[v] = {90, 90, 90, 255};
        atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);
        ASSERT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
        atomicFrame = QvFrameCreate();
        const QvV3d yAxis = {0, 1, 0}, xAxis = {1, 0, 0}, at = {32, 32, 32};
        QvFrameRotate(atomicFrame, &yAxis, 35, qvCOMBINE_REPLACE);
        QvFrameRotate(atomicFrame, &xAxis, 25, qvCOMBINE_POST);
        QvFrameTranslate(atomicFrame, &at, qvCOMBINE_POST);
        QpAtomicSetFrame(atomic, atomicFrame);
        QpWorldAddAtomic(world, atomic);
        PointLight({31.5f, 33, 30}, 4.0f);
    }
    test::Image Draw() {
        _qvFrameSyncDirty();
        return XbGoldenTest::Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, atomic);
    }
    QpMaterial* Material() { return QpGeometryGetMaterial(QpAtomicGetGeometry(atomic), 0); }
    size_t BumpDraws() const { return Log({"D3DDevice_SetStreamSource(1"}).size(); }
    static size_t Differing(const test::Image& a, const test::Image& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
        return n;
    }

    QpAtomic* atomic = nullptr;
    QvFrame* atomicFrame = nullptr;
    std::vector<QvTexture*> textures;
};

TEST_F(MatFXBumpDrawTest, ABumpMappedCubeLitFromTheCamera) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    const test::Image image = Draw();
    EXPECT_TRUE(test::MatchesGolden("matfx_bump_cube", image));
    EXPECT_FALSE(Log({"D3DDevice_SetStreamSource(1"}).empty());
}

TEST_F(MatFXBumpDrawTest, TheShiftFollowsTheCameraAndVanishesWithoutACoefficient) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    const test::Image ahead = Draw();
    // A slight turn moves the cube little but turns the light's axes.
    Look({32, 32, 29.5f}, 0.5f);
    const test::Image turned = Draw();
    EXPECT_GT(Differing(ahead, turned), 0u);

    ASSERT_EQ(QpMatFXMaterialSetBumpMapCoefficient(Material(), 0.0f), Material());
    Look({32, 32, 29.5f}, 0);
    const test::Image flat = Draw();
    EXPECT_GT(Differing(ahead, flat), 0u);
}

TEST_F(MatFXBumpDrawTest, BumpWithEnvironmentIsTheBumpPassUntilItHasAnEnvironmentTexture) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    const test::Image bump = Draw();
    QpMatFXMaterialSetEffects(Material(), qpMATFXEFFECTBUMPENV);
    QpMatFXMaterialSetupBumpMap(Material(), textures[1], nullptr, 2.0f);
    EXPECT_EQ(Differing(bump, Draw()), 0u);

    QvTexture* sky = Texture("sky", [](int32_t, int32_t y) { return y < 32 ? 0xFF4080FFu : 0xFF806040u; });
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(Material(), sky, nullptr, false, 0.5f), Material());
    const test::Image reflecting = Draw();
    EXPECT_GT(Differing(bump, reflecting), 0u);
    // Stage 2 was left as the pass found it.
    uint32_t index = 0, op = 0;
    QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_TEXCOORDINDEX, &index);
    QvXboxGetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, &op);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
}

TEST_F(MatFXBumpDrawTest, GeometryWithoutNormalsIsDrawnPlainly) {
    BumpCube(2.0f, qpMATFXEFFECTBUMP, qpGEOMETRYNORMALS | qpGEOMETRYLIT);
    Look({32, 32, 29.5f}, 0);
    device.log.clear();
    Draw();
    EXPECT_EQ(BumpDraws(), 0u);
    EXPECT_GT(Draws(), 0u);
}

TEST_F(MatFXBumpDrawTest, AMeshWithoutDynamicMemoryIsSkipped) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    Draw();  // instanced, with its own buffer
    // Every idle buffer released and the arena taken up.
    XbDynamicVertexBufferDiscardMemory(~0u, true);
    std::vector<uint32_t> taken;
    for (uint32_t size : {65536u, 4096u, 256u, 32u})
        for (uint32_t a; (a = _qvXbMemoryPhysicalAlloc(size, 32)) != 0;) taken.push_back(a);
    device.log.clear();
    Draw();
    EXPECT_EQ(Draws(), 0u);
    for (uint32_t a : taken) _qvXbMemoryPhysicalFree(a);
}

}  // namespace
