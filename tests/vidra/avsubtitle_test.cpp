/*
 * Parses tab-separated subtitle text into an AV_SUBTITLE_ARRAY and checks the entries, the lookup
 * by frame and the handling of bad input or a refused allocation. The Parse helper of the fixture
 * hands the text to the schedule and turns each entry into one line through Show, so tests compare
 * whole entries as strings. One schedule is reused within a test, and each parse replaces the
 * entries of the one before.
 */
#include "vidra/source/av/cmn/avsubtitle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/vidra/vidrafixture.h"

namespace {

using namespace Vidra;
using vidratest::StfText;

// An entry drawn as "frame string x,y,w,h jx,jy shape a,r,g,b".
std::string Show(const AV_SUBTITLE& e) {
    // The buffer holds the longest line: two signed numbers of 11 characters, eleven unsigned ones
    // of 10, 12 separators and the terminator make 145. The casts make an unset frame or string id
    // of 0xFFFFFFFF print as -1.
    char text[160];
    std::snprintf(text, sizeof text, "%d %d %u,%u,%u,%u %u,%u %u %u,%u,%u,%u", static_cast<int32_t>(e.frame),
                  static_cast<int32_t>(e.stringId), e.x, e.y, e.width, e.height, e.justifyX, e.justifyY, e.shape,
                  e.alpha, e.red, e.green, e.blue);
    return text;
}

class SubtitleTest : public vidratest::VidraTest {
protected:
    // Parses the text from a block of exactly its size that may not be
    // written, and answers the entries drawn.
    std::vector<std::string> Parse(const std::string& text) {
        // The block has one zeroed byte beyond the text, but Parse is told only the length of the
        // text.
        auto bytes = std::make_unique<uint8_t[]>(text.size() + 1);
        std::memcpy(bytes.get(), text.data(), text.size());
        schedule.Parse(bytes.get(), text.size());
        EXPECT_EQ(std::memcmp(bytes.get(), text.data(), text.size()), 0) << "the data changed";
        std::vector<std::string> shown;
        for (uint32_t i = 0; i < schedule.GetCount(); ++i) shown.push_back(Show(*schedule.GetSubtitle(i)));
        return shown;
    }
    void TearDown() override {
        // Releasing comes before the base TearDown. CreateAndRelease has already released by then,
        // so a second Release must do no harm.
        schedule.Release();
        VidraTest::TearDown();
    }
    AV_SUBTITLE_ARRAY schedule;
};

// An entry that no column has touched: every field still has its default.
const char kNew[] = "-1 -1 32,350,600,50 2,2 0 255,255,255,255";

TEST_F(SubtitleTest, ParseTable) {
    // Values carry over from line to line: after 1, 2, 3 a line with only 9 keeps string 2 and y
    // 3. Numbers are read up to the first other character, so "  17x" gives 17 and "abc" gives 0,
    // and colours keep the low byte: 300 becomes 44 and -1 becomes 255. MIDDLE and an empty cell
    // are not justify words, so the value before them stays.
    struct Case {
        const char* what;
        // The first line is the header even when it is empty, and each later line that ends in a
        // line feed gives one entry. A keyword also matches inside a longer word: the X in TEXT
        // makes that cell the x column, so Y and TEXT over 1 and 2 give y 1 and x 2.
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"two entries", StfText({{"FRAME", "STRINGID"}, {"0", "5"}, {"100", "6"}}),
         {"0 5 32,350,600,50 2,2 0 255,255,255,255", "100 6 32,350,600,50 2,2 0 255,255,255,255"}},
        {"columns in any order, others ignored, CR before LF",
         StfText({{"B", "NOTE", "X", "FRAME\r"}, {"7", "hi", "10", "3\r"}}),
         {"3 -1 10,350,600,50 2,2 0 255,255,255,7"}},
        {"a short line keeps the previous values",
         StfText({{"FRAME", "STRINGID", "Y"}, {"1", "2", "3"}, {"9"}}),
         {"1 2 32,3,600,50 2,2 0 255,255,255,255", "9 2 32,3,600,50 2,2 0 255,255,255,255"}},
        {"justify words in any case; others keep the value",
         StfText({{"JUSTIFY_X", "JUSTIFY_Y"}, {"left", "Bottom\r"}, {"MIDDLE", "top"}, {"right", ""}}),
         {"-1 -1 32,350,600,50 3,4 0 255,255,255,255", "-1 -1 32,350,600,50 3,1 0 255,255,255,255",
          "-1 -1 32,350,600,50 0,1 0 255,255,255,255"}},
        {"colours keep their low 8 bits; signs and spaces",
         StfText({{"A", "R", "G", "SHAPE", "WIDTH"}, {"300", "-1", "  17x", "+4", "abc"}}),
         {"-1 -1 32,350,600,50 2,2 4 44,255,17,255"}},
        {"a last line without a line feed is no entry", StfText({{"FRAME"}, {"1"}, {"2"}}, false), {"1 -1 32,350,600,50 2,2 0 255,255,255,255"}},
        {"an empty header knows no column", "\nFRAME\t3\n4\t5\n", {kNew, kNew}},
        {"no keyword: no header, no entries", "hello\tworld\n1\t2\n", {}},
        {"a header only", "FRAME\n", {}},
        {"a keyword found across cells is reassigned",
         StfText({{"FRAME", "COMMENT", "STRINGID"}, {"4", "x", "8"}}), {"4 8 32,350,600,50 2,2 0 255,255,255,255"}},
        {"TEXT before X is reassigned", StfText({{"TEXT", "X"}, {"1", "2"}}), {"-1 -1 2,350,600,50 2,2 0 255,255,255,255"}},
        {"TEXT after the last keyword names X", StfText({{"Y", "TEXT"}, {"1", "2"}}), {"-1 -1 2,1,600,50 2,2 0 255,255,255,255"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.entries) << c.what;
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(SubtitleTest, CellsShortOfTabsAreReportedAndTheRestKept) {
    const char kInvalid[] = "ERROR: Invalid STF file -- ensure each line contains the proper number of tab separators";
    // The last line ends with a tab and then the data.
    EXPECT_EQ(Parse("FRAME\tSTRINGID\n1\t2\n3\t"), (std::vector<std::string>{"1 2 32,350,600,50 2,2 0 255,255,255,255"}));
    // The cut-off last line has no line feed, so it gives no entry, yet its missing cell is still
    // reported, once under each of the two messages.
    EXPECT_EQ(Reports(kInvalid), test::Reported(1));
    EXPECT_EQ(Reports(" \n itab < OrigFileSize \n "), test::Reported(1));
    // A well-formed file ends without a report.
    Parse(StfText({{"FRAME"}, {"1"}}));
    // Reports are not cleared between the two parses, so an unchanged count shows that the second
    // one added none.
    EXPECT_EQ(Reports(kInvalid), test::Reported(1));
}

TEST_F(SubtitleTest, FindByFrameIsClampedBinarySearch) {
    Parse(StfText({{"FRAME", "STRINGID"}, {"0", "5"}, {"100", "6"}}));
    struct Case {
        // The entry found is the last one whose frame lies before the one asked for: 100 still
        // gives string 5 and 101 gives string 6. Frame 0 has nothing before it and is clamped to
        // the first entry. The search needs entries in rising frame order.
        uint32_t frame, stringId;
    } cases[] = {{0, 5}, {1, 5}, {100, 5}, {101, 6}, {0xFFFFFFFFu, 6}};
    for (const Case& c : cases) {
        const AV_SUBTITLE* e = schedule.FindByFrame(c.frame);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stringId, c.stringId) << c.frame;
    }
    EXPECT_EQ(schedule.GetSubtitle(2), nullptr);
    // Keywords are matched by case: the small y and r in this text do not count as the Y and R
    // columns, so the schedule ends up empty.
    Parse("no keywords\n");
    EXPECT_EQ(schedule.FindByFrame(0), nullptr);
}

TEST_F(SubtitleTest, CreateAndRelease) {
    // The arguments are the count, then x, y, width and height for every entry. String ids are
    // numbered from 0, the first entry starts at frame 0, and the last one checked has its frame
    // unset.
    schedule.Create(3, 1, 2, 3, 4);
    ASSERT_EQ(schedule.GetCount(), 3u);
    EXPECT_EQ(Show(*schedule.GetSubtitle(0)), "0 0 1,2,3,4 2,2 0 255,255,255,255");
    EXPECT_EQ(Show(*schedule.GetSubtitle(2)), "-1 2 1,2,3,4 2,2 0 255,255,255,255");
    // One tag is live for three entries, so they share a single block.
    EXPECT_EQ(hooks.LiveTags(), std::vector<std::string>{"Vidra::AV_SUBTITLE"});
    schedule.Release();
    EXPECT_EQ(schedule.GetCount(), 0u);
    EXPECT_EQ(schedule.GetSubtitle(0), nullptr);
}

// Without its block the schedule has no entries, not a count over nothing.
TEST_F(SubtitleTest, ARefusedBlockLeavesNoEntries) {
    // The refusal has to be set before Parse allocates. The helper loops up to GetCount and
    // dereferences each entry, so a count left over without a block would make it read through
    // null.
    hooks.refuseTags = {"Vidra::AV_SUBTITLE"};
    EXPECT_TRUE(Parse(StfText({{"FRAME"}, {"1"}, {"2"}})).empty());
    EXPECT_EQ(schedule.FindByFrame(1), nullptr);
    EXPECT_EQ(Reports("Unable to allocate the subtitle entries"), test::Reported(1));
}

}  // namespace
