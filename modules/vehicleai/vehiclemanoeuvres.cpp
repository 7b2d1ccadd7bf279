// The reverse, turn-around and stop-for-obstacle manoeuvres and their tables.
#include "modules/vehicleai/vehiclemanoeuvres.h"

#include <cmath>

#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/roadnetwork.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// Fractions of the 1.5 s limit at which backing up eases off.
constexpr float kAlignedBrakeTime = 0.33f;
// Multiplied by the 1.5 s limit these give 0.99 s for easing off whatever the steering error, and
// 0.75 s when the error is already small; the fraction above gives 0.495 s.
constexpr float kEaseTime = 0.66f;
constexpr float kNearlyAlignedTime = 0.5f;
constexpr float kAligned = 0.1f;
constexpr float kNearlyAligned = 0.15f;
constexpr float kTimeLimit = 1.5f;

// "name" (initial) with the tick, transitions to "done", and "done" that
// ends the machine.
bool BuildManoeuvreTable(const char* tableName, const char* stateName, uint32_t machineTypeID,
                         StateMachineCreateFn create, const char* machineName, bool decideOnEnter, bool timed,
                         uint32_t doneCondition) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    // A second call for the same table succeeds here without registering it again.
    if (VehicleAISM::IsTableBuilt(tableName)) return true;
    StateMachineBuilder builder(tableName, pManager->GetStateMachineAllocator());
    StateBuilder* pRun = builder.AddState(stateName);
    StateBuilder* pDone = builder.AddState("done");
    if (pRun == nullptr || pDone == nullptr) return false;
    // Sent on entry rather than each tick, because Decide also moves the stored target and has to
    // run once per manoeuvre.
    if (decideOnEnter) pRun->AddEnterMessage(VEHICLE_MSG_TURN_DECIDE);
    pRun->AddUpdateMessage(VEHICLE_MSG_TICK);
    pRun->AddTransition("done", doneCondition);
    // The second way out, for a car that never meets doneCondition. Without it the state lasts
    // until that condition holds.
    if (timed) pRun->AddFloatTransition("done", SM_COND_TIME_IN_STATE, kTimeLimit);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(machineTypeID, create, machineName);
}

// The car's reverse gear off, unless the car has gone (its brain can no
// longer take inputs then).
void ReverseOff(CarAISM& machine) {
    CarBrain* pBrain = machine.GetCarBrain();
    if (pBrain != nullptr && pBrain->GetAttachedVehicle() != nullptr) pBrain->SetReverse(false);
}

}  // namespace

// --- Reverse ---------------------------------------------------------------------

VehicleReverseStateMachine::~VehicleReverseStateMachine() { ReverseOff(*this); }

// Three phases, tested in this order. With a = 0.05 at 0.6 s the car is aligned and brakes fully;
// with a = 0.12 at 0.8 s it brakes at half; with a = 0.5 it accelerates until 0.99 s and then
// brakes at half. The caller must have checked that brain and vehicle exist, as nothing here does.
void VehicleReverseStateMachine::BackUp(CarAISM& machine, float a, float t, uint32_t* pDone) {
    CarBrain* pBrain = machine.GetCarBrain();
    // The time test makes a car that is aligned from the start still back up for about half a
    // second. Being tested first, full braking also wins over half braking after 0.99 s.
    if (a < kAligned && t > kAlignedBrakeTime * kTimeLimit) {
        pBrain->SetAcceleration(0.0f);
        pBrain->SetBraking(1.0f);
        // The flag is set only here and never cleared, so a car that does not get aligned leaves
        // through the table's time limit.
        if (machine.GetVehicle()->GetSpeed() < kStoppedSpeed) *pDone = 1;
    } else if (t > kEaseTime * kTimeLimit || (t > kNearlyAlignedTime * kTimeLimit && a < kNearlyAligned)) {
        pBrain->SetAcceleration(0.0f);
        pBrain->SetBraking(0.5f);
    } else {
        pBrain->SetAcceleration(1.0f);
        pBrain->SetBraking(0.0f);
    }
}

bool VehicleReverseStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                               uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != VEHICLE_MSG_TICK)
        return VehicleAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    CarBrain* pBrain = GetCarBrain();
    // With the vehicle gone the tick counts as handled and writes nothing; the code below uses the
    // brain and the proxy without further checks.
    if (pBrain == nullptr || pBrain->GetAttachedVehicle() == nullptr) return true;
    const float steering = GetVehicleProxy()->GetSteeringToPoint(m_targetPosition);
    // Backing up, the wheels turn the other way.
    pBrain->SetSteering(-steering);
    // The stop and turn-around manoeuvres can end with the handbrake still on, so it is released
    // before backing up.
    pBrain->SetHandbrake(false);
    pBrain->SetReverse(true);
    BackUp(*this, std::fabs(steering), GetTimeInState(), &m_done);
    return true;
}

bool VehicleReverseStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                    const TransitionData* pTransData) {
    // The tick only sets the flag; the machine leaves the state when this condition is next
    // evaluated. Other conditions go to the base class.
    if (conditionID == VEHICLE_COND_DONE) return m_done != 0;
    return VehicleAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// --- Turn around -----------------------------------------------------------------

VehicleTurnAroundStateMachine::~VehicleTurnAroundStateMachine() { ReverseOff(*this); }

// Picks gear and turning side for the whole manoeuvre; Tick follows both without reconsidering
// them.
void VehicleTurnAroundStateMachine::Decide() {
    VehicleProxy* pProxy = GetVehicleProxy();
    const QvV3d front = pProxy->GetPosition();
    const QvV3d forward = pProxy->GetForward();
    const QvV3d ahead = RoadNavMath::AddScaled(front, forward, kLookAhead);
    // The sweep starts at the front point, so it covers the 4 m beyond the car's nose. Any hit
    // selects reverse.
    m_reversing = pProxy->IsClearLine(ahead, nullptr, 0) ? 0 : 1;

    uint32_t preferred;
    if (m_headingMode) {
        // Same sign as GetSteeringToYaw, so side 1 goes with positive steering. Heading 0.5 and
        // wanted yaw -2.0 give 2.5, side 1; heading 3.0 and wanted yaw -3.0 give 6.0, which wraps
        // to about -0.28, side 0.
        preferred = RoadNavMath::WrapAngle(pProxy->GetHeading() - m_heading) >= 0.0f ? 1 : 0;
    } else {
        const QvV3d dir = RoadNavMath::Normalise(RoadNavMath::Sub(m_targetPosition, front));
        // A target 5 m away becomes one 105 m away in the same direction, so its bearing hardly
        // changes while the car moves through the turn. This overwrites the target that was set,
        // and GetTargetPosition returns the pushed one.
        m_targetPosition = RoadNavMath::AddScaled(m_targetPosition, dir, kTargetPush);
        const QvV3d right{-forward.z, 0.0f, forward.x};  // forward x (0, 1, 0)
        // Only the sign counts, so right need not be of unit length. A target straight ahead or
        // behind gives side 1.
        preferred = RoadNavMath::Dot(right, dir) >= 0.0f ? 1 : 0;
    }

    m_turnSide = preferred;
    RoadNav& nav = pProxy->GetRoadNav();
    Road* pRoad = nav.GetCurrentRoad();
    // Off the road, or with no current road, the preferred side stands.
    if (pRoad != nullptr && pRoad->Contains(front)) {
        const float R = nav.GetDistanceToRightEdge(front);
        const float L = nav.GetDistanceToLeftEdge(front);
        // The preferred side is kept when it has at least as much room as the other, or more than
        // 7 m. Preferring right with R = 5 and L = 8 switches to left; with R = 7.5 and L = 12 it
        // stays right.
        const bool keep = preferred == 1 ? (R >= L || R > kRoadRoom) : (L >= R || L > kRoadRoom);
        if (!keep) m_turnSide = R > L ? 1 : 0;
    }
}

void VehicleTurnAroundStateMachine::Tick(float t) {
    CarBrain* pBrain = GetCarBrain();
    VehicleProxy* pProxy = GetVehicleProxy();
    float steering = m_headingMode ? pProxy->GetSteeringToYaw(m_heading) : pProxy->GetSteeringToPoint(m_targetPosition);
    float a = std::fabs(steering);
    // The turn stays on the side chosen: past the target, full lock on.
    if (m_turnSide == 1 && steering < 0.0f) {
        steering = 1.0f;
        a = 1.0f;
    } else if (m_turnSide == 0 && steering > 0.0f) {
        steering = -1.0f;
        a = 1.0f;
    }
    // Must follow the side test, which reads the sign as for driving forwards.
    if (m_reversing) steering = -steering;
    pBrain->SetReverse(m_reversing != 0);
    pBrain->SetSteering(steering);
    pBrain->SetHandbrake(GetVehicle()->GetSpeed() > kHandbrakeSpeed);
    if (m_reversing) {
        // BackUp writes accelerator and brake itself and asks for a stricter alignment and a
        // standstill. Returning keeps the forward inputs below from overwriting its own.
        VehicleReverseStateMachine::BackUp(*this, a, t, &m_done);
        return;
    }
    // Inside this class kAligned is the header's 0.3, not the 0.1 at the top: driving forwards,
    // the turn is done within 8.4 degrees, without stopping.
    if (a < kAligned) m_done = 1;
    pBrain->SetAcceleration(1.0f);
    pBrain->SetBraking(0.0f);
}

bool VehicleTurnAroundStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                  uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != VEHICLE_MSG_TICK && messageID != VEHICLE_MSG_TURN_DECIDE)
        return VehicleAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    CarBrain* pBrain = GetCarBrain();
    // Guards both Decide and Tick. If Decide is skipped here, gear and side keep their initial
    // zeros.
    if (pBrain == nullptr || pBrain->GetAttachedVehicle() == nullptr) return true;
    if (messageID == VEHICLE_MSG_TURN_DECIDE) Decide();
    else Tick(GetTimeInState());
    return true;
}

bool VehicleTurnAroundStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                       const TransitionData* pTransData) {
    if (conditionID == VEHICLE_COND_DONE) return m_done != 0;
    return VehicleAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// --- Stop for an obstacle --------------------------------------------------------

bool VehicleStopForDynamicObstacleStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                              uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != VEHICLE_MSG_TICK)
        return VehicleAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    CarBrain* pBrain = GetCarBrain();
    if (pBrain == nullptr || pBrain->GetAttachedVehicle() == nullptr) return true;
    VehicleProxy* pProxy = GetVehicleProxy();
    // In road-target mode the point is read afresh each tick and follows the navigator; otherwise
    // it stays where the parent put it.
    const QvV3d point = m_roadTargetMode ? pProxy->GetRoadNav().GetTargetPosition() : m_targetPosition;
    pBrain->SetAcceleration(0.0f);
    pBrain->SetSteering(pProxy->GetSteeringToPoint(point));
    // From 1 mph up the foot brake does the work; below that it is released and the handbrake
    // holds the car.
    const bool moving = GetVehicle()->GetSpeedMph() >= kStoppedMph;
    pBrain->SetBraking(moving ? 1.0f : 0.0f);
    pBrain->SetHandbrake(!moving);
    return true;
}

// --- Tables ----------------------------------------------------------------------

bool BuildVehicleReverseTable() {
    return BuildManoeuvreTable(VehicleReverseStateMachine::kTableName, "reverse", VehicleReverseStateMachine::kClassID,
                               VehicleAISM::CreateMachine<VehicleReverseStateMachine>, "VehicleReverseStateMachine",
                               false, true, VEHICLE_COND_DONE);
}

bool BuildVehicleTurnAroundTable() {
    return BuildManoeuvreTable(VehicleTurnAroundStateMachine::kTableName, "turn", VehicleTurnAroundStateMachine::kClassID,
                               VehicleAISM::CreateMachine<VehicleTurnAroundStateMachine>,
                               "VehicleTurnAroundStateMachine", true, true, VEHICLE_COND_DONE);
}

// No time limit and no done flag: the class leaves condition checks to VehicleAISM, and the car
// stands for as long as the obstacle condition keeps it there.
bool BuildVehicleStopForDynamicObstacleTable() {
    return BuildManoeuvreTable(VehicleStopForDynamicObstacleStateMachine::kTableName, "stop",
                               VehicleStopForDynamicObstacleStateMachine::kClassID,
                               VehicleAISM::CreateMachine<VehicleStopForDynamicObstacleStateMachine>,
                               "VehicleStopForDynamicObstacleStateMachine", false, false,
                               VehicleAISM::COND_NO_DYNAMIC_OBSTACLE_AHEAD);
}

}  // namespace TOVU::StateMachineSys
