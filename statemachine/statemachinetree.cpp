// The per-entity tree: insertion, removal, the frame's walk and look-ups.
#include "statemachine/statemachinetree.h"

#include "common/assert.h"

namespace TOVU::StateMachineSys {

namespace {

int32_t CountAncestors(const StateMachine* pMachine) {
    int32_t count = 0;
    for (const StateMachine* p = pMachine->GetParent(); p != nullptr; p = p->GetParent()) ++count;
    return count;
}

}  // namespace

void StateMachineTree::Insert(uint32_t gameTimeMs, float delta, StateMachine* pInsert, StateMachine* pParent,
                              bool checkTransitions) {
    ZU_CHECK(!(m_evalFlags & EVAL_CLEARING), );
    ZU_CHECK(pInsert && !pInsert->m_pTree, );
    if (pParent != nullptr) {
        ZU_ASSERT(m_pRoot);
        ZU_ASSERT(pParent->m_pTree == this);
        if (m_pRoot == nullptr || pParent->m_pTree != this) return;
        pInsert->m_pTree = this;
        pParent->AddChild(gameTimeMs, delta, pInsert);
        if (checkTransitions) pParent->SetCheckTransitions(true);
        return;
    }
    pInsert->m_pTree = this;
    StateMachine* pOldRoot = m_pRoot;
    m_pRoot = pInsert;
    if (pOldRoot == nullptr)
        pInsert->Start(gameTimeMs, delta);
    else
        pInsert->AddChild(gameTimeMs, delta, pOldRoot);
}

void StateMachineTree::Remove(StateMachine* pRemove) {
    if (pRemove == nullptr) return;
    ZU_ASSERT_MSG((pRemove->IsBusy() || !IsBusy(pRemove)),
                  "Warning: You are attempting to remove a parent statemachine while one of its children is "
                  "still evaluating");
    const bool deletedNow = !pRemove->IsEnding();
    StateMachine* pNext = nullptr;
    for (StateMachine* pChild = pRemove->m_pFirstChild; pChild != nullptr; pChild = pNext) {
        pNext = pChild->m_pNext;
        const bool survives = pChild->IsEnding();
        Remove(pChild);
        if (survives && deletedNow) {
            // The child ends with its own evaluation, after this machine is
            // gone: it must not evaluate it, and the walk that runs it must
            // unwind past every level above it.
            pChild->m_orphanDepth = CountAncestors(pChild);
            pChild->m_pParent = nullptr;
        }
    }
    if (pRemove == m_pRoot) {
        ZU_ASSERT(!pRemove->m_pParent);
        m_pRoot = nullptr;
    } else if (pRemove->m_pParent != nullptr) {
        pRemove->m_pParent->RemoveChild(pRemove);
    }
    pRemove->Destroy();
}

void StateMachineTree::RemoveRoot() {
    if (IsAnyBusy()) return;
    Remove(m_pRoot);
}

int32_t StateMachineTree::SendEvent(uint32_t gameTimeMs, float delta, uint32_t eventBits) {
    return EvaluateMachine(gameTimeMs, delta, eventBits, m_pRoot);
}

namespace {

// The children's part of a machine's walk, for a machine that was not
// deleted: each child in list order, the next sibling taken before it runs;
// a child's non-zero unwind count ends this level's walk one level less.
// A child without children of its own is run here, without a level of the
// walk of its own: the tree's leaves are most of its machines.
int32_t WalkChildren(uint32_t gameTimeMs, float delta, uint32_t eventBits, StateMachine* pMachine,
                     int32_t unwindCount) {
    StateMachine* pNext = nullptr;
    for (StateMachine* pChild = pMachine->GetFirstChild(); pChild != nullptr; pChild = pNext) {
        pNext = pChild->GetNext();
        int32_t result = 0;
        if (pChild->ShouldEvaluate()) pChild = pChild->Evaluate(gameTimeMs, delta, eventBits, &result, 0);
        if (pChild != nullptr && pChild->HasChild())
            result = WalkChildren(gameTimeMs, delta, eventBits, pChild, result);
        // This level's child list changed under the walk.
        if (result != 0) return result - 1;
        unwindCount = 0;
    }
    return unwindCount;
}

}  // namespace

int32_t StateMachineTree::EvaluateMachine(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                          StateMachine* pMachine) {
    int32_t unwindCount = 0;
    if (pMachine == nullptr) return 0;
    if (pMachine->ShouldEvaluate())
        pMachine = pMachine->Evaluate(gameTimeMs, delta, eventBits, &unwindCount, 0);
    if (pMachine == nullptr) return unwindCount;
    return WalkChildren(gameTimeMs, delta, eventBits, pMachine, unwindCount);
}

StateMachine* StateMachineTree::FindByClassID(uint32_t classID, StateMachine* pStart) const {
    if (pStart == nullptr) pStart = m_pRoot;
    if (pStart == nullptr) return nullptr;
    if (pStart->GetClassID() == classID) return pStart;
    for (StateMachine* pChild = pStart->m_pFirstChild; pChild != nullptr; pChild = pChild->m_pNext)
        if (StateMachine* pFound = FindByClassID(classID, pChild)) return pFound;
    return nullptr;
}

bool StateMachineTree::IsBusy(const StateMachine* pMachine) const {
    if (pMachine == nullptr) return false;
    if (pMachine->IsBusy()) return true;
    for (const StateMachine* pChild = pMachine->m_pFirstChild; pChild != nullptr; pChild = pChild->m_pNext)
        if (IsBusy(pChild)) return true;
    return false;
}

bool StateMachineTree::IsAnyBusy() const { return (m_evalFlags & EVAL_CLEARING) != 0 || IsBusy(m_pRoot); }

void StateMachineTree::DumpToText(char* pBuffer, uint32_t size) const {
    if (m_pRoot != nullptr) m_pRoot->DumpLine(pBuffer, size, 0);
}

}  // namespace TOVU::StateMachineSys
