// The last NPC behaviours end to end on a small level of cover nodes, an
// abseil node and waypoints: a guard fights the player from cover, an
// abseiler descends on its rope firing, and a scripted sequence's order
// leaves an NPC defending its waypoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "framework/core/attributehandler/classfactory.h"
#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/npcscheduler.h"
#include "modules/npc/npcvariants.h"
#include "modules/npc/statemachines/aiscriptedsequencesm.h"
#include "modules/npc/statemachines/npcabseilsm.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "modules/npc/statemachines/npcvariantsm.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "tests/modules/npc/gunfightfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::AttributePacketBuilder;
using test::ToolkitNPC;

const Guid kRifle(0x69, 0, 0, 1);

class OrdersLevelTest : public test::GunFightTest {
protected:
    // A burst from cover or from the rope plays its fire animation to its
    // end.
    OrdersLevelTest() {
        moreAnims = {"rifle_s_abseil_aim_forward_shoot", "rifle_c_ready_cover_blind_shoot_over_shoot", "rifle_s_aim_peekshoot_peek_left",
                     "rifle_s_aim_peekshoot_shoot_left", "rifle_s_aim_peekshoot_duckback_left",
                     "rifle_s_aim_peekshoot_peek_right", "rifle_s_aim_peekshoot_shoot_right",
                     "rifle_s_aim_peekshoot_duckback_right"};
    }
    void SetUp() override {
        test::GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::BuildGuardLevelTablesFrom(smHeap));
        ASSERT_TRUE(BuildCoverStateTables(&smHeap));
        ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateTable(&smHeap));
        CClassFactory::Register("NPCGuard", CreateFromPacket<ToolkitNPC<NPCGuard>>, sizeof(ToolkitNPC<NPCGuard>));
        CoverHintNode::RegisterClass();
        cover = std::make_unique<CoverHintNodeManager>(16);
        scheduler = std::make_unique<NPCScheduler>(1);
        ASSERT_TRUE(NPCAbseilSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilCombatSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilPainSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilFallingDeathSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(DefendWayPointsSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(DefendWayPointsSM::BuildCombatStateTable(&smHeap));
        CClassFactory::Register("NPCAbseil", CreateFromPacket<ToolkitNPC<NPCAbseil>>, sizeof(ToolkitNPC<NPCAbseil>));
        CClassFactory::Register("AbseilHintNode", CreateFromPacket<AbseilHintNode>, sizeof(AbseilHintNode));
        abseil = std::make_unique<AbseilHintNodeManager>(16);
        waypoints = std::make_unique<WaypointSystem>(4);
        Graph();
        // The rifle an NPC spawns with.
        StoreGun(kRifle, -1, 5.0f, 30, 300);
    }
    void TearDown() override {
        RemoveCharacters();
        scheduler.reset();
        cover.reset();
        abseil.reset();
        waypoints.reset();
        test::GunFightTest::TearDown();
    }
    // An NPC of the class (instance {0xC, 0, 0, n}) holding the level's
    // rifle, spawned at the position; `more` adds commands.
    template <class Variant>
    Variant* Spawn(const char* cls, uint32_t n, const QvV3d& pos,
                   const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        auto* npc = SpawnArmed<Variant>(cls, n, pos, kRifle, more);
        if (npc == nullptr) return nullptr;
        if (Gun* rifle = npc->FindGunInInventory()) rifle->SetNPCAnimType(Gun::NPCANIMTYPE_RIFLE);
        return npc;
    }
    void Ground() { Wall({0, -0.5f, 0}, {30, 0.5f, 30}); }
    // An active cover node of the type (instance {0xCC, 0, 0, n}) facing +z.
    CoverHintNode* CoverNode(uint32_t n, const QvV3d& pos, uint32_t typeIndex) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("CoverHintNode").Instance(Guid(0xCC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CoverHintNode").U32(CoverHintNode::CMD_COVER_TYPE, typeIndex);
        Create(b);
        return Find<CoverHintNode>(Guid(0xCC, 0, 0, n));
    }
    // The player, whose health takes what its damage messages bring, and
    // its gun (whose shot the NPCs hear).
    test::TestCharacter* Player(const QvV3d& at) {
        test::TestCharacter* player = MakeCharacter(1, at, 9);
        if (player == nullptr) return nullptr;
        player->player = true;
        player->health = 100.0f;
        player->onMessage = [player](const CMsg& msg) {
            if (msg.Id != nullptr && msg.Id == GetMsgId(iMsgDamage))
                player->health -= DamageData::FromMsg(msg)->m_fDamage;
        };
        playerGun = MakeGun(9, 10);
        if (playerGun != nullptr) playerGun->PickUp(player, false);
        return player;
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
    // The fixture's run and walk animations carry no root motion: while a
    // path is followed, the NPC steps 0.1 m a tick towards `walkTo` (the
    // scenario's destination) as the animation would carry it.
    void Walk(CombatNPC* who) const {
        if (who->GetStateMachineTree().FindByClassID(FollowPathStateMachine::kClassID) == nullptr) return;
        const QvV3d at = who->GetPosition();
        const float d = FlatDistance(at, walkTo);
        if (d < 1e-4f) return;
        const float step = std::min(0.1f, d) / d;
        who->SetPosition({at.x + (walkTo.x - at.x) * step, at.y, at.z + (walkTo.z - at.z) * step});
    }
    static float FlatDistance(const QvV3d& a, const QvV3d& b) { return std::hypot(a.x - b.x, a.z - b.z); }
    static std::string StateName(StateMachine* m) { return m != nullptr ? m->GetStateName() : ""; }
    // The scheduler's thinking, then the NPC's tick (and the shots its
    // fire animations make); every state of its root and the chain of first
    // children is recorded.
    void Think(CombatNPC* who, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            g_gameTime.gameMs += 33;
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler.get());
            Tick(who);
            FireAnimatedShot(who);
            Walk(who);
            for (StateMachine* m = who->GetRootStateMachine(); m != nullptr; m = m->GetFirstChild())
                seen.insert(StateName(m));
        }
    }

    std::unique_ptr<CoverHintNodeManager> cover;
    std::unique_ptr<AbseilHintNodeManager> abseil;
    std::unique_ptr<WaypointSystem> waypoints;
    std::unique_ptr<NPCScheduler> scheduler;
    Gun* playerGun = nullptr;
    QvV3d walkTo{0, 0, 0};
    std::set<std::string> seen;
};

TEST_F(OrdersLevelTest, AGuardThatHearsThePlayerTakesCoverPeeksAndShootsFromIt) {
    test::TestCharacter* player = Player({2, 0, 12});
    ASSERT_TRUE(player != nullptr && playerGun != nullptr);
    Ground();
    // A low wall between the guard and the player, 10 m from the player.
    CoverHintNode* wall = CoverNode(1, {2, 0, 2}, 0);
    ASSERT_NE(wall, nullptr);
    auto* guard = Spawn<NPCGuard>("NPCGuard", 1, {0, 0, 0});
    ASSERT_NE(guard, nullptr);
    guard->SetActiveItem(nullptr);  // carried: the preparation draws it
    walkTo = wall->GetPosition();
    SetSeconds(1.0f);
    Think(guard, 3);
    ASSERT_NE(guard->GetRootStateMachine(), nullptr);
    EXPECT_EQ(guard->GetRootStateMachine()->GetClassID(), NPCGuardSM::kClassID);

    Sound(CombatPerception::SOUND_GUNFIRE, playerGun, player->GetPosition());
    for (int i = 0; i < 300 && StateName(guard->GetRootStateMachine()) != "coverCombat"; ++i) Think(guard, 1);
    ASSERT_EQ(StateName(guard->GetRootStateMachine()), "coverCombat");
    EXPECT_TRUE(seen.count("prepCombat"));
    CombatKnowledge* k = guard->GetCombatKnowledge();
    EXPECT_EQ(k->GetTargetEntity(), player);

    // It dashes to the wall and holds it.
    for (int i = 0; i < 300 && k->GetCoverNode() != wall; ++i) Think(guard, 1);
    ASSERT_EQ(k->GetCoverNode(), wall);
    EXPECT_TRUE(wall->InUseBy(guard));
    EXPECT_LT(FlatDistance(guard->GetPosition(), wall->GetPosition()), 0.7f);

    // From it, it peeks and shoots: its bullets reach the player's body.
    HitBox(player, {2, 1, 12});
    for (int i = 0; i < 900 && player->health == 100.0f; ++i) Think(guard, 1);
    EXPECT_TRUE(seen.count("CoverPeek"));
    EXPECT_TRUE(seen.count("CoverShot"));
    EXPECT_LT(player->health, 100.0f);
    ASSERT_FALSE(player->damage.empty());
    EXPECT_EQ(player->damage.back().m_pInstigator.Get(), guard);
    EXPECT_EQ(StateName(guard->GetRootStateMachine()), "coverCombat");
    EXPECT_EQ(k->GetCoverNode(), wall);
}

TEST_F(OrdersLevelTest, AnAbseilerWalksToItsNodeDescendsFiringAndLands) {
    // A roof 10 m above the yard, the abseil node at its edge facing out
    // over the yard, where the player stands; beside the yard a pit 5 m
    // deeper.
    Wall({1, -0.5f, 1}, {1.5f, 0.5f, 1.5f});
    Wall({1, -10.5f, 8}, {4, 0.5f, 6});
    Wall({12, -15.5f, 8}, {3, 0.5f, 3});
    test::TestCharacter* player = Player({1, -10, 10});
    ASSERT_TRUE(player != nullptr && playerGun != nullptr);
    HitBox(player, {1, -9, 10});
    AttributePacketBuilder b;
    const std::vector<uint8_t> m = test::LoadMatrix({1, 0, 2});
    b.Create("AbseilHintNode").Instance(Guid(0xAB, 0, 0, 1)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
    Create(b);
    auto* node = Find<AbseilHintNode>(Guid(0xAB, 0, 0, 1));
    ASSERT_NE(node, nullptr);
    // It stops sliding 4 m above its target and slides on once more than
    // 5 m above it.
    auto* npc = Spawn<NPCAbseil>("NPCAbseil", 1, {0, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("NPCAbseil").F32(NPCAbseil::CMD_StopHeightAboveTarget, 4.0f).F32(NPCAbseil::CMD_HeightJitter, 0.0f);
    });
    ASSERT_NE(npc, nullptr);
    walkTo = node->GetPosition();
    SetSeconds(1.0f);
    Think(npc, 3);
    ASSERT_NE(npc->GetRootStateMachine(), nullptr);
    ASSERT_EQ(npc->GetRootStateMachine()->GetClassID(), NPCAbseilSM::kClassID);
    EXPECT_EQ(StateName(npc->GetRootStateMachine()), "ground");

    // The player's shot: with its target well below, it takes the node.
    Sound(CombatPerception::SOUND_GUNFIRE, playerGun, player->GetPosition());
    CombatKnowledge* k = npc->GetCombatKnowledge();
    for (int i = 0; i < 300 && StateName(npc->GetRootStateMachine()) != "abseil"; ++i) Think(npc, 1);
    ASSERT_EQ(StateName(npc->GetRootStateMachine()), "abseil");
    EXPECT_EQ(k->GetAbseilNode(), node);
    EXPECT_TRUE(node->InUse());
    auto rope = [npc] { return npc->GetStateMachineTree().FindByClassID(AbseilSM::kClassID); };
    ASSERT_NE(rope(), nullptr);

    // It walks to the node and launches over the edge.
    for (int i = 0; i < 300 && StateName(rope()) != "abseilCombat"; ++i) Think(npc, 1);
    ASSERT_EQ(StateName(rope()), "abseilCombat");
    EXPECT_TRUE(seen.count("gotoAbseilNode"));
    EXPECT_LT(FlatDistance(npc->GetPosition(), node->GetPosition()), 3.5f);
    EXPECT_TRUE(npc->IsStateFlagSet(AbseilSM::kStateAbseiling));

    // On the rope it slides to 4 m above the player, hangs and fires at it.
    auto slide = [&](int ticks, const std::function<bool()>& until) {
        for (int i = 0; i < ticks && !until(); ++i) {
            Think(npc, 1);
            StateMachine* r = npc->GetStateMachineTree().FindByClassID(AbseilCombatSM::kClassID);
            if (r != nullptr && StateName(r) == "moveDown") {
                const QvV3d at = npc->GetPosition();
                npc->SetPosition({at.x, at.y - 0.1f, at.z});  // the slide's root motion
            }
        }
    };
    slide(900, [&] { return player->health < 100.0f; });
    EXPECT_LT(player->health, 100.0f);
    ASSERT_FALSE(player->damage.empty());
    EXPECT_EQ(player->damage.back().m_pInstigator.Get(), npc);
    EXPECT_EQ(StateName(rope()), "abseilCombat");
    EXPECT_NEAR(npc->GetPosition().y, -6.0f, 0.3f);

    // The player drops into the pit: the NPC slides on to the yard and lands.
    player->SetPosition({12, -15, 8});
    slide(900, [&] { return StateName(npc->GetRootStateMachine()) == "ground"; });
    EXPECT_EQ(StateName(npc->GetRootStateMachine()), "ground");
    EXPECT_LT(npc->GetPosition().y, -9.0f);
    EXPECT_FALSE(node->InUse());
    EXPECT_EQ(k->GetAbseilNode(), nullptr);
    EXPECT_FALSE(npc->IsStateFlagSet(AbseilSM::kStateAbseiling));
    EXPECT_FALSE(npc->GetCharacterProxy()->HasNoGravity());
}

TEST_F(OrdersLevelTest, ASequenceOfModeOneLeavesTheNPCDefendingItsWaypoints) {
    Ground();
    WayPoint* post = waypoints->CreatePoint(1);
    ASSERT_NE(post, nullptr);
    post->id = WaypointSystem::NameToID("post");
    post->position = {2, 0, 2};
    AttributePacketBuilder b;
    b.Create("AIScriptedSequence").Instance(Guid(0x5E, 0, 0, 1)).CreationFlags(1);
    b.Section("AIScriptedSequence").U32(AIScriptedSequence::CMD_Mode, AIScriptedSequence::MODE_DEFEND_WAY_POINTS)
        .Text(AIScriptedSequence::CMD_WayPoint, "post");
    Create(b);
    auto* sequence = Find<AIScriptedSequence>(Guid(0x5E, 0, 0, 1));
    ASSERT_NE(sequence, nullptr);
    auto* npc = Spawn<NPCGuard>("NPCGuard", 1, {0, 0, 0});
    ASSERT_NE(npc, nullptr);
    walkTo = post->position;
    Think(npc, 2);
    npc->SetActiveItem(npc->FindGunInInventory());
    npc->FindGunInInventory()->Reload();

    // The sequence runs on the NPC; its end gives the order, and the tree
    // is made again for it.
    npc->StartScriptedSequence(sequence, false);
    Think(npc, 2);
    ASSERT_EQ(npc->GetRootStateMachine()->GetClassID(), ScriptedSequenceSM::kClassID);
    npc->EndScriptedSequence(sequence);
    EXPECT_EQ(npc->GetScriptFlags(), uint32_t{CombatNPC::SCRIPT_FLAG_DEFEND});
    npc->InitStateMachine();
    Think(npc, 2);
    ASSERT_NE(npc->GetRootStateMachine(), nullptr);
    ASSERT_EQ(npc->GetRootStateMachine()->GetClassID(), DefendWayPointsSM::kClassID);
    auto* top = static_cast<DefendWayPointsSM*>(npc->GetRootStateMachine());
    EXPECT_EQ(StateName(top), "defend");
    auto* combat = static_cast<DefendWayPointsSM*>(top->FindChildByClassID(DefendWayPointsSM::kClassID));
    ASSERT_NE(combat, nullptr);
    EXPECT_EQ(combat->GetWayPointId(), post->id);

    // It goes to its waypoint and holds it, crouched.
    for (int i = 0; i < 300 && !(FlatDistance(npc->GetPosition(), post->position) < 0.3f &&
                                 StateName(combat) != "pathToWayPoint");
         ++i)
        Think(npc, 1);
    EXPECT_TRUE(seen.count("pathToWayPoint"));
    EXPECT_LT(FlatDistance(npc->GetPosition(), post->position), 0.3f);
    Think(npc, 60);
    EXPECT_EQ(npc->GetRootStateMachine(), static_cast<StateMachine*>(top));
    EXPECT_EQ(StateName(top), "defend");
    EXPECT_NE(StateName(top->FindChildByClassID(DefendWayPointsSM::kClassID)), "pathToWayPoint");
    EXPECT_LT(FlatDistance(npc->GetPosition(), post->position), 0.3f);
    EXPECT_TRUE(npc->IsStateFlagSet(7));
}

}  // namespace
