#pragma once

// The interpreter's headers, in one place. The interpreter is built as C++,
// so a Lua error unwinds C++ frames (destructors run) up to the protected call.

#include <lua.hpp>
