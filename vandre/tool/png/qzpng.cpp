// Reading and writing PNG files through libpng.
#include "vandre/tool/png/qzpng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvstream.h"

namespace {

constexpr uint32_t pngHint = 0x30000 | qzPNGPLUGINID;

// What libpng's error and warning functions report against. Plain data: it
// lives in the frame that libpng's errors jump back to.
struct Context {
    const char* name;
    int32_t errorCode;  // the engine error of a failure
};

void PNGError(png_structp png, png_const_charp message) {
    const Context* context = static_cast<const Context*>(png_get_error_ptr(png));
    QVMESSAGE("PNG file %s: %s", context->name, message);
    QVERROR(qzPNGPLUGINID, context->errorCode);
    (void)message;
    png_longjmp(png, 1);
}

void PNGWarning(png_structp png, png_const_charp message) {
    const Context* context = static_cast<const Context*>(png_get_error_ptr(png));
    QVMESSAGE("PNG file %s: %s", context->name, message);
    (void)context;
    (void)message;
}

png_voidp PNGMalloc(png_structp, png_alloc_size_t size) {
    if (size > UINT32_MAX) return nullptr;
    return QvMalloc(static_cast<uint32_t>(size), pngHint);
}

void PNGFree(png_structp, png_voidp block) {
    QVASSERT(block);
    if (block != nullptr) QvFree(block);
}

void PNGRead(png_structp png, png_bytep data, png_size_t length) {
    QVASSERT(png && data);
    QvStream* stream = static_cast<QvStream*>(png_get_io_ptr(png));
    if (stream == nullptr) png_error(png, "no stream to read");
    // libpng asks for what it needs; a short read is a truncated file.
    if (length > UINT32_MAX || QvStreamRead(stream, data, static_cast<uint32_t>(length)) != length)
        png_error(png, "the file ends early");
}

void PNGWrite(png_structp png, png_bytep data, png_size_t length) {
    QvStream* stream = static_cast<QvStream*>(png_get_io_ptr(png));
    if (stream == nullptr) png_error(png, "no stream to write");
    if (length > UINT32_MAX || QvStreamWrite(stream, data, static_cast<uint32_t>(length)) == nullptr)
        png_error(png, "the file could not be written");
}

void PNGFlush(png_structp) {}

png_bytep* MakeRows(png_structp png, QvImage* image) {
    auto* rows = static_cast<png_bytep*>(
        PNGMalloc(png, static_cast<png_alloc_size_t>(image->height) * sizeof(png_bytep)));
    if (rows == nullptr) return nullptr;
    for (int32_t y = 0; y < image->height; ++y)
        rows[y] = image->cpPixels + static_cast<int64_t>(y) * image->stride;
    return rows;
}

// A grey ramp, then the file's palette and transparency over its first entries.
void SetPalette(png_structp png, png_infop info, QvImage* image) {
    const int32_t entries = 1 << image->depth;
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        image->palette[i] = {level, level, level, 255};
    }
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0 && palette != nullptr) {
        for (int32_t i = 0; i < count && i < entries; ++i)
            image->palette[i] = {palette[i].red, palette[i].green, palette[i].blue, 255};
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
        for (int32_t i = 0; i < alphaCount && i < entries; ++i) image->palette[i].alpha = alpha[i];
    }
}

// The image depth for a colour type after the transformations asked of libpng.
// Grey and RGB files with a transparent colour (a tRNS chunk) become RGBA,
// that colour alpha 0: a grey ramp palette has no room for the one 16-bit
// grey that is transparent.
int32_t AskTransforms(png_structp png, png_infop info, int colourType, int bitDepth) {
    const bool transparentColour = (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB) &&
                                   png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparentColour) {
        // Matched before 16-bit channels are stripped, so only that colour turns clear.
        png_set_tRNS_to_alpha(png);
        if (colourType == PNG_COLOR_TYPE_GRAY) png_set_gray_to_rgb(png);
    }
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    if (transparentColour) return 32;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        return 8;
    case PNG_COLOR_TYPE_RGB: png_set_filler(png, 0xFF, PNG_FILLER_AFTER); return 32;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8) {
            png_set_packing(png);
            return 4;
        }
        return 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA: png_set_gray_to_rgb(png); return 32;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 32;
    default: return 0;
    }
}

}  // namespace

QvImage* QzPNGImageRead(const char* imageName) {
    if (imageName == nullptr) {
        QVERROR(qzPNGPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, imageName);
    if (stream == nullptr) return nullptr;

    Context context = {imageName, E_QV_INVIMAGEFORMAT};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, PNGError,
                                               PNGWarning, nullptr, PNGMalloc, PNGFree);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(png != nullptr ? &png : nullptr, nullptr, nullptr);
        QvStreamClose(stream, nullptr);
        return nullptr;
    }
    // Set after the jump point and read after a jump back: volatile.
    QvImage* volatile image = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (rows != nullptr) PNGFree(png, rows);
        if (image != nullptr) QvImageDestroy(image);
        png_destroy_read_struct(&png, &info, nullptr);
        QvStreamClose(stream, nullptr);
        return nullptr;
    }

    png_set_read_fn(png, stream, PNGRead);
    png_set_user_limits(png, qzPNGMAXSIDE, qzPNGMAXSIDE);
    // A chunk's declared length is allocated before its bytes are read, so a
    // short file could ask for 2 GB: ancillary chunks the image does not use
    // are skipped unread (suggested palettes, profiles, texts), and the
    // chunks it keeps may take at most qzPNGMAXCHUNKBYTES.
    static const png_byte kUsed[] = {'P', 'L', 'T', 'E', '\0', 't', 'R', 'N', 'S', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, 2);
    png_set_chunk_malloc_max(png, qzPNGMAXCHUNKBYTES);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    const int32_t depth = AskTransforms(png, info, colourType, bitDepth);
    if (depth == 0) png_error(png, "unknown colour type");
    // The sides are capped; the block must also stay within the image limit.
    if (static_cast<uint64_t>(width) * height * 4 >= (uint64_t{1} << 31)) png_error(png, "image too large");
    png_read_update_info(png, info);

    image = QvImageCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
    if (image == nullptr) png_error(png, "no image record");
    if (QvImageAllocatePixels(image) == nullptr) png_error(png, "no memory for the pixels");
    // libpng writes whole rows: they must fit the image's.
    if (png_get_rowbytes(png, info) > static_cast<png_size_t>(image->stride))
        png_error(png, "rows larger than the image's");
    rows = MakeRows(png, image);
    if (rows == nullptr) png_error(png, "no memory for the rows");
    if (depth != 32) SetPalette(png, info, image);

    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    PNGFree(nullptr, rows);
    QvStreamClose(stream, nullptr);
    return image;
}

QvImage* QzPNGImageWrite(QvImage* image, const char* imageName) {
    if (image == nullptr || imageName == nullptr) return nullptr;
    // Refused before the file is made: libpng would refuse the header and
    // leave an empty file.
    if (image->width <= 0 || image->height <= 0) {
        QVERROR(qzPNGPLUGINID, E_QV_INVIMAGESIZE);
        QVMESSAGE("PNG file %s: an image with a side of no pixels is not written", imageName);
        return nullptr;
    }
    const bool palettised = image->depth == 4 || image->depth == 8;
    if ((palettised && image->palette == nullptr) || (!palettised && image->depth != 32) ||
        image->cpPixels == nullptr) {
        QVERROR(qzPNGPLUGINID, E_QV_INVIMAGEDEPTH);
        return nullptr;
    }
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, imageName);
    if (stream == nullptr) return nullptr;

    Context context = {imageName, E_QV_WRITE};
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &context, PNGError,
                                                PNGWarning, nullptr, PNGMalloc, PNGFree);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(png != nullptr ? &png : nullptr, nullptr);
        QvStreamClose(stream, nullptr);
        return nullptr;
    }
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (rows != nullptr) PNGFree(png, rows);
        png_destroy_write_struct(&png, &info);
        QvStreamClose(stream, nullptr);
        return nullptr;
    }

    png_set_write_fn(png, stream, PNGWrite, PNGFlush);
    const int bitDepth = image->depth == 4 ? 4 : 8;
    const int colourType = palettised ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
                 bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    png_byte alpha[256];
    if (palettised) {
        const int entries = 1 << image->depth;
        for (int i = 0; i < entries; ++i) {
            palette[i] = {image->palette[i].red, image->palette[i].green, image->palette[i].blue};
            alpha[i] = image->palette[i].alpha;
        }
        png_set_PLTE(png, info, palette, entries);
        png_set_tRNS(png, info, alpha, entries, nullptr);
    }
    png_write_info(png, info);
    png_set_packing(png);
    rows = MakeRows(png, image);
    if (rows == nullptr) png_error(png, "no memory for the rows");
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    PNGFree(png, rows);
    png_destroy_write_struct(&png, &info);
    QvStreamClose(stream, nullptr);
    return image;
}
