#pragma once

// Animation events out: the events an update's playback window passes are
// handed to one process-wide callback, with a per-view history that holds an
// event back for its exclusion time. Main thread only; the callback runs
// inside the evaluation and must not destroy the view or its animations.

#include <cstdint>

struct AnimViewInfo;
struct ChrCntl_Anim;
struct ChrCntl_EventInfo;

typedef void (*ChrCntl_EventCallback)(AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo);

void ChrCntl_SetEventCallback(ChrCntl_EventCallback callback);
void ChrCntl_ResetEventHistory(AnimViewInfo* viewInfo);
bool ChrCntl_IsEventExcluded(const AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo);
void ChrCntl_RecordEventExclusion(AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo);
void ChrCntl_SendEvent(AnimViewInfo* viewInfo, const ChrCntl_EventInfo* eventInfo);
// Sends every event of `anim` that the window from prevPos to curPos passes
// (frames from 0, half-open, with the wrap windows of a looping playback).
void ChrCntl_FireAnimEvents(const ChrCntl_Anim* anim, AnimViewInfo* viewInfo, float curPos,
                            float prevPos, float loopLength);
