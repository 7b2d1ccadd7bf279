#pragma once

// Driving along the road graph. The follow-graph machine steers at the
// point its road navigator keeps ahead of the car and sets accelerator and
// brake from the road's speed limit, the driving attributes and the coming
// turn; it wanders, or heads for a target entity. Child machines handle a
// moving obstacle ahead (stop), a stuck car (reverse), a road direction
// behind the car (turn around) and a blocked line to the target point (a
// new start). A failed navigator step ends the machine rather than drive
// without a route; destroying it stops the navigator's route.
//
// The flee machine wanders the same way and, while the knowledge's target
// (the threat) is near, drives at the road's maximum speed and swings to
// the outer lane before turns. Main thread only, inside the brain's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/vehicleai/vehicleaism.h"

class Entity;

namespace TOVU::StateMachineSys {

class VehicleTurnAroundStateMachine;

// The accelerator, brake and steering the road-following control asks for,
// as a pure step of what the car and its navigator report.
struct DrivingControlStep {
    static constexpr float kNoRoadSpeedLimit = 20.121952f;  // m/s (45 mph)
    static constexpr float kBrakeRange = 22.357723f;        // 50 mph over the limit: full brake
    static constexpr float kAcceleratorBand = 2.2357724f;   // 5 mph under the limit: full accelerator
    static constexpr float kTurnYaw = 0.13962634f;          // 8 degrees
    static constexpr float kTurnSpeedScale = 13.414635f;
    static constexpr float kTurnSpeedBase = 4.4715447f;     // 10 mph
    static constexpr float kSteeringCut = 0.5f;
    static constexpr float kCutAccelerator = 0.25f;

    // In.
    float speed = 0.0f;            // m/s
    float targetDistanceSq = 0.0f; // front point to the target point, squared
    uint32_t routeStatus = 1;
    uint32_t speedMode = 0;
    float fixedSpeed = 0.0f;
    bool hasRoad = false;
    float roadSpeedLimit = 0.0f;
    float roadMaxSpeed = 0.0f;
    float speedLimitFraction = 1.0f;
    float aggressiveTurnFactor = 0.0f;
    bool turnKnown = false;
    float turnDistance = 0.0f;
    float turnYaw = 0.0f;
    float steering = 0.0f;

    // Out.
    float accelerator = 0.0f;
    float brake = 0.0f;

    static float StoppingDistance(float speed) { return speed + 0.005f * speed * speed * speed; }
    float SpeedLimit() const;
    void Apply();
};

class VehicleFollowGraphStateMachine : public BoundMachine<VehicleFollowGraphStateMachine, 0x33557C03, FollowGraphMachine<CarAISM>> {
public:
    static constexpr const char* kTableName = "vehicleFollowGraphTable";
    static constexpr float kWrongWayDot = -0.707f;
    enum : uint32_t {
        MSG_FIND_START = 11,
        MSG_DRIVE = 12,
        MSG_NOTHING = 13,
        MSG_STEP = 14,
        MSG_TURN_AROUND_STEP = 15,
        COND_NO_START = 12,
        COND_BLOCKED = 13,
        COND_WRONG_WAY = 14,
    };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;
    // A turn-around child is forgotten as it leaves, however it ends.
    void RemoveChild(StateMachine* pChild) override;

protected:
    void FindStart();
    // One navigator step; false (the machine removed) when the client stopped.
    bool Step(float delta);
    void StepAndDrive(float delta);
    void Drive();
    // The road's or the fixed speed limit into the step's limit inputs.
    void FillSpeedLimit(DrivingControlStep& step);

private:
    VehicleTurnAroundStateMachine* m_pTurnAroundSM = nullptr;
};

class VehicleFleeStateMachine : public BoundMachine<VehicleFleeStateMachine, 0xEDC7F98A, VehicleFollowGraphStateMachine> {
public:
    static constexpr float kThreatRangeSq = 8365.5566f;  // 91.46 m
    static constexpr float kLane = 2.0f;
    static constexpr float kLaneSeconds = 3.5f;
    static constexpr float kTurnDistance = 25.0f;
    enum : uint32_t { MSG_FLEE_STEP = 16 };

    using BoundMachine::BoundMachine;
    ~VehicleFleeStateMachine() override = default;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
};

// Each returns at once when its table is registered; true when it exists.
// The follow-graph table builds its three manoeuvres first.
bool BuildVehicleFollowGraphTable();

}  // namespace TOVU::StateMachineSys
