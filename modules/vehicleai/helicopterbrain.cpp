// The helicopter brain: its behaviours, the thrust and yaw laws and the
// step that hands the machines' requests to the flight input.
#include "modules/vehicleai/helicopterbrain.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/vehicleai/helicopterattack.h"
#include "modules/vehicleai/helicoptermachines.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/helicopter.h"
#include "statemachine/statemachinemanager.h"

using namespace TOVU::StateMachineSys;
using namespace RoadNavMath;

// Runs a helicopter's behaviour machines and turns their requests into flight input. Attaching a
// vehicle finds its Helicopter and flight input, and the behaviour value selects the machine to
// start. The machines call ComputeThrust and ComputeSteering to get controls from a goal, then
// store them with SetThrust and SetSteering. ApplyControls later copies the stored requests to the
// input, limiting how fast horizontal thrust may change.
const ClassID HelicopterBrain::s_classId = "HelicopterBrain";

namespace {

// By behaviour value; behaviour 4 removes the brain instead.
constexpr VehicleBrain::BehaviourMachine kBehaviourMachines[] = {
    {kCombatHelicopterMainTable, kCombatHelicopterStateMachineID},
    {kHelicopterAttackFromPosTable, kHelicopterAttackFromPositionSMID},
    {kHelicopterLeadTable, kHelicopterLeadSMID},
    {kCivilianHelicopterMainTable, kCivilianHelicopterStateMachineID},
};

}  // namespace

HelicopterBrain::HelicopterBrain(const AttributePacket* pPacket) : VehicleBrain(pPacket) {}

HelicopterBrain::~HelicopterBrain() {
    // The machines go while the brain whose requests they set still lives.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    if (GetAttachedVehicle() == nullptr || m_pHelicopter == nullptr) return;
    // Clearing the input keeps the helicopter from flying on with the last thrust after its brain
    // is gone.
    if (m_pFlightInput != nullptr) *m_pFlightInput = FlightInput{};
    // A brain deleted before its helicopter (behaviour 4) must not be
    // deleted again with it.
    if (m_pHelicopter->GetBrain() == this) m_pHelicopter->SetBrain(nullptr);
}

void HelicopterBrain::HandleAttributes(const AttributePacket* pPacket) {
    VehicleBrain::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == CMD_Behaviour) {
            // The value is stored even with no vehicle attached, and StartDefaultBehaviour reads
            // it when it runs.
            m_behaviour = it->GetAs_QvUInt32();
            // A new behaviour restarts the attached helicopter on it.
            if (BaseVehicle* pVehicle = GetAttachedVehicle()) AttachVehicle(pVehicle);
        } else if (it->GetCommandId() == CMD_WeaponMask) {
            m_weaponMask = it->GetAs_QvUInt32();
        }
    }
}

bool HelicopterBrain::QueryInterface(ClassID classId, void** ppInterface) {
    // The helicopter's class id must be answered here too, because AttachVehicle gets its
    // Helicopter pointer through this query.
    return QueryBrainInterface(classId, s_classId, Helicopter::s_classId, ppInterface);
}

uint32_t HelicopterBrain::GetScriptedSequenceMachineId() const { return kHelicopterScriptedSequenceSMID; }

uint32_t HelicopterBrain::GetScriptedSequenceTableId() const {
    return StateMachineManager::GetStateTableIDFromName(kHelicopterScriptedSequenceTable);
}

bool HelicopterBrain::AttachVehicle(BaseVehicle* pVehicle) {
    const bool attached = VehicleBrain::AttachVehicle(pVehicle);
    // Both pointers are cleared before the result is tested, so a failed attach leaves nothing
    // pointing at the previous helicopter.
    m_pHelicopter = nullptr;
    m_pFlightInput = nullptr;
    if (!attached) return attached;
    void* pHelicopter = nullptr;
    m_pHelicopter = QueryInterface(Helicopter::s_classId, &pHelicopter) ? static_cast<Helicopter*>(pHelicopter) : nullptr;
    ZU_ASSERT_MSG(m_pHelicopter, "m_pHelicopter");
    if (m_pHelicopter != nullptr) {
        m_pHelicopter->SetBrain(this);
        m_pFlightInput = m_pHelicopter->GetFlightInput();
    }
    // The lead machine replaces this distance with its own 7 m when it starts to lead.
    if (m_pVehicleProxy != nullptr) m_pVehicleProxy->GetRoadNav().SetTargetLeadDistance(1.0f);
    return attached;
}

bool HelicopterBrain::OnScriptedSequenceEnded(ScriptedSequence* pScriptedSequence) {
    ZU_CHECK_MSG(pScriptedSequence, false, "pScriptedSequence");
    if (auto* pSequence = Base::QueryInterface<HelicopterScriptedSequence>(pScriptedSequence,
                                                                           HelicopterScriptedSequence::s_classId)) {
        // The sequence's values are just stored here; no machine is started. Other kinds of
        // sequence change nothing and still return true.
        m_weaponMask = pSequence->GetWeaponMask();
        m_behaviour = pSequence->GetBehaviourAfter();
    }
    return true;
}

void HelicopterBrain::StartDefaultBehaviour() {
    // The old root goes first, so two behaviours do not set requests on the same brain.
    if (m_smTree.GetRoot() != nullptr) m_smTree.RemoveRoot();
    BuildHelicopterScriptedSequenceTable();
    BuildCombatHelicopterMainTable();
    BuildHelicopterAttackFromPosTable();
    BuildCivilianHelicopterMainTable();
    StartBehaviour(m_behaviour, nullptr);
}

void HelicopterBrain::StartBehaviour(uint32_t behaviour, StateMachine* pParent) {
    // The lead table is not among those StartDefaultBehaviour builds, so it must be built before
    // the machine that uses it starts.
    if (behaviour == BEHAVIOUR_LEAD) BuildHelicopterLeadTable();
    StartBehaviourMachine(behaviour, BEHAVIOUR_REMOVE, kBehaviourMachines, pParent);
}

void HelicopterBrain::SetThrust(const QvV3d& thrust) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    // The extra 0.01 allows for rounding, since a normalised vector can come out slightly longer
    // than 1.
    ZU_ASSERT_MSG((thrust.x >= -1.01f) && (thrust.x <= 1.01f), "(thrust.x >= -1.01f) && (thrust.x <= 1.01f)");
    ZU_ASSERT_MSG((thrust.y >= -1.01f) && (thrust.y <= 1.01f), "(thrust.y >= -1.01f) && (thrust.y <= 1.01f)");
    ZU_ASSERT_MSG((thrust.z >= -1.01f) && (thrust.z <= 1.01f), "(thrust.z >= -1.01f) && (thrust.z <= 1.01f)");
    m_thrust = thrust;
}

void HelicopterBrain::SetSteering(float steering) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    ZU_ASSERT_MSG((steering >= -1.0f) && (steering <= 1.0f), "(steering >= -1.0f) && (steering <= 1.0f)");
    m_steering = steering;
}

void HelicopterBrain::ComputeThrust(QvV3d* pThrust, const QvV3d& target, float horizontalSpeed,
                                    float verticalSpeed) const {
    ZU_CHECK_MSG(pThrust, , "pThrust");
    *pThrust = {0.0f, 0.0f, 0.0f};
    const float maxSpeed = m_pHelicopter != nullptr ? m_pHelicopter->GetMaxSpeed() : 0.0f;
    // No speed to scale by: no thrust, rather than a division by zero.
    if (!(maxSpeed > 0.0f)) return;
    const QvV3d p = m_pHelicopter->GetPosition();
    // The share of top speed is capped at full thrust: 10 m/s out of 40 gives 0.25, and 60 out of
    // 40 gives 1.
    const float k = std::min(horizontalSpeed / maxSpeed, 1.0f);
    const QvV3d direction = Normalise({target.x - p.x, 0.0f, target.z - p.z});
    QvV3d d = Scale(direction, k);
    // What the helicopter drifts across its course is steered against.
    if (Dot(direction, direction) > 0.0f) {
        const QvV3d& velocity = m_pHelicopter->GetFlightVelocity();
        const QvV3d flat{velocity.x, 0.0f, velocity.z};
        // Taking away the part of the velocity along the course leaves the sideways drift. On a
        // course along x with velocity (10, 0, 4), that is (0, 0, 4), and at a top speed of 40 it
        // adds -0.1 to the z thrust.
        const QvV3d across = AddScaled(flat, direction, -Dot(flat, direction));
        if (Dot(across, across) > 0.0f) {
            d = AddScaled(d, across, -1.0f / maxSpeed);
            if (Dot(d, d) > 1.0f) d = Normalise(d);
        }
    }
    // The horizontal part is written before the vertical checks, so their early returns still
    // leave a usable course.
    pThrust->x = d.x;
    pThrust->z = d.z;

    const float dy = std::fabs(target.y - p.y);
    const float sign = p.y < target.y ? 1.0f : -1.0f;
    const float climbAcceleration = m_pHelicopter->GetSetting(BaseAirVehicle::CMD_ClimbAcceleration);
    const float maxVertical = m_pHelicopter->GetMaxVerticalSpeed();
    if (!(climbAcceleration > 0.0f) || !(maxVertical > 0.0f)) return;
    // This is the vertical speed after one more tick of acceleration toward the target height.
    const float u = m_pHelicopter->GetFlightVelocity().y + climbAcceleration * GetGameDeltaSeconds() * sign;
    const float stopping = u * u / (2.0f * climbAcceleration);
    // Vertical thrust stays zero when the stopping distance reaches the remaining height. At 6 m/s
    // with an acceleration of 3, stopping takes 36 / 6 = 6 m, so thrust needs more than 6 m to go.
    if (!(stopping < dy)) return;
    if (p.y > target.y + kHeightBand) pThrust->y = std::max(-verticalSpeed / maxVertical, -1.0f);
    else if (p.y < target.y - kHeightBand) pThrust->y = std::min(verticalSpeed / maxVertical, 1.0f);
}

float HelicopterBrain::ComputeSteering(float heading) const {
    if (m_pHelicopter == nullptr || m_pVehicleProxy == nullptr) return 0.0f;
    const float dt = GetGameDeltaSeconds();
    const float maxRate = m_pHelicopter->GetSetting(BaseAirVehicle::CMD_MaxYawRate) * kRadiansPerDegree;
    const float yawAcceleration = m_pHelicopter->GetSetting(BaseAirVehicle::CMD_YawAcceleration) * kRadiansPerDegree;
    // No rate or no time to turn in: no yaw input, rather than a division by zero.
    if (!(maxRate > 0.0f) || !(dt > 0.0f)) return 0.0f;
    const float e = WrapAngle(m_pVehicleProxy->GetHeading() - heading);
    // The input is the share of the top yaw rate that would close the error in one tick. At 1
    // rad/s and 0.05 s, an error of 0.02 gives 0.4, and 0.05 or more gives full input.
    float y = std::clamp(e / (maxRate * dt), -1.0f, 1.0f);
    const float m = yawAcceleration * dt;
    float q = maxRate * y;
    // The flight model turns the other way round from the yaw input.
    const float r = -m_pHelicopter->GetYawRate() * kRadiansPerDegree;
    // The rate can change by no more than m in a tick, so q becomes the rate really reachable:
    // from r = 0.45 toward 1 with m = 0.05, it is 0.5.
    if (std::fabs(q - r) > m) q = r >= q ? r - m : r + m;
    // A zero rate must leave here, as the test below divides by q.
    if (q == 0.0f) return 0.0f;
    // A turn that would take longer to stop than to reach the heading stops now.
    if (std::fabs(q) > m && yawAcceleration > 0.0f && std::fabs(q / yawAcceleration) >= std::fabs(e / q)) y = 0.0f;
    return y;
}

float HelicopterBrain::TurnTowards(const QvV3d& target) const {
    BaseVehicle* pVehicle = GetAttachedVehicle();
    if (pVehicle == nullptr) return 0.0f;
    return ComputeSteering(YawOf(Sub(target, pVehicle->GetPosition())));
}

bool HelicopterBrain::FireWeapons(Entity* pTarget, uint32_t weaponBits) const {
    // Without a helicopter the answer is false and nothing is fired.
    return m_pHelicopter != nullptr && m_pHelicopter->FireWeapons(pTarget, weaponBits);
}

void HelicopterBrain::ApplyControls(float frameSeconds) {
    if (m_pFlightInput == nullptr) return;
    const float rate = kThrustChangePerSecond * frameSeconds;
    FlightInput& input = *m_pFlightInput;
    // The input moves toward the request by at most one step: with a rate of 0.1, an input of 0.2
    // and a request of 1 give 0.3. The request itself is kept, so later calls carry on toward it.
    input.thrustX = std::clamp(m_thrust.x, input.thrustX - rate, input.thrustX + rate);
    input.thrustZ = std::clamp(m_thrust.z, input.thrustZ - rate, input.thrustZ + rate);
    // Vertical thrust and steering take effect at once, without that limit.
    input.thrustY = m_thrust.y;
    // The sign is turned because the flight model yaws opposite to the brain's steering, as
    // ComputeSteering also allows for when it reads the yaw rate.
    input.steering = -m_steering;
}
