/*
 * Builds music events action by action, runs them against a fake track and checks variables, track
 * fields and reports. The helpers pack actions into their binary words; Run puts them into event 7
 * and queues it, and Pass then sets the clocks and processes the queue once. Variables start at 3
 * and 100 in SmallMap, which many expected values rely on. A finished event leaves the queue one
 * pass after its last action, so several tests make an extra pass before they expect nothing
 * pending.
 */
#include <array>
#include <climits>

#include "common/byteorder.h"
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

constexpr uint32_t kOnTrack0 = 0x01000001u;
constexpr uint32_t kConst = 0, kSpecial = 1, kVar = 2;

// Fields left out are zero, which for `kindA` and `kindB` means a constant operand.
struct Op {
    uint32_t kind;
    uint32_t operand = 0;
    uint32_t kindA = 0;
    uint32_t kindB = 0;
    uint32_t block = 0;
    uint32_t compare = 0;
};

MusicAction Act(const Op& op, uint32_t tracks = kOnTrack0) {
    // Fields are shifted into place without masks, so an oversized one would spill into its
    // neighbour. Cond(2, 1, ...) gives 0x100 for the kind, 0x20000 for `kindA`, 0x200000 for the
    // block and 0x800000 for the comparison, together 0xA20100.
    return {tracks, (op.kind << 8) | (op.kindA << 16) | (op.kindB << 18) | (op.block << 20) | (op.compare << 23),
            op.operand};
}

uint32_t Halves(int low, int high) {
    // The mask keeps the sign bits of a negative low half out of the high half: Halves(-8, 6) is
    // 0x0006FFF8.
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
}

// Named variable `index` = constant `value`.
MusicAction SetVar(int index, int value) { return Act({.kind = 8, .operand = Halves(value, index), .kindA = kVar}); }
// Variable `index` op= constant `by`.
MusicAction Arith(int index, int op, int by) {
    // Index, operation and operand sit at bits 0, 8 and 16, so Arith(0, 1, 1) has the operand
    // 0x00010100.
    return Act({.kind = 14, .operand = static_cast<uint32_t>(index) | (static_cast<uint32_t>(op) << 8) |
                                       (static_cast<uint32_t>(by) << 16),
                .kindA = kVar});
}
// A block action comparing variable `a` with constant `b`.
MusicAction Cond(uint32_t block, uint32_t compare, int a, int b) {
    // Block 0 opens a WHILE, 1 an IF and 2 an ELSE IF; 3 and 4 are the ELSE and END below.
    // Comparison 1 tests for equality.
    return Act({.kind = 1, .operand = Halves(a, b), .kindA = kVar, .block = block, .compare = compare});
}
MusicAction End() { return Act({.kind = 1, .block = 4}); }
MusicAction Else() { return Act({.kind = 1, .block = 3}); }

class PathActionTest : public OrvaneTest {
protected:
    // Adds SmallMap with its events replaced, a stream track on track 0 and
    // queues event 7.
    void Run(std::vector<MusicAction> actions, MusicMap map = SmallMap()) {
        // Event 7 is appended, so SmallMap's events 5 and 6 stay available to actions that refer
        // to them.
        map.events.push_back({.id = 7, .actions = std::move(actions)});
        ASSERT_EQ(AddMap(map), 0);
        m_imp = StreamTrack(kTrack0);
        ASSERT_EQ(PATH_event(kTrack0, 0x01000007), 0);
    }
    // One run of the event queue with both clocks at `t`; the actions run.
    int Pass(uint32_t t) {
        Log().now = t;
        int ran = 0;
        Entered(kTrack0, [&] {
            // The library's clock is set along with the binding's, since processing the queue
            // directly does not go through a step here that would copy one to the other.
            g_path.clock = t;
            ran = PATHI_processevents();
        });
        return ran;
    }
    // The reference points into the live state of project 0, so it may be used only after Run has
    // added the map.
    int32_t& Var(int i) { return g_path.projects[0]->mapstate->namedvars[i]; }
    int Pending() { return PATH_numevents(0x01000000); }
    int Value(int operand, int kind) {
        int v = 0;
        uint8_t event[PATH_EVENT_HEADERSIZE] = {};
        Entered(kTrack0, [&] { v = PATHI_getvalue(operand, kind, Track(kTrack0), event); });
        return v;
    }

    FakeTrack* m_imp = nullptr;
};

TEST_F(PathActionTest, IfElseRunsOneBranchAndMarksTheOtherDone) {
    struct Case {
        int a;
        int32_t var0, var1;
    };
    for (const Case& c : {Case{3, 10, 100}, Case{4, 3, 20}}) {  // intensity starts at 3
        // Each case needs a fresh library, so the loop runs SetUp and TearDown itself, inside the
        // pair that the test framework already calls.
        SetUp();
        Run({Cond(1, 1, 0, c.a), SetVar(0, 10), Else(), SetVar(1, 20), End()});
        Var(0) = 3;
        Pass(10);
        EXPECT_EQ(Var(0), c.var0) << c.a;
        EXPECT_EQ(Var(1), c.var1) << c.a;
        EXPECT_EQ(Pending(), 1);
        Pass(20);
        EXPECT_EQ(Pending(), 0) << "the event completes: its END was marked done";
        TearDown();
    }
}

TEST_F(PathActionTest, ElseIfChainTakesTheFirstTrueBranchOnly) {
    // Variable 0 is 3, so the comparison with 1 fails and the one with 3 succeeds and writes 2. A
    // result of 3 would mean that a later branch was still tried after one had run.
    Run({Cond(1, 1, 0, 1), SetVar(1, 1), Cond(2, 1, 0, 3), SetVar(1, 2), Cond(2, 0, 0, 0), SetVar(1, 3), End()});
    Pass(10);
    EXPECT_EQ(Var(1), 2);
}

TEST_F(PathActionTest, AWhileBodyRunsOncePerPassUntilItsConditionTurnsFalse) {
    // Pass 1 clears the variable and raises it to 1, and passes 2 and 3 raise it to 2 and 3. In
    // pass 4 the condition fails at 3, and the action behind the END runs in that same pass.
    Run({SetVar(0, 0), Cond(0, 4, 0, 3), Arith(0, 1, 1), End(), SetVar(1, 7)});
    for (uint32_t pass = 1; pass <= 3; ++pass) {
        Pass(pass * 10);
        EXPECT_EQ(Var(0), static_cast<int>(pass));
        EXPECT_EQ(Var(1), 100) << "the action behind the loop waits";
    }
    Pass(40);
    EXPECT_EQ(Var(0), 3);
    EXPECT_EQ(Var(1), 7);
}

TEST_F(PathActionTest, AnEndLoopsOnlyToTheWhileOfItsOwnBlock) {
    // A WHILE block, then an IF block at the same depth: the IF's END must
    // not send the event back into the finished loop.
    Run({Cond(0, 4, 0, 1), Arith(0, 1, 1), End(), Cond(1, 2, 0, 1), Else(), Arith(1, 1, 1), End()});
    Var(0) = 0;
    for (uint32_t t = 10; t <= 60; t += 10) Pass(t);
    EXPECT_EQ(Var(0), 1);
    EXPECT_EQ(Var(1), 101);
    EXPECT_EQ(Pending(), 0);
}

TEST_F(PathActionTest, ArithmeticWrapsAndLeavesUndefinedResultsAlone) {
    struct Case {
        int32_t value;
        int op;
        int32_t by;
        int32_t expected;
    };
    // Operations 1 to 5 add, subtract, multiply, divide and take the remainder. 0x10000 squared is
    // 2^32 and wraps to 0. Division by zero, INT_MIN / -1 and the unknown operation 9 keep the old
    // value, and -7 by 2 truncates towards zero to -3, remainder -1.
    const Case cases[] = {
        {INT_MAX, 1, 1, INT_MIN}, {INT_MIN, 2, 1, INT_MAX}, {0x10000, 3, 0x10000, 0},
        {7, 4, 0, 7},             {INT_MIN, 4, -1, INT_MIN}, {-7, 4, 2, -3},
        {7, 5, 0, 7},             {INT_MIN, 5, -1, 0},       {-7, 5, 2, -1},
        {5, 9, 3, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        // The operand comes from variable 1 to reach values no 16-bit constant holds.
        Run({Act({.kind = 14, .operand = 0u | (static_cast<uint32_t>(c.op) << 8) | (1u << 16), .kindA = kVar,
                  .kindB = kVar})});
        Var(0) = c.value;
        Var(1) = c.by;
        Pass(10);
        EXPECT_EQ(Var(0), c.expected) << c.value << " op " << c.op << " " << c.by;
        TearDown();
    }
}

TEST_F(PathActionTest, WritesClipWithTheirReportsAndBadOperandsAreAssertedNotUsed) {
    Run({Act({.kind = 8, .operand = Halves(200, 1), .kindA = kSpecial}),
         Act({.kind = 8, .operand = Halves(-8, 6), .kindA = kSpecial}),
         Act({.kind = 8, .operand = Halves(6, 27), .kindA = kSpecial}),
         Act({.kind = 8, .operand = Halves(5, 9), .kindA = kVar}),
         Act({.kind = 8, .operand = Halves(27, 0), .kindA = kVar, .kindB = kSpecial}),
         Act({.kind = 8, .operand = Halves(-1, 1), .kindA = kVar, .kindB = kVar})});
    Pass(10);
    EXPECT_EQ(Track(kTrack0)->control, 127);
    EXPECT_TRUE(Reported("invalid track control 200 clipped to 127\n"));
    EXPECT_TRUE(Reported("invalid event priority -8 clipped to -7\n"));
    EXPECT_TRUE(Reported("setwhat > PATH_SPECIALVALUE_BAD && setwhat < PATH_SPECIALVALUE_MAX"));
    EXPECT_TRUE(Reported("setwhat >= 0 && setwhat < vnstate->pmap->numnamedvars"));
    EXPECT_TRUE(Reported("val > PATH_SPECIALVALUE_BAD && val < PATH_SPECIALVALUE_MAX"));
    EXPECT_TRUE(Reported("val >= 0 && val < vnstate->pmap->numnamedvars"));
    // The two variables began at 3 and 100, so zeros here show that the write went ahead with the
    // value 0 after the assertion was reported.
    EXPECT_EQ(Var(1), 0) << "a bad variable index reads 0";
    EXPECT_EQ(Var(0), 0) << "a bad special value reads 0";
}

TEST_F(PathActionTest, SpecialValuesReadTrackEventAndStatus) {
    Run({});
    m_imp->status = {{4, 0, 2, 0, 0, 1, 2000, 1000, 250, 700, 200, 50, 0, 0}};
    PathTrack* track = Track(kTrack0);
    // The next node comes from the map: node 1 branches to 3 for controls 64 to 127, and the
    // control is 70. The times are read from the status words set above.
    track->node = 1;
    track->control = 70;
    track->fxbus = 5;
    Log().now = 1234;
    const std::pair<int, int> table[] = {
        {PATH_SPECIALVALUE_CONTROL, 70},     {PATH_SPECIALVALUE_NODE, 1},
        {PATH_SPECIALVALUE_SECTION, -1},     {PATH_SPECIALVALUE_GROUP, 0},
        {PATH_SPECIALVALUE_FXBUS, 5},        {PATH_SPECIALVALUE_ACTIVEVOICE, 1},
        {PATH_SPECIALVALUE_NEXTNODE, 3},     {PATH_SPECIALVALUE_NODELENGTH, 2000},
        {PATH_SPECIALVALUE_PITCHMULT, 0x1000}, {PATH_SPECIALVALUE_PLAYINGNODE, 4},
        {PATH_SPECIALVALUE_TIME, 1234},      {PATH_SPECIALVALUE_TIMETONEXTBEAT, 50},
        {PATH_SPECIALVALUE_TIMETONEXTBAR, 200}, {PATH_SPECIALVALUE_TIMELEFT, 700},
        {PATH_SPECIALVALUE_VOLSCALE, 127},   {PATH_SPECIALVALUE_BARLENGTH, 1000},
        {PATH_SPECIALVALUE_BEATLENGTH, 250}, {0, 0},
        {27, 0},
    };
    for (const auto& [special, expected] : table) EXPECT_EQ(Value(special, kSpecial), expected) << special;
    EXPECT_EQ(Value(1, kVar), 100);
    // The map has two variables, so index 2 is the first one out of range.
    EXPECT_EQ(Value(2, kVar), 0);
    EXPECT_EQ(Value(-5, kConst), -5);
}

TEST_F(PathActionTest, ATimeWaitOnACountdownEndsAtItsBoundaryNotAfterThatManyMs) {
    Run({Act({.kind = 2, .operand = PATH_SPECIALVALUE_TIMETONEXTBAR, .kindB = kSpecial}), SetVar(0, 9)});
    // The three readings, at 1000, 1180 and 1260 ms, all point to the same bar line at 1300. At
    // 1180, 180 ms have passed and only 120 are left, so comparing elapsed time with a fresh
    // reading would end the wait too early.
    for (int32_t left : {300, 120, 40}) {
        m_imp->status.word[10] = left;
        Pass(1000 + static_cast<uint32_t>(300 - left));
        EXPECT_EQ(Var(0), 3) << left;
    }
    // The countdown has started again for the next bar. Its rise from 40 to 980 is the sign that
    // the boundary was passed; waiting another 980 ms would miss it.
    m_imp->status.word[10] = 980;  // the bar line has passed
    Pass(1300);
    EXPECT_EQ(Var(0), 9);
}

TEST_F(PathActionTest, ATimeWaitOnAConstantFinishesAfterItsTime) {
    Run({Act({.kind = 2, .operand = 100}), SetVar(0, 9)});
    // The first pass starts the wait at time 0. At 99 it still holds, and at exactly 100 it ends
    // and the next action runs in the same pass.
    Pass(0);
    Pass(99);
    EXPECT_EQ(Var(0), 3);
    Pass(100);
    EXPECT_EQ(Var(0), 9);
}

TEST_F(PathActionTest, ABeatWaitSyncsToTheNextPointAndAgainInEveryLoop) {
    // every 1, note 8 (exponent 3), offset 0 in a 4/4 bar of 2000 ms.
    const MusicAction wait = Act({.kind = 3, .operand = (1u << 16) | (3u << 20)});
    Run({SetVar(0, 0), Cond(0, 4, 0, 2), wait, Arith(0, 1, 1), End()});
    Track(kTrack0)->node = 1;
    // An eighth note lasts 250 ms in this bar, so from 300 ms the next point is at 500, which is
    // 200 ms away. Started at 1000, the wait ends at 1200.
    m_imp->status = {{1, 0, 1, 0, 0, 1, 2000, 2000, 500, 1700, 1700, 200, 0, 0}};  // 300 ms into the bar
    Pass(1000);  // the WHILE and the wait's computation: 500 - 300
    Pass(1199);
    EXPECT_EQ(Var(0), 0);
    Pass(1200);
    EXPECT_EQ(Var(0), 1);
    EXPECT_TRUE(Reported("PATHACTION_WAITBEAT till 200 (every 1 note 8 offset 0, lastact at 1000 ms)\n"));
    // The old report has to go, or the search below would find the first iteration's line and
    // prove nothing about the second.
    Log().reports.clear();
    Pass(1300);  // the loop's next iteration computes its own wait
    EXPECT_TRUE(Reported("PATHACTION_WAITBEAT till"));
    EXPECT_EQ(Var(0), 1);
}

TEST_F(PathActionTest, ABeatWaitWithoutBeatLengthSyncsToTheNextBar) {
    Run({Act({.kind = 3, .operand = (1u << 16) | (2u << 20)})});
    Track(kTrack0)->node = 1;
    // The beat length is 0 here, so no note position can be computed and the 1700 ms left to the
    // next bar are used instead.
    m_imp->status = {{1, 0, 1, 0, 0, 1, 2000, 2000, 0, 1700, 1700, 0, 0, 0}};
    Pass(1000);
    EXPECT_TRUE(Reported("PATHACTION_WAITBEAT till 1700 "));
}

TEST_F(PathActionTest, PauseNowOrScheduled) {
    // The low half of the operand is a delay in ms and bit 16 chooses pause over resume. At 1000
    // this pauses at once, schedules a resume for 1250 and a pause for 1100; the scheduled ones
    // make no call to the track yet.
    Run({Act({.kind = 15, .operand = 1u << 16}), Act({.kind = 15, .operand = 250}),
         Act({.kind = 15, .operand = 100 | (1u << 16)})});
    Pass(1000);
    PathTrack* track = Track(kTrack0);
    EXPECT_EQ(track->paused, 1);
    EXPECT_NE(Log().calls.back().find("Pause(1)"), std::string::npos);
    EXPECT_EQ(track->resumeat, 1250u);
    EXPECT_EQ(track->pauseat, 1100u);
}

TEST_F(PathActionTest, EventFilterCallbackAndUnknownKinds) {
    // A lambda passed as a plain function pointer cannot capture, so the record is static and must
    // be cleared for a repeated run.
    static std::vector<std::array<uint32_t, 3>> calls;
    calls.clear();
    PATH_setcallbacks(nullptr, nullptr, [](uint32_t handle, int first, int second) {
        calls.push_back({handle, static_cast<uint32_t>(first), static_cast<uint32_t>(second)});
    });
    MusicMap map = SmallMap();
    // The callback gets the high half, 77, first and then the value of variable 0, which is 3.
    // Actions are counted from zero, so the unknown kind 40 is reported as action 3.
    Run({Act({.kind = 13, .operand = Halves(0, 77), .kindA = kVar}), Act({.kind = 9, .operand = 5}),
         Act({.kind = 10, .operand = 6 | (1u << 24)}), Act({.kind = 40})},
        map);
    Pass(10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], 0x11000001u);
    EXPECT_EQ(calls[0][1], 77u);
    EXPECT_EQ(calls[0][2], 3u);
    EXPECT_TRUE(Reported("PATHACTION_EVENT '?' (5)\n"));
    EXPECT_EQ(PATH_event(kTrack0, 0x01000006), PATH_ERR_BUSY) << "event 6 is filtered";
    EXPECT_TRUE(Reported("WARNING: event '?' (7) action 3 not recognized.\n"));
}

TEST_F(PathActionTest, AnActionWithoutAnyOfItsTracksStaysPending) {
    // This action names track 1, for which no stream was created, so it cannot run and must not
    // count as done.
    Run({Act({.kind = 8}, 0x01000002)});
    Pass(10);
    Pass(20);
    EXPECT_EQ(Pending(), 1);
}

// Control nodes 0, 2, 4, 6 of group 2, each leading to its own playable node.
MusicMap GroupMap() {
    MusicMap map;
    for (int k = 0; k < 4; ++k) {
        // Step `k` adds a control node at position 2k and its playable node at 2k+1, so the last
        // pair is 6 and 7.
        map.nodes.push_back({.index = 0, .group = 2, .branches = {{0, 127, static_cast<int16_t>(2 * k + 1)}}});
        map.nodes.push_back({.index = static_cast<int16_t>(k + 1), .branches = {{0, 127, -1}}});
    }
    map.samples = {{0, 1000}, {100, 1000}, {200, 1000}, {300, 1000}};
    map.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {}}};
    map.namedVars = {{"intensity", 3}};
    return map;
}

TEST_F(PathActionTest, BranchToAGroupOrdinalCountsFromZero) {
    // The low half is the ordinal and the high half the group. Counting from zero, ordinal 3 of
    // group 2 is control node 6, which leads to node 7.
    Run({Act({.kind = 4, .operand = Halves(3, 2)})}, GroupMap());
    Pass(10);
    EXPECT_EQ(Track(kTrack0)->node, 7) << "ordinal 3 is the fourth control node";
    EXPECT_NE(Log().calls.back().find("PlayNode(7,0,1000)"), std::string::npos);
    Pass(20);
    EXPECT_EQ(Pending(), 0);
}

TEST_F(PathActionTest, ABranchThatCannotQueueIsRolledBackAndRetried) {
    Run({Act({.kind = 4, .operand = Halves(1, 0xFF) | (1u << 24)})}, GroupMap());
    PathTrack* track = Track(kTrack0);
    track->node = 3;
    track->control = 9;
    // The failing PlayNode must leave the track at node 3 as if the branch had never been tried,
    // and keep the action pending for the next pass.
    m_imp->playResult = -5;
    Pass(10);
    EXPECT_EQ(track->node, 3);
    EXPECT_EQ(track->lastqueue, -1);
    EXPECT_EQ(Pending(), 1);
    m_imp->playResult = 0;
    // PlayNode would succeed now, so the lock alone holds the branch back in this pass.
    track->branchlock = 1;
    Pass(20);
    EXPECT_EQ(Pending(), 1) << "a locked track waits";
    track->branchlock = 0;
    Pass(30);
    EXPECT_EQ(track->node, 1);
    Pass(40);
    EXPECT_EQ(Pending(), 0);
}

}  // namespace
}  // namespace test
