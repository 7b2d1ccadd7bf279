// Animation events out: window scan, exclusion history and the callback.
#include "rt_cct/highlevel/eventsout.h"

#include "common/assert.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace {

// Exclusions at or below 2^-23 frames record nothing.
constexpr float kExclusionEpsilon = 1.1920929e-7f;

struct EventsModule {
    ChrCntl_EventCallback callback = nullptr;
};
EventsModule g_events;

// Event frames count from 1 and positions from 0, hence t. A wrapped window shows as a start
// outside the loop: forwards with loopLength 30, prevPos -2 and curPos 1, it passes t in [-2, 1)
// and also [28, 31), so an event on frame 29 (t 28) fires. Backwards, prevPos 32 and curPos 29
// pass [29, 32) and [-1, 2).
bool Passes(const ChrCntl_EventInfo& event, bool backwards, float curPos, float prevPos,
            float loopLength) {
    const float t = event.frame - 1.0f;
    if (!backwards) {
        if (prevPos <= t && t < curPos) return true;
        return prevPos < 0.0f && loopLength + prevPos <= t && t < loopLength + 1.0f;
    }
    if (curPos <= t && t < prevPos) return true;
    return prevPos > loopLength && -1.0f <= t && t < prevPos - loopLength;
}

}  // namespace

void ChrCntl_SetEventCallback(ChrCntl_EventCallback callback) { g_events.callback = callback; }

// The slots hold the clock times at which exclusions end. If curTime is set back, as
// ChrCntl_ResetGameMovement does, a slot left at 12.5 would hold events until the clock reaches
// 12.5 again; 0 holds none back from time 0 on.
void ChrCntl_ResetEventHistory(AnimViewInfo* viewInfo) {
    ZU_CHECK_MSG(viewInfo, , "viewInfo");
    for (float& slot : viewInfo->eventHistory) slot = 0.0f;
}

bool ChrCntl_IsEventExcluded(const AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo) {
    const int32_t historyIdx = eventInfo->paramBlock.historyIdx;
    if (historyIdx < 0) return false;
    ZU_ASSERT(historyIdx < 4);
    if (historyIdx >= CHRCNTL_EVENT_HISTORY_SLOTS) return false;
    return viewInfo->eventHistory[historyIdx] > viewInfo->curTime;
}

void ChrCntl_RecordEventExclusion(AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo) {
    const int32_t exclusionTimeIdx = eventInfo->paramBlock.exclusionTimeIdx;
    if (exclusionTimeIdx < 0) return;
    ZU_CHECK(exclusionTimeIdx < eventInfo->paramBlock.numParams, );
    ZU_CHECK(CHRCNTL_EVENT_PARAM_FLOAT == eventInfo->paramBlock.params[exclusionTimeIdx].type, );
    const float exclusion = eventInfo->paramBlock.params[exclusionTimeIdx].value.f;
    // Written as a negated test so that a NaN is turned away as well.
    if (!(exclusion > kExclusionEpsilon)) return;
    const int32_t historyIdx = eventInfo->paramBlock.historyIdx;
    ZU_ASSERT((historyIdx >= 0) && (historyIdx < 4));
    if (historyIdx < 0 || historyIdx >= CHRCNTL_EVENT_HISTORY_SLOTS) return;
    viewInfo->eventHistory[historyIdx] = viewInfo->curTime + exclusion / kChrCntlFramesPerSecond;
}

void ChrCntl_SendEvent(AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo) {
    ZU_CHECK(viewInfo && eventInfo, );
    if (viewInfo->eventReceiver == nullptr) return;
    // Test before recording: the recorded time lies ahead of curTime, so the other order would let
    // an event exclude itself.
    if (ChrCntl_IsEventExcluded(viewInfo, eventInfo)) return;
    ChrCntl_RecordEventExclusion(viewInfo, eventInfo);
    if (g_events.callback != nullptr) g_events.callback(viewInfo, eventInfo);
}

void ChrCntl_FireAnimEvents(const ChrCntl_Anim* anim, AnimViewInfo* viewInfo, float curPos,
                            float prevPos, float loopLength) {
    if (anim == nullptr || viewInfo == nullptr) return;
    if (viewInfo->flags & CHRCNTL_VIEW_NO_EVENTS) return;
    const bool backwards = (viewInfo->flags & CHRCNTL_VIEW_BACKWARDS) != 0;
    // Events go out in array order, not in order of frame. Of two events in one window that share
    // a history slot, an exclusion recorded by the first holds back the second.
    for (int32_t e = 0; e < anim->numEvents; ++e)
        if (Passes(anim->events[e], backwards, curPos, prevPos, loopLength))
            ChrCntl_SendEvent(viewInfo, &anim->events[e]);
}
