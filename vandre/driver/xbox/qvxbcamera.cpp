// Camera paths of the device: render targets, clears, view and projection.
#include "vandre/driver/xbox/qvxbcamera.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

// Set by begin update and cleared by end update. It is a plain pointer with no ownership, so the
// camera has to outlive the update.
QvCamera* currentCamera = nullptr;
// Identity at load; only the elements the camera sets are ever written.
gfx::D3DMATRIX projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Engine clear modes to the device's clear flags.
constexpr uint32_t clearFlagTable[8] = {0, 0xF0, 0x01, 0xF1, 0x02, 0xF2, 0x03, 0xF3};

// Device render states and values the clear by quads uses.
constexpr uint32_t rsStencilEnable = 144, rsStencilFail = 145, rsStencilZFail = 68,
                   rsStencilPass = 69, rsStencilFunc = 70, rsStencilRef = 71, rsStencilMask = 72,
                   rsStencilWriteMask = 73, rsColourWriteEnable = 67, rsTextureFactor = 148;
// In the table of eight stencil states these make the test pass for each pixel and write the
// reference value, so the quad sets the stencil whatever it held before.
constexpr uint32_t stencilReplace = 0x1E01, compareAlways = 0x207, allChannels = 0x01010101;
constexpr uint32_t tssColourOp = 12, tssColourArg2 = 15, tssAlphaOp = 16, tssAlphaArg2 = 19;
constexpr uint32_t selectArg2 = 3;
constexpr uint32_t tssTextureTransformFlags = 21, tssTexCoordIndex = 28;
constexpr uint32_t rsFogStart = 94, rsFogEnd = 95;

// The push-buffer words of one inline quad.
constexpr uint32_t pushBeginEnd = 0x000417FC, pushQuads = 8, pushEnd = 0;
constexpr uint32_t pushInlineVertices = 0x40401818;
constexpr uint32_t quadWords = 21;

// Render states and push-buffer words are 32-bit integers, so a float travels as its bit pattern:
// 1.0f becomes 0x3F800000. The copy through memcpy avoids the undefined behaviour of reading a
// float through an integer pointer.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Only the bits under the type mask are compared, so other bits set in cType do not disturb the
// answer.
bool IsCameraTexture(const QvRaster* raster) {
    return (raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPECAMERATEXTURE;
}

// The clear by quads: a pre-transformed quad over exactly the raster's
// rectangle, writing the colour through the texture factor, z when asked
// and the stencil through replace operations.
void XbClearWithQuads(QvRaster* raster, uint32_t colour, int32_t mode) {
    QvXboxSetCurrentVertexShader(gfx::D3DFVF_XYZRHW);
    QvXboxSetCurrentPixelShader(nullptr);
    // Engine render-state words are pointer-sized: state 1 is a raster.
    constexpr int32_t saved[] = {qvRENDERSTATETEXTURERASTER, qvRENDERSTATEZTESTENABLE,
                                 qvRENDERSTATEZWRITEENABLE,  qvRENDERSTATEVERTEXALPHAENABLE,
                                 qvRENDERSTATEFOGENABLE,     qvRENDERSTATECULLMODE};
    // The old values are all read before the first one is changed, and put back at the end, so the
    // caller's engine states survive the clear.
    uintptr_t savedValues[6] = {};
    for (int i = 0; i < 6; ++i) _qvXbGetRenderState(saved[i], &savedValues[i]);
    _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr);
    _qvXbSetRenderState(qvRENDERSTATEVERTEXALPHAENABLE, nullptr);
    _qvXbSetRenderState(qvRENDERSTATEFOGENABLE, nullptr);
    _qvXbSetRenderState(qvRENDERSTATEZTESTENABLE, nullptr);
    _qvXbSetRenderState(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(uintptr_t{1}));
    _qvXbSetRenderState(qvRENDERSTATEZWRITEENABLE,
                        reinterpret_cast<void*>(uintptr_t{(mode & 2) ? 1u : 0u}));

    // This list runs parallel to the values below and to the saved array: index i means the same
    // state in all three, so an entry added or moved in one must be moved in the others.
    constexpr uint32_t stencilStates[] = {rsStencilEnable, rsStencilFail, rsStencilZFail,
                                          rsStencilPass,   rsStencilFunc, rsStencilRef,
                                          rsStencilMask,   rsStencilWriteMask};
    uint32_t stencilSaved[8] = {};
    if (mode & 4) {
        const uint32_t values[] = {1,
                                   stencilReplace,
                                   stencilReplace,
                                   stencilReplace,
                                   compareAlways,
                                   _QvXbDeviceGlobals.stencilClear,
                                   0xFFFFFFFF,
                                   0xFFFFFFFF};
        for (int i = 0; i < 8; ++i) {
            // The cached value is taken before the forced write replaces it. Forced writes leave
            // the dirty marks alone, so the old values have to be forced back the same way after
            // the quad.
            QvXboxGetCachedRenderState(stencilStates[i], &stencilSaved[i]);
            _qvXbRenderStateForce(stencilStates[i], values[i]);
        }
    }
    // With no colour asked for, the quad is still drawn for its z or stencil, but no colour
    // channel is written.
    if (!(mode & 1)) QvXboxSetCachedRenderState(rsColourWriteEnable, 0);
    // The same number 3 serves twice below: as an operation it selects the second argument, and as
    // an argument it names the texture factor. Colour and alpha therefore reach the target exactly
    // as packed in the colour word.
    QvXboxSetCachedRenderState(rsTextureFactor, colour);
    for (const uint32_t type : {tssColourOp, tssColourArg2, tssAlphaOp, tssAlphaArg2})
        QvXboxSetCachedTextureStageState(0, type, selectArg2);

    // The quad goes straight into the push buffer and not through a draw wrapper, so nothing else
    // would flush the states set above. This has to come before the words are reserved.
    _qvXbFlushCacheBuffer();
    const float x0 = raster->offsetX, y0 = raster->offsetY;
    const float w = static_cast<float>(raster->width), h = static_cast<float>(raster->height);
    // For a raster at (64, 32) of 128 by 64 the corners are (64, 32), (64, 96), (192, 96) and
    // (192, 32): down the left side, then back up the right.
    const float corners[4][2] = {{x0, y0}, {x0, y0 + h}, {x0 + w, y0 + h}, {x0 + w, y0}};
    // The count must equal the words written below: 3 to open the quad, 4 corners of 4 words, and
    // 2 to close it, 21 in all.
    uint32_t* push = gfx::D3DDevice_BeginPush(quadWords);
    // If no space is given the quad is skipped, but the states below are restored all the same.
    if (push != nullptr) {
        uint32_t* word = push;
        *word++ = pushBeginEnd;
        *word++ = pushQuads;
        *word++ = pushInlineVertices;
        for (const auto& corner : corners) {
            *word++ = FloatBits(corner[0]);
            *word++ = FloatBits(corner[1]);
            *word++ = FloatBits(1.0f);
            *word++ = FloatBits(1000000.0f);
        }
        *word++ = pushBeginEnd;
        *word++ = pushEnd;
        // The device is handed the position just past the last word written.
        gfx::D3DDevice_EndPush(word);
    }

    if (mode & 4)
        for (int i = 0; i < 8; ++i) _qvXbRenderStateForce(stencilStates[i], stencilSaved[i]);
    if (!(mode & 1)) QvXboxSetCachedRenderState(rsColourWriteEnable, allChannels);
    for (int i = 0; i < 6; ++i)
        _qvXbSetRenderState(saved[i], reinterpret_cast<void*>(savedValues[i]));
}

// The view: the inverse of the camera's world matrix, mirrored in x to go
// from the engine's right-handed camera space to the device's left-handed one.
void LoadView(QvCamera* camera) {
    QvMatrix inverse;
    std::memset(&inverse, 0, sizeof inverse);
    QvFrame* frame = QvCameraGetFrame(camera);
    const QvMatrix* ltm = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    if (ltm == nullptr || QvMatrixInvert(&inverse, ltm) == nullptr) QvMatrixSetIdentity(&inverse);
    const QvV3d* rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
    gfx::D3DMATRIX view{};
    for (int r = 0; r < 4; ++r) {
        view.m[r][0] = -rows[r]->x;
        view.m[r][1] = rows[r]->y;
        view.m[r][2] = rows[r]->z;
        // The engine matrix supplies three components a row, so the fourth column is filled in
        // here: 0 for the three axes and 1 for the position.
        view.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    gfx::D3DDevice_SetTransform(gfx::D3DTS_VIEW, &view);
}

// Near and far planes must differ, since both projections divide by their distance. The matrix is
// kept between calls, so elements 11 and 15 are written in both branches to undo what the other
// kind left.
void LoadProjection(const QvCamera* camera) {
    float* m = &projection.m[0][0];
    m[0] = camera->recipViewWindow.x;
    m[5] = camera->recipViewWindow.y;
    m[8] = camera->viewOffset.x * camera->recipViewWindow.x;
    m[9] = camera->viewOffset.y * camera->recipViewWindow.y;
    // Cancels the offset term at depth 1: x gains offset times (z - 1) times the reciprocal
    // window, so the view offset shears the volume around that plane.
    m[12] = -m[8];
    m[13] = -m[9];
    const float n = camera->nearPlane, f = camera->farPlane;
    if (camera->projection == qvPARALLEL) {
        m[10] = 1.0f / (f - n);
        m[11] = 0.0f;
        m[15] = 1.0f;
    } else {
        m[10] = f / (f - n);
        m[11] = 1.0f;
        m[15] = 0.0f;
    }
    // Puts the near plane at depth 0. With near 1 and far 101, perspective gives m[10] = 1.01 and
    // m[14] = -1.01: z = 1 yields 0, and z = 101 yields 101, which divided by w = 101 is 1.
    m[14] = -m[10] * n;
    gfx::D3DDevice_SetTransform(gfx::D3DTS_PROJECTION, &projection);
}

}  // namespace

QvCamera* _qvXbCameraGetCurrent() { return currentCamera; }

// Climbs one parent only. The device resource is looked up on the raster this returns, while size
// and offset come from the raster passed in.
QvRaster* XbGetTopRaster(QvRaster* raster) { return raster != nullptr ? raster->parent : nullptr; }

// Resolves the depth surface first because colour and depth are bound as a pair. With no z buffer,
// or none with a resource, the target is bound with a null depth surface. Returns false when the
// camera has no frame buffer.
bool XbCameraToRenderTarget(QvCamera* camera) {
    gfx::D3DSurface* depth = nullptr;
    gfx::D3DSurface* depthLevel = nullptr;
    if (camera->zBuffer != nullptr) {
        QvRaster* top = XbGetTopRaster(camera->zBuffer);
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(top);
        if (ext != nullptr && ext->resource != nullptr) {
            if ((top->cType & qvRASTERTYPEMASK) == qvRASTERTYPEZBUFFER) {
                depth = static_cast<gfx::D3DSurface*>(ext->resource);
            } else if (gfx::D3DTexture_GetSurfaceLevel(static_cast<gfx::D3DTexture*>(ext->resource),
                                                       0, &depthLevel) == gfx::D3D_OK) {
                depth = depthLevel;
            }
        }
    }

    QvRaster* raster = camera->frameBuffer;
    QVASSERT(raster != 0);
    bool bound = false;
    if (raster != nullptr) {
        QvRaster* top = XbGetTopRaster(raster);
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(top);
        if (ext != nullptr && ext->resource != nullptr) {
            if (IsCameraTexture(raster)) {
                gfx::D3DSurface* level = nullptr;
                const gfx::HRESULT got =
                    ext->cube ? gfx::D3DCubeTexture_GetCubeMapSurface(
                                    static_cast<gfx::D3DCubeTexture*>(ext->resource), ext->face, 0,
                                    &level)
                              : gfx::D3DTexture_GetSurfaceLevel(
                                    static_cast<gfx::D3DTexture*>(ext->resource), 0, &level);
                if (got == gfx::D3D_OK) {
                    QvXboxSetRenderTarget(level, depth);
                    // Getting a surface level adds a reference, so it is given back once the
                    // target has been switched.
                    gfx::D3DResource_Release(level);
                }
            } else {
                QvXboxSetRenderTarget(static_cast<gfx::D3DSurface*>(ext->resource), depth);
            }
        }
        // Must follow the target switch, because Direct3D resets the viewport to the whole surface
        // when the target changes. A sub-raster is confined to its own rectangle this way.
        gfx::D3DVIEWPORT8 viewport = {static_cast<uint32_t>(raster->offsetX),
                                      static_cast<uint32_t>(raster->offsetY),
                                      static_cast<uint32_t>(raster->width),
                                      static_cast<uint32_t>(raster->height),
                                      0.0f,
                                      1.0f};
        gfx::D3DDevice_SetViewport(&viewport);
        bound = true;
    }
    // The depth level is held until after the switch, and released on the path without a frame
    // buffer too.
    if (depthLevel != nullptr) gfx::D3DResource_Release(depthLevel);
    return bound;
}

// Here the camera arrives in out and the colour in inOut, unlike begin update, which takes its
// camera from inOut. The colour may be null unless the image is to be cleared.
bool _qvXbCameraClear(void* out, void* inOut, int32_t number) {
    auto* camera = static_cast<QvCamera*>(out);
    const auto* color = static_cast<const QvRGBA*>(inOut);
    if (camera == nullptr || !XbCameraToRenderTarget(camera)) return false;
    int32_t mode = number & 7;
    uint32_t colour = 0;
    if (mode & qvCAMERACLEARIMAGE) {
        QVCHECK(NULL != color, false);
        // Packed as alpha, red, green, blue from the top byte: alpha 255, red 16, green 32, blue
        // 48 gives 0xFF102030.
        colour = (uint32_t{color->alpha} << 24) | (uint32_t{color->red} << 16) |
                 (uint32_t{color->green} << 8) | color->blue;
    }
    QvRaster* raster = camera->frameBuffer;
    QVCHECK(raster != 0, false);
    if (IsCameraTexture(raster) && raster->parent != raster) {
        XbClearWithQuads(raster, colour, mode);
        return true;
    }
    // A 32-bit depth buffer holds stencil beside z, so clearing its z also clears its stencil. The
    // quad path has already returned, and clears stencil only when asked.
    if ((mode & qvCAMERACLEARZ) && _QvXbDeviceGlobals.depthBufferBits == 32)
        mode |= qvCAMERACLEARSTENCIL;
    // With no rectangles given the device clears the viewport, which was set when the target was
    // bound. The mode indexes the flag table: mode 3 picks 0xF1, which is 0xF0 and 0x01 together.
    gfx::D3DDevice_Clear(0, nullptr, clearFlagTable[mode], colour, 1.0f,
                         _QvXbDeviceGlobals.stencilClear);
    return true;
}

bool _qvXbCameraBeginUpdate(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* camera = static_cast<QvCamera*>(inOut);
    if (camera == nullptr) return false;
    currentCamera = camera;
    LoadView(camera);
    LoadProjection(camera);
    XbCameraToRenderTarget(camera);
    // Cached, so the fog range reaches the device with the next flush, whereas the two stage
    // states below are sent at once.
    QvXboxSetCachedRenderState(rsFogStart, FloatBits(camera->fogDistance));
    QvXboxSetCachedRenderState(rsFogEnd, FloatBits(camera->farPlane));
    _qvXbTextureStageInit(0, tssTextureTransformFlags, 0);
    _qvXbTextureStageInit(0, tssTexCoordIndex, 0);
    return true;
}

// Only forgets the camera: its render target, viewport and transforms stay on the device.
bool _qvXbCameraEndUpdate(void* /*out*/, void* /*inOut*/, int32_t /*number*/) {
    currentCamera = nullptr;
    return true;
}
