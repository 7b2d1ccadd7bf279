#pragma once

// The debugger's view of Lua: every stack operation, call and load the
// debugger makes goes through the Context of the thread it works on. Each
// known thread (the main state and every coroutine the debugger registered)
// has one Context with a thread id that is never handed out again, a display
// name and a call depth for stepping. The module also keeps the five script
// folders file loading tries and the debugger's print channel. Main thread
// only; printing and loading share static buffers and are not re-entrant.

#include <cstddef>
#include <cstdint>

#include "framework/toolkits/lua/luainterpreter.h"

namespace Zu::LuaDebug {

typedef void (*PrintFunction)(int level, const char* text);

// Installs the handler every debugger diagnostic goes to; null sends them to
// the debug output.
void SetPrintFunction(PrintFunction handler);
// Formats into a 2048-byte buffer (longer texts are cut), appends "\n".
void Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));    // level 2
void PrintWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));  // level 3
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));    // level 4

namespace LuaX {

class Context {
public:
    Context();
    virtual ~Context();
    // No caller asks yet; a derived context may refuse a pair of values.
    virtual bool Accepts(int32_t, int32_t) { return true; }

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void Attach(lua_State* L);
    int GetThreadId() const { return mThreadId; }
    bool IsValid() const { return mLuaState != nullptr; }
    lua_State* GetLuaState() const { return mLuaState; }
    void SetName(const char* name);
    const char* GetName() const { return mName; }
    void SetErrorHandler(lua_CFunction handler);
    lua_CFunction GetErrorHandler() const { return mErrorHandler; }
    void SetUserData(void* data) { mUserData = data; }
    void* GetUserData() const { return mUserData; }
    int& CallDepth() { return mCallDepth; }

    // Stack.
    int GetTop();
    void SetTop(int index);
    int PushValue(int index);
    void Pop(int n);
    bool PopBoolean();
    void Insert(int index);
    void Remove(int index);
    void Replace(int index);
    void XMove(Context& to, int n);
    bool CheckStack(int extra);
    // Types.
    int Type(int index);
    const char* TypeName(int type);
    bool IsNumber(int index);
    bool IsString(int index);
    bool IsCFunction(int index);
    bool IsUserData(int index);
    bool IsFunction(int index) { return Type(index) == LUA_TFUNCTION; }
    bool IsTable(int index) { return Type(index) == LUA_TTABLE; }
    bool IsLightUserData(int index) { return Type(index) == LUA_TLIGHTUSERDATA; }
    bool IsBoolean(int index) { return Type(index) == LUA_TBOOLEAN; }
    bool IsNil(int index) { return Type(index) == LUA_TNIL; }
    bool IsNone(int index) { return Type(index) == LUA_TNONE; }
    bool IsNoneOrNil(int index) { return Type(index) < 1; }
    // Compare.
    bool Equal(int a, int b);
    bool RawEqual(int a, int b);
    bool LessThan(int a, int b);
    // Convert.
    int ToInt(int index);
    unsigned ToUInt(int index);
    float ToFloat(int index);
    bool ToBoolean(int index);
    const char* ToString(int index);
    void* ToUserData(int index);
    const void* ToPointer(int index);
    Context* ToThread(int index);
    // Push; each answers the new top.
    int PushNil();
    int PushNumber(float value);
    int PushLString(const char* text, size_t length);
    int PushString(const char* text);
    int PushCFunction(lua_CFunction function);
    int PushBoolean(uint8_t value);
    int PushLightUserData(void* pointer);
    int NewTable();
    void* NewUserData(size_t size);
    // Tables.
    void GetTable(int index);
    void RawGet(int index);
    void RawGetI(int index, int n);
    void SetTable(int index);
    void RawSet(int index);
    void RawSetI(int index, int n);
    bool GetMetatable(int index);
    void SetMetatable(int index);
    void GetFenv(int index);
    bool SetFenv(int index);
    bool Next(int index);
    void Concat(int n);
    // Globals.
    int PushRegistry();
    int PushGlobals();
    void GetGlobal(const char* name);
    void SetGlobal(const char* name);
    void GetGlobalFromTop();
    void SetGlobalFromTop();
    void RegisterFunction(const char* name, lua_CFunction function);
    // Calls and loading; statuses are the interpreter's.
    void Call(int nargs, int nresults);
    int CallProtected(int nargs, int nresults, bool popError);
    int LoadFile(const char* name);
    int LoadString(const char* text);
    int LoadBuffer(const char* buffer, size_t size, const char* chunkName);
    int DoFile(const char* name);
    int DoString(const char* text);
    int DoBuffer(const char* buffer, size_t size, const char* chunkName);
    int Load(lua_Reader reader, void* data, const char* chunkName);
    void Error(const char* text);
    // Threads and memory. Resume takes a finished run or a yield.
    int Resume(int nargs);
    int Yield(int nresults);
    void CollectGarbage();

private:
    void AlertFailure();

private:
    lua_State* mLuaState = nullptr;
    int32_t mThreadId;
    void* mUserData = nullptr;
    lua_CFunction mErrorHandler;
    char* mName = nullptr;
    int32_t mCallDepth = 0;
};

// Made once: the first call creates the main Context (thread id 0), attached
// to L when given; later calls answer it and ignore L.
Context* GetMainContext(lua_State* L);
Context* FromLuaState(lua_State* L);
Context* FromThreadId(int id);
// Walk in ascending thread id; null at the end.
Context* FirstContext();
Context* NextContext(Context* context);
bool IsInitialised();
// Adds a folder (with "/" appended) to the five slots file loading tries and
// to LUA_PATH and package.path of the main state.
void SetScriptPath(const char* folder);
// Deletes every Context, the main one included.
void Shutdown();

}  // namespace LuaX
}  // namespace Zu::LuaDebug
