// The font writer: what it writes the font read takes back, what it refuses,
// and a write that fails leaving no metrics file behind.
#include "vandre/tool/2d/qz2dfontwrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

// Three cells of 8 pixels with one pixel between them take up columns 0 to 25 of the 32; a fourth
// cell would not fit.
constexpr int32_t kWidth = 32, kHeight = 16;

// A bitmap font over one 32 x 16 texture "cells" (in no dictionary): 'A',
// 'B' and the euro sign in 8 x 16 cells a pixel apart, baseline 4 pixels.
struct HandFont {
    // The font record points at arrays and a texture that this struct holds, so a HandFont is
    // built in place and must not be copied: a copy's font would still point into the original.
    HandFont() {
        QvRaster* raster = QvRasterCreate(kWidth, kHeight, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        if (uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE)) {
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    // The first two bytes grow with x and y and stay below 256 (at most 248 and
                    // 240), so a shifted or flipped image cannot compare equal. The fourth byte is
                    // 0 where x + y divides by 3, as at (3, 0), which gives 24, 0, 3, 0; the other
                    // channels must survive under it too.
                    const uint8_t texel[4] = {static_cast<uint8_t>(8 * x), static_cast<uint8_t>(16 * y),
                                              static_cast<uint8_t>(x ^ y), static_cast<uint8_t>((x + y) % 3 ? 255 : 0)};
                    // Rows are a stride apart, which may be more than 4 * 32 bytes.
                    std::memcpy(pixels + y * raster->stride + 4 * x, texel, 4);
                }
            QvRasterUnlock(raster);
        }
        texture = QvTextureCreate(raster);
        QvTextureSetName(texture, "cells");
        // The record starts out zeroed and 0 is a valid glyph index, so without this loop the
        // unused codes would show 'A'.
        for (int16_t& g : font.asciiMap) g = -1;
        font.asciiMap['A'] = 0;
        font.asciiMap['B'] = 1;
        // This map continues the ASCII one: a code is looked up at its distance from mapFirstCode,
        // so 0x20AC finds codeMap[0], which is glyph 2.
        font.codeMap = codeMap;
        font.mapFirstCode = 0x20AC;
        font.mapCount = 1;
        font.fontFlags = qz2dFONTUNICODE;
        font.height = 16.0f;
        // A fraction of the height: 0.25 * 16 gives the 4 pixels that the metrics file states.
        font.baseline = 0.25f;
        font.textures[0] = texture;
        for (int32_t i = 0; i < 3; ++i) {
            const float left = static_cast<float>(9 * i);
            // The rectangle is moved by half a texel. For 'B', left is 9 and u runs from 9.5 / 32
            // to 17.5 / 32, while the metrics line has the plain pixels 9 and 17. The width is in
            // units of the height: 8 / 16 = 0.5.
            glyphs[i] = {0.5f, texture, {(left + 0.5f) / kWidth, 0.5f / kHeight, (left + 8.5f) / kWidth, 16.5f / kHeight},
                         nullptr, 0};
        }
        font.charCount = font.charCapacity = 3;
        font.charMap = glyphs;
        font.show = qz2dFontShowBitmap;
    }
    // The font and its glyphs are members, so the texture is what remains to be released;
    // Qz2dFontDestroy is not for this record.
    ~HandFont() { QvTextureDestroy(texture); }

    QvTexture* texture = nullptr;
    int16_t codeMap[1] = {2};
    Qz2dFontChar glyphs[3] = {};
    Qz2dFont font = {};
};

class Qz2dFontWriteTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked before the drives are used.
        if (HasFatalFailure()) return;
        FontFilesOnDriveD("d:\\;d:\\other\\");
    }
    // Copies the texels row by row without the padding at the end of a row, so rasters with
    // different strides can be compared. It counts on 4 bytes a texel.
    std::vector<uint8_t> Texels(QvTexture* texture) {
        QvRaster* raster = QvTextureGetRaster(texture);
        std::vector<uint8_t> texels;
        if (uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKREAD)) {
            for (int32_t y = 0; y < raster->height; ++y)
                texels.insert(texels.end(), pixels + y * raster->stride, pixels + y * raster->stride + 4 * raster->width);
            QvRasterUnlock(raster);
        }
        return texels;
    }
    // The image is named after the texture and not after the font, hence the two different names.
    bool NothingWritten() const { return !fontDrives->Exists('D', "f.met") && !fontDrives->Exists('D', "cells.png"); }
};

TEST_F(Qz2dFontWriteTest, TheReadTakesBackCodesRectanglesHeightBaselineAndTexture) {
    HandFont hand;
    // The file holds the texture name, the baseline in pixels, then a line for each glyph with its
    // decimal code and pixel rectangle: 0x20AC becomes 8364.
    ASSERT_TRUE(Qz2dFontWrite(&hand.font, "f", "png"));
    // Along the first entry of the font path, the glyphs by code.
    EXPECT_EQ(fontDrives->Read('D', "f.met"),
              "METRICS1\ncells\n4\n65 0 0 8 16\n66 9 0 17 16\n8364 18 0 26 16\n");
    EXPECT_TRUE(fontDrives->Exists('D', "cells.png"));

    Qz2dFont* read = Qz2dFontRead("f");
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(Qz2dFontIsOutline(read));
    EXPECT_TRUE(Qz2dFontIsUnicode(read));
    EXPECT_EQ(read->height, 16.0f);
    EXPECT_EQ(read->baseline, 0.25f);
    ASSERT_EQ(read->charCount, 3);
    for (int32_t code : {0x41, 0x42, 0x20AC}) {
        // Glyphs are matched by code through the maps of both fonts, so the order in which the
        // read stores them does not matter.
        const Qz2dFontChar& want = hand.glyphs[_qz2dFontGlyphIndex(&hand.font, code)];
        const int32_t index = _qz2dFontGlyphIndex(read, code);
        ASSERT_GE(index, 0) << code;
        const Qz2dFontChar& got = read->charMap[index];
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got.uv[k], want.uv[k]) << code << " " << k;
        EXPECT_FLOAT_EQ(got.width, want.width) << code;
        EXPECT_EQ(got.texture, read->textures[0]);
    }
    ASSERT_NE(read->textures[0], nullptr);
    EXPECT_EQ(Texels(read->textures[0]), Texels(hand.texture));
    Qz2dFontDestroy(read);
}

TEST_F(Qz2dFontWriteTest, WhatTheFormatCannotCarryIsRefusedAndNothingIsWritten) {
    QvTexture* second = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888));
    // A texture with no raster, for the case without pixels.
    QvTexture* bare = QvTextureCreate(nullptr);
    QvTextureSetName(bare, "bare");
    const std::vector<std::pair<const char*, std::function<void(HandFont&)>>> cases = {
        {"outline", [](HandFont& h) { h.font.isOutline = 1; }},
        {"a glyph on a second texture",
         [&](HandFont& h) {
             h.font.textures[1] = second;
             h.glyphs[1].texture = second;
         }},
        {"a glyph off the font's texture", [&](HandFont& h) { h.glyphs[2].texture = second; }},
        {"a map past the glyphs", [](HandFont& h) { h.font.asciiMap['C'] = 3; }},
        {"a texture without pixels",
         [&](HandFont& h) {
             h.font.textures[0] = bare;
             for (Qz2dFontChar& g : h.glyphs) g.texture = bare;
         }},
        {"a blank in the texture name", [](HandFont& h) { QvTextureSetName(h.texture, "two words"); }},
        {"an empty texture name", [](HandFont& h) { QvTextureSetName(h.texture, ""); }},
    };
    // The font is built anew in each round so that the damage of one case does not carry over. The
    // two extra textures are shared by the cases and are destroyed after the loop.
    for (const auto& [what, damage] : cases) {
        HandFont hand;
        damage(hand);
        debug.reports.clear();
        EXPECT_FALSE(Qz2dFontWrite(&hand.font, "f", "png")) << what;
        // An assert is expected exactly in builds that report checks; the refusal itself must come
        // in either build.
        EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).empty(), !test::kReportsChecks) << what;
        EXPECT_TRUE(NothingWritten()) << what;
    }
    QvTextureDestroy(bare);
    QvTextureDestroy(second);
}

TEST_F(Qz2dFontWriteTest, AFailedWriteNamesTheFileAndLeavesNoMetricsFile) {
    HandFont hand;
    // No directory to write into.
    Qz2dFontSetPath("d:\\missing\\");
    EXPECT_FALSE(Qz2dFontWrite(&hand.font, "f", "png"));
    // Lower layers may report errors of their own first, so the last message is the one compared.
    const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("Font d:\\missing\\f.met: texture d:\\missing\\cells.png cannot be written."),
              std::string::npos)
        << errors.back();
    EXPECT_FALSE(fontDrives->Exists('D', "missing/f.met"));
    // An extension no format writes fails the same way.
    Qz2dFontSetPath("d:\\");
    // Without clearing, the errors of the first attempt would satisfy the check below.
    debug.reports.clear();
    EXPECT_FALSE(Qz2dFontWrite(&hand.font, "f", "tga"));
    EXPECT_FALSE(debug.TextsOf(qvDEBUGERROR).empty());
    EXPECT_TRUE(NothingWritten());
}

}  // namespace
