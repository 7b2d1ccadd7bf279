#pragma once

// Callers run after a script resource's chunk: each calls one named global
// Lua function through the script manager's protected call. The name is not
// copied and must outlive the caller. A caller that is not optional asserts
// when the function is missing.
//
// Main thread only. Call answers 0 or the protected call's status; values it
// leaves on the stack are removed by LuaScript::Run.

struct lua_State;

class LuaCaller {
public:
    virtual int Call(lua_State* pLuaState) = 0;

protected:
    ~LuaCaller() = default;
};

class LuaStandardCaller : public LuaCaller {
public:
    // Asserts "pFunctionName".
    LuaStandardCaller(const char* pFunctionName, bool bOptional);
    ~LuaStandardCaller() = default;
    int Call(lua_State* pLuaState) override;
    // Whether the function existed at the last call.
    virtual bool WasFound() const { return m_bFound; }

protected:
    // The call with that many results; the status.
    int CallFunction(lua_State* pLuaState, int numResults);

    const char* m_pFunctionName;
    bool m_bOptional;
    bool m_bFound = false;
};

class LuaStandardResultCaller final : public LuaStandardCaller {
public:
    LuaStandardResultCaller(const char* pFunctionName, bool bOptional) : LuaStandardCaller(pFunctionName, bOptional) {}
    ~LuaStandardResultCaller() = default;
    // Takes the function's one result as a number (0 for anything else).
    int Call(lua_State* pLuaState) override;
    virtual float GetResult() const { return m_result; }

private:
    float m_result = 0.0f;
};
