#include "framework/toolkits/lua/luaasserthandler.h"

#include <gtest/gtest.h>

#include "tests/framework/toolkits/lua/luafixture.h"
#include "tests/support/configuration.h"

namespace {

using test::LuaTest;

int g_passedAssertion = 0;

int Asserting(lua_State*) {
    ZU_ASSERT_MSG(false, "native %s", "check");
    ++g_passedAssertion;
    return 0;
}

// The bridge raises once per protected call, after the script position; a
// second assertion in the same call (the script caught the first) answers
// break and the native code goes on; the next call has a fresh bridge.
TEST_F(LuaTest, AnAssertionUnderAScriptEndsItsCallOnce) {
    g_passedAssertion = 0;
    lua_register(L(), "Asserting", &Asserting);
    if constexpr (!test::kReportsChecks) {
        // Final builds no assertion sites: the native code simply goes on.
        EXPECT_EQ(Run("\nAsserting() Asserting()"), "");
        EXPECT_EQ(g_passedAssertion, 2);
        EXPECT_TRUE(asserts.reports.empty());
        return;
    }
    const std::string where = std::string(__FILE__) + "(";
    const std::string first = Run("\nAsserting()");
    EXPECT_EQ(first.rfind("error: test:2: " + where, 0), 0u) << first;
    EXPECT_NE(first.find("): ASSERT: native check\n"), std::string::npos) << first;
    EXPECT_EQ(g_passedAssertion, 0);

    EXPECT_EQ(Run("ok, text = pcall(Asserting) again = pcall(Asserting)"), "");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("text").rfind(where, 0), 0u);
    EXPECT_EQ(Eval("again"), "true");
    EXPECT_EQ(g_passedAssertion, 1);
    EXPECT_NE(Run("Asserting()"), "");
    EXPECT_EQ(g_passedAssertion, 1);
    EXPECT_TRUE(asserts.reports.empty());
    // Outside protected calls the installed handler hears it.
    Asserting(L());
    EXPECT_EQ(asserts.reports.size(), 1u);
}

}  // namespace
