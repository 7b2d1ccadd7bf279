// The program's entry point: the launch settings, start-up, frames until a
// loop asks to quit, the frame limit is reached or a quit signal arrives,
// then shutdown.

#include "main/program.h"
#include "platform/kernel/launch.h"
#include "system/launchsettings.h"

int main(int argc, char** argv) {
    static LaunchSettings settings;
    ParseLaunchSettings(argc, argv, &settings);
    if (!ProgramStart(settings)) return 1;

    platform::kernel::InstallQuitSignals();
    // Frames end at a loop boundary only: a quit waits for the frame.
    while (ProgramFrame() && (settings.frames == 0 || ProgramFrames() < settings.frames) &&
           !platform::kernel::QuitRequested()) {
    }
    ProgramStop();
    return 0;
}
