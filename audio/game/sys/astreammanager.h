#pragma once

// The stream manager, in the least form the audio system, the debug
// services and the UI need: its two streams exist, unnamed and silent, and
// a request to play a file answers that no stream started.
//
// Main thread only.

#include <cstdint>

#include "common/singleton.h"

// The status callback of a stream: handle, status code, user data (which may
// carry an address).
typedef void (*StreamCallback)(uint32_t hStream, int32_t status, uintptr_t user);

// Status codes passed to a StreamCallback. ERROR and NO_CHANGE are never
// passed on; INTERRUPTED is never produced.
enum StreamStatus : int32_t {
    STREAM_STATUS_ERROR = 0,
    STREAM_STATUS_BUFFERED = 1,
    STREAM_STATUS_PLAYING = 2,
    STREAM_STATUS_FINISHED = 3,
    STREAM_STATUS_INTERRUPTED = 4,
    STREAM_STATUS_STARTED = 5,
    STREAM_STATUS_NO_CHANGE = 6,
};

struct StreamFadeOpts {
    uint32_t kind = 1;
    float seconds = 0.0f;  // 0: at once
    uint32_t reserved = 0;
    uint32_t dropCallback = 0;
};

// How a stream plays; passed by pointer and copied into the stream.
struct StreamOpts {
    StreamCallback callback = nullptr;
    uint8_t loop = 0;
    uint8_t exclusive = 0;
    uint8_t flag = 0;  // carried, not read by the streams
    float value0 = 2.0f;   // carried, not read by the streams
    float value1 = 30.0f;  // carried, not read by the streams
    StreamFadeOpts fade;
    float volume = 1.0f;
    int32_t priority = 100;
    uint32_t mixChannel = 0;
    const char* typeName = nullptr;
    uintptr_t user = 0;
};

class AStreamManager : public Singleton<AStreamManager> {
public:
    static constexpr int kStreams = 2;
    // One stream playing queued sequence items on a library stream
    // (audio/game/sys/audiostream.h).
    class AudioStream;

    AStreamManager() = default;
    ~AStreamManager() override = default;

    bool Init() { return true; }
    // No stream plays yet: the handle is 0 and the answer false.
    bool Play(uint32_t* hStream, const char* /*file*/, const StreamOpts* /*opts*/) {
        if (hStream != nullptr) *hStream = 0;
        return false;
    }
    bool Update() { return true; }
    bool Shutdown() { return true; }
    const char* GetStreamName(int) const { return ""; }
    // 0 silent.
    uint32_t GetStreamState(int) const { return 0; }
};
