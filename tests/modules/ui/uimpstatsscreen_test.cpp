// The multiplayer overlays: what each opener sets up, the statistics and
// score column they send in order, their position over the player's
// viewport, who closes them, and what closing does.
#include <gtest/gtest.h>

#include <string>

#include "modules/ui/uimpstatsscreen.h"
#include "modules/ui/uimpupgradescreen.h"
#include "tests/modules/ui/uiscreensfixture.h"

namespace {

class MPStatsScreenTest : public test::UIScreensTest {
protected:
    void SetUp() override {
        UIScreensTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the manager is used.
        if (HasFatalFailure()) return;
        Manager().SetMode(UIScreenManager::MODE_MULTIPLAYER);
        Run();
    }
    // Looks at the last child only. The result is null when there are no children or when the last
    // one is another kind of screen, such as the upgrade screen.
    static UIMPStatsScreen* Overlay() {
        const auto& children = Manager().GetChildren();
        return children.empty() ? nullptr : dynamic_cast<UIMPStatsScreen*>(children.back());
    }
    // Flattens an overlay's settings into one line, so a whole setup is compared with a single
    // string. "pads" lists the controllers whose button 0 the overlay listens to, which can be
    // more than the one controller after "c".
    static std::string Setup(const UIMPStatsScreen* o) {
        std::string listening;
        for (uint32_t c = 0; c < 4; ++c)
            if (o->GetListener().Wants(c, 0)) listening += std::to_string(c);
        return std::string(o->GetMovieName()) + " " + o->GetPath() + " c" + std::to_string(o->GetController()) +
               " pads" + listening + " p" + std::to_string(o->GetPlayer()) + " close" +
               std::to_string(o->GetCloseButton()) + " mode" + std::to_string(o->GetStatsMode()) +
               (o->Pauses() ? " pauses" : "") + (o->Respawns() ? " respawns" : "") + " [" + o->GetTitle() + "] [" +
               o->GetInfoText() + "]";
    }
};

TEST_F(MPStatsScreenTest, EachOpenerSetsUpItsOverlay) {
    // Player numbers count from 0 and the texts from 1, so winner 1 reads "Player 2 Wins!". Player
    // 9 falls back to controller 0 and _level5, yet keeps 9 as its player number. The standings
    // use controller 4, outside the four pads, and listen to all of them.
    const struct {
        void (*open)();
        const char* setup;
    } cases[] = {
        {[] { UIMPStatsScreen::ShowPauseOverlay(2); },
         "mpstats _level10 c2 pads0123 p-1 close0 mode0 pauses [Paused] [Press START to resume]"},
        {[] { UIMPStatsScreen::ShowDeathOverlay(1); },
         "mppause _level7 c1 pads1 p1 close6 mode1 respawns [Dead] [Press A to respawn]"},
        {[] { UIMPStatsScreen::ShowDeathOverlay(9); },
         "mppause _level5 c0 pads0 p9 close6 mode1 respawns [Dead] [Press A to respawn]"},
        {[] { UIMPStatsScreen::ShowGameStandings(1); },
         "mpstats _level11 c4 pads0123 p-1 close6 mode2 pauses [Game Standings] [Player 2 Wins! Press A to continue]"},
        {[] { UIMPStatsScreen::ShowTournamentStandings(0); },
         "mpstats _level11 c4 pads0123 p-1 close6 mode3 pauses [Tournament Standings] [Player 1 Wins! Press A to "
         "restart]"},
    };
    // With the last game set, closing the game standings does not open the upgrade screen, which
    // would otherwise add a child and a pause in the middle of the loop.
    game.lastGame = true;
    for (const auto& c : cases) {
        c.open();
        Run();
        ASSERT_NE(Overlay(), nullptr);
        EXPECT_EQ(Setup(Overlay()), c.setup);
        // Each overlay is closed before the next opens, so that its pause is given back and the
        // final count can reach 0.
        Overlay()->Close(LumoScreen::CLOSE_UNLOAD);
        Run();
    }
    EXPECT_EQ(LumoScreen::GetPausedCount(), 0u);
    EXPECT_TRUE(asserts.reports.empty()) << Messages()[0];
}

TEST_F(MPStatsScreenTest, ShownOverlaysSendTheStatisticsThenScoresPositionAndTexts) {
    // The fractions and negative numbers test the conversion: 2.9 kills are sent as 2 and -1
    // assists as 0. The banked 10 kills must not show in the game standings.
    for (int32_t p = 0; p < 4; ++p) {
        game.current[{7, p}] = static_cast<float>(p);         // deaths
        game.current[{5, p}] = 2.9f;                          // kills
        game.banked[{5, p}] = 10.0f;
        game.current[{10, p}] = -1.0f;                        // assists
        game.current[{9, p}] = p == 3 ? 1.0f : 0.0f;          // suicides
        game.points[p] = 10 * p;
    }
    UIMPStatsScreen::ShowGameStandings(2);
    Run();
    EXPECT_EQ(Calls(),
              "SetP1Deaths(0) SetP2Deaths(1) SetP3Deaths(2) SetP4Deaths(3) SetP1Kills(2) SetP2Kills(2) SetP3Kills(2) "
              "SetP4Kills(2) SetP1Assists(0) SetP2Assists(0) SetP3Assists(0) SetP4Assists(0) SetP1Suicides(0) "
              "SetP2Suicides(0) SetP3Suicides(0) SetP4Suicides(1) SetScoreType(Rank Pts) SetP1Score(0) "
              "SetP2Score(10) SetP3Score(20) SetP4Score(30) SetScreenXPosition(0) SetScreenYPosition(0) "
              "SetInfoText(Player 3 Wins! Press A to continue) SetTitle(Game Standings) ");
    Overlay()->HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    Run();
    // Throws away whatever was sent up to here, so the next checks see only the tournament
    // overlay's calls.
    Calls();
    game.lastGame = true;
    UIMPStatsScreen::ShowTournamentStandings(2);
    Run();
    // 10.0 banked plus 2.9 current is 12.9, sent as 12. The sum is taken before the fraction is
    // dropped.
    EXPECT_EQ(CallsOf("SetP1Kills"), "SetP1Kills(12) ") << "the tournament's banked totals";
    EXPECT_EQ(CallsOf("SetScoreType"), "SetScoreType(Rank Pts) ");
    Overlay()->HandleInput(3, UIScreenManager::BUTTON_ACCEPT);
    Run();
    Calls();
    UIMPStatsScreen::ShowPauseOverlay(0);
    Run();
    // The pause overlay still makes the score calls, but with empty arguments.
    EXPECT_EQ(CallsOf("SetScoreType"), "SetScoreType() ");
    EXPECT_EQ(CallsOf("SetP4Score"), "SetP4Score() ");
}

TEST_F(MPStatsScreenTest, TheDeathOverlaySitsOverThePlayersViewport) {
    game.viewports = true;
    game.viewport[1][0] = 320;  // x, y, parent width, parent height
    game.viewport[1][1] = 240;
    game.viewport[1][2] = 640;
    game.viewport[1][3] = 480;
    UIMPStatsScreen::ShowDeathOverlay(1);
    Run();
    // The offset is scaled from the parent's size to the stage: 320 * 512 / 640 = 256 and 240 *
    // 448 / 480 = 224. The name is matched as a prefix, so one query returns both calls.
    EXPECT_EQ(CallsOf("SetScreen"), "SetScreenXPosition(256) SetScreenYPosition(224) ");
    EXPECT_EQ(UIMPStatsScreen::StagePosition(100, 0, 512), 0) << "a parent of width 0";
    // 65536 cut to 16 bits is 0, so it takes the same path as a parent of width 0 instead of
    // dividing by it.
    EXPECT_EQ(UIMPStatsScreen::StagePosition(100, 65536, 448), 0) << "16-bit sizes";
    EXPECT_EQ(UIMPStatsScreen::StagePosition(160, 640, 512), 128);
}

TEST_F(MPStatsScreenTest, OnlyTheOwningPadsCloseButtonClosesAndClosingReleasesAndResumes) {
    UIMPStatsScreen::ShowPauseOverlay(2);
    Run();
    UIMPStatsScreen* pause = Overlay();
    // First the right button on the wrong pad, then the right pad with the wrong button. Neither
    // may close the overlay, although it listens to all four pads.
    pause->HandleInput(0, UIScreenManager::BUTTON_START);
    pause->HandleInput(2, UIScreenManager::BUTTON_ACCEPT);
    EXPECT_EQ(pause->GetState(), LumoScreen::STATE_VISIBLE);
    EXPECT_TRUE(Paused());
    pause->HandleInput(2, UIScreenManager::BUTTON_START);
    Run();
    EXPECT_EQ(Children(), "");
    EXPECT_FALSE(Paused());

    UIMPStatsScreen::ShowDeathOverlay(1);
    Run();
    EXPECT_FALSE(Paused()) << "the others play on";
    Overlay()->HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    Overlay()->HandleInput(1, UIScreenManager::BUTTON_START);
    // Nothing is released while the overlay stays open; the single release for player 1 comes with
    // the close.
    EXPECT_EQ(game.log, "");
    Overlay()->HandleInput(1, UIScreenManager::BUTTON_ACCEPT);
    Run();
    EXPECT_EQ(game.log, "release:1 ");
    EXPECT_EQ(Children(), "");
}

TEST_F(MPStatsScreenTest, ClosingTheGameStandingsOpensTheUpgradesUnlessTheTournamentIsOver) {
    for (bool last : {false, true}) {
        game.lastGame = last;
        UIMPStatsScreen::ShowGameStandings(0);
        Run();
        // Any pad may close the standings, here the last one.
        Overlay()->HandleInput(3, UIScreenManager::BUTTON_ACCEPT);
        Run();
        EXPECT_EQ(Children(), last ? "" : "mpupgrade") << last;
        if (!last) {
            EXPECT_STREQ(Manager().GetChildren()[0]->GetPath(), "_level14");
            // A count of 2 would mean that the closed standings had kept their pause.
            EXPECT_EQ(LumoScreen::GetPausedCount(), 1u) << "the upgrade screen holds the pause now";
            // The upgrade screen is closed by hand so that the second pass starts with no children
            // and no pause.
            Manager().GetChildren()[0]->Close(LumoScreen::CLOSE_UNLOAD);
            Run();
        }
    }
    // More games remain here, so the empty child list comes from the kind of overlay and not from
    // the end of the tournament.
    game.lastGame = false;
    UIMPStatsScreen::ShowTournamentStandings(0);
    Run();
    Overlay()->HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    Run();
    EXPECT_EQ(Children(), "") << "only the game standings lead on";
    EXPECT_EQ(LumoScreen::GetPausedCount(), 0u);
}

}  // namespace
