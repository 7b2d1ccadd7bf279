// Entering states and checking transitions, in the form the view's creation
// needs until blend trees give states their lengths.
#include "common/assert.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace {

void CopyValues(const ChrCntl_FloatArray* from, ChrCntl_FloatArray* to) {
    if (from == nullptr || to == nullptr) return;
    to->count = 0;
    if (!ChrCntl_ReserveFloatArray(to, from->count)) return;
    for (int32_t i = 0; i < from->count; ++i) to->data[i] = from->data[i];
    to->count = from->count;
}

// The current state into the history ring, without transition data.
void PushHistory(AnimViewInfo* viewInfo) {
    ChrCntl_StateHistory& record = viewInfo->stateHistory[viewInfo->historyIndex];
    record.state = viewInfo->state;
    CopyValues(viewInfo->nodeValues, record.nodeValues);
    record.frame = viewInfo->frame;
    record.frameCount = viewInfo->frameCount;
    record.start = 0.0f;
    record.hasTransition = 0;
    viewInfo->historyIndex = uint16_t((viewInfo->historyIndex + 1) % CHRCNTL_HISTORY_RECORDS);
}

void SwitchState(AnimViewInfo* viewInfo, uint32_t stateHash) {
    viewInfo->state = ChrCntl_FindStateNode(viewInfo->character, stateHash);
    viewInfo->stateHash = stateHash;
    viewInfo->frameCount = 1.0f;
    ++viewInfo->stateChangeNumber;
}

}  // namespace

void ChrCntl_EnterState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useFrame, float frame) {
    ZU_ASSERT(viewInfo);
    if (viewInfo == nullptr) return;
    const float had = viewInfo->frame;
    PushHistory(viewInfo);
    SwitchState(viewInfo, stateHash);
    viewInfo->prevFrame = useFrame ? frame : had;
    viewInfo->frame = 0.0f;
}

int32_t ChrCntl_CheckTransitions(AnimViewInfo*, int32_t) { return 0; }
