// Text-field properties, variable binding and text formats, on the whole player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumoclip.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::MovieControl;

// Places three text fields in one frame of a movie on level 0: a and b come from the same
// character bound to score, t from another whose variable is $TITLE. Sharing a character shows
// which settings belong to a single field and which to the character.
class LumoTextFieldTest : public ::testing::Test {
protected:
    LumoTextFieldTest() {
        lumoasm::MovieImageBuilder b(320, 240, 33, 7);
        const int32_t font = b.Font("Sans", {});
        // These values come back in the tests: the width as _width, the colour without its alpha
        // as textColor, and the font, height and full colour in the text format.
        lumoasm::MovieTextLayout layout;
        layout.rect[2] = 100.0f;
        layout.rect[3] = 20.0f;
        layout.font = font;
        layout.colour = 0xFF112233u;
        layout.fontHeight = 14.0f;
        const int32_t bound = b.EditText("0", "score", layout);
        const int32_t title = b.EditText("", "$TITLE", layout);
        b.MainFrames({{MovieControl::Place(1, bound, "a"), MovieControl::Place(2, bound, "b"),
                       MovieControl::Place(3, title, "t")}});
        host.ShowOnLevel0("stage", b.Finish());
    }
    // Runs before the member host is destroyed, so the shared method values are given up first.
    ~LumoTextFieldTest() override { ReleaseMethodValues(); }

    // The property table of level 0 holds the placed fields under their instance names as well as
    // the script variables, so Field and Variable both search it.
    static LumoNativeHash* Root() { return LumoGetLevel(0)->GetPropertyTable(); }
    // Gives null for a missing name and also for a name that holds something other than a clip.
    static LumoCIH* Field(const char* name) {
        const ZuString key(name);
        LumoValue* value = Root()->Lookup(&key);
        return value && value->isCIH() ? static_cast<LumoCIH*>(value) : nullptr;
    }
    // The cast is unchecked, so the name must be that of a placed text field.
    static LumoTextInst* Text(const char* name) {
        return static_cast<LumoTextInst*>(LumoGetCharacterInst(Field(name)));
    }
    static std::string Read(LumoCIH* clip, const char* name) {
        const ZuString key(name);
        LumoValue* value = GetCharacterMember(clip, &key);
        if (!value) return "<none>";
        ZuString text;
        value->ToText(&text);
        return text.c_str();
    }
    // Passes on the setter's answer, which does not tell whether anything changed: scroll answers
    // false and still moves, while _height answers true to -1 and stays as it was.
    static bool Set(LumoCIH* clip, const char* name, LumoValue* value) {
        const ZuString key(name);
        return SetCharacterMember(clip, &key, value);
    }
    static std::string Variable(const char* name) {
        const ZuString key(name);
        LumoValue* value = Root()->Lookup(&key);
        if (!value) return "<none>";
        ZuString text;
        value->ToText(&text);
        return text.c_str();
    }
    // Pushes the arguments last to first, so that the first ends on top. The result is returned
    // directly, so only the arguments are popped. The method must exist, because the looked-up
    // value is used without a null check.
    static LumoValue* Call(LumoCIH* clip, const char* method, std::vector<LumoValue*> args = {}) {
        const ZuString key(method);
        auto* function = static_cast<LumoNativeFunction*>(GetCharacterMember(clip, &key));
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.Push(*it);
        LumoValue* result = function->Call(clip, static_cast<int32_t>(args.size()));
        for (size_t i = 0; i < args.size(); ++i) gLumoActionInterpreter.Pop();
        return result;
    }

    test::LumoHost host;
};

TEST_F(LumoTextFieldTest, AFieldBindsToItsVariableBothWays) {
    LumoCIH* a = Field("a");
    ASSERT_NE(a, nullptr);
    // Creation gave the missing variable the initial text.
    EXPECT_EQ(Variable("score"), "0");
    const ZuString score("score");
    Root()->Set(&score, LumoNewString("12"));
    EXPECT_EQ(Read(a, "text"), "12");  // no frame has passed
    EXPECT_EQ(Read(a, "length"), "2");
    EXPECT_EQ(Read(a, "variable"), "score");

    // Writing goes through to the variable, and b, bound to the same one, then reads the new text
    // from there.
    EXPECT_TRUE(Set(a, "text", LumoNewString("7")));
    EXPECT_EQ(Variable("score"), "7");
    EXPECT_EQ(Text("a")->nUpdateFlags, 0x204u);
    EXPECT_EQ(Read(Field("b"), "text"), "7");

    // A deleted variable reads as undefined: the initial text shows again.
    Root()->Set(&score, nullptr);
    EXPECT_EQ(Read(a, "text"), "0");
    LumoUpdate(33);
    // Looks past the getter at the text stored in the instance, once a frame has passed.
    EXPECT_EQ(Text("a")->text, ZuString("0"));

    // A "$" name is shown as it is and never becomes a variable.
    EXPECT_EQ(Read(Field("t"), "text"), "$TITLE");
    EXPECT_EQ(Variable("$TITLE"), "<none>");
    // The assignment is accepted, yet it must not create a variable named $TITLE.
    EXPECT_TRUE(Set(Field("t"), "text", LumoNewString("x")));
    EXPECT_EQ(Variable("$TITLE"), "<none>");

    // A new variable name binds at once.
    Root()->Set(&score, LumoNewString("99"));
    LumoCIH* t = Field("t");
    EXPECT_TRUE(Set(t, "variable", LumoNewString("score")));
    // The field takes the variable's value and does not write its own text over it; otherwise this
    // would read x.
    EXPECT_EQ(Read(t, "text"), "99");
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoTextFieldTest, PropertyGettersAndSetters) {
    LumoCIH* a = Field("a");
    LumoTextInst* text = Text("a");
    // Starting values as a script would see them, with colours as decimal numbers and no alpha:
    // 0xFF112233 reads as 0x112233.
    const struct {
        const char* name;
        std::string value;
    } reads[] = {{"autoSize", "none"},     {"background", "false"}, {"textColor", std::to_string(0x112233)},
                 {"borderColor", "0"},     {"backgroundColor", std::to_string(0xFFFFFF)},
                 {"maxChars", ""}, {"type", "dynamic"},   {"multiline", "false"},
                 {"scroll", "1"},          {"_width", "100"},      {"hscroll", "<none>"}};
    for (const auto& r : reads) EXPECT_EQ(Read(a, r.name), r.value) << r.name;

    // autoSize: the text in any case; bit 3 when the mode was none, else 0x10.
    text->nUpdateFlags = 1;
    EXPECT_TRUE(Set(a, "autoSize", LumoNewString("TRUE")));
    EXPECT_EQ(Read(a, "autoSize"), "left");
    // The 1 set beforehand has gone, so the setter assigns the flags and does not add to them. The
    // 1 serves the same purpose in the later checks.
    EXPECT_EQ(text->nUpdateFlags, 0x8u | 0x4u);
    text->nUpdateFlags = 1;
    EXPECT_TRUE(Set(a, "autoSize", LumoNewString("center")));
    EXPECT_EQ(text->nUpdateFlags, 0x10u | 0x4u);
    // An unknown mode is answered with true like a valid one, but center stays.
    EXPECT_TRUE(Set(a, "autoSize", LumoNewString("sideways")));
    EXPECT_EQ(Read(a, "autoSize"), "center");

    // Only the lowest bit of background counts; colours keep full alpha.
    EXPECT_TRUE(Set(a, "background", LumoNewInteger(3)));
    EXPECT_EQ(Read(a, "background"), "true");
    // 2 is not zero but has its lowest bit clear, so the background goes off. A plain test for
    // non-zero would leave it on.
    EXPECT_TRUE(Set(a, "background", LumoNewInteger(2)));
    EXPECT_EQ(Read(a, "background"), "false");
    EXPECT_TRUE(Set(a, "borderColor", LumoNewInteger(0x00ABCDEF)));
    EXPECT_EQ(text->nBorderColour, 0xFFABCDEFu);

    // scroll is clamped to 1..maxscroll; a change assigns the flags.
    host.maxScroll = 3;
    text->nUpdateFlags = 4;  // layout pending: maxscroll is asked of the game first
    EXPECT_EQ(Read(a, "maxscroll"), "3");
    // 10 is cut to the maxscroll of 3 and stored, although the answer is false.
    EXPECT_FALSE(Set(a, "scroll", LumoNewInteger(10)));
    EXPECT_EQ(text->nScroll, 3);
    EXPECT_EQ(text->nUpdateFlags, 0x204u);
    EXPECT_FALSE(Set(a, "scroll", LumoNewInteger(0)));
    EXPECT_EQ(text->nScroll, 1);

    // multiline is the character's: the other field of it follows.
    EXPECT_FALSE(Set(a, "multiline", LumoNewInteger(1)));
    EXPECT_EQ(Read(Field("b"), "multiline"), "true");
    EXPECT_TRUE(Set(a, "_height", LumoNewInteger(40)));
    EXPECT_FLOAT_EQ(text->rect.bottom, 40.0f);
    // A negative height is ignored and the bottom edge stays at 40.
    EXPECT_TRUE(Set(a, "_height", LumoNewInteger(-1)));
    EXPECT_FLOAT_EQ(text->rect.bottom, 40.0f);
    // Accepted in the same way without effect: the field remains dynamic.
    EXPECT_TRUE(Set(a, "type", LumoNewString("input")));
    EXPECT_EQ(Read(a, "type"), "dynamic");
    EXPECT_FALSE(Set(a, "length", LumoNewInteger(3)));
}

TEST_F(LumoTextFieldTest, TextFormatsComeFromTheFieldAndMergeIntoIt) {
    LumoCIH* a = Field("a");
    LumoTextInst* text = Text("a");
    // The format is filled from the field's layout. Its colour keeps the alpha that the textColor
    // property leaves out.
    LumoValue* format = Call(a, "getNewTextFormat");
    ASSERT_TRUE(format && format->isTextFormat());
    const LumoTextFormatData& data = static_cast<LumoTextFormat*>(format)->mData;
    EXPECT_STREQ(data.font.c_str(), "Sans");
    EXPECT_FLOAT_EQ(data.size, 14.0f);
    EXPECT_EQ(static_cast<uint32_t>(data.color), 0xFF112233u);
    ASSERT_NE(text->pTextFormat, nullptr);
    // This method takes no arguments, and one too many gives undefined, whereas getTextFormat
    // accepts two.
    EXPECT_TRUE(Call(a, "getNewTextFormat", {LumoNewInteger(1)})->isUndefined());
    EXPECT_TRUE(Call(a, "getTextFormat", {LumoNewInteger(1), LumoNewInteger(2)})->isTextFormat());

    // Null and -1 stand for values that are not given, so this format carries only a size and one
    // style. The size of 0.5 reaches the field as a height of 1.
    auto* bold = new LumoTextFormat(nullptr, 0.5f, -1, 1, -1, -1, -1, -1, nullptr, -1, -1, -1, -1);
    text->nUpdateFlags = 1;
    Call(a, "setTextFormat", {bold});
    EXPECT_FLOAT_EQ(text->fFontHeight, 1.0f);
    EXPECT_EQ(text->nUpdateFlags, 0x10004u);
    // Leaves the size and the first format's style ungiven and adds another style and an
    // alignment.
    auto* italic = new LumoTextFormat(nullptr, -1.0f, -1, -1, 1, -1, -1, -1, LumoNewString("right"), -1, -1, -1, -1);
    text->nUpdateFlags = 1;
    Call(a, "setTextFormat", {italic});
    EXPECT_EQ(text->nAlignment, LumoTextFormatData::kAlignRight);
    EXPECT_EQ(text->nUpdateFlags, 0x20004u);
    // Styles add up over the merges: the second format says nothing about the first one's style,
    // so both remain set on the field.
    EXPECT_EQ(text->pTextFormat->nFlags, bold->mData.style | italic->mData.style);
    // Anything but a TextFormat does nothing.
    Call(a, "setTextFormat", {LumoNewInteger(3)});
    EXPECT_EQ(text->nAlignment, LumoTextFormatData::kAlignRight);
}

}  // namespace
