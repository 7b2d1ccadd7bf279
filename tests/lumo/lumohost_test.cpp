/*
 * Exercises what scripts ask of the host: URL coding, loading variables, host commands, loading
 * movies and interval timers. The fixture installs two recording callbacks in gLumoFuncs; a test
 * sets gLoadedText if a load is to be answered, then calls a native function through CallGlobal or
 * runs an assembled stream on level 0, and compares the recorded commands, sources, stage calls
 * and prints. Timers are never fired: the tests read their records in gpPool directly. Records add
 * up over a test, so the table-driven tests clear them between cases.
 */
#include "lumo/lumohost.h"

#include <gtest/gtest.h>

#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

// The callbacks are free functions with no fixture to write to, so their records live at file
// scope and the fixture's constructor empties them for each test.
std::vector<std::string> gCommands;
std::string gLoadedText;
std::vector<std::string> gSources;

void RecordCommand(const char* command, const char* argument) {
    gCommands.push_back(std::string(command) + "|" + argument);
}
// Serves the same text for whatever source is asked; the name that was asked for is checked
// through gSources.
LumoValue* ServeText(const char* source) {
    gSources.push_back(source);
    return LumoNewString(gLoadedText.c_str());
}

class LumoHostTest : public test::LumoInterpreterTest {
protected:
    LumoHostTest() {
        gCommands.clear();
        gSources.clear();
        gLoadedText.clear();
        // The base fixture is constructed before this body runs, so these assignments replace
        // whatever callbacks it put there.
        gLumoFuncs.pfnCommand = RecordCommand;
        gLumoFuncs.pfnLoadVariables = ServeText;
    }
    LumoValue* Root() { return stage.GetLevel(0); }

    // Calls a global function with the arguments (0 on top) and describes its result.
    std::string CallGlobal(LumoGlobalFunction which, const std::vector<LumoValue*>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.Push(*it);
        LumoValue* result = gpGlobalFunctions[which]->Call(nullptr, int32_t(args.size()));
        // Keeps the result alive while the arguments are popped and until Describe has made its
        // text; the matching Release follows.
        result->AddRef();
        gLumoActionInterpreter.PopN(int32_t(args.size()));
        const std::string text = Describe(result);
        result->Release();
        return text;
    }
    std::string Member(LumoCIH* clip, const char* name) {
        const ZuString key(name);
        // A name that was never set looks up as null, which Describe writes as <null>; the loading
        // test counts on that.
        return Describe(clip->GetPropertyTable()->Lookup(&key));
    }
};

TEST_F(LumoHostTest, UrlCodingMatchesItsTable) {
    struct Case {
        const char* text;
        const char* encoded;
        bool roundTrip;
    } encodes[] = {
        {"a b\xE9", "a%20b%E9", true}, {"Az09", "Az09", true}, {"", "", true},
        // No leading zero: a byte below 16 does not decode back.
        {"tab\t", "tab%9", false},
    };
    for (const Case& c : encodes) {
        ZuString text(c.text);
        UrlEncode(&text);
        EXPECT_STREQ(text.c_str(), c.encoded);
        UrlDecode(&text);
        // "tab%9" has a single digit after its percent sign, and like "x%4" in the next table it
        // stays as it is.
        if (c.roundTrip) {
            EXPECT_STREQ(text.c_str(), c.text);
        }
    }
    // A percent sign without two characters after it is kept. "%g5" pins the answer for a first
    // digit that is not hexadecimal: the text "5".
    struct Decode {
        const char* text;
        const char* decoded;
    } decodes[] = {
        {"a+b", "a b"}, {"100%", "100%"}, {"x%4", "x%4"}, {"%41%62", "Ab"}, {"%g5", "5"},
    };
    for (const Decode& c : decodes) {
        ZuString text(c.text);
        UrlDecode(&text);
        EXPECT_STREQ(text.c_str(), c.decoded) << c.text;
    }
}

TEST_F(LumoHostTest, EscapeAndUnescapeCodeStringsAndReadNoMissingArgument) {
    EXPECT_EQ(CallGlobal(LumoGlobal_escape, {LumoNewString("a b")}), "String:a%20b");
    EXPECT_EQ(CallGlobal(LumoGlobal_unescape, {LumoNewString("a%20b")}), "String:a b");
    // A number is not turned into text first: escape(5) gives an empty string, not "5".
    EXPECT_EQ(CallGlobal(LumoGlobal_escape, {LumoNewInteger(5)}), "String:");
    EXPECT_EQ(CallGlobal(LumoGlobal_unescape, {}), "String:");
    EXPECT_EQ(CallGlobal(LumoGlobal_clearInterval, {}), "undefined");
}

// "a=1&b=x%20y&c&d=4" is read piece by piece: a gets "1", b gets the decoded "x y", then c has no
// equals sign and ends the reading, so d is never set.
TEST_F(LumoHostTest, LoadedPairsBecomeStringVariablesUntilAPieceWithoutEquals) {
    struct Case {
        const char* text;
        // The last equals sign splits a piece: "x=1=2" makes a member named "x=1" with the value
        // "2".
        std::vector<std::pair<const char*, const char*>> members;
        // A piece with an empty name, as in "=5", is reported and skipped, and the pair after it
        // still loads.
        const char* printed;
    } cases[] = {
        {"a=1&b=x%20y&c&d=4", {{"a", "String:1"}, {"b", "String:x y"}, {"d", "<null>"}}, ""},
        {"x=1=2", {{"x=1", "String:2"}}, ""},
        {"=5&e=6", {{"e", "String:6"}}, "loadVariable for 'vars.txt' returned empty variable name\n"},
    };
    for (const Case& c : cases) {
        LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
        gLoadedText = c.text;
        LoadVariables(clip, nullptr, "vars.txt");
        for (const auto& [name, value] : c.members) EXPECT_EQ(Member(clip, name), value) << c.text << " " << name;
        EXPECT_EQ(player.Printed(), c.printed);
        player.ClearRecords();
        // The clip goes away with its members, so a name set by one case cannot satisfy the next.
        stage.DestroyClips();
    }
}

TEST_F(LumoHostTest, GetUrlSendsHostCommandsLoadsMoviesAndRefusesOtherFiles) {
    struct Case {
        // The command prefix must match in case while the file ending need not: "FSCOMMAND:quit"
        // falls through to the file check and is refused, but "menu.UIX" loads "menu". An empty
        // url is passed on as a load with an empty name.
        std::string url, window;
        std::vector<std::string> commands, calls;
        // The 259 in the message is 255 letters plus the four bytes of ".uix".
        std::string printed;
    } cases[] = {
        {"FSCommand:quit", "now", {"quit|now"}, {}, ""},
        {"FSCOMMAND:quit", "now", {}, {}, "not loading non-uix file: 'FSCOMMAND:quit'\n"},
        {"menu.UIX", "_level1", {}, {"LoadMovie menu _level1"}, ""},
        {"", "_level2", {}, {"LoadMovie  _level2"}, ""},
        {std::string(255, 'a') + ".uix", "_level1", {}, {}, "url of 259 bytes is too long; not loading\n"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) { a.GetURL(c.url, c.window).End(); });
        Run(p, Root());
        EXPECT_EQ(gCommands, c.commands) << c.url;
        EXPECT_EQ(stage.calls, c.calls) << c.url;
        EXPECT_EQ(player.Printed(), c.printed) << c.url;
        gCommands.clear();
        stage.calls.clear();
        player.ClearRecords();
    }
}

TEST_F(LumoHostTest, GetUrl2LoadsMoviesIntoDotPathsAndVariablesIntoTargets) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    gLoadedText = "k=v";
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The url is pushed first and the target last, so the target is on top when the action
        // runs.
        a.Push({Constant::Str("FSCommand:go"), Constant::Str("arg")}).Op(0x9A);
        a.Push({Constant::Str("menu.uix"), Constant::Str("_level1")}).Op(0x9A);
        a.Push({Constant::Str("menu.uix"), Constant::Str("c")}).Op(0x9A);
        // Neither a command nor a .uix name, yet not refused as the GetURL form above would do:
        // the file is read as variables into clip c.
        a.Push({Constant::Str("data.txt"), Constant::Str("c")}).Op(0x9A).End();
    });
    Run(p, Root());
    EXPECT_EQ(gCommands, std::vector<std::string>{"go|arg"});
    ASSERT_EQ(stage.calls.size(), 2u);
    EXPECT_EQ(stage.calls[0], "LoadMovie menu _level1");
    // The clip name was turned into a dotted path. Only the 15 characters of "LoadMovie menu " and
    // the ".c" are compared, which leaves open how the path begins.
    EXPECT_EQ(stage.calls[1].substr(0, 15), "LoadMovie menu ");
    EXPECT_NE(stage.calls[1].find(".c"), std::string::npos);
    EXPECT_EQ(gSources, std::vector<std::string>{"data.txt"});
    EXPECT_EQ(Member(clip, "k"), "String:v");
}

TEST_F(LumoHostTest, IntervalTimersTakeTheFirstFreeRecordAndHoldTheirArguments) {
    // Any callable value would do, since no timer fires here.
    LumoNativeFunction* f = gpGlobalFunctions[LumoGlobal_isNaN];
    LumoValue* five = LumoNewInteger(500);
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {f, five, LumoNewInteger(1), LumoNewInteger(2)}), "Integer:0");
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {f, five}), "Integer:1");
    const LumoIntervalTimer& first = gpPool->aIntervalTimers[0];
    EXPECT_EQ(first.pCBFunction, f);
    EXPECT_EQ(first.fInterval, 500.0f);
    EXPECT_EQ(first.fRemaining, 500.0f);
    ASSERT_EQ(first.pParams.size(), 2);
    // The parameters keep their order on the timer's own stack, so the last of 1 and 2 is on top.
    EXPECT_EQ(Describe(first.pParams.Peek(0)), "Integer:2");
    EXPECT_EQ(gpPool->nIntervalTimers, 2);
    EXPECT_EQ(CallGlobal(LumoGlobal_clearInterval, {LumoNewInteger(0)}), "undefined");
    EXPECT_EQ(gpPool->nIntervalTimers, 1);
    // Clearing timer 0 left a gap below timer 1, and the new timer fills it instead of taking
    // index 2.
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {f, five}), "Integer:0");
    // This 0 is not a timer's index: an undefined function makes no timer, as the unchanged count
    // shows.
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {gpUndefinedValue, five}), "Integer:0");
    EXPECT_EQ(gpPool->nIntervalTimers, 2);
}

TEST_F(LumoHostTest, IntervalTimerRefusalsMakeNoTimerAndAnswerTheMaximum) {
    LumoNativeFunction* f = gpGlobalFunctions[LumoGlobal_isNaN];
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    // The refusal answer equals the number of records, one past the last valid index 63, so it can
    // never be mistaken for a timer.
    const std::string max = "Integer:64";
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {f}), max);
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {clip, LumoNewString("missing"), LumoNewInteger(5)}), max);
    EXPECT_EQ(CallGlobal(LumoGlobal_clearInterval, {LumoNewInteger(64)}), "undefined");
    EXPECT_EQ(gpPool->nIntervalTimers, 0);
    // One report for each refused call, in call order: a missing interval, a method the clip does
    // not have, and an index equal to the maximum.
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nParams >= 2", "pCBValue",
                                                              "nIndex >= 0 && nIndex < gpPool->GetMaxIntervalTimers()"}));
    player.ClearRecords();
    // Fills the 64 records, so the next call finds no free one.
    for (int i = 0; i < 64; ++i) CallGlobal(LumoGlobal_setInterval, {f, LumoNewInteger(10)});
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {f, LumoNewInteger(10)}), max);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"i != gpPool->GetMaxIntervalTimers()"}));
    player.ClearRecords();
}

TEST_F(LumoHostTest, AMethodTimerKeepsItsObjectAsTarget) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    // The stream does c.tick = function() {}: it reads c, pushes the member name and the function,
    // and stores the member.
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Str("c")}).Op(0x1C).Push({Constant::Str("tick")});
        a.BeginFunction("", {}).EndFunction();
        a.Op(0x4F).End();
    });
    Run(p, Root());
    // With an object in front, the method name comes second and the interval third, so the timer's
    // parameters start at the fourth argument.
    EXPECT_EQ(CallGlobal(LumoGlobal_setInterval, {clip, LumoNewString("tick"), LumoNewInteger(20), LumoNewInteger(7)}),
              "Integer:0");
    const LumoIntervalTimer& timer = gpPool->aIntervalTimers[0];
    EXPECT_EQ(timer.pTarget, clip);
    // The name was resolved when the timer was made: the record holds the function itself, not the
    // text "tick".
    EXPECT_TRUE(timer.pCBFunction->isScriptFunction());
    EXPECT_EQ(timer.fInterval, 20.0f);
    ASSERT_EQ(timer.pParams.size(), 1);
    EXPECT_EQ(Describe(timer.pParams.Peek(0)), "Integer:7");
}

}  // namespace
