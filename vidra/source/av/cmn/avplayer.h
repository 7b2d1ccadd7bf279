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
// the stream ends. A codec must be done with a chunk before the chunk after
// next is fetched (its slot is reused). One thread.

#include <cstdint>

#include "basaltcore/file/stream.h"
#include "vidra/source/decoder/cmn/vidrabase.h"

namespace Vidra {

struct AV_CHUNK_CONTEXT {
    STREAM_HANDLE m_VideoStream;
    AV_CHUNK m_Chunks[2];
    uint32_t m_ChunkIndex;
};

// An empty context on no stream.
void AV_InitChunkContext(AV_CHUNK_CONTEXT* context, STREAM_HANDLE videoStream);

// The chunk source's getter: `context` is an AV_CHUNK_CONTEXT. *out is the
// next recognised video chunk, null at the end of the stream. Answers 1 at
// the end of the stream or with the chunk out while a codec is attached;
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

}  // namespace Vidra
