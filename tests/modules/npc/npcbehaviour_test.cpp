// A guard's everyday behaviour end to end, on a small level with a patrol
// graph, a walkable grid and a player behind a wall: the guard walks its
// patrol, a gunshot sends it to search the place, the player in sight puts
// it in combat, a shot makes it flinch and a kill plays its death and
// removes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graph/graphclient.h"
#include "modules/item/itemutil.h"
#include "modules/npc/npcscheduler.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "tests/modules/npc/investigationfixture.h"

namespace {

using TOVU::StateMachineSys::DeathSM;
using TOVU::StateMachineSys::NPCPatrolSM;
using TOVU::StateMachineSys::NPCShotPainSM;
using TOVU::StateMachineSys::SearchSM;
using TOVU::StateMachineSys::StateMachine;

const Guid kGun(0x66, 0, 0, 1);
const Guid kPatrolGraph(0x71, 0, 0, 1);

class GuardBehaviourTest : public test::InvestigationTest {
protected:
    void SetUp() override {
        test::InvestigationTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(NPCPatrolSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(DeathSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(NPCShotPainSM::BuildStateTable(&smHeap));
        // The fights run as one-state stand-ins here; the gun fight has its
        // own level test.
        for (const char* table : {"PrepCombatST", "GunCombatST", "UnarmedCombatST"})
            OneStateTable(table, TOVU::StateMachineSys::InterruptableSM::kClassID,
                          &StateMachine::Create<TOVU::StateMachineSys::InterruptableSM>, 0);
        // A gun of weapon class 0: the fixture's character has no gun
        // animations.
        StoreGun(kGun, 0);
        scheduler = std::make_unique<NPCScheduler>(1);
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        // The walkable grid, 3 x 3 a metre apart, from (4, 0, 4).
        test::GraphImageBuilder grid = test::GridGraph(Guid(0x6, 0, 0, 2), 3, 3);
        for (auto& n : grid.nodes) {
            n.position[0] += 4.0f;
            n.position[2] += 4.0f;
        }
        grid.RTreeOver(2);
        ASSERT_NE(test::LoadGraph(*graphs, grid, "grid"), nullptr);
        // The patrol: five nodes a metre apart along +z from the origin, joined
        // in a row.
        test::GraphImageBuilder patrol = test::GridGraph(kPatrolGraph, 1, 5);
        patrol.flags = NavGraph::FLAG_EXCLUDE;
        patrol.RTreeOver(2);
        ASSERT_NE(test::LoadGraph(*graphs, patrol, "patrol"), nullptr);
    }
    void TearDown() override {
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        scheduler.reset();
        test::InvestigationTest::TearDown();
    }
    std::string GuardState() const { return npc->GetRootStateMachine()->GetStateName(); }
    std::string ChildName() const {
        StateMachine* child = npc->GetRootStateMachine()->GetFirstChild();
        return child != nullptr ? child->GetMachineName() : "";
    }
    // The scheduler's ticks, then the guard's own.
    void Think(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            g_gameTime.gameMs += 33;
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler.get());
            Tick(npc);
        }
    }

    std::unique_ptr<NPCScheduler> scheduler;
    CombatNPC* npc = nullptr;
};

TEST_F(GuardBehaviourTest, PatrolThenSearchThenCombatPainAndDeath) {
    test::TestCharacter* player = MakeCharacter(1, {5, 0, 12}, 9);
    ASSERT_NE(player, nullptr);
    player->player = true;
    Wall({5, -0.5f, 5}, {20, 0.5f, 20});  // the ground
    Wall({5, 1, 9}, {6, 3, 0.2f});         // hides the player from the guard
    // Just behind the patrol's first node, facing along it.
    npc = MakeNPC(1, [](test::AttributePacketBuilder& b) {
        b.Command(CombatNPC::CMD_Weapon, G(kGun).data(), 16);
        b.Command(CombatNPC::CMD_PatrolGraph, G(kPatrolGraph).data(), 16);
    }, {0, 0, -0.1f});
    ASSERT_NE(npc, nullptr);
    SetSeconds(1.0f);

    // The guard walks its patrol graph.
    Think(4);
    ASSERT_EQ(GuardState(), "patrol");
    auto* patrol = static_cast<NPCPatrolSM*>(npc->GetRootStateMachine()->GetFirstChild());
    ASSERT_EQ(ChildName(), "NPCPatrolSM");
    for (int i = 0; i < 10 && std::string(patrol->GetStateName()) != "patrolGraph"; ++i) Think(1);
    ASSERT_EQ(std::string(patrol->GetStateName()), "patrolGraph");
    GraphClient& client = npc->GetGraphClient();
    for (int i = 0; i < 20; ++i) {
        npc->SetPosition(client.GetPosition());  // as the walk's root motion would carry it
        Think(1);
    }
    EXPECT_GT(npc->GetPosition().z, 1.0f);
    EXPECT_EQ(client.GetNextNode().GetGraph()->GetGuid(), kPatrolGraph);

    // A gunshot by the grid: the guard searches the place.
    Sound(CombatPerception::SOUND_GUNFIRE, nullptr, {6, 0, 6});
    Think(2);
    ASSERT_EQ(GuardState(), "search");
    ASSERT_EQ(ChildName(), "SearchSM");
    auto* search = static_cast<SearchSM*>(npc->GetRootStateMachine()->GetFirstChild());
    EXPECT_EQ(std::string(search->GetStateName()), "searchPos");
    QvV3d place;
    ASSERT_TRUE(search->GetSearchNode().GetPosition(&place));
    EXPECT_FLOAT_EQ(place.x, 6.0f);
    EXPECT_FLOAT_EQ(place.z, 6.0f);
    // It turns toward the place as it sets off.
    Think(30);
    QvV3d toward = QvV3dDifference(place, npc->GetPosition());
    toward.y = 0.0f;
    toward = QvV3dScaled(toward, 1.0f / QvV3dLengthOf(toward));
    EXPECT_GT(QvV3dDot(npc->GetAt(), toward), 0.9f);
    npc->SetPosition({place.x, npc->GetPosition().y, place.z - 0.1f});  // arrived
    for (int i = 0; i < 10 && std::string(search->GetStateName()) == "searchPos"; ++i) Think(1);
    EXPECT_EQ(std::string(search->GetStateName()), "searchRandom");
    EXPECT_EQ(client.GetOwner(), static_cast<void*>(search));

    // The player comes into sight: combat.
    world->RemoveEntity(walls.back());
    walls.back()->RemoveReference();
    walls.pop_back();
    for (int i = 0; i < 30 && GuardState() == "search"; ++i) Think(1);
    EXPECT_EQ(npc->GetCombatKnowledge()->GetTargetEntity(), player);
    EXPECT_EQ(GuardState(), "prepCombat");
    // The search gave the graph client back.
    EXPECT_EQ(client.GetOwner(), nullptr);

    // A shot makes it flinch; a kill plays its death and removes it.
    Damage(npc, CombatNPC::kDefaultPainThreshold + 1.0f, 1, player);
    ASSERT_FALSE(npc->IsDead());
    Think(1);
    EXPECT_EQ(GuardState(), "pain");
    EXPECT_EQ(ChildName(), "NPCShotPainSM");
    Damage(npc, 1000.0f, 1, player);
    ASSERT_TRUE(npc->IsDead());
    Think(2);
    EXPECT_EQ(GuardState(), "death");
    EXPECT_EQ(ChildName(), "DeathSM");
    for (int i = 0; i < 150 && !IsMarkedForDeletion(*npc); ++i) Think(1);
    EXPECT_TRUE(IsMarkedForDeletion(*npc));
}

}  // namespace
