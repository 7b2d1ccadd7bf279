// The physics layer's Lua library: writing the world from a script.
#include "physics/havokdebuglibrary.h"

#include <lua.hpp>

#include "common/assert.h"
#include "common/report.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "physics/physicsmanager.h"
#include "platform/kernel/file.h"
#include "platform/physics/kitpacket.h"
#include "platform/physics/kitworld.h"

namespace {

namespace pk = platform::kernel;

// The 0 tells Lua that no results were pushed. The outcome and the skipped texts can be dropped
// because SerializeWorld reports them itself.
int LuaSerializeWorld(lua_State*) {
    std::vector<std::string> skipped;
    HavokDebugLibrary::SerializeWorld(HavokDebugLibrary::kSerializePath, skipped);
    return 0;
}

bool WriteFile(const char* pPath, const std::vector<uint8_t>& bytes) {
    const pk::FileHandle file = pk::FileOpen(pPath, pk::FileCreation::CreateAlways, pk::kFileOpenWrite);
    if (file == pk::kInvalidFile) return false;
    // A short write counts as a failure: 100 bytes asked and 60 written gives false.
    const bool written = pk::FileWrite(file, bytes.data(), bytes.size()) == int64_t(bytes.size());
    // FileClose stands first so that it runs even after a failed write; the other way round, &&
    // would skip it and leave the handle open. A failed close also makes the result false.
    return pk::FileClose(file) && written;
}

}  // namespace

HavokDebugLibrary::HavokDebugLibrary() {
    // The list gets a pointer to this object, so the destructor must take it out again; the
    // deleted copy operations keep that pairing one to one.
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->AddLibrary(this);
}

HavokDebugLibrary::~HavokDebugLibrary() {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->RemoveLibrary(this);
}

void HavokDebugLibrary::Open(lua_State* pLuaState) {
    ZU_CHECK(pLuaState, );
    // The push and lua_setglobal, which pops the value, leave the Lua stack as it was.
    lua_pushcfunction(pLuaState, LuaSerializeWorld);
    lua_setglobal(pLuaState, kSerializeFunction);
}

void HavokDebugLibrary::Close(lua_State* pLuaState) {
    ZU_CHECK(pLuaState, );
    LuaClearGlobal(pLuaState, kSerializeFunction);
}

bool HavokDebugLibrary::SerializeWorld(const char* pPath, std::vector<std::string>& skipped) {
    PhysicsManager* pManager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = pManager != nullptr ? pManager->GetWorld() : nullptr;
    if (pWorld == nullptr || pPath == nullptr) return false;
    // The whole save is one operation on the physics memory.
    PhysicsKit::MemoryOperation operation(PhysicsKit::kMemoryClassStream, "writing the physics world");
    if (!operation) return false;
    auto* stream = new PhysicsKit::MemoryStreamWriter();
    auto* writer = new PhysicsKit::XmlPacketWriter(stream);
    // The XML goes to memory first, so a world that fails to save never touches the file at pPath.
    // Finish runs only after WriteWorld succeeded.
    const bool saved = PhysicsKit::WriteWorld(*writer, *pWorld, kWorldName, skipped) && writer->Finish();
    // The writer is done with, but the stream's own reference must last until WriteFile has read
    // its data.
    writer->RemoveReference();
    const bool written = saved && WriteFile(pPath, stream->GetData());
    stream->RemoveReference();
    // Left-out objects are warnings and do not by themselves turn the result to false.
    for (const std::string& s : skipped) ReportPrintf(REPORT_WARNING, "%s: left out: %s\n", pPath, s.c_str());
    if (!written) ReportPrintf(REPORT_ERROR, "%s: the physics world could not be written\n", pPath);
    return written;
}
