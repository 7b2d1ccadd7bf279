/*
 * Drives ExecuteLuaScript, LuaSwitch and the script resource behind them with real messages. A
 * test loads Lua source into CResourceManager under a GUID, creates a behaviour from an attribute
 * packet that names the GUID, and sends the trigger; the outcome is read from Lua globals,
 * recorded reports or the Output handler. GUIDs alone tie script and behaviour together, so either
 * may come first and a script may be replaced under a living behaviour. Time is the game clock,
 * which the tests set by hand, and a delayed send comes out on the next iMsgRunningTick after it
 * is due.
 */
#include "framework/toolkits/lua/luabehaviours.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/lua/luacaller.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/toolkits/lua/luafixture.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/qvstream.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::LuaTest;

// Logs the object each delivery of one message names.
class Output : public CEventHandler {
public:
    explicit Output(const char* pName) { RegisterAndLinkMsg(id, pName, kBasePtrMsgFormat); }
    ~Output() override {
        UnLinkMsg(id);
        UnRegisterMsg(id);
    }
    // A delivery without usable data is kept as nullptr, so the size of objects counts deliveries
    // and not just named objects.
    void HandleEvents(const CMsg& msg) override {
        BasePtrMsgData* pData = BasePtrMsgData::FromMsg(msg);
        objects.push_back(pData != nullptr ? pData->m_pBase.Get() : nullptr);
    }
    CEventId id;
    std::vector<Base*> objects;
};

// Reports print it as {0000005C-0000-0000-0000-000001000000}: the last word, 1, appears low byte
// first as 01000000.
const Guid kScript(0x5C, 0, 0, 1);

class LuaBehaviourTest : public LuaTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before going on. The clock starts at 0 so that delays can be checked against absolute
    // times.
    void SetUp() override {
        LuaTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("ExecuteLuaScript", CreateFromPacket<ExecuteLuaScript>, sizeof(ExecuteLuaScript));
        CClassFactory::Register("LuaSwitch", CreateFromPacket<LuaSwitch>, sizeof(LuaSwitch));
        scheduler = std::make_unique<EventScheduler>(16);
        g_gameTime.gameMs = 0;
    }
    // The scripts are unloaded while the behaviours that point at them still exist, and the
    // entities go before the scheduler. The base comes last because it closes the Lua state and
    // then expects an empty Lua heap.
    void TearDown() override {
        CResourceManager::RemoveAll();
        sim.reset();
        scheduler.reset();
        LuaTest::TearDown();
    }
    // Loads the bytes as a script resource of the type under the GUID.
    void* Upload(const std::string& bytes, const char* type = "LUA", const Guid& id = kScript) {
        // The memory block wants a writable pointer, and the bytes must stay in place until the
        // stream is closed.
        std::string copy = bytes;
        QvMemoryBlock memory = {reinterpret_cast<uint8_t*>(copy.data()), static_cast<uint32_t>(copy.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &memory);
        void* pObject = CResourceManager::UpLoad("script", &id, type, "", stream, static_cast<uint32_t>(copy.size()));
        QvStreamClose(stream, nullptr);
        return pObject;
    }
    // Writes the GUID as command 1 of the section the builder is in, so the call must follow the
    // right Section().
    static AttributePacketBuilder& PutGuid(AttributePacketBuilder& b, const Guid& id) {
        const uint32_t words[4] = {id.GetWord(0), id.GetWord(1), id.GetWord(2), id.GetWord(3)};
        return b.Command(1, words, sizeof words);
    }
    // Command 0 is the trigger message and command 1 the script. The script need not be loaded
    // yet. n makes the instance GUID unique, and the new object is found again through it.
    ExecuteLuaScript* MakeExecute(uint32_t n, const char* pTrigger) {
        AttributePacketBuilder b;
        b.Create("ExecuteLuaScript").Instance(Guid(0xE5, 0, 0, n)).CreationFlags(1);
        PutGuid(b.Section("ExecuteLuaScript").Text(0, pTrigger), kScript);
        Create(b);
        return static_cast<ExecuteLuaScript*>(sim->FindAttributeHandler(Guid(0xE5, 0, 0, n), nullptr));
    }
    // The ExecuteLuaScript section carries trigger and script, the LuaSwitch section the output
    // message, the delay in seconds and the function name. With a null pFunction command 2 is left
    // out and the switch calls EvaluateSwitch.
    LuaSwitch* MakeSwitch(uint32_t n, float delay, const char* pFunction = nullptr) {
        AttributePacketBuilder b;
        b.Create("LuaSwitch").Instance(Guid(0x51, 0, 0, n)).CreationFlags(1);
        PutGuid(b.Section("ExecuteLuaScript").Text(0, "iMsgLuaFlip"), kScript);
        b.Section("LuaSwitch").Text(0, "iMsgLuaSwitched").F32(1, delay);
        if (pFunction != nullptr) b.Text(2, pFunction);
        Create(b);
        return static_cast<LuaSwitch*>(sim->FindAttributeHandler(Guid(0x51, 0, 0, n), nullptr));
    }
    // Registering the name again yields the id the listeners use; the registration is given back
    // after the send.
    static void Trigger(const char* pName, uintptr_t data = 0) {
        CEventId id;
        CEventHandler::RegisterMsg(id, pName, kBasePtrMsgFormat);
        CEventHandler::SendMsg(CMsg(id, data));
        CEventHandler::UnRegisterMsg(id);
    }
    std::string Errors() const {
        std::string all;
        for (const std::string& text : engineReports.TextsOf(qvDEBUGERROR)) all += text + "\n";
        return all;
    }
    // Counts the writes that contain the text, so a write that holds it twice still counts once.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text.find(text) != std::string::npos;
        return n;
    }

    std::unique_ptr<EventScheduler> scheduler;
    test::RecordingEngineDebugHandler engineReports;
};

// The chunk runs first and defines Answer, then the caller calls it: calls is 1, so the result is
// 10. The second Run has no caller and just raises calls to 2.
TEST_F(LuaBehaviourTest, RunReportsCompileAndRunFailuresAndRunsTheCallerAfterTheChunk) {
    auto* pScript = static_cast<LuaScript*>(Upload("calls = (calls or 0) + 1 function Answer() return calls * 10 end"));
    ASSERT_NE(pScript, nullptr);
    LuaStandardResultCaller caller("Answer", false);
    EXPECT_EQ(pScript->Run(&caller), 0);
    EXPECT_TRUE(caller.WasFound());
    EXPECT_EQ(caller.GetResult(), 10.0f);
    EXPECT_EQ(pScript->Run(nullptr), 0);
    EXPECT_EQ(Eval("calls"), "2");
    // With true as second argument a missing function is no failure: Run still returns 0 and
    // WasFound() tells the difference.
    LuaStandardCaller optional("Missing", true);
    EXPECT_EQ(pScript->Run(&optional), 0);
    EXPECT_FALSE(optional.WasFound());
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_TRUE(asserts.reports.empty());

    // This chunk itself succeeds; the error comes from the function the caller invokes, and Run
    // hands back that code too. The failing scripts use other GUIDs so that the first resource
    // stays loaded.
    auto* pFailing = static_cast<LuaScript*>(Upload("function Answer() error('no answer') end", "LUA", Guid(9, 9, 9, 9)));
    EXPECT_EQ(pFailing->Run(&caller), LUA_ERRRUN);
    EXPECT_NE(Errors().find("LuaScript::Run: [string \"LuaScript\"]:1: no answer"), std::string::npos) << Errors();
    auto* pBroken = static_cast<LuaScript*>(Upload("x = = 1", "LUA", Guid(8, 8, 8, 8)));
    EXPECT_EQ(pBroken->Run(nullptr), LUA_ERRSYNTAX);
    EXPECT_NE(Errors().find("LuaScript::Run: problems loading script"), std::string::npos) << Errors();
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaBehaviourTest, ExecuteLuaScriptRunsItsScriptOnEveryTrigger) {
    ExecuteLuaScript* pExecute = MakeExecute(1, "iMsgLuaGo");
    ASSERT_NE(pExecute, nullptr);
    Trigger("iMsgLuaGo");
    Trigger("iMsgLuaGo");
    EXPECT_EQ(Count("ExecuteLuaScript iMsgLuaGo could not find lua asset {0000005C-0000-0000-0000-000001000000}\n"), 2u)
        << reports.Text();
    // The behaviour was created before this upload and still finds the script at its next trigger.
    ASSERT_NE(Upload("runs = (runs or 0) + 1"), nullptr);
    Trigger("iMsgLuaGo");
    Trigger("iMsgLuaGo", 12345);  // data of another format is not looked at
    Trigger("iMsgLuaOther");
    EXPECT_EQ(Eval("runs"), "2");
    // The unload empties the behaviour's pointer; the next trigger reports again.
    CResourceManager::RemoveAll();
    Trigger("iMsgLuaGo");
    // Two reports from before the upload and one from after the unload.
    EXPECT_EQ(Count("could not find lua asset"), 3u);
    // Uploading broken source succeeds, since it is compiled when it is run; that is why both
    // triggers report the syntax error.
    ASSERT_NE(Upload("x = = 1"), nullptr);
    Trigger("iMsgLuaGo");
    Trigger("iMsgLuaGo");
    EXPECT_EQ(engineReports.TextsOf(qvDEBUGERROR).size(), 2u);
    EXPECT_NE(Errors().find("problems loading script"), std::string::npos);
}

TEST_F(LuaBehaviourTest, ASwitchSendsWhenItsFunctionAnswersANumberOtherThanZero) {
    struct Case {
        const char* body;
        bool sends;
    };
    // The first result decides. A boolean is not a number, '3' converts to one and 'x' does not.
    // 0/0 is NaN, which compares unequal to zero and therefore sends. In "return 1, 0" the 1
    // counts.
    const Case cases[] = {{"return 0", false},    {"return nil", false}, {"return true", false},
                          {"", false},            {"return 'x'", false}, {"return 2", true},
                          {"return -1", true},    {"return '3'", true},  {"return 0/0", true},
                          {"return 1, 0", true}};
    // With no delay the message goes out during the trigger itself, so the loop needs no tick. One
    // switch serves all cases and has to pick up the new script after each reload.
    LuaSwitch* pSwitch = MakeSwitch(1, 0.0f);
    ASSERT_NE(pSwitch, nullptr);
    Output output("iMsgLuaSwitched");
    for (const Case& c : cases) {
        CResourceManager::RemoveAll();
        ASSERT_NE(Upload(std::string("function EvaluateSwitch() ") + c.body + " end"), nullptr);
        output.objects.clear();
        Trigger("iMsgLuaFlip");
        EXPECT_EQ(output.objects.size(), c.sends ? 1u : 0u) << c.body;
        // A failed EXPECT does not stop the test, so the vector is checked again before it is
        // indexed.
        if (c.sends && !output.objects.empty()) {
            EXPECT_EQ(output.objects[0], pSwitch) << c.body;
        }
    }
    EXPECT_TRUE(asserts.reports.empty());
}

// 0.5 seconds from clock 0 is due at 500 ms: the tick at 499 sends nothing, the one at 500 sends.
TEST_F(LuaBehaviourTest, ADelayedSwitchSendsAfterItsGameTime) {
    ASSERT_NE(Upload("function Decide() return 1 end"), nullptr);
    LuaSwitch* pSwitch = MakeSwitch(1, 0.5f, "Decide");
    Output output("iMsgLuaSwitched");
    Trigger("iMsgLuaFlip");
    EXPECT_TRUE(output.objects.empty());
    g_gameTime.gameMs = 499;
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0));
    EXPECT_TRUE(output.objects.empty());
    g_gameTime.gameMs = 500;
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0));
    EXPECT_EQ(output.objects, std::vector<Base*>{pSwitch});
}

// The script loads and runs but defines no EvaluateSwitch. The switch treats its function as
// required, so the caller's m_bOptional assertion is reported.
TEST_F(LuaBehaviourTest, AMissingSwitchFunctionAssertsAndSendsNothing) {
    ASSERT_NE(Upload("x = 1"), nullptr);
    MakeSwitch(1, 0.0f);
    Output output("iMsgLuaSwitched");
    Trigger("iMsgLuaFlip");
    EXPECT_TRUE(output.objects.empty());
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_bOptional"}));
    asserts.reports.clear();
    // A switch whose script is not loaded says so.
    CResourceManager::RemoveAll();
    Trigger("iMsgLuaFlip");
    // The report carries the class name of the behaviour and its trigger, not its output message.
    EXPECT_EQ(Count("LuaSwitch iMsgLuaFlip could not find lua asset"), 1u);
}

}  // namespace
