// The game's answers to its screens.
#include "system/uiscreenhost.h"

#include "framework/core/camera/cameramanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/scoring/objectives.h"
#include "modules/sentient/inventory.h"
#include "system/localplayercount.h"
#include "system/multiplayergame.h"
#include "system/uigameflowinterface.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace {

// Answers the screens' questions and carries out their requests by forwarding them to the
// objective, multiplayer, player and camera managers. Managers are looked up again on each use and
// nothing is kept between calls, so a screen may ask while one is absent and gets a fallback such
// as 0, null or an empty string. Requests that need a player object go through PlayerAt, and those
// for the inventory, active item and model act on player 0.
ObjectiveManager* Objectives() { return ObjectiveManager::GetSingletonPtr(); }
MultiplayerGame* Game() { return MultiplayerGame::GetInstance(); }

// Goes from index to client to entity to Player, and gives null if any step has nothing or the
// entity is not a Player, so callers need a single test.
Player* PlayerAt(uint32_t index) {
    PlayerManager* players = PlayerManager::GetSingletonPtr();
    ControllerClient* client = players != nullptr ? players->GetPlayer(index) : nullptr;
    Entity* entity = client != nullptr ? client->GetEntity() : nullptr;
    return entity != nullptr ? Base::QueryInterface<Player>(entity, Player::s_classId) : nullptr;
}

}  // namespace

float UIScreenHost::GetMetric(int32_t metric, int32_t client) {
    return Objectives() != nullptr ? Objectives()->GetMetric(metric, client) : 0.0f;
}
float UIScreenHost::GetMetricTotal(int32_t metric, int32_t client) {
    return Objectives() != nullptr ? Objectives()->GetMetricTotal(metric, client) : 0.0f;
}
float UIScreenHost::GetMetricTotalAllClients(int32_t metric) {
    return Objectives() != nullptr ? Objectives()->GetMetricTotalAllClients(metric) : 0.0f;
}
float UIScreenHost::GetMetricRatioTotalAllClients(int32_t numerator, int32_t denominator) {
    // The fallback is -1 where the other metrics use 0, which keeps a missing manager apart from a
    // ratio of 0.
    return Objectives() != nullptr ? Objectives()->GetMetricRatioAllClients(numerator, denominator) : -1.0f;
}
bool UIScreenHost::IsLevelPlayed() { return Objectives() != nullptr && Objectives()->IsLevelPlayed(); }
uint32_t UIScreenHost::GetNumObjectives() { return Objectives() != nullptr ? Objectives()->NumObjectives() : 0; }
const char* UIScreenHost::GetObjectiveText(uint32_t index) {
    ObjectiveBase* objective = Objectives() != nullptr ? Objectives()->GetObjective(index) : nullptr;
    return objective != nullptr ? objective->GetText() : nullptr;
}

int32_t UIScreenHost::GetTournamentPoints(int32_t player) { return Game() != nullptr ? Game()->GetPoints(player) : 0; }
// What the screens call upgrade points is the game's money, a separate figure from the tournament
// points above.
int32_t UIScreenHost::GetUpgradePoints(int32_t player) { return Game() != nullptr ? Game()->GetMoney(player) : 0; }
// Having no multiplayer game counts as the last round, since no other can follow.
bool UIScreenHost::IsLastGameOfTournament() { return Game() == nullptr || Game()->IsLastRound(); }
const char* UIScreenHost::GetHeldUpgradeName(int32_t player, uint32_t slot) {
    return Game() != nullptr ? Game()->GetPlayerUpgradeName(player, slot) : "";
}
void UIScreenHost::BuyUpgrade(int32_t player, uint32_t upgrade) {
    if (Game() != nullptr) Game()->BuyUpgrade(player, upgrade);
}
// The upgrade name and cost come from static functions, so screens can ask for them without a game
// instance.
const char* UIScreenHost::GetUpgradeName(uint32_t upgrade) { return MultiplayerGame::GetUpgradeName(upgrade); }
int32_t UIScreenHost::GetUpgradeCost(uint32_t upgrade) { return MultiplayerGame::GetUpgradeCost(upgrade); }

uint32_t UIScreenHost::GetLocalPlayerCount() { return LocalPlayerCount::GetCount(); }
// Gives the client's id, not the player index. It stops at the client, so a player without an
// entity still has a controller here although PlayerAt would give null.
int32_t UIScreenHost::GetPlayerController(uint32_t player) {
    PlayerManager* players = PlayerManager::GetSingletonPtr();
    ControllerClient* client = players != nullptr ? players->GetPlayer(player) : nullptr;
    return client != nullptr ? client->GetClientId() : -1;
}
Inventory* UIScreenHost::GetPlayerInventory() {
    Player* player = PlayerAt(0);
    return player != nullptr ? &player->GetInventory() : nullptr;
}
// With a null inventory the results are left untouched, so the caller must have them in a known
// state beforehand.
void UIScreenHost::FindItems(Inventory* inventory, uint32_t mask, uint32_t value, InventorySearchResults* results) {
    if (inventory != nullptr) inventory->FindWithFlags(results, mask, value);
}
Item* UIScreenHost::GetItem(Inventory* inventory, uint32_t index) {
    // The count is checked first: with 3 items, index 2 is the last to reach GetItem and 3 gives
    // null.
    return inventory != nullptr && index < inventory->CountItems() ? inventory->GetItem(index) : nullptr;
}
const char* UIScreenHost::GetItemName(Item* item) { return item != nullptr ? item->GetName() : ""; }
// True means only that player 0 exists. A null item is passed on to the player like any other.
bool UIScreenHost::SetPlayerActiveItem(Item* item) {
    Player* player = PlayerAt(0);
    if (player == nullptr) return false;
    player->SetActiveItem(item);
    return true;
}
void UIScreenHost::SetPlayerModel(int32_t model) {
    Player* player = PlayerAt(0);
    // Negative models are dropped before the cast, which would turn -1 into 4294967295.
    if (player == nullptr || model < 0) return;
    player->CreateModelInstance(static_cast<uint32_t>(model));
    player->EnableComponents();
}
void UIScreenHost::ReleaseDeadPlayer(int32_t index) {
    if (index < 0) return;
    if (Player* player = PlayerAt(static_cast<uint32_t>(index)))
        player->SetStatusSwitch(Player::STATUS_AWAITING_RESPAWN, false);
}
// The four outputs are written only when the answer is true, and they are not tested for null, so
// the caller must pass real addresses for all of them.
bool UIScreenHost::GetViewportOffset(int32_t player, int32_t* x, int32_t* y, int32_t* parentWidth,
                                     int32_t* parentHeight) {
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (cameras == nullptr || player < 0) return false;
    QvCamera* camera = cameras->GetViewportCamera(static_cast<uint32_t>(player));
    QvRaster* raster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
    QvRaster* parent = raster != nullptr ? QvRasterGetParent(raster) : nullptr;
    // This one test covers the whole chain, because a missing camera or raster also leaves the
    // parent null.
    if (parent == nullptr) return false;
    // The raster reports its offset in 16-bit values, so locals take them first and are then
    // widened into the caller's 32-bit ones.
    int16_t offsetX = 0, offsetY = 0;
    QvRasterGetOffset(raster, &offsetX, &offsetY);
    *x = offsetX;
    *y = offsetY;
    *parentWidth = QvRasterGetWidth(parent);
    *parentHeight = QvRasterGetHeight(parent);
    return true;
}

// Each call makes a new object and the host keeps no pointer to it, so ownership passes to the
// caller.
LumoExtObject* UIScreenHost::CreateGameFlow() { return new UIGameFlowInterface; }
