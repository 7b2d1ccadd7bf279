#pragma once

// The world device test rasterising, with a 640 x 480 camera and its frame:
// objects are drawn through their pipelines with the camera in the world and
// the frame captured for comparison with golden images.

#include <vector>

#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace test {

class XbGoldenTest : public XbWorldDeviceTest {
protected:
    void SetUp() override {
        XbWorldDeviceTest::SetUp();
        device.SetBackEnd(nullptr);  // rasterise
        camera = QvCameraCreate();
        cameraFrame = QvFrameCreate();
        QvCameraSetFrame(camera, cameraFrame);
        QvCameraSetRaster(camera, Raster(640, 480, 0, qvRASTERTYPECAMERA));
        QvCameraSetZRaster(camera, Raster(640, 480, 0, qvRASTERTYPEZBUFFER));
        QvCameraSetNearClipPlane(camera, 0.5f);
        QvCameraSetFarClipPlane(camera, 200.0f);
    }
    // Subclasses release what they drew first.
    void TearDown() override {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraDestroy(camera);
        QvFrameDestroy(cameraFrame);
        for (auto it = rasters.rbegin(); it != rasters.rend(); ++it) QvRasterDestroy(*it);
        XbWorldDeviceTest::TearDown();
    }
    QvRaster* Raster(int32_t width, int32_t height, int32_t depth, int32_t flags) {
        QvRaster* raster = QvRasterCreate(width, height, depth, flags);
        rasters.push_back(raster);
        return raster;
    }
    // The camera at the position looking along +z, turned about y.
    void Look(QvV3d from, float yaw) {
        const QvV3d yAxis = {0, 1, 0};
        QvFrameRotate(cameraFrame, &yAxis, yaw, qvCOMBINE_REPLACE);
        QvFrameTranslate(cameraFrame, &from, qvCOMBINE_POST);
    }
    // The camera in the world, so that its update makes the world current.
    Image Draw(void (*render)(void*), void* object) {
        QpWorldAddCamera(world, camera);
        QvRGBA grey = {40, 40, 48, 255};
        QvCameraClear(camera, &grey, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
        render(object);
        QvCameraEndUpdate(camera);
        QpWorldRemoveCamera(world, camera);
        return CaptureRenderTarget();
    }

    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    std::vector<QvRaster*> rasters;
};

}  // namespace test
