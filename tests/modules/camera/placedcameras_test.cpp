// The fixed, in-game-cinematic, shake and pole cameras as placed in a
// level: their packets, their views and their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/camera/cameramaths.h"
#include "modules/camera/fixedcamera.h"
#include "modules/camera/igccamera.h"
#include "modules/camera/polecamera.h"
#include "modules/camera/shakecamera.h"
#include "modules/npc/npcmaths.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/camanimationwriter.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

// The tests build camera descriptions from attribute packets, find them again by GUID and check
// the cameras they give. The fixed and cinematic descriptions go through blender 0's stack, put
// there by a push or by a command sent to the description. Shake and pole cameras are made
// straight from their descriptions and updated by hand, so no blending touches the numbers. SetUp
// has to register the classes before a packet can name them, and random draws supplied by a test
// are shared state that TearDown clears.
class PlacedCamerasTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before going on.
        if (HasFatalFailure()) return;
        CClassFactory::Register("FixedCameraInfo", CreateFromPacket<FixedCameraInfo>, sizeof(FixedCameraInfo));
        CClassFactory::Register("IgcCameraInfo", CreateFromPacket<IgcCameraInfo>, sizeof(IgcCameraInfo));
        CClassFactory::Register("ShakeCameraInfo", CreateFromPacket<ShakeCameraInfo>, sizeof(ShakeCameraInfo));
        CClassFactory::Register("PoleCameraInfo", CreateFromPacket<PoleCameraInfo>, sizeof(PoleCameraInfo));
    }
    void TearDown() override {
        // Draws left over from one test would otherwise feed the next one.
        QpRandomTest::SupplyNext(nullptr, 0);
        test::OnFootCameraTest::TearDown();
    }
    // A placement matrix turned by the yaw and pitch (radians) at the point.
    static void Placement(AttributePacketBuilder& b, const QvV3d& at, float yaw, float pitch = 0.0f) {
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        const QvV3d angles{pitch, yaw, 0.0f};
        EulerToMatrix(&m, &angles);
        m.pos = at;
        // Four rows of four floats: right, up, at and position, with 0, 0, 0, 1 as the last
        // column.
        float words[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x, m.up.y, m.up.z, 0,
                           m.at.x,    m.at.y,    m.at.z,    0, at.x,   at.y,   at.z,   1};
        // The builder is left in this section, so a caller has to open its own section before
        // adding its values.
        b.Section("CSystemCommands").Command(1, words, sizeof(words));
    }
    // Gives null for an empty stack. The index is signed and is tested before the cast, since -1
    // would turn into 4294967295.
    static CameraInfo* Top() {
        CameraBlender& blender = *CameraManager::GetSingleton().GetBlender(0);
        const int32_t top = blender.GetStackTop();
        return top >= 0 ? blender.GetStackEntry(uint32_t(top)) : nullptr;
    }
    // Hands a packet with one value straight to an existing description, past the factory. The
    // packet is a view of the byte vector, which has to live until the call returns.
    void Command(CameraInfo& info, const char* section, uint32_t id, uint32_t value) {
        AttributePacketBuilder b;
        b.Section(section).U32(id, value);
        const std::vector<uint8_t> bytes = b.Build();
        info.HandleAttributes(reinterpret_cast<const AttributePacket*>(bytes.data()));
    }
};

// The packet gives the field of view in degrees and the description holds radians: 60 becomes
// 1.0471976. The position has to arrive exactly, while the yaw goes through a rotation matrix and
// back and so gets a tolerance.
TEST_F(PlacedCamerasTest, FixedCameraTakesThePlacementAndFieldOfView) {
    AttributePacketBuilder b;
    b.Create("FixedCameraInfo").Instance(Guid(0xC, 0, 0, 1)).CreationFlags(1);
    Placement(b, {1.0f, 2.0f, 3.0f}, 90.0f * kDegree);
    b.Section("FixedCameraInfo").F32(0, 60.0f);
    Create(b);
    auto* info = Find<FixedCameraInfo>(Guid(0xC, 0, 0, 1));
    ASSERT_NE(info, nullptr);
    EXPECT_NEAR(info->fieldOfView, 1.0471976f, 1e-6f);
    Push(info);
    auto* camera = Live<FixedCamera>();
    ASSERT_NE(camera, nullptr);
    Tick();
    EXPECT_EQ(test::Distance(camera->GetPosition(), {1.0f, 2.0f, 3.0f}), 0.0f);
    EXPECT_NEAR(camera->GetRotation().y, 90.0f * kDegree, 1e-5f);
    EXPECT_NEAR(camera->GetFieldOfView(), 1.0471976f, 1e-6f);
    EXPECT_STREQ(info->GetName(), "Fixed Camera");
}

TEST_F(PlacedCamerasTest, IgcCommandPushesOncePerSwitchOnAndPopsOnlyWhenItPopsWhenDone) {
    AttributePacketBuilder b;
    b.Create("IgcCameraInfo").Instance(Guid(0xC, 0, 0, 2)).CreationFlags(1);
    Create(b);
    auto* info = Find<IgcCameraInfo>(Guid(0xC, 0, 0, 2));
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->IsActive());
    Command(*info, "IgcCameraInfo", 0, 1);
    EXPECT_EQ(Top(), info);
    // Taken after the first switch-on, so a second push of the same description would show as a
    // greater depth.
    const int32_t depth = CameraManager::GetSingleton().GetBlender(0)->GetStackTop();
    Command(*info, "IgcCameraInfo", 0, 1);
    EXPECT_EQ(CameraManager::GetSingleton().GetBlender(0)->GetStackTop(), depth) << "pushed once";
    Command(*info, "IgcCameraInfo", 0, 0);
    Tick();
    EXPECT_EQ(Top(), nullptr) << "popped: pop when done is on by default";

    // With pop when done off, switching off leaves it stacked.
    Command(*info, "AnimCameraInfo", 1, 0);
    // Pop when done was cleared under the AnimCameraInfo section, while the switch goes under
    // IgcCameraInfo: one description reads both. The stack is empty at this point, so finding the
    // description on top below proves a new push that outlived the switch-off.
    Command(*info, "IgcCameraInfo", 0, 1);
    Command(*info, "IgcCameraInfo", 0, 0);
    Tick();
    EXPECT_EQ(Top(), info);
    EXPECT_FALSE(info->IsActive());
}

// The move pops its description when it ends, but the description stays
// switched on: switching on again waits for a switch-off.
TEST_F(PlacedCamerasTest, IgcThatPoppedItselfStaysActiveUntilSwitchedOff) {
    test::CamMove move;
    move[0] = {{0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, {0.1f, 0.0f, 0.0f, 0.0f, 0.1f}};
    const std::vector<uint8_t> bytes = test::CamAnimationFile({move});
    // Check gives null for a file it accepts, and the image is only built after that. The bytes
    // and the image stay in scope to the end of the test because the description's animation comes
    // from them.
    ASSERT_EQ(CamImage::Check(bytes.data(), uint32_t(bytes.size())), nullptr);
    const CamImage image(bytes.data(), uint32_t(bytes.size()));
    AttributePacketBuilder b;
    b.Create("IgcCameraInfo").Instance(Guid(0xC, 0, 0, 4)).CreationFlags(1);
    Create(b);
    auto* info = Find<IgcCameraInfo>(Guid(0xC, 0, 0, 4));
    ASSERT_NE(info, nullptr);
    info->SetAnimation(image.GetAnimation(0));
    Command(*info, "IgcCameraInfo", 0, 1);
    ASSERT_EQ(Top(), info);
    int ticks = 0;
    // The cap of 30 makes a move that never ends fail the test instead of hanging it.
    while (Top() == info && ticks < 30) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(Top(), nullptr) << "popped at the end of the move";
    EXPECT_LT(ticks, 30);
    EXPECT_TRUE(info->IsActive());
    Command(*info, "IgcCameraInfo", 0, 1);
    Tick();
    EXPECT_EQ(Top(), nullptr) << "still on: nothing pushed";
    Command(*info, "IgcCameraInfo", 0, 0);
    Tick();
    EXPECT_FALSE(info->IsActive());
    Command(*info, "IgcCameraInfo", 0, 1);
    EXPECT_EQ(Top(), info) << "pushed again after the switch-off";
    EXPECT_TRUE(asserts.Expressions().empty());
}

TEST_F(PlacedCamerasTest, ShakeLegsStayInTheCubeAndTakeLengthOverSpeed) {
    AttributePacketBuilder b;
    b.Create("ShakeCameraInfo").Instance(Guid(0xC, 0, 0, 3)).CreationFlags(1);
    // Value 0 is the speed, in units a second, and value 1 the amplitude, which bounds the offset
    // on each axis.
    b.Section("ShakeCameraInfo").F32(0, 2.0f).F32(1, 0.5f);
    Create(b);
    auto* info = Find<ShakeCameraInfo>(Guid(0xC, 0, 0, 3));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsModifier());
    std::unique_ptr<Camera> made(info->CreateCamera());
    auto& camera = static_cast<ShakeCamera&>(*made);
    // Draws of 2^30 are half the amplitude: the first leg goes to (0.25, 0.25, 0.25).
    const uint32_t half[3] = {1u << 30, 1u << 30, 1u << 30};
    QpRandomTest::SupplyNext(half, 3);
    // The leg runs from zero to (0.25, 0.25, 0.25), about 0.433 long. In 0.1 s at speed 2 the
    // camera covers 0.2 of it, a progress of about 0.462.
    const float length = std::sqrt(3.0f) * 0.25f;
    camera.Update(0.1f);
    EXPECT_NEAR(camera.GetProgress(), 0.1f * 2.0f / length, 1e-5f);
    // Another second would cover 2 units, far past the end: the camera stops there and leaves the
    // next leg to the next update.
    camera.Update(1.0f);
    EXPECT_EQ(camera.GetProgress(), 1.0f) << "capped";
    EXPECT_NEAR(camera.GetPosition().x, 0.25f, 1e-6f);
    EXPECT_EQ(camera.GetFieldOfView(), 0.0f);
    // The largest draw stays below the amplitude; a leg to where it is ends at once.
    const uint32_t top[3] = {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu};
    // Converted to float, 0x7FFFFFFF rounds up to 2^31, which would give exactly 0.5. The strict
    // comparison below catches such rounding.
    QpRandomTest::SupplyNext(top, 3);
    camera.Update(10.0f);
    EXPECT_LT(camera.GetPosition().x, 0.5f);
    const QvV3d here = camera.GetPosition();
    // Turns the position back into draws, the inverse of draw / 2^31 * amplitude: 0.25 gives 2^30.
    // The new leg then has next to no length, and dividing by a zero length must not give a NaN.
    const uint32_t same[3] = {uint32_t(here.x / 0.5f * 2147483648.0f), uint32_t(here.y / 0.5f * 2147483648.0f),
                              uint32_t(here.z / 0.5f * 2147483648.0f)};
    QpRandomTest::SupplyNext(same, 3);
    camera.Update(0.1f);
    EXPECT_TRUE(test::Finite(camera.GetPosition()));

    // Unset speed and amplitude are zero: the offset holds still, no NaN.
    ShakeCameraInfo plain;
    // With no amplitude, whatever is drawn leads to the origin, so no draws need to be supplied.
    std::unique_ptr<Camera> still(plain.CreateCamera());
    still->Update(0.1f);
    EXPECT_EQ(test::Distance(still->GetPosition(), {0.0f, 0.0f, 0.0f}), 0.0f);
}

TEST_F(PlacedCamerasTest, PoleFacesTheTargetWithinItsLimitsAndTheOriginWhenItDies) {
    Entity* target = Make(30);
    ASSERT_NE(target, nullptr);
    const Guid targetId(0xE, 0, 0, 30);
    // Places a pole camera at the origin facing +z. Each call needs a new n, because the
    // description is found again by its GUID.
    auto place = [&](uint32_t n, float pitchLimit, float yawLimit) {
        AttributePacketBuilder b;
        b.Create("PoleCameraInfo").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        Placement(b, {0.0f, 0.0f, 0.0f}, 0.0f);
        b.Section("PoleCameraInfo").F32(0, 50.0f).Command(1, &targetId, sizeof(targetId));
        b.F32(2, pitchLimit).F32(3, yawLimit);
        Create(b);
        return Find<PoleCameraInfo>(Guid(0xC, 0, 0, n));
    };
    // A negative yaw limit means no limit, zero allows no turn, and a positive one clamps the turn
    // to that many degrees either way.
    struct Case {
        float yawLimit;
        QvV3d at;
        float yaw;  // degrees
    };
    const QvV3d side{10.0f, 0.0f, 0.0f};
    const QvV3d behind{-1.0f, 0.0f, -10.0f};
    // The expected yaws come from the camera's own look-angle function, so the table does not have
    // to fix which side counts as positive. Null is passed for the outputs not wanted.
    auto yawTo = [&](const QvV3d& p) {
        float yaw = 0.0f;
        Camera::GetLookAngles({0.0f, 0.0f, 0.0f}, p, &yaw, nullptr, nullptr);
        return yaw / kDegree;
    };
    const float sideYaw = yawTo(side);
    // The last target lies about 174 degrees from +z, close to where the angle wraps, so the clamp
    // has to stop at the 30 degree limit on the target's own side.
    const Case cases[] = {{-1.0f, side, sideYaw},
                          {0.0f, side, 0.0f},
                          {30.0f, side, sideYaw > 0 ? 30.0f : -30.0f},
                          {30.0f, behind, yawTo(behind) > 0 ? 30.0f : -30.0f}};
    uint32_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.yawLimit));
        PoleCameraInfo* info = place(n++, -5.0f, c.yawLimit);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetSettings()->pitchLimit, -5.0f) << "a negative limit stays as given";
        // Only the position changes; the target keeps its rotation.
        QvMatrix m = *target->GetMatrix();
        m.pos = c.at;
        target->SetMatrix(m);
        std::unique_ptr<Camera> camera(info->CreateCamera());
        EXPECT_NEAR(camera->GetFieldOfView(), 50.0f * kDegree, 1e-6f);
        // One update has to reach the full angle: the turn is not eased in.
        camera->Update(test::kFrame);
        EXPECT_NEAR(camera->GetRotation().y / kDegree, c.yaw, 1e-3f);
        EXPECT_EQ(camera->GetRotation().z, 0.0f);
    }
    // If this yaw were zero, the unlimited case and the zero limit would expect the same angle and
    // prove nothing.
    EXPECT_NE(std::fabs(sideYaw), 0.0f);

    // The target dies: the camera looks at the origin, from above it.
    PoleCameraInfo* info = place(20, -1.0f, -1.0f);
    auto* settings = info->GetSettings();
    // Set before the camera is made. From 5 above the origin the view is straight down, 90 degrees
    // of pitch, which the negative limits leave unclamped.
    settings->position = {0.0f, 5.0f, 0.0f};
    std::unique_ptr<Camera> camera(info->CreateCamera());
    // Deleted after the camera was made, so it is the update that has to notice the loss.
    delete target;
    camera->Update(test::kFrame);
    EXPECT_NEAR(std::fabs(camera->GetRotation().x), 90.0f * kDegree, 1e-3f);
    EXPECT_TRUE(asserts.Expressions().empty());
}

}  // namespace
