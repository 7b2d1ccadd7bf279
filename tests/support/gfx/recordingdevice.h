/*
 * Runs graphics calls on the software device while keeping a trace that tests can read back
 * afterwards. A single macro list produces both the override declarations and their definitions,
 * so an entry becomes a method that writes a log line and then forwards the same arguments to the
 * base class. Draws arrive by a second path: the object is also its own back end, so primitives
 * assembled by the base class come back to it and are stored. The push pair is written by hand,
 * because the start of a reservation has to be remembered until the run is committed and can be
 * copied. The records grow until a test clears them.
 */
#pragma once

// A recording graphics device: the software device (same state, same
// answers) that also logs every call with its arguments, one text each
// ("SetRenderState(127, 1)"; pointers as "null" or "@"), and keeps every
// primitive it assembled. It installs itself on construction and restores
// the previous device on destruction.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gfx/softdevice.h"

namespace test {

// The calls the recording device logs and then passes to the software
// device unchanged: X(result, name, (parameters), (arguments)). The device's
// own types are named as the class's aliases below.
#define TEST_RECORDED_GFX_CALLS(X)                                                               \
    X(uint32_t, XPhysicalAlloc, (uint32_t size, uint32_t alignment), (size, alignment))          \
    X(bool, XPhysicalFree, (uint32_t offset), (offset))                                          \
    X(uint32_t, D3D_AllocContiguousMemory, (uint32_t size, uint32_t alignment),                  \
      (size, alignment))                                                                         \
    X(bool, D3D_FreeContiguousMemory, (uint32_t offset), (offset))                               \
    X(uint8_t*, PhysicalView, (uint32_t offset, uint32_t size), (offset, size))                  \
    X(uint32_t, PhysicalOffset, (const void* address), (address))                                \
    X(Direct3D*, Direct3DCreate8, (), ())                                                        \
    X(uint32_t, Direct3D_Release, (), ())                                                        \
    X(uint32_t, Direct3D_GetAdapterModeCount, (uint32_t adapter), (adapter))                     \
    X(HRESULT, Direct3D_EnumAdapterModes, (uint32_t adapter, uint32_t mode,                      \
      D3DDISPLAYMODE* out), (adapter, mode, out))                                                \
    X(HRESULT, Direct3D_CreateDevice, (uint32_t adapter, uint32_t deviceType,                    \
      uint32_t behaviour, const D3DPRESENT_PARAMETERS* parameters, D3DDevice** out),             \
      (adapter, deviceType, behaviour, parameters, out))                                         \
    X(uint32_t, D3DDevice_Release, (), ())                                                       \
    X(HRESULT, D3DDevice_CreateTexture, (uint32_t width, uint32_t height, uint32_t levels,       \
      uint32_t usage, D3DFORMAT format, uint32_t pool, D3DTexture** out),                        \
      (width, height, levels, usage, format, pool, out))                                         \
    X(HRESULT, D3DDevice_CreateCubeTexture, (uint32_t edge, uint32_t levels, uint32_t usage,     \
      D3DFORMAT format, uint32_t pool, D3DCubeTexture** out),                                    \
      (edge, levels, usage, format, pool, out))                                                  \
    X(HRESULT, D3DDevice_CreateDepthStencilSurface, (uint32_t width, uint32_t height,            \
      D3DFORMAT format, uint32_t multiSample, D3DSurface** out),                                 \
      (width, height, format, multiSample, out))                                                 \
    X(HRESULT, D3DDevice_CreateVertexBuffer, (uint32_t length, uint32_t usage, uint32_t fvf,     \
      uint32_t pool, D3DVertexBuffer** out), (length, usage, fvf, pool, out))                    \
    X(HRESULT, D3DDevice_CreatePalette, (uint32_t entries, D3DPalette** out), (entries, out))    \
    X(uint32_t, XGSetTextureHeader, (uint32_t width, uint32_t height, uint32_t levels,           \
      uint32_t usage, D3DFORMAT format, uint32_t pool, D3DTexture* texture, uint32_t data,       \
      uint32_t pitch), (width, height, levels, usage, format, pool, texture, data, pitch))       \
    X(uint32_t, XGSetPaletteHeader, (uint32_t entries, D3DPalette* palette, uint32_t data),      \
      (entries, palette, data))                                                                  \
    X(void, D3DResource_Register, (D3DResource* resource, uint32_t data), (resource, data))      \
    X(uint32_t, D3DResource_AddRef, (D3DResource* resource), (resource))                         \
    X(uint32_t, D3DResource_Release, (D3DResource* resource), (resource))                        \
    X(bool, D3DResource_IsBusy, (D3DResource* resource), (resource))                             \
    X(void, D3DResource_BlockUntilNotBusy, (D3DResource* resource), (resource))                  \
    X(uint32_t, D3DBaseTexture_GetLevelCount, (D3DBaseTexture* texture), (texture))              \
    X(HRESULT, D3DTexture_GetLevelDesc, (D3DBaseTexture* texture, uint32_t level,                \
      D3DSURFACE_DESC* out), (texture, level, out))                                              \
    X(HRESULT, D3DSurface_GetDesc, (D3DSurface* surface, D3DSURFACE_DESC* out), (surface, out))  \
    X(HRESULT, D3DTexture_GetSurfaceLevel, (D3DBaseTexture* texture, uint32_t face,              \
      uint32_t level, D3DSurface** out), (texture, face, level, out))                            \
    X(HRESULT, LockRect, (D3DPixelContainer* container, uint32_t face, uint32_t level,           \
      D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags),                                    \
      (container, face, level, out, rect, flags))                                                \
    X(HRESULT, D3DPalette_Lock, (D3DPalette* palette, uint32_t** out, uint32_t flags),           \
      (palette, out, flags))                                                                     \
    X(HRESULT, D3DVertexBuffer_Lock, (D3DVertexBuffer* buffer, uint32_t offset, uint32_t size,   \
      uint8_t** out, uint32_t flags), (buffer, offset, size, out, flags))                        \
    X(HRESULT, D3DDevice_CopyRects, (D3DSurface* source, const RECT* rects, uint32_t count,      \
      D3DSurface* dest, const POINT* points), (source, rects, count, dest, points))              \
    X(HRESULT, D3DDevice_SetTile, (uint32_t index, const D3DTILE* tile), (index, tile))          \
    X(HRESULT, D3DDevice_GetTile, (uint32_t index, D3DTILE* out), (index, out))                  \
    X(HRESULT, D3DDevice_SetRenderState, (uint32_t state, uint32_t value), (state, value))       \
    X(uint32_t, D3DDevice_GetRenderState, (uint32_t state), (state))                             \
    X(HRESULT, D3DDevice_SetTextureStageState, (uint32_t stage, uint32_t type, uint32_t value),  \
      (stage, type, value))                                                                      \
    X(uint32_t, D3DDevice_GetTextureStageState, (uint32_t stage, uint32_t type), (stage, type))  \
    X(HRESULT, D3DDevice_SetTexture, (uint32_t stage, D3DBaseTexture* texture),                  \
      (stage, texture))                                                                          \
    X(D3DBaseTexture*, D3DDevice_GetTexture, (uint32_t stage), (stage))                          \
    X(HRESULT, D3DDevice_SetPalette, (uint32_t stage, D3DPalette* palette), (stage, palette))    \
    X(D3DPalette*, D3DDevice_GetPalette, (uint32_t stage), (stage))                              \
    X(HRESULT, D3DDevice_SetTransform, (uint32_t state, const D3DMATRIX* matrix),                \
      (state, matrix))                                                                           \
    X(HRESULT, D3DDevice_GetTransform, (uint32_t state, D3DMATRIX* out), (state, out))           \
    X(HRESULT, D3DDevice_SetViewport, (const D3DVIEWPORT8* viewport), (viewport))                \
    X(HRESULT, D3DDevice_GetViewport, (D3DVIEWPORT8* out), (out))                                \
    X(void, D3DDevice_GetViewportOffsetAndScale, (D3DVECTOR4* offset, D3DVECTOR4* scale),        \
      (offset, scale))                                                                           \
    X(void, D3DDevice_SetScreenSpaceOffset, (float x, float y), (x, y))                          \
    X(void, D3DDevice_GetScreenSpaceOffset, (float* x, float* y), (x, y))                        \
    X(void, D3DDevice_SetBackBufferScale, (float x, float y), (x, y))                            \
    X(void, D3DDevice_GetBackBufferScale, (float* x, float* y), (x, y))                          \
    X(HRESULT, D3DDevice_SetLight, (uint32_t index, const D3DLIGHT8* light), (index, light))     \
    X(HRESULT, D3DDevice_GetLight, (uint32_t index, D3DLIGHT8* out), (index, out))               \
    X(HRESULT, D3DDevice_LightEnable, (uint32_t index, bool enable), (index, enable))            \
    X(bool, D3DDevice_GetLightEnable, (uint32_t index), (index))                                 \
    X(HRESULT, D3DDevice_SetMaterial, (const D3DMATERIAL8* material), (material))                \
    X(HRESULT, D3DDevice_GetMaterial, (D3DMATERIAL8* out), (out))                                \
    X(HRESULT, D3DDevice_SetStreamSource, (uint32_t stream, D3DVertexBuffer* buffer,             \
      uint32_t stride), (stream, buffer, stride))                                                \
    X(HRESULT, D3DDevice_GetStreamSource, (uint32_t stream, D3DVertexBuffer** buffer,            \
      uint32_t* stride), (stream, buffer, stride))                                               \
    X(HRESULT, D3DDevice_CreateVertexShader, (const uint32_t* declaration,                       \
      const uint32_t* function, uint32_t* handle, uint32_t usage),                               \
      (declaration, function, handle, usage))                                                    \
    X(HRESULT, D3DDevice_DeleteVertexShader, (uint32_t handle), (handle))                        \
    X(HRESULT, D3DDevice_SetVertexShader, (uint32_t handle), (handle))                           \
    X(uint32_t, D3DDevice_GetVertexShader, (), ())                                               \
    X(HRESULT, D3DDevice_LoadVertexShader, (uint32_t handle, uint32_t address),                  \
      (handle, address))                                                                         \
    X(HRESULT, D3DDevice_SelectVertexShader, (uint32_t handle, uint32_t address),                \
      (handle, address))                                                                         \
    X(uint32_t, GetVertexProgramAddress, (), ())                                                 \
    X(const uint32_t*, GetVertexProgramMemory, (), ())                                           \
    X(HRESULT, D3DDevice_SetVertexShaderConstant, (int32_t reg, const void* data,                \
      uint32_t count), (reg, data, count))                                                       \
    X(HRESULT, D3DDevice_GetVertexShaderConstant, (int32_t reg, void* out, uint32_t count),      \
      (reg, out, count))                                                                         \
    X(HRESULT, D3DDevice_CreatePixelShader, (const D3DPIXELSHADERDEF* definition,                \
      D3DPixelShader** out), (definition, out))                                                  \
    X(HRESULT, D3DDevice_DeletePixelShader, (D3DPixelShader* shader), (shader))                  \
    X(HRESULT, D3DDevice_SetPixelShader, (const D3DPixelShader* shader), (shader))               \
    X(const D3DPixelShader*, D3DDevice_GetPixelShader, (), ())                                   \
    X(HRESULT, D3DDevice_DrawVertices, (uint32_t primitive, uint32_t start, uint32_t count),     \
      (primitive, start, count))                                                                 \
    X(HRESULT, D3DDevice_DrawIndexedVertices, (uint32_t primitive, uint32_t count,               \
      const uint16_t* indices), (primitive, count, indices))                                     \
    X(HRESULT, D3DDevice_DrawVerticesUP, (uint32_t primitive, uint32_t count, const void* data,  \
      uint32_t stride), (primitive, count, data, stride))                                        \
    X(HRESULT, D3DDevice_DrawIndexedVerticesUP, (uint32_t primitive, uint32_t count,             \
      const uint16_t* indices, const void* data, uint32_t stride),                               \
      (primitive, count, indices, data, stride))                                                 \
    X(uint32_t, D3DDevice_InsertFence, (), ())                                                   \
    X(bool, D3DDevice_IsFencePending, (uint32_t fence), (fence))                                 \
    X(void, D3DDevice_BlockOnFence, (uint32_t fence), (fence))                                   \
    X(void, D3DDevice_InsertCallback, (D3DCALLBACKTYPE type, D3DCALLBACK callback,               \
      uintptr_t context), (type, callback, context))                                             \
    X(HRESULT, D3DDevice_GetBackBuffer, (int32_t index, D3DSurface** out), (index, out))         \
    X(HRESULT, D3DDevice_GetRenderTarget, (D3DSurface** out), (out))                             \
    X(HRESULT, D3DDevice_GetDepthStencilSurface, (D3DSurface** out), (out))                      \
    X(HRESULT, D3DDevice_SetRenderTarget, (D3DSurface* colour, D3DSurface* depth),               \
      (colour, depth))                                                                           \
    X(HRESULT, D3DDevice_Clear, (uint32_t count, const RECT* rects, uint32_t flags,              \
      uint32_t colour, float z, uint32_t stencil), (count, rects, flags, colour, z, stencil))    \
    X(HRESULT, D3DDevice_Swap, (uint32_t flags), (flags))

// The back end is a private base, so only the class itself can convert to it: the constructor can
// register the object, while a test cannot pass it as a back end or call Draw. Because its address
// is held both as the installed device and as the back end, the object has to stay where it was
// built for as long as it lives. Draw stores the primitive and writes no pixels, so this device
// suits tests of what was asked for rather than of the finished picture.
class RecordingDevice : public platform::gfx::SoftDevice, private platform::gfx::IBackEnd {
public:
    // The size goes straight to the software device. Construction takes effect at once: calls made
    // through the installed device are logged from here on, so whatever a test wants left out of
    // the log has to happen earlier, or the log has to be cleared after it.
    explicit RecordingDevice(uint32_t arenaBytes = platform::gfx::kDefaultArenaBytes);
    // Recorders that overlap must end in the reverse order of their construction. If A is made and
    // then B, B remembers A and puts it back when it ends. Were A to end first, it would install
    // the device from before A while B is still in use, and B would later install the destroyed A.
    ~RecordingDevice() override;

    // The logged calls named `name`, in order.
    std::vector<std::string> Calls(const std::string& name) const;

    // One entry per call in the order made, starting with the method's full name, as in
    // "D3DDevice_SetRenderState(127, 1)". Results are not recorded, and a refused call looks the
    // same as an accepted one. The getters in the list are logged too, so a test that reads state
    // back through this device adds lines of its own; take a copy or a count before doing so.
    std::vector<std::string> log;
    // Filled from Draw, not from the logged calls, so its length need not equal the number of draw
    // lines in `log`: a draw call is logged before it runs, but appears here only if the software
    // device passes a primitive on.
    std::vector<platform::gfx::DrawCall> draws;
    // The words of every committed push run, in order; `pushReserved` the
    // words each run reserved.
    std::vector<std::vector<uint32_t>> pushes;
    // An entry is added when a reservation succeeds, whereas `pushes` gains one only when the run
    // is committed within its bounds. Reserving 16 words and committing 10 adds 16 here and a
    // vector of 10 words there. The two share indexes only while each successful reservation is
    // followed by such a commit.
    std::vector<uint32_t> pushReserved;

    using D3DResource = platform::gfx::D3DResource;
    using D3DBaseTexture = platform::gfx::D3DBaseTexture;
    using D3DTexture = platform::gfx::D3DTexture;
    using D3DCubeTexture = platform::gfx::D3DCubeTexture;
    using D3DSurface = platform::gfx::D3DSurface;
    using D3DPalette = platform::gfx::D3DPalette;
    using D3DVertexBuffer = platform::gfx::D3DVertexBuffer;
    using D3DPixelContainer = platform::gfx::D3DPixelContainer;
    using D3DPixelShader = platform::gfx::D3DPixelShader;
    using D3DPIXELSHADERDEF = platform::gfx::D3DPIXELSHADERDEF;
    using D3DFORMAT = platform::gfx::D3DFORMAT;
    using D3DDISPLAYMODE = platform::gfx::D3DDISPLAYMODE;
    using D3DPRESENT_PARAMETERS = platform::gfx::D3DPRESENT_PARAMETERS;
    using D3DSURFACE_DESC = platform::gfx::D3DSURFACE_DESC;
    using D3DLOCKED_RECT = platform::gfx::D3DLOCKED_RECT;
    using D3DVIEWPORT8 = platform::gfx::D3DVIEWPORT8;
    using D3DVECTOR4 = platform::gfx::D3DVECTOR4;
    using D3DMATRIX = platform::gfx::D3DMATRIX;
    using D3DLIGHT8 = platform::gfx::D3DLIGHT8;
    using D3DMATERIAL8 = platform::gfx::D3DMATERIAL8;
    using D3DTILE = platform::gfx::D3DTILE;
    using D3DCALLBACK = platform::gfx::D3DCALLBACK;
    using D3DCALLBACKTYPE = platform::gfx::D3DCALLBACKTYPE;
    using RECT = platform::gfx::RECT;
    using POINT = platform::gfx::POINT;
    using HRESULT = platform::gfx::HRESULT;
    using Direct3D = platform::gfx::Direct3D;
    using D3DDevice = platform::gfx::D3DDevice;

// Uses the typed parameter list and ignores the argument list, which only the definitions need.
// The entry for D3DDevice_SetTile becomes "HRESULT D3DDevice_SetTile(uint32_t index, const
// D3DTILE* tile) override;". The override keyword stops the build when an entry's signature no
// longer matches a virtual method of the base, where it would otherwise declare an unrelated
// method that the device's callers never reach.
#define TEST_DECLARE_RECORDED_CALL(Result, Name, Parameters, Arguments) Result Name Parameters override;
    // The list names its types without a namespace, so the aliases have to stand above this
    // expansion, and an entry that brings in a new device type needs an alias as well. A call
    // added to the list needs no other code, since the same list generates its definition. The
    // parentheses around each parameter list keep its commas from splitting the macro's arguments.
    TEST_RECORDED_GFX_CALLS(TEST_DECLARE_RECORDED_CALL)
#undef TEST_DECLARE_RECORDED_CALL
    // Logged, and the committed run kept in `pushes`.
    uint32_t* D3DDevice_BeginPush(uint32_t count) override;
    // `end` points one past the last word written. After a reservation of 8 words at p, ending at
    // p + 5 stores five words, ending at p stores an empty run, and ending at p + 9 is logged and
    // forwarded but stores nothing. The remembered start is cleared in each case, so a second end
    // without a new reservation stores nothing either.
    HRESULT D3DDevice_EndPush(uint32_t* end) override;

private:
    // Start of the open reservation, or null when there is none. A failed reservation leaves it
    // unchanged, and a second successful one before the end replaces it, so the words of the first
    // are then not kept.
    uint32_t* m_pushStart = nullptr;
    // Reached through the back end interface while a draw call is being run. It stores a copy
    // because the argument is only a reference to the caller's object, and it adds no line to
    // `log`.
    void Draw(const platform::gfx::DrawCall& draw) override { draws.push_back(draw); }

    // Turns one argument into its log text. The order of the tests matters: bool is also an
    // integral type, so it has to be caught before the last branch or true would be written as
    // "1".
    template <typename T>
    static std::string Text(T value) {
        // The branches are chosen at compile time because the last cast would not compile for a
        // pointer. Pointers are reduced to null or not null, as addresses differ from run to run
        // and could not be compared with a fixed text. Floating values get six decimals, so 0.5
        // becomes "0.500000" and 0.0000001 becomes "0.000000". The cast to long long lets
        // enumerations through and holds both signed and unsigned 32-bit values: 0xFFFFFFFF gives
        // "4294967295" and -1 gives "-1".
        if constexpr (std::is_pointer_v<T>)
            return value == nullptr ? "null" : "@";
        else if constexpr (std::is_same_v<T, bool>)
            return value ? "true" : "false";
        else if constexpr (std::is_floating_point_v<T>)
            return std::to_string(value);
        else
            return std::to_string(static_cast<long long>(value));
    }
    // Arguments are taken by value and structures are passed to the device by pointer, so the log
    // shows that a matrix or a viewport was given but not what it held. A test that needs the
    // contents has to read them back from the device.
    template <typename... Args>
    void Log(const char* name, Args... args) {
        // The fold runs from left to right and puts a separator before each argument, the first
        // included: 127 and 1 give ", 127, 1".
        std::string line;
        ((line += ", ", line += Text(args)), ...);
        // Dropping the first two characters removes the leading separator and leaves "127, 1". A
        // call without arguments leaves the line empty, and substr(2) on an empty string would
        // throw, so that case is kept apart and gives "D3DDevice_Release()".
        log.push_back(std::string(name) + "(" + (line.empty() ? line : line.substr(2)) + ")");
    }
    // Log(name, ...) as a call on an argument list in parentheses.
    auto Logger(const char* name) {
        // The macro's argument list already carries its parentheses, so it cannot be joined to the
        // name inside one call of Log. Returning a callable lets the macro write the list straight
        // after it, as in Logger("D3DDevice_SetTile") (index, tile), and an empty list simply
        // calls it with nothing. The callable keeps the plain `name` pointer, which the macro
        // fills from a string literal.
        return [this, name](auto... args) { Log(name, args...); };
    }

    // The device that was installed before this one, kept only to be put back. It is not owned, so
    // it has to outlive this object.
    platform::gfx::IDevice* m_previous;
};

}  // namespace test
