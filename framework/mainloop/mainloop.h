#pragma once

// The frame's heartbeat. Every frame is a fixed sequence of broadcast
// messages: the system tick, then the logic poll (the pre-tick, tick and
// post-tick messages of the run mode, then the destruction of the handlers
// marked for deletion), then the render poll (pre-render, the render
// messages with the camera to draw into, once per split-screen viewport,
// pre-show-raster, the time slicer's share of the frame and the camera's
// raster shown). Nothing is called directly: whatever ticks or draws links
// itself to these messages.
//
// Also here: the system messages, the current render camera, the host's
// camera and run-mode chunks (0x703, 0x706-0x709, 0x718) and the world
// membership forwarders of CLevel.
//
// The messages, the run modes and the current render camera are the main
// loop's low part (mainloop.cpp), which anything may use; the polls and the
// chunk handlers sit above the camera framework (logicpoll.cpp,
// renderpoll.cpp), so only the frame's owner calls them.
//
// Main thread only. The polls allocate nothing.

#include <cstdint>

#include "framework/core/eventhandler/eventhandler.h"

struct QvCamera;

enum : uint32_t {
    NEW_CAMERA_MATRIX_CHUNK_ID = 0x703,
    SET_FROZEN_MODE_CHUNK_ID = 0x706,
    SET_RUNNING_MODE_CHUNK_ID = 0x707,
    ENABLE_DIRECTORS_CAMERA_CHUNK_ID = 0x708,
    DISABLE_DIRECTORS_CAMERA_CHUNK_ID = 0x709,
    REQUEST_CAMERA_MATRIX_CHUNK_ID = 0x718,

    // Sixteen matrix words and the horizontal field of view.
    NEW_CAMERA_MATRIX_PAYLOAD = 68,

    SYSTEM_FLAG_POLL_TIMINGS = 3,
    SYSTEM_FLAG_DIRECTORS_CAMERA = 7,
    SYSTEM_FLAG_WARNING_BOX = 17,
};

extern CEventId iMsgStartSystem;
extern CEventId iMsgStopSystem;
extern CEventId iMsgSystemTick;

extern CEventId iMsgSetRunningMode;
extern CEventId iMsgSetPausedMode;
extern CEventId iMsgSetFrozenMode;
extern CEventId iMsgRunningPreTick;
extern CEventId iMsgRunningTick;  // data: the logic tick counter
extern CEventId iMsgRunningPostTick;
extern CEventId iMsgPausedPreTick;
extern CEventId iMsgPausedTick;  // data: the logic tick counter
extern CEventId iMsgPausedPostTick;

extern CEventId iMsgPreRender;
extern CEventId iMsgDoRender;                // data: the camera to draw into
extern CEventId iMsgDoRenderFullScreen;      // data: the current camera
extern CEventId iMsgDoRenderDirectorsCamera; // data: the current camera
extern CEventId iMsgPreShowRaster;           // data: the current camera
extern CEventId iMsg_SetEnableDirectorsCamera;
extern CEventId iMsg_SetDisableDirectorsCamera;
extern CEventId iMsgRequestCurrentCameraMatrix;

// iMsgStartSystem, iMsgStopSystem, iMsgSystemTick; unregistered in reverse.
void RegisterSystemMessages();
void UnRegisterSystemMessages();
// Sends iMsgSystemTick (data 0) when linked.
void SendSystemTick();

// The nine logic messages, registered and unregistered in the same order.
void RegisterLogicMessages();
void UnRegisterLogicMessages();
// 0x706 selects the frozen mode, 0x707 the running mode.
void RegisterLogicChunkHandlers();
void UnregisterLogicChunkHandlers();

// The eight render messages, registered and unregistered in the same order.
void RegisterRenderMessages();
void UnRegisterRenderMessages();

namespace MainLoop {

namespace Logic {
// Each sends its set-mode message first (receivers still see the old
// current messages), then switches; the switch counts from the next poll.
void SetRunningMode();
void SetPausedMode();
void SetFrozenMode();  // no messages at all
void SetEnabled(bool enabled);
bool IsEnabled();
// Logic polls made while enabled, in every mode.
uint32_t GetTickCount();
// The current pre-tick, tick and post-tick messages (ids null when frozen).
const CMsg& GetPreTickMsg();
const CMsg& GetTickMsg();
const CMsg& GetPostTickMsg();
// The logic poll's own: the tick counter the tick message carries, and the
// mode back to none at a reset.
void SetTickData(uintptr_t data);
void ResetRunMode();
}  // namespace Logic

namespace Render {
QvCamera* GetCamera();
void SetCamera(QvCamera* camera);
void SetEnabled(bool enabled);
bool IsEnabled();
// Render polls made while enabled.
uint32_t GetFrameCount();
// The render poll's own: one more frame counted, and the count back to 0.
void CountFrame();
void ResetFrameCount();
// 0x703 camera matrix, 0x708 and 0x709 directors camera on and off,
// 0x718 camera-matrix request.
void RegisterChunkHandlers();
void UnregisterChunkHandlers();
}  // namespace Render

// Both polls back to their program-start state: enabled, counters 0, no
// current messages, no camera.
void ResetPolls();

}  // namespace MainLoop

namespace QVS {
namespace Logic {
// One logic tick: the run mode's three messages, then the handlers marked
// for deletion are destroyed. Nothing while disabled.
void Poll();
}  // namespace Logic
namespace Render {
// One render frame. While disabled only the time slicer runs.
void Poll();
}  // namespace Render
}  // namespace QVS
