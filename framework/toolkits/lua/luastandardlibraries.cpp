// Library objects 1 to 6: standard libraries, print and Base values.
#include "framework/toolkits/lua/luastandardlibraries.h"

#include <tolua++.h>

#include <new>

#include "common/assert.h"
#include "common/guid.h"
#include "common/report.h"
#include "framework/core/entity/base.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luauserdata.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

namespace {

// Installs what scripts see as globals: the base functions with their own print, a reduced
// require, table, string, math, tolua and the Base functions. Each library object joins the script
// manager's list in its constructor, and Open then fills the state it is handed. Printing runs
// from LuaPrint through LuaBuildPrintText to the one function held in g_printFunction. Base values
// hold a SafePtrBase inside the userdata; ToBasePtr turns such a value or GUID text into an
// object, and PushBasePtr wraps an object again.
constexpr uint32_t kLuaReportInfo = 5;  // subsystem 5 "Lua", level INFO
constexpr const char* kBaseKind = "Base";
constexpr int kGuidTextLength = 36;
constexpr int8_t kHyphen = -1;
// The nibble each of the 36 text positions fills (nibble n: word n / 8,
// bits (n mod 8) x 4); the last sixteen digits are bytes in ascending order.
constexpr int8_t kGuidNibbles[kGuidTextLength] = {
    7,  6,  5,  4,  3,  2,  1,  0,  kHyphen, 11, 10, 9,  8,  kHyphen, 15, 14, 13, 12,
    kHyphen, 17, 16, 19, 18, kHyphen, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 31, 30};

// Shared by the whole process, so a function set through SetPrintFunction stays in use after the
// library object is gone.
LuaPrintFunction g_printFunction = &LuaDefaultPrint;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int LuaPrint(lua_State* pLuaState) {
    const std::string text = LuaBuildPrintText(pLuaState, 1);
    const char* pFile = "";
    const char* pContext = "";
    int32_t line = 0;
    lua_Debug ar;
    // Level 0 is print itself and level 1 is its caller. A main chunk has no name, so its context
    // becomes "main"; a C caller reports line -1, which leaves the line at 0.
    if (lua_getstack(pLuaState, 1, &ar) && lua_getinfo(pLuaState, "nlS", &ar)) {
        if (ar.name != nullptr) pContext = ar.name;
        else if (ar.what != nullptr) pContext = ar.what;
        if (ar.source != nullptr) pFile = ar.source;
        if (ar.currentline > 0) line = ar.currentline;
    }
    // The text is built before this test, so a failing tostring still raises an error when print
    // is silenced.
    if (g_printFunction != nullptr) g_printFunction(pFile, line, pContext, text.c_str());
    return 0;
}

SafePtrBase* TestBase(lua_State* pLuaState, int index) {
    // PushBasePtr constructs the SafePtrBase at the start of the block, so the payload address is
    // the object's own address.
    return static_cast<SafePtrBase*>(LuaTestUserdata(pLuaState, index, kBaseKind));
}

// DeleteBase and __gc: a second release of the same value finds it empty.
int LuaDeleteBase(lua_State* pLuaState) {
    if (SafePtrBase* pPtr = TestBase(pLuaState, 1)) pPtr->Release();
    return 0;
}

int LuaBaseToString(lua_State* pLuaState) {
    Base* pBase = ToBasePtr(pLuaState, 1);
    // An empty Base returns no value, which a calling script sees as nil.
    if (pBase == nullptr) return 0;
    guidstr_t text;
    lua_pushstring(pLuaState, pBase->InqInstanceId()->ToString(text).c_str());
    return 1;
}

int LuaBase(lua_State* pLuaState) {
    // The argument is resolved first, so text that is no GUID raises before a userdata is made. A
    // valid GUID that finds no object gives an empty Base.
    PushBasePtr(pLuaState, ToBasePtr(pLuaState, 1));
    return 1;
}

const luaL_Reg kBaseMeta[] = {{"__gc", &LuaDeleteBase}, {"__tostring", &LuaBaseToString}, {nullptr, nullptr}};
const luaL_Reg kBaseGlobals[] = {{"Base", &LuaBase}, {"DeleteBase", &LuaDeleteBase}, {nullptr, nullptr}};
// Clearing reads only the names, so the functions are null here.
const luaL_Reg kBaseGlobalsClosing[] = {{"DeleteBase", nullptr}, {"Base", nullptr}, {nullptr, nullptr}};

// require as the base library of 5.0 had it: the package library without
// its dynamic loader and its C loaders (preload and Lua files stay).
void OpenRequire(lua_State* pLuaState) {
    lua_pushcfunction(pLuaState, &luaopen_package);
    lua_call(pLuaState, 0, 0);
    // The opener's own result was dropped by the call, so the table is fetched again through the
    // global it has just set.
    lua_getglobal(pLuaState, LUA_LOADLIBNAME);
    lua_pushnil(pLuaState);
    lua_setfield(pLuaState, -2, "loadlib");
    lua_pushnil(pLuaState);
    lua_setfield(pLuaState, -2, "cpath");
    lua_getfield(pLuaState, -1, "loaders");
    // Loaders 3 and 4 are the C ones, which would raise an error without cpath. Going from 4 down
    // to 3 removes the last entry first, so the list never has a hole.
    for (int i = 4; i >= 3; --i) {
        lua_pushnil(pLuaState);
        lua_rawseti(pLuaState, -2, i);
    }
    lua_pop(pLuaState, 2);
}

}  // namespace

void LuaDefaultPrint(const char* pFile, int32_t line, const char* pContext, const char* pOutput) {
    ZU_ASSERT(pFile);
    ZU_ASSERT(pContext);
    ZU_ASSERT(pOutput);
    ReportPrintf(kLuaReportInfo, "[Lua] %s(%d): %s: %s\n", pFile != nullptr ? pFile : "", line,
                 pContext != nullptr ? pContext : "", pOutput != nullptr ? pOutput : "");
}

std::string LuaBuildPrintText(lua_State* pLuaState, int first) {
    // Taken before tostring is pushed, so the loop covers just the arguments. For print(1, "a")
    // the text is 1, a tab, a and the newline; print() gives the newline alone.
    const int top = lua_gettop(pLuaState);
    std::string text;
    lua_getglobal(pLuaState, "tostring");
    for (int i = first; i <= top; ++i) {
        // lua_call consumes the function it calls, so a copy is pushed and the original stays for
        // the next argument.
        lua_pushvalue(pLuaState, -1);
        lua_pushvalue(pLuaState, i);
        lua_call(pLuaState, 1, 1);
        size_t length = 0;
        const char* pText = lua_tolstring(pLuaState, -1, &length);
        if (pText == nullptr) luaL_error(pLuaState, "`tostring' must return a string to `print'");
        if (i > first) text += '\t';
        text.append(pText, length);
        lua_pop(pLuaState, 1);
    }
    lua_pop(pLuaState, 1);
    text += '\n';
    return text;
}

bool ParseGuidText(const char* pText, Guid* pGuid) {
    uint32_t words[4] = {0, 0, 0, 0};
    while (*pText == ' ' || *pText == '\t' || *pText == '\r' || *pText == '\n') ++pText;
    // A closing brace is not required, since nothing after the 36th character is read.
    if (*pText == '{') ++pText;
    for (int i = 0; i < kGuidTextLength; ++i) {
        const char c = pText[i];
        const int8_t nibble = kGuidNibbles[i];
        // A digit in a hyphen's place and a hyphen in a digit's place both give -1. So does the
        // terminating zero, which ends the loop on short text before it reads past the end.
        const int value = nibble == kHyphen ? (c == '-' ? 0 : -1) : HexValue(c);
        if (value < 0) {
            pGuid->SetNull();
            return false;
        }
        // The words start at zero, so each digit is simply or-ed in. Position 0 has nibble 7,
        // which is word 0 shifted by 28; position 19 has nibble 17, which is word 2 shifted by 4,
        // so an A there adds 160.
        if (nibble != kHyphen) words[nibble / 8] |= static_cast<uint32_t>(value) << ((nibble % 8) * 4);
    }
    pGuid->Set(words[0], words[1], words[2], words[3]);
    return true;
}

Base* ToBasePtr(lua_State* pLuaState, int index) {
    // A Base is settled here even when its target is gone, and never goes on to the text path.
    if (SafePtrBase* pPtr = TestBase(pLuaState, index)) return static_cast<Base*>(pPtr->GetTarget());
    const char* pText = lua_tostring(pLuaState, index);
    // luaL_callmeta pushes a result only when the metamethod exists. That result is left on the
    // stack, which keeps pText valid for the parse and the error message below.
    if (pText == nullptr && luaL_callmeta(pLuaState, index, "__tostring")) pText = lua_tostring(pLuaState, -1);
    if (pText == nullptr) luaL_error(pLuaState, "ToBasePtr: 1st argument should be a string or Base.\n");
    Guid id;
    if (!ParseGuidText(pText, &id)) luaL_error(pLuaState, "ToBasePtr: Could not turn '%s' into a GUID.\n", pText);
    const SimManager* pSim = SimManager::GetSingletonPtr();
    // Without a sim manager the answer is null, the same as for an unknown object.
    CAttributeHandler* pHandler = pSim != nullptr ? pSim->FindAttributeHandler(id, nullptr) : nullptr;
    // The sim manager answers only handlers flagged as a Base.
    return static_cast<Base*>(pHandler);
}

void PushBasePtr(lua_State* pLuaState, Base* pBase) {
    void* pPayload = LuaNewUserdata(pLuaState, sizeof(SafePtrBase), kBaseKind, kBaseMeta);
    // The metatable with __gc is already attached, so the pointer must be constructed before any
    // further Lua call could start a collection.
    auto* pPtr = new (pPayload) SafePtrBase();
    if (pBase != nullptr) pPtr->Set(static_cast<SafePtrTarget*>(pBase));
}

LuaStandardLibrary::LuaStandardLibrary() { LuaLibraryAdd(this); }
LuaStandardLibrary::~LuaStandardLibrary() { LuaLibraryRemove(this); }
void LuaStandardLibrary::Open(lua_State* pLuaState) {
    if (!LuaCheckState(pLuaState)) return;
    // This opener installs a print of its own, so it has to run before the replacement is stored
    // below.
    lua_pushcfunction(pLuaState, &luaopen_base);
    lua_call(pLuaState, 0, 0);
    lua_pushstring(pLuaState, "print");
    lua_pushcclosure(pLuaState, &LuaPrint, 0);
    lua_settable(pLuaState, LUA_GLOBALSINDEX);
    OpenRequire(pLuaState);
}
void LuaStandardLibrary::Close(lua_State* pLuaState) { LuaCheckState(pLuaState); }
LuaPrintFunction LuaStandardLibrary::GetPrintFunction() { return g_printFunction; }
void LuaStandardLibrary::SetPrintFunction(LuaPrintFunction function) { g_printFunction = function; }

// The 5.1 openers run as calls: they expect a frame of their own.
#define HALDEN_LUA_OPENER_LIBRARY(Class, opener)                                   \
    Class::Class() { LuaLibraryAdd(this); }                                        \
    Class::~Class() { LuaLibraryRemove(this); }                                    \
    void Class::Open(lua_State* pLuaState) {                                       \
        if (!LuaCheckState(pLuaState)) return;                                           \
        lua_pushcfunction(pLuaState, &opener);                                     \
        lua_call(pLuaState, 0, 0);                                                 \
    }                                                                              \
    void Class::Close(lua_State* pLuaState) { LuaCheckState(pLuaState); }

// Each opener sets its globals itself, and the call discards its results. Close only checks the
// state and leaves those globals in place.
HALDEN_LUA_OPENER_LIBRARY(LuaTableLibrary, luaopen_table)
HALDEN_LUA_OPENER_LIBRARY(LuaStringLibrary, luaopen_string)
HALDEN_LUA_OPENER_LIBRARY(LuaMathLibrary, luaopen_math)
#undef HALDEN_LUA_OPENER_LIBRARY

LuaToluaLibrary::LuaToluaLibrary() { LuaLibraryAdd(this); }
LuaToluaLibrary::~LuaToluaLibrary() { LuaLibraryRemove(this); }
void LuaToluaLibrary::Open(lua_State* pLuaState) {
    if (LuaCheckState(pLuaState)) tolua_open(pLuaState);
}
void LuaToluaLibrary::Close(lua_State* pLuaState) { LuaCheckState(pLuaState); }

LuaBasePtrLibrary::LuaBasePtrLibrary() { LuaLibraryAdd(this); }
LuaBasePtrLibrary::~LuaBasePtrLibrary() { LuaLibraryRemove(this); }
void LuaBasePtrLibrary::Open(lua_State* pLuaState) {
    // The Base metatable is not made here; the first PushBasePtr in a state creates it.
    if (LuaCheckState(pLuaState)) LuaSetGlobalFunctions(pLuaState, kBaseGlobals);
}
void LuaBasePtrLibrary::Close(lua_State* pLuaState) {
    // Base values that scripts still hold keep their metatable, so __gc releases them even after
    // the globals are cleared.
    if (LuaCheckState(pLuaState)) LuaClearGlobalFunctions(pLuaState, kBaseGlobalsClosing);
}
