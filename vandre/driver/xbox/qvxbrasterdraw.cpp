// 2D raster drawing on the processor: the raster context, clears and
// copies of one raster into another. Each goes through the rasters' locks,
// so it sees linear pixels whatever the device keeps.
#include <cstring>
#include <vector>

#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrasterimpl.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"

namespace {

// The raster that fills and renders go into.
QvRaster* rasterContext = nullptr;

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
    return value < low ? low : value > high ? high : value;
}

// A top raster's level 0, locked for the duration of one operation.
struct TopLock {
    QvRaster* top = nullptr;
    uint8_t* base = nullptr;
    int64_t stride = 0;
    uint32_t bytesPerPixel = 0;

    ~TopLock() {
        if (base != nullptr) _qvXbRasterUnlock(nullptr, top, 0);
    }
    bool Open(QvRaster* raster, int32_t mode) {
        if (raster == nullptr || raster->parent == nullptr || raster->parent->parent != raster->parent)
            return false;
        top = raster->parent;
        bytesPerPixel = static_cast<uint32_t>(top->depth) / 8;
        if (bytesPerPixel == 0 || bytesPerPixel > 4) return false;
        uint8_t* pixels = nullptr;
        if (!_qvXbRasterLock(&pixels, top, mode)) return false;
        base = pixels;
        stride = top->stride;
        return true;
    }
};

// A raster's rectangle inside its top raster, cut to it; end exclusive.
struct Area {
    int64_t originX, originY;
    int64_t x0, y0, x1, y1;
};

Area AreaOf(const QvRaster* raster) {
    const QvRaster* top = raster->parent;
    Area area{};
    if (raster != top) {
        area.originX = raster->offsetX;
        area.originY = raster->offsetY;
    }
    const int64_t w = raster->width > 0 ? raster->width : 0;
    const int64_t h = raster->height > 0 ? raster->height : 0;
    area.x0 = Clamp(area.originX, 0, top->width);
    area.y0 = Clamp(area.originY, 0, top->height);
    area.x1 = Clamp(area.originX + w, area.x0, top->width);
    area.y1 = Clamp(area.originY + h, area.y0, top->height);
    return area;
}

uint8_t* PixelAt(const TopLock& lock, int64_t x, int64_t y) {
    return lock.base + y * lock.stride + x * static_cast<int64_t>(lock.bytesPerPixel);
}

void FillRect(const TopLock& lock, const Area& area, int64_t x, int64_t y, int64_t w, int64_t h,
              uint32_t pixelValue) {
    const int64_t x0 = Clamp(area.originX + x, area.x0, area.x1);
    const int64_t y0 = Clamp(area.originY + y, area.y0, area.y1);
    const int64_t x1 = Clamp(area.originX + x + (w > 0 ? w : 0), x0, area.x1);
    const int64_t y1 = Clamp(area.originY + y + (h > 0 ? h : 0), y0, area.y1);
    uint8_t pixel[4];
    for (uint32_t i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(pixelValue >> (8 * i));
    for (int64_t row = y0; row < y1; ++row) {
        uint8_t* out = PixelAt(lock, x0, row);
        for (int64_t column = x0; column < x1; ++column, out += lock.bytesPerPixel)
            std::memcpy(out, pixel, lock.bytesPerPixel);
    }
}

bool Fill(const QvRect* rect, int32_t pixelValue) {
    TopLock lock;
    if (!lock.Open(rasterContext, qvRASTERLOCKREAD | qvRASTERLOCKWRITE)) return false;
    const Area area = AreaOf(rasterContext);
    if (rect == nullptr)
        FillRect(lock, area, area.x0 - area.originX, area.y0 - area.originY, area.x1 - area.x0,
                 area.y1 - area.y0, static_cast<uint32_t>(pixelValue));
    else
        FillRect(lock, area, rect->x, rect->y, rect->w, rect->h, static_cast<uint32_t>(pixelValue));
    return true;
}

// Source and context must both hold colour pixels of one layout.
bool CombinationSupported(const QvRaster* source) {
    const uint32_t palettes = qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8;
    const uint32_t from = static_cast<uint32_t>(source->cFormat) << 8;
    const uint32_t to = static_cast<uint32_t>(rasterContext->cFormat) << 8;
    const bool supported =
        (source->cType & qvRASTERTYPEMASK) != qvRASTERTYPEZBUFFER &&
        (rasterContext->cType & qvRASTERTYPEMASK) != qvRASTERTYPEZBUFFER && !(from & palettes) &&
        !(to & palettes) && source->depth == rasterContext->depth &&
        (from & qvRASTERFORMATPIXELFORMATMASK) == (to & qvRASTERFORMATPIXELFORMATMASK);
    if (!supported)
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "SRC, DST Raster render combination not supported");
    return supported;
}

// Copies the source's visible part into the context: at (x, y) unscaled, or
// scaled to a rectangle (nearest pixel). Source pixels are copied out first,
// so a source sharing the context's pixels reads what was there before.
bool Render(QvRaster* source, const QvRect& target, bool scaled) {
    if (source == nullptr || rasterContext == nullptr || source->parent == nullptr ||
        rasterContext->parent == nullptr)
        return false;
    if (!CombinationSupported(source)) return false;

    std::vector<uint8_t> pixels;
    Area from{};
    uint32_t bytesPerPixel = 0;
    {
        TopLock lock;
        if (!lock.Open(source, qvRASTERLOCKREAD)) return false;
        from = AreaOf(source);
        bytesPerPixel = lock.bytesPerPixel;
        const int64_t rowBytes = (from.x1 - from.x0) * bytesPerPixel;
        pixels.resize(static_cast<size_t>(rowBytes * (from.y1 - from.y0)));
        for (int64_t row = from.y0; row < from.y1; ++row)
            std::memcpy(pixels.data() + (row - from.y0) * rowBytes, PixelAt(lock, from.x0, row),
                        static_cast<size_t>(rowBytes));
    }
    const int64_t sourceWidth = from.x1 - from.x0, sourceHeight = from.y1 - from.y0;
    if (sourceWidth == 0 || sourceHeight == 0 || target.w <= 0 || target.h <= 0) return true;

    TopLock lock;
    if (!lock.Open(rasterContext, qvRASTERLOCKREAD | qvRASTERLOCKWRITE)) return false;
    const Area to = AreaOf(rasterContext);
    // Where the target rectangle lands in the context's top raster.
    const int64_t left = to.originX + target.x, top = to.originY + target.y;
    const int64_t x0 = Clamp(left, to.x0, to.x1), y0 = Clamp(top, to.y0, to.y1);
    const int64_t x1 = Clamp(left + target.w, x0, to.x1), y1 = Clamp(top + target.h, y0, to.y1);
    const int64_t rowBytes = sourceWidth * bytesPerPixel;
    for (int64_t row = y0; row < y1; ++row) {
        const int64_t sourceRow = scaled ? (row - top) * sourceHeight / target.h : row - top;
        uint8_t* out = PixelAt(lock, x0, row);
        for (int64_t column = x0; column < x1; ++column, out += bytesPerPixel) {
            const int64_t sourceColumn =
                scaled ? (column - left) * sourceWidth / target.w : column - left;
            std::memcpy(out, pixels.data() + sourceRow * rowBytes + sourceColumn * bytesPerPixel,
                        bytesPerPixel);
        }
    }
    return true;
}

bool RenderAt(QvRaster* source, const int32_t* point) {
    if (source == nullptr || point == nullptr) return false;
    // The source's visible part keeps its place relative to its own origin.
    const Area from = source->parent != nullptr ? AreaOf(source) : Area{};
    const QvRect target = {point[0] + static_cast<int32_t>(from.x0 - from.originX),
                           point[1] + static_cast<int32_t>(from.y0 - from.originY),
                           static_cast<int32_t>(from.x1 - from.x0),
                           static_cast<int32_t>(from.y1 - from.y0)};
    return Render(source, target, false);
}

}  // namespace

void _qvXbRasterContextPurge(const QvRaster* raster) {
    if (raster == rasterContext) rasterContext = nullptr;
}

void _qvXbRasterForgetContext() { rasterContext = nullptr; }

bool _qvXbSetRasterContext(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr) return false;
    rasterContext = raster;
    return true;
}

bool _qvXbRasterClearRect(void* /*out*/, void* inOut, int32_t number) {
    const auto* rect = static_cast<const QvRect*>(inOut);
    return rect != nullptr && Fill(rect, number);
}

bool _qvXbRasterClear(void* /*out*/, void* /*inOut*/, int32_t number) { return Fill(nullptr, number); }

bool _qvXbRasterRender(void* out, void* inOut, int32_t /*number*/) {
    return RenderAt(static_cast<QvRaster*>(out), static_cast<const int32_t*>(inOut));
}

bool _qvXbRasterRenderFast(void* out, void* inOut, int32_t /*number*/) {
    return RenderAt(static_cast<QvRaster*>(out), static_cast<const int32_t*>(inOut));
}

bool _qvXbRasterRenderScaled(void* out, void* inOut, int32_t /*number*/) {
    const auto* rect = static_cast<const QvRect*>(inOut);
    return rect != nullptr && Render(static_cast<QvRaster*>(out), *rect, true);
}
