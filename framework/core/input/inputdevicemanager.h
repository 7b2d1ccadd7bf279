#pragma once

// The one place where the game touches its pads. Once a frame Update polls
// the core runtime's input interface, drains its events and keeps, for each
// of four joypads, a record: both sticks in -1..+1 after a dead zone, the
// button word with the word of the previous frame, an analog value per
// button and a present flag. Ports reach the records through a port map that
// gives the first connected pads ports 0, 1, ... in ascending joypad order.
// It numbers every press, so that a press is acted on once by whichever of
// its readers takes it (see Presses below), and carries the vibration levels
// to the pads' motors.
//
// Main thread only. Ports outside the table, a slot without a pad and bit
// numbers of 16 or more answer false or null; nothing is indexed with them.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

namespace BasaltInput {
class Interface;
class Device;
}  // namespace BasaltInput

namespace TOVU::Framework {
inline constexpr uint32_t CTRL_ID_MAX = 4;
}

struct JoypadRecord {
    float leftX;
    float leftY;  // -1 up .. +1 down: the pad's axis is negated
    float rightX;
    float rightY;
    uint16_t buttons;
    uint16_t previousButtons;
    uint8_t analog[16];
    uint8_t repressMinimum[16];  // 0: no dip pending
    bool present;
};

// Told after each connection (1) and disconnection (0): the port-map slot that
// holds the pad (4 when none does), the joypad index and 0.
typedef void (*ConnectionCallback)(uint8_t slot, uint32_t connected, uint32_t joypad, uint32_t reserved);

class InputDeviceManager : public CEventHandler, public Singleton<InputDeviceManager> {
public:
    enum : uint8_t { kPortAll = 5, kNoPad = 4 };
    enum : uint32_t { kButtonCount = 16, kStickLeftId = 14 };
    // Button-test modes.
    enum : uint8_t { kNotHeld = 0, kHeld = 1, kJustPressed = 2, kJustReleased = 3 };

    explicit InputDeviceManager(bool portMapping);
    ~InputDeviceManager() override;

    // The running and paused ticks read the pads.
    void HandleEvents(const CMsg& msg) override;
    void Update(float deltaSeconds);

    JoypadRecord* GetJoypad(uint8_t port);
    bool IsJoypadPresent(uint8_t port) const;
    bool IsJoypadConnected(uint8_t port) const { return IsJoypadPresent(port); }
    bool TestButton(uint8_t port, uint16_t mask, uint8_t mode) const;
    bool TestButtonsAll(uint8_t port, uint16_t mask, uint8_t mode) const;
    // Stick 14 is the left stick, any other the right one. A port without a
    // present record is reported and leaves the outputs alone.
    void GetStickPosition(uint8_t port, uint32_t stickId, float& x, float& y);

    // Presses. The update in which a button goes down gives that press a
    // number, unique in the process, that its readers carry with it (the
    // UI's input queue keeps it beside its pair). A press is taken once: the
    // first TakePress of its number answers true and every later one false,
    // so two readers of one button (the game's screens and the debug menu
    // read Start) never both act on one press. A reader that queues presses
    // to act on them later (the screens' input) is the press queue: a press
    // it answers for is held from its birth, before any reader of that tick,
    // until the queue releases it, and the other readers leave a held press
    // alone meanwhile. A newer press of the same button makes an older one
    // stale: it can no longer be taken and is held by nobody.
    typedef bool (*PressQueue)(uint8_t port, uint16_t mask);
    void SetPressQueue(PressQueue queue) { m_pressQueue = queue; }
    PressQueue GetPressQueue() const { return m_pressQueue; }
    // The newest press of the one button `mask` names on the port; 0 for
    // none, or a mask of other than one button.
    uint32_t GetPress(uint8_t port, uint16_t mask) const;
    bool TakePress(uint8_t port, uint32_t press);
    bool IsPressHeld(uint8_t port, uint32_t press) const;
    // Nothing for a press that is not held.
    void ReleasePress(uint8_t port, uint32_t press);
    void SetVibration(uint8_t port, uint8_t leftLevel, uint8_t rightLevel);
    static const char* GetButtonName(int32_t bit);

    void SetStickDeadZone(int32_t stick, float x, float y);
    void SetStickAsDPad(uint8_t stick, bool on);
    void SetAnalogThresholds(uint32_t release, uint32_t press);
    void SetAnalogRepress(uint8_t hysteresis, uint16_t mask);
    void SetPortMapping(bool on);
    ConnectionCallback SetConnectionCallback(ConnectionCallback callback);

    void MapDefaultButtons();
    // Bits of 16 and above are ignored.
    void MapButton(uint32_t bit, uint16_t padButtonCode, uint8_t controlIndex);
    void ResetJoypad(uint32_t joypad);

    // The core runtime's enumeration callback: joypads enter the device table.
    static int32_t EnumDevice(BasaltInput::Device* device, uintptr_t userData, BasaltInput::Interface* in);
    static uint32_t GetJoypadId(BasaltInput::Device* device);

    // Read-only views for tests and tools.
    uint8_t GetPortMapSlot(uint32_t slot) const { return slot < 4 ? m_portMap[slot] : uint8_t{kNoPad}; }
    bool GetPortMapping() const { return m_portMapping; }

private:
    void DispatchEvent(const void* event);
    void OnJoypadConnected(uint32_t joypad);
    void OnJoypadDisconnected(uint32_t joypad);
    void OnJoypadEvent(const void* event);
    void OnButtonEvent(JoypadRecord& record, BasaltInput::Device* device, uint32_t control);
    void CreateVibrationEffect(uint32_t joypad);
    void UpdateAnalogRepress(const uint8_t saved[4][16]);
    // Numbers the buttons that went down in this update; the press queue
    // says which it holds.
    void NumberPresses();
    // Where the press on the port is recorded (joypad x 16 + bit) while it is
    // its button's newest, else -1.
    int32_t FindPress(uint8_t port, uint32_t press) const;
    uint8_t PortOf(uint32_t joypad) const;
    uint8_t SlotOf(uint32_t joypad) const;
    // The present record of a port 0-3, or null.
    const JoypadRecord* PresentRecord(uint8_t port) const;

    uint32_t m_analogRelease = 0;
    uint32_t m_analogPress = 1;
    uint16_t m_repressMask = 0;
    uint8_t m_repressHysteresis = 0;
    bool m_leftStickAsPad = false;
    bool m_rightStickAsPad = false;
    bool m_portMapping;
    BasaltInput::Interface* m_InputInterface = nullptr;
    JoypadRecord m_joypads[4] = {};
    uint8_t m_portMap[4] = {kNoPad, kNoPad, kNoPad, kNoPad};
    uint32_t m_controlToBit[16] = {};
    uint8_t m_digital[16] = {};
    float m_deadZones[2][2] = {{0.05f, 0.05f}, {0.05f, 0.05f}};
    ConnectionCallback m_connectionCallback = nullptr;
    struct PressRecord {
        uint32_t number = 0;
        bool taken = false;
        bool held = false;
    };
    PressRecord m_presses[4][16] = {};
    PressQueue m_pressQueue = nullptr;
};

namespace Input {
inline InputDeviceManager* GetSingletonPtr() { return InputDeviceManager::GetSingletonPtr(); }
}  // namespace Input
