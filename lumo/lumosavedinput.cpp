// Saved-input recording and the reading of a played buffer.
#include "lumo/lumosavedinput.h"

#include <cstdio>
#include <cstring>

#include "common/byteorder.h"
#include "lumo/lumoplayer.h"

LumoSavedInputPlayback gSIPlayback;

namespace {

struct RecordingState {
    bool bRecording = false;
    uint32_t nClock = 0;
};
RecordingState g_recording;

void StoreLE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void AddBytes(const void* bytes, uint32_t count) {
    if (gLumoFuncs.pfnDebugAddSavedInput) gLumoFuncs.pfnDebugAddSavedInput(bytes, count);
}

// The clock and one type byte: the head of every record but the input's.
void AddHead(uint8_t type) {
    uint8_t head[LumoSavedInput_ClockBytes + 1];
    StoreLE32(head, g_recording.nClock);
    head[LumoSavedInput_ClockBytes] = type;
    AddBytes(head, sizeof head);
}

void FormatTick(char (&text)[16], uint32_t tick) { std::snprintf(text, sizeof text, "%06d", static_cast<int>(tick)); }

// A record that would be read past the buffer's end, or of no known type:
// playback stops here; the records before it were played.
bool RefuseRecord(const char* what, uint64_t offset) {
    LumoDebugPrintf(0, "Saved inputs: %s at byte %llu; playback stopped.\n", what,
                    static_cast<unsigned long long>(offset));
    LumoStopSavedInputs();
    return false;
}

}  // namespace

void LumoRecordSavedInputs(bool bOn) {
    g_recording.bRecording = bOn;
    g_recording.nClock = 0;
}

bool LumoIsRecordingSavedInputs() { return g_recording.bRecording; }
uint32_t LumoGetRecordingClock() { return g_recording.nClock; }
void LumoAdvanceRecordingClock(uint32_t nMs) { g_recording.nClock += nMs; }

void LumoRecordSavedInput(uint32_t nInputWord) {
    if (!g_recording.bRecording) return;
    uint8_t record[LumoSavedInput_ClockBytes + 4];
    StoreLE32(record, g_recording.nClock);
    StoreLE32(record + LumoSavedInput_ClockBytes, nInputWord);
    AddBytes(record, sizeof record);
}

void LumoRecordSavedCheckpoint(const char* szFileName) {
    if (!g_recording.bRecording || !szFileName) return;
    AddHead(LumoSavedInput_Checkpoint);
    AddBytes(szFileName, static_cast<uint32_t>(std::strlen(szFileName)) + 1);
}

void LumoWriteFrameMarker() {
    if (!g_recording.bRecording) return;
    char name[16];
    FormatTick(name, g_recording.nClock);
    if (gLumoFuncs.pfnDebugSetScreenGrabPending) gLumoFuncs.pfnDebugSetScreenGrabPending(name);
    AddHead(LumoSavedInput_FrameMarker);
}

void LumoAddSavedCustomEvent(const void* pData, uint32_t nBytes) {
    if (!g_recording.bRecording) return;
    LUMO_CHECK_MSG(nBytes <= LumoSavedInput_MaxCustomBytes, ,
                   "nSize <= 0xFFFF && \"Saved Custom Event handler cannot handle a buffer of this size!\"");
    LUMO_CHECK(pData || nBytes == 0, );
    uint8_t head[LumoSavedInput_CustomHeaderBytes];
    StoreLE32(head, g_recording.nClock);
    head[4] = LumoSavedInput_Custom;
    head[5] = 0;
    head[6] = static_cast<uint8_t>(nBytes);
    head[7] = static_cast<uint8_t>(nBytes >> 8);
    AddBytes(head, sizeof head);
    if (nBytes > 0) AddBytes(pData, nBytes);
}

void LumoPlaySavedInputs(const uint8_t* pData, int32_t nBytes) {
    LUMO_CHECK(pData && nBytes >= 0, );
    gSIPlayback.pSavedInputs = pData;
    gSIPlayback.pCurSavedInput = pData;
    gSIPlayback.nInputFileSize = nBytes;
    gSIPlayback.nCurTick = 0;
}

bool LumoIsPlayingSavedInputs() { return gSIPlayback.pSavedInputs != nullptr; }

void LumoStopSavedInputs() { gSIPlayback = LumoSavedInputPlayback{}; }

bool LumoReadDueSavedInputs(LumoSavedInputSink& sink) {
    if (!LumoIsPlayingSavedInputs()) return false;
    const uint8_t* const begin = gSIPlayback.pSavedInputs;
    const uint8_t* const end = begin + gSIPlayback.nInputFileSize;
    // A sink or handler may stop the playback; the record is then gone.
    while (gSIPlayback.pSavedInputs == begin) {
        const uint8_t* p = gSIPlayback.pCurSavedInput;
        const uint64_t offset = static_cast<uint64_t>(p - begin);
        const size_t left = static_cast<size_t>(end - p);
        if (left == 0) break;
        if (left < LumoSavedInput_ClockBytes + 1) return RefuseRecord("a record is cut short", offset);
        const uint32_t tick = LoadLE32(p);
        if (tick > static_cast<uint32_t>(gSIPlayback.nCurTick)) return true;
        LUMO_ASSERT(tick == static_cast<uint32_t>(gSIPlayback.nCurTick) && "nTick == gSIPlayback.nCurTick");
        const uint8_t type = p[LumoSavedInput_ClockBytes];
        const uint8_t* body = p + LumoSavedInput_ClockBytes;
        switch (type & LumoSavedInput_TypeMask) {
        case 0:
        case LumoSavedInput_Input: {
            if (left < LumoSavedInput_ClockBytes + 4) return RefuseRecord("an input record is cut short", offset);
            gSIPlayback.pCurSavedInput = body + 4;
            sink.QueueInput(LoadLE32(body));
            break;
        }
        case LumoSavedInput_CheckpointBits: {
            const char* name = reinterpret_cast<const char*>(body + 1);
            const void* zero = std::memchr(name, 0, left - LumoSavedInput_ClockBytes - 1);
            if (!zero) return RefuseRecord("a checkpoint's file name has no end", offset);
            gSIPlayback.pCurSavedInput = static_cast<const uint8_t*>(zero) + 1;
            sink.NoteCheckpoint(name);
            break;
        }
        default:
            if (type == LumoSavedInput_FrameMarker) {
                if (!g_recording.bRecording && gLumoFuncs.pfnDebugSetScreenGrabPending) {
                    char name[16];
                    FormatTick(name, static_cast<uint32_t>(gSIPlayback.nCurTick));
                    gLumoFuncs.pfnDebugSetScreenGrabPending(name);
                }
                gSIPlayback.pCurSavedInput = body + 1;
            } else if (type == LumoSavedInput_Custom) {
                if (left < LumoSavedInput_CustomHeaderBytes)
                    return RefuseRecord("a custom event's header is cut short", offset);
                const uint32_t count = LoadLE16(body + 2);
                if (left - LumoSavedInput_CustomHeaderBytes < count)
                    return RefuseRecord("a custom event runs past the end", offset);
                LUMO_ASSERT_MSG(gLumoFuncs.pfnCustomSavedInputHandler,
                                "gLumoFuncs.pfnCustomSavedInputHandler && \"Custom Input handler found but not "
                                "handler present!\"");
                const uint8_t* data = p + LumoSavedInput_CustomHeaderBytes;
                gSIPlayback.pCurSavedInput = data + count;
                if (gLumoFuncs.pfnCustomSavedInputHandler) gLumoFuncs.pfnCustomSavedInputHandler(data, count);
            } else {
                LUMO_REPORT("false && \"Unknown Saved Input Type Reached!!!\"");
                return RefuseRecord("a record of unknown type", offset);
            }
            break;
        }
    }
    if (gSIPlayback.pSavedInputs != begin) return false;
    LumoDebugPrintf(0, "Playback of inputs completed.\n");
    LumoStopSavedInputs();
    if (g_recording.bRecording) {
        LumoDebugPrintf(0, "  Turning off saved inputs too.\n");
        g_recording.bRecording = false;
    }
    return false;
}
