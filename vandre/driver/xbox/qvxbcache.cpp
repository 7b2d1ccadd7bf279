// The render-state cache: setters, flush, immediate writes, start state,
// draw wrappers, render-target switching and texture release.
#include "vandre/driver/xbox/qvxbcache.h"

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvdebug.h"

namespace gfx = platform::gfx;

namespace {

using gfx::D3DPT_POLYGON;
using gfx::D3DRS_MAX;
using gfx::D3DTSS_MAX;

// A short name for the one global cache, which every function here shares.
constexpr QvXbStateCache& cache = _qvXbStateCache;

constexpr uint32_t floatOne = 0x3F800000;  // 1.0f

// Values are raw 32-bit words; float states carry the bits of the float, as floatOne does.
struct StateValue {
    uint32_t state;
    uint32_t value;
};

// The driver's start state, written in this order at cache initialisation.
// States not listed (pixel-shader states 0-56, 82-91, the presentation
// interval 127, 128-136, sample alpha 158) keep what the device holds.
constexpr StateValue startRenderStates[] = {
    {57, 0x203},  // z function: less or equal
    {58, 0x204},  // alpha function: greater
    {59, 0},      {60, 0}, {61, 0},
    {62, 0x302},  // source alpha
    {63, 0x303},  // inverse source alpha
    {64, 1},      {65, 1},
    {66, 0x1D01},  // Gouraud
    {67, 0x01010101},
    {68, 0x1E00}, {69, 0x1E00},  // keep
    {70, 0x207},                 // always
    {71, 0},      {72, 0xFFFFFFFF}, {73, 0xFFFFFFFF},
    {74, 0x8006},  // add
    {75, 0},
    {76, 4},  // 128-pixel swaths
    {77, 0},      {78, 0}, {79, 0}, {80, 0}, {81, 0},
    {92, 0},
    {93, 3},  // linear fog
    {94, 0},      {95, floatOne}, {96, floatOne},
    {97, 0},      {98, 0}, {99, 0}, {100, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 0},
    {105, 1},
    {106, 2},     {107, 1}, {108, 2},
    {109, 0},     {110, 0}, {111, 0}, {112, 0}, {113, 0}, {114, 0}, {115, 0},
    {116, floatOne},
    {117, 0},     {118, 0}, {119, 0},
    {120, floatOne}, {121, floatOne}, {122, floatOne}, {123, floatOne},
    {124, 0},
    {125, floatOne},
    {137, 0},
    {138, 0xFFFFFFFF},
    {139, 0x1B02}, {140, 0x1B02},  // solid
    {141, 0},     {142, 0},
    {143, 1},
    {144, 0},
    {145, 0x1E00},
    {146, 0x901},  // counter-clockwise front faces
    {147, 0x900},  // cull clockwise
    {148, 0},     {149, 0}, {150, 0}, {151, 0},
    {152, 1},
    {153, 0xFFFFFFFF},
    {156, 0x200},  // never
    {157, floatOne},
    {159, 1},
    {160, 0},
    {161, 1},     {162, 1},
    {163, 0},     {164, 0}, {165, 0},
};

// These three states are absent from startRenderStates because their values depend on the
// configured multisample type; _qvXbCacheInit looks them up in multisampleTable.
constexpr uint32_t swapFilterState = 126;
constexpr uint32_t backBufferMultisampleState = 154;
constexpr uint32_t renderTargetMultisampleState = 155;

// One row matches a multisample type and supplies the swap filter; its mode is written to both the
// back-buffer and the render-target state.
struct MultisampleRow {
    uint32_t type;
    uint32_t swapFilter;
    uint32_t mode;
};

constexpr MultisampleRow multisampleTable[] = {
    {0x1021, 2, 1}, {0x1022, 2, 2}, {0x1121, 4, 1}, {0x1222, 5, 2}, {0x1233, 5, 2},
    {0x2012, 2, 0}, {0x2021, 2, 0}, {0x2022, 2, 0}, {0x2222, 5, 0}, {0x2233, 5, 0},
};
// Used when the configured type matches no row of the table.
constexpr MultisampleRow noMultisample = {0, 1, 0};

// Stage states by type: stage 0's value and that of stages 1 to 3; the
// texture-coordinate index (28) takes the stage number on stages 1 to 3.
struct StageStart {
    uint32_t type;
    uint32_t stage0;
    uint32_t otherStages;
};

constexpr uint32_t texCoordIndexType = 28;

// Covers types 0 to 30, once each. The zeros in the texCoordIndexType row are placeholders:
// _qvXbCacheInit puts the stage number in their place.
constexpr StageStart startStageStates[] = {
    {12, 2, 1}, {13, 1, 1}, {15, 1, 1}, {14, 0, 0}, {16, 2, 1}, {17, 1, 1}, {19, 1, 1},
    {18, 0, 0}, {20, 1, 1}, {21, 0, 0}, {0, 1, 1},  {1, 1, 1},  {2, 1, 1},  {3, 2, 2},
    {4, 2, 2},  {5, 0, 0},  {6, 0, 0},  {7, 0, 0},  {8, 1, 1},  {9, 0, 0},  {10, 0, 0},
    {11, 0, 0}, {22, 0, 0}, {23, 0, 0}, {24, 0, 0}, {25, 0, 0}, {26, 0, 0}, {27, 0, 0},
    {texCoordIndexType, 0, 0}, {29, 0xFF000000, 0xFF000000}, {30, 0, 0},
};

// Both masks apply to a resource's Common word: the flag selects how a texture is released, and
// the count tells whether the device still holds a reference.
constexpr uint32_t createdByDevice = gfx::D3DCOMMON_D3DCREATED;
constexpr uint32_t internalReferences = gfx::D3DCOMMON_INTREFCOUNT_MASK;

}  // namespace

QvXbStateCache _qvXbStateCache;

const QvXbStateCache* _qvXbGetStateCache() { return &cache; }

// Returns the value last stored in the cache, which may not have reached the device if no flush
// has happened since.
void QvXboxGetCachedRenderState(uint32_t state, uint32_t* value) {
    QVCHECK(D3DRS_MAX > state);
    QVCHECK(NULL != value);
    *value = cache.renderStateValue[state];
}

// The tables are indexed by type first and stage second, the reverse of the argument order.
void QvXboxGetCachedTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) {
    QVCHECK(QVXBOX_NB_STAGES > stage);
    QVCHECK(D3DTSS_MAX > type);
    QVCHECK(NULL != value);
    *value = cache.stageValue[type][stage];
}

// Gives the texture that the next flush will bind, not necessarily the one bound now.
void QvXboxGetCachedTexture(uint32_t stage, gfx::D3DBaseTexture** tex) {
    QVCHECK(QVXBOX_NB_STAGES > stage);
    QVCHECK(NULL != tex);
    *tex = cache.pendingTexture[stage];
}

void _qvXbFlushCacheBuffer() {
    // Every draw flushes: the device's own tables are read directly rather
    // than asked one value at a time.
    // The device never reaches back into the cache, so counts and lists are
    // read once rather than again after every set it is handed.
    gfx::IDevice& device = gfx::Device();
    // The list names the states to look at and renderStateValue holds their latest values, so
    // several changes to one state between draws cost at most one device call.
    if (const uint32_t count = cache.renderStateCount; count != 0) {
        const uint32_t* held = device.RenderStateValues();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t state = cache.renderStateList[i];
            const uint32_t value = cache.renderStateValue[state];
            // Flags and count are cleared in the same pass, so that after the flush no state is
            // marked without being listed.
            cache.renderStateDirty[state] = 0;
            // A state changed and then put back is not sent: if the device holds 1 and the cache
            // went to 0 and back to 1, the values match here.
            if (value != held[state]) device.D3DDevice_SetRenderState(state, value);
        }
        cache.renderStateCount = 0;
    }

    // The same scheme for each stage, with a separate list and count, so a stage with no changes
    // costs one test.
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        const uint32_t count = cache.stageCount[stage];
        if (count == 0) continue;
        const uint32_t* held = device.StageStateValues(stage);
        const uint32_t* list = cache.stageList[stage];
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t type = list[i];
            const uint32_t value = cache.stageValue[type][stage];
            cache.stageDirty[type][stage] = 0;
            if (value != held[type]) device.D3DDevice_SetTextureStageState(stage, type, value);
        }
        cache.stageCount[stage] = 0;
    }

    // Textures have no list; with so few stages, comparing the pending pointer with the bound one
    // is enough. Recording the new pointer as bound keeps the next flush from sending it again.
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        if (cache.pendingTexture[stage] != cache.boundTexture[stage]) {
            cache.boundTexture[stage] = cache.pendingTexture[stage];
            device.D3DDevice_SetTexture(stage, cache.boundTexture[stage]);
        }
    }
}

// Writes cache and device without comparing, for start-up, when the two must be brought to a known
// common value. It leaves the dirty list alone.
void _qvXbRenderStateInit(uint32_t state, uint32_t value) {
    cache.renderStateValue[state] = value;
    gfx::D3DDevice_SetRenderState(state, value);
}

void _qvXbTextureStageInit(uint32_t stage, uint32_t type, uint32_t value) {
    cache.stageValue[type][stage] = value;
    gfx::D3DDevice_SetTextureStageState(stage, type, value);
}

// Sends a change at once instead of waiting for a draw, and compares with the cached value, not
// the device's. A state already on the dirty list stays there; the flush still visits it and
// clears its flag.
void _qvXbRenderStateForce(uint32_t state, uint32_t value) {
    if (cache.renderStateValue[state] == value) return;
    cache.renderStateValue[state] = value;
    gfx::D3DDevice_SetRenderState(state, value);
}

void _qvXbTextureStageForce(uint32_t stage, uint32_t type, uint32_t value) {
    if (cache.stageValue[type][stage] == value) return;
    cache.stageValue[type][stage] = value;
    gfx::D3DDevice_SetTextureStageState(stage, type, value);
}

// Takes the device's value into the cache, for use when the state was changed on the device
// directly. Otherwise later comparisons would work from an outdated value. A cached value still
// waiting for a flush is overwritten.
void _qvXbRenderStateResync(uint32_t state) {
    cache.renderStateValue[state] = gfx::D3DDevice_GetRenderState(state);
}

void _qvXbCacheInit() {
    // A new device starts on its own targets: the pair last set belongs to
    // the previous one, whose surfaces may share these addresses.
    cache.renderTarget = nullptr;
    cache.depthStencil = nullptr;
    // Every state is read back first, so those the start table does not list are cached with what
    // the device really holds. The start values then go on top, which is why this loop has to
    // precede the table.
    for (uint32_t state = 0; state < D3DRS_MAX; ++state) {
        cache.renderStateValue[state] = gfx::D3DDevice_GetRenderState(state);
        cache.renderStateDirty[state] = 0;
    }
    // Together with the cleared flags this drops any change still waiting from before.
    cache.renderStateCount = 0;
    for (const StateValue& start : startRenderStates) _qvXbRenderStateInit(start.state, start.value);

    MultisampleRow multisample = noMultisample;
    // With type 0x1121, for example, state 126 is set to 4 and states 154 and 155 both to 1; an
    // unlisted type gives 1, 0 and 0.
    for (const MultisampleRow& row : multisampleTable)
        if (row.type == _QvXbDeviceGlobals.configuration.multiSampleType) multisample = row;
    _qvXbRenderStateInit(swapFilterState, multisample.swapFilter);
    _qvXbRenderStateInit(backBufferMultisampleState, multisample.mode);
    _qvXbRenderStateInit(renderTargetMultisampleState, multisample.mode);

    // Stage states follow the same order: read everything back and empty the lists, then write the
    // start values.
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        cache.stageCount[stage] = 0;
        for (uint32_t type = 0; type < D3DTSS_MAX; ++type) {
            cache.stageValue[type][stage] = gfx::D3DDevice_GetTextureStageState(stage, type);
            cache.stageDirty[type][stage] = 0;
        }
    }
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        for (const StageStart& start : startStageStates) {
            uint32_t value = stage == 0 ? start.stage0 : start.otherStages;
            // Each stage reads its own coordinate set, so stage 2 gets the value 2.
            if (start.type == texCoordIndexType) value = stage;
            _qvXbTextureStageInit(stage, start.type, value);
        }
    }

    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        // The texture is cleared on the device without a comparison, as the cache cannot know what
        // was bound. With pending and bound both null, the first flush binds only what has been
        // set since.
        gfx::D3DDevice_SetTexture(stage, nullptr);
        cache.pendingTexture[stage] = nullptr;
        cache.boundTexture[stage] = nullptr;
    }
}

void QvXboxDrawIndexedVertices(uint32_t primitiveType, uint32_t vertexCount,
                               const uint16_t* pIndexData) {
    QVCHECK(D3DPT_POLYGON >= primitiveType);
    QVCHECK(NULL != pIndexData);
    // All the draw wrappers flush first: state, stage and texture changes are only collected until
    // now, and a draw issued without the flush would use the earlier settings.
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_DrawIndexedVertices(primitiveType, vertexCount, pIndexData);
}

void QvXboxDrawIndexedVerticesUP(uint32_t primitiveType, uint32_t vertexCount,
                                 const uint16_t* pIndexData, const void* pVertexStreamZeroData,
                                 uint32_t vertexStreamZeroStride) {
    QVCHECK(D3DPT_POLYGON >= primitiveType);
    QVCHECK(NULL != pIndexData);
    QVCHECK(NULL != pVertexStreamZeroData);
    QVCHECK(0 != vertexStreamZeroStride);
    // The vertices come from the caller's memory instead of a set stream, but the draw depends on
    // the cached state just the same.
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_DrawIndexedVerticesUP(primitiveType, vertexCount, pIndexData,
                                         pVertexStreamZeroData, vertexStreamZeroStride);
}

void QvXboxDrawVertices(uint32_t primitiveType, uint32_t startVertex, uint32_t vertexCount) {
    QVCHECK(D3DPT_POLYGON >= primitiveType);
    QVCHECK(0 != vertexCount);
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_DrawVertices(primitiveType, startVertex, vertexCount);
}

void QvXboxDrawVerticesUP(uint32_t primitiveType, uint32_t vertexCount,
                          const void* pVertexStreamZeroData, uint32_t vertexStreamZeroStride) {
    QVCHECK(D3DPT_POLYGON >= primitiveType);
    QVCHECK(0 != vertexCount);
    QVCHECK(NULL != pVertexStreamZeroData);
    QVCHECK(0 != vertexStreamZeroStride);
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_DrawVerticesUP(primitiveType, vertexCount, pVertexStreamZeroData,
                                  vertexStreamZeroStride);
}

void QvXboxSetRenderTarget(gfx::D3DSurface* colour, gfx::D3DSurface* depthStencil) {
    // Setting the pair already in place costs nothing, not even a flush. _qvXbCacheInit clears the
    // pair, so straight after it a call with two nulls returns here.
    if (colour == cache.renderTarget && depthStencil == cache.depthStencil) return;
    cache.renderTarget = colour;
    cache.depthStencil = depthStencil;
    // Waiting changes reach the device while the old target is still set, rather than with the
    // first draw on the new one.
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_SetRenderTarget(colour, depthStencil);
}

void _qvXbTextureRelease(gfx::D3DBaseTexture* texture) {
    QVCHECK(texture);
    // A texture the device created is handed back through its reference count; the device owns the
    // memory, so the steps below do not apply.
    if (texture->Common & createdByDevice) {
        gfx::D3DResource_Release(texture);
        return;
    }
    // The order matters: first the stages let go of the texture, then the wait lets the graphics
    // processor finish with it, and only then is the memory given back. Freeing earlier could let
    // pixels be read from memory already in use for something else.
    _qvXbTextureUnbind(texture);
    gfx::D3DResource_BlockUntilNotBusy(texture);
    // Data may carry the alias bits of the physical mapping; they are masked off to give the
    // address the allocator expects.
    _qvXbMemoryPhysicalFree(texture->Data & ~gfx::kPhysicalAlias);
}

void _qvXbTextureUnbind(gfx::D3DBaseTexture* texture) {
    QVCHECK(texture);
    // With no internal reference the device has the texture on no stage, and the device calls can
    // be skipped.
    if (!(texture->Common & internalReferences)) return;
    // Every stage, not only those that hold it: the device keeps no
    // reverse map and four unbinds are cheap.
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        // Pending is cleared along with bound, since otherwise the next flush would see a
        // difference and bind the texture again. Textures on the other stages are dropped too and
        // must be set again before a draw needs them.
        cache.pendingTexture[stage] = nullptr;
        cache.boundTexture[stage] = nullptr;
        gfx::D3DDevice_SetTexture(stage, nullptr);
    }
}

void _qvXbPaletteUnbind(gfx::D3DPalette* palette) {
    QVCHECK(palette);
    if (!(palette->Common & internalReferences)) return;
    // The cache keeps no record of palettes, so only the device has to be told. As with textures,
    // every stage is cleared, and palettes still wanted must be set again.
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) gfx::D3DDevice_SetPalette(stage, nullptr);
}
