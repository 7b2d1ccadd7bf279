#pragma once

// The console's built-in commands HELP, Show, Timing (consoletiming.h), Cap
// (the frame-rate cap) and CpuGpu, and the overlay pass that draws the commands' display
// functions and the retained display strings over the picture. Handlers
// have the ConsoleCommandHandler signature and answer what the command
// made of its words. Main thread only.

#include <cstdint>

#include "framework/modules/console/consoleregistry.h"
#include "framework/modules/console/consoletiming.h"

struct QvCamera;

bool ConsoleHelpCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleHelpHelp(ConsoleOutput& out);
// Show on/off: userData is the overlay flag (a bool).
bool ConsoleShowCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleShowHelp(ConsoleOutput& out);
bool ConsoleCapFramerateCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleCapFramerateDisplay(QvCamera* camera, void* userData);
bool ConsoleCapFramerateHelp(ConsoleOutput& out);

// The overlay flag Show sets; on at start.
bool* GetConsoleOverlayFlag();

// CpuGpu: off (0), on (1, two lines of current times) or full (2, current
// and peak lines), as a right-aligned yellow retained display over the
// frame timing slots.
struct CpuGpuState {
    uint8_t mode;
};
bool ConsoleCpuGpuCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleCpuGpuHelp(ConsoleOutput& out);
int ConsoleCpuGpuLine(QvCamera* camera, int line, void* userData, char* buffer, uint32_t size);
// Mode 0, then CpuGpu and the shortcut Alt+F1 -> "CpuGpu next\r".
void RegisterCpuGpuCommand();
// The shortcut, the command and the display it shows.
void UnregisterCpuGpuCommand();
const CpuGpuState& GetCpuGpuState();

// The debug console's commands, registered by its constructor and removed
// by its destructor in reverse: HELP, the shortcut F1 -> "HELP\r", Show,
// Video, EndVideo, Timing, Cap.
void RegisterDebugConsoleCommands();
void UnregisterDebugConsoleCommands();

// The overlay's line height and text scale for `totalLines` retained lines:
// 0.044 and 0.6 for at most 20, shrunk in proportion to fit 0.88 above that.
void ConsoleOverlayMetrics(int32_t totalLines, float* pLineHeight, float* pScale);
// The overlay pass on the camera: while the overlay flag is on, every
// command's display function in key order, then the retained blocks in the
// top right corner through the font manager (nothing without one).
void ConsoleRenderOverlay(QvCamera* camera);
