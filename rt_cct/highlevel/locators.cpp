// Locators: named points fixed to bones, read from the current bone matrices.
#include "common/assert.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/locators.h"

namespace {

// The view's locator set, or null after the assertion that fails.
const ChrCntl_LocatorSet* LocatorSet(const AnimViewInfo* pAnimViewInfo) {
    ZU_ASSERT(pAnimViewInfo);
    if (pAnimViewInfo == nullptr || pAnimViewInfo->character == nullptr) return nullptr;
    ZU_ASSERT(pAnimViewInfo->character->locatorTable);
    ZU_ASSERT(pAnimViewInfo->modelIndex >= 0);
    if (pAnimViewInfo->character->locatorTable == nullptr || pAnimViewInfo->modelIndex < 0 ||
        pAnimViewInfo->modelIndex >= pAnimViewInfo->character->numSkeletons)
        return nullptr;
    return &pAnimViewInfo->character->locatorTable[pAnimViewInfo->modelIndex];
}

// The locator at `index` and its bone's current matrix, or null.
const ChrCntl_Locator* LocatorAndBone(const AnimViewInfo* pAnimViewInfo, int32_t index,
                                      const mat44flt** bone) {
    const ChrCntl_LocatorSet* set = LocatorSet(pAnimViewInfo);
    if (set == nullptr || index < 0 || index >= set->count) return nullptr;
    ZU_CHECK(pAnimViewInfo->boneMatrices, nullptr);
    const ChrCntl_Locator* locator = &set->locators[index];
    // Fix-up keeps locator bones inside the model; the matrices are sized for the largest.
    if (locator->bone >= pAnimViewInfo->maxBones) return nullptr;
    *bone = &pAnimViewInfo->boneMatrices[locator->bone];
    return locator;
}

}  // namespace

int32_t ChrCntl_GetLocatorIndexByHash(const AnimViewInfo* pAnimViewInfo, uint32_t hash) {
    const ChrCntl_LocatorSet* set = LocatorSet(pAnimViewInfo);
    if (set == nullptr) return -1;
    for (int32_t i = 0; i < set->count; ++i)
        if (set->locators[i].hash == hash) return i;
    return -1;
}

int32_t ChrCntl_GetLocatorIndex(const AnimViewInfo* pAnimViewInfo, const char* name) {
    ZU_CHECK(name, -1);
    return ChrCntl_GetLocatorIndexByHash(pAnimViewInfo, ChrCntl_NameHash(name));
}

bool ChrCntl_GetLocatorPosition(const AnimViewInfo* pAnimViewInfo, int32_t index, vec3flt* out) {
    const mat44flt* bone = nullptr;
    const ChrCntl_Locator* locator = LocatorAndBone(pAnimViewInfo, index, &bone);
    if (locator == nullptr) return false;
    // The offset is added as it is, not turned by the bone.
    out->x = bone->m[12] + locator->offset[0];
    out->y = bone->m[13] + locator->offset[1];
    out->z = bone->m[14] + locator->offset[2];
    return true;
}

bool ChrCntl_GetLocatorMatrix(const AnimViewInfo* pAnimViewInfo, int32_t index, mat44flt* out) {
    const mat44flt* bone = nullptr;
    const ChrCntl_Locator* locator = LocatorAndBone(pAnimViewInfo, index, &bone);
    if (locator == nullptr) return false;
    vec4flt q;
    q.x = locator->quat[0];
    q.y = locator->quat[1];
    q.z = locator->quat[2];
    q.w = locator->quat[3];
    mat44flt local;
    QuatToMatrix(&q, &local);
    local.m[12] = locator->offset[0];
    local.m[13] = locator->offset[1];
    local.m[14] = locator->offset[2];
    local.m[15] = 1.0f;
    Matrix44Multiply(&local, bone, out);
    return true;
}
