// The light and frame helpers: a light goes with its frame and out of its
// world, its frame's children stay where they are; a frame that still
// places an object is not destroyed.
#include "framework/toolkits/world/helpers/lighthelper.h"

#include <gtest/gtest.h>

#include "framework/toolkits/world/helpers/framehelper.h"
#include "framework/toolkits/world/level.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using LightHelperTest = test::WorldEngineTest;

TEST_F(LightHelperTest, ALightGoesWithItsFrameAndLeavesItsChildrenInPlace) {
    QpWorld* world = models::BspWorld(models::BspWorldSpec{});
    ASSERT_NE(world, nullptr);
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QvFrame* parent = QvFrameCreate();
    QvFrame* frame = QvFrameCreate();
    QvFrame* child = QvFrameCreate();
    // The parent is at (0, 10, 0), the light's frame adds nothing, and the child is at (1, 0, 0)
    // relative to it. The child's world place is therefore (1, 10, 0), and it has to keep that
    // without a parent.
    const QvV3d up = {0, 10, 0}, right = {1, 0, 0};
    QvFrameTranslate(parent, &up, qvCOMBINE_REPLACE);
    QvFrameTranslate(child, &right, qvCOMBINE_REPLACE);
    QvFrameAddChild(parent, frame);
    QvFrameAddChild(frame, child);
    QpLightSetFrame(light, frame);
    QpWorldAddLight(world, light);

    EXPECT_TRUE(QVS::LightHelper::Destroy(light));
    EXPECT_EQ(QvFrameGetParent(child), nullptr);
    const QvMatrix* placed = QvFrameGetLTM(child);
    EXPECT_EQ(placed->pos.x, 1.0f);
    EXPECT_EQ(placed->pos.y, 10.0f);
    EXPECT_EQ(parent->child, nullptr);  // the light's frame is gone from its parent
    int lights = 0;
    // The callback returns its light so that the walk goes on; a null would end it early and make
    // the count too low.
    QpWorldForAllLights(
        world, [](QpLight* l, void* n) { ++*static_cast<int*>(n); return l; }, &lights);
    EXPECT_EQ(lights, 0);
    // The light's frame went with the light, so only the child and the parent are left to destroy.
    QvFrameDestroy(child);
    QvFrameDestroy(parent);
    QpWorldDestroy(world);
}

TEST_F(LightHelperTest, LoadMatrixCommandsPlaceTheLightsFrameOnly) {
    // Four rows of four floats: the first three are the identity axes and the last holds the
    // position (2, 3, 4), which the checks on x and z read back.
    const float words[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 0};
    test::AttributePacketBuilder b;
    b.Section("CSystemCommands").Command(1, words, sizeof words);
    b.Section("BaseLight").Command(1, words, sizeof words);  // not a system command
    const std::vector<uint8_t> packet = b.Build();
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    QVS::LightHelper::HandleSystemCommands(light, AttributePacket::FromBytes(packet.data()));  // no frame: nothing
    QvFrame* frame = QvFrameCreate();
    QpLightSetFrame(light, frame);
    QVS::LightHelper::HandleSystemCommands(light, AttributePacket::FromBytes(packet.data()));
    EXPECT_EQ(QvFrameGetMatrix(frame)->pos.x, 2.0f);
    EXPECT_EQ(QvFrameGetMatrix(frame)->pos.z, 4.0f);
    EXPECT_TRUE(QVS::LightHelper::Destroy(light));
}

TEST_F(LightHelperTest, AFrameThatStillPlacesACameraIsNotDestroyed) {
    QvFrame* frame = QvFrameCreate();
    QvCamera* camera = QvCameraCreate();
    QvCameraSetFrame(camera, frame);
    // The camera is still attached, so the answer is 0 and the frame stays valid, which the next
    // two calls depend on. Once the camera lets go, the same call answers 1.
    EXPECT_EQ(QVS::FrameHelper::Destroy(frame), 0);
    QvCameraSetFrame(camera, nullptr);
    EXPECT_EQ(QVS::FrameHelper::Destroy(frame), 1);
    QvCameraDestroy(camera);
}

}  // namespace
