#pragma once

// The player's side of the movie chunk stream: the chunk context (the video
// stream, the two chunk slots used in turn and the slot last used), the
// getter and releaser a DECODER's chunk source calls, and the streamer
// filter tables a player sets on its streams. The getter chooses the codec
// from the first chunk tag it recognises: "MVhd" the VP6 codec, any ZAV tag
// the ZAV codec.
//
// The getter waits for a chunk, running the system tasks so that the file
// system and the streamer make progress, until a recognised chunk comes or
// the stream ends. A stream stalled with its buffer full and nothing on the
// video tap (another tap's chunks not taken) is waited for only while the
// system tasks could drain it: with no timer running not at all, otherwise
// until the buffer has stayed unchanged for two seconds of ticks; then the
// stall is reported and the getter answers as at the end of the stream. A codec must be done with a chunk before the chunk after
// next is fetched (its slot is reused). One thread.

#include <cstdint>

#include "basaltcore/file/stream.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrabase.h"

namespace Vidra {

struct AV_CHUNK_CONTEXT {
    STREAM_HANDLE m_VideoStream;
    AV_CHUNK m_Chunks[2];
    uint32_t m_ChunkIndex;
    // What was wrong with the movie's header: the chunk that chose the codec
    // refused, or a picture before any header; null while nothing was.
    const char* m_HeaderFault;
};

// An empty context on no stream.
void AV_InitChunkContext(AV_CHUNK_CONTEXT* context, STREAM_HANDLE videoStream);

// The chunk source's getter: `context` is an AV_CHUNK_CONTEXT. *out is the
// next recognised video chunk, null at the end of the stream (or after a
// stall given up). Answers 1 at the end of the stream or with the chunk out while a codec is attached;
// for the chunk that chose the codec, the codec's Start (2: accepted); 0 for
// a frame chunk that comes before any codec is attached.
uint32_t AV_GetChunk(DECODER* decoder, void* context, AV_CHUNK** out);
// Gives the chunk back to the video stream.
void AV_ReleaseChunk(DECODER* decoder, void* context, AV_CHUNK* chunk);

// A chunk source on a context.
AV_CHUNK_SOURCE AV_MakeChunkSource(AV_CHUNK_CONTEXT* context, uint32_t extraFrames);

// One streamer filter: (tag word AND mask) = value sends the chunk to tap.
struct AV_STREAM_FILTER {
    uint32_t m_Mask;
    uint32_t m_Value;
    int32_t m_Tap;
};

// Tag words as the streamer reads them (little-endian).
constexpr uint32_t kFilterVideoVP6 = 0x4D;  // "M"
constexpr uint32_t kFilterVideoZAV = 0x5A;  // "Z"
constexpr uint32_t kFilterSound = 0x4353;   // "SC"

// The filters of a movie stream. With the sound in a separate file the
// video stream has three filters and the sound stream two; with the sound
// in the movie file one stream has four, the sound on tap 2. The sound goes
// to tap -1 (dropped without a word) with `noSound`. Answers the count.
uint32_t AV_VideoStreamFilters(bool soundInMovie, bool noSound, AV_STREAM_FILTER* out);
uint32_t AV_SoundStreamFilters(bool noSound, AV_STREAM_FILTER* out);
// Sets filters 1 to count on an idle stream.
void AV_SetStreamFilters(STREAM_HANDLE stream, const AV_STREAM_FILTER* filters, uint32_t count);

constexpr uint32_t kMaxStreamFilters = 4;

// The movie clock: ticks of the runtime's timer scaled by a speed (4096
// normal, 0 stopped), summed in 64 bits so that speed changes and long
// movies lose nothing.
class AV_MS_TIMER {
public:
    AV_MS_TIMER();
    static void operator delete(void* block);

    // Milliseconds of movie time; 0 with a report while the timer runs at
    // no frequency.
    uint32_t GetMs();
    // Time already passed counts at the old speed.
    void SetSpeed(uint32_t speed);
    uint64_t GetTicks() const { return m_Ticks; }

private:
    void Update();

    uint32_t m_LastCount;
    uint64_t m_Ticks;
    uint32_t m_Speed;
};

class AUDIO_PLAYER;

enum : uint32_t {
    AV_LOAD_STREAM = 0,   // stream the files
    AV_LOAD_PRELOAD = 1,  // read each file whole first
    AV_LOAD_MEMORY = 2,   // data already in memory
};
constexpr uint32_t kAVNormalSpeed = 4096;
constexpr uint32_t kAVMaxSpeed = 16384;
// Beyond this smoothed lead or lag of the sound (ms) the clock is moved.
constexpr int32_t kAVDriftLimit = 264;

// One movie: the streamer streams on the movie (and a separate sound
// file), the DECODER, the movie sound, the clock that follows the sound, and
// the subtitle schedule (not owned). Built in a block of vidra_sys and freed
// there. One thread.
class AV_PLAYER {
public:
    AV_PLAYER(const char* video, uint32_t videoBufferSize, uint32_t loadMode, uint32_t noSound);
    AV_PLAYER(const char* video, uint32_t videoBufferSize, const char* sound, uint32_t soundBufferSize,
              uint32_t loadMode, uint32_t noSound);
    AV_PLAYER(const char* video, uint32_t videoBufferSize, uint32_t videoOffset, const char* sound,
              uint32_t soundBufferSize, uint32_t soundOffset, uint32_t loadMode, uint32_t noSound);
    AV_PLAYER(const void* videoData, uint32_t videoSize, uint32_t videoBufferSize, const void* soundData,
              uint32_t soundSize, uint32_t soundBufferSize, uint32_t loadMode, uint32_t noSound);
    AV_PLAYER(const void* videoData, uint32_t videoSize, uint32_t videoBufferSize, const void* soundData,
              uint32_t soundSize, uint32_t soundBufferSize, uint32_t noSound);
    ~AV_PLAYER();
    AV_PLAYER(const AV_PLAYER&) = delete;
    AV_PLAYER& operator=(const AV_PLAYER&) = delete;
    static void operator delete(void* block);

    void SetSubtitles(AV_SUBTITLE_ARRAY* subtitles) { m_pSubtitles = subtitles; }
    // Builds the sound, the decoder and the timer and decodes the first
    // picture; null when any of them could not be had or no picture came.
    FRAME* GetFirstFrame(uint32_t extraFrames, uint32_t startOffset);
    // What is wrong with the movie, for its owner to tell when no picture
    // came or the movie ended early: its header ("bad header: bad picture
    // size"), else what ended its stream ("the file is missing or cannot be
    // opened", "the file is empty", "cut short at byte N", "a bad chunk at
    // byte N"), written to `out` (cut to `size`). False, with `out` empty,
    // when nothing is known to be wrong.
    bool DescribeFault(char* out, uint32_t size) const;
    FRAME* GetFrame(float framePosition);
    bool IsFrameDue();
    float GetFramePosition() const { return m_FramePosition; }
    AV_SUBTITLE* GetSubtitle();
    bool IsSoundDone();
    // Capped at 16384; before GetFirstFrame reported and not applied.
    uint32_t SetSpeed(uint32_t speed);
    uint32_t Pause() { return SetSpeed(0); }
    uint32_t Resume() { return SetSpeed(kAVNormalSpeed); }
    int32_t SetVolume(uint32_t volume);
    DECODER* GetDecoder() const { return m_pdecoder; }
    // The elapsed movie time (ms) at timer value `now` after a reading of
    // the sound's played position: a reading that advanced folds its lead
    // into the smoothed drift (weight 1/8), and a drift beyond the limit
    // moves the clock by an eighth of it.
    uint32_t FollowSound(int32_t sound, uint32_t now);

    AUDIO_PLAYER* m_ap;
    uint8_t* m_pVideoStreamBuffer;
    uint8_t* m_pAudioStreamBuffer;
    const void* m_pVideoSource;
    const void* m_pAudioSource;
    uint8_t m_SndFromDifferentFile;
    uint32_t LoadMode;
    uint32_t m_NoSound;
    void* m_pPreloadedVideo;
    uint32_t m_AyncVideoFileHandle;
    void* m_pPreloadedAudio;
    uint32_t m_AyncAudioFileHandle;
    STREAM_HANDLE m_VideoStream;
    STREAM_HANDLE m_AudioStream;
    uint32_t m_VideoStreamRequestID;
    uint32_t m_AudioStreamRequestID;
    uint32_t m_StartOffset;
    uint32_t m_CurrentFrameNumber;
    float m_FramePosition;
    uint32_t m_StartTime;
    int32_t m_LastSoundPosition;
    uint32_t m_FollowSound;
    int32_t m_Drift;
    AV_MS_TIMER* m_MSTimer;
    AV_CHUNK_CONTEXT m_ChunkContext;
    DECODER* m_pdecoder;
    AV_SUBTITLE_ARRAY* m_pSubtitles;
    FRAME* m_pCurrentFrame;

private:
    void Construct(const void* video, uint32_t videoSize, uint32_t videoBufferSize, uint32_t videoOffset,
                   const void* sound, uint32_t soundSize, uint32_t soundBufferSize, uint32_t soundOffset,
                   uint32_t loadMode, uint32_t noSound);
    uint32_t ElapsedMs();
};

}  // namespace Vidra
