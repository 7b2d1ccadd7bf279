#pragma once

// The program started over a temporary data root (drive D:), as main starts
// it, with every report recorded; shut down at the end of the test. The
// loop manager holds the four loops with their construction defaults.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopmanager.h"
#include "system/launchargs.h"
#include "system/levels.h"
#include "system/mainloops.h"
#include "system/startup.h"
#include "tests/support/configuration.h"
#include "tests/support/fontfiles.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "vandre/src/qvengine.h"

namespace test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_mxcsr = _mm_getcsr();
        ReportInit();
        ReportAddTarget(0, &reports);
        ASSERT_TRUE(WriteStartupFonts(drives));
    }
    void TearDown() override {
        loops.reset();
        FreeArguments();
        if (IsInited()) Shutdown();
        ReportInit();
        _mm_setcsr(m_mxcsr);
    }

    // Starts the program and registers the loops. The polls start over as
    // in a fresh program: the logic tick counter, which earlier tests in the
    // process advanced, picks the ticks on which each entity renormalises
    // its frame, so a run would otherwise depend on what ran before it.
    void Start() {
        MainLoop::ResetPolls();
        VideoParams video = {640, 480, 32, qvVIDEOMODEEXCLUSIVE};
        // The program's resource arena: instanced geometry lives there.
        ASSERT_TRUE(Startup(nullptr, 8u << 20, &video, 32, 0));
        loops = std::make_unique<Loops>();
    }

    // Runs the loops until `done` holds, at most `passes` passes; whether it
    // held within them. A bound on the game's own logic: what the loops do
    // in a count of passes does not depend on the machine's pace.
    bool RunUntil(const std::function<bool()>& done, int passes) {
        for (int i = 0; i < passes && !done(); ++i) {
            loops->manager.Run();
            std::this_thread::yield();
        }
        return done();
    }
    // Runs the loops until `done` holds or two minutes of wall time have
    // gone; whether it holds. A wait for what the loaders' threads bring,
    // which comes at the machine's pace rather than the loops'.
    bool RunUntilLoaded(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kLoadPatience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            loops->manager.Run();
            std::this_thread::yield();
        }
        return done();
    }
    static constexpr std::chrono::minutes kLoadPatience{2};
    // Runs the loops `passes` times, whatever happens meanwhile.
    void RunPasses(int passes) {
        for (int i = 0; i < passes; ++i) {
            loops->manager.Run();
            std::this_thread::yield();
        }
    }
    IMainLoop* Current() { return loops->manager.GetCurrent(); }
    static bool LevelLoaded() {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
               SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }

    std::string Reports() const {
        return reports.Text();
    }
    // The reports that hold `text`, in order, joined by "|".
    std::string ReportsWith(const std::vector<std::string>& texts) const {
        std::string out;
        for (const RecordedReport& r : reports.writes) {
            for (const std::string& text : texts)
                if (std::string(r.text).find(text) != std::string::npos) out += std::string(r.text) + "|";
        }
        return out;
    }

    struct Loops {
        Loops() {
            for (const char* name : {"InitOnceMainLoop", "DebugFEMainLoop", "GameMainLoop", "FrontendMainLoop"})
                manager.Register(MainLoopManager::IdFromName(name), Find(name));
        }
        IMainLoop* Find(const char* name) {
            const std::string n = name;
            if (n == "InitOnceMainLoop") return &initOnce;
            if (n == "DebugFEMainLoop") return &debugFE;
            if (n == "GameMainLoop") return &game;
            return &frontend;
        }
        static uint32_t Id(const char* name) { return MainLoopManager::IdFromName(name); }
        MainLoopManager manager;
        InitOnceMainLoop initOnce{Id("DebugFEMainLoop")};
        DebugFEMainLoop debugFE{Id("GameMainLoop")};
        GameMainLoop game{Id("DebugFEMainLoop")};
        FrontendMainLoop frontend{Id("GameMainLoop")};
    };

    TempDrives drives;
    RecordingAssertHandler asserts;
    RecordingReportTarget reports;
    std::unique_ptr<Loops> loops;
    unsigned m_mxcsr = 0;
};

// The steps of a build: those marked "dev:" are development tools, which the
// Final build leaves out.
inline std::vector<std::string> BuildSteps(const std::vector<std::string>& marked) {
    std::vector<std::string> steps;
    for (const std::string& step : marked) {
        if (step.rfind("dev:", 0) != 0) {
            steps.push_back(step);
            continue;
        }
        if constexpr (kDevelopmentTools) steps.push_back(step.substr(4));
    }
    return steps;
}

// The names of the managers whose accessor answers one.
template <size_t N>
std::vector<std::string> LiveManagerNames(const std::pair<const char*, const void*> (&managers)[N]) {
    std::vector<std::string> live;
    for (const auto& [name, manager] : managers)
        if (manager != nullptr) live.push_back(name);
    return live;
}

}  // namespace test
