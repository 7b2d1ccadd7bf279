/*
 * Tests how queued controller and button pairs reach the UI listeners, and how the script objects
 * answer native calls. A Taker subscribes with Listen() and appends each pair it receives to the
 * fixture's log; Deliver() posts pairs, dispatches once and returns that log, so receiver and
 * order are checked as one string. The script tests register objects with the player and call
 * their methods through CallNative(), by way of the interpreter's stack.
 */
#include "lumo_layer/lumolistener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "lumo/lumoconvert.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo_layer/lumoexterndata.h"
#include "lumo_layer/lumomsghandler.h"
#include "lumo_layer/lumosequence.h"
#include "lumo_layer/lumosystem.h"
#include "tests/lumo_layer/lumolayerfixture.h"
#include "platform/input/pads.h"
#include "tests/support/configuration.h"

namespace {

// Logs "name:controller/button" for every pair it is handed.
class Taker : public LumoListener {
public:
    Taker(std::string name, uint32_t priority, std::string* log) : LumoListener(priority), m_name(std::move(name)), m_log(log) {}
    void OnInput(uint32_t controller, uint32_t button) override {
        *m_log += m_name + ":" + std::to_string(controller) + "/" + std::to_string(button) + " ";
    }
    // Enabled, wanting exactly these.
    Taker& Wanting(std::vector<uint32_t> controllers, std::vector<uint32_t> buttons) {
        // Controllers and buttons are separate sets, so a taker wants each combination: {0, 1, 2}
        // with {6, 7} covers six pairs.
        for (uint32_t c : controllers) SetController(c, true);
        for (uint32_t b : buttons) SetButton(b, true);
        Enable();
        return *this;
    }

private:
    std::string m_name;
    std::string* m_log;
};

class LumoListenerTest : public test::LumoLayerTest {
protected:
    LumoListenerRegistry& Registry() { return LumoListenerRegistry::GetSingleton(); }
    std::string Deliver(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
        // Earlier deliveries are dropped, so the result holds this call's only.
        log.clear();
        for (auto [c, b] : pairs) Registry().PostInput(c, b);
        Registry().Dispatch();
        return log;
    }
    std::string log;
};

// Added as first, low, high, second, the list sorts to high, first, second, low, and a pair is
// offered from the back. For {0, 6}, low wants only controller 1 and passes, then second takes it,
// so first and high get nothing though both want it.
TEST_F(LumoListenerTest, EachPairGoesToTheFirstTakerFromTheEndOfTheSortedList) {
    Taker high("high", 2, &log), first("first", 1, &log), second("second", 1, &log), low("low", 0, &log);
    high.Wanting({0, 1, 2}, {6, 7});
    first.Wanting({0}, {6, 3});
    second.Wanting({0}, {6});
    low.Wanting({1}, {6});
    for (LumoListener* l : std::vector<LumoListener*>{&first, &low, &high, &second}) l->Listen();
    // Priority highest first, equal priorities in the order they came.
    EXPECT_EQ(Registry().GetListeners(), (std::vector<LumoListener*>{&high, &first, &second, &low}));

    struct Case {
        std::pair<uint32_t, uint32_t> pair;
        const char* taken;
    };
    const Case cases[] = {
        {{0, 6}, "second:0/6 "},  // the later of equal priorities
        {{1, 6}, "low:1/6 "},     // the lowest priority is asked first
        {{0, 3}, "first:0/3 "},
        {{2, 7}, "high:2/7 "},
        {{2, 3}, ""},             // no controller 2 below: nobody
        {{3, 6}, ""},
        {{0, LumoListenerRegistry::SKIP_BUTTON}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pair.first) + "/" + std::to_string(c.pair.second));
        EXPECT_EQ(Deliver({c.pair}), c.taken);
    }
    // A disabled taker still swallows what it wants.
    second.Disable();
    // second still stands behind first in the list, so {0, 6} stops there without a log entry,
    // while {0, 3}, which second does not want, goes on to first.
    EXPECT_EQ(Deliver({{0, 6}, {0, 3}}), "first:0/3 ");
    EXPECT_EQ(Registry().GetNumInputs(), 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

// The count goes 2, 1, 0, and the listener leaves the registry only at 0. One more Unlisten() at 0
// is reported.
TEST_F(LumoListenerTest, ListeningIsCountedAndEndsWithTheListener) {
    auto taker = std::make_unique<Taker>("t", 1, &log);
    taker->Listen();
    taker->Listen();
    taker->Unlisten();
    EXPECT_TRUE(Registry().Contains(taker.get()));
    taker->Unlisten();
    EXPECT_FALSE(Registry().Contains(taker.get()));
    taker->Unlisten();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_ListenCount"}));
    taker->Listen();
    // The address is kept because reset() empties the pointer. The count is 1 at that time, so the
    // destructor itself has to take the listener out, or the registry would keep a dangling
    // pointer.
    LumoListener* gone = taker.get();
    taker.reset();
    EXPECT_FALSE(Registry().Contains(gone));
}

TEST_F(LumoListenerTest, AFifthPairAndASixteenthListenerAreReported) {
    Taker taker("t", 1, &log);
    // Button 4 is wanted too, so its absence from the log is due to the full queue and not to the
    // taker.
    taker.Wanting({0}, {0, 1, 2, 3, 4});
    taker.Listen();
    EXPECT_EQ(Deliver({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}), "t:0/0 t:0/1 t:0/2 t:0/3 ");
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_size < m_maxsize"}));

    asserts.reports.clear();
    std::vector<std::unique_ptr<Taker>> more;
    // With taker already listening, the last of these is the sixteenth listener. It is reported
    // but still added.
    for (int i = 0; i < 15; ++i) {
        more.push_back(std::make_unique<Taker>("m", 1, &log));
        more.back()->Listen();
    }
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_Listeners.size() < 16"}));
    EXPECT_EQ(Registry().GetListeners().size(), 16u);
    // Button 10 and controller 4 are reported as well, which makes three with the listener's
    // report.
    taker.SetButton(10, true);
    taker.SetController(4, true);
    EXPECT_EQ(asserts.Expressions().size(), test::Reported(3));
}

// A queued pair carries its press: while it is delivered the press is the
// dispatching one (what a screen takes), and once delivered, dropped,
// refused by a full queue or cleared, the press is released to the input
// layer's other readers.
TEST_F(LumoListenerTest, APairsPressIsTheDispatchingOneAndIsReleasedWhenThePairGoes) {
    namespace pads = platform::input;
    pads::ResetPads();
    pads::InsertPad(0);
    InputDeviceManager devices(true);
    devices.SetPressQueue([](uint8_t, uint16_t) { return true; });
    const auto newPress = [&] {
        // The pad is released and read once before Start goes down, because a button still down
        // from the last call would give no new press.
        EXPECT_TRUE(pads::SetPadState(0, {}));
        devices.Update(0.0f);
        pads::PadState start;
        start.buttons = pads::kButtonStart;
        EXPECT_TRUE(pads::SetPadState(0, start));
        devices.Update(0.0f);
        const uint32_t press = devices.GetPress(0, 0x1000);
        EXPECT_TRUE(devices.IsPressHeld(0, press));
        return press;
    };
    struct Seer : Taker {
        using Taker::Taker;
        void OnInput(uint32_t controller, uint32_t button) override {
            // The press has to be read during delivery: once Dispatch() returns,
            // GetDispatchingPress() is 0 again.
            seen = LumoListenerRegistry::GetSingleton().GetDispatchingPress();
            Taker::OnInput(controller, button);
        }
        uint32_t seen = 0;
    } taker("t", 1, &log);
    taker.Wanting({0}, {6});
    taker.Listen();

    uint32_t press = newPress();
    Registry().PostInput(0, 6, press);
    EXPECT_TRUE(devices.IsPressHeld(0, press)) << "queued";
    Registry().Dispatch();
    EXPECT_EQ(taker.seen, press);
    EXPECT_EQ(Registry().GetDispatchingPress(), 0u);
    EXPECT_FALSE(devices.IsPressHeld(0, press)) << "delivered";
    press = newPress();
    Registry().PostInput(0, 7, press);
    Registry().Dispatch();
    EXPECT_FALSE(devices.IsPressHeld(0, press)) << "wanted by nobody";
    press = newPress();
    Registry().PostInput(0, 6, press);
    Registry().ClearInput();
    EXPECT_FALSE(devices.IsPressHeld(0, press)) << "cleared";
    // These pairs carry no press and only fill the queue, so the next one is turned away and its
    // press has to be released without any Dispatch().
    for (uint32_t i = 0; i < LumoListenerRegistry::MAX_INPUTS; ++i) Registry().PostInput(0, 6);
    press = newPress();
    Registry().PostInput(0, 6, press);
    EXPECT_FALSE(devices.IsPressHeld(0, press)) << "refused by a full queue";
    Registry().ClearInput();
    asserts.reports.clear();
    pads::ResetPads();
}

// The script objects, their methods called as the interpreter calls them.
class LumoScriptObjectsTest : public test::LumoLayerTest {
protected:
    static std::string Text(LumoValue* value) {
        if (value == nullptr) return "null";
        ZuString text;
        value->ToText(&text);
        return text.c_str();
    }
};

TEST_F(LumoScriptObjectsTest, SendMsgHandsIntegersToTheAttachedObject) {
    auto* handler = new LumoMsgHandler();
    ASSERT_TRUE(LumoRegisterExtObject(handler));
    LumoTestCallbackObject object;
    // With no target the call answers false and files no report; the one report expected below
    // comes from the call without arguments.
    EXPECT_EQ(Text(CallNative(LumoMsgHandler::SendMsg, handler, {LumoNewInteger(100)})), "false");
    handler->SetTarget(&object);
    struct Case {
        std::vector<LumoValue*> args;
        const char* result;
        int32_t mInt;
    };
    // The rows share one object and run in order, so mInt carries over: 100 leaves it at 4, 101 at
    // 3, and 7 answers true but changes nothing. The string "100" is not converted to a number, so
    // that call answers false.
    const Case cases[] = {
        {{LumoNewInteger(100)}, "true", 4},
        {{LumoNewInteger(101)}, "true", 3},
        {{LumoNewInteger(7)}, "true", 3},
        {{LumoNewString("100")}, "false", 3},
        {{}, "false", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(CallNative(LumoMsgHandler::SendMsg, handler, c.args)), c.result);
        EXPECT_EQ(object.mInt, c.mInt);
    }
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pParam != 0"}));
    // object is a local that dies with the test body while handler stays registered, so the target
    // is cleared first.
    handler->SetTarget(nullptr);
}

TEST_F(LumoScriptObjectsTest, SystemReportsTicksAndTextHoldsFourSamples) {
    auto* system = new LumoSystem();
    ASSERT_TRUE(LumoRegisterExtObject(system));
    auto* text = new LumoTextObject();
    ASSERT_TRUE(LumoRegisterExtObject(text));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Text(text->GetMember(("id" + std::to_string(i)).c_str())), LumoTextObject::kSampleTexts[i]);
    EXPECT_NE(system->GetMember("LoadComplete"), nullptr);

    CallNative(LumoSystem::Failure, system, {LumoNewInteger(42)});
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // In a configuration that does not report checks the list is empty, and reports[0] would read
    // past its end.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "0");
        EXPECT_EQ(asserts.reports[0].message, "42");
    }

    // Nothing linked: nothing happens. A linked sequence runs its steps.
    CallNative(LumoSystem::Tick, system, {});
    LumoSequence sequence("menu", 0);
    // A wait of 0 still takes two ticks: the sequence is not clear after the first and is clear
    // after the second.
    ASSERT_TRUE(sequence.Wait(0));
    CallNative(LumoSystem::Tick, system, {});
    EXPECT_FALSE(sequence.IsClear());
    CallNative(LumoSystem::Tick, system, {});
    EXPECT_TRUE(sequence.IsClear());
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

}  // namespace
