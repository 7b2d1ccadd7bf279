/*
 * Reads textures by name along the whole path: a small image format registered under the extension
 * tst, files on a temporary drive, the fit to the device's sizes, and the raster in the software
 * device. File() writes an image file, QvTextureRead or a lower-level helper turns it into a
 * texture or image, and LevelPixel() fetches a colour back from one level. The global readerCalls
 * list shows which files the reader was asked for, in order, and SetUp empties it.
 */
#include "vandre/src/qvtexread.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// A test-only image format. A file holds a kind, the width and height (16
// bits each, little-endian) and a colour. 'C' is a 32-bit image of that
// colour; 'H' a 32-bit image whose left half has the colour and right half
// is black; 'P' an 8-bit image with the same halves as palette entries 0 and 1.
std::vector<std::string> readerCalls;

// The name is noted before the file is opened, so the list shows attempts, not successes. A failed
// open, fewer than eight bytes or a failed allocation gives null.
QvImage* TestRead(const char* name) {
    readerCalls.push_back(name);
    void* file = QvFopen(name, "rb");
    if (file == nullptr) return nullptr;
    uint8_t bytes[8] = {};
    const uint32_t count = QvFread(bytes, 1, 8, file);
    QvFclose(file);
    if (count != 8) return nullptr;
    const int32_t width = bytes[1] | (bytes[2] << 8);
    const int32_t height = bytes[3] | (bytes[4] << 8);
    const QvRGBA colour = {bytes[5], bytes[6], bytes[7], 255};
    const QvRGBA black = {0, 0, 0, 255};
    const bool palettised = bytes[0] == 'P';
    QvImage* image = QvImageCreate(width, height, palettised ? 8 : 32);
    if (image == nullptr || QvImageAllocatePixels(image) == nullptr) {
        if (image != nullptr) QvImageDestroy(image);
        return nullptr;
    }
    if (palettised) {
        image->palette[0] = colour;
        image->palette[1] = black;
        for (int32_t i = 2; i < 256; ++i) image->palette[i] = black;
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool left = bytes[0] == 'C' || x < width / 2;
            uint8_t* row = image->cpPixels + y * image->stride;
            if (palettised)
                row[x] = left ? 0 : 1;
            else
                reinterpret_cast<QvRGBA*>(row)[x] = left ? colour : black;
        }
    return image;
}

class QvTexReadTest : public test::StartedEngineTest {
protected:
    QvTexReadTest() : StartedEngineTest(4096) {}

    // The base goes first because the format and the gamma need a started engine. Gamma 1 leaves
    // colours as they are, so tests can compare exact reds such as 200. Video memory is measured
    // last, which puts the start-up's own use into the baseline.
    void SetUp() override {
        StartedEngineTest::SetUp();
        files.emplace();
        readerCalls.clear();
        ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
        ASSERT_TRUE(QvImageSetGamma(1.0f));
        videoMemoryAtStart = platform::gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    void TearDown() override {
        files.reset();
        StartedEngineTest::TearDown();
    }

    // Green and blue are fixed, as the checks look at red. The braces build the string from eight
    // characters, so the zero high byte of a small width is kept and does not end the text.
    bool File(const std::string& name, char kind, int32_t width, int32_t height, uint8_t red) {
        const std::string content = {kind,
                                     static_cast<char>(width & 0xFF),
                                     static_cast<char>(width >> 8),
                                     static_cast<char>(height & 0xFF),
                                     static_cast<char>(height >> 8),
                                     static_cast<char>(red),
                                     0x20,
                                     0x30};
        return drives.Write('D', name, content);
    }

    // The colour of a pixel of one level, read back through the device.
    static QvRGBA LevelPixel(QvRaster* raster, int32_t level, int32_t x, int32_t y) {
        // Returned when the lock fails. No test expects a red of 1, so the failure shows up as a
        // mismatch.
        QvRGBA colour = {1, 2, 3, 4};
        if (QvRasterLock(raster, level, qvRASTERLOCKREAD) == nullptr) return colour;
        QvImage* image = QvImageCreate(QvRasterGetWidth(raster), QvRasterGetHeight(raster), 32);
        QvImageAllocatePixels(image);
        if (QvImageSetFromRaster(image, raster) != nullptr)
            colour = reinterpret_cast<QvRGBA*>(image->cpPixels + y * image->stride)[x];
        QvImageDestroy(image);
        QvRasterUnlock(raster);
        return colour;
    }

    // Declared before files so that it is destroyed after it. The file system is optional so that
    // it can start after the engine and go before it.
    test::TempDrives drives;
    std::optional<test::ConsoleFileSystem> files;
    uint32_t videoMemoryAtStart = 0;
};

TEST_F(QvTexReadTest, NormalReadFitsTheImageToTheDevicesSize) {
    ASSERT_TRUE(File("wall.tst", 'H', 300, 200, 200));
    QvTexture* texture = QvTextureRead("wall", nullptr);
    ASSERT_NE(texture, nullptr);
    // The texture name has no extension; the one registered with the format is added for the file.
    EXPECT_EQ(readerCalls, std::vector<std::string>{"wall.tst"});
    EXPECT_STREQ(QvTextureGetName(texture), "wall");
    EXPECT_STREQ(QvTextureGetMaskName(texture), "");
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(QvTextureGetDictionary(texture), QvTexDictionaryGetCurrent());
    QvRaster* raster = QvTextureGetRaster(texture);
    ASSERT_NE(raster, nullptr);
    // Both sides go down to the power of two below: 300 to 256 and 200 to 128.
    EXPECT_EQ(QvRasterGetWidth(raster), 256);
    EXPECT_EQ(QvRasterGetHeight(raster), 128);
    EXPECT_EQ(QvRasterGetType(raster), qvRASTERTYPETEXTURE);
    EXPECT_EQ(QvRasterGetNumLevels(raster), 1);
    EXPECT_EQ(LevelPixel(raster, 0, 0, 0).red, 200);
    EXPECT_EQ(LevelPixel(raster, 0, 255, 127).red, 0);
    EXPECT_TRUE(Asserts().empty());
}

// Palette indices cannot be blended, since a value between two indices is not a colour between
// theirs, so scaling has to go through 32-bit colours. The helper is called first to look at the
// image itself, then the same file goes through a whole read.
TEST_F(QvTexReadTest, PalettisedImageIsResampledAt32BitsAndPalettisedAgain) {
    ASSERT_TRUE(File("pal.tst", 'P', 300, 200, 200));
    int32_t width = 0, height = 0, depth = 0, format = 0;
    QvImage* image = TextureImageReadAndSize("pal", "", qvRASTERTYPETEXTURE, &width, &height,
                                             &depth, &format);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(format & qvRASTERFORMATPAL8, qvRASTERFORMATPAL8);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 128);
    EXPECT_EQ(image->depth, 8);
    // Looked up through the palette, because the new palette may hold the colour at another index
    // than the file's 0.
    EXPECT_EQ(image->palette[image->cpPixels[0]].red, 200);
    QvImageDestroy(image);

    QvTexture* texture = QvTextureRead("pal", nullptr);
    ASSERT_NE(texture, nullptr);
    QvRaster* raster = QvTextureGetRaster(texture);
    EXPECT_EQ(QvRasterGetFormat(raster) & qvRASTERFORMATPAL8, qvRASTERFORMATPAL8);
    EXPECT_EQ(LevelPixel(raster, 0, 0, 0).red, 200);
    EXPECT_EQ(LevelPixel(raster, 0, 255, 0).red, 0);
}

TEST_F(QvTexReadTest, NoFileFailsWithTheReadError) {
    EXPECT_EQ(QvTextureRead("nothing", "mask"), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_READTEXMASK);
    EXPECT_EQ(platform::gfx::InstalledSoftDevice()->PhysicalBytesInUse(), videoMemoryAtStart);
}

TEST_F(QvTexReadTest, ExplicitMipmapsReadEachLevelFromItsOwnFile) {
    QvTextureSetMipmapping(true);
    const char* names[] = {"stone.tst", "stonem1.tst", "stonem2.tst", "stonem3.tst"};
    // The sizes are 8, 4, 2, 1 and the reds 10, 20, 30, 40. Levels computed from the top one would
    // all come out as 10.
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(File(names[i], 'C', 8 >> i, 8 >> i, 10 * (i + 1)));

    QvTexture* texture = QvTextureRead("stone", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readerCalls, std::vector<std::string>(names, names + 4));
    QvRaster* raster = QvTextureGetRaster(texture);
    ASSERT_EQ(QvRasterGetNumLevels(raster), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(LevelPixel(raster, i, 0, 0).red, 10 * (i + 1)) << i;
    // With the flag set, a later write to the top level would replace the levels that came from
    // files.
    EXPECT_EQ(QvRasterGetFormat(raster) & qvRASTERFORMATAUTOMIPMAP, 0);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTexReadTest, AMissingLevelFailsTheWholeReadAndLeavesNothing) {
    QvTextureSetMipmapping(true);
    ASSERT_TRUE(File("stone.tst", 'C', 8, 8, 10));
    ASSERT_TRUE(File("stonem1.tst", 'C', 4, 4, 20));
    ASSERT_TRUE(File("stonem3.tst", 'C', 1, 1, 40));
    EXPECT_EQ(QvTextureRead("stone", nullptr), nullptr);
    // The reader notes a name before opening it, so the absence of stonem2.tst means the lookup
    // found no such file and did not call the reader. Level 3 exists but is not tried after the
    // gap.
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"stone.tst", "stonem1.tst"}));
    EXPECT_EQ(PendingError().errorCode, E_QV_READTEXMASK);
    EXPECT_EQ(platform::gfx::InstalledSoftDevice()->PhysicalBytesInUse(), videoMemoryAtStart);
    // Leftover level images would keep their pixel blocks past the teardown's check.
}

TEST_F(QvTexReadTest, AutomaticMipmapsAreAveragedFromTheLevelAbove) {
    _qvTextureSetAutoMipMapState(true);
    ASSERT_TRUE(File("grid.tst", 'H', 4, 4, 200));
    QvTexture* texture = QvTextureRead("grid", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readerCalls.size(), 1u);  // only the top level's file
    QvRaster* raster = QvTextureGetRaster(texture);
    ASSERT_EQ(QvRasterGetNumLevels(raster), 3);
    // Level 1 averages blocks of two by two: columns 0 and 1 hold 200, columns 2 and 3 hold 0.
    // Level 2 is the mean of level 1, (200 + 0 + 200 + 0) / 4 = 100.
    EXPECT_EQ(LevelPixel(raster, 1, 0, 0).red, 200);
    EXPECT_EQ(LevelPixel(raster, 1, 1, 0).red, 0);
    EXPECT_EQ(LevelPixel(raster, 2, 0, 0).red, 100);
    // The flag is back once the levels are written.
    EXPECT_EQ(QvRasterGetFormat(raster) & qvRASTERFORMATAUTOMIPMAP, qvRASTERFORMATAUTOMIPMAP);

    // A later write of the top level makes the lower levels again, once.
    int32_t calls = 0;
    // The lambda below captures nothing, so it reaches the local count through this static
    // pointer.
    static int32_t* counter = nullptr;
    counter = &calls;
    QvTextureSetMipmapGenerationCallBack([](QvRaster* r, QvImage* image) {
        ++*counter;
        return TextureRasterDefaultBuildMipmaps(r, image);
    });
    QvImage* plain = QvImageCreate(4, 4, 32);
    ASSERT_NE(QvImageAllocatePixels(plain), nullptr);
    // One run of sixteen pixels needs rows without padding: a stride of 16 bytes for four 32-bit
    // pixels.
    for (int32_t i = 0; i < 16; ++i) reinterpret_cast<QvRGBA*>(plain->cpPixels)[i] = {40, 0, 0, 255};
    ASSERT_NE(QvRasterLock(raster, 0, qvRASTERLOCKWRITE), nullptr);
    QvRasterSetFromImage(raster, plain);
    QvRasterUnlock(raster);
    QvImageDestroy(plain);
    // The default builder writes the raster's levels itself, and those writes must not start
    // another round.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LevelPixel(raster, 2, 0, 0).red, 40);
    // A read lock makes nothing.
    QvRasterLock(raster, 0, qvRASTERLOCKREAD);
    QvRasterUnlock(raster);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTexReadTest, GeneratedPalettisedLevelsShareOnePalette) {
    QvRaster* raster = QvRasterCreate(
        4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP | qvRASTERFORMATPAL8 | qvRASTERFORMAT888);
    ASSERT_NE(raster, nullptr);
    QvImage* image = QvImageCreate(4, 4, 8);
    ASSERT_NE(QvImageAllocatePixels(image), nullptr);
    for (int32_t i = 0; i < 256; ++i) image->palette[i] = {0, 0, 0, 255};
    image->palette[1] = {200, 0, 0, 255};
    // i / 4 is the row and i % 4 the column: i = 5 is column 1 and gets index 1, i = 6 is column 2
    // and gets index 0.
    for (int32_t i = 0; i < 16; ++i) image->cpPixels[(i / 4) * image->stride + i % 4] = (i % 4) < 2;

    EXPECT_EQ(TextureRasterDefaultBuildMipmaps(raster, image), raster);
    // Both levels are read through the raster's palette, so indices made for a different palette
    // would show a wrong colour.
    EXPECT_EQ(LevelPixel(raster, 0, 0, 0).red, 200);
    EXPECT_EQ(LevelPixel(raster, 1, 1, 0).red, 0);
    // The caller's image is kept as it was.
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(image->palette[1].red, 200);
    QvImageDestroy(image);
    QvRasterDestroy(raster);
}

// PalettizeMipmaps works on the array in place: it either leaves the pointers alone and copies out
// the common palette, or puts new images in. The pointers saved in before tell which happened.
TEST_F(QvTexReadTest, PalettizeMipmapsKeepsImagesWhosePalettesAgree) {
    QvImage* levels[2] = {QvImageCreate(2, 2, 8), QvImageCreate(1, 1, 8)};
    for (QvImage* level : levels) {
        ASSERT_NE(QvImageAllocatePixels(level), nullptr);
        for (int32_t i = 0; i < 256; ++i) level->palette[i] = {static_cast<uint8_t>(i), 0, 0, 255};
        // Every pixel set: the requantising below reads them all, and
        // whatever the heap left would otherwise decide the shared palette.
        const int32_t count = QvImageGetStride(level) * QvImageGetHeight(level);
        for (int32_t i = 0; i < count; ++i) level->cpPixels[i] = 7;
    }
    QvImage* const before[2] = {levels[0], levels[1]};
    QvRGBA palette[256] = {};
    EXPECT_TRUE(PalettizeMipmaps(palette, nullptr, levels, 2, 8));
    EXPECT_EQ(levels[0], before[0]);
    EXPECT_EQ(levels[1], before[1]);
    EXPECT_EQ(palette[255].red, 255);

    // One entry differs: both are requantised onto the shared palette.
    levels[1]->palette[3].green = 9;
    // before[1] is passed as the image to spare: it leaves the array but stays allocated, while
    // before[0] is released by the call.
    EXPECT_TRUE(PalettizeMipmaps(palette, before[1], levels, 2, 8));
    EXPECT_NE(levels[0], before[0]);
    EXPECT_NE(levels[1], before[1]);
    // The pointers are compared: the new images use the caller's array itself, which must outlive
    // them.
    EXPECT_EQ(levels[0]->palette, palette);
    EXPECT_EQ(levels[1]->palette, palette);
    EXPECT_EQ(palette[levels[0]->cpPixels[0]].red, 7);
    QvImageDestroy(levels[0]);
    QvImageDestroy(levels[1]);
    QvImageDestroy(before[1]);  // the one kept
}

TEST_F(QvTexReadTest, LongNamesAreCutAndStillGetTheirSuffix) {
    // 255 characters remain, and the level suffix still fits behind them.
    const std::string longName(300, 'n');
    QvTextureSetMipmapping(true);
    // No file matches either, yet the pending error is the truncation and not the E_QV_READTEXMASK
    // of the other failed reads.
    EXPECT_EQ(QvTextureRead(longName.c_str(), longName.c_str()), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_STRING_TRUNCATION);
}

}  // namespace
