#pragma once

// The software graphics device: keeps every state readable in the console's
// numbering, its physical memory in one arena of 32-bit offsets, assembles
// the vertices of every draw (from streams, caller memory or the command
// stream) and hands them to a back end, and presents into a frame sink.
// Headless and deterministic. Render thread only.
//
// Fences retire at once by default; a test may defer them, so that
// resources stay busy until a Swap, a block on the fence or RetireFences.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace platform::gfx {

inline constexpr uint32_t kDefaultArenaBytes = 64u << 20;

class SoftDevice : public IDevice {
public:
    explicit SoftDevice(uint32_t arenaBytes = kDefaultArenaBytes);
    ~SoftDevice() override;
    SoftDevice(const SoftDevice&) = delete;
    SoftDevice& operator=(const SoftDevice&) = delete;

    uint32_t XPhysicalAlloc(uint32_t size, uint32_t alignment) override;
    bool XPhysicalFree(uint32_t offset) override;
    uint32_t D3D_AllocContiguousMemory(uint32_t size, uint32_t alignment) override;
    bool D3D_FreeContiguousMemory(uint32_t offset) override;
    uint8_t* PhysicalView(uint32_t offset, uint32_t size) override;
    uint32_t PhysicalOffset(const void* address) override;
    Direct3D* Direct3DCreate8() override;
    uint32_t Direct3D_Release() override;
    uint32_t Direct3D_GetAdapterModeCount(uint32_t adapter) override;
    HRESULT Direct3D_EnumAdapterModes(uint32_t adapter, uint32_t mode,
                                      D3DDISPLAYMODE* out) override;
    HRESULT Direct3D_CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t behaviour,
                                  const D3DPRESENT_PARAMETERS* parameters,
                                  D3DDevice** out) override;
    uint32_t D3DDevice_Release() override;
    HRESULT D3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t usage, D3DFORMAT format, uint32_t pool,
                                    D3DTexture** out) override;
    HRESULT D3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, uint32_t pool,
                                        D3DCubeTexture** out) override;
    HRESULT D3DDevice_CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                uint32_t multiSample, D3DSurface** out) override;
    HRESULT D3DDevice_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                         uint32_t pool, D3DVertexBuffer** out) override;
    HRESULT D3DDevice_CreatePalette(uint32_t entries, D3DPalette** out) override;
    uint32_t XGSetTextureHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, uint32_t pool, D3DTexture* texture, uint32_t data,
                                uint32_t pitch) override;
    uint32_t XGSetPaletteHeader(uint32_t entries, D3DPalette* palette, uint32_t data) override;
    void D3DResource_Register(D3DResource* resource, uint32_t data) override;
    uint32_t D3DResource_AddRef(D3DResource* resource) override;
    uint32_t D3DResource_Release(D3DResource* resource) override;
    bool D3DResource_IsBusy(D3DResource* resource) override;
    void D3DResource_BlockUntilNotBusy(D3DResource* resource) override;
    uint32_t D3DBaseTexture_GetLevelCount(D3DBaseTexture* texture) override;
    HRESULT D3DTexture_GetLevelDesc(D3DBaseTexture* texture, uint32_t level,
                                    D3DSURFACE_DESC* out) override;
    HRESULT D3DSurface_GetDesc(D3DSurface* surface, D3DSURFACE_DESC* out) override;
    HRESULT D3DTexture_GetSurfaceLevel(D3DBaseTexture* texture, uint32_t face, uint32_t level,
                                       D3DSurface** out) override;
    HRESULT LockRect(D3DPixelContainer* container, uint32_t face, uint32_t level,
                     D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) override;
    HRESULT D3DPalette_Lock(D3DPalette* palette, uint32_t** out, uint32_t flags) override;
    HRESULT D3DVertexBuffer_Lock(D3DVertexBuffer* buffer, uint32_t offset, uint32_t size,
                                 uint8_t** out, uint32_t flags) override;
    HRESULT D3DDevice_CopyRects(D3DSurface* source, const RECT* rects, uint32_t count,
                                D3DSurface* dest, const POINT* points) override;
    HRESULT D3DDevice_SetTile(uint32_t index, const D3DTILE* tile) override;
    HRESULT D3DDevice_GetTile(uint32_t index, D3DTILE* out) override;
    HRESULT D3DDevice_SetRenderState(uint32_t state, uint32_t value) override;
    uint32_t D3DDevice_GetRenderState(uint32_t state) override;
    HRESULT D3DDevice_SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    uint32_t D3DDevice_GetTextureStageState(uint32_t stage, uint32_t type) override;
    const uint32_t* RenderStateValues() override;
    const uint32_t* StageStateValues(uint32_t stage) override;
    HRESULT D3DDevice_SetTexture(uint32_t stage, D3DBaseTexture* texture) override;
    D3DBaseTexture* D3DDevice_GetTexture(uint32_t stage) override;
    HRESULT D3DDevice_SetPalette(uint32_t stage, D3DPalette* palette) override;
    D3DPalette* D3DDevice_GetPalette(uint32_t stage) override;
    HRESULT D3DDevice_SetTransform(uint32_t state, const D3DMATRIX* matrix) override;
    HRESULT D3DDevice_GetTransform(uint32_t state, D3DMATRIX* out) override;
    HRESULT D3DDevice_SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT D3DDevice_GetViewport(D3DVIEWPORT8* out) override;
    void D3DDevice_GetViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) override;
    void D3DDevice_SetScreenSpaceOffset(float x, float y) override;
    void D3DDevice_GetScreenSpaceOffset(float* x, float* y) override;
    void D3DDevice_SetBackBufferScale(float x, float y) override;
    void D3DDevice_GetBackBufferScale(float* x, float* y) override;
    HRESULT D3DDevice_SetLight(uint32_t index, const D3DLIGHT8* light) override;
    HRESULT D3DDevice_GetLight(uint32_t index, D3DLIGHT8* out) override;
    HRESULT D3DDevice_LightEnable(uint32_t index, bool enable) override;
    bool D3DDevice_GetLightEnable(uint32_t index) override;
    HRESULT D3DDevice_SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT D3DDevice_GetMaterial(D3DMATERIAL8* out) override;
    HRESULT D3DDevice_SetStreamSource(uint32_t stream, D3DVertexBuffer* buffer,
                                      uint32_t stride) override;
    HRESULT D3DDevice_GetStreamSource(uint32_t stream, D3DVertexBuffer** buffer,
                                      uint32_t* stride) override;
    HRESULT D3DDevice_CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                                         uint32_t* handle, uint32_t usage) override;
    HRESULT D3DDevice_DeleteVertexShader(uint32_t handle) override;
    HRESULT D3DDevice_SetVertexShader(uint32_t handle) override;
    uint32_t D3DDevice_GetVertexShader() override;
    HRESULT D3DDevice_LoadVertexShader(uint32_t handle, uint32_t address) override;
    HRESULT D3DDevice_SelectVertexShader(uint32_t handle, uint32_t address) override;
    HRESULT D3DDevice_LoadVertexShaderProgram(const uint32_t* function, uint32_t address) override;
    HRESULT D3DDevice_SelectVertexShaderDirect(const D3DVERTEXATTRIBUTEFORMAT* format,
                                               uint32_t address) override;
    uint32_t GetVertexProgramAddress() override;
    const uint32_t* GetVertexProgramMemory() override;
    HRESULT D3DDevice_SetShaderConstantMode(uint32_t mode) override;
    HRESULT D3DDevice_SetVertexShaderConstant(int32_t reg, const void* data,
                                              uint32_t count) override;
    HRESULT D3DDevice_GetVertexShaderConstant(int32_t reg, void* out, uint32_t count) override;
    HRESULT D3DDevice_CreatePixelShader(const D3DPIXELSHADERDEF* definition,
                                        D3DPixelShader** out) override;
    HRESULT D3DDevice_DeletePixelShader(D3DPixelShader* shader) override;
    HRESULT D3DDevice_SetPixelShader(const D3DPixelShader* shader) override;
    const D3DPixelShader* D3DDevice_GetPixelShader() override;
    HRESULT D3DDevice_CreateStateBlock(uint32_t type, uint32_t* handle) override;
    HRESULT D3DDevice_ApplyStateBlock(uint32_t handle) override;
    HRESULT D3DDevice_DeleteStateBlock(uint32_t handle) override;
    uint32_t* D3DDevice_BeginPush(uint32_t count) override;
    HRESULT D3DDevice_EndPush(uint32_t* end) override;
    HRESULT D3DDevice_DrawVertices(uint32_t primitive, uint32_t start, uint32_t count) override;
    HRESULT D3DDevice_DrawIndexedVertices(uint32_t primitive, uint32_t count,
                                          const uint16_t* indices) override;
    HRESULT D3DDevice_DrawVerticesUP(uint32_t primitive, uint32_t count, const void* data,
                                     uint32_t stride) override;
    HRESULT D3DDevice_DrawIndexedVerticesUP(uint32_t primitive, uint32_t count,
                                            const uint16_t* indices, const void* data,
                                            uint32_t stride) override;
    uint32_t D3DDevice_InsertFence() override;
    bool D3DDevice_IsFencePending(uint32_t fence) override;
    void D3DDevice_BlockOnFence(uint32_t fence) override;
    void D3DDevice_InsertCallback(D3DCALLBACKTYPE type, D3DCALLBACK callback,
                                  uintptr_t context) override;
    HRESULT D3DDevice_GetBackBuffer(int32_t index, D3DSurface** out) override;
    HRESULT D3DDevice_GetRenderTarget(D3DSurface** out) override;
    HRESULT D3DDevice_GetDepthStencilSurface(D3DSurface** out) override;
    HRESULT D3DDevice_SetRenderTarget(D3DSurface* colour, D3DSurface* depth) override;
    HRESULT D3DDevice_Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t colour,
                            float z, uint32_t stencil) override;
    HRESULT D3DDevice_Swap(uint32_t flags) override;
    // ---------------------------------------------------------- test side
    // Adapter modes (default: one, 640 x 480, format 0x12, 60 Hz, flags 0).
    void SetAdapterModes(const std::vector<D3DDISPLAYMODE>& modes);
    // The next `count` device creations fail as without memory.
    void FailCreateDevice(uint32_t count);
    // The next `count` physical allocations are refused; and a cap on the
    // bytes live at once (0: none).
    void RefusePhysicalAllocs(uint32_t count);
    void SetPhysicalCap(uint32_t bytes);
    uint32_t PhysicalBytesInUse() const;

    enum class FenceMode { kImmediate, kDeferred };
    void SetFenceMode(FenceMode mode);
    // Retires every pending fence (running their callbacks).
    void RetireFences();

    // A back end in place of the rasteriser (null: the rasteriser again);
    // a null sink sends frames only to the read-back.
    void SetBackEnd(IBackEnd* backEnd);
    void SetFrameSink(IFrameSink* sink);
    // The last presented frame, read back (A8R8G8B8, row by row), its size,
    // and the presentations since the device was made.
    const std::vector<uint32_t>& LastFrame() const;
    uint32_t FrameWidth() const;
    uint32_t FrameHeight() const;
    uint32_t PresentCount() const;
    // The draws the device has accepted since it was made, whether a back
    // end or the rasteriser took them.
    uint64_t DrawCount() const;

    // The last refusal's text and the number of refusals so far.
    const std::string& LastReport() const;
    uint32_t ReportCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// The installed device as a software device (null when a device of another
// kind is installed).
SoftDevice* InstalledSoftDevice();

}  // namespace platform::gfx
