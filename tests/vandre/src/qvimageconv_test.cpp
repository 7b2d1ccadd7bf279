/*
 * Exercises the conversions between QvImage and QvRaster: resampling, the choice of a raster
 * format for an image, pixel transfers in both directions, and loading rasters from image files.
 * The fixture starts the engine and a console file system, builds small images from literal pixel
 * lists, and owns the images and rasters passed through Keep until teardown. A typical test fills
 * an image with known colours, runs one conversion, reads the result back row by row and compares
 * it with a list worked out by hand. The file tests go through TestRead, a tiny reader registered
 * for the extension "tst", so their pixels follow from three bytes on disk. Refusals are checked
 * through the null result and, in places, through the reports or the pending error they leave.
 */
#include "vandre/src/qvimageconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"

// Found from the standard containers' comparisons, so not in the unnamed namespace.
static bool operator==(const QvRGBA& a, const QvRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

namespace {

// A test-only image format: a kind letter, then width and height. 'C' gives a
// 32-bit image whose pixel (x, y) has red x, green y and alpha 200; 'P' an
// 8-bit image whose pixels all use entry 1, (10, 20, 30, 255); 'M' a 32-bit
// image of grey 60 (a mask); 'W' a 32-bit image 4100 wide, grey 90.
QvImage* TestRead(const char* name) {
    // The file is closed before the byte count is checked, so a file shorter than three bytes
    // gives null without leaving the handle open.
    void* file = QvFopen(name, "rb");
    if (file == nullptr) return nullptr;
    uint8_t bytes[3] = {};
    const uint32_t count = QvFread(bytes, 1, 3, file);
    QvFclose(file);
    if (count != 3) return nullptr;
    const bool palettised = bytes[0] == 'P';
    const bool wide = bytes[0] == 'W';
    // Width and height come from single bytes and so stop at 255. That is why 'W' ignores its
    // width byte and uses 4100 instead.
    QvImage* image = QvImageCreate(wide ? 4100 : bytes[1], bytes[2], palettised ? 8 : 32);
    // The image exists before its pixels do, so a failed allocation has to destroy it here; the
    // caller gets only null and could not.
    if (image == nullptr || QvImageAllocatePixels(image) == nullptr) {
        if (image != nullptr) QvImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x) {
            // Rows are found through the stride, which may be larger than the pixels of one row
            // need.
            uint8_t* row = image->cpPixels + y * image->stride;
            if (palettised) {
                row[x] = 1;
                continue;
            }
            // The casts of x and y lose nothing: this branch is reached only when the sizes came
            // from bytes, so coordinates stay below 255.
            const QvRGBA colour = bytes[0] == 'M' ? QvRGBA{60, 60, 60, 255}
                                  : wide          ? QvRGBA{90, 90, 90, 255}
                                                  : QvRGBA{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 200};
            std::memcpy(row + x * 4, &colour, 4);
        }
    // Only entry 1 is given a colour, because each pixel written above has index 1.
    if (palettised) image->palette[1] = {10, 20, 30, 255};
    return image;
}

using Pixels = std::vector<QvRGBA>;

// Alpha is 255, so an image filled with Grey counts as opaque when a raster format is chosen for
// it.
QvRGBA Grey(uint8_t value) { return {value, value, value, 255}; }

// Holds what the tests share: the started engine from the base class, the drives and file system
// for test files, and two lists that own images and rasters. A test can stop early at a failed
// ASSERT, so cleanup is left to TearDown rather than to the test bodies.
class QvImageConvTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        // Built after the base class has set up, and reset first in TearDown, so its lifetime lies
        // inside that of the started engine. The optional makes this possible, since a plain
        // member would be constructed before SetUp runs.
        files.emplace();
    }

    void TearDown() override {
        files.reset();
        // Images and rasters go before the base class's TearDown, the reverse of the order in
        // which things were made. An object passed through Keep must therefore not be destroyed by
        // the test as well.
        for (QvImage* image : m_images) QvImageDestroy(image);
        for (QvRaster* raster : m_rasters) QvRasterDestroy(raster);
        test::StartedEngineTest::TearDown();
    }

    // A file of the test format on D:.
    bool File(const std::string& name, char kind, uint8_t width, uint8_t height) {
        // Writes exactly the three bytes TestRead expects: kind, width, height. A zero byte is
        // kept, because the string is built from a list of characters and not from a C string.
        return drives.Write('D', name, std::string{kind, static_cast<char>(width), static_cast<char>(height)});
    }

    // The pixels of a 32-bit raster, read back through an image.
    Pixels RasterPixels(QvRaster* raster) {
        // The image takes the raster's current size and starts as opaque black, so colours other
        // than that must have come from the transfer. Image32 already keeps the image, so the
        // caller has nothing to free.
        QvImage* image = Image32(raster->width, raster->height,
                                 Pixels(static_cast<size_t>(raster->width * raster->height), Grey(0)));
        EXPECT_EQ(QvImageSetFromRaster(image, raster), image);
        return Read32(image);
    }

    test::TempDrives drives;
    std::optional<test::ConsoleFileSystem> files;

    // Null is passed through without being stored, so a call that may fail can be wrapped directly
    // and its result tested afterwards.
    QvImage* Keep(QvImage* image) {
        if (image != nullptr) m_images.push_back(image);
        return image;
    }

    QvRaster* Keep(QvRaster* raster) {
        if (raster != nullptr) m_rasters.push_back(raster);
        return raster;
    }

    // The list must hold at least width * height colours, row by row from the first row; they are
    // copied one row at a time because the stride may exceed width * 4.
    QvImage* Image32(int32_t width, int32_t height, const Pixels& pixels) {
        QvImage* image = Keep(QvImageCreate(width, height, 32));
        EXPECT_NE(QvImageAllocatePixels(image), nullptr);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(image->cpPixels + y * image->stride, &pixels[static_cast<size_t>(y * width)],
                        static_cast<size_t>(width) * 4);
        return image;
    }

    // Palettised: indices row by row, the palette's first entries given.
    QvImage* ImagePal(int32_t depth, int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                      const Pixels& palette) {
        QvImage* image = Keep(QvImageCreate(width, height, depth));
        EXPECT_NE(QvImageAllocatePixels(image), nullptr);
        // Clears all 1 << depth entries, 16 for a 4-bit image and 256 for an 8-bit one, so entries
        // not given are zero and whole palettes can be compared. The given palette must not have
        // more entries than that.
        std::memset(image->palette, 0, static_cast<size_t>(1 << depth) * 4);
        if (!palette.empty()) std::memcpy(image->palette, palette.data(), palette.size() * 4);
        // Each index takes a whole byte, at depth 4 as well as at depth 8, so a row is width bytes
        // long.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(image->cpPixels + y * image->stride, &indices[static_cast<size_t>(y * width)],
                        static_cast<size_t>(width));
        return image;
    }

    // Expects a 32-bit image, as it steps four bytes per pixel. Padding at the end of a row is
    // skipped, so results compare equal whatever the stride.
    static Pixels Read32(const QvImage* image) {
        Pixels pixels;
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x) {
                QvRGBA colour;
                std::memcpy(&colour, image->cpPixels + y * image->stride + x * 4, 4);
                pixels.push_back(colour);
            }
        return pixels;
    }

private:
    std::vector<QvImage*> m_images;
    std::vector<QvRaster*> m_rasters;
};

TEST_F(QvImageConvTest, ResamplingAveragesTheAreaUnderEachPixel) {
    struct Case {
        const char* name;
        int32_t sourceWidth, sourceHeight;
        Pixels source;
        int32_t width, height;
        Pixels expected;
    };
    // The channels differ within each colour, alpha included, so a swapped or dropped channel
    // would show in the comparison.
    const QvRGBA a = {10, 20, 30, 40}, b = {200, 150, 100, 255}, c = {1, 2, 3, 4};
    // In the 3x1 to 2x1 case each result pixel covers 1.5 source pixels: (0 + 127.5) / 1.5 = 85
    // and (127.5 + 90) / 1.5 = 145. Enlarging does not blend here: at 2x1 to 4x1 each result pixel
    // lies wholly within one source pixel and copies it.
    const std::vector<Case> cases = {
        // The block's second column and row weigh 65535/65536: 255 * 65535 / 131071 + 0.5 < 128.
        {"4x4 to 2x2", 4, 4,
         {Grey(0), Grey(255), Grey(0), Grey(0), Grey(0), Grey(255), Grey(0), Grey(0),
          Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0), Grey(0)},
         2, 2, {Grey(127), Grey(0), Grey(0), Grey(0)}},
        {"2x1 to 4x1", 2, 1, {a, b}, 4, 1, {a, a, b, b}},
        // 0 and half of 1; the other half of 1 and 2.
        {"3x1 to 2x1", 3, 1, {Grey(0), Grey(255), Grey(90)}, 2, 1, {Grey(85), Grey(145)}},
        {"same size", 3, 2, {a, b, c, c, a, b}, 3, 2, {a, b, c, c, a, b}},
        {"1x1 to 3x2", 1, 1, {b}, 3, 2, {b, b, b, b, b, b}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QvImage* source = Image32(test.sourceWidth, test.sourceHeight, test.source);
        // Prefilled with c, which none of the resizing cases expects, so a pixel the resampler
        // left unwritten would be noticed there.
        QvImage* destination = Image32(test.width, test.height, Pixels(test.expected.size(), c));
        ASSERT_EQ(QvImageResample(destination, source), destination);
        EXPECT_EQ(Read32(destination), test.expected);
    }
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvImageConvTest, CreateResampleTakesAnyDepthAndTheGammaMark) {
    // Indices 1, 0 stand for {9, 8, 7, 6} then Grey(7). Doubling the width repeats each colour,
    // and the result is 32-bit although the source is palettised.
    QvImage* source = ImagePal(8, 2, 1, {1, 0}, {Grey(7), {9, 8, 7, 6}});
    source->flags |= qvIMAGEGAMMACORRECTED;
    QvImage* made = Keep(QvImageCreateResample(source, 4, 1));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->depth, 32);
    EXPECT_TRUE(made->flags & qvIMAGEGAMMACORRECTED);
    EXPECT_EQ(Read32(made), (Pixels{{9, 8, 7, 6}, {9, 8, 7, 6}, Grey(7), Grey(7)}));

    // A width of zero is refused with null and a single assertion, before there is an image to
    // keep.
    EXPECT_EQ(QvImageCreateResample(source, 0, 4), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "width > 0"));
}

TEST_F(QvImageConvTest, ResampleRefusesWhatItCannotRead) {
    QvImage* palettised = ImagePal(8, 2, 2, {0, 0, 0, 0}, {Grey(1)});
    QvImage* full = Image32(2, 2, Pixels(4, Grey(3)));
    EXPECT_EQ(QvImageResample(full, palettised), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "source->depth == 32"));
    // Cleared because the refusals that follow are judged by their null results alone.
    debug.reports.clear();
    QvImage* noPixels = Keep(QvImageCreate(2, 2, 32));
    EXPECT_EQ(QvImageResample(noPixels, full), nullptr);
    EXPECT_EQ(QvImageResample(full, noPixels), nullptr);
    // Neither failed call that had this image as its destination may have touched its pixels.
    EXPECT_EQ(Read32(full), Pixels(4, Grey(3)));
}

// Going by the cases below, the expected format carries the raster type in its lowest digit, 0x600
// or 0x500 for pixels without or with alpha, and further bits for palettes and mipmaps. Texture
// sizes are rounded down to a power of two: 300 becomes 256, and 200 becomes 128 although 256 is
// nearer.
TEST_F(QvImageConvTest, TheDeviceChoosesSizeAndFormatFromTheImage) {
    const QvRGBA seeThrough = {1, 2, 3, 128};
    struct Case {
        const char* name;
        QvImage* image;
        int32_t flags;
        int32_t width, height, format;
    };
    QvImage* opaque = Image32(300, 200, Pixels(300 * 200, Grey(9)));
    Pixels oneAlpha(8 * 2, Grey(9));
    // Pixel 13 of an image 8 wide is x 5 in the second row, so the search for alpha has to go past
    // the first row. At 254 it is the smallest possible step away from opaque.
    oneAlpha[13].alpha = 254;
    // Entry 2 is translucent: only the image that uses it needs alpha.
    QvImage* unused = ImagePal(8, 4, 2, {0, 1, 0, 1, 1, 1, 0, 0}, {Grey(1), Grey(2), seeThrough});
    QvImage* used = ImagePal(8, 4, 2, {0, 1, 0, 2, 1, 1, 0, 0}, {Grey(1), Grey(2), seeThrough});
    QvImage* four = ImagePal(4, 4, 2, {0, 1, 0, 1, 1, 1, 0, 0}, {Grey(1), Grey(2), seeThrough});
    const std::vector<Case> cases = {
        {"texture sizes are powers of two", opaque, qvRASTERTYPETEXTURE, 256, 128, 0x604},
        {"normal sizes stay", opaque, qvRASTERTYPENORMAL, 300, 200, 0x600},
        {"mipmap flags go with a texture", opaque,
         qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP, 256, 128, 0x9604},
        {"any alpha below 255", Image32(8, 2, oneAlpha), qvRASTERTYPETEXTURE, 8, 2, 0x504},
        {"unused palette entries do not count", unused, qvRASTERTYPETEXTURE, 4, 2, 0x2604},
        {"used palette entries do", used, qvRASTERTYPETEXTURE, 4, 2, 0x2504},
        {"4-bit palette", four, qvRASTERTYPETEXTURE, 4, 2, 0x4604},
        {"a normal raster takes colours, not indices", used, qvRASTERTYPENORMAL, 4, 2, 0x500},
        {"camera textures neither", unused, qvRASTERTYPECAMERATEXTURE, 4, 2, 0x605},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Starting from -1 shows that all four outputs are written, including the depth, which is
        // expected to be 0.
        int32_t width = -1, height = -1, depth = -1, format = -1;
        EXPECT_EQ(QvImageFindRasterFormat(test.image, test.flags, &width, &height, &depth, &format),
                  test.image);
        EXPECT_EQ(width, test.width);
        EXPECT_EQ(height, test.height);
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(format, test.format);
    }
    EXPECT_TRUE(Asserts().empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvImageConvTest, AMismatchIsReportedAndABadTypeRefused) {
    QvImage* image = Image32(300, 200, Pixels(300 * 200, Grey(9)));
    int32_t width, height, depth, format;
    // Succeeds even though the texture cannot match the image in size; the difference is only
    // reported, as a message and not as an assertion.
    ASSERT_NE(QvImageFindRasterFormat(image, qvRASTERTYPETEXTURE, &width, &height, &depth, &format), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE,
                           "Image Conversion:\nImage: width=300 height=200 pixel depth=32 palette depth=0 "
                           "palettised=No\nRaster: width=256 height=128 pixel depth=24 palette depth=0 "
                           "palettised=No format=0x604"));
    debug.reports.clear();
    // An unknown raster type is a real failure: null, with E_QV_INVRASTERFORMAT pending.
    EXPECT_EQ(QvImageFindRasterFormat(image, 3, &width, &height, &depth, &format), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERFORMAT);
    // Mipmaps asked for on a normal raster raise an assertion, yet the call still returns the
    // image. The count below covers both calls made since the reports were cleared.
    EXPECT_EQ(QvImageFindRasterFormat(image, qvRASTERTYPENORMAL | qvRASTERFORMATMIPMAP, &width, &height,
                                      &depth, &format),
              image);
    EXPECT_EQ(Asserts().size(), test::Reported(1));
}

TEST_F(QvImageConvTest, PixelsGoBothWaysThroughEveryKindOfRaster) {
    const QvRGBA a = {10, 20, 30, 40}, b = {200, 150, 100, 255}, c = {0, 255, 8, 0};
    const Pixels colours = {a, b, c, b, a, c, c, c};
    QvImage* source = Image32(4, 2, colours);

    // Straight colour pixels.
    QvRaster* full = Keep(QvRasterCreate(4, 2, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
    ASSERT_EQ(QvRasterSetFromImage(full, source), full);
    QvImage* back = Image32(4, 2, Pixels(8, Grey(0)));
    ASSERT_EQ(QvImageSetFromRaster(back, full), back);
    EXPECT_EQ(Read32(back), colours);

    // 565 keeps 5, 6 and 5 bits (low bits clear) and no alpha.
    QvRaster* narrow = Keep(QvRasterCreate(4, 2, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT565));
    // Red and blue of 255 keep their top five bits and come back as 248. The alpha of 7 has no
    // place in 565, so it reads back as 255.
    QvImage* exact = Image32(4, 2, Pixels(8, {255, 0, 255, 7}));
    ASSERT_EQ(QvRasterSetFromImage(narrow, exact), narrow);
    ASSERT_EQ(QvImageSetFromRaster(back, narrow), back);
    EXPECT_EQ(Read32(back), Pixels(8, {248, 0, 248, 255}));

    // Indices and palette across a palettised texture.
    QvImage* indexed = ImagePal(8, 4, 2, {0, 1, 2, 1, 0, 2, 2, 2}, {a, b, c});
    QvRaster* pal = Keep(QvRasterCreate(4, 2, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888 | qvRASTERFORMATPAL8));
    ASSERT_NE(pal, nullptr);
    ASSERT_EQ(QvRasterSetFromImage(pal, indexed), pal);
    // Index 9 and an all-zero palette differ from the source, so a match below means that both
    // indices and palette were carried over.
    QvImage* indexedBack = ImagePal(8, 4, 2, std::vector<uint8_t>(8, 9), {});
    ASSERT_EQ(QvImageSetFromRaster(indexedBack, pal), indexedBack);
    // Compares only the four index bytes of each row, leaving out any padding up to the stride.
    EXPECT_EQ(std::memcmp(indexedBack->cpPixels, indexed->cpPixels, 4), 0);
    EXPECT_EQ(std::memcmp(indexedBack->cpPixels + indexedBack->stride, indexed->cpPixels + indexed->stride, 4), 0);
    EXPECT_EQ(std::memcmp(indexedBack->palette, indexed->palette, 256 * 4), 0);
    // The same raster read into a 32-bit image has its indices looked up: 0, 1, 2, 1, 0, 2, 2, 2
    // gives a, b, c, b, a, c, c, c.
    ASSERT_EQ(QvImageSetFromRaster(back, pal), back);
    EXPECT_EQ(Read32(back), colours);

    // Colour into a palette: the quantiser picks the entries.
    ASSERT_EQ(QvRasterSetFromImage(pal, source), pal);
    ASSERT_EQ(QvImageSetFromRaster(back, pal), back);
    EXPECT_EQ(Read32(back), colours);
    EXPECT_TRUE(Asserts().empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvImageConvTest, TransfersRefuseMismatchesAndCarryTheGammaMark) {
    QvImage* image = Image32(4, 2, Pixels(8, Grey(5)));
    // Sizes that differ: what both hold goes across.
    QvRaster* other = Keep(QvRasterCreate(2, 2, 0, qvRASTERTYPENORMAL));
    // The 2x2 raster takes the part it shares with the 4x2 image, and the way back writes only
    // that part, so the image's right half must keep its Grey(5).
    EXPECT_EQ(QvRasterSetFromImage(other, image), other);
    EXPECT_EQ(QvImageSetFromRaster(image, other), image);
    EXPECT_EQ(Read32(image), Pixels(8, Grey(5)));

    QvImage* noPixels = Keep(QvImageCreate(4, 2, 32));
    QvRaster* raster = Keep(QvRasterCreate(4, 2, 0, qvRASTERTYPENORMAL));
    EXPECT_EQ(QvRasterSetFromImage(raster, noPixels), nullptr);
    QvImage* noPalette = Keep(QvImageCreate(4, 2, 8));
    ASSERT_NE(QvImageAllocatePixels(noPalette), nullptr);
    // Has pixels but no palette, so neither indices nor colours could be given a meaning and the
    // transfer is refused.
    noPalette->palette = nullptr;
    EXPECT_EQ(QvImageSetFromRaster(noPalette, raster), nullptr);
    // An 8-bit image cannot take a colour raster's pixels as indices.
    QvImage* indexed = ImagePal(8, 4, 2, std::vector<uint8_t>(8, 0), {Grey(1)});
    EXPECT_EQ(QvImageSetFromRaster(indexed, raster), nullptr);
    debug.reports.clear();

    raster->privateFlags |= qvRASTERGAMMACORRECTED;
    ASSERT_EQ(QvImageSetFromRaster(image, raster), image);
    EXPECT_TRUE(image->flags & qvIMAGEGAMMACORRECTED);
    // Removing the image's mark and transferring again shows that the mark is only ever added
    // here: an unmarked image does not clear the one the raster already has.
    image->flags &= ~qvIMAGEGAMMACORRECTED;
    ASSERT_EQ(QvRasterSetFromImage(raster, image), raster);
    EXPECT_TRUE(raster->privateFlags & qvRASTERGAMMACORRECTED);
    // A fresh raster is needed for this direction, since the first one is already marked and would
    // prove nothing.
    QvRaster* plain = Keep(QvRasterCreate(4, 2, 0, qvRASTERTYPENORMAL));
    image->flags |= qvIMAGEGAMMACORRECTED;
    ASSERT_EQ(QvRasterSetFromImage(plain, image), plain);
    EXPECT_TRUE(plain->privateFlags & qvRASTERGAMMACORRECTED);
}

TEST_F(QvImageConvTest, ALockedLevelIsTheOneWritten) {
    QvRaster* texture = Keep(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP));
    ASSERT_NE(texture, nullptr);
    // Level 1 of a 4x4 texture is 2x2, so while it is locked the transfers work on a 2x2 area and
    // a 2x2 image fits it exactly.
    ASSERT_NE(QvRasterLock(texture, 1, qvRASTERLOCKWRITE), nullptr);
    QvImage* level = Image32(2, 2, Pixels(4, Grey(77)));
    EXPECT_EQ(QvRasterSetFromImage(texture, level), texture);
    QvImage* back = Image32(2, 2, Pixels(4, Grey(0)));
    EXPECT_EQ(QvImageSetFromRaster(back, texture), back);
    EXPECT_EQ(Read32(back), Pixels(4, Grey(77)));
    // Still locked: the transfer used the caller's lock.
    EXPECT_TRUE(texture->privateFlags & qvRASTERPIXELLOCKEDWRITE);
    QvRasterUnlock(texture);
    // After the unlock the raster describes its full-size level again.
    EXPECT_EQ(texture->width, 4);
}

TEST_F(QvImageConvTest, ImageFilesBecomeRasters) {
    // Must come before the reads below, which depend on the extension to reach TestRead.
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
    ASSERT_TRUE(File("colour.tst", 'C', 3, 2));
    ASSERT_TRUE(File("indexed.tst", 'P', 2, 2));
    ASSERT_TRUE(File("mask.tst", 'M', 3, 2));

    QvRaster* colour = Keep(QvRasterRead("colour.tst"));
    ASSERT_NE(colour, nullptr);
    // The 'C' pixels have alpha 200, so the chosen format has to keep alpha. The width stays 3,
    // not a power of two.
    EXPECT_EQ(QvRasterGetFormat(colour) & qvRASTERFORMATPIXELFORMATMASK, qvRASTERFORMAT8888);
    EXPECT_EQ(RasterPixels(colour), (Pixels{{0, 0, 0, 200}, {1, 0, 0, 200}, {2, 0, 0, 200},
                                            {0, 1, 0, 200}, {1, 1, 0, 200}, {2, 1, 0, 200}}));

    // The device has no palettised normal rasters: the palette's colours go in.
    QvRaster* indexed = Keep(QvRasterRead("indexed.tst"));
    ASSERT_NE(indexed, nullptr);
    // The mask keeps the palette bits along with the pixel format, so equality also shows that the
    // raster is not palettised.
    EXPECT_EQ(QvRasterGetFormat(indexed) & 0xFF00, qvRASTERFORMAT888);
    EXPECT_EQ(RasterPixels(indexed), Pixels(4, (QvRGBA{10, 20, 30, 255})));

    QvRaster* masked = Keep(QvRasterReadMaskedRaster("colour.tst", "mask.tst"));
    ASSERT_NE(masked, nullptr);
    // Pixel 5 of a 3-wide image is x 2, y 1, hence red 2 and green 1. The mask's grey of 60
    // replaces the file's own alpha of 200.
    EXPECT_EQ(RasterPixels(masked)[5], (QvRGBA{2, 1, 0, 60}));

    // Wider than the device takes: resampled to fit.
    ASSERT_TRUE(File("wide.tst", 'W', 0, 1));
    QvRaster* wide = Keep(QvRasterRead("wide.tst"));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->width, 4096);
    // Averaging a uniform grey gives the same grey, so each of the 4096 pixels must still be
    // exactly 90.
    EXPECT_EQ(RasterPixels(wide), Pixels(4096, Grey(90)));

    EXPECT_EQ(QvRasterRead("missing.tst"), nullptr);
    // The mask file exists, so the null result comes from the missing colour image.
    EXPECT_EQ(QvRasterReadMaskedRaster("missing.tst", "mask.tst"), nullptr);
}

}  // namespace
