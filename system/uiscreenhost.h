#pragma once

// The game's answers to its screens (UIGameHost): the objective manager,
// the multiplayer game, the player manager's players and the camera
// manager's viewports, each looked up on every call, so a manager that is
// gone answers nothing. The game services install it for the screens'
// lifetime. Main thread only.

#include "modules/ui/uigamehost.h"

class UIScreenHost : public UIGameHost {
public:
    float GetMetric(int32_t metric, int32_t client) override;
    float GetMetricTotal(int32_t metric, int32_t client) override;
    float GetMetricTotalAllClients(int32_t metric) override;
    float GetMetricRatioTotalAllClients(int32_t numerator, int32_t denominator) override;
    bool IsLevelPlayed() override;
    uint32_t GetNumObjectives() override;
    const char* GetObjectiveText(uint32_t index) override;

    int32_t GetTournamentPoints(int32_t player) override;
    int32_t GetUpgradePoints(int32_t player) override;
    bool IsLastGameOfTournament() override;
    const char* GetHeldUpgradeName(int32_t player, uint32_t slot) override;
    void BuyUpgrade(int32_t player, uint32_t upgrade) override;
    const char* GetUpgradeName(uint32_t upgrade) override;
    int32_t GetUpgradeCost(uint32_t upgrade) override;

    uint32_t GetLocalPlayerCount() override;
    int32_t GetPlayerController(uint32_t player) override;
    Inventory* GetPlayerInventory() override;
    void FindItems(Inventory* inventory, uint32_t mask, uint32_t value, InventorySearchResults* results) override;
    Item* GetItem(Inventory* inventory, uint32_t index) override;
    const char* GetItemName(Item* item) override;
    bool SetPlayerActiveItem(Item* item) override;
    void SetPlayerModel(int32_t model) override;
    void ReleaseDeadPlayer(int32_t player) override;
    bool GetViewportOffset(int32_t player, int32_t* x, int32_t* y, int32_t* parentWidth, int32_t* parentHeight) override;

    LumoExtObject* CreateGameFlow() override;
};
