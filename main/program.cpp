// The program's start-up, frames and shutdown.

#include "main/program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "framework/core/macros/reportchannels.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/mainloop/mainloopservices.h"
#include "main/loadfailure.h"
#include "platform/gfx/softdevice.h"
#include "platform/gfx/windowsink.h"
#include "platform/input/hostinput.h"
#include "platform/input/padscript.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file.h"
#include "platform/kernel/image.h"
#include "platform/kernel/launch.h"
#include "platform/kernel/thread.h"
#include "platform/sound/sound.h"
#include "system/launchargs.h"
#include "system/launchsettings.h"
#include "system/mainloops.h"
#include "system/startup.h"
#if !defined(HALDEN_FINAL)
#include "platform/net/net.h"
#include "framework/toolkits/luadebugger/luadebuggercommunications.h"
#include "rt_cct/symbollookup.h"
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

// The desktop side of a run with a window: the window the frames go to and
// the title that says where the keys go.
struct HostRun {
    std::unique_ptr<platform::gfx::WindowSink> window;
    bool debugKeyboard = false;
};

HostRun g_host;

// The run's failure once one is found.
std::string g_failure;

// Said once; a window shows it from then on in place of the frames, until
// the person closes it (or the frame limit ends the run).
void Fail(const std::string& failure) {
    g_failure = failure;
    ReportPrintf(REPORT_ERROR, "main: %s\n", failure.c_str());
    if (g_host.window != nullptr)
        g_host.window->ShowReport({"Halden cannot run", failure, "Close the window to quit."});
}

constexpr char kKeyMapFile[] = "keys.txt";
constexpr const char* kTitles[2] = {"Halden (keys: pad)", "Halden (keys: debug keyboard)"};

bool DisplayThere() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// A whole file from the data root, or false when it will not read.
bool ReadWholeFile(const char* path, std::string* text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text->append(block, n);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// The keyboard pad's map: the defaults, then the data root's map file when
// there is one.
platform::input::KeyMap LoadKeyMap() {
    platform::input::KeyMap map = platform::input::DefaultKeyMap();
    std::string text;
    if (!ReadWholeFile(kKeyMapFile, &text)) return map;
    std::vector<std::string> reports;
    platform::input::ApplyKeyMapText(kKeyMapFile, text.data(), text.size(), &map, &reports);
    for (const std::string& report : reports)
        ReportPrintf(REPORT_WARNING, "main: %s (line skipped)\n", report.c_str());
    return map;
}

// Whether this run shows a window. Chosen before start-up, because the
// sound device's host output is set before the sound system opens it.
bool WantsWindow(const LaunchSettings& settings) {
    switch (settings.display) {
        case LaunchDisplay::kWindow: return true;
        case LaunchDisplay::kHeadless: return false;
        case LaunchDisplay::kAuto: return DisplayThere();
    }
    return false;
}

void PumpHost();

void StartHost(const LaunchSettings& settings) {
    std::string why = "no display";
    platform::gfx::WindowOptions options;
    options.title = kTitles[0];
    options.scale = settings.scale;
    // Without a display SDL would fall back on drivers that open nothing a
    // person sees (and some complain on the way); one named in
    // SDL_VIDEODRIVER is the caller's choice.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (DisplayThere() || (driver != nullptr && *driver != '\0'))
        g_host.window = platform::gfx::WindowSink::Open(options, &why);
    if (g_host.window == nullptr) {
        ReportPrintf(REPORT_INFO, "main: no window (%s); running headless\n", why.c_str());
        platform::sound::SetHostOutput(false);
        return;
    }
    if (platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice())
        device->SetFrameSink(g_host.window.get());
    // An assert dialog holds the frames: it keeps the window's keys and its
    // close served itself.
    SetAssertDialogHostPump(PumpHost);
    const platform::input::KeyMap map = LoadKeyMap();
    if (!platform::input::StartHostInput(&map, &why))
        ReportPrintf(REPORT_INFO, "main: no host controllers or keyboard (%s)\n", why.c_str());
    ReportPrintf(REPORT_INFO, "main: window of %ux%u at scale %u\n", 640u * g_host.window->Scale(),
                 480u * g_host.window->Scale(), g_host.window->Scale());
}

// The pad script goes onto the virtual pads before the first frame polls
// them; a script that will not read is left out whole and the run goes on.
void StartPadScript(const char* path) {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        ReportPrintf(REPORT_ERROR, "main: pad script %s will not read; running without it\n", path);
        return;
    }
    std::vector<platform::input::PadScriptLine> lines;
    std::string why;
    if (!platform::input::ParsePadScriptText(path, text.data(), text.size(), &lines, &why)) {
        ReportPrintf(REPORT_ERROR, "main: bad pad script line %s; running without the script\n", why.c_str());
        return;
    }
    platform::input::PlayPadScript(lines);
    ReportPrintf(REPORT_INFO, "main: playing pad script %s (%u lines)\n", path, static_cast<unsigned>(lines.size()));
}

void PumpHost() {
    if (g_host.window == nullptr) return;
    platform::input::PumpHostInput();  // a closed window asks to quit
    // One destroyed from outside ends the run the same way.
    if (g_host.window->Gone() && !platform::kernel::QuitRequested()) {
        ReportPrintf(REPORT_INFO, "main: the window was destroyed; shutting down\n");
        platform::kernel::SetQuitRequested(true);
    }
    const bool debugKeyboard = platform::input::IsDebugKeyboardOn();
    if (debugKeyboard != g_host.debugKeyboard) {
        g_host.debugKeyboard = debugKeyboard;
        g_host.window->SetTitle(kTitles[debugKeyboard ? 1 : 0]);
    }
}

void StopHost() {
    if (g_host.window == nullptr) return;
    SetAssertDialogHostPump(nullptr);
    platform::input::StopHostInput();
    if (platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice()) device->SetFrameSink(nullptr);
    g_host = HostRun{};
}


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
    LuaDebuggerCommunications::SetEnabled(settings.luaDebug);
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

    // Never removed and never destroyed: assertions may fail until the very end.
    SetAssertHandler(new AssertHandler());
    SetAssertDialogAnswer(settings.assertAnswerGiven, settings.assertAnswer);
#if !defined(HALDEN_FINAL)
    SymbolLookupInit(GetHostFileSystemInfo().GetBootPath(), GetGlobalAllocator());
#endif
    InitReportChannels();
    g_failure.clear();
    for (uint32_t i = 0; i < settings.numErrors; ++i)
        ReportPrintf(REPORT_ERROR, "main: ignoring %s\n", settings.errors[i]);

    const bool window = WantsWindow(settings);
    platform::sound::SetHostOutput(window && settings.hostSound);

    VideoParams video = {640, 480, 32, 1};
    if (IsFreshStart()) SetFreshStartFlag(1);

    if (!Startup(nullptr, kResourceArenaSize, &video, kCameraDepth, 0)) {
        ReportPrintf(REPORT_ERROR, "main: start-up failed\n");
        ShutdownReportChannels();
        return false;
    }
    ReportPrintf(REPORT_INFO, "main: start-up complete (%dx%dx%d)\n", static_cast<int>(video.width),
                 static_cast<int>(video.height), static_cast<int>(video.depth));
    if (window) StartHost(settings);
    if (settings.padScript != nullptr) StartPadScript(settings.padScript);
    InitArgumentsFromArray(static_cast<uint32_t>(settings.numWords - 1), settings.words + 1);
    StartLoops();
    const std::string archive = FindArchiveFailure();
    if (!archive.empty()) Fail(archive);
    return true;
}

bool ProgramFrame(bool paced) {
    if (g_run.manager == nullptr) return false;
    // Nobody sees a headless run's failure: it ends at once.
    if (!g_failure.empty() && g_host.window == nullptr) return false;
    const uint32_t before = GetFramesRun();
    const int64_t start = platform::kernel::ClockNow();
    PumpHost();
    const bool running = g_run.manager->Run();
    // A pass that only switched loops ran no frame and waits for none.
    if (paced && GetFramesRun() != before) ProgramPaceFrame(start);
    if (g_failure.empty()) {
        const std::string load = FindLoadFailure(g_run.frontend);
        if (!load.empty()) Fail(load);
    }
    return running && (g_failure.empty() || g_host.window != nullptr);
}

bool ProgramFailed() { return !g_failure.empty(); }

uint32_t ProgramFrames() { return GetFramesRun() - g_run.firstFrame; }

platform::gfx::WindowSink* ProgramWindow() { return g_host.window.get(); }

uint32_t ProgramStop() {
    const uint32_t frames = ProgramFrames();
    Shutdown();
    StopHost();
    platform::sound::SetHostOutput(false);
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
