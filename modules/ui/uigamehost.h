#pragma once

// What the game's screens read and change of the game above them: the
// objective manager's metrics, objectives and level-played flag, the
// multiplayer game's points and upgrades, player 0's inventory and model,
// the local players, the dead player's hold, the viewports and the
// "gameflow" script object. The game services install their host before
// the screens are created and remove it after they are gone; with none
// installed every question gets the empty answer (0, null, false, a ratio
// of -1) and every request is dropped, so the screens also run in the front
// end and in tests without a game. Main thread only.

#include <cstdint>

class Inventory;
class Item;
struct InventorySearchResults;
class LumoExtObject;

class UIGameHost {
public:
    virtual ~UIGameHost() = default;

    // The installed host, else one that answers nothing.
    static UIGameHost& Get();
    // Null goes back to the host that answers nothing; the caller keeps ownership.
    static void Install(UIGameHost* host);

    // -- objective manager --
    // The current level's (or game's) value of a metric for one client.
    virtual float GetMetric(int32_t /*metric*/, int32_t /*client*/) { return 0.0f; }
    // The same plus what earlier levels or games banked.
    virtual float GetMetricTotal(int32_t /*metric*/, int32_t /*client*/) { return 0.0f; }
    // The banked and current totals added over the four clients (metric 0:
    // client 0 only).
    virtual float GetMetricTotalAllClients(int32_t /*metric*/) { return 0.0f; }
    // The all-client totals' ratio; -1 when the denominator's total is 0.
    virtual float GetMetricRatioTotalAllClients(int32_t /*numerator*/, int32_t /*denominator*/) { return -1.0f; }
    virtual bool IsLevelPlayed() { return false; }
    virtual uint32_t GetNumObjectives() { return 0; }
    // Null past the objectives.
    virtual const char* GetObjectiveText(uint32_t /*index*/) { return nullptr; }

    // -- multiplayer game --
    virtual int32_t GetTournamentPoints(int32_t /*player*/) { return 0; }
    // What the player has left to spend on upgrades.
    virtual int32_t GetUpgradePoints(int32_t /*player*/) { return 0; }
    virtual bool IsLastGameOfTournament() { return true; }
    // The name of the upgrade the player holds in slot 0 to 2.
    virtual const char* GetHeldUpgradeName(int32_t /*player*/, uint32_t /*slot*/) { return ""; }
    // Buys it when the player holds none of it and can pay.
    virtual void BuyUpgrade(int32_t /*player*/, uint32_t /*upgrade*/) {}
    virtual const char* GetUpgradeName(uint32_t /*upgrade*/) { return ""; }
    virtual int32_t GetUpgradeCost(uint32_t /*upgrade*/) { return 0; }

    // -- players --
    virtual uint32_t GetLocalPlayerCount() { return 0; }
    // The controller that drives local player p; -1 when there is none.
    virtual int32_t GetPlayerController(uint32_t /*player*/) { return -1; }
    // Player 0's inventory; null when there is no player 0.
    virtual Inventory* GetPlayerInventory() { return nullptr; }
    // Appends the indices of the inventory's items, in inventory order,
    // whose flag word masked with `mask` equals `value`.
    virtual void FindItems(Inventory* /*inventory*/, uint32_t /*mask*/, uint32_t /*value*/,
                           InventorySearchResults* /*results*/) {}
    // Null past the inventory or for an item that is gone.
    virtual Item* GetItem(Inventory* /*inventory*/, uint32_t /*index*/) { return nullptr; }
    virtual const char* GetItemName(Item* /*item*/) { return ""; }
    // False when there is no player 0.
    virtual bool SetPlayerActiveItem(Item* /*item*/) { return false; }
    // Player 0 takes its character model resource `model` and re-enables its
    // components; nothing without a player 0.
    virtual void SetPlayerModel(int32_t /*model*/) {}
    // Lets the dead player with that index respawn.
    virtual void ReleaseDeadPlayer(int32_t /*player*/) {}
    // The raster offset of the player's viewport within its parent raster,
    // and the parent's size; false when there is no such viewport.
    virtual bool GetViewportOffset(int32_t /*player*/, int32_t* /*x*/, int32_t* /*y*/, int32_t* /*parentWidth*/,
                                   int32_t* /*parentHeight*/) {
        return false;
    }

    // -- script objects --
    // A new "gameflow" object, made through the extension-object allocator;
    // null when the game has none.
    virtual LumoExtObject* CreateGameFlow() { return nullptr; }
};
