#pragma once

// The filter kinds of the effect networks, numbered as in the effect file:
// 0 source, 1 one-pole low-pass, 2..4 the 9-tap FIR low-, high- and
// band-pass, 5 resonator, 6 gain, 7 all-pass echo, 8 mixer, 9 splitter. The
// one-pole low-pass and the FIR high-pass also serve voice chains and the
// master output. Parameters come from the file as signed 16-bit values and
// the output rate. Inside the library lock.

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

inline constexpr int32_t SFILTER_SOURCE = 0;
inline constexpr int32_t SFILTER_LOWPASS1 = 1;
inline constexpr int32_t SFILTER_FIRLOW = 2;
inline constexpr int32_t SFILTER_FIRHIGH = 3;
inline constexpr int32_t SFILTER_FIRBAND = 4;
inline constexpr int32_t SFILTER_RESON = 5;
inline constexpr int32_t SFILTER_GAIN = 6;
inline constexpr int32_t SFILTER_ECHO = 7;
inline constexpr int32_t SFILTER_MIXER = 8;
inline constexpr int32_t SFILTER_SPLITTER = 9;
inline constexpr int32_t SFILTER_KINDS = 10;

// Reads the bus send buffer; armed before every run of its network. Reads
// past `end` give silence, so a source pulled twice in one slice stays
// inside the buffer.
struct SFILTERSRC {
    SNDFILTER header;
    const float* data;
    const float* end;
};
struct SFILTERRESON {
    SNDFILTER header;
    int32_t rate;
    float f;
    float bw;
    float R;
    float C;
    float A;
    float cleared;
    float y1;
    float y2;
};
struct SFILTERGAIN {
    SNDFILTER header;
    float g;
};
struct SFILTERECHO {
    SNDFILTER header;
    float* delay;  // 16-byte aligned inside raw
    void* raw;
    int32_t position;
    int32_t length;  // samples, a multiple of 16
    float g;
    float ng;
};
// The mixer's second input and the splitter's copy of its input.
struct SFILTERMIXER {
    SNDFILTER header;
    float* buffer;
    int32_t capacity;  // frames
};
struct SFILTERSPLITTER {
    SNDFILTER header;
    float* buffer;
    int32_t capacity;
    uint16_t served;
    uint16_t fresh;
};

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

// Kind 0.
void SFILTER_srcinit(SNDFILTER* filter);
// Makes the source read `count` floats at data (count: the buffer's size).
void SFILTER_srcarm(SNDFILTER* filter, const float* data, int32_t count);
int32_t SFILTER_src(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// Kinds 2 and 4: frequencies in Hz at the output rate.
void SFILTER_firlowinit(SNDFILTER* filter);
void SFILTER_firlowset(SNDFILTER* filter, int32_t cutoff, int32_t rate);
int32_t SFILTER_firlow(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
void SFILTER_firbandinit(SNDFILTER* filter);
void SFILTER_firbandset(SNDFILTER* filter, int32_t low, int32_t high, int32_t rate);
int32_t SFILTER_firband(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// Kind 5: centre and bandwidth in Hz, gain 256 = 1.0. Passes its input
// through unchanged when the centre is 0 or at or above half the rate, or
// the bandwidth is too wide for the rate.
void SFILTER_resoninit(SNDFILTER* filter);
void SFILTER_resonset(SNDFILTER* filter, int32_t f, int32_t bw, int32_t gain, int32_t rate);
int32_t SFILTER_reson(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// Kind 6: g = p / 256.
void SFILTER_gaininit(SNDFILTER* filter);
void SFILTER_gainset(SNDFILTER* filter, int32_t p);
int32_t SFILTER_gain(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// Kind 7: feedback p (g = floor (p / 2) / 127) and delay in milliseconds.
// The setter rebuilds the delay line from the library heap; false (and no
// line) when the heap cannot hold it.
void SFILTER_echoinit(SNDFILTER* filter);
bool SFILTER_echoset(SNDFILTER* filter, int32_t feedback, int32_t milliseconds, int32_t rate);
int32_t SFILTER_echo(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
// The delay line's length in samples for a rate and a delay.
int32_t SFILTER_echolength(int32_t rate, int32_t milliseconds);
// count: a multiple of 16; in, out and the delay line 16-byte aligned.
void SNDI_echo(SFILTERECHO* state, int32_t count, const float* in, float* out);

// Kinds 8 and 9. Their buffers start at `capacity` frames (false when the
// heap cannot give them) and grow when a larger block is asked for.
bool SFILTER_mixerinit(SNDFILTER* filter, int32_t capacity);
int32_t SFILTER_mixer(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);
bool SFILTER_splitterinit(SNDFILTER* filter, int32_t capacity);
int32_t SFILTER_splitter(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t selector);

// The record size of a kind's state (0 for a kind that does not exist).
int32_t SFILTER_statesize(int32_t kind);

// Designs the taps of a FIR state for kind 2, 3 or 4 from its frequencies.
void SFILTER_firdesign(SFILTERFIRSTATE* state, int32_t kind);
// Filters frames samples from in to out through the state's history.
void SFILTER_fir(SFILTERFIRSTATE* state, int32_t frames, const float* in, float* out);

// Series forms; negative arguments are not reduced.
float SNDI_cos(float x);
float SNDI_sin(float x);
// The square root of 1 + x by its binomial series (for small |x|).
float SNDI_sqrt1p(float x);
// The largest integer whose square does not exceed n.
int32_t SNDI_isqrt(int32_t n);
// The smallest prime from n x rate / 1000 (at least 3) on.
int32_t SNDI_nextprime(int32_t rate, int32_t n);
