// The milestone state: its effects on entering and on leaving unhealthy.
#include "modules/metamodel/milestonestate.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/entity.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"

namespace {

// Resolves the state's asset attributes to effect names once, at construction, so that entering
// and leaving only have to test a flag and start an effect. OnEnter keeps its effect in a member
// handle that lives as long as the state object. OnExit uses a local handle and first weighs the
// instance's health against the state's own predicates.
constexpr uint32_t kHealthHash = CommonHashConst("health");
constexpr const char* kEnterAttribute = "OnEnterVfx";

}  // namespace

bool EvaluatePredicate(uint16_t op, float a, float b) { return MM_Compare(op, a, b); }

uint32_t MilestoneState::GetClassId() {
    static const uint32_t id = CommonHash("MilestoneState");
    return id;
}

MetaModelState* MilestoneState::Create(const MM_State& record, IMetaModelOwner* pOwner) {
    // A failed allocation yields null rather than an exception, so the caller has to expect a null
    // state.
    return new (std::nothrow) MilestoneState(record, pOwner);
}

MilestoneState::MilestoneState(const MM_State& stateRecord, IMetaModelOwner* pOwner)
    : MetaModelState(stateRecord, pOwner) {
    for (uint32_t i = 0; i < record.GetNumAttributes(); ++i) {
        const MM_Attribute attribute = record.GetAttribute(i);
        if (attribute.GetType() != MM_TYPE_ASSET) continue;
        MM_Asset asset;
        const bool present = attribute.GetValue().GetAsset(asset) && !asset.IsNull() && asset.GetResourceId() != nullptr;
        ZU_ASSERT_MSG(present, "pAsset");
        if (!present) continue;
        const char* name = attribute.GetName();
        // Any asset under another name, or with no name, counts as the exit effect. Each match
        // overwrites both name and flag, so the last one decides.
        if (name != nullptr && std::strcmp(name, kEnterAttribute) == 0)
            m_hasEnterVfx = Pyra::GetNameFromGUID(asset.GetResourceId(), &m_enterVfx);
        else
            m_hasExitVfx = Pyra::GetNameFromGUID(asset.GetResourceId(), &m_exitVfx);
    }
}

MilestoneState::~MilestoneState() {
    // Stop needs the handle still attached, so it comes before Release.
    if (m_hasEnterVfx) m_enterHandle.Stop();
    m_enterHandle.Release();
}

Entity* MilestoneState::GetEntity() const { return owner != nullptr ? owner->GetEntity() : nullptr; }

void MilestoneState::OnEnter(MetaModelInstance*) {
    if (!m_hasEnterVfx) return;
    Entity* pEntity = GetEntity();
    ZU_CHECK_MSG(pEntity != nullptr, , "pEntity");
    QvMatrix matrix = *pEntity->GetMatrix();
    Create_ByName(&m_enterHandle, m_enterVfx, &matrix, 0, nullptr, -1);
}

void MilestoneState::OnExit(MetaModelInstance* pInstance) {
    if (!m_hasExitVfx || pInstance == nullptr) return;
    Entity* pEntity = GetEntity();
    ZU_CHECK_MSG(pEntity != nullptr, , "pEntity");
    float health = 0.0f;
    if (!pInstance->GetFloat(kHealthHash, health)) return;
    // Health predicates are joined by "and", and the loop ends at the first that fails. With
    // "health > 50", leaving at 80 plays nothing and leaving at 30 plays the effect. A state with
    // no health predicate keeps this true and never plays it.
    bool all = true;
    for (uint32_t i = 0; i < record.GetNumPredicates() && all; ++i) {
        const MM_Predicate predicate = record.GetPredicate(i);
        if (predicate.GetVariable().GetNameHash() != kHealthHash) continue;
        float value = 0.0f;
        predicate.GetValue().GetFloat(value);
        all = EvaluatePredicate(predicate.GetOperator(), health, value);
    }
    if (all) return;
    QvMatrix matrix = *pEntity->GetMatrix();
    VFXHandle handle;
    Create_ByName(&handle, m_exitVfx, &matrix, 0, nullptr, -1);
    // Only the handle is given up here; unlike the entry effect, this one gets no Stop call.
    handle.Release();
}
