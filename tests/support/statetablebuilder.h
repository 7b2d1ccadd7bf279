#pragma once

// Lays state tables out as the table builder does until that builder
// exists: one block from the manager's machine allocator holding the state
// pointer array, then each state's record with its lists and data; then the
// machine type and the table are registered (the block not owned by the
// manager). The builder frees its blocks when it goes, so it must outlive
// the machines built on them and die before the manager.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "statemachine/statemachinemanager.h"

namespace test {

// A transition's or a message's data: absent, an integer, a float, or
// any other type id with its payload bytes.
struct SMDatum {
    bool present = false;
    uint32_t typeID = 0;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::vector<uint8_t> payload;

    static SMDatum Int(int32_t v) {
        SMDatum d = Of(TOVU::StateMachineSys::c_SMIntDataID);
        d.intValue = v;
        return d;
    }
    static SMDatum Float(float v) {
        SMDatum d = Of(TOVU::StateMachineSys::c_SMFloatDataID);
        d.floatValue = v;
        return d;
    }
    static SMDatum Of(uint32_t typeID) {
        SMDatum d;
        d.present = true;
        d.typeID = typeID;
        return d;
    }
};

struct SMMessageSpec {
    uint32_t id;
    SMDatum data;
};

struct SMTransitionSpec {
    std::string target;
    uint32_t condition;  // condition id, or the event mask
    SMDatum data;
    bool eventMask = false;
};

struct SMStateSpec {
    std::string name;
    std::vector<SMTransitionSpec> transitions;
    std::vector<SMMessageSpec> enter;
    std::vector<SMMessageSpec> update;
    std::vector<SMMessageSpec> exit;
    std::vector<std::string> children;  // child table names, started last on entry
    bool checkTransitions = false;
};

class StateTableBlockBuilder {
public:
    typedef TOVU::StateMachineSys::StateMachineManager Manager;

    ~StateTableBlockBuilder() {
        Manager* pManager = Manager::GetSingletonPtr();
        for (void* pBlock : m_blocks) pManager->GetStateMachineAllocator()->Free(pBlock, 0);
    }

    // Builds and registers the table; answers its id (0 when the block could
    // not be had or a target is unknown).
    uint32_t Add(const char* tableName, uint32_t machineTypeID, TOVU::StateMachineSys::StateMachineCreateFn fn,
                 const char* machineName, const std::vector<SMStateSpec>& states) {
        using namespace TOVU::StateMachineSys;
        Manager& manager = Manager::GetSingleton();
        const uint32_t tableID = Manager::GetStateTableIDFromName(tableName);
        for (const SMStateSpec& state : states)
            for (const SMTransitionSpec& t : state.transitions)
                if (IndexOf(states, t.target) < 0) return 0;
        Layout sizing(nullptr);
        LayOut(sizing, states);
        AllocParam noParams;
        auto* pBlock = static_cast<uint8_t*>(
            manager.GetStateMachineAllocator()->Alloc(static_cast<uint32_t>(sizing.offset), &noParams));
        if (pBlock == nullptr) return 0;
        m_blocks.push_back(pBlock);
        Layout writing(pBlock);
        LayOut(writing, states);
        manager.RegisterStateMachineType(machineTypeID, fn);
        manager.AddStateTable(tableID, machineTypeID, reinterpret_cast<StateArray>(pBlock), machineName, false);
        return tableID;
    }

private:
    // A bump layout run twice: first to size the block, then to fill it.
    struct Layout {
        explicit Layout(uint8_t* base) : base(base) {}
        uint8_t* TakeBytes(size_t size, size_t align) {
            offset = (offset + align - 1) / align * align;
            uint8_t* p = base != nullptr ? base + offset : nullptr;
            offset += size;
            return p;
        }
        template <class T>
        T* Take(size_t count) {
            return reinterpret_cast<T*>(TakeBytes(sizeof(T) * count, alignof(T)));
        }
        uint8_t* base;
        size_t offset = 0;
    };

    static int IndexOf(const std::vector<SMStateSpec>& states, const std::string& name) {
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].name == name) return static_cast<int>(i);
        return -1;
    }

    template <class Data>
    static const Data* PutDatum(Layout& layout, const SMDatum& datum) {
        if (!datum.present) return nullptr;
        Data* pData = layout.Take<Data>(1);
        const uint8_t* pPayload = nullptr;
        if (datum.typeID != TOVU::StateMachineSys::c_SMIntDataID &&
            datum.typeID != TOVU::StateMachineSys::c_SMFloatDataID && !datum.payload.empty()) {
            uint8_t* p = layout.TakeBytes(datum.payload.size(), alignof(std::max_align_t));
            if (p != nullptr) std::memcpy(p, datum.payload.data(), datum.payload.size());
            pPayload = p;
        }
        if (pData == nullptr) return nullptr;
        pData->m_typeID = datum.typeID;
        if (datum.typeID == TOVU::StateMachineSys::c_SMIntDataID)
            pData->m_int = datum.intValue;
        else if (datum.typeID == TOVU::StateMachineSys::c_SMFloatDataID)
            pData->m_float = datum.floatValue;
        else
            pData->m_pPayload = pPayload;
        return pData;
    }

    static const TOVU::StateMachineSys::MessageRecord* const* PutMessages(
        Layout& layout, const std::vector<SMMessageSpec>& messages, const SMStateSpec* pChildrenOf) {
        using namespace TOVU::StateMachineSys;
        const size_t count = messages.size() + (pChildrenOf != nullptr ? 1 : 0);
        auto** ppList = layout.Take<const MessageRecord*>(count + 1);
        for (size_t i = 0; i < count; ++i) {
            MessageRecord* pRecord = layout.Take<MessageRecord>(1);
            const MessageData* pData = nullptr;
            uint32_t id = 0;
            if (i < messages.size()) {
                id = messages[i].id;
                pData = PutDatum<MessageData>(layout, messages[i].data);
            } else {
                id = SM_MSG_ADD_CHILDREN;
                MessageData* pAdd = layout.Take<MessageData>(1);
                AddChildrenMessageData* pPayload = layout.Take<AddChildrenMessageData>(1);
                uint32_t* pIDs = layout.Take<uint32_t>(pChildrenOf->children.size());
                if (pAdd != nullptr) {
                    for (size_t c = 0; c < pChildrenOf->children.size(); ++c)
                        pIDs[c] = StateMachineManager::GetStateTableIDFromName(pChildrenOf->children[c].c_str());
                    pPayload->m_flags = pChildrenOf->checkTransitions ? AddChildrenMessageData::EVAL_CHECKTRANS : 0;
                    pPayload->m_count = static_cast<uint16_t>(pChildrenOf->children.size());
                    pPayload->m_pTableIDs = pIDs;
                    pAdd->m_typeID = AddChildrenMessageData::c_AddChildrenMessageDataID;
                    pAdd->m_pPayload = pPayload;
                }
                pData = pAdd;
            }
            if (pRecord == nullptr) continue;
            pRecord->m_messageID = id;
            pRecord->m_pData = pData;
            ppList[i] = pRecord;
        }
        if (ppList != nullptr) ppList[count] = nullptr;
        return ppList;
    }

    static void LayOut(Layout& layout, const std::vector<SMStateSpec>& states) {
        using namespace TOVU::StateMachineSys;
        auto** ppStates = layout.Take<const StateRecord*>(states.size());
        for (size_t s = 0; s < states.size(); ++s) {
            const SMStateSpec& spec = states[s];
            StateRecord* pState = layout.Take<StateRecord>(1);
            auto** ppTransitions = layout.Take<const TransitionRecord*>(spec.transitions.size() + 1);
            for (size_t t = 0; t < spec.transitions.size(); ++t) {
                TransitionRecord* pTransition = layout.Take<TransitionRecord>(1);
                const TransitionData* pData = PutDatum<TransitionData>(layout, spec.transitions[t].data);
                if (pTransition == nullptr) continue;
                pTransition->m_targetState = static_cast<uint16_t>(IndexOf(states, spec.transitions[t].target));
                pTransition->m_flags = spec.transitions[t].eventMask ? 0 : SM_TRANSITION_CONDITION;
                pTransition->m_condition = spec.transitions[t].condition;
                pTransition->m_pData = pData;
                ppTransitions[t] = pTransition;
            }
            const MessageRecord* const* ppEnter =
                PutMessages(layout, spec.enter, spec.children.empty() ? nullptr : &spec);
            const MessageRecord* const* ppUpdate = PutMessages(layout, spec.update, nullptr);
            const MessageRecord* const* ppExit = PutMessages(layout, spec.exit, nullptr);
            char* pName = reinterpret_cast<char*>(layout.TakeBytes(spec.name.size() + 1, 1));
            if (pState == nullptr) continue;
            std::memcpy(pName, spec.name.c_str(), spec.name.size() + 1);
            ppTransitions[spec.transitions.size()] = nullptr;
            *pState = StateRecord{ppTransitions, pName, ppEnter, ppUpdate, ppExit};
            ppStates[s] = pState;
        }
    }

    std::vector<void*> m_blocks;
};

}  // namespace test
