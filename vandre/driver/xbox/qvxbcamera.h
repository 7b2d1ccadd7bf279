#pragma once

// The device's side of cameras: begin update makes the camera's rasters the
// render target and loads its view and projection, end update lets it go,
// and clear fills its frame buffer, z-buffer and stencil. What the device
// holds for the current camera can be read back.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"

struct QvCamera;

// The render target and transforms the device draws with.
struct QvXbCameraState {
    QvCamera* currentCamera;   // between begin and end update
    QvRaster* colourTarget;    // the frame buffer's top-level raster
    QvRect colourRect;         // the frame buffer inside it
    QvRaster* depthTarget;     // the z-buffer's top-level raster, or null
    QvRect depthRect;
    // World to view: the inverse of the camera's world matrix with x
    // mirrored, as the device's view space is left-handed.
    QvMatrix view;
    // View to clip, row vectors: (x, y, z, 1) * projection = (x', y', z', w).
    float projection[4][4];
    float fogStart;  // the camera's fog distance
    float fogEnd;    // its far plane
};

// The device's state, for the renderers and for tests.
const QvXbCameraState* _qvXbCameraGetState();
