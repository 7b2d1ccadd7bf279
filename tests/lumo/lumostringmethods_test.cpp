/*
 * Calls the native members of script strings and compares the results as a kind and a text, such
 * as Integer:2 or String:de. Positions and lengths count characters while the texts are UTF-8, so
 * many cases contain é, which is the two bytes C3 A9. The tests largely call the members directly
 * through helpers of the fixture; one runs assembled actions instead, to cover the way from a
 * script to the same members. The final test follows string values through their pool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lumo/lumobuiltins.h"

namespace {

using lumoasm::Constant;
using test::LumoProgram;

class LumoStringMethodsTest : public test::LumoBuiltinsTest {};

// The methods treat odd positions differently. On abcde, substring swaps 3, 1 into 1, 3 and gives
// bc, and takes -4 as 0. slice does not swap, so 3, 1 gives an empty text, and it counts -2 from
// the end, which gives de.
TEST_F(LumoStringMethodsTest, MethodsCountCharactersAndClipTheirPositions) {
    // A missing argument is not the same as 0: charAt without one is undefined. charAt also
    // accepts the position just past the end, so on abc 3 gives an empty text and only 4 is
    // undefined.
    struct Case {
        const char* text;
        const char* method;
        // For substr a negative start counts from the end, and places before the text still use up
        // the length: -7 on abcde means -2, so a length of 3 covers -2, -1 and 0 and yields only
        // a.
        std::vector<int32_t> args;
        // Codes come back from charCodeAt as text, hence String:65 and not an integer. For
        // fromCharCode the receiver's own text plays no part in the result.
        std::string result;
    } cases[] = {
        {"abc", "charAt", {3}, "String:"},
        {"abc", "charAt", {4}, "undefined"},
        {"abc", "charAt", {-1}, "undefined"},
        {"abc", "charAt", {}, "undefined"},
        {"A", "charCodeAt", {0}, "String:65"},
        {"A", "charCodeAt", {1}, "String:0"},
        {"A", "charCodeAt", {}, "undefined"},
        {"\xC3\xA9x", "charAt", {0}, "String:\xC3\xA9"},
        {"\xC3\xA9x", "charCodeAt", {0}, "String:233"},
        {"abcde", "slice", {-2}, "String:de"},
        {"abcde", "slice", {3, 1}, "String:"},
        {"abcde", "slice", {}, "undefined"},
        {"abcde", "substring", {3, 1}, "String:bc"},
        {"abcde", "substring", {-4, 2}, "String:ab"},
        {"abcde", "substr", {-2, 1}, "String:d"},
        {"abcde", "substr", {-7, 3}, "String:a"},
        {"abcde", "substr", {6}, "String:"},
        {"\xC3\xA9\xC3\xA9z", "substr", {1, 2}, "String:\xC3\xA9z"},
        {"abc", "fromCharCode", {72, 0x20AC, 0x1F600}, "String:H\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"abc", "lastIndexOf", {1}, "undefined"},
    };
    for (const Case& c : cases) {
        LumoValue* self = S(c.text);
        std::vector<LumoValue*> args;
        for (int32_t a : c.args) args.push_back(I(a));
        std::string result;
        // A braced argument list has its length fixed when compiled, so each count needs its own
        // call. The default branch passes exactly three; a case with more would silently lose the
        // rest.
        switch (args.size()) {
            case 0: result = Call(self, c.method); break;
            case 1: result = Call(self, c.method, {args[0]}); break;
            case 2: result = Call(self, c.method, {args[0], args[1]}); break;
            default: result = Call(self, c.method, {args[0], args[1], args[2]}); break;
        }
        EXPECT_EQ(result, c.result) << c.text << "." << c.method << " with " << c.args.size() << " arguments";
    }
}

TEST_F(LumoStringMethodsTest, IndexOfStartsOnlyWithExactlyTwoArgumentsAndNeverPastTheEnd) {
    LumoValue* abc = S("abc");
    EXPECT_EQ(Call(abc, "indexOf", {S("a"), I(5)}), "Integer:-1");
    // An empty search text is found at the start position while that lies inside the text: 1 gives
    // 1, but 3, the length of abc, gives -1.
    EXPECT_EQ(Call(abc, "indexOf", {S(""), I(1)}), "Integer:1");
    EXPECT_EQ(Call(abc, "indexOf", {S(""), I(3)}), "Integer:-1");
    // With a third argument the start is disregarded and a is found at 0; had the 1 counted, the
    // answer would be -1. In the next line a start of -4 acts like 0.
    EXPECT_EQ(Call(abc, "indexOf", {S("a"), I(1), I(0)}), "Integer:0");
    EXPECT_EQ(Call(abc, "indexOf", {S("c"), I(-4)}), "Integer:2");
    // z begins at byte 4 but is the third character, so 2 shows that the bytes found are turned
    // into a character position.
    EXPECT_EQ(Call(S("\xC3\xA9\xC3\xA9z"), "indexOf", {S("z")}), "Integer:2");
    EXPECT_EQ(Call(abc, "indexOf"), "undefined");
}

TEST_F(LumoStringMethodsTest, SplitKeepsEmptyFieldsHonoursTheLimitAndWithoutArgumentsHoldsTheReceiver) {
    // An empty text split by a comma has one empty field, but split by an empty separator it has
    // none. An empty separator cuts between characters, so é stays in one piece.
    struct Case {
        const char* text;
        const char* separator;
        int32_t limit;  // -1: none given
        std::string joinedBySlash;
        // Needed beside the joined text, because an empty array and an array with one empty field
        // both join to nothing.
        int32_t count;
    } cases[] = {
        {"a,b,", ",", -1, "a/b/", 3},
        {"", ",", -1, "", 1},
        {"", "", -1, "", 0},
        {"a\xC3\xA9z", "", -1, "a/\xC3\xA9/z", 3},
        {"a,b,c", ",", 2, "a/b", 2},
        {"a,b,c", ",", 0, "", 0},
        {"a::b", "::", -1, "a/b", 2},
    };
    for (const Case& c : cases) {
        LumoValue* self = S(c.text);
        const ZuString name("split");
        LumoValue* split = self->GetNativeMember(self, &name);
        ASSERT_NE(split, nullptr);
        const int32_t n = c.limit >= 0 ? 2 : 1;
        // The limit is the second argument, so it is pushed first and the separator ends on top.
        // For -1 nothing is pushed, and the count passed is 1 to match.
        if (c.limit >= 0) gLumoActionInterpreter.Push(I(c.limit));
        gLumoActionInterpreter.Push(S(c.separator));
        gLumoActionInterpreter.CallFunction(self, split, n);
        // The result is left on the stack, which holds the array while it is examined; it may be
        // popped only after the last use.
        LumoValue* result = gLumoActionInterpreter.stack.Top();
        ASSERT_TRUE(result->isArray());
        auto* array = static_cast<LumoArray*>(result);
        ZuString joined;
        array->Join(&joined, "/");
        EXPECT_EQ(std::string(joined.c_str()), c.joinedBySlash) << c.text << " by " << c.separator;
        EXPECT_EQ(array->GetLength(), c.count) << c.text << " by " << c.separator;
        gLumoActionInterpreter.Pop();
    }
    LumoValue* self = S("x,y");
    const ZuString name("split");
    gLumoActionInterpreter.CallFunction(self, self->GetNativeMember(self, &name), 0);
    auto* whole = static_cast<LumoArray*>(gLumoActionInterpreter.stack.Top());
    ASSERT_TRUE(whole->isArray());
    EXPECT_EQ(whole->GetLength(), 1);
    // Compared by pointer: the single element is the receiver itself, not a new string with the
    // same text.
    EXPECT_EQ(whole->GetElement(0), self);
    gLumoActionInterpreter.Pop();
}

TEST_F(LumoStringMethodsTest, ConcatAndCaseChangesLeaveMultiByteCharacters) {
    EXPECT_EQ(Call(S("ab"), "concat", {I(1), S("\xC3\xA9")}), "String:ab1\xC3\xA9");
    EXPECT_EQ(Call(S("ab"), "concat"), "String:ab");
    // Only the ASCII letters change. é stays C3 A9, where its capital would be C3 89.
    EXPECT_EQ(Call(S("aZ\xC3\xA9"), "toUpperCase"), "String:AZ\xC3\xA9");
    EXPECT_EQ(Call(S("aZ\xC3\xA9"), "toLowerCase"), "String:az\xC3\xA9");
}

TEST_F(LumoStringMethodsTest, CodesOutsideUnicodeGiveTheReplacementCharacter) {
    // 0x110000 is one past the last code, 0x10FFFF. It and -1 each become U+FFFD, which is EF BF
    // BD, with one report apiece. The literal is written in two parts because the A would
    // otherwise be read as another hex digit of the escape before it.
    EXPECT_EQ(Call(S(""), "fromCharCode", {I(-1), I(0x41), I(0x110000)}), "String:\xEF\xBF\xBD" "A\xEF\xBF\xBD");
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(2, "fromCharCode: the code lies outside Unicode")));
    player.ClearRecords();
}

TEST_F(LumoStringMethodsTest, LengthCountsCharactersAndAWrongCaseIsReportedAndNotFound) {
    LumoValue* text = S("\xC3\xA9t\xC3\xA9");
    const ZuString length("length"), wrong("Length"), other("lengths");
    // Three characters in five bytes.
    EXPECT_EQ(Describe(text->GetNativeMember(text, &length)), "Integer:3");
    // Length differs from a known member only in case, which is reported as a likely slip. lengths
    // is simply unknown and gives null without a report.
    EXPECT_EQ(text->GetNativeMember(text, &wrong), nullptr);
    EXPECT_EQ(text->GetNativeMember(text, &other), nullptr);
    // Without an object to read from, even a correct name gives null.
    EXPECT_EQ(text->GetNativeMember(nullptr, &length), nullptr);
    EXPECT_NE(player.Printed().find("LumoString: Incorrect case for 'Length'.\n"), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    // Every string shares one method value per name.
    const ZuString slice("slice");
    EXPECT_EQ(text->GetNativeMember(text, &slice), S("x")->GetNativeMember(text, &slice));
}

TEST_F(LumoStringMethodsTest, ScriptsReachTheMembersOfStringValuesAndStringObjects) {
    // "a,b,".split(",").length, then new String("xyz").charAt(1)
    LumoProgram& p = Assemble([](lumoasm::ActionAssembler& a) {
        // The list is pushed from left to right: the argument, its count, the object, and the
        // method name on top.
        a.Push({Constant::Str(","), Constant::Int(1), Constant::Str("a,b,"), Constant::Str("split")}).Op(0x52);
        a.Push({Constant::Str("length")}).Op(0x4E);
        a.End();
    });
    EXPECT_EQ(Result(p, stage.GetLevel(0)), "Integer:3");
    LumoProgram& q = Assemble([](lumoasm::ActionAssembler& a) {
        // The argument and count for charAt go on first and wait at the bottom while the String
        // object is made, so that the new object lands right above them.
        a.Push({Constant::Int(1), Constant::Int(1)});
        a.Push({Constant::Str("xyz"), Constant::Int(1), Constant::Str("String")}).Op(0x40);
        a.Push({Constant::Str("charAt")}).Op(0x52);
        a.End();
    });
    EXPECT_EQ(Result(q, stage.GetLevel(0)), "String:y");
}

// A recycled value keeps a small buffer for the next text, not a large one.
TEST_F(LumoStringMethodsTest, PooledValuesKeepOnlySmallBuffers) {
    auto* small = static_cast<LumoString*>(S("short text"));
    // Nothing else holds the value, so this returns it to the pool and the next new string must be
    // the same object. From here on small serves only as an address to compare.
    gpReleaseAtEndVector->ReleaseAll();
    auto* reused = static_cast<LumoString*>(LumoNewString());
    EXPECT_EQ(reused, small);
    EXPECT_EQ(reused->GetText().GetLength(), 0u);
    // An empty text with capacity left means that the buffer was kept and only its contents were
    // dropped.
    EXPECT_GT(reused->GetText().GetInternalMaxSize(), 0u);
    // Has to exceed kKeptBufferCapacity. If that constant were raised well above 100, the last
    // check would pass without showing anything.
    reused->SetText(std::string(100, 'x').c_str());
    gpReleaseAtEndVector->ReleaseAll();
    auto* again = static_cast<LumoString*>(LumoNewString());
    EXPECT_EQ(again, reused);
    EXPECT_FALSE(again->GetText().IsCapacityAbove(LumoString::kKeptBufferCapacity));
}

}  // namespace
