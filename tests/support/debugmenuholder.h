#pragma once

// A module that puts a page on the debug menu's top menu keeps its sub-menu
// line, but the tree owns it and may delete it first. EachWayTheLineGoesFirst
// makes the module over a fresh top menu, lets the line go in each way a
// running game can (the tree replaced, the line deleted by name, the manager
// gone, the line only taken off its page, or nothing), ends the module and
// expects the page gone, nothing deleted twice (ASan) and nothing leaked (a
// line still registered with the manager). One more way replaces the tree
// and makes a new line of the same title where the old line was (the heap
// hands the place back): the module's end must leave that line alone. It
// leaves a manager with a top menu "Main".

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/allocator.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "tests/support/recyclingnew.h"

namespace test {

inline void EachWayTheLineGoesFirst(std::unique_ptr<DebugMenuManager>& menus, IAllocator* pAllocator,
                                    const char* pTitle, const std::function<void()>& make,
                                    const std::function<void()>& end) {
    const auto fresh = [&] {
        if (menus == nullptr) menus = std::make_unique<DebugMenuManager>(pAllocator);
        menus->SetTopMenu(new DebugMenu("Main"));
    };
    const struct {
        const char* what;
        std::function<void()> goFirst;
    } ways[] = {
        {"the tree replaced", [&] { menus->SetTopMenu(new DebugMenu("Main")); }},
        {"the line deleted by name", [&] { menus->GetTopMenu()->RemoveItemByName(pTitle, true); }},
        {"the manager gone", [&] { menus.reset(); }},
        {"the line taken off its page",
         [&] { menus->GetTopMenu()->RemoveItem(menus->FindSubMenuItem(pTitle), false); }},
        {"nothing", [] {}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        fresh();
        make();
        ASSERT_NE(menus->GetTopMenu()->FindItem(pTitle), nullptr);
        way.goFirst();
        end();
        fresh();
        EXPECT_EQ(menus->FindSubMenuItem(pTitle), nullptr);
    }

    SCOPED_TRACE("the tree replaced and a new line made where the old one was");
    fresh();
    make();
    DebugMenuItemSubMenu* pOld = menus->FindSubMenuItem(pTitle);
    ASSERT_NE(pOld, nullptr);
    // The new page first: a page is as large as a line.
    auto* pPage = new DebugMenu(pTitle);
    RecycleBlockAt(pOld);
    menus->SetTopMenu(new DebugMenu("Main"));
    auto* pNew = new DebugMenuItemSubMenu(pPage, 0);
    StopRecycling();
    menus->GetTopMenu()->AddItem(pNew);
    ASSERT_EQ(static_cast<void*>(pNew), static_cast<void*>(pOld)) << "the heap gave the new line the old one's place";
    end();
    EXPECT_EQ(menus->FindSubMenuItem(pTitle), pNew) << "the module's end left the new line alone";
    EXPECT_TRUE(menus->GetTopMenu()->HasItem(pNew));
    fresh();
    EXPECT_EQ(menus->FindSubMenuItem(pTitle), nullptr);
}

}  // namespace test
