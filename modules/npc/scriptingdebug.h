#pragma once

// The scripted sequences' and triggers' debug display: the "Scripting"
// page of the debug menu with two switches, "Display Triggers" and
// "Display Scripted Sequences"; while one is on, every running tick draws
// every trigger (or scripted sequence) of the level. Debug and Release
// only: the level services make the one instance there and Final has none.
// Main thread only.

#if !defined(HALDEN_FINAL)

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenupage.h"

class ScriptingDebug : public Singleton<ScriptingDebug>, public CEventHandler {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;

    // Builds the "Scripting" page (when there is a debug menu) and links
    // the running tick.
    ScriptingDebug();
    ~ScriptingDebug() override;
    void HandleEvents(const CMsg& msg) override;
    // One tick's drawing; nothing with both switches off.
    void Tick();

    void SetDisplayTriggers(bool on) { m_displayTriggers = on; }
    void SetDisplayScriptedSequences(bool on) { m_displayScriptedSequences = on; }

private:
    bool m_displayScriptedSequences = false;
    bool m_displayTriggers = false;
    DebugMenuPageHandler m_menu;  // the page and its line in the top menu
};

#endif
