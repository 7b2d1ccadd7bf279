// The car brain's civilian and combat machines and their tables.
#include "modules/vehicleai/carmaintables.h"

#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/vehiclechase.h"
#include "modules/vehicleai/vehiclefollowgraph.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

// Builds the civilian and combat state tables and answers the messages and conditions they name.
// The tables nest: combat runs the civilian table as a child until a target record exists, and
// civilian runs the follow-graph table once the proxy has a valid nearest node. Messages and
// conditions not handled here go on to CarAISM. The hold messages act only through the brain's
// setters, so they reach the driver when ApplyControls next runs.
bool CivilianVehicleStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != MSG_HOLD && messageID != MSG_HOLD_TICK)
        return CarAISM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // No road to start from: stand on the handbrake, asked again every tick.
    CarBrain* pBrain = GetCarBrain();
    // Stored requests persist, so both pedals are cleared here; otherwise the last values asked
    // for would still be sent alongside the handbrake.
    pBrain->SetAcceleration(0.0f);
    pBrain->SetBraking(0.0f);
    pBrain->SetHandbrake(true);
    return true;
}

// The node is asked for anew at each evaluation and nothing is cached, so the hold can end as soon
// as one becomes valid.
bool CivilianVehicleStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                     const TransitionData* pTransData) {
    if (conditionID == COND_GRAPH_FOUND) return GetVehicleProxy()->GetNearestGraphNode().IsValid();
    return CarAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool CombatVehicleStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                   const TransitionData* pTransData) {
    // This condition and the next are exact opposites on the same record, so the two combat states
    // cannot both want to leave over one reading of it.
    if (conditionID == COND_HAS_TARGET) return GetVehicleKnowledge()->GetTargetRecord() != nullptr;
    if (conditionID == COND_NO_TARGET) return GetVehicleKnowledge()->GetTargetRecord() == nullptr;
    return CarAISM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

// True also when the table already exists. False without a manager, or when the child table or a
// state cannot be made; this table is then not registered.
bool BuildCivilianVehicleMainTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kCivilianVehicleMainTable)) return true;
    // The child machine is attached by table name below, so its table is built first.
    if (!BuildVehicleFollowGraphTable()) return false;
    using M = CivilianVehicleStateMachine;
    StateMachineBuilder builder(kCivilianVehicleMainTable, pManager->GetStateMachineAllocator());
    StateBuilder* pFind = builder.AddState("findGraph");
    StateBuilder* pFollow = builder.AddState("followGraph");
    if (pFind == nullptr || pFollow == nullptr) return false;
    pFind->AddEnterMessage(M::MSG_HOLD);
    pFind->AddUpdateMessage(M::MSG_HOLD_TICK);
    pFind->AddTransition("followGraph", M::COND_GRAPH_FOUND);
    pFollow->AddChildStateMachine(VehicleFollowGraphStateMachine::kTableName, true);
    // When the follow machine ends, the car goes back to holding until a node is found again.
    pFollow->AddTransition("findGraph", SM_COND_NO_CHILDREN);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "CivilianVehicleStateMachine");
}

bool BuildCombatVehicleMainTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(kCombatVehicleMainTable)) return true;
    // The civilian builder brings in the follow-graph table itself, so only the two direct
    // children are asked for here.
    if (!BuildCivilianVehicleMainTable() || !BuildVehicleChaseTable()) return false;
    using M = CombatVehicleStateMachine;
    StateMachineBuilder builder(kCombatVehicleMainTable, pManager->GetStateMachineAllocator());
    StateBuilder* pFollow = builder.AddState("followGraph");
    StateBuilder* pChase = builder.AddState("chaseTarget");
    if (pFollow == nullptr || pChase == nullptr) return false;
    pFollow->AddChildStateMachine(kCivilianVehicleMainTable, true);
    pFollow->AddTransition("chaseTarget", M::COND_HAS_TARGET);
    pChase->AddChildStateMachine(VehicleChaseStateMachine::kTableName, true);
    pChase->AddTransition("followGraph", M::COND_NO_TARGET);
    // Covers a chase that ends while the target is still known; COND_HAS_TARGET then holds in
    // followGraph and leads to a new chase.
    pChase->AddTransition("followGraph", SM_COND_NO_CHILDREN);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "CombatVehicleStateMachine");
}

}  // namespace TOVU::StateMachineSys
