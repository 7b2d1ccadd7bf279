#pragma once

// NPCShotPainSM ("ShotPainST"): the NPC's flinch. It reads the last damage
// the knowledge kept, picks a pain animation from the kind of damage, where
// it came from, the bone hit, the NPC's gun and stance, plays it (turning
// toward the attacker for most gun pains) and ends with the animation. A
// new pain interrupt more than 0.5 s into the animation restarts it with
// the newer damage; one sooner is taken and ignored. The behind and
// stance flags only ever gain bits over one machine's life, so a restart
// keeps what earlier hits set. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class DamageData;
class Entity;

namespace TOVU::StateMachineSys {

class NPCShotPainSM : public NPCMachine<NPCShotPainSM, NPCSM_NPCShotPain> {
public:
    static constexpr const char* kTableName = "ShotPainST";
    static constexpr const char* kMachineName = "NPCShotPainSM";
    enum : uint32_t { FLAG_CROUCHED = 0x1, FLAG_CLOSE = 0x4, FLAG_TURN = 0x8 };
    enum : uint32_t { DAMAGE_SMASH = 16, DAMAGE_THROW = 32, DAMAGE_BULLETPROOF = 64 };
    // Within this squared distance (6.096 m) a hit is close range.
    static constexpr float kCloseDistSq = 37.161217f;
    static constexpr float kRestartAfterSeconds = 0.5f;
    static constexpr int32_t kPainCountMetric = 2;
    static constexpr int32_t kPainDamageMetric = 3;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // Records the hit: its type, whether its source object and its attacker
    // stood behind the NPC, the close-range and crouched flags and the bone.
    void SetDamage(const DamageData& damage, bool crouched);
    // The pain animation; *pTurn says whether the NPC turns toward the
    // attacker while it plays.
    const char* GetPainAnim(bool* pTurn) const;

    uint32_t GetFlags() const { return m_flags; }

private:
    void StartPain();

    uint32_t m_damageType = 1;
    uint32_t m_sourceBehind = 0;
    uint32_t m_attackerBehind = 0;
    SafePtr<Entity> m_pAttacker;
    uint32_t m_hitPart = 0;
    uint32_t m_flags = 0;
};

}  // namespace TOVU::StateMachineSys
