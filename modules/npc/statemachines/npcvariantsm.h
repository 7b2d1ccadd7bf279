#pragma once

// The top machines of the NPC variants. "NPCBazookaST" patrols, searches
// where it stands and fights with a projectile weapon; "NPCAbseilST" guards
// on the ground and, while its knowledge holds a free abseil node and the
// target is far enough below, runs one abseil descent ("AbseilST"). Both
// hand death, pain and the fights to the shared child tables, whose
// transitions run with theirs. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class NPCAbseil;

namespace TOVU::StateMachineSys {

class NPCBazookaSM : public NPCMachine<NPCBazookaSM, NPCSM_NPCBazooka> {
public:
    static constexpr const char* kTableName = "NPCBazookaST";
    static constexpr const char* kMachineName = "NPCBazookaSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    // The rocket launcher's fire position keeps to the NPC's waypoints.
    void OnChildCreated(StateMachine* pChild) override;

private:
    bool IsInCombat() const;
};

class NPCAbseilSM : public NPCMachine<NPCAbseilSM, NPCSM_NPCAbseil> {
public:
    static constexpr const char* kTableName = "NPCAbseilST";
    static constexpr const char* kMachineName = "NPCAbseilSM";

    // Built on an NPC that is no abseiler it reports "bValid && pVoid" and
    // never abseils.
    NPCAbseilSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // The abseil node search is switched off.
    ~NPCAbseilSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // A free abseil node is known and the target is more than the NPC's
    // minimum height below it.
    bool CanAbseil() const;

private:
    SafePtr<NPCAbseil> m_pNPCAbseil;
};

}  // namespace TOVU::StateMachineSys
