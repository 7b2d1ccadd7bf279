#pragma once

// The multiplayer game: the settings of a split-screen game for one to four
// local players (game type, weapon set, time and kill limits, feature
// switches), its rounds and tournaments of up to five rounds on two maps,
// the points and upgrade money each player earns per round and the upgrades
// bought with it, the split-screen viewports and the full-screen overlay
// that masks what no viewport covers and shows the time left.
//
// The game services make the one object for the whole run; its settings
// are edited through the "Multiplayer" debug menu it builds under the top
// menu. It runs on the running and paused ticks and, while a game runs, on
// the full-screen render. Main thread only.
//
// Failures: a player index outside 0-3 or an upgrade index outside 0-5
// answers false, "-" or 0 and changes nothing; a purchase that is not
// affordable, or of an upgrade already held, changes nothing.

#include <cstdint>

#include "common/bitflags.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenuitemholder.h"
#include "modules/checkpoint/multiplayersettings.h"
#include "modules/scoring/objectivemanager.h"

class DebugMenu;
class DebugMenuItem;
struct QvCamera;
template <typename T>
class DebugMenuItemNameValuePair;

struct MultiplayerUpgrade {
    const char* name;
    int32_t cost;
};

struct MultiplayerMap {
    const char* levelName;
    const char* streamList;
};

class MultiplayerGame : public CEventHandler,
                        public Singleton<MultiplayerGame>,
                        public ObjectiveStatusInterface,
                        public MultiplayerSettings {
public:
    enum : uint32_t { MAX_PLAYERS = 4, MAX_ROUNDS = 5, NUM_UPGRADE_SLOTS = 3, NUM_UPGRADES = 6, NUM_MAPS = 2 };
    enum MapSelection : uint32_t { MAP_SELECT_MANUAL = 0, MAP_SELECT_RANDOM = 1 };
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    static constexpr float kKillLimitDelay = 2.0f;

    // Builds the menus, resets the tournament, watches the kill metric and
    // links the running and paused ticks.
    MultiplayerGame();
    ~MultiplayerGame() override;

    // Null when there is none.
    static MultiplayerGame* GetInstance() { return GetSingletonPtr(); }

    void HandleEvents(const CMsg& msg) override;

    // A round runs from here: the time limit counts and the overlay draws.
    void StartGame();
    void StopGame();
    // One viewport per player, from the table of the player count.
    void SetUpViewports();

    uint32_t GetGameType() const override { return m_gameType; }
    uint32_t GetWeaponSet() const override { return m_weaponSet; }
    uint32_t GetNumPlayers() const override { return m_numPlayers; }
    bool IsFlagSet(uint32_t mask) const override { return m_flags.IsSet(mask); }
    bool IsMultiplayerGame() const { return m_numPlayers > 1; }
    bool IsTimeLimitEnabled() const { return m_flags.IsSet(FLAG_TIME_LIMIT); }
    bool IsLastRound() const { return m_round == m_rounds - 1; }
    bool IsRoundEndPending() const { return m_pendingWinner != -1; }
    bool IsStopped() const { return m_stopped != 0; }
    // The switches, read directly by the multiplayer managers; vehicles,
    // radar, player IDs and gadgets start on.
    BitFlags32 m_flags;

    // Upgrades.
    bool PlayerHasUpgrade(int32_t player, uint32_t upgrade) const;
    const char* GetPlayerUpgradeName(int32_t player, uint32_t slot) const;
    int32_t GetPlayerUpgradeCost(int32_t player, uint32_t slot) const;
    static const char* GetUpgradeName(uint32_t index);
    static int32_t GetUpgradeCost(uint32_t index);
    // Steps through 1 to 5 with wrap-around; 0 is never offered.
    static uint32_t GetNextUpgrade(uint32_t index);
    static uint32_t GetPreviousUpgrade(uint32_t index);
    // Drops the oldest of the three slots for the new upgrade.
    void BuyUpgrade(int32_t player, uint32_t upgrade);

    // The tournament's steps.
    bool StartTournament();
    void LoadMap(uint32_t index);
    void EndRound(int32_t winner, float delay);
    void AwardRoundPoints();
    void StartNextRound();
    void ResetTournament();
    void EndTournament();

    // The kill watch's objective: the kill limit, unless the time limit rules.
    bool IsActive() override { return true; }
    void Evaluate() override;

    // The full-screen overlay on the camera.
    void RenderFullScreen(QvCamera* camera);

    // State, for the screens and the tests.
    uint32_t GetRound() const { return m_round; }
    uint32_t GetRounds() const { return m_rounds; }
    float GetTimeLeft() const { return m_timeLeft; }
    int32_t GetPendingWinner() const { return m_pendingWinner; }
    int32_t GetPoints(int32_t player) const { return ValidPlayer(player) ? m_points[player] : 0; }
    int32_t GetMoney(int32_t player) const { return ValidPlayer(player) ? m_money[player] : 0; }
    uint32_t GetOrder(uint32_t place) const { return place < MAX_PLAYERS ? m_order[place] : 0; }
    uint32_t GetMapChoice(uint32_t round) const { return m_mapChoices[round % MAX_ROUNDS]; }
    uint32_t GetMapItemsShown() const { return m_mapItemsShown; }
    // Null once the top menu's tree took the pages along.
    DebugMenu* GetMultiplayerMenu() const { return MenusAlive() ? m_pMultiplayerMenu : nullptr; }
    DebugMenu* GetTournamentMenu() const { return MenusAlive() ? m_pTournamentMenu : nullptr; }
    static const MultiplayerMap& GetMap(uint32_t index);

    // The settings the menus edit.
    uint32_t m_gameType = GAME_DEATH_MATCH;
    uint32_t m_weaponSet = 0;
    uint32_t m_mapSelection = MAP_SELECT_MANUAL;
    uint32_t m_rounds = 0;
    uint32_t m_numPlayers = 1;
    int32_t m_timeLimit = 5;  // minutes
    int32_t m_killLimit = 5;

private:
    static bool ValidPlayer(int32_t player) { return player >= 0 && player < static_cast<int32_t>(MAX_PLAYERS); }
    static int32_t KillCount(uint32_t player);
    void BuildMenus();
    void RemoveMenus();
    // The pages live as long as the top menu's line, which owns them.
    bool MenusAlive() const { return m_topItem.Get() != nullptr; }
    void UpdateMapItems();
    void RunningTick();
    void UpdateTimeLimit();
    uint32_t RoundMap(uint32_t round) const;
    void DrawMasks(QvCamera* camera);

    uint32_t m_stopped = 1;
    uint32_t m_round = 0;
    uint32_t m_mapItemsShown = 0;
    float m_timeLeft = 0.0f;
    DebugMenuItemNameValuePair<uint32_t>* m_mapItems[MAX_ROUNDS] = {};
    uint32_t m_mapChoices[MAX_ROUNDS] = {};
    DebugMenu* m_pMultiplayerMenu = nullptr;
    DebugMenu* m_pTournamentMenu = nullptr;
    DebugMenuItemHolder<DebugMenuItem> m_topItem;  // the "Multiplayer" line of the top menu
    uint32_t m_roundOver = 0;
    float m_endDelay = 0.0f;
    uint32_t m_tournamentOver = 0;
    int32_t m_pendingWinner = -1;
    uint32_t m_order[MAX_PLAYERS] = {0, 1, 2, 3};
    int32_t m_points[MAX_PLAYERS] = {};
    int32_t m_money[MAX_PLAYERS] = {};
    uint32_t m_upgrades[MAX_PLAYERS][NUM_UPGRADE_SLOTS] = {};
    ScoreKeeper m_killWatch;
};
