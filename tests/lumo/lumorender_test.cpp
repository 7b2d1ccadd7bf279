/*
 * Builds small movies in memory, plays them on _level0 against a recording host, and compares what
 * the game was told while frames rendered with expected calls, bounds and assertion texts. A movie
 * is finished first and then patched at its record offsets, because that is how the tests set
 * positions, rectangles and damaged values. After loading, the call record is cleared so that a
 * test sees only the frames it renders. The custom control tests take another path: they hang
 * their own hooks in gLumoFuncs and assemble a clip and its display list by hand. Expected unit
 * numbers are 1000 plus the character number in movie tests, and a fixed 42 in the custom control
 * tests.
 */
#include "lumo/lumorender.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

namespace F = LumoMovieFormat;
using lumoasm::MovieControl;
using lumoasm::MovieImage;
using lumoasm::MovieImageBuilder;

// The image holds floats as their 32-bit patterns, so the bits are patched and not a converted
// integer: 1.0f goes in as 0x3F800000, not as 1.
void PatchFloat(std::vector<uint8_t>& block, uint32_t at, float value) {
    MovieImageBuilder::Patch(block, at, std::bit_cast<uint32_t>(value));
}
// Writes the values to consecutive four-byte fields starting at the offset. For a six-float
// matrix, element 4, the x translation, lands 16 bytes in.
void PatchFloats(std::vector<uint8_t>& block, uint32_t at, std::vector<float> values) {
    for (size_t i = 0; i < values.size(); ++i) PatchFloat(block, at + 4 * static_cast<uint32_t>(i), values[i]);
}
// Packs each glyph entry into four bytes, index then advance, both 16 bits with the low byte
// first. An entry of {0, 200} becomes 00 00 C8 00. Masking after the shift keeps negative values
// in two's complement form.
std::vector<uint8_t> Glyphs(std::vector<std::pair<int16_t, int16_t>> entries) {
    std::vector<uint8_t> bytes;
    for (auto [index, advance] : entries)
        for (int16_t half : {index, advance}) {
            bytes.push_back(static_cast<uint8_t>(half & 0xFF));
            bytes.push_back(static_cast<uint8_t>((half >> 8) & 0xFF));
        }
    return bytes;
}

// A movie on _level0 of a whole player, and what the game was told.
class LumoRenderTest : public ::testing::Test {
protected:
    // Two updates come before the record is cleared: the movie is requested, then updated with 0
    // and with 33. When this returns, the first frame's items are on the level but no frame has
    // been rendered, so a test still sees the first render's calls.
    void Load(const MovieImage& movie) {
        host.Serve("render", movie);
        LumoLoadMovie("render", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        host.calls.clear();
    }
    // Follows the sibling links of the level's display list. Returns null both when the level has
    // no animation data and when nothing stands at that depth, which is how a test sees that an
    // item was removed.
    LumoCIH* At(int32_t depth) {
        LumoAnimationInstData* data = LumoGetAnimationData(LumoGetLevel(0));
        for (LumoCIH* at = data ? data->displayList.First() : nullptr; at; at = at->mpNextSibling)
            if (at->GetDepth() == depth) return at;
        return nullptr;
    }
    // Each draw of a frame as "<unit>@<tx>,<ty>": the matrix the game last saw.
    std::vector<std::string> Draws() {
        // Clearing first limits the result to one frame. The calls stay in the host afterwards, so
        // a test can still look up that frame's other calls.
        host.calls.clear();
        LumoRenderFrame();
        std::vector<std::string> draws;
        // Kept outside the loop because a matrix stays in force until the next one is set, so
        // several draws may share it.
        std::string matrix;
        for (const std::string& call : host.calls) {
            std::istringstream words(call);
            std::string name;
            words >> name;
            if (name == "SetVertexMatrix") {
                float m[6];
                for (float& v : m) words >> v;
                std::ostringstream at;
                // The scale is added only when it is not 1, and cut to three characters: 2.0
                // prints as " x2.0". Plain draws therefore stay in the short form.
                at << m[4] << "," << m[5] << (m[0] != 1.0f ? " x" + std::to_string(m[0]).substr(0, 3) : "");
                matrix = at.str();
            } else if (name == "DrawRenderingUnit") {
                std::string unit;
                words >> unit;
                draws.push_back(unit + "@" + matrix);
            }
        }
        return draws;
    }
    test::LumoHost host;
};

// Static text places each glyph of a record along a pen that advances in
// twips; a record at a new position starts its pen again.
TEST_F(LumoRenderTest, StaticTextPlacesGlyphsAlongAPenInTwips) {
    // With the text moved by 100, the first glyph lands at 110. Its advance of 200 twips is 10
    // pixels, so the next is at 120. The second record starts again at 150, and its advance of 40
    // twips carries the third record to 152. The record scale of 2 enlarges the glyphs but not the
    // advances.
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t g0 = b.Shape(), g1 = b.Shape();
    const int32_t font = b.Font("Serif", {g0, g1});
    const int32_t text =
        b.StaticText({Glyphs({{0, 200}, {1, 100}}), Glyphs({{1, 40}}), Glyphs({{0, 0}}), Glyphs({{5, 20}, {1, 0}})});
    b.MainFrames({{MovieControl::Place(1, text)}});
    MovieImage movie = b.Finish();
    const uint32_t record = b.CharacterOffset(text);
    // Moves the whole text 100 to the right, so the expected positions also show that the text's
    // own matrix is applied to the pen.
    PatchFloats(movie.image, record + F::StaticText::mMatrix, {1, 0, 0, 1, 100, 0});
    // The word stored here is the place of the record array within the image. Records follow one
    // another kRecordSize bytes apart.
    const uint32_t records = MovieImageBuilder::Word(movie.image, record + F::StaticText::aRecords);
    // x, y of each record: the second moves, the third stays, the fourth moves.
    const float positions[4][2] = {{10, 20}, {50, 20}, {50, 20}, {0, 60}};
    // These must agree with the number of entries in each Glyphs list above, since the counts are
    // written into the records separately from the glyph bytes.
    const uint32_t counts[4] = {2, 1, 1, 2};
    for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t at = records + r * F::StaticText::kRecordSize;
        MovieImageBuilder::Patch(movie.image, at + F::StaticText::kRecordFont, static_cast<uint32_t>(font));
        // Only the second record gets a red multiplier other than 1, so exactly one colour call of
        // the frame can begin with 0.5.
        PatchFloats(movie.image, at + F::StaticText::kRecordColour, {r == 1 ? 0.5f : 1.0f, 1, 1, 1, 0, 0, 0, 0});
        // Three neighbouring fields are written in one go: x, y and the scale.
        PatchFloats(movie.image, at + F::StaticText::kRecordX, {positions[r][0], positions[r][1], 2.0f});
        MovieImageBuilder::Patch(movie.image, at + F::StaticText::kRecordGlyphCount, counts[r]);
    }
    Load(movie);
    // A repeated fault is reported once until the reports are reset. Without this, an earlier test
    // that met the same fault could use up the report expected below.
    LumoDisplayList::ResetReports();
    const std::string u0 = std::to_string(1000 + g0), u1 = std::to_string(1000 + g1);
    // Glyph 5 of the last record is past its two-glyph font: reported, not
    // drawn, its advance kept.
    EXPECT_EQ(Draws(), (std::vector<std::string>{u0 + "@110,20 x2.0", u1 + "@120,20 x2.0", u1 + "@150,20 x2.0",
                                                  u0 + "@152,20 x2.0", u1 + "@101,60 x2.0"}));
    EXPECT_EQ(host.CallsOf("SetColourTransform 0.5").size(), 1u);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"pGlyphEntry->nIndex < pFont->font.nGlyphs"}));
    host.ClearRecords();
}

// Records that name a non-font, or glyphs past the image, are refused at
// load or skipped with one report; the rest still draws.
TEST(LumoRenderTextTest, BadStaticTextRecordsAreRefusedOrSkipped) {
    struct Case {
        const char* name;
        uint32_t field;      // of the first record
        uint32_t value;
        bool refusedAtLoad;
        const char* report;  // assertion text, or empty
    };
    // The numbers count from 1 in the order of creation: shape 1, font 2, text 3, so font index 1
    // is the shape. The huge glyph count at four bytes an entry comes to 0x100000000 bytes, which
    // would wrap to 0 in 32 bits and look as if it fitted.
    const Case cases[] = {
        {"font index names a shape", F::StaticText::kRecordFont, 1, false, "pFont->eType == LumoCharacterType_Font"},
        {"font index past the table", F::StaticText::kRecordFont, 99, false, "pFont->eType == LumoCharacterType_Font"},
        {"glyphs run past the image", F::StaticText::kRecordGlyphCount, 0x40000000u, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A host for each case keeps one case's level, calls and assertions out of the next.
        test::LumoHost local;
        MovieImageBuilder b(320, 240, 33, 7);
        const int32_t g0 = b.Shape();
        const int32_t font = b.Font("Serif", {g0});
        // Two identical records: only the first will be damaged, so the second shows whether
        // drawing carries on past a bad one.
        const int32_t text = b.StaticText({Glyphs({{0, 20}}), Glyphs({{0, 20}})});
        b.MainFrames({{MovieControl::Place(1, text)}});
        MovieImage movie = b.Finish();
        const uint32_t record = b.CharacterOffset(text);
        PatchFloats(movie.image, record + F::StaticText::mMatrix, {1, 0, 0, 1, 0, 0});
        const uint32_t records = MovieImageBuilder::Word(movie.image, record + F::StaticText::aRecords);
        for (uint32_t r = 0; r < 2; ++r) {
            const uint32_t at = records + r * F::StaticText::kRecordSize;
            MovieImageBuilder::Patch(movie.image, at + F::StaticText::kRecordFont, static_cast<uint32_t>(font));
            PatchFloats(movie.image, at + F::StaticText::kRecordColour, {1, 1, 1, 1, 0, 0, 0, 0});
            PatchFloats(movie.image, at + F::StaticText::kRecordScale, {1.0f});
            MovieImageBuilder::Patch(movie.image, at + F::StaticText::kRecordGlyphCount, 1);
        }
        // Must come after the loop, which fills both records with good values and would otherwise
        // overwrite the damage. The offset reaches the first record because no record size is
        // added.
        MovieImageBuilder::Patch(movie.image, records + c.field, c.value);
        local.Serve("bad", movie);
        LumoLoadMovie("bad", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        LumoDisplayList::ResetReports();
        local.calls.clear();
        // Two frames tell a report made once from one made per frame: the good record draws twice
        // while the assertion appears a single time.
        LumoRenderFrame();
        LumoRenderFrame();
        const size_t draws = local.CallsOf("DrawRenderingUnit").size();
        if (c.refusedAtLoad) {
            EXPECT_NE(local.Printed().find("Movie 'bad' refused: character 3.aGlyphs"), std::string::npos)
                << local.Printed();
            EXPECT_EQ(draws, 0u);
        } else {
            EXPECT_EQ(draws, 2u);  // the second record, twice
            EXPECT_EQ(local.AssertTexts(), test::Reported({c.report}));
        }
        local.ClearRecords();
    }
}

// A text field asks for its string when it changed, draws it, moves to
// keep its auto-size anchor, and gives the string back when asked to.
TEST(LumoRenderTextTest, TextFieldsAskForTheirStringsAndKeepTheirAnchors) {
    struct Case {
        int32_t autoSize;
        const char* text;
        float x;          // after the first frame; placed at 200, 100 wide, the game makes it 30
        float width;
    };
    // The field is placed at 200 and is 100 wide; the game answers 30. Right alignment keeps the
    // right edge at 300, so x becomes 200 + 70 = 270. Centring keeps the middle at 250, so x
    // becomes 200 + 35 = 235. An empty sized field is 4 wide, giving 296 and 248 in the same way.
    const Case cases[] = {
        {LumoTextInst::kAutoSizeNone, "hello", 200.0f, 30.0f},
        {LumoTextInst::kAutoSizeLeft, "hello", 200.0f, 30.0f},
        {LumoTextInst::kAutoSizeRight, "hello", 270.0f, 30.0f},
        {LumoTextInst::kAutoSizeCentre, "hello", 235.0f, 30.0f},
        // An empty text asks nothing of the game: a 4 x 4 field unless it does not size.
        {LumoTextInst::kAutoSizeNone, "", 200.0f, 100.0f},
        {LumoTextInst::kAutoSizeRight, "", 296.0f, 4.0f},
        {LumoTextInst::kAutoSizeCentre, "", 248.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoSize) + " '" + c.text + "'");
        test::LumoHost local;
        MovieImageBuilder b(320, 240, 33, 7);
        // A font without glyphs is enough here, since the string is made by the game from the
        // font's name.
        const int32_t font = b.Font("Sans", {});
        const int32_t field = b.EditText(c.text, "");
        MovieControl place = MovieControl::Place(1, field);
        // The flag has to go with the values; it marks the control as carrying a matrix.
        place.flags |= F::PlaceObject2::kHasMatrix;
        place.matrix[4] = 200.0f;
        b.MainFrames({{place}});
        MovieImage movie = b.Finish();
        const uint32_t record = b.CharacterOffset(field);
        PatchFloats(movie.image, record + F::EditText::rRect, {0, 0, 100, 20});
        MovieImageBuilder::Patch(movie.image, record + F::EditText::nFontIndex, static_cast<uint32_t>(font));
        MovieImageBuilder::Patch(movie.image, record + F::EditText::nColour, 0xFF102030u);
        local.Serve("text", movie);
        // These are the host's answers when it is asked for a string: how wide the text came out
        // and how far it can scroll.
        local.textWidth = 30.0f;
        local.maxScroll = 3;
        LumoLoadMovie("text", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        LumoAnimationInstData* level = LumoGetAnimationData(LumoGetLevel(0));
        LumoCIH* item = level ? level->displayList.First() : nullptr;
        ASSERT_NE(item, nullptr);
        auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(item));
        ASSERT_NE(text, nullptr);
        // A field that has never been rendered already carries the flags that make its first frame
        // ask for a string. The same value 6 shows up in the AllocateString call below.
        EXPECT_EQ(text->nUpdateFlags, 6u);
        // Set on the instance between loading and the first render, because the first render is
        // what sizes and moves the field.
        text->nAutoSize = c.autoSize;
        // Beyond the host's limit of 3 on purpose: the first frame has to pull it back to 3.
        text->nScroll = 5;
        local.calls.clear();
        LumoRenderFrame();
        LumoRenderFrame();  // nothing changed: the same string
        // Checked after two frames, so it also shows that the anchor move is made once. A second
        // move would carry the right-aligned field on past 270.
        EXPECT_FLOAT_EQ(item->mMatrix.m[4], c.x);
        EXPECT_FLOAT_EQ(text->rect.right - text->rect.left, c.width);
        EXPECT_EQ(text->nUpdateFlags, 1u);
        if (*c.text) {
            // The call lists text, font name, colour, update flags and the previous string, 0 on
            // the first request. One request for two frames means that the second frame reused
            // string 100.
            EXPECT_EQ(local.CallsOf("AllocateString"),
                      std::vector<std::string>{"AllocateString hello Sans ff102030 6 0"});
            EXPECT_EQ(local.CallsOf("DrawString"), (std::vector<std::string>{"DrawString 100 0", "DrawString 100 0"}));
            EXPECT_EQ(text->nMaxScroll, 3);
            EXPECT_EQ(text->nScroll, 3);
            // Given back: the next frame asks again.
            LumoReleaseTextCaches();
            // Releasing leaves the field as it was before its first render, with no string and
            // flags 6, so the next frame asks for a new one, number 101.
            EXPECT_EQ(text->hString, 0u);
            EXPECT_EQ(text->nUpdateFlags, 6u);
            LumoRenderFrame();
            EXPECT_EQ(local.CallsOf("DeallocateString"), std::vector<std::string>{"DeallocateString 100 2"});
            EXPECT_EQ(local.CallsOf("AllocateString").back(), "AllocateString hello Sans ff102030 6 0");
            EXPECT_EQ(local.CallsOf("DrawString").back(), "DrawString 101 0");
        } else {
            EXPECT_TRUE(local.CallsOf("AllocateString").empty());
            EXPECT_TRUE(local.CallsOf("DrawString").empty());
            // An empty field holds a special handle of the player's own in place of a string from
            // the game. That is why neither drawing nor releasing it may reach the game.
            EXPECT_EQ(text->hString, LumoEmptyTextString());
            LumoReleaseTextCaches();  // the empty text is nothing of the game's
            EXPECT_TRUE(local.CallsOf("DeallocateString").empty());
        }
        // The field's bounds are its rectangle where it now stands.
        LumoRect bounds;
        item->GetBounds(&bounds);
        EXPECT_FLOAT_EQ(bounds.left, c.x);
        EXPECT_FLOAT_EQ(bounds.right, c.x + c.width);
        EXPECT_TRUE(local.asserts.empty());
    }
}

// A changed field gives its old string back before it asks for a new one,
// and a field leaving the stage gives its string back.
TEST_F(LumoRenderTest, AChangedOrRemovedFieldGivesItsStringBack) {
    // The main timeline places the field, leaves one frame empty, and then removes it, which gives
    // the test time to change the text while the field is still on the stage.
    MovieImageBuilder b(320, 240, 33, 7);
    // With no font or colour patched in, the AllocateString calls show "-" and 00000000 in their
    // places.
    const int32_t field = b.EditText("one", "");
    b.MainFrames({{MovieControl::Place(1, field)}, {}, {MovieControl::Remove(1)}});
    Load(b.Finish());
    LumoCIH* item = At(1);
    ASSERT_NE(item, nullptr);
    auto* text = static_cast<LumoTextInst*>(LumoGetCharacterInst(item));
    LumoRenderFrame();
    text->text = "two";
    // Writing the text member directly marks nothing as changed, so the flags are set by hand.
    // 0x204 is 516, the number seen in both calls that replace the string.
    text->nUpdateFlags = 0x204;
    LumoRenderFrame();
    std::vector<std::string> strings;
    // Matrix and colour calls are left out, so the comparison covers only the string calls and
    // their order.
    for (const std::string& call : host.calls)
        if (call.compare(0, 3, "Set") != 0) strings.push_back(call);
    // String 100 is given back before its replacement is requested, yet the request still names
    // 100 as the previous string. The redrawn field then uses 101.
    EXPECT_EQ(strings,
              (std::vector<std::string>{"AllocateString one - 00000000 6 0", "DrawString 100 0",
                                        "DeallocateString 100 516", "AllocateString two - 00000000 516 100",
                                        "DrawString 101 0"}));
    host.calls.clear();
    LumoUpdate(33);
    LumoUpdate(33);  // frame 2 removes it
    EXPECT_EQ(At(1), nullptr);
    EXPECT_EQ(host.CallsOf("DeallocateString"), std::vector<std::string>{"DeallocateString 101 2"});
}

// Bounds: shapes by their rectangles through every matrix on the way;
// masks, levels and morphs add nothing (a morph says so).
TEST_F(LumoRenderTest, BoundsGrowThroughNestedMatricesAndLeaveMasksOut) {
    namespace P = F::PlaceObject2;
    // The clip holds a mask, a scaled shape and a morph. Only the shape may count, so the expected
    // box can be worked out from its rectangle alone.
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape(), maskShape = b.Shape(), s1 = b.Shape(), s2 = b.Shape();
    const int32_t morph = b.Morph(s1, s2);
    MovieControl inner = MovieControl::Place(2, shape);
    inner.flags |= P::kHasMatrix;
    inner.matrix[0] = inner.matrix[3] = 2.0f;  // scaled twice
    inner.matrix[4] = 5.0f;
    MovieControl mask = MovieControl::Place(1, maskShape);
    // A clip depth turns this item into a mask for the depths up to 5.
    mask.clipDepth = 5;
    const int32_t sprite = b.Sprite({{mask, inner, MovieControl::Place(3, morph)}});
    MovieControl clip = MovieControl::Place(1, sprite, "clip");
    clip.flags |= P::kHasMatrix;
    clip.matrix[4] = 100.0f;
    clip.matrix[5] = 50.0f;
    b.MainFrames({{clip}});
    MovieImage movie = b.Finish();
    PatchFloats(movie.image, b.CharacterOffset(shape) + F::Bounds::rRect, {-1, -2, 10, 20});
    // Far larger than the shape, so the result would be plainly wrong if the mask were counted.
    PatchFloats(movie.image, b.CharacterOffset(maskShape) + F::Bounds::rRect, {-500, -500, 500, 500});
    Load(movie);
    LumoCIH* item = At(1);
    ASSERT_NE(item, nullptr);
    item->SetCachedProperty(LumoCIH::kCacheRotation, 90.0f, true);  // and turned a quarter

    LumoRect bounds;
    item->GetBounds(&bounds);
    // The shape spans x 3..25, y -4..40 in the clip; turned 90 degrees that is
    // x -40..4, y 3..25; then moved by the clip's 100, 50.
    EXPECT_NEAR(bounds.left, 60.0f, 1e-3f);
    EXPECT_NEAR(bounds.top, 53.0f, 1e-3f);
    EXPECT_NEAR(bounds.right, 104.0f, 1e-3f);
    EXPECT_NEAR(bounds.bottom, 75.0f, 1e-3f);
    EXPECT_NE(host.Printed().find("bounding box calculation on morphs is not supported"), std::string::npos);

    // In its parent's space the inner shape alone; on the stage through the clip too.
    LumoSpriteInstBase* data = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item));
    LumoCIH* prev = nullptr;
    LumoCIH* shapeItem = data->displayList.FindItem(2, nullptr, &prev);
    ASSERT_NE(shapeItem, nullptr);
    // The item's own matrix is applied but not the clip's turn or move: x starts at -1 * 2 + 5 = 3
    // and y ends at 20 * 2 = 40.
    shapeItem->GetBounds(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, 3.0f);
    EXPECT_FLOAT_EQ(bounds.bottom, 40.0f);
    shapeItem->GetGlobalBounds(&bounds);
    EXPECT_NEAR(bounds.left, 60.0f, 1e-3f);
    EXPECT_NEAR(bounds.bottom, 75.0f, 1e-3f);
    float x = 0, y = 0;
    // Either output pointer may be null, and each coordinate is asked for alone. The shape's
    // origin (5, 0) in the clip turns to (0, 5) and then moves by 100, 50 to (100, 55).
    shapeItem->GetGlobalPosition(&x, nullptr);
    shapeItem->GetGlobalPosition(nullptr, &y);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(y, 55.0f, 1e-3f);
    // The walks for bounds and positions push matrices on the shared context, so each push must
    // have been popped again or later frames would draw displaced.
    EXPECT_TRUE(gpLumoRenderingContext->IsBalanced());
    EXPECT_TRUE(host.asserts.empty());
}

// Character definitions: shapes draw and measure; type 11 does nothing;
// any other type is reported and does nothing.
TEST_F(LumoRenderTest, CharacterDefinitionsDrawAndMeasureByType) {
    // The characters are never placed on the timeline. The movie is loaded only so that its
    // character table can be used directly.
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape(), sound = b.Sound();
    MovieImage movie = b.Finish();
    PatchFloats(movie.image, b.CharacterOffset(shape) + F::Bounds::rRect, {0, 0, 10, 20});
    Load(movie);
    const LumoMovie* loaded = LumoGetAnimationData(LumoGetLevel(0))->GetMovie();
    ASSERT_NE(loaded, nullptr);
    LumoMatrix2D turn;
    // Maps (x, y) to (-y, x), so the 10 by 20 rectangle comes out spanning x -20..0 and y 0..10.
    turn.m[0] = 0, turn.m[1] = 1, turn.m[2] = -1, turn.m[3] = 0;
    // Starts inside out, with the minimum above the maximum, so that the first point added sets
    // all four edges.
    LumoRect bounds{1e9f, 1e9f, -1e9f, -1e9f};
    GetCharacterBounds(loaded->apCharacters[static_cast<size_t>(shape)], &bounds, &turn);
    EXPECT_FLOAT_EQ(bounds.left, -20.0f);
    EXPECT_FLOAT_EQ(bounds.top, 0.0f);
    EXPECT_FLOAT_EQ(bounds.right, 0.0f);
    EXPECT_FLOAT_EQ(bounds.bottom, 10.0f);
    host.calls.clear();
    RenderCharacter(loaded->apCharacters[static_cast<size_t>(shape)], 7, &turn);
    // The matrix is set for the draw and put back to identity afterwards, and the 7 passes through
    // to the draw call unchanged.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"SetVertexMatrix 0 1 -1 0 0 0",
                                                    "DrawRenderingUnit " + std::to_string(1000 + shape) + " 7",
                                                    "SetVertexMatrix 1 0 0 1 0 0"}));
    LumoDisplayList::ResetReports();
    host.calls.clear();
    LumoCharDef notAllowed;
    notAllowed.eType = F::LumoCharacterType_NotAllowed;
    RenderCharacter(&notAllowed, 0, nullptr);
    GetCharacterBounds(&notAllowed, &bounds, nullptr);
    EXPECT_TRUE(host.asserts.empty());
    // Both functions are tried on the sound, yet only one report is expected for the pair.
    RenderCharacter(loaded->apCharacters[static_cast<size_t>(sound)], 0, nullptr);
    GetCharacterBounds(loaded->apCharacters[static_cast<size_t>(sound)], &bounds, nullptr);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.AssertTexts(), test::Reported({"NOT_REACHED"}));
    host.ClearRecords();
    EXPECT_TRUE(gpLumoRenderingContext->IsBalanced());
}

// Everything the game is told while a frame of nested clips under two
// masks draws, against the recorded trace in tests/data/lumo.
TEST_F(LumoRenderTest, GoldenTraceOfNestedClipsWithTwoMasks) {
    namespace P = F::PlaceObject2;
    // The scales cancel on the way down: the deepest shape's 0.5 times the outer clip's 2 is 1.
    // Its origin passes through the inner clip's (4, 8) to 2 * 4 + 10 = 18 and 2 * 8 = 16.
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t outerMask = b.Shape(), innerMask = b.Shape(), deep = b.Shape(), beside = b.Shape(),
                  under = b.Shape(), after = b.Shape();
    // The innermost clip: one shape, scaled.
    MovieControl deepShape = MovieControl::Place(1, deep);
    deepShape.flags |= P::kHasMatrix;
    deepShape.matrix[0] = deepShape.matrix[3] = 0.5f;
    const int32_t innerClip = b.Sprite({{deepShape}});
    // The outer clip: its own mask over the inner clip, then a shape outside it.
    MovieControl mask2 = MovieControl::Place(1, innerMask);
    // Reaches only the inner clip at depth 2, so the shape at depth 3 is drawn outside this mask,
    // though still under the outer one.
    mask2.clipDepth = 2;
    MovieControl inner = MovieControl::Place(2, innerClip, "inner");
    inner.flags |= P::kHasMatrix | P::kHasColour;
    inner.matrix[4] = 4.0f;
    inner.matrix[5] = 8.0f;
    // The first word multiplies and the second adds; from the top byte down, each holds alpha,
    // red, green and blue. An offset byte of 0x33 is 51 / 255 = 0.2.
    inner.colour[0] = 0xFFFF80FFu;  // green halved
    inner.colour[1] = 0x00000033u;  // blue offset 0.2
    const int32_t outerClip = b.Sprite({{mask2, inner, MovieControl::Place(3, beside)}});
    // The level: a mask over the outer clip and one shape, then a shape past it.
    MovieControl mask1 = MovieControl::Place(1, outerMask);
    // Covers depths 2 and 3 and leaves depth 4 unmasked, so the trace has to show the mask ending
    // before the last shape.
    mask1.clipDepth = 3;
    MovieControl outer = MovieControl::Place(2, outerClip, "outer");
    outer.flags |= P::kHasMatrix | P::kHasColour;
    outer.matrix[0] = outer.matrix[3] = 2.0f;
    outer.matrix[4] = 10.0f;
    outer.colour[0] = 0x80FFFFFFu;  // half alpha
    outer.colour[1] = 0x00330000u;  // red offset 0.2
    b.MainFrames({{mask1, outer, MovieControl::Place(3, under), MovieControl::Place(4, after)}});
    Load(b.Finish());
    LumoRenderFrame();

    // Each call ends with a newline, the last one too, so the recorded file must end with one as
    // well.
    std::string trace;
    for (const std::string& call : host.calls) trace += call + "\n";
    const std::string path = std::string(HALDEN_SOURCE_DIR) + "/tests/data/lumo/nested_masks_trace.txt";
    // If the file cannot be opened, the golden text stays empty and the comparison fails, printing
    // the trace that was produced.
    std::ifstream file(path);
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(trace, golden.str()) << "the trace of this frame:\n" << trace;
    EXPECT_TRUE(host.asserts.empty());
}

// Custom controls: a clip with a "_type" member is drawn by the game from
// the rectangle shape that starts its list.
class LumoCustomControlTest : public test::LumoGlobalsTest {
protected:
    static void Draw(uintptr_t unit, uintptr_t) { calls.push_back("draw " + std::to_string(unit)); }
    // The strings arrive as integers holding pointers. They are copied into the record during the
    // call, so nothing depends on how long the originals live.
    static void Custom(uintptr_t type, uintptr_t target, uintptr_t unit, uintptr_t text) {
        calls.push_back(std::string(reinterpret_cast<const char*>(type)) + " " + reinterpret_cast<const char*>(target) +
                        " " + std::to_string(unit) + " '" + reinterpret_cast<const char*>(text) + "'");
    }
    // The answer decides whether the following Custom call gets the control's path as its text or
    // an empty string.
    static bool Query(uintptr_t unit) {
        calls.push_back("query " + std::to_string(unit));
        return wantsText;
    }

    // Replaces the hooks the tests look at and turns off those for matrix and colour, so that the
    // record holds only draws, queries and custom calls.
    LumoCustomControlTest() {
        calls.clear();
        gLumoFuncs.pfnDrawRenderingUnit = Draw;
        gLumoFuncs.pfnCustomControlRender = Custom;
        gLumoFuncs.pfnCustomControlQuery = Query;
        gLumoFuncs.pfnSetVertexMatrix = nullptr;
        gLumoFuncs.pfnSetColourTransform = nullptr;
        root = stage.MakeClip("root", stage.GetLevel(0), 1);
        clip = stage.MakeClip("slider", root, 1);
        data = new LumoSpriteInst;
        // The fixture creates the instance data itself and hands the clip a plain pointer, so it
        // also has to take it away again in the destructor.
        clip->mpInstanceData = data;
        shapeDef.eType = F::LumoCharacterType_Shape;
        shapeDef.hHandle = 42;
        spriteDef.eType = F::LumoCharacterType_Sprite;
    }
    // The order matters: the children go while their list still exists, then the data is deleted,
    // and the clip's pointer is cleared before the stage is emptied so that the stage cannot reach
    // freed memory.
    ~LumoCustomControlTest() override {
        data->ReleaseChildren();
        delete data;
        clip->mpInstanceData = nullptr;
        stage.Clear();
    }
    // Must run before the clip's first render to have an effect, because that render settles
    // whether the clip is a custom control.
    void SetType(const char* type) {
        const ZuString name("_type");
        LumoValue* value = LumoNewString(type);
        stage.Data(clip)->table.Set(&name, value);
    }
    // The kind and the object made must agree, since the list is told the kind separately.
    // Whatever is not a sprite is made as a shape.
    LumoCIH* Add(int32_t depth, uint32_t kind, const LumoCharDef* def) {
        LumoCharacterInst* item = kind == LumoVFT_CharSpriteInst ? static_cast<LumoCharacterInst*>(new LumoSpriteInst)
                                                                 : new LumoShapeInst;
        // Only the address is kept, so the definition has to outlive the item. The fixture's own
        // definitions do, as its destructor releases the children first.
        item->pCharacter = def;
        return data->displayList.AddNew(depth, kind, item, clip);
    }

    // Static because the hooks are plain functions without a fixture to refer to. It outlasts a
    // test, which is why the constructor empties it.
    static inline std::vector<std::string> calls;
    static inline bool wantsText = false;
    LumoCIH* root;
    LumoCIH* clip;
    LumoSpriteInst* data;
    LumoCharDef shapeDef, spriteDef;
    LumoRenderingContext ctx;
};

// Both shapes use unit 42, so a second custom call or a draw in one render would show if the rest
// of the list were used. Only the first shape supplies the rectangle.
TEST_F(LumoCustomControlTest, TheGameDrawsItFromItsTypeAndRectangle) {
    SetType("slider");
    Add(1, LumoVFT_CharShapeInst, &shapeDef);
    Add(2, LumoVFT_CharShapeInst, &shapeDef);
    clip->Render(&ctx, 0);
    wantsText = true;
    clip->Render(&ctx, 0);
    wantsText = false;
    gLumoFuncs.pfnCustomControlQuery = nullptr;  // optional: without it the text form is always given
    clip->Render(&ctx, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"query 42", "slider /root/slider 42 ''", "query 42",
                                               "slider /root/slider 42 '/_level0/root/slider'",
                                               "slider /root/slider 42 '/_level0/root/slider'"}));
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoCustomControlTest, WithoutATypeItDrawsItsListAndTheModeIsFoundOnce) {
    Add(1, LumoVFT_CharShapeInst, &shapeDef);
    clip->Render(&ctx, 0);
    SetType("slider");  // too late: the clip already draws as a plain one
    clip->Render(&ctx, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"draw 42", "draw 42"}));
}

// The shape at depth 2 is not taken as a substitute for the rectangle. The control draws nothing
// in either render, and the assertion appears only once.
TEST_F(LumoCustomControlTest, AControlWhoseFirstItemIsNoShapeIsNotDrawn) {
    SetType("slider");
    Add(1, LumoVFT_CharSpriteInst, &spriteDef);
    Add(2, LumoVFT_CharShapeInst, &shapeDef);
    LumoDisplayList::ResetReports();
    clip->Render(&ctx, 0);
    clip->Render(&ctx, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pRectObject->isShapeInst()"}));
    player.ClearRecords();
}

TEST_F(LumoCustomControlTest, AHiddenInstanceDrawsNothing) {
    Add(1, LumoVFT_CharShapeInst, &shapeDef);
    clip->SetCachedProperty(LumoCIH::kCacheVisible, 0.4f, false);
    clip->Render(&ctx, 0);
    EXPECT_TRUE(calls.empty());
    clip->SetCachedProperty(LumoCIH::kCacheVisible, 0.5f, false);
    clip->Render(&ctx, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"draw 42"});
}

}  // namespace
