#pragma once

// Copying a rectangle of the back buffer into a raster, beside the engine:
// the pass captures the whole device state in a state block and applies it
// afterwards, so the picture and every state the engine set are left as
// they were. The rectangle lands mirrored top to bottom (the screen's top
// row of the rectangle in the raster's last row); the passes that read the
// raster flip it back when they draw it. Also the helpers the screen passes
// share: a raster's device texture and the engine render states they save
// and put back. Main thread, inside a render message.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/shaderdefs.h"
#include "vandre/src/renderstatescope.h"

struct QvRaster;
struct QvTexture;

// The device a screen pass was made for (the device current at
// construction); a pass reaches the device only through the holder.
struct ScreenGrabDevice {
    ScreenGrabDevice();
    bool valid;
};

struct ScreenPoint {
    float x;
    float y;
};

// The rectangle from topLeft to bottomRight (fractions of the screen) into
// level 0 of the raster's texture. False, with nothing drawn, for a raster
// without a device texture or when the device refuses a step; the state is
// applied back whatever happened after it was captured.
bool GrabScreenRect(const ScreenGrabDevice& device, ScreenPoint topLeft, ScreenPoint bottomRight, QvRaster* pRaster);

// The threshold pass: the source raster into the target with
// (1 - threshold) taken off every channel (clamped at 0), threshold
// clamped to 0..1 first. False when nothing was drawn.
bool GlowThresholdPass(const ScreenGrabDevice& device, QvRaster* pSource, QvRaster* pTarget, float threshold);

// The device texture behind a camera-texture raster, or null.
platform::gfx::D3DTexture* RasterTexture(QvRaster* pRaster);

// A square camera-texture raster of `side` pixels, 32 bits, with its
// texture; both null when either cannot be made.
struct ScreenRaster {
    QvRaster* raster = nullptr;
    QvTexture* texture = nullptr;
    bool Create(int32_t side);
    void Destroy();  // the texture, and with it the raster
};

// The engine states a screen quad sets and puts back: the source and
// destination blend, the texture filter and raster, and for some quads the
// cull mode (with RenderStateScope).
inline constexpr QvRenderState kQuadStates[4] = {qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND,
                                                 qvRENDERSTATETEXTUREFILTER, qvRENDERSTATETEXTURERASTER};
inline constexpr QvRenderState kQuadStatesAndCull[5] = {qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND,
                                                        qvRENDERSTATETEXTUREFILTER, qvRENDERSTATETEXTURERASTER,
                                                        qvRENDERSTATECULLMODE};

// Everything a screen effect's passes set, at the level each was set:
// engine render states, the driver's cached stage states and textures, the
// combiner constants and texture modes on the device, and the driver's
// current shaders. Saved when made; Restore puts them back and must run
// inside a camera update (the engine takes its states only there).
class EffectStateScope {
public:
    EffectStateScope();
    EffectStateScope(const EffectStateScope&) = delete;
    EffectStateScope& operator=(const EffectStateScope&) = delete;
    void Restore() const;

private:
    static constexpr int kEngineStates = 12;
    static constexpr int kStages = 4;
    static constexpr int kStageTypes = 30;
    static constexpr int kDeviceStates = 19;
    uint32_t m_engine[kEngineStates] = {};
    void* m_raster = nullptr;
    uint32_t m_stage[kStages][kStageTypes] = {};
    platform::gfx::D3DBaseTexture* m_textures[kStages] = {};
    uint32_t m_device[kDeviceStates] = {};
    uint32_t m_vertexShader = 0;
    const platform::gfx::D3DPixelShader* m_pixelShader = nullptr;
};

