#pragma once

// NPCGuardSM: the top machine of a guard NPC, running "NPCGuardST". It ties
// the alert state its knowledge keeps to the behaviour tables it starts as
// children: patrol, investigation, search, combat preparation, gun, cover
// and unarmed combat, pain, hand-to-hand defence and death. Every child but
// death runs with the guard's transitions still evaluated, so a death,
// pain or defence interrupt leaves any behaviour at once. "coverCombat"
// has no pain exit: the cover machine flinches in place.
//
// While preparing for combat the knowledge evaluates and searches cover
// (evaluation flags 0x14); search and the destructor turn that off.
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class NPCGuardSM : public NPCMachine<NPCGuardSM, NPCSM_NPCGuard> {
public:
    static constexpr const char* kTableName = "NPCGuardST";
    static constexpr const char* kMachineName = "NPCGuardSM";
    // The knowledge's cover evaluation and cover search.
    static constexpr uint32_t kCoverEvaluationFlags = 0x14;

    enum : uint32_t {
        kGuardMsg_AcceptInterrupts = 11,
        kGuardMsg_ReserveCoverNode = 12,
        kGuardMsg_EvaluateCover = 13,
        kGuardMsg_StopEvaluatingCover = 14,
        kGuardMsg_ScheduleCoverSearch = 15,
        kGuardMsg_EnemiesDefeated = 16,
        kGuardMsg_RootMotion = 17,
    };

    using BoundMachine::BoundMachine;
    ~NPCGuardSM() override;
    // Registers the table under its class; false when it exists already
    // (asserted) or the manager refuses it.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The guard tests, on the NPC's knowledge; false without an NPC.
    bool IsInCombat() const;
    bool CanGunFight() const;
    bool MustFightUnarmed() const;
    // In combat with cover available and a gun, and the knowledge's
    // candidate cover node usable by the NPC. A missing or unusable node
    // resets the cover situations (22 and 23), so the guard fights in the
    // open until the knowledge finds another.
    bool CanTakeCover() const;

private:
    bool IsDead() const;
    bool HasAlert(uint32_t state) const;
    // No enemy left and not locked in hand-to-hand.
    bool EnemiesGone() const;
};

}  // namespace TOVU::StateMachineSys
