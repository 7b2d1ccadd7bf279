// The follow camera on a leash behind a moving entity: the description's
// commands, the start straight behind, the leash walking away and toward the
// camera, the placement, the field of view and a frame time of zero.
#include "modules/camera/followcamera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/camera/cameramaths.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

class FollowCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("FollowCameraInfo", CreateFromPacket<FollowCameraInfo>, sizeof(FollowCameraInfo));
    }
    static void MoveTo(Entity& e, const QvV3d& p) {
        QvMatrix m = *e.GetMatrix();
        m.pos = p;
        e.SetMatrix(m);
    }
    static void ExpectNear(const QvV3d& a, const QvV3d& b, float tolerance = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
};

TEST_F(FollowCameraTest, CommandsStartBehindAndTheLeashBothWays) {
    const Guid targetId(0xE, 0, 0, 40);
    Entity* target = Make(40);
    ASSERT_NE(target, nullptr);
    AttributePacketBuilder b;
    b.Create("FollowCameraInfo").Instance(Guid(0xC, 0, 0, 4)).CreationFlags(1);
    b.Section("FollowCameraInfo").Command(0, &targetId, sizeof(targetId)).F32(1, 4.0f).F32(2, 1.5f).F32(3, 1.0f);
    b.F32(4, 0.5f).F32(5, 90.0f).F32(11, 3.0f).F32(12, 60.0f);
    Create(b);
    auto* info = Find<FollowCameraInfo>(Guid(0xC, 0, 0, 4));
    ASSERT_NE(info, nullptr);
    const FollowCameraSettings& s = *info->GetSettings();
    EXPECT_EQ(s.m_targetEntity.Get(), target);
    EXPECT_NEAR(s.m_angles[0], 90.0f * kDegree, 1e-6f);
    EXPECT_EQ(s.m_angles[1], 0.0f) << "unset values are zero";
    EXPECT_EQ(s.m_value, 3.0f);
    EXPECT_NEAR(s.m_fov, 60.0f * kDegree, 1e-6f);
    EXPECT_STREQ(info->GetName(), "Follow Camera");

    Push(info);
    auto* camera = Live<FollowCamera>();
    ASSERT_NE(camera, nullptr);
    ExpectNear(camera->GetFollowPoint(), {0.0f, 0.0f, -4.0f});
    // A new camera has no points yet: closer than nominal, so 1.6 times wider.
    EXPECT_NEAR(camera->GetFieldOfView(), 1.6f * 60.0f * kDegree, 1e-5f);

    // Walking away: the follow point trails at the distance.
    MoveTo(*target, {0.0f, 0.0f, 1.0f});
    Tick();
    ExpectNear(camera->GetFollowPoint(), {0.0f, 0.0f, -3.0f});
    ExpectNear(camera->GetLookAtPoint(), {0.0f, 1.5f, 1.0f});
    ExpectNear(camera->GetPosition(), {-0.5f, 2.5f, -3.0f});
    EXPECT_NEAR(camera->GetFieldOfView(), 60.0f * kDegree, 1e-5f) << "at the nominal distance";

    // Walking at the camera: it backs off along the same line.
    MoveTo(*target, {0.0f, 0.0f, 0.5f});
    Tick();
    ExpectNear(camera->GetFollowPoint(), {0.0f, 0.0f, -3.5f});

    // Straight above the follow point: no horizontal direction, so the side
    // is +x and the frame's up turns to +z.
    MoveTo(*target, {0.0f, 10.0f, -3.5f});
    Tick();
    ExpectNear(camera->GetFollowPoint(), {0.0f, 6.0f, -3.5f});
    ExpectNear(camera->GetLookAtPoint(), {0.0f, 10.0f, -2.0f});
    ExpectNear(camera->GetPosition(), {0.5f, 6.0f, -1.0f});

    // A frame time of zero changes nothing.
    const QvV3d before = camera->GetPosition();
    MoveTo(*target, {5.0f, 0.0f, 5.0f});
    camera->Update(0.0f);
    ExpectNear(camera->GetPosition(), before, 0.0f);

}

TEST_F(FollowCameraTest, WithoutATargetItAssertsAndFollowsTheOrigin) {
    auto* info = Keep(new FollowCameraInfo);
    info->GetSettings()->m_followDistance = 3.0f;
    Push(info);
    auto* camera = Live<FollowCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_followCameraSettings.m_targetEntity"}));
    Tick();
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
}

}  // namespace
