// Metamodel instances: variables, evaluation and the state transitions.
#include "framework/modules/metamodel/metamodelinstance.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/modules/metamodel/entitycallback.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "vandre/src/qvframe.h"

namespace {

Zu::Allocator::IAllocator* InstanceAllocator() {
    MetaModelMgr* pMgr = MetaModelMgr::GetSingletonPtr();
    ZU_ASSERT_MSG(pMgr, "s_pSingleton");
    return pMgr != nullptr ? pMgr->GetAllocator() : nullptr;
}

}  // namespace

// Sizes above 32 bits are refused because the allocator takes a uint32_t: without the check,
// 0x100000010 bytes would be cut to 16 and the caller would write past the block.
void* MetaModelMgrAlloc(size_t size) {
    Zu::Allocator::IAllocator* pAllocator = InstanceAllocator();
    if (pAllocator == nullptr || size > UINT32_MAX) return nullptr;
    return pAllocator->Alloc(static_cast<uint32_t>(size), nullptr);
}

// Null returns before the manager is looked up, so freeing nothing never raises its assert. The
// size goes on to the allocator, so callers pass the one they allocated with.
void MetaModelMgrFree(void* pBlock, size_t size) {
    if (pBlock == nullptr) return;
    if (Zu::Allocator::IAllocator* pAllocator = InstanceAllocator())
        pAllocator->Free(pBlock, static_cast<uint32_t>(size));
}

// Without the manager's memory the construction is not attempted: operator
// new answers null and the new-expression yields null.
void* MetaModelInstance::operator new(size_t size) noexcept { return MetaModelMgrAlloc(size); }
void MetaModelInstance::operator delete(void* pBlock) noexcept { MetaModelMgrFree(pBlock, sizeof(MetaModelInstance)); }

MetaModelInstance* MetaModelInstance::Create(IMetaModelOwner* pOwner, const MetaModel* pMetaModel) {
    return new MetaModelInstance(pOwner, pMetaModel);
}

MetaModelInstance* MetaModelInstance::Create(IMetaModelOwner* pOwner, IEntityCallback* pComponent,
                                             QvFrame* pComponentFrame) {
    return new MetaModelInstance(pOwner, pComponent, pComponentFrame);
}

void MetaModelInstance::Destroy(MetaModelInstance* pInstance) { delete pInstance; }

// A null metamodel leaves the instance with a frame but no variables, and Evaluate asserts and
// returns.
MetaModelInstance::MetaModelInstance(IMetaModelOwner* pOwner, const MetaModel* pMetaModel)
    : m_pOwner(pOwner), m_pMetaModel(pMetaModel), m_pFrame(nullptr) {
    const uint32_t nVariables = pMetaModel != nullptr ? pMetaModel->GetNumVariables() : 0;
    if (nVariables != 0) {
        m_varArr = static_cast<InstanceVariable*>(MetaModelMgrAlloc(sizeof(InstanceVariable) * nVariables));
        if (m_varArr != nullptr) {
            // All values start as zero bits, which read as false, 0 or 0.0f depending on the type.
            for (uint32_t i = 0; i < nVariables; ++i) new (&m_varArr[i]) InstanceVariable{pMetaModel->GetVariable(i), 0};
            // Set only once the array exists: loops run up to m_nVars, so after a failed
            // allocation they see no entries instead of a null array.
            m_nVars = nVariables;
        }
    }
    // The frame has to exist before Evaluate, since SetState hands it to the owner as the parent
    // of each new component. Evaluate may also call the owner's Create and the state's OnEnter
    // before the caller has the instance pointer.
    m_pFrame = QvFrameCreate();
    Evaluate();
}

// Wraps one component and takes ownership of it. With no metamodel there are no variables, so the
// setters answer false and never reach Evaluate.
MetaModelInstance::MetaModelInstance(IMetaModelOwner* pOwner, IEntityCallback* pComponent, QvFrame* pComponentFrame)
    : m_pOwner(pOwner), m_pMetaModel(nullptr), m_pFrame(nullptr) {
    ZU_ASSERT_MSG(pComponent, "pComponent");
    ZU_ASSERT_MSG(pComponentFrame, "pFrame");
    if (pComponent != nullptr) PushComponent(pComponent);
    ZU_ASSERT_MSG(m_pComponentList, "m_pComponentList");
    m_pFrame = QvFrameCreate();
    ZU_ASSERT_MSG(m_pFrame, "m_pFrame");
    if (m_pFrame != nullptr && pComponentFrame != nullptr) QvFrameAddChild(m_pFrame, pComponentFrame);
}

MetaModelInstance::MetaModelInstance(IMetaModelOwner* pOwner, EmptyTag)
    : m_pOwner(pOwner), m_pMetaModel(nullptr), m_pFrame(QvFrameCreate()) {}

MetaModelInstance::~MetaModelInstance() {
    if (m_pFrame != nullptr) QvFrameDestroy(m_pFrame);
    m_pFrame = nullptr;
    // The byte count is computed from m_nVars, so the array is freed before the count is cleared.
    MetaModelMgrFree(m_varArr, sizeof(InstanceVariable) * m_nVars);
    m_varArr = nullptr;
    m_nVars = 0;
    // OnExit, if a state is active, runs here with the frame pointer already null and no variables
    // left to find.
    Deactivate();
}

// Owns the component whatever the outcome: on failure it is deleted here, so callers must not
// touch it after false. Nodes go in at the head, so the list runs from newest to oldest.
bool MetaModelInstance::PushComponent(IEntityCallback* pComponent) {
    void* pBlock = MetaModelMgrAlloc(sizeof(ComponentNode));
    ZU_ASSERT_MSG(pBlock, "node");
    if (pBlock == nullptr) {
        delete pComponent;
        return false;
    }
    m_pComponentList = new (pBlock) ComponentNode{pComponent, m_pComponentList};
    return true;
}

MetaModelInstance* MetaModelInstance::Clone(IMetaModelOwner* pNewOwner) const {
    // Same allocator and size as the class's operator new, so Destroy can release the copy like
    // any other instance.
    void* pBlock = MetaModelMgrAlloc(sizeof(MetaModelInstance));
    if (pBlock == nullptr) return nullptr;
    // Built empty, then given copies: the copy evaluates nothing of its own.
    MetaModelInstance* pCopy = static_cast<MetaModelInstance*>(pBlock);
    ::new (pCopy) MetaModelInstance(pNewOwner, EmptyTag{});
    pCopy->m_pMetaModel = m_pMetaModel;
    if (m_nVars != 0) {
        pCopy->m_varArr = static_cast<InstanceVariable*>(MetaModelMgrAlloc(sizeof(InstanceVariable) * m_nVars));
        if (pCopy->m_varArr != nullptr) {
            for (uint32_t i = 0; i < m_nVars; ++i) new (&pCopy->m_varArr[i]) InstanceVariable(m_varArr[i]);
            pCopy->m_nVars = m_nVars;
        }
    }
    for (const ComponentNode* p = m_pComponentList; p != nullptr; p = p->next)
        if (IEntityCallback* pClone = p->component != nullptr ? p->component->Clone(pCopy->m_pFrame) : nullptr)
            pCopy->PushComponent(pClone);
    // The copy gets a state object of its own, made for the new owner. SetState clears the
    // component list first, so with a state active the components come from the new owner's
    // Create; the clones pushed above stay only when there is no state.
    if (m_pState != nullptr) pCopy->SetState(m_pState->record);
    return pCopy;
}

QvFrame* MetaModelInstance::GetFrame() const {
    ZU_ASSERT_MSG(m_pFrame, "m_pFrame");
    return m_pFrame;
}

void MetaModelInstance::UpdateComponents() {
    for (ComponentNode* p = m_pComponentList; p != nullptr; p = p->next) p->component->Update();
}

void MetaModelInstance::EnableComponents() {
    for (ComponentNode* p = m_pComponentList; p != nullptr; p = p->next) p->component->Enable();
}

void MetaModelInstance::DisableComponents() {
    for (ComponentNode* p = m_pComponentList; p != nullptr; p = p->next) p->component->Disable();
}

bool MetaModelInstance::IsAnyComponentEnabled() const {
    for (const ComponentNode* p = m_pComponentList; p != nullptr; p = p->next)
        if (p->component->IsEnabled()) return true;
    return false;
}

// Linear search where the first match wins. The result points into the array, and writing through
// it does not re-evaluate the states.
MetaModelInstance::InstanceVariable* MetaModelInstance::FindVariable(uint32_t nameHash) const {
    for (uint32_t i = 0; i < m_nVars; ++i) {
        ZU_ASSERT_MSG(m_varArr[i].var, "v.var");
        if (m_varArr[i].var.GetNameHash() == nameHash) return &m_varArr[i];
    }
    return nullptr;
}

// Only the low byte counts, so a stored 0x100 reads as false. The getters do not check the
// variable's declared type, and leave `out` untouched when the name is unknown.
bool MetaModelInstance::GetBool(uint32_t nameHash, bool& out) const {
    const InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    out = (pVariable->value & 0xFF) != 0;
    return true;
}

bool MetaModelInstance::GetUInt32(uint32_t nameHash, uint32_t& out) const {
    const InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    out = pVariable->value;
    return true;
}

bool MetaModelInstance::GetFloat(uint32_t nameHash, float& out) const {
    const InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    // Copies the bits without converting: a stored 0x3F800000 reads as 1.0f.
    std::memcpy(&out, &pVariable->value, sizeof out);
    return true;
}

bool MetaModelInstance::SetBool(uint32_t nameHash, bool value) {
    InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    const uint32_t byte = value ? 1 : 0;
    // Compares the byte, not its truth: a stored 2 set to true becomes 1 and evaluates. An
    // unchanged value answers true without evaluating.
    if ((pVariable->value & 0xFF) == byte) return true;
    pVariable->value = (pVariable->value & ~0xFFu) | byte;
    Evaluate();
    return true;
}

// True means the variable exists, not that it changed. A change may switch the state before this
// returns, deleting the components the caller got from GetComponents.
bool MetaModelInstance::SetUInt32(uint32_t nameHash, uint32_t value) {
    InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    if (pVariable->value == value) return true;
    pVariable->value = value;
    Evaluate();
    return true;
}

bool MetaModelInstance::SetFloat(uint32_t nameHash, float value) {
    InstanceVariable* pVariable = FindVariable(nameHash);
    if (pVariable == nullptr) return false;
    float stored;
    std::memcpy(&stored, &pVariable->value, sizeof stored);
    // A NaN never equals what is stored, so it always evaluates.
    if (stored == value) return true;
    std::memcpy(&pVariable->value, &value, sizeof value);
    Evaluate();
    return true;
}

bool MetaModelInstance::Holds(const MM_Predicate& predicate) const {
    ZU_ASSERT_MSG(m_varArr != nullptr, "m_varArr != 0");
    const MM_Variable variable = predicate.GetVariable();
    const InstanceVariable* pEntry = nullptr;
    // Matches by record (model and offset), not by name hash. A variable with no entry here makes
    // the predicate fail.
    for (uint32_t i = 0; i < m_nVars && pEntry == nullptr; ++i)
        if (m_varArr[i].var == variable) pEntry = &m_varArr[i];
    ZU_CHECK_MSG(pEntry != nullptr, false, "pIV != 0");
    const MM_Value b = predicate.GetValue();
    switch (variable.GetType()) {
        case MM_TYPE_BOOL: return MM_Compare(predicate.GetOperator(), (pEntry->value & 0xFF) != 0, b.GetByte() != 0);
        case MM_TYPE_UINT32: {
            uint32_t bu = 0;
            b.GetUInt32(bu);
            return MM_Compare(predicate.GetOperator(), pEntry->value, bu);
        }
        case MM_TYPE_FLOAT: {
            float a, bf = 0.0f;
            std::memcpy(&a, &pEntry->value, sizeof a);
            b.GetFloat(bf);
            return MM_Compare(predicate.GetOperator(), a, bf);
        }
        default: ZU_ASSERT_MSG(false, "Unsupported value type."); return false;
    }
}

// States are tried in table order and the first match wins. With states asking for distance < 10,
// distance < 50 and nothing, a distance of 30 fails the first and picks the second. A state
// without predicates always holds, so it hides every state after it.
void MetaModelInstance::Evaluate() {
    ZU_CHECK_MSG(m_pMetaModel != nullptr, , "m_pMetaModel != 0");
    for (uint32_t s = 0; s < m_pMetaModel->GetNumStates(); ++s) {
        const MM_State state = m_pMetaModel->GetState(s);
        bool bHolds = true;
        for (uint32_t i = 0; i < state.GetNumPredicates() && bHolds; ++i) bHolds = Holds(state.GetPredicate(i));
        if (bHolds) {
            SetState(state);
            return;
        }
    }
    Deactivate();
}

void MetaModelInstance::SetState(const MM_State& record) {
    ZU_ASSERT_MSG(m_pMetaModel, "m_pMetaModel");
    // Staying in the same state keeps its object and components, with no OnExit or OnEnter.
    if (m_pState != nullptr && m_pState->record == record) return;
    Deactivate();
    MetaModelMgr* pMgr = MetaModelMgr::GetSingletonPtr();
    ZU_CHECK_MSG(pMgr, , "s_pSingleton");
    m_pState = pMgr->CreateState(m_pMetaModel, record, m_pOwner);
    // The old state is already gone, so nothing is shown; as m_pState is null, the next Evaluate
    // that picks this record tries again.
    if (m_pState == nullptr) return;
    for (uint32_t i = 0; i < record.GetNumParts(); ++i) {
        const MM_Part part = record.GetPart(i);
        if (part.GetPartType() != MM_PART_TYPE_MODEL || m_pOwner == nullptr) continue;
        if (IEntityCallback* pComponent = m_pOwner->Create(part, m_pFrame)) PushComponent(pComponent);
    }
    // Components are updated before OnEnter, from the last part made to the first.
    UpdateComponents();
    m_pState->OnEnter(this);
}

void MetaModelInstance::Deactivate() {
    // OnExit comes first, while the components still exist.
    if (m_pState != nullptr) m_pState->OnExit(this);
    while (ComponentNode* p = m_pComponentList) {
        ZU_ASSERT_MSG(p->component, "p->component");
        // Unlinked before deletion, so the list never holds a freed node.
        m_pComponentList = p->next;
        delete p->component;
        MetaModelMgrFree(p, sizeof(ComponentNode));
    }
    delete m_pState;
    m_pState = nullptr;
}
