// The base machine: evaluation, messages, conditions and the child list.
#include "statemachine/statemachine.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statemachinetree.h"

namespace TOVU::StateMachineSys {

namespace {

// Runs a machine over a shared state table: Start enters state 0, Evaluate sends messages and
// fires transitions, and HandleMessage turns add and remove messages into changes of the child
// list. A message can thus start children or end the very machine that is sending it. The bits of
// m_evalFlags keep this workable: while EVAL_BUSY or EVAL_STARTING is set, Destroy only marks the
// machine, and Evaluate or Start deletes it afterwards. Tables and memory are reached through the
// manager singleton, which therefore has to outlive the machines.
StateTable* FindTable(uint32_t tableID) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_ASSERT(pManager);
    return pManager != nullptr ? pManager->GetStateTableFromID(tableID) : nullptr;
}

IAllocator* MachineAllocator() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    return pManager != nullptr ? pManager->GetStateMachineAllocator() : nullptr;
}

}  // namespace

StateMachine::StateMachine(uint32_t tableID)
    : m_tableID(tableID),
      m_currentState(0),
      m_pStateArr(nullptr),
      m_evalFlags(0),
      m_pTree(nullptr),
      m_pParent(nullptr),
      m_pFirstChild(nullptr),
      m_pLastChild(nullptr),
      m_pNext(nullptr),
      m_serialNumber(0),
      m_timeInState(0.0f),
      m_orphanDepth(0) {
    StateTable* pST = FindTable(tableID);
    ZU_CHECK(pST, );  // a machine over no table does nothing
    // The reference is held because m_pStateArr points into the table. EVAL_HOLDS_TABLE records
    // it, so a machine whose lookup failed releases nothing in its destructor.
    pST->AddRef();
    m_pStateArr = pST->m_pStateArr;
    m_evalFlags = EVAL_HOLDS_TABLE;
}

StateMachine::~StateMachine() {
    if ((m_evalFlags & EVAL_HOLDS_TABLE) == 0) return;
    StateTable* pST = FindTable(m_tableID);
    ZU_ASSERT(pST);
    if (pST != nullptr) pST->Release();
}

void* StateMachine::Allocate(size_t size) {
    IAllocator* pAllocator = MachineAllocator();
    ZU_ASSERT(pAllocator);
    // Alloc takes a 32-bit size, so a larger request is refused here rather than cut short by the
    // cast.
    if (pAllocator == nullptr || size > UINT32_MAX) return nullptr;
    AllocParam noParams;
    return pAllocator->Alloc(static_cast<uint32_t>(size), &noParams);
}

void StateMachine::Free(void* pMemory) {
    IAllocator* pAllocator = MachineAllocator();
    ZU_ASSERT(pAllocator);
    if (pAllocator != nullptr && pMemory != nullptr) pAllocator->Free(pMemory, 0);
}

const StateRecord* StateMachine::CurrentStateRecord() const {
    return m_pStateArr != nullptr ? m_pStateArr[m_currentState] : nullptr;
}

void StateMachine::SendMessages(const MessageRecord* const* ppMessages, uint32_t gameTimeMs, float delta,
                                uint32_t eventBits, bool enterList) {
    if (ppMessages == nullptr) return;
    for (const MessageRecord* const* ppCurEnterMessage = ppMessages; *ppCurEnterMessage != nullptr;
         ++ppCurEnterMessage) {
        const MessageRecord* pMessage = *ppCurEnterMessage;
        HandleMessage(gameTimeMs, delta, eventBits, pMessage->m_messageID, pMessage->m_pData);
        // The flags are read after the handler has run, so the caller must have set EVAL_BUSY or
        // EVAL_STARTING first. Otherwise a Destroy reached from the handler would delete the
        // machine under this loop.
        if (enterList && (m_evalFlags & EVAL_REMOVE_PENDING)) {
            // Nothing may follow the machine's own end. The check steps a copy
            // of the cursor, so a build without assertions walks the same.
            {
                const MessageRecord* const* ppNext = ppCurEnterMessage;
                const MessageRecord* const* ppCurEnterMessage = ppNext;
                ZU_ASSERT(!*(++ppCurEnterMessage));
            }
            return;
        }
    }
}

void StateMachine::Start(uint32_t gameTimeMs, float delta) {
    ZU_CHECK(m_pStateArr, );
    const StateRecord* pInitState = m_pStateArr[0];
    ZU_CHECK(pInitState, );
    m_currentState = 0;
    // An enter message may call Start again. The inner call leaves the flag and any pending delete
    // to the outer one, whose message loop still uses the machine.
    const bool nested = (m_evalFlags & EVAL_STARTING) != 0;
    m_evalFlags |= EVAL_STARTING;
    SendMessages(pInitState->m_ppEnterMessages, gameTimeMs, delta, 0, true);
    if (nested) return;
    m_evalFlags &= ~EVAL_STARTING;
    // An end sent from the initial state takes effect now, unless an
    // evaluation of this machine is under way and will delete it.
    if ((m_evalFlags & EVAL_REMOVE_PENDING) && !IsBusy()) DeleteEnded();
}

void StateMachine::DeleteEnded() {
    // Children started after the removal (by this machine's own messages)
    // would be left pointing at a deleted parent: they end with it.
    ClearChildren();
    // The virtual destructor runs first, then operator delete hands the block to Free. No member
    // may be read after this, which is why Evaluate copies what it needs beforehand.
    delete this;
}

StateMachine* StateMachine::Evaluate(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                     int32_t* pUnwindCount, int32_t depth) {
    m_evalFlags |= EVAL_BUSY;
    ZU_ASSERT(m_pStateArr);
    const StateRecord* pCurState = CurrentStateRecord();
    if (pCurState != nullptr) {
        // The flag is set when an ended child evaluates its parent, so that this extra pass checks
        // transitions without sending the update messages again.
        if ((m_evalFlags & EVAL_SKIP_UPDATE) == 0)
            SendMessages(pCurState->m_ppUpdateMessages, gameTimeMs, delta, eventBits, false);

        int32_t fired = 0;
        const TransitionRecord* const* ppTransition = pCurState->m_ppTransitions;
        // The conditions are tested anew after each firing. If the enter messages started
        // children, the machine is no longer a leaf and the loop stops, unless
        // EVAL_CHECK_TRANSITIONS is set.
        while (ppTransition != nullptr && *ppTransition != nullptr &&
               (m_evalFlags & EVAL_REMOVE_PENDING) == 0 && ShouldEvaluate()) {
            const TransitionRecord* pTransition = *ppTransition;
            // An event transition needs all the bits of its mask: a condition of 0x5 holds for
            // event bits 0x7 but not for 0x4. A mask of 0 holds for any bits.
            const bool holds =
                (pTransition->m_flags & SM_TRANSITION_CONDITION)
                    ? EvaluateTransition(gameTimeMs, delta, pTransition->m_condition, pTransition->m_pData)
                    : (eventBits & pTransition->m_condition) == pTransition->m_condition;
            if (!holds) {
                ++ppTransition;
                continue;
            }
            // Exit messages go out while the old children still exist. The children must be ended
            // before the enter messages, or those the new state starts would be ended as well.
            SendMessages(pCurState->m_ppExitMessages, gameTimeMs, delta, eventBits, false);
            ClearChildren();
            *pUnwindCount = depth;
            m_currentState = pTransition->m_targetState;
            m_timeInState = 0.0f;
            pCurState = CurrentStateRecord();
            ZU_ASSERT(pCurState);
            if (pCurState == nullptr) break;
            SendMessages(pCurState->m_ppEnterMessages, gameTimeMs, delta, eventBits, true);
            if (m_evalFlags & EVAL_REMOVE_PENDING) break;
            // The 51st firing makes the test 51 > 50 and ends the loop, so two states that lead to
            // each other unconditionally cannot hang the frame. The next evaluation goes on from
            // the state reached.
            if (++fired > kMaxTransitionsPerEvaluation) break;
            ppTransition = pCurState->m_ppTransitions;
        }
    }

    // The skip lasts for one evaluation; the next one sends update messages again.
    SetSendUpdateMessages(true);
    m_evalFlags &= ~EVAL_BUSY;
    m_timeInState += delta;
    if ((m_evalFlags & EVAL_REMOVE_PENDING) == 0) return this;

    // DeleteEnded frees this machine, so the parent and the orphan depth are copied out first.
    StateMachine* pParent = m_pParent;
    const int32_t orphanDepth = m_orphanDepth;
    DeleteEnded();
    if (pParent != nullptr) {
        pParent->SetSendUpdateMessages(false);
        *pUnwindCount = depth;
        pParent->Evaluate(gameTimeMs, delta, eventBits, pUnwindCount, depth + 1);
    } else if (orphanDepth > 0) {
        // The ancestors went while this machine ran: every level of the walk
        // up to the root holds machines that are gone, so it unwinds to the top.
        *pUnwindCount = depth + orphanDepth;
    }
    return nullptr;
}

bool StateMachine::EvaluateTransition(uint32_t /*gameTimeMs*/, float /*delta*/, uint32_t conditionID,
                                      const TransitionData* pTransData) {
    switch (conditionID) {
        case SM_COND_NO_CHILDREN:
            return !HasChild();
        case SM_COND_TIME_IN_STATE:
            ZU_CHECK(pTransData && pTransData->m_typeID == c_SMFloatDataID, false);
            // The time is that gathered by earlier evaluations, as delta is added after the loop.
            // The comparison is strict: a limit of 1.5 does not hold at exactly 1.5.
            return m_timeInState > pTransData->m_float;
        case SM_COND_IN_STATE:
            // False for a state entered in the current evaluation, whose time was just reset to 0,
            // and true in the next one if delta was positive. It keeps a chain of transitions from
            // passing straight through a state.
            return m_timeInState > 0.0f;
        case SM_COND_ALWAYS:
            return true;
        default:
            // An unknown id never fires. Derived classes test their own ids first and pass the
            // rest here.
            return false;
    }
}

bool StateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t /*eventBits*/, uint32_t messageID,
                                 const MessageData* pMsgData) {
    switch (messageID) {
        case SM_MSG_ADD_CHILDREN: {
            // The type id is checked before the cast, since the payload pointer itself carries no
            // type.
            ZU_CHECK(pMsgData && (pMsgData->m_typeID == AddChildrenMessageData::c_AddChildrenMessageDataID), false);
            const auto* pPayload = static_cast<const AddChildrenMessageData*>(pMsgData->m_pPayload);
            if (pPayload == nullptr) return false;
            // Each add message sets or clears the flag anew, so it reflects the latest one
            // handled.
            SetCheckTransitions((pPayload->m_flags & AddChildrenMessageData::EVAL_CHECKTRANS) != 0);
            // A child runs its enter messages before the next one is created. One that cannot be
            // created is skipped, and the rest still start.
            for (uint16_t i = 0; i < pPayload->m_count; ++i)
                CreateChild(gameTimeMs, delta, pPayload->m_pTableIDs[i]);
            return true;
        }
        case SM_MSG_REMOVE:
            RemoveFromTree();
            return true;
        default:
            return false;
    }
}

void StateMachine::CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    StateMachine* pChild = pManager->CreateStateMachineForTable(tableID, nullptr);
    if (pChild == nullptr) return;
    // The hook runs before AddChild so that a derived class can prepare the child before its enter
    // messages are sent.
    OnChildCreated(pChild);
    AddChild(gameTimeMs, delta, pChild);
}

void StateMachine::AddChild(uint32_t gameTimeMs, float delta, StateMachine* pChild) {
    ZU_CHECK(pChild && !pChild->m_pParent, );
    if (m_pTree != nullptr) pChild->m_pTree = m_pTree;
    ZU_CHECK(!pChild->m_pNext, );
    if (m_pLastChild != nullptr)
        m_pLastChild->m_pNext = pChild;
    else
        m_pFirstChild = pChild;
    m_pLastChild = pChild;
    pChild->m_pParent = this;
    // Start comes last because the enter messages may need the tree and parent links, and may end
    // the child: pChild can be deleted when this returns.
    pChild->Start(gameTimeMs, delta);
}

void StateMachine::RemoveChild(StateMachine* pChild) {
    ZU_CHECK(pChild, );
    StateMachine* pPrevious = nullptr;
    for (StateMachine* pIter = m_pFirstChild; pIter != nullptr; pPrevious = pIter, pIter = pIter->m_pNext) {
        if (pIter != pChild) continue;
        if (pPrevious != nullptr)
            pPrevious->m_pNext = pChild->m_pNext;
        else
            m_pFirstChild = pChild->m_pNext;
        // Removing the last child moves the tail back to its predecessor. For an only child that
        // is null, so both ends of the list become null together.
        if (m_pLastChild == pChild) m_pLastChild = pPrevious;
        break;
    }
    // The parent link stays: a machine removed while busy evaluates its
    // parent when its evaluation ends.
    pChild->m_pTree = nullptr;
    pChild->m_pNext = nullptr;
}

void StateMachine::SetCheckTransitions(bool check) {
    if (check)
        m_evalFlags |= EVAL_CHECK_TRANSITIONS;
    else
        m_evalFlags &= ~EVAL_CHECK_TRANSITIONS;
}

void StateMachine::SetSendUpdateMessages(bool send) {
    if (send)
        m_evalFlags &= ~EVAL_SKIP_UPDATE;
    else
        m_evalFlags |= EVAL_SKIP_UPDATE;
}

// Looks at direct children only and answers the first in list order whose id is equal; a class
// derived from the wanted one does not match if it reports its own id.
StateMachine* StateMachine::FindChildByClassID(uint32_t classID) const {
    for (StateMachine* pChild = m_pFirstChild; pChild != nullptr; pChild = pChild->m_pNext)
        if (pChild->GetClassID() == classID) return pChild;
    return nullptr;
}

void StateMachine::ClearChildren() {
    // The head is read afresh on each pass because RemoveChild unlinks it. Unlinking must come
    // before Destroy, which may free the child whose next pointer it reads.
    while (StateMachine* pChild = m_pFirstChild) {
        pChild->ClearChildren();
        RemoveChild(pChild);
        pChild->Destroy();
    }
}

void StateMachine::Destroy() {
    if (IsEnding())
        m_evalFlags |= EVAL_REMOVE_PENDING;
    else
        delete this;
}

bool StateMachine::RemoveFromTree() {
    if ((m_evalFlags & EVAL_REMOVE_PENDING) || m_pTree == nullptr) return false;
    m_pTree->Remove(this);
    return true;
}

const char* StateMachine::GetStateName() const {
    const StateRecord* pState = CurrentStateRecord();
    return pState != nullptr ? pState->m_pName : nullptr;
}

const char* StateMachine::GetMachineName() const {
    const StateTable* pST = FindTable(m_tableID);
    return pST != nullptr ? pST->m_pMachineName : nullptr;
}

uint32_t StateMachine::DumpLine(char* pBuffer, uint32_t bufSize, int32_t depth) const {
    char line[512];
    const char* machineName = GetMachineName();
    const char* stateName = GetStateName();
    const int written = std::snprintf(line, sizeof(line), "%s\t%s\t%.1f\n", machineName ? machineName : "",
                                      stateName ? stateName : "", static_cast<double>(m_timeInState));
    // snprintf answers the length the full text would have had: for 600 characters the buffer
    // holds 511 and the terminator, so 511 is used.
    const uint32_t textSize = written < 0 ? 0 : written >= int(sizeof(line)) ? sizeof(line) - 1 : uint32_t(written);
    // The indentation counts against the room left, and the terminator needs a byte.
    const uint32_t lineSize = static_cast<uint32_t>(depth) + textSize;
    // The buffer must already hold a terminated string, and bufSize counts the room from its
    // terminator on.
    ZU_CHECK(lineSize < bufSize, 0);
    char* pEnd = pBuffer + std::strlen(pBuffer);
    std::memset(pEnd, '\t', static_cast<size_t>(depth));
    std::memcpy(pEnd + depth, line, textSize + 1);
    // The terminator is not counted, as the next line overwrites it: 100 bytes less 2 tabs and 20
    // characters leave 78. At least 1 is left here, so 0 can only mean that a line did not fit.
    bufSize -= lineSize;
    for (const StateMachine* pChild = m_pFirstChild; pChild != nullptr && bufSize != 0; pChild = pChild->m_pNext)
        bufSize = pChild->DumpLine(pBuffer, bufSize, depth + 1);
    return bufSize;
}

}  // namespace TOVU::StateMachineSys
