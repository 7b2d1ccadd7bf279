/*
 * Checks that a flow image built by FlowFileWriter reads back entry by entry, and that a faulty
 * one is refused as a whole with a stated reason. Sample builds a small flow and keeps the
 * reference of each entry; the tests turn it into bytes with Write, alter it through the writer or
 * through Patch, and pass it to LoadImage or, by way of a drive, to Load. The outcome is read from
 * the database's accessors, its load fault and the report text the fixture collects.
 */
#include "system/gameflowdatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "tools/flowwriter/flowwriter.h"

namespace {

// Overwrites four bytes in little-endian order: 0x10000000 at 8 leaves 00 00 00 10 in bytes 8 to
// 11. The vector is not grown, so at + 3 must lie inside it.
void Patch(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class GameFlowDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    // TearDown runs before the fixture's members are destroyed, so the target registered in SetUp
    // is still alive during this call.
    void TearDown() override { ReportInit(); }

    std::string Reports() const {
        return reports.Text();
    }

    // Root menu [screen, map A], game 0 with one mission [map B], one upgrade.
    FlowFileWriter Sample() {
        // Entries are numbered in the order they are added, and the fault texts use those numbers:
        // screen 0, mapA 1, menu 2, mapB 3, mission 4, game 5. Adding another entry in between
        // would shift the numbers and table offsets the tests below expect.
        FlowFileWriter w;
        screen = w.AddEntry(eENTRY_TYPE_SCREEN, "title\r\nscreen");
        mapA = w.AddMap("A", "maps\\a", "a.str b.str");
        menu = w.AddMenu("root", {screen, mapA});
        mapB = w.AddMap("B", "maps\\b", "");
        mission = w.AddMission("first", 7, {mapB});
        game = w.AddGame("story", 0, {mission});
        w.SetRootMenu(menu);
        w.AddUpgrade("armour", 3, {{"vest", "helmet"}});
        return w;
    }

    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    GameFlowDatabase db;
    FlowFileWriter::Ref screen = 0, mapA = 0, menu = 0, mapB = 0, mission = 0, game = 0;
};

TEST_F(GameFlowDatabaseTest, WrittenFlowReadsBackThroughTheEntries) {
    FlowFileWriter w = Sample();
    const std::vector<uint8_t> bytes = w.Write();
    ASSERT_TRUE(db.LoadImage("flow.flo", bytes.data(), static_cast<uint32_t>(bytes.size())));

    const GameFlowEntry* root = db.GetRootMenu();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetType(), eENTRY_TYPE_MENU);
    ASSERT_EQ(root->NumEntries(), 2);
    EXPECT_STREQ(root->GetEntry(0)->GetName(), "title\r\nscreen");
    EXPECT_STREQ(root->GetEntry(1)->GetMapName(), "maps\\a");
    EXPECT_STREQ(root->GetEntry(1)->GetStartStream(), "a.str b.str");
    // The menu has entries 0 and 1, so index 2 is the first one out of range: the call asserts and
    // still returns null.
    EXPECT_EQ(root->GetEntry(2), nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"entIdx >= 0 && entIdx < nEntries"}));

    const GameFlowEntry* story = db.GetGame(0);
    ASSERT_NE(story, nullptr);
    ASSERT_EQ(story->NumMissions(), 1);
    const GameFlowEntry* first = story->GetMission(0);
    EXPECT_STREQ(first->GetName(), "first");
    EXPECT_EQ(db.GetMissionIndex(first), 0);
    EXPECT_STREQ(first->GetEntry(0)->GetMapName(), "maps\\b");
    EXPECT_EQ(db.GetGame(1), nullptr);

    GameFlowUpgrade upgrade{};
    ASSERT_EQ(db.GetNumUpgrades(), 1);
    ASSERT_TRUE(db.GetUpgrade(0, &upgrade));
    EXPECT_STREQ(upgrade.text, "armour");
    EXPECT_EQ(upgrade.numItems, 1);
    // The root menu is a valid entry but no mission, which gives -1 and a report rather than an
    // assertion.
    EXPECT_EQ(db.GetMissionIndex(root), -1);
    EXPECT_NE(Reports().find("Mission not found in\tcurrent\tgame flow"), std::string::npos);
}

TEST_F(GameFlowDatabaseTest, LoadsTheFileFromTheDataDrive) {
    test::TempDrives drives;
    test::EngineStreamModules modules;
    ASSERT_TRUE(modules.Opened());
    test::ConsoleFileSystem fs;
    FlowFileWriter w;
    // The map is neither put in a menu nor made part of a game, so the flow loads while
    // GetRootMenu and GetGame(0) both give null.
    w.AddMap("only", "m", "");
    const std::vector<uint8_t> bytes = w.Write();
    ASSERT_TRUE(drives.Write('D', "flow/flow.flo", std::string(bytes.begin(), bytes.end())));

    // The failing load comes first, so that the successful one can show that it clears the fault
    // text left behind.
    EXPECT_FALSE(db.Load("flow\\missing.flo"));
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(db.GetLoadFault(), "the file could not be opened");
    ASSERT_TRUE(db.Load("flow\\flow.flo"));
    EXPECT_EQ(db.GetLoadFault(), "");
    EXPECT_EQ(db.GetImageSize(), bytes.size());
    EXPECT_EQ(db.GetRootMenu(), nullptr);
    EXPECT_EQ(db.GetGame(0), nullptr);
}

TEST_F(GameFlowDatabaseTest, VersionOtherThanOneIsRefused) {
    FlowFileWriter w = Sample();
    w.SetVersion(2);
    const std::vector<uint8_t> bytes = w.Write();
    EXPECT_FALSE(db.LoadImage("flow.flo", bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(db.GetRootMenu(), nullptr);
    EXPECT_NE(Reports().find("Found Gameflow\tVersion\t2.\tExpected 1\n"), std::string::npos);
}

TEST_F(GameFlowDatabaseTest, UnreferencedBadTypeIsSkippedButADesignatedOneRefusesTheFile) {
    FlowFileWriter w = Sample();
    // Nothing lists this entry yet, so its unknown type 9 costs only a report and the load
    // succeeds.
    const FlowFileWriter::Ref odd = w.AddEntry(9, "odd");
    std::vector<uint8_t> bytes = w.Write();
    ASSERT_TRUE(db.LoadImage("flow.flo", bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_NE(Reports().find("Bad Entry Type, skipping\tentry"), std::string::npos);

    // The menu's second slot now names the odd entry, hence "entry 2, list slot 1". The database
    // was loaded a moment ago, so IsLoaded also shows that a refusal does not leave the earlier
    // flow in place.
    w.SetList(menu, {screen, odd});
    bytes = w.Write();
    EXPECT_FALSE(db.LoadImage("flow.flo", bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_NE(Reports().find("flow.flo: entry 2, list slot 1: entry at"), std::string::npos);
}

// Each fault refuses the whole file with a report naming the file and field.
TEST_F(GameFlowDatabaseTest, CorruptImagesAreRefusedWithTheField) {
    FlowFileWriter w = Sample();
    const std::vector<uint8_t> good = w.Write();
    const uint32_t menuAt = w.OffsetOf(menu);
    const uint32_t mapAt = w.OffsetOf(mapA);
    const uint32_t gameAt = w.OffsetOf(game);
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Each case overwrites one 32-bit field of the intact image. Offsets below 40 lie in the
    // header; the six slots of the entry table follow at 40 to 63. Several values sit right at a
    // limit: a text at offset size has no byte left to read, and a list of two 4-byte slots
    // starting at size - 4 overruns the end by four bytes. Raising the game's count from 1 to 3
    // leaves slot 0 good, so the fault is found at slot 1.
    struct Case {
        uint32_t at;
        uint32_t value;
        const char* field;
    } cases[] = {
        {4, 42, "entry table: offset 0x2A is not 4-aligned"},
        {8, 0xFFFFFFFFu, "entry table: count -1 is negative"},
        {8, 0x10000000u, "entry table: 268435456 entries at 0x28 run past the end"},
        {40, 0, "entry table slot 0: offset 0x0"},
        {44, menuAt, "entry table: the entry at"},  // listed twice
        {mapAt + 4, size, "entry 1: text at"},
        {mapAt + 8, size + 8, "entry 1: text at"},
        {menuAt + 8, size - 4, "entry 2: 2 entries at"},
        {menuAt + 12, 0x7FFFFFFF, "entry 2: 2147483647 entries"},
        {gameAt + 16, 3, "entry 5, list slot 1: 0x"},
        {36, mapAt, "root menu: entry at"},
        {36, 8, "root menu: 0x8 is not an entry"},
        {12 + 0, 0, "game table: 1 entries at offset 0"},
        {28, size, "upgrade table: 1 entries at"},
        {0, 1, nullptr},  // a no-op patch reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field ? c.field : "unchanged");
        // Without this, a message from an earlier case could satisfy the search for the current
        // one.
        reports.writes.clear();
        std::vector<uint8_t> bytes = good;
        Patch(&bytes, c.at, c.value);
        const bool loaded = db.LoadImage("flow.flo", bytes.data(), size);
        EXPECT_EQ(loaded, c.field == nullptr);
        EXPECT_EQ(db.IsLoaded(), loaded);
        if (c.field != nullptr) {
            EXPECT_NE(Reports().find(std::string("flow.flo: ") + c.field), std::string::npos)
                << Reports();
            // The refusal's reason is kept for whoever needs the file.
            EXPECT_EQ(db.GetLoadFault().rfind(c.field, 0), 0u) << db.GetLoadFault();
            EXPECT_NE(Reports().find("flow.flo: " + db.GetLoadFault() + "\n"), std::string::npos);
        } else {
            EXPECT_EQ(db.GetLoadFault(), "");
        }
    }
    // A game table slot that names a mission, and a short file.
    std::vector<uint8_t> bytes = good;
    // The game table follows the entry table, 40 + 4 * 6 = 64, so this replaces its only slot.
    Patch(&bytes, 40 + 4 * 6, w.OffsetOf(mission));
    EXPECT_FALSE(db.LoadImage("flow.flo", bytes.data(), size));
    EXPECT_NE(Reports().find("game table slot 0: entry at"), std::string::npos);
    // The header takes 40 bytes, so 39 is the longest length that cannot hold it.
    EXPECT_FALSE(db.LoadImage("flow.flo", good.data(), 39));
    EXPECT_NE(Reports().find("flow.flo: header: 39 bytes"), std::string::npos);
}

}  // namespace
