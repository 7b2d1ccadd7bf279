#pragma once

// The development kit's debug keyboards: up to four, one per port, and the
// one keystroke queue all open keyboards feed. The game side sees what the
// kit's input library offers: the insertions and removals since the last
// query, opening and closing a port, setting up the queue and taking one
// keystroke out of it. Keyboards are virtual: tests (and tools) plug them in
// and out and press and release keys, and the queue makes the key-down,
// repeat and key-up events the set-up asked for. Repeats follow the kernel
// clock, so a test decides exactly when one comes due.
//
// All calls may come from any thread; one lock guards the keyboards.

#include <cstdint>

namespace platform::input {

inline constexpr uint32_t kKeyboardPortCount = 4;

// Queue set-up flags: which events the queue keeps.
enum : uint32_t {
    kKeystrokeQueueKeyDown = 1,
    kKeystrokeQueueRepeat = 2,
    kKeystrokeQueueKeyUp = 4,
};

// Keystroke flags: the six modifier and lock flags a keyboard reports with
// each keystroke, then what kind of event it is.
enum : uint8_t {
    kKeystrokeCtrl = 0x01,
    kKeystrokeShift = 0x02,
    kKeystrokeAlt = 0x04,
    kKeystrokeCapsLock = 0x08,
    kKeystrokeNumLock = 0x10,
    kKeystrokeScrollLock = 0x20,
    kKeystrokeKeyUp = 0x40,
    kKeystrokeRepeat = 0x80,
};

// One keystroke: the Windows virtual-key code, the character it types (0
// for none) and the flags above.
struct Keystroke {
    uint8_t virtualKey = 0;
    uint8_t character = 0;
    uint8_t flags = 0;
};

// What a port is polled with when it opens; kept, not interpreted.
struct KeyboardPolling {
    uint8_t words[4] = {};
};

struct KeyboardPort;
using KeyboardHandle = KeyboardPort*;

// ---------------------------------------------------------------- game side

// Sets up the keystroke queue: the events to keep (kKeystrokeQueue* bits),
// its room (1 to 255), the delay before the first repeat of a held key and
// the interval of further repeats, in milliseconds of the kernel clock. A
// second set-up replaces the first and empties the queue. False (nothing
// changed) for no room or more than 255, or no event kind.
bool InitKeystrokeQueue(uint32_t flags, uint32_t capacity, uint32_t repeatDelayMs, uint32_t repeatIntervalMs);

// The ports where a keyboard was pulled out (`removed`) or put in and is
// still there (`inserted`) since the previous query; both masks are cleared
// by the query, exactly as the pads' changes are. Either pointer may be null.
bool GetKeyboardChanges(uint32_t* inserted, uint32_t* removed);

// Opens the port that holds a keyboard; null for a bad port, an empty port
// or one already open. Keys of a keyboard reach the queue only while its
// port is open.
KeyboardHandle OpenKeyboard(uint32_t port, const KeyboardPolling& polling);
// Closes an open port (null is ignored); a key held on it stops repeating.
void CloseKeyboard(KeyboardHandle handle);

// Takes the oldest keystroke out of the queue; false when it is empty or not
// set up. Repeats that came due on the kernel clock are queued first.
bool GetKeystroke(Keystroke* keystroke);

// ---------------------------------------------------------------- virtual keyboards

// Plugs a keyboard into the port (no effect on an occupied port or a bad number).
void InsertKeyboard(uint32_t port);
// Pulls it out; its held key stops. An open handle stays open and reads nothing.
void RemoveKeyboard(uint32_t port);
// Presses a key on the keyboard in the port (open or not: a closed port's
// keys are lost): a key-down event with these flags, then repeats while it is
// held. A key pressed while another is held takes over the repeat. False for
// an empty port.
bool PressKey(uint32_t port, uint8_t virtualKey, uint8_t character, uint8_t flags);
// Releases the held key: a key-up event when the queue keeps them.
bool ReleaseKey(uint32_t port);
// Keystrokes waiting in the queue (due repeats counted).
uint32_t PendingKeystrokes();
// The polling record a port was opened with (zeros when it is not open).
KeyboardPolling GetKeyboardPolling(uint32_t port);
// Back to the start: no keyboards, no queue, nothing pending.
void ResetKeyboards();

}  // namespace platform::input
