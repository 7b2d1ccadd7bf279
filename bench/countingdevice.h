#pragma once

// The software device over a back end that only counts what it is handed
// (a back end that logged every call or kept every primitive would measure
// its own log), installed while it lives; and a 640 x 480 camera with a
// depth raster, view window 1 x 0.75 and far plane 500, begun for update
// while it lives. The engine must be started before the camera is made and
// stopped after it goes.

#include <cstdint>

#include "platform/gfx/softdevice.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace bench {

class CountingBackEnd : public platform::gfx::IBackEnd {
public:
    void Draw(const platform::gfx::DrawCall& draw) override {
        ++draws;
        vertices += draw.vertices.size();
    }
    uint64_t draws = 0, vertices = 0;
};

struct CountingDevice {
    CountingDevice() {
        device.SetBackEnd(&backEnd);
        previous = platform::gfx::Install(&device);
    }
    ~CountingDevice() { platform::gfx::Install(previous); }
    CountingDevice(const CountingDevice&) = delete;
    CountingDevice& operator=(const CountingDevice&) = delete;
    platform::gfx::SoftDevice device{32u << 20};
    CountingBackEnd backEnd;
    platform::gfx::IDevice* previous = nullptr;
};

struct UpdatingCamera {
    UpdatingCamera() {
        camera = QvCameraCreate();
        frame = QvFrameCreate();
        raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
        zRaster = QvRasterCreate(640, 480, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetFrame(camera, frame);
        QvCameraSetRaster(camera, raster);
        QvCameraSetZRaster(camera, zRaster);
        const QvV2d window = {1.0f, 0.75f};
        QvCameraSetViewWindow(camera, &window);
        QvCameraSetFarClipPlane(camera, 500.0f);
        _qvFrameSyncDirty();
        QvCameraBeginUpdate(camera);
    }
    ~UpdatingCamera() {
        QvIm3DEnd();
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
        QvRasterDestroy(zRaster);
        QvRasterDestroy(raster);
    }
    UpdatingCamera(const UpdatingCamera&) = delete;
    UpdatingCamera& operator=(const UpdatingCamera&) = delete;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    QvRaster* raster = nullptr;
    QvRaster* zRaster = nullptr;
};

}  // namespace bench
