#pragma once

// The car brain's top-level tables in the form it needs now: the combat,
// civilian and flee main tables run a car machine standing in one state,
// and the car's scripted-sequence table runs the vehicle scripted-sequence
// machine in one state. Each builder returns at once when its table is
// registered, and answers whether the table exists afterwards. The full
// driving behaviours replace these builders in place. Main thread only.

#include <cstdint>

namespace TOVU::StateMachineSys {

constexpr uint32_t kCombatVehicleStateMachineID = 0x264F6908;
constexpr uint32_t kCivilianVehicleStateMachineID = 0x64EA38FF;
constexpr uint32_t kVehicleFleeStateMachineID = 0xEDC7F98A;
constexpr uint32_t kCarScriptedSequenceSMID = 0x21576366;

constexpr const char* kCombatVehicleMainTable = "combatVehicleMainTable";
constexpr const char* kCivilianVehicleMainTable = "civilianVehicleMainTable";
constexpr const char* kVehicleFleeTable = "vehicleFleeTable";
constexpr const char* kCarScriptedSequenceTable = "carScriptedSequenceTable";

bool BuildCombatVehicleMainTable();
bool BuildCivilianVehicleMainTable();
bool BuildVehicleFleeTable();
bool BuildCarScriptedSequenceTable();

}  // namespace TOVU::StateMachineSys
