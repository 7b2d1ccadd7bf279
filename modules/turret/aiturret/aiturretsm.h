#pragma once

// The AI turret machines. The master ("aiTurretMasterStateTable") wakes,
// scans through its child scan machine ("aiTurretScanStateTable"), tracks
// a seen target on both axes, searches toward where it last saw it, reacts
// to pain and returns to its rest angles; the slave
// ("aiTurretSlaveStateTable") does the same without a scan, waiting in
// "wakeup" for the target its turret is given, and does not turn while
// searching. They act only through the turret's operations.
//
// Each build function asserts that its table is not registered yet, builds
// it and registers the machine type. A machine bound to an entity that is
// not an AITurretBase fails the cast ("bValid && pVoid"); every handler of
// a machine without its turret asserts "pTurret" and does nothing.
// Main thread only, inside the turret's update.

#include <cstdint>

#include "common/allocator.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

class AITurretBase;

namespace TOVU::StateMachineSys {

class AITurretSM : public AnimateStateMachine {
public:
    AITurretSM(uint32_t tableID, const TypedPtrData* pSMParams);
    AITurretBase* GetTurret() const { return m_pTurret; }

protected:
    AITurretBase* m_pTurret = nullptr;
};

class AITurretScanSM : public BoundMachine<AITurretScanSM, 0xF6C3C425, AITurretSM> {
public:
    static constexpr const char* kTableName = "aiTurretScanStateTable";
    static constexpr const char* kMachineName = "AITurretScanSM";
    enum : uint32_t {
        MSG_RIGHT_ENTER = 12,
        MSG_RIGHT_UPDATE = 13,
        MSG_RIGHT_EXIT = 14,
        MSG_LEFT_ENTER = 15,
        MSG_LEFT_UPDATE = 16,
        MSG_LEFT_EXIT = 17,
        MSG_PAUSE_ENTER = 18,
        MSG_PAUSE_UPDATE = 19,
        MSG_PAUSE_EXIT = 20,
        COND_PAUSED_AT_NEGATIVE = 10,
        COND_PAUSED_AT_POSITIVE = 11,
        COND_AT_NEGATIVE = 13,
        COND_AT_POSITIVE = 14,
    };

    using BoundMachine::BoundMachine;
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The master's settings as the child is attached.
    void Reset(uint32_t pauseTimeMs);
    float GetScanValue() const { return m_scanValue; }
    uint32_t GetPauseTime() const { return m_pauseTime; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    uint32_t m_pauseTime = 0;
    uint32_t m_pauseStart = 0;
    float m_scanValue = 0.0f;
};

class AITurretMasterSM : public BoundMachine<AITurretMasterSM, 0x8D960864, AITurretSM> {
public:
    static constexpr const char* kTableName = "aiTurretMasterStateTable";
    static constexpr const char* kMachineName = "AITurretMasterSM";
    static constexpr uint32_t kPainSpacingMs = 2000;
    enum : uint32_t {
        MSG_WAKEUP_ENTER = 11,
        MSG_WAKEUP_UPDATE = 12,
        MSG_WAKEUP_EXIT = 13,
        MSG_SCAN_ENTER = 14,
        MSG_SCAN_UPDATE = 15,
        MSG_SCAN_EXIT = 16,
        MSG_TRACK_ENTER = 20,
        MSG_TRACK_UPDATE = 21,
        MSG_TRACK_EXIT = 22,
        MSG_SEARCH_ENTER = 23,
        MSG_SEARCH_UPDATE = 24,
        MSG_SEARCH_EXIT = 25,
        MSG_PAIN_ENTER = 26,
        MSG_PAIN_UPDATE = 27,
        MSG_PAIN_EXIT = 28,
        MSG_RESET_ENTER = 29,
        MSG_RESET_UPDATE = 30,
        MSG_RESET_EXIT = 31,
        COND_HAS_TARGET = 10,
        COND_NO_TARGET = 11,
        COND_SEES_TARGET = 12,
        COND_LOST_TARGET = 13,
        COND_SEARCH_OVER = 18,
        COND_PAIN = 19,
        COND_PAIN_OVER = 20,
        COND_AT_REST = 21,
    };

    using BoundMachine::BoundMachine;
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // Hands a scan child the scan pause and resets it.
    void OnChildCreated(StateMachine* pChild) override;

    // Scan pause, a second time (the turrets pass 1000), search time and
    // focus time, all ms; resets rest reached. Only the scan pause and the
    // search time take part in these tables.
    void Configure(uint32_t scanPauseMs, uint32_t secondMs, uint32_t searchTimeMs, uint32_t focusTimeMs);
    uint32_t GetSearchTime() const { return m_searchTime; }
    uint32_t GetScanPause() const { return m_scanPause; }
    uint32_t GetLastPainCheck() const { return m_lastPainCheck; }
    bool IsRestReached() const { return m_restReached; }
    const QvV3d& GetLastTargetAimPoint() const { return m_lastTargetAimPoint; }

    static bool BuildStateTable(IAllocator* pAllocator);

protected:
    QvV3d m_lastTargetAimPoint = {0.0f, 0.0f, 0.0f};
    uint32_t m_searchTime = 0;
    uint32_t m_scanPause = 0;
    uint32_t m_secondTime = 0;
    uint32_t m_focusTime = 0;
    uint32_t m_lastPainCheck = 0;
    bool m_restReached = false;
};

class AITurretSlaveSM : public BoundMachine<AITurretSlaveSM, 0xD3C341F6, AITurretMasterSM> {
public:
    static constexpr const char* kTableName = "aiTurretSlaveStateTable";
    static constexpr const char* kMachineName = "AITurretSlaveSM";

    using BoundMachine::BoundMachine;
    // The search state's messages do nothing here.
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    static bool BuildStateTable(IAllocator* pAllocator);
};

}  // namespace TOVU::StateMachineSys
