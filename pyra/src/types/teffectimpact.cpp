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
    Entity* owner = params->pSeq != nullptr ? params->pSeq->Owner() : nullptr;
    DecalManager* decals = DecalManager::GetSingletonPtr();
    // No owner-side decal value exists yet: the entity is handed with 0.
    if (owner != nullptr && decals != nullptr) decals->AddDecal(texture, &worldMatrix, data, owner, 0);
}

TEffect::TType* TEffectImpact::GetType() { return &g_impactType; }

TEffect::TType* VFXImpactType() { return &g_impactType; }
