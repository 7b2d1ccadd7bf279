#include "basaltcore/std/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xEE;

// A 32-byte aligned area with guard bytes around every destination used.
struct Arena {
    alignas(32) uint8_t bytes[1280];
    Arena() { std::memset(bytes, kGuard, sizeof bytes); }
    uint8_t* at(size_t offset) { return bytes + 32 + offset; }
};

TEST(MemTest, ZeroCountWritesNothingAndAnswersTheDestination) {
    Arena arena;
    const uint8_t source[4] = {1, 2, 3, 4};
    for (size_t offset : {0u, 1u, 7u}) {
        uint8_t* d = arena.at(offset);
        EXPECT_EQ(MEM_fill(d, 0x12345678u, 0), d);
        EXPECT_EQ(MEM_copy(d, source, 0), d);
        EXPECT_EQ(MEM_zero(d, 0), d);
    }
    for (uint8_t b : arena.bytes) ASSERT_EQ(b, kGuard);
}

// Unaligned head and tail stores narrower than a word take only the low byte or
// half-word of the pattern; every wider store writes whole patterns.
TEST(MemTest, FillWritesThePartOfThePatternEachStoreWidthHolds) {
    Arena arena;
    const uint32_t pattern = 0x44332211u;
    std::vector<uint8_t> expected;
    auto stores = [&](size_t width, int times) {
        for (int t = 0; t < times; ++t)
            for (size_t i = 0; i < width; ++i) expected.push_back(0x11 + 0x11 * (i % 4));
    };
    // Head from offset 1: 1, 2, 4, 8, 16; then one block; tail 8, 8, 4, 2, 1.
    stores(1, 1);
    stores(2, 1);
    stores(4, 1);
    stores(8, 1);
    stores(16, 1);
    stores(32, 1);
    stores(8, 2);
    stores(4, 1);
    stores(2, 1);
    stores(1, 1);
    ASSERT_EQ(expected.size(), 86u);

    uint8_t* d = arena.at(1);
    EXPECT_EQ(MEM_fill(d, pattern, expected.size()), d + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(d, d + expected.size()), expected);
    EXPECT_EQ(d[-1], kGuard);
    EXPECT_EQ(d[expected.size()], kGuard);
}

// Every head alignment and tail length, and a large block run, against the
// plain library result; nothing outside the range is touched.
TEST(MemTest, HelpersMatchTheLibraryForEveryAlignmentAndLength) {
    std::vector<uint8_t> source(1200);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<size_t> counts;
    for (size_t n = 1; n <= 100; ++n) counts.push_back(n);
    counts.push_back(1000);

    for (size_t offset = 0; offset < 32; ++offset) {
        for (size_t count : counts) {
            for (int helper = 0; helper < 3; ++helper) {
                Arena arena;
                uint8_t* d = arena.at(offset);
                const uint8_t* from = source.data() + (offset * 5) % 31;  // any source alignment
                void* end = nullptr;
                std::vector<uint8_t> expected(count);
                if (helper == 0) {
                    end = MEM_fill(d, 0x55555555u, count);
                    std::memset(expected.data(), 0x55, count);
                } else if (helper == 1) {
                    end = MEM_copy(d, from, count);
                    std::memcpy(expected.data(), from, count);
                } else {
                    end = MEM_zero(d, count);
                }
                SCOPED_TRACE(testing::Message() << "helper " << helper << " offset " << offset
                                                << " count " << count);
                ASSERT_EQ(end, d + count);
                ASSERT_EQ(std::memcmp(d, expected.data(), count), 0);
                for (uint8_t* p = arena.bytes; p < d; ++p) ASSERT_EQ(*p, kGuard);
                for (uint8_t* p = d + count; p < arena.bytes + sizeof arena.bytes; ++p)
                    ASSERT_EQ(*p, kGuard);
            }
        }
    }
}

}  // namespace
