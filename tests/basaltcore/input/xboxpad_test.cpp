/*
 * Checks how changes at the virtual ports turn into events and into each pad's state record. A
 * test alters a port, and Step runs one Update and reduces the readable events to Ev values that
 * can be compared as a list. Update compares the new reading with the record kept from the last
 * one, so expected events depend on what earlier steps left there. For one pad they come in a
 * fixed order: attach, sticks, analog buttons, digital buttons. Event times are left out of Ev and
 * have a test of their own.
 */
#include "basaltcore/input/xboxpad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "tests/basaltcore/input/inputfixture.h"

namespace {

using namespace BasaltInput;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace pads = platform::input;

// An event as the tests compare it.
struct Ev {
    uint32_t port;
    uint32_t action;
    uint32_t kind;
    uint32_t index;
    // The gmock matchers compare expected and posted events with this operator.
    bool operator==(const Ev&) const = default;
};

// Found by GoogleTest through the namespace of Ev, so a failed comparison shows the four numbers
// instead of raw bytes.
void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{port " << e.port << ", action " << e.action << ", kind " << e.kind << ", index " << e.index
        << "}";
}

Ev Attached(uint32_t port) { return {port, kEventAttached, kControlNone, 0}; }
Ev Removed(uint32_t port) { return {port, kEventRemoved, kControlNone, 0}; }
Ev LeftStick(uint32_t port) { return {port, kEventChanged, kControlLeftStick, 0}; }
// The index tells the stick, 0 for left and 1 for right, not the axis; x and y of one stick give
// equal events.
Ev RightStick(uint32_t port) { return {port, kEventChanged, kControlRightStick, 1}; }
// Digital buttons use indexes 0 to 7 and analog ones 8 to 15, so analog button 5 is posted as 13.
Ev Button(uint32_t port, uint32_t action, uint32_t index) { return {port, action, kControlButton, index}; }

// Takes the package's own state record, not the port reading pads::PadState. Comparing raw bytes
// covers its unused fields as well.
bool IsZero(const PadState& state) {
    const PadState zero{};
    return std::memcmp(&state, &zero, sizeof zero) == 0;
}

class InputPad : public test::InputFixture {
protected:
    // Updates once and answers every event that can be read.
    std::vector<Ev> Step() {
        input->Update();
        std::vector<Ev> events;
        for (const Event& event : Drain()) {
            EXPECT_THAT(event.mReserved, ElementsAre(0u, 0u, 0u));
            events.push_back({event.mpDevice->GetPort(), event.mAction, event.mControlKind,
                              event.mControlIndex});
        }
        return events;
    }

    // Two stick axes, two analog and two digital buttons are off rest, which makes six change
    // events, or seven with the attach event.
    static pads::PadState Busy() {
        pads::PadState state;
        state.thumbLX = -5;
        state.thumbRY = 32767;
        state.analog[pads::kAnalogA] = 1;
        state.analog[pads::kAnalogRightTrigger] = 255;
        state.buttons = pads::kButtonStart | pads::kButtonRightThumb;
        return state;
    }

    // Every control away from rest.
    static pads::PadState AllOn() {
        pads::PadState state;
        state.thumbLX = 1;
        state.thumbLY = 2;
        state.thumbRX = 3;
        state.thumbRY = 4;
        for (uint8_t& value : state.analog) value = 9;
        // Sets the eight digital buttons. With 4 axes and 8 analog values that is 20 changes.
        state.buttons = 0xFF;
        return state;
    }
};

TEST_F(InputPad, PluggingInPostsAttachThenAChangeForEveryControlAwayFromRest) {
    ASSERT_NE(Create(), nullptr);
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(Pad(1)->GetFlags(), 0u);

    pads::InsertPad(1);
    SetPad(1, Busy());
    // Indexes 8 and 15 are analog 0 and 7, given as 8 + 0 and 8 + 7; 4 and 7 are the digital
    // buttons. Analog events come first although their indexes are higher.
    EXPECT_THAT(Step(), ElementsAre(Attached(1), LeftStick(1), RightStick(1),
                                    Button(1, kEventPressed, 8), Button(1, kEventPressed, 15),
                                    Button(1, kEventPressed, 4), Button(1, kEventPressed, 7)));
    XboxPad* pad = Pad(1);
    EXPECT_EQ(pad->GetFlags(), kDeviceAttached | kDeviceForceFeedback);
    EXPECT_EQ(pad->GetButtonCount(), 8u);
    EXPECT_EQ(pad->GetAnalogCount(), 8u);
    EXPECT_TRUE(pads::IsPortOpen(1));

    // The values exactly as the hardware reports them.
    const PadState& state = *pad->GetState();
    EXPECT_EQ(state.mLeftStickX, -5);
    EXPECT_EQ(state.mLeftStickY, 0);
    EXPECT_EQ(state.mRightStickY, 32767);
    // Order is left x, left y, right x, right y.
    EXPECT_THAT(state.mLastSticks, ElementsAre(-5, 0, 0, 32767));
    EXPECT_THAT(state.mAnalog, ElementsAre(1, 0, 0, 0, 0, 0, 0, 255));
    // A held digital button is stored as 255, not 1, at the position of its bit.
    EXPECT_THAT(state.mDigital, ElementsAre(0, 0, 0, 0, 255, 0, 0, 255));
    EXPECT_EQ(state.mUnused0, 0);
    EXPECT_EQ(state.mUnused1, 0);

    // Nothing changed, nothing posted; the other pads never saw a thing.
    EXPECT_TRUE(Step().empty());
    for (uint32_t port : {0u, 2u, 3u}) EXPECT_EQ(Pad(port)->GetFlags(), 0u) << port;
}

TEST_F(InputPad, EachChangeIsPostedWithItsKindAndDirection) {
    pads::InsertPad(0);
    ASSERT_NE(Create(), nullptr);
    // Takes the attach event out of the way; the pad is at rest, so the table starts from an
    // all-zero record.
    ASSERT_THAT(Step(), ElementsAre(Attached(0)));

    struct Case {
        const char* name;
        // Edits the reading left by the case before, so the order of the table matters: analog B
        // going from 100 to 200 is a change only because the previous case had already pressed it.
        void (*change)(pads::PadState&);
        std::vector<Ev> events;
    } cases[] = {
        {"left x", [](pads::PadState& s) { s.thumbLX = 1; }, {LeftStick(0)}},
        {"left x and y", [](pads::PadState& s) { s.thumbLX = -32768; s.thumbLY = -1; },
         {LeftStick(0), LeftStick(0)}},
        {"right x", [](pads::PadState& s) { s.thumbRX = 100; }, {RightStick(0)}},
        {"analog rises", [](pads::PadState& s) { s.analog[pads::kAnalogB] = 100; },
         {Button(0, kEventPressed, 9)}},
        {"analog moves", [](pads::PadState& s) { s.analog[pads::kAnalogB] = 200; },
         {Button(0, kEventChanged, 9)}},
        {"analog falls", [](pads::PadState& s) { s.analog[pads::kAnalogB] = 0; },
         {Button(0, kEventReleased, 9)}},
        {"button down", [](pads::PadState& s) { s.buttons = pads::kButtonDpadUp | pads::kButtonBack; },
         {Button(0, kEventPressed, 0), Button(0, kEventPressed, 5)}},
        {"button up", [](pads::PadState& s) { s.buttons = pads::kButtonBack; },
         {Button(0, kEventReleased, 0)}},
        {"sticks back", [](pads::PadState& s) { s.thumbLX = s.thumbLY = s.thumbRX = 0; },
         {LeftStick(0), LeftStick(0), RightStick(0)}},
        {"all at once", [](pads::PadState& s) { s.thumbRY = 5; s.analog[pads::kAnalogWhite] = 3; s.buttons = 0; },
         {RightStick(0), Button(0, kEventPressed, 13), Button(0, kEventReleased, 5)}},
    };
    // Declared outside the loop so that the controls stay as they were from case to case.
    pads::PadState current;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(current);
        SetPad(0, current);
        EXPECT_THAT(Step(), ElementsAreArray(c.events));
        const PadState& state = *Pad(0)->GetState();
        // These values are what the next Update compares the sticks with, so they must follow even
        // when a stick returns to 0.
        EXPECT_THAT(state.mLastSticks,
                    ElementsAre(current.thumbLX, current.thumbLY, current.thumbRX, current.thumbRY));
        EXPECT_EQ(state.mLeftStickX, current.thumbLX);
        EXPECT_EQ(state.mRightStickY, current.thumbRY);
        for (uint32_t b = 0; b < 8; ++b) {
            EXPECT_EQ(state.mAnalog[b], current.analog[b]);
            // Tests bit b of the button word: with buttons holding just bit 5, mDigital[5] must be
            // 255 and the other seven 0.
            EXPECT_EQ(state.mDigital[b], (current.buttons >> b) & 1 ? 255 : 0);
        }
    }
}

TEST_F(InputPad, PullingOutPostsOneRemovalAndZeroesTheState) {
    pads::InsertPad(2);
    ASSERT_NE(Create(), nullptr);
    SetPad(2, Busy());
    ASSERT_EQ(Step().size(), 7u);

    pads::RemovePad(2);
    // The six held controls get no release events; the removal stands for them all.
    EXPECT_THAT(Step(), ElementsAre(Removed(2)));
    XboxPad* pad = Pad(2);
    // The zeroed record is also what makes the held controls count as new when the pad comes back.
    EXPECT_TRUE(IsZero(*pad->GetState()));
    EXPECT_EQ(pad->GetFlags() & kDeviceAttached, 0u);
    EXPECT_EQ(pad->GetPortHandle(), nullptr);
    EXPECT_FALSE(pads::IsPortOpen(2));
    EXPECT_TRUE(Step().empty());

    // Back in with the same controls held: everything is news again.
    pads::InsertPad(2);
    SetPad(2, Busy());
    EXPECT_EQ(Step().size(), 7u);
}

TEST_F(InputPad, APadSwappedBetweenTwoUpdatesStaysAttachedAndIsReadOn) {
    pads::InsertPad(3);
    ASSERT_NE(Create(), nullptr);
    SetPad(3, Busy());
    ASSERT_EQ(Step().size(), 7u);

    pads::RemovePad(3);
    pads::InsertPad(3);  // at rest
    // No Update ran while the port was empty, so no removal is posted and the record keeps the old
    // values. Against a pad at rest, the six controls of Busy each give one event.
    EXPECT_THAT(Step(), ElementsAre(LeftStick(3), RightStick(3), Button(3, kEventReleased, 8),
                                    Button(3, kEventReleased, 15), Button(3, kEventReleased, 4),
                                    Button(3, kEventReleased, 7)));
    EXPECT_EQ(Pad(3)->GetFlags() & kDeviceAttached, kDeviceAttached);
}

TEST_F(InputPad, EveryPortIsFollowedInListOrder) {
    ASSERT_NE(Create(), nullptr);
    // Put in out of order on purpose: the events follow the device list, which runs by port, not
    // the order of insertion.
    for (uint32_t port : {3u, 0u, 2u, 1u}) pads::InsertPad(port);
    EXPECT_THAT(Step(), ElementsAre(Attached(0), Attached(1), Attached(2), Attached(3)));
    pads::RemovePad(1);
    pads::RemovePad(3);
    EXPECT_THAT(Step(), ElementsAre(Removed(1), Removed(3)));
}

TEST_F(InputPad, TheDefaultQueueKeepsThirtyOneEventsOfAnUpdate) {
    ASSERT_NE(Create(), nullptr);
    for (uint32_t port = 0; port < 4; ++port) {
        pads::InsertPad(port);
        SetPad(port, AllOn());
    }
    // 4 pads x (attach + 4 sticks + 8 analog + 8 digital) = 84 events.
    std::vector<Ev> events = Step();
    // The default ring has 32 slots and keeps one free.
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events[0], Attached(0));
    // Pad 0 fills positions 0 to 20 with its 21 events, so pad 1's attach is at 21.
    EXPECT_EQ(events[21], Attached(1));
    // Pad 1's sticks take 22 to 25 and its analog buttons start at 26, so position 30 is analog
    // button 4, the last event that fits.
    EXPECT_EQ(events[30], Button(1, kEventPressed, 8 + 4));
    const std::string full = test::InputPrint("Warning in EventQueue::AddEvent: event queue full!\n");
    // One warning for each event that did not fit: 84 - 31 = 53.
    EXPECT_EQ(s_prints, std::vector<std::string>(84 - 31, full));
    // The state records took every change even though the events were lost.
    EXPECT_EQ(Pad(3)->GetState()->mDigital[7], 255);
}

TEST_F(InputPad, EventsNotFetchedBeforeTheNextUpdateAreLost) {
    pads::InsertPad(0);
    ASSERT_NE(Create(), nullptr);
    input->Update();  // the attach event stays unread
    pads::PadState state;
    state.buttons = pads::kButtonDpadDown;
    SetPad(0, state);
    input->Update();
    std::vector<Event> events = Drain();
    // Update empties the queue before posting, so the unread attach event is gone and just the
    // button press remains.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mAction, kEventPressed);
    EXPECT_EQ(events[0].mControlIndex, 1u);
}

TEST_F(InputPad, EventsAreStampedWithTheTimerTickCount) {
    StartTimer(100);
    // The count is moved before the Update, since an event takes the tick current when it is
    // posted, not when it is read.
    ASSERT_TRUE(AdvanceToTick(5));
    pads::InsertPad(0);
    ASSERT_NE(Create(), nullptr);
    input->Update();
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mTime, 5);
    EXPECT_EQ(events[0].mpDevice, Pad(0));

    ASSERT_TRUE(AdvanceToTick(9));
    pads::RemovePad(0);
    input->Update();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    // The removal carries the new count, so the stamp is taken afresh for each Update and not kept
    // from the attach at tick 5.
    EXPECT_EQ(events[0].mTime, 9);
}

}  // namespace
