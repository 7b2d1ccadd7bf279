// Golden images of immediate drawing: 3D batches, 2D triangles and raster
// quads as the software device rasterises them, the top-left 64 x 64 pixels
// of the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace {

// Sizes the camera raster, the depth raster and the captured corner alike, so a capture covers the
// camera window exactly. The coordinates in the tests and the stored images depend on this value.
constexpr int32_t side = 64;

// A camera updating into a 64 x 64 window of the back buffer, cleared to a
// dark blue, and an 8 x 8 checker texture of four colours.
class ImmediateGoldenTest : public test::XbStartedDeviceTest {
protected:
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        device.SetBackEnd(nullptr);  // rasterise rather than record
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        raster = QvRasterCreate(side, side, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(side, side, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        // The update stays open through the test body, so the draws land in this camera's raster;
        // TearDown ends it.
        ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);

        checker = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        uint8_t* pixels = QvRasterLock(checker, 0, qvRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        const uint32_t colours[4] = {0xFFFFFFFF, 0xFFE03020, 0xFF20C040, 0x80FFD000};
        // Blocks of 2 x 2 texels step through the four colours along both axes: texel (5, 3) takes
        // index (2 + 1) % 4 = 3, the one colour whose alpha is below 0xFF. Rows are placed by the
        // raster's stride, which need not be 32 bytes.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                std::memcpy(pixels + y * checker->stride + x * 4, &colours[(x / 2 + y / 2) % 4], 4);
        QvRasterUnlock(checker);
        debug.reports.clear();
    }
    void TearDown() override {
        // The strip and line test leaves its second transform open, and a failed ASSERT can leave
        // the first one open, so either is ended here.
        QvIm3DEnd();
        // Unset before the checker is destroyed, or the render state would go on naming a dead
        // raster.
        _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr);
        // There is no current camera when SetUp stopped before the update began.
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
        QvRasterDestroy(checker);
        QvRasterDestroy(zRaster);
        QvRasterDestroy(raster);
        test::XbStartedDeviceTest::TearDown();
    }

    static test::Image Frame() { return test::CaptureRenderTargetCorner(static_cast<uint32_t>(side)); }

    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
    QvRaster* checker = nullptr;
};

TEST_F(ImmediateGoldenTest, Im3DTexturedStripAndLineList) {
    QvIm3DVertex strip[6];
    for (int32_t i = 0; i < 6; ++i) {
        const float x = -2.5f + i, y = (i % 2 == 0) ? 1.5f : -0.5f;
        // The strip zigzags between y = 1.5 and y = -0.5 while u grows by a half per vertex: i = 3
        // gives x = 0.5, y = -0.5, u = 1.5, v = 1. From i = 3 on, u lies past the texture's edge.
        strip[i] = {{x, y, 5.0f}, {0, 0, 0}, 0xFFFFFFFFu, static_cast<float>(i) / 2.0f,
                    (i % 2 == 0) ? 0.0f : 1.0f};
    }
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, checker));
    ASSERT_NE(QvIm3DTransform(strip, 6, nullptr, qvIM3D_VERTEXUV), nullptr);
    ASSERT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP));
    QvIm3DEnd();

    // The lines take the checker's white corner, so they show their colours.
    QvIm3DVertex lines[4] = {{{-2.5f, -1.5f, 5.0f}, {}, 0xFFFFFF00u, 0.1f, 0.1f},
                             {{2.5f, -2.5f, 5.0f}, {}, 0xFFFF00FFu, 0.1f, 0.1f},
                             {{-2.0f, 2.5f, 5.0f}, {}, 0xFF00FFFFu, 0.1f, 0.1f},
                             {{-2.0f, -2.5f, 5.0f}, {}, 0xFF00FFFFu, 0.1f, 0.1f}};
    // No rotation, only a move of 0.25 along x: the vertical line given at x = -2 is drawn at x =
    // -1.75.
    QvMatrix ltm = {{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0.25f, 0, 0}, 0};
    ASSERT_NE(QvIm3DTransform(lines, 4, &ltm, qvIM3D_VERTEXUV), nullptr);
    ASSERT_TRUE(QvIm3DRenderPrimitive(qvPRIMTYPELINELIST));
    EXPECT_TRUE(test::MatchesGolden("im3d_strip_lines", Frame()));
}

TEST_F(ImmediateGoldenTest, Im2DTexturedTriangle) {
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, checker));
    const float z = QvIm2DGetNearScreenZ();
    QvIm2DVertex triangle[3] = {{6, 4, z, 1, 0xFFFFFFFFu, 0, 0},
                                {58, 20, z, 1, 0xFF80FF80u, 2, 0.5f},
                                {16, 60, z, 1, 0xFFFFFFFFu, 0.5f, 2}};
    ASSERT_TRUE(QvIm2DRenderTriangle(triangle, 3, 0, 1, 2));
    EXPECT_TRUE(test::MatchesGolden("im2d_triangle", Frame()));
}

// The checker blended into a camera window at (12, 20), at (4, 6) in it,
// and scaled over a rectangle beside it.
TEST_F(ImmediateGoldenTest, RasterBlendedIntoAnOffsetCameraWindow) {
    // Created without a size or pixels of its own; QvRasterSubRaster then makes it a view of
    // columns 12 to 51 and rows 20 to 49 of the camera raster.
    QvRaster* window = QvRasterCreate(0, 0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    QvRect place = {12, 20, 40, 30};
    ASSERT_EQ(QvRasterSubRaster(window, raster, &place), window);
    ASSERT_EQ(QvRasterPushContext(window), window);
    // Positions count from the window's corner, so (4, 6) lands at (16, 26) in the frame.
    EXPECT_EQ(QvRasterRender(checker, 4, 6), checker);
    // The rectangle ends at 16 + 32 = 48 in a window 40 wide, so its last 8 columns fall outside,
    // from frame column 52 on.
    QvRect over = {16, 2, 32, 16};  // runs past the window's right edge
    EXPECT_EQ(QvRasterRenderScaled(checker, &over), checker);
    // The window leaves the context stack before it is destroyed, so the stack never names a dead
    // raster.
    QvRasterPopContext();
    QvRasterDestroy(window);
    EXPECT_TRUE(test::MatchesGolden("raster_blend_window", Frame()));
}

}  // namespace
