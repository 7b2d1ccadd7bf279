/*
 * Exercises the interpreter's bounded stacks and its slot for a thrown value, largely through
 * reference counts, because an entry pushed in the normal way owns one reference to its value. The
 * fixture makes the stacks tiny, so a few pushes reach their limits. A new value starts with a
 * count of 0, and flushing the player after a push leaves the stack as its only holder. Misuse has
 * to leave the contents as they were and show up as a printed error or an assert. A separate test
 * at the end works out where the blocks of a try record begin.
 */
#include "lumo/lumostacks.h"

#include <gtest/gtest.h>

#include "lumo/lumomemstats.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

// Compared in full. The messages carry no line break, so several of them are expected as one
// joined text.
const char kPopEmpty[] =
    "[LUMO] Error, Popping from Stack with 0 elements. Please contact the Lumo Team for Support.";
const char kPopTooMany[] =
    "[LUMO] Error, Popping more elements than the stack contains. Please contact the Lumo Team for Support.";

// Needed before the fixture's own members exist, because the base constructor already starts the
// player with these sizes.
LumoInitParms SmallStacks() {
    LumoInitParms parms;
    parms.iValueStackSize = 4;
    parms.iFrameStackSize = 2;
    return parms;
}

class LumoStacksTest : public test::LumoValueTest {
protected:
    LumoStacksTest() : LumoValueTest(SmallStacks()) {}

    // Refers to the live interpreter's stack, not to a copy. Tests empty it before they end, since
    // shutting a stack down with entries left is reported.
    _LumoBasePtrStack& stack = gLumoActionInterpreter.stack;

    // Pushes k fresh integers 0..k-1, each now held only by the stack.
    std::vector<LumoValue*> PushIntegers(int k) {
        std::vector<LumoValue*> pushed;
        for (int i = 0; i < k; ++i) {
            pushed.push_back(LumoNewInteger(i));
            stack.Push(pushed.back());
        }
        player.Flush();
        return pushed;
    }
    // Peek(0) is the newest entry, so counting down from GetSize() - 1 lists the values in the
    // order they were pushed.
    std::vector<int32_t> Contents() const {
        std::vector<int32_t> values;
        for (int32_t i = stack.GetSize() - 1; i >= 0; --i) values.push_back(stack.Peek(i)->AsInteger()->GetValue());
        return values;
    }
};

TEST_F(LumoStacksTest, PopNAndPushReplacesTheTop) {
    struct Case {
        int32_t n;
        std::vector<int32_t> after;
    };
    // Starting from 0, 1, 2, a count of 0 is a plain push into the last free slot, 1 replaces the
    // top, and 3 clears everything before 9 goes on.
    const Case cases[] = {{0, {0, 1, 2, 9}}, {1, {0, 1, 9}}, {3, {9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        PushIntegers(3);
        LumoValue* v = LumoNewInteger(9);
        stack.PopNAndPush(c.n, v);
        EXPECT_EQ(Contents(), c.after);
        EXPECT_EQ(v->getRefCount(), 1u);
        stack.PopN(stack.GetSize());
        player.Flush();
    }
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoStacksTest, PopNAndPushOfTheTopItselfKeepsItAlive) {
    std::vector<LumoValue*> pushed = PushIntegers(2);
    // The value pushed is the one being popped. Its new reference has to be taken before the old
    // one is released; the other way round the count would touch 0 and the integer could return to
    // the pool while still on the stack.
    stack.PopNAndPush(1, pushed[1]);
    EXPECT_EQ(stack.Top(), pushed[1]);
    EXPECT_EQ(pushed[1]->getRefCount(), 1u);
    EXPECT_EQ(pushed[1]->AsInteger()->GetValue(), 1);
    EXPECT_EQ(spFreeIntegers, nullptr);  // nothing went back to the pool
    stack.PopN(2);
}

TEST_F(LumoStacksTest, OverPopsAreReportedAndChangeNothing) {
    std::vector<LumoValue*> pushed = PushIntegers(2);
    // These three calls ask for 3 of 2 entries. They are refused as a whole, not cut down to 2,
    // and the refused PopNAndPush takes no reference to pushed[0].
    stack.PopN(3);
    stack.PopNIfAny(3);
    stack.PopNAndPush(3, pushed[0]);
    EXPECT_EQ(player.Printed(), std::string(kPopTooMany) + kPopTooMany + kPopTooMany);
    EXPECT_EQ(Contents(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(pushed[0]->getRefCount(), 1u);
    stack.PopN(2);
    player.ClearRecords();
    // An empty stack has a message of its own, different from the one for asking too many.
    stack.Pop();
    stack.PopNoRelease();
    EXPECT_EQ(player.Printed(), std::string(kPopEmpty) + kPopEmpty);
    stack.PopNIfAny(0);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoStacksTest, PeekAndPushOutOfRangeAreRefused) {
    // These two report by assert and return null, whereas the pops in the previous test print an
    // error.
    EXPECT_EQ(stack.Peek(0), nullptr);
    EXPECT_EQ(stack.PopTake(), nullptr);
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"m_nElements - nPos > 0 && nPos >= 0", "GetSize() >= 1"}));
    PushIntegers(4);
    player.ClearRecords();
    LumoValue* extra = LumoNewInteger(5);
    // All four slots are taken. A refused push must not count a reference, or extra would never be
    // freed. PopNAndPush with 0 gives up no slot, so it needs a free one just as a push does.
    EXPECT_FALSE(stack.Push(extra));
    EXPECT_FALSE(stack.PushNoAddRef(extra));
    stack.PopNAndPush(0, extra);
    EXPECT_EQ(stack.GetSize(), 4);
    EXPECT_EQ(extra->getRefCount(), 0u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_nElements < m_nCapacity", "m_nElements < m_nCapacity",
                                                              "nItems > 0 || m_nElements < m_nCapacity"}));
    LumoValue* top = stack.PopTake();  // the caller now holds the reference
    EXPECT_EQ(top->getRefCount(), 1u);
    top->Release();
    stack.PopN(3);
}

TEST_F(LumoStacksTest, ShutdownWithEntriesLeftIsReported) {
    _LumoBasePtrStack local;
    local.Init(2);
    LumoValue* v = LumoNewInteger(1);
    // Leaves the count at 0, so the entry abandoned by Shutdown loses no reference.
    local.PushNoAddRef(v);
    local.Shutdown();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_nElements == 0"}));
    // Shutdown resets the stack even when it complains, so the first Init is accepted. The second
    // finds a capacity already set and is reported.
    local.Init(2);
    local.Init(2);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_nElements == 0", "m_nCapacity == 0"}));
    local.Shutdown();
}

TEST_F(LumoStacksTest, ValueAndDebugStacks) {
    _LumoValuePtrStack& values = gLumoActionInterpreter.thisStack;
    LumoValue* v = LumoNewInteger(3);
    values.Push(v);
    values.Push(v);
    // The limit here is two entries. One value may fill both and is then counted twice, while the
    // refused third push adds nothing.
    EXPECT_FALSE(values.Push(v));
    EXPECT_EQ(v->getRefCount(), 2u);
    values.Pop();
    values.Pop();
    values.Pop();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_nElements < m_nSize", "size() > 0"}));

    _LumoDebugStack& frames = gLumoActionInterpreter.debugStack;
    // A copy of the counters, so that only what happens from here on is compared.
    const LumoMemStats before = gLumoMemStats;
    frames.Push(LumoDebugFrame::New(ZuString("frame"), 1, 2));
    EXPECT_EQ(frames.Top()->name, "frame");
    EXPECT_EQ(frames.Top()->nWord1, 2u);
    frames.Push(LumoDebugFrame::New(ZuString("second"), 0, 0));
    EXPECT_FALSE(frames.Push(LumoDebugFrame::New(ZuString("third"), 0, 0)));  // freed, not kept
    frames.Pop();
    frames.Pop();
    // Balances only if Push itself freed the refused third frame and the pops freed the other two.
    EXPECT_EQ(gLumoMemStats.mnAllocs - before.mnAllocs, gLumoMemStats.mnFrees - before.mnFrees);
}

TEST_F(LumoStacksTest, ThrownValueSlotHoldsOneReference) {
    LumoValue* v = LumoNewInteger(8);
    EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
    gLumoActionInterpreter.SetThrownValue(v);
    EXPECT_TRUE(gLumoActionInterpreter.HasThrownValue());
    EXPECT_EQ(gLumoActionInterpreter.GetThrownValue(), v);
    // The slot takes a reference of its own, raising the count from 0 to 1, and clearing it gives
    // that reference back.
    EXPECT_EQ(v->getRefCount(), 1u);
    gLumoActionInterpreter.ClearThrownValue();
    EXPECT_EQ(v->getRefCount(), 0u);
    EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
}

TEST(LumoTryRecordTest, BlocksFollowTheHeader) {
    uint8_t record[40] = {};
    record[0] = 5;   // first length
    record[4] = 7;   // second length
    record[12] = 2;  // flag 1 only
    EXPECT_FALSE(LumoTryRecord::TryHasFlag0(record));
    EXPECT_TRUE(LumoTryRecord::TryHasFlag1(record));
    // The blocks lie back to back after a 20-byte header: the first at 20, the second at 20 + 5 =
    // 25, the third at 25 + 7 = 32.
    EXPECT_EQ(LumoTryRecord::FirstBlock(record), record + 20);
    EXPECT_EQ(LumoTryRecord::SecondBlock(record), record + 25);
    EXPECT_EQ(LumoTryRecord::ThirdBlock(record), record + 32);
}

}  // namespace
