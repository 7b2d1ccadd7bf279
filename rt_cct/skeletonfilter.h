#pragma once

// Skeleton filters: restrict a pose to one bone and everything below it.
// A view's dynamic filter keeps one bit set per bone that was ever selected,
// built on first selection, so applying it is one bit test per bone.
// Main thread only.

#include <cstdint>

#include "common/allocator.h"

struct AnimViewInfo;
struct AnimFrame;

struct SkeletonFilter {
    uint8_t* bits;  // (bone count + 7) / 8 bytes

    void Set(int32_t bone) { bits[bone >> 3] |= uint8_t(1u << (bone & 7)); }
    void Clear(int32_t bone) { bits[bone >> 3] &= uint8_t(~(1u << (bone & 7))); }
    bool Test(int32_t bone) const { return (bits[bone >> 3] >> (bone & 7)) & 1u; }
};

struct DynamicSkeletonFilter {
    int32_t currentBone;  // -1: no filtering
    int32_t m_filterCount;
    SkeletonFilter** filters;  // one per bone, built ahead or on first selection
    IAllocator* allocator;
    bool reportedPoseLimit;  // a filter wider than a pose reports once
};

// Null (after a report) when either allocation fails.
DynamicSkeletonFilter* ChrCntl_CreateSkeletonFilter(int32_t boneCount, IAllocator* allocator);
void ChrCntl_DestroySkeletonFilter(DynamicSkeletonFilter* filterList, IAllocator* allocator);
// Selects the bone whose subtree passes; -1 turns filtering off. A bone the
// filter does not cover reports and turns filtering off.
void ChrCntl_SetSkeletonFilterBone(DynamicSkeletonFilter* filterList, const AnimViewInfo* animView,
                                   int32_t bone);
// Builds every bone's filter now from the view's skeleton (nothing without
// one), so that a selection in a running frame takes no memory.
void ChrCntl_BuildSkeletonFilters(DynamicSkeletonFilter* filterList, const AnimViewInfo* animView);
// Marks every bone outside the selected subtree absent (w = 2); the root
// transform is untouched. Only the pose's 128 bones are marked.
void ChrCntl_ApplySkeletonFilter(DynamicSkeletonFilter* filterList, AnimFrame* animFrame);
