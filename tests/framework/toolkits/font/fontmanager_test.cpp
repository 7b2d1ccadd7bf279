// The font manager: loading from folders and from "MET" resources, what it
// refuses and keeps, selection, measuring, the width cache and drawing with
// its render states put back.
#include "framework/toolkits/font/fontmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "common/report.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dtext.h"

namespace {

// One outline glyph 'A'.
const char kOutline[] =
    "METRICS3\nn\n A\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 1 0\nclosepath\nend\n";

class FontManagerTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        ReportAddTarget(0, &reports);
        WriteFont("outline", kOutline);
        fonts = std::make_unique<FontManager>(&allocator);
    }
    void TearDown() override {
        fonts.reset();
        EXPECT_EQ(allocator.refs, 0u);
        EXPECT_TRUE(allocator.live.empty());
        ReportRemoveTarget(0);
        test::Toolkit2dTest::TearDown();
    }

    // A bitmap font chunk whose glyphs 'A' and 'B' lie on the texture "glyphs".
    std::vector<uint8_t> BitmapChunk() {
        if (glyphTexture == nullptr) glyphTexture = FontTexture("glyphs", 32);
        return BitmapFontChunk(glyphTexture);
    }
    bool Reported(const std::string& text) const { return reports.Text().find(text) != std::string::npos; }

    test::RecordingAllocator allocator;
    test::RecordingReportTarget reports;
    std::unique_ptr<FontManager> fonts;
    QvTexture* glyphTexture = nullptr;
};

TEST_F(FontManagerTest, AResourceNameGivesTheKeyAndTheTextureAndTheFirstFontIsCurrent) {
    const std::vector<uint8_t> chunk = BitmapChunk();
    uint32_t handlerData = 0;
    void* loaded = test::LoadResource(*fonts, chunk, "hud.met;glyphs trailing words", "MET", -1, &handlerData);
    ASSERT_NE(loaded, nullptr) << reports.Text();
    EXPECT_EQ(handlerData, chunk.size());
    EXPECT_EQ(static_cast<FontManager::Font*>(loaded)->key, CommonHash("hud"));
    EXPECT_TRUE(fonts->HasFont(CommonHash("hud")));
    EXPECT_EQ(QvTextureGetFilterMode(glyphTexture), 2);
    EXPECT_FALSE(fonts->IsUnicode(CommonHash("hud")));
    // Current without being selected.
    fonts->SetCamera(camera);
    const float height = Qz2dFontGetHeight(static_cast<FontManager::Font*>(loaded)->pFont);
    EXPECT_GT(height, 0.0f);
    EXPECT_EQ(fonts->GetFontHeight(), height);
    EXPECT_FLOAT_EQ(fonts->GetStringWidth("AB"), height * 1.25f);

    EXPECT_TRUE(fonts->Unload("MET", loaded));
    EXPECT_FALSE(fonts->HasFont(CommonHash("hud")));
    EXPECT_EQ(fonts->GetFontHeight(), 0.0f);
}

// Each refusal answers null, names the resource and changes nothing loaded.
TEST_F(FontManagerTest, AResourceThatIsNotWellFormedIsRefusedNamingItAndKeepsWhatWasLoaded) {
    ASSERT_NE(fonts->LoadFont("d:\\", "outline", CommonHash("keep")), nullptr);
    const std::vector<uint8_t> chunk = BitmapChunk();
    const std::vector<uint8_t> noChunk(chunk.size(), 0);
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* report;
    } cases[] = {
        {"hud.met", &chunk, "Font resource hud.met: no ';' between the font name and its texture name"},
        {"hud.met;nosuch", &chunk, "Font resource hud.met;nosuch: texture nosuch not found"},
        {"hud.met;glyphs", &noChunk, "Font resource hud.met;glyphs: no font chunk"},
        {"keep.met;glyphs", &chunk, "Font resource keep.met;glyphs: its key is already in use"},
    };
    for (const auto& c : cases) {
        reports.writes.clear();
        EXPECT_EQ(test::LoadResource(*fonts, *c.bytes, c.name, "MET"), nullptr) << c.name;
        EXPECT_TRUE(Reported(c.report)) << c.name << ": " << reports.Text();
        EXPECT_FALSE(fonts->HasFont(CommonHash("hud"))) << c.name;
        EXPECT_TRUE(fonts->HasFont(CommonHash("keep"))) << c.name;
    }
    // A size of 0 reads nothing and says so in the handler data.
    uint32_t handlerData = 7;
    EXPECT_EQ(test::LoadResource(*fonts, chunk, "hud.met;glyphs", "MET", 0, &handlerData), nullptr);
    EXPECT_EQ(handlerData, 0u);
    // The earlier font is still the current one and draws.
    fonts->SetCamera(camera);
    EXPECT_GT(fonts->GetFontHeight(), 0.0f);
}

// The second font under a key is refused: the first stays current and whole.
TEST_F(FontManagerTest, AFolderFontUnderAKeyInUseIsRefusedAndTheFirstStays) {
    FontManager::Font* first = fonts->LoadFont("d:\\", "outline", CommonHash("debug"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fonts->LoadFont("d:\\", "outline", CommonHash("debug")), nullptr);
    EXPECT_TRUE(Reported("Font d:\\outline: its key is already in use")) << reports.Text();
    fonts->SetCamera(camera);
    EXPECT_GT(fonts->GetStringWidth("A"), 0.0f);

    // Reads the toolkit cannot make fail without keeping anything.
    EXPECT_EQ(fonts->LoadFont("d:\\", "nosuch", CommonHash("other")), nullptr);
    EXPECT_FALSE(fonts->HasFont(CommonHash("other")));
}

TEST_F(FontManagerTest, SelectionRemovalAndMeasuringWithoutAFontOrCamera) {
    ASSERT_NE(fonts->LoadFont("d:\\", "outline", CommonHash("a")), nullptr);
    ASSERT_NE(fonts->LoadFont("d:\\", "outline", CommonHash("b")), nullptr);
    // No camera yet: nothing measures.
    EXPECT_EQ(fonts->GetFontHeight(), 0.0f);
    EXPECT_EQ(fonts->GetStringWidth("A"), 0.0f);
    EXPECT_EQ(fonts->GetCharWidth('A'), 0.0f);
    fonts->SetCamera(camera);
    EXPECT_EQ(fonts->GetCamera(), camera);
    EXPECT_GT(fonts->GetFontHeight(), 0.0f);

    EXPECT_FALSE(fonts->SetFont(CommonHash("none")));
    EXPECT_EQ(fonts->GetFontHeight(), 0.0f);
    EXPECT_TRUE(fonts->SetFont(CommonHash("b")));
    EXPECT_GT(fonts->GetFontHeight(), 0.0f);
    EXPECT_TRUE(fonts->RemoveFont(CommonHash("b")));
    EXPECT_FALSE(fonts->RemoveFont(CommonHash("b")));
    EXPECT_EQ(fonts->GetFontHeight(), 0.0f);
    EXPECT_TRUE(fonts->HasFont(CommonHash("a")));
}

// Measured once per code: a later change of the glyph is not seen.
TEST_F(FontManagerTest, ACharacterWidthIsMeasuredOnceOnAFontThatIsNotUnicode) {
    FontManager::Font* font = fonts->LoadFont("d:\\", "outline", CommonHash("a"));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->pWidthCache, nullptr);
    fonts->SetCamera(camera);
    const float width = fonts->GetCharWidth('A');
    EXPECT_GT(width, 0.0f);
    EXPECT_EQ(font->pWidthCache['A'], width);
    const int32_t glyph = _qz2dFontGlyphIndex(font->pFont, 'A');
    ASSERT_GE(glyph, 0);
    font->pFont->charMap[glyph].width *= 2.0f;
    EXPECT_EQ(fonts->GetCharWidth('A'), width);
    EXPECT_GT(fonts->GetStringWidth("A"), width);
}

// Yellow text, palette entry 14, on the software device; the four states
// it changes are as they were afterwards.
TEST_F(FontManagerTest, DrawTextDrawsInThePaletteColourAndPutsTheRenderStatesBack) {
    ASSERT_NE(test::LoadResource(*fonts, BitmapChunk(), "a.met;glyphs", "MET"), nullptr);
    BeginGoldenView();
    fonts->SetCamera(goldenCamera);
    fonts->SetColour(14u);
    const QvRenderState states[] = {qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATEFOGENABLE, qvRENDERSTATESRCBLEND,
                                    qvRENDERSTATEDESTBLEND};
    const uintptr_t before[] = {1, 0, 2, 2};
    for (size_t i = 0; i < 4; ++i) QvRenderStateSet(states[i], reinterpret_cast<void*>(before[i]));
    const auto expectStatesAsBefore = [&] {
        for (size_t i = 0; i < 4; ++i) {
            uint32_t value = 99;
            QvRenderStateGet(states[i], &value);
            EXPECT_EQ(value, before[i]) << states[i];
        }
    };
    QvV2d position = {8.0f, 20.0f};
    fonts->DrawText(&position, 1.0f, "ABA");
    EXPECT_GT(position.x, 8.0f);
    expectStatesAsBefore();
    EXPECT_TRUE(test::MatchesGolden("fontmanager_yellow_text", GoldenFrame()));
    const Qz2dBBox box = {0.0f, 40.0f, 64.0f, 20.0f};
    fonts->DrawTextFlow(&box, 1.0f, "AB BA", 0);
    expectStatesAsBefore();

    // Nothing without a text, a camera, its raster, or once the font is gone.
    const QvV2d at = position;
    fonts->DrawText(&position, 1.0f, nullptr);
    QvCamera* bare = QvCameraCreate();
    ASSERT_NE(bare, nullptr);
    for (QvCamera* c : {static_cast<QvCamera*>(nullptr), bare}) {
        fonts->SetCamera(c);
        fonts->DrawText(&position, 1.0f, "A");
    }
    QvCameraDestroy(bare);
    fonts->SetCamera(goldenCamera);
    fonts->RemoveFont(CommonHash("a"));
    fonts->DrawText(&position, 1.0f, "A");
    EXPECT_EQ(position.x, at.x);
}

}  // namespace
