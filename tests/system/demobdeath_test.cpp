// Map demoB's deaths, played in-process on the manual clock: the NPC that
// the player's rounds hit flinches and, after enough of them, dies into its
// ragdoll, which falls and rests on the ground; the player killed by the
// NPC's fire falls as its ragdoll and comes back whole at the checkpoint it
// started from, where the NPC, its fight ended, fights it again once it is
// seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/simmanager/simmanager.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/gun/gun.h"
#include "modules/gun/weaponfire.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/combat/playerdeathstates.h"
#include "modules/player/player.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/inventory.h"
#include "physics/ragdoll/ragdoll.h"
#include "platform/input/pads.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "statemachine/statemachine.h"
#include "tests/system/demobfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/src/qvvector.h"

namespace {

using TOVU::StateMachineSys::DeathSM;
using TOVU::StateMachineSys::NPCShotPainSM;
using TOVU::StateMachineSys::PlayerDeathSM;
using TOVU::StateMachineSys::PlayerLowerBodySM;

class DemoBDeathTest : public test::DemoBTest {
protected:
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    // Loads demoB, the test holding the player's pad.
    void LoadDemoBWithPad() {
        platform::input::InsertPad(0);
        ASSERT_NO_FATAL_FAILURE(LoadDemoB());
        player = Find<Player>(sampledata::kDemoBPlayer);
        npc = Find<CombatNPC>(sampledata::kDemoBNpc);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(npc, nullptr);
    }

    // The machine of the class in a character's tree, or null.
    static StateMachine* FindMachine(Sentient* who, uint32_t classId) {
        std::vector<StateMachine*> open{who->GetRootStateMachine()};
        while (!open.empty()) {
            StateMachine* m = open.back();
            open.pop_back();
            if (m == nullptr) continue;
            if (m->GetClassID() == classId) return m;
            open.push_back(m->GetNext());
            open.push_back(m->GetFirstChild());
        }
        return nullptr;
    }
    static std::string StateOf(Sentient* who, uint32_t classId) {
        StateMachine* m = FindMachine(who, classId);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    static std::string RootState(Sentient* who) {
        StateMachine* root = who->GetRootStateMachine();
        return root != nullptr && root->GetStateName() != nullptr ? root->GetStateName() : "";
    }
    static std::string Anim(Animated* who) {
        const AnimViewInfo* view = who->GetAnimViewInfo();
        const char* name = view != nullptr ? ChrCntl_GetStateName(view) : nullptr;
        return name != nullptr ? name : "";
    }
    static Ragdoll* RagdollOf(Animated* who) {
        const AnimViewInfo* view = who->GetAnimViewInfo();
        return view != nullptr ? view->m_Ragdoll : nullptr;
    }
    static int RagdollMode(Animated* who) {
        const Ragdoll* ragdoll = RagdollOf(who);
        return ragdoll != nullptr ? ragdoll->GetMode() : 0;
    }
    // A round of `damage` from `owner`'s gun, fired from 5 m off `victim`
    // along `from` at its centre, through the game's own shot.
    static void Shoot(Sentient* owner, Entity* weapon, Entity* victim, const QvV3d& from, float damage) {
        QvV3d target{};
        victim->GetCentre(target);
        const QvV3d origin = QvV3dSum(target, QvV3dScaled(from, 5.0f / QvV3dLengthOf(from)));
        const QvV3d direction = QvV3dDifference(target, origin);
        BulletFireInfo round(owner, weapon, 1, QvV3dLengthOf(direction) + 1.0f, damage, 0, 0, &origin, direction,
                             nullptr, nullptr, 0.0f, 0.0f, DAMAGE_TYPE_BULLET, 1, nullptr, nullptr, 0, 0, 0.0f,
                             0.0f);
        round.Fire();
    }
    // The lowest and highest body of a ragdoll in the world, and the
    // fastest one's speed.
    struct Bodies {
        float lowest = 1e9f, highest = -1e9f, fastest = 0.0f;
    };
    static Bodies BodiesOf(const Ragdoll* ragdoll) {
        Bodies out;
        for (PhysicsKit::RigidBody* body : ragdoll->GetRigidBodies()) {
            const PhysicsKit::Vector4 at = body->GetPosition();
            const PhysicsKit::Vector4 v = body->GetLinearVelocity();
            out.lowest = std::min(out.lowest, at.y);
            out.highest = std::max(out.highest, at.y);
            out.fastest = std::max(out.fastest, QvV3dLengthOf(QvV3d{v.x, v.y, v.z}));
        }
        return out;
    }

    Player* player = nullptr;
    CombatNPC* npc = nullptr;
};

// The player's rounds from in front of the NPC: the first makes it flinch,
// its chest and head thrown back; the tenth (100 health, 10 a round) kills
// it, and it falls as its ragdoll and lies still on the ground until it is
// taken away.
TEST_F(DemoBDeathTest, TheNpcHitFlinchesAndAfterTenRoundsDiesIntoItsRagdoll) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoBWithPad());
    Frames(60);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    const QvV3d ahead = npc->GetAt();
    const QvV3d headBefore = QvV3dDifference(FramePosition(npc, "m_head"), npc->GetPosition());
    EXPECT_EQ(RagdollMode(npc), Ragdoll::MODE_INACTIVE);

    Shoot(player, pistol, npc, ahead, 10.0f);
    Frame();
    EXPECT_EQ(npc->GetHealth(), 90.0f);
    EXPECT_EQ(RootState(npc), "pain");
    ASSERT_NE(FindMachine(npc, NPCShotPainSM::kClassID), nullptr);
    // A pain by its gun, stance and the bone hit.
    EXPECT_NE(Anim(npc).find("_pain_"), std::string::npos) << Anim(npc);
    Frames(10);
    // The flinch shows: the head has gone back against the NPC's facing.
    const QvV3d headFlinched = QvV3dDifference(FramePosition(npc, "m_head"), npc->GetPosition());
    const QvV3d facing = npc->GetAt();
    EXPECT_LT(QvV3dDot(headFlinched, facing), QvV3dDot(headBefore, ahead) - 0.1f) << "the head's reach ahead";
    // Half a second of flinch, and it is back at its fight.
    for (int i = 0; i < 60 && FindMachine(npc, NPCShotPainSM::kClassID) != nullptr; ++i) Frame();
    EXPECT_EQ(FindMachine(npc, NPCShotPainSM::kClassID), nullptr);
    EXPECT_NE(RootState(npc), "pain");
    EXPECT_EQ(RagdollMode(npc), Ragdoll::MODE_INACTIVE) << "alive, it animates";

    for (int round = 2; round <= 10; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(npc->IsDead());
        Shoot(player, pistol, npc, npc->GetAt(), 10.0f);
        Frames(20);
    }
    ASSERT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), npc);
    EXPECT_TRUE(npc->IsDead());
    EXPECT_EQ(RootState(npc), "death");
    EXPECT_EQ(StateOf(npc, DeathSM::kClassID), "deathAnim");
    EXPECT_EQ(Anim(npc), "death");
    // Its death is its ragdoll, free in the world from where it stood.
    ASSERT_EQ(RagdollMode(npc), Ragdoll::MODE_FREE);
    const Ragdoll* ragdoll = RagdollOf(npc);
    ASSERT_FALSE(ragdoll->GetRigidBodies().empty());
    // Five seconds later it lies on the ground: every body low, none below
    // the ground, none moving.
    Frames(300);
    ASSERT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), npc);
    ASSERT_EQ(RagdollMode(npc), Ragdoll::MODE_FREE);
    const Bodies lying = BodiesOf(ragdoll);
    EXPECT_LT(lying.highest, 0.6f);
    EXPECT_GT(lying.lowest, 0.0f);
    EXPECT_LT(lying.fastest, 0.15f);
    // Once its ragdoll has played out (ten seconds) and a second more, it
    // is taken away.
    int sinceDeath = 20 + 300;
    for (; sinceDeath < 900 && Find<CombatNPC>(sampledata::kDemoBNpc) != nullptr; ++sinceDeath) Frame();
    EXPECT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), nullptr);
    EXPECT_NEAR(sinceDeath, 660, 20);
    ExpectNoFaultReports();
}

// The player, on its pad, walks up the arena into the NPC's sight and stands
// there until the NPC's own rounds kill it: it falls as its ragdoll and, its
// death played, comes back whole at the start checkpoint. The NPC, its enemy
// gone, ends its fight and waits where it is (its machine has no way back to
// its patrol); the player seen again, it fights once more. The level's music
// plays the combat event while the NPC fights and the ambient one while it
// waits.
TEST_F(DemoBDeathTest, ThePlayerKilledByTheNpcsFireFallsRespawnsAndIsFoughtAgain) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoBWithPad());
    const Checkpoint* checkpoint = Checkpoint::FindStartCheckpoint();
    ASSERT_NE(checkpoint, nullptr);
    QvMatrix start{};
    checkpoint->GetMatrix(start);
    auto* gun = dynamic_cast<Gun*>(npc->GetActiveGun());
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(GameMusicEvents::GetSingletonPtr(), nullptr);
    const GameMusicEvents& music = GameMusicEvents::GetSingleton();
    const CombatKnowledge* knowledge = npc->GetCombatKnowledge();
    const float full = player->GetHealthRecord()->GetMaxHealth();
    EXPECT_EQ(player->GetHealth(), full);
    int frame = 0;
    const auto step = [&] {
        Frame();
        ++frame;
    };
    const auto steps = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) step();
    };
    // The music's table reads the NPCs on its own tick, a frame behind: the
    // event it plays where the NPC's fighting held over two frames.
    bool wasInCombat = false;
    int wrongMusic = 0;
    const auto checkMusic = [&] {
        const bool inCombat = CombatNPC::IsAnyNPCInCombat();
        if (inCombat == wasInCombat && music.GetCurrentSlot() != (inCombat ? 1u : 0u)) ++wrongMusic;
        wasInCombat = inCombat;
    };
    // The walk the fight's pad script makes, up the arena between the steps.
    platform::input::PadState forward;
    forward.thumbLY = 32767;
    const auto walk = [&] {
        platform::input::SetPadState(0, forward);
        steps(sampledata::kDemoBFightWalkFrames);
        platform::input::SetPadState(0, platform::input::PadState{});
    };
    steps(sampledata::kDemoBFightWalkFrom);
    walk();
    steps(30);
    const QvV3d walked = player->GetPosition();
    EXPECT_GT(walked.z, start.pos.z + 10.0f);
    EXPECT_EQ(knowledge->GetTargetEntity(), nullptr) << "seen as it walked";

    // It stands still; the NPC sees it and shoots it down with the rounds
    // it carries. Each fall of the player's health is one round's damage, in
    // a frame the NPC's gun fires, and names the NPC.
    AmmoStore& rounds = npc->GetAmmoStore();
    const uint32_t type = gun->GetAmmoType();
    int seen = -1, hits = 0, fightFrames = 0;
    uint32_t clip = gun->GetClipAmmo();
    float health = player->GetHealth();
    while (frame < 6000 && !player->IsDead()) {
        step();
        SCOPED_TRACE(frame);
        checkMusic();
        fightFrames += wasInCombat;
        if (seen < 0 && knowledge->GetTargetEntity() == player) seen = frame;
        if (player->GetHealth() < health) {
            ++hits;
            EXPECT_NE(gun->GetClipAmmo(), clip) << "hurt with no round fired";
            EXPECT_EQ(health - player->GetHealth(), rounds.GetDamage(type));
            DamageData last;
            player->GetHealthRecord()->GetLastDamage(&last, nullptr);
            EXPECT_EQ(last.m_pInstigator.Get(), static_cast<Entity*>(npc));
        }
        clip = gun->GetClipAmmo();
        health = player->GetHealth();
        EXPECT_NEAR(player->GetPosition().z, walked.z, 0.05f) << "it moved";
    }
    const int killed = frame;
    ASSERT_TRUE(player->IsDead());
    EXPECT_EQ(player->GetHealth(), 0.0f);
    EXPECT_EQ(rounds.GetDamage(type), 4.0f);
    EXPECT_EQ(hits, 25);
    EXPECT_GT(seen, 0);
    EXPECT_GT(fightFrames, 600);
    // Its death machine starts at its next tick.
    steps(20);
    EXPECT_EQ(StateOf(player, PlayerLowerBodySM::kClassID), "death");
    EXPECT_NE(FindMachine(player, PlayerDeathSM::kClassID), nullptr);
    EXPECT_EQ(Anim(player), "unarmed_s_death");
    ASSERT_EQ(RagdollMode(player), Ragdoll::MODE_FREE);

    // Its enemy dead, the NPC ends its fight at once: alert state 3 and its
    // idle, and the music turns back to the ambient event.
    EXPECT_EQ(RootState(npc), "enemiesDefeated");
    EXPECT_EQ(knowledge->GetAlertState(), uint32_t(CombatKnowledge::ALERT_SEARCHING));
    EXPECT_EQ(knowledge->GetTargetEntity(), nullptr);
    EXPECT_NE(Anim(npc).find("idle"), std::string::npos) << Anim(npc);
    EXPECT_FALSE(CombatNPC::IsAnyNPCInCombat());
    EXPECT_EQ(music.GetCurrentSlot(), 0u);
    const QvV3d waits = npc->GetPosition();

    // The player falls where it stood and, five seconds on, lies still
    // there, the NPC waiting all the while.
    for (int i = 0; i < 300; ++i) {
        step();
        checkMusic();
        EXPECT_EQ(RootState(npc), "enemiesDefeated") << frame;
    }
    ASSERT_TRUE(player->IsDead());
    const Bodies lying = BodiesOf(RagdollOf(player));
    EXPECT_LT(lying.highest, 0.6f);
    EXPECT_GT(lying.lowest, 0.0f);
    EXPECT_LT(lying.fastest, 0.15f);
    EXPECT_NEAR(player->GetPosition().z, walked.z, 0.05f);

    // The death played and a second more, it comes back whole at the
    // checkpoint, facing as it does, and animates again.
    for (int i = 0; i < 900 && player->IsDead(); ++i) {
        step();
        checkMusic();
    }
    const int respawned = frame;
    ASSERT_FALSE(player->IsDead());
    EXPECT_EQ(player->GetHealth(), full);
    EXPECT_NEAR(player->GetPosition().x, start.pos.x, 0.05f);
    EXPECT_NEAR(player->GetPosition().z, start.pos.z, 0.05f);
    EXPECT_NEAR(player->GetMatrix()->at.x, start.at.x, 1e-3f);
    EXPECT_NEAR(player->GetMatrix()->at.z, start.at.z, 1e-3f);
    steps(30);
    EXPECT_TRUE(player->GetCharacterProxy()->IsSupported());
    EXPECT_NEAR(player->GetPosition().y, start.pos.y, 0.05f);
    EXPECT_EQ(FindMachine(player, PlayerDeathSM::kClassID), nullptr);
    EXPECT_EQ(StateOf(player, PlayerLowerBodySM::kClassID), "idle");
    EXPECT_EQ(RagdollMode(player), Ragdoll::MODE_INACTIVE);
    // Out of its sight at the checkpoint, the NPC still waits where it was,
    // not on its patrol.
    EXPECT_EQ(RootState(npc), "enemiesDefeated");
    EXPECT_EQ(knowledge->GetTargetEntity(), nullptr);
    EXPECT_LT(QvV3dLengthOf(QvV3dDifference(npc->GetPosition(), waits)), 0.5f);
    EXPECT_EQ(music.GetCurrentSlot(), 0u);

    // It walks up into the NPC's sight again, and the NPC fights it again.
    platform::input::SetPadState(0, forward);
    int again = -1;
    for (uint32_t i = 0; i < 600 && again < 0; ++i) {
        if (i == sampledata::kDemoBFightWalkFrames) platform::input::SetPadState(0, platform::input::PadState{});
        step();
        checkMusic();
        if (knowledge->GetTargetEntity() == player) again = frame;
    }
    platform::input::SetPadState(0, platform::input::PadState{});
    ASSERT_GT(again, 0);
    steps(60);
    EXPECT_NE(RootState(npc), "enemiesDefeated");
    EXPECT_NE(RootState(npc), "patrol");
    EXPECT_EQ(knowledge->GetAlertState(), uint32_t(CombatKnowledge::ALERT_COMBAT));
    EXPECT_TRUE(CombatNPC::IsAnyNPCInCombat());
    EXPECT_EQ(music.GetCurrentSlot(), 1u);
    EXPECT_EQ(wrongMusic, 0);
    std::printf("seen at %d, killed at %d by %d hits (%u rounds left), respawned at %d, seen again at %d (%s)\n",
                seen, killed, hits, rounds.GetCount(type), respawned, again, RootState(npc).c_str());
    ExpectNoFaultReports();
}

// The player holds its aim on the NPC while its rounds kill it: the dead
// NPC stops being a target at once, so the lock on it, the aim's marker
// over it and the player's aiming pose end on the next pass, and the aim
// still held does not take its body again while it lies there.
TEST_F(DemoBDeathTest, TheNpcsDeathEndsTheLockOnItAndItsMarker) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoBWithPad());
    Frames(60);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    platform::input::PadState aim;
    aim.analog[platform::input::kAnalogLeftTrigger] = 255;
    platform::input::SetPadState(0, aim);
    for (int i = 0; i < 60 && player->GetTarget() != npc; ++i) Frame();
    ASSERT_EQ(player->GetTarget(), static_cast<Entity*>(npc));
    Frame();
    EXPECT_TRUE(player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_TRUE(player->GetStatusDisplay().aimShown);

    // Rounds from the player's side until it dies; each leaves the lock on.
    for (int round = 0; round < 10 && !npc->IsDead(); ++round) {
        Shoot(player, pistol, npc, QvV3dDifference(player->GetPosition(), npc->GetPosition()), 20.0f);
        if (!npc->IsDead()) {
            Frames(20);
            EXPECT_EQ(player->GetTarget(), static_cast<Entity*>(npc)) << "lost before its death";
        }
    }
    ASSERT_TRUE(npc->IsDead());
    Frames(2);
    EXPECT_EQ(player->GetTarget(), nullptr);
    EXPECT_FALSE(player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_FALSE(player->GetStatusDisplay().aimShown) << "the marker stays on the dead NPC";
    // Its body lies there for seconds yet; the aim held does not lock on it.
    for (int i = 0; i < 120; ++i) {
        Frame();
        ASSERT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), npc);
        ASSERT_EQ(player->GetTarget(), nullptr) << i;
    }
    platform::input::SetPadState(0, platform::input::PadState{});
    ExpectNoFaultReports();
}

// What a respawn gives the player back: its health and armour as the
// level started it, at the checkpoint; its gun and the rounds it carries
// stay as they were when it fell (a respawn is not the level loaded
// again), and it fires and reloads from them.
TEST_F(DemoBDeathTest, ARespawnRestoresHealthAndArmourAndKeepsTheRoundsCarried) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoBWithPad());
    Frames(60);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    const uint32_t type = pistol->GetAmmoType();
    AmmoStore& carried = player->GetAmmoStore();
    EXPECT_EQ(pistol->GetClipAmmo(), sampledata::kDemoBPistolClip);
    // Five rounds fired, one press each.
    platform::input::PadState fire;
    fire.analog[platform::input::kAnalogRightTrigger] = 255;
    for (int i = 0; i < 5; ++i) {
        platform::input::SetPadState(0, fire);
        Frames(10);
        platform::input::SetPadState(0, platform::input::PadState{});
        Frames(20);
    }
    const uint32_t clip = pistol->GetClipAmmo(), store = carried.GetCount(type);
    ASSERT_EQ(clip, sampledata::kDemoBPistolClip - 5);
    // Killed by the NPC's round.
    auto* gun = dynamic_cast<Gun*>(npc->GetActiveGun());
    ASSERT_NE(gun, nullptr);
    Shoot(npc, gun, player, QvV3dDifference(npc->GetPosition(), player->GetPosition()), 500.0f);
    Frame();
    ASSERT_TRUE(player->IsDead());
    int frames = 0;
    for (; frames < 900 && player->IsDead(); ++frames) Frame();
    ASSERT_FALSE(player->IsDead());
    PlayerHealth* health = player->GetHealthRecord();
    EXPECT_EQ(health->GetHealth(), player->GetSettings()->GetInitialHealth());
    EXPECT_EQ(health->GetArmour(), player->GetSettings()->GetInitialArmour());
    EXPECT_EQ(player->GetActiveItem(), static_cast<Item*>(pistol));
    EXPECT_EQ(pistol->GetClipAmmo(), clip);
    EXPECT_EQ(carried.GetCount(type), store);
    // Back on its feet it fires the clip out and reloads from what it carries.
    Frames(30);
    for (uint32_t shot = 0; shot < clip + 1; ++shot) {
        platform::input::SetPadState(0, fire);
        Frames(6);
        platform::input::SetPadState(0, platform::input::PadState{});
        Frames(14);
    }
    EXPECT_EQ(pistol->GetClipAmmo(), sampledata::kDemoBPistolClip - 1);
    EXPECT_EQ(carried.GetCount(type), store - sampledata::kDemoBPistolClip);
    ExpectNoFaultReports();
}

}  // namespace
