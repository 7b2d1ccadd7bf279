/*
 * Checks how launch words are stored and what the start-up loop makes of them. Words come from
 * cmd.txt if the fixture's drive D holds one, else from an argument array or a command-line
 * string, and GetNumArgs and GetArg read them back. InitOnceMainLoop::Enter then turns them into
 * the next loop, a map and a stream list. The words are global state, so a test sets them before
 * it enters a loop.
 */
#include "system/launchargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "tests/system/shellfixture.h"

namespace {

using LaunchTest = test::ShellTest;

std::vector<std::string> Args() {
    std::vector<std::string> words;
    for (uint32_t i = 0; i < GetNumArgs(); ++i) words.push_back(GetArg(i));
    return words;
}

TEST_F(LaunchTest, CmdTxtReplacesTheCommandLineAndKeepsQuotedWordsWhole) {
    // Two lines in, three words out: the quoted pair stays one word with its quotes, and the line
    // ends and the // note are dropped.
    ASSERT_TRUE(drives.Write('D', "cmd.txt", "-stream maps\\m1\r\n\"a.str b.str\" // note\n"));
    Start();
    const char* argv[] = {"-mainloop", "FrontendMainLoop"};
    InitArgumentsFromArray(2, argv);
    EXPECT_EQ(Args(), (std::vector<std::string>{"-stream", "maps\\m1", "\"a.str b.str\""}));
    InitArguments("-rscreen x");  // cmd.txt still wins
    EXPECT_EQ(GetNumArgs(), 3u);
    FreeArguments();
    EXPECT_EQ(GetNumArgs(), 0u);
}

TEST_F(LaunchTest, WithoutCmdTxtTheCommandLineIsUsed) {
    Start();
    const char* argv[] = {"-mainloop", "FrontendMainLoop"};
    InitArgumentsFromArray(2, argv);
    // Both sides are char pointers, so EXPECT_EQ compares addresses and not text.
    EXPECT_EQ(GetArg(1), argv[1]);  // read in place
    InitArguments("-rsubsys sim  'a b'");
    EXPECT_EQ(Args(), (std::vector<std::string>{"-rsubsys", "sim", "'a b'"}));
    InitArguments(nullptr);
    EXPECT_EQ(GetNumArgs(), 0u);
}

// The start-up loop's choice of the next loop and its reports.
TEST_F(LaunchTest, TheStartUpLoopReadsTheWords) {
    Start();
    const uint32_t frontend = MainLoopManager::IdFromName("FrontendMainLoop");
    const uint32_t game = MainLoopManager::IdFromName("GameMainLoop");
    const uint32_t debugFE = MainLoopManager::IdFromName("DebugFEMainLoop");
    // A null map or stream list expects none, and a null report leaves the reports unchecked. When
    // -stream and -mainloop both appear, the later one decides next: -mainloop last gives
    // frontend, -stream last gives game.
    struct Case {
        const char* words;
        uint32_t next;
        const char* map;
        const char* streams;
        const char* report;
    } cases[] = {
        {"-MAINLOOP frontendmainloop", frontend, nullptr, nullptr, nullptr},
        {"-mainloop NoSuchLoop", debugFE, nullptr, nullptr, "Warning couldn't find mainloop NoSuchLoop\n"},
        {"-mainloop", debugFE, nullptr, nullptr, "Warning -mainloop with no loop specified\n"},
        {"-stream a", debugFE, nullptr, nullptr, "ERROR: -stream arg with no stream specified"},
        {"-stream m \"GlobalFolder.str m.str\"", game, "m", "GlobalFolder.str m.str", nullptr},
        {"-stream m x.str -mainloop FrontendMainLoop", frontend, "m", "x.str", nullptr},
        {"-mainloop FrontendMainLoop -rscreen -stream m x.str", game, "m", "x.str", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Reports of an earlier case must not satisfy the search below.
        reports.writes.clear();
        InitOnceMainLoop loop(debugFE);
        InitArguments(c.words);
        loop.Enter(0);
        EXPECT_EQ(loop.GetNext(), c.next);
        EXPECT_STREQ(loop.GetMapName() ? loop.GetMapName() : "", c.map ? c.map : "");
        EXPECT_STREQ(loop.GetStartStream() ? loop.GetStartStream() : "", c.streams ? c.streams : "");
        if (c.report != nullptr) {
            EXPECT_NE(Reports().find(c.report), std::string::npos) << Reports();
        }
        EXPECT_EQ(loop.Update(), MAINLOOP_SWITCH);
    }
}

TEST_F(LaunchTest, RsubsysLeavesOnlyTheNamedReportSubsystems) {
    Start();
    // The unknown name bogus enables nothing, and the list ends at -mainloop, which still takes
    // effect.
    InitArguments("-rsubsys sim audio bogus -mainloop FrontendMainLoop");
    InitOnceMainLoop loop(0);
    loop.Enter(0);
    EXPECT_EQ(loop.GetNext(), MainLoopManager::IdFromName("FrontendMainLoop"));
    for (uint8_t subsystem = 1; subsystem < 8; ++subsystem)
        EXPECT_EQ(ReportIsSubsystemEnabled(subsystem), subsystem == 1 || subsystem == 3) << int(subsystem);
    // The enabled set outlives the loop, so later tests need it whole again.
    ReportEnableSubsystem(REPORT_SUBSYSTEM_ALL);
}

}  // namespace
