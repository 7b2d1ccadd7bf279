#pragma once

// The entity groups' Lua library.

#include "framework/toolkits/luascript/lualibrary.h"

class GroupDebugLuaLibrary : public LuaLibrary {};
