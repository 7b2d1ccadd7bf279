/*
 * Builds PNG bytes in memory, has the reader load them as in.png, and compares the resulting
 * depth, pixels and palette with values worked out by hand. The writer is checked the other way
 * round, by saving images to the D drive and reading them back or searching the raw bytes. A
 * refusal shows in three places: a null result, a pending error code and a report that carries the
 * file's name. Both reports and pending errors persist between calls, so the tests clear or take
 * them before the call they mean to judge.
 */
#include "vandre/tool/png/qzpng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/vandre/tool/imagefilefixture.h"
#include "tests/vandre/tool/png/pngfile.h"
#include "vandre/src/qvimage.h"

namespace {

using Png = test::PngFile;

using test::Colour;

class QzPNGTest : public test::ImageFileTest {
protected:
    QvImage* Read(const std::string& file) { return ReadFile("in.png", file, QzPNGImageRead); }
};

TEST_F(QzPNGTest, GreyBecomesEightBitsOverARamp) {
    // At one bit a pixel 0xA0 is 1010 0000, and three pixels use just the top three bits: 1, 0, 1
    // widen to 255, 0, 255.
    QvImage* image = Read(Png{3, 1, 1, PNG_COLOR_TYPE_GRAY, {{0xA0}}, {}, {}, {}}.File());
    ASSERT_NE(image, nullptr);
    // libpng's memory comes from the engine under the PNG id.
    EXPECT_TRUE(std::any_of(memory.allocations.begin(), memory.allocations.end(),
                            [](const test::RecordedAllocation& a) { return a.hint == 0x3010D; }));
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(std::vector<uint8_t>(image->cpPixels, image->cpPixels + 3), (std::vector<uint8_t>{255, 0, 255}));
    // The widened grey serves as a palette index, so entry i must hold grey i for the pixel to
    // show its own shade.
    EXPECT_EQ(Colour(image->palette[0]), "0,0,0,255");
    EXPECT_EQ(Colour(image->palette[200]), "200,200,200,255");
}

TEST_F(QzPNGTest, PalettesCoverTheRampAndTakeTheirTransparency) {
    const std::vector<png_color> four = {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}};
    // 0x1B is 00 01 10 11 in two-bit groups, giving the indices 0, 1, 2, 3. Two-bit files come out
    // at depth 4, with one byte per pixel in memory.
    QvImage* image = Read(Png{4, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0x1B}}, four, {}, {}}.File());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(std::vector<uint8_t>(image->cpPixels, image->cpPixels + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(Colour(image->palette[3]), "40,41,42,255");
    // The file has four colours but depth 4 has sixteen entries. From entry 4 on the grey ramp
    // stays in place, so no entry is left unset.
    EXPECT_EQ(Colour(image->palette[4]), "4,4,4,255");
    EXPECT_EQ(Colour(image->palette[15]), "15,15,15,255");

    // Three alphas for four colours: the PNG format allows a short list, and the colour without
    // one stays opaque.
    image = Read(Png{1, 1, 8, PNG_COLOR_TYPE_PALETTE, {{2}}, four, {0, 100, 200}, {}}.File());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(Colour(image->palette[1]), "20,21,22,100");
    EXPECT_EQ(Colour(image->palette[2]), "30,31,32,200");
    EXPECT_EQ(Colour(image->palette[3]), "40,41,42,255");
}

TEST_F(QzPNGTest, ColourTypesBecomeThirtyTwoBits) {
    struct Case {
        const char* what;
        Png png;
        std::string pixels;  // the first row's
    };
    // A 16-bit sample keeps its high byte: 0x12, 0x56, 0x9A read as 18, 86, 154. Transparent
    // colours are given at the file's own depth. In the 1-bit case 0x80 is the pixels 1, 0, and
    // grey 1 turns white clear; in the last case 0x1234 and 0x1200 both strip to 18, yet just the
    // first matches.
    const Case cases[] = {
        {"16-bit RGB", {1, 1, 16, PNG_COLOR_TYPE_RGB, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}, {}, {}, {}},
         "18,86,154,255"},
        {"RGB", {1, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3}}, {}, {}, {}}, "1,2,3,255"},
        {"grey with alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{9, 77}}, {}, {}, {}}, "9,9,9,77"},
        {"RGBA", {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {{1, 2, 3, 4}}, {}, {}, {}}, "1,2,3,4"},
        // A transparent colour turns exactly that colour clear.
        {"RGB with a transparent colour", {2, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 1, 2, 4}}, {}, {}, {1, 2, 3}},
         "1,2,3,0 1,2,4,255"},
        {"grey with a transparent grey", {3, 1, 8, PNG_COLOR_TYPE_GRAY, {{5, 9, 5}}, {}, {}, {5}},
         "5,5,5,0 9,9,9,255 5,5,5,0"},
        {"1-bit grey, white transparent", {2, 1, 1, PNG_COLOR_TYPE_GRAY, {{0x80}}, {}, {}, {1}},
         "255,255,255,0 0,0,0,255"},
        {"16-bit grey, matched before stripping", {2, 1, 16, PNG_COLOR_TYPE_GRAY, {{0x12, 0x34, 0x12, 0x00}}, {}, {}, {0x1234}},
         "18,18,18,0 18,18,18,255"},
    };
    for (const Case& c : cases) {
        QvImage* image = Read(c.png.File());
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, 32) << c.what;
        std::string pixels;
        for (int32_t x = 0; x < image->width; ++x)
            pixels += (x == 0 ? "" : " ") + Colour(reinterpret_cast<const QvRGBA*>(image->cpPixels)[x]);
        EXPECT_EQ(pixels, c.pixels) << c.what;
    }
}

TEST_F(QzPNGTest, WarningsReachTheEngineReports) {
    // A transparency chunk longer than the palette: libpng warns and reads on.
    std::string file = Png{1, 1, 8, PNG_COLOR_TYPE_PALETTE, {{0}}, {{1, 2, 3}}, {}, {}}.File();
    // A chunk starts with its four-byte length, so the chunk begins four bytes before its type
    // name. The new chunk goes in here because tRNS has to come after the palette and before the
    // pixel data.
    const size_t idat = file.find("IDAT") - 4;
    const std::string body = std::string("tRNS") + std::string("\x10\x20", 2);
    // A PNG chunk's CRC covers the type and the data but not the length. It must be right here, or
    // the test would exercise the damaged-CRC path instead of the length warning.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    const char chunk[] = {0, 0, 0, 2};
    const char crcBytes[] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                             static_cast<char>(crc >> 8), static_cast<char>(crc)};
    file.insert(idat, std::string(chunk, 4) + body + std::string(crcBytes, 4));
    QvImage* image = Read(file);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Reported("PNG file in.png: tRNS"));
    // The chunk is dropped whole. Had its first byte been used, entry 0 would have alpha 16.
    EXPECT_EQ(image->palette[0].alpha, 255);
}

TEST_F(QzPNGTest, DamagedFilesFailNamingTheFile) {
    const std::string good = Png{64, 64, 8, PNG_COLOR_TYPE_RGB, std::vector<std::vector<uint8_t>>(64, std::vector<uint8_t>(192, 7)), {}, {}, {}}.File();
    std::string badCrc = good;
    // The signature takes 8 bytes, the chunk length 4, the type 4 and the header data 13, so the
    // CRC starts at offset 29.
    badCrc[29] ^= 1;  // inside the IHDR chunk's CRC
    const std::string huge = Png{20000, 1, 8, PNG_COLOR_TYPE_GRAY, {std::vector<uint8_t>(20000)}, {}, {}, {}}.File();
    struct Case {
        const char* what;
        std::string file;
    };
    // Each case stops the reader at a different stage. The cut at 20 bytes falls inside the header
    // data, which spans offsets 16 to 28; the cut at half the size leaves the header whole and
    // loses pixel rows.
    const Case cases[] = {
        {"not a PNG", "GIF89a and more"},
        {"cut in its header", good.substr(0, 20)},
        {"cut in its pixels", good.substr(0, good.size() / 2)},
        {"a damaged CRC", badCrc},
        {"a side above the limit", huge},
    };
    for (const Case& c : cases) {
        // Without this a report from the previous case would satisfy the check below.
        debug.reports.clear();
        EXPECT_EQ(Read(c.file), nullptr) << c.what;
        EXPECT_TRUE(Reported("PNG file in.png: ")) << c.what;
        EXPECT_NE(PendingError().errorCode, E_QV_NOERROR) << c.what;
    }
    EXPECT_EQ(QzPNGImageRead(nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
}

TEST_F(QzPNGTest, WritesWhatItReadsBack) {
    QvImage* palettised = Keep(QvImageCreate(5, 2, 4));
    ASSERT_NE(QvImageAllocatePixels(palettised), nullptr);
    // Alpha differs per entry so that a lost or shifted transparency list shows up: entry 15 must
    // return as 240, 1, 2, 15.
    for (int32_t i = 0; i < 16; ++i) palettised->palette[i] = {static_cast<uint8_t>(i * 16), 1, 2, static_cast<uint8_t>(i)};
    // The largest index is 4 * 3 + 1 = 13, which fits in four bits. Rows are addressed by stride,
    // as it may exceed the width.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) palettised->cpPixels[y * palettised->stride + x] = static_cast<uint8_t>(x * 3 + y);
    ASSERT_EQ(QzPNGImageWrite(palettised, "d:\\p4.png"), palettised);
    QvImage* back = QzPNGImageRead("d:\\p4.png");
    ASSERT_NE(back, nullptr);
    Keep(back);
    EXPECT_EQ(back->depth, 4);
    EXPECT_EQ(back->cpPixels[back->stride + 4], 13);
    EXPECT_EQ(Colour(back->palette[15]), "240,1,2,15");

    QvImage* eight = Keep(QvImageCreate(1, 1, 8));
    ASSERT_NE(QvImageAllocatePixels(eight), nullptr);
    for (int32_t i = 0; i < 256; ++i) eight->palette[i] = {0, 0, 0, 255};
    eight->cpPixels[0] = 1;
    ASSERT_EQ(QzPNGImageWrite(eight, "d:\\p8.png"), eight);
    // Every palette entry goes out, used or not.
    const std::string file = drives.Read('D', "p8.png");
    // Chunk lengths are big-endian: 0x300 is 768, three bytes for each of 256 colours, and 0x100
    // is one alpha byte per entry, written though each is 255. The explicit 8 is needed because
    // the literal starts with zero bytes.
    EXPECT_NE(file.find(std::string("\x00\x00\x03\x00PLTE", 8)), std::string::npos);
    EXPECT_NE(file.find(std::string("\x00\x00\x01\x00tRNS", 8)), std::string::npos);

    QvImage* colour = Keep(QvImageCreate(2, 1, 32));
    ASSERT_NE(QvImageAllocatePixels(colour), nullptr);
    reinterpret_cast<QvRGBA*>(colour->cpPixels)[1] = {1, 2, 3, 4};
    ASSERT_EQ(QzPNGImageWrite(colour, "d:\\c.png"), colour);
    back = Keep(QzPNGImageRead("d:\\c.png"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Colour(reinterpret_cast<const QvRGBA*>(back->cpPixels)[1]), "1,2,3,4");

    // The directory does not exist, so the file cannot be opened and the writer returns null
    // instead of the image.
    EXPECT_EQ(QzPNGImageWrite(colour, "d:\\missing\\c.png"), nullptr);
}

TEST_F(QzPNGTest, AnImageWithASideOfNoPixelsMakesNoFile) {
    for (const auto& [width, height, depth] : {std::array{0, 3, 32}, std::array{3, 0, 8}}) {
        QvImage* image = Keep(QvImageCreate(width, height, depth));
        ASSERT_NE(image, nullptr);
        QvImageAllocatePixels(image);
        // Takes whatever error the setup may have left, so that the code read after the write
        // belongs to the write.
        PendingError();
        EXPECT_EQ(QzPNGImageWrite(image, "d:\\empty.png"), nullptr) << width << "x" << height;
        EXPECT_EQ(PendingError().errorCode, E_QV_INVIMAGESIZE);
        EXPECT_TRUE(Reported("PNG file d:\\empty.png: an image with a side of no pixels is not written"));
        EXPECT_FALSE(drives.Exists('D', "empty.png"));
    }
}

}  // namespace
