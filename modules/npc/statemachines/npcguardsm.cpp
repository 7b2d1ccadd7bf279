// The guard's top machine and its table.
#include "modules/npc/statemachines/npcguardsm.h"

#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

StateMachine* NPCGuardSM::Create(uint32_t tableID, void* pInitData) {
    return CreateBoundMachine<NPCGuardSM>(tableID, pInitData);
}

bool NPCGuardSM::BuildStateTable(IAllocator* pAllocator) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    AssertTableNotBuilt(kTableName);
    if (pManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    if (b.AddState("guard", -1) == nullptr) return false;
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
