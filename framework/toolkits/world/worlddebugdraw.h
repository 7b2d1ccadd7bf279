#pragma once

// The world toolkit's debug drawing: outlines in world space drawn at once
// with 3D immediate-mode lines (not the debug tools' queued lines), for
// tools that draw inside a camera's update: a box, a sphere, a frame's axes
// and a camera's view volume. Each draws one batch from the stack and ends
// it before it returns. Development builds only: the Final build draws
// nothing and answers false.
//
// Render thread, inside a camera's update. Each answers true when its lines
// were drawn, false for a null argument or a failed transform.

#include <cstdint>

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvvector.h"

struct QvFrame;

namespace WorldDebugDraw {

// The twelve edges of the box with these opposite corners.
bool Box(const QvV3d& cornerA, const QvV3d& cornerB, uint32_t argb);
// Three great circles (in the xy, yz and zx planes) of the sphere.
bool Sphere(const QvSphere& sphere, uint32_t argb);
// The frame's right (red), up (green) and at (blue) axes from its world
// position, each `size` long.
bool FrameAxes(QvFrame* frame, float size);
// The camera's view volume from its near clip plane out to `size` (or the
// far clip plane when that is nearer), for either projection, with the lines
// from the camera's position to the near corners of a perspective one.
bool CameraFrustum(QvCamera* camera, float size, uint32_t argb);

}  // namespace WorldDebugDraw
