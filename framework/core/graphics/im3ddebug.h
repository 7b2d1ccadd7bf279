#pragma once

// Debug outlines drawn through the engine's 3D immediate mode, in world
// space (not the debug tools' queued lines): a box with coloured corners,
// the directions of a light and of a camera, a textured square and the
// boxes around a clump's atomics. Each builds its vertices on the stack,
// draws them only when the transform succeeds and ends the batch before it
// returns, so that the engine keeps no pointer to them.
//
// Render thread, inside a camera's update.

#include <cstdint>

#include "framework/core/graphics/renderhelpers.h"

struct QvRaster;

// The twelve edges, each shaded between the colours of its corners (the
// second corner black, the first white). True when the lines were drawn.
bool Im3DDrawBoxOutline(const BoundingBox* pBox);
// A line from the light's position along its at axis, `length` long, red
// to blue.
bool Im3DDrawLightDirection(QpLight* pLight, float length);
// A line from the camera's position along its at axis out to its far clip
// distance, green to blue; `length` is not used.
bool Im3DDrawCameraDirection(QvCamera* pCamera, float length);
// The outline of BoxFromSphere(sphere).
bool Im3DDrawSphereBox(const QvSphere* pSphere);
// A white square in the x-y plane around the centre, textured with the
// raster (u and v 0 to 1), depth tested and written, clamped, linearly
// filtered, unblended. Those states stay set; the texture raster is set to
// null at the end, and its result answered.
bool Im3DDrawTexturedSquare(QvRaster* pRaster, const QvV3d* pCentre, float halfSize);
// A clump callback: the outline of the box around the atomic's world
// bounding sphere. `data` is not used; answers the atomic.
QpAtomic* Im3DDrawAtomicBox(QpAtomic* pAtomic, void* data);
void Im3DDrawClumpBoxes(QpClump* pClump);
