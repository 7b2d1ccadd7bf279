#pragma once

// The mixer's one module record, shared by its files. Inside the library lock.

#include "audio/snd/mix/mix.h"

struct MixUnpackEntry {
    MIXUNPACKINIT init;
    int32_t size;
};

struct MixModule {
    MIXINIT config{};
    void* pingpongBlock[2] = {};
    float* pingpong[2] = {};  // 64-byte aligned, 2,048 floats and slack
    void* accumBlock[MIX_MAXCHANNELS] = {};
    float* accum[MIX_MAXCHANNELS] = {};  // 64-byte aligned, 512 floats
    float residue[MIX_MAXCHANNELS] = {};
    SNDFILTER* outchain[MIX_MAXCHANNELS] = {};
    SNDFILTER converter[MIX_MAXCHANNELS] = {};
    SNDFILTER* masterlowpass[MIX_MAXCHANNELS] = {};
    int16_t* interleave = nullptr;
    MIXVOICE* voices = nullptr;
    void (*mixfunc)(int32_t, float, const float*, float*) = nullptr;
    void (*postmix)(int32_t frames) = nullptr;
    MixUnpackEntry unpack[MIX_UNPACKSLOTS][MIX_PLAYKINDS] = {};
    int32_t stride = 0;
    bool outputtap = false;
    void (*tap)(int16_t* const* destinations, int32_t frames) = nullptr;
};

extern MixModule g_mix;

// The voice record of a voice that is not free; aborts "<name> - VOICE IS
// NOT ACTIVE." otherwise (and for a number outside the mixer).
MIXVOICE* MIXI_activevoice(int32_t voice, const char* name);

void MIXI_resetfxfortests();
