// The screenshot helpers beside the 2D display: a camera raster as an image,
// and the picture's sub-pixel shift for tiled captures.
#include "modules/hud/display2dmanager.h"

#include "platform/gfx/d3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr int32_t kImageDepth = 32;
// The screenshot tool's scale factor: every capture is one tile, so the
// offset is in whole pixels.
constexpr float kScreenshotScale = 1.0f;

}  // namespace

QvImage* CaptureCameraRaster(QvCamera* pCamera) {
    QvRaster* pRaster = pCamera != nullptr ? QvCameraGetRaster(pCamera) : nullptr;
    if (pRaster == nullptr) return nullptr;
    QvImage* pImage = QvImageCreate(QvRasterGetWidth(pRaster), QvRasterGetHeight(pRaster), kImageDepth);
    if (pImage == nullptr) return nullptr;
    if (QvImageAllocatePixels(pImage) == nullptr || QvImageSetFromRaster(pImage, pRaster) == nullptr) {
        QvImageDestroy(pImage);
        return nullptr;
    }
    return pImage;
}

void SetScreenSubPixelOffset(float x, float y) {
    platform::gfx::D3DDevice_SetScreenSpaceOffset(x / kScreenshotScale, y / kScreenshotScale);
}
