#pragma once

// The program's run in three steps, so that a benchmark drives the very
// frames the program runs: start-up from the launch settings (the data
// drive, the assert handler, the report channels, the engine and the game's
// four main loops, starting with the one-time initialisation loop), one pass
// of the main-loop manager at a time, and shutdown in reverse.
//
// A run with a window (the launch settings' -window, or a display being
// there) also shows each presented frame in a desktop window, takes the
// host's controllers and keyboard as the pads and the debug keyboard (the
// data root's "keys.txt" may remap the keys) and plays the sound on the
// host's output; closing the window ends the run at the next frame. Without
// a window nothing of the desktop is touched.
//
// Main thread only, once per process: the assert handler stays installed to
// the very end. The data root is the working directory.

#include <cstdint>

struct LaunchSettings;
namespace platform::gfx {
class WindowSink;
}

// Starts everything; the settings must outlive the run (the argument words
// are kept). False after a reported failure, with nothing left running.
bool ProgramStart(const LaunchSettings& settings);

// One pass of the main-loop manager (one frame once the loops run), paced
// to 60 frames a second on the kernel clock: a pass that ran a frame sleeps
// out the rest of its share in whole milliseconds. False when a loop asks
// to quit. Only between a successful start and the stop. Unpaced, nothing
// sleeps, so a manual clock stands still: a test runs a level's load so,
// which takes more or fewer frames from run to run, for the level's first
// tick to come at the same game time in every run.
bool ProgramFrame(bool paced = true);

// Sleeps out the rest of a frame begun at `frameStart` (kernel clock units)
// to its 60th of a second, in whole milliseconds.
void ProgramPaceFrame(int64_t frameStart);

// Whether the run found that it cannot go on: the archive refused, the
// front end's own data refused or the level's shared streams failed, said
// once with the file and the reason. A
// headless run then ends (ProgramFrame answers false); a run with a window
// shows the report instead of the frames until it is closed. Kept after the
// stop, for the program's exit status.
bool ProgramFailed();

// The frames ended since the start, in every configuration.
uint32_t ProgramFrames();

// The window the frames are shown in; null in a headless run.
platform::gfx::WindowSink* ProgramWindow();

// Stops what ProgramStart started and reports the shutdown; answers the
// frames run.
uint32_t ProgramStop();
