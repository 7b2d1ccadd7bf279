#pragma once

// The options of a stream request, its fade record, its status callback and
// the status codes the callback receives. Plain records, copied by value.

#include <cstdint>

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
