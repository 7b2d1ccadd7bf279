#include "common/guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/hash.h"
#include "common/string.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

const char kBadText[] = "{BADBADBA-BEEF-BEEF-F07C-6D2B33928174}";
const char kNullText[] = "{00000000-0000-0000-0000-000000000000}";

void ExpectWords(const Guid& guid, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    EXPECT_EQ(guid.GetWord(0), w0);
    EXPECT_EQ(guid.GetWord(1), w1);
    EXPECT_EQ(guid.GetWord(2), w2);
    EXPECT_EQ(guid.GetWord(3), w3);
}

std::string Text(const Guid& guid) {
    guidstr_t str;
    return guid.ToString(str).c_str();
}

struct TextCase {
    uint32_t w0, w1, w2, w3;
    const char* text;
};

// The groups after the first are not plain hex of the words: the second and
// third are the halves of word 1, the last two the bytes of words 2 and 3 in
// memory order.
const TextCase kTextCases[] = {
    {0xBADBADBAu, 0xBEEFBEEFu, 0x2B6D7CF0u, 0x74819233u, kBadText},
    {0x00112233u, 0x44556677u, 0x8899AABBu, 0xCCDDEEFFu, "{00112233-6677-4455-BBAA-9988FFEEDDCC}"},
    {0, 0, 0, 0, kNullText},
    {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u, "{01234567-CDEF-89AB-98BA-DCFE10325476}"},
};

TEST(GuidText, WordsWriteAndParseBack) {
    test::RecordingAssertHandler asserts;
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.text);
        Guid guid(c.w0, c.w1, c.w2, c.w3);
        EXPECT_EQ(Text(guid), c.text);

        Guid parsed(1, 2, 3, 4);
        parsed.FromString(c.text);
        ExpectWords(parsed, c.w0, c.w1, c.w2, c.w3);

        Guid32 id;
        id.FromString(c.text);
        EXPECT_EQ(id.GetWord(), c.w0);

        EXPECT_EQ(guidstr_t(c.text).ToGuid(), guid);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(GuidText, LowerCaseParsesToSameGuidAndWritesUpperCase) {
    test::RecordingAssertHandler asserts;
    const char upper[] = "{00112233-6677-4455-BBAA-9988FFEEDDCC}";
    const char lower[] = "{00112233-6677-4455-bbaa-9988ffeeddcc}";
    const char mixed[] = "{00112233-6677-4455-bBaA-9988fFeEdDcC}";
    Guid fromUpper, fromLower, fromMixed;
    fromUpper.FromString(upper);
    fromLower.FromString(lower);
    fromMixed.FromString(mixed);
    EXPECT_EQ(fromLower, fromUpper);
    EXPECT_EQ(fromMixed, fromUpper);
    EXPECT_EQ(Text(fromLower), upper);

    // The text object keeps the case it was given but still denotes the GUID.
    guidstr_t str(lower);
    EXPECT_STREQ(str.c_str(), lower);
    EXPECT_EQ(str.ToGuid(), fromUpper);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(GuidText, InvalidTextsGiveBadValues) {
    test::RecordingAssertHandler asserts;
    const char* const kInvalid[] = {
        nullptr,
        "",
        "{00112233-6677-4455-BBAA-9988FFEEDDC}",    // 37 characters
        "{00112233-6677-4455-BBAA-9988FFEEDDCCA}",  // 39 characters
        "{00112233-6677-4455-BBAA-9988FFEEDDCC}x",  // valid text followed by more
        "{00112233-6677-4455-BBAA-9988FF-EDDCC}",   // "-" in a digit position
        "{0011223-36677-4455-BBAA-9988FFEEDDCC}",   // "-" moved
        "{00112233-6677-4455-BBAG-9988FFEEDDCC}",   // not a hex digit
        "(00112233-6677-4455-BBAA-9988FFEEDDCC)",   // wrong braces
        "{00112233 6677-4455-BBAA-9988FFEEDDCC}",
        "0x00112233667744555BBAA9988FFEEDDCC0000",
    };
    for (const char* text : kInvalid) {
        SCOPED_TRACE(text ? text : "(null)");
        EXPECT_FALSE(Guid::IsValidString(text));

        Guid guid(1, 2, 3, 4);
        guid.FromString(text);
        EXPECT_EQ(guid, BAD_GUID);

        Guid32 id(7);
        id.FromString(text);
        EXPECT_EQ(id.GetWord(), Guid32::BAD_VALUE);

        guidstr_t str(text);
        EXPECT_STREQ(str.c_str(), kBadText);
        EXPECT_TRUE(str.IsBad());
    }
    // Failing validation is quiet.
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(GuidText, ValidationAcceptsEveryHexDigitInEitherCase) {
    EXPECT_TRUE(Guid::IsValidString("{01234567-89ab-cdef-ABCD-EF0123456789}"));
    EXPECT_TRUE(Guid::IsValidString(kBadText));
    EXPECT_TRUE(Guid::IsValidString(kNullText));
}

TEST(GuidValue, DefaultsAreBadNotNull) {
    Guid guid;
    EXPECT_EQ(guid, BAD_GUID);
    EXPECT_FALSE(guid.IsNull());
    ExpectWords(guid, 0xBADBADBAu, 0xBEEFBEEFu, 0x2B6D7CF0u, 0x74819233u);

    guidstr_t str;
    EXPECT_STREQ(str.c_str(), kBadText);
    EXPECT_TRUE(str.IsBad());
    EXPECT_FALSE(str.IsValid());
    EXPECT_FALSE(str.IsNotBad());
    EXPECT_FALSE(str.IsNull());
    EXPECT_EQ(str.ToGuid(), BAD_GUID);

    EXPECT_EQ(Guid32().GetWord(), 0xBADBADBAu);
}

TEST(GuidValue, NullAndBadStates) {
    Guid guid(1, 2, 3, 4);
    EXPECT_FALSE(guid.IsNull());
    guid.SetNull();
    EXPECT_TRUE(guid.IsNull());
    ExpectWords(guid, 0, 0, 0, 0);
    EXPECT_EQ(Text(guid), kNullText);
    guid.SetBad();
    EXPECT_EQ(guid, BAD_GUID);

    // A single non-zero word in any position makes the GUID not null.
    for (uint32_t i = 0; i < 4; ++i) {
        Guid g(i == 0, i == 1, i == 2, i == 3);
        EXPECT_FALSE(g.IsNull()) << i;
    }

    guidstr_t str;
    str.SetNull();
    EXPECT_STREQ(str.c_str(), kNullText);
    EXPECT_TRUE(str.IsNull());
    EXPECT_TRUE(str.IsValid());
    EXPECT_TRUE(str.ToGuid().IsNull());

    // The bad text is recognised whatever its letter case.
    guidstr_t lowerBad("{badbadba-beef-beef-f07c-6d2b33928174}");
    EXPECT_TRUE(lowerBad.IsBad());
    EXPECT_FALSE(lowerBad.IsNotBad());
}

TEST(GuidValue, SetCopyAndCompare) {
    Guid a(1, 2, 3, 4);
    Guid b;
    b.Set(1, 2, 3, 4);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a != b);
    for (uint32_t i = 0; i < 4; ++i) {
        Guid c(1 + (i == 0), 2 + (i == 1), 3 + (i == 2), 4 + (i == 3));
        EXPECT_NE(a, c) << i;
        EXPECT_FALSE(a == c) << i;
    }
    Guid c;
    c.Copy(a);
    EXPECT_EQ(c, a);
    Guid& self = c;
    c = self;
    ExpectWords(c, 1, 2, 3, 4);
}

TEST(GuidValue, OrderIsWordByWordUnsigned) {
    const Guid high(1, 0, 0, 0);
    const Guid low(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(high < high);

    // Each later word decides only when the earlier ones are equal; words
    // compare unsigned.
    EXPECT_TRUE(Guid(5, 1, 9, 9) < Guid(5, 2, 0, 0));
    EXPECT_TRUE(Guid(5, 5, 1, 9) < Guid(5, 5, 2, 0));
    EXPECT_TRUE(Guid(5, 5, 5, 1) < Guid(5, 5, 5, 2));
    EXPECT_TRUE(Guid(0x7FFFFFFFu, 0, 0, 0) < Guid(0x80000000u, 0, 0, 0));
}

TEST(GuidValue, TextOrderFollowsTheGuidNotTheCharacters) {
    // Word 1 = 0x100 writes "0100-0000", word 1 = 0x10000 writes "0000-0001":
    // the texts sort the other way round from the GUIDs.
    guidstr_t a, b;
    Guid(0, 0x100, 0, 0).ToString(a);
    Guid(0, 0x10000, 0, 0).ToString(b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
}

TEST(GuidValue, GetWordOutOfRangeAssertsAndGivesZero) {
    test::RecordingAssertHandler asserts;
    Guid guid(1, 2, 3, 4);
    EXPECT_EQ(guid.GetWord(4), 0u);
    EXPECT_EQ(guid.GetWord(0xFFFFFFFFu), 0u);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "idx < sizeof(*this)/sizeof(uint32_t)");
        EXPECT_EQ(asserts.reports[0].kind, uint32_t(ASSERT));
    }
}

TEST(GuidValue, SwapBytesReversesEachWordInPlace) {
    Guid guid(0x00112233u, 0x44556677u, 0x8899AABBu, 0xCCDDEEFFu);
    guid.SwapBytes();
    ExpectWords(guid, 0x33221100u, 0x77665544u, 0xBBAA9988u, 0xFFEEDDCCu);
    guid.SwapBytes();
    ExpectWords(guid, 0x00112233u, 0x44556677u, 0x8899AABBu, 0xCCDDEEFFu);

    Guid32 id(0x11223344u);
    id.SwapBytes();
    EXPECT_EQ(id.GetWord(), 0x44332211u);
}

TEST(GuidValue, TextObjectCopies) {
    guidstr_t a("{00112233-6677-4455-BBAA-9988FFEEDDCC}");
    guidstr_t b(a);
    EXPECT_STREQ(b.c_str(), a.c_str());
    guidstr_t c;
    c = a;
    EXPECT_STREQ(c.c_str(), a.c_str());
    guidstr_t& self = c;
    c = self;
    EXPECT_STREQ(c.c_str(), "{00112233-6677-4455-BBAA-9988FFEEDDCC}");
    // The text lives inside the object.
    EXPECT_EQ(static_cast<const void*>(a.c_str()), static_cast<const void*>(&a));
}

TEST(GuidName, AllWordsAreTheHashOfTheNormalisedName) {
    Guid guid;
    ASSERT_TRUE(guid.FromName(String("data/maps/city.str")));
    const uint32_t h = CommonHash("data\\maps\\city.str");
    ExpectWords(guid, h, h, h, h);

    guidstr_t str;
    ASSERT_TRUE(str.FromName(String("data/maps/city.str")));
    EXPECT_EQ(std::string(str.c_str()), Text(guid));

    Guid32 id;
    ASSERT_TRUE(id.FromName(String("data/maps/city.str")));
    EXPECT_EQ(id.GetWord(), h);
}

TEST(GuidName, CaseQuotesAndPathFormDoNotMatter) {
    Guid reference;
    ASSERT_TRUE(reference.FromName(String("Props\\Barrel")));
    const char* const kSame[] = {
        "props\\barrel", "PROPS\\BARREL", "\"Props\\Barrel\"", "'props/barrel'",
        "  \"PROPS/Barrel\"  ", "props//barrel", "props\\.\\barrel", "props\\x\\..\\barrel",
    };
    for (const char* name : kSame) {
        SCOPED_TRACE(name);
        Guid guid;
        ASSERT_TRUE(guid.FromName(String(name)));
        EXPECT_EQ(guid, reference);
        Guid32 id;
        ASSERT_TRUE(id.FromName(String(name)));
        EXPECT_EQ(id.GetWord(), reference.GetWord(0));
    }
    Guid other;
    ASSERT_TRUE(other.FromName(String("Props\\Barrel2")));
    EXPECT_NE(other, reference);
}

TEST(GuidName, EmptyNameLeavesValueUnchanged) {
    for (const char* name : {"", "\"\"", "''"}) {
        SCOPED_TRACE(name);
        Guid guid(1, 2, 3, 4);
        EXPECT_FALSE(guid.FromName(String(name)));
        ExpectWords(guid, 1, 2, 3, 4);

        guidstr_t str;
        str.SetNull();
        EXPECT_FALSE(str.FromName(String(name)));
        EXPECT_TRUE(str.IsNull());

        Guid32 id(9);
        EXPECT_FALSE(id.FromName(String(name)));
        EXPECT_EQ(id.GetWord(), 9u);
    }
    Guid guid(1, 2, 3, 4);
    EXPECT_FALSE(guid.FromName(String()));
    ExpectWords(guid, 1, 2, 3, 4);
}

}  // namespace
