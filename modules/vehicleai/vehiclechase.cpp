// The chase machine: the sight test, driving at the target or its last
// position, following it over the roads, and its table.
#include "modules/vehicleai/vehiclechase.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclefollowgraph.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehiclemanoeuvres.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/vehiclecomponents.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

using namespace RoadNavMath;

namespace {

float GrownBrake(float currentBrake) {
    return std::clamp(ChaseSeekStep::kBrakeGrowth * currentBrake, ChaseSeekStep::kMinBrake, 1.0f);
}

WheeledVehicle* AsWheeledVehicle(Entity* pEntity) {
    void* pWheeled = nullptr;
    return pEntity != nullptr && pEntity->QueryInterface(WheeledVehicle::s_classId, &pWheeled)
               ? static_cast<WheeledVehicle*>(pWheeled)
               : nullptr;
}

}  // namespace

// Full throttle is the default, and each branch below takes something away from it. The distance
// and speed tests run only for a car, so with any other target the remaining inputs are never
// read.
void ChaseSeekStep::Apply() {
    accelerator = 1.0f;
    brake = 0.0f;
    if (!targetIsCar) return;
    if (distanceSq < kCloseSq) {
        if (forwardDot > kSameDirection) {
            // The target's handbrake alone, with its pedal at zero, counts as full braking. A
            // faster chaser brakes at least as hard as the target: target 0.5 and own brake 0.6
            // give max(0.5, 0.72) = 0.72. A chaser that is not faster takes a tenth, here 0.05, so
            // it does not drop back.
            if (targetBrake > kTargetBraking || targetHandbrake) {
                brake = targetBrake == 0.0f ? 1.0f : targetBrake;
                if (speed > targetSpeed) brake = std::min(std::max(brake, kBrakeGrowth * currentBrake), 1.0f);
                else brake *= 0.1f;
                accelerator = targetAccelerator;
            } else if (targetSpeed + kCloseFaster < speed) {
                // With the target at 15 m/s, a chaser at 20 m/s is past 15 + 4.47 and brakes here.
                // At 18 m/s it falls to the next branch and copies the target's accelerator
                // without braking, and at 15 m/s or less it keeps full throttle.
                brake = GrownBrake(currentBrake);
                accelerator = 0.0f;
            } else if (speed > targetSpeed) {
                accelerator = targetAccelerator;
            }
        } else if (speed > kCrossingSpeed) {
            // Close to a car that is crossing or oncoming, its speed is no guide to follow, so the
            // chaser's own speed is capped instead. At or below the cap it keeps full throttle.
            accelerator = 0.0f;
            brake = GrownBrake(currentBrake);
        }
    } else if (distanceSq < kNearSq && targetSpeed + kNearFaster < speed) {
        // Between about 12 m and 24 m only a large speed surplus matters, whatever the target's
        // heading. Farther out the full throttle stands.
        brake = GrownBrake(currentBrake);
        accelerator = 0.0f;
    }
}

// Leaves both pedals as the caller set them unless braking is needed, so it must run after they
// have been chosen. It is used for real junctions and, by SeekLastPosition, for the bend expected
// at the last seen position.
void ApplyJunctionSlowDown(float speed, float aggressiveTurnFactor, float distance, float turnCos, float* pAccelerator,
                           float* pBrake) {
    constexpr float kStraight = 0.866f;
    const float stopping = DrivingControlStep::StoppingDistance(speed);
    // A turn of less than about 30 degrees (cosine 0.866) needs no slowing, and neither does one
    // farther off than the full stopping distance.
    if (!(turnCos < kStraight) || !(distance < stopping)) return;
    const float t = aggressiveTurnFactor / 5.0f;
    // A sharper turn gives a lower speed: the factor (1 + turnCos) is 1 for a right angle and 0
    // for a full reversal, which leaves just the 11.18 m/s floor. A higher aggressiveTurnFactor
    // raises the first part, from 0.9 at 0 to 1.1 at 5.
    const float turnSpeed = (0.9f + 0.2f * t) * (1.0f + turnCos) * DrivingControlStep::kTurnSpeedScale +
                            ChaseSeekStep::kCrossingSpeed;
    // The difference of the two stopping distances is the road needed to slow from speed to
    // turnSpeed. If they were 40 m and 15 m, braking would start 25 m before the turn.
    if (speed > turnSpeed && distance <= stopping - DrivingControlStep::StoppingDistance(turnSpeed)) {
        *pBrake = 1.0f;
        *pAccelerator = 0.0f;
    }
}

// --- Machine ---------------------------------------------------------------------

bool VehicleChaseStateMachine::IsInSight(float t) {
    // Between tests, and without a target, the answer comes from the two flags. m_seen 1 with
    // m_LastTargetPosValid 0 means in sight, both 1 means driving to the last seen position, and
    // both 0 means lost. Several conditions asked at the same time stamp therefore share one line
    // test.
    Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity();
    if (pTarget != nullptr && t - m_lastCheckTime > kSightInterval) {
        VehicleProxy* pProxy = GetVehicleProxy();
        // The target's own collision id is handed to the line test as excluded, since the line
        // ends at the target itself.
        const uint32_t excluded = pTarget->GetCollisionId();
        const QvV3d targetPosition = pTarget->GetPosition();
        m_lastCheckTime = t;
        if (pProxy->IsClearLine(targetPosition, &excluded, 1)) {
            m_lastTargetPosition = targetPosition;
            m_seen = 1;
            m_LastTargetPosValid = 0;
        } else if (m_seen) {
            // The last position is given up once the car has passed it or its line is blocked.
            // Clearing m_seen makes that final: the old position is not tried again until the
            // target itself has been in clear line.
            const bool ahead = Dot(Sub(m_lastTargetPosition, pProxy->GetPosition()), pProxy->GetForward()) > 0.0f;
            if (ahead && pProxy->IsClearLine(m_lastTargetPosition, &excluded, 1)) {
                m_LastTargetPosValid = 1;
            } else {
                m_seen = 0;
                m_LastTargetPosValid = 0;
            }
        }
    }
    return m_seen != 0 && m_LastTargetPosValid == 0;
}

// Updates only the road navigation and sets no pedals or steering. Automatic lane choice stays off
// until MSG_FOLLOW_ROADS turns it back on.
void VehicleChaseStateMachine::HeadForLastPosition(float delta) {
    VehicleProxy* pProxy = GetVehicleProxy();
    const QvV3d front = pProxy->GetPosition();
    RoadNav& nav = pProxy->GetRoadNav();
    nav.SetAutomaticLaneChoice(false);
    nav.UpdateOnRoads(delta, front, pProxy->GetForward(), Normalise(Sub(m_lastTargetPosition, front)));
}

// One tick of driving at a visible target: the pedals come from ChaseSeekStep, a junction ahead
// may override them, and the result goes to the brain.
void VehicleChaseStateMachine::Seek(Entity* pTarget, float delta) {
    VehicleProxy* pProxy = GetVehicleProxy();
    CarBrain* pBrain = GetCarBrain();
    RoadNav& nav = pProxy->GetRoadNav();
    const QvV3d front = pProxy->GetPosition();
    const QvV3d forward = pProxy->GetForward();
    const QvV3d targetPosition = pTarget->GetPosition();
    const float speed = GetVehicle()->GetSpeed();

    ChaseSeekStep step;
    step.speed = speed;
    // Must be read before SetBraking below. The value stored there is the one GrownBrake builds on
    // in the next tick.
    step.currentBrake = pBrain->GetBraking();
    QvV3d targetForward{0.0f, 0.0f, 0.0f};
    if (WheeledVehicle* pCar = AsWheeledVehicle(pTarget)) {
        step.targetIsCar = true;
        const QvV3d d = Sub(targetPosition, front);
        step.distanceSq = Dot(d, d);
        targetForward = Normalise(pCar->GetAt());
        step.forwardDot = Dot(targetForward, forward);
        step.targetSpeed = pCar->GetSpeed();
        // A car without driver input keeps the zero pedals of the step, so it counts as not
        // braking and the speed comparisons decide.
        if (const VehicleDriverInput* pInput = pCar->GetDriverInput()) {
            step.targetAccelerator = pInput->m_acceleratorPedal;
            step.targetBrake = pInput->m_brakePedal;
            step.targetHandbrake = pInput->m_handbrake;
        }
    }
    step.Apply();

    // Along a road the target drives, keep to its direction; else head at it.
    QvV3d direction = Normalise(Sub(targetPosition, front));
    // The absolute value accepts a target driving either way along the road, within about 30
    // degrees of its axis. Heading straight at a car on the same road could point across it,
    // whereas the target's own heading follows it.
    if (const Road* pRoad = nav.GetCurrentRoad();
        step.targetIsCar && pRoad != nullptr && std::fabs(Dot(targetForward, pRoad->GetDirection())) > kRoadAlong &&
        pRoad->Contains(targetPosition))
        direction = targetForward;
    nav.UpdateOnRoads(delta, front, forward, direction);

    float accelerator = step.accelerator;
    float brake = step.brake;
    const float distance = nav.GetDistanceToJunction();
    // Only maxCos is used. The larger cosine stands for the gentler turn, so the car brakes no
    // more than that turn calls for.
    float maxCos = 0.0f;
    float minCos = 0.0f;
    if (distance >= 0.0f && nav.GetJunctionTurnCosines(&maxCos, &minCos))
        ApplyJunctionSlowDown(speed, GetDrivingAttributes()->GetAggressiveTurnFactor(), distance, maxCos, &accelerator,
                              &brake);
    // Steering goes straight to the target; the navigation above affects only the junction braking
    // here. Handbrake and reverse are cleared each tick so that nothing set earlier, such as by a
    // reversing manoeuvre, carries over.
    pBrain->SetSteering(pProxy->GetSteeringToPoint(targetPosition));
    pBrain->SetAcceleration(accelerator);
    pBrain->SetBraking(brake);
    pBrain->SetHandbrake(false);
    pBrain->SetReverse(false);
}

// Drives to where the target was last seen, but uses its present position to foresee which way the
// car must turn there.
void VehicleChaseStateMachine::SeekLastPosition(Entity* pTarget, float delta) {
    ZU_CHECK_MSG(m_LastTargetPosValid, , "m_LastTargetPosValid");
    VehicleProxy* pProxy = GetVehicleProxy();
    CarBrain* pBrain = GetCarBrain();
    RoadNav& nav = pProxy->GetRoadNav();
    float accelerator = 1.0f;
    float brake = 0.0f;
    const QvV3d front = pProxy->GetPosition();
    const QvV3d offset = Sub(m_lastTargetPosition, front);
    const float dist = Length(offset);
    const QvV3d dir = Normalise(offset);
    const bool onRoad = nav.UpdateOnRoads(delta, front, pProxy->GetForward(), dir);
    const QvV3d onward = Normalise(Sub(pTarget->GetPosition(), m_lastTargetPosition));
    // Cosine of the turn waiting at the last position. If the car drives north and the target has
    // since gone due east of that point, it is 0, a right angle.
    const float cosT = Dot(onward, dir);
    float steering = pProxy->GetSteeringToPoint(m_lastTargetPosition);
    // While the point is still more than about 22 m off and nearly straight ahead, the car moves
    // to the lane on the side it will turn to. Closer in, or when it must steer hard, it aims at
    // the point itself.
    if (onRoad && nav.GetCurrentRoad() != nullptr && dist > kLastPositionLaneDistance &&
        std::fabs(steering) < kLastPositionSteering) {
        const QvMatrix* pMatrix = GetVehicle()->GetMatrix();
        const QvV3d right = pMatrix != nullptr ? pMatrix->right : QvV3d{1.0f, 0.0f, 0.0f};
        const float lane = Dot(onward, right) > 0.0f ? 2.0f : -2.0f;
        if (nav.GetTargetLane() != lane) nav.SetLane(lane, 0.0f);
        steering = pProxy->GetSteeringToPoint(nav.GetTargetPosition());
    }
    ApplyJunctionSlowDown(GetVehicle()->GetSpeed(), GetDrivingAttributes()->GetAggressiveTurnFactor(), dist, cosT,
                          &accelerator, &brake);
    pBrain->SetSteering(steering);
    pBrain->SetAcceleration(accelerator);
    pBrain->SetBraking(brake);
    pBrain->SetHandbrake(false);
    pBrain->SetReverse(false);
}

// The sight flags and the brain's controls change through these messages, which the table built
// below sends on entering or updating a state. Ids not listed here go to the base class.
bool VehicleChaseStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                             const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_RESET_SIGHT:
            // Game time is not negative, so -1 puts the last test at least a second back and the
            // next IsInSight tests the line at once. The flags and the last position are kept.
            m_lastCheckTime = -1.0f;
            return true;
        case MSG_FOLLOW_ROADS: {
            RoadNav& nav = GetVehicleProxy()->GetRoadNav();
            nav.SetLane(1.0f, 1.0f);
            nav.SetAutomaticLaneChoice(true);
            return true;
        }
        case MSG_HEAD_FOR_LAST:
            HeadForLastPosition(delta);
            return true;
        case MSG_SEEK:
            // The target can vanish before the table's next condition check. The message then
            // still counts as handled, and the controls stay as they were.
            if (Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity()) Seek(pTarget, delta);
            return true;
        case MSG_START_LAST: {
            HeadForLastPosition(delta);
            VehicleProxy* pProxy = GetVehicleProxy();
            const float ahead = GetVehicle()->GetSpeed() * kLaneSpeedSeconds;
            // The lane is taken from the point the car will reach in half a second, 10 m ahead at
            // 20 m/s, rather than from where it is now.
            pProxy->GetRoadNav().SetLaneFromPosition(AddScaled(pProxy->GetPosition(), pProxy->GetForward(), ahead), 0.0f);
            return true;
        }
        case MSG_SEEK_LAST:
            if (Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity()) SeekLastPosition(pTarget, delta);
            return true;
        case MSG_DONE:
            RemoveFromTree();
            return true;
        default:
            return CarAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool VehicleChaseStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                  const TransitionData* pTransData) {
    // Milliseconds to seconds, the unit of kSightInterval: 12345 becomes 12.345.
    const float t = float(gameTimeMs) / 1000.0f;
    if (const std::optional<bool> answer = EvaluateChaseCondition(conditionID, *GetVehicleKnowledge(),
                                                                  m_LastTargetPosValid, [&] { return IsInSight(t); }))
        return *answer;
    return CarAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// Gives the follow and reverse children what they need from the knowledge. The reverse child gets
// the believed position, which need not be the target's real one, and without a record it is left
// unset.
void VehicleChaseStateMachine::OnChildCreated(StateMachine* pChild) {
    VehicleKnowledge* pKnowledge = GetVehicleKnowledge();
    if (pChild->GetClassID() == VehicleFollowGraphStateMachine::kClassID) {
        auto* pFollow = static_cast<VehicleFollowGraphStateMachine*>(pChild);
        Entity* pTarget = pKnowledge->GetTargetEntity();
        pFollow->SetTarget(pTarget);
        if (pTarget != nullptr) pFollow->SetSpeedMode(VehicleFollowGraphStateMachine::SPEED_ROAD_MAX, 0.0f);
    } else if (pChild->GetClassID() == VehicleReverseStateMachine::kClassID) {
        if (const VehicleKnowledgeRecord* pRecord = pKnowledge->GetTargetRecord())
            static_cast<VehicleReverseStateMachine*>(pChild)->SetTargetPosition(pRecord->m_believedPosition);
    }
}

bool BuildVehicleChaseTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(VehicleChaseStateMachine::kTableName)) return true;
    // The child tables come first because the followEntity and reverse states below refer to them
    // by name.
    if (!BuildVehicleFollowGraphTable() || !BuildVehicleReverseTable()) return false;
    using M = VehicleChaseStateMachine;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pFollow = builder.AddState("followEntity");
    StateBuilder* pSeek = builder.AddState("seek");
    StateBuilder* pLast = builder.AddState("seekLastValidPos");
    StateBuilder* pReverse = builder.AddState("reverse");
    StateBuilder* pDone = builder.AddState("done");
    if (!pInit || !pFollow || !pSeek || !pLast || !pReverse || !pDone) return false;
    pInit->AddEnterMessage(M::MSG_RESET_SIGHT);
    pInit->AddTransition("done", 13);
    pInit->AddTransition("seek", 14);
    // The fallback when there is a target but it is not in sight.
    pInit->AddTransition("followEntity", M::COND_ALWAYS);
    pFollow->AddEnterMessage(M::MSG_FOLLOW_ROADS);
    pFollow->AddChildStateMachine(VehicleFollowGraphStateMachine::kTableName, true);
    pFollow->AddTransition("done", 16);
    pFollow->AddTransition("seek", 15);
    pFollow->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pFollow->AddTransition("init", SM_COND_NO_CHILDREN);
    pSeek->AddEnterMessage(M::MSG_HEAD_FOR_LAST);
    pSeek->AddUpdateMessage(M::MSG_SEEK);
    // COND_LOST and COND_LAST_VALID cannot both hold, since the first requires
    // m_LastTargetPosValid to be 0. Losing sight thus leads either to the roads or to the last
    // position.
    pSeek->AddTransition("followEntity", M::COND_LOST);
    pSeek->AddTransition("seekLastValidPos", M::COND_LAST_VALID);
    pSeek->AddTransition("done", 19);
    pSeek->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pLast->AddEnterMessage(M::MSG_START_LAST);
    pLast->AddUpdateMessage(M::MSG_SEEK_LAST);
    // Condition 21 calls IsInSight, which is what refreshes the flag that COND_LAST_INVALID merely
    // reads. Without it the car would never notice in this state that it had passed the last
    // position.
    pLast->AddTransition("seek", 21);
    pLast->AddTransition("followEntity", M::COND_LAST_INVALID);
    pLast->AddTransition("done", 22);
    pLast->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pReverse->AddChildStateMachine(VehicleReverseStateMachine::kTableName, true);
    // Going back through init resets the sight timer, so the choice between seeking and following
    // is made on a fresh line test.
    pReverse->AddTransition("init", SM_COND_NO_CHILDREN);
    pDone->AddEnterMessage(M::MSG_DONE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "VehicleChaseStateMachine");
}

}  // namespace TOVU::StateMachineSys
