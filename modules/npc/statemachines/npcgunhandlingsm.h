#pragma once

// The one-shot gun handling children that NPC tables start whenever an NPC
// takes out, puts away or reloads a gun. Each plays one animation chosen
// from the gun and the stance, applies the weapon change on entering
// "done" (never before: a parent that removes the machine early leaves the
// gun as it was) and removes itself from the tree:
// - DrawGunSM ("DrawGunST") makes its target gun the active item;
// - HolsterGunSM ("HolsterGunST") empties the active item;
// - ReloadGunSM ("ReloadGunST") refills the active gun's clip, and on
//   destruction, also when cut short, puts the gun back in the right hand.
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class Gun;

namespace TOVU::StateMachineSys {

// What the three share: the transition to "done" at the animation's end
// (the draw also ends at once without a gun).
class GunHandlingSM : public CombatNPCSM {
public:
    using CombatNPCSM::CombatNPCSM;

    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

class DrawGunSM : public NPCMachine<DrawGunSM, NPCSM_DrawGun, GunHandlingSM> {
public:
    static constexpr const char* kTableName = "DrawGunST";
    static constexpr const char* kMachineName = "DrawGunSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // Parents call it from their child set-up with the NPC's first gun.
    void SetTargetGun(Gun* pGun);
    Gun* GetTargetGun() const;
    // By the gun's animation type and the crouched flag; none without a gun.
    const char* GetDrawAnim() const;

private:
    SafePtr<Gun> m_pTargetGun;
};

class HolsterGunSM : public NPCMachine<HolsterGunSM, NPCSM_HolsterGun, GunHandlingSM> {
public:
    static constexpr const char* kTableName = "HolsterGunST";
    static constexpr const char* kMachineName = "HolsterGunSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
};

class ReloadGunSM : public NPCMachine<ReloadGunSM, NPCSM_ReloadGun, GunHandlingSM> {
public:
    static constexpr const char* kTableName = "ReloadGunST";
    static constexpr const char* kMachineName = "ReloadGunSM";

    using BoundMachine::BoundMachine;
    ~ReloadGunSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
};

}  // namespace TOVU::StateMachineSys
