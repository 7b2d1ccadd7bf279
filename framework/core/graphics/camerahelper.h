#pragma once

// Camera helpers of the rendering framework. Main thread only.

#include <cstdint>

struct QvCamera;
class AttributePacket;

namespace QVS::CameraHelper {

// Sets the camera's view window to half-width `halfWidth` (the tangent of
// half the horizontal field of view); the height follows the aspect of the
// camera's raster, its height counted twice in a video mode with flag 4 (the
// 640 x 480 screen's aspect when it has no raster). A null camera is ignored.
void SetViewWindow(float halfWidth, QvCamera* camera);
// Applies each load-matrix command of the packet's "CSystemCommands" to the
// camera's frame (nothing without a frame).
void HandleSystemCommands(QvCamera* camera, const AttributePacket* pPacket);

// A perspective camera with an identity frame, a width x height frame-buffer
// raster and a z-buffer raster of `depth` bits, clip planes 1 and 5000, a
// 60-degree horizontal view window (when height is not 0) and the standard
// display list (none while the display-list extension is not attached).
// Null, with nothing left behind, when a part cannot be made.
QvCamera* Create(int32_t width, int32_t height, int32_t depth);
// A camera drawing into the rectangle (in pixels) of the render camera's
// frame-buffer and z rasters: its rasters are sub-rasters of the render
// camera's (no z raster when that has none), its view window a 60-degree one
// of the rectangle's aspect, and the standard display list. Asserts and
// answers null without a render
// camera; null when a part cannot be made (nothing is left behind).
QvCamera* CreateSubRasterCamera(int32_t x, int32_t y, int32_t width, int32_t height);
// Destroys the camera with everything that hangs off it, in this order: its
// frame (the frame's children stay where they are in the world), its place
// in a world, its frame-buffer and z rasters, its display list. Answers the
// engine's result (false for null).
bool Destroy(QvCamera* pCamera);

}  // namespace QVS::CameraHelper
