// The targeting camera through viewport 0's blender with a real player, a
// sentient target and walls: the description, the aim point, the look-at
// rate, the sticky side, the pitch limit and the obstacle lift.
#include "modules/camera/targetingcamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/camera/cameramaths.h"
#include "modules/camera/chasecamera.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

constexpr float kOneFrame = kCameraFrameSeconds;

class TargetingCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("TargetingCameraInfo", CreateFromPacket<TargetingCameraInfo>,
                                sizeof(TargetingCameraInfo));
    }
    // The player at the origin facing +z, a sentient target at (x, z), and a
    // targeting camera pushed on them.
    TargetingCamera* Frame(float targetX, float targetZ, Entity* target = nullptr) {
        player = MakePlayer(0.0f, 0.0f, 0.0f);
        if (target == nullptr) target = sentient = MakeSentient(targetX, targetZ, 0.0f);
        info = Keep(new TargetingCameraInfo);
        info->GetSettings()->m_player = player;
        info->GetSettings()->m_target = target;
        Push(info);
        return Live<TargetingCamera>();
    }

    test::TestPlayer* player = nullptr;
    test::TestSentient* sentient = nullptr;
    TargetingCameraInfo* info = nullptr;
};

TEST_F(TargetingCameraTest, DescriptionDefaultsCommandsAndTuningFromConstruction) {
    TargetingCameraInfo plain;
    const TargetingCameraSettings& d = *plain.GetSettings();
    EXPECT_EQ(d.m_player.Get(), nullptr);
    EXPECT_EQ(d.m_target.Get(), nullptr);
    EXPECT_EQ(d.m_fov, 55.0f);
    EXPECT_EQ(d.m_blockedFov, 60.0f);
    EXPECT_EQ(d.m_distance, 2.667f);
    EXPECT_EQ(d.m_sideOffset, 0.6096f);
    EXPECT_EQ(d.m_pitchOffset, 8.0f);
    EXPECT_STREQ(plain.GetName(), "Targeting Camera");
    EXPECT_EQ(Base::QueryInterface(&plain, TargetingCameraInfo::s_classId), &plain);

    AttributePacketBuilder b;
    b.Create("TargetingCameraInfo").Instance(Guid(0xC, 0, 0, 2)).CreationFlags(1);
    b.Section("TargetingCameraInfo").F32(0, 50.0f).F32(1, 65.0f).F32(2, 3.0f).F32(3, 0.5f).F32(4, 10.0f).F32(5, 9.0f);
    Create(b);
    auto* placed = Find<TargetingCameraInfo>(Guid(0xC, 0, 0, 2));
    ASSERT_NE(placed, nullptr);
    const TargetingCameraSettings& s = *placed->GetSettings();
    EXPECT_EQ(s.m_fov, 50.0f);
    EXPECT_EQ(s.m_blockedFov, 65.0f);
    EXPECT_EQ(s.m_distance, 3.0f);
    EXPECT_EQ(s.m_sideOffset, 0.5f);
    EXPECT_EQ(s.m_pitchOffset, 10.0f);

    // Pushed before it has a target: the camera only keeps its viewport...
    player = MakePlayer(0.0f, 0.0f, 0.0f);
    TargetingCameraSettings half;
    half.m_player = player;
    placed->SetSettings(half);
    Push(placed);
    auto* camera = Live<TargetingCamera>();
    ASSERT_NE(camera, nullptr);
    const TargetingCamera::Tuning tuning = camera->GetTuning();
    EXPECT_EQ(tuning.lookAtHeight, 1.2192f);
    EXPECT_EQ(tuning.aimHeight, -0.3048f);
    EXPECT_EQ(tuning.sideSwitchSpeed, 3.81f);
    EXPECT_EQ(tuning.minAimDistance, 2.4384f);
    EXPECT_EQ(tuning.pitchLimit, 70.0f);
    EXPECT_EQ(tuning.liftFactor, 0.4f);
    Tick(kOneFrame);
    EXPECT_TRUE(asserts.reports.empty()) << "no target is not a fault";

    // ...and a target that arrives by a refresh drives it with the tuning.
    sentient = MakeSentient(0.0f, 6.0f, 0.0f);
    half.m_target = sentient;
    placed->SetSettings(half);
    CameraManager::GetSingleton().SetSettingsChanged();
    Ticks(90, kOneFrame);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
    EXPECT_LT(camera->GetPosition().z, -1.5f) << "behind the player";
    EXPECT_NEAR(camera->GetRotation().y, 0.0f, 0.2f) << "looking toward the target";
}

TEST_F(TargetingCameraTest, TheAimPointIsStretchedToTheMinimumAndLowered) {
    TargetingCamera* camera = Frame(0.0f, 1.0f);
    ASSERT_NE(camera, nullptr);
    Tick(kOneFrame);
    const QvV3d look = camera->GetLookAt();
    const QvV3d aim = camera->GetAim();
    // Stretched along the line to the target point, then lowered.
    const QvV3d toTarget = test::Normalised(QvV3dDifference(sentient->GetPosition(), player->GetPosition()));
    const QvV3d stretched{aim.x - look.x, aim.y + 0.3048f - look.y, aim.z - look.z};
    EXPECT_NEAR(test::Length(stretched), 2.4384f, 1e-3f);
    EXPECT_NEAR(QvV3dDot(test::Normalised(stretched), toTarget), 1.0f, 1e-3f);
    EXPECT_GT(aim.z, look.z) << "toward the target";

    // A far target: half way.
    Place(*sentient, {0.0f, 0.0f, 10.0f}, 0.0f);
    Tick(kOneFrame);
    EXPECT_NEAR(camera->GetAim().z - camera->GetLookAt().z, (10.0f - camera->GetLookAt().z) * 0.5f, 0.02f);
}

TEST_F(TargetingCameraTest, TheLookAtPointFollowsSlowlyNearTheTargetAndAtOnceFarFromIt) {
    struct Case {
        float targetZ;
        float rate;
    };
    const Case cases[] = {{1.0f, 0.03f}, {5.0f, 1.0f}};
    uint32_t n = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetZ);
        test::TestPlayer* p = MakePlayer(0.0f, 0.0f, 0.0f, n++);
        test::TestSentient* t = MakeSentient(0.0f, c.targetZ, 0.0f, n++);
        auto* targeting = Keep(new TargetingCameraInfo);
        targeting->GetSettings()->m_player = p;
        targeting->GetSettings()->m_target = t;
        Push(targeting);
        auto* camera = Live<TargetingCamera>();
        ASSERT_NE(camera, nullptr);
        Ticks(10, kOneFrame);
        const float before = camera->GetLookAt().x;
        Place(*p, {0.5f, p->GetPosition().y, 0.0f}, 0.0f);
        p->proxy.reset();
        Tick(kOneFrame);
        EXPECT_NEAR(camera->GetLookAt().x - before, (0.5f - before) * c.rate, 2e-3f);
        CameraManager::GetSingleton().GetBlender(0)->PopCameraInfo(0, targeting, 0.0f, CAMERA_BLEND_CUT, 1);
        Place(*t, {50.0f, 0.0f, 50.0f}, 0.0f);
    }
}

TEST_F(TargetingCameraTest, TheSideHoldsUntilAStrafeBeyondTheSwitchSpeedTheOtherWay) {
    TargetingCamera* camera = Frame(0.0f, 6.0f);
    ASSERT_NE(camera, nullptr);
    const float side = camera->GetWantedSideOffset();
    ASSERT_EQ(std::fabs(side), 0.6096f);
    // The side axis toward the target at +z is (-1, 0, 0): a strafe toward
    // -x is a positive side speed, which flips a negative side.
    const float flipX = side < 0.0f ? -1.0f : 1.0f;
    struct Case {
        float speed;
        bool flips;
    };
    const Case cases[] = {{3.0f, false}, {-4.0f, false}, {4.0f, true}};
    for (const Case& c : cases) {
        player->velocity = {flipX * c.speed, 0.0f, 0.0f};
        Tick(kOneFrame);
        EXPECT_EQ(camera->GetWantedSideOffset(), c.flips ? -side : side) << c.speed;
    }
    // It blends over at 0.05 a frame.
    const float from = camera->GetSideOffset();
    player->velocity = {0.0f, 0.0f, 0.0f};
    Tick(kOneFrame);
    EXPECT_NEAR(camera->GetSideOffset() - from, (-side - from) * 0.05f, 1e-5f);
}

TEST_F(TargetingCameraTest, AnAimBeyondSeventyDegreesHoldsThePitchAndShrinksTheSideOffset) {
    // Level, the aim tilts by the aim height alone; far above, the pitch holds at 70.
    const float heights[] = {0.0f, 40.0f};
    uint32_t n = 400;
    float x = 0.0f;
    for (float height : heights) {
        SCOPED_TRACE(height);
        test::TestPlayer* p = MakePlayer(x, 0.0f, 0.0f, n++);
        Entity* target = Make(n++);
        ASSERT_NE(target, nullptr);
        target->SetPosition({x, 1.2192f + height, 1.0f});
        x += 10.0f;
        auto* targeting = Keep(new TargetingCameraInfo);
        targeting->GetSettings()->m_player = p;
        targeting->GetSettings()->m_target = target;
        Push(targeting);
        auto* camera = Live<TargetingCamera>();
        ASSERT_NE(camera, nullptr);
        Ticks(200, kOneFrame);
        const QvV3d look = camera->GetLookAt();
        const QvV3d aim = QvV3dDifference(camera->GetAim(), look);
        const float tilt = std::fmin(std::fabs(OffsetElevation(aim)) / kDegree, 70.0f);
        if (height > 0.0f) {
            EXPECT_GT(std::fabs(OffsetElevation(aim)) / kDegree, 80.0f);
        }
        // The camera sits off the vertical plane through the look-at and aim
        // points by the side offset, shrunk with the (held) tilt.
        const QvV3d across = test::Normalised({-aim.z, 0.0f, aim.x});
        const float off = std::fabs(QvV3dDot(QvV3dDifference(camera->GetDesiredPosition(), look), across));
        EXPECT_NEAR(off, 0.6096f * (1.0f - 0.666f * tilt / 90.0f), 2e-3f);
        if (height > 0.0f) {
            EXPECT_LT(camera->GetRotation().x, -60.0f * kDegree) << "looking up";
        }
        CameraManager::GetSingleton().GetBlender(0)->PopCameraInfo(0, targeting, 0.0f, CAMERA_BLEND_CUT, 1);
    }
}

TEST_F(TargetingCameraTest, AnObstacleHalfWayLiftsTheCameraAndBlendsTheFieldOfView) {
    TargetingCamera* camera = Frame(0.0f, 6.0f);
    ASSERT_NE(camera, nullptr);
    Ticks(60, kOneFrame);
    const QvV3d clear = camera->GetPosition();
    EXPECT_NEAR(camera->GetFieldOfView(), 55.0f * kDegree, 1e-5f);
    PhysicsKit::RigidBody* wall = Wall({0.0f, 2.0f, clear.z / 2.0f - 0.1f}, {4.0f, 4.0f, 0.1f});
    Ticks(30, kOneFrame);
    const float c = camera->GetCollisionFraction();
    EXPECT_GT(c, 0.3f);
    EXPECT_LT(c, 0.7f);
    const QvV3d at = camera->GetPosition();
    EXPECT_GT(at.z, clear.z / 2.0f) << "in front of the wall";
    const QvV3d look = camera->GetLookAt();
    const QvV3d dd = QvV3dDifference(camera->GetDesiredPosition(), look);
    EXPECT_GT(at.y, look.y + dd.y * c + 0.05f) << "lifted";
    EXPECT_GT(camera->GetFieldOfView(), 55.0f * kDegree);
    EXPECT_LT(camera->GetFieldOfView(), 60.0f * kDegree);
    world->RemoveEntity(wall);
}

TEST_F(TargetingCameraTest, NoTimeNoPlayerAndNoTargetLeaveTheViewFinite) {
    TargetingCamera* camera = Frame(0.0f, 6.0f);
    ASSERT_NE(camera, nullptr);
    Ticks(5, kOneFrame);
    ExpectNoTimeKeepsTheVerticalSpeed(camera, *player, 0.6f);

    // The target on the look-at point: no direction to aim along.
    player->proxy.reset();
    Place(*sentient, player->GetPosition(), 0.0f);
    sentient->proxy.reset();
    Ticks(3, kOneFrame);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
    EXPECT_TRUE(test::Finite(camera->GetRotation()));
    EXPECT_TRUE(std::isfinite(camera->GetFieldOfView()));

    // Losing the target stops the update quietly, losing the player asserts.
    const QvV3d at = camera->GetPosition();
    madeSentients.clear();
    delete sentient;
    Tick(kOneFrame);
    EXPECT_EQ(test::Distance(camera->GetPosition(), at), 0.0f);
    EXPECT_TRUE(asserts.reports.empty());
    madePlayers.clear();
    delete player;
    Tick(kOneFrame);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pPlayer"}));
    EXPECT_EQ(test::Distance(camera->GetPosition(), at), 0.0f);
}

// The chase camera an aim blends away from is kept, and the aim's end makes
// it anew for the chase description with its physics box: the return to the
// chase view takes no physics block, and it frames as a new one would.
TEST_F(TargetingCameraTest, AnAimsEndMakesTheKeptChaseCameraAnewAndFramesAsANewOne) {
    player = MakePlayer(0.0f, 0.0f, 0.0f);
    sentient = MakeSentient(1.5f, 6.0f, 0.0f);
    auto* chase = Keep(new ChaseCameraInfo);
    chase->GetSettings()->m_target = player;
    Push(chase);
    Ticks(5, kOneFrame);
    ChaseCamera* first = Live<ChaseCamera>();
    ASSERT_NE(first, nullptr);
    auto* targeting = new TargetingCameraInfo;
    targeting->GetSettings()->m_player = player;
    targeting->GetSettings()->m_target = sentient;
    targeting->SetDeleteOnPop(true);
    Push(targeting, 0.5f, 3);
    Ticks(40, kOneFrame);  // the chase camera fades out and is kept
    EXPECT_EQ(KeptCamera<ChaseCamera>(), first);
    EXPECT_EQ(first->GetSettings().m_target.Get(), nullptr);
    EXPECT_EQ(first->GetPhantom()->GetProperty(PROPERTY_BASEPTR), 0u);

    const size_t phantoms = world->GetPhantoms().size();
    const uint64_t blocks = PhysicsKit::BulletBlocksTaken();
    Blender().PopCameraInfo(0, targeting, 0.5f, 3, 0);
    ChaseCamera* later = Live<ChaseCamera>();
    EXPECT_EQ(later, first);
    ASSERT_NE(later->GetPhantom(), nullptr);
    EXPECT_EQ(later->GetPhantom()->GetProperty(PROPERTY_BASEPTR), reinterpret_cast<uintptr_t>(chase));
    EXPECT_EQ(later->GetSettings().m_target.Get(), player);
    EXPECT_EQ(PhysicsKit::BulletBlocksTaken() - blocks, 0u);
    EXPECT_EQ(world->GetPhantoms().size(), phantoms);

    ExpectFramesAsANewOne(chase, later);
    EXPECT_TRUE(asserts.reports.empty());
}

// The player's code makes a description each time he aims and the blender
// drops it when the aim ends: the camera of the last aim is kept, and the next
// aim's description makes it anew in its place with its physics box; the
// level's load makes the first aim's. An aim then takes no physics block, and
// the camera frames as a new one made for the same description does.
TEST_F(TargetingCameraTest, AnAimMakesTheKeptCameraAnewAndFramesAsANewOne) {
    player = MakePlayer(0.0f, 0.0f, 0.0f);
    sentient = MakeSentient(1.5f, 6.0f, 0.0f);
    auto* chase = Keep(new ChaseCameraInfo);
    chase->GetSettings()->m_target = player;
    Push(chase);
    Ticks(5, kOneFrame);
    auto aim = [&]() {
        auto* targeting = new TargetingCameraInfo;
        targeting->GetSettings()->m_player = player;
        targeting->GetSettings()->m_target = sentient;
        targeting->SetDeleteOnPop(true);
        return targeting;
    };
    {
        TargetingCameraInfo prototype;
        Blender().PrepareCamera(&prototype);
    }
    TargetingCamera* first = KeptCamera<TargetingCamera>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPhantom()->GetProperty(PROPERTY_BASEPTR), 0u);
    uint64_t blocks = PhysicsKit::BulletBlocksTaken();
    TargetingCameraInfo* targeting = aim();
    Push(targeting, 0.5f, 3);
    EXPECT_EQ(Live<TargetingCamera>(), first);
    EXPECT_EQ(PhysicsKit::BulletBlocksTaken() - blocks, 0u);
    Ticks(12, kOneFrame);
    Blender().PopCameraInfo(0, targeting, 0.5f, 3, 0);
    Ticks(40, kOneFrame);  // it fades out and is let go
    EXPECT_EQ(KeptCamera<TargetingCamera>(), first);
    EXPECT_EQ(first->GetPhantom()->GetProperty(PROPERTY_BASEPTR), 0u);

    const size_t phantoms = world->GetPhantoms().size();
    blocks = PhysicsKit::BulletBlocksTaken();
    targeting = aim();
    Push(targeting, 0.5f, 3);
    TargetingCamera* later = Live<TargetingCamera>();
    EXPECT_EQ(later, first);
    EXPECT_EQ(KeptCamera<TargetingCamera>(), nullptr);
    ASSERT_NE(later->GetPhantom(), nullptr);
    EXPECT_EQ(later->GetPhantom()->GetProperty(PROPERTY_BASEPTR), reinterpret_cast<uintptr_t>(targeting));
    EXPECT_EQ(PhysicsKit::BulletBlocksTaken() - blocks, 0u);
    EXPECT_EQ(world->GetPhantoms().size(), phantoms);

    // Beside it, a camera made new for the description and started from
    // the same view, as the blender started the kept one: both see the same.
    ExpectFramesAsANewOne(targeting, later);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
