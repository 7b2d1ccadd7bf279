// Lua script resources from outside: the input is loaded through the script
// manager as a "LUAC" resource and compiled (source text or a precompiled
// chunk), never run, then unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luascript.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

LuaScriptManager* Setup() {
    if (!fuzz::OpenStreamModules()) return nullptr;
    static Zu::Allocator::DefaultIAllocator allocator;
    auto* manager = new LuaScriptManager(&allocator);
    manager->Open();
    return manager;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LuaScriptManager* manager = Setup();
    if (manager == nullptr || manager->GetLuaState() == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* script = manager->Load("fuzz", "LUAC", "", stream, static_cast<uint32_t>(size), &handlerData);
    QvStreamClose(stream, nullptr);
    if (script != nullptr) {
        lua_State* L = manager->GetLuaState();
        static_cast<LuaScript*>(script)->Load(L);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        manager->Unload("LUAC", script);
    }
    return 0;
}
