// The device's native texture record: a texture with its raster's pixels
// exactly as the device keeps them, so that a dictionary loads without any
// conversion.
//
// Record layout, every word little-endian:
//
//   offset  size  field
//        0     4  platform id: 8, the answer to the device id request
//        4     4  filter and addressing: bits 0-7 filter mode, bits 8-11 U,
//                 bits 12-15 V addressing; bits 16-31 zero
//        8    32  name, NUL-terminated within the field
//       40    32  mask name, NUL-terminated within the field (empty for none)
//       72     4  raster format word (qvRASTERFORMAT* bits 8-15; 0 without a
//                 raster)
//       76     2  raster width
//       78     2  raster height
//       80     1  raster depth in bits per pixel
//       81     1  number of mip levels stored
//       82     1  raster type (texture or camera texture)
//       83     1  flags: bit 0 set when a raster follows; other bits zero
//   -- without a raster the record ends here: 84 bytes --
//       84  1024  the palette (256 four-byte A8R8G8B8 entries, of which a
//                 4-bit palette uses 32), only for a format with
//                 qvRASTERFORMATPAL4 or qvRASTERFORMATPAL8
//        .     4  pixel data size n
//        .     n  the pixels of every level, level 0 first, each in the
//                 device's swizzled layout (depth / 8 bytes a pixel)
//
// Only a raster with pixels of its own can be stored; a texture on a
// sub-raster or on a raster without pixels cannot be sized.

#include <algorithm>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/xbconvrt.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/plcore/qvbytes.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t nativePlatformId = 8;
constexpr uint32_t nativeHeaderSize = 84;
constexpr uint32_t nativeNameSize = 32;
constexpr uint32_t nativePaletteSize = 256 * 4;
constexpr uint8_t nativeHasRaster = 0x01;




uint32_t LoadLE16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

bool Palettised(uint32_t format) {
    return (format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) != 0;
}

// The texture behind a raster that holds one of its own (not a cube), with
// its extension; null when there is none.
gfx::D3DTexture* OwnTexture(QvRaster* raster, const QvXboxRasterExt** extOut) {
    if (raster == nullptr || raster->parent != raster || (raster->cFlags & qvXBRASTERNOTALLOCATED))
        return nullptr;
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    if (type != qvRASTERTYPETEXTURE && type != qvRASTERTYPECAMERATEXTURE) return nullptr;
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    if (ext == nullptr || ext->resource == nullptr || ext->cube ||
        ext->lockedMipLevel != qvXBUNLOCKED)
        return nullptr;
    *extOut = ext;
    return static_cast<gfx::D3DTexture*>(ext->resource);
}

// Bytes of every level in the device's layout.
uint64_t DataSize(QvRaster* raster, uint32_t levels) {
    uint64_t size = 0;
    for (uint32_t level = 0; level < levels; ++level) size += _qvXbRasterGetSize(raster, level);
    return size;
}

uint32_t PaletteEntries(uint32_t format) { return (format & qvRASTERFORMATPAL4) ? 32 : 256; }

// The record's size for the texture; false when the device cannot store it.
bool NativeSize(const QvTexture* texture, uint32_t* size) {
    if (texture->raster == nullptr) {
        *size = nativeHeaderSize;
        return true;
    }
    const QvXboxRasterExt* ext = nullptr;
    if (OwnTexture(texture->raster, &ext) == nullptr) return false;
    const uint32_t format = static_cast<uint32_t>(texture->raster->cFormat) << 8;
    const uint64_t total = uint64_t{nativeHeaderSize} + (Palettised(format) ? nativePaletteSize : 0) +
                           4 + DataSize(texture->raster, ext->levels);
    if (total > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(total);
    return true;
}

// The name up to its terminator or 31 characters; the rest of the field
// stays zero, so the field always ends within itself.
void StoreName(uint8_t* field, const char* name) {
    for (uint32_t i = 0; i < nativeNameSize - 1 && name[i] != '\0'; ++i)
        field[i] = static_cast<uint8_t>(name[i]);
}

// Copies a name field, which must end within its 32 bytes.
bool LoadName(const uint8_t* field, char* name) {
    if (std::memchr(field, 0, nativeNameSize) == nullptr) return false;
    std::memcpy(name, field, nativeNameSize);
    return true;
}

void NativeError(const char* text) { QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text); }

// Reads the raster part of a record into a new raster; null on a bad record
// (with an error), a short stream or no memory. `available` is what the
// chunk holds beyond the 84-byte header.
QvRaster* ReadRaster(QvStream* stream, const uint8_t* header, uint32_t available) {
    const uint32_t format = LoadLE32(header + 72);
    const int32_t width = static_cast<int32_t>(LoadLE16(header + 76));
    const int32_t height = static_cast<int32_t>(LoadLE16(header + 78));
    const int32_t depth = header[80];
    const uint32_t levels = header[81];
    const int32_t type = header[82];
    if ((format & ~static_cast<uint32_t>(qvRASTERFORMATMASK)) != 0 || width <= 0 ||
        height <= 0 || width > qvMAXTEXTURESIZE || height > qvMAXTEXTURESIZE ||
        (type != qvRASTERTYPETEXTURE && type != qvRASTERTYPECAMERATEXTURE)) {
        NativeError("Native texture has an invalid raster description");
        return nullptr;
    }
    // The level count must be the one the format asks for, and the pixels
    // must fit in the chunk before the raster takes video memory.
    const uint32_t wantedLevels =
        (format & qvRASTERFORMATMIPMAP)
            ? static_cast<uint32_t>(1 + std::max(_qvXbFindMSB(static_cast<uint32_t>(width)),
                                                 _qvXbFindMSB(static_cast<uint32_t>(height))))
            : 1;
    if ((depth != 8 && depth != 16 && depth != 32) || levels != wantedLevels) {
        NativeError("Native texture raster does not match its description");
        return nullptr;
    }
    const uint32_t paletteSize = Palettised(format) ? nativePaletteSize : 0;
    uint64_t pixelBytes = 0;
    for (uint32_t level = 0; level < levels; ++level)
        pixelBytes += uint64_t{gfx::LevelSide(static_cast<uint32_t>(width), level)} *
                      gfx::LevelSide(static_cast<uint32_t>(height), level) *
                      static_cast<uint32_t>(depth) / 8;
    if (available < paletteSize + 4 || pixelBytes > available - paletteSize - 4) {
        NativeError("Native texture is larger than its chunk");
        return nullptr;
    }

    QvRaster* raster = QvRasterCreate(width, height, depth, type | static_cast<int32_t>(format));
    if (raster == nullptr) return nullptr;
    const QvXboxRasterExt* ext = nullptr;
    gfx::D3DTexture* texture = OwnTexture(raster, &ext);
    if (texture == nullptr || raster->depth != depth ||
        (static_cast<uint32_t>(raster->cFormat) << 8) != format || ext->levels != levels ||
        DataSize(raster, levels) != pixelBytes) {
        NativeError("Native texture raster does not match its description");
        QvRasterDestroy(raster);
        return nullptr;
    }

    bool ok = true;
    if (paletteSize != 0) {
        uint8_t record[nativePaletteSize];
        const uint32_t entries = PaletteEntries(format);
        uint8_t* palette = ext->palette != nullptr
                               ? gfx::PhysicalView(ext->palette->Data & ~gfx::kPhysicalAlias, entries * 4)
                               : nullptr;
        ok = palette != nullptr && QvStreamRead(stream, record, paletteSize) == paletteSize;
        if (ok) std::memcpy(palette, record, entries * 4);
    }
    uint8_t sizeBytes[4];
    ok = ok && QvStreamRead(stream, sizeBytes, 4) == 4;
    if (ok) {
        const uint32_t dataSize = LoadLE32(sizeBytes);
        if (dataSize != pixelBytes) {
            NativeError("Native texture pixel data does not match its raster");
            ok = false;
        } else {
            uint8_t* pixels = gfx::PhysicalView(texture->Data & ~gfx::kPhysicalAlias, dataSize);
            ok = pixels != nullptr && QvStreamRead(stream, pixels, dataSize) == dataSize;
        }
    }
    if (!ok) {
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
    // The caller wrote a chunk header of this size; a record of another size
    // would leave the chunk corrupt.
    uint32_t size = 0;
    if (!NativeSize(texture, &size) || size != static_cast<uint32_t>(number)) return false;

    uint8_t header[nativeHeaderSize] = {};
    StoreLE32(header + 0, nativePlatformId);
    StoreLE32(header + 4, texture->filterAndAddressing & 0xFFFF);
    StoreName(header + 8, texture->name);
    StoreName(header + 40, texture->maskName);
    QvRaster* raster = texture->raster;
    const QvXboxRasterExt* ext = nullptr;
    gfx::D3DTexture* deviceTexture = OwnTexture(raster, &ext);
    const uint32_t format = raster != nullptr ? static_cast<uint32_t>(raster->cFormat) << 8 : 0;
    if (deviceTexture != nullptr) {
        StoreLE32(header + 72, format);
        StoreLE16(header + 76, static_cast<uint32_t>(raster->width));
        StoreLE16(header + 78, static_cast<uint32_t>(raster->height));
        header[80] = static_cast<uint8_t>(raster->depth);
        header[81] = ext->levels;
        header[82] = static_cast<uint8_t>(raster->cType & qvRASTERTYPEMASK);
        header[83] = nativeHasRaster;
    }
    if (QvStreamWrite(stream, header, nativeHeaderSize) == nullptr) return false;
    if (deviceTexture == nullptr) return true;

    if (Palettised(format)) {
        // The record always holds 256 entries; a 4-bit palette fills 32.
        uint8_t record[nativePaletteSize] = {};
        const uint32_t entries = PaletteEntries(format);
        const uint8_t* palette =
            ext->palette != nullptr
                ? gfx::PhysicalView(ext->palette->Data & ~gfx::kPhysicalAlias, entries * 4)
                : nullptr;
        if (palette == nullptr) return false;
        std::memcpy(record, palette, entries * 4);
        if (QvStreamWrite(stream, record, nativePaletteSize) == nullptr) return false;
    }
    const uint64_t dataSize = DataSize(raster, ext->levels);
    uint8_t sizeBytes[4];
    StoreLE32(sizeBytes, static_cast<uint32_t>(dataSize));
    if (QvStreamWrite(stream, sizeBytes, 4) == nullptr) return false;
    const uint8_t* pixels =
        gfx::PhysicalView(deviceTexture->Data & ~gfx::kPhysicalAlias, static_cast<uint32_t>(dataSize));
    return pixels != nullptr && QvStreamWrite(stream, pixels, static_cast<uint32_t>(dataSize)) != nullptr;
}

bool _qvXbNativeTextureRead(void* out, void* inOut, int32_t number) {
    auto* stream = static_cast<QvStream*>(out);
    auto** result = static_cast<QvTexture**>(inOut);
    QVASSERT(stream);
    QVASSERT(result);
    if (stream == nullptr || result == nullptr) return false;
    *result = nullptr;
    const uint32_t length = static_cast<uint32_t>(number);
    if (number < 0 || length < nativeHeaderSize) {
        NativeError("Native texture is larger than its chunk");
        return false;
    }

    uint8_t header[nativeHeaderSize];
    if (QvStreamRead(stream, header, nativeHeaderSize) != nativeHeaderSize) return false;
    char name[nativeNameSize];
    char maskName[nativeNameSize];
    const uint32_t filterAndAddressing = LoadLE32(header + 4);
    if (LoadLE32(header + 0) != nativePlatformId || (filterAndAddressing & 0xFFFF0000u) != 0 ||
        (header[83] & ~nativeHasRaster) != 0 || !LoadName(header + 8, name) ||
        !LoadName(header + 40, maskName)) {
        NativeError("Native texture record is invalid");
        return false;
    }

    QvRaster* raster = nullptr;
    if (header[83] & nativeHasRaster) {
        raster = ReadRaster(stream, header, length - nativeHeaderSize);
        if (raster == nullptr) return false;
    }
    QvTexture* texture = QvTextureCreate(raster);
    if (texture == nullptr) {
        if (raster != nullptr) QvRasterDestroy(raster);
        return false;
    }
    QvTextureSetName(texture, name);
    QvTextureSetMaskName(texture, maskName);
    QvTextureSetFilterMode(texture, static_cast<int32_t>(filterAndAddressing & 0xFF));
    QvTextureSetAddressingU(texture, static_cast<int32_t>((filterAndAddressing >> 8) & 0xF));
    QvTextureSetAddressingV(texture, static_cast<int32_t>((filterAndAddressing >> 12) & 0xF));
    *result = texture;
    return true;
}
