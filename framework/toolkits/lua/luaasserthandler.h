#pragma once

// The assertion bridge: installed around a protected call of the script
// manager, it turns an assertion that fires in code called from a script
// into a Lua error "<file>(<line>): ASSERT: <message>\n" of that script,
// after the script's position. It raises once: every later report in the
// same protected call (one made while the error unwinds, or after a script
// caught the first) answers break, which does nothing without a debugger.
//
// Built on the stack of each protected call; never outlives it.

#include <cstdarg>

#include "common/assert.h"

struct lua_State;

class LuaAssertHandler : public IAssertHandler {
public:
    explicit LuaAssertHandler(lua_State* pLuaState) : m_pLuaState(pLuaState) {}

    uint32_t ReportFormat(const AssertRecord* record, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    uint32_t ReportFormatV(const AssertRecord* record, const char* format, va_list args) override
        __attribute__((format(printf, 3, 0)));
    uint32_t ReportExpression(const AssertRecord* record, const char* expression) override;

private:
    // Raises the error; returns only when the report is ignored.
    uint32_t Raise(const AssertRecord* record, const char* message);

    lua_State* m_pLuaState;
    bool m_busy = false;
};
