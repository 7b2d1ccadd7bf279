/*
 * Makes image records, gives them pixel blocks, copies, masks and gamma-corrects them, and writes
 * them to and reads them from streams. _qvImageOpen has to run first: the records come from a free
 * list it builds, and the gamma tables live in the globals it publishes through imageModule;
 * _qvImageClose takes both away. A new record has no pixels. It either gets a block of its own
 * from QvImageAllocatePixels, marked by qvIMAGEALLOCATED, or points at memory the caller sets, and
 * that flag decides who frees the pixels and whether a resize moves them. Copying, masking, gamma
 * correction and writing check an image with RowsUsable before they touch its rows.
 */
#include "vandre/src/qvimage.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimagemodule.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvstream.h"

// globals stays null until _qvImageOpen has its free lists and path buffer, and goes back to null
// on close. The functions that need the free list or the gamma tables test it and refuse while it
// is null.
QvImageModule imageModule = {0, 0, nullptr};

// Starts at the size of a bare QvImage. Its currentSize is what _qvImageOpen uses as the record
// size of the image free list, so plug-ins have to be registered before then.
QvPluginRegistry imageTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvImage)));

namespace {

// Static storage handed to the free list creation in _qvImageOpen. There is one record for each
// list, so two open instances would share them.
QvFreeList imageFreeListRecord;
QvFreeList formatFreeListRecord;
// Read once, when _qvImageOpen builds the lists. A later change has no effect on lists that
// already exist.
int32_t imageEntriesPerBlock = 128;
int32_t imageBlocksToReserve = 1;
int32_t formatEntriesPerBlock = 3;
int32_t formatBlocksToReserve = 1;

// Both start sizes are in bytes and are recorded next to the buffers in the globals.
constexpr uint32_t imagePathStartSize = 256;
constexpr uint32_t scratchStartSize = 256;
// The IMAGE chunk's payload before the rows: the STRUCT header and four fields.
constexpr int64_t streamHeaderSize = 12 + 16;

// The depths the rest of the code can handle. PaletteEntries, ImageConvertDepth and the stream
// format all rely on no other depth getting past this test.
bool ValidDepth(int32_t depth) { return depth == 4 || depth == 8 || depth == 32; }

// Rounds up to whole bytes, so a 4-bit pixel still takes a byte of its own: (4 + 7) / 8 = 1, (8 +
// 7) / 8 = 1, (32 + 7) / 8 = 4. Two 4-bit pixels are never packed together.
int64_t BytesPerPixel(int32_t depth) { return (static_cast<int64_t>(depth) + 7) / 8; }

// 16 or 256 entries for the palettised depths, else none.
int32_t PaletteEntries(int32_t depth) { return depth == 4 ? 16 : depth == 8 ? 256 : 0; }

// The bytes that hold pixels in a row, without the padding that stride may add. It is 64-bit so
// that a large width times 4 cannot overflow.
int64_t RowBytes(const QvImage* image) { return BytesPerPixel(image->depth) * image->width; }

// The stride and the pixel block of an image of this size and depth; false
// when the size is negative or the block would exceed the limit.
struct BlockLayout {
    // Bytes from one row to the next, rounded up to a multiple of 4.
    int32_t stride;
    // Stride times height. It is also the offset of the palette in the block, and being a multiple
    // of 4 it keeps the palette entries aligned to 4 bytes within it.
    uint32_t pixelBytes;
    uint32_t total;  // pixels and palette
};

// Works in 64 bits and writes the layout only on success. An 8-bit image of 5 by 2 gets a stride
// of (5 + 3) & ~3 = 8, 16 pixel bytes and 256 * 4 = 1024 palette bytes, 1040 in total.
bool ComputeLayout(int32_t width, int32_t height, int32_t depth, BlockLayout* layout) {
    if (width < 0 || height < 0 || !ValidDepth(depth)) return false;
    const int64_t stride = (BytesPerPixel(depth) * width + 3) & ~static_cast<int64_t>(3);
    // Has to come before the multiplication by height, which relies on the stride being bounded.
    if (stride > qvIMAGEMAXBLOCKSIZE) return false;
    const int64_t pixels = stride * height;  // both below 2^31: no overflow
    const int64_t total = pixels + static_cast<int64_t>(PaletteEntries(depth)) * 4;
    if (total > qvIMAGEMAXBLOCKSIZE) return false;
    layout->stride = static_cast<int32_t>(stride);
    layout->pixelBytes = static_cast<uint32_t>(pixels);
    layout->total = static_cast<uint32_t>(total);
    return true;
}

// Widens both factors before multiplying, as the product of two int32_t values could overflow. The
// row number is not checked: the caller keeps it from 0 to height - 1 and has made sure the stride
// is not negative.
uint8_t* Row(const QvImage* image, int32_t row) {
    return image->cpPixels + static_cast<size_t>(row) * static_cast<size_t>(image->stride);
}

// True when every row of the image can be walked: pixels, a known depth, and
// rows that do not overlap. Raises the error otherwise.
bool RowsUsable(const QvImage* image) {
    if (image->cpPixels == nullptr) {
        QVERROR(qvIMAGEPLUGINID, E_QV_NULLP);
        return false;
    }
    if (!ValidDepth(image->depth)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEDEPTH);
        return false;
    }
    // The signs are tested first, so RowBytes works on a width that is not negative. The length of
    // the memory behind cpPixels cannot be known here: pixels set by the caller must really hold
    // height rows of stride bytes.
    if (image->width < 0 || image->height < 0 || image->stride < RowBytes(image)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return false;
    }
    return true;
}

// Rows, and for the palettised depths the palette.
bool PixelsAndPaletteUsable(const QvImage* image) {
    if (!RowsUsable(image)) return false;
    // A 32-bit image has 0 palette entries and passes with a null palette.
    if (PaletteEntries(image->depth) != 0 && image->palette == nullptr) {
        QVERROR(qvIMAGEPLUGINID, E_QV_NULLP);
        return false;
    }
    return true;
}

// Serves as a brightness for masks: red 10, green 200, blue 30 gives 200. Alpha takes no part.
uint8_t Largest(const QvRGBA& colour) {
    uint8_t largest = colour.red > colour.green ? colour.red : colour.green;
    return largest > colour.blue ? largest : colour.blue;
}

// The palette entry of an index; a 4-bit image's index is its low nibble, so
// no index reaches past the palette.
const QvRGBA& PaletteEntry(const QvImage* image, uint8_t index) {
    // The mask works because the entry counts are powers of two: in a 4-bit image index 0x13
    // becomes 0x13 & 15 = 3. Call it for depths 4 and 8 only, since a depth of 32 has 0 entries
    // and the mask would become -1.
    return image->palette[index & (PaletteEntries(image->depth) - 1)];
}

bool ImageStraightCopy(QvImage* destination, const QvImage* source) {
    // The palette is copied only when both images have one; otherwise the destination keeps what
    // it had. memmove, here and for the rows, allows source and destination to share memory.
    if (source->depth <= 8 && source->palette != nullptr && destination->palette != nullptr)
        std::memmove(destination->palette, source->palette,
                     sizeof(QvRGBA) * PaletteEntries(source->depth));
    // Copies row by row and without the padding, because the two images may have different
    // strides. The destination's padding bytes stay as they were.
    const size_t rowBytes = static_cast<size_t>(RowBytes(source));
    for (int32_t j = 0; j < source->height; ++j)
        std::memmove(Row(destination, j), Row(source, j), rowBytes);
    return true;
}

// Goes only from fewer bits to more. The caller has checked that both images have usable rows,
// equal sizes and different depths.
bool ImageConvertDepth(QvImage* destination, const QvImage* source) {
    const int32_t from = source->depth;
    const int32_t to = destination->depth;
    if (from == 4 && to == 8) {
        // Indices only: the destination keeps its palette.
        for (int32_t j = 0; j < source->height; ++j)
            std::memcpy(Row(destination, j), Row(source, j), static_cast<size_t>(source->width));
        return true;
    }
    // Each index is replaced by its palette colour, alpha included, so the source needs a palette
    // here, unlike the 4 to 8 case.
    if ((from == 4 || from == 8) && to == 32) {
        if (source->palette == nullptr) {
            QVERROR(qvIMAGEPLUGINID, E_QV_NULLP);
            return false;
        }
        for (int32_t j = 0; j < source->height; ++j) {
            const uint8_t* in = Row(source, j);
            auto* out = reinterpret_cast<QvRGBA*>(Row(destination, j));
            for (int32_t i = 0; i < source->width; ++i) out[i] = PaletteEntry(source, in[i]);
        }
        return true;
    }
    // Going down in depth would need colours to be chosen or indices to be cut, which is not done
    // here, so the copy is refused before a pixel is written.
    if (from == 32 || (from == 8 && to == 4)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEFORMAT);
        return false;
    }
    return true;
}

// Adding 0.5 rounds to the nearest integer when the value is cut to a byte. For x = 64 / 255 and
// power 0.5 the value is 127.75 + 0.5 = 128.25, which gives 128.
uint8_t GammaEntry(double x, double power) {
    const double value = std::pow(x, power) * 255.0 + 0.5;
    // A gamma of 0, below 0 or not a number must not make the conversion undefined.
    if (!(value >= 0.0)) return 0;
    // Casting a double that does not fit in a byte is undefined, so large and infinite results are
    // clamped before the cast below.
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

void GammaArray(QvRGBA* out, const QvRGBA* in, int32_t count, const uint8_t* table) {
    for (int32_t i = 0; i < count; ++i) {
        // The colour is copied before the output is written, so out and in may be the same array.
        // The callers in this code that work in place depend on that.
        const QvRGBA colour = in[i];
        out[i].red = table[colour.red];
        out[i].green = table[colour.green];
        out[i].blue = table[colour.blue];
        out[i].alpha = colour.alpha;
    }
}

// Turns a palettised image into a 32-bit one in place. The new pixels are
// made before the old ones go, so a failure leaves the image as it was.
bool ExpandToTrueColour(QvImage* image) {
    // The work is done in a temporary image whose block is then handed over. The caller's QvImage
    // pointer stays valid and the record keeps its plug-in data.
    QvImage* expanded = QvImageCreate(image->width, image->height, 32);
    if (expanded == nullptr) return false;
    if (QvImageAllocatePixels(expanded) == nullptr || QvImageCopy(expanded, image) == nullptr) {
        QvImageDestroy(expanded);
        return false;
    }
    // Frees only a block the image owns. Pixels set by the caller are merely let go of and stay
    // the caller's to free.
    if (image->flags & qvIMAGEALLOCATED) QvImageFreePixels(image);
    image->depth = 32;
    image->stride = expanded->stride;
    image->cpPixels = expanded->cpPixels;
    // The colours now stand in the pixels. A null palette is also what QvImageAllocatePixels gives
    // a 32-bit image.
    image->palette = nullptr;
    image->flags |= qvIMAGEALLOCATED;

    // The block now belongs to image. Without clearing the pointer and the flag, QvImageDestroy
    // would free the pixels that were just handed over.
    expanded->cpPixels = nullptr;
    expanded->flags &= ~qvIMAGEALLOCATED;
    QvImageDestroy(expanded);
    return true;
}

// The offset counts bytes from the start of the instance, hence the cast to unsigned char before
// the addition.
QvImageGlobals* GlobalsAt(void* instance, int32_t offset) {
    return reinterpret_cast<QvImageGlobals*>(static_cast<unsigned char*>(instance) + offset);
}

}  // namespace

// Lifetime and pixels.

QvImage* QvImageCreate(int32_t width, int32_t height, int32_t depth) {
    // The asserts only report; the test after them is what stops a bad call, so both have to cover
    // the same cases.
    QVASSERT(imageModule.numInstances);
    QVASSERT((depth == 4) || (depth == 8) || (depth == 32));
    QVASSERT((width >= 0) && (height >= 0));
    if (imageModule.globals == nullptr || !ValidDepth(depth) || width < 0 || height < 0)
        return nullptr;

    auto* image =
        static_cast<QvImage*>(QVSRCGLOBAL(objectAlloc)(QVIMAGEGLOBAL(imageFreeList), qvIMAGEHINT));
    if (image == nullptr) return nullptr;
    // The record is reused memory from a free list, so every base field is set before the plug-in
    // registry sees the image. A stride of 0 and null pixels mark an image that still needs
    // QvImageAllocatePixels or pixels from the caller.
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->cpPixels = nullptr;
    image->palette = nullptr;
    if (_qvPluginRegistryInitObject(&imageTKList, image) == nullptr) {
        // The image never reached the caller, so its record goes straight back to the list. There
        // are no pixels to free yet.
        QVSRCGLOBAL(objectFree)(QVIMAGEGLOBAL(imageFreeList), image);
        return nullptr;
    }
    return image;
}

bool QvImageDestroy(QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr || imageModule.globals == nullptr) return false;
    // The order matters: the pixels go first, then the plug-in data, and the record last, as the
    // first two steps still read it. Plug-in code therefore sees an image whose own pixels are
    // already gone. Pixels the image does not own are left alone.
    if (image->flags & qvIMAGEALLOCATED) QvImageFreePixels(image);
    _qvPluginRegistryDeInitObject(&imageTKList, image);
    QVSRCGLOBAL(objectFree)(QVIMAGEGLOBAL(imageFreeList), image);
    return true;
}

// Asks much the same as PixelsAndPaletteUsable but raises no error, so it suits a caller that just
// wants to know. An image of height 0 passes with any stride, since no row will be read.
bool _qvImagePixelsReadable(const QvImage* image) {
    if (image == nullptr || image->cpPixels == nullptr || image->width < 0 || image->height < 0)
        return false;
    if (image->depth != 4 && image->depth != 8 && image->depth != 32) return false;
    if (image->depth != 32 && image->palette == nullptr) return false;
    const int64_t rowBytes = static_cast<int64_t>(image->width) * (image->depth == 32 ? 4 : 1);
    return image->height == 0 || image->stride >= rowBytes;
}

// The image must have passed _qvImagePixelsReadable, and x must lie inside the row; neither is
// checked here.
QvRGBA _qvImageRowColour(const QvImage* image, const uint8_t* row, int32_t x) {
    QvRGBA colour = {0, 0, 0, 0};
    if (image->depth == 32)
        std::memcpy(&colour, row + static_cast<int64_t>(x) * 4, sizeof colour);
    else if (row[x] < (1 << image->depth))
        colour = image->palette[row[x]];
    return colour;
}

QvImage* QvImageAllocatePixels(QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr) return nullptr;
    QVASSERT(!(image->flags & qvIMAGEALLOCATED) && !image->cpPixels);
    // A block already there would be lost.
    if ((image->flags & qvIMAGEALLOCATED) || image->cpPixels != nullptr) return nullptr;

    BlockLayout layout;
    if (!ValidDepth(image->depth)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEDEPTH);
        return nullptr;
    }
    if (!ComputeLayout(image->width, image->height, image->depth, &layout)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }
    // Set before the allocation, so it holds the new stride even when memory runs out and the
    // image stays without pixels.
    image->stride = layout.stride;

    // One block holds the rows and then the palette, so a single free releases both. Nothing is
    // written into it here: the caller has to fill the pixels and the palette.
    auto* block = static_cast<uint8_t*>(QvMalloc(layout.total, qvIMAGEHINT));
    if (block == nullptr) {
        QVERROR(qvIMAGEPLUGINID, E_QV_NOMEM, static_cast<int>(layout.total));
        return nullptr;
    }
    image->cpPixels = block;
    image->palette = PaletteEntries(image->depth) != 0
                         ? reinterpret_cast<QvRGBA*>(block + layout.pixelBytes)
                         : nullptr;
    image->flags |= qvIMAGEALLOCATED;
    return image;
}

QvImage* QvImageFreePixels(QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr) return nullptr;
    QVASSERT(image->flags & qvIMAGEALLOCATED);
    // Pixels the image does not own are the caller's to free.
    if (!(image->flags & qvIMAGEALLOCATED)) return image;
    // The palette set up by QvImageAllocatePixels lies inside this block, which is why its pointer
    // is cleared together with the pixels. Width, height, depth and stride stay, so pixels can be
    // allocated again.
    QvFree(image->cpPixels);
    image->cpPixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~qvIMAGEALLOCATED;
    return image;
}

// Fields.

#define QVIMAGEGETTER(type, name, field, none)                                               \
    type name(const QvImage* image) {                                                        \
        QVASSERT(imageModule.numInstances);                                                  \
        QVASSERT(image);                                                                     \
        if (image == nullptr) return none;                                                   \
        return image->field;                                                                 \
    }

// The getters return the image's own pixel and palette pointers, not copies. Such a pointer goes
// stale when an owned block is freed, resized or expanded to 32 bits.
QVIMAGEGETTER(int32_t, QvImageGetWidth, width, 0)
QVIMAGEGETTER(int32_t, QvImageGetHeight, height, 0)
QVIMAGEGETTER(int32_t, QvImageGetDepth, depth, 0)
QVIMAGEGETTER(int32_t, QvImageGetStride, stride, 0)
QVIMAGEGETTER(uint8_t*, QvImageGetPixels, cpPixels, nullptr)
QVIMAGEGETTER(QvRGBA*, QvImageGetPalette, palette, nullptr)

#undef QVIMAGEGETTER

#define QVIMAGESETTER(type, name, field)                                                     \
    QvImage* name(QvImage* image, type value) {                                              \
        QVASSERT(imageModule.numInstances);                                                  \
        QVASSERT(image);                                                                     \
        if (image == nullptr) return nullptr;                                                \
        image->field = value;                                                                \
        return image;                                                                        \
    }

QVIMAGESETTER(int32_t, QvImageSetStride, stride)
QVIMAGESETTER(uint8_t*, QvImageSetPixels, cpPixels)
QVIMAGESETTER(QvRGBA*, QvImageSetPalette, palette)

#undef QVIMAGESETTER

// Resizing and copying.

QvImage* QvImageResize(QvImage* image, int32_t width, int32_t height) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT((width >= 0) && (height >= 0));
    if (image == nullptr || width < 0 || height < 0) return nullptr;

    // An image that owns its pixels gets a new block. For one that does not, only width and height
    // change, and the caller has to supply matching pixels and stride.
    if (image->flags & qvIMAGEALLOCATED) {
        if (!RowsUsable(image)) return nullptr;
        BlockLayout layout;
        if (!ComputeLayout(width, height, image->depth, &layout)) {
            QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
            return nullptr;
        }
        // The new block is complete before the old one is freed, so a failure leaves the image
        // untouched.
        auto* block = static_cast<uint8_t*>(QvMalloc(layout.total, qvIMAGEHINT));
        if (block == nullptr) {
            QVERROR(qvIMAGEPLUGINID, E_QV_NOMEM, static_cast<int>(layout.total));
            return nullptr;
        }
        QvRGBA* palette = nullptr;
        const int32_t entries = PaletteEntries(image->depth);
        if (entries != 0) {
            palette = reinterpret_cast<QvRGBA*>(block + layout.pixelBytes);
            if (image->palette != nullptr)
                std::memcpy(palette, image->palette, sizeof(QvRGBA) * entries);
        }
        // Only the part both sizes share is copied. From 4 by 4 to 6 by 2 at 8 bits, 2 rows of 4
        // bytes move while the stride goes from 4 to 8. The added columns and rows are not filled
        // here.
        const int32_t rows = height < image->height ? height : image->height;
        const int32_t columns = width < image->width ? width : image->width;
        const size_t rowBytes = static_cast<size_t>(BytesPerPixel(image->depth) * columns);
        for (int32_t j = 0; j < rows; ++j)
            std::memcpy(block + static_cast<size_t>(j) * static_cast<size_t>(layout.stride),
                        Row(image, j), rowBytes);
        // Must come after the copies: the old rows, and usually the old palette, lie in this
        // block.
        QvFree(image->cpPixels);
        image->cpPixels = block;
        image->palette = palette;
        image->stride = layout.stride;
    }
    image->width = width;
    image->height = height;
    return image;
}

QvImage* QvImageCopy(QvImage* destination, const QvImage* source) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(destination);
    QVASSERT(source);
    if (destination == nullptr || source == nullptr) return nullptr;
    QVASSERT((destination->width == source->width) && (destination->height == source->height));
    // There is no scaling or clipping, so both images must have the same size.
    if (destination->width != source->width || destination->height != source->height)
        return nullptr;
    // Palettes are not tested here. A straight copy can do without them, and the conversion to 32
    // bits checks for its own.
    if (!RowsUsable(source) || !RowsUsable(destination)) return nullptr;

    const bool copied = destination->depth == source->depth
                            ? ImageStraightCopy(destination, source)
                            : ImageConvertDepth(destination, source);
    if (!copied) return nullptr;

    // The gamma state travels with the colours, so this bit comes from the source. The other bits,
    // qvIMAGEALLOCATED among them, describe the destination's own memory and must not change.
    destination->flags = (destination->flags & ~qvIMAGEGAMMACORRECTED) |
                         (source->flags & qvIMAGEGAMMACORRECTED);
    return destination;
}

// Masks.

QvImage* QvImageMakeMask(QvImage* image) {
    // Writes each colour's largest channel into its alpha. For a palettised image that means
    // changing 16 or 256 palette entries without reading a pixel. An image of another depth, or
    // one without its palette, is returned unchanged.
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr) return nullptr;

    const int32_t entries = PaletteEntries(image->depth);
    if (entries != 0) {
        if (image->palette != nullptr)
            for (int32_t i = 0; i < entries; ++i)
                image->palette[i].alpha = Largest(image->palette[i]);
    } else if (image->depth == 32 && RowsUsable(image)) {
        for (int32_t j = 0; j < image->height; ++j) {
            auto* pixels = reinterpret_cast<QvRGBA*>(Row(image, j));
            for (int32_t i = 0; i < image->width; ++i) pixels[i].alpha = Largest(pixels[i]);
        }
    }
    return image;
}

QvImage* QvImageApplyMask(QvImage* image, const QvImage* mask) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT(mask);
    if (image == nullptr || mask == nullptr) return nullptr;

    if (image->width != mask->width || image->height != mask->height) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEMASK);
        return nullptr;
    }
    const bool palettised = image->depth == 4 || image->depth == 8;
    if (!palettised && image->depth != 32) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEFORMAT);
        return nullptr;
    }
    // Everything is checked before the image is converted, so a refusal
    // leaves it as it was.
    if (!PixelsAndPaletteUsable(image)) return nullptr;
    const bool maskKnown = ValidDepth(mask->depth);
    if (maskKnown && !PixelsAndPaletteUsable(mask)) return nullptr;

    // Pixels with the same index share one palette entry and so one alpha. Only 32-bit pixels can
    // each take their own alpha from the mask.
    if (palettised && !ExpandToTrueColour(image)) return nullptr;
    if (!maskKnown) return image;  // a mask of another depth changes nothing

    for (int32_t j = 0; j < image->height; ++j) {
        auto* pixels = reinterpret_cast<QvRGBA*>(Row(image, j));
        const uint8_t* maskRow = Row(mask, j);
        // The mask has its own stride and depth, so its row is found separately from the image's.
        // Only alpha is taken over; the image keeps its colours.
        if (mask->depth == 32) {
            const auto* maskPixels = reinterpret_cast<const QvRGBA*>(maskRow);
            for (int32_t i = 0; i < image->width; ++i) pixels[i].alpha = maskPixels[i].alpha;
        } else {
            for (int32_t i = 0; i < image->width; ++i)
                pixels[i].alpha = PaletteEntry(mask, maskRow[i]).alpha;
        }
    }
    return image;
}

// Gamma.

bool QvImageSetGamma(float gamma) {
    QVASSERT(imageModule.numInstances);
    if (imageModule.globals == nullptr) return false;
    QVIMAGEGLOBAL(gammaValue) = gamma;
    // Entry 0 is set by hand and the loop starts at 1, so black stays black for every gamma, also
    // where raising 0 to the power would give infinity.
    QVIMAGEGLOBAL(gammaTable)[0] = 0;
    QVIMAGEGLOBAL(gammaUncorrectTable)[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const double x = i / 255.0;
        // The tables use opposite powers. With a gamma of 2, entry 64 becomes 128 in the
        // correcting table and 16 in the other; with a gamma of 1 both map each value to itself.
        QVIMAGEGLOBAL(gammaTable)[i] = GammaEntry(x, 1.0 / gamma);
        QVIMAGEGLOBAL(gammaUncorrectTable)[i] = GammaEntry(x, gamma);
    }
    return true;
}

float QvImageGetGamma() {
    QVASSERT(imageModule.numInstances);
    if (imageModule.globals == nullptr) return 0.0f;
    return QVIMAGEGLOBAL(gammaValue);
}

void _qvImageGammaCorrectArrayOfRGBA(QvRGBA* out, const QvRGBA* in, int32_t count) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (imageModule.globals == nullptr || out == nullptr || in == nullptr) return;
    GammaArray(out, in, count, QVIMAGEGLOBAL(gammaTable));
}

// Undoes the correction only up to rounding, as both steps end in whole bytes. With a gamma of 2,
// 254 is corrected to 254 and then comes back as 253.
void _qvImageGammaUnCorrectArrayOfRGBA(QvRGBA* out, const QvRGBA* in, int32_t count) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (imageModule.globals == nullptr || out == nullptr || in == nullptr) return;
    GammaArray(out, in, count, QVIMAGEGLOBAL(gammaUncorrectTable));
}

QvRGBA* QvRGBAGammaCorrect(QvRGBA* colour) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(colour);
    if (imageModule.globals == nullptr || colour == nullptr) return colour;
    GammaArray(colour, colour, 1, QVIMAGEGLOBAL(gammaTable));
    return colour;
}

QvImage* QvImageGammaCorrect(QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr || imageModule.globals == nullptr) return nullptr;

    const uint8_t* table = QVIMAGEGLOBAL(gammaTable);
    if (image->depth == 4 || image->depth == 8) {
        if (image->palette == nullptr) {
            QVERROR(qvIMAGEPLUGINID, E_QV_NULLP);
            return nullptr;
        }
        // Correcting the palette changes every pixel that uses it, so the indices need no work. A
        // palette shared with other images changes for them too.
        GammaArray(image->palette, image->palette, PaletteEntries(image->depth), table);
    } else if (image->depth == 32) {
        if (!RowsUsable(image)) return nullptr;
        for (int32_t j = 0; j < image->height; ++j) {
            auto* pixels = reinterpret_cast<QvRGBA*>(Row(image, j));
            GammaArray(pixels, pixels, image->width, table);
        }
    } else {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEDEPTH);
        return nullptr;
    }
    // Records that the colours are corrected; QvImageCopy passes the bit on. It is not tested on
    // entry, so each call applies the table once more.
    image->flags |= qvIMAGEGAMMACORRECTED;
    return image;
}

// Device pixels.

uint32_t QvRGBAToPixel(const QvRGBA* colour, int32_t format) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(colour);
    // A device that cannot convert leaves 0.
    uint32_t pixel = 0;
    // The conversion belongs to the device, which supplies it through the engine's function table.
    // The result comes first in the arguments and the input second, here and in
    // QvRGBASetFromPixel.
    const QvStandardFunc convert = QVSRCGLOBAL(standardFunctions)[qvSTANDARDRGBTOPIXEL];
    if (colour != nullptr && convert != nullptr)
        convert(&pixel, const_cast<QvRGBA*>(colour), format);
    return pixel;
}

QvRGBA* QvRGBASetFromPixel(QvRGBA* colour, uint32_t pixel, int32_t format) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(colour);
    const QvStandardFunc convert = QVSRCGLOBAL(standardFunctions)[qvSTANDARDPIXELTORGB];
    // Without a converter the colour keeps its old value.
    if (colour != nullptr && convert != nullptr) convert(colour, &pixel, format);
    return colour;
}

// Plug-ins.

int32_t QvImageRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!imageModule.numInstances);
    QVASSERT(size >= 0);
    // Images already made would be too small for the new data.
    if (imageModule.numInstances != 0) return -1;
    // Returns the registry's answer; -1 above means that the module is already open and the record
    // size is fixed.
    return _qvPluginRegistryAddPlugin(&imageTKList, size, pluginId, constructCB, destructCB,
                                      copyCB);
}

int32_t QvImageGetPluginOffset(uint32_t pluginId) {
    return _qvPluginRegistryGetPluginOffset(&imageTKList, pluginId);
}

bool QvImageValidatePlugins(const QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr) return false;
    return _qvPluginRegistryValidateObject(&imageTKList, image);
}

// The IMAGE chunk.

uint32_t QvImageStreamGetSize(const QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    if (image == nullptr || image->height < 0 || image->stride < 0) return 0;
    // For the 8-bit image of 5 by 2 with stride 8 this gives 28 + 16 + 256 * 4 = 1068 bytes. A
    // 4-bit image adds 16 * 4 = 64 for its palette and a 32-bit one adds nothing.
    int64_t size = streamHeaderSize + static_cast<int64_t>(image->height) * image->stride;
    if (image->depth <= 8 && image->depth >= 0) size += (int64_t{1} << image->depth) * 4;
    // A chunk length has 32 bits. A size that does not fit is answered with 0, the same as a null
    // image.
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

const QvImage* QvImageStreamWrite(const QvImage* image, QvStream* stream) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT(stream);
    if (image == nullptr || stream == nullptr) return nullptr;
    // All checks on the image come before the first write. A failure after that point leaves a
    // partly written chunk in the stream.
    if (!PixelsAndPaletteUsable(image)) return nullptr;
    const int64_t pixelBytes = static_cast<int64_t>(image->height) * image->stride;
    if (pixelBytes > qvIMAGEMAXBLOCKSIZE) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }

    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_IMAGE, QvImageStreamGetSize(image),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    // The 16 bytes are the four int32_t fields. The rows and the palette follow outside this inner
    // chunk but count towards the size of the IMAGE chunk.
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, 16, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    const int32_t fields[4] = {image->width, image->height, image->depth, image->stride};
    if (QvStreamWriteInt32(stream, fields, sizeof fields) == nullptr) return nullptr;
    // Rows go out with their padding, so the stride written above is needed to read them back.
    if (QvStreamWrite(stream, image->cpPixels, static_cast<uint32_t>(pixelBytes)) == nullptr)
        return nullptr;
    const int32_t entries = PaletteEntries(image->depth);
    if (entries != 0 &&
        QvStreamWrite(stream, image->palette, static_cast<uint32_t>(sizeof(QvRGBA) * entries)) ==
            nullptr)
        return nullptr;
    return image;
}

QvImage* QvImageStreamRead(QvStream* stream) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr || imageModule.globals == nullptr) return nullptr;

    // The IMAGE header itself is expected to have been read already; the search starts at the
    // STRUCT chunk inside it.
    if (!QvStreamFindChunk(stream, qvID_STRUCT, nullptr, nullptr)) return nullptr;
    int32_t fields[4];
    if (QvStreamReadInt32(stream, fields, sizeof fields) == nullptr) return nullptr;
    const int32_t width = fields[0], height = fields[1], depth = fields[2];
    const int32_t storedStride = fields[3];
    // The fields come from the stream and may hold anything. The depth is checked first because
    // the size calculations below depend on it.
    if (!ValidDepth(depth)) {
        QVERROR(qvIMAGEPLUGINID, E_QV_INVIMAGEDEPTH);
        return nullptr;
    }
    if (width < 0 || height < 0 || storedStride < 0) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }
    // A stored row may differ from ours only in its padding. One shorter than
    // its pixels would let a few stored bytes stand for an image of any size.
    if (height > 0 && storedStride < BytesPerPixel(depth) * width) {
        QVMESSAGE("IMAGE rows of %d bytes cannot hold %d pixels of depth %d", storedStride, width,
                  depth);
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }

    // The stored rows and palette must all be there before the pixels are made.
    const uint64_t storedBytes = static_cast<uint64_t>(height) * storedStride +
                                 sizeof(QvRGBA) * PaletteEntries(depth);
    // Keeps a small stream with a huge width and height from causing a large allocation. The sum
    // is 64-bit, so two large fields cannot wrap it round to a small number.
    if (!_qvStreamCanGive(stream, storedBytes, "IMAGE pixels")) return nullptr;

    QvImage* image = QvImageCreate(width, height, depth);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }

    bool complete = true;
    const int32_t stride = image->stride;
    // With equal strides the rows can be read in one go, padding included. QvImageAllocatePixels
    // has already limited the block, so the byte count fits in 32 bits.
    if (stride == storedStride) {
        const uint32_t bytes = static_cast<uint32_t>(static_cast<int64_t>(height) * stride);
        complete = QvStreamRead(stream, image->cpPixels, bytes) == bytes;
    } else {
        // With a width of 5 at 8 bits our stride is 8. A stored stride of 5 reads 5 bytes and
        // clears 3; a stored stride of 16 reads 8 and skips 8. The check above ensures that kept
        // covers all the pixels.
        const int32_t kept = storedStride < stride ? storedStride : stride;
        for (int32_t j = 0; j < height && complete; ++j) {
            uint8_t* row = Row(image, j);
            complete = QvStreamRead(stream, row, static_cast<uint32_t>(kept)) ==
                       static_cast<uint32_t>(kept);
            // A short stored row leaves no stale heap bytes in the image.
            if (kept < stride) std::memset(row + kept, 0, static_cast<size_t>(stride - kept));
            if (complete && storedStride > stride)
                complete = QvStreamSkip(stream, static_cast<uint32_t>(storedStride - stride)) !=
                           nullptr;
        }
    }
    const int32_t entries = PaletteEntries(depth);
    // The palette follows the last row, so it can be read only if every row came in whole, with
    // its extra padding skipped.
    if (complete && entries != 0) {
        const uint32_t bytes = static_cast<uint32_t>(sizeof(QvRGBA) * entries);
        complete = QvStreamRead(stream, image->palette, bytes) == bytes;
    }
    if (!complete) {
        // The stream has reported where it ran out.
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}

// The module.

void QvImageSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve) {
    // Takes effect at the next _qvImageOpen. A refused call keeps the earlier sizes; 0 blocks to
    // reserve is accepted, 0 entries per block is not.
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksToReserve >= 0);
    if (entriesPerBlock <= 0 || blocksToReserve < 0) return;
    imageEntriesPerBlock = entriesPerBlock;
    imageBlocksToReserve = blocksToReserve;
}

void QvImageSetFormatFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksToReserve >= 0);
    if (entriesPerBlock <= 0 || blocksToReserve < 0) return;
    formatEntriesPerBlock = entriesPerBlock;
    formatBlocksToReserve = blocksToReserve;
}

void* _qvImageOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvImageGlobals)));
    // One instance at a time: a second would build its free lists over the
    // first one's records.
    QVASSERT(imageModule.numInstances == 0);
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvImageGlobals)) ||
        imageModule.numInstances != 0)
        return nullptr;

    imageModule.globalsOffset = offset;
    QvImageGlobals* globals = GlobalsAt(instance, offset);
    *globals = QvImageGlobals{};

    // The record size includes the data of the registered plug-ins, not just sizeof(QvImage).
    globals->imageFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(imageTKList.currentSize),
        static_cast<uint32_t>(imageEntriesPerBlock), alignof(QvImage),
        static_cast<uint32_t>(imageBlocksToReserve), &imageFreeListRecord, qvIMAGEFREELISTHINT);
    if (globals->imageFreeList == nullptr) return nullptr;

    globals->formatFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(sizeof(QvImageFormat)),
        static_cast<uint32_t>(formatEntriesPerBlock), alignof(QvImageFormat),
        static_cast<uint32_t>(formatBlocksToReserve), &formatFreeListRecord,
        qvIMAGEFORMATFREELISTHINT);
    // From here on each failure undoes what was built before it, so a refused open leaves no list
    // or buffer behind.
    if (globals->formatFreeList == nullptr) {
        QvFreeListDestroy(globals->imageFreeList);
        globals->imageFreeList = nullptr;
        return nullptr;
    }

    globals->imagePath = static_cast<char*>(QvMalloc(imagePathStartSize, qvIMAGEPATHHINT));
    if (globals->imagePath == nullptr) {
        QvFreeListDestroy(globals->formatFreeList);
        QvFreeListDestroy(globals->imageFreeList);
        *globals = QvImageGlobals{};
        return nullptr;
    }
    globals->imagePathSize = imagePathStartSize;
    globals->imagePath[0] = '\0';

    // Published before QvImageSetGamma, which returns without building the tables while globals is
    // null and asserts that there is an instance.
    imageModule.globals = globals;
    ++imageModule.numInstances;
    QvImageSetGamma(1.0f);
    globals->formatList = nullptr;

    globals->scratchMem = static_cast<char*>(QvMalloc(scratchStartSize, qvIMAGESCRATCHHINT));
    // By now the module counts as open, so this failure must also withdraw the globals pointer and
    // the instance count; otherwise later calls would use destroyed lists.
    if (globals->scratchMem == nullptr) {
        QvFree(globals->imagePath);
        QvFreeListDestroy(globals->formatFreeList);
        QvFreeListDestroy(globals->imageFreeList);
        *globals = QvImageGlobals{};
        imageModule.globals = nullptr;
        --imageModule.numInstances;
        return nullptr;
    }
    globals->scratchMemSize = scratchStartSize;
    return instance;
}

void* _qvImageClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // With no globals there is nothing to free, so closing a module that was never opened just
    // returns the instance.
    if (imageModule.globals != nullptr) {
        QvImageGlobals* globals = imageModule.globals;
        if (globals->scratchMem != nullptr) {
            QvFree(globals->scratchMem);
            globals->scratchMem = nullptr;
            globals->scratchMemSize = 0;
        }
        if (globals->imagePath != nullptr) {
            QvFree(globals->imagePath);
            globals->imagePath = nullptr;
            globals->imagePathSize = 0;
        }
        // Has to run while the globals are still published and the format free list still exists;
        // the list is destroyed right after it.
        _qvImageFormatsRelease();
        // Images still alive lose their records with the list's blocks.
        if (globals->formatFreeList != nullptr) {
            QvFreeListDestroy(globals->formatFreeList);
            globals->formatFreeList = nullptr;
        }
        if (globals->imageFreeList != nullptr) {
            QvFreeListDestroy(globals->imageFreeList);
            globals->imageFreeList = nullptr;
        }
        imageModule.globals = nullptr;
    }
    // The test keeps the count from going below 0, which would make the next _qvImageOpen refuse.
    if (imageModule.numInstances > 0) --imageModule.numInstances;
    return instance;
}
