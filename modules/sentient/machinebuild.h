#pragma once

// What the character machines' table builds share: the create function the
// manager registers for a machine bound to its animated entity, the
// declarations every such machine repeats, and the check that a table is
// built only once. Main thread only.

#include <cstdint>
#include <new>

#include "common/assert.h"
#include "statemachine/statemachine.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"

namespace TOVU::StateMachineSys {

// The machine from the manager's allocator, over the manager's parameters;
// null when the allocator has none left.
template <class Machine>
StateMachine* CreateBoundMachine(uint32_t tableID, void* pInitData) {
    void* pMemory = StateMachine::Allocate(sizeof(Machine));
    if (pMemory == nullptr) return nullptr;
    return new (pMemory) Machine(tableID, static_cast<const TypedPtrData*>(pInitData));
}

// What every bound machine declares alike: its class id (what GetClassID
// answers), the create function that its table registers, and the
// constructors of its base. `Parent` is the base the machine's family shares.
template <class Machine, uint32_t ClassID, class Parent>
class BoundMachine : public Parent {
public:
    static constexpr uint32_t kClassID = ClassID;

    using Parent::Parent;
    static StateMachine* Create(uint32_t tableID, void* pInitData) {
        return CreateBoundMachine<Machine>(tableID, pInitData);
    }

    uint32_t GetClassID() const override { return kClassID; }
};

// Asserts that no table of the name is registered yet.
inline void AssertTableNotBuilt(const char* tableName) {
    ZU_ASSERT_MSG(!StateMachineManager::GetSingleton().GetStateTableFromID(
                      StateMachineManager::GetStateTableIDFromName(tableName)),
                  "!TOVU::StateMachineSys::StateMachineManager::GetSingleton().GetStateTableFromID("
                  "TOVU::StateMachineSys::StateMachineManager::GetStateTableIDFromName(\"%s\"))",
                  tableName);
    (void)tableName;
}

// A manager exists and holds no table of the name (asserting that).
inline bool CanBuildTable(const char* tableName) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    AssertTableNotBuilt(tableName);
    return pManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName)) == nullptr;
}

}  // namespace TOVU::StateMachineSys
