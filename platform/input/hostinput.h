#pragma once

// The host's game controllers and keyboard as the pads and the debug
// keyboard (SDL2). Once started, each pump takes every waiting host event:
//
// - Game controllers fill the pad ports in attach order (the lowest free
//   port); hot-plugging raises the ports' insert and remove events. Sticks
//   read -32,767 to 32,767 with Y up, A/B/X/Y 255 or 0, the shoulders are
//   the white (left) and black (right) buttons, the triggers 0 to 255, and
//   the motors' speeds go to the controller's rumble.
// - With no controller attached the keyboard is a pad in port 0, through a
//   key map: the defaults below, then the lines of the map file. Each line
//   is "key = control", with SDL's key names ("W", "Space", "Left Shift")
//   and the control names of kControlNames; "none" unbinds a key; "#"
//   starts a comment. Defaults: W/A/S/D left stick, I/J/K/L right stick,
//   Space A, E B, Q X, F Y, Z white, C black, U left trigger, O right
//   trigger, Return start, Backspace back, the arrows the pad's d-pad,
//   V and M the stick buttons, F11 the debug keyboard switch (Debug and
//   Release: Final has no debug keyboard switch, and a map file's line
//   binding one is reported and skipped).
// - The switch key turns the debug keyboard on and off. While it is on,
//   every other key goes to the debug keyboard in port 0 (Windows virtual
//   keys with the modifier and lock flags; the layer makes the repeats)
//   and the keyboard pad reads at rest.
// - Closing the window asks the program to quit (platform/kernel/launch.h).
//
// Main thread only (SDL takes events on the thread that made the window).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::input {

// What a key of the keyboard pad does.
enum class PadControl : uint8_t {
    kNone,
    kLeftUp, kLeftDown, kLeftLeft, kLeftRight,
    kRightUp, kRightDown, kRightLeft, kRightRight,
    kA, kB, kX, kY, kWhite, kBlack, kLeftTrigger, kRightTrigger,
    kStart, kBack, kDpadUp, kDpadDown, kDpadLeft, kDpadRight, kLeftThumb, kRightThumb,
    kDebugKeyboard,
    kCount,
};
// The names the map file uses, by PadControl.
extern const char* const kControlNames[static_cast<size_t>(PadControl::kCount)];

// The keyboard pad's bindings: a control for each of SDL's scancodes.
struct KeyMap {
    static constexpr size_t kKeys = 512;
    PadControl keys[kKeys] = {};
};
KeyMap DefaultKeyMap();
// Applies the lines of a map file (`name` for the reports) over `map`.
// A line with an unknown key or control, or without "=", is reported once
// as "<name>:<line>: ..." into `reports` and skipped; the rest apply.
void ApplyKeyMapText(const char* name, const char* text, size_t size, KeyMap* map,
                     std::vector<std::string>* reports);

// Starts taking host events with this map (the defaults when null). The
// debug keyboard is plugged into port 0 and the keyboard pad into pad port
// 0 until a controller comes. False with SDL's reason in `why` when SDL's
// controller support does not start; nothing then changes.
bool StartHostInput(const KeyMap* map, std::string* why = nullptr);
// Pulls every controller and keyboard out that the host input put in.
void StopHostInput();
bool IsHostInputStarted();
// Takes every waiting event, then reads each controller into its port and
// sends its motors' speeds when they changed. A key or button pressed and
// let go since the port was last read (GetPortState) reads as pressed, once:
// pumps that no read follows keep it. Answers false once the window was
// closed.
bool PumpHostInput();
// Whether keys go to the debug keyboard.
bool IsDebugKeyboardOn();
// The pad port of each attached controller, in attach order.
std::vector<uint32_t> HostControllerPorts();

// ---------------------------------------------------------------- test side
// Host events made through SDL's own queue and virtual controllers, so a
// test drives exactly the path real devices take (SDL must be allowed to
// start: SDL_VIDEODRIVER=dummy is enough).

enum class TestButton : uint8_t {
    kA, kB, kX, kY, kBack, kGuide, kStart, kLeftStick, kRightStick, kLeftShoulder, kRightShoulder,
    kDpadUp, kDpadDown, kDpadLeft, kDpadRight,
};
enum class TestAxis : uint8_t { kLeftX, kLeftY, kRightX, kRightY, kLeftTrigger, kRightTrigger };

// Attaches a virtual controller; answers its number (from 0) or -1.
int AttachTestController();
// Detaches it (its remove event comes with the next pump).
bool DetachTestController(int controller);
// The change is taken at once, as a real controller's: a press and a
// release between two pumps both reach the next one.
bool SetTestButton(int controller, TestButton button, bool down);
// Sticks -32,768 to 32,767; triggers 0 to 32,767 (they rest at 0).
bool SetTestAxis(int controller, TestAxis axis, int16_t value);
// The low and high frequency speeds the controller's rumble was last given.
bool GetTestRumble(int controller, uint16_t* low, uint16_t* high);
// Queues a key event: an SDL key name, down or up, with kKeystrokeCtrl /
// Shift / Alt / CapsLock / NumLock / ScrollLock flags. False for an unknown name.
bool PushTestKey(const char* keyName, bool down, uint8_t flags = 0);
// Queues the window's close.
void PushTestQuit();

}  // namespace platform::input
