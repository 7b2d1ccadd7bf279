// The main loop's messages, the run modes and the current render camera: the
// low part of the main loop, which everything that ticks or draws may use.
// The polls that send these messages live above the camera framework.
#include "framework/mainloop/mainloop.h"

#include "framework/mainloop/messagetable.h"

// Holds the message ids the rest of the program links to, the tables that register them, and the
// state the polls read: the current run mode, the render camera and the frame count. A mode switch
// announces itself with a message, then stores three message ids; the logic poll fetches them
// through the getters and sends them. The tables must be registered before a mode is set, because
// the switch copies the ids as they are at that moment.
CEventId iMsgStartSystem;
CEventId iMsgStopSystem;
CEventId iMsgSystemTick;

CEventId iMsgSetRunningMode;
CEventId iMsgSetPausedMode;
CEventId iMsgSetFrozenMode;
CEventId iMsgRunningPreTick;
CEventId iMsgRunningTick;
CEventId iMsgRunningPostTick;
CEventId iMsgPausedPreTick;
CEventId iMsgPausedTick;
CEventId iMsgPausedPostTick;

CEventId iMsgPreRender;
CEventId iMsgDoRender;
CEventId iMsgDoRenderFullScreen;
CEventId iMsgDoRenderDirectorsCamera;
CEventId iMsgPreShowRaster;
CEventId iMsg_SetEnableDirectorsCamera;
CEventId iMsg_SetDisableDirectorsCamera;
CEventId iMsgRequestCurrentCameraMatrix;

namespace {

// A borrowed pointer, null until SetCamera is called; nothing here creates or destroys the camera.
QvCamera* g_renderCamera = nullptr;

// Both fields are set by hand so that a fresh RunMode has null ids, the state the logic poll takes
// as nothing to send.
CMsg NoMsg() {
    CMsg msg;
    msg.Id = nullptr;
    msg.Data = 0;
    return msg;
}

// The run mode is the three messages the logic poll sends; none while frozen.
struct RunMode {
    CMsg preTick = NoMsg();
    CMsg tick = NoMsg();
    CMsg postTick = NoMsg();
};

RunMode g_runMode;

// Replaces all three ids together, so the messages of two modes are never mixed in the stored
// state. Data goes back to 0 as well, and SetTickData must fill the tick's counter again before it
// is sent.
void SetCurrent(CRegisteredMsgs* preTick, CRegisteredMsgs* tick, CRegisteredMsgs* postTick) {
    g_runMode.preTick.Id = preTick;
    g_runMode.preTick.Data = 0;
    g_runMode.tick.Id = tick;
    g_runMode.tick.Data = 0;
    g_runMode.postTick.Id = postTick;
    g_runMode.postTick.Data = 0;
}

// Each row pairs the id to fill with its registered name and the type name of its data, null when
// it carries none.
const MessageSpec kSystemMessages[] = {
    {&iMsgStartSystem, "iMsgStartSystem", nullptr},
    {&iMsgStopSystem, "iMsgStopSystem", nullptr},
    {&iMsgSystemTick, "iMsgSystemTick", nullptr},
};

const MessageSpec kLogicMessages[] = {
    {&iMsgSetRunningMode, "iMsgSetRunningMode", nullptr},
    {&iMsgSetPausedMode, "iMsgSetPausedMode", nullptr},
    {&iMsgSetFrozenMode, "iMsgSetFrozenMode", nullptr},
    {&iMsgRunningPreTick, "iMsgRunningPreTick", nullptr},
    {&iMsgRunningTick, "iMsgRunningTick", "QvUInt32"},
    {&iMsgRunningPostTick, "iMsgRunningPostTick", nullptr},
    {&iMsgPausedPreTick, "iMsgPausedPreTick", nullptr},
    {&iMsgPausedTick, "iMsgPausedTick", "QvUInt32"},
    {&iMsgPausedPostTick, "iMsgPausedPostTick", nullptr},
};

const MessageSpec kRenderMessages[] = {
    {&iMsgPreRender, "iMsgPreRender", nullptr},
    {&iMsgDoRender, "iMsgDoRender", "QvCamera*"},
    {&iMsgDoRenderFullScreen, "iMsgDoRenderFullScreen", "QvCamera*"},
    {&iMsgDoRenderDirectorsCamera, "iMsgDoRenderDirectorsCamera", "QvCamera*"},
    {&iMsgPreShowRaster, "iMsgPreShowRaster", "QvCamera*"},
    {&iMsg_SetEnableDirectorsCamera, "iMsg_SetEnableDirectorsCamera", nullptr},
    {&iMsg_SetDisableDirectorsCamera, "iMsg_SetDisableDirectorsCamera", nullptr},
    {&iMsgRequestCurrentCameraMatrix, "iMsgRequestCurrentCameraMatrix", "QvUInt32 InstanceID"},
};

}  // namespace

void RegisterSystemMessages() { RegisterMessageTable(kSystemMessages); }
// The true asks for reverse order, unlike the logic and render tables, which pass false.
void UnRegisterSystemMessages() { UnRegisterMessageTable(kSystemMessages, true); }

void SendSystemTick() { CEventHandler::SendMsgIfLinked(CMsg(iMsgSystemTick, uintptr_t{0})); }

void RegisterLogicMessages() { RegisterMessageTable(kLogicMessages); }
void UnRegisterLogicMessages() { UnRegisterMessageTable(kLogicMessages, false); }

void RegisterRenderMessages() { RegisterMessageTable(kRenderMessages); }
void UnRegisterRenderMessages() { UnRegisterMessageTable(kRenderMessages, false); }

namespace MainLoop::Logic {

// The announcement goes out before the ids change. If a receiver switches the mode itself, this
// outer call still stores its own ids last and wins.
void SetRunningMode() {
    CEventHandler::SendMsgIfLinked(CMsg(iMsgSetRunningMode, uintptr_t{0}));
    SetCurrent(GetMsgId(iMsgRunningPreTick), GetMsgId(iMsgRunningTick), GetMsgId(iMsgRunningPostTick));
}

void SetPausedMode() {
    CEventHandler::SendMsgIfLinked(CMsg(iMsgSetPausedMode, uintptr_t{0}));
    SetCurrent(GetMsgId(iMsgPausedPreTick), GetMsgId(iMsgPausedTick), GetMsgId(iMsgPausedPostTick));
}

void SetFrozenMode() {
    CEventHandler::SendMsgIfLinked(CMsg(iMsgSetFrozenMode, uintptr_t{0}));
    // With null ids the logic poll sends nothing, yet it still counts ticks and deletes marked
    // handlers.
    SetCurrent(nullptr, nullptr, nullptr);
}

// These return references to the live state, so a mode switch shows through a reference already
// held.
const CMsg& GetPreTickMsg() { return g_runMode.preTick; }
const CMsg& GetTickMsg() { return g_runMode.tick; }
const CMsg& GetPostTickMsg() { return g_runMode.postTick; }
// Only the tick message carries the counter; the pre-tick and post-tick data stay 0.
void SetTickData(uintptr_t data) { g_runMode.tick.Data = data; }
// Unlike SetFrozenMode, this clears the ids without sending a message.
void ResetRunMode() { g_runMode = RunMode{}; }

}  // namespace MainLoop::Logic

namespace MainLoop::Render {

QvCamera* GetCamera() { return g_renderCamera; }
void SetCamera(QvCamera* camera) { g_renderCamera = camera; }

// Kept here, below the polls, so that the debug tools' statistics can read it.
uint32_t g_renderFrameCount = 0;
uint32_t GetFrameCount() { return g_renderFrameCount; }
// The counter is unsigned and wraps to 0 after its largest value.
void CountFrame() { ++g_renderFrameCount; }
void ResetFrameCount() { g_renderFrameCount = 0; }

}  // namespace MainLoop::Render
