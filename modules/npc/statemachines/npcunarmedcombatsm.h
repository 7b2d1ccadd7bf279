#pragma once

// UnarmedCombatSM ("UnarmedCombatST"): an NPC without a gun idles facing
// its target; the parent table decides when the fight ends. Main thread
// only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class UnarmedCombatSM : public CombatNPCSM {
public:
    static constexpr uint32_t kClassID = NPCSM_UnarmedCombat;
    static constexpr const char* kTableName = "UnarmedCombatST";
    static constexpr const char* kMachineName = "UnarmedCombatSM";

    UnarmedCombatSM(uint32_t tableID, const TypedPtrData* pSMParams) : CombatNPCSM(tableID, pSMParams) {}
    static StateMachine* Create(uint32_t tableID, void* pInitData);
    static bool BuildStateTable(IAllocator* pAllocator);

    uint32_t GetClassID() const override { return kClassID; }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
};

}  // namespace TOVU::StateMachineSys
