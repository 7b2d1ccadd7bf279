#pragma once

// The Lua bindings' libraries (thirteen of them), built as members of the
// level services in this order and destroyed in reverse. So far each only
// adds itself to the Lua script manager. Main thread only.

#include <cstdint>

#include "framework/toolkits/lua/luapendinglibrary.h"

class LuaBindingLibraries {
public:
    enum : uint32_t { NUM_LIBRARIES = 13 };

private:
    LuaPendingLibrary m_libraries[NUM_LIBRARIES];
};
