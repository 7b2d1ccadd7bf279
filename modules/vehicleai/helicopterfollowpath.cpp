// The helicopter follow-path machine: straight flight, the path search and
// the flight along the found path, and its table.
#include "modules/vehicleai/helicopterfollowpath.h"

#include "graph/navpath.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclefollowpath.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/helicopter.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

using namespace RoadNavMath;

HelicopterFollowPathStateMachine::~HelicopterFollowPathStateMachine() { m_faceTarget.Release(); }

QvV3d HelicopterFollowPathStateMachine::PathJoinPosition() { return GetVehicle()->GetPosition(); }

// The distance is three-dimensional, so a helicopter hovering high above the destination has not
// reached it. Squares are compared throughout, which spares the root.
float HelicopterFollowPathStateMachine::DestinationDistanceSq() {
    const QvV3d d = Sub(m_destination, GetVehicle()->GetPosition());
    return Dot(d, d);
}

float HelicopterFollowPathStateMachine::SeekSpeed() {
    if (m_pHelicopter == nullptr) return 0.0f;
    const float s = m_pHelicopter->GetStoppingDistance();
    // A stopping distance equal to the remaining distance already counts as reaching. With a
    // stopping distance of 10 and the destination 8 away, 100 < 64 fails and the speed is 0; at 12
    // away, 100 < 144 holds and the mode's speed applies.
    if ((m_flags & FLAG_STOP_AT_DESTINATION) && !(s * s < DestinationDistanceSq())) return 0.0f;
    // The limit for flight without a road is scaled here because ModeSpeed returns it as given: a
    // fraction of 0.5 passes 10.06.
    return ModeSpeed(GetSpeedMode(), GetFixedSpeed(), GetVehicleProxy()->GetRoadNav().GetCurrentRoad(),
                     GetDrivingAttributes()->GetSpeedLimitFraction() * kNoRoadLimit, m_pHelicopter->GetMaxSpeed());
}

// Thrust and yaw are set separately instead of through FlyTo, which would write both and overwrite
// the yaw of a face-attack child.
void HelicopterFollowPathStateMachine::Seek() {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    QvV3d thrust;
    pBrain->ComputeThrust(&thrust, m_destination, SeekSpeed(), m_pHelicopter->GetMaxVerticalSpeed());
    pBrain->SetThrust(thrust);
    // A face-attack child turns the helicopter while it runs.
    if (!HasChild()) pBrain->SetSteering(pBrain->TurnTowards(m_destination));
}

// The helicopter hovers while the search runs.
void HelicopterFollowPathStateMachine::HoldWhileSearching() {
    if (HelicopterBrain* pBrain = GetHelicopterBrain()) {
        // The brain keeps the last request until it is replaced, so without this zero the
        // helicopter would go on flying with the thrust of the previous state.
        pBrain->SetThrust({0.0f, 0.0f, 0.0f});
        if (!HasChild()) pBrain->SetSteering(0.0f);
    }
}

bool HelicopterFollowPathStateMachine::FollowTick(float delta) { return FlyTick(delta); }

bool HelicopterFollowPathStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                          const TransitionData* pTransData) {
    switch (conditionID) {
        case COND_IN_SIGHT:
            return IsDestinationClear();
        case COND_REACHED:
            // Strictly nearer than 4 m: 3.9 m gives 15.21 and ends the flight, exactly 4 m does
            // not. The stop flag plays no part here.
            return DestinationDistanceSq() < kReachedSq;
        default:
            return BoundMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void HelicopterFollowPathStateMachine::OnChildCreated(StateMachine* pChild) {
    // The class is checked before the cast. The target is handed over once, at creation; a face
    // target set later does not reach a running child. With a null target the child's table leads
    // it to remove itself, and this machine steers again.
    if (pChild->GetClassID() == HelicopterFaceAttackTargetStateMachine::kClassID)
        static_cast<HelicopterFaceAttackTargetStateMachine*>(pChild)->SetTarget(m_faceTarget.Get());
}

bool BuildHelicopterFollowPathTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    using M = HelicopterFollowPathStateMachine;
    if (VehicleAISM::IsTableBuilt(M::kTableName)) return true;
    // Three states below name this table as their child, so it has to exist first.
    if (!BuildHelicopterFaceAttackMainTable()) return false;
    const char* faceAttack = HelicopterFaceAttackTargetStateMachine::kTableName;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pFind = builder.AddState("findPath");
    StateBuilder* pFollow = builder.AddState("followGraphClient");
    StateBuilder* pSeek = builder.AddState("seekToTarget");
    StateBuilder* pNoPath = builder.AddState("noPathDone");
    StateBuilder* pDone = builder.AddState("done");
    if (!pInit || !pFind || !pFollow || !pSeek || !pNoPath || !pDone) return false;
    // The sight test is added ahead of the unconditional transition, so that a destination in view
    // needs no search.
    pInit->AddTransition("seekToTarget", M::COND_IN_SIGHT);
    pInit->AddTransition("findPath", M::COND_ALWAYS);
    pFind->AddEnterMessage(M::MSG_FIND_PATH);
    pFind->AddUpdateMessage(M::MSG_WAIT_FOR_PATH);
    pFind->AddChildStateMachine(faceAttack, true);
    pFind->AddTransition("followGraphClient", M::COND_PATH_FOUND);
    pFind->AddTransition("noPathDone", M::COND_NO_PATH);
    pFollow->AddEnterMessage(M::MSG_START_FOLLOW);
    pFollow->AddUpdateMessage(M::MSG_FOLLOW);
    pFollow->AddChildStateMachine(faceAttack, true);
    pFollow->AddTransition("seekToTarget", M::COND_SEEK_FROM_PATH);
    pFollow->AddTransition("done", M::COND_ROUTE_ENDED);
    pFollow->AddTransition("findPath", M::COND_REPLAN);
    pSeek->AddEnterMessage(M::MSG_START_SEEK);
    pSeek->AddUpdateMessage(M::MSG_SEEK);
    pSeek->AddChildStateMachine(faceAttack, true);
    // Direct flight has no transition back to the search; it ends by reaching the destination.
    pSeek->AddTransition("done", M::COND_REACHED);
    // No transition leaves this state, so its enter message has to end the machine.
    pNoPath->AddEnterMessage(M::MSG_NO_PATH);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "HelicopterFollowPathStateMachine");
}

}  // namespace TOVU::StateMachineSys
