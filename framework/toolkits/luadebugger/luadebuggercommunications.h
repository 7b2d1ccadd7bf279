#pragma once

// Carries the Lua debugger's messages over the host link: each message's
// text form travels in one chunk of id 0xC4DB (a versioned header, the
// marker 1984, the text length, the text, zero padding to 4 bytes). It
// installs the debugger's print, send and poll functions while it lives.
//
// The debugger is off until switched on (launch setting -luadebug, which
// needs -hostlink): until then its chunks are dropped with one report.
// Debug and Release only; main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "vandre/src/qvchunk.h"

struct QvStream;

enum : uint32_t {
    LUADEBUGGER_CHUNK_ID = 0xC4DB,
    LUADEBUGGER_CHUNK_VERSION = 0x37002,
    LUADEBUGGER_CHUNK_BUILD = 0x2d,
    LUADEBUGGER_CHUNK_MARKER = 1984,
    // The largest text a chunk may carry.
    LUADEBUGGER_MAX_TEXT = 32768,
    // Reports of the Lua subsystem (5).
    LUADEBUGGER_REPORT_INFO = 5,
    LUADEBUGGER_REPORT_WARNING = 0x20005,
    LUADEBUGGER_REPORT_ERROR = 0x40005,
};

typedef void (*LuaDebuggerNetworkPollFn)();

class LuaDebuggerCommunications : public Singleton<LuaDebuggerCommunications> {
public:
    explicit LuaDebuggerCommunications(LuaDebuggerNetworkPollFn funcNetworkPoll);
    ~LuaDebuggerCommunications() override;

    // Whether the debugger answers; off at program start.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();

    static void PrintToReport(int level, const char* text);
    static bool PollLink(bool stopped);
    static int SendDebuggerMessage(const char* text, size_t length);
    static void HandleChunk(const _QvChunkHeaderInfo& header, QvStream* stream);

private:
    LuaDebuggerNetworkPollFn funcNetworkPoll;
};
