// The MT block unpack filters: one-shot, looped and streamed, each owning
// its decoder.
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/mix/unpack.h"

namespace {

// Turns MT blocks into float samples by driving a CMTBLKDecf: SetPos, SetMarkerMode and SetInput
// prepare it, Decode pulls the frames. Each init creates the decoder and installs the process and
// destroy functions, so it has to run before the mixer's first pull. The memory filters give the
// decoder its first input in init and expose their position through info->getframe; the streamed
// one feeds it packet by packet in its process function. A short decode is the signal for what
// comes next: silence, the loop again or another packet.
constexpr int32_t kMarkerVersion = 2;  // above it the decoder reads marker bytes

// Changes only the header flag: SetPos takes all three values at once, so the bit buffer and block
// count are read first and written back as they were.
void SetHeaderFlag(CMTBLKDecf* decoder, int32_t flag) {
    uint32_t bitbuf = 0;
    int32_t blockleft = 0;
    int32_t headerflag = 0;
    decoder->GetPos(&bitbuf, &blockleft, &headerflag);
    decoder->SetPos(bitbuf, blockleft, flag);
}

CMTBLKDecf* NewDecoder() {
    CMTBLKDecf* decoder = CMTBLKDecf::Create();
    if (decoder == nullptr) SNDI_ABORT("SFILTER_unpackmt - COULDN'T CREATE THE MT DECODER.\n");
    return decoder;
}

}  // namespace

void SFILTER_unpackmtfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERMT* s = reinterpret_cast<SFILTERMT*>(f);
    f->process = SFILTER_unpackmtf;
    f->destroy = SFILTERI_deletedecoder<SFILTERMT>;
    s->length = info->length;
    s->position = 0;
    s->codecversion = info->codecversion;
    s->decoder = NewDecoder();
    SetHeaderFlag(s->decoder, 1);
    s->decoder->SetMarkerMode(info->codecversion > kMarkerVersion ? 1 : 0);
    s->decoder->SetInput(static_cast<const uint8_t*>(info->data), SFILTERI_inputbytes(info->length), info->length);
    info->getframe = SFILTERI_position<SFILTERMT>;
}

void SFILTER_unpackmtlfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERMTL* s = reinterpret_cast<SFILTERMTL*>(f);
    f->process = SFILTER_unpackmtlf;
    f->destroy = SFILTERI_deletedecoder<SFILTERMTL>;
    s->loopdata = static_cast<const uint8_t*>(info->loopdata);
    s->position = 0;
    s->loopstart = info->loopstart;
    s->loopend = info->loopend;
    s->decoder = NewDecoder();
    SetHeaderFlag(s->decoder, 1);
    // The first pass plays the frames before the loop from the main data.
    s->decoder->SetInput(static_cast<const uint8_t*>(info->data), SFILTERI_inputbytes(info->loopstart),
                         info->loopstart);
    info->getframe = SFILTERI_position<SFILTERMTL>;
}

void SFILTER_unpackmtpfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERMTP* s = reinterpret_cast<SFILTERMTP*>(f);
    f->process = SFILTER_unpackmtpf;
    f->destroy = SFILTERI_deletedecoder<SFILTERMTP>;
    SFILTERI_streamopen(info->voice, &s->handle, &s->channel);
    s->packet = nullptr;
    s->packetframes = 0;
    s->codecversion = info->codecversion;
    s->decoder = NewDecoder();
    s->release = 0;
    s->decoded = 0;
    s->fade = SFILTERSTREAMFADE{};
}

// With length 1000 and requests of 256 that the decoder fills, position goes 256, 512, 768, 1000:
// the fourth call decodes 232 frames and zeroes 24, the fifth answers -1.
int32_t SFILTER_unpackmtf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERMT* s = reinterpret_cast<SFILTERMT*>(f);
    if (s->position >= s->length) return -1;
    const int32_t n = SFILTERI_decode(s->decoder, out, frames, "SFILTER_unpackmtf");
    s->position += n;
    SFILTERI_zero(out + n, frames - n);
    MIXI_checkfloats(frames, 4, out);
    return 1;
}

int32_t SFILTER_unpackmtlf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERMTL* s = reinterpret_cast<SFILTERMTL*>(f);
    SFILTERI_loop(
        out, frames,
        [s](float* cursor, int32_t wanted) {
            const int32_t n = SFILTERI_decode(s->decoder, cursor, wanted, "SFILTER_unpackmtlf");
            s->position += n;
            return n;
        },
        [s] {
            // loopend is inclusive: a loop from 100 to 299 is 200 frames.
            const int32_t frames = s->loopend - s->loopstart + 1;
            s->position = s->loopstart;
            // The bit buffer and block count still belong to the previous input, so they are
            // cleared and the header flag is set for a fresh start at loopdata.
            s->decoder->SetPos(0, 0, 1);
            s->decoder->SetInput(s->loopdata, SFILTERI_inputbytes(frames), frames);
        });
    MIXI_checkfloats(frames, 4, out);
    return 1;
}

int32_t SFILTER_unpackmtpf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERMTP* s = reinterpret_cast<SFILTERMTP*>(f);
    SFILTERI_streamrelease(s->handle, s->channel, &s->release);
    int32_t produced = 0;
    while (produced < frames) {
        // Asked before any fetch, so that frames left in the decoder from the last call's packet
        // come out ahead of the next packet.
        const int32_t n = SFILTERI_decode(s->decoder, out + produced, frames - produced, "SFILTER_unpackmtpf");
        produced += n;
        s->decoded = static_cast<uint16_t>(s->decoded + n);
        if (produced == frames) break;
        int32_t packetframes = 0;
        int32_t continued = 0;
        const void* p = SFILTERI_streamget(s->handle, s->channel, &packetframes, &continued, &s->release);
        if (p == nullptr) break;
        s->packet = static_cast<const uint8_t*>(p);
        s->packetframes = packetframes;
        s->decoded = 0;
        uint32_t bitbuf = 0;
        int32_t blockleft = 0;
        int32_t headerflag = 0;
        s->decoder->GetPos(&bitbuf, &blockleft, &headerflag);
        if (s->codecversion <= kMarkerVersion) {
            s->decoder->SetPos(bitbuf, blockleft, continued ? 0 : 1);
            s->decoder->SetMarkerMode(0);
        } else {
            // A continued packet keeps the bit buffer and block count, so a block can run on from
            // the packet before; any other packet drops the block count and starts with the header
            // flag set. Formats up to kMarkerVersion keep the count in both cases and differ in
            // the flag alone.
            if (continued)
                s->decoder->SetPos(bitbuf, blockleft, 0);
            else
                s->decoder->SetPos(bitbuf, 0, 1);
            s->decoder->SetMarkerMode(1);
        }
        // Every MT packet starts with a byte the decoder does not read.
        s->decoder->SetInput(s->packet + 1, SFILTERI_inputbytes(packetframes), packetframes);
    }
    const int32_t result = SFILTERI_streamend(out, frames, produced, &s->release, &s->fade);
    MIXI_checkfloats(produced, 4, out);
    return result;
}
