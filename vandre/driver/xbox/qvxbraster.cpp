#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

static_assert(sizeof(QvXbRasterExt) == qvXBRASTEREXTSIZE, "the extension is registered at this size");

namespace {

constexpr uint32_t paletteBytes = 256 * 4;
// The boundaries the device wants texture and palette memory on.
constexpr uint32_t textureAlignment = 128;
constexpr uint32_t paletteAlignment = 64;
// Z-buffer rows shorter than this cannot be made.
constexpr uint64_t minimumZBufferPitch = 64;

// The offset of the driver's extension in every raster.
int32_t xbRasterExtOffset = -1;
// The raster that fills and renders go into.
QvRaster* rasterContext = nullptr;

QvXbRasterExt* Ext(QvRaster* raster) {
    return reinterpret_cast<QvXbRasterExt*>(reinterpret_cast<uint8_t*>(raster) + xbRasterExtOffset);
}

// The top-level raster that holds a raster's pixels, or null when there are
// none: no parent (the core's dummy raster), a parent that is not top-level,
// or one made without pixels. Only such a raster's extension is ever read.
QvRaster* PixelOwner(const QvRaster* raster) {
    if (raster == nullptr || xbRasterExtOffset < 0) return nullptr;
    QvRaster* owner = raster->parent;
    if (owner == nullptr || owner->parent != owner || (owner->cFlags & qvRASTERDONTALLOCATE))
        return nullptr;
    return owner;
}

uint32_t BytesPerPixel(uint32_t format) {
    if (format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) return 1;
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT1555:
        case qvRASTERFORMAT565:
        case qvRASTERFORMAT4444:
        case qvRASTERFORMAT16:
        case qvRASTERFORMAT555:
            return 2;
        case qvRASTERFORMATLUM8:
            return 1;
        case qvRASTERFORMAT8888:
        case qvRASTERFORMAT888:
        case qvRASTERFORMAT24:
        case qvRASTERFORMAT32:
            return 4;
        default:
            return 0;
    }
}

int32_t DepthOf(uint32_t format) {
    if (format & qvRASTERFORMATPAL4) return 4;
    if (format & qvRASTERFORMATPAL8) return 8;
    return static_cast<int32_t>(BytesPerPixel(format) * 8);
}

int32_t MipLevelCount(int32_t width, int32_t height, uint32_t format) {
    if (!(format & qvRASTERFORMATMIPMAP)) return 1;
    uint32_t larger = static_cast<uint32_t>(width > height ? width : height);
    if (width < 0 || height < 0 || larger == 0) return 1;
    int32_t levels = 0;
    while (larger != 0) {
        ++levels;
        larger >>= 1;
    }
    return levels;
}

uint32_t LevelSide(uint32_t side, uint32_t level) {
    const uint32_t shifted = level < 32 ? side >> level : 0;
    return shifted != 0 ? shifted : 1;
}

// Bytes of levels 0 to count - 1; anything above 32 bits is UINT64_MAX.
uint64_t LevelsBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t count) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < count; ++level) {
        // Sides below 2^31 and 4 bytes a pixel keep one level below 2^64.
        bytes += static_cast<uint64_t>(LevelSide(width, level)) * LevelSide(height, level) *
                 bytesPerPixel;
        if (bytes > UINT32_MAX) return UINT64_MAX;
    }
    return bytes;
}

void RasterCreateError(const char* text) { QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text); }

// Chooses the format word for the request and sets cFormat and depth from it;
// false, with an error, for a combination the device cannot make.
bool GetRasterFormat(QvRaster* raster, uint32_t flags) {
    const uint32_t type = flags & qvRASTERTYPEMASK;
    uint32_t format = flags & qvRASTERFORMATMASK;
    uint32_t pixelFormat = format & qvRASTERFORMATPIXELFORMATMASK;
    const uint32_t palette = format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8);
    const uint32_t mipmaps = format & (qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP);

    switch (type) {
        case qvRASTERTYPENORMAL:
            if (mipmaps) {
                RasterCreateError("Failed to create raster, qvRASTERTYPENORMAL can not be mip mapped.");
                return false;
            }
            if (palette) {
                RasterCreateError("Failed to create raster, qvRASTERTYPENORMAL can not be palettized.");
                return false;
            }
            break;
        case qvRASTERTYPEZBUFFER:
            if (mipmaps || palette) {
                RasterCreateError(mipmaps
                    ? "Failed to create raster, qvRASTERTYPEZBUFFER can not be mip mapped."
                    : "Failed to create raster, qvRASTERTYPEZBUFFER can not be palettized.");
                return false;
            }
            if (pixelFormat == qvRASTERFORMATDEFAULT)
                pixelFormat = raster->depth == 16   ? qvRASTERFORMAT16
                              : raster->depth == 24 ? qvRASTERFORMAT24
                                                    : qvRASTERFORMAT32;
            if (pixelFormat != qvRASTERFORMAT16 && pixelFormat != qvRASTERFORMAT24 &&
                pixelFormat != qvRASTERFORMAT32) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                return false;
            }
            break;
        case qvRASTERTYPECAMERA:
            // The display's own format: 32-bit pixels.
            if (mipmaps || palette) {
                RasterCreateError(mipmaps
                    ? "Failed to create raster, qvRASTERTYPECAMERA can not be mip mapped."
                    : "Failed to create raster, qvRASTERTYPECAMERA can not be palettized.");
                return false;
            }
            if (pixelFormat == qvRASTERFORMATDEFAULT) pixelFormat = qvRASTERFORMAT8888;
            if (pixelFormat != qvRASTERFORMAT8888 && pixelFormat != qvRASTERFORMAT888) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                return false;
            }
            break;
        case qvRASTERTYPETEXTURE:
            if (palette == (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                return false;
            }
            break;
        case qvRASTERTYPECAMERATEXTURE:
            if (palette) {
                RasterCreateError(
                    "Failed to create raster, qvRASTERTYPECAMERATEXTURE can not be palettized.");
                return false;
            }
            break;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }

    if (pixelFormat == qvRASTERFORMATDEFAULT)
        pixelFormat = raster->depth == 16 && !palette ? qvRASTERFORMAT565 : qvRASTERFORMAT8888;
    format = (format & ~static_cast<uint32_t>(qvRASTERFORMATPIXELFORMATMASK)) | pixelFormat;
    if (BytesPerPixel(format) == 0) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }
    raster->cFormat = static_cast<uint8_t>(format >> 8);
    raster->depth = DepthOf(format);
    return true;
}

// A raster's pixels as the fills and renders see them: the owner's level 0,
// the raster's origin in it, and the part of the raster that lies inside it.
struct Surface {
    uint8_t* base;
    uint32_t format;
    uint32_t bytesPerPixel;
    int64_t stride;
    int64_t originX, originY;  // the raster's (0, 0)
    int64_t x0, y0, x1, y1;    // the raster inside level 0, end exclusive
    const QvRaster* owner;
};

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
    return value < low ? low : value > high ? high : value;
}

bool GetSurface(QvRaster* raster, Surface* surface) {
    QvRaster* owner = PixelOwner(raster);
    if (owner == nullptr) return false;
    const QvXbRasterExt* ext = Ext(owner);
    const uint32_t bytesPerPixel = BytesPerPixel(ext->format);
    const uint64_t stride = static_cast<uint64_t>(ext->width) * bytesPerPixel;
    const uint64_t bytes = stride * ext->height;
    if (bytesPerPixel == 0 || bytes > UINT32_MAX) return false;
    uint8_t* base = gfx::PhysicalView(ext->pixelOffset, static_cast<uint32_t>(bytes));
    if (base == nullptr) return false;

    surface->base = base;
    surface->format = ext->format;
    surface->bytesPerPixel = bytesPerPixel;
    surface->stride = static_cast<int64_t>(stride);
    surface->owner = owner;
    if (raster == owner) {
        // Level 0 whole, even while a lower level is locked.
        surface->originX = surface->originY = 0;
        surface->x0 = surface->y0 = 0;
        surface->x1 = ext->width;
        surface->y1 = ext->height;
        return true;
    }
    surface->originX = raster->offsetX;
    surface->originY = raster->offsetY;
    const int64_t width = raster->width > 0 ? raster->width : 0;
    const int64_t height = raster->height > 0 ? raster->height : 0;
    surface->x0 = Clamp(surface->originX, 0, ext->width);
    surface->y0 = Clamp(surface->originY, 0, ext->height);
    surface->x1 = Clamp(surface->originX + width, surface->x0, ext->width);
    surface->y1 = Clamp(surface->originY + height, surface->y0, ext->height);
    return true;
}

uint8_t* PixelAt(const Surface& surface, int64_t x, int64_t y) {
    return surface.base + y * surface.stride + x * static_cast<int64_t>(surface.bytesPerPixel);
}

// Fills the rectangle (relative to the raster's origin) where it lies inside the raster.
void FillRect(const Surface& surface, int64_t x, int64_t y, int64_t w, int64_t h,
              uint32_t pixelValue) {
    const int64_t x0 = Clamp(surface.originX + x, surface.x0, surface.x1);
    const int64_t y0 = Clamp(surface.originY + y, surface.y0, surface.y1);
    const int64_t x1 = Clamp(surface.originX + x + (w > 0 ? w : 0), x0, surface.x1);
    const int64_t y1 = Clamp(surface.originY + y + (h > 0 ? h : 0), y0, surface.y1);
    uint8_t pixel[4];
    for (uint32_t i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(pixelValue >> (8 * i));
    for (int64_t row = y0; row < y1; ++row) {
        uint8_t* out = PixelAt(surface, x0, row);
        for (int64_t column = x0; column < x1; ++column, out += surface.bytesPerPixel)
            std::memcpy(out, pixel, surface.bytesPerPixel);
    }
}

// Source and context must both hold colour pixels of one layout.
bool RenderCombinationSupported(const QvRaster* source, const Surface& from,
                                const Surface& to) {
    const uint32_t palettes = qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8;
    const bool supported =
        (source->cType & qvRASTERTYPEMASK) != qvRASTERTYPEZBUFFER &&
        (rasterContext->cType & qvRASTERTYPEMASK) != qvRASTERTYPEZBUFFER &&
        !(from.format & palettes) && !(to.format & palettes) &&
        (from.format & qvRASTERFORMATPIXELFORMATMASK) == (to.format & qvRASTERFORMATPIXELFORMATMASK);
    if (!supported)
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "SRC, DST Raster render combination not supported");
    return supported;
}

// The source's visible pixels, copied out when source and context share
// their pixels so that an overlapping draw reads what was there before.
struct SourcePixels {
    std::vector<uint8_t> copy;
    const uint8_t* base;
    int64_t stride;
};

SourcePixels ReadSource(const Surface& from, const Surface& to) {
    SourcePixels source;
    source.base = PixelAt(from, from.x0, from.y0);
    source.stride = from.stride;
    if (from.owner != to.owner) return source;
    const int64_t rowBytes = (from.x1 - from.x0) * from.bytesPerPixel;
    source.copy.resize(static_cast<size_t>(rowBytes * (from.y1 - from.y0)));
    for (int64_t row = from.y0; row < from.y1; ++row)
        std::memcpy(source.copy.data() + (row - from.y0) * rowBytes, PixelAt(from, from.x0, row),
                    static_cast<size_t>(rowBytes));
    source.base = source.copy.data();
    source.stride = rowBytes;
    return source;
}

// Draws the source's visible part with its top-left corner at (x, y) of the context.
bool RenderAt(QvRaster* source, const int32_t* point) {
    Surface from, to;
    if (source == nullptr || point == nullptr || !GetSurface(rasterContext, &to) ||
        !GetSurface(source, &from))
        return false;
    if (!RenderCombinationSupported(source, from, to)) return false;

    // Where the source's visible part lands, cut to the context.
    const int64_t shiftX = to.originX + point[0] - from.originX;
    const int64_t shiftY = to.originY + point[1] - from.originY;
    const int64_t x0 = Clamp(from.x0 + shiftX, to.x0, to.x1);
    const int64_t y0 = Clamp(from.y0 + shiftY, to.y0, to.y1);
    const int64_t x1 = Clamp(from.x1 + shiftX, x0, to.x1);
    const int64_t y1 = Clamp(from.y1 + shiftY, y0, to.y1);
    if (x0 >= x1 || y0 >= y1) return true;

    const SourcePixels pixels = ReadSource(from, to);
    const size_t rowBytes = static_cast<size_t>((x1 - x0) * to.bytesPerPixel);
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t* in = pixels.base + (row - shiftY - from.y0) * pixels.stride +
                            (x0 - shiftX - from.x0) * static_cast<int64_t>(from.bytesPerPixel);
        std::memcpy(PixelAt(to, x0, row), in, rowBytes);
    }
    return true;
}

bool IsTexture(const QvRaster* raster) {
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    return type == qvRASTERTYPETEXTURE || type == qvRASTERTYPECAMERATEXTURE;
}

void ClearLockBits(QvRaster* raster, uint8_t bits) {
    raster->privateFlags &= static_cast<uint8_t>(~bits);
}

}  // namespace

uint32_t _qvXbRasterBytesPerPixel(uint32_t format) { return BytesPerPixel(format); }
uint32_t _qvXbRasterMipLevels(int32_t width, int32_t height, uint32_t format) {
    return static_cast<uint32_t>(MipLevelCount(width, height, format));
}
uint64_t _qvXbRasterLevelsBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                uint32_t levels) {
    return LevelsBytes(width, height, bytesPerPixel, levels);
}
QvRaster* _qvXbRasterPixelOwner(const QvRaster* raster) { return PixelOwner(raster); }

bool _qvXbRasterRegisterExtension() {
    xbRasterExtOffset = QvRasterRegisterPlugin(static_cast<int32_t>(sizeof(QvXbRasterExt)),
                                               qvDEVICEPLUGINID, nullptr, nullptr, nullptr);
    return xbRasterExtOffset >= 0;
}

bool _qvXbVideoOpen() {
    gfx::D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = qvXBFRAMEWIDTH;
    parameters.BackBufferHeight = qvXBFRAMEHEIGHT;
    parameters.BackBufferFormat = gfx::D3DFMT_LIN_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = gfx::D3DFMT_D24S8;
    parameters.FullScreen_PresentationInterval = qvXBPRESENTIMMEDIATE;
    gfx::D3DDevice* device = nullptr;
    if (gfx::Direct3DCreate8() != nullptr &&
        gfx::Direct3D_CreateDevice(0, 1, 0x40, &parameters, &device) == gfx::D3D_OK)
        return true;
    gfx::Direct3D_Release();
    // The failed request names only its code: say what could not be had.
    char text[160];
    std::snprintf(text, sizeof text,
                  "The graphics device could not get the memory for a %u x %u frame buffer",
                  qvXBFRAMEWIDTH, qvXBFRAMEHEIGHT);
    QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text);
    return false;
}

void _qvXbVideoClose() {
    rasterContext = nullptr;
    gfx::D3DDevice_Release();
    gfx::Direct3D_Release();
}

void _qvXbRasterForgetContext() { rasterContext = nullptr; }

bool _qvXbRasterCreate(void* /*out*/, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr || xbRasterExtOffset < 0) return false;
    const uint32_t flags = static_cast<uint32_t>(number);
    QVASSERT(qvMAXTEXTURESIZE >= raster->width);
    QVASSERT(qvMAXTEXTURESIZE >= raster->height);

    raster->stride = 0;
    raster->cType = static_cast<uint8_t>(flags & qvRASTERTYPEMASK);
    raster->cFlags = static_cast<uint8_t>(flags & 0xF8);
    std::memset(raster->deviceData, 0, sizeof raster->deviceData);
    raster->deviceData[qvXBRASTERMIPLEVELS] =
        static_cast<uint32_t>(MipLevelCount(raster->width, raster->height, flags));
    if (!GetRasterFormat(raster, flags)) return false;
    if (raster->width < 0 || raster->height < 0) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
        return false;
    }
    // An empty raster has nothing to allocate; it is treated as one made
    // without pixels from now on.
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags |= qvRASTERDONTALLOCATE;
        return true;
    }
    if (raster->cFlags & qvRASTERDONTALLOCATE) return true;

    const uint32_t format = static_cast<uint32_t>(raster->cFormat) << 8;
    const uint32_t bytesPerPixel = BytesPerPixel(format);
    const uint32_t width = static_cast<uint32_t>(raster->width);
    const uint32_t height = static_cast<uint32_t>(raster->height);
    if (raster->cType == qvRASTERTYPEZBUFFER &&
        static_cast<uint64_t>(width) * bytesPerPixel < minimumZBufferPitch) {
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "The minimun pitch for a ZBuffer is 64.");
        return false;
    }

    const uint64_t bytes = LevelsBytes(width, height, bytesPerPixel,
                                       raster->deviceData[qvXBRASTERMIPLEVELS]);
    const uint32_t pixelOffset =
        bytes <= UINT32_MAX ? _qvXbMemoryPhysicalAlloc(static_cast<uint32_t>(bytes), textureAlignment)
                            : 0;
    uint32_t paletteOffset = 0;
    const bool palettised = (format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) != 0;
    if (pixelOffset != 0 && palettised) {
        paletteOffset = _qvXbMemoryPhysicalAlloc(paletteBytes, paletteAlignment);
        if (paletteOffset == 0) _qvXbMemoryPhysicalFree(pixelOffset);
    }
    if (pixelOffset == 0 || (palettised && paletteOffset == 0)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NOMEM,
                static_cast<int32_t>(bytes < INT32_MAX ? bytes : INT32_MAX));
        return false;
    }

    QvXbRasterExt* ext = Ext(raster);
    ext->pixelOffset = pixelOffset;
    ext->paletteOffset = paletteOffset;
    ext->dataSize = static_cast<uint32_t>(bytes);
    ext->width = width;
    ext->height = height;
    ext->format = format;
    return true;
}

bool _qvXbRasterDestroy(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr) return false;
    if (raster == rasterContext) rasterContext = nullptr;
    // The texture render state must not keep a raster that is going away.
    _qvXbRenderStateTextureRasterPurge(raster);
    if (raster->parent != raster || (raster->cFlags & qvRASTERDONTALLOCATE)) return true;

    switch (raster->cType & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA:
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE: {
            if (xbRasterExtOffset < 0) return false;
            QvXbRasterExt* ext = Ext(raster);
            _qvXbMemoryPhysicalFree(ext->pixelOffset);
            if (ext->paletteOffset != 0) _qvXbMemoryPhysicalFree(ext->paletteOffset);
            std::memset(ext, 0, sizeof *ext);
            return true;
        }
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
}

bool _qvXbSetRasterContext(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr) return false;
    rasterContext = raster;
    return true;
}

bool _qvXbRasterSubRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* subRaster = static_cast<QvRaster*>(out);
    const auto* raster = static_cast<const QvRaster*>(inOut);
    if (subRaster == nullptr || raster == nullptr) return false;
    subRaster->stride = raster->stride;
    subRaster->depth = raster->depth;
    subRaster->cType = raster->cType;
    subRaster->cFormat = raster->cFormat;
    return true;
}

bool _qvXbRasterClearRect(void* /*out*/, void* inOut, int32_t number) {
    const auto* rect = static_cast<const QvRect*>(inOut);
    Surface surface;
    if (rect == nullptr || !GetSurface(rasterContext, &surface)) return false;
    FillRect(surface, rect->x, rect->y, rect->w, rect->h, static_cast<uint32_t>(number));
    return true;
}

bool _qvXbRasterClear(void* /*out*/, void* /*inOut*/, int32_t number) {
    Surface surface;
    if (!GetSurface(rasterContext, &surface)) return false;
    FillRect(surface, surface.x0 - surface.originX, surface.y0 - surface.originY,
             surface.x1 - surface.x0, surface.y1 - surface.y0, static_cast<uint32_t>(number));
    return true;
}

bool _qvXbRasterLock(void* out, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr) return false;
    const uint32_t level = (static_cast<uint32_t>(number) >> 8) & 0xFF;
    const uint32_t lockMode = static_cast<uint32_t>(number) & 0xFF;
    uint8_t lockBits = 0;
    if (lockMode & qvRASTERLOCKREAD) lockBits |= qvRASTERPIXELLOCKEDREAD;
    if (lockMode & qvRASTERLOCKWRITE) lockBits |= qvRASTERPIXELLOCKEDWRITE;

    // A lock must be for reading or writing, of a raster not locked already
    // (its saved level-0 size would be lost), of a type that has pixels.
    QvRaster* owner = PixelOwner(raster);
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    if (lockBits == 0 || (raster->privateFlags & (qvRASTERPIXELLOCKED | qvRASTERDEVICEPRIVATE)) ||
        owner == nullptr ||
        type == 3 || type > qvRASTERTYPECAMERATEXTURE) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERLOCKREQ);
        return false;
    }
    const QvXbRasterExt* ext = Ext(owner);
    if (level >= owner->deviceData[qvXBRASTERMIPLEVELS] || (raster != owner && level != 0)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERMIPLEVEL);
        return false;
    }

    const uint32_t bytesPerPixel = BytesPerPixel(ext->format);
    const uint32_t levelWidth = LevelSide(ext->width, level);
    const uint32_t levelHeight = LevelSide(ext->height, level);
    const uint64_t stride = static_cast<uint64_t>(levelWidth) * bytesPerPixel;
    const uint64_t levelStart = LevelsBytes(ext->width, ext->height, bytesPerPixel, level);
    const uint64_t levelBytes = stride * levelHeight;
    if (bytesPerPixel == 0 || levelStart + levelBytes > ext->dataSize) return false;
    uint8_t* allLevels = gfx::PhysicalView(ext->pixelOffset, ext->dataSize);
    if (allLevels == nullptr) return false;

    uint8_t* pixels = allLevels + levelStart;
    if (raster != owner) {
        // A sub-raster must lie inside its owner's pixels.
        const int64_t x = raster->offsetX, y = raster->offsetY;
        if (x < 0 || y < 0 || raster->width < 0 || raster->height < 0 ||
            x + raster->width > ext->width || y + raster->height > ext->height) {
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERLOCKREQ);
            return false;
        }
        pixels += static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x) * bytesPerPixel;
    } else if (IsTexture(raster)) {
        raster->deviceData[qvXBRASTERSAVEDWIDTH] = static_cast<uint32_t>(raster->width);
        raster->deviceData[qvXBRASTERSAVEDHEIGHT] = static_cast<uint32_t>(raster->height);
        raster->width = static_cast<int32_t>(levelWidth);
        raster->height = static_cast<int32_t>(levelHeight);
        raster->privateFlags |= qvRASTERDEVICEPRIVATE;
    }

    raster->deviceData[qvXBRASTERLOCKEDLEVEL] = level;
    raster->privateFlags |= lockBits;
    owner->privateFlags |= lockBits;
    raster->pixels = pixels;
    raster->stride = static_cast<int32_t>(stride);
    *static_cast<uint8_t**>(out) = pixels;
    return true;
}

bool _qvXbRasterUnlock(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    // A texture level's size stays swapped in until its own unlock, even when
    // a sub-raster's unlock has cleared the lock bits it shares.
    if (raster == nullptr ||
        !(raster->privateFlags & (qvRASTERPIXELLOCKED | qvRASTERDEVICEPRIVATE)))
        return false;
    // A written top level of an automatically mipmapped raster has its lower
    // levels made again once the lock is gone.
    const bool generateMipmaps =
        (raster->privateFlags & qvRASTERPIXELLOCKEDWRITE) && raster->parent == raster &&
        raster->deviceData[qvXBRASTERLOCKEDLEVEL] == 0 &&
        ((static_cast<uint32_t>(raster->cFormat) << 8) & qvRASTERFORMATAUTOMIPMAP);
    // The pixels were written in place: nothing to copy back.
    if (raster->privateFlags & qvRASTERDEVICEPRIVATE) {
        raster->width = static_cast<int32_t>(raster->deviceData[qvXBRASTERSAVEDWIDTH]);
        raster->height = static_cast<int32_t>(raster->deviceData[qvXBRASTERSAVEDHEIGHT]);
    }
    ClearLockBits(raster, qvRASTERPIXELLOCKED | qvRASTERDEVICEPRIVATE);
    if (raster->parent != nullptr) ClearLockBits(raster->parent, qvRASTERPIXELLOCKED);
    raster->pixels = nullptr;
    if (generateMipmaps) QvTextureRasterGenerateMipmaps(raster, nullptr);
    return true;
}

bool _qvXbRasterLockPalette(void* out, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr) return false;
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    uint8_t lockBits = 0;
    if (number & qvRASTERLOCKREAD) lockBits |= qvRASTERPALETTELOCKEDREAD;
    if (number & qvRASTERLOCKWRITE) lockBits |= qvRASTERPALETTELOCKEDWRITE;
    QvRaster* owner = PixelOwner(raster);
    uint8_t* palette = nullptr;
    if (owner != nullptr && lockBits != 0 &&
        (type == qvRASTERTYPENORMAL || type == qvRASTERTYPETEXTURE ||
         type == qvRASTERTYPECAMERATEXTURE))
        palette = gfx::PhysicalView(Ext(owner)->paletteOffset, paletteBytes);
    if (palette == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERLOCKREQ);
        return false;
    }
    raster->privateFlags |= lockBits;
    raster->palette = palette;
    *static_cast<uint8_t**>(out) = palette;
    return true;
}

bool _qvXbRasterUnlockPalette(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr) return false;
    ClearLockBits(raster, qvRASTERPALETTELOCKED);
    raster->palette = nullptr;
    return true;
}

bool _qvXbRasterRender(void* out, void* inOut, int32_t /*number*/) {
    return RenderAt(static_cast<QvRaster*>(out), static_cast<const int32_t*>(inOut));
}

bool _qvXbRasterRenderFast(void* out, void* inOut, int32_t /*number*/) {
    return RenderAt(static_cast<QvRaster*>(out), static_cast<const int32_t*>(inOut));
}

bool _qvXbRasterRenderScaled(void* out, void* inOut, int32_t /*number*/) {
    auto* source = static_cast<QvRaster*>(out);
    const auto* rect = static_cast<const QvRect*>(inOut);
    Surface from, to;
    if (source == nullptr || rect == nullptr || !GetSurface(rasterContext, &to) ||
        !GetSurface(source, &from))
        return false;
    if (!RenderCombinationSupported(source, from, to)) return false;

    // Nearest pixel: destination pixel i of the rectangle takes source pixel
    // i * source size / rectangle size.
    const int64_t sourceWidth = from.x1 - from.x0;
    const int64_t sourceHeight = from.y1 - from.y0;
    if (rect->w <= 0 || rect->h <= 0 || sourceWidth == 0 || sourceHeight == 0) return true;
    const int64_t left = to.originX + rect->x;
    const int64_t top = to.originY + rect->y;
    const int64_t x0 = Clamp(left, to.x0, to.x1);
    const int64_t y0 = Clamp(top, to.y0, to.y1);
    const int64_t x1 = Clamp(left + rect->w, x0, to.x1);
    const int64_t y1 = Clamp(top + rect->h, y0, to.y1);

    const SourcePixels pixels = ReadSource(from, to);
    for (int64_t row = y0; row < y1; ++row) {
        const int64_t sourceRow = (row - top) * sourceHeight / rect->h;
        uint8_t* outPixel = PixelAt(to, x0, row);
        for (int64_t column = x0; column < x1; ++column, outPixel += to.bytesPerPixel) {
            const int64_t sourceColumn = (column - left) * sourceWidth / rect->w;
            std::memcpy(outPixel,
                        pixels.base + sourceRow * pixels.stride +
                            sourceColumn * static_cast<int64_t>(from.bytesPerPixel),
                        to.bytesPerPixel);
        }
    }
    return true;
}

bool _qvXbRasterShowRaster(void* out, void* /*inOut*/, int32_t number) {
    auto* raster = static_cast<QvRaster*>(out);
    if (raster == nullptr) return false;
    // Changing the presentation interval costs the device a reprogramming.
    const uint32_t interval = (number & 1) ? qvXBPRESENTWAIT : qvXBPRESENTIMMEDIATE;
    if (gfx::D3DDevice_GetRenderState(gfx::D3DRS_PRESENTATIONINTERVAL) != interval)
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_PRESENTATIONINTERVAL, interval);

    // The back buffer is the shown raster's top-level raster.
    QvRaster* owner = PixelOwner(raster);
    if (owner == nullptr) return false;
    const QvXbRasterExt* ext = Ext(owner);
    if (BytesPerPixel(ext->format) != 4) return false;
    const uint64_t rowBytes = uint64_t{ext->width} * 4;
    const uint8_t* pixels = gfx::PhysicalView(ext->pixelOffset, static_cast<uint32_t>(rowBytes * ext->height));
    if (pixels == nullptr) return false;

    // Its pixels go into the device's back buffer, clipped; the rest is black.
    gfx::D3DSurface* back = nullptr;
    if (gfx::D3DDevice_GetBackBuffer(0, &back) != gfx::D3D_OK) return false;
    gfx::D3DSURFACE_DESC desc{};
    gfx::D3DLOCKED_RECT locked{};
    const bool ready = gfx::D3DSurface_GetDesc(back, &desc) == gfx::D3D_OK &&
                       gfx::D3DSurface_LockRect(back, &locked, nullptr, gfx::D3DLOCK_TILED) == gfx::D3D_OK;
    if (ready) {
        const uint64_t columns = std::min<uint64_t>(ext->width, desc.Width);
        for (uint32_t y = 0; y < desc.Height; ++y) {
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + uint64_t{y} * static_cast<uint32_t>(locked.Pitch);
            std::memset(row, 0, uint64_t{desc.Width} * 4);
            if (y < ext->height) std::memcpy(row, pixels + y * rowBytes, columns * 4);
        }
    }
    gfx::D3DResource_Release(back);
    return ready && gfx::D3DDevice_Swap(0) == gfx::D3D_OK;
}

bool _qvXbRasterGetMipLevels(void* out, void* inOut, int32_t /*number*/) {
    const auto* raster = static_cast<const QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr) return false;
    *static_cast<int32_t*>(out) = static_cast<int32_t>(raster->deviceData[qvXBRASTERMIPLEVELS]);
    return true;
}
