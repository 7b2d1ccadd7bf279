// The software device's resources: headers, levels and faces, references
// and bindings, locks, copies and tiles.
#include <algorithm>
#include <cstring>

#include "platform/gfx/softdeviceimpl.h"

namespace platform::gfx {

namespace {

// 4096 is 2 to the 12th, so Describe sets the same bound when it refuses a stored log of a side
// above 12.
constexpr uint32_t kMaxSide = 4096;
// The flags a lock accepts; another bit makes the lock fail. In the lock methods below only
// D3DLOCK_NOOVERWRITE changes what happens, by skipping the wait.
constexpr uint32_t kLockFlags = D3DLOCK_NOOVERWRITE | D3DLOCK_TILED | D3DLOCK_READONLY;

// The alignment must be a power of two, since the mask clears its low bits: 100 aligned to 64
// gives 163 with the low six bits cleared, 128. A value already aligned comes back unchanged.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Common packs two separate counts beside the type and flags: the references callers hold, read
// here, and the device's bindings, read by IntCount. MaybeDestroy frees a resource when both are
// zero.
uint32_t RefCount(const D3DResource* r) { return r->Common & D3DCOMMON_REFCOUNT_MASK; }
uint32_t IntCount(const D3DResource* r) {
    return (r->Common & D3DCOMMON_INTREFCOUNT_MASK) / D3DCOMMON_INTREFCOUNT_ONE;
}
uint32_t TypeOf(const D3DResource* r) { return r->Common & D3DCOMMON_TYPE_MASK; }

// Fills the Format and Size words of a texture of that description; false
// (with a report) for what the device cannot hold.
bool MakeTextureWords(SoftDevice::Impl& d, uint32_t width, uint32_t height, uint32_t* levels,
                      D3DFORMAT code, bool cube, uint32_t pitch, D3DPixelContainer* out) {
    // The checks come before any write to `out`, so a refused description leaves the caller's
    // header words as they were. `levels` may already have been filled in by then.
    const FormatInfo* format = FindFormat(code);
    if (format == nullptr) {
        d.Report("texture format 0x%X is not one the device holds", code);
        return false;
    }
    // Zero has to go here: the sides are later stored as logs or as side minus one, and neither
    // can express it.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        d.Report("a %u x %u texture is outside 1 to %u texels a side", width, height, kMaxSide);
        return false;
    }
    // These layouts keep their sides as logs in the Format word. The others, depth included, keep
    // sides and pitch in the Size word, which stays 0 for the power-of-two ones.
    const bool powerOfTwo =
        format->layout == Layout::kSwizzled || format->layout == Layout::kCompressed;
    uint32_t words = (2u << D3DFORMAT_DIMENSION_SHIFT) | (code << D3DFORMAT_FORMAT_SHIFT);
    uint32_t size = 0;
    if (powerOfTwo) {
        if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
            d.Report("a %u x %u texture of format 0x%X needs sides that are powers of two", width,
                     height, code);
            return false;
        }
        // The longest chain follows the longer side: 256 x 64 gives 1 + 8 = 9 levels.
        const uint32_t chain = 1 + Log2(std::max(width, height));
        // 0 asks for the full chain. The count is written back because the Format word below is
        // packed from it.
        if (*levels == 0) *levels = chain;
        if (*levels > chain) {
            d.Report("a %u x %u texture has %u levels, not %u", width, height, chain, *levels);
            return false;
        }
        words |= Log2(width) << D3DFORMAT_USIZE_SHIFT | Log2(height) << D3DFORMAT_VSIZE_SHIFT;
    } else {
        // Levels of 0 and 1 both pass and end as 1. Cubes stop here too, so the square test
        // further down concerns power-of-two formats alone.
        if (cube || *levels > 1) {
            d.Report("a texture of linear format 0x%X has one level and no faces", code);
            return false;
        }
        *levels = 1;
        // Bytes in one row of texels, before any padding. Pitch 0 asks for the smallest aligned
        // pitch that holds it.
        const uint64_t row = uint64_t{width} * format->bitsPerTexel / 8;
        if (pitch == 0) pitch = static_cast<uint32_t>(AlignUp(row, D3DTEXTURE_PITCH_ALIGNMENT));
        // The pitch is stored as alignment units less one, so it must be a whole number of units,
        // and 256 units, stored as 255, is the most accepted.
        if (pitch < row || pitch % D3DTEXTURE_PITCH_ALIGNMENT != 0 ||
            pitch / D3DTEXTURE_PITCH_ALIGNMENT > 256) {
            d.Report("pitch %u does not hold a row of %u texels of format 0x%X", pitch, width,
                     code);
            return false;
        }
        // Width, height and pitch units are each stored less one, so 640 x 480 is kept as 639 and
        // 479. Describe adds the ones back.
        size = (width - 1) | (height - 1) << D3DSIZE_HEIGHT_SHIFT |
               (pitch / D3DTEXTURE_PITCH_ALIGNMENT - 1) << D3DSIZE_PITCH_SHIFT;
    }
    if (cube && width != height) {
        d.Report("a cube texture needs square faces, not %u x %u", width, height);
        return false;
    }
    out->Format = words | (cube ? D3DFORMAT_CUBEMAP : 0) | *levels << D3DFORMAT_MIPMAP_SHIFT;
    out->Size = size;
    return true;
}

// `reuse`: a released record of the same type to make over.
template <typename T>
T* NewResource(uint32_t type, uint32_t data, T* reuse = nullptr) {
    // A new record starts with one reference, the caller's, and no bindings. D3DCOMMON_D3DCREATED
    // marks it as the device's own, which MaybeDestroy requires before it frees anything.
    T* resource = reuse != nullptr ? reuse : new T{};
    // Clears what the earlier use left behind, such as Parent and Lock; a stale Parent would later
    // cost the wrong texture a reference.
    if (reuse != nullptr) *reuse = T{};
    resource->Common = 1 | type | D3DCOMMON_D3DCREATED;
    resource->Data = data;
    return resource;
}

}  // namespace

// ------------------------------------------------------------------ helpers

bool SoftDevice::Impl::Describe(const D3DPixelContainer* c, Geometry* out) {
    // The inverse of MakeTextureWords. It checks the words again because a header can lie in the
    // caller's memory, and it fills `out` only when they hold together. Data is not looked at, so
    // success says nothing about whether the memory is live.
    Geometry g;
    g.format = FindFormat((c->Format & D3DFORMAT_FORMAT_MASK) >> D3DFORMAT_FORMAT_SHIFT);
    if (g.format == nullptr) return false;
    g.levels = (c->Format & D3DFORMAT_MIPMAP_MASK) >> D3DFORMAT_MIPMAP_SHIFT;
    g.faces = (c->Format & D3DFORMAT_CUBEMAP) ? kCubeFaceCount : 1;
    if (g.format->layout == Layout::kSwizzled || g.format->layout == Layout::kCompressed) {
        const uint32_t u = c->Format >> D3DFORMAT_USIZE_SHIFT & 0xF;
        const uint32_t v = c->Format >> D3DFORMAT_VSIZE_SHIFT & 0xF;
        // The fields are four bits wide and could hold 15; above 12 the side would pass kMaxSide.
        if (u > 12 || v > 12) return false;
        g.width = 1u << u;
        g.height = 1u << v;
        // Logs of 8 and 6 allow 1 to 9 levels. A count of 0 means a full chain only when a texture
        // is being made; in a finished header it is refused.
        if (g.levels == 0 || g.levels > 1 + std::max(u, v)) return false;
    } else {
        g.width = (c->Size & D3DSIZE_WIDTH_MASK) + 1;
        g.height = (c->Size >> D3DSIZE_HEIGHT_SHIFT & D3DSIZE_WIDTH_MASK) + 1;
        g.pitch = ((c->Size >> D3DSIZE_PITCH_SHIFT) + 1) * D3DTEXTURE_PITCH_ALIGNMENT;
        // A linear header has one level and one face, and its pitch must hold a full row.
        // Otherwise offsets worked out from the pitch would make rows overlap.
        if (g.levels != 1 || g.faces != 1 ||
            uint64_t{g.width} * g.format->bitsPerTexel / 8 > g.pitch)
            return false;
    }
    *out = g;
    return true;
}

// Bytes of one face with its whole chain of levels. A cube takes this times its number of faces,
// which the caller has to multiply in.
uint64_t SoftDevice::Impl::FaceBytes(const Geometry& g) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < g.levels; ++level)
        bytes +=
            LevelBytes(*g.format, LevelSide(g.width, level), LevelSide(g.height, level), g.pitch);
    return bytes;
}

bool SoftDevice::Impl::LevelSpan(const Geometry& g, uint32_t face, uint32_t level, uint64_t* offset,
                                 uint64_t* bytes) {
    if (face >= g.faces || level >= g.levels) return false;
    // Faces lie one after another, each with its complete chain, largest level first. Level 1 of
    // face 2 therefore starts at twice FaceBytes plus the bytes of level 0.
    uint64_t at = face * FaceBytes(g);
    for (uint32_t l = 0; l < level; ++l)
        at += LevelBytes(*g.format, LevelSide(g.width, l), LevelSide(g.height, l), g.pitch);
    *offset = at;
    *bytes = LevelBytes(*g.format, LevelSide(g.width, level), LevelSide(g.height, level), g.pitch);
    return true;
}

bool SoftDevice::Impl::Bind(D3DResource* resource) {
    // One more binding on a full count would carry into the neighbouring bits of Common. When this
    // returns false nothing was counted, so a later Unbind for it would take away a binding that
    // belongs to another place.
    if (IntCount(resource) == D3DCOMMON_INTREFCOUNT_MASK / D3DCOMMON_INTREFCOUNT_ONE) {
        Report("a resource is bound in too many places at once");
        return false;
    }
    resource->Common += D3DCOMMON_INTREFCOUNT_ONE;
    return true;
}

void SoftDevice::Impl::Unbind(D3DResource* resource) {
    // The test keeps a count of zero from borrowing out of the neighbouring bits. The call after
    // it may delete the record, so the pointer must not be used once Unbind returns.
    if (IntCount(resource) > 0) resource->Common -= D3DCOMMON_INTREFCOUNT_ONE;
    MaybeDestroy(resource);
}

void SoftDevice::Impl::MaybeDestroy(D3DResource* r) {
    // Headers filled by XGSetTextureHeader or XGSetPaletteHeader lack the created flag, so they
    // and their memory stay with the caller whatever their counts say. A reference or a binding
    // alone is enough to keep a created resource.
    if (!(r->Common & D3DCOMMON_D3DCREATED) || RefCount(r) != 0 || IntCount(r) != 0) return;
    // The wait comes before the memory goes back to the arena, where the next allocation could
    // take it while the resource still counts as busy.
    WaitIdle(r);
    switch (TypeOf(r)) {
        case D3DCOMMON_TYPE_SURFACE: {
            auto* surface = static_cast<D3DSurface*>(r);
            D3DBaseTexture* parent = surface->Parent;
            // A surface without a parent owns its memory. A texture level's surface points into
            // the texture's block, so freeing its Data would be wrong; only its record is put
            // aside, for D3DTexture_GetSurfaceLevel to take again.
            if (parent == nullptr) {
                Free(surface->Data);
                delete surface;
            } else {
                spareLevelSurfaces.push_back(surface);
            }
            // Gives back the reference the surface took on its texture. If that was the last one
            // and the texture is not bound, the nested call destroys the texture as well.
            if (parent != nullptr && RefCount(parent) > 0) {
                parent->Common -= 1;
                MaybeDestroy(parent);
            }
            return;
        }
        case D3DCOMMON_TYPE_TEXTURE:
            Free(r->Data);
            // The record must be deleted as the type it was created as, and both kinds share one
            // type code in Common, so the cube flag decides.
            if (static_cast<D3DBaseTexture*>(r)->Format & D3DFORMAT_CUBEMAP)
                delete static_cast<D3DCubeTexture*>(r);
            else
                delete static_cast<D3DTexture*>(r);
            return;
        case D3DCOMMON_TYPE_PALETTE:
            Free(r->Data);
            delete static_cast<D3DPalette*>(r);
            return;
        // Whatever is not a surface, texture or palette is deleted as a vertex buffer. Another
        // kind of created resource would need its own case above.
        default:
            Free(r->Data);
            delete static_cast<D3DVertexBuffer*>(r);
            return;
    }
}

// ----------------------------------------------------------------- creation

HRESULT SoftDevice::D3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                            uint32_t /*usage*/, D3DFORMAT format, uint32_t /*pool*/,
                                            D3DTexture** out) {
    // A scratch header: the words are built and measured first, so a refused description allocates
    // nothing, and the real record is made once its memory exists.
    D3DTexture words{};
    if (out == nullptr || !MakeTextureWords(*m, width, height, &levels, format, false, 0, &words))
        return D3DERR_INVALIDCALL;
    Geometry g;
    // Measuring goes through the same decoding that locks use later, so the size allocated here
    // and the spans worked out there agree.
    m->Describe(&words, &g);
    const uint64_t bytes = m->FaceBytes(g);
    // The size is summed in 64 bits and one that does not fit 32 is not tried. Offset 0 stands for
    // failure, which folds both cases into the one test below.
    const uint32_t data = bytes <= UINT32_MAX ? m->Alloc(static_cast<uint32_t>(bytes), 128) : 0;
    if (data == 0) {
        m->Report("no memory for a %u x %u texture of format 0x%X", width, height, format);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    D3DTexture* texture = NewResource<D3DTexture>(D3DCOMMON_TYPE_TEXTURE, data);
    texture->Format = words.Format;
    texture->Size = words.Size;
    *out = texture;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t /*usage*/,
                                                D3DFORMAT format, uint32_t /*pool*/,
                                                D3DCubeTexture** out) {
    D3DCubeTexture words{};
    if (out == nullptr || !MakeTextureWords(*m, edge, edge, &levels, format, true, 0, &words))
        return D3DERR_INVALIDCALL;
    Geometry g;
    m->Describe(&words, &g);
    // FaceBytes covers one face. The product matches LevelSpan, which finds a face at its index
    // times that same size.
    const uint64_t bytes = m->FaceBytes(g) * kCubeFaceCount;
    const uint32_t data = bytes <= UINT32_MAX ? m->Alloc(static_cast<uint32_t>(bytes), 128) : 0;
    if (data == 0) {
        m->Report("no memory for a cube texture of edge %u", edge);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    D3DCubeTexture* texture = NewResource<D3DCubeTexture>(D3DCOMMON_TYPE_TEXTURE, data);
    texture->Format = words.Format;
    texture->Size = words.Size;
    *out = texture;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                        D3DFORMAT format, uint32_t /*multiSample*/,
                                                        D3DSurface** out) {
    const FormatInfo* info = FindFormat(format);
    // The layout test keeps colour formats out. Depth formats take the linear path in
    // MakeTextureWords, so the surface gets one level and a pitch rounded up from its width.
    if (out == nullptr || info == nullptr || info->layout != Layout::kDepth) {
        m->Report("depth format 0x%X is not 0x2A, 0x2B, 0x2E, 0x2F or 0x30", format);
        return D3DERR_INVALIDCALL;
    }
    uint32_t levels = 1;
    D3DSurface words{};
    if (!MakeTextureWords(*m, width, height, &levels, format, false, 0, &words))
        return D3DERR_INVALIDCALL;
    Geometry g;
    m->Describe(&words, &g);
    const uint32_t data = m->Alloc(static_cast<uint32_t>(m->FaceBytes(g)), 128);
    if (data == 0) {
        m->Report("no memory for a %u x %u depth surface", width, height);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // Parent stays null, which is how MaybeDestroy knows that this surface owns its memory and has
    // to free it.
    D3DSurface* surface = NewResource<D3DSurface>(D3DCOMMON_TYPE_SURFACE, data);
    surface->Format = words.Format;
    surface->Size = words.Size;
    *out = surface;
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_CreateVertexBuffer(uint32_t length, uint32_t /*usage*/,
                                                 uint32_t /*fvf*/, uint32_t /*pool*/,
                                                 D3DVertexBuffer** out) {
    // A null `out` takes the path of a failed allocation, so no block is taken that could not be
    // handed back. The length is not kept in the header; D3DVertexBuffer_Lock finds the end
    // through the live block instead.
    const uint32_t data = out != nullptr ? m->Alloc(length, 16) : 0;
    if (data == 0) {
        m->Report("no memory for a vertex buffer of %u bytes", length);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = NewResource<D3DVertexBuffer>(D3DCOMMON_TYPE_VERTEXBUFFER, data);
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_CreatePalette(uint32_t entries, D3DPalette** out) {
    if (out == nullptr || (entries != 32 && entries != 256)) {
        m->Report("a palette has 32 or 256 entries, not %u", entries);
        return D3DERR_INVALIDCALL;
    }
    // Four bytes an entry: 128 bytes for 32 entries, 1024 for 256.
    const uint32_t data = m->Alloc(entries * 4, 64);
    if (data == 0) {
        m->Report("no memory for a palette of %u entries", entries);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    D3DPalette* palette = NewResource<D3DPalette>(D3DCOMMON_TYPE_PALETTE, data);
    // The size bit goes in after NewResource, which overwrites the whole Common word.
    // D3DPalette_Lock reads it to know how many bytes to check.
    if (entries == 32) palette->Common |= kPaletteCommon32;
    *out = palette;
    return D3D_OK;
}

uint32_t SoftDevice::XGSetTextureHeader(uint32_t width, uint32_t height, uint32_t levels,
                                        uint32_t /*usage*/, D3DFORMAT format, uint32_t /*pool*/,
                                        D3DTexture* texture, uint32_t data, uint32_t pitch) {
    // Fills a header the caller owns and allocates nothing. The result is the number of bytes the
    // texture needs at `data`, or 0 when the description is refused, in which case the header is
    // left untouched.
    D3DTexture words{};
    if (texture == nullptr ||
        !MakeTextureWords(*m, width, height, &levels, format, false, pitch, &words))
        return 0;
    Geometry g;
    m->Describe(&words, &g);
    // One reference but no created flag, so releasing it to zero frees neither the header nor the
    // data.
    texture->Common = 1 | D3DCOMMON_TYPE_TEXTURE;
    texture->Data = data;
    texture->Lock = 0;
    texture->Format = words.Format;
    texture->Size = words.Size;
    // A size beyond 32 bits is reported as the largest 32-bit value rather than wrapped to a small
    // one.
    return static_cast<uint32_t>(std::min<uint64_t>(m->FaceBytes(g), UINT32_MAX));
}

uint32_t SoftDevice::XGSetPaletteHeader(uint32_t entries, D3DPalette* palette, uint32_t data) {
    if (palette == nullptr || (entries != 32 && entries != 256)) {
        m->Report("a palette has 32 or 256 entries, not %u", entries);
        return 0;
    }
    // As with texture headers, the created flag is left out, so the device does not free this
    // palette. The result is the bytes its entries take, 0 when refused.
    palette->Common = 1 | D3DCOMMON_TYPE_PALETTE | (entries == 32 ? kPaletteCommon32 : 0);
    palette->Data = data;
    palette->Lock = 0;
    return entries * 4;
}

void SoftDevice::D3DResource_Register(D3DResource* resource, uint32_t data) {
    // Data is replaced outright: an offset already in the header is not added in, and a block it
    // pointed to is not freed.
    if (resource != nullptr) resource->Data = data;
}

uint32_t SoftDevice::D3DResource_AddRef(D3DResource* resource) {
    // Adding to a full count would carry into the bits beside it, so the call reports and returns
    // the count unchanged.
    if (resource == nullptr || RefCount(resource) == D3DCOMMON_REFCOUNT_MASK) {
        m->Report("a resource cannot take another reference");
        return resource != nullptr ? RefCount(resource) : 0;
    }
    resource->Common += 1;
    return RefCount(resource);
}

uint32_t SoftDevice::D3DResource_Release(D3DResource* resource) {
    // Taking one from a zero count would borrow from the other fields of Common, so a surplus
    // release changes nothing and returns 0.
    if (resource == nullptr || RefCount(resource) == 0) {
        m->Report("a resource was released more often than it was referenced");
        return 0;
    }
    resource->Common -= 1;
    // Read before MaybeDestroy, which may delete the record. The count leaves out bindings, so a
    // result of 0 does not mean the resource is gone: a texture still set on a stage lives until
    // it is unbound.
    const uint32_t left = RefCount(resource);
    m->MaybeDestroy(resource);
    return left;
}

bool SoftDevice::D3DResource_IsBusy(D3DResource* resource) {
    // Lock holds a fence number and `retired` the last one finished: with Lock 7 the resource is
    // busy while `retired` is 6 and idle once it is 7. A fresh header has Lock 0 and is never
    // busy.
    return resource != nullptr && resource->Lock > m->retired;
}

void SoftDevice::D3DResource_BlockUntilNotBusy(D3DResource* resource) {
    if (resource != nullptr) m->WaitIdle(resource);
}

// ------------------------------------------------------------ levels, faces

uint32_t SoftDevice::D3DBaseTexture_GetLevelCount(D3DBaseTexture* texture) {
    Geometry g;
    // 0 covers both a null texture and a header whose words do not decode.
    return texture != nullptr && m->Describe(texture, &g) ? g.levels : 0;
}

HRESULT SoftDevice::D3DTexture_GetLevelDesc(D3DBaseTexture* texture, uint32_t level,
                                            D3DSURFACE_DESC* out) {
    Geometry g;
    uint64_t offset = 0, bytes = 0;
    // Face 0 serves for cubes too, since all faces share the same level sizes. The byte count
    // returned is that of one level of one face.
    if (texture == nullptr || out == nullptr || !m->Describe(texture, &g) ||
        !m->LevelSpan(g, 0, level, &offset, &bytes)) {
        m->Report("level %u of the texture does not exist", level);
        return D3DERR_INVALIDCALL;
    }
    *out = {g.format->code,
            TypeOf(texture),
            0,
            static_cast<uint32_t>(bytes),
            0,
            LevelSide(g.width, level),
            LevelSide(g.height, level)};
    return D3D_OK;
}

HRESULT SoftDevice::D3DSurface_GetDesc(D3DSurface* surface, D3DSURFACE_DESC* out) {
    Geometry g;
    // A surface is a single level with its own sides in its header, so they are used as they
    // stand, with no level to apply.
    if (surface == nullptr || out == nullptr || !m->Describe(surface, &g)) {
        m->Report("the surface has no description");
        return D3DERR_INVALIDCALL;
    }
    *out = {g.format->code,
            D3DCOMMON_TYPE_SURFACE,
            0,
            static_cast<uint32_t>(LevelBytes(*g.format, g.width, g.height, g.pitch)),
            0,
            g.width,
            g.height};
    return D3D_OK;
}

HRESULT SoftDevice::D3DTexture_GetSurfaceLevel(D3DBaseTexture* texture, uint32_t face,
                                               uint32_t level, D3DSurface** out) {
    Geometry g;
    uint64_t offset = 0, bytes = 0;
    if (texture == nullptr || out == nullptr || !m->Describe(texture, &g) ||
        !m->LevelSpan(g, face, level, &offset, &bytes)) {
        m->Report("level %u of face %u does not exist", level, face);
        return D3DERR_INVALIDCALL;
    }
    // Checked before a spare record is taken, so a refusal leaves nothing to put back.
    if (RefCount(texture) == D3DCOMMON_REFCOUNT_MASK) {
        m->Report("a resource cannot take another reference");
        return D3DERR_INVALIDCALL;
    }
    const uint32_t code = g.format->code;
    const uint32_t w = LevelSide(g.width, level), h = LevelSide(g.height, level);
    // The alias bit is taken off before the level's offset is added, so the surface holds a plain
    // arena offset.
    const uint32_t data = static_cast<uint32_t>((texture->Data & ~kPhysicalAlias) + offset);
    D3DSurface* spare = nullptr;
    // A spare comes from MaybeDestroy with its old contents; NewResource clears it. With none
    // left, a new record is allocated.
    if (!m->spareLevelSurfaces.empty()) {
        spare = m->spareLevelSurfaces.back();
        m->spareLevelSurfaces.pop_back();
    }
    D3DSurface* surface = NewResource<D3DSurface>(D3DCOMMON_TYPE_SURFACE, data, spare);
    // The level becomes a header of its own with one level and no cube flag, so Describe and
    // LockRect treat it like any other surface.
    surface->Format = (2u << D3DFORMAT_DIMENSION_SHIFT) | code << D3DFORMAT_FORMAT_SHIFT |
                      1u << D3DFORMAT_MIPMAP_SHIFT;
    // Pitch 0 means the sides live in the Format word as logs: a level of 64 x 16 texels stores 6
    // and 4.
    if (g.pitch == 0)
        surface->Format |= Log2(w) << D3DFORMAT_USIZE_SHIFT | Log2(h) << D3DFORMAT_VSIZE_SHIFT;
    // A linear texture has just one level, so its Size word already describes that level.
    surface->Size = texture->Size;
    // The surface lies in the texture's memory, so it holds a reference that keeps the texture
    // alive after the caller has released it. MaybeDestroy returns that reference when the surface
    // itself goes.
    surface->Parent = texture;
    texture->Common += 1;
    *out = surface;
    return D3D_OK;
}

// -------------------------------------------------------------------- locks

HRESULT SoftDevice::LockRect(D3DPixelContainer* container, uint32_t face, uint32_t level,
                             D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) {
    // The order matters to the caller: all checks come before the wait and before `out` is
    // written, so a refused lock neither stalls nor changes `out`.
    Geometry g;
    uint64_t offset = 0, bytes = 0;
    if (container == nullptr || out == nullptr || (flags & ~kLockFlags) != 0) {
        m->Report("a lock needs a resource and flags among 0x20, 0x40, 0x80 (got 0x%X)", flags);
        return D3DERR_INVALIDCALL;
    }
    if (!m->Describe(container, &g) || !m->LevelSpan(g, face, level, &offset, &bytes)) {
        m->Report("level %u of face %u does not exist (format word 0x%08X)", level, face,
                  container->Format);
        return D3DERR_INVALIDCALL;
    }
    // The whole level must lie in live memory, even when the rectangle asks for a small part of
    // it.
    uint8_t* base =
        m->View(static_cast<uint32_t>((container->Data & ~kPhysicalAlias) + offset), bytes);
    if (base == nullptr) {
        m->Report("level %u of the resource at 0x%08X lies outside live memory", level,
                  container->Data);
        return D3DERR_INVALIDCALL;
    }
    if (rect != nullptr) {
        const uint32_t w = LevelSide(g.width, level), h = LevelSide(g.height, level);
        // Rectangles need a pitch, so swizzled and compressed levels are locked whole. Right and
        // bottom are exclusive and may equal the sides, and an empty rectangle passes. The tests
        // for negative and reversed edges come first, so the casts that follow see no negative
        // number.
        if (g.pitch == 0 || rect->left < 0 || rect->top < 0 || rect->left > rect->right ||
            rect->top > rect->bottom || static_cast<uint32_t>(rect->right) > w ||
            static_cast<uint32_t>(rect->bottom) > h) {
            m->Report("the lock rectangle (%d, %d, %d, %d) is not inside a linear level",
                      rect->left, rect->top, rect->right, rect->bottom);
            return D3DERR_INVALIDCALL;
        }
        // With a pitch of 256 and 16-bit texels, left 10 and top 2 move the pointer by 512 + 20 =
        // 532 bytes.
        base += uint64_t(rect->top) * g.pitch + uint64_t(rect->left) * g.format->bitsPerTexel / 8;
    }
    // With D3DLOCK_NOOVERWRITE the caller promises to leave data still in use alone, so the wait
    // is skipped.
    if (!(flags & D3DLOCK_NOOVERWRITE)) m->WaitIdle(container);
    // The pitch is 0 for swizzled and compressed levels; it is no row stride there.
    out->Pitch = static_cast<int32_t>(g.pitch);
    out->pBits = base;
    return D3D_OK;
}

HRESULT SoftDevice::D3DPalette_Lock(D3DPalette* palette, uint32_t** out, uint32_t flags) {
    if (palette == nullptr || out == nullptr || (flags & ~kLockFlags) != 0) {
        m->Report("a palette lock needs a palette and flags among 0x20, 0x40, 0x80");
        return D3DERR_INVALIDCALL;
    }
    // The size bit in Common is the one record of the palette's length, so it sets how much memory
    // must be live.
    const uint32_t entries = (palette->Common & kPaletteCommon32) ? 32 : 256;
    uint8_t* bytes = m->View(palette->Data, entries * 4);
    if (bytes == nullptr) {
        m->Report("the palette at 0x%08X lies outside live memory", palette->Data);
        return D3DERR_INVALIDCALL;
    }
    if (!(flags & D3DLOCK_NOOVERWRITE)) m->WaitIdle(palette);
    *out = reinterpret_cast<uint32_t*>(bytes);
    return D3D_OK;
}

HRESULT SoftDevice::D3DVertexBuffer_Lock(D3DVertexBuffer* buffer, uint32_t offset, uint32_t size,
                                         uint8_t** out, uint32_t flags) {
    if (buffer == nullptr || out == nullptr || (flags & ~kLockFlags) != 0) {
        m->Report("a vertex-buffer lock needs a buffer and flags among 0x20, 0x40, 0x80");
        return D3DERR_INVALIDCALL;
    }
    // Added in 64 bits, so a large offset cannot wrap round to a low address and pass the check.
    const uint64_t start = uint64_t{buffer->Data & ~kPhysicalAlias} + offset;
    // BlockEnd gives 0 for memory that is not live. For a buffer at 4096 in a block ending at
    // 5120, offset 1000 with size 0 locks the last 24 bytes; an offset at or past the end leaves 0
    // bytes, which is refused below.
    const uint64_t end = m->BlockEnd(buffer->Data);
    // Size 0 locks to the end of the buffer's memory.
    const uint64_t bytes = size != 0 ? size : (end > start ? end - start : 0);
    uint8_t* p =
        start <= UINT32_MAX && bytes != 0 ? m->View(static_cast<uint32_t>(start), bytes) : nullptr;
    if (p == nullptr) {
        m->Report("bytes %u to %llu of the vertex buffer at 0x%08X lie outside live memory", offset,
                  static_cast<unsigned long long>(offset + bytes), buffer->Data);
        return D3DERR_INVALIDCALL;
    }
    if (!(flags & D3DLOCK_NOOVERWRITE)) m->WaitIdle(buffer);
    *out = p;
    return D3D_OK;
}

// -------------------------------------------------------------------- copies

HRESULT SoftDevice::D3DDevice_CopyRects(D3DSurface* source, const RECT* rects, uint32_t count,
                                        D3DSurface* dest, const POINT* points) {
    Geometry s, d;
    // Texels are copied as raw bytes with no conversion, hence the single format. Compressed
    // formats are refused because their blocks have no single texels to copy.
    if (source == nullptr || dest == nullptr || !m->Describe(source, &s) ||
        !m->Describe(dest, &d) || s.format->code != d.format->code ||
        s.format->layout == Layout::kCompressed) {
        m->Report("CopyRects needs two surfaces of one uncompressed format");
        return D3DERR_INVALIDCALL;
    }
    const uint64_t sourceBytes = LevelBytes(*s.format, s.width, s.height, s.pitch);
    const uint64_t destBytes = LevelBytes(*d.format, d.width, d.height, d.pitch);
    const uint8_t* from = m->View(source->Data, sourceBytes);
    uint8_t* to = m->View(dest->Data, destBytes);
    if (from == nullptr || to == nullptr) {
        m->Report("a surface of CopyRects lies outside live memory");
        return D3DERR_INVALIDCALL;
    }
    // Only the destination is waited for, as the source is just read.
    m->WaitIdle(dest);
    const RECT whole{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
    // Without rectangles the caller's count is ignored and the whole source is copied once.
    if (rects == nullptr) count = 1;
    const uint32_t bytes = s.format->bitsPerTexel / 8;
    for (uint32_t i = 0; i < count; ++i) {
        const RECT r = rects != nullptr ? rects[i] : whole;
        // Without points each rectangle keeps its own position in the destination.
        const POINT p = points != nullptr ? points[i] : POINT{r.left, r.top};
        // Clip to the source, then move and clip to the destination.
        int64_t x0 = std::max<int64_t>(r.left, 0), y0 = std::max<int64_t>(r.top, 0);
        int64_t x1 = std::min<int64_t>(r.right, s.width),
                y1 = std::min<int64_t>(r.bottom, s.height);
        // The shift is measured from the rectangle's corner before clipping, so cutting off its
        // edge does not move the rest: left -4 sent to x 10 gives a shift of 14, and source column
        // 0 lands at 14.
        const int64_t dx = int64_t{p.x} - r.left, dy = int64_t{p.y} - r.top;
        // The destination's edges are applied in source coordinates. Columns 0 to 64 sent to x -8
        // of a surface 32 wide have a shift of -8, so x0 becomes 8 and x1 becomes 40: 32 columns
        // that land at 0 to 31. With nothing left, x0 reaches x1 and the loops do not run.
        x0 = std::max<int64_t>(x0, -dx);
        y0 = std::max<int64_t>(y0, -dy);
        x1 = std::min<int64_t>(x1, int64_t{d.width} - dx);
        y1 = std::min<int64_t>(y1, int64_t{d.height} - dy);
        // One texel at a time, because neighbours in a swizzled row need not be neighbours in
        // memory; TexelOffset finds each place from the surface's own layout.
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x)
                std::memcpy(
                    to + TexelOffset(*d.format, static_cast<uint32_t>(x + dx),
                                     static_cast<uint32_t>(y + dy), d.width, d.height, d.pitch),
                    from + TexelOffset(*s.format, static_cast<uint32_t>(x),
                                       static_cast<uint32_t>(y), s.width, s.height, s.pitch),
                    bytes);
    }
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_SetTile(uint32_t index, const D3DTILE* tile) {
    if (index >= kTileCount) {
        m->Report("tile %u does not exist (0 and 1 do)", index);
        return D3DERR_INVALIDCALL;
    }
    // The description is copied, so the caller's struct need not outlive the call. Null resets the
    // slot to an empty tile, which D3DDevice_GetTile then returns.
    m->tiles[index] = tile != nullptr ? *tile : D3DTILE{};
    return D3D_OK;
}

HRESULT SoftDevice::D3DDevice_GetTile(uint32_t index, D3DTILE* out) {
    if (index >= kTileCount || out == nullptr) {
        m->Report("tile %u does not exist (0 and 1 do)", index);
        return D3DERR_INVALIDCALL;
    }
    *out = m->tiles[index];
    return D3D_OK;
}

}  // namespace platform::gfx
