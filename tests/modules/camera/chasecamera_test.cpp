// The chase camera through viewport 0's blender over a floor and walls, with
// a real player and its proxy: the description, the start, the pad and the
// update's speed, stick, recentre and obstacle behaviour.
#include "modules/camera/chasecamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modules/camera/cameramaths.h"
#include "modules/camera/onfootcamera.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::kDegree;

// The stick's turn is expected per step of this length, so tests that count frames pass it
// explicitly to each tick.
constexpr float kOneFrame = kCameraFrameSeconds;

class ChaseCameraTest : public test::OnFootCameraTest {
protected:
    void SetUp() override {
        test::OnFootCameraTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so it has to be checked
        // here before going on with a half-built world.
        if (HasFatalFailure()) return;
        // Packets name the class they create by text, so the description must be registered before
        // a test can build one from attributes.
        CClassFactory::Register("ChaseCameraInfo", CreateFromPacket<ChaseCameraInfo>, sizeof(ChaseCameraInfo));
    }
    // A player at the origin facing +z and a chase camera pushed on it.
    ChaseCamera* Follow(Entity* target, float yaw = 0.0f) {
        // Only a null target makes a new player and fills in the player member. When a test passes
        // its own target, the member keeps whatever it held.
        if (target == nullptr) {
            player = MakePlayer(0.0f, 0.0f, yaw);
            target = player;
        }
        info = Keep(new ChaseCameraInfo);
        // The target has to be set before the push, because the push creates the camera and its
        // starting position is worked out from the target straight away.
        info->GetSettings()->m_target = target;
        Push(info);
        return Live<ChaseCamera>();
    }
    // The look-at point of a character standing at the origin.
    static QvV3d LookAt(const QvV3d& feet) { return {feet.x, feet.y + ChaseCamera::kLookAtHeight, feet.z}; }

    test::TestPlayer* player = nullptr;
    ChaseCameraInfo* info = nullptr;
};

TEST_F(ChaseCameraTest, DescriptionDefaultsCommandsAndTheTargetFoundAgainAtCreation) {
    ChaseCameraInfo plain;
    const ChaseCameraSettings& d = *plain.GetSettings();
    EXPECT_EQ(d.m_target.Get(), nullptr);
    EXPECT_EQ(d.m_allowStickControl, 1u);
    EXPECT_EQ(d.m_minSpeed, 2.0f);
    EXPECT_EQ(d.m_maxSpeed, 5.0f);
    EXPECT_EQ(d.m_fov, 60.0f);
    EXPECT_EQ(d.m_blockedFov, 60.0f);
    EXPECT_EQ(d.m_minDistance, 2.5f);
    EXPECT_EQ(d.m_maxDistance, 3.25f);
    EXPECT_EQ(d.m_pitch, 15.0f);
    EXPECT_STREQ(plain.GetName(), "Chase Camera");
    // The description answers to its own class id and to that of its base, with the same pointer
    // for both.
    EXPECT_EQ(Base::QueryInterface(&plain, ChaseCameraInfo::s_classId), &plain);
    EXPECT_EQ(Base::QueryInterface(&plain, CameraInfo::s_classId), &plain);

    // A placed description names a target that does not exist yet.
    const Guid targetId(0xE, 0, 0, 77);
    AttributePacketBuilder b;
    b.Create("ChaseCameraInfo").Instance(Guid(0xC, 0, 0, 1)).CreationFlags(1);
    // Commands 1 to 8 carry the settings in the order stick control, lowest and highest speed, the
    // two fields of view, the two distances and the pitch. Command 99 matches none of them and
    // must leave the others as sent.
    b.Section("ChaseCameraInfo").Command(0, &targetId, sizeof(targetId)).U32(1, 7).F32(2, 1.0f).F32(3, 6.0f);
    b.F32(4, 50.0f).F32(5, 70.0f).F32(6, 2.0f).F32(7, 4.0f).F32(8, 20.0f).F32(99, 1.0f);
    Create(b);
    auto* placed = Find<ChaseCameraInfo>(Guid(0xC, 0, 0, 1));
    ASSERT_NE(placed, nullptr);
    const ChaseCameraSettings& s = *placed->GetSettings();
    EXPECT_EQ(s.m_target.Get(), nullptr);
    // Until the target exists only its GUID is known, so the pointer stays null while the GUID is
    // kept for the later search.
    EXPECT_EQ(placed->GetTargetGuid(), targetId);
    EXPECT_EQ(s.m_allowStickControl, 1u) << "any non-zero value";
    EXPECT_EQ(s.m_minSpeed, 1.0f);
    EXPECT_EQ(s.m_maxSpeed, 6.0f);
    EXPECT_EQ(s.m_fov, 50.0f);
    EXPECT_EQ(s.m_blockedFov, 70.0f);
    EXPECT_EQ(s.m_minDistance, 2.0f);
    EXPECT_EQ(s.m_maxDistance, 4.0f);
    EXPECT_EQ(s.m_pitch, 20.0f);
    guidstr_t text;
    EXPECT_NE(reports.Text().find(std::string("m_targetGUID: ") + targetId.ToString(text).c_str()), std::string::npos);

    // Created later, the target is found when the camera is made.
    Entity* target = Make(77);
    ASSERT_NE(target, nullptr);
    // The push is what looks the GUID up. The target found goes into the description as well as
    // into the camera's own copy of the settings, which is why both are checked.
    Push(placed);
    auto* camera = Live<ChaseCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetSettings().m_target.Get(), target);
    EXPECT_EQ(s.m_target.Get(), target);
    EXPECT_EQ(camera->GetSettings().m_fov, 50.0f);

    // A command 0 without a GUID is asserted and leaves the GUID alone.
    AttributePacketBuilder bad;
    // The payload is cut to 8 bytes, too short to hold a GUID, and is handed straight to the
    // existing description so that its earlier GUID is at stake.
    bad.Section("ChaseCameraInfo").Command(0, &targetId, 8);
    const std::vector<uint8_t> badBytes = bad.Build();
    placed->HandleAttributes(reinterpret_cast<const AttributePacket*>(badBytes.data()));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pGuid"}));
    EXPECT_EQ(placed->GetTargetGuid(), targetId);
}

TEST_F(ChaseCameraTest, SetSettingsCopiesTheTargetAndRefreshOnlyWhileTheDescriptionLives) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    ChaseCameraSettings changed = *info->GetSettings();
    changed.m_fov = 40.0f;
    // This changes the description only. The camera works from its own copy and takes the new
    // values on the tick after the manager is told that settings changed.
    info->SetSettings(changed);
    EXPECT_EQ(info->GetSettings()->m_target.Get(), player);
    EXPECT_EQ(camera->GetSettings().m_fov, 60.0f) << "a copy";
    CameraManager::GetSingleton().SetSettingsChanged();
    Tick();
    EXPECT_EQ(camera->GetSettings().m_fov, 40.0f);
    // Settings hold degrees while the camera reports radians, so 40 is expected as about 0.698.
    EXPECT_NEAR(camera->GetFieldOfView(), 40.0f * kDegree, 1e-6f);

    // Without its description the camera keeps what it has.
    infos.clear();
    // The list is emptied first so that it keeps no pointer to the deleted description. The camera
    // outlives it here, and refreshing must notice that instead of reading through a stale
    // pointer.
    delete info;
    camera->RefreshSettings();
    EXPECT_EQ(camera->GetSettings().m_fov, 40.0f);
    EXPECT_EQ(camera->GetSettings().m_target.Get(), player);
}

TEST_F(ChaseCameraTest, SnapStartIsStraightBehindAtTheBasePitchAndSweptToTheFirstObstacle) {
    struct Case {
        uint32_t players;
        bool wall;
        float distance, pitch;
    };
    // Two players double the distance and halve the pitch, 3.25 to 6.5 and 15 to 7.5, but three
    // use the single-player values again. With the wall the wanted distance stays 3.25 even though
    // the camera itself ends up nearer.
    const Case cases[] = {{1, false, 3.25f, 15.0f}, {2, false, 6.5f, 7.5f}, {3, false, 3.25f, 15.0f},
                          {1, true, 3.25f, 15.0f}};
    uint32_t n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + (c.wall ? " wall" : ""));
        LocalPlayerCount::SetCount(c.players);
        // Facing +x: the camera goes to -x.
        test::TestPlayer* p = MakePlayer(0.0f, 0.0f, 90.0f * kDegree, n++);
        PhysicsKit::RigidBody* wall = c.wall ? Wall({-2.0f, 1.0f, 0.0f}, {0.1f, 4.0f, 4.0f}) : nullptr;
        auto* chase = Keep(new ChaseCameraInfo);
        chase->GetSettings()->m_target = p;
        CameraManager::GetSingleton().GetBlender(0)->PushCameraInfo(0, chase, 0.0f, CAMERA_BLEND_LINEAR);
        auto* camera = Live<ChaseCamera>();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetCurrentDistance(), c.distance);
        EXPECT_EQ(camera->GetBasePitch(), c.pitch);
        EXPECT_EQ(camera->GetPadPort(), p->GetPlayerIndex()) << "the player's port";

        const QvV3d look = LookAt(p->GetPosition());
        const float pitch = c.pitch * kDegree;
        // The distance is split by the pitch: at 15 degrees 3.25 becomes about 3.14 back along -x
        // and 0.84 up from the look-at point.
        QvV3d expected{look.x - std::cos(pitch) * c.distance, look.y + std::sin(pitch) * c.distance, look.z};
        // The wall is centred at x = -2 and reaches 0.1 to each side, so its near face is at -1.9.
        // The camera must stop 0.1025 in front of that, at -1.7975. Height is not compared in this
        // case, so the zeros beside it are only fillers.
        if (c.wall) expected = {-2.0f + 0.1f + 0.1025f, 0, 0};
        const QvV3d at = camera->GetPosition();
        EXPECT_NEAR(at.x, expected.x, c.wall ? 0.01f : 1e-4f);
        if (!c.wall) {
            EXPECT_NEAR(at.y, expected.y, 1e-4f);
        }
        EXPECT_NEAR(at.z, look.z, 1e-4f);
        EXPECT_NEAR(camera->GetRotation().x, pitch, 1e-5f);
        EXPECT_NEAR(camera->GetRotation().y, 90.0f * kDegree, 1e-5f) << "looking along the target's facing";
        EXPECT_NEAR(camera->GetFieldOfView(), 60.0f * kDegree, 1e-6f);
        // The first push of a viewport shows the camera at once.
        EXPECT_NEAR(test::Distance(ViewPosition(), at), 0.0f, 1e-5f);
        // Popping leaves the viewport without this camera, so the next case snaps into place again
        // instead of carrying on from the view this one left.
        CameraManager::GetSingleton().GetBlender(0)->PopCameraInfo(0, chase, 0.0f, CAMERA_BLEND_CUT, 1);
        if (wall != nullptr) world->RemoveEntity(wall);
        LocalPlayerCount::Reset();
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ChaseCameraTest, StartWithoutSnapGoesOnFromTheViewportsView) {
    auto* fixed = Keep(new test::TestInfo("fixed", {5, 6, 7}, {0.1f, 0.2f, 0.0f}, 1.0f));
    Push(fixed);
    // The tick gives the viewport a view from the fixed camera; the chase camera pushed next takes
    // its start from that view and not from behind its target.
    Tick();
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(test::Distance(camera->GetPosition(), {5, 6, 7}), 0.0f, 1e-6f);
    EXPECT_NEAR(camera->GetRotation().y, 0.2f, 1e-6f);
    EXPECT_NEAR(camera->GetDesiredPosition().x, 5.0f, 1e-6f);
    // Desired angles are kept in degrees, unlike the rotation, so a pitch of 0.1 radians reads as
    // about 5.73.
    EXPECT_NEAR(camera->GetDesiredAngles().x, 0.1f / kDegree, 1e-3f);
}

TEST_F(ChaseCameraTest, ThePadHasAnInclusiveDeadZoneNegatedYAxesAndTheClickOnBit15) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    Tick();
    JoypadRecord* pad = input->GetJoypad(0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->present);
    const float zone = controllers->GetStickDeadZone();
    struct Case {
        float leftX, leftY, rightX, rightY;
        uint16_t buttons;
        float lx, ly, rx, ry;
        bool click;
    };
    // The first row puts every axis exactly on the dead zone, which must still read as 0. The
    // second shows the sign change on both Y axes: 0.5 becomes -0.5 and -0.6 becomes 0.6. The
    // third sets the bit next to the click's, which must not count.
    const Case cases[] = {
        {zone, -zone, zone, -zone, 0, 0, 0, 0, 0, false},
        {0.5f, 0.5f, -0.3f, -0.6f, 0x8000, 0.5f, -0.5f, -0.3f, 0.6f, true},
        {0, 0, 0, 0, 0x4000, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The record is written directly and read back with no tick in between, so no input update
        // can replace these values first.
        pad->leftX = c.leftX;
        pad->leftY = c.leftY;
        pad->rightX = c.rightX;
        pad->rightY = c.rightY;
        pad->buttons = c.buttons;
        float lx = 9, ly = 9, rx = 9, ry = 9;
        bool click = true;
        camera->ReadPad(lx, ly, rx, ry, click);
        EXPECT_EQ(lx, c.lx);
        EXPECT_EQ(ly, c.ly);
        EXPECT_EQ(rx, c.rx);
        EXPECT_EQ(ry, c.ry);
        EXPECT_EQ(click, c.click);
    }

    // A target that is not a player reads nothing from any pad.
    test::TestSentient* guard = MakeSentient(3.0f, 0.0f, 0.0f);
    auto* other = Keep(new ChaseCameraInfo);
    other->GetSettings()->m_target = guard;
    Push(other);
    auto* watching = Live<ChaseCamera>();
    ASSERT_NE(watching, nullptr);
    EXPECT_EQ(watching->GetPadPort(), ChaseCamera::kNoPad);
    float lx = 9, ly = 9, rx = 9, ry = 9;
    bool click = true;
    watching->ReadPad(lx, ly, rx, ry, click);
    // The variables start at 9, so a call that returned early without writing them would sum to 36
    // rather than 0.
    EXPECT_EQ(lx + ly + rx + ry, 0.0f);
    EXPECT_FALSE(click);
}

TEST_F(ChaseCameraTest, StandingStillKeepsTheDistanceAndRunningPullsItOut) {
    player = MakePlayer(0.0f, -15.0f, 0.0f);
    ChaseCamera* camera = Follow(player);
    ASSERT_NE(camera, nullptr);
    Ticks(120, kOneFrame);
    EXPECT_EQ(camera->GetCurrentDistance(), 3.25f);
    EXPECT_EQ(camera->GetPitchOffset(), 0.0f);
    EXPECT_LT(camera->GetPositionFollowRate(), 0.2f) << "drifts toward 0.025";
    const QvV3d look = LookAt(player->GetPosition());
    EXPECT_NEAR(test::Distance(camera->GetDesiredPosition(), look), 3.25f, 0.01f);

    // Running at top speed with the stick held: the wanted distance is 4.
    Pad(0, 0, 0, 32767);
    // A speed of 6 is above the default m_maxSpeed of 5, and the distance it leads to, 4, is
    // beyond the m_maxDistance of 3.25: running may stretch the view past that setting.
    player->velocity = {0.0f, 0.0f, 6.0f};
    Ticks(200, kOneFrame);
    EXPECT_NEAR(camera->GetCurrentDistance(), 4.0f, 0.01f);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
    // Behind the running player.
    EXPECT_LT(camera->GetPosition().z, player->GetPosition().z - 3.0f);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ChaseCameraTest, TheRightStickTurnsAtThreeDegreesAFrameAndTiltsWithinSeventyDegrees) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    Pad(0, 0, 0, 0, 32767, 0);
    Ticks(120, kOneFrame);
    EXPECT_NEAR(camera->GetCurrentDistance(), 3.25f, 1e-3f) << "the stick wants the far distance";
    // The yaw is taken from the look-at point to the desired position, not to the camera itself,
    // so the lag with which the camera follows does not blur the rate being measured.
    const float before = OffsetYaw(QvV3dDifference(camera->GetDesiredPosition(), camera->GetLookAt()));
    Tick(kOneFrame);
    const float after = OffsetYaw(QvV3dDifference(camera->GetDesiredPosition(), camera->GetLookAt()));
    // Stick to the right lowers the yaw. The difference is wrapped because the camera circles the
    // player and may cross the half turn between the two readings, which would look like a jump of
    // almost 360 degrees.
    EXPECT_NEAR(WrapAngle(after - before), -3.0f * kDegree, 0.05f * kDegree);

    // Pulled down, the stick raises the camera up to the limit of 70.
    Pad(0, 0, 0, 0, 0, -32768);
    Ticks(200, kOneFrame);
    // The offset is clamped to the limit, so it is compared exactly even though the stick is still
    // held.
    EXPECT_EQ(camera->GetPitchOffset(), 70.0f);
    // Pushed up it lowers the camera until the floor holds it, above -70.
    Pad(0, 0, 0, 0, 0, 32767);
    Ticks(300, kOneFrame);
    const float held = camera->GetPitchOffset();
    EXPECT_GT(held, -70.0f);
    EXPECT_LT(held, -30.0f);
    // The stick is still pushed up during these ticks. If the offset went on sinking unseen behind
    // the floor, it would differ from the held value here.
    Ticks(30, kOneFrame);
    EXPECT_NEAR(camera->GetPitchOffset(), held, 0.5f) << "the floor keeps it";
    EXPECT_GT(camera->GetPosition().y, 0.1f);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
}

TEST_F(ChaseCameraTest, AClickSwingsBackBehindAndEndsWithinOneDegree) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    // Already behind: a click ends on the same update.
    Pad(0, platform::input::kButtonRightThumb);
    // Nothing remains to be swung from this position, so the recentring begun by the click is over
    // before the tick returns.
    Tick(kOneFrame);
    EXPECT_FALSE(camera->IsRecentring());
    EXPECT_EQ(camera->GetRemainingSwing(), 0.0f);

    // Turned away by the stick, then one click swings all the way back.
    Pad(0, 0, 0, 0, 32767, 0);
    Ticks(30, kOneFrame);
    Pad(0, 0);
    Ticks(30, kOneFrame);
    const float away = OffsetYaw(QvV3dDifference(camera->GetDesiredPosition(), camera->GetLookAt()));
    // Thirty frames at 3 degrees give at most 90, so 60 leaves room for the turn to build up. It
    // also shows that letting go of the stick does not bring the camera back by itself.
    EXPECT_GT(std::fabs(away), 60.0f * kDegree);
    Pad(0, platform::input::kButtonRightThumb);
    Tick(kOneFrame);
    EXPECT_TRUE(camera->IsRecentring());
    EXPECT_GT(camera->GetRemainingSwing(), 60.0f * kDegree);
    // The button is down for a single tick; the swing has to finish without it.
    Pad(0, 0);
    Ticks(120, kOneFrame);
    EXPECT_FALSE(camera->IsRecentring());
    const float back = OffsetYaw(QvV3dDifference(camera->GetDesiredPosition(), camera->GetLookAt()));
    // The swing counts as finished within one degree of straight behind, and the bound leaves half
    // a degree on top of that.
    EXPECT_LT(std::fabs(back), 1.5f * kDegree);

    // With the stick switched off the click does nothing.
    ChaseCameraSettings locked = camera->GetSettings();
    locked.m_allowStickControl = 0;
    // The changed copy goes to the camera and not to its description, so it holds only as long as
    // no refresh copies the description's settings over it.
    camera->SetSettings(locked);
    Pad(0, platform::input::kButtonRightThumb, 0, 0, 32767, 0);
    Ticks(10, kOneFrame);
    EXPECT_FALSE(camera->IsRecentring());
}

TEST_F(ChaseCameraTest, TheViewTiltsWithTheSlopeOnlyWhileTheTargetMoves) {
    // A ramp rising toward +z by 20 degrees.
    auto* box = new PhysicsKit::BoxShape({6.0f, 0.5f, 6.0f}, 0.0f);
    PhysicsKit::RigidBodyCinfo ramp;
    ramp.shape = box;
    ramp.position = test::Point(0.0f, 0.0f, 0.0f);
    // Turning by -20 degrees about x lifts the +z end of the box and leans its top normal towards
    // -z, to about {0, 0.94, -0.34}. The ground check further down relies on that sign.
    ramp.rotation = PhysicsKit::Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f, 0.0f}, -20.0f * kDegree);
    ramp.motionType = PhysicsKit::MOTION_FIXED;
    ramp.collisionFilterInfo = CollisionFilter::MakeFilterInfo(kSceneLayer, 0, 0);
    PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(ramp);
    ASSERT_NE(body, nullptr);
    world->AddEntity(body);
    // The references from creation are given up only after the body has been added to the world,
    // so that neither the body nor its shape can be freed while it is still being set up.
    body->RemoveReference();
    box->RemoveReference();

    player = MakePlayer(0.0f, 1.0f, 0.0f);
    // The ramp's top is about 0.9 high at z = 1, so from 1.2 the player drops a short way and
    // needs the following ticks to come to rest on it.
    Place(*player, {0.0f, 1.2f, 1.0f}, 0.0f);
    Ticks(30, kOneFrame);
    QvV3d normal, velocity;
    ASSERT_TRUE(GetMovingGround(player, normal, velocity));
    ASSERT_LT(normal.z, -0.2f) << "standing on the ramp";
    ChaseCamera* camera = Follow(player);
    ASSERT_NE(camera, nullptr);
    Ticks(60, kOneFrame);
    EXPECT_EQ(camera->GetPitchOffset(), 0.0f) << "standing still";

    // Walking up: the offset follows the slope pitch, (90 - 110) x 0.75.
    Pad(0, 0, 0, 32767);
    // A speed of 1 is below the default m_minSpeed of 2, yet it already counts as moving for the
    // slope.
    player->velocity = {0.0f, 0.0f, 1.0f};
    Ticks(120, kOneFrame);
    // The bounds sit around the full offset of -15: it must have come most of the way after 120
    // ticks and may overshoot only slightly.
    EXPECT_LT(camera->GetPitchOffset(), -12.0f);
    EXPECT_GT(camera->GetPitchOffset(), -15.5f);
}

TEST_F(ChaseCameraTest, ObstaclesPullTheViewInLiftItWhenNearAndBlendTheFieldOfViewLookingAtThePlayer) {
    struct Case {
        float wallZ;  // a wall across the way behind the player
        bool lifted;
    };
    // Near: under a tenth of the way; far: beyond half of it.
    const Case cases[] = {{-0.35f, true}, {-2.6f, false}};
    uint32_t n = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallZ);
        test::TestPlayer* p = MakePlayer(0.0f, 0.0f, 0.0f, n++);
        auto* chase = Keep(new ChaseCameraInfo);
        ChaseCameraSettings s;
        s.m_target = p;
        // By default both fields of view are 60, which would hide the blend; 90 makes the blocked
        // one stand out.
        s.m_blockedFov = 90.0f;
        chase->SetSettings(s);
        CameraManager::GetSingleton().GetBlender(0)->PushCameraInfo(0, chase, 0.0f, CAMERA_BLEND_LINEAR);
        auto* camera = Live<ChaseCamera>();
        ASSERT_NE(camera, nullptr);
        // The box reaches 0.1 to each side of its centre, so the shift puts its near face exactly
        // at wallZ. It is added after the push, so it is the update and not the starting sweep
        // that has to deal with it.
        PhysicsKit::RigidBody* wall = Wall({0.0f, 2.0f, c.wallZ - 0.1f}, {4.0f, 4.0f, 0.1f});
        Ticks(30, kOneFrame);
        EXPECT_LT(camera->GetCollisionFraction(), 1.0f);
        const QvV3d at = camera->GetPosition();
        EXPECT_GT(at.z, c.wallZ) << "in front of the wall";
        const QvV3d look = LookAt(p->GetPosition());
        const QvV3d dd = QvV3dDifference(camera->GetDesiredPosition(), look);
        const float cf = camera->GetCollisionFraction();
        if (c.lifted) {
            EXPECT_LT(cf, 0.1f);
            EXPECT_NEAR(camera->GetFieldOfView(), 90.0f * kDegree, 1e-4f);
            // Without a lift the camera would sit on the straight line to the desired position, at
            // look.y + dd.y * cf. It must be clearly above that point.
            EXPECT_GT(at.y, look.y + dd.y * cf + 0.1f) << "lifted";
        } else {
            EXPECT_GT(cf, 0.5f);
            EXPECT_NEAR(camera->GetFieldOfView(), 60.0f * kDegree, 1e-4f);
        }
        // Pulled in, lifted or not, it looks at the player: lifted, it
        // tilts down by as much as the lift steepened its line to him.
        const QvV3d fromLook = QvV3dDifference(at, look);
        // A camera above its target looks down by the same angle at which it stands above it, so
        // pitch and elevation are compared directly, without a change of sign.
        EXPECT_NEAR(camera->GetRotation().x, OffsetElevation(fromLook), 1.0f * kDegree);
        EXPECT_NEAR(WrapAngle(camera->GetRotation().y - OffsetYaw(fromLook)), 0.0f, 1.0f * kDegree);
        world->RemoveEntity(wall);
        CameraManager::GetSingleton().GetBlender(0)->PopCameraInfo(0, chase, 0.0f, CAMERA_BLEND_CUT, 1);
    }
}

TEST_F(ChaseCameraTest, ABlockedLineOfSightTurnsTheCameraForAQuarterSecondAfterTheBlock) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    Ticks(5, kOneFrame);
    // A pillar between the camera and the player while he walks sideways.
    PhysicsKit::RigidBody* pillar = Wall({0.0f, 2.0f, -1.6f}, {0.3f, 3.0f, 0.3f});
    player->velocity = {0.5f, 0.0f, 0.0f};
    Tick(kOneFrame);
    // As long as the line is blocked the time is set back to the full quarter second, so nothing
    // has run off yet after this tick.
    EXPECT_EQ(camera->GetBlockedTime(), 0.25f);
    world->RemoveEntity(pillar);
    Tick(0.1f);
    EXPECT_NEAR(camera->GetBlockedTime(), 0.15f, 1e-5f);
    // Three more steps of 0.1 take off more than the 0.15 that remains, and the time must stop at
    // 0 instead of going negative.
    Ticks(3, 0.1f);
    EXPECT_EQ(camera->GetBlockedTime(), 0.0f);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));

    // A placed description may give a top speed of 0: the turn stays finite.
    ChaseCameraSettings s = camera->GetSettings();
    s.m_minSpeed = s.m_maxSpeed = 0.0f;
    camera->SetSettings(s);
    // The player has been walking sideways, so the pillar is placed from the present look-at
    // point; the first position would no longer block the view.
    pillar = Wall({camera->GetLookAt().x, 2.0f, camera->GetLookAt().z - 1.6f}, {0.3f, 3.0f, 0.3f});
    Ticks(10, kOneFrame);
    EXPECT_GT(camera->GetBlockedTime(), 0.0f);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
    EXPECT_TRUE(test::Finite(camera->GetRotation()));
    world->RemoveEntity(pillar);
}

TEST_F(ChaseCameraTest, NoTimeKeepsTheVerticalSpeedAndNothingNonFiniteEntersTheState) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    Ticks(5, kOneFrame);
    // The player drops a little: the look-at point takes a vertical speed.
    ExpectNoTimeKeepsTheVerticalSpeed(camera, *player, 0.5f);
    EXPECT_TRUE(test::Finite(camera->GetRotation()));

    // The player straight under the desired position: nothing to normalise.
    const QvV3d above = camera->GetDesiredPosition();
    // With x and z equal to the desired position, the level offset between camera and player has
    // zero length, and dividing by that length would give values that are not finite.
    Place(*player, {above.x, 0.0f, above.z}, 0.0f);
    player->proxy.reset();  // stays exactly there
    Tick(kOneFrame);
    // The second tick starts from the state the first one stored, so a bad value kept there would
    // have spread to the results by now.
    Tick(kOneFrame);
    EXPECT_TRUE(test::Finite(camera->GetPosition()));
    EXPECT_TRUE(test::Finite(camera->GetRotation()));
    EXPECT_TRUE(std::isfinite(camera->GetFieldOfView()));
    EXPECT_TRUE(std::isfinite(camera->GetPitchOffset()));
}

TEST_F(ChaseCameraTest, ALostTargetAssertsAndTheViewKeepsItsLastValues) {
    ChaseCamera* camera = Follow(nullptr);
    ASSERT_NE(camera, nullptr);
    // A few ordinary updates come first, so that the view has settled values to keep once the
    // player is gone.
    Ticks(3, kOneFrame);
    ExpectALostPlayerKeepsTheView(camera, player);
}

}  // namespace
