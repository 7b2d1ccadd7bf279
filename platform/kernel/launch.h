#pragma once

// How the program was launched, and a request to stop it from outside.
//
// Launch data: what the launcher handed the program. The process's own
// arguments (after the program name) become launch data of type 3, a
// command line whose words are separated by single blanks; with no
// arguments there is no launch data. Set once by main before anything reads
// it; any thread may read it afterwards.
//
// Quit request: SIGINT and SIGTERM only set a flag once the handlers are
// installed; the program looks at it at a safe point (a frame boundary).

#include <cstdint>

namespace platform::kernel {

enum : uint32_t {
    LAUNCH_DATA_TYPE_COMMAND_LINE = 3,
    // The command line's longest text, terminator included.
    LAUNCH_DATA_MAX_SIZE = 3072,
};

struct LaunchData {
    uint32_t type;
    char text[LAUNCH_DATA_MAX_SIZE];
};

// Builds the launch data from the process's argv (argv[0] is skipped); a
// text that would not fit is cut at the last whole word. count 0: none.
void SetLaunchArguments(int count, const char* const* arguments);
// False when there is no launch data; else fills `data`.
bool GetLaunchInfo(LaunchData* data);

// SIGINT and SIGTERM set the quit request from now on.
void InstallQuitSignals();
bool QuitRequested();
// Test support and the signal handlers.
void SetQuitRequested(bool requested);

}  // namespace platform::kernel
