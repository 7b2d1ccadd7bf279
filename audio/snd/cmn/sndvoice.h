#pragma once

// Voice records and play options. Every sound occupies one record per sample
// channel ("Common Voice State"), the first being its primary voice. Records
// 0 .. hwvoices - 1 play on hardware voices, the rest on the software mixer.
// All of it runs inside the library lock.

#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/sndi.h"

inline constexpr int SNDVOICE_MAXCHANNELS = 6;
inline constexpr int SNDFX_BUSES = 1;  // effect buses of this console
inline constexpr uint8_t SNDVOICE_FREE = 0;
inline constexpr uint8_t SNDVOICE_INUSE = 1;
inline constexpr uint8_t SNDVOICE_RELEASED = 2;

struct SNDVOICE {
    int32_t handle;  // the sound's handle on its primary, -1 on other channels
    int16_t channelvoices[SNDVOICE_MAXCHANNELS];
    uint16_t patchnum;
    int16_t bank;
    uint32_t framecount;
    int32_t loopend;
    uint16_t azimuth;
    int16_t elevation;
    uint16_t samplerate;
    uint8_t samplerep;
    uint8_t channelcount;
    uint16_t playloc;
    uint8_t groupid;
    uint8_t groupanchor;
    int16_t primary;  // index of the primary; -1 on a primary
    uint8_t priority;
    int8_t builtinvol;
    uint32_t age;
    float rampstep;
    float ramptarget;
    float progvol;
    int32_t envslope;
    int32_t envlevel;
    int32_t envticks;
    float finalvol;
    uint16_t baseazimuth;
    uint8_t lfeonly;
    uint16_t channelazimuths[SNDVOICE_MAXCHANNELS];
    uint8_t envsegments;
    uint8_t envsegment;
    uint8_t drylevel;
    uint8_t fxlevel;
    float* fxlevels;  // SNDFX_BUSES levels
    uint8_t bend;
    uint8_t vollfolength;
    uint8_t pitchlfolength;
    uint8_t vollfostep;
    uint8_t pitchlfostep;
    uint8_t state;
    uint16_t timemult;
    const int32_t* envelope;
    const int8_t* volcurve;
    const int8_t* bendcurve;
    const int8_t* vollfo;
    const int8_t* pitchlfo;
    int16_t pitchlfodepth;
    int16_t bendrange;
    int16_t detune;
    uint16_t linearpitch;
    uint16_t pitchmult;
    uint16_t finalpitch;
};

// The play options of every play operation.
struct SNDPLAYOPTS {
    int8_t vol;
    int8_t bend;
    int8_t keynum;
    int8_t velocity;
    int8_t drylevel;
    int8_t fxlevel0;
    uint16_t azimuth;
    int16_t elevation;
    uint16_t pitchmult;
    uint16_t timemult;
    uint16_t multiplier;
    uint16_t lowpass;  // Hz; 0xFFFF = no low-pass
    uint16_t highpass;
    uint32_t reserved;
};
static_assert(sizeof(SNDPLAYOPTS) == 24);
static_assert(offsetof(SNDPLAYOPTS, azimuth) == 6);
static_assert(offsetof(SNDPLAYOPTS, elevation) == 8);
static_assert(offsetof(SNDPLAYOPTS, pitchmult) == 10);
static_assert(offsetof(SNDPLAYOPTS, timemult) == 12);
static_assert(offsetof(SNDPLAYOPTS, multiplier) == 14);
static_assert(offsetof(SNDPLAYOPTS, lowpass) == 16);
static_assert(offsetof(SNDPLAYOPTS, highpass) == 18);

int32_t SNDplaysetdef(SNDPLAYOPTS* opts);

// Allocates and clears the records (all effect levels 1.0); frees them.
void SNDVOICEI_allocrecords();
void SNDVOICEI_freerecords();
SNDVOICE* SNDVOICEI_record(int32_t voice);
// Frees a voice (group rules: a held anchor goes to released first).
void SNDVOICEI_free(int32_t voice);
// The per-tick voice pass (envelopes, LFOs and ramps join it later).
void SNDVOICEI_pass();
