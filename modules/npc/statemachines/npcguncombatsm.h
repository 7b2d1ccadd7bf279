#pragma once

// The gun fight of a combat NPC and the small machines it starts:
// - GunCombatSM ("GunCombatST"): the loop that stands or crouches facing
//   the target and decides each frame whether to shoot, draw or reload,
//   chase, strafe to a side node, step aside from a team-mate behind, move
//   to a better attack position, dodge or fight hand to hand. It ends
//   itself when the NPC has no gun left. The node claimed for a strafe or
//   an attack-position move is the knowledge's reserved node while the
//   move runs, and freed whenever it is left.
// - ProjectileCombatSM ("ProjectileCombatST"): a rocket launcher's static
//   fire position, kept at a waypoint of its set.
// - StrafeAttackSM ("StrafeAttackST") and PathToPosAndAttackSM
//   ("PathToPosAndAttackST"): a move (strafe or path) with bursts fired on
//   the way; each ends when its mover child is gone, even mid-burst.
// - PrepCombatSM ("PrepCombatST"): draw a gun, go to alert 4 and warn the
//   team.
// - DodgeAndStayVisibleSM ("DodgeAndStayVisibleST"): a side-step or a dive
//   roll that ends crouched.
// Time members are game milliseconds; main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "graph/navgraph.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"
#include "vandre/src/qvvector.h"

class WayPoint;

namespace TOVU::StateMachineSys {

class GunCombatSM : public NPCMachine<GunCombatSM, NPCSM_GunCombat> {
public:
    static constexpr const char* kTableName = "GunCombatST";
    static constexpr const char* kMachineName = "GunCombatSM";
    // Raised at the root by a burst that a team-mate blocks.
    static constexpr uint32_t kInterruptShotBlocked = 0x20;

    GunCombatSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~GunCombatSM() override;
    static bool BuildGunCombatST(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // False without an active gun or a target; else the target lies within
    // the gun's range (halved on request).
    bool IsTargetInWeaponRange(bool halfRange) const;
    // Team-mates (combat NPCs other than this one) chasing (state flag 9)
    // this NPC's target; none without a target.
    uint32_t CountChasingTeamMates() const;
    bool ShouldChase(uint32_t now) const;
    bool ShouldStopChase() const;
    // A team-mate on the same target within 1 m behind: the first node away
    // from it becomes the strafe node.
    bool FindStepAsideNode();
    // Within 2 m of a target that fights hand to hand, with a unit of its own.
    bool IsTargetInHandToHandReach() const;

    const GraphNodeHandle& GetStrafeNode() const { return m_strafeNode; }
    const GraphNodeHandle& GetAttackPositionNode() const { return m_attackPositionNode; }
    uint32_t GetAttackEndTime() const { return m_attackEndTime; }

private:
    bool IsReloadNeeded() const;
    bool HasGunToDraw() const;
    bool IsCrouched() const;
    bool FindStrafeNode();
    bool ShouldFindAttackPosition(uint32_t now);

    uint32_t m_crouchIdleEndTime = 0;
    uint32_t m_attackEndTime = 0;
    uint32_t m_strafeEndTime = 0;
    uint32_t m_chaseEndTime = 0;
    uint32_t m_dodgeEndTime = 0;
    uint32_t m_attackPositionEndTime = 0;
    GraphNodeHandle m_strafeNode;
    GraphNodeHandle m_attackPositionNode;
};

// What a static fire position kept at a waypoint of a set shares (the
// rocket launcher's, and the defend-waypoints order's): the bone aiming
// while the machine lives, the waypoint it keeps to and the walk there, and
// its table: "init", "pathToWayPoint", "crouchIdle", "standIdle",
// "stationaryAttack", "reload" and "done". The idle states turn the
// machine's probe flags on and off (and the machine clears them when it
// goes); a burst that a team-mate blocks does not count as the last attack.
// Each machine answers when to stand up from the crouch and what, beside a
// second since the last attack, lets it fire.
class WaypointFireSM : public CombatNPCSM {
public:
    // Beyond this squared distance (0.3 m) from its waypoint it moves back.
    static constexpr float kWaypointDistSq = 0.09f;
    static constexpr uint32_t kAttackPauseMs = 1000;

    WaypointFireSM(uint32_t tableID, const TypedPtrData* pSMParams, uint32_t probeFlags);
    ~WaypointFireSM() override;

    // Messages 11 to 20 and conditions 9 to 25 are the table's.
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // Sent to the probe waypoint, or beyond reach of the set's nearest.
    bool NeedsWaypointMove() const;

protected:
    // The table's messages and conditions.
    enum : uint32_t {
        kFireMsg_CrouchIdle = 11,
        kFireMsg_CrouchUpdate = 12,
        kFireMsg_CrouchExit = 13,
        kFireMsg_StandIdle = 14,
        kFireMsg_StandUpdate = 15,
        kFireMsg_StandExit = 16,
        kFireMsg_PathStart = 17,
        kFireMsg_AttackExit = 18,
        kFireMsg_Reload = 19,
        kFireMsg_Done = 20,
    };
    enum : uint32_t {
        kFireCond_Move = 9,
        kFireCond_Always = 10,
        // From the crouch to the stand.
        kFireCond_Stand = 11,
        kFireCond_CrouchReload = 12,
        kFireCond_CrouchAttack = 13,
        kFireCond_CrouchMove = 14,
        kFireCond_CrouchNoGun = 15,
        kFireCond_StandMove = 16,
        kFireCond_StandReload = 17,
        kFireCond_StandAttack = 18,
        kFireCond_StandNoGun = 19,
        kFireCond_AttackEndStanding = 20,
        kFireCond_AttackEndCrouched = 21,
        kFireCond_AttackReload = 22,
        kFireCond_PathEnd = 23,
        kFireCond_ReloadEndCrouched = 24,
        kFireCond_ReloadEndStanding = 25,
    };

    static bool BuildFireTable(IAllocator* pAllocator, const char* tableName, uint32_t classID,
                               StateMachineCreateFn create, const char* machineName);

    // Asked with the NPC there.
    virtual bool ShouldStand() const = 0;
    virtual bool IsAttackClear() const = 0;

    // The knowledge's probe waypoint when it has a view and no sight of the
    // target, else the nearest of the set.
    bool UsesProbeWaypoint() const;
    WayPoint* FindNearestWaypoint() const;
    // The walk to that waypoint, facing the target.
    void SetUpWaypointPath(FollowPathStateMachine* pPath) const;

    uint32_t m_waypointSet = 0;
    uint32_t m_attackEndTime = 0;

private:
    void StartIdle(bool crouched);

    uint32_t m_probeFlags;
};

class ProjectileCombatSM : public NPCMachine<ProjectileCombatSM, NPCSM_ProjectileCombat, WaypointFireSM> {
public:
    static constexpr const char* kTableName = "ProjectileCombatST";
    static constexpr const char* kMachineName = "ProjectileCombatSM";

    // Its idle looks for a side, an aim point and a waypoint.
    ProjectileCombatSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    void OnChildCreated(StateMachine* pChild) override;

    void SetWaypointSet(uint32_t id) { m_waypointSet = id; }
    uint32_t GetWaypointSet() const { return m_waypointSet; }

protected:
    // After two seconds crouched.
    bool ShouldStand() const override;
    // The aim point or the side probe clear.
    bool IsAttackClear() const override;
};

// What the strafe and the path attack share: a destination and the bursts
// fired on the move.
class MoveAndAttackSM : public CombatNPCSM {
public:
    MoveAndAttackSM(uint32_t tableID, const TypedPtrData* pSMParams) : CombatNPCSM(tableID, pSMParams) {}

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetDestination(const QvV3d& destination) { m_destination = destination; }
    const QvV3d& GetDestination() const { return m_destination; }
    float GetLastBurstTime() const { return m_lastBurstTime; }

protected:
    // The table of the move state (its child the mover) and "done".
    static bool BuildMoveTable(IAllocator* pAllocator, const char* tableName, const char* stateName,
                               const char* moverTable, uint32_t classID, StateMachineCreateFn create,
                               const char* machineName);
    virtual uint32_t GetMoverClassID() const = 0;

    QvV3d m_destination{0, 0, 0};

private:
    void FireOnTheMove(uint32_t gameTimeMs, float delta);

    float m_lastBurstTime = -1.0f;
};

class StrafeAttackSM : public NPCMachine<StrafeAttackSM, NPCSM_StrafeAttack, MoveAndAttackSM> {
public:
    static constexpr const char* kTableName = "StrafeAttackST";
    static constexpr const char* kMachineName = "StrafeAttackSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    void OnChildCreated(StateMachine* pChild) override;

protected:
    uint32_t GetMoverClassID() const override;
};

class PathToPosAndAttackSM : public NPCMachine<PathToPosAndAttackSM, NPCSM_PathToPosAndAttack, MoveAndAttackSM> {
public:
    static constexpr const char* kTableName = "PathToPosAndAttackST";
    static constexpr const char* kMachineName = "PathToPosAndAttackSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    void OnChildCreated(StateMachine* pChild) override;

protected:
    uint32_t GetMoverClassID() const override;
};

class PrepCombatSM : public NPCMachine<PrepCombatSM, NPCSM_PrepCombat> {
public:
    static constexpr const char* kTableName = "PrepCombatST";
    static constexpr const char* kMachineName = "PrepCombatSM";
    // Within this squared distance (3.048 m) of its target the signal ends.
    static constexpr float kSignalEndDistSq = 9.290304f;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

private:
    bool ShouldSignal() const;
};

class DodgeAndStayVisibleSM : public NPCMachine<DodgeAndStayVisibleSM, NPCSM_DodgeAndStayVisible> {
public:
    static constexpr const char* kTableName = "DodgeAndStayVisibleST";
    static constexpr const char* kMachineName = "DodgeAndStayVisibleSM";

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

}  // namespace TOVU::StateMachineSys
