#pragma once

// The debug menu's self test: a level entity that, while it lives, hangs a
// tree of example pages under the root page ("DebugMenu Features"): every
// line kind over a set of test variables, functor lines, name/value lines,
// and two pages whose lines add and remove comments and whole sub-menus
// (two test NPCs) while the game runs. It changes nothing in the game; its
// variables are shared by every instance and keep their values across
// levels. Created by the class factory from a packet, deleted with the
// level's entities; main thread only. Not in Final.
//
// A page title already registered at construction is asserted and a second
// set of pages is built (the manager then finds the first); a missing root
// page is asserted ("pTopMenu") and the two root lines are not added. The
// teardown deletes every line it added, which takes each page (and any of
// them still on the manager's stack, with the pages above it) away.

#include <vector>

#include "common/string.h"
#include "framework/core/entity/base.h"
#include "framework/modules/debugmenu/debugmenuitemholder.h"

class DebugMenuItem;
class DebugMenuItemSubMenu;

class DebugMenuTest : public Base {
public:
    explicit DebugMenuTest(const AttributePacket* pPacket);
    ~DebugMenuTest() override;
    DebugMenuTest(const DebugMenuTest&) = delete;
    DebugMenuTest& operator=(const DebugMenuTest&) = delete;

    void HandleEvents(const CMsg&) override {}

private:
    // The feature page's lines and the two root lines, in the order added;
    // each clears its entry when it is deleted (a tree replaced meanwhile
    // takes them along).
    std::vector<DebugMenuItem*>* m_pAddedItems;
};

// A stand-in for a character with its own debug page, shown on "Adding and
// Removing Menus" while it lives.
class DebugMenuTestNpc {
public:
    explicit DebugMenuTestNpc(const char* name);
    // Removes its sub-menu line, by the line itself or by name as the
    // shared random draw says; both take its page with it.
    ~DebugMenuTestNpc();
    DebugMenuTestNpc(const DebugMenuTestNpc&) = delete;
    DebugMenuTestNpc& operator=(const DebugMenuTestNpc&) = delete;

private:
    DebugMenuItemHolder<DebugMenuItemSubMenu> m_subMenuItem;
    bool m_runAI = true;
    bool m_visionEnabled = true;
    String m_name;
};

// The object-and-method targets of the functor lines: they do nothing.
class DebugMenuTestObject {
public:
    bool VoidMethod() { return false; }
    bool UnaryMethod(const char*) { return false; }
};
