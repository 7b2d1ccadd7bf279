#pragma once

// The services every frame needs, the frame itself and the shell's own
// editor commands.
//
// InitMainLoop brings the framework services up once, after the engine has
// started: time slicer, screen camera (the render camera), 2D toolkit,
// event-handler system, stream handler and stream manager, resource
// handlers, system, logic and render messages, the debug tools' display,
// the editor link (host-mode fresh starts only) and the game services.
// ShutdownMainLoop takes them down in its own fixed order. Both walk the one
// table of steps below.
//
// The game services live above the framework: the shell registers their
// create and destroy steps before InitMainLoop; unregistered, the step does
// nothing.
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

// The game services' create and destroy steps: created after every step but
// the editor link's menu, destroyed before any. Null for either: that half
// does nothing. They stay registered until replaced.
typedef void (*GameServicesStepFn)();
void SetGameServicesSteps(GameServicesStepFn create, GameServicesStepFn destroy);

// The main loop's services, one step each, in the order they start. Some
// steps have nothing to start (they only stop) or nothing to stop.
enum class MainLoopStep : uint8_t {
    TimeSlicer,
    HostFileSystem,       // fixes the host file system's mode; no stop
    ScreenCamera,         // made at the mode's size, the render camera
    Toolkit2D,            // opened on the render camera, unit metric
    EventHandlers,
    SendMessageChunks,
    EntityCallback,       // the sim manager's entity-added callback
    StudioStreamVersion,
    StreamManager,
    StreamLoads,          // stops the loading streams; no start
    Resources,            // resource handlers and asset chunks
    Clumps,
    SystemMessages,
    LogicMessages,        // logic messages, chunks and the running mode
    RenderMessages,       // render messages and chunks
    DebugTools,           // the debug tools' display
    FirstRenders,         // system flag 2 and two render polls; no stop
    EditorLink,           // host-mode fresh starts only
    EditorCommands,       // the shell's editor commands
    GameServices,         // as registered
    EditorLinkMenu,       // host-mode fresh starts only; no stop
    LevelObjects,         // deletes what linked to "iMsgDeleteEventHandler"; no start
    Count
};

// Asked before each step of a walk that has something to do in it: true
// takes the step, false passes it over. A caller may run a stand-in of its
// own at that point (a test's own screen camera).
typedef bool (*MainLoopStepFilter)(MainLoopStep step, void* context);

// The two walks InitMainLoop and ShutdownMainLoop make with every step taken.
// The stop order is the shell's own, not the reverse of the start order. A
// stop walk takes down what its start walk brought up: give both the same
// choices.
void StartMainLoopSteps(int32_t width, int32_t height, int32_t depth, MainLoopStepFilter filter,
                        void* context);
void StopMainLoopSteps(MainLoopStepFilter filter, void* context);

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

// Frames RunFrame has ended since the program started, in every configuration.
uint32_t GetFramesRun();

// The processor's time-stamp counter: the virtual cycle counter.
uint64_t ReadTimeStampCounter();
