// The patrol: its start node, the walk there with its retry, the graph
// client it takes over and gives back, and its turn choice.
#include "modules/npc/statemachines/npcpatrolsm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/toolkits/time/gametime.h"
#include "graph/graphclient.h"
#include "graph/graphmanager.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "tests/modules/npc/combatnpcfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/recording.h"

namespace {

using TOVU::StateMachineSys::FollowPathStateMachine;
using TOVU::StateMachineSys::InterruptableSM;
using TOVU::StateMachineSys::NPCPatrolSM;
using TOVU::StateMachineSys::StateMachine;

// Runs guards over a small row of nodes and follows the patrol through its states: idle,
// pathToGraph, then patrolGraph. RowGraph must be loaded before Patrol makes the NPC, whose packet
// names the graph by this GUID. Patrol ticks the NPC until the guard has a patrol child, and the
// tests then steer it by moving the game clock, interrupting it or removing its path child. The
// graph manager is shared by the NPCs of a test, and the NPC's own graph client carries the walk.
const Guid kPatrolGraph(0x70, 0, 0, 1);

class NPCPatrolTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(NPCPatrolSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(FollowPathStateMachine::BuildStateTable(&smHeap));
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
    }
    void TearDown() override {
        // The machines go first, while the graphs still exist, because a running patrol holds node
        // handles and the NPC's graph client, and gives the client back when it is removed.
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        graphs.reset();
        test::CombatNPCTest::TearDown();
    }
    // Five nodes a metre apart along +z from the origin, joined in a row.
    NavGraph* RowGraph(uint16_t flags) {
        test::GraphImageBuilder g = test::RowGraph(kPatrolGraph, 5, 0.0f, false);
        // The shared builder lays its row along x. Swapping x and z turns it along the NPC's
        // facing, and this is done before RTreeOver so that the tree is made from the final
        // positions.
        for (auto& n : g.nodes) std::swap(n.position[0], n.position[2]);
        g.flags = flags;
        g.RTreeOver(2);
        return test::LoadGraph(*graphs, g);
    }
    // A guard on the patrol graph (facing +z) whose patrol has started.
    NPCPatrolSM* Patrol(uint32_t n, const QvV3d& at) {
        npc = MakeNPC(n, [](test::AttributePacketBuilder& b) {
            b.Command(CombatNPC::CMD_PatrolGraph, G(kPatrolGraph).data(), 16);
        }, at);
        if (npc == nullptr) return nullptr;
        // The patrol is looked for only after two ticks, as a child of the guard at the root. The
        // class ID is checked before the cast, so a guard doing something else yields null.
        Tick(npc);
        Tick(npc);
        StateMachine* guard = npc->GetRootStateMachine();
        StateMachine* child = guard != nullptr ? guard->GetFirstChild() : nullptr;
        return child != nullptr && child->GetClassID() == NPCPatrolSM::kClassID ? static_cast<NPCPatrolSM*>(child)
                                                                               : nullptr;
    }
    // An invalid handle becomes 0xFFFFFFFF, which matches no node of these rows, so a missing node
    // shows up as a failed comparison and is not dereferenced.
    static uint32_t IndexOf(const GraphNodeHandle& h) {
        return h.IsValid() ? h.GetGraph()->GetNodeIndex(h.GetNode()) : 0xFFFFFFFFu;
    }

    // Declared before the manager that allocates from it, so it is destroyed after it.
    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
    CombatNPC* npc = nullptr;
};

TEST_F(NPCPatrolTest, TheStartIsTheNearestNodeAheadElseTheNearestOne) {
    ASSERT_NE(RowGraph(NavGraph::FLAG_EXCLUDE), nullptr);
    struct Case { float z; uint32_t node; const char* what; };
    // With nodes at z 0 to 4, an NPC at 1.4 has node 1 at 0.4 m behind and node 2 at 0.6 m ahead,
    // and takes node 2. From -3 node 0 is 3 m ahead, and from 6 node 4 is 2 m behind.
    const Case cases[] = {
        {1.4f, 2, "node 1 is nearer but behind"},
        {-3.0f, 0, "every node ahead: the nearest"},
        {6.0f, 4, "none ahead: the nearest behind"},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        NPCPatrolSM* patrol = Patrol(n, {0, 0, c.z});
        ASSERT_NE(patrol, nullptr) << c.what;
        // Ahead and behind in the table mean along +z, so the facing is checked before the node
        // is.
        ASSERT_NEAR(npc->GetAt().z, 1.0f, 1e-3f);
        EXPECT_EQ(IndexOf(patrol->GetStartNode()), c.node) << c.what;
        ++n;
    }
}

TEST_F(NPCPatrolTest, WithoutAPatrolGraphOrANodeTheNPCIdles) {
    // A graph without the patrol flag is no patrol graph.
    ASSERT_NE(RowGraph(0), nullptr);
    NPCPatrolSM* patrol = Patrol(1, {0, 0, 0});
    ASSERT_NE(patrol, nullptr);
    Tick(npc);
    EXPECT_FALSE(patrol->GetStartNode().IsValid());
    EXPECT_EQ(std::string(patrol->GetStateName()), "idle");

    // Reset first, since a plain assignment would build the new manager while the old one still
    // lived.
    graphs.reset();
    graphs = std::make_unique<GraphManager>(&graphHeap, 100);
    // This graph carries the patrol flag but has no nodes, so unlike the first half the failed
    // start is also reported as a check.
    test::GraphImageBuilder empty;
    empty.guid = kPatrolGraph;
    empty.flags = NavGraph::FLAG_EXCLUDE;
    ASSERT_NE(test::LoadGraph(*graphs, empty), nullptr);
    test::RecordingAssertHandler asserts;
    patrol = Patrol(2, {0, 0, 0});
    ASSERT_NE(patrol, nullptr);
    Tick(npc);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message is read only in builds that report checks, as elsewhere the list is empty and
    // index 0 would be out of range.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "m_startNodeHandle");
    }
    EXPECT_EQ(std::string(patrol->GetStateName()), "idle");
}

TEST_F(NPCPatrolTest, AFailedWalkToTheStartWaitsFiveSecondsThenTheClientWalksTheGraphAndIsGivenBack) {
    ASSERT_NE(RowGraph(NavGraph::FLAG_EXCLUDE), nullptr);
    NPCPatrolSM* patrol = Patrol(1, {0.5f, 0, -1.0f});
    ASSERT_NE(patrol, nullptr);
    // The retry time starts in the past: the walk begins at once.
    EXPECT_EQ(std::string(patrol->GetStateName()), "pathToGraph");
    // The next permitted try is already set when the walk starts, in seconds, while the clock
    // counts milliseconds.
    EXPECT_FLOAT_EQ(patrol->GetRetryTime(), g_gameTime.gameMs * 0.001f + 5.0f);
    StateMachine* path = patrol->GetFirstChild();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetClassID(), FollowPathStateMachine::kClassID);

    // No route: back to idle, no new walk before five seconds.
    patrol->Interrupt(NPCPatrolSM::kInterruptNoPath);
    Tick(npc);
    EXPECT_EQ(std::string(patrol->GetStateName()), "idle");
    // 4.9 s after the failure is still too early. The further 0.2 s brings it to 5.1 s, past the
    // retry time.
    g_gameTime.gameMs += 4900;
    Tick(npc);
    EXPECT_EQ(std::string(patrol->GetStateName()), "idle");
    g_gameTime.gameMs += 200;
    Tick(npc);
    ASSERT_EQ(std::string(patrol->GetStateName()), "pathToGraph");

    // Arrived: the client is placed with the patrol's turn-back rule.
    ASSERT_NE(patrol->GetFirstChild(), nullptr);
    // Taking the path child out of the tree stands in for the end of the walk; the next tick moves
    // the patrol on to the graph.
    patrol->GetFirstChild()->RemoveFromTree();
    Tick(npc);
    EXPECT_EQ(std::string(patrol->GetStateName()), "patrolGraph");
    GraphClient& client = npc->GetGraphClient();
    EXPECT_NE(client.GetFlags() & GraphClient::FLAG_TURN_BACK, 0u);
    EXPECT_EQ(IndexOf(client.GetNextNode()), 0u);
    const GraphNodeHandle previous = client.GetPreviousNode();
    // The last argument is the candidate: the node the client came from weighs 0, another node
    // 127, so turning straight back is the choice of last resort.
    EXPECT_EQ(NPCPatrolSM::WeighPatrolNode(&client, client.GetNextNode(), previous), 0);
    EXPECT_EQ(NPCPatrolSM::WeighPatrolNode(&client, client.GetNextNode(), client.GetNextNode()), 127);

    // A frozen tick moves no client; a running one does.
    const QvV3d before = client.GetPosition();
    // The client moves by the frame's delta, so a delta of zero must leave it in place even though
    // the state is ticked.
    g_gameTime.gameDeltaSeconds = 0.0f;
    Tick(npc);
    EXPECT_EQ(client.GetPosition().z, before.z);
    g_gameTime.gameDeltaSeconds = 1.0f / 30.0f;
    Tick(npc);
    EXPECT_NE(client.GetPosition().z, before.z);

    // Ending the patrol from outside must also clear the turn-back flag, or the NPC's next user of
    // the client would inherit it.
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(client.GetFlags() & GraphClient::FLAG_TURN_BACK, 0u);
}

TEST_F(NPCPatrolTest, TheTurnIsHalfRoundBehindElseAQuarterTurnWithTheRightSideTurningLeft) {
    ASSERT_NE(RowGraph(NavGraph::FLAG_EXCLUDE), nullptr);
    NPCPatrolSM* patrol = Patrol(1, {0, 0, 0});
    ASSERT_NE(patrol, nullptr);
    const QvV3d r = npc->GetRight();
    const QvV3d at = npc->GetAt();
    struct Case { QvV3d point; const char* anim; };
    // The NPC stands at the origin, so each point is also a direction. The second row lies
    // atan(1/1.01), about 44.7 degrees, from straight back and gets the half turn; the third lies
    // atan(1.1), about 47.7 degrees, and gets a quarter turn.
    const Case cases[] = {
        {{-at.x, 0, -at.z}, "walk_patrol_turn180"},
        {{r.x - at.x * 1.01f, 0, r.z - at.z * 1.01f}, "walk_patrol_turn180"},  // just within 45 degrees of straight back
        {{r.x * 1.1f - at.x, 0, r.z * 1.1f - at.z}, "unarmed_s_patrol_turn90_left"},
        {{r.x, 0, r.z}, "unarmed_s_patrol_turn90_left"},
        {{-r.x, 0, -r.z}, "unarmed_s_patrol_turn90_right"},
        {{at.x, 0, at.z}, "unarmed_s_patrol_turn90_left"},  // dead ahead
    };
    for (const Case& c : cases) EXPECT_STREQ(patrol->GetTurnAnim(c.point), c.anim) << c.point.x << "," << c.point.z;
}

}  // namespace
