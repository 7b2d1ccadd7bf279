/*
 * Plays multiplayer rounds inside a started shell and checks settings, menus, scoring, upgrades,
 * viewports and overlay. The tests mostly write the game's settings straight into its members,
 * feed kills to the ObjectiveManager and then send tick or render messages through CEventHandler,
 * as the game reacts on those. Results are read back from the game, from the current main loop's
 * map name, from the UI screens and from the draws the device recorded. A map change stops the
 * game, so each new round needs another StartGame.
 */
#include "system/multiplayergame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/time/gametime.h"
#include "lumo_layer/animationmanager.h"
#include "modules/ui/uimpstatsscreen.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/vehicleai/roadnetwork.h"
#include "platform/gfx/d3dtypes.h"
#include "system/localplayercount.h"
#include "tests/support/configuration.h"
#include "tests/support/debugmenutext.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/recyclingnew.h"
#include "tests/system/shellfixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// Starts the shell with a camera manager and running objectives, and gives the tests short ways to
// score, tick and read the standings.
class MultiplayerGameTest : public test::ShellTest {
protected:
    // BeforeStart comes ahead of Start so that a derived fixture can put files on the drive in
    // time for start-up.
    void SetUp() override {
        ShellTest::SetUp();
        BeforeStart();
        Start();
        CameraManager::Create();
        objectives().Start();
    }
    // The frame time and the player count are globals that outlive a test, so they are put back
    // here for the next one. The camera manager goes before the shell it was created on top of.
    void TearDown() override {
        g_gameTime.gameDeltaSeconds = 0.0f;
        LocalPlayerCount::Reset();
        CameraManager::Destroy();
        ShellTest::TearDown();
    }
    virtual void BeforeStart() {}
    // The newest standings overlay as "<title>: <info text>"; "" for none.
    static std::string Standings() {
        const UIScreenManager* screens = UIScreenManager::GetSingletonPtr();
        if (screens == nullptr) return "";
        std::string out;
        // There is no break, so with several overlays among the children the last one found is
        // returned.
        for (LumoScreen* child : screens->GetChildren())
            if (auto* overlay = dynamic_cast<UIMPStatsScreen*>(child))
                out = std::string(overlay->GetTitle()) + ": " + overlay->GetInfoText();
        return out;
    }
    static MultiplayerGame& game() { return MultiplayerGame::GetSingleton(); }
    static ObjectiveManager& objectives() { return ObjectiveManager::GetSingleton(); }
    // The position in the list is the player's index. Counts are added to what is there, so a test
    // that needs fresh counts restarts the objectives first.
    static void Kills(const std::vector<int32_t>& counts) {
        for (uint32_t player = 0; player < counts.size(); ++player)
            objectives().AddToMetric(eGM_ENEMY_KILLS, static_cast<float>(counts[player]), static_cast<int32_t>(player));
    }
    // The time step must be in the global before the message goes out, since the message itself
    // carries none. It stays there until the next call or TearDown.
    static void RunningTick(float seconds) {
        g_gameTime.gameDeltaSeconds = seconds;
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    }
    static void PausedTick() { CEventHandler::SendMsg(CMsg(iMsgPausedTick, uintptr_t{0})); }
    // Returns the titles in page order and checks on the way that each item has the game's own
    // menu priority.
    static std::vector<std::string> Titles(const DebugMenu* menu) {
        std::vector<std::string> titles;
        for (uint32_t i = 0; i < menu->GetNumItems(); ++i) {
            const DebugMenuItem* item = menu->GetItem(i);
            EXPECT_EQ(item->GetPriority(), MultiplayerGame::kMenuPriority);
            titles.push_back(item->GetName().c_str());
        }
        return titles;
    }
    // The game hands a new map to the current main loop, so tests that read loops->game's map name
    // have to make that loop current first.
    void InGameLoop() {
        loops->manager.SetCurrent(&loops->game);
    }

    // As a member it exists before SetUp starts the shell and is destroyed after TearDown.
    test::RecordingDevice device{32u << 20};
};

TEST_F(MultiplayerGameTest, StartsWithTheDefaultSettingsAndBuildsBothMenusInOrder) {
    const MultiplayerGame& g = game();
    EXPECT_EQ(g.GetNumPlayers(), 1u);
    EXPECT_FALSE(g.IsMultiplayerGame());
    EXPECT_EQ(g.m_timeLimit, 5);
    EXPECT_EQ(g.m_killLimit, 5);
    // The four low bits are set, and the time limit is not one of them, as the next check shows.
    EXPECT_EQ(g.m_flags.Get(), 0x0Fu);
    EXPECT_FALSE(g.IsTimeLimitEnabled());
    EXPECT_TRUE(g.IsStopped());
    EXPECT_FALSE(g.IsRoundEndPending());
    EXPECT_EQ(g.GetRounds(), 0u);

    const DebugMenu* top = DebugMenuManager::GetSingleton().GetTopMenu();
    const auto* entry = dynamic_cast<const DebugMenuItemSubMenu*>(top->FindItem("Multiplayer"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSubMenu(), g.GetMultiplayerMenu());
    EXPECT_EQ(Titles(g.GetMultiplayerMenu()),
              (std::vector<std::string>{"Players", "Game Type", "Weapon Type", "Tournament", "", "Time Limit Enabled",
                                        "Time Limit", "Max Deaths", "", "Vehicles Enabled", "Radar Enabled",
                                        "Player ID Enabled", "Gadgets Enabled", "Friendly Fire Enabled"}));
    EXPECT_EQ(Titles(g.GetTournamentMenu()),
              (std::vector<std::string>{"Start Tournament", "Tournament Rounds", "Tournament Map Select"}));
    DebugMenuItem* weapons = g.GetMultiplayerMenu()->FindItem("Weapon Type");
    EXPECT_EQ(test::ValueText(*weapons), "Default");
    weapons->Increment(30);  // one entry per step
    EXPECT_EQ(test::ValueText(*weapons), "Pistols Only");
    // Written directly because 9 lies outside the list of weapon sets. The item must then show an
    // error text and refuse to step.
    game().m_weaponSet = 9;
    EXPECT_EQ(test::ValueText(*weapons), "Error: Var in unknown state");
    EXPECT_FALSE(weapons->CanIncrement());
    g.GetMultiplayerMenu()->FindItem("Time Limit Enabled")->Select();
    EXPECT_TRUE(g.IsTimeLimitEnabled());
    DebugMenuItem* timeLimit = g.GetMultiplayerMenu()->FindItem("Time Limit");
    // An increment of 100 from 5 stops at 10 and a decrement of 100 from there stops at 2, so the
    // setting keeps to 2 to 10.
    timeLimit->Increment(100);
    EXPECT_EQ(g.m_timeLimit, 10);
    timeLimit->Decrement(100);
    EXPECT_EQ(g.m_timeLimit, 2);
}

// The top menu's tree owns the pages: replaced, it takes them along, and the
// game knows that from its line even when a new line of the same title is
// made where the old one was.
TEST_F(MultiplayerGameTest, PagesTheTreeTookAlongStayGoneWhenANewLineTakesTheOldOnesPlace) {
    DebugMenuManager& menus = DebugMenuManager::GetSingleton();
    DebugMenuItem* pOld = menus.GetTopMenu()->FindItem("Multiplayer");
    ASSERT_NE(pOld, nullptr);
    // The new page first: a page is as large as a line.
    auto* pPage = new DebugMenu("Multiplayer");
    // Set up before the old tree goes, so that the block freed with the old line is the one handed
    // to the new line below.
    test::RecycleBlockAt(pOld);
    menus.SetTopMenu(new DebugMenu("Main"));
    auto* pLine = new DebugMenuItemSubMenu(pPage, MultiplayerGame::kMenuPriority);
    test::StopRecycling();
    menus.GetTopMenu()->AddItem(pLine);
    // Without equal addresses the test would prove nothing: the point is that comparing pointers
    // alone would take the new line for the old one.
    ASSERT_EQ(static_cast<void*>(pLine), static_cast<void*>(pOld)) << "the heap gave the new line the old one's place";
    EXPECT_EQ(game().GetMultiplayerMenu(), nullptr);
    EXPECT_EQ(game().GetTournamentMenu(), nullptr);
    // With manual maps the paused tick adds a line a round to a live
    // tournament page; the old one is gone, so nothing is added anywhere.
    game().m_mapSelection = MultiplayerGame::MAP_SELECT_MANUAL;
    // Two rounds with manual maps would add two lines if the game still believed in its old
    // tournament page.
    game().m_rounds = 2;
    PausedTick();
    EXPECT_EQ(game().GetMapItemsShown(), 0u);
    EXPECT_EQ(pPage->GetNumItems(), 0u);
    EXPECT_EQ(menus.GetTopMenu()->FindItem("Multiplayer"), pLine);
}

// The paused tick brings the number of map lines into step with m_rounds, adding or removing at
// the end of the page. Changing m_rounds alone does nothing until then.
TEST_F(MultiplayerGameTest, MapItemsFollowTheRoundsOnThePausedTick) {
    DebugMenu* tournament = game().GetTournamentMenu();
    game().m_rounds = 3;
    EXPECT_EQ(tournament->GetNumItems(), 3u);  // not before the tick
    PausedTick();
    EXPECT_EQ(Titles(tournament), (std::vector<std::string>{"Start Tournament", "Tournament Rounds",
                                                            "Tournament Map Select", "Map", "Map", "Map"}));
    // Items 0 to 2 are the fixed lines and item 3 is the first round's map, so item 4 belongs to
    // round index 1, the one GetMapChoice(1) reads below.
    DebugMenuItem* second = tournament->GetItem(4);
    EXPECT_EQ(test::ValueText(*second), "Underground");
    // Select steps the line on to the next map, from choice 0 to choice 1.
    second->Select();
    EXPECT_EQ(test::ValueText(*second), "Venice");
    EXPECT_EQ(game().GetMapChoice(1), 1u);
    game().m_rounds = 1;
    PausedTick();
    EXPECT_EQ(game().GetMapItemsShown(), 1u);
    EXPECT_EQ(tournament->GetNumItems(), 4u);
    game().m_rounds = 2;
    PausedTick();
    EXPECT_EQ(game().GetMapChoice(1), 0u);  // a new item starts on the first map
    // Random maps need no lines, so both go although m_rounds is still 2.
    game().m_mapSelection = MultiplayerGame::MAP_SELECT_RANDOM;
    PausedTick();
    EXPECT_EQ(game().GetMapItemsShown(), 0u);
    EXPECT_EQ(tournament->GetNumItems(), 3u);
}

TEST_F(MultiplayerGameTest, TheTimeLimitEndsTheRoundForTheFirstOfTheMostKills) {
    game().m_flags.Set(MultiplayerGame::FLAG_TIME_LIMIT);
    // The limit is in minutes: 2 gives the 120 seconds checked below.
    game().m_timeLimit = 2;
    game().m_killLimit = 5;
    objectives().ClearScore();
    game().StartGame();
    EXPECT_TRUE(objectives().IsLevelPlayed());
    EXPECT_FLOAT_EQ(game().GetTimeLeft(), 120.0f);
    Kills({2, 5, 5, 1});  // the kill limit does not count while time rules
    EXPECT_FALSE(game().IsRoundEndPending());
    // 120 - 100 leaves 20 seconds, so the round goes on; the 21 second tick then passes the end.
    RunningTick(100.0f);
    EXPECT_FALSE(game().IsRoundEndPending());
    RunningTick(21.0f);
    // Players 1 and 2 are level on 5 kills, and the lower index wins.
    EXPECT_EQ(game().GetPendingWinner(), 1);
    EXPECT_FALSE(objectives().IsActive());
}

// Walks through two full rounds. A round ends on the kill limit, waits 2 seconds, shows its
// standings and changes the map on the tick after that; the last round goes on to the tournament
// standings and then a reset.
TEST_F(MultiplayerGameTest, ATournamentRunsItsRoundsToTheStandingsThenEndsTheGameLoop) {
    LocalPlayerCount::SetCount(2);
    game().m_numPlayers = 2;
    game().m_killLimit = 3;
    game().m_rounds = 2;
    PausedTick();
    game().GetTournamentMenu()->GetItem(4)->Select();  // round 2 on Venice
    InGameLoop();
    // The overlays' movies activate the UI layer, which wants its "base" movie in.
    Lumo::AnimationInfo* base = Lumo::AnimationManager::GetSingleton().ReserveEntry();
    ASSERT_NE(base, nullptr);
    // A reserved entry with this name and the LOADED state is enough for the UI layer to find the
    // movie; no file is read.
    std::snprintf(base->m_Name, sizeof(base->m_Name), "base");
    base->SetState(Lumo::AnimationInfo::LOADED);
    EXPECT_TRUE(game().StartTournament());
    // Each map change closes the screens; the level's load opens them again.
    UIScreenManager::GetSingleton().SetMode(UIScreenManager::MODE_MULTIPLAYER);
    // Choice 0, the line the menu shows as Underground, is the map mp_tube.
    EXPECT_STREQ(loops->game.GetMapName(), "multiplayer/mp_tube");
    EXPECT_STREQ(loops->game.GetStartStream(), "GlobalFolder.str mp_tube.str");
    game().StartGame();

    // The time limit is off, so the third kill of player 2 reaches the limit of 3 and ends the
    // round at once.
    Kills({0, 1, 3, 0});
    EXPECT_EQ(game().GetPendingWinner(), 2);
    RunningTick(1.9f);
    EXPECT_EQ(Standings(), "");  // still in the 2.0 s delay
    // 1.9 + 0.2 = 2.1 seconds passes the delay. The title counts players from 1, so index 2
    // appears as Player 3, and first place has brought 4 points.
    RunningTick(0.2f);
    EXPECT_EQ(Standings(), "Game Standings: Player 3 Wins! Press A to continue");
    EXPECT_EQ(game().GetPoints(2), 4);
    // The tick after the standings moves on to the next round without waiting for a button.
    RunningTick(0.1f);
    EXPECT_EQ(game().GetRound(), 1u);
    EXPECT_FALSE(game().IsRoundEndPending());
    // The map change leaves the kill counts as they were.
    EXPECT_FLOAT_EQ(objectives().GetMetricTotal(eGM_ENEMY_KILLS, 2), 3.0f);
    EXPECT_STREQ(loops->game.GetMapName(), "multiplayer/mp_venice");
    EXPECT_TRUE(game().IsStopped());

    UIScreenManager::GetSingleton().SetMode(UIScreenManager::MODE_MULTIPLAYER);
    game().StartGame();
    // Only player 0 scores in this round, yet the tournament standings name Player 3: they go by
    // the points of all rounds, not by the last one.
    Kills({3, 0, 0, 0});
    RunningTick(2.5f);
    // In round 1 this second tick changed the map. With both rounds played it puts up the
    // tournament standings instead, and one more tick resets the points.
    RunningTick(0.1f);
    EXPECT_EQ(Standings(), "Tournament Standings: Player 3 Wins! Press A to restart");
    RunningTick(0.1f);
    EXPECT_EQ(game().GetPoints(2), 0);  // reset
    EXPECT_TRUE(game().IsStopped());
    EXPECT_EQ(loops->game.GetNext(), MainLoopManager::IdFromName("GameMainLoop"));  // restart asked by ChangeMap
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
}

// LoadMap works on whichever loop is current. The debug front end and the game loop take a map
// name; under the front end the call leaves the map name null.
TEST_F(MultiplayerGameTest, LoadMapHandsTheMapToTheDebugFrontEndAndOnlyStopsElsewhere) {
    loops->manager.SetCurrent(&loops->debugFE);
    game().StartGame();
    game().LoadMap(1);
    EXPECT_STREQ(loops->debugFE.GetMapName(), "multiplayer/mp_venice");
    EXPECT_TRUE(game().IsStopped());
    loops->manager.SetCurrent(&loops->frontend);
    game().LoadMap(0);
    EXPECT_EQ(loops->frontend.GetMapName(), nullptr);
}

TEST_F(MultiplayerGameTest, RandomMapsStayOnTheTwoMapsWhenTheTableGivesOne) {
    // 1024 means not found, since the search runs over counter values 0 to 1023. The loop ends at
    // the first value for which RandomFloat gives 1.0 or more.
    uint32_t one = 1024;
    for (uint32_t i = 0; i < 1024 && one == 1024; ++i) {
        g_randomFloatCounter = i;
        if (RandomFloat() >= 1.0f) one = i;
    }
    ASSERT_LT(one, 1024u);
    game().m_rounds = 1;
    game().m_mapSelection = MultiplayerGame::MAP_SELECT_RANDOM;
    InGameLoop();
    // Put back to the value that was found, because each call during the search may have moved the
    // counter. Scaling 1.0 by two maps would give index 2, past the end; the test expects the last
    // map, index 1.
    g_randomFloatCounter = one;
    game().StartTournament();
    EXPECT_STREQ(loops->game.GetMapName(), "multiplayer/mp_venice");
    // TearDown does not reset this global, so the test does.
    g_randomFloatCounter = 0;
}

// There are five map choices, and round n uses choice n % 5. Round 6 therefore gets the same map
// as round 1, since 6 % 5 = 1.
TEST_F(MultiplayerGameTest, ManualChoicesRepeatPastTheFifthRound) {
    LocalPlayerCount::SetCount(2);
    // Five rounds and a paused tick are needed only to build the lines, so that the second can be
    // set to Venice. No paused tick follows the change to 0, so the choices stay as set.
    game().m_rounds = 5;
    PausedTick();
    game().GetTournamentMenu()->GetItem(4)->Select();  // round 1 (second) on Venice
    game().m_rounds = 0;  // not a tournament: rounds go on past five
    InGameLoop();
    for (uint32_t round = 1; round <= 6; ++round) {
        // With no delay the first tick shows the standings and the second changes the map.
        game().EndRound(0, 0.0f);
        RunningTick(0.1f);
        RunningTick(0.1f);
        EXPECT_EQ(game().GetRound(), round);
        EXPECT_STREQ(loops->game.GetMapName(), round % 5 == 1 ? "multiplayer/mp_venice" : "multiplayer/mp_tube")
            << round;
    }
    game().m_rounds = 0;
}

// The places bring 4, 2, 1 and 0 points. A player level with the one placed above gets the same
// points, except that second place never shares the first's 4. First place earns 20 money and the
// others 12, ties included. Equal counts are swapped while sorting, which is why {4, 4, 4, 4}
// comes out as 3, 2, 1, 0: player 3 gets 4 points and the rest 2 each.
TEST_F(MultiplayerGameTest, RoundPointsFollowTheExchangeSortAndItsTies) {
    struct Case {
        // Kills and points are indexed by player, while order is indexed by place and holds player
        // indices. In the fourth case players 2 and 3 share second place with 2 points each, and
        // player 0 in fourth gets 0, not third place's 1.
        std::vector<int32_t> kills;
        std::vector<uint32_t> order;
        std::vector<int32_t> points, money;  // per player
    } cases[] = {
        {{7, 7, 3, 0}, {1, 0, 2, 3}, {2, 4, 1, 0}, {12, 20, 12, 12}},
        {{4, 4, 4, 4}, {3, 2, 1, 0}, {2, 2, 2, 4}, {12, 12, 12, 20}},
        {{9, 3, 3, 3}, {0, 3, 2, 1}, {4, 2, 2, 2}, {20, 12, 12, 12}},
        {{0, 5, 2, 2}, {1, 3, 2, 0}, {0, 4, 2, 2}, {12, 20, 12, 12}},
        {{1, 6, 3, 1}, {1, 2, 3, 0}, {1, 4, 2, 1}, {12, 20, 12, 12}},
    };
    game().m_flags.Set(MultiplayerGame::FLAG_TIME_LIMIT);  // no kill limit while the counts go in
    for (const Case& c : cases) {
        // The second count differs in all five cases, so it is enough to tell which one failed.
        SCOPED_TRACE(c.kills[1]);
        // Points and money add up over rounds, so each case has to start from nothing.
        game().ResetTournament();
        objectives().Start();
        Kills(c.kills);
        game().EndRound(-1, 0.0f);  // keeps the counts from the kill limit
        game().AwardRoundPoints();
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(game().GetOrder(i), c.order[i]);
            EXPECT_EQ(game().GetPoints(static_cast<int32_t>(i)), c.points[i]);
            EXPECT_EQ(game().GetMoney(static_cast<int32_t>(i)), c.money[i]);
        }
    }
}

TEST_F(MultiplayerGameTest, UpgradesAreBoughtIntoThreeSlotsAndReadSafely) {
    MultiplayerGame& g = game();
    g.ResetTournament();
    objectives().Start();
    Kills({9, 0, 0, 0});
    g.EndRound(-1, 0.0f);
    // Each award pays again for the same kills: 3 x 20 = 60 for player 0 and 3 x 12 = 36 for each
    // of the others.
    for (int i = 0; i < 3; ++i) g.AwardRoundPoints();  // 60 for player 0
    // The costs are 5, 15 and 20, which takes 60 down to 20. Upgrade 4 costs another 5 and leaves
    // 15.
    g.BuyUpgrade(0, 1);
    g.BuyUpgrade(0, 2);
    g.BuyUpgrade(0, 3);
    g.BuyUpgrade(0, 3);  // held: nothing
    EXPECT_EQ(g.GetMoney(0), 20);
    g.BuyUpgrade(0, 4);
    EXPECT_EQ(g.GetMoney(0), 15);
    // The fourth purchase pushed out the oldest, so the slots moved up and now hold upgrades 2, 3
    // and 4.
    EXPECT_STREQ(g.GetPlayerUpgradeName(0, 0), "Damage +20%");
    EXPECT_STREQ(g.GetPlayerUpgradeName(0, 1), "Focus charge +20%");
    EXPECT_STREQ(g.GetPlayerUpgradeName(0, 2), "Armor +10%");
    EXPECT_FALSE(g.PlayerHasUpgrade(0, 1));  // dropped as the oldest
    EXPECT_TRUE(g.PlayerHasUpgrade(0, 4));
    // An upgrade that was dropped can be bought again. 15 - 5 = 10 pays for upgrade 5 with nothing
    // left over, and the slots then hold 4, 1 and 5.
    g.BuyUpgrade(0, 1);
    g.BuyUpgrade(0, 5);  // 10 exactly
    EXPECT_EQ(g.GetMoney(0), 0);
    EXPECT_EQ(g.GetPlayerUpgradeCost(0, 2), 10);
    // 36 - 20 - 15 = 1.
    g.BuyUpgrade(1, 3);
    g.BuyUpgrade(1, 2);
    EXPECT_EQ(g.GetMoney(1), 1);
    g.BuyUpgrade(1, 1);  // 1 < 5: nothing
    EXPECT_EQ(g.GetMoney(1), 1);
    EXPECT_FALSE(g.PlayerHasUpgrade(1, 1));

    // Stepping wraps within 1 to 5 and leaves out 0, which is the empty upgrade.
    EXPECT_EQ(MultiplayerGame::GetNextUpgrade(5), 1u);
    EXPECT_EQ(MultiplayerGame::GetPreviousUpgrade(1), 5u);
    EXPECT_EQ(MultiplayerGame::GetNextUpgrade(2), 3u);
    EXPECT_EQ(MultiplayerGame::GetPreviousUpgrade(4), 3u);
    EXPECT_EQ(MultiplayerGame::GetUpgradeCost(3), 20);
    // Outside 0-3 and 0-5: false, "-" and 0, and nothing bought.
    for (int32_t player : {-1, 4}) {
        EXPECT_FALSE(g.PlayerHasUpgrade(player, 0));
        EXPECT_STREQ(g.GetPlayerUpgradeName(player, 0), "-");
        EXPECT_EQ(g.GetPlayerUpgradeCost(player, 0), 0);
        EXPECT_EQ(g.GetPoints(player), 0);
        g.BuyUpgrade(player, 1);
    }
    EXPECT_STREQ(MultiplayerGame::GetUpgradeName(6), "-");
    EXPECT_EQ(MultiplayerGame::GetUpgradeCost(6), 0);
    // Slots run from 0 to 2, so 3 is outside even for a valid player.
    EXPECT_STREQ(g.GetPlayerUpgradeName(0, 3), "-");
    g.BuyUpgrade(2, 6);
    // The full 36 is still there, so an upgrade outside the list costs nothing.
    EXPECT_EQ(g.GetMoney(2), 36);
}

TEST_F(MultiplayerGameTest, StartingATournamentWithoutRoundsDoesNothing) {
    InGameLoop();
    game().StartGame();
    // The result is true although no tournament starts, so it does not tell a caller that one is
    // running. The game in progress is left alone and no map is handed over.
    EXPECT_TRUE(game().StartTournament());
    EXPECT_FALSE(game().IsStopped());
    EXPECT_EQ(loops->game.GetMapName(), nullptr);
}

TEST_F(MultiplayerGameTest, ViewportsComeFromTheTableOfThePlayerCount) {
    const QvRaster* screen = QvCameraGetRaster(MainLoop::Render::GetCamera());
    ASSERT_NE(screen, nullptr);
    const int32_t w = QvRasterGetWidth(screen), h = QvRasterGetHeight(screen);
    struct Case {
        uint32_t players;
        // Width and height for each view. On a 640 x 480 screen two players get 640 x 240 each,
        // while three or four get 320 x 240 each.
        std::vector<std::pair<int32_t, int32_t>> sizes;
    } cases[] = {
        {1, {{w, h}}},
        {2, {{w, h / 2}, {w, h / 2}}},
        {3, {{w / 2, h / 2}, {w / 2, h / 2}, {w / 2, h / 2}}},
        {4, {{w / 2, h / 2}, {w / 2, h / 2}, {w / 2, h / 2}, {w / 2, h / 2}}},
    };
    CameraManager& cameras = CameraManager::GetSingleton();
    for (const Case& c : cases) {
        game().m_numPlayers = c.players;
        game().SetUpViewports();
        for (uint32_t i = 0; i < c.sizes.size(); ++i) {
            const QvRaster* raster = QvCameraGetRaster(cameras.GetViewportCamera(i));
            ASSERT_NE(raster, nullptr) << c.players;
            EXPECT_EQ(QvRasterGetWidth(raster), c.sizes[i].first);
            EXPECT_EQ(QvRasterGetHeight(raster), c.sizes[i].second);
        }
    }
    // One past the allowed range: the assert is recorded by the fixture, so the test can compare
    // its text.
    game().m_numPlayers = 5;
    game().SetUpViewports();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_numPlayers >= 1 && m_numPlayers <= 4"}));
    game().m_numPlayers = 1;
}

// The overlay changes render states, the 2D metric and the camera's view window while it draws,
// and later drawing depends on all of them. The test compares them before and after the message,
// and also checks what was drawn.
TEST_F(MultiplayerGameTest, TheOverlayMasksThreePlayersAndRestoresWhatItChanged) {
    QvCamera* camera = MainLoop::Render::GetCamera();
    game().m_flags.Set(MultiplayerGame::FLAG_TIME_LIMIT);
    game().StartGame();
    // The masks are the triangle strips among the recorded draws, so counting strips counts masks.
    auto strips = [&] {
        uint32_t n = 0;
        for (const auto& draw : device.draws) n += draw.primitive == platform::gfx::D3DPT_TRIANGLESTRIP;
        return n;
    };
    // Holds what the overlay may change. The comparison is exact, floats included, because a
    // restored value must be the very one that was saved.
    struct Saved {
        int32_t states[4];
        float metric[4];
        QvV2d window;
        bool operator==(const Saved& o) const {
            return std::equal(std::begin(states), std::end(states), o.states) &&
                   std::equal(std::begin(metric), std::end(metric), o.metric) && window.x == o.window.x &&
                   window.y == o.window.y;
        }
    };
    auto take = [&] {
        Saved s{};
        const QvRenderState kStates[4] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                          qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND};
        for (int i = 0; i < 4; ++i) QvRenderStateGet(kStates[i], &s.states[i]);
        Qz2dDeviceGetMetric(&s.metric[0], &s.metric[1], &s.metric[2], &s.metric[3]);
        s.window = *QvCameraGetViewWindow(camera);
        return s;
    };
    // Two players need no mask but must still find everything restored, so both counts go through
    // the same check.
    for (uint32_t players : {2u, 3u}) {
        game().m_numPlayers = players;
        const Saved before = take();
        device.draws.clear();
        CEventHandler::SendMsg(CMsg(iMsgDoRenderFullScreen, camera));
        EXPECT_EQ(strips(), players == 3 ? 2u : 0u) << players;
        if (players == 3) {
            // 160 x 240 each, beside the centred third view: the bottom corners.
            std::vector<std::vector<float>> boxes;
            for (const auto& draw : device.draws) {
                if (draw.primitive != platform::gfx::D3DPT_TRIANGLESTRIP) continue;
                // The bounds start inside out, so the first vertex sets all four.
                float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
                for (const auto& v : draw.vertices) {
                    x0 = std::min(x0, v.reg[0][0]), x1 = std::max(x1, v.reg[0][0]);
                    y0 = std::min(y0, v.reg[0][1]), y1 = std::max(y1, v.reg[0][1]);
                }
                boxes.push_back({x0, y0, x1, y1});
            }
            // The third view is 320 wide and centred, from 160 to 480, in the lower half of the
            // screen. That leaves 0 to 160 and 480 to 640 to be covered, both from 240 down to
            // 480.
            EXPECT_EQ(boxes, (std::vector<std::vector<float>>{{0, 240, 160, 480}, {480, 240, 640, 480}}));
        }
        EXPECT_TRUE(take() == before) << players;
    }
    // A stopped game draws no overlay at all.
    game().StopGame();
    device.draws.clear();
    CEventHandler::SendMsg(CMsg(iMsgDoRenderFullScreen, camera));
    EXPECT_TRUE(device.draws.empty());
    game().m_numPlayers = 1;
}

// A start-up font with the glyph "T", so that the time's text draws.
class MultiplayerOverlayTextTest : public MultiplayerGameTest {
protected:
    // The font has to be on the drive before Start, which is why this is done here and not in the
    // test body.
    void BeforeStart() override {
        ASSERT_TRUE(drives.Write('D', "fonts/tsa16.met",
                                 "METRICS3\nn\n T\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 1 0\nclosepath\nend\n"));
    }
};

// The text starts at 0.4 of the 2D metric's width: the metric twice as wide
// for two players puts it half as far across.
TEST_F(MultiplayerOverlayTextTest, TwoPlayersHaveATwiceAsWideMetric) {
    QvCamera* camera = MainLoop::Render::GetCamera();
    game().m_flags.Set(MultiplayerGame::FLAG_TIME_LIMIT);
    game().StartGame();
    // Gives the leftmost x of all vertices drawn, or 1e9 when nothing was. That is the text's own
    // edge here, because the masks that would reach x = 0 come with three players only.
    auto textLeft = [&](uint32_t players) {
        game().m_numPlayers = players;
        device.draws.clear();
        CEventHandler::SendMsg(CMsg(iMsgDoRenderFullScreen, camera));
        float left = 1e9f;
        for (const auto& draw : device.draws)
            for (const auto& v : draw.vertices) left = std::min(left, v.reg[0][0]);
        return left;
    };
    const float one = textLeft(1);
    ASSERT_LT(one, 1e9f) << "no text drawn";
    // On a 640 wide screen the text starts near 0.4 x 640 = 256 for one player and near 128 for
    // two. One pixel of difference is allowed.
    EXPECT_NEAR(textLeft(2), one / 2.0f, 1.0f);
    game().m_flags.Clear(MultiplayerGame::FLAG_TIME_LIMIT);
    EXPECT_EQ(textLeft(1), 1e9f);  // no time limit: no text
    game().StopGame();
    game().m_numPlayers = 1;
}

}  // namespace
