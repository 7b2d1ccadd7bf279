// The sample data's root swap, its archive form and the font files it takes.
#include "tools/make_sample_data/sampledata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/input/padscript.h"

namespace {

namespace fs = std::filesystem;
using sampledata::SampleFile;

// Reads raw bytes, whitespace and line ends included. A file that cannot be opened gives an empty
// string, not a failure.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Gives a test its own directory, with the root one level below it. Whatever a write leaves next
// to the root then shows up in Siblings().
class SampleRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("halden_sampledata_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run of the same test may have left, since TearDown would not
        // have run then.
        fs::remove_all(base);
        fs::create_directories(base);
        // The root is named but not created, so the first WriteRoot of a test starts without one.
        root = (base / "sample_data").string();
    }
    void TearDown() override { fs::remove_all(base); }
    // Every file under the root, as sorted "path=contents" lines.
    std::string Listing() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                lines.push_back(fs::relative(entry.path(), root).string() + "=" + Read(entry.path()) + "\n");
        // Directory iteration has no fixed order, so the lines are sorted before they are joined
        // and compared.
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
    // Returns the names unsorted. The tests expect exactly one, so the order does not matter; a
    // test that expects more would have to sort them.
    std::vector<std::string> Siblings() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path base;
    std::string root;
};

TEST_F(SampleRootTest, ANewRootReplacesTheOldOneWhole) {
    std::string error;
    ASSERT_TRUE(sampledata::WriteRoot(root, {{"stale.txt", Bytes("old")}, {"maps/a.str", Bytes("old a")}}, &error));
    ASSERT_TRUE(sampledata::WriteRoot(root, {{"maps/a.str", Bytes("new a")}, {"map.txt", Bytes("m")}}, &error))
        << error;
    // stale.txt is gone, so the second write replaced the tree and did not merge into it.
    EXPECT_EQ(Listing(), "map.txt=m\nmaps/a.str=new a\n");
    // No temporary or set-aside directory stays beside the root after the swap.
    EXPECT_EQ(Siblings(), std::vector<std::string>{"sample_data"});
}

TEST_F(SampleRootTest, AFailureNamesTheFileAndLeavesTheOldRootWhole) {
    std::string error;
    ASSERT_TRUE(sampledata::WriteRoot(root, {{"map.txt", Bytes("old")}}, &error));
    // "maps" is a file, so nothing can be written below it.
    const std::vector<SampleFile> files = {{"maps", Bytes("x")}, {"maps/demoA/demoA.str", Bytes("y")}};
    EXPECT_FALSE(sampledata::WriteRoot(root, files, &error));
    // The message gives the path below the final root, whichever directory the files were being
    // written to when the write failed.
    EXPECT_EQ(error, "cannot write " + (fs::path(root) / "maps/demoA/demoA.str").string());
    EXPECT_EQ(Listing(), "map.txt=old\n");
    // The failed write also has to clear away its own partial output, or a second name would
    // appear here.
    EXPECT_EQ(Siblings(), std::vector<std::string>{"sample_data"});
}

TEST_F(SampleRootTest, TheArchiveRootHoldsEveryFileUnderItsArchiveName) {
    const std::vector<SampleFile> archive =
        sampledata::ArchiveRoot({{"maps/demoA/demoA.str", Bytes("level")}, {"map.txt", Bytes("list")}});
    // Two input files become a single output file, the archive itself.
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive[0].path, "HALDEN.ZPK");
    const std::string bytes(archive[0].bytes.begin(), archive[0].bytes.end());
    EXPECT_EQ(bytes.substr(0, 4), "BIGF");
    // The explicit length of 21 keeps the terminating zero in the search: the name has 20
    // characters, and a plain literal would end before the zero. Finding it shows the slashes
    // turned into backslashes.
    EXPECT_NE(bytes.find(std::string("maps\\demoA\\demoA.str\0", 21)), std::string::npos);
    EXPECT_EQ(bytes.find("maps/"), std::string::npos);
    // Finding "level" and "list" joined shows that no padding separates the two entries.
    EXPECT_NE(bytes.find("levellist"), std::string::npos);  // the entries' bytes, in order
}

TEST_F(SampleRootTest, FontFilesComeUnderFontsInNameOrderAndANamelessDirectoryFails) {
    const fs::path fonts = base / "fonts";
    // The subdirectory is there to be passed over: the listing below has no entry for it.
    fs::create_directories(fonts / "sub");
    // The names are created out of order, and each file contains its own name. The listing can
    // then show both the sorting and that contents stay with their paths.
    for (const char* name : {"tsa16.png", "terminal6.met", "tsa16.met"}) std::ofstream(fonts / name) << name;
    // The list starts with an entry, which shows that the fonts are appended and existing files
    // stay in front.
    std::vector<SampleFile> files = {{"map.txt", Bytes("m")}};
    std::string error;
    ASSERT_TRUE(sampledata::FontFiles(fonts.string(), &files, &error)) << error;
    std::string listing;
    for (const SampleFile& file : files) listing += file.path + "=" + std::string(file.bytes.begin(), file.bytes.end()) + "\n";
    EXPECT_EQ(listing, "map.txt=m\nfonts/terminal6.met=terminal6.met\nfonts/tsa16.met=tsa16.met\nfonts/tsa16.png=tsa16.png\n");

    // A directory that does not exist and one without files must give the same refusal. The first
    // is never created; the second is made inside the loop.
    for (const fs::path& directory : {base / "missing", base / "empty"}) {
        fs::create_directories(base / "empty");
        std::vector<SampleFile> none;
        EXPECT_FALSE(sampledata::FontFiles(directory.string(), &none, &error)) << directory;
        // rfind from position 0 tests for a prefix, so the message may go on after the directory
        // name.
        EXPECT_EQ(error.rfind("no fonts in " + directory.string(), 0), 0u) << error;
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(SampleRootTest, TheFrontEndsUiNamesAMissingFontSourceAndLeavesTheFilesAlone) {
    // An entry is already present, so a call that replaced or added files before it failed would
    // show in the count or the bytes checked below.
    std::vector<SampleFile> files = {{"flow/flow.flo", Bytes("old flow")}};
    std::string error;
    const std::string fonts = (base / "nowhere").string();
    EXPECT_FALSE(sampledata::FrontEndUiFiles((base / "ui").string(), fonts, &files, &error));
    // The message names both the output being built and the font source that stopped it, so the
    // two parts are checked as one string.
    EXPECT_EQ(error, "frontend/frontend.str: the font tsa16 from " + fonts + "/tsa16.psf cannot be read");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].bytes.begin(), files[0].bytes.end()), "old flow");
}

// The demo's pad script reads back through the pad layer's own reader and
// walks when the data says: at rest, then full forward stick for 2 s.
TEST(DemoBPadScriptTest, StandsThenWalksForwardForTwoSeconds) {
    const std::string text = sampledata::DemoBPadScript();
    std::vector<platform::input::PadScriptLine> lines;
    std::string why;
    ASSERT_TRUE(platform::input::ParsePadScriptText("pads/demoB.pad", text.data(), text.size(), &lines, &why)) << why;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].frame, 0u);
    EXPECT_EQ(lines[0].state.thumbLY, 0);
    EXPECT_EQ(lines[1].frame, sampledata::kDemoBWalkFrom);
    EXPECT_EQ(lines[1].state.thumbLY, 32767);
    // 120 frames are the two seconds of the test's name at 60 frames a second.
    EXPECT_EQ(lines[2].frame, sampledata::kDemoBWalkFrom + 120);
    EXPECT_EQ(lines[2].state.thumbLY, 0);
    for (const auto& line : lines) EXPECT_EQ(line.port, 0u);
}

// The fight's pad script: at rest, full forward stick for its walk, then the
// aim held from its frame on, each round a press of the fire trigger under
// the aim, released 5 frames later.
TEST(DemoBPadScriptTest, TheFightWalksThenAimsAndFiresItsRoundsWhereTheDataSays) {
    const std::string text = sampledata::DemoBFightPadScript();
    std::vector<platform::input::PadScriptLine> lines;
    std::string why;
    ASSERT_TRUE(platform::input::ParsePadScriptText("pads/demoB_fight.pad", text.data(), text.size(), &lines, &why))
        << why;
    // A script line holds until the next one, so the state at a frame is that of the last line at
    // or before it. With lines at frames 0, 30 and 150, frame 100 gives the line of frame 30. This
    // relies on the lines being in frame order; a frame before the first line gives the default
    // state.
    const auto stateAt = [&lines](uint32_t frame) {
        platform::input::PadState state;
        for (const auto& line : lines)
            if (line.frame <= frame) state = line.state;
        return state;
    };
    using platform::input::kAnalogLeftTrigger;
    using platform::input::kAnalogRightTrigger;
    // The frame before and the frame of the change are both checked, so a walk that starts one
    // frame early or late fails.
    EXPECT_EQ(stateAt(sampledata::kDemoBFightWalkFrom - 1).thumbLY, 0);
    EXPECT_EQ(stateAt(sampledata::kDemoBFightWalkFrom).thumbLY, 32767);
    EXPECT_EQ(stateAt(sampledata::kDemoBFightWalkFrom + sampledata::kDemoBFightWalkFrames).thumbLY, 0);
    EXPECT_EQ(stateAt(sampledata::kDemoBFightAimFrom - 1).analog[kAnalogLeftTrigger], 0);
    uint32_t presses = 0;
    // Goes 60 frames past the last line to check that the aim is still held and that no further
    // press appears.
    for (uint32_t frame = 0; frame < lines.back().frame + 60; ++frame) {
        const platform::input::PadState state = stateAt(frame);
        if (frame >= sampledata::kDemoBFightAimFrom) {
            EXPECT_EQ(state.analog[kAnalogLeftTrigger], 255) << frame;
        }
        // A round counts on the frame where the trigger goes from 0 to pressed, so holding it over
        // several frames is still one press.
        const bool fired = state.analog[kAnalogRightTrigger] != 0 && stateAt(frame - 1).analog[kAnalogRightTrigger] == 0;
        if (fired) {
            // Press number n, counted from 0, must fall n intervals after the first.
            EXPECT_EQ(frame, sampledata::kDemoBFightFireFrom + presses * sampledata::kDemoBFightShotEvery) << presses;
        }
        presses += fired;
    }
    // The check in the loop runs only when a press is found, so a script that fires too few rounds
    // is caught here.
    EXPECT_EQ(presses, sampledata::kDemoBFightShots);
    for (const auto& line : lines) EXPECT_EQ(line.port, 0u);
}

// Where two of the arena's quads meet, they meet corner to corner: a corner
// lying part way along another quad's edge is a T-junction, whose two edges
// are drawn on lines of their own with a row of pixels between them that
// neither covers (the sky shows through where a wall stands on the ground).
TEST(DemoBArenaTest, NoQuadsCornerLiesPartWayAlongAnotherQuadsEdge) {
    const std::vector<std::vector<float>> quads = sampledata::DemoBArenaCorners();
    ASSERT_GT(quads.size(), 4u);
    struct P {
        double x, y, z;
    };
    // Corners are stored as x, y, z in a row, so corner 2 of a quad is at floats 6 to 8. The
    // values widen to double before the small tolerances below are applied.
    const auto corner = [&](size_t q, size_t c) {
        return P{quads[q][3 * c], quads[q][3 * c + 1], quads[q][3 * c + 2]};
    };
    // Junctions are collected as text and compared once at the end, so a failure lists all of
    // them.
    std::string junctions;
    for (size_t q = 0; q < quads.size(); ++q) {
        ASSERT_EQ(quads[q].size(), 12u);
        for (size_t e = 0; e < 4; ++e) {
            // Edge e runs from corner e to the next; the modulo lets edge 3 close the quad back to
            // corner 0.
            const P a = corner(q, e), b = corner(q, (e + 1) % 4);
            const P d = {b.x - a.x, b.y - a.y, b.z - a.z};
            const double length2 = d.x * d.x + d.y * d.y + d.z * d.z;
            for (size_t o = 0; o < quads.size(); ++o) {
                // The test for o != q sits in the loop condition, so a quad is not compared with
                // its own corners.
                for (size_t c = 0; o != q && c < 4; ++c) {
                    const P p = corner(o, c);
                    const P r = {p.x - a.x, p.y - a.y, p.z - a.z};
                    // t is how far along the edge the corner projects, 0 at a and 1 at b. For an
                    // edge from (0,0,0) to (10,0,0) and a corner at (4,0,0), t is 40 / 100 = 0.4
                    // and the offset from the line is 0, which is a junction.
                    const double t = (r.x * d.x + r.y * d.y + r.z * d.z) / length2;
                    const P off = {r.x - t * d.x, r.y - t * d.y, r.z - t * d.z};
                    // The distance is compared squared, so 1e-8 stands for a ten-thousandth of a
                    // unit.
                    const bool onLine = off.x * off.x + off.y * off.y + off.z * off.z < 1e-8;
                    // The ends are left out because a corner at t = 0 or 1 meets another corner,
                    // which is the permitted case. Corners beyond the ends lie on the line but not
                    // on the edge.
                    if (onLine && t > 1e-6 && t < 1 - 1e-6)
                        junctions += "quad " + std::to_string(o) + " corner " + std::to_string(c) + " on quad " +
                                     std::to_string(q) + " edge " + std::to_string(e) + "\n";
                }
            }
        }
    }
    EXPECT_EQ(junctions, "");
}

}  // namespace
