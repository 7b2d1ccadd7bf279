// The wall-cover camera through viewport 0's blender with a real player and
// its proxy: the start along the cover, look-around and its limits, the
// recentre click, the dying and aiming gates, the peek test with its
// retries, and the bend toward a linked entity.
#include "modules/camera/wallcovercamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modules/camera/cameramaths.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::kDegree;

constexpr float kOneFrame = kCameraFrameSeconds;

class WallCoverCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        if (HasFatalFailure()) return;
        player = MakePlayer(0.0f, 0.0f, 0.0f);
        ASSERT_NE(player, nullptr);
        Tick();
        // In cover looking along +x; the lean goes toward +z.
        info = new WallCoverCameraInfo;
        WallCoverCameraSettings s;
        s.player = player;
        s.coverSide = 1;
        s.coverDirection = {2.0f, 0.0f, 0.0f};
        info->SetSettings(s);
        info->SetDeleteOnPop(true);
        Push(info, 1.0f, CAMERA_BLEND_LINEAR);
        camera = Live<WallCoverCamera>();
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        if (info != nullptr) CameraManager::GetSingleton().PopCameraInfo(0, info, 0.0f, CAMERA_BLEND_CUT, 1);
        test::OnFootCameraTest::TearDown();
    }
    QvV3d Head() const {
        QvV3d h = player->GetPosition();
        h.y += WallCoverCamera::kHeadHeight;
        return h;
    }
    void Peek(bool on) {
        player->Flag(Sentient::STATE_FLAG_COVER_PEEK, on);
        player->Flag(Sentient::STATE_FLAG_COVER_SIDE_1, on);
    }
    // Stands in the way of the second peek sweep (back past the player's
    // line at the leaned side), whatever the lean.
    PhysicsKit::RigidBody* PeekBlocker() {
        return Wall({1.0f, Head().y, 0.762f}, {0.2f, 0.3f, 0.2f});
    }

    test::TestPlayer* player = nullptr;
    WallCoverCameraInfo* info = nullptr;
    WallCoverCamera* camera = nullptr;
};

TEST_F(WallCoverCameraTest, StartsAlongTheCoverDirectionTiltedAtTheFarDistanceLookingAtTheHead) {
    EXPECT_STREQ(info->GetName(), "Corner Camera");
    EXPECT_EQ(camera->GetSettings().player.Get(), player);
    const QvV3d tilt{std::cos(-8.0f * kDegree), std::sin(-8.0f * kDegree), 0.0f};
    const QvV3d expected = QvV3dSum(Head(), QvV3dScaled(tilt, 4.4958f));
    EXPECT_NEAR(test::Distance(camera->GetPosition(), expected), 0.0f, 1e-3f);
    EXPECT_NEAR(camera->GetRotation().x, -8.0f * kDegree, 1e-4f);
    EXPECT_NEAR(camera->GetRotation().y, -90.0f * kDegree, 1e-4f) << "looking back along -x at the head";
    EXPECT_EQ(camera->GetRotation().z, 0.0f);
    EXPECT_EQ(camera->GetFieldOfView(), 0.9599311f);
    EXPECT_EQ(camera->GetLean(), 0.0f);

    Ticks(60, kOneFrame);
    EXPECT_EQ(camera->GetFieldOfView(), 0.9599311f);
    EXPECT_NEAR(test::Distance(camera->GetPosition(), Head()), 4.4958f, 0.01f);
    EXPECT_TRUE(asserts.reports.empty());

    // Popped, the run-time description is deleted with its camera.
    SafePtr<CameraInfo> watch(info);
    CameraManager::GetSingleton().PopCameraInfo(0, info, 0.0f, CAMERA_BLEND_CUT, 1);
    info = nullptr;
    EXPECT_EQ(watch.Get(), nullptr);
}

TEST_F(WallCoverCameraTest, TheRightStickLooksAroundWithinEightyDegreesOfYawAndSixtyOfPitch) {
    Pad(0, 0, 0, 0, 32767, 0);
    Ticks(25, kOneFrame);
    const float before = camera->GetYawOffset();
    Tick(kOneFrame);
    EXPECT_NEAR(camera->GetYawOffset() - before, -3.0f, 0.01f);
    struct Case {
        int16_t rx, ry;
        float yaw, pitch;
    };
    const Case cases[] = {{32767, 0, -80.0f, 0.0f}, {-32768, 0, 80.0f, 0.0f}, {0, -32768, 80.0f, 60.0f},
                          {0, 32767, 80.0f, -60.0f}};
    for (const Case& c : cases) {
        Pad(0, 0, 0, 0, c.rx, c.ry);
        Ticks(100, kOneFrame);
        EXPECT_EQ(camera->GetYawOffset(), c.yaw) << c.rx << " " << c.ry;
        EXPECT_EQ(camera->GetPitchOffset(), c.pitch) << c.rx << " " << c.ry;
    }
    EXPECT_TRUE(test::Finite(camera->GetPosition()));

    // A click brings both back and ends once both are within a degree; the
    // stick does nothing meanwhile.
    Pad(0, platform::input::kButtonRightThumb, 0, 0, 0, 32767);
    Tick(kOneFrame);
    EXPECT_TRUE(camera->IsRecentring());
    Pad(0, 0, 0, 0, 0, 32767);
    Ticks(10, kOneFrame);
    EXPECT_TRUE(camera->IsRecentring());
    EXPECT_LT(std::fabs(camera->GetYawOffset()), 80.0f * 0.8f * 0.8f);
    Pad(0, 0);
    Ticks(40, kOneFrame);
    EXPECT_FALSE(camera->IsRecentring());
    EXPECT_LT(std::fabs(camera->GetYawOffset()), 1.0f);
    EXPECT_LT(std::fabs(camera->GetPitchOffset()), 1.0f);
}

TEST_F(WallCoverCameraTest, DyingAndAimingShutTheStickOutAndAimingRecentresSlowly) {
    player->dying = true;
    Pad(0, platform::input::kButtonRightThumb, 0, 0, 32767, 32767);
    Ticks(20, kOneFrame);
    EXPECT_EQ(camera->GetYawOffset(), 0.0f);
    EXPECT_FALSE(camera->IsRecentring()) << "the click is shut out too";

    player->dying = false;
    Pad(0, 0, 0, 0, 32767, 0);
    Ticks(60, kOneFrame);
    const float turned = camera->GetYawOffset();
    ASSERT_LT(turned, -30.0f);
    player->Flag(Sentient::STATE_FLAG_TARGETING, true);
    Tick(kOneFrame);
    EXPECT_NEAR(camera->GetYawOffset(), turned * 0.9f, 1e-3f);
}

TEST_F(WallCoverCameraTest, AimingBendsTheViewAwayFromTheLinkedEntity) {
    Ticks(60, kOneFrame);
    const QvV3d plain = camera->GetSmoothedPosition();
    Entity* enemy = Make(8);
    ASSERT_NE(enemy, nullptr);
    enemy->SetPosition({5.0f, 0.0f, 5.0f});
    player->LockOn(enemy);
    player->Flag(Sentient::STATE_FLAG_TARGETING, true);
    Ticks(120, kOneFrame);
    const QvV3d bent = camera->GetSmoothedPosition();
    EXPECT_LT(bent.z, plain.z - 1.0f) << "to the far side from the entity";
    EXPECT_NEAR(test::Distance(bent, camera->GetPivot()), 4.4958f, 0.02f);
    // The camera looks along the line from itself past the pivot.
    const QvV3d o = QvV3dDifference(bent, camera->GetPivot());
    EXPECT_NEAR(camera->GetRotation().y, OffsetYaw(o), 1e-3f);

    // Locked on to nothing, aiming only recentres.
    player->LockOn(nullptr);
    Ticks(120, kOneFrame);
    EXPECT_NEAR(test::Distance(camera->GetSmoothedPosition(), plain), 0.0f, 0.02f);
}

TEST_F(WallCoverCameraTest, APeekLeansOutWhenThereIsRoomAndFailedTestsAreRetriedAsTheyMayHaveMadeRoom) {
    Peek(true);
    // Blocked before any peek was allowed: tried again every update.
    PhysicsKit::RigidBody* blocker = PeekBlocker();
    Tick(kOneFrame);
    EXPECT_TRUE(camera->IsPeekBlocked());
    EXPECT_FALSE(camera->IsPeekActive());
    EXPECT_EQ(camera->GetLean(), 0.0f);
    world->RemoveEntity(blocker);
    Tick(kOneFrame);
    EXPECT_FALSE(camera->IsPeekBlocked());
    EXPECT_TRUE(camera->IsPeekActive());
    EXPECT_NEAR(camera->GetLean(), 0.1f, 1e-6f);
    Ticks(80, kOneFrame);
    EXPECT_GT(camera->GetLean(), 0.99f);
    const QvV3d out = QvV3dDifference(camera->GetPivot(), Head());
    EXPECT_NEAR(out.z, 0.762f * camera->GetLean(), 1e-4f);
    EXPECT_NEAR(test::Distance(camera->GetSmoothedPosition(), camera->GetPivot()), 2.80035f, 0.02f);

    // After an allowed peek a failed test waits for the stick or a step.
    struct Case {
        const char* retry;
    };
    const Case cases[] = {{"stick"}, {"step"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry);
        blocker = PeekBlocker();
        Tick(kOneFrame);
        EXPECT_TRUE(camera->IsPeekBlocked());
        const float lean = camera->GetLean();
        world->RemoveEntity(blocker);
        Ticks(3, kOneFrame);
        EXPECT_TRUE(camera->IsPeekBlocked()) << "not tried again yet";
        EXPECT_LT(camera->GetLean(), lean);
        if (std::string(c.retry) == "stick") {
            Pad(0, 0, 0, 0, 16000, 0);  // past the dead zone
        } else {
            player->proxy.reset();
            Place(*player, QvV3dSum(player->GetPosition(), {0.6f, 0.0f, 0.0f}), 0.0f);
        }
        Tick(kOneFrame);
        EXPECT_FALSE(camera->IsPeekBlocked());
        EXPECT_TRUE(camera->IsPeekActive());
        Pad(0, 0);
        Ticks(60, kOneFrame);
    }

    // No peek asked: the lean falls back.
    Peek(false);
    const float lean = camera->GetLean();
    Tick(kOneFrame);
    EXPECT_NEAR(camera->GetLean(), lean * 0.9f, 1e-5f);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(WallCoverCameraTest, ALostPlayerAssertsAndTheViewKeepsItsLastValues) {
    Ticks(3, kOneFrame);
    ExpectALostPlayerKeepsTheView(camera, player);
}

}  // namespace
