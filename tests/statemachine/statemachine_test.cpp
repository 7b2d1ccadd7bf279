/*
 * Runs machines built from small data tables and checks which messages they log, which state they
 * end in and how long they have been there. A test registers its tables, calls Root to insert and
 * start a machine, sends frames with SendEvent and compares TakeLog with the expected order.
 * Starting a machine already logs its enter messages, so several tests take the log once just to
 * empty it. The log and the condition flag are globals that the fixture resets for each test.
 * Child tables have to be registered before the parent's machine starts, because entering a state
 * creates its children.
 */
#include "statemachine/statemachine.h"

#include <algorithm>
#include <tuple>

#include "tests/support/configuration.h"
#include "tests/statemachine/smfixture.h"

namespace smtest {
namespace {

using test::SMDatum;
using test::SMStateSpec;
using MachineTest = StateMachineTest;

TEST_F(MachineTest, TheFirstTransitionThatHoldsFiresWithExitClearAndEnter) {
    Table("Walk", {{"a", {To("b", kCondFlag), To("c", SM_COND_ALWAYS)}, {Msg(11)}, {Msg(12)}, {Msg(13)}, {}, false},
                   {"b", {}, {Msg(21)}, {Msg(22)}, {}, {}, false},
                   {"c", {}, {Msg(31)}, {}, {}, {}, false}});
    StateMachine* pMachine = Root("Walk");
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Walk.11"});
    g_flag = true;  // both transitions hold: only the first fires
    // The update message of the state being left comes first, then its exit message, then the new
    // state's enter message. The 22 of "b" is missing here because update messages are not sent
    // for a state entered during the walk.
    EXPECT_EQ(tree.SendEvent(0, 0.5f, 0), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Walk.12", "Walk.13", "Walk.21"}));
    EXPECT_STREQ(pMachine->GetStateName(), "b");
    EXPECT_FLOAT_EQ(pMachine->GetTimeInState(), 0.5f);  // the delta is added after the walk
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Walk.22"});
    EXPECT_FLOAT_EQ(pMachine->GetTimeInState(), 1.0f);
}

TEST_F(MachineTest, ALoopingTableFiresFiftyOneTimesInOneEvaluation) {
    Table("Loop", {{"spin", {To("spin", SM_COND_ALWAYS)}, {Msg(11)}, {}, {Msg(12)}, {}, false}});
    Root("Loop");
    // Drops the 11 logged by the start, which would otherwise make the count below 52.
    TakeLog();
    tree.SendEvent(0, 0.1f, 0);
    const std::vector<std::string> log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Loop.12"), 51);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Loop.11"), 51);
    tree.SendEvent(0, 0.1f, 0);
    // Each firing logs one exit and one enter message, so 51 firings give 102 entries.
    EXPECT_EQ(TakeLog().size(), 102u);  // the walk goes on next frame
}

// A state entered in one evaluation with a delta of 0.25: a 0.5 time
// condition sees 0.25 and 0.5 (strict, so no) and holds at 0.75.
TEST_F(MachineTest, TimeInStateIsStrictAndAddedAfterTheWalk) {
    // 0.25, 0.5 and 0.75 are exact as floats, so the third frame really compares 0.5 with 0.5 and
    // no rounding decides the result.
    Table("Timed", {{"start", {To("wait", SM_COND_ALWAYS)}, {}, {}, {}, {}, false},
                    {"wait", {To("done", SM_COND_TIME_IN_STATE, SMDatum::Float(0.5f))}, {}, {}, {}, {}, false},
                    {"done", {}, {Msg(30)}, {}, {}, {}, false}});
    StateMachine* pMachine = Root("Timed");
    std::vector<std::string> states;
    for (int frame = 0; frame < 4; ++frame) {
        tree.SendEvent(0, 0.25f, 0);
        states.push_back(pMachine->GetStateName());
    }
    EXPECT_EQ(states, (std::vector<std::string>{"wait", "wait", "wait", "done"}));
}

TEST_F(MachineTest, BaseConditionsAndEventMasks) {
    Table("Conds", {{"s", {}, {}, {}, {}, {}, false}});
    StateMachine* pMachine = Root("Conds");
    const TransitionData intData{{c_SMIntDataID, {5}}};
    TransitionData floatData{};
    floatData.m_typeID = c_SMFloatDataID;
    // The machine has just started and its time is 0, so a limit of 0 tests the equal case: 0 > 0
    // does not hold.
    floatData.m_float = 0.0f;
    struct Case {
        uint32_t condition;
        const TransitionData* data;
        bool holds;
    } cases[] = {{SM_COND_NO_CHILDREN, nullptr, true}, {SM_COND_IN_STATE, nullptr, false},
                 {SM_COND_ALWAYS, nullptr, true},     {SM_COND_TIME_IN_STATE, &floatData, false},
                 {99, nullptr, false}};
    // LogSM answers only kCondFlag itself, so these ids reach the base class. 99 is an id it does
    // not know and counts as not holding.
    for (const Case& c : cases)
        EXPECT_EQ(pMachine->EvaluateTransition(0, 0.0f, c.condition, c.data), c.holds) << c.condition;
    // A time condition without float data does not hold.
    EXPECT_FALSE(pMachine->EvaluateTransition(0, 0.0f, SM_COND_TIME_IN_STATE, nullptr));
    // A non-null pointer is not enough: the type id has to be the float one, or the integer 5
    // would be taken for a time.
    EXPECT_FALSE(pMachine->EvaluateTransition(0, 0.0f, SM_COND_TIME_IN_STATE, &intData));
    EXPECT_EQ(AssertTexts(), test::Reported(std::vector<std::string>(2, "pTransData && pTransData->m_typeID == c_SMFloatDataID")));

    // An event-mask transition fires when the bits hold every bit of the mask.
    for (auto [name, mask, bits, fires] :
         {std::tuple{"Empty", 0u, 0u, true}, {"Missing", 3u, 1u, false}, {"Covered", 3u, 7u, true}}) {
        // Root inserts a machine without a parent, so the previous one has to leave the tree
        // first.
        tree.RemoveRoot();
        Table(name, {{"s", {{"t", mask, {}, true}}, {}, {}, {}, {}, false}, {"t", {}, {}, {}, {}, {}, false}});
        StateMachine* pMask = Root(name);
        tree.SendEvent(0, 0.0f, bits);
        // "t" is state 1. Mask 3 with bits 1 leaves bit 2 uncovered and stays in state 0; bits 7
        // contain both bits and fire. An empty mask asks for nothing, so it fires even with bits
        // 0.
        EXPECT_EQ(pMask->GetCurrentState(), fires ? 1u : 0u) << mask << " " << bits;
    }
}

TEST_F(MachineTest, AStateStartsItsChildrenInOrder) {
    Table("Kid", {{"play", {}, {Msg(11)}, {}, {}, {}, false}}, true);
    Table("Mum", {{"watch", {}, {Msg(12)}, {}, {}, {"Kid", "Kid"}, true}});
    StateMachine* pMum = Root("Mum");
    // The parent's own enter message comes first. Each child is then announced and started before
    // the next one is made, so the two pairs do not interleave.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Mum.12", "Mum made Kid", "Kid.11", "Mum made Kid", "Kid.11"}));
    ASSERT_NE(pMum->GetFirstChild(), nullptr);
    EXPECT_EQ(pMum->GetFirstChild()->GetParent(), pMum);
    EXPECT_EQ(pMum->GetFirstChild()->GetTree(), &tree);
    EXPECT_NE(pMum->GetFirstChild()->GetNext(), nullptr);
    EXPECT_TRUE(pMum->GetEvalFlags() & StateMachine::EVAL_CHECK_TRANSITIONS);
    // Both children have class 0x1002 and the first in the list is the answer. 0x1001 is the
    // parent's own class, which the search does not count.
    EXPECT_EQ(pMum->FindChildByClassID(0x1002), pMum->GetFirstChild());
    EXPECT_EQ(pMum->FindChildByClassID(0x1001), nullptr);
}

TEST_F(MachineTest, AChildWhoseMachineCannotBeHadIsNotAdded) {
    Table("Kid", {{"play", {}, {Msg(11)}, {}, {}, {}, false}});
    Table("Mum", {{"watch", {}, {}, {}, {}, {"Kid"}, false}});
    // The tables are built by now, so only the allocation of the machine fails.
    allocator.refuse = true;
    StateMachine* pMum = manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName("Mum"), nullptr);
    EXPECT_EQ(pMum, nullptr);
    allocator.refuse = false;
    pMum = Root("Mum");
    TakeLog();
    allocator.refuse = true;
    pMum->CreateChild(0, 0.0f, StateMachineManager::GetStateTableIDFromName("Kid"));
    allocator.refuse = false;
    // The one child made on entry is still alone, and the empty log shows that OnChildCreated is
    // not called for a failed child.
    EXPECT_EQ(pMum->GetFirstChild()->GetNext(), nullptr);
    EXPECT_TRUE(TakeLog().empty());
}

// The end of a child: deleted when its evaluation ends, then the parent is
// evaluated again in the same frame without its update messages, and its
// no-children transition fires at once.
TEST_F(MachineTest, AMachineThatEndsItselfHandsTheFrameToItsParent) {
    Table("Kid", {{"play", {To("end", SM_COND_ALWAYS)}, {}, {}, {}, {}, false},
                  {"end", {}, {Msg(20), Msg(SM_MSG_REMOVE)}, {}, {}, {}, false}});
    Table("Mum", {{"watch", {To("free", SM_COND_NO_CHILDREN)}, {}, {Msg(11)}, {}, {"Kid"}, false},
                  {"free", {}, {Msg(12)}, {}, {}, {}, false}});
    StateMachine* pMum = Root("Mum");
    TakeLog();
    EXPECT_EQ(tree.SendEvent(0, 0.25f, 0), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Kid.20", "~Kid", "Mum.12"}));
    EXPECT_STREQ(pMum->GetStateName(), "free");
    // Entering "free" clears the time and the frame's delta is added once, although the parent was
    // evaluated on behalf of its child.
    EXPECT_FLOAT_EQ(pMum->GetTimeInState(), 0.25f);
    EXPECT_EQ(pMum->GetFirstChild(), nullptr);
    // The flag lasts for the one repeated evaluation; left set, it would also hold back the next
    // frame's update messages.
    EXPECT_FALSE(pMum->GetEvalFlags() & StateMachine::EVAL_SKIP_UPDATE);
}

TEST_F(MachineTest, ARemovalThatIsNotLastEndsTheEnterList) {
    Table("Quit", {{"s", {}, {Msg(SM_MSG_REMOVE), Msg(20)}, {}, {}, {}, false}});
    StateMachine* pMachine = manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName("Quit"), nullptr);
    // After this call pMachine points to a deleted machine, so the checks below ask only the tree
    // and the logs.
    tree.Insert(0, 0.0f, pMachine, nullptr, false);  // from Start: deleted at once
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"~Quit"});
    // The assertion wants the list to end right after the removal. Message 20 follows it here and
    // is never delivered.
    EXPECT_EQ(AssertTexts(), test::Reported({"!*(++ppCurEnterMessage)"}));
}

TEST_F(MachineTest, RemoveChildKeepsTheListWhateverItIsGiven) {
    Table("Kid", {{"play", {}, {}, {}, {}, {}, false}});
    Table("Mum", {{"watch", {}, {}, {}, {}, {"Kid", "Kid", "Kid"}, false}});
    StateMachine* pMum = Root("Mum");
    StateMachine* pFirst = pMum->GetFirstChild();
    StateMachine* pMiddle = pFirst->GetNext();
    StateMachine* pLast = pMiddle->GetNext();
    pMum->RemoveChild(pMiddle);
    EXPECT_EQ(pFirst->GetNext(), pLast);
    // Removal unlinks the machine and clears its tree, but it stays alive and keeps its parent
    // pointer.
    EXPECT_EQ(pMiddle->GetParent(), pMum);
    EXPECT_EQ(pMiddle->GetTree(), nullptr);
    // Not a child (also of a machine without children): lists kept.
    pLast->RemoveChild(pMiddle);
    pMum->RemoveChild(pMiddle);
    EXPECT_EQ(pMum->GetFirstChild(), pFirst);
    EXPECT_EQ(pFirst->GetNext(), pLast);
    EXPECT_EQ(pLast->GetFirstChild(), nullptr);
    // Removing the last child moves the tail: the next child follows the first.
    pMum->RemoveChild(pLast);
    pMum->CreateChild(0, 0.0f, StateMachineManager::GetStateTableIDFromName("Kid"));
    // With a stale tail the new child would hang behind the removed pLast, and this pointer would
    // be null.
    EXPECT_NE(pFirst->GetNext(), nullptr);
    EXPECT_NE(pFirst->GetNext(), pLast);
    EXPECT_EQ(pFirst->GetNext()->GetNext(), nullptr);
    // Removed children are no longer reached through the tree, so the test destroys them; the
    // fixture would otherwise report them as left behind.
    pMiddle->Destroy();
    pLast->Destroy();
}

TEST_F(MachineTest, StartKeepsTheTimeAndAMachineWithoutATableDoesNothing) {
    Table("Run", {{"a", {To("b", SM_COND_ALWAYS)}, {Msg(11)}, {}, {}, {}, false}, {"b", {}, {}, {}, {}, {}, false}});
    StateMachine* pMachine = Root("Run");
    tree.SendEvent(0, 0.5f, 0);
    // A second Start returns to state 0 but does not clear the 0.5 collected in "b".
    pMachine->Start(0, 0.0f);
    EXPECT_EQ(pMachine->GetCurrentState(), 0u);
    EXPECT_FLOAT_EQ(pMachine->GetTimeInState(), 0.5f);

    // Made directly, because the manager returns null for an unknown table id.
    StateMachine* pLost = StateMachine::Create<LogA>(0xDEAD, nullptr);
    pLost->Start(0, 0.0f);
    int32_t unwind = 0;
    EXPECT_EQ(pLost->Evaluate(0, 0.5f, 0, &unwind, 0), pLost);
    EXPECT_EQ(pLost->GetStateName(), nullptr);
    EXPECT_EQ(pLost->GetMachineName(), nullptr);
    // This machine was never inserted, so nothing else deletes it.
    delete pLost;
    EXPECT_EQ(AssertTexts(), test::Reported({"pST", "m_pStateArr", "m_pStateArr"}));
}

}  // namespace
}  // namespace smtest
