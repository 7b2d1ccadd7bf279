/*
 * Drives the periodic service pass with a hand-set clock and checks what it queues, delays, rolls
 * back, pauses or resumes. A test adds a map, creates a stream or bank track with a fake
 * implementation, puts the track on a node with Playing and then calls Pass, reading the outcome
 * from the call log through Plays and from the track's fields. Stream tracks are served with the
 * pass kind ' ' and bank tracks with 'B'. The last two tests skip the pass and call the beat
 * arithmetic directly with a made-up master position.
 */
#include <algorithm>

#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

constexpr uint32_t kTrack1 = 0x11000002u;
// Flag bits for word3 of a playable node, as set by SlicedMap.
constexpr uint32_t kUseMasterBeat = 1, kBeatSliced = 2;

class PathPassTest : public OrvaneTest {
protected:
    // Uses EXPECT because a fatal ASSERT needs a function that returns void. The fake is handed to
    // the library, and the returned pointer serves to adjust it afterwards.
    FakeTrack* BankTrack(uint32_t handle, uint16_t latency = 100) {
        EXPECT_EQ(PATH_createbank(handle, "music\\band.mus", 0), 0);
        auto* imp = new FakeTrack;
        EXPECT_EQ(PATH_settrackimp(handle, imp), 0);
        Track(handle)->latency = latency;
        return imp;
    }
    // Puts a track on `node` as if it had been queued there.
    void Playing(uint32_t handle, int node) {
        // PATHI_nodeinfo takes an index alone, so the track's project must be the current one
        // while it runs.
        Entered(handle, [&] {
            PathTrack* track = Track(handle);
            track->node = static_cast<int16_t>(node);
            track->sectionnode = PATHI_nodeinfo(node);
        });
    }
    // The clock is set before the pass, so that due times are judged against t.
    void Pass(char kind, uint32_t t) {
        Log().now = t;
        PATHI_servicepass(kind);
    }
    // Cuts off what stands before "PlayNode", so expectations need not name the track. The log
    // keeps growing over passes, so a test that wants one pass alone clears it first.
    std::vector<std::string> Plays() const {
        std::vector<std::string> plays;
        for (const std::string& call : Log().calls) {
            const size_t at = call.find("PlayNode");
            if (at != std::string::npos) plays.push_back(call.substr(at));
        }
        return plays;
    }
};

// Node 0 leads to 1, 1 to 2, and 2 ends the music. Node 1 lasts 800 ms and has 4 x bars beats, so
// one bar gives slices of 200 ms; node 2 lasts 1000 ms.
MusicMap SlicedMap(uint8_t bars, uint32_t flags) {
    MusicMap map;
    map.nodes = {
        {.index = 0, .branches = {{0, 127, 1}}},
        {.index = 1, .beats = 4, .bars = bars, .word3 = flags, .branches = {{0, 127, 2}}},
        {.index = 2, .branches = {{0, 127, -1}}},
    };
    map.samples = {{0, 800}, {100, 1000}};
    map.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {}},
                  {.firstSample = 0, .identity = 2, .subBankIdentities = {}}};
    return map;
}

TEST_F(PathPassTest, AStreamTrackIsDueOnlyStrictlyBelowItsLatency) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    FakeTrack* imp = StreamTrack(kTrack0, "music\\score.mus", 1000);
    Playing(kTrack0, 1);
    // The queued times are added up: 600 + 400 equals the latency of 1000 and is not yet due,
    // while 600 + 399 = 999 is.
    imp->queued = {600, 400};
    Pass(' ', 100);
    EXPECT_TRUE(Plays().empty());
    EXPECT_EQ(PATH_trackstate(kTrack0), PATH_STATE_ENDING);
    imp->queued = {600, 399};
    Pass(' ', 200);
    EXPECT_EQ(Plays(), std::vector<std::string>{"PlayNode(2,0,1000)"});
    EXPECT_EQ(Track(kTrack0)->node, 2);
}

TEST_F(PathPassTest, EventsThatQueueThemselvesEndThePass) {
    MusicMap map = SmallMap();
    // The event's one action names event 7 again, so each run puts a new copy in the queue.
    map.events.push_back({.id = 7, .actions = {{0x01000001, MusicActionWord1(9), 7}}});
    ASSERT_EQ(AddMap(map), 0);
    StreamTrack(kTrack0);
    ASSERT_EQ(PATH_event(kTrack0, 0x01000007), 0);
    Pass(' ', 100);  // returns although every run queues another copy
    // The main check is that the pass above returned at all; this one bounds what it left behind.
    EXPECT_LE(PATH_numevents(0x01000000), PATH_QUEUESIZE);
}

TEST_F(PathPassTest, PausedOrBusyLibrarySkipsThePass) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    Playing(kTrack0, 1);
    Log().calls.clear();
    ASSERT_EQ(PATH_pause(0xFFFFFFFFu, 1), 0);
    Pass(' ', 100);
    ASSERT_EQ(PATH_pause(0xFFFFFFFFu, 0), 0);
    Log().calls.clear();
    // Holding the guard makes the next pass find the library busy, as if it had interrupted
    // another call.
    ASSERT_TRUE(PATHI_enter());
    Pass(' ', 200);
    PATHI_leave();
    EXPECT_TRUE(Log().calls.empty());
    // With the guard free the same track does produce calls, which shows that the empty log above
    // was not due to the setup.
    Pass(' ', 300);
    EXPECT_FALSE(Log().calls.empty());
}

TEST_F(PathPassTest, ABeatSlicedNodeIsQueuedOneBeatAtATimeUpToFifteenBeats) {
    struct Case {
        uint8_t bars;
        int slices;
    };
    for (const Case& c : {Case{2, 8}, Case{5, 15}}) {
        // The framework also runs SetUp before and TearDown after the body, so the fixture must
        // bear each of them twice in a row.
        SetUp();
        ASSERT_EQ(AddMap(SlicedMap(c.bars, kBeatSliced)), 0);
        BankTrack(kTrack0);
        Playing(kTrack0, 0);
        // One pass more than there are slices: the extra one moves on to node 2.
        for (int k = 0; k <= c.slices; ++k) Pass('B', 100 + 10 * static_cast<uint32_t>(k));
        std::vector<std::string> expected;
        // 2 bars give 8 slices of 100 ms. 5 bars have 20 beats of 40 ms, of which 15 are queued
        // before the track leaves the node.
        const int slice = 800 / (4 * c.bars);
        for (int beat = 1; beat <= c.slices; ++beat)
            expected.push_back("PlayNode(1," + std::to_string(beat) + "," + std::to_string(slice) + ")");
        expected.push_back("PlayNode(2,1,1000)");
        EXPECT_EQ(Plays(), expected) << int{c.bars};
        TearDown();
    }
}

TEST_F(PathPassTest, ABankTrackWaitsForTheMastersBeatToBeCloseThenSchedulesTheNext) {
    ASSERT_EQ(AddMap(SlicedMap(1, kBeatSliced | kUseMasterBeat)), 0);
    BankTrack(kTrack0);
    FakeTrack* master = StreamTrack(kTrack1, "music\\lead.mus", 1000);
    // 5000 is far above the master's latency of 1000, so the master itself is not due.
    master->queued = {5000};
    Playing(kTrack1, 2);
    Playing(kTrack0, 0);
    // Word 8 is the beat length, 500 ms, and word 11 the time to the next beat, 30 ms.
    master->status = {{2, 0, 1, 0, 0, 1, 2000, 2000, 500, 1000, 1000, 30, 0, 0}};
    Pass('B', 1000);
    EXPECT_TRUE(Plays().empty()) << "the beat is 30 ms away";
    // The track has already moved to node 1 although its first beat is still waiting to be played.
    EXPECT_EQ(Track(kTrack0)->node, 1);
    master->status.word[11] = 5;
    Pass('B', 1025);
    EXPECT_EQ(Plays(), std::vector<std::string>{"PlayNode(1,1,200)"});
    // The master's beat falls at 1025 + 5 = 1030 and the one after at 1530; taking off the lead of
    // 50 gives 1480.
    EXPECT_EQ(Track(kTrack0)->nextbeattime, 1025u + 5 + 500 - 50);
}

// A beat less than the lead after the clock's start gives a beat time that
// wrapped below 0: it is due, not 49 days away.
TEST_F(PathPassTest, ABeatTimeBeforeTheClocksStartIsDue) {
    ASSERT_EQ(AddMap(SlicedMap(1, kUseMasterBeat)), 0);
    BankTrack(kTrack0);
    Playing(kTrack0, 1);
    // Unsigned, this is 4294967256. Subtracting it from the clock of 20 wraps round to 60, so the
    // beat counts as 60 ms late; a plain comparison would place it far ahead.
    Track(kTrack0)->nextbeattime = 10u - 50u;
    Pass('B', 20);
    EXPECT_EQ(Plays().size(), 1u);
    Track(kTrack0)->nextbeattime = 30;
    Log().calls.clear();
    Pass('B', 20);
    EXPECT_TRUE(Plays().empty()) << "a beat still ahead";
}

TEST_F(PathPassTest, AFailedPlayRollsTheTrackBack) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    FakeTrack* imp = StreamTrack(kTrack0);
    Playing(kTrack0, 1);
    Track(kTrack0)->control = 100;
    imp->playResult = -3;
    Pass(' ', 100);
    EXPECT_EQ(Track(kTrack0)->node, 1);
    EXPECT_EQ(Track(kTrack0)->lastqueue, -1);
    // fffffffd is the play result -3 printed as unsigned hex.
    EXPECT_TRUE(Reported("PATHI_queuenode - failed, result = fffffffd\n"));
}

TEST_F(PathPassTest, ScheduledPauseAndResumeAreServedHalfAnIntervalEarly) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PathTrack* track = Track(kTrack0);
    // Times are served up to 25 ms early: 1025 at 1000, and 1100 at 1075 but not at 1074. A served
    // time goes back to 0, so it does not fire again.
    track->pauseat = 1025;
    track->resumeat = 1100;
    Pass(' ', 1000);
    EXPECT_EQ(track->paused, 1);
    EXPECT_EQ(track->pauseat, 0u);
    Pass(' ', 1074);
    EXPECT_EQ(track->paused, 1);
    Pass(' ', 1075);
    EXPECT_EQ(track->paused, 0);
    EXPECT_EQ(track->resumeat, 0u);
}

TEST_F(PathPassTest, NextBeatBySyncMode) {
    struct Case {
        uint8_t mode;
        uint32_t duration;
        int beat;
        uint32_t delay;
    };
    // 4 beats of 500 ms, 2.3 beats elapsed.
    const Case cases[] = {{1, 2000, 4, 350}, {2, 2000, 4, 350}, {3, 2000, 1, 350}, {1, 0, 1, 0}};
    for (const Case& c : cases) {
        SetUp();
        MusicMap map;
        map.nodes = {{.index = 0, .section = 0, .syncMode = c.mode, .branches = {}},
                     {.index = 1, .beats = 4, .section = 0, .branches = {}}};
        map.samples = {{0, c.duration}};
        map.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {}}};
        ASSERT_EQ(AddMap(map), 0);
        StreamTrack(kTrack0);
        const PathMasterInfo info{.beatinfo = 0x44, .beatlength = 500, .barlength = 2000, .nodelength = 2000,
                                  .timetonextbeat = 350, .timetonextbar = 850, .timeleft = 850};
        Entered(kTrack0, [&] {
            // The result is an absolute time, so a fixed clock makes it exact: 10350 for a delay
            // of 350.
            g_path.clock = 10000;
            uint32_t at = 0;
            EXPECT_EQ(PATHI_nextbeat(1, PATHI_nodeinfo(0), &info, &at), c.beat) << int{c.mode};
            EXPECT_EQ(at, 10000 + c.delay) << int{c.mode};
        });
        TearDown();
    }
}

TEST_F(PathPassTest, BeatSyncPoints) {
    struct Case {
        int every, note, offset;
        int32_t beatLength, toNextBar;
        int expected;
    };
    // With 1700 of 2000 ms left, the bar is 300 ms old. Eighth notes fall every 250 ms, so 250 has
    // passed and the next is at 500, which is 200 ms away.
    const Case cases[] = {
        {1, 8, 0, 500, 1700, 200},  // the next eighth note after 300 ms of the bar
        {1, 4, 0, 500, 1700, 200},  // the next beat
        {2, 4, 1, 500, 1700, 200},  // beats 2 and 4: the first is 500
        {1, 1, 0, 500, 1700, 1700}, // the next bar line
        {1, 4, 0, 0, 1700, 1700},   // no beat length: the next bar's first point
    };
    ASSERT_EQ(AddMap(SmallMap()), 0);
    for (const Case& c : cases) {
        const PathMasterInfo info{.beatinfo = 0x44, .beatlength = c.beatLength, .barlength = 2000, .nodelength = 2000,
                                  .timetonextbeat = 0, .timetonextbar = c.toNextBar, .timeleft = 0};
        EXPECT_EQ(PATHI_beatsync(c.every, c.note, c.offset, &info), c.expected) << c.every << "/" << c.note;
    }
}

}  // namespace
}  // namespace test
