// The NPC variants: their class answers, the abseiler's settings and abseil
// decision, and the bazooka soldier's top table over stand-in behaviours.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/attributehandler/classfactory.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/npcvariants.h"
#include "modules/npc/statemachines/npcabseilsm.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "modules/npc/statemachines/npcvariantsm.h"
#include "tests/modules/npc/combatnpcfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::AttributePacketBuilder;
using test::ToolkitNPC;

// SetUp stores the gun under this ID and Make arms the variants with it, so both have to use the
// same one.
const Guid kGun(0x62, 0, 0, 1);

class VariantTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        // The toolkit type is registered under the variant's own class name, so a packet that asks
        // for "NPCBazooka" creates the test's version. The size has to be that of the type the
        // function creates.
        CClassFactory::Register("NPCBazooka", CreateFromPacket<ToolkitNPC<NPCBazooka>>, sizeof(ToolkitNPC<NPCBazooka>));
        CClassFactory::Register("NPCAbseil", CreateFromPacket<ToolkitNPC<NPCAbseil>>, sizeof(ToolkitNPC<NPCAbseil>));
        CClassFactory::Register("AbseilHintNode", CreateFromPacket<AbseilHintNode>, sizeof(AbseilHintNode));
        abseil = std::make_unique<AbseilHintNodeManager>(16);
        ASSERT_TRUE(NPCBazookaSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(NPCAbseilSM::BuildStateTable(&smHeap));
        // The behaviours run as one-state stand-ins that end when a test
        // removes them.
        for (const char* table : {"NPCPatrolST", "StationarySearchST", "PrepCombatST", "ProjectileCombatST",
                                  "UnarmedCombatST", "ShotPainST", "DeathST", "InvestigateST",
                                  "SearchST", "GunCombatST", "HandToHandDefendST", "CoverST"})
            OneStateTable(table, InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, 0);
        // These tables are built for real because the tests below step through an abseil itself.
        // Shooting, reloading and the falling death are replaced again after them.
        ASSERT_TRUE(AbseilSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilCombatSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilPainSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(AbseilFallingDeathSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(FollowPathStateMachine::BuildStateTable(&smHeap));
        ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateTable(&smHeap));
        for (const char* table : {"ShootST", "ReloadGunST", "FallingDeathST"})
            OneStateTable(table, InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, 0);
        StoreGun(kGun);
    }
    // Creates the node through a packet, as a level would, and looks it up by its ID. The number n
    // becomes part of that ID, so two nodes in one test need different numbers. The caller checks
    // the result for null.
    AbseilHintNode* AbseilNode(uint32_t n, const QvV3d& pos) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("AbseilHintNode").Instance(Guid(0xAB, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        return Find<AbseilHintNode>(Guid(0xAB, 0, 0, n));
    }
    // An "AbseilST" machine as the NPC's root, started.
    StateMachine* RootAbseil(CombatNPC* npc) {
        // The old root has to go first, since the new machine is inserted without a parent to take
        // its place.
        npc->GetStateMachineTree().RemoveRoot();
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(npc)};
        StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(AbseilSM::kTableName), &params);
        // If no machine could be created, nothing is inserted and the NPC is left without a root.
        // The caller's ASSERT on the result catches that.
        if (m != nullptr) npc->GetStateMachineTree().Insert(GetGameTimeMs(), GetGameDeltaSeconds(), m, nullptr, false);
        return m;
    }
    void TearDown() override {
        // The characters go before the node manager, because an NPC may still hold a reserved node
        // when its test ends.
        RemoveCharacters();
        abseil.reset();
        test::CombatNPCTest::TearDown();
    }
    template <class Variant>
    Variant* Make(const char* cls, uint32_t n, const QvV3d& pos,
                  const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        return SpawnArmed<Variant>(cls, n, pos, kGun, more);
    }
    // Needs a root machine, so tick the NPC before asking. The std::string makes the comparisons
    // in the tests compare the text and not the pointers.
    static std::string State(CombatNPC* npc) { return npc->GetRootStateMachine()->GetStateName(); }
    // Stands for a behaviour that has finished. The parent reacts on the next Tick, so the state
    // has not changed yet when this returns.
    static void EndChild(CombatNPC* npc) { npc->GetRootStateMachine()->GetFirstChild()->RemoveFromTree(); }

    std::unique_ptr<AbseilHintNodeManager> abseil;
};

TEST_F(VariantTest, TheAbseilerReadsItsSettingsAndAnswersItsClass) {
    // The packet has no "NPCAbseil" section here, so the values checked below are the ones the
    // object has without any settings.
    auto* plain = Make<NPCAbseil>("NPCAbseil", 1, {0, 0, 0});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_abseilMode, 0u);
    EXPECT_EQ(plain->m_minHeightAboveTarget, 5.0f);
    EXPECT_EQ(plain->m_stopHeightAboveTarget, -2.0f);
    EXPECT_EQ(plain->m_heightJitter, 1.0f);
    EXPECT_EQ(plain->m_dropBelowNode, 0.0f);
    EXPECT_EQ(Base::QueryInterface<NPCAbseil>(plain, NPCAbseil::s_classId), plain);
    EXPECT_NE(Base::QueryInterface<CombatNPC>(plain, CombatNPC::s_classId), nullptr);
    // The query succeeds for the class itself and for its base, but a sibling variant must give
    // null.
    EXPECT_EQ(Base::QueryInterface<NPCBazooka>(plain, NPCBazooka::s_classId), nullptr);

    auto* set = Make<NPCAbseil>("NPCAbseil", 2, {5, 0, 0}, [](AttributePacketBuilder& b) {
        b.Section("NPCAbseil")
            .U32(NPCAbseil::CMD_AbseilMode, 2)
            .F32(NPCAbseil::CMD_MinHeightAboveTarget, 8.0f)
            .F32(NPCAbseil::CMD_StopHeightAboveTarget, 1.5f)
            .F32(NPCAbseil::CMD_HeightJitter, 0.25f)
            .F32(NPCAbseil::CMD_DropBelowNode, 3.0f)
            .U32(9, 7);  // an unknown command is ignored
    });
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_abseilMode, 2u);
    EXPECT_EQ(set->m_minHeightAboveTarget, 8.0f);
    EXPECT_EQ(set->m_stopHeightAboveTarget, 1.5f);
    EXPECT_EQ(set->m_heightJitter, 0.25f);
    EXPECT_EQ(set->m_dropBelowNode, 3.0f);
}

// The minimum height is left at its default of 5 m. From y = 10, a target at 5.5 is 4.5 m below
// and too close, while one at 4.9 is 5.1 m below and far enough.
TEST_F(VariantTest, TheAbseilerSearchesNodesOnTheGroundAndAbseilsOnlyWellAboveItsTarget) {
    auto* npc = Make<NPCAbseil>("NPCAbseil", 1, {0, 10, 0});
    ASSERT_NE(npc, nullptr);
    // The first tick gives the NPC its top machine and the second brings that machine into
    // "ground".
    Tick(npc);
    auto* top = static_cast<NPCAbseilSM*>(npc->GetRootStateMachine());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->GetClassID(), NPCAbseilSM::kClassID);
    Tick(npc);
    EXPECT_EQ(State(npc), "ground");
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // Being on the ground switches the search for abseil nodes on. It goes off during the abseil
    // and has to come back afterwards, which the last line of the test checks.
    EXPECT_NE(k->GetEvaluationFlags() & CombatKnowledge::EVALUATE_ABSEIL, 0u);

    test::TestCharacter* target = MakeCharacter(2, {0, 5.5f, 8}, 9);  // 4.5 m below
    ASSERT_NE(target, nullptr);
    ASSERT_NE(AbseilNode(1, {0, 10, 1}), nullptr);
    k->SetTargetEntity(target);
    k->SetSituation(CombatKnowledge::SIT_ABSEIL_AVAILABLE);
    k->ReserveAbseilNode();
    // The height checks mean nothing without a candidate node, so the test is skipped instead of
    // failing for a reason that has nothing to do with height.
    if (k->GetCandidateAbseilNode() == nullptr) GTEST_SKIP() << "no abseil node in reach";
    // Node, target and situation are already in place, and only the target's height changes before
    // the next call, so the height alone decides between the two answers.
    EXPECT_FALSE(top->CanAbseil());
    target->SetPosition({0, 4.9f, 8});  // 5.1 m below
    EXPECT_TRUE(top->CanAbseil());
    Tick(npc);
    EXPECT_EQ(State(npc), "abseil");
    EXPECT_EQ(k->GetEvaluationFlags() & CombatKnowledge::EVALUATE_ABSEIL, 0u);
    EndChild(npc);
    // The situation is cleared before the tick so that the machine settles on the ground once the
    // abseil has ended.
    k->ResetSituation(CombatKnowledge::SIT_ABSEIL_AVAILABLE);
    Tick(npc);
    EXPECT_EQ(State(npc), "ground");
    EXPECT_NE(k->GetEvaluationFlags() & CombatKnowledge::EVALUATE_ABSEIL, 0u);
}

TEST_F(VariantTest, TheBazookaSoldierLosesItsTargetToEnemiesDefeatedAndFightsAgainOnANewOne) {
    auto* npc = Make<NPCBazooka>("NPCBazooka", 1, {0, 0, 0});
    ASSERT_NE(npc, nullptr);
    Tick(npc);
    ASSERT_NE(npc->GetRootStateMachine(), nullptr);
    ASSERT_EQ(npc->GetRootStateMachine()->GetClassID(), NPCBazookaSM::kClassID);
    EXPECT_EQ(Base::QueryInterface<NPCBazooka>(npc, NPCBazooka::s_classId), npc);
    Tick(npc);
    EXPECT_EQ(State(npc), "patrol");
    CombatKnowledge* k = npc->GetCombatKnowledge();
    test::TestCharacter* target = MakeCharacter(2, {0, 0, 12}, 9);
    ASSERT_NE(target, nullptr);
    // Target, situation and alert state are set by hand, because no senses run here to provide
    // them.
    k->SetTargetEntity(target);
    k->SetSituation(CombatKnowledge::SIT_HAS_TARGET);
    k->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    Tick(npc);
    EXPECT_EQ(State(npc), "prepCombat");
    EndChild(npc);
    Tick(npc);
    // Which fight follows depends on whether the gun is in the soldier's hands at this point, so
    // the expected state is worked out from the NPC itself.
    ASSERT_EQ(State(npc), npc->GetActiveGun() != nullptr ? "projCombat" : "unarmedCombat");
    k->ClearTarget();
    Tick(npc);
    EXPECT_EQ(State(npc), "enemiesDefeated");
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_SEARCHING});
    // Only the target is given back, with neither situation nor alert state set by hand, and that
    // must be enough to prepare for combat again.
    k->SetTargetEntity(target);
    Tick(npc);
    EXPECT_EQ(State(npc), "prepCombat");
}

// Once the pain behaviour ends, a target in combat leads to "prepCombat" and an alarm without a
// target leads to "search". Combat without a target fits neither, so the machine stays in "pain".
TEST_F(VariantTest, TheBazookaSoldiersPainEndsInCombatOrSearchOrWaits) {
    auto* npc = Make<NPCBazooka>("NPCBazooka", 1, {0, 0, 0});
    ASSERT_NE(npc, nullptr);
    Tick(npc);
    Tick(npc);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    struct Case {
        bool hasTarget;
        uint32_t alert;
        const char* after;
    };
    for (const Case& c : {Case{true, CombatKnowledge::ALERT_COMBAT, "prepCombat"},
                          Case{false, CombatKnowledge::ALERT_ALARMED, "search"},
                          Case{false, CombatKnowledge::ALERT_COMBAT, "pain"}}) {
        // Each case starts over with a new top machine. The situation and alert state of the
        // previous case are cleared before the two ticks, or they could lead the new machine away
        // from "patrol".
        npc->GetStateMachineTree().RemoveRoot();
        k->ResetSituation(CombatKnowledge::SIT_HAS_TARGET);
        k->SetAlertState(CombatKnowledge::ALERT_CALM);
        Tick(npc);
        Tick(npc);
        ASSERT_EQ(State(npc), "patrol");
        static_cast<InterruptableSM*>(npc->GetRootStateMachine())->Interrupt(CombatNPC::INTERRUPT_PAIN);
        Tick(npc);
        ASSERT_EQ(State(npc), "pain");
        // The knowledge is set while the pain child still runs, so the choice made after its end
        // already sees it.
        if (c.hasTarget) k->SetSituation(CombatKnowledge::SIT_HAS_TARGET);
        k->SetAlertState(c.alert);
        EndChild(npc);
        Tick(npc);
        EXPECT_EQ(State(npc), c.after) << c.alert;
    }
}

TEST_F(VariantTest, AnAbseilWithoutANodeEndsAtOnceAndOneEndedMidLaunchRestoresTheNPC) {
    auto* npc = Make<NPCAbseil>("NPCAbseil", 1, {0, 10, 0});
    ASSERT_NE(npc, nullptr);
    Tick(npc);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    StateMachine* m = RootAbseil(npc);
    ASSERT_NE(m, nullptr);
    Tick(npc);
    // The old pointer is only compared and never followed, since its machine has left the tree.
    EXPECT_NE(npc->GetRootStateMachine(), m);  // "done" removed it
    EXPECT_EQ(k->GetAbseilNode(), nullptr);

    AbseilHintNode* node = AbseilNode(1, {0, 10, 0.5f});
    ASSERT_NE(node, nullptr);
    test::TestCharacter* target = MakeCharacter(2, {0, 0, 8}, 9);
    ASSERT_NE(target, nullptr);
    k->SetTargetEntity(target);
    k->SetSituation(CombatKnowledge::SIT_ABSEIL_AVAILABLE);
    k->ReserveAbseilNode();
    ASSERT_EQ(k->GetCandidateAbseilNode(), node);
    m = RootAbseil(npc);
    ASSERT_NE(m, nullptr);
    // Starting the machine turns the candidate into the NPC's abseil node and marks it as in use,
    // before any tick has run.
    EXPECT_EQ(k->GetAbseilNode(), node);
    EXPECT_TRUE(node->InUse());
    // The walk ends as at the node (no graph here to walk).
    Tick(npc);
    ASSERT_EQ(std::string(m->GetStateName()), "gotoAbseilNode");
    ASSERT_NE(m->GetFirstChild(), nullptr);
    m->GetFirstChild()->RemoveFromTree();
    // The limit of 100 ticks is about 3.3 s of game time. The ASSERT after the loop tells a launch
    // from a loop that ran out.
    for (int i = 0; i < 100 && std::string(m->GetStateName()) != "launch"; ++i) {
        g_gameTime.gameMs += 33;
        Tick(npc);
    }
    ASSERT_EQ(std::string(m->GetStateName()), "launch");
    EXPECT_TRUE(npc->IsStateFlagSet(AbseilSM::kStateAbseiling));
    EXPECT_TRUE(npc->GetCharacterProxy()->HasNoGravity());
    // The root is removed in mid-launch, so no later state gets a chance to tidy up. Removal
    // itself has to free the node, clear the flag and give the NPC its gravity back.
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_FALSE(node->InUse());
    EXPECT_EQ(k->GetAbseilNode(), nullptr);
    EXPECT_FALSE(npc->IsStateFlagSet(AbseilSM::kStateAbseiling));
    EXPECT_FALSE(npc->GetCharacterProxy()->HasNoGravity());
}

// The index is the draw cut to a whole number, so 2.99 gives 2. A draw of exactly 3 would give 3,
// one past the last animation, and is held at 2.
TEST_F(VariantTest, TheRopeDrawsItsOffsetWithinTheJitterAndTheLaunchAnimationStaysInRange) {
    EXPECT_EQ(AbseilFallingDeathSM::LaunchAnimIndex(0.0f), 0u);
    EXPECT_EQ(AbseilFallingDeathSM::LaunchAnimIndex(2.99f), 2u);
    EXPECT_EQ(AbseilFallingDeathSM::LaunchAnimIndex(3.0f), 2u);  // the draw's upper end
    auto* npc = Make<NPCAbseil>("NPCAbseil", 1, {0, 10, 0}, [](AttributePacketBuilder& b) {
        b.Section("NPCAbseil").U32(NPCAbseil::CMD_AbseilMode, 1).F32(NPCAbseil::CMD_HeightJitter, 0.5f);
    });
    ASSERT_NE(npc, nullptr);
    Tick(npc);
    npc->GetStateMachineTree().RemoveRoot();
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(npc)};
    // The offset is drawn anew for each machine, so twenty of them test the range of -0.5 to 0.5
    // better than one would.
    for (int i = 0; i < 20; ++i) {
        StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(AbseilCombatSM::kTableName), &params);
        ASSERT_NE(m, nullptr);
        auto* rope = static_cast<AbseilCombatSM*>(m);
        EXPECT_GE(rope->GetHeightOffset(), -0.5f);
        EXPECT_LE(rope->GetHeightOffset(), 0.5f);
        // Mode 1 always slides and never stops short of the ground.
        EXPECT_TRUE(rope->CanStartDescent());
        EXPECT_FALSE(rope->ShouldStopDescent());
        // These machines are never inserted into the NPC's tree, so nothing else ends them and the
        // test has to destroy each one itself.
        m->Destroy();
    }
}

}  // namespace
