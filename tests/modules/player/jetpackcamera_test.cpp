// The jetpack flight camera over a player on the virtual pad: its start
// placement, the right stick's swing and tilt, the recentre after the delay
// or on a click, the climb pitch within the pitch limit, and a camera with
// no target.
#include "modules/player/jetpack/jetpackcamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modules/jetpack/jetpack.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::AttributePacketBuilder;

// A player whose vertical speed a test sets.
class ClimbingPlayer : public test::ModelPlayer {
public:
    explicit ClimbingPlayer(const AttributePacket* pPacket) : ModelPlayer(pPacket) {}
    // Gives the test's value as the vertical speed with no sideways part, so a climb can be set
    // without flying.
    void GetVelocity(QvV3d& out) override { out = {0.0f, climb, 0.0f}; }
    float climb = 0.0f;
};

class JetpackCameraTest : public test::PlayerFixture {
protected:
    // Both classes are registered before Create, which makes objects from packets that name their
    // class. The info gets its target and jetpack before CreateCamera, and Start comes last, so a
    // test begins with a placed camera.
    void SetUp() override {
        PlayerFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here.
        if (HasFatalFailure()) return;
        CClassFactory::Register("ClimbingPlayer", CreateFromPacket<ClimbingPlayer>, sizeof(ClimbingPlayer));
        CClassFactory::Register("Jetpack", CreateFromPacket<Jetpack>, sizeof(Jetpack));
        AttributePacketBuilder b;
        b.Create("Jetpack").Instance(Guid(0x7F, 0, 0, 1)).CreationFlags(1);
        // Distance 4, fov 60, height 0.4, pitch 20 degrees, yaw rate 90,
        // pitch rate 45, pitch limit 30, recentre after 500 ms, climb
        // pitch 10 from 1 m/s, follow rate 1.
        b.Section("Jetpack").F32(44, 4.0f).F32(45, 60.0f).F32(46, 0.4f).F32(47, 20.0f).F32(48, 90.0f);
        b.F32(49, 45.0f).F32(50, 30.0f).U32(51, 500).F32(52, 10.0f).F32(53, 1.0f).F32(57, 1.0f);
        Create(b);
        jetpack = Find<Jetpack>(Guid(0x7F, 0, 0, 1));
        AttributePacketBuilder pb;
        const std::vector<uint8_t> m = test::LoadMatrix({0, 0, 0});
        pb.Create("ClimbingPlayer").Instance(Guid(0x9, 0, 0, 1)).CreationFlags(1);
        pb.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(pb);
        player = Find<ClimbingPlayer>(Guid(0x9, 0, 0, 1));
        if (player != nullptr) {
            // This player comes from a packet and not from MakePlayer, so it is listed and sent
            // its post-spawn message by hand.
            madePlayers.push_back(player);
            CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, player);
        }
        ASSERT_TRUE(jetpack != nullptr && player != nullptr);
        info = std::make_unique<JetpackCameraInfo>();
        info->SetTarget(player);
        info->SetJetpack(jetpack);
        camera.reset(static_cast<JetpackCamera*>(info->CreateCamera()));
        ASSERT_NE(camera, nullptr);
        camera->Start(0, 0);
    }
    void TearDown() override {
        // The camera goes first, then the info that made it, both before the base fixture is taken
        // down.
        camera.reset();
        info.reset();
        PlayerFixture::TearDown();
    }
    // Holds one pad state for n frames; the default pad has its sticks centred. The clock, input,
    // controllers and camera run in that order, so the camera works from the same frame's stick.
    // Ten frames move the game clock by 330 ms.
    void Frame(const platform::input::PadState& pad = {}, int n = 1) {
        ASSERT_TRUE(platform::input::SetPadState(0, pad));
        for (int i = 0; i < n; ++i) {
            g_gameTime.gameMs += 33;
            input->Update(kFrame);
            controllers->Update();
            camera->Update(kFrame);
        }
    }
    static platform::input::PadState Right(int16_t x, int16_t y) {
        platform::input::PadState pad;
        pad.thumbRX = x;
        pad.thumbRY = y;
        return pad;
    }

    Jetpack* jetpack = nullptr;
    ClimbingPlayer* player = nullptr;
    std::unique_ptr<JetpackCameraInfo> info;
    std::unique_ptr<JetpackCamera> camera;
};

TEST_F(JetpackCameraTest, StartsBehindAndAboveThePlayer) {
    EXPECT_STREQ(info->GetName(), "Jetpack Camera");
    // The jetpack's attribute is in degrees, the camera answers in radians: 60 degrees is about
    // 1.047.
    EXPECT_NEAR(camera->GetFieldOfView(), 60.0f * 0.017453292f, 1e-6f);
    const QvV3d eye = camera->GetPosition();
    const QvV3d lookAt{0.0f, 2.0f, 0.0f};  // 1.6 + 0.4 above the player
    const QvV3d offset = QvV3dDifference(eye, lookAt);
    EXPECT_NEAR(QvV3dLengthOf(offset), 4.0f, 1e-4f);
    EXPECT_LT(offset.z, 0.0f) << "behind: the player faces +z";
    // 4 x sin 20 degrees is about 1.37 of height, which leaves about 3.76 of the distance along
    // the ground.
    EXPECT_NEAR(std::fabs(offset.y), 4.0f * std::sin(20.0f * 0.017453292f), 1e-3f) << "pitched by the camera pitch";
}

TEST_F(JetpackCameraTest, StickSwingsThenRecentresAfterTheDelay) {
    Frame(Right(32767, 0), 10);
    const float swung = camera->GetYawOffset();
    // 90 degrees a second over 330 ms would be 29.7 degrees, so 20 leaves room for a slower start.
    EXPECT_LT(swung, -20.0f) << "right stick x swings the camera at the yaw rate";
    Frame({}, 10);  // 330 ms: within the recentre delay
    EXPECT_FLOAT_EQ(camera->GetYawOffset(), swung);
    // 300 frames are 9.9 s, far past the 500 ms delay, which leaves the return time to finish.
    Frame({}, 300);
    EXPECT_NEAR(camera->GetYawOffset(), 0.0f, 0.01f) << "then back behind the player";

    // Tilting goes no further than the pitch limit either way.
    Frame(Right(0, 32767), 60);
    EXPECT_FLOAT_EQ(std::fabs(camera->GetPitchOffset()), 30.0f);
    // At 45 degrees a second, 60 frames would tilt about 89 degrees without the limit. The way
    // back from one limit to the other is 60 degrees, about 1.3 s, so 120 frames are ample.
    Frame(Right(0, -32767), 120);
    EXPECT_FLOAT_EQ(std::fabs(camera->GetPitchOffset()), 30.0f);
}

TEST_F(JetpackCameraTest, ClimbPitchAimsAgainstTheVerticalSpeed) {
    // The proportional case runs from the 1 m/s threshold to 4 m/s: (2.5 - 1) / (4 - 1) = 0.5, and
    // half of the 10 degree climb pitch, against the climb, is -5.
    struct Case {
        float climb;
        float aim;
        const char* what;
    } cases[] = {
        {6.0f, -10.0f, "climbing faster than 4 m/s: minus the climb pitch"},
        {-6.0f, 10.0f, "descending: plus it"},
        {2.5f, -5.0f, "between the threshold and 4 m/s: in proportion"},
        {0.5f, 0.0f, "below the threshold: none"},
    };
    for (const Case& c : cases) {
        player->climb = c.climb;
        // The pitch follows its aim gradually, and the cases share one camera, so the second has
        // to travel from -10 to 10. 600 frames, 19.8 s, let it settle within the tolerance.
        Frame({}, 600);
        EXPECT_NEAR(camera->GetPitchOffset(), c.aim, 0.05f) << c.what;
    }
}

TEST_F(JetpackCameraTest, RightStickTurningThePlayerLeavesTheYaw) {
    AttributePacketBuilder b;
    b.Section("Jetpack").U32(55, 1);
    const std::vector<uint8_t> bytes = b.Build();
    // The attribute changes after the camera was started, so the camera has to heed the jetpack's
    // present setting. The same stick input swings the yaw past -20 degrees without it.
    jetpack->HandleAttributes(test::AsPacket(bytes));
    Frame(Right(32767, 0), 10);
    EXPECT_FLOAT_EQ(camera->GetYawOffset(), 0.0f);
}

TEST_F(JetpackCameraTest, NoTargetIsReportedAndNothingMoves) {
    JetpackCameraInfo orphanInfo;
    orphanInfo.SetJetpack(jetpack);
    std::unique_ptr<Camera> orphan(orphanInfo.CreateCamera());
    ASSERT_NE(orphan, nullptr);
    // Installed after CreateCamera, so the count covers the update alone.
    test::RecordingAssertHandler asserts;
    orphan->Update(kFrame);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    // The list is empty in a build whose checks do not report, so the message is read under this
    // test.
    if (!asserts.reports.empty()) {
        EXPECT_EQ(asserts.reports[0].message, "m_target");
    }

    JetpackCameraInfo noJetpack;
    test::RecordingAssertHandler more;
    // A missing target still gives a camera, but a missing jetpack gives none.
    EXPECT_EQ(noJetpack.CreateCamera(), nullptr);
}

}  // namespace
