// The attack-from-position and lead machines and their tables.
#include "modules/vehicleai/helicopterattack.h"

#include <algorithm>
#include <cmath>

#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterfollowpath.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/helicopter.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

using namespace RoadNavMath;

namespace {

// Flies two helicopter behaviours as state machines: holding a box around a home point, and
// leading a target along the roads. Each builder registers a table of states whose numbers come
// back to the machine, messages through HandleMessage when a state is entered or updated and
// conditions through EvaluateTransition. The update ticks turn positions into thrust with the
// brain's ComputeThrust and leave the result as a request on the brain. Child machines cover the
// path home, facing the target and following the roads, and OnChildCreated sets up the children
// that need a target or destination. A builder needs its children's tables to exist before it
// registers its own.
bool HasTarget(VehicleKnowledge* pKnowledge) { return pKnowledge->GetTargetRecord() != nullptr; }

QvV3d Flat(const QvV3d& v) { return {v.x, 0.0f, v.z}; }

}  // namespace

// --- Attack from position ------------------------------------------------------------

HelicopterAttackFromPositionStateMachine::HelicopterAttackFromPositionStateMachine(uint32_t tableID,
                                                                                   const VehicleSMParams* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    // Without a vehicle, home stays at the origin until SetHome is called.
    if (m_pVehicle != nullptr) m_home = m_pVehicle->GetPosition();
}

bool HelicopterAttackFromPositionStateMachine::IsAwayFromHome() const {
    const QvV3d p = m_pVehicle->GetPosition();
    // With the default half size of 6 m the limit is 7 m on each axis, so an offset of 6.5 m still
    // counts as home. Attack points lie within 6 m, which leaves the margin for overshoot.
    return std::fabs(m_home.x - p.x) > m_halfSizes.x + kAwayMargin ||
           std::fabs(m_home.z - p.z) > m_halfSizes.z + kAwayMargin;
}

void HelicopterAttackFromPositionStateMachine::DrawAttackPoint() {
    // One draw per axis, in x, y, z order.
    const float x = RandomFloat();
    const float y = RandomFloat();
    const float z = RandomFloat();
    // A draw from 0 to 1 spans the box on its axis: with home x at 100 and a half size of 6, a
    // draw of 0.25 gives 100 - 6 + 3 = 97.
    m_attackPoint = {m_home.x - m_halfSizes.x + x * 2.0f * m_halfSizes.x,
                     m_home.y - m_halfSizes.y + y * 2.0f * m_halfSizes.y,
                     m_home.z - m_halfSizes.z + z * 2.0f * m_halfSizes.z};
    // Arrival belongs to the old point, so it is cleared here to make the dwell start afresh at
    // the new one.
    m_arrived = 0;
}

void HelicopterAttackFromPositionStateMachine::AttackTick(float t) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    if (!m_arrived) {
        const QvV3d d = Sub(m_attackPoint, m_pVehicle->GetPosition());
        // Both sides are squared distances, which saves a square root. Once set, the arrival flag
        // holds even if the helicopter drifts out again, so the dwell is not restarted.
        if (Dot(d, d) < kArrivedSq) {
            m_arrived = 1;
            m_arrivalTime = t;
        }
    } else if (t - m_arrivalTime > kDwellSeconds) {
        // An arrival at 10.0 s brings a new point on the first tick later than 11.2 s, and the
        // thrust below already heads for it.
        DrawAttackPoint();
    }
    QvV3d thrust;
    pBrain->ComputeThrust(&thrust, m_attackPoint, kDriftSpeed, kDriftSpeed);
    // Just the thrust is set here, not the steering, because turning toward the target is left to
    // the face-attack child.
    pBrain->SetThrust(thrust);
}

bool HelicopterAttackFromPositionStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                             uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_HOVER:
            Fly({0.0f, 0.0f, 0.0f}, 0.0f);
            return true;
        case MSG_START_PATH:
            GetVehicleProxy()->GetRoadNav().SetAutomaticLaneChoice(false);
            return true;
        case MSG_START_ATTACK:
            // Each entry into the attack state draws a new point, so a return from the path home
            // does not resume the old one.
            DrawAttackPoint();
            return true;
        case MSG_ATTACK:
            AttackTick(Seconds(gameTimeMs));
            return true;
        case MSG_DONE:
            RemoveFromTree();
            return true;
        default:
            return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HelicopterAttackFromPositionStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta,
                                                                  uint32_t conditionID,
                                                                  const TransitionData* pTransData) {
    // Several numbers share one test because each state's transition carries its own condition
    // number. A new transition needs its number added here as well as in the table.
    switch (conditionID) {
        case 12:
        case 16:
        case 18:
            return !HasTarget(GetVehicleKnowledge());
        case COND_AWAY:
        case 17:
            return IsAwayFromHome();
        case COND_HOME:
            // This is the exact opposite of COND_AWAY, so with a target known the init state has
            // one way out, whatever the position.
            return !IsAwayFromHome();
        default:
            return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void HelicopterAttackFromPositionStateMachine::OnChildCreated(StateMachine* pChild) {
    // The class id is checked before the static_cast, which does no check of its own.
    if (pChild->GetClassID() == HelicopterFaceAttackTargetStateMachine::kClassID) {
        static_cast<HelicopterFaceAttackTargetStateMachine*>(pChild)->SetTarget(
            GetVehicleKnowledge()->GetTargetEntity());
    } else if (pChild->GetClassID() == HelicopterFollowPathStateMachine::kClassID) {
        auto* pPath = static_cast<HelicopterFollowPathStateMachine*>(pChild);
        // Home is handed over when the child is created; a later SetHome does not reach a child
        // already flying.
        pPath->SetDestination(m_home);
        pPath->SetSpeedMode(HelicopterFollowGraphStateMachine::SPEED_ROAD_LIMIT, 0.0f);
    }
}

// --- Lead ------------------------------------------------------------------------------

float HelicopterLeadStateMachine::LeadSpeed(bool ahead, float q, float s) {
    // Ahead of a target at 20 m/s, the speed is 20 when close, 20 * 0.9 - 2.24 = 15.76 in the
    // middle band and 20 * 0.5 - 2.24 = 7.76 beyond it. The floor at zero matters for slow
    // targets: at 2 m/s the middle band would give -0.44.
    if (ahead) {
        if (q < kCloseSq) return s;
        if (q < kNearSq) return std::max(s * 0.9f - kSlower, 0.0f);
        return std::max(s * 0.5f - kSlower, 0.0f);
    }
    // Behind the same target the speeds are 24, 35.18 and 41.18 m/s, rising with distance so that
    // the helicopter can overtake.
    if (q < kCloseSq) return s * 1.2f;
    if (q < kNearSq) return s * 1.2f + kFaster;
    return s * 1.5f + kFaster;
}

bool HelicopterLeadStateMachine::IsTargetVisible(float t) {
    Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity();
    // The line of sight is tested at most about ten times a second and the answer is kept in
    // between, so several conditions asked in one tick share a single test. With no target entity
    // the last answer stands.
    if (pTarget != nullptr && t - m_lastCheckTime > kSightInterval) {
        m_lastCheckTime = t;
        QvV3d p = pTarget->GetPosition();
        p.y += kSightRaise;
        m_visible = GetVehicleProxy()->IsClearLine(p, nullptr, 0) ? 1 : 0;
    }
    return m_visible != 0;
}

void HelicopterLeadStateMachine::LeadTick(Entity* pTarget) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    RoadNav& nav = GetVehicleProxy()->GetRoadNav();
    const Road* pRoad = nav.GetCurrentRoad();
    // Without a road there is no height to lead at: this tick keeps the
    // last requests.
    if (pBrain == nullptr || pRoad == nullptr) return;
    const float height = pRoad->GetMaxHeight();
    QvV3d aim = nav.GetTargetPosition();
    aim.y += height;
    const QvV3d t = pTarget->GetPosition();
    QvV3d v{0.0f, 0.0f, 0.0f};
    pTarget->GetVelocity(v);
    const QvV3d p = m_pVehicle->GetPosition();
    // The look-ahead time grows with the square root of the height: 39.2 m gives sqrt(39.2 / 9.8)
    // + 0.25 = 2.25 s. The max keeps a negative height out of the square root.
    const float k = std::sqrt(std::max(height, 0.0f) / kGravity) + kLookAheadExtra;
    const QvV3d predicted = AddScaled(t, v, k);
    // Heights are dropped, so the flying height does not count as distance from the target in the
    // speed bands.
    const QvV3d d1 = Flat(Sub(predicted, p));
    const QvV3d d2 = Flat(Sub(aim, p));
    const float q = Dot(d1, d1);
    // The lane follows the predicted position, but just while the target itself is on the current
    // road.
    if (pRoad->Contains(t)) nav.SetLaneFromPosition(predicted, 0.0f);
    // A negative product means the aim point and the predicted target lie on opposite sides of the
    // helicopter. With the helicopter at x = 0, the aim at 7 and the prediction at -5, it is -35,
    // so the helicopter is ahead.
    const bool ahead = Dot(d2, d1) <= 0.0f;
    // The target drives away from both the aim point and the helicopter:
    // the route turns round to stay in front of it.
    if (ahead && Dot(v, d2) < 0.0f && Dot(v, Sub(p, t)) < 0.0f) nav.TurnAround();
    const float speed = LeadSpeed(ahead, q, Length(v));
    QvV3d thrust;
    // The aim was copied before any turn-round, so this tick's thrust still heads for the earlier
    // point.
    pBrain->ComputeThrust(&thrust, aim, speed, m_pHelicopter->GetMaxVerticalSpeed());
    // The nose follows the road's yaw, not the bearing to the target.
    Fly(thrust, pBrain->ComputeSteering(nav.GetGraphClient().GetCurrentYaw()));
}

bool HelicopterLeadStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                               uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_RESET_SIGHT:
            // A time of -1 makes the next sight test due at once, even at game time zero, instead
            // of reusing an old answer.
            m_lastCheckTime = -1.0f;
            return true;
        case MSG_FOLLOW:
            GetVehicleProxy()->GetRoadNav().SetAutomaticLaneChoice(false);
            return true;
        case MSG_START_LEAD: {
            VehicleProxy* pProxy = GetVehicleProxy();
            RoadNav& nav = pProxy->GetRoadNav();
            // The lead distance is set before StartLead, so the route starts with it.
            nav.SetTargetLeadDistance(kLookAhead);
            nav.SetAutomaticLaneChoice(false);
            if (Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity())
                nav.StartLead(pTarget, m_pVehicle->GetPosition(), pProxy->GetForward());
            return true;
        }
        case MSG_LEAD: {
            Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity();
            // The target can vanish before the table leaves this state; the message still counts
            // as handled and the last flight requests stay.
            if (pTarget == nullptr) return true;
            VehicleProxy* pProxy = GetVehicleProxy();
            const QvV3d front = pProxy->GetPosition();
            // Flying needs a successful graph update, but firing does not: the weapons are tried
            // even on a tick when the helicopter cannot be steered along the road.
            if (pProxy->GetRoadNav().UpdateOnGraph(delta, front, pProxy->GetForward())) LeadTick(pTarget);
            if (HelicopterBrain* pBrain = GetHelicopterBrain()) pBrain->FireWeapons(pTarget, pBrain->GetWeaponMask());
            return true;
        }
        case MSG_WAIT:
            Fly({0.0f, 0.0f, 0.0f}, 0.0f);
            return true;
        default:
            return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HelicopterLeadStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                    const TransitionData* pTransData) {
    const float t = Seconds(gameTimeMs);
    switch (conditionID) {
        // This condition holds even with no target or with the target in sight, so the init state
        // lists it after those two exits.
        case COND_ALWAYS:
            return true;
        case 13:
        case 16:
        case 18:
            return !HasTarget(GetVehicleKnowledge());
        case 14:
        case 15:
            return IsTargetVisible(t);
        case COND_NOT_VISIBLE:
            return !IsTargetVisible(t);
        case COND_HAS_TARGET:
            return HasTarget(GetVehicleKnowledge());
        default:
            return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void HelicopterLeadStateMachine::OnChildCreated(StateMachine* pChild) { HeadFollowGraphChildForTarget(pChild); }

// --- Tables ----------------------------------------------------------------------------

bool BuildHelicopterAttackFromPosTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    // Repeated calls end here, so a table is not registered twice.
    if (VehicleAISM::IsTableBuilt(kHelicopterAttackFromPosTable)) return true;
    // The child tables are built first because the states below refer to them by name.
    if (!BuildHelicopterFollowPathTable() || !BuildHelicopterFaceAttackMainTable()) return false;
    using M = HelicopterAttackFromPositionStateMachine;
    StateMachineBuilder builder(kHelicopterAttackFromPosTable, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pPath = builder.AddState("pathToPosition");
    StateBuilder* pAttack = builder.AddState("attack");
    StateBuilder* pDone = builder.AddState("done");
    // A missing state ends the build before registration, so no partial table is left under this
    // name.
    if (!pInit || !pPath || !pAttack || !pDone) return false;
    pInit->AddEnterMessage(M::MSG_HOVER);
    pInit->AddTransition("done", 12);
    pInit->AddTransition("pathToPosition", M::COND_AWAY);
    pInit->AddTransition("attack", M::COND_HOME);
    pPath->AddEnterMessage(M::MSG_START_PATH);
    pPath->AddChildStateMachine(HelicopterFollowPathStateMachine::kTableName, true);
    pPath->AddTransition("done", 16);
    // When the path child ends, init judges the position afresh: it attacks if home was reached
    // and flies the path again if not.
    pPath->AddTransition("init", SM_COND_NO_CHILDREN);
    pAttack->AddEnterMessage(M::MSG_START_ATTACK);
    pAttack->AddUpdateMessage(M::MSG_ATTACK);
    pAttack->AddChildStateMachine(HelicopterFaceAttackTargetStateMachine::kTableName, true);
    pAttack->AddTransition("pathToPosition", 17);
    pAttack->AddTransition("done", 18);
    pDone->AddEnterMessage(M::MSG_DONE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>,
                                        "HelicopterAttackFromPositionStateMachine");
}

bool BuildHelicopterLeadTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kHelicopterLeadTable)) return true;
    if (!BuildHelicopterFollowGraphTable()) return false;
    using M = HelicopterLeadStateMachine;
    StateMachineBuilder builder(kHelicopterLeadTable, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pFollow = builder.AddState("followEntity");
    StateBuilder* pLead = builder.AddState("lead");
    StateBuilder* pWait = builder.AddState("wait");
    if (!pInit || !pFollow || !pLead || !pWait) return false;
    pInit->AddEnterMessage(M::MSG_RESET_SIGHT);
    pInit->AddTransition("wait", 13);
    pInit->AddTransition("lead", 14);
    pInit->AddTransition("followEntity", M::COND_ALWAYS);
    pFollow->AddEnterMessage(M::MSG_FOLLOW);
    pFollow->AddChildStateMachine(HelicopterFollowGraphStateMachine::kTableName, true);
    pFollow->AddTransition("wait", 16);
    pFollow->AddTransition("lead", 15);
    // If the follow child ends by itself, going through init tests the target and the sight again
    // before another child starts.
    pFollow->AddTransition("init", SM_COND_NO_CHILDREN);
    pLead->AddEnterMessage(M::MSG_START_LEAD);
    pLead->AddUpdateMessage(M::MSG_LEAD);
    pLead->AddTransition("wait", 18);
    pLead->AddTransition("followEntity", M::COND_NOT_VISIBLE);
    // Hovering is an update message, so the zero request is repeated while the machine waits.
    pWait->AddUpdateMessage(M::MSG_WAIT);
    // The way back leads through init, which resets the sight timer before choosing between
    // leading and following.
    pWait->AddTransition("init", M::COND_HAS_TARGET);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "HelicopterLeadStateMachine");
}

}  // namespace TOVU::StateMachineSys
