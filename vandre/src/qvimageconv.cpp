/*
 * Moves pixels between images and rasters through the engine's table of standard functions, and
 * shrinks or stretches 32-bit images by averaging areas. Reading a file as a raster strings the
 * parts together: decode the image, ask which raster suits it, resample when the sizes differ,
 * then create the raster and fill it. The resampler works in layers, from a destination pixel to a
 * source rectangle, to spans of single rows, to clamped pixels. Its positions are 16.16 fixed
 * point held in 64 bits, and its sums are floating-point colours.
 */
#include "vandre/src/qvimageconv.h"

#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimagemodule.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr int64_t fixedOne = 65536;  // 1.0 in 16.16
constexpr uint32_t reportBufferSize = 512;

// An empty slot gives the same false as a function that fails, so callers need one test for both.
// The callers here pass the object to be filled as out and the one it is filled from as inOut.
bool CallStandard(int32_t slot, void* out, void* inOut, int32_t number) {
    const QvStandardFunc function = QVSRCGLOBAL(standardFunctions)[slot];
    return function != nullptr && function(out, inOut, number);
}

// Looks only at the pixel-format bits. A format not listed gives 0, which cannot equal the 32 that
// QvImageFindRasterFormat compares it with, so such a raster shows up in its report.
int32_t RasterPixelDepth(int32_t format) {
    switch (format & qvRASTERFORMATPIXELFORMATMASK) {
        case qvRASTERFORMAT1555:
        case qvRASTERFORMAT565:
        case qvRASTERFORMAT4444:
        case qvRASTERFORMAT16:
        case qvRASTERFORMAT555:
            return 16;
        case qvRASTERFORMATLUM8:
            return 8;
        case qvRASTERFORMAT8888:
        case qvRASTERFORMAT32:
            return 32;
        case qvRASTERFORMAT888:
        case qvRASTERFORMAT24:
            return 24;
        default:
            return 0;
    }
}

// A 32-bit image whose every row lies within its stride.
bool Readable32(const QvImage* image) {
    // The width is widened before it is multiplied: 0x40000000 pixels need 4294967296 bytes, more
    // than 32 bits hold. A stride longer than the row passes, while a negative one fails because
    // the row size is positive.
    return image != nullptr && image->depth == 32 && image->cpPixels != nullptr &&
           image->width > 0 && image->height > 0 &&
           static_cast<int64_t>(image->stride) >= static_cast<int64_t>(image->width) * 4;
}

// Pixel (x, y), each clamped into the image: the resampler's rectangles never
// reach past the last pixel, and this keeps it so whatever the rounding.
QvRGBAReal PixelReal(const QvImage* image, int64_t x, int64_t y) {
    x = x < 0 ? 0 : x >= image->width ? image->width - 1 : x;
    y = y < 0 ? 0 : y >= image->height ? image->height - 1 : y;
    QvRGBA colour;
    // With 64-bit x and y the byte offset is worked out in 64 bits, and memcpy reads the pixel
    // whatever its alignment.
    std::memcpy(&colour, image->cpPixels + y * image->stride + x * 4, sizeof colour);
    QvRGBAReal real;
    QvRGBARealFromQvRGBA(&real, &colour);
    return real;
}

void AddScaled(QvRGBAReal* sum, const QvRGBAReal& value, float scale) {
    QvRGBAReal scaled;
    QvRGBARealScale(&scaled, &value, scale);
    QvRGBARealAdd(sum, sum, &scaled);
}

float Fixed(int64_t value) { return static_cast<float>(value) / 65536.0f; }

// The average of row y's pixels over [x0, x1] (16.16, ends inclusive).
QvRGBAReal ImageResampleGetSpan(const QvImage* image, int64_t x0, int64_t x1, int64_t y) {
    // The pixel weights add up to this width, so dividing by it at the end gives the average. For
    // x0 = 0 and x1 = 131071, pixel 0 weighs 1, pixel 1 weighs 65535/65536, and the width is
    // 131071/65536.
    const float width = Fixed(x1 - x0);
    const int64_t row = y >> 16;
    int64_t pixel = x0 >> 16;
    // An empty span (a destination 65536 times the source) is its pixel.
    if (!(width > 0.0f)) return PixelReal(image, pixel, row);
    QvRGBAReal result = {0.0f, 0.0f, 0.0f, 0.0f};
    if (pixel == (x1 >> 16)) {
        AddScaled(&result, PixelReal(image, pixel, row), Fixed(x1 - x0));
    } else {
        // xNext is the left edge of the following pixel, so the first weight is the part of the
        // first pixel that lies right of x0. From x0 = 32768 that is 0.5.
        int64_t xNext = (pixel + 1) << 16;
        AddScaled(&result, PixelReal(image, pixel, row), Fixed(xNext - x0));
        ++pixel;
        // Pixels wholly inside the span count in full. The loop ends with xNext on the left edge
        // of the pixel holding x1; when x1 is exactly that edge, the last weight is 0.
        while ((xNext >> 16) != (x1 >> 16)) {
            AddScaled(&result, PixelReal(image, pixel, row), 1.0f);
            ++pixel;
            xNext += fixedOne;
        }
        AddScaled(&result, PixelReal(image, x1 >> 16, row), Fixed(x1 - xNext));
    }
    QvRGBARealScale(&result, &result, 1.0f / width);
    return result;
}

// The average of the rectangle [x0, x1] x [y0, y1] (16.16, ends inclusive).
QvRGBAReal ImageResampleGetAvgPixel(const QvImage* image, int64_t x0, int64_t x1, int64_t y0,
                                    int64_t y1) {
    // The same weighting as in a span, applied to rows. Each span is already divided by its own
    // width, so only the height is left to divide by.
    const float height = Fixed(y1 - y0);
    if (!(height > 0.0f)) return ImageResampleGetSpan(image, x0, x1, y0);
    QvRGBAReal result = {0.0f, 0.0f, 0.0f, 0.0f};
    if ((y0 >> 16) == (y1 >> 16)) {
        AddScaled(&result, ImageResampleGetSpan(image, x0, x1, y0), Fixed(y1 - y0));
    } else {
        int64_t yNext = ((y0 >> 16) + 1) << 16;
        // The span drops the fraction of the y it is given, so y0 and yNext merely select a row;
        // the fraction counts in the weight alone.
        AddScaled(&result, ImageResampleGetSpan(image, x0, x1, y0), Fixed(yNext - y0));
        while ((yNext >> 16) != (y1 >> 16)) {
            AddScaled(&result, ImageResampleGetSpan(image, x0, x1, yNext), 1.0f);
            yNext += fixedOne;
        }
        AddScaled(&result, ImageResampleGetSpan(image, x0, x1, yNext), Fixed(y1 - yNext));
    }
    QvRGBARealScale(&result, &result, 1.0f / height);
    return result;
}

// The 16.16 step of one destination pixel in source pixels; at least one unit
// so that the walk always moves.
int64_t Step(int32_t sourceSide, int32_t destinationSide) {
    // Scaling 3 pixels to 2 gives 1.5, a step of 98304. Scaling 1 to 3 truncates to 21845, so the
    // last rectangle ends at 65534, just short of the source's edge. destinationSide must not be
    // 0, which Readable32 has ruled out before QvImageResample calls this.
    const float ratio = static_cast<float>(sourceSide) / static_cast<float>(destinationSide);
    const int64_t step = static_cast<int64_t>(static_cast<double>(ratio) * 65536.0);
    // A step of 1 makes both ends of a rectangle equal, which the zero-width and zero-height
    // branches above handle without dividing by 0.
    return step < 1 ? 1 : step;
}

}  // namespace

QvImage* QvImageSetFromRaster(QvImage* image, QvRaster* raster) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT(raster);
    if (image == nullptr || raster == nullptr) return nullptr;
    if (!CallStandard(qvSTANDARDIMAGEGETRASTER, image, raster, 0)) return nullptr;
    // The mark is added only after a successful copy; on failure this function leaves the flags
    // alone.
    if (raster->privateFlags & qvRASTERGAMMACORRECTED) image->flags |= qvIMAGEGAMMACORRECTED;
    return image;
}

// The mirror of QvImageSetFromRaster: here the raster is filled and takes the mark, and the
// standard function gets the raster first.
QvRaster* QvRasterSetFromImage(QvRaster* raster, QvImage* image) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(raster);
    QVASSERT(image);
    if (image == nullptr || raster == nullptr) return nullptr;
    if (!CallStandard(qvSTANDARDRASTERSETIMAGE, raster, image, 0)) return nullptr;
    if (image->flags & qvIMAGEGAMMACORRECTED) raster->privateFlags |= qvRASTERGAMMACORRECTED;
    return raster;
}

QvImage* QvImageFindRasterFormat(QvImage* image, int32_t rasterFlags, int32_t* width,
                                 int32_t* height, int32_t* depth, int32_t* format) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT(width && height && depth && format);
    if (image == nullptr || width == nullptr || height == nullptr || depth == nullptr ||
        format == nullptr)
        return nullptr;

    // No raster is created: a zeroed record on the stack takes the answer, and the four outputs
    // are written only once the call has succeeded. A cFormat of 0x06 with a cType of 0x04 packs
    // into the format word 0x0604.
    QvRaster record;
    std::memset(&record, 0, sizeof record);
    if (!CallStandard(qvSTANDARDIMAGEFINDRASTERFORMAT, &record, image, rasterFlags)) return nullptr;
    *format = (static_cast<int32_t>(record.cFormat) << 8) | record.cType;
    *width = record.width;
    *height = record.height;
    *depth = record.depth;

    // An image's colours are 32-bit whether they sit in the pixels or in the palette, so an 8-bit
    // image counts as pixel depth 32 with palette depth 8.
    const int32_t imagePixelDepth = 32;
    const int32_t imagePaletteDepth = image->depth == 4 || image->depth == 8 ? image->depth : 0;
    const bool imagePalettised = image->palette != nullptr;
    const int32_t rasterPixelDepth = RasterPixelDepth(*format);
    const int32_t rasterPaletteDepth = (*format & qvRASTERFORMATPAL4)   ? 4
                                       : (*format & qvRASTERFORMATPAL8) ? 8
                                                                        : 0;
    const bool rasterPalettised = (*format & (qvRASTERFORMATPAL4 | qvRASTERFORMATPAL8)) != 0;
    // A difference is only reported, not treated as a failure. An 8-bit image matched with an
    // unpalettised 565 raster, for example, differs in pixel depth, palette depth and palettised
    // state, and the image is still returned.
    if (image->width != *width || image->height != *height || imagePixelDepth != rasterPixelDepth ||
        imagePaletteDepth != rasterPaletteDepth || imagePalettised != rasterPalettised) {
        char text[reportBufferSize];
        std::snprintf(text, sizeof text,
                      "Image Conversion:\nImage: width=%d height=%d pixel depth=%d palette depth=%d "
                      "palettised=%s\nRaster: width=%d height=%d pixel depth=%d palette depth=%d "
                      "palettised=%s format=0x%x",
                      image->width, image->height, imagePixelDepth, imagePaletteDepth,
                      imagePalettised ? "Yes" : "No", *width, *height, rasterPixelDepth,
                      rasterPaletteDepth, rasterPalettised ? "Yes" : "No",
                      static_cast<unsigned>(*format));
        QVMESSAGE("%s", text);
    }
    return image;
}

QvImage* QvImageResample(QvImage* destination, const QvImage* source) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(destination && source);
    if (destination == nullptr || source == nullptr) return nullptr;
    QVASSERT(destination->depth == 32);
    QVASSERT(source->depth == 32);
    if (!Readable32(destination) || !Readable32(source)) return nullptr;

    destination->flags |= source->flags & qvIMAGEGAMMACORRECTED;
    // Halving a 4-pixel row gives a step of 131072: destination pixel 0 averages 0 to 131071
    // (source pixels 0 and 1), and pixel 1 averages 131072 to 262143 (pixels 2 and 3). Taking 1
    // off the far end keeps neighbouring rectangles from overlapping.
    const int64_t stepX = Step(source->width, destination->width);
    const int64_t stepY = Step(source->height, destination->height);
    int64_t y0 = 0;
    // The positions need 64 bits: source row 40000 lies at 2621440000 in 16.16, past the 32-bit
    // signed range.
    for (int32_t j = 0; j < destination->height; ++j, y0 += stepY) {
        uint8_t* row = destination->cpPixels + static_cast<int64_t>(j) * destination->stride;
        int64_t x0 = 0;
        for (int32_t i = 0; i < destination->width; ++i, x0 += stepX) {
            const QvRGBAReal average =
                ImageResampleGetAvgPixel(source, x0, x0 + stepX - 1, y0, y0 + stepY - 1);
            QvRGBA colour;
            QvRGBAFromQvRGBAReal(&colour, &average);
            std::memcpy(row + static_cast<int64_t>(i) * 4, &colour, sizeof colour);
        }
    }
    return destination;
}

QvImage* QvImageCreateResample(const QvImage* source, int32_t width, int32_t height) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(source);
    QVASSERT(width > 0);
    QVASSERT(height > 0);
    if (source == nullptr || width <= 0 || height <= 0) return nullptr;

    QvImage* image = QvImageCreate(width, height, 32);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    QvImage* copy = nullptr;
    const QvImage* from = source;
    // Palette indices cannot be averaged, since the index midway between two others may be an
    // unrelated colour. A temporary 32-bit copy is resampled instead, and the source stays as it
    // was.
    if (source->depth != 32) {
        copy = QvImageCreate(source->width, source->height, 32);
        if (copy == nullptr || QvImageAllocatePixels(copy) == nullptr ||
            QvImageCopy(copy, source) == nullptr) {
            if (copy != nullptr) QvImageDestroy(copy);
            QvImageDestroy(image);
            return nullptr;
        }
        from = copy;
    }
    QvImage* result = QvImageResample(image, from);
    // The temporary copy is finished with whether or not the resampling worked, so it goes before
    // the result is tested.
    if (copy != nullptr) QvImageDestroy(copy);
    if (result == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}

// The caller gets the raster; the decoded image is only a step on the way and is destroyed on each
// path out, including the failures.
QvRaster* QvRasterRead(const char* fileName) {
    QVASSERT(imageModule.numInstances);
    QvImage* image = QvImageRead(fileName);
    if (image == nullptr) return nullptr;
    int32_t width = 0, height = 0, depth = 0, format = 0;
    if (QvImageFindRasterFormat(image, qvRASTERTYPENORMAL, &width, &height, &depth, &format) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    if (image->width != width || image->height != height) {
        QvImage* resampled = QvImageCreateResample(image, width, height);
        // The old image is released before the test, so neither outcome leaks it. From here on
        // image is the resampled one, and the later clean-up covers it.
        QvImageDestroy(image);
        if (resampled == nullptr) return nullptr;
        image = resampled;
    }
    QvRaster* raster = QvRasterCreate(width, height, depth, format);
    if (raster == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    QvRasterSetFromImage(raster, image);
    QvImageDestroy(image);
    return raster;
}

QvRaster* QvRasterReadMaskedRaster(const char* fileName, const char* maskName) {
    QVASSERT(imageModule.numInstances);
    QvImage* image = QvImageReadMaskedImage(fileName, maskName);
    if (image == nullptr) return nullptr;
    // Unlike QvRasterRead, this asks for no suitable format and never resamples: the raster is
    // requested at the image's own size, with depth 0 and only the raster type in the format.
    QvRaster* raster = QvRasterCreate(image->width, image->height, 0, qvRASTERTYPENORMAL);
    if (raster == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    QvRasterSetFromImage(raster, image);
    QvImageDestroy(image);
    return raster;
}
