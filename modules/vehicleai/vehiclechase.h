#pragma once

// The combat car's pursuit of the knowledge's target. In sight, the car
// drives straight at it, matching speed behind a car going its way rather
// than ramming it; out of sight it drives to the last position it saw the
// target at while that lies ahead in clear line, and otherwise follows the
// target over the roads with a follow-graph child. The line of sight is
// tested at most every 0.1 s. A stuck car reverses; the machine ends when
// the knowledge has no target. Main thread only, inside the brain's tick.

#include <cstdint>
#include <optional>

#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "vandre/src/qvvector.h"

class Entity;

namespace TOVU::StateMachineSys {

// The accelerator and brake of driving at the target, as a pure step.
struct ChaseSeekStep {
    static constexpr float kCloseSq = 148.72101f;   // 12.195 m (40 ft)
    static constexpr float kNearSq = 594.88403f;    // 24.39 m (80 ft)
    static constexpr float kSameDirection = 0.707f;
    static constexpr float kTargetBraking = 0.1f;
    static constexpr float kCloseFaster = 4.4715447f;   // 10 mph
    static constexpr float kCrossingSpeed = 11.178862f; // 25 mph
    static constexpr float kNearFaster = 11.178862f;    // 25 mph
    static constexpr float kBrakeGrowth = 1.2f;
    static constexpr float kMinBrake = 0.1f;

    // In: the chaser.
    float speed = 0.0f;
    float currentBrake = 0.0f;  // the brain's brake of the last tick
    // In: the target, when it is a car.
    bool targetIsCar = false;
    float distanceSq = 0.0f;
    float forwardDot = 0.0f;  // of the two unit forward axes
    float targetSpeed = 0.0f;
    float targetAccelerator = 0.0f;
    float targetBrake = 0.0f;
    bool targetHandbrake = false;

    // Out.
    float accelerator = 1.0f;
    float brake = 0.0f;

    void Apply();
};

// Brakes fully for a junction turn of cosine `turnCos` `distance` ahead
// that the car could not take at its speed.
void ApplyJunctionSlowDown(float speed, float aggressiveTurnFactor, float distance, float turnCos, float* pAccelerator,
                           float* pBrake);

// The conditions that the car's and the helicopter's chase tables share,
// by id: 12 always; 13, 16, 19 and 22 the knowledge has no target; 14, 15
// and 21 the target in sight; 17 out of sight with no last position to go
// to; 18 and 20 whether there is one. `inSight` is asked only by the ids
// that test the sight, and `lastValid` is read after it, since asking may
// test the line and update it. No answer for any other id.
template <class InSight>
std::optional<bool> EvaluateChaseCondition(uint32_t conditionID, const VehicleKnowledge& knowledge,
                                           const uint32_t& lastValid, InSight&& inSight) {
    switch (conditionID) {
        case 12:
            return true;
        case 13:
        case 16:
        case 19:
        case 22:
            return knowledge.GetTargetRecord() == nullptr;
        case 14:
        case 15:
        case 21:
            return inSight();
        case 17:
            return !inSight() && lastValid == 0;
        case 18:
            return lastValid != 0;
        case 20:
            return lastValid == 0;
        default:
            return std::nullopt;
    }
}

class VehicleChaseStateMachine : public BoundMachine<VehicleChaseStateMachine, 0x2CF2EC0A, CarAISM> {
public:
    static constexpr const char* kTableName = "vehicleChaseTable";
    static constexpr float kSightInterval = 0.1f;
    static constexpr float kRoadAlong = 0.866f;
    static constexpr float kLaneSpeedSeconds = 0.5f;
    static constexpr float kLastPositionLaneDistance = 21.866667f;
    static constexpr float kLastPositionSteering = 0.5f;
    enum : uint32_t {
        MSG_RESET_SIGHT = 11,
        MSG_FOLLOW_ROADS = 12,
        MSG_HEAD_FOR_LAST = 13,
        MSG_SEEK = 14,
        MSG_START_LAST = 15,
        MSG_SEEK_LAST = 16,
        MSG_DONE = 17,
        COND_ALWAYS = 12,
        COND_NO_TARGET = 13,
        COND_IN_SIGHT = 14,
        COND_LOST = 17,
        COND_LAST_VALID = 18,
        COND_LAST_INVALID = 20,
    };

    using BoundMachine::BoundMachine;
    ~VehicleChaseStateMachine() override = default;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // Whether the target is in sight at game time `t` (seconds); the clear
    // line is asked at most every 0.1 s.
    bool IsInSight(float t);
    const QvV3d& GetLastTargetPosition() const { return m_lastTargetPosition; }
    bool IsLastTargetPositionValid() const { return m_LastTargetPosValid != 0; }

private:
    void HeadForLastPosition(float delta);
    void Seek(Entity* pTarget, float delta);
    void SeekLastPosition(Entity* pTarget, float delta);

    QvV3d m_lastTargetPosition{0.0f, 0.0f, 0.0f};
    float m_lastCheckTime = -1.0f;
    uint32_t m_seen = 0;
    uint32_t m_LastTargetPosValid = 0;
};

// Returns at once when the table is registered; true when it exists.
bool BuildVehicleChaseTable();

}  // namespace TOVU::StateMachineSys
