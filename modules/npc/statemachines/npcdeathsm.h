#pragma once

// The NPC's death: DeathSM ("DeathST") plays the death animation chosen
// from the killing blow (a blow of type 2 plays none), counts the death in
// metric 5, waits a second and removes the NPC. FallingDeathSM
// ("FallingDeathST") plays a falling cycle until a capsule sweep below the
// NPC meets ground, lands, waits and removes it. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class DamageData;

namespace TOVU::StateMachineSys {

class DeathSM : public NPCMachine<DeathSM, NPCSM_Death> {
public:
    static constexpr const char* kTableName = "DeathST";
    static constexpr const char* kMachineName = "DeathSM";
    // A blow of this type kills without a death animation.
    static constexpr uint32_t kNoAnimDamageType = 2;
    static constexpr int32_t kDeathMetric = 5;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The hit, the stance (crouched: state flag 7) and whether the blow's
    // instigator stood in front of the NPC.
    void RecordDeath(const DamageData& damage);
    // "death", or a head-shot death for a blow to the head.
    const char* GetDeathAnim() const;

private:
    uint32_t m_hitPart = 0;
    uint32_t m_crouched = 0;
    uint32_t m_hitFromFront = 0;
};

class FallingDeathSM : public NPCMachine<FallingDeathSM, NPCSM_FallingDeath> {
public:
    static constexpr const char* kTableName = "FallingDeathST";
    static constexpr const char* kMachineName = "FallingDeathSM";
    static constexpr uint32_t kProbeIntervalMs = 250;
    static constexpr float kMinProbeDepth = 0.02f;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // At most every 250 ms: whether the capsule swept the probe depth below
    // the NPC hits something; false between probes.
    bool IsGroundClose(uint32_t gameTimeMs);

    const char* GetFallingAnim() const { return m_pFallingAnim; }
    const char* GetLandingAnim() const { return m_pLandingAnim; }
    float GetProbeDepth() const { return m_probeDepth; }

private:
    void ChooseFall();

    uint32_t m_nextProbeMs = 0;
    float m_probeDepth = 0.0f;
    const char* m_pFallingAnim = nullptr;
    const char* m_pLandingAnim = nullptr;
};

}  // namespace TOVU::StateMachineSys
