#pragma once

// The milestone state of meta-models: while its state is current it shows a
// visual effect. On entering, the effect its "OnEnterVfx" asset names plays
// at the entity (and is stopped when the state object goes); on leaving,
// the effect of its other asset attribute (the last one) plays once when
// the instance's "health" no longer satisfies the state's health
// predicates. An asset that names no effect definition plays nothing, nor
// does a state whose entity has gone.
//
// The game services register the class with the meta-model manager under
// GetClassId, with Create as its factory. Main thread only.

#include <cstdint>

#include "framework/modules/metamodel/metamodelinstance.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

// Whether `a op b` holds for a predicate operator 0-5 (>, <, >=, <=, ==, !=);
// any other code reports "Unknown predicate operator!" and is false.
bool EvaluatePredicate(uint16_t op, float a, float b);

class MilestoneState : public MetaModelState {
public:
    MilestoneState(const MM_State& record, IMetaModelOwner* pOwner);
    ~MilestoneState() override;
    void OnEnter(MetaModelInstance* pInstance) override;
    void OnExit(MetaModelInstance* pInstance) override;

    // The name hash of "MilestoneState".
    static uint32_t GetClassId();
    static MetaModelState* Create(const MM_State& record, IMetaModelOwner* pOwner);

private:
    Entity* GetEntity() const;

    VFXGuid m_enterVfx{};
    VFXGuid m_exitVfx{};
    VFXHandle m_enterHandle;
    bool m_hasEnterVfx = false;
    bool m_hasExitVfx = false;
};
