// The device's native texture chunk: a texture with its raster's pixels
// exactly as the device keeps them (swizzled or block-compressed), so that a
// texture dictionary loads with straight copies into texture memory.
//
// A STRUCT chunk (the engine's 12-byte header), then, little-endian:
//
//   offset  size  field
//        0     4  platform id, 5
//        4     4  bits 0-7 filter mode, 8-11 addressing U, 12-15 addressing V
//        8    32  name, zero-padded, terminated within the field
//       40    32  mask name, the same way
//   -- a texture without a raster ends here (chunk size 84) --
//       72     4  raster format flags (format field, palette and mipmap bits)
//       76     2  alpha flag
//       78     2  cube flag
//       80     2  width of level 0
//       82     2  height of level 0
//       84     1  depth in bits per pixel
//       85     1  mip levels
//       86     1  raster type
//       87     1  compressed device format (0, 0x0C, 0x0E or 0x0F)
//       88     4  pixel size: the level sizes (times 6 for a cube) rounded
//                 up to a multiple of 4
//       92   128  palette of 32 entries with the 4-bit palette flag, or
//         / 1024  of 256 entries with the 8-bit one, as the device keeps it
//        .     n  pixels: each face (one, or six), each level from 0, in the
//                 device's layout, then 0-3 zero bytes up to the pixel size
//
// A record is checked whole before the raster takes texture memory.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/xbconvrt.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t qvID_XBOX = 5;
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t textureBlockSize = 72;
constexpr uint32_t rasterBlockSize = 20;
constexpr uint32_t nameSize = 32;
constexpr uint32_t sizeWithoutRaster = chunkHeaderSize + textureBlockSize;
constexpr uint32_t sizeWithRaster = sizeWithoutRaster + rasterBlockSize;
constexpr uint32_t paletteFlags = qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8;
constexpr uint32_t cubeFaces = 6;
constexpr uint32_t normalPitch = 64;  // a normal raster's rows are padded to this
constexpr uint32_t noFormat = 0xFFFFFFFF;

// Device formats of cube maps by format field, for swizzled textures and for
// normal (linear) rasters.
constexpr uint32_t swizzledCubeFormat[16] = {noFormat, 0x02, 0x05, 0x04, 0x00, 0x06, 0x07, noFormat,
                                             noFormat, noFormat, 0x03, noFormat, noFormat, noFormat,
                                             noFormat, noFormat};
constexpr uint32_t linearCubeFormat[16] = {noFormat, 0x10, 0x11, 0x1D, 0x13, 0x12, 0x1E, noFormat,
                                           noFormat, noFormat, 0x1C, noFormat, noFormat, noFormat,
                                           noFormat, noFormat};

uint32_t PaletteBytes(uint32_t format) {
    return (format & qvRASTERFORMATPAL4) ? 32 * 4 : (format & qvRASTERFORMATPAL8) ? 256 * 4 : 0;
}

uint64_t RoundUp4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

void Refuse(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "Native texture %s", what);
    QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text);
}

// The 20-byte raster block.
struct RasterBlock {
    uint32_t format;
    uint16_t alpha;
    uint16_t cube;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t levels;
    uint8_t type;
    uint8_t compressed;
    uint32_t pixelSize;
};

void StoreRasterBlock(const RasterBlock& block, uint8_t* bytes) {
    StoreLE32(bytes + 0, block.format);
    StoreLE16(bytes + 4, block.alpha);
    StoreLE16(bytes + 6, block.cube);
    StoreLE16(bytes + 8, block.width);
    StoreLE16(bytes + 10, block.height);
    bytes[12] = block.depth;
    bytes[13] = block.levels;
    bytes[14] = block.type;
    bytes[15] = block.compressed;
    StoreLE32(bytes + 16, block.pixelSize);
}

RasterBlock LoadRasterBlock(const uint8_t* bytes) {
    return {LoadLE32(bytes + 0), LoadLE16(bytes + 4), LoadLE16(bytes + 6), LoadLE16(bytes + 8),
            LoadLE16(bytes + 10), bytes[12], bytes[13], bytes[14], bytes[15], LoadLE32(bytes + 16)};
}

// The bytes of one level as the device keeps it, from the record alone (the
// same rule as the raster's own level size).
uint64_t LevelBytes(const RasterBlock& block, uint32_t width, uint32_t height, uint32_t level) {
    const uint64_t w = gfx::LevelSide(width, level);
    const uint64_t h = gfx::LevelSide(height, level);
    if (block.compressed != 0)
        return std::max<uint64_t>(w / 4, 1) * std::max<uint64_t>(h / 4, 1) *
               (block.compressed == gfx::D3DFMT_DXT1 ? 8 : 16);
    uint64_t row = uint64_t{block.depth} / 8 * w;
    if (block.type == qvRASTERTYPENORMAL) row = (row + normalPitch - 1) / normalPitch * normalPitch;
    return row * h;
}

// The raster's own pixel size: its level sizes, six times for a cube,
// rounded up to 4.
uint64_t RasterPixelSize(QvRaster* raster, const QvXboxRasterExt* ext) {
    uint64_t size = 0;
    for (uint32_t level = 0; level < ext->levels; ++level) size += _qvXbRasterGetSize(raster, level);
    return RoundUp4(size * (ext->cube ? cubeFaces : 1));
}

// A raster that can be stored: top level, with a device resource, unlocked.
const QvXboxRasterExt* StorableExtension(QvRaster* raster) {
    if (raster == nullptr || raster->parent != raster || (raster->cFlags & qvXBRASTERNOTALLOCATED)) return nullptr;
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr || ext->resource == nullptr || ext->lockedMipLevel != qvXBUNLOCKED || ext->levels == 0)
        return nullptr;
    return ext;
}

bool NativeSize(const QvTexture* texture, uint32_t* size) {
    if (texture->raster == nullptr) {
        *size = sizeWithoutRaster;
        return true;
    }
    const QvXboxRasterExt* ext = StorableExtension(texture->raster);
    if (ext == nullptr) return false;
    const uint32_t format = static_cast<uint32_t>(texture->raster->cFormat) << 8;
    const uint64_t total = uint64_t{sizeWithRaster} + PaletteBytes(format) + RasterPixelSize(texture->raster, ext);
    if (total > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(total);
    return true;
}

void StoreName(uint8_t* field, const char* name) {
    std::memset(field, 0, nameSize);
    for (uint32_t i = 0; i < nameSize - 1 && name[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(name[i]);
}

bool Write(QvStream* stream, const void* bytes, uint32_t size) { return QvStreamWrite(stream, bytes, size) != nullptr; }

// Locks one level of the current face in the device's own layout.
uint8_t* LockLevel(QvRaster* raster, uint32_t level, int32_t mode) {
    uint8_t* pixels = nullptr;
    const int32_t number = static_cast<int32_t>(level << 8) | mode | qvXBRASTERLOCKRAW;
    return _qvXbRasterLock(&pixels, raster, number) ? pixels : nullptr;
}

bool WritePixels(QvStream* stream, QvRaster* raster, QvXboxRasterExt* ext, uint32_t* written) {
    const uint32_t faces = ext->cube ? cubeFaces : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        ext->face = static_cast<uint8_t>(face);
        for (uint32_t level = 0; level < ext->levels; ++level) {
            const uint32_t size = _qvXbRasterGetSize(raster, level);
            const uint8_t* pixels = LockLevel(raster, level, qvRASTERLOCKREAD);
            QVASSERT(pixels);
            if (pixels == nullptr) return false;
            const bool ok = Write(stream, pixels, size);
            _qvXbRasterUnlock(nullptr, raster, 0);
            if (!ok) return false;
            *written += size;
        }
    }
    return true;
}

// ---------------------------------------------------------------- reading

// Checks the raster block against itself and the chunk; the reason when it
// is refused, else null.
const char* CheckRasterBlock(const RasterBlock& block, uint32_t bytesAfterBlock) {
    if (block.width == 0 || block.height == 0 || block.width > qvMAXTEXTURESIZE || block.height > qvMAXTEXTURESIZE)
        return "raster side is 0 or over 4096";
    if ((block.format & ~static_cast<uint32_t>(qvRASTERFORMATMASK)) != 0)
        return "raster format has bits outside the format byte";
    if ((block.format & paletteFlags) == paletteFlags) return "raster has both palette flags";
    if (block.type != qvRASTERTYPENORMAL && block.type != qvRASTERTYPETEXTURE &&
        block.type != qvRASTERTYPECAMERATEXTURE)
        return "raster type is not normal, texture or camera texture";
    if (block.compressed != 0 && block.compressed != gfx::D3DFMT_DXT1 && block.compressed != gfx::D3DFMT_DXT3 &&
        block.compressed != gfx::D3DFMT_DXT5)
        return "compressed format is not DXT1 to DXT5";
    const uint32_t maxLevels = 1 + static_cast<uint32_t>(_qvXbFindMSB(std::max(block.width, block.height)));
    if (block.levels == 0 || block.levels > maxLevels) return "mip level count does not fit the raster's sides";
    // A cube's faces are squares of the larger side.
    const uint32_t width = block.cube ? std::max(block.width, block.height) : block.width;
    const uint32_t height = block.cube ? width : block.height;
    uint64_t levelBytes = 0;
    for (uint32_t level = 0; level < block.levels; ++level) levelBytes += LevelBytes(block, width, height, level);
    if (block.pixelSize != RoundUp4(levelBytes * (block.cube ? cubeFaces : 1)))
        return "pixel size does not match the raster's levels";
    if (uint64_t{PaletteBytes(block.format)} + block.pixelSize > bytesAfterBlock)
        return "pixels are larger than the chunk";
    return nullptr;
}

// Gives a raster made without memory its device resource.
bool Allocate(QvRaster* raster, const RasterBlock& block) {
    const uint32_t flags = block.type | block.format;
    if (block.cube) {
        uint32_t deviceFormat = block.compressed;
        if (deviceFormat == 0) {
            const uint32_t field = (block.format & qvRASTERFORMATPIXELFORMATMASK) >> 8;
            deviceFormat = (block.format & paletteFlags) ? gfx::D3DFMT_P8
                           : block.type != qvRASTERTYPENORMAL ? swizzledCubeFormat[field]
                                                              : linearCubeFormat[field];
        }
        if (deviceFormat == noFormat) return false;
        // The faces are read level by level at the record's depth, which
        // must be the device format's own.
        const gfx::FormatInfo* info = gfx::FindFormat(deviceFormat);
        if (block.compressed == 0 && (info == nullptr || info->bitsPerTexel != block.depth)) return false;
        return _qvXbCubeRasterNativeCreate(raster, deviceFormat, block.levels);
    }
    if (block.compressed != 0) return _qvXbRasterNativeCreate(raster, block.compressed, block.levels);
    return _qvXbRasterCreateMipLevels(raster, flags, block.levels);
}

bool ReadPalette(QvStream* stream, QvRaster* raster, uint32_t bytes) {
    uint8_t* palette = nullptr;
    if (!_qvXbRasterLockPalette(&palette, raster, qvRASTERLOCKWRITE)) return false;
    const bool ok = QvStreamRead(stream, palette, bytes) == bytes;
    _qvXbRasterUnlockPalette(nullptr, raster, 0);
    return ok;
}

bool ReadPixels(QvStream* stream, QvRaster* raster, QvXboxRasterExt* ext, uint32_t pixelSize) {
    if (!ext->cube) {
        const auto* texture = static_cast<const gfx::D3DTexture*>(ext->resource);
        uint8_t* pixels = gfx::PhysicalView(texture->Data & ~gfx::kPhysicalAlias, pixelSize);
        return pixels != nullptr && QvStreamRead(stream, pixels, pixelSize) == pixelSize;
    }
    uint32_t read = 0;
    bool ok = true;
    for (uint32_t face = 0; face < cubeFaces && ok; ++face) {
        ext->face = static_cast<uint8_t>(face);
        for (uint32_t level = 0; level < ext->levels && ok; ++level) {
            const uint32_t size = _qvXbRasterGetSize(raster, level);
            uint8_t* pixels = LockLevel(raster, level, qvRASTERLOCKWRITE);
            ok = pixels != nullptr && QvStreamRead(stream, pixels, size) == size;
            if (pixels != nullptr) _qvXbRasterUnlock(nullptr, raster, 0);
            read += size;
        }
    }
    ext->face = 0;
    // The writer's pad bytes follow the last face.
    return ok && read <= pixelSize && (read == pixelSize || QvStreamSkip(stream, pixelSize - read) != nullptr);
}

QvRaster* ReadRaster(QvStream* stream, const RasterBlock& block) {
    QvRaster* raster = QvRasterCreate(block.width, block.height, block.depth,
                                      block.type | static_cast<int32_t>(block.format) | qvXBRASTERNOTALLOCATED);
    if (raster == nullptr) return nullptr;
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    ext->compressed = block.compressed;
    if (!Allocate(raster, block)) {
        Refuse("raster could not be created");
        QvRasterDestroy(raster);
        return nullptr;
    }
    raster->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    ext->compressed = block.compressed;
    ext->hasAlpha = static_cast<uint8_t>(block.alpha != 0);
    // The driver may give the raster a depth of its format's own: the record
    // must still describe what it made, byte for byte.
    if (ext->levels != block.levels || RasterPixelSize(raster, ext) != block.pixelSize ||
        (PaletteBytes(block.format) != 0 && ext->palette == nullptr)) {
        Refuse("pixel size does not match the raster's levels");
        QvRasterDestroy(raster);
        return nullptr;
    }
    const uint32_t paletteBytes = PaletteBytes(block.format);
    if ((paletteBytes != 0 && !ReadPalette(stream, raster, paletteBytes)) ||
        !ReadPixels(stream, raster, ext, block.pixelSize)) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

}  // namespace

bool _qvXbNativeTextureGetSize(void* out, void* inOut, int32_t /*number*/) {
    const auto* texture = static_cast<const QvTexture*>(inOut);
    QVASSERT(out);
    QVASSERT(texture);
    if (out == nullptr || texture == nullptr) return false;
    uint32_t size = 0;
    if (!NativeSize(texture, &size)) return false;
    *static_cast<uint32_t*>(out) = size;
    return true;
}

bool _qvXbNativeTextureWrite(void* out, void* inOut, int32_t number) {
    auto* stream = static_cast<QvStream*>(out);
    const auto* texture = static_cast<const QvTexture*>(inOut);
    QVASSERT(stream);
    QVASSERT(texture);
    if (stream == nullptr || texture == nullptr) return false;
    // The caller's chunk header was sized for this record.
    uint32_t size = 0;
    if (!NativeSize(texture, &size) || size != static_cast<uint32_t>(number)) return false;
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, size - chunkHeaderSize, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return false;

    uint8_t block[textureBlockSize];
    StoreLE32(block + 0, qvID_XBOX);
    const uint32_t word = texture->filterAndAddressing;
    StoreLE32(block + 4, (word & 0xFF) | ((word >> 8 & 0xF) << 8) | ((word >> 12 & 0xF) << 12));
    StoreName(block + 8, texture->name);
    StoreName(block + 40, texture->maskName);
    if (!Write(stream, block, textureBlockSize)) return false;
    QvRaster* raster = texture->raster;
    if (raster == nullptr) return true;

    auto* ext = const_cast<QvXboxRasterExt*>(StorableExtension(raster));
    const uint32_t format = static_cast<uint32_t>(raster->cFormat) << 8;
    const RasterBlock rasterBlock = {format,
                                     ext->hasAlpha,
                                     ext->cube,
                                     static_cast<uint16_t>(raster->width),
                                     static_cast<uint16_t>(raster->height),
                                     static_cast<uint8_t>(raster->depth),
                                     ext->levels,
                                     static_cast<uint8_t>(raster->cType & qvRASTERTYPEMASK),
                                     ext->compressed,
                                     static_cast<uint32_t>(RasterPixelSize(raster, ext))};
    uint8_t rasterBytes[rasterBlockSize];
    StoreRasterBlock(rasterBlock, rasterBytes);
    if (!Write(stream, rasterBytes, rasterBlockSize)) return false;

    if (const uint32_t paletteBytes = PaletteBytes(format)) {
        uint8_t* palette = nullptr;
        if (!_qvXbRasterLockPalette(&palette, raster, qvRASTERLOCKREAD)) return false;
        const bool ok = Write(stream, palette, paletteBytes);
        _qvXbRasterUnlockPalette(nullptr, raster, 0);
        if (!ok) return false;
    }
    uint32_t written = 0;
    const bool ok = WritePixels(stream, raster, ext, &written);
    ext->face = 0;
    if (!ok) return false;
    const uint32_t pad = rasterBlock.pixelSize - written;
    QVASSERT(pad < 4);
    const uint8_t zeros[4] = {};
    return pad == 0 || (pad < 4 && Write(stream, zeros, pad));
}

bool _qvXbNativeTextureRead(void* out, void* inOut, int32_t number) {
    auto* stream = static_cast<QvStream*>(out);
    auto** result = static_cast<QvTexture**>(inOut);
    QVASSERT(stream);
    QVASSERT(result);
    if (stream == nullptr || result == nullptr) return false;
    *result = nullptr;

    uint32_t length = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &length, &version)) return false;
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        Refuse("chunk version is outside 0x35000 to 0x37002");
        return false;
    }
    // The record lies inside the enclosing chunk.
    if (number < static_cast<int32_t>(chunkHeaderSize) || length > static_cast<uint32_t>(number) - chunkHeaderSize ||
        (length != textureBlockSize && length < textureBlockSize + rasterBlockSize)) {
        Refuse("record size does not fit its chunk");
        return false;
    }
    uint8_t block[textureBlockSize + rasterBlockSize];
    if (QvStreamRead(stream, block, textureBlockSize) != textureBlockSize) return false;
    if (LoadLE32(block) != qvID_XBOX) {
        Refuse("platform id is not 5");
        return false;
    }
    char name[nameSize];
    char maskName[nameSize];
    if (std::memchr(block + 8, 0, nameSize) == nullptr || std::memchr(block + 40, 0, nameSize) == nullptr) {
        Refuse("name is not terminated within its field");
        return false;
    }
    std::memcpy(name, block + 8, nameSize);
    std::memcpy(maskName, block + 40, nameSize);

    QvRaster* raster = nullptr;
    if (length != textureBlockSize) {
        if (QvStreamRead(stream, block + textureBlockSize, rasterBlockSize) != rasterBlockSize) return false;
        const RasterBlock rasterBlock = LoadRasterBlock(block + textureBlockSize);
        if (const char* reason = CheckRasterBlock(rasterBlock, length - textureBlockSize - rasterBlockSize)) {
            Refuse(reason);
            return false;
        }
        if (!_qvStreamCanGive(stream, uint64_t{PaletteBytes(rasterBlock.format)} + rasterBlock.pixelSize,
                              "native texture pixels"))
            return false;
        raster = ReadRaster(stream, rasterBlock);
        if (raster == nullptr) return false;
    }
    QvTexture* texture = QvTextureCreate(raster);
    if (texture == nullptr) {
        if (raster != nullptr) QvRasterDestroy(raster);
        return false;
    }
    const uint32_t word = LoadLE32(block + 4);
    QvTextureSetFilterMode(texture, static_cast<int32_t>(word & 0xFF));
    QvTextureSetAddressingU(texture, static_cast<int32_t>(word >> 8 & 0xF));
    QvTextureSetAddressingV(texture, static_cast<int32_t>(word >> 12 & 0xF));
    QvTextureSetName(texture, name);
    QvTextureSetMaskName(texture, maskName);
    *result = texture;
    return true;
}
