// View windows that follow the raster's aspect.
#include "framework/core/graphics/camerahelper.h"

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvvector.h"

namespace {
constexpr float kScreenAspect = 480.0f / 640.0f;
}  // namespace

namespace QVS::CameraHelper {

void SetViewWindow(float halfWidth, QvCamera* camera) {
    if (camera == nullptr) return;
    float aspect = kScreenAspect;
    if (const QvRaster* raster = QvCameraGetRaster(camera)) {
        const int32_t width = QvRasterGetWidth(raster);
        if (width > 0) aspect = static_cast<float>(QvRasterGetHeight(raster)) / static_cast<float>(width);
    }
    const QvV2d window = {halfWidth, halfWidth * aspect};
    QvCameraSetViewWindow(camera, &window);
}

}  // namespace QVS::CameraHelper
