// The 16-bit PCM unpack filters: one-shot, looped and streamed.
#include <algorithm>

#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/mix/unpack.h"

namespace {

// Widens 16-bit samples to float without scaling, so they keep the range -32768 to 32767. There is
// no decoder to own, so the inits set no destroy function, and the memory filters need little more
// than a data pointer and a position. With `output` zero nothing is converted, yet positions and
// packet counts still advance, so the filter keeps its timing.
void Convert(const int16_t* in, int32_t n, float* out) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}


}  // namespace

void SFILTER_unpackpcmfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERPCM* s = reinterpret_cast<SFILTERPCM*>(f);
    f->process = SFILTER_unpackpcmf;
    s->data = static_cast<const int16_t*>(info->data);
    s->position = 0;
    s->length = info->length;
    s->output = info->output;
    info->getframe = SFILTERI_position<SFILTERPCM>;
}

void SFILTER_unpackpcmlfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERPCML* s = reinterpret_cast<SFILTERPCML*>(f);
    f->process = SFILTER_unpackpcmlf;
    s->data = static_cast<const int16_t*>(info->data);
    s->position = 0;
    s->loopstart = info->loopstart;
    s->loopend = info->loopend;
    s->output = info->output;
    info->getframe = SFILTERI_position<SFILTERPCML>;
}

void SFILTER_unpackpcmpfinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERPCMP* s = reinterpret_cast<SFILTERPCMP*>(f);
    f->process = SFILTER_unpackpcmpf;
    SFILTERI_streamopen(info->voice, &s->handle, &s->channel);
    s->packet = nullptr;
    s->packetframes = -1;
    s->packetpos = 0;
    s->release = 0;
    s->output = static_cast<uint8_t>(info->output);
    // The record is cast here, not constructed, so this assignment applies the member defaults;
    // `in` starts at 240, a finished fade in.
    s->fade = SFILTERSTREAMFADE{};
}

int32_t SFILTER_unpackpcmf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERPCM* s = reinterpret_cast<SFILTERPCM*>(f);
    if (s->position >= s->length) return -1;
    const int32_t n = std::min(frames, s->length - s->position);
    if (s->output) {
        Convert(s->data + s->position, n, out);
        SFILTERI_zero(out + n, frames - n);
        MIXI_checkfloats(frames, 2, out);
    }
    // Advances by the whole request, so a padded last call ends past length: 1000 frames in
    // requests of 256 leave position at 1024, and the next call answers -1.
    s->position += frames;
    return 1;
}

int32_t SFILTER_unpackpcmlf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERPCML* s = reinterpret_cast<SFILTERPCML*>(f);
    while (frames > 0) {
        // With a loop from 100 to 299, position 250 and 128 frames wanted, this takes 50, wraps to
        // 100, then takes 78 and stops at 178. loopstart must not lie past loopend, or n would no
        // longer be positive after a wrap.
        const int32_t n = std::min(s->loopend - s->position + 1, frames);
        if (s->output) Convert(s->data + s->position, n, out);
        out += n;
        frames -= n;
        s->position += n;
        if (s->position > s->loopend) s->position = s->loopstart;
    }
    return 1;
}

int32_t SFILTER_unpackpcmpf(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERPCMP* s = reinterpret_cast<SFILTERPCMP*>(f);
    SFILTERI_streamrelease(s->handle, s->channel, &s->release);
    int32_t produced = 0;
    bool fetched = false;
    int32_t continued = 0;
    while (produced < frames && SFILTERI_packet(s, &fetched, &continued)) {
        // A packet of zero frames gives n = 0 here, and the next turn fetches its successor.
        const int32_t n = std::min(s->packetframes - s->packetpos, frames - produced);
        if (s->output) Convert(s->packet + s->packetpos, n, out + produced);
        s->packetpos += n;
        produced += n;
    }
    return SFILTERI_streamend(out, frames, produced, &s->release, &s->fade);
}
