// Map demoB's aimed shots from the player's side: the player walks up the
// arena, holds the left trigger to lock on to the NPC and taps the right
// trigger. Each tap fires one round, a press of a single frame included; the
// NPC's rounds hit back and the player flinches; all along, from the lock-on
// through the shots and the flinch back to the aimed idle, the gun arm stays
// raised ahead.
#include <gtest/gtest.h>

#include <string>

#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/player.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "platform/input/pads.h"
#include "statemachine/statemachinetree.h"
#include "tests/system/demobfixture.h"

namespace {

using TOVU::StateMachineSys::PlayerPainSM;
using TOVU::StateMachineSys::PlayerTargetLockedOnSM;

class DemoBAimShotTest : public test::DemoBTest {};

TEST_F(DemoBAimShotTest, AimedShotsKeepTheGunArmRaisedThroughTheShotsAndTheFlinch) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    ASSERT_TRUE(player != nullptr && npc != nullptr);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);

    // Walk ahead for 3 s, then lock on; taps of 6 frames every 40 frames,
    // the last one a single frame.
    constexpr int kWalkFrom = 60, kAimFrom = kWalkFrom + 180, kFireFrom = kAimFrom + 42, kTaps = 8;
    constexpr int kEnd = kFireFrom + 40 * kTaps + 60;
    const auto pressed = [](int f) {
        const int tap = (f - kFireFrom) / 40, at = (f - kFireFrom) % 40;
        return f >= kFireFrom && tap < kTaps && at < (tap == kTaps - 1 ? 1 : 6);
    };
    const uint32_t rounds = pistol->GetClipAmmo();
    const float health = player->GetHealth();
    int lockedFrames = 0, flinchFrames = 0, lowered = 0;
    bool aimed = false;
    std::string firstLowered;
    for (int f = 0; f < kEnd; ++f) {
        platform::input::PadState pad;
        if (f >= kWalkFrom && f < kAimFrom) pad.thumbLY = 32767;
        if (f >= kAimFrom) pad.analog[platform::input::kAnalogLeftTrigger] = 255;
        if (pressed(f)) pad.analog[platform::input::kAnalogRightTrigger] = 255;
        platform::input::SetPadState(0, pad);
        // Each tap has fired its round before the next one.
        if (pressed(f) && !pressed(f - 1)) {
            EXPECT_EQ(pistol->GetClipAmmo(), rounds - (f - kFireFrom) / 40) << f;
        }
        Frame();
        if (player->GetStateMachineTree().FindByClassID(PlayerTargetLockedOnSM::kClassID) == nullptr) continue;
        ++lockedFrames;
        flinchFrames += player->GetStateMachineTree().FindByClassID(PlayerPainSM::kClassID) != nullptr;
        // The gun hand well ahead of the shoulder (0.45 m raised, none
        // hanging at the hip), from the first frame the aim has raised it.
        const QvV3d hand = FramePosition(player, "r_hand");
        const QvV3d shoulder = FramePosition(player, "r_upArm");
        const QvV3d ahead = player->GetAt();
        const bool raised = (hand.x - shoulder.x) * ahead.x + (hand.z - shoulder.z) * ahead.z > 0.35f;
        aimed = aimed || raised;
        if (aimed && !raised) {
            if (lowered++ == 0) {
                char tree[2048] = {};
                player->GetStateMachineTree().DumpToText(tree, sizeof tree);
                firstLowered = "frame " + std::to_string(f) + ":\n" + tree;
            }
        }
    }
    // It stayed locked on from the aim to the end, every tap fired one
    // round, the NPC's rounds hit back and the player flinched at them.
    EXPECT_EQ(lockedFrames, kEnd - kAimFrom);
    EXPECT_EQ(pistol->GetClipAmmo(), rounds - kTaps);
    EXPECT_LT(player->GetHealth(), health);
    EXPECT_GT(flinchFrames, 0);
    EXPECT_TRUE(aimed);
    EXPECT_EQ(lowered, 0) << firstLowered;
    ExpectNoFaultReports();
}

// Locked on, a one-frame tap fires its round in the frame of the press
// wherever it falls: in the aimed idle, while a flinch plays, and right
// after one, while the flinch's layer still blends out (before, a tap
// there waited the whole 0.3 s of the blend).
TEST_F(DemoBAimShotTest, ATapFiresInItsOwnFrameDuringAndRightAfterAFlinch) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    constexpr int kWalkFrom = 60, kAimFrom = kWalkFrom + 180, kEnd = kAimFrom + 600;
    enum Moment { kIdle, kDuringFlinch, kAfterFlinch, kMoments };
    const char* const names[kMoments] = {"aimed idle", "during a flinch", "after a flinch"};
    bool fired[kMoments] = {}, tried[kMoments] = {};
    // Taps 40 frames apart at least, so that each finds the gun ready and a
    // flinch tapped after has ended on its own.
    int painFrames = 0, sincePain = -1, lastTap = -40;
    for (int f = 0; f < kEnd && !(fired[kIdle] && fired[kDuringFlinch] && fired[kAfterFlinch]); ++f) {
        const bool pain = player->GetStateMachineTree().FindByClassID(PlayerPainSM::kClassID) != nullptr;
        painFrames = pain ? painFrames + 1 : 0;
        if (pain) sincePain = 0;
        else if (sincePain >= 0) ++sincePain;
        int moment = kMoments;
        if (f >= kAimFrom + 60 && f - lastTap >= 40) {
            if (painFrames == 2 && !tried[kDuringFlinch]) moment = kDuringFlinch;
            else if (sincePain == 3 && !tried[kAfterFlinch]) moment = kAfterFlinch;
            else if (sincePain > 60 && !tried[kIdle]) moment = kIdle;
        }
        platform::input::PadState pad;
        if (f >= kWalkFrom && f < kAimFrom) pad.thumbLY = 32767;
        if (f >= kAimFrom) pad.analog[platform::input::kAnalogLeftTrigger] = 255;
        if (moment != kMoments) {
            pad.analog[platform::input::kAnalogRightTrigger] = 255;
            tried[moment] = true;
            lastTap = f;
            if (moment == kAfterFlinch) {
                EXPECT_TRUE(player->IsSecondarySlotStopping(0)) << "the flinch blends out";
            }
            if (moment == kIdle) {
                EXPECT_FALSE(player->IsSecondarySlotBusy(0));
            }
        }
        platform::input::SetPadState(0, pad);
        const uint32_t rounds = pistol->GetClipAmmo();
        Frame();
        if (moment == kMoments) continue;
        fired[moment] = pistol->GetClipAmmo() == rounds - 1;
        EXPECT_TRUE(fired[moment]) << names[moment] << ", frame " << f;
    }
    for (int m = 0; m < kMoments; ++m) EXPECT_TRUE(tried[m]) << names[m];
    ExpectNoFaultReports();
}

}  // namespace
