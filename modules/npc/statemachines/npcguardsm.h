#pragma once

// NPCGuardSM: the top machine of a guard NPC, running "NPCGuardST". The
// guard's patrol, search and combat states grow here; until then the
// table holds one state, in which the guard stands. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class NPCGuardSM : public CombatNPCSM {
public:
    static constexpr uint32_t kClassID = NPCSM_NPCGuard;
    static constexpr const char* kTableName = "NPCGuardST";
    static constexpr const char* kMachineName = "NPCGuardSM";

    NPCGuardSM(uint32_t tableID, const TypedPtrData* pSMParams) : CombatNPCSM(tableID, pSMParams) {}
    static StateMachine* Create(uint32_t tableID, void* pInitData);
    // Registers the table under its class; false when it exists already
    // (asserted) or the manager refuses it.
    static bool BuildStateTable(IAllocator* pAllocator);

    uint32_t GetClassID() const override { return kClassID; }
};

}  // namespace TOVU::StateMachineSys
