/*
 * Checks how the Xbox driver converts colours to pixels and back, and how images pass into rasters
 * and out again. The tests work on a started engine, mostly through the engine's general image and
 * raster functions, and call the driver's own image helpers for the palette bounds. Refused
 * conversions are recognised by the error they leave pending.
 */
#include "vandre/driver/xbox/qvxbimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"

namespace {

using QvXbImageTest = test::StartedEngineTest;

TEST_F(QvXbImageTest, ColoursBecomePixelsOfEachFormatAndBack) {
    struct Case {
        int32_t format;
        QvRGBA colour;
        uint32_t pixel;
        QvRGBA back;
    };
    const QvRGBA colour = {0xF8, 0x84, 0x18, 0x90};
    // Narrow formats keep the top bits of each channel: in 565, green 0x84 becomes 0x84 >> 2 = 33.
    // On the way back the top bits are repeated below, so 33 gives (33 << 2) | (33 >> 4) = 0x86
    // and not 0x84. The single alpha bit of 1555 is set for 0x90 and clear for 127. Formats
    // without alpha read back as 255.
    const std::vector<Case> cases = {
        {qvRASTERFORMAT8888, colour, 0x90F88418, colour},
        {qvRASTERFORMAT888, colour, 0x00F88418, {0xF8, 0x84, 0x18, 255}},
        {qvRASTERFORMAT1555, colour, 0x8000 | (31 << 10) | (16 << 5) | 3, {0xFF, 0x84, 0x18, 255}},
        {qvRASTERFORMAT1555, {0, 0, 0, 127}, 0, {0, 0, 0, 0}},
        {qvRASTERFORMAT555, colour, (31 << 10) | (16 << 5) | 3, {0xFF, 0x84, 0x18, 255}},
        {qvRASTERFORMAT565, colour, (31 << 11) | (33 << 5) | 3, {0xFF, 0x86, 0x18, 255}},
        {qvRASTERFORMAT4444, colour, 0x9F81, {0xFF, 0x88, 0x11, 0x99}},
        {qvRASTERFORMATLUM8, {255, 255, 255, 0}, 255, {255, 255, 255, 255}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.format);
        EXPECT_EQ(QvRGBAToPixel(&test.colour, test.format), test.pixel);
        // No expected channel is 1, so a channel that the conversion fails to write shows up.
        QvRGBA back = {1, 1, 1, 1};
        QvRGBASetFromPixel(&back, test.pixel, test.format);
        EXPECT_EQ(back.red, test.back.red);
        EXPECT_EQ(back.green, test.back.green);
        EXPECT_EQ(back.blue, test.back.blue);
        EXPECT_EQ(back.alpha, test.back.alpha);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QvXbImageTest, FormatsWithoutColourPixelsAreRefused) {
    for (int32_t format : {qvRASTERFORMAT16, qvRASTERFORMAT32, qvRASTERFORMAT8888 | qvRASTERFORMATPAL8, 0}) {
        SCOPED_TRACE(format);
        const QvRGBA colour = {1, 2, 3, 4};
        // Zero is also the valid pixel of transparent black in 1555, so the return value alone
        // does not tell a refusal; the pending error does.
        EXPECT_EQ(QvRGBAToPixel(&colour, format), 0u);
        // The 9s must survive, since a refused conversion leaves the caller's colour alone.
        QvRGBA back = {9, 9, 9, 9};
        QvRGBASetFromPixel(&back, 0x12345678, format);
        EXPECT_EQ(back.red, 9);
        EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERFORMAT);
    }
}

TEST_F(QvXbImageTest, PalettedPixelsReadOnlyInsideThePalette) {
    QvImage* image = QvImageCreate(2, 1, 4);
    ASSERT_NE(QvImageAllocatePixels(image), nullptr);
    // A depth of 4 gives 16 palette entries, so 15 is the last index that can be looked up. All
    // the entries are opaque, which makes the alpha of 0 expected for index 200 distinct from any
    // of them.
    for (int32_t i = 0; i < 16; ++i) image->palette[i] = {static_cast<uint8_t>(i), 0, 0, 255};
    image->cpPixels[0] = 15;
    image->cpPixels[1] = 200;  // past a 4-bit palette
    ASSERT_TRUE(_qvXbImageReadable(image));
    EXPECT_EQ(_qvXbImagePixelColour(image, 0, 0).red, 15);
    EXPECT_EQ(_qvXbImagePixelColour(image, 1, 0).alpha, 0);
    // A stride of 1 is less than the width of 2.
    image->stride = 1;  // rows would overlap
    EXPECT_FALSE(_qvXbImageReadable(image));
    image->stride = 4;
    QvImageDestroy(image);
}

TEST_F(QvXbImageTest, APalettisedImageGoesIntoTheDevicePaletteAndBack) {
    QvImage* image = QvImageCreate(4, 4, 4);
    ASSERT_NE(QvImageAllocatePixels(image), nullptr);
    for (int32_t i = 0; i < 16; ++i)
        image->palette[i] = {static_cast<uint8_t>(i), 0x20, 0x30, static_cast<uint8_t>(0xF0 + i)};
    // The indices run backwards from 15 to 0, so a pixel's index differs from its position. Rows
    // are found through the stride, which may be wider than the four pixels.
    for (int32_t i = 0; i < 16; ++i) image->cpPixels[(i / 4) * image->stride + i % 4] = static_cast<uint8_t>(15 - i);
    QvRaster* raster =
        QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL4 | qvRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(QvRasterSetFromImage(raster, image), nullptr);

    // The device's 32-entry palette holds A8R8G8B8 words.
    const uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    uint32_t word;
    // Entry 5 starts at byte 20. Its alpha 0xF5, red 0x05, green 0x20 and blue 0x30 make the word
    // 0xF5052030.
    std::memcpy(&word, palette + 5 * 4, 4);
    EXPECT_EQ(word, 0xF5052030u);
    QvRasterUnlockPalette(raster);

    QvImage* back = QvImageCreate(4, 4, 4);
    ASSERT_NE(QvImageAllocatePixels(back), nullptr);
    ASSERT_NE(QvImageSetFromRaster(back, raster), nullptr);
    // One loop serves two checks, since there are 16 pixels and 16 palette entries: i is a pixel
    // position in the first line and a palette index in the others.
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(back->cpPixels[(i / 4) * back->stride + i % 4], 15 - i);
        EXPECT_EQ(back->palette[i].alpha, 0xF0 + i);
        EXPECT_EQ(back->palette[i].red, i);
    }
    QvImageDestroy(back);
    QvImageDestroy(image);
    QvRasterDestroy(raster);
}

}  // namespace
