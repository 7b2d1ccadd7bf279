#pragma once

// A camera that draws into a raster of its own and nothing more: a frame and
// a camera raster, no z raster, no world, no display list. For tests and
// benchmarks that draw through the engine without the framework's cameras.

#include <cstdint>

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace test {

// Null when the engine cannot make the camera.
inline QvCamera* CreateRasterCamera(int32_t width, int32_t height) {
    QvCamera* camera = QvCameraCreate();
    if (camera == nullptr) return nullptr;
    QvCameraSetFrame(camera, QvFrameCreate());
    QvCameraSetRaster(camera, QvRasterCreate(width, height, 0, qvRASTERTYPECAMERA));
    return camera;
}

// Destroys a camera of CreateRasterCamera's with its frame and raster. Null
// does nothing.
inline void DestroyRasterCamera(QvCamera* camera) {
    if (camera == nullptr) return;
    QvRaster* raster = QvCameraGetRaster(camera);
    QvFrame* frame = QvCameraGetFrame(camera);
    QvCameraSetRaster(camera, nullptr);
    QvCameraSetFrame(camera, nullptr);
    QvRasterDestroy(raster);
    QvFrameDestroy(frame);
    QvCameraDestroy(camera);
}

}  // namespace test
