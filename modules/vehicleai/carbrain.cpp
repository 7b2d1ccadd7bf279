// The car brain: its behaviours, its input setters and the step that turns
// the machines' requests into the AI driver's inputs.
#include "modules/vehicleai/carbrain.h"

#include <algorithm>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/item/itemutil.h"
#include "modules/vehicleai/carcontrols.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "statemachine/statemachinemanager.h"

using namespace TOVU::StateMachineSys;

// Runs a car by choosing one behaviour machine and passing that machine's requests through a
// limiting step to the AI driver. Attaching a vehicle caches two views of it, the driver that
// receives the inputs and the wheeled vehicle whose wheels are read; ApplyControls needs both.
// Requests are plain members that hold their value from tick to tick until a setter replaces them
// or the step adjusts steering or handbrake. The behaviour value outlives restarts: attributes and
// ended vehicle sequences change it, and StartDefaultBehaviour reads it.
const ClassID CarBrain::s_classId = "CarBrain";

namespace {

// By behaviour value; behaviour 3 removes the brain instead.
constexpr VehicleBrain::BehaviourMachine kBehaviourMachines[] = {
    {kCombatVehicleMainTable, kCombatVehicleStateMachineID},
    {kCivilianVehicleMainTable, kCivilianVehicleStateMachineID},
    {kVehicleFleeTable, kVehicleFleeStateMachineID},
};

// The wheels' readings into the step; a wheel the physics has no record of
// counts as missing.
void ReadWheels(WheeledVehicle& vehicle, CarControlStep& step) {
    step.wheelsOnAxle0 = vehicle.GetNumWheelsOnAxle(0);
    step.wheelsOnAxle1 = vehicle.GetNumWheelsOnAxle(1);
    const PhysicsKit::DefaultWheels* pWheels = vehicle.GetWheels();
    // The smallest of three counts wins, so neither the step's arrays nor the physics records are
    // read past their end: six wheels with six records still give 4.
    int n = std::min(vehicle.GetNumWheels(), CarControlStep::kMaxWheels);
    if (pWheels == nullptr) n = 0;
    else n = std::min(n, pWheels->GetNumWheels());
    step.numWheels = 0;
    for (int i = 0; i < n; ++i) {
        const PhysicsKit::WheelInfo* pInfo = pWheels->GetWheelInfo(i);
        if (pInfo == nullptr) break;
        step.slide[i] = pInfo->sideSlipVelocity;
        step.spin[i] = pInfo->spinVelocity;
        // Raised only after both values are stored, and the loop stops at the first gap, so every
        // index below numWheels holds a real reading.
        step.numWheels = i + 1;
    }
}

}  // namespace

CarBrain::CarBrain(const AttributePacket* pPacket) : VehicleBrain(pPacket) {}

CarBrain::~CarBrain() {
    // The machines go while the brain whose inputs they reset still lives.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    // Written straight to the driver, since ApplyControls will not run again to carry stored
    // requests over.
    if (GetAttachedVehicle() != nullptr && m_pDrivingInterface != nullptr) {
        m_pDrivingInterface->SetBraking(1.0f);
        m_pDrivingInterface->SetAcceleration(0.0f);
        m_pDrivingInterface->SetSteering(0.0f);
        m_pDrivingInterface->SetReverse(false);
        m_pDrivingInterface->SetHandbrake(true);
    }
}

void CarBrain::HandleAttributes(const AttributePacket* pPacket) {
    VehicleBrain::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Behaviour) continue;
        // With several behaviour commands in one packet the last one stays, and each one attaches
        // the car again.
        m_behaviour = it->GetAs_QvUInt32();
        // A new behaviour restarts the attached car on it.
        if (BaseVehicle* pVehicle = GetAttachedVehicle()) AttachVehicle(pVehicle);
    }
}

bool CarBrain::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryBrainInterface(classId, s_classId, WheeledVehicle::s_classId, ppInterface);
}

uint32_t CarBrain::GetScriptedSequenceMachineId() const { return kCarScriptedSequenceSMID; }

uint32_t CarBrain::GetScriptedSequenceTableId() const {
    return StateMachineManager::GetStateTableIDFromName(kCarScriptedSequenceTable);
}

bool CarBrain::AttachVehicle(BaseVehicle* pVehicle) {
    ZU_ASSERT_MSG(pVehicle, "pVehicle");
    // Cleared first so that a null vehicle, or one lacking an interface, cannot leave a pointer to
    // the previous car.
    m_pDrivingInterface = nullptr;
    m_pWheeledVehicle = nullptr;
    if (pVehicle != nullptr) {
        void* pDriver = nullptr;
        if (pVehicle->QueryInterface(AIWheeledVehicleDriver::s_classId, &pDriver))
            m_pDrivingInterface = static_cast<AIWheeledVehicleDriver*>(pDriver);
        ZU_ASSERT_MSG(m_pDrivingInterface, "m_pDrivingInterface");
    }
    // The driver is set before the base attach and the wheeled vehicle only after it, so code that
    // runs during the base attach sees a null GetWheeledVehicle.
    const bool attached = VehicleBrain::AttachVehicle(pVehicle);
    void* pWheeled = nullptr;
    if (QueryInterface(WheeledVehicle::s_classId, &pWheeled)) m_pWheeledVehicle = static_cast<WheeledVehicle*>(pWheeled);
    return attached;
}

// Only records the behaviour; nothing is started here. The result is false for a null sequence
// alone.
bool CarBrain::OnScriptedSequenceEnded(ScriptedSequence* pScriptedSequence) {
    ZU_CHECK_MSG(pScriptedSequence, false, "pScriptedSequence");
    // A vehicle sequence names the behaviour to resume; any other leaves the
    // one the car had.
    if (auto* pVehicleSequence =
            Base::QueryInterface<VehicleScriptedSequence>(pScriptedSequence, VehicleScriptedSequence::s_classId))
        m_behaviour = pVehicleSequence->GetBehaviourAfter();
    return true;
}

void CarBrain::StartDefaultBehaviour() {
    if (m_smTree.GetRoot() != nullptr) m_smTree.RemoveRoot();
    // The tables are built before StartBehaviour names one of them. The civilian and combat
    // builders return early when their table exists, so a restart does not register those twice.
    BuildVehicleFleeTable();
    BuildCombatVehicleMainTable();
    BuildCivilianVehicleMainTable();
    BuildCarScriptedSequenceTable();
    StartBehaviour(m_behaviour, nullptr);
}

// The rows stand in the order of behaviour values 0 to 2, so a new behaviour needs its row at the
// matching position and a value other than BEHAVIOUR_REMOVE.
void CarBrain::StartBehaviour(uint32_t behaviour, StateMachine* pParent) {
    StartBehaviourMachine(behaviour, BEHAVIOUR_REMOVE, kBehaviourMachines, pParent);
}

// ApplyControls limits a copy and leaves this member as requested, so a request of 1 is tried
// afresh each tick once the slide or spin is over.
void CarBrain::SetAcceleration(float acceleration) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    ZU_ASSERT_MSG((acceleration >= -1.0f) && (acceleration <= 1.0f), "(acceleration >= -1.0f) && (acceleration <= 1.0f)");
    m_acceleration = acceleration;
}

void CarBrain::SetBraking(float braking) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    ZU_ASSERT_MSG((braking >= 0.0f) && (braking <= 1.0f), "(braking >= 0.0f) && (braking <= 1.0f)");
    m_braking = braking;
}

void CarBrain::SetSteering(float steering) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    ZU_ASSERT_MSG((steering >= -1.0f) && (steering <= 1.0f), "(steering >= -1.0f) && (steering <= 1.0f)");
    m_steering = steering;
}

void CarBrain::SetHandbrake(bool on) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    m_handbrake = on ? 1 : 0;
}

// Reverse takes no part in the limiting step and reaches the driver as stored.
void CarBrain::SetReverse(bool on) {
    ZU_ASSERT_MSG(GetAttachedVehicle() != 0, "GetAttachedVehicle() != 0");
    m_reverse = on ? 1 : 0;
}

void CarBrain::ApplyControls(float frameSeconds) {
    if (m_pDrivingInterface == nullptr || m_pWheeledVehicle == nullptr) return;
    CarControlStep step;
    ReadWheels(*m_pWheeledVehicle, step);
    // Read before the setters below overwrite them, because the step compares the requests with
    // what the driver last received.
    step.currentSteering = m_pDrivingInterface->GetSteering();
    step.currentAcceleration = m_pDrivingInterface->GetAcceleration();
    step.currentBraking = m_pDrivingInterface->GetBraking();
    step.dt = frameSeconds;
    step.acceleration = m_acceleration;
    step.braking = m_braking;
    step.steering = m_steering;
    step.handbrake = m_handbrake;
    step.Apply();
    // Only steering and handbrake are written back. A machine that does not set them again
    // continues from the limited steering, and a handbrake pulled by the step stays on until
    // SetHandbrake(false).
    m_steering = step.steering;
    m_handbrake = step.handbrake;
    m_pDrivingInterface->SetBraking(step.braking);
    m_pDrivingInterface->SetAcceleration(step.acceleration);
    m_pDrivingInterface->SetSteering(m_steering);
    m_pDrivingInterface->SetReverse(m_reverse != 0);
    m_pDrivingInterface->SetHandbrake(m_handbrake != 0);
}
