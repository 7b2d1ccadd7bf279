/*
 * Drives the input manager through simulated pads and checks what it reports back: ports, buttons,
 * sticks, triggers, rumble and numbered presses. A test inserts pads or sets a pad's raw state,
 * calls Frame, and then reads the result. A change shows only after a Frame, and most results
 * depend on the frames before, so the order of steps is part of each case. A port is looked up
 * through the port map to find a joypad, so port 0 often stands for a pad with another index. The
 * last test feeds keyboard events through a main loop instead of setting pad state.
 */
#include "framework/core/input/inputdevicemanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/mainloop/mainloopmanager.h"
#include "platform/input/hostinput.h"
#include "tests/framework/core/input/padfixture.h"

namespace {

namespace pads = platform::input;

class InputDevices : public test::PadFixture {
protected:
    // Joins the four slots into one string, so "0244" reads as port 0 on joypad 0, port 1 on
    // joypad 2, and 4 for a port that has no joypad.
    std::string PortMap() const {
        std::string map;
        for (uint32_t s = 0; s < 4; ++s) map += std::to_string(input->GetPortMapSlot(s));
        return map;
    }
};

// Kept at namespace scope because Record is a free function with no fixture to write to. Entries
// outlive a test, so a test that reads them must clear the list first.
std::vector<std::string> g_callbacks;
// Writes slot, sign, joypad: "1-2" means slot 1 lost joypad 2.
void Record(uint8_t slot, uint32_t connected, uint32_t joypad, uint32_t) {
    g_callbacks.push_back(std::to_string(slot) + (connected ? "+" : "-") + std::to_string(joypad));
}

// Joypad 2 comes alone and takes slot 0 ("0+2"). Joypad 0 then claims slot 0 ("0+0") and joypad 2
// moves to slot 1 with no callback of its own, which is why its removal is logged as "1-2".
TEST_F(InputDevices, PadsTakePortsInJoypadOrderAndAReturningPadKeepsItsSlot) {
    g_callbacks.clear();
    input->SetConnectionCallback(&Record);
    pads::InsertPad(2);
    Frame();
    pads::InsertPad(0);
    Frame();
    EXPECT_EQ(PortMap(), "0244");
    EXPECT_TRUE(input->IsJoypadPresent(0));
    EXPECT_TRUE(input->IsJoypadPresent(1));
    EXPECT_FALSE(input->IsJoypadPresent(2));
    // Port 5 reaches record 0 without the map, while port 1 goes through it to joypad 2. The sum
    // holds because the records lie side by side in joypad order.
    EXPECT_EQ(input->GetJoypad(1), input->GetJoypad(5) + 2);

    // Removal empties the port but not its map entry: slot 1 still says 2 while IsJoypadPresent(1)
    // is false. Presence therefore can't be judged from the map alone.
    pads::RemovePad(2);
    Frame();
    EXPECT_TRUE(input->GetPortMapping());  // a disconnection keeps mapping on
    EXPECT_FALSE(input->IsJoypadPresent(1));
    EXPECT_EQ(PortMap(), "0244");
    pads::InsertPad(1);
    Frame();
    pads::InsertPad(2);
    Frame();
    EXPECT_EQ(PortMap(), "0124");
    EXPECT_TRUE(input->IsJoypadPresent(1));
    EXPECT_EQ(g_callbacks, (std::vector<std::string>{"0+2", "0+0", "1-2", "1+1", "2+2"}));
    // Two came back: the earlier joypad 2 kept slot 2 after joypad 1 took slot 1.
}

TEST_F(InputDevices, ASinglePadOnAHighSocketAnswersOnPortZero) {
    pads::InsertPad(3);
    Frame();
    EXPECT_TRUE(input->IsJoypadPresent(0));
    // Port 5 is left out of the list because it names joypad 0 directly: absent here, it turns
    // present once that pad is inserted below.
    for (uint8_t port : {1, 2, 3, 4, 6, 200}) EXPECT_FALSE(input->IsJoypadPresent(port)) << int(port);
    EXPECT_FALSE(input->IsJoypadPresent(5));
    EXPECT_EQ(input->GetJoypad(1), nullptr);  // slot without a pad
    EXPECT_EQ(input->GetJoypad(4), nullptr);
    EXPECT_NE(input->GetJoypad(5), nullptr);  // record 0, present or not
    EXPECT_FALSE(input->GetJoypad(5)->present);
    for (uint32_t j = 0; j < 4; ++j) pads::InsertPad(j);
    Frame();
    EXPECT_TRUE(input->IsJoypadPresent(5));
}

// Modes are passed by number in places: 0 is up, 1 held, 2 just pressed, 3 just released.
TEST_F(InputDevices, ButtonsFollowBothThresholdsAndTheModesLastOneFrame) {
    pads::InsertPad(0);
    Frame();
    pads::PadState state;
    struct Step {
        uint8_t a;
        bool held;
    };
    // 1 (the press threshold) neither presses nor releases; 2 presses; 0 releases.
    const Step steps[] = {{1, false}, {2, true}, {1, true}, {0, false}};
    // Each step starts from the state the last one left. The value 1 reads as up after rest but as
    // held after 2, so reordering the steps changes the expected answers.
    for (const Step& step : steps) {
        state.analog[pads::kAnalogA] = step.a;
        Set(0, state);
        Frame();
        EXPECT_EQ(input->TestButton(0, 0x0020, InputDeviceManager::kHeld), step.held) << int(step.a);
        EXPECT_EQ(input->GetJoypad(0)->analog[5], step.a);
    }
    state.buttons = pads::kButtonStart;
    Set(0, state);
    Frame();
    EXPECT_TRUE(input->TestButton(0, 0x1000, 2));
    // A digital button also fills the analog entry at its bit's index: Start is 0x1000, bit 12,
    // and reads 255.
    EXPECT_EQ(input->GetJoypad(0)->analog[12], 255);
    EXPECT_FALSE(input->TestButtonsAll(0, 0x1020, 1));  // A is up
    // Start is down and A is up. TestButton is satisfied by one button of the mask in the asked
    // mode, where TestButtonsAll needs both.
    EXPECT_TRUE(input->TestButton(0, 0x1020, 0));
    Frame();
    EXPECT_FALSE(input->TestButton(0, 0x1000, 2));
    EXPECT_TRUE(input->TestButton(0, 0x1000, 1));
    state.buttons = 0;
    Set(0, state);
    Frame();
    EXPECT_TRUE(input->TestButton(0, 0x1000, 3));
    EXPECT_TRUE(input->TestButtonsAll(0, 0x1020, 0));
    Frame();
    EXPECT_FALSE(input->TestButton(0, 0x1000, 3));
    EXPECT_FALSE(input->TestButton(0, 0x1000, 4));  // no such mode
    // With no pad behind the port even mode 0 answers false, so "not held" and "up" are different
    // answers.
    EXPECT_FALSE(input->TestButton(7, 0x1000, 0));
}

TEST_F(InputDevices, EveryButtonBitHasItsPadControlAndName) {
    pads::InsertPad(0);
    Frame();
    struct Row {
        uint16_t digital;
        int analog;
        int bit;
        const char* name;
    };
    // A digital value of 0 or an analog index of -1 means the button has no control of that kind.
    const Row rows[] = {
        {pads::kButtonDpadUp, -1, 0, "LEFT DPAD UP"}, {pads::kButtonDpadRight, -1, 3, "LEFT DPAD RIGHT"},
        {0, pads::kAnalogY, 4, "Y"},       {0, pads::kAnalogA, 5, "A"},
        {0, pads::kAnalogX, 6, "X"},       {0, pads::kAnalogB, 7, "B"},
        {0, pads::kAnalogLeftTrigger, 8, "FRONT LEFT TOP"}, {0, pads::kAnalogWhite, 9, "FRONT LEFT BOTTOM"},
        {0, pads::kAnalogRightTrigger, 10, "FRONT RIGHT TOP"}, {0, pads::kAnalogBlack, 11, "FRONT RIGHT BOTTOM"},
        {pads::kButtonBack, -1, 13, "SELECT"}, {pads::kButtonRightThumb, -1, 15, "RIGHT STICK"},
    };
    for (const Row& row : rows) {
        pads::PadState state;
        state.buttons = row.digital;
        if (row.analog >= 0) state.analog[row.analog] = 90;
        Set(0, state);
        Frame();
        // Compares the whole button word, so a control that also set a neighbouring bit would fail
        // here.
        EXPECT_EQ(input->GetJoypad(0)->buttons, 1u << row.bit) << row.name;
        EXPECT_STREQ(InputDeviceManager::GetButtonName(row.bit), row.name);
        Set(0, pads::PadState{});
        Frame();
    }
    EXPECT_EQ(InputDeviceManager::GetButtonName(16), nullptr);
    EXPECT_EQ(InputDeviceManager::GetButtonName(-1), nullptr);
}

TEST_F(InputDevices, SticksMapClampedWithYNegatedAndADeadZone) {
    pads::InsertPad(0);
    Frame();
    pads::PadState state;
    state.thumbLX = -32768;
    state.thumbLY = 32767;
    state.thumbRX = 32767;
    state.thumbRY = -1311;  // -0.04 after the mapping: inside the zone
    Set(0, state);
    Frame();
    // The record is updated in place: this pointer, fetched once, shows the values of later frames
    // too.
    const JoypadRecord* pad = input->GetJoypad(0);
    EXPECT_FLOAT_EQ(pad->leftX, -1.0f);
    EXPECT_FLOAT_EQ(pad->leftY, -1.0f);
    EXPECT_FLOAT_EQ(pad->rightX, 1.0f);
    EXPECT_FLOAT_EQ(pad->rightY, 0.0f);
    float x = 9, y = 9;
    // The second argument picks the stick: 14 reads the left one, 0 the right one.
    input->GetStickPosition(0, 14, x, y);
    EXPECT_FLOAT_EQ(x, -1.0f);
    input->GetStickPosition(0, 0, x, y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    // A zone whose edge is exactly the value passes it unchanged.
    input->SetStickDeadZone(1, 1.0f, 0.5f);
    // Centring first makes rightX 0, so the 1.0 expected below must come from the new frame and
    // can't be left over from before the zone was set.
    state.thumbRX = 0;
    Set(0, state);
    Frame();
    EXPECT_FLOAT_EQ(pad->rightX, 0.0f);
    state.thumbRX = 32767;
    Set(0, state);
    Frame();
    EXPECT_FLOAT_EQ(pad->rightX, 1.0f);

    // The 7 is a marker: a failed query must leave the outputs as they were. The report names 4,
    // the map's entry for port 2, not the port itself.
    x = y = 7;
    input->GetStickPosition(2, 14, x, y);
    EXPECT_EQ(x, 7);
    EXPECT_NE(Reports().find("InputDeviceManager::GetStickPosition - Testing on invalid controller # 4\n"),
              std::string::npos);
}

TEST_F(InputDevices, AStickDrivesThePadBitsPastItsThresholds) {
    pads::InsertPad(0);
    Frame();
    input->SetStickAsDPad(0, true);
    pads::PadState state;
    state.thumbLX = -16000;  // about -0.49: left
    state.thumbLY = 16000;   // about +0.49 raw up: stored -0.49, up
    Set(0, state);
    Frame();
    // 0x0005 is bits 0 and 2, up and left.
    EXPECT_EQ(input->GetJoypad(0)->buttons, 0x0005);
    state.thumbLX = 3000;  // inside the thresholds: no change
    Set(0, state);
    Frame();
    EXPECT_EQ(input->GetJoypad(0)->buttons, 0x0005);
    // Crossing to the far side clears the old direction as it sets the new one: 20000 / 32768 is
    // about 0.61, so left gives way to right, and up to down, leaving bits 1 and 3.
    state.thumbLX = 20000;
    state.thumbLY = -20000;
    Set(0, state);
    Frame();
    EXPECT_EQ(input->GetJoypad(0)->buttons, 0x000A);
}

TEST_F(InputDevices, AnEasedTriggerReleasesAndPressesAgainPastTheHysteresis) {
    pads::InsertPad(0);
    Frame();
    // The mask 0x0500 is bits 8 and 10, the two triggers; 20 is the travel needed to change state.
    input->SetAnalogRepress(20, 0x0500);
    pads::PadState state;
    struct Step {
        uint8_t value;
        bool held;
        bool justPressed;
    };
    // From 200, easing to 170 drops more than 20 and releases. The low point is now 170, so 190 is
    // exactly 20 above it and not enough, while 191 presses again. 195 only continues that press.
    const Step steps[] = {{200, true, true}, {170, false, false}, {180, false, false},
                          {190, false, false}, {191, true, true}, {195, true, false}};
    for (const Step& step : steps) {
        state.analog[pads::kAnalogRightTrigger] = step.value;
        Set(0, state);
        Frame();
        EXPECT_EQ(input->TestButton(0, 0x0400, 1), step.held) << int(step.value);
        EXPECT_EQ(input->TestButton(0, 0x0400, 2), step.justPressed) << int(step.value);
    }
}

TEST_F(InputDevices, VibrationLevelsScaleToMotorSpeedsOnPresentPadsOnly) {
    pads::InsertPad(1);
    Frame();
    input->SetVibration(0, 255, 0);
    // Port 0 maps to joypad 1, so the speeds are read from pad 1. A level is multiplied by 257:
    // 255 gives 65535, 128 gives 32896 and 1 gives 257.
    EXPECT_EQ(pads::GetPadRumble(1).left, 65535);
    EXPECT_EQ(pads::GetPadRumble(1).right, 0);
    input->SetVibration(0, 128, 1);
    EXPECT_EQ(pads::GetPadRumble(1).left, 32896);
    EXPECT_EQ(pads::GetPadRumble(1).right, 257);
    input->SetVibration(1, 255, 255);  // no pad on port 1
    input->SetVibration(9, 255, 255);
    EXPECT_EQ(pads::GetPadRumble(1).left, 32896);
}

TEST_F(InputDevices, PortMappingOffAddressesJoypadsByIndexAndOnSortsTheSlots) {
    input->SetPortMapping(false);
    pads::InsertPad(2);
    Frame();
    pads::InsertPad(1);
    Frame();
    EXPECT_TRUE(input->IsJoypadPresent(2));
    EXPECT_FALSE(input->IsJoypadPresent(0));
    input->SetPortMapping(true);
    // Read with no Frame after the switch, so turning mapping on must itself leave the slots
    // sorted: joypad 2 came first, yet joypad 1 gets slot 0.
    EXPECT_EQ(input->GetPortMapSlot(0), 1);
    EXPECT_EQ(input->GetPortMapSlot(1), 2);
    EXPECT_EQ(input->GetPortMapSlot(2), 4);
    EXPECT_TRUE(input->IsJoypadPresent(0));
}

}  // namespace

namespace {

// Every press of a button gets a number of its own, read on its pad's port;
// it is taken once; the press queue holds the presses it answers for from
// their birth until it releases them; a newer press of the button leaves the
// older one stale, neither takeable nor held.
TEST_F(InputDevices, PressesAreNumberedTakenOnceHeldForTheirQueueAndMadeStaleByTheNext) {
    constexpr uint16_t kStart = 0x1000;
    constexpr uint16_t kUp = 0x0001;
    pads::InsertPad(2);  // port 0 by the port map
    Frame();
    // Claims only Up on port 0. Start goes down in the same frame as the contrast: it gets a
    // number but is not held.
    input->SetPressQueue([](uint8_t port, uint16_t mask) { return port == 0 && mask == kUp; });
    pads::PadState both;
    both.buttons = pads::kButtonStart | pads::kButtonDpadUp;
    Set(2, both);
    Frame();
    // A press number of 0 means there is no press to report.
    const uint32_t start = input->GetPress(0, kStart);
    const uint32_t up = input->GetPress(0, kUp);
    EXPECT_NE(start, 0u);
    EXPECT_NE(up, 0u);
    EXPECT_NE(start, up);
    EXPECT_EQ(input->GetPress(0, kStart | kUp), 0u) << "one button at a time";
    EXPECT_EQ(input->GetPress(1, kStart), 0u) << "no pad on the port";
    EXPECT_FALSE(input->IsPressHeld(0, start));
    EXPECT_TRUE(input->IsPressHeld(0, up)) << "the queue answers for it";
    EXPECT_TRUE(input->TakePress(0, start));
    EXPECT_FALSE(input->TakePress(0, start)) << "taken once";
    Frame();
    // Taking a press doesn't erase its number; GetPress keeps returning it until the button is
    // pressed anew.
    EXPECT_EQ(input->GetPress(0, kStart), start) << "held down: no new press";
    input->ReleasePress(0, up);
    EXPECT_FALSE(input->IsPressHeld(0, up));

    // The frame with both buttons up is what makes the next one a new press; without it the old
    // numbers would stand.
    Set(2, {});
    Frame();
    Set(2, both);
    Frame();
    const uint32_t upAgain = input->GetPress(0, kUp);
    EXPECT_NE(upAgain, up);
    EXPECT_TRUE(input->IsPressHeld(0, upAgain));
    EXPECT_FALSE(input->TakePress(0, up)) << "stale";
    EXPECT_TRUE(input->TakePress(0, input->GetPress(0, kStart))) << "a new press is free again";
    input->SetPressQueue(nullptr);
}

// A main loop whose update is the test's: it answers what `update` answers.
class PassLoop : public IMainLoop {
public:
    // nextId goes to the base and comes back from GetNext, naming the loop to run after this one
    // answers MAINLOOP_SWITCH.
    PassLoop(uint32_t nextId, std::function<int32_t()> update) : IMainLoop(nextId), m_update(std::move(update)) {}
    void Enter(uint32_t) override {}
    void Exit() override {}
    int32_t Update() override { return m_update(); }
    uint32_t GetNext() override { return m_nextId; }
    void SetNext(uint32_t nextId) override { m_nextId = nextId; }
    const char* GetMapName() override { return nullptr; }
    const char* GetStartStream() override { return nullptr; }
    void Init(void*, uint32_t) override {}

private:
    std::function<int32_t()> m_update;
};

// Space (the pad's A) tapped on the host's keyboard before the program's
// first pass, which only switches from the start-up loop to the game's, as
// the program's passes go: the host's events pumped, then one update of the
// current loop. The game's loop loads for some frames that read no pad,
// then reads them each frame. Each pass is drawn as '-' (no pad read), 'P'
// (A just pressed) or '.' (read, A up): the tap is one press, in the first
// frame that reads.
TEST_F(InputDevices, ATapInAPassThatOnlySwitchesLoopsIsOnePressInTheFirstFrameThatReads) {
    // Set before the host input starts, so that SDL picks its dummy video driver and the test
    // needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string why;
    ASSERT_TRUE(pads::StartHostInput(nullptr, &why)) << why;
    // Declared only after the start succeeded, and its destructor also runs when a later ASSERT
    // leaves the test early.
    struct Stop {
        ~Stop() { pads::StopHostInput(); }
    } stop;
    const uint16_t kA = 1u << 5;
    const struct {
        int loadingFrames;
        const char* passes;
    } cases[] = {{0, "-P.."}, {2, "---P."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        pads::PumpHostInput();
        Frame();
        MainLoopManager manager;
        std::string seen;
        int loading = c.loadingFrames;
        PassLoop start(2, [] { return int32_t{MAINLOOP_SWITCH}; });
        PassLoop game(1, [&] {
            if (loading > 0) {
                --loading;
            } else {
                Frame();
                // Overwrites the '-' that the pass loop below appended just before Run. A pass
                // that reads no pad leaves that mark standing.
                seen.back() = input->TestButton(0, kA, InputDeviceManager::kJustPressed) ? 'P' : '.';
            }
            return int32_t{MAINLOOP_STAY};
        });
        ASSERT_TRUE(manager.Register(1, &start));
        ASSERT_TRUE(manager.Register(2, &game));
        manager.Start(1);
        // Both events are queued before the first pump, so the key is already up again by the time
        // a frame reads the pad. The press must be remembered, not sampled.
        ASSERT_TRUE(pads::PushTestKey("Space", true));
        ASSERT_TRUE(pads::PushTestKey("Space", false));
        // The expected string's length sets the number of passes. For "---P.", pass 1 switches
        // loops, passes 2 and 3 load, pass 4 reads the tap and pass 5 finds A up.
        for (size_t pass = 0; pass < std::strlen(c.passes); ++pass) {
            seen += '-';
            pads::PumpHostInput();
            ASSERT_TRUE(manager.Run());
        }
        EXPECT_EQ(seen, c.passes);
    }
}

}  // namespace
