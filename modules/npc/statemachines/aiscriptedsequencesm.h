#pragma once

// DefendWayPointsSM: the order a scripted sequence may give when it ends.
// "DefendWayPointsST" keeps pain and death over "DefendWayPointsCombatST",
// in which the NPC goes to the nearest waypoint of its set (or the one the
// knowledge's probe found with a view of the target), crouches there,
// stands when the target comes close, fires a burst at most once a second
// and reloads crouched. An NPC with no gun at all ends the combat part and
// waits in "defend" until pain or death. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

namespace TOVU::StateMachineSys {

class DefendWayPointsSM : public NPCMachine<DefendWayPointsSM, NPCSM_DefendWayPoints, WaypointFireSM> {
public:
    static constexpr const char* kTableName = "DefendWayPointsST";
    static constexpr const char* kCombatTableName = "DefendWayPointsCombatST";
    static constexpr const char* kMachineName = "DefendWayPointsSM";

    // Defends the set the NPC's last scripted sequence named.
    DefendWayPointsSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Both tables; false when one is refused.
    static bool BuildStateTable(IAllocator* pAllocator);
    static bool BuildCombatStateTable(IAllocator* pAllocator);

    // Beside the fire position's messages and conditions, the top table's
    // pain and death.
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    bool MustMove() const { return NeedsWaypointMove(); }
    void SetWayPointId(uint32_t id) { m_waypointSet = id; }
    uint32_t GetWayPointId() const { return m_waypointSet; }
    uint32_t GetLastBurstTime() const { return m_attackEndTime; }

protected:
    // With the target close.
    bool ShouldStand() const override;
    // The burst spacing alone.
    bool IsAttackClear() const override { return true; }
};

}  // namespace TOVU::StateMachineSys
