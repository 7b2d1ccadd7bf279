// A level whose combat NPC names what the level does not hold: a weapon no
// spawn request makes, or one that makes no item; a patrol graph no loaded
// graph has; a cover node that is gone while the NPC holds it. Each is
// reported once with the NPC's name and what is missing, and the NPC goes
// on without it while the level ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/graphmanager.h"
#include "modules/item/itemutil.h"
#include "modules/npc/npcscheduler.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "tests/modules/npc/coverfightfixture.h"
#include "tests/support/graphfixtures.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::AttributePacketBuilder;

const Guid kNoSuchEntity(0x5E, 0, 0, 1);
const Guid kUnknownClass(0x5E, 0, 0, 2);
const Guid kNotAnItem(0x5E, 0, 0, 3);
const Guid kLoadedGraph(0x70, 0, 0, 1);
const Guid kNoSuchGraph(0x70, 0, 0, 2);
constexpr char kName[] = "east_gate_guard";

class MissingReferenceTest : public test::CoverFightTest {
protected:
    void SetUp() override {
        test::CoverFightTest::SetUp();
        if (HasFatalFailure()) return;
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        ASSERT_TRUE(NPCPatrolSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(InvestigateSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(SearchSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(DeathSM::BuildStateTable(&smHeap));
        scheduler = std::make_unique<NPCScheduler>(1);
        // The level's one graph, under another id than the NPC names.
        test::GraphImageBuilder g = test::RowGraph(kLoadedGraph, 5, 0.0f, false);
        g.flags = NavGraph::FLAG_EXCLUDE;
        g.RTreeOver(2);
        ASSERT_NE(test::LoadGraph(*graphs, g), nullptr);
    }
    void TearDown() override {
        if (npc != nullptr) npc->GetStateMachineTree().RemoveRoot();
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        scheduler.reset();
        test::CoverFightTest::TearDown();
        graphs.reset();
    }
    // Stored entities (not made at load) that a weapon command may name.
    void StoreStrangers() {
        AttributePacketBuilder unknown;
        unknown.Create("NoSuchGunClass").Instance(kUnknownClass).CreationFlags(0);
        unknown.Section("Gun").U32(Gun::CMD_ClipSize, 5);
        Create(unknown);
        AttributePacketBuilder node;
        node.Create("CoverHintNode").Instance(kNotAnItem).CreationFlags(0);
        Create(node);
    }
    // The level's NPC (named unless `name` is null) with the commands
    // `more` writes.
    CombatNPC* MakeNamedNPC(uint32_t n, const char* name, const std::function<void(AttributePacketBuilder&)>& more) {
        return MakeNPC(n, [&](AttributePacketBuilder& b) {
            if (more) more(b);
            if (name != nullptr) b.Section("NPC").Text(NPC::CMD_Name, name);
        });
    }
    // The report lines that name the NPC and the missing piece.
    std::vector<std::string> LinesNaming(const std::string& name, const char* missing) const {
        std::vector<std::string> lines;
        for (const test::RecordedReport& r : reports.writes)
            if (r.text.find(name) != std::string::npos && r.text.find(missing) != std::string::npos)
                lines.push_back(r.text);
        return lines;
    }
    // A second of the level: the NPC's ticks, then the level's own.
    void PlayOneSecond() {
        for (int i = 0; i < 30; ++i) {
            g_gameTime.gameMs += 33;
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler.get());
            Tick(npc);
            EndTick();
        }
    }

    std::unique_ptr<NPCScheduler> scheduler;
    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
    CombatNPC* npc = nullptr;
};

TEST_F(MissingReferenceTest, AMissingReferenceIsReportedOnceByTheNPCsNameAndTheLevelPlaysOnWithoutIt) {
    struct Case {
        const char* what;
        // Null: the NPC has no name, and reports give its instance id.
        const char* name;
        std::function<void(AttributePacketBuilder&)> commands;
        // The missing piece in the one report line that names the NPC.
        const char* missing;
        // True: the NPC reserves a cover node, which the level then takes away.
        bool inCover;
    };
    auto weapon = [](const Guid& id) {
        return [id](AttributePacketBuilder& b) {
            b.Command(CombatNPC::CMD_Weapon, test::GuidBytes(id).data(), 16);
        };
    };
    const Case cases[] = {
        {"a weapon no spawn request makes", kName, weapon(kNoSuchEntity), "unable to spawn", false},
        {"a weapon of a class that does not exist", kName, weapon(kUnknownClass), "unable to spawn", false},
        {"a weapon that is no item", kName, weapon(kNotAnItem), "unable to spawn", false},
        {"a weapon missing for an NPC without a name", nullptr, weapon(kNoSuchEntity), "unable to spawn", false},
        {"a patrol graph no loaded graph has", kName,
         [](AttributePacketBuilder& b) {
             b.Command(CombatNPC::CMD_PatrolGraph, test::GuidBytes(kNoSuchGraph).data(), 16);
         },
         "patrol graph", false},
        {"a cover node that is gone while held", kName, nullptr, "cover node", true},
    };
    StoreStrangers();
    uint32_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.writes.clear();
        npc = MakeNamedNPC(n, c.name, c.commands);
        ASSERT_NE(npc, nullptr);
        guidstr_t id;
        const std::string name = c.name != nullptr ? c.name : Guid(0xC, 0, 0, n).ToString(id).c_str();
        Tick(npc);
        ASSERT_NE(npc->GetRootStateMachine(), nullptr);
        if (c.inCover) {
            CoverHintNode* node = Node(n, {0, 0, 0.1f}, 0);
            ASSERT_NE(node, nullptr);
            npc->GetCombatKnowledge()->SetNextCoverNode(node);
            ASSERT_NE(RootWith<CoverSM>(npc, CoverSM::kTableName, [](CoverSM*) {}), nullptr);
            Tick(npc);
            Tick(npc);
            // The level takes the node away under the NPC.
            MarkForDeletion(*node);
            EndTick();
            EXPECT_EQ(Find<CoverHintNode>(Guid(0xCC, 0, 0, n)), nullptr);
        }
        PlayOneSecond();
        // Calm, it stands on its guard's patrol.
        ASSERT_NE(npc->GetRootStateMachine(), nullptr);
        EXPECT_STREQ(npc->GetRootStateMachine()->GetStateName(), "patrol");
        // Then a foe stands in front of it: it fights as it is.
        test::TestCharacter* foe = MakeCharacter(100 + n, {0, 0, 9}, 9);
        ASSERT_NE(foe, nullptr);
        foe->player = true;
        npc->GetCombatKnowledge()->RevealAllEnemies(float(GetGameTimeMs()) * 0.001f);
        npc->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_COMBAT);
        PlayOneSecond();
        // The NPC still updates, whole, without the missing piece.
        EXPECT_FALSE(npc->IsDead());
        ASSERT_NE(npc->GetRootStateMachine(), nullptr);
        EXPECT_STREQ(npc->GetRootStateMachine()->GetStateName(), "unarmedCombat");
        EXPECT_EQ(npc->GetActiveItem(), nullptr);
        EXPECT_EQ(npc->GetCombatKnowledge()->GetCoverNode(), nullptr);
        EXPECT_EQ(npc->GetCombatKnowledge()->GetNextCoverNode(), nullptr);
        // One line, whole, that names the NPC and what it goes without: a
        // level's fault, told in every build.
        const std::vector<std::string> lines = LinesNaming(name, c.missing);
        ASSERT_EQ(lines.size(), 1u) << reports.Text();
        EXPECT_EQ(lines[0].back(), '\n');
        npc->GetStateMachineTree().RemoveRoot();
        MarkForDeletion(*npc);
        made.erase(std::remove(made.begin(), made.end(), foe), made.end());
        MarkForDeletion(*foe);
        EndTick();
        npc = nullptr;
        ++n;
    }
}

}  // namespace
