/*
 * Checks the conversions between images and rasters, from single pixels up to whole pictures. The
 * pixel codecs and the format choice are tested alone first; the later tests then send an image
 * into a raster with _qvXbRasterSetFromImage, fetch it back with _qvXbImageGetFromRaster and
 * compare what survived. Expected colours therefore contain the loss of the raster's format.
 * Refusals are checked through the pending error text, the debug report and the lock flags left on
 * the raster.
 */
#include "vandre/driver/xbox/xbconvrt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/d3dtypes.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"

namespace {

namespace gfx = platform::gfx;
using ::testing::HasSubstr;

// Owns the images and rasters its helpers hand out, so tests can pass them inline as temporaries
// without freeing them.
class XbConvrtTest : public test::StartedEngineTest {
protected:
    // Both lists are emptied before the base class tears the engine down.
    void TearDown() override {
        for (QvImage* image : m_images) QvImageDestroy(image);
        for (QvRaster* raster : m_rasters) QvRasterDestroy(raster);
        test::StartedEngineTest::TearDown();
    }

    QvImage* Image(int32_t width, int32_t height, int32_t depth) {
        QvImage* image = QvImageCreate(width, height, depth);
        EXPECT_NE(QvImageAllocatePixels(image), nullptr);
        m_images.push_back(image);
        return image;
    }

    // Fills the image row by row and starts the list again when it runs out, so one colour gives a
    // uniform image. At width 4, index 5 lands at x 1, y 1. Rows are stepped by the stride, which
    // need not equal width times 4.
    QvImage* Image32(int32_t width, int32_t height, const std::vector<QvRGBA>& colours) {
        QvImage* image = Image(width, height, 32);
        for (int32_t i = 0; i < width * height; ++i)
            std::memcpy(image->cpPixels + (i / width) * image->stride + (i % width) * 4, &colours[i % colours.size()], 4);
        return image;
    }

    QvRaster* Raster(int32_t width, int32_t height, int32_t flags) {
        QvRaster* raster = QvRasterCreate(width, height, 0, flags);
        EXPECT_NE(raster, nullptr);
        // A failed creation is recorded above but not kept, so TearDown never destroys a null
        // raster.
        if (raster != nullptr) m_rasters.push_back(raster);
        return raster;
    }

    // Valid for 32-bit images only, since it steps four bytes per pixel.
    static QvRGBA At(const QvImage* image, int32_t x, int32_t y) {
        QvRGBA colour;
        std::memcpy(&colour, image->cpPixels + y * image->stride + x * 4, 4);
        return colour;
    }

private:
    std::vector<QvImage*> m_images;
    std::vector<QvRaster*> m_rasters;
};

MATCHER_P4(IsColour, r, g, b, a, "") {
    return arg.red == r && arg.green == g && arg.blue == b && arg.alpha == a;
}

TEST_F(XbConvrtTest, CodecsPackAndUnpackWithoutReplicatingLowBits) {
    struct Case {
        uint32_t format;
        QvRGBA colour;
        uint32_t pixel;
        QvRGBA back;
    };
    // Packing drops low bits and unpacking leaves them zero: 255 becomes 31 in five bits and
    // returns as 248, and 132 becomes 16 and returns as 128. In 1555 alpha is a threshold, set at
    // 128 and clear at 127, and returns as 255 or 0. In 4444 the value 0x9F81 reads as alpha 9,
    // red F, green 8, blue 1. 888 ignores the incoming alpha and stores 0xFF.
    const Case cases[] = {
        {qvRASTERFORMAT565, {255, 255, 255, 255}, 0xFFFF, {248, 252, 248, 255}},
        {qvRASTERFORMAT1555, {255, 132, 24, 128}, 0x8000 | 31 << 10 | 16 << 5 | 3, {248, 128, 24, 255}},
        {qvRASTERFORMAT1555, {255, 132, 24, 127}, 31 << 10 | 16 << 5 | 3, {248, 128, 24, 0}},
        {qvRASTERFORMAT555, {255, 132, 24, 0}, 31 << 10 | 16 << 5 | 3, {248, 128, 24, 255}},
        {qvRASTERFORMAT4444, {0xFF, 0x88, 0x11, 0x99}, 0x9F81, {0xF0, 0x80, 0x10, 0x90}},
        {qvRASTERFORMATLUM8, {255, 0, 0, 9}, 76, {76, 76, 76, 255}},
        {qvRASTERFORMATLUM8, {0, 255, 0, 9}, 150, {150, 150, 150, 255}},
        {qvRASTERFORMATLUM8, {0, 0, 255, 9}, 28, {28, 28, 28, 255}},
        {qvRASTERFORMAT8888, {1, 2, 3, 4}, 0x04010203, {1, 2, 3, 4}},
        {qvRASTERFORMATDEFAULT, {1, 2, 3, 4}, 0x04010203, {1, 2, 3, 4}},
        {qvRASTERFORMAT888, {1, 2, 3, 4}, 0xFF010203, {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        // Cleared first because the comparison covers 32 bits while a 565 pixel fills 16 and a
        // luminance pixel 8.
        uint32_t pixel = 0;
        QvRGBA colour = c.colour;
        ASSERT_TRUE(_qvXbRGBToPixel(&pixel, &colour, static_cast<int32_t>(c.format))) << c.format;
        EXPECT_EQ(pixel, c.pixel) << c.format;
        QvRGBA back = {};
        ASSERT_TRUE(_qvXbPixelToRGB(&back, &pixel, static_cast<int32_t>(c.format))) << c.format;
        EXPECT_THAT(back, IsColour(c.back.red, c.back.green, c.back.blue, c.back.alpha)) << c.format;
    }
    // qvRASTERFORMAT32 unpacks as 8888; the 8-bit palette flag copies the word.
    uint32_t pixel = 0x80402010;
    QvRGBA back = {};
    ASSERT_TRUE(_qvXbPixelToRGB(&back, &pixel, qvRASTERFORMAT32));
    EXPECT_THAT(back, IsColour(0x40, 0x20, 0x10, 0x80));
    ASSERT_TRUE(_qvXbPixelToRGB(&back, &pixel, qvRASTERFORMATPAL8 | qvRASTERFORMAT888));
    EXPECT_THAT(back, IsColour(0x10, 0x20, 0x40, 0x80));
}

TEST_F(XbConvrtTest, FormatsOutsideTheCodecTableAreRefused) {
    for (uint32_t format : {0x0700u, 0x0800u, 0x0B00u, 0x0F00u}) {
        // The 7 must still be there afterwards: a refused format writes no pixel.
        uint32_t pixel = 7;
        QvRGBA colour = {1, 2, 3, 4};
        EXPECT_FALSE(_qvXbRGBToPixel(&pixel, &colour, static_cast<int32_t>(format))) << format;
        EXPECT_EQ(PendingErrorText(), "0/8000000D") << format;
        EXPECT_EQ(pixel, 7u);
    }
    uint32_t pixel = 0;
    QvRGBA colour = {};
    EXPECT_FALSE(_qvXbPixelToRGB(&colour, &pixel, 0x0800));
    EXPECT_EQ(PendingErrorText(), "0/8000000D");
}

TEST_F(XbConvrtTest, FindMSB) {
    // Zero has no set bit and gives -1. 1023 and 1024 lie on either side of a power of two, so
    // they give 9 and 10.
    const std::pair<uint32_t, int32_t> cases[] = {{0, -1}, {1, 0}, {1023, 9}, {1024, 10}, {0x80000000u, 31}};
    for (const auto& [n, msb] : cases) EXPECT_EQ(_qvXbFindMSB(n), msb) << n;
}

TEST_F(XbConvrtTest, FormatChoiceSizesByTypeAndScansForAlpha) {
    // Flags go in; the want fields are the size and format the raster record must then hold.
    struct Case {
        int32_t width, height, depth;
        int32_t flags;
        int32_t wantWidth, wantHeight;
        uint32_t wantFormat;
    };
    // Textures shrink to the power of two at or below each side, so 300 by 200 becomes 256 by 128,
    // while a normal raster keeps that size. A width of 5000 comes down to 4096 for both types. A
    // mipmap request stays in the chosen format.
    const Case cases[] = {
        {300, 200, 32, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP, 256, 128, qvRASTERFORMATMIPMAP | qvRASTERFORMAT888},
        {300, 200, 32, qvRASTERTYPENORMAL, 300, 200, qvRASTERFORMAT888},
        {5000, 2, 32, qvRASTERTYPETEXTURE, 4096, 2, qvRASTERFORMAT888},
        {5000, 2, 32, qvRASTERTYPENORMAL, 4096, 2, qvRASTERFORMAT888},
        // A palettised image keeps its palette only on a plain texture.
        {8, 8, 8, qvRASTERTYPETEXTURE, 8, 8, qvRASTERFORMATPAL8 | qvRASTERFORMAT888},
        {8, 8, 4, qvRASTERTYPETEXTURE, 8, 8, qvRASTERFORMATPAL4 | qvRASTERFORMAT888},
        {8, 8, 8, qvRASTERTYPENORMAL, 8, 8, qvRASTERFORMAT888},
        {8, 8, 8, qvRASTERTYPECAMERATEXTURE, 8, 8, qvRASTERFORMAT888},
    };
    for (const Case& c : cases) {
        QvImage* image = Image(c.width, c.height, c.depth);
        // Makes each pixel or palette entry opaque, so the scan for alpha has to end at 888.
        // Translucent images are tested after the loop.
        if (c.depth == 32)
            std::memset(image->cpPixels, 0xFF, static_cast<size_t>(image->stride) * c.height);
        else
            for (int32_t i = 0; i < (1 << c.depth); ++i) image->palette[i] = {1, 2, 3, 255};
        QvRaster record = {};
        ASSERT_TRUE(_qvXbImageFindRasterFormat(&record, image, c.flags)) << c.width << " " << c.flags;
        EXPECT_EQ(record.width, c.wantWidth) << c.width << " " << c.flags;
        EXPECT_EQ(record.height, c.wantHeight) << c.width << " " << c.flags;
        // The record keeps the format bits shifted down by 8, so they are shifted back before the
        // comparison.
        EXPECT_EQ(static_cast<uint32_t>(record.cFormat) << 8, c.wantFormat) << c.width << " " << c.flags;
    }
    // Only the last pixel is translucent: still 8888. An unused translucent
    // palette entry does not count; a used one does.
    QvImage* image = Image32(3, 3, {{9, 9, 9, 255}});
    // The alpha byte of pixel (2, 2): two rows down, two pixels of four bytes across, fourth byte.
    // The scan has to reach the very last pixel to find it, and 254 is already enough to need an
    // alpha channel.
    image->cpPixels[2 * image->stride + 2 * 4 + 3] = 254;
    QvRaster record = {};
    ASSERT_TRUE(_qvXbImageFindRasterFormat(&record, image, qvRASTERTYPETEXTURE));
    EXPECT_EQ(record.cFormat << 8, qvRASTERFORMAT8888);
    QvImage* indexed = Image(2, 2, 8);
    for (int32_t i = 0; i < 256; ++i) indexed->palette[i] = {0, 0, 0, 255};
    indexed->palette[7].alpha = 0;
    ASSERT_TRUE(_qvXbImageFindRasterFormat(&record, indexed, qvRASTERTYPETEXTURE));
    EXPECT_EQ(record.cFormat << 8, qvRASTERFORMATPAL8 | qvRASTERFORMAT888);
    // Pixel (1, 1) now uses entry 7, the one translucent entry, and the choice moves from 888 to
    // 8888.
    indexed->cpPixels[indexed->stride + 1] = 7;
    ASSERT_TRUE(_qvXbImageFindRasterFormat(&record, indexed, qvRASTERTYPETEXTURE));
    EXPECT_EQ(record.cFormat << 8, qvRASTERFORMATPAL8 | qvRASTERFORMAT8888);
    // Z-buffers and cameras keep the size; an unknown type is refused.
    ASSERT_TRUE(_qvXbImageFindRasterFormat(&record, Image32(300, 200, {{0, 0, 0, 0}}), qvRASTERTYPECAMERA));
    EXPECT_EQ(record.width, 300);
    EXPECT_FALSE(_qvXbImageFindRasterFormat(&record, image, 3));
    EXPECT_EQ(PendingErrorText(), "0/8000000D");
}

TEST_F(XbConvrtTest, ColourRastersGoBothWaysThroughTheirCodec) {
    // Six colours for eight pixels: white is at (0, 0) and the half-transparent red, index 5, at
    // (1, 1), the two places read back below.
    QvImage* image = Image32(4, 2, {{255, 255, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                    {255, 0, 0, 128}});
    struct Case {
        int32_t format;
        QvRGBA white, red;
    };
    // Red's alpha of 128 survives in 8888 alone; 1555 raises it to 255 and the others have no
    // alpha. White gives luminance 255 although the separate channels give 76, 150 and 28, which
    // add up to 254, so the fraction is dropped after the sum.
    const Case cases[] = {
        {qvRASTERFORMAT565, {248, 252, 248, 255}, {248, 0, 0, 255}},
        {qvRASTERFORMAT1555, {248, 248, 248, 255}, {248, 0, 0, 255}},
        {qvRASTERFORMAT8888, {255, 255, 255, 255}, {255, 0, 0, 128}},
        {qvRASTERFORMAT888, {255, 255, 255, 255}, {255, 0, 0, 255}},
        {qvRASTERFORMATLUM8, {255, 255, 255, 255}, {76, 76, 76, 255}},
    };
    for (const Case& c : cases) {
        QvRaster* raster = Raster(4, 2, qvRASTERTYPETEXTURE | c.format);
        ASSERT_TRUE(_qvXbRasterSetFromImage(raster, image, 0)) << c.format;
        QvImage* back = Image(4, 2, 32);
        ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0)) << c.format;
        EXPECT_THAT(At(back, 0, 0), IsColour(c.white.red, c.white.green, c.white.blue, c.white.alpha)) << c.format;
        EXPECT_THAT(At(back, 1, 1), IsColour(c.red.red, c.red.green, c.red.blue, c.red.alpha)) << c.format;
        // The test never locked the raster, so a lock still set here would be one that the
        // conversion took and kept.
        EXPECT_EQ(raster->privateFlags & qvRASTERPIXELLOCKED, 0) << c.format;
    }
}

TEST_F(XbConvrtTest, OnlyWhatBothHoldIsCopied) {
    // A larger image into a smaller raster and back into a larger image:
    // nothing past either edge is touched.
    QvImage* big = Image32(8, 8, {{10, 20, 30, 255}});
    QvRaster* raster = Raster(4, 4, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    ASSERT_TRUE(_qvXbRasterSetFromImage(raster, big, 0));
    // The value 1 marks pixels the copy must not reach. (3, 3) is the last pixel inside the
    // raster, and (4, 3) and (3, 4) are the first ones beyond its right and lower edges.
    QvImage* back = Image32(8, 8, {{1, 1, 1, 1}});
    ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0));
    EXPECT_THAT(At(back, 3, 3), IsColour(10, 20, 30, 255));
    EXPECT_THAT(At(back, 4, 3), IsColour(1, 1, 1, 1));
    EXPECT_THAT(At(back, 3, 4), IsColour(1, 1, 1, 1));
}

TEST_F(XbConvrtTest, PalettisedRastersQuantiseToWhatTheirPaletteHolds) {
    std::vector<QvRGBA> colours;
    // 64 distinct colours with red rising and green falling by 4 each step. That is more than a
    // 16-entry palette holds and fewer than 256.
    for (int32_t i = 0; i < 64; ++i) colours.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 4), 0, 255});
    QvImage* image = Image32(8, 8, colours);
    for (int32_t flag : {qvRASTERFORMATPAL4, qvRASTERFORMATPAL8}) {
        QvRaster* raster = Raster(8, 8, qvRASTERTYPETEXTURE | flag | qvRASTERFORMAT888);
        ASSERT_TRUE(_qvXbRasterSetFromImage(raster, image, 0)) << flag;
        // The raster is locked to look at the raw indices, which the conversion back to 32 bits
        // would hide.
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        uint8_t highest = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) highest = std::max(highest, pixels[y * raster->stride + x]);
        QvRasterUnlock(raster);
        // A 4-bit palette ends at index 15. With 8 bits there are 64 colours to store, so no index
        // should reach 64.
        EXPECT_LT(highest, flag == qvRASTERFORMATPAL4 ? 16 : 64) << flag;
        QvImage* back = Image(8, 8, 32);
        ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0));
        // Sixteen entries for 64 colours means about four neighbours share one, and four
        // neighbours span 12, which fits within 16. The larger palette has room for each colour,
        // so it may be off by one step of 4 at most.
        const int32_t tolerance = flag == qvRASTERFORMATPAL4 ? 16 : 4;
        for (int32_t i = 0; i < 64; ++i) {
            const QvRGBA got = At(back, i % 8, i / 8);
            EXPECT_NEAR(got.red, colours[i].red, tolerance) << flag << " " << i;
            EXPECT_NEAR(got.green, colours[i].green, tolerance) << flag << " " << i;
        }
    }
}

TEST_F(XbConvrtTest, AnIndexedImageCopiesIndicesAndPaletteOnlyAtLevelZero) {
    QvImage* image = Image(4, 4, 8);
    // Red equals the index, so a palette entry read back later shows which table it came from.
    for (int32_t i = 0; i < 256; ++i) image->palette[i] = {static_cast<uint8_t>(i), 0x20, 0x30, 0xF0};
    for (int32_t i = 0; i < 16; ++i) image->cpPixels[(i / 4) * image->stride + i % 4] = static_cast<uint8_t>(i * 3);
    // The mipmap flag provides the 2 by 2 level that is locked further down.
    QvRaster* raster = Raster(4, 4, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8 | qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP);
    ASSERT_TRUE(_qvXbRasterSetFromImage(raster, image, 0));
    QvImage* back = Image(4, 4, 8);
    ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0));
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(back->cpPixels[(i / 4) * back->stride + i % 4], i * 3);
    EXPECT_THAT(back->palette[5], IsColour(5, 0x20, 0x30, 0xF0));

    // Level 1 locked by the caller: its indices change, the palette not.
    for (int32_t i = 0; i < 256; ++i) image->palette[i] = {0, 0, 0, 0};
    QvImage* small = Image(2, 2, 8);
    // The small image carries the zeroed palette. If the conversion stored it, entry 5 would come
    // back as zeros instead of its old colour.
    std::memcpy(small->palette, image->palette, 256 * 4);
    // A raster the caller has already locked is written at that level, so this lock is what
    // selects level 1. The caller keeps the lock and releases it after the conversion.
    ASSERT_NE(QvRasterLock(raster, 1, qvRASTERLOCKWRITE), nullptr);
    ASSERT_TRUE(_qvXbRasterSetFromImage(raster, small, 0));
    QvRasterUnlock(raster);
    ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0));
    EXPECT_THAT(back->palette[5], IsColour(5, 0x20, 0x30, 0xF0));
}

TEST_F(XbConvrtTest, AnEightBitImageOfALuminanceRasterGetsTheGreyRamp) {
    QvRaster* raster = Raster(2, 2, qvRASTERTYPETEXTURE | qvRASTERFORMATLUM8);
    // Pure green packs to luminance 150, as in the codec table.
    ASSERT_TRUE(_qvXbRasterSetFromImage(raster, Image32(2, 2, {{0, 255, 0, 255}}), 0));
    QvImage* back = Image(2, 2, 8);
    ASSERT_TRUE(_qvXbImageGetFromRaster(back, raster, 0));
    // The luminance is copied as the index, and entry n of the ramp is the grey n, so the 8-bit
    // image shows the same brightness as the raster.
    EXPECT_EQ(back->cpPixels[0], 150);
    EXPECT_THAT(back->palette[0], IsColour(0, 0, 0, 255));
    EXPECT_THAT(back->palette[200], IsColour(200, 200, 200, 255));
}

TEST_F(XbConvrtTest, RefusedConversionsSayWhyAndReleaseTheirLocks) {
    QvRaster* colour = Raster(2, 2, qvRASTERTYPETEXTURE | qvRASTERFORMAT565);
    QvRaster* luminance = Raster(2, 2, qvRASTERTYPETEXTURE | qvRASTERFORMATLUM8);
    // Created without storage, because the compressed format has to be in the extension before the
    // native texture is made. The 4 by 4 size is one DXT1 block.
    QvRaster* compressed = Raster(4, 4, qvRASTERTYPETEXTURE | qvXBRASTERNOTALLOCATED);
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(compressed);
    ext->compressed = gfx::D3DFMT_DXT1;
    ASSERT_TRUE(_qvXbRasterNativeCreate(compressed, gfx::D3DFMT_DXT1, 1));
    // The raster has its texture now, so the flag that says otherwise is taken off again.
    compressed->cFlags &= static_cast<uint8_t>(~qvXBRASTERNOTALLOCATED);
    // A null text means that the case checks the error and the locks but no debug report.
    struct Case {
        const char* what;
        bool toRaster;
        QvRaster* raster;
        QvImage* image;
        const char* error;
        const char* text;
    };
    // The last row is the opposite direction of the grey ramp test: a luminance raster can be read
    // into an 8-bit image, but it cannot be set from one.
    const Case cases[] = {
        {"from compressed", false, compressed, Image(4, 4, 32), "40C/2",
         "Conversion from compressed rasters is not supported."},
        {"to compressed", true, compressed, Image(4, 4, 32), "40C/2",
         "Conversion to compressed rasters is not supported."},
        {"4-bit image", false, colour, Image(2, 2, 4), "40C/2",
         "Conversion from rasters to 4bit images is not supported"},
        {"8-bit from colour", false, colour, Image(2, 2, 8), "40C/2",
         "Conversion from non palettised rasters to 8bit images is not supported"},
        {"luminance from indices", true, luminance, Image(2, 2, 8), "0/80000008", nullptr},
    };
    for (const Case& c : cases) {
        // Emptied so that OnlyReport sees what this case alone produced.
        debug.reports.clear();
        const bool done = c.toRaster ? _qvXbRasterSetFromImage(c.raster, c.image, 0)
                                     : _qvXbImageGetFromRaster(c.image, c.raster, 0);
        EXPECT_FALSE(done) << c.what;
        EXPECT_EQ(PendingErrorText(), c.error) << c.what;
        if (c.text != nullptr) {
            EXPECT_TRUE(OnlyReport(qvDEBUGERROR, c.text)) << c.what;
        }
        // An early exit must release the pixel lock and the palette lock alike, or the raster
        // would stay locked for its next user.
        EXPECT_EQ(c.raster->privateFlags & (qvRASTERPIXELLOCKED | qvRASTERPALETTELOCKED), 0) << c.what;
    }
}

}  // namespace
