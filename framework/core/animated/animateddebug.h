#pragma once

// The "CCT" page of the debug menu: one switch, "Enable Blends", which when
// off turns every blended animation change of an animated object into a cut.
// One instance per level services; its page lives exactly as long. Animated
// objects blend as asked while there is none. Main thread only.

#include "common/singleton.h"
#include "framework/modules/debugmenu/debugmenuitemholder.h"

class DebugMenuItemSubMenu;

// Builds the page on construction and takes it off the menu on destruction
// (a page open on the menu stack comes off it first).
class AnimatedDebugMenu {
public:
    AnimatedDebugMenu();
    virtual ~AnimatedDebugMenu();
    AnimatedDebugMenu(const AnimatedDebugMenu&) = delete;
    AnimatedDebugMenu& operator=(const AnimatedDebugMenu&) = delete;

private:
    DebugMenuItemHolder<DebugMenuItemSubMenu> m_subMenuItem;
};

class AnimatedDebug : public Singleton<AnimatedDebug> {
public:
    // The singleton first, so that the page's switch can bind to this one.
    AnimatedDebug() : m_menu(), m_enableBlends(true) {}
    ~AnimatedDebug() override = default;

    bool GetEnableBlends() const { return m_enableBlends; }

private:
    friend class AnimatedDebugMenu;
    AnimatedDebugMenu m_menu;
    bool m_enableBlends;
};
