#include "vandre/tool/2d/qz2dtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace {

struct Shown {
    std::string text;
    float x, y;
};
std::vector<Shown> g_shown;

// A show that records each line a flow hands it (8-bit strings).
Qz2dFont* RecordShow(Qz2dFont* font, const void* string, float, QvV2d* anchor, Qz2dBrush*) {
    g_shown.push_back({static_cast<const char*>(string), anchor->x, anchor->y});
    return font;
}

// A bitmap font made in place: 'A' on texture 0, 'B' on texture 1, 'o', 'n',
// 'e', 't', 'w' 0.25 wide on texture 0, and the Unicode code 0x20AC when wide.
class Qz2dTextTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        for (int t = 0; t < 2; ++t)
            textures[t] = QvTextureCreate(
                QvRasterCreate(64, 64, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
        font.height = 16.0f;
        font.baseline = 0.25f;
        for (int16_t& g : font.asciiMap) g = -1;
        font.charMap = glyphs;
        font.textures[0] = textures[0];
        font.textures[1] = textures[1];
        font.show = qz2dFontShowBitmap;
        Add('A', 0.5f, 0);
        Add('B', 0.5f, 1);
        for (char c : std::string("onetw ")) Add(c, c == ' ' ? 0.2f : 0.25f, 0);
        glyphs[font.charCount] = {1.0f, textures[0], {0, 0, 1, 1}, nullptr, 0};
        codeMap[0] = static_cast<int16_t>(font.charCount++);
        brush = Qz2dBrushCreate();
        device.draws.clear();
        g_shown.clear();
    }
    void TearDown() override {
        Qz2dBrushDestroy(brush);
        for (QvTexture* t : textures) QvTextureDestroy(t);
        test::Toolkit2dTest::TearDown();
    }
    void Add(char code, float width, uint8_t t) {
        font.asciiMap[static_cast<int>(code)] = static_cast<int16_t>(font.charCount);
        glyphs[font.charCount++] = {width, textures[t], {0.0f, 0.0f, 0.5f, 0.5f}, nullptr, t};
    }
    void MakeUnicode() {
        font.fontFlags |= qz2dFONTUNICODE;
        font.codeMap = codeMap;
        font.mapFirstCode = 0x20AC;
        font.mapCount = 1;
    }

    QvTexture* textures[2] = {};
    Qz2dFontChar glyphs[16] = {};
    int16_t codeMap[1] = {};
    Qz2dFont font = {};
    Qz2dBrush* brush = nullptr;
};

TEST_F(Qz2dTextTest, BitmapTextDrawsInBatchesOfSixtyFourPerTexture) {
    const std::string hundred(100, 'A');
    QvV2d anchor = {0.0f, 0.0f};
    Qz2dFontShow(&font, hundred.c_str(), 10.0f, &anchor, brush);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertices.size(), 6u * 64u);
    EXPECT_EQ(device.draws[1].vertices.size(), 6u * 36u);

    device.draws.clear();
    Qz2dFontShow(&font, "ABAB", 10.0f, &anchor, brush);
    EXPECT_EQ(device.draws.size(), 4u);  // a flush at every texture change
}

TEST_F(Qz2dTextTest, TheAnchorAdvancesByTheDrawnGlyphsOnly) {
    QvV2d anchor = {1.0f, 2.0f};
    Qz2dFontShow(&font, "\x01\x7F", 10.0f, &anchor, brush);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(anchor.x, 1.0f);

    Qz2dFontSetIntergapSpacing(&font, 0.1f);
    Qz2dFontShow(&font, "A\x01" "A", 10.0f, &anchor, brush);
    EXPECT_FLOAT_EQ(anchor.x, 13.0f);
    EXPECT_EQ(anchor.y, 2.0f);
    EXPECT_FLOAT_EQ(Qz2dFontGetStringWidth(&font, "A\x01" "A", 10.0f), 12.0f);
    float width = 0.0f;
    int32_t count = 0;
    _qz2dFontGetStringInfo(&font, "AB?", &width, &count);
    EXPECT_FLOAT_EQ(width, 1.2f);
    EXPECT_EQ(count, 2);

    // A Unicode font reads 16-bit little-endian units.
    MakeUnicode();
    const uint8_t wide[] = {'A', 0, 0xAC, 0x20, 0, 0};
    EXPECT_FLOAT_EQ(Qz2dFontGetStringWidth(&font, wide, 1.0f), 0.6f + 1.1f);
}

TEST_F(Qz2dTextTest, BrushColoursAreFlatOrSpreadAlongTheString) {
    QvV2d anchor = {0.0f, 0.0f};
    Qz2dFontShow(&font, "A", 10.0f, &anchor, brush);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(qz2dToolkitState.vertexBuffer[k].color, 0xFFFFFFFFu);

    const QvRGBA black = {0, 0, 0, 255}, white = {255, 255, 255, 255};
    Qz2dBrushSetRGBA(brush, &black, &white, &white, &black);
    Qz2dFontShow(&font, "A", 10.0f, &anchor, brush);
    const QvIm3DVertex* v = qz2dToolkitState.vertexBuffer;
    EXPECT_EQ(v[0].color, 0xFF000000u);  // bottom-left
    EXPECT_EQ(v[1].color, 0xFF000000u);  // top-left
    EXPECT_EQ(v[2].color, 0xFFFFFFFFu);  // bottom-right
    EXPECT_EQ(v[3].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].objVertex.y, 1.0f);
    EXPECT_EQ(v[2].objVertex.x, 0.5f);

    // Over a string of no glyphs nothing is spread and nothing drawn.
    device.draws.clear();
    Qz2dFontShow(&font, "", 10.0f, &anchor, brush);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(Qz2dTextTest, FlowBreaksAtSpacesAndLineFeedsAndAligns) {
    font.show = RecordShow;
    // 'one' is 0.75 wide: a box of 8 at height 10 holds it, not 'one two'.
    const Qz2dBBox box = {5.0f, 0.0f, 8.0f, 20.0f};
    EXPECT_EQ(Qz2dFontFlow(&font, "one two", 10.0f, &box, 0, brush), &font);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, "one");
    EXPECT_EQ(g_shown[1].text, "two");
    EXPECT_FLOAT_EQ(g_shown[0].x, 5.0f);
    EXPECT_FLOAT_EQ(g_shown[0].y, 10.0f);
    EXPECT_FLOAT_EQ(g_shown[1].y, 0.0f);

    g_shown.clear();
    const Qz2dBBox wide = {0.0f, 0.0f, 40.0f, 40.0f};
    EXPECT_EQ(Qz2dFontFlow(&font, "one\n  two", 10.0f, &wide, 1, brush), &font);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, "one\n");  // the breaking line feed stays on its line
    EXPECT_EQ(g_shown[1].text, "two");    // leading spaces are skipped
    EXPECT_FLOAT_EQ(g_shown[1].x, (4.0f - 0.75f) * 5.0f);

    g_shown.clear();
    EXPECT_EQ(Qz2dFontFlow(&font, "one two", 10.0f, &wide, 2, brush), &font);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_FLOAT_EQ(g_shown[0].x, (4.0f - 1.7f) * 10.0f);
}

TEST_F(Qz2dTextTest, FlowAnswersNullWhenTheBoxIsFull) {
    font.show = RecordShow;
    const Qz2dBBox box = {0.0f, 0.0f, 8.0f, 20.0f};
    EXPECT_EQ(Qz2dFontFlow(&font, "one two one", 10.0f, &box, 0, brush), nullptr);
    ASSERT_EQ(g_shown.size(), 2u);  // the lines shown stay shown

    // A word wider than the box is never split: empty lines until the end.
    g_shown.clear();
    const Qz2dBBox narrow = {0.0f, 0.0f, 2.0f, 30.0f};
    EXPECT_EQ(Qz2dFontFlow(&font, "onetwo", 10.0f, &narrow, 0, brush), nullptr);
    ASSERT_EQ(g_shown.size(), 3u);
    for (const Shown& line : g_shown) EXPECT_EQ(line.text, "");
}

// The vertex bytes of every draw, in order.
std::vector<std::string> DrawnBytes(const std::vector<platform::gfx::DrawCall>& draws) {
    std::vector<std::string> bytes;
    for (const platform::gfx::DrawCall& d : draws)
        bytes.emplace_back(reinterpret_cast<const char*>(d.vertices.data()),
                           d.vertices.size() * sizeof(platform::gfx::Vertex));
    return bytes;
}

// Flowed text is drawn every frame: the line buffer is kept, so a repeated
// flow allocates nothing and draws exactly what showing each line draws; it
// grows once for a longer string, counted in bytes for 16-bit units.
TEST_F(Qz2dTextTest, RepeatedFlowsAllocateNothingAndDrawEachLineAsShown) {
    const Qz2dBBox box = {5.0f, 0.0f, 8.0f, 20.0f};
    QvV2d first = {5.0f + (0.8f - 0.75f) * 5.0f, 10.0f}, second = {first.x, 0.0f};
    Qz2dFontShow(&font, "one", 10.0f, &first, brush);
    Qz2dFontShow(&font, "two", 10.0f, &second, brush);
    const std::vector<std::string> shown = DrawnBytes(device.draws);
    ASSERT_EQ(shown.size(), 2u);

    const size_t before = memory.allocations.size();
    for (int frame = 0; frame < 3; ++frame) {
        device.draws.clear();
        ASSERT_EQ(Qz2dFontFlow(&font, "one two", 10.0f, &box, 1, brush), &font);
        EXPECT_EQ(DrawnBytes(device.draws), shown) << "frame " << frame;
        EXPECT_EQ(memory.allocations.size(), before + 1) << "frame " << frame;
    }
    ASSERT_EQ(Qz2dFontFlow(&font, "one", 10.0f, &box, 0, brush), &font);
    EXPECT_EQ(memory.allocations.size(), before + 1);  // a shorter string fits
    ASSERT_EQ(Qz2dFontFlow(&font, "one two one", 10.0f, &box, 0, brush), nullptr);
    EXPECT_EQ(memory.allocations.size(), before + 2);

    // Twelve 16-bit units need 24 bytes: more than the 12 kept.
    MakeUnicode();
    const uint8_t wide[] = {'o', 0, 'n', 0, 'e', 0, ' ', 0, 't', 0, 'w', 0, 'o', 0,
                            ' ', 0, 'o', 0, 'n', 0, 'e', 0, 0, 0};
    g_shown.clear();
    font.show = RecordShow;
    ASSERT_EQ(Qz2dFontFlow(&font, wide, 10.0f, &box, 0, brush), nullptr);
    EXPECT_EQ(memory.allocations.size(), before + 3);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, "o");  // the recorder reads 8-bit text: 'o', 0
    ASSERT_EQ(Qz2dFontFlow(&font, wide, 10.0f, &box, 0, brush), nullptr);
    EXPECT_EQ(memory.allocations.size(), before + 3);
}

// Without room for its line a flow draws nothing and answers null; the
// next flow with room draws.
TEST_F(Qz2dTextTest, AFlowWithoutRoomForItsLineDrawsNothing) {
    font.show = RecordShow;
    const Qz2dBBox box = {0.0f, 0.0f, 40.0f, 40.0f};
    memory.allowed = 0;
    EXPECT_EQ(Qz2dFontFlow(&font, "one two", 10.0f, &box, 0, brush), nullptr);
    EXPECT_TRUE(g_shown.empty());
    memory.allowed = -1;
    EXPECT_EQ(Qz2dFontFlow(&font, "one two", 10.0f, &box, 0, brush), &font);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "one two");
}

}  // namespace

namespace {

class Qz2dTextGoldenTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        BeginGoldenView();
    }
};

// Glyphs read from a metrics file over a texture of two framed cells, shown
// with a brush whose four corners differ: the colours run along the string.
TEST_F(Qz2dTextGoldenTest, BitmapTextWithAGradientBrush) {
    ASSERT_NE(FontTexture("gold", 32), nullptr);
    WriteFont("gold", "METRICS1\ngold\n0\n65 0 0 16 16\n66 16 0 32 16\n");
    Qz2dFont* font = Qz2dFontRead("gold");
    ASSERT_NE(font, nullptr);
    Qz2dBrush* brush = Qz2dBrushCreate();
    const QvRGBA c1 = {255, 40, 40, 255}, c2 = {40, 255, 40, 255}, c3 = {40, 40, 255, 255},
                 c4 = {255, 255, 40, 255};
    Qz2dBrushSetRGBA(brush, &c1, &c2, &c3, &c4);
    QvV2d anchor = {4.0f, 20.0f};
    Qz2dFontShow(font, "ABA", 18.0f, &anchor, brush);
    EXPECT_TRUE(test::MatchesGolden("qz2d_gradient_text", GoldenFrame()));
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    Qz2dBrushDestroy(brush);
    Qz2dFontDestroy(font);
}

}  // namespace
