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
    if (m_busy) return ASSERT_ANSWER_BREAK;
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
    if (m_busy) return ASSERT_ANSWER_BREAK;
    // An error cannot be raised while another exception unwinds the stack.
    if (std::uncaught_exceptions() > 0 || m_pLuaState == nullptr) return 0;
    // Stays set: the bridge raises once and is discarded with its call.
    m_busy = true;
    // luaL_error puts the calling script's position in front; the
    // interpreter throws through the frames up to the protected call.
    luaL_error(m_pLuaState, "%s(%d): ASSERT: %s\n", record != nullptr ? record->m_file : "",
               record != nullptr ? static_cast<int>(record->m_line) : 0, message != nullptr ? message : "");
    return 0;
}
