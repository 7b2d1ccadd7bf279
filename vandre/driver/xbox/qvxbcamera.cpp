#include "vandre/driver/xbox/qvxbcamera.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"

namespace gfx = platform::gfx;

namespace {

QvXbCameraState cameraState = {};

// A raster's pixels in video memory as a clear sees them: the top-level
// raster's level 0, and the raster's rectangle clipped to it.
struct Target {
    uint8_t* base;
    uint32_t format;
    uint32_t bytesPerPixel;
    uint32_t stride;
    int64_t x0, y0, x1, y1;  // end exclusive
};

const QvXbRasterExt* Ext(const QvRaster* owner) {
    const int32_t offset = QvRasterGetPluginOffset(qvDEVICEPLUGINID);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const QvXbRasterExt*>(reinterpret_cast<const uint8_t*>(owner) +
                                                  offset);
}

// The raster's rectangle inside its top-level raster (the whole of a top-level one).
QvRect RectOf(const QvRaster* raster, const QvRaster* owner) {
    if (raster == owner) return {0, 0, owner->width, owner->height};
    return {raster->offsetX, raster->offsetY, raster->width, raster->height};
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
    return value < low ? low : value > high ? high : value;
}

bool GetTarget(const QvRaster* raster, Target* target) {
    const QvRaster* owner = _qvXbRasterPixelOwner(raster);
    if (owner == nullptr) return false;
    const QvXbRasterExt* ext = Ext(owner);
    if (ext == nullptr) return false;
    const uint32_t bytesPerPixel = _qvXbRasterBytesPerPixel(ext->format);
    const uint64_t stride = static_cast<uint64_t>(ext->width) * bytesPerPixel;
    const uint64_t bytes = stride * ext->height;
    if (bytesPerPixel == 0 || bytes == 0 || bytes > UINT32_MAX) return false;
    uint8_t* base = gfx::PhysicalView(ext->pixelOffset, static_cast<uint32_t>(bytes));
    if (base == nullptr) return false;

    const QvRect rect = RectOf(raster, owner);
    target->base = base;
    target->format = ext->format;
    target->bytesPerPixel = bytesPerPixel;
    target->stride = static_cast<uint32_t>(stride);
    target->x0 = Clamp(rect.x, 0, ext->width);
    target->y0 = Clamp(rect.y, 0, ext->height);
    target->x1 = Clamp(static_cast<int64_t>(rect.x) + (rect.w > 0 ? rect.w : 0), target->x0,
                       ext->width);
    target->y1 = Clamp(static_cast<int64_t>(rect.y) + (rect.h > 0 ? rect.h : 0), target->y0,
                       ext->height);
    return true;
}

// Writes value into the bits of `mask` of every pixel of the target.
void Fill(const Target& target, uint32_t value, uint32_t mask) {
    for (int64_t row = target.y0; row < target.y1; ++row) {
        uint8_t* pixel = target.base + row * target.stride + target.x0 * target.bytesPerPixel;
        for (int64_t column = target.x0; column < target.x1;
             ++column, pixel += target.bytesPerPixel) {
            uint32_t old = 0;
            for (uint32_t i = 0; i < target.bytesPerPixel; ++i)
                old |= static_cast<uint32_t>(pixel[i]) << (8 * i);
            const uint32_t next = (old & ~mask) | (value & mask);
            for (uint32_t i = 0; i < target.bytesPerPixel; ++i)
                pixel[i] = static_cast<uint8_t>(next >> (8 * i));
        }
    }
}

// The colour as a pixel of the format; false for a format a camera cannot clear.
bool ColourToPixel(const QvRGBA& colour, uint32_t format, uint32_t* pixel) {
    const uint32_t a = colour.alpha, r = colour.red, g = colour.green, b = colour.blue;
    if (format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) return false;
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT8888:
        case qvRASTERFORMAT888:
            *pixel = (a << 24) | (r << 16) | (g << 8) | b;
            return true;
        case qvRASTERFORMAT565:
            *pixel = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            return true;
        case qvRASTERFORMAT1555:
            *pixel = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return true;
        case qvRASTERFORMAT555:
            *pixel = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return true;
        case qvRASTERFORMAT4444:
            *pixel = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            return true;
        default:
            return false;
    }
}

// Depth and stencil bits of a z-buffer pixel: 16-bit depth; 24 bits of depth
// in a 32-bit word whose top byte is unused (24) or the stencil (32).
uint32_t DepthMask(uint32_t format) {
    return (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMAT16 ? 0xFFFFu : 0x00FFFFFFu;
}

uint32_t StencilMask(uint32_t format) {
    return (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMAT32 ? 0xFF000000u : 0u;
}

// Selects the camera's frame buffer and z-buffer as the render target; false
// when the frame buffer has no pixels to render into.
bool XbCameraToRenderTarget(const QvCamera* camera) {
    const QvRaster* frameBuffer = camera->frameBuffer;
    QvRaster* owner = _qvXbRasterPixelOwner(frameBuffer);
    if (owner == nullptr) return false;
    cameraState.colourTarget = owner;
    cameraState.colourRect = RectOf(frameBuffer, owner);
    QvRaster* depthOwner = _qvXbRasterPixelOwner(camera->zBuffer);
    cameraState.depthTarget = depthOwner;
    cameraState.depthRect =
        depthOwner != nullptr ? RectOf(camera->zBuffer, depthOwner) : QvRect{0, 0, 0, 0};
    return true;
}

void LoadView(QvCamera* camera) {
    QvMatrix view;
    std::memset(&view, 0, sizeof view);
    QvFrame* frame = QvCameraGetFrame(camera);
    const QvMatrix* ltm = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    if (ltm == nullptr || QvMatrixInvert(&view, ltm) == nullptr) QvMatrixSetIdentity(&view);
    // Mirror x: the device's view space has x to the left of the engine's.
    view.right.x = -view.right.x;
    view.up.x = -view.up.x;
    view.at.x = -view.at.x;
    view.pos.x = -view.pos.x;
    QvMatrixUpdate(&view);
    cameraState.view = view;
}

// The window spans -1 to 1 in x and y after the divide by w; the view
// offset shifts the eye while the window at unit distance stays put. Depth
// runs from 0 at the near plane to 1 at the far plane.
void LoadProjection(const QvCamera* camera) {
    float(&m)[4][4] = cameraState.projection;
    std::memset(m, 0, sizeof m);
    const float rx = camera->recipViewWindow.x;
    const float ry = camera->recipViewWindow.y;
    const float ox = camera->viewOffset.x;
    const float oy = camera->viewOffset.y;
    const float n = camera->nearPlane;
    const float f = camera->farPlane;
    const float range = f - n;
    m[0][0] = rx;
    m[1][1] = ry;
    m[2][0] = rx * ox;
    m[2][1] = ry * oy;
    m[3][0] = -rx * ox;
    m[3][1] = -ry * oy;
    if (camera->projection == qvPARALLEL) {
        m[2][2] = range != 0.0f ? 1.0f / range : 0.0f;
        m[3][2] = range != 0.0f ? -n / range : 0.0f;
        m[3][3] = 1.0f;
    } else {
        const float depthScale = range != 0.0f ? f / range : 0.0f;
        m[2][2] = depthScale;
        m[2][3] = 1.0f;
        m[3][2] = -n * depthScale;
    }
}

}  // namespace

const QvXbCameraState* _qvXbCameraGetState() { return &cameraState; }

bool _qvXbCameraBeginUpdate(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* camera = static_cast<QvCamera*>(inOut);
    if (camera == nullptr) return false;
    cameraState.currentCamera = camera;
    XbCameraToRenderTarget(camera);
    LoadView(camera);
    LoadProjection(camera);
    cameraState.fogStart = camera->fogDistance;
    cameraState.fogEnd = camera->farPlane;
    return true;
}

bool _qvXbCameraEndUpdate(void* /*out*/, void* inOut, int32_t /*number*/) {
    if (inOut == nullptr) return false;
    cameraState.currentCamera = nullptr;
    return true;
}

bool _qvXbCameraClear(void* out, void* inOut, int32_t number) {
    const auto* camera = static_cast<const QvCamera*>(out);
    const auto* colour = static_cast<const QvRGBA*>(inOut);
    if (camera == nullptr) return false;
    Target image;
    if (!GetTarget(camera->frameBuffer, &image)) return false;

    if (number & qvCAMERACLEARIMAGE) {
        uint32_t pixel = 0;
        if (colour == nullptr || !ColourToPixel(*colour, image.format, &pixel)) return false;
        Fill(image, pixel, image.bytesPerPixel == 4 ? 0xFFFFFFFFu : 0xFFFFu);
    }

    Target depth;
    if ((number & (qvCAMERACLEARZ | qvCAMERACLEARSTENCIL)) && GetTarget(camera->zBuffer, &depth)) {
        uint32_t mask = 0;
        // A 32-bit z-buffer keeps its stencil in the same word: clearing z
        // clears the stencil with it.
        if (number & qvCAMERACLEARZ) mask |= DepthMask(depth.format) | StencilMask(depth.format);
        if (number & qvCAMERACLEARSTENCIL) mask |= StencilMask(depth.format);
        // Depth clears to the far plane, stencil to 0.
        Fill(depth, DepthMask(depth.format), mask);
    }
    return true;
}
