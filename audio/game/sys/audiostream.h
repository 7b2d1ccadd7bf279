#pragma once

// One of the stream manager's two audio streams: a library stream with its
// buffer, four sequence items (an intro played once, a loop played a number
// of times or endlessly, an outro, and the name of the item that follows), a
// queue of four start requests, and the track state machine that queues an
// item's files as the library stream has room. The per-frame update turns
// state changes into status calls to the owner, fades, follows the stream's
// mix channel and releases the stream when its last item has finished.
//
// Main thread only; the provider calls take the library lock themselves.
// Failures answer false or -1; nothing throws. A stream without a library
// stream never has room, so its items never get past their first phase.

#include <cstdint>

#include "audio/game/sys/streamopts.h"
#include "common/string.h"

inline constexpr uint32_t STREAM_SEQUENCE_ITEMS = 4;
inline constexpr uint32_t STREAM_QUEUE_ENTRIES = 4;
inline constexpr int32_t STREAM_DEFAULT_HOLD_MS = 50;
// Buffered data and time since the item's start after which BUFFERED is
// reported even when the hold was never reached.
inline constexpr uint32_t STREAM_FAILSAFE_BUFFERED_MS = 100;
inline constexpr uint32_t STREAM_FAILSAFE_WAIT_MS = 500;

// Track states; the debug prints name them (AudioStreamStateName).
enum StreamTrackState : uint32_t {
    STREAM_TRACK_SILENT = 0,
    STREAM_TRACK_PAUSED = 1,
    STREAM_TRACK_PLAY = 2,
    STREAM_TRACK_TRANSITION = 3,
    STREAM_TRACK_FADE_OUT = 4,
    STREAM_TRACK_FADE_IN = 5,
};

struct StreamSequence {
    enum Phase : uint32_t { kIntro = 0, kLoop = 1, kOutro = 2, kQueued = 3 };

    String name;
    String next;
    String intro;
    String loop;
    String outro;
    uint32_t loopCount = 0;  // 0 endless
    float volume = 1.0f;
    float value0 = 0.0f;  // carried, not read
    float value1 = 0.0f;  // carried, not read
    uint32_t phase = kIntro;
    int32_t loopsLeft = 0;  // -1 endless
    uint8_t valid = 1;
};

struct StreamQueueEntry {
    StreamSequence* pStreamSeq = nullptr;
    StreamOpts options;
    int32_t hold = 0;
    uint32_t hStream = 0;
};

struct StreamTrackInfo {
    void Reset();

    StreamSequence* pCurrentSequence = nullptr;
    int32_t fadeMs = 0;
    void* buffer = nullptr;
    void* alignedBuffer = nullptr;
    int32_t sndStream = -1;
    int32_t firstRequest = -1;
    int32_t lastRequest = -1;
    float volume = 0.0f;
    float targetVolume = 0.0f;
    int32_t lastPitch = 0;
    float lastVolume = 0.0f;
    uint32_t bufferSize = 0;
    uint32_t prevState = STREAM_TRACK_SILENT;
    uint32_t state = STREAM_TRACK_SILENT;
    int32_t iNumInQueue = 0;
    uint32_t queueHead = 0;
    uint32_t fadeStartMs = 0;
    uint32_t itemStartMs = 0;
    int32_t hold = STREAM_DEFAULT_HOLD_MS;
    StreamOpts options;
    uint32_t callbackHandle = 0;
    uint8_t playingSent = 0;
    uint8_t bufferedSent = 0;
    uint8_t fadingIn = 0;
    uint8_t fadeInStarted = 0;
    // An item was started and no update has reported it yet.
    uint8_t startPending = 0;
    StreamQueueEntry queue[STREAM_QUEUE_ENTRIES];
};

class AudioStream {
public:
    AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Stores the index and resets; the library stream and buffer are kept.
    void Init(uint32_t index);
    void Reset();
    // Makes the library stream over an aligned buffer from the audio system.
    bool CreateSndStream();
    bool DestroySndStream();
    // An unclaimed stream is reset and claimed; a claimed one is reported.
    bool Claim();
    bool Release();
    bool IsClaimed() const { return claimed != 0; }

    // Starts `file` (null or "silent" empties the queue) on the next sequence
    // item, after fading out at once what plays.
    bool Play(uint32_t hStream, const char* file, const StreamOpts* opts, int32_t hold);
    // Queues a start request; a full queue has its newest entry replaced.
    bool Enqueue(StreamSequence* item, const StreamOpts* opts, int32_t hold);
    bool ReleaseHold(int32_t hold);
    void UpdateState();
    // Queues the current item's files while there is room; true once all are.
    bool QueueSequenceParts();
    void ProcessNextInQueue();
    StreamSequence* FindSequence(const char* name, bool allowFree);
    // Play position in milliseconds of the item's first file, or -1.
    int32_t GetPosition();

    // The per-frame update: status calls, the state machine, fades and mix.
    void Update();
    void UpdateMix();
    // Fades out; 0 seconds ends the item within the call and empties the queue.
    void Stop(const StreamFadeOpts* fade);
    // Starts a fade-out, or shortens a running one; never lengthens it.
    bool FadeOut(const StreamFadeOpts* fade);
    void FadeOutComplete();
    int32_t GetStatusChange() const;

    uint32_t nextSequence = 0;
    StreamSequence sequences[STREAM_SEQUENCE_ITEMS];
    StreamTrackInfo m_trackInfo;
    uint32_t index = 0;
    uint32_t hStream = 0;
    uint8_t claimed = 0;
    String name;

private:
    void StatusCall(int32_t status);
    // Queues `file`; false (and the item invalid) when the library refuses it.
    bool QueueFile(StreamSequence* item, const char* file);
};
