// UI containers compiled by lumoc, loaded through the animation manager and
// drawn by the whole player through LumoRender on the software device,
// against golden images: a textured rectangle, nested masks (their union
// shows) and text in a masked, scrolled list (clipped by the mask).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/toolkits/font/fontmanager.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumoauxtext.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/uixloader.h"
#include "tests/lumo_layer/lumorenderfixture.h"
#include "tests/support/lumo_host.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tools/lumoc/lumoc.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

// The render (and stage) size unless a test gives its own.
constexpr int32_t kSide = 128;

class LumoRenderGoldenTest : public test::LumoRenderTest {
protected:
    // Compiles the source and plays it, rendered at the stage's own size.
    void Play(const std::string& source, int32_t width = kSide, int32_t height = kSide) {
        std::string error;
        std::vector<uint8_t> container;
        ASSERT_TRUE(lumoc::Compile(source, "golden.lumo", &container, &error)) << error;
        PlayContainer(std::move(container), "golden", width, height, static_cast<float>(width),
                      static_cast<float>(height));
    }
    // A game font "tsa16" whose glyphs 'A' and 'B' are 8 and 12 pixels wide.
    void LoadFont() {
        fonts = std::make_unique<FontManager>(&allocator);
        const std::vector<uint8_t> chunk = BitmapFontChunk(FontTexture("glyphs", 32));
        ASSERT_NE(test::LoadResource(*fonts, chunk, "tsa16.met;glyphs", "MET"), nullptr);
    }
};

TEST_F(LumoRenderGoldenTest, TexturedRectangle) {
    // An 8 x 8 texture of four colour bands, "1_card" in the current dictionary.
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    QvRaster* bands = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    uint8_t* pixels = QvRasterLock(bands, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const uint32_t colours[4] = {0xFFFFFFFFu, 0xFFE03020u, 0xFF20C040u, 0xFFFFD000u};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) std::memcpy(pixels + y * bands->stride + 4 * x, &colours[(x / 2 + y / 4) % 4], 4);
    QvRasterUnlock(bands);
    QvTexture* texture = QvTextureCreate(bands);
    QvTextureSetName(texture, "1_card");
    QvTexDictionaryAddTexture(dictionary, texture);
    QvTexDictionarySetCurrent(dictionary);

    Play(R"(movie 128 128
title card
# The texture spans the rectangle: u = (x - 16) / 96, v = (y - 16) / 64.
shape picture
  record 255 255 255 255 texture 1 0.083333333 0 -1.3333333 0 0.125 -2
  rect 16 16 112 80
end
shape base
  record 40 200 80 255
  strip 8 96 8 120 64 96 64 120 120 100
end
frame
  place 1 picture
  place 2 base
end
)");
    EXPECT_TRUE(test::MatchesGolden("lumorender_textured_rectangle", Frame()));
    EXPECT_TRUE(host->asserts.empty());
}

// Two masks open together over one red square: it shows in their union;
// the blue bar above the masks' depths is not masked.
TEST_F(LumoRenderGoldenTest, NestedMasksShowTheirUnion) {
    Play(R"(movie 128 128
title masks
shape left
  record 255 255 255 255
  rect 8 8 72 72
end
shape right
  record 255 255 255 255
  rect 56 56 120 120
end
shape red
  record 220 40 40 255
  rect 0 0 128 128
end
shape bar
  record 40 80 230 255
  rect 0 60 128 68
end
frame
  place 1 left mask=10
  place 2 right mask=9
  place 3 red
  place 11 bar
end
)");
    EXPECT_TRUE(test::MatchesGolden("lumorender_nested_masks", Frame()));
    EXPECT_TRUE(host->asserts.empty());
}

// Five rows of a list scrolled up by 10 behind a window mask: the rows cut
// by the mask's edges show only inside it.
TEST_F(LumoRenderGoldenTest, TextInAMaskedScrollListIsClipped) {
    LoadFont();
    Play(R"(movie 128 128
title list
font serif "Times New Roman"
shape window
  record 255 255 255 255
  rect 16 24 112 84
end
shape panel
  record 60 60 60 255
  rect 0 0 128 128
end
text row0 0 0 96 18 serif colour=FFFFFF00 "ABBA"
text row1 0 20 96 38 serif colour=FFFFFFFF align=right "BAB"
text row2 0 40 96 58 serif colour=FF80FF80 align=centre "AAB"
text row3 0 60 96 78 serif colour=FFFFFFFF "BBBB"
text row4 0 80 96 98 serif colour=FFFF8080 "AB"
sprite rows
  frame
    place 1 row0
    place 2 row1
    place 3 row2
    place 4 row3
    place 5 row4
  end
end
frame
  place 1 window mask=5
  place 2 panel
  place 3 rows matrix=1,0,0,1,16,14
  place 6 row0 matrix=1,0,0,1,16,100
end
)");
    EXPECT_TRUE(test::MatchesGolden("lumorender_masked_text_list", Frame()));
    EXPECT_TRUE(host->asserts.empty());
}

// What the frame's first unit draw finds set, in the bracket's order.
std::vector<uint32_t> g_statesAtDraw;
void DrawRecordingStates(uintptr_t unit, uintptr_t mode) {
    if (g_statesAtDraw.empty()) {
        const QvRenderState states[12] = {qvRENDERSTATEZWRITEENABLE,      qvRENDERSTATEZTESTENABLE,
                                          qvRENDERSTATECULLMODE,          qvRENDERSTATEFOGENABLE,
                                          qvRENDERSTATETEXTUREADDRESS,    qvRENDERSTATETEXTUREPERSPECTIVE,
                                          qvRENDERSTATESHADEMODE,         qvRENDERSTATETEXTUREFILTER,
                                          qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                          qvRENDERSTATEDESTBLEND,         qvRENDERSTATEALPHATESTFUNCTION};
        for (QvRenderState state : states) {
            uint32_t value = 99;
            QvRenderStateGet(state, &value);
            g_statesAtDraw.push_back(value);
        }
    }
    LumoRender::DrawRenderingUnit(unit, mode);
}

TEST_F(LumoRenderGoldenTest, ThePlayerDrawsWithTheFrameStates) {
    Play("title states\nshape s\n  rect 0 0 8 8\nend\nframe\n  place 1 s\nend\n");
    g_statesAtDraw.clear();
    gLumoFuncs.pfnDrawRenderingUnit = DrawRecordingStates;
    Frame();
    EXPECT_EQ(g_statesAtDraw, (std::vector<uint32_t>{1, 1, 1, 0, 3, 1, 1, 2, 1, 5, 6, 8}));
}

// On a render twice as wide as high the text still starts at its field's
// left edge, the red marker shape, and keeps its alignment to the right.
TEST_F(LumoRenderGoldenTest, TextLinesUpWithItsFieldOnAWideRender) {
    LoadFont();
    Play(R"(movie 256 128
title wide
font serif "Times New Roman"
shape marker
  record 220 40 40 255
  rect 126 20 128 108
  rect 222 20 224 108
end
text left 128 24 224 44 serif colour=FFFFFFFF "AB"
text right 128 64 224 84 serif colour=FFFFFF00 align=right "BA"
frame
  place 1 marker
  place 2 left
  place 3 right
end
)",
         256, 128);
    EXPECT_TRUE(test::MatchesGolden("lumorender_wide_text", Frame()));
    EXPECT_TRUE(host->asserts.empty());
}

}  // namespace
