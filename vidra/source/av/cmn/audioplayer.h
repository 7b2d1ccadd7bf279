#pragma once

// The sound of a movie: a sound-library stream that reads its chunks from
// the player's sound tap of the chunk streamer (the sound interleaved in the
// movie file or in a file of its own), the player's streamer request queued
// on it held until Start. Every control and status call is made inside the
// sound library's lock, each entry matched by one leave; the stream is
// destroyed outside it.

#include <cstdint>

#include "basaltcore/file/stream.h"

namespace Vidra {

// The sound library's lock for one scope: one leave for every entry.
class AV_SoundLock {
public:
    AV_SoundLock();
    ~AV_SoundLock();
    AV_SoundLock(const AV_SoundLock&) = delete;
    AV_SoundLock& operator=(const AV_SoundLock&) = delete;
};

class AUDIO_PLAYER {
public:
    // One request at most and 30 packets, in one block of vidra_sys.
    static constexpr int32_t kMaxRequests = 1;
    static constexpr int32_t kPackets = 30;

    AUDIO_PLAYER(STREAM_HANDLE tap, uint32_t streamRequestId);
    ~AUDIO_PLAYER();
    AUDIO_PLAYER(const AUDIO_PLAYER&) = delete;
    AUDIO_PLAYER& operator=(const AUDIO_PLAYER&) = delete;
    static void operator delete(void* block);

    // Releases the hold; 0 without a request.
    int32_t Start();
    // Pitch multiplier, 4096 normal; 0 without a stream.
    int32_t SetSpeed(uint32_t pitch);
    // 0 to 127 as 0.0 to 1.0 on every channel; 0 without a stream.
    int32_t SetVolume(uint32_t volume);
    // True once the request being played has nothing left; false while the
    // stream cannot be asked or the request has not started.
    bool IsDone();
    int32_t GetStreamHandle() const { return m_StreamHandle; }
    int32_t GetRequestHandle() const { return m_RequestHandle; }

private:
    uint8_t* m_pMemory = nullptr;
    int32_t m_StreamHandle = -1;
    int32_t m_RequestHandle = -1;
};

}  // namespace Vidra
