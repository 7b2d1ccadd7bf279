// The focus and focus-locked cameras through viewport 0's blender with a
// real sentient and its proxy: the descriptions, the shoulder point, the
// look at the aim point or the locked entity, the zoom and obstacles.
#include "modules/camera/focuscamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modules/camera/cameramaths.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

constexpr float kOneFrame = kCameraFrameSeconds;

// Each test pushes a description to viewport 0, ticks, and reads the live camera itself through
// Live<T>(), so a blend still under way doesn't affect the checked values.
class FocusCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function, so without this
        // check the steps below would run on a half-built world.
        if (HasFatalFailure()) return;
        // Create() builds descriptions from packets by class name, so both classes must be
        // registered first. Descriptions made with new don't need this.
        CClassFactory::Register("FocusCameraInfo", CreateFromPacket<FocusCameraInfo>, sizeof(FocusCameraInfo));
        CClassFactory::Register("FocusLockedCameraInfo", CreateFromPacket<FocusLockedCameraInfo>,
                                sizeof(FocusLockedCameraInfo));
        // Facing +x: at (1, 0, 0), right (0, 0, -1).
        owner = MakeSentient(2.0f, 3.0f, 90.0f * kDegree);
        ASSERT_NE(owner, nullptr);
        // One tick steps the proxy and writes its position back to the owner, so tests start from
        // where the character really stands.
        Tick();
    }
    // Where the defaults put the camera: 1.6 up, 1.3 behind, 0.6 to the left.
    QvV3d Shoulder() const {
        // Holds only for an owner facing +x: behind is then -x and left is +z. With the owner at
        // (2, 0, 3) this gives (0.7, 1.6, 3.6). The position is read on each call because ticks
        // can move the owner.
        const QvV3d p = owner->GetPosition();
        return {p.x - 1.3f, p.y + 1.6f, p.z + 0.6f};
    }
    QvV3d Head() const {
        const QvV3d p = owner->GetPosition();
        return {p.x, p.y + 1.6f, p.z};
    }
    static QvV3d LookAngles(const QvV3d& from, const QvV3d& to) {
        QvV3d a{0, 0, 0};
        // The first output is the y angle, then x, then z, so the arguments are not in member
        // order.
        Camera::GetLookAngles(from, to, &a.y, &a.x, &a.z);
        return a;
    }

    test::TestSentient* owner = nullptr;
};

TEST_F(FocusCameraTest, DescriptionsStartFromTheDefaultsAndStoreOffsetsNegated) {
    FocusCameraInfo focus;
    EXPECT_EQ(focus.GetSettings()->m_playerOwner.Get(), nullptr);
    // 60 degrees: settings hold radians, while packet commands give degrees.
    EXPECT_EQ(focus.GetSettings()->m_fov, 1.0471976f);
    // Offsets run along the owner's forward and right axes, so negative values mean behind and to
    // the left.
    EXPECT_EQ(focus.GetSettings()->m_backOffset, -1.3f);
    EXPECT_EQ(focus.GetSettings()->m_sideOffset, -0.6f);
    EXPECT_EQ(focus.GetSettings()->m_heightOffset, 1.6f);
    EXPECT_STREQ(focus.GetName(), "Focus Camera");
    FocusLockedCameraInfo locked;
    EXPECT_EQ(locked.GetSettings()->m_nearFov, 0.6981317f);
    EXPECT_EQ(locked.GetSettings()->m_farFov, 0.1745329f);
    EXPECT_EQ(locked.GetSettings()->m_zoomDistance, 25.0f);
    EXPECT_STREQ(locked.GetName(), "Focus Locked Camera");
    // They answer as descriptions only.
    EXPECT_EQ(Base::QueryInterface(&focus, CameraInfo::s_classId), &focus);
    EXPECT_EQ(Base::QueryInterface(&focus, FocusCameraInfo::s_classId), nullptr);

    // Placed ones: commands in degrees and as distances behind and to the
    // left; what a packet leaves out keeps its default.
    AttributePacketBuilder a;
    a.Create("FocusCameraInfo").Instance(Guid(0xC, 0, 0, 3)).CreationFlags(1);
    // Command 0 is the field of view, 1 the distance behind and 2 the distance to the left. Height
    // is left out, and command 7 must not disturb any of the checked settings.
    a.Section("FocusCameraInfo").F32(0, 30.0f).F32(1, 2.0f).F32(2, 0.5f).F32(7, 9.0f);
    Create(a);
    auto* placed = Find<FocusCameraInfo>(Guid(0xC, 0, 0, 3));
    ASSERT_NE(placed, nullptr);
    EXPECT_NEAR(placed->GetSettings()->m_fov, 30.0f * kDegree, 1e-7f);
    EXPECT_EQ(placed->GetSettings()->m_backOffset, -2.0f);
    EXPECT_EQ(placed->GetSettings()->m_sideOffset, -0.5f);
    EXPECT_EQ(placed->GetSettings()->m_heightOffset, 1.6f);

    AttributePacketBuilder b;
    b.Create("FocusLockedCameraInfo").Instance(Guid(0xC, 0, 0, 4)).CreationFlags(1);
    // Commands are numbered differently here: 1 is the far field of view, 2 the zoom distance, 3
    // behind, 4 left, 5 height. The -0.6 to the left is stored as +0.6, which is to the right;
    // height keeps its sign.
    b.Section("FocusLockedCameraInfo").F32(1, 20.0f).F32(2, 10.0f).F32(3, 1.3f).F32(4, -0.6f).F32(5, 2.0f);
    Create(b);
    auto* placedLocked = Find<FocusLockedCameraInfo>(Guid(0xC, 0, 0, 4));
    ASSERT_NE(placedLocked, nullptr);
    const FocusLockedCameraSettings& s = *placedLocked->GetSettings();
    EXPECT_EQ(s.m_nearFov, 0.6981317f) << "left at its default";
    EXPECT_NEAR(s.m_farFov, 20.0f * kDegree, 1e-7f);
    EXPECT_EQ(s.m_zoomDistance, 10.0f);
    EXPECT_EQ(s.m_backOffset, -1.3f);
    EXPECT_EQ(s.m_sideOffset, 0.6f);
    EXPECT_EQ(s.m_heightOffset, 2.0f);
}

TEST_F(FocusCameraTest, TheCameraSitsOnTheOwnersAxesLookingAtTheAimPoint) {
    // Keep() hands the description to the fixture, which deletes it in TearDown() after the camera
    // manager is gone.
    auto* info = Keep(new FocusCameraInfo);
    info->GetSettings()->m_playerOwner = owner;
    owner->Aim({12.0f, 1.0f, 8.0f});
    Push(info, 0.5f, CAMERA_BLEND_FAST_START);
    // Live<T>() casts without checking, so T has to match the description pushed last.
    auto* camera = Live<FocusCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetFieldOfView(), 1.0471976f);
    Tick(kOneFrame);
    EXPECT_NEAR(test::Distance(camera->GetPosition(), Shoulder()), 0.0f, 1e-4f);
    const QvV3d expected = LookAngles(Shoulder(), {12.0f, 1.0f, 8.0f});
    EXPECT_NEAR(camera->GetRotation().x, expected.x, 1e-5f);
    EXPECT_NEAR(camera->GetRotation().y, expected.y, 1e-5f);
    EXPECT_EQ(camera->GetRotation().z, 0.0f);

    // A wall between the head and the shoulder point stops the camera at
    // the wall; it still looks at the aim point.
    PhysicsKit::RigidBody* wall = Wall({1.2f, 2.0f, 3.0f}, {0.05f, 3.0f, 3.0f});
    Tick(kOneFrame);
    const QvV3d at = camera->GetPosition();
    // The wall spans x from 1.15 to 1.25, between the head at 2.0 and the shoulder point at 0.7.
    // The camera stops 0.1025 short of the face nearer the head, at about 1.3525.
    EXPECT_NEAR(at.x, 1.25f + 0.1025f, 0.01f);
    EXPECT_GT(at.x, Shoulder().x);
    // The yaw is still the one from the unobstructed shoulder point, not from where the wall
    // stopped the camera, so an obstacle doesn't swing the view.
    EXPECT_NEAR(camera->GetRotation().y, expected.y, 1e-5f);
    world->RemoveEntity(wall);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(FocusCameraTest, TheLockedCameraZoomsOverTheZoomDistanceAndKeepsTheViewWithoutATarget) {
    auto* info = Keep(new FocusLockedCameraInfo);
    info->GetSettings()->m_playerOwner = owner;
    Push(info, 0.5f, CAMERA_BLEND_FAST_START);
    auto* camera = Live<FocusLockedCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetFieldOfView(), 0.6981317f);

    Entity* target = Make(7);
    ASSERT_NE(target, nullptr);
    owner->LockOn(target);
    struct Case {
        float distance;
        float fovDegrees;
    };
    // The field of view falls linearly from 40 to 10 degrees over 25 units and then holds: at 12.5
    // it is 40 - 30 * 0.5 = 25, and at 60 it stays 10.
    const Case cases[] = {{0.0f, 40.0f}, {12.5f, 25.0f}, {25.0f, 10.0f}, {60.0f, 10.0f}};
    for (const Case& c : cases) {
        // The look point is 1 above the target's position.
        const QvV3d p = owner->GetPosition();
        // Lowering the target by 1 cancels the raised look point, so the distance from the owner's
        // position is exactly c.distance. Measured from the head or shoulder, the first case would
        // not give 40 degrees.
        target->SetPosition({p.x + c.distance, p.y - 1.0f, p.z});
        Tick(kOneFrame);
        EXPECT_NEAR(camera->GetFieldOfView(), c.fovDegrees * kDegree, 3e-4f) << c.distance;
    }
    // The loop leaves the target at its last distance, 60 units ahead of the owner.
    const QvV3d expected = LookAngles(Shoulder(), QvV3dSum(target->GetPosition(), {0, 1, 0}));
    EXPECT_NEAR(camera->GetRotation().y, expected.y, 1e-5f);
    EXPECT_NEAR(test::Distance(camera->GetPosition(), Shoulder()), 0.0f, 1e-4f);

    // Locked on to nothing, the camera stays where it was as the owner moves.
    const QvV3d at = camera->GetPosition();
    const float fov = camera->GetFieldOfView();
    owner->LockOn(nullptr);
    owner->velocity = {2.0f, 0.0f, 0.0f};
    Ticks(10, kOneFrame);
    // Exact equality, because the view must be left untouched rather than recomputed. The shoulder
    // point has moved on with the owner by now.
    EXPECT_EQ(test::Distance(camera->GetPosition(), at), 0.0f);
    EXPECT_EQ(camera->GetFieldOfView(), fov);
    // Having no target is an accepted state and reports nothing, unlike having no owner.
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(FocusCameraTest, AMissingOwnerAssertsAndTheViewKeepsItsLastValues) {
    auto* focus = Keep(new FocusCameraInfo);
    focus->GetSettings()->m_playerOwner = owner;
    Push(focus);
    auto* camera = Live<FocusCamera>();
    ASSERT_NE(camera, nullptr);
    owner->Aim({0, 0, 10});
    Tick(kOneFrame);
    const QvV3d at = camera->GetPosition(), angles = camera->GetRotation();
    // Tick() steps every listed sentient and TearDown() resets its proxy, so the list must drop
    // the owner before it is deleted.
    madeSentients.clear();
    delete owner;
    Tick(kOneFrame);
    // The owner reference in the settings reads as null once the sentient is deleted, which the
    // camera reports once in this tick.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pPlayerOwner"}));
    EXPECT_EQ(test::Distance(camera->GetPosition(), at), 0.0f);
    EXPECT_EQ(test::Distance(camera->GetRotation(), angles), 0.0f);

    // The locked camera checks the same.
    auto* locked = Keep(new FocusLockedCameraInfo);
    // This description never had an owner, so the check is also met by a camera with no earlier
    // view from one.
    Push(locked);
    Tick(kOneFrame);
    // Reports accumulate: the first is from the focus camera's tick above, and pushing and ticking
    // the locked one adds exactly one more.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pPlayerOwner", "pPlayerOwner"}));
}

}  // namespace
