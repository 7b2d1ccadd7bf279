// Glue of the spawner effects: entities placed, read and deleted; the safe
// pointers the sequencers hold to their owners; and the animation view of an
// animated owner. Entities made from FX objects are in vfxgluespawn.cpp.
#include "framework/core/entity/entity.h"
#include "framework/core/graphics/wrinklemap.h"
#include "pyra/src/glue/vfxglue.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "vandre/world/qpclump.h"

namespace {

// The class id text of the animated entities: asking by text keeps the
// library free of the animation toolkit.
constexpr const char* kAnimatedClassId = "Animated";

QpAtomic* FirstViewOf(QpAtomic* atomic, void* data) {
    auto** found = static_cast<AnimViewInfo**>(data);
    if (*found == nullptr) *found = QpGeometryGetAnimViewInfoForClump(QpAtomicGetGeometry(atomic), QpAtomicGetClump(atomic));
    return atomic;
}

}  // namespace

void VFXGlue_SetEntityMatrix(Entity* entity, const mat44flt* matrix) {
    if (entity == nullptr || matrix == nullptr) return;
    QvMatrix m;
    VFXGlue_Mat44ToMatrix(&m, matrix);
    entity->SetMatrix(m);
}

void VFXGlue_DeleteEntity(Entity* entity) { delete entity; }

SafePtrTarget* VFXGlue_EntitySafeTarget(Entity* entity) { return SafePtr<Entity>::ToTarget(entity); }

Entity* VFXGlue_EntityOfSafeTarget(SafePtrTarget* target) { return SafePtr<Entity>::FromTarget(target); }

void VFXGlue_GetEntityPosition(Entity* entity, vec4flt* out) {
    mat44flt m;
    VFXGlue_GetEntityMatrix(entity, &m);
    *out = {{m.m[12], m.m[13], m.m[14]}, 1.0f};
}

AnimViewInfo* VFXGlue_GetAnimViewInfo(Entity* entity) {
    if (entity == nullptr || Base::QueryInterface(entity, kAnimatedClassId) == nullptr) return nullptr;
    // An animated entity hands its view to every geometry of its model.
    QpClump* clump = entity->GetClump();
    if (clump == nullptr) return nullptr;
    AnimViewInfo* view = nullptr;
    QpClumpForAllAtomics(clump, FirstViewOf, &view);
    return view;
}

// The locator table of the effects is the model's skeleton: bones with
// their parents, found by name hash.
int32_t VFXGlue_GetLocatorCount(const AnimViewInfo* info) {
    const int32_t n = ChrCntl_GetBoneCount(info);
    return n > 0 ? n : 0;
}

int32_t VFXGlue_GetLocatorParent(const AnimViewInfo* info, int32_t locator) {
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(info);
    if (skeleton == nullptr || skeleton->parents == nullptr || locator < 0 || locator >= skeleton->numBones) return -1;
    return skeleton->parents[locator];
}

int32_t VFXGlue_FindLocatorByHash(const AnimViewInfo* info, uint32_t hash) { return ChrCntl_FindBoneByHash(info, hash); }

bool VFXGlue_GetBoneMatrix(const AnimViewInfo* info, int32_t locator, mat44flt* out) {
    return ChrCntl_GetBoneMatrix(info, locator, out);
}
