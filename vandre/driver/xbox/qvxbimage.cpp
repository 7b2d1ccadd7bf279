/*
 * Moves pixels between engine images and device rasters, converts single colours to and from the
 * raster pixel formats, and chooses a raster's size and format for an image. Both transfers follow
 * one path: validate the image and derive the raster's format, lock the pixels, compare sizes,
 * lock the palette if the raster has one, convert row by row, then unlock. A lock the caller
 * already holds is used and left in place, while a lock taken here is given back on success and
 * failure alike. Palettised pixels take one byte in images and rasters, whether the index has 4
 * bits or 8.
 */
#include "vandre/driver/xbox/qvxbimage.h"

#include <cstring>

#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/common/palquant.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr int32_t rasterPaletteEntries = 256;
constexpr uint32_t paletteFlags = qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8;
// Flags that ask for mip levels; they say nothing about the layout of a pixel, so they are handled
// apart from the pixel format.
constexpr uint32_t mipmapFlags = qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP;

int32_t ImagePaletteEntries(const QvImage* image) {
    // The 0 for other depths makes loops over the entries do nothing for a 32-bit image. A 4-bit
    // image has 16 entries, fewer than the 32 of a 4-bit raster palette, so copies between the two
    // are bounded by both counts.
    return image->depth == 4 ? 16 : image->depth == 8 ? 256 : 0;
}

// Bytes of one pixel of a raster format with colour pixels of its own.
uint32_t ColourBytes(uint32_t format) {
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT1555:
        case qvRASTERFORMAT565:
        case qvRASTERFORMAT4444:
        case qvRASTERFORMAT555:
            return 2;
        case qvRASTERFORMATLUM8:
            return 1;
        case qvRASTERFORMAT8888:
        case qvRASTERFORMAT888:
            // 888 has no alpha but still fills a 32-bit word, with the top byte spare.
            return 4;
        default:
            // The transfers take 0 as a format they cannot convert and refuse it.
            return 0;
    }
}

// Copies the top bits into the freed low bits, so that the full range is reached: 31 becomes 248 |
// 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// 17 is 255 / 15, so 15 becomes 255 and 8 becomes 136.
uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }

// Reads byte by byte with the lowest byte first, so the address needs no alignment: the bytes
// 0x34, 0x12 give 0x1234.
uint32_t LoadPixel(const uint8_t* at, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

// The inverse of LoadPixel; bits above the given number of bytes are dropped.
void StorePixel(uint8_t* at, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A raster's pixels for one transfer: the caller's lock when there is one,
// else a lock of level 0 taken (and given back) here.
struct LockedRaster {
    QvRaster* raster;
    uint8_t* pixels;
    // 64-bit, so that multiplying it by a row number does not overflow.
    int64_t stride;
    // True when the lock was taken here and Unlock has to give it back; false for a lock the
    // caller holds.
    bool ownLock;
    uint8_t* palette;  // 256 entries, when asked for
    bool ownPaletteLock;
};

// Resets the whole record, so it has to run before LockPalette. On failure no lock is held and the
// caller can return without Unlock.
bool LockPixels(QvRaster* raster, int32_t lockMode, LockedRaster* locked) {
    *locked = {raster, nullptr, 0, false, nullptr, false};
    if ((raster->privateFlags & qvRASTERPIXELLOCKED) && raster->pixels != nullptr) {
        locked->pixels = raster->pixels;
    } else {
        if (!_qvXbRasterLock(&locked->pixels, raster, lockMode)) return false;
        locked->ownLock = true;
    }
    // Read after the lock, so that it belongs to the pixels just obtained.
    locked->stride = raster->stride;
    return true;
}

// Needs a record filled by LockPixels. When it fails the pixel lock is still held, so the caller
// must call Unlock.
bool LockPalette(LockedRaster* locked, int32_t lockMode) {
    QvRaster* raster = locked->raster;
    if ((raster->privateFlags & qvRASTERPALETTELOCKED) && raster->palette != nullptr) {
        locked->palette = raster->palette;
        return true;
    }
    if (!_qvXbRasterLockPalette(&locked->palette, raster, lockMode)) return false;
    locked->ownPaletteLock = true;
    return true;
}

// Gives back the palette and then the pixels, the reverse of the order they were locked in, and
// touches neither if the caller owned it. Clearing the flags makes a repeated call harmless.
void Unlock(LockedRaster* locked) {
    if (locked->ownPaletteLock) _qvXbRasterUnlockPalette(nullptr, locked->raster, 0);
    if (locked->ownLock) _qvXbRasterUnlock(nullptr, locked->raster, 0);
    locked->ownLock = locked->ownPaletteLock = false;
}

// The raster, as locked, must be the image's size with rows that fit its stride.
bool SameSize(const LockedRaster& locked, const QvImage* image, uint32_t bytesPerPixel) {
    // There is no scaling or clipping in the transfers, so the sizes must be equal. The stride may
    // be larger than a row: 100 pixels of 2 bytes need at least 200.
    const QvRaster* raster = locked.raster;
    return raster->width == image->width && raster->height == image->height &&
           locked.stride >= static_cast<int64_t>(image->width) * bytesPerPixel;
}

// The device's palettes: 32 entries for 4-bit and 256 for 8-bit indices,
// each a little-endian A8R8G8B8 word.
int32_t RasterPaletteEntries(uint32_t format) { return (format & qvRASTERFORMATPAL4) ? 32 : 256; }

// The bytes lie in the order blue, green, red, alpha, while QvRGBA starts with red. The entry 10
// 20 30 FF in hex therefore has red 30, green 20 and blue 10.
QvRGBA PaletteEntry(const uint8_t* palette, uint32_t index) {
    const uint8_t* entry = palette + static_cast<size_t>(index) * 4;
    return {entry[2], entry[1], entry[0], entry[3]};
}

// The inverse of PaletteEntry; the byte order of the two has to stay the same.
void StorePaletteEntry(uint8_t* palette, uint32_t index, const QvRGBA& colour) {
    uint8_t* entry = palette + static_cast<size_t>(index) * 4;
    entry[0] = colour.blue;
    entry[1] = colour.green;
    entry[2] = colour.red;
    entry[3] = colour.alpha;
}

// 0x500 when a colour the image uses is not opaque, else 0x600; palettised
// images add their palette flag. Only palette entries that pixels use count.
uint32_t ImagePixelFormat(const QvImage* image) {
    const uint32_t paletteFlag = image->depth == 4   ? qvRASTERFORMATPAL4
                                 : image->depth == 8 ? qvRASTERFORMATPAL8
                                                     : 0;
    bool translucent = false;
    // An image that cannot be read counts as opaque, so the format still comes out, as 0x600 plus
    // the palette flag of its depth.
    if (_qvXbImageReadable(image)) {
        if (image->depth == 32) {
            for (int32_t y = 0; y < image->height && !translucent; ++y)
                for (int32_t x = 0; x < image->width && !translucent; ++x)
                    translucent = _qvXbImagePixelColour(image, x, y).alpha != 255;
        } else {
            // Sized for any byte value, as a pixel of a 4-bit image is also a whole byte and might
            // exceed 15. Marking the used entries first keeps a transparent entry that no pixel
            // names from forcing an alpha format.
            bool used[256] = {};
            for (int32_t y = 0; y < image->height; ++y) {
                const uint8_t* row = image->cpPixels + static_cast<int64_t>(y) * image->stride;
                for (int32_t x = 0; x < image->width; ++x) used[row[x]] = true;
            }
            const int32_t entries = ImagePaletteEntries(image);
            for (int32_t i = 0; i < entries && !translucent; ++i)
                translucent = used[i] && image->palette[i].alpha != 255;
        }
    }
    return (translucent ? qvRASTERFORMAT8888 : qvRASTERFORMAT888) | paletteFlag;
}

int32_t LimitSide(int32_t side) { return side > qvMAXTEXTURESIZE ? qvMAXTEXTURESIZE : side; }

// Gives the largest power of two not above the side: 100 gives 64, 64 gives 64, 1 gives 1.
// Comparing with side / 2 ends the loop before a doubling could pass the side, which also rules
// out overflow.
int32_t PowerOfTwoBelow(int32_t side) {
    if (side <= 0) return 0;
    int32_t power = 1;
    while (power <= side / 2) power *= 2;
    return power;
}

}  // namespace

// The precondition for the pixel loops in this code. An image with no rows or columns passes if
// its pixel pointer is set, and the stride does not matter when there are no rows.
bool _qvXbImageReadable(const QvImage* image) {
    if (image == nullptr || image->cpPixels == nullptr || image->width < 0 || image->height < 0)
        return false;
    if (image->depth != 4 && image->depth != 8 && image->depth != 32) return false;
    if (image->depth != 32 && image->palette == nullptr) return false;
    // Computed in 64 bits, since a large width times 4 may not fit in 32. Images of depth 4 are
    // not packed two pixels to a byte.
    const int64_t rowBytes = static_cast<int64_t>(image->width) * (image->depth == 32 ? 4 : 1);
    return image->height == 0 || image->stride >= rowBytes;
}

// Makes no checks of its own: the image must have passed _qvXbImageReadable and x and y must lie
// inside it. An index beyond the palette, such as 20 in a 4-bit image, gives transparent black.
QvRGBA _qvXbImagePixelColour(const QvImage* image, int32_t x, int32_t y) {
    const uint8_t* row = image->cpPixels + static_cast<int64_t>(y) * image->stride;
    QvRGBA colour = {0, 0, 0, 0};
    if (image->depth == 32) {
        // The four bytes are copied as they stand, so 32-bit image pixels have the byte order of
        // QvRGBA.
        std::memcpy(&colour, row + static_cast<int64_t>(x) * 4, sizeof colour);
    } else if (row[x] < ImagePaletteEntries(image)) {
        colour = image->palette[row[x]];
    }
    return colour;
}

// Packs by dropping low bits: in 565, (255, 128, 0) becomes 31 << 11 | 32 << 5 = 0xFC00. The pixel
// is left unwritten when the result is false.
bool _qvXbColourToPixel(const QvRGBA& colour, uint32_t format, uint32_t* pixel) {
    // A palettised pixel is an index and cannot be worked out from a colour without the palette.
    if (format & paletteFlags) return false;
    const uint32_t r = colour.red, g = colour.green, b = colour.blue, a = colour.alpha;
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT8888: *pixel = (a << 24) | (r << 16) | (g << 8) | b; return true;
        case qvRASTERFORMAT888: *pixel = (r << 16) | (g << 8) | b; return true;
        case qvRASTERFORMAT1555:
            *pixel = (a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return true;
        case qvRASTERFORMAT555: *pixel = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); return true;
        case qvRASTERFORMAT565: *pixel = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); return true;
        case qvRASTERFORMAT4444:
            *pixel = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            return true;
        // The weights add up to 256, so the shift by 8 divides by their sum, and 128 rounds to
        // nearest. White gives (65280 + 128) >> 8 = 255, pure green (38250 + 128) >> 8 = 149.
        case qvRASTERFORMATLUM8: *pixel = (r * 77 + g * 150 + b * 29 + 128) >> 8; return true;
        default: return false;
    }
}

// The inverse of _qvXbColourToPixel as far as the lost bits allow: red 200 packs to 25 in 565 and
// comes back as 206. Formats without alpha come back opaque, and the colour is left unwritten when
// the result is false.
bool _qvXbPixelToColour(uint32_t p, uint32_t format, QvRGBA* colour) {
    if (format & paletteFlags) return false;
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT8888:
            *colour = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                       static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)};
            return true;
        case qvRASTERFORMAT888:
            *colour = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                       static_cast<uint8_t>(p), 255};
            return true;
        // The two differ in the top bit alone: 1555 reads it as alpha, fully opaque or fully
        // transparent, and 555 ignores it.
        case qvRASTERFORMAT1555:
        case qvRASTERFORMAT555:
            *colour = {Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31),
                       static_cast<uint8_t>(
                           (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMAT555 || (p & 0x8000) ? 255 : 0)};
            return true;
        case qvRASTERFORMAT565:
            *colour = {Expand5((p >> 11) & 31), Expand6((p >> 5) & 63), Expand5(p & 31), 255};
            return true;
        case qvRASTERFORMAT4444:
            *colour = {Expand4((p >> 8) & 15), Expand4((p >> 4) & 15), Expand4(p & 15),
                       Expand4((p >> 12) & 15)};
            return true;
        case qvRASTERFORMATLUM8: {
            const uint8_t l = static_cast<uint8_t>(p);
            *colour = {l, l, l, 255};
            return true;
        }
        default:
            return false;
    }
}

// The number carries the raster format. The output is a full 32-bit word even for a one- or
// two-byte format, and it is written on success alone. A null pointer answers false without
// raising an error.
bool _qvXbRGBToPixel(void* out, void* inOut, int32_t number) {
    if (out == nullptr || inOut == nullptr) return false;
    uint32_t pixel = 0;
    if (!_qvXbColourToPixel(*static_cast<const QvRGBA*>(inOut), static_cast<uint32_t>(number), &pixel)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }
    *static_cast<uint32_t*>(out) = pixel;
    return true;
}

// Expects the pixel in a 32-bit word, as _qvXbRGBToPixel leaves it.
bool _qvXbPixelToRGB(void* out, void* inOut, int32_t number) {
    if (out == nullptr || inOut == nullptr) return false;
    if (!_qvXbPixelToColour(*static_cast<const uint32_t*>(inOut), static_cast<uint32_t>(number),
                            static_cast<QvRGBA*>(out))) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }
    return true;
}

// Fills in the record's size, type and format for a later raster; nothing is created or locked
// here. The number holds the type and flags in its low byte and the format bits above them.
bool _qvXbImageFindRasterFormat(void* out, void* inOut, int32_t number) {
    auto* record = static_cast<QvRaster*>(out);
    const auto* image = static_cast<const QvImage*>(inOut);
    if (record == nullptr || image == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NULLP);
        return false;
    }
    const uint32_t flags = static_cast<uint32_t>(number);
    record->width = image->width;
    record->height = image->height;
    record->depth = 0;
    record->cType = static_cast<uint8_t>(flags & qvRASTERTYPEMASK);
    record->cFlags = static_cast<uint8_t>(flags & 0xF8);
    // The requested format stands as it is for the z-buffer and camera types, which return early;
    // the other accepted types replace it at the end.
    record->cFormat = static_cast<uint8_t>((flags & qvRASTERFORMATMASK) >> 8);

    uint32_t format;
    switch (flags & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
            QVASSERT(!(flags & (qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP)));
            // A normal raster is clamped but not rounded to a power of two, unlike the textures
            // below.
            record->width = LimitSide(record->width);
            record->height = LimitSide(record->height);
            // This device cannot make palettised normal rasters: their pixels
            // are converted to colour on the way in.
            format = (flags & qvRASTERFORMATMASK & ~mipmapFlags) |
                     (ImagePixelFormat(image) & ~paletteFlags);
            break;
        // These take the image's size unclamped and do not look at its pixels.
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA:
            return true;
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE:
            // Clamped before rounding, so the result obeys both limits. If the limit allows it, a
            // 300 by 200 image gets a 256 by 128 texture, and the image has to be brought to that
            // size before _qvXbRasterSetFromImage accepts it.
            record->width = PowerOfTwoBelow(LimitSide(record->width));
            record->height = PowerOfTwoBelow(LimitSide(record->height));
            // The image decides the pixel format and the requested one is ignored; of the caller's
            // format bits just the mipmap flags carry over.
            format = ImagePixelFormat(image) | (flags & mipmapFlags);
            // Nor palettised camera textures.
            if ((flags & qvRASTERTYPEMASK) == qvRASTERTYPECAMERATEXTURE) format &= ~paletteFlags;
            break;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
    // The record stores the format without its low eight bits; StartTransfer shifts it back.
    record->cFormat = static_cast<uint8_t>(format >> 8);
    return true;
}

namespace {

// What both pixel transfers check first and derive from the raster's format:
// the palette depth (0 for a colour format) and the bytes of one pixel (0 for
// a format the device does not convert).
struct TransferFormat {
    uint32_t format;
    int32_t paletteDepth;
    uint32_t bytesPerPixel;
};

// Still answers true for a format without a conversion, with bytesPerPixel 0, so the callers must
// test that themselves.
bool StartTransfer(const QvImage* image, const QvRaster* raster, TransferFormat* t) {
    if (image == nullptr || raster == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NULLP);
        return false;
    }
    if (!_qvXbImageReadable(image)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVIMAGEFORMAT);
        return false;
    }
    t->format = static_cast<uint32_t>(raster->cFormat) << 8;
    t->paletteDepth = (t->format & qvRASTERFORMATPAL4) ? 4 : (t->format & qvRASTERFORMATPAL8) ? 8 : 0;
    // An index takes a whole byte in a 4-bit raster too.
    t->bytesPerPixel = t->paletteDepth ? 1 : ColourBytes(t->format);
    return true;
}

}  // namespace

// The image must come with its pixel memory, and its palette if it has one, already allocated,
// because the readable test applies to the target here.
bool _qvXbImageGetFromRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* image = static_cast<QvImage*>(out);
    auto* raster = static_cast<QvRaster*>(inOut);
    TransferFormat t;
    if (!StartTransfer(image, raster, &t)) return false;
    const uint32_t format = t.format;
    const int32_t paletteDepth = t.paletteDepth;
    const uint32_t bytesPerPixel = t.bytesPerPixel;
    // Indices go straight across only into a palette at least as large.
    if (bytesPerPixel == 0 || (image->depth != 32 && (paletteDepth == 0 || paletteDepth > image->depth))) {
        // A 32-bit image accepts any format that can be converted. A 4-bit raster fits an 8-bit
        // image, but an 8-bit raster does not fit a 4-bit image, and a colour raster needs a
        // 32-bit one.
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }

    LockedRaster locked;
    if (!LockPixels(raster, qvRASTERLOCKREAD, &locked)) return false;
    if (!SameSize(locked, image, bytesPerPixel)) {
        Unlock(&locked);
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
        return false;
    }
    if (paletteDepth && !LockPalette(&locked, qvRASTERLOCKREAD)) {
        Unlock(&locked);
        return false;
    }

    const int32_t imageEntries = ImagePaletteEntries(image);
    // A palettised image got past the format test only with a palettised raster, so the palette is
    // locked here. The smaller count bounds the copy: a 4-bit raster fills 32 entries of an 8-bit
    // image and leaves the rest alone.
    if (image->depth != 32)
        for (int32_t i = 0; i < imageEntries && i < RasterPaletteEntries(format); ++i)
            image->palette[i] = PaletteEntry(locked.palette, static_cast<uint32_t>(i));
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* from = locked.pixels + y * locked.stride;
        uint8_t* to = image->cpPixels + static_cast<int64_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            if (image->depth != 32) {
                // The 4-bit raster palette has 32 entries but a 4-bit image has 16, so an index
                // such as 20 has no place in the image and becomes 0.
                to[x] = from[x] < imageEntries ? from[x] : 0;
                continue;
            }
            QvRGBA colour = {0, 0, 0, 0};
            if (paletteDepth) {
                // An index past the raster's palette leaves the pixel transparent black instead of
                // reading beyond the locked entries.
                if (from[x] < RasterPaletteEntries(format)) colour = PaletteEntry(locked.palette, from[x]);
            } else {
                // The result needs no test: ColourBytes gives a size for exactly the formats this
                // function converts, and a size of 0 was refused above.
                _qvXbPixelToColour(LoadPixel(from + static_cast<int64_t>(x) * bytesPerPixel, bytesPerPixel),
                                   format, &colour);
            }
            std::memcpy(to + static_cast<int64_t>(x) * 4, &colour, sizeof colour);
        }
    }
    Unlock(&locked);
    return true;
}

// Takes one of three ways: indices copied straight, colours quantised to a new palette, or colours
// packed pixel by pixel. The image is read and not changed.
bool _qvXbRasterSetFromImage(void* out, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(out);
    auto* image = static_cast<QvImage*>(inOut);
    TransferFormat t;
    if (!StartTransfer(image, raster, &t)) return false;
    const uint32_t format = t.format;
    const int32_t paletteDepth = t.paletteDepth;
    const uint32_t bytesPerPixel = t.bytesPerPixel;
    if (bytesPerPixel == 0) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }

    LockedRaster locked;
    if (!LockPixels(raster, qvRASTERLOCKWRITE, &locked)) return false;
    if (!SameSize(locked, image, bytesPerPixel)) {
        Unlock(&locked);
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERSIZE);
        return false;
    }
    if (paletteDepth && !LockPalette(&locked, qvRASTERLOCKWRITE)) {
        Unlock(&locked);
        return false;
    }

    bool done = true;
    // Holds for 4-bit images in either kind of palettised raster and for 8-bit images in an 8-bit
    // raster.
    if (paletteDepth && image->depth != 32 && image->depth <= paletteDepth) {
        // Indices and palette go across as they are.
        const int32_t imageEntries = ImagePaletteEntries(image);
        // Writes as many entries as the image has; a 4-bit image sets the first 16 and leaves the
        // raster's further entries as they were.
        for (int32_t i = 0; i < imageEntries && i < RasterPaletteEntries(format); ++i)
            StorePaletteEntry(locked.palette, static_cast<uint32_t>(i), image->palette[i]);
        for (int32_t y = 0; y < image->height; ++y) {
            const uint8_t* from = image->cpPixels + static_cast<int64_t>(y) * image->stride;
            uint8_t* to = locked.pixels + y * locked.stride;
            for (int32_t x = 0; x < image->width; ++x) to[x] = from[x] < imageEntries ? from[x] : 0;
        }
    } else if (paletteDepth) {
        // More colours than the raster's palette holds: quantise them.
        QvPalQuant palQuant;
        // If this fails the raster's pixels and palette stay unwritten, but the code still runs on
        // to the unlock and returns false.
        done = QvPalQuantInit(&palQuant);
        if (done) {
            // Zeroed because the loop below stores the raster's full palette: a 4-bit raster takes
            // 32 entries although just 16 colours are asked for.
            QvRGBA palette[rasterPaletteEntries] = {};
            QvPalQuantAddImage(&palQuant, image, 1.0f);
            QvPalQuantResolvePalette(palette, 1 << paletteDepth, &palQuant);
            for (int32_t i = 0; i < RasterPaletteEntries(format); ++i)
                StorePaletteEntry(locked.palette, static_cast<uint32_t>(i), palette[i]);
            // Comes after the palette is resolved, since the indices it writes refer to those
            // entries. They go straight into the locked raster.
            QvPalQuantMatchImage(locked.pixels, static_cast<int32_t>(locked.stride), paletteDepth, 0,
                                 &palQuant, image);
        }
        QvPalQuantTerm(&palQuant);
    } else {
        for (int32_t y = 0; y < image->height; ++y) {
            uint8_t* to = locked.pixels + y * locked.stride;
            for (int32_t x = 0; x < image->width; ++x) {
                uint32_t pixel = 0;
                // Alpha is dropped or reduced as the format demands: 1555 keeps a single bit, set
                // from 128 up.
                _qvXbColourToPixel(_qvXbImagePixelColour(image, x, y), format, &pixel);
                StorePixel(to + static_cast<int64_t>(x) * bytesPerPixel, bytesPerPixel, pixel);
            }
        }
    }
    Unlock(&locked);
    return done;
}

// Counts the shifts until the value is empty, starting from -1: 0 gives -1, 1 gives 0, 256 gives
// 8, and 300 also gives 8. For a power of two the result is its exponent.
int32_t _qvXbFindMSB(uint32_t value) {
    int32_t index = -1;
    for (; value != 0; value >>= 1) ++index;
    return index;
}
