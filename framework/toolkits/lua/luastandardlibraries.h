#pragma once

// Library objects 1 to 6: the standard Lua libraries the game allows (base,
// table, string, math), tolua, and the Base userdata, a script-side weak
// handle on a framework object made from its GUID text. The base library's
// print is replaced by one that hands each line, with the script position
// it came from, to one exchangeable output function.
//
// Each object adds itself to the script manager when built and removes
// itself when destroyed. Main thread only; errors are Lua errors of the
// calling script.

#include <cstdint>
#include <string>

#include "framework/toolkits/lua/lualibrary.h"

struct lua_State;
class Base;
class Guid;

// (file, line, context, text); text ends in a newline.
typedef void (*LuaPrintFunction)(const char* pFile, int32_t line, const char* pContext, const char* pOutput);

// Reports "[Lua] file(line): context: text" under the "Lua" subsystem.
void LuaDefaultPrint(const char* pFile, int32_t line, const char* pContext, const char* pOutput);

// The arguments from `first` to the top through the global tostring (looked
// up anew), tab-separated, with a newline; raises the print error when
// tostring gives no text.
std::string LuaBuildPrintText(lua_State* pLuaState, int first);

// GUID text (optional leading blanks and brace, 36 characters) to a GUID;
// false and the null GUID when it does not fit.
bool ParseGuidText(const char* pText, Guid* pGuid);

// A script value (a Base, GUID text, or a value whose __tostring gives GUID
// text) as the object it names, or null; raises on text that is no GUID.
Base* ToBasePtr(lua_State* pLuaState, int index);
// Pushes a new Base referring to the object (empty for null).
void PushBasePtr(lua_State* pLuaState, Base* pBase);

class LuaStandardLibrary final : public LuaLibrary {
public:
    LuaStandardLibrary();
    ~LuaStandardLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;

    // Null silences print.
    static LuaPrintFunction GetPrintFunction();
    static void SetPrintFunction(LuaPrintFunction function);
};

class LuaTableLibrary final : public LuaLibrary {
public:
    LuaTableLibrary();
    ~LuaTableLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaStringLibrary final : public LuaLibrary {
public:
    LuaStringLibrary();
    ~LuaStringLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaMathLibrary final : public LuaLibrary {
public:
    LuaMathLibrary();
    ~LuaMathLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaToluaLibrary final : public LuaLibrary {
public:
    LuaToluaLibrary();
    ~LuaToluaLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaBasePtrLibrary final : public LuaLibrary {
public:
    LuaBasePtrLibrary();
    ~LuaBasePtrLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
