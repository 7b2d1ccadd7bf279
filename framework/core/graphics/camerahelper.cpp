// Cameras of the rendering framework and view windows that follow the raster's aspect.
#include "framework/core/graphics/camerahelper.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/toolkits/world/helpers/framehelper.h"
#include "framework/toolkits/world/level.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/mainloop/mainloop.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpwrldobj.h"

namespace {
// Height over width, 0.75. Multiplied by a half-width it gives the half-height of a 4:3 picture.
constexpr float kScreenAspect = 480.0f / 640.0f;
// The video-mode flag of a mode whose raster lines are shown twice.
constexpr int32_t kVideoModeLineDoubled = 4;

// Perspective, clip planes 1 and 5000 and a 60-degree horizontal view window
// of the width x height aspect (none when height is 0).
void SetPerspective(QvCamera* camera, int32_t width, int32_t height) {
    QvCameraSetProjection(camera, qvPERSPECTIVE);
    QvCameraSetNearClipPlane(camera, 1.0f);
    QvCameraSetFarClipPlane(camera, 5000.0f);
    if (height != 0) {
        // Half of 60 degrees in radians, whose tangent is about 0.577. For 640 x 480 the aspect is
        // 1.333, so the window becomes 0.577 by 0.433. The height test above keeps the aspect from
        // being divided by zero.
        const float x = std::tan(1.0471976f / 2.0f);
        const QvV2d window = {x, x / (static_cast<float>(width) / static_cast<float>(height))};
        QvCameraSetViewWindow(camera, &window);
    }
}
// The standard display list, when the display-list extension is attached
// (without it the camera has no slot and the list would be lost).
void AttachDisplayList(QvCamera* camera) {
    if (QpDisplayListGetCameraData(camera) != nullptr) QpDisplayListSetOnCamera(camera, TOVU::QpShaderCreateDisplayList());
}
}  // namespace

namespace QVS::CameraHelper {

void SetViewWindow(float halfWidth, QvCamera* camera) {
    if (camera == nullptr) return;
    // This height stands when the camera has no raster, and also when its raster has a width of 0,
    // since the division further down is then skipped.
    float height = halfWidth * kScreenAspect;
    if (const QvRaster* raster = QvCameraGetRaster(camera)) {
        const int32_t W = QvRasterGetWidth(raster);
        int32_t H = QvRasterGetHeight(raster);
        // A field-rendered mode shows each raster line twice.
        QvVideoMode mode{};
        if (QvEngineGetVideoModeInfo(&mode, QvEngineGetCurrentVideoMode()) != nullptr &&
            (mode.flags & kVideoModeLineDoubled))
            H *= 2;
        // A 640 x 240 raster in a line-doubled mode counts as 480 lines, so a half-width of 0.5
        // gives 480 * 0.5 / 640 = 0.375. Without the doubling it would be 0.1875 and the picture
        // would come out stretched.
        if (W > 0) height = static_cast<float>(H) * halfWidth / static_cast<float>(W);
    }
    const QvV2d window = {halfWidth, height};
    QvCameraSetViewWindow(camera, &window);
}

void HandleSystemCommands(QvCamera* camera, const AttributePacket* pPacket) {
    if (camera == nullptr || pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        // The commands are applied in packet order. A camera without a frame has nothing to load
        // into, so the command is passed over.
        if (QvFrame* frame = QvCameraGetFrame(camera)) CSystemCommands::LoadMatrix(frame, *it);
    }
}

QvCamera* Create(int32_t width, int32_t height, int32_t depth) {
    QvCamera* _camera = QvCameraCreate();
    ZU_CHECK(_camera, nullptr);
    // Each part is hung on the camera as soon as it is made, before it is tested, so that Destroy
    // can find and free whatever exists if a later part fails.
    QvCameraSetRaster(_camera, QvRasterCreate(width, height, 0, qvRASTERTYPECAMERA));
    ZU_ASSERT(QvCameraGetRaster(_camera));
    QvCameraSetZRaster(_camera, QvRasterCreate(width, height, depth, qvRASTERTYPEZBUFFER));
    ZU_ASSERT(QvCameraGetZRaster(_camera));
    QvFrame* _frame = QvFrameCreate();
    ZU_ASSERT(_frame);
    QvCameraSetFrame(_camera, _frame);
    // One test covers the three parts. Destroy skips those that are null, so it can take a
    // half-built camera.
    if (QvCameraGetRaster(_camera) == nullptr || QvCameraGetZRaster(_camera) == nullptr ||
        _frame == nullptr) {
        Destroy(_camera);
        return nullptr;
    }
    SetPerspective(_camera, width, height);
    AttachDisplayList(_camera);
    return _camera;
}

QvCamera* CreateSubRasterCamera(int32_t x, int32_t y, int32_t width, int32_t height) {
    QvCamera* main_camera = MainLoop::Render::GetCamera();
    ZU_ASSERT(main_camera);
    QvRaster* mainRaster = main_camera != nullptr ? QvCameraGetRaster(main_camera) : nullptr;
    if (mainRaster == nullptr) return nullptr;
    QvRaster* mainZRaster = QvCameraGetZRaster(main_camera);

    QvCamera* _camera = QvCameraCreate();
    ZU_CHECK(_camera, nullptr);
    // Rasters without pixels of their own: they show the main camera's. A
    // main camera without a z raster gives one without.
    QvRect rect = {x, y, width, height};
    QvRaster* raster = QvRasterCreate(0, 0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
    QvCameraSetRaster(_camera, raster);
    // The empty raster becomes a window onto the main camera's pixels here. If this fails, made
    // turns false and neither the z raster nor the frame is attempted.
    bool made = raster != nullptr && QvRasterSubRaster(raster, mainRaster, &rect) != nullptr;
    if (made && mainZRaster != nullptr) {
        QvRaster* zRaster = QvRasterCreate(0, 0, 0, qvRASTERTYPEZBUFFER | qvRASTERDONTALLOCATE);
        QvCameraSetZRaster(_camera, zRaster);
        made = zRaster != nullptr && QvRasterSubRaster(zRaster, mainZRaster, &rect) != nullptr;
    }
    // The frame is made last and only after the rasters succeeded, so a null frame stands for a
    // failure at any step and one exit is enough.
    QvFrame* frame = made ? QvFrameCreate() : nullptr;
    QvCameraSetFrame(_camera, frame);
    if (frame == nullptr) {
        Destroy(_camera);
        return nullptr;
    }
    SetPerspective(_camera, width, height);
    AttachDisplayList(_camera);
    return _camera;
}

bool Destroy(QvCamera* pCamera) {
    ZU_CHECK(pCamera, false);
    // The pointer on the camera is cleared before the frame is destroyed, so the camera does not
    // refer to a freed object during the steps that follow. The rasters below are handled the same
    // way.
    if (QvFrame* frame = QvCameraGetFrame(pCamera)) {
        QVS::FrameHelper::DetachFromHierarchy(frame);
        QvCameraSetFrame(pCamera, nullptr);
        QVS::FrameHelper::Destroy(frame);
    }
    if (QpWorld* world = QvCameraGetWorld(pCamera)) CLevel::WorldRemoveCamera(world, pCamera);
    if (QvRaster* raster = QvCameraGetRaster(pCamera)) {
        QvCameraSetRaster(pCamera, nullptr);
        QvRasterDestroy(raster);
    }
    if (QvRaster* zRaster = QvCameraGetZRaster(pCamera)) {
        QvCameraSetZRaster(pCamera, nullptr);
        QvRasterDestroy(zRaster);
    }
    // The reset must come before the list is destroyed: it runs the release callbacks and gives
    // the elements back to the pool, which QpDisplayListDestroy does not do.
    if (TOVU::QpDisplayList* list = QpDisplayListFromCamera(pCamera)) {
        QpDisplayListSetOnCamera(pCamera, nullptr);
        TOVU::QpDisplayListReset(list);
        TOVU::QpDisplayListDestroy(list);
    }
    // The camera itself goes last, because the steps above still read its parts and its extension
    // slot.
    return QvCameraDestroy(pCamera);
}

}  // namespace QVS::CameraHelper
