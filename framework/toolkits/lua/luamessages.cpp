// SendMessage and message receivers.
#include "framework/toolkits/lua/luamessages.h"

#include <tolua++.h>

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luauserdata.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "vandre/src/plcore/qvdebug.h"

namespace {

// Connects scripts to the engine's messages in both directions. SendMessage registers a name just
// long enough to send one message with an optional datum. For receiving, the embedded Lua code
// keeps a registry of receiver tables by number, and each table holds a MessageReceiver userdata
// that links the wanted names. An arriving message goes from HandleEvents through Receive to the
// global MessageReceiverReceive, which finds the table by its number and calls the script's
// function. The registry keeps a receiver alive until the script calls Delete on it.
constexpr const char* kReceiverKind = "MessageReceiver";

// Handles start above 1, so the first receiver of a state gets 2.
const char kReceiverScript[] = R"(MessageReceiverRegistry = { n = 1 }
MessageReceiverMeta = {}

function MessageReceiverMeta.__index(self, key)
  local value = rawget(self, key)
  if value ~= nil then return value end
  return MessageReceiverMeta[key]
end

function MessageReceiverMeta.AddMessage(self, strMessageName, strDataTypeName)
  self.m_pReceiver:AddMessage(strMessageName, strDataTypeName)
end

function MessageReceiverMeta.RemoveMessage(self, strMessageName)
  self.m_pReceiver:RemoveMessage(strMessageName)
end

function MessageReceiverMeta.RemoveAllMessages(self)
  self.m_pReceiver:RemoveAllMessages()
end

function MessageReceiverMeta.Delete(self)
  self:RemoveAllMessages()
  self.m_pReceiver = nil
  MessageReceiverRegistry[self.m_handle] = nil
  return nil
end

function NewMessageReceiver(receiveFunction)
  local handle = MessageReceiverRegistry.n + 1
  MessageReceiverRegistry.n = handle
  local receiver = {}
  MessageReceiverRegistry[handle] = receiver
  receiver.m_handle = handle
  receiver.m_pReceiver = MessageReceiverNew(handle)
  receiver.m_receiveFunction = receiveFunction
  setmetatable(receiver, MessageReceiverMeta)
  return receiver
end

function MessageReceiverReceive(handle, strMessageName, strDataTypeName, pData)
  local receiver = MessageReceiverRegistry[handle]
  assert(receiver)
  receiver:m_receiveFunction(strMessageName, strDataTypeName, pData)
end
)";

// A block of the state's memory routine, given back with its size also
// when an error unwinds past it.
class StateBlock {
public:
    StateBlock(lua_State* pLuaState, size_t size) : m_pLuaState(pLuaState), m_size(size) {
        void* pUd = nullptr;
        lua_Alloc alloc = lua_getallocf(pLuaState, &pUd);
        // The result may be null, and a request for 0 bytes commonly gives null as well, so null
        // means failure only to a caller that asked for a real size.
        m_pBlock = alloc(pUd, nullptr, 0, size);
    }
    ~StateBlock() {
        if (m_pBlock == nullptr) return;
        void* pUd = nullptr;
        lua_getallocf(m_pLuaState, &pUd)(pUd, m_pBlock, m_size, 0);
    }
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    void* Get() const { return m_pBlock; }

private:
    lua_State* m_pLuaState;
    // Kept because the memory routine has to be told the old size when the block is given back.
    size_t m_size;
    void* m_pBlock;
};

// A temporary registration, dropped also when an error unwinds past it.
class TemporaryMessage {
public:
    TemporaryMessage(const char* pName, const char* pFormat) { CEventHandler::RegisterMsg(m_id, pName, pFormat); }
    ~TemporaryMessage() { CEventHandler::UnRegisterMsg(m_id); }
    TemporaryMessage(const TemporaryMessage&) = delete;
    TemporaryMessage& operator=(const TemporaryMessage&) = delete;
    const CEventId& Id() const { return m_id; }

private:
    CEventId m_id;
};

int LuaSendMsg(lua_State* pLuaState) {
    const char* pName = lua_tostring(pLuaState, 1);
    // Numbers pass as names too, since lua_tostring converts them; other values raise.
    if (pName == nullptr) luaL_error(pLuaState, "LuaSendMsg expects a single string argument (the message id)\n");
    const char* pFormat = lua_tostring(pLuaState, 2);
    uintptr_t datum = 0;
    float number = 0.0f;
    size_t length = 0;
    const char* pText = nullptr;
    // Without a format the third argument is ignored and the message carries 0.
    if (pFormat != nullptr) {
        switch (lua_type(pLuaState, 3)) {
            case LUA_TNUMBER:
                number = static_cast<float>(lua_tonumber(pLuaState, 3));
                // The datum is the address of the local float, not its value, so it is valid only
                // during the send below.
                datum = reinterpret_cast<uintptr_t>(&number);
                break;
            case LUA_TSTRING:
                // Only noted here; the copy is made once the block's owner exists, so that an
                // error cannot lose the memory.
                pText = lua_tolstring(pLuaState, 3, &length);
                break;
            case LUA_TUSERDATA:
                // A full userdata passes the address of its own block. Nil, booleans, tables and
                // light userdata end in the default case and leave the datum 0.
                datum = reinterpret_cast<uintptr_t>(lua_touserdata(pLuaState, 3));
                break;
            default:
                break;
        }
    }
    StateBlock copy(pLuaState, pText != nullptr ? length + 1 : 0);
    if (pText != nullptr) {
        if (copy.Get() == nullptr) luaL_error(pLuaState, "not enough memory");
        // One byte more than the length takes the terminator along: "abc" needs 4 bytes. Receivers
        // get this copy, so writing through the datum cannot alter Lua's own string.
        std::memcpy(copy.Get(), pText, length + 1);
        datum = reinterpret_cast<uintptr_t>(copy.Get());
    }
    // Constructed after the copy and therefore destroyed before it: the registration is dropped
    // first, then the text, and both last until the send has returned.
    TemporaryMessage message(pName, pFormat);
    CEventHandler::SendMsgIfLinked(CMsg(message.Id(), datum));
    return 0;
}

MessageReceiver* TestReceiver(lua_State* pLuaState, int index, const char* pError) {
    auto* pReceiver = static_cast<MessageReceiver*>(LuaTestUserdata(pLuaState, index, kReceiverKind));
    // Does not return on a wrong value, so the bindings use the result without a test.
    if (pReceiver == nullptr) luaL_error(pLuaState, "%s", pError);
    return pReceiver;
}

int LuaAddMessage(lua_State* pLuaState) {
    MessageReceiver* pReceiver = TestReceiver(
        pLuaState, 1, "MessageReceiver:AddMessage must be called on a MessageReceiver. Found something else.\n");
    const char* pName = lua_tostring(pLuaState, 2);
    if (pName == nullptr) luaL_error(pLuaState, "MessageReceiver:AddMessage expects a string argument.\n");
    // The data type is optional: when a script leaves it out, lua_tostring gives null and
    // AddMessage stores an empty type.
    pReceiver->AddMessage(pName, lua_tostring(pLuaState, 3));
    return 0;
}

int LuaRemoveMessage(lua_State* pLuaState) {
    MessageReceiver* pReceiver = TestReceiver(
        pLuaState, 1, "MessageReceiver:RemoveMessage must be called on a MessageReceiver. Found something else.\n");
    const char* pName = lua_tostring(pLuaState, 2);
    if (pName == nullptr) luaL_error(pLuaState, "MessageReceiver:RemoveMessage expects a string argument.\n");
    pReceiver->RemoveMessage(pName);
    return 0;
}

int LuaRemoveAllMessages(lua_State* pLuaState) {
    TestReceiver(pLuaState, 1,
                 "MessageReceiver:RemoveAllMessages must be called on a MessageReceiver. Found something else.\n")
        ->RemoveAllMessages();
    return 0;
}

int LuaDeleteReceiver(lua_State* pLuaState) {
    // Runs the destructor only, which unlinks the remaining messages; the memory belongs to Lua
    // and is released by its collector.
    TestReceiver(pLuaState, 1, "MessageReceiver:Delete must be called on a MessageReceiver. Found something else.\n")
        ->~MessageReceiver();
    // A script can reach __gc through the methods' index: without its
    // metatable the value is no receiver any more, and the collector does
    // not destroy it a second time.
    lua_pushnil(pLuaState);
    lua_setmetatable(pLuaState, 1);
    return 0;
}

const luaL_Reg kReceiverMeta[] = {{"__index", &LuaMetaIndex},
                                  {"__gc", &LuaDeleteReceiver},
                                  {"AddMessage", &LuaAddMessage},
                                  {"RemoveMessage", &LuaRemoveMessage},
                                  {"RemoveAllMessages", &LuaRemoveAllMessages},
                                  {nullptr, nullptr}};

const luaL_Reg kSendGlobals[] = {{"SendMessage", &LuaSendMsg}, {nullptr, nullptr}};
const luaL_Reg kReceiveGlobals[] = {{"MessageReceiverNew", &MessageReceiver::LuaNew}, {nullptr, nullptr}};

// Counterpart of the placement new in AddMessage, with the same memory routine and size. The entry
// must be out of the list, unlinked and unregistered before this, as its message id is destroyed
// with it.
void FreeEntry(lua_State* pLuaState, MessageReceiverEntry* pEntry) {
    pEntry->~MessageReceiverEntry();
    void* pUd = nullptr;
    lua_getallocf(pLuaState, &pUd)(pUd, pEntry, sizeof(MessageReceiverEntry), 0);
}

}  // namespace

MessageReceiver::~MessageReceiver() { RemoveAllMessages(); }

void MessageReceiver::HandleEvents(const CMsg& msg) {
    for (MessageReceiverEntry* pEntry = m_pEntries; pEntry != nullptr; pEntry = pEntry->m_pNext) {
        if (GetMsgId(pEntry->m_id) == msg.GetMsgId()) {
            // The two texts belong to the entry, which the script may remove during the call.
            // Receive hands them to Lua, which makes its own copies, before any script code runs.
            Receive(pEntry->m_name.c_str(), pEntry->m_dataTypeName.c_str(), msg.Data);
            // Leaving at once is required: after the call pEntry may be freed, so its m_pNext must
            // not be read. Names are unique in the list, so there is no second match to look for.
            return;
        }
    }
}

void MessageReceiver::AddMessage(const char* pName, const char* pDataTypeName) {
    // Walks the links rather than the entries, so the loop ends on the null link where the new
    // entry goes, in an empty list too. A name already listed returns early and keeps its first
    // data type.
    MessageReceiverEntry** ppLast = &m_pEntries;
    for (; *ppLast != nullptr; ppLast = &(*ppLast)->m_pNext)
        if ((*ppLast)->m_name == pName) return;
    void* pUd = nullptr;
    void* pBlock = lua_getallocf(m_pLuaState, &pUd)(pUd, nullptr, 0, sizeof(MessageReceiverEntry));
    // Nothing has been changed at this point, so raising leaves the list as it was.
    if (pBlock == nullptr) luaL_error(m_pLuaState, "not enough memory");
    auto* pEntry = new (pBlock) MessageReceiverEntry;
    // The entry is listed before anything that can raise, so it is never lost.
    *ppLast = pEntry;
    pEntry->m_name = pName;
    if (pDataTypeName != nullptr) pEntry->m_dataTypeName = pDataTypeName;
    // The id has to be registered before it can be linked; both removal methods undo the two steps
    // in reverse.
    RegisterMsg(pEntry->m_id, pName, nullptr);
    LinkMsg(pEntry->m_id, pDataTypeName, EVENT_PRIORITY_DEFAULT);
}

void MessageReceiver::RemoveMessage(const char* pName) {
    // Holding the address of the link lets the first entry be taken out like any other. A name
    // that is not listed changes nothing.
    for (MessageReceiverEntry** ppEntry = &m_pEntries; *ppEntry != nullptr; ppEntry = &(*ppEntry)->m_pNext) {
        MessageReceiverEntry* pEntry = *ppEntry;
        if (pEntry->m_name != pName) continue;
        *ppEntry = pEntry->m_pNext;
        UnLinkMsg(pEntry->m_id);
        UnRegisterMsg(pEntry->m_id);
        FreeEntry(m_pLuaState, pEntry);
        return;
    }
}

void MessageReceiver::RemoveAllMessages() {
    while (MessageReceiverEntry* pEntry = m_pEntries) {
        // The head moves on before the entry is freed, so the list does not point to dead memory.
        // An empty list is fine, which matters because a script's Delete empties it and the
        // destructor calls this again later.
        m_pEntries = pEntry->m_pNext;
        UnLinkMsg(pEntry->m_id);
        UnRegisterMsg(pEntry->m_id);
        FreeEntry(m_pLuaState, pEntry);
    }
}

void MessageReceiver::Receive(const char* pName, const char* pDataTypeName, uintptr_t data) {
    ZU_ASSERT(pDataTypeName);
    // The height is restored at the end, which also removes the error value a failed call leaves
    // behind.
    const int top = lua_gettop(m_pLuaState);
    lua_getglobal(m_pLuaState, "MessageReceiverReceive");
    lua_pushnumber(m_pLuaState, m_handle);
    lua_pushstring(m_pLuaState, pName);
    if (pDataTypeName != nullptr && *pDataTypeName != '\0') lua_pushstring(m_pLuaState, pDataTypeName);
    else lua_pushnil(m_pLuaState);
    // Scripts get the address as light userdata, not the value behind it; a number sent by
    // SendMessage arrives as a pointer to a float. A datum of 0 becomes nil.
    if (data != 0) lua_pushlightuserdata(m_pLuaState, reinterpret_cast<void*>(data));
    else lua_pushnil(m_pLuaState);
    // The 4 counts the number, name, type and datum pushed above and must follow any change there.
    // An error is reported here and goes no further, so a failing script does not disturb the
    // message's sender.
    if (LuaScriptManager::CallProtected(m_pLuaState, 4, 0, 0) != 0) {
        // Error values that are neither text nor numbers are reported as an empty text.
        const char* pError = lua_isstring(m_pLuaState, -1) ? lua_tostring(m_pLuaState, -1) : "";
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "MessageReceiver::Receive", pError);
    }
    lua_settop(m_pLuaState, top);
}

int MessageReceiver::LuaNew(lua_State* pLuaState) {
    if (!lua_isnumber(pLuaState, 1)) luaL_error(pLuaState, "MessageReceiverNew expects an integer as its argument\n");
    const auto handle = static_cast<int32_t>(lua_tonumber(pLuaState, 1));
    void* pBlock = LuaNewUserdata(pLuaState, sizeof(MessageReceiver), kReceiverKind, kReceiverMeta,
                                  "MessageReceiver::LuaNew: out of memory");
    // The userdata was created with a metatable that has __gc, so no Lua call may come between the
    // two steps: a collection there could destroy a receiver that was never built.
    new (pBlock) MessageReceiver(pLuaState, handle);
    return 1;
}

LuaMessageSendLibrary::LuaMessageSendLibrary() { LuaLibraryAdd(this); }
LuaMessageSendLibrary::~LuaMessageSendLibrary() { LuaLibraryRemove(this); }
void LuaMessageSendLibrary::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kSendGlobals);
}
void LuaMessageSendLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kSendGlobals);
}

LuaMessageReceiveLibrary::LuaMessageReceiveLibrary() { LuaLibraryAdd(this); }
LuaMessageReceiveLibrary::~LuaMessageReceiveLibrary() { LuaLibraryRemove(this); }
void LuaMessageReceiveLibrary::Open(lua_State* pLuaState) {
    if (!LuaCheckState(pLuaState)) return;
    tolua_open(pLuaState);
    tolua_module(pLuaState, nullptr, 0);
    // Opens the global table as tolua's current module, and tolua_endmodule closes it again, so
    // the stack must be level between the two.
    tolua_beginmodule(pLuaState, nullptr);
    // The size leaves out the string's terminator. The chunk runs only if it loaded, and either
    // failure leaves exactly one error value, which the single lua_pop below removes.
    if (luaL_loadbuffer(pLuaState, kReceiverScript, sizeof kReceiverScript - 1, "tolua: embedded Lua code") != 0 ||
        lua_pcall(pLuaState, 0, LUA_MULTRET, 0) != 0) {
        const char* pError = lua_tostring(pLuaState, -1);
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "LuaMessageReceiveLibrary::Open",
                       pError != nullptr ? pError : "");
        lua_pop(pLuaState, 1);
    }
    tolua_endmodule(pLuaState);
    // Can follow the chunk because the chunk only defines functions; MessageReceiverNew is looked
    // up when a script calls NewMessageReceiver.
    LuaSetGlobalFunctions(pLuaState, kReceiveGlobals);
}
void LuaMessageReceiveLibrary::Close(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kReceiveGlobals);
}
