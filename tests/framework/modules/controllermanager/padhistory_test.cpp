/*
 * Checks how pad frames become a ring of 16 history entries and how event sequences are matched
 * against it. PadFrame hands records straight to the manager, each worth 16 ms, so durations in
 * the tests are multiples of 16. A frame equal to the newest entry lengthens it, and a different
 * one starts the next entry. Stick directions are classified before they are compared: 0 is
 * centred, 1 to 8 run clockwise from up, and 9 to 16 are the same directions at prime magnitude.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/hash.h"
#include "tests/framework/modules/controllermanager/controllerfixture.h"
#include "tests/support/configuration.h"

namespace {

using ::testing::HasSubstr;
using test::CecStep;
using Pattern = ControllerEventStep;

class PadHistory : public test::ControllerFixture {
protected:
    // Loads one configuration with the events and pushes it on port 0.
    void Use(const std::vector<test::CecEvent>& events) {
        // The configuration is always named "events", which lets a test push it a second time by
        // that name.
        ASSERT_NE(Load(test::ControllerConfigFile("events", events)), nullptr);
        ASSERT_TRUE(manager->PushEventConfig(0, "events"));
    }
    bool Happening(const char* name) { return manager->IsEventHappening(0, CommonHash(name)); }
    // Each call starts from a default StickState, so no earlier direction or debounce count
    // affects the result.
    uint8_t Classify(float x, float y) const {
        StickState stick;
        manager->ClassifyStick(x, y, stick);
        return stick.stableDirection;
    }
    // A stick at `degrees` clockwise from up, long enough that neither axis
    // falls in the dead zone near a sector edge (it is clamped to 1: prime).
    uint8_t ClassifyBearing(double degrees, float length = 1.2f) const {
        // The divisor is the number of degrees in a radian. Up is negative y, hence the minus on
        // the cosine. At 14.99 degrees a length of 1 would give x = 0.259, which the 0.29 dead
        // zone would clear; 1.2 gives 0.310.
        const double r = degrees / 57.29577951308232;
        return Classify(static_cast<float>(std::sin(r) * length), static_cast<float>(-std::cos(r) * length));
    }
};

TEST_F(PadHistory, SticksClassifyIntoSectorsWithPrimeMagnitude) {
    EXPECT_EQ(Classify(1, 0), 11);   // E prime
    EXPECT_EQ(Classify(0.5f, 0), 3);  // E
    EXPECT_EQ(Classify(0.1f, 0), 0);
    EXPECT_EQ(Classify(0.28f, 0), 0);  // dead zone 0.29
    EXPECT_EQ(Classify(0, -1), 9);   // up is N
    EXPECT_EQ(Classify(-1, 0), 15);  // W prime
    // The length is about 1.27 before clamping. South-west is 6, and prime adds 8.
    EXPECT_EQ(Classify(-0.9f, 0.9f), 14);  // clamped to length 1: SW prime
    struct Row {
        double degrees;
        uint8_t code;
    };
    // Each sector holds its clockwise end.
    const Row rows[] = {{14.99, 1},  {15.01, 2},  {74.99, 2},  {75.01, 3},  {104.99, 3}, {105.01, 4},
                        {164.99, 4}, {165.01, 5}, {194.99, 5}, {195.01, 6}, {254.99, 6}, {255.01, 7},
                        {284.99, 7}, {285.01, 8}, {344.99, 8}, {345.01, 1}};
    // The rows show sectors of unequal width: 30 degrees for the four main directions, such as 345
    // to 15 for N, and 60 for the diagonals between them. The clamped length makes each result
    // prime, hence the 8.
    for (const Row& row : rows) EXPECT_EQ(ClassifyBearing(row.degrees), row.code + 8) << row.degrees;
}

TEST_F(PadHistory, DebounceHoldsANewDirectionForItsFrames) {
    manager->SetStickDebounce(0, 1);
    StickState stick;
    // With a debounce of 1 the new direction is held back on the call that first sees it and on
    // the next one; the third call makes it stable.
    stick.debounce = 1;
    manager->ClassifyStick(0.5f, 0, stick);
    EXPECT_EQ(stick.stableDirection, 0);
    manager->ClassifyStick(0.5f, 0, stick);
    EXPECT_EQ(stick.stableDirection, 0);
    manager->ClassifyStick(0.5f, 0, stick);
    EXPECT_EQ(stick.stableDirection, 3);
    EXPECT_EQ(stick.marker, 0x21);
}

TEST_F(PadHistory, TheRingAddsTimeToASameStateAndStartsAnEntryOnAChange) {
    Use({{"jump", {test::Buttons(0x20)}}});
    // The first frame opens entry 1 and the other four lengthen it: 5 x 16 = 80 ms.
    for (int i = 0; i < 5; ++i) PadFrame(0);
    const auto& info = manager->GetInfo(0);
    EXPECT_EQ(info.newest, 1u);  // the first frame's markers differ from the reset entry
    EXPECT_EQ(info.history[1].duration, 80u);
    PadFrame(0x20);
    EXPECT_EQ(info.newest, 2u);
    EXPECT_EQ(info.history[2].buttons, 0x20);
    EXPECT_EQ(info.history[2].duration, 16u);
    // Buttons alternate between 0 and 1, and the first 0 differs from the 0x20 before it, so each
    // of the 20 frames opens an entry. The index wraps from 2 + 20 to 6.
    for (int i = 0; i < 20; ++i) PadFrame(static_cast<uint16_t>(i & 1));
    EXPECT_EQ(info.newest, (2u + 20u) % 16u);
    manager->PopEventConfig(0, nullptr);
}

TEST_F(PadHistory, OneStepEventsFollowSticksButtonsAndTime) {
    // "moving" ignores all buttons and has no upper time limit (-1). "quickA" wants exactly 0x0020
    // for at most 100 ms. "never" ignores all buttons but allows 0 ms, while an entry lasts at
    // least one frame.
    Use({{"moving", {CecStep{test::kDirNotCenter, test::kDirIgnored, test::kDirIgnored, test::kDirIgnored, 0, -1, 0, 0xFFFF}}},
         {"quickA", {test::Buttons(0x0020, 0, 0, 100)}},
         {"never", {test::Buttons(0, 0xFFFF, 0, 0)}}});
    PadFrame(0x0400);
    EXPECT_FALSE(Happening("moving"));
    PadFrame(0x0400, 0.5f, 0);
    EXPECT_TRUE(Happening("moving"));
    EXPECT_TRUE(manager->IsEventJustTriggered(0, CommonHash("moving")));
    // The stick is still held, so the event goes on happening but is no longer newly triggered.
    PadFrame(0x0400, 0.5f, 0);
    EXPECT_FALSE(manager->IsEventJustTriggered(0, CommonHash("moving")));
    PadFrame(0x0020);
    EXPECT_TRUE(Happening("quickA"));
    PadFrame(0x0021);  // another button is not ignored
    EXPECT_FALSE(Happening("quickA"));
    // The 0x0021 frame ended the earlier entry, so the time counts from zero again.
    for (int i = 0; i < 6; ++i) PadFrame(0x0020);  // 96 ms
    EXPECT_TRUE(Happening("quickA"));
    PadFrame(0x0020);  // 112 ms
    EXPECT_FALSE(Happening("quickA"));
    EXPECT_FALSE(Happening("never"));
    manager->PopEventConfig(0, nullptr);
}

TEST_F(PadHistory, SequencesMatchBackwardsAndRestartWithTheConfiguration) {
    Use({{"AthenB", {test::Buttons(0x20), test::Buttons(0x80)}}});
    for (int i = 0; i < 3; ++i) PadFrame(0x20);  // A held 48 ms
    // The last step must match the newest entry, which is still A; only then are older entries
    // compared with earlier steps.
    EXPECT_FALSE(Happening("AthenB"));
    PadFrame(0x80);
    EXPECT_TRUE(Happening("AthenB"));
    // A push restarts the history: the sequence cannot span it.
    manager->PushEventConfig(0, "events");
    // B is down as before, but the restarted history holds no A ahead of it.
    PadFrame(0x80);
    EXPECT_FALSE(Happening("AthenB"));
    manager->PopEventConfig(0, nullptr);
    manager->PopEventConfig(0, nullptr);
}

TEST_F(PadHistory, RangesFollowTheirArcsAndIllegalOnesWarn) {
    struct Row {
        uint8_t min, max;
        std::vector<uint8_t> passes;  // of 0-16
        const char* warning;
    };
    // A range runs clockwise from min to max and may pass through north, as 8 to 1 does. Limits of
    // the 0x11 kind let the centre pass as well, and those of the 0x19 kind accept both strengths:
    // 0x19 to 0x1A takes 1, 2, 9 and 10. Mixing a flagged limit with a plain one passes nothing
    // and warns.
    const Row rows[] = {
        {1, 2, {1, 2}, nullptr},
        {8, 1, {1, 8}, nullptr},
        {1, 10, {}, nullptr},  // N .. NE prime: the plain rule needs one strength
        {9, 10, {9, 10}, nullptr},
        {0x11, 0x12, {0, 1, 2}, nullptr},
        {0x19, 0x1A, {1, 2, 9, 10}, nullptr},
        {0, 3, {}, "*** Illegal min/max range.\n"},
        {0x22, 3, {}, "*** Illegal range: Max is not ignored.\n"},
        {0x19, 3, {}, "*** Illegal range: Min is DIR|PRIME, Max is not.\n"},
        {3, 0x19, {}, "*** Illegal range: Max is DIR|PRIME, Min is not.\n"},
        {0x11, 3, {}, "*** Illegal range: Min is DIR|CENTER, Max is not.\n"},
        {3, 0x11, {}, "*** Illegal range: Max is DIR|CENTER, Min is not.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.min) << ".." << int(row.max));
        // Reports are cleared for each row, so a warning from one row cannot be taken for the next
        // row's.
        asserts.reports.clear();
        std::vector<uint8_t> passes;
        for (uint8_t v = 0; v <= 16; ++v) {
            // The history is built by hand with one 16 ms entry. The step ignores the right stick,
            // the buttons and the upper time limit, which leaves the left direction `v` to decide.
            PadHistoryEntry history[16] = {};
            history[0] = {{v, 0}, {0x21, 0x21}, 0, 16};
            Pattern step = {row.min, DirIgnored, row.max, DirIgnored, 0, -1, 0, 0xFFFF};
            if (manager->MatchPadPattern(0, 0, 0, history, &step, &step)) passes.push_back(v);
        }
        EXPECT_EQ(passes, row.passes);
        if (row.warning != nullptr && test::kReportsChecks) {
            // An illegal range can warn again for each of the 17 directions tried, so only the
            // first report is compared.
            ASSERT_FALSE(asserts.reports.empty());
            EXPECT_EQ(asserts.reports[0].message, row.warning);
            EXPECT_EQ(asserts.reports[0].kind, static_cast<uint32_t>(WARNING));
        } else {
            EXPECT_TRUE(asserts.reports.empty());
        }
    }
}

// The remembered match answers as the step-by-step one on random histories
// and patterns, including sequences that run round the whole ring.
TEST_F(PadHistory, TheRememberedMatchAgreesWithTheStepByStepOne) {
    // A fixed seed repeats the same draws on each run, so a failure can be reproduced from the
    // frame and event in its message.
    std::mt19937 random(7);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    std::vector<test::CecEvent> events;
    for (int e = 0; e < 40; ++e) {
        test::CecEvent event{"e" + std::to_string(e), {}};
        const uint32_t steps = 1 + pick(7);
        for (uint32_t s = 0; s < steps; ++s) {
            // Ignoring 0xFFFC leaves the two low buttons to compare, and the frames below draw
            // from the same values 0 to 2, so matches are frequent. The least time is 0, 16 or 32
            // ms; the longest is unlimited in about a quarter of the steps and 16 to 64 ms
            // otherwise.
            CecStep step = test::Buttons(static_cast<uint16_t>(pick(3)), 0xFFFC, static_cast<int16_t>(pick(3) * 16),
                                         static_cast<int16_t>(pick(4) == 0 ? -1 : 16 + pick(4) * 16));
            if (pick(3) == 0) step.leftMin = static_cast<uint8_t>(pick(3)), step.leftMax = DirIgnored;
            event.steps.push_back(step);
        }
        events.push_back(event);
    }
    Use(events);
    const ControllerEventConfig* config = manager->GetTopConfig(0);
    int matched = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // Three button values and two stick positions give six states. Equal neighbours lengthen
        // an entry, the rest move the ring on, and 400 frames take it round many times.
        PadFrame(static_cast<uint16_t>(pick(3)), pick(2) ? 0.5f : 0.0f, 0);
        const auto& info = manager->GetInfo(0);
        for (uint32_t e = 0; e < config->GetEventConfigSize(); ++e) {
            const auto* desc = config->GetEventDesc(e);
            // The reference answer walks the raw history from the newest entry and is given the
            // first and last steps of the sequence.
            const bool literal = manager->MatchPadPattern(0, info.newest, info.newest, info.history, &desc->m_Sequence[0],
                                                          &desc->m_Sequence[desc->m_Length - 1]);
            ASSERT_EQ(manager->MatchEvent(e, 0), literal) << "frame " << frame << " event " << e;
            matched += literal;
        }
    }
    // Two matchers that always said no would agree too, so a fair number of real matches is
    // required.
    EXPECT_GT(matched, 100);
    manager->PopEventConfig(0, nullptr);
}

}  // namespace

namespace {

TEST_F(PadHistory, AnEditedDescriptionActsOnTheNextMatch) {
    Use({{"press", {test::Buttons(0x0001)}}});
    PadFrame(0x0001);
    EXPECT_TRUE(Happening("press"));
    // The editor's form of the lookup changes the table the matcher reads.
    manager->GetTopConfig(0)->GetEventDesc(0)->m_Sequence[0].m_ButtonsRequired = 0x0002;
    PadFrame(0x0001);
    EXPECT_FALSE(Happening("press"));
    PadFrame(0x0002);
    EXPECT_TRUE(Happening("press"));
}

}  // namespace
