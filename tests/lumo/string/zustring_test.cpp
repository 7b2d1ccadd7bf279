/*
 * Exercises a string whose copies share one counted record and which makes its own copy before a
 * write if the record is shared. The record also holds the length, the capacity and a cached hash,
 * and the tests watch those through pointers, counts and allocation statistics. A test player
 * collects failed checks, so refused or broken input is tested by both its result and its report.
 * Expected reports go through helpers, because not every build reports checks.
 */
#include "lumo/string/zustring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumo/lumomemstats.h"
#include "tests/support/lumo_test_player.h"

namespace {

class ZuStringTest : public ::testing::Test {
protected:
    // Outlives the strings local to a test body, so it is still there when they are destroyed.
    test::LumoTestPlayer player;
};

TEST_F(ZuStringTest, EmptyStringsShareOneRecord) {
    ZuString a;
    ZuString b("");
    ZuString c('x', 0);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    // Equal pointers prove a shared record, where equal text would not.
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.c_str(), c.c_str());
    ZuString text("abc");
    EXPECT_TRUE(text.Left(0).IsEmpty());
    ZuString cut(text);
    cut.Delete(0, 3);  // emptied by an edit: the empty record too
    EXPECT_EQ(cut.GetLength(), 0u);
    ZuString truncated("abc");
    // IsEmpty asks for the shared empty record, not for a length of 0. Code that cares about the
    // length must use GetLength.
    truncated.SetCapacity(0);
    EXPECT_EQ(truncated.GetLength(), 0u);
    EXPECT_FALSE(truncated.IsEmpty());  // its own block, kept
}

TEST_F(ZuStringTest, CopiesShareAndWritesCopy) {
    ZuString a("shared");
    ZuString b(a);
    EXPECT_EQ(a.GetRefCount(), 2);
    EXPECT_EQ(a.c_str(), b.c_str());
    ZuString& same = b;  // through a reference: the self-assignment is the point
    // Must not drop the record it is about to take: the count stays at 2, for a and b.
    b = same;
    EXPECT_EQ(b.GetRefCount(), 2);
    EXPECT_EQ(b, "shared");
    // The record is shared, so b moves to its own copy and the count for a falls to 1.
    b.MakeUpper();
    EXPECT_EQ(a, "shared");
    EXPECT_EQ(b, "SHARED");
    EXPECT_EQ(a.GetRefCount(), 1);
    const char* before = a.c_str();
    a.MakeReverse();  // unique with room: in place
    EXPECT_EQ(a.c_str(), before);
    EXPECT_EQ(a, "derahs");
}

TEST_F(ZuStringTest, RecordsAreSizedAndGrowByAnEighth) {
    ZuString a("abcde");  // 5 bytes: a 16-byte block
    EXPECT_EQ(a.GetInternalMaxSize(), 7u);
    a.Append("fghijklmnopqrstuvwxyz01234567890");  // 37 bytes
    EXPECT_EQ(a.GetLength(), 37u);
    // 37 + 4 + 12 is 53, rounded down to a 52-byte block; less 9 that leaves 43, room for six more
    // bytes. The same sum gives 16 and 7 for the 5 bytes above.
    EXPECT_EQ(a.GetInternalMaxSize(), ((37u + 37u / 8 + 12) & ~3u) - 9);
    const LumoMemStats before = gLumoMemStats;
    a.Append("x");  // fits the extra room
    EXPECT_EQ(gLumoMemStats.mnAllocs, before.mnAllocs);
}

TEST_F(ZuStringTest, HashFoldsCaseAndIsNeverZero) {
    EXPECT_EQ(ZuString::HashText("ABC"), ZuString::HashText("abc"));
    // FNV-1a of the byte 0xE9 taken as -23.
    const uint32_t h = (2166136261u ^ static_cast<uint32_t>(-23)) * 16777619u;
    // Sign extension makes the byte 0xFFFFFFE9 before the xor; taken as 233 it would hash
    // differently. Only the low 16 bits are kept.
    EXPECT_EQ(ZuString::HashText("\xE9"), static_cast<uint16_t>(h));
    // Search a text whose low hash bits are 0.
    std::string found;
    // About one text in 65536 fits, so the bound is ample and still ends the loop. The hash is
    // computed here by hand because HashText hides the zero.
    for (uint32_t i = 0; i < 2000000 && found.empty(); ++i) {
        const std::string text = "k" + std::to_string(i);
        uint32_t v = 2166136261u;
        for (char c : text) v = (v ^ static_cast<uint32_t>(static_cast<int8_t>(c))) * 16777619u;
        if ((v & 0xFFFF) == 0) found = text;
    }
    ASSERT_FALSE(found.empty());
    // 0 stands for a hash not yet computed, so a real 0 is replaced by this value.
    EXPECT_EQ(ZuString::HashText(found.c_str()), 0x4567);
    ZuString a("Name");
    ZuString b("nAME");
    // The hashed comparison relies on stored hashes, so both are computed first.
    a.ComputeHash();
    b.ComputeHash();
    EXPECT_TRUE(a.EqualsNoCaseHashed(b));
    a.Append("s");
    EXPECT_EQ(player.asserts.size(), 0u);
    a.GetHash();  // reset by the write
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_pData->m_uHash != 0"}));
}

TEST_F(ZuStringTest, ComparisonsAreByteWiseUnsigned) {
    ZuString a("abc");
    ZuString upper("ABC");
    ZuString high("\xE9");
    // Ordering takes bytes as unsigned, unlike the hash: 'a' is 97 and 0xE9 is 233, but as -23 it
    // would sort first.
    EXPECT_LT(a.Compare(high), 0);  // 0xE9 sorts after ASCII
    EXPECT_GT(a.Compare(upper), 0);
    EXPECT_EQ(a.CompareNoCase(upper), 0);
    EXPECT_TRUE(a.EqualsNoCase("aBc"));
    EXPECT_FALSE(a.Equals(ZuString("abcd")));
    EXPECT_TRUE(a < "abd");
    EXPECT_TRUE(a >= "abc");
    EXPECT_TRUE(a != upper);
    // The cast picks the overload for plain text; a null is reported and equals nothing.
    EXPECT_FALSE(a.Equals(static_cast<const char*>(nullptr)));
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pStrText != NULL"}));
}

TEST_F(ZuStringTest, Extracts) {
    const ZuString s("abcdef");
    struct Case {
        ZuString result;
        const char* expected;
    };
    // A negative start is not moved to 0 with the count kept; the range is clipped. Mid(-2, 5)
    // covers -2 to 2 and gives the three characters from 0, while Mid(-9, 5) ends before the text
    // and gives none.
    const Case cases[] = {
        {s.Left(-1), ""},      {s.Left(2), "ab"},      {s.Left(9), "abcdef"},  {s.Right(2), "ef"},
        {s.Right(6), "abcdef"}, {s.Mid(0), "abcdef"},  {s.Mid(4), "ef"},        {s.Mid(6), ""},
        {s.Mid(-2, 5), "abc"},  {s.Mid(2, 2), "cd"},   {s.Mid(4, 9), "ef"},     {s.Mid(1, 0), ""},
        {s.Mid(-9, 5), ""},     {s.MidCharacters(-2, 5), "abc"}, {s.MidCharacters(3), "def"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.expected;
}

TEST_F(ZuStringTest, Edits) {
    struct Case {
        const char* before;
        std::function<int32_t(ZuString&)> edit;
        const char* after;
        int32_t result;
    };
    // Replace and Remove return how many matches they handled, Delete the length that is left;
    // edits without a result return 0 here. Delete(-1, 3) covers -1 to 1, so two characters go and
    // 4 remain. The last rows feed a string its own text, which must stay readable while the
    // record grows.
    const Case cases[] = {
        {"aaa", [](ZuString& s) { return s.Replace("a", "bb"); }, "bbbbbb", 3},
        {"abc", [](ZuString& s) { return s.Replace("", "x"); }, "abc", 0},
        {"aaaa", [](ZuString& s) { return s.Replace("aa", "a"); }, "aa", 2},
        {"a.b.c", [](ZuString& s) { return s.Replace('.', '/'); }, "a/b/c", 2},
        {"a-b-c", [](ZuString& s) { return s.Remove('-'); }, "abc", 2},
        {"abcdef", [](ZuString& s) { return s.Delete(2, 10); }, "ab", 2},
        {"abcdef", [](ZuString& s) { return s.Delete(8, 1); }, "abcdef", 6},
        {"abcdef", [](ZuString& s) { return s.Delete(1, 2); }, "adef", 4},
        {"abcdef", [](ZuString& s) { return s.Delete(-1, 3); }, "cdef", 4},
        {"abcdef", [](ZuString& s) { return s.Delete(2, 0); }, "", 0},
        {"  x  ", [](ZuString& s) { s.Trim(" "); return 0; }, "x", 0},
        {"xxabc", [](ZuString& s) { s.TrimLeft("x"); return 0; }, "abc", 0},
        {"pre.name", [](ZuString& s) { return int32_t(s.RemovePrefix("pre.")); }, "name", 1},
        {"name.txt", [](ZuString& s) { return int32_t(s.RemoveSuffix(".bin")); }, "name.txt", 0},
        {"MiXeD", [](ZuString& s) { s.MakeLower(); return 0; }, "mixed", 0},
        {"ab", [](ZuString& s) { s.Append(s); return 0; }, "abab", 0},
        {"", [](ZuString& s) { s.AppendN("abcdef", 3); return 0; }, "abc", 0},
        {"v", [](ZuString& s) { s.AppendFormat("=%d%s", 12, s.c_str()); return 0; }, "v=12v", 0},
    };
    for (const Case& c : cases) {
        ZuString s(c.before);
        // This second owner forces each edit onto the copying path.
        ZuString other(s);  // a shared record must not change
        EXPECT_EQ(c.edit(s), c.result) << c.before;
        EXPECT_EQ(s, c.after) << c.before;
        EXPECT_EQ(other, c.before);
    }
}

TEST_F(ZuStringTest, SearchesAndConcatenation) {
    const ZuString s("hello world");
    EXPECT_EQ(s.Find("o"), 4);
    // The result counts from the start of the text, not from the offset.
    EXPECT_EQ(s.Find("o", 5), 7);
    // A negative offset searches from the start.
    EXPECT_EQ(s.Find('w', -3), 6);
    EXPECT_EQ(s.Find("o", 11), -1);
    EXPECT_EQ(s.Find("xyz"), -1);
    EXPECT_TRUE(s.StartsWith("hell"));
    EXPECT_TRUE(s.EndsWith("world"));
    EXPECT_FALSE(s.EndsWith("a longer text than it"));
    ZuString empty;
    EXPECT_EQ((empty + s).c_str(), s.c_str());  // the other side alone, shared
    EXPECT_EQ(s + "!", "hello world!");
    EXPECT_EQ("> " + s, "> hello world");
    ZuString copy;
    // Assign copies the text into a record of its own, where copy construction shares.
    copy.Assign(s);
    EXPECT_NE(copy.c_str(), s.c_str());
    EXPECT_EQ(copy, s);
}

TEST_F(ZuStringTest, FormatSizesByTheFormattedLength) {
    ZuString s;
    // The temporary string lives until the end of this statement, long enough for the call.
    s.Format("%s", std::string(300, 'y').c_str());  // far beyond four times the format
    EXPECT_EQ(s.GetLength(), 300u);
    s.Format("%d %s", 5, "x");
    EXPECT_EQ(s, "5 x");
    s.AppendFormat("%s", "");
    EXPECT_EQ(s, "5 x");
}

TEST_F(ZuStringTest, LengthsNeverPassTheLimit) {
    const std::string longest(ZuString::kMaxTextSize, 'a');
    ZuString s(longest.c_str());
    EXPECT_EQ(s.GetLength(), ZuString::kMaxTextSize);
    EXPECT_TRUE(player.asserts.empty());
    s.Append("b");
    EXPECT_EQ(s.GetLength(), ZuString::kMaxTextSize);  // refused, unchanged
    EXPECT_EQ(player.asserts.size(), test::Reported(1));
    // A text one byte too long is not cut but dropped as a whole.
    ZuString tooLong((longest + "a").c_str());
    EXPECT_TRUE(tooLong.IsEmpty());
    // Doubling each character would pass the limit by a byte or two, so Replace does nothing and
    // returns 0.
    ZuString half(std::string(ZuString::kMaxTextSize / 2 + 1, 'c').c_str());
    EXPECT_EQ(half.Replace("c", "cc"), 0);
    EXPECT_EQ(half.GetLength(), ZuString::kMaxTextSize / 2 + 1);
    // Format, in contrast to Append, keeps what fits: the result ends at the limit.
    s.Format("%s%s", longest.c_str(), "z");
    EXPECT_EQ(s.GetLength(), ZuString::kMaxTextSize);
}

TEST_F(ZuStringTest, RecordSharedTooOftenSaturates) {
    ZuString a("count");
    // The count starts at 1, so all but 11 of the copies bring it to the maximum, and each of
    // those 11 reports.
    std::vector<ZuString> copies(ZuString::kMaxRefCount + 10, a);
    EXPECT_EQ(a.GetRefCount(), ZuString::kMaxRefCount);
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(11, "m_pData->m_uRefCount <= 0xfffe")));
    copies.clear();
    EXPECT_EQ(a.GetRefCount(), ZuString::kMaxRefCount);  // sticks: never freed
    a.MakeUpper();  // still shared as far as it knows: copied
    EXPECT_EQ(a, "COUNT");
    EXPECT_EQ(a.GetRefCount(), 1);
}

TEST_F(ZuStringTest, Utf8) {
    EXPECT_EQ(UTF8_GetCharacterSize(0x1F600), 4);
    EXPECT_EQ(UTF8_GetCharacterSize(0x7FF), 2);
    EXPECT_EQ(UTF8_GetCharacterSize(0x800), 3);
    // The literal is split because a hex escape would swallow the following "ab" as digits. It has
    // 8 bytes for 4 characters.
    const ZuString s("\xC3\xA9" "ab\xF0\x9F\x98\x80");  // é a b 😀
    EXPECT_EQ(s.GetCharacterCount(), 4);
    EXPECT_EQ(s.GetCharacterAt(0), 0xE9);
    EXPECT_EQ(s.GetCharacterAt(3), 0x1F600);
    // The index just after the last character reads the terminating zero; anything further, or
    // negative, gives -1.
    EXPECT_EQ(s.GetCharacterAt(4), 0);
    EXPECT_EQ(s.GetCharacterAt(5), -1);
    EXPECT_EQ(s.GetCharacterAt(-1), -1);
    EXPECT_EQ(UTF8_Advance(s.c_str(), 4), s.c_str() + s.GetLength());
    EXPECT_EQ(UTF8_Advance(s.c_str(), 5), nullptr);
    // Positions are in characters: b is at byte 3 but is character 2.
    EXPECT_EQ(s.FindCharacters("b", 1), 2);
    EXPECT_EQ(s.FindCharacters("b", 9), -1);
    EXPECT_EQ(s.MidCharacters(1, 2), "ab");
    EXPECT_EQ(s.MidCharacters(-1, 2), "\xC3\xA9");
    ZuString t;
    t.AppendCharacters(s.c_str(), 2);
    EXPECT_EQ(t, "\xC3\xA9" "a");
    t.SetToCharacter(0x20AC);
    EXPECT_EQ(t, "\xE2\x82\xAC");
    char buffer[] = "\xC3\xA9";
    // Overwrites in place, so the new character must encode to the same number of bytes; 0xE8
    // needs two, as 0xE9 does.
    UTF8_SetCharacter(buffer, 0xE8);
    EXPECT_STREQ(buffer, "\xC3\xA8");
    EXPECT_TRUE(player.asserts.empty());
    UTF8_SetCharacter(buffer, 'a');  // another size: refused
    EXPECT_STREQ(buffer, "\xC3\xA8");
}

// Broken text: decoding reports, goes on with what it has, and never reads
// past the terminating zero.
TEST_F(ZuStringTest, Utf8DecodingStopsAtTheEnd) {
    struct Case {
        const char* text;
        int32_t count;
        const char* firstReport;
    };
    // The first lead byte announces four bytes, but the third is the terminating zero, so the
    // check on that one reports. The others are a bad second byte, a stray continuation byte, a
    // two-byte form of a value below 0x80, and an invalid lead byte. Each counts as one character.
    const Case cases[] = {
        {"\xF0\x9F", 1, "(cChar2 & 0xC0) == 0x80"},  // cut short: stops at the zero
        {"\xC3" "a", 1, "(cChar1 & 0xC0) == 0x80"},
        {"\x80", 1, "(cChar0 & 0xC0) == 0xC0"},
        {"\xC0\x80", 1, "unicode >= 0x80"},
        {"\xF8\x80\x80\x80", 1, "(cChar0 & 0xf8) == 0xf0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstReport);
        player.ClearRecords();
        const std::string heap(c.text);  // exact size, so a read past the end is caught
        EXPECT_EQ(UTF8_GetLength(heap.c_str()), c.count);
        // Fatal on failure, because the next check reads the first record. The count above must
        // hold even in builds that report nothing.
        ASSERT_EQ(player.asserts.empty(), !test::kReportsChecks);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(player.asserts[0].expression, c.firstReport);
        }
    }
}

}  // namespace
