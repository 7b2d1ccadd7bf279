// The searches: the walk to the place, the random walk around it with its
// weights and idles, the 40 s give-up that alert 3 holds off, the ends in
// combat and without a search node, and what the search gives back.
#include "modules/npc/statemachines/npcsearchsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/graphclient.h"
#include "modules/npc/disturbance.h"
#include "tests/modules/npc/investigationfixture.h"
#include "tests/support/configuration.h"

namespace {

using TOVU::StateMachineSys::FollowPathStateMachine;
using TOVU::StateMachineSys::SearchSM;
using TOVU::StateMachineSys::StationarySearchSM;

const Guid kGun(0x65, 0, 0, 1);

class SearchTest : public test::InvestigationTest {
protected:
    void SetUp() override {
        test::InvestigationTest::SetUp();
        if (HasFatalFailure()) return;
        // A gun of weapon class 0: the fixture's character has no gun
        // animations.
        StoreGun(kGun, 0);
    }
    // An armed NPC at the point that heard gunfire at the place (by
    // default the grid's far corner).
    CombatNPC* Alarmed(uint32_t n, const QvV3d& at, const QvV3d& place = {2, 0, 2}) {
        CombatNPC* who = MakeNPC(n, [](test::AttributePacketBuilder& b) {
            b.Command(CombatNPC::CMD_Weapon, G(kGun).data(), 16);
        }, at);
        if (who != nullptr) Hear(who, 10, place);
        return who;
    }
    template <class Machine>
    Machine* Run(CombatNPC* who) {
        Machine* m = RunAsRoot<Machine>(who, Machine::kTableName);
        if (m != nullptr) Tick(who);
        return m;
    }
    // An armed NPC near the grid's origin, on its way to the gunfire.
    SearchSM* Searching(CombatNPC*& who) {
        Graph();
        who = Alarmed(1, {0.2f, 0, 0.1f});
        SearchSM* m = who != nullptr ? Run<SearchSM>(who) : nullptr;
        return m != nullptr && StateOf(m) == "searchPos" ? m : nullptr;
    }
    // The search past its walk to the place, walking at random.
    SearchSM* RandomWalk(CombatNPC* who) {
        SearchSM* m = Run<SearchSM>(who);
        if (m == nullptr || StateOf(m) != "searchPos" || m->GetFirstChild() == nullptr) return nullptr;
        m->GetFirstChild()->RemoveFromTree();
        Tick(who);
        return StateOf(m) == "searchRandom" ? m : nullptr;
    }
    static uint32_t IndexOf(const GraphNodeHandle& h) {
        return h.IsValid() ? h.GetGraph()->GetNodeIndex(h.GetNode()) : 0xFFFFFFFFu;
    }
};

TEST_F(SearchTest, WithoutASearchNodeTheSearchEndsAtOnceAndCalm) {
    struct Case { bool graph; bool heard; const char* what; };
    const Case cases[] = {{true, false, "no disturbance"}, {false, true, "no graph near it"}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        if (c.graph) Graph();
        CombatNPC* npc = MakeNPC(n, nullptr, {static_cast<float>(n), 0, 0});
        ASSERT_NE(npc, nullptr);
        if (c.heard) Hear(npc, 10, {1, 0, 1});
        npc->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_ALARMED);
        test::RecordingAssertHandler asserts;
        SearchSM* m = Run<SearchSM>(npc);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_FALSE(Running(npc, m)) << c.what;
        EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM}) << c.what;
        // The record it held is given back.
        EXPECT_EQ(npc->GetCombatKnowledge()->GetDisturbance(), nullptr) << c.what;
        EXPECT_TRUE(asserts.reports.empty()) << c.what;
        graphs.reset();
        ++n;
    }
}

TEST_F(SearchTest, AnArmedNPCWalksToThePlaceThenTakesTheGraphClientUntilItGoes) {
    CombatNPC* npc = nullptr;
    SearchSM* m = Searching(npc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(IndexOf(m->GetSearchNode()), 8u);  // the node at the gunfire
    ASSERT_NE(m->GetFirstChild(), nullptr);
    EXPECT_EQ(m->GetFirstChild()->GetClassID(), FollowPathStateMachine::kClassID);

    m->GetFirstChild()->RemoveFromTree();
    Tick(npc);
    ASSERT_EQ(StateOf(m), "searchRandom");
    GraphClient& client = npc->GetGraphClient();
    EXPECT_EQ(client.GetOwner(), static_cast<void*>(m));
    EXPECT_NE(client.GetFlags() & GraphClient::FLAG_TURN_BACK, 0u);
    const uint32_t next = IndexOf(m->GetSearchNode());
    EXPECT_TRUE(next == 5u || next == 7u) << next;  // a neighbour of the node at the gunfire

    Disturbance* d = npc->GetCombatKnowledge()->GetDisturbance();
    ASSERT_NE(d, nullptr);
    disturbances->AddRef(d);  // kept to see the search give its count back
    const uint32_t held = d->GetRefCount();
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(client.GetOwner(), nullptr);
    EXPECT_EQ(client.GetFlags() & GraphClient::FLAG_TURN_BACK, 0u);
    EXPECT_EQ(d->GetRefCount(), held - 1);
    EXPECT_EQ(npc->GetCombatKnowledge()->GetDisturbance(), nullptr);
    EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
    disturbances->Release(d);
}

TEST_F(SearchTest, TheRandomWalkWeighsAwayFromThePlaceAndTheStartAndNeverBack) {
    Graph();
    // Started at the grid's far corner; the gunfire at the origin's node.
    CombatNPC* npc = Alarmed(1, {2, 0, 2}, {0, 0, 0});
    ASSERT_NE(npc, nullptr);
    SearchSM* m = RandomWalk(npc);
    ASSERT_NE(m, nullptr);
    GraphClient& client = npc->GetGraphClient();
    NavGraph* grid = m->GetSearchNode().GetGraph();
    ASSERT_NE(grid, nullptr);

    // Weighed with the NPC at the grid's centre.
    npc->SetPosition({1, 0, 1});
    struct Case { uint32_t x, z; int32_t weight; const char* what; };
    const Case cases[] = {
        {2, 0, 127, "away from the place and the start"},
        {1, 2, 31, "away from the place only"},
        {2, 2, 31, "the start itself: away from the place only"},
        {0, 1, 31, "away from the start only"},
        {1, 1, 15, "away from neither"},
    };
    const GraphNodeHandle centre(grid, grid->GetNode(4));
    for (const Case& c : cases)
        EXPECT_EQ(SearchSM::WeighSearchNode(&client, centre, GraphNodeHandle(grid, grid->GetNode(c.x + 3 * c.z))),
                  c.weight)
            << c.what;

    // Follow the client: no step goes straight back while a node offers
    // another way (every node of the grid has two neighbours or more).
    uint32_t steps = 0;
    for (int i = 0; i < 150 && Running(npc, m); ++i) {
        npc->SetPosition(client.GetPosition());
        Tick(npc);
        if (!client.GetNodeBeforePrevious().IsValid()) continue;
        ++steps;
        EXPECT_NE(client.GetNextNode(), client.GetNodeBeforePrevious()) << i;
        EXPECT_EQ(SearchSM::WeighSearchNode(&client, client.GetNextNode(), client.GetPreviousNode()), 0);
    }
    EXPECT_GT(steps, 50u);
}

TEST_F(SearchTest, WithoutItsDisturbanceOrOwnerTheRandomWalkNeitherStartsNorWeighs) {
    CombatNPC* npc = nullptr;
    SearchSM* m = Searching(npc);
    ASSERT_NE(m, nullptr);
    // The record went (a newer sound found the pool full) before the walk began.
    npc->GetCombatKnowledge()->ReleaseDisturbance();
    test::RecordingAssertHandler asserts;
    m->GetFirstChild()->RemoveFromTree();
    Tick(npc);
    ASSERT_EQ(StateOf(m), "searchRandom");
    GraphClient& client = npc->GetGraphClient();
    EXPECT_NE(client.GetOwner(), static_cast<void*>(m));
    const QvV3d before = client.GetPosition();
    for (int i = 0; i < 5; ++i) Tick(npc);
    EXPECT_EQ(client.GetPosition().z, before.z);
    EXPECT_EQ(client.GetPosition().x, before.x);
    // A client without an owner weighs nothing.
    GraphClient ownerless;
    EXPECT_EQ(SearchSM::WeighSearchNode(&ownerless, GraphNodeHandle(), GraphNodeHandle()), 0);
    // The fixture's character walks but has no "walk_investigate" to search with.
    EXPECT_EQ(Messages(asserts), test::Reported({"pDisturbance",
                                                 "Error: state walk_investigate doesn't exist in asset UNKNOWN.\n",
                                                 "pSearchSM"}));
}

TEST_F(SearchTest, SixSecondsWalkingThenAnIdleAndAfterFortySecondsItGivesUpUnlessSearching) {
    Graph();
    struct Case { uint32_t alert; bool running; };
    const Case cases[] = {{CombatKnowledge::ALERT_ALARMED, false}, {CombatKnowledge::ALERT_SEARCHING, true}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = Alarmed(n, {static_cast<float>(n) * 0.5f, 0, 0});
        ASSERT_NE(npc, nullptr);
        npc->GetCombatKnowledge()->SetAlertState(c.alert);
        SearchSM* m = RandomWalk(npc);
        ASSERT_NE(m, nullptr);
        TickFor(npc, 5.9f);
        EXPECT_EQ(StateOf(m), "searchRandom");
        TickFor(npc, 0.2f);
        EXPECT_EQ(StateOf(m), "searchIdle");
        TickFor(npc, 0.5f);  // the idle plays once
        EXPECT_EQ(StateOf(m), "searchRandom");
        TickFor(npc, 33.0f);  // 39.6 s in
        EXPECT_TRUE(Running(npc, m)) << c.alert;
        TickFor(npc, 2.0f);
        EXPECT_EQ(Running(npc, m), c.running) << c.alert;
        const uint32_t alertNow = npc->GetCombatKnowledge()->GetAlertState();
        EXPECT_EQ(alertNow, c.running ? c.alert : uint32_t{CombatKnowledge::ALERT_CALM});
        // Combat ends it at once and keeps the alert.
        if (c.running) {
            npc->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_COMBAT);
            Tick(npc);
            EXPECT_FALSE(Running(npc, m));
            EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
        }
        ++n;
    }
}

TEST_F(SearchTest, TheStationarySearchTurnsTowardThePlaceAndEndsInCombatOrAfterFortySeconds) {
    struct Case { uint32_t alert; float seconds; bool running; uint32_t alertAfter; };
    const Case cases[] = {
        {CombatKnowledge::ALERT_ALARMED, 39.5f, true, CombatKnowledge::ALERT_ALARMED},
        {CombatKnowledge::ALERT_ALARMED, 41.0f, false, CombatKnowledge::ALERT_CALM},
        {CombatKnowledge::ALERT_SEARCHING, 60.0f, true, CombatKnowledge::ALERT_SEARCHING},
        {CombatKnowledge::ALERT_COMBAT, 0.1f, false, CombatKnowledge::ALERT_COMBAT},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        CombatNPC* npc = Alarmed(n, {static_cast<float>(n) * 5.0f, 0, 0});
        ASSERT_NE(npc, nullptr);
        npc->GetCombatKnowledge()->SetAlertState(c.alert);
        StationarySearchSM* m = Run<StationarySearchSM>(npc);
        ASSERT_NE(m, nullptr);
        const QvV3d from = npc->GetPosition();
        TickFor(npc, c.seconds);
        EXPECT_EQ(Running(npc, m), c.running) << c.alert << " " << c.seconds;
        EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), c.alertAfter) << c.alert << " " << c.seconds;
        if (c.alert != CombatKnowledge::ALERT_ALARMED || !c.running) continue;
        // Turned toward the gunfire on the spot.
        QvV3d toward = QvV3dDifference(QvV3d{2, 0, 2}, from);
        toward = QvV3dScaled(toward, 1.0f / QvV3dLengthOf(toward));
        EXPECT_GT(QvV3dDot(npc->GetAt(), toward), 0.99f);
        EXPECT_LT(test::HorizontalDistance(npc->GetPosition(), from), 0.01f);
    }
}

}  // namespace
