// Keys from the platform's keyboard through the ring to the tools: the ring's
// room, one key a tick, the active tool's every-tick key, activation's empty
// key, the binding rules, and the key codes the reader makes.
#include "framework/toolkits/debugtools/debugtooldispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"
#include "framework/toolkits/debugtools/debugtool.h"
#include "tests/support/debugkeyboardfeed.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"

namespace {

namespace input = platform::input;

// Logs what the dispatcher does to it; keeps the keyboard while told to.
class LoggingTool : public DebugTool {
public:
    LoggingTool(std::string name, std::string* pLog) : m_name(std::move(name)), m_pLog(pLog) {}
    bool IsActive() override { return keep; }
    void Activate() override { *m_pLog += m_name + ":activate "; }
    void Deactivate() override {}
    bool HandleKey(const KeyBinding& key) override {
        *m_pLog += m_name + ":" + std::to_string(key.m_key) + "/" + std::to_string(key.m_modifiers) + " ";
        return key.m_key != 0;
    }
    bool keep = false;

private:
    std::string m_name;
    std::string* m_pLog;
};

class DebugKeysTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        buffer = std::make_unique<DebugKeyBuffer>(8);
        dispatcher = std::make_unique<DebugToolDispatcher>(&heap, 32);
        // The reader sees the keyboard come in and opens its port: keys of
        // a closed port are lost.
        Tick();
    }
    void TearDown() override {
        dispatcher.reset();
        buffer.reset();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        EXPECT_EQ(heap.refs, 0u);
        EXPECT_TRUE(heap.live.empty());
        test::StartedEngineTest::TearDown();
    }
    static void Tick(bool paused = false) { CEventHandler::SendMsg(CMsg(paused ? iMsgPausedTick : iMsgRunningTick, 0)); }
    // Equal priorities hear a send newest first: the dispatcher takes its key
    // before the buffer reads the tick's keystroke, so a typed key is read on
    // one tick and handed on at the next.
    static void Deliver() {
        Tick();
        Tick();
    }

    test::ManualClock clock;
    test::DebugKeyboardFeed keyboard;
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator heap;
    std::unique_ptr<DebugKeyBuffer> buffer;
    std::unique_ptr<DebugToolDispatcher> dispatcher;
    std::string log;
};

TEST_F(DebugKeysTest, EightSlotsHoldSevenKeysAndTheEighthWaitsInThePlatform) {
    dispatcher.reset();  // only the ring and the keyboard
    for (uint8_t i = 0; i < 8; ++i) keyboard.Type(static_cast<uint8_t>('A' + i));
    for (int t = 0; t < 10; ++t) Tick();
    EXPECT_EQ(input::PendingKeystrokes(), 1u);
    KeyBinding key;
    std::string taken;
    while (buffer->GetNextKey(&key) != -1) taken += static_cast<char>(key.m_key);
    EXPECT_EQ(taken, "abcdefg");
    EXPECT_EQ(key.AsInt32(), 0);  // an empty ring zeroes the record
    Tick();
    ASSERT_EQ(buffer->GetNextKey(&key), 'h');
}

TEST_F(DebugKeysTest, OneKeyATickRunningOrPausedAndTheActiveToolHearsEveryTick) {
    LoggingTool console("console", &log);
    ASSERT_TRUE(dispatcher->RegisterTool(&console, KeyBinding(KEY_F2, 0, 0)));
    keyboard.Type(0x71);                         // F2
    keyboard.Type('Q', input::kKeystrokeShift);  // typed faster than the ticks
    Deliver();
    EXPECT_EQ(log, "console:activate console:0/0 ");
    log.clear();
    console.keep = true;
    Tick(true);
    Tick();
    Tick(true);
    // Shift+Q, then the empty key of ticks without keystrokes.
    EXPECT_EQ(log, "console:81/34 console:0/0 console:0/0 ");
    // Its own key goes to it while it holds the keyboard.
    keyboard.Type(0x71);
    Tick();
    log.clear();
    Tick();
    EXPECT_EQ(log, "console:15/0 ");
    ASSERT_TRUE(dispatcher->UnregisterTool(&console));
    EXPECT_EQ(dispatcher->GetActiveTool(), nullptr);
}

TEST_F(DebugKeysTest, ActivationHandsTheTypedModifiersWithAnEmptyKey) {
    LoggingTool tool("t", &log);
    dispatcher->RegisterTool(&tool, KeyBinding(KEY_F12, 0, KEYMOD_CTRL));
    keyboard.Type(0x7B);  // F12 alone finds nothing
    Deliver();
    EXPECT_EQ(log, "");
    keyboard.Type(0x7B, input::kKeystrokeCtrl);
    Deliver();
    EXPECT_EQ(log, "t:activate t:0/17 ");
    // Not keeping the keyboard: the next key is looked up again.
    log.clear();
    keyboard.Type(0x7B, input::kKeystrokeCtrl);
    Deliver();
    EXPECT_EQ(log, "t:activate t:0/17 ");
    dispatcher->UnregisterTool(&tool);
}

TEST_F(DebugKeysTest, LocksAndModifiersAreAllPartOfTheBinding) {
    LoggingTool tool("t", &log);
    dispatcher->RegisterTool(&tool, KeyBinding(KEY_F2, 0, 0));
    keyboard.Type(0x71, input::kKeystrokeNumLock);
    Deliver();
    EXPECT_EQ(log, "");
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F2, KEYLOCK_NUM, 0)), nullptr);
    // Ordered as a signed word: the modifiers' top bit sorts first.
    EXPECT_LT(KeyBinding(KEY_F2, 0, 0x80), KeyBinding(KEY_F1, 0, 0));
    EXPECT_EQ(KeyBinding(0x1234, 0x56, 0x78).AsInt32(), 0x78561234);
    dispatcher->UnregisterTool(&tool);
}

TEST_F(DebugKeysTest, RegisteringReplacesRefusesAtTheLimitAndUnregisteringTakesTheLowestKey) {
    LoggingTool first("first", &log), second("second", &log), twice("twice", &log);
    ASSERT_TRUE(dispatcher->RegisterTool(&first, KeyBinding(KEY_F1, 0, 0)));
    first.keep = true;
    keyboard.Type(0x70);
    Deliver();
    EXPECT_EQ(dispatcher->GetActiveTool(), &first);
    // The replaced tool is not told, but stops being the active one.
    ASSERT_TRUE(dispatcher->RegisterTool(&second, KeyBinding(KEY_F1, 0, 0)));
    EXPECT_EQ(dispatcher->GetActiveTool(), nullptr);
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F1, 0, 0)), &second);

    ASSERT_TRUE(dispatcher->RegisterTool(&twice, KeyBinding(KEY_F3, 0, KEYMOD_ALT)));
    ASSERT_TRUE(dispatcher->RegisterTool(&twice, KeyBinding(KEY_F4, 0, 0)));
    ASSERT_TRUE(dispatcher->UnregisterTool(&twice));
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F4, 0, 0)), nullptr);
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F3, 0, KEYMOD_ALT)), &twice);
    ASSERT_TRUE(dispatcher->UnregisterTool(&twice));
    EXPECT_FALSE(dispatcher->UnregisterTool(&twice));

    // 32 bindings: even a bound key is refused.
    std::vector<std::unique_ptr<LoggingTool>> fill;
    for (uint16_t k = 100; dispatcher->GetToolCount() < 32; ++k) {
        fill.push_back(std::make_unique<LoggingTool>("f", &log));
        ASSERT_TRUE(dispatcher->RegisterTool(fill.back().get(), KeyBinding(k, 0, 0)));
    }
    EXPECT_FALSE(dispatcher->RegisterTool(&first, KeyBinding(KEY_F1, 0, 0)));
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F1, 0, 0)), &second);
    for (auto& tool : fill) dispatcher->UnregisterTool(tool.get());
    dispatcher->UnregisterTool(&second);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(DebugKeysTest, UnregisteringAnotherBindingStillClearsTheActiveTool) {
    LoggingTool tool("t", &log);
    dispatcher->RegisterTool(&tool, KeyBinding(KEY_F5, 0, 0));
    dispatcher->RegisterTool(&tool, KeyBinding(KEY_F6, 0, 0));
    tool.keep = true;
    keyboard.Type(0x75);  // F6, the higher binding
    Deliver();
    ASSERT_EQ(dispatcher->GetActiveTool(), &tool);
    ASSERT_TRUE(dispatcher->UnregisterTool(&tool));  // takes F5
    EXPECT_EQ(dispatcher->GetActiveTool(), nullptr);
    dispatcher->UnregisterTool(&tool);
}

TEST_F(DebugKeysTest, AToolDestroyedWhileBoundIsReportedAndForgotten) {
    auto tool = std::make_unique<LoggingTool>("t", &log);
    dispatcher->RegisterTool(tool.get(), KeyBinding(KEY_F7, 0, 0));
    tool->keep = true;
    keyboard.Type(0x76);
    Deliver();
    ASSERT_EQ(dispatcher->GetActiveTool(), tool.get());
    tool.reset();
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].message, "DebugTool destroyed while still bound to a key");
    EXPECT_EQ(dispatcher->FindTool(KeyBinding(KEY_F7, 0, 0)), nullptr);
    EXPECT_EQ(dispatcher->GetActiveTool(), nullptr);
    Tick();  // nothing left pointing at it
}

TEST_F(DebugKeysTest, ARingUnderTwoSlotsIsRefused) {
    dispatcher.reset();
    buffer.reset();
    for (uint32_t size : {0u, 1u}) {
        DebugKeyBuffer small(size);
        EXPECT_EQ(small.GetSize(), 0u);
        keyboard.Type('A');
        Tick();
        KeyBinding key;
        EXPECT_EQ(small.GetNextKey(&key), -1);
    }
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[0].expression, "size >= 2");
}

TEST_F(DebugKeysTest, KeyCodesFollowShiftCapsLockAndTheTables) {
    struct Case {
        uint8_t virtualKey;
        uint8_t flags;
        uint16_t key;
        uint8_t locks;
        uint8_t modifiers;
    };
    const Case cases[] = {
        {'A', 0, 'a', 0, 0},
        {'A', input::kKeystrokeShift, 'A', 0, KEYMOD_SHIFT},
        {'A', input::kKeystrokeCapsLock, 'A', KEYLOCK_CAPS, 0},
        {'A', input::kKeystrokeCapsLock | input::kKeystrokeShift, 'a', KEYLOCK_CAPS, KEYMOD_SHIFT},
        {'1', input::kKeystrokeCapsLock, '1', KEYLOCK_CAPS, 0},  // Caps turns letters only
        {'1', input::kKeystrokeShift, '!', 0, KEYMOD_SHIFT},
        {'0', input::kKeystrokeShift, ')', 0, KEYMOD_SHIFT},
        {0xBA, input::kKeystrokeCapsLock, ';', KEYLOCK_CAPS, 0},
        {0xDE, input::kKeystrokeShift, '"', 0, KEYMOD_SHIFT},
        {0x1B, 0, KEY_ESCAPE, 0, 0},
        {0x6C, 0, KEY_ENTER, 0, 0},
        {0x70, input::kKeystrokeAlt | input::kKeystrokeCtrl, KEY_F1, 0, KEYMOD_ALT | KEYMOD_CTRL},
        {0x7B, input::kKeystrokeScrollLock | input::kKeystrokeNumLock, KEY_F12, KEYLOCK_SCROLL | KEYLOCK_NUM, 0},
        {0x2A, 0, KEY_PRINT, 0, 0},
        {0x92, input::kKeystrokeShift, '=', 0, KEYMOD_SHIFT},
        {0x07, 0, 0, 0, 0},  // types nothing
    };
    dispatcher.reset();
    for (const Case& c : cases) {
        keyboard.Type(c.virtualKey, c.flags);
        Tick();
        KeyBinding key;
        buffer->GetNextKey(&key);
        EXPECT_EQ(key.m_key, c.key) << int(c.virtualKey) << " flags " << int(c.flags);
        EXPECT_EQ(key.m_locks, c.locks) << int(c.virtualKey);
        EXPECT_EQ(key.m_modifiers, c.modifiers) << int(c.virtualKey);
    }
}

TEST_F(DebugKeysTest, TheReaderOpensPortsAsKeyboardsComeAndRepeatsFollowTheClock) {
    dispatcher.reset();
    const input::KeyboardPolling polling = input::GetKeyboardPolling(0);
    EXPECT_EQ(std::vector<uint8_t>(polling.words, polling.words + 4), (std::vector<uint8_t>{3, 32, 32, 0}));
    keyboard.Hold('B');
    clock.AdvanceMilliseconds(499);
    EXPECT_EQ(input::PendingKeystrokes(), 1u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(input::PendingKeystrokes(), 2u);  // the first repeat after 500 ms
    clock.AdvanceMilliseconds(100);
    EXPECT_EQ(input::PendingKeystrokes(), 4u);  // then every 50 ms
    clock.AdvanceMilliseconds(60000);
    EXPECT_EQ(input::PendingKeystrokes(), 25u);  // the queue's room
    keyboard.Release();
    input::RemoveKeyboard(0);
    Tick();  // the removal closes the port
    EXPECT_EQ(input::GetKeyboardPolling(0).words[1], 0);
}

}  // namespace
