#pragma once

// A camera in a world, as the game draws its frames: its frame, a 640 x 480
// colour raster and a depth raster. Closed by the scene that opened it
// before the world goes, since the world holds the camera.

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace bench {

struct WorldCamera {
    // The frame is placed by the caller, before the frames are synchronised.
    void Open(QpWorld* inWorld) {
        world = inWorld;
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        QvCameraSetFrame(camera, frame);
        raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(640, 480, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        QpWorldAddCamera(world, camera);
    }
    void Close() {
        if (camera == nullptr) return;
        QpWorldRemoveCamera(world, camera);
        QvCameraSetRaster(camera, nullptr);
        QvCameraSetZRaster(camera, nullptr);
        QvCameraSetFrame(camera, nullptr);
        QvCameraDestroy(camera);
        QvRasterDestroy(raster);
        QvRasterDestroy(zRaster);
        QvFrameDestroy(frame);
        camera = nullptr;
    }

    QpWorld* world = nullptr;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
};

}  // namespace bench
