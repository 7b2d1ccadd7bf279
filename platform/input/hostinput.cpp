// The host input over SDL2's event queue and game controllers.
#include "platform/input/hostinput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/debugmon/debugmon.h"
#include "platform/input/debugkeyboard.h"
#include "platform/input/pads.h"
#include "platform/kernel/launch.h"

namespace platform::input {

// Turns SDL events and controller state into pad states and debug keystrokes. StartHostInput sets
// up g_host and puts a keyboard-driven pad in port 0; PumpHostInput then drains the event queue
// into held keys, tap latches and trigger peaks, and afterwards builds a PadState for each pad and
// passes motor speeds back to the controllers. The first controller takes port 0 over from the
// keyboard pad, which returns when the last one leaves. A switch key sends the keys to the debug
// keyboard instead. The test functions feed virtual controllers and made-up events through the
// same pump.
const char* const kControlNames[static_cast<size_t>(PadControl::kCount)] = {
    "none",         "left_up",       "left_down",  "left_left", "left_right",    "right_up",
    "right_down",   "right_left",    "right_right", "a",        "b",             "x",
    "y",            "white",         "black",      "left_trigger", "right_trigger", "start",
    "back",         "dpad_up",       "dpad_down",  "dpad_left", "dpad_right",    "left_thumb",
    "right_thumb",  "debug_keyboard",
};

namespace {

constexpr int16_t kStickFull = 32767;
constexpr uint8_t kPressed = 255;
// Shared by the keyboard pad and the debug keyboard, which are plugged in separately: a controller
// that takes the pad's place leaves the debug keyboard where it is.
constexpr uint32_t kKeyboardPort = 0;
// A motor keeps turning until told otherwise; SDL's rumble runs for a
// time, so a running motor is told again well before it would stop.
constexpr uint32_t kRumbleMs = 15000;
constexpr uint32_t kRumbleRenewMs = 10000;
// The debug keyboard feeds the development tools, which the retail build
// leaves out: there no key switches to it, so no key can leave the pad dead.
#if defined(HALDEN_FINAL)
constexpr bool kDebugKeyboardSwitch = false;
#else
constexpr bool kDebugKeyboardSwitch = true;
#endif

// Presses since the pad's state was last read. A real controller or
// keyboard tells each change as it comes, but the game reads the pads once
// a frame: a control pressed and let go between two reads still reads as
// pressed for one, so a quick tap is not lost, even in a pass of the
// program that runs no frame or a frame that reads no pad (a main loop's
// switch, a load).
template <size_t N>
class TapLatch {
public:
    // The index comes straight from an event, so one outside the array is ignored.
    void Press(size_t i) {
        if (i < N) m_tapped[i] = true;
    }
    bool Reads(size_t i, bool held) const { return held || (i < N && m_tapped[i]); }
    void Clear() { std::fill(std::begin(m_tapped), std::end(m_tapped), false); }

private:
    bool m_tapped[N] = {};
};

// A plain record without a destructor: the entry in g_host.controllers stands for one SDL opening,
// and whoever drops the entry must close the handle first. `id` is SDL's instance id, which stays
// the same while the device is attached, unlike its device index.
struct Controller {
    SDL_GameController* handle = nullptr;
    SDL_JoystickID id = -1;
    uint32_t port = 0;
    MotorSpeeds sent;
    uint32_t sentAt = 0;
    TapLatch<SDL_CONTROLLER_BUTTON_MAX> taps;
    // Each trigger's furthest pull since the last pump, from its motion
    // events: a pull let go between two pumps still reads for one, as a
    // button's tap does (the right trigger fires the gun).
    int16_t triggerPeak[2] = {};
};

struct HostInput {
    bool started = false;
    KeyMap map;
    std::vector<Controller> controllers;  // attach order
    bool keyboardPad = false;             // the keyboard pad is in port 0
    // Follows key-down and key-up events, and only while the debug keyboard is off.
    bool held[KeyMap::kKeys] = {};
    TapLatch<KeyMap::kKeys> keyTaps;
    bool debugOn = false;
    int debugHeld = -1;  // the scancode the debug keyboard holds
    bool closed = false;
};

// No lock guards this state, so the functions that use it must not run at the same time.
HostInput g_host;

// Narrows the half-open range from both ends; a blank range ends up empty, with begin equal to
// end. The casts matter because isspace is undefined for negative char values, which bytes above
// 127 can be.
void Trim(const char** begin, const char** end) {
    while (*begin < *end && std::isspace(static_cast<unsigned char>(**begin))) ++*begin;
    while (*end > *begin && std::isspace(static_cast<unsigned char>((*end)[-1]))) --*end;
}

// A name's position in the table is its enum value, so kControlNames must stay in the enum's
// order. Case is ignored, and kCount means no name matched.
PadControl ControlNamed(const std::string& word) {
    for (size_t i = 0; i < static_cast<size_t>(PadControl::kCount); ++i)
        if (SDL_strcasecmp(word.c_str(), kControlNames[i]) == 0) return static_cast<PadControl>(i);
    return PadControl::kCount;
}

// Maps a key's position to the Windows virtual-key code, so the host's keyboard layout has no
// influence. The ranges rely on SDL numbering those keys in sequence: F5 is four past F1 and gives
// 0x70 + 4 = 0x74. SDL puts 0 after 9, both in the digit row and on the keypad, so the zeros are
// handled in the switch. An answer of 0 means there is no code, and Key drops the press.
uint8_t VirtualKey(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return static_cast<uint8_t>('A' + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return static_cast<uint8_t>('1' + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return static_cast<uint8_t>(0x70 + (code - SDL_SCANCODE_F1));
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return static_cast<uint8_t>(0x61 + (code - SDL_SCANCODE_KP_1));
    switch (code) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_KP_0: return 0x60;
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x0D;
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_BACKSPACE: return 0x08;
        case SDL_SCANCODE_TAB: return 0x09;
        case SDL_SCANCODE_SPACE: return 0x20;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_LEFT: return 0x25;
        case SDL_SCANCODE_UP: return 0x26;
        case SDL_SCANCODE_RIGHT: return 0x27;
        case SDL_SCANCODE_DOWN: return 0x28;
        // The kit's debug keyboard gives its Print key 0x2A, the code the
        // debug tools' table turns into their print key (not Windows' 0x2C).
        case SDL_SCANCODE_PRINTSCREEN: return 0x2A;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_PAUSE: return 0x13;
        case SDL_SCANCODE_CAPSLOCK: return 0x14;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
        case SDL_SCANCODE_SCROLLLOCK: return 0x91;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
        case SDL_SCANCODE_KP_PLUS: return 0x6B;
        case SDL_SCANCODE_KP_MINUS: return 0x6D;
        case SDL_SCANCODE_KP_PERIOD: return 0x6E;
        case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
        case SDL_SCANCODE_SEMICOLON: return 0xBA;
        case SDL_SCANCODE_EQUALS: return 0xBB;
        case SDL_SCANCODE_COMMA: return 0xBC;
        case SDL_SCANCODE_MINUS: return 0xBD;
        case SDL_SCANCODE_PERIOD: return 0xBE;
        case SDL_SCANCODE_SLASH: return 0xBF;
        case SDL_SCANCODE_GRAVE: return 0xC0;
        case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
        case SDL_SCANCODE_BACKSLASH: return 0xDC;
        case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
        case SDL_SCANCODE_APOSTROPHE: return 0xDE;
        default: return 0;  // modifiers travel as flags; other keys the kit has not
    }
}

// The character a plain key types, for the keystroke record (the debug
// tools translate the virtual key themselves).
uint8_t Character(uint8_t vk, uint8_t flags) {
    if (vk >= 'A' && vk <= 'Z') {
        // Shift and Caps Lock cancel each other: either one alone gives 'A', both together give
        // 'a'.
        const bool upper = ((flags & kKeystrokeShift) != 0) != ((flags & kKeystrokeCapsLock) != 0);
        return upper ? vk : static_cast<uint8_t>(vk - 'A' + 'a');
    }
    // For these keys the virtual-key code equals the ASCII code. Shift is not applied to digits,
    // and punctuation and keypad keys report 0.
    if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D || vk == 0x08 || vk == 0x09) return vk;
    return 0;
}

// The KMOD masks for Ctrl, Shift and Alt cover the left and the right key, so either one sets the
// flag.
uint8_t FlagsOf(uint16_t mod) {
    uint8_t flags = 0;
    if (mod & KMOD_CTRL) flags |= kKeystrokeCtrl;
    if (mod & KMOD_SHIFT) flags |= kKeystrokeShift;
    if (mod & KMOD_ALT) flags |= kKeystrokeAlt;
    if (mod & KMOD_CAPS) flags |= kKeystrokeCapsLock;
    if (mod & KMOD_NUM) flags |= kKeystrokeNumLock;
    if (mod & KMOD_SCROLL) flags |= kKeystrokeScrollLock;
    return flags;
}

// The reverse of FlagsOf, for test events: FlagsOf(ModOf(f)) gives back the six modifier and lock
// bits of f. The key-up and repeat bits have no SDL counterpart and fall away.
uint16_t ModOf(uint8_t flags) {
    uint16_t mod = 0;
    if (flags & kKeystrokeCtrl) mod |= KMOD_LCTRL;
    if (flags & kKeystrokeShift) mod |= KMOD_LSHIFT;
    if (flags & kKeystrokeAlt) mod |= KMOD_LALT;
    if (flags & kKeystrokeCapsLock) mod |= KMOD_CAPS;
    if (flags & kKeystrokeNumLock) mod |= KMOD_NUM;
    if (flags & kKeystrokeScrollLock) mod |= KMOD_SCROLL;
    return mod;
}

// Opposite directions held together cancel to 0.
int16_t Stick(bool positive, bool negative) {
    return static_cast<int16_t>((positive ? kStickFull : 0) - (negative ? kStickFull : 0));
}

// Several keys may drive one control; it is on if any of them is held or latched. With the debug
// keyboard on, every control stays off, so the pad reads at rest but remains plugged in.
PadState KeyboardPadState() {
    bool on[static_cast<size_t>(PadControl::kCount)] = {};
    if (!g_host.debugOn)
        for (size_t key = 0; key < KeyMap::kKeys; ++key)
            if (g_host.keyTaps.Reads(key, g_host.held[key])) on[static_cast<size_t>(g_host.map.keys[key])] = true;
    // A key bound to "none" marks an entry that nothing below asks for. A map value must be below
    // kCount, or the write above would leave the array.
    auto is = [&](PadControl c) { return on[static_cast<size_t>(c)]; };
    PadState state;
    state.thumbLX = Stick(is(PadControl::kLeftRight), is(PadControl::kLeftLeft));
    state.thumbLY = Stick(is(PadControl::kLeftUp), is(PadControl::kLeftDown));
    state.thumbRX = Stick(is(PadControl::kRightRight), is(PadControl::kRightLeft));
    state.thumbRY = Stick(is(PadControl::kRightUp), is(PadControl::kRightDown));
    const struct {
        PadControl control;
        uint32_t analog;
    } analogs[] = {{PadControl::kA, kAnalogA},         {PadControl::kB, kAnalogB},
                   {PadControl::kX, kAnalogX},         {PadControl::kY, kAnalogY},
                   {PadControl::kBlack, kAnalogBlack}, {PadControl::kWhite, kAnalogWhite},
                   {PadControl::kLeftTrigger, kAnalogLeftTrigger},
                   {PadControl::kRightTrigger, kAnalogRightTrigger}};
    for (const auto& a : analogs) state.analog[a.analog] = is(a.control) ? kPressed : 0;
    const struct {
        PadControl control;
        uint16_t bit;
    } buttons[] = {{PadControl::kDpadUp, kButtonDpadUp},       {PadControl::kDpadDown, kButtonDpadDown},
                   {PadControl::kDpadLeft, kButtonDpadLeft},   {PadControl::kDpadRight, kButtonDpadRight},
                   {PadControl::kStart, kButtonStart},         {PadControl::kBack, kButtonBack},
                   {PadControl::kLeftThumb, kButtonLeftThumb}, {PadControl::kRightThumb, kButtonRightThumb}};
    for (const auto& b : buttons)
        if (is(b.control)) state.buttons |= b.bit;
    return state;
}

// Clamps to -32767..32767 to keep both directions equal. Without it, negating SDL's lowest value,
// -32768, would give 32768, which does not fit an int16_t.
int16_t Axis(SDL_GameController* c, SDL_GameControllerAxis axis, bool flip) {
    const int value = SDL_GameControllerGetAxis(c, axis);
    return static_cast<int16_t>(std::clamp(flip ? -value : value, -int{kStickFull}, int{kStickFull}));
}

// The index into triggerPeak, or -1 for a stick axis. Trigger uses the answer unchecked, so it may
// be given trigger axes only.
int TriggerSide(SDL_GameControllerAxis axis) {
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? 1 : -1;
}

// Takes the larger of the present pull and the peak since the last pump, then scales 0..32767 to
// 0..255 with rounding: 16384 gives 128 and 32767 gives exactly 255.
uint8_t Trigger(const Controller& controller, SDL_GameControllerAxis axis) {
    const int now = SDL_GameControllerGetAxis(controller.handle, axis);
    const int value = std::clamp<int>(std::max<int>(now, controller.triggerPeak[TriggerSide(axis)]), 0, kStickFull);
    return static_cast<uint8_t>((value * 255 + kStickFull / 2) / kStickFull);
}

PadState ControllerState(const Controller& controller) {
    SDL_GameController* c = controller.handle;
    // SDL's present state is joined with the latch, so a button already let go still reads as down
    // until PumpHostInput clears its latch.
    const auto down = [&](SDL_GameControllerButton button) {
        return controller.taps.Reads(static_cast<size_t>(button), SDL_GameControllerGetButton(c, button) != 0);
    };
    PadState state;
    state.thumbLX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX, false);
    state.thumbLY = Axis(c, SDL_CONTROLLER_AXIS_LEFTY, true);  // SDL's Y grows downwards
    state.thumbRX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX, false);
    state.thumbRY = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY, true);
    state.analog[kAnalogLeftTrigger] = Trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state.analog[kAnalogRightTrigger] = Trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // White and black are on the left and right shoulder buttons. These buttons are analog on the
    // pad, so a press reports full pressure and nothing in between.
    const struct {
        SDL_GameControllerButton button;
        uint32_t analog;
    } analogs[] = {{SDL_CONTROLLER_BUTTON_A, kAnalogA},
                   {SDL_CONTROLLER_BUTTON_B, kAnalogB},
                   {SDL_CONTROLLER_BUTTON_X, kAnalogX},
                   {SDL_CONTROLLER_BUTTON_Y, kAnalogY},
                   {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kAnalogWhite},
                   {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kAnalogBlack}};
    for (const auto& a : analogs) state.analog[a.analog] = down(a.button) ? kPressed : 0;
    const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } buttons[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonDpadUp},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDpadDown},
                   {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonDpadLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonDpadRight},
                   {SDL_CONTROLLER_BUTTON_START, kButtonStart},        {SDL_CONTROLLER_BUTTON_BACK, kButtonBack},
                   {SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonLeftThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonRightThumb}};
    for (const auto& b : buttons)
        if (down(b.button)) state.buttons |= b.bit;
    return state;
}

// The attached controller SDL knows by `id`, or the list's end.
std::vector<Controller>::iterator ControllerWithId(SDL_JoystickID id) {
    return std::find_if(g_host.controllers.begin(), g_host.controllers.end(),
                        [&](const Controller& c) { return c.id == id; });
}

// Takes a device index, as SDL's attach event gives it, and finds the instance id only after
// opening. The controller then gets the lowest free port: with ports 0 and 2 taken it goes to port
// 1.
void AttachController(int deviceIndex) {
    SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
    if (handle == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
    if (ControllerWithId(id) != g_host.controllers.end()) {  // already ours: SDL's open counts, so give this one back
        SDL_GameControllerClose(handle);
        return;
    }
    uint32_t port = 0;
    while (port < kPortCount && std::any_of(g_host.controllers.begin(), g_host.controllers.end(),
                                            [&](const Controller& c) { return c.port == port; }))
        ++port;
    if (port == kPortCount) {  // a fifth controller has no port
        SDL_GameControllerClose(handle);
        return;
    }
    // The keyboard pad must leave port 0 before the controller's pad is inserted there. Clearing
    // the flag also stops the pump from writing keyboard state over the controller's.
    if (port == kKeyboardPort && g_host.keyboardPad) {
        RemovePad(kKeyboardPort);
        g_host.keyboardPad = false;
    }
    Controller c;
    c.handle = handle;
    c.id = id;
    c.port = port;
    g_host.controllers.push_back(c);
    InsertPad(port);
}

// Takes an instance id. The port and handle are read through `it`, so the erase must come last.
// The keyboard pad returns only when no controller is left: if port 0 is freed while another
// controller holds port 1, port 0 stays empty until a new controller takes it.
void DetachController(SDL_JoystickID id) {
    const auto it = ControllerWithId(id);
    if (it == g_host.controllers.end()) return;
    RemovePad(it->port);
    SDL_GameControllerClose(it->handle);
    g_host.controllers.erase(it);
    if (g_host.controllers.empty()) {
        InsertPad(kKeyboardPort);
        g_host.keyboardPad = true;
    }
}

// Switches the keys between the pad and the debug keyboard. A debug key still held is released
// first, since its own key-up would no longer reach the debug keyboard.
void SetDebugKeyboard(bool on) {
    if (on == g_host.debugOn) return;
    g_host.debugOn = on;
    if (!on && g_host.debugHeld >= 0) ReleaseKey(kKeyboardPort);
    g_host.debugHeld = -1;
    // Key-ups that arrive in the other mode do not update this array, so a key held across the
    // switch would stay stuck. Cleared, it has to be pressed again to count.
    std::fill(std::begin(g_host.held), std::end(g_host.held), false);
    g_host.keyTaps.Clear();
}

void Key(const SDL_KeyboardEvent& key) {
    if (key.repeat != 0) return;  // the debug keyboard makes its own repeats
    const SDL_Scancode code = key.keysym.scancode;
    if (code < 0 || static_cast<size_t>(code) >= KeyMap::kKeys) return;
    const bool down = key.type == SDL_KEYDOWN;
    // Tested before the mode, so the same key switches the debug keyboard on and off again. Its
    // key-up does nothing.
    if (g_host.map.keys[code] == PadControl::kDebugKeyboard) {
        if (down) SetDebugKeyboard(!g_host.debugOn);
        return;
    }
    if (!g_host.debugOn) {
        g_host.held[code] = down;
        if (down) g_host.keyTaps.Press(static_cast<size_t>(code));
        return;
    }
    if (!down) {
        // The debug keyboard holds one key at a time. If A is down and B is pressed, B takes over;
        // letting go of A is then ignored, and letting go of B sends the release.
        if (code == g_host.debugHeld) {
            ReleaseKey(kKeyboardPort);
            g_host.debugHeld = -1;
        }
        return;
    }
    const uint8_t vk = VirtualKey(code);
    if (vk == 0) return;
    const uint8_t flags = FlagsOf(key.keysym.mod);
    // debugHeld changes only if the press was accepted, so it matches the key the debug keyboard
    // really holds.
    if (PressKey(kKeyboardPort, vk, Character(vk, flags), flags)) g_host.debugHeld = code;
}

// Only presses are latched; releases show up in the state SDL reports when ControllerState asks
// for it.
void ControllerButton(const SDL_ControllerButtonEvent& button) {
    if (button.state != SDL_PRESSED) return;
    if (const auto it = ControllerWithId(button.which); it != g_host.controllers.end()) it->taps.Press(button.button);
}

void ControllerAxis(const SDL_ControllerAxisEvent& motion) {
    const int side = TriggerSide(static_cast<SDL_GameControllerAxis>(motion.axis));
    const auto it = ControllerWithId(motion.which);
    if (side < 0 || it == g_host.controllers.end()) return;
    // Pulls are positive, so the maximum keeps the deepest one. The pump sets it back to 0 after
    // building the pad state.
    it->triggerPeak[side] = std::max(it->triggerPeak[side], motion.value);
}

// Speaks to the controller only when the speeds changed or a running motor is due for renewal.
// Motors started at tick 1000 are renewed by the first pump at or after 11000, before they would
// stop at 16000. A stop is sent once and not repeated.
void SendRumble(Controller& c) {
    const MotorSpeeds want = GetPadRumble(c.port);
    const uint32_t now = SDL_GetTicks();
    const bool changed = want.left != c.sent.left || want.right != c.sent.right;
    const bool running = want.left != 0 || want.right != 0;
    // The unsigned subtraction stays right when SDL's tick count wraps around.
    if (!changed && !(running && now - c.sentAt >= kRumbleRenewMs)) return;
    // The heavy motor is the left one.
    SDL_GameControllerRumble(c.handle, want.left, want.right, running ? kRumbleMs : 0);
    c.sent = want;
    c.sentAt = now;
}

}  // namespace

KeyMap DefaultKeyMap() {
    KeyMap map;
    const struct {
        SDL_Scancode key;
        PadControl control;
    } defaults[] = {
        {SDL_SCANCODE_W, PadControl::kLeftUp},        {SDL_SCANCODE_S, PadControl::kLeftDown},
        {SDL_SCANCODE_A, PadControl::kLeftLeft},      {SDL_SCANCODE_D, PadControl::kLeftRight},
        {SDL_SCANCODE_I, PadControl::kRightUp},       {SDL_SCANCODE_K, PadControl::kRightDown},
        {SDL_SCANCODE_J, PadControl::kRightLeft},     {SDL_SCANCODE_L, PadControl::kRightRight},
        {SDL_SCANCODE_SPACE, PadControl::kA},         {SDL_SCANCODE_E, PadControl::kB},
        {SDL_SCANCODE_Q, PadControl::kX},             {SDL_SCANCODE_F, PadControl::kY},
        {SDL_SCANCODE_Z, PadControl::kWhite},         {SDL_SCANCODE_C, PadControl::kBlack},
        {SDL_SCANCODE_U, PadControl::kLeftTrigger},   {SDL_SCANCODE_O, PadControl::kRightTrigger},
        {SDL_SCANCODE_RETURN, PadControl::kStart},    {SDL_SCANCODE_BACKSPACE, PadControl::kBack},
        {SDL_SCANCODE_UP, PadControl::kDpadUp},       {SDL_SCANCODE_DOWN, PadControl::kDpadDown},
        {SDL_SCANCODE_LEFT, PadControl::kDpadLeft},   {SDL_SCANCODE_RIGHT, PadControl::kDpadRight},
        {SDL_SCANCODE_V, PadControl::kLeftThumb},     {SDL_SCANCODE_M, PadControl::kRightThumb},
    };
    for (const auto& d : defaults) map.keys[d.key] = d.control;
    // Without the switch F11 gets no default binding, and ApplyKeyMapText refuses the control by
    // name.
    if (kDebugKeyboardSwitch) map.keys[SDL_SCANCODE_F11] = PadControl::kDebugKeyboard;
    return map;
}

// Changes `map` line by line, so bindings the text does not mention stay as they were, and a later
// line for the same key wins. A bad line is reported and skipped while the rest still applies. For
// example "W = dpad_up # climb" is cut at the '#', split at the '=' and trimmed, and binds W to
// dpad_up. A null `reports` drops the messages.
void ApplyKeyMapText(const char* name, const char* text, size_t size, KeyMap* map,
                     std::vector<std::string>* reports) {
    if (text == nullptr || map == nullptr) return;
    // What the file says is shown escaped: it goes to the terminal.
    constexpr size_t kShownWord = 40, kShownName = 200;
    const std::string file = debugmon::PrintableBytes(name, kShownName);
    auto shown = [&](const std::string& word) { return debugmon::PrintableBytes(word.data(), word.size(), kShownWord); };
    auto report = [&](size_t line, const std::string& what) {
        if (reports != nullptr) reports->push_back(file + ":" + std::to_string(line) + ": " + what);
    };
    const char* const end = text + size;
    size_t line = 0;
    for (const char* at = text; at < end;) {
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (stop == nullptr) stop = end;
        ++line;
        const char* begin = at;
        const char* finish = stop;
        at = stop + 1;
        if (const void* hash = std::memchr(begin, '#', static_cast<size_t>(finish - begin)))
            finish = static_cast<const char*>(hash);
        // Also removes the carriage return of a line that ends in CR LF.
        Trim(&begin, &finish);
        if (begin == finish) continue;
        const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(finish - begin)));
        if (equals == nullptr) {
            report(line, "expected \"key = control\"");
            continue;
        }
        const char* keyEnd = equals;
        const char* controlBegin = equals + 1;
        Trim(&begin, &keyEnd);
        Trim(&controlBegin, &finish);
        const std::string key(begin, keyEnd);
        const std::string control(controlBegin, finish);
        const SDL_Scancode code = key.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(key.c_str());
        // The bound check protects the array write at the end of the loop.
        if (code == SDL_SCANCODE_UNKNOWN || static_cast<size_t>(code) >= KeyMap::kKeys) {
            report(line, "unknown key '" + shown(key) + "'");
            continue;
        }
        const PadControl bound = ControlNamed(control);
        if (bound == PadControl::kCount) {
            report(line, "unknown control '" + shown(control) + "'");
            continue;
        }
        if (bound == PadControl::kDebugKeyboard && !kDebugKeyboardSwitch) {
            report(line, "no debug keyboard in this build");
            continue;
        }
        map->keys[code] = bound;
    }
}

// A second start answers true and leaves everything as it is, the running key map included. A null
// `map` means the defaults. On failure nothing has been plugged in, and `why` gets SDL's error
// text.
bool StartHostInput(const KeyMap* map, std::string* why) {
    if (g_host.started) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        if (why != nullptr) *why = SDL_GetError();
        return false;
    }
    g_host = HostInput{};
    g_host.started = true;
    g_host.map = map != nullptr ? *map : DefaultKeyMap();
    InsertKeyboard(kKeyboardPort);
    InsertPad(kKeyboardPort);
    g_host.keyboardPad = true;
    SetLiveBackendAttached(true);
    // Controllers already plugged in arrive as attach events with the first pump.
    return true;
}

// Undoes the start in reverse. Controllers are closed while SDL's controller subsystem still runs,
// and the subsystem is quit last.
void StopHostInput() {
    if (!g_host.started) return;
    for (Controller& c : g_host.controllers) {
        RemovePad(c.port);
        SDL_GameControllerClose(c.handle);
    }
    if (g_host.keyboardPad) RemovePad(kKeyboardPort);
    // Must come before RemoveKeyboard: this can still queue a key-up for a held debug key, while
    // pulling the keyboard out drops the key without one.
    SetDebugKeyboard(false);
    RemoveKeyboard(kKeyboardPort);
    SetLiveBackendAttached(false);
    g_host = HostInput{};
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // the last SDL user
}

bool IsHostInputStarted() { return g_host.started; }

// Called once per pass of the program. Spent latches are cleared before new events arrive, so a
// tap from this pump cannot be lost to a read of the previous state. Pad states are set only after
// the queue is empty. Answers false once a quit event has come, and keeps doing so until
// StopHostInput; when not started it answers true, so the caller carries on.
bool PumpHostInput() {
    if (!g_host.started) return true;
    // A tap is read once: its latch lets go after the first read of a state that held it.
    for (Controller& c : g_host.controllers)
        if (IsPadStateRead(c.port)) c.taps.Clear();
    // With a controller in place of the keyboard pad nobody reads the key latches, so they are
    // cleared at each pump and old taps do not pile up.
    if (!g_host.keyboardPad || IsPadStateRead(kKeyboardPort)) g_host.keyTaps.Clear();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                g_host.closed = true;
                kernel::SetQuitRequested(true);
                break;
            // SDL gives a device index in `which` for an added device, but an instance id for a
            // removed one.
            case SDL_CONTROLLERDEVICEADDED: AttachController(event.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: DetachController(event.cdevice.which); break;
            case SDL_CONTROLLERBUTTONDOWN: ControllerButton(event.cbutton); break;
            case SDL_CONTROLLERAXISMOTION: ControllerAxis(event.caxis); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: Key(event.key); break;
            default: break;
        }
    }
    // Each step changes the record (peaks, speeds sent), so the loop must use a reference, not a
    // copy.
    for (Controller& c : g_host.controllers) {
        SetPadState(c.port, ControllerState(c));
        // Unlike button taps, a peak counts for one pump only, whether or not the game has read
        // the pad.
        c.triggerPeak[0] = c.triggerPeak[1] = 0;
        SendRumble(c);
    }
    if (g_host.keyboardPad) SetPadState(kKeyboardPort, KeyboardPadState());
    return !g_host.closed;
}

bool IsDebugKeyboardOn() { return g_host.debugOn; }

// In attach order, not sorted: with controllers on ports 0 and 1, replacing the one on port 0
// gives {1, 0}. The keyboard pad is not listed.
std::vector<uint32_t> HostControllerPorts() {
    std::vector<uint32_t> ports;
    for (const Controller& c : g_host.controllers) ports.push_back(c.port);
    return ports;
}

// ---------------------------------------------------------------- test side

namespace {

struct TestController {
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;  // our own opening, to set its values
    uint16_t low = 0, high = 0;
};

// Entries are kept for good, so a controller's number stays valid and is not given out again; a
// null joystick marks a detached one. They are held by pointer because SDL keeps the address as
// the rumble context, and a growing vector would otherwise move them.
std::vector<std::unique_ptr<TestController>> g_tests;

// SDL calls this when SendRumble sets the motors; the speeds are kept for GetTestRumble. The 0
// reports success.
int SDLCALL TestRumble(void* context, Uint16 low, Uint16 high) {
    auto* c = static_cast<TestController*>(context);
    c->low = low;
    c->high = high;
    return 0;
}

// Also finds a detached controller, so its last rumble can still be read. Callers that need the
// device check `joystick` themselves.
TestController* Test(int controller) {
    if (controller < 0 || static_cast<size_t>(controller) >= g_tests.size()) return nullptr;
    return g_tests[static_cast<size_t>(controller)].get();
}

}  // namespace

// Makes a virtual SDL controller and answers its number, or -1. The host input knows nothing of it
// until the next pump, when SDL's attach event makes AttachController open it like a real one.
int AttachTestController() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
    auto c = std::make_unique<TestController>();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    // The button numbers run from 0 to DPAD_RIGHT, 14, which makes 15 buttons and a mask of
    // 0x7FFF; the six axes give 0x3F.
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = "Test controller";
    desc.userdata = c.get();
    desc.Rumble = TestRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    c->joystick = SDL_JoystickOpen(index);
    if (c->joystick == nullptr) return -1;
    c->id = SDL_JoystickInstanceID(c->joystick);
    g_tests.push_back(std::move(c));
    const int controller = static_cast<int>(g_tests.size() - 1);
    // A fresh axis stands at raw 0, which for a trigger is halfway down, so both are moved to
    // their rest position.
    SetTestAxis(controller, TestAxis::kLeftTrigger, 0);
    SetTestAxis(controller, TestAxis::kRightTrigger, 0);
    return controller;
}

bool DetachTestController(int controller) {
    TestController* c = Test(controller);
    if (c == nullptr || c->joystick == nullptr) return false;
    SDL_JoystickClose(c->joystick);
    c->joystick = nullptr;
    // Detaching needs a device index, and those shift as devices come and go, so the present one
    // is looked up by instance id.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == c->id) return SDL_JoystickDetachVirtual(i) == 0;
    return false;
}

bool SetTestButton(int controller, TestButton button, bool down) {
    TestController* c = Test(controller);
    // The button's enum value is passed on as the SDL button number, so the two numberings must
    // agree.
    if (c == nullptr || c->joystick == nullptr ||
        SDL_JoystickSetVirtualButton(c->joystick, static_cast<int>(button), down ? 1 : 0) != 0)
        return false;
    // A real controller tells each change as it comes, not only at the pump.
    SDL_JoystickUpdate();
    return true;
}

bool SetTestAxis(int controller, TestAxis axis, int16_t value) {
    TestController* c = Test(controller);
    if (c == nullptr || c->joystick == nullptr) return false;
    // A trigger's raw axis spans the full range with rest at the bottom.
    const bool trigger = axis == TestAxis::kLeftTrigger || axis == TestAxis::kRightTrigger;
    // Stretches a pull of 0..32767 over the whole raw range: 0 gives -32768, 16384 gives 0 and
    // 32767 gives 32766. Negative pulls are clamped to rest, and stick values pass unchanged.
    const int raw = trigger ? std::clamp(value * 2 - 32768, -32768, 32767) : value;
    if (SDL_JoystickSetVirtualAxis(c->joystick, static_cast<int>(axis), static_cast<int16_t>(raw)) != 0) return false;
    // A real controller tells each change as it comes, not only at the pump.
    SDL_JoystickUpdate();
    return true;
}

bool GetTestRumble(int controller, uint16_t* low, uint16_t* high) {
    TestController* c = Test(controller);
    if (c == nullptr) return false;
    if (low != nullptr) *low = c->low;
    if (high != nullptr) *high = c->high;
    return true;
}

// Only queues the event; it takes effect in the next PumpHostInput. The zeroed event leaves
// `repeat` at 0, without which Key would drop it. False for an unknown key name or if SDL did not
// queue the event.
bool PushTestKey(const char* keyName, bool down, uint8_t flags) {
    const SDL_Scancode code = keyName != nullptr ? SDL_GetScancodeFromName(keyName) : SDL_SCANCODE_UNKNOWN;
    if (code == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    event.key.keysym.mod = ModOf(flags);
    return SDL_PushEvent(&event) == 1;
}

// Takes the same way as closing the window: the next pump sees it, requests the quit and answers
// false.
void PushTestQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

}  // namespace platform::input
