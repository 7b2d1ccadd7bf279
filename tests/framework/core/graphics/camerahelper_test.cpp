// The camera helper: a made camera's parts, view windows from a width, the
// load-matrix command and destruction that leaves child frames in place.
#include "framework/core/graphics/camerahelper.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/graphics/displaylist.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace {

class CameraHelperTest : public test::FrameworkRenderTest {};

// The expected values are written to five decimals, so the tolerance has to cover the rounding:
// 0.43301 stands for 0.4330127, about 3e-6 away.
void ExpectWindow(QvCamera* camera, float x, float y) {
    const QvV2d* window = QvCameraGetViewWindow(camera);
    EXPECT_NEAR(window->x, x, 1e-5f);
    EXPECT_NEAR(window->y, y, 1e-5f);
}

TEST_F(CameraHelperTest, CreateMakesEveryPartAndSixtyDegrees) {
    QvCamera* made = QVS::CameraHelper::Create(640, 480, 32);
    ASSERT_NE(made, nullptr);
    // Half of sixty degrees gives the width, tan 30 = 0.57735, and the raster's shape gives the
    // height, 0.57735 * 480 / 640 = 0.43301.
    ExpectWindow(made, 0.57735f, 0.43301f);
    EXPECT_EQ(QvCameraGetProjection(made), qvPERSPECTIVE);
    EXPECT_FLOAT_EQ(QvCameraGetNearClipPlane(made), 1.0f);
    EXPECT_FLOAT_EQ(QvCameraGetFarClipPlane(made), 5000.0f);
    ASSERT_NE(QvCameraGetRaster(made), nullptr);
    EXPECT_EQ(QvRasterGetWidth(QvCameraGetRaster(made)), 640);
    ASSERT_NE(QvCameraGetZRaster(made), nullptr);
    EXPECT_EQ(QvRasterGetHeight(QvCameraGetZRaster(made)), 480);
    EXPECT_NE(QvCameraGetFrame(made), nullptr);
    EXPECT_NE(QpDisplayListFromCamera(made), nullptr);

    // Just the width is passed; the height follows from the rasters as 0.5 * 480 / 640 = 0.375.
    QVS::CameraHelper::SetViewWindow(0.5f, made);
    ExpectWindow(made, 0.5f, 0.375f);
    EXPECT_TRUE(QVS::CameraHelper::Destroy(made));
}

TEST_F(CameraHelperTest, LoadMatrixCommandsPlaceTheFrameAndDestroyKeepsChildrenWhereTheyAre) {
    QvCamera* made = QVS::CameraHelper::Create(64, 64, 16);
    ASSERT_NE(made, nullptr);
    // Four rows of four floats. The last row, 5 6 7, is the position the frame should take.
    const float words[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 0};
    test::AttributePacketBuilder b;
    // Command 1 carries all 64 bytes, command 2 just the first four. The position checked below
    // must be the one from command 1 after both are handled.
    b.Section("CSystemCommands").Command(1, words, sizeof words).Command(2, words, 4);
    const std::vector<uint8_t> packet = b.Build();
    QVS::CameraHelper::HandleSystemCommands(made, AttributePacket::FromBytes(packet.data()));
    QvFrame* frame = QvCameraGetFrame(made);
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(frame)->pos.x, 5.0f);
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(frame)->pos.z, 7.0f);

    QvFrame* child = QvFrameCreate();
    QvFrameAddChild(frame, child);
    // The child was never moved itself, so this 6 comes from the camera's frame above it.
    EXPECT_FLOAT_EQ(QvFrameGetLTM(child)->pos.y, 6.0f);
    EXPECT_TRUE(QVS::CameraHelper::Destroy(made));
    EXPECT_EQ(QvFrameGetParent(child), nullptr);
    // With the parent gone, the 6 must now sit in the child's own matrix, or the child would have
    // jumped back to the origin.
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(child)->pos.y, 6.0f);
    QvFrameDestroy(child);
}

}  // namespace
