#pragma once

// The debug tool dispatcher: up to a fixed number of bindings from a
// KeyBinding to a DebugTool, and once per logic tick (running and paused
// alike) one key of the key buffer handed to a tool: to the tool that holds
// the keyboard while it says it does, else to the tool bound to the typed
// key, which then takes the keyboard. The dispatcher owns no tool. One per
// program (a singleton), Debug and Release only; the Final form answers no
// dispatcher. Main thread only; no call re-enters the dispatcher except a
// tool's own RegisterTool/UnregisterTool from its key handling.

#if defined(HALDEN_FINAL)
#include "framework/toolkits/debugtools/final_stubs.h"
#else

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/console/keybinding.h"
#include "framework/toolkits/debugtools/debugtoolinterface.h"

class DebugToolDispatcher : public CEventHandler, public Singleton<DebugToolDispatcher> {
public:
    // The allocator takes the map's nodes (add-ref'ed here, released by the
    // destructor); at most `maxTools` bindings. Links both tick messages.
    DebugToolDispatcher(IAllocator* pAllocator, uint32_t maxTools);
    ~DebugToolDispatcher() override;

    // Binds the tool under the key, replacing the tool bound there (which is
    // not told; it stops being the active tool). False, and nothing changed,
    // when the map holds `maxTools` bindings or more, even for a bound key.
    bool RegisterTool(DebugTool* pTool, const KeyBinding& key);
    // Removes the tool's first binding in key order; further bindings stay.
    // The tool stops being the active tool whenever it is. False when the
    // tool is not bound.
    bool UnregisterTool(DebugTool* pTool);
    // The tool bound under exactly this key (all four bytes), or null.
    DebugTool* FindTool(const KeyBinding& key) const;

    // Any message dispatches one key (HandleKey).
    void HandleEvents(const CMsg& msg) override;
    // Takes one key from the key buffer and hands it on.
    void HandleKey();

    DebugTool* GetActiveTool() const { return m_pActiveTool; }
    uint32_t GetToolCount() const { return m_pToolMap != nullptr ? static_cast<uint32_t>(m_pToolMap->size()) : 0; }
    // Whether the tool is bound under any key.
    bool IsBound(const DebugTool* pTool) const;
    // A destroyed tool's last word: every binding of it goes (asserting
    // when there was one), so nothing is left pointing at it.
    void ForgetTool(const DebugTool* pTool);

private:
    using ToolMap = std::map<KeyBinding, DebugTool*, std::less<KeyBinding>,
                             StlIAllocatorAdapter<std::pair<const KeyBinding, DebugTool*>>>;

    IAllocator* m_pAllocator;
    uint32_t m_maxTools;
    DebugTool* m_pActiveTool;
    ToolMap* m_pToolMap;
};

#endif  // HALDEN_FINAL
