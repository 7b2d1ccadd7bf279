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

HelicopterFollowPathStateMachine::~HelicopterFollowPathStateMachine() {
    ReleasePathSearch(m_pSearch, m_pPath);
    m_faceTarget.Release();
}

void HelicopterFollowPathStateMachine::FindPath() {
    m_flags &= ~(FLAG_SEEKING | FLAG_FOLLOWING);
    m_currentIndex = 0;
    ReleasePathSearch(m_pSearch, m_pPath);
    VehicleProxy* pProxy = GetVehicleProxy();
    m_startNode = pProxy->GetNearestGraphNode();
    VehicleProxyNodeVisitor visitor(pProxy);
    NavGraph::FindNearestNode(m_destination, visitor);
    m_endNode = visitor.m_node;
    StartPathSearch(m_startNode, m_endNode, m_pSearch, m_pPath);
}

void HelicopterFollowPathStateMachine::StartFollow() {
    m_flags = (m_flags | FLAG_FOLLOWING) & ~FLAG_SEEKING;
    VehicleProxy* pProxy = GetVehicleProxy();
    NavPath* pPath = m_pPath.Get();
    m_startIndex = PathStartIndex(pPath, GetVehicle()->GetPosition(), *pProxy);
    m_currentIndex = m_startIndex;
    if (pPath != nullptr) pProxy->GetRoadNav().StartOnPath(pPath, m_startIndex, m_destination, pProxy->GetForward());
}

float HelicopterFollowPathStateMachine::DestinationDistanceSq() {
    const QvV3d d = Sub(m_destination, GetVehicle()->GetPosition());
    return Dot(d, d);
}

float HelicopterFollowPathStateMachine::SeekSpeed() {
    if (m_pHelicopter == nullptr) return 0.0f;
    const float s = m_pHelicopter->GetStoppingDistance();
    if ((m_flags & FLAG_STOP_AT_DESTINATION) && !(s * s < DestinationDistanceSq())) return 0.0f;
    return ModeSpeed(GetSpeedMode(), GetFixedSpeed(), GetVehicleProxy()->GetRoadNav().GetCurrentRoad(),
                     GetDrivingAttributes()->GetSpeedLimitFraction() * kNoRoadLimit, m_pHelicopter->GetMaxSpeed());
}

void HelicopterFollowPathStateMachine::Seek() {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    QvV3d thrust;
    pBrain->ComputeThrust(&thrust, m_destination, SeekSpeed(), m_pHelicopter->GetMaxVerticalSpeed());
    pBrain->SetThrust(thrust);
    // A face-attack child turns the helicopter while it runs.
    if (!HasChild()) pBrain->SetSteering(pBrain->TurnTowards(m_destination));
}

bool HelicopterFollowPathStateMachine::DestinationInSight() {
    return GetVehicleProxy()->IsClearLine(m_destination, nullptr, 0);
}

bool HelicopterFollowPathStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                     uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_FIND_PATH:
            FindPath();
            return true;
        case MSG_WAIT_FOR_PATH:
            // The helicopter hovers while the search runs.
            TakePathFromSearch(m_pSearch, m_pPath);
            if (HelicopterBrain* pBrain = GetHelicopterBrain()) {
                pBrain->SetThrust({0.0f, 0.0f, 0.0f});
                if (!HasChild()) pBrain->SetSteering(0.0f);
            }
            return true;
        case MSG_START_SEEK:
            m_flags = (m_flags | FLAG_SEEKING) & ~FLAG_FOLLOWING;
            return true;
        case MSG_SEEK:
            Seek();
            return true;
        case MSG_FOLLOW:
            if (FlyTick(delta)) m_currentIndex = GetVehicleProxy()->GetRoadNav().GetGraphClient().GetPathIndex();
            return true;
        case MSG_START_FOLLOW:
            StartFollow();
            return true;
        case MSG_NO_PATH:
            InterruptRoot(kNoPathInterrupt);
            RemoveFromTree();
            return true;
        default:
            // The follow-graph messages share these numbers: skip them.
            return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HelicopterFollowPathStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                          const TransitionData* pTransData) {
    const NavPath* pPath = m_pPath.Get();
    switch (conditionID) {
        case COND_IN_SIGHT:
            return DestinationInSight();
        case COND_ALWAYS:
            return true;
        case COND_SEEK_FROM_PATH:
            if (GetRouteStatus() == kRouteEnded) return true;
            return pPath != nullptr && pPath->GetNodeCount() > 0 && m_currentIndex == pPath->GetNodeCount() - 1 &&
                   DestinationInSight();
        case COND_REPLAN:
            return GetRouteStatus() == kRouteEnded || IsRoadTargetBlocked();
        case COND_ROUTE_ENDED:
            return GetRouteStatus() == kRouteEnded;
        case COND_PATH_FOUND:
            return IsPathSearchFinished(m_pSearch) && pPath != nullptr && pPath->GetNodeCount() > 0;
        case COND_NO_PATH:
            return IsPathSearchFinished(m_pSearch) && (pPath == nullptr || pPath->GetNodeCount() == 0);
        case COND_REACHED:
            return DestinationDistanceSq() < kReachedSq;
        default:
            return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void HelicopterFollowPathStateMachine::OnChildCreated(StateMachine* pChild) {
    if (pChild->GetClassID() == HelicopterFaceAttackTargetStateMachine::kClassID)
        static_cast<HelicopterFaceAttackTargetStateMachine*>(pChild)->SetTarget(m_faceTarget.Get());
}

bool BuildHelicopterFollowPathTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    using M = HelicopterFollowPathStateMachine;
    if (VehicleAISM::IsTableBuilt(M::kTableName)) return true;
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
    pSeek->AddTransition("done", M::COND_REACHED);
    pNoPath->AddEnterMessage(M::MSG_NO_PATH);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "HelicopterFollowPathStateMachine");
}

}  // namespace TOVU::StateMachineSys
