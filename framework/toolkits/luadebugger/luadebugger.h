#pragma once

// The Lua debugger's link: polled through the editor link's poll, it
// announces the Lua states (threads) a remote debugger may stop. So far it
// keeps the states it was told of. Main thread only.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/singleton.h"

typedef void (*LuaDebuggerNetworkPollFn)();

class LuaDebugger : public Singleton<LuaDebugger> {
public:
    explicit LuaDebugger(LuaDebuggerNetworkPollFn poll) : m_poll(poll) {}
    ~LuaDebugger() override = default;

    static void AddThread(void* pState, uint32_t /*parent*/, uint32_t /*flags*/) {
        if (LuaDebugger* debugger = GetSingletonPtr()) debugger->m_threads.push_back({pState, ""});
    }
    static void SetThreadName(void* pState, const char* pName) {
        if (LuaDebugger* debugger = GetSingletonPtr())
            for (Thread& thread : debugger->m_threads)
                if (thread.state == pState) thread.name = pName != nullptr ? pName : "";
    }
    static void RemoveThread(void* pState) {
        if (LuaDebugger* debugger = GetSingletonPtr())
            std::erase_if(debugger->m_threads, [pState](const Thread& t) { return t.state == pState; });
    }
    // The name of a state told of, or null.
    const char* GetThreadName(void* pState) const {
        for (const Thread& thread : m_threads)
            if (thread.state == pState) return thread.name.c_str();
        return nullptr;
    }
    LuaDebuggerNetworkPollFn GetNetworkPoll() const { return m_poll; }

private:
    struct Thread {
        void* state;
        std::string name;
    };
    LuaDebuggerNetworkPollFn m_poll;
    std::vector<Thread> m_threads;
};
