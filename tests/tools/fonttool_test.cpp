// The font tool: the texture and glyphs it builds from a console font, what
// it refuses, and the fonts it writes loading through the font manager as
// the game services load them, measuring and drawing.
#include "tools/fonttool/fonttool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/toolkits/font/fontmanager.h"
#include "tests/support/psffile.h"
#include "tests/support/recording.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dtext.h"

namespace {

using fonttool::ConsoleFont;

// Glyph 'A' (65) a frame, 'B' (66) a bar, the rest blank. Like a console
// font's, the ink keeps off the cells' first column and row.
bool Art(uint32_t glyph, int32_t x, int32_t y, int32_t width, int32_t height) {
    const bool inside = x >= 1 && y >= 1 && x <= width - 2 && y <= height - 2;
    if (glyph == 65) return inside && (x == 1 || y == 1 || x == width - 2 || y == height - 2);
    if (glyph == 66) return x == 2 || x == 3;
    return false;
}

// Codes of ' ', 'A', 'B', and 'é' (which the tool leaves out), each on the glyph of its own number.
ConsoleFont Source(int32_t width, int32_t height) {
    test::PsfTable table(256);
    for (uint32_t code : {0x20u, 0x41u, 0x42u, 0xE9u}) table[code] = {code};
    const std::vector<uint8_t> file = test::Psf2File(
        width, height, 256, [&](uint32_t g, int32_t x, int32_t y) { return Art(g, x, y, width, height); }, table);
    ConsoleFont font;
    std::string error;
    EXPECT_TRUE(fonttool::ReadPsf(file.data(), file.size(), &font, &error)) << error;
    return font;
}

class FontToolTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        // Where the game services read their fonts from.
        FontFilesOnDriveD("d:\\fonts\\");
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(fontDrives->HostPath('D', "fonts"));
    }
    // The texel at (x, y) as 0xAARRGGBB.
    static uint32_t Texel(QvTexture* texture, int32_t x, int32_t y) {
        QvRaster* raster = QvTextureGetRaster(texture);
        uint32_t texel = 0;
        if (uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD)) {
            std::memcpy(&texel, pixels + y * raster->stride + 4 * x, 4);
            QvRasterUnlock(raster);
        }
        return texel;
    }
};

TEST_F(FontToolTest, CellsOfPrintableAsciiInAPowerOfTwoTexture) {
    const ConsoleFont source = Source(8, 16);
    std::string error;
    const std::unique_ptr<fonttool::BitmapFont> built = fonttool::BuildFont(source, "cells", 4, &error);
    ASSERT_NE(built, nullptr) << error;
    const Qz2dFont& font = built->font;
    EXPECT_FALSE(Qz2dFontIsUnicode(&font));  // 'é' stays out
    ASSERT_EQ(font.charCount, 3);
    EXPECT_EQ(font.height, 16.0f);
    EXPECT_EQ(font.baseline, 0.25f);
    EXPECT_EQ(font.asciiMap[' '], 0);
    EXPECT_EQ(font.asciiMap['A'], 1);
    EXPECT_EQ(font.asciiMap['B'], 2);
    EXPECT_EQ(font.asciiMap['C'], -1);
    // 16 cells of 9 x 17 a row (one pixel between cells): 256 x 32.
    const QvRaster* raster = QvTextureGetRaster(font.textures[0]);
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 32);
    const Qz2dFontChar& a = font.charMap[1];
    EXPECT_FLOAT_EQ(a.uv[0], 9.5f / 256.0f);
    EXPECT_FLOAT_EQ(a.uv[1], 0.5f / 32.0f);
    EXPECT_FLOAT_EQ(a.uv[2], 17.5f / 256.0f);
    EXPECT_FLOAT_EQ(a.uv[3], 16.5f / 32.0f);
    EXPECT_FLOAT_EQ(a.width, 0.5f);
    EXPECT_EQ(a.texture, font.textures[0]);
    // 'A''s frame (from its cell's second column and row) is inked white,
    // the rest of the cell and the gap clear.
    EXPECT_EQ(Texel(font.textures[0], 10, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(font.textures[0], 15, 14), 0xFFFFFFFFu);
    // Clear is white without alpha: a filtered edge fades, never darkens.
    EXPECT_EQ(Texel(font.textures[0], 9, 0), 0x00FFFFFFu);
    EXPECT_EQ(Texel(font.textures[0], 12, 8), 0x00FFFFFFu);
    EXPECT_EQ(Texel(font.textures[0], 17, 1), 0x00FFFFFFu);
    EXPECT_EQ(Texel(font.textures[0], 20, 3), 0xFFFFFFFFu);  // 'B''s bar
}

TEST_F(FontToolTest, AFontWithoutAsciiOrABaselineOutsideTheCellIsRefused) {
    ConsoleFont none = Source(8, 8);
    none.codes = {{0xE9, 0xE9}};
    std::string error;
    EXPECT_EQ(fonttool::BuildFont(none, "x", 1, &error), nullptr);
    EXPECT_EQ(error, "the font has no printable ASCII glyph");
    for (int32_t baseline : {-1, 8}) {
        EXPECT_EQ(fonttool::BuildFont(Source(8, 8), "x", baseline, &error), nullptr) << baseline;
        EXPECT_EQ(error, "a baseline outside the 8-pixel cell") << baseline;
    }
    EXPECT_FALSE(fonttool::WriteFont(none, "x", 1, &error));
    EXPECT_FALSE(fontDrives->Exists('D', "fonts/x.met"));
}

TEST_F(FontToolTest, RepeatedRowsMakeEachPixelRowThatManyTall) {
    const ConsoleFont source = Source(8, 8);
    ConsoleFont tall;
    std::string error;
    ASSERT_TRUE(fonttool::RepeatRows(source, 2, &tall, &error)) << error;
    EXPECT_EQ(tall.width, 8);
    EXPECT_EQ(tall.height, 16);
    EXPECT_EQ(tall.codes, source.codes);
    ASSERT_EQ(tall.glyphs.size(), source.glyphs.size());
    for (uint32_t g : {0x41u, 0x42u})
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(tall.Ink(g, x, y), source.Ink(g, x, y / 2)) << g << " " << x << "," << y;
    // The font itself once; a repeat outside 1 to 4 or a cell past the
    // largest side is refused and leaves the output alone.
    ConsoleFont same;
    ASSERT_TRUE(fonttool::RepeatRows(source, 1, &same, &error));
    EXPECT_EQ(same.glyphs, source.glyphs);
    const struct {
        int32_t height, rows;
        const char* error;
    } refused[] = {{8, 0, "a row repeat of 0 outside 1 to 4"},
                   {8, 5, "a row repeat of 5 outside 1 to 4"},
                   {40, 2, "a cell 80 pixels tall, more than 64"}};
    for (const auto& r : refused) {
        EXPECT_FALSE(fonttool::RepeatRows(Source(8, r.height), r.rows, &tall, &error)) << r.rows;
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(tall.height, 16);
    }
}

// The game services' two fonts, written by the tool and loaded under their
// keys from "d:\fonts\", as the effects' statistics page finds them.
TEST_F(FontToolTest, TheWrittenFontsLoadThroughTheFontManagerMeasureAndDraw) {
    std::string error;
    ASSERT_TRUE(fonttool::WriteFont(Source(8, 16), "tsa16", 4, &error)) << error;
    ASSERT_TRUE(fonttool::WriteFont(Source(8, 8), "terminal6", 1, &error)) << error;
    EXPECT_TRUE(fontDrives->Exists('D', "fonts/tsa16.png"));
    test::RecordingAllocator allocator;
    FontManager fonts(&allocator);
    const FontManager::Font* debugRecord = fonts.LoadFont("d:\\fonts\\", "tsa16", CommonHash("debug"));
    const FontManager::Font* smallRecord = fonts.LoadFont("d:\\fonts\\", "terminal6", CommonHash("terminal6"));
    ASSERT_NE(debugRecord, nullptr);
    ASSERT_NE(smallRecord, nullptr);
    EXPECT_TRUE(debug.TextsOf(qvDEBUGERROR).empty());

    Qz2dFont* debugFont = debugRecord->pFont;
    Qz2dFont* small = smallRecord->pFont;
    // The manager filters font textures linearly; the golden below is the
    // tool's texels, unfiltered as they were written.
    for (Qz2dFont* font : {debugFont, small}) {
        ASSERT_NE(font->textures[0], nullptr);
        EXPECT_EQ(QvTextureGetFilterMode(font->textures[0]), 2);
        QvTextureSetFilterMode(font->textures[0], 0);
    }
    EXPECT_EQ(debugFont->height, 16.0f);
    EXPECT_EQ(small->height, 8.0f);
    EXPECT_FLOAT_EQ(small->baseline, 1.0f / 8.0f);
    // Advances: a glyph's width over its height (half for 8 x 16, one for
    // 8 x 8), none for 'C'; a byte string
    // (the font is not Unicode), so 'é''s two bytes find no glyph.
    EXPECT_FLOAT_EQ(Qz2dFontGetStringWidth(debugFont, "AB C", 16.0f), 24.0f);
    EXPECT_FLOAT_EQ(Qz2dFontGetStringWidth(small, "A\xC3\xA9", 8.0f), 8.0f);

    BeginGoldenView();
    Qz2dBrush* brush = Qz2dBrushCreate();
    const QvRGBA yellow = {255, 230, 40, 255};
    Qz2dBrushSetRGBA(brush, &yellow, &yellow, &yellow, &yellow);
    QvV2d anchor = {4.0f, 40.0f};
    Qz2dFontShow(debugFont, "AB", 16.0f, &anchor, brush);
    anchor = {4.0f, 20.0f};
    Qz2dFontShow(small, "BA", 8.0f, &anchor, brush);
    EXPECT_TRUE(test::MatchesGolden("fonttool_written_fonts", GoldenFrame()));
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Qz2dBrushDestroy(brush);
}

// The sample's debug font, loaded as the game services load it, drawn at
// the size the debug menu and the debug displays draw their texts (0.6 of
// its height, so 1.67 texels to a pixel) at five places between pixels:
// every glyph keeps at least 60 % of its ink and half of its area in
// pixels at least half lit. Console fonts' strokes one texel thick fall
// between the samples there ("M" and "a" lost legs and bars); the debug
// font's, two texels thick, show.
TEST_F(FontToolTest, TheSampleDebugFontKeepsItsGlyphsWholeAtTheDebugTextsSize) {
    constexpr float kDebugTextScale = 0.6f;
    for (const char* file : {"tsa16.met", "tsa16.png"}) {
        std::ifstream in(std::string(HALDEN_SAMPLE_FONTS_DIR) + "/" + file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << file;
        ASSERT_TRUE(fontDrives->Write('D', std::string("fonts/") + file, bytes));
    }
    test::RecordingAllocator allocator;
    FontManager fonts(&allocator);
    const FontManager::Font* record = fonts.LoadFont("d:\\fonts\\", "tsa16", CommonHash("debug"));
    ASSERT_NE(record, nullptr);
    Qz2dFont* font = record->pFont;
    QvRaster* raster = QvTextureGetRaster(font->textures[0]);
    std::vector<uint32_t> texels(size_t(raster->width) * size_t(raster->height));
    uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < raster->height; ++y)
        std::memcpy(&texels[size_t(y) * size_t(raster->width)], pixels + y * raster->stride, size_t(raster->width) * 4);
    QvRasterUnlock(raster);
    const float height = font->height * kDebugTextScale;
    std::string broken;
    for (int32_t code = '!'; code <= '~'; ++code) {
        const int16_t g = font->asciiMap[code];
        ASSERT_GE(g, 0) << char(code);
        // The glyph's inked texels, from its rectangle.
        const Qz2dFontChar& glyph = font->charMap[g];
        const auto pixel = [](float uv, int32_t size) { return int32_t(std::lround(uv * float(size) - 0.5f)); };
        int32_t ink = 0;
        for (int32_t y = pixel(glyph.uv[1], raster->height); y < pixel(glyph.uv[3], raster->height); ++y)
            for (int32_t x = pixel(glyph.uv[0], raster->width); x < pixel(glyph.uv[2], raster->width); ++x)
                ink += texels[size_t(y) * size_t(raster->width) + size_t(x)] >> 24 == 0xFF;
        ASSERT_GT(ink, 0) << char(code);
        const float scaledInk = float(ink) * kDebugTextScale * kDebugTextScale;
        // Five copies 12 pixels apart, each a fifth of a pixel further on.
        BeginGoldenView();
        Qz2dBrush* brush = Qz2dBrushCreate();
        const QvRGBA white = {255, 255, 255, 255};
        Qz2dBrushSetRGBA(brush, &white, &white, &white, &white);
        const char text[2] = {char(code), 0};
        for (int32_t phase = 0; phase < 5; ++phase) {
            QvV2d anchor = {2.0f + 12.2f * float(phase), 30.0f + 0.2f * float(phase)};
            Qz2dFontShow(font, text, height, &anchor, brush);
        }
        const test::Image frame = GoldenFrame();
        Qz2dBrushDestroy(brush);
        EndGoldenView();
        for (int32_t phase = 0; phase < 5; ++phase) {
            // How much white covers each pixel of the copy, from its green
            // over the view's background (green 0x20).
            float drawn = 0.0f;
            int32_t lit = 0;
            for (uint32_t y = 0; y < frame.height; ++y)
                for (uint32_t x = 12u * uint32_t(phase); x < 12u * uint32_t(phase + 1); ++x) {
                    const float green = float(frame.pixels[y * frame.width + x] >> 8 & 0xFF);
                    const float cover = (green - 32.0f) / (255.0f - 32.0f);
                    drawn += cover;
                    lit += cover >= 0.5f;
                }
            if (drawn < 0.6f * scaledInk || float(lit) < 0.5f * scaledInk) {
                broken += std::string(1, char(code)) + " at " + std::to_string(phase) + ": " +
                          std::to_string(drawn / scaledInk) + " of its ink, " + std::to_string(float(lit) / scaledInk) +
                          " lit\n";
                break;
            }
        }
    }
    EXPECT_EQ(broken, "");
}

}  // namespace
