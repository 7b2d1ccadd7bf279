#include "framework/toolkits/luadebugger/luadebuggercommunications.h"

#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/luadebugger/debugger.h"

namespace {

bool gEnabled = false;
bool gDroppedReported = false;

uint32_t Padding(uint32_t length) { return (4u - (length % 4u)) % 4u; }

}  // namespace

LuaDebuggerCommunications::LuaDebuggerCommunications(LuaDebuggerNetworkPollFn poll) : funcNetworkPoll(poll) {
    ZU_ASSERT(funcNetworkPoll);
    Zu::LuaDebug::SetPrintFunction(PrintToReport);
    Zu::LuaDebug::SetSendFunction(SendDebuggerMessage);
    Zu::LuaDebug::SetPollFunction(PollLink);
    StreamHandler::RegisterChunkHandler(LUADEBUGGER_CHUNK_ID, HandleChunk);
}

LuaDebuggerCommunications::~LuaDebuggerCommunications() {
    // The debugger may be shut down already; clearing its functions must not make it again.
    if (Zu::LuaDebug::Debugger* debugger = Zu::LuaDebug::Debugger::Instance()) {
        debugger->mPollFunction = nullptr;
        debugger->mSendFunction = nullptr;
        // Never started (the debugger was off): the instance the functions made goes too.
        if (!Zu::LuaDebug::LuaX::IsInitialised()) Zu::LuaDebug::Debugger::DestroyInstance();
    }
    Zu::LuaDebug::SetPrintFunction(nullptr);
    StreamHandler::UnregisterChunkHandler(LUADEBUGGER_CHUNK_ID);
}

void LuaDebuggerCommunications::SetEnabled(bool enabled) {
    gEnabled = enabled;
    gDroppedReported = false;
}

bool LuaDebuggerCommunications::IsEnabled() { return gEnabled; }

void LuaDebuggerCommunications::PrintToReport(int level, const char* text) {
    uint32_t code = level == 3 ? LUADEBUGGER_REPORT_WARNING
                    : level == 4 ? LUADEBUGGER_REPORT_ERROR
                                 : LUADEBUGGER_REPORT_INFO;
    ReportPrintf(code, "%s", text);
}

bool LuaDebuggerCommunications::PollLink(bool) {
    if (LuaDebuggerCommunications* self = GetSingletonPtr())
        if (self->funcNetworkPoll != nullptr) self->funcNetworkPoll();
    return true;
}

int LuaDebuggerCommunications::SendDebuggerMessage(const char* text, size_t length) {
    if (g_pNetStream == nullptr || length > LUADEBUGGER_MAX_TEXT) return 0;
    uint32_t L = static_cast<uint32_t>(length);
    uint32_t P = Padding(L);
    QvStream* stream = g_pNetStream->OpenWriteStream(12 + 8 + L + P);
    if (stream == nullptr) return 0;
    const uint32_t words[2] = {LUADEBUGGER_CHUNK_MARKER, L};
    const uint8_t zeros[4] = {};
    _qvStreamWriteVersionedChunkHeader(stream, LUADEBUGGER_CHUNK_ID, 8 + L + P, LUADEBUGGER_CHUNK_VERSION,
                                       LUADEBUGGER_CHUNK_BUILD);
    QvStreamWrite(stream, words, sizeof words);
    if (L != 0) QvStreamWrite(stream, text, L);
    if (P != 0) QvStreamWrite(stream, zeros, P);
    QvStreamClose(stream, nullptr);
    return 0;
}

void LuaDebuggerCommunications::HandleChunk(const _QvChunkHeaderInfo& header, QvStream* stream) {
    if (header.type != LUADEBUGGER_CHUNK_ID) return;
    if (!gEnabled || Zu::LuaDebug::Debugger::Instance() == nullptr) {
        QvStreamSkip(stream, header.length);
        if (!gDroppedReported)
            ReportPrintf(LUADEBUGGER_REPORT_WARNING,
                         "LuaDebuggerCommunications: Lua debugger is off (launch with -luadebug -hostlink) - "
                         "dropping its messages\n");
        gDroppedReported = true;
        return;
    }
    uint32_t words[2] = {};
    uint32_t got = header.length >= 8 ? QvStreamRead(stream, words, sizeof words) : 0;
    uint32_t rest = header.length >= got ? header.length - got : 0;
    uint32_t L = words[1];
    // A length the chunk cannot hold, or past the cap, is skipped whole.
    if (got != sizeof words || L > rest || L > LUADEBUGGER_MAX_TEXT) {
        QvStreamSkip(stream, rest);
        ReportPrintf(LUADEBUGGER_REPORT_ERROR, "LuaDebuggerCommunications: received invalid message - ignoring\n");
        return;
    }
    char* buffer = static_cast<char*>(malloc(L + Padding(L) + 1));
    ZU_ASSERT(buffer);
    if (buffer == nullptr) {
        QvStreamSkip(stream, rest);
        return;
    }
    uint32_t read = L != 0 ? QvStreamRead(stream, buffer, L) : 0;
    if (rest > read) QvStreamSkip(stream, rest - read);
    Zu::LuaDebug::DebuggerMessage message;
    if (read != L || !message.Parse(buffer, read)) {
        ReportPrintf(LUADEBUGGER_REPORT_ERROR, "LuaDebuggerCommunications: received invalid message - ignoring\n");
    } else if (Zu::LuaDebug::HandleMessage(message.channel, message.id, message.error, message.text) != 0) {
        ReportPrintf(LUADEBUGGER_REPORT_ERROR, "LuaDebuggerCommunications: Error handling debugger command\n");
    }
    free(buffer);
}
