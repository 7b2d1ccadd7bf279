#include "vandre/driver/xbox/qvxbcamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

class QvXbCameraTest : public test::StartedEngineTest {
protected:
    void TearDown() override {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        if (camera != nullptr) QvCameraDestroy(camera);
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        if (frame != nullptr) QvFrameDestroy(frame);
        test::StartedEngineTest::TearDown();
    }

    QvRaster* NewRaster(int32_t width, int32_t height, int32_t flags) {
        QvRaster* raster = QvRasterCreate(width, height, 0, flags);
        rasters.push_back(raster);
        return raster;
    }

    // A camera at (0, 0, -5) looking along +z into a 64 x 32 frame buffer
    // with a 32-bit z-buffer.
    void MakeCamera() {
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        QvCameraSetFrame(camera, frame);
        buffer = NewRaster(64, 32, qvRASTERTYPECAMERA);
        zBuffer = NewRaster(64, 32, qvRASTERTYPEZBUFFER | qvRASTERFORMAT32);
        QvCameraSetRaster(camera, buffer);
        QvCameraSetZRaster(camera, zBuffer);
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 10.0f);
        const QvV3d position = {0, 0, -5};
        QvFrameTranslate(frame, &position, qvCOMBINE_REPLACE);
    }

    // Level 0's 32-bit words of a raster.
    std::vector<uint32_t> Words(QvRaster* raster) {
        std::vector<uint32_t> words(static_cast<size_t>(raster->width) * raster->height);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        if (pixels != nullptr) std::memcpy(words.data(), pixels, words.size() * 4);
        QvRasterUnlock(raster);
        return words;
    }

    static QvV3d Project(const QvV3d& world, float* wOut) {
        const QvXbCameraState* state = _qvXbCameraGetState();
        QvV3d view;
        QvV3dTransformPoint(&view, &world, &state->view);
        const float in[4] = {view.x, view.y, view.z, 1.0f};
        float out[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[c] += in[r] * state->projection[r][c];
        *wOut = out[3];
        return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    }

    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* buffer = nullptr;
    QvRaster* zBuffer = nullptr;
    std::vector<QvRaster*> rasters;
};

TEST_F(QvXbCameraTest, BeginUpdateLoadsTargetViewProjectionAndFog) {
    MakeCamera();
    QvCameraSetFogDistance(camera, 3.0f);
    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    const QvXbCameraState* state = _qvXbCameraGetState();
    EXPECT_EQ(state->currentCamera, camera);
    EXPECT_EQ(state->colourTarget, buffer);
    EXPECT_EQ(state->depthTarget, zBuffer);
    EXPECT_EQ(state->colourRect.w, 64);
    EXPECT_EQ(state->colourRect.h, 32);
    EXPECT_FLOAT_EQ(state->fogStart, 3.0f);
    EXPECT_FLOAT_EQ(state->fogEnd, 10.0f);

    // The eye is 5 behind the origin; x is mirrored into the device's view space.
    QvV3d view;
    const QvV3d right = {1, 0, 0};
    QvV3dTransformPoint(&view, &right, &state->view);
    EXPECT_NEAR(view.x, -1.0f, 1e-5f);
    EXPECT_NEAR(view.z, 5.0f, 1e-5f);

    // The near plane projects to depth 0, the far plane to 1, the window
    // edges to -1 and 1 (the camera's right to the device's left).
    float w = 0;
    QvV3d clip = Project({0, 0, -4}, &w);
    EXPECT_NEAR(clip.z, 0.0f, 1e-5f);
    EXPECT_NEAR(w, 1.0f, 1e-5f);
    clip = Project({0, 0, 5}, &w);
    EXPECT_NEAR(clip.z, 1.0f, 1e-5f);
    clip = Project({3, 3, -2}, &w);
    EXPECT_NEAR(clip.x, -1.0f, 1e-5f);
    EXPECT_NEAR(clip.y, 1.0f, 1e-5f);

    EXPECT_EQ(QvCameraEndUpdate(camera), camera);
    EXPECT_EQ(state->currentCamera, nullptr);
}

TEST_F(QvXbCameraTest, ParallelProjectionHasNoPerspectiveDivide) {
    MakeCamera();
    QvCameraSetProjection(camera, qvPARALLEL);
    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    float w = 0;
    QvV3d clip = Project({0, 0, 0.5f}, &w);  // halfway between near and far
    EXPECT_NEAR(w, 1.0f, 1e-6f);
    EXPECT_NEAR(clip.z, 0.5f, 1e-5f);
    clip = Project({-1, 0, 0}, &w);
    EXPECT_NEAR(clip.x, 1.0f, 1e-5f);
}

TEST_F(QvXbCameraTest, ClearFillsImageDepthAndStencil) {
    MakeCamera();
    QvRGBA colour = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(QvCameraClear(camera, &colour, qvCAMERACLEARIMAGE | qvCAMERACLEARZ), camera);
    for (uint32_t word : Words(buffer)) ASSERT_EQ(word, 0x44112233u);
    // A 32-bit z-buffer loses its stencil with its depth.
    for (uint32_t word : Words(zBuffer)) ASSERT_EQ(word, 0x00FFFFFFu);

    uint8_t* z = QvRasterLock(zBuffer, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64 * 32; ++i) {
        const uint32_t value = 0x7F123456u;
        std::memcpy(z + 4 * i, &value, 4);
    }
    QvRasterUnlock(zBuffer);
    ASSERT_EQ(QvCameraClear(camera, nullptr, qvCAMERACLEARSTENCIL), camera);
    for (uint32_t word : Words(zBuffer)) ASSERT_EQ(word, 0x00123456u);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvXbCameraTest, SubRasterCameraClearsOnlyItsRectangle) {
    MakeCamera();
    QvRGBA black = {0, 0, 0, 0};
    QvCameraClear(camera, &black, qvCAMERACLEARIMAGE);
    QvRaster* view = NewRaster(0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    QvRect rect = {8, 4, 16, 8};
    ASSERT_EQ(QvRasterSubRaster(view, buffer, &rect), view);
    QvCameraSetRaster(camera, view);
    QvCameraSetZRaster(camera, nullptr);

    QvRGBA white = {255, 255, 255, 255};
    ASSERT_EQ(QvCameraClear(camera, &white, qvCAMERACLEARIMAGE), camera);
    const std::vector<uint32_t> words = Words(buffer);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            ASSERT_EQ(words[y * 64 + x], inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }

    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    EXPECT_EQ(_qvXbCameraGetState()->colourTarget, buffer);
    EXPECT_EQ(_qvXbCameraGetState()->colourRect.x, 8);
    EXPECT_EQ(_qvXbCameraGetState()->colourRect.y, 4);
    EXPECT_EQ(_qvXbCameraGetState()->depthTarget, nullptr);
}

TEST_F(QvXbCameraTest, ClearFailsWithoutPixelsToClear) {
    MakeCamera();
    QvRaster* empty = NewRaster(16, 16, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    QvCameraSetRaster(camera, empty);
    QvRGBA colour = {1, 2, 3, 4};
    EXPECT_EQ(QvCameraClear(camera, &colour, qvCAMERACLEARIMAGE), nullptr);
}

}  // namespace
