#pragma once

// The services every frame needs, the frame itself and the shell's own
// editor commands.
//
// InitMainLoop brings the framework services up once, after the engine has
// started: time slicer, screen camera (the render camera), 2D toolkit,
// event-handler system, stream handler and stream manager, resource
// handlers, system, logic and render messages, the debug tools' display,
// the editor link (host-mode fresh starts only) and the game services.
// ShutdownMainLoop takes them down in its own fixed order.
//
// RunFrame runs one frame: the phases "PreSim" (editor link poll, system
// tick), "Sim" (logic poll), "Render" (render poll) and "PostRender", each
// bracketed by the timing system, whatever the polls' switches say.
//
// Editor commands: 0x70B starts the game systems (both polls on,
// "iMsgStartSystem", and again after every entity the sim manager adds until
// 0x70C), 0x70C stops them, 0x700 resets the level state and 0x71D
// re-initialises the current loop with the chunk.
//
// Main thread only.

#include <cstdint>

enum : uint32_t {
    START_SYSTEM_CHUNK_ID = 0x70B,
    STOP_SYSTEM_CHUNK_ID = 0x70C,
    RESET_CHUNK_ID = 0x700,
    REINIT_MAINLOOP_CHUNK_ID = 0x71D,
};

struct QvCamera;

void InitMainLoop(int32_t width, int32_t height, int32_t depth);
void ShutdownMainLoop();
void RunFrame();

// Deletes what linked itself to "iMsgDeleteEventHandler", the sim manager's
// entities that are not flagged to stay, and every unheld resource.
void ResetLevelState();

// Whether the editor link is used: a fresh start in host mode (Debug and
// Release only).
bool UsesEditorLink();

// The editor start flag: set by 0x70B, cleared by 0x70C.
bool IsEditorSystemStarted();

// The screen camera made by InitMainLoop; null outside.
QvCamera* GetScreenCamera();

// The processor's time-stamp counter: the virtual cycle counter.
uint64_t ReadTimeStampCounter();
