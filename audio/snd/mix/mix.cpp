// The software mixer's frame: its voices' settings, kept from the sound heap,
// and a mix that writes silence until software voices can play.
#include "audio/snd/mix/mix.h"

#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndvoice.h"

namespace {

struct MixState {
    MIXVOICE* voices = nullptr;
    int32_t voiceCount = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    MIXENDFUNC endfunc = nullptr;
    bool outputTap = false;
};
MixState g_mix;

MIXVOICE* Voice(int32_t voice) {
    if (g_mix.voices == nullptr || voice < 0 || voice >= g_mix.voiceCount) return nullptr;
    return &g_mix.voices[voice];
}

}  // namespace

int32_t MIX_init(int32_t rate, int32_t voices, int32_t channels, MIXENDFUNC endfunc) {
    g_mix.rate = rate;
    g_mix.channels = channels;
    g_mix.endfunc = endfunc;
    g_mix.voiceCount = voices;
    g_mix.voices = nullptr;
    if (voices > 0) {
        const int32_t bytes = voices * static_cast<int32_t>(sizeof(MIXVOICE));
        g_mix.voices = static_cast<MIXVOICE*>(SNDMEMI_allocid("MIX voices", bytes));
        SNDI_memclear(g_mix.voices, bytes);
        for (int32_t i = 0; i < voices; ++i) g_mix.voices[i].timemult = 4096;
    }
    return 0;
}

void MIX_restore() {
    if (g_mix.voices != nullptr) SNDMEMI_free(g_mix.voices);
    const bool tap = g_mix.outputTap;
    g_mix = MixState{};
    g_mix.outputTap = tap;
}

void MIX_audio(int16_t* dest, int32_t frames) {
    if (dest == nullptr || frames <= 0 || g_mix.channels <= 0) return;
    std::memset(dest, 0, static_cast<size_t>(frames) * static_cast<size_t>(g_mix.channels) * sizeof(int16_t));
}

void MIX_stop(int32_t voice) {
    if (MIXVOICE* v = Voice(voice)) v->active = false;
}

void MIX_setgain(int32_t voice, int32_t channel, float gain) {
    if (MIXVOICE* v = Voice(voice); v != nullptr && channel >= 0 && channel < MIX_MAXCHANNELS) v->gains[channel] = gain;
}

void MIX_setstep(int32_t voice, uint32_t step) {
    if (MIXVOICE* v = Voice(voice)) v->step = step;
}

void MIX_setlowpass(int32_t voice, float cutoff) {
    if (MIXVOICE* v = Voice(voice)) v->lowpass = cutoff;
}

void MIX_sethighpass(int32_t voice, float cutoff) {
    if (MIXVOICE* v = Voice(voice)) v->highpass = cutoff;
}

void MIX_settimemult(int32_t voice, uint16_t multiplier) {
    if (MIXVOICE* v = Voice(voice)) v->timemult = multiplier;
}

void MIX_setfxsend(int32_t voice, int32_t bus, float gain) {
    if (MIXVOICE* v = Voice(voice); v != nullptr && bus == 0) v->fxsend = gain;
}

const MIXVOICE* MIX_voice(int32_t voice) { return Voice(voice); }

int32_t SNDI_countactivevoices() {
    int32_t count = 0;
    for (int32_t i = 0; i < g_snd.voiceCount; ++i)
        if (g_snd.voices[i].state != SNDVOICE_FREE) ++count;
    return count;
}

void MIX_setoutputtap(bool on) { g_mix.outputTap = on; }
bool MIX_outputtap() { return g_mix.outputTap; }

#if !defined(HALDEN_FINAL)
void MIX_resetfortests() { g_mix = MixState{}; }
#endif
