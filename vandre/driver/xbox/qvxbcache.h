#pragma once

// The driver's render-state cache. Every render state, texture-stage state
// and stage texture that any renderer wants goes through here: a set only
// records the value and marks it dirty on its first change since the last
// flush, and the flush (run by every draw wrapper, and by whoever draws
// through the device without them) hands the device only the dirty values
// that differ from what the device already holds. The draw wrappers,
// render-target switching and texture release live here because each must
// flush first or unbind textures from the cache.
//
// Main thread only (render pass, device start, raster destruction); the
// record is one global and nothing allocates. A state, stage or type out of
// range is reported by its assertion and the call is ignored (getters leave
// the output untouched).

#include <cstdint>

#include "platform/gfx/d3dtypes.h"
#include "vandre/src/plcore/qvdebug.h"

constexpr uint32_t QVXBOX_NB_STAGES = platform::gfx::kStageCount;

// The cache record; one static of the driver. The device's own current
// values are not copied here: the flush compares against the device.
struct QvXbStateCache {
    uint32_t renderStateValue[platform::gfx::D3DRS_MAX];
    uint32_t renderStateDirty[platform::gfx::D3DRS_MAX];  // 0 or 1
    uint32_t renderStateList[platform::gfx::D3DRS_MAX];   // in order of first change
    uint32_t renderStateCount;
    uint32_t stageValue[platform::gfx::D3DTSS_MAX][QVXBOX_NB_STAGES];
    uint32_t stageDirty[platform::gfx::D3DTSS_MAX][QVXBOX_NB_STAGES];
    uint32_t stageList[QVXBOX_NB_STAGES][platform::gfx::D3DTSS_MAX];
    uint32_t stageCount[QVXBOX_NB_STAGES];
    platform::gfx::D3DBaseTexture* pendingTexture[QVXBOX_NB_STAGES];
    platform::gfx::D3DBaseTexture* boundTexture[QVXBOX_NB_STAGES];
    platform::gfx::D3DSurface* renderTarget;
    platform::gfx::D3DSurface* depthStencil;
};

// The record, for tests and tools.
const QvXbStateCache* _qvXbGetStateCache();

// The record itself, reached only through the functions of this header:
// the setters are inline because a draw makes dozens of them.
extern QvXbStateCache _qvXbStateCache;

inline void QvXboxSetCachedRenderState(uint32_t state, uint32_t value) {
    using platform::gfx::D3DRS_MAX;
    QvXbStateCache& cache = _qvXbStateCache;
    QVCHECK(D3DRS_MAX > state);
    if (cache.renderStateDirty[state] == 0) {
        cache.renderStateDirty[state] = 1;
        cache.renderStateList[cache.renderStateCount++] = state;
    }
    cache.renderStateValue[state] = value;
}

void QvXboxGetCachedRenderState(uint32_t state, uint32_t* value);

inline void QvXboxSetCachedTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    using platform::gfx::D3DTSS_MAX;
    QvXbStateCache& cache = _qvXbStateCache;
    QVCHECK(QVXBOX_NB_STAGES > stage);
    QVCHECK(D3DTSS_MAX > type);
    if (cache.stageDirty[type][stage] == 0) {
        cache.stageDirty[type][stage] = 1;
        cache.stageList[stage][cache.stageCount[stage]++] = type;
    }
    cache.stageValue[type][stage] = value;
}

void QvXboxGetCachedTextureStageState(uint32_t stage, uint32_t type, uint32_t* value);

inline void QvXboxSetCachedTexture(uint32_t stage, platform::gfx::D3DBaseTexture* texture) {
    QVCHECK(QVXBOX_NB_STAGES > stage);
    _qvXbStateCache.pendingTexture[stage] = texture;
}

void QvXboxGetCachedTexture(uint32_t stage, platform::gfx::D3DBaseTexture** texture);

// Writes every pending change to the device: render states, then the stage
// states of stages 0 to 3, then the stage textures.
void _qvXbFlushCacheBuffer();

// Immediate writes for paths that must reach the device now. Init stores and
// sends without comparing; Force sends only when the cached value differs;
// Resync copies the device's value into the cache. None touches the dirty
// marks, and their callers pass constant, valid numbers.
void _qvXbRenderStateInit(uint32_t state, uint32_t value);
void _qvXbTextureStageInit(uint32_t stage, uint32_t type, uint32_t value);
void _qvXbRenderStateForce(uint32_t state, uint32_t value);
void _qvXbTextureStageForce(uint32_t stage, uint32_t type, uint32_t value);
void _qvXbRenderStateResync(uint32_t state);

// Brings cache and device to the driver's start state (at device start).
void _qvXbCacheInit();

// Draws: flush, then the device's draw with the arguments unchanged.
// Arguments are checked first (reported, and the draw is not made).
void QvXboxDrawIndexedVertices(uint32_t primitiveType, uint32_t vertexCount,
                               const uint16_t* pIndexData);
void QvXboxDrawIndexedVerticesUP(uint32_t primitiveType, uint32_t vertexCount,
                                 const uint16_t* pIndexData, const void* pVertexStreamZeroData,
                                 uint32_t vertexStreamZeroStride);
void QvXboxDrawVertices(uint32_t primitiveType, uint32_t startVertex, uint32_t vertexCount);
void QvXboxDrawVerticesUP(uint32_t primitiveType, uint32_t vertexCount,
                          const void* pVertexStreamZeroData, uint32_t vertexStreamZeroStride);

// Switches the render target (either surface may be null); the current pair
// again does nothing at all.
void QvXboxSetRenderTarget(platform::gfx::D3DSurface* colour,
                           platform::gfx::D3DSurface* depthStencil);

// Releases the device object of a raster's texture: a device-made texture
// through the device; a driver-made one is unbound from every stage when the
// device still holds it, waited for and its pixel memory freed. The header
// itself stays with the caller.
void _qvXbTextureRelease(platform::gfx::D3DBaseTexture* texture);
// Unbinds a texture (or palette) whose header and pixels the caller frees
// itself from every stage while the device still holds it, so the device
// never reaches a freed header.
void _qvXbTextureUnbind(platform::gfx::D3DBaseTexture* texture);
void _qvXbPaletteUnbind(platform::gfx::D3DPalette* palette);
