#pragma once

// The filter kinds shared by voice chains, the master output and the effect
// networks: the one-pole low-pass (kind 1) and the 9-tap FIR filters
// (kinds 2..4, of which the high-pass, kind 3, has a filter of its own), with
// the series sine and cosine their design uses. Inside the library lock.

#include <cstdint>

#include "audio/snd/mix/sfilter.h"

// y = y x a + b x x per sample.
struct SFILTERLOWPASS1 {
    SNDFILTER header;
    float y;
    float a;
    float b;
};

// h[0] is the previous input, h[7] the input eight samples back; c[4] is the
// centre tap and c[4 - k] the taps at distance k. Frequencies are normalised
// to half the output rate.
struct SFILTERFIRSTATE {
    float h[8];
    float c[5];
    float wlow;
    float whigh;
};
struct SFILTERFIR {
    SNDFILTER header;
    SFILTERFIRSTATE fir;
};

inline constexpr int32_t SFILTER_FIRLOW = 2;
inline constexpr int32_t SFILTER_FIRHIGH = 3;
inline constexpr int32_t SFILTER_FIRBAND = 4;

// Kind 1: init clears the record and sets the process; the setter takes
// {cutoff x 256, rate x 256, gain (256 = 1.0)}.
void SFILTER_lowpass1init(SNDFILTER* filter);
void SFILTER_lowpass1set(SNDFILTER* filter, const int32_t params[3]);
void SFILTER_lowpass1kernel(SFILTERLOWPASS1* state, int32_t frames, const float* in, float* out);

// Kind 3: init clears the record and sets the process; the setter takes the
// cutoff and the rate in the same scale and designs the taps.
void SFILTER_firhighinit(SNDFILTER* filter);
void SFILTER_firhighset(SNDFILTER* filter, int32_t cutoff, int32_t rate);
int32_t SFILTER_firhigh(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// Designs the taps of a FIR state for kind 2, 3 or 4 from its frequencies.
void SFILTER_firdesign(SFILTERFIRSTATE* state, int32_t kind);
// Filters frames samples from in to out through the state's history.
void SFILTER_fir(SFILTERFIRSTATE* state, int32_t frames, const float* in, float* out);

// Series forms; negative arguments are not reduced.
float SNDI_cos(float x);
float SNDI_sin(float x);
