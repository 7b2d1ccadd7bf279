/*
 * Runs the debug front end inside a started shell and checks the menu items it adds, how map list
 * text turns into map items or a start map, what selecting a map hands over, and how the map page
 * looks. The tests create the front end with a bare new and reach it through its singleton;
 * ResetLevelState() takes it down again. A map.txt has to be on the drive before the front end is
 * created, because its items are there as soon as the constructor returns. The last test needs no
 * front end and works on the checkpoint and NPC items directly.
 */
#include "system/debugfrontend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/mainloop/network.h"
#include "modules/checkpoint/checkpoint.h"
#include "tests/support/configuration.h"
#include "tests/support/debugmenutext.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/src/qvcamera.h"

namespace {

class DebugFrontEndTest : public test::ShellTest {
protected:
    // The front end has to go while the shell is still up, so the base class comes last. The start
    // index is static and would otherwise carry over into the next test.
    void TearDown() override {
        ResetLevelState();
        Checkpoint::SetStartIndex(0);
        ShellTest::TearDown();
    }
    static DebugMenu* Maps() {
        DebugMenu* top = DebugMenuManager::GetSingleton().GetTopMenu();
        // The cast is unchecked and relies on this title belonging to a sub-menu; a missing item
        // stays null through it.
        auto* item = static_cast<DebugMenuItemSubMenu*>(top->FindItem("maps from map.txt"));
        return item != nullptr ? item->GetSubMenu() : nullptr;
    }
    // "title:folder:streams" of each map item.
    static std::string Items() {
        std::string out;
        DebugMenu* maps = Maps();
        // A missing sub-menu gives the same empty string as an empty one, so a test that must tell
        // them apart checks Maps() itself.
        for (uint32_t i = 0; maps != nullptr && i < maps->GetNumItems(); ++i) {
            auto* item = static_cast<DebugMenuItemMap*>(maps->GetItem(i));
            out += std::string(item->GetName().c_str()) + ":" + item->GetFolder() + ":" + item->GetStreamList() + " ";
        }
        return out;
    }
};

TEST_F(DebugFrontEndTest, TheMenuHoldsItsItemsInOrderAndGoesWithTheFrontEnd) {
    Start();
    DebugMenu* top = DebugMenuManager::GetSingleton().GetTopMenu();
    // Counted first, so that the test holds whatever the top menu already contains.
    const uint32_t before = top->GetNumItems();
    new DebugFrontEnd;
    std::vector<std::string> titles;
    for (uint32_t i = 0; i < top->GetNumItems(); ++i) titles.push_back(top->GetItem(i)->GetName().c_str());
    ASSERT_EQ(titles.size(), before + 6);
    EXPECT_EQ(titles[0], "");  // the link status, priority 4
    // This item's name is empty; its text comes only through GetDisplayName.
    String status;
    top->GetItem(0)->GetDisplayName(status);
#if !defined(HALDEN_FINAL)
    EXPECT_STREQ(status.c_str(), NetworkGetStatusText());  // read live, not copied
#else
    EXPECT_STREQ(status.c_str(), "");  // Final has no network link
#endif
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the rest of the title open.
    EXPECT_EQ(std::string(top->GetItem(1)->GetName().c_str()).rfind("Build version: ", 0), 0u);
    EXPECT_EQ(titles[3], "maps from map.txt");
    EXPECT_EQ(titles[4], "Checkpoint");
    EXPECT_EQ(titles[5], "Spawn NPCs");
    EXPECT_TRUE(DebugMenuManager::GetSingleton().IsActive());
    EXPECT_FALSE(DebugMenuManager::GetSingleton().IsToggleEnabled());
    EXPECT_EQ(Items(), "");  // no map.txt: an empty sub-menu

    // Called here and not left to TearDown, so that the removal of the items and the return of the
    // toggle can be checked.
    ResetLevelState();
    EXPECT_EQ(DebugFrontEnd::GetSingletonPtr(), nullptr);
    EXPECT_EQ(top->GetNumItems(), before);
    // The retail game never enables it.
    EXPECT_EQ(DebugMenuManager::GetSingleton().IsToggleEnabled(), test::kDevelopmentTools);
}

// The cases fix these rules: option names and the end mark ignore case, options come in either
// order, and a missing or empty folder falls back to the title. A line may end in a lone carriage
// return. A star with a name picks the start map and ends the list, so "c" after "* level02" is
// not listed; a star alone is skipped.
TEST_F(DebugFrontEndTest, MapListLines) {
    struct Case {
        const char* text;
        const char* items;
        const char* picked;  // "folder:streams" of a start map
    } cases[] = {
        {"level01 /FOLDER maps\\level01 /STREAMLIST a.str b.str\r\n", "level01:maps\\level01:a.str b.str ", ":"},
        {"a\r\nb /folder f\r\n* level02\r\nc\r\n", "a:a: b:f: ", "level02:"},
        {"a\n/--eNd--\nb\n", "a:a: ", ":"},
        {"a /STREAMLIST x.str y.str /FOLDER fa\nb /FOLDER\n", "a:fa:x.str y.str b:b: ", ":"},
        {"*\nc\r* d /STREAMLIST s.str", "c:c: ", "d:s.str"},
        {"", "", ":"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* frontEnd = new DebugFrontEnd;
        // ReadMapList gets no length, so the text ends at the string's closing zero; the copy
        // keeps the case's literal out of its reach.
        std::string text = c.text;
        frontEnd->ReadMapList(text.data(), Maps());
        EXPECT_EQ(Items(), c.items);
        EXPECT_EQ(frontEnd->GetMapName() + ":" + frontEnd->GetStreamList(), c.picked);
        // Each case needs a new front end with an empty list, or items would pile up from one case
        // to the next.
        ResetLevelState();
    }
}

TEST_F(DebugFrontEndTest, PickingAMapFromTheFileHandsItOver) {
    ASSERT_TRUE(drives.Write('D', "map.txt", "one /FOLDER maps\\one /STREAMLIST o.str\r\ntwo\r\n"));
    Start();
    new DebugFrontEnd;
    EXPECT_EQ(Items(), "one:maps\\one:o.str two:two: ");
    Maps()->GetItem(0)->Select();
    // The map name handed over is the folder, not the title "one".
    EXPECT_EQ(DebugFrontEnd::GetSingleton().GetMapName(), "maps\\one");
    EXPECT_EQ(DebugFrontEnd::GetSingleton().GetStreamList(), "o.str");
}

// Golden: blue dimmed, "/Main/maps from map.txt", demoA (cursor), demoB, help line without "Exit: Start".
TEST_F(DebugFrontEndTest, TheMapPageOverTheSampleDataMatchesItsGolden) {
    // A fatal assertion leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    const auto write = [this](const std::vector<sampledata::SampleFile>& files) {
        for (const sampledata::SampleFile& file : files)
            ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
    };
    // The sample data's fonts in place of the start-up stand-ins, whose one
    // outline glyph would leave the page without text.
    std::vector<sampledata::SampleFile> fonts;
    std::string error;
    ASSERT_TRUE(sampledata::FontFiles(HALDEN_SAMPLE_FONTS_DIR, &fonts, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(write(fonts));
    Start();
    const std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
    ASSERT_FALSE(files.empty()) << error;
    ASSERT_NO_FATAL_FAILURE(write(files));
    // Without its start mark, which loads demoA at once and ends the list,
    // the sample map list stays on the page as a person sees it.
    std::string maps = drives.Read('D', "map.txt");
    // Makes sure that the two characters cut off below are the start mark and not part of a title.
    ASSERT_EQ(maps.rfind("* ", 0), 0u);
    ASSERT_TRUE(drives.Write('D', "map.txt", maps.substr(2)));
    new DebugFrontEnd;
    ASSERT_NE(Maps(), nullptr);
    EXPECT_EQ(Items(), "demoA:maps\\demoA:demoA.str demoB:maps\\demoB:demoB.str ");
    DebugMenuManager::GetSingleton().GetTopMenu()->FindItem("maps from map.txt")->Select();
    ASSERT_EQ(DebugMenuManager::GetSingleton().GetCurrMenu(), Maps());
    // Takes the picture when the raster is about to be shown, with the page already drawn. The
    // destructor unlinks it, so no message reaches a handler that is gone.
    struct Capture : CEventHandler {
        Capture() { LinkMsg(iMsgPreShowRaster, nullptr); }
        ~Capture() override { UnLinkMsg(iMsgPreShowRaster); }
        void HandleEvents(const CMsg&) override { image = test::CaptureRenderTarget(); }
        test::Image image;
    } capture;
    // Nothing of the front end draws a picture: a plain one to dim.
    QvRGBA background = {0x40, 0x80, 0xC0, 0xFF};
    ASSERT_NE(MainLoop::Render::GetCamera(), nullptr);
    QvCameraClear(MainLoop::Render::GetCamera(), &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    // Runs the frame that sends the message, so the image is filled once this returns.
    QVS::Render::Poll();
    EXPECT_TRUE(test::MatchesGolden("debug_frontend_maps", capture.image));
}

TEST_F(DebugFrontEndTest, CheckpointAndSpawnItems) {
    Start();
    DebugMenuItemCheckpoint checkpoint(3);
    EXPECT_EQ(test::ValueText(checkpoint), "<default>");
    EXPECT_FALSE(checkpoint.CanDecrement());
    // The argument is the number of steps, so 0 leaves the index where it was.
    checkpoint.Increment(0);
    EXPECT_EQ(Checkpoint::GetStartIndex(), 0u);
    checkpoint.Increment(2);
    EXPECT_EQ(test::ValueText(checkpoint), "2");
    // Five steps down from 2 stop at 0 and do not wrap round.
    checkpoint.Decrement(5);
    EXPECT_EQ(Checkpoint::GetStartIndex(), 0u);

    // Start-up registered the class; the switch takes it out and puts back
    // the same entry.
    ClassInfo registered = {};
    // Copied before the switch is touched, to compare with the entry that is put back.
    ASSERT_TRUE(CClassFactory::GetClassInfo("NPCGuard", &registered));
    DebugMenuItemSpawnNPCs spawn(3);
    EXPECT_EQ(test::ValueText(spawn), "true");
    // "true" is the upper end of the switch: Select flips it, and Increment leads from "false"
    // back to "true".
    EXPECT_FALSE(spawn.CanIncrement());
    spawn.Select();
    EXPECT_EQ(test::ValueText(spawn), "false");
    EXPECT_FALSE(CClassFactory::IsRegistered("NPCGuard"));
    spawn.Increment(1);
    EXPECT_TRUE(CClassFactory::IsRegistered("NPCGuard"));
    ClassInfo restored = {};
    ASSERT_TRUE(CClassFactory::GetClassInfo("NPCGuard", &restored));
    // Being registered again is not enough: an entry with another create function or size would
    // fail here.
    EXPECT_EQ(restored.m_pCreateFn, registered.m_pCreateFn);
    EXPECT_EQ(restored.m_size, registered.m_size);
}

}  // namespace
