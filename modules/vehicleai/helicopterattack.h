#pragma once

// Two top-level helicopter behaviours. The attack-from-position machine
// holds the place where the helicopter was when it started: while a target
// is known it drifts slowly between random points of a box around that
// home (12 x 4 x 12 m by default), changing point 1.2 s after reaching
// each, while a face-attack child turns it toward the target and fires;
// pushed out of the box sideways it flies home with a follow-path child.
// The lead machine flies ahead of its target along the roads at the road's
// highest flying height, speeding up when behind and slowing down ahead,
// turning round when the target drives away from it; it follows the target
// over the roads while it cannot see it, and hovers while there is none.
// Without a target both end or wait. Main thread only, inside the brain's
// tick.

#include <cstdint>

#include "modules/vehicleai/helicoptermachines.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

constexpr uint32_t kHelicopterAttackFromPositionSMID = 0xCAC9F97B;
constexpr uint32_t kHelicopterLeadSMID = 0xECBC67F9;
constexpr const char* kHelicopterAttackFromPosTable = "helicopterAttackFromPosTable";
constexpr const char* kHelicopterLeadTable = "helicopterLeadTable";

class HelicopterAttackFromPositionStateMachine : public BoundMachine<HelicopterAttackFromPositionStateMachine, kHelicopterAttackFromPositionSMID, HelicopterAISM> {
public:
    static constexpr float kArrivedSq = 1.0f;
    static constexpr float kDwellSeconds = 1.2f;
    static constexpr float kDriftSpeed = 2.2357724f;  // 5 mph
    static constexpr float kAwayMargin = 1.0f;
    enum : uint32_t {
        MSG_HOVER = 11,
        MSG_START_PATH = 12,
        MSG_START_ATTACK = 13,
        MSG_ATTACK = 14,
        MSG_DONE = 15,
        COND_AWAY = 13,
        COND_HOME = 14,
    };

    HelicopterAttackFromPositionStateMachine(uint32_t tableID, const VehicleSMParams* pSMParams);
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    void SetHome(const QvV3d& home) { m_home = home; }
    void SetBoxHalfSizes(const QvV3d& halfSizes) { m_halfSizes = halfSizes; }
    const QvV3d& GetHome() const { return m_home; }
    const QvV3d& GetBoxHalfSizes() const { return m_halfSizes; }
    const QvV3d& GetAttackPoint() const { return m_attackPoint; }
    bool HasArrived() const { return m_arrived != 0; }
    // Beyond the half size and 1 m from home in x or in z; height aside.
    bool IsAwayFromHome() const;

private:
    void DrawAttackPoint();
    void AttackTick(float t);

    QvV3d m_home{0.0f, 0.0f, 0.0f};
    QvV3d m_halfSizes{6.0f, 2.0f, 6.0f};
    QvV3d m_attackPoint{0.0f, 0.0f, 0.0f};
    float m_arrivalTime = 0.0f;
    uint32_t m_arrived = 0;
};

class HelicopterLeadStateMachine : public BoundMachine<HelicopterLeadStateMachine, kHelicopterLeadSMID, HelicopterAISM> {
public:
    static constexpr float kSightInterval = 0.1f;
    static constexpr float kSightRaise = 5.0f;
    static constexpr float kLookAhead = 7.0f;
    static constexpr float kGravity = 9.8f;
    static constexpr float kLookAheadExtra = 0.25f;
    static constexpr float kCloseSq = 20.91389f;   // 4.573 m (15 ft)
    static constexpr float kNearSq = 83.65556f;    // 9.146 m (30 ft)
    static constexpr float kSlower = 2.2357724f;   // 5 mph
    static constexpr float kFaster = 11.178862f;   // 25 mph
    enum : uint32_t {
        MSG_RESET_SIGHT = 11,
        MSG_FOLLOW = 12,
        MSG_START_LEAD = 13,
        MSG_LEAD = 14,
        MSG_WAIT = 15,
        COND_ALWAYS = 12,
        COND_NOT_VISIBLE = 17,
        COND_HAS_TARGET = 19,
    };

    using BoundMachine::BoundMachine;
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The speed that keeps ahead of a target at `targetSpeed`, with `ahead`
    // true when the helicopter is ahead of the predicted target position,
    // which lies `q` (squared, flat) from it.
    static float LeadSpeed(bool ahead, float q, float targetSpeed);
    bool IsTargetVisible(float t);

private:
    void LeadTick(Entity* pTarget);

    float m_lastCheckTime = -1.0f;
    uint32_t m_visible = 0;
};

// Each returns at once when its table is registered; true when it exists.
bool BuildHelicopterAttackFromPosTable();
bool BuildHelicopterLeadTable();

}  // namespace TOVU::StateMachineSys
