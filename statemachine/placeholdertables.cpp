// The stand-in state tables of a level.
#include "statemachine/placeholdertables.h"

#include "common/assert.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

// Gives a level minimal tables by walking one array of names: a table with a single state is built
// and registered for each name, and the successes are counted.
const char* const g_levelStateTableNames[kNumLevelStateTables] = {
    // The AI turret.
    "aiTurretScanStateTable", "aiTurretMasterStateTable", "aiTurretSlaveStateTable",
};

uint32_t RegisterPlaceholderStateTables(IAllocator* pAllocator) {
    uint32_t registered = 0;
    for (const char* name : g_levelStateTableNames) {
        StateMachineBuilder builder(name, pAllocator);
        // When AddState gets no memory the table stays without states and RegisterStateMachine
        // returns false, so its result can go unused.
        builder.AddState("placeholder", -1);
        if (builder.RegisterStateMachine(InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, name))
            ++registered;
    }
    return registered;
}

}  // namespace TOVU::StateMachineSys
