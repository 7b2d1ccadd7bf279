#include "statemachine/statemachinetree.h"

#include <cstring>

#include "tests/support/configuration.h"
#include "tests/statemachine/smfixture.h"

namespace smtest {
namespace {

using TreeTest = StateMachineTest;

constexpr const char* kRemoveWarning =
    "Warning: You are attempting to remove a parent statemachine while one of its children is still evaluating";

TEST_F(TreeTest, AnEmptyTreeDoesNothing) {
    EXPECT_EQ(tree.SendEvent(0, 0.1f, 0), 0);
    tree.RemoveRoot();
    tree.Remove(nullptr);
    EXPECT_FALSE(tree.IsAnyBusy());
    char text[8] = "x";
    tree.DumpToText(text, sizeof(text));
    EXPECT_STREQ(text, "x");
}

TEST_F(TreeTest, InsertAsRootAdoptingAndUnderAParent) {
    Table("Old", {{"s", {}, {Msg(11)}, {}, {}, {}, false}});
    Table("New", {{"s", {}, {Msg(12)}, {}, {}, {}, false}});
    Table("Sub", {{"s", {}, {Msg(13)}, {}, {}, {}, false}});
    StateMachine* pOld = Root("Old");
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Old.11"});
    StateMachine* pNew = Root("New");  // adopts and restarts the old root, is not started
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Old.11"});
    EXPECT_EQ(tree.GetRoot(), pNew);
    EXPECT_EQ(pNew->GetFirstChild(), pOld);
    EXPECT_EQ(pOld->GetFirstChild(), nullptr);
    EXPECT_FLOAT_EQ(pOld->GetTimeInState(), 0.5f);

    StateMachine* pSub = manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName("Sub"), nullptr);
    tree.Insert(0, 0.0f, pSub, pOld, true);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Sub.13"});
    EXPECT_EQ(pSub->GetParent(), pOld);
    EXPECT_TRUE(pOld->GetEvalFlags() & StateMachine::EVAL_CHECK_TRANSITIONS);

    // Refused while clearing: nothing changes, the machine stays the caller's.
    StateMachine* pLate = manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName("Sub"), nullptr);
    tree.m_evalFlags = StateMachineTree::EVAL_CLEARING;
    EXPECT_TRUE(tree.IsAnyBusy());
    tree.Insert(0, 0.0f, pLate, nullptr, false);
    tree.RemoveRoot();
    tree.m_evalFlags = 0;
    EXPECT_EQ(tree.GetRoot(), pNew);
    EXPECT_EQ(pLate->GetTree(), nullptr);
    EXPECT_EQ(AssertTexts(), test::Reported({"!(m_evalFlags & EVAL_CLEARING)"}));
    delete pLate;
}

TEST_F(TreeTest, RemoveEndsChildrenDepthFirst) {
    Table("Leaf", {{"s", {}, {}, {}, {}, {}, false}});
    Table("Mid", {{"s", {}, {}, {}, {}, {"Leaf"}, false}});
    Table("Top", {{"s", {}, {}, {}, {}, {"Mid", "Leaf"}, false}});
    Root("Top");
    TakeLog();
    tree.RemoveRoot();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"~Leaf", "~Mid", "~Leaf", "~Top"}));
    EXPECT_EQ(tree.GetRoot(), nullptr);
}

// A parent without the check-transitions bit is skipped while it has
// children: no update, no transition, no time.
TEST_F(TreeTest, AParentWithChildrenRunsOnlyWhenItChecksTransitions) {
    Table("Kid", {{"s", {}, {}, {Msg(21)}, {}, {}, false}});
    Table("Lazy", {{"s", {To("s", kCondFlag)}, {}, {Msg(11)}, {}, {"Kid"}, false}});
    Table("Keen", {{"s", {}, {}, {Msg(12)}, {}, {"Kid"}, true}});
    StateMachine* pLazy = Root("Lazy");
    TakeLog();
    g_flag = true;
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Kid.21"});
    EXPECT_FLOAT_EQ(pLazy->GetTimeInState(), 0.0f);

    tree.RemoveRoot();
    TakeLog();
    StateMachine* pKeen = Root("Keen");
    TakeLog();
    tree.SendEvent(0, 0.5f, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Keen.12", "Kid.21"}));
    EXPECT_FLOAT_EQ(pKeen->GetTimeInState(), 0.5f);
}

// A leaf whose transition starts children has them run in the same frame,
// after it and in list order, and a grandchild's end there still moves the
// machine above it.
TEST_F(TreeTest, ChildrenStartedByALeafsTransitionRunInTheSameFrame) {
    Table("Kid", {{"s", {}, {}, {Msg(21)}, {}, {}, false}});
    Table("Brief", {{"s", {To("end", SM_COND_ALWAYS)}, {}, {Msg(23)}, {}, {}, false},
                    {"end", {}, {Msg(SM_MSG_REMOVE)}, {}, {}, {}, false}});
    Table("Leaf", {{"s", {To("busy", kCondFlag)}, {}, {Msg(11)}, {}, {}, false},
                   {"busy", {To("done", SM_COND_NO_CHILDREN)}, {}, {Msg(12)}, {}, {"Kid", "Brief"}, true},
                   {"done", {}, {Msg(13)}, {}, {}, {}, false}});
    Table("Top", {{"s", {}, {}, {}, {}, {"Leaf"}, false}});
    Root("Top");
    StateMachine* pLeaf = tree.GetRoot()->GetFirstChild();
    TakeLog();
    g_flag = true;
    EXPECT_EQ(tree.SendEvent(0, 0.1f, 0), 0);
    // The leaf moves and starts both; they run at once: Kid updates, Brief
    // updates, moves, ends, and its parent runs again (without updates) and
    // still has Kid, so it stays; the walk of that level then stops.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Leaf.11", "Leaf made Kid", "Leaf made Brief", "Kid.21", "Brief.23",
                                                   "~Brief"}));
    EXPECT_STREQ(pLeaf->GetStateName(), "busy");
    ASSERT_NE(pLeaf->GetFirstChild(), nullptr);
    EXPECT_EQ(pLeaf->GetFirstChild()->GetNext(), nullptr);
}

// When the parent moves on after a child's end, the rest of its old
// children are not evaluated in that frame (they are gone).
TEST_F(TreeTest, AChildsEndThatMovesTheParentStopsTheWalkOfItsSiblings) {
    Table("Quitter", {{"s", {To("end", SM_COND_ALWAYS)}, {}, {}, {}, {}, false},
                      {"end", {}, {Msg(kSetFlag), Msg(SM_MSG_REMOVE)}, {}, {}, {}, false}});
    Table("Stayer", {{"s", {}, {}, {Msg(22)}, {}, {}, false}});
    Table("Mum", {{"s", {To("next", kCondFlag)}, {}, {}, {}, {"Quitter", "Stayer"}, true},
                  {"next", {}, {Msg(12)}, {}, {}, {}, false}});
    Table("Gran", {{"s", {}, {}, {}, {}, {"Mum"}, false}});
    Root("Gran");
    StateMachine* pMum = tree.GetRoot()->GetFirstChild();
    TakeLog();
    EXPECT_EQ(tree.SendEvent(0, 0.1f, 0), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Quitter.52", "~Quitter", "~Stayer", "Mum.12"}));
    EXPECT_STREQ(pMum->GetStateName(), "next");
}

// The unwind count that a leaf's end hands up: how many levels above it
// moved on (0 when none did), so the walk skips exactly their old children.
TEST_F(TreeTest, ALeafsEndReportsHowManyLevelsAboveItChanged) {
    Table("Leaf", {{"s", {To("end", SM_COND_ALWAYS)}, {}, {}, {}, {}, false},
                   {"end", {}, {Msg(SM_MSG_REMOVE)}, {}, {}, {}, false}});
    Table("StillMid", {{"s", {}, {}, {}, {}, {"Leaf"}, false}});
    Table("MovingMid", {{"s", {To("t", SM_COND_NO_CHILDREN)}, {}, {}, {}, {"Leaf"}, false},
                        {"t", {}, {}, {}, {}, {}, false}});
    Table("EndingMid", {{"s", {To("end", SM_COND_NO_CHILDREN)}, {}, {}, {}, {"Leaf"}, false},
                        {"end", {}, {Msg(SM_MSG_REMOVE)}, {}, {}, {}, false}});
    Table("MovingTop", {{"s", {To("t", SM_COND_NO_CHILDREN)}, {}, {}, {}, {"EndingMid"}, false},
                        {"t", {}, {}, {}, {}, {}, false}});
    struct Case {
        const char* root;
        int32_t unwind;
    } cases[] = {{"StillMid", 0}, {"MovingMid", 1}, {"MovingTop", 2}};
    for (const Case& c : cases) {
        tree.RemoveRoot();
        Root(c.root);
        StateMachine* pLeaf = tree.GetRoot();
        while (pLeaf->GetFirstChild() != nullptr) pLeaf = pLeaf->GetFirstChild();
        EXPECT_EQ(tree.EvaluateMachine(0, 0.1f, 0, pLeaf), c.unwind) << c.root;
    }
}

// A machine removes its own parent (here the root) while it evaluates: the
// warning, the removal goes on, and the walk unwinds without touching the
// removed machines (the sanitizer sees any use).
TEST_F(TreeTest, RemovingTheParentOfAnEvaluatingMachineUnwindsTheWalk) {
    Table("Rebel", {{"s", {}, {}, {Msg(kRemoveParent)}, {}, {}, false}});
    Table("Other", {{"s", {}, {}, {Msg(23)}, {}, {}, false}});
    Table("Mid", {{"s", {}, {}, {}, {}, {"Rebel", "Other"}, false}});
    Table("Top", {{"s", {}, {}, {}, {}, {"Mid"}, false}});
    Root("Top");
    TakeLog();
    EXPECT_EQ(tree.SendEvent(0, 0.1f, 0), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Rebel.50", "~Other", "~Mid", "~Rebel"}));
    EXPECT_EQ(tree.GetRoot()->GetFirstChild(), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "(pRemove->IsBusy() || !IsBusy(pRemove))");
        EXPECT_EQ(asserts.reports[0].message, kRemoveWarning);
    }
}

// A child that removes its parent while the parent's transition starts the
// children: the parent is ended with its evaluation, and the children it
// went on to start end with it rather than point at a deleted machine.
TEST_F(TreeTest, ChildrenStartedAfterTheirParentWasRemovedEndWithIt) {
    Table("Rebel", {{"s", {}, {Msg(kRemoveParent)}, {}, {}, {}, false}});
    Table("Late", {{"s", {}, {}, {}, {}, {}, false}});
    Table("Mum", {{"s", {To("kids", SM_COND_ALWAYS)}, {}, {}, {}, {}, false},
                  {"kids", {}, {}, {}, {}, {"Rebel", "Late"}, false}});
    Root("Mum");
    TakeLog();
    EXPECT_EQ(tree.SendEvent(0, 0.1f, 0), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Mum made Rebel", "Rebel.50", "~Rebel", "Mum made Late", "~Late",
                                                  "~Mum"}));
    EXPECT_EQ(tree.GetRoot(), nullptr);
}

TEST_F(TreeTest, RemoveRootIsIgnoredWhileTheTreeEvaluates) {
    Table("Kid", {{"s", {}, {}, {Msg(kLogBusy), Msg(kRemoveRoot)}, {}, {}, false}});
    Table("Top", {{"s", {}, {}, {}, {}, {"Kid"}, false}});
    StateMachine* pTop = Root("Top");
    TakeLog();
    tree.SendEvent(0, 0.1f, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Kid.53", "busy", "Kid.51"}));
    EXPECT_TRUE(tree.IsBusy(pTop) == false);
    EXPECT_EQ(tree.GetRoot(), pTop);
    EXPECT_FALSE(tree.IsAnyBusy());
}

TEST_F(TreeTest, FindByClassIdSearchesPreOrder) {
    Table("LeafB", {{"s", {}, {}, {}, {}, {}, false}}, true);
    Table("MidA", {{"s", {}, {}, {}, {}, {"LeafB"}, false}});
    Table("MidB", {{"s", {}, {}, {}, {}, {}, false}}, true);
    Table("Top", {{"s", {}, {}, {}, {}, {"MidA", "MidB"}, false}});
    StateMachine* pTop = Root("Top");
    EXPECT_EQ(tree.FindByClassID(0x1001), pTop);
    StateMachine* pFound = tree.FindByClassID(0x1002);
    ASSERT_NE(pFound, nullptr);
    EXPECT_STREQ(pFound->GetMachineName(), "LeafB");
    EXPECT_STREQ(tree.FindByClassID(0x1002, pTop->GetFirstChild()->GetNext())->GetMachineName(), "MidB");
    EXPECT_EQ(tree.FindByClassID(0x7777), nullptr);
    EXPECT_FALSE(tree.IsBusy(pTop));
}

TEST_F(TreeTest, DumpIndentsByDepthAndStaysInsideTheBuffer) {
    Table("Kid", {{"play", {}, {}, {}, {}, {}, false}}, true);
    Table("PlayerMasterSM", {{"main", {}, {}, {}, {}, {"Kid"}, true}});
    Root("PlayerMasterSM");
    tree.SendEvent(0, 12.26f, 0);
    char text[512] = "";
    tree.DumpToText(text, sizeof(text));
    EXPECT_STREQ(text, "PlayerMasterSM\tmain\t12.3\n\tKid\tplay\t12.3\n");

    // Room for the first line and for the second's text, not for its tab.
    const uint32_t firstLine = static_cast<uint32_t>(std::strlen("PlayerMasterSM\tmain\t12.3\n"));
    const uint32_t size = firstLine + static_cast<uint32_t>(std::strlen("Kid\tplay\t12.3\n")) + 1;
    char small[128];
    std::memset(small, '#', sizeof(small));
    small[0] = '\0';
    tree.DumpToText(small, size);
    EXPECT_STREQ(small, "PlayerMasterSM\tmain\t12.3\n");
    EXPECT_EQ(small[size], '#');
    EXPECT_EQ(AssertTexts(), test::Reported({"lineSize < bufSize"}));
}

}  // namespace
}  // namespace smtest
