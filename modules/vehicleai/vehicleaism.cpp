// The vehicle machines' base: the creation record, the borrowed pointers,
// conditions 9 to 11 and the creation of children over the brain.
#include "modules/vehicleai/vehicleaism.h"

#include "common/assert.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/vehiclebrain.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"

namespace TOVU::StateMachineSys {

// A null brain still gives a record with its class id set and the value and brain left null.
// VehicleAISM's constructor then stops at its brain check.
VehicleSMParams::VehicleSMParams(VehicleBrain* pBrain)
    : TypedPtrData{AnimateStateMachine::kStateMachine_AnimateStateMachine, nullptr}, m_pBrain(pBrain) {
    // The animation machine reads the vehicle as its animated entity.
    if (pBrain != nullptr) m_pValue = static_cast<Animated*>(pBrain->GetAttachedVehicle());
}

// The order matters: the brain comes out of the record first, and the other four pointers are read
// from it. A missing record or brain leaves the constructor early, so the remaining members keep
// the null they are declared with.
VehicleAISM::VehicleAISM(uint32_t tableID, const VehicleSMParams* pSMParams)
    : AnimateStateMachine(tableID, pSMParams) {
    ZU_CHECK_MSG(pSMParams, , "pSMParams");
    ZU_ASSERT_MSG(pSMParams->GetSMClassID() == AnimateStateMachine::kStateMachine_AnimateStateMachine,
                  "pSMParams->GetSMClassID() == AnimateStateMachine::kStateMachine_AnimateStateMachine");
    m_pVehicleBrain = pSMParams->GetBrain();
    ZU_CHECK_MSG(m_pVehicleBrain != 0, , "m_pVehicleBrain!=0");
    m_pVehicleProxy = m_pVehicleBrain->GetVehicleProxy();
    ZU_ASSERT_MSG(m_pVehicleProxy != 0, "m_pVehicleProxy!=0");
    m_pVehicleKnowledge = m_pVehicleBrain->GetVehicleKnowledge();
    ZU_ASSERT_MSG(m_pVehicleKnowledge != 0, "m_pVehicleKnowledge!=0");
    m_pDrivingAttributes = m_pVehicleBrain->GetDrivingAttributes();
    ZU_ASSERT_MSG(m_pDrivingAttributes != 0, "m_pDrivingAttributes!=0");
    m_pVehicle = m_pVehicleBrain->GetAttachedVehicle();
    ZU_ASSERT_MSG(m_pVehicle != 0, "m_pVehicle!=0");
}

VehicleBrain* VehicleAISM::GetVehicleBrain() const {
    ZU_ASSERT_MSG(m_pVehicleBrain != 0, "m_pVehicleBrain!=0");
    return m_pVehicleBrain;
}

VehicleProxy* VehicleAISM::GetVehicleProxy() const {
    ZU_ASSERT_MSG(m_pVehicleProxy != 0, "m_pVehicleProxy!=0");
    return m_pVehicleProxy;
}

VehicleKnowledge* VehicleAISM::GetVehicleKnowledge() const {
    ZU_ASSERT_MSG(m_pVehicleKnowledge != 0, "m_pVehicleKnowledge!=0");
    return m_pVehicleKnowledge;
}

DrivingAttributes* VehicleAISM::GetDrivingAttributes() const {
    ZU_ASSERT_MSG(m_pDrivingAttributes != 0, "m_pDrivingAttributes!=0");
    return m_pDrivingAttributes;
}

// This is the pointer copied at construction, not a fresh question to the brain. While a proxy
// exists, AttachVehicle changes vehicles through DetachVehicle, which removes the machine tree
// first, so a machine does not live on to serve a second vehicle.
BaseVehicle* VehicleAISM::GetVehicle() const {
    ZU_ASSERT_MSG(m_pVehicle != 0, "m_pVehicle!=0");
    return m_pVehicle;
}

// Conditions 9 and 10 are opposites only while there is a proxy. Without one both answer false, so
// neither transition is taken.
bool VehicleAISM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    switch (conditionID) {
        case COND_DYNAMIC_OBSTACLE_AHEAD:
            ZU_CHECK_MSG(m_pVehicleProxy != 0, false, "m_pVehicleProxy!=0");
            return m_pVehicleProxy->IsDynamicObstacleAhead();
        case COND_NO_DYNAMIC_OBSTACLE_AHEAD:
            ZU_CHECK_MSG(m_pVehicleProxy != 0, false, "m_pVehicleProxy!=0");
            return !m_pVehicleProxy->IsDynamicObstacleAhead();
        case COND_STUCK:
            ZU_CHECK_MSG(m_pVehicleBrain != 0, false, "m_pVehicleBrain!=0");
            // Asking has a side effect: the brain adds this frame to its stuck time inside the
            // call. The time therefore grows only in frames where some machine's table tests this
            // condition.
            return m_pVehicleBrain->IsStuck(gameTimeMs, delta);
        default:
            // The animation conditions mean nothing to a vehicle.
            return InterruptableSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void VehicleAISM::CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    // The record is a local that ends with this call. That is enough because VehicleAISM's
    // constructor copies the pointers out of it.
    VehicleSMParams params(m_pVehicleBrain);
    StateMachine* pChild = pManager->CreateStateMachineForTable(tableID, &params);
    if (pChild == nullptr) return;
    OnChildCreated(pChild);
    AddChild(gameTimeMs, delta, pChild);
}

bool VehicleAISM::IsTableBuilt(const char* tableName) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    return pManager != nullptr && pManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName)) != nullptr;
}

bool VehicleAISM::IsRoadTargetBlocked() {
    VehicleProxy* pProxy = GetVehicleProxy();
    pProxy->GetPosition();  // reads the vehicle position with the front point
    // The vehicle position must be fetched after the GetPosition call above, whose own result is
    // dropped. The cast reports a clear path, hence the negation.
    return !pProxy->IsClearLinearCast(pProxy->GetVehiclePosition(), pProxy->GetRoadNav().GetTargetPosition(), nullptr, 0);
}

// FollowGraphMachine's destructor comes through here, so the member is tested directly;
// GetVehicleProxy would assert on null.
void VehicleAISM::StopRoadNav() {
    if (m_pVehicleProxy != nullptr) m_pVehicleProxy->GetRoadNav().Stop();
}

// The cast is unchecked, so a CarAISM may only be created from a record whose brain is a CarBrain.
CarBrain* CarAISM::GetCarBrain() const { return static_cast<CarBrain*>(GetVehicleBrain()); }

}  // namespace TOVU::StateMachineSys
