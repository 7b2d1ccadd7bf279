#pragma once

// The graphics device. Every call of platform/gfx/d3d.h forwards to the
// installed IDevice: the software device (the default), or a test double
// derived from it. The device is used from the render thread only; nothing
// is locked.
//
// Failures: a refused call reports one line through the debug monitor
// ("gfx: ..."), keeps the text for LastReport, changes nothing and answers
// its failure value (an error HRESULT, false, 0 or null).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/shaderdefs.h"

namespace platform::gfx {

struct Direct3D;   // the object that Direct3DCreate8 answers; opaque
struct D3DDevice;  // the device that Direct3D_CreateDevice answers; opaque

// A vertex as the device assembled it: 16 registers of four floats
// (position 0, normal 2, diffuse 3, specular 4, texture sets 9 to 12); a
// register the format does not fill reads (0, 0, 0, 1).
struct Vertex {
    float reg[kVertexRegisterCount][4];
};

// One primitive handed to the back end: its type, its vertices in drawing
// order (indices already resolved), and the shaders current at the draw.
struct DrawCall {
    uint32_t primitive;
    std::vector<Vertex> vertices;
    uint32_t vertexShader;
    const D3DPixelShader* pixelShader;
    uint32_t fence;  // the fence that retires with this draw
};

// Where draws go. The software device hands every assembled primitive to
// its back end; rasterising is the back end's business.
class IBackEnd {
public:
    virtual ~IBackEnd() = default;
    virtual void Draw(const DrawCall& draw) = 0;
    // False for a back end that only notes that draws happened: the device
    // still checks every draw as before but hands it over with no vertices,
    // sparing the decoding nobody reads.
    virtual bool WantsVertices() const { return true; }
    // False for a back end that puts no pixel in the targets (one that only
    // counts draws): the device then checks a clear and leaves the targets
    // as they are, and reads no frame back at a present, as nothing could
    // see either.
    virtual bool WantsPixels() const { return true; }
};

// Where presented frames go: A8R8G8B8 pixels, row by row.
class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    virtual void Present(const uint32_t* pixels, uint32_t width, uint32_t height) = 0;
};

class IDevice {
public:
    virtual ~IDevice() = default;

    // ---- physical memory: one arena of 32-bit offsets; 0 is never issued.
    // A block of `size` bytes on a power-of-two boundary (at least 16); 0
    // when refused (no room, injected failure, bad alignment). Like the
    // console's physical memory it is not cleared: it holds what the arena
    // last held there (zeros on first use), so the same calls always give
    // the same bytes.
    virtual uint32_t XPhysicalAlloc(uint32_t size, uint32_t alignment) = 0;
    // Gives a block back; false for an offset that starts no live block.
    virtual bool XPhysicalFree(uint32_t offset) = 0;
    // The same arena, as the device's own allocator names it.
    virtual uint32_t D3D_AllocContiguousMemory(uint32_t size, uint32_t alignment) = 0;
    virtual bool D3D_FreeContiguousMemory(uint32_t offset) = 0;
    // Processor view of [offset, offset + size) (bit 31 ignored), or null
    // unless the range lies inside one live block.
    virtual uint8_t* PhysicalView(uint32_t offset, uint32_t size) = 0;
    // The reverse: the offset of a processor address inside a live block, or 0.
    virtual uint32_t PhysicalOffset(const void* address) = 0;

    // ---- Direct3D object and device
    // The Direct3D object (never null here); its release answers 0.
    virtual Direct3D* Direct3DCreate8() = 0;
    virtual uint32_t Direct3D_Release() = 0;
    // The adapter modes of adapter 0 (0 for any other adapter); a mode
    // index past the list is refused.
    virtual uint32_t Direct3D_GetAdapterModeCount(uint32_t adapter) = 0;
    virtual HRESULT Direct3D_EnumAdapterModes(uint32_t adapter, uint32_t mode,
                                              D3DDISPLAYMODE* out) = 0;
    // Makes the device: two colour buffers and, when asked, the automatic
    // depth buffer, in the arena. Refused without a Direct3D object, with a
    // device already made, an unknown colour or depth format, or no memory.
    virtual HRESULT Direct3D_CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t behaviour,
                                          const D3DPRESENT_PARAMETERS* parameters,
                                          D3DDevice** out) = 0;
    // Unbinds everything, retires every fence and frees the device's own
    // surfaces and pixel shaders; the state returns to its start values.
    virtual uint32_t D3DDevice_Release() = 0;

    // ---- resources
    // Textures: levels 0 means the whole chain down to 1 x 1. Swizzled and
    // compressed sides must be powers of two; linear textures have one level.
    virtual HRESULT D3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                            uint32_t usage, D3DFORMAT format, uint32_t pool,
                                            D3DTexture** out) = 0;
    virtual HRESULT D3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                                D3DFORMAT format, uint32_t pool,
                                                D3DCubeTexture** out) = 0;
    // Depth formats only (0x2A, 0x2B, 0x2E, 0x2F, 0x30).
    virtual HRESULT D3DDevice_CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                        D3DFORMAT format, uint32_t multiSample,
                                                        D3DSurface** out) = 0;
    // `length` bytes of arena memory; refused for 0 or without room.
    virtual HRESULT D3DDevice_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                                 uint32_t pool, D3DVertexBuffer** out) = 0;
    // Palettes of 32 or 256 A8R8G8B8 entries.
    virtual HRESULT D3DDevice_CreatePalette(uint32_t entries, D3DPalette** out) = 0;
    // Describes a caller-owned texture header over memory at `data`
    // (physical offset): one reference, not device-made. Answers the bytes
    // the texture needs (0 when refused). `pitch` 0: the tightest rows.
    virtual uint32_t XGSetTextureHeader(uint32_t width, uint32_t height, uint32_t levels,
                                        uint32_t usage, D3DFORMAT format, uint32_t pool,
                                        D3DTexture* texture, uint32_t data, uint32_t pitch) = 0;
    virtual uint32_t XGSetPaletteHeader(uint32_t entries, D3DPalette* palette, uint32_t data) = 0;
    // Points a caller-owned header at its memory (the Data word).
    virtual void D3DResource_Register(D3DResource* resource, uint32_t data) = 0;
    // References: both answer the count left; a release past zero is refused.
    virtual uint32_t D3DResource_AddRef(D3DResource* resource) = 0;
    // Drops one reference; a device-made resource with no references left
    // (and no bindings) waits for its draws and is freed.
    virtual uint32_t D3DResource_Release(D3DResource* resource) = 0;
    // Busy while the fence in its Lock word is pending; the block retires it.
    virtual bool D3DResource_IsBusy(D3DResource* resource) = 0;
    virtual void D3DResource_BlockUntilNotBusy(D3DResource* resource) = 0;

    // Levels (0 for a header the device cannot read) and the description of
    // a level or a surface; a level past the chain is refused.
    virtual uint32_t D3DBaseTexture_GetLevelCount(D3DBaseTexture* texture) = 0;
    virtual HRESULT D3DTexture_GetLevelDesc(D3DBaseTexture* texture, uint32_t level,
                                            D3DSURFACE_DESC* out) = 0;
    virtual HRESULT D3DSurface_GetDesc(D3DSurface* surface, D3DSURFACE_DESC* out) = 0;
    // A surface for a level (of a face): a new object holding a reference to
    // its texture; the caller releases it.
    virtual HRESULT D3DTexture_GetSurfaceLevel(D3DBaseTexture* texture, uint32_t face,
                                               uint32_t level, D3DSurface** out) = 0;
    // Locks a level (of a face) of a texture, or a whole surface (face and
    // level 0). Flags: NOOVERWRITE (do not wait for draws), TILED, READONLY.
    virtual HRESULT LockRect(D3DPixelContainer* container, uint32_t face, uint32_t level,
                             D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) = 0;
    // The palette's 32 or 256 entries, and `size` bytes of a vertex buffer
    // from `offset` (0: to the end of its memory); the same flags as above.
    // Refused when the range is not inside live memory.
    virtual HRESULT D3DPalette_Lock(D3DPalette* palette, uint32_t** out, uint32_t flags) = 0;
    virtual HRESULT D3DVertexBuffer_Lock(D3DVertexBuffer* buffer, uint32_t offset, uint32_t size,
                                         uint8_t** out, uint32_t flags) = 0;
    // Copies rectangles between two surfaces of the same format, clipped to
    // both; null rects copies the whole source to (0, 0) or the points.
    virtual HRESULT D3DDevice_CopyRects(D3DSurface* source, const RECT* rects, uint32_t count,
                                        D3DSurface* dest, const POINT* points) = 0;
    // Tiles 0 and 1, kept as set (null clears); other indices are refused.
    // A made device starts with tile 0 over back buffer 0 and tile 1 over
    // the depth buffer (memory, pitch x height bytes, pitch); both are
    // cleared when it goes.
    virtual HRESULT D3DDevice_SetTile(uint32_t index, const D3DTILE* tile) = 0;
    virtual HRESULT D3DDevice_GetTile(uint32_t index, D3DTILE* out) = 0;

    // ---- state: every value reads back as set. Numbers past the ranges
    // (166 render states, 4 stages x 32 types, transforms 0-6, streams 0-1)
    // are refused; getters answer 0 or null for them.
    virtual HRESULT D3DDevice_SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual uint32_t D3DDevice_GetRenderState(uint32_t state) = 0;
    virtual HRESULT D3DDevice_SetTextureStageState(uint32_t stage, uint32_t type,
                                                   uint32_t value) = 0;
    virtual uint32_t D3DDevice_GetTextureStageState(uint32_t stage, uint32_t type) = 0;
    // The same values as tables, for a caller that compares many at once:
    // D3DRS_MAX render states, and D3DTSS_MAX types of a stage below
    // kStageCount (null for another). Valid while the device lives.
    virtual const uint32_t* RenderStateValues() = 0;
    virtual const uint32_t* StageStateValues(uint32_t stage) = 0;
    // Binding keeps an internal count on the resource (not a reference).
    // A fixed-function stage with no texture (or an unreadable one) reads
    // its texture argument as opaque white.
    virtual HRESULT D3DDevice_SetTexture(uint32_t stage, D3DBaseTexture* texture) = 0;
    virtual D3DBaseTexture* D3DDevice_GetTexture(uint32_t stage) = 0;
    virtual HRESULT D3DDevice_SetPalette(uint32_t stage, D3DPalette* palette) = 0;
    virtual D3DPalette* D3DDevice_GetPalette(uint32_t stage) = 0;
    virtual HRESULT D3DDevice_SetTransform(uint32_t state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT D3DDevice_GetTransform(uint32_t state, D3DMATRIX* out) = 0;
    virtual HRESULT D3DDevice_SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT D3DDevice_GetViewport(D3DVIEWPORT8* out) = 0;
    // Offset (X + W/2, Y + H/2, zs MinZ) and scale (W/2, -H/2, zs (MaxZ -
    // MinZ)) of the viewport, zs the depth buffer's largest value, plus the
    // screen-space offset in x and y. Setting the viewport or the offset
    // loads the scale into c[-38] and the offset into c[-37], which every
    // assembled program's epilogue adds. The offset moves every later draw,
    // pre-transformed ones too.
    virtual void D3DDevice_GetViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) = 0;
    virtual void D3DDevice_SetScreenSpaceOffset(float x, float y) = 0;
    virtual void D3DDevice_GetScreenSpaceOffset(float* x, float* y) = 0;
    virtual void D3DDevice_SetBackBufferScale(float x, float y) = 0;
    virtual void D3DDevice_GetBackBufferScale(float* x, float* y) = 0;
    // Lights by index; reading one never set is refused.
    virtual HRESULT D3DDevice_SetLight(uint32_t index, const D3DLIGHT8* light) = 0;
    virtual HRESULT D3DDevice_GetLight(uint32_t index, D3DLIGHT8* out) = 0;
    // Refused for a ninth enabled light.
    virtual HRESULT D3DDevice_LightEnable(uint32_t index, bool enable) = 0;
    virtual bool D3DDevice_GetLightEnable(uint32_t index) = 0;
    virtual HRESULT D3DDevice_SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT D3DDevice_GetMaterial(D3DMATERIAL8* out) = 0;
    virtual HRESULT D3DDevice_SetStreamSource(uint32_t stream, D3DVertexBuffer* buffer,
                                              uint32_t stride) = 0;
    virtual HRESULT D3DDevice_GetStreamSource(uint32_t stream, D3DVertexBuffer** buffer,
                                              uint32_t* stride) = 0;

    // ---- shaders
    // A declaration (stream and register tokens up to the end token) and
    // an optional program; the handle is odd.
    virtual HRESULT D3DDevice_CreateVertexShader(const uint32_t* declaration,
                                                 const uint32_t* function, uint32_t* handle,
                                                 uint32_t usage) = 0;
    virtual HRESULT D3DDevice_DeleteVertexShader(uint32_t handle) = 0;
    // A handle, or an FVF code (even); 0 unbinds (draws are then refused).
    virtual HRESULT D3DDevice_SetVertexShader(uint32_t handle) = 0;
    virtual uint32_t D3DDevice_GetVertexShader() = 0;
    // Loads a shader's program into program memory at `address`, or selects
    // the handle to run program memory from `address` with its declaration.
    // Setting a handle that has a program loads it at 0 and runs it; a
    // handle without one draws with the fixed-function vertex stage.
    virtual HRESULT D3DDevice_LoadVertexShader(uint32_t handle, uint32_t address) = 0;
    // Handle 0 keeps the current vertex shader's declaration (or format).
    virtual HRESULT D3DDevice_SelectVertexShader(uint32_t handle, uint32_t address) = 0;
    // Loads a program container at `address` without a handle; refused
    // when it is not a program or does not fit.
    virtual HRESULT D3DDevice_LoadVertexShaderProgram(const uint32_t* function,
                                                      uint32_t address) = 0;
    // Runs program memory from `address` with a static attribute format;
    // refused for an unknown type or a stream past 1.
    virtual HRESULT D3DDevice_SelectVertexShaderDirect(const D3DVERTEXATTRIBUTEFORMAT* format,
                                                       uint32_t address) = 0;
    virtual uint32_t GetVertexProgramAddress() = 0;
    virtual const uint32_t* GetVertexProgramMemory() = 0;  // kProgramSlots x 4 words
    // D3DSCM_96CONSTANTS (the start) or D3DSCM_192CONSTANTS, either with
    // D3DSCM_NORESERVEDCONSTANTS; other bits are refused.
    virtual HRESULT D3DDevice_SetShaderConstantMode(uint32_t mode) = 0;
    // `count` constants of four floats from c[reg]; refused outside
    // c[-96]..c[95] in the 192 mode, c[0]..c[95] in the 96 mode.
    virtual HRESULT D3DDevice_SetVertexShaderConstant(int32_t reg, const void* data,
                                                      uint32_t count) = 0;
    virtual HRESULT D3DDevice_GetVertexShaderConstant(int32_t reg, void* out, uint32_t count) = 0;
    // A device-made object of the D3DPixelShader layout; deleting refuses
    // objects the device did not make (or deleted already).
    virtual HRESULT D3DDevice_CreatePixelShader(const D3DPIXELSHADERDEF* definition,
                                                D3DPixelShader** out) = 0;
    virtual HRESULT D3DDevice_DeletePixelShader(D3DPixelShader* shader) = 0;
    // Creation refuses a definition the combiners cannot run (see
    // ValidCombinerDefinition in platform/gfx/raster.h).
    // Setting loads the constants and texture modes into render states
    // 10-25, 43, 44 and 136, which the combiners read at each draw (so
    // later writes to them take effect). Refused for a deleted object or
    // one whose word at offset 8 misses its own definition. Null returns to
    // the fixed-function stages.
    virtual HRESULT D3DDevice_SetPixelShader(const D3DPixelShader* shader) = 0;
    virtual const D3DPixelShader* D3DDevice_GetPixelShader() = 0;

    // ---- state blocks: D3DSBT_ALL captures every state but the render
    // targets and what resources hold (bound resources keep a binding while
    // the block lives); applying restores it, leaving out shaders deleted
    // since. Other types and unknown handles are refused.
    virtual HRESULT D3DDevice_CreateStateBlock(uint32_t type, uint32_t* handle) = 0;
    virtual HRESULT D3DDevice_ApplyStateBlock(uint32_t handle) = 0;
    virtual HRESULT D3DDevice_DeleteStateBlock(uint32_t handle) = 0;

    // ---- command stream and draws
    // Room for `count` words; null while a run is open.
    virtual uint32_t* D3DDevice_BeginPush(uint32_t count) = 0;
    // Runs the words from the run's start up to `end`: begin/end (0x17FC),
    // inline vertices (0x1818), index pairs (0x1800), attributes (0x1880 +
    // 8r, 0x1940 + 4r, 0x1A00 + 16r) and the position (0x1518, which emits
    // a vertex). A count past the run's end, an unknown method or primitive,
    // or vertices outside a primitive stop the run there with a report
    // naming the word; an open primitive is dropped.
    virtual HRESULT D3DDevice_EndPush(uint32_t* end) = 0;
    // Primitives 1-10 from the bound streams (every vertex read must lie in
    // its buffer's memory, indices included) or from caller memory (one
    // stream, a stride of at least a vertex), through the current shader's
    // layout, to the back end.
    virtual HRESULT D3DDevice_DrawVertices(uint32_t primitive, uint32_t start, uint32_t count) = 0;
    virtual HRESULT D3DDevice_DrawIndexedVertices(uint32_t primitive, uint32_t count,
                                                  const uint16_t* indices) = 0;
    virtual HRESULT D3DDevice_DrawVerticesUP(uint32_t primitive, uint32_t count, const void* data,
                                             uint32_t stride) = 0;
    virtual HRESULT D3DDevice_DrawIndexedVerticesUP(uint32_t primitive, uint32_t count,
                                                    const uint16_t* indices, const void* data,
                                                    uint32_t stride) = 0;

    // ---- fences: numbered from 1; every draw takes one. A callback runs
    // when the fence inserted with it retires.
    virtual uint32_t D3DDevice_InsertFence() = 0;
    virtual bool D3DDevice_IsFencePending(uint32_t fence) = 0;
    virtual void D3DDevice_BlockOnFence(uint32_t fence) = 0;
    virtual void D3DDevice_InsertCallback(D3DCALLBACKTYPE type, D3DCALLBACK callback,
                                          uintptr_t context) = 0;

    // ---- targets and presentation
    // Back buffer 0, or -1 for the front buffer; each adds a reference.
    virtual HRESULT D3DDevice_GetBackBuffer(int32_t index, D3DSurface** out) = 0;
    // The current targets with a reference (not available while none).
    virtual HRESULT D3DDevice_GetRenderTarget(D3DSurface** out) = 0;
    virtual HRESULT D3DDevice_GetDepthStencilSurface(D3DSurface** out) = 0;
    // Either may be null; a colour surface of a depth format, or a depth
    // surface of another, is refused.
    virtual HRESULT D3DDevice_SetRenderTarget(D3DSurface* colour, D3DSurface* depth) = 0;
    // Clears the rectangles (none: the viewport), cut to the viewport: the
    // colour channels named by 0x10 (R), 0x20 (G), 0x40 (B), 0x80 (A), depth
    // (0x01) and stencil (0x02).
    virtual HRESULT D3DDevice_Clear(uint32_t count, const RECT* rects, uint32_t flags,
                                    uint32_t colour, float z, uint32_t stencil) = 0;
    // Shows the back buffer (flags 0): pending fences retire, the two colour
    // buffers exchange their memory under the same surfaces and the front
    // goes to the frame sink. With render state 127 at 1 it then waits for
    // the next 59.94 Hz field of the real clock (never of a manual one).
    virtual HRESULT D3DDevice_Swap(uint32_t flags) = 0;
};

namespace detail {
// The device calls go to: the installed one, or the software device once
// the first call has made it; null before that and after either goes.
extern IDevice* g_current;
IDevice& DefaultDevice();
}  // namespace detail

// The installed device (the software device until another is installed).
// Inline: the render pass reaches it for every state it compares or sets.
inline IDevice& Device() {
    IDevice* device = detail::g_current;
    return device != nullptr ? *device : detail::DefaultDevice();
}
// Installs a device (null restores the software device); returns the previous.
IDevice* Install(IDevice* device);

}  // namespace platform::gfx
