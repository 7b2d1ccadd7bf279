// Image and raster conversion: pixel codecs, the five conversion standard
// functions, palettising and the highest set bit.

#include "vandre/driver/xbox/xbconvrt.h"

#include <algorithm>
#include <cstring>

#include "vandre/driver/common/palquant.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr uint32_t paletteFlags = qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8;
constexpr uint32_t mipmapFlags = qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP;
constexpr int32_t lockWriteNoFetch = qvRASTERLOCKWRITE | 0x04;

uint8_t Byte(uint32_t value) { return static_cast<uint8_t>(value); }

void DeviceError(const char* text) { QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text); }

// cFormat keeps bits 8 to 15 of the format, as _qvXbImageFindRasterFormat stores them. The shift
// puts them back in place for tests against the qvRASTERFORMAT flags; anything below bit 8 is
// lost.
uint32_t RasterFormat(const QvRaster* raster) { return static_cast<uint32_t>(raster->cFormat) << 8; }

// The device's palettes hold 32 entries for 4-bit and 256 for 8-bit indices.
uint32_t RasterPaletteEntries(uint32_t format) { return (format & qvRASTERFORMATPAL4) ? 32 : 256; }

// A raster palette entry is a little-endian A8R8G8B8 word.
QvRGBA RasterPaletteColour(const uint8_t* palette, uint32_t entries, uint32_t index) {
    // A 4-bit raster still has one whole byte per pixel, so an index can exceed its 32 entries.
    // Index 40 then gives transparent black instead of reading past the palette.
    if (index >= entries) return {0, 0, 0, 0};
    // In memory the bytes run blue, green, red, alpha: the word 0x80FF4020 is stored as 20 40 FF
    // 80 and comes back as red 0xFF, green 0x40, blue 0x20, alpha 0x80.
    const uint8_t* entry = palette + static_cast<size_t>(index) * 4;
    return {entry[2], entry[1], entry[0], entry[3]};
}

// The product is taken in 64 bits, so a large y times the stride cannot overflow int32_t.
const uint8_t* ImageRow(const QvImage* image, int32_t y) {
    return image->cpPixels + static_cast<int64_t>(y) * image->stride;
}

uint8_t* RasterRow(const QvRaster* raster, int32_t y) {
    return raster->pixels + static_cast<int64_t>(y) * raster->stride;
}

// Only what both the image and the raster hold is copied.
int32_t CommonWidth(const QvRaster* raster, const QvImage* image) { return std::min(raster->width, image->width); }
// Nothing is scaled: a 64x64 image put into a 128x32 raster fills 64x32 pixels, and the rest of
// the raster keeps its contents.
int32_t CommonHeight(const QvRaster* raster, const QvImage* image) {
    return std::min(raster->height, image->height);
}

// The flag is read from the parent's extension, so a sub-raster is judged by the raster whose
// pixels it shares. A null parent gives false here, but ConversionPossible has refused it before.
bool Compressed(const QvRaster* raster) {
    const QvXboxRasterExt* ext = raster->parent != nullptr ? QvXboxRasterGetExtension(raster->parent) : nullptr;
    return ext != nullptr && ext->compressed != 0;
}

// What both transfers check first; compressedText names the refusal of a
// compressed raster.
bool ConversionPossible(const QvImage* image, const QvRaster* raster, const char* compressedText) {
    // This test comes first because Compressed dereferences the raster. Each refusal raises its
    // own error and happens before any lock is taken, so callers just return false.
    if (image == nullptr || raster == nullptr || raster->parent == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NULLP);
        return false;
    }
    if (Compressed(raster)) {
        DeviceError(compressedText);
        return false;
    }
    if (!_qvImagePixelsReadable(image)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVIMAGEFORMAT);
        return false;
    }
    return true;
}

// The locks one conversion took, given back palette first.
struct Locks {
    QvRaster* raster;
    // True only when TakeLocks took the lock itself. For a lock the caller already held it stays
    // false, so that lock survives GiveLocks.
    bool pixels;
    bool palette;
};

bool TakeLocks(QvRaster* raster, bool write, Locks* locks) {
    *locks = {raster, false, false};
    // Any lock of the caller's can be read through; only a write lock can
    // be written through.
    const uint8_t pixelBit = write ? qvRASTERPIXELLOCKEDWRITE : qvRASTERPIXELLOCKED;
    const uint8_t paletteBit = write ? qvRASTERPALETTELOCKEDWRITE : qvRASTERPALETTELOCKED;
    const int32_t mode = write ? lockWriteNoFetch : qvRASTERLOCKREAD;
    uint8_t* bits = nullptr;
    if (!(raster->privateFlags & pixelBit)) {
        if (!_qvXbRasterLock(&bits, raster, mode)) return false;
        locks->pixels = true;
    }
    if ((RasterFormat(raster) & paletteFlags) && !(raster->privateFlags & paletteBit)) {
        if (!_qvXbRasterLockPalette(&bits, raster, mode)) {
            // A false return must leave nothing locked by this call, because callers then skip
            // GiveLocks. A pixel lock the caller held beforehand is left alone.
            if (locks->pixels) _qvXbRasterUnlock(nullptr, raster, 0);
            locks->pixels = false;
            return false;
        }
        locks->palette = true;
    }
    return true;
}

void GiveLocks(Locks* locks) {
    if (locks->palette) _qvXbRasterUnlockPalette(nullptr, locks->raster, 0);
    if (locks->pixels) _qvXbRasterUnlock(nullptr, locks->raster, 0);
}

// ---------------------------------------------------------------- image from raster

bool XbImage32GetFromRaster(QvImage* image, const QvRaster* raster) {
    const uint32_t format = RasterFormat(raster);
    const int32_t width = CommonWidth(raster, image);
    const int32_t height = CommonHeight(raster, image);
    auto store = [&](int32_t x, int32_t y, const QvRGBA& colour) {
        std::memcpy(image->cpPixels + static_cast<int64_t>(y) * image->stride + static_cast<int64_t>(x) * 4, &colour,
                    sizeof colour);
    };
    switch (raster->depth) {
        case 4:
        case 8: {
            const bool palettised = (format & paletteFlags) != 0;
            const bool luminance = (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMATLUM8;
            QVASSERT(palettised || luminance);  // invalid 8 bit raster format
            if ((palettised && raster->palette == nullptr) || (!palettised && !luminance)) {
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
                return false;
            }
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = RasterRow(raster, y);
                for (int32_t x = 0; x < width; ++x)
                    store(x, y,
                          palettised ? RasterPaletteColour(raster->palette, RasterPaletteEntries(format), row[x])
                                     : QvRGBA{row[x], row[x], row[x], 255});
            }
            return true;
        }
        case 16:
        case 24:
        case 32: {
            const XbUnconvertFn unconvert = XbSelectUnconvertFn(format);
            if (unconvert == nullptr) return false;
            // A 24-bit raster uses four bytes a pixel like a 32-bit one; only 16-bit rasters take
            // two. The codec receives the pixel as a word already loaded little-endian.
            const uint32_t bytes = raster->depth == 16 ? 2 : 4;
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = RasterRow(raster, y);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* at = row + static_cast<int64_t>(x) * bytes;
                    QvRGBA colour;
                    unconvert(&colour, bytes == 2 ? LoadLE16(at) : LoadLE32(at));
                    store(x, y, colour);
                }
            }
            return true;
        }
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERDEPTH);
            return false;
    }
}

bool qvXbImage8GetFromRaster(QvImage* image, const QvRaster* raster) {
    switch (raster->depth) {
        case 8: {
            const int32_t width = CommonWidth(raster, image);
            const int32_t height = CommonHeight(raster, image);
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(image->cpPixels + static_cast<int64_t>(y) * image->stride, RasterRow(raster, y),
                            static_cast<size_t>(width));
            const uint32_t format = RasterFormat(raster);
            if ((format & paletteFlags) && raster->palette != nullptr) {
                const uint32_t entries = RasterPaletteEntries(format);
                for (uint32_t i = 0; i < 256 && i < entries; ++i)
                    image->palette[i] = RasterPaletteColour(raster->palette, entries, i);
            } else {
                // A grey ramp gives each luminance byte its colour: a pixel of 100 looks up (100,
                // 100, 100, 255). A palettised raster that has no palette gets the ramp too.
                for (uint32_t i = 0; i < 256; ++i) image->palette[i] = {Byte(i), Byte(i), Byte(i), 255};
            }
            return true;
        }
        case 16:
        case 24:
        case 32:
            DeviceError("Conversion from non palettised rasters to 8bit images is not supported");
            return false;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERDEPTH);
            return false;
    }
}

// ---------------------------------------------------------------- raster from image

bool XbRasterPalletizedSetFromImage(QvRaster* raster, QvImage* image) {
    const uint32_t format = RasterFormat(raster);
    // Recurses once at most, since the quantised image has depth 4 or 8 and skips this branch. The
    // temporary is destroyed whether or not the copy worked. A null result, for instance from a
    // depth other than 32, fails the set.
    if (image->depth != 4 && image->depth != 8) {
        // A 4-bit palette holds fewer entries than the raster's byte indices
        // could name: quantise to what the palette holds.
        QvImage* palettised = _qvXboxPalettizeImage(image, (format & qvRASTERFORMATPAL4) ? 4 : 8);
        if (palettised == nullptr) return false;
        const bool set = XbRasterPalletizedSetFromImage(raster, palettised);
        QvImageDestroy(palettised);
        return set;
    }
    const int32_t width = CommonWidth(raster, image);
    const int32_t height = CommonHeight(raster, image);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(RasterRow(raster, y), ImageRow(image, y), static_cast<size_t>(width));
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster->parent);
    // The palette is written only with mip level 0 locked. Setting another level copies indices
    // and leaves the palette alone, so that level's image has to use the palette level 0 brought.
    if (ext != nullptr && ext->lockedMipLevel == 0 && raster->palette != nullptr) {
        // The smaller of the two palettes bounds the loop: a 4-bit image in a PAL8 raster copies
        // min(16, 256) = 16 entries, an 8-bit image in a PAL4 raster min(256, 32) = 32.
        const uint32_t entries = std::min(1u << image->depth, RasterPaletteEntries(format));
        for (uint32_t i = 0; i < entries; ++i)
            StoreLE32(raster->palette + static_cast<size_t>(i) * 4, XbConvR8G8B8A8ToA8R8G8B8(&image->palette[i]));
    }
    return true;
}

// Each pixel packed by the raster format's codec into 1, 2 or 4 bytes: the
// body of the luminance, 16-bit and 24/32-bit sets.
bool XbRasterPackedSetFromImage(QvRaster* raster, const QvImage* image, uint32_t bytes) {
    // The bytes argument has to agree with the codec chosen here: the caller takes it from the
    // raster's depth, and XbRasterLum8SetFromImage passes 1. A missing codec has already been
    // reported by the selector.
    const XbConvertFn convert = XbSelectConvertFn(RasterFormat(raster));
    if (convert == nullptr) return false;
    const int32_t width = CommonWidth(raster, image);
    const int32_t height = CommonHeight(raster, image);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = ImageRow(image, y);
        uint8_t* to = RasterRow(raster, y);
        for (int32_t x = 0; x < width; ++x) {
            const QvRGBA colour = _qvImageRowColour(image, from, x);
            const uint32_t pixel = convert(&colour);
            if (bytes == 1)
                to[x] = Byte(pixel);
            else if (bytes == 2)
                StoreLE16(to + static_cast<int64_t>(x) * 2, static_cast<uint16_t>(pixel));
            else
                StoreLE32(to + static_cast<int64_t>(x) * 4, pixel);
        }
    }
    return true;
}

// Luminance comes from colours only.
bool XbRasterLum8SetFromImage(QvRaster* raster, const QvImage* image) {
    if (image->depth != 32) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVIMAGEDEPTH);
        return false;
    }
    return XbRasterPackedSetFromImage(raster, image, 1);
}

// ---------------------------------------------------------------- format choice

uint32_t XbImageFindFormat(const QvImage* image) {
    bool translucent = false;
    if (image->depth == 32) {
        // The scan stops at the first pixel whose fourth byte, its alpha, is below 255. One such
        // pixel chooses 8888 for the whole image; an image with no pixels counts as opaque.
        for (int32_t y = 0; y < image->height && !translucent; ++y)
            for (int32_t x = 0; x < image->width && !translucent; ++x)
                translucent = ImageRow(image, y)[static_cast<int64_t>(x) * 4 + 3] < 255;
        return translucent ? qvRASTERFORMAT8888 : qvRASTERFORMAT888;
    }
    const int32_t entries = 1 << image->depth;
    for (int32_t y = 0; y < image->height && !translucent; ++y)
        for (int32_t x = 0; x < image->width && !translucent; ++x) {
            // Only entries that pixels use count, so a translucent entry no pixel names leaves the
            // image opaque. The index test guards the palette read: a byte of 20 in a 4-bit image,
            // with 16 entries, is passed over.
            const uint8_t index = ImageRow(image, y)[x];
            translucent = index < entries && image->palette[index].alpha < 255;
        }
    const uint32_t palette = image->depth == 4 ? qvRASTERFORMATPAL4 : qvRASTERFORMATPAL8;
    return palette | (translucent ? qvRASTERFORMAT8888 : qvRASTERFORMAT888);
}

int32_t ClampSide(int32_t side) { return std::min(side, qvMAXTEXTURESIZE); }

int32_t PowerOfTwoDown(int32_t side) {
    // Rounds down: 300 has its top bit at 8 and gives 256, while 256 stays 256. Side 0 gives -1,
    // which must not be used as a shift count, so 0 is returned.
    const int32_t msb = _qvXbFindMSB(static_cast<uint32_t>(side));
    return msb < 0 ? 0 : 1 << msb;
}

}  // namespace

// ---------------------------------------------------------------- codecs

uint32_t _qvXbConvR8G8B8A8ToR5G5B5(const QvRGBA* c) {
    // Each shift lines the channel's top five bits up with its field and the mask drops the rest.
    // Red 0xFF, green 0x80, blue 0x08 pack to 0x7C00 | 0x0200 | 0x0001 = 0x7E01. Alpha is dropped
    // and bit 15 stays 0.
    return (c->red << 7 & 0x7C00) | (c->green << 2 & 0x03E0) | c->blue >> 3;
}
uint32_t XbConvR8G8B8A8ToR5G6B5(const QvRGBA* c) {
    // Green keeps six bits, the other two channels five: red 0xFF, green 0x80, blue 0x08 pack to
    // 0xF800 | 0x0400 | 0x0001 = 0xFC01.
    return (c->red << 8 & 0xF800) | (c->green << 3 & 0x07E0) | c->blue >> 3;
}
uint32_t XbConvR8G8B8A8ToA1R5G5B5(const QvRGBA* c) {
    // Alpha is reduced to its top bit, a threshold at 128: 127 gives 0 and 128 gives 0x8000.
    return (c->alpha << 8 & 0x8000) | (c->red << 7 & 0x7C00) | (c->green << 2 & 0x03E0) | c->blue >> 3;
}
uint32_t XbConvR8G8B8A8ToA4R4G4B4(const QvRGBA* c) {
    // Each channel keeps its upper four bits: red 0x12, green 0x34, blue 0x56, alpha 0x78 pack to
    // 0x7135.
    return (c->alpha << 8 & 0xF000) | (c->red << 4 & 0x0F00) | (c->green & 0xF0) | c->blue >> 4;
}
uint32_t XbConvR8G8B8A8ToX8R8G8B8(const QvRGBA* c) {
    // The colour's alpha is ignored and the top byte is filled, so the pixel is opaque even where
    // the word is read as A8R8G8B8.
    return 0xFF000000u | static_cast<uint32_t>(c->red) << 16 | static_cast<uint32_t>(c->green) << 8 | c->blue;
}
uint32_t XbConvR8G8B8A8ToA8R8G8B8(const QvRGBA* c) {
    // The casts matter: a uint8_t promotes to signed int, and an alpha of 0x80 or more shifted by
    // 24 would run into its sign bit.
    return static_cast<uint32_t>(c->alpha) << 24 | static_cast<uint32_t>(c->red) << 16 |
           static_cast<uint32_t>(c->green) << 8 | c->blue;
}
// The weights add up to 100, so white gives 25500 / 100 = 255 and the result always fits a byte.
// The division truncates: pure green gives 15045 / 100 = 150.
uint32_t XbConvR8G8B8A8ToL8(const QvRGBA* c) { return (c->red * 30u + c->green * 59u + c->blue * 11u) / 100u; }

// The five bits land at the top of each byte and the low three stay 0, so 0x7FFF gives 0xF8 in
// each colour, not full white. Bit 15 is ignored. Byte drops the higher fields that p << 3 drags
// along.
void XbConvR5G5B5ToR8G8B8A8(QvRGBA* c, uint32_t p) { *c = {Byte(p >> 7 & 0xF8), Byte(p >> 2 & 0xF8), Byte(p << 3), 0xFF}; }
void XbConvR5G6B5ToR8G8B8A8(QvRGBA* c, uint32_t p) { *c = {Byte(p >> 8 & 0xF8), Byte(p >> 3 & 0xFC), Byte(p << 3), 0xFF}; }
// An alpha that went through this format returns as 0 or 255: 200 comes back as 255, 100 as 0.
void XbConvA1R5G5B5ToR8G8B8A8(QvRGBA* c, uint32_t p) {
    *c = {Byte(p >> 7 & 0xF8), Byte(p >> 2 & 0xF8), Byte(p << 3), Byte((p & 0x8000) ? 0xFF : 0)};
}
// The low four bits of each channel stay 0: 0x7135 gives red 0x10, green 0x30, blue 0x50, alpha
// 0x70, and a full 0xF comes back as 0xF0.
void XbConvA4R4G4B4ToR8G8B8A8(QvRGBA* c, uint32_t p) {
    *c = {Byte(p >> 4 & 0xF0), Byte(p & 0xF0), Byte(p << 4), Byte(p >> 8 & 0xF0)};
}
void XbConvX8R8G8B8ToR8G8B8A8(QvRGBA* c, uint32_t p) { *c = {Byte(p >> 16), Byte(p >> 8), Byte(p), 0xFF}; }
void XbConvA8R8G8B8ToR8G8B8A8(QvRGBA* c, uint32_t p) { *c = {Byte(p >> 16), Byte(p >> 8), Byte(p), Byte(p >> 24)}; }
void XbConvL8ToR8G8B8A8(QvRGBA* c, uint32_t p) { *c = {Byte(p), Byte(p), Byte(p), 0xFF}; }

XbConvertFn XbSelectConvertFn(uint32_t format) {
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT1555: return XbConvR8G8B8A8ToA1R5G5B5;
        case qvRASTERFORMAT565: return XbConvR8G8B8A8ToR5G6B5;
        case qvRASTERFORMAT4444: return XbConvR8G8B8A8ToA4R4G4B4;
        case qvRASTERFORMATLUM8: return XbConvR8G8B8A8ToL8;
        case qvRASTERFORMAT8888: return XbConvR8G8B8A8ToA8R8G8B8;
        case qvRASTERFORMAT888: return XbConvR8G8B8A8ToX8R8G8B8;
        case qvRASTERFORMAT555: return _qvXbConvR8G8B8A8ToR5G5B5;
        default: QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT); return nullptr;
    }
}

XbUnconvertFn XbSelectUnconvertFn(uint32_t format) {
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT1555: return XbConvA1R5G5B5ToR8G8B8A8;
        case qvRASTERFORMAT565: return XbConvR5G6B5ToR8G8B8A8;
        case qvRASTERFORMAT4444: return XbConvA4R4G4B4ToR8G8B8A8;
        case qvRASTERFORMATLUM8: return XbConvL8ToR8G8B8A8;
        case qvRASTERFORMAT8888:
        // Reading accepts this layout and treats it as A8R8G8B8, while XbSelectConvertFn has no
        // codec for it and reports an error.
        case qvRASTERFORMAT32: return XbConvA8R8G8B8ToR8G8B8A8;
        case qvRASTERFORMAT888: return XbConvX8R8G8B8ToR8G8B8A8;
        case qvRASTERFORMAT555: return XbConvR5G5B5ToR8G8B8A8;
        default: QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT); return nullptr;
    }
}

// ---------------------------------------------------------------- standard functions

bool _qvXbRGBToPixel(void* out, void* inOut, int32_t number) {
    if (out == nullptr || inOut == nullptr) return false;
    const uint32_t format = static_cast<uint32_t>(number);
    // The default format has no case in the selector and would raise an error there, so it is
    // taken as A8R8G8B8 first. _qvXbPixelToRGB makes the same choice, so a colour converted both
    // ways under the plain default format comes back unchanged.
    const XbConvertFn convert = (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMATDEFAULT
                                    ? XbConvR8G8B8A8ToA8R8G8B8
                                    : XbSelectConvertFn(format);
    if (convert == nullptr) return false;
    *static_cast<uint32_t*>(out) = convert(static_cast<const QvRGBA*>(inOut));
    return true;
}

bool _qvXbPixelToRGB(void* out, void* inOut, int32_t number) {
    if (out == nullptr || inOut == nullptr) return false;
    const uint32_t format = static_cast<uint32_t>(number);
    const uint32_t pixel = *static_cast<const uint32_t*>(inOut);
    // A palettised pixel word already holds the colour's bytes.
    if (format & qvRASTERFORMATPAL8) {
        std::memcpy(out, &pixel, sizeof pixel);
        return true;
    }
    const XbUnconvertFn unconvert = (format & qvRASTERFORMATPIXELFORMATMASK) == qvRASTERFORMATDEFAULT
                                        ? XbConvA8R8G8B8ToR8G8B8A8
                                        : XbSelectUnconvertFn(format);
    if (unconvert == nullptr) return false;
    unconvert(static_cast<QvRGBA*>(out), pixel);
    return true;
}

bool _qvXbImageGetFromRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* image = static_cast<QvImage*>(out);
    auto* raster = static_cast<QvRaster*>(inOut);
    if (!ConversionPossible(image, raster, "Conversion from compressed rasters is not supported.")) return false;
    if (image->depth != 32 && image->depth != 8) {
        DeviceError("Conversion from rasters to 4bit images is not supported");
        return false;
    }
    Locks locks;
    // Taken after the argument checks and matched by GiveLocks whatever the conversion returns.
    // When TakeLocks fails, it has already given back what it took.
    if (!TakeLocks(raster, false, &locks)) return false;
    const bool done = image->depth == 32 ? XbImage32GetFromRaster(image, raster) : qvXbImage8GetFromRaster(image, raster);
    GiveLocks(&locks);
    return done;
}

bool _qvXbRasterSetFromImage(void* out, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(out);
    auto* image = static_cast<QvImage*>(inOut);
    if (!ConversionPossible(image, raster, "Conversion to compressed rasters is not supported.")) return false;
    const uint32_t format = RasterFormat(raster);
    const uint32_t layout = format & qvRASTERFORMATPIXELFORMATMASK;
    QVASSERT(layout != qvRASTERFORMAT16 && layout != qvRASTERFORMAT24 && layout != qvRASTERFORMAT32);
    // XbSelectConvertFn has no codec for these three layouts; refusing them here keeps the raster
    // from being locked for nothing.
    if (layout == qvRASTERFORMAT16 || layout == qvRASTERFORMAT24 || layout == qvRASTERFORMAT32) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
        return false;
    }
    Locks locks;
    if (!TakeLocks(raster, true, &locks)) return false;
    bool done = false;
    switch (raster->depth) {
        case 4:
        case 8:
            if (format & paletteFlags) {
                done = XbRasterPalletizedSetFromImage(raster, image);
            } else if (layout == qvRASTERFORMATLUM8) {
                done = XbRasterLum8SetFromImage(raster, image);
            } else {
                QVASSERT(false && "undefined 8 bit raster format");
                QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            }
            break;
        case 16: done = XbRasterPackedSetFromImage(raster, image, 2); break;
        case 24:
        case 32: done = XbRasterPackedSetFromImage(raster, image, 4); break;
        default: QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERDEPTH); break;
    }
    GiveLocks(&locks);
    return done;
}

bool _qvXbImageFindRasterFormat(void* out, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(out);
    const auto* image = static_cast<const QvImage*>(inOut);
    if (raster == nullptr || image == nullptr) {
        QVERROR(qvDEVICEPLUGINID, E_QV_NULLP);
        return false;
    }
    if (!_qvImagePixelsReadable(image)) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVIMAGEFORMAT);
        return false;
    }
    const uint32_t flags = static_cast<uint32_t>(number);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 0;
    if (!_qvXbGetRasterFormat(raster, flags)) return false;
    // Depth 0 lets the raster's creation take the depth of the chosen format.
    raster->depth = 0;
    const uint32_t found = XbImageFindFormat(image);
    uint32_t format;
    switch (flags & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
            QVASSERT(!(flags & mipmapFlags));
            raster->width = ClampSide(raster->width);
            raster->height = ClampSide(raster->height);
            // Normal rasters cannot be palettised: 4- and 8-bit images go in
            // as colours, their palette applied on the way.
            format = (flags & qvRASTERFORMATMASK & ~mipmapFlags) | (found & ~paletteFlags);
            break;
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA:
            return true;
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE:
            // Clamped first, then rounded down: a 300x200 image describes a 256x128 raster. A
            // later set from the same image crops it to that size.
            raster->width = PowerOfTwoDown(ClampSide(raster->width));
            raster->height = PowerOfTwoDown(ClampSide(raster->height));
            // Unlike normal rasters, only the mipmap flags of the request survive; the pixel
            // format comes from the image.
            format = (flags & mipmapFlags) | found;
            // Nor can camera textures.
            if ((flags & qvRASTERTYPEMASK) == qvRASTERTYPECAMERATEXTURE) format &= ~paletteFlags;
            break;
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERFORMAT);
            return false;
    }
    raster->cFormat = static_cast<uint8_t>(format >> 8);
    return true;
}

QvImage* _qvXboxPalettizeImage(QvImage* image, int32_t depth) {
    QVASSERT(image && image->depth == 32);
    QVASSERT(depth == 4 || depth == 8);
    if (image == nullptr || image->depth != 32 || (depth != 4 && depth != 8)) return nullptr;
    // The caller owns the result and has to destroy it with QvImageDestroy; the failure paths
    // below destroy it here and return null.
    QvImage* palettised = QvImageCreate(image->width, image->height, depth);
    if (palettised == nullptr) return nullptr;
    if (QvImageAllocatePixels(palettised) == nullptr) {
        QvImageDestroy(palettised);
        return nullptr;
    }
    QvPalQuant palQuant;
    if (!QvPalQuantInit(&palQuant)) {
        QvImageDestroy(palettised);
        return nullptr;
    }
    // The order matters: the image's colours have to be added before a palette can be resolved
    // from them, and the pixels are matched after that. QvPalQuantTerm comes last because the
    // matching still uses palQuant.
    QvPalQuantAddImage(&palQuant, image, 1.0f);
    // The shift asks for 16 or 256 colours, so a PAL4 raster gets 16 of its 32 entries filled from
    // a quantised image.
    QvPalQuantResolvePalette(palettised->palette, 1 << depth, &palQuant);
    QvPalQuantMatchImage(palettised->cpPixels, palettised->stride, depth, 0, &palQuant, image);
    QvPalQuantTerm(&palQuant);
    return palettised;
}

int32_t _qvXbFindMSB(uint32_t n) {
    // Starting at -1 makes zero, which has no set bit, return -1. The input 1 gives 0, and 300
    // (binary 100101100) gives 8 after nine rounds.
    int32_t index = -1;
    for (; n != 0; n >>= 1) ++index;
    return index;
}
