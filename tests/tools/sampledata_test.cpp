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

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class SampleRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("halden_sampledata_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(base);
        fs::create_directories(base);
        root = (base / "sample_data").string();
    }
    void TearDown() override { fs::remove_all(base); }
    // Every file under the root, as sorted "path=contents" lines.
    std::string Listing() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                lines.push_back(fs::relative(entry.path(), root).string() + "=" + Read(entry.path()) + "\n");
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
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
    EXPECT_EQ(Listing(), "map.txt=m\nmaps/a.str=new a\n");
    EXPECT_EQ(Siblings(), std::vector<std::string>{"sample_data"});
}

TEST_F(SampleRootTest, AFailureNamesTheFileAndLeavesTheOldRootWhole) {
    std::string error;
    ASSERT_TRUE(sampledata::WriteRoot(root, {{"map.txt", Bytes("old")}}, &error));
    // "maps" is a file, so nothing can be written below it.
    const std::vector<SampleFile> files = {{"maps", Bytes("x")}, {"maps/demoA/demoA.str", Bytes("y")}};
    EXPECT_FALSE(sampledata::WriteRoot(root, files, &error));
    EXPECT_EQ(error, "cannot write " + (fs::path(root) / "maps/demoA/demoA.str").string());
    EXPECT_EQ(Listing(), "map.txt=old\n");
    EXPECT_EQ(Siblings(), std::vector<std::string>{"sample_data"});
}

TEST_F(SampleRootTest, TheArchiveRootHoldsEveryFileUnderItsArchiveName) {
    const std::vector<SampleFile> archive =
        sampledata::ArchiveRoot({{"maps/demoA/demoA.str", Bytes("level")}, {"map.txt", Bytes("list")}});
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive[0].path, "HALDEN.ZPK");
    const std::string bytes(archive[0].bytes.begin(), archive[0].bytes.end());
    EXPECT_EQ(bytes.substr(0, 4), "BIGF");
    EXPECT_NE(bytes.find(std::string("maps\\demoA\\demoA.str\0", 21)), std::string::npos);
    EXPECT_EQ(bytes.find("maps/"), std::string::npos);
    EXPECT_NE(bytes.find("levellist"), std::string::npos);  // the entries' bytes, in order
}

TEST_F(SampleRootTest, FontFilesComeUnderFontsInNameOrderAndANamelessDirectoryFails) {
    const fs::path fonts = base / "fonts";
    fs::create_directories(fonts / "sub");
    for (const char* name : {"tsa16.png", "terminal6.met", "tsa16.met"}) std::ofstream(fonts / name) << name;
    std::vector<SampleFile> files = {{"map.txt", Bytes("m")}};
    std::string error;
    ASSERT_TRUE(sampledata::FontFiles(fonts.string(), &files, &error)) << error;
    std::string listing;
    for (const SampleFile& file : files) listing += file.path + "=" + std::string(file.bytes.begin(), file.bytes.end()) + "\n";
    EXPECT_EQ(listing, "map.txt=m\nfonts/terminal6.met=terminal6.met\nfonts/tsa16.met=tsa16.met\nfonts/tsa16.png=tsa16.png\n");

    for (const fs::path& directory : {base / "missing", base / "empty"}) {
        fs::create_directories(base / "empty");
        std::vector<SampleFile> none;
        EXPECT_FALSE(sampledata::FontFiles(directory.string(), &none, &error)) << directory;
        EXPECT_EQ(error.rfind("no fonts in " + directory.string(), 0), 0u) << error;
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(SampleRootTest, TheFrontEndsUiNamesAMissingFontSourceAndLeavesTheFilesAlone) {
    std::vector<SampleFile> files = {{"flow/flow.flo", Bytes("old flow")}};
    std::string error;
    const std::string fonts = (base / "nowhere").string();
    EXPECT_FALSE(sampledata::FrontEndUiFiles((base / "ui").string(), fonts, &files, &error));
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
    EXPECT_EQ(lines[2].frame, sampledata::kDemoBWalkFrom + 120);
    EXPECT_EQ(lines[2].state.thumbLY, 0);
    for (const auto& line : lines) EXPECT_EQ(line.port, 0u);
}

}  // namespace
