// Root-motion helpers and the tracking entry of game movement.
#include "rt_cct/highlevel/gamemovement.h"

#include <cmath>

#include "common/assert.h"

void ChrCntl_CopyRootMotion(const ChrCntl_RootMotion* src, ChrCntl_RootMotion* dst) {
    if (src != nullptr && dst != nullptr) *dst = *src;
}

void ChrCntl_QuatScaleAngle(vec4flt* q, float s) {
    if (q->w > 1.0f) q->w = 1.0f;
    if (q->w < -1.0f) q->w = -1.0f;
    if (q->w < 0.0f) {
        q->x = -q->x, q->y = -q->y, q->z = -q->z, q->w = -q->w;
    }
    const float lengthSq = q->x * q->x + q->y * q->y + q->z * q->z;
    if (lengthSq <= 1e-7f) return;
    const float a = std::acos(q->w) * s;
    const float k = std::sin(a) / std::sqrt(lengthSq);
    q->x *= k, q->y *= k, q->z *= k;
    q->w = std::cos(a);
}

void ChrCntl_ScaleRootMotion(ChrCntl_RootMotion* root, float s, float k) {
    ChrCntl_QuatScaleAngle(&root->quat, s);
    root->translation.x *= s * k;
    root->translation.y *= s * k;
    root->translation.z *= s * k;
}

void ChrCntl_DivideRootMotion(ChrCntl_RootMotion* root, float d) { ChrCntl_ScaleRootMotion(root, 1.0f / d, 1.0f); }

void ChrCntl_ScaleRootTranslation(ChrCntl_RootMotion* root, float x, float y, float z) {
    root->translation.x *= x;
    root->translation.y *= y;
    root->translation.z *= z;
}

void ChrCntl_ReverseRootMotion(ChrCntl_RootMotion* root) {
    root->quat.w = -root->quat.w;
    root->translation.x = -root->translation.x;
    root->translation.y = -root->translation.y;
    root->translation.z = -root->translation.z;
}

void ChrCntl_TrackGameMovement(AnimViewInfo* viewInfo, const ChrCntl_MoveParms* parms, const AnimFrame* pose) {
    (void)parms;
    (void)pose;
    if (viewInfo == nullptr || !(viewInfo->flags & CHRCNTL_VIEW_GAME_MOVEMENT)) return;
    // The integration of tracked samples is not built yet: nothing is kept.
}
