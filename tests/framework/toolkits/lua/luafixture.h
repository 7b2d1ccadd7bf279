#pragma once

// A framework with entities, the variable manager and a Lua state opened
// with the game's thirteen libraries over a recording allocator, which must
// hold no block at the end. Scripts run through the script manager's
// protected call; print's lines are captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/modules/visuallogic/variablemanager.h"
#include "framework/toolkits/lua/luagamelibraries.h"
#include "framework/toolkits/lua/luaint32.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/luamessages.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/recording.h"

namespace test {

struct LuaGameLibraries {
    LuaStandardLibrary standard;
    LuaTableLibrary table;
    LuaStringLibrary string;
    LuaMathLibrary math;
    LuaToluaLibrary tolua;
    LuaBasePtrLibrary basePtr;
    LuaMessageSendLibrary messageSend;
    LuaMessageReceiveLibrary messageReceive;
    LuaInt32Library int32;
    LuaTimeLibrary time;
    LuaDebugLibrary debug;
    LuaVariableLibrary variable;
    LuaGroupLibrary group;
};

inline std::vector<std::string> g_printed;

class LuaTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        if (HasFatalFailure()) return;
        variables = std::make_unique<VariableManager>(&variableHeap, 16, 16);
        manager = std::make_unique<LuaScriptManager>(&luaHeap);
        libraries = std::make_unique<LuaGameLibraries>();
        g_printed.clear();
        LuaStandardLibrary::SetPrintFunction(&Capture);
        manager->Open();
    }
    void TearDown() override {
        if (manager != nullptr && manager->GetLuaState() != nullptr) manager->Close();
        libraries.reset();
        manager.reset();
        LuaStandardLibrary::SetPrintFunction(&LuaDefaultPrint);
        variables.reset();
        EXPECT_TRUE(luaHeap.live.empty()) << "Lua blocks left behind";
        EntityTest::TearDown();
    }
    static void Capture(const char* pFile, int32_t line, const char* pContext, const char* pText) {
        g_printed.push_back(std::string(pFile) + "(" + std::to_string(line) + "): " + pContext + ": " + pText);
    }

    lua_State* L() { return manager->GetLuaState(); }
    // Runs the chunk (named "test") in a protected call; "" or "error: " and
    // the error text.
    std::string Run(const std::string& code) {
        if (luaL_loadbuffer(L(), code.data(), code.size(), "test") != 0 ||
            LuaScriptManager::CallProtected(L(), 0, 0, 0) != 0) {
            std::string error = lua_isstring(L(), -1) ? lua_tostring(L(), -1) : "?";
            lua_settop(L(), 0);
            // The position reads "test:<line>:".
            const std::string shown = "[string \"test\"]";
            for (size_t at; (at = error.find(shown)) != std::string::npos;) error.replace(at, shown.size(), "test");
            return "error: " + error;
        }
        lua_settop(L(), 0);
        return "";
    }
    // tostring of the expression, or the error.
    std::string Eval(const std::string& expression) {
        const std::string error = Run("result = tostring(" + expression + ")");
        if (!error.empty()) return error;
        lua_getglobal(L(), "result");
        std::string text = lua_isstring(L(), -1) ? lua_tostring(L(), -1) : "nil";
        lua_settop(L(), 0);
        return text;
    }
    void Collect() { lua_gc(L(), LUA_GCCOLLECT, 0); }

    RecordingAllocator luaHeap;
    RecordingAllocator variableHeap;
    RecordingAssertHandler asserts;
    std::unique_ptr<VariableManager> variables;
    std::unique_ptr<LuaScriptManager> manager;
    std::unique_ptr<LuaGameLibraries> libraries;
};

}  // namespace test
