// Raster blits and clears on the device: the raster context, copies between
// surfaces of one format, textured quads written straight into the command
// stream, and clears by the context's type.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrasterimpl.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

// The raster that clears and renders write to.
QvRaster* rasterContext = nullptr;

// Engine render-state values the quad uses.
constexpr uintptr_t blendZero = 1, blendOne = 2, blendSrcAlpha = 5, blendInvSrcAlpha = 6;
constexpr uintptr_t filterNearest = 1, filterLinear = 2;
constexpr uintptr_t addressClamp = 3;
constexpr uintptr_t cullNone = 1;

constexpr uint32_t pushBeginEnd = 0x000417FC;
constexpr uint32_t pushQuadVertices = 0x40601818;  // 24 words of inline vertices
constexpr uint32_t quadPushWords = 29;

constexpr uint32_t clearDepth = 0x01;
constexpr uint32_t clearColour = 0xF0;

int32_t TypeOf(const QvRaster* raster) { return raster->cType & qvRASTERTYPEMASK; }

// A raster's place inside its top raster (a top raster is at 0, 0).
int32_t OriginX(const QvRaster* raster) { return raster == raster->parent ? 0 : raster->offsetX; }
int32_t OriginY(const QvRaster* raster) { return raster == raster->parent ? 0 : raster->offsetY; }

// A surface of a top raster, with a reference the caller releases: a camera
// gives the current back buffer, anything else level 0 of its texture (of
// the current face of a cube).
gfx::D3DSurface* SurfaceOf(QvRaster* top) {
    gfx::D3DSurface* surface = nullptr;
    if (TypeOf(top) == qvRASTERTYPECAMERA) {
        if (gfx::D3DDevice_GetBackBuffer(0, &surface) != gfx::D3D_OK) return nullptr;
        return surface;
    }
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(top);
    if (ext == nullptr || ext->resource == nullptr || TypeOf(top) == qvRASTERTYPEZBUFFER)
        return nullptr;
    const gfx::HRESULT got =
        ext->cube ? gfx::D3DCubeTexture_GetCubeMapSurface(
                        static_cast<gfx::D3DCubeTexture*>(ext->resource), ext->face, 0, &surface)
                  : gfx::D3DTexture_GetSurfaceLevel(static_cast<gfx::D3DTexture*>(ext->resource),
                                                    0, &surface);
    return got == gfx::D3D_OK ? surface : nullptr;
}

// Copies the source's rectangle to the point in the context, cut to both top
// rasters. Only between equal formats; false (without an error) otherwise.
bool XbRasterCopyQuad(QvRaster* source, const int32_t* point) {
    QvRaster* from = source->parent;
    QvRaster* to = rasterContext->parent;
    if (from == nullptr || to == nullptr || from->cFormat != to->cFormat) return false;

    int64_t sx = OriginX(source), sy = OriginY(source);
    int64_t w = source->width, h = source->height;
    int64_t dx = int64_t{point[0]} + OriginX(rasterContext);
    int64_t dy = int64_t{point[1]} + OriginY(rasterContext);
    // Cut the left and top edges, then the sizes, against both surfaces.
    const int64_t cutX = std::max({int64_t{0}, -sx, -dx});
    const int64_t cutY = std::max({int64_t{0}, -sy, -dy});
    sx += cutX, dx += cutX, w -= cutX;
    sy += cutY, dy += cutY, h -= cutY;
    w = std::min({w, int64_t{from->width} - sx, int64_t{to->width} - dx});
    h = std::min({h, int64_t{from->height} - sy, int64_t{to->height} - dy});
    if (w <= 0 || h <= 0) return false;

    gfx::D3DSurface* sourceSurface = SurfaceOf(from);
    gfx::D3DSurface* targetSurface = SurfaceOf(to);
    bool copied = false;
    if (sourceSurface != nullptr && targetSurface != nullptr) {
        _qvXbFlushCacheBuffer();
        const gfx::RECT rect = {static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                                static_cast<int32_t>(sx + w), static_cast<int32_t>(sy + h)};
        const gfx::POINT at = {static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
        copied = gfx::D3DDevice_CopyRects(sourceSurface, &rect, 1, targetSurface, &at) ==
                 gfx::D3D_OK;
    }
    if (sourceSurface != nullptr) gfx::D3DResource_Release(sourceSurface);
    if (targetSurface != nullptr) gfx::D3DResource_Release(targetSurface);
    return copied;
}

// The context's rectangle inside its top raster, cut to it, as a viewport.
gfx::D3DVIEWPORT8 ViewportOf(const QvRaster* raster, int64_t x, int64_t y, int64_t w, int64_t h) {
    const QvRaster* top = raster->parent;
    const int64_t x0 = std::clamp<int64_t>(x, 0, top->width);
    const int64_t y0 = std::clamp<int64_t>(y, 0, top->height);
    const int64_t x1 = std::clamp<int64_t>(x + std::max<int64_t>(w, 0), x0, top->width);
    const int64_t y1 = std::clamp<int64_t>(y + std::max<int64_t>(h, 0), y0, top->height);
    return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
            static_cast<uint32_t>(y1 - y0), 0.0f, 1.0f};
}

// Draws into the context's top raster: its texture's level (or face) for a
// camera texture, else the default target. The depth buffer stays as the
// camera set it, for the draws that follow in its update.
void SetQuadRenderTarget(QvRaster* top) {
    const QvXbStateCache* cache = _qvXbGetStateCache();
    gfx::D3DSurface* depth = cache->renderTarget != nullptr
                                 ? cache->depthStencil
                                 : _QvXbDeviceGlobals.defaultDepthSurface;
    if (TypeOf(top) == qvRASTERTYPECAMERATEXTURE) {
        gfx::D3DSurface* level = SurfaceOf(top);
        if (level != nullptr) {
            QvXboxSetRenderTarget(level, depth);
            gfx::D3DResource_Release(level);
        }
        return;
    }
    QvXboxSetRenderTarget(_QvXbDeviceGlobals.defaultColourSurface, depth);
}

// The engine states the quad changes, in the order they are saved and put
// back; the texture raster (a pointer) comes last.
constexpr int32_t quadStates[] = {
    qvRENDERSTATESRCBLEND,  qvRENDERSTATEDESTBLEND,     qvRENDERSTATEVERTEXALPHAENABLE,
    qvRENDERSTATEFOGENABLE, qvRENDERSTATECULLMODE,      qvRENDERSTATETEXTUREFILTER,
    qvRENDERSTATETEXTUREADDRESSU, qvRENDERSTATETEXTUREADDRESSV};

void SetState(int32_t state, uintptr_t value) {
    _qvXbSetRenderState(state, reinterpret_cast<void*>(value));
}

// One vertex of the quad: position (x, y, 0, 1) and texture coordinates.
float* PutVertex(float* at, double x, double y, double u, double v) {
    at[0] = static_cast<float>(x);
    at[1] = static_cast<float>(y);
    at[2] = 0.0f;
    at[3] = 1.0f;
    at[4] = static_cast<float>(u);
    at[5] = static_cast<float>(v);
    return at + 6;
}

// Draws the source (its top raster's texture) as one quad into the context:
// at the point with the source's size, or over the rectangle.
bool XbRasterRenderQuad(QvRaster* source, const int32_t* point, const QvRect* rect, bool blend) {
    QvRaster* target = rasterContext->parent;
    QvRaster* texture = source->parent;
    SetQuadRenderTarget(target);
    const int64_t ox = OriginX(rasterContext), oy = OriginY(rasterContext);
    const gfx::D3DVIEWPORT8 viewport =
        ViewportOf(rasterContext, ox, oy, rasterContext->width, rasterContext->height);
    gfx::D3DDevice_SetViewport(&viewport);
    _qvXbIm2DRenderSetVertexShader(false, true);
    QvXboxSetCurrentPixelShader(nullptr);

    uint32_t savedZEnable = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_ZENABLE, &savedZEnable);
    uint32_t saved[std::size(quadStates)] = {};
    for (size_t i = 0; i < std::size(quadStates); ++i) _qvXbGetRenderState(quadStates[i], &saved[i]);
    void* savedRaster = nullptr;
    _qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &savedRaster);

    QvXboxSetCachedRenderState(gfx::D3DRS_ZENABLE, 0);
    SetState(qvRENDERSTATESRCBLEND, blend ? blendSrcAlpha : blendOne);
    SetState(qvRENDERSTATEDESTBLEND, blend ? blendInvSrcAlpha : blendZero);
    SetState(qvRENDERSTATEVERTEXALPHAENABLE, 0);
    SetState(qvRENDERSTATEFOGENABLE, 0);
    SetState(qvRENDERSTATECULLMODE, cullNone);
    SetState(qvRENDERSTATETEXTUREFILTER, rect != nullptr ? filterLinear : filterNearest);
    SetState(qvRENDERSTATETEXTUREADDRESS, addressClamp);
    _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, texture);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG2);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG2, 2);  // texture
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG2, 2);
    _qvXbFlushCacheBuffer();

    // Positions in the target; texture coordinates in texels for a normal
    // (linear) source, else in parts of its top raster.
    const double x = ox + (rect != nullptr ? rect->x : point[0]);
    const double y = oy + (rect != nullptr ? rect->y : point[1]);
    const double w = rect != nullptr ? rect->w : source->width;
    const double h = rect != nullptr ? rect->h : source->height;
    const double sx = OriginX(source), sy = OriginY(source);
    const double sw = source->width, sh = source->height;
    double u0, v0, u1, v1;
    if (TypeOf(source) == qvRASTERTYPENORMAL) {
        u0 = sx + 0.5, v0 = sy + 0.5, u1 = sx + sw, v1 = sy + sh;
    } else {
        const double tw = texture->width, th = texture->height;
        u0 = sx / tw, v0 = sy / th, u1 = (sx + sw) / tw, v1 = (sy + sh) / th;
    }
    bool drawn = false;
    if (uint32_t* words = gfx::D3DDevice_BeginPush(quadPushWords)) {
        words[0] = pushBeginEnd;
        words[1] = gfx::D3DPT_QUADLIST;
        words[2] = pushQuadVertices;
        float* at = reinterpret_cast<float*>(words + 3);
        at = PutVertex(at, x, y, u0, v0);
        at = PutVertex(at, x, y + h, u0, v1);
        at = PutVertex(at, x + w, y + h, u1, v1);
        PutVertex(at, x + w, y, u1, v0);
        words[27] = pushBeginEnd;
        words[28] = 0;
        drawn = gfx::D3DDevice_EndPush(words + quadPushWords) == gfx::D3D_OK;
    }

    QvXboxSetCachedRenderState(gfx::D3DRS_ZENABLE, savedZEnable);
    for (size_t i = 0; i < std::size(quadStates); ++i) SetState(quadStates[i], saved[i]);
    _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, savedRaster);
    return drawn;
}

bool Refuse() {
    QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "SRC, DST Raster render combination not supported");
    return false;
}

// What a render does by the context's type, then the source's.
bool XbRasterRenderGeneric(QvRaster* source, const int32_t* point, const QvRect* rect,
                           bool blend) {
    if (source == nullptr || source->parent == nullptr || rasterContext == nullptr ||
        rasterContext->parent == nullptr)
        return false;
    const bool scaled = rect != nullptr;
    const int32_t from = TypeOf(source);
    switch (TypeOf(rasterContext)) {
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPETEXTURE:
            if (from == qvRASTERTYPEZBUFFER) return Refuse();
            if (from != qvRASTERTYPENORMAL && from != qvRASTERTYPECAMERA &&
                from != qvRASTERTYPETEXTURE && from != qvRASTERTYPECAMERATEXTURE)
                return true;
            return scaled ? Refuse() : XbRasterCopyQuad(source, point);
        case qvRASTERTYPECAMERA:
        case qvRASTERTYPECAMERATEXTURE:
            if (from == qvRASTERTYPENORMAL || from == qvRASTERTYPETEXTURE ||
                from == qvRASTERTYPECAMERATEXTURE)
                return XbRasterRenderQuad(source, point, rect, blend);
            if (from == qvRASTERTYPECAMERA && !scaled) return XbRasterCopyQuad(source, point);
            return Refuse();
        default:
            return Refuse();
    }
}

// Fills the whole of a locked level by the raster's depth.
bool FillLocked(uint8_t* pixels, const QvRaster* raster, uint32_t value) {
    const int64_t stride = raster->stride;
    if (value == 0) {
        std::memset(pixels, 0, static_cast<size_t>(stride * raster->height));
        return true;
    }
    switch (raster->depth) {
        case 4:
        case 8:
            std::memset(pixels, static_cast<int>(value & 0xFF),
                        static_cast<size_t>(stride * raster->height));
            return true;
        case 16:
        case 24:
        case 32: {
            // A 24-bit raster keeps its pixels in 32-bit words when its rows
            // have room for them.
            const int64_t bytes = raster->depth == 16                   ? 2
                                  : stride >= int64_t{raster->width} * 4 ? 4
                                                                         : 3;
            for (int64_t row = 0; row < raster->height; ++row) {
                uint8_t* out = pixels + row * stride;
                for (int64_t x = 0; x < raster->width; ++x, out += bytes)
                    std::memcpy(out, &value, static_cast<size_t>(bytes));
            }
            return true;
        }
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERDEPTH);
            return false;
    }
}

bool _qvXbRasterClearGeneric(const QvRect& rect, uint32_t value) {
    if (rasterContext == nullptr || rasterContext->parent == nullptr) return false;
    QvRaster* raster = rasterContext;
    switch (TypeOf(raster)) {
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE: {
            if (raster->parent != raster || rect.x != 0 || rect.y != 0 ||
                rect.w != raster->width || rect.h != raster->height) {
                QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "Only the entire raster can be cleared");
                return false;
            }
            const bool lockHere = (raster->privateFlags & qvRASTERPIXELLOCKEDWRITE) == 0;
            uint8_t* pixels = raster->pixels;
            if (lockHere &&
                !_qvXbRasterLock(&pixels, raster, qvRASTERLOCKWRITE | qvXBRASTERLOCKRAW))
                return false;
            const bool filled = pixels != nullptr && FillLocked(pixels, raster, value);
            if (lockHere) _qvXbRasterUnlock(nullptr, raster, 0);
            return filled;
        }
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA: {
            const gfx::D3DVIEWPORT8 viewport =
                ViewportOf(raster, int64_t{rect.x} + OriginX(raster),
                           int64_t{rect.y} + OriginY(raster), rect.w, rect.h);
            gfx::D3DDevice_SetViewport(&viewport);
            const bool camera = TypeOf(raster) == qvRASTERTYPECAMERA;
            return gfx::D3DDevice_Clear(0, nullptr, camera ? clearColour : clearDepth, value, 1.0f,
                                        0) == gfx::D3D_OK;
        }
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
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
    return rect != nullptr && _qvXbRasterClearGeneric(*rect, static_cast<uint32_t>(number));
}

bool _qvXbRasterClear(void* /*out*/, void* /*inOut*/, int32_t number) {
    if (rasterContext == nullptr) return false;
    const QvRect whole = {0, 0, rasterContext->width, rasterContext->height};
    return _qvXbRasterClearGeneric(whole, static_cast<uint32_t>(number));
}

bool _qvXbRasterRender(void* out, void* inOut, int32_t /*number*/) {
    const auto* point = static_cast<const int32_t*>(inOut);
    return point != nullptr &&
           XbRasterRenderGeneric(static_cast<QvRaster*>(out), point, nullptr, true);
}

bool _qvXbRasterRenderFast(void* out, void* inOut, int32_t /*number*/) {
    const auto* point = static_cast<const int32_t*>(inOut);
    return point != nullptr &&
           XbRasterRenderGeneric(static_cast<QvRaster*>(out), point, nullptr, false);
}

bool _qvXbRasterRenderScaled(void* out, void* inOut, int32_t /*number*/) {
    const auto* rect = static_cast<const QvRect*>(inOut);
    return rect != nullptr && XbRasterRenderGeneric(static_cast<QvRaster*>(out), nullptr, rect, true);
}
