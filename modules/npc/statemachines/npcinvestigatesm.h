#pragma once

// InvestigateSM ("InvestigateST"): a relaxed NPC reacts to the knowledge's
// current disturbance. A sound that turns heads (kinds 2, 3 and 10) turns
// it toward what it heard first; kind 6 makes it look around where it
// stands; any other kind sends it walking at once to the graph node nearest
// the place, which it marks investigated on the way. An NPC that finishes
// turning toward a disturbance someone else already went to look at stays
// where it is. Exits without an enemy found set the alert state back to
// calm; every exit removes the machine, and it ends early once the alert
// state moves on from suspicious.
//
// Without a disturbance (the shared pool was full) the walk has nowhere to
// go: the path child asserts "nodeHandle" and ends where it stands, and the
// look-around that follows ends without an enemy. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class InvestigateSM : public NPCMachine<InvestigateSM, NPCSM_Investigate> {
public:
    static constexpr const char* kTableName = "InvestigateST";
    static constexpr const char* kMachineName = "InvestigateSM";
    // The disturbance kind that looks around at once, and the kind whose
    // look-around ends by picking an item up.
    static constexpr uint32_t kKindLookAround = 6;
    static constexpr uint32_t kKindPickup = 5;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The look-around animation for the NPC's gun.
    const char* GetLookAroundAnim() const;

private:
    // The knowledge's disturbance is of the kind; false without one.
    bool IsDisturbanceKind(uint32_t kind) const;
};

}  // namespace TOVU::StateMachineSys
