/*
 * Checks which animation events are sent as playback moves between two positions, and how a sent
 * event blocks its history slot for a while. The fixture installs Record as the event callback, so
 * the names of sent events collect in g_sent in sending order. Receiving builds a view with a
 * receiver attached, without which no event goes out. The tests then either play a window through
 * ChrCntl_FireAnimEvents or hand single events to ChrCntl_SendEvent, and compare g_sent and
 * view->eventHistory with the expected result.
 */
#include "rt_cct/highlevel/eventsout.h"

#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

std::vector<std::string> g_sent;
void Record(AnimViewInfo*, const ChrCntl_EventInfo* eventInfo) { g_sent.push_back(eventInfo->name); }

class EventsOutTest : public CctFixture {
protected:
    EventsOutTest() {
        g_sent.clear();
        ChrCntl_SetEventCallback(Record);
    }
    // The callback is set without naming a view, so it is taken out again before the next test.
    ~EventsOutTest() override { ChrCntl_SetEventCallback(nullptr); }

    // An animation of 30 frames with events at the given 1-based frames.
    const ChrCntl_Anim* Anim(std::vector<CctEventDesc> events) {
        CctAnimDesc anim{"clip"};
        anim.events = std::move(events);
        return &Bank({{"s"}, {anim}})->anims[0];
    }

    AnimViewInfo* Receiving() {
        CctCharacterDesc desc;
        desc.skeletons.push_back(CctChainSkeleton(1));
        AnimViewInfo* view = View(Character(desc));
        view->eventReceiver = &receiver;
        return view;
    }

    int receiver = 0;
};

// Forwards, the window takes prev <= position < cur, so 10 -> 11 sends "mid" at position 10 and 5
// -> 10 does not. Over the loop end, -3 -> 2 meets "last" at 29 - 30 = -1 before "first" at 0, yet
// "first" is sent first: the order is that of the event list, not of playing.
TEST_F(EventsOutTest, Windows) {
    // Events at positions 0, 10 and 29 (frames 1, 11, 30) of a 30-frame loop.
    const ChrCntl_Anim* anim = Anim({{1.0f, "first"}, {11.0f, "mid"}, {30.0f, "last"}});
    AnimViewInfo* view = Receiving();
    const struct {
        bool backwards;
        float cur, prev;
        std::vector<std::string> sent;
    } cases[] = {
        {false, 10.0f, 5.0f, {}},              // the reached position fires next time
        {false, 11.0f, 10.0f, {"mid"}},        // the previous position fires
        {false, 2.0f, -3.0f, {"first", "last"}},  // over the loop end
        {false, 30.0f, 29.5f, {}},             // 29 lies before the window
        {true, 5.0f, 11.0f, {"mid"}},
        {true, 10.0f, 11.0f, {"mid"}},
        {true, 11.0f, 12.0f, {}},
        {true, 28.0f, 32.0f, {"first", "last"}},  // back over the loop start: -1 <= t < 2
    };
    for (const auto& c : cases) {
        g_sent.clear();
        view->flags = c.backwards ? CHRCNTL_VIEW_BACKWARDS : 0u;
        ChrCntl_FireAnimEvents(anim, view, c.cur, c.prev, 30.0f);
        EXPECT_EQ(g_sent, c.sent) << c.backwards << " " << c.prev << " -> " << c.cur;
    }
    g_sent.clear();
    // The window 0 -> 30 covers all three events, so only the flag can keep them back.
    view->flags = CHRCNTL_VIEW_NO_EVENTS;
    ChrCntl_FireAnimEvents(anim, view, 30.0f, 0.0f, 30.0f);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(EventsOutTest, WithoutAReceiverNothingIsSentOrRecorded) {
    // The event lies inside the window and carries a 30-frame exclusion for slot 1, so a recorded
    // send would leave that slot above zero.
    const ChrCntl_Anim* anim = Anim({{1.0f, "hit", 0, 1, {{1, 0, 30.0f}}}});
    AnimViewInfo* view = Receiving();
    view->eventReceiver = nullptr;
    ChrCntl_FireAnimEvents(anim, view, 5.0f, 0.0f, 30.0f);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(view->eventHistory[1], 0.0f);
}

// A send writes the current time plus the exclusion frames / 59.94 into the event's slot: 1 + 30 /
// 59.94 is about 1.5005. Until the clock gets there, other events on that slot are dropped, even
// one like "b" that has no exclusion time of its own (index -1).
TEST_F(EventsOutTest, ExclusionHoldsTheSlot) {
    const ChrCntl_EventInfo* events = Anim({{1.0f, "a", 0, 2, {{1, 0, 30.0f}}},
                                            {1.0f, "zero", 0, 3, {{1, 0, 0.0f}}},
                                            {1.0f, "tiny", 0, 3, {{1, 0, 1e-7f}}},
                                            {1.0f, "b", -1, 2, {}}})->events;
    AnimViewInfo* view = Receiving();
    view->curTime = 1.0f;
    ChrCntl_SendEvent(view, &events[0]);
    EXPECT_FLOAT_EQ(view->eventHistory[2], 1.0f + 30.0f / 59.94f);
    // Zero and near-zero exclusion times leave the slot untouched, so "zero" does not hold back
    // "tiny" on slot 3.
    ChrCntl_SendEvent(view, &events[1]);
    ChrCntl_SendEvent(view, &events[2]);
    EXPECT_EQ(view->eventHistory[3], 0.0f);
    ChrCntl_SendEvent(view, &events[3]);  // same slot: held back
    view->curTime = view->eventHistory[2];
    ChrCntl_SendEvent(view, &events[3]);  // the clock reached the end: sent
    EXPECT_EQ(g_sent, (std::vector<std::string>{"a", "zero", "tiny", "b"}));

    // The slot is recorded even with no callback installed; only a missing receiver prevents that.
    ChrCntl_SetEventCallback(nullptr);
    view->curTime = 5.0f;
    ChrCntl_SendEvent(view, &events[0]);
    EXPECT_FLOAT_EQ(view->eventHistory[2], 5.0f + 30.0f / 59.94f);
}

// A bad exclusion index, a parameter that is not a float and a slot outside 0 to 3 spoil only the
// recording; the event itself still goes out. "slot" has a valid time, so it gets as far as the
// slot number and accounts for the last two reports.
TEST_F(EventsOutTest, BadIndicesReportAndRecordNothing) {
    const ChrCntl_EventInfo* events = Anim({{1.0f, "past", 3, 0, {{1, 0, 30.0f}}},
                                            {1.0f, "int", 0, 0, {{0, 30}}},
                                            {1.0f, "slot", 0, 7, {{1, 0, 30.0f}}}})->events;
    AnimViewInfo* view = Receiving();
    for (int e = 0; e < 3; ++e) ChrCntl_SendEvent(view, &events[e]);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"past", "int", "slot"}));
    for (float slot : view->eventHistory) EXPECT_EQ(slot, 0.0f);
    std::vector<std::string> expressions;
    for (const RecordedAssert& r : asserts.reports) expressions.push_back(r.expression);
    EXPECT_EQ(expressions,
              test::Reported({
                  "exclusionTimeIdx < eventInfo->paramBlock.numParams",
                  "CHRCNTL_EVENT_PARAM_FLOAT == eventInfo->paramBlock.params[exclusionTimeIdx].type",
                  "historyIdx < 4", "(historyIdx >= 0) && (historyIdx < 4)"}));
}

}  // namespace
}  // namespace test
