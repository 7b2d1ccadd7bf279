/*
 * Checks which machine in a tree takes an interrupt and how the pending bits then drive
 * transitions. The tests build tables by name, start a tree from a root table and read masks,
 * flags and state names back. Masks are set by messages in a state's enter list, so they are in
 * place once the root exists. An interrupt goes to one machine whose mask shares a bit with it,
 * and all its bits are stored there, even those outside the mask. An update sent through the tree
 * tests the pending bits and then clears what is left.
 */
#include "statemachine/interruptablesm.h"

#include "tests/support/configuration.h"
#include "tests/statemachine/smfixture.h"

namespace smtest {
namespace {

using test::SMDatum;
using test::SMStateSpec;

class InterruptableSMTest : public StateMachineTest {
protected:
    // Building with the InterruptableSM class id and factory is what makes the casts in IRoot and
    // Child valid, so tables used with them must come from here.
    uint32_t ITable(const char* name, const std::vector<SMStateSpec>& states) {
        return Build(name, InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, states);
    }
    // A table of one state whose enter list is the given messages and which
    // starts the given children.
    void Node(const char* name, std::vector<test::SMMessageSpec> enter, std::vector<std::string> children = {}) {
        ITable(name, {{"s", {}, enter, {}, {}, children, !children.empty()}});
    }
    InterruptableSM* IRoot(const char* name) { return static_cast<InterruptableSM*>(Root(name)); }
    // Counts siblings from 0 and returns null past the last one; the parent itself must not be
    // null.
    static InterruptableSM* Child(StateMachine* parent, int index) {
        StateMachine* child = parent->GetFirstChild();
        while (child != nullptr && index-- > 0) child = child->GetNext();
        return static_cast<InterruptableSM*>(child);
    }
};

TEST_F(InterruptableSMTest, TheDeepestThenEarliestAcceptingMachineReceives) {
    Node("Leaf", {Msg(SM_MSG_ADD_INTERRUPT_MASK, SMDatum::Int(16))});
    Node("Plain", {});
    Node("Mid", {}, {"Plain", "Leaf"});
    Node("Other", {Msg(SM_MSG_SET_INTERRUPT_MASK, SMDatum::Int(16 | 2))});
    // The last child raises 4 on the root as it starts.
    Node("Raiser", {Msg(SM_MSG_INTERRUPT_ROOT, SMDatum::Int(4))});
    // The enter list sets the mask before the children start, so the root already accepts 4 when
    // Raiser raises it.
    Node("Top", {Msg(SM_MSG_SET_INTERRUPT_MASK, SMDatum::Int(16 | 4))}, {"Mid", "Other", "Raiser"});
    InterruptableSM* top = IRoot("Top");
    ASSERT_NE(top, nullptr);
    InterruptableSM* mid = Child(top, 0);
    InterruptableSM* leaf = Child(mid, 1);
    InterruptableSM* other = Child(top, 1);
    ASSERT_TRUE(mid && leaf && other);
    EXPECT_EQ(top->GetInterruptFlags(), 4u);

    top->Interrupt(16 | 1);  // the grandchild wins over the root and the later child
    EXPECT_EQ(leaf->GetInterruptFlags(), 17u);
    EXPECT_EQ(other->GetInterruptFlags(), 0u);
    EXPECT_EQ(top->GetInterruptFlags(), 4u);

    // The search starts at the root, not at the leaf that raised it, and Other is the only machine
    // whose mask holds 2.
    leaf->InterruptRoot(2);
    EXPECT_EQ(other->GetInterruptFlags(), 2u);
    top->Interrupt(8);  // nobody accepts: nothing changes
    EXPECT_EQ(top->GetInterruptFlags() | mid->GetInterruptFlags() | leaf->GetInterruptFlags(), 4u | 17u);

    // Withdrawn masks are seen: the next 16 goes to the next acceptor.
    leaf->RemoveInterruptMask(16);
    leaf->ClearFlags(~0u);
    top->Interrupt(16);
    EXPECT_EQ(leaf->GetInterruptFlags(), 0u);
    EXPECT_EQ(other->GetInterruptFlags(), 2u | 16u);
    other->SetInterruptMask(0);
    top->Interrupt(16);
    EXPECT_EQ(top->GetInterruptFlags(), 4u | 16u);
}

TEST_F(InterruptableSMTest, ADestroyedAcceptingChildIsForgotten) {
    Node("Kid", {Msg(SM_MSG_ADD_INTERRUPT_MASK, SMDatum::Int(1))});
    Node("Top", {Msg(SM_MSG_ADD_INTERRUPT_MASK, SMDatum::Int(1))}, {"Kid"});
    InterruptableSM* top = IRoot("Top");
    ASSERT_NE(top, nullptr);
    InterruptableSM* kid = Child(top, 0);
    top->Interrupt(1);
    EXPECT_EQ(kid->GetInterruptFlags(), 1u);
    EXPECT_EQ(top->GetInterruptFlags(), 0u);
    tree.Remove(kid);
    // Bit 1 went to the child before; with it gone the root has to take the bit itself rather than
    // reach for the removed machine.
    top->Interrupt(1);
    EXPECT_EQ(top->GetInterruptFlags(), 1u);
}

// With bit 1 pending, one update walks a -> b (condition 5 keeps the bit)
// -> c (condition 6 takes it) and stops: c's condition 5 no longer holds.
TEST_F(InterruptableSMTest, ConditionsFiveAndSixAndTheResetAfterTheUpdate) {
    ITable("Walk", {{"a", {To("b", SM_COND_INTERRUPT_PENDING, SMDatum::Int(1))},
                     {Msg(SM_MSG_SET_INTERRUPT_MASK, SMDatum::Int(1 | 2))}, {}, {}, {}, false},
                    {"b", {To("c", SM_COND_INTERRUPT_PENDING_CLEAR, SMDatum::Int(1))}, {}, {}, {}, {}, false},
                    {"c", {To("d", SM_COND_INTERRUPT_PENDING, SMDatum::Int(1))}, {}, {}, {}, {}, false},
                    {"d", {}, {}, {}, {}, {}, false}});
    InterruptableSM* walk = IRoot("Walk");
    ASSERT_NE(walk, nullptr);
    walk->Interrupt(1 | 2);
    tree.SendEvent(0, 0.1f, 0);
    EXPECT_STREQ(walk->GetStateName(), "c");
    EXPECT_EQ(walk->GetInterruptFlags(), 0u);  // bit 2, never tested, is reset too
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(InterruptableSMTest, DataThatIsNoIntegerAssertsAndChangesNothing) {
    ITable("Bad", {{"a", {To("b", SM_COND_INTERRUPT_PENDING, SMDatum::Float(1.0f)),
                          To("b", SM_COND_INTERRUPT_PENDING_CLEAR)},
                    {Msg(SM_MSG_SET_INTERRUPT_MASK, SMDatum::Int(1)), Msg(SM_MSG_ADD_INTERRUPT_MASK),
                     Msg(SM_MSG_REMOVE_INTERRUPT_MASK, SMDatum::Float(1.0f)), Msg(SM_MSG_INTERRUPT_ROOT)},
                    {}, {}, {}, false},
                   {"b", {}, {}, {}, {}, {}, false}});
    InterruptableSM* bad = IRoot("Bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->GetInterruptMask(), 1u);
    EXPECT_EQ(bad->GetInterruptFlags(), 0u);
    // Makes bit 1 pending, so a transition would be taken if its data were read as 1.
    bad->Interrupt(1);
    tree.SendEvent(0, 0.1f, 0);
    EXPECT_STREQ(bad->GetStateName(), "a");
    // Three texts come from the enter list as the root is built, from the add, remove and raise
    // messages, and two from the conditions on the update.
    EXPECT_EQ(AssertTexts(), test::Reported(std::vector<std::string>(5, "isInt")));
}

}  // namespace
}  // namespace smtest
