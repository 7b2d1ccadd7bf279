// The upgrade screen: the rows and their mark, the unwrapped selection,
// buying, finishing, and closing once every local player has finished.
#include <gtest/gtest.h>

#include <string>

#include "modules/ui/uimpupgradescreen.h"
#include "tests/modules/ui/uiscreensfixture.h"

namespace {

class MPUpgradeScreenTest : public test::UIScreensTest {
protected:
    void SetUp() override {
        UIScreensTest::SetUp();
        if (HasFatalFailure()) return;
        // The players and their points are set before the screen opens, because opening already
        // sends them to the movie.
        game.localPlayers = 2;
        game.controllers = {0, 1};
        game.money[0] = 12;
        game.money[1] = 5;
        Manager().SetMode(UIScreenManager::MODE_MULTIPLAYER);
        screen = UIMPUpgradeScreen::Open();
        Run();
    }
    // The recorded calls are cleared first, so the checks after a press see only what that press
    // sent.
    void Press(uint32_t controller, uint32_t button) {
        calls.clear();
        screen->HandleInput(controller, button);
    }
    // Player 1's four rows as the last refresh sent them.
    std::string Rows() {
        std::string out;
        // 18 is the length of "SetP1upgradeSelect". What remains is the row number and its text,
        // such as "1(> Damage +10% (5))".
        for (const std::string& call : calls)
            if (call.compare(0, 18, "SetP1upgradeSelect") == 0) out += call.substr(18) + " ";
        return out;
    }

    // No reference is taken, so the pointer must not be used once the screen has closed and its
    // steps have run.
    UIMPUpgradeScreen* screen = nullptr;
};

TEST_F(MPUpgradeScreenTest, OpeningShowsPointsHoldingsAndTheFirstFourRows) {
    EXPECT_EQ(Children(), "mpupgrade");
    EXPECT_TRUE(Paused());
    EXPECT_EQ(CallsOf("SetP1Points") + CallsOf("SetP2Points"), "SetP1Points(12) SetP2Points(5) ");
    // A dash stands for an empty slot.
    EXPECT_EQ(CallsOf("SetP1upgrade1"), "SetP1upgrade1(-) ");
    // The ">" marks the selected row and the number in the inner brackets is the price.
    EXPECT_EQ(Rows(), "1(> Damage +10% (5)) 2(Damage +20% (15)) 3(Focus charge +20% (20)) 4(Armor +10% (5)) ");
    EXPECT_EQ(CallsOf("SetInfoText"), "SetInfoText1() SetInfoText2() SetInfoText3() SetInfoText4() ");
    // All four pads are listened to, although there are only two local players.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_TRUE(screen->GetListener().Wants(c, 7)) << c;
}

TEST_F(MPUpgradeScreenTest, TheSelectionStopsAtBothEndsAndTheRowsFollowIt) {
    // Four presses go from entry 1 to 5. Only four rows fit, so the top moves to 2 and the window
    // covers 2 to 5.
    for (int i = 0; i < 4; ++i) Press(0, UIScreenManager::BUTTON_DOWN);
    EXPECT_EQ(screen->GetSelection(0), 5);
    EXPECT_EQ(screen->GetTop(0), 2);
    EXPECT_EQ(Rows(), "1(Damage +20% (15)) 2(Focus charge +20% (20)) 3(Armor +10% (5)) 4(> Armor +20% (10)) ");
    Press(0, UIScreenManager::BUTTON_DOWN);
    EXPECT_EQ(screen->GetSelection(0), 5) << "no wrap";
    EXPECT_EQ(calls.size(), 0u) << "a refused move sends nothing";
    // Three presses go from 5 to 2, which is still the top row, so the window stays. The next one
    // reaches entry 1 and pulls the top along.
    for (int i = 0; i < 3; ++i) Press(0, UIScreenManager::BUTTON_UP);
    EXPECT_EQ(screen->GetTop(0), 2);
    Press(0, UIScreenManager::BUTTON_UP);
    EXPECT_EQ(screen->GetSelection(0), 1);
    EXPECT_EQ(screen->GetTop(0), 1);
    Press(0, UIScreenManager::BUTTON_UP);
    EXPECT_EQ(screen->GetSelection(0), 1);
    Press(7, UIScreenManager::BUTTON_DOWN);
    EXPECT_EQ(screen->GetSelection(0), 2) << "a pad of no local player acts for player 0";
}

TEST_F(MPUpgradeScreenTest, BuyingSpendsPointsRefusesRepeatsAndDropsTheOldest) {
    for (int i = 0; i < 4; ++i) Press(0, UIScreenManager::BUTTON_DOWN);
    Press(0, UIScreenManager::BUTTON_ACCEPT);  // Armor +20% for 10 of 12
    EXPECT_EQ(game.money[0], 2);
    // The 2 points left buy none of the upgrades seen here, but the player is finished only by
    // spending everything or by choosing to stop.
    EXPECT_FALSE(screen->IsDone(0));
    EXPECT_EQ(CallsOf("SetP1upgrade3"), "SetP1upgrade3(Armor +20%) ");
    EXPECT_EQ(Rows(), "") << "buying redraws no rows";
    Press(0, UIScreenManager::BUTTON_UP);
    Press(0, UIScreenManager::BUTTON_ACCEPT);  // Armor +10% for 5 of 2: refused
    EXPECT_EQ(game.money[0], 2);
    // The refused purchase still sends the holdings again, unchanged; the press had cleared the
    // earlier calls.
    EXPECT_EQ(CallsOf("SetP1upgrade3"), "SetP1upgrade3(Armor +20%) ");

    game.money[0] = 100;
    // Fills all three slots directly with entries 1, 2 and 3. Buying entry 4, still selected,
    // moves them up to 2, 3 and 4, so the first slot now shows entry 2.
    game.held[0][0] = 1;
    game.held[0][1] = 2;
    game.held[0][2] = 3;
    Press(0, UIScreenManager::BUTTON_ACCEPT);
    EXPECT_EQ(CallsOf("SetP1upgrade1") + CallsOf("SetP1upgrade3"), "SetP1upgrade1(Damage +20%) SetP1upgrade3(Armor +10%) ")
        << "the first bought drops out";
}

TEST_F(MPUpgradeScreenTest, TheScreenClosesOnceEveryLocalPlayerHasFinished) {
    Press(1, UIScreenManager::BUTTON_ACCEPT);  // player 2 spends all 5 on Damage +10%
    // 5 - 5 leaves 0 points, which finishes the player without a further button.
    EXPECT_TRUE(screen->IsDone(1));
    EXPECT_EQ(CallsOf("SetInfoText2"), "SetInfoText2(Done) ");
    Press(1, UIScreenManager::BUTTON_CANCEL);
    EXPECT_EQ(screen->GetDoneCount(), 1u) << "a finished player's input is ignored";
    // Player 1's move redraws player 2's rows too, which is how the missing mark can be seen.
    Press(0, UIScreenManager::BUTTON_DOWN);
    EXPECT_EQ(CallsOf("SetP2upgradeSelect1"), "SetP2upgradeSelect1(Damage +10% (5)) ") << "no mark once done";
    EXPECT_EQ(screen->GetState(), LumoScreen::STATE_VISIBLE);
    // START finishes player 1 with points unspent. That makes two of two local players, and the
    // close is queued.
    Press(0, UIScreenManager::BUTTON_START);
    EXPECT_EQ(screen->GetDoneCount(), 2u);
    EXPECT_TRUE(Paused()) << "until the closing steps ran";
    Run();
    EXPECT_EQ(Children(), "") << "players 3 and 4 never need to finish";
    EXPECT_FALSE(Paused());
    EXPECT_TRUE(asserts.reports.empty()) << Messages()[0];
}

}  // namespace
