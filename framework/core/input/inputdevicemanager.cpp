// Pad records, the port map, button tests and vibration levels.
#include "framework/core/input/inputdevicemanager.h"

#include "basaltcore/debug/print.h"
#include "basaltcore/input/effect.h"
#include "basaltcore/input/interface.h"
#include "common/assert.h"
#include "common/report.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/mainloop/mainloop.h"
#include "platform/input/pads.h"

namespace {

using namespace BasaltInput;
using TOVU::Framework::CTRL_ID_MAX;

// The devices of the four joypads, filled as the core runtime enumerates them.
Device* g_devices[CTRL_ID_MAX] = {};

// The directional-pad emulation: the stick centre and the offset either side.
constexpr float kStickCentre = 0.0f;
// Dead band of the emulation, in the -1..1 units the sticks are mapped to. With the centre at 0
// the limits are -0.164 and 0.164, well outside the default dead zone of 0.05.
constexpr float kDPadOffset = 0.164f;
constexpr float kDPadLow = kStickCentre - kDPadOffset;
constexpr float kDPadHigh = kStickCentre + kDPadOffset;

// Bit numbers in a record's buttons, matching the first four rows of kButtonNames and
// kDefaultButtons.
enum : uint16_t { kBitUp = 0, kBitDown = 1, kBitLeft = 2, kBitRight = 3 };
// The low byte of a pad code holds the digital controls and the high byte the analog ones;
// MapButton uses this split to choose how a bit is read.
enum : uint32_t { kDigitalCodes = 0x00FF, kAnalogCodes = 0xFF00 };
// The full signed 16-bit range of a raw stick axis.
constexpr float kRawMin = -32768.0f;
constexpr float kRawMax = 32767.0f;

// Indexed by record bit, so the order must stay that of kDefaultButtons.
const char* const kButtonNames[InputDeviceManager::kButtonCount] = {
    "LEFT DPAD UP", "LEFT DPAD DOWN", "LEFT DPAD LEFT", "LEFT DPAD RIGHT",
    "Y", "A", "X", "B",
    "FRONT LEFT TOP", "FRONT LEFT BOTTOM", "FRONT RIGHT TOP", "FRONT RIGHT BOTTOM",
    "START", "SELECT", "LEFT STICK", "RIGHT STICK",
};

// Pad button codes: the eight digital controls, then 0x0100 << i for the
// analog buttons A, B, X, Y, black, white, left trigger, right trigger.
constexpr uint16_t Analog(uint32_t i) { return static_cast<uint16_t>(0x0100u << i); }
// The code serves to tell digital from analog; the control is the index, 0-15, by which events and
// ControlValue name the input.
struct DefaultButton {
    uint16_t code;
    uint8_t control;
};
// The row number is the record bit. Digital code 1 << i goes with control i, and Analog(i) with
// control 8 + i: row 4, Y, has Analog(3) = 0x0800 and control 11.
constexpr DefaultButton kDefaultButtons[InputDeviceManager::kButtonCount] = {
    {0x0001, 0}, {0x0002, 1}, {0x0004, 2}, {0x0008, 3},       // pad up, down, left, right
    {Analog(3), 11}, {Analog(0), 8}, {Analog(2), 10}, {Analog(1), 9},   // Y, A, X, B
    {Analog(6), 14}, {Analog(5), 13}, {Analog(7), 15}, {Analog(4), 12}, // LT, white, RT, black
    {0x0010, 4}, {0x0020, 5}, {0x0040, 6}, {0x0080, 7},       // start, back, stick presses
};

// The first test refuses bits outside the group and the last one refuses several bits, as code &
// (code - 1) drops the lowest set bit. Within 0xFF00, 0x0800 passes, while 0x0801 and 0x0300 fail.
bool IsSingleBit(uint32_t code, uint32_t within) { return (code & within) == code && code != 0 && (code & (code - 1)) == 0; }

// Linear map with the input held to its range. inMin and inMax must differ, since their difference
// is the divisor.
float MapRangeClamped(float value, float inMin, float inMax, float outMin, float outMax) {
    float fraction = (value - inMin) / (inMax - inMin);
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    return outMin + fraction * (outMax - outMin);
}

// Snaps to the centre strictly inside the zone and does not rescale outside it: with zone 0.05,
// 0.04 becomes 0 but 0.06 stays 0.06. A zone of 0 changes nothing.
float ApplyAxisDeadZone(float value, float centre, float zone) {
    return value > centre - zone && value < centre + zone ? centre : value;
}

// Keeps the button bit and its analog level in step. The bit also indexes the analog array, so
// callers must pass one below kButtonCount.
void SetBit(JoypadRecord& record, uint32_t bit, bool on, uint8_t analog) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    record.buttons = on ? static_cast<uint16_t>(record.buttons | mask) : static_cast<uint16_t>(record.buttons & ~mask);
    record.analog[bit] = analog;
}

// Past a limit, the bit of that direction is set at full level and the opposite one cleared in the
// same call, so a quick flick across the centre does not leave both directions down.
void StickAxisToDPad(JoypadRecord& record, float value, float low, float high, uint32_t lowBit, uint32_t highBit) {
    if (value < low) {
        SetBit(record, lowBit, true, 255);
        SetBit(record, highBit, false, 0);
    } else if (value > high) {
        SetBit(record, highBit, true, 255);
        SetBit(record, lowBit, false, 0);
    }
}

// The device state's value of a pad control 0-15.
int32_t ControlValue(Device* device, uint32_t control) {
    // A missing device or state reads as 0, which the button code treats as released.
    const PadState* state = device != nullptr ? device->GetState() : nullptr;
    if (state == nullptr) return 0;
    // Analog controls follow the digital ones in the numbering but have their own array, hence the
    // subtraction.
    return control < kFirstAnalogControl ? state->mDigital[control] : state->mAnalog[control - kFirstAnalogControl];
}

}  // namespace

InputDeviceManager::InputDeviceManager(bool portMapping) : m_portMapping(portMapping) {
    // The table belongs to the process, not to one manager. It is cleared before the interface
    // exists so that nothing EnumDevice stores is wiped afterwards.
    for (Device*& device : g_devices) device = nullptr;

    ConfigOptions options;
    options.mpAllocator = GetGlobalAllocator();
    options.mpEnumDevicesCallback = &InputDeviceManager::EnumDevice;
    options.mUserData = 0;
    options.mEventQueueSize = 32;
    options.mNumEffects = 4;
    platform::input::InitDevices();
    PRINT_init();
    m_InputInterface = CreateInterface(&options);
    ZU_ASSERT_MSG(m_InputInterface, "Can't create interface");

    for (uint32_t j = 0; j < CTRL_ID_MAX; ++j) ResetJoypad(j);
    // Events are translated through m_controlToBit and m_digital, so both tables are filled before
    // the first tick can arrive.
    MapDefaultButtons();
    SetStickDeadZone(0, 0.05f, 0.05f);
    SetStickDeadZone(1, 0.05f, 0.05f);
    // ResetJoypad keeps the present flag, so it has to be cleared separately here.
    for (JoypadRecord& record : m_joypads) record.present = false;

    // Linked last: a tick runs Update, which needs the interface, the button map and the dead
    // zones in place.
    LinkMsg(iMsgRunningTick, nullptr, 0xFFFF);
    LinkMsg(iMsgPausedTick, nullptr, 0xFFFF);
}

InputDeviceManager::~InputDeviceManager() {
    // The ticks are unlinked before the interface is released, so no message can start an Update
    // on it halfway through.
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    if (m_InputInterface != nullptr) m_InputInterface->Release();
    m_InputInterface = nullptr;
    for (Device*& device : g_devices) device = nullptr;
}

void InputDeviceManager::HandleEvents(const CMsg& msg) {
    // Pads are polled on paused ticks as well, so input goes on working during a pause. Update
    // ignores its time argument.
    if (msg.Id == GetMsgId(iMsgRunningTick) || msg.Id == GetMsgId(iMsgPausedTick)) Update(0.0f);
}

int32_t InputDeviceManager::EnumDevice(Device* device, uintptr_t, Interface*) {
    if (device == nullptr) return 0;
    const uint32_t kind = device->GetDesc().mType;
    if (kind == kDeviceTypePad) {
        const uint32_t id = GetJoypadId(device);
        // The port becomes an index into g_devices, so it is checked against the table size first.
        ZU_CHECK_MSG(id < CTRL_ID_MAX, 0, "joypad id out of range");
        g_devices[id] = device;
        return 1;
    }
    return kind == kDeviceType1 || kind == kDeviceType2 ? 1 : 0;
}

// A null device gives CTRL_ID_MAX, which the callers' range checks then reject like any bad port.
uint32_t InputDeviceManager::GetJoypadId(Device* device) { return device != nullptr ? device->GetPort() : CTRL_ID_MAX; }

// ---------------------------------------------------------------- update

void InputDeviceManager::Update(float) {
    if (m_InputInterface == nullptr) return;
    uint8_t saved[CTRL_ID_MAX][kButtonCount];
    for (uint32_t j = 0; j < CTRL_ID_MAX; ++j) {
        // Must come before the events are drained: the just-pressed and just-released tests
        // compare this tick's buttons with this copy. The analog levels are saved alongside for
        // UpdateAnalogRepress, which needs last tick's value.
        m_joypads[j].previousButtons = m_joypads[j].buttons;
        for (uint32_t b = 0; b < kButtonCount; ++b) saved[j][b] = m_joypads[j].analog[b];
    }
    m_InputInterface->Update();
    while (const Event* event = m_InputInterface->GetEvent()) DispatchEvent(event);
    // Runs after all events, as it may clear or set bits they wrote, and before NumberPresses, so
    // that presses are numbered from the final button state.
    UpdateAnalogRepress(saved);
    NumberPresses();
}

void InputDeviceManager::DispatchEvent(const void* raw) {
    const Event& event = *static_cast<const Event*>(raw);
    // Events without a device, or from something other than a pad, are dropped here; the handlers
    // below rely on a valid pad and joypad number.
    if (event.mpDevice == nullptr || event.mpDevice->GetDesc().mType != kDeviceTypePad) return;
    const uint32_t joypad = GetJoypadId(event.mpDevice);
    ZU_CHECK_MSG(joypad < CTRL_ID_MAX, , "joypad id out of range");
    if (event.mAction == kEventAttached)
        OnJoypadConnected(joypad);
    else if (event.mAction == kEventRemoved)
        OnJoypadDisconnected(joypad);
    else
        OnJoypadEvent(raw);
}

uint8_t InputDeviceManager::SlotOf(uint32_t joypad) const {
    // Reverse lookup in the port map. Empty slots hold a value no joypad has, so a valid joypad
    // cannot match one.
    for (uint8_t slot = 0; slot < CTRL_ID_MAX; ++slot)
        if (m_portMap[slot] == joypad) return slot;
    return kNoPad;
}

void InputDeviceManager::OnJoypadConnected(uint32_t joypad) {
    m_joypads[joypad].present = true;
    // A pad that comes back still has its slot, since disconnecting leaves the map alone, and so
    // returns to the same port.
    if (SlotOf(joypad) == kNoPad) {
        if (m_portMapping) {
            // Inserts in ascending joypad order, which needs the map sorted already. Empty slots
            // hold 4 and so sort last: joypad 1 arriving at {0,2,4,4} stops at slot 1 and gives
            // {0,1,2,4}. Joypad 2 thereby moves from port 1 to port 2.
            uint32_t at = 0;
            while (at < CTRL_ID_MAX && m_portMap[at] <= joypad) ++at;
            if (at < CTRL_ID_MAX) {
                // Shifts from the end downwards so that no entry is overwritten before it is
                // copied. The last entry falls off, but it is an empty one: this joypad is not in
                // the map, so at most three others are.
                for (uint32_t s = CTRL_ID_MAX - 1; s > at; --s) m_portMap[s] = m_portMap[s - 1];
                m_portMap[at] = static_cast<uint8_t>(joypad);
            }
        } else {
            // Without mapping, slots fill in order of arrival; SetPortMapping sorts them if
            // mapping is turned on later.
            for (uint8_t& slot : m_portMap)
                if (slot == kNoPad) {
                    slot = static_cast<uint8_t>(joypad);
                    break;
                }
        }
    }
    CreateVibrationEffect(joypad);
    if (m_connectionCallback != nullptr) m_connectionCallback(SlotOf(joypad), 1, joypad, 0);
}

// Port mapping stays on: a pad unplugged for a moment must not move every
// other player to the port of its own joypad index.
void InputDeviceManager::OnJoypadDisconnected(uint32_t joypad) {
    // Drops buttons, sticks and repress state, so a button held when the pad was pulled does not
    // stay down. The port map entry is kept.
    ResetJoypad(joypad);
    m_joypads[joypad].present = false;
    if (m_connectionCallback != nullptr) m_connectionCallback(SlotOf(joypad), 0, joypad, 0);
}

void InputDeviceManager::CreateVibrationEffect(uint32_t joypad) {
    Device* device = g_devices[joypad];
    if (device == nullptr) return;
    // The effect is started with both motors at 0, so nothing is felt yet; SetVibration later
    // changes its parameters without starting it.
    const EffectParams params = {0, 0};
    if (XboxEffect* effect = device->CreateEffect(&params)) effect->Start();
}

void InputDeviceManager::OnJoypadEvent(const void* raw) {
    const Event& event = *static_cast<const Event*>(raw);
    // The index is not checked again, because DispatchEvent has already rejected joypads out of
    // range.
    JoypadRecord& record = m_joypads[GetJoypadId(event.mpDevice)];
    if (event.mControlKind == kControlButton) {
        OnButtonEvent(record, event.mpDevice, event.mControlIndex);
        return;
    }
    if (event.mControlKind != kControlLeftStick && event.mControlKind != kControlRightStick) return;
    const bool left = event.mControlKind == kControlLeftStick;
    const PadState* state = event.mpDevice->GetState();
    if (state == nullptr) return;
    // The event tells which stick moved; the position itself comes from the device state, both
    // axes at once.
    const int32_t rawX = left ? state->mLeftStickX : state->mRightStickX;
    const int32_t rawY = left ? state->mLeftStickY : state->mRightStickY;
    const float* zone = m_deadZones[left ? 0 : 1];
    // The raw range is not symmetric: raw 0 maps to about 0.000015, not 0. The dead zone below
    // brings it to exactly 0.
    float x = MapRangeClamped(static_cast<float>(rawX), kRawMin, kRawMax, -1.0f, 1.0f);
    // Negated so that up is negative, as the emulation below expects: raw 32767 maps to 1, becomes
    // -1, and lies under kDPadLow, which sets the up bit.
    float y = -MapRangeClamped(static_cast<float>(rawY), kRawMin, kRawMax, -1.0f, 1.0f);
    x = ApplyAxisDeadZone(x, kStickCentre, zone[0]);
    y = ApplyAxisDeadZone(y, kStickCentre, zone[1]);
    (left ? record.leftX : record.rightX) = x;
    (left ? record.leftY : record.rightY) = y;
    if (left ? m_leftStickAsPad : m_rightStickAsPad) {
        StickAxisToDPad(record, x, kDPadLow, kDPadHigh, kBitLeft, kBitRight);
        StickAxisToDPad(record, y, kDPadLow, kDPadHigh, kBitUp, kBitDown);
    }
}

void InputDeviceManager::OnButtonEvent(JoypadRecord& record, Device* device, uint32_t control) {
    if (control >= kButtonCount) return;
    const uint32_t bit = m_controlToBit[control];
    // A control with no button mapped to it is ignored.
    if (bit >= kButtonCount) return;
    const int32_t value = ControlValue(device, control);
    if (m_digital[bit]) {
        SetBit(record, bit, value != 0, value != 0 ? 255 : 0);
        return;
    }
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    bool on = (record.buttons & mask) != 0;
    // Two thresholds keep a trembling finger from toggling the button. With release 30 and press
    // 60, a value of 61 turns it on, 45 leaves it as it was and 30 turns it off. The thresholds
    // are unsigned, so the comparison is widened to 64 bits; otherwise a negative value would turn
    // into a huge one.
    if (value > static_cast<int64_t>(m_analogPress))
        on = true;
    else if (value <= static_cast<int64_t>(m_analogRelease))
        on = false;
    // The level is held to 0..255 to fit the record's byte.
    SetBit(record, bit, on, static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value));
}

void InputDeviceManager::UpdateAnalogRepress(const uint8_t saved[CTRL_ID_MAX][kButtonCount]) {
    // A hysteresis of 0 switches the whole feature off.
    if (m_repressHysteresis == 0) return;
    const int32_t h = m_repressHysteresis;
    for (uint32_t j = 0; j < CTRL_ID_MAX; ++j) {
        JoypadRecord& record = m_joypads[j];
        if (!record.present) continue;
        for (uint32_t b = 0; b < kButtonCount; ++b) {
            const uint16_t mask = static_cast<uint16_t>(1u << b);
            if (!(m_repressMask & mask)) continue;
            const int32_t cur = record.analog[b];
            const int32_t old = saved[j][b];
            // Lowest level seen since a sharp drop; 0 means that no drop is being followed.
            uint8_t& m = record.repressMinimum[b];
            if (cur < m) m = static_cast<uint8_t>(cur);
            if (cur < static_cast<int64_t>(m_analogPress)) continue;
            // Lets a half-released analog button count as pressed again without going down to the
            // release threshold. With hysteresis 20 and press threshold 50, a fall from 200 to 150
            // in one tick clears the bit and stores 150. At 140 the minimum follows and the bit
            // stays clear; at 165, above 140 + 20, it is set again and reads as a new press.
            if (cur < old - h) {
                record.buttons = static_cast<uint16_t>(record.buttons & ~mask);
                m = static_cast<uint8_t>(cur);
            } else if (m > 0) {
                if (cur > m + h) {
                    record.buttons = static_cast<uint16_t>(record.buttons | mask);
                    m = 0;
                } else {
                    // Cleared on every such tick, because an event may have set the bit again: the
                    // level is still at or above the press threshold.
                    record.buttons = static_cast<uint16_t>(record.buttons & ~mask);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- queries

JoypadRecord* InputDeviceManager::GetJoypad(uint8_t port) {
    // Asking for all ports gives the record of joypad 0. Unlike PresentRecord, this method does
    // not look at the present flag.
    if (port == kPortAll) return &m_joypads[0];
    if (port >= CTRL_ID_MAX) return nullptr;
    const uint8_t joypad = m_portMapping ? m_portMap[port] : port;
    // An empty map slot holds a value past the last joypad and gives null.
    return joypad < CTRL_ID_MAX ? &m_joypads[joypad] : nullptr;
}

bool InputDeviceManager::IsJoypadPresent(uint8_t port) const {
    // For all ports, every one of the joypads must be present.
    if (port == kPortAll) {
        for (const JoypadRecord& record : m_joypads)
            if (!record.present) return false;
        return true;
    }
    return PresentRecord(port) != nullptr;
}

// Shared gate of the button tests: null for a port out of range, an empty slot or an absent pad.
const JoypadRecord* InputDeviceManager::PresentRecord(uint8_t port) const {
    if (port >= CTRL_ID_MAX) return nullptr;
    const uint8_t joypad = m_portMapping ? m_portMap[port] : port;
    if (joypad >= CTRL_ID_MAX || !m_joypads[joypad].present) return nullptr;
    return &m_joypads[joypad];
}

namespace {
// The bits of `mask` that satisfy the mode, or -1 for a mode above 3.
int32_t Satisfying(const JoypadRecord& r, uint16_t mask, uint8_t mode) {
    // For mask 0x0030 with 0x0010 down now and 0x0020 down before: held and just pressed give
    // 0x0010, not held and just released give 0x0020. Results stay within the 16 bits of the mask,
    // so -1 cannot be mistaken for one.
    const uint32_t w = r.buttons;
    const uint32_t p = r.previousButtons;
    switch (mode) {
        case InputDeviceManager::kNotHeld: return mask & ~w;
        case InputDeviceManager::kHeld: return mask & w;
        case InputDeviceManager::kJustPressed: return mask & w & ~p;
        case InputDeviceManager::kJustReleased: return mask & ~w & p;
        default: return -1;
    }
}
}  // namespace

bool InputDeviceManager::TestButton(uint8_t port, uint16_t mask, uint8_t mode) const {
    const JoypadRecord* record = PresentRecord(port);
    if (record == nullptr) return false;
    // True when at least one button of the mask qualifies; an empty mask or an unknown mode gives
    // false.
    return Satisfying(*record, mask, mode) > 0;
}

bool InputDeviceManager::TestButtonsAll(uint8_t port, uint16_t mask, uint8_t mode) const {
    const JoypadRecord* record = PresentRecord(port);
    if (record == nullptr) return false;
    // Every button of the mask must qualify. An empty mask is met by any known mode on a present
    // pad, while -1 for an unknown mode equals no mask.
    return Satisfying(*record, mask, mode) == mask;
}

void InputDeviceManager::GetStickPosition(uint8_t port, uint32_t stickId, float& x, float& y) {
    const JoypadRecord* record = GetJoypad(port);
    // For an absent pad x and y are left untouched, so callers should set them beforehand.
    if (record == nullptr || !record->present) {
        const int32_t mapped = port < CTRL_ID_MAX ? (m_portMapping ? m_portMap[port] : port) : port;
        ReportWarning("InputDeviceManager::GetStickPosition - Testing on invalid controller # %d\n", mapped);
        return;
    }
    // Any id other than kStickLeftId reads the right stick.
    x = stickId == kStickLeftId ? record->leftX : record->rightX;
    y = stickId == kStickLeftId ? record->leftY : record->rightY;
}

void InputDeviceManager::SetVibration(uint8_t port, uint8_t leftLevel, uint8_t rightLevel) {
    if (!IsJoypadConnected(port)) return;
    // A request for all ports drives joypad 0.
    const uint8_t joypad = port == kPortAll ? 0 : m_portMapping ? m_portMap[port] : port;
    if (joypad >= CTRL_ID_MAX || g_devices[joypad] == nullptr) return;
    XboxEffect* effect = g_devices[joypad]->GetEffect();
    if (effect == nullptr) return;
    EffectParams params;  // 65535 and 0 before the read
    effect->GetParams(&params);
    // Widens 0..255 to 0..65535, about 257 per step: 255 gives 65535 and 128 about 32896, with the
    // fraction cut off.
    params.mLeftMotorSpeed = static_cast<uint32_t>(static_cast<int32_t>(leftLevel / 255.0 * 65535.0));
    params.mRightMotorSpeed = static_cast<uint32_t>(static_cast<int32_t>(rightLevel / 255.0 * 65535.0));
    effect->SetParams(&params);
}

// ---------------------------------------------------------------- presses

namespace {
// Process-wide, so that a number never names two presses, whichever manager
// made them.
uint32_t s_lastPress = 0;

// The bit's index, or -1 unless exactly one bit is set: 0x0400 gives 10, 0x0C00 gives -1. The
// check also guarantees that the loop ends.
int32_t SingleBit(uint16_t mask) {
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    int32_t bit = 0;
    while ((mask >> bit) != 1) ++bit;
    return bit;
}
}  // namespace

// The inverse of the port-to-joypad lookup; with mapping on, a pad without a slot gives kNoPad.
uint8_t InputDeviceManager::PortOf(uint32_t joypad) const {
    if (!m_portMapping) return static_cast<uint8_t>(joypad);
    return SlotOf(joypad);
}

void InputDeviceManager::NumberPresses() {
    for (uint32_t j = 0; j < CTRL_ID_MAX; ++j) {
        const JoypadRecord& record = m_joypads[j];
        // Bits down now that were up at the last tick.
        const uint32_t down = static_cast<uint32_t>(record.buttons) & ~static_cast<uint32_t>(record.previousButtons);
        if (down == 0 || !record.present) continue;
        const uint8_t port = PortOf(j);
        for (uint32_t bit = 0; bit < kButtonCount; ++bit) {
            if ((down & (1u << bit)) == 0) continue;
            PressRecord& press = m_presses[j][bit];
            // Replaces the button's previous press, whose number can then no longer be found.
            // Counting starts at 1, leaving 0 to mean no press.
            press = PressRecord{++s_lastPress, false, false};
            // The new number is stored before the callback runs, so the callback can already look
            // it up. Its answer becomes the held flag, overwriting whatever it did to that flag
            // meanwhile.
            press.held = port < CTRL_ID_MAX && m_pressQueue != nullptr &&
                         m_pressQueue(port, static_cast<uint16_t>(1u << bit));
        }
    }
}

int32_t InputDeviceManager::FindPress(uint8_t port, uint32_t press) const {
    // 0 is refused because it stands for no press and must not match a button's record.
    if (press == 0 || port >= CTRL_ID_MAX) return -1;
    const uint8_t joypad = m_portMapping ? m_portMap[port] : port;
    if (joypad >= CTRL_ID_MAX) return -1;
    // Joypad and bit are packed into one index that callers split with / and %: joypad 2, bit 5
    // gives 2 * 16 + 5 = 37.
    for (uint32_t bit = 0; bit < kButtonCount; ++bit)
        if (m_presses[joypad][bit].number == press) return static_cast<int32_t>(joypad * kButtonCount + bit);
    return -1;
}

uint32_t InputDeviceManager::GetPress(uint8_t port, uint16_t mask) const {
    const int32_t bit = SingleBit(mask);
    // PresentRecord has also checked the port and the mapped joypad, so both can be used as
    // indices below.
    if (bit < 0 || PresentRecord(port) == nullptr) return 0;
    const uint8_t joypad = m_portMapping ? m_portMap[port] : port;
    // The latest press stays available after the button has been released or the press taken.
    return m_presses[joypad][bit].number;
}

bool InputDeviceManager::TakePress(uint8_t port, uint32_t press) {
    const int32_t at = FindPress(port, press);
    if (at < 0) return false;
    PressRecord& record = m_presses[at / kButtonCount][at % kButtonCount];
    // One press serves one taker: the first call gets true, later ones false. A number replaced by
    // a newer press of the same button also gives false.
    if (record.taken) return false;
    record.taken = true;
    return true;
}

bool InputDeviceManager::IsPressHeld(uint8_t port, uint32_t press) const {
    const int32_t at = FindPress(port, press);
    // A press that can no longer be found counts as not held.
    return at >= 0 && m_presses[at / kButtonCount][at % kButtonCount].held;
}

void InputDeviceManager::ReleasePress(uint8_t port, uint32_t press) {
    const int32_t at = FindPress(port, press);
    if (at >= 0) m_presses[at / kButtonCount][at % kButtonCount].held = false;
}

const char* InputDeviceManager::GetButtonName(int32_t bit) {
    return bit >= 0 && bit < static_cast<int32_t>(kButtonCount) ? kButtonNames[bit] : nullptr;
}

// ---------------------------------------------------------------- settings

void InputDeviceManager::SetStickDeadZone(int32_t stick, float x, float y) {
    // Stick 0 is the left one and 1 the right, as OnJoypadEvent indexes them. The zones are in the
    // mapped -1..1 units and take effect at the next stick event.
    if (stick != 0 && stick != 1) return;
    m_deadZones[stick][0] = x;
    m_deadZones[stick][1] = y;
}

void InputDeviceManager::SetStickAsDPad(uint8_t stick, bool on) { (stick == 0 ? m_leftStickAsPad : m_rightStickAsPad) = on; }

// Release should lie below press, to leave a band where the button keeps its state. The press
// level is also the floor for UpdateAnalogRepress.
void InputDeviceManager::SetAnalogThresholds(uint32_t release, uint32_t press) {
    m_analogRelease = release;
    m_analogPress = press;
}

// The mask is in record bits, not pad codes.
void InputDeviceManager::SetAnalogRepress(uint8_t hysteresis, uint16_t mask) {
    m_repressHysteresis = hysteresis;
    m_repressMask = mask;
}

void InputDeviceManager::SetPortMapping(bool on) {
    m_portMapping = on;
    // Turning mapping off leaves the map as it is. Turning it on has to sort it, because
    // OnJoypadConnected inserts into an ascending map: {2,0,4,4} becomes {0,2,4,4}.
    if (!on) return;
    // Ascending, the empty slots (4) last: a small insertion sort.
    for (uint32_t i = 1; i < CTRL_ID_MAX; ++i)
        for (uint32_t k = i; k > 0 && m_portMap[k - 1] > m_portMap[k]; --k) {
            const uint8_t t = m_portMap[k];
            m_portMap[k] = m_portMap[k - 1];
            m_portMap[k - 1] = t;
        }
}

ConnectionCallback InputDeviceManager::SetConnectionCallback(ConnectionCallback callback) {
    // The old callback is returned so that the caller can put it back or chain to it.
    const ConnectionCallback previous = m_connectionCallback;
    m_connectionCallback = callback;
    return previous;
}

void InputDeviceManager::MapDefaultButtons() {
    for (uint32_t bit = 0; bit < kButtonCount; ++bit)
        MapButton(bit, kDefaultButtons[bit].code, kDefaultButtons[bit].control);
}

void InputDeviceManager::MapButton(uint32_t bit, uint16_t padButtonCode, uint8_t controlIndex) {
    if (bit >= kButtonCount) return;
    // Each control drives one bit, though several controls may share a bit. An index out of range
    // leaves the control table unchanged.
    if (controlIndex < kButtonCount) m_controlToBit[controlIndex] = bit;
    // A code that is not a single bit of either group leaves the button's digital or analog
    // setting as it was.
    if (IsSingleBit(padButtonCode, kDigitalCodes))
        m_digital[bit] = 1;
    else if (IsSingleBit(padButtonCode, kAnalogCodes))
        m_digital[bit] = 0;
}

void InputDeviceManager::ResetJoypad(uint32_t joypad) {
    if (joypad >= CTRL_ID_MAX) return;
    // Presence is carried over the reset, since it changes with connection events and not with
    // input. Current and previous buttons are reset together, so the reset itself makes no press
    // or release edge.
    const bool present = m_joypads[joypad].present;
    m_joypads[joypad] = JoypadRecord{};
    m_joypads[joypad].present = present;
}
