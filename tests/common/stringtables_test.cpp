#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/stringtables.h"

namespace {

constexpr uint64_t kSlots = 16;  // offsets start this far past a table's base

uint32_t Word(const std::vector<uint8_t>& image, uint64_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | uint32_t(image[at + 3]) << 24;
}

// The check as the definition reads: every string of every table, one by one.
bool Terminated(const std::vector<uint8_t>& image, const StringTableSpan& t, uint32_t number,
                bool* outside) {
    const uint64_t at = t.base + Word(image, t.base + kSlots + 4ull * number);
    *outside = at >= image.size();
    for (uint64_t i = at; i < image.size(); ++i)
        if (image[i] == 0) return true;
    return false;
}

bool CheckOneByOne(const std::vector<uint8_t>& image, const std::vector<StringTableSpan>& tables) {
    bool outside = false;
    for (const StringTableSpan& t : tables)
        for (uint32_t n = 0; n < t.count; ++n)
            if (!Terminated(image, t, n, &outside)) return false;
    return true;
}

// Tables that share, overlap and straddle one another's offsets, at every
// alignment, over words small enough to land near the image's end: the sweep
// must agree with the one-by-one check, and a string it names must be bad.
TEST(StringTables, AgreesWithCheckingEveryString) {
    std::mt19937 random(7);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image(24 + random() % 80);
        for (uint8_t& b : image) b = random() % 4 == 0 ? 0 : uint8_t(1 + random() % 255);
        for (size_t i = 0; i + 4 <= image.size(); i += 1 + random() % 4) {
            const uint32_t w = random() % (image.size() + 4);
            for (int k = 0; k < 4; ++k) image[i + k] = uint8_t(w >> (8 * k));
        }
        std::vector<StringTableSpan> tables;
        const uint32_t owners = 1 + random() % 6;
        for (uint32_t owner = 0; owner < owners; ++owner) {
            const uint64_t room = image.size() - kSlots;
            const uint64_t base = random() % (room + 1);
            const uint32_t count = uint32_t(random() % ((room - base) / 4 + 1));
            tables.push_back({base, count, owner, 0});
            if (random() % 3 == 0) tables.push_back({base, count, ++owner, 0});
        }
        const std::vector<StringTableSpan> given = tables;
        BadString bad{};
        const bool sound =
            CheckStringTables(image.data(), image.size(), kSlots, tables.data(), tables.size(), &bad);
        ASSERT_EQ(sound, CheckOneByOne(image, given)) << "round " << round;
        if (sound) continue;
        ++refused;
        StringTableSpan owner{};
        for (const StringTableSpan& t : given)
            if (t.owner == bad.owner) owner = t;
        ASSERT_LT(bad.number, owner.count) << "round " << round;
        bool outside = false;
        EXPECT_FALSE(Terminated(image, owner, bad.number, &outside)) << "round " << round;
        EXPECT_EQ(bad.outside, outside) << "round " << round;
    }
    // Both answers were met often enough to mean something.
    EXPECT_GT(refused, 300);
    EXPECT_LT(refused, 2700);
}

TEST(StringTables, TheHighestTableOverAnOffsetDecides) {
    // Table A at 0 has offsets in the words at 16 and 20; table B at 4 reads
    // the word at 20 as its only offset. The last zero byte is at 28.
    std::vector<uint8_t> image(32, 'x');
    image[28] = 0;
    auto check = [&](uint8_t shared, BadString* bad) {
        for (int i = 16; i < 24; ++i) image[i] = 0;
        image[16] = 24;
        image[20] = shared;
        StringTableSpan tables[] = {{0, 2, 0, 0}, {4, 1, 1, 0}};
        return CheckStringTables(image.data(), image.size(), kSlots, tables, 2, bad);
    };
    BadString bad{};
    EXPECT_TRUE(check(24, &bad));  // A's string at 24, B's at 28
    ASSERT_FALSE(check(26, &bad));  // A's at 26 ends at 28; B's at 30 does not end
    EXPECT_EQ(bad.owner, 1u);
    EXPECT_EQ(bad.number, 0u);
    EXPECT_FALSE(bad.outside);
    ASSERT_FALSE(check(28, &bad));  // B's string starts past the end
    EXPECT_TRUE(bad.outside);

    // No zero byte at all: the first string is refused.
    std::vector<uint8_t> none(20, 'x');
    StringTableSpan one[] = {{0, 1, 3, 0}};
    ASSERT_FALSE(CheckStringTables(none.data(), none.size(), kSlots, one, 1, &bad));
    EXPECT_EQ(bad.owner, 3u);
}

}  // namespace
