#pragma once

// The physics layer's Lua library of the development builds: the global
// function "HavokSerializeWorld" (no arguments, no results), which writes
// the physics manager's world and everything it refers to in the physics
// data's XML form to "d:\havok_serialized_world.xml", readable again as a
// physics resource. It takes its place in the script manager's list for as
// long as it lives (opened at once when a state is open); closing sets the
// global to nil. The Final build has no library.
//
// Main thread only. A null state in Open or Close asserts "pLuaState" and
// does nothing. Without a manager or a world the function writes nothing;
// a file that cannot be written is reported with its name.

#if !defined(HALDEN_FINAL)

#include <string>
#include <vector>

#include "framework/toolkits/lua/lualibrary.h"

class HavokDebugLibrary : public LuaLibrary {
public:
    static constexpr const char* kSerializeFunction = "HavokSerializeWorld";
    static constexpr const char* kSerializePath = "d:\\havok_serialized_world.xml";
    // The world's own name in the file.
    static constexpr const char* kWorldName = "world";

    HavokDebugLibrary();
    ~HavokDebugLibrary() override;
    HavokDebugLibrary(const HavokDebugLibrary&) = delete;
    HavokDebugLibrary& operator=(const HavokDebugLibrary&) = delete;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;

    // What "HavokSerializeWorld" does: true when the file was written.
    // `skipped` gets one text per object no record could hold.
    static bool SerializeWorld(const char* pPath, std::vector<std::string>& skipped);
};

#endif  // !HALDEN_FINAL
