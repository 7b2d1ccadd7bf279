// The projected shadow on the software device: the caster's silhouette in
// the shadow raster (a golden; hard, at intensity 0.25 and blurred), a receiver
// multiplied by the shadow (golden), the reports of a frame without
// directional light or free element, and the receiving list.
#include "framework/core/graphics/shadowcastinginfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/graphics/qpshader.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/core/graphics/shadowreceiving.h"
#include "platform/gfx/rasterstates.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/gfx/golden.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

constexpr int32_t kSide = 64;
constexpr uint32_t kShadowSide = 256;

class ShadowTest : public test::FrameworkRenderTest {
protected:
    void SetUp() override {
        test::FrameworkRenderTest::SetUp();
        if (HasFatalFailure()) return;
        MakeWorld(models::BspWorldSpec{});
        info = ShadowCasting::GetShadowCastingInfo();
        ASSERT_NE(info, nullptr);
        QvCameraSetRaster(camera, Raster(kSide, kSide, 0, qvRASTERTYPECAMERA));
        QvCameraSetZRaster(camera, Raster(kSide, kSide, 0, qvRASTERTYPEZBUFFER));
        const QvV2d window = {0.5f, 0.5f};
        QvCameraSetViewWindow(camera, &window);
        // Looking down at the ground from 12 units above it.
        SetMatrix(cameraFrame, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {32.0f, 42.0f, 32.0f});
        // The caster: two unit cubes 2 apart, turned 45 degrees about y, so
        // that a mirrored projection would show in both screen directions.
        caster = models::SharedGeometryClump(2);
        const QvV3d yAxis = {0, 1, 0};
        const QvV3d at = {31.0f, 32.0f, 31.0f};
        QvFrameRotate(QpClumpGetFrame(caster), &yAxis, 45.0f, qvCOMBINE_REPLACE);
        QvFrameTranslate(QpClumpGetFrame(caster), &at, qvCOMBINE_POST);
        QpWorldAddClump(world, caster);
        // The ground: an 8 x 8 checkered grid at y = 30 under the cubes.
        checker = Texture("checker", 8, [](int32_t x, int32_t y) { return (x / 2 + y / 2) & 1 ? 0xFFF0D090u : 0xFF90B0F0u; });
        ground = Grounded(Material({}, checker));
        QpWorldAddCamera(world, camera);
    }
    void TearDown() override {
        if (info != nullptr) info->SetClump(nullptr);
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QpWorldRemoveCamera(world, camera);
        if (QvCamera* shadow = info != nullptr ? info->GetShadowCamera() : nullptr)
            if (QvCameraGetWorld(shadow) != nullptr) QpWorldRemoveCamera(world, shadow);
        for (QpLight* light : lights) {
            QpWorldRemoveLight(world, light);
            QvFrame* frame = QpLightGetFrame(light);
            QpLightSetFrame(light, nullptr);
            QvFrameDestroy(frame);
            QpLightDestroy(light);
        }
        QpWorldRemoveClump(world, caster);
        QpClumpDestroy(caster);
        for (QpAtomic* atomic : atomics)
            if (QpAtomicGetWorld(atomic) != nullptr) QpWorldRemoveAtomic(world, atomic);
        test::FrameworkRenderTest::TearDown();
    }
    static void SetMatrix(QvFrame* frame, QvV3d right, QvV3d up, QvV3d at, QvV3d pos) {
        QvMatrix* m = QvFrameGetMatrix(frame);
        m->right = right;
        m->up = up;
        m->at = at;
        m->pos = pos;
        QvMatrixUpdate(m);
        QvFrameUpdateObjects(frame);
    }
    QpAtomic* Grounded(QpMaterial* material) {
        QpAtomic* atomic = Atomic({material}, 9);
        const QvV3d corner = {28.0f, 30.0f, 28.0f};
        QvFrameTranslate(QpAtomicGetFrame(atomic), &corner, qvCOMBINE_REPLACE);
        QpWorldAddAtomic(world, atomic);
        QpAtomicSetPipeline(atomic, TOVU::QpShaderGetGenericPipeline());
        return atomic;
    }
    // A light of the type in the world, shining along -y.
    QpLight* Light(int32_t type) {
        QpLight* light = lights.emplace_back(QpLightCreate(type));
        QvFrame* frame = QvFrameCreate();
        SetMatrix(frame, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {32.0f, 40.0f, 32.0f});
        QpLightSetFrame(light, frame);
        QpWorldAddLight(world, light);
        return light;
    }
    // One frame: the ground drawn, then this frame's shadow; the picture.
    test::Image Frame(float intensity, uint32_t blur = 0) {
        QvRGBA grey = {40, 40, 48, 255};
        QvCameraClear(camera, &grey, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
        QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
        AtomicDefaultRenderCallBack(ground);
        info->SetClump(caster);
        info->SetIntensity(intensity);
        info->SetBlurPasses(blur);
        info->Render(camera);
        EXPECT_EQ(QvCameraGetCurrentCamera(), camera);  // resumed
        test::Image picture = test::CaptureRenderTargetCorner(kSide);
        QvCameraEndUpdate(camera);
        return picture;
    }
    // The shadow image as the shadow camera's target holds it.
    test::Image ShadowImage() {
        QvCamera* shadow = info->GetShadowCamera();
        EXPECT_NE(QvCameraBeginUpdate(shadow), nullptr);
        test::Image image = test::CaptureRenderTarget();
        QvCameraEndUpdate(shadow);
        return image;
    }
    static uint32_t At(const test::Image& image, uint32_t x, uint32_t y) { return image.pixels[y * image.width + x]; }

    // The mean position of the pixels the test accepts, in pixels.
    template <class F>
    static QvV2d Centroid(const test::Image& image, F accept) {
        double x = 0, y = 0, n = 0;
        for (uint32_t j = 0; j < image.height; ++j)
            for (uint32_t i = 0; i < image.width; ++i)
                if (accept(At(image, i, j))) x += i, y += j, ++n;
        return n > 0 ? QvV2d{float(x / n), float(y / n)} : QvV2d{-1.0f, -1.0f};
    }

    ShadowCastingInfo* info = nullptr;
    QvTexture* checker = nullptr;
    QpClump* caster = nullptr;
    QpAtomic* ground = nullptr;
    std::vector<QpLight*> lights;
};

TEST_F(ShadowTest, TheCasterIsAHardBlackSilhouetteAndIntensityTurnsItGrey) {
    Light(qpLIGHTAMBIENT);
    Light(qpLIGHTDIRECTIONAL);
    Frame(1.0f);
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    const test::Image hard = ShadowImage();
    ASSERT_EQ(hard.width, kShadowSide);
    EXPECT_TRUE(test::MatchesGolden("shadow_hard_silhouette", hard));
    // Without blur every texel is black or white.
    const auto count = [](const test::Image& image, uint32_t rgb) {
        return std::count_if(image.pixels.begin(), image.pixels.end(), [&](uint32_t p) { return (p & 0xFFFFFF) == rgb; });
    };
    const auto black = count(hard, 0);
    EXPECT_GT(black, 1000);
    EXPECT_EQ(black + count(hard, 0xFFFFFF), long(kShadowSide * kShadowSide));

    // 0.25 gives the integer part of 0.75 x 255.99; white stays white.
    Frame(0.25f);
    const test::Image grey = ShadowImage();
    EXPECT_EQ(count(grey, 0xBFBFBF), black);
    EXPECT_EQ(count(grey, 0xBFBFBF) + count(grey, 0xFFFFFF), long(kShadowSide * kShadowSide));

    // A blur pass softens the edges, keeps the inside black and leaves the
    // silhouette where it was.
    Frame(1.0f, 1);
    const test::Image soft = ShadowImage();
    const long edge = long(kShadowSide * kShadowSide) - count(soft, 0) - count(soft, 0xFFFFFF);
    EXPECT_GT(edge, 100);
    EXPECT_GT(count(soft, 0), black / 2);
    const auto dark = [](uint32_t p) { return (p & 0xFF) < 0x80; };
    EXPECT_NEAR(Centroid(soft, dark).x, Centroid(hard, dark).x, 0.5f);
    EXPECT_NEAR(Centroid(soft, dark).y, Centroid(hard, dark).y, 0.5f);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ShadowTest, AReceiverIsMultipliedByTheShadowAndStageZeroIsLeftPlain) {
    Light(qpLIGHTDIRECTIONAL);
    const test::Image picture = Frame(1.0f);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(test::MatchesGolden("shadow_receiver", picture));
    // The shadow falls straight under the cubes: drawn alone from the same
    // camera they lie on the same side of the picture's centre in x and y.
    const QvV2d shadow = Centroid(picture, [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
    QvRGBA background = {0, 0, 0, 255};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    QpClumpForAllAtomics(caster, [](QpAtomic* a, void*) { return QpAtomicSetPipeline(a, TOVU::QpShaderGetGenericPipeline()), AtomicDefaultRenderCallBack(a); }, nullptr);
    const QvV2d cubes = Centroid(test::CaptureRenderTargetCorner(kSide), [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
    QvCameraEndUpdate(camera);
    ASSERT_GT(shadow.x, 0.0f);
    EXPECT_EQ(shadow.x > 32.0f, cubes.x > 32.0f) << shadow.x << " " << cubes.x;
    EXPECT_EQ(shadow.y > 32.0f, cubes.y > 32.0f) << shadow.y << " " << cubes.y;
    uint32_t index = 99, flags = 99;
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
    QvXboxGetCachedTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(flags, gfx::D3DTTFF_DISABLE);
    EXPECT_EQ(ShadowReceivingElementsInUse(), 0u);
}

TEST_F(ShadowTest, WithoutADirectionalLightOrAFreeElementNoShadowIsDrawn) {
    Light(qpLIGHTAMBIENT);
    Frame(1.0f);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Unable to find directional light from which to generate shadows");
    }
    const test::Image untouched = ShadowImage();

    Light(qpLIGHTDIRECTIONAL);
    std::vector<ShadowReceivingDisplayElement*> held;
    for (uint32_t i = 0; i < SHADOW_RECEIVING_POOL_ENTRIES; ++i) held.push_back(ShadowReceivingElementAlloc());
    asserts.reports.clear();
    const test::Image picture = Frame(1.0f);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Allocation of ShadowReceivingDisplayElement failed");
    }
    // The ground is drawn, and nothing of it is darkened to black.
    EXPECT_EQ(std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }), 0);
    EXPECT_NE(ShadowImage().pixels, untouched.pixels);  // drawn this time
    for (ShadowReceivingDisplayElement* de : held) ShadowReceivingElementFree(de);
}

TEST_F(ShadowTest, AReceiverIsListedOnceAndTheHundredAndFirstIsReportedAndLeftOut) {
    ShadowReceivingDisplayElement* de = ShadowReceivingElementAlloc();
    ASSERT_NE(de, nullptr);
    std::vector<QpAtomic> atomics(QPSHADERXBOXMAXSHADOWEDATOMICS + 1);
    EXPECT_TRUE(ShadowReceivingAddAtomic(de, &atomics[0]));
    EXPECT_TRUE(ShadowReceivingAddAtomic(de, &atomics[0]));  // a second sector lists it again
    EXPECT_EQ(de->m_numShadowedAtomics, 1u);
    for (uint32_t i = 1; i < QPSHADERXBOXMAXSHADOWEDATOMICS; ++i) EXPECT_TRUE(ShadowReceivingAddAtomic(de, &atomics[i]));
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_FALSE(ShadowReceivingAddAtomic(de, &atomics[QPSHADERXBOXMAXSHADOWEDATOMICS]));
    EXPECT_EQ(de->m_numShadowedAtomics, uint32_t(QPSHADERXBOXMAXSHADOWEDATOMICS));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Max Atomics in ShadowReceivingDisplayElement reached");
    }
    ShadowReceivingElementFree(de);
}

}  // namespace
