// The Lua script manager, its memory hooks and the helpers for library code.
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/lua/luaallochooks.h"
#include "framework/toolkits/lua/luaasserthandler.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/lualibrary.h"
#include "framework/toolkits/lua/luascript.h"
#include "vandre/src/qvstream.h"

namespace {

// Registering, unregistering and the type test in FindScript all walk this one list, so a type
// added here is covered in all three places.
const char* const kScriptTypes[] = {"LUA", "LUAC"};
// Applied both to script bytes read by Load and to every block ResizeHook hands the interpreter.
constexpr uint32_t kBlockAlignment = 8;

// Restores the assert handler it replaced, also when a Lua error unwinds.
class AssertHandlerScope {
public:
    // SetAssertHandler answers the handler it displaces, which is kept for the destructor; nested
    // scopes therefore unwind to the outermost handler.
    explicit AssertHandlerScope(IAssertHandler* pHandler) : m_pPrevious(SetAssertHandler(pHandler)) {}
    ~AssertHandlerScope() { SetAssertHandler(m_pPrevious); }
    AssertHandlerScope(const AssertHandlerScope&) = delete;
    AssertHandlerScope& operator=(const AssertHandlerScope&) = delete;

private:
    IAssertHandler* m_pPrevious;
};

}  // namespace

LuaScriptManager::LuaScriptManager(IAllocator* pAllocator)
    : m_pAllocator(pAllocator != nullptr ? pAllocator : GetDefaultAllocator()),
      m_libraries(StlIAllocatorAdapter<LuaLibrary*>(m_pAllocator)) {
    ZU_ASSERT(pAllocator);
    m_pAllocator->AddRef();
    for (const char* type : kScriptTypes) Register(type);
    // The hooks must be in place before Open, because lua_newstate already allocates. They are
    // static and reach the allocator through the singleton.
    LuaAllocHooks(&ResizeHook, &FreeHook);
}

LuaScriptManager::~LuaScriptManager() {
    ZU_ASSERT(!m_pLuaState);
    // Closing the state frees its blocks through the hooks, so this has to come before the hooks
    // are cleared.
    if (m_pLuaState != nullptr) lua_close(m_pLuaState);
    m_pLuaState = nullptr;
    for (const char* type : kScriptTypes) Unregister(type);
    LuaAllocHooks(nullptr, nullptr);
    // The list's nodes come from m_pAllocator, so they are given back before the reference to it
    // is released.
    m_libraries.clear();
    m_pAllocator->Release();
}

void LuaScriptManager::Open() {
    // A second Open while a state exists keeps that state and opens no library again.
    ZU_CHECK(!m_pLuaState, );
    m_pLuaState = lua_newstate(&LuaAllocFunction, nullptr);
    ZU_CHECK(m_pLuaState, );
    for (LuaLibrary* pLuaLibrary : m_libraries) {
        ZU_ASSERT(pLuaLibrary);
        if (pLuaLibrary != nullptr) pLuaLibrary->Open(m_pLuaState);
    }
}

void LuaScriptManager::Close() {
    ZU_CHECK(m_pLuaState, );
    // Libraries close while the state is still usable, the last added first, so a library can rely
    // on those added before it until its own Close is done.
    for (auto it = m_libraries.rbegin(); it != m_libraries.rend(); ++it) {
        LuaLibrary* pLuaLibrary = *it;
        ZU_ASSERT(pLuaLibrary);
        if (pLuaLibrary != nullptr) pLuaLibrary->Close(m_pLuaState);
    }
    lua_close(m_pLuaState);
    m_pLuaState = nullptr;
}

void* LuaScriptManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                             QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    // Written ahead of every check, so the caller gets the declared size even when the load is
    // refused.
    if (pHandlerData != nullptr) *pHandlerData = size;
    if (pStream == nullptr || size == 0) return nullptr;
    const char* pShownName = pName != nullptr ? pName : "";
    // A declared size the stream cannot give is refused before anything is allocated.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "ERROR: Lua script", pShownName,
                           "%u bytes declared, the stream holds fewer", size);
        return nullptr;
    }
    LoadInfo loadInfo(pStream, size, m_pAllocator,
                      Zu::Allocator::AllocParam(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kBlockAlignment));
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result != RET_SUCCESS) {
        // A partly read chunk must never run: the buffer goes and no script is made.
        if (loadInfo.m_pData != nullptr) m_pAllocator->Free(loadInfo.m_pData, size);
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "ERROR: Lua script", pShownName,
                           "could not read its %u bytes", size);
        return nullptr;
    }
    // The script object is an allocation separate from its bytes; Unload has to give back both to
    // the same allocator.
    void* pMemory = m_pAllocator->Alloc(sizeof(LuaScript), nullptr);
    if (pMemory == nullptr) {
        // No script exists yet to own the bytes, so they are freed here.
        m_pAllocator->Free(loadInfo.m_pData, size);
        ReportError("ERROR: Lua script %s: no memory for the script\n", pShownName);
        return nullptr;
    }
    return new (pMemory) LuaScript(loadInfo.m_pData, size);
}

bool LuaScriptManager::Unload(const char* /*pTypeName*/, void* pResource) {
    ZU_CHECK(pResource, true);
    auto* pScript = static_cast<LuaScript*>(pResource);
    // The buffer and its size are read from the script, so this must precede the destructor call.
    m_pAllocator->Free(const_cast<void*>(pScript->GetBuffer()), pScript->GetSize());
    pScript->~LuaScript();
    m_pAllocator->Free(pScript, sizeof(LuaScript));
    return true;
}

void LuaScriptManager::AddLibrary(LuaLibrary* pLuaLibrary) {
    // A null pointer is stored and counted too; Open and Close skip it. A library added twice is
    // opened twice and needs two removals.
    m_libraries.push_back(pLuaLibrary);
    if (m_pLuaState != nullptr && pLuaLibrary != nullptr) pLuaLibrary->Open(m_pLuaState);
}

void LuaScriptManager::RemoveLibrary(LuaLibrary* pLuaLibrary) {
    auto it = std::find(m_libraries.begin(), m_libraries.end(), pLuaLibrary);
    if (it != m_libraries.end()) m_libraries.erase(it);
}

LuaScript* LuaScriptManager::FindScript(const Guid& id) const {
    const char* pType = nullptr;
    void* pResource = CResourceManager::Find(&id, &pType, nullptr, nullptr);
    if (pResource == nullptr || pType == nullptr) return nullptr;
    // The resource arrives as an untyped pointer, so its type name must match a registered one
    // before the cast.
    for (const char* type : kScriptTypes)
        if (CommonHash(pType) == CommonHash(type)) return static_cast<LuaScript*>(pResource);
    return nullptr;
}

int LuaScriptManager::CallProtected(lua_State* pLuaState, int numArgs, int numResults, int errFunc) {
    ZU_CHECK(pLuaState, LUA_ERRRUN);
    // Declared before the scope, so it is destroyed after it: the previous handler is back before
    // this one dies.
    LuaAssertHandler handler(pLuaState);
    AssertHandlerScope scope(&handler);
    return lua_pcall(pLuaState, numArgs, numResults, errFunc);
}

// Serves as allocate, resize and free in one: a null block gets fresh memory, a new size of 0
// frees, anything else moves the contents to a new block.
void* LuaScriptManager::ResizeHook(void* block, size_t oldSize, size_t newSize) {
    LuaScriptManager* pManager = GetSingletonPtr();
    ZU_CHECK(pManager, nullptr);
    IAllocator* pAllocator = pManager->m_pAllocator;
    if (newSize == 0) {
        ZU_ASSERT(block);
        if (block != nullptr) pAllocator->Free(block, static_cast<uint32_t>(oldSize));
        return nullptr;
    }
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kBlockAlignment);
    // The allocator takes 32-bit sizes. Without the range test a request of 4294967312 bytes would
    // be cut to 16 and succeed.
    void* dest = newSize <= UINT32_MAX ? pAllocator->Alloc(static_cast<uint32_t>(newSize), &alignment) : nullptr;
    // On failure the old block has been neither copied nor freed, so the interpreter can go on
    // using it.
    ZU_CHECK(dest, nullptr);
    if (block != nullptr) {
        // Copies the smaller size: growing from 24 to 40 bytes copies 24, and so does shrinking
        // from 40 to 24.
        std::memcpy(dest, block, std::min(oldSize, newSize));
        pAllocator->Free(block, static_cast<uint32_t>(oldSize));
    }
    return dest;
}

void LuaScriptManager::FreeHook(void* block) {
    LuaScriptManager* pManager = GetSingletonPtr();
    if (block != nullptr && pManager != nullptr) pManager->m_pAllocator->Free(block, 0);
}

void LuaRegisterFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions) {
    for (; pFunctions != nullptr && pFunctions->name != nullptr; ++pFunctions) {
        lua_pushstring(pLuaState, pFunctions->name);
        lua_pushcclosure(pLuaState, pFunctions->func, 0);
        // With name and function pushed, the table sits at -3. The raw store pops both and
        // bypasses metamethods, so the table is on top again for the next pair.
        lua_rawset(pLuaState, -3);
    }
}

void LuaClearGlobal(lua_State* pLuaState, const char* pName) {
    lua_pushstring(pLuaState, pName);
    lua_pushnil(pLuaState);
    // The globals pseudo-index does not shift with the two pushes, and the store pops both,
    // leaving the stack as it was.
    lua_settable(pLuaState, LUA_GLOBALSINDEX);
}

int LuaMetaIndex(lua_State* pLuaState) {
    // Slot 1 holds the object and slot 2 the key. A number key is converted to text, so 1 looks up
    // "1"; a key that is neither string nor number gives nil.
    const char* pKey = lua_tostring(pLuaState, 2);
    if (pKey == nullptr || !lua_getmetatable(pLuaState, 1)) {
        lua_pushnil(pLuaState);
        return 1;
    }
    lua_pushstring(pLuaState, pKey);
    // A raw lookup, so a missing name gives nil and does not set off a further "__index". The
    // metatable stays below the result, but returning 1 hands over only the top value.
    lua_rawget(pLuaState, -2);
    return 1;
}
