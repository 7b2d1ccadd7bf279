#pragma once

// Texture-stage and render-state shorthands shared by the framework's
// render callbacks: every write goes through the driver's state cache.
// Main thread, render pass.

#include <cstdint>

#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"

namespace stagestates {

namespace gfx = platform::gfx;

// Material-effects type whose dual texture is a lightmap.
constexpr uint32_t kMatFXDualTexture = 4;

inline void Stage(uint32_t stage, uint32_t type, uint32_t value) {
    QvXboxSetCachedTextureStageState(stage, type, value);
}
inline void State(uint32_t state, uint32_t value) { QvXboxSetCachedRenderState(state, value); }

inline void Colour(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_COLOROP, op);
    Stage(stage, gfx::D3DTSS_COLORARG1, arg1);
    Stage(stage, gfx::D3DTSS_COLORARG2, arg2);
}
inline void Alpha(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_ALPHAOP, op);
    Stage(stage, gfx::D3DTSS_ALPHAARG1, arg1);
    Stage(stage, gfx::D3DTSS_ALPHAARG2, arg2);
}
inline void Disable(uint32_t stage) {
    Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Stage(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
}

inline void SetVertexAlpha(bool on) {
    QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(static_cast<uintptr_t>(on ? 1 : 0)));
}
inline bool GetVertexAlpha() {
    uintptr_t value = 0;
    QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value);
    return value != 0;
}

inline bool RasterHasAlpha(QvTexture* texture) {
    QvRaster* raster = texture != nullptr ? QvTextureGetRaster(texture) : nullptr;
    const QvXboxRasterExt* ext = raster != nullptr ? QvXboxRasterGetExtension(raster) : nullptr;
    return ext != nullptr && ext->hasAlpha != 0;
}

// The material-effects getters read their extension unchecked: ask them
// only while the plug-in is attached.
inline bool MatFXOnMaterials() { return QpMaterialGetPluginOffset(qpMATFXPLUGINID) >= 0; }
inline bool MatFXOnAtomics() { return QpAtomicGetPluginOffset(qpMATFXPLUGINID) >= 0; }

// A material's lightmap: its material-effects dual texture, when that is
// its effect.
inline QvTexture* LightmapOf(const QpMaterial* material) {
    return MatFXOnMaterials() && QpMatFXMaterialGetEffects(material) == kMatFXDualTexture
               ? QpMatFXMaterialGetDualTexture(material)
               : nullptr;
}

inline uint32_t Argb(const QvRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

}  // namespace stagestates
