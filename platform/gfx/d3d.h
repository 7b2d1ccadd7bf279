/*
 * Offers the graphics device as free functions, each a single inline call on whatever Device()
 * returns. Device() is asked again on every call and nothing is kept here, so these functions add
 * no state, check, lock or conversion: arguments and results pass through unchanged. Most map onto
 * a device method of the same name; the surface and lock helpers at the end share two methods and
 * fill in the face or level that their resource does not have.
 */
#pragma once

// The graphics device's calls under their console names. Each forwards to
// the installed device (platform/gfx/device.h says what each takes, answers
// and refuses). Render thread only.

#include "platform/gfx/device.h"
#include "platform/gfx/formats.h"

namespace platform::gfx {

// clang-format off
inline uint32_t XPhysicalAlloc(uint32_t size, uint32_t alignment) { return Device().XPhysicalAlloc(size, alignment); }
// Takes the number the allocation returned, not an address. Code that kept only a pointer from
// PhysicalView has to turn it back with PhysicalOffset first.
inline bool XPhysicalFree(uint32_t offset) { return Device().XPhysicalFree(offset); }
// Like XPhysicalAlloc, this answers with a 32-bit number that cannot be dereferenced; PhysicalView
// gives the pointer. Free the block with D3D_FreeContiguousMemory, its own counterpart.
inline uint32_t D3D_AllocContiguousMemory(uint32_t size, uint32_t alignment) { return Device().D3D_AllocContiguousMemory(size, alignment); }
inline bool D3D_FreeContiguousMemory(uint32_t offset) { return Device().D3D_FreeContiguousMemory(offset); }
// The size states how many bytes the caller means to touch from the offset on, so ask for the
// whole range that will be read or written.
inline uint8_t* PhysicalView(uint32_t offset, uint32_t size) { return Device().PhysicalView(offset, size); }
// The way back from PhysicalView. A 64-bit address does not fit the 32-bit numbers the other calls
// take, so casting the pointer is no substitute.
inline uint32_t PhysicalOffset(const void* address) { return Device().PhysicalOffset(address); }
// The Direct3D_ calls below take no object argument, so they do not need the pointer returned
// here; they go through Device() as well.
inline Direct3D* Direct3DCreate8() { return Device().Direct3DCreate8(); }
inline uint32_t Direct3D_Release() { return Device().Direct3D_Release(); }
inline uint32_t Direct3D_GetAdapterModeCount(uint32_t adapter) { return Device().Direct3D_GetAdapterModeCount(adapter); }
// Modes are picked by index and Direct3D_GetAdapterModeCount gives the bound: a count of 3 means
// modes 0 to 2.
inline HRESULT Direct3D_EnumAdapterModes(uint32_t adapter, uint32_t mode, D3DDISPLAYMODE* out) { return Device().Direct3D_EnumAdapterModes(adapter, mode, out); }
// The new device comes back through out, yet the D3DDevice_ functions take no device pointer and
// keep going through Device().
inline HRESULT Direct3D_CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t behaviour, const D3DPRESENT_PARAMETERS* parameters, D3DDevice** out) { return Device().Direct3D_CreateDevice(adapter, deviceType, behaviour, parameters, out); }
inline uint32_t D3DDevice_Release() { return Device().D3DDevice_Release(); }
// As with the other create calls, the object arrives through out and the HRESULT tells whether
// there is one, so test the result before using the pointer.
inline HRESULT D3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool, D3DTexture** out) { return Device().D3DDevice_CreateTexture(width, height, levels, usage, format, pool, out); }
// One edge length serves as both width and height, because the faces of a cube map are square.
inline HRESULT D3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool, D3DCubeTexture** out) { return Device().D3DDevice_CreateCubeTexture(edge, levels, usage, format, pool, out); }
inline HRESULT D3DDevice_CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multiSample, D3DSurface** out) { return Device().D3DDevice_CreateDepthStencilSurface(width, height, format, multiSample, out); }
inline HRESULT D3DDevice_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, D3DVertexBuffer** out) { return Device().D3DDevice_CreateVertexBuffer(length, usage, fvf, pool, out); }
inline HRESULT D3DDevice_CreatePalette(uint32_t entries, D3DPalette** out) { return Device().D3DDevice_CreatePalette(entries, out); }
// Takes a D3DTexture the caller already has, where D3DDevice_CreateTexture hands one out. The
// storage of the header therefore stays the caller's, and data is a 32-bit number, not a pointer.
inline uint32_t XGSetTextureHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool, D3DTexture* texture, uint32_t data, uint32_t pitch) { return Device().XGSetTextureHeader(width, height, levels, usage, format, pool, texture, data, pitch); }
inline uint32_t XGSetPaletteHeader(uint32_t entries, D3DPalette* palette, uint32_t data) { return Device().XGSetPaletteHeader(entries, palette, data); }
// Returns nothing, so a caller learns of no failure here. The data argument is a 32-bit number, as
// in the header calls above.
inline void D3DResource_Register(D3DResource* resource, uint32_t data) { Device().D3DResource_Register(resource, data); }
// Pair each added reference with one D3DResource_Release; the count comes back from both calls.
inline uint32_t D3DResource_AddRef(D3DResource* resource) { return Device().D3DResource_AddRef(resource); }
inline uint32_t D3DResource_Release(D3DResource* resource) { return Device().D3DResource_Release(resource); }
// Asks without waiting, so a caller can do other work and ask again; D3DResource_BlockUntilNotBusy
// is the waiting form.
inline bool D3DResource_IsBusy(D3DResource* resource) { return Device().D3DResource_IsBusy(resource); }
inline void D3DResource_BlockUntilNotBusy(D3DResource* resource) { Device().D3DResource_BlockUntilNotBusy(resource); }
inline uint32_t D3DBaseTexture_GetLevelCount(D3DBaseTexture* texture) { return Device().D3DBaseTexture_GetLevelCount(texture); }
// There is no face argument, unlike the cube map helpers at the end: one description stands for a
// level.
inline HRESULT D3DTexture_GetLevelDesc(D3DBaseTexture* texture, uint32_t level, D3DSURFACE_DESC* out) { return Device().D3DTexture_GetLevelDesc(texture, level, out); }
inline HRESULT D3DSurface_GetDesc(D3DSurface* surface, D3DSURFACE_DESC* out) { return Device().D3DSurface_GetDesc(surface, out); }
// The locked memory is typed as 32-bit entries, so the pointer steps by one palette entry, not by
// one byte.
inline HRESULT D3DPalette_Lock(D3DPalette* palette, uint32_t** out, uint32_t flags) { return Device().D3DPalette_Lock(palette, out, flags); }
// The offset and size are in bytes and the pointer is a byte pointer. With 32-byte vertices,
// vertices 4 to 7 are offset 128 and size 128.
inline HRESULT D3DVertexBuffer_Lock(D3DVertexBuffer* buffer, uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags) { return Device().D3DVertexBuffer_Lock(buffer, offset, size, out, flags); }
// In Direct3D 8 the rectangles and points are parallel arrays: entry i of points says where
// rectangle i lands, and count covers both.
inline HRESULT D3DDevice_CopyRects(D3DSurface* source, const RECT* rects, uint32_t count, D3DSurface* dest, const POINT* points) { return Device().D3DDevice_CopyRects(source, rects, count, dest, points); }
inline HRESULT D3DDevice_SetTile(uint32_t index, const D3DTILE* tile) { return Device().D3DDevice_SetTile(index, tile); }
inline HRESULT D3DDevice_GetTile(uint32_t index, D3DTILE* out) { return Device().D3DDevice_GetTile(index, out); }
// The value is 32 raw bits whatever the state means. A state that holds a float takes its bit
// pattern, so 1.0f is passed as 0x3F800000, not as 1.
inline HRESULT D3DDevice_SetRenderState(uint32_t state, uint32_t value) { return Device().D3DDevice_SetRenderState(state, value); }
inline uint32_t D3DDevice_GetRenderState(uint32_t state) { return Device().D3DDevice_GetRenderState(state); }
// A value belongs to a pair of stage and type, so setting a type on stage 0 says nothing about
// stage 1. Floats travel as bit patterns here too.
inline HRESULT D3DDevice_SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) { return Device().D3DDevice_SetTextureStageState(stage, type, value); }
inline uint32_t D3DDevice_GetTextureStageState(uint32_t stage, uint32_t type) { return Device().D3DDevice_GetTextureStageState(stage, type); }
inline HRESULT D3DDevice_SetTexture(uint32_t stage, D3DBaseTexture* texture) { return Device().D3DDevice_SetTexture(stage, texture); }
// Returns the texture itself instead of using an out pointer, so there is no HRESULT to test.
inline D3DBaseTexture* D3DDevice_GetTexture(uint32_t stage) { return Device().D3DDevice_GetTexture(stage); }
inline HRESULT D3DDevice_SetPalette(uint32_t stage, D3DPalette* palette) { return Device().D3DDevice_SetPalette(stage, palette); }
inline D3DPalette* D3DDevice_GetPalette(uint32_t stage) { return Device().D3DDevice_GetPalette(stage); }
inline HRESULT D3DDevice_SetTransform(uint32_t state, const D3DMATRIX* matrix) { return Device().D3DDevice_SetTransform(state, matrix); }
inline HRESULT D3DDevice_GetTransform(uint32_t state, D3DMATRIX* out) { return Device().D3DDevice_GetTransform(state, out); }
inline HRESULT D3DDevice_SetViewport(const D3DVIEWPORT8* viewport) { return Device().D3DDevice_SetViewport(viewport); }
inline HRESULT D3DDevice_GetViewport(D3DVIEWPORT8* out) { return Device().D3DDevice_GetViewport(out); }
// Offset and scale are two outputs of one call, so the pair describes the same viewport.
inline void D3DDevice_GetViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) { Device().D3DDevice_GetViewportOffsetAndScale(offset, scale); }
// Neither this nor the back buffer scale setter returns a result; read the value back with the
// matching getter if it matters.
inline void D3DDevice_SetScreenSpaceOffset(float x, float y) { Device().D3DDevice_SetScreenSpaceOffset(x, y); }
inline void D3DDevice_GetScreenSpaceOffset(float* x, float* y) { Device().D3DDevice_GetScreenSpaceOffset(x, y); }
inline void D3DDevice_SetBackBufferScale(float x, float y) { Device().D3DDevice_SetBackBufferScale(x, y); }
inline void D3DDevice_GetBackBufferScale(float* x, float* y) { Device().D3DDevice_GetBackBufferScale(x, y); }
inline HRESULT D3DDevice_SetLight(uint32_t index, const D3DLIGHT8* light) { return Device().D3DDevice_SetLight(index, light); }
inline HRESULT D3DDevice_GetLight(uint32_t index, D3DLIGHT8* out) { return Device().D3DDevice_GetLight(index, out); }
// Switching a light is separate from describing it: D3DDevice_SetLight gives the parameters, and
// this call turns that index on or off.
inline HRESULT D3DDevice_LightEnable(uint32_t index, bool enable) { return Device().D3DDevice_LightEnable(index, enable); }
inline bool D3DDevice_GetLightEnable(uint32_t index) { return Device().D3DDevice_GetLightEnable(index); }
inline HRESULT D3DDevice_SetMaterial(const D3DMATERIAL8* material) { return Device().D3DDevice_SetMaterial(material); }
inline HRESULT D3DDevice_GetMaterial(D3DMATERIAL8* out) { return Device().D3DDevice_GetMaterial(out); }
// The stride is the distance in bytes between vertices: with stride 32, vertex 3 starts at byte
// 96. It must match the layout the vertex shader expects.
inline HRESULT D3DDevice_SetStreamSource(uint32_t stream, D3DVertexBuffer* buffer, uint32_t stride) { return Device().D3DDevice_SetStreamSource(stream, buffer, stride); }
inline HRESULT D3DDevice_GetStreamSource(uint32_t stream, D3DVertexBuffer** buffer, uint32_t* stride) { return Device().D3DDevice_GetStreamSource(stream, buffer, stride); }
// A vertex shader is known by a number, not an object, so it is ended with
// D3DDevice_DeleteVertexShader and not with D3DResource_Release.
inline HRESULT D3DDevice_CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t* handle, uint32_t usage) { return Device().D3DDevice_CreateVertexShader(declaration, function, handle, usage); }
inline HRESULT D3DDevice_DeleteVertexShader(uint32_t handle) { return Device().D3DDevice_DeleteVertexShader(handle); }
// Direct3D 8 uses this one argument for a shader handle or a fixed vertex format code.
inline HRESULT D3DDevice_SetVertexShader(uint32_t handle) { return Device().D3DDevice_SetVertexShader(handle); }
inline uint32_t D3DDevice_GetVertexShader() { return Device().D3DDevice_GetVertexShader(); }
inline HRESULT D3DDevice_LoadVertexShader(uint32_t handle, uint32_t address) { return Device().D3DDevice_LoadVertexShader(handle, address); }
// Loading and selecting are two steps joined by the address: a program has to be loaded at an
// address before it is selected there.
inline HRESULT D3DDevice_SelectVertexShader(uint32_t handle, uint32_t address) { return Device().D3DDevice_SelectVertexShader(handle, address); }
inline HRESULT D3DDevice_LoadVertexShaderProgram(const uint32_t* function, uint32_t address) { return Device().D3DDevice_LoadVertexShaderProgram(function, address); }
// Goes with D3DDevice_LoadVertexShaderProgram, which takes bare program words. No handle is
// involved, so the vertex format has to be given here.
inline HRESULT D3DDevice_SelectVertexShaderDirect(const D3DVERTEXATTRIBUTEFORMAT* format, uint32_t address) { return Device().D3DDevice_SelectVertexShaderDirect(format, address); }
inline uint32_t GetVertexProgramAddress() { return Device().GetVertexProgramAddress(); }
inline const uint32_t* GetVertexProgramMemory() { return Device().GetVertexProgramMemory(); }
inline HRESULT D3DDevice_SetShaderConstantMode(uint32_t mode) { return Device().D3DDevice_SetShaderConstantMode(mode); }
// The register number is signed, so a negative one reaches the device as it is. In Direct3D 8
// count is in registers of four floats: a 4x4 matrix is count 4 and 64 bytes of data.
inline HRESULT D3DDevice_SetVertexShaderConstant(int32_t reg, const void* data, uint32_t count) { return Device().D3DDevice_SetVertexShaderConstant(reg, data, count); }
inline HRESULT D3DDevice_GetVertexShaderConstant(int32_t reg, void* out, uint32_t count) { return Device().D3DDevice_GetVertexShaderConstant(reg, out, count); }
// Unlike vertex shaders, pixel shaders are handed out as objects, and the set, get and delete
// calls take that pointer.
inline HRESULT D3DDevice_CreatePixelShader(const D3DPIXELSHADERDEF* definition, D3DPixelShader** out) { return Device().D3DDevice_CreatePixelShader(definition, out); }
inline HRESULT D3DDevice_DeletePixelShader(D3DPixelShader* shader) { return Device().D3DDevice_DeletePixelShader(shader); }
inline HRESULT D3DDevice_SetPixelShader(const D3DPixelShader* shader) { return Device().D3DDevice_SetPixelShader(shader); }
inline const D3DPixelShader* D3DDevice_GetPixelShader() { return Device().D3DDevice_GetPixelShader(); }
inline HRESULT D3DDevice_CreateStateBlock(uint32_t type, uint32_t* handle) { return Device().D3DDevice_CreateStateBlock(type, handle); }
inline HRESULT D3DDevice_ApplyStateBlock(uint32_t handle) { return Device().D3DDevice_ApplyStateBlock(handle); }
// Ends a handle from D3DDevice_CreateStateBlock; apply the block before this, not after.
inline HRESULT D3DDevice_DeleteStateBlock(uint32_t handle) { return Device().D3DDevice_DeleteStateBlock(handle); }
// Reserves room for count words and returns where to write them. Finish with D3DDevice_EndPush,
// passing the position just past the last word: after writing 5 words from p, that is p + 5.
inline uint32_t* D3DDevice_BeginPush(uint32_t count) { return Device().D3DDevice_BeginPush(count); }
inline HRESULT D3DDevice_EndPush(uint32_t* end) { return Device().D3DDevice_EndPush(end); }
// The count is in vertices, not primitives, so two separate triangles take 6.
inline HRESULT D3DDevice_DrawVertices(uint32_t primitive, uint32_t start, uint32_t count) { return Device().D3DDevice_DrawVertices(primitive, start, count); }
// Indices are 16 bits wide, so one call reaches vertices 0 to 65535 at most.
inline HRESULT D3DDevice_DrawIndexedVertices(uint32_t primitive, uint32_t count, const uint16_t* indices) { return Device().D3DDevice_DrawIndexedVertices(primitive, count, indices); }
// The vertices come from the caller's memory, which must hold count times stride bytes: 4 vertices
// of 24 bytes need 96.
inline HRESULT D3DDevice_DrawVerticesUP(uint32_t primitive, uint32_t count, const void* data, uint32_t stride) { return Device().D3DDevice_DrawVerticesUP(primitive, count, data, stride); }
// Here count is the number of indices and the vertex count is not passed. The highest index sets
// how much data must exist: index 9 with stride 24 needs 240 bytes.
inline HRESULT D3DDevice_DrawIndexedVerticesUP(uint32_t primitive, uint32_t count, const uint16_t* indices, const void* data, uint32_t stride) { return Device().D3DDevice_DrawIndexedVerticesUP(primitive, count, indices, data, stride); }
// Keep the returned number: D3DDevice_IsFencePending asks about it without waiting, and
// D3DDevice_BlockOnFence waits for it.
inline uint32_t D3DDevice_InsertFence() { return Device().D3DDevice_InsertFence(); }
inline bool D3DDevice_IsFencePending(uint32_t fence) { return Device().D3DDevice_IsFencePending(fence); }
inline void D3DDevice_BlockOnFence(uint32_t fence) { Device().D3DDevice_BlockOnFence(fence); }
// The context is wide enough for a pointer. What it points to must stay alive until the callback
// has run, which may be after this call returns.
inline void D3DDevice_InsertCallback(D3DCALLBACKTYPE type, D3DCALLBACK callback, uintptr_t context) { Device().D3DDevice_InsertCallback(type, callback, context); }
inline HRESULT D3DDevice_GetBackBuffer(int32_t index, D3DSurface** out) { return Device().D3DDevice_GetBackBuffer(index, out); }
inline HRESULT D3DDevice_GetRenderTarget(D3DSurface** out) { return Device().D3DDevice_GetRenderTarget(out); }
inline HRESULT D3DDevice_GetDepthStencilSurface(D3DSurface** out) { return Device().D3DDevice_GetDepthStencilSurface(out); }
// Colour and depth are set together, so to change one of them pass the current other one along.
inline HRESULT D3DDevice_SetRenderTarget(D3DSurface* colour, D3DSurface* depth) { return Device().D3DDevice_SetRenderTarget(colour, depth); }
// In Direct3D 8 a count of 0 with null rects means the whole target, and flags choose which of
// colour, z and stencil are used.
inline HRESULT D3DDevice_Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) { return Device().D3DDevice_Clear(count, rects, flags, colour, z, stencil); }
inline HRESULT D3DDevice_Swap(uint32_t flags) { return Device().D3DDevice_Swap(flags); }  // clang-format on

// A plain texture has a single face, so face 0 is filled in ahead of the level.
inline HRESULT D3DTexture_GetSurfaceLevel(D3DTexture* texture, uint32_t level, D3DSurface** out) {
    return Device().D3DTexture_GetSurfaceLevel(texture, 0, level, out);
}
// Shares the device method with plain textures; only the face differs. Face and level are both
// uint32_t, so swapping them compiles without complaint.
inline HRESULT D3DCubeTexture_GetCubeMapSurface(D3DCubeTexture* texture, uint32_t face,
                                                uint32_t level, D3DSurface** out) {
    return Device().D3DTexture_GetSurfaceLevel(texture, face, level, out);
}
// The fixed 0 is the face. In Direct3D 8 a null rect locks the whole level.
inline HRESULT D3DTexture_LockRect(D3DTexture* texture, uint32_t level, D3DLOCKED_RECT* out,
                                   const RECT* rect, uint32_t flags) {
    return Device().LockRect(texture, 0, level, out, rect, flags);
}
inline HRESULT D3DCubeTexture_LockRect(D3DCubeTexture* texture, uint32_t face, uint32_t level,
                                       D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) {
    return Device().LockRect(texture, face, level, out, rect, flags);
}
// A surface is already one level of one face, so both are passed as 0 and the rect alone narrows
// the lock.
inline HRESULT D3DSurface_LockRect(D3DSurface* surface, D3DLOCKED_RECT* out, const RECT* rect,
                                   uint32_t flags) {
    return Device().LockRect(surface, 0, 0, out, rect, flags);
}

}  // namespace platform::gfx
