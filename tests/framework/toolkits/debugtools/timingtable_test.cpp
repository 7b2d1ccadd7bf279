// The timing tree drawn through a recording font manager (header, columns,
// values, nesting) and written as comma-separated lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/toolkits/debugtools/timingsystem.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/qzfsfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// SetUp measures one frame with known times, and the tests then print that same finished tree
// through different outputs. With a single frame in the history, the least and greatest times
// equal the frame's own.
class TimingTableTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the fixture would carry on half built.
        if (HasFatalFailure()) return;
        clock.emplace();
        fonts = std::make_unique<test::RecordingFontManager>(&allocator);
        // Root 4 ms: Sim 3 ms (Inner 1 ms, twice 0.5), Render 0.
        timing.BeginFrame();
        timing.BeginTiming(nullptr, "Sim");
        for (int i = 0; i < 2; ++i) {
            timing.BeginTiming("Sim", "Inner");
            // 5000 clock units are half a millisecond, so the two spans add up to Inner's 1 ms.
            clock->Advance(5000);
            timing.EndTiming("Inner");
        }
        // This time passes with Inner closed, so it becomes Sim's self time: 3 ms in all less 1 ms
        // for Inner.
        clock->AdvanceMilliseconds(2);
        timing.EndTiming("Sim");
        // The clock doesn't move here, which gives an element with one call and zero time.
        timing.BeginTiming(nullptr, "Render");
        timing.EndTiming("Render");
        // No child is open now, so this millisecond is the root's self time.
        clock->AdvanceMilliseconds(1);
        timing.EndFrame();
    }
    void TearDown() override {
        // The fonts and the clock are made after the base SetUp and therefore go before the base
        // TearDown.
        fonts.reset();
        clock.reset();
        test::Toolkit2dTest::TearDown();
    }

    std::optional<test::ManualClock> clock;
    test::RecordingAllocator allocator;
    std::unique_ptr<test::RecordingFontManager> fonts;
    TimingSystem timing;
};

// Each recorded line starts with its x,y position and ends with the text drawn. The units line
// comes second, and the group table differs there.
const std::vector<std::string> kHeader = {
    "0.050,0.900 0.6 14 NAME",   "0.400,0.930 0.6 14 (timings in millisecs)", "0.400,0.900 0.6 14 hier.t",
    "0.500,0.900 0.6 14 self t", "0.600,0.900 0.6 14 min.ht", "0.700,0.900 0.6 14 max.ht", "0.800,0.900 0.6 14 #/fr"};

TEST_F(TimingTableTest, TheTableShowsTheRootAndItsChildrenToTheNestingLevel) {
    timing.DrawTable(camera, 1);
    EXPECT_EQ(fonts->camera, camera);
    std::vector<std::string> expected = kHeader;
    // Six cells a row: name, hierarchical, self, least and greatest time, calls. Each row lies
    // 0.030 below the last; a child's name moves right by 0.020 while the number columns stay put.
    const std::vector<std::string> rows = {
        "0.050,0.855 0.6 14 Root",   "0.400,0.855 0.6 14 004.0", "0.500,0.855 0.6 14 001.0",
        "0.600,0.855 0.6 14 004.0",  "0.700,0.855 0.6 14 004.0", "0.800,0.855 0.6 14   1",
        "0.070,0.825 0.6 14 Sim",    "0.400,0.825 0.6 14 003.0", "0.500,0.825 0.6 14 002.0",
        "0.600,0.825 0.6 14 003.0",  "0.700,0.825 0.6 14 003.0", "0.800,0.825 0.6 14   1",
        "0.070,0.795 0.6 14 Render", "0.400,0.795 0.6 14 000.0", "0.500,0.795 0.6 14 000.0",
        "0.600,0.795 0.6 14 000.0",  "0.700,0.795 0.6 14 000.0", "0.800,0.795 0.6 14   1"};
    expected.insert(expected.end(), rows.begin(), rows.end());
    EXPECT_EQ(fonts->lines, expected);

    // Two levels show "Inner" under "Sim", called twice.
    fonts->lines.clear();
    timing.DrawTable(camera, 2);
    ASSERT_EQ(fonts->lines.size(), kHeader.size() + 4 * 6);
    // Two rows of six cells, Root and Sim, come before Inner, so its name is at 12 and its call
    // count at 12 + 5 = 17. Render moves down to the fourth row.
    EXPECT_EQ(fonts->lines[kHeader.size() + 12], "0.090,0.795 0.6 14 Inner");
    EXPECT_EQ(fonts->lines[kHeader.size() + 17], "0.800,0.795 0.6 14   2");
}

TEST_F(TimingTableTest, AGroupTableIsInMicrosecondsAndAnUnknownGroupDrawsNothing) {
    timing.DrawGroupTable(camera, "Sim");
    // The group itself is the first row, without indent, and Inner is the second; Root and Render
    // are left out.
    ASSERT_EQ(fonts->lines.size(), kHeader.size() + 2 * 6);
    EXPECT_EQ(fonts->lines[1], "0.400,0.930 0.6 14 (timings in microsecs)");
    EXPECT_EQ(fonts->lines[kHeader.size()], "0.050,0.855 0.6 14 Sim");
    EXPECT_EQ(fonts->lines[kHeader.size() + 1], "0.400,0.855 0.6 14 3000.0");  // wider than five
    EXPECT_EQ(fonts->lines[kHeader.size() + 7], "0.400,0.825 0.6 14 1000.0");
    fonts->lines.clear();
    timing.DrawGroupTable(camera, "Missing");
    // Not even the header is drawn for an unknown group.
    EXPECT_TRUE(fonts->lines.empty());
}

TEST_F(TimingTableTest, AGroupWritesAsCommaSeparatedLines) {
    test::TempDrives drives;
    test::ConsoleFileSystem files;
    void* file = QvFopen("d:\\timing.csv", "wb");
    ASSERT_NE(file, nullptr);
    timing.WriteGroupCsv("Sim", "name,hier,self,min,max,calls\r\n", file);
    // Unlike the drawn table, an unknown group still gets its header text, but no rows and no
    // blank line after them.
    timing.WriteGroupCsv("Missing", "missing\r\n", file);
    // A null file is accepted and writes nothing, so "never" is absent from the result.
    timing.WriteGroupCsv("Sim", "never", nullptr);
    // The file is closed before it is read back, so that everything written has reached the drive.
    QvFclose(file);
    // Times are in microseconds, a nested name gets an underscore in front, and an empty line ends
    // the group.
    EXPECT_EQ(drives.Read('D', "timing.csv"),
              "name,hier,self,min,max,calls\r\n"
              "Sim,3000.0,2000.0,3000.0,3000.0,1\r\n"
              "_Inner,1000.0,1000.0,1000.0,1000.0,2\r\n"
              "\r\n"
              "missing\r\n");
}

}  // namespace
