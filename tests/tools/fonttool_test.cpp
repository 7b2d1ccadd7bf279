// The font tool: the texture and glyphs it builds from a console font, what
// it refuses, and the fonts it writes loading through the font manager as
// the game services load them, measuring and drawing.
#include "tools/fonttool/fonttool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
    EXPECT_EQ(Texel(font.textures[0], 9, 0), 0u);
    EXPECT_EQ(Texel(font.textures[0], 12, 8), 0u);
    EXPECT_EQ(Texel(font.textures[0], 17, 1), 0u);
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

}  // namespace
