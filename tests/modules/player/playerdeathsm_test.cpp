// The player's pain, death and upper-body flinch: names by item class and
// direction, the death's hand-to-hand shortcut, its 1.0 s delay and the
// multiplayer wait, the permissions taken and given back, and the two pain
// gates side by side.
#include "modules/player/combat/playerdeathsm.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/camera/cameramanager.h"
#include "modules/checkpoint/checkpoint.h"
#include "tools/streamwriter/lebytes.h"
#include "modules/multiplayer/multiplayer.h"
#include "modules/player/combat/playerdeathstates.h"
#include "modules/player/combat/playerpainsm.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/playerupperbodysm.h"
#include "modules/ui/uimpstatsscreen.h"
#include "tests/modules/ui/uimanagerstage.h"
#include "system/localplayercount.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerDeathSM;
using TOVU::StateMachineSys::PlayerPainSM;
using TOVU::StateMachineSys::PlayerUpperBodySM;
using TOVU::StateMachineSys::TransitionData;

class PlayerDeathTest : public PlayerFixture {
protected:
    // The match-ended flag and the local player count are static and outlive a test. They are
    // reset here so that a test that stops at a failed ASSERT leaves them clean for the next one.
    void TearDown() override {
        Multiplayer::SetMatchEnded(false);
        LocalPlayerCount::Reset();
        PlayerFixture::TearDown();
    }
    // Makes a player and runs two ticks so that its machines are under way before a test hurts it.
    // Null comes back if the player could not be made, and the callers assert on that.
    Player* Started() {
        Player* p = MakePlayer(1);
        if (p != nullptr) Ticks(2);
        return p;
    }
    // An empty name means that the player has no death machine at present, either before a death
    // or after the respawn.
    static std::string DeathState(Player* p) {
        StateMachine* m = FindMachine(p, PlayerDeathSM::kClassID);
        return m != nullptr ? m->GetStateName() : "";
    }
    // Ticks until the death machine is in the state; whether it got there.
    bool TickUntilDeathState(Player* p, const char* state, int most = 30) {
        // The state is looked at before each tick, so a machine already there is not moved on; the
        // look after the loop covers the last tick.
        for (int i = 0; i < most; ++i) {
            if (DeathState(p) == state) return true;
            TickAll();
        }
        return DeathState(p) == state;
    }
};

// Classes 0 and 4 share the unarmed names and 2 and 3 the rifle's. The aim pose is part of the
// rifle names, so they cannot be put together from a class prefix alone.
TEST(PlayerPainNames, FollowTheItemClassAndWhetherTheBlowCameFromBehind) {
    const struct {
        uint32_t animClass;
        const char* behind;
        const char* front;
    } cases[] = {
        {0, "unarmed_s_pain_behind", "unarmed_s_pain_front_gut"},
        {4, "unarmed_s_pain_behind", "unarmed_s_pain_front_gut"},
        {1, "pistol_s_pain_behind", "pistol_s_pain_front_gut"},
        {2, "rifle_s_pain_aimpose_behind", "rifle_s_pain_aimpose_front_gut"},
        {3, "rifle_s_pain_aimpose_behind", "rifle_s_pain_aimpose_front_gut"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PlayerPainSM::PainAnimFor(c.animClass, true), c.behind) << c.animClass;
        EXPECT_STREQ(PlayerPainSM::PainAnimFor(c.animClass, false), c.front) << c.animClass;
    }
    // A class past the known ones has no name, so a caller has to be ready for null.
    EXPECT_EQ(PlayerPainSM::PainAnimFor(5, false), nullptr);
}

TEST_F(PlayerDeathTest, ASinglePlayerDeathPlaysWaitsOneSecondRespawnsAndGivesThePermissionsBack) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Damage(p, 1000.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
    EXPECT_EQ(DeathState(p), "start");
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_death"));
    // The low four bits of the upper body's flags and the low six of the logical word are the
    // permissions, and the first tick of the death takes them away together.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 0u);
    EXPECT_EQ(*p->GetLogicalInfo() & 0x3Fu, 0u);
    ASSERT_TRUE(TickUntilDeathState(p, "delay"));
    EXPECT_FALSE(p->IsStatusSwitchSet(Player::STATUS_AWAITING_RESPAWN)) << "single player";
    // 29 ticks stay inside the second and two more pass it, so the pair brackets the delay without
    // resting on the exact tick.
    Ticks(29);
    EXPECT_TRUE(p->IsDead()) << "still waiting";
    Ticks(2);
    EXPECT_FALSE(p->IsDead()) << "respawned as the delay was left";
    EXPECT_EQ(FindMachine(p, PlayerDeathSM::kClassID), nullptr);
    // 15 & ~1 is 14: three of the four upper-body permissions are back and the lowest stays off.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 15u & ~1u) << "idle again: use is the whole body's";
    EXPECT_EQ(*p->GetLogicalInfo(), 0x3Fu);
}

// A single-player level has no spawn points: the player comes back whole at
// the checkpoint it started from, facing as it does, not where it fell.
TEST_F(PlayerDeathTest, ASinglePlayerRespawnTakesTheStartCheckpointsPlace) {
    test::AttributePacketBuilder b;
    // At (6, 0, -4), facing -x.
    const float rows[4][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {6, 0, -4}};
    const std::vector<uint8_t> m = test::MatrixRowsBytes(rows);
    b.Create("Checkpoint").Instance(Guid(0xC, 0, 0, 1)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
    // The default flag is what lets FindStartCheckpoint find this one, as checked below.
    b.Section("Checkpoint").U32(Checkpoint::CMD_Flags, Checkpoint::FLAG_DEFAULT);
    // The class may have been registered earlier in the same run, so it is asked for first.
    if (!CClassFactory::IsRegistered("Checkpoint"))
        CClassFactory::Register("Checkpoint", CreateFromPacket<Checkpoint>, sizeof(Checkpoint));
    // The checkpoint has to exist before the player is made, since the player comes back to the
    // one it started from.
    Create(b);
    ASSERT_NE(Checkpoint::FindStartCheckpoint(), nullptr);
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Damage(p, 1000.0f);
    TickAll();
    ASSERT_TRUE(p->IsDead());
    // The player must have died somewhere else, or the position checks after the respawn would
    // prove nothing.
    EXPECT_NE(p->GetPosition().x, 6.0f);
    // 90 ticks leave room for the death animation and the one-second delay; the loop ends as soon
    // as the player lives again.
    for (int i = 0; i < 90 && p->IsDead(); ++i) TickAll();
    ASSERT_FALSE(p->IsDead());
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), p->GetHealthRecord()->GetMaxHealth());
    EXPECT_NEAR(p->GetPosition().x, 6.0f, 1e-4f);
    EXPECT_NEAR(p->GetPosition().z, -4.0f, 1e-4f);
    EXPECT_NEAR(p->GetMatrix()->at.x, -1.0f, 1e-4f);
}

// A death raised again once the player is back in "idle" (after a respawn,
// or straight from a whole-body use) starts the death machine again.
TEST_F(PlayerDeathTest, EveryDeathRaisedAtIdleOrDuringAUseRespawns) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    // The second round starts from the state the first respawn left, which shows that the death
    // can be entered again.
    for (int round = 0; round < 2; ++round) {
        Damage(p, 1000.0f);
        TickAll();
        ASSERT_EQ(LowerBodyState(p), "death") << round;
        for (int i = 0; i < 90 && p->IsDead(); ++i) TickAll();
        EXPECT_FALSE(p->IsDead()) << round;
        // The lower body is looked at one tick after the respawn, when it has gone from "death"
        // back to "idle".
        TickAll();
        EXPECT_EQ(LowerBodyState(p), "idle") << round;
    }
    Gun* gun = MakeGun(1, 1, 30, 30, true, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    platform::input::PadState fire;
    // A full pull of the trigger. The pad is not released afterwards, so the death has to win over
    // a use that is still being asked for.
    fire.analog[platform::input::kAnalogRightTrigger] = 255;
    ASSERT_TRUE(platform::input::SetPadState(0, fire));
    Ticks(2);
    ASSERT_EQ(LowerBodyState(p), "useItem");
    Damage(p, 1000.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
    // The death leaves "useItem" from outside, so the nested use machine must be removed with that
    // state and not run on beside the death.
    EXPECT_EQ(FindMachine(p, TOVU::StateMachineSys::PlayerFullBodyUseItemSM::kClassID), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(1)) << "the use machine went with its state";
    for (int i = 0; i < 90 && p->IsDead(); ++i) TickAll();
    EXPECT_FALSE(p->IsDead());
}

TEST_F(PlayerDeathTest, AHandToHandKillSkipsTheDeathAnimation) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Damage(p, 1000.0f, DAMAGE_TYPE_HANDTOHAND);
    TickAll();
    // One tick after the blow the machine is already in "delay", where another kind of damage
    // would show "start".
    EXPECT_EQ(DeathState(p), "delay");
    EXPECT_FALSE(p->IsAnimPlaying("unarmed_s_death"));
}

TEST_F(PlayerDeathTest, AMultiplayerDeathWaitsForTheMatchAndShowsTheOverlayUnlessTheMatchEnded) {
    for (bool ended : {false, true}) {
        Multiplayer::SetMatchEnded(ended);
        // The stage lives for one pass of the loop, so an overlay from the first pass cannot be
        // counted in the second.
        test::UIManagerStage screens(UIScreenManager::MODE_MULTIPLAYER);
        LocalPlayerCount::SetCount(2);
        ASSERT_TRUE(LocalPlayerCount::IsMultiplayer());
        // The second pass uses another id and stands 5 m aside, apart from the first pass's
        // player.
        Player* p = MakePlayer(ended ? 2 : 1, nullptr, {ended ? 5.0f : 0.0f, 0, 0});
        ASSERT_NE(p, nullptr);
        Ticks(2);
        Damage(p, 1000.0f);
        TickAll();
        ASSERT_TRUE(TickUntilDeathState(p, "delay"));
        EXPECT_TRUE(p->IsStatusSwitchSet(Player::STATUS_AWAITING_RESPAWN)) << ended;
        const std::vector<UIMPStatsScreen*> overlays = screens.Overlays();
        // Fatal, because the lines below read the first overlay. A match that has ended shows
        // none.
        ASSERT_EQ(overlays.size(), ended ? 0u : 1u);
        if (!ended) {
            EXPECT_EQ(overlays[0]->GetPlayer(), int32_t(p->GetPlayerIndex()));
            EXPECT_STREQ(overlays[0]->GetMovieName(), "mppause");
        }
        // 60 ticks are about twice the delay that ends a single player's death.
        Ticks(60);
        EXPECT_EQ(DeathState(p), "delay") << "no time limit while the match keeps the player waiting";
        // Clearing the switch is what lets the player go. The second has long passed by now, so
        // the next tick respawns it at once.
        p->SetStatusSwitch(Player::STATUS_AWAITING_RESPAWN, false);
        TickAll();
        EXPECT_FALSE(p->IsDead());
        EXPECT_EQ(DeathState(p), "");
        // The machines are ended while this pass's screens still exist, and the emptied list keeps
        // the next pass to its own player.
        for (Player* q : madePlayers) q->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
    }
}

TEST_F(PlayerDeathTest, ADelayWithoutFloatDataAssertsAndNeverHolds) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    PlayerDeathSM* death = MakeMachine<PlayerDeathSM>(p);
    ASSERT_NE(death, nullptr);
    // Making the machine is enough to take the permissions; no tick has run since.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 0u);
    TransitionData none{};
    // The condition needs a float for its delay. Data of the int type and no data at all are both
    // refused with a report, and false keeps the machine where it is.
    none.m_typeID = TOVU::StateMachineSys::c_SMIntDataID;
    none.m_int = 1;
    {
        test::RecordingAssertHandler asserts;
        EXPECT_FALSE(death->EvaluateTransition(GetGameTimeMs(), kFrame, PlayerDeathSM::kDeathCond_RespawnReady, &none));
        EXPECT_FALSE(death->EvaluateTransition(GetGameTimeMs(), kFrame, PlayerDeathSM::kDeathCond_RespawnReady, nullptr));
        EXPECT_EQ(asserts.reports.size(), test::Reported(2));
    }
    *p->GetLogicalInfo() = 0;
    delete death;
    // The word was set to 0 just before the delete, so the six bits can only come from the
    // machine's end.
    EXPECT_EQ(*p->GetLogicalInfo(), 0x3Fu) << "given back as a whole group";
}

// While walking the lower body does not take pain, so the upper body does:
// after 2000 ms, not 1500, and as a layered flinch.
TEST_F(PlayerDeathTest, TheUpperBodyFlinchesLayeredOnlyMoreThanTwoSecondsAfterTheLastPain) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    Pad(0, false, 32767, 0);
    Ticks(3);
    ASSERT_EQ(LowerBodyState(p), "walkRun");
    StateMachine* upper = FindMachine(p, PlayerUpperBodySM::kClassID);
    ASSERT_NE(upper, nullptr);
    // The stamp and the local copy are taken with no tick between them, so both hold the same
    // time.
    p->GetHealthRecord()->SetLastPainTime(GetGameTimeMs());
    const uint32_t last = GetGameTimeMs();
    while (GetGameTimeMs() - last < 1500) TickAll();
    Damage(p, 1.0f);
    TickAll();
    // Past 1500 ms but short of 2000 the blow is ignored. It must not restart the wait either, or
    // the next blow, about half a second later, would be ignored too.
    EXPECT_STREQ(upper->GetStateName(), "idle");
    EXPECT_EQ(LowerBodyState(p), "walkRun");
    while (GetGameTimeMs() - last <= 2000) TickAll();
    Damage(p, 1.0f);
    TickAll();
    EXPECT_STREQ(upper->GetStateName(), "pain");
    auto* pain = static_cast<PlayerPainSM*>(FindMachine(p, PlayerPainSM::kClassID));
    ASSERT_NE(pain, nullptr);
    EXPECT_EQ(pain->GetPainMode(), uint32_t{PlayerPainSM::PAIN_LAYERED});
    // The flinch stamps its own time, so the next wait is counted from here.
    EXPECT_EQ(p->GetHealthRecord()->GetLastPainTime(), GetGameTimeMs());
    EXPECT_TRUE(p->IsSecondarySlotBusy(0)) << "the flinch is layered";
    EXPECT_EQ(LowerBodyState(p), "walkRun");
}

// Standing, the lower body flinches with the whole body; a blow from behind
// picks the behind animation.
TEST_F(PlayerDeathTest, TheLowerBodyFlinchesWithTheWholeBodyAndFindsTheBlowsDirection) {
    Player* p = Started();
    ASSERT_NE(p, nullptr);
    p->GetHealthRecord()->SetLastPainTime(0);
    // With the last pain at 0, 100 ticks carry the clock past the wait before a new flinch.
    Ticks(100);
    // The player faces +z, so an attacker at z = -3 stands behind it.
    test::TestCharacter* behind = MakeCharacter(7, {0, 0, -3});
    ASSERT_NE(behind, nullptr);
    DamageData d(behind, behind, 1.0f, 1, nullptr, nullptr, nullptr, nullptr, 0);
    // The message is sent directly because the blow needs an attacker, whose place gives its
    // direction. One point of damage hurts without killing.
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), p);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "pain");
    auto* pain = static_cast<PlayerPainSM*>(FindMachine(p, PlayerPainSM::kClassID));
    ASSERT_NE(pain, nullptr);
    EXPECT_EQ(pain->GetPainMode(), uint32_t{PlayerPainSM::PAIN_WHOLE_BODY});
    EXPECT_TRUE(pain->IsHitFromBehind());
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_pain_behind"));
    Ticks(10);
    EXPECT_EQ(FindMachine(p, PlayerPainSM::kClassID), nullptr) << "ends with its animation";
}

}  // namespace
