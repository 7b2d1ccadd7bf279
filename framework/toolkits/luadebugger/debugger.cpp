/*
 * Runs the game side of a Lua debugging session: commands arrive as text, run as Lua calls on the
 * DebugServer table, and answers and events leave through an installed send function. Init loads
 * the server script and the native commands; hooks then watch calls, returns and lines. Hook is
 * the cheap filter, HookEvent decides whether to stop, SendEvent reports the stop, and Wait holds
 * the script inside the hook until a polled command clears mStopped. Init must come before
 * messages, since HandleMessage does nothing without a current context. A registered coroutine
 * gets a Context, which is deleted when Lua collects the coroutine.
 */
#include "framework/toolkits/luadebugger/debugger.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/assert.h"
#include "framework/toolkits/luadebugger/debuggerdescribe.h"

namespace Zu::LuaDebug {

// Null until GetInstance first runs and again after DestroyInstance. Hook and CoroutineCreate test
// it for null and do not create a debugger.
Debugger* Debugger::sInstance = nullptr;

namespace {

// Event codes serve as bit numbers in mCallbackFlags: kEventStepOverFunction is 3, so its mask is
// 8.
constexpr uint32_t Bit(int n) { return 1u << n; }
constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;

// The copy comes from malloc, so its owner must release it with free, not delete. A zero length
// still gives a valid empty string; null means the allocation failed.
char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return nullptr;
    if (length != 0) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Prints the value on top when it is a string, as plain text.
int Alert(lua_State* L) {
    // lua_type is used because lua_isstring would also accept numbers.
    if (lua_type(L, -1) == LUA_TSTRING) PrintError("%s", lua_tostring(L, -1));
    return 0;
}

// A collected coroutine takes its Context along. The block names the Context
// by pointer and id, so a Context already gone (the module shut down before
// the state closed) is never deleted twice.
struct ThreadBlock {
    LuaX::Context* context;
    int32_t threadId;
};

// The __gc handler of a ThreadBlock. The stored pointer is only compared until the lookup by id
// returns the same Context; only then is it deleted. Clearing the field makes a second run
// harmless.
int CollectThread(lua_State* L) {
    ThreadBlock* block = static_cast<ThreadBlock*>(lua_touserdata(L, 1));
    if (block != nullptr && block->context != nullptr) {
        if (LuaX::FromThreadId(block->threadId) == block->context) delete block->context;
        block->context = nullptr;
    }
    return 0;
}

// Replaces coroutine.create. The new thread is registered while it is on top of L, where
// RegisterThread expects it. Called with no argument, slot 1 holds the new thread itself, which is
// no function, so the check still raises its error.
int CoroutineCreate(lua_State* L) {
    lua_State* L1 = lua_newthread(L);
    if (Debugger* debugger = Debugger::Instance()) debugger->RegisterThread(L1, L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, L1, 1);
    return 1;
}

// The body of a function made by CoroutineWrap; the coroutine is its first upvalue. Arguments move
// to the coroutine, and whatever it yields or returns moves back as this call's results.
int WrappedResume(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int nargs = lua_gettop(L);
    if (!lua_checkstack(co, nargs)) luaL_error(L, "too many arguments to resume");
    lua_xmove(L, co, nargs);
    int status = lua_resume(co, nargs);
    if (status == 0 || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres)) luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    // A string error gets the caller's position put in front, so the message shows where the
    // wrapped function was called. Other error values are raised again unchanged.
    if (lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// CoroutineCreate leaves the thread on top of the stack, and the closure takes it from there as
// its upvalue.
int CoroutineWrap(lua_State* L) {
    CoroutineCreate(L);
    lua_pushcclosure(L, WrappedResume, 1);
    return 1;
}

}  // namespace

// --- messages ---------------------------------------------------------------

DebuggerMessage::DebuggerMessage(uint32_t id_, uint32_t channel_, uint32_t error_, const char* text_)
    : id(id_), channel(channel_), error(error_) {
    // Null text leaves length at 0. A failed copy must do the same, or Write would read length
    // bytes through a null pointer.
    if (text_ != nullptr) {
        size_t n = strlen(text_);
        text = CopyText(text_, n);
        length = text != nullptr ? static_cast<uint32_t>(n) : 0;
    }
}

DebuggerMessage::~DebuggerMessage() { free(text); }

// The form is four decimal lines (id, channel, error, length) and then the raw text. Id 7, channel
// 1, error 0 and text "ok" give "7\n1\n0\n2\nok", 10 bytes; with no buffer the answer is 11. Four
// numbers of at most ten digits with their line feeds take 44 bytes, so head cannot overflow.
size_t DebuggerMessage::Write(char* buffer, size_t capacity) const {
    char head[64];
    int n = snprintf(head, sizeof head, "%u\n%u\n%u\n%u\n", id, channel, error, length);
    size_t size = static_cast<size_t>(n) + length;
    if (buffer == nullptr) return size + 1;
    if (size > capacity) return 0;
    memcpy(buffer, head, static_cast<size_t>(n));
    if (length != 0) memcpy(buffer + n, text, length);
    return size;
}

// Reads the fields in the order Write puts them. Anything between a number's digits and the line
// feed is skipped, and a line without digits counts as 0. On a false return the fields already
// read keep their new values, so the message should not be used.
bool DebuggerMessage::Parse(const char* form, size_t size) {
    uint32_t* fields[4] = {&id, &channel, &error, &length};
    size_t pos = 0;
    for (uint32_t* field : fields) {
        uint64_t value = 0;
        while (pos < size && form[pos] >= '0' && form[pos] <= '9') {
            // Saturates: a number past 32 bits is no length anything could carry.
            value = value * 10 + static_cast<uint64_t>(form[pos] - '0');
            // Clamping after each digit also keeps the 64-bit product from wrapping, however long
            // the run of digits is.
            if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
            ++pos;
        }
        const void* feed = pos < size ? memchr(form + pos, '\n', size - pos) : nullptr;
        if (feed == nullptr) return false;
        *field = static_cast<uint32_t>(value);
        pos = static_cast<size_t>(static_cast<const char*>(feed) - form) + 1;
    }
    size_t available = size - pos;
    // The stated length is cut to what really follows: a length of 50 with 10 bytes left becomes
    // 10.
    if (length > available) length = static_cast<uint32_t>(available);
    // Releasing the old text first lets one message object be parsed into repeatedly.
    free(text);
    text = CopyText(form + pos, length);
    if (text == nullptr) length = 0;
    return true;
}

// --- the instance -------------------------------------------------------------

Debugger* Debugger::GetInstance() {
    // Creates the debugger on first use, which lets the send and poll functions be installed
    // before Init. A call after Shutdown likewise starts a fresh debugger, with no functions
    // installed and no breakpoints.
    if (sInstance == nullptr) sInstance = new Debugger;
    return sInstance;
}

// The pointer must be cleared, because Lua states may still have Hook installed and it tests for
// null.
void Debugger::DestroyInstance() {
    delete sInstance;
    sInstance = nullptr;
}

// The file name came from malloc and the breakpoint from new, so each has its own release.
Debugger::~Debugger() {
    for (Breakpoint* breakpoint : mBreakpoints) {
        free(breakpoint->file);
        delete breakpoint;
    }
}

// Sets the current context first, because RegisterServer loads the script through it. The stack is
// put back to its starting height whether registration succeeds or fails. An _ALERT function the
// game already defined is kept.
bool Debugger::Init(lua_State* L, const char* scriptFile, unsigned flags) {
    mCurrentContext = LuaX::GetMainContext(L);
    int top = lua_gettop(L);
    lua_getglobal(L, "_ALERT");
    bool hasAlert = lua_isfunction(L, -1);
    lua_settop(L, top);
    if (!hasAlert) {
        lua_pushcfunction(L, Alert);
        lua_setglobal(L, "_ALERT");
    }
    bool registered = RegisterServer(L, scriptFile, flags);
    lua_settop(L, top);
    if (!registered) return false;
    // Flag value 2 hooks the scripts at once; without it they run unhooked until AttachDebugger.
    if ((flags & 2u) != 0) {
        SetHooks(nullptr, kHookMask);
        mHooksEnabled = true;
    }
    return true;
}

// Order matters here: the string and table libraries and the thread table exist before the server
// script runs, and the script must have created the DebugServer table before its functions and the
// native commands can be tied to it. The caller restores the stack after an early return.
bool Debugger::RegisterServer(lua_State* L, const char* scriptFile, unsigned flags) {
    LuaX::Context* main = mCurrentContext;
    lua_pushcfunction(L, luaopen_string);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_table);
    lua_call(L, 0, 0);
    // Per-thread bookkeeping: thread -> { [context] = block }, weak in its keys.
    lua_newtable(L);
    lua_newtable(L);
    // Weak keys let a coroutine be collected although it is listed here. Its entry then goes, the
    // block inside becomes garbage, and CollectThread deletes the Context.
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "DebugServerThreads");
    // The metatable is kept in the registry and made only once, so a repeated call reuses it.
    if (mThreadMetatableRef == LUA_NOREF) {
        lua_newtable(L);
        lua_pushcfunction(L, CollectThread);
        lua_setfield(L, -2, "__gc");
        mThreadMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    if (scriptFile != nullptr) {
        if (main->DoFile(scriptFile) != 0) {
            PrintError("Couldn't load debug server lua script!");
            return false;
        }
    } else if (main->DoBuffer(kEmbeddedDebugServer, kEmbeddedDebugServerSize, "Embedded DebugServer.lua") != 0) {
        PrintError("Couldn't load embedded debug server lua script!");
        return false;
    }
    RegisterCommandFunctions(L);
    lua_getglobal(L, "DebugServer");
    if (!lua_istable(L, -1)) {
        PrintError("LuaDebug ERROR: Can't find script table '%s'", "DebugServer");
        return false;
    }
    mDebugServerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Pairs each helper the script should define with the field that keeps its registry reference.
    struct Named {
        const char* name;
        int32_t* ref;
    } const functions[] = {{"GetValueAsString", &mGetValueAsStringRef},
                           {"FormatVariableList", &mFormatVariableListRef},
                           {"ReturnTableIndex", &mReturnTableIndexRef},
                           {"EvaluateExpression", &mEvaluateExpressionRef},
                           {"AssignTableIndex", &mAssignTableIndexRef}};
    lua_rawgeti(L, LUA_REGISTRYINDEX, mDebugServerRef);
    for (const Named& function : functions) {
        lua_getfield(L, -1, function.name);
        if (lua_isfunction(L, -1)) {
            *function.ref = luaL_ref(L, LUA_REGISTRYINDEX);
        } else {
            // A helper that isn't there does not fail the start. Its reference stays LUA_NOREF,
            // and CallServer later turns that into an error status.
            lua_settop(L, -2);
            PrintError("LuaDebug ERROR: Can't find script function '%s'", function.name);
            *function.ref = LUA_NOREF;
        }
    }
    // The native commands go into the script's own table, so a command replaces a script field of
    // the same name. The helper references were taken earlier and are not affected.
    StoreCommands(L, lua_gettop(L));
    lua_settop(L, -2);
    // Flag value 1 swaps in coroutine functions that register new threads, so coroutines made by
    // scripts are hooked and listed too.
    if ((flags & 1u) != 0) {
        lua_getglobal(L, "coroutine");
        if (!lua_istable(L, -1)) {
            PrintError("Lua> global 'coroutine' table not found.  Can't register additional coroutine functions.");
            return false;
        }
        lua_pushcfunction(L, CoroutineCreate);
        lua_setfield(L, -2, "create");
        lua_pushcfunction(L, CoroutineWrap);
        lua_setfield(L, -2, "wrap");
        lua_settop(L, -2);
    }
    return true;
}

// Answers 1 when nothing was sent, otherwise whatever the send function answers. The buffer is
// local to this call, so a send function that delivers later must copy it.
int Debugger::Send(uint32_t channel, uint32_t id, uint32_t error, const char* text) {
    if (mSendFunction == nullptr) {
        PrintError("LuaDebug ERROR: no send message function handler registered.");
        return 1;
    }
    DebuggerMessage message(id, channel, error, text);
    char buffer[kMaxMessageSize];
    size_t size = message.Write(buffer, sizeof buffer);
    // Write answers 0 only for a form over the limit, since the four number lines alone take at
    // least 8 bytes.
    if (size == 0) {
        PrintError("LuaDebug ERROR: message of %u bytes on channel %u is over %u bytes - not sent", message.length,
                   channel, static_cast<unsigned>(kMaxMessageSize));
        return 1;
    }
    if (mVerbose)
        PrintTrace("SEND id %d channel %d error %d - total size = %d\n", static_cast<int>(id),
                   static_cast<int>(channel), static_cast<int>(error), static_cast<int>(size));
    return mSendFunction(buffer, size);
}

int Debugger::HandleMessage(uint32_t channel, uint32_t id, const char* text) {
    // Without a valid context there is no state to run in, so the message is dropped without a
    // reply and 0 is returned.
    if (mCurrentContext == nullptr || !mCurrentContext->IsValid()) return 0;
    if (text == nullptr) text = "";
    // While this is set Hook ignores events, so Lua code run by a command cannot itself stop at a
    // breakpoint or a step.
    mInCommand = true;
    LuaX::Context& context = *mCurrentContext;
    int top = context.GetTop();
    int result = 0;
    if (channel == kChannelCommand) {
        // This exact text is handled without running Lua, so level 0 in AttachDebugger is the
        // script's own frame and not that of a command.
        if (strcmp(text, "attach()") == 0) {
            AttachDebugger(context.GetLuaState());
            Send(kChannelCommand, id, 0, nullptr);
        } else {
            // The text "getValue('x', 1)" becomes "return DebugServer:getValue('x', 1)". The
            // prefix takes 19 characters, which leaves 1004 for the text. A longer command is
            // refused, because a cut one might still compile and do something else.
            char command[1024];
            int n = snprintf(command, sizeof command, "return %s:%s", "DebugServer", text);
            if (n < 0 || static_cast<size_t>(n) >= sizeof command) {
                PrintError("LuaDebug ERROR: command of %u bytes is too long - refused",
                           static_cast<unsigned>(strlen(text)));
                result = LUA_ERRSYNTAX;
            } else if ((result = context.LoadString(command)) == 0 &&
                       (result = context.CallProtected(0, 2, true)) == 0) {
                // A command returns its text and then its code. One that returns nothing is padded
                // with two nils, which gives code 0 and no text. The reply points into a Lua
                // string, so it must be sent before the stack is reset.
                uint32_t code = context.IsNumber(-1) ? context.ToUInt(-1) : 0;
                const char* reply = context.Type(-2) == LUA_TSTRING ? context.ToString(-2) : nullptr;
                Send(kChannelCommand, id, code, reply);
            }
            if (result != 0) Send(kChannelCommand, id, kErrorInvalidCommand, nullptr);
        }
    } else if (channel == kChannelClientPush) {
        // A push is a plain chunk run as it stands, without the DebugServer prefix. Its results
        // are discarded, and only a failure is answered.
        result = context.LoadString(text);
        if (result == 0) result = context.CallProtected(0, 0, true);
        if (result != 0) Send(kChannelClientPush, id, kErrorInvalidClientPush, nullptr);
    }
    // A command may have moved the current context; the stack restored is the one it began on.
    context.SetTop(top);
    mInCommand = false;
    return result;
}

// --- hooks, breakpoints and events -----------------------------------------------

void Debugger::SetHooks(lua_State* L, int mask) {
    // Lua keeps hooks per thread, so hooking all scripts means visiting each known Context. A null
    // L asks for that, and a zero mask removes the hook.
    if (L != nullptr) {
        lua_sethook(L, mask != 0 ? Hook : nullptr, mask, 0);
        return;
    }
    for (LuaX::Context* c = LuaX::FirstContext(); c != nullptr; c = LuaX::NextContext(c))
        if (c->IsValid()) lua_sethook(c->GetLuaState(), mask != 0 ? Hook : nullptr, mask, 0);
}

// When the game is already stopped, the program that has just attached would not know where, so
// the present position is sent again as a breakpoint event.
void Debugger::AttachDebugger(lua_State* L) {
    mHooksEnabled = true;
    SetHooks(nullptr, kHookMask);
    if (!mStopped) return;
    // A state with no active level has nowhere to report: no event.
    lua_Debug record;
    if (lua_getstack(L, 0, &record) != 0) SendEvent(kEventHitBreakpoint, L, &record);
}

// Clearing mStopped also ends a Wait in progress, so detaching lets a stopped script go on. The
// breakpoints stay in the list, but with their flag cleared none fires until something sets it
// again.
void Debugger::DetachDebugger() {
    SetHooks(nullptr, 0);
    mStopped = false;
    mHooksEnabled = false;
    mCallbackFlags = 0;
    mInCommand = false;
}

// The code is masked to 0 to 31, because a shift by 32 or more is undefined in C++.
void Debugger::SetCallback(int code, bool on) {
    if (on)
        mCallbackFlags |= Bit(code & 31);
    else
        mCallbackFlags &= ~Bit(code & 31);
}

Breakpoint* Debugger::AddBreakpoint(const char* file, int line) {
    ZU_ASSERT(file != NULL);
    if (file == nullptr) return nullptr;
    // When a match already exists it is returned as it is; a second entry would raise the line
    // counter again.
    Breakpoint* breakpoint = FindBreakpoint(file, line);
    if (breakpoint == nullptr) {
        breakpoint = new Breakpoint{mNextBreakpointId++, CopyText(file, strlen(file)), line};
        mBreakpoints.push_back(breakpoint);
        ++mBreakpointLineCounts[line & 1023];
    }
    if (!mBreakpoints.empty()) mCallbackFlags |= Bit(kEventHitBreakpoint);
    return breakpoint;
}

// An unknown id changes no breakpoint and answers false. The loop must end after the erase, which
// invalidates the iterator.
bool Debugger::RemoveBreakpoint(int id) {
    bool removed = false;
    for (auto it = mBreakpoints.begin(); it != mBreakpoints.end(); ++it) {
        if ((*it)->id != id) continue;
        --mBreakpointLineCounts[(*it)->line & 1023];
        free((*it)->file);
        delete *it;
        mBreakpoints.erase(it);
        removed = true;
        break;
    }
    if (mBreakpoints.empty()) mCallbackFlags &= ~Bit(kEventHitBreakpoint);
    return removed;
}

// The id counter is not reset, so an old id held by the debugger program cannot name a later
// breakpoint.
void Debugger::ClearBreakpoints() {
    for (Breakpoint* breakpoint : mBreakpoints) {
        --mBreakpointLineCounts[breakpoint->line & 1023];
        free(breakpoint->file);
        delete breakpoint;
    }
    mBreakpoints.clear();
    mCallbackFlags &= ~Bit(kEventHitBreakpoint);
}

// Only the part after the last slash or backslash is compared, ignoring case:
// "@scripts/ai\\boss.lua" is looked up as "boss.lua". This lets the two sides keep the scripts in
// different directories.
Breakpoint* Debugger::FindBreakpoint(const char* file, int line) const {
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    for (Breakpoint* breakpoint : mBreakpoints) {
        ZU_ASSERT(breakpoint != NULL);
        if (breakpoint == nullptr) continue;
        if (breakpoint->line == line && breakpoint->file != nullptr && strcasecmp(breakpoint->file, base) == 0)
            return breakpoint;
    }
    return nullptr;
}

void Debugger::SendEvent(int code, lua_State* L, lua_Debug* record) {
    // Lua hands a hook a record with little more than the event and line set; the name and source
    // fields must be asked for.
    lua_getinfo(L, "nSl", record);
    LuaX::Context* context = LuaX::FromLuaState(L);
    std::string head = "{event = " + std::to_string(code) + ",threadID = " +
                       std::to_string(context != nullptr ? context->GetThreadId() : 0) + ",stack = ";
    DescribeStack(head, L);
    head += ", threads = ";
    DescribeThreads(head, L);
    head += ", globals = ";
    std::string tail = ", ";
    DescribeFrame(tail, L, record);
    tail += ", output = \"\"}";
    std::string globals;
    DescribeGlobals(globals, L);
    // Commands that follow then run on the thread that stopped, so their scopes refer to its
    // stack.
    if (context != nullptr && context != mCurrentContext) mCurrentContext = context;
    std::string text = head + globals + tail;
    // An event that does not fit goes out without its globals, the longest part.
    if (text.size() + 64 > kMaxMessageSize) text = head + tail;
    // Id 0 is used because an event answers no request.
    Send(kChannelEvent, 0, 0, text.c_str());
}

void Debugger::RegisterThread(lua_State* L1, lua_State* P) {
    // A thread that already has a Context is left alone, so registering it again is harmless.
    if (LuaX::FromLuaState(L1) != nullptr) return;
    LuaX::Context* context = new LuaX::Context;
    context->Attach(L1);
    if (P == nullptr) {
        LuaX::Context* main = LuaX::GetMainContext(nullptr);
        P = main != nullptr ? main->GetLuaState() : nullptr;
    }
    if (P != nullptr) {
        int top = lua_gettop(P);
        // A thread already on top of P is taken to be L1, as CoroutineCreate leaves it. Otherwise
        // L1 is pushed on its own stack and moved over.
        if (!lua_isthread(P, -1)) {
            lua_pushthread(L1);
            lua_xmove(L1, P, 1);
            ++top;
        }
        lua_getglobal(P, "DebugServerThreads");
        if (lua_istable(P, -1)) {
            // Builds DebugServerThreads[thread] = {[context] = block}. The first rawset stores the
            // block in the inner table, the second stores that table under the thread.
            lua_pushvalue(P, -2);
            lua_newtable(P);
            lua_pushlightuserdata(P, context);
            ThreadBlock* block = static_cast<ThreadBlock*>(lua_newuserdata(P, sizeof(ThreadBlock)));
            // Both fields are filled before the metatable is set, so CollectThread cannot see a
            // half-made block.
            block->context = context;
            block->threadId = context->GetThreadId();
            lua_rawgeti(P, LUA_REGISTRYINDEX, mThreadMetatableRef);
            lua_setmetatable(P, -2);
            lua_rawset(P, -3);
            lua_rawset(P, -3);
        }
        lua_settop(P, top);
    }
    // With hooks off the thread is left unhooked; AttachDebugger reaches it later through the list
    // of contexts.
    if (mHooksEnabled) SetHooks(L1, kHookMask);
}

void Debugger::Wait() {
    // Polling with true tells the poll function that the game is stopped. Commands it delivers
    // clear mStopped to leave the loop, and a false answer lets the script run on.
    while (mStopped) {
        if (mPollFunction != nullptr && !mPollFunction(true)) {
            mStopped = false;
            return;
        }
    }
}

void Debugger::Hook(lua_State* L, lua_Debug* record) {
    Debugger* d = sInstance;
    if (d == nullptr) return;
    // The common case in one test: running, outside a command, nothing
    // armed but breakpoints, and no breakpoint on this event's line (a call
    // or return event, line -1, reads a counter that is almost always 0;
    // when it is not, the full handling below sorts the event out). Then
    // the link is polled only every so many events.
    const uint32_t armed = (d->mCallbackFlags & ~Bit(kEventHitBreakpoint)) | uint32_t{d->mStopped} |
                           uint32_t{d->mInCommand} |
                           static_cast<uint32_t>(d->mBreakpointLineCounts[record->currentline & 1023]);
    // The count starts at 1, so the first event polls, and after that each 64th quiet one.
    if (__builtin_expect(armed == 0, 1)) {
        if (--d->mHooksUntilPoll == 0) d->PollRunning();
        return;
    }
    // Returning without a poll also keeps one message from being handled inside another.
    if (d->mInCommand) return;
    uint32_t flags = d->mCallbackFlags;
    if (!d->mStopped && (flags & ~Bit(kEventHitBreakpoint)) == 0 &&
        (record->event != LUA_HOOKLINE || flags == 0 || d->mBreakpointLineCounts[record->currentline & 1023] == 0)) {
        d->PollRunning();
        return;
    }
    d->HookEvent(L, record);
}

// The answer is ignored, as a running script has nothing to release. A pause delivered by this
// poll takes effect at the next hook event.
void Debugger::PollRunning() {
    mHooksUntilPoll = kHooksPerPoll;
    if (mPollFunction != nullptr) mPollFunction(false);
}

// Decides whether this event stops the script. The line tests form one chain, so a line sends at
// most one event even when a step ends on a breakpoint.
void Debugger::HookEvent(lua_State* L, lua_Debug* record) {
    Debugger* d = this;
    uint32_t flags = d->mCallbackFlags;
    if (d->mStopped && (flags & Bit(kEventPause)) != 0) {
        d->SendEvent(kEventPause, L, record);
    } else {
        constexpr uint32_t kStepping = Bit(kEventStepOverFunction) | Bit(kEventStepOutOfFunction);
        switch (record->event) {
        case LUA_HOOKCALL:
        case LUA_HOOKRET: {
            bool call = record->event == LUA_HOOKCALL;
            // Depth is counted only while a step over or out is pending, from the 0 that the step
            // command set. Stepping over a call goes to 1 inside the function and back to 0 on
            // return, so the next line stops; stepping out reaches -1 when the current function
            // returns.
            if ((flags & kStepping) != 0) {
                // A thread that got the hook without being registered counts as the main one.
                LuaX::Context* context = LuaX::FromLuaState(L);
                if (context == nullptr) context = LuaX::GetMainContext(nullptr);
                if (context != nullptr) context->CallDepth() += call ? 1 : -1;
            }
            int code = call ? kEventEnterFunction : kEventExitFunction;
            if ((flags & Bit(code)) != 0) {
                d->SendEvent(code, L, record);
                d->mStopped = true;
            }
            break;
        }
        case LUA_HOOKLINE: {
            // Uses the same fallback to the main Context as the counting above, so both read one
            // counter.
            auto depth = [L]() {
                LuaX::Context* context = LuaX::FromLuaState(L);
                if (context == nullptr) context = LuaX::GetMainContext(nullptr);
                return context != nullptr ? context->CallDepth() : 0;
            };
            if ((flags & Bit(kEventStepNextLine)) != 0) {
                // A step is used up by the stop it causes. Without clearing the bit, the next line
                // would stop again after a resume.
                d->mCallbackFlags &= ~Bit(kEventStepNextLine);
                d->SendEvent(kEventStepNextLine, L, record);
                d->mStopped = true;
            } else if ((flags & Bit(kEventStepOverFunction)) != 0 && depth() < 1) {
                d->mCallbackFlags &= ~Bit(kEventStepOverFunction);
                d->SendEvent(kEventStepOverFunction, L, record);
                d->mStopped = true;
            } else if ((flags & Bit(kEventStepOutOfFunction)) != 0 && depth() < 0) {
                d->mCallbackFlags &= ~Bit(kEventStepOutOfFunction);
                d->SendEvent(kEventStepOutOfFunction, L, record);
                d->mStopped = true;
            } else if ((flags & Bit(kEventHitLine)) != 0) {
                d->SendEvent(kEventHitLine, L, record);
                d->mStopped = true;
                return;
            } else if ((flags & Bit(kEventHitBreakpoint)) != 0 &&
                       d->mBreakpointLineCounts[record->currentline & 1023] != 0) {
                // The source is fetched only after the counter hints at a breakpoint. A source
                // starting with '=' is not a file name, and FindBreakpoint then separates lines
                // that share a slot.
                lua_getinfo(L, "S", record);
                if (record->source != nullptr && record->source[0] != '=' &&
                    d->FindBreakpoint(record->source, record->currentline) != nullptr) {
                    d->SendEvent(kEventHitBreakpoint, L, record);
                    d->mStopped = true;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // The script does not continue until Wait returns, because this is still inside its hook.
    if (d->mStopped)
        d->Wait();
    else if (d->mPollFunction != nullptr)
        d->mPollFunction(false);
}

// --- entry points ---------------------------------------------------------------

bool Init(lua_State* L, const char* scriptFile, unsigned flags) {
    return Debugger::GetInstance()->Init(L, scriptFile, flags);
}

void Shutdown() {
    // Blocks collected after this find no Context under their id, so CollectThread deletes nothing
    // twice.
    LuaX::Shutdown();
    Debugger::DestroyInstance();
}

int HandleMessage(uint32_t channel, uint32_t id, uint32_t, const char* text) {
    return Debugger::GetInstance()->HandleMessage(channel, id, text);
}

void SetSendFunction(SendFunction function) { Debugger::GetInstance()->mSendFunction = function; }
void SetPollFunction(PollFunction function) { Debugger::GetInstance()->mPollFunction = function; }
void SetVerbose(bool verbose) { Debugger::GetInstance()->mVerbose = verbose; }
void RegisterThread(lua_State* L1, lua_State* P) { Debugger::GetInstance()->RegisterThread(L1, P); }

void SetThreadName(lua_State* L, const char* name) {
    // A state without a Context has nowhere to keep a name, so the call does nothing.
    if (LuaX::Context* context = LuaX::FromLuaState(L)) context->SetName(name);
}

const char* GetThreadName(lua_State* L) {
    LuaX::Context* context = LuaX::FromLuaState(L);
    return context != nullptr ? context->GetName() : nullptr;
}

}  // namespace Zu::LuaDebug
