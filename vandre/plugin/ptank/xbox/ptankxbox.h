#pragma once

// The console side of particle tanks: the built-in create, instance and
// render callbacks. A tank takes one of two paths, fixed at creation by its
// platform flags: the quad path (anything but qpPTANKXBOXOPTIMISED) rebuilds
// every active particle as four vertices of a quad list in the dynamic
// vertex buffer at each render and draws them with the fixed-function
// pipeline; the point-sprite path (ptankxboxopt.h) draws the points the
// application wrote itself. Rendering thread only; one tank is instanced
// and drawn at a time.

#include <cstdint>

#include "vandre/plugin/ptank/qpptank.h"

// Gives the atomic an empty geometry whose flags follow the data flags (a
// unit bounding sphere at the origin) and one material (ambient 0.3, diffuse
// and specular 1.0); the constant colour becomes opaque black; the quad path
// gets its instancing callbacks. False when the geometry or material cannot
// be had, with nothing of them left.
bool qpPTankXboxCreate(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t maxPCount, uint32_t dataFlags,
                       uint32_t platFlags);
// Quad path: the generic instancing into the dynamic vertex buffer, then the
// geometry is unlocked. Point-sprite path: only keeps instFlags. The called
// function's answer.
bool qpPTankXboxInstance(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount,
                         uint32_t instFlags);
// Quad path: draws the quads the last instancing of this tank wrote (none
// when its lock failed or the buffer was locked again since) and answers
// false. Point-sprite path: draws the points and answers true.
bool qpPTankXboxRenderCallBack(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount);

// The quad path's own instancing steps. The setup locks stride x 4 x
// activePCount bytes and points the destinations into them (all null when
// the lock fails), chooses compressed texture coordinates when every
// constant coordinate lies in [0, 1], and sets the basis from the current
// camera.
void qpPTankXboxInsSetup(QpPTankInstanceData* instance, QpAtomic* atomic, QpPTankPublicData* publicData,
                         int32_t activePCount, uint32_t instFlags);
// Constant coordinates as u16: low byte u x 255, high byte v x 255.
void qpXboxPTankInsCompressedUV2C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub);
void qpXboxPTankInsCompressedUV4C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub);
// Particle normals packed: x x 1023 in bits 0-10, y x 1023 in 11-21, z x 511
// in 22-31, each truncated toward zero.
void qpXboxPTankInsCompressedNormals(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub);

uint32_t _qpPTankPackNormal(const QvV3d& n);
uint16_t _qpPTankCompressUV(const QvV2d& uv);

// What both paths' renders share.
// The tank's lights, and the world transform identity (vertices are in world
// space).
void _qpPTankXboxBeginDraw(QpAtomic* atomic);
// The blend states a render changed, to be put back after its draw.
struct QpPTankXboxBlend {
    bool saved;
    uint32_t src;
    uint32_t dst;
};
// Saves the blend states, sets these and vertex alpha on.
QpPTankXboxBlend _qpPTankXboxBlendSet(int32_t src, int32_t dst);
void _qpPTankXboxBlendRestore(const QpPTankXboxBlend& blend);
// The stage's combiner: the colour source is the texture factor (loaded
// with the constant colour) or the vertex colour; a texture modulates it;
// alpha comes from the texture alone unless vertex alpha is on.
void _qpPTankXboxStageCombiner(uint32_t stage, bool textured, bool vertexAlpha, bool useFactor,
                               const QvRGBA& constantColor);
