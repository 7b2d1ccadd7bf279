/*
 * Plays a movie: a streamer reads its chunks, filters route pictures and sound to their taps, a
 * decoder makes frames and a clock tells when one is due. The decoder pulls chunks through
 * AV_GetChunk and returns them through AV_ReleaseChunk, both working on the player's chunk
 * context. Construct sets up the streams and the loading; GetFirstFrame must follow, as it creates
 * the sound player, the decoder and the clock. After that IsFrameDue compares the clock, steered
 * by the sound, with the current frame number, and GetFrame fetches a frame.
 */
#include "vidra/source/av/cmn/avplayer.h"

#include <cstdio>
#include <cstring>

#include "audio/snd/cmn/snd.h"
#include "audio/snd/cmn/sndstrm.h"
#include "basaltcore/debug/abort.h"
#include "basaltcore/file/asyncfile.h"
#include "basaltcore/file/filebuffer.h"
#include "basaltcore/system/timer.h"
#include "vidra/source/av/cmn/audioplayer.h"
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

enum class ChunkKind { Other, ZAV, VP6Header, VP6Frame };

// A tag that none of the tests knows becomes Other, which the getter gives back to the stream and
// skips.
ChunkKind Classify(uint32_t tag) {
    if (IsZAVTag(tag)) return ChunkKind::ZAV;
    if (IsVP6FrameTag(tag)) return ChunkKind::VP6Frame;
    if (IsVP6HeaderTag(tag)) return ChunkKind::VP6Header;
    return ChunkKind::Other;
}

// Attaches the codec the chunk chose; a refusal drops it with the report.
uint32_t Attach(DECODER* decoder, CODEC* codec, AV_CHUNK* chunk, const char* refusal) {
    // 2 is the one result that counts as an attached codec; another value is reported and returned
    // unchanged.
    const uint32_t result = decoder->SetCodec(codec, chunk);
    if (result != 2) {
        decoder->ReleaseCodec();
        VIDRA_REPORT("result == 2", refusal);
    }
    return result;
}

// Seconds of runtime ticks that a full buffer may stay unchanged while the
// video tap holds nothing, before the wait is given up.
constexpr int32_t kStallSeconds = 2;

// Watches a stalled stream while the getter waits: the buffer is full and
// none of it is the video tap's, so only the other taps' consumers (the sound
// library's task, run by SYSTASK_run) can make room. When nothing runs them
// (no timer) or the buffer stays unchanged for kStallSeconds, no picture will
// ever come.
class StallWatch {
public:
    // True when waiting has become pointless. The first stalled call starts the count, and a
    // change in the buffer's usage starts it again, because the stream is then still moving.
    bool Hopeless(STREAM_HANDLE stream) {
        if (STREAM_state(stream) != STREAM_STATE_STALLED) {
            m_Stalled = false;
            return false;
        }
        const int32_t frequency = TIMER_getfrequency();
        // Without a frequency the wait cannot be measured, so it ends at once.
        if (frequency <= 0) return true;
        const uint32_t usage = STREAM_bufferusage(stream);
        const int32_t now = TIMER_getcount();
        if (!m_Stalled || usage != m_Usage) {
            m_Stalled = true;
            m_Usage = usage;
            m_Since = now;
            return false;
        }
        // The unsigned difference stays right across a wrap of the counter. At 1000 ticks a second
        // the wait ends after 2000 unchanged ticks.
        const uint32_t waited = static_cast<uint32_t>(now) - static_cast<uint32_t>(m_Since);
        return waited >= static_cast<uint32_t>(frequency) * kStallSeconds;
    }

private:
    bool m_Stalled = false;
    uint32_t m_Usage = 0;
    int32_t m_Since = 0;
};

}  // namespace

// The zeroed context holds no header fault and index 0, so the first chunk goes into slot 1.
void AV_InitChunkContext(AV_CHUNK_CONTEXT* context, STREAM_HANDLE videoStream) {
    std::memset(context, 0, sizeof *context);
    context->m_VideoStream = videoStream;
}

// Waits until a picture chunk arrives or the stream is over; a null *out with result 1 marks the
// end. With a codec attached, a chunk also gives 1. Before that the result is the one of the
// attachment, 2 on success, or 0 for a frame that comes before the header.
uint32_t AV_GetChunk(DECODER* decoder, void* contextWord, AV_CHUNK** out) {
    *out = nullptr;
    auto* context = static_cast<AV_CHUNK_CONTEXT*>(contextWord);
    STREAM_HANDLE stream = context->m_VideoStream;
    uint8_t* chunk = nullptr;
    ChunkKind kind = ChunkKind::Other;
    StallWatch stall;
    for (;;) {
        chunk = static_cast<uint8_t*>(STREAM_get(stream));
        // Called on every turn so that the system's tasks, the sound library's among them, move on
        // while this thread waits here.
        SYSTASK_run();
        if (chunk != nullptr) {
            // The streamer refuses chunks below a header; one that got here
            // anyway is given back unread rather than read past its end.
            const uint32_t size = ReadLittleEndian(chunk + 4, 4);
            // The tag is in bytes 0 to 3, big endian, and the size in bytes 4 to 7, little endian.
            // The size is tested first, so a chunk that is too small is not classified.
            kind = size >= kChunkHeaderSize ? Classify(ReadBigEndian(chunk, 4)) : ChunkKind::Other;
            // A chunk that is kept stays taken from the stream until AV_ReleaseChunk gives it
            // back.
            if (kind != ChunkKind::Other) break;
            STREAM_release(stream, chunk);
        }
        // Asked after STREAM_get, so a chunk still waiting is handed out before the end is
        // reported.
        if (STREAM_isendofstream(stream)) return 1;
        // A stall that nothing drains would keep the getter here for ever:
        // the movie ends as at the end of its stream.
        if (stall.Hopeless(stream)) {
            VIDRA_REPORT("STREAM_state(stream) != STREAM_STATE_STALLED",
                         "The movie stream is stalled: its buffer is full and holds no picture");
            return 1;
        }
    }
    // Two slots take turns, 1, 0, 1 and so on, so the descriptor handed out last stays unchanged
    // while the next is filled. The one before it is overwritten.
    context->m_ChunkIndex = (context->m_ChunkIndex + 1) % 2;
    AV_CHUNK* slot = &context->m_Chunks[context->m_ChunkIndex];
    slot->m_pStreamChunk = chunk;
    slot->m_pData = chunk;
    slot->m_Size = ReadLittleEndian(chunk + 4, 4);
    *out = slot;
    if (decoder->HasCodec()) return 1;
    // The chunk that chooses the codec is its header: what its codec finds
    // wrong with it is kept for the player's owner, whose report says why
    // no picture came.
    const char* fault = nullptr;
    uint32_t result = 0;
    switch (kind) {
        case ChunkKind::ZAV:
            // The check runs before the codec gets the chunk, and a fault it finds does not by
            // itself stop the attachment.
            fault = CheckZAVHeader(slot);
            result = Attach(decoder, CreateZAVCodec(), slot, "This file is not a ZAV file");
            break;
        case ChunkKind::VP6Header:
            fault = CheckVP6Header(slot);
            result = Attach(decoder, CreateVP6Codec(), slot, "This file is not a VP6 file");
            break;
        default: fault = "a picture comes before the movie's header"; break;  // no codec, no picture
    }
    // The first fault is kept; a later one does not replace it.
    if (context->m_HeaderFault == nullptr) context->m_HeaderFault = fault;
    return result;
}

// The pointer given back is the one STREAM_get returned, kept in m_pStreamChunk beside m_pData. A
// null chunk is passed over.
void AV_ReleaseChunk(DECODER* /*decoder*/, void* contextWord, AV_CHUNK* chunk) {
    auto* context = static_cast<AV_CHUNK_CONTEXT*>(contextWord);
    if (chunk == nullptr) return;
    STREAM_release(context->m_VideoStream, chunk->m_pStreamChunk);
}

AV_CHUNK_SOURCE AV_MakeChunkSource(AV_CHUNK_CONTEXT* context, uint32_t extraFrames) {
    return {context, &AV_GetChunk, &AV_ReleaseChunk, extraFrames};
}

// Returns the number of entries written: 4 with the sound in the movie and 3 without, the filter
// counts with which Construct creates the video stream. Tap 1 takes the pictures and tap 2 the
// sound.
uint32_t AV_VideoStreamFilters(bool soundInMovie, bool noSound, AV_STREAM_FILTER* out) {
    uint32_t n = 0;
    out[n++] = {0xFF, kFilterVideoVP6, 1};
    out[n++] = {0xFF, kFilterVideoZAV, 1};
    // Unwanted sound keeps an entry of its own, with the discard tap, ahead of the abort entry.
    if (soundInMovie) out[n++] = {0xFFFF, kFilterSound, noSound ? STREAM_TAP_DISCARD : 2};
    out[n++] = {0, 0, STREAM_TAP_ABORT};
    return n;
}

uint32_t AV_SoundStreamFilters(bool noSound, AV_STREAM_FILTER* out) {
    out[0] = {0xFFFF, kFilterSound, noSound ? STREAM_TAP_DISCARD : 1};
    out[1] = {0, 0, STREAM_TAP_ABORT};
    return 2;
}

void AV_SetStreamFilters(STREAM_HANDLE stream, const AV_STREAM_FILTER* filters, uint32_t count) {
    // Filter numbers start at 1 and array entries at 0, so four entries become filters 1 to 4.
    for (uint32_t i = 0; i < count; ++i)
        STREAM_setfilter(stream, static_cast<int32_t>(i + 1), filters[i].m_Mask, filters[i].m_Value, filters[i].m_Tap);
}

// The movie clock.

AV_MS_TIMER::AV_MS_TIMER()
    : m_LastCount(static_cast<uint32_t>(TIMER_getcount())), m_Ticks(0), m_Speed(kAVNormalSpeed) {}

void AV_MS_TIMER::operator delete(void* block) { vidra_sys.Free(block); }

// Adds the ticks since the last call, scaled by the speed. The unsigned difference survives one
// wrap of the counter, so two calls must not lie further apart than that.
void AV_MS_TIMER::Update() {
    const uint32_t now = static_cast<uint32_t>(TIMER_getcount());
    const uint32_t delta = now - m_LastCount;
    // Normal speed adds the ticks exactly. Otherwise the 64-bit product is cut to whole ticks: at
    // half speed 101 ticks add 50.
    if (m_Speed == kAVNormalSpeed)
        m_Ticks += delta;
    else
        m_Ticks += static_cast<uint64_t>(m_Speed) * delta / kAVNormalSpeed;
    m_LastCount = now;
}

uint32_t AV_MS_TIMER::GetMs() {
    Update();
    const int32_t frequency = TIMER_getfrequency();
    if (frequency <= 0) {
        VIDRA_REPORT("TIMER_getfrequency() > 0", "The movie clock has no timer frequency");
        return 0;
    }
    // 2,500,000 ticks at a frequency of 1,000,000 give 2500 ms.
    return static_cast<uint32_t>(m_Ticks * 1000 / static_cast<uint64_t>(frequency));
}

void AV_MS_TIMER::SetSpeed(uint32_t speed) {
    // The ticks up to now are counted at the old speed first; otherwise the new speed would reach
    // back to the last Update.
    Update();
    m_Speed = speed;
}

// The player.

AV_PLAYER::AV_PLAYER(const char* video, uint32_t videoBufferSize, uint32_t loadMode, uint32_t noSound) {
    // The data sizes stay 0 for files: AV_LOAD_MEMORY is the one mode that uses them.
    Construct(video, 0, videoBufferSize, 0, nullptr, 0, 0, 0, loadMode, noSound);
}

AV_PLAYER::AV_PLAYER(const char* video, uint32_t videoBufferSize, const char* sound, uint32_t soundBufferSize,
                     uint32_t loadMode, uint32_t noSound) {
    Construct(video, 0, videoBufferSize, 0, sound, 0, soundBufferSize, 0, loadMode, noSound);
}

AV_PLAYER::AV_PLAYER(const char* video, uint32_t videoBufferSize, uint32_t videoOffset, const char* sound,
                     uint32_t soundBufferSize, uint32_t soundOffset, uint32_t loadMode, uint32_t noSound) {
    Construct(video, 0, videoBufferSize, videoOffset, sound, 0, soundBufferSize, soundOffset, loadMode, noSound);
}

AV_PLAYER::AV_PLAYER(const void* videoData, uint32_t videoSize, uint32_t videoBufferSize, const void* soundData,
                     uint32_t soundSize, uint32_t soundBufferSize, uint32_t loadMode, uint32_t noSound) {
    Construct(videoData, videoSize, videoBufferSize, 0, soundData, soundSize, soundBufferSize, 0, loadMode, noSound);
}

AV_PLAYER::AV_PLAYER(const void* videoData, uint32_t videoSize, uint32_t videoBufferSize, const void* soundData,
                     uint32_t soundSize, uint32_t soundBufferSize, uint32_t noSound) {
    // This overload has no mode parameter and takes its pointers as data in memory.
    Construct(videoData, videoSize, videoBufferSize, 0, soundData, soundSize, soundBufferSize, 0, AV_LOAD_MEMORY,
              noSound);
}

void AV_PLAYER::operator delete(void* block) { vidra_sys.Free(block); }

namespace {

constexpr int32_t kStreamRequests = 2;
// The streamer's priority pairs (normal, greedy or following up; lower
// numbers come first): while loading, and a notch ahead once playing.
constexpr int32_t kLoadPriority = 152, kLoadPriorityGreedy = 52;
constexpr int32_t kPlayPriority = 151, kPlayPriorityGreedy = 51;

// A streamer in a fresh buffer of vidra_sys; null (and no streamer) when
// the buffer is refused or too small for one.
STREAM_HANDLE CreateStream(const char* tag, uint32_t size, int32_t filters, int32_t taps, uint8_t** buffer) {
    *buffer = static_cast<uint8_t*>(vidra_sys.Alloc(tag, size, 0, 0, kVidraAllocFlags));
    if (!VIDRA_CHECK(*buffer != nullptr, "Unable to allocate a stream buffer")) return nullptr;
    // When no stream can be made, the buffer stays in *buffer and the player's destructor frees
    // it.
    STREAM_HANDLE stream = STREAM_create(kStreamRequests, filters, taps, *buffer, size);
    VIDRA_ASSERT(stream != nullptr, "Unable to create a stream");
    return stream;
}

void SetPriority(STREAM_HANDLE stream, int32_t normal, int32_t greedy) {
    if (stream != nullptr) STREAM_setpriority(stream, normal, greedy);
}

// Waits for a preload and hands its memory over; false (nothing handed
// over) when it did not finish.
bool ReleasePreload(uint32_t* handle, void** data, uint32_t* size, const char* failure) {
    *data = nullptr;
    *size = 0;
    // The handle is cleared whatever the result, so the destructor does not release the same
    // preload again.
    const int32_t ret = ASYNCFILE_release(*handle, data, size);
    *handle = 0;
    if (ret == 1) return true;
    VIDRA_REPORT("ret == ASYNCFILE_DONE", failure);
    *data = nullptr;
    return false;
}

}  // namespace

// The members are set before the first return, so a player whose set-up stops early can still be
// called and destroyed. AV_LOAD_STREAM and AV_LOAD_MEMORY queue their data here, while
// AV_LOAD_PRELOAD just starts the loads that GetFirstFrame collects.
void AV_PLAYER::Construct(const void* video, uint32_t videoSize, uint32_t videoBufferSize, uint32_t videoOffset,
                          const void* sound, uint32_t soundSize, uint32_t soundBufferSize, uint32_t soundOffset,
                          uint32_t loadMode, uint32_t noSound) {
    // Without the sound system the player acts as if sound were switched off: no AUDIO_PLAYER is
    // made and sound chunks get the discard tap.
    if (!Snd::System::IsInitialized()) noSound = 1;
    m_ap = nullptr;
    m_pVideoStreamBuffer = m_pAudioStreamBuffer = nullptr;
    m_pPreloadedVideo = m_pPreloadedAudio = nullptr;
    m_AyncVideoFileHandle = m_AyncAudioFileHandle = 0;
    m_VideoStream = m_AudioStream = nullptr;
    m_VideoStreamRequestID = m_AudioStreamRequestID = 0;
    m_StartOffset = m_CurrentFrameNumber = m_StartTime = m_FollowSound = 0;
    m_FramePosition = 0.0f;
    m_LastSoundPosition = m_Drift = 0;
    m_MSTimer = nullptr;
    m_pdecoder = nullptr;
    m_pSubtitles = nullptr;
    m_pCurrentFrame = nullptr;
    AV_InitChunkContext(&m_ChunkContext, nullptr);
    LoadMode = loadMode;
    m_NoSound = noSound;
    m_pVideoSource = video;
    m_pAudioSource = sound;
    m_SndFromDifferentFile = sound != nullptr ? 1 : 0;
    if (!vidra_sys.IsInited()) {
        VIDRA_REPORT("Vidra::vidra_sys.IsInited()", "Vidra::vidra_sys is not initialized");
        BASALT_break();
        return;
    }
    const bool noSoundOut = noSound != 0;
    AV_STREAM_FILTER filters[kMaxStreamFilters];
    if (m_SndFromDifferentFile) {
        m_VideoStream = CreateStream("AV::VideoStreamBuffer", videoBufferSize, 3, 1, &m_pVideoStreamBuffer);
        m_AudioStream = CreateStream("AV::AudioStreamBuffer", soundBufferSize, 3, 1, &m_pAudioStreamBuffer);
        if (m_VideoStream != nullptr)
            AV_SetStreamFilters(m_VideoStream, filters, AV_VideoStreamFilters(false, noSoundOut, filters));
        if (m_AudioStream != nullptr)
            AV_SetStreamFilters(m_AudioStream, filters, AV_SoundStreamFilters(noSoundOut, filters));
    } else {
        m_VideoStream = CreateStream("AV::VideoStreamBuffer", videoBufferSize, 4, 2, &m_pVideoStreamBuffer);
        if (m_VideoStream != nullptr) {
            // Here the sound is tap 2 of the one stream and not a stream of its own, which is why
            // the destructor does not destroy it separately.
            m_AudioStream = STREAM_taphandle(m_VideoStream, 2);
            AV_SetStreamFilters(m_VideoStream, filters, AV_VideoStreamFilters(true, noSoundOut, filters));
        }
    }
    SetPriority(m_VideoStream, kLoadPriority, kLoadPriorityGreedy);
    SetPriority(m_AudioStream, kLoadPriority, kLoadPriorityGreedy);
    // The context was cleared with a null stream above; the getter reads from the one set here.
    m_ChunkContext.m_VideoStream = m_VideoStream;
    // Nothing is loaded for a stream that could not be made.
    if (m_VideoStream == nullptr || (m_SndFromDifferentFile && m_AudioStream == nullptr)) return;
    // The casts serve the modes that take paths; AV_LOAD_MEMORY passes `video` and `sound` on as
    // data.
    const char* videoFile = static_cast<const char*>(video);
    const char* soundFile = static_cast<const char*>(sound);
    switch (loadMode) {
        case AV_LOAD_PRELOAD:
            if (m_SndFromDifferentFile) {
                m_AyncAudioFileHandle = ASYNCFILE_load(soundFile, 0);
                VIDRA_ASSERT(m_AyncAudioFileHandle != 0, "Unable to preload audio file");
            }
            m_AyncVideoFileHandle = ASYNCFILE_load(videoFile, 0);
            VIDRA_ASSERT(m_AyncVideoFileHandle != 0, "Unable to preload video file");
            break;
        case AV_LOAD_STREAM:
            if (m_SndFromDifferentFile) {
                m_AudioStreamRequestID = STREAM_queuefile(m_AudioStream, soundFile, soundOffset, 0);
                VIDRA_ASSERT(m_AudioStreamRequestID != 0, "Unable to queue streaming audio file");
            }
            m_VideoStreamRequestID = STREAM_queuefile(m_VideoStream, videoFile, videoOffset, 0);
            VIDRA_ASSERT(m_VideoStreamRequestID != 0, "Unable to queue streaming video file");
            break;
        case AV_LOAD_MEMORY:
            m_VideoStreamRequestID = STREAM_queuemem(m_VideoStream, video, videoSize, 0);
            VIDRA_ASSERT(m_VideoStreamRequestID != 0, "Unable to queue video stream in memory");
            if (m_SndFromDifferentFile) m_AudioStreamRequestID = STREAM_queuemem(m_AudioStream, sound, soundSize, 0);
            break;
        default: VIDRA_REPORT("LoadMode", "bad LoadMode"); break;
    }
}

// With a decoder in place this returns null, so the start cannot be repeated. The order matters:
// preloads are queued, AUDIO_PLAYER takes the resulting request ID, the decoder fetches frame 0,
// and the clock and the sound start last. A null frame 0 does not stop the start.
FRAME* AV_PLAYER::GetFirstFrame(uint32_t extraFrames, uint32_t startOffset) {
    // A player that never got its system object or its streams stays cleared.
    if (!vidra_sys.IsInited() || m_VideoStream == nullptr || m_pdecoder != nullptr) return nullptr;
    SetPriority(m_AudioStream, kPlayPriority, kPlayPriorityGreedy);
    SetPriority(m_VideoStream, kPlayPriority, kPlayPriorityGreedy);
    if (m_AyncVideoFileHandle != 0) {
        uint32_t size = 0;
        // Waits for the load to end. The memory stays in m_pPreloadedVideo because the stream
        // reads from it until the destructor.
        if (ReleasePreload(&m_AyncVideoFileHandle, &m_pPreloadedVideo, &size,
                           "Unable to release preloaded video file"))
            m_VideoStreamRequestID = STREAM_queuemem(m_VideoStream, m_pPreloadedVideo, size, 0);
    }
    if (m_AyncAudioFileHandle != 0) {
        VIDRA_ASSERT(m_SndFromDifferentFile == 1, "Expected separate audio file");
        uint32_t size = 0;
        if (ReleasePreload(&m_AyncAudioFileHandle, &m_pPreloadedAudio, &size,
                           "Unable to release preloaded audio file") &&
            m_AudioStream != nullptr)
            m_AudioStreamRequestID = STREAM_queuemem(m_AudioStream, m_pPreloadedAudio, size, 0);
    }
    // Sound inside the movie travels in the video's request. The ID is copied this late because a
    // preloaded movie gets its request just above.
    if (!m_SndFromDifferentFile) m_AudioStreamRequestID = m_VideoStreamRequestID;
    m_FollowSound = 0;
    if (m_NoSound == 0) {
        m_ap = VidraNew<AUDIO_PLAYER>("Vidra::AUDIO_PLAYER", m_AudioStream, m_AudioStreamRequestID);
        if (!VIDRA_CHECK(m_ap, "Unable to create new AUDIO_PLAYER")) return nullptr;
        // The clock follows the sound when the sound player got a stream; without one it runs on
        // its own.
        m_FollowSound = m_ap->GetStreamHandle() >= 0 ? 1 : 0;
    }
    m_pdecoder = VidraNew<DECODER>("Vidra::DECODER", AV_MakeChunkSource(&m_ChunkContext, extraFrames));
    if (!VIDRA_CHECK(m_pdecoder, "Unable to create new Vidra::DECODER")) return nullptr;
    m_pCurrentFrame = m_pdecoder->GetFrame(0);
    // Created after frame 0 was fetched, so the time that took does not count as playing time.
    m_MSTimer = VidraNew<AV_MS_TIMER>("Vidra::AV_MS_TIMER");
    if (!VIDRA_CHECK(m_MSTimer, "Unable to create new AV_MS_TIMER")) return nullptr;
    m_StartTime = m_MSTimer->GetMs();
    m_LastSoundPosition = 0;
    m_Drift = 0;
    m_StartOffset = startOffset;
    // The hold is released after m_StartTime is taken, so the sound and the elapsed time both
    // begin near 0.
    if (m_ap != nullptr) m_ap->Start();
    // Needs the clock, so it cannot come earlier.
    SetSpeed(kAVNormalSpeed);
    return m_pCurrentFrame;
}

// A header fault wins over a stream fault. Text longer than `size` is cut but still terminated,
// and false leaves an empty string when there is a buffer to write to.
bool AV_PLAYER::DescribeFault(char* out, uint32_t size) const {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (m_ChunkContext.m_HeaderFault != nullptr) {
        std::snprintf(out, size, "bad header: %s", m_ChunkContext.m_HeaderFault);
        return true;
    }
    if (m_VideoStream == nullptr) return false;
    const STREAM_FAULT fault = STREAM_getfault(m_VideoStream);
    switch (fault.kind) {
        case STREAM_FAULT_OPEN: std::snprintf(out, size, "the file is missing or cannot be opened"); return true;
        case STREAM_FAULT_EMPTY: std::snprintf(out, size, "the file is empty"); return true;
        case STREAM_FAULT_SHORT: std::snprintf(out, size, "cut short at byte %u", fault.offset); return true;
        case STREAM_FAULT_INVALID: std::snprintf(out, size, "a bad chunk at byte %u", fault.offset); return true;
        default: return false;
    }
}

FRAME* AV_PLAYER::GetFrame(float framePosition) {
    m_FramePosition = framePosition;
    if (m_pdecoder == nullptr) return nullptr;
    // The fraction is dropped: 12.9 asks for frame 12.
    m_pCurrentFrame = m_pdecoder->GetFrame(static_cast<int32_t>(framePosition));
    // The number comes from the decoder and not from the position asked for; IsFrameDue measures
    // against it.
    m_CurrentFrameNumber = m_pdecoder->GetFrameNumber();
    return m_pCurrentFrame;
}

// Needs m_MSTimer, which IsFrameDue checks first. The clock alone decides when there is no sound
// stream to follow.
uint32_t AV_PLAYER::ElapsedMs() {
    const uint32_t now = m_MSTimer->GetMs();
    if (m_FollowSound == 0 || m_ap == nullptr) return now - m_StartTime;
    SNDSTRMREQUESTSTATUS request{};
    bool known = false;
    {
        // The lock covers the two status calls and is released at the end of this block. The
        // second call is made only if the first one succeeded, as it needs the handle from it.
        AV_SoundLock lock;
        SNDSTRMSTATUS status{};
        known = SNDSTRM_status(m_ap->GetStreamHandle(), &status) >= 0 &&
                SNDSTRM_requeststatus(status.firsthandle, &request) >= 0;
    }
    // A sound that cannot be asked gives no reading.
    if (!known) return now - m_StartTime;
    // The latency is taken off the played position. The result can be negative at the start;
    // FollowSound then passes it over, as m_LastSoundPosition begins at 0.
    return FollowSound(static_cast<int32_t>(request.played) - SNDSYS_getlatency(), now);
}

// Returns the elapsed time and now and then moves m_StartTime so that the clock keeps to the
// sound. Small or brief differences are left alone, which keeps the picture from jittering.
uint32_t AV_PLAYER::FollowSound(int32_t sound, uint32_t now) {
    uint32_t elapsed = now - m_StartTime;
    // A position that has not moved on is no new reading; using it again would take the clock's
    // own progress for drift.
    if (sound > m_LastSoundPosition) {
        m_LastSoundPosition = sound;
        const int32_t d = sound - static_cast<int32_t>(elapsed);
        // A decaying sum: an eighth drops out and the new difference comes in. A steady difference
        // of 10 runs 10, 19, 27 and settles at 80, so m_Drift / 8 is a smoothed difference.
        m_Drift = m_Drift - m_Drift / 8 + d;
        if (m_Drift > kAVDriftLimit || m_Drift < -kAVDriftLimit) {
            // Sound ahead gives a positive drift and an earlier start, so more time has passed: a
            // sum of 400 beyond the limit moves it by 50 ms. A negative drift moves it later
            // through the unsigned wrap. The sum restarts at 0 so that the same error is not
            // corrected twice.
            m_StartTime -= static_cast<uint32_t>(m_Drift / 8);
            m_Drift = 0;
            elapsed = now - m_StartTime;
        }
    }
    return elapsed;
}

bool AV_PLAYER::IsFrameDue() {
    if (m_MSTimer == nullptr || m_pdecoder == nullptr) return false;
    // The start offset is added after the comparison with the sound, so it does not count as
    // drift.
    const uint32_t t = ElapsedMs() + m_StartOffset;
    // At 25 frames a second and frame number 25, t = 1000 gives 25.0, which is not due yet, and t
    // = 1001 gives 25.025, which is.
    m_FramePosition = static_cast<float>(m_pdecoder->GetFrameRate() * 0.001 * static_cast<double>(t));
    return m_FramePosition > static_cast<float>(m_CurrentFrameNumber);
}

AV_SUBTITLE* AV_PLAYER::GetSubtitle() {
    if (m_pSubtitles == nullptr) return nullptr;
    // Without a current picture the position of the clock picks the subtitle, its fraction
    // dropped.
    const uint32_t frame =
        m_pCurrentFrame != nullptr ? m_CurrentFrameNumber : static_cast<uint32_t>(m_FramePosition);
    return m_pSubtitles->FindByFrame(frame);
}

// A player without sound counts as done, so waiting for the sound ends at once.
bool AV_PLAYER::IsSoundDone() { return m_ap == nullptr || m_ap->IsDone(); }

uint32_t AV_PLAYER::SetSpeed(uint32_t speed) {
    // Without a timer there is no clock to set, and the sound stays as it is.
    if (m_MSTimer == nullptr) {
        VIDRA_REPORT("m_MSTimer", "SetSpeed can not be called before AV_PLAYER::GetFirstFrame");
        return 0;
    }
    // Sound and clock get the same limited value; different speeds would drive them apart.
    if (speed > kAVMaxSpeed) speed = kAVMaxSpeed;
    if (m_ap != nullptr) m_ap->SetSpeed(speed);
    m_MSTimer->SetSpeed(speed);
    return 0;
}

int32_t AV_PLAYER::SetVolume(uint32_t volume) {
    if (!VIDRA_CHECK(m_ap != NULL, "You cannot set Volume if you are not using sound")) return 0;
    return m_ap->SetVolume(volume);
}

// The order follows who uses what. The decoder takes chunks from the video stream and the sound
// player's stream reads from the tap, so both go before the streams. Members still null from an
// early stop are passed over or deleted as null, which does nothing.
AV_PLAYER::~AV_PLAYER() {
    delete m_pdecoder;
    m_pdecoder = nullptr;
    m_pCurrentFrame = nullptr;
    delete m_ap;
    m_ap = nullptr;
    delete m_MSTimer;
    m_MSTimer = nullptr;
    if (m_VideoStream != nullptr) STREAM_destroy(m_VideoStream);
    // Destroyed here only when the sound has its own stream; as a tap it belongs to the video
    // stream destroyed above.
    if (m_SndFromDifferentFile && m_AudioStream != nullptr) STREAM_destroy(m_AudioStream);
    m_VideoStream = m_AudioStream = nullptr;
    // A preload not yet taken over is waited for and its memory freed too.
    for (uint32_t* handle : {&m_AyncVideoFileHandle, &m_AyncAudioFileHandle}) {
        if (*handle == 0) continue;
        void* data = nullptr;
        // `data` stays null if the release hands nothing over, and the size is not needed.
        ASYNCFILE_release(*handle, &data, nullptr);
        BasaltFile::iFileBufferFree(data);
        *handle = 0;
    }
    // Freed after the streams, which were given this memory to read from.
    BasaltFile::iFileBufferFree(m_pPreloadedVideo);
    BasaltFile::iFileBufferFree(m_pPreloadedAudio);
    m_pPreloadedVideo = m_pPreloadedAudio = nullptr;
    // The streams were created inside these buffers, so the buffers are freed once the streams are
    // gone.
    vidra_sys.Free(m_pVideoStreamBuffer);
    vidra_sys.Free(m_pAudioStreamBuffer);
    m_pVideoStreamBuffer = m_pAudioStreamBuffer = nullptr;
}

}  // namespace Vidra
