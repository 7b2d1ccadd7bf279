// The XA ADPCM unpack filters: one-shot, looped (old formats on 28-sample
// block boundaries) and streamed, each owning its decoder.
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/mix/unpack.h"

namespace {

// Drives a CZuXABLKDecf to fill float requests from XA ADPCM data, where samples are predicted
// from earlier ones, so the decoder's two-value history matters whenever its input moves. Init
// creates the decoder and, except for streams and old looped formats, gives it the first input;
// those two get theirs inside the process function. Looped sounds take one of two paths by codec
// version: BlockLoop goes back to a block boundary in the main data, while newer formats continue
// with loopdata.
constexpr int32_t kBlockLoopVersion = 2;    // up to it loops restart on block boundaries
constexpr int32_t kPacketHistoryVersion = 3;  // below it packets open with the predictor history

CZuXABLKDecf* NewDecoder() {
    CZuXABLKDecf* decoder = CZuXABLKDecf::Create();
    if (decoder == nullptr) SNDI_ABORT("SFILTER_unpackxa - COULDN'T CREATE THE XA DECODER.\n");
    return decoder;
}

// Builds the value from single bytes, so it depends on neither host byte order nor alignment:
// 0x34, 0xFF gives 0xFF34, which is -204.
int16_t ReadLittle16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// The old-format loop: the first pass plays straight through to the loop
// end, saving the predictor history at the loop's block; later passes
// restore it there and drop the samples before the loop start.
void BlockLoop(SFILTERXAL* s, float* out, int32_t frames) {
    constexpr const char* kName = "SFILTER_unpackxalf";
    if (!s->started) {
        // The first input stops at the loop's block, not at the loop start, so that the history
        // can be saved exactly there: loopstart 100 gives 100 - 16 = 84 frames, three blocks of
        // 28. A loop start below 28 gives an input of no frames, and the history is saved at block
        // 0.
        const int32_t first = s->loopstart - s->loopstart % XA_BLOCKSAMPLES;
        s->decoder->SetInput(s->data, SFILTERI_inputbytes(first), first);
        s->started = 1;
    }
    bool justRestarted = false;
    while (frames > 0) {
        const int32_t n = SFILTERI_decode(s->decoder, out, frames, kName);
        out += n;
        frames -= n;
        s->position += n;
        // A loop end that falls on the end of the request is left for the next call: its first
        // decode runs dry with justRestarted false, and the restart happens there.
        if (frames == 0) break;
        if (n == 0 && justRestarted) {
            SFILTERI_zero(out, frames);
            break;
        }
        justRestarted = true;
        const int32_t r = s->loopstart % XA_BLOCKSAMPLES;
        const int32_t b = s->loopstart - r;
        s->position = b;
        // Counted from the block, with loopend inclusive: loopstart 100 and loopend 299 give b =
        // 84 and 216 frames, of which 16 come before the loop start.
        const int32_t loopFrames = s->loopend - b + 1;
        s->decoder->SetInput(s->data + static_cast<ptrdiff_t>(b / XA_BLOCKSAMPLES) * XA_BLOCKBYTES,
                             SFILTERI_inputbytes(loopFrames), loopFrames);
        if (s->historysaved) {
            s->decoder->SetHistory(s->saved[0], s->saved[1]);
            // r is at most 27, so one block of room is enough. The dropped samples still have to
            // be decoded, since they build the history from which the loop start is predicted.
            float scratch[XA_BLOCKSAMPLES];
            SFILTERI_decode(s->decoder, scratch, r, kName);
            s->position += r;
            continue;
        }
        // First arrival at the loop's block: the history has to be taken before the next decode
        // moves it on. The samples from b up to loopstart are heard this once, as part of the
        // run-up to the loop.
        s->decoder->GetHistory(&s->saved[0], &s->saved[1]);
        const int32_t m = SFILTERI_decode(s->decoder, out, frames, kName);
        if (m == 0 && s->position < s->loopend)
            SNDI_ABORT("SFILTER_unpackxalf - return value is zero when it shouldn't be.\n");
        out += m;
        frames -= m;
        s->position += m;
        s->historysaved = 1;
        // False once the decode gave frames, so that a dry decode on the next turn restarts the
        // loop instead of filling the rest with silence.
        justRestarted = m == 0;
    }
}

}  // namespace

void SFILTER_unpackxafinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERXA* s = reinterpret_cast<SFILTERXA*>(f);
    f->process = SFILTER_unpackxaf;
    f->destroy = SFILTERI_deletedecoder<SFILTERXA>;
    s->decoder = NewDecoder();
    s->data = static_cast<const uint8_t*>(info->data);
    s->length = info->length;
    s->position = 0;
    s->decoder->SetInput(s->data, SFILTERI_inputbytes(s->length), s->length);
    info->getframe = SFILTERI_position<SFILTERXA>;
}

void SFILTER_unpackxalfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERXAL* s = reinterpret_cast<SFILTERXAL*>(f);
    f->process = SFILTER_unpackxalf;
    f->destroy = SFILTERI_deletedecoder<SFILTERXAL>;
    s->loopdata = static_cast<const uint8_t*>(info->loopdata);
    s->position = 0;
    s->codecversion = info->codecversion;
    s->loopstart = info->loopstart;
    s->loopend = info->loopend;
    s->decoder = NewDecoder();
    s->data = static_cast<const uint8_t*>(info->data);
    s->length = info->length;
    s->started = 0;
    s->historysaved = 0;
    // Old formats wait for BlockLoop, whose first input stops at a block boundary rather than at
    // loopstart.
    if (s->codecversion > kBlockLoopVersion)
        s->decoder->SetInput(s->data, SFILTERI_inputbytes(s->loopstart), s->loopstart);
    info->getframe = SFILTERI_position<SFILTERXAL>;
}

void SFILTER_unpackxapfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERXAP* s = reinterpret_cast<SFILTERXAP*>(f);
    f->process = SFILTER_unpackxapf;
    f->destroy = SFILTERI_deletedecoder<SFILTERXAP>;
    SFILTERI_streamopen(info->voice, &s->handle, &s->channel);
    s->codecversion = info->codecversion;
    s->packet = nullptr;
    s->packetframes = 0;
    s->decoded = 0;
    s->release = 0;
    s->decoder = NewDecoder();
    s->fade = SFILTERSTREAMFADE{};
}

int32_t SFILTER_unpackxaf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERXA* s = reinterpret_cast<SFILTERXA*>(f);
    if (s->position >= s->length) return -1;
    const int32_t n = SFILTERI_decode(s->decoder, out, frames, "SFILTER_unpackxaf");
    s->position += n;
    SFILTERI_zero(out + n, frames - n);
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

int32_t SFILTER_unpackxalf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERXAL* s = reinterpret_cast<SFILTERXAL*>(f);
    if (s->codecversion <= kBlockLoopVersion) {
        BlockLoop(s, out, frames);
    } else {
        SFILTERI_loop(
            out, frames,
            [s](float* cursor, int32_t wanted) {
                const int32_t n = SFILTERI_decode(s->decoder, cursor, wanted, "SFILTER_unpackxalf");
                s->position += n;
                return n;
            },
            [s] {
                // The predictor history carries on across the loop point.
                const int32_t loopFrames = s->loopend - s->loopstart + 1;
                s->position = s->loopstart;
                s->decoder->SetInput(s->loopdata, SFILTERI_inputbytes(loopFrames), loopFrames);
            });
    }
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

int32_t SFILTER_unpackxapf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERXAP* s = reinterpret_cast<SFILTERXAP*>(f);
    SFILTERI_streamrelease(s->handle, s->channel, &s->release);
    int32_t produced = 0;
    while (produced < frames) {
        const int32_t n = SFILTERI_decode(s->decoder, out + produced, frames - produced, "SFILTER_unpackxapf");
        produced += n;
        s->decoded += n;
        if (produced == frames) break;
        int32_t packetframes = 0;
        int32_t continued = 0;
        const void* p = SFILTERI_streamget(s->handle, s->channel, &packetframes, &continued, &s->release);
        if (p == nullptr) break;
        const uint8_t* data = static_cast<const uint8_t*>(p);
        // These packets open with two little-endian 16-bit values, 4 bytes in all, ahead of the
        // ADPCM data. They replace the decoder's history; from version 3 on it carries over from
        // the packet before. A packet without frames is not read for them.
        if (s->codecversion < kPacketHistoryVersion && packetframes > 0) {
            s->decoder->SetHistory(static_cast<float>(ReadLittle16(data)), static_cast<float>(ReadLittle16(data + 2)));
            data += 4;
        }
        s->packet = data;
        s->packetframes = packetframes;
        s->decoded = 0;
        s->decoder->SetInput(data, SFILTERI_inputbytes(packetframes), packetframes);
    }
    const int32_t result = SFILTERI_streamend(out, frames, produced, &s->release, &s->fade);
    MIXI_checkfloats(produced, 4, out);
    return result;
}
