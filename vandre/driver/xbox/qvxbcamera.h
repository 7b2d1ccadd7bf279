#pragma once

// The device's side of cameras: begin update makes the camera current,
// loads its view and projection and binds its rasters as the render target;
// end update lets it go; clear clears its frame buffer, z buffer and
// stencil, drawing a quad over a camera-texture sub-raster instead. The
// standard functions are declared in qvxbdevice.h. Main thread only.

struct QvCamera;

// The camera between begin and end update, else null.
QvCamera* _qvXbCameraGetCurrent();
