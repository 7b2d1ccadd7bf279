#pragma once

// One abseil descent. "AbseilST" takes the knowledge's candidate abseil node,
// walks to it, hooks on 3 m out along its facing with gravity off and runs
// "AbseilCombatST" (hang, turn, fire, reload and slide down in stages by
// the abseiler's mode) until the proxy stands on ground, then lands and
// releases the node. Pain on the rope runs "AbseilPainST", death
// "AbseilFallingDeathST". However the descent ends, the node is released,
// gravity restored and the abseiling flag cleared. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class NPCAbseil;

namespace TOVU::StateMachineSys {

class AbseilSM : public NPCMachine<AbseilSM, NPCSM_Abseil> {
public:
    static constexpr const char* kTableName = "AbseilST";
    static constexpr const char* kMachineName = "AbseilSM";
    static constexpr uint32_t kStateAbseiling = 23;
    // The hook-on point lies this far out along the node's facing.
    static constexpr float kLaunchOut = 3.0f;

    using BoundMachine::BoundMachine;
    ~AbseilSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

private:
    // Gravity back on, the abseiling flag clear.
    void Unhook();
};

class AbseilCombatSM : public NPCMachine<AbseilCombatSM, NPCSM_AbseilCombat> {
public:
    static constexpr const char* kTableName = "AbseilCombatST";
    static constexpr const char* kMachineName = "AbseilCombatSM";
    static constexpr uint32_t kFireSpacingMs = 800;
    static constexpr float kFireJitterMs = 1000.0f;

    // Built on an NPC that is no abseiler it reports "bValid && pVoid" and
    // hangs without descending.
    AbseilCombatSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~AbseilCombatSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool CanStartDescent() const;
    bool ShouldStopDescent() const;
    float GetHeightOffset() const { return m_heightOffset; }
    uint32_t GetNextFireTime() const { return m_nextFireTime; }

private:
    uint32_t m_nextFireTime = 0;
    SafePtr<NPCAbseil> m_pNPCAbseil;
    float m_heightOffset = 0.0f;
};

class AbseilPainSM : public NPCMachine<AbseilPainSM, NPCSM_AbseilPain> {
public:
    static constexpr const char* kTableName = "AbseilPainST";
    static constexpr const char* kMachineName = "AbseilPainSM";
    static constexpr float kRestartAfter = 0.2f;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

class AbseilFallingDeathSM : public NPCMachine<AbseilFallingDeathSM, NPCSM_AbseilFallingDeath> {
public:
    static constexpr const char* kTableName = "AbseilFallingDeathST";
    static constexpr const char* kMachineName = "AbseilFallingDeathSM";
    static constexpr uint32_t kNumLaunchAnims = 3;
    static constexpr uint32_t kGroundProbeMs = 250;
    static constexpr float kGroundProbeDepth = 1.0f;
    static const char* const s_launchAnims[kNumLaunchAnims];

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The launch animation of a draw in [0, limit]; a draw of the limit
    // itself stays on the last one.
    static uint32_t LaunchAnimIndex(float draw);

private:
    bool IsGroundClose(uint32_t gameTimeMs);

    uint32_t m_nextGroundProbe = 0;
};

}  // namespace TOVU::StateMachineSys
