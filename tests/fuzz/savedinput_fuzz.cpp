// Saved-input buffers as a host plays them back: the bytes are the buffer,
// read one tick at a time until playback ends. Seeds: buffers recorded by the
// player's own recording.
#include <cstddef>
#include <cstdint>

#include "common/byteorder.h"
#include "lumo/lumosavedinput.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/lumoplayerstart.h"

namespace {

struct DropSink : LumoSavedInputSink {
    void QueueInput(uint32_t) override {}
    void NoteCheckpoint(const char*) override {}
};

void DropCustom(const void*, uint32_t) {}
void DropGrab(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    gLumoFuncs.pfnAssertFail = lumohost::LumoHostAssert;
    gLumoFuncs.pfnDebugPrint = lumohost::LumoHostPrint;
    gLumoFuncs.pfnCustomSavedInputHandler = DropCustom;
    gLumoFuncs.pfnDebugSetScreenGrabPending = DropGrab;
    LumoSetBreakOnAssert(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    DropSink sink;
    LumoPlaySavedInputs(data, static_cast<int32_t>(size));
    // Ticks run to the last record's; each step reads at least one record or
    // moves the tick, and a tick past every record ends the playback.
    while (LumoReadDueSavedInputs(sink)) gSIPlayback.nCurTick = static_cast<int32_t>(LoadLE32(gSIPlayback.pCurSavedInput));
    return 0;
}
