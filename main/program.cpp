// The program's start-up, frames and shutdown.

#include "main/program.h"

#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "framework/core/macros/reportchannels.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/mainloop/mainloopservices.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file.h"
#include "platform/kernel/image.h"
#include "platform/kernel/launch.h"
#include "platform/kernel/thread.h"
#include "rt_cct/ragdollcct.h"
#include "system/launchargs.h"
#include "system/launchsettings.h"
#include "system/mainloops.h"
#include "system/startup.h"
#if !defined(HALDEN_FINAL)
#include "platform/net/net.h"
#endif

namespace {

// A host-mode image name: anything but the disc's boot image.
constexpr const char* kHostImageName = "d:\\halden.xbe";
constexpr uint32_t kResourceArenaSize = 8 * 1024 * 1024;
constexpr int32_t kCameraDepth = 32;
// Nobody watches a headless run: no point drawing faster than a screen.
constexpr int64_t kFrameRate = 60;

// The manager and the loops it runs, built by the start and gone at the stop.
struct ProgramRun {
    MainLoopManager* manager = nullptr;
    InitOnceMainLoop* initOnce = nullptr;
    DebugFEMainLoop* debugFE = nullptr;
    GameMainLoop* game = nullptr;
    FrontendMainLoop* frontend = nullptr;
    uint32_t firstFrame = 0;  // frames run before this start
};

ProgramRun g_run;


// The launch settings' side effects that must precede the host file
// system's record.
void ApplyLaunchSettings(const LaunchSettings& settings) {
    // The data drive is where the program was started from.
    platform::kernel::SetDriveRoot('D', ".");
#if !defined(HALDEN_FINAL)
    if (settings.hostLink) {
        platform::kernel::SetImageFileName(kHostImageName);
        platform::net::SetEnabled(true);
    }
#else
    (void)settings;
#endif
    platform::kernel::SetLaunchArguments(settings.numWords, settings.words);
}

void StartLoops() {
    g_run.firstFrame = GetFramesRun();
    g_run.manager = new MainLoopManager();
    const uint32_t initOnceId = MainLoopManager::IdFromName("InitOnceMainLoop");
    const uint32_t debugFEId = MainLoopManager::IdFromName("DebugFEMainLoop");
    const uint32_t gameId = MainLoopManager::IdFromName("GameMainLoop");
    const uint32_t frontendId = MainLoopManager::IdFromName("FrontendMainLoop");
    g_run.initOnce = new InitOnceMainLoop(debugFEId);
    g_run.debugFE = new DebugFEMainLoop(gameId);
    g_run.game = new GameMainLoop(debugFEId);
    g_run.frontend = new FrontendMainLoop(gameId);
    g_run.manager->Register(initOnceId, g_run.initOnce);
    g_run.manager->Register(debugFEId, g_run.debugFE);
    g_run.manager->Register(gameId, g_run.game);
    g_run.manager->Register(frontendId, g_run.frontend);
    g_run.manager->Start(initOnceId);
}

}  // namespace

// Whole milliseconds cut: a rounded-up sleep would end each frame late.
void ProgramPaceFrame(int64_t frameStart) {
    const int64_t share = platform::kernel::kClockUnitsPerSecond / kFrameRate;
    const int64_t left = share - (platform::kernel::ClockNow() - frameStart);
    const int64_t ms = left / platform::kernel::kClockUnitsPerMillisecond;
    if (ms > 0) platform::kernel::SleepWholeMilliseconds(static_cast<uint32_t>(ms));
}

bool ProgramStart(const LaunchSettings& settings) {
    ApplyLaunchSettings(settings);

    const HostFileSystemInfo& hostInfo = GetHostFileSystemInfo();
    // Never removed and never destroyed: assertions may fail until the very end.
    SetAssertHandler(new AssertHandler());
    SetAssertDialogAnswer(true, settings.assertAnswer);
    RagdollCCT::SetRoot(hostInfo.GetBootPath(), GetGlobalAllocator());
    InitReportChannels();
    for (uint32_t i = 0; i < settings.numErrors; ++i)
        ReportPrintf(REPORT_ERROR, "main: ignoring %s\n", settings.errors[i]);

    VideoParams video = {640, 480, 32, 1};
    if (IsFreshStart()) SetFreshStartFlag(1);

    if (!Startup(nullptr, kResourceArenaSize, &video, kCameraDepth, 0)) {
        ReportPrintf(REPORT_ERROR, "main: start-up failed\n");
        ShutdownReportChannels();
        return false;
    }
    ReportPrintf(REPORT_INFO, "main: start-up complete (%dx%dx%d)\n", static_cast<int>(video.width),
                 static_cast<int>(video.height), static_cast<int>(video.depth));
    InitArgumentsFromArray(static_cast<uint32_t>(settings.numWords - 1), settings.words + 1);
    StartLoops();
    return true;
}

bool ProgramFrame() {
    if (g_run.manager == nullptr) return false;
    const uint32_t before = GetFramesRun();
    const int64_t start = platform::kernel::ClockNow();
    const bool running = g_run.manager->Run();
    // A pass that only switched loops ran no frame and waits for none.
    if (GetFramesRun() != before) ProgramPaceFrame(start);
    return running;
}

uint32_t ProgramFrames() { return GetFramesRun() - g_run.firstFrame; }

uint32_t ProgramStop() {
    const uint32_t frames = ProgramFrames();
    Shutdown();
    delete g_run.frontend;
    delete g_run.game;
    delete g_run.debugFE;
    delete g_run.initOnce;
    delete g_run.manager;
    g_run = ProgramRun{};
    FreeArguments();
    ReportPrintf(REPORT_INFO, "main: shut down after %u frames\n", static_cast<unsigned>(frames));
    ShutdownReportChannels();
    return frames;
}
