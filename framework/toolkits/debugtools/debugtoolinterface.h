#pragma once

// The interface of a keyboard-driven debug tool. The dispatcher hands a tool
// the keyboard when the tool's key is typed and then gives it one key per
// tick for as long as the tool answers IsActive with true. A key whose m_key
// is 0 is an empty key (right after Activate, or a tick without keystrokes):
// tools treat it as no key. Whoever binds a tool unbinds it before the tool
// is destroyed; destroying a tool that is still bound is an assertion, after
// which the dispatcher forgets it. Main thread only.

#include "framework/modules/console/keybinding.h"

class DebugTool {
public:
    DebugTool() = default;
    virtual ~DebugTool();
    DebugTool(const DebugTool&) = delete;
    DebugTool& operator=(const DebugTool&) = delete;

    // Whether the tool keeps the keyboard now; it may change its own state here.
    virtual bool IsActive() = 0;
    // The dispatcher has just given the keyboard to the tool.
    virtual void Activate() = 0;
    // The tool gives the keyboard up and hides; only the tool itself calls it.
    virtual void Deactivate() = 0;
    // One key; true when the tool used it (the dispatcher ignores the answer).
    virtual bool HandleKey(const KeyBinding& key) = 0;
};

#if defined(HALDEN_FINAL)
// No dispatcher to tell.
inline DebugTool::~DebugTool() = default;
#endif
