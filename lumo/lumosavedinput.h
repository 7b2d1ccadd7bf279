#pragma once

// Saved inputs: while recording, the player's inputs, checkpoints, frame
// markers and host events leave as packed little-endian records through
// pfnDebugAddSavedInput; a recorded buffer handed back to the player is read
// a millisecond of recording at a time. Player thread only.
//
// Records (each starts with the u32 recording clock):
//   input        8 bytes   u32 input word; its low two bits (0 or 1) are the type
//   checkpoint   n + 6     u8 6; the file name; a zero byte
//   frame marker 5 bytes   u8 3
//   custom event 8 + n     u8 7; u8 pad; u16 n; n bytes of host data
//
// A played buffer is outside input: every record is checked against the
// buffer's end before it is read, and a cut or unknown record stops the
// playback with a report naming its offset; what was read before it stands.

#include <cstdint>

constexpr uint8_t LumoSavedInput_TypeMask = 3;
constexpr uint8_t LumoSavedInput_Input = 1;
constexpr uint8_t LumoSavedInput_CheckpointBits = 2;
constexpr uint8_t LumoSavedInput_Checkpoint = LumoSavedInput_CheckpointBits | 4;
constexpr uint8_t LumoSavedInput_FrameMarker = 3;
constexpr uint8_t LumoSavedInput_Custom = 7;
constexpr uint32_t LumoSavedInput_ClockBytes = 4;
constexpr uint32_t LumoSavedInput_CustomHeaderBytes = LumoSavedInput_ClockBytes + 4;
// The custom record's count is 16 bits; a larger event is refused, never cut.
constexpr uint32_t LumoSavedInput_MaxCustomBytes = 0xFFFF;

// Recording: the flag and the clock, which counts movie milliseconds from 0
// at the switch and grows by the frame time for every frame run.
void LumoRecordSavedInputs(bool bOn);
bool LumoIsRecordingSavedInputs();
uint32_t LumoGetRecordingClock();
void LumoAdvanceRecordingClock(uint32_t nMs);

// Each writes its record only while recording.
void LumoRecordSavedInput(uint32_t nInputWord);
void LumoRecordSavedCheckpoint(const char* szFileName);
// Also asks the host to grab the screen under the clock as "%06d".
void LumoWriteFrameMarker();
// Refuses (with the report below) more than 0xFFFF bytes.
void LumoAddSavedCustomEvent(const void* pData, uint32_t nBytes);

// The playback record: the caller's buffer, the read pointer, its size and
// the current tick. Empty (null buffer) when nothing plays.
struct LumoSavedInputPlayback {
    const uint8_t* pSavedInputs = nullptr;
    const uint8_t* pCurSavedInput = nullptr;
    int32_t nInputFileSize = 0;
    int32_t nCurTick = 0;
};
extern LumoSavedInputPlayback gSIPlayback;

// Starts playback of a buffer that stays the caller's until playback ends.
// A null buffer or a negative size starts nothing.
void LumoPlaySavedInputs(const uint8_t* pData, int32_t nBytes);
bool LumoIsPlayingSavedInputs();

// Where the records that playback reads go.
class LumoSavedInputSink {
public:
    virtual ~LumoSavedInputSink() = default;
    // An input word, to be queued in the pool without the playback check.
    virtual void QueueInput(uint32_t nInputWord) = 0;
    // The file name of a checkpoint (zero-terminated, inside the buffer).
    virtual void NoteCheckpoint(const char* szFileName) = 0;
};

// Reads every record due at the current tick: inputs and checkpoints to the
// sink, frame markers to the screen grab (unless recording), custom events to
// pfnCustomSavedInputHandler. When the whole buffer has been read, prints the
// completion, clears the record and switches recording off. Returns whether
// playback goes on; false also after a bad record stopped it.
bool LumoReadDueSavedInputs(LumoSavedInputSink& sink);
// Clears the playback record (shutdown, or a refused buffer).
void LumoStopSavedInputs();
