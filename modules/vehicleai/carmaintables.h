#pragma once

// The car brain's top-level tables. The civilian machine holds the car on
// the handbrake until a road-graph node is in reach, then drives with a
// follow-graph child, and looks for the graph again when that ends. The
// combat machine drives as a civilian until the knowledge names a target,
// then chases it until the target is gone or the chase ends. The flee
// table is the flee machine's (vehiclefollowgraph.h); the car's
// scripted-sequence table runs the car's sequence machine. Each builder
// builds the tables it needs first, returns at once when its table is
// registered, and answers whether the table exists afterwards. Main thread
// only.

#include <cstdint>

#include "modules/vehicleai/vehicleaism.h"

namespace TOVU::StateMachineSys {

constexpr uint32_t kCombatVehicleStateMachineID = 0x264F6908;
constexpr uint32_t kCivilianVehicleStateMachineID = 0x64EA38FF;
constexpr uint32_t kVehicleFleeStateMachineID = 0xEDC7F98A;
constexpr uint32_t kCarScriptedSequenceSMID = 0x21576366;

constexpr const char* kCombatVehicleMainTable = "combatVehicleMainTable";
constexpr const char* kCivilianVehicleMainTable = "civilianVehicleMainTable";
constexpr const char* kVehicleFleeTable = "vehicleFleeTable";
constexpr const char* kCarScriptedSequenceTable = "carScriptedSequenceTable";

class CivilianVehicleStateMachine : public BoundMachine<CivilianVehicleStateMachine, kCivilianVehicleStateMachineID, CarAISM> {
public:
    enum : uint32_t { MSG_HOLD = 11, MSG_HOLD_TICK = 12, COND_GRAPH_FOUND = 12 };

    using BoundMachine::BoundMachine;
    ~CivilianVehicleStateMachine() override = default;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

class CombatVehicleStateMachine : public BoundMachine<CombatVehicleStateMachine, kCombatVehicleStateMachineID, CarAISM> {
public:
    enum : uint32_t { COND_HAS_TARGET = 12, COND_NO_TARGET = 13 };

    using BoundMachine::BoundMachine;
    ~CombatVehicleStateMachine() override = default;

    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

bool BuildCombatVehicleMainTable();
bool BuildCivilianVehicleMainTable();
bool BuildVehicleFleeTable();
bool BuildCarScriptedSequenceTable();

}  // namespace TOVU::StateMachineSys
