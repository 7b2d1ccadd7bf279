#pragma once

// The pad hardware: four controller ports, each of which may hold a gamepad
// with 8 digital buttons, 8 analog buttons, two sticks and two rumble motors.
// The ports are virtual: tests (and tools) insert and remove pads, set what
// their controls read and read back what their motors were told. The game
// side sees only the operations a peripheral library offers: initialise,
// the mask of connected pads, the insertions and removals since the last
// query, open and close a port, read a port's state and send a rumble state.
//
// All calls may come from any thread; one lock guards the ports.

#include <cstdint>

namespace platform::input {

inline constexpr uint32_t kPortCount = 4;

// Digital button bits of PadState::buttons.
enum : uint16_t {
    kButtonDpadUp = 1u << 0,
    kButtonDpadDown = 1u << 1,
    kButtonDpadLeft = 1u << 2,
    kButtonDpadRight = 1u << 3,
    kButtonStart = 1u << 4,
    kButtonBack = 1u << 5,
    kButtonLeftThumb = 1u << 6,
    kButtonRightThumb = 1u << 7,
};

// Indices of PadState::analog.
enum : uint32_t {
    kAnalogA = 0,
    kAnalogB = 1,
    kAnalogX = 2,
    kAnalogY = 3,
    kAnalogBlack = 4,
    kAnalogWhite = 5,
    kAnalogLeftTrigger = 6,
    kAnalogRightTrigger = 7,
    kAnalogCount = 8,
};

// What a pad's controls read, exactly as the hardware reports them.
struct PadState {
    uint16_t buttons = 0;                // kButton* bits
    uint8_t analog[kAnalogCount] = {};   // 0 to 255
    int16_t thumbLX = 0;                 // -32,768 to 32,767
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// One rumble request. The status word is written by SendRumble; the event
// handle is accepted for the sake of callers that pass one and must be 0
// here (requests complete at once).
struct RumbleRecord {
    uint32_t status = 0;
    uintptr_t event = 0;
    uint16_t leftMotorSpeed = 0;
    uint16_t rightMotorSpeed = 0;
};

// SendRumble answers and status words.
inline constexpr uint32_t kRumbleDone = 0;
inline constexpr uint32_t kRumbleNotConnected = 1;
inline constexpr uint32_t kRumbleBadHandle = 2;

// An open port. Opaque; null is never a valid handle.
struct Port;
using PortHandle = Port*;

// ---------------------------------------------------------------- game side

// Prepares the ports; later calls do nothing. Before it the mask is 0, no
// change is reported and no port opens.
void InitDevices();

// Bit n set: a pad is in port n.
uint32_t GetGamepadMask();

// The ports where a pad was pulled out (`removed`) or put in and is still
// there (`inserted`) since the previous query; both masks are cleared by the
// query. A pad pulled and pushed back shows in both; one put in and pulled
// out again shows only as removed. So (old mask & ~removed) | inserted is
// always the current mask. True when either mask is non-zero. Either
// pointer may be null.
bool GetGamepadChanges(uint32_t* inserted, uint32_t* removed);

// Opens a port that holds a pad; null for a bad port number, an empty port
// or one already open.
PortHandle OpenPort(uint32_t port);
// Closes an open port (null is ignored). Motors of a closed port stop.
void ClosePort(PortHandle handle);

// Copies the state of the pad in an open port; false (and `state` left
// alone) when the handle is not open or its port is empty.
bool GetPortState(PortHandle handle, PadState* state);

// Sets the port's motors to the record's speeds. Answers kRumbleDone, or
// kRumbleBadHandle / kRumbleNotConnected; the answer is also written to the
// record's status word.
uint32_t SendRumble(PortHandle handle, RumbleRecord* record);

// ---------------------------------------------------------------- virtual pads

// Puts a pad into the port (no effect on an occupied port or a bad number).
// A new pad's controls are at rest and its motors off.
void InsertPad(uint32_t port);
// Pulls the pad out of the port; its motors stop. An open handle stays open
// and reads fail until a pad is put back in.
void RemovePad(uint32_t port);
// Sets what the pad's controls read; false for an empty port.
bool SetPadState(uint32_t port, const PadState& state);
// Whether GetPortState has taken the state SetPadState last set (true for
// an empty port or a bad number, and before any SetPadState): a feeder
// that folds quick presses into the state keeps them until they are read.
bool IsPadStateRead(uint32_t port);

struct MotorSpeeds {
    uint16_t left = 0;
    uint16_t right = 0;
};
// The speeds the motors of the pad in the port were last told (0 for an
// empty port).
MotorSpeeds GetPadRumble(uint32_t port);
// Whether the port is open.
bool IsPortOpen(uint32_t port);

// ---------------------------------------------------------------- pad scripts

// A script plays a sequence of states on the pad in the port: each
// successful GetPortState of that port takes the next one, so a run is the
// same however fast its frames go. Once the last state is taken the script
// is done and the pad keeps reading that state. A new script replaces the
// old; SetPadState while a script plays is overwritten by the next poll.
// False for an empty port, no states or a bad port.
bool AttachPadScript(uint32_t port, const PadState* states, uint32_t count);
void DetachPadScript(uint32_t port);
// True while the port's script has states left.
bool IsPadScriptAttached(uint32_t port);

// A backend of real pads says so here; none is built into this layer.
void SetLiveBackendAttached(bool attached);
bool IsLiveBackendAttached();
// Whether anyone can answer a tool that waits for the pads: a live backend,
// or a pad script with states left. Without either, a waiting tool must take
// its default answer rather than wait.
bool IsInputAttached();

// Back to the state before InitDevices: no pads, no open ports, no pending
// changes, no scripts, no live backend. Handles given out before are closed.
void ResetPads();

}  // namespace platform::input
