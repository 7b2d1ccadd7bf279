#pragma once

// Library objects 7 and 8: scripts send framework messages by name
// (SendMessage, delivered at once to every linked handler) and receive them
// through message receivers, a native event handler per receiver wrapped by
// an embedded script in a table kept in a registry by integer handle.
//
// Main thread only. Binding errors are Lua errors of the calling script; an
// error in a receive function is reported and never reaches the sender.

#include <cstdint>
#include <string>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/lualibrary.h"

struct lua_State;

// One message a receiver listens to; its block comes from the state's
// memory routine.
struct MessageReceiverEntry {
    std::string m_name;
    std::string m_dataTypeName;  // empty when none
    CEventId m_id;
    MessageReceiverEntry* m_pNext = nullptr;
};

// The payload of a "MessageReceiver" userdata, constructed in place.
class MessageReceiver final : public CEventHandler {
public:
    MessageReceiver(lua_State* pLuaState, int32_t handle) : m_pLuaState(pLuaState), m_handle(handle) {}
    ~MessageReceiver() override;

    void HandleEvents(const CMsg& msg) override;
    // A name already listed is not added again; a null format is none.
    void AddMessage(const char* pName, const char* pDataTypeName);
    void RemoveMessage(const char* pName);
    void RemoveAllMessages();
    // Calls the script's MessageReceiverReceive in a protected call; reports
    // its failure.
    void Receive(const char* pName, const char* pDataTypeName, uintptr_t data);

    // The global MessageReceiverNew.
    static int LuaNew(lua_State* pLuaState);

private:
    MessageReceiverEntry* m_pEntries = nullptr;
    lua_State* m_pLuaState;
    int32_t m_handle;
};

class LuaMessageSendLibrary final : public LuaLibrary {
public:
    LuaMessageSendLibrary();
    ~LuaMessageSendLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaMessageReceiveLibrary final : public LuaLibrary {
public:
    LuaMessageReceiveLibrary();
    ~LuaMessageReceiveLibrary() override;
    // Runs the embedded receiver script, then installs MessageReceiverNew.
    void Open(lua_State* pLuaState) override;
    // Removes only MessageReceiverNew.
    void Close(lua_State* pLuaState) override;
};
