// The raster module: the extension, formats, creation and destruction of
// the device resources behind rasters, native sizes and the free lists.
// Locks are in qvxbrasterlock.cpp, the 2D raster drawing in qvxbrasterdraw.cpp.
#include "vandre/driver/xbox/qvxbraster.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/xbconvrt.h"
#include "vandre/driver/xbox/qvxbrasterimpl.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

// The free lists hold the device's 32-bit header records: 204 texture and
// 341 palette headers fill a 4 KiB block.
static_assert(sizeof(gfx::D3DTexture) * qvXBTEXTUREHEADERSPERBLOCK <= 4096 &&
              sizeof(gfx::D3DTexture) * (qvXBTEXTUREHEADERSPERBLOCK + 1) > 4096);
// Palette headers are 12 bytes, so 341 take 4092 and one more would need 4104.
static_assert(sizeof(gfx::D3DPalette) * qvXBPALETTEHEADERSPERBLOCK <= 4096 &&
              sizeof(gfx::D3DPalette) * (qvXBPALETTEHEADERSPERBLOCK + 1) > 4096);

namespace {

// Byte alignments asked of the physical allocator, for pixels here and for palette entries below.
constexpr uint32_t textureAlignment = 128;
constexpr uint32_t paletteAlignment = 64;
// The least row, in bytes, of depth and camera texture rasters, and also the step to which the
// rows of normal rasters are rounded up.
constexpr uint32_t minimumPitch = 64;
constexpr uint32_t headerHint = qvMEMHINTENGINE | static_cast<uint32_t>(qvDEVICEPLUGINID);

// The lists exist only between _qvXbRasterOpen and _qvXbRasterClose. While they are null no header
// can be taken, so creating textures and palettes fails.
struct RasterModule {
    int32_t extOffset = -1;  // survives device restarts: set once at the engine's init
    QvFreeList* textureHeaders = nullptr;
    QvFreeList* paletteHeaders = nullptr;
};
RasterModule module;

// Layout (bits 8-11 of the format) to the device's formats.
struct LayoutRow {
    // Textures use the swizzled format; qvRASTERTYPENORMAL uses the linear one, whose rows have a
    // pitch. The depth is in bits per pixel.
    uint32_t swizzled;
    uint32_t linear;
    uint32_t depth;
    // Copied into the extension's hasAlpha when the raster's texture is made.
    uint8_t alpha;
};
constexpr uint32_t none = gfx::D3DFMT_UNKNOWN;
// LayoutIndex picks the row, so the order must follow the layout codes. The depth layouts have
// only a linear format and repeat it in both columns.
constexpr LayoutRow layoutTable[11] = {
    {none, none, 0, 0},                                          // default
    {gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_LIN_A1R5G5B5, 16, 1},     // 1555
    {gfx::D3DFMT_R5G6B5, gfx::D3DFMT_LIN_R5G6B5, 16, 0},         // 565
    {gfx::D3DFMT_A4R4G4B4, gfx::D3DFMT_LIN_A4R4G4B4, 16, 1},     // 4444
    {gfx::D3DFMT_L8, gfx::D3DFMT_LIN_L8, 8, 0},                  // luminance 8
    {gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_LIN_A8R8G8B8, 32, 1},     // 8888
    {gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_LIN_X8R8G8B8, 32, 0},     // 888
    {gfx::D3DFMT_LIN_D16, gfx::D3DFMT_LIN_D16, 16, 0},           // 16
    {gfx::D3DFMT_LIN_D24S8, gfx::D3DFMT_LIN_D24S8, 32, 0},       // 24
    {gfx::D3DFMT_LIN_D24S8, gfx::D3DFMT_LIN_D24S8, 32, 0},       // 32
    {gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_LIN_X1R5G5B5, 16, 0},     // 555
};

// Gives 0 to 15, which is more than the table has rows; 0x0500 gives 5, the 8888 row.
uint32_t LayoutIndex(uint32_t format) { return (format & qvRASTERFORMATPIXELFORMATMASK) >> 8; }

// Codes 11 to 15 have no row and fall back to row 0, with unknown formats and depth 0, so the
// lookup stays inside the table.
const LayoutRow& Layout(uint32_t format) {
    const uint32_t index = LayoutIndex(format);
    return layoutTable[index < 11 ? index : 0];
}

// Depth-stencil formats by layout: only the default, 16 and 32 have one.
uint32_t ZRasterConv(uint32_t format) {
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMATDEFAULT:
        case qvRASTERFORMAT32:
            return gfx::D3DFMT_LIN_D24S8;
        case qvRASTERFORMAT16:
            return gfx::D3DFMT_LIN_D16;
        default:
            // CreateZBuffer tests for this value and refuses the raster.
            return none;
    }
}

// cFormat keeps bits 8 to 15 of the format word in one byte; the shift puts them back where the
// qvRASTERFORMAT masks expect them.
uint32_t RasterFormat(const QvRaster* raster) { return static_cast<uint32_t>(raster->cFormat) << 8; }

bool Palettised(uint32_t format) {
    return (format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) != 0;
}

// Clearing the lowest set bit of a power of two leaves nothing: 64 & 63 is 0, while 96 & 95 is 64.
// The first test keeps out zero and negative sizes.
bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

void DeviceError(const char* text) { QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text); }

}  // namespace

// Splits the flags into cType, cFlags, depth and cFormat, and replaces a default layout by a
// concrete one that suits the type and the device. A layout or palette that does not suit a known
// type is reported, but the fields are still filled in and the result is true. Only an unknown
// type gives false, with cType and cFlags already written.
bool _qvXbGetRasterFormat(QvRaster* raster, uint32_t flags) {
    raster->cType = static_cast<uint8_t>(flags & qvRASTERTYPEMASK);
    // Keeps bits 3 to 7 of the flags, since the low bits hold the type. RasterCreate later looks
    // here for qvXBRASTERNOTALLOCATED.
    raster->cFlags = static_cast<uint8_t>(flags & 0xF8);
    uint32_t layout = flags & qvRASTERFORMATPIXELFORMATMASK;
    const uint32_t palette = flags & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8);
    const uint32_t depthBits = _QvXbDeviceGlobals.depthBufferBits;
    int32_t depth = 0;

    switch (raster->cType) {
        case qvRASTERTYPENORMAL:
            if (flags & qvRASTERFORMATMIPMAP)
                DeviceError("Failed to create raster, qvRASTERTYPENORMAL can not be mip mapped.");
            if (palette)
                DeviceError("Failed to create raster, qvRASTERTYPENORMAL can not palletized.");
            if (layout == qvRASTERFORMATDEFAULT) layout = qvRASTERFORMAT8888;
            depth = static_cast<int32_t>(Layout(layout).depth);
            break;
        case qvRASTERTYPEZBUFFER:
            if (layout != qvRASTERFORMATDEFAULT) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                depth = static_cast<int32_t>(Layout(layout).depth);
            } else {
                // A default depth raster follows the device's depth buffer: 16 bits gives the 16
                // layout, anything else the 32 layout.
                layout = depthBits == 16 ? qvRASTERFORMAT16 : qvRASTERFORMAT32;
                depth = depthBits == 16 ? 16 : 32;
            }
            break;
        case qvRASTERTYPECAMERA:
            if (palette) DeviceError("qvRASTERTYPECAMERATEXTURE can not be palletized.");
            if (layout != qvRASTERFORMATDEFAULT) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                depth = static_cast<int32_t>(Layout(layout).depth);
            } else {
                // Cameras show the back buffer, so depth and layout come from the device's
                // configuration and not from the flags.
                depth = static_cast<int32_t>(_QvXbDeviceGlobals.backBufferDepth);
                layout = XbFindRWFormat(_QvXbDeviceGlobals.configuration.backBufferFormat);
                if (layout == 0) QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            }
            break;
        case qvRASTERTYPETEXTURE:
            if (layout != qvRASTERFORMATDEFAULT) {
                if (palette && layout != qvRASTERFORMAT888 && layout != qvRASTERFORMAT8888)
                    DeviceError(
                        "Palletized texture can only be qvRASTERFORMAT888 or qvRASTERFORMAT8888.");
            } else {
                layout = qvRASTERFORMAT8888;
            }
            // Palette indices are one byte whatever the palette's size, with
            // or without a layout: the pixels and their copy are sized by it.
            depth = palette ? 8 : static_cast<int32_t>(Layout(layout).depth);
            break;
        case qvRASTERTYPECAMERATEXTURE:
            if (layout != qvRASTERFORMATDEFAULT) {
                const uint32_t word = flags & qvRASTERFORMATMASK;
                if (palette) QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                if (word != qvRASTERFORMAT565 && word != qvRASTERFORMAT8888 &&
                    word != qvRASTERFORMAT888 && word != qvRASTERFORMAT555)
                    QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                // The colour depth must equal that of the depth buffer it is drawn with: 565 and
                // 555 go with 16 bits, 8888 and 888 with 32.
                if (Layout(layout).depth != depthBits) QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                depth = static_cast<int32_t>(depthBits);
            } else {
                layout = depthBits == 16 ? qvRASTERFORMAT565 : qvRASTERFORMAT888;
                depth = depthBits == 16 ? 16 : 32;
            }
            break;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
    raster->depth = depth;
    // Bits 12 to 15 travel beside the layout, because the palette and mipmap tests read them back
    // later through RasterFormat.
    const uint32_t format = layout | (flags & 0xF000);
    raster->cFormat = static_cast<uint8_t>(format >> 8);
    return true;
}

namespace {

// Level 0 is a real mip level, so the unlocked mark has to be set explicitly after the reset.
void ClearExtension(QvXboxRasterExt* ext) {
    *ext = QvXboxRasterExt{};
    ext->lockedMipLevel = qvXBUNLOCKED;
}

// Works for any alignment above zero, not just powers of two. With 64, a value of 100 gives 163 /
// 64 = 2 steps, so 128, and 64 stays 64.
uint64_t RoundUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Bytes of every level of a texture in the device's memory.
uint64_t TextureDataSize(const QvRaster* raster, uint32_t format, uint32_t levels, uint32_t pitch) {
    const uint32_t width = static_cast<uint32_t>(raster->width);
    const uint32_t height = static_cast<uint32_t>(raster->height);
    // DXT formats store blocks of 4 by 4 pixels, and a level takes at least one block each way. A
    // 16 by 16 DXT1 texture with three levels has 16 + 4 + 1 = 21 blocks of 8 bytes, 168 in all.
    if (_qvXbIsCompressedFormat(format)) {
        const uint64_t blockBytes = format == gfx::D3DFMT_DXT1 ? 8 : 16;
        uint64_t size = 0;
        for (uint32_t level = 0; level < levels; ++level) {
            const uint64_t w = gfx::LevelSide(width, level), h = gfx::LevelSide(height, level);
            size += (w / 4 > 0 ? w / 4 : 1) * (h / 4 > 0 ? h / 4 : 1) * blockBytes;
        }
        return size;
    }
    // Rows are padded to the pitch here, so the width alone would give too small a size. Only one
    // level is counted.
    if ((raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPENORMAL) return uint64_t{height} * pitch;
    // Swizzled levels follow one another without row padding: 64 by 64 at 32 bits with two levels
    // takes 16384 + 4096 = 20480 bytes.
    uint64_t size = 0;
    for (uint32_t level = 0; level < levels; ++level)
        size += uint64_t{gfx::LevelSide(width, level)} * gfx::LevelSide(height, level) *
                static_cast<uint32_t>(raster->depth) / 8;
    return size;
}

// A texture header from the free list over one block of physical memory
// holding every level; null (header returned) when either cannot be had.
gfx::D3DTexture* XBoxTextureCreate(QvRaster* raster, uint32_t format, uint32_t levels) {
    if (module.textureHeaders == nullptr) return nullptr;
    auto* header = static_cast<gfx::D3DTexture*>(
        QVSRCGLOBAL(objectAlloc)(module.textureHeaders, headerHint));
    if (header == nullptr) return nullptr;
    const bool normal = (raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPENORMAL;
    // A normal raster 100 pixels wide at 16 bits has 200 bytes a row and gets a pitch of 256. The
    // other types pass 0, as swizzled and compressed data have no pitch.
    const uint32_t pitch =
        normal ? static_cast<uint32_t>(RoundUp(
                     uint64_t{static_cast<uint32_t>(raster->width)} * raster->depth / 8, minimumPitch))
               : 0;
    // The header is laid out with a data address of 0, because the block can only be allocated
    // once the size is known. The result is the number of bytes the device needs.
    const uint32_t deviceBytes =
        gfx::XGSetTextureHeader(static_cast<uint32_t>(raster->width),
                                static_cast<uint32_t>(raster->height), levels, 0, format, 0, header,
                                0, pitch);
    // The device's own need wins where it is larger, so that nothing it
    // draws into can pass the end of the block.
    uint64_t size = RoundUp(TextureDataSize(raster, format, levels, pitch), 4);
    if (deviceBytes > size) size = deviceBytes;
    // A refused header (0 bytes) and a size that does not fit 32 bits both end as data 0, so one
    // failure path below gives the header back.
    const uint32_t data = deviceBytes != 0 && size <= UINT32_MAX
                              ? _qvXbMemoryPhysicalAlloc(static_cast<uint32_t>(size), textureAlignment)
                              : 0;
    if (data == 0) {
        QVSRCGLOBAL(objectFree)(module.textureHeaders, header);
        return nullptr;
    }
    // Moves the header, laid out from address 0, onto its block.
    gfx::D3DResource_Register(header, data);
    return header;
}

// Gives back the header alone, not the pixel memory, and does nothing once the lists are closed.
void ReturnTextureHeader(gfx::D3DBaseTexture* texture) {
    if (module.textureHeaders != nullptr) QVSRCGLOBAL(objectFree)(module.textureHeaders, texture);
}

// Entries are four bytes each, so 256 of them take 1024 bytes. When the block or the header setup
// fails, whatever was obtained is given back, so null means that nothing is held.
gfx::D3DPalette* XBoxPaletteCreate(uint32_t entries) {
    if (module.paletteHeaders == nullptr) return nullptr;
    auto* header = static_cast<gfx::D3DPalette*>(
        QVSRCGLOBAL(objectAlloc)(module.paletteHeaders, headerHint));
    if (header == nullptr) return nullptr;
    const uint32_t data = _qvXbMemoryPhysicalAlloc(entries * 4, paletteAlignment);
    if (data == 0 || gfx::XGSetPaletteHeader(entries, header, data) == 0) {
        if (data != 0) _qvXbMemoryPhysicalFree(data);
        QVSRCGLOBAL(objectFree)(module.paletteHeaders, header);
        return nullptr;
    }
    return header;
}

// A palette made by the device is released through the device. One made by XBoxPaletteCreate is
// taken apart by hand, in order: off the texture stages, wait for the hardware, free the entries,
// and last the header, which the earlier steps still read.
void XBoxPaletteRelease(gfx::D3DPalette* palette) {
    if (palette->Common & gfx::D3DCOMMON_D3DCREATED) {
        gfx::D3DResource_Release(palette);
        return;
    }
    // The internal count is non-zero while the device itself holds the palette, so only then are
    // the stages searched and cleared.
    if (palette->Common & gfx::D3DCOMMON_INTREFCOUNT_MASK)
        for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage)
            if (gfx::D3DDevice_GetPalette(stage) == palette) gfx::D3DDevice_SetPalette(stage, nullptr);
    // The hardware may still be reading the entries for drawing already queued; freeing them
    // earlier would let other data take their place.
    gfx::D3DResource_BlockUntilNotBusy(palette);
    // The header holds the address with the alias bits set, and the allocator must get back the
    // plain address it handed out.
    _qvXbMemoryPhysicalFree(palette->Data & ~gfx::kPhysicalAlias);
    QVSRCGLOBAL(objectFree)(module.paletteHeaders, palette);
}

// Makes the palette first and then the texture, and stores the texture only on success. If the
// texture fails the palette is released and cleared, so a false result leaves the extension
// without either.
bool TextureRasterCreateWithMipMaps(QvRaster* raster, QvXboxRasterExt* ext, uint32_t levels) {
    const uint32_t format = RasterFormat(raster);
    uint32_t deviceFormat;
    if (Palettised(format)) {
        // Four-bit palettes use 16 colours, but the smallest palette the device knows has 32
        // entries.
        ext->palette = XBoxPaletteCreate((format & qvRASTERFORMATPAL4) ? 32 : 256);
        if (ext->palette == nullptr) {
            DeviceError("Failed to create palette.");
            return false;
        }
        deviceFormat = gfx::D3DFMT_P8;
    } else {
        const LayoutRow& row = Layout(format);
        deviceFormat =
            (raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPENORMAL ? row.linear : row.swizzled;
    }
    // Comes from the layout for palettised rasters too, so a palette with layout 8888 counts as
    // having alpha although its pixels are indices.
    ext->hasAlpha = Layout(format).alpha;
    gfx::D3DTexture* texture = XBoxTextureCreate(raster, deviceFormat, levels);
    if (texture == nullptr) {
        if (ext->palette != nullptr) XBoxPaletteRelease(ext->palette);
        ext->palette = nullptr;
        DeviceError("Failed to create surface.");
        return false;
    }
    ext->resource = texture;
    return true;
}

bool CreateZBuffer(QvRaster* raster, QvXboxRasterExt* ext) {
    // At 16 bits a width of 20 gives 40 bytes and is refused, while 32 gives exactly 64 and
    // passes.
    const uint64_t row = uint64_t{static_cast<uint32_t>(raster->depth)} / 8 *
                         static_cast<uint32_t>(raster->width);
    if (row < minimumPitch) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
        DeviceError("The minimun pitch for a ZBuffer is 64.");
        return false;
    }
    const QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    // A raster the size of the back buffer shares the device's own depth surface and does not own
    // it. _qvXbRasterDestroy compares with the same pointer to avoid releasing it.
    if (static_cast<uint32_t>(raster->width) == config.backBufferWidth &&
        static_cast<uint32_t>(raster->height) == config.backBufferHeight) {
        ext->resource = _QvXbDeviceGlobals.defaultDepthSurface;
        return true;
    }
    // Layouts without a depth-stencil format are refused here rather than
    // handed to the device.
    const uint32_t format = ZRasterConv(RasterFormat(raster));
    gfx::D3DSurface* surface = nullptr;
    if (format == none ||
        gfx::D3DDevice_CreateDepthStencilSurface(static_cast<uint32_t>(raster->width),
                                                 static_cast<uint32_t>(raster->height), format, 0,
                                                 &surface) != gfx::D3D_OK) {
        DeviceError("Failed to create depth stencil surface.");
        return false;
    }
    ext->resource = surface;
    return true;
}

// Common body of both create calls. The extension is cleared before anything is stored in it, and
// _qvXbGetRasterFormat has to run before the type, flags or depth are looked at, because it sets
// them.
bool RasterCreate(QvRaster* raster, uint32_t flags, uint32_t levels, bool levelsGiven) {
    QVCHECK(NULL != raster, false);
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr) return false;
    QVASSERT(qvMAXTEXTURESIZE >= raster->width);
    QVASSERT(qvMAXTEXTURESIZE >= raster->height);
    raster->stride = 0;
    // Pointers already in the extension are dropped without a release, so the raster must not own
    // device resources when it comes here.
    ClearExtension(ext);
    if (!levelsGiven) {
        levels = 1;
        // The full chain runs down to 1 by 1 along the longer side: 256 by 64 has top bits 8 and
        // 6, which gives 1 + 8 = 9 levels.
        if (flags & qvRASTERFORMATMIPMAP) {
            const int32_t w = _qvXbFindMSB(static_cast<uint32_t>(raster->width));
            const int32_t h = _qvXbFindMSB(static_cast<uint32_t>(raster->height));
            levels = static_cast<uint32_t>(1 + (w > h ? w : h));
        }
    }
    // The extension keeps the count in one byte, so 255 is the most it can hold.
    if (levels == 0 || levels > 0xFF) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERMIPLEVEL);
        return false;
    }
    ext->levels = static_cast<uint8_t>(levels);

    if (!_qvXbGetRasterFormat(raster, flags)) return false;
    if (raster->width < 0 || raster->height < 0) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
        return false;
    }
    // An empty raster is valid but has no memory. The flag makes _qvXbRasterDestroy leave it
    // alone.
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags |= qvXBRASTERNOTALLOCATED;
        return true;
    }
    // The caller may ask through the flags for a raster without memory; the type is still checked
    // below, but no resource is made.
    const bool notAllocated = (raster->cFlags & qvXBRASTERNOTALLOCATED) != 0;

    switch (raster->cType & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
            return notAllocated || TextureRasterCreateWithMipMaps(raster, ext, 1);
        case qvRASTERTYPEZBUFFER:
            return notAllocated || CreateZBuffer(raster, ext);
        case qvRASTERTYPECAMERA:
            // The colour surface belongs to the device. Marking the raster as not allocated makes
            // _qvXbRasterDestroy return before it reaches the surface.
            raster->cFlags |= qvXBRASTERNOTALLOCATED;
            ext->resource = _QvXbDeviceGlobals.defaultColourSurface;
            return true;
        default: {  // texture and camera texture
            if (!IsPowerOfTwo(raster->width) || !IsPowerOfTwo(raster->height)) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
                DeviceError("Width and height must be a power of two.");
            }
            if (notAllocated) return true;
            // A camera texture is drawn into, so its rows must reach the minimum pitch: 16 pixels
            // at 32 bits or 32 pixels at 16 bits are just enough.
            if ((raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPECAMERATEXTURE &&
                uint64_t{static_cast<uint32_t>(raster->depth)} / 8 *
                        static_cast<uint32_t>(raster->width) <
                    minimumPitch) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
                DeviceError("The minimun pitch for a camera texture is 64.");
                return false;
            }
            return TextureRasterCreateWithMipMaps(raster, ext, levels);
        }
    }
}

// Destroys a texture's device object and gives its header back unless the
// device made (and owns) it.
void ReleaseTexture(gfx::D3DBaseTexture* texture) {
    // Read before the release, since the header of a texture the device made may be gone
    // afterwards.
    const bool deviceOwned = (texture->Common & gfx::D3DCOMMON_D3DCREATED) != 0;
    _qvXbTextureRelease(texture);
    if (!deviceOwned) ReturnTextureHeader(texture);
}

}  // namespace

bool _qvXbIsCompressedFormat(uint32_t format) {
    return format == gfx::D3DFMT_DXT1 || format == gfx::D3DFMT_DXT3 || format == gfx::D3DFMT_DXT5;
}

// Both lists are made or neither: if one fails, _qvXbRasterClose destroys the other.
bool _qvXbRasterOpen() {
    module.textureHeaders = QvFreeListCreate(sizeof(gfx::D3DTexture), qvXBTEXTUREHEADERSPERBLOCK,
                                             alignof(gfx::D3DTexture), headerHint);
    module.paletteHeaders = QvFreeListCreate(sizeof(gfx::D3DPalette), qvXBPALETTEHEADERSPERBLOCK,
                                             alignof(gfx::D3DPalette), headerHint);
    if (module.textureHeaders != nullptr && module.paletteHeaders != nullptr) return true;
    _qvXbRasterClose();
    return false;
}

// Copes with either list missing, as after a failed open, and clears the pointers so that a second
// call destroys nothing twice. Palettised rasters must be destroyed before this, because
// XBoxPaletteRelease puts their headers back into the list.
void _qvXbRasterClose() {
    _qvXbRasterForgetContext();
    if (module.textureHeaders != nullptr) QvFreeListDestroy(module.textureHeaders);
    if (module.paletteHeaders != nullptr) QvFreeListDestroy(module.paletteHeaders);
    module.textureHeaders = nullptr;
    module.paletteHeaders = nullptr;
}

// Reserves room for the extension in the raster and keeps its offset for QvXboxRasterGetExtension.
// No callbacks are registered; RasterCreate resets the extension itself.
bool _qvXbRasterPluginAttach() {
    module.extOffset = QvRasterRegisterPlugin(static_cast<int32_t>(sizeof(QvXboxRasterExt)),
                                              qvDEVICEPLUGINID, nullptr, nullptr, nullptr);
    return module.extOffset >= 0;
}

// The extension lies inside the raster's own memory, at the registered offset, so it is never
// freed on its own. Null when the raster is null or the plug-in is not attached.
QvXboxRasterExt* QvXboxRasterGetExtension(QvRaster* raster) {
    QVCHECK(NULL != raster, nullptr);
    QvXboxRasterExt* rasExt =
        module.extOffset >= 0
            ? reinterpret_cast<QvXboxRasterExt*>(reinterpret_cast<uint8_t*>(raster) + module.extOffset)
            : nullptr;
    QVCHECK(NULL != rasExt, nullptr);
    return rasExt;
}

// The raster arrives in inOut and the type and format flags in number. The level count is worked
// out from the mipmap flag and the size.
bool _qvXbRasterCreate(void* /*out*/, void* inOut, int32_t number) {
    return RasterCreate(static_cast<QvRaster*>(inOut), static_cast<uint32_t>(number), 0, false);
}

// The count must be 1 to 255 and is taken as given for textures, even without the mipmap flag.
bool _qvXbRasterCreateMipLevels(QvRaster* raster, uint32_t flags, uint32_t levels) {
    return RasterCreate(raster, flags, levels, true);
}

// Takes a device format directly, so _qvXbGetRasterFormat is not run: the caller must already have
// set size, type, depth and cFormat, which decide the memory and the levels. Without the mipmap
// flag in cFormat the count becomes 1.
bool _qvXbRasterNativeCreate(QvRaster* raster, uint32_t format, uint32_t mipmapLevels) {
    QVCHECK(mipmapLevels > 0, false);
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr || mipmapLevels > 0xFF) return false;
    const uint32_t levels = (RasterFormat(raster) & qvRASTERFORMATMIPMAP) ? mipmapLevels : 1;
    gfx::D3DTexture* texture = XBoxTextureCreate(raster, format, levels);
    if (texture == nullptr) return false;
    ext->resource = texture;
    ext->levels = static_cast<uint8_t>(levels);
    return true;
}

bool _qvXbCubeRasterNativeCreate(QvRaster* raster, uint32_t format, uint32_t mipmapLevels) {
    QVCHECK(mipmapLevels > 0, false);
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr || mipmapLevels > 0xFF) return false;
    const uint32_t levels = (RasterFormat(raster) & qvRASTERFORMATMIPMAP) ? mipmapLevels : 1;
    // Cube faces are square, so the longer side serves for both: 64 by 32 becomes 64 by 64. The
    // raster keeps the new size even if the creation then fails.
    const int32_t edge = raster->width > raster->height ? raster->width : raster->height;
    raster->width = raster->height = edge;
    gfx::D3DCubeTexture* cube = nullptr;
    // The device makes the cube's header as well as its memory, so ReleaseTexture does not put
    // that header into the free list.
    if (edge <= 0 || gfx::D3DDevice_CreateCubeTexture(static_cast<uint32_t>(edge), levels, 0,
                                                      format, 0, &cube) != gfx::D3D_OK)
        return false;
    ext->resource = cube;
    ext->levels = static_cast<uint8_t>(levels);
    ext->cube = 1;
    ext->face = 0;
    return true;
}

bool _qvXbRasterDestroy(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    QVCHECK(NULL != raster, false);
    // Done ahead of the early return, so that sub-rasters and rasters without memory leave the
    // context too.
    _qvXbRasterContextPurge(raster);
    // A sub-raster has another raster as its parent and owns no resource; releasing here would
    // take the pixels from the parent.
    if (raster->parent != raster || (raster->cFlags & qvXBRASTERNOTALLOCATED)) return true;
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr) return false;
    switch (raster->cType & qvRASTERTYPEMASK) {
        case qvRASTERTYPEZBUFFER:
            if (ext->resource != nullptr && ext->resource != _QvXbDeviceGlobals.defaultDepthSurface) {
                // The surface may still be the current depth target, so the default targets are
                // put back before it is released.
                _qvXbEnsureDefaultRenderTarget();
                gfx::D3DResource_Release(ext->resource);
            }
            ext->resource = nullptr;
            return true;
        case qvRASTERTYPECAMERA:
            // RasterCreate marks cameras as not allocated, so they leave at the test above and are
            // not expected here.
            QVASSERT(!"cameras own no resource");
            return true;
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE:
            if ((raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPECAMERATEXTURE)
                _qvXbEnsureDefaultRenderTarget();
            // The render state may still refer to this raster as a texture, so it has to forget it
            // before the palette and the texture go.
            _qvXbRenderStateTextureRasterPurge(raster);
            if (ext->palette != nullptr) XBoxPaletteRelease(ext->palette);
            ext->palette = nullptr;
            if (ext->resource != nullptr)
                ReleaseTexture(static_cast<gfx::D3DBaseTexture*>(ext->resource));
            ext->resource = nullptr;
            return true;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
}

// The texture is in out and the raster in inOut; only the pointer is stored, and a null raster is
// stored as it is.
bool _qvXbTextureSetRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* texture = static_cast<QvTexture*>(out);
    QVCHECK(NULL != texture, false);
    texture->raster = static_cast<QvRaster*>(inOut);
    return true;
}

// The sub-raster describes the same pixels, so it takes over how they are stored. Its size,
// offsets and parent are not set here.
bool _qvXbRasterSubRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* subRaster = static_cast<QvRaster*>(out);
    const auto* raster = static_cast<const QvRaster*>(inOut);
    if (subRaster == nullptr || raster == nullptr) return false;
    subRaster->depth = raster->depth;
    subRaster->stride = raster->stride;
    subRaster->cType = raster->cType;
    subRaster->cFormat = raster->cFormat;
    return true;
}

bool _qvXbRasterGetMipLevels(void* out, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr) return false;
    // The parent is asked because _qvXbRasterSubRaster does not fill in a sub-raster's extension;
    // a top raster is its own parent.
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster->parent);
    if (ext == nullptr) return false;
    *static_cast<int32_t*>(out) = ext->levels;
    return true;
}

// Bytes of a single level, not of the whole chain. The result is 0 when there is no extension,
// when a level is locked or when the size does not fit 32 bits.
uint32_t _qvXbRasterGetSize(QvRaster* raster, uint32_t mipLevel) {
    const QvXboxRasterExt* rasExt = QvXboxRasterGetExtension(raster);
    if (rasExt == nullptr) return 0;
    QVCHECK(0xFF == rasExt->lockedMipLevel, 0);
    const uint64_t w = gfx::LevelSide(static_cast<uint32_t>(raster->width), mipLevel);
    // Shifting a 32-bit value by 32 or more is undefined, so such levels count as 0 and are then
    // raised to 1. A height of 32 gives 2 at level 4 and 1 at level 6.
    const uint64_t shifted = mipLevel < 32 ? static_cast<uint32_t>(raster->height) >> mipLevel : 0;
    const uint64_t h = shifted > 0 ? shifted : 1;
    uint64_t size;
    if (rasExt->compressed != 0) {
        // Small levels still take a whole block: 2 by 2 pixels need 8 bytes in DXT1 and 16 in the
        // other formats.
        size = (w / 4 > 0 ? w / 4 : 1) * (h / 4 > 0 ? h / 4 : 1) *
               (rasExt->compressed == gfx::D3DFMT_DXT1 ? 8 : 16);
        QVASSERT(8 <= size);
    } else {
        uint64_t row = uint64_t{static_cast<uint32_t>(raster->depth)} / 8 * w;
        // The same rounding as in XBoxTextureCreate, so the size matches the pitch in memory: 10
        // pixels at 32 bits count as 64 bytes, not 40.
        if ((raster->cType & qvRASTERTYPEMASK) == qvRASTERTYPENORMAL) row = RoundUp(row, minimumPitch);
        size = row * h;
    }
    return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}
