#pragma once

// The NPC's moves on foot for the combat machines, each a child that
// removes itself when done:
// - ChaseSM ("ChaseST") runs after the knowledge's target: along a planned
//   path, re-planned when the target has moved away from the path's goal,
//   and straight at it while a capsule sweep reaches it. A path child that
//   finds no route ends the chase in "doneNoPath", after which the target's
//   node is not tried again for a while.
// - BackupSM ("BackupST", "BackupTerminateST") backs away from the target
//   while facing it, firing bursts on the move; the terminating table also
//   ends after the backup distance, both end when the NPC is stuck.
// - StrafeToPositionSM ("StrafeToPositionST") strafes to a destination
//   while facing the target, ending 0.3 m short or when stuck.
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"
#include "vandre/src/qvvector.h"

class Gun;

namespace TOVU::StateMachineSys {

class ChaseSM : public NPCMachine<ChaseSM, NPCSM_Chase> {
public:
    static constexpr const char* kTableName = "ChaseST";
    static constexpr const char* kMachineName = "ChaseSM";
    // Raised by the path child when no route exists.
    static constexpr uint32_t kInterruptNoPath = 8;
    // Seconds between direct-reach sweeps.
    static constexpr float kDirectTestInterval = 0.2f;
    // Beyond this squared distance (3.048 m) the path is planned again; within
    // kReplanSweepDistSq only when a sweep cannot join goal and target.
    static constexpr float kReplanDistSq = 9.290304f;
    static constexpr float kReplanSweepDistSq = 0.09290304f;

    ChaseSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~ChaseSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The cached sweep to the target, refreshed when 0.2 s old.
    bool CanReachTargetDirectly(float now);
    // Whether the target left the path's goal far enough to plan again; the
    // goal follows it when so. False without a target (asserted "pEntity").
    bool IsTargetMoved();

    const QvV3d& GetPathGoal() const { return m_pathGoal; }

private:
    QvV3d m_pathGoal{0, 0, 0};
    float m_lastDirectTestTime = -1.0f;
    float m_pathStartTime = -1.0f;
    bool m_canReachDirectly = false;
};

class BackupSM : public NPCMachine<BackupSM, NPCSM_Backup> {
public:
    static constexpr const char* kTableName = "BackupST";
    static constexpr const char* kTerminateTableName = "BackupTerminateST";
    static constexpr const char* kMachineName = "BackupSM";
    static constexpr float kUnarmedDistance = 2.3f;
    static constexpr float kRangeFraction = 0.75f;
    static constexpr float kMaxDistance = 9.1f;

    using BoundMachine::BoundMachine;
    // Both tables; false when either exists already or is refused.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static float GetBackupDistance(const Gun* pGun);
    static const char* GetBackupAnim(const Gun* pGun);
    float GetDistance() const { return m_backupDistance; }

private:
    QvV3d m_startPosition{0, 0, 0};
    float m_backupDistance = 0.0f;
    float m_lastFireTime = -1.0f;
};

class StrafeToPositionSM : public NPCMachine<StrafeToPositionSM, NPCSM_StrafeToPosition> {
public:
    static constexpr const char* kTableName = "StrafeToPositionST";
    static constexpr const char* kMachineName = "StrafeToPositionSM";
    static constexpr float kArrivalDistSq = 0.09f;

    using BoundMachine::BoundMachine;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetDestination(const QvV3d& destination) { m_destination = destination; }
    bool IsAtDestination() const;

private:
    void UpdateStrafe();

    QvV3d m_destination{0, 0, 0};
};

// The strafe animation set of a gun animation type: the rocket launcher
// strafes as a rifle.
uint32_t StrafeAnimSetFor(uint32_t gunAnimType);

}  // namespace TOVU::StateMachineSys
