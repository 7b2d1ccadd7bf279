// The pause menu: it holds the game paused from its opening to its hidden
// step, shows the score tab first and swaps tabs with left and right, and
// START closes it with its tab.
#include <gtest/gtest.h>

#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uipausescreen.h"
#include "tests/modules/ui/uiscreensfixture.h"

namespace {

class PauseScreenTest : public test::UIScreensTest {
protected:
    static UIPauseScreen& Pause() { return UIPauseScreen::GetSingleton(); }
    // Opens the menu the way a player does, through the manager's START handling, so the in-game
    // mode has to be set first. The Run afterwards lets the queued open steps finish, or the tab
    // would not have its movie yet.
    void Open() {
        Manager().SetMode(UIScreenManager::MODE_IN_GAME);
        Manager().HandleInput(0, UIScreenManager::BUTTON_START);
        Run();
    }
};

TEST_F(PauseScreenTest, LeftAndRightSwapTheTabsAndStartResumes) {
    Open();
    EXPECT_EQ(LumoScreen::GetPausedCount(), 1u);
    EXPECT_TRUE(Paused());
    EXPECT_EQ(Children(&Pause()), "score");
    EXPECT_STREQ(UIScoreScreen::GetSingleton().GetPath(), "_level2");
    const struct {
        uint32_t button;
        const char* tab;
    } presses[] = {
        {UIScreenManager::BUTTON_RIGHT, "pause"},  // the objective tab's movie
        {UIScreenManager::BUTTON_RIGHT, "score"},
        {UIScreenManager::BUTTON_LEFT, "pause"},
        {UIScreenManager::BUTTON_UP, "pause"},
        {UIScreenManager::BUTTON_LEFT, "score"},
    };
    // With two tabs either direction wraps round. From score the presses give pause, score, pause,
    // pause, score: UP is ignored and leaves the objective tab open.
    for (const auto& press : presses) {
        Pause().HandleInput(0, press.button);
        Run();
        EXPECT_EQ(Children(&Pause()), press.tab) << press.button;
    }
    // Leaves the objective tab showing, so the close below also has to hide a tab other than the
    // first.
    Pause().HandleInput(0, UIScreenManager::BUTTON_RIGHT);
    Run();
    EXPECT_EQ(UIObjectiveScreen::GetSingleton().GetPredecessor(), &UIScoreScreen::GetSingleton())
        << "the swap keeps the tab it left";

    Pause().HandleInput(0, UIScreenManager::BUTTON_START);
    // The START press only queues the close; the ticks in Run carry it out and drop the paused
    // count to 0.
    EXPECT_TRUE(Paused()) << "paused until the closing steps ran";
    Run();
    EXPECT_FALSE(Paused());
    EXPECT_EQ(LumoScreen::GetPausedCount(), 0u);
    EXPECT_EQ(Children(), "");
    EXPECT_EQ(UIObjectiveScreen::GetSingleton().GetState(), LumoScreen::STATE_HIDDEN);

    // The last close left the second tab showing, so index 0 here proves that opening resets the
    // tab.
    Open();
    EXPECT_EQ(Pause().GetTabIndex(), 0);
    EXPECT_EQ(Children(&Pause()), "score") << "every opening starts on the score tab";
    EXPECT_TRUE(asserts.reports.empty()) << Messages()[0];
}

}  // namespace
