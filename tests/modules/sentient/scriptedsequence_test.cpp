// Scripted sequences and their machine on a character: the commands, the
// trigger sphere, finding the actor, synchronisation, the finish, every move
// type, the repeats, facing, a sequence deleted under the machine, and a
// whole sequence walked through a corridor.
#include "modules/sentient/scriptedsequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "common/hash.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "tests/modules/sentient/pathfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::TestCharacter;
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::StateMachine;

constexpr float kPi = 3.1415927f;
// Matches the GUID that Actor gives its character when n keeps its default of 1. Sequence names
// this GUID as its script target, so a character made with another n is found only if the test
// puts in its own target command.
const Guid kActor(0xE, 0, 0, 1);

// Counts the sends of one message.
class Listener : public CEventHandler {
public:
    void HandleEvents(const CMsg& msg) override {
        ++count;
        const BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
        // A message without a usable block still counts, and from then becomes null. The pointer
        // is kept only to be compared with the expected sender, and each further message
        // overwrites it.
        from = pData != nullptr ? pData->m_pBase.GetPtr() : nullptr;
    }
    int count = 0;
    Base* from = nullptr;
};

// Ties the pieces together for the tests: Actor makes the performer, Sequence the script, Go sends
// the activation message, and Frame then drives the machine that the sequence roots on the actor.
// The listener on "done" shows whether and from whom a completion came.
class ScriptedSequenceTest : public test::PathWorldTest {
protected:
    void SetUp() override {
        PathWorldTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here before anything is built on the world.
        if (HasFatalFailure()) return;
        scheduler = std::make_unique<EventScheduler>(16);
        // Both messages are registered before the listener links to one of them and before a
        // sequence names them by text in its commands.
        RegisterMsg(go, "go", kBasePtrMsgFormat);
        RegisterMsg(done, "done", kBasePtrMsgFormat);
        listener = std::make_unique<Listener>();
        listener->LinkMsg(done, kBasePtrMsgFormat);
    }
    void TearDown() override {
        listener->UnLinkMsg(done);
        listener.reset();
        CEventHandler::UnRegisterMsg(done);
        CEventHandler::UnRegisterMsg(go);
        // The root machines are taken off while the simulation that the characters live in still
        // exists. Only then does the simulation go, and the list of plain pointers is emptied
        // after it.
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        sim.reset();
        made.clear();
        scheduler.reset();
        PathWorldTest::TearDown();
    }
    static void RegisterMsg(CEventId& id, const char* name, const char* format) {
        CEventHandler::RegisterMsg(id, name, format);
    }
    // A character standing idle at `at`, facing +z, that walks and waits
    // with the toolkit's "walk" and "idle".
    TestCharacter* Actor(const QvV3d& at, uint32_t n = 1) {
        TestCharacter* c = MakeCharacter(n, at);
        if (c == nullptr) return nullptr;
        c->SetAnimation("idle", false, true);
        c->scriptedMove = "walk";
        c->scriptedIdle = "idle";
        return c;
    }
    // A sequence for the actor, activated by "go", posting "done", playing
    // "wave" `repeats` times; `more` adds commands.
    ScriptedSequence* Sequence(uint32_t n, uint32_t moveBit, uint32_t flags, const QvV3d& at, uint32_t repeats = 1,
                               const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        // The caller's commands go in last, so they can replace a default. The synchronisation
        // test relies on this: its second sequence names kActor first and then the GUID ending in
        // 2, and the later target is the one that counts.
        return MakeSequence(n, flags, at, [&](AttributePacketBuilder& b) {
            b.Text(ScriptedSequence::CMD_ActivateMsg, "go").Text(ScriptedSequence::CMD_CompletionMsg, "done");
            b.Command(ScriptedSequence::CMD_ScriptTarget, &kActor, sizeof kActor);
            b.Text(ScriptedSequence::CMD_ActionAnim, "wave");
            b.U32(ScriptedSequence::CMD_MoveType, moveBit).U32(ScriptedSequence::CMD_RepeatCount, repeats);
            if (more) more(b);
        });
    }
    void Go(Base* pBy = nullptr) {
        // The block lives on the stack for the length of the send. The handlers run inside
        // SendMsg, which is why tests can look at the sequence's actor right after Go.
        BasePtrMsgData data(pBy);
        CEventHandler::SendMsg(CMsg(go, data.AsMsgData()));
    }
    static ScriptedSequenceSM* Machine(TestCharacter* c) {
        StateMachine* root = c->GetRootStateMachine();
        // The class ID is compared before the cast because the root may be a machine of another
        // kind. Null therefore means that no sequence machine is at the root, not that the
        // character has no machine at all.
        return root != nullptr && root->GetClassID() == ScriptedSequenceSM::kClassID
                   ? static_cast<ScriptedSequenceSM*>(root)
                   : nullptr;
    }
    static std::string State(TestCharacter* c) {
        ScriptedSequenceSM* m = Machine(c);
        // Without a sequence machine the state is the empty string, so a loop waiting for a named
        // state simply goes on to its frame limit.
        return m != nullptr ? m->GetStateName() : "";
    }
    // Frames until the actor's machine has gone (at most `limit`), with the
    // states seen at the frames' ends.
    std::set<std::string> RunSequence(TestCharacter* c, int limit = 400) {
        std::set<std::string> seen;
        // The machine is asked for before each frame, so activation must come first: with no
        // machine at the root this returns an empty set without running a frame.
        for (int i = 0; i < limit && Machine(c) != nullptr; ++i) {
            Frame(c);
            // The frame just run may have ended the machine, so it is looked up again. A state
            // entered and left within one frame is not recorded.
            if (Machine(c) != nullptr) seen.insert(State(c));
        }
        return seen;
    }
    // Places the sequence by the sixteen words of a matrix.
    static void Place(ScriptedSequence* s, const float (&matrix)[16]) {
        AttributePacketBuilder b;
        // Words 8 to 10 are the at axis and words 12 to 14 the position: a -1 in word 10 with 4,
        // 0, 0 from word 12 means standing at (4, 0, 0) and facing -z. The parameter is a
        // reference to an array, so sizeof gives all sixteen floats and not the size of a pointer.
        b.Section("CSystemCommands").Command(1, matrix, sizeof matrix);
        const std::vector<uint8_t> bytes = b.Build();
        s->HandleAttributes(test::AsPacket(bytes));
    }
    // Delete only marks an entity, which is why tests may still call IsDeleted on it afterwards.
    // This sweep destroys the marked ones, and from then on plain pointers to them must not be
    // used.
    static void DeleteMarked() { CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity); }
    bool ReportedText(const std::string& text) const { return Reported(text); }

    std::unique_ptr<EventScheduler> scheduler;
    CEventId go, done;
    std::unique_ptr<Listener> listener;
};

TEST_F(ScriptedSequenceTest, CommandsConfigureTheSequence) {
    const Guid ref(0xF, 0, 0, 2);
    ScriptedSequence* s = Sequence(1, 3, 0x8 | 0x20, {1, 2, 3}, 4, [&](AttributePacketBuilder& b) {
        b.Text(ScriptedSequence::CMD_PrepareMsg, "ready").Text(ScriptedSequence::CMD_IdleAnim, "");
        b.F32(ScriptedSequence::CMD_RetriggerDelay, 2.5f).F32(ScriptedSequence::CMD_FacingAngle, 60.0f);
        b.Command(ScriptedSequence::CMD_RefObj, &ref, sizeof ref).U32(14, 99);
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetActionAnim(), CommonHash("wave"));
    EXPECT_EQ(s->GetIdleAnim(), ScriptedSequence::kNoAnim) << "an empty name is none";
    // The move command carries a bit number, here 3, while GetMoveType gives back the matching
    // MOVE_ value.
    EXPECT_EQ(s->GetMoveType(), uint32_t{ScriptedSequence::MOVE_PLACE});
    EXPECT_EQ(s->GetFlags(), 0x28u);
    EXPECT_EQ(s->GetRepeatCount(), 4u);
    // The angle is given in degrees and kept as its cosine, so 60 becomes 0.5.
    EXPECT_NEAR(s->GetFacingCosine(), 0.5f, 1e-6f);
    EXPECT_EQ(s->GetScriptTarget(), kActor);
    EXPECT_EQ(s->GetPosition().z, 3.0f);
    EXPECT_TRUE(s->IsLinkedToMsg(go));
    EXPECT_FALSE(s->IsLinkedToMsg(done)) << "the completion message is only registered";
    EXPECT_TRUE(s->IsInterruptible());
    EXPECT_EQ(s->GetTriggerPhantom(), nullptr);
    // The first GUID word is printed as eight hex digits, so 0xE shows as 0000000E. Comparing with
    // kReportsChecks lets the same line hold in builds that write reports and in builds that do
    // not.
    EXPECT_EQ(ReportedText("m_hScriptTarget: {0000000E-"), test::kReportsChecks);
    EXPECT_EQ(ReportedText("m_refObj: {0000000F-"), test::kReportsChecks);
    // Only the flags are given here, so the values below are the defaults a sequence keeps when a
    // command is absent: no animation, no move, one play and the default facing cosine.
    ScriptedSequence* plain = MakeSequence(2, ScriptedSequence::FLAG_NOT_INTERRUPTIBLE);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetActionAnim(), ScriptedSequence::kNoAnim);
    EXPECT_EQ(plain->GetMoveType(), uint32_t{ScriptedSequence::MOVE_NONE});
    EXPECT_EQ(plain->GetRepeatCount(), 1u);
    EXPECT_NEAR(plain->GetFacingCosine(), ScriptedSequence::kDefaultFacingCosine, 1e-6f);
    EXPECT_FALSE(plain->IsInterruptible());
}

TEST_F(ScriptedSequenceTest, TheTriggerSphereIsBuiltMovedResizedAndRemoved) {
    ScriptedSequence* s = MakeSequence(1, 0, {1, 0, 2}, [](AttributePacketBuilder& b) {
        b.F32(ScriptedSequence::CMD_TriggerRadius, 2.0f);
    });
    ASSERT_NE(s, nullptr);
    PhysicsKit::SimpleShapePhantom* p = s->GetTriggerPhantom();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetWorld(), world);
    EXPECT_EQ(p->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(ScriptedSequence::kTriggerLayer, ScriptedSequence::kTriggerGroup,
                                              s->GetCollisionId()));
    EXPECT_EQ(p->GetTransform().translation.z, 2.0f);
    auto update = [s](const std::function<void(AttributePacketBuilder&)>& put) {
        AttributePacketBuilder b;
        b.Section("ScriptedSequence");
        put(b);
        const std::vector<uint8_t> bytes = b.Build();
        s->HandleAttributes(test::AsPacket(bytes));
    };
    const struct {
        float radius;
        bool sphere;
    } cases[] = {{3.0f, true}, {1.1920929e-7f, true}, {1.0e-7f, false}, {0.5f, true}};
    // The cases run in order on one sequence. The smallest radius that still gives a sphere is the
    // float epsilon, 1.1920929e-7. The 1.0e-7 after it removes the sphere, so the last case has to
    // build one from nothing.
    for (const auto& k : cases) {
        update([&](AttributePacketBuilder& b) { b.F32(ScriptedSequence::CMD_TriggerRadius, k.radius); });
        // The phantom is fetched again after each update, because a new radius may have replaced
        // or removed the one p pointed to.
        p = s->GetTriggerPhantom();
        ASSERT_EQ(p != nullptr, k.sphere) << k.radius;
        if (p == nullptr) continue;
        EXPECT_EQ(p->GetWorld(), world);
        EXPECT_EQ(static_cast<const PhysicsKit::SphereShape*>(p->GetCollidable()->GetShape())->GetRadius(), k.radius);
    }
    // A new placement moves the sphere.
    Place(s, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 7, 0});
    ASSERT_NE(s->GetTriggerPhantom(), nullptr);
    EXPECT_EQ(s->GetTriggerPhantom()->GetTransform().translation.x, 5.0f);
    EXPECT_EQ(s->GetPosition().z, 7.0f);
}

TEST_F(ScriptedSequenceTest, WithoutAnActorASequenceGoesUnlessRepeatable) {
    const struct {
        uint32_t flags;
        bool deleted;
    } cases[] = {{0, true}, {ScriptedSequence::FLAG_REPEATABLE, false}};
    uint32_t n = 1;
    for (const auto& k : cases) {
        ScriptedSequence* s = Sequence(n++, 0, k.flags, {0, 0, 0});
        ASSERT_NE(s, nullptr);
        // No character exists in this test, so the search for kActor fails. A plain sequence then
        // marks itself deleted, while a repeatable one stays for a later activation.
        s->Activate(true);
        EXPECT_EQ(s->IsDeleted(), k.deleted) << k.flags;
        EXPECT_EQ(s->GetActor(), nullptr);
    }
    EXPECT_EQ(ReportedText("ScriptedSequence could not find target.  Removing...\n"), test::kReportsChecks);
}

// Two characters share the actor's GUID: the one running no sequence is
// taken; with both busy, the first that can start it.
TEST_F(ScriptedSequenceTest, AnIdleActorIsPreferred) {
    TestCharacter* busy = Actor({0, 0, 0});
    ASSERT_NE(busy, nullptr);
    Actor({3, 0, 0});
    // The order in which the lookup meets two entities of one GUID is not assumed. The search
    // first goes on from busy; if that finds nothing, busy was the last of them and a search from
    // the start gives the other.
    auto* idle = static_cast<TestCharacter*>(sim->FindEntity(kActor, busy));
    if (idle == nullptr) idle = static_cast<TestCharacter*>(sim->FindEntity(kActor, nullptr));
    ASSERT_TRUE(idle != nullptr && idle != busy);
    // Names the two distinct characters, so that TearDown takes the root machine off each of them.
    made = {busy, idle};
    ScriptedSequence* other = MakeSequence(9, 0);
    ASSERT_NE(other, nullptr);
    busy->StartScriptedSequence(other, false);
    ScriptedSequence* s = Sequence(1, 0, 0, {0, 0, 5});
    ASSERT_NE(s, nullptr);
    Go();
    EXPECT_EQ(s->GetActor(), idle);
    EXPECT_EQ(idle->GetScriptedSequence(), s);
    ASSERT_NE(Machine(idle), nullptr);
    EXPECT_TRUE(Machine(idle)->GetFlags() & ScriptedSequenceSM::FLAG_BEGIN) << "activation begins at once";
}

// With a null actor GUID, whoever touches the sphere while facing the
// sequence becomes its actor, once the retrigger delay has passed.
TEST_F(ScriptedSequenceTest, TheSphereTakesAFacingToucherAfterTheRetriggerDelay) {
    TestCharacter* c = Actor({0, 0, 0});  // facing +z
    ASSERT_NE(c, nullptr);
    ScriptedSequence* s = MakeSequence(1, ScriptedSequence::FLAG_REPEATABLE, {0, 0, 3}, [](AttributePacketBuilder& b) {
        b.F32(ScriptedSequence::CMD_TriggerRadius, 1.0f).F32(ScriptedSequence::CMD_RetriggerDelay, 0.5f);
    });
    ASSERT_NE(s, nullptr);
    c->AlignToVector({0, 0, -1});
    // The contact call returns true even when the toucher is refused, so only GetActor tells
    // whether it was taken.
    EXPECT_TRUE(s->OnContact(c, 2, 0));
    EXPECT_EQ(s->GetActor(), nullptr) << "looking away";
    c->AlignToVector({0, 0, 1});
    g_gameTime.gameMs = 0;  // the first finish time of -1 lets it in at once
    EXPECT_TRUE(s->OnContact(c, 2, 0));
    EXPECT_EQ(s->GetActor(), c);
    EXPECT_TRUE(c->IsRunningScriptedSequence(s));
    // The finish is stamped at game time 0, and the delay of 0.5 seconds runs from there. At 500
    // ms a touch is still refused and at 501 ms it is accepted. The sequence must be repeatable,
    // or finishing would delete it.
    s->Finish(true);
    EXPECT_EQ(s->GetActor(), nullptr);
    EXPECT_FALSE(c->IsRunningScriptedSequence(nullptr));
    g_gameTime.gameMs += 500;  // exactly the delay: not yet
    s->OnContact(c, 2, 0);
    EXPECT_EQ(s->GetActor(), nullptr);
    g_gameTime.gameMs += 1;
    s->OnContact(c, 2, 0);
    EXPECT_EQ(s->GetActor(), c);
}

// Synchronised sequences of one message start their actions together.
TEST_F(ScriptedSequenceTest, SynchronisedSequencesWaitForEachOther) {
    TestCharacter* a = Actor({0, 0, 0}, 1);
    TestCharacter* b = Actor({5, 0, 0}, 2);
    ASSERT_TRUE(a && b);
    const Guid second(0xE, 0, 0, 2);
    ScriptedSequence* first = Sequence(1, 0, ScriptedSequence::FLAG_SYNCHRONISED, {0, 0, 3});
    ScriptedSequence* other = Sequence(2, 0, ScriptedSequence::FLAG_SYNCHRONISED, {5, 0, 3}, 1,
                                       [&](AttributePacketBuilder& p) {
                                           p.Command(ScriptedSequence::CMD_ScriptTarget, &second, sizeof second);
                                       });
    ASSERT_TRUE(first && other);
    Go();
    ASSERT_EQ(first->GetActor(), a);
    ASSERT_EQ(other->GetActor(), b);
    // The first to arrive only marks itself ready, because the other sequence activated by the
    // same message is not in position yet.
    first->ProcessInPosition();
    EXPECT_EQ(first->GetActionStateFlags(), uint32_t{ScriptedSequence::SSEQ_ACTION_READY}) << "its sibling is on its way";
    // With the second arrival nobody is missing, so this one starts within the call. The first is
    // then asked again, as its machine would do while waiting in position.
    other->ProcessInPosition();
    EXPECT_TRUE(other->IsActionStarted());
    first->ProcessInPosition();
    EXPECT_TRUE(first->IsActionStarted());
}

TEST_F(ScriptedSequenceTest, FinishingPostsOnceThenRearmsOrGoes) {
    const struct {
        uint32_t flags;
        bool gone;
        bool marker;
    } cases[] = {
        {0, true, false},
        {ScriptedSequence::FLAG_REPEATABLE, false, false},
        {ScriptedSequence::FLAG_PERSISTENT, true, true},
        // Repeatable ones that asked for the marker get it as well.
        {ScriptedSequence::FLAG_PERSISTENT | ScriptedSequence::FLAG_REPEATABLE, false, true},
    };
    EntityDataManager data(16, &smHeap);
    uint32_t n = 1;
    for (const auto& k : cases) {
        TestCharacter* c = Actor({0, 0, 0});
        ASSERT_NE(c, nullptr);
        // Built from n before the Sequence call raises it, so it equals the GUID of the sequence
        // made in this round and the marker can be looked up once that sequence is deleted.
        const Guid id(0x5E, 0, 0, n);
        ScriptedSequence* s = Sequence(n++, 0, k.flags, {0, 0, 3});
        ASSERT_NE(s, nullptr);
        listener->count = 0;
        Go();
        ASSERT_EQ(s->GetActor(), c);
        s->ProcessInPosition();
        s->Finish(true);
        EXPECT_EQ(listener->count, 1) << k.flags;
        EXPECT_EQ(listener->from, s);
        EXPECT_FALSE(c->IsRunningScriptedSequence(nullptr));
        EXPECT_EQ(s->IsDeleted(), k.gone) << k.flags;
        // A sequence that stays must have cleared its action state, or its next activation would
        // begin with the action already counted as started.
        if (!k.gone) {
            EXPECT_EQ(s->GetActionStateFlags(), 0u);
        }
        // A repeatable sequence would otherwise still be linked to "go" and compete for the actor
        // of the next round.
        if (!s->IsDeleted()) s->Delete();
        Discard(c);
        EXPECT_EQ(data.FindData(id, ScriptedSequence::kRanDataId) != nullptr, k.marker) << k.flags;
    }
    EXPECT_EQ(ReportedText("Repeatable ScriptedSequence(finishedOk=1) done...\n"), test::kReportsChecks);
}

// --- The machine -------------------------------------------------------------

// Every move type's way to the spot, with the action played once there.
TEST_F(ScriptedSequenceTest, EveryMoveTypeTakesItsPath) {
    const struct {
        uint32_t moveBit;
        QvV3d at;    // where the actor ends up
        bool faced;  // the machine passed "faceOrient"
        QvV3d look;  // the actor's at axis at the end
    } cases[] = {
        {0, {0, 0, 0}, false, {0, 0, 1}},
        {1, {0, 0, 0}, true, {1, 0, 0}},      // turns to the sequence's position
        {3, {4, 0, 0}, true, {0, 0, -1}},     // placed, then its facing
        {4, {4, 0, 0}, false, {0, 0, -1}},    // its whole matrix
        {6, {0, 0, 0}, false, {0, 0, -1}},    // its orientation only
        {5, {0, 0, 0}, false, {0, 0, 1}},     // no reference: where it stands
    };
    uint32_t n = 1;
    for (const auto& k : cases) {
        TestCharacter* c = Actor({0, 0, 0});
        ASSERT_NE(c, nullptr);
        // At (4, 0, 0), facing -z.
        ScriptedSequence* s = Sequence(n++, k.moveBit, 0, {0, 0, 0});
        ASSERT_NE(s, nullptr);
        Place(s, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 4, 0, 0, 0});
        Go();
        // One frame is run and the machine checked before RunSequence, so that a machine that
        // never started cannot pass for one that finished.
        Frame(c);
        ScriptedSequenceSM* machine = Machine(c);
        ASSERT_NE(machine, nullptr) << k.moveBit;
        const std::set<std::string> seen = RunSequence(c);
        EXPECT_EQ(Machine(c), nullptr) << k.moveBit;
        EXPECT_EQ(seen.count("faceOrient") != 0, k.faced) << k.moveBit;
        EXPECT_TRUE(seen.count("action")) << k.moveBit;
        EXPECT_NEAR(c->GetPosition().x, k.at.x, 0.05f) << k.moveBit;
        EXPECT_NEAR(c->GetPosition().z, k.at.z, 0.05f) << k.moveBit;
        const QvV3d at = c->GetAt();
        // A little looser than the 0.999 at which the machine itself stops turning: 0.998 allows
        // about 3.6 degrees, 0.999 about 2.6.
        EXPECT_GT(QvV3dDot(at, k.look), 0.998f) << k.moveBit << ": " << at.x << " " << at.z;
        EXPECT_TRUE(s->IsDeleted()) << k.moveBit;
        Discard(c);
    }
    EXPECT_EQ(ReportedText("ScriptedSequenceSM couldn't find reference obj or tag\n"), test::kReportsChecks);
}

TEST_F(ScriptedSequenceTest, MoveTypeReferencePlacesTheActorAtTheReference) {
    TestCharacter* c = Actor({0, 0, 0});
    Entity* ref = Make(7);
    ASSERT_TRUE(c && ref);
    QvMatrix placed;
    QvMatrixSetIdentity(&placed);
    // Right is turned along with at, so that up cross at still gives right and the matrix stays a
    // pure rotation, a quarter turn from +z to +x.
    placed.right = {0, 0, -1};
    placed.at = {1, 0, 0};
    placed.pos = {2, 0, 6};
    ref->SetMatrix(placed);
    const Guid refId(0xE, 0, 0, 7);
    // The sequence itself stands at the origin, where the actor already is, so ending at (2, 0, 6)
    // can only come from the reference.
    ScriptedSequence* s = Sequence(1, 5, 0, {0, 0, 0}, 1, [&](AttributePacketBuilder& b) {
        b.Command(ScriptedSequence::CMD_RefObj, &refId, sizeof refId);
    });
    ASSERT_NE(s, nullptr);
    Go();
    RunSequence(c);
    EXPECT_NEAR(c->GetPosition().x, 2.0f, 0.05f);
    EXPECT_NEAR(c->GetPosition().z, 6.0f, 0.05f);
    EXPECT_GT(QvV3dDot(c->GetAt(), QvV3d{1, 0, 0}), 0.999f) << "with the reference's orientation";
}

TEST_F(ScriptedSequenceTest, RepeatCountsPlayTheActionThatManyTimes) {
    for (uint32_t repeats : {1u, 2u, 3u}) {
        TestCharacter* c = Actor({0, 0, 0});
        ASSERT_NE(c, nullptr);
        ScriptedSequence* s = Sequence(repeats, 0, 0, {0, 0, 0}, repeats);
        ASSERT_NE(s, nullptr);
        Go();
        std::set<int32_t> remaining;
        for (int i = 0; i < 200 && Machine(c) != nullptr; ++i) {
            Frame(c);
            // The counter is read only in the action state. It drops by one for each play and ends
            // at 0, so three repeats leave the set {0, 1, 2}: its size is the number of plays and
            // its first element the smallest value.
            if (ScriptedSequenceSM* m = Machine(c); m != nullptr && State(c) == "action")
                remaining.insert(m->GetRemainingRepeats());
        }
        EXPECT_EQ(Machine(c), nullptr) << repeats;
        EXPECT_EQ(remaining.size(), repeats);
        EXPECT_EQ(*remaining.begin(), 0);
        Discard(c);
    }
    // A count of 0 plays until the sequence is ended from outside.
    TestCharacter* c = Actor({0, 0, 0});
    ScriptedSequence* s = Sequence(9, 0, 0, {0, 0, 0}, 0);
    ASSERT_TRUE(c && s);
    Go();
    for (int i = 0; i < 100; ++i) Frame(c);
    ASSERT_NE(Machine(c), nullptr);
    EXPECT_EQ(State(c), "action");
    // Starting from 0, the counter goes below zero with each further play and is not taken for
    // finished. Less than -3 after 100 frames shows that the action really keeps replaying.
    EXPECT_LT(Machine(c)->GetRemainingRepeats(), -3);
}

// Move type 2 turns to the sequence's position until within cosine 0.999;
// on the position itself there is nothing to turn to.
TEST_F(ScriptedSequenceTest, FacingIsWithinCosine0_999OrOnThePoint) {
    // These angles lie on either side of the limit: the cosine of 2 degrees is about 0.9994,
    // inside 0.999, and that of 3 degrees about 0.9986, outside it. Both points are five units
    // away, so only the direction differs.
    const float d2 = 2.0f * kPi / 180.0f, d3 = 3.0f * kPi / 180.0f;
    const struct {
        QvV3d at;
        bool turns;
    } cases[] = {
        {{5 * std::sin(d2), 0, 5 * std::cos(d2)}, false},
        {{5 * std::sin(d3), 0, 5 * std::cos(d3)}, true},
        {{0, 0, 0}, false},
    };
    uint32_t n = 1;
    for (const auto& k : cases) {
        TestCharacter* c = Actor({0, 0, 0});
        ASSERT_NE(c, nullptr);
        ScriptedSequence* s = Sequence(n++, 1, 0, k.at);
        ASSERT_NE(s, nullptr);
        Go();
        RunSequence(c, 100);
        EXPECT_EQ(Machine(c), nullptr) << k.at.x;
        // The actor starts facing exactly +z with an x of 0, so a nonzero x means that it turned.
        EXPECT_EQ(c->GetAt().x != 0.0f, k.turns) << k.at.x;
        Discard(c);
    }
}

// Deleted under its machine, a sequence ends the machine without a finish.
TEST_F(ScriptedSequenceTest, ADeletedSequenceEndsTheMachineFromAnyState) {
    for (const char* state : {"idle", "faceOrient", "action"}) {
        TestCharacter* c = Actor({0, 0, 0});
        ASSERT_NE(c, nullptr);
        const bool idle = std::string(state) == "idle";
        // The values hold the machine in each state long enough to be caught: a target at (5, 0,
        // 0) needs a quarter turn from +z, and a repeat count of 0 keeps the action from ending by
        // itself.
        ScriptedSequence* s = Sequence(1, 1, 0, {5, 0, 0}, 0, [&](AttributePacketBuilder& b) {
            if (idle) b.Text(ScriptedSequence::CMD_IdleAnim, "idle");
        });
        ASSERT_NE(s, nullptr);
        // The idle case sends the post-spawn message instead of "go": with an idle animation set,
        // the sequence takes its actor then and keeps it waiting, not yet activated.
        if (idle) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, s);
        else Go();
        for (int i = 0; i < 100 && State(c) != state; ++i) Frame(c);
        ASSERT_EQ(State(c), state);
        s->Delete();
        Frame(c);
        EXPECT_EQ(Machine(c), nullptr) << state;
        // The finish time keeps its initial -1, which shows that the machine left without calling
        // Finish.
        EXPECT_EQ(s->GetLastFinishTime(), -1.0f) << state;
        Discard(c);
    }
}

// A character, activated by a message, walks a corridor round a wall to its
// sequence, turns to the sequence's facing, plays the action twice and is
// released; the completion arrives once and the sequence is gone.
TEST_F(ScriptedSequenceTest, ACharacterWalksToItsSequenceAndPerformsIt) {
    UseSearcher();
    // The wall covers x from 0.8 to 6 and z from 1.8 to 2.2. The straight line from the start to
    // (4, 0, 4) would cross it at (2, 0, 2), so the actor has to follow the graph up to z = 4 and
    // only then along x.
    AddWall({0.8f, 0.0f, 1.8f}, {6.0f, 2.0f, 2.2f});
    ASSERT_NE(ChainGraph({{0, 0, 0.5f}, {0, 0, 4}, {4, 0, 4}}), nullptr);
    TestCharacter* c = Actor({0, 0, 0});
    ASSERT_NE(c, nullptr);
    ScriptedSequence* s = Sequence(1, 2, 0, {0, 0, 0}, 2);
    ASSERT_NE(s, nullptr);
    // At (4, 0, 4), facing -z: the actor arrives heading +x and turns.
    Place(s, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 4, 0, 4, 0});
    // The sequence is deleted in the course of the test, so it is watched through a pointer that
    // becomes null with it; s must not be used after the sweep.
    const SafePtr<ScriptedSequence> held(s);

    Go(c);
    std::set<std::string> seen;
    std::set<int32_t> plays;
    // The first frame runs whatever the root is; after it the loop lasts as long as the machine
    // does, up to 600 frames.
    for (int i = 0; i < 600 && (i == 0 || Machine(c) != nullptr); ++i) {
        Frame(c);
        if (ScriptedSequenceSM* m = Machine(c)) {
            seen.insert(State(c));
            if (State(c) == "action") plays.insert(m->GetRemainingRepeats());
        }
    }
    EXPECT_EQ(Machine(c), nullptr) << "released";
    // "idle" is missing because the sequence has no idle animation and begins with its activation,
    // so the machine goes straight to walking.
    EXPECT_EQ(seen, (std::set<std::string>{"gotoPos", "faceOrient", "action"}));
    EXPECT_EQ(plays, (std::set<int32_t>{0, 1}));
    EXPECT_LT(c->GetDistanceToPoint({4, 0, 4}), 0.6f) << "it stopped at its spot";
    // It faces along the sequence's facing, within the machine's cosine,
    // though the turn's root motion carried it on after it began.
    EXPECT_GT(QvV3dDot(c->GetAt(), QvV3d{0, 0, -1}), 0.999f);
    EXPECT_FALSE(c->IsRunningScriptedSequence(nullptr));
    EXPECT_EQ(listener->count, 1);
    // The walk asked the searcher for a path, and the count of 0 shows that it was given back when
    // the actor was released.
    EXPECT_EQ(searcher->GetLivePathCount(), 0u);
    DeleteMarked();
    EXPECT_EQ(held.Get(), nullptr) << "a sequence that does not repeat is gone";
}

}  // namespace
