#pragma once

// The stream manager: plays streamed files on two audio streams. A request
// picks a free stream, or takes over one that is fading out, or steals one of
// lower priority, or is ignored; an exclusive request first fades out the
// streams of its own type. A started stream gets a handle (never 0) by which
// its owner releases a primed start, stops it or asks for its position.
//
// Main thread only. Failures answer false (handle 0) after the report or
// print the operation names; nothing throws.

#include <cstdint>

#include "audio/game/sys/audiostream.h"
#include "audio/game/sys/streamopts.h"
#include "common/singleton.h"

// The hold of a started stream and of a primed one (held until released).
inline constexpr int32_t STREAM_PLAY_HOLD_MS = STREAM_DEFAULT_HOLD_MS;
inline constexpr int32_t STREAM_PRIME_HOLD = -1;
// The last handle before the counter starts again at 1.
inline constexpr uint32_t STREAM_LAST_HANDLE = 0xFFFFFFFEu;

class AStreamManager : public Singleton<AStreamManager> {
public:
    static constexpr int kStreams = 2;
    using AudioStream = ::AudioStream;

    AStreamManager() = default;
    ~AStreamManager() override;

    // Each stream gets its index and a library stream; true once inited,
    // whether or not the library streams could be made.
    bool Init();
    bool Shutdown();
    bool ShutdownMap();
    bool ResetAll();
    bool Update();
    // Starts `file` once 50 ms of it are buffered; *hStream is 0 on failure.
    bool Play(uint32_t* hStream, const char* file, const StreamOpts* opts);
    // Buffers `file` and holds it until PlayStream.
    bool Prime(uint32_t* hStream, const char* file, const StreamOpts* opts);
    bool PlayStream(uint32_t hStream);
    bool StopStream(uint32_t hStream, const StreamFadeOpts* fade);
    bool StopAll(const StreamFadeOpts* fade);
    // Stream volume comes from the options and the mixer: always false.
    bool SetVolume(uint32_t hStream, float volume);
    bool GetStreamPosition(uint32_t hStream, int32_t* position);
    int32_t FindAvailableStreamIndex(const StreamOpts* opts);

    // Debug readers: the file of the last start, and the track state (0 silent).
    const char* GetStreamName(int index) const;
    uint32_t GetStreamState(int index) const;
    AudioStream& GetStream(int index) { return streams[index < 0 || index >= kStreams ? 0 : index]; }

private:
    bool StartStream(uint32_t* hStream, const char* file, const StreamOpts* opts, int32_t hold);
    int32_t StealFadingStream();
    AudioStream* FindHandle(uint32_t hStream);

    AudioStream streams[kStreams];

public:
    uint8_t inited = 0;
    uint32_t nextHandle = 1;  // the handle the next started stream takes
};

// The stream façade over the one stream manager; false when there is none.
bool Audio_PrimeStream(uint32_t* hStream, const char* file, const StreamOpts* opts);
bool Audio_StartPrimedStream(uint32_t hStream);
bool Audio_StopStream(uint32_t hStream, const StreamFadeOpts* fade);
bool Audio_StopAllStreams();
// The out value is 0 when the position cannot be read.
bool Audio_GetStreamPosition(uint32_t hStream, int32_t* position);
