#pragma once

// The game debug tools' Lua library.

#include "framework/toolkits/lua/luapendinglibrary.h"

class GameDebugLuaLibrary : public LuaPendingLibrary {};
