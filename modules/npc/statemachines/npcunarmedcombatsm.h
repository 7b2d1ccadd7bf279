#pragma once

// UnarmedCombatSM ("UnarmedCombatST"): an NPC without a gun idles facing
// its target; the parent table decides when the fight ends. Main thread
// only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class UnarmedCombatSM : public NPCMachine<UnarmedCombatSM, NPCSM_UnarmedCombat> {
public:
    static constexpr const char* kTableName = "UnarmedCombatST";
    static constexpr const char* kMachineName = "UnarmedCombatSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
};

}  // namespace TOVU::StateMachineSys
