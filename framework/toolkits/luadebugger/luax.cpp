#include "framework/toolkits/luadebugger/luax.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/assert.h"
#include "common/debugoutput.h"
#include "vandre/src/qvstream.h"

namespace Zu::LuaDebug {
namespace {

PrintFunction gPrintFunction = nullptr;
char gPrintBuffer[2048];

void PrintV(int level, const char* format, va_list args) {
    int n = vsnprintf(gPrintBuffer, sizeof gPrintBuffer - 1, format, args);
    size_t end = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof gPrintBuffer - 1 ? static_cast<size_t>(n)
                                                                                  : sizeof gPrintBuffer - 2);
    gPrintBuffer[end] = '\n';
    gPrintBuffer[end + 1] = '\0';
    if (gPrintFunction != nullptr)
        gPrintFunction(level, gPrintBuffer);
    else
        DebugPrintf("%s", gPrintBuffer);
}

}  // namespace

void SetPrintFunction(PrintFunction handler) { gPrintFunction = handler; }

#define ZU_LUADEBUG_PRINT_BODY(level) \
    va_list args;                     \
    va_start(args, format);           \
    PrintV(level, format, args);      \
    va_end(args)
void Print(int level, const char* format, ...) { ZU_LUADEBUG_PRINT_BODY(level); }
void PrintTrace(const char* format, ...) { ZU_LUADEBUG_PRINT_BODY(2); }
void PrintWarning(const char* format, ...) { ZU_LUADEBUG_PRINT_BODY(3); }
void PrintError(const char* format, ...) { ZU_LUADEBUG_PRINT_BODY(4); }
#undef ZU_LUADEBUG_PRINT_BODY

namespace LuaX {
namespace {

constexpr int kFolderSlots = 5;

struct Module {
    std::map<lua_State*, Context*>* byState = nullptr;
    std::map<int, Context*>* byId = nullptr;
    Context* main = nullptr;
    bool initialised = false;
    char* folders[kFolderSlots] = {};
    char fileName[512] = {};
};
Module gModule;
int32_t gNextThreadId = 0;

int DefaultErrorHandler(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    PrintWarning("Lua> Runtime Error: %s", text != nullptr ? text : "(error object is not a string)");
    return 1;
}

char* CopyText(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

void PrintLoadError(lua_State* L, int status, const char* where) {
    if (lua_type(L, -1) == LUA_TSTRING)
        PrintError("Lua script loading error %d in Zu::LuaDebug::LuaX::Context::%s()\n[ %s ]", status, where,
                   lua_tostring(L, -1));
}

struct FileReader {
    QvStream* stream;
    char buffer[2052];
};

const char* ReadFileChunk(lua_State*, void* data, size_t* size) {
    FileReader* reader = static_cast<FileReader*>(data);
    memset(reader->buffer, 0, sizeof reader->buffer);
    uint32_t n = QvStreamRead(reader->stream, reader->buffer, 2048);
    *size = n;
    return n == 0 ? nullptr : reader->buffer;
}

QvStream* OpenForReading(const char* name) { return QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, name); }

}  // namespace

Context::Context() : mThreadId(gNextThreadId++), mErrorHandler(DefaultErrorHandler) {
    if (gModule.byId != nullptr) (*gModule.byId)[mThreadId] = this;
}

Context::~Context() {
    if (gModule.byId != nullptr) gModule.byId->erase(mThreadId);
    free(mName);
    mName = nullptr;
    if (mLuaState != nullptr && gModule.byState != nullptr) gModule.byState->erase(mLuaState);
    if (gModule.main == this) gModule.main = nullptr;
    mThreadId = -1;
    mLuaState = nullptr;
}

void Context::Attach(lua_State* L) {
    ZU_ASSERT(L != NULL);
    if (L == nullptr) return;
    mLuaState = L;
    if (gModule.byState != nullptr) (*gModule.byState)[L] = this;
}

void Context::SetName(const char* name) {
    free(mName);
    mName = name != nullptr ? CopyText(name) : nullptr;
}

void Context::SetErrorHandler(lua_CFunction handler) {
    mErrorHandler = handler != nullptr ? handler : DefaultErrorHandler;
}

// Every wrapper needs a state; without one it reports and answers a neutral value.
#define ZU_LUAX_STATE(fallback)         \
    ZU_ASSERT(mLuaState != NULL);       \
    if (mLuaState == nullptr) return fallback

int Context::GetTop() { ZU_LUAX_STATE(0); return lua_gettop(mLuaState); }
void Context::SetTop(int index) { ZU_LUAX_STATE(); lua_settop(mLuaState, index); }
int Context::PushValue(int index) { ZU_LUAX_STATE(0); lua_pushvalue(mLuaState, index); return lua_gettop(mLuaState); }
void Context::Pop(int n) { ZU_LUAX_STATE(); lua_settop(mLuaState, -n - 1); }
bool Context::PopBoolean() {
    ZU_LUAX_STATE(false);
    bool value = lua_toboolean(mLuaState, -1) != 0;
    lua_settop(mLuaState, -2);
    return value;
}
void Context::Insert(int index) { ZU_LUAX_STATE(); lua_insert(mLuaState, index); }
void Context::Remove(int index) { ZU_LUAX_STATE(); lua_remove(mLuaState, index); }
void Context::Replace(int index) { ZU_LUAX_STATE(); lua_replace(mLuaState, index); }
void Context::XMove(Context& to, int n) { ZU_LUAX_STATE(); lua_xmove(mLuaState, to.mLuaState, n); }
bool Context::CheckStack(int extra) { ZU_LUAX_STATE(false); return lua_checkstack(mLuaState, extra) != 0; }
int Context::Type(int index) { ZU_LUAX_STATE(LUA_TNONE); return lua_type(mLuaState, index); }
const char* Context::TypeName(int type) { ZU_LUAX_STATE(""); return lua_typename(mLuaState, type); }
bool Context::IsNumber(int index) { ZU_LUAX_STATE(false); return lua_isnumber(mLuaState, index) != 0; }
bool Context::IsString(int index) { ZU_LUAX_STATE(false); return lua_isstring(mLuaState, index) != 0; }
bool Context::IsCFunction(int index) { ZU_LUAX_STATE(false); return lua_iscfunction(mLuaState, index) != 0; }
bool Context::IsUserData(int index) { ZU_LUAX_STATE(false); return lua_isuserdata(mLuaState, index) != 0; }
bool Context::Equal(int a, int b) { ZU_LUAX_STATE(false); return lua_equal(mLuaState, a, b) != 0; }
bool Context::RawEqual(int a, int b) { ZU_LUAX_STATE(false); return lua_rawequal(mLuaState, a, b) != 0; }
bool Context::LessThan(int a, int b) { ZU_LUAX_STATE(false); return lua_lessthan(mLuaState, a, b) != 0; }
int Context::ToInt(int index) { return static_cast<int>(ToUInt(index)); }
unsigned Context::ToUInt(int index) {
    ZU_LUAX_STATE(0u);
    // Truncated to 32 bits as an integer conversion would, without the
    // undefined cast of an out-of-range float.
    double value = lua_tonumber(mLuaState, index);
    if (!(value > -9.2e18 && value < 9.2e18)) return 0u;
    return static_cast<unsigned>(static_cast<int64_t>(value));
}
float Context::ToFloat(int index) { ZU_LUAX_STATE(0.0f); return static_cast<float>(lua_tonumber(mLuaState, index)); }
bool Context::ToBoolean(int index) { ZU_LUAX_STATE(false); return lua_toboolean(mLuaState, index) != 0; }
const char* Context::ToString(int index) { ZU_LUAX_STATE(nullptr); return lua_tostring(mLuaState, index); }
void* Context::ToUserData(int index) { ZU_LUAX_STATE(nullptr); return lua_touserdata(mLuaState, index); }
const void* Context::ToPointer(int index) { ZU_LUAX_STATE(nullptr); return lua_topointer(mLuaState, index); }
Context* Context::ToThread(int index) { ZU_LUAX_STATE(nullptr); return FromLuaState(lua_tothread(mLuaState, index)); }
int Context::PushNil() { ZU_LUAX_STATE(0); lua_pushnil(mLuaState); return lua_gettop(mLuaState); }
int Context::PushNumber(float value) { ZU_LUAX_STATE(0); lua_pushnumber(mLuaState, value); return lua_gettop(mLuaState); }
int Context::PushLString(const char* text, size_t length) {
    ZU_LUAX_STATE(0);
    lua_pushlstring(mLuaState, text, length);
    return lua_gettop(mLuaState);
}
int Context::PushString(const char* text) { ZU_LUAX_STATE(0); lua_pushstring(mLuaState, text); return lua_gettop(mLuaState); }
int Context::PushCFunction(lua_CFunction function) {
    ZU_LUAX_STATE(0);
    lua_pushcclosure(mLuaState, function, 0);
    return lua_gettop(mLuaState);
}
int Context::PushBoolean(uint8_t value) { ZU_LUAX_STATE(0); lua_pushboolean(mLuaState, value != 0); return lua_gettop(mLuaState); }
int Context::PushLightUserData(void* pointer) {
    ZU_LUAX_STATE(0);
    lua_pushlightuserdata(mLuaState, pointer);
    return lua_gettop(mLuaState);
}
int Context::NewTable() { ZU_LUAX_STATE(0); lua_newtable(mLuaState); return lua_gettop(mLuaState); }
void* Context::NewUserData(size_t size) { ZU_LUAX_STATE(nullptr); return lua_newuserdata(mLuaState, size); }
void Context::GetTable(int index) { ZU_LUAX_STATE(); lua_gettable(mLuaState, index); }
void Context::RawGet(int index) { ZU_LUAX_STATE(); lua_rawget(mLuaState, index); }
void Context::RawGetI(int index, int n) { ZU_LUAX_STATE(); lua_rawgeti(mLuaState, index, n); }
void Context::SetTable(int index) { ZU_LUAX_STATE(); lua_settable(mLuaState, index); }
void Context::RawSet(int index) { ZU_LUAX_STATE(); lua_rawset(mLuaState, index); }
void Context::RawSetI(int index, int n) { ZU_LUAX_STATE(); lua_rawseti(mLuaState, index, n); }
bool Context::GetMetatable(int index) { ZU_LUAX_STATE(false); return lua_getmetatable(mLuaState, index) != 0; }
void Context::SetMetatable(int index) {
    ZU_LUAX_STATE();
    int result = lua_setmetatable(mLuaState, index);
    ZU_ASSERT(result != 0);
}
void Context::GetFenv(int index) { ZU_LUAX_STATE(); lua_getfenv(mLuaState, index); }
bool Context::SetFenv(int index) { ZU_LUAX_STATE(false); return lua_setfenv(mLuaState, index) != 0; }
bool Context::Next(int index) { ZU_LUAX_STATE(false); return lua_next(mLuaState, index) != 0; }
void Context::Concat(int n) { ZU_LUAX_STATE(); lua_concat(mLuaState, n); }
int Context::PushRegistry() { ZU_LUAX_STATE(0); lua_pushvalue(mLuaState, LUA_REGISTRYINDEX); return lua_gettop(mLuaState); }
int Context::PushGlobals() { ZU_LUAX_STATE(0); lua_pushvalue(mLuaState, LUA_GLOBALSINDEX); return lua_gettop(mLuaState); }
void Context::GetGlobal(const char* name) { ZU_LUAX_STATE(); lua_pushstring(mLuaState, name); lua_gettable(mLuaState, LUA_GLOBALSINDEX); }
void Context::SetGlobal(const char* name) {
    ZU_LUAX_STATE();
    lua_pushstring(mLuaState, name);
    lua_insert(mLuaState, -2);
    lua_settable(mLuaState, LUA_GLOBALSINDEX);
}
void Context::GetGlobalFromTop() { ZU_LUAX_STATE(); lua_gettable(mLuaState, LUA_GLOBALSINDEX); }
void Context::SetGlobalFromTop() { ZU_LUAX_STATE(); lua_settable(mLuaState, LUA_GLOBALSINDEX); }
void Context::RegisterFunction(const char* name, lua_CFunction function) {
    ZU_LUAX_STATE();
    lua_pushstring(mLuaState, name);
    lua_pushcclosure(mLuaState, function, 0);
    lua_settable(mLuaState, LUA_GLOBALSINDEX);
}
void Context::Call(int nargs, int nresults) { ZU_LUAX_STATE(); lua_call(mLuaState, nargs, nresults); }
int Context::Load(lua_Reader reader, void* data, const char* chunkName) {
    ZU_LUAX_STATE(LUA_ERRSYNTAX);
    return lua_load(mLuaState, reader, data, chunkName);
}
void Context::Error(const char* text) { ZU_LUAX_STATE(); lua_pushstring(mLuaState, text); lua_error(mLuaState); }
int Context::Resume(int nargs) {
    ZU_LUAX_STATE(LUA_ERRRUN);
    int result = lua_resume(mLuaState, nargs);
    ZU_ASSERT(result == 0 || result == LUA_YIELD);
    return result;
}
int Context::Yield(int nresults) { ZU_LUAX_STATE(0); return lua_yield(mLuaState, nresults); }
void Context::CollectGarbage() { ZU_LUAX_STATE(); lua_gc(mLuaState, LUA_GCCOLLECT, 0); }

int Context::CallProtected(int nargs, int nresults, bool popError) {
    ZU_LUAX_STATE(LUA_ERRRUN);
    int handler = PushCFunction(mErrorHandler) - nargs - 1;
    lua_insert(mLuaState, handler);
    int status = lua_pcall(mLuaState, nargs, nresults, handler);
    lua_remove(mLuaState, handler);
    if (status != 0) {
        const char* text = lua_tostring(mLuaState, -1);
        if (text == nullptr) text = "";
        if (status == LUA_ERRRUN)
            PrintError("Lua runtime error in Zu::LuaDebug::LuaX::Context::CallProtected()\n[ %s ]", text);
        else if (status == LUA_ERRMEM)
            PrintError("Lua memory error in Zu::LuaDebug::LuaX::Context::CallProtected()\n[ %s ]", text);
        else if (status == LUA_ERRERR)
            PrintError("Lua error in error handler in Zu::LuaDebug::LuaX::Context::CallProtected()\n[ %s ]", text);
        if (popError) lua_settop(mLuaState, -2);
    }
    return status;
}

int Context::LoadString(const char* text) {
    ZU_LUAX_STATE(LUA_ERRSYNTAX);
    int status = luaL_loadbuffer(mLuaState, text, strlen(text), text);
    if (status != 0 && lua_type(mLuaState, -1) == LUA_TSTRING)
        PrintError("Lua> Script loading error %d in Zu::LuaDebug::LuaX::Context::LoadString()\n[ %s ]", status,
                   lua_tostring(mLuaState, -1));
    return status;
}

int Context::LoadBuffer(const char* buffer, size_t size, const char* chunkName) {
    ZU_LUAX_STATE(LUA_ERRSYNTAX);
    int status = luaL_loadbuffer(mLuaState, buffer, size, chunkName);
    if (status != 0) PrintLoadError(mLuaState, status, "LoadBuffer");
    return status;
}

int Context::LoadFile(const char* name) {
    ZU_LUAX_STATE(LUA_ERRFILE);
    char* path = gModule.fileName;
    // A name the buffer cannot hold opens nowhere rather than as a cut name.
    size_t nameLength = strlen(name);
    QvStream* probe = nullptr;
    if (nameLength < sizeof gModule.fileName) {
        memcpy(path, name, nameLength + 1);
        probe = OpenForReading(path);
        for (int slot = 0; probe == nullptr && slot < kFolderSlots; ++slot) {
            const char* folder = gModule.folders[slot];
            if (folder == nullptr || folder[0] == '\0') continue;
            if (static_cast<size_t>(snprintf(path, sizeof gModule.fileName, "%s%s", folder, name)) >=
                sizeof gModule.fileName)
                continue;
            probe = OpenForReading(path);
        }
    }
    if (probe == nullptr) {
        PrintError("Lua> Couldn't open script file '%s'", name);
        return LUA_ERRFILE;
    }
    QvStreamClose(probe, nullptr);
    FileReader* reader = static_cast<FileReader*>(malloc(sizeof(FileReader)));
    if (reader != nullptr) reader->stream = OpenForReading(path);
    if (reader == nullptr || reader->stream == nullptr) {
        PrintError("Lua> Couldn't open script file '%s'", path);
        free(reader);
        return LUA_ERRFILE;
    }
    int status = lua_load(mLuaState, ReadFileChunk, reader, name);
    if (status != 0 && lua_type(mLuaState, -1) == LUA_TSTRING)
        PrintError("Lua> Script loading error %d in Zu::LuaDebug::LuaX::Context::LoadFile()\n[ %s ]", status,
                   lua_tostring(mLuaState, -1));
    QvStreamClose(reader->stream, nullptr);
    free(reader);
    return status;
}

int Context::DoFile(const char* name) {
    int status = LoadFile(name);
    return status != 0 ? status : CallProtected(0, LUA_MULTRET, true);
}

int Context::DoString(const char* text) {
    int status = LoadString(text);
    if (status == 0) status = CallProtected(0, LUA_MULTRET, false);
    if (status != 0) AlertFailure();
    return status;
}

int Context::DoBuffer(const char* buffer, size_t size, const char* chunkName) {
    int status = LoadBuffer(buffer, size, chunkName);
    if (status == 0) status = CallProtected(0, LUA_MULTRET, false);
    if (status != 0) AlertFailure();
    return status;
}

void Context::AlertFailure() {
    // The error value on top goes to the game's alert function, then off the stack.
    lua_getglobal(mLuaState, "_ALERT");
    if (lua_isfunction(mLuaState, -1)) {
        lua_pushvalue(mLuaState, -2);
        lua_pcall(mLuaState, 1, 0, 0);
    } else {
        lua_settop(mLuaState, -2);
    }
    lua_settop(mLuaState, -2);
}

Context* GetMainContext(lua_State* L) {
    if (!gModule.initialised) {
        gModule.byState = new std::map<lua_State*, Context*>;
        gModule.byId = new std::map<int, Context*>;
        gModule.main = new Context;
        if (L != nullptr) gModule.main->Attach(L);
        for (char*& folder : gModule.folders) folder = nullptr;
        gModule.initialised = true;
    }
    return gModule.main;
}

Context* FromLuaState(lua_State* L) {
    if (gModule.byState == nullptr) return nullptr;
    auto found = gModule.byState->find(L);
    return found != gModule.byState->end() ? found->second : nullptr;
}

Context* FromThreadId(int id) {
    if (gModule.byId == nullptr) return nullptr;
    auto found = gModule.byId->find(id);
    return found != gModule.byId->end() ? found->second : nullptr;
}

Context* FirstContext() {
    if (gModule.byId == nullptr || gModule.byId->empty()) return nullptr;
    return gModule.byId->begin()->second;
}

Context* NextContext(Context* context) {
    if (gModule.byId == nullptr || context == nullptr) return nullptr;
    auto next = gModule.byId->upper_bound(context->GetThreadId());
    return next != gModule.byId->end() ? next->second : nullptr;
}

bool IsInitialised() { return gModule.initialised; }

void SetScriptPath(const char* folder) {
    if (folder == nullptr) return;
    int slot = 0;
    while (slot < kFolderSlots && gModule.folders[slot] != nullptr && gModule.folders[slot][0] != '\0') ++slot;
    if (slot == kFolderSlots) {
        PrintError("Lua> SetScriptPath() has no more available slots for path entries.");
        return;
    }
    size_t length = strlen(folder);
    bool slash = length > 0 && folder[length - 1] == '/';
    char* stored = static_cast<char*>(malloc(length + 2));
    if (stored == nullptr) return;
    snprintf(stored, length + 2, "%s%s", folder, slash ? "" : "/");
    gModule.folders[slot] = stored;
    if (gModule.main == nullptr || !gModule.main->IsValid()) {
        PrintError("Lua> SetScriptPath() should only be called after main context has been created.");
        return;
    }
    lua_State* L = gModule.main->GetLuaState();
    int top = lua_gettop(L);
    lua_pushstring(L, "LUA_PATH");
    lua_rawget(L, LUA_GLOBALSINDEX);
    const char* old = lua_tostring(L, -1);
    char path[1024];
    int n = old == nullptr ? snprintf(path, sizeof path, "%s?;%s?.lua", stored, stored)
                           : snprintf(path, sizeof path, "%s;%s?;%s?.lua", old, stored, stored);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        PrintError("Lua> SetScriptPath() path too long for LUA_PATH: '%s'", stored);
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, "LUA_PATH");
    lua_pushstring(L, path);
    lua_rawset(L, LUA_GLOBALSINDEX);
    // The module loader of this interpreter reads package.path; keep both in step.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, path);
        lua_setfield(L, -2, "path");
    }
    lua_settop(L, top);
}

void Shutdown() {
    if (!gModule.initialised) return;
    while (!gModule.byId->empty()) delete gModule.byId->begin()->second;
    for (char*& folder : gModule.folders) {
        free(folder);
        folder = nullptr;
    }
    delete gModule.byState;
    delete gModule.byId;
    gModule.byState = nullptr;
    gModule.byId = nullptr;
    gModule.main = nullptr;
    gModule.initialised = false;
    // No Context is left, so the next session numbers its main thread 0 again.
    gNextThreadId = 0;
}

}  // namespace LuaX
}  // namespace Zu::LuaDebug
