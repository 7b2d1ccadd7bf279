#pragma once

// The game's questions about the pads, in the game's own terms: logical
// buttons 0-15, the two sticks of a port, and named controller events of the
// port's live configuration. The manager keeps the registry of loaded
// configurations and, per port, a stack of pushed configurations whose top
// one is live; each tick it records every port's pad into a short run-length
// history and matches the top configuration's events against it.
//
// Controller ids: 0-3 one port; 5 all four ports, 7 any port, 8 exactly two.
// Main thread only. Bad ids, buttons, sticks, methods and types are
// reported and answer false (or 0); nothing is indexed with them.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/controllermanager/bitmask.h"
#include "framework/modules/controllermanager/controllereventconfig.h"

struct JoypadRecord;

struct ControllerSettings {
    float deadZone = 0.29f;
    uint32_t triggerHysteresis = 20;
    float directionThreshold = 0.125f;
    float fullThreshold = 0.95f;
    uint32_t debounceFrames = 2;
    uint32_t noDebounceFrames = 0;
    float cardinalSectorWidth = 30.0f;
};

struct StickState {
    float x = 0;
    float y = 0;  // positive down
    float bearing = 0;  // degrees clockwise from up
    float magnitude = 0;
    uint8_t stableDirection = 0;
    uint8_t marker = 0;
    uint8_t lastDirection = 0;
    uint32_t debounce = 0;
    int8_t countdown = 0;
};

struct PadHistoryEntry {
    uint8_t directions[2];
    uint8_t markers[2];
    uint16_t buttons;
    uint32_t duration;  // ms in this state
};

// Direction codes of the pad history and of configurations.
enum : uint8_t {
    DirCenter = 0,
    DirN = 1,
    DirNW = 8,
    DirN_Prime = 9,
    DirNW_Prime = 16,
    DirN_Or_Center = 0x11,
    DirNW_Or_Center = 0x18,
    DirN_Or_N_Prime = 0x19,
    DirNW_Or_NW_Prime = 0x20,
    DirIgnored = 0x21,
    DirNotCenter = 0x22,
};

class ControllerManager : public CEventHandler, public Singleton<ControllerManager> {
public:
    enum : uint32_t { kCtrlNumberSticks = 2, kNumPorts = 4, kHistorySize = 16 };
    enum : uint8_t { kCtrlAll = 5, kCtrlAny = 7, kCtrlTwo = 8 };
    enum EventType : int32_t { kEventType_Undef = -1, kEventType_Happening = 0, kEventType_JustTriggered = 1, kEventType_Max = 2 };
    enum StickActivity : int32_t { STICK_ACTIVITY_UNDEF = -1, STICK_ACTIVITY_IDLE = 0, STICK_ACTIVITY_ACTIVE = 1, STICK_ACTIVITY_MAX = 2 };

    struct ControllerInfo {
        std::deque<ControllerEventConfig*> stack;  // back is the top
        StickState sticks[kCtrlNumberSticks];
        PadHistoryEntry history[kHistorySize];
        uint32_t newest = 0;
        std::unique_ptr<Bitmask> eventMask;
        std::unique_ptr<Bitmask> lastFrameEventMask;
    };

    explicit ControllerManager(Zu::Allocator::IAllocator* pAllocator);
    ~ControllerManager() override;

    void HandleEvents(const CMsg& msg) override;
    void Update();
    float GetStickDeadZone() const { return m_settings.deadZone; }

    // ---- configurations
    bool RegisterConfig(ControllerEventConfig* pConfig);
    // Only the configuration registered under its name is removed: a
    // duplicate that was refused leaves the first one registered.
    bool UnregisterConfig(ControllerEventConfig* pConfig);
    // Takes a configuration off every port's stack (each reference
    // released), so that it can be freed.
    void RemoveFromStacks(ControllerEventConfig* pConfig);
    const char* FindEventConfig(const Guid& resourceId) const;
    bool PushEventConfig(uint8_t port, const char* name);
    bool PopEventConfig(uint8_t port, const char* name);
    bool HasEventConfig(uint8_t port) const;
    ControllerEventConfig* GetTopConfig(uint8_t port) const;

    // ---- events
    bool IsEventHappening(uint8_t controllerId, uint32_t eventHash);
    bool IsEventJustTriggered(uint8_t controllerId, uint32_t eventHash);
    bool CheckEventActivityAll(uint8_t controllerId, uint32_t eventHash, uint32_t type);
    bool CheckEventActivity(uint8_t port, uint32_t eventHash, uint32_t type);

    // ---- buttons
    bool TestButton(uint8_t controllerId, int32_t button, uint8_t mode);
    bool IsButtonDown(uint8_t id, int32_t button) { return TestButton(id, button, 1); }
    bool IsButtonJustPressed(uint8_t id, int32_t button) { return TestButton(id, button, 2); }
    bool IsButtonJustReleased(uint8_t id, int32_t button) { return TestButton(id, button, 3); }
    static uint16_t GetButtonMask(int32_t button);

    // ---- sticks
    void GetStickPosition(uint8_t port, int32_t stick, float& x, float& y);
    float GetStickMagnitude(uint8_t port, int32_t stick) const;
    float GetStickAngle(uint8_t port, int32_t stick) const;
    bool TestStickActivity(uint8_t controllerId, int32_t stick, uint8_t method);
    bool IsStickActive(uint8_t id, int32_t stick) { return TestStickActivity(id, stick, 1); }
    bool IsStickIdle(uint8_t id, int32_t stick) { return TestStickActivity(id, stick, 0); }

    // ---- pad history and event patterns
    void RecordPadState(const JoypadRecord& joypad, uint8_t port);
    void EvaluateEvents(uint8_t port);
    // Virtual so that a benchmark can put the step-by-step match in its place.
    virtual bool MatchEvent(uint32_t eventIndex, uint8_t port);
    // The step-by-step backward match: three ways at every satisfied step.
    // MatchEvent gives the same answers, remembering each (entry, step).
    bool MatchPadPattern(int32_t acc, uint32_t start, uint32_t index, const PadHistoryEntry* history,
                         const ControllerEventStep* first, const ControllerEventStep* step);
    void ResetControllerInfo(uint8_t port);
    void SetStickDebounce(uint8_t port, uint32_t flag);
    uint8_t GetStickDirection(uint8_t port, int32_t stick) const;
    void ClassifyStick(float x, float y, StickState& stick) const;
    const ControllerInfo& GetInfo(uint8_t port) const { return m_CMI[port < kNumPorts ? port : 0]; }

    static ControllerManager& GetSingleton() { return Singleton<ControllerManager>::GetSingleton(); }

private:
    typedef std::map<uint32_t, ControllerEventConfig*, std::less<uint32_t>,
                     StlIAllocatorAdapter<std::pair<const uint32_t, ControllerEventConfig*>>>
        ConfigMap;

    void UpdateStickTables(uint8_t port, const JoypadRecord& joypad);
    bool EvaluateSpecialController(uint8_t controllerId, uint32_t count);
    bool TestStickActivityByType(uint8_t port, int32_t stick, uint8_t method);
    void TellEditor(uint8_t port);

    ControllerInfo m_CMI[kNumPorts];
    Zu::Allocator::IAllocator* m_pAllocator;
    std::unique_ptr<ConfigMap> m_ConfigMap;
    ControllerSettings m_settings;
    float m_stickMagnitudes[kNumPorts][kCtrlNumberSticks] = {};
    float m_stickAngles[kNumPorts][kCtrlNumberSticks] = {};
};

