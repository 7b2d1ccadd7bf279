#pragma once

// A debug-menu line that edits an unsigned variable by choosing among named
// values, in the order they were added: it shows the name of the value the
// variable holds ("Error: Var in unknown state" when it holds none of them,
// "Error: No name(s) specified" without values) and steps without wrapping.

#include <cstdint>

#include "framework/modules/debugmenu/debugmenu.h"

class DebugMenuItemEnum : public DebugMenuItemNameValuePair<uint32_t> {
public:
    DebugMenuItemEnum(const char* title, uint32_t* pVariable, int32_t priority)
        : DebugMenuItemNameValuePair<uint32_t>(title, pVariable, priority) {}
    // Appends a choice; the shown one stays until the next refresh.
    void AddValue(const char* name, uint32_t value) { AddPair(name, value); }
};
