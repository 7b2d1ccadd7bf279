#pragma once

// The software mixer as the rest of the library drives it: set up for an
// output rate, voice count and channel count; mixes into the output ring; and
// takes the per-voice settings the hardware layer forwards to software
// voices. Voices are the mixer's own numbers 0 .. voices - 1. Inside the
// library lock.

#include <cstdint>

inline constexpr int MIX_MAXCHANNELS = 6;

// Called with the mixer voice number when a voice ends by itself.
typedef void (*MIXENDFUNC)(int32_t voice);

// What a mixer voice was last told.
struct MIXVOICE {
    bool active;
    float gains[MIX_MAXCHANNELS];
    uint32_t step;  // 16.16 source frames per output frame
    float lowpass;  // cutoff over half the output rate
    float highpass;
    uint16_t timemult;
    float fxsend;
};

int32_t MIX_init(int32_t rate, int32_t voices, int32_t channels, MIXENDFUNC endfunc);
void MIX_restore();
// Mixes `frames` interleaved frames of the channel count into `dest`.
void MIX_audio(int16_t* dest, int32_t frames);
void MIX_stop(int32_t voice);
void MIX_setgain(int32_t voice, int32_t channel, float gain);
void MIX_setstep(int32_t voice, uint32_t step);
void MIX_setlowpass(int32_t voice, float cutoff);
void MIX_sethighpass(int32_t voice, float cutoff);
void MIX_settimemult(int32_t voice, uint16_t multiplier);
void MIX_setfxsend(int32_t voice, int32_t bus, float gain);
// Null for a voice number outside the mixer, or before MIX_init.
const MIXVOICE* MIX_voice(int32_t voice);

// Sounds the library is playing (hardware and software voices in use).
int32_t SNDI_countactivevoices();

// The output tap: when set, the mix is also offered to a tap.
void MIX_setoutputtap(bool on);
bool MIX_outputtap();

#if !defined(HALDEN_FINAL)
void MIX_resetfortests();
#endif
