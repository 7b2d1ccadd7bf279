/*
 * Runs one set of checks over two sort functions with the same signature, passed in as the test
 * parameter. Records are built from a list of keys, sorted in place by the key word, and compared
 * with what std::sort makes of the same keys. The check word, derived from the key, shows whether
 * whole records moved and not just their keys.
 */
#include "vandre/src/pipe/p2/qxsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Three-word records: a tag, the key and a check word that must travel with it.
struct Record {
    uint32_t tag;
    uint32_t key;
    uint32_t check;
};

// The tag is the starting position and the check word is the key with a fixed pattern XORed in, so
// it can be worked out again from the key after the sort.
std::vector<Record> Records(const std::vector<uint32_t>& keys) {
    std::vector<Record> records;
    for (uint32_t i = 0; i < keys.size(); ++i) records.push_back({i, keys[i], keys[i] ^ 0x5A5A5A5Au});
    return records;
}

using Sort = void (*)(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Only key and check are compared, so records with equal keys may end in either order.
void ExpectSorted(const std::vector<Record>& records, const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].key, expected[i]) << i;
        EXPECT_EQ(records[i].check, records[i].key ^ 0x5A5A5A5Au) << i;
    }
}

class QxSortTest : public ::testing::TestWithParam<Sort> {};

TEST_P(QxSortTest, SortsByTheKeyWholeRecords) {
    // Keys compare as unsigned: 0x80000000 has to come after 0x7FFFFFFF, where a signed comparison
    // would put it first. The empty case passes a count of zero.
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {7},
        {5, 1, 4, 2, 3},                     // the sentinel step and insertion sort alone
        {9, 3, 9, 0, 6, 6, 1, 8},            // partitioned first, with equal keys
        {0xFFFFFFFF, 0, 0x80000000, 0x7FFFFFFF, 1, 0xFFFFFFFE, 2},
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    };
    for (const auto& keys : cases) {
        std::vector<Record> records = Records(keys);
        GetParam()(records.data(), static_cast<uint32_t>(records.size()), sizeof(Record),
                   offsetof(Record, key), 0, 0xFFFFFFFF);
        ExpectSorted(records, keys);
    }
}

TEST_P(QxSortTest, LargeRandomArrays) {
    uint32_t seed = 1;
    for (uint32_t count : {6u, 33u, 1000u}) {
        std::vector<uint32_t> keys;
        // The seed runs on from one count to the next and wraps at 32 bits, so the three arrays
        // differ but are the same on each run. The first key is 1664525 + 1013904223 = 1015568748.
        for (uint32_t i = 0; i < count; ++i) keys.push_back(seed = seed * 1664525u + 1013904223u);
        std::vector<Record> records = Records(keys);
        GetParam()(records.data(), count, sizeof(Record), offsetof(Record, key), 0, 0xFFFFFFFF);
        ExpectSorted(records, keys);
    }
}

TEST_P(QxSortTest, RefusedArgumentsChangeNothing) {
    const std::vector<uint32_t> keys = {3, 2, 1, 0, 9, 8, 7};
    struct Case {
        uint32_t stride, keyOffset, minKey, maxKey;
    };
    // In order: a key range of no width, a range turned round, a key at bytes 9 to 12 of a 12-byte
    // record, and a key that starts where a 4-byte record ends. The keys are out of order, so a
    // sort that ran anyway would show.
    for (const Case& c : {Case{12, 4, 5, 5}, Case{12, 4, 9, 1}, Case{12, 9, 0, 100}, Case{4, 4, 0, 100}}) {
        std::vector<Record> records = Records(keys);
        GetParam()(records.data(), 7, c.stride, c.keyOffset, c.minKey, c.maxKey);
        for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(records[i].key, keys[i]);
    }
    // A null array has no result to compare; the call just has to return.
    GetParam()(nullptr, 7, 12, 4, 0, 100);
}

INSTANTIATE_TEST_SUITE_P(BothSorts, QxSortTest,
                         ::testing::Values(&_qx_qxRadixExchangeSort, &_qxSelectionSort));

TEST(QxMsBitPos, HighestSetBit) {
    EXPECT_EQ(_msbitpos(0), -1);
    EXPECT_EQ(_msbitpos(1), 0);
    // 0x50 is 0101 0000 in binary, so its highest set bit is bit 6. Zero has none and gives -1.
    EXPECT_EQ(_msbitpos(0x50), 6);
    EXPECT_EQ(_msbitpos(0xFFFFFFFF), 31);
}

}  // namespace
