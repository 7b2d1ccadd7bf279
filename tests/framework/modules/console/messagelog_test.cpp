// The message log: segments and rows, wrapping, dropping for room, drawing
// with scroll, copying out, and appends that must stay inside the buffer.
#include "framework/modules/console/messagelog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/framework/modules/console/consoletextfixture.h"

namespace {

class MessageLogTest : public test::ConsoleTextTest {
protected:
    static void Add(MessageLog& log, const std::string& text, uint32_t colour = 0) {
        log.AddText(1.0f, text.c_str(), static_cast<uint32_t>(text.size() + 1), colour);
    }
    static std::string Copy(const MessageLog& log, uint32_t size = 4096) {
        std::vector<char> out(size + 8, '#');
        const uint32_t n = log.CopyText(out.data(), size);
        for (uint32_t i = size; i < size + 8; ++i) EXPECT_EQ(out[i], '#') << "written past the size at " << i;
        EXPECT_EQ(out[n], 0);
        return std::string(out.data(), n);
    }
    // Segments lie back to back from offset 0, each ending in a terminator
    // or a line feed, rows counted by their first segments, all inside the
    // buffer.
    static void ExpectWellFormed(const MessageLog& log) {
        uint32_t offset = 0;
        int32_t rows = 0;
        for (const LogSegment& s : log.GetSegments()) {
            EXPECT_EQ(s.offset, offset);
            ASSERT_GE(s.length, 1u);
            ASSERT_LE(uint64_t{s.offset} + s.length, log.GetBufferSize());
            const char last = log.GetBuffer()[s.offset + s.length - 1];
            EXPECT_TRUE(last == 0 || last == '\n') << "segment at " << s.offset << " ends in " << int(last);
            EXPECT_EQ(s.endsLine, last == '\n' ? 1 : 0);
            EXPECT_LE(s.width, MessageLog::kLineWidth + 0.2f);
            offset += s.length;
            if (s.index == 0) ++rows;
        }
        EXPECT_EQ(rows, log.GetRowCount());
    }
};

TEST_F(MessageLogTest, TextOfOneColourContinuesOneSegmentAndANewColourStartsAnotherInTheRow) {
    MessageLog same(&allocator, 1024, 32);
    Add(same, "abc");
    Add(same, "abc");
    ASSERT_EQ(same.GetSegments().size(), 1u);
    EXPECT_EQ(same.GetSegments()[0].length, 7u);
    EXPECT_STREQ(same.GetBuffer(), "abcabc");
    EXPECT_EQ(same.GetRowCount(), 1);

    MessageLog coloured(&allocator, 1024, 32);
    Add(coloured, "abc", 1);
    Add(coloured, "abc", 2);
    ASSERT_EQ(coloured.GetSegments().size(), 2u);
    const LogSegment& second = coloured.GetSegments()[1];
    EXPECT_EQ(second.offset, 4u);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.colour, 2u);
    EXPECT_NEAR(second.width, 0.6f, 1e-5f);  // starts at the first one's 0.3
    EXPECT_EQ(coloured.GetRowCount(), 1);
    EXPECT_EQ(Copy(coloured), "abcabc");
}

TEST_F(MessageLogTest, LineFeedsEndRowsAndCopyOutAsCrLfWhileWrappedRowsJoin) {
    MessageLog log(&allocator, 1024, 32);
    Add(log, "one\ntwo");
    EXPECT_EQ(log.GetRowCount(), 2);
    EXPECT_EQ(Copy(log), "one\r\ntwo");

    MessageLog wrapped(&allocator, 1024, 32);
    Add(wrapped, "abcdefghijklmnopqrst");  // 20 characters, 8 a row
    EXPECT_EQ(wrapped.GetRowCount(), 3);
    EXPECT_EQ(Copy(wrapped), "abcdefghijklmnopqrst");
    ExpectWellFormed(wrapped);
}

TEST_F(MessageLogTest, AFullSegmentListDropsTheOldestWholeRow) {
    MessageLog log(&allocator, 1024, 3);
    Add(log, "x\n", 0);  // rows: "x\n", then an empty one
    Add(log, "y", 1);    // the second row gains a segment: three
    Add(log, "z", 2);    // the list is full: the row "x" goes
    EXPECT_EQ(log.GetRowCount(), 1);
    EXPECT_EQ(Copy(log), "yz");
    ExpectWellFormed(log);
}

TEST_F(MessageLogTest, ACharacterWiderThanARowTakesOneAloneAndTheTextGoesOn) {
    fonts.widths['W'] = 1.0f;
    MessageLog log(&allocator, 64, 32);
    Add(log, "aWbc");
    EXPECT_EQ(log.GetRowCount(), 3);
    EXPECT_EQ(Copy(log), "aWbc");
    ExpectWellFormed(log);
    Add(log, "W");  // at the end of a text: no empty row after it
    EXPECT_EQ(log.GetRowCount(), 4);
    Add(log, "d\n");
    EXPECT_EQ(Copy(log), "aWbcWd\r\n");
    ExpectWellFormed(log);
}

TEST_F(MessageLogTest, NoBufferOrNoSegmentsKeepNothing) {
    for (auto [size, segments] : {std::pair{0u, 8}, std::pair{64u, 0}}) {
        MessageLog log(&allocator, size, segments);
        EXPECT_EQ(log.GetBufferSize(), 0u);
        Add(log, "abc\n");
        EXPECT_EQ(log.GetRowCount(), 0);
        EXPECT_EQ(Copy(log), "");
    }
}

// Appends that need more than the buffer: the text keeps its tail, older
// rows make way, and the wraps' extra terminators never run past the end.
TEST_F(MessageLogTest, AppendsStayInsideTheBufferWhateverTheyNeed) {
    struct Case {
        uint32_t bufferSize;
        int32_t maxSegments;
        std::vector<std::string> texts;
        std::string newestTail;  // the end of what CopyText gives: the newest row that fits
    };
    const Case cases[] = {
        {16, 32, {std::string(40, 'a') + "BCDEFGHIJKLMNO"}, "IJKLMNO"},
        {9, 32, {"abcdefgh", "ijklmnop", "q"}, "q"},
        {10, 32, {"abcdefghijklmnopqrstuvwxyz"}, "z"},
        {12, 4, {"ab\ncd\nef\ngh\n", "ijklmnopqrst"}, "rst"},
        {3, 32, {"abcdef", "\n\n\n", "x"}, "x"},
        {1, 32, {"abc"}, ""},
        {24, 2, {"first row\n", "second row that wraps twice over", "!"}, "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        MessageLog log(&allocator, c.bufferSize, c.maxSegments);
        for (int round = 0; round < 3; ++round)
            for (const std::string& text : c.texts) {
                Add(log, text, static_cast<uint32_t>(round));
                ExpectWellFormed(log);
            }
        const std::string copied = Copy(log);
        EXPECT_GE(copied.size(), c.newestTail.size());
        EXPECT_EQ(copied.substr(copied.size() - std::min(copied.size(), c.newestTail.size())), c.newestTail);
    }
}

TEST_F(MessageLogTest, DrawShowsTheNewestRowFirstAndClampsOrResetsTheScroll) {
    MessageLog log(&allocator, 1024, 64);
    for (int i = 0; i < 10; ++i) Add(log, "r" + std::to_string(i) + (i < 9 ? "\n" : ""), 3);
    // From y 0.15 the rows start at 0.35: six fit below 1.0.
    log.Scroll() = 100;
    QvV2d at = {0.05f, 0.15f};
    log.Draw(&at, 1.0f);
    EXPECT_NEAR(at.y, 0.35f, 1e-6f);
    EXPECT_EQ(log.Scroll(), 4);
    ASSERT_EQ(fonts.lines.size(), 6u);
    EXPECT_EQ(fonts.lines[0], "0.050,0.350 1.0 3 r5\n");
    EXPECT_EQ(fonts.lines[5], "0.050,0.850 1.0 3 r0\n");

    MessageLog few(&allocator, 1024, 64);
    Add(few, "a\n");  // the empty row after the line feed takes no place
    few.Scroll() = 2;
    fonts.lines.clear();
    at = {0.05f, 0.15f};
    few.Draw(&at, 1.0f);
    EXPECT_EQ(few.Scroll(), 0);
    EXPECT_EQ(fonts.lines, std::vector<std::string>{"0.050,0.350 1.0 0 a\n"});
}

// Lua's print parts its values with a tab, which the fonts show as nothing:
// in the log a tab reaches the next stop, every four spaces' width from the
// row's start, in the row's width as in its drawing ("1\t2" showed "12").
TEST_F(MessageLogTest, ATabReachesTheNextStopOfFourSpaces) {
    fonts.widths['\t'] = 0.0f;  // no glyph
    MessageLog log(&allocator, 1024, 32);
    Add(log, "1\t2\n", 12);
    Add(log, "10\t20", 12);
    ASSERT_EQ(log.GetRowCount(), 2);
    EXPECT_NEAR(log.GetSegments()[0].width, 0.5f, 1e-5f);
    EXPECT_NEAR(log.GetSegments()[1].width, 0.6f, 1e-5f);
    EXPECT_EQ(Copy(log), "1\t2\r\n10\t20");
    QvV2d at = {0.05f, 0.15f};
    log.Draw(&at, 1.0f);
    EXPECT_EQ(fonts.lines, (std::vector<std::string>{"0.050,0.350 1.0 12 10", "0.450,0.350 1.0 12 20",
                                                     "0.050,0.450 1.0 12 1", "0.450,0.450 1.0 12 2\n"}));
}

TEST_F(MessageLogTest, RowsDropOldestFirstUntilClear) {
    MessageLog log(&allocator, 1024, 32);
    EXPECT_FALSE(log.DropFirstRow());
    Add(log, "one\ntwo\nthree");
    EXPECT_TRUE(log.DropFirstRow());
    EXPECT_EQ(Copy(log), "two\r\nthree");
    ExpectWellFormed(log);
    log.Clear();
    EXPECT_EQ(log.GetRowCount(), 0);
    EXPECT_TRUE(log.GetSegments().empty());
    EXPECT_EQ(Copy(log), "");
    Add(log, "again");
    EXPECT_EQ(Copy(log), "again");
}

TEST_F(MessageLogTest, CopyTextLeavesOutRowsThatDoNotFitAndNeverWritesPastTheSize) {
    MessageLog log(&allocator, 1024, 32);
    Add(log, "hello\nworld");
    EXPECT_EQ(log.CopyText(nullptr, 100), 0u);
    EXPECT_EQ(Copy(log, 9), "hello\r\n");
    EXPECT_EQ(Copy(log, 8), "");
    for (uint32_t size : {0u, 1u, 2u}) {
        char out[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(log.CopyText(out, size), 0u);
        for (uint32_t i = size; i < 4; ++i) EXPECT_EQ(out[i], '#');
    }
}

}  // namespace
