// Bump-mapped atomics drawn whole through the material-effects pipeline on
// the rasterising software device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/plugin/matfx/xbox/matfxdrawfixture.h"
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

// Builds one bump-mapped cube for each test and compares whole rendered images or searches the
// device's call log. The log tells which pass ran, which the pixels alone can't show.
class MatFXBumpDrawTest : public test::MatFXDrawTest {
protected:
    QvTexture* Texture(const char* name, uint32_t (*pattern)(int32_t x, int32_t y)) {
        return MatFXDrawTest::Texture(name, 64, pattern);
    }
    // A turned, bump-mapped cube in front of the camera, lit by a light
    // above: the camera is the bump light, so the shift follows it.
    void BumpCube(float coefficient, uint32_t effect = qpMATFXEFFECTBUMP, uint32_t dropFlags = 0) {
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetTexture(material, Texture("base", [](int32_t x, int32_t y) {
                                 // Four squares of 32 texels in two colours: texel (40, 10) gives
                                 // 1 + 0, which is odd, and so the first colour.
                                 return (x / 32 + y / 32) & 1 ? 0xFFD0C0A0u : 0xFFA0B0D0u;
                             }));
        ASSERT_EQ(QpMatFXMaterialSetEffects(material, effect), material);
        // Raised tiles, four by four.
        QvTexture* heights = Texture("heights", [](int32_t x, int32_t y) {
            // Each 16-texel cell is white from 3 to 12 on both axes and black around that, so a
            // tile is 10 texels wide with a gap of 6 to the next.
            return x % 16 >= 3 && x % 16 < 13 && y % 16 >= 3 && y % 16 < 13 ? 0xFFFFFFFFu : 0xFF000000u;
        });
        ASSERT_EQ(QpMatFXMaterialSetupBumpMap(material, heights, nullptr, coefficient), material);
        QpGeometry* geometry = models::UnitCubeGeometry(material);
        // The geometry holds its own reference by now, so the creation reference can go.
        QpMaterialDestroy(material);
        ASSERT_NE(geometry, nullptr);
        // Clearing flags on the finished geometry lets a test draw the same cube as if it had been
        // made without normals or lighting.
        geometry->flags &= ~dropFlags;
        for (int32_t v = 0; v < geometry->numVertices; ++v) geometry->preLitColors[v] = {90, 90, 90, 255};
        PlaceAtomic(geometry);
        PointLight({31.5f, 33, 30}, 4.0f);
    }
    test::Image Draw() { return Render(); }
    // Counts bindings of vertex stream 1, which the bump pass uses and the plain path does not, so
    // 0 means that no bump pass ran.
    size_t BumpDraws() const { return Log({"D3DDevice_SetStreamSource(1"}).size(); }
    static size_t Differing(const test::Image& a, const test::Image& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
        return n;
    }
};

TEST_F(MatFXBumpDrawTest, ABumpMappedCubeLitFromTheCamera) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    const test::Image image = Draw();
    EXPECT_TRUE(test::MatchesGolden("matfx_bump_cube", image));
    // Checked apart from the image, so that a wrong path with matching pixels would still fail.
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
    // The camera is back where the first image was taken, so any difference comes from the
    // coefficient alone.
    Look({32, 32, 29.5f}, 0);
    const test::Image flat = Draw();
    EXPECT_GT(Differing(ahead, flat), 0u);
}

TEST_F(MatFXBumpDrawTest, BumpWithEnvironmentIsTheBumpPassUntilItHasAnEnvironmentTexture) {
    BumpCube(2.0f);
    Look({32, 32, 29.5f}, 0);
    const test::Image bump = Draw();
    QpMatFXMaterialSetEffects(Material(), qpMATFXEFFECTBUMPENV);
    // Changing the effect type emptied the slot, so the bump map has to be set again. BumpCube
    // makes the base first and the heights second, which puts the heights at index 1.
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
    // The stage must again use its own coordinate set, 2, and be disabled, or later draws would
    // inherit the environment setup.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(op, gfx::D3DTOP_DISABLE);
}

TEST_F(MatFXBumpDrawTest, GeometryWithoutNormalsIsDrawnPlainly) {
    BumpCube(2.0f, qpMATFXEFFECTBUMP, qpGEOMETRYNORMALS | qpGEOMETRYLIT);
    Look({32, 32, 29.5f}, 0);
    device.log.clear();
    Draw();
    // No bump pass may run without normals, yet the cube must still be drawn, so both counts are
    // needed.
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
    // Each size is taken until it fails before the next smaller one is tried, so the pieces too
    // small for 65536 bytes are used up as well, down to 32.
    for (uint32_t size : {65536u, 4096u, 256u, 32u})
        for (uint32_t a; (a = _qvXbMemoryPhysicalAlloc(size, 32)) != 0;) taken.push_back(a);
    device.log.clear();
    Draw();
    // With no room for its vertices the mesh is left out altogether, not drawn by the plain path.
    EXPECT_EQ(Draws(), 0u);
    for (uint32_t a : taken) _qvXbMemoryPhysicalFree(a);
}

}  // namespace
