#pragma once

// Game movement: the root transform of a pose as a motion, and the helpers
// that scale, divide and reverse it. Tracking the samples an update plays
// waits for the game-movement integration; until then it returns at once, as
// it does for every view without the game-movement flag. Main thread only.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

// {rotation, translation with w 1, scale}: the start of every pose.
using ChrCntl_RootMotion = AnimTransform;

enum : uint32_t { CHRCNTL_VIEW_GAME_MOVEMENT = 0x20000000 };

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

void ChrCntl_CopyRootMotion(const ChrCntl_RootMotion* src, ChrCntl_RootMotion* dst);
// The rotation's angle times s, on the shorter arc.
void ChrCntl_QuatScaleAngle(vec4flt* q, float s);
// Rotation angle times s, translation times s x k.
void ChrCntl_ScaleRootMotion(ChrCntl_RootMotion* root, float s, float k);
void ChrCntl_DivideRootMotion(ChrCntl_RootMotion* root, float d);
void ChrCntl_ScaleRootTranslation(ChrCntl_RootMotion* root, float x, float y, float z);
void ChrCntl_ReverseRootMotion(ChrCntl_RootMotion* root);

void ChrCntl_TrackGameMovement(AnimViewInfo* viewInfo, const ChrCntl_MoveParms* parms, const AnimFrame* pose);
