// The recording graphics device: every call logged, then run by the
// software device.
#include "tests/support/gfx/recordingdevice.h"

namespace test {

using namespace platform::gfx;

RecordingDevice::RecordingDevice(uint32_t arenaBytes) : SoftDevice(arenaBytes) {
    SetBackEnd(this);
    m_previous = Install(this);
}

RecordingDevice::~RecordingDevice() { Install(m_previous); }

std::vector<std::string> RecordingDevice::Calls(const std::string& name) const {
    std::vector<std::string> calls;
    for (const std::string& line : log)
        if (line.compare(0, name.size() + 1, name + "(") == 0) calls.push_back(line);
    return calls;
}

uint32_t RecordingDevice::XPhysicalAlloc(uint32_t size, uint32_t alignment) {
    Log("XPhysicalAlloc", size, alignment);
    return SoftDevice::XPhysicalAlloc(size, alignment);
}

bool RecordingDevice::XPhysicalFree(uint32_t offset) {
    Log("XPhysicalFree", offset);
    return SoftDevice::XPhysicalFree(offset);
}

uint32_t RecordingDevice::D3D_AllocContiguousMemory(uint32_t size, uint32_t alignment) {
    Log("D3D_AllocContiguousMemory", size, alignment);
    return SoftDevice::D3D_AllocContiguousMemory(size, alignment);
}

bool RecordingDevice::D3D_FreeContiguousMemory(uint32_t offset) {
    Log("D3D_FreeContiguousMemory", offset);
    return SoftDevice::D3D_FreeContiguousMemory(offset);
}

uint8_t* RecordingDevice::PhysicalView(uint32_t offset, uint32_t size) {
    Log("PhysicalView", offset, size);
    return SoftDevice::PhysicalView(offset, size);
}

uint32_t RecordingDevice::PhysicalOffset(const void* address) {
    Log("PhysicalOffset", address);
    return SoftDevice::PhysicalOffset(address);
}

Direct3D* RecordingDevice::Direct3DCreate8() {
    Log("Direct3DCreate8");
    return SoftDevice::Direct3DCreate8();
}

uint32_t RecordingDevice::Direct3D_Release() {
    Log("Direct3D_Release");
    return SoftDevice::Direct3D_Release();
}

uint32_t RecordingDevice::Direct3D_GetAdapterModeCount(uint32_t adapter) {
    Log("Direct3D_GetAdapterModeCount", adapter);
    return SoftDevice::Direct3D_GetAdapterModeCount(adapter);
}

HRESULT RecordingDevice::Direct3D_EnumAdapterModes(uint32_t adapter, uint32_t mode,
                                                   D3DDISPLAYMODE* out) {
    Log("Direct3D_EnumAdapterModes", adapter, mode, out);
    return SoftDevice::Direct3D_EnumAdapterModes(adapter, mode, out);
}

HRESULT RecordingDevice::Direct3D_CreateDevice(uint32_t adapter, uint32_t deviceType,
                                               uint32_t behaviour,
                                               const D3DPRESENT_PARAMETERS* parameters,
                                               D3DDevice** out) {
    Log("Direct3D_CreateDevice", adapter, deviceType, behaviour, parameters, out);
    return SoftDevice::Direct3D_CreateDevice(adapter, deviceType, behaviour, parameters, out);
}

uint32_t RecordingDevice::D3DDevice_Release() {
    Log("D3DDevice_Release");
    return SoftDevice::D3DDevice_Release();
}

HRESULT RecordingDevice::D3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                                 uint32_t usage, D3DFORMAT format, uint32_t pool,
                                                 D3DTexture** out) {
    Log("D3DDevice_CreateTexture", width, height, levels, usage, format, pool, out);
    return SoftDevice::D3DDevice_CreateTexture(width, height, levels, usage, format, pool, out);
}

HRESULT RecordingDevice::D3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                                     D3DFORMAT format, uint32_t pool,
                                                     D3DCubeTexture** out) {
    Log("D3DDevice_CreateCubeTexture", edge, levels, usage, format, pool, out);
    return SoftDevice::D3DDevice_CreateCubeTexture(edge, levels, usage, format, pool, out);
}

HRESULT RecordingDevice::D3DDevice_CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                             D3DFORMAT format, uint32_t multiSample,
                                                             D3DSurface** out) {
    Log("D3DDevice_CreateDepthStencilSurface", width, height, format, multiSample, out);
    return SoftDevice::D3DDevice_CreateDepthStencilSurface(width, height, format, multiSample, out);
}

HRESULT RecordingDevice::D3DDevice_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                                      uint32_t pool, D3DVertexBuffer** out) {
    Log("D3DDevice_CreateVertexBuffer", length, usage, fvf, pool, out);
    return SoftDevice::D3DDevice_CreateVertexBuffer(length, usage, fvf, pool, out);
}

HRESULT RecordingDevice::D3DDevice_CreatePalette(uint32_t entries, D3DPalette** out) {
    Log("D3DDevice_CreatePalette", entries, out);
    return SoftDevice::D3DDevice_CreatePalette(entries, out);
}

uint32_t RecordingDevice::XGSetTextureHeader(uint32_t width, uint32_t height, uint32_t levels,
                                             uint32_t usage, D3DFORMAT format, uint32_t pool,
                                             D3DTexture* texture, uint32_t data, uint32_t pitch) {
    Log("XGSetTextureHeader", width, height, levels, usage, format, pool, texture, data, pitch);
    return SoftDevice::XGSetTextureHeader(width, height, levels, usage, format, pool, texture, data,
                                          pitch);
}

uint32_t RecordingDevice::XGSetPaletteHeader(uint32_t entries, D3DPalette* palette, uint32_t data) {
    Log("XGSetPaletteHeader", entries, palette, data);
    return SoftDevice::XGSetPaletteHeader(entries, palette, data);
}

void RecordingDevice::D3DResource_Register(D3DResource* resource, uint32_t data) {
    Log("D3DResource_Register", resource, data);
    SoftDevice::D3DResource_Register(resource, data);
}

uint32_t RecordingDevice::D3DResource_AddRef(D3DResource* resource) {
    Log("D3DResource_AddRef", resource);
    return SoftDevice::D3DResource_AddRef(resource);
}

uint32_t RecordingDevice::D3DResource_Release(D3DResource* resource) {
    Log("D3DResource_Release", resource);
    return SoftDevice::D3DResource_Release(resource);
}

bool RecordingDevice::D3DResource_IsBusy(D3DResource* resource) {
    Log("D3DResource_IsBusy", resource);
    return SoftDevice::D3DResource_IsBusy(resource);
}

void RecordingDevice::D3DResource_BlockUntilNotBusy(D3DResource* resource) {
    Log("D3DResource_BlockUntilNotBusy", resource);
    SoftDevice::D3DResource_BlockUntilNotBusy(resource);
}

uint32_t RecordingDevice::D3DBaseTexture_GetLevelCount(D3DBaseTexture* texture) {
    Log("D3DBaseTexture_GetLevelCount", texture);
    return SoftDevice::D3DBaseTexture_GetLevelCount(texture);
}

HRESULT RecordingDevice::D3DTexture_GetLevelDesc(D3DBaseTexture* texture, uint32_t level,
                                                 D3DSURFACE_DESC* out) {
    Log("D3DTexture_GetLevelDesc", texture, level, out);
    return SoftDevice::D3DTexture_GetLevelDesc(texture, level, out);
}

HRESULT RecordingDevice::D3DSurface_GetDesc(D3DSurface* surface, D3DSURFACE_DESC* out) {
    Log("D3DSurface_GetDesc", surface, out);
    return SoftDevice::D3DSurface_GetDesc(surface, out);
}

HRESULT RecordingDevice::D3DTexture_GetSurfaceLevel(D3DBaseTexture* texture, uint32_t face,
                                                    uint32_t level, D3DSurface** out) {
    Log("D3DTexture_GetSurfaceLevel", texture, face, level, out);
    return SoftDevice::D3DTexture_GetSurfaceLevel(texture, face, level, out);
}

HRESULT RecordingDevice::LockRect(D3DPixelContainer* container, uint32_t face, uint32_t level,
                                  D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) {
    Log("LockRect", container, face, level, out, rect, flags);
    return SoftDevice::LockRect(container, face, level, out, rect, flags);
}

HRESULT RecordingDevice::D3DPalette_Lock(D3DPalette* palette, uint32_t** out, uint32_t flags) {
    Log("D3DPalette_Lock", palette, out, flags);
    return SoftDevice::D3DPalette_Lock(palette, out, flags);
}

HRESULT RecordingDevice::D3DVertexBuffer_Lock(D3DVertexBuffer* buffer, uint32_t offset,
                                              uint32_t size, uint8_t** out, uint32_t flags) {
    Log("D3DVertexBuffer_Lock", buffer, offset, size, out, flags);
    return SoftDevice::D3DVertexBuffer_Lock(buffer, offset, size, out, flags);
}

HRESULT RecordingDevice::D3DDevice_CopyRects(D3DSurface* source, const RECT* rects, uint32_t count,
                                             D3DSurface* dest, const POINT* points) {
    Log("D3DDevice_CopyRects", source, rects, count, dest, points);
    return SoftDevice::D3DDevice_CopyRects(source, rects, count, dest, points);
}

HRESULT RecordingDevice::D3DDevice_SetTile(uint32_t index, const D3DTILE* tile) {
    Log("D3DDevice_SetTile", index, tile);
    return SoftDevice::D3DDevice_SetTile(index, tile);
}

HRESULT RecordingDevice::D3DDevice_GetTile(uint32_t index, D3DTILE* out) {
    Log("D3DDevice_GetTile", index, out);
    return SoftDevice::D3DDevice_GetTile(index, out);
}

HRESULT RecordingDevice::D3DDevice_SetRenderState(uint32_t state, uint32_t value) {
    Log("D3DDevice_SetRenderState", state, value);
    return SoftDevice::D3DDevice_SetRenderState(state, value);
}

uint32_t RecordingDevice::D3DDevice_GetRenderState(uint32_t state) {
    Log("D3DDevice_GetRenderState", state);
    return SoftDevice::D3DDevice_GetRenderState(state);
}

HRESULT RecordingDevice::D3DDevice_SetTextureStageState(uint32_t stage, uint32_t type,
                                                        uint32_t value) {
    Log("D3DDevice_SetTextureStageState", stage, type, value);
    return SoftDevice::D3DDevice_SetTextureStageState(stage, type, value);
}

uint32_t RecordingDevice::D3DDevice_GetTextureStageState(uint32_t stage, uint32_t type) {
    Log("D3DDevice_GetTextureStageState", stage, type);
    return SoftDevice::D3DDevice_GetTextureStageState(stage, type);
}

HRESULT RecordingDevice::D3DDevice_SetTexture(uint32_t stage, D3DBaseTexture* texture) {
    Log("D3DDevice_SetTexture", stage, texture);
    return SoftDevice::D3DDevice_SetTexture(stage, texture);
}

D3DBaseTexture* RecordingDevice::D3DDevice_GetTexture(uint32_t stage) {
    Log("D3DDevice_GetTexture", stage);
    return SoftDevice::D3DDevice_GetTexture(stage);
}

HRESULT RecordingDevice::D3DDevice_SetPalette(uint32_t stage, D3DPalette* palette) {
    Log("D3DDevice_SetPalette", stage, palette);
    return SoftDevice::D3DDevice_SetPalette(stage, palette);
}

D3DPalette* RecordingDevice::D3DDevice_GetPalette(uint32_t stage) {
    Log("D3DDevice_GetPalette", stage);
    return SoftDevice::D3DDevice_GetPalette(stage);
}

HRESULT RecordingDevice::D3DDevice_SetTransform(uint32_t state, const D3DMATRIX* matrix) {
    Log("D3DDevice_SetTransform", state, matrix);
    return SoftDevice::D3DDevice_SetTransform(state, matrix);
}

HRESULT RecordingDevice::D3DDevice_GetTransform(uint32_t state, D3DMATRIX* out) {
    Log("D3DDevice_GetTransform", state, out);
    return SoftDevice::D3DDevice_GetTransform(state, out);
}

HRESULT RecordingDevice::D3DDevice_SetViewport(const D3DVIEWPORT8* viewport) {
    Log("D3DDevice_SetViewport", viewport);
    return SoftDevice::D3DDevice_SetViewport(viewport);
}

HRESULT RecordingDevice::D3DDevice_GetViewport(D3DVIEWPORT8* out) {
    Log("D3DDevice_GetViewport", out);
    return SoftDevice::D3DDevice_GetViewport(out);
}

void RecordingDevice::D3DDevice_GetViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) {
    Log("D3DDevice_GetViewportOffsetAndScale", offset, scale);
    SoftDevice::D3DDevice_GetViewportOffsetAndScale(offset, scale);
}

void RecordingDevice::D3DDevice_SetScreenSpaceOffset(float x, float y) {
    Log("D3DDevice_SetScreenSpaceOffset", x, y);
    SoftDevice::D3DDevice_SetScreenSpaceOffset(x, y);
}

void RecordingDevice::D3DDevice_GetScreenSpaceOffset(float* x, float* y) {
    Log("D3DDevice_GetScreenSpaceOffset", x, y);
    SoftDevice::D3DDevice_GetScreenSpaceOffset(x, y);
}

void RecordingDevice::D3DDevice_SetBackBufferScale(float x, float y) {
    Log("D3DDevice_SetBackBufferScale", x, y);
    SoftDevice::D3DDevice_SetBackBufferScale(x, y);
}

void RecordingDevice::D3DDevice_GetBackBufferScale(float* x, float* y) {
    Log("D3DDevice_GetBackBufferScale", x, y);
    SoftDevice::D3DDevice_GetBackBufferScale(x, y);
}

HRESULT RecordingDevice::D3DDevice_SetLight(uint32_t index, const D3DLIGHT8* light) {
    Log("D3DDevice_SetLight", index, light);
    return SoftDevice::D3DDevice_SetLight(index, light);
}

HRESULT RecordingDevice::D3DDevice_GetLight(uint32_t index, D3DLIGHT8* out) {
    Log("D3DDevice_GetLight", index, out);
    return SoftDevice::D3DDevice_GetLight(index, out);
}

HRESULT RecordingDevice::D3DDevice_LightEnable(uint32_t index, bool enable) {
    Log("D3DDevice_LightEnable", index, enable);
    return SoftDevice::D3DDevice_LightEnable(index, enable);
}

bool RecordingDevice::D3DDevice_GetLightEnable(uint32_t index) {
    Log("D3DDevice_GetLightEnable", index);
    return SoftDevice::D3DDevice_GetLightEnable(index);
}

HRESULT RecordingDevice::D3DDevice_SetMaterial(const D3DMATERIAL8* material) {
    Log("D3DDevice_SetMaterial", material);
    return SoftDevice::D3DDevice_SetMaterial(material);
}

HRESULT RecordingDevice::D3DDevice_GetMaterial(D3DMATERIAL8* out) {
    Log("D3DDevice_GetMaterial", out);
    return SoftDevice::D3DDevice_GetMaterial(out);
}

HRESULT RecordingDevice::D3DDevice_SetStreamSource(uint32_t stream, D3DVertexBuffer* buffer,
                                                   uint32_t stride) {
    Log("D3DDevice_SetStreamSource", stream, buffer, stride);
    return SoftDevice::D3DDevice_SetStreamSource(stream, buffer, stride);
}

HRESULT RecordingDevice::D3DDevice_GetStreamSource(uint32_t stream, D3DVertexBuffer** buffer,
                                                   uint32_t* stride) {
    Log("D3DDevice_GetStreamSource", stream, buffer, stride);
    return SoftDevice::D3DDevice_GetStreamSource(stream, buffer, stride);
}

HRESULT RecordingDevice::D3DDevice_CreateVertexShader(const uint32_t* declaration,
                                                      const uint32_t* function, uint32_t* handle,
                                                      uint32_t usage) {
    Log("D3DDevice_CreateVertexShader", declaration, function, handle, usage);
    return SoftDevice::D3DDevice_CreateVertexShader(declaration, function, handle, usage);
}

HRESULT RecordingDevice::D3DDevice_DeleteVertexShader(uint32_t handle) {
    Log("D3DDevice_DeleteVertexShader", handle);
    return SoftDevice::D3DDevice_DeleteVertexShader(handle);
}

HRESULT RecordingDevice::D3DDevice_SetVertexShader(uint32_t handle) {
    Log("D3DDevice_SetVertexShader", handle);
    return SoftDevice::D3DDevice_SetVertexShader(handle);
}

uint32_t RecordingDevice::D3DDevice_GetVertexShader() {
    Log("D3DDevice_GetVertexShader");
    return SoftDevice::D3DDevice_GetVertexShader();
}

HRESULT RecordingDevice::D3DDevice_LoadVertexShader(uint32_t handle, uint32_t address) {
    Log("D3DDevice_LoadVertexShader", handle, address);
    return SoftDevice::D3DDevice_LoadVertexShader(handle, address);
}

HRESULT RecordingDevice::D3DDevice_SelectVertexShader(uint32_t handle, uint32_t address) {
    Log("D3DDevice_SelectVertexShader", handle, address);
    return SoftDevice::D3DDevice_SelectVertexShader(handle, address);
}

uint32_t RecordingDevice::GetVertexProgramAddress() {
    Log("GetVertexProgramAddress");
    return SoftDevice::GetVertexProgramAddress();
}

const uint32_t* RecordingDevice::GetVertexProgramMemory() {
    Log("GetVertexProgramMemory");
    return SoftDevice::GetVertexProgramMemory();
}

HRESULT RecordingDevice::D3DDevice_SetVertexShaderConstant(int32_t reg, const void* data,
                                                           uint32_t count) {
    Log("D3DDevice_SetVertexShaderConstant", reg, data, count);
    return SoftDevice::D3DDevice_SetVertexShaderConstant(reg, data, count);
}

HRESULT RecordingDevice::D3DDevice_GetVertexShaderConstant(int32_t reg, void* out, uint32_t count) {
    Log("D3DDevice_GetVertexShaderConstant", reg, out, count);
    return SoftDevice::D3DDevice_GetVertexShaderConstant(reg, out, count);
}

HRESULT RecordingDevice::D3DDevice_CreatePixelShader(const D3DPIXELSHADERDEF* definition,
                                                     D3DPixelShader** out) {
    Log("D3DDevice_CreatePixelShader", definition, out);
    return SoftDevice::D3DDevice_CreatePixelShader(definition, out);
}

HRESULT RecordingDevice::D3DDevice_DeletePixelShader(D3DPixelShader* shader) {
    Log("D3DDevice_DeletePixelShader", shader);
    return SoftDevice::D3DDevice_DeletePixelShader(shader);
}

HRESULT RecordingDevice::D3DDevice_SetPixelShader(const D3DPixelShader* shader) {
    Log("D3DDevice_SetPixelShader", shader);
    return SoftDevice::D3DDevice_SetPixelShader(shader);
}

const D3DPixelShader* RecordingDevice::D3DDevice_GetPixelShader() {
    Log("D3DDevice_GetPixelShader");
    return SoftDevice::D3DDevice_GetPixelShader();
}

uint32_t* RecordingDevice::D3DDevice_BeginPush(uint32_t count) {
    Log("D3DDevice_BeginPush", count);
    uint32_t* start = SoftDevice::D3DDevice_BeginPush(count);
    if (start != nullptr) {
        m_pushStart = start;
        pushReserved.push_back(count);
    }
    return start;
}

HRESULT RecordingDevice::D3DDevice_EndPush(uint32_t* end) {
    Log("D3DDevice_EndPush", end);
    if (m_pushStart != nullptr && end >= m_pushStart && end <= m_pushStart + pushReserved.back())
        pushes.emplace_back(m_pushStart, end);
    m_pushStart = nullptr;
    return SoftDevice::D3DDevice_EndPush(end);
}

HRESULT RecordingDevice::D3DDevice_DrawVertices(uint32_t primitive, uint32_t start,
                                                uint32_t count) {
    Log("D3DDevice_DrawVertices", primitive, start, count);
    return SoftDevice::D3DDevice_DrawVertices(primitive, start, count);
}

HRESULT RecordingDevice::D3DDevice_DrawIndexedVertices(uint32_t primitive, uint32_t count,
                                                       const uint16_t* indices) {
    Log("D3DDevice_DrawIndexedVertices", primitive, count, indices);
    return SoftDevice::D3DDevice_DrawIndexedVertices(primitive, count, indices);
}

HRESULT RecordingDevice::D3DDevice_DrawVerticesUP(uint32_t primitive, uint32_t count,
                                                  const void* data, uint32_t stride) {
    Log("D3DDevice_DrawVerticesUP", primitive, count, data, stride);
    return SoftDevice::D3DDevice_DrawVerticesUP(primitive, count, data, stride);
}

HRESULT RecordingDevice::D3DDevice_DrawIndexedVerticesUP(uint32_t primitive, uint32_t count,
                                                         const uint16_t* indices, const void* data,
                                                         uint32_t stride) {
    Log("D3DDevice_DrawIndexedVerticesUP", primitive, count, indices, data, stride);
    return SoftDevice::D3DDevice_DrawIndexedVerticesUP(primitive, count, indices, data, stride);
}

uint32_t RecordingDevice::D3DDevice_InsertFence() {
    Log("D3DDevice_InsertFence");
    return SoftDevice::D3DDevice_InsertFence();
}

bool RecordingDevice::D3DDevice_IsFencePending(uint32_t fence) {
    Log("D3DDevice_IsFencePending", fence);
    return SoftDevice::D3DDevice_IsFencePending(fence);
}

void RecordingDevice::D3DDevice_BlockOnFence(uint32_t fence) {
    Log("D3DDevice_BlockOnFence", fence);
    SoftDevice::D3DDevice_BlockOnFence(fence);
}

void RecordingDevice::D3DDevice_InsertCallback(D3DCALLBACKTYPE type, D3DCALLBACK callback,
                                               uintptr_t context) {
    Log("D3DDevice_InsertCallback", type, callback, context);
    SoftDevice::D3DDevice_InsertCallback(type, callback, context);
}

HRESULT RecordingDevice::D3DDevice_GetBackBuffer(int32_t index, D3DSurface** out) {
    Log("D3DDevice_GetBackBuffer", index, out);
    return SoftDevice::D3DDevice_GetBackBuffer(index, out);
}

HRESULT RecordingDevice::D3DDevice_GetRenderTarget(D3DSurface** out) {
    Log("D3DDevice_GetRenderTarget", out);
    return SoftDevice::D3DDevice_GetRenderTarget(out);
}

HRESULT RecordingDevice::D3DDevice_GetDepthStencilSurface(D3DSurface** out) {
    Log("D3DDevice_GetDepthStencilSurface", out);
    return SoftDevice::D3DDevice_GetDepthStencilSurface(out);
}

HRESULT RecordingDevice::D3DDevice_SetRenderTarget(D3DSurface* colour, D3DSurface* depth) {
    Log("D3DDevice_SetRenderTarget", colour, depth);
    return SoftDevice::D3DDevice_SetRenderTarget(colour, depth);
}

HRESULT RecordingDevice::D3DDevice_Clear(uint32_t count, const RECT* rects, uint32_t flags,
                                         uint32_t colour, float z, uint32_t stencil) {
    Log("D3DDevice_Clear", count, rects, flags, colour, z, stencil);
    return SoftDevice::D3DDevice_Clear(count, rects, flags, colour, z, stencil);
}

HRESULT RecordingDevice::D3DDevice_Swap(uint32_t flags) {
    Log("D3DDevice_Swap", flags);
    return SoftDevice::D3DDevice_Swap(flags);
}
}  // namespace test
