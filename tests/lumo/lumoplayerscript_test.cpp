#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

// Level 0 carries the escape function under the name "esc".
class LumoPlayerScriptTest : public test::LumoInterpreterTest {
protected:
    LumoPlayerScriptTest() {
        gLumoActionInterpreter.SetVariable(LumoGetLevel(0), nullptr, ZuString("esc"),
                                           gpGlobalFunctions[LumoGlobal_escape], false, false, false);
    }
};

TEST_F(LumoPlayerScriptTest, CallsAGlobalFunctionWithTextsAndCopiesTheResult) {
    char result[64] = "unchanged";
    LumoCallFunction("esc", result, nullptr, 1, "a b&c");
    EXPECT_STREQ(result, "a%20b%26c");

    char small[4];
    LumoCallFunctionN("esc", small, sizeof small, nullptr, 1, "a b&c");
    EXPECT_STREQ(small, "a%2");  // cut to the buffer

    LumoValue* text = LumoNewString("x y");
    LumoCallFunctionWithValues("esc", result, "", 1, text);
    EXPECT_STREQ(result, "x%20y");
    EXPECT_TRUE(player.asserts.empty());
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
}

TEST_F(LumoPlayerScriptTest, RefusesTooManyArgumentsAndAnUnresolvedTarget) {
    char result[16] = "unchanged";
    const char* a = "a";
    // 31 texts are taken; the 32nd is one too many.
    LumoCallFunction("esc", result, nullptr, 31, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                     a, a, a, a, a, a, a, a, a, a);
    EXPECT_STREQ(result, "a");
    std::strcpy(result, "unchanged");
    LumoCallFunction("esc", result, nullptr, 32, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                     a, a, a, a, a, a, a, a, a, a, a);
    LumoCallFunction("esc", result, "nowhere", 1, a);
    EXPECT_STREQ(result, "unchanged");
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"nParams <= 1",  // escape's own check: the 31 reached it
                              "nNumParams >= 0 && nNumParams < LUMO_ARRAYSIZE(apStrings)", "pContext"}));
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
    player.ClearRecords();
}

TEST_F(LumoPlayerScriptTest, SetsAndReadsAVariableOfLevelZero) {
    LumoSetVariable("score", "1234");
    char text[16];
    LumoGetVariable("score", text);
    EXPECT_STREQ(text, "1234");
    LumoGetVariableN("score", text, 3);
    EXPECT_STREQ(text, "12");
    LumoGetVariable("missing", text);
    EXPECT_STREQ(text, "");  // undefined reads as empty text
}

TEST_F(LumoPlayerScriptTest, LoadsMoviesIntoTargetsButNotIntoImport) {
    LumoSetBackgroundColourSet(true);
    LumoLoadMovie("#import", "#import");
    EXPECT_TRUE(LumoIsBackgroundColourSet());  // refused before anything changed
    LumoLoadMovie("menu", "_level1");
    LumoLoadMovie("", "_level1");
    EXPECT_FALSE(LumoIsBackgroundColourSet());
    EXPECT_EQ(stage.calls, (std::vector<std::string>{"LoadMovie menu _level1", "LoadMovie  _level1"}));
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"Please use LumoPreloadFile instead of a target of '#import' now."}));
    player.ClearRecords();
}

}  // namespace
