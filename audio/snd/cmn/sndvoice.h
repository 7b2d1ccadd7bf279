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
inline constexpr int32_t SNDVOICE_MAXRECORDS = 256;  // a handle's low byte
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
// Aborts on a field out of range; clamps the time multiplier with a warning.
void SNDI_checkplayopts(SNDPLAYOPTS* opts);
// A time multiplier clamped to 2048..8192 with a warning: the play options'
// own text above the range, else `lowFormat` (value, limit) on both sides.
int32_t SNDVOICEI_clamptimemult(int32_t multiplier, const char* lowFormat, bool playOptions);

// Allocates and clears the records (all effect levels 1.0); frees them.
void SNDVOICEI_allocrecords();
void SNDVOICEI_freerecords();
SNDVOICE* SNDVOICEI_record(int32_t voice);
// Frees a voice (group rules: a held anchor goes to released first).
void SNDVOICEI_free(int32_t voice);
// The per-tick voice pass: LFO steps, volume ramps and envelopes.
void SNDVOICEI_pass();

// Takes `channels` voices among [first, end) (free ones first, then by
// stealing), writes the handle and answers the primary index, or -9.
int32_t SNDVOICEI_alloc(int32_t channels, int32_t priority, int32_t* handle, int32_t first, int32_t end);
// The primary voice of a handle, or -8.
int32_t SNDVOICEI_getvoice(int32_t handle);
// Steps `cursor` (-1 to begin) to the next primary voice of the sound's
// group; false when there is none.
bool SNDVOICEI_nextgroupvoice(int32_t primary, int32_t* cursor);
// The channel voices of a sound (the voice alone when it has none).
int32_t SNDVOICEI_channels(int32_t primary, int32_t* out);
// The primary voices of the handle's group in index order (room for
// SNDVOICE_MAXRECORDS); 0 for a bad handle.
int32_t SNDVOICEI_groupsounds(int32_t handle, int32_t* out);
// The state and inside-the-lock checks of a public operation.
void SNDVOICEI_checkpublic(const char* name);
// Stops every sound of the handle's group (no state or lock checks).
void SNDVOICEI_stop(int32_t handle);

void iSNDcalcvol(int32_t voice);
void SNDI_applyvol(int32_t voice);
void SNDI_calcpitch(int32_t voice);
uint16_t iSNDdetunetolinear(int32_t cents);
// The segment `index` of an envelope table: duration and target level.
void SNDVOICEI_envsegment(const int32_t* envelope, int32_t index, int32_t* duration, int32_t* level);
// The built-in envelope: one held segment at full level.
const int32_t* SNDVOICEI_defaultenvelope();

// Public voice controls: the primary voice index, or -8 for a bad handle.
int32_t SNDvol(int32_t handle, int32_t volume);
int32_t SNDautovol(int32_t handle, int32_t ticks, int32_t target);
int32_t SNDstop(int32_t handle);
int32_t SNDmastervol(int32_t volume);
int32_t SNDCTRL_getprogvol(int32_t handle);
int32_t SNDCTRL_drylevel(int32_t handle, int32_t level);
int32_t SNDCTRL_timemult(int32_t handle, int32_t multiplier);
// Hundredths of a second left, or -7 (looping, or no rate).
int32_t SNDtimeremaining(int32_t handle);
