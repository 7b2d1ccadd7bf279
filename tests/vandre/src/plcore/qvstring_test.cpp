/*
 * Calls the case, comparison and search functions directly, then checks that opening the string
 * module puts them, together with C library functions, into the engine's global table. The
 * qv-prefixed calls of the last test are made while that table is installed. Because the table is
 * shared by the whole process, that test saves it first and puts it back at the end.
 */
#include "vandre/src/plcore/qvstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vandre/src/qvengine.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, because the cases fix the order of two strings and
// not the size of the difference.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(QvStringTest, StrICmpFoldsAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1}, {"ABC", "abc", 0}, {"abd", "ABC", 1}, {"ab", "abc", -1},
        {"abc", "ab", 1},   {"", "", 0},       {"[", "{", -1},    // '[' is not a letter
        {"\x80", "a", -1},  // not ASCII: a signed 8-bit value, below every letter
    };
    for (const auto& c : cases) EXPECT_EQ(Sign(StrICmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    // The result is the difference of the folded characters, -1 here; unfolded, 'a' - 'B' would be
    // 31.
    EXPECT_EQ(StrICmp("a", "B"), 'a' - 'b');
    // A null on either side gives 0, which a caller cannot tell from equal strings.
    EXPECT_EQ(StrICmp("anything", nullptr), 0);
    EXPECT_EQ(StrICmp(nullptr, "anything"), 0);
}

TEST(QvStringTest, UpperAndLowerInPlace) {
    // An array and not a literal, since the functions write into the text they are given.
    char text[] = "Mixed Case 123 [z]";
    EXPECT_EQ(StrUpr(text), text);
    EXPECT_STREQ(text, "MIXED CASE 123 [Z]");
    EXPECT_EQ(StrLwr(text), text);
    EXPECT_STREQ(text, "mixed case 123 [z]");
    EXPECT_EQ(StrUpr(nullptr), nullptr);
    EXPECT_EQ(StrLwr(nullptr), nullptr);
}

TEST(QvStringTest, CharacterSearchAndTheTerminator) {
    const char* text = "a/b/c";
    EXPECT_EQ(StrChr(text, '/'), text + 1);
    EXPECT_EQ(StrRChr(text, '/'), text + 3);
    EXPECT_EQ(StrChr(text, 'x'), nullptr);
    EXPECT_EQ(StrRChr(text, 'x'), nullptr);
    // Only the last-occurrence search finds the terminator.
    EXPECT_EQ(StrChr(text, 0), nullptr);
    // The text has five characters, so its terminator is at offset 5.
    EXPECT_EQ(StrRChr(text, 0), text + 5);
}

TEST(QvStringTest, OpenInstallsTheTable) {
    // A copy, whereas funcs below is a reference and shows what the open call wrote.
    const QvStringFuncTable saved = QVSRCGLOBAL(stringFuncs);
    ASSERT_TRUE(_qvStringOpen());
    const QvStringFuncTable& funcs = QVSRCGLOBAL(stringFuncs);
    EXPECT_EQ(funcs.vecStrrchr, &StrRChr);
    EXPECT_EQ(funcs.vecStrchr, &StrChr);
    EXPECT_EQ(funcs.vecStricmp, &StrICmp);
    EXPECT_EQ(funcs.vecStrUpr, &StrUpr);
    EXPECT_EQ(funcs.vecStrLwr, &StrLwr);

    // The library slots behave as the C library does.
    char buffer[64];
    EXPECT_EQ(qvsprintf(buffer, "%s-%d", "x", 42), 4);
    EXPECT_STREQ(buffer, "x-42");
    EXPECT_EQ(qvstrcpy(buffer, "abc"), buffer);
    qvstrcat(buffer, "def");
    qvstrncat(buffer, "ghij", 2);
    EXPECT_STREQ(buffer, "abcdefgh");
    EXPECT_EQ(qvstrlen(buffer), 8u);
    EXPECT_EQ(qvstrstr(buffer, "efg"), buffer + 4);
    EXPECT_LT(qvstrcmp("abc", "abd"), 0);
    EXPECT_EQ(qvstrncmp("abc", "abd", 2), 0);
    // A count of 3 covers both letters and the terminator; with 2 the old text would follow on.
    qvstrncpy(buffer, "xy", 3);
    EXPECT_STREQ(buffer, "xy");
    int a = 0;
    int b = 0;
    EXPECT_EQ(qvsscanf("7 9", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 16);
    // Tokenising writes terminators into the text and remembers its place, so the second call
    // passes null to go on.
    char tokens[] = "one,two";
    EXPECT_STREQ(qvstrtok(tokens, ","), "one");
    EXPECT_STREQ(qvstrtok(nullptr, ","), "two");

    _qvStringClose();
    QVSRCGLOBAL(stringFuncs) = saved;
}

}  // namespace
