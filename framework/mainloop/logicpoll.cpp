// The run modes, their chunks and the logic poll.
#include <cstdint>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gftime.h"

namespace {

CMsg NoMsg() {
    CMsg msg;
    msg.Id = nullptr;
    msg.Data = 0;
    return msg;
}

struct LogicPoll {
    bool enabled = true;
    CMsg preTick = NoMsg();
    CMsg tick = NoMsg();
    CMsg postTick = NoMsg();
    uint32_t tickCount = 0;
};

LogicPoll g_logic;

void SetCurrent(CRegisteredMsgs* preTick, CRegisteredMsgs* tick, CRegisteredMsgs* postTick) {
    g_logic.preTick.Id = preTick;
    g_logic.preTick.Data = 0;
    g_logic.tick.Id = tick;
    g_logic.tick.Data = 0;
    g_logic.postTick.Id = postTick;
    g_logic.postTick.Data = 0;
}

// Sends one of the current messages when it has an id and links, and adds
// its time to the statistics text when flag 3 asks.
void SendTimed(const CMsg& msg, const char* line) {
    const bool timed = GetSystemFlag(SYSTEM_FLAG_POLL_TIMINGS) != 0;
    const uint32_t start = timed ? GFTime::GetTime() : 0;
    if (msg.Id != nullptr) CEventHandler::SendMsgIfLinked(msg);
    if (timed) AddStatisticsText(line, static_cast<int>(GFTime::GetTime() - start));
}

void FrozenChunk(const _QvChunkHeaderInfo&, QvStream*) { MainLoop::Logic::SetFrozenMode(); }
void RunningChunk(const _QvChunkHeaderInfo&, QvStream*) { MainLoop::Logic::SetRunningMode(); }

}  // namespace

void RegisterLogicChunkHandlers() {
    StreamHandler::RegisterChunkHandler(SET_FROZEN_MODE_CHUNK_ID, FrozenChunk);
    StreamHandler::RegisterChunkHandler(SET_RUNNING_MODE_CHUNK_ID, RunningChunk);
}

void UnregisterLogicChunkHandlers() {
    StreamHandler::UnregisterChunkHandler(SET_FROZEN_MODE_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(SET_RUNNING_MODE_CHUNK_ID);
}

namespace MainLoop::Logic {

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
    SetCurrent(nullptr, nullptr, nullptr);
}

void SetEnabled(bool enabled) { g_logic.enabled = enabled; }
bool IsEnabled() { return g_logic.enabled; }
uint32_t GetTickCount() { return g_logic.tickCount; }
const CMsg& GetPreTickMsg() { return g_logic.preTick; }
const CMsg& GetTickMsg() { return g_logic.tick; }
const CMsg& GetPostTickMsg() { return g_logic.postTick; }

}  // namespace MainLoop::Logic

namespace MainLoop {
void ResetLogicPoll() { g_logic = LogicPoll{}; }
}  // namespace MainLoop

namespace QVS::Logic {

void Poll() {
    if (!g_logic.enabled) return;
    SendTimed(g_logic.preTick, "QVS::Logic::Poll msg_MsgPreTick %d\n");
    g_logic.tick.Data = g_logic.tickCount++;
    SendTimed(g_logic.tick, "QVS::Logic::Poll msg_MsgTick %d\n");
    SendTimed(g_logic.postTick, "QVS::Logic::Poll msg_MsgPostTick %d\n");
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
}

}  // namespace QVS::Logic
