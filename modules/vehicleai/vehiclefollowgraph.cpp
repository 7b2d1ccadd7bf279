// The follow-graph and flee machines, their driving control and tables.
#include "modules/vehicleai/vehiclefollowgraph.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclefollowpath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehiclemanoeuvres.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// --- Driving control -------------------------------------------------------------

float DrivingControlStep::SpeedLimit() const {
    // A fixed speed wins over every road value and is not scaled by speedLimitFraction.
    if (speedMode == VehicleFollowGraphStateMachine::SPEED_FIXED) return fixedSpeed;
    // Off any road the fraction scales the default instead: a fraction of 1.0 gives about 20.1
    // m/s, 0.5 about 10.1. The maximum road speed below is the other case that ignores the
    // fraction.
    if (!hasRoad) return speedLimitFraction * kNoRoadSpeedLimit;
    return speedMode == VehicleFollowGraphStateMachine::SPEED_ROAD_MAX ? roadMaxSpeed
                                                                       : roadSpeedLimit * speedLimitFraction;
}

// Fills only the two outputs from the inputs. The order matters: the end-of-route stop returns
// early, the speed limit sets a first pair of pedals, a coming turn may override it, and the
// steering cut is applied to whatever accelerator is left.
void DrivingControlStep::Apply() {
    accelerator = 0.0f;
    brake = 0.0f;
    // The cubic term makes the distance grow fast with speed: 10 m/s gives 10 + 5 = 15 m, 20 m/s
    // gives 20 + 40 = 60 m.
    const float stopping = StoppingDistance(speed);
    // Squared distances on both sides: near the end of a route the car stops
    // within its stopping distance of the target point.
    if (routeStatus != 1 && targetDistanceSq <= stopping * stopping) {
        brake = 1.0f;
        return;
    }
    const float limit = SpeedLimit();
    if (speed > limit) {
        brake = std::min((speed - limit) / kBrakeRange, 1.0f);
    } else {
        // The pedal fades to zero at the limit, so there is no jump where braking takes over. With
        // a limit of 20 m/s, 17 m/s gets full accelerator, while 19 m/s gets 1 / 2.236, about
        // 0.45.
        accelerator = limit - kAcceleratorBand >= speed ? 1.0f : (limit - speed) / kAcceleratorBand;
    }
    // Bends of 8 degrees or less do not slow the car, and a turn beyond the stopping distance is
    // left for a later tick.
    if (turnKnown && turnDistance > 0.0f && std::fabs(turnYaw) > kTurnYaw && turnDistance < stopping) {
        const float a = std::fabs(turnYaw);
        // A sharper yaw lowers the cosine and so the turn speed. With a factor of 2.5 and a 90
        // degree turn this is 1.0 * 1.0 * 13.41 + 4.47, about 17.9 m/s; with a factor of 0 it is
        // 4.47 m/s for any angle.
        const float turnSpeed =
            Lerp(0.0f, 2.0f, aggressiveTurnFactor / 5.0f) * (1.0f + std::cos(a)) * kTurnSpeedScale + kTurnSpeedBase;
        // The difference of the two stopping distances is the room needed to slow from speed to
        // turnSpeed. At 20 m/s with a turn speed of 10 m/s it is 60 - 15 = 45 m, so a turn 50 m
        // away does not brake yet.
        if (speed > turnSpeed && turnDistance <= stopping - StoppingDistance(turnSpeed)) {
            brake = 1.0f;
            accelerator = 0.0f;
        }
    }
    const float s = std::fabs(steering);
    // Steering beyond half lock fades the accelerator towards 0.25: full accelerator at 0.75
    // steering becomes 0.625, at 1.0 it becomes 0.25. A pedal already at or below 0.25 is left
    // alone, so the cut cannot raise it. Steering is expected within -1 to 1, since a larger value
    // would carry the blend past 0.25.
    if (s > kSteeringCut && accelerator > kCutAccelerator)
        accelerator = Lerp(accelerator, kCutAccelerator, (s - kSteeringCut) / kSteeringCut);
}

// --- Follow graph ----------------------------------------------------------------

void VehicleFollowGraphStateMachine::FindStart() {
    VehicleProxy* pProxy = GetVehicleProxy();
    const QvV3d front = pProxy->GetPosition();
    const QvV3d forward = pProxy->GetForward();
    // The target is resolved anew on each entry to findStartNode, so a machine whose target entity
    // has gone wanders at its next start instead of chasing.
    if (Entity* pTarget = m_target.Get()) pProxy->GetRoadNav().StartChase(pTarget, front, forward);
    else pProxy->GetRoadNav().StartWander(front, forward);
}

// Moves the navigator on without touching the pedals or the steering, which lets a child machine
// keep control of the car while the route stays current.
bool VehicleFollowGraphStateMachine::Step(float delta) {
    VehicleProxy* pProxy = GetVehicleProxy();
    const QvV3d front = pProxy->GetPosition();
    const QvV3d forward = pProxy->GetForward();
    if (pProxy->GetRoadNav().UpdateOnGraph(delta, front, forward)) return true;
    // Once this has run the machine is out of the tree, so a caller that gets false must not go on
    // to drive.
    RemoveFromTree();
    return false;
}

void VehicleFollowGraphStateMachine::StepAndDrive(float delta) {
    if (Step(delta)) Drive();
}

// Must follow a successful Step in the same tick: the target point, the route status and the turn
// are all read as that step left them.
void VehicleFollowGraphStateMachine::Drive() {
    CarBrain* pBrain = GetCarBrain();
    VehicleProxy* pProxy = GetVehicleProxy();
    RoadNav& nav = pProxy->GetRoadNav();
    const QvV3d target = nav.GetTargetPosition();
    const QvV3d d = RoadNavMath::Sub(target, pProxy->GetPosition());

    DrivingControlStep step;
    step.speed = GetVehicle()->GetSpeed();
    step.targetDistanceSq = RoadNavMath::Dot(d, d);
    step.steering = pProxy->GetSteeringToPoint(target);
    m_routeStatus = nav.GetLastUpdateResult();
    step.routeStatus = m_routeStatus;
    FillSpeedLimit(step);
    step.aggressiveTurnFactor = GetDrivingAttributes()->GetAggressiveTurnFactor();
    step.turnKnown = nav.GetTurnInfo(&step.turnDistance, &step.turnYaw);
    step.Apply();

    pBrain->SetSteering(step.steering);
    pBrain->SetAcceleration(step.accelerator);
    pBrain->SetBraking(step.brake);
    // Released on every driven tick, because a machine that held the car before, such as a path
    // search, may have left it on.
    pBrain->SetHandbrake(false);
}

// Expects a freshly made step. Without a current road it leaves hasRoad at its default of false,
// and SpeedLimit then falls back to the no-road value.
void VehicleFollowGraphStateMachine::FillSpeedLimit(DrivingControlStep& step) {
    step.speedMode = m_speedMode;
    step.fixedSpeed = m_fixedSpeed;
    if (const Road* pRoad = GetVehicleProxy()->GetRoadNav().GetCurrentRoad()) {
        step.hasRoad = true;
        step.roadSpeedLimit = pRoad->GetSpeedLimit();
        step.roadMaxSpeed = pRoad->GetMaxSpeedHint();
    }
    step.speedLimitFraction = GetDrivingAttributes()->GetSpeedLimitFraction();
}

bool VehicleFollowGraphStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                   uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_FIND_START:
            FindStart();
            return true;
        case MSG_DRIVE:
            StepAndDrive(delta);
            return true;
        case MSG_NOTHING:
            return true;
        case MSG_STEP:
            Step(delta);
            return true;
        case MSG_TURN_AROUND_STEP:
            ZU_CHECK_MSG(m_pTurnAroundSM != 0, true, "m_pTurnAroundSM != 0");
            // The child gets the road's heading before the navigator moves, because a failed step
            // takes this machine out of the tree.
            m_pTurnAroundSM->SetHeading(GetVehicleProxy()->GetRoadNav().GetGraphClient().GetCurrentYaw());
            Step(delta);
            return true;
        default:
            return CarAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool VehicleFollowGraphStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                        const TransitionData* pTransData) {
    VehicleProxy* pProxy = GetVehicleProxy();
    switch (conditionID) {
        case COND_NO_START:
            return !pProxy->GetNearestGraphNode().IsValid();
        case COND_BLOCKED:
            return IsRoadTargetBlocked();
        case COND_WRONG_WAY: {
            const float yaw = pProxy->GetRoadNav().GetGraphClient().GetCurrentYaw();
            // Yaw 0 points along +z and a quarter turn along +x, so the heading is a level unit
            // vector.
            const QvV3d heading{std::sin(yaw), 0.0f, std::cos(yaw)};
            // The dot product is the cosine of the angle between road and car, so the limit of
            // -0.707 means more than about 135 degrees apart. A car standing across the road gives
            // 0 and carries on.
            return RoadNavMath::Dot(heading, pProxy->GetForward()) < kWrongWayDot;
        }
        default:
            return CarAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void VehicleFollowGraphStateMachine::OnChildCreated(StateMachine* pChild) {
    RoadNav& nav = GetVehicleProxy()->GetRoadNav();
    if (pChild->GetClassID() == VehicleTurnAroundStateMachine::kClassID) {
        m_pTurnAroundSM = static_cast<VehicleTurnAroundStateMachine*>(pChild);
        // Set at creation so that the child has a heading before the first turn-around step
        // refreshes it.
        m_pTurnAroundSM->SetHeading(nav.GetGraphClient().GetCurrentYaw());
    } else if (pChild->GetClassID() == VehicleReverseStateMachine::kClassID) {
        // The reverse child gets the target point once; the navigator is not stepped while the car
        // backs up.
        static_cast<VehicleReverseStateMachine*>(pChild)->SetTargetPosition(nav.GetTargetPosition());
    }
}

void VehicleFollowGraphStateMachine::RemoveChild(StateMachine* pChild) {
    // The turn's step must find no child rather than the ended one.
    if (pChild == m_pTurnAroundSM) m_pTurnAroundSM = nullptr;
    BoundMachine::RemoveChild(pChild);
}

// --- Flee ------------------------------------------------------------------------

bool VehicleFleeStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                            uint32_t messageID, const MessageData* pMsgData) {
    // Only the flee step is handled here. Finding a start and the other messages go to the
    // follow-graph machine, which this one shares its conditions with.
    if (messageID != MSG_FLEE_STEP)
        return VehicleFollowGraphStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    VehicleProxy* pProxy = GetVehicleProxy();
    // The threat comes from the knowledge, not from the machine's own target. With no threat, near
    // stays false and the car cruises at the scaled road limit.
    Entity* pThreat = GetVehicleKnowledge()->GetTargetEntity();
    bool near = false;
    if (pThreat != nullptr) {
        const QvV3d d = RoadNavMath::Sub(pThreat->GetPosition(), pProxy->GetPosition());
        near = RoadNavMath::Dot(d, d) <= kThreatRangeSq;
    }
    if (!near) {
        SetSpeedMode(SPEED_ROAD_LIMIT, 0.0f);
    } else {
        RoadNav& nav = pProxy->GetRoadNav();
        float distance = 0.0f;
        float yaw = 0.0f;
        if (nav.GetTurnInfo(&distance, &yaw) && distance > 0.0f) {
            // The lane side follows the sign of the yaw. Bends within 8 degrees either way ask for
            // no lane, and each tick before a real turn renews the request for 3.5 seconds.
            if (yaw > DrivingControlStep::kTurnYaw) nav.SetLane(kLane, kLaneSeconds);
            else if (yaw < -DrivingControlStep::kTurnYaw) nav.SetLane(-kLane, kLaneSeconds);
            nav.GetGraphClient().SetTurnLimits(kTurnDistance, kTurnDistance);
        }
        nav.SetAutomaticLaneChoice(false);
        SetSpeedMode(SPEED_ROAD_MAX, 0.0f);
    }
    // The speed mode is chosen before this call, so the limit worked out in the same tick already
    // follows it.
    StepAndDrive(delta);
    return true;
}

// --- Tables ----------------------------------------------------------------------

bool BuildVehicleFollowGraphTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(VehicleFollowGraphStateMachine::kTableName)) return true;
    // The child tables are named by the states below, so they must exist first. If one fails,
    // nothing is registered here and a later call can try again.
    if (!BuildVehicleTurnAroundTable() || !BuildVehicleReverseTable() || !BuildVehicleStopForDynamicObstacleTable())
        return false;
    using M = VehicleFollowGraphStateMachine;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pFind = builder.AddState("findStartNode");
    StateBuilder* pFollow = builder.AddState("followGraph");
    StateBuilder* pAvoid = builder.AddState("avoidDynamicCollision");
    StateBuilder* pReverse = builder.AddState("reverse");
    StateBuilder* pTurn = builder.AddState("turnAround");
    StateBuilder* pNoPath = builder.AddState("noPath");
    if (!pFind || !pFollow || !pAvoid || !pReverse || !pTurn || !pNoPath) return false;
    pFind->AddEnterMessage(M::MSG_FIND_START);
    pFind->AddTransition("noPath", M::COND_NO_START);
    // The unconditional transition is listed after noPath and acts as the fallback once a start
    // node is known.
    pFind->AddTransition("followGraph", SM_COND_ALWAYS);
    pFollow->AddEnterMessage(M::MSG_NOTHING);
    pFollow->AddUpdateMessage(M::MSG_DRIVE);
    pFollow->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pFollow->AddTransition("findStartNode", M::COND_BLOCKED);
    pFollow->AddTransition("turnAround", M::COND_WRONG_WAY);
    pFollow->AddTransition("avoidDynamicCollision", VehicleAISM::COND_DYNAMIC_OBSTACLE_AHEAD);
    // Steps without driving: running Drive here would overwrite the pedals set by the stop child.
    // As the route stays current, the state can return straight to followGraph.
    pAvoid->AddUpdateMessage(M::MSG_STEP);
    pAvoid->AddChildStateMachine(VehicleStopForDynamicObstacleStateMachine::kTableName, true);
    pAvoid->AddTransition("followGraph", SM_COND_NO_CHILDREN);
    pReverse->AddChildStateMachine(VehicleReverseStateMachine::kTableName, true);
    // No update message steps the navigator while reversing, so the route is started afresh from
    // where the car ends up.
    pReverse->AddTransition("findStartNode", SM_COND_NO_CHILDREN);
    pTurn->AddUpdateMessage(M::MSG_TURN_AROUND_STEP);
    pTurn->AddChildStateMachine(VehicleTurnAroundStateMachine::kTableName, true);
    pTurn->AddTransition("followGraph", SM_COND_NO_CHILDREN);
    // Without a graph node to start from, the machine removes itself as soon as it enters this
    // state.
    pNoPath->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "VehicleFollowGraphStateMachine");
}

bool BuildVehicleFleeTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kVehicleFleeTable)) return true;
    if (!BuildVehicleFollowPathTable() || !BuildVehicleReverseTable()) return false;
    using M = VehicleFleeStateMachine;
    StateMachineBuilder builder(kVehicleFleeTable, pManager->GetStateMachineAllocator());
    StateBuilder* pFind = builder.AddState("findStartNode");
    StateBuilder* pFlee = builder.AddState("flee");
    StateBuilder* pReverse = builder.AddState("reverse");
    StateBuilder* pNoPath = builder.AddState("noPath");
    if (!pFind || !pFlee || !pReverse || !pNoPath) return false;
    pFind->AddEnterMessage(M::MSG_FIND_START);
    pFind->AddTransition("noPath", M::COND_NO_START);
    pFind->AddTransition("flee", SM_COND_ALWAYS);
    pFlee->AddUpdateMessage(M::MSG_FLEE_STEP);
    // Only a blocked line or a stuck car interrupts fleeing; both lead back through findStartNode,
    // the second after reversing.
    pFlee->AddTransition("findStartNode", M::COND_BLOCKED);
    pFlee->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pReverse->AddChildStateMachine(VehicleReverseStateMachine::kTableName, true);
    pReverse->AddTransition("findStartNode", SM_COND_NO_CHILDREN);
    pNoPath->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "VehicleFleeStateMachine");
}

}  // namespace TOVU::StateMachineSys
