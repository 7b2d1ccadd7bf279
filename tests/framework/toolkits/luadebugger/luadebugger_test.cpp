// The Lua debugger over a bare state, with the transport replaced by a
// capture of sent messages and a poll that plays the PC's part.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luadebugger/debugger.h"

namespace {

using namespace Zu::LuaDebug;

// An owned copy of one message the debugger sent. CaptureSend fills it by parsing the text form,
// and the string member keeps the text after the parsed DebuggerMessage is gone.
struct Sent {
    uint32_t id, channel, error;
    std::string text;
};

std::vector<Sent> gSent;
std::vector<std::string> gPrinted;
// Holds what the PC does at the next stop, for one stop only. Poll empties it before the call, so
// a step may install its successor from inside itself.
std::function<void()> gOnStop;
std::function<void()> gOnRunningPoll;
int gPolls = 0;

// Parsing each outgoing text here means that every message sent in any of these tests is also
// checked to be well formed. A null text is stored as "", since a std::string cannot be built from
// null.
int CaptureSend(const char* text, size_t length) {
    DebuggerMessage message;
    EXPECT_TRUE(message.Parse(text, length));
    gSent.push_back({message.id, message.channel, message.error, message.text != nullptr ? message.text : ""});
    return 0;
}

void CapturePrint(int level, const char* text) { gPrinted.push_back(std::to_string(level) + ":" + text); }

bool Poll(bool stopped) {
    ++gPolls;
    if (!stopped && gOnRunningPoll) {
        // Cleared before the call, so the message goes out on one running poll and is not repeated
        // on the next.
        auto send = gOnRunningPoll;
        gOnRunningPoll = nullptr;
        send();
    }
    if (stopped) {
        // With nothing more to say the PC lets the game go.
        if (gOnStop) {
            // Copied and cleared before it runs. Clearing afterwards would wipe out a follow-up
            // step the call has just installed, and assigning gOnStop while its own closure is
            // running would destroy that closure.
            auto step = gOnStop;
            gOnStop = nullptr;
            step();
        } else {
            // Without this a stop that has no step left would never end. The reply to id 999 lands
            // in gSent like any other, so tests that count messages or index from the end must
            // allow for it.
            HandleMessage(1, 999, 0, "resume()");
        }
    }
    return true;
}

class LuaDebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSent.clear();
        gPrinted.clear();
        gOnStop = nullptr;
        gOnRunningPoll = nullptr;
        L = luaL_newstate();
        // The opener runs as a C function through lua_call, and asking for 0 results drops what it
        // returns, so the stack is empty when the debugger takes the state over.
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
        SetPrintFunction(CapturePrint);
        SetSendFunction(CaptureSend);
        SetPollFunction(Poll);
        ASSERT_TRUE(Init(L, nullptr, 1));
        SetThreadName(L, "Main Lua Thread");
    }
    void TearDown() override {
        // The debugger goes before the state, because its main context still refers to L. The
        // print capture is removed last, so anything printed during shutdown still has somewhere
        // to go.
        Shutdown();
        lua_close(L);
        SetPrintFunction(nullptr);
    }
    // Sends a command on channel 1 and answers the reply.
    Sent Command(const char* text, uint32_t id = 7) {
        // HandleMessage sends the reply before it returns, so the message count must grow by
        // exactly one. When no reply comes, the Sent{} handed back has error 0, the same as
        // success; the expectation on the count is what exposes that case.
        size_t before = gSent.size();
        HandleMessage(1, id, 0, text);
        EXPECT_EQ(gSent.size(), before + 1) << text;
        return gSent.size() > before ? gSent.back() : Sent{};
    }
    // The chunk name is what a breakpoint on 'game.lua' is matched against. A failed ASSERT leaves
    // only this helper, and the calling test carries on.
    void Run(const char* chunk, const char* name = "game.lua") {
        ASSERT_EQ(luaL_loadbuffer(L, chunk, strlen(chunk), name), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Counts the printed lines that contain the part, not its occurrences; a line holding it twice
    // adds one.
    int Printed(const char* part) const {
        int n = 0;
        for (const std::string& line : gPrinted) n += line.find(part) != std::string::npos;
        return n;
    }
    lua_State* L = nullptr;
};

TEST_F(LuaDebuggerTest, MainContextIsMadeOnceAndThreadIdsAreNeverReused) {
    LuaX::Context* main = LuaX::GetMainContext(nullptr);
    EXPECT_EQ(main->GetThreadId(), 0);
    lua_State* other = luaL_newstate();
    // Asking with another state neither makes a second main context nor rebinds the first, which
    // goes on answering L.
    EXPECT_EQ(LuaX::GetMainContext(other), main);
    EXPECT_EQ(main->GetLuaState(), L);
    lua_close(other);
    Run("co1 = coroutine.create(function() end) co2 = coroutine.create(function() end)");
    int ids[3] = {-1, -1, -1};
    int n = 0;
    for (LuaX::Context* c = LuaX::FirstContext(); c != nullptr; c = LuaX::NextContext(c)) ids[n++] = c->GetThreadId();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
    Run("co1 = nil co2 = nil");
    // The first cycle clears the weak entry, the second finalises its block.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(LuaX::FromThreadId(1), nullptr);
    EXPECT_EQ(LuaX::FromThreadId(2), nullptr);
    // Ids 1 and 2 are free by now, yet the new coroutine gets 3. An id the PC still holds can
    // therefore not come to mean a different thread.
    Run("co3 = coroutine.create(function() end)");
    EXPECT_NE(LuaX::FromThreadId(3), nullptr);
}

TEST_F(LuaDebuggerTest, ScriptPathFillsFiveSlotsAndTheLuaPath) {
    // Each path adds two patterns, "?" and "?.lua", and a slash is put in only where it is
    // missing: "scripts" and "data/" both end up with exactly one.
    LuaX::SetScriptPath("scripts");
    LuaX::SetScriptPath("data/");
    lua_getglobal(L, "LUA_PATH");
    EXPECT_STREQ(lua_tostring(L, -1), "scripts/?;scripts/?.lua;data/?;data/?.lua");
    lua_pop(L, 1);
    // A repeated path takes a new slot each time: two slots are used above, three more fill all
    // five without complaint, and only the next call is refused. Were duplicates merged, "sixth"
    // would be just the fourth entry.
    for (int i = 0; i < 3; ++i) LuaX::SetScriptPath("x");
    EXPECT_EQ(Printed("no more available slots"), 0);
    LuaX::SetScriptPath("sixth");
    EXPECT_EQ(Printed("4:Lua> SetScriptPath() has no more available slots for path entries.\n"), 1);
}

TEST_F(LuaDebuggerTest, ProtectedCallPrintsOnceAndRestoresTheStack) {
    LuaX::Context* main = LuaX::GetMainContext(nullptr);
    int top = main->GetTop();
    ASSERT_EQ(main->LoadString("error('boom')"), 0);
    EXPECT_EQ(main->CallProtected(0, 0, true), LUA_ERRRUN);
    EXPECT_EQ(main->GetTop(), top);
    EXPECT_EQ(Printed("Lua runtime error in Zu::LuaDebug::LuaX::Context::CallProtected()"), 1);
    EXPECT_EQ(Printed("3:Lua> Runtime Error:"), 1);
    EXPECT_NE(main->LoadString("this is not lua"), 0);
    EXPECT_EQ(Printed("Script loading error"), 1);
    // Drops whatever the failed load left behind, so that LoadFile starts from the same height as
    // before.
    main->SetTop(top);
    EXPECT_EQ(main->LoadFile("no/such/file.lua"), LUA_ERRFILE);
    EXPECT_EQ(Printed("4:Lua> Couldn't open script file 'no/such/file.lua'\n"), 1);
    // A print's text is never read as a format.
    Print(2, "%s", "100%d");
    EXPECT_EQ(gPrinted.back(), "2:100%d\n");
}

TEST(DebuggerMessageTest, TextFormBothWaysAndBadForms) {
    DebuggerMessage message(12, 1, 115, "hi\nthere");
    char buffer[64];
    size_t size = message.Write(buffer, sizeof buffer);
    // The four numbers are id, channel, error and the text's length, each ended by a line feed.
    // The 8 counts the line feed inside "hi\nthere" (2 + 1 + 5), which is how a text may contain
    // line feeds without ending the message.
    EXPECT_EQ(std::string(buffer, size), "12\n1\n115\n8\nhi\nthere");
    // With no buffer Write only measures, and it counts a terminator that the real write leaves
    // out of its result: 19 characters written, 20 measured. Callers sizing a buffer without a
    // terminator must subtract one.
    EXPECT_EQ(message.Write(nullptr, 0), size + 1);
    DebuggerMessage back;
    ASSERT_TRUE(back.Parse(buffer, size));
    EXPECT_EQ(back.id, 12u);
    EXPECT_EQ(back.error, 115u);
    EXPECT_STREQ(back.text, "hi\nthere");

    struct Case {
        const char* form;
        bool valid;
        const char* text;
    } const cases[] = {
        {"5", false, nullptr},               // a single number, no line feed
        {"1\n2\n3\n", false, nullptr},       // three numbers only
        {"1\n2\n3\n99\nabc", true, "abc"},   // length past the payload: bounded
        {"x\ny\nz\n0\n", true, ""},          // non-digits read as 0
        {"1\n1\n0\n99999999999\nab", true, "ab"},
    };
    // The last form's length has eleven digits and does not fit 32 bits; the text must still be
    // bounded to the two characters present. The text is compared only after a successful Parse.
    for (const Case& c : cases) {
        DebuggerMessage parsed;
        EXPECT_EQ(parsed.Parse(c.form, strlen(c.form)), c.valid) << c.form;
        if (c.valid) {
            EXPECT_STREQ(parsed.text, c.text) << c.form;
        }
    }
}

TEST_F(LuaDebuggerTest, CommandDispatchAndReplies) {
    Sent attach = Command("attach()");
    EXPECT_EQ(attach.error, 0u);
    EXPECT_EQ(attach.text, "");
    EXPECT_EQ(attach.id, 7u);
    EXPECT_EQ(Command("attach( )").error, 0u);
    EXPECT_EQ(Command("not lua at all (").error, 115u);
    EXPECT_GE(Printed("Script loading error"), 1);
    EXPECT_EQ(Command("noSuchCommand()").error, 115u);

    size_t before = gSent.size();
    // Channel 3 runs its text as Lua and stays silent on success. Channels 2 and 7 are accepted
    // and ignored, so none of the three calls adds a message; only the failing chunk below is
    // answered, on its own channel with 116.
    EXPECT_EQ(HandleMessage(3, 8, 0, "pushed = 1"), 0);
    EXPECT_EQ(HandleMessage(2, 8, 0, "x"), 0);
    EXPECT_EQ(HandleMessage(7, 8, 0, "x"), 0);
    EXPECT_EQ(gSent.size(), before);
    EXPECT_NE(HandleMessage(3, 9, 0, "error('no')"), 0);
    ASSERT_EQ(gSent.size(), before + 1);
    EXPECT_EQ(gSent.back().channel, 3u);
    EXPECT_EQ(gSent.back().error, 116u);

    // The command is 1112 characters long. Had it been run, the unknown name would give 102, as
    // the 128-character name does in CommandsOnGlobalsAndCodes; 115 shows that it was turned away
    // as a command.
    std::string longCommand = "getValue('" + std::string(1100, 'a') + "')";
    EXPECT_EQ(Command(longCommand.c_str()).error, 115u);

    gPrinted.clear();
    SetVerbose(true);
    Command("resume()");
    EXPECT_EQ(Printed("SEND id 7 channel 1 error 0 - total size = "), 1);
    SetVerbose(false);
    Command("resume()");
    // Still the one line from the verbose reply, since gPrinted was not cleared in between; a
    // second line would mean the switch had not taken effect.
    EXPECT_EQ(Printed("SEND"), 1);
}

TEST_F(LuaDebuggerTest, CommandsOnGlobalsAndCodes) {
    // The global s holds quotes and ends in a line feed. Its reply puts a backslash before each of
    // them, so the value can be read back as a Lua string.
    Run("x = 5 t = {a = 'hi'} n = 3 s = 'say \"hi\"\\n'");
    // The rows share one state and their order matters: setValue turns x into 7 and t.a into 'yo',
    // which the later listMembers('t') row and the check after the loop rely on.
    struct Case {
        const char* command;
        uint32_t error;
        const char* text;
    } const cases[] = {
        {"getValue('x')", 0, "{type='number', value=\"5\"}"},
        {"getValue('missing')", 102, ""},
        {"getValue('t.a', 0)", 0, "{type='string', value=\"hi\"}"},
        {"getValue('n.a', 0)", 103, ""},
        {"getValue('s')", 0, "{type='string', value=\"say \\\"hi\\\"\\\n\"}"},
        {"getValue()", 105, ""},
        {"setValue('x')", 105, ""},
        {"getValue('x', 3)", 101, ""},
        {"addCallback(10)", 111, ""},
        {"addCallback(6)", 0, ""},
        {"removeCallback(0)", 111, ""},
        {"getThreadInfo(42)", 112, ""},
        {"setThreadContext(42)", 112, ""},
        {"getThreadContext()", 0, "0"},
        {"setValue('x', 7)", 0, "{[\"x\"] = {type='number', value=\"7\", scope=0}}"},
        {"setValue('t.a', 'yo')", 0, "{[\"t.a\"] = {type='string', value=\"yo\", scope=0}}"},
        {"setValue('t', 1)", 107, ""},
        {"listMembers('x')", 103, ""},
        {"listMembers('t')", 0, "{[\"a\"] = {type = 'string',value = \"yo\" },}"},
        {"listLocals(5)", 1, ""},
    };
    for (const Case& c : cases) {
        Sent reply = Command(c.command);
        EXPECT_EQ(reply.error, c.error) << c.command;
        EXPECT_EQ(reply.text, c.text) << c.command;
    }
    lua_getglobal(L, "x");
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    lua_pop(L, 1);
    std::string base(128, 'b');
    EXPECT_EQ(Command(("getValue('" + base + "')").c_str()).error, 102u);
    // Setting the same breakpoint twice answers the same text, because the existing breakpoint is
    // found again instead of a second one being made.
    EXPECT_EQ(Command("setBreakpoint('a.lua', 3)").text, Command("setBreakpoint('a.lua', 3)").text);
}

TEST_F(LuaDebuggerTest, BreakpointsMatchTheBaseNameCaseBlind) {
    Debugger* d = Debugger::GetInstance();
    Breakpoint* first = d->AddBreakpoint("x.lua", 1027);
    EXPECT_EQ(d->AddBreakpoint("x.lua", 1027), first);
    struct Case {
        const char* source;
        int line;
        bool hit;
    } const cases[] = {
        {"x.lua", 1027, true}, {"scripts/X.LUA", 1027, true}, {"a\\b\\x.lua", 1027, true},
        {"x.lua", 3, false},   {"y.lua", 1027, false},
    };
    for (const Case& c : cases) EXPECT_EQ(d->FindBreakpoint(c.source, c.line) != nullptr, c.hit) << c.source;
    // The breakpoint's name is kept as given while the running source is cut to its base name.
    // "x.lua" never equals "dir/x.lua", so a breakpoint set with a directory does not match even
    // the identical path.
    d->AddBreakpoint("dir/x.lua", 5);
    EXPECT_EQ(d->FindBreakpoint("dir/x.lua", 5), nullptr);
    EXPECT_NE(d->mCallbackFlags & 2u, 0u);
    EXPECT_TRUE(d->RemoveBreakpoint(first->id));
    EXPECT_EQ(d->mBreakpointLineCounts[1027 & 1023], 0);
    d->ClearBreakpoints();
    EXPECT_EQ(d->mCallbackFlags & 2u, 0u);
}

TEST_F(LuaDebuggerTest, BreakpointStopsAndThePcReadsAndSetsALocal) {
    Command("attach()");
    Command("setBreakpoint('game.lua', 4)");
    std::string localReply;
    gOnStop = [&] {
        localReply = Command("getValue('count', 1)").text;
        Command("setValue('count', 41, 1)");
        Command("resume()");
    };
    Run("result = 0\n"
        "local function f()\n"
        "  local count = 1\n"
        "  result = count + 1\n"
        "end\n"
        "f()\n");
    // Points into gSent, which is sound only because nothing is sent after the loop; another
    // message could move the vector's elements.
    const Sent* event = nullptr;
    for (const Sent& s : gSent)
        if (s.channel == 2) event = &s;
    ASSERT_NE(event, nullptr);
    // rfind with position 0 tries only the start of the string, so this is a prefix test.
    EXPECT_EQ(event->text.rfind("{event = 1,threadID = 0,stack = {[1] = {name = \"f\"", 0), 0u) << event->text;
    EXPECT_NE(event->text.find("currentLine = 4"), std::string::npos);
    EXPECT_NE(event->text.find("threadName = 'Main Lua Thread'"), std::string::npos);
    EXPECT_EQ(localReply, "{type='number', value=\"1\"}");
    lua_getglobal(L, "result");
    EXPECT_EQ(lua_tonumber(L, -1), 42);
}

TEST_F(LuaDebuggerTest, SteppingAndPause) {
    Command("attach()");
    Command("setBreakpoint('game.lua', 6)");
    std::vector<int> lines;
    auto line = [](const Sent& s) {
        // Takes the last "currentLine = " in the event and skips its 14 characters; atoi then
        // stops at the first non-digit. An event without one gives -1.
        size_t at = s.text.rfind("currentLine = ");
        return at == std::string::npos ? -1 : atoi(s.text.c_str() + at + 14);
    };
    // Each stepping command lets the script run to its next stop, where the closure installed here
    // takes over. The fourth stop finds none, and Poll resumes the script.
    gOnStop = [&] {
        Command("stepOverFunction()");
        gOnStop = [&] {
            Command("stepNextLine()");
            gOnStop = [&] { Command("stepOutOfFunction()"); };
        };
    };
    Run("local function g()\n"   // 1
        "  local a = 1\n"        // 2
        "  return a\n"           // 3
        "end\n"                  // 4
        "local function f()\n"   // 5
        "  g()\n"                // 6
        "  g()\n"                // 7
        "  return 0\n"           // 8
        "end\n"                  // 9
        "f()\n"                  // 10
        "done = 1\n");           // 11
    for (const Sent& s : gSent)
        if (s.channel == 2) lines.push_back(line(s));
    // Break on 6, step over to 7, step into g at 2, step out to the line after the call.
    EXPECT_EQ(lines, (std::vector<int>{6, 7, 2, 8}));

    gSent.clear();
    Command("clearBreakpoints()");
    // Nothing is running yet, so the pause waits and takes effect once the next chunk starts.
    Command("pause()");
    Run("paused = 1");
    ASSERT_EQ(gSent.size(), 4u);  // the two replies, the event, the resume's reply
    EXPECT_EQ(gSent[2].channel, 2u);
    EXPECT_EQ(gSent[2].text.rfind("{event = 11,", 0), 0u);
}

// The link is polled while a script runs, not on every line: a pause the
// PC sends meanwhile still stops a long loop within a few dozen lines.
TEST_F(LuaDebuggerTest, APauseSentWhileAScriptRunsStopsItSoon) {
    Command("attach()");
    Command("setBreakpoint('game.lua', 500)");  // never reached
    gOnRunningPoll = [] { HandleMessage(1, 8, 0, "pause()"); };
    // Stays -1 if the stop never happens, which the lower bound catches. A stop before n is
    // assigned reads nil, which lua_tonumber turns into 0.
    double reached = -1;
    gOnStop = [&] {
        lua_getglobal(L, "n");
        reached = lua_tonumber(L, -1);
        // The game's script is suspended on this same state, so the stack must be left as it was
        // found.
        lua_pop(L, 1);
        Command("resume()");
    };
    Run("n = 0\nfor i = 1, 10000 do\n  n = n + 1\nend\n");
    int pauses = 0;
    for (const Sent& s : gSent) pauses += s.channel == 2 && s.text.rfind("{event = 11,", 0) == 0;
    EXPECT_EQ(pauses, 1);
    EXPECT_GE(reached, 0);
    EXPECT_LT(reached, 100);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 10000);  // and it ran on to the end
    lua_pop(L, 1);
}

TEST_F(LuaDebuggerTest, DetachWhileStoppedLetsTheGameRun) {
    Command("attach()");
    Command("setBreakpoint('game.lua', 1)");
    // There is deliberately no resume: detaching alone has to release the stop. The second run
    // passes the same line and must add no event, as no PC is attached any more.
    gOnStop = [&] { Command("detach()"); };
    Run("a = 1\nb = 2\n");
    Run("a = 1\nb = 2\n");
    int events = 0;
    for (const Sent& s : gSent) events += s.channel == 2;
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(Debugger::GetInstance()->mStopped);
}

TEST_F(LuaDebuggerTest, ListLocalsShowsNilLocalsAndUpvalues) {
    Command("attach()");
    Command("setBreakpoint('game.lua', 4)");
    std::string locals;
    gOnStop = [&] {
        locals = Command("listLocals()").text;
        Command("resume()");
    };
    Run("local up\n"
        "local function f()\n"
        "  local none\n"
        "  return up\n"
        "end\n"
        "f()\n");
    // The two nil cases are told apart by their text: a local reads "<nil>" and an upvalue "nil",
    // both given as type 'string'.
    EXPECT_NE(locals.find("[\"none\"] = {type = 'string',value = \"<nil>\" }"), std::string::npos) << locals;
    EXPECT_NE(locals.find("[\"up\"] = {type = 'string',value = \"nil\" }"), std::string::npos) << locals;
}

}  // namespace

namespace {

// Oversize texts: an event drops its globals, a reply is reported and kept back,
// and an attach while stopped outside any running code sends no event.
TEST_F(LuaDebuggerTest, OversizeMessagesAndAttachWithoutAFrame) {
    Run("big = string.rep('x', 40000)");
    size_t before = gSent.size();
    // Sent directly because Command would fail here: it expects a reply, and this one is too large
    // to go out.
    HandleMessage(1, 5, 0, "getValue('big')");
    EXPECT_EQ(gSent.size(), before);
    EXPECT_EQ(Printed("- not sent"), 1);

    Command("attach()");
    Command("setBreakpoint('game.lua', 2)");
    // The global big still exists, so listing the globals would push the event over the limit. The
    // event goes out all the same with that part empty, which the "globals = , name" check below
    // looks for.
    Run("a = 1\nb = 2\n");
    ASSERT_EQ(gSent[gSent.size() - 2].channel, 2u);  // then the resume's reply
    const std::string& event = gSent[gSent.size() - 2].text;
    EXPECT_LT(event.size(), kMaxMessageSize);
    EXPECT_NE(event.find("globals = , name"), std::string::npos);

    Command("detach()");
    Command("pause()");
    before = gSent.size();
    HandleMessage(1, 6, 0, "attach()");
    // With no Lua code running there is no frame to describe, so the pending pause produces no
    // event and the attach reply is the only new message.
    ASSERT_EQ(gSent.size(), before + 1);
    EXPECT_EQ(gSent.back().channel, 1u);
    Command("detach()");
}

}  // namespace
