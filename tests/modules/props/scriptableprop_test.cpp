// The scriptable prop: made from its packet, driven through a whole scripted
// sequence, taken by a second sequence or kept from it, its move types and
// facing, its idle tick and binding, and its debug axes.
#include "modules/props/scriptableprop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/modules/sentient/pathfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::AttributePacketBuilder;
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::StateMachine;

// Makes scriptable props and scripted sequences from attribute packets, then drives them with
// registered messages and hand-fed ticks. The fixture registers the message ids and factory
// classes first, because the packets refer to both by name. A test makes a prop, aims sequences at
// it by Guid, sends an activation message, steps frames and reads the outcome from the prop, its
// root state machine and the sequence. Game time, the debug draw records and the system flags are
// global state shared with the code under test, so the tests set or clear them around their use.
const Guid kProp(0xB0, 0, 0, 1);
constexpr int kGoMessages = 4;

// Counts the sends of one message.
class Counter : public CEventHandler {
public:
    // The link lasts exactly as long as the object, so the count covers just the sends made within
    // its scope. The id is held by reference and must outlive the counter.
    explicit Counter(CEventId& id) : m_id(id) { LinkMsg(id, kBasePtrMsgFormat); }
    ~Counter() override { UnLinkMsg(m_id); }
    void HandleEvents(const CMsg&) override { ++count; }
    int count = 0;

private:
    CEventId& m_id;
};

// The prop over the sentient fixture's toolkit character (bones "root" and
// "m_chest2", three locators, a "wave" that plays once), counting its idle
// ticks.
class TestProp : public ScriptableProp {
public:
    explicit TestProp(const AttributePacket* pPacket) : ScriptableProp(pPacket) {
        // Runs after the base constructor, so whatever character that left in place is replaced by
        // the shared one.
        m_pChrInfo = test::g_sentientCharacter;
    }
    // The base version is not called, so anything a TestProp still does on a tick happens outside
    // the idle hook.
    void IdleUpdate() override { ++idleTicks; }
    int idleTicks = 0;
};

class ScriptablePropTest : public test::PathWorldTest {
protected:
    void SetUp() override {
        PathWorldTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the rest would go on with a half-built world.
        if (HasFatalFailure()) return;
        scheduler = std::make_unique<EventScheduler>(16);
        CClassFactory::Register("ScriptableProp", CreateFromPacket<ScriptableProp>, sizeof(ScriptableProp));
        CClassFactory::Register("TestProp", CreateFromPacket<TestProp>, sizeof(TestProp));
        // The array counts from zero and the names from one, so go[0] is "go1". The names must
        // match the activation text that PropSequence writes.
        for (int i = 0; i < kGoMessages; ++i)
            CEventHandler::RegisterMsg(go[i], ("go" + std::to_string(i + 1)).c_str(), kBasePtrMsgFormat);
        CEventHandler::RegisterMsg(done, "done", kBasePtrMsgFormat);
        // The render message is a global id that may already be registered. The flag makes
        // TearDown unregister it only if this fixture did the registering.
        if (!iMsgDoRender.IsRegistered()) {
            CEventHandler::RegisterMsg(iMsgDoRender, "iMsgDoRender", nullptr);
            ownRenderMsg = true;
        }
    }
    void TearDown() override {
        sim.reset();  // the props end their machines while the manager exists
        // The ids go after the simulation, since the sequences living in it are activated by and
        // post these messages.
        for (CEventId& id : go) CEventHandler::UnRegisterMsg(id);
        CEventHandler::UnRegisterMsg(done);
        if (ownRenderMsg) CEventHandler::UnRegisterMsg(iMsgDoRender);
        scheduler.reset();
        PathWorldTest::TearDown();
    }
    // A prop of the class at `pos`, facing +z; `debug` sets the packet's
    // debug switch.
    template <class T = TestProp>
    T* MakeProp(const char* cls = "TestProp", const QvV3d& pos = {0, 0, 0}, bool debug = false,
                const Guid& id = kProp) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create(cls).Instance(id).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        // Without debug the command is left out altogether, not written as 0.
        if (debug) b.Section("CAttributeHandler").U32(0, 1);
        // The new object is not taken from the creation but looked up by its id afterwards, so two
        // props in one test need different ids.
        Create(b);
        return Find<T>(id);
    }
    // A sequence for the prop `target`, activated by "go<n>", posting
    // "done", placing the prop at `at` (move type 8) and playing "wave" once.
    ScriptedSequence* PropSequence(uint32_t n, uint32_t flags, const QvV3d& at, uint32_t moveBit = 3,
                                   const Guid& target = kProp) {
        const std::string activation = "go" + std::to_string(n);
        return MakeSequence(n, flags, at, [&](AttributePacketBuilder& b) {
            b.Text(ScriptedSequence::CMD_ActivateMsg, activation.c_str());
            b.Text(ScriptedSequence::CMD_CompletionMsg, "done");
            b.Command(ScriptedSequence::CMD_ScriptTarget, &target, sizeof target);
            b.Text(ScriptedSequence::CMD_ActionAnim, "wave");
            // The move type command carries a bit index, not the type itself: the default 3 gives
            // 1 << 3 = 8, and 1 gives type 2.
            b.U32(ScriptedSequence::CMD_MoveType, moveBit).U32(ScriptedSequence::CMD_RepeatCount, 1);
        });
    }
    // n counts from one and must lie in 1 to kGoMessages, as it is used as go[n - 1]; Go(1) sends
    // "go1".
    void Go(uint32_t n) {
        BasePtrMsgData data(nullptr);
        CEventHandler::SendMsg(CMsg(go[n - 1], data.AsMsgData()));
    }
    // Sends the tick to this one prop and not to all linked handlers, so a bound parent or another
    // prop gets no tick from it. The frame delta and the millisecond clock are both set by hand,
    // the latter moving 33 ms a call.
    void PropFrame(ScriptableProp* prop) {
        g_gameTime.gameDeltaSeconds = kFrame;
        g_gameTime.gameMs += 33;
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), prop);
    }
    // The class id is checked before the cast, so null means either no root or a root of another
    // class.
    static ScriptedSequenceSM* Machine(ScriptableProp* prop) {
        StateMachine* root = prop->GetStateMachineTree().GetRoot();
        return root != nullptr && root->GetClassID() == ScriptedSequenceSM::kClassID
                   ? static_cast<ScriptedSequenceSM*>(root)
                   : nullptr;
    }

    std::unique_ptr<EventScheduler> scheduler;
    CEventId go[kGoMessages], done;
    bool ownRenderMsg = false;
};

TEST_F(ScriptablePropTest, MadeFromItsPacketItAnswersItsCastsAndItsMoveTypes) {
    ScriptableProp* prop = MakeProp<ScriptableProp>("ScriptableProp");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(Base::QueryInterface(prop, "ScriptableProp"), prop);
    EXPECT_EQ(Base::QueryInterface(prop, "IScriptedSequenceTarget"), static_cast<IScriptedSequenceTarget*>(prop));
    EXPECT_EQ(Base::QueryInterface(prop, "Animated"), static_cast<Animated*>(prop));
    EXPECT_EQ(prop->GetSeqFlags(), 0u);
    EXPECT_EQ(prop->GetScriptedSequence(), nullptr);
    EXPECT_EQ(prop->GetStateMachineTree().GetRoot(), nullptr);
    EXPECT_FALSE(prop->IsLinkedToMsg(iMsgDoRender)) << "no debug switch, no render link";
    EXPECT_FALSE(prop->IsRunningScriptedSequence(nullptr));
    EXPECT_TRUE(prop->CanStartScriptedSequence(nullptr));
    // Only single bits are supported, and not all of them: 2 and 4 are refused. 9 is 8 | 1, two
    // supported types at once, and is refused as well, so a plain mask test would not satisfy the
    // table.
    const struct {
        uint32_t moveType;
        bool supported;
    } cases[] = {{1, true},   {8, true},  {16, true}, {32, true}, {64, true}, {128, true},
                 {2, false},  {4, false}, {0, false}, {3, false}, {9, false}, {256, false}};
    for (const auto& c : cases) EXPECT_EQ(prop->SupportsMoveType(c.moveType), c.supported) << c.moveType;
}

TEST_F(ScriptablePropTest, ASequencePlacesThePropPlaysItsActionAndLetsItGo) {
    TestProp* prop = MakeProp();
    ScriptedSequence* s = PropSequence(1, 0, {2, 0, 5});
    ASSERT_TRUE(prop && s);
    // Linked before the activation, so a completion sent at any point of the run is counted.
    Counter completions(done);
    Go(1);
    EXPECT_TRUE(prop->IsRunningScriptedSequence(s));
    EXPECT_EQ(prop->GetSeqFlags(), uint32_t{ScriptableProp::SEQ_FLAG_HELD});
    EXPECT_EQ(prop->GetScriptedSequence(), s);
    ScriptedSequenceSM* machine = Machine(prop);
    ASSERT_NE(machine, nullptr) << "the sequence's machine is the root";
    EXPECT_EQ(machine->GetScriptedSequence(), s);
    EXPECT_NE(machine->GetFlags() & ScriptedSequenceSM::FLAG_BEGIN, 0u) << "activation begins at once";
    std::vector<std::string> states;
    // The limit of 200 frames, 200 * 33 = 6600 ms of game time, keeps a machine that never ends
    // from hanging the test. The machine is fetched anew on each pass because PropFrame may have
    // ended it.
    for (int i = 0; i < 200 && Machine(prop) != nullptr; ++i) {
        const std::string state = Machine(prop)->GetStateName();
        // Only changes are stored, so a state that lasts many frames gives one entry.
        if (states.empty() || states.back() != state) states.push_back(state);
        PropFrame(prop);
    }
    EXPECT_EQ(Machine(prop), nullptr) << "the machine ran to its end";
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), "idle");
    EXPECT_NE(std::find(states.begin(), states.end(), "action"), states.end());
    const QvV3d at = prop->GetPosition();
    EXPECT_NEAR(at.x, 2.0f, 1e-4f);
    EXPECT_NEAR(at.z, 5.0f, 1e-4f);
    EXPECT_FALSE(prop->IsRunningScriptedSequence(nullptr));
    EXPECT_EQ(prop->GetScriptedSequence(), nullptr);
    EXPECT_TRUE(s->IsDeleted()) << "finished, a sequence that does not repeat goes";
    EXPECT_EQ(completions.count, 1) << "finished with success";
    // Free again, the prop idles.
    const int before = prop->idleTicks;
    PropFrame(prop);
    EXPECT_EQ(prop->idleTicks, before + 1);
}

TEST_F(ScriptablePropTest, ASecondSequenceTakesThePropUnlessTheHolderMayNotBeInterrupted) {
    const struct {
        uint32_t holderFlags;
        bool taken;
    } cases[] = {{0, true}, {ScriptedSequence::FLAG_NOT_INTERRUPTIBLE, false}};
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holderFlags);
        // Each case has its own prop and messages: n = 0 takes id 10 with go1 and go2, n = 1 takes
        // id 11 with go3 and go4. The first case leaves its prop held, so a shared id would carry
        // that state into the second. Together the cases use up all kGoMessages ids.
        const Guid id(0xB0, 0, 0, 10 + n);
        TestProp* prop = MakeProp<TestProp>("TestProp", {0, 0, 0}, false, id);
        ScriptedSequence* first = PropSequence(2 * n + 1, c.holderFlags, {1, 0, 0}, 3, id);
        ScriptedSequence* second = PropSequence(2 * n + 2, 0, {-1, 0, 0}, 3, id);
        ASSERT_TRUE(prop && first && second);
        Counter completions(done);
        Go(2 * n + 1);
        // Kept so that the refused case can show that the very same machine is still the root. In
        // the taken case it is not read again, since the machine has been replaced by then.
        ScriptedSequenceSM* firstMachine = Machine(prop);
        ASSERT_NE(firstMachine, nullptr);
        EXPECT_EQ(prop->GetScriptedSequence(), first);
        Go(2 * n + 2);
        if (c.taken) {
            EXPECT_TRUE(first->IsDeleted()) << "the holder was finished";
            EXPECT_EQ(prop->GetScriptedSequence(), second);
            ASSERT_NE(Machine(prop), nullptr);
            EXPECT_EQ(Machine(prop)->GetScriptedSequence(), second) << "the root machine was replaced";
        } else {
            EXPECT_FALSE(first->IsDeleted());
            EXPECT_EQ(prop->GetScriptedSequence(), first);
            EXPECT_EQ(Machine(prop), firstMachine) << "the prop is unchanged";
            EXPECT_EQ(firstMachine->GetScriptedSequence(), first);
        }
        EXPECT_TRUE(prop->IsRunningScriptedSequence(nullptr));
        EXPECT_EQ(completions.count, 0) << "an aborted holder finishes without success";
        ++n;
    }
}

TEST_F(ScriptablePropTest, OnlyTheHolderDrivesItAndAnAbortFromAnotherChangesNothing) {
    TestProp* prop = MakeProp();
    // The holder idles the prop until it is told to begin.
    ScriptedSequence* holder = MakeSequence(1, 0, {0, 0, 2}, [](AttributePacketBuilder& b) {
        b.Text(ScriptedSequence::CMD_IdleAnim, "idle");
    });
    ScriptedSequence* other = PropSequence(2, 0, {0, 0, 3});
    ASSERT_TRUE(prop && holder && other);
    // Records until the test ends, so the failed checks of all the calls below form one list in
    // call order.
    test::RecordingAssertHandler asserts;
    // Nothing holds the prop: no machine to begin the action on.
    EXPECT_FALSE(prop->StartScriptedAction(nullptr));
    prop->AbortScriptedSequence(holder);
    EXPECT_FALSE(holder->IsDeleted());
    // The holder's restart only asks its machine to begin.
    EXPECT_FALSE(prop->StartScriptedSequence(holder, false));
    ScriptedSequenceSM* machine = Machine(prop);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetFlags(), 0u);
    EXPECT_FALSE(prop->StartScriptedSequence(holder, true));
    EXPECT_EQ(Machine(prop), machine);
    EXPECT_EQ(machine->GetFlags(), uint32_t{ScriptedSequenceSM::FLAG_BEGIN});
    EXPECT_FALSE(prop->StartScriptedAction(other));
    EXPECT_FALSE(prop->EndScriptedSequence(other));
    prop->AbortScriptedSequence(other);
    EXPECT_EQ(prop->GetScriptedSequence(), holder);
    EXPECT_EQ(machine->GetFlags(), uint32_t{ScriptedSequenceSM::FLAG_BEGIN});
    EXPECT_FALSE(other->IsDeleted());
    EXPECT_FALSE(prop->StartScriptedAction(holder));
    EXPECT_NE(machine->GetFlags() & ScriptedSequenceSM::FLAG_ACTION, 0u);
    EXPECT_FALSE(prop->EndScriptedSequence(holder));
    EXPECT_FALSE(prop->IsRunningScriptedSequence(nullptr));
    EXPECT_FALSE(holder->IsDeleted()) << "ending lets the prop go and finishes nothing";
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    // The first entry comes from the action asked for while no machine existed; the other two are
    // mismatches between caller and holder. Reported fits the expectation to builds that do not
    // report checks.
    EXPECT_EQ(messages, test::Reported({"pSSSM", "pSC == m_pScriptedSequence", "pSC == m_pScriptedSequence"}));
}

TEST_F(ScriptablePropTest, AMoveTypeThePropLacksFallsBackToNone) {
    TestProp* prop = MakeProp();
    ScriptedSequence* s = PropSequence(1, 0, {0, 0, 3}, 1);  // move type 2
    ASSERT_TRUE(prop && s);
    EXPECT_EQ(s->GetMoveType(), uint32_t{ScriptedSequence::MOVE_FACE_POSITION});
    Go(1);
    // The fallback is written into the sequence itself, replacing the type from its packet, and
    // the prop is still taken.
    EXPECT_EQ(s->GetMoveType(), uint32_t{ScriptedSequence::MOVE_NONE});
    EXPECT_EQ(prop->GetScriptedSequence(), s);
    EXPECT_EQ(Reported("ScriptedSequence target does not support specified move type -- defaulting to none"),
              test::kReportsChecks);
}

TEST_F(ScriptablePropTest, ItFacesASequenceWithinTheSequencesFacingLimit) {
    TestProp* prop = MakeProp();  // at the origin, facing +z
    ASSERT_NE(prop, nullptr);
    // Angles from +z: (1, 0, 5) lies about 11 degrees off and passes, (3, 0, 3) lies 45 degrees
    // off and fails, as do 90 and 180. A sequence at the prop's own position gives no direction
    // and counts as not faced.
    const struct {
        QvV3d at;
        bool facing;
    } cases[] = {{{0, 0, 5}, true}, {{1, 0, 5}, true}, {{3, 0, 3}, false}, {{5, 0, 0}, false},
                 {{0, 0, -5}, false}, {{0, 0, 0}, false}};
    uint32_t n = 1;
    for (const auto& c : cases) {
        ScriptedSequence* s = MakeSequence(n++, 0, c.at);  // the default limit: 30 degrees
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(prop->IsFacingSequence(s), c.facing) << c.at.x << "," << c.at.z;
    }
    EXPECT_FALSE(prop->IsFacingSequence(nullptr));
}

TEST_F(ScriptablePropTest, WithoutASequenceEveryTickIdlesAndFollowsItsBinding) {
    TestProp* prop = MakeProp("TestProp", {0, 0, 0});
    TestProp* parent = MakeProp("TestProp", {4, 0, 0}, false, Guid(0xB0, 0, 0, 2));
    ASSERT_TRUE(prop && parent);
    prop->BindTo(parent, nullptr, nullptr);
    ASSERT_TRUE(prop->HasBindParent());
    parent->SetPosition({4, 0, 7});
    // The parent is moved directly and never ticked here. As TestProp's idle hook only counts, the
    // follow does not depend on IdleUpdate.
    for (int i = 0; i < 3; ++i) PropFrame(prop);
    EXPECT_EQ(prop->idleTicks, 3);
    EXPECT_EQ(prop->GetStateMachineTree().GetRoot(), nullptr);
    EXPECT_EQ(prop->GetSeqFlags(), 0u);
    EXPECT_NEAR(prop->GetPosition().z, 7.0f, 1e-4f) << "the binding moved the prop with its parent";
}

TEST_F(ScriptablePropTest, TheDebugSwitchDrawsTheAxesOfEveryFrameEachRender) {
    TestProp* plain = MakeProp("TestProp", {0, 0, 0}, false, Guid(0xB0, 0, 0, 2));
    TestProp* prop = MakeProp("TestProp", {2, 0, 3}, true);
    ASSERT_TRUE(plain && prop);
    EXPECT_FALSE(plain->IsLinkedToMsg(iMsgDoRender));
    EXPECT_EQ(prop->IsLinkedToMsg(iMsgDoRender), test::kDevelopmentTools) << "Final builds no debug switch";
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    // Set up again: still one link.
    AttributePacketBuilder again;
    again.Section("CAttributeHandler").U32(0, 1);
    const std::vector<uint8_t> bytes = again.Build();
    // A second link would make the prop draw twice for each render, giving 30 records below in
    // place of 15.
    prop->HandleAttributes(test::AsPacket(bytes));
    uint32_t frames = 0, id = 0;
    FrameQuery ref = 0;
    for (bool more = prop->LookupFrameName(id, ref); more; more = prop->LookupNextFrameName(id, ref)) ++frames;
    ASSERT_EQ(frames, 5u) << "two bones and three locators";
    // The flag is global, so it is set back to 0 at the end.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    for (int render = 1; render <= 2; ++render) {
        // Records pile up until cleared; without this the second render would see 30.
        ClearDebugDraw();
        CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
        const auto& records = GetDebugDrawRecords();
        ASSERT_EQ(records.size(), 3u * frames) << "three axes a frame, render " << render;
        // The root bone sits at the prop: its axes start there, one metre long.
        EXPECT_NEAR(records[0].from.x, 2.0f, 1e-4f);
        EXPECT_NEAR(records[0].from.z, 3.0f, 1e-4f);
        for (const DebugDrawRecord& r : records) {
            EXPECT_EQ(r.shape, DebugDrawKind::Arrow);
            EXPECT_NEAR(QvV3dLengthOf(QvV3dDifference(r.to, r.from)), 1.0f, 1e-3f);
        }
    }
    // The switch cleared: the link stays, and nothing is drawn.
    prop->ClearAttributeHandlerFlags(uATTRIBUTEHANDLER_FLAG_CONFIGURED);
    ClearDebugDraw();
    CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

}  // namespace
