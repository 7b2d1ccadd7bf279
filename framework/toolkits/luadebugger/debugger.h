#pragma once

// The remote Lua debugger's game side. A debugger program on the PC sends
// commands (Lua method calls on the DebugServer table) and the game answers
// each, sends an event whenever it stops, and while stopped stays inside the
// Lua hook polling the link until a command lets it run again. Messages
// travel as a short text form; the transport that carries it is installed
// through the send and poll functions. Main thread only; absent from Final.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/toolkits/luadebugger/luax.h"

namespace Zu::LuaDebug {

typedef int (*SendFunction)(const char* text, size_t length);
typedef bool (*PollFunction)(bool stopped);

enum : uint32_t { kChannelCommand = 1, kChannelEvent = 2, kChannelClientPush = 3 };
enum : int {
    kEventHitBreakpoint = 1, kEventStepNextLine = 2, kEventStepOverFunction = 3, kEventStepOutOfFunction = 4,
    kEventHitLine = 5, kEventCreateThread = 6, kEventEnterThread = 7, kEventEnterFunction = 8,
    kEventExitFunction = 9, kEventPause = 11,
};
enum : uint32_t {
    kErrorNoStackLevel = 1, kErrorLocalNotFound = 100, kErrorInvalidScope = 101, kErrorGlobalNotFound = 102,
    kErrorNotATable = 103, kErrorCouldntCallEval = 104, kErrorInvalidArguments = 105,
    kErrorCouldntEvaluateValue = 106, kErrorNotAssignable = 107, kErrorCouldntCallAssign = 108,
    kErrorCouldntAssign = 109, kErrorFailedToFormat = 110, kErrorInvalidEventCode = 111,
    kErrorInvalidThreadId = 112, kErrorInvalidCommand = 115, kErrorInvalidClientPush = 116,
};
// The largest text form sent or received.
constexpr size_t kMaxMessageSize = 32768;

// One message either way. The text is an owned, terminated copy.
struct DebuggerMessage {
    uint32_t id = 0;
    uint32_t channel = 0;
    uint32_t error = 0;
    uint32_t length = 0;
    char* text = nullptr;

    DebuggerMessage() = default;
    DebuggerMessage(uint32_t id, uint32_t channel, uint32_t error, const char* text);
    ~DebuggerMessage();
    DebuggerMessage(const DebuggerMessage&) = delete;
    DebuggerMessage& operator=(const DebuggerMessage&) = delete;

    // Writes the text form into buffer (no terminator) and answers its size;
    // without a buffer answers the size plus one. Answers 0 when it does not fit.
    size_t Write(char* buffer, size_t capacity) const;
    // Reads a text form of size bytes; false when a number is not line-ended.
    // The text is never read past size.
    bool Parse(const char* form, size_t size);
};

struct Breakpoint {
    int32_t id;
    char* file;
    int32_t line;
};

class Debugger {
public:
    static Debugger* GetInstance();
    static Debugger* Instance() { return sInstance; }
    static void DestroyInstance();

    bool Init(lua_State* L, const char* scriptFile, unsigned flags);
    int Send(uint32_t channel, uint32_t id, uint32_t error, const char* text);
    int HandleMessage(uint32_t channel, uint32_t id, const char* text);

    void SetHooks(lua_State* L, int mask);
    void AttachDebugger(lua_State* L);
    void DetachDebugger();
    void SetCallback(int code, bool on);
    Breakpoint* AddBreakpoint(const char* file, int line);
    bool RemoveBreakpoint(int id);
    void ClearBreakpoints();
    Breakpoint* FindBreakpoint(const char* file, int line) const;
    void SendEvent(int code, lua_State* L, lua_Debug* record);
    void RegisterThread(lua_State* L1, lua_State* P);
    static void Hook(lua_State* L, lua_Debug* record);

    // What the commands and the tests reach.
    LuaX::Context* mCurrentContext = nullptr;
    SendFunction mSendFunction = nullptr;
    PollFunction mPollFunction = nullptr;
    bool mInCommand = false;
    bool mStopped = false;
    bool mHooksEnabled = false;
    uint32_t mCallbackFlags = 0;
    bool mVerbose = false;
    int32_t mNextBreakpointId = 1;
    std::vector<Breakpoint*> mBreakpoints;
    int32_t mBreakpointLineCounts[1024] = {};
    int32_t mDebugServerRef = LUA_NOREF;
    int32_t mGetValueAsStringRef = LUA_NOREF;
    int32_t mFormatVariableListRef = LUA_NOREF;
    int32_t mReturnTableIndexRef = LUA_NOREF;
    int32_t mEvaluateExpressionRef = LUA_NOREF;
    int32_t mAssignTableIndexRef = LUA_NOREF;
    int32_t mThreadMetatableRef = LUA_NOREF;
    // Running, the link is polled every kHooksPerPoll hook events (a few
    // microseconds of script): soon enough for a pause or a breakpoint to
    // arrive, without a call on every line.
    static constexpr uint32_t kHooksPerPoll = 64;
    uint32_t mHooksUntilPoll = 1;

private:
    Debugger() = default;
    ~Debugger();
    void Wait();
    __attribute__((noinline)) void HookEvent(lua_State* L, lua_Debug* record);
    // Polls the link while running, and starts the count to the next poll.
    __attribute__((noinline)) void PollRunning();
    bool RegisterServer(lua_State* L, const char* scriptFile, unsigned flags);

    static Debugger* sInstance;
};

// The namespace's entry points; each reaches the one Debugger.
bool Init(lua_State* L, const char* scriptFile, unsigned flags);
void Shutdown();
int HandleMessage(uint32_t channel, uint32_t id, uint32_t error, const char* text);
void SetSendFunction(SendFunction function);
void SetPollFunction(PollFunction function);
void SetVerbose(bool verbose);
void RegisterThread(lua_State* L1, lua_State* P);
void SetThreadName(lua_State* L, const char* name);
const char* GetThreadName(lua_State* L);

// The embedded server script's text (our own) and its size.
extern const char kEmbeddedDebugServer[];
extern const size_t kEmbeddedDebugServerSize;

}  // namespace Zu::LuaDebug
