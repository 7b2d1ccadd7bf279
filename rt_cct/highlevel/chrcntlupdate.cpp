// The evaluation accumulators and node-length adjustment of the update.
#include "rt_cct/highlevel/chrcntlupdate.h"

#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/chrcntleval.h"

ChrCntl_Accumulators g_chrCntlAccumulators{};

void ChrCntl_ResetAccumulators() { g_chrCntlAccumulators = ChrCntl_Accumulators{}; }
void ChrCntl_AddLengthCorrection(float frames) { g_chrCntlAccumulators.lengthAccumulator += frames; }
void ChrCntl_AddTimeCorrection(float frames) { g_chrCntlAccumulators.timeCorrection += frames; }

float ChrCntl_AdjustLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                           float newLength, float oldLength, float t, uint32_t flags) {
    if (newLength == oldLength) return t;
    if (flags & CHRCNTL_EVAL_BACKWARDS) ChrCntl_AddLengthCorrection(oldLength - newLength);
    if (ChrCntl_TimeRunsBackwards(flags)) t = newLength - 1.0f;
    viewInfo->flags |= CHRCNTL_VIEW_LENGTH_CHANGED | CHRCNTL_VIEW_RECOUNT;
    *ChrCntl_GetNodeValue(values, node->valueIndex) = newLength;
    return t;
}
