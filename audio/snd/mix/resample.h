#pragma once

// The resample filter of a software voice: reads its source at a 16.16
// fractional step with linear interpolation, keeping four samples of
// look-ahead between pulls. Inside the library lock; one pull at a time.

#include <cstdint>

#include "audio/snd/mix/sfilter.h"

inline constexpr uint32_t SFILTER_UNITYSTEP = 0x10000;
inline constexpr uint32_t SFILTER_MAXSTEP = 0x40000;  // 4.0
inline constexpr int32_t SFILTER_LOOKAHEAD = 4;

typedef void (*SFILTERRESAMPLEKERNEL)(int32_t frames, const float* source, float* out, int32_t* index,
                                      uint32_t* fraction, int32_t istep, uint32_t fstep);

struct SFILTERRESAMPLE {
    SNDFILTER header;
    uint32_t step;   // 16.16 source frames per output frame
    uint32_t phase;  // fractional source position, 16 bits
    SFILTERRESAMPLEKERNEL kernel;
    int16_t primed;
    int16_t historyoffset;
    float history[SFILTER_LOOKAHEAD];  // the next source samples not yet consumed
};

void SFILTER_resampleinit(SNDFILTER* filter);
void SFILTER_resamplestep(SNDFILTER* filter, uint32_t step);
int32_t SFILTER_resample(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
void SFILTER_resamplelinear(int32_t frames, const float* source, float* out, int32_t* index, uint32_t* fraction,
                            int32_t istep, uint32_t fstep);
