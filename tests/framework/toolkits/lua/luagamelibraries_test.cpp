/*
 * Checks the game's own Lua libraries from both sides: scripts run through Run and Eval, and the
 * result is compared with the native clock, ScreenPrintManager, variable manager and groups.
 * Screen printing depends on the clock and on render messages, so its tests set g_gameTime before
 * queuing and use Draw to run a pass at a chosen time. Errors are compared in full, including the
 * script position and the line break that some messages end with.
 */
#include "framework/toolkits/lua/luagamelibraries.h"

#include <gtest/gtest.h>

#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/toolkits/lua/luafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::LuaTest;

class LuaGameTest : public LuaTest {
protected:
    // The whole clock state is saved because the tests overwrite it, and it outlives the fixture.
    // The debug text flag is switched on for the lines that Draw reads back.
    void SetUp() override {
        LuaTest::SetUp();
        saved = g_gameTime;
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    }
    void TearDown() override {
        ClearDebugTexts();
        g_gameTime = saved;
        LuaTest::TearDown();
    }
    // One render pass at that elapsed time; what it drew.
    std::string Draw(uint32_t elapsedMs) {
        // Lines age by the unscaled clock, not by game time.
        g_gameTime.unscaledMs = elapsedMs;
        // Clearing first makes the returned text that of this pass alone. Once the manager has
        // unlinked itself the message reaches nobody here and the text stays empty.
        ClearDebugTexts();
        CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, screenCamera));
        return GetDebugScreenText();
    }
    std::string Id(const Entity* pEntity) {
        guidstr_t text;
        return pEntity->InqInstanceId()->ToString(text).c_str();
    }
    // The debug screen text is a development tool: Final draws none.
    static std::string Shown(const std::string& text) { return test::kDevelopmentTools ? text : ""; }
    GameTimeState saved;
};

// 4000000000 is above the signed limit of 2147483647, so a signed reading would show -294967296.
// The sum is compared with a UInt32 because a UInt32 never equals a plain Lua number.
TEST_F(LuaGameTest, GetSimTimeIsTheGameClockAsUInt32) {
    g_gameTime.gameMs = 4000000000u;
    EXPECT_EQ(Eval("GetSimTime()"), "4000000000");
    EXPECT_EQ(Eval("GetSimTime() + 1 == UInt32(4000000001)"), "true");
}

TEST_F(LuaGameTest, ScreenPrintQueuesLinesForEightSeconds) {
    ScreenPrintManager* pManager = ScreenPrintManager::GetSingletonPtr();
    ASSERT_NE(pManager, nullptr);
    // The manager listens for render messages only while it has lines to handle.
    EXPECT_FALSE(pManager->IsLinkedToMsg(iMsgDoRender));
    g_gameTime.unscaledMs = 1000;
    // Arguments are joined by tabs, and a call without arguments queues an empty line. That is the
    // blank line in the expected text.
    EXPECT_EQ(Run("screenprint('first', 1) screenprint()"), "");
    g_gameTime.unscaledMs = 6000;
    EXPECT_EQ(Run("screenprint('later')"), "");
    EXPECT_TRUE(pManager->IsLinkedToMsg(iMsgDoRender));
    // Queued at 1000 and 6000, the lines are due at 9000 and 14000. A pass at exactly the due time
    // still draws a line and then drops it.
    EXPECT_EQ(Draw(8999), Shown("first\t1\n\nlater\n"));
    EXPECT_EQ(Draw(9000), Shown("first\t1\n\nlater\n"));  // drawn in the pass that removes them
    EXPECT_EQ(Draw(13999), Shown("later\n"));
    EXPECT_EQ(Draw(14000), Shown("later\n"));
    EXPECT_TRUE(pManager->IsLinkedToMsg(iMsgDoRender));
    EXPECT_EQ(Draw(14001), "");  // the first pass that finds nothing unlinks it
    EXPECT_FALSE(pManager->IsLinkedToMsg(iMsgDoRender));
    // screenprint formats through the global tostring, as print does. This comes last because the
    // replaced tostring would break later Eval calls in this state.
    EXPECT_EQ(Run("tostring = function() end screenprint('x')"),
              "error: test:1: `tostring' must return a string to `print'");
}

// The queue holds 24 lines. The next one raises an error in the script and the waiting lines are
// lost with it: the pass at 1 ms draws nothing and the count is 0.
TEST_F(LuaGameTest, TheTwentyFifthLineOverflowsTheQueue) {
    EXPECT_EQ(Run("for i = 1, 24 do screenprint(i) end"), "");
    EXPECT_EQ(ScreenPrintManager::GetSingleton().GetCount(), 24u);
    std::string lines;
    for (int i = 1; i <= 24; ++i) lines += std::to_string(i) + "\n";
    EXPECT_EQ(Draw(0), Shown(lines));
    EXPECT_EQ(Run("screenprint('one too many')"), "error: test:1: screenprint queue overflow.");
    EXPECT_EQ(Draw(1), "");
    EXPECT_EQ(ScreenPrintManager::GetSingleton().GetCount(), 0u);
}

// One manager for every open debug library; the last close destroys it.
TEST_F(LuaGameTest, TheScreenPrintManagerFollowsTheDebugLibraries) {
    {
        LuaDebugLibrary second;  // opens at once in the open state
        ScreenPrintManager* pManager = ScreenPrintManager::GetSingletonPtr();
        EXPECT_EQ(Run("screenprint('kept')"), "");
        // Closing one of two open libraries must leave both the manager and its queued line alone.
        second.Close(L());
        EXPECT_EQ(ScreenPrintManager::GetSingletonPtr(), pManager);
        EXPECT_EQ(pManager->GetCount(), 1u);
    }
    manager->Close();
    EXPECT_EQ(ScreenPrintManager::GetSingletonPtr(), nullptr);
    // Opening again after a close has to work; TearDown closes this second state.
    manager->Open();
}

TEST_F(LuaGameTest, VariablesAreFoundByNameAndHoldInt32Values) {
    // v and w are two handles to one variable, so a value set through v is read through w. A table
    // is no name and gives nil without an error.
    EXPECT_EQ(Run("v = FindVariable('Score') w = FindVariable('Score') n = FindVariable({})"), "");
    EXPECT_EQ(Eval("n"), "nil");
    // The native side finds the same variable by the hash of its name.
    const int32_t handle = variables->FindHandle(CommonHash("Score"));
    ASSERT_NE(handle, -1);
    EXPECT_STREQ(variables->GetName(handle), "Score");
    EXPECT_EQ(Run("v:Set('42')"), "");
    EXPECT_EQ(variables->GetValue(handle), 42u);
    EXPECT_EQ(Eval("w:Get() == Int32(42)"), "true");
    // The variable stores the 32 bits unchanged, and reading gives an Int32: 4294967295 comes back
    // as -1.
    EXPECT_EQ(Run("w:Set(UInt32(4294967295))"), "");
    EXPECT_EQ(Eval("v"), "-1");
    EXPECT_EQ(Eval("getmetatable(v:Get()) == getmetatable(Int32(0))"), "true");
    // Calling with a dot instead of a colon puts a wrong value in the place of the handle. The
    // last entry shows that an Int32 does not pass for a variable handle either.
    const std::pair<const char*, const char*> errors[] = {
        {"v.Get({})", "LuaVariableGet: Expected variable handle, but found something else.\n"},
        {"v.Set(5, 1)", "VariableSet: Expected variable handle as 1st argument.\n"},
        {"v:Set({})", "Could not turn '<null>' into an Int32.\n"},
        {"getmetatable(v).__tostring(Int32(1))", "LuaVariableGet: Expected variable handle, but found something else.\n"},
    };
    for (auto [code, error] : errors) EXPECT_EQ(Run(code), std::string("error: test:1: ") + error) << code;
    EXPECT_TRUE(reports.Text().find("WARNING") == std::string::npos) << reports.Text();
}

TEST_F(LuaGameTest, GroupsAreReachedThroughTheGroupManagerTable) {
    Entity* pA = Make(1);
    Entity* pB = Make(2);
    Entity* pC = Make(3);
    ASSERT_TRUE(pA != nullptr && pB != nullptr && pC != nullptr);
    // Quoted GUID text, ready to be pasted into Lua code. Group methods take such text or a Base
    // object.
    const std::string a = "'" + Id(pA) + "'", b = "'" + Id(pB) + "'", c = "'" + Id(pC) + "'";
    // Registering a name twice gives the same group, while FindGroup answers nil for an unknown
    // name.
    EXPECT_EQ(Run("g = GroupManager:RegisterGroup('Squad') h = GroupManager:RegisterGroup('Squad')"
                  " missing = GroupManager:FindGroup('Nobody')"),
              "");
    EXPECT_EQ(Eval("missing"), "nil");
    EXPECT_EQ(Eval("g:GetMemberCount()"), "0");
    // Adds one member each through g, through h and through a lookup as 'squad'. The count of 3
    // shows that all three reach one group and that case does not matter in its name.
    EXPECT_EQ(Run("g:AddMember(" + a + ") h:AddMember(Base(" + b + ")) GroupManager:FindGroup('squad'):AddMember(" +
                  c + ")"),
              "");
    EXPECT_EQ(Eval("g:GetMemberCount()"), "3");
    // Lua cannot concatenate booleans, hence the inner tostring calls.
    EXPECT_EQ(Eval("tostring(g:IsMember(" + a + ")) .. tostring(g:IsMember(" + b + "))"), "truetrue");
    // The walk runs over a copy: removing the current member misses no one.
    EXPECT_EQ(Run("seen = 0 g:ForEachMember(function(m) seen = seen + 1 g:RemoveMember(m) end)"), "");
    EXPECT_EQ(Eval("seen"), "3");
    EXPECT_EQ(Eval("g:GetMemberCount()"), "0");
    EXPECT_EQ(Run("g:AddMember(" + a + ") g:AddMember(" + b + ") GroupManager:RemoveFromAllGroups(" + a + ")"), "");
    EXPECT_EQ(Eval("g:IsMember(" + a + ")"), "false");
    // An error in the function ends the walk and the call; its copy goes (no leak under ASan).
    EXPECT_EQ(Run("g:ForEachMember(function(m) error('stop') end)"), "error: test:1: stop");
    EXPECT_EQ(Run("g:Clear()"), "");
    EXPECT_EQ(Eval("g:GetMemberCount()"), "0");

    // Well-formed GUID text that names no entity, so it resolves to no Base object.
    const std::string plain = "'{00000000-0000-0000-0000-00000000000A}'";
    const std::pair<std::string, std::string> errors[] = {
        {"g.Clear({})", "Object is not a 'Group'.\n"},
        {"g:AddMember(" + plain + ")", "Expected Base as 2nd argument"},
        {"g:IsMember(nil)", "ToBasePtr: 1st argument should be a string or Base.\n"},
        {"GroupManager:RegisterGroup()", "Expected group name argument to GroupManager:RegisterGroup.\n"},
        {"GroupManager:FindGroup()", "Expected group name argument to GroupManager:FindGroup.\n"},
        {"GroupManager:RemoveFromAllGroups(" + plain + ")",
         "GroupManager:RemoveFromAllGroups called with nil Base object.\n"},
    };
    for (const auto& [code, error] : errors) EXPECT_EQ(Run(code), "error: test:1: " + error) << code;
}

}  // namespace
