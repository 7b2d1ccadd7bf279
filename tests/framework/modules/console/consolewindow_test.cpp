// The console windows' life cycle under the dispatcher's calls, the debug
// console's shortcuts, the Lua console's script and the message log's
// commands, with a fixed-width font so the log's text reads back exactly.
#include "framework/modules/console/consolewindow.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/console/consolecommands.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/lua/luastandardlibraries.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/modules/console/consolefixture.h"
#include "tests/support/consoleoutput.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "vandre/src/plcore/qvdebug.h"

namespace {

// Runs console windows the way the engine does: a render message carries the game time to them,
// and the active tool is asked whether it is still active before it is handed a key. The fixture
// supplies the dispatcher that windows register with, so it has to exist before a window is built
// and outlive it. Typed text passes through a window into its script, whose output is read back
// from the log. A derived fixture adds a Lua state and collects engine reports.
const KeyBinding kNoKey(0, 0, 0);
CEventId g_render;

// Global because the report handler is a plain function with no user pointer to reach a fixture
// through.
std::vector<std::string> g_reports;
void KeepReport(int32_t, const char* text) { g_reports.emplace_back(text); }

class ConsoleWindowTest : public test::ConsoleEventsTest {
protected:
    void SetUp() override {
        test::ConsoleEventsTest::SetUp();
        if (HasFatalFailure()) return;
        // Has to come before a console is built, because consoles link themselves to this message.
        CEventHandler::RegisterMsg(g_render, "iMsgDoRender", "QvCamera*");
        dispatcher = std::make_unique<DebugToolDispatcher>(&heap, 32);
        // A wide row, so that only line feeds end rows.
        fonts.fontHeight = 0.05f;
        fonts.charWidth = 0.001f;
        // The game clock is global, so a value left by an earlier test would shift the time-outs
        // here.
        g_gameTime.gameMs = 0;
    }
    // Windows are locals of the test bodies and are already gone here. The dispatcher must go
    // before the leak check, as its memory comes from the same heap.
    void TearDown() override {
        dispatcher.reset();
        CEventHandler::UnRegisterMsg(g_render);
        test::ConsoleEventsTest::TearDown();
        EXPECT_TRUE(heap.live.empty());
    }
    // One render message at the game time.
    static void Render(uint32_t gameMs) {
        // The clock is set before the message goes out, since the windows read the time while
        // handling it.
        g_gameTime.gameMs = gameMs;
        CEventHandler::SendMsg(CMsg(g_render, uintptr_t{0}));
    }
    // The dispatcher's tick for the active tool: asks first, then the key.
    static bool Tick(ConsoleWindow& window, const KeyBinding& key = kNoKey) {
        // Closing shows up here and not in the key's own call: the tick that delivers a closing
        // key still answers true, and the next one answers false without passing its key on.
        if (!window.IsActive()) return false;
        window.HandleKey(key);
        return true;
    }
    // Leaves the window active but not yet visible; it takes one more tick for the edit control to
    // show.
    static void Open(ConsoleWindow& window) {
        window.Activate();
        window.HandleKey(kNoKey);
    }
    // The cast through uint8_t keeps characters above 127 from being sign-extended into other key
    // codes. A trailing '\r' acts as Enter and runs the line.
    static void Type(ConsoleWindow& window, const std::string& text) {
        for (char c : text) Tick(window, KeyBinding(static_cast<uint8_t>(c), 0, 0));
    }
    // The returned count sets the end of the string; the buffer has one character more than the
    // log size.
    static std::string Log(const ConsoleWindow& window) {
        std::vector<char> text(window.GetLogSize() + 1);
        const uint32_t n = window.CopyLogText(text.data(), static_cast<uint32_t>(text.size()));
        return std::string(text.data(), n);
    }

    // Members are destroyed in reverse order, so each heap is declared before the object that
    // allocates from it.
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator heap;
    test::RecordingAllocator fontHeap;
    test::RecordingFontManager fonts{&fontHeap};
    std::unique_ptr<DebugToolDispatcher> dispatcher;
};

TEST_F(ConsoleWindowTest, OpensShowsTheTickAfterAndTimesOutInGameTimeOnlyWithAnEmptyLine) {
    ConsoleDebugScript script;
    ConsoleWindow window(&heap, KeyBinding(KEY_F3, 0, 0), &script, 10000, CommonHash("debug"), 64, 4, 512, 16);
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F3, 0, 0)), &window);
    Render(1000);
    Open(window);
    EXPECT_FALSE(window.GetEdit().IsVisible());
    EXPECT_TRUE(Tick(window));
    EXPECT_TRUE(window.GetEdit().IsVisible());
    Render(10999);  // 9,999 ms of game time since the last render
    EXPECT_TRUE(Tick(window));
    Render(10999);  // paused: game time stands
    EXPECT_TRUE(Tick(window));
    // 11000 - 1000 reaches the full 10000 ms time-out, where 10999 was one short. The repeated
    // render at 10999 added nothing.
    Render(11000);
    EXPECT_FALSE(window.IsActive());
    EXPECT_FALSE(window.GetEdit().IsVisible());

    // Text on the line: every tick restarts the time-out.
    Open(window);
    Type(window, "ab");
    // Steps of 9000 ms stay below the time-out one by one but add up to far more, so the window
    // survives only if each tick restarts the count.
    for (uint32_t t = 20000; t < 100000; t += 9000) {
        Render(t);
        EXPECT_TRUE(Tick(window)) << t;
    }
    // Escape empties the line; a second Escape closes on the next tick.
    EXPECT_TRUE(Tick(window, KeyBinding(KEY_ESCAPE, 0, 0)));
    EXPECT_TRUE(Tick(window, KeyBinding(KEY_ESCAPE, 0, 0)));
    EXPECT_FALSE(window.IsActive());
}

TEST_F(ConsoleWindowTest, TheDebugConsoleTypesShortcutsAtTheCursorAndRunsCommands) {
    RegisterCpuGpuCommand();
    {
        ConsoleDebugScript script;
        // The console links the render message once: the message system has
        // no doubled link to tell of.
        const uint32_t verbosity = ReportGetVerbosity();
        // The report searched for below needs the raised verbosity. The target is removed and the
        // old level restored right after construction, as both are global.
        ReportSetVerbosity(REPORT_VERBOSITY_3);
        test::RecordingReportTarget reports;
        ReportAddTarget(0, &reports);
        DebugConsole console(&heap, KeyBinding(KEY_F2, 0, 0), &script, 10000, CommonHash("debug"), 1024, 32, 2048,
                             64);
        ReportRemoveTarget(0);
        ReportSetVerbosity(verbosity);
        EXPECT_EQ(reports.Text().find("already linked"), std::string::npos) << reports.Text();
        ASSERT_NE(ConsoleFindCommand("help"), nullptr);
        Open(console);
        Tick(console, KeyBinding(KEY_F1, 0, 0));
        const std::string help = Log(console);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(help.rfind("These are the available commands:\r\n", 0), 0u) << help;
        EXPECT_NE(help.find("CpuGpu"), std::string::npos);
        console.ClearLog();

        Tick(console, KeyBinding(KEY_F1, 0, KEYMOD_ALT));  // Alt+F1 steps CpuGpu
        EXPECT_EQ(GetCpuGpuState().mode, 1);
        Type(console, "abc");
        // F1 inserts its shortcut's text behind the typed "abc" and enters the line, so the script
        // sees the single word "abcHELP".
        Tick(console, KeyBinding(KEY_F1, 0, 0));
        EXPECT_EQ(Log(console), "unknown command 'abcHELP' \r\n");
        // Other function keys do nothing in an open console.
        EXPECT_FALSE(console.HandleKey(KeyBinding(KEY_F3, 0, 0)));

        // One render message reaches the console once, the overlay with it.
        EXPECT_EQ(CEventHandler::SendMsg(CMsg(g_render, uintptr_t{0})), true);
    }
    // The inner block has destroyed the console by now, and its help command and F1 shortcut went
    // with it.
    EXPECT_EQ(ConsoleFindCommand("help"), nullptr);
    EXPECT_EQ(ConsoleFindShortcut(KeyBinding(KEY_F1, 0, 0)), nullptr);
    UnregisterCpuGpuCommand();
    EXPECT_TRUE(asserts.reports.empty());
}

// Adds an open Lua state to the window fixture and diverts the engine's reports into g_reports.
// The previous handler is kept because the handler is process-wide and must be put back.
class LuaConsoleTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        manager = std::make_unique<LuaScriptManager>(&luaHeap);
        standard = std::make_unique<LuaStandardLibrary>();
        manager->Open();
        g_reports.clear();
        previous = QvDebugSetHandler(KeepReport);
    }
    void TearDown() override {
        // The handler goes back first, so nothing reported while Lua closes is collected.
        QvDebugSetHandler(previous);
        manager->Close();
        standard.reset();
        manager.reset();
        ConsoleWindowTest::TearDown();
    }
    test::RecordingAllocator luaHeap;
    std::unique_ptr<LuaScriptManager> manager;
    std::unique_ptr<LuaStandardLibrary> standard;
    QvDebugHandler previous = nullptr;
};

TEST_F(LuaConsoleTest, PrintShowsInWhiteErrorsStayInTheConsole) {
    ConsoleLuaScript script;
    ConsoleWindow window(&heap, KeyBinding(KEY_F3, 0, 0), &script, 10000, CommonHash("debug"), 1024, 32, 1024, 32);
    lua_State* L = manager->GetLuaState();
    const LuaPrintFunction print = LuaStandardLibrary::GetPrintFunction();
    const int top = lua_gettop(L);
    test::ColouredOutput out;
    const std::string lines[] = {"print(1, 2)", "x = = 1", "error('boom')", "error()"};
    const bool answers[] = {true, false, false, false};
    // After each line, failed or not, the Lua stack and the print function must be as before;
    // otherwise later scripts would print into a console that may be gone.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(script.Run(out.out, lines[i].c_str(), static_cast<uint32_t>(lines[i].size())), answers[i]);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(LuaStandardLibrary::GetPrintFunction(), print);
    }
    // The syntax error "x = = 1" leaves no text here and appears only among the reports. error()
    // without a value has no message to show, hence "Unknown error".
    EXPECT_EQ(out.text, "{12}1\t2\n{1}[string \"ConsoleLuaScript\"]:1: boom{1}\n{1}Unknown error{1}\n");
    // The engine's own session lines come first; the console's are ERROR reports.
    std::vector<std::string> reports;
    for (const std::string& r : g_reports) {
        const size_t at = r.find("ERROR: ConsoleLuaScript::Run: ");
        // 30 is the length of the prefix searched for, so only the message remains.
        if (at != std::string::npos) reports.push_back(r.substr(at + 30));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"problems loading script", "[string \"ConsoleLuaScript\"]:1: boom",
                                                 "Unknown error"}));

    // Typed into the window, the output lands in its log.
    Open(window);
    Type(window, "print('hi')\r");
    EXPECT_EQ(Log(window), "hi\r\n");
}

TEST_F(ConsoleWindowTest, TheMessageLogSavesToTheFirstFreeNumberAndAnswersItsWords) {
    test::TempDrives drives;
    ConsoleMessageLogScript script;
    MessageLogConsole log(&heap, KeyBinding(KEY_F12, 0, 0), &script, 60000, CommonHash("debug"), 256, 8, 32768, 512);
    EXPECT_EQ(&MessageLogConsole::GetSingleton(), &log);
    log.Print("first line\n", CONSOLE_COLOUR_WHITE);
    Open(log);
    Type(log, "save\r");
    // The file holds the log as it was before the confirmation line was printed. A line feed is
    // stored as "\r\n".
    EXPECT_EQ(drives.Read('d', "MessageLog000.txt"), "first line\r\n");
    EXPECT_EQ(Log(log), "first line\r\nSaved as xd:\\MessageLog000.txt\r\n");
    Type(log, "save\r");
    EXPECT_TRUE(drives.Exists('d', "MessageLog001.txt"));

    Type(log, "clear\r");
    EXPECT_EQ(Log(log), "");
    // Words must match exactly: a capital letter or a trailing blank turns "save" into an unknown
    // word, which is answered with the help and writes no file, as the check for number 002
    // confirms.
    for (const char* word : {"Save\r", "save \r"}) {
        Type(log, word);
        EXPECT_EQ(Log(log), "\r\nclear Clear the message log\r\nsave Save the message log\r\n"
                            "help Display the message log help\r\n");
        log.ClearLog();
    }
    Type(log, "\r");  // an empty line does nothing
    EXPECT_EQ(Log(log), "");
    EXPECT_FALSE(drives.Exists('d', "MessageLog002.txt"));
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
