// DDS texture files, read straight into the driver's rasters.
#include "vandre/tool/dds/qvxbdds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/formats.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbpath.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t ddsMagic = 0x20534444;  // "DDS "
constexpr uint32_t ddsHeaderSize = 124;
constexpr uint32_t fileNameSize = 256;

constexpr uint32_t headerTextureFlags = 0x1007;
constexpr uint32_t headerMipmapCount = 0x20000;
constexpr uint32_t pixelFourCC = 0x04;
constexpr uint32_t pixelRGB = 0x40;
constexpr uint32_t pixelRGBA = 0x41;
constexpr uint32_t caps1Complex = 0x08;
constexpr uint32_t caps2CubeBits = 0xFE00;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The header fields the reader uses.
struct DdsHeader {
    uint32_t flags, height, width, mipCount, pixelFlags, fourCC, bitCount, redMask, caps1, caps2;
};

DdsHeader ParseHeader(const uint8_t* h) {
    return {LoadLE32(h + 4),  LoadLE32(h + 8),  LoadLE32(h + 12), LoadLE32(h + 24),  LoadLE32(h + 76),
            LoadLE32(h + 80), LoadLE32(h + 84), LoadLE32(h + 88), LoadLE32(h + 104), LoadLE32(h + 108)};
}

// An 888 file holds 3 bytes a pixel unless its bit count says 4 (X8R8G8B8).
uint32_t FileBytesOf888(const DdsHeader& header) { return header.bitCount == 32 ? 4 : 3; }

bool IsPowerOfTwo(uint32_t side) { return (side & (side - 1)) == 0; }

void Refuse(const char* fileName, const char* what) {
    char text[fileNameSize + 64];
    std::snprintf(text, sizeof text, "%s: %s", fileName, what);
    QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text);
}

uint32_t FindMSB(uint32_t value) {
    uint32_t msb = 0;
    while (value >>= 1) ++msb;
    return msb;
}

// The compressed device format of a FourCC; 0 for one the driver lacks.
uint8_t CompressedFormat(uint32_t fourCC) {
    switch (fourCC) {
        case FourCC('D', 'X', 'T', '1'):
        case gfx::D3DFMT_DXT1:
            return gfx::D3DFMT_DXT1;
        case FourCC('D', 'X', 'T', '2'):
        case FourCC('D', 'X', 'T', '3'):
        case gfx::D3DFMT_DXT3:
            return gfx::D3DFMT_DXT3;
        case FourCC('D', 'X', 'T', '4'):
        case FourCC('D', 'X', 'T', '5'):
        case gfx::D3DFMT_DXT5:
            return gfx::D3DFMT_DXT5;
        default:
            return 0;
    }
}

// The raster format and device format of an uncompressed file; false for a
// mask the driver has no format for.
bool ColourFormat(const DdsHeader& header, int32_t* format, uint32_t* deviceFormat) {
    if (header.pixelFlags == pixelRGB) {
        if (header.redMask == 0xFF0000) {
            *format = qvRASTERFORMAT888;
            *deviceFormat = gfx::D3DFMT_X8R8G8B8;
            return true;
        }
        if (header.redMask == 0xF800) {
            *format = qvRASTERFORMAT565;
            *deviceFormat = gfx::D3DFMT_R5G6B5;
            return true;
        }
        return false;
    }
    switch (header.redMask) {
        case 0xFF0000:
            *format = qvRASTERFORMAT8888;
            *deviceFormat = gfx::D3DFMT_A8R8G8B8;
            return true;
        case 0x7C00:
            *format = qvRASTERFORMAT1555;
            *deviceFormat = gfx::D3DFMT_A1R5G5B5;
            return true;
        case 0x0F00:
            *format = qvRASTERFORMAT4444;
            *deviceFormat = gfx::D3DFMT_A4R4G4B4;
            return true;
        default:
            return false;
    }
}

// Gives a raster created without memory its device texture; the raster is
// destroyed (nothing of it left) when that fails.
QvRaster* Allocate(QvRaster* raster, bool cube, uint32_t deviceFormat, uint32_t levels) {
    const bool made = cube ? _qvXbCubeRasterNativeCreate(raster, deviceFormat, levels)
                           : _qvXbRasterNativeCreate(raster, deviceFormat, levels);
    if (!made) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    raster->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    return raster;
}

// Creates the raster the header describes, pixel memory included; null
// (reported) when the header asks for one the driver cannot make.
QvRaster* CreateRaster(const DdsHeader& header, const char* fileName, bool cube, uint32_t levels) {
    const int32_t mipmap = (header.flags & headerMipmapCount) ? qvRASTERFORMATMIPMAP : 0;
    const int32_t width = static_cast<int32_t>(header.width);
    const int32_t height = static_cast<int32_t>(header.height);
    const int32_t notAllocated = qvXBRASTERNOTALLOCATED;

    if (header.pixelFlags == pixelFourCC) {
        const uint8_t compressed = CompressedFormat(header.fourCC);
        if (compressed == 0) {
            Refuse(fileName, "compression is not DXT1 to DXT5");
            return nullptr;
        }
        QvRaster* raster = QvRasterCreate(width, height, 0, mipmap | qvRASTERTYPETEXTURE | notAllocated);
        if (raster == nullptr) return nullptr;
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
        ext->compressed = compressed;
        return Allocate(raster, cube, compressed, levels);
    }

    int32_t format = 0;
    uint32_t deviceFormat = 0;
    if ((header.pixelFlags != pixelRGB && header.pixelFlags != pixelRGBA) ||
        !ColourFormat(header, &format, &deviceFormat)) {
        Refuse(fileName, "pixel format is not one of 565, 888, 1555, 4444 and 8888");
        return nullptr;
    }
    if (header.pixelFlags == pixelRGB && !cube)
        return QvRasterCreate(width, height, 0, format | mipmap | qvRASTERTYPETEXTURE);

    // The file's pixels are copied as they stand, so the device format
    // must be the one of the file's mask.
    QvRaster* raster =
        QvRasterCreate(width, height, 0, format | mipmap | qvRASTERTYPETEXTURE | notAllocated);
    if (raster == nullptr) return nullptr;
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    ext->hasAlpha = header.pixelFlags == pixelRGBA ? 1 : 0;
    return Allocate(raster, cube, deviceFormat, levels);
}

// The next cube face of caps 2: the first test any of whose bits is set,
// those bits then cleared (the last clears all), so the cube bit alone reads
// one face as +X. -1 when no test holds.
int32_t NextFace(uint32_t* caps2) {
    static const uint32_t tests[] = {0x600, 0xA00, 0x1200, 0x2200, 0x4200, 0x8200};
    if (*caps2 == 0) return -1;
    for (int32_t face = 0; face < 6; ++face) {
        if ((*caps2 & tests[face]) != 0) {
            *caps2 = face == 5 ? 0 : (*caps2 & ~tests[face]);
            return face;
        }
    }
    return -1;
}

// The pixel bytes the file must hold for the header; false for a format
// the raster creation refuses anyway.
bool DeclaredPixelBytes(const DdsHeader& header, bool cube, uint32_t levels, uint64_t* bytes) {
    uint64_t blockBytes = 0, pixelBytes = 0;
    if (header.pixelFlags == pixelFourCC) {
        const uint8_t compressed = CompressedFormat(header.fourCC);
        if (compressed == 0) return false;
        blockBytes = compressed == gfx::D3DFMT_DXT1 ? 8 : 16;
    } else {
        int32_t format = 0;
        uint32_t deviceFormat = 0;
        if ((header.pixelFlags != pixelRGB && header.pixelFlags != pixelRGBA) ||
            !ColourFormat(header, &format, &deviceFormat))
            return false;
        pixelBytes = format == qvRASTERFORMAT8888 ? 4 : format == qvRASTERFORMAT888 ? FileBytesOf888(header) : 2;
    }
    uint32_t faces = 1;
    if (cube) {
        faces = 0;
        for (uint32_t caps2 = header.caps2; NextFace(&caps2) >= 0;) ++faces;
    }
    // Cube faces are square, of the larger side.
    const uint32_t edge = header.width > header.height ? header.width : header.height;
    const uint32_t width = cube ? edge : header.width, height = cube ? edge : header.height;
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t w = gfx::LevelSide(width, level), h = gfx::LevelSide(height, level);
        total += blockBytes != 0 ? (w / 4 > 0 ? w / 4 : 1) * (h / 4 > 0 ? h / 4 : 1) * blockBytes
                                 : w * h * pixelBytes;
    }
    *bytes = total * faces;
    return true;
}

// Reads one level into the locked raster; false on a short file. An 888
// raster's file pixels are `bytes888` (3 or 4) bytes; either way its top byte
// becomes 255, so the pixels read as opaque wherever they go.
bool ReadLevel(QvStream* stream, QvRaster* raster, int32_t level, uint32_t bytes888) {
    const uint32_t size = _qvXbRasterGetSize(raster, static_cast<uint32_t>(level));
    uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKWRITE);
    if (pixels == nullptr || size == 0) {
        if (pixels != nullptr) QvRasterUnlock(raster);
        return false;
    }
    const uint32_t fileBytes = bytes888 == 3 ? size / 4 * 3 : size;
    const bool read = QvStreamRead(stream, pixels, fileBytes) == fileBytes;
    if (read && bytes888 != 0) {
        // From the end, so that no pixel is overwritten before it is read.
        for (uint32_t pixel = size / 4; pixel-- > 0;) {
            const uint8_t* bgr = pixels + pixel * bytes888;
            const uint32_t value = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
            uint8_t* out = pixels + pixel * 4;
            out[0] = static_cast<uint8_t>(value);
            out[1] = static_cast<uint8_t>(value >> 8);
            out[2] = static_cast<uint8_t>(value >> 16);
            out[3] = 0xFF;
        }
    }
    QvRasterUnlock(raster);
    return read;
}

QvTexture* Fail(QvStream* stream, QvRaster* raster) {
    if (raster != nullptr) QvRasterDestroy(raster);
    if (stream != nullptr) QvStreamClose(stream, nullptr);
    return nullptr;
}

}  // namespace

bool _qvXboxDXT1HasAlpha(QvRaster* raster) {
    const int32_t levels = QvRasterGetNumLevels(raster);
    for (int32_t level = 0; level < levels; ++level) {
        const uint8_t* pixels = QvRasterLock(raster, level, qvRASTERLOCKREAD);
        QVASSERT(pixels != nullptr);
        if (pixels == nullptr) return false;
        const uint32_t width = static_cast<uint32_t>(QvRasterGetWidth(raster));
        const uint32_t height = static_cast<uint32_t>(QvRasterGetHeight(raster));
        const uint32_t blocksWide = width / 4 > 0 ? width / 4 : 1;
        const uint32_t blocksHigh = height / 4 > 0 ? height / 4 : 1;
        const uint32_t rows = height < 4 ? height : 4;
        const uint32_t columns = width < 4 ? width : 4;
        for (uint32_t block = 0; block < blocksWide * blocksHigh; ++block) {
            const uint8_t* b = pixels + block * 8;
            const uint32_t colour0 = b[0] | uint32_t{b[1]} << 8;
            const uint32_t colour1 = b[2] | uint32_t{b[3]} << 8;
            if (colour0 > colour1) continue;
            for (uint32_t row = 0; row < rows; ++row)
                for (uint32_t column = 0; column < columns; ++column)
                    if (((b[4 + row] >> (2 * column)) & 3) == 3) {
                        QvRasterUnlock(raster);
                        return true;
                    }
        }
        QvRasterUnlock(raster);
    }
    return false;
}

QvTexture* XboxDXTTextureRead(const char* textureName, const char* fileName) {
    if (QvFexist(fileName) == 0) return nullptr;
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, fileName);
    if (stream == nullptr) return nullptr;

    uint8_t magic[4];
    uint8_t bytes[ddsHeaderSize];
    // Lengths checked first, so a short file gets one report, this reader's.
    if (_qvStreamBytesLeft(stream) < 4 || QvStreamRead(stream, magic, 4) != 4 || LoadLE32(magic) != ddsMagic) {
        Refuse(fileName, "not a DDS file");
        return Fail(stream, nullptr);
    }
    if (_qvStreamBytesLeft(stream) < ddsHeaderSize || QvStreamRead(stream, bytes, ddsHeaderSize) != ddsHeaderSize) {
        Refuse(fileName, "the file ends in its header");
        return Fail(stream, nullptr);
    }
    const DdsHeader header = ParseHeader(bytes);
    if ((header.flags & headerTextureFlags) == 0) {
        QVMESSAGE("%s: This is not a texture", fileName);
        return Fail(stream, nullptr);
    }
    // Checked before the raster takes texture memory.
    if (header.width == 0 || header.height == 0 || header.width > uint32_t{qvMAXTEXTURESIZE} ||
        header.height > uint32_t{qvMAXTEXTURESIZE}) {
        Refuse(fileName, "texture side is 0 or over 4096");
        return Fail(stream, nullptr);
    }
    // Texture rasters are laid out for the hardware only at powers of two.
    if (!IsPowerOfTwo(header.width) || !IsPowerOfTwo(header.height)) {
        Refuse(fileName, "texture sides are not powers of two");
        return Fail(stream, nullptr);
    }
    const uint32_t maxLevels = 1 + FindMSB(header.width > header.height ? header.width : header.height);
    uint32_t levels = 1;
    if (header.flags & headerMipmapCount) {
        levels = header.mipCount > 0 ? header.mipCount : 1;
        if (levels > maxLevels) {
            Refuse(fileName, "more mip levels than the texture's sides allow");
            return Fail(stream, nullptr);
        }
    }
    const bool cube = (header.caps1 & caps1Complex) != 0 && (header.caps2 & caps2CubeBits) != 0;

    // A file too short for what its header declares would otherwise take
    // texture memory it can never fill.
    uint64_t pixelBytes = 0;
    if (DeclaredPixelBytes(header, cube, levels, &pixelBytes) && pixelBytes > _qvStreamBytesLeft(stream)) {
        Refuse(fileName, "pixel data is shorter than the header declares");
        return Fail(stream, nullptr);
    }

    QvRaster* raster = CreateRaster(header, fileName, cube, levels);
    if (raster == nullptr) return Fail(stream, nullptr);
    if (static_cast<uint32_t>(QvRasterGetNumLevels(raster)) != levels) return Fail(stream, raster);

    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster);
    const uint32_t bytes888 =
        (QvRasterGetFormat(raster) & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMAT888 ? FileBytesOf888(header) : 0;
    uint32_t caps2 = header.caps2;
    for (bool more = true; more;) {
        if (cube) {
            const int32_t face = NextFace(&caps2);
            if (face < 0) break;
            ext->face = static_cast<uint8_t>(face);
        } else {
            more = false;
        }
        for (uint32_t level = 0; level < levels; ++level)
            if (!ReadLevel(stream, raster, static_cast<int32_t>(level), bytes888)) {
                ext->face = 0;
                return Fail(stream, raster);
            }
    }
    ext->face = 0;
    QvStreamClose(stream, nullptr);

    if (ext->compressed == gfx::D3DFMT_DXT1) {
        ext->hasAlpha = _qvXboxDXT1HasAlpha(raster) ? 1 : 0;
        if (!ext->hasAlpha) {
            const int32_t pixelFormat = QvRasterGetFormat(raster) & qvRASTERFORMATPIXELFORMATMASK;
            int32_t relabelled = pixelFormat;
            if (pixelFormat == qvRASTERFORMAT8888) relabelled = qvRASTERFORMAT888;
            if (pixelFormat == qvRASTERFORMAT4444 || pixelFormat == qvRASTERFORMAT1555)
                relabelled = qvRASTERFORMAT565;
            raster->cFormat = static_cast<uint8_t>((raster->cFormat & ~(qvRASTERFORMATPIXELFORMATMASK >> 8)) |
                                                   (relabelled >> 8));
        }
    } else if (ext->compressed != 0) {
        ext->hasAlpha = 1;
    }

    QvTexture* texture = QvTextureCreate(raster);
    if (texture == nullptr) return Fail(nullptr, raster);
    QvTextureSetFilterMode(texture, (QvRasterGetFormat(raster) & qvRASTERFORMATMIPMAP) ? 6 : 2);
    QvTextureSetName(texture, textureName);
    return texture;
}

QvTexture* QvXboxDDSTextureRead(const char* name, const char* /*maskName*/) {
    QVASSERT(name != nullptr);
    if (name == nullptr) return nullptr;
    char fileName[fileNameSize];
    const char* path = QvImageGetPath();
    if (_qvXbPathIsAbsolute(name) || path == nullptr || path[0] == '\0') {
        if (std::snprintf(fileName, sizeof fileName, "%s.dds", name) >= static_cast<int>(sizeof fileName)) {
            Refuse(name, "file name is longer than 255 characters");
            return nullptr;
        }
        const char* slash = std::strrchr(name, '\\');
        return XboxDXTTextureRead(slash != nullptr ? slash + 1 : name, fileName);
    }
    for (const char* prefix = path; *prefix != '\0';) {
        const char* end = std::strchr(prefix, ';');
        const size_t prefixLength = end != nullptr ? static_cast<size_t>(end - prefix) : std::strlen(prefix);
        if (std::snprintf(fileName, sizeof fileName, "%.*s%s.dds", static_cast<int>(prefixLength), prefix, name) >=
            static_cast<int>(sizeof fileName)) {
            Refuse(name, "file name is longer than 255 characters");
        } else if (QvTexture* texture = XboxDXTTextureRead(name, fileName)) {
            return texture;
        }
        if (end == nullptr) break;
        prefix = end + 1;
    }
    return nullptr;
}
