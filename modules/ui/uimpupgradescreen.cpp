// The multiplayer upgrade screen between the games of a tournament.
#include "modules/ui/uimpupgradescreen.h"

#include <string>

#include "common/assert.h"
#include "modules/ui/uigamehost.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/ui/uiscriptcall.h"

namespace {

// The next upgrade of the list, 5 wrapping to 1.
int32_t NextUpgrade(int32_t upgrade) {
    return upgrade >= UIMPUpgradeScreen::LAST_UPGRADE ? UIMPUpgradeScreen::FIRST_UPGRADE : upgrade + 1;
}

// A second number of 0 means there is none, which works because callers pass numbers counted from
// 1. Numbered("SetP", 2, "upgrade", 3) gives "SetP2upgrade3", and Numbered("SetP", 2, "Points")
// gives "SetP2Points".
std::string Numbered(const char* head, int32_t number, const char* tail = "", int32_t second = 0) {
    std::string name = head + std::to_string(number) + tail;
    if (second != 0) name += std::to_string(second);
    return name;
}

}  // namespace

UIMPUpgradeScreen::UIMPUpgradeScreen() : LumoScreen(nullptr, 0, 0) { EnableAllButtons(); }

UIMPUpgradeScreen* UIMPUpgradeScreen::Open() {
    UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
    ZU_CHECK(manager != nullptr, nullptr);
    auto* screen = new UIMPUpgradeScreen;
    ZU_CHECK(screen != nullptr, nullptr);
    screen->SetMovieName("mpupgrade");
    screen->RegisterScriptMethods();
    manager->OpenChild(screen, "_level14");
    for (int32_t c = 0; c < NUM_PLAYERS; ++c) screen->EnableController(c, true);
    return screen;
}

void UIMPUpgradeScreen::OnOpen() { Pause(); }

// Balances the Pause in OnOpen; the two must stay paired or the game's pause state would outlive
// the screen.
void UIMPUpgradeScreen::OnHidden() { Unpause(); }

void UIMPUpgradeScreen::OnShown() {
    // All per-player state starts afresh on each showing. This has to come before RefreshRows,
    // which reads the top row, the selection and the done flags.
    for (uint32_t& done : m_Done) done = 0;
    m_DoneCount = 0;
    RefreshPoints();
    for (int32_t p = 0; p < NUM_PLAYERS; ++p) {
        m_Top[p] = FIRST_UPGRADE;
        m_Selection[p] = FIRST_UPGRADE;
    }
    RefreshRows();
    UIScriptCall::Call("SetScreenXPosition", GetPath(), "0");
    UIScriptCall::Call("SetScreenYPosition", GetPath(), "0");
    for (int32_t p = 0; p < NUM_PLAYERS; ++p) UIScriptCall::Call(Numbered("SetInfoText", p + 1).c_str(), GetPath(), "");
}

void UIMPUpgradeScreen::RefreshPoints() {
    UIGameHost& game = UIGameHost::Get();
    for (int32_t p = 0; p < NUM_PLAYERS; ++p)
        UIScriptCall::CallInt(Numbered("SetP", p + 1, "Points").c_str(), GetPath(), game.GetUpgradePoints(p));
    for (int32_t p = 0; p < NUM_PLAYERS; ++p) {
        for (int32_t slot = 0; slot < NUM_HELD; ++slot) {
            // A null name marks a slot with nothing to show. It is sent as an empty string, so a
            // text left there earlier is overwritten.
            const char* name = game.GetHeldUpgradeName(p, static_cast<uint32_t>(slot));
            UIScriptCall::Call(Numbered("SetP", p + 1, "upgrade", slot + 1).c_str(), GetPath(),
                               name != nullptr ? name : "");
        }
    }
}

void UIMPUpgradeScreen::RefreshRows() {
    UIGameHost& game = UIGameHost::Get();
    for (int32_t p = 0; p < NUM_PLAYERS; ++p) {
        int32_t upgrade = m_Top[p];
        // Once OnShown has run, the top row stays 1 or 2, so the rows list upgrades 1 to 4 or 2 to
        // 5. The wrap in NextUpgrade is then met only by the step after the last row, whose result
        // is not used.
        for (int32_t row = 0; row < NUM_ROWS; ++row, upgrade = NextUpgrade(upgrade)) {
            const char* name = game.GetUpgradeName(static_cast<uint32_t>(upgrade));
            std::string text = std::string(name != nullptr ? name : "") + " (" +
                               std::to_string(game.GetUpgradeCost(static_cast<uint32_t>(upgrade))) + ")";
            // The marker is part of the row's text, so moving a selection means sending the rows
            // again: an upgrade "Armor" costing 50 goes out as "> Armor (50)" when selected.
            if (upgrade == m_Selection[p] && m_Done[p] == 0) text = "> " + text;
            UIScriptCall::Call(Numbered("SetP", p + 1, "upgradeSelect", row + 1).c_str(), GetPath(), text.c_str());
        }
    }
}

int32_t UIMPUpgradeScreen::PlayerOf(uint32_t controller) {
    UIGameHost& game = UIGameHost::Get();
    const uint32_t count = game.GetLocalPlayerCount();
    // Bounded by NUM_PLAYERS as well as by the player count, because callers index the
    // four-element arrays with the result unchecked.
    for (uint32_t p = 0; p < count && p < NUM_PLAYERS; ++p)
        if (game.GetPlayerController(p) == static_cast<int32_t>(controller)) return static_cast<int32_t>(p);
    return 0;
}

void UIMPUpgradeScreen::HandleInput(uint32_t controller, uint32_t button) {
    const int32_t p = PlayerOf(controller);
    // A finished player can no longer move, buy or finish again while the others go on choosing.
    if (m_Done[p] != 0) return;
    switch (button) {
        case UIScreenManager::BUTTON_START:
            if (UIScreenManager::TakeStart(controller)) Finish(p);
            break;
        case UIScreenManager::BUTTON_CANCEL: Finish(p); break;
        case UIScreenManager::BUTTON_UP:
            if (m_Selection[p] > FIRST_UPGRADE) {
                --m_Selection[p];
                // Scrolls up only when the selection leaves the window: with top 2 and selection
                // 2, UP selects 1 and the top follows to 1.
                if (m_Selection[p] < m_Top[p]) m_Top[p] = m_Selection[p];
                RefreshRows();
            }
            break;
        case UIScreenManager::BUTTON_DOWN:
            if (m_Selection[p] < LAST_UPGRADE) {
                ++m_Selection[p];
                // With top 1 the window ends at 4. Going down from 4 selects 5, and the top
                // becomes 5 - 3 = 2, which puts the selection on the last row.
                if (m_Selection[p] > m_Top[p] + NUM_ROWS - 1) m_Top[p] = m_Selection[p] - (NUM_ROWS - 1);
                RefreshRows();
            }
            break;
        case UIScreenManager::BUTTON_ACCEPT: {
            UIGameHost& game = UIGameHost::Get();
            game.BuyUpgrade(p, static_cast<uint32_t>(m_Selection[p]));
            // The outcome of the purchase is not looked at here; points and held upgrades are read
            // back from the game, so the movie shows what really changed.
            RefreshPoints();
            // Checked after every ACCEPT, so a player whose points were already at 0 is finished
            // by it too.
            if (game.GetUpgradePoints(p) == 0) Finish(p);
            break;
        }
        default: break;
    }
}

void UIMPUpgradeScreen::Finish(int32_t player) {
    // Keeps m_DoneCount at one per player, which the comparison below relies on. With two local
    // players the first finish leaves the screen open and the second closes it.
    if (m_Done[player] != 0) return;
    m_Done[player] = 1;
    UIScriptCall::Call(Numbered("SetInfoText", player + 1).c_str(), GetPath(), "Done");
    ++m_DoneCount;
    if (m_DoneCount == UIGameHost::Get().GetLocalPlayerCount()) Close(CLOSE_UNLOAD);
}
