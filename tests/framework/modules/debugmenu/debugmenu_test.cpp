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
}

}  // namespace
