#include "framework/toolkits/lua/luastandardlibraries.h"

#include <gtest/gtest.h>

#include "common/guid.h"
#include "tests/framework/toolkits/lua/luafixture.h"
#include "tests/support/configuration.h"

namespace {

using test::g_printed;
using test::LuaTest;

const char* const kGlobals[] = {"print", "tostring", "coroutine", "table", "string", "math", "tolua", "Base",
                                "DeleteBase", "SendMessage", "MessageReceiverNew", "NewMessageReceiver",
                                "UInt32", "Int32", "GetSimTime", "screenprint", "FindVariable", "GroupManager"};

// Every library installs its names when the state opens, removes its own on
// close, and installs them again in a new state with fresh metatables; the
// libraries the game leaves out stay out.
TEST_F(LuaTest, LibrariesOpenInOrderCloseAndReopen) {
    for (int round = 0; round < 2; ++round) {
        for (const char* name : kGlobals) EXPECT_EQ(Eval("type(" + std::string(name) + ")") != "nil", true) << name;
        for (const char* name : {"io", "os", "debug"}) EXPECT_EQ(Eval(std::string("type(") + name + ")"), "nil");
        EXPECT_EQ(Eval("UInt32(5) + 1"), "6");
        EXPECT_EQ(Eval("type(require)"), "function");
        EXPECT_EQ(Eval("type(package.loadlib)") + Eval("#package.loaders"), "nil2");
        if (round == 1) break;
        manager->Close();
        // Every block of the state went back; the manager's list nodes stay.
        EXPECT_EQ(luaHeap.live.size(), manager->GetNumLibraries());
        manager->Open();
    }
    EXPECT_FALSE(luaHeap.sizes.empty());  // the interpreter's blocks came from the game's allocator
}

TEST_F(LuaTest, CloseRemovesEachLibrarysGlobals) {
    libraries->group.Close(L());
    libraries->variable.Close(L());
    libraries->debug.Close(L());
    libraries->time.Close(L());
    libraries->int32.Close(L());
    libraries->messageReceive.Close(L());
    libraries->messageSend.Close(L());
    libraries->basePtr.Close(L());
    for (const char* name : {"GroupManager", "FindVariable", "screenprint", "GetSimTime", "UInt32", "Int32",
                             "MessageReceiverNew", "SendMessage", "Base", "DeleteBase"})
        EXPECT_EQ(Eval(std::string("type(") + name + ")"), "nil") << name;
    EXPECT_EQ(Eval("type(NewMessageReceiver)"), "function");  // the receiver script's globals stay
    // Put them back so that the state closes as it opened.
    libraries->basePtr.Open(L());
    libraries->messageSend.Open(L());
    libraries->messageReceive.Open(L());
    libraries->int32.Open(L());
    libraries->time.Open(L());
    libraries->debug.Open(L());
    libraries->variable.Open(L());
    libraries->group.Open(L());
    libraries->tolua.Open(nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pLuaState"}));
}

TEST_F(LuaTest, PrintSendsTextAndPositionToTheOutputFunction) {
    EXPECT_EQ(Run("print()\nprint(1, nil, true)\nlocal function f() print('in f', 2.5) end f()"), "");
    EXPECT_EQ(g_printed, (std::vector<std::string>{"test(1): main: \n", "test(2): main: 1\tnil\ttrue\n",
                                                   "test(3): f: in f\t2.5\n"}));
    g_printed.clear();
    // tostring is looked up at every call; one that gives no text fails print.
    EXPECT_EQ(Run("tostring = function(v) return '<' .. type(v) .. '>' end print(3, 'x')"), "");
    EXPECT_EQ(g_printed, std::vector<std::string>{"test(1): main: <number>\t<string>\n"});
    EXPECT_EQ(Run("tostring = function() return nil end print(1)"),
              "error: test:1: `tostring' must return a string to `print'");
    // Called straight from native code there is no position.
    ASSERT_EQ(Run("tostring = function(v) return v end"), "");
    g_printed.clear();
    lua_getglobal(L(), "print");
    lua_pushstring(L(), "native");
    EXPECT_EQ(LuaScriptManager::CallProtected(L(), 1, 0, 0), 0);
    EXPECT_EQ(g_printed, std::vector<std::string>{"(0): : native\n"});
}

TEST_F(LuaTest, PrintWithoutOutputDoesNothingAndTheDefaultReportsUnderLua) {
    LuaStandardLibrary::SetPrintFunction(nullptr);
    EXPECT_EQ(LuaStandardLibrary::GetPrintFunction(), nullptr);
    EXPECT_EQ(Run("print('quiet')"), "");
    EXPECT_TRUE(g_printed.empty());
    LuaStandardLibrary::SetPrintFunction(&LuaDefaultPrint);
    EXPECT_EQ(Run("print('hello', 7)"), "");
    ASSERT_FALSE(reports.writes.empty());
    EXPECT_EQ(reports.writes.back().text, "[Lua] test(1): main: hello\t7\n\n");
    EXPECT_EQ(reports.writes.back().code, 5u);
}

// The GUID text layout: word 0 most significant digit first, the halves of
// word 1, then the bytes of words 2 and 3 in ascending order.
TEST(ParseGuidTextTest, FollowsTheLayoutAndRefusesWhatDoesNotFit) {
    const Guid expected(0x01234567, 0xCDEF89AB, 0x67452301, 0xEFCDAB89);
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {" {01234567-89AB-CDEF-0123-456789ABCDEF}", true},
        {"\t\r\n01234567-89ab-cdef-0123-456789abcdefTRAILING", true},
        {"01234567-89AB-CDEF-0123", false},
        {"01234567-89AB-CDEF-0123x456789ABCDEF", false},
        {"0123456G-89AB-CDEF-0123-456789ABCDEF", false},
        {"{{01234567-89AB-CDEF-0123-456789ABCDEF}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Guid id(1, 2, 3, 4);
        EXPECT_EQ(ParseGuidText(c.text, &id), c.ok) << c.text;
        EXPECT_TRUE(c.ok ? id == expected : id.IsNull()) << c.text;
    }
}

TEST_F(LuaTest, BaseValuesAreWeakReferencesByGuidText) {
    Entity* pEntity = Make(7);
    ASSERT_NE(pEntity, nullptr);
    guidstr_t text;
    const std::string id = pEntity->InqInstanceId()->ToString(text).c_str();
    const std::string lower = "  " + id.substr(1, 36);
    EXPECT_EQ(Eval("Base('" + id + "')"), id);
    EXPECT_EQ(Eval("Base(string.lower('" + lower + "'))"), id);
    EXPECT_EQ(Eval("Base(Base('" + id + "'))"), id);
    EXPECT_EQ(Eval("Base(setmetatable({}, {__tostring = function() return '" + id + "' end}))"), id);
    EXPECT_EQ(Eval("Base('{00000000-0000-0000-0000-000000000001}')"), "nil");  // no such object: empty
    EXPECT_EQ(Eval("Base('{0000')"), "error: test:1: ToBasePtr: Could not turn '{0000' into a GUID.\n");
    EXPECT_EQ(Eval("Base({})"), "error: test:1: ToBasePtr: 1st argument should be a string or Base.\n");

    // Two references are independent; DeleteBase empties one and the
    // collector's later release of it does nothing.
    EXPECT_EQ(Run("a = Base('" + id + "') b = Base(a) DeleteBase(a) DeleteBase(a) DeleteBase(7)"), "");
    EXPECT_EQ(Eval("a"), "nil");
    EXPECT_EQ(Eval("b"), id);
    EXPECT_EQ(Run("print(a)"), "error: test:1: `tostring' must return a string to `print'");
    // The object's end empties every Base of it.
    sim->DeleteAttributeHandlers(*pEntity->InqInstanceId());
    EXPECT_EQ(Eval("b"), "nil");
    EXPECT_EQ(Eval("Base(b)"), "nil");
    EXPECT_EQ(Run("a = nil b = nil"), "");
    Collect();
}

}  // namespace
