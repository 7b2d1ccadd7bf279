/*
 * Checks the packing of effect names into 16-byte ids, the way back to text, and the ordering of
 * ids. Names are packed with FromText and compared both as a hex dump and as unpacked text, so
 * matching mistakes in the two directions cannot cancel out. Ids that no name should produce are
 * built from hex instead, to exercise the unpacker's rejections.
 */
#include "pyra/shared/vfxguid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/hash.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

std::string Hex(const VFXGuid& g) {
    std::string s;
    // Two digits, a space and the terminator fill the four bytes exactly.
    char b[4];
    for (uint8_t c : g.u.ui8) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    s.pop_back();
    return s;
}

std::string Text(const VFXGuid& g) {
    char text[VFXName::TEXTSIZE];
    VFXName::ToText(g, text);
    return text;
}

VFXGuid FromHex(const char* hex) {
    VFXGuid g;
    for (int i = 0; i < 16; ++i) {
        unsigned v;
        // Each byte takes three characters of the text, two digits and a space, the form Hex
        // writes. The string must hold all 16 pairs.
        std::sscanf(hex + 3 * i, "%2x", &v);
        g.u.ui8[i] = static_cast<uint8_t>(v);
    }
    return g;
}

TEST(VFXNameTest, PacksAndUnpacksEachLayout) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {"Smoke_Puff", "73 6D 6F 6B 65 5F 70 75 66 66 00 00 00 00 00 00", "smoke_puff"},
        {"ABCDEFGHIJKLMNOP", "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70", "abcdefghijklmnop"},
        {"abcdefghijklmnopq", "65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 81 7A 19", "abcdefghijklmnopq"},
        {"abcdefghijklmnopqrstuvw", "77 81 7A 19 B5 2C F0 3F 2B 53 66 66 A1 79 DC 8C", "abcdefghijklmnopqrstuvw"},
        // Characters outside the alphabet become '.', so a minus reads back as a dot.
        {"-1 x!", "2E 31 20 78 2E 00 00 00 00 00 00 00 00 00 00 00", ".1 x."},
        {"", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ""},
    };
    // The 16 and 17 character names lie on either side of the id's size: past 16, one byte per
    // character no longer fits. Capitals come back in lower case.
    for (const Case& c : cases) {
        const VFXGuid g = VFXName::FromText(c.name);
        EXPECT_EQ(Hex(g), c.bytes) << c.name;
        EXPECT_EQ(Text(g), c.text) << c.name;
    }
    EXPECT_TRUE(VFXName::FromText(nullptr).IsNull());
}

TEST(VFXNameTest, EveryLengthRoundTrips) {
    // Digits, underscore, space and dot come early so that short prefixes use them too; at n = 4
    // the name ends in a space, which must survive. Capitals would break the comparison, since
    // packing folds them.
    const std::string all = "a0_ z9.bcdefghijklmnopqrstuvwxy";
    for (size_t n = 1; n <= 23; ++n) {
        const std::string name = all.substr(0, n);
        EXPECT_EQ(Text(VFXName::FromText(name.c_str())), name) << n;
    }
}

TEST(VFXNameTest, LongNamesAreHashedWithTheirTail) {
    const char* name = "a_rather_long_effect_name_of_30";
    char expected[64];
    // Eight hash digits and the last 15 characters, here fect_name_of_30, make 23, the longest
    // length the round trip above covers. The zero padding keeps the hash at eight digits when it
    // is small.
    std::snprintf(expected, sizeof expected, "%08x%s", CommonHash(name), name + std::strlen(name) - 15);
    EXPECT_EQ(std::strlen(expected), 23u);
    EXPECT_EQ(Text(VFXName::FromText(name)), expected);
    // The shortened form packs to the same id as the long name.
    EXPECT_EQ(VFXName::FromText(name), VFXName::FromText(expected));
}

TEST(VFXNameTest, MalformedNamesUnpackToTheEmptyText) {
    test::RecordingAssertHandler asserts;
    const char* cases[] = {
        "61 62 81 00 00 00 00 00 00 00 00 00 00 00 00 00",  // marker at an even index
        "61 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00",  // first symbol 0
        "61 A9 00 00 00 00 00 00 00 00 00 00 00 00 00 00",  // first symbol 41
        "61 81 FF FF FF FF FF FF FF FF FF FF FF FF FF FF",  // a word whose third symbol is 40
    };
    for (const char* c : cases) {
        // The eight extra bytes hold a known fill, so a write past TEXTSIZE shows up.
        char text[VFXName::TEXTSIZE + 8];
        std::memset(text, 'X', sizeof text);
        VFXName::ToText(FromHex(c), text);
        EXPECT_STREQ(text, "") << c;
        for (size_t i = VFXName::TEXTSIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], 'X') << c;
    }
    // Where checks report, at least one report is expected over the four ids, not one for each;
    // elsewhere there must be none.
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
}

TEST(VFXGuidTest, OrderComparesTheHighHalfFirstThenTheLow) {
    auto g = [](uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        VFXGuid out;
        out.u.ui32[0] = w0, out.u.ui32[1] = w1, out.u.ui32[2] = w2, out.u.ui32[3] = w3;
        return out;
    };
    struct Case {
        VFXGuid a, b;
        bool less;
    };
    const Case cases[] = {
        {g(0xFFFFFFFF, 0xFFFFFFFF, 0, 1), g(0, 0, 0, 2), true},  // high half decides
        {g(0, 0, 5, 1), g(0, 0, 4, 1), false},                   // word 2 under word 3
        {g(9, 1, 7, 7), g(0, 2, 7, 7), true},                    // equal highs: word 1 first
        {g(1, 2, 3, 4), g(1, 2, 3, 4), false},                   // equal: not less
    };
    // Words compare from 3 down to 0. In the third case words 3 and 2 tie, and word 1 decides with
    // 1 < 2 although word 0 is 9 against 0.
    for (const Case& c : cases) EXPECT_EQ(c.a < c.b, c.less);
}

}  // namespace
