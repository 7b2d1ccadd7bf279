/*
 * Exercises the tokeniser and the text helpers around it: cutting tokens, counting lines,
 * splitting argument lists, converting numbers, editing text in place and scanning with a format.
 * The tokeniser keeps its line count and its "#" comment switch as program-wide state, so the
 * fixture resets them around each test and catches reports in a recording target. Reading calls
 * take the address of a text pointer and move it, which lets a test check both the value read and
 * where reading stopped. Output variables and buffers are often filled with a marker first, so a
 * call that should overwrite or clear them, or leave them alone, is caught if it does not.
 */
#include "common/tokeniser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Every test starts from the program's state: line 0, "#" comments off, and
// reports going to a recording target.
class TokeniserTest : public ::testing::Test {
protected:
    // ReportInit runs before the target is added, so each test adds its own target to a freshly
    // initialised report state.
    void SetUp() override {
        Tokeniser::ResetLine();
        ReportInit();
        ReportAddTarget(0, &target);
    }
    // The target is a fixture member and is destroyed only after TearDown, so reports are
    // initialised again while it still exists.
    void TearDown() override {
        ReportInit();
        Tokeniser::ResetLine();
    }

    std::vector<std::string> Reported() const {
        std::vector<std::string> texts;
        for (const test::RecordedReport& r : target.writes) texts.push_back(r.text);
        return texts;
    }

    // Tests read the text and level code of each report from its writes, and clear that list when
    // one test checks several failures.
    test::RecordingReportTarget target;
};

// Takes the text by value, so the caller's own pointer stays where it was. Reading ends at the
// first false from NextToken, which with onLine set is the end of the first line. The buffer
// limits a returned token to 255 characters.
std::vector<std::string> AllTokens(const char* text, bool onLine = false,
                                   const char* delimiters = "()<>{};,") {
    std::vector<std::string> tokens;
    char token[256];
    const char* p = text;
    while (Tokeniser::NextToken(token, &p, onLine, delimiters, sizeof token))
        tokens.push_back(token);
    return tokens;
}

// Copies the elements into standard strings, so that a whole list can be compared, and printed on
// failure, in one expectation.
std::vector<std::string> Strings(const Array<String>& arr) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < arr.Size(); ++i) out.push_back(arr[i].c_str());
    return out;
}

using Strs = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Tokens

TEST_F(TokeniserTest, GetTokenCutsAtDelimitersAndKeepsQuotedTextWhole) {
    const char* text = "foo(bar, \"x y\" )";
    std::vector<std::string> tokens;
    char token[64];
    const char* p = text;
    while (Tokeniser::GetToken(token, &p, sizeof token)) tokens.push_back(token);
    EXPECT_EQ(tokens, (Strs{"foo", "(", "bar", ",", "\"x y\"", ")"}));
    // The pointer ends on the terminator, having passed the blank before ")" and everything else.
    // The call that finds no token also clears the buffer, so the ")" from the last good call must
    // be gone.
    EXPECT_EQ(p, text + std::strlen(text));
    EXPECT_STREQ(token, "");
}

TEST_F(TokeniserTest, TokenShapes) {
    struct Case {
        const char* text;
        Strs tokens;
    } cases[] = {
        // A quote right after a delimiter starts a token of its own.
        {"a,\"b c\"", {"a", ",", "\"b c\""}},
        // A quote inside a token opens a quoted part that ends the token.
        {"foo\"bar baz\"qux", {"foo\"bar baz\"", "qux"}},
        // Apostrophes quote only at the start of a token.
        {"'a b' don't", {"'a b'", "don't"}},
        // Every delimiter is a token of its own.
        {"<a>{b};", {"<", "a", ">", "{", "b", "}", ";"}},
        // Comments between tokens are skipped.
        {"a // rest\nb /* x\ny */ c", {"a", "b", "c"}},
        // An escaped quote stays inside the quoted token.
        {"\"say \\\"hi\\\"\" x", {"\"say \\\"hi\\\"\"", "x"}},
        // An unclosed quote runs to the end of the text.
        {"\"open ended", {"\"open ended"}},
        {"   \t\r\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AllTokens(c.text), c.tokens) << c.text;
}

// escapes starts out true, so the first check proves that the call writes false instead of leaving
// the flag alone. The quoted text is six characters up to its closing quote, counting the
// backslash and the quote it escapes, hence quoted + 6.
TEST_F(TokeniserTest, FindTokenEndReportsEscapes) {
    bool escapes = true;
    const char* text = "abc def";
    EXPECT_EQ(Tokeniser::FindTokenEnd(text, false, nullptr, &escapes), text + 3);
    EXPECT_FALSE(escapes);
    const char* quoted = "\"a\\\"b\" c";
    EXPECT_EQ(Tokeniser::FindTokenEnd(quoted, false, nullptr, &escapes), quoted + 6);
    EXPECT_TRUE(escapes);
    // A comment start met directly ends the token after its first character.
    const char* comment = "//x";
    EXPECT_EQ(Tokeniser::FindTokenEnd(comment, false, nullptr, nullptr), comment + 1);
    // Empty text yields a pointer to the terminator, not null, so the result can be read without a
    // check.
    EXPECT_EQ(Tokeniser::FindTokenEnd("", false, nullptr, nullptr)[0], '\0');
}

// With null delimiters only white space cuts, so "f(a,b)" stays whole. A set passed in replaces
// the default one: with "*" that character alone becomes a token of its own.
TEST_F(TokeniserTest, NullDelimitersKeepPunctuationInsideTokens) {
    EXPECT_EQ(AllTokens("f(a,b) c", false, nullptr), (Strs{"f(a,b)", "c"}));
    EXPECT_EQ(AllTokens("a*b c", false, "*"), (Strs{"a", "*", "b", "c"}));
}

// Four bytes hold three characters and the terminator. After "abc" the pointer stands at text + 8,
// the blank, so "defgh" is dropped and does not come back as the next token.
TEST_F(TokeniserTest, LongTokenIsCutButThePointerPassesAllOfIt) {
    const char* text = "abcdefgh next";
    const char* p = text;
    char token[4];
    EXPECT_TRUE(Tokeniser::GetToken(token, &p, sizeof token));
    EXPECT_STREQ(token, "abc");
    EXPECT_EQ(p, text + 8);
    EXPECT_TRUE(Tokeniser::GetToken(token, &p, sizeof token));
    EXPECT_STREQ(token, "nex");
}

TEST_F(TokeniserTest, TokensOnLineStopAtTheLineEnd) {
    const char* p = "a b\nc";
    // AllTokens works on a copy of p, so the two calls below still read "a" and "b" from the
    // beginning. The third fails and leaves p on the line feed, so a caller has to pass the line
    // end itself before it can read "c".
    EXPECT_EQ(AllTokens(p, true), (Strs{"a", "b"}));
    char token[16];
    Tokeniser::GetTokenOnLine(token, &p, sizeof token);
    Tokeniser::GetTokenOnLine(token, &p, sizeof token);
    EXPECT_FALSE(Tokeniser::GetTokenOnLine(token, &p, sizeof token));
    EXPECT_EQ(*p, '\n');
    // A quoted part does not carry a token past the line end either.
    const char* q = "\"ab\ncd\"";
    EXPECT_TRUE(Tokeniser::GetTokenOnLineDelims(token, &q, nullptr, sizeof token));
    EXPECT_STREQ(token, "\"ab");
}

TEST_F(TokeniserTest, HasTokenLooksAheadWithoutCounting) {
    Tokeniser::SetLine(-5);  // also keeps "#" comments off
    // A count below 1 is raised to 1 by the first skip, which gives the checks a known start. Were
    // the look-ahead to count, the two line feeds in the first text alone would make it 3.
    Tokeniser::SkipWhite("x");
    ASSERT_EQ(Tokeniser::CurrentLine(), 1);
    EXPECT_TRUE(Tokeniser::HasToken("\n\n  x"));
    EXPECT_FALSE(Tokeniser::HasToken("\n /* c */ \n"));
    EXPECT_FALSE(Tokeniser::HasToken(nullptr));
    EXPECT_EQ(Tokeniser::CurrentLine(), 1);
}

// Searches ignore case. SkipPast lands behind the word it finds, at 16 for "GAMMA", and SkipTo in
// front of it, at 11. A failed search puts the pointer back where it started.
TEST_F(TokeniserTest, SkipTokenSkipPastAndSkipTo) {
    const char* text = "alpha beta GAMMA delta";
    const char* p = text;
    EXPECT_TRUE(Tokeniser::SkipToken(&p));
    EXPECT_EQ(p, text + 5);
    EXPECT_TRUE(Tokeniser::SkipPast("gamma", &p));
    EXPECT_EQ(p, text + 16);
    p = text;
    EXPECT_TRUE(Tokeniser::SkipTo("Gamma", &p));
    EXPECT_EQ(p, text + 11);
    const char* before = p;
    EXPECT_FALSE(Tokeniser::SkipPast("omega", &p));
    EXPECT_EQ(p, before);
}

TEST_F(TokeniserTest, ParseParenthesisedRestoresThePointerOnMismatch) {
    const char* text = " ( value ) rest";
    const char* p = text;
    char dest[16];
    EXPECT_TRUE(Tokeniser::ParseParenthesised(dest, &p, sizeof dest));
    EXPECT_STREQ(dest, "value");
    EXPECT_EQ(p, text + 10);

    // The cases are a missing opening parenthesis, an empty pair, two tokens where one is allowed,
    // and a missing closing parenthesis. Each must restore the pointer and also replace "junk"
    // with an empty string, so no old value can pass for a result.
    for (const char* bad : {"value)", "()", "(a b)", "(a"}) {
        const char* q = bad;
        std::strcpy(dest, "junk");
        EXPECT_FALSE(Tokeniser::ParseParenthesised(dest, &q, sizeof dest)) << bad;
        EXPECT_EQ(q, bad);
        EXPECT_STREQ(dest, "");
    }
}

// ---------------------------------------------------------------------------
// Skipping and line counting

TEST_F(TokeniserTest, SkipWhiteCountsLineFeeds) {
    const char* text = "\n\nx";
    EXPECT_EQ(Tokeniser::SkipWhite(text), text + 2);
    EXPECT_EQ(Tokeniser::CurrentLine(), 3);  // below 1 on entry, so it started at 1

    // With the second argument true the skip stops at the first line feed without moving, yet the
    // count is still raised from -1 to 1.
    Tokeniser::SetLine(-1);
    EXPECT_EQ(Tokeniser::SkipWhite(text, true), text);
    EXPECT_EQ(Tokeniser::CurrentLine(), 1);

    // Line feeds inside comments count too; a "//" comment stops before its
    // line feed when asked to.
    Tokeniser::SetLine(10);
    // The line feed inside the block comment takes the count from 10 to 11. The one after "// c"
    // is where the skip stops, so it is not counted yet.
    const char* commented = " /* a\nb */ // c\nx";
    EXPECT_EQ(*Tokeniser::SkipWhite(commented, true), '\n');
    EXPECT_EQ(Tokeniser::CurrentLine(), 11);
    EXPECT_EQ(Tokeniser::SkipWhite(nullptr), nullptr);
}

// Four line feeds, one of them inside the quoted token, take the count from 1 to 5. Counting a
// line feed both when looking ahead and when reading would give more.
TEST_F(TokeniserTest, TokensCountEachLineOnce) {
    Tokeniser::SetLine(-1);
    AllTokens("a\nb\n\"c\nd\"\ne");
    EXPECT_EQ(Tokeniser::CurrentLine(), 5);
}

// SetLine(0) switches "#" comments on, so the whole first line vanishes; a negative line switches
// them off. ResetLine has to leave them off as well, whatever line was set before it. The final
// count is 2 because the text has one line feed and counting starts at 1.
TEST_F(TokeniserTest, HashCommentsOnlyWhileSwitchedOn) {
    const char* text = "#x y\nz";
    EXPECT_EQ(AllTokens(text), (Strs{"#x", "y", "z"}));
    Tokeniser::SetLine(0);
    EXPECT_EQ(AllTokens(text), (Strs{"z"}));
    Tokeniser::SetLine(-1);
    EXPECT_EQ(AllTokens(text), (Strs{"#x", "y", "z"}));
    Tokeniser::SetLine(3);
    Tokeniser::ResetLine();
    EXPECT_EQ(AllTokens(text), (Strs{"#x", "y", "z"}));
    EXPECT_EQ(Tokeniser::CurrentLine(), 2);
}

TEST_F(TokeniserTest, SkipWhiteAndCommentsPassesLineComments) {
    const char* text = " \t// one\n/* two */ \r\nx";
    EXPECT_EQ(*Tokeniser::SkipWhiteAndComments(text), 'x');
    // Unlike SkipWhite, this skip leaves the line count alone: two line feeds were passed and it
    // is still 0 from SetUp.
    EXPECT_EQ(Tokeniser::CurrentLine(), 0);
    const char* open = "  /* never closed";
    EXPECT_EQ(*Tokeniser::SkipWhiteAndComments(open), '\0');
}

// The text has "\r\n" at 3 and 5, and "two" at 7. SkipToLineEnd stops on the "\r" at 3, while
// SkipLine passes every line end character in a row and so skips the empty line too.
TEST_F(TokeniserTest, LineEndsAndLineStart) {
    const char* text = "one\r\n\r\ntwo";
    const char* p = text;
    Tokeniser::SkipToLineEnd(&p);
    EXPECT_EQ(p, text + 3);
    p = text;
    Tokeniser::SkipLine(&p);
    EXPECT_EQ(p, text + 7);

    // Back to the line end in front of the line, or to the beginning.
    const char* q = text + 9;
    // The result is 6, the line feed itself, and not 7, the first character of the line. Only on
    // the first line, which has no line feed before it, does the result point at a character of
    // the line.
    Tokeniser::LineStart(&q, text);
    EXPECT_EQ(q, text + 6);
    q = text + 2;
    Tokeniser::LineStart(&q, text);
    EXPECT_EQ(q, text);
}

TEST_F(TokeniserTest, LineStartRefusesAPositionBeforeTheBeginning) {
    // The handler records failed assertions, so the test can go on and see that q is unchanged
    // after each refusal. The null beginning is caught by its own check and does not reach the
    // comparison, which is why two expressions are recorded and not three.
    test::RecordingAssertHandler handler;
    const char* text = "abc";
    const char* q = text;
    Tokeniser::LineStart(&q, text + 2);
    EXPECT_EQ(q, text);
    Tokeniser::LineStart(&q, nullptr);
    EXPECT_EQ(q, text);
    EXPECT_EQ(handler.Expressions(), test::Reported({"tok >= pBegin", "pBegin"}));
}

// Reading a line also passes the blank lines after it, so the pointer goes from 0 to 13, where
// "second" starts. A size of -1 means no limit. At the end of the text the call returns false and
// empties the buffer.
TEST_F(TokeniserTest, GetLineCopiesOneLine) {
    const char* text = "first line\r\n\nsecond";
    const char* p = text;
    char line[32];
    EXPECT_TRUE(Tokeniser::GetLine(line, &p, sizeof line));
    EXPECT_STREQ(line, "first line");
    EXPECT_EQ(p, text + 13);
    EXPECT_TRUE(Tokeniser::GetLine(line, &p, -1));
    EXPECT_STREQ(line, "second");
    EXPECT_FALSE(Tokeniser::GetLine(line, &p, sizeof line));
    EXPECT_STREQ(line, "");

    // A cut line leaves the pointer at the cut; no room at all writes nothing.
    p = text;
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(Tokeniser::GetLine(small, &p, sizeof small));
    EXPECT_STREQ(small, "fir");
    EXPECT_EQ(p, text + 3);
    // With a size of 0 there is no room even for the terminator, so the byte must keep its 'x' and
    // the pointer must not move.
    char none = 'x';
    EXPECT_FALSE(Tokeniser::GetLine(&none, &p, 0));
    EXPECT_EQ(none, 'x');
    EXPECT_EQ(p, text + 3);
}

// The search runs backwards from the given position: 13 lies inside "beta", which starts at 11
// after the dot, and 7 inside "alpha", which starts at 5 after the parenthesis.
TEST_F(TokeniserTest, FindTokenStartStopsAtSeparators) {
    const char* text = "call(alpha.beta";
    EXPECT_EQ(Tokeniser::FindTokenStart(text + 13, text), text + 11);
    EXPECT_EQ(Tokeniser::FindTokenStart(text + 7, text), text + 5);
    // A word at the beginning starts there, not one character in.
    EXPECT_EQ(Tokeniser::FindTokenStart(text + 2, text), text);
    // A position on the terminator is not moved past it.
    const char* end = text + std::strlen(text);
    EXPECT_EQ(Tokeniser::FindTokenStart(end, text), end);

    const char* set = "a-b c";
    // With "-" in the set the "b" at 2 starts its own word. With a null set only white space
    // separates, so the search runs on to the "a" at 0.
    EXPECT_EQ(Tokeniser::FindTokenStartInSet(set + 2, set, "-"), set + 2);
    EXPECT_EQ(Tokeniser::FindTokenStartInSet(set + 2, set, nullptr), set);
    EXPECT_EQ(Tokeniser::FindTokenStartInSet(set + 4, set, "-"), set + 4);
}

// ---------------------------------------------------------------------------
// Argument lists

class TokeniserLists : public TokeniserTest {
protected:
    // Declared before out because out's initialiser takes its address, and members are built in
    // declaration order.
    AllocParam none;
    Array<String> out{GetDefaultAllocator(), &none};
};

TEST_F(TokeniserLists, NestedGroupsAndQuotedElements) {
    // A nested group becomes one element, rebuilt from its tokens with single blanks between them,
    // so "(c d)" comes back as "( c d )". Quoted elements lose their quotes. The pointer stops
    // right behind the closing parenthesis, leaving the blank before "tail".
    const char* text = "(a, b, (c d), \"e\") tail";
    const char* p = text;
    ASSERT_TRUE(Tokeniser::ParseArgList(&p, out, ",", "()"));
    EXPECT_EQ(Strings(out), (Strs{"a", "b", "( c d )", "e"}));
    EXPECT_STREQ(p, " tail");
    EXPECT_TRUE(target.writes.empty());

    // Nesting may go deeper than one level, and a separator just before the closing parenthesis
    // adds no empty element.
    p = "(f, (g, (h)), )";
    ASSERT_TRUE(Tokeniser::ParseArgList(&p, out, ",", "()"));
    EXPECT_EQ(Strings(out), (Strs{"f", "( g , ( h ) )"}));
}

TEST_F(TokeniserLists, SeparatorWordsAndNoParens) {
    // The separator may be a word and is matched without regard to case. With null parens the list
    // runs to the end of the text.
    const char* p = "x AND \"y z\" and w";
    ASSERT_TRUE(Tokeniser::ParseArgList(&p, out, "and", nullptr));
    EXPECT_EQ(Strings(out), (Strs{"x", "y z", "w"}));
    EXPECT_EQ(*p, '\0');
}

TEST_F(TokeniserLists, FailuresReportAndLeaveThePointerAndAnEmptyList) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"(a b)", "ArgList elems \"a\" and \"b\" not delimeted by , separator\n"},
        {"(a, b", "ERROR: No close paren ')' found\n"},
        {"(a, (b c", "ill-formed nested arg list\n"},
        {"(a (b))", "ArgList elems \"a\" and \"( b )\" not delimeted by , separator\n"},
    };
    for (const Case& c : cases) {
        target.writes.clear();
        // The old element makes the size check meaningful: a failing call must empty the list, not
        // merely add nothing to it.
        out.PushBack(String("stale"));
        const char* p = c.text;
        EXPECT_FALSE(Tokeniser::ParseArgList(&p, out, ",", "()")) << c.text;
        EXPECT_EQ(p, c.text);
        EXPECT_EQ(out.Size(), 0u);
        // A failure gives one report, not one for each nesting level it passes through on the way
        // out. The level is compared under the mask, since the code may carry other bits.
        ASSERT_EQ(target.writes.size(), 1u) << c.text;
        EXPECT_EQ(target.writes[0].text, c.message);
        EXPECT_EQ(target.writes[0].code & REPORT_LEVEL_MASK, REPORT_ERROR);
    }
    // A list that does not open with the opening character fails quietly.
    target.writes.clear();
    const char* p = "a, b)";
    EXPECT_FALSE(Tokeniser::ParseArgList(&p, out, ",", "()"));
    EXPECT_TRUE(target.writes.empty());
}

TEST_F(TokeniserLists, MessageTextFromTheInputIsNeverAFormat) {
    // The elements land in the report text. If that text were then used as a format, "%s" would
    // read an argument that was never passed and "%n" would write through one.
    const char* p = "(%s%n %d)";
    EXPECT_FALSE(Tokeniser::ParseArgList(&p, out, ",", "()"));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text,
              "ArgList elems \"%s%n\" and \"%d\" not delimeted by , separator\n");
}

TEST_F(TokeniserLists, BadParensAreRefused) {
    // The pair must be null or exactly two characters. "(" lacks its second character and "()]"
    // has one too many; both fail the same assertion, so the expression is recorded twice.
    test::RecordingAssertHandler handler;
    const char* p = "(a)";
    EXPECT_FALSE(Tokeniser::ParseArgList(&p, out, ",", "("));
    EXPECT_FALSE(Tokeniser::ParseArgList(&p, out, ",", "()]"));
    const char* site = "(!pParens) || (pParens[0] && pParens[1] && !pParens[2])";
    EXPECT_EQ(handler.Expressions(), test::Reported({site, site}));
}

TEST_F(TokeniserLists, TokeniserErrorReportsTheFormattedText) {
    // The arguments are put in once, so a "%x" that arrives as an argument stays plain text.
    Tokeniser::Error("line %d: %s\n", 7, "%x");
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text, "line 7: %x\n");
    EXPECT_EQ(target.writes[0].code & REPORT_LEVEL_MASK, REPORT_ERROR);
}

TEST_F(TokeniserLists, SplitCallArgs) {
    // Only commas at the call's own depth and outside quotes split, so "b, (c" and g(d, e) stay
    // whole. Unlike ParseArgList, this copies the text as written: quotes stay and no blanks are
    // put in.
    const char* text = "f( a , \"b, (c\", g(d, e) ) rest";
    const char* p = text;
    ASSERT_TRUE(SplitCallArgs(&p, out, true));
    EXPECT_EQ(Strings(out), (Strs{"a", "\"b, (c\"", "g(d, e)"}));
    EXPECT_STREQ(p, " rest");

    // With the last argument false the blanks around an element are kept, as in " a ".
    p = "f( a ,b)";
    ASSERT_TRUE(SplitCallArgs(&p, out, false));
    EXPECT_EQ(Strings(out), (Strs{" a ", "b"}));

    // Only white space between the parentheses means no arguments, not one empty argument.
    p = "f( \t)";
    ASSERT_TRUE(SplitCallArgs(&p, out, true));
    EXPECT_EQ(out.Size(), 0u);

    // In the first text the nested group closes but the call does not, in the second the only
    // closing parenthesis is quoted, and the third has no call at all.
    for (const char* open : {"f(a, (b)", "f(\")\"", "no parens"}) {
        p = open;
        out.PushBack(String("stale"));
        EXPECT_FALSE(SplitCallArgs(&p, out, true)) << open;
        EXPECT_EQ(p, open);
        EXPECT_EQ(out.Size(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Numbers and truth values

TEST_F(TokeniserTest, IntegerConversions) {
    // White space is accepted in front but not behind, and a plus sign is refused. Both ends of
    // the 32-bit range convert and one past the upper end fails. Every failure writes 0, which the
    // 99 stored before each call makes visible.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } ints[] = {
        {"-12", true, -12},       {" \t\v42", true, 42},     {"12 ", false, 0},
        {"", false, 0},           {nullptr, false, 0},       {"-", false, 0},
        {"1x", false, 0},         {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},                    {"2147483648", false, 0},
        {"+5", false, 0},
    };
    for (const Case& c : ints) {
        int32_t value = 99;
        EXPECT_EQ(StrToInt(c.text, &value), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
    // The output pointer may be left out when only the answer matters.
    EXPECT_TRUE(StrToInt("5"));

    // StrToUInt takes plain decimal only and refuses empty or blank text and leading blanks.
    // StrToUIntHex counts null and blank text as a good 0, and reads decimal unless "0x" comes
    // first. Too large a decimal fails in both, but hex keeps its low 32 bits: 0x123456789 gives
    // 0x23456789. Sixteen hex digits are the most it accepts, even when the leading ones are
    // zeros.
    struct UCase {
        const char* text;
        bool okDec;
        uint32_t dec;
        bool okHex;
        uint32_t hex;
    } uints[] = {
        {"0x1F", false, 0, true, 31},
        {"0XaBc", false, 0, true, 0xABC},
        {"", false, 0, true, 0},
        {nullptr, false, 0, true, 0},
        {"  ", false, 0, true, 0},
        {"17", true, 17, true, 17},
        {" 17", false, 0, true, 17},
        {"4294967295", true, 4294967295u, true, 4294967295u},
        {"4294967296", false, 0, false, 0},
        {"-1", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"0xG1", false, 0, false, 0},
        {"0x123456789", false, 0, true, 0x23456789},
        {"0x0000000000000001", false, 0, true, 1},
        {"0x00000000000000001", false, 0, false, 0},
    };
    for (const UCase& c : uints) {
        const char* label = c.text ? c.text : "null";
        uint32_t value = 99;
        EXPECT_EQ(StrToUInt(c.text, &value), c.okDec) << label;
        EXPECT_EQ(value, c.dec) << label;
        value = 99;
        EXPECT_EQ(StrToUIntHex(c.text, &value), c.okHex) << label;
        EXPECT_EQ(value, c.hex) << label;
    }
}

TEST_F(TokeniserTest, FloatConversion) {
    // An "f" suffix is accepted only if the number has a point, so "1.5f" converts and "1f" does
    // not. After "0f" or "0x" the digits are the float's bits: 3f800000 has exponent 127 and no
    // fraction, which is 1.0. Blank text is a good 0, and white space is allowed at both ends,
    // unlike in StrToInt.
    struct Case {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"1.5f", true, 1.5f},      {"1f", false, 0.0f},        {"2e3", true, 2000.0f},
        {"0f3f800000", true, 1.0f}, {"0x40000000", true, 2.0f}, {"1e", false, 0.0f},
        {"", true, 0.0f},          {nullptr, true, 0.0f},      {" \t", true, 0.0f},
        {" -0.25 \n", true, -0.25f}, {".5", true, 0.5f},       {"5.", true, 5.0f},
        {"-", false, 0.0f},        {".", false, 0.0f},         {"1.5F", true, 1.5f},
        {"2.5e-1", true, 0.25f},   {"1E+2", true, 100.0f},     {"1.5e2f", true, 150.0f},
        {"1.5x", false, 0.0f},     {"1 2", false, 0.0f},       {"0fZZ", false, 0.0f},
        {"1e-99999", true, 0.0f},  {"0.12345678901234567891", true, 0.12345678901234567f},
        {"123456789", true, 123456789.0f},
    };
    for (const Case& c : cases) {
        float value = 99.0f;
        EXPECT_EQ(StrToFloat(c.text, &value), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
    // An exponent out of range is not a failure: a huge one gives infinity, just as "1e-99999"
    // above gives 0.
    float big = 0.0f;
    EXPECT_TRUE(StrToFloat("1e99999999", &big));
    EXPECT_TRUE(std::isinf(big));
}

TEST_F(TokeniserTest, BoolConversion) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"TRUE", true, true}, {"1", true, true},   {"False", true, false},
        {"0", true, false},   {"", true, false},   {nullptr, true, false},
        {"yes", false, false}, {"truex", false, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite value shows that every call writes its result, including the
        // failing ones, which must store false. Null and empty text count as a good false.
        bool value = !c.value;
        EXPECT_EQ(StrToBool(c.text, &value), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
}

TEST_F(TokeniserTest, NumbersOnTheLine) {
    const char* p = "12 -3.5\n7";
    int32_t i = 0;
    float f = 0.0f;
    EXPECT_TRUE(Tokeniser::GetIntOnLine(&p, &i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(Tokeniser::GetFloatOnLine(&p, &f));
    EXPECT_EQ(f, -3.5f);
    // The pointer now stands on the line feed. Both reads must fail there and store 0, although a
    // 7 follows on the next line.
    f = 1.0f;
    EXPECT_FALSE(Tokeniser::GetFloatOnLine(&p, &f));
    EXPECT_EQ(f, 0.0f);
    i = 1;
    EXPECT_FALSE(Tokeniser::GetIntOnLine(&p, &i));
    EXPECT_EQ(i, 0);
    // A number longer than any token buffer is still read whole.
    std::string longText = "1" + std::string(300, '0') + "e-300";
    const char* q = longText.c_str();
    EXPECT_TRUE(Tokeniser::GetFloatOnLine(&q, &f));
    EXPECT_FLOAT_EQ(f, 1.0f);
}

TEST_F(TokeniserTest, NumberArrays) {
    int32_t ints[3] = {};
    EXPECT_TRUE(ParseIntArray("1, -2 ,3", ints, 3, ","));
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(ints[2], 3);
    // White space can itself be the separator set; any character of the set separates.
    EXPECT_TRUE(ParseIntArray("4 5\t6", ints, 3, " \t"));
    EXPECT_EQ(ints[2], 6);
    // Too few, a missing separator, a bad number.
    EXPECT_FALSE(ParseIntArray("1, 2", ints, 3, ","));
    EXPECT_FALSE(ParseIntArray("1 2 3", ints, 3, ","));
    EXPECT_FALSE(ParseIntArray("1, x, 3", ints, 3, ","));
    EXPECT_FALSE(ParseIntArray(nullptr, ints, 3, ","));
    // Reading stops at the first bad number: the numbers before it count.
    EXPECT_TRUE(ParseIntArray("7, 8, junk", ints, 2, ","));

    // More numbers than slots: false, and nothing is written past the count.
    int32_t guarded[3] = {0, 0, -1};
    EXPECT_FALSE(ParseIntArray("1,2,3", guarded, 2, ","));
    EXPECT_EQ(guarded[2], -1);

    uint32_t uints[2] = {};
    // Unsigned elements may be written in hex or decimal, mixed within one list.
    EXPECT_TRUE(ParseUIntArray("0x10; 7", uints, 2, ";"));
    EXPECT_EQ(uints[0], 16u);
    EXPECT_EQ(uints[1], 7u);

    float floats[2] = {};
    EXPECT_TRUE(ParseFloatArray("1.5 | 2e1", floats, 2, "|"));
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(floats[1], 20.0f);
}

TEST_F(TokeniserLists, StringArrays) {
    ParseStringArray(out, "a, b ,c", ",", true);
    EXPECT_EQ(Strings(out), (Strs{"a", "b", "c"}));
    // The call adds to the list without emptying it first, so the three old elements stay in
    // front. With the last argument false the separator itself becomes an element.
    ParseStringArray(out, "d;e", ";", false);
    EXPECT_EQ(Strings(out), (Strs{"a", "b", "c", "d", ";", "e"}));
    std::string longToken(600, 'x');
    // The list is freed first because the call only adds. The 600 characters are then cut to 511.
    out.Free();
    ParseStringArray(out, longToken.c_str(), nullptr, false);
    ASSERT_EQ(out.Size(), 1u);
    EXPECT_EQ(out[0].Length(), 511u);
}

// ---------------------------------------------------------------------------
// Text helpers

TEST_F(TokeniserTest, CompareNoCaseOrdersEmptyTextsFirst) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"", "a", -1},       {"abc", "ABC", 0}, {"a", nullptr, 1},  {nullptr, "", 0},
        {nullptr, "x", -1},  {"abc", "abd", -1}, {"B", "a", 1},     {"ab", "abc", -1},
        {"[", "a", -1},  // "[" sorts below "a" once "A" is folded
    };
    for (const Case& c : cases) {
        int r = CompareNoCase(c.a, c.b);
        // Only the sign of the result is compared, so the size of the difference may change
        // freely. Null compares equal to empty text. In the "[" case folding must go to lower
        // case: "[" lies between "A" and "a", so folding upwards would reverse the order.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    }
}

TEST_F(TokeniserTest, SearchHelpers) {
    const char* text = "abcABCabc";
    // StrIStr finds the first match and StrIRStr the last, both ignoring case. StrRStr respects
    // case, so it finds the capitals at 3 and not the "abc" at 6. For an empty search text it
    // returns the start, not the end.
    EXPECT_EQ(StrIStr(text, "CAB"), text + 2);
    EXPECT_EQ(StrIRStr(text, "ABC"), text + 6);
    EXPECT_EQ(StrRStr(text, "ABC"), text + 3);
    EXPECT_EQ(StrRStr(text, ""), text);
    EXPECT_EQ(StrRStr(text, "zz"), nullptr);
    EXPECT_EQ(StrIRStr("ab", "abc"), nullptr);
    EXPECT_EQ(StrCountChar("a.b.c", '.'), 2u);

    // Both kinds of slash end a directory name. The dots lie at 12 and 16, so the first and the
    // last dot give ".tar.gz" and ".gz".
    const char* path = "dir\\sub/file.tar.gz";
    EXPECT_STREQ(PathFileName(path), "file.tar.gz");
    EXPECT_STREQ(PathFileName("plain"), "plain");
    EXPECT_EQ(StrFirstDot(path), path + 12);
    EXPECT_EQ(StrLastDot(path), path + 16);
    EXPECT_EQ(StrLastDot("none"), nullptr);
    EXPECT_EQ(LastChar(path), path + 18);
    const char* empty = "";
    // Empty text has no last character; the result is the text itself, not the position before it.
    EXPECT_EQ(LastChar(empty), empty);
}

TEST_F(TokeniserTest, InPlaceEdits) {
    char text[] = "MiXed 1_z";
    // The case functions return the position one past the terminator, text + 10 here, while
    // StrReplaceChar returns the terminator itself, text + 9. Callers that go on from the result
    // must not mix up the two.
    EXPECT_EQ(StrLower(text), text + sizeof text);
    EXPECT_STREQ(text, "mixed 1_z");
    EXPECT_EQ(StrUpper(text), text + sizeof text);
    EXPECT_STREQ(text, "MIXED 1_Z");
    EXPECT_EQ(StrReplaceChar(text, ' ', '_'), text + sizeof text - 1);
    EXPECT_STREQ(text, "MIXED_1_Z");

    char padded[] = " \t\r\n  middle part \n";
    TrimWhite(padded);
    EXPECT_STREQ(padded, "middle part");
    char blank[] = " \t ";
    TrimWhite(blank);
    EXPECT_STREQ(blank, "");

    // Only the first quoted part loses its quotes, so the call has to be repeated for further
    // ones. Null tells the caller that there was none to remove.
    char quoted[] = "say \"hi\" \"there\"";
    EXPECT_EQ(RemoveQuotes(quoted), quoted);
    EXPECT_STREQ(quoted, "say hi \"there\"");
    char unquoted[] = "none";
    EXPECT_EQ(RemoveQuotes(unquoted), nullptr);
}

TEST_F(TokeniserTest, IsIdentifier) {
    EXPECT_TRUE(IsIdentifier("_name9"));
    // A leading digit is accepted, so this is looser than the rule for names in C.
    EXPECT_TRUE(IsIdentifier("9lives"));
    EXPECT_FALSE(IsIdentifier(""));
    EXPECT_FALSE(IsIdentifier("a-b"));
    EXPECT_FALSE(IsIdentifier(nullptr));
}

TEST_F(TokeniserTest, StripCommentsBlanksCommentsOnly) {
    char text[] =
        "a /* x\r\n\ty */ b // c\td\r\n"
        "\"q // not\" <COMMENT>/* kept */</comment> e /*/ f */ g";
    StripComments(text);
    EXPECT_STREQ(text,
                 "a     \r\n\t     b     \t \r\n"
                 "\"q // not\" <COMMENT>/* kept */</comment> e          g");
    char open[] = "x /* never closed";
    StripComments(open);
    EXPECT_STREQ(open, "x                ");
}

TEST_F(TokeniserTest, JoinQuotedStrings) {
    // Quoted strings are joined only when nothing but white space lies between them; the ";" and
    // the word g keep their neighbours apart. The result is a new array that the caller releases
    // with delete[].
    char* joined = JoinQuotedStrings("x = \"ab\" \n\t \"cd\"  \"e\"; \"f\" g \"h\"");
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "x = \"abcde\"; \"f\" g \"h\"");
    delete[] joined;
}

TEST_F(TokeniserTest, ReflowLines) {
    // Tokens are set one blank apart and comments are dropped. Blank lines survive, "\r\n" becomes
    // "\n", blanks inside quotes stay, and the last line gets a line feed even though the input
    // has none. The caller owns the returned array.
    const char* text = "  f(a,  b)  // note\n\n\tx   \"y  z\"\r\n{";
    char* reflowed = ReflowLines(text);
    ASSERT_NE(reflowed, nullptr);
    EXPECT_STREQ(reflowed, "f ( a , b )\n\nx \"y  z\"\n{\n");
    delete[] reflowed;

    // The worst case, one-character tokens, fills the buffer exactly.
    char* dense = ReflowLines("a,b;c");
    ASSERT_NE(dense, nullptr);
    EXPECT_STREQ(dense, "a , b ; c\n");
    // Each of the five characters is a token followed by a blank or the final line feed, so the
    // output is twice the input's length, plus the terminator.
    EXPECT_EQ(std::strlen(dense), 10u);
    delete[] dense;
}

TEST_F(TokeniserTest, FormatFloatFixed) {
    // The width is always intWidth, plus one for the dot if asked for, plus fracDigits. A whole
    // part that does not fit blanks the field: 12345 needs five places, so width 4 with two digits
    // gives 4 + 1 + 2 = 7 blanks. The sign takes one of the whole part's places, as in " -17" for
    // -1.75 without its dot. The return value is the length without the terminator.
    struct Case {
        float value;
        int32_t intWidth;
        int32_t fracDigits;
        bool withDot;
        const char* expected;
    } cases[] = {
        {3.25f, 4, 2, true, "   3.25"},
        {3.25f, 0, 2, true, "   "},
        {12345.5f, 4, 2, true, "       "},
        {0.5f, 1, 12, true, "0.500000000000"},
        {-1.75f, 3, 1, false, " -17"},
        {2.999f, 1, 2, true, "2.99"},  // digits are taken, not rounded
        {7.0f, 2, 0, true, " 7."},
    };
    for (const Case& c : cases) {
        char dest[64];
        uint32_t n = FormatFloatFixed(dest, c.value, c.intWidth, c.fracDigits, c.withDot);
        EXPECT_STREQ(dest, c.expected) << c.value;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.value;
    }
}

TEST_F(TokeniserTest, FormatFloatFixedBlanksWhatHasNoPoint) {
    test::RecordingAssertHandler handler;
    char dest[16];
    // Infinity prints without a point to split at, so the assertion is recorded and the field is
    // still filled to its full width: 3 + 1 + 2 = 6 blanks.
    EXPECT_EQ(FormatFloatFixed(dest, INFINITY, 3, 2, true), 6u);
    EXPECT_STREQ(dest, "      ");
    EXPECT_EQ(handler.Expressions(), test::Reported({"fracPos"}));
}

// ---------------------------------------------------------------------------
// Bounded scan

TEST_F(TokeniserTest, ScanConversions) {
    char c = 0;
    int d = 0;
    float f = 0.0f;
    float g = 0.0f;
    unsigned x = 0;
    char word[8];
    // Unlike the standard scanf, %c skips the blank in front of the Q. The "x" directly after
    // 2.5e1 does not keep %x from reading ff00. %7s fits the eight bytes of word with its
    // terminator, and stops at the quote.
    EXPECT_EQ(Tokeniser::Scan("pos: Q -42, 1.5 2.5e1x ff00 name\"rest",
                              "pos:%c%d,%f%g%x%7s", &c, &d, &f, &g, &x, word),
              6);
    EXPECT_EQ(c, 'Q');
    EXPECT_EQ(d, -42);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(g, 25.0f);
    EXPECT_EQ(x, 0xFF00u);
    EXPECT_STREQ(word, "name");
}

TEST_F(TokeniserTest, ScanStopsAtMismatchOrTheTextEnd) {
    int a = 0;
    int b = 7;
    // The result counts the values stored before scanning stopped: the ";" does not match the ","
    // of the format, so b keeps its 7.
    EXPECT_EQ(Tokeniser::Scan("1;2", "%d,%d", &a, &b), 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(Tokeniser::Scan("1", "%d %d", &a, &b), 1);
    EXPECT_EQ(Tokeniser::Scan("", "%d", &a), 0);
    EXPECT_EQ(Tokeniser::Scan("abc", "%d", &a), 0);
    // A %x that finds no digits is not counted, but it does set its variable to 0.
    unsigned x = 5;
    EXPECT_EQ(Tokeniser::Scan("zz", "%x", &x), 0);
    EXPECT_EQ(x, 0u);
    float f = 0.0f;
    EXPECT_EQ(Tokeniser::Scan("?", "%f", &f), 0);
    // Width and precision in the format are passed over for numbers.
    const char* format = "%5.2f %3d";
    EXPECT_EQ(Tokeniser::Scan("2.125 12345", format, &f, &a), 2);
    EXPECT_EQ(f, 2.125f);
    EXPECT_EQ(a, 12345);
}

TEST_F(TokeniserTest, ScanWordsAreBoundedByTheWidth) {
    char word[4];
    int n = 0;
    // The width of 3 leaves room for the terminator in word. The rest of the long word is passed
    // over, so %d goes on to the 9 and does not fail on "defgh".
    EXPECT_EQ(Tokeniser::Scan("abcdefgh 9", "%3s%d", word, &n), 2);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(n, 9);

    test::RecordingAssertHandler handler;
    std::strcpy(word, "old");
    // A %s without a width would have no bound on what it writes, so it is refused before anything
    // is stored and word keeps "old".
    const char* unbounded = "%s";
    EXPECT_EQ(Tokeniser::Scan("abcdefgh", unbounded, word), 0);
    EXPECT_STREQ(word, "old");
    EXPECT_EQ(handler.Expressions(), test::Reported({"width > 0"}));
}

TEST_F(TokeniserTest, ScanRejectsUnknownConversions) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    int n = 0;
    const char* format = "%q%d";
    // The unknown conversion ends the scan at once. If it were merely skipped, the %d behind it
    // would store 5 in n and the result would be 1.
    EXPECT_EQ(Tokeniser::Scan("5", format, &n), 0);
    EXPECT_EQ(monitor.output, "Unsupported scanf type: q\n");
    EXPECT_EQ(handler.Expressions(), test::Reported({"0"}));
    EXPECT_EQ(n, 0);
}

}  // namespace
