// The assertion bridge's three reports.
#include "framework/toolkits/lua/luaasserthandler.h"

#include <cstdio>
#include <exception>
#include <string>

#include "framework/toolkits/lua/luainterpreter.h"

uint32_t LuaAssertHandler::ReportFormat(const AssertRecord* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t answer = ReportFormatV(record, format, args);
    va_end(args);
    return answer;
}

uint32_t LuaAssertHandler::ReportFormatV(const AssertRecord* record, const char* format, va_list args) {
    if (m_busy || std::uncaught_exceptions() > 0) return 0;
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
    return Raise(record, message.c_str());
}

uint32_t LuaAssertHandler::ReportExpression(const AssertRecord* record, const char* expression) {
    return Raise(record, expression);
}

uint32_t LuaAssertHandler::Raise(const AssertRecord* record, const char* message) {
    if (m_busy || std::uncaught_exceptions() > 0 || m_pLuaState == nullptr) return 0;
    m_busy = true;
    // The text is on the Lua stack before the raise, so nothing of ours needs
    // unwinding; the interpreter throws through the frames up to the call.
    try {
        lua_pushfstring(m_pLuaState, "%s(%d): ASSERT: %s\n", record != nullptr ? record->m_file : "",
                        record != nullptr ? static_cast<int>(record->m_line) : 0, message != nullptr ? message : "");
        lua_error(m_pLuaState);
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    return 0;
}
