/*
 * Pins the string and buffer hashes to worked numbers and to one another. The main family
 * multiplies the running value by 65599 before adding the next byte, while the 33 variants
 * multiply by 33. String hashes fold case to lower unless flags say otherwise, buffer hashes take
 * bytes as they are, and the Continue forms resume from an earlier result.
 */
#include "common/hash.h"

#include <gtest/gtest.h>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

TEST(HashString, WorkedValues) {
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString(nullptr), 0u);
    EXPECT_EQ(HashString("a"), 97u);
    // 97 * 65599 + 98 = 6363201, from the codes of 'a' and 'b'.
    EXPECT_EQ(HashString("ab"), 6363201u);
    EXPECT_EQ(HashString("Name"), HashString("NAME"));
    EXPECT_EQ(CommonHash("Name"), HashString("name"));
    EXPECT_EQ(HashStringEx(nullptr, HASH_START_ALL_ONES), 0xFFFFFFFFu);
    EXPECT_EQ(HashString33("ab"), 97u * 33u + 98u);
}

TEST(HashStringEx, FlagsTable) {
    // Case sensitivity beats the upper-case flag when both are set, and path skipping accepts
    // either kind of slash.
    struct Case {
        const char* a;
        const char* b;
        int flags;
        bool equal;
    } cases[] = {
        {"Name", "NAME", HASH_CASE_SENSITIVE, false},
        {"Name", "NAME", HASH_UPPER_CASE, true},
        {"Name", "NAME", HASH_CASE_SENSITIVE | HASH_UPPER_CASE, false},
        {"data\\maps\\city.str", "city.str", HASH_SKIP_PATH | HASH_STOP_AT_DOT, true},
        {"data/maps/city.str", "city", HASH_SKIP_PATH | HASH_STOP_AT_DOT, true},
        {"a\\b", "a/b", HASH_BACKSLASH_AS_SLASH, true},
        {"a\\b", "a/b", 0, false},
        {"abc", "abc", HASH_START_ALL_ONES, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashStringEx(c.a, c.flags) == HashStringEx(c.b, c.flags), c.equal)
            << c.a << " / " << c.b << " flags " << c.flags;
        EXPECT_EQ(HashString33Ex(c.a, c.flags) == HashString33Ex(c.b, c.flags), c.equal)
            << "x33 " << c.a << " / " << c.b << " flags " << c.flags;
    }
    EXPECT_EQ(HashStringEx("Name", 0), HashString("Name"));
    EXPECT_EQ(HashStringEx("A", HASH_UPPER_CASE), 65u);
    // The start value is multiplied before the first character is added; modulo 2^32 this is 97 -
    // 65599, or 4294901794.
    EXPECT_EQ(HashStringEx("a", HASH_START_ALL_ONES), 0xFFFFFFFFu * 65599u + 97u);
}

TEST(HashBuffer, MatchesCaseSensitiveStringHashAndContinues) {
    EXPECT_EQ(HashBuffer("abc", 3), HashStringEx("abc", HASH_CASE_SENSITIVE));
    EXPECT_EQ(HashBufferContinue(HashBuffer("ab", 2), "c", 1), HashBuffer("abc", 3));
    EXPECT_EQ(HashBuffer(nullptr, 4), 0u);
    EXPECT_EQ(HashBufferContinue(1234, nullptr, 4), 1234u);
    EXPECT_EQ(HashBuffer33Continue(HashBuffer33("ab", 2), "c", 1), HashBuffer33("abc", 3));
    // Bytes of 128 and above are hashed raw, without an assertion.
    const unsigned char high[] = {0xC3, 0xA9};
    EXPECT_EQ(HashBuffer(high, 2), 0xC3u * 65599u + 0xA9u);
}

TEST(HashString, NonAsciiCharacterAssertsAndHashesUnchanged) {
    test::RecordingAssertHandler handler;
    const char text[] = {'a', static_cast<char>(0xE9), 0};
    // The second char is negative where char is signed, so the sum holds only if the hash widens
    // it as unsigned: 6363103 + 233 = 6363336.
    EXPECT_EQ(HashString(text), 97u * 65599u + 0xE9u);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression, "c < 128");
    }
}

}  // namespace
