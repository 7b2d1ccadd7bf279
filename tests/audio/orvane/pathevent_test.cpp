/*
 * Posts events from small built maps and checks how they are queued, run, expired, purged and
 * removed. Posting copies an event into its project's event space and adds a pointer to that copy
 * to the queue; a processing pass then runs the actions, and removal closes the gap in the space.
 * A copy takes 20 bytes plus 12 for each action, which is where the byte offsets in these tests
 * come from. Tests that need an event to stay queued hold action kind 2, the kind that Wait()
 * builds.
 */
#include "common/byteorder.h"
#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

using PathEventTest = OrvaneTest;

// The top hex digit of a handle is a set of voices: 1 is voice 0, 2 is voice 1, and 3 addresses
// both.
constexpr uint32_t kVoice1 = 0x21000001u;

MusicAction Wait() { return {0x01000001, MusicActionWord1(2), 0}; }

// The given events replace those of SmallMap, so its own event IDs can't be posted unless they are
// listed again.
MusicMap EventMap(std::vector<MusicEvent> events) {
    MusicMap map = SmallMap();
    map.events = std::move(events);
    return map;
}

// The word at byte 12 of a queued copy holds the project bit in its top byte and the event ID in
// the low 24 bits, so 0x01000002 gives 2.
uint32_t IdAt(int slot, uint32_t i) { return LoadLE32(g_path.projects[slot]->queue[i] + 12) & 0xFFFFFF; }

// Runs the event queue of the handle's project at the given clock.
int Process(uint32_t handle, uint32_t clock) {
    // Processing works on the selected project and expects the guard to be held, hence the order
    // of enter, select, run and leave. The result is the number of actions that ran in this pass.
    int ran = -1;
    EXPECT_TRUE(PATHI_enter());
    PATHI_selectprojectbyhandle(handle);
    g_path.clock = clock;
    ran = PATHI_processevents();
    PATHI_leave();
    return ran;
}

TEST_F(PathEventTest, TheSeventeenthEventFindsTheQueueFull) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(PATH_event(kTrack0, 0x01000005), 0) << i;
    EXPECT_EQ(PATH_event(kTrack0, 0x01000005), PATH_ERR_NOROOM);
    EXPECT_EQ(PATH_numevents(0x01000000), 16);
    // The queue is still full at this point, so getting PATH_ERR_BAD and not PATH_ERR_NOROOM shows
    // that the handle is checked before the room.
    EXPECT_EQ(PATH_event(kTrack0, 0x02000005), PATH_ERR_BAD);  // another project's bit
    EXPECT_EQ(PATH_event(kTrack0, 0x01000009), PATH_ERR_BAD);  // not in the map
}

TEST_F(PathEventTest, AnEventThatDoesNotFitTheSpaceIsReportedAndNotQueued) {
    // One copy takes 20 + 100 * 12 = 1220 bytes of the 2048 in the space, leaving 828, so the
    // second copy can't fit although the queue has free entries.
    MusicEvent big{.id = 7, .actions = std::vector<MusicAction>(100, Wait())};  // 1220 bytes
    ASSERT_EQ(AddMap(EventMap({big})), 0);
    EXPECT_EQ(PATH_event(kTrack0, 0x01000007), 0);
    EXPECT_EQ(PATH_event(kTrack0, 0x01000007), PATH_ERR_NOROOM);
    EXPECT_TRUE(Reported("Can't add new event, size 1220 bytes (828 bytes free).\n"));
    EXPECT_EQ(PATH_numevents(0x01000000), 1);
}

TEST_F(PathEventTest, AWaitingActionKeepsItsEventPendingUntilItFinishes) {
    MusicEvent three{.id = 6,
                     .actions = {{0x01000001, MusicActionWord1(8), 0}, Wait(), {0x01000001, MusicActionWord1(8), 0}}};
    ASSERT_EQ(AddMap(EventMap({three})), 0);
    StreamTrack(kTrack0);
    Log().now = 100;
    ASSERT_EQ(PATH_event(kTrack0, 0x01000006), 0);
    PATHI_holdactionkindfortest(2);
    // The first action runs and the held second one stops the pass, so the count is 1; the next
    // pass makes no progress and returns 0.
    EXPECT_EQ(Process(kTrack0, 100), 1);
    EXPECT_EQ(Process(kTrack0, 200), 0);
    EXPECT_EQ(PATH_numevents(0x01000000), 1);
    PATHI_holdactionkindfortest(-1);
    // With the hold lifted, the waiting action and the last one both run, giving 2. The event
    // still counts as queued, because it is removed by the following pass, which finds nothing
    // left to run.
    EXPECT_EQ(Process(kTrack0, 300), 2);
    EXPECT_EQ(PATH_numevents(0x01000000), 1);
    EXPECT_EQ(Process(kTrack0, 400), 0);
    EXPECT_EQ(PATH_numevents(0x01000000), 0);
    EXPECT_TRUE(Reported("Event '?' (6) completed, 2048 bytes left in event space\n"));
}

TEST_F(PathEventTest, AnEventExpiresOnceItsLifetimeHasPassed) {
    ASSERT_EQ(AddMap(EventMap({{.id = 8, .lifetime = 100, .actions = {Wait()}}})), 0);
    PATHI_holdactionkindfortest(2);
    Log().now = 1000;
    ASSERT_EQ(PATH_event(kTrack0, 0x01000008), 0);
    // Posted at 1000 with a lifetime of 100, the event is still alive when exactly 100 has passed
    // and goes at 1101.
    EXPECT_EQ(Process(kTrack0, 1100), 0);
    EXPECT_EQ(PATH_numevents(0x01000000), 1);
    Process(kTrack0, 1101);
    EXPECT_EQ(PATH_numevents(0x01000000), 0);
    EXPECT_TRUE(Reported("(8) expired"));
}

// Two events posted in order with these priorities; which IDs remain after
// one pass (the first has ID 1, the second ID 2).
TEST_F(PathEventTest, PriorityPurges) {
    struct Case {
        int first, second;
        std::vector<uint32_t> left;
    };
    // Read together, the rows show that a priority of 3 or more purges the other event if that
    // one's priority is not 0 and not higher. On a tie at 3 the earlier event stays. Lower
    // priorities purge nothing, so 2 and 2 both remain, and an event of priority 0 neither purges
    // nor is purged, so 0 and 3 both remain.
    const Case cases[] = {
        {3, 3, {1}}, {3, 2, {1}}, {3, 4, {2}}, {2, 2, {1, 2}}, {2, 3, {2}},
        {-2, 1, {1, 2}}, {-2, 3, {2}}, {-2, -2, {1, 2}}, {0, 3, {1, 2}}, {3, 0, {1, 2}},
    };
    PATHI_holdactionkindfortest(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        ASSERT_EQ(AddMap(EventMap({{.id = 1, .priority = c.first, .actions = {Wait()}},
                                   {.id = 2, .priority = c.second, .actions = {Wait()}}})),
                  0);
        ASSERT_EQ(PATH_event(kTrack0, 0x01000001), 0);
        ASSERT_EQ(PATH_event(kTrack0, 0x01000002), 0);
        Process(kTrack0, 0);
        std::vector<uint32_t> left;
        for (uint32_t i = 0; i < g_path.projects[0]->queuelength; ++i) left.push_back(IdAt(0, i));
        EXPECT_EQ(left, c.left);
        // Frees slot 0 so that the next row's map loads there again; the loop reads its queue from
        // projects[0].
        ASSERT_EQ(PATH_destroy(0x11000000), 0);
    }
}

TEST_F(PathEventTest, RemovingAnEventCompactsTheSpaceAndMovesTheQueue) {
    ASSERT_EQ(AddMap(EventMap({{.id = 1, .actions = {Wait()}},
                               {.id = 2, .actions = {Wait(), Wait()}},
                               {.id = 3, .actions = {Wait()}}})),
              0);
    for (uint32_t id : {1u, 2u, 3u}) ASSERT_EQ(PATH_event(kTrack0, 0x01000000 | id), 0);
    PathProject* p = g_path.projects[0];
    // The first copy has one action and takes 20 + 12 = 32 bytes; the second has two and takes 44,
    // so the third starts at 76.
    EXPECT_EQ(p->queue[1] - p->eventspace, 32);
    EXPECT_EQ(p->queue[2] - p->eventspace, 76);
    Entered(kTrack0, [] { PATHI_removeevent(0, PATH_REASON_PURGED); });
    ASSERT_EQ(p->queuelength, 2u);
    EXPECT_EQ(p->queue[0], p->eventspace);
    // Both remaining copies moved down by 32 bytes, so 76 became 44. The queue pointers have to
    // move with them, or they would point into the middle of other copies.
    EXPECT_EQ(p->queue[1] - p->eventspace, 44);
    EXPECT_EQ(IdAt(0, 0), 2u);
    EXPECT_EQ(IdAt(0, 1), 3u);
    EXPECT_EQ(PATH_clearevents(kTrack0), 0);
    EXPECT_EQ(p->queuelength, 0u);
}

TEST_F(PathEventTest, ACopySharedByTwoVoicesIsCompactedWhicheverVoiceRemovesIt) {
    ASSERT_EQ(AddMap(EventMap({{.id = 1, .actions = {Wait()}}, {.id = 2, .actions = {Wait()}},
                               {.id = 3, .actions = {Wait()}}})),
              0);
    // Adding the same image again fills slot 1, the second voice.
    ASSERT_EQ(AddImage(LastImage()), 0);
    PATHI_holdactionkindfortest(2);
    ASSERT_EQ(PATH_event(0x31000001, 0x01000001), 0);  // both voices, copy in voice 0's space
    ASSERT_EQ(PATH_event(kTrack0, 0x01000002), 0);     // voice 0 only, behind it
    EXPECT_EQ(g_path.projects[1]->queue[0], g_path.projects[0]->eventspace);
    // Removing the event through voice 1 also takes it out of voice 0's queue, since both entries
    // point to the one copy. Event 2 then moves to the front of voice 0's space.
    Entered(kVoice1, [] { PATHI_removeevent(0, PATH_REASON_COMPLETED); });
    EXPECT_EQ(g_path.projects[1]->queuelength, 0u);
    ASSERT_EQ(g_path.projects[0]->queuelength, 1u);
    EXPECT_EQ(IdAt(0, 0), 2u);
    ASSERT_EQ(PATH_event(kTrack0, 0x01000003), 0);
    EXPECT_EQ(IdAt(0, 0), 2u);  // not overwritten by the next copy
    EXPECT_EQ(IdAt(0, 1), 3u);
    // Freeing the holder of a copy another voice still queues drops that entry.
    ASSERT_EQ(PATH_event(0x31000001, 0x01000001), 0);
    EXPECT_EQ(g_path.projects[1]->queuelength, 1u);
    ASSERT_EQ(PATH_destroy(0x11000000), 0);
    // The copy lay in the space of the project just destroyed, so an entry left in voice 1's queue
    // would point to freed memory.
    EXPECT_EQ(g_path.projects[1]->queuelength, 0u);
}

TEST_F(PathEventTest, FiltersRefuseLaterPostingsOnly) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    PATHI_holdactionkindfortest(2);
    ASSERT_EQ(PATH_event(kTrack0, 0x01000005), 0);
    const std::vector<uint8_t> before = LastImage();
    Entered(kTrack0, [] { PATHI_seteventfilter(PATHI_findevent(5), 1); });
    // PATH_ERR_BUSY here means that the event is filtered, not that the guard is held. The copy of
    // event 5 queued earlier stays, which is why the count below is 2.
    EXPECT_EQ(PATH_event(kTrack0, 0x01000005), PATH_ERR_BUSY);
    EXPECT_EQ(PATH_event(kTrack0, 0x01000006), 0);
    EXPECT_EQ(PATH_numevents(0x01000000), 2);
    // The filter is kept outside the map, so the image must be unchanged byte for byte.
    EXPECT_EQ(LastImage(), before);
    Entered(kTrack0, [] { PATHI_clearalleventfilters(); });
    EXPECT_EQ(PATH_event(kTrack0, 0x01000005), 0);
    EXPECT_TRUE(Reported("PATHI_seteventfilter: event 5 filter now 1\n"));
    EXPECT_TRUE(Reported("PATHI_clearalleventfilters: all event filters cleared\n"));
}

TEST_F(PathEventTest, QueueingWritesNestingDepthsIntoTheCopy) {
    const uint32_t kIf = MusicActionWord1(1, 1), kElse = MusicActionWord1(1, 3), kEnd = MusicActionWord1(1, 4);
    const uint32_t kWhile = MusicActionWord1(1, 0), kSet = MusicActionWord1(8);
    // A while holding an if with an else, then one action outside. An else or an end takes the
    // depth of the statement it belongs to, and the actions between sit one deeper. The last
    // action is stored with depth 5 to show that queueing overwrites the old bits with 0.
    MusicEvent blocks{.id = 4,
                      .actions = {{0, kWhile, 0}, {0, kIf, 0}, {0, kSet, 0}, {0, kElse, 0}, {0, kSet, 0},
                                  {0, kEnd, 0}, {0, kEnd, 0}, {0, kSet | (5u << 26), 0}}};
    ASSERT_EQ(AddMap(EventMap({blocks})), 0);
    ASSERT_EQ(PATH_event(kTrack0, 0x01000004), 0);
    const uint8_t* copy = g_path.projects[0]->queue[0];
    std::vector<uint32_t> depths;
    // The depth is in bits 26 to 28 of an action's second word; the actions start at byte 20, so
    // that word is at 24 + 12 * k.
    for (int k = 0; k < 8; ++k) depths.push_back(LoadLE32(copy + 24 + 12 * k) >> 26 & 7);
    EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 2, 1, 2, 1, 0, 0}));
}

TEST_F(PathEventTest, BranchToQueuesOneBranchAction) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    ASSERT_EQ(PATH_branchto(kTrack0, 3), 0);
    ASSERT_EQ(g_path.projects[0]->queuelength, 1u);
    const uint8_t* e = g_path.projects[0]->queue[0];
    EXPECT_EQ(LoadLE32(e + 12), 1u << 24);
    EXPECT_EQ(LoadLE32(e + 20), kTrack0);
    // The depth bits are masked out because queueing writes them.
    EXPECT_EQ(LoadLE32(e + 24) & ~(7u << 26), 0x4FFu);
    EXPECT_EQ(LoadLE32(e + 28), 0x00FF0003u);
}

}  // namespace
}  // namespace test
