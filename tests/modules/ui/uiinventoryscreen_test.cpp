// The inventory: its category lists, the item methods, equipping, the tab
// cycle with "SwitchFocus", the tabs' focus and the items tab's model
// switch, and the pause it holds while open.
#include <gtest/gtest.h>

#include <string>

#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/ui/uiinventoryscreen.h"
#include "tests/modules/ui/uiscreensfixture.h"
#include "tests/support/configuration.h"

namespace {

// Calls the inventory's script methods as the movie would, and feeds buttons to the screen and its
// tabs, then compares the answers with the calls sent to the movie and the log of the test's game.
// ChangeMode must come first, because the item methods index the filtered list it builds. Opening
// and closing go through the screen manager and the select button, with Run letting the change
// take effect. The screen is a singleton, so its tabs and their focus outlast a close.
class InventoryScreenTest : public test::UIScreensTest {
protected:
    void SetUp() override {
        UIScreensTest::SetUp();
        // The number holds category bits. Other bits do not keep an item out of its list: Rifle's
        // 0x9 includes bit 1, so it is a weapon beside Pistol and Grenade. Map has no bits and
        // belongs to no named category.
        game.items = {{"Pistol", 1}, {"Smoke", 0x12}, {"Rifle", 0x9}, {"Keycard", 4}, {"Grenade", 1}, {"Map", 0}};
    }
    static UIInventoryScreen& Inventory() { return UIInventoryScreen::GetSingleton(); }
    // A null argument means a call with an empty argument list, not a call that passes null.
    std::string Call(const char* method, LumoValue* arg = nullptr) {
        return Text(Script(&Inventory(), method, arg != nullptr ? std::vector<LumoValue*>{arg} : std::vector<LumoValue*>{}));
    }
    // Every item name the movie can read after the mode change.
    std::string List(const char* mode) {
        // The list is rebuilt here and the count read back as text, so GetNumItems has to answer a
        // number for std::stoi to work.
        Call("ChangeMode", LumoNewString(mode));
        std::string out = Call("GetNumItems") + ":";
        for (int32_t n = 0; n < std::stoi(Call("GetNumItems")); ++n) out += " " + Call("GetItemName", LumoNewInteger(n));
        return out;
    }
    void Open() {
        Manager().SetMode(UIScreenManager::MODE_IN_GAME);
        // Select opens the screen from in-game mode; the same button sent to the inventory closes
        // it again.
        Manager().HandleInput(0, UIScreenManager::BUTTON_SELECT);
        Run();
    }
};

TEST_F(InventoryScreenTest, ChangeModeListsTheCategoryInInventoryOrder) {
    const struct {
        const char* mode;
        const char* list;
    } cases[] = {
        {"weapons", "3: Pistol Rifle Grenade"},
        {"gadgets", "1: Smoke"},
        {"items", "1: Keycard"},
        {"Weapons", "1: Map"},  // no name matches: the items without category bits
        {"", "1: Map"},
    };
    for (const auto& c : cases) EXPECT_EQ(List(c.mode), c.list) << c.mode;
    Call("ChangeMode", LumoNewString("weapons"));
    // The index counts within the filtered list: 1 is Rifle, although Rifle is third in the whole
    // inventory.
    EXPECT_EQ(Call("GetItemDescription", LumoNewInteger(1)), "Rifle");
    EXPECT_EQ(Call("GetItemImage", LumoNewInteger(2)), "Grenade");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(InventoryScreenTest, AtMost31ItemsAreListed) {
    game.items.assign(40, {"Dart", 1});
    // ChangeMode has no return value, so "undefined" is its normal answer and not a sign that the
    // list was cut.
    EXPECT_EQ(Call("ChangeMode", LumoNewString("weapons")), "undefined");
    EXPECT_EQ(Call("GetNumItems"), "31");
    // Index 30 is the last of the 31 listed; the nine remaining darts cannot be reached.
    EXPECT_EQ(Call("GetItemName", LumoNewInteger(30)), "Dart");
    EXPECT_EQ(Call("GetItemName", LumoNewInteger(31)), "undefined");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(InventoryScreenTest, ItemMethodsWithoutAListOrPastItAnswerUndefined) {
    EXPECT_EQ(Call("GetItemName", LumoNewInteger(0)), "undefined") << "before ChangeMode";
    EXPECT_EQ(Call("EquipItem", LumoNewInteger(0)), "undefined");
    // The equip request without a list never got as far as the game.
    EXPECT_EQ(game.log, "");
    Call("ChangeMode", LumoNewString("weapons"));
    // With three weapons listed, 3 is the first index past the end.
    for (int32_t n : {3, -1, 1000}) EXPECT_EQ(Call("GetItemName", LumoNewInteger(n)), "undefined") << n;
    EXPECT_EQ(Call("GetItemName"), "undefined") << "no argument";
    Call("EquipItem", LumoNewInteger(1));
    EXPECT_EQ(game.log, "equip:Rifle ");
    // Checked before the player is removed, since that step reports an error on purpose.
    EXPECT_TRUE(asserts.reports.empty());

    game.hasPlayer = false;
    // ChangeMode still runs without a player but leaves an empty list, and it reports the problem
    // once.
    EXPECT_EQ(List("weapons"), "0:");
    EXPECT_EQ(Messages(), test::Reported({"Could not find instance of player"}));
    EXPECT_EQ(Call("GetItemName", LumoNewInteger(0)), "undefined") << "the old list went with the player";
}

TEST_F(InventoryScreenTest, TabsCycleWithUpAndDownAndKeepTheirFocus) {
    Open();
    EXPECT_EQ(LumoScreen::GetPausedCount(), 1u);
    EXPECT_EQ(Children(&Inventory()), "invweapons");
    EXPECT_EQ(CallsOf("ChangeModel"), "ChangeModel(0) ");
    EXPECT_EQ(CallsOf("SwitchFocus"), "SwitchFocus(0) ") << "the tab's focus";
    // Calls also empties the record, so the first row below does not see the calls made while
    // opening.
    Calls();
    // Changing tab sends two SwitchFocus calls: first the index of the new tab, then the focus
    // inside it. Up from tab 0 wraps to tab 2 and down from there wraps back to 0. Left does not
    // change the tab.
    const struct {
        uint32_t button;
        const char* tab;
        const char* calls;
    } presses[] = {
        {UIScreenManager::BUTTON_UP, "invitems", "SwitchFocus(2) SwitchFocus(0) "},
        {UIScreenManager::BUTTON_DOWN, "invweapons", "SwitchFocus(0) SwitchFocus(0) "},
        {UIScreenManager::BUTTON_DOWN, "invgadgets", "SwitchFocus(1) SwitchFocus(0) "},
        {UIScreenManager::BUTTON_LEFT, "invgadgets", ""},
    };
    for (const auto& press : presses) {
        Inventory().HandleInput(0, press.button);
        Run();
        EXPECT_EQ(Children(&Inventory()), press.tab) << press.button;
        EXPECT_EQ(Calls(), press.calls) << press.button;
    }
    // The gadgets tab has one entry: its focus stays put and says nothing.
    UIInventoryTab* gadgets = Inventory().GetTab(1);
    gadgets->HandleInput(0, UIScreenManager::BUTTON_LEFT);
    gadgets->HandleInput(0, UIScreenManager::BUTTON_RIGHT);
    EXPECT_EQ(gadgets->GetFocusIndex(), 0);
    EXPECT_EQ(Calls(), "");
    UIInventoryTab* weapons = Inventory().GetTab(0);
    // The weapons tab is not the open one here, yet it moves its focus: from 0 one step left wraps
    // to 2, the last of three entries.
    weapons->HandleInput(0, UIScreenManager::BUTTON_LEFT);
    EXPECT_EQ(weapons->GetFocusIndex(), 2) << "left from the first entry wraps";
    EXPECT_EQ(Calls(), "SwitchFocus(2) ");

    Inventory().HandleInput(0, UIScreenManager::BUTTON_SELECT);
    Run();
    // The pause taken on opening is given back, so the count returns to 0.
    EXPECT_EQ(LumoScreen::GetPausedCount(), 0u);
    EXPECT_EQ(Children(), "");
    EXPECT_EQ(gadgets->GetState(), LumoScreen::STATE_HIDDEN) << "the open tab closed with it";
    Open();
    EXPECT_EQ(Children(&Inventory()), "invweapons") << "it reopens on tab 0";
    // The 2 was set by the left press before the screen closed.
    EXPECT_EQ(CallsOf("SwitchFocus"), "SwitchFocus(2) ") << "the tab kept its focus";
    // Messages()[0] is evaluated only when the expectation fails, and then there is at least one
    // report to show.
    EXPECT_TRUE(asserts.reports.empty()) << Messages()[0];
}

TEST_F(InventoryScreenTest, AcceptOnTheItemsTabSwitchesTheModel) {
    UIInventoryTab* items = Inventory().GetTab(2);
    ASSERT_NE(items, nullptr);
    // Moves the focus from entry 0 to entry 1; accept then uses that index as the model number,
    // for both the movie and the game.
    items->HandleInput(0, UIScreenManager::BUTTON_RIGHT);
    Calls();
    items->HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    EXPECT_EQ(Calls(), "ChangeModel(1) ");
    EXPECT_EQ(game.log, "model:1 ");
    Inventory().GetTab(0)->HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    EXPECT_EQ(Calls(), "") << "the weapons tab has no accept action";
    Open();
    // The earlier ChangeModel call was already taken out of the record, so this one comes from
    // opening the screen.
    EXPECT_EQ(CallsOf("ChangeModel"), "ChangeModel(1) ") << "the movie hears the model on each opening";
}

}  // namespace
