// Targets: the search modes, the passive searches' turn by frame count,
// the aiming lock (press, hold, switch, release, the wrap of its clock and
// the targeted-by link), the lock-on strafe codes and names, a lock-on
// built without a target, and the targeting camera's distance test.
#include "modules/player/combat/playertargetingsm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/camera/camerablender.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/targetingcamera.h"
#include "modules/player/combat/playerpassivetargetingsm.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "modules/player/utils/playercamera.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerPassiveTargetingSM;
using TOVU::StateMachineSys::PlayerTargetingModes;
using TOVU::StateMachineSys::PlayerTargetLockedOnSM;
using TOVU::StateMachineSys::PlayerTargetingSM;

class PlayerTargetingTest : public PlayerFixture {
protected:
    void TearDown() override {
        MainLoop::Render::ResetFrameCount();
        PlayerFixture::TearDown();
    }
    // The left trigger (logical button 3) and the left stick from the next update.
    static void LockPad(bool held, int16_t lx = 0, int16_t ly = 0) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogLeftTrigger] = held ? 255 : 0;
        state.thumbLX = lx;
        state.thumbLY = ly;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    // A character registered as a target of the type at the position.
    Entity* Target(uint32_t n, const QvV3d& pos, uint32_t type = 0) {
        test::TestCharacter* c = MakeCharacter(n, pos);
        if (c != nullptr) targeting->AddTarget(TargetingInfo(c), type);
        return c;
    }
    // Ticks with the frame counter as the render poll keeps it.
    void RenderedTicks(int n) {
        for (int i = 0; i < n; ++i) {
            TickAll();
            MainLoop::Render::CountFrame();
        }
    }
};

TEST(PlayerTargetingModesTable, TheSixModeRecordsAreExact) {
    const struct {
        const TargetingModeParameters& mode;
        uint32_t type;
        float range, yaw, pitch;
        uint32_t lose, score, flags;
    } cases[] = {
        {PlayerTargetingModes::kPassiveJetpack, 4, -1.0f, 3.1415927f, 3.1415927f, 0, 0, 1},
        {PlayerTargetingModes::kPassiveUseObject, 5, -1.0f, 1.0471976f, 3.1415927f, 0, 0, 1},
        {PlayerTargetingModes::kPassiveHandToHand, 0, 1.4f, 3.1415927f, 3.1415927f, 0, 1, 3},
        {PlayerTargetingModes::kAim, 0, -1.0f, 1.0471976f, 0.7853982f, 3000, 1, 1},
        {PlayerTargetingModes::kAimInWallCover, 0, -1.0f, 0.7853982f, 1.0471976f, 3000, 1, 0xB},
        {PlayerTargetingModes::kAimAtFocusObjects, 1, -1.0f, 1.0471976f, 0.7853982f, 3000, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mode.targetType, c.type);
        EXPECT_EQ(c.mode.range, c.range);
        EXPECT_EQ(c.mode.maxHorizontalAngle, c.yaw);
        EXPECT_EQ(c.mode.maxVerticalAngle, c.pitch);
        EXPECT_EQ(c.mode.loseTargetTime, c.lose);
        EXPECT_EQ(c.mode.scoreType, c.score);
        EXPECT_EQ(c.mode.flags, c.flags);
        EXPECT_EQ(c.mode.pfnCompare, nullptr);
    }
}

TEST_F(PlayerTargetingTest, OnePassiveSearchRunsPerFrameByTheFrameCountAndClearBitsGiveNone) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Entity* near = Target(7, {0, 0, 1.0f});
    ASSERT_NE(near, nullptr);
    MainLoop::Render::ResetFrameCount();
    RenderedTicks(2);  // frames 0 and 1: the jetpack and use-object searches
    EXPECT_EQ(p->GetHandToHandTarget(), nullptr);
    RenderedTicks(1);  // frame 2: hand to hand
    EXPECT_EQ(p->GetHandToHandTarget(), near);
    EXPECT_EQ(p->GetMountableEntity(), nullptr) << "no jetpack registered";
    *p->GetLogicalInfo() &= ~0xEu;
    RenderedTicks(1);
    EXPECT_STREQ(FindMachine(p, PlayerPassiveTargetingSM::kClassID)->GetStateName(), "disabled");
    EXPECT_EQ(p->GetHandToHandTarget(), nullptr);
    *p->GetLogicalInfo() |= 8;
    RenderedTicks(4);
    EXPECT_EQ(p->GetHandToHandTarget(), near) << "searched again within three frames";
}

TEST_F(PlayerTargetingTest, APressLocksTheTargetAheadAHoldKeepsItAndLettingGoReleasesItAfter200Ms) {
    Player* p = MakePlayer(1);
    Player* other = MakePlayer(2, nullptr, {0, 0, 6});
    ASSERT_TRUE(p && other);
    targeting->AddTarget(TargetingInfo(other), 0);
    // The clock is about to wrap: its u32 differences must stay right.
    g_gameTime.unscaledMs = 0xFFFFFF00u;
    Ticks(2);
    LockPad(true);
    TickAll();
    EXPECT_EQ(p->GetTarget(), other);
    EXPECT_TRUE(p->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_EQ(other->GetTargetedBy(), p);
    auto* lock = static_cast<PlayerTargetingSM*>(FindMachine(p, PlayerTargetingSM::kClassID));
    ASSERT_NE(lock, nullptr);
    Ticks(12);  // held across the wrap
    EXPECT_LT(g_gameTime.unscaledMs, 0x1000u);
    EXPECT_STREQ(lock->GetStateName(), "targetLock");
    LockPad(false);
    Ticks(6);  // 200 ms: kept
    EXPECT_EQ(p->GetTarget(), other);
    Ticks(2);
    EXPECT_STREQ(lock->GetStateName(), "noTarget");
    EXPECT_EQ(p->GetTarget(), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_EQ(other->GetTargetedBy(), nullptr);
}

TEST_F(PlayerTargetingTest, NothingAheadLeavesNoTargetAndANewPressSwitchesTargets) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Entity* behind = Target(7, {0, 0, -5});
    ASSERT_NE(behind, nullptr);
    Ticks(2);
    LockPad(true);
    Ticks(2);
    EXPECT_EQ(p->GetTarget(), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_STREQ(FindMachine(p, PlayerTargetingSM::kClassID)->GetStateName(), "noTarget");

    Entity* a = Target(8, {-1, 0, 5});
    Entity* b = Target(9, {1, 0, 6});
    ASSERT_TRUE(a && b);
    LockPad(false);
    TickAll();
    LockPad(true);
    TickAll();
    Entity* first = p->GetTarget();
    ASSERT_TRUE(first == a || first == b);
    LockPad(false);
    TickAll();
    LockPad(true);
    TickAll();
    Entity* second = p->GetTarget();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a tap while locked picks another";
    p->SetStateFlag(PlayerTargetingSM::STATE_FLAG_FOCUS);
    LockPad(false);
    TickAll();
    LockPad(true);
    TickAll();
    EXPECT_EQ(p->GetTarget(), second) << "in focus mode a tap does not switch";
    p->ResetStateFlag(PlayerTargetingSM::STATE_FLAG_FOCUS);
}

TEST(PlayerLockOnStrafe, CodesComeFromTheStickWithThresholdPointThree) {
    using S = PlayerTargetLockedOnSM::StrafeDirection;
    const struct {
        float x, y;
        uint32_t code;
    } cases[] = {
        {0.29f, -0.29f, 0}, {0.0f, 0.0f, 0},  {-0.5f, 0.0f, 3}, {0.5f, 0.0f, 4}, {0.0f, 0.3f, 3},
        {0.0f, -0.3f, 1},   {0.4f, -0.9f, 2}, {-0.3f, 0.1f, 3}, {0.3f, 0.9f, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(S::DirectionFor(c.x, c.y), c.code) << c.x << ", " << c.y;
    EXPECT_STREQ(PlayerTargetLockedOnSM::StrafeAnimFor(0, 1, false), "pistol_s_aim_idle");
    EXPECT_STREQ(PlayerTargetLockedOnSM::StrafeAnimFor(2, 3, true), "rifle_c_aim_walk_forward_right");
    EXPECT_STREQ(PlayerTargetLockedOnSM::StrafeAnimFor(3, 4, false), "unarmed_s_run_backward_left");
    EXPECT_STREQ(PlayerTargetLockedOnSM::StrafeAnimFor(0, 0, true), "unarmed_c_idle_alert");
    EXPECT_STREQ(PlayerTargetLockedOnSM::ReloadAnimFor(2, false), "smg_s_aim_reload");
    EXPECT_STREQ(PlayerTargetLockedOnSM::ReloadAnimFor(2, true), "rifle_c_aim_reload");
    EXPECT_EQ(PlayerTargetLockedOnSM::ReloadAnimFor(0, false), nullptr);
}

TEST_F(PlayerTargetingTest, ALockOnWithoutATargetAssertsAndEndsAndAnyLockOnSetsAllLogicalBitsAfter) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Ticks(2);
    PlayerTargetLockedOnSM* lockOn = nullptr;
    {
        test::RecordingAssertHandler asserts;
        lockOn = MakeMachine<PlayerTargetLockedOnSM>(p);
        ASSERT_NE(lockOn, nullptr);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(asserts.reports.size(), 1u);
            EXPECT_EQ(asserts.reports[0].message, "m_pTarget");
        }
    }
    EXPECT_TRUE(lockOn->EvaluateTransition(GetGameTimeMs(), kFrame, PlayerTargetLockedOnSM::kLockOnCond_TargetGone,
                                           nullptr));
    EXPECT_EQ(*p->GetLogicalInfo(), 0x3Fu) << "untouched";
    *p->GetLogicalInfo() = 1;
    delete lockOn;
    EXPECT_EQ(*p->GetLogicalInfo(), 63u);
}

TEST_F(PlayerTargetingTest, TheTargetingCameraShowsOnlyBeyondOnePointEightAndReleasesHarmlessly) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    test::TestCharacter* t = MakeCharacter(7, {0, 0, 1.8f});
    ASSERT_NE(t, nullptr);
    TargetingCameraInfo* info = nullptr;
    t->SetPosition({0, 0, 1.8f});
    const QvV3d at = t->GetPosition();
    const QvV3d from = p->GetPosition();
    const float d = (at.x - from.x) * (at.x - from.x) + (at.y - from.y) * (at.y - from.y) +
                    (at.z - from.z) * (at.z - from.z);
    PlayerCamera::UpdateTargetingCamera(p, t, &info);
    EXPECT_EQ(info != nullptr, d > 3.24f) << "strictly beyond: " << d;
    t->SetPosition({0, 0, 3.0f});
    PlayerCamera::UpdateTargetingCamera(p, t, &info);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetSettings()->m_player.Get(), p);
    EXPECT_EQ(info->GetSettings()->m_target.Get(), t);
    PlayerCamera::UpdateTargetingCamera(p, nullptr, &info);
    EXPECT_EQ(info, nullptr) << "the target lost, the camera goes";
    PlayerCamera::UpdateTargetingCamera(p, t, &info);
    ASSERT_NE(info, nullptr);
    PlayerCamera::ReleaseTargetingCamera(p, &info);
    EXPECT_EQ(info, nullptr);
    PlayerCamera::ReleaseTargetingCamera(p, &info);
    EXPECT_EQ(info, nullptr);
}

// The player keeps the description his load made and each aim makes it anew
// in its place (the target of this aim, nothing of the last), so an aim takes
// no memory; the stack pops it without destroying it. An aim while another
// holds it gets a description of its own, destroyed when it is released.
TEST_F(PlayerTargetingTest, AnAimMakesThePlayersKeptDescriptionAnew) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    test::TestCharacter* near = MakeCharacter(7, {0, 0, 3.0f});
    test::TestCharacter* far = MakeCharacter(8, {0, 0, 6.0f});
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    PlayerCamera::PrepareTargetingCamera(p);
    CameraInfo* kept = p->GetKeptTargetingCamera();
    ASSERT_NE(kept, nullptr);
    TargetingCameraInfo* info = nullptr;
    PlayerCamera::UpdateTargetingCamera(p, near, &info);
    ASSERT_EQ(info, kept);
    EXPECT_FALSE(info->GetDeleteOnPop());
    CameraBlender* blender = CameraManager::GetSingleton().GetBlender(p->GetPlayerIndex());
    ASSERT_NE(blender, nullptr);
    EXPECT_TRUE(blender->HoldsCameraInfo(kept));
    info->GetSettings()->m_sideOffset = 0.75f;
    // A second aim while the first holds it.
    TargetingCameraInfo* other = nullptr;
    PlayerCamera::UpdateTargetingCamera(p, far, &other);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, info);
    EXPECT_TRUE(other->GetDeleteOnPop());
    PlayerCamera::ReleaseTargetingCamera(p, &other);
    PlayerCamera::ReleaseTargetingCamera(p, &info);
    EXPECT_FALSE(blender->HoldsCameraInfo(kept));
    EXPECT_EQ(p->GetKeptTargetingCamera(), kept);
    // The next aim: the same description, made anew for its target.
    PlayerCamera::UpdateTargetingCamera(p, far, &info);
    ASSERT_EQ(info, kept);
    EXPECT_EQ(info->GetSettings()->m_target.Get(), far);
    EXPECT_EQ(info->GetSettings()->m_player.Get(), p);
    EXPECT_EQ(info->GetSettings()->m_sideOffset, TargetingCameraSettings{}.m_sideOffset);
    PlayerCamera::ReleaseTargetingCamera(p, &info);
}

// An aim released and another started inside the camera update (by a
// camera of the stack, say): the release's pop waits for the update's end,
// so the kept description is still the stack's and the new aim gets one of
// its own; after the update the stack holds the new aim's description on
// the base, with no empty entry.
TEST_F(PlayerTargetingTest, AnAimReleasedAndRestartedInsideTheCameraUpdateLeavesTheStackWhole) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    test::TestCharacter* far = MakeCharacter(8, {0, 0, 6.0f});
    ASSERT_NE(far, nullptr);
    PlayerCamera::PrepareTargetingCamera(p);
    CameraInfo* kept = p->GetKeptTargetingCamera();
    CameraBlender* blender = CameraManager::GetSingleton().GetBlender(p->GetPlayerIndex());
    ASSERT_TRUE(kept != nullptr && blender != nullptr);
    test::TestInfo base("base", {0, 0, 0});
    blender->PushCameraInfo(p->GetPlayerIndex(), &base, 0.0f, CAMERA_BLEND_CUT);
    TargetingCameraInfo* info = nullptr;
    PlayerCamera::UpdateTargetingCamera(p, far, &info);
    ASSERT_EQ(info, kept);
    TargetingCameraInfo* again = nullptr;
    // The base camera still blends out under the aim's, so it updates.
    base.onUpdate = [&] {
        if (info == nullptr) return;
        PlayerCamera::ReleaseTargetingCamera(p, &info);
        EXPECT_TRUE(blender->HoldsCameraInfo(kept)) << "its pop is queued";
        PlayerCamera::UpdateTargetingCamera(p, far, &again);
    };
    blender->Update();
    EXPECT_EQ(info, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, kept);
    EXPECT_TRUE(again->GetDeleteOnPop());
    ASSERT_EQ(blender->GetStackTop(), 1);
    EXPECT_EQ(blender->GetStackEntry(0), &base);
    EXPECT_EQ(blender->GetStackEntry(1), again);
    EXPECT_FALSE(blender->HoldsCameraInfo(kept));
    PlayerCamera::ReleaseTargetingCamera(p, &again);
    blender->PopCameraInfo(p->GetPlayerIndex(), &base, 0.0f, CAMERA_BLEND_CUT, 0);
    EXPECT_EQ(blender->GetStackTop(), -1);
}

// A player destroyed while his aim's description is on his camera stack,
// between two camera updates or inside one with the aim's pop queued: the
// stack lets go of it as he ends, so it is left as before the aim and the
// next updates show the base's camera alone, with no empty entry and no
// camera of the ended aim (which would look for its player) updated.
TEST_F(PlayerTargetingTest, APlayerDestroyedAimingLeavesHisCameraStackAsBeforeTheAim) {
    test::TestCharacter* far = MakeCharacter(8, {0, 0, 6.0f});
    ASSERT_NE(far, nullptr);
    uint32_t n = 0;
    for (const bool insideUpdate : {false, true}) {
        SCOPED_TRACE(insideUpdate ? "inside the camera update, its pop queued" : "between two camera updates");
        Player* p = MakePlayer(++n);
        ASSERT_NE(p, nullptr);
        const uint32_t index = p->GetPlayerIndex();
        PlayerCamera::PrepareTargetingCamera(p);
        CameraInfo* kept = p->GetKeptTargetingCamera();
        CameraBlender* blender = CameraManager::GetSingleton().GetBlender(index);
        ASSERT_TRUE(kept != nullptr && blender != nullptr);
        test::TestInfo base("base", {3.0f, 0, 0});
        blender->PushCameraInfo(index, &base, 0.0f, CAMERA_BLEND_CUT);
        // A modifier that moves nothing: its camera updates after the others.
        test::TestInfo shake("shake", {0, 0, 0}, {0, 0, 0}, 0.0f, true);
        blender->PushCameraInfo(index, &shake, 0.0f, CAMERA_BLEND_CUT);
        TargetingCameraInfo* info = nullptr;
        PlayerCamera::UpdateTargetingCamera(p, far, &info);
        ASSERT_EQ(info, kept);
        Ticks(5);
        test::RecordingAssertHandler asserts;
        auto destroy = [&] {
            madePlayers.erase(std::remove(madePlayers.begin(), madePlayers.end(), p), madePlayers.end());
            p->GetStateMachineTree().RemoveRoot();
            delete p;
            p = nullptr;
        };
        if (insideUpdate) {
            shake.onUpdate = [&] {
                if (p == nullptr) return;
                PlayerCamera::ReleaseTargetingCamera(p, &info);
                EXPECT_TRUE(blender->HoldsCameraInfo(kept)) << "its pop is queued";
                destroy();
            };
            TickAll();
            ASSERT_EQ(p, nullptr);
        } else {
            destroy();
        }
        ASSERT_EQ(blender->GetStackTop(), 0);
        EXPECT_EQ(blender->GetStackEntry(0), &base);
        EXPECT_EQ(blender->GetStackEntry(1), nullptr);
        Ticks(3);
        EXPECT_EQ(blender->GetStackTop(), 0);
        EXPECT_FLOAT_EQ(blender->GetPosition().x, 3.0f);
        EXPECT_FLOAT_EQ(blender->GetFieldOfView(), 1.0f);
        for (uint32_t slot = 0; slot < MAX_CAMERA_BLENDS; ++slot) {
            const CameraBlender::ActiveCamera& active = blender->GetActiveCamera(slot);
            EXPECT_TRUE(active.camera == nullptr || active.camera->GetCameraInfo() == &base) << slot;
        }
        EXPECT_EQ(asserts.reports.size(), 0u) << ::testing::PrintToString(asserts.Expressions());
        // A camera manager of its own for each case: the slots start over.
        CameraManager::Destroy();
        CameraManager::Create();
    }
}

}  // namespace
