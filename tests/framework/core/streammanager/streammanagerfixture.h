#pragma once

// A stream manager over the console file system on scratch drives, with the
// message system, the system messages, the manual clock and a time slicer,
// for the life of one test; reports go to `reports` and a halt fails the test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/report.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/timeslicer.h"
#include "tests/basaltcore/file/syncfilefixture.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace test {

class StreamManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ReportInit();
        ReportAddTarget(0, &reports);
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterSystemMessages();
        QzFSManagerOpen(-1);
        ASSERT_TRUE(fs.Open(&fsAllocator));
        slicer = std::make_unique<TOVU::Framework::TimeSlicer>();
        manager = std::make_unique<StreamManager>();
    }
    void TearDown() override {
        manager.reset();
        slicer.reset();
        fs.Close();
        fs.ShutdownRuntime();
        QzFSManagerClose();
        UnRegisterSystemMessages();
        CEventHandler::Close();
        ReportInit();
        EXPECT_EQ(monitor.halts, 0);
    }

    static void Tick() { SendSystemTick(); }
    void Frame() {
        Tick();
        manager->TimeSlice(0);
    }
    // Runs ticks (and slices, with `slice`) until `done`; file reads finish
    // on the file library's threads, so each round lets them run.
    bool RunUntil(const std::function<bool()>& done, bool slice = true) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            if (slice) Frame();
            else Tick();
            std::this_thread::yield();
        }
        return done();
    }

    EngineStreamModules modules;
    ManualClock clock;
    TempDrives drives;
    RecordingAssertHandler asserts;
    RecordingDebugMonitor monitor;
    RecordingReportTarget reports;
    ChainAllocator fsAllocator;
    BasaltFileSystem& fs = BasaltFileSystem::GetSingleton();
    std::unique_ptr<TOVU::Framework::TimeSlicer> slicer;
    std::unique_ptr<StreamManager> manager;
};

}  // namespace test
