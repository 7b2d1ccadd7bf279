// Map demoB's walls give cover: the player walks on its pad to the wall
// behind the start, faces it close by and presses A; it puts its back to the
// wall under the cover camera, the stick walks it along the wall, and A
// again leaves cover.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/core/camera/camerablender.h"
#include "framework/core/camera/cameramanager.h"
#include "modules/camera/wallcovercamera.h"
#include "modules/player/player.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/player/wallcover/playerwallcoversm.h"
#include "platform/input/pads.h"
#include "statemachine/statemachine.h"
#include "tests/system/demobfixture.h"

namespace {

using TOVU::StateMachineSys::PlayerLowerBodySM;
using TOVU::StateMachineSys::PlayerWallCoverSM;
using TOVU::StateMachineSys::StateMachine;

class DemoBCoverTest : public test::DemoBTest {
protected:
    PlayerWallCoverSM* Cover() const {
        return static_cast<PlayerWallCoverSM*>(player->GetStateMachineTree().FindByClassID(PlayerWallCoverSM::kClassID));
    }
    std::string StateOf(uint32_t classId) const {
        const StateMachine* m = player->GetStateMachineTree().FindByClassID(classId);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    // The view's right on the ground as the camera looks now: yaw 0 looks
    // along +z, and the right is the view's facing crossed with up.
    QvV3d ScreenRight() const {
        const QvV3d* angles = CameraManager::GetSingleton().GetCameraAt(player->GetPlayerIndex());
        const float yaw = angles != nullptr ? angles->y : 0.0f;
        return {-std::cos(yaw), 0.0f, std::sin(yaw)};
    }
    // The left stick that walks the player along the world direction
    // (x, z) as the camera looks now.
    void Steer(float x, float z) {
        const QvV3d right = ScreenRight();
        const float across = x * right.x + z * right.z;
        const float ahead = x * right.z - z * right.x;  // the view's facing is up x right
        const float scale = 32767.0f / std::fmax(std::fabs(ahead), std::fabs(across));
        platform::input::PadState state;
        state.thumbLX = int16_t(std::lround(across * scale));
        state.thumbLY = int16_t(std::lround(ahead * scale));
        platform::input::SetPadState(0, state);
    }
    static void Hold(int16_t lx = 0, bool a = false) {
        platform::input::PadState state;
        state.thumbLX = lx;
        state.analog[platform::input::kAnalogA] = a ? 255 : 0;
        platform::input::SetPadState(0, state);
    }
    void Press() {
        Hold(0, true);
        Frame();
        Hold();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    Player* player = nullptr;
};

TEST_F(DemoBCoverTest, APressFacingAWallPutsThePlayerInCoverAlongItUntilAPressLeaves) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    const float wall = -sampledata::kDemoBSize / 2;
    Frames(30);
    // Walk back to the wall at z = -20 until the player's middle is less
    // than the cover search's metre from it, then let go, facing it.
    for (int i = 0; i < 1200 && player->GetPosition().z > wall + 0.9f; ++i) {
        Steer(0.0f, -1.0f);
        Frame();
    }
    Hold();
    Frames(30);
    ASSERT_LT(player->GetPosition().z, wall + 1.0f) << "the walk did not reach the wall";
    ASSERT_LT(player->GetAt().z, -0.9f) << "the player does not face the wall";
    ASSERT_EQ(Cover(), nullptr);

    Press();
    Frames(2);
    PlayerWallCoverSM* cover = Cover();
    ASSERT_NE(cover, nullptr) << "lower body in \"" << StateOf(PlayerLowerBodySM::kClassID) << "\"";
    EXPECT_EQ(StateOf(PlayerLowerBodySM::kClassID), "wallCover");
    EXPECT_TRUE(player->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_IN_COVER));
    EXPECT_NEAR(cover->GetEntry().point.z, wall, 0.02f);
    EXPECT_NEAR(cover->GetEntry().normal.z, 1.0f, 1e-3f);
    for (int i = 0; i < 120 && StateOf(PlayerWallCoverSM::kClassID) != "idle"; ++i) Frame();
    ASSERT_EQ(StateOf(PlayerWallCoverSM::kClassID), "idle");
    // Its back is to the wall, just out from it, and the cover camera is
    // the one its view shows.
    EXPECT_NEAR(player->GetPosition().z, wall + 0.4f, 0.05f);
    EXPECT_NEAR(player->GetAt().z, 1.0f, 1e-3f);
    ASSERT_NE(cover->GetCoverCameraInfo(), nullptr);
    EXPECT_STREQ(cover->GetCoverCameraInfo()->GetName(), "Corner Camera");
    CameraManager& cameras = CameraManager::GetSingleton();
    const CameraBlender* blender = cameras.GetBlender(player->GetPlayerIndex());
    ASSERT_NE(blender, nullptr);
    ASSERT_GE(blender->GetStackTop(), 0);
    EXPECT_EQ(blender->GetStackEntry(uint32_t(blender->GetStackTop())), cover->GetCoverCameraInfo());
    Frames(60);  // the blend to it is over
    EXPECT_NE(dynamic_cast<WallCoverCamera*>(blender->GetActiveCamera(blender->GetActiveCameraIndex()).camera),
              nullptr);

    // The stick's x walks it along the wall towards that side of the view,
    // its back kept to the wall, and the camera goes with it.
    for (const int16_t lx : {int16_t(20000), int16_t(-20000)}) {
        SCOPED_TRACE(lx);
        const QvV3d from = player->GetPosition();
        const QvV3d right = ScreenRight();
        Hold(lx);
        Frames(60);
        EXPECT_EQ(StateOf(PlayerWallCoverSM::kClassID), "move");
        Hold();
        Frames(30);
        const QvV3d to = player->GetPosition();
        const float along = (to.x - from.x) * right.x + (to.z - from.z) * right.z;
        EXPECT_GT(lx > 0 ? along : -along, 0.5f) << "it did not walk along the wall the stick's way";
        EXPECT_NEAR(to.z, wall + 0.4f, 0.1f) << "it left the wall";
        EXPECT_NEAR(player->GetAt().z, 1.0f, 0.02f);
        // The cover camera looks back at the player from 4.5 m out along
        // the wall's normal.
        const QvV3d* eye = cameras.GetCameraPosition(player->GetPlayerIndex());
        ASSERT_NE(eye, nullptr);
        EXPECT_NEAR(eye->x, to.x, 0.3f) << "the camera stayed behind";
        EXPECT_NEAR(eye->z - to.z, 4.45f, 0.3f);
    }
    EXPECT_EQ(Cover(), cover);

    // A again leaves cover: the player stands free under its own camera
    // again, its flags back.
    Press();
    Frames(5);
    EXPECT_EQ(Cover(), nullptr);
    EXPECT_NE(StateOf(PlayerLowerBodySM::kClassID), "wallCover");
    EXPECT_FALSE(player->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_IN_COVER));
    ASSERT_GE(blender->GetStackTop(), 0);
    EXPECT_STRNE(blender->GetStackEntry(uint32_t(blender->GetStackTop()))->GetName(), "Corner Camera");
    ExpectNoFaultReports();
}

}  // namespace
