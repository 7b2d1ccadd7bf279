#pragma once

// Camera helpers of the rendering framework. Main thread only.

struct QvCamera;

namespace QVS::CameraHelper {

// Sets the camera's view window to half-width `halfWidth` (the tangent of
// half the horizontal field of view); the height follows the aspect of the
// camera's raster (the 640 x 480 screen's when it has none). A null camera
// is ignored.
void SetViewWindow(float halfWidth, QvCamera* camera);

}  // namespace QVS::CameraHelper
