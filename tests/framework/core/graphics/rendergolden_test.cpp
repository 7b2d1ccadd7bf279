// Goldens of the framework's pipelines on the software device, 64 x 64: a
// lightmapped quad, a multipass quad and a quad lit by a point light.
#include <gtest/gtest.h>

#include "framework/core/graphics/dynamiclighting.h"
#include "framework/core/graphics/ltmap2.h"
#include "framework/core/graphics/qpshader.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/world/qplight.h"

namespace {

// The camera raster, the depth raster and the captured corner share this size, so changing it
// makes the stored goldens stale.
constexpr int32_t kSide = 64;

class RenderGoldenTest : public test::FrameworkRenderTest {
protected:
    // The camera ends up at (32.5, 32.5, 31), level with the middle of the unit quad that Quad
    // puts at z = 33. World, camera and textures have to exist before a test body calls Quad or
    // Picture.
    void SetUp() override {
        test::FrameworkRenderTest::SetUp();
        MakeWorld(models::BspWorldSpec{});
        QvCameraSetRaster(camera, Raster(kSide, kSide, 0, qvRASTERTYPECAMERA));
        QvCameraSetZRaster(camera, Raster(kSide, kSide, 0, qvRASTERTYPEZBUFFER));
        NarrowWindow();
        Look({32.5f, 32.5f, 31.0f}, 0);
        checker = Texture("checker", 8, [](int32_t x, int32_t y) { return (x / 2 + y / 2) & 1 ? 0xFFF0D090u : 0xFF3050A0u; });
        stripes = Texture("stripes", 8, [](int32_t x, int32_t) { return x & 2 ? 0xFF40C040u : 0xFFFFFFFFu; });
        // Red rises with x and green with y, so a swapped or mirrored axis shows up in the golden.
        // The largest value is 40 + 50 * 3 = 190, which fits its byte and cannot carry into the
        // next channel.
        glow = Texture("glow", 4, [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(40 + 50 * x) << 16 | uint32_t(40 + 50 * y) << 8 | 0x40u; });
    }
    // A narrow view, so the quad fills most of the picture.
    void NarrowWindow() {
        const QvV2d window = {0.5f, 0.5f};
        QvCameraSetViewWindow(camera, &window);
    }
    // A unit quad facing the camera, 2 units ahead, through the pipeline.
    QpAtomic* Quad(QpMaterial* material, QxPipeline* pipeline, uint32_t clearFlags = 0) {
        // One material and the default side give a grid of 1 + 1 = 2 vertices a side, which is a
        // single quad.
        QpAtomic* atomic = Atomic({material});
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) & ~clearFlags);
        QvFrame* frame = QpAtomicGetFrame(atomic);
        const QvV3d xAxis = {1, 0, 0};
        const QvV3d at = {32.0f, 32.0f, 33.0f};
        // The rotation must come first: its replace mode discards the 4-unit offset Atomic set,
        // and would discard the translation too if the two were swapped. The translation is
        // applied after it, so its vector is in world axes and the quad lands 33 - 31 = 2 units
        // from the camera.
        QvFrameRotate(frame, &xAxis, -90.0f, qvCOMBINE_REPLACE);
        QvFrameTranslate(frame, &at, qvCOMBINE_POST);
        QpWorldAddAtomic(world, atomic);
        QpAtomicSetPipeline(atomic, pipeline);
        return atomic;
    }
    // Good for one picture per Quad, because it takes the atomic out of the world at the end. That
    // also leaves the fixture's TearDown to destroy an atomic that no world holds.
    test::Image Picture(QpAtomic* atomic) {
        QpWorldAddCamera(world, camera);
        QvRGBA grey = {40, 40, 48, 255};
        QvCameraClear(camera, &grey, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
        // The quad's winding faces away: the lightmap pipeline keeps the
        // device's cull mode, which the generic one sets per material.
        QvXboxSetCachedRenderState(platform::gfx::D3DRS_CULLMODE, platform::gfx::D3DCULL_NONE);
        // The atomic's render callback is called directly instead of rendering the world, so the
        // sectors of the BSP world stay out of the picture.
        AtomicDefaultRenderCallBack(atomic);
        QvCameraEndUpdate(camera);
        QpWorldRemoveCamera(world, camera);
        QpWorldRemoveAtomic(world, atomic);
        return test::CaptureRenderTargetCorner(kSide);
    }

    QvTexture* checker = nullptr;
    QvTexture* stripes = nullptr;
    QvTexture* glow = nullptr;
};

TEST_F(RenderGoldenTest, ALightmappedQuad) {
    QpMaterial* material = Material({}, checker);
    QpLtMap2MaterialSetFlags(material, LTMAP2_LIGHTMAPPED | LTMAP2_DOUBLE_BASE);
    QpMatFXMaterialSetEffects(material, 4);
    // The material carries both layers: the checker as its own texture and the glow as its dual
    // texture.
    QpMatFXMaterialSetupDualTexture(material, glow, 2, 2);
    EXPECT_TRUE(test::MatchesGolden("framework_lightmapped_quad",
                                    Picture(Quad(material, TOVU::QpShaderGetLightmapAtomicPipeline()))));
}

TEST_F(RenderGoldenTest, AMultipassQuad) {
    auto* passes = new MaterialRenderMultipass;
    passes->SetPassCount(2);
    passes->SetPassTexture(0, checker);
    passes->SetPassTexture(1, stripes);
    // Pass 0 keeps its default settings, so the checker is the base to which the stripes are
    // added.
    passes->passes[1].blendMode = MaterialRenderPass::MODE_ADD;
    passes->passes[1].factor = 0x60;
    passes->passes[1].uScale = 2.0f;
    QpMaterial* material = Material();
    QpTOVUMaterialSetRenderObject(material, passes);
    EXPECT_TRUE(test::MatchesGolden("framework_multipass_quad",
                                    Picture(Quad(material, TOVU::QpShaderGetGenericPipeline()))));
}

TEST_F(RenderGoldenTest, APointLitQuad) {
    QpMaterial* material = Material({}, checker);
    const QvRGBAReal warm = {1.0f, 0.8f, 0.5f, 1.0f};
    // Off the quad's centre in x and y and 0.8 in front of it, so the falloff is lopsided and a
    // mirrored light position would change the picture.
    QpLight* light = PlacedLight(qpLIGHTPOINT, {32.2f, 32.3f, 32.2f}, 3.0f);
    QpLightSetColor(light, &warm);
    QpLightSetFlags(light, qpLIGHTLIGHTATOMICS);
    // Of the three quads, this one alone has the prelit flag cleared.
    QpAtomic* atomic = Quad(material, TOVU::QpShaderGetGenericPipeline(), qpGEOMETRYPRELIT);
    // Quad has just changed the atomic's frame; syncing here brings its world matrix up to date
    // before Picture starts drawing.
    _qvFrameSyncDirty();
    EXPECT_TRUE(test::MatchesGolden("framework_point_lit_quad", Picture(atomic)));
}

}  // namespace
