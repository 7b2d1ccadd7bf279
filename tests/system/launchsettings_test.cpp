/*
 * Feeds argument arrays to ParseLaunchSettings and checks how it splits them: settings go into
 * fields of LaunchSettings, the main loops' own words stay in words behind the program name, and
 * problems become error texts, some of which also refuse the launch. The later tests follow the
 * remaining words into the platform's launch data and the argument store. Both of those are
 * global, so the tests that fill them clear them again at the end. Expected results that depend on
 * the build go through kDevelopmentTools.
 */
#include "system/launchsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/assert.h"
#include "platform/kernel/launch.h"
#include "system/launchargs.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Ends each word with a bar, so that "a b" as one word and as two words give different strings: "a
// b|" against "a|b|".
std::string Words(const LaunchSettings& s) {
    std::string words;
    for (int i = 0; i < s.numWords; ++i) words += std::string(s.words[i]) + "|";
    return words;
}

TEST(LaunchSettingsTest, SettingsComeOutAndTheRestStays) {
    struct Case {
        std::vector<const char*> argv;
        uint32_t frames;
        bool hostLink;
        uint32_t answer;
        const char* words;
        const char* error;  // "" for none
    };
    // Final builds no host link: the word is refused and the rest goes on.
    const bool link = test::kDevelopmentTools;
    // A repeated setting takes its last value, so -frames 1 and then 7 gives 7. A count must be a
    // whole word of digits that fits 32 bits and is not zero: 0, 12x and 99999999999 all leave
    // frames at 0, the value it has when no count is given.
    const std::vector<Case> cases = {
        {{"prog"}, 0, false, 0, "prog|", ""},
        {{"prog", "-frames", "3", "-stream", "m", "a"}, 3, false, 0, "prog|-stream|m|a|", ""},
        {{"prog", "-hostlink", "-assertanswer", "skip"}, 0, link, ASSERT_ANSWER_DISABLE, "prog|",
         link ? "" : "-hostlink: not in this build"},
        {{"prog", "-assertanswer", "break", "-frames", "1", "-frames", "7"}, 7, false, ASSERT_ANSWER_BREAK, "prog|", ""},
        {{"prog", "-frames", "0"}, 0, false, 0, "prog|", "-frames: bad count '0'"},
        {{"prog", "-frames", "12x", "x"}, 0, false, 0, "prog|", "-frames: bad count '12x'"},
        {{"prog", "-frames", "99999999999"}, 0, false, 0, "prog|", "-frames: bad count '99999999999'"},
        {{"prog", "-frames"}, 0, false, 0, "prog|", "-frames: bad count ''"},
        {{"prog", "-assertanswer", "maybe"}, 0, false, 0, "prog|", "-assertanswer: unknown answer 'maybe'"},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        // The first case has no argv[1], hence the test on the size.
        const std::string what = c.argv.size() > 1 ? c.argv[1] : "none";
        EXPECT_EQ(s.frames, c.frames) << what;
        EXPECT_EQ(s.hostLink, c.hostLink) << what;
        EXPECT_EQ(s.assertAnswer, c.answer) << what;
        EXPECT_EQ(Words(s), c.words) << what;
        // Compares the first error only. In the 12x case the stray x behind it can add one of its
        // own without changing the result.
        EXPECT_EQ(std::string(s.numErrors ? s.errors[0] : ""), c.error) << what;
    }
}

// Only the word gives an answer: without it an attended assert dialog waits
// for the pad, though the answer reads continue either way.
TEST(LaunchSettingsTest, AnAssertAnswerIsGivenOnlyByItsWord) {
    // Each argv here has at least three words, because the failure text below reads argv[2].
    struct Case {
        std::vector<const char*> argv;
        bool given;
    } cases[] = {
        {{"prog", "-frames", "3"}, false},
        {{"prog", "-assertanswer", "continue"}, true},
        {{"prog", "-assertanswer", "maybe"}, false},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        EXPECT_EQ(s.assertAnswerGiven, c.given) << c.argv[1] << " " << c.argv[2];
        // The word continue parses to 0, which is also the default, so the value cannot show
        // whether an answer was given.
        EXPECT_EQ(s.assertAnswer, 0u);
    }
}

// Final builds neither the Lua debugger nor the host link: each word is
// refused by name.
TEST(LaunchSettingsTest, LuaDebugNeedsTheHostLink) {
    constexpr bool kBuilt = test::kDevelopmentTools;
    struct Case {
        std::vector<const char*> argv;
        bool luaDebug;
        const char* error;
    };
    // The first two cases swap the words: -luadebug may come before the -hostlink it needs, so
    // that need can be judged only once all words are read. Where neither is built, the first
    // error names whichever word came first.
    const std::vector<Case> cases = {
        {{"prog", "-luadebug", "-hostlink"}, kBuilt, kBuilt ? "" : "-luadebug: not in this build"},
        {{"prog", "-hostlink", "-luadebug"}, kBuilt, kBuilt ? "" : "-hostlink: not in this build"},
        {{"prog", "-luadebug"}, false, kBuilt ? "-luadebug: needs '-hostlink'" : "-luadebug: not in this build"},
        {{"prog", "-hostlink"}, false, kBuilt ? "" : "-hostlink: not in this build"},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        EXPECT_EQ(s.luaDebug, c.luaDebug) << c.argv[1];
        EXPECT_EQ(std::string(s.numErrors ? s.errors[0] : ""), c.error) << c.argv[1];
        // Just the program name is left: a refused setting is taken out of the words like an
        // accepted one.
        EXPECT_EQ(s.numWords, 1);
    }
}

// Final builds no pad scripts: the word and its file are refused.
TEST(LaunchSettingsTest, PadScriptTakesAFile) {
    constexpr bool kBuilt = test::kDevelopmentTools;
    // The -frames behind the file shows where parsing resumes. Even when the setting is refused,
    // its file is consumed with it; otherwise pads/a.pad would be read as a stray word and add a
    // second error.
    const char* with[] = {"prog", "-padscript", "pads/a.pad", "-frames", "2"};
    LaunchSettings s;
    ParseLaunchSettings(5, with, &s);
    // EXPECT_STREQ accepts null pointers, and null equals only null, so one line serves both
    // builds.
    EXPECT_STREQ(s.padScript, kBuilt ? "pads/a.pad" : nullptr);
    EXPECT_EQ(s.frames, 2u);
    EXPECT_EQ(Words(s), "prog|");
    EXPECT_EQ(s.numErrors, kBuilt ? 0u : 1u);
    const char* without[] = {"prog", "-padscript"};
    LaunchSettings t;
    ParseLaunchSettings(2, without, &t);
    EXPECT_EQ(t.padScript, nullptr);
    // ASSERT stops the test here if there is no error, since the next line reads errors[0].
    ASSERT_EQ(t.numErrors, 1u);
    EXPECT_STREQ(t.errors[0], kBuilt ? "-padscript: needs a file ''" : "-padscript: not in this build");
}

TEST(LaunchSettingsTest, TheHostSettings) {
    struct Case {
        std::vector<const char*> argv;
        LaunchDisplay display;
        uint32_t scale;
        bool sound;
        const char* error;
    };
    // A scale runs from 1 to 16: 16 is taken, 17 and 0 are errors. After an error scale stays 0,
    // the same as when none was given.
    const std::vector<Case> cases = {
        {{"prog"}, LaunchDisplay::kAuto, 0, true, ""},
        {{"prog", "-window", "-scale", "2"}, LaunchDisplay::kWindow, 2, true, ""},
        {{"prog", "-window", "-headless", "-nosound"}, LaunchDisplay::kHeadless, 0, false, ""},  // the last one holds
        {{"prog", "-scale", "16"}, LaunchDisplay::kAuto, 16, true, ""},
        {{"prog", "-scale", "17"}, LaunchDisplay::kAuto, 0, true, "-scale: bad scale '17'"},
        {{"prog", "-scale", "0"}, LaunchDisplay::kAuto, 0, true, "-scale: bad scale '0'"},
        {{"prog", "-scale"}, LaunchDisplay::kAuto, 0, true, "-scale: bad scale ''"},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        const std::string what = c.argv.size() > 1 ? std::string(c.argv[1]) + " " + c.argv.back() : "none";
        EXPECT_EQ(s.display, c.display) << what;
        EXPECT_EQ(s.scale, c.scale) << what;
        EXPECT_EQ(s.hostSound, c.sound) << what;
        EXPECT_EQ(Words(s), "prog|") << what;
        EXPECT_EQ(std::string(s.numErrors ? s.errors[0] : ""), c.error) << what;
    }
}

// A bad value refuses the launch, whatever else is right; a setting left
// out of this build or one that needs another is only noted.
TEST(LaunchSettingsTest, ABadValueRefusesTheLaunch) {
    constexpr bool kBuilt = test::kDevelopmentTools;
    struct Case {
        std::vector<const char*> argv;
        bool refused;
        const char* error;
    };
    // A word with a dash can still be a value: -5 after -frames is quoted in the error as a bad
    // count. Another launch word is not: in -frames -headless the count is missing, so the error
    // shows ''. An empty file name counts as a missing one. The control byte 0x1B is printed as
    // the four characters \x1B, so the message cannot drive a terminal.
    const std::vector<Case> cases = {
        {{"prog", "-frames", "-5"}, true, "-frames: bad count '-5'"},
        {{"prog", "-frames", "abc", "-headless"}, true, "-frames: bad count 'abc'"},
        {{"prog", "-headless", "-frames"}, true, "-frames: bad count ''"},
        {{"prog", "-frames", "-headless"}, true, "-frames: bad count ''"},
        {{"prog", "-scale", "x"}, true, "-scale: bad scale 'x'"},
        {{"prog", "-scale", "-2", "-frames", "3"}, true, "-scale: bad scale '-2'"},
        {{"prog", "-assertanswer", "maybe"}, true, "-assertanswer: unknown answer 'maybe'"},
        {{"prog", "-assertanswer"}, true, "-assertanswer: unknown answer ''"},
        {{"prog", "-padscript"}, kBuilt, kBuilt ? "-padscript: needs a file ''" : "-padscript: not in this build"},
        {{"prog", "-padscript", ""}, kBuilt, kBuilt ? "-padscript: needs a file ''" : "-padscript: not in this build"},
        {{"prog", "-mainloop"}, true, "-mainloop: needs a loop ''"},
        {{"prog", "-stream", "maps\\demoA"}, true, "-stream: needs a map and a stream list 'maps\\demoA'"},
        {{"prog", "-stream"}, true, "-stream: needs a map and a stream list ''"},
        {{"prog", "-stream", "m", "a.str", "-mainloop", "GameMainLoop"}, false, ""},
        // A value is never another launch word, however many that one takes.
        {{"prog", "-stream", "maps\\demoB", "-frames", "120"}, true,
         "-stream: needs a map and a stream list 'maps\\demoB'"},
        {{"prog", "-mainloop", "NoSuchLoop", "-frames", "3"}, true, "-mainloop: unknown loop 'NoSuchLoop'"},
        {{"prog", "-mainloop", "-frames", "3"}, true, "-mainloop: needs a loop ''"},
        {{"prog", "-rsubsys", "sim", "stram"}, true, "-rsubsys: unknown subsystem 'stram'"},
        // Words outside the table, each by name, escaped.
        {{"prog", "-frame", "100"}, true, "-frame: not a launch word"},
        {{"prog", "--frames", "100"}, true, "--frames: not a launch word"},
        {{"prog", "-frames", "100", "maps\\demoA"}, true, "maps\\demoA: not a launch word"},
        {{"prog", "-x\x1b[2J"}, true, "-x\\x1B[2J: not a launch word"},
        {{"prog", "-luadebug"}, false, kBuilt ? "-luadebug: needs '-hostlink'" : "-luadebug: not in this build"},
        {{"prog", "-hostlink", "-frames", "5", "-scale", "3"}, false, kBuilt ? "" : "-hostlink: not in this build"},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        std::string what;
        // Many cases share their first word, so the label joins the whole command line.
        for (const char* word : c.argv) what += std::string(word) + " ";
        EXPECT_EQ(s.refused, c.refused) << what;
        EXPECT_EQ(std::string(s.numErrors ? s.errors[0] : ""), c.error) << what;
    }
    // Words for the loops past the cap refuse the launch too.
    std::vector<const char*> many = {"prog"};
    while (many.size() < LAUNCH_SETTINGS_MAX_WORDS) many.push_back("-rscreen");
    // The list now holds exactly LAUNCH_SETTINGS_MAX_WORDS entries, with the program name counted
    // as one of them, and that still fits.
    LaunchSettings s;
    ParseLaunchSettings(static_cast<int>(many.size()), many.data(), &s);
    EXPECT_FALSE(s.refused);
    // One word more passes the cap, and the error names the word that did not fit.
    many.push_back("-rscreen");
    ParseLaunchSettings(static_cast<int>(many.size()), many.data(), &s);
    EXPECT_TRUE(s.refused);
    EXPECT_STREQ(s.errors[0], "launch: too many words at '-rscreen'");
}

// The start-up loop's words stay in the words with their values, in any
// case, as the loop reads them; the settings among them come out.
TEST(LaunchSettingsTest, TheLoopsWordsStayForTheLoops) {
    struct Case {
        std::vector<const char*> argv;
        const char* words;
    };
    // Matching ignores case, but the kept words keep their spelling and their quotes. The names
    // after -rsubsys end at the next launch word, so -headless is taken out from behind them and
    // -rscreen stays. A bare -rsubsys is accepted.
    const std::vector<Case> cases = {
        {{"prog", "-MAINLOOP", "frontendmainloop", "-Frames", "5"}, "prog|-MAINLOOP|frontendmainloop|"},
        {{"prog", "-rsubsys", "sim", "AUDIO", "-headless", "-rscreen"}, "prog|-rsubsys|sim|AUDIO|-rscreen|"},
        {{"prog", "-rsubsys", "-stream", "maps\\demoA", "\"a.str b.str\""},
         "prog|-rsubsys|-stream|maps\\demoA|\"a.str b.str\"|"},
    };
    for (const Case& c : cases) {
        LaunchSettings s;
        ParseLaunchSettings(static_cast<int>(c.argv.size()), c.argv.data(), &s);
        EXPECT_FALSE(s.refused) << c.words << " " << s.errors[0];
        EXPECT_EQ(Words(s), c.words);
    }
}

TEST(LaunchDataTest, ArgumentsBecomeACommandLineOfTypeThree) {
    platform::kernel::LaunchData data;
    const char* none[] = {"prog"};
    // The program name is not an argument: with nothing behind it there is no launch data to read.
    platform::kernel::SetLaunchArguments(1, none);
    EXPECT_FALSE(platform::kernel::GetLaunchInfo(&data));

    // The text drops the program name and joins the rest with single spaces.
    const char* some[] = {"prog", "-mainloop", "GameMainLoop"};
    platform::kernel::SetLaunchArguments(3, some);
    ASSERT_TRUE(platform::kernel::GetLaunchInfo(&data));
    EXPECT_EQ(data.type, platform::kernel::LAUNCH_DATA_TYPE_COMMAND_LINE);
    EXPECT_STREQ(data.text, "-mainloop GameMainLoop");

    // A text too long for the launch data keeps its whole words only.
    const std::string longWord(platform::kernel::LAUNCH_DATA_MAX_SIZE, 'w');
    // The last word alone is LAUNCH_DATA_MAX_SIZE characters long, so it cannot fit behind "first
    // ". It is left out whole instead of being cut short.
    const char* tooLong[] = {"prog", "first", longWord.c_str()};
    platform::kernel::SetLaunchArguments(3, tooLong);
    ASSERT_TRUE(platform::kernel::GetLaunchInfo(&data));
    EXPECT_STREQ(data.text, "first");
    // The launch data belongs to the process, so this keeps the test's words from reaching the
    // next one.
    platform::kernel::SetLaunchArguments(0, nullptr);
}

TEST(LaunchDataTest, AFreshStartHasNoCommandLine) {
    struct Case {
        std::vector<const char*> argv;
        bool fresh;
    };
    // An empty argument counts as no command line, so a second argv entry is not enough to make a
    // start stale; a real word such as -rscreen is.
    for (const Case& c : {Case{{"prog"}, true}, Case{{"prog", ""}, true}, Case{{"prog", "-rscreen"}, false}}) {
        platform::kernel::SetLaunchArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(IsFreshStart(), c.fresh) << c.argv.size();
    }
    platform::kernel::SetLaunchArguments(0, nullptr);
}

TEST(LaunchArgumentsTest, TheArrayIsReadInPlace) {
    // Created before the first GetArg, so that it catches the reports of the bad indexes below.
    test::RecordingAssertHandler asserts;
    const char* words[] = {"-stream", "map"};
    InitArgumentsFromArray(2, words);
    ASSERT_EQ(GetNumArgs(), 2u);
    // Compares addresses: the store hands out the caller's own pointers, so the array must outlive
    // the words.
    EXPECT_EQ(GetArg(1), words[1]);
    // Valid indexes run from 0 to 1. Index 2 reports a failed check and gives null.
    EXPECT_EQ(GetArg(2), nullptr);
    FreeArguments();
    EXPECT_EQ(GetNumArgs(), 0u);
    // After the free even index 0 is out of range, which makes the second report.
    EXPECT_EQ(GetArg(0), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    // Builds that do not report checks leave nothing at reports[0], so the text is compared only
    // where there is one. It is the checked expression itself, so renaming a variable in that
    // check changes this string too.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "s_argumentArr && (argIndex < s_numArgs)");
    }
}

}  // namespace
