#pragma once

// The Lua script manager: the main Lua state and the libraries bound into
// it. So far: its libraries are counted and it opens and closes. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class LuaScriptManager : public Singleton<LuaScriptManager> {
public:
    explicit LuaScriptManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~LuaScriptManager() override = default;

    // Opens the main state; Close gives it up.
    void Open() { m_open = true; }
    void Close() { m_open = false; }
    bool IsOpen() const { return m_open; }
    // The main Lua state: null while closed.
    void* GetMainState() { return m_open ? this : nullptr; }
    void AddLibrary() { ++m_libraries; }
    void RemoveLibrary() { --m_libraries; }
    uint32_t GetNumLibraries() const { return m_libraries; }

private:
    IAllocator* m_pAllocator;
    uint32_t m_libraries = 0;
    bool m_open = false;
};
