#pragma once

// Game movement: the root motion of an update integrated over exactly the
// key frames each animation played since the previous update, weighted by
// blend weight and faded across state transitions; and the helpers that
// scale, divide and reverse a root motion.
//
// Main thread only, inside the character update. A view keeps 12 movement
// records in fixed storage; a thirteenth animation within two updates is
// reported ("i >= 0") and not tracked. ChrCntl_ComputeGameMovement answers
// false when it cannot (no current record, a key frame that cannot be
// sampled); the update then takes the pose's own root delta.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

enum : uint32_t { CHRCNTL_VIEW_GAME_MOVEMENT = 0x20000000 };

// The toolkit's debug prints: warning-level reports for views whose
// debug-print byte is set.
#define CHRCNTL_DEBUG_PRINT(view, ...) ZU_WARNING((view)->debugPrint == 0, __VA_ARGS__)

// What an animation node hands over for every sample it evaluates.
struct ChrCntl_MoveParms {
    const ChrCntl_Anim* anim;
    float step;            // ticks per key frame
    float rate;
    float startKeyFrame;
    float keyFramePosition;
    uint8_t transitionSource;
    float loopLength;
};

// A weight ramp over a window of clock times.
struct ChrCntl_Ramp {
    uint8_t on;
    uint8_t inverted;
    float start;
    float end;
};

void ChrCntl_CopyRootMotion(const ChrCntl_RootMotion* src, ChrCntl_RootMotion* dst);
// The rotation's angle times s, on the shorter arc.
void ChrCntl_QuatScaleAngle(vec4flt* q, float s);
// Rotation angle times s, translation times s x k.
void ChrCntl_ScaleRootMotion(ChrCntl_RootMotion* root, float s, float k);
void ChrCntl_DivideRootMotion(ChrCntl_RootMotion* root, float d);
void ChrCntl_ScaleRootTranslation(ChrCntl_RootMotion* root, float x, float y, float z);
void ChrCntl_ReverseRootMotion(ChrCntl_RootMotion* root);
// Identity rotation, zero translation (w 1), unit scale.
void ChrCntl_IdentityRootMotion(ChrCntl_RootMotion* root);

void ChrCntl_TrackGameMovement(AnimViewInfo* viewInfo, const ChrCntl_MoveParms* parms, const AnimFrame* pose);
bool ChrCntl_ComputeGameMovement(AnimViewInfo* viewInfo, ChrCntl_RootMotion* out);
void ChrCntl_ResetGameMovement(AnimViewInfo* viewInfo);

// The ramp's trapezoid average over (t0, t1): 1 when off; a ramp whose end
// is not after its start weighs 1.
float ChrCntl_RampWeight(float t0, float t1, const ChrCntl_Ramp* ramp);
// One record's motion since its last update; `window` (four floats) may
// replace its positions and times. False when a key frame cannot be sampled.
bool ChrCntl_MoveRecordMotion(AnimViewInfo* viewInfo, const ChrCntl_MoveRecord* record, const float* window,
                              const ChrCntl_Ramp* ramp, ChrCntl_RootMotion* out);
