// The console's registries and its line interpreter.
#include "framework/modules/console/consoleregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/consoleoutput.h"
#include "tests/support/recording.h"

namespace {

using ColouredLog = test::ColouredOutput;

// Drives the console's process-wide registries of commands, shortcuts and retained displays
// through free functions, and runs text lines against them. The callbacks report what reached
// them: Echo appends to g_calls, while Lines and Fill write into the buffer they are handed.
// Because the registries outlive a test, whatever a test registers has to be removed again, and
// g_calls is emptied before use.
std::vector<std::string> g_calls;

// Records the word count, the registration's user data and the words, so "Echo a b" gives "2:u a
// b"; the command's own name is not among argv. The false it returns does not become the answer of
// Run, which is still true for a command that was found.
bool Echo(int argc, char** argv, void* userData, ConsoleOutput&) {
    std::string call = std::to_string(argc) + ":" + static_cast<const char*>(userData);
    for (int i = 0; i < argc; ++i) call += std::string(" ") + argv[i];
    g_calls.push_back(call);
    return false;
}

int Lines(QvCamera*, int line, void* userData, char* buffer, uint32_t size) {
    std::snprintf(buffer, size, "%s%d", static_cast<const char*>(userData), line);
    return 0;
}

// Fills whatever it is given, terminator excluded.
int Fill(QvCamera*, int, void*, char* buffer, uint32_t size) {
    std::memset(buffer, 'x', size);
    return 0;
}

class ConsoleRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        // The user data must be a real string, since Echo reads it as one when it builds its
        // record.
        ASSERT_TRUE(ConsoleRegisterCommand("Echo", Echo, nullptr, nullptr, const_cast<char*>("u")));
    }
    void TearDown() override { ConsoleUnregisterCommand("Echo"); }
    static bool Run(ColouredLog& log, const std::string& line) {
        return ConsoleDebugScript().Run(log.out, line.c_str(), static_cast<uint32_t>(line.size()));
    }
};

TEST_F(ConsoleRegistryTest, ALineRunsTheCommandItsFirstWordNamesWithTheRestAsWords) {
    struct Case {
        std::string line;
        bool ran;
        const char* call;
    };
    // Builds "echo" and 39 further words, 40 in all, to go past the limit on words.
    const std::string forty = [] {
        std::string s = "echo";
        for (int i = 1; i < 40; ++i) s += " w";
        return s;
    }();
    // Names match without regard to case. Blanks, the tab, the byte 0x80, '{' and '|' separate
    // words, while quotes stay part of a word. The hex escape ends before 'z' because that is no
    // hex digit. A null call means that only the answer is compared.
    const Case cases[] = {
        {"Echo a b", true, "2:u a b"},
        {"  ECHO   off  ", true, "1:u off"},
        {"echo{off|\"x\"", true, "2:u off \"x\""},
        {"echo\t\x80z", true, "1:u z"},
        {forty, true, nullptr},
        {"", false, nullptr},
        {"   ", false, nullptr},
        {"nosuch x", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        g_calls.clear();
        ColouredLog log;
        EXPECT_EQ(Run(log, c.line), c.ran);
        if (c.call != nullptr) {
            EXPECT_EQ(g_calls, std::vector<std::string>{c.call});
        }
    }
    // Runs the long line again because the loop's last case left g_calls empty. The 32 words kept
    // include the command's name, so Echo is given 31.
    ASSERT_EQ(Run(*std::make_unique<ColouredLog>(), forty), true);
    EXPECT_EQ(g_calls.back().substr(0, 5), "31:u ");  // 32 words at most
    ColouredLog unknown;
    Run(unknown, "nosuch x");
    EXPECT_EQ(unknown.text, "{1}unknown command '{13}nosuch{1}' \n");
}

// "echo " is 5 characters: with 250 more the line has 255 and runs, with 251 it has 256 and is
// refused before Echo is called.
TEST_F(ConsoleRegistryTest, ALineOf256CharactersIsRefused) {
    ColouredLog log;
    EXPECT_TRUE(Run(log, "echo " + std::string(250, 'a')));
    EXPECT_FALSE(Run(log, "echo " + std::string(251, 'a')));
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(log.text, "{1}ignoring command, too long, stop typing so much :-)\n");
}

TEST_F(ConsoleRegistryTest, RegisteringTwiceOrRemovingWhatIsAbsentAssertsAndChangesNothing) {
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(ConsoleRegisterCommand("ECHO", Echo, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ConsoleUnregisterCommand("Nosuch"));
    const KeyBinding ctrlF12(KEY_F12, 0, KEYMOD_CTRL);
    EXPECT_TRUE(ConsoleRegisterShortcut(ctrlF12, "Echo key\r"));
    // Modifier 0x10 overlaps the control pair of the binding above, so this counts as the same
    // shortcut. The assert quotes the refused text, not the key.
    EXPECT_FALSE(ConsoleRegisterShortcut(KeyBinding(KEY_F12, 0, 0x10), "other\r"));
    EXPECT_TRUE(ConsoleRegisterRetainedStringDisplay(Lines, 0.0f, CONSOLE_COLOUR_DISPLAY, 2, RETAINED_RIGHT_ALIGNED,
                                                     const_cast<char*>("L")));
    // A retained display is identified by its function alone; the different line count and user
    // data do not make it a new one.
    EXPECT_FALSE(ConsoleRegisterRetainedStringDisplay(Lines, 0.0f, 0, 1, 0, nullptr));
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"This command is already registered 'ECHO'\n",
                                                  "This command 'Nosuch' is not registered, cannot be removed'\n",
                                                  "This shortcut is already registered 'other\r'\n",
                                                  "This retained display string command is already registered\n"}));
    EXPECT_EQ(ConsoleFindCommand("echo")->m_pUserData, static_cast<void*>(const_cast<char*>("u")));
    // Either modifier of a pair finds the binding.
    EXPECT_STREQ(ConsoleFindShortcut(KeyBinding(KEY_F12, 0, 0x01)), "Echo key\r");
    // Lock keys have to match exactly, unlike the modifiers: with caps lock on, the same key finds
    // nothing.
    EXPECT_EQ(ConsoleFindShortcut(KeyBinding(KEY_F12, KEYLOCK_CAPS, KEYMOD_CTRL)), nullptr);
    EXPECT_EQ(ConsoleRetainedLines(nullptr), (std::vector<std::string>{"L0", "L1"}));
    EXPECT_EQ(ConsoleFindRetainedStringDisplay(Lines)->m_NumLines, 2);

    EXPECT_TRUE(ConsoleUnregisterShortcut(ctrlF12));
    EXPECT_FALSE(ConsoleUnregisterShortcut(ctrlF12));
    EXPECT_TRUE(ConsoleUnregisterRetainedStringDisplay(Lines));
    EXPECT_FALSE(ConsoleUnregisterRetainedStringDisplay(Lines));
    EXPECT_EQ(asserts.reports.back().message, "This RetainedStringDisplay is not registered, cannot be removed'\n");
    EXPECT_TRUE(ConsoleRetainedLines(nullptr).empty());
}

TEST_F(ConsoleRegistryTest, RetainedBlocksKeepTheirRegistrationOrderAndLinesTheirBuffer) {
    // The block at 0.3 is registered before the one at 0.0, so an order by position would swap the
    // two lines.
    ASSERT_TRUE(ConsoleRegisterRetainedStringDisplay(Lines, 0.3f, 0, 1, 0, const_cast<char*>("B")));
    ASSERT_TRUE(ConsoleRegisterRetainedStringDisplay(Fill, 0.0f, 0, 1, 0, nullptr));
    const std::vector<std::string> lines = ConsoleRetainedLines(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "B0");
    EXPECT_EQ(lines[1], std::string(RETAINED_LINE_SIZE - 1, 'x'));  // cut and terminated
    // Registered at 0.3 but read back as 0.5: the position is not stored as it was given.
    EXPECT_FLOAT_EQ(ConsoleFindRetainedStringDisplay(Lines)->m_X, 0.5f);
    ConsoleUnregisterRetainedStringDisplay(Lines);
    ConsoleUnregisterRetainedStringDisplay(Fill);
}

}  // namespace
