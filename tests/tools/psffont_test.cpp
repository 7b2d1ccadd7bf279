// Console font files: both versions' glyphs and code tables, the fonts
// without a table, and files that are cut short or declare what they lack.
#include "tools/fonttool/psffont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/psffile.h"

namespace {

using fonttool::ConsoleFont;

// A pattern that tells glyphs, rows and columns apart.
bool Pattern(uint32_t glyph, int32_t x, int32_t y) { return (glyph + 3 * static_cast<uint32_t>(x) + 5 * static_cast<uint32_t>(y)) % 4 == 0; }

// Compares sampled glyphs pixel by pixel with the pattern the file was built from. It reads the
// sides from the font, so callers check width and height first. A failed ASSERT here leaves this
// helper, not the calling test.
void ExpectGlyphs(const ConsoleFont& font, uint32_t count) {
    ASSERT_EQ(font.glyphs.size(), count);
    // The last glyph shows that the glyph stride holds to the end: 511 of 512, or 69 of 70. The
    // count has to be above 65 for the middle index to exist.
    for (uint32_t g : {0u, 65u, count - 1})
        for (int32_t y = 0; y < font.height; ++y)
            for (int32_t x = 0; x < font.width; ++x)
                ASSERT_EQ(font.Ink(g, x, y), Pattern(g, x, y)) << g << " " << x << "," << y;
}

TEST(PsfFontTest, Version1GlyphsAndTheirCodesWithSequencesSkipped) {
    test::PsfTable table(256);
    table[65] = {0x41, 0x391};
    // In version 1 tables 0xFFFE opens a sequence, so 0x42 before it maps to glyph 66 while the
    // 0x41 and 0x301 after it map to nothing.
    table[66] = {0x42, 0xFFFE, 0x41, 0x301};  // a sequence names no code of its own
    table[67] = {0x41};                       // the first glyph of a code keeps it
    const std::vector<uint8_t> file = test::Psf1File(8, true, Pattern, table);
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(fonttool::ReadPsf(file.data(), file.size(), &font, &error)) << error;
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 8);
    ExpectGlyphs(font, 512);
    // Comparing the whole map also proves what is absent: 0x301 has no entry, and 0x41 still names
    // 65 although glyph 67 lists it too.
    EXPECT_EQ(font.codes, (std::map<uint32_t, uint32_t>{{0x41, 65}, {0x391, 65}, {0x42, 66}}));
}

TEST(PsfFontTest, Version2WideGlyphsAndUtf8Codes) {
    test::PsfTable table(70);
    // The codes cover three UTF-8 lengths: 0x41 takes one byte, 0xE9 two and 0x20AC three.
    table[65] = {0x41, 0x20AC};
    table[66] = {0x42, test::kPsf2Sequence, 0x42, 0x301};
    table[69] = {0xE9};
    // A width of 10 needs two bytes per row, so a glyph takes 24 bytes and the last 6 bits of a
    // row are padding.
    const std::vector<uint8_t> file = test::Psf2File(10, 12, 70, Pattern, table);
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(fonttool::ReadPsf(file.data(), file.size(), &font, &error)) << error;
    EXPECT_EQ(font.width, 10);
    EXPECT_EQ(font.height, 12);
    ExpectGlyphs(font, 70);
    EXPECT_EQ(font.codes, (std::map<uint32_t, uint32_t>{{0x41, 65}, {0x20AC, 65}, {0x42, 66}, {0xE9, 69}}));
}

TEST(PsfFontTest, WithoutATableTheFirst256GlyphsAreTheirOwnCodes) {
    // Both fonts hold more than 256 glyphs (512 and 300), so the size check below shows that the
    // codes stop at 256.
    for (const std::vector<uint8_t>& file : {test::Psf1File(16, true, Pattern), test::Psf2File(8, 8, 300, Pattern)}) {
        ConsoleFont font;
        std::string error;
        ASSERT_TRUE(fonttool::ReadPsf(file.data(), file.size(), &font, &error)) << error;
        ASSERT_EQ(font.codes.size(), 256u);
        EXPECT_EQ(font.codes.at(0), 0u);
        EXPECT_EQ(font.codes.at(255), 255u);
    }
}

// Overwrites a little-endian header field in a copy, since the file comes by value. 0x10001 is
// stored as 01 00 01 00. The offsets used below are 8 for the header size, 16 for the glyph count,
// 20 for the bytes per glyph and 28 for the width.
std::vector<uint8_t> WithLE32(std::vector<uint8_t> file, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

TEST(PsfFontTest, DamagedFilesAreRefusedWithTheReasonAndNothingKept) {
    const std::vector<uint8_t> one = test::Psf1File(8, false, Pattern, test::PsfTable(256, {0x41}));
    const std::vector<uint8_t> two = test::Psf2File(8, 8, 4, Pattern, {{0x41}, {0x42}, {0x43}, {0xE9}});
    // The table starts at byte 64, after the 32-byte header and four glyphs of 8 bytes. The byte
    // there is the 0x41 of glyph 0.
    const size_t twoGlyphsEnd = 32 + 4 * 8;
    std::vector<uint8_t> badUtf8 = two;
    badUtf8[twoGlyphsEnd] = 0xC3;  // a lead byte followed by the separator
    // Several cases sit on a boundary. Width 65 comes with a matching 72 bytes per glyph, so the
    // width limit alone refuses it. 0x10000 glyphs pass the count limit and fail on length, while
    // 0x10001 fail on the count. A header size of 0xFFFFFFF0 plus 32 glyph bytes would wrap to 16
    // in 32 bits and seem to fit.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a PC Screen Font file"},
        {"another magic", {0x36, 0x05, 0, 8}, "not a PC Screen Font file"},
        {"version 1 cut in its glyphs", std::vector<uint8_t>(one.begin(), one.begin() + 4 + 255 * 8),
         "the file ends inside its glyphs"},
        {"version 1 cut in its table", std::vector<uint8_t>(one.begin(), one.end() - 3),
         "the Unicode table ends at glyph 255"},
        {"version 1 of height 0", {0x36, 0x04, 0, 0}, "a glyph height of 0"},
        {"version 2 cut in its header", std::vector<uint8_t>(two.begin(), two.begin() + 31), "not a PC Screen Font file"},
        {"version 2 of width 0", WithLE32(two, 28, 0), "glyphs of 0 x 8 pixels"},
        {"version 2 wider than 64", WithLE32(WithLE32(two, 28, 65), 20, 9 * 8), "glyphs of 65 x 8 pixels"},
        {"version 2 glyph bytes that the sides do not make", WithLE32(two, 20, 9),
         "a glyph size that its sides do not make"},
        {"version 2 header under 32 bytes", WithLE32(two, 8, 16), "a header of 16 bytes and 4 glyphs"},
        {"version 2 header past the end", WithLE32(two, 8, 0xFFFFFFF0u), "the file ends inside its glyphs"},
        {"version 2 counting more glyphs than codes", WithLE32(two, 16, 0x10001), "a header of 32 bytes and 65537 glyphs"},
        {"version 2 counting more glyphs than it holds", WithLE32(two, 16, 0x10000), "the file ends inside its glyphs"},
        {"version 2 cut in its table", std::vector<uint8_t>(two.begin(), two.end() - 1),
         "the Unicode table ends at glyph 3"},
        {"version 2 with bad UTF-8", badUtf8, "a bad UTF-8 code in the Unicode table at glyph 0"},
    };
    for (const auto& c : cases) {
        ConsoleFont font;
        // 99 is a mark that a refused file must leave in place, which shows that the caller's font
        // is not partly filled.
        font.width = 99;
        std::string error;
        EXPECT_FALSE(fonttool::ReadPsf(c.file.data(), c.file.size(), &font, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(font.width, 99) << c.what;
        EXPECT_TRUE(font.glyphs.empty()) << c.what;
    }
}

}  // namespace
