/*
 * Checks how a LumoTextFormat takes, keeps and gives back its attributes, along two routes:
 * assembled script actions and direct calls of its native member functions. An unset attribute
 * reads as "undefined", so the tests can tell one nobody gave from one set to 0 or false. The
 * fixture holds a reference to the formats made by Unset and gives them back in its destructor.
 * The assignment cases run on a single format in turn, so a row's expected value can depend on the
 * row before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumoobject.h"
#include "tests/lumo/lumobuiltins.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;

// Constructed reads the members in this order, so it fixes the order of the expected strings: size
// comes before leftMargin there, whatever the order of the arguments.
constexpr const char* kReadable[] = {"align",  "bold", "color",      "font",        "indent",
                                     "italic", "size", "leftMargin", "rightMargin", "underline"};

class LumoTextFormatTest : public test::LumoBuiltinsTest {
protected:
    // DestroyGCPointers has to come before Release, since a value destroyed while it still holds
    // its pointers raises an assert.
    ~LumoTextFormatTest() override {
        for (LumoTextFormat* format : made) {
            format->DestroyGCPointers();
            format->Release();
        }
    }
    // A format with every attribute unset, as `new TextFormat()` makes it.
    LumoTextFormat* Unset() {
        // The numbers use -1 for unset; font and align, the first and ninth arguments, use
        // gpUndefinedValue.
        auto* format = new LumoTextFormat(gpUndefinedValue, -1.0f, -1, -1, -1, -1, 0, 0, gpUndefinedValue, -1, -1,
                                          -1, -1);
        // Without this reference a flush of the release list could destroy the format while the
        // test still uses it.
        format->AddRef();
        made.push_back(format);
        return format;
    }
    // The text separates two answers: "undefined" is an attribute that is held but unset, "<null>"
    // a name the lookup gives no value for.
    static std::string Read(LumoValue* format, const char* name) {
        const ZuString key(name);
        return Describe(format->GetNativeMember(nullptr, &key));
    }
    // The result tells whether the name was accepted, not whether the attribute changed: "justify"
    // for align returns true and leaves the old setting.
    static bool Write(LumoValue* format, const char* name, LumoValue* value) {
        const ZuString key(name);
        return format->SetNativeMember(&key, value);
    }
    // The members a script reads from `new TextFormat(args)`, joined.
    std::string Constructed(const std::vector<Constant>& args) {
        std::string text;
        for (const char* member : kReadable) {
            test::LumoProgram& p = Assemble([&](ActionAssembler& a) {
                // Arguments go on the stack last first, followed by their count and the class
                // name. For ("Arial", 12) that is 12, "Arial", 2, "TextFormat".
                std::vector<Constant> items(args.rbegin(), args.rend());
                items.push_back(Constant::Int(int32_t(args.size())));
                items.push_back(Constant::Str("TextFormat"));
                a.Push(items).Op(0x40).Push({Constant::Str(member)}).Op(0x4E).End();
            });
            const std::string value = Result(p, stage.GetLevel(0));
            // Unset members are left out, so a name missing from an expected string is a check
            // too: underline given as 2 has to read as undefined.
            if (value != "undefined") text += std::string(member) + "=" + value + " ";
        }
        return text;
    }
    std::vector<LumoTextFormat*> made;
};

TEST_F(LumoTextFormatTest, ConstructorArgumentsFollowTheInitRules) {
    EXPECT_EQ(Constructed({}), "");
    EXPECT_EQ(Constructed({Constant::Str("Arial"), Constant::Int(12)}), "font=String:Arial size=Float:12 ");
    // font, size, color, bold, italic, underline, url, target, align, leftMargin, rightMargin, indent:
    // a size given as undefined converts to 0, the text "true" to the integer 0 (false).
    EXPECT_EQ(Constructed({Constant::Undefined(), Constant::Undefined(), Constant::Int(0x1FF0000), Constant::Bool(true),
                           Constant::Str("true"), Constant::Int(2), Constant::Int(0), Constant::Int(0),
                           Constant::Str("true"), Constant::Int(4), Constant::Int(5), Constant::Int(-2)}),
              "align=String:left bold=Boolean:true color=Integer:16711680 indent=Integer:-2 italic=Boolean:false "
              "size=Float:0 leftMargin=Integer:4 rightMargin=Integer:5 ");
    struct Case {
        const char* align;
        const char* read;
    } aligns[] = {{"left", "String:left"}, {"center", "String:center"}, {"right", "String:right"},
                  {"Right", "undefined"},  {"none", "undefined"}};
    for (const Case& c : aligns) {
        LumoTextFormat* format = Unset();
        // Init is called directly here, so the text reaches the align rule without a script. Names
        // are matched with their case: "right" is known, "Right" is not.
        format->mData.Init(gpUndefinedValue, -1.0f, -1, -1, -1, -1, 0, 0, S(c.align), -1, -1, -1, -1);
        EXPECT_EQ(Read(format, "align"), c.read) << c.align;
    }
}

TEST_F(LumoTextFormatTest, AssignmentsTakeTextsThatNameASettingAndLeaveTheRest) {
    struct Case {
        const char* member;
        LumoValue* value;
        const char* read;
    } cases[] = {
        {"bold", LumoNewBoolean(true), "Boolean:true"},
        {"bold", I(1), "Boolean:true"},  // "1" is neither "true" nor "false"
        {"bold", S("false"), "Boolean:false"},
        {"italic", S("TRUE"), "undefined"},
        {"underline", S("true"), "Boolean:true"},
        {"align", S("center"), "String:center"},
        {"align", S("justify"), "String:center"},
        {"align", S("true"), "String:left"},
        {"align", S("none"), "undefined"},
        {"align", S("right"), "String:right"},
        {"align", LumoNewBoolean(false), "undefined"},
        {"color", I(0x7F123456), "Integer:1193046"},
        {"color", S("-1"), "undefined"},
        {"font", I(7), "String:7"},
        {"font", S(""), "undefined"},
        {"size", S("14.5"), "Float:14.5"},
        {"indent", LumoNewFloat(3.9f), "Integer:3"},
        {"leftMargin", I(0), "Integer:0"},
        {"rightMargin", I(-1), "undefined"},
    };
    // All rows share this format, so their order matters. "justify" reads as "center" because the
    // row before set it, while "none" and a false boolean clear the setting. For color, 0x7F123456
    // loses its top byte and gives 0x123456, or 1193046, but -1 stays the unset mark and is not
    // cut to 0xFFFFFF.
    LumoTextFormat* format = Unset();
    for (const Case& c : cases) {
        EXPECT_TRUE(Write(format, c.member, c.value)) << c.member;
        EXPECT_EQ(Read(format, c.member), c.read) << c.member;
    }
    EXPECT_EQ(player.Printed(), "");
}

TEST_F(LumoTextFormatTest, UnheldNamesAreAcceptedAndDroppedAndReportedOnReading) {
    LumoTextFormat* format = Unset();
    for (const char* name : {"url", "leading", "blockIndent", "bullet", "tabStops", "target"}) {
        EXPECT_TRUE(Write(format, name, S("x"))) << name;
        EXPECT_EQ(Read(format, name), "<null>") << name;
        EXPECT_NE(player.Printed().find(std::string("LumoTextFormat: Incorrect case for '") + name + "'."),
                  std::string::npos)
            << name;
    }
    // Twelve calls raise six asserts, one for each name.
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(6, "0")));
    player.ClearRecords();

    // Other capitals: not a property; only the unheld names are reported.
    EXPECT_EQ(Read(format, "Bold"), "<null>");
    // A false result leaves the name to the caller, which is how a script can still store it as an
    // ordinary member.
    EXPECT_FALSE(Write(format, "Bold", LumoNewBoolean(true)));
    EXPECT_EQ(Read(format, "bold"), "undefined");
    EXPECT_EQ(player.Printed(), "");
    EXPECT_FALSE(Write(format, "URL", S("x")));
    EXPECT_NE(player.Printed().find("LumoTextFormat: Incorrect case for 'URL'."), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
}

// A name that is no property is stored as the object's own member.
TEST_F(LumoTextFormatTest, ScriptsStoreOtherNamesAsOrdinaryMembers) {
    test::LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // f = new TextFormat(); f.Bold = 5; f.bold = true; f.Bold + "/" + f.bold
        a.Push({Constant::Str("f"), Constant::Int(0), Constant::Str("TextFormat")}).Op(0x40).Op(0x1D);
        a.Push({Constant::Str("f")}).Op(0x1C).Push({Constant::Str("Bold"), Constant::Int(5)}).Op(0x4F);
        a.Push({Constant::Str("f")}).Op(0x1C).Push({Constant::Str("bold"), Constant::Bool(true)}).Op(0x4F);
        a.Push({Constant::Str("f")}).Op(0x1C).Push({Constant::Str("Bold")}).Op(0x4E);
        a.Push({Constant::Str("/")}).Op(0x47);
        a.Push({Constant::Str("f")}).Op(0x1C).Push({Constant::Str("bold")}).Op(0x4E).Op(0x47).End();
    });
    // Both values survive side by side: 5 under the ordinary member "Bold", true in the attribute
    // "bold".
    EXPECT_EQ(Result(p, stage.GetLevel(0)), "String:5/true");
}

}  // namespace
