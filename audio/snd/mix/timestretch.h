#pragma once

// The time-stretch filter of a voice whose sample carries stretch data: it
// changes the voice's speed without changing its pitch, segment by segment.
// The data (version byte 1, half the segment length N, the big-endian count
// of frames it covers, then one splice byte per segment) tells how many
// frames of each segment can be cut or repeated without a seam. Each step
// passes a segment through, shortens a pair of segments by a cross-fade or
// lengthens one by repeating part of it, whichever keeps the produced length
// closest to the ratio; the error term carries the difference on.
//
// A splice longer than its segment is cut to the segment. Once the data is
// used up the filter delivers what it still holds and silence after it.
// Inside the library lock, pulled from the mixer.

#include <cstdint>

#include "audio/snd/mix/sfilter.h"

inline constexpr int32_t TIMESTRETCH_MAXSEGMENT = 510;

struct SFILTERTIMESTRETCH {
    SNDFILTER header;
    const uint8_t* splice;  // next splice byte of the data
    int32_t handle;         // packet player of a streamed voice, -1 for memory
    float ratio;            // output frames per source frame
    float error;            // produced minus ideal length, in frames
    int32_t N;              // segment length
    int32_t remaining;      // source frames still covered by the data
    int32_t held;           // frames of the next segment pulled and kept (0 or N)
    int32_t staged;         // frames waiting in staging
    int32_t stagedpos;      // read position in staging
    float heldbuf[TIMESTRETCH_MAXSEGMENT];
    float staging[2 * TIMESTRETCH_MAXSEGMENT];
    float* srcbuf;  // own source buffer for pulls the work buffer cannot hold
    int32_t srccap;  // floats
    int32_t workbytes;
};

// Why `length` bytes of stretch data cannot be played, or null: the data must
// hold its 6-byte head, be of version 1 with a segment length above 0, and
// have a splice byte for every segment its covered count decides. Loaders
// refuse such data, as init stops on it and the filter is handed no length.
const char* SFILTER_timestretchdatafault(const void* data, uint32_t length);
// Aborts on data of another version or a segment length of 0; voice is the
// mixer voice of a streamed sound, -1 for memory voices. Answers 0.
int32_t SFILTER_timestretchinit(SNDFILTER* state, const void* data, int32_t voice);
// ratio = multiplier / 4096; below 0.5 or above 2.0 is fatal.
void SFILTER_timestretchratio(SNDFILTER* state, uint16_t multiplier);
int32_t SFILTER_timestretch(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// The steps, for the tests.
// Source frames to pull so that `frames` can be produced.
int32_t SFILTER_timestretchneed(SFILTERTIMESTRETCH* s, int32_t frames);
// The splice amount for the segment at *splice: 0 (plain), -p (a pair
// shortened by p) or +p (one lengthened by p); advances *splice and *error.
int32_t SFILTER_timestretchdecide(int32_t N, float ratio, const uint8_t** splice, float* error);
void SFILTER_timestretchsplice(SFILTERTIMESTRETCH* s, const float** cursor, int32_t amount);
void SFILTER_timestretchfade(const float* a, const float* b, float* out, int32_t N, int32_t amount);
int32_t SFILTER_timestretchdeliver(SFILTERTIMESTRETCH* s, int32_t* framesleft, float** out);
int32_t SFILTER_timestretchrun(SFILTERTIMESTRETCH* s, int32_t frames, const float* source, float* out);

// Grows *buffer (of *capacity elements) to hold `needed`: to exactly needed
// from nothing, else doubling; the new block comes from the sound heap under
// `identifier`, keeps the old contents, and the old block is freed.
void SNDI_growbuffer(const char* identifier, void** buffer, int32_t* capacity, int32_t needed, int32_t elementsize);
