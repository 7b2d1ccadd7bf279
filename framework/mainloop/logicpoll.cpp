// The run modes' chunks and the logic poll.
#include <cstdint>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gftime.h"

namespace {

// Runs one logic tick by sending the current run mode's three messages in order and then
// destroying the handlers marked for deletion. The messages belong to the run mode and are fetched
// anew before each send, while the enabled flag and the tick counter are held here. Stream chunks
// can switch the mode between frozen and running.
struct LogicPoll {
    bool enabled = true;
    uint32_t tickCount = 0;
};

LogicPoll g_logic;

// Sends one of the current messages when it has an id and links, and adds
// its time to the statistics text when flag 3 asks.
void SendTimed(const CMsg& msg, const char* line) {
    // The flag is read once, so a handler that changes it during the send cannot leave a start
    // time without its matching print.
    const bool timed = GetSystemFlag(SYSTEM_FLAG_POLL_TIMINGS) != 0;
    const uint32_t start = timed ? GFTime::GetTime() : 0;
    // A frozen mode has null ids, so nothing is sent.
    if (msg.Id != nullptr) CEventHandler::SendMsgIfLinked(msg);
    if (timed) DebugStatsPrintf(line, static_cast<int>(GFTime::GetTime() - start));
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

void SetEnabled(bool enabled) { g_logic.enabled = enabled; }
bool IsEnabled() { return g_logic.enabled; }
uint32_t GetTickCount() { return g_logic.tickCount; }

}  // namespace MainLoop::Logic

namespace MainLoop {
void ResetLogicPoll() {
    g_logic = LogicPoll{};
    Logic::ResetRunMode();
}
}  // namespace MainLoop

namespace QVS::Logic {

void Poll() {
    if (!g_logic.enabled) return;
    SendTimed(MainLoop::Logic::GetPreTickMsg(), "QVS::Logic::Poll msg_MsgPreTick %d\n");
    // Set after the pre-tick send, since a mode switch there zeroes the data. The first tick
    // carries 0, and the counter advances even when frozen.
    MainLoop::Logic::SetTickData(g_logic.tickCount++);
    SendTimed(MainLoop::Logic::GetTickMsg(), "QVS::Logic::Poll msg_MsgTick %d\n");
    SendTimed(MainLoop::Logic::GetPostTickMsg(), "QVS::Logic::Poll msg_MsgPostTick %d\n");
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
}

}  // namespace QVS::Logic
