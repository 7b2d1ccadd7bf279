// The host input driven through SDL's own event queue and virtual game
// controllers: key maps, the keyboard pad, the debug keyboard switch,
// controllers in attach order with their hot-plug events, and rumble.
#include "platform/input/hostinput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input/debugkeyboard.h"
#include "platform/input/pads.h"
#include "platform/kernel/launch.h"
#include "tests/support/configuration.h"

namespace {

using namespace platform::input;

TEST(KeyMapText, DefaultsThenLinesWithTheirReports) {
    const KeyMap defaults = DefaultKeyMap();
    KeyMap map = defaults;
    const std::string text =
        "# my keys\n"
        "Return = a\n"            // moved: Return is A now, not start
        "Space = none   # free\n"
        "Foo = b\n"               // line 4: unknown key
        "G = jump\n"              // line 5: unknown control
        "just words\n"            // line 6: no '='
        "\n"
        "  left shift = LEFT_TRIGGER  \n"
        "\x1b]0;pwned\x07 = a\n"  // line 9: a key's bytes, escaped in the report
        "H = \xc3\xa9\n";         // line 10: a control's
    std::vector<std::string> reports;
    ApplyKeyMapText("keys.txt", text.data(), text.size(), &map, &reports);
    EXPECT_EQ(reports, (std::vector<std::string>{"keys.txt:4: unknown key 'Foo'",
                                                 "keys.txt:5: unknown control 'jump'",
                                                 "keys.txt:6: expected \"key = control\"",
                                                 "keys.txt:9: unknown key '\\x1B]0;pwned\\x07'",
                                                 "keys.txt:10: unknown control '\\xC3\\xA9'"}));
    struct Case {
        const char* key;
        PadControl before, after;
    } cases[] = {
        {"Return", PadControl::kStart, PadControl::kA},
        {"Space", PadControl::kA, PadControl::kNone},
        {"Left Shift", PadControl::kNone, PadControl::kLeftTrigger},
        {"G", PadControl::kNone, PadControl::kNone},
        {"W", PadControl::kLeftUp, PadControl::kLeftUp},
        // The debug keyboard's switch is a development tool.
        {"F11", test::kDevelopmentTools ? PadControl::kDebugKeyboard : PadControl::kNone,
         test::kDevelopmentTools ? PadControl::kDebugKeyboard : PadControl::kNone},
    };
    for (const Case& c : cases) {
        std::vector<std::string> none;
        KeyMap one;  // each key alone, through the same reader
        ApplyKeyMapText("x", (std::string(c.key) + " = a").c_str(), std::strlen(c.key) + 4, &one, &none);
        size_t code = 0;
        while (code < KeyMap::kKeys && one.keys[code] != PadControl::kA) ++code;
        ASSERT_LT(code, KeyMap::kKeys) << c.key;
        EXPECT_EQ(defaults.keys[code], c.before) << c.key;
        EXPECT_EQ(map.keys[code], c.after) << c.key;
    }
}

// Final has no debug keyboard: a line that binds its switch is refused
// there, and the key keeps what it did.
TEST(KeyMapText, TheDebugKeyboardSwitchBindsOnlyWhereTheBuildHasTheDebugKeyboard) {
    KeyMap map = DefaultKeyMap();
    std::vector<std::string> reports;
    ApplyKeyMapText("keys.txt", "F12 = debug_keyboard\n", 21, &map, &reports);
    const size_t f12 = 69;  // SDL's scancode of F12
    if constexpr (test::kDevelopmentTools) {
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(map.keys[f12], PadControl::kDebugKeyboard);
    } else {
        EXPECT_EQ(reports, (std::vector<std::string>{"keys.txt:1: no debug keyboard in this build"}));
        EXPECT_EQ(map.keys[f12], PadControl::kNone);
    }
}

TEST(KeyMapText, AnUnterminatedLastLineAndEmptyTextAreRead) {
    KeyMap map;
    std::vector<std::string> reports;
    ApplyKeyMapText("k", "", 0, &map, &reports);
    ApplyKeyMapText("k", "X = y", 5, &map, &reports);
    EXPECT_TRUE(reports.empty());
    KeyMap expected;
    ApplyKeyMapText("k", "X = y\n", 6, &expected, &reports);
    EXPECT_EQ(std::memcmp(&map, &expected, sizeof map), 0);
}

class HostInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ResetPads();
        ResetKeyboards();
        InitDevices();
        std::string why;
        ASSERT_TRUE(StartHostInput(nullptr, &why)) << why;
        PumpHostInput();
        Changes();
    }
    void TearDown() override {
        for (int c = 0; c < 8; ++c) DetachTestController(c);
        PumpHostInput();
        StopHostInput();
        ResetPads();
        ResetKeyboards();
        platform::kernel::SetQuitRequested(false);
    }

    static std::pair<uint32_t, uint32_t> Changes() {
        uint32_t inserted = 0, removed = 0;
        GetGamepadChanges(&inserted, &removed);
        return {inserted, removed};
    }
    // What the game reads from the port.
    static PadState Read(uint32_t port) {
        PadState state;
        PortHandle handle = OpenPort(port);
        EXPECT_NE(handle, nullptr) << port;
        GetPortState(handle, &state);
        ClosePort(handle);
        return state;
    }
};

bool Same(const PadState& a, const PadState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(HostInputTest, TheKeyboardIsPadZeroThroughTheMap) {
    EXPECT_EQ(GetGamepadMask(), 1u);
    struct Step {
        const char* key;
        bool down;
        int16_t lx, ly, rx, ry;
        uint32_t analog;  // index whose value is 255 (kAnalogCount: none)
        uint16_t buttons;
    } steps[] = {
        {"W", true, 0, 32767, 0, 0, kAnalogCount, 0},
        {"S", true, 0, 0, 0, 0, kAnalogCount, 0},  // both ways cancel
        {"W", false, 0, -32767, 0, 0, kAnalogCount, 0},
        {"S", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"J", true, 0, 0, -32767, 0, kAnalogCount, 0},
        {"J", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"Space", true, 0, 0, 0, 0, kAnalogA, 0},
        {"Space", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"C", true, 0, 0, 0, 0, kAnalogBlack, 0},
        {"C", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"O", true, 0, 0, 0, 0, kAnalogRightTrigger, 0},
        {"O", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"Return", true, 0, 0, 0, 0, kAnalogCount, kButtonStart},
        {"Up", true, 0, 0, 0, 0, kAnalogCount, kButtonStart | kButtonDpadUp},
        {"Return", false, 0, 0, 0, 0, kAnalogCount, kButtonDpadUp},
        {"Up", false, 0, 0, 0, 0, kAnalogCount, 0},
        {"G", true, 0, 0, 0, 0, kAnalogCount, 0},  // not in the map
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(PushTestKey(s.key, s.down)) << s.key;
        EXPECT_TRUE(PumpHostInput());
        PadState want;
        want.thumbLX = s.lx;
        want.thumbLY = s.ly;
        want.thumbRX = s.rx;
        want.thumbRY = s.ry;
        if (s.analog != kAnalogCount) want.analog[s.analog] = 255;
        want.buttons = s.buttons;
        EXPECT_TRUE(Same(Read(0), want)) << s.key << (s.down ? " down" : " up");
    }
}

// A key pressed and let go between two pumps (a quick tap, shorter than a
// frame) reads as pressed for one pump and released at the next; one let go
// and pressed again stays pressed.
TEST_F(HostInputTest, AKeyTappedBetweenTwoPumpsReadsPressedForOne) {
    ASSERT_TRUE(PushTestKey("O", true));
    ASSERT_TRUE(PushTestKey("O", false));
    PumpHostInput();
    EXPECT_EQ(Read(0).analog[kAnalogRightTrigger], 255);
    PumpHostInput();
    EXPECT_EQ(Read(0).analog[kAnalogRightTrigger], 0);
    ASSERT_TRUE(PushTestKey("W", true));
    PumpHostInput();
    ASSERT_TRUE(PushTestKey("W", false));
    ASSERT_TRUE(PushTestKey("W", true));
    PumpHostInput();
    EXPECT_EQ(Read(0).thumbLY, 32767);
    ASSERT_TRUE(PushTestKey("W", false));
    PumpHostInput();
    EXPECT_EQ(Read(0).thumbLY, 0);
}

// A controller's button pressed and let go between two pumps reads as
// pressed for one, as a key does; one let go and pressed again stays held.
TEST_F(HostInputTest, AControllerButtonTappedBetweenTwoPumpsReadsPressedForOne) {
    const int controller = AttachTestController();
    ASSERT_GE(controller, 0);
    PumpHostInput();
    const struct {
        TestButton button;
        bool (*pressed)(const PadState&);
    } cases[] = {
        {TestButton::kA, [](const PadState& s) { return s.analog[kAnalogA] == 255; }},
        {TestButton::kRightShoulder, [](const PadState& s) { return s.analog[kAnalogBlack] == 255; }},
        {TestButton::kStart, [](const PadState& s) { return s.buttons == kButtonStart; }},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(&c - cases);
        ASSERT_TRUE(SetTestButton(controller, c.button, true));
        ASSERT_TRUE(SetTestButton(controller, c.button, false));
        PumpHostInput();
        EXPECT_TRUE(c.pressed(Read(0))) << n;
        PumpHostInput();
        EXPECT_TRUE(Same(Read(0), PadState{})) << n;
        ASSERT_TRUE(SetTestButton(controller, c.button, true));
        PumpHostInput();
        ASSERT_TRUE(SetTestButton(controller, c.button, false));
        ASSERT_TRUE(SetTestButton(controller, c.button, true));
        PumpHostInput();
        EXPECT_TRUE(c.pressed(Read(0))) << n;
        ASSERT_TRUE(SetTestButton(controller, c.button, false));
        PumpHostInput();
        EXPECT_TRUE(Same(Read(0), PadState{})) << n;
    }
}

// A key or button tapped before pumps that no read follows (passes of the
// program that run no frame, or frames that read no pad) still reads as
// pressed at the first read, and only there.
TEST_F(HostInputTest, ATapWaitsForTheFirstReadAndIsReadOnce) {
    for (const bool controller : {false, true}) {
        SCOPED_TRACE(controller ? "controller A" : "Space");
        int pad = -1;
        if (controller) {
            pad = AttachTestController();
            ASSERT_GE(pad, 0);
            PumpHostInput();
            Read(0);
            ASSERT_TRUE(SetTestButton(pad, TestButton::kA, true));
            ASSERT_TRUE(SetTestButton(pad, TestButton::kA, false));
        } else {
            ASSERT_TRUE(PushTestKey("Space", true));
            ASSERT_TRUE(PushTestKey("Space", false));
        }
        for (int pass = 0; pass < 3; ++pass) PumpHostInput();
        EXPECT_EQ(Read(0).analog[kAnalogA], 255);
        for (int pass = 0; pass < 2; ++pass) {
            PumpHostInput();
            EXPECT_EQ(Read(0).analog[kAnalogA], 0) << "read again after " << pass + 1 << " pumps";
        }
    }
}

// A trigger pulled and let go between two pumps reads its furthest pull for
// one pump, then rest; one held across a pump reads where it is.
TEST_F(HostInputTest, AControllerTriggerPulledBetweenTwoPumpsReadsItsFurthestPullForOne) {
    constexpr int16_t kFullPull = 32767, kHalfPull = 16384;
    const int controller = AttachTestController();
    ASSERT_GE(controller, 0);
    PumpHostInput();
    const struct {
        TestAxis axis;
        uint32_t analog;
    } triggers[] = {{TestAxis::kRightTrigger, kAnalogRightTrigger}, {TestAxis::kLeftTrigger, kAnalogLeftTrigger}};
    for (const auto& t : triggers) {
        const int n = static_cast<int>(&t - triggers);
        ASSERT_TRUE(SetTestAxis(controller, t.axis, kHalfPull));
        ASSERT_TRUE(SetTestAxis(controller, t.axis, kFullPull));
        ASSERT_TRUE(SetTestAxis(controller, t.axis, 0));
        PumpHostInput();
        EXPECT_EQ(Read(0).analog[t.analog], 255) << n;
        PumpHostInput();
        EXPECT_TRUE(Same(Read(0), PadState{})) << n;
        ASSERT_TRUE(SetTestAxis(controller, t.axis, kFullPull));
        PumpHostInput();
        ASSERT_TRUE(SetTestAxis(controller, t.axis, kHalfPull));
        PumpHostInput();
        EXPECT_NEAR(Read(0).analog[t.analog], 128, 1) << n;  // not the full pull before it
        ASSERT_TRUE(SetTestAxis(controller, t.axis, 0));
        PumpHostInput();
        EXPECT_TRUE(Same(Read(0), PadState{})) << n;
    }
}

// In the development builds F11 switches the keys to the debug keyboard and
// back. Final has no development tools to read it: there F11 does nothing
// and the pad keeps its keys.
TEST_F(HostInputTest, TheSwitchSendsKeysToTheDebugKeyboardAndBack) {
    ASSERT_TRUE(InitKeystrokeQueue(kKeystrokeQueueKeyDown, 16, 500, 50));
    KeyboardHandle keyboard = OpenKeyboard(0, KeyboardPolling{});
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(PushTestKey("W", true));
    PumpHostInput();
    EXPECT_EQ(Read(0).thumbLY, 32767);
    ASSERT_TRUE(PushTestKey("F11", true));
    ASSERT_TRUE(PushTestKey("F11", false));
    PumpHostInput();
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_FALSE(IsDebugKeyboardOn());
        EXPECT_EQ(Read(0).thumbLY, 32767) << "the pad let go of W";
        ASSERT_TRUE(PushTestKey("D", true));
        PumpHostInput();
        EXPECT_EQ(Read(0).thumbLX, 32767);
        Keystroke none;
        EXPECT_FALSE(GetKeystroke(&none));
        CloseKeyboard(keyboard);
        return;
    }
    EXPECT_TRUE(IsDebugKeyboardOn());
    EXPECT_EQ(Read(0).thumbLY, 0) << "the pad lets go of what it held";
    Keystroke k;
    EXPECT_FALSE(GetKeystroke(&k)) << "the switch itself types nothing";
    ASSERT_TRUE(PushTestKey("A", true, kKeystrokeShift));
    ASSERT_TRUE(PushTestKey("A", false));
    ASSERT_TRUE(PushTestKey("F2", true));
    ASSERT_TRUE(PushTestKey("F2", false));
    ASSERT_TRUE(PushTestKey("Left Shift", true));  // a modifier alone types nothing
    PumpHostInput();
    EXPECT_TRUE(Same(Read(0), PadState{}));
    ASSERT_TRUE(GetKeystroke(&k));
    EXPECT_EQ(k.virtualKey, 'A');
    EXPECT_EQ(k.character, 'A');
    EXPECT_EQ(k.flags, kKeystrokeShift);
    ASSERT_TRUE(GetKeystroke(&k));
    EXPECT_EQ(k.virtualKey, 0x71);
    EXPECT_EQ(k.flags, 0);
    EXPECT_FALSE(GetKeystroke(&k));
    ASSERT_TRUE(PushTestKey("F11", true));
    ASSERT_TRUE(PushTestKey("D", true));
    PumpHostInput();
    EXPECT_FALSE(IsDebugKeyboardOn());
    EXPECT_FALSE(GetKeystroke(&k));
    EXPECT_EQ(Read(0).thumbLX, 32767);
    CloseKeyboard(keyboard);
}

// The host's Print Screen reaches the debug keyboard as the kit's Print
// key, 0x2A, which the debug tools turn into the screenshot module's key
// (it came as 0x2C, which they do not know).
TEST_F(HostInputTest, PrintScreenTypesTheDebugKeyboardsPrintKey) {
    ASSERT_TRUE(InitKeystrokeQueue(kKeystrokeQueueKeyDown, 16, 500, 50));
    KeyboardHandle keyboard = OpenKeyboard(0, KeyboardPolling{});
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(PushTestKey("F11", true));
    ASSERT_TRUE(PushTestKey("F11", false));
    ASSERT_TRUE(PushTestKey("PrintScreen", true));
    ASSERT_TRUE(PushTestKey("PrintScreen", false));
    PumpHostInput();
    Keystroke k;
    if constexpr (!test::kDevelopmentTools) {
        // Final has no debug keyboard to switch to, so the key types nothing.
        EXPECT_FALSE(IsDebugKeyboardOn());
        EXPECT_FALSE(GetKeystroke(&k));
        CloseKeyboard(keyboard);
        return;
    }
    ASSERT_TRUE(GetKeystroke(&k));
    EXPECT_EQ(k.virtualKey, 0x2A);
    EXPECT_EQ(k.flags, 0);
    EXPECT_FALSE(GetKeystroke(&k));
    ASSERT_TRUE(PushTestKey("F11", true));
    PumpHostInput();
    CloseKeyboard(keyboard);
}

TEST_F(HostInputTest, ControllersFillPortsInAttachOrderAndReadAsPads) {
    const int first = AttachTestController();
    const int second = AttachTestController();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    PumpHostInput();
    EXPECT_EQ(HostControllerPorts(), (std::vector<uint32_t>{0, 1}));
    // The keyboard pad made way in port 0: out and in again, and port 1 in.
    EXPECT_EQ(Changes(), std::make_pair(3u, 1u));
    struct Step {
        int controller;
        bool isAxis;
        int index;
        int value;
        uint32_t port;
        PadState want;
    };
    auto pad = [](auto fill) {
        PadState s;
        fill(s);
        return s;
    };
    const Step steps[] = {
        {second, false, static_cast<int>(TestButton::kA), 1, 1, pad([](PadState& s) { s.analog[kAnalogA] = 255; })},
        {second, false, static_cast<int>(TestButton::kA), 0, 1, PadState{}},
        {first, true, static_cast<int>(TestAxis::kLeftY), -32768, 0, pad([](PadState& s) { s.thumbLY = 32767; })},
        {first, true, static_cast<int>(TestAxis::kLeftY), 32767, 0, pad([](PadState& s) { s.thumbLY = -32767; })},
        {first, true, static_cast<int>(TestAxis::kLeftY), 0, 0, PadState{}},
        {first, true, static_cast<int>(TestAxis::kRightX), -32768, 0, pad([](PadState& s) { s.thumbRX = -32767; })},
        {first, true, static_cast<int>(TestAxis::kRightX), 0, 0, PadState{}},
        {first, true, static_cast<int>(TestAxis::kRightTrigger), 32767, 0,
         pad([](PadState& s) { s.analog[kAnalogRightTrigger] = 255; })},
        // Half way (SDL's trigger scaling lands a hair below 16,384).
        {first, true, static_cast<int>(TestAxis::kRightTrigger), 16384, 0,
         pad([](PadState& s) { s.analog[kAnalogRightTrigger] = 127; })},
        {first, true, static_cast<int>(TestAxis::kRightTrigger), 0, 0, PadState{}},
        {first, false, static_cast<int>(TestButton::kLeftShoulder), 1, 0,
         pad([](PadState& s) { s.analog[kAnalogWhite] = 255; })},
        {first, false, static_cast<int>(TestButton::kLeftShoulder), 0, 0, PadState{}},
        {first, false, static_cast<int>(TestButton::kRightShoulder), 1, 0,
         pad([](PadState& s) { s.analog[kAnalogBlack] = 255; })},
        {first, false, static_cast<int>(TestButton::kRightShoulder), 0, 0, PadState{}},
        {first, false, static_cast<int>(TestButton::kDpadLeft), 1, 0,
         pad([](PadState& s) { s.buttons = kButtonDpadLeft; })},
        {first, false, static_cast<int>(TestButton::kDpadLeft), 0, 0, PadState{}},
        {first, false, static_cast<int>(TestButton::kBack), 1, 0, pad([](PadState& s) { s.buttons = kButtonBack; })},
        {first, false, static_cast<int>(TestButton::kBack), 0, 0, PadState{}},
    };
    for (const Step& s : steps) {
        const bool set = s.isAxis ? SetTestAxis(s.controller, static_cast<TestAxis>(s.index), static_cast<int16_t>(s.value))
                                  : SetTestButton(s.controller, static_cast<TestButton>(s.index), s.value != 0);
        ASSERT_TRUE(set);
        PumpHostInput();
        EXPECT_TRUE(Same(Read(s.port), s.want)) << "step " << (&s - steps);
    }
    // Keys no longer drive a pad once a controller holds port 0.
    ASSERT_TRUE(PushTestKey("W", true));
    PumpHostInput();
    EXPECT_EQ(Read(0).thumbLY, 0);
    ASSERT_TRUE(PushTestKey("W", false));

    // Pulled mid-frame: the remove event, then the port is empty; a new
    // controller takes the lowest free port; the last one out brings the
    // keyboard pad back.
    ASSERT_TRUE(DetachTestController(first));
    PumpHostInput();
    EXPECT_EQ(Changes(), std::make_pair(0u, 1u));
    EXPECT_EQ(GetGamepadMask(), 2u);
    EXPECT_EQ(OpenPort(0), nullptr);
    const int third = AttachTestController();
    ASSERT_GE(third, 0);
    PumpHostInput();
    EXPECT_EQ(HostControllerPorts(), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Changes(), std::make_pair(1u, 0u));
    ASSERT_TRUE(DetachTestController(second));
    ASSERT_TRUE(DetachTestController(third));
    PumpHostInput();
    EXPECT_EQ(GetGamepadMask(), 1u);
    ASSERT_TRUE(PushTestKey("W", true));
    PumpHostInput();
    EXPECT_EQ(Read(0).thumbLY, 32767);
}

TEST_F(HostInputTest, MotorSpeedsReachTheControllersRumble) {
    const int controller = AttachTestController();
    ASSERT_GE(controller, 0);
    PumpHostInput();
    PortHandle port = OpenPort(0);
    ASSERT_NE(port, nullptr);
    RumbleRecord record;
    record.leftMotorSpeed = 65535;  // level 255 as the game scales it
    record.rightMotorSpeed = 1000;
    EXPECT_EQ(SendRumble(port, &record), kRumbleDone);
    PumpHostInput();
    uint16_t low = 0, high = 0;
    ASSERT_TRUE(GetTestRumble(controller, &low, &high));
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 1000);
    record.leftMotorSpeed = record.rightMotorSpeed = 0;
    SendRumble(port, &record);
    PumpHostInput();
    GetTestRumble(controller, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    ClosePort(port);
}

TEST_F(HostInputTest, ClosingTheWindowAsksTheProgramToQuit) {
    EXPECT_TRUE(PumpHostInput());
    PushTestQuit();
    EXPECT_FALSE(PumpHostInput());
    EXPECT_TRUE(platform::kernel::QuitRequested());
}

}  // namespace
