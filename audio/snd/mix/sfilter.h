#pragma once

// Software filters: a record that starts with SNDFILTER and a process
// function that produces a block of float samples when pulled. The same
// header serves a voice's chain (a list ordered by priority, nearest the
// consumer first), a channel's output chain and the effect networks, where a
// filter has up to two inputs and two outputs.
//
// Process contract: process (filter, frames, work, out, selector) -> count.
// A filter with an input first pulls it with (input, frames, out, work, its
// own selector), so the input's product lands in the filter's work buffer and
// the filter then turns work into out: the two buffers swap roles at every
// level. A result > 0 means data was produced (a frame count, except that the
// memory unpack filters answer 1 after filling the whole request), 0 means
// nothing this time and < 0 that the source has ended; a result <= 0 of an
// input is passed on unchanged without writing out.
//
// Everything here runs inside the library lock; a misused filter aborts
// through SNDI_abort.

#include <cstdint>

struct SNDFILTER;
typedef int32_t (*SNDFILTERPROCESS)(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
// Releases what a filter owns beyond its record; never frees the record.
typedef void (*SNDFILTERDESTROY)(SNDFILTER* filter);

struct SNDFILTER {
    SNDFILTERPROCESS process;
    SNDFILTERDESTROY destroy;
    SNDFILTER* input1;  // in a voice chain: the next filter toward the source
    SNDFILTER* input2;
    SNDFILTER* output1;  // back links
    SNDFILTER* output2;
    uint16_t priority;  // lower is nearer the consumer
    uint8_t selector;   // passed to input1; in a network the output of input1 read
    uint8_t destroyed;  // set by a network destroy walk
};

// A filter the game adds to a voice (MIX_filteradd). The user word is
// pointer-sized so it can carry an address.
typedef void (*SNDFILTERINIT)(SNDFILTER* state, uintptr_t userdata, int32_t channel);
struct SNDFILTERDEF {
    uintptr_t userdata;
    uint32_t statesize;  // bytes of the record including the header
    int32_t priority;    // 21..239, not a multiple of 5
    SNDFILTERINIT filterinit;
    SNDFILTERPROCESS process;
    SNDFILTERDESTROY destroy;
};

// Priorities the library keeps for its own filters.
inline constexpr uint16_t SFILTER_PRI_OUTPUT = 0;
inline constexpr uint16_t SFILTER_PRI_LOWPASS = 40;
inline constexpr uint16_t SFILTER_PRI_HIGHPASS = 80;
inline constexpr uint16_t SFILTER_PRI_RESAMPLE = 160;
inline constexpr uint16_t SFILTER_PRI_STRETCH = 200;
inline constexpr uint16_t SFILTER_PRI_UNPACK = 240;

// Inserts before the first filter of equal or greater priority (or at the end).
void SFILTER_chaininsert(SNDFILTER** chain, SNDFILTER* filter);
// Takes a filter out of a chain without destroying it; a filter that is not
// in the chain leaves it unchanged.
void SFILTER_chainunlink(SNDFILTER** chain, SNDFILTER* filter);

// Output `out` (1 or 2) of src feeds input `in` (1 or 2) of dst; -1 when the
// numbers are wrong or the input is taken, and nothing changes.
int32_t SFILTER_connect(SNDFILTER* src, SNDFILTER* dst, int32_t out, int32_t in);
// Undoes exactly that connection; -1 when it does not exist.
int32_t SFILTER_disconnect(SNDFILTER* src, SNDFILTER* dst, int32_t out, int32_t in);
// Destroys a filter and everything upstream of it, each once; frees nothing.
void SFILTER_destroynetwork(SNDFILTER* filter);
int32_t SFILTER_destroy(SNDFILTER* filter);

// Pulls the input when there is one, then runs the one-pole kernel from work
// into out; answers frames.
int32_t SFILTER_passthrough(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
