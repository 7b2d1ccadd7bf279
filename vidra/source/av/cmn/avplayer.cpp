#include "vidra/source/av/cmn/avplayer.h"

#include <cstring>

#include "basaltcore/system/timer.h"
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

enum class ChunkKind { Other, ZAV, VP6Header, VP6Frame };

ChunkKind Classify(uint32_t tag) {
    if (IsZAVTag(tag)) return ChunkKind::ZAV;
    if (IsVP6FrameTag(tag)) return ChunkKind::VP6Frame;
    if (IsVP6HeaderTag(tag)) return ChunkKind::VP6Header;
    return ChunkKind::Other;
}

// Attaches the codec the chunk chose; a refusal drops it with the report.
uint32_t Attach(DECODER* decoder, CODEC* codec, AV_CHUNK* chunk, const char* refusal) {
    const uint32_t result = decoder->SetCodec(codec, chunk);
    if (result != 2) {
        decoder->ReleaseCodec();
        VIDRA_REPORT("result == 2", refusal);
    }
    return result;
}

}  // namespace

void AV_InitChunkContext(AV_CHUNK_CONTEXT* context, STREAM_HANDLE videoStream) {
    std::memset(context, 0, sizeof *context);
    context->m_VideoStream = videoStream;
}

uint32_t AV_GetChunk(DECODER* decoder, void* contextWord, AV_CHUNK** out) {
    *out = nullptr;
    auto* context = static_cast<AV_CHUNK_CONTEXT*>(contextWord);
    STREAM_HANDLE stream = context->m_VideoStream;
    uint8_t* chunk = nullptr;
    ChunkKind kind = ChunkKind::Other;
    for (;;) {
        chunk = static_cast<uint8_t*>(STREAM_get(stream));
        SYSTASK_run();
        if (chunk != nullptr) {
            // The streamer refuses chunks below a header; one that got here
            // anyway is given back unread rather than read past its end.
            const uint32_t size = ReadLittleEndian(chunk + 4, 4);
            kind = size >= kChunkHeaderSize ? Classify(ReadBigEndian(chunk, 4)) : ChunkKind::Other;
            if (kind != ChunkKind::Other) break;
            STREAM_release(stream, chunk);
        }
        if (STREAM_isendofstream(stream)) return 1;
    }
    context->m_ChunkIndex = (context->m_ChunkIndex + 1) % 2;
    AV_CHUNK* slot = &context->m_Chunks[context->m_ChunkIndex];
    slot->m_pStreamChunk = chunk;
    slot->m_pData = chunk;
    slot->m_Size = ReadLittleEndian(chunk + 4, 4);
    *out = slot;
    if (decoder->HasCodec()) return 1;
    switch (kind) {
        case ChunkKind::ZAV: return Attach(decoder, CreateZAVCodec(), slot, "This file is not a ZAV file");
        case ChunkKind::VP6Header: return Attach(decoder, CreateVP6Codec(), slot, "This file is not a VP6 file");
        default: return 0;  // a picture before any header: no codec, no picture
    }
}

void AV_ReleaseChunk(DECODER* /*decoder*/, void* contextWord, AV_CHUNK* chunk) {
    auto* context = static_cast<AV_CHUNK_CONTEXT*>(contextWord);
    if (chunk == nullptr) return;
    STREAM_release(context->m_VideoStream, chunk->m_pStreamChunk);
}

AV_CHUNK_SOURCE AV_MakeChunkSource(AV_CHUNK_CONTEXT* context, uint32_t extraFrames) {
    return {context, &AV_GetChunk, &AV_ReleaseChunk, extraFrames};
}

uint32_t AV_VideoStreamFilters(bool soundInMovie, bool noSound, AV_STREAM_FILTER* out) {
    uint32_t n = 0;
    out[n++] = {0xFF, kFilterVideoVP6, 1};
    out[n++] = {0xFF, kFilterVideoZAV, 1};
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
    for (uint32_t i = 0; i < count; ++i)
        STREAM_setfilter(stream, static_cast<int32_t>(i + 1), filters[i].m_Mask, filters[i].m_Value, filters[i].m_Tap);
}

}  // namespace Vidra
