// The program's entry point: the launch settings, start-up, frames until a
// loop asks to quit, the frame limit is reached or a quit signal arrives,
// then shutdown.

#include <cstdio>

#include "main/program.h"
#include "platform/kernel/launch.h"
#include "system/launchsettings.h"

int main(int argc, char** argv) {
    // Reports go to standard error as they are made; the libraries' own
    // lines go to standard output. Line by line, a log taken of both keeps
    // the order in which things happened.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static LaunchSettings settings;
    ParseLaunchSettings(argc, argv, &settings);
    if (settings.refused) {
        for (uint32_t i = 0; i < settings.numErrors; ++i) std::fprintf(stderr, "main: %s\n", settings.errors[i]);
        std::fprintf(stderr, "main: bad launch words; nothing started\n");
        return 2;
    }
    // Before the start: a stop asked for while it runs ends the run in
    // order at the first frame's boundary.
    platform::kernel::InstallQuitSignals();
    if (!ProgramStart(settings)) return 1;

    // Frames end at a loop boundary only: a quit waits for the frame.
    while (ProgramFrame() && (settings.frames == 0 || ProgramFrames() < settings.frames) &&
           !platform::kernel::QuitRequested()) {
    }
    ProgramStop();
    return ProgramFailed() ? 3 : 0;
}
