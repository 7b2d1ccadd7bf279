// The screenshot helpers: a camera raster as an image, and the picture's
// sub-pixel shift for tiled captures.
#include "framework/toolkits/debugtools/screencapture.h"

#include "platform/gfx/d3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr int32_t kImageDepth = 32;
// Stays at 1 or above, because SetScreenSubPixelScale is its only writer; the offset division
// relies on that.
int32_t g_scale = 1;

}  // namespace

QvImage* CaptureCameraRaster(QvCamera* pCamera) {
    QvRaster* pRaster = pCamera != nullptr ? QvCameraGetRaster(pCamera) : nullptr;
    if (pRaster == nullptr) return nullptr;
    QvImage* pImage = QvImageCreate(QvRasterGetWidth(pRaster), QvRasterGetHeight(pRaster), kImageDepth);
    if (pImage == nullptr) return nullptr;
    // The pixels must exist before the raster is copied in. If either step fails, the image is
    // destroyed here, so the caller owns only a complete one.
    if (QvImageAllocatePixels(pImage) == nullptr || QvImageSetFromRaster(pImage, pRaster) == nullptr) {
        QvImageDestroy(pImage);
        return nullptr;
    }
    return pImage;
}

void SetScreenSubPixelOffset(float x, float y) {
    const float scale = static_cast<float>(g_scale);
    // At scale 4, an x of 3 becomes 0.75 pixels.
    platform::gfx::D3DDevice_SetScreenSpaceOffset(x / scale, y / scale);
}

// Zero and negative scales become 1.
void SetScreenSubPixelScale(int32_t scale) { g_scale = scale > 0 ? scale : 1; }
