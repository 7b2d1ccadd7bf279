#pragma once

// The character update's per-evaluation accumulators, which blend nodes fill
// when they change a node's length or remap its time while a view is
// evaluated, and the node-length adjustment they use. Main thread only: the
// accumulators are toolkit-wide and views are updated one after another.

#include <cstdint>

struct AnimViewInfo;
struct ChrCntl_Node;
struct ChrCntl_FloatArray;

enum : uint32_t {
    CHRCNTL_VIEW_LENGTH_CHANGED = 0x4,
    CHRCNTL_VIEW_RECOUNT = 0x10,
    CHRCNTL_EVAL_BACKWARDS = 0x1,
    CHRCNTL_EVAL_REVERSED = 0x2,
};

struct ChrCntl_Accumulators {
    float lengthAccumulator;
    float timeCorrection;
};
extern ChrCntl_Accumulators g_chrCntlAccumulators;

void ChrCntl_ResetAccumulators();
void ChrCntl_AddLengthCorrection(float frames);
void ChrCntl_AddTimeCorrection(float frames);

// Stores `newLength` in the node's slot and marks the view's length as
// changed; answers t, moved to the new end when time runs backwards.
float ChrCntl_AdjustLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                           float newLength, float oldLength, float t, uint32_t flags);
