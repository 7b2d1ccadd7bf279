#pragma once

// The ZuLayer3 unpack filters: one-shot, looped and streamed. One decoder
// serves both channels of a stereo sound, because the format codes them
// jointly: the filter of channel 0 (or of a mono sound) decodes, writing the
// left channel to its own output and the right channel into a right-channel
// buffer of the sound's shared context; the filter of channel 1 only copies
// from that buffer. Channel 1 finds the context through the sound it belongs
// to (its primary voice), so two stereo sounds started together never share
// one. The filters rely on channel 0 being pulled before channel 1 within
// each slice, as the mixer does; a channel 1 that runs ahead of channel 0
// gets silence for the frames not decoded yet.
//
// Memory one-shot filters answer -1 once the sample is used up; looped
// filters never end; streamed filters answer 0 while no packet is queued.
// A negative decoder result is fatal. Inside the library lock, from the
// mixer's pull.

#include <cstdint>

#include "audio/snd/codec/zulayer3.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/mix/unpack.h"

// The decode context of one sound, shared by its channel filters.
struct ZUL3CONTEXT {
    Snd::CZuLayer3* decoder;
    float* rightbuf;   // right-channel frames decoded by channel 0, not yet taken
    int32_t rightcap;  // floats
    uint16_t taken[2];  // frames produced by the channel-0 and channel-1 filter
    int32_t position;   // one-shot: frames delivered
    int32_t length;     // one-shot: frames of the sample
    uint8_t channels;
    uint32_t users;  // 1, or 2 while channel 1 shares it
};

struct SFILTERZUL3 {
    SNDFILTER header;
    ZUL3CONTEXT* context;
};
struct SFILTERZUL3L {
    SNDFILTER header;
    ZUL3CONTEXT* context;
    int32_t position;
    int32_t channels;
    int32_t loopstart;
    int32_t loopend;
    const uint8_t* loopdata;
    int32_t loopbytes;  // readable from loopdata
};
struct SFILTERZUL3P {
    SNDFILTER header;
    ZUL3CONTEXT* context;
    int32_t packetframes;
    int32_t packetpos;
    int32_t release;  // frames produced in the previous call
    int32_t handle;
    const uint8_t* packet;
    uint8_t channels;
    uint8_t channel;  // within the packet
    SFILTERSTREAMFADE fade;
};

void SFILTER_unpackzulayer3finit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackzulayer3linit(SNDFILTER* f, MIXUNPACKINFO* info);
void SFILTER_unpackzulayer3pinit(SNDFILTER* f, MIXUNPACKINFO* info);
int32_t SFILTER_unpackzulayer3f(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackzulayer3l(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
int32_t SFILTER_unpackzulayer3p(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t selector);
void SFILTER_unpackzulayer3ffree(SNDFILTER* f);
void SFILTER_unpackzulayer3lfree(SNDFILTER* f);
void SFILTER_unpackzulayer3pfree(SNDFILTER* f);

// Fills slot 5 of the mixer's unpack table.
void SFILTER_registerzulayer3();

// Contexts waiting for their channel-1 filter (the side record), for tests.
int32_t SFILTERI_zulayer3pending();
void SFILTERI_zulayer3resetfortests();
