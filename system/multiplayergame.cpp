// The multiplayer game's settings, menus, rounds, tournament, upgrades and
// viewports.
#include "system/multiplayergame.h"

#include <utility>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/gun.h"
#include "modules/player/player.h"
#include "modules/ui/uimpstatsscreen.h"
#include "modules/vehicleai/roadnetwork.h"
#include "system/localplayercount.h"
#include "system/mainloops.h"

namespace {

constexpr const char* kTickFormat = "QvUInt32";
constexpr const char* kRenderFormat = "QvCamera*";

// Indexed by upgrade number, which is also what the players' slots store. Entry 0 stands for an
// empty slot and doubles as the answer for an index out of range, so it has to stay first and cost
// nothing.
constexpr MultiplayerUpgrade kUpgrades[MultiplayerGame::NUM_UPGRADES] = {
    {"-", 0},  {"Damage +10%", 5}, {"Damage +20%", 15}, {"Focus charge +20%", 20}, {"Armor +10%", 5},
    {"Armor +20%", 10},
};

constexpr MultiplayerMap kMaps[MultiplayerGame::NUM_MAPS] = {
    {"multiplayer/mp_tube", "GlobalFolder.str mp_tube.str"},
    {"multiplayer/mp_venice", "GlobalFolder.str mp_venice.str"},
};
constexpr const char* kMapLabels[MultiplayerGame::NUM_MAPS] = {"Underground", "Venice"};

struct Viewport {
    float x, y, width, height;
};
// The rectangles of n players start at entry 0, 1, 3 and 6.
constexpr Viewport kViewports[10] = {
    {0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 1.0f, 0.5f},  {0.0f, 0.5f, 1.0f, 0.5f},
    {0.0f, 0.0f, 0.5f, 0.5f},  {0.5f, 0.0f, 0.5f, 0.5f}, {0.25f, 0.5f, 0.5f, 0.5f},
    {0.0f, 0.0f, 0.5f, 0.5f},  {0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f},
};
// Indexed by the player count, so entry 0 is padding. With 3 players SetUpViewports reads
// rectangles 3, 4 and 5: two quarters on top and one centred below, which leaves a gap of a
// quarter of the width on each side of it.
constexpr uint32_t kFirstViewport[MultiplayerGame::MAX_PLAYERS + 1] = {0, 0, 1, 3, 6};

constexpr const char* kGameTypes[] = {"Death Match", "Sabotage", "Escape", "Race"};
constexpr const char* kWeaponSets[] = {"Default", "Pistols Only", "Sniper and Rockets", "Shotguns",
                                       "Rifle and Subs", "Unarmed"};
constexpr const char* kMapSelections[] = {"Manual", "Random"};

template <size_t N>
DebugMenuItemNameValuePair<uint32_t>* EnumItem(const char* title, uint32_t* pValue, const char* const (&labels)[N]) {
    // The value stored through pValue is the label's position in the array. Reordering labels
    // therefore changes what a setting means: "Manual" and "Random" must stay in the order of
    // MapSelection, and the map labels in the order of kMaps.
    auto* item = new DebugMenuItemNameValuePair<uint32_t>(title, pValue, MultiplayerGame::kMenuPriority);
    for (uint32_t i = 0; i < N; ++i) item->AddPair(labels[i], i);
    return item;
}

// Twice the next shared random value, truncated; the table holds 1.0 too,
// which would name a third map, so it is kept to the last one.
uint32_t RandomMap() {
    const auto map = static_cast<uint32_t>(RandomFloat() * 2.0f);
    return map < MultiplayerGame::NUM_MAPS ? map : MultiplayerGame::NUM_MAPS - 1;
}

// The first player with the highest value; only a strictly higher value
// replaces the leader, so ties go to the lower player number.
template <typename T>
int32_t Leader(const T (&values)[MultiplayerGame::MAX_PLAYERS], T start) {
    // Stays -1 when no value is above `start`, so the caller's start value decides whether
    // "nobody" is a possible answer.
    int32_t leader = -1;
    T best = start;
    for (int32_t i = 0; i < static_cast<int32_t>(MultiplayerGame::MAX_PLAYERS); ++i) {
        if (values[i] > best) {
            best = values[i];
            leader = i;
        }
    }
    return leader;
}

// A gun asks whether the player character holding it has an upgrade.
bool CharacterHasUpgrade(Sentient* pPlayer, uint32_t upgrade) {
    const MultiplayerGame* game = MultiplayerGame::GetInstance();
    // The controller port serves as the player index. A null holder, one that is not a BasePlayer,
    // or a missing game answers false, and PlayerHasUpgrade turns down a port outside 0-3.
    auto* pBasePlayer = pPlayer != nullptr ? Base::QueryInterface<BasePlayer>(pPlayer, BasePlayer::s_classId) : nullptr;
    return game != nullptr && pBasePlayer != nullptr &&
           game->PlayerHasUpgrade(static_cast<int32_t>(pBasePlayer->GetControllerPort()), upgrade);
}

}  // namespace

MultiplayerGame::MultiplayerGame() {
    // The query is a plain function that looks the game up on each call, so it holds no pointer to
    // this object. The destructor takes it out again.
    Gun::SetUpgradeQuery(CharacterHasUpgrade);
    m_flags.Set(FLAG_VEHICLES | FLAG_RADAR | FLAG_PLAYER_ID | FLAG_GADGETS);
    BuildMenus();
    ResetTournament();
    m_killWatch.SetParent(this);
    m_killWatch.SetMetric(eGM_ENEMY_KILLS);
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
    LinkMsg(iMsgPausedTick, kTickFormat, kMessagePriority);
}

MultiplayerGame::~MultiplayerGame() {
    Gun::SetUpgradeQuery(nullptr);
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    // This message is linked only between StartGame and StopGame, unlike the two ticks, which stay
    // linked for the object's whole life; hence the test before unlinking.
    if (IsLinkedToMsg(iMsgDoRenderFullScreen)) UnLinkMsg(iMsgDoRenderFullScreen);
    RemoveMenus();
}

void MultiplayerGame::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        RunningTick();
    } else if (msg.Id == GetMsgId(iMsgPausedTick)) {
        // The map lines follow the round count and the map selection on paused ticks only; a
        // running tick leaves the menu as it is.
        UpdateMapItems();
    } else if (msg.Id == GetMsgId(iMsgDoRenderFullScreen)) {
        if (msg.Data != 0) RenderFullScreen(reinterpret_cast<QvCamera*>(msg.Data));
    }
}

// ---- menus ----

void MultiplayerGame::BuildMenus() {
    m_pMultiplayerMenu = new DebugMenu("Multiplayer");
    m_pTournamentMenu = new DebugMenu("Tournament");
    DebugMenu& mp = *m_pMultiplayerMenu;
    DebugMenu& tournament = *m_pTournamentMenu;
    mp.AddItem(new DebugMenuItemUInt("Players", &m_numPlayers, 1, MAX_PLAYERS, 1, kMenuPriority));
    mp.AddItem(EnumItem("Game Type", &m_gameType, kGameTypes));
    mp.AddItem(EnumItem("Weapon Type", &m_weaponSet, kWeaponSets));
    tournament.AddItem(new DebugMenuItemVoidFunctor(
        "Start Tournament", VoidFunctor<bool>(this, &MultiplayerGame::StartTournament), kMenuPriority));
    tournament.AddItem(new DebugMenuItemUInt("Tournament Rounds", &m_rounds, 0, MAX_ROUNDS, 1, kMenuPriority));
    tournament.AddItem(EnumItem("Tournament Map Select", &m_mapSelection, kMapSelections));
    mp.AddItem(new DebugMenuItemSubMenu(m_pTournamentMenu, kMenuPriority));
    mp.AddItem(new DebugMenuItemSpacer(kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Time Limit Enabled", &m_flags, FLAG_TIME_LIMIT, kMenuPriority));
    mp.AddItem(new DebugMenuItemInt("Time Limit", &m_timeLimit, 2, 10, 1, kMenuPriority));
    mp.AddItem(new DebugMenuItemInt("Max Deaths", &m_killLimit, 1, 20, 1, kMenuPriority));
    mp.AddItem(new DebugMenuItemSpacer(kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Vehicles Enabled", &m_flags, FLAG_VEHICLES, kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Radar Enabled", &m_flags, FLAG_RADAR, kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Player ID Enabled", &m_flags, FLAG_PLAYER_ID, kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Gadgets Enabled", &m_flags, FLAG_GADGETS, kMenuPriority));
    mp.AddItem(new DebugMenuItemBitFlag("Friendly Fire Enabled", &m_flags, FLAG_FRIENDLY_FIRE, kMenuPriority));
    // The top menu owns the pages once their line is in it, and takes them
    // with it when it goes; the line then tells its holder.
    auto* pTopItem = new DebugMenuItemSubMenu(m_pMultiplayerMenu, kMenuPriority);
    // Held before the top menu is looked up, so that without a top menu the item still has a
    // holder through which RemoveMenus can delete it.
    m_topItem.Hold(pTopItem);
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTopMenu = menus != nullptr ? menus->GetTopMenu() : nullptr;
    ZU_CHECK(pTopMenu, );
    pTopMenu->AddItem(pTopItem);
}

void MultiplayerGame::RemoveMenus() {
    m_topItem.DeleteItem();  // takes itself out of the top menu, with the pages
    m_pMultiplayerMenu = nullptr;
    m_pTournamentMenu = nullptr;
    // The map lines sit in the tournament page and went with it, so their pointers are only
    // forgotten here; deleting them would free them twice.
    for (auto*& item : m_mapItems) item = nullptr;
    m_mapItemsShown = 0;
}

void MultiplayerGame::UpdateMapItems() {
    // Once the top menu's tree has gone, the page and item pointers are stale, so nothing below
    // may touch them.
    if (!MenusAlive()) return;
    const uint32_t wanted = m_mapSelection == MAP_SELECT_MANUAL ? (m_rounds < MAX_ROUNDS ? m_rounds : MAX_ROUNDS) : 0;
    while (m_mapItemsShown < wanted) {
        const uint32_t round = m_mapItemsShown++;
        // A line that is added starts at map 0, so choices made before a switch to random and back
        // are lost.
        m_mapChoices[round] = 0;
        m_mapItems[round] = EnumItem("Map", &m_mapChoices[round], kMapLabels);
        m_pTournamentMenu->AddItem(m_mapItems[round]);
    }
    while (m_mapItemsShown > wanted) {
        const uint32_t round = --m_mapItemsShown;
        m_pTournamentMenu->RemoveItem(m_mapItems[round], true);
        m_mapItems[round] = nullptr;
    }
}

// ---- games and viewports ----

void MultiplayerGame::StartGame() {
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->SetLevelPlayed();
    // Minutes to seconds: the default limit of 5 gives 300.
    m_timeLeft = static_cast<float>(m_timeLimit) * 60.0f;
    // StartGame may run again without a StopGame between, so the link is made only when it is not
    // there yet.
    if (!IsLinkedToMsg(iMsgDoRenderFullScreen)) LinkMsg(iMsgDoRenderFullScreen, kRenderFormat, kMessagePriority);
    m_stopped = 0;
}

void MultiplayerGame::StopGame() {
    if (IsLinkedToMsg(iMsgDoRenderFullScreen)) UnLinkMsg(iMsgDoRenderFullScreen);
    m_stopped = 1;
}

void MultiplayerGame::SetUpViewports() {
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (cameras == nullptr) return;
    // The old viewports go before the new ones are made, so a drop from 4 players to 2 leaves none
    // of the former four behind.
    cameras->DestroyViewportCameras();
    ZU_CHECK(m_numPlayers >= 1 && m_numPlayers <= 4, );
    for (uint32_t i = 0; i < m_numPlayers; ++i) {
        const Viewport& v = kViewports[kFirstViewport[m_numPlayers] + i];
        cameras->CreateViewport(i, v.x, v.y, v.width, v.height);
    }
}

const MultiplayerMap& MultiplayerGame::GetMap(uint32_t index) { return kMaps[index < NUM_MAPS ? index : 0]; }

// ---- upgrades ----

bool MultiplayerGame::PlayerHasUpgrade(int32_t player, uint32_t upgrade) const {
    if (!ValidPlayer(player)) return false;
    // An empty slot holds 0, so asking for upgrade 0 answers true while the player has a free
    // slot.
    for (uint32_t slot : m_upgrades[player])
        if (slot == upgrade) return true;
    return false;
}

const char* MultiplayerGame::GetPlayerUpgradeName(int32_t player, uint32_t slot) const {
    if (!ValidPlayer(player) || slot >= NUM_UPGRADE_SLOTS) return kUpgrades[0].name;
    return GetUpgradeName(m_upgrades[player][slot]);
}

int32_t MultiplayerGame::GetPlayerUpgradeCost(int32_t player, uint32_t slot) const {
    if (!ValidPlayer(player) || slot >= NUM_UPGRADE_SLOTS) return 0;
    return GetUpgradeCost(m_upgrades[player][slot]);
}

const char* MultiplayerGame::GetUpgradeName(uint32_t index) {
    return index < NUM_UPGRADES ? kUpgrades[index].name : kUpgrades[0].name;
}

int32_t MultiplayerGame::GetUpgradeCost(uint32_t index) { return index < NUM_UPGRADES ? kUpgrades[index].cost : 0; }

uint32_t MultiplayerGame::GetNextUpgrade(uint32_t index) {
    // 1 leads to 2 and 4 to 5; 5, 0 and anything out of range lead to 1.
    return index >= 1 && index < NUM_UPGRADES - 1 ? index + 1 : 1;
}

uint32_t MultiplayerGame::GetPreviousUpgrade(uint32_t index) {
    // 5 leads to 4 and 2 to 1; 1, 0 and anything out of range lead to 5.
    return index > 1 && index < NUM_UPGRADES ? index - 1 : NUM_UPGRADES - 1;
}

void MultiplayerGame::BuyUpgrade(int32_t player, uint32_t upgrade) {
    if (!ValidPlayer(player) || upgrade >= NUM_UPGRADES) return;
    if (PlayerHasUpgrade(player, upgrade) || m_money[player] < kUpgrades[upgrade].cost) return;
    m_money[player] -= kUpgrades[upgrade].cost;
    uint32_t* slots = m_upgrades[player];
    // Slot 0 holds the oldest purchase. Slots {1, 2, 4} become {2, 4, 5} when 5 is bought; upgrade
    // 1 is lost without a refund and can then be bought again.
    slots[0] = slots[1];
    slots[1] = slots[2];
    slots[2] = upgrade;
}

// ---- rounds and the tournament ----

int32_t MultiplayerGame::KillCount(uint32_t player) {
    const ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr();
    const float kills = objectives != nullptr ? objectives->GetMetric(eGM_ENEMY_KILLS, static_cast<int32_t>(player)) : 0.0f;
    // Truncated toward zero; kept inside the range a count converts from.
    if (!(kills > -1.0e9f)) return 0;
    // The test above is written in the negative so that a NaN, which fails any comparison, also
    // answers 0 and never reaches this conversion.
    return kills < 1.0e9f ? static_cast<int32_t>(kills) : 1000000000;
}

// Manual choices beyond the five rounds that have one repeat them.
uint32_t MultiplayerGame::RoundMap(uint32_t round) const {
    return m_mapSelection == MAP_SELECT_RANDOM ? RandomMap() : m_mapChoices[round % MAX_ROUNDS];
}

bool MultiplayerGame::StartTournament() {
    // With no rounds set nothing is loaded, and the answer is still true.
    if (m_rounds == 0) return true;
    m_round = 0;
    LoadMap(RoundMap(0));
    return true;
}

// Asks the current main loop to change to the map. The casts rely on the loop's id matching the
// name it was registered under, so each branch may name only that loop's class. In any other loop,
// or with no loop, no map is requested, but the game is stopped all the same.
void MultiplayerGame::LoadMap(uint32_t index) {
    m_stopped = 1;
    const MultiplayerMap& map = GetMap(index);
    if (MainLoopManager* mlm = MainLoopManager::GetSingletonPtr()) {
        IMainLoop* current = mlm->GetCurrent();
        const uint32_t id = current != nullptr ? mlm->GetId(current) : 0;
        if (current != nullptr && id == MainLoopManager::IdFromName("GameMainLoop"))
            static_cast<GameMainLoop*>(current)->ChangeMap(map.levelName, map.streamList);
        else if (current != nullptr && id == MainLoopManager::IdFromName("DebugFEMainLoop"))
            static_cast<DebugFEMainLoop*>(current)->SetMap(map.levelName, map.streamList);
    }
    StopGame();
}

void MultiplayerGame::EndRound(int32_t winner, float delay) {
    // Only records the result; RunningTick counts the delay down and pays the points. -1 means
    // that no round end is pending, so a winner passed here has to be a real player index.
    m_pendingWinner = winner;
    m_endDelay = delay;
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->Stop();
}

void MultiplayerGame::Evaluate() {
    if (IsTimeLimitEnabled()) return;
    // Kills end a round only while the time limit is off. If two players stand at the limit, the
    // later call overwrites the earlier one and the higher player number is recorded.
    for (uint32_t player = 0; player < MAX_PLAYERS; ++player)
        if (KillCount(player) == m_killLimit) EndRound(static_cast<int32_t>(player), kKillLimitDelay);
}

// Ranks the four players by kills, leaves the ranking in m_order and pays points and money by
// place. Kills of 3, 5, 3, 1 rank as players 1, 2, 0, 3 and earn them 4, 2, 2 and 0 points. All
// four places are paid, whatever m_numPlayers is.
void MultiplayerGame::AwardRoundPoints() {
    int32_t counts[MAX_PLAYERS];
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i) {
        m_order[i] = i;
        counts[i] = KillCount(i);
    }
    // Equal counts are exchanged too: four equal counts end as 3, 2, 1, 0.
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i) {
        for (uint32_t j = i + 1; j < MAX_PLAYERS; ++j) {
            if (counts[i] <= counts[j]) {
                // The player number moves along with its count, so m_order[place] still names the
                // owner of counts[place].
                std::swap(counts[i], counts[j]);
                std::swap(m_order[i], m_order[j]);
            }
        }
    }
    // A tie with the place above shares its points, except at the top: with four equal counts the
    // points are 4, 2, 2, 2. Counts of 5, 3, 1, 1 give 4, 2, 1, 1.
    const int32_t thirdPoints = counts[2] == counts[1] ? 2 : 1;
    const int32_t fourthPoints = counts[3] == counts[1] ? 2 : counts[3] == counts[2] ? 1 : 0;
    const int32_t points[MAX_PLAYERS] = {4, 2, thirdPoints, fourthPoints};
    const int32_t money[MAX_PLAYERS] = {20, 12, 12, 12};
    for (uint32_t place = 0; place < MAX_PLAYERS; ++place) {
        m_points[m_order[place]] += points[place];
        m_money[m_order[place]] += money[place];
    }
}

void MultiplayerGame::StartNextRound() {
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->BankMetrics();
    // Without this RunningTick would take the new round as already won and begin counting down its
    // end.
    m_pendingWinner = -1;
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->Start();
}

// Clears what a tournament earns: metrics, points, money, upgrades, round and pending winner. The
// menu settings and the map choices are kept for the next one.
void MultiplayerGame::ResetTournament() {
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->ResetAll();
    for (uint32_t player = 0; player < MAX_PLAYERS; ++player) {
        m_points[player] = 0;
        m_money[player] = 0;
        for (uint32_t& slot : m_upgrades[player]) slot = 0;
    }
    m_round = 0;
    m_pendingWinner = -1;
}

void MultiplayerGame::EndTournament() {
    MainLoopManager* pManager = MainLoopManager::GetSingletonPtr();
    if (pManager != nullptr) {
        MainLoopManager& mlm = *pManager;
        IMainLoop* imainLoop = mlm.GetCurrent();
        ZU_ASSERT(mlm.IdFromName("GameMainLoop") == mlm.GetId(imainLoop));
        // Only the game loop has a level to leave; in another loop the tournament's end just stops
        // the game.
        if (imainLoop != nullptr && mlm.IdFromName("GameMainLoop") == mlm.GetId(imainLoop))
            static_cast<GameMainLoop*>(imainLoop)->RequestExit();
    }
    StopGame();
}

// Takes one step of the round's end per tick: countdown, points and game standings, then the next
// map or the final standings, then the exit. The latest stage is tested first because the pending
// winner is still set while m_roundOver or m_tournamentOver is raised; testing it earlier would
// pay the points again.
void MultiplayerGame::RunningTick() {
    if (LocalPlayerCount::IsMultiplayer()) {
        if (m_tournamentOver != 0) {
            ResetTournament();
            m_tournamentOver = 0;
            EndTournament();
        } else if (m_roundOver != 0) {
            m_roundOver = 0;
            ++m_round;
            // m_round was just raised and counts finished rounds here. With 3 rounds, 1 and 2 load
            // another map and 3 shows the final standings.
            if (m_round != m_rounds) {
                StartNextRound();
                LoadMap(RoundMap(m_round));
            } else {
                // Points do not fall below 0, so a start of -1 makes sure that some player leads;
                // on equal points it is the lowest number.
                UIMPStatsScreen::ShowTournamentStandings(Leader(m_points, -1));
                m_tournamentOver = 1;
            }
        } else if (m_pendingWinner != -1) {
            m_endDelay -= GetGameDeltaSeconds();
            // A delay of 0 also passes here, on the first tick with time on the clock; the kill
            // limit's 2 seconds run out in game time.
            if (m_endDelay < 0.0f) {
                AwardRoundPoints();
                UIMPStatsScreen::ShowGameStandings(m_pendingWinner);
                m_roundOver = 1;
            }
        }
    }
    // Runs after the steps above, so a round that times out now begins its end on the next tick.
    // It is outside the multiplayer test, so the clock counts for a single player too.
    UpdateTimeLimit();
}

void MultiplayerGame::UpdateTimeLimit() {
    if (m_stopped != 0 || !IsTimeLimitEnabled()) return;
    m_timeLeft -= GetGameDeltaSeconds();
    // Exactly 0 seconds left still counts as playing.
    if (m_timeLeft >= 0.0f) return;
    int32_t counts[MAX_PLAYERS];
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i) counts[i] = KillCount(i);
    // Starting one below player 0's count guarantees a leader: with no kills at all player 0 is
    // named. A result of -1 would read as no pending end, and the round would not finish.
    const int32_t leader = Leader(counts, counts[0] - 1);
    EndRound(leader, 0.0f);
}
