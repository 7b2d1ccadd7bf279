#pragma once

// The world device test rasterising, with a 640 x 480 camera and its frame:
// objects are drawn through their pipelines with the camera in the world and
// the frame captured for comparison with golden images.

#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/gfx/drawstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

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
        device.SetBackEnd(nullptr);
        for (QvTexture* t : textures) QvTextureDestroy(t);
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
    // A side x side texture of the pattern's A8R8G8B8 words, released after
    // the test (what still holds it keeps it).
    QvTexture* Texture(const char* name, int32_t side, const std::function<uint32_t(int32_t, int32_t)>& pattern,
                       int32_t format = qvRASTERFORMAT8888) {
        QvRaster* raster = QvRasterCreate(side, side, 32, qvRASTERTYPETEXTURE | format);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const uint32_t colour = pattern(x, y);
                std::memcpy(pixels + y * raster->stride + 4 * x, &colour, 4);
            }
        QvRasterUnlock(raster);
        QvTexture* texture = QvTextureSetName(QvTextureCreate(raster), name);
        textures.push_back(texture);
        return texture;
    }
    // The device texture a texture's raster binds.
    static platform::gfx::D3DBaseTexture* DeviceTexture(QvTexture* texture) {
        return reinterpret_cast<platform::gfx::D3DBaseTexture*>(
            QvXboxRasterGetExtension(QvTextureGetRaster(texture))->resource);
    }
    // The device states of every draw that `draw` makes (not rasterised).
    std::vector<DrawStates> Recorded(const std::function<void()>& draw) {
        DrawStateRecorder recorder;
        device.SetBackEnd(&recorder);
        draw();
        device.SetBackEnd(nullptr);
        return recorder.draws;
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
    std::vector<QvTexture*> textures;
};

}  // namespace test
