#pragma once

// Three short manoeuvres the driving machines run as children: backing a
// stuck car up while turning it toward a target ("vehicleReverseTable"),
// turning a car that faces away on full lock, forwards or, when blocked,
// backwards ("vehicleTurnAroundTable"), and braking to a standstill while a
// moving obstacle is ahead ("vehicleStopForDynamicObstacleTable"). Each
// writes the car brain's inputs every tick; reverse and turn-around end
// after 1.5 s at the latest, the stop when the way is free. The parent
// configures a child in its OnChildCreated before the first tick. Reverse
// and turn-around put the reverse gear back when they end (while the car
// still exists). Main thread only.

#include <cstdint>

#include "modules/vehicleai/vehicleaism.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

// The messages and the condition the three tables use.
enum : uint32_t {
    VEHICLE_MSG_TICK = 11,
    VEHICLE_MSG_TURN_DECIDE = 12,
    VEHICLE_COND_DONE = 12,
};

class VehicleReverseStateMachine : public BoundMachine<VehicleReverseStateMachine, 0x72703570, CarAISM> {
public:
    static constexpr const char* kTableName = "vehicleReverseTable";
    static constexpr float kTimeLimit = 1.5f;
    static constexpr float kStoppedSpeed = 0.01f;  // m/s

    using BoundMachine::BoundMachine;
    ~VehicleReverseStateMachine() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetTargetPosition(const QvV3d& position) { m_targetPosition = position; }
    bool IsDone() const { return m_done != 0; }

    // The backing-up step shared with the turn-around: accelerator and brake
    // from the steering error `a` and the time in state; the done flag once
    // aligned and standing.
    static void BackUp(CarAISM& machine, float a, float t, uint32_t* pDone);

private:
    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_done = 0;
};

class VehicleTurnAroundStateMachine : public BoundMachine<VehicleTurnAroundStateMachine, 0x1E2D7BEC, CarAISM> {
public:
    static constexpr const char* kTableName = "vehicleTurnAroundTable";
    static constexpr float kLookAhead = 4.0f;
    static constexpr float kTargetPush = 100.0f;
    static constexpr float kRoadRoom = 7.0f;
    static constexpr float kHandbrakeSpeed = 11.178862f;  // 25 mph
    static constexpr float kAligned = 0.3f;

    using BoundMachine::BoundMachine;
    ~VehicleTurnAroundStateMachine() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetTargetPosition(const QvV3d& position) { m_targetPosition = position; }
    // Turns toward the yaw instead of a position.
    void SetHeading(float yaw) {
        m_heading = yaw;
        m_headingMode = 1;
    }
    bool IsDone() const { return m_done != 0; }
    bool IsReversing() const { return m_reversing != 0; }
    uint32_t GetTurnSide() const { return m_turnSide; }
    const QvV3d& GetTargetPosition() const { return m_targetPosition; }

private:
    void Decide();
    void Tick(float t);

    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    float m_heading = 0.0f;
    uint32_t m_headingMode = 0;
    uint32_t m_done = 0;
    uint32_t m_reversing = 0;
    uint32_t m_turnSide = 0;
};

class VehicleStopForDynamicObstacleStateMachine : public BoundMachine<VehicleStopForDynamicObstacleStateMachine, 0xC3E52E98, CarAISM> {
public:
    static constexpr const char* kTableName = "vehicleStopForDynamicObstacleTable";
    static constexpr float kStoppedMph = 1.0f;

    using BoundMachine::BoundMachine;
    ~VehicleStopForDynamicObstacleStateMachine() override = default;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    // Leaves road-target mode.
    void SetTargetPosition(const QvV3d& position) {
        m_targetPosition = position;
        m_roadTargetMode = 0;
    }
    void SetRoadTargetMode(bool on) { m_roadTargetMode = on ? 1 : 0; }
    bool IsRoadTargetMode() const { return m_roadTargetMode != 0; }

private:
    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_roadTargetMode = 1;
};

// Each returns at once when its table is registered; true when it exists.
bool BuildVehicleReverseTable();
bool BuildVehicleTurnAroundTable();
bool BuildVehicleStopForDynamicObstacleTable();

}  // namespace TOVU::StateMachineSys
