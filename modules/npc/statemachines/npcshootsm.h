#pragma once

// The machines that make an NPC fire, each living for one burst or launch:
// - ShootSM ("ShootST") looks at the active gun and runs a burst (bullets)
//   or a launch (projectiles); without a gun it waits in "init".
// - BurstFireSM ("BurstFireST": animated shots; "BurstFireNoAnimST": shots
//   while moving, one per use interval) holds the NPC's firing flag
//   (state flag 1) from its first state until it is destroyed. The burst
//   length is fixed once; the shots available only shrink.
// - ProjectileFireSM ("ProjectileFireST") turns to the aim point, then
//   launches once.
// A team-mate in the line of fire ends a burst or launch before any shot,
// raising interrupt 0x20 at the root of the NPC's tree.
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"
#include "vandre/src/qvvector.h"

class Entity;
class Gun;

namespace TOVU::StateMachineSys {

class ShootSM : public NPCMachine<ShootSM, NPCSM_Shoot> {
public:
    static constexpr const char* kTableName = "ShootST";
    static constexpr const char* kMachineName = "ShootSM";
    enum : uint32_t { FLAG_SIDE_PROBE_AIM = 0x2 };

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // Stores the shoot animation; sets (never resets) the side-probe aim.
    void Setup(const char* pShootAnim, bool sideProbeAim);
    const char* GetShootAnim() const { return m_pShootAnim; }
    uint32_t GetFlags() const { return m_flags; }

private:
    const char* m_pShootAnim = nullptr;
    uint32_t m_flags = 0;
};

class BurstFireSM : public NPCMachine<BurstFireSM, NPCSM_BurstFire> {
public:
    static constexpr const char* kTableName = "BurstFireST";
    static constexpr const char* kNoAnimTableName = "BurstFireNoAnimST";
    static constexpr const char* kMachineName = "BurstFireSM";
    static constexpr uint32_t kInterruptShotBlocked = 0x20;
    static constexpr float kFacingCos = 0.966f;
    // Seconds the friends' line test looks ahead.
    static constexpr float kBlockLookAhead = 0.5f;

    // Asserts "pGun": built on an NPC without an active gun it ends on
    // its first state without firing.
    BurstFireSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~BurstFireSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);
    static bool BuildNoAnimStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetAnim(const char* pFireAnim) { m_pFireAnim = pFireAnim; }
    // A burst of this many shots in place of the length the clip decides.
    void SetBurstCount(int32_t count) { m_burstLength = count; }
    // True without a target, else when the target lies within about 15
    // degrees of the NPC's facing, heights ignored.
    bool IsFacingTarget() const;
    // A team-mate stands in the line from the NPC's box centre to the
    // target's.
    bool IsShotBlocked(Entity* pTarget) const;

    // The burst bounds of a clip: n x 0.15 and n x 0.35 (the single
    // precision constants, multiplied in double), truncated. A clip of 0
    // asserts "nClipSize > 0" and gives 0, 0.
    static void GetBurstBounds(int32_t clipSize, int32_t* pLo, int32_t* pHi);
    // The length for a draw in [0, 1]: lo + draw x (hi - lo), all the shots
    // available when it exceeds them or would leave fewer than lo.
    static int32_t ChooseBurstLength(int32_t clipSize, int32_t shotsAvailable, float draw);

    int32_t GetShotsAvailable() const { return m_shotsAvailable; }
    int32_t GetShotsFired() const { return m_shotsFired; }
    int32_t GetBurstLength() const { return m_burstLength; }

private:
    void StartBurst();
    // The shot's bookkeeping: the clip caps the shots available.
    void CountShot(Gun* pGun);

    const char* m_pFireAnim = nullptr;
    int32_t m_shotsAvailable = 0;
    int32_t m_shotsFired = 0;
    int32_t m_burstLength = -1;
    float m_shotInterval = 0.0f;
};

class ProjectileFireSM : public NPCMachine<ProjectileFireSM, NPCSM_ProjectileFire> {
public:
    static constexpr const char* kTableName = "ProjectileFireST";
    static constexpr const char* kMachineName = "ProjectileFireSM";
    static constexpr float kFacingCos = 0.999f;
    enum : uint32_t { FLAG_USE_SIDE_PROBE_POINT = 0x1 };

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetAnim(const char* pFireAnim) { m_pFireAnim = pFireAnim; }
    void SetUseSideProbePoint(bool on);
    uint32_t GetFlags() const { return m_flags; }
    const QvV3d& GetAimPosition() const { return m_aimPosition; }

private:
    QvV3d m_aimPosition{0, 0, 0};
    const char* m_pFireAnim = nullptr;
    uint32_t m_flags = 0;
};

// The gun's muzzle points at the target within about 15 degrees; asserts
// "pGun && pTargetEnt" and answers false without either.
bool IsGunAimedAtTarget(Gun* pGun, Entity* pTargetEnt);

}  // namespace TOVU::StateMachineSys
