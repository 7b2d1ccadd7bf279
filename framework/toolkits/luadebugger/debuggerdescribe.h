#pragma once

// Between the debugger's core and its commands: the texts that describe a
// stopped program, and the installing of the native commands.

#include <string>

#include "framework/toolkits/lua/luainterpreter.h"

namespace Zu::LuaDebug {

void AddQuoted(std::string& out, const char* text);
void DescribeFunctionName(std::string& out, const lua_Debug* record);
void DescribeCurrentLine(std::string& out, const lua_Debug* record);
void DescribeFrame(std::string& out, lua_State* L, lua_Debug* record);
void DescribeStack(std::string& out, lua_State* L);
void DescribeThreads(std::string& out, lua_State* L);
void DescribeGlobals(std::string& out, lua_State* L);
// The global set_thread_name.
void RegisterCommandFunctions(lua_State* L);
// The native commands into the DebugServer table at index server.
void StoreCommands(lua_State* L, int server);

}  // namespace Zu::LuaDebug
