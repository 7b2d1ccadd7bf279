#pragma once

// The state-machine manager: the one registry of state tables (by table id)
// and of the create functions of machine classes (by machine type id), the
// allocator of every machine and table block, and the serial numbers of
// machines. Both registries take their nodes from one pool region sized at
// construction, so they hold exactly their capacities and never touch a heap
// afterwards; owned table blocks are freed with the manager. A registration
// past a capacity is refused with the pool's
// report "ERROR: out of memory in Pool::Allocate\n" and answers false.
//
// Main thread only. Failed checks assert and return the failure value: null
// for a machine that could not be made, false for a refused change.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "statemachine/statetable.h"

class FastPoolGroupIAllocator;

namespace TOVU::StateMachineSys {

class StateMachineManager : public Singleton<StateMachineManager> {
public:
    // The game's capacities for both registries.
    static constexpr uint32_t kGameCapacity = 512;

    StateMachineManager(uint32_t tableCapacity, uint32_t typeCapacity, IAllocator* pStateMachineAllocator);
    ~StateMachineManager() override;

    // The lower-case x65599 hash of the name; "" gives 0. No lookup.
    static uint32_t GetStateTableIDFromName(const char* name);

    // Null when absent; never adds an entry.
    StateTable* GetStateTableFromID(uint32_t tableID);
    // Stores (or overwrites, count 0) the record; false when the registry is
    // full. An owned block that is replaced is freed unless machines run on it.
    bool AddStateTable(uint32_t tableID, uint32_t machineTypeID, StateArray pStateBlock,
                       const char* machineName, bool owned);
    // Stores or replaces the create function; false when the registry is full.
    bool RegisterStateMachineType(uint32_t machineTypeID, StateMachineCreateFn fn);
    StateMachineCreateFn FindCreateFunction(uint32_t machineTypeID) const;

    // Null for an unknown type or a failed allocation; a serial number is
    // used only by a machine that was made.
    StateMachine* CreateStateMachine(uint32_t machineTypeID, uint32_t tableID, void* pInitData);
    // The table's class with the table's id; null for an unknown table.
    StateMachine* CreateStateMachineForTable(uint32_t tableID, void* pInitData);

    IAllocator* GetStateMachineAllocator() const { return m_pStateMachineAllocator; }

    // Frees the block of an owned table and drops the record. False for an
    // unknown table and for one that machines still run on (kept).
    bool RemoveStateTable(uint32_t tableID);

    typedef std::map<uint32_t, StateMachineCreateFn, std::less<uint32_t>,
                     StlIAllocatorAdapter<std::pair<const uint32_t, StateMachineCreateFn>>>
        TypeMap;
    typedef std::map<uint32_t, StateTable, std::less<uint32_t>,
                     StlIAllocatorAdapter<std::pair<const uint32_t, StateTable>>>
        TableMap;

private:
    void FreeOwnedBlock(StateTable& table);

    IAllocator* m_pStateMachineAllocator;
    uint32_t m_nextSerialNumber;
    TypeMap* m_pTypeContainer;
    TableMap* m_pTableContainer;
    FastPoolGroupIAllocator* m_pMapAllocator;
    uint8_t* m_pMapAllocatorPoolRegion;
};

}  // namespace TOVU::StateMachineSys
