// The impact effect type.
#include "pyra/src/types/teffectimpact.h"

#include "pyra/shared/vfxguid.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/xbox/decalmanager.h"

namespace {

VFXInstanceType<TEffectImpact> g_impactType("Impact", VFXTypeId(".imp"), 0, 0);

}  // namespace

TEffectImpact::TEffectImpact(CreateParams* params, const void* data) : TEffect(params) {
    params->discard = 1;
    QvTexture* texture = VFXGlue_FindPackedTexture(data);
    if (texture == nullptr) {
        Pyra::ReportWarning("Impact: cannot find texture", VFXGuidFromBytes(data));
        return;
    }
    // The sequence's owner speaks through the user object it handed over:
    // it names the entity the mark follows (or none) and the bone beside it.
    VFXRCBase* owner = params->pSeq != nullptr ? params->pSeq->pcontext.Get() : nullptr;
    DecalManager* decals = DecalManager::GetSingletonPtr();
    if (owner == nullptr || decals == nullptr) return;
    Entity* entity = owner->GetAttachEntity();
    const int32_t bone = owner->GetAttachBone();
    decals->AddDecal(texture, &worldMatrix, data, entity, static_cast<uint32_t>(bone));
}

TEffect::TType* TEffectImpact::GetType() { return &g_impactType; }

TEffect::TType* VFXImpactType() { return &g_impactType; }
