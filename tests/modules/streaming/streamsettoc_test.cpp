// Checking the stream-set table of contents before anything reads it.
#include "modules/streaming/streamsettoc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/streamwriter/streamsettocwriter.h"

namespace {

using Writer = test::StreamSetTocWriter;
const Guid kA(1, 2, 3, 4);
const Guid kB(5, 6, 7, 8);

// The position is a byte offset, not a word index. Copying the four bytes avoids any demand on
// alignment.
void SetWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST(StreamSetTocTest, NamesAreFoundByGuidThroughOffsetsIntoTheStringArea) {
    // kA is entered twice under different names, to pin down which entry a lookup returns.
    std::vector<uint8_t> bytes = Writer().Add(kA, "a.str").Add(kB, "b.str").Add(kA, "again.str").Build();
    StreamSetTocView view;
    std::string error;
    ASSERT_TRUE(view.Open(bytes.data(), static_cast<uint32_t>(bytes.size()), &error)) << error;
    EXPECT_EQ(view.GetNumStreams(), 3u);
    EXPECT_STREQ(view.FindName(kA), "a.str");  // the first entry wins
    EXPECT_STREQ(view.FindName(kB), "b.str");
    EXPECT_EQ(view.FindName(Guid(9, 9, 9, 9)), nullptr);
    // Valid indices are 0 to 2. The first one past the end gives null instead of reading on into
    // the strings.
    EXPECT_EQ(view.GetName(3), nullptr);

    // Offset 0 names the string at resource offset 8 + 20 n, not offset 0.
    std::vector<uint8_t> two = Writer().Add(kA, "first").Add(kB, "second").Build();
    SetWord(two, Writer::NameOffsetField(1), 0);
    // Opening the same view again replaces its former table entirely.
    ASSERT_TRUE(view.Open(two.data(), static_cast<uint32_t>(two.size()), &error));
    // With two entries the strings begin at 8 + 2 x 20 = 48. Comparing addresses shows that names
    // point into the caller's buffer, so the buffer must outlive the view and the names taken from
    // it.
    EXPECT_EQ(view.GetName(1), reinterpret_cast<const char*>(two.data() + 48));
    EXPECT_STREQ(view.FindName(kB), "first");

    // A header without entries is a valid table, and the smallest one: 8 bytes.
    const std::vector<uint8_t> empty = Writer().Build();
    ASSERT_EQ(empty.size(), 8u);
    ASSERT_TRUE(view.Open(empty.data(), 8, &error));
    EXPECT_EQ(view.FindName(kA), nullptr);
}

TEST(StreamSetTocTest, DamagedTablesAreRefusedWithWhatIsWrong) {
    // 8 bytes of header, 2 x 20 of entries and two names of 6 bytes with their NUL make the 60
    // bytes quoted in the overrun message.
    const std::vector<uint8_t> good = Writer().Add(kA, "a.str").Add(kB, "b.str").Build();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"short", {1, 0, 0}, "shorter than its 8-byte header"});
    std::vector<uint8_t> offset = good;
    SetWord(offset, Writer::EntryOffsetField(), 12);
    cases.push_back({"entry offset", offset, "entry offset is 12, not 8"});
    std::vector<uint8_t> overrun = good;
    // 0x0CCCCCCD is 214748365, and 20 times that is 4294967300, which is 4 in 32 bits. A check in
    // 32-bit arithmetic would see entries ending at byte 12 and accept the table.
    SetWord(overrun, 0, 0x0CCCCCCD);  // 20 x count wraps in 32 bits
    cases.push_back({"overrun", overrun, "214748365 entries run past the end of its 60 bytes"});
    std::vector<uint8_t> outside = good;
    // The string area is 12 bytes long, so offsets 0 to 11 lie inside and 12 is the first one
    // outside.
    SetWord(outside, Writer::NameOffsetField(1), 12);
    cases.push_back({"outside", outside, "name offset 12 of entry 1 leaves the string area"});
    std::vector<uint8_t> unterminated = good;
    // The last byte is the NUL of the second name. Without it, reading that name would run beyond
    // the buffer.
    unterminated.back() = 'x';
    cases.push_back({"no NUL", unterminated, "name of entry 1 has no terminating NUL"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSetTocView view;
        std::string error;
        EXPECT_FALSE(view.Open(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &error));
        EXPECT_EQ(error, c.error);
        // After a refusal the view is empty, not half open, so a caller who ignores the result
        // finds no streams in it.
        EXPECT_EQ(view.GetNumStreams(), 0u);
        EXPECT_EQ(view.FindName(kA), nullptr);
    }
}

}  // namespace
