// The world toolkit's debug outlines on the recording device: the lines of
// each shape, where they run, and nothing drawn for what cannot be drawn.
#include "framework/toolkits/world/worlddebugdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/framework/core/graphics/helpersfixture.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace gfx = platform::gfx;

namespace {

class WorldDebugDrawTest : public test::RenderHelpersTest {};

TEST_F(WorldDebugDrawTest, EachShapeIsOneLineListOfItsEdges) {
    QvCameraSetNearClipPlane(camera, 1.0f);
    QvCameraSetFarClipPlane(camera, 50.0f);
    const QvV2d window = {0.5f, 0.25f};
    QvCameraSetViewWindow(camera, &window);
    Begin();
    EXPECT_TRUE(WorldDebugDraw::Box({0, 0, 0}, {1, 2, 3}, 0xFF112233u));
    EXPECT_TRUE(WorldDebugDraw::Sphere({{1, 1, 1}, 2.0f}, 0xFF445566u));
    EXPECT_TRUE(WorldDebugDraw::FrameAxes(cameraFrame, 2.0f));
    EXPECT_TRUE(WorldDebugDraw::CameraFrustum(camera, 20.0f, 0xFF778899u));
    ASSERT_EQ(device.draws.size(), 5u);
    for (const gfx::DrawCall& d : device.draws) EXPECT_EQ(d.primitive, uint32_t(gfx::D3DPT_LINELIST));

    const std::vector<std::string> box = Vertices(device.draws[0]);
    ASSERT_EQ(box.size(), 24u);
    EXPECT_EQ(box[0], "0,0,0 #FF112233");
    EXPECT_EQ(box[1], "1,0,0 #FF112233");
    EXPECT_EQ(box[7], "1,2,3 #FF112233");

    // Three circles of 24 segments, every point 2 from the centre.
    const gfx::DrawCall& sphere = device.draws[1];
    ASSERT_EQ(sphere.vertices.size(), 144u);
    for (const gfx::Vertex& v : sphere.vertices)
        EXPECT_NEAR(std::hypot(v.reg[0][0] - 1.0f, v.reg[0][1] - 1.0f, v.reg[0][2] - 1.0f), 2.0f, 1e-5f);

    EXPECT_EQ(Vertices(device.draws[2]), (std::vector<std::string>{"0,0,0 #FFFF0000", "2,0,0 #FFFF0000", "0,0,0 #FF00FF00",
                                                                   "0,2,0 #FF00FF00", "0,0,0 #FF0000FF", "0,0,2 #FF0000FF"}));

    // The view volume out to 20 (nearer than the far plane): the near
    // rectangle at z 1 is the window, the far one 20 times it.
    const std::vector<std::string> frustum = Vertices(device.draws[3]);
    ASSERT_EQ(frustum.size(), 24u);
    EXPECT_EQ(frustum[0], "-0.5,-0.25,1 #FF778899");
    EXPECT_EQ(frustum[7], "10,5,20 #FF778899");
    EXPECT_EQ(Vertices(device.draws[4]).size(), 8u);  // the rays from the eye
}

TEST_F(WorldDebugDrawTest, AParallelVolumeHasNoRaysAndNothingIsDrawnWithoutAFrameOrCamera) {
    QvCameraSetProjection(camera, qvPARALLEL);
    QvCameraSetFarClipPlane(camera, 10.0f);
    Begin();
    EXPECT_TRUE(WorldDebugDraw::CameraFrustum(camera, 20.0f, 0xFFFFFFFFu));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(Vertices(device.draws[0])[7], "1,1,10 #FFFFFFFF");  // the window, out to the far plane
    EXPECT_FALSE(WorldDebugDraw::FrameAxes(nullptr, 1.0f));
    EXPECT_FALSE(WorldDebugDraw::CameraFrustum(nullptr, 1.0f, 0));
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(_qvIm3DGetPool()->elements, nullptr);  // no batch left open
}

}  // namespace
