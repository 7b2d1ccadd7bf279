// The state-table builder: the states' specs, the block layout and the
// registration.
#include "statemachine/statemachinebuilder.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// Every record of the block lies on a pointer boundary; payload copies and
// child id arrays are padded to it, so one state's size keeps the next
// state aligned.
constexpr size_t kImageAlign = alignof(void*);

// With 8-byte pointers 13 becomes 16, while 16 and 0 stay as they are.
constexpr size_t RoundUp(size_t n) { return (n + kImageAlign - 1) / kImageAlign * kImageAlign; }

}  // namespace

// A bump layout run twice over the same specs: with no base it only counts
// the bytes, with a base it writes them.
class StateBuilder::Layout {
public:
    explicit Layout(uint8_t* base) : m_base(base) {}

    // The storage is raw, and the pointer is null in the counting pass. Callers must take what
    // they need first and test Writing() before they store anything through it.
    template <class T>
    T* Take(size_t count) {
        static_assert(alignof(T) <= kImageAlign);
        return reinterpret_cast<T*>(TakeBytes(sizeof(T) * count));
    }
    uint8_t* TakeBytes(size_t size) {
        uint8_t* p = m_base != nullptr ? m_base + m_offset : nullptr;
        // The offset advances in both passes, so the count equals the bytes written only if both
        // make the same calls with the same sizes. Rounding here keeps the next piece aligned,
        // given an aligned base.
        m_offset += RoundUp(size);
        return p;
    }
    bool Writing() const { return m_base != nullptr; }
    size_t Offset() const { return m_offset; }

private:
    uint8_t* m_base;
    size_t m_offset = 0;
};

namespace {

// The SMData of an entry and the payload after it; null for an entry that
// carries none.
template <class Data, class Layout>
const Data* PutData(Layout& layout, const SMDataSpec& spec) {
    if (!spec.HasData()) return nullptr;
    Data* pData = layout.template Take<Data>(1);
    // An int or float lives inside the record itself, so only other types take payload bytes.
    uint8_t* pPayload = spec.IsScalar() ? nullptr : layout.TakeBytes(spec.m_size);
    // Both pieces have been taken by now. Returning any earlier would leave the payload out of the
    // counted size.
    if (!layout.Writing()) return nullptr;
    pData->m_typeID = spec.m_typeID;
    if (spec.m_typeID == c_SMIntDataID) {
        pData->m_int = spec.m_int;
    } else if (spec.m_typeID == c_SMFloatDataID) {
        pData->m_float = spec.m_float;
    } else {
        // An entry may have a type but no bytes; its source pointer can then be null, which memcpy
        // does not accept even for a size of 0.
        if (spec.m_size != 0) std::memcpy(pPayload, spec.m_pData, spec.m_size);
        pData->m_pPayload = pPayload;
    }
    return pData;
}

template <class Layout>
const MessageRecord* PutMessage(Layout& layout, uint32_t messageID, const SMDataSpec& spec) {
    MessageRecord* pRecord = layout.template Take<MessageRecord>(1);
    const MessageData* pData = PutData<MessageData>(layout, spec);
    // In the counting pass null is returned for a message that does exist, so the result says
    // nothing until the writing pass.
    if (!layout.Writing()) return nullptr;
    pRecord->m_messageID = messageID;
    pRecord->m_pData = pData;
    return pRecord;
}

}  // namespace

SMDataSpec SMDataSpec::Int(int32_t value) {
    SMDataSpec spec;
    spec.m_typeID = c_SMIntDataID;
    spec.m_size = sizeof(int32_t);
    spec.m_int = value;
    return spec;
}

SMDataSpec SMDataSpec::Float(float value) {
    SMDataSpec spec;
    spec.m_typeID = c_SMFloatDataID;
    spec.m_size = sizeof(float);
    spec.m_float = value;
    return spec;
}

// Data that is not a scalar is kept by pointer and copied only when the state is written, so it
// must stay alive and unchanged until RegisterStateMachine has run. A null pointer for a scalar
// leaves the spec's default value.
SMDataSpec SMDataSpec::Bytes(uint32_t typeID, uint32_t size, const void* pData) {
    SMDataSpec spec;
    spec.m_typeID = typeID;
    spec.m_size = size;
    // A scalar given as bytes is read now, as the typed forms would hold it.
    if (!spec.IsScalar())
        spec.m_pData = pData;
    else if (pData != nullptr)
        std::memcpy(&spec.m_int, pData, sizeof(int32_t));
    return spec;
}

StateBuilder::StateBuilder(const char* name, IAllocator* pAllocator)
    : m_pName(name),
      m_transitions(StlIAllocatorAdapter<TransitionSpec>(pAllocator)),
      m_enterMessages(StlIAllocatorAdapter<MessageSpec>(pAllocator)),
      m_updateMessages(StlIAllocatorAdapter<MessageSpec>(pAllocator)),
      m_exitMessages(StlIAllocatorAdapter<MessageSpec>(pAllocator)),
      m_childArr(StlIAllocatorAdapter<uint32_t>(pAllocator)) {}

StateBuilder::~StateBuilder() = default;

void StateBuilder::AddTransition(const char* targetName, uint32_t conditionID, const void* pData,
                                 uint32_t dataTypeID, uint32_t dataSize) {
    // The target index stays 0 until RegisterStateMachine matches the name, so a transition may
    // name a state that is added later. The order of the calls matters: Evaluate tests the
    // transitions in it and fires the first that holds.
    m_transitions.push_back(
        {targetName, 0, TRANSITION_FLAGS, conditionID, SMDataSpec::Bytes(dataTypeID, dataSize, pData)});
}

void StateBuilder::AddIntTransition(const char* targetName, uint32_t conditionID, int32_t value) {
    m_transitions.push_back({targetName, 0, TRANSITION_FLAGS, conditionID, SMDataSpec::Int(value)});
}

void StateBuilder::AddFloatTransition(const char* targetName, uint32_t conditionID, float value) {
    m_transitions.push_back({targetName, 0, TRANSITION_FLAGS, conditionID, SMDataSpec::Float(value)});
}

namespace {

template <class List>
void AppendMessage(List& list, uint32_t messageID, uint32_t dataTypeID, uint32_t dataSize, const void* pData) {
    // The bytes behind pData are not read here unless the type is a scalar, so the lifetime rule
    // of SMDataSpec::Bytes applies to message data too.
    list.push_back({messageID, SMDataSpec::Bytes(dataTypeID, dataSize, pData)});
}

}  // namespace

// The three forms of each of the three lists.
#define SM_MESSAGE_FORMS(Name, list)                                                                     \
    void StateBuilder::Name(uint32_t messageID, uint32_t dataTypeID, uint32_t dataSize, const void* pData) { \
        AppendMessage(list, messageID, dataTypeID, dataSize, pData);                                     \
    }                                                                                                    \
    void StateBuilder::Name(uint32_t messageID, int32_t value) { list.push_back({messageID, SMDataSpec::Int(value)}); } \
    void StateBuilder::Name(uint32_t messageID, float value) { list.push_back({messageID, SMDataSpec::Float(value)}); }

// The argument's type picks the form: a value of 2 is stored under the int type id, 2.0f under the
// float one. A handler that checks the id depends on that choice.
SM_MESSAGE_FORMS(AddEnterMessage, m_enterMessages)
SM_MESSAGE_FORMS(AddUpdateMessage, m_updateMessages)
SM_MESSAGE_FORMS(AddExitMessage, m_exitMessages)
#undef SM_MESSAGE_FORMS

void StateBuilder::AddChildStateMachine(const char* childTableName, bool evalParentTrans) {
    // The flag belongs to the single add message that starts all of this state's children, so they
    // must agree on it. Without assertions, one call with true sets it for the others as well.
    const bool flagSet = (m_childFlags & AddChildrenMessageData::EVAL_CHECKTRANS) != 0;
    ZU_ASSERT(m_childArr.empty() || flagSet == evalParentTrans);
    if (evalParentTrans) m_childFlags |= AddChildrenMessageData::EVAL_CHECKTRANS;
    // Only the id made from the name is stored. The table itself is looked up when a running
    // machine creates the child.
    m_childArr.push_back(StateMachineManager::GetStateTableIDFromName(childTableName));
}

void StateBuilder::AddUniqueEntry(const char* animName, uint8_t restart) {
    // The first call wins; later ones change neither the name nor the restart choice.
    if (m_hasAnim) return;
    m_hasAnim = true;
    m_pAnimName = animName;
    m_animRestart = restart;
}

// Header, then the update, enter and exit lists, then the transitions; each
// list is its null-terminated pointer array followed by its records.
void StateBuilder::LayOut(Layout& layout) const {
    // The record is taken first, so a state's block starts with it and the address given to Write
    // can be used as the StateRecord.
    StateRecord* pState = layout.Take<StateRecord>(1);

    auto putList = [&layout](const List<MessageSpec>& messages, size_t extra) {
        // The array has room for the messages, the extra entries and the null. With 2 messages and
        // 2 extras it has 5 slots: 0 and 1 are filled here, 2 and 3 by the caller, and 4 is the
        // terminator.
        auto** ppList = layout.Take<const MessageRecord*>(messages.size() + extra + 1);
        for (size_t i = 0; i < messages.size(); ++i) {
            const MessageRecord* pRecord = PutMessage(layout, messages[i].m_messageID, messages[i].m_data);
            if (layout.Writing()) ppList[i] = pRecord;
        }
        if (layout.Writing()) ppList[messages.size() + extra] = nullptr;
        return ppList;
    };

    // Evaluate and Start read these lists through the pointers in the StateRecord, so the order of
    // the lists within the block matters only for its layout.
    const MessageRecord** ppUpdate = putList(m_updateMessages, 0);

    // The animation and then the children close the enter list, whatever
    // the order of the calls that gave them.
    const size_t extra = (m_hasAnim ? 1 : 0) + (m_childArr.empty() ? 0 : 1);
    const MessageRecord** ppEnter = putList(m_enterMessages, extra);
    size_t next = m_enterMessages.size();
    if (m_hasAnim) {
        // The local struct is enough, as PutMessage copies it into the block before it goes out of
        // scope. The name inside it is copied as a pointer, so the string must live as long as the
        // table.
        const AnimateSMAnimData anim = {m_pAnimName};
        const uint32_t messageID = m_animRestart != 0 ? SM_MSG_PLAY_ANIM_RESTART : SM_MSG_PLAY_ANIM;
        const MessageRecord* pRecord = PutMessage(
            layout, messageID, SMDataSpec::Bytes(AnimateSMAnimData::c_AnimateSMAnimDataID, sizeof(anim), &anim));
        if (layout.Writing()) ppEnter[next] = pRecord;
        ++next;
    }
    if (!m_childArr.empty()) {
        // Its payload points at the ids that follow it, so it is written here
        // rather than copied.
        MessageRecord* pRecord = layout.Take<MessageRecord>(1);
        MessageData* pData = layout.Take<MessageData>(1);
        auto* pChildren = layout.Take<AddChildrenMessageData>(1);
        // The ids are padded to the pointer boundary: with 8-byte pointers 3 ids use 12 bytes and
        // take 16.
        uint32_t* pIDs = layout.Take<uint32_t>(m_childArr.size());
        if (layout.Writing()) {
            std::memcpy(pIDs, m_childArr.data(), m_childArr.size() * sizeof(uint32_t));
            pChildren->m_flags = m_childFlags;
            pChildren->m_count = static_cast<uint16_t>(m_childArr.size());
            pChildren->m_pTableIDs = pIDs;
            pData->m_typeID = AddChildrenMessageData::c_AddChildrenMessageDataID;
            pData->m_pPayload = pChildren;
            pRecord->m_messageID = SM_MSG_ADD_CHILDREN;
            pRecord->m_pData = pData;
            // The add message comes last so that the state's other enter messages, and its
            // animation, are handled before any child starts.
            ppEnter[next] = pRecord;
        }
    }

    const MessageRecord** ppExit = putList(m_exitMessages, 0);

    // The extra slot holds the null at which Evaluate ends its walk, so a state without
    // transitions still gets an array.
    auto** ppTransitions = layout.Take<const TransitionRecord*>(m_transitions.size() + 1);
    for (size_t i = 0; i < m_transitions.size(); ++i) {
        const TransitionSpec& spec = m_transitions[i];
        TransitionRecord* pRecord = layout.Take<TransitionRecord>(1);
        const TransitionData* pData = PutData<TransitionData>(layout, spec.m_data);
        // In the counting pass the record and its data have been taken but have no memory, so the
        // loop goes on to the next transition.
        if (!layout.Writing()) continue;
        pRecord->m_targetState = spec.m_targetState;
        pRecord->m_flags = spec.m_flags;
        pRecord->m_condition = spec.m_conditionID;
        pRecord->m_pData = pData;
        ppTransitions[i] = pRecord;
    }
    // pState and the array are null in the counting pass, so it has to end before the stores
    // below.
    if (!layout.Writing()) return;
    ppTransitions[m_transitions.size()] = nullptr;
    *pState = StateRecord{ppTransitions, m_pName, ppEnter, ppUpdate, ppExit};
}

// Runs the real layout without memory, so a change to LayOut needs no second size formula. A state
// with no entries still counts four arrays that hold just their null.
uint32_t StateBuilder::GetSize() const {
    Layout sizing(nullptr);
    LayOut(sizing);
    return static_cast<uint32_t>(sizing.Offset());
}

// pDest must lie on a pointer boundary and have at least GetSize() bytes, since the layout checks
// no limit. Nothing may be added to the state between the two calls, or the size would no longer
// fit.
void* StateBuilder::Write(void* pDest, uint32_t* pSizeOut) const {
    Layout writing(static_cast<uint8_t*>(pDest));
    LayOut(writing);
    if (pSizeOut != nullptr) *pSizeOut = static_cast<uint32_t>(writing.Offset());
    return pDest;
}

StateMachineBuilder::StateMachineBuilder(const char* tableName, IAllocator* pAllocator)
    : m_pAllocator(pAllocator != nullptr ? pAllocator : GetDefaultAllocator()),
      m_states(StlIAllocatorAdapter<StateBuilder*>(m_pAllocator)),
      m_pTableName(tableName),
      m_tableID(StateMachineManager::GetStateTableIDFromName(tableName)) {
    ZU_ASSERT(pAllocator);
    m_pAllocator->AddRef();
}

StateMachineBuilder::~StateMachineBuilder() {
    for (StateBuilder* pState : m_states) {
        // The state was built by placement new in the allocator's memory, so its destructor is
        // called by hand before the block is given back.
        pState->~StateBuilder();
        m_pAllocator->Free(pState, sizeof(StateBuilder));
    }
    m_states.clear();
    m_pAllocator->Release();
}

StateBuilder* StateMachineBuilder::AddState(const char* stateName, int32_t stateEnum) {
    // A state's index is its place in the order of the calls, and a machine starts in the first. A
    // caller with an enum passes its value to have that order checked; a negative value, such as
    // -1, skips the check.
    ZU_ASSERT(stateEnum < 0 || static_cast<size_t>(stateEnum) == m_states.size());
    AllocParam noParams;
    void* pMemory = m_pAllocator->Alloc(sizeof(StateBuilder), &noParams);
    if (pMemory == nullptr) {
        ReportError("ERROR: no memory for state %s of state table %s\n", stateName, m_pTableName);
        return nullptr;
    }
    auto* pState = new (pMemory) StateBuilder(stateName, m_pAllocator);
    m_states.push_back(pState);
    // The builder keeps ownership and destroys the state in its own destructor, so the pointer
    // must not be used after that.
    return pState;
}

uint64_t StateMachineBuilder::GetTableSize() const {
    // The sum is 64-bit so that it cannot wrap before RegisterStateMachine compares it with the
    // 32-bit limit of Alloc.
    uint64_t size = sizeof(const StateRecord*) * m_states.size();
    for (const StateBuilder* pState : m_states) size += pState->GetSize();
    return size;
}

bool StateMachineBuilder::RegisterStateMachine(uint32_t machineClassID, StateMachineCreateFn createFn,
                                               const char* machineName) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, false);
    // Start reads entry 0 of the state array, so a table without states could not be run.
    if (m_states.empty()) {
        ReportError("ERROR: state table %s has no states; nothing registered\n", m_pTableName);
        return false;
    }
    // The size can be taken before the target names are resolved, as that changes only the value
    // of an index.
    const uint64_t size = GetTableSize();
    // The block comes from the manager's allocator and not from the builder's, because the table
    // goes on being read after the builder is gone.
    IAllocator* pTableAllocator = pManager->GetStateMachineAllocator();
    AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kImageAlign);
    void* pBlock = size <= UINT32_MAX ? pTableAllocator->Alloc(static_cast<uint32_t>(size), &alignment) : nullptr;
    if (pBlock == nullptr) {
        ReportError("ERROR: no memory for state table %s (%llu bytes); nothing registered\n", m_pTableName,
                    static_cast<unsigned long long>(size));
        return false;
    }

    // Exact names; a later state of the same name overwrites the earlier
    // match, and a name no state has stays at state 0.
    for (size_t i = 0; i < m_states.size(); ++i)
        for (StateBuilder* pState : m_states)
            for (StateBuilder::TransitionSpec& transition : pState->m_transitions)
                if (transition.m_pTargetName != nullptr && m_states[i]->m_pName != nullptr &&
                    std::strcmp(transition.m_pTargetName, m_states[i]->m_pName) == 0)
                    transition.m_targetState = static_cast<uint16_t>(i);

    auto** ppStateArr = static_cast<const StateRecord**>(pBlock);
    // The pointer array comes first and the states follow it: with 3 states and 8-byte pointers
    // the first begins at byte 24. Both parts are multiples of the pointer size, so each state
    // starts aligned.
    uint8_t* pCursor = static_cast<uint8_t*>(pBlock) + sizeof(const StateRecord*) * m_states.size();
    for (size_t i = 0; i < m_states.size(); ++i) {
        uint32_t written = 0;
        // Write copies the target indices into the block, so the names must have been matched by
        // this point.
        ppStateArr[i] = static_cast<const StateRecord*>(m_states[i]->Write(pCursor, &written));
        pCursor += written;
    }

    // The class is registered before the table that refers to it, and the table is not tried if
    // that fails. On either failure the block is still owned here and is freed below; on success
    // it must stay, as machines read their states from it.
    if (!pManager->RegisterStateMachineType(machineClassID, createFn) ||
        !pManager->AddStateTable(m_tableID, machineClassID, ppStateArr, machineName, true)) {
        ReportError("ERROR: state table %s could not be registered\n", m_pTableName);
        pTableAllocator->Free(pBlock, static_cast<uint32_t>(size));
        return false;
    }
    return true;
}

}  // namespace TOVU::StateMachineSys
