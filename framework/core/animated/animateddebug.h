#pragma once

// The "CCT" page of the debug menu: one switch, "Enable Blends", which when
// off turns every blended animation change of an animated object into a cut.
// One instance per level services; its page lives exactly as long. Animated
// objects blend as asked while there is none. Main thread only.

#include "common/singleton.h"
#include "framework/modules/debugmenu/debugmenupage.h"

// Builds the page on construction; the page's line goes with it (a page
// open on the menu stack comes off it first).
class AnimatedDebugMenu : public DebugMenuPageHandler {
public:
    AnimatedDebugMenu();
    AnimatedDebugMenu(const AnimatedDebugMenu&) = delete;
    AnimatedDebugMenu& operator=(const AnimatedDebugMenu&) = delete;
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
