#pragma once

// The stream manager, in the least form the audio system, the debug
// services and the UI need: its two streams exist, unnamed and silent, and
// a request to play a file answers that no stream started.
//
// Main thread only.

#include <cstdint>

#include "common/singleton.h"

// The status callback of a stream: handle, status code, user data.
typedef void (*StreamCallback)(uint32_t hStream, int32_t status, uint32_t user);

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
    uint32_t user = 0;
};

class AStreamManager : public Singleton<AStreamManager> {
public:
    static constexpr int kStreams = 2;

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
