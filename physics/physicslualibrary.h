#pragma once

// The physics layer's Lua library.

#include "framework/toolkits/luascript/lualibrary.h"

class PhysicsLuaLibrary : public LuaLibrary {};
