/*
 * Feeds BMP files through the reader and checks the images, palettes, messages and memory use that
 * come back, then writes images out and reads them again. Valid input starts as a BmpFile whose
 * File() gives the bytes; the fixture puts them on a test drive under a fixed name, which the
 * expected error texts repeat. Draw turns an image into a short string so that a table row can
 * hold a whole expected picture. Reports, pending errors and the allocation log are shared within
 * a test, so the loops over bad input clear or mark them between cases.
 */
#include "vandre/tool/bmp/qzbmp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/tool/bmp/bmpfile.h"
#include "tests/vandre/tool/imagefilefixture.h"
#include "vandre/src/qvimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Bmp = test::BmpFile;

using test::Colour;

// An image drawn as text: depth, then each row's indices or colours.
std::string Draw(const QvImage* image) {
    // Rows are joined with "/" and pixels with a space, top row first: a 2 x 2 image of depth 8
    // can read "8:3 4/1 2".
    std::string text = std::to_string(image->depth) + ":";
    for (int32_t y = 0; y < image->height; ++y) {
        text += y == 0 ? "" : "/";
        // Stepping by stride rather than width keeps row padding out of the text.
        const uint8_t* row = image->cpPixels + y * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            text += x == 0 ? "" : " ";
            // Depth 4 also holds one index per byte here, so 4-bit pixels need no unpacking.
            text += image->depth == 32 ? Colour(reinterpret_cast<const QvRGBA*>(row)[x])
                                       : std::to_string(row[x]);
        }
    }
    return text;
}

class QzBMPTest : public test::ImageFileTest {
protected:
    // The name must stay "in.bmp" in both helpers, because Refused looks for it inside the
    // reported message.
    QvImage* Read(const Bmp& bmp) { return ReadFile("in.bmp", bmp.File(), QzBMPImageRead); }
    bool Refused(const std::string& text) const { return Reported("BMP file in.bmp: " + text); }
};

TEST_F(QzBMPTest, EachDepthBecomesItsImage) {
    // Entries are blue, green, red, so the first colour is red and the second blue.
    const std::vector<std::array<uint8_t, 3>> twoColours = {{{0, 0, 255}}, {{255, 0, 0}}};
    // One entry is enough even where the pixels hold larger indices: the 4-bit case draws 15 with
    // this palette, so an index passes through unchecked against the palette's length.
    const std::vector<std::array<uint8_t, 3>> oneColour = {{{0, 0, 0}}};
    struct Case {
        const char* what;
        Bmp bmp;
        std::string drawn;
    };
    // Values follow BmpFile's field order: width, height, bits, header size, compression, colours
    // used, palette, pixels, offset adjustment, masks. In the 1-bit case 0xA5 is 10100101, highest
    // bit leftmost, and the ninth pixel is the top bit of 0x80. A positive height stores the
    // bottom row first, so 1 2 then 3 4 draws as 3 4/1 2. Five-bit channels are shifted up by 3
    // (31 becomes 248) and six-bit ones by 2 (63 becomes 252).
    const Case cases[] = {
        {"1 bit", {9, 1, 1, 40, 0, 0, twoColours, {0xA5, 0x80, 0, 0}}, "4:1 0 1 0 0 1 0 1 1"},
        {"4 bits", {3, 1, 4, 40, 0, 1, oneColour, {0x1F, 0x20, 0, 0}}, "4:1 15 2"},
        {"8 bits, bottom-up", {2, 2, 8, 40, 0, 1, oneColour, {1, 2, 0, 0, 3, 4, 0, 0}}, "8:3 4/1 2"},
        {"8 bits, top-down", {2, -2, 8, 40, 0, 1, oneColour, {1, 2, 0, 0, 3, 4, 0, 0}}, "8:1 2/3 4"},
        {"15 bits", {1, 1, 15, 40, 0, 0, {}, {0xE0, 0x7F, 0, 0}}, "32:248,248,0,255"},
        // Red, green and blue in each layout, then 0xF81F: 5-5-5 drops the top bit.
        {"16 bits as 5-5-5", {4, 1, 16, 40, 0, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x1F, 0xF8}},
         "32:248,0,0,255 0,248,0,255 0,0,248,255 240,0,248,255"},
        {"16 bits, 5-6-5 masks after the header",
         {3, 1, 16, 40, 3, 0, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, 0, {0xF800, 0x07E0, 0x001F}},
         "32:248,0,0,255 0,252,0,255 0,0,248,255"},
        {"16 bits, 5-5-5 masks in a v5 header",
         {2, 1, 16, 124, 3, 0, {}, {0x00, 0x7C, 0xE0, 0x03}, 0, {0x7C00, 0x03E0, 0x001F}},
         "32:248,0,0,255 0,248,0,255"},
        {"8 bits after a v5 header", {3, 1, 8, 124, 0, 2, twoColours, {1, 0, 1, 0}}, "8:1 0 1"},
        // A run of 13 and the row's padding as one run of 3 that crosses its end.
        {"run-length rows 13 wide", {13, 1, 8, 40, 1, 1, oneColour, {10, 4, 6, 9, 0, 0, 0, 1}},
         "8:4 4 4 4 4 4 4 4 4 4 9 9 9"},
        {"24 bits, a 3-pixel row of 12 bytes",
         {3, 1, 24, 40, 0, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
         "32:3,2,1,255 6,5,4,255 9,8,7,255"},
        {"32 bits, blue green red and a spare byte", {1, 1, 32, 40, 3, 0, {}, {1, 2, 3, 4}}, "32:3,2,1,255"},
        {"core header", {2, 1, 1, 12, 0, 0, twoColours, {0x40, 0, 0, 0}}, "4:0 1"},
        {"a larger info header without palette", {1, 1, 24, 124, 0, 0, {}, {1, 2, 3, 0}}, "32:3,2,1,255"},
        {"pixels after a gap", {1, 1, 24, 40, 0, 0, {}, {1, 2, 3, 0}, 6}, "32:3,2,1,255"},
    };
    for (const Case& c : cases) {
        QvImage* image = Read(c.bmp);
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(Draw(image), c.drawn) << c.what;
    }
    // Checked once after the loop, so an error reported while reading any of the valid files fails
    // the test.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(QzBMPTest, PalettesTakeTheColoursTheFileGives) {
    // Colours used is 0, which stands for the full count of the bit depth: two entries for 1 bit.
    Bmp oneBit = {2, 1, 1, 40, 0, 0, {{{0, 0, 255}}, {{255, 0, 0}}}, {0x40, 0, 0, 0}};
    QvImage* image = Read(oneBit);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Colour(image->palette[0]), "255,0,0,255");
    EXPECT_EQ(Colour(image->palette[1]), "0,0,255,255");
    // A 1-bit file becomes a depth 4 image, so entries past the file's two exist and stay zero,
    // alpha included.
    EXPECT_EQ(Colour(image->palette[2]), "0,0,0,0");  // two colours only

    // The file holds 256 entries and 4 pixel bytes, so a reader that believed the count of 300
    // would run out of data.
    Bmp full = {1, 1, 8, 40, 0, 300, {}, {255, 0, 0, 0}};  // 300 colours used: 256 read
    for (int i = 0; i < 256; ++i) full.palette.push_back({static_cast<uint8_t>(i), 0, 0});
    image = Read(full);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Colour(image->palette[255]), "0,0,255,255");
}

TEST_F(QzBMPTest, RunLengthRowsAreClippedAtTheirRowsEnd) {
    struct Case {
        const char* what;
        Bytes stream;
        std::string drawn;  // "" for a refused file
    };
    // Stream rows go bottom-up, so the first one is drawn last. A pair is a count and an index; 0,
    // 0 ends a row, 0, 1 ends the image, and 0 with a count of 3 or more starts literals, padded
    // to an even length. In the case of literals past their row, two 1s leave room for two of the
    // three literals: 1 and 2 are kept, 3 is dropped, but 3 and its pad byte must still be
    // consumed or the next pair would be misread.
    const Case cases[] = {
        {"a run ends its row", {3, 7, 0, 0, 2, 9, 0, 1}, "8:9 9 0 0/7 7 7 0"},
        {"literals with their pad byte", {0, 3, 1, 2, 3, 0, 0, 0, 4, 4, 0, 1}, "8:4 4 4 4/1 2 3 0"},
        {"the end of the image leaves the other rows 0", {0, 1}, "8:0 0 0 0/0 0 0 0"},
        {"a run past its row", {5, 7, 0, 0, 0, 1}, "8:0 0 0 0/7 7 7 7"},
        {"a run wholly past its row", {4, 7, 2, 9, 0, 0, 0, 1}, "8:0 0 0 0/7 7 7 7"},
        {"literals past their row, pad byte and all", {2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 2, 5, 0, 1},
         "8:5 5 0 0/1 1 1 2"},
        {"a delta", {0, 2, 1, 1}, ""},
        {"the stream ends", {3, 7}, ""},
    };
    for (const Case& c : cases) {
        // Each stream fills a 4 x 2 image, small enough that even the bare end code 0, 1 is
        // accepted.
        QvImage* image = Read({4, 2, 8, 40, 1, 1, {{{0, 0, 0}}}, c.stream});
        if (c.drawn.empty()) {
            EXPECT_EQ(image, nullptr) << c.what;
        } else {
            ASSERT_NE(image, nullptr) << c.what;
            EXPECT_EQ(Draw(image), c.drawn) << c.what;
        }
    }
}

TEST_F(QzBMPTest, DamagedFilesAreRefusedNamingTheFile) {
    struct Case {
        const char* what;
        std::string file;
        const char* reported;
    };
    // A row is 6 bytes padded to 8, so two rows take 16 and the whole file is 54 + 16 = 70 bytes.
    Bmp plain = {2, 2, 24, 40, 0, 0, {}, Bytes(16, 0)};
    // Changes a fresh copy of the valid file, so cases do not affect one another.
    auto with = [&](auto change) {
        Bmp bmp = plain;
        change(bmp);
        return bmp.File();
    };
    // File() writes the magic itself, so this damage has to be done to the finished bytes.
    std::string badMagic = plain.File();
    badMagic[0] = 'X';
    // The side limits are tested one past 16384. The lying height stays within the limit but needs
    // 16384 rows of 8 bytes where 16 bytes follow. The 8-bit cases without a palette ask for 256
    // entries of 4 bytes. Cutting at 60 leaves 6 of the 12 mask bytes after the 54 bytes of
    // headers.
    const Case cases[] = {
        {"wrong magic", badMagic, "not a bitmap file"},
        {"ends in its header", plain.File().substr(0, 10), "the file ends in its header"},
        {"a width of 0", with([](Bmp& b) { b.width = 0; }), "a side of no pixels"},
        {"a negative width", with([](Bmp& b) { b.width = -2; }), "a side of no pixels"},
        {"a height of 0", with([](Bmp& b) { b.height = 0; }), "a side of no pixels"},
        {"too wide", with([](Bmp& b) { b.width = 16385; }), "a side above 16384 pixels"},
        {"too tall upside down", with([](Bmp& b) { b.height = -16385; }), "a side above 16384 pixels"},
        {"2 bits", with([](Bmp& b) { b.bits = 2; }), "unsupported bits per pixel"},
        {"4-bit run length", with([](Bmp& b) { b.bits = 4; b.compression = 2; }), "4-bit run-length rows"},
        {"16-bit run length", with([](Bmp& b) { b.bits = 16; b.compression = 1; }), "an unsupported compression"},
        {"an odd header size", with([](Bmp& b) { b.headerSize = 20; }), "unknown info header size"},
        {"a huge header", with([](Bmp& b) { b.headerSize = 2000; }), "info header too large"},
        {"ends in its v5 header's palette", with([](Bmp& b) { b.bits = 8; b.headerSize = 124; }),
         "the file ends in its palette"},
        {"16-bit 4-4-4 masks", with([](Bmp& b) { b.bits = 16; b.compression = 3; b.masks = {0xF00, 0xF0, 0xF}; }),
         "16-bit masks other than 5-5-5 and 5-6-5"},
        {"ends in its bit masks",
         with([](Bmp& b) { b.bits = 16; b.compression = 3; }).substr(0, 60), "the file ends in its bit masks"},
        {"pixels inside the headers", with([](Bmp& b) { b.offsetAdjust = -4; b.pixels.resize(20); }),
         "its pixels start inside its headers"},
        {"a lying height", with([](Bmp& b) { b.height = 16384; }), "the file ends before its last pixel row"},
        {"ends in its palette", with([](Bmp& b) { b.bits = 8; }), "the file ends in its palette"},
        // An end of the bitmap at once would leave 256 MB of pixels made from two bytes.
        {"run-length rows too short for the image", with([](Bmp& b) {
             b.bits = 8;
             b.compression = 1;
             b.coloursUsed = 1;
             b.palette = {{{0, 0, 0}}};
             // Both sides sit exactly at the limit, so the size check passes and the refusal has
             // to come from the stream's length.
             b.width = b.height = 16384;
             b.pixels = {0, 1};
         }),
         "its run-length rows are too short to fill the image"},
    };
    for (const Case& c : cases) {
        // Otherwise a message from an earlier case could satisfy Refused for this one.
        debug.reports.clear();
        ASSERT_TRUE(drives.Write('D', "in.bmp", c.file));
        // Taken after the file is written, so the loop below looks at the reader's own
        // allocations.
        const size_t allocations = memory.allocations.size();
        EXPECT_EQ(QzBMPImageRead("in.bmp"), nullptr) << c.what;
        EXPECT_TRUE(Refused(c.reported)) << c.what;
        // Nothing near the declared size was allocated for a lying file.
        for (size_t i = allocations; i < memory.allocations.size(); ++i)
            EXPECT_LT(memory.allocations[i].size, 1u << 20) << c.what;
        // Takes the error this case left, so that it does not carry over into the next.
        PendingError();
    }
    EXPECT_EQ(QzBMPImageRead("missing.bmp"), nullptr);
}

TEST_F(QzBMPTest, WritesFilesOfTheLengthsTheFormatGives) {
    struct Case {
        int32_t depth;
        int32_t width;
        uint32_t bits;
        uint32_t offset;
        uint32_t line;
    };
    // The offset is 54 bytes of headers plus 4 for each palette entry: 54 + 256 * 4 = 1078 and 54
    // + 16 * 4 = 118.
    const Case cases[] = {
        {32, 3, 24, 54, 12},    // alpha dropped, 9 bytes and 3 of padding
        {8, 3, 8, 1078, 4},     // a 1024-byte palette
        {4, 9, 4, 118, 8},      // 5 bytes and 3 of padding
    };
    for (const Case& c : cases) {
        QvImage* image = QvImageCreate(c.width, 2, c.depth);
        images.push_back(image);
        ASSERT_NE(QvImageAllocatePixels(image), nullptr);
        // Values depend on both x and y, so swapped rows or columns would show after the round
        // trip.
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (c.depth == 32)
                    reinterpret_cast<QvRGBA*>(image->cpPixels + y * image->stride)[x] = {
                        static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 128};
                else
                    image->cpPixels[y * image->stride + x] = static_cast<uint8_t>((x + y) % 16);
            }
        }
        // Depth 32 has no palette to fill, and 1 << 32 would overflow an int.
        if (c.depth != 32) {
            for (int i = 0; i < (1 << c.depth); ++i) image->palette[i] = {static_cast<uint8_t>(i), 1, 2, 255};
        }
        ASSERT_EQ(QzBMPImageWrite(image, "d:\\out.bmp"), image);
        const std::string file = drives.Read('D', "out.bmp");
        // For depth 32 this is 54 + 2 * 12 = 78. It must hold before the header fields are read
        // from the string below.
        ASSERT_EQ(file.size(), c.offset + 2 * c.line) << c.depth;
        // Copies the bytes because the fields at 2 and 10 are not aligned to 4.
        const auto u32 = [&](size_t at) {
            uint32_t value;
            std::memcpy(&value, file.data() + at, 4);
            return value;
        };
        EXPECT_EQ(u32(2), file.size());
        EXPECT_EQ(u32(10), c.offset);
        EXPECT_EQ(static_cast<uint8_t>(file[28]), c.bits);
        // Takes the file's bits per pixel, not the image's depth: 24 for a 32-bit image.
        EXPECT_EQ(BMPLenFile(static_cast<int32_t>(c.bits), c.width, 2), file.size());

        QvImage* back = QzBMPImageRead("d:\\out.bmp");
        ASSERT_NE(back, nullptr);
        images.push_back(back);
        if (c.depth == 32) {
            // The last pixel of the second row was written as 2, 1, 7 with alpha 128; the file has
            // no alpha, so it comes back as 255.
            const QvRGBA* pixel = reinterpret_cast<const QvRGBA*>(back->cpPixels + back->stride);
            EXPECT_EQ(Colour(pixel[2]), "2,1,7,255");
        } else {
            EXPECT_EQ(Draw(back), Draw(image));
            EXPECT_EQ(Colour(back->palette[5]), "5,1,2,255");
        }
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(QzBMPTest, AnImageWithASideOfNoPixelsMakesNoFile) {
    // One case has no width and the other no height, with and without a palette.
    for (const auto& [width, height, depth] : {std::array{0, 3, 32}, std::array{3, 0, 8}}) {
        QvImage* image = Keep(QvImageCreate(width, height, depth));
        ASSERT_NE(image, nullptr);
        // The result is left unchecked, and any error it raises is taken by the next line, so that
        // the error checked below comes from the write.
        QvImageAllocatePixels(image);
        PendingError();
        EXPECT_EQ(QzBMPImageWrite(image, "d:\\empty.bmp"), nullptr) << width << "x" << height;
        EXPECT_EQ(PendingError().errorCode, E_QV_INVIMAGESIZE);
        EXPECT_TRUE(Reported("BMP file d:\\empty.bmp: an image with a side of no pixels is not written"));
        // The refusal must not leave an empty or partial file behind.
        EXPECT_FALSE(drives.Exists('D', "empty.bmp"));
    }
}

}  // namespace
