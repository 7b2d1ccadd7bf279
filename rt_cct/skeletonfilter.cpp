// Dynamic skeleton filters: lazily built subtree bit sets.
#include "rt_cct/skeletonfilter.h"

#include <cstring>

#include "common/assert.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace {

// Rounds up to whole bytes: 8 bones take (8 + 7) / 8 = 1 byte, 9 take 2, and 0 bones take none.
uint32_t FilterBytes(int32_t boneCount) { return uint32_t(boneCount + 7) / 8; }

// The bit set of `bone`'s subtree: parents precede their bones, so one pass
// in bone order marks every descendant.
SkeletonFilter* BuildSubtree(DynamicSkeletonFilter* filterList, const ChrCntl_Skeleton* skeleton,
                             int32_t bone) {
    IAllocator* allocator = filterList->allocator;
    // The second allocation is tried only if this one succeeds, so on failure the bit bytes are
    // the only block that may need freeing.
    void* bytes = allocator->Alloc(FilterBytes(filterList->m_filterCount), nullptr);
    void* object = bytes ? allocator->Alloc(sizeof(SkeletonFilter), nullptr) : nullptr;
    const bool chunk = bytes != nullptr && object != nullptr;
    ZU_ASSERT_MSG(chunk, "Skeleton filter allocation failed");
    if (!chunk) {
        if (bytes != nullptr) allocator->Free(bytes, 0);
        return nullptr;
    }
    auto* filter = static_cast<SkeletonFilter*>(object);
    filter->bits = static_cast<uint8_t*>(bytes);
    // Set only ORs bits in, so the bytes must start at zero. A bone that is never marked then
    // counts as outside the subtree.
    std::memset(filter->bits, 0, FilterBytes(filterList->m_filterCount));
    filter->Set(bone);
    // With no skeleton the loop below does not run and the set holds just the selected bone.
    const int32_t known = skeleton ? skeleton->numBones : 0;
    // With parents {-1, 0, 1, 0, 2} and bone 1, bone 2 passes through its parent 1, bone 3 fails
    // because bone 0 is unmarked, and bone 4 passes through bone 2, which gives bits 0x16. Bones
    // past the skeleton's count stay clear.
    for (int32_t b = bone; b < filterList->m_filterCount && b < known; ++b) {
        const int32_t parent = skeleton->parents[b];
        // A root's negative parent must be ruled out before Test, which would index in front of
        // the bits.
        if (parent >= 0 && filter->Test(parent)) filter->Set(b);
    }
    return filter;
}

}  // namespace

DynamicSkeletonFilter* ChrCntl_CreateSkeletonFilter(int32_t boneCount, IAllocator* allocator) {
    ZU_CHECK(boneCount >= 0 && allocator != 0, nullptr);
    // The extra byte keeps the request above zero when there are no bones.
    void* array = allocator->Alloc(uint32_t(boneCount) * sizeof(SkeletonFilter*) + 1, nullptr);
    void* object = array ? allocator->Alloc(sizeof(DynamicSkeletonFilter), nullptr) : nullptr;
    const bool chunk = array != nullptr && object != nullptr;
    ZU_ASSERT_MSG(chunk, "Dynamic skeleton filter allocation failed");
    if (!chunk) {
        if (array != nullptr) allocator->Free(array, 0);
        return nullptr;
    }
    auto* filterList = static_cast<DynamicSkeletonFilter*>(object);
    filterList->currentBone = -1;
    filterList->m_filterCount = boneCount;
    filterList->filters = static_cast<SkeletonFilter**>(array);
    // A null entry means "not built yet"; selection and the build-ahead pass both test for it.
    for (int32_t b = 0; b < boneCount; ++b) filterList->filters[b] = nullptr;
    // The pointer is stored without AddRef and used by later builds, so the allocator has to
    // outlive the filter list.
    filterList->allocator = allocator;
    filterList->reportedPoseLimit = false;
    return filterList;
}

// Everything is freed through the argument, not the stored allocator, so pass the one given at
// creation.
void ChrCntl_DestroySkeletonFilter(DynamicSkeletonFilter* filterList, IAllocator* allocator) {
    ZU_CHECK(filterList != 0 && allocator != 0, );
    for (int32_t b = 0; b < filterList->m_filterCount; ++b) {
        SkeletonFilter* filter = filterList->filters[b];
        if (filter == nullptr) continue;
        allocator->Free(filter->bits, 0);
        allocator->Free(filter, 0);
    }
    allocator->Free(filterList->filters, 0);
    allocator->Free(filterList, 0);
}

void ChrCntl_SetSkeletonFilterBone(DynamicSkeletonFilter* filterList, const AnimViewInfo* animView,
                                   int32_t bone) {
    ZU_CHECK(filterList != 0, );
    const int32_t m_filterCount = filterList->m_filterCount;
    ZU_ASSERT(bone < m_filterCount && animView != 0);
    if (bone >= m_filterCount || animView == nullptr || bone < -1) {
        filterList->currentBone = -1;
        return;
    }
    ZU_ASSERT_MSG(m_filterCount <= ChrCntl_GetBoneCount(animView),
                  "Dynamic skeleton filter has too many bones");
    filterList->currentBone = bone;
    // A set that is already built is reused as it is, so selecting the same bone again allocates
    // nothing.
    if (bone < 0 || filterList->filters[bone] != nullptr) return;
    filterList->filters[bone] = BuildSubtree(filterList, ChrCntl_GetSkeleton(animView), bone);
    // Without its bit set the bone cannot be filtered.
    if (filterList->filters[bone] == nullptr) filterList->currentBone = -1;
}

// Leaves the current selection alone. An entry whose build fails stays null and is tried again
// when that bone is selected.
void ChrCntl_BuildSkeletonFilters(DynamicSkeletonFilter* filterList, const AnimViewInfo* animView) {
    if (filterList == nullptr || animView == nullptr) return;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(animView);
    if (skeleton == nullptr || skeleton->numBones <= 0) return;
    for (int32_t b = 0; b < filterList->m_filterCount && b < skeleton->numBones; ++b)
        if (filterList->filters[b] == nullptr) filterList->filters[b] = BuildSubtree(filterList, skeleton, b);
}

void ChrCntl_ApplySkeletonFilter(DynamicSkeletonFilter* filterList, AnimFrame* animFrame) {
    ZU_ASSERT(filterList != 0);
    ZU_ASSERT(animFrame != 0);
    if (filterList == nullptr || animFrame == nullptr || filterList->currentBone < 0) return;
    // Not null here, because selection falls back to -1 when the bone's set could not be built.
    const SkeletonFilter* filter = filterList->filters[filterList->currentBone];
    int32_t count = filterList->m_filterCount;
    if (count > CHRCNTL_POSE_BONES) {
        ZU_WARNING(filterList->reportedPoseLimit,
                   "Skeleton filter of %d bones: poses hold %d, the rest are left alone\n", count,
                   int(CHRCNTL_POSE_BONES));
        filterList->reportedPoseLimit = true;
        count = CHRCNTL_POSE_BONES;
    }
    // Pose bones at or beyond the filter's own count are not visited and keep their rotation.
    for (int32_t b = 0; b < count; ++b) {
        if (filter->Test(b)) continue;
        vec4flt& q = animFrame->bones[b].quat;
        q.x = 0.0f;
        q.y = 0.0f;
        q.z = 0.0f;
        // A unit quaternion's w lies within -1 to 1, so 2 cannot be mistaken for a real rotation.
        // Only the quaternion is overwritten.
        q.w = 2.0f;
    }
}
