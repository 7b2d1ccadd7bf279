#pragma once

// The sample unpack filters: the source at the end of every software voice
// chain, one per sample format (16-bit PCM, MT blocks, XA ADPCM) and play
// kind (one-shot and looped from memory, streamed from packets). Each init
// takes the voice's MIXUNPACKINFO and fills the state after the header.
// Memory one-shot filters answer -1 once their data is used up, which ends
// the voice; looped filters never end; streamed filters answer 0 while no
// packet is queued, but for the fade that follows their data when they run
// dry (SFILTERSTREAMFADE). A negative decoder result is fatal. Inside the
// library lock, from the mixer's pull.

#include <cstdint>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/xadec.h"
#include "audio/snd/mix/mix.h"

// A streamed filter that runs dry after it has played (a stream the game
// stops feeding, as while it is paused) would step from its last sample to
// silence, and back from silence to its next packet when they come again: a
// click each way. Instead its last sample glides to silence over
// SFILTERI_STREAMFADEFRAMES frames, and the packets after a dry spell fade
// in over as many.
inline constexpr int32_t SFILTERI_STREAMFADEFRAMES = 240;  // 5 ms at 48 kHz
struct SFILTERSTREAMFADE {
    float from = 0.0f;  // the sample the glide starts from
    float last = 0.0f;  // the last sample produced
    int32_t tail = 0;   // frames of the glide still to play
    int32_t in = SFILTERI_STREAMFADEFRAMES;  // frames of the fade in done
    uint8_t played = 0;  // produced anything yet
    uint8_t dry = 0;     // in a dry spell
};

struct SFILTERPCM {
    SNDFILTER header;
    const int16_t* data;
    int32_t position;
    int32_t length;
    int32_t output;
};
struct SFILTERPCML {
    SNDFILTER header;
    const int16_t* data;
    int32_t position;
    int32_t loopstart;
    int32_t loopend;  // inclusive
    int32_t output;
};
struct SFILTERPCMP {
    SNDFILTER header;
    const int16_t* packet;
    int32_t packetframes;  // -1 before the first packet
    int32_t packetpos;
    int32_t handle;
    int32_t release;  // frames produced in the previous call
    uint8_t output;
    uint8_t channel;
    SFILTERSTREAMFADE fade;
};
struct SFILTERMT {
    SNDFILTER header;
    int32_t length;
    int32_t position;
    int32_t codecversion;
    CMTBLKDecf* decoder;
};
struct SFILTERMTL {
    SNDFILTER header;
    CMTBLKDecf* decoder;
    int32_t position;
    int32_t loopstart;
    int32_t loopend;
    const uint8_t* loopdata;
};
struct SFILTERMTP {
    SNDFILTER header;
    const uint8_t* packet;
    int32_t packetframes;
    int32_t handle;
    int32_t release;
    uint16_t decoded;
    int32_t codecversion;
    CMTBLKDecf* decoder;
    uint8_t channel;
    SFILTERSTREAMFADE fade;
};
struct SFILTERXA {
    SNDFILTER header;
    CZuXABLKDecf* decoder;
    const uint8_t* data;
    int32_t length;
    int32_t position;
};
struct SFILTERXAL {
    SNDFILTER header;
    CZuXABLKDecf* decoder;
    int32_t position;
    int32_t loopstart;
    int32_t loopend;
    const uint8_t* loopdata;
    int32_t codecversion;
    // Old formats loop on 28-sample blocks from the main data.
    const uint8_t* data;
    int32_t length;
    int32_t historysaved;
    int32_t started;
    float saved[2];
};
struct SFILTERXAP {
    SNDFILTER header;
    CZuXABLKDecf* decoder;
    const uint8_t* packet;
    int32_t packetframes;
    int32_t decoded;
    int32_t codecversion;
    int32_t handle;
    int32_t release;
    uint8_t channel;
    SFILTERSTREAMFADE fade;
};

int32_t SFILTER_unpackpcmf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackpcmlf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackpcmpf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackmtf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackmtlf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackmtpf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackxaf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackxalf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackxapf(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);

void SFILTER_unpackpcmfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackpcmlfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackpcmpfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackmtfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackmtlfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackmtpfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackxafinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackxalfinit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackxapfinit(SNDFILTER* f, MIXUNPACKINFO* info);

// Fills slots 0..3 of the mixer's unpack table (PCM, XA, MT, MT).
void SFILTER_registerunpack();

// ------------------------------------------------ shared by the filters

// Byte size handed to a decoder with its frames (4 per frame, held to the
// int range; the decoders do not decode by it).
int32_t SFILTERI_inputbytes(int32_t frames);
// A streamed filter's player handle and channel, from its mixer voice.
void SFILTERI_streamopen(int32_t voice, int32_t* handle, uint8_t* channel);
// Releases the frames the previous call produced.
void SFILTERI_streamrelease(int32_t handle, uint8_t channel, int32_t* release);
// The channel's next packet from its player, null when none waits; a packet
// without data for the channel is skipped, its frames added to `release`.
const void* SFILTERI_streamget(int32_t handle, uint8_t channel, int32_t* frames, int32_t* continued, int32_t* release);
// Moves a streamed filter whose packets are read in place (its record has
// handle, channel, packet, packetframes, packetpos and release) on to the
// channel's next packet once the current one is used up. True while the
// filter has a packet with frames left; `fetched` tells whether it was just
// fetched, and `continued` whether it continues the one before. False, with
// no packet, when none waits.
template <class S>
bool SFILTERI_packet(S* s, bool* fetched, int32_t* continued) {
    *fetched = false;
    *continued = 0;
    if (s->packet != nullptr && s->packetpos < s->packetframes) return true;
    int32_t packetframes = 0;
    const void* p = SFILTERI_streamget(s->handle, s->channel, &packetframes, continued, &s->release);
    s->packet = static_cast<decltype(s->packet)>(p);
    if (p == nullptr) return false;
    s->packetframes = packetframes;
    s->packetpos = 0;
    *fetched = true;
    return true;
}
// Ends a streamed call: counts what it produced for release, fades in what
// follows a dry spell, zero-fills the rest of the request when it produced
// anything or a glide to silence plays there, and answers the count (all
// the frames while the glide plays).
int32_t SFILTERI_streamend(float* out, int32_t frames, int32_t produced, int32_t* release, SFILTERSTREAMFADE* fade);
void SFILTERI_zero(float* out, int32_t frames);

// Fills a looped request: decode(cursor, wanted) answers the frames it
// wrote (aborting on a negative result); restart() points the decoder at the
// loop again whenever it runs dry. A loop that yields nothing right after a
// restart leaves the rest silent instead of spinning.
template <typename Decode, typename Restart>
void SFILTERI_loop(float* out, int32_t frames, Decode decode, Restart restart) {
    bool justRestarted = false;
    while (frames > 0) {
        const int32_t n = decode(out, frames);
        out += n;
        frames -= n;
        if (frames == 0) break;
        if (n == 0 && justRestarted) {
            SFILTERI_zero(out, frames);
            break;
        }
        restart();
        justRestarted = true;
    }
}

// Decodes through a filter's decoder; a negative result is fatal, naming the
// filter.
template <typename Decoder>
int32_t SFILTERI_decode(Decoder* decoder, float* out, int32_t frames, const char* name) {
    const int32_t n = decoder->Decode(out, frames);
    if (n < 0) SNDI_ABORT("%s - return value is less than zero.\n", name);
    return n;
}

// The destroy function of a filter that owns a decoder.
template <typename State>
void SFILTERI_deletedecoder(SNDFILTER* f) {
    State* s = reinterpret_cast<State*>(f);
    if (s->decoder != nullptr) s->decoder->Delete();
    s->decoder = nullptr;
}

// The frame position of a memory filter (MIX_getframe).
template <typename State>
int32_t SFILTERI_position(SNDFILTER* f) {
    return reinterpret_cast<State*>(f)->position;
}
