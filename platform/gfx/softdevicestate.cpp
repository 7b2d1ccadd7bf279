// The software device's readable state: render and stage states, bindings,
// transforms, viewport, lights, material, shaders, targets and clears.
#include <algorithm>
#include <cstring>

#include "platform/gfx/levelfill.h"
#include "platform/gfx/raster.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdeviceimpl.h"

namespace platform::gfx {

namespace {

// A shader handle packs three fields: bit 0 set, the slot in bits 1 to 12 and the slot's
// generation in bits 13 to 31. Slot 5 at generation 2 gives 2 << 13 | 5 << 1 | 1 = 0x400B.
constexpr uint32_t kShaderSlotBits = 12;
// The mask is also the highest slot index, 4095, which CreateVertexShader uses as its limit on the
// table's size.
constexpr uint32_t kShaderSlotMask = (1u << kShaderSlotBits) - 1;
// The generation gets the 19 bits left above the slot and the marker bit, so shifting it up by 13
// ends exactly at bit 31. Past 524287 it wraps to 0.
constexpr uint32_t kShaderGenerationMask = (1u << (31 - kShaderSlotBits)) - 1;
// A declaration holds at most a stream token per stream, a register token
// per register and stream, and the end token.
constexpr uint32_t kMaxDeclarationTokens = kStreamCount * (1 + kVertexRegisterCount) + 1;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Rebinds a slot: binds the new resource first, so that rebinding the same
// one never frees it on the way.
template <typename T>
bool Rebind(SoftDevice::Impl& d, T*& slot, T* resource) {
    // A failed bind returns before the slot is touched, so the old binding stays in force. A null
    // resource skips the bind and simply empties the slot.
    if (resource != nullptr && !d.Bind(resource)) return false;
    // The slot already holds its new value when the old resource is unbound, so it does not point
    // at a resource that the unbind may release.
    T* old = slot;
    slot = resource;
    if (old != nullptr) d.Unbind(old);
    return true;
}

// Resolves a handle to its slot, or to null for a vertex format, a deleted shader or a made-up
// value. The pointer goes into the shaders table, so do not keep it across CreateVertexShader,
// which can grow the table and move its entries.
VertexShaderSlot* FindShader(SoftDevice::Impl& d, uint32_t handle) {
    // Bit 0 tells handles from vertex formats: an even value is a format and has no slot.
    if ((handle & 1) == 0) return nullptr;
    const uint32_t slot = (handle >> 1) & kShaderSlotMask;
    const uint32_t generation = handle >> (1 + kShaderSlotBits);
    // The size test must come first because it guards the two index operations. The generation
    // test rejects a handle from before a deletion: once slot 5 has moved to generation 3, 0x400B
    // no longer matches even if the slot is live again.
    if (slot >= d.shaders.size() || !d.shaders[slot].live ||
        d.shaders[slot].generation != generation)
        return nullptr;
    return &d.shaders[slot];
}

// Drops the bindings a state block holds.
void DropBindings(SoftDevice::Impl& d, StateBlock& b) {
    // Each slot ends up null, so dropping a block's bindings a second time does nothing.
    for (uint32_t s = 0; s < kStageCount; ++s) {
        Rebind<D3DBaseTexture>(d, b.textures[s], nullptr);
        Rebind<D3DPalette>(d, b.palettes[s], nullptr);
    }
    for (uint32_t s = 0; s < kStreamCount; ++s) Rebind<D3DVertexBuffer>(d, b.streams[s], nullptr);
}

}  // namespace

// Puts the plain state back to its starting values. Bound resources are left alone, since they
// have to be released through UnbindAll, and so are the viewport, the shader table and the state
// blocks.
void SoftDevice::Impl::ResetState() {
    for (uint32_t state = 0; state < D3DRS_MAX; ++state) renderStates[state] = RenderStateStart(state);
    for (uint32_t stage = 0; stage < kStageCount; ++stage)
        for (uint32_t type = 0; type < D3DTSS_MAX; ++type)
            stageStates[stage][type] = StageStateStart(stage, type);
    for (D3DMATRIX& m : transforms) m = Identity();
    screenSpaceOffset[0] = screenSpaceOffset[1] = 0.0f;
    backBufferScale[0] = backBufferScale[1] = 1.0f;
    lights.clear();
    lightsEnabled = 0;
    material = {};
    // The starting shader is a vertex format, not a handle, so it needs no entry in the shader
    // table.
    vertexShader = D3DFVF_XYZ;
    pixelShader = nullptr;
    std::memset(constants, 0, sizeof constants);
    constantMode = D3DSCM_96CONSTANTS;
    std::memset(program, 0, sizeof program);
    programAddress = 0;
    programRunning = false;
    directLayout = false;
    direct = {};
    // This has to follow both the clearing of the constants, which would wipe the two registers it
    // writes, and the reset of the screen-space offset, which it reads. The viewport goes in as it
    // currently stands.
    LoadViewportConstants();
    std::memset(tiles, 0, sizeof tiles);
    attributes = DefaultVertex();
}

// Releases the device's own bindings by rebinding each slot to null. Bindings held by state blocks
// are separate and go through DropStateBlocks.
void SoftDevice::Impl::UnbindAll() {
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        Rebind<D3DBaseTexture>(*this, textures[stage], nullptr);
        Rebind<D3DPalette>(*this, palettes[stage], nullptr);
    }
    for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
        Rebind<D3DVertexBuffer>(*this, streams[stream], nullptr);
        // An empty stream has stride 0, the same rule that SetStreamSource keeps.
        strides[stream] = 0;
    }
    Rebind<D3DSurface>(*this, renderTarget, nullptr);
    Rebind<D3DSurface>(*this, depthTarget, nullptr);
}

// ------------------------------------------------------------------ states

HRESULT SoftDevice::D3DDevice_SetRenderState(uint32_t state, uint32_t value) {
    if (state >= D3DRS_MAX) {
        m->Report("render state %u does not exist (0 to %u do)", state, D3DRS_MAX - 1);
        return D3DERR_INVALIDCALL;
    }
    // The value is stored unchecked. SetPixelShader writes into this same array, so for the states
    // it covers the later of the two calls wins.
    m->renderStates[state] = value;
    return D3D_OK;
}

uint32_t SoftDevice::D3DDevice_GetRenderState(uint32_t state) {
    // An unknown state reads as 0 with no report, so the caller cannot tell it from a state that
    // holds 0.
    return state < D3DRS_MAX ? m->renderStates[state] : 0;
}

HRESULT SoftDevice::D3DDevice_SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kStageCount || type >= D3DTSS_MAX) {
        m->Report("texture-stage state %u of stage %u does not exist", type, stage);
        return D3DERR_INVALIDCALL;
    }
    m->stageStates[stage][type] = value;
    return D3D_OK;
}

uint32_t SoftDevice::D3DDevice_GetTextureStageState(uint32_t stage, uint32_t type) {
    return stage < kStageCount && type < D3DTSS_MAX ? m->stageStates[stage][type] : 0;
}

// Hands out the live array, not a copy, so later changes of state show through the pointer.
const uint32_t* SoftDevice::RenderStateValues() { return m->renderStates; }

const uint32_t* SoftDevice::StageStateValues(uint32_t stage) {
    // This is the live row of one stage, indexed by state type. A stage out of range gives null,
    // which the caller has to test for.
    return stage < kStageCount ? m->stageStates[stage] : nullptr;
}

HRESULT SoftDevice::D3DDevice_SetTexture(uint32_t stage, D3DBaseTexture* texture) {
    if (stage >= kStageCount) {
        m->Report("texture stage %u does not exist", stage);
        return D3DERR_INVALIDCALL;
    }
    // If the bind fails, the stage keeps the texture it had.
    return Rebind(*m, m->textures[stage], texture) ? D3D_OK : D3DERR_INVALIDCALL;
}

D3DBaseTexture* SoftDevice::D3DDevice_GetTexture(uint32_t stage) {
    // The pointer is returned without adding a reference, unlike the surface getters further down.
    // Null means either an empty stage or one out of range.
    return stage < kStageCount ? m->textures[stage] : nullptr;
}

HRESULT SoftDevice::D3DDevice_SetPalette(uint32_t stage, D3DPalette* palette) {
    if (stage >= kStageCount) {
        m->Report("texture stage %u does not exist", stage);
        return D3DERR_INVALIDCALL;
    }
    return Rebind(*m, m->palettes[stage], palette) ? D3D_OK : D3DERR_INVALIDCALL;
}

D3DPalette* SoftDevice::D3DDevice_GetPalette(uint32_t stage) {
    return stage < kStageCount ? m->palettes[stage] : nullptr;
}

HRESULT SoftDevice::D3DDevice_SetTransform(uint32_t state, const D3DMATRIX* matrix) {
    if (state >= D3DTS_MAX || matrix == nullptr) {
        m->Report("transform %u does not exist (0 to 6 do)", state);
        return D3DERR_INVALIDCALL;
    }
    m->transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetTransform(uint32_t state, D3DMATRIX* out) {
    if (state >= D3DTS_MAX || out == nullptr) {
        m->Report("transform %u does not exist (0 to 6 do)", state);
        return D3DERR_INVALIDCALL;
    }
    *out = m->transforms[state];
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetViewport(const D3DVIEWPORT8* viewport) {
    // The test is written as a negation so that a NaN in either depth is refused too: any
    // comparison with NaN is false. Equal depths are accepted.
    if (viewport == nullptr || !(viewport->MinZ <= viewport->MaxZ)) {
        m->Report("a viewport needs MinZ <= MaxZ");
        return D3DERR_INVALIDCALL;
    }
    m->viewport = *viewport;
    // The viewport also lives in two shader constants, which must be rewritten with it. Whatever a
    // program had stored in those two registers is lost here.
    m->LoadViewportConstants();
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetViewport(D3DVIEWPORT8* out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = m->viewport;
    return D3D_OK;
}

void SoftDevice::D3DDevice_GetViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) {
    m->ViewportOffsetAndScale(offset, scale);
}

// Derives the mapping from clip space to pixels: the offset is the viewport's centre and the scale
// half its size, with y negated because rows count downwards. For 640 by 480 at the origin, depth
// 0 to 1 and no 16-bit target, the offset is (320, 240, 0, 0) and the scale (320, -240, 16777215,
// 1), so y = 1 lands on row 0. Either output may be null.
void SoftDevice::Impl::ViewportOffsetAndScale(D3DVECTOR4* offset, D3DVECTOR4* scale) {
    const D3DVIEWPORT8& v = viewport;
    Geometry g;
    // The null test comes first so that Describe is asked only about a bound surface, and g.format
    // is read only once Describe has filled it in.
    const bool depth16 = depthTarget != nullptr && Describe(depthTarget, &g) &&
                         g.format->code == D3DFMT_LIN_D16;
    // Depth is scaled to the largest integer the target stores: 65535 for 16 bits, 16777215 for
    // 24. With no depth target the 24-bit scale applies.
    const float zs = depth16 ? 65535.0f : 16777215.0f;
    if (offset != nullptr)
        *offset = {static_cast<float>(v.X) + static_cast<float>(v.Width) / 2 + screenSpaceOffset[0],
                   static_cast<float>(v.Y) + static_cast<float>(v.Height) / 2 + screenSpaceOffset[1],
                   zs * v.MinZ, 0.0f};
    if (scale != nullptr)
        *scale = {static_cast<float>(v.Width) / 2, -static_cast<float>(v.Height) / 2,
                  zs * (v.MaxZ - v.MinZ), 1.0f};
}

// Mirrors the viewport into the constants that vertex programs read. Call it after changing the
// viewport or the screen-space offset, because the registers hold computed copies.
void SoftDevice::Impl::LoadViewportConstants() {
    D3DVECTOR4 offset, scale;
    ViewportOffsetAndScale(&offset, &scale);
    // The order matters: the scale goes into the register kViewportScaleConstant and the offset
    // into the one after it. Subtracting kVertexConstantFirst turns a register number into an
    // array index.
    const D3DVECTOR4* values[2] = {&scale, &offset};
    for (int i = 0; i < 2; ++i)
        std::memcpy(constants[kViewportScaleConstant - kVertexConstantFirst + i], values[i], 16);
}

void SoftDevice::D3DDevice_SetScreenSpaceOffset(float x, float y) {
    m->screenSpaceOffset[0] = x;
    m->screenSpaceOffset[1] = y;
    // The offset is added to the viewport's centre, so the mirrored constants are stale until they
    // are reloaded.
    m->LoadViewportConstants();
}

void SoftDevice::D3DDevice_GetScreenSpaceOffset(float* x, float* y) {
    if (x != nullptr) *x = m->screenSpaceOffset[0];
    if (y != nullptr) *y = m->screenSpaceOffset[1];
}

void SoftDevice::D3DDevice_SetBackBufferScale(float x, float y) {
    // Unlike the screen-space offset, this scale plays no part in ViewportOffsetAndScale, so no
    // constants need reloading.
    m->backBufferScale[0] = x;
    m->backBufferScale[1] = y;
}

void SoftDevice::D3DDevice_GetBackBufferScale(float* x, float* y) {
    if (x != nullptr) *x = m->backBufferScale[0];
    if (y != nullptr) *y = m->backBufferScale[1];
}

HRESULT SoftDevice::D3DDevice_SetLight(uint32_t index, const D3DLIGHT8* light) {
    if (light == nullptr) return D3DERR_INVALIDCALL;
    // A point or spot light with no attenuation term would divide by zero.
    if ((light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT) &&
        light->Attenuation0 == 0.0f && light->Attenuation1 == 0.0f &&
        light->Attenuation2 == 0.0f) {
        m->Report("light %u: a point or spot light needs an attenuation term", index);
        return D3DERR_INVALIDCALL;
    }
    // Updating an existing light replaces its description alone and keeps its enabled flag.
    // Overwriting the whole slot would switch the light off while lightsEnabled still counted it.
    auto slot = m->lights.find(index);
    if (slot == m->lights.end())
        m->lights[index] = {*light, false};
    else
        slot->second.light = *light;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetLight(uint32_t index, D3DLIGHT8* out) {
    auto slot = m->lights.find(index);
    // An index enabled without being set also succeeds here, because LightEnable stores a default
    // light for it.
    if (slot == m->lights.end() || out == nullptr) {
        m->Report("light %u was never set", index);
        return D3DERR_INVALIDCALL;
    }
    *out = slot->second.light;
    return D3D_OK;
}

// Switches one light while keeping lightsEnabled equal to the number of slots whose flag is set.
// That count enforces the limit without a walk through the map.
HRESULT SoftDevice::D3DDevice_LightEnable(uint32_t index, bool enable) {
    auto slot = m->lights.find(index);
    // An index with no entry counts as disabled.
    const bool enabled = slot != m->lights.end() && slot->second.enabled;
    // Leaving early when nothing changes keeps the count right: enabling a light twice adds one,
    // not two. It also means that disabling an unknown index creates no entry.
    if (enable == enabled) return D3D_OK;
    // The limit is tested before the default light is inserted, so a refused call leaves the map
    // as it was.
    if (enable && m->lightsEnabled == kLightsEnabledMax) {
        m->Report("Can't enable more than 8 lights simultaneously");
        return D3DERR_INVALIDCALL;
    }
    // Only an enable gets this far with no entry, since disabling a missing light has already
    // returned.
    if (slot == m->lights.end()) {
        // A light enabled before it was set is a white directional one.
        D3DLIGHT8 light{};
        light.Type = 3;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        slot = m->lights.emplace(index, LightSlot{light, false}).first;
    }
    slot->second.enabled = enable;
    // The flag and the count must change together, and the early return above guarantees that this
    // is a real change.
    m->lightsEnabled += enable ? 1 : -1;
    return D3D_OK;
}

bool SoftDevice::D3DDevice_GetLightEnable(uint32_t index) {
    auto slot = m->lights.find(index);
    return slot != m->lights.end() && slot->second.enabled;
}

HRESULT SoftDevice::D3DDevice_SetMaterial(const D3DMATERIAL8* material) {
    if (material == nullptr) return D3DERR_INVALIDCALL;
    m->material = *material;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetMaterial(D3DMATERIAL8* out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = m->material;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetStreamSource(uint32_t stream, D3DVertexBuffer* buffer,
                                              uint32_t stride) {
    if (stream >= kStreamCount) {
        m->Report("stream %u does not exist (0 and 1 do)", stream);
        return D3DERR_INVALIDCALL;
    }
    // The stride is written only after the bind succeeds, so on failure the stream keeps its old
    // buffer and stride as a pair.
    if (!Rebind(*m, m->streams[stream], buffer)) return D3DERR_INVALIDCALL;
    // With a null buffer the caller's stride is ignored and 0 is stored.
    m->strides[stream] = buffer != nullptr ? stride : 0;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetStreamSource(uint32_t stream, D3DVertexBuffer** buffer,
                                              uint32_t* stride) {
    if (stream >= kStreamCount) return D3DERR_INVALIDCALL;
    // Either output may be null when the caller wants just the other. The buffer is returned
    // without an added reference.
    if (buffer != nullptr) *buffer = m->streams[stream];
    if (stride != nullptr) *stride = m->strides[stream];
    return D3D_OK;
}

// ----------------------------------------------------------- vertex shaders

HRESULT SoftDevice::D3DDevice_CreateVertexShader(const uint32_t* declaration,
                                                 const uint32_t* function, uint32_t* handle,
                                                 uint32_t /*usage*/) {
    if (declaration == nullptr || handle == nullptr) {
        m->Report("a vertex shader needs a declaration");
        return D3DERR_INVALIDCALL;
    }
    // The declaration and the program are both parsed into locals before a slot is taken, so a
    // rejected shader uses up no handle and changes no device state.
    VertexLayout layout;
    // The value kStreamCount stands for no stream, so a register token that comes before any
    // stream token fails the stream < kStreamCount test and is reported.
    uint32_t stream = kStreamCount;  // none selected yet
    bool ended = false;
    // The bound stops the read when the end token is missing. The longest declaration that can
    // pass is kMaxDeclarationTokens long, end token included.
    for (uint32_t i = 0; i < kMaxDeclarationTokens && !ended; ++i) {
        const uint32_t token = declaration[i];
        if (token == D3DVSD_END_TOKEN) {
            ended = true;
        } else if ((token & 0xF0000000) == D3DVSD_STREAM_TOKEN &&
                   (token & 0x0FFFFFFF) < kStreamCount) {
            // Selecting a stream again later is allowed: its next element continues at the offset
            // where that stream left off.
            stream = token & 0x0FFFFFFF;
        } else if ((token & 0xF0000000) == D3DVSD_REG_TOKEN && stream < kStreamCount &&
                   (token & 0xFFFF) < kVertexRegisterCount &&
                   ElementBytes(token >> 16 & 0xFF) != 0 && (token & 0x0F000000) == 0) {
            // The element type sits in bits 16 to 23 and the register in the low 16 bits, so low
            // bits of 0x320003 mean type 0x32 into register 3.
            const uint32_t type = token >> 16 & 0xFF;
            // An element's offset is the number of bytes its stream holds so far. Elements of 12
            // and then 4 bytes get offsets 0 and 12, and streamBytes ends at 16, so the offset
            // must be pushed before the size is added.
            layout.elements.push_back({stream, layout.streamBytes[stream], type, token & 0xFFFF});
            layout.streamBytes[stream] += ElementBytes(type);
        } else {
            m->Report("declaration token %u (0x%08X) is not a stream, register or end token", i,
                      token);
            return D3DERR_INVALIDCALL;
        }
    }
    if (!ended) {
        m->Report("the declaration has no end token within %u tokens", kMaxDeclarationTokens);
        return D3DERR_INVALIDCALL;
    }
    std::vector<uint32_t> program;
    // The program is optional. Without one the handle describes a vertex layout only:
    // SetVertexShader accepts it but runs nothing, and LoadVertexShader refuses it.
    if (function != nullptr) {
        // The first word is a header with a tag in its high bits and the instruction count in its
        // low ones. The count is checked before the copy because it decides how many words are
        // read from the caller.
        const uint32_t count = function[0] & kVertexProgramCountMask;
        if (function[0] >> kVertexProgramTagShift != kVertexProgramTag || count == 0 ||
            count > kProgramSlots) {
            m->Report("program header 0x%08X is not a program of 1 to %u instructions", function[0],
                      kProgramSlots);
            return D3DERR_INVALIDCALL;
        }
        // The instructions are copied without the header, so the entry's size divided by
        // kWordsPerInstruction is the instruction count, which LoadVertexShader relies on.
        program.assign(function + 1, function + 1 + count * kWordsPerInstruction);
    }
    uint32_t slot;
    // Freed slots are used before the table grows. Their generation was advanced on deletion, so
    // older handles to the same slot do not match the new shader.
    if (!m->freeShaderSlots.empty()) {
        slot = m->freeShaderSlots.back();
        m->freeShaderSlots.pop_back();
    } else if (m->shaders.size() <= kShaderSlotMask) {
        slot = static_cast<uint32_t>(m->shaders.size());
        m->shaders.emplace_back();
    } else {
        m->Report("no vertex-shader handle is free");
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // The generation is left as it stands and goes into the new handle. Resetting it here would
    // bring back handles that were deleted earlier.
    VertexShaderSlot& entry = m->shaders[slot];
    entry.live = true;
    entry.layout = std::move(layout);
    entry.program = std::move(program);
    *handle = (entry.generation << (1 + kShaderSlotBits)) | slot << 1 | 1;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_DeleteVertexShader(uint32_t handle) {
    VertexShaderSlot* entry = FindShader(*m, handle);
    if (entry == nullptr) {
        m->Report("vertex shader 0x%08X is not a live handle", handle);
        return D3DERR_INVALIDCALL;
    }
    entry->live = false;
    // Advancing the generation invalidates copies of the handle held elsewhere, such as in a state
    // block. It wraps within its 19 bits so that it still fits the handle.
    entry->generation = (entry->generation + 1) & kShaderGenerationMask;
    entry->layout = {};
    entry->program.clear();
    // The slot index is recovered from the entry's position in the table, which works because
    // nothing has resized the table since FindShader.
    m->freeShaderSlots.push_back(static_cast<uint32_t>(entry - m->shaders.data()));
    // Deleting the current shader falls back to the starting format and stops its program, so
    // vertexShader does not keep a dead handle. The program memory keeps its contents.
    if (m->vertexShader == handle) {
        m->vertexShader = D3DFVF_XYZ;
        m->programRunning = false;
    }
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetVertexShader(uint32_t handle) {
    // 0 unbinds: the driver clears the slot at open; draws are refused until
    // a format or handle is set. A format is checked by building its layout
    // in the draws' own, which they keep while the format stays set.
    if (handle != 0 && ((handle & 1) ? FindShader(*m, handle) == nullptr : m->FvfLayout(handle) == nullptr)) {
        m->Report("vertex shader 0x%08X is neither a live handle nor a vertex format", handle);
        return D3DERR_INVALIDCALL;
    }
    // A handle with a program of its own runs it from address 0.
    VertexShaderSlot* entry = (handle & 1) ? FindShader(*m, handle) : nullptr;
    // A format, 0, or a handle without a program stops any running program.
    m->programRunning = entry != nullptr && !entry->program.empty();
    // A layout from SelectVertexShaderDirect gives way to the one that belongs to the new handle
    // or format.
    m->directLayout = false;
    if (m->programRunning) {
        // The copy overwrites program memory from address 0 for the program's own length.
        // Instructions beyond that stay, and so does anything LoadVertexShader placed there.
        std::copy(entry->program.begin(), entry->program.end(), m->program);
        m->programAddress = 0;
    }
    m->vertexShader = handle;
    return D3D_OK;
}

uint32_t SoftDevice::D3DDevice_GetVertexShader() { return m->vertexShader; }

// Copies a shader's program into program memory without selecting it. SelectVertexShader is what
// makes it run.
HRESULT SoftDevice::D3DDevice_LoadVertexShader(uint32_t handle, uint32_t address) {
    VertexShaderSlot* entry = FindShader(*m, handle);
    // The count is 64 bits wide so that address + count cannot wrap. In 32 bits, address
    // 0xFFFFFFFF plus one instruction would come to 0 and pass the limit.
    const uint64_t count = entry != nullptr ? entry->program.size() / kWordsPerInstruction : 0;
    if (entry == nullptr || count == 0 || address + count > kProgramSlots) {
        m->Report("vertex shader 0x%08X has no program that fits at address %u", handle, address);
        return D3DERR_INVALIDCALL;
    }
    std::copy(entry->program.begin(), entry->program.end(),
              m->program + address * kWordsPerInstruction);
    return D3D_OK;
}

// Starts execution at an address in program memory. It copies nothing, so what runs is whatever
// was loaded there earlier.
HRESULT SoftDevice::D3DDevice_SelectVertexShader(uint32_t handle, uint32_t address) {
    if ((handle != 0 && FindShader(*m, handle) == nullptr) || address >= kProgramSlots) {
        m->Report("vertex shader 0x%08X cannot run from address %u", handle, address);
        return D3DERR_INVALIDCALL;
    }
    // Handle 0 keeps the current shader and layout and changes just the start address.
    if (handle != 0) {
        m->vertexShader = handle;
        m->directLayout = false;
    }
    m->programAddress = address;
    m->programRunning = true;
    return D3D_OK;
}

// Loads a raw program, header included, with no handle involved. The header rules are those of
// CreateVertexShader, and neither the selected shader nor the start address changes.
HRESULT SoftDevice::D3DDevice_LoadVertexShaderProgram(const uint32_t* function, uint32_t address) {
    const uint32_t count = function != nullptr ? function[0] & kVertexProgramCountMask : 0;
    // The null test leads so that the header is not read through a null pointer. The sum is 64
    // bits wide so that a huge address cannot wrap past the limit.
    if (function == nullptr || function[0] >> kVertexProgramTagShift != kVertexProgramTag ||
        count == 0 || uint64_t{address} + count > kProgramSlots) {
        m->Report("no program of 1 to %u instructions fits at address %u", kProgramSlots, address);
        return D3DERR_INVALIDCALL;
    }
    std::copy(function + 1, function + 1 + size_t{count} * kWordsPerInstruction,
              m->program + size_t{address} * kWordsPerInstruction);
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SelectVertexShaderDirect(const D3DVERTEXATTRIBUTEFORMAT* format,
                                                       uint32_t address) {
    // The layout is built in a scratch member and swapped in at the end, so a rejected format
    // leaves the layout in use untouched.
    VertexLayout& layout = m->directScratch;
    layout.elements.clear();
    layout.streamBytes[0] = layout.streamBytes[1] = 0;
    // A null format skips the loop and is refused below, together with a bad address.
    for (uint32_t reg = 0; format != nullptr && reg < kVertexRegisterCount; ++reg) {
        const D3DVERTEXATTRIBUTEDESC& in = format->Input[reg];
        // A register whose format is 0 takes no input and gets no element.
        if (in.Format == 0) continue;
        const uint32_t bytes = ElementBytes(in.Format);
        // Limiting the offset to 0xFFFF also keeps the sum of offset and size below from
        // overflowing.
        if (bytes == 0 || in.Stream >= kStreamCount || in.Offset > 0xFFFF) {
            m->Report("attribute %u (type 0x%X, stream %u) cannot be read", reg, in.Format, in.Stream);
            return D3DERR_INVALIDCALL;
        }
        layout.elements.push_back({in.Stream, in.Offset, in.Format, reg});
        // Offsets are given by the caller here and may leave gaps or overlap, so a stream's size
        // is the furthest end, not a sum. Elements of 12 bytes at 0 and 4 bytes at 16 make it 20.
        layout.streamBytes[in.Stream] = std::max(layout.streamBytes[in.Stream], in.Offset + bytes);
    }
    if (format == nullptr || address >= kProgramSlots) {
        m->Report("a static attribute format cannot run from address %u", address);
        return D3DERR_INVALIDCALL;
    }
    // The previous layout moves into the scratch member, where the next call clears it. The value
    // in vertexShader stays as it was; directLayout marks that this layout is in use.
    std::swap(m->direct, layout);
    m->directLayout = true;
    m->programAddress = address;
    m->programRunning = true;
    return D3D_OK;
}

uint32_t SoftDevice::GetVertexProgramAddress() { return m->programAddress; }
const uint32_t* SoftDevice::GetVertexProgramMemory() { return m->program; }

HRESULT SoftDevice::D3DDevice_SetShaderConstantMode(uint32_t mode) {
    // Either flag, both or neither is accepted. A change of mode affects which registers
    // ConstantRange lets through and leaves the stored values alone.
    if ((mode & ~(D3DSCM_192CONSTANTS | D3DSCM_NORESERVEDCONSTANTS)) != 0) {
        m->Report("shader-constant mode 0x%X is not 96 or 192 constants", mode);
        return D3DERR_INVALIDCALL;
    }
    m->constantMode = mode;
    return D3D_OK;
}

namespace {

// Whether c[reg]..c[reg + count - 1] lie in what the constant mode
// addresses; `first` gets the slot of c[reg].
bool ConstantRange(const SoftDevice::Impl& d, int32_t reg, uint32_t count, int64_t* first) {
    // The mode moves just the lower limit, while c[0] keeps the same slot in both modes. The
    // arithmetic is in 64 bits so that a large count or an extreme register cannot wrap into
    // range. A count of 0 passes for a register in range and copies nothing.
    const int64_t lowest = (d.constantMode & D3DSCM_192CONSTANTS) ? kVertexConstantFirst : 0;
    *first = int64_t{reg} - kVertexConstantFirst;
    return reg >= lowest && *first + count <= kVertexConstantCount;
}

}  // namespace

HRESULT SoftDevice::D3DDevice_SetVertexShaderConstant(int32_t reg, const void* data,
                                                      uint32_t count) {
    int64_t first = 0;
    if (data == nullptr || !ConstantRange(*m, reg, count, &first)) {
        m->Report("constants c[%d] to c[%lld] are outside c[%d] to c[95]", reg,
                  static_cast<long long>(int64_t{reg} + count - 1),
                  (m->constantMode & D3DSCM_192CONSTANTS) ? kVertexConstantFirst : 0);
        return D3DERR_INVALIDCALL;
    }
    // Registers are copied whole. Writing the two viewport registers is possible, but the next
    // LoadViewportConstants replaces them.
    std::memcpy(m->constants[first], data, size_t{count} * sizeof m->constants[0]);
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetVertexShaderConstant(int32_t reg, void* out, uint32_t count) {
    int64_t first = 0;
    if (out == nullptr || !ConstantRange(*m, reg, count, &first)) {
        m->Report("constants c[%d] onwards are outside what the constant mode addresses", reg);
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(out, m->constants[first], size_t{count} * sizeof m->constants[0]);
    return D3D_OK;
}

// ------------------------------------------------------------ pixel shaders

HRESULT SoftDevice::D3DDevice_CreatePixelShader(const D3DPIXELSHADERDEF* definition,
                                                D3DPixelShader** out) {
    if (definition == nullptr || out == nullptr) {
        m->Report("a pixel shader needs a definition");
        return D3DERR_INVALIDCALL;
    }
    std::string why;
    if (!ValidCombinerDefinition(*definition, &why)) {
        m->Report("pixel-shader definition %s", why.c_str());
        return D3DERR_INVALIDCALL;
    }
    // The shader is allocated here and stays alive until DeletePixelShader frees it. Membership in
    // madePixelShaders is what entitles that call to free it.
    auto* shader = new D3DPixelShader{};
    shader->Common = 1;
    shader->PSDef = *definition;
    // The pointer refers to the shader's own copy, so the caller's definition need not outlive
    // this call. SetPixelShader checks this link and refuses a shader whose pointer leads
    // elsewhere.
    shader->pPSDef = &shader->PSDef;
    m->madePixelShaders.insert(shader);
    // The allocator can return the address of a shader deleted earlier. Without this erase,
    // SetPixelShader would take the new shader for the deleted one.
    m->deletedPixelShaders.erase(shader);
    *out = shader;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_DeletePixelShader(D3DPixelShader* shader) {
    // The erase doubles as the ownership test: it removes nothing for null, for a foreign pointer
    // or for a second delete, and none of these reaches the delete below.
    if (m->madePixelShaders.erase(shader) == 0) {
        m->Report("pixel shader %p was not made by the device or is deleted",
                  static_cast<void*>(shader));
        return D3DERR_INVALIDCALL;
    }
    if (m->pixelShader == shader) m->pixelShader = nullptr;
    // The address is remembered after the memory is gone, so that SetPixelShader and
    // ApplyStateBlock can recognise a stale pointer without reading through it.
    m->deletedPixelShaders.insert(shader);
    delete shader;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetPixelShader(const D3DPixelShader* shader) {
    // Unbinding leaves in place the render states that the last shader wrote.
    if (shader == nullptr) {
        m->pixelShader = nullptr;
        return D3D_OK;
    }
    // This test must come before the next one, which reads through the pointer.
    if (m->deletedPixelShaders.count(shader) != 0) {
        m->Report("pixel shader %p was deleted", static_cast<const void*>(shader));
        return D3DERR_INVALIDCALL;
    }
    if (shader->pPSDef != &shader->PSDef) {
        m->Report("pixel shader %p does not point at its own definition",
                  static_cast<const void*>(shader));
        return D3DERR_INVALIDCALL;
    }
    const D3DPIXELSHADERDEF& def = shader->PSDef;
    // The shader's constants and texture modes are copied into render states, replacing what was
    // set there. A later SetRenderState can then change them without touching the shader. The loop
    // relies on each group of constant states being numbered consecutively.
    for (uint32_t s = 0; s < kCombinerStages; ++s) {
        m->renderStates[D3DRS_PSCONSTANT0_0 + s] = def.PSConstant0[s];
        m->renderStates[D3DRS_PSCONSTANT1_0 + s] = def.PSConstant1[s];
    }
    m->renderStates[D3DRS_PSFINALCOMBINERCONSTANT0] = def.PSFinalCombinerConstant0;
    m->renderStates[D3DRS_PSFINALCOMBINERCONSTANT1] = def.PSFinalCombinerConstant1;
    m->renderStates[D3DRS_PSTEXTUREMODES] = def.PSTextureModes;
    m->pixelShader = shader;
    return D3D_OK;
}

const D3DPixelShader* SoftDevice::D3DDevice_GetPixelShader() { return m->pixelShader; }

// ------------------------------------------------------------- state blocks

HRESULT SoftDevice::D3DDevice_CreateStateBlock(uint32_t type, uint32_t* handle) {
    if (type != D3DSBT_ALL || handle == nullptr) {
        m->Report("state block type %u is not D3DSBT_ALL (%u)", type, D3DSBT_ALL);
        return D3DERR_INVALIDCALL;
    }
    std::unique_ptr<StateBlock> block;
    // A parked block is reused before a new one is allocated. Its old contents do not matter,
    // because the code below overwrites each field that ApplyStateBlock reads.
    if (!m->spareStateBlocks.empty()) {
        block = std::move(m->spareStateBlocks.back());
        m->spareStateBlocks.pop_back();
    } else {
        block = std::make_unique<StateBlock>();
    }
    // The render target and the depth target are not captured, so applying a block leaves the
    // current targets bound. A field added to this capture needs its counterpart in
    // ApplyStateBlock.
    StateBlock& b = *block;
    std::memcpy(b.renderStates, m->renderStates, sizeof b.renderStates);
    std::memcpy(b.stageStates, m->stageStates, sizeof b.stageStates);
    std::memcpy(b.transforms, m->transforms, sizeof b.transforms);
    b.viewport = m->viewport;
    std::memcpy(b.screenSpaceOffset, m->screenSpaceOffset, sizeof b.screenSpaceOffset);
    std::memcpy(b.backBufferScale, m->backBufferScale, sizeof b.backBufferScale);
    b.lights = m->lights;
    b.lightsEnabled = m->lightsEnabled;
    b.material = m->material;
    std::memcpy(b.strides, m->strides, sizeof b.strides);
    b.vertexShader = m->vertexShader;
    b.pixelShader = m->pixelShader;
    std::memcpy(b.constants, m->constants, sizeof b.constants);
    b.constantMode = m->constantMode;
    std::memcpy(b.program, m->program, sizeof b.program);
    b.programAddress = m->programAddress;
    b.programRunning = m->programRunning;
    b.directLayout = m->directLayout;
    b.direct = m->direct;
    // The block's bindings start empty, then take the device's.
    for (uint32_t s = 0; s < kStageCount; ++s) {
        // Rebind unbinds whatever a slot holds, so the slots must be null before the first one, or
        // a leftover pointer would be released.
        b.textures[s] = nullptr;
        b.palettes[s] = nullptr;
    }
    for (uint32_t s = 0; s < kStreamCount; ++s) b.streams[s] = nullptr;
    // After the first failure the short circuit skips the remaining binds, leaving those slots
    // null. DropBindings then releases exactly the ones that were taken.
    bool bound = true;
    for (uint32_t s = 0; s < kStageCount; ++s) {
        bound = bound && Rebind<D3DBaseTexture>(*m, b.textures[s], m->textures[s]);
        bound = bound && Rebind<D3DPalette>(*m, b.palettes[s], m->palettes[s]);
    }
    for (uint32_t s = 0; s < kStreamCount; ++s)
        bound = bound && Rebind<D3DVertexBuffer>(*m, b.streams[s], m->streams[s]);
    if (!bound) {
        DropBindings(*m, b);
        // The block goes back to the spares with no bindings, and the caller's handle is not
        // written.
        m->spareStateBlocks.push_back(std::move(block));
        return D3DERR_INVALIDCALL;
    }
    // Identifiers count upwards and are not handed back on deletion, so the handle of a deleted
    // block does not turn into that of a newer one.
    const uint32_t id = m->nextStateBlock++;
    m->stateBlocks.emplace_back(id, std::move(block));
    *handle = id;
    return D3D_OK;
}

// Looks through the live blocks one by one. The pointer is good until the block is deleted, which
// parks it for reuse.
StateBlock* SoftDevice::Impl::FindStateBlock(uint32_t handle) {
    for (auto& [id, block] : stateBlocks)
        if (id == handle) return block.get();
    return nullptr;
}

HRESULT SoftDevice::D3DDevice_ApplyStateBlock(uint32_t handle) {
    const StateBlock* found = m->FindStateBlock(handle);
    if (found == nullptr) {
        m->Report("state block %u does not exist", handle);
        return D3DERR_INVALIDCALL;
    }
    const StateBlock& b = *found;
    // The device takes bindings of its own next to those of the block, so the block can be applied
    // again or deleted without disturbing the device.
    for (uint32_t s = 0; s < kStageCount; ++s) {
        Rebind<D3DBaseTexture>(*m, m->textures[s], b.textures[s]);
        Rebind<D3DPalette>(*m, m->palettes[s], b.palettes[s]);
    }
    for (uint32_t s = 0; s < kStreamCount; ++s)
        Rebind<D3DVertexBuffer>(*m, m->streams[s], b.streams[s]);
    std::memcpy(m->renderStates, b.renderStates, sizeof b.renderStates);
    std::memcpy(m->stageStates, b.stageStates, sizeof b.stageStates);
    std::memcpy(m->transforms, b.transforms, sizeof b.transforms);
    m->viewport = b.viewport;
    std::memcpy(m->screenSpaceOffset, b.screenSpaceOffset, sizeof b.screenSpaceOffset);
    std::memcpy(m->backBufferScale, b.backBufferScale, sizeof b.backBufferScale);
    // The lights and their count are restored together, or LightEnable would enforce its limit
    // against the wrong number.
    m->lights = b.lights;
    m->lightsEnabled = b.lightsEnabled;
    m->material = b.material;
    std::memcpy(m->strides, b.strides, sizeof b.strides);
    // The viewport registers are part of this copy, so they return as captured, including any
    // values a program had put there. That is why LoadViewportConstants is not called.
    std::memcpy(m->constants, b.constants, sizeof b.constants);
    m->constantMode = b.constantMode;
    std::memcpy(m->program, b.program, sizeof b.program);
    m->programAddress = b.programAddress;
    // Shaders deleted since the capture are not brought back.
    const bool shaderLive = (b.vertexShader & 1) == 0 || FindShader(*m, b.vertexShader) != nullptr;
    m->vertexShader = shaderLive ? b.vertexShader : D3DFVF_XYZ;
    // The captured program is back in program memory either way, but it must not run once the
    // shader it was selected with is gone.
    m->programRunning = shaderLive && b.programRunning;
    m->directLayout = b.directLayout;
    m->direct = b.direct;
    // The captured pointer is only compared with the remembered addresses, not read through, since
    // it may point at freed memory.
    m->pixelShader =
        m->deletedPixelShaders.count(b.pixelShader) != 0 ? nullptr : b.pixelShader;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_DeleteStateBlock(uint32_t handle) {
    auto found = std::find_if(m->stateBlocks.begin(), m->stateBlocks.end(),
                              [handle](const auto& entry) { return entry.first == handle; });
    if (found == m->stateBlocks.end()) {
        m->Report("state block %u does not exist", handle);
        return D3DERR_INVALIDCALL;
    }
    // The bindings are released before the block is parked, because spare blocks are later reused
    // or freed without another drop.
    DropBindings(*m, *found->second);
    // The block is moved out before its entry is erased; the other order would destroy it and
    // leave the iterator invalid.
    m->spareStateBlocks.push_back(std::move(found->second));
    m->stateBlocks.erase(found);
    return D3D_OK;
}

// Releases the bindings of the live blocks, then frees live and spare blocks alike. The spares
// need no drop, as they were parked without bindings. The identifier counter keeps running, so old
// handles stay unknown.
void SoftDevice::Impl::DropStateBlocks() {
    for (auto& [id, block] : stateBlocks) DropBindings(*this, *block);
    stateBlocks.clear();
    spareStateBlocks.clear();
}

// ------------------------------------------------------------------ targets

HRESULT SoftDevice::D3DDevice_GetBackBuffer(int32_t index, D3DSurface** out) {
    D3DSurface* surface = index == 0 ? m->back : index == -1 ? m->front : nullptr;
    if (surface == nullptr || out == nullptr) {
        m->Report("back buffer %d does not exist (0 and -1, the front, do)", index);
        return D3DERR_INVALIDCALL;
    }
    // The caller receives a reference of its own and has to release it.
    surface->Common += 1;
    *out = surface;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetRenderTarget(D3DSurface** out) {
    if (out == nullptr || m->renderTarget == nullptr) {
        // On failure the output is set to null, so a caller that ignores the result does not use a
        // stale pointer.
        if (out != nullptr) *out = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    m->renderTarget->Common += 1;
    *out = m->renderTarget;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetDepthStencilSurface(D3DSurface** out) {
    if (out == nullptr || m->depthTarget == nullptr) {
        if (out != nullptr) *out = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    m->depthTarget->Common += 1;
    *out = m->depthTarget;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetRenderTarget(D3DSurface* colour, D3DSurface* depth) {
    Geometry g;
    // Either surface may be null. Describe has to succeed before g.format is read, which the order
    // of the tests ensures.
    if ((colour != nullptr && (!m->Describe(colour, &g) || g.format->layout == Layout::kDepth ||
                               g.format->layout == Layout::kCompressed)) ||
        (depth != nullptr && (!m->Describe(depth, &g) || g.format->layout != Layout::kDepth))) {
        m->Report("a render target needs a colour surface and a depth surface");
        return D3DERR_INVALIDCALL;
    }
    // The colour surface is described again because the depth check above may have overwritten g.
    // Not each colour layout can be drawn into, so the format itself is tested here.
    if (colour != nullptr && m->Describe(colour, &g) && !Rasteriser::CanWrite(g.format->code)) {
        m->Report("render target format 0x%X cannot be drawn into", g.format->code);
        return D3DERR_INVALIDCALL;
    }
    if (!Rebind(*m, m->renderTarget, colour)) return D3DERR_INVALIDCALL;
    if (!Rebind(*m, m->depthTarget, depth)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_Clear(uint32_t count, const RECT* rects, uint32_t flags,
                                    uint32_t colour, float z, uint32_t stencil) {
    if (count != 0 && rects == nullptr) {
        m->Report("a clear of %u rectangles needs them", count);
        return D3DERR_INVALIDCALL;
    }
    const D3DVIEWPORT8& v = m->viewport;
    // The right and bottom edges are summed in 64 bits and capped: X = 10 with Width = 0xFFFFFFFF
    // gives 4294967305, which becomes 2147483647 and not a wrapped, smaller edge.
    const RECT viewportRect{
        static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y),
        static_cast<int32_t>(std::min<uint64_t>(uint64_t{v.X} + v.Width, INT32_MAX)),
        static_cast<int32_t>(std::min<uint64_t>(uint64_t{v.Y} + v.Height, INT32_MAX))};
    // Each target gets its own pass: colour channels, then depth and stencil.
    struct Pass {
        D3DSurface* surface;
        // The mask picks the bits of each pixel that are written, and the value supplies them in
        // the target's own encoding. A zero mask means that the pass has nothing to do.
        uint32_t mask;
        uint32_t value;
    };
    Pass passes[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
    Geometry colourGeometry, depthGeometry;
    // Asking to clear a target that is not bound is no error: the pass stays empty and the call
    // goes on.
    if ((flags & D3DCLEAR_TARGET) && m->renderTarget != nullptr &&
        m->Describe(m->renderTarget, &colourGeometry)) {
        const D3DFORMAT code = colourGeometry.format->code;
        passes[0] = {m->renderTarget, ChannelMask(code, flags), EncodeColor(code, colour)};
    }
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && m->depthTarget != nullptr &&
        m->Describe(m->depthTarget, &depthGeometry)) {
        // This format has no stencil bits, so a clear of stencil alone yields mask 0 and the pass
        // is skipped.
        if (depthGeometry.format->code == D3DFMT_LIN_D16) {
            passes[1] = {m->depthTarget, (flags & D3DCLEAR_ZBUFFER) ? 0xFFFFu : 0u,
                         EncodeDepth(z, 65535.0f)};
        } else {
            // Here depth fills the upper 24 bits and stencil the low 8, and the two flags select
            // them separately. Depth bits 0xFFFFFF with stencil 0x101 give 0xFFFFFF01, as the
            // stencil is cut to its low byte.
            const uint32_t depthBits = EncodeDepth(z, 16777215.0f);
            passes[1] = {m->depthTarget,
                         ((flags & D3DCLEAR_ZBUFFER) ? 0xFFFFFF00u : 0u) |
                             ((flags & D3DCLEAR_STENCIL) ? 0xFFu : 0u),
                         depthBits << 8 | (stencil & 0xFF)};
        }
    }
    // Both targets are checked before either is touched.
    uint8_t* bases[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        Geometry g;
        if (passes[i].surface == nullptr || passes[i].mask == 0 ||
            !m->Describe(passes[i].surface, &g))
            continue;
        // The whole level has to be reachable, not just the rectangles asked for. A skipped pass
        // keeps a null base, which the fill loop takes as its sign to pass over it.
        bases[i] =
            m->View(passes[i].surface->Data, LevelBytes(*g.format, g.width, g.height, g.pitch));
        if (bases[i] == nullptr) {
            m->Report("the surface to clear at 0x%08X lies outside live memory",
                      passes[i].surface->Data);
            return D3DERR_INVALIDCALL;
        }
    }
    // When filling is off, a clear is still validated in full and reports the same errors, but no
    // pixel is written.
    if (!m->FillsTargets()) return D3D_OK;
    for (int i = 0; i < 2; ++i) {
        const Pass& pass = passes[i];
        uint8_t* base = bases[i];
        Geometry g;
        if (base == nullptr || !m->Describe(pass.surface, &g)) continue;
        // The fill writes straight into the surface's memory, so the wait has to come before the
        // first rectangle.
        m->WaitIdle(pass.surface);
        const uint32_t rectCount = count == 0 ? 1 : count;
        for (uint32_t r = 0; r < rectCount; ++r) {
            // With no rectangles the whole viewport is cleared. Given ones are cut to it: with a
            // viewport from 0 to 640, a rectangle from 600 to 700 is filled from 600 to 640.
            const RECT& asked = count == 0 ? viewportRect : rects[r];
            // The fill clips what is left to the surface.
            const RECT clipped{std::max(asked.left, viewportRect.left),
                               std::max(asked.top, viewportRect.top),
                               std::min(asked.right, viewportRect.right),
                               std::min(asked.bottom, viewportRect.bottom)};
            FillLevelRect(*g.format, base, g.width, g.height, g.pitch, clipped, pass.mask,
                          pass.value);
        }
    }
    return D3D_OK;
}

}  // namespace platform::gfx
