// The track-to-position-and-direction machine: turns the short way, covers
// exactly the distance and the angle, flags them reached a step late, and
// moves characters through their proxy and other entities directly.
#include "modules/sentient/tracktopositionanddirectionsm.h"

#include <cmath>

#include "framework/toolkits/animation/animated.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/support/configuration.h"

namespace {

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::TrackToPositionAndDirectionSM;
using TOVU::StateMachineSys::TypedPtrData;
using TOVU::StateMachineSys::StateMachineManager;
using Track = TrackToPositionAndDirectionSM;

// Every hand-sent step and the game clock use this length, so durations in the tests can be
// counted in steps: 0.4 s is four of them.
constexpr float kDt = 0.1f;

// Gives the unit vector in the xz plane at an angle measured from +z towards +x: 0 degrees is (0,
// 0, 1) and 90 is (1, 0, 0). atan2(x, z) is its inverse.
QvV3d Facing(float degrees) {
    const float r = degrees * 0.017453292f;
    return {std::sin(r), 0.0f, std::cos(r)};
}

class TrackMachines : public test::SentientTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here. The state table must be built before Machine can look it up by name.
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseMachines();
        ASSERT_TRUE(Track::BuildStateTable(&smHeap));
        g_gameTime.gameDeltaSeconds = kDt;
    }
    // Deletes the machines before the base teardown, since each was created with a pointer to one
    // of the fixture's entities.
    void TearDown() override {
        for (Track* m : loose) delete m;
        loose.clear();
        test::SentientTest::TearDown();
    }
    // Creates a machine outside any state machine tree, so that a test decides when it steps. The
    // cast relies on the table name belonging to Track. A null result is not recorded, and callers
    // assert on it.
    Track* Machine(Animated* entity) {
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, entity};
        auto* m = static_cast<Track*>(StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(Track::kTableName), &params));
        if (m != nullptr) loose.push_back(m);
        return m;
    }
    static void Step(Track* m) { m->HandleMessage(0, kDt, 0, Track::MSG_TRACK, nullptr); }
    // Asks the transition's condition alone; no transition is taken, so the machine can be asked
    // again.
    static bool Reached(Track* m) { return m->EvaluateTransition(0, kDt, Track::COND_REACHED, nullptr); }
    static QvV3d Velocity(Sentient* c) {
        QvV3d v;
        c->GetCharacterProxy()->GetDesiredVelocity(v);
        return v;
    }
    // The machines that TearDown deletes. One handed to a tree must be taken off this list first.
    std::vector<Track*> loose;
};

TEST_F(TrackMachines, TheTurnTakesTheShortWayRound) {
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    // Turns beyond half a circle come back the other way: 190 - 360 = -170 and -190 + 360 = 170,
    // while 179 stays as it is.
    const struct {
        float target, turn;
    } cases[] = {{90, 90}, {-90, -90}, {190, -170}, {-190, 170}, {179, 179}, {0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.target);
        Track* m = Machine(c);
        ASSERT_NE(m, nullptr);
        // The target position is the character's own, so the position counts as reached without a
        // step. No step follows, so the character keeps its facing for the next case.
        m->TrackToPositionAndDirection(c->GetPosition(), Facing(k.target), Track::MOVE_FLAG_KEEP_VELOCITY, 0.5f);
        EXPECT_NEAR(m->GetTurnAngle(), k.turn * 0.017453292f, 1e-4f);
        EXPECT_EQ(m->IsDirectionReached(), k.turn == 0);
        EXPECT_TRUE(m->IsPositionReached());
    }
}

TEST_F(TrackMachines, ACharacterCoversExactlyTheDistanceThroughItsProxyAndIsReachedAStepLate) {
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    for (uint32_t flags : {uint32_t{Track::MOVE_FLAG_KEEP_VELOCITY}, uint32_t{Track::MOVE_FLAG_ZERO_VELOCITY}}) {
        SCOPED_TRACE(flags);
        Track* m = Machine(c);
        ASSERT_NE(m, nullptr);
        const QvV3d from = c->GetPosition();
        // 0.9 over 0.4 s: three steps of 0.225 and the last of the remaining 0.225.
        m->TrackToPositionAndDirection({from.x, from.y, from.z + 0.9f}, c->GetAt(), flags, 0.4f);
        float covered = 0.0f;
        for (int i = 0; i < 4; ++i) {
            // Stands in for other code writing to the proxy. It lies along x, across the path, and
            // clears z, so v.z afterwards is this step's share alone: 0.225 / 0.1 = 2.25.
            c->GetCharacterProxy()->SetVelocity({1.0f, 0.0f, 0.0f});
            Step(m);
            const QvV3d v = Velocity(c);
            // Other code's velocity stays with flag 1 and is zeroed with flag 4.
            EXPECT_FLOAT_EQ(v.x, flags == Track::MOVE_FLAG_KEEP_VELOCITY ? 1.0f : 0.0f);
            covered += v.z * kDt;
            EXPECT_FALSE(m->IsPositionReached());
        }
        EXPECT_NEAR(covered, 0.9f, 1e-5f);
        // Exact equality holds because the last step takes what remains instead of another
        // computed share; only the sum rebuilt from velocities needs a tolerance.
        EXPECT_EQ(m->GetMoved(), m->GetMoveDistance());
        EXPECT_FALSE(Reached(m));
        // The fourth step covered the distance but left the flag down. This one has nothing left
        // to move and raises it.
        Step(m);
        EXPECT_TRUE(m->IsPositionReached());
        EXPECT_TRUE(Reached(m));
    }
}

TEST_F(TrackMachines, TheVelocityTurnsWithTheEntityByEachStepsAngle) {
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    Track* m = Machine(c);
    ASSERT_NE(m, nullptr);
    const QvV3d at = c->GetAt();
    const float start = std::atan2(at.x, at.z) * 57.295776f;
    // 90 degrees in 0.25 s is 360 a second, or 36 a step. The time is no multiple of the step, so
    // the third turn is cut to the remainder.
    m->TrackToPositionAndDirection(c->GetPosition(), Facing(start + 90), Track::MOVE_FLAG_KEEP_VELOCITY, 0.25f);
    // Set once and not renewed, so whatever direction it has at the end comes from the machine's
    // turning.
    c->GetCharacterProxy()->SetVelocity(at);
    for (int i = 0; i < 3; ++i) Step(m);  // 36, 36 and the last 18 degrees
    EXPECT_FALSE(m->IsDirectionReached());
    Step(m);
    EXPECT_TRUE(m->IsDirectionReached());
    // The frame turns in degrees, so the float conversions leave about 1e-4.
    const QvV3d facing = c->GetAt(), want = Facing(start + 90), v = Velocity(c);
    EXPECT_NEAR(facing.x, want.x, 1e-3f);
    EXPECT_NEAR(facing.z, want.z, 1e-3f);
    // The velocity that pointed along the old facing points along the new.
    EXPECT_NEAR(v.x, want.x, 1e-3f);
    EXPECT_NEAR(v.z, want.z, 1e-3f);
}

TEST_F(TrackMachines, ATimeOfZeroOrLessReachesTheTargetInTheFirstStep) {
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    for (float seconds : {0.0f, -1.0f}) {
        SCOPED_TRACE(seconds);
        Track* m = Machine(c);
        ASSERT_NE(m, nullptr);
        const QvV3d from = c->GetPosition();
        m->TrackToPositionAndDirection({from.x + 0.5f, from.y, from.z}, Facing(120), Track::MOVE_FLAG_ZERO_VELOCITY,
                                       seconds);
        // With no time to spread it over, the whole way goes into one step: 0.5 in 0.1 s asks the
        // proxy for a velocity of 5.
        Step(m);
        EXPECT_NEAR(Velocity(c).x * kDt, 0.5f, 1e-5f);
        EXPECT_NEAR(c->GetAt().x, Facing(120).x, 1e-3f);
        Step(m);
        EXPECT_TRUE(Reached(m));
        // Takes the turn back before the next duration; left at 120 degrees, the character would
        // already face the target.
        c->Rotate({0, 1, 0}, -m->GetTurnAngle());
    }
}

TEST_F(TrackMachines, AnEntityThatIsNoCharacterIsTranslatedByItsOwnMotionOnly) {
    CClassFactory::Register("Animated", CreateFromPacket<Animated>, sizeof(Animated));
    test::AttributePacketBuilder b;
    const std::vector<uint8_t> place = test::LoadMatrix({2, 0, 3});
    b.Create("Animated").Instance(Guid(0xA, 0, 0, 1)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, place.data(), uint32_t(place.size()));
    Create(b);
    auto* prop = Find<Animated>(Guid(0xA, 0, 0, 1));
    ASSERT_NE(prop, nullptr);
    Track* m = Machine(prop);
    ASSERT_NE(m, nullptr);
    // One unit in 0.2 s is 0.5 a step. Here the position itself changes within the step, so the
    // test reads it instead of a velocity.
    m->TrackToPositionAndDirection({2, 0, 4}, prop->GetAt(), Track::MOVE_FLAG_ZERO_VELOCITY, 0.2f);
    Step(m);
    EXPECT_NEAR(prop->GetPosition().z, 3.5f, 1e-5f);
    Step(m);
    EXPECT_NEAR(prop->GetPosition().z, 4.0f, 1e-5f);
    // The third step moves nothing and only raises the flag.
    Step(m);
    EXPECT_NEAR(prop->GetPosition().z, 4.0f, 1e-5f);
    EXPECT_TRUE(Reached(m));
}

TEST_F(TrackMachines, FlagEightWaitsForTheAnimationAndOtherSourcesAssert) {
    UseToolkitCharacter(0.0f);
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->SetAnimation("idle", false, false));
    Track* m = Machine(c);
    ASSERT_NE(m, nullptr);
    // Both targets are already met, so the animation flag is all that can hold the transition
    // back.
    m->TrackToPositionAndDirection(c->GetPosition(), c->GetAt(),
                                   Track::MOVE_FLAG_KEEP_VELOCITY | Track::MOVE_FLAG_WAIT_ANIM_DONE, 0.2f);
    EXPECT_TRUE(m->IsPositionReached() && m->IsDirectionReached());
    EXPECT_FALSE(Reached(m));  // "idle" loops
    // The same machine can be given a new target; without the wait flag its condition holds at
    // once.
    m->TrackToPositionAndDirection(c->GetPosition(), c->GetAt(), Track::MOVE_FLAG_KEEP_VELOCITY, 0.2f);
    EXPECT_TRUE(Reached(m));
    EXPECT_TRUE(unexpectedAsserts.reports.empty());
    // In these values the low three bits are not a single flag: 0 sets none, 3 is 1 + 2, 6 is 2 +
    // 4 and 7 is all three. Each call reports once, which makes four.
    for (uint32_t flags : {0u, 3u, 6u, 7u}) m->TrackToPositionAndDirection(c->GetPosition(), c->GetAt(), flags, 0.2f);
    EXPECT_EQ(unexpectedAsserts.reports.size(), test::Reported(4));
    unexpectedAsserts.reports.clear();
}

TEST_F(TrackMachines, InItsTreeTheMachineLeavesOnceBothAreReached) {
    test::TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    Track* m = Machine(c);
    ASSERT_NE(m, nullptr);
    // The tree takes the machine over in Insert, so TearDown must not delete it too.
    loose.clear();
    const QvV3d from = c->GetPosition();
    m->TrackToPositionAndDirection({from.x, from.y, from.z + 0.1f}, c->GetAt(), Track::MOVE_FLAG_ZERO_VELOCITY, 0.1f);
    c->GetStateMachineTree().Insert(0, kDt, m, nullptr, false);
    int ticks = 0;
    // The limit makes a machine that never leaves fail the checks below instead of looping for
    // ever.
    while (c->GetStateMachineTree().GetRoot() != nullptr && ticks < 10) {
        Tick(c);
        ++ticks;
    }
    EXPECT_EQ(c->GetStateMachineTree().GetRoot(), nullptr);
    // The first tick covers the 0.1 units, the second finds both targets reached and takes the
    // machine out of the tree.
    EXPECT_EQ(ticks, 2);
}

}  // namespace
