#pragma once

// The game debug tools' Lua library.

#include "framework/toolkits/luascript/lualibrary.h"

class GameDebugLuaLibrary : public LuaLibrary {};
