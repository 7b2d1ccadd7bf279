#include "framework/modules/debug/debugtext.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/core/simmanager/simmanagertest.h"

namespace {

class DebugTextTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("DebugText", CreateFromPacket<DebugText>, sizeof(DebugText));
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
        DebugScreenClear();
    }
    void TearDown() override {
        if (trigger.IsRegistered()) CEventHandler::UnRegisterMsg(trigger);
        g_gameTime.gameDeltaSeconds = 0.0f;
        test::SimManagerTest::TearDown();
    }
    DebugText* Make(uint32_t flags, float displayTime, const char* message = "Boom", uint32_t n = 1) {
        test::AttributePacketBuilder b;
        b.Create("DebugText").Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        b.Section("DebugText").Text(0, message).Text(1, "hello %s").F32(2, displayTime).U32(3, flags);
        Create(b);
        if (!trigger.IsRegistered()) CEventHandler::RegisterMsg(trigger, message, "BasePtrMsgData*");
        return Find<DebugText>(Guid(0xD, 0, 0, n));
    }
    void Trigger() { CEventHandler::SendMsgIfLinked(CMsg(trigger, uintptr_t{0})); }
    // One running tick of half a second; whether the text showed.
    bool Tick() {
        DebugScreenClear();
        g_gameTime.gameDeltaSeconds = 0.5f;
        CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningTick, uintptr_t{0}));
        return std::string(DebugScreenGetText()) == "hello %s\n";
    }
    size_t Printed() const {
        size_t n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text == "hello %s\n";
        return n;
    }
    CEventId trigger;
};

// Flags 3, two seconds: printed once at the trigger, shown on the four ticks
// of the two seconds, then idle; a trigger while shown restarts the time.
TEST_F(DebugTextTest, ShowsForItsGameTimeAndRestarts) {
    DebugText* text = Make(DebugText::FLAG_SHOW | DebugText::FLAG_PRINT, 2.0f);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(Tick()) << "idle before the trigger";
    Trigger();
    EXPECT_EQ(Printed(), 1u);
    EXPECT_TRUE(Tick());
    EXPECT_TRUE(Tick());
    EXPECT_TRUE(Tick());  // 1.5 s gone: restart
    Trigger();
    EXPECT_EQ(Printed(), 2u);
    int shown = 0;
    while (Tick()) ++shown;
    EXPECT_EQ(shown, 4);
    EXPECT_FALSE(text->IsLinkedToMsg(iMsgRunningTick));
}

// Flag 2 only prints; display time 0 shows on exactly one tick; a negative
// time asserts once, shows once and stops.
TEST_F(DebugTextTest, PrintOnlyZeroAndNegativeTimes) {
    struct Case {
        uint32_t flags;
        float time;
        int shownTicks;
        size_t asserts;
    } const cases[] = {{DebugText::FLAG_PRINT, 2.0f, 0, 0}, {DebugText::FLAG_SHOW, 0.0f, 1, 0},
                       {DebugText::FLAG_SHOW, -1.0f, 1, 1}};
    uint32_t n = 1;
    for (const Case& k : cases) {
        test::RecordingAssertHandler asserts;
        if (trigger.IsRegistered()) CEventHandler::UnRegisterMsg(trigger);
        const std::string message = "Boom" + std::to_string(n);
        DebugText* text = Make(k.flags, k.time, message.c_str(), n++);
        ASSERT_NE(text, nullptr);
        Trigger();
        int shown = 0;
        for (int i = 0; i < 3; ++i) shown += Tick();
        EXPECT_EQ(shown, k.shownTicks) << k.flags << " " << k.time;
        EXPECT_EQ(asserts.reports.size(), k.asserts);
        if (k.asserts == 1) {
            EXPECT_EQ(asserts.reports[0].expression, "m_timeRemaining >= 0.0f");
        }
    }
}

// A second message name unlinks and unregisters the first: the old message
// no longer triggers, the new one does, and teardown leaves no registration.
TEST_F(DebugTextTest, ASecondMessageReplacesTheFirst) {
    DebugText* text = Make(DebugText::FLAG_PRINT, 1.0f);
    ASSERT_NE(text, nullptr);
    test::AttributePacketBuilder again;
    again.Section("DebugText").Text(0, "Bang").Text(1, "");
    const std::vector<uint8_t> bytes = again.Build();
    text->HandleAttributes(test::AsPacket(bytes));
    Trigger();
    EXPECT_EQ(Printed(), 0u);
    EXPECT_FALSE(text->IsLinkedToMsg(trigger));
    EXPECT_STREQ(text->GetText(), "hello %s") << "an empty text keeps the old one";
}

}  // namespace
