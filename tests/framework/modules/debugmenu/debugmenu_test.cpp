#include "framework/modules/debugmenu/debugmenu.h"

#include <gtest/gtest.h>

#include <string>

#include "common/allocator.h"

namespace {

std::string Titles(const DebugMenu& menu) {
    std::string titles;
    for (uint32_t i = 0; i < menu.GetNumItems(); ++i) titles += std::string(menu.GetItem(i)->GetTitle()) + " ";
    return titles;
}

TEST(DebugMenuTest, ItemsKeepDescendingPriorityNewAfterEqual) {
    DebugMenu menu("Main");
    bool flag = false;
    menu.AddItem(new DebugMenuItemBool("b2", &flag, 2));
    menu.AddItem(new DebugMenuItemBool("a5", &flag, 5));
    menu.AddItem(new DebugMenuItemBool("c2", &flag, 2));
    menu.AddItem(new DebugMenuItemBool("d0", &flag, 0));
    menu.AddItem(new DebugMenuItemBool("e5", &flag, 5));
    EXPECT_EQ(Titles(menu), "a5 e5 b2 c2 d0 ");

    // Deleting an item takes it out; RemoveItem may keep it alive.
    delete menu.FindItem("c2");
    DebugMenuItem* kept = menu.FindItem("a5");
    menu.RemoveItem(kept, false);
    EXPECT_EQ(Titles(menu), "e5 b2 d0 ");
    EXPECT_EQ(kept->GetMenu(), nullptr);
    kept->Select();
    EXPECT_TRUE(flag);
    delete kept;
    EXPECT_EQ(menu.GetItem(3), nullptr);
}

TEST(DebugMenuTest, ManagerOwnsTheTopMenuAndSubmenus) {
    DebugMenuManager manager(GetDefaultAllocator());
    EXPECT_EQ(manager.GetTopMenu(), nullptr);
    manager.SetTopMenu(new DebugMenu("Old"));
    auto* top = new DebugMenu("Main");
    manager.SetTopMenu(top);  // the old menu goes
    auto* sub = new DebugMenu("Network");
    top->AddItem(new DebugMenuItemSubMenu(sub, 2));
    EXPECT_STREQ(top->GetItem(0)->GetTitle(), "Network");
    EXPECT_EQ(&DebugMenuManager::GetSingleton(), &manager);

    manager.Open();
    EXPECT_TRUE(manager.IsOpen());
    manager.SetClosable(false);
    EXPECT_FALSE(manager.IsClosable());
    manager.Close();
    EXPECT_FALSE(manager.IsOpen());
}

TEST(DebugMenuTest, SubmenusAreFoundByTitleAndItemsRemovedByName) {
    DebugMenuManager manager(GetDefaultAllocator());
    EXPECT_EQ(manager.FindSubMenu("Camera"), nullptr);  // no top menu yet
    auto* top = new DebugMenu("Main");
    manager.SetTopMenu(top);
    auto* render = new DebugMenu("Render");
    auto* camera = new DebugMenu("Camera");
    render->AddItem(new DebugMenuItemSubMenu(camera, 1));
    bool flag = false;
    top->AddItem(new DebugMenuItemBool("Camera flag", &flag, 3));
    top->AddItem(new DebugMenuItemSubMenu(render, 2));
    EXPECT_EQ(manager.FindSubMenu("Render"), render);
    EXPECT_EQ(manager.FindSubMenu("Camera"), camera);  // nested pages too
    EXPECT_EQ(manager.FindSubMenu("Main"), nullptr);   // the top is no submenu
    EXPECT_EQ(manager.FindSubMenu(nullptr), nullptr);

    // Removing the submenu item by its title deletes the page with it.
    render->RemoveItemByName("Camera");
    EXPECT_EQ(manager.FindSubMenu("Camera"), nullptr);
    top->RemoveItemByName("absent");
    EXPECT_EQ(Titles(*top), "Camera flag Render ");
}

TEST(DebugMenuTest, NumberItemsStepWithinTheirRange) {
    uint32_t count = 3;
    DebugMenuItemUInt whole("Count", &count, 2, 10, 4, 0);
    whole.Increase(1);
    EXPECT_EQ(count, 7u);
    whole.Increase(1);  // clamped at the maximum
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(whole.CanIncrease());
    whole.Decrease(3);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(whole.CanDecrease());
    EXPECT_STREQ(whole.GetValueText(), "2");
    float offset = 508.0f;
    DebugMenuItemFloat real("Offset", &offset, -512.0f, 512.0f, 8.0f, 0);
    real.Increase(1);
    EXPECT_EQ(offset, 512.0f);
    real.Decrease(2);
    EXPECT_EQ(offset, 496.0f);
    EXPECT_STREQ(real.GetValueText(), "496.000");
    int32_t level = -3;
    DebugMenuItemInt signedItem("Level", &level, -5, 5, 3, 0);
    signedItem.Decrease(1);  // clamped at the minimum
    EXPECT_EQ(level, -5);
    EXPECT_STREQ(signedItem.GetValueText(), "-5");
    signedItem.Increase(INT32_MAX);  // no overflow on the way
    EXPECT_EQ(level, 5);
}

TEST(DebugMenuTest, ABitFlagItemTogglesOnlyItsBit) {
    uint32_t flags = 0x0F;
    DebugMenuItemBitFlag item("Time Limit Enabled", &flags, 0x10, 2);
    EXPECT_FALSE(item.IsSet());
    item.Select();
    EXPECT_EQ(flags, 0x1Fu);
    item.Select();
    EXPECT_EQ(flags, 0x0Fu);
}

TEST(DebugMenuTest, ANameValueItemStepsThroughItsListAndNamesUnknownValues) {
    enum Mode : uint32_t { MODE_A = 0, MODE_B = 1, MODE_C = 3 };
    Mode mode = MODE_B;
    DebugMenuItemNameValuePair<Mode> item("Mode", &mode, 2);
    EXPECT_STREQ(item.GetValueText(), "Error: No name(s) specified");
    EXPECT_FALSE(item.IsEnabled());
    item.AddPair("A", MODE_A);
    item.AddPair("B", MODE_B);
    item.AddPair("B again", MODE_B);
    item.AddPair("C", MODE_C);
    EXPECT_STREQ(item.GetValueText(), "B");  // the first entry holding the value
    item.Increase(30);  // one entry whatever the step
    EXPECT_STREQ(item.GetValueText(), "B again");  // kept although "B" holds it too
    item.Select();
    EXPECT_EQ(mode, MODE_C);
    EXPECT_FALSE(item.CanIncrease());  // no wrap
    item.Select();
    EXPECT_EQ(mode, MODE_C);
    mode = static_cast<Mode>(7);
    EXPECT_STREQ(item.GetValueText(), "Error: Var in unknown state");
    EXPECT_FALSE(item.CanIncrease());
    EXPECT_FALSE(item.CanDecrease());
    item.Decrease(1);
    EXPECT_EQ(mode, static_cast<Mode>(7));  // never changed in that state
    mode = MODE_A;
    EXPECT_STREQ(item.GetValueText(), "A");
    EXPECT_FALSE(item.CanDecrease());

    float scale = 0.72f;
    DebugMenuItemNameValuePair<float> real("Scale", &scale, 2);
    for (float v : {0.1f, 0.279f, 0.72f, 1.0f}) real.AddPair("v", v);
    EXPECT_STREQ(real.GetValueText(), "v");
    scale = 0.7200001f;
    EXPECT_STREQ(real.GetValueText(), "Error: Var in unknown state");
}

}  // namespace
