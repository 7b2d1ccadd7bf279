#pragma once

// The time-stretch filter of a voice whose sample carries stretch data. For
// now it passes its input through unchanged and keeps the ratio it is given.
// Inside the library lock.

#include <cstdint>

#include "audio/snd/mix/sfilter.h"

struct SFILTERTIMESTRETCH {
    SNDFILTER header;
    const void* data;
    int32_t voice;        // streamed voices; -1 for memory voices
    uint16_t multiplier;  // 4.12 fixed point, 4096 = unchanged
};

// 0, or -1 for data of a version the filter does not support.
int32_t SFILTER_timestretchinit(SNDFILTER* state, const void* data, int32_t voice);
void SFILTER_timestretchratio(SNDFILTER* state, uint16_t multiplier);
