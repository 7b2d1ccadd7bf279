#pragma once

// A framework with its main loop initialised for the life of one test: a
// started engine and the framework clock on the manual clock, then the main
// loop's own steps walked in the shell's order, taking those a test needs
// (the time slicer, a screen camera of the fixture's as the current render
// camera, the 2D toolkit, the event-handler system, the stream handler's
// first chunks, the system, logic and render messages and chunks, the
// running mode, the debug character set, system flag 2 and two render
// polls), and the shell's stop walk at its end. Every poll, flag and overlay
// is back at its program-start state before and after.
//
// Also here: a handler that logs every message it receives.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/mainloop/timeslicer.h"
#include "framework/mainloop/warningbox.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/frametiming.h"
#include "framework/toolkits/time/gftime.h"
#include "platform/kernel/clock.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/mainloopsteps.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/charse/qzcharse.h"

namespace test {

// Appends "name" (or "name=data" with logData) to a shared log for every
// message; runs `action` after logging. Unlinks what it linked when destroyed.
class LoggingHandler : public CEventHandler {
public:
    LoggingHandler(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
    ~LoggingHandler() override {
        for (CEventId* id : m_ids)
            while (IsLinkedToMsg(*id)) UnLinkMsg(*id);
    }
    void Link(CEventId& id, uint16_t priority = EVENT_PRIORITY_DEFAULT) {
        LinkMsg(id, nullptr, priority);
        m_ids.push_back(&id);
    }
    void HandleEvents(const CMsg& msg) override {
        const char* name = msg.Id != nullptr ? msg.Id->m_pName : "?";
        *m_log += m_name + ":" + name + (logData ? "=" + std::to_string(msg.Data) : "") + " ";
        if (action) action(msg);
    }
    std::function<void(const CMsg&)> action;
    bool logData = false;

private:
    std::string m_name;
    std::string* m_log;
    std::vector<CEventId*> m_ids;
};

// Dispatches a chunk stream as the host link's poll does.
inline void DispatchChunks(const ChunkStreamBuilder& chunks) {
    std::vector<uint8_t> bytes = chunks.Bytes();
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    StreamHandler::ProcessStream(stream);
    QvStreamClose(stream, nullptr);
}

class FrameworkTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        ResetProgramState();
        GFTime::Init();
        StartMainLoopSteps(640, 480, 0, TakeStartStep, this);
        m_started = true;
        ASSERT_NE(screenCamera, nullptr);
    }

    void TearDown() override {
        if (m_started) {
            StopMainLoopSteps(TakeStopStep, this);
            GFTime::Shutdown();
        }
        ResetProgramState();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
        StartedEngineTest::TearDown();
        for (const RecordedAssert& a : unexpectedAsserts.reports)
            ADD_FAILURE() << "assertion " << a.expression << ": " << a.message;
    }

    static void AdvanceMs(uint32_t ms) {
        platform::kernel::AdvanceClock(static_cast<int64_t>(ms) * platform::kernel::kClockUnitsPerMillisecond);
    }

    // One frame as the shell runs it: system tick, logic poll, render poll.
    static void RunFrame() {
        SendSystemTick();
        QVS::Logic::Poll();
        QVS::Render::Poll();
    }

    QvCamera* screenCamera = nullptr;
    // Catches every assertion a test does not catch itself.
    RecordingAssertHandler unexpectedAsserts;

private:
    static void ResetProgramState() {
        MainLoop::ResetPolls();
        ResetWarningBox();
        DebugScreenClear();
        FrameTimingReset();
        for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) SetSystemFlag(i, 0);
    }

    // The screen camera is the fixture's own; the debug character set opens
    // before the first renders.
    static bool TakeStartStep(MainLoopStep step, void* context) {
        FrameworkTest& self = *static_cast<FrameworkTest*>(context);
        if (step == MainLoopStep::ScreenCamera) {
            self.screenCamera = CreateScreenCamera();
            return false;
        }
        if (step == MainLoopStep::FirstRenders) QzCharsetOpen();
        return !SkippedOutsideTheProgram(step);
    }

    static bool TakeStopStep(MainLoopStep step, void* context) {
        FrameworkTest& self = *static_cast<FrameworkTest*>(context);
        if (step == MainLoopStep::ScreenCamera) {
            DestroyScreenCamera(self.screenCamera);
            self.screenCamera = nullptr;
            return false;
        }
        if (step == MainLoopStep::EventHandlers) QzCharsetClose();
        return !SkippedOutsideTheProgram(step);
    }

    bool m_started = false;
};

}  // namespace test
