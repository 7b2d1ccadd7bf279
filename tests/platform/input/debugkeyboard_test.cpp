// The virtual debug keyboards: the queue's set-up, its room, the events it
// keeps, and keys of a closed port.
#include "platform/input/debugkeyboard.h"

#include <gtest/gtest.h>

#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::input;

class VirtualKeyboards : public ::testing::Test {
protected:
    void SetUp() override { ResetKeyboards(); }
    void TearDown() override { ResetKeyboards(); }
    test::ManualClock clock;
};

TEST_F(VirtualKeyboards, TheQueueKeepsWhatItWasSetUpForUpToItsRoom) {
    EXPECT_FALSE(InitKeystrokeQueue(3, 0, 500, 50));
    EXPECT_FALSE(InitKeystrokeQueue(3, 256, 500, 50));
    EXPECT_FALSE(InitKeystrokeQueue(0, 25, 500, 50));
    ASSERT_TRUE(InitKeystrokeQueue(kKeystrokeQueueKeyDown | kKeystrokeQueueKeyUp, 2, 500, 50));
    InsertKeyboard(1);
    uint32_t inserted = 0, removed = 0;
    EXPECT_TRUE(GetKeyboardChanges(&inserted, &removed));
    EXPECT_EQ(inserted, 2u);
    // Keys of a port not yet open are lost.
    PressKey(1, 'A', 'a', 0);
    ReleaseKey(1);
    EXPECT_EQ(PendingKeystrokes(), 0u);
    KeyboardHandle handle = OpenKeyboard(1, KeyboardPolling{{3, 32, 32, 0}});
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(OpenKeyboard(1, KeyboardPolling{}), nullptr);  // already open
    PressKey(1, 'B', 'b', kKeystrokeShift);
    clock.AdvanceMilliseconds(600);  // no repeats kept
    ReleaseKey(1);
    PressKey(1, 'C', 'c', 0);  // the queue is full: dropped
    Keystroke k;
    ASSERT_TRUE(GetKeystroke(&k));
    EXPECT_EQ(k.virtualKey, 'B');
    EXPECT_EQ(k.flags, kKeystrokeShift);
    ASSERT_TRUE(GetKeystroke(&k));
    EXPECT_EQ(k.flags, kKeystrokeShift | kKeystrokeKeyUp);
    EXPECT_FALSE(GetKeystroke(&k));
    CloseKeyboard(handle);
    RemoveKeyboard(1);
    EXPECT_TRUE(GetKeyboardChanges(&inserted, &removed));
    EXPECT_EQ(removed, 2u);
}

}  // namespace
