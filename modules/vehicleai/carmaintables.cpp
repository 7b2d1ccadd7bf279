// The car brain's top-level tables, one state each.
#include "modules/vehicleai/carmaintables.h"

#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehiclescriptedsequencesm.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

bool BuildOneStateTable(const char* tableName, uint32_t machineTypeID, StateMachineCreateFn create,
                        const char* machineName) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(tableName)) return true;
    StateMachineBuilder builder(tableName, pManager->GetStateMachineAllocator());
    if (builder.AddState("idle") == nullptr) return false;
    return builder.RegisterStateMachine(machineTypeID, create, machineName);
}

}  // namespace

bool BuildCombatVehicleMainTable() {
    return BuildOneStateTable(kCombatVehicleMainTable, kCombatVehicleStateMachineID,
                              VehicleAISM::CreateMachine<CarAISM>, "CombatVehicleStateMachine");
}

bool BuildCivilianVehicleMainTable() {
    return BuildOneStateTable(kCivilianVehicleMainTable, kCivilianVehicleStateMachineID,
                              VehicleAISM::CreateMachine<CarAISM>, "CivilianVehicleStateMachine");
}

bool BuildCarScriptedSequenceTable() {
    return BuildOneStateTable(kCarScriptedSequenceTable, kCarScriptedSequenceSMID,
                              VehicleAISM::CreateMachine<VehicleScriptedSequenceSM>, "CarScriptedSequenceSM");
}

}  // namespace TOVU::StateMachineSys
