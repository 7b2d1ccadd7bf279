/*
 * Tests the command table, which picks a handler by name and by the number of words in the
 * parameter text, and the splitter that cuts such a text into three words. Record serves as the
 * handler and leaves what it received in g_last, so a test sees both whether a call went through
 * and what arrived. The table's storage comes from the UI allocator, so LumoAuxMemory has to exist
 * before a LumoCommand is built.
 */
#include "lumo_layer/lumocommand.h"

#include <gtest/gtest.h>

#include <string>

#include "lumo_layer/lumoauxcallbacks.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

std::string g_last;
uint32_t Record(const char* params) {
    g_last = params;
    // Not 0, because 0 is what CallCommand returns when no entry matches.
    return 7;
}

class LumoCommandTest : public ::testing::Test {
protected:
    // The '-' stands for no call. An empty string could not, as VideoPlay is also called with
    // empty parameters.
    void SetUp() override { g_last.assign(1, '-'); }

    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    // Declared after the allocator it points to, so it is also destroyed before it.
    LumoAuxMemory memory{&allocator};
};

TEST_F(LumoCommandTest, CallsMatchByNameAndWordCount) {
    LumoCommand commands(16);
    EXPECT_EQ(allocator.sizes.size(), 1u);  // the capacity, from the UI allocator
    ASSERT_TRUE(commands.AddCommand("VideoPlay", LumoCommand::ANY_PARAMS, Record));
    ASSERT_TRUE(commands.AddCommand("SetCurrentLanguage", 1, Record));
    ASSERT_TRUE(commands.AddCommand("StartSoundStream", 3, Record));
    // An equal or "any" count is already taken.
    EXPECT_FALSE(commands.AddCommand("SetCurrentLanguage", 1, Record));
    EXPECT_FALSE(commands.AddCommand("VideoPlay", 2, Record));
    // The same name with another fixed count is a separate entry, whereas an ANY_PARAMS entry
    // blocks further counts under its name.
    EXPECT_TRUE(commands.AddCommand("SetCurrentLanguage", 2, Record));
    EXPECT_TRUE(commands.AddCommand(std::string(31, 'n').c_str(), 0, Record));
    // A name of 31 characters is the longest taken; a longer one is refused, not cut.
    EXPECT_FALSE(commands.AddCommand(std::string(32, 'n').c_str(), 0, Record));

    struct Case {
        const char* name;
        const char* params;
        uint32_t result;
    };
    const Case cases[] = {
        {"VideoPlay", "", 7},
        {"VideoPlay", "a b c d", 7},
        {"SetCurrentLanguage", "  fr  ", 7},
        {"StartSoundStream", "intro.aif   true 0.5 ", 7},
        {"StartSoundStream", "intro.aif true", 0},
        {"setcurrentlanguage", "fr", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.params + "'");
        g_last.assign(1, '-');
        EXPECT_EQ(commands.CallCommand(c.name, c.params), c.result);
        // The text is passed on untouched: "  fr  " counts as one word, yet the handler gets it
        // with its blanks.
        EXPECT_EQ(g_last, c.result != 0 ? c.params : "-");
    }
    // One report for the call with two words instead of three, and one for the name in the wrong
    // case.
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    // Element 0 exists only in builds that report checks, so reading it is compiled in only there.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "ERROR: Lumo Command StartSoundStream [2 parms] not found.");
    }

    // The entry forwards to the table.
    LUMOCallback_Command("SetCurrentLanguage", "de");
    // The callback names no table, yet it reaches the one built in this test.
    EXPECT_EQ(g_last, "de");
}

TEST_F(LumoCommandTest, PastTheCapacityIsAFailedCheck) {
    LumoCommand commands(2);
    EXPECT_TRUE(commands.AddCommand("a", 0, Record));
    EXPECT_TRUE(commands.AddCommand("b", 0, Record));
    EXPECT_TRUE(asserts.reports.empty());
    // The capacity is an expectation, not a limit: the third command fails the check but is still
    // added and can be called.
    EXPECT_TRUE(commands.AddCommand("c", 0, Record));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_Commands->capacity() != m_Commands->size()"}));
    EXPECT_EQ(commands.CallCommand("c", ""), 7u);
}

TEST_F(LumoCommandTest, ParseParamsTakesExactlyThreeBoundedWords) {
    char a[LumoCommand::PARAM_SIZE], b[LumoCommand::PARAM_SIZE], c[LumoCommand::PARAM_SIZE];
    ASSERT_TRUE(LumoCommand::ParseParams(" intro.aif  true 0.5", a, b, c));
    EXPECT_STREQ(a, "intro.aif");
    EXPECT_STREQ(b, "true");
    EXPECT_STREQ(c, "0.5");
    const std::string word31(31, 'w');
    EXPECT_TRUE(LumoCommand::ParseParams((word31 + " x y").c_str(), a, b, c));
    EXPECT_STREQ(a, word31.c_str());
    // A 32nd character makes the whole parse fail; the word is not shortened to fit its buffer.
    EXPECT_FALSE(LumoCommand::ParseParams((word31 + "w x y").c_str(), a, b, c));
    EXPECT_FALSE(LumoCommand::ParseParams("x y", a, b, c));
    EXPECT_FALSE(LumoCommand::ParseParams("w x y z", a, b, c));
    EXPECT_FALSE(LumoCommand::ParseParams(nullptr, a, b, c));
}

// No LumoAuxMemory is made here. The constructor reports that once, and later calls answer false
// or 0 instead of using storage that was never allocated.
TEST(LumoCommandNoAllocatorTest, WithoutTheUiAllocatorEveryCommandIsRefused) {
    test::RecordingAssertHandler asserts;
    LumoCommand commands(16);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "LumoAuxMemory needs an allocator before LumoCommand can be instanced");
    }
    EXPECT_FALSE(commands.AddCommand("a", 0, Record));
    EXPECT_EQ(commands.CallCommand("a", ""), 0u);
}

}  // namespace
