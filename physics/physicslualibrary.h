#pragma once

// The physics layer's Lua library.

#include "framework/toolkits/lua/luapendinglibrary.h"

class PhysicsLuaLibrary : public LuaPendingLibrary {};
