#pragma once

// Bone modifiers and bone matrices: a view's pose becomes one matrix per
// bone of its model (row-vector convention, row 3 the position), with the
// bone modifiers game code registered applied on the way, and the matrices
// are handed to the engine objects that draw the character (HAnim matrix
// arrays, frames of rigid atomics, delta-morph weights).
//
// Main thread only. A view holds at most 9 modifiers; a tenth is reported
// and ignored. A build without a matrix block does nothing. A pose holds
// 128 bones and 64 morph weights: a larger skeleton is built only that far
// and morph atomics past the 64th weight keep their values, each reported
// once; a bone whose HAnim node index lies outside its hierarchy is skipped.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

enum : uint32_t {
    CHRCNTL_MODIFIER_RELATIVE = 0x1,
    CHRCNTL_MODIFIER_ROTATION = 0x4,
    CHRCNTL_MODIFIER_POSITION = 0x8,
};
constexpr int32_t CHRCNTL_MAX_BONE_MODIFIERS = 9;

void ChrCntl_AddBoneModifier(AnimViewInfo* viewInfo, const ChrCntl_ModifierTransform* transform, int32_t bone,
                             uint32_t flags);
// The first entry with this transform leaves; the last entry takes its slot.
void ChrCntl_RemoveBoneModifier(AnimViewInfo* viewInfo, const ChrCntl_ModifierTransform* transform);
// The first entry for the bone: transform null when there is none (flags
// then untouched).
void ChrCntl_FindBoneModifier(const AnimViewInfo* viewInfo, int32_t bone, const ChrCntl_ModifierTransform** transform,
                              uint32_t* flags);
int32_t ChrCntl_GetNumBoneModifiers(const AnimViewInfo* viewInfo);
const ChrCntl_BoneModifier* ChrCntl_GetBoneModifier(const AnimViewInfo* viewInfo, int32_t index);

void ChrCntl_BuildBoneMatrices(AnimViewInfo* viewInfo, const AnimFrame* pose);
void ChrCntl_PushBoneMatrices(AnimViewInfo* viewInfo);
void ChrCntl_ResetToBindPose(AnimViewInfo* viewInfo);
// False without matrices or for a bone outside the view's model.
bool ChrCntl_GetBoneMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out);
bool ChrCntl_GetBindMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out);
// Runs the view's callback table in order, each entry whose word is 0.
void ChrCntl_RunBoneCallbacks(AnimViewInfo* viewInfo);
// Lets the once-only pose-limit reports fire again (a new session).
void ChrCntl_ResetBoneMatrixReports();
