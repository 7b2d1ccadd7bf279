/*
 * Follows a text from a movie's string request to drawn lines: font key, translation, conversion,
 * bounded views, line breaks, alignment and colour. Allocate makes a handle through the allocation
 * callback, LumoSubString views it, and LumoDrawTextLines measures it and draws into a recording
 * font manager. Ten units per character let the expected positions be worked out by hand. A view
 * reads the handle's text, so a handle is freed only after its views are done.
 */
#include "lumo_layer/lumoauxtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/hash.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumomanager.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recordingfontmanager.h"

namespace {

// Suits ASCII only: where char is signed, a byte such as 0xE9 would widen to 0xFFE9.
std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

// Translates a known key into 16-bit text; converts by keeping the low byte
// of each character and marking it, so converted text is recognisable.
class FakeLocale : public LumoLocaleInterface {
public:
    const char* GetStringByName(const char* name) override {
        auto it = texts.find(name);
        // The pointer leads into the map's own string, so it holds until that entry is changed or
        // erased.
        return it == texts.end() ? nullptr : reinterpret_cast<const char*>(it->second.c_str());
    }
    const char* GetString(uint16_t) override { return nullptr; }
    int32_t GetLanguage() override { return language; }
    void SetLanguage(int32_t langID) override { language = langID; }
    char* ConvertString(const uint16_t* text, Zu::Allocator::IAllocator* allocator) override {
        size_t n = 0;
        while (text[n] != 0) ++n;
        // The '>' marker and the terminator add two bytes to the n characters. The block comes
        // from the caller's allocator, so the live-block comparison shows whether freeing the
        // handle also returns the converted text.
        auto* out = static_cast<char*>(allocator->Alloc(static_cast<uint32_t>(n + 2), nullptr));
        out[0] = '>';
        for (size_t i = 0; i < n; ++i) out[i + 1] = static_cast<char>(text[i]);
        out[n + 1] = '\0';
        return out;
    }

    std::map<std::string, std::u16string> texts;
    // Starts at a value no test sets, so a language call that arrives can be told from none.
    int32_t language = -1;
};

// Every character is ten units wide.
class FixedMeasure : public LumoTextMeasure {
public:
    explicit FixedMeasure(bool wide = false) : wide(wide) {}
    float Width(const void* text) override {
        size_t n = 0;
        // The flag has to match the text: 16-bit ASCII counted as bytes would stop at the first
        // zero half of a character.
        if (wide) {
            while (static_cast<const uint16_t*>(text)[n] != 0) ++n;
        } else {
            n = std::strlen(static_cast<const char*>(text));
        }
        return 10.0f * static_cast<float>(n);
    }
    bool wide;
};

class LumoAuxTextTest : public test::LumoModuleTest {
protected:
    uintptr_t Allocate(const char* text, const char* font = "Arial", int32_t alignment = 0, bool wrap = false) {
        LumoTextStringRequest request;
        request.szFontName = font;
        request.szText = text;
        request.nAlignment = alignment;
        request.bWordWrap = wrap ? 1 : 0;
        return LUMOCallback_AllocateString(&request);
    }
    // The callbacks carry the handle as an integer that is the address of a TextStringHandle, so 0
    // must not be passed here.
    static TextStringHandle& H(uintptr_t h) { return *reinterpret_cast<TextStringHandle*>(h); }

    FakeLocale locale;
};

// Lower case, a trailing blank, an unknown name and null all end at tsa16, which is also the key
// for Times New Roman, and none of them is reported.
TEST_F(LumoAuxTextTest, FontNamesMapExactlyToGameFonts) {
    const struct {
        const char* movie;
        const char* game;
    } cases[] = {
        {"Times New Roman", "tsa16"}, {"Arial", "fbigtxt"},  {"Eurostile LT Std Condensed", "euro14"},
        {"arial", "tsa16"},           {"Arial ", "tsa16"},   {"Comic", "tsa16"},
        {nullptr, "tsa16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie != nullptr ? c.movie : "(null)");
        EXPECT_EQ(GetFontKey(c.movie), CommonHash(c.game));
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoAuxTextTest, TextsAreTranslatedAndConvertedForNarrowFonts) {
    // Without a locale handler the movie's text is shown.
    uintptr_t plain = Allocate("KEY_A");
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(H(plain).fontKey, CommonHash("fbigtxt"));
    EXPECT_EQ(H(plain).pTranslated, nullptr);
    EXPECT_EQ(H(plain).pConverted, nullptr);
    {
        // A length of -1 takes everything from the start offset to the end of the text.
        LumoSubString view(&H(plain), 0, -1);
        EXPECT_FALSE(view.IsWide());
        EXPECT_STREQ(static_cast<const char*>(view.GetText(0)), "KEY_A");
    }

    module->SetLocaleHandler(&locale);
    locale.texts["KEY_A"] = Wide("Hello");
    // No font is loaded, so none is Unicode: the translation is converted.
    uintptr_t translated = Allocate("KEY_A");
    ASSERT_NE(H(translated).pConverted, nullptr);
    // Only the 8-bit result stays on the handle, so a view has one translated text to pick and is
    // not wide.
    EXPECT_EQ(H(translated).pTranslated, nullptr);
    {
        LumoSubString view(&H(translated), 0, -1);
        EXPECT_STREQ(static_cast<const char*>(view.GetText(0)), ">Hello");
    }
    // An unknown key keeps the movie's text.
    uintptr_t unknown = Allocate("KEY_B");
    EXPECT_EQ(H(unknown).pConverted, nullptr);

    for (uintptr_t h : {plain, translated, unknown}) LUMOCallback_DeallocateString(h, 0);
    // Handle 0 is accepted: it frees nothing and reports nothing, as the two checks below confirm.
    LUMOCallback_DeallocateString(0, 0);
    EXPECT_TRUE(allocator.live == started);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoAuxTextTest, SubStringViewsStayInsideTheText) {
    // Six characters, with 0xE9 at index 2. The space after it also ends the hex escape, which
    // would otherwise take in the d and e as further digits. A view from 1 has 6 - 1 = 5
    // characters left.
    uintptr_t h = Allocate("ab\xE9 de");
    LumoSubString view(&H(h), 1, 2);
    EXPECT_EQ(view.GetMaxChars(), 6);
    EXPECT_EQ(view.Remaining(0), 5);
    EXPECT_STREQ(static_cast<const char*>(view.GetText(0)), "b\xE9");
    // Adjust's first argument changes the length: 2 + 2 gives four characters, then 4 - 3 leaves
    // one.
    EXPECT_STREQ(static_cast<const char*>(view.Adjust(2, 0)), "b\xE9 d");
    EXPECT_STREQ(static_cast<const char*>(view.Adjust(-3, 0)), "b");
    // Index 1 is past the current length of 1 but still inside the text, so it is read: 0xE9 is
    // 233, and 233 - 256 = -23.
    EXPECT_EQ(view.CharAt(1), -23);  // 8-bit characters are sign-extended
    ASSERT_TRUE(view.SetRange(4, -1));
    EXPECT_EQ(view.GetLength(), 2);
    EXPECT_STREQ(static_cast<const char*>(view.GetText(0)), "de");
    const size_t before = asserts.reports.size();
    // Every step past the text is refused.
    EXPECT_EQ(view.Adjust(1, 0), nullptr);
    // Offsets count from the start at 4, so index 2 is position 6, the terminator, and even that
    // is refused.
    EXPECT_EQ(view.CharAt(2), 0);
    EXPECT_EQ(view.GetText(3), nullptr);
    EXPECT_FALSE(view.SetRange(6, 1));
    EXPECT_FALSE(view.SetRange(0, 7));
    EXPECT_FALSE(view.SetLength(3));
    EXPECT_STREQ(static_cast<const char*>(view.GetText(0)), "de");
    // One report for each of the six refusals. A refused call leaves start and length as they
    // were, which is why "de" still reads back.
    EXPECT_EQ(asserts.reports.size() - before, test::Reported(6));

    // A translated wide text is viewed as 16-bit characters.
    std::u16string wide = Wide("xyz");
    // A copy, so the pointer borrowed from the local string never enters the real handle, which is
    // deallocated at the end.
    TextStringHandle wideHandle = H(h);
    wideHandle.pTranslated = reinterpret_cast<const uint16_t*>(wide.c_str());
    LumoSubString wideView(&wideHandle, 0, -1);
    EXPECT_TRUE(wideView.IsWide());
    EXPECT_EQ(wideView.GetMaxChars(), 3);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wideView.GetText(1))), u"yz");
    LUMOCallback_DeallocateString(h, 0);
}

TEST_F(LumoAuxTextTest, EmptyTextsDrawNothing) {
    uintptr_t h = Allocate("");
    LumoSubString view(&H(h), 0, -1);
    EXPECT_TRUE(view.IsEmpty());
    FixedMeasure measure;
    // A count of 0 is kept for an empty view; a box too narrow for one character still gets one,
    // as the table in the next test shows.
    EXPECT_EQ(LumoNextLine(view, 100.0f, true, measure).count, 0);
    test::RecordingFontManager fonts(&allocator);
    LumoDrawTextLines(fonts, H(h), 0.0f, 100.0f, 100.0f, 1.0f, 12.0f, measure);
    EXPECT_TRUE(fonts.lines.empty());
    LUMOCallback_DeallocateString(h, 0);
}

// The pen's y starts at the top less the font height and one more unit, 100 - 12 - 1 = 87, and
// falls by 13 a line to 74 and 61.
TEST_F(LumoAuxTextTest, LinesBreakAndAlignInsideTheBox) {
    struct Case {
        const char* name;
        const char* text;
        // At ten units a character, 60 holds six characters, 45 holds four and 5 holds none. A
        // line takes at least one character even then, or drawing would never advance through the
        // text.
        float width;
        // 0 is left, 1 right and 2 centred. "world" is 50 wide, so in a box of 60 from 20 the pen
        // starts at 20, 30 or 25. Text wider than the box stays at the left edge.
        int32_t alignment;
        bool wrap;
        // A line keeps the space or carriage return it breaks on. The space is drawn but not
        // measured for alignment: "hello " is placed as 50 units, not 60.
        std::vector<std::string> lines;
    };
    // The box's left edge is 20 and its top 100; a font 12 high.
    const Case cases[] = {
        {"wrap at a space", "hello world", 60, 0, true, {"20.000,87.000 1.0 0 hello ", "20.000,74.000 1.0 0 world"}},
        {"trailing spaces do not move right lines", "hello world", 60, 1, true,
         {"30.000,87.000 1.0 0 hello ", "30.000,74.000 1.0 0 world"}},
        {"nor centred ones", "hello world", 60, 2, true, {"25.000,87.000 1.0 0 hello ", "25.000,74.000 1.0 0 world"}},
        {"no wrap keeps one line", "hello world", 60, 1, false, {"20.000,87.000 1.0 0 hello world"}},
        {"a carriage return ends a line", "ab\rcd", 200, 0, false,
         {"20.000,87.000 1.0 0 ab\r", "20.000,74.000 1.0 0 cd"}},
        {"a long word is cut to what fits", "a abcdefgh", 45, 0, true,
         {"20.000,87.000 1.0 0 a ", "20.000,74.000 1.0 0 abcd", "20.000,61.000 1.0 0 efgh"}},
        {"a box narrower than a character", "ab", 5, 0, true, {"20.000,87.000 1.0 0 a", "20.000,74.000 1.0 0 b"}},
    };
    test::RecordingFontManager fonts(&allocator);
    FixedMeasure measure;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The font manager is shared by all cases, so lines left from the previous one would fail
        // the comparison.
        fonts.lines.clear();
        uintptr_t h = Allocate(c.text, "Arial", c.alignment, c.wrap);
        LumoDrawTextLines(fonts, H(h), 20.0f, 100.0f, 20.0f + c.width, 1.0f, 12.0f, measure);
        EXPECT_EQ(fonts.lines, c.lines);
        LUMOCallback_DeallocateString(h, 0);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoAuxTextTest, PenPositionsDivideByTheAspect) {
    test::RecordingFontManager fonts(&allocator);
    FixedMeasure measure;
    uintptr_t h = Allocate("ab", "Arial", 1);
    // The box is 60 wide and the text 20, so right alignment moves x to 40 + 40 = 80, and the
    // aspect of 2 makes it 40. The y of 50 - 10 - 1 = 39 is not divided.
    LumoDrawTextLines(fonts, H(h), 40.0f, 50.0f, 100.0f, 2.0f, 10.0f, measure);
    EXPECT_EQ(fonts.lines, (std::vector<std::string>{"40.000,39.000 1.0 0 ab"}));
    LUMOCallback_DeallocateString(h, 0);
}

// The two numberings swap right and centre, so an alignment passed on unchanged would centre
// right-aligned text and the reverse.
TEST_F(LumoAuxTextTest, FlowJustificationFollowsAlignment) {
    EXPECT_EQ(LumoFlowJustification(0), 0);
    EXPECT_EQ(LumoFlowJustification(1), 2);
    EXPECT_EQ(LumoFlowJustification(2), 1);
}

TEST_F(LumoAuxTextTest, ColoursSaturateUnderTheTransform) {
    const struct {
        const char* name;
        // Packed as 0xAARRGGBB, so alpha is the top byte.
        uint32_t colour;
        // Four multipliers, then four offsets, in the order a, r, g, b; an offset of 1 is worth
        // 255. In the second case alpha 255 * 0.5 = 127.5 is cut to 127, red is 16 * 2 = 32, green
        // 32 + 127.5 is cut to 159, and blue 48 - 255 holds at 0.
        LumoColourTransform transform;
        uint8_t a, r, g, b;
    } cases[] = {
        {"identity", 0x80FF4001u, {}, 0x80, 0xFF, 0x40, 0x01},
        {"multiplied and offset", 0xFF102030u, {{0.5f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, -1.0f}}, 127, 32, 159, 0},
        {"over the top holds at 255", 0x00FFFFFFu, {{1.0f, 4.0f, 1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f}}, 255, 255, 255, 255},
        {"NaN gives 0", 0xFFFFFFFFu, {{NAN, 1.0f, 1.0f, 1.0f, 0.0f, NAN, 0.0f, 0.0f}}, 0, 0, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NaN needs its own answer because C++ leaves converting it to an integer undefined. It
        // affects only its own channel: the last case keeps green and blue at 255.
        const QvRGBA rgba = LumoTextColour(c.colour, c.transform);
        EXPECT_EQ(rgba.alpha, c.a);
        EXPECT_EQ(rgba.red, c.r);
        EXPECT_EQ(rgba.green, c.g);
        EXPECT_EQ(rgba.blue, c.b);
    }
}

TEST_F(LumoAuxTextTest, SetCurrentLanguageReachesTheLocale) {
    // The module registered the command.
    LumoCommand& commands = LumoCommand::GetSingleton();
    commands.CallCommand("SetCurrentLanguage", "3");  // no handler yet: nothing
    module->SetLocaleHandler(&locale);
    // The earlier call was dropped, not queued: setting the handler afterwards does not replay it.
    EXPECT_EQ(locale.language, -1);
    commands.CallCommand("SetCurrentLanguage", "3");
    EXPECT_EQ(locale.language, 3);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
