// The program's entry point: the launch settings, the assert handler and the
// report channels, start-up, the four main loops run by the loop manager
// until a loop asks to quit, the frame limit is reached or a quit signal
// arrives, then shutdown.

#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "framework/core/macros/reportchannels.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "platform/kernel/file.h"
#include "platform/kernel/image.h"
#include "platform/kernel/launch.h"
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
constexpr uint32_t kFrameRateLimit = 60;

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

bool FrameLimitReached(uint32_t frames) {
    const TimingSystem* timing = TimingSystem::GetSingletonPtr();
    return frames != 0 && timing != nullptr && timing->GetFrameCount() >= frames;
}

}  // namespace

int main(int argc, char** argv) {
    static LaunchSettings settings;
    ParseLaunchSettings(argc, argv, &settings);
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
        return 1;
    }
    ReportPrintf(REPORT_INFO, "main: start-up complete (%dx%dx%d)\n", static_cast<int>(video.width),
                 static_cast<int>(video.height), static_cast<int>(video.depth));
    InitArgumentsFromArray(static_cast<uint32_t>(settings.numWords - 1), settings.words + 1);
    if (TimingSystem* timing = TimingSystem::GetSingletonPtr()) timing->SetFrameRateLimit(kFrameRateLimit);

    uint32_t frames = 0;
    {
        MainLoopManager manager;
        const uint32_t initOnceId = MainLoopManager::IdFromName("InitOnceMainLoop");
        const uint32_t debugFEId = MainLoopManager::IdFromName("DebugFEMainLoop");
        const uint32_t gameId = MainLoopManager::IdFromName("GameMainLoop");
        const uint32_t frontendId = MainLoopManager::IdFromName("FrontendMainLoop");
        auto* initOnce = new InitOnceMainLoop(debugFEId);
        auto* debugFE = new DebugFEMainLoop(gameId);
        auto* game = new GameMainLoop(debugFEId);
        auto* frontend = new FrontendMainLoop(gameId);
        manager.Register(initOnceId, initOnce);
        manager.Register(debugFEId, debugFE);
        manager.Register(gameId, game);
        manager.Register(frontendId, frontend);

        platform::kernel::InstallQuitSignals();
        manager.Start(initOnceId);
        // Frames end at a loop boundary only: a quit waits for the frame.
        while (manager.Run() && !FrameLimitReached(settings.frames) &&
               !platform::kernel::QuitRequested()) {
        }
        if (const TimingSystem* timing = TimingSystem::GetSingletonPtr()) frames = timing->GetFrameCount();
        Shutdown();
        delete frontend;
        delete game;
        delete debugFE;
        delete initOnce;
    }
    FreeArguments();
    ReportPrintf(REPORT_INFO, "main: shut down after %u frames\n", static_cast<unsigned>(frames));
    ShutdownReportChannels();
    return 0;
}
