// The helicopter machines' base, the civilian, combat, follow-graph, chase
// and face-attack machines and their tables.
#include "modules/vehicleai/helicoptermachines.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/assert.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclechase.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/helicopter.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

using namespace RoadNavMath;

namespace {

// Applies to random choice, which the chase asks for and the face attack does not.
constexpr float kBothLaunchersChance = 0.3f;

// The vector is zeroed first, so an entity that writes no velocity counts as standing still and
// the lead added by the callers is zero.
QvV3d VelocityOf(Entity* pEntity) {
    QvV3d v{0.0f, 0.0f, 0.0f};
    pEntity->GetVelocity(v);
    return v;
}

// Height is left out: (0, 50, 0) and (3, 0, 4) give 25, so flying high above a target does not
// make it count as far away.
float FlatDistanceSq(const QvV3d& a, const QvV3d& b) {
    const float x = a.x - b.x;
    const float z = a.z - b.z;
    return x * x + z * z;
}

// The first launcher when the mask has it, else the second.
uint32_t FirstLauncher(uint32_t mask) {
    // The second launcher is also the answer when the mask has neither, so the result must still
    // be tested against the mask before firing, as FireAt does.
    return (mask & HelicopterBrain::WEAPON_LAUNCHER_1) ? HelicopterBrain::WEAPON_LAUNCHER_1
                                                       : HelicopterBrain::WEAPON_LAUNCHER_2;
}

// One weapons step at the target: the current launcher bits, else the drop
// weapon when `dropInRange`, else the gun.
void FireAt(const HelicopterBrain& brain, Entity* pTarget, uint32_t* pBits, bool dropInRange, bool random) {
    // The mask is read anew at each step, so a change of the brain's weapon mask takes effect
    // without restarting the machine.
    const uint32_t mask = brain.GetWeaponMask();
    // The bits move on only after a shot. A launcher that did not fire stays current and is tried
    // again at the next step, while the drop weapon or the gun fills in.
    if ((mask & *pBits) != 0 && brain.FireWeapons(pTarget, *pBits)) {
        *pBits = NextLauncherBits(*pBits, mask, random);
        return;
    }
    // A successful drop starts the launcher sequence over from the first one.
    if ((mask & HelicopterBrain::WEAPON_DROP) && dropInRange && brain.FireWeapons(pTarget, HelicopterBrain::WEAPON_DROP)) {
        *pBits = FirstLauncher(mask);
        return;
    }
    // The gun is the last resort; its result is ignored and the launcher bits stay as they are.
    if (mask & HelicopterBrain::WEAPON_GUN) brain.FireWeapons(pTarget, HelicopterBrain::WEAPON_GUN);
}

}  // namespace

// Picks the launcher bits for the next shot. With mask 7 (gun and both launchers), 2 is followed
// by 4 and 4 by 2. A random draw below 0.3 gives 6, both launchers at once, and the step after 6
// returns to 2. With a single launcher in the mask, that launcher repeats.
uint32_t NextLauncherBits(uint32_t current, uint32_t mask, bool random) {
    if (random && RandomFloat() < kBothLaunchersChance)
        return mask & (HelicopterBrain::WEAPON_LAUNCHER_1 | HelicopterBrain::WEAPON_LAUNCHER_2);
    if (current == HelicopterBrain::WEAPON_LAUNCHER_1)
        return (mask & HelicopterBrain::WEAPON_LAUNCHER_2) ? HelicopterBrain::WEAPON_LAUNCHER_2
                                                           : HelicopterBrain::WEAPON_LAUNCHER_1;
    return FirstLauncher(mask);
}

// --- Base ------------------------------------------------------------------------

HelicopterAISM::HelicopterAISM(uint32_t tableID, const VehicleSMParams* pSMParams) : VehicleAISM(tableID, pSMParams) {
    void* pInterface = nullptr;
    if (m_pVehicle != nullptr && m_pVehicle->QueryInterface(Helicopter::s_classId, &pInterface))
        m_pHelicopter = static_cast<Helicopter*>(pInterface);
    // Cleared before the second query, so that a pointer left by the first cannot be mistaken for
    // a brain.
    pInterface = nullptr;
    if (m_pVehicleBrain != nullptr && m_pVehicleBrain->QueryInterface(HelicopterBrain::s_classId, &pInterface))
        m_pHelicopterBrain = static_cast<HelicopterBrain*>(pInterface);
    // Without either the machine cannot fly: its ticks do nothing.
    if (m_pHelicopterBrain == nullptr) m_pHelicopter = nullptr;
    // This also fires when just the brain is missing, because the line above has then cleared the
    // helicopter.
    ZU_ASSERT_MSG(m_pHelicopter, "m_pHelicopter");
}

// Stores both requests in the brain and moves nothing itself; the brain's ApplyControls passes
// them on. A later call in the same tick replaces them.
void HelicopterAISM::Fly(const QvV3d& thrust, float steering) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    pBrain->SetThrust(thrust);
    pBrain->SetSteering(steering);
}

// Takes separate points for thrust and yaw, so the helicopter can fly toward `aim` while turning
// to `face`. `speed` governs the horizontal part; the vertical part may use the helicopter's full
// vertical speed.
void HelicopterAISM::FlyTo(const QvV3d& aim, float speed, const QvV3d& face) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    QvV3d thrust;
    pBrain->ComputeThrust(&thrust, aim, speed, m_pHelicopter->GetMaxVerticalSpeed());
    Fly(thrust, pBrain->TurnTowards(face));
}

float HelicopterAISM::ModeSpeed(uint32_t mode, float fixedSpeed, const Road* pRoad, float noRoadLimit,
                                float noRoadMax) const {
    // The fixed speed is returned before the road is looked at, so it holds with or without one
    // and is not scaled by the driving attributes.
    if (mode == HelicopterFollowGraphStateMachine::SPEED_FIXED) return fixedSpeed;
    const bool limit = mode == HelicopterFollowGraphStateMachine::SPEED_ROAD_LIMIT;
    // The fallbacks are returned unscaled; a caller that wants the speed limit fraction in
    // `noRoadLimit` multiplies it in beforehand.
    if (pRoad == nullptr) return limit ? noRoadLimit : noRoadMax;
    // A road limit of 20 with a fraction of 0.5 gives 10. The fraction applies to the limit alone,
    // not to the road's maximum speed hint.
    return limit ? pRoad->GetSpeedLimit() * GetDrivingAttributes()->GetSpeedLimitFraction() : pRoad->GetMaxSpeedHint();
}

// Shared by machines that run a follow-graph child; children of another class are left alone. The
// target must be stored before the child handles MSG_FIND_START, which chooses between chasing and
// wandering by it. Without a target the child keeps its own speed mode and wanders.
void HelicopterAISM::HeadFollowGraphChildForTarget(StateMachine* pChild) {
    if (pChild->GetClassID() != HelicopterFollowGraphStateMachine::kClassID) return;
    auto* pFollow = static_cast<HelicopterFollowGraphStateMachine*>(pChild);
    Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity();
    pFollow->SetTarget(pTarget);
    if (pTarget != nullptr) pFollow->SetSpeedMode(HelicopterFollowGraphStateMachine::SPEED_ROAD_MAX, 0.0f);
}

// --- Civilian and combat -----------------------------------------------------------

bool CivilianHelicopterStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                   uint32_t messageID, const MessageData* pMsgData) {
    // Looking for the graph changes nothing: the helicopter keeps its last
    // inputs until a node is in reach.
    if (messageID == MSG_FIND_GRAPH || messageID == MSG_FIND_GRAPH_TICK) return true;
    return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
}

bool CivilianHelicopterStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                        const TransitionData* pTransData) {
    // The follow-graph child uses the negation of this test as COND_NO_START. Waiting for a node
    // here keeps the child from being started just to remove itself.
    if (conditionID == COND_GRAPH_FOUND) return GetVehicleProxy()->GetNearestGraphNode().IsValid();
    return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool CombatHelicopterStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                      const TransitionData* pTransData) {
    // This and COND_NO_TARGET are exact opposites on the same record, so the combat table cannot
    // find both true for one state of the knowledge.
    if (conditionID == COND_HAS_TARGET) return GetVehicleKnowledge()->GetTargetRecord() != nullptr;
    if (conditionID == COND_NO_TARGET) return GetVehicleKnowledge()->GetTargetRecord() == nullptr;
    return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// --- Follow graph ------------------------------------------------------------------

bool HelicopterFollowGraphStateMachine::FlyTick(float delta) {
    VehicleProxy* pProxy = GetVehicleProxy();
    RoadNav& nav = pProxy->GetRoadNav();
    const QvV3d front = pProxy->GetPosition();
    // When the navigator cannot go on, the machine takes itself out of the tree. The false result
    // tells the caller that it has ended, so no controls are computed after it.
    if (!nav.UpdateOnGraph(delta, front, pProxy->GetForward())) {
        RemoveFromTree();
        return false;
    }
    // Stored before the helicopter check, so the route status stays current even when there is
    // nothing to fly.
    m_routeStatus = nav.GetLastUpdateResult();
    if (m_pHelicopter == nullptr) return true;
    const Road* pRoad = nav.GetCurrentRoad();
    // Without a road the target point is flown at its own height.
    QvV3d aim = nav.GetTargetPosition();
    // The road's minimum height is an offset from the route point: a point at 12 with a minimum of
    // 30 is flown at 42.
    if (pRoad != nullptr) aim.y += pRoad->GetMinHeight();
    // Both fallbacks are the same, so without a road every mode but the fixed one flies at
    // kNoRoadSpeed.
    FlyTo(aim, ModeSpeed(m_speedMode, m_fixedSpeed, pRoad, kNoRoadSpeed, kNoRoadSpeed), aim);
    return true;
}

bool HelicopterFollowGraphStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                      uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        // Also entered again from followGraph when the way is blocked. The route then starts
        // afresh from the present position, and the target is read again: one that has gone since
        // turns the chase into wandering.
        case MSG_FIND_START: {
            VehicleProxy* pProxy = GetVehicleProxy();
            RoadNav& nav = pProxy->GetRoadNav();
            nav.SetAutomaticLaneChoice(false);
            const QvV3d front = pProxy->GetPosition();
            if (Entity* pTarget = m_target.Get()) nav.StartChase(pTarget, front, pProxy->GetForward());
            else nav.StartWander(front, pProxy->GetForward());
            return true;
        }
        case MSG_FLY:
            // The result can be dropped because nothing follows; on failure FlyTick has already
            // removed the machine.
            FlyTick(delta);
            return true;
        case MSG_START_FLY:
            // Runs on each entry to the flying state, and so again after every restart of the
            // route.
            GetVehicleProxy()->GetRoadNav().SetTargetLeadDistance(kLookAhead);
            return true;
        default:
            return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HelicopterFollowGraphStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                           const TransitionData* pTransData) {
    if (conditionID == COND_NO_START) return !GetVehicleProxy()->GetNearestGraphNode().IsValid();
    if (conditionID == COND_BLOCKED) return IsRoadTargetBlocked();
    return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// --- Chase -------------------------------------------------------------------------

HelicopterChaseStateMachine::HelicopterChaseStateMachine(uint32_t tableID, const VehicleSMParams* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    // A value is set even without a brain, so the member is defined; Seek then returns before it
    // could fire.
    if (const HelicopterBrain* pBrain = GetHelicopterBrain()) m_weaponBits = FirstLauncher(pBrain->GetWeaponMask());
    else m_weaponBits = HelicopterBrain::WEAPON_LAUNCHER_2;
}

// Keeps the sight state in two flags. Seen without lost means the target is in view. Seen with
// lost means the target is hidden but its last position is still ahead and reachable in a clear
// line. Neither means there is nothing to fly to directly.
void HelicopterChaseStateMachine::UpdateSight(float t) {
    Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity();
    // Without a target, or before the interval has passed, the flags keep their values, so
    // conditions evaluated between checks get the last answer without new line tests.
    if (pTarget == nullptr || !(t - m_lastCheckTime > kSightInterval)) return;
    m_lastCheckTime = t;
    VehicleProxy* pProxy = GetVehicleProxy();
    // The target's own collision id is excluded, otherwise its body could block the line drawn to
    // it.
    const uint32_t excluded = pTarget->GetCollisionId();
    QvV3d p = pTarget->GetPosition();
    p.y += kSightRaise;
    if (pProxy->IsClearLine(p, &excluded, 1)) {
        // The raised point is stored, not the entity's origin, so the later test of the last
        // position uses the same height.
        m_lastValidPosition = p;
        m_seen = 1;
        m_lost = 0;
        return;
    }
    // With no position in hand, or one already given up, there is nothing to fall back on.
    if (!m_seen) return;
    // The sign of the product tells whether the point is still in front. With forward (0, 0, 1), a
    // point 20 ahead and 5 aside gives 20; once it lies 3 behind, the product is -3 and the
    // position is given up. This is how the flight to a last position ends after passing it.
    const bool ahead = Dot(Sub(m_lastValidPosition, GetVehicle()->GetPosition()), GetVehicle()->GetAt()) > 0.0f;
    if (ahead && pProxy->IsClearLine(m_lastValidPosition, &excluded, 1)) {
        // m_seen stays set, so the following checks go on testing the last position until it fails
        // or the target reappears.
        m_lost = 1;
    } else {
        m_seen = 0;
        m_lost = 0;
    }
}

// Refreshes the flags first, so a condition can ask without relying on an update message. The
// interval in UpdateSight keeps repeated questions cheap.
bool HelicopterChaseStateMachine::IsInSight(float t) {
    UpdateSight(t);
    return m_seen != 0 && m_lost == 0;
}

float HelicopterChaseStateMachine::SeekSpeed(float h, float targetSpeed, float maxSpeed) {
    // `h` is a squared distance, and the nearer band has to be tested first. Very close, the
    // helicopter drops back by flying slower than the target; the floor of 0 keeps a slow or
    // standing target from giving a negative speed.
    if (h < kCloseSq) return std::max(targetSpeed - kCloseSlower, 0.0f);
    if (h < kNearSq) return targetSpeed;
    return maxSpeed;
}

// Fits a wanted height into the band of the current road. On false `*pY` is untouched and the
// caller chooses its own height.
bool HelicopterChaseStateMachine::RoadHeight(float delta, float* pY, float wantedY) {
    VehicleProxy* pProxy = GetVehicleProxy();
    RoadNav& nav = pProxy->GetRoadNav();
    const QvV3d& forward = pProxy->GetForward();
    // This advances the navigator by `delta`, so it belongs in a tick once; each seek step calls
    // it a single time.
    if (!nav.UpdateOnRoads(delta, pProxy->GetPosition(), forward, forward)) return false;
    const Road* pRoad = nav.GetCurrentRoad();
    if (pRoad == nullptr) return false;
    // The band is measured from the route point. With the point at 10, a minimum of 20 and a
    // maximum of 60, a wanted 15 becomes 30, 45 stays and 100 becomes 70. The inner maximum keeps
    // the upper bound from falling below the lower one, which std::clamp does not allow.
    const float y = nav.GetTargetPosition().y;
    *pY = std::clamp(wantedY, y + pRoad->GetMinHeight(), std::max(y + pRoad->GetMinHeight(), y + pRoad->GetMaxHeight()));
    return true;
}

void HelicopterChaseStateMachine::Seek(Entity* pTarget, float delta) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    const QvV3d t = pTarget->GetPosition();
    const QvV3d v = VelocityOf(pTarget);
    // Measured to where the target is now, not to the led point, so the speed bands and the drop
    // range do not shift with its velocity.
    const float h = FlatDistanceSq(GetVehicle()->GetPosition(), t);
    // Leads the target by half a second: at x = 100 with 20 per second along x, the aim is x =
    // 110.
    QvV3d aim = AddScaled(t, v, 0.5f);
    // The height comes from the target's present position, so the vertical part of the lead is
    // discarded with or without a road.
    if (!RoadHeight(delta, &aim.y, t.y)) aim.y = t.y + kNoRoadRaise;
    const float speed = SeekSpeed(h, Length(v), m_pHelicopter->GetMaxSpeed());
    FlyTo(aim, speed, aim);
    // The drop weapon is allowed near the target, but also at any distance when the chosen speed
    // is low, as behind a slow target in the near band.
    FireAt(*pBrain, pTarget, &m_weaponBits, h < kDropRangeSq || speed < kDropSpeed, true);
}

// Flies at full speed to where the target was last in view and fires nothing. The aim's height is
// adjusted, while the yaw uses the stored position itself.
void HelicopterChaseStateMachine::SeekLastPosition(float delta) {
    if (m_pHelicopter == nullptr) return;
    QvV3d aim = m_lastValidPosition;
    if (!RoadHeight(delta, &aim.y, aim.y)) aim.y += kSightRaise;
    FlyTo(aim, m_pHelicopter->GetMaxSpeed(), m_lastValidPosition);
}

bool HelicopterChaseStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case MSG_RESET_SIGHT:
            // Only the time is reset; m_seen and m_lost keep their values until the next check.
            m_lastCheckTime = -1.0f;
            return true;
        case MSG_FOLLOW_ROADS:
        case MSG_START_SEEK:
        case MSG_START_LAST:
            GetVehicleProxy()->GetRoadNav().SetAutomaticLaneChoice(false);
            return true;
        case MSG_SEEK:
            // The target can vanish before a transition leaves this state. Nothing is set in that
            // tick, and the brain keeps its last requests.
            if (Entity* pTarget = GetVehicleKnowledge()->GetTargetEntity()) Seek(pTarget, delta);
            return true;
        case MSG_SEEK_LAST:
            SeekLastPosition(delta);
            return true;
        case MSG_DONE:
            RemoveFromTree();
            return true;
        default:
            return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool HelicopterChaseStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                     const TransitionData* pTransData) {
    const float t = Seconds(gameTimeMs);
    // The sight test is passed as a callable, so it need not run for conditions that do not depend
    // on it. An empty answer means the condition is not one of the shared chase conditions and
    // goes on to the base.
    if (const std::optional<bool> answer =
            EvaluateChaseCondition(conditionID, *GetVehicleKnowledge(), m_lost, [&] { return IsInSight(t); }))
        return *answer;
    return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

void HelicopterChaseStateMachine::OnChildCreated(StateMachine* pChild) { HeadFollowGraphChildForTarget(pChild); }

// --- Face attack -------------------------------------------------------------------

HelicopterFaceAttackTargetStateMachine::HelicopterFaceAttackTargetStateMachine(uint32_t tableID,
                                                                               const VehicleSMParams* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    const HelicopterBrain* pBrain = GetHelicopterBrain();
    const uint32_t mask = pBrain != nullptr ? pBrain->GetWeaponMask() : 0;
    // Starts with the second launcher when the mask has it, whereas the chase starts with the
    // first. Without a brain the mask counts as 0, and Attack returns before using the bits.
    m_weaponBits = (mask & HelicopterBrain::WEAPON_LAUNCHER_2) ? HelicopterBrain::WEAPON_LAUNCHER_2
                                                               : HelicopterBrain::WEAPON_LAUNCHER_1;
}

// Writes the yaw but not the thrust, so a parent can go on flying its course while this child
// turns the helicopter and fires.
void HelicopterFaceAttackTargetStateMachine::Attack(float t) {
    HelicopterBrain* pBrain = GetHelicopterBrain();
    if (pBrain == nullptr) return;
    Entity* pTarget = m_target.Get();
    if (pTarget == nullptr) {
        // Without this the last yaw request would stand, and the helicopter would keep turning
        // after its target is gone.
        pBrain->SetSteering(0.0f);
        return;
    }
    QvV3d aim = AddScaled(pTarget->GetPosition(), VelocityOf(pTarget), 0.5f);
    // Between checks the last result holds. The line runs to the led point, and no collision id is
    // excluded.
    if (t - m_lastCheckTime > kSightInterval) {
        m_visible = GetVehicleProxy()->IsClearLine(aim, nullptr, 0) ? 1 : 0;
        m_lastCheckTime = t;
    }
    const QvV3d own = GetVehicle()->GetPosition();
    // Flattened after the line test, which needs the target's real height. From here the distance
    // is horizontal, so the drop range ignores how far below the target is.
    aim.y = own.y;
    pBrain->SetSteering(pBrain->TurnTowards(aim));
    // A hidden target stops the firing but not the turning, so the helicopter already faces it
    // when it comes back into view.
    if (!m_visible) return;
    const QvV3d d = Sub(aim, own);
    // Random choice is off, so with both launchers in the mask they alternate: 4, 2, 4.
    FireAt(*pBrain, pTarget, &m_weaponBits, Dot(d, d) < kDropRangeSq, false);
}

bool HelicopterFaceAttackTargetStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                           uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != MSG_ATTACK) return HelicopterAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    Attack(Seconds(gameTimeMs));
    return true;
}

bool HelicopterFaceAttackTargetStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                                const TransitionData* pTransData) {
    if (conditionID == COND_NO_TARGET) return m_target.Get() == nullptr;
    return HelicopterAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// --- Tables ------------------------------------------------------------------------

bool BuildHelicopterFollowGraphTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    using M = HelicopterFollowGraphStateMachine;
    // Makes repeated calls harmless: the other builders call this one without checking whether the
    // table exists.
    if (VehicleAISM::IsTableBuilt(M::kTableName)) return true;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pFind = builder.AddState("findStartNode");
    StateBuilder* pFollow = builder.AddState("followGraph");
    StateBuilder* pNoPath = builder.AddState("noPath");
    if (!pFind || !pFollow || !pNoPath) return false;
    pFind->AddEnterMessage(M::MSG_FIND_START);
    // The failure test is added ahead of the unconditional transition, so a machine without a
    // start node ends instead of flying.
    pFind->AddTransition("noPath", M::COND_NO_START);
    pFind->AddTransition("followGraph", SM_COND_ALWAYS);
    pFollow->AddEnterMessage(M::MSG_START_FLY);
    pFollow->AddUpdateMessage(M::MSG_FLY);
    // Going back to the start state restarts the route from the current position; the machine
    // itself stays alive.
    pFollow->AddTransition("findStartNode", M::COND_BLOCKED);
    pNoPath->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "HelicopterFollowGraphStateMachine");
}

bool BuildCivilianHelicopterMainTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kCivilianHelicopterMainTable)) return true;
    // The follow-graph table is named as a child below and must be registered before this one is
    // used.
    if (!BuildHelicopterFollowGraphTable()) return false;
    using M = CivilianHelicopterStateMachine;
    StateMachineBuilder builder(kCivilianHelicopterMainTable, pManager->GetStateMachineAllocator());
    StateBuilder* pFind = builder.AddState("findGraph");
    StateBuilder* pFollow = builder.AddState("followGraph");
    if (pFind == nullptr || pFollow == nullptr) return false;
    pFind->AddEnterMessage(M::MSG_FIND_GRAPH);
    pFind->AddUpdateMessage(M::MSG_FIND_GRAPH_TICK);
    pFind->AddTransition("followGraph", M::COND_GRAPH_FOUND);
    pFollow->AddChildStateMachine(HelicopterFollowGraphStateMachine::kTableName, true);
    // The child removes itself when it finds no start or its navigator fails; this machine then
    // waits for a node again and starts a new child.
    pFollow->AddTransition("findGraph", SM_COND_NO_CHILDREN);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "CivilianHelicopterStateMachine");
}

bool BuildHelicopterChaseTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    using M = HelicopterChaseStateMachine;
    if (VehicleAISM::IsTableBuilt(M::kTableName)) return true;
    if (!BuildHelicopterFollowGraphTable()) return false;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pFollow = builder.AddState("followEntity");
    StateBuilder* pSeek = builder.AddState("seek");
    StateBuilder* pLast = builder.AddState("seekLastValidPos");
    StateBuilder* pDone = builder.AddState("done");
    if (!pInit || !pFollow || !pSeek || !pLast || !pDone) return false;
    pInit->AddEnterMessage(M::MSG_RESET_SIGHT);
    pInit->AddTransition("done", 13);
    pInit->AddTransition("seek", 14);
    pInit->AddTransition("followEntity", M::COND_ALWAYS);
    pFollow->AddEnterMessage(M::MSG_FOLLOW_ROADS);
    pFollow->AddChildStateMachine(HelicopterFollowGraphStateMachine::kTableName, true);
    pFollow->AddTransition("done", 16);
    pFollow->AddTransition("seek", 15);
    // When route following ends by itself, the chase is judged anew from init instead of ending.
    pFollow->AddTransition("init", SM_COND_NO_CHILDREN);
    pSeek->AddEnterMessage(M::MSG_START_SEEK);
    pSeek->AddUpdateMessage(M::MSG_SEEK);
    // Two ways out once the target is no longer in view: route following when there is no last
    // position to use, or direct flight to that position.
    pSeek->AddTransition("followEntity", M::COND_LOST);
    pSeek->AddTransition("seekLastValidPos", M::COND_LAST_VALID);
    pSeek->AddTransition("done", 19);
    pLast->AddEnterMessage(M::MSG_START_LAST);
    pLast->AddUpdateMessage(M::MSG_SEEK_LAST);
    pLast->AddTransition("seek", 21);
    pLast->AddTransition("followEntity", M::COND_LAST_INVALID);
    pLast->AddTransition("done", 22);
    pDone->AddEnterMessage(M::MSG_DONE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "HelicopterChaseStateMachine");
}

bool BuildCombatHelicopterMainTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kCombatHelicopterMainTable)) return true;
    // Both child tables are needed. Each builds the follow-graph table for itself, and the second
    // request returns at once.
    if (!BuildCivilianHelicopterMainTable() || !BuildHelicopterChaseTable()) return false;
    using M = CombatHelicopterStateMachine;
    StateMachineBuilder builder(kCombatHelicopterMainTable, pManager->GetStateMachineAllocator());
    StateBuilder* pFollow = builder.AddState("followGraph");
    StateBuilder* pChase = builder.AddState("chaseTarget");
    if (pFollow == nullptr || pChase == nullptr) return false;
    // Without a target the combat helicopter flies the complete civilian table.
    pFollow->AddChildStateMachine(kCivilianHelicopterMainTable, true);
    pFollow->AddTransition("chaseTarget", M::COND_HAS_TARGET);
    pChase->AddChildStateMachine(HelicopterChaseStateMachine::kTableName, true);
    pChase->AddTransition("followGraph", M::COND_NO_TARGET);
    // The chase can also end by itself while the target record still exists. COND_HAS_TARGET then
    // starts a fresh chase from followGraph.
    pChase->AddTransition("followGraph", SM_COND_NO_CHILDREN);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "CombatHelicopterStateMachine");
}

bool BuildHelicopterFaceAttackMainTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    using M = HelicopterFaceAttackTargetStateMachine;
    if (VehicleAISM::IsTableBuilt(M::kTableName)) return true;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pAttack = builder.AddState("attack");
    StateBuilder* pDone = builder.AddState("done");
    if (pAttack == nullptr || pDone == nullptr) return false;
    pAttack->AddUpdateMessage(M::MSG_ATTACK);
    // A target that disappears ends the machine, which frees the yaw for a parent that checks for
    // children.
    pAttack->AddTransition("done", M::COND_NO_TARGET);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>,
                                        "HelicopterFaceAttackTargetStateMachine");
}

}  // namespace TOVU::StateMachineSys
