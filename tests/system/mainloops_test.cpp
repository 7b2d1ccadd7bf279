#include "system/mainloops.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "system/levels.h"
#include "system/gameservices.h"
#include "tests/system/shellfixture.h"
#include "tests/support/configuration.h"

namespace {

class MainLoopsTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
    }
    static DebugMenu* Top() { return DebugMenuManager::GetSingleton().GetTopMenu(); }
};

TEST_F(MainLoopsTest, TheGameLoopsMenuItemsExitAndRestartWhenTheStreamsHaveDrained) {
    const uint32_t gameId = MainLoopManager::IdFromName("GameMainLoop");
    loops->debugFE.SetMap("m", "a.str");
    GameMainLoop& game = loops->game;
    loops->manager.SetCurrent(&game);
    game.Enter(MainLoopManager::IdFromName("DebugFEMainLoop"));
    ASSERT_NE(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(HasLevelServices());
    EXPECT_STREQ(game.GetMapName(), "m");  // kept for a restart
    ASSERT_NE(Top()->FindItem("Exit"), nullptr);
    // Queue something that is still loading: the restart waits for the cancel.
    StreamManager::GetSingleton().QueueStream("m\\late.str");
    Top()->FindItem("Restart")->Select();
    EXPECT_EQ(game.GetNext(), gameId);
    EXPECT_TRUE(StreamManager::GetSingleton().IsIdle());  // cancelled
    EXPECT_EQ(game.Update(), MAINLOOP_SWITCH);

    // A second load while the level exists builds nothing.
    LoadLevel(gameId, nullptr, nullptr);
    EXPECT_EQ(ReportsWith({"loading map"}), "SinglePlayerLevel::SinglePlayerLevel loading map m\n|");

    game.Exit();
    EXPECT_EQ(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    EXPECT_FALSE(HasLevelServices());
    EXPECT_EQ(Top()->FindItem("Exit"), nullptr);
    EXPECT_EQ(Top()->FindItem("Restart"), nullptr);

    // Re-entered under its own id: the level is rebuilt from its own strings.
    game.Enter(gameId);
    EXPECT_EQ(ReportsWith({"loading map"}), "SinglePlayerLevel::SinglePlayerLevel loading map m\n|"
                                            "SinglePlayerLevel::SinglePlayerLevel loading map m\n|");
    game.Exit();
}

// The page that holds the loop's items owns them: a page deleted while the
// level runs (as a replaced tree is) takes them with it, and the loop's exit
// deletes nothing twice; items taken off without being deleted are the loop's.
TEST_F(MainLoopsTest, TheGameLoopsItemsAreDeletedOnceWhateverHoldsThem) {
    loops->debugFE.SetMap("m", "a.str");
    GameMainLoop& game = loops->game;
    loops->manager.SetCurrent(&game);
    const uint32_t from = MainLoopManager::IdFromName("DebugFEMainLoop");
    const auto moveToOwnPage = [] {
        auto* page = new DebugMenu("page");
        for (const char* name : {"Exit", "Restart"}) {
            DebugMenuItem* item = Top()->FindItem(name);
            if (item == nullptr) continue;
            Top()->RemoveItem(item, false);
            page->AddItem(item);
        }
        return page;
    };

    game.Enter(from);
    delete moveToOwnPage();
    game.Exit();

    game.Enter(from);
    Top()->RemoveItemByName("Restart", true);
    game.Exit();

    game.Enter(from);
    DebugMenuItem* exitItem = Top()->FindItem("Exit");
    ASSERT_NE(exitItem, nullptr);
    Top()->RemoveItem(exitItem, false);
    game.Exit();  // deletes the one it holds alone, and takes the other off the page

    EXPECT_EQ(Top()->FindItem("Exit"), nullptr);
    EXPECT_EQ(Top()->FindItem("Restart"), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(MainLoopsTest, ALoadWithoutAStartListCopiesNothing) {
    loops->debugFE.SetMap("m", nullptr);
    std::string map = "kept";
    std::string start = "kept";
    LoadLevel(MainLoopManager::IdFromName("DebugFEMainLoop"), &map, &start);
    EXPECT_EQ(map, "kept");
    EXPECT_EQ(start, "kept");
    ResetLevelState();
    DestroyLevelServices();
}

TEST_F(MainLoopsTest, ReinitialisingFromTheEditor) {
    reports.writes.clear();
    loops->frontend.Init(nullptr, 0);
    loops->game.Init(nullptr, 0);
    EXPECT_EQ(ReportsWith({"not implemented"}),
              "FrontendMainLoop::Init not implemented, re-load from studio does not work.\n|"
              "GameMainLoop::Init not implemented, re-load from studio not working.\n|");
    loops->initOnce.Init(nullptr, 0);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"0"}));
}

}  // namespace
