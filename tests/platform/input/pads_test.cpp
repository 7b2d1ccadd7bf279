/*
 * Puts pads into the virtual ports, takes them out and sets their state directly, then checks what
 * comes back through the port calls: mask, change query, open handles, state reads, rumble and
 * scripts. The ports are state shared by the whole process, so tests reset them around their work,
 * and InitDevices must follow a reset before a pad is seen. Handles belong to a port rather than
 * to the pad in it, which several tests rely on when they pull a pad and push one in under an open
 * handle.
 */
#include "platform/input/pads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::input;

class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPads();
        InitDevices();
    }
    void TearDown() override { ResetPads(); }

    // Both outputs start at 0xDEAD, a value no test expects, so a query that leaves one unwritten
    // fails the comparison instead of passing as zero.
    static std::pair<uint32_t, uint32_t> Changes() {
        uint32_t inserted = 0xDEAD;
        uint32_t removed = 0xDEAD;
        GetGamepadChanges(&inserted, &removed);
        return {inserted, removed};
    }
};

// A plain TEST under its own suite name, because the VirtualPads fixture would already have called
// InitDevices. With no TearDown, it resets the pads itself at the end.
TEST(VirtualPadsBeforeInit, NothingIsSeenOrOpenedUntilInitDevices) {
    ResetPads();
    InsertPad(1);
    EXPECT_EQ(GetGamepadMask(), 0u);
    EXPECT_FALSE(GetGamepadChanges(nullptr, nullptr));
    EXPECT_EQ(OpenPort(1), nullptr);
    InitDevices();
    // The pad inserted before InitDevices was kept: port 1 is bit 1, so the mask reads 2.
    EXPECT_EQ(GetGamepadMask(), 2u);
    ResetPads();
}

TEST_F(VirtualPads, MaskFollowsInsertionsAndRemovals) {
    EXPECT_EQ(GetGamepadMask(), 0u);
    InsertPad(0);
    InsertPad(3);
    InsertPad(4);  // no such port
    EXPECT_EQ(GetGamepadMask(), 0b1001u);
    RemovePad(0);
    EXPECT_EQ(GetGamepadMask(), 0b1000u);
}

// The rule is new = (old & ~removed) | inserted, with removals applied first. Pull and push back
// from 0100 reports both bits: clearing gives 0, setting gives 0100. Push in and pull from 0
// reports only the removal, since an inserted bit would lead to 0100 while the port is empty.
TEST_F(VirtualPads, ChangesSinceTheLastQueryAlwaysLeadFromTheOldMaskToTheNewOne) {
    struct Case {
        const char* name;
        uint32_t before;  // pads in before the previous query
        // A plain function pointer is enough, as the lambdas capture nothing and act on the shared
        // ports.
        void (*act)();
        uint32_t inserted;
        uint32_t removed;
    } cases[] = {
        {"insert", 0b0000, [] { InsertPad(2); }, 0b0100, 0},
        {"remove", 0b0100, [] { RemovePad(2); }, 0, 0b0100},
        {"pull and push back", 0b0100, [] { RemovePad(2); InsertPad(2); }, 0b0100, 0b0100},
        {"push in and pull", 0b0000, [] { InsertPad(2); RemovePad(2); }, 0, 0b0100},
        {"insert twice", 0b0000, [] { InsertPad(1); InsertPad(1); }, 0b0010, 0},
        {"remove empty", 0b0000, [] { RemovePad(1); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case has to clear the ports of the one
        // before.
        ResetPads();
        InitDevices();
        for (uint32_t port = 0; port < kPortCount; ++port)
            if (c.before & (1u << port)) InsertPad(port);
        // Uses up the insertions just made, so that only what act does is reported.
        GetGamepadChanges(nullptr, nullptr);
        uint32_t old = GetGamepadMask();

        c.act();
        auto [inserted, removed] = Changes();
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ((old & ~removed) | inserted, GetGamepadMask());
        // The query consumed them.
        EXPECT_EQ(Changes(), std::make_pair(0u, 0u));
    }
}

TEST_F(VirtualPads, PortsOpenOnlyOnceAndOnlyWithAPad) {
    EXPECT_EQ(OpenPort(0), nullptr);
    EXPECT_EQ(OpenPort(kPortCount), nullptr);
    InsertPad(0);
    PortHandle handle = OpenPort(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsPortOpen(0));
    EXPECT_EQ(OpenPort(0), nullptr);
    ClosePort(handle);
    EXPECT_FALSE(IsPortOpen(0));
    ClosePort(nullptr);
    // Opening again shows that ClosePort freed the port and that closing null did no harm.
    PortHandle again = OpenPort(0);
    EXPECT_NE(again, nullptr);
    ClosePort(again);
}

TEST_F(VirtualPads, StateReadsWhatTheTestSetUntilThePadGoes) {
    EXPECT_FALSE(SetPadState(2, PadState{}));
    InsertPad(2);
    PortHandle handle = OpenPort(2);
    ASSERT_NE(handle, nullptr);

    PadState set;
    set.buttons = kButtonStart | kButtonRightThumb;
    set.analog[kAnalogRightTrigger] = 200;
    set.thumbLX = -32768;
    set.thumbRY = 32767;
    ASSERT_TRUE(SetPadState(2, set));
    PadState read;
    ASSERT_TRUE(GetPortState(handle, &read));
    EXPECT_EQ(read.buttons, set.buttons);
    EXPECT_EQ(read.analog[kAnalogRightTrigger], 200);
    EXPECT_EQ(read.thumbLX, -32768);
    EXPECT_EQ(read.thumbRY, 32767);

    // Pulled out: reads fail while the handle stays open; a new pad reads at rest.
    RemovePad(2);
    PadState untouched;
    // A marker value: a failed read must leave the caller's record as it was.
    untouched.thumbLY = 7;
    EXPECT_FALSE(GetPortState(handle, &untouched));
    EXPECT_EQ(untouched.thumbLY, 7);
    EXPECT_TRUE(IsPortOpen(2));
    InsertPad(2);
    ASSERT_TRUE(GetPortState(handle, &read));
    EXPECT_EQ(read.buttons, 0);
    EXPECT_EQ(read.thumbLX, 0);

    ClosePort(handle);
    EXPECT_FALSE(GetPortState(handle, &read));
    // A non-null pointer that OpenPort never returned, so a null check alone would not refuse it.
    int foreign = 0;
    EXPECT_FALSE(GetPortState(reinterpret_cast<PortHandle>(&foreign), &read));
}

TEST_F(VirtualPads, RumbleReachesTheMotorsOfAnOpenPortWithAPad) {
    InsertPad(1);
    RumbleRecord record;
    record.leftMotorSpeed = 65535;
    record.rightMotorSpeed = 1234;
    EXPECT_EQ(SendRumble(nullptr, &record), kRumbleBadHandle);
    // The result is both returned and stored in the record's status, even when the handle is
    // refused.
    EXPECT_EQ(record.status, kRumbleBadHandle);

    PortHandle handle = OpenPort(1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SendRumble(handle, &record), kRumbleDone);
    EXPECT_EQ(record.status, kRumbleDone);
    EXPECT_EQ(GetPadRumble(1).left, 65535);
    EXPECT_EQ(GetPadRumble(1).right, 1234);
    EXPECT_EQ(SendRumble(handle, nullptr), kRumbleBadHandle);

    // Closing the port stops the motors.
    ClosePort(handle);
    EXPECT_EQ(GetPadRumble(1).left, 0);
    EXPECT_EQ(SendRumble(handle, &record), kRumbleBadHandle);

    // So does pulling the pad out; sends then fail until it is back.
    handle = OpenPort(1);
    ASSERT_EQ(SendRumble(handle, &record), kRumbleDone);
    RemovePad(1);
    EXPECT_EQ(SendRumble(handle, &record), kRumbleNotConnected);
    InsertPad(1);
    // The new pad starts with its motors at rest; the earlier speeds return only with the next
    // send.
    EXPECT_EQ(GetPadRumble(1).left, 0);
    EXPECT_EQ(SendRumble(handle, &record), kRumbleDone);
    EXPECT_EQ(GetPadRumble(1).right, 1234);
    ClosePort(handle);
}

TEST_F(VirtualPads, ResetClosesEveryPortAndForgetsThePads) {
    InsertPad(0);
    PortHandle handle = OpenPort(0);
    ASSERT_NE(handle, nullptr);
    ResetPads();
    EXPECT_FALSE(IsPortOpen(0));
    EXPECT_FALSE(GetGamepadChanges(nullptr, nullptr));
    InitDevices();
    EXPECT_EQ(GetGamepadMask(), 0u);
    PadState read;
    // The handle from before the reset stays dead even after InitDevices.
    EXPECT_FALSE(GetPortState(handle, &read));
}

}  // namespace

namespace {

using namespace platform::input;

TEST_F(VirtualPads, AScriptPlaysOneStatePerPollThenThePadKeepsTheLast) {
    InsertPad(2);
    PortHandle port = OpenPort(2);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(IsInputAttached());
    PadState states[3];
    // Gives the three states buttons 1, 2 and 4, so each poll shows which state it read.
    for (uint16_t i = 0; i < 3; ++i) states[i].buttons = static_cast<uint16_t>(1u << i);
    EXPECT_FALSE(AttachPadScript(1, states, 3));  // an empty port
    EXPECT_FALSE(AttachPadScript(2, states, 0));
    ASSERT_TRUE(AttachPadScript(2, states, 3));
    EXPECT_TRUE(IsPadScriptAttached(2));
    EXPECT_TRUE(IsInputAttached());
    PadState read;
    std::vector<uint16_t> seen;
    // Five polls for three states: the last two run past the end and read 4 again.
    for (int poll = 0; poll < 5; ++poll) {
        ASSERT_TRUE(GetPortState(port, &read));
        seen.push_back(read.buttons);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2, 4, 4, 4}));
    EXPECT_FALSE(IsPadScriptAttached(2));
    EXPECT_FALSE(IsInputAttached());
    // Pulling the pad drops its script.
    AttachPadScript(2, states, 3);
    RemovePad(2);
    EXPECT_FALSE(IsPadScriptAttached(2));
    SetLiveBackendAttached(true);
    // The script is gone by now, so the live backend alone is enough to count as input.
    EXPECT_TRUE(IsInputAttached());
    ClosePort(port);
}

}  // namespace
