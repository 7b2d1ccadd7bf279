// The main loop's messages and the current render camera: the low part of
// the main loop, which everything that ticks or draws may use. The polls that
// send these messages live above the camera framework.
#include "framework/mainloop/mainloop.h"

#include "framework/mainloop/messagetable.h"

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

QvCamera* g_renderCamera = nullptr;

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
void UnRegisterSystemMessages() { UnRegisterMessageTable(kSystemMessages, true); }

void SendSystemTick() { CEventHandler::SendMsgIfLinked(CMsg(iMsgSystemTick, uintptr_t{0})); }

void RegisterLogicMessages() { RegisterMessageTable(kLogicMessages); }
void UnRegisterLogicMessages() { UnRegisterMessageTable(kLogicMessages, false); }

void RegisterRenderMessages() { RegisterMessageTable(kRenderMessages); }
void UnRegisterRenderMessages() { UnRegisterMessageTable(kRenderMessages, false); }

namespace MainLoop::Render {

QvCamera* GetCamera() { return g_renderCamera; }
void SetCamera(QvCamera* camera) { g_renderCamera = camera; }

}  // namespace MainLoop::Render
