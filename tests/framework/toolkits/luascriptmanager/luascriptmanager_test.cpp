/*
 * Drives the Lua script manager end to end: library order, the allocation function, compiled
 * chunks, assertions turned into Lua errors, script resources and the registration helpers. The
 * fixture builds a manager over a recording allocator, and its destructor closes the state and
 * checks that every block and reference went back. Scripts run against the manager's state, so a
 * test opens the manager before it runs text or reads a global. Failures are observed through
 * recorders: engine debug reports, assertions, report text and allocation sizes. The libraries
 * register with the manager singleton, which must therefore exist for as long as they do.
 */
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/lua/luaallochooks.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/lualibrary.h"
#include "framework/toolkits/lua/luascript.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

// Shared by all libraries so that the order between them can be compared. It outlives a test,
// which is why the fixture empties it first.
std::vector<std::string> g_calls;

// Registers itself on construction and leaves the list on destruction, so the object's scope
// decides when the manager knows it.
class NamedLibrary : public LuaLibrary {
public:
    explicit NamedLibrary(std::string name) : m_name(std::move(name)) {
        LuaScriptManager::GetSingleton().AddLibrary(this);
    }
    ~NamedLibrary() override { LuaScriptManager::GetSingleton().RemoveLibrary(this); }
    // A null state adds " null" to the entry, so the plain names a test expects also prove that a
    // real state was passed.
    void Open(lua_State* pLuaState) override { g_calls.push_back("open " + m_name + (pLuaState ? "" : " null")); }
    void Close(lua_State* pLuaState) override { g_calls.push_back("close " + m_name + (pLuaState ? "" : " null")); }

private:
    std::string m_name;
};

class LuaScriptManagerTest : public ::testing::Test {
protected:
    // The report target is in place before the manager is built, so reports made during its
    // construction are recorded too.
    LuaScriptManagerTest() {
        g_calls.clear();
        ReportInit();
        ReportAddTarget(1, &reports);
        manager = std::make_unique<LuaScriptManager>(&allocator);
    }
    // Close asserts when no state is open, hence the test before it. The manager has to be gone
    // before the allocator is checked, since until then it may still hold blocks and its
    // reference. The pointer is dereferenced without a check, so a test that resets the manager
    // must build another.
    ~LuaScriptManagerTest() override {
        if (manager->GetLuaState() != nullptr) manager->Close();
        manager.reset();
        ReportInit();
        EXPECT_TRUE(allocator.live.empty()) << "blocks left behind";
        EXPECT_EQ(allocator.refs, 0u);
    }

    // Null until Open and again after Close, so the result must not be kept across either.
    lua_State* L() { return manager->GetLuaState(); }
    // Runs source text through a script resource; the status.
    int RunText(const char* text) {
        // The length leaves out the terminating zero; the script object lives just for this call.
        LuaScript script(text, static_cast<uint32_t>(std::strlen(text)));
        return script.Run();
    }
    // A missing global or a value that is no number reads as 0, so a test that expects 0 cannot
    // tell these apart. The pop leaves the stack as it was.
    double GlobalNumber(const char* name) {
        lua_getglobal(L(), name);
        const double value = lua_tonumber(L(), -1);
        lua_pop(L(), 1);
        return value;
    }

    // Script failures, as the engine's debug reports joined.
    std::string EngineErrors() const {
        std::string all;
        for (const std::string& text : engineReports.TextsOf(qvDEBUGERROR)) all += text + "\n";
        return all;
    }

    test::EngineStreamModules modules;
    test::RecordingEngineDebugHandler engineReports;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    // Declared after the allocator it was given, so it is also destroyed before it.
    std::unique_ptr<LuaScriptManager> manager;
};

TEST_F(LuaScriptManagerTest, LibrariesOpenInOrderAndCloseInReverse) {
    // Registered while no state exists, so nothing opens until Open walks the list.
    NamedLibrary a("A"), b("B"), c("C");
    EXPECT_EQ(manager->GetLuaState(), nullptr);
    manager->Open();
    EXPECT_NE(manager->GetLuaState(), nullptr);
    {
        NamedLibrary late("Late");  // opens at once; its removal closes nothing
    }
    manager->Close();
    EXPECT_EQ(manager->GetLuaState(), nullptr);
    // "Late" has an open entry but no close entry: it left the list before Close ran. The other
    // three close in the reverse of their opening order.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open A", "open B", "open C", "open Late", "close C", "close B",
                                                 "close A"}));
    // With the state already gone, a second Close is reported as an assertion on m_pLuaState.
    manager->Close();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pLuaState"}));
}

// The state's memory comes from the manager's allocator through the hooks,
// with the interpreter's rules kept on top: contents survive a resize up to
// the smaller size, a shrink never fails, oversized requests answer null.
TEST_F(LuaScriptManagerTest, TheAllocationFunctionKeepsContentsAndNeverFailsAShrink) {
    // The arguments follow Lua's allocator convention: user data, block, old size, new size. A
    // null block with old size 0 asks for a new one.
    auto* pBlock = static_cast<char*>(LuaAllocFunction(nullptr, nullptr, 0, 8));
    std::memcpy(pBlock, "abcdefgh", 8);
    pBlock = static_cast<char*>(LuaAllocFunction(nullptr, pBlock, 8, 64));
    EXPECT_EQ(std::string(pBlock, 8), "abcdefgh");
    pBlock = static_cast<char*>(LuaAllocFunction(nullptr, pBlock, 64, 3));
    EXPECT_EQ(std::string(pBlock, 3), "abc");
    // A resize shows up as a request for a new block, even the shrink from 64 to 3, so the
    // contents must be copied each time.
    EXPECT_EQ(allocator.sizes, (std::vector<uint32_t>{8, 64, 3}));

    allocator.refuse = true;
    EXPECT_EQ(LuaAllocFunction(nullptr, pBlock, 3, 2), pBlock);  // the old block stays
    // A failed growth answers null but leaves the old block valid, which is why pBlock is still
    // used and freed below.
    EXPECT_EQ(LuaAllocFunction(nullptr, pBlock, 3, 4), nullptr);
    allocator.refuse = false;
    // The last size has 32 zero low bits: cut to the allocator's 32-bit size it would turn into a
    // request for 0 bytes, so the limit has to be tested on the full width.
    for (size_t huge : {kLuaMaxBlockSize, size_t{0xFFFFFFFF}, size_t{1} << 40})
        EXPECT_EQ(LuaAllocFunction(nullptr, pBlock, 3, huge), nullptr);
    // The five are 8, 64 and 3 from above, plus the refused requests for 2 and 4, which are
    // recorded as well.
    EXPECT_EQ(allocator.sizes.size(), 5u);  // the oversized ones never reached it
    // New size 0 is Lua's way to free. Without it the fixture would find the block still live.
    EXPECT_EQ(LuaAllocFunction(nullptr, pBlock, 3, 0), nullptr);
    // Five requests could not be met as asked, yet two assertions are recorded, as many as the
    // allocator itself refused.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"dest", "dest"}));

    // A script that runs out of memory fails with the interpreter's error.
    manager->Open();
    // Set after Open, because creating the state needs memory as well.
    allocator.refuse = true;
    EXPECT_EQ(RunText("t = {} for i = 1, 100000 do t[i] = i end"), LUA_ERRMEM);
    allocator.refuse = false;
}

// A compiled chunk that declares more than its bytes can hold is refused
// without the memory being asked for.
TEST_F(LuaScriptManagerTest, AChunkCannotAskForMoreThanItsSizeAllows) {
    manager->Open();
    ASSERT_EQ(luaL_loadstring(L(), "x = 'compiled'"), 0);
    std::string chunk;
    // The writer may be called several times for one chunk, so it appends; returning 0 tells
    // lua_dump to go on. The dumped function stays on the stack until the pop below.
    lua_dump(L(), [](lua_State*, const void* p, size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
    }, &chunk);
    lua_pop(L(), 1);
    {
        LuaScript script(chunk.data(), static_cast<uint32_t>(chunk.size()));
        EXPECT_EQ(script.Run(), 0);
        EXPECT_EQ(GlobalNumber("x"), 0.0);  // a string, not a number
    }
    // The source name's length is the first field after the 12-byte header.
    const uint64_t huge = 0x7FFFFFFF;
    // Overwrites the whole eight-byte length, so the chunk now claims a name of 2147483647 bytes
    // while holding far fewer.
    std::memcpy(chunk.data() + 12, &huge, sizeof huge);
    // Forgets the requests made so far, so the loop below judges just those of the spoiled chunk.
    allocator.sizes.clear();
    LuaScript script(chunk.data(), static_cast<uint32_t>(chunk.size()));
    EXPECT_NE(script.Run(), 0);
    for (uint32_t size : allocator.sizes) EXPECT_LE(size, LuaBlockLimitScope::LimitFor(chunk.size()));
    EXPECT_NE(EngineErrors().find("problems loading script"), std::string::npos) << EngineErrors();
}

TEST_F(LuaScriptManagerTest, WithoutTheManagerTheHooksAreGone) {
    manager.reset();
    // With no hooks set, the request answers null after asserting on both missing functions, the
    // free hook first.
    EXPECT_EQ(LuaAllocFunction(nullptr, nullptr, 0, 16), nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"sFuncMemFree", "sFuncMemAlloc"}));
    // The fixture's destructor calls through the pointer, so a manager has to be there again.
    manager = std::make_unique<LuaScriptManager>(&allocator);
}

// Ignores its state, which lets the test call it directly with null outside any protected call.
int AssertingFunction(lua_State*) {
    ZU_ASSERT(1 + 1 == 3);
    return 0;
}

// An object whose destructor asserts while the error unwinds its frame.
struct AssertsWhenUnwound {
    // The negated string literal is always false, so this fires on every destruction and carries a
    // readable text. A destructor is implicitly noexcept: an exception leaving it would end the
    // program.
    ~AssertsWhenUnwound() { ZU_ASSERT(!"unwound"); }
};
int AssertingTwice(lua_State*) {
    AssertsWhenUnwound guard;
    ZU_ASSERT_MSG(false, "first of %d", 2);
    return 0;
}

TEST_F(LuaScriptManagerTest, AnAssertionInAProtectedCallBecomesItsLuaError) {
    manager->Open();
    // The second case expects the first message, so the assertion raised during unwinding must not
    // replace the one that caused it.
    const std::pair<lua_CFunction, const char*> cases[] = {{&AssertingFunction, "): ASSERT: 1 + 1 == 3\n"},
                                                           {&AssertingTwice, "): ASSERT: first of 2\n"}};
    for (auto [fn, expected] : cases) {
        lua_pushcfunction(L(), fn);
        if constexpr (!test::kReportsChecks) {
            // Final builds no assertion sites: the call simply returns.
            EXPECT_EQ(LuaScriptManager::CallProtected(L(), 0, 0, 0), 0);
            continue;
        }
        EXPECT_EQ(LuaScriptManager::CallProtected(L(), 0, 0, 0), LUA_ERRRUN);
        // Copied before the pop, because Lua guarantees the characters only while the value is on
        // the stack.
        const std::string error = lua_tostring(L(), -1);
        lua_pop(L(), 1);
        EXPECT_EQ(error.rfind(__FILE__ "(", 0), 0u) << error;
        // Comparing from the closing parenthesis on leaves out the path and the position, which
        // change with the source.
        EXPECT_EQ(error.substr(error.find(')')), expected);
        // The protected call must put the previous handler back after an error too.
        EXPECT_EQ(GetAssertHandler(), &asserts);
    }
    EXPECT_TRUE(asserts.reports.empty());
    // Outside a protected call assertions reach the installed handler again.
    AssertingFunction(nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"1 + 1 == 3"}));
}

TEST_F(LuaScriptManagerTest, ScriptsRunAndReportTheirFailures) {
    manager->Open();
    EXPECT_EQ(RunText("answer = 6 * 7"), 0);
    EXPECT_EQ(GlobalNumber("answer"), 42.0);
    EXPECT_EQ(RunText("answer = = 1"), LUA_ERRSYNTAX);
    EXPECT_EQ(RunText("missing()"), LUA_ERRRUN);
    // Failed runs must take their error message off the stack, or it would grow with each failure.
    EXPECT_EQ(lua_gettop(L()), 0);
    // "LuaScript::Run: " is 16 characters long, so equality means the text follows the first
    // prefix directly. If neither were found, the added 16 would still make the two sides differ.
    EXPECT_EQ(EngineErrors().find("problems loading script"), EngineErrors().find("LuaScript::Run: ") + 16)
        << EngineErrors();
    EXPECT_NE(EngineErrors().find("attempt to call global 'missing'"), std::string::npos) << EngineErrors();
}

// Resources arrive through the resource manager; a read that fails frees
// its buffer and makes no script, and the record's type is checked.
TEST_F(LuaScriptManagerTest, ScriptResourcesLoadUnloadAndAreFoundById) {
    ASSERT_TRUE(modules.Opened());
    manager->Open();
    std::string text = "loaded = 1";
    // Refers to the characters of text without copying them, so the string must stay unchanged
    // while streams read from it.
    QvMemoryBlock memory = {reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size())};
    // Opens a new stream for each load, so a read always starts at the first byte whatever the
    // previous load consumed.
    auto upLoad = [&](const char* name, const Guid& id, const char* type, uint32_t size) {
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
        void* pObject = CResourceManager::UpLoad(name, &id, type, "", stream, size);
        QvStreamClose(stream, nullptr);
        return pObject;
    };
    const Guid script(1, 2, 3, 4), empty(5, 6, 7, 8), longer(9, 9, 9, 9);
    // The record is named LUAC but holds plain source, and it still runs.
    auto* pScript = static_cast<LuaScript*>(upLoad("intro.luac", script, "LUAC", static_cast<uint32_t>(text.size())));
    ASSERT_NE(pScript, nullptr);
    EXPECT_EQ(manager->FindScript(script), pScript);
    EXPECT_EQ(pScript->Run(), 0);
    EXPECT_EQ(GlobalNumber("loaded"), 1.0);

    EXPECT_EQ(upLoad("empty.lua", empty, "LUA", 0), nullptr);
    // Declares 100 bytes where the stream holds 10.
    EXPECT_EQ(upLoad("cut.lua", longer, "LUA", 100), nullptr);
    EXPECT_NE(reports.Text().find("Lua script cut.lua: 100 bytes declared"), std::string::npos) << reports.Text();
    EXPECT_EQ(manager->FindScript(longer), nullptr);

    // A read that fails after the size check (here: no memory for the
    // buffer) makes no script and names the resource.
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
    uint32_t handlerData = 0;
    allocator.refuse = true;
    // Called on the manager directly to see handlerData. Size 4 fits the 10 bytes available, so
    // the load gets as far as its buffer; the size is stored although the load fails.
    EXPECT_EQ(manager->Load("short.lua", "LUA", "", stream, 4, &handlerData), nullptr);
    allocator.refuse = false;
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(handlerData, 4u);
    EXPECT_NE(reports.Text().find("Lua script short.lua: could not read"), std::string::npos) << reports.Text();
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    }

    CResourceManager::RemoveAll();
    EXPECT_EQ(manager->FindScript(script), nullptr);
}

// Reads its argument at stack index 1; the returned 1 is the number of results.
int Twice(lua_State* pLuaState) {
    lua_pushnumber(pLuaState, 2 * lua_tonumber(pLuaState, 1));
    return 1;
}

TEST_F(LuaScriptManagerTest, HelpersRegisterClearAndIndexThroughTheMetatable) {
    manager->Open();
    // The pair of nulls ends the list, which carries no count.
    const luaL_Reg functions[] = {{"Twice", &Twice}, {"Again", &Twice}, {nullptr, nullptr}};
    lua_newtable(L());
    LuaRegisterFunctions(L(), functions);
    lua_setglobal(L(), "lib");
    lua_pushcfunction(L(), &Twice);
    lua_setglobal(L(), "Twice");
    EXPECT_EQ(RunText("a = lib.Twice(4) b = lib.Again(5) c = Twice(6)"), 0);
    // 8 + 10 + 12: each of the three ways to reach the function adds its own share.
    EXPECT_EQ(GlobalNumber("a") + GlobalNumber("b") + GlobalNumber("c"), 30.0);
    LuaClearGlobal(L(), "Twice");
    lua_getglobal(L(), "Twice");
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);

    // A userdata whose metatable holds its methods and LuaMetaIndex.
    lua_newuserdata(L(), 4);
    lua_newtable(L());
    const luaL_Reg methods[] = {{"Twice", &Twice}, {"__index", &LuaMetaIndex}, {nullptr, nullptr}};
    LuaRegisterFunctions(L(), methods);
    // Takes the method table off the stack and leaves the userdata on top for lua_setglobal.
    lua_setmetatable(L(), -2);
    lua_setglobal(L(), "object");
    // The dot call passes no object, so 7 is the first argument. An unknown name and a numeric key
    // must both give nil rather than an error.
    EXPECT_EQ(RunText("d = object.Twice(7) missing = object.nothing == nil and 1 or 0 n = object[3] == nil and 1 or 0"),
              0);
    EXPECT_EQ(GlobalNumber("d"), 14.0);
    EXPECT_EQ(GlobalNumber("missing"), 1.0);
    EXPECT_EQ(GlobalNumber("n"), 1.0);
}

}  // namespace
