// An armed guard's fight end to end on a small level: it hears the
// player's shot, prepares (drawing its rifle) and fights with it, its bursts reach the
// player's health, and a team-mate stepping into the line of fire stops
// the bursts before any shot.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "modules/npc/npcscheduler.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "tests/modules/npc/gunfightfixture.h"

namespace {

using namespace TOVU::StateMachineSys;

const Guid kRifle(0x69, 0, 0, 1);

class GunFightLevelTest : public test::GunFightTest {
protected:
    void SetUp() override {
        test::GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::BuildGuardLevelTablesFrom(smHeap));
        scheduler = std::make_unique<NPCScheduler>(1);
        Graph();
        Wall({0, -0.5f, 0}, {30, 0.5f, 30});  // the ground
        // The rifle the guard spawns with: a clip of 30.
        StoreGun(kRifle, -1, 5.0f, 30, 300);
    }
    void TearDown() override {
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        scheduler.reset();
        test::GunFightTest::TearDown();
    }
    // A body of the character in the layer bullets hit and sight passes.
    void HitBox(Entity* owner, const QvV3d& at) {
        auto* box = new PhysicsKit::BoxShape({0.4f, 1.0f, 0.4f, 0}, 0.0f);
        PhysicsKit::RigidBody* body = test::AddBody(*world, box, test::Point(at.x, at.y, at.z), PhysicsKit::MOTION_FIXED,
                                                    CollisionFilter::MakeFilterInfo(14, 0, owner->GetCollisionId()));
        box->RemoveReference();
        ASSERT_NE(body, nullptr);
        PhysicsProperty::SetEntityPtr(*body, owner);
    }
    std::string GuardState() const {
        StateMachine* root = guard->GetRootStateMachine();
        return root != nullptr ? root->GetStateName() : "";
    }
    // The scheduler's thinking, then the guard's tick (and the shots its
    // fire animations make).
    void Think(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            g_gameTime.gameMs += 33;
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler.get());
            Tick(guard);
            FireAnimatedShot(guard);
            seen.insert(GuardState());
        }
    }

    std::unique_ptr<NPCScheduler> scheduler;
    CombatNPC* guard = nullptr;
    std::set<std::string> seen;
};

TEST_F(GunFightLevelTest, AGuardThatHearsAShotFightsWithItsRifleUntilATeamMateStepsIntoTheLine) {
    test::TestCharacter* player = MakeCharacter(1, {1, 0, 9}, 9);
    ASSERT_NE(player, nullptr);
    player->player = true;
    // The player's health takes what its damage messages bring.
    player->onMessage = [player](const CMsg& msg) {
        if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDamage)) player->health -= DamageData::FromMsg(msg)->m_fDamage;
    };
    player->health = 100.0f;
    Gun* playerGun = MakeGun(9, 10);
    ASSERT_NE(playerGun, nullptr);
    playerGun->PickUp(player, false);
    guard = MakeNPC(1, [](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(kRifle).data(), 16); },
                    {1, 0, 1});
    ASSERT_NE(guard, nullptr);
    Gun* rifle = guard->FindGunInInventory();
    ASSERT_NE(rifle, nullptr);
    rifle->SetNPCAnimType(Gun::NPCANIMTYPE_RIFLE);
    // Spawned loaded from the rounds it carries, the rest in the guard's store.
    EXPECT_EQ(rifle->GetClipAmmo(), 30u);
    EXPECT_FALSE(rifle->HasInfiniteAmmo());
    guard->SetActiveItem(nullptr);  // carried, not held: the preparation draws it
    // A team-mate, away from the line of fire for now.
    CombatNPC* mate = MakeNPC(2, nullptr, {6, 0, 1});
    ASSERT_NE(mate, nullptr);
    mate->GetStateMachineTree().RemoveRoot();
    SetSeconds(1.0f);
    Think(3);

    // The player's shot: the guard prepares, then fights with its gun.
    Sound(CombatPerception::SOUND_GUNFIRE, playerGun, player->GetPosition());
    for (int i = 0; i < 300 && GuardState() != "gunCombat"; ++i) Think(1);
    ASSERT_EQ(GuardState(), "gunCombat");
    EXPECT_EQ(guard->GetCombatKnowledge()->GetTargetEntity(), player);
    EXPECT_TRUE(seen.count("prepCombat"));
    EXPECT_EQ(guard->GetActiveItem(), rifle);
    StateMachine* fight = guard->GetRootStateMachine()->GetFirstChild();
    ASSERT_NE(fight, nullptr);
    EXPECT_EQ(fight->GetClassID(), GunCombatSM::kClassID);

    // Its bursts reach the player (whose body the bullets meet).
    HitBox(player, {1, 1, 9});
    for (int i = 0; i < 300 && player->health == 100.0f; ++i) Think(1);
    EXPECT_LT(player->health, 100.0f);
    ASSERT_FALSE(player->damage.empty());
    EXPECT_EQ(player->damage.back().m_pInstigator.Get(), guard);

    // The team-mate steps into the line of fire: no burst fires a shot.
    mate->SetPosition({1, 0, 5});
    // A burst under way fires to its end; the line is tested as one begins.
    for (int i = 0; i < 300 && guard->GetStateMachineTree().FindByClassID(BurstFireSM::kClassID) != nullptr; ++i)
        Think(1);
    const float health = player->health;
    const uint32_t clip = rifle->GetClipAmmo();
    Think(90);
    EXPECT_EQ(player->health, health);
    EXPECT_EQ(rifle->GetClipAmmo(), clip);
    EXPECT_EQ(GuardState(), "gunCombat");
}

}  // namespace
