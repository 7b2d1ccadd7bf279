// GetSimTime, screenprint, FindVariable and GroupManager.
#include "framework/toolkits/lua/luagamelibraries.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/entity.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/visuallogic/variablemanager.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/lua/luaallochooks.h"
#include "framework/toolkits/lua/luaint32.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#include "framework/toolkits/lua/luauserdata.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"

namespace {

// Gives scripts the game clock, short-lived lines of screen text, integer variables and entity
// groups. The bindings read their arguments from the Lua stack, reach the matching manager through
// its singleton and push the result. Variable and Group userdata hold nothing but a 32-bit handle,
// so the managers own the data and the userdata needs no cleanup. Bad arguments end in luaL_error,
// which does not return, so the lines after such a check rely on it. The debug library also holds
// a reference on ScreenPrintManager from Open to Close.
constexpr const char* kVariableKind = "Variable";
constexpr const char* kGroupKind = "Group";

// Blocks of the Lua memory routine taken without a state.
void* TakeBlock(size_t size) { return LuaAllocFunction(nullptr, nullptr, 0, size); }
// The size must be the one the block was taken with, because a Lua memory routine is told the old
// size. For texts it is computed again as strlen + 1, so a queued text must not change its length.
void GiveBlock(void* pBlock, size_t size) { LuaAllocFunction(nullptr, pBlock, size, 0); }

// The time goes out as a UInt32 value, so a script's subtraction wraps in 32 bits: 5 - 4294967290
// gives 11, the right distance across a clock wrap.
int LuaGetSimTime(lua_State* pLuaState) {
    PushUInt32(pLuaState, GetGameTimeMs());
    return 1;
}

int LuaScreenPrint(lua_State* pLuaState) {
    const std::string text = LuaBuildPrintText(pLuaState, 1);
    ScreenPrintManager* pManager = ScreenPrintManager::GetSingletonPtr();
    ZU_ASSERT(pManager);
    // Only a full queue becomes a script error. A text that finds no memory is dropped quietly,
    // because Add answers true for it.
    if (pManager != nullptr && !pManager->Add(text.c_str())) luaL_error(pLuaState, "screenprint queue overflow.");
    return 0;
}

// Variables.
int32_t* VariableHandle(lua_State* pLuaState, const char* pWrongKind, const char* pInvalid) {
    auto* pHandle = static_cast<int32_t*>(LuaTestUserdata(pLuaState, 1, kVariableKind));
    // luaL_error does not return, so callers may dereference the result at once, and the handle
    // they read is not -1.
    if (pHandle == nullptr) luaL_error(pLuaState, "%s", pWrongKind);
    if (*pHandle == -1) luaL_error(pLuaState, "%s", pInvalid);
    return pHandle;
}

// Without a variable manager a variable reads as 0 instead of raising an error.
uint32_t VariableValue(int32_t handle) {
    const VariableManager* pVariables = VariableManager::GetSingletonPtr();
    return pVariables != nullptr ? pVariables->GetValue(handle) : 0;
}

int LuaVariableGet(lua_State* pLuaState) {
    const int32_t handle = *VariableHandle(pLuaState, "LuaVariableGet: Expected variable handle, but found something else.\n",
                                           "LuaVariableGet: Invalid variable handle.");
    // The manager keeps unsigned bits and scripts see them as signed: a stored 4294967295 comes
    // out as -1.
    PushInt32(pLuaState, static_cast<int32_t>(VariableValue(handle)));
    return 1;
}

int LuaVariableSet(lua_State* pLuaState) {
    const int32_t handle = *VariableHandle(pLuaState, "VariableSet: Expected variable handle as 1st argument.\n",
                                           "VariableSet: Expected value variable handle.\n");
    // Converted before the manager is looked up, so a value that is no integer raises in either
    // case. Set(3.7) stores 3, and Set(-1) stores 4294967295.
    const int32_t value = ToInt32(pLuaState, 2);
    if (VariableManager* pVariables = VariableManager::GetSingletonPtr())
        pVariables->SetValue(handle, static_cast<uint32_t>(value));
    return 0;
}

int LuaVariableToString(lua_State* pLuaState) {
    const int32_t handle = *VariableHandle(pLuaState, "LuaVariableGet: Expected variable handle, but found something else.\n",
                                           "LuaVariableGet: Invalid variable handle.");
    // Prints the same signed reading that Get returns. The integer conversions fall back on
    // __tostring, so a Variable can itself be passed where an Int32 is expected, for example to
    // another variable's Set.
    lua_pushstring(pLuaState, std::to_string(static_cast<int32_t>(VariableValue(handle))).c_str());
    return 1;
}

const luaL_Reg kVariableMeta[] = {{"__index", &LuaMetaIndex},
                                  {"__tostring", &LuaVariableToString},
                                  {"Set", &LuaVariableSet},
                                  {"Get", &LuaVariableGet},
                                  {nullptr, nullptr}};

int LuaFindVariable(lua_State* pLuaState) {
    const char* pName = lua_tostring(pLuaState, 1);
    // A name that is neither text nor a number gives no result, which a script sees as nil; the
    // failures below raise instead.
    if (pName == nullptr) return 0;
    VariableManager* pVariables = VariableManager::GetSingletonPtr();
    // Variables are found by the hash of their name. A missing manager takes the same -1 path as a
    // failed lookup, so the error below also guards the later uses of pVariables.
    const int32_t handle = pVariables != nullptr ? pVariables->GetHandle(CommonHash(pName)) : -1;
    if (handle == -1) luaL_error(pLuaState, "LuaVariableFind: failed to create variable");
    // Naming it again with its own name is no conflict worth a warning.
    if (std::strcmp(pVariables->GetName(handle), pName) != 0) pVariables->SetName(handle, pName);
    *static_cast<int32_t*>(LuaNewUserdata(pLuaState, sizeof(int32_t), kVariableKind, kVariableMeta,
                                          "LuaVariableFind: out of memory")) = handle;
    return 1;
}

// Groups.
GroupManager* Groups() {
    // Callers test the pointer again after the assert and then do nothing or answer false, 0 or
    // nil, except RegisterGroup, which raises.
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    ZU_ASSERT(pGroups);
    return pGroups;
}

// Unlike VariableHandle this needs no check for a bogus handle, because both callers of PushGroup
// sort that value out first.
int32_t GroupHandle(lua_State* pLuaState) {
    auto* pHandle = static_cast<int32_t*>(LuaTestUserdata(pLuaState, 1, kGroupKind));
    if (pHandle == nullptr) luaL_error(pLuaState, "Object is not a '%s'.\n", kGroupKind);
    return *pHandle;
}

// Null stands both for a value that yields no Base and for a Base that is not an Entity; callers
// cannot tell the two apart.
Entity* ToEntity(lua_State* pLuaState, int index) {
    Base* pBase = ToBasePtr(pLuaState, index);
    return pBase != nullptr ? Base::QueryInterface<Entity>(pBase, Entity::s_classId) : nullptr;
}

// Index 2, because a call written group:AddMember(entity) passes the group itself as argument 1.
Entity* MemberArgument(lua_State* pLuaState) {
    Entity* pEntity = ToEntity(pLuaState, 2);
    if (pEntity == nullptr) luaL_error(pLuaState, "Expected Base as 2nd argument");
    return pEntity;
}

int LuaGroupAddMember(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    Entity* pEntity = MemberArgument(pLuaState);
    // Both arguments are checked before the manager is asked for, so a wrong call raises even when
    // there is no manager.
    if (GroupManager* pGroups = Groups()) pGroups->AddToGroup(pEntity, group);
    return 0;
}

int LuaGroupRemoveMember(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    Entity* pEntity = MemberArgument(pLuaState);
    if (GroupManager* pGroups = Groups()) pGroups->RemoveFromGroup(pEntity, group);
    return 0;
}

int LuaGroupIsMember(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    Entity* pEntity = MemberArgument(pLuaState);
    GroupManager* pGroups = Groups();
    lua_pushboolean(pLuaState, pGroups != nullptr && pGroups->IsGroupMember(pEntity, group));
    return 1;
}

int LuaGroupClear(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    if (GroupManager* pGroups = Groups()) pGroups->ClearGroup(group);
    return 0;
}

int LuaGroupGetMemberCount(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    GroupManager* pGroups = Groups();
    // The count is a UInt32 value, not a Lua number, so scripts have to compare it with another
    // UInt32.
    PushUInt32(pLuaState, pGroups != nullptr ? pGroups->GetGroupMemberCount(group) : 0);
    return 1;
}

// The walk runs over a copy, so the function may change the group; the
// copy goes when an error in the function unwinds the walk.
int LuaGroupForEachMember(lua_State* pLuaState) {
    const int32_t group = GroupHandle(pLuaState);
    // The function is the last argument given. Its index stays valid through the walk because each
    // round pushes above it and lua_call takes those values off again.
    const int function = lua_gettop(pLuaState);
    GroupManager* pGroups = Groups();
    if (pGroups == nullptr) return 0;
    const GroupMemberList& members = pGroups->GetGroupMembers(group);
    // Members are fixed at this point: with A, B and C in the group, a function that removes B
    // while handling A is still called for B, and one added during the walk is not visited.
    const std::vector<Entity*> copy(members.begin(), members.end());
    for (Entity* pEntity : copy) {
        if (pEntity == nullptr) continue;
        lua_pushvalue(pLuaState, function);
        PushBasePtr(pLuaState, pEntity);
        // Not a protected call: an error in the function ends the walk, leaves the remaining
        // members unvisited and reaches the calling script.
        lua_call(pLuaState, 1, 0);
    }
    return 0;
}

const luaL_Reg kGroupMeta[] = {{"__index", &LuaMetaIndex},
                               {"AddMember", &LuaGroupAddMember},
                               {"RemoveMember", &LuaGroupRemoveMember},
                               {"IsMember", &LuaGroupIsMember},
                               {"Clear", &LuaGroupClear},
                               {"GetMemberCount", &LuaGroupGetMemberCount},
                               {"ForEachMember", &LuaGroupForEachMember},
                               {nullptr, nullptr}};

// The handle is wrapped in a new userdata on each call. kGroupMeta has no __eq, so two values for
// the same group are not equal to Lua.
void PushGroup(lua_State* pLuaState, int32_t handle) {
    *static_cast<int32_t*>(LuaNewUserdata(pLuaState, sizeof(int32_t), kGroupKind, kGroupMeta, "Failed to PushGroup")) =
        handle;
}

int LuaRegisterGroup(lua_State* pLuaState) {
    // The name is argument 2, since GroupManager:RegisterGroup(name) passes the table first.
    const char* pName = lua_tostring(pLuaState, 2);
    if (pName == nullptr) luaL_error(pLuaState, "Expected group name argument to GroupManager:RegisterGroup.\n");
    GroupManager* pGroups = Groups();
    const int32_t handle = pGroups != nullptr ? pGroups->RegisterGroup(pName) : GroupManager::GROUPHANDLE_BOGUS;
    if (handle == GroupManager::GROUPHANDLE_BOGUS) luaL_error(pLuaState, "Problems registering group '%s'\n", pName);
    PushGroup(pLuaState, handle);
    return 1;
}

int LuaFindGroup(lua_State* pLuaState) {
    const char* pName = lua_tostring(pLuaState, 2);
    if (pName == nullptr) luaL_error(pLuaState, "Expected group name argument to GroupManager:FindGroup.\n");
    GroupManager* pGroups = Groups();
    const int32_t handle =
        pGroups != nullptr ? pGroups->GetGroupHandleFromGroupName(pName) : GroupManager::GROUPHANDLE_BOGUS;
    // An unknown name is an ordinary answer here and gives nil, whereas RegisterGroup raises on
    // the same bogus handle.
    if (handle == GroupManager::GROUPHANDLE_BOGUS) lua_pushnil(pLuaState);
    else PushGroup(pLuaState, handle);
    return 1;
}

int LuaRemoveFromAllGroups(lua_State* pLuaState) {
    Entity* pEntity = ToEntity(pLuaState, 2);
    if (pEntity == nullptr) luaL_error(pLuaState, "GroupManager:RemoveFromAllGroups called with nil Base object.\n");
    if (GroupManager* pGroups = Groups()) pGroups->RemoveFromAllGroups(pEntity);
    return 0;
}

const luaL_Reg kGroupManagerFunctions[] = {{"RegisterGroup", &LuaRegisterGroup},
                                           {"FindGroup", &LuaFindGroup},
                                           {"RemoveFromAllGroups", &LuaRemoveFromAllGroups},
                                           {nullptr, nullptr}};

const luaL_Reg kTimeGlobals[] = {{"GetSimTime", &LuaGetSimTime}, {nullptr, nullptr}};
const luaL_Reg kDebugGlobals[] = {{"screenprint", &LuaScreenPrint}, {nullptr, nullptr}};
const luaL_Reg kVariableGlobals[] = {{"FindVariable", &LuaFindVariable}, {nullptr, nullptr}};

}  // namespace

ScreenPrintManager::ScreenPrintManager() = default;

ScreenPrintManager::~ScreenPrintManager() {
    // The texts are separate blocks, so they have to go back before Drop returns the manager's own
    // block.
    FreeAll();
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
}

void ScreenPrintManager::FreeAll() {
    // Walks all the slots, not just those from m_start to m_tail: when Add finds the ring full the
    // two are already equal and that range would look empty. This relies on unused slots holding
    // null.
    for (Entry& entry : m_entries) {
        if (entry.pString != nullptr) GiveBlock(entry.pString, std::strlen(entry.pString) + 1);
        entry.pString = nullptr;
    }
    m_start = m_tail = 0;
}

bool ScreenPrintManager::Add(const char* pText) {
    Entry& r = m_entries[m_tail];
    m_tail = (m_tail + 1) % NUM_ENTRIES;
    // One slot stays empty so that equal indices can only mean an empty ring. With 24 lines in
    // slots 0 to 23, the next Add moves m_tail from 24 to 0, meets m_start and drops everything.
    if (m_tail == m_start) {
        FreeAll();
        return false;
    }
    const size_t size = std::strlen(pText) + 1;
    r.pString = static_cast<char*>(TakeBlock(size));
    ZU_ASSERT(r.pString);
    if (r.pString == nullptr) {
        // Takes the slot back, so that no entry without text lies inside the queue. Adding
        // NUM_ENTRIES - 1 steps back without going below zero: 0 becomes 24.
        m_tail = (m_tail + NUM_ENTRIES - 1) % NUM_ENTRIES;
        return true;
    }
    std::memcpy(r.pString, pText, size);
    r.time = TimeManager::GetElapsedMs();
    // Linked only while there is something to draw. HandleEvents unlinks on an empty pass, so a
    // later line has to link again.
    if (!IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, "QvCamera*", EVENT_PRIORITY_DEFAULT);
    return true;
}

void ScreenPrintManager::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() != GetMsgId(iMsgDoRender)) return;
    if (m_start == m_tail) {
        UnLinkMsg(iMsgDoRender);
        return;
    }
    const uint32_t now = TimeManager::GetElapsedMs();
    // The loop has its own index because m_start moves forward inside it when lines expire.
    for (uint32_t i = m_start; i != m_tail; i = (i + 1) % NUM_ENTRIES) {
        Entry& r = m_entries[i];
        ZU_ASSERT(r.pString);
        if (r.pString == nullptr) continue;
        DebugScreenPrintf("%s", r.pString);
        // The age is tested after drawing, so a line is still shown on the pass that removes it.
        // The unsigned difference survives a clock wrap: added at 4294967000 and drawn at 7800,
        // the line is 8096 ms old and goes.
        if (now - r.time >= LINE_LIFE_MS) {
            // Lines are queued in order of time, so the expired ones are at the front. Removal
            // depends on that, as it only advances m_start by one slot.
            ZU_ASSERT(i == m_start);
            GiveBlock(r.pString, std::strlen(r.pString) + 1);
            r.pString = nullptr;
            m_start = (m_start + 1) % NUM_ENTRIES;
        }
    }
}

void ScreenPrintManager::AddRef() {
    if (ScreenPrintManager* pManager = GetSingletonPtr()) {
        // A new manager starts with m_refs at 1, so only opens that find an existing one count up.
        ++pManager->m_refs;
        return;
    }
    void* pMem = TakeBlock(sizeof(ScreenPrintManager));
    ZU_CHECK(pMem, );
    // Built in a block from the Lua routine, so it must end through Drop and not through delete.
    // The pointer is not stored; later calls reach the object through GetSingletonPtr.
    ScreenPrintManager* pPM = new (pMem) ScreenPrintManager;
    ZU_ASSERT(pPM);
}

void ScreenPrintManager::Release() {
    if (ScreenPrintManager* pManager = GetSingletonPtr()) pManager->Drop();
}

void ScreenPrintManager::Drop() {
    ZU_ASSERT(m_refs > 0);
    if (m_refs > 0 && --m_refs > 0) return;
    // The destructor is called by hand because the block is not from operator new. No member may
    // be used from here on; the next line needs only the address.
    this->~ScreenPrintManager();
    GiveBlock(this, sizeof(ScreenPrintManager));
}

LuaTimeLibrary::LuaTimeLibrary() { LuaLibraryAdd(this); }
LuaTimeLibrary::~LuaTimeLibrary() { LuaLibraryRemove(this); }
void LuaTimeLibrary::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kTimeGlobals);
}
void LuaTimeLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kTimeGlobals);
}

LuaDebugLibrary::LuaDebugLibrary() { LuaLibraryAdd(this); }
LuaDebugLibrary::~LuaDebugLibrary() { LuaLibraryRemove(this); }
void LuaDebugLibrary::Open(lua_State* pLuaState) {
    if (!LuaCheckState(pLuaState)) return;
    LuaSetGlobalFunctions(pLuaState, kDebugGlobals);
    // AddRef here and Release in Close stand behind the same state check, so each open must be
    // matched by one close for the count to come out even.
    ScreenPrintManager::AddRef();
}
void LuaDebugLibrary::Close(lua_State* pLuaState) {
    if (!LuaCheckState(pLuaState)) return;
    // The global name goes before the reference, so screenprint can no longer be looked up by name
    // once the manager may be gone.
    LuaClearGlobalFunctions(pLuaState, kDebugGlobals);
    ScreenPrintManager::Release();
}

LuaVariableLibrary::LuaVariableLibrary() { LuaLibraryAdd(this); }
LuaVariableLibrary::~LuaVariableLibrary() { LuaLibraryRemove(this); }
void LuaVariableLibrary::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kVariableGlobals);
}
void LuaVariableLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kVariableGlobals);
}

LuaGroupLibrary::LuaGroupLibrary() { LuaLibraryAdd(this); }
LuaGroupLibrary::~LuaGroupLibrary() { LuaLibraryRemove(this); }
void LuaGroupLibrary::Open(lua_State* pLuaState) {
    if (!LuaCheckState(pLuaState)) return;
    // Name first, table second: lua_settable expects the key below the value and takes both off
    // the stack. The functions are registered between the two, while the new table is on top.
    lua_pushstring(pLuaState, "GroupManager");
    lua_newtable(pLuaState);
    LuaRegisterFunctions(pLuaState, kGroupManagerFunctions);
    lua_settable(pLuaState, LUA_GLOBALSINDEX);
}
void LuaGroupLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobal(pLuaState, "GroupManager");
}
