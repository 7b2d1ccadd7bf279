// The variable operator, switch, watcher and combiner and the multiple
// remove-target, made from packets over a live variable manager.
#include "framework/modules/visuallogic/variablebehaviours.h"

#include <gtest/gtest.h>

#include "common/hash.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/configuration.h"

namespace {

// Adds a live variable table to the behaviour fixture. A test builds an attribute packet, makes a
// behaviour from it, sends the activation message and reads what went out from log, where an entry
// such as "A:1 " stands for one message A. The variables x and y are declared up front and start
// at 0, so a test can bind to them by id and change them by handle.
class VariableBehavioursTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The registry comes before the manager, which enters itself there as a persistable, and
        // TearDown releases the two in the opposite order.
        registry = std::make_unique<PersistableRegistry>(&varHeap);
        variables = std::make_unique<VariableManager>(&varHeap, 16, 64);
        RegisterVariableBehaviourClasses();
        // The log shows just the messages listened for here, so a test that expects a new message
        // name has to add it to this list.
        for (const char* name : {"A", "B", "C", "Out"}) out->Listen(name);
        x = variables->GetHandle(kX);
        y = variables->GetHandle(kY);
    }
    void TearDown() override {
        // The message listener and the simulation with its behaviours go first, while the
        // variables those behaviours work on still exist.
        out.reset();
        sim.reset();
        variables.reset();
        registry.reset();
        BehaviourTest::TearDown();
    }
    static constexpr uint32_t kX = 0x1111;
    static constexpr uint32_t kY = 0x2222;

    test::RecordingAllocator varHeap;
    std::unique_ptr<PersistableRegistry> registry;
    std::unique_ptr<VariableManager> variables;
    // -1 is the handle of no variable, so a test that ran without SetUp would not touch variable 0
    // by accident.
    int32_t x = -1;
    int32_t y = -1;
};

// The text form of the instance id {0xE, 0, 0, n}, as the reports name it.
std::string IdText(uint32_t n) {
    // The text is formed in a local buffer; the conversion to std::string copies it before the
    // buffer goes out of scope.
    guidstr_t text;
    return Guid(0xE, 0, 0, n).ToString(text).c_str();
}

TEST_F(VariableBehavioursTest, OperatorsWrapAtThirtyTwoBits) {
    struct Case {
        int32_t operation;
        uint32_t start;
        int32_t operand;
        uint32_t expected;
    };
    // The sums are modulo 2^32: 0x7FFFFFFF + 1 gives 0x80000000, 0xFFFFFFFF + 2 gives 1, and 0 - 1
    // gives 0xFFFFFFFF. Setting ignores the start value and stores -3 as 0xFFFFFFFD. Toggling
    // takes any non-zero value, here 5, to 0 and takes 0 to 1.
    const Case cases[] = {
        {VariableOperator::OP_ADD, 0x7FFFFFFF, 1, 0x80000000u}, {VariableOperator::OP_ADD, 0xFFFFFFFF, 2, 1},
        {VariableOperator::OP_SUBTRACT, 0, 1, 0xFFFFFFFFu},     {VariableOperator::OP_SET, 9, -3, 0xFFFFFFFDu},
        {VariableOperator::OP_TOGGLE, 5, 1, 0},                 {VariableOperator::OP_TOGGLE, 0, 1, 1},
        {7, 4, 1, 4},  // no such operation: asserted, nothing changes
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        test::AttributePacketBuilder b = Packet("VariableOperator", n);
        b.Text(0, "Go").U32(1, kX).U32(3, static_cast<uint32_t>(c.operation)).U32(4, static_cast<uint32_t>(c.operand));
        ASSERT_NE(MakeFrom<VariableOperator>(b, n), nullptr);
        // Set after the operator is made and before the message, so the result depends on this
        // start value and not on what the case before left in x.
        variables->SetValue(x, c.start);
        Send("Go");
        EXPECT_EQ(variables->GetValue(x), c.expected) << c.operation << " " << c.start;
        // All cases answer the same message and change the same variable, so an operator left
        // alive would act again on the next case's "Go".
        sim->DeleteAllEntities();
    }
    // Just the last case asserts. The message is read only where checks are reported, since
    // otherwise there may be no element 0, and the list is then cleared because this report was
    // expected.
    ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(unexpectedAsserts.reports[0].message, "unknown variable operation 7"); }
    unexpectedAsserts.reports.clear();
}

TEST_F(VariableBehavioursTest, OperatorBindingsByNameAreWarnedAndUnboundOperatorsGo) {
    // By name alone: declared, named and warned about.
    test::AttributePacketBuilder named = Packet("VariableOperator", 1);
    named.Text(0, "Go").Text(2, "doors");
    VariableOperator* op = MakeFrom<VariableOperator>(named, 1);
    ASSERT_NE(op, nullptr);
    // FindHandle does not declare, so a handle here must come from making the operator. If both
    // sides were -1 the comparison would still hold; the name check that follows rules that out,
    // as -1 is named "<invalid>".
    EXPECT_EQ(op->GetVariableHandle(), variables->FindHandle(CommonHash("doors")));
    EXPECT_STREQ(variables->GetName(op->GetVariableHandle()), "doors");
    EXPECT_TRUE(Reported("Binding variable operator " + IdText(1) + " by name doors."));

    // The reference wins over a name that disagrees.
    test::AttributePacketBuilder both = Packet("VariableOperator", 2);
    // Field 1 carries the reference and field 2 the name. The operator ends up on x although
    // "doors" exists as a variable by now.
    both.Text(0, "Go").U32(1, kX).Text(2, "doors");
    op = MakeFrom<VariableOperator>(both, 2);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->GetVariableHandle(), x);
    EXPECT_TRUE(Reported("found tuned variable name doors that doesn't match the guid binding"));

    test::AttributePacketBuilder none = Packet("VariableOperator", 3);
    none.Text(0, "Go").Text(2, "");
    // Making an operator without a binding still returns an object. Its removal shows after the
    // end of the tick, which is why the lookup below waits for EndTick, while operator 2 with its
    // valid binding survives the same tick.
    ASSERT_NE(MakeFrom<VariableOperator>(none, 3), nullptr);
    EXPECT_TRUE(Reported("Found variable operator " + IdText(3) + " with no name binding"));
    EXPECT_TRUE(Reported("VariableOperator '" + IdText(3) + "' is not bound to a variable ... deleting"));
    EndTick();
    EXPECT_EQ(Find<VariableOperator>(Guid(0xE, 0, 0, 3)), nullptr);
    EXPECT_NE(Find<VariableOperator>(Guid(0xE, 0, 0, 2)), nullptr);
}

TEST_F(VariableBehavioursTest, SwitchSendsEveryMatchingCaseElseTheDefault) {
    test::AttributePacketBuilder b = Packet("VariableSwitch", 1);
    // Cases 1 and 3 both hold 2 (case 3 delayed); case 2 keeps its default value 2 but has no message.
    b.Text(0, "Go").U32(1, kX).Text(3, "Out").U32(5, 2).Text(6, "A").U32(11, 2).Text(12, "B").F32(13, 1.0f);
    ASSERT_NE(MakeFrom<VariableSwitch>(b, 1), nullptr);
    variables->SetValue(x, 2);
    Send("Go");
    // Both matching cases are taken, but B waits for its 1.0 second, which is the 1000 passed to
    // Advance. "Out" stays away because a case matched.
    EXPECT_EQ(log, "A:1 ");
    Advance(1000);
    EXPECT_EQ(log, "A:1 B:1 ");
    log.clear();
    variables->SetValue(x, 40);
    Send("Go");
    EXPECT_EQ(log, "Out:1 ");

    // No match and no default: nothing. A missing variable: reported, gone.
    test::AttributePacketBuilder quiet = Packet("VariableSwitch", 2);
    // The case value is left at its default of 1 while y is still 0, so there is no match, and
    // with no field 3 there is nothing to fall back on.
    quiet.Text(0, "Quiet").U32(1, kY).Text(6, "A");
    ASSERT_NE(MakeFrom<VariableSwitch>(quiet, 2), nullptr);
    log.clear();
    Send("Quiet");
    EXPECT_EQ(log, "");
    test::AttributePacketBuilder lost = Packet("VariableSwitch", 3);
    // No variable has the id 0x9999. The switch can still be made; the test looks for the report
    // once the message has been sent and for the removal once the tick has ended.
    lost.Text(0, "Lost").U32(1, 0x9999).Text(3, "Out");
    ASSERT_NE(MakeFrom<VariableSwitch>(lost, 3), nullptr);
    Send("Lost");
    EXPECT_TRUE(Reported("VariableSwitch " + IdText(3) + " could not find its variable 0x00009999, removing!"));
    EndTick();
    EXPECT_EQ(Find<VariableSwitch>(Guid(0xE, 0, 0, 3)), nullptr);
    EXPECT_EQ(log, "");
}

TEST_F(VariableBehavioursTest, SwitchNameBindingTakesTheHashOnlyWithoutAReference) {
    const uint32_t hash = CommonHash("lamps");
    const int32_t lamps = variables->GetHandle(hash);
    // The case below gives no value, so it keeps the default 1, and lamps has to be 1 for A to be
    // sent.
    variables->SetValue(lamps, 1);
    test::AttributePacketBuilder b = Packet("VariableSwitch", 1);
    b.Text(0, "Go").Text(2, "lamps").Text(6, "A");
    ASSERT_NE(MakeFrom<VariableSwitch>(b, 1), nullptr);
    EXPECT_TRUE(Reported("VariableSwitch " + IdText(1) + " is binding variable by name 'lamps'. It should be bound by reference."));
    Send("Go");
    EXPECT_EQ(log, "A:1 ");
    test::AttributePacketBuilder c = Packet("VariableSwitch", 2);
    // The two bindings lead to different results: x is 0 and lamps is 1. Had the name won, B would
    // have been added to the log.
    c.Text(0, "Go2").U32(1, kX).Text(2, "lamps").Text(6, "B");
    ASSERT_NE(MakeFrom<VariableSwitch>(c, 2), nullptr);
    EXPECT_TRUE(Reported("is binding variable by name 'lamps' that doesn't match the variable reference binding"));
    Send("Go2");
    EXPECT_EQ(log, "A:1 ");  // x is 0: no case
}

TEST_F(VariableBehavioursTest, WatcherFiresOnEveryChangeMeetingItsCondition) {
    test::AttributePacketBuilder b = Packet("VariableWatcher", 1);
    // Field 0 activates, field 1 re-arms and field 2 is sent on firing. Field 6 is the condition
    // and field 7 its operand: condition 3 with operand 10 holds for the values 10 and below in
    // this test.
    b.Text(0, "Go").Text(1, "Rearm").Text(2, "Out").U32(4, kX).U32(6, 3).U32(7, 10);
    ASSERT_NE(MakeFrom<VariableWatcher>(b, 1), nullptr);
    // Named before the activation because the report quotes the name.
    variables->SetName(x, "gate");
    variables->SetValue(x, 20);
    Send("Go");
    EXPECT_TRUE(Reported("VariableWatcher for \"gate\" activated"));
    EXPECT_EQ(log, "");
    // Re-armed before it fired: the watching stops until the next activation.
    Send("Rearm");
    // 10 meets the condition, so silence here shows that the watching has stopped and not merely
    // that the value failed the test.
    variables->SetValue(x, 10);
    EXPECT_EQ(log, "");
    // Activated while the condition holds: fires at once and keeps watching.
    Send("Go");
    EXPECT_EQ(log, "Out:1 ");
    struct Step {
        int32_t value;
        bool fires;
    };
    // -4 fires, so the comparison is signed: as an unsigned number it would be 0xFFFFFFFC, far
    // above 10. The first step sets the 10 already stored and fires as well, since setting an
    // equal value still notifies.
    for (const Step& s : {Step{10, true}, Step{-4, true}, Step{11, false}, Step{10, true}}) {
        log.clear();
        variables->SetValue(x, static_cast<uint32_t>(s.value));
        EXPECT_EQ(log, s.fires ? "Out:1 " : "") << s.value;
    }
    // Having fired, it is linked again, so a re-arm leaves it watching.
    Send("Rearm");
    log.clear();
    variables->SetValue(x, 1);
    EXPECT_EQ(log, "Out:1 ");
}

TEST_F(VariableBehavioursTest, WatcherCanStartOnPostSpawnAndGoesWithoutItsVariable) {
    test::AttributePacketBuilder b = Packet("VariableWatcher", 1);
    b.Text(0, "Go").Text(2, "Out").U32(4, kX).U32(6, VariableWatcher::CONDITION_EQUAL).U32(7, 5).U32(8, 1);
    ASSERT_NE(MakeFrom<VariableWatcher>(b, 1), nullptr);
    // x is 0 here, so starting does not fire. The second call must not add a second watch, or the
    // change to 5 would log "Out:1 " twice.
    PostSpawn();
    PostSpawn();
    variables->SetValue(x, 5);
    EXPECT_EQ(log, "Out:1 ");

    test::AttributePacketBuilder lost = Packet("VariableWatcher", 2);
    // Unlike the operator, which declares a variable it knows by name, the watcher leaves
    // "nowhere" undeclared, so its activation finds nothing and it is removed.
    lost.Text(0, "Lost").Text(2, "Out").Text(5, "nowhere");
    ASSERT_NE(MakeFrom<VariableWatcher>(lost, 2), nullptr);
    EXPECT_TRUE(Reported("VariableWatcher " + IdText(2) + " is not binding its variable by reference."));
    Send("Lost");
    EXPECT_TRUE(Reported("Watcher " + IdText(2) + " could not find variable 0x"));
    EndTick();
    EXPECT_EQ(Find<VariableWatcher>(Guid(0xE, 0, 0, 2)), nullptr);
}

TEST_F(VariableBehavioursTest, CombinerFiresOncePerActivationWithItsDelay) {
    test::AttributePacketBuilder b = Packet("VariableCombiner", 1);
    // Without field 3 both variables must be set. x alone starts nothing even after 5000; y
    // completes the condition and starts the 2.5 seconds, so nothing is sent at 2499 and the
    // message goes out at 2500.
    b.Text(0, "Go").Text(1, "Out").F32(2, 2.5f).U32(4, kX).U32(5, kY);
    ASSERT_NE(MakeFrom<VariableCombiner>(b, 1), nullptr);
    Send("Go");
    variables->SetValue(x, 1);
    Advance(5000);
    EXPECT_EQ(log, "");
    variables->SetValue(y, 7);
    Advance(2499);
    EXPECT_EQ(log, "");
    Advance(1);
    EXPECT_EQ(log, "Out:1 ");
    // Going through 0 and back completes the condition anew, which would send a second message if
    // the combiner were still watching.
    variables->SetValue(x, 0);
    variables->SetValue(x, 3);
    Advance(5000);
    EXPECT_EQ(log, "Out:1 ");
    // It left its activation message when activated: it stays spent.
    Send("Go");
    variables->SetValue(y, 9);
    Advance(5000);
    EXPECT_EQ(log, "Out:1 ");
}

TEST_F(VariableBehavioursTest, CombinerInAnyModeAndWithAMissingVariable) {
    test::AttributePacketBuilder b = Packet("VariableCombiner", 1);
    b.Text(0, "Go").Text(1, "Out").U32(3, VariableCombiner::MODE_ANY).U32(4, kX).Text(13, "spare");
    ASSERT_NE(MakeFrom<VariableCombiner>(b, 1), nullptr);
    EXPECT_TRUE(Reported("VariableCombiner " + IdText(1) + " is not binding variable 2 by variable reference."));
    // "spare" has to exist before the activation, since a combiner that misses a variable is
    // removed. It keeps the value 0, so x alone brings about the message, at once because no delay
    // is given.
    variables->GetHandle(CommonHash("spare"));
    Send("Go");
    variables->SetValue(x, 1);
    EXPECT_EQ(log, "Out:1 ");

    test::AttributePacketBuilder lost = Packet("VariableCombiner", 2);
    lost.Text(0, "Lost").Text(1, "Out").U32(4, 0x9999);
    ASSERT_NE(MakeFrom<VariableCombiner>(lost, 2), nullptr);
    Send("Lost");
    ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(unexpectedAsserts.reports[0].message,
                  "VariableCombiner Lost could not find variable <invalid>, removing combiner.");
    }
    unexpectedAsserts.reports.clear();
    EndTick();
    EXPECT_EQ(Find<VariableCombiner>(Guid(0xE, 0, 0, 2)), nullptr);
}

TEST_F(VariableBehavioursTest, MultiRemoveTargetDeletesAndCanRemoveForGood) {
    Entity* first = Make(5);
    Entity* second = Make(5);  // two objects under one id
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(Make(6), nullptr);
    test::AttributePacketBuilder b = Packet("MultiRemoveTarget", 1);
    b.Text(0, "Go");
    b.Command(1, test::GuidBytes(Guid(0xE, 0, 0, 5)).data(), 16);
    b.Command(2, test::GuidBytes(Guid(0xE, 0, 0, 7)).data(), 16);  // no such object
    b.Command(3, test::GuidBytes(Guid(0, 0, 0, 0)).data(), 16);    // null: never recorded
    // Asks for the removals to be recorded in the entity data as well, under kRemovedDataId for
    // each target id.
    b.U32(9, MultiRemoveTarget::OPTION_PERMANENT);
    ASSERT_NE(MakeFrom<MultiRemoveTarget>(b, 1), nullptr);
    Send("Go");
    EndTick();
    EXPECT_EQ(Find<Entity>(Guid(0xE, 0, 0, 5)), nullptr);
    EXPECT_NE(Find<Entity>(Guid(0xE, 0, 0, 6)), nullptr);
    EXPECT_NE(data->FindData(Guid(0xE, 0, 0, 5), EntityDataManager::kRemovedDataId), nullptr);
    EXPECT_NE(data->FindData(Guid(0xE, 0, 0, 7), EntityDataManager::kRemovedDataId), nullptr);
    // Two records: one for id 5 although two objects had it, one for id 7 although no object did,
    // and none for the null id.
    EXPECT_EQ(data->GetNumEntries(), 2u);
    // The stream loads again: the removed object is not created.
    EXPECT_EQ(Make(5), nullptr);

    // Without the option the removal is not recorded.
    ASSERT_NE(Make(8), nullptr);
    test::AttributePacketBuilder plain = Packet("MultiRemoveTarget", 2);
    plain.Text(0, "Go2");
    plain.Command(1, test::GuidBytes(Guid(0xE, 0, 0, 8)).data(), 16);
    ASSERT_NE(MakeFrom<MultiRemoveTarget>(plain, 2), nullptr);
    Send("Go2");
    EndTick();
    EXPECT_EQ(Find<Entity>(Guid(0xE, 0, 0, 8)), nullptr);
    EXPECT_EQ(data->FindData(Guid(0xE, 0, 0, 8), EntityDataManager::kRemovedDataId), nullptr);
    // Id 8 can be made again, in contrast to id 5 above, because no removal record stands in its
    // way.
    EXPECT_NE(Make(8), nullptr);
}

}  // namespace
