// Voice records, their release with the group rules, and the play options'
// defaults.
#include "audio/snd/cmn/sndvoice.h"

namespace {

void MakeFree(SNDVOICE* v) {
    v->state = SNDVOICE_FREE;
    v->groupid = 0;
    v->groupanchor = 0;
    v->age = g_snd.serverTick;
}

}  // namespace

int32_t SNDplaysetdef(SNDPLAYOPTS* opts) {
    if (opts == nullptr) SNDI_ABORT("SNDplaysetdef - POINTER PASSED WAS NULL.\n");
    *opts = SNDPLAYOPTS{};
    opts->vol = 127;
    opts->bend = 64;
    opts->keynum = 60;
    opts->velocity = 127;
    opts->drylevel = 127;
    opts->pitchmult = 4096;
    opts->timemult = 4096;
    opts->multiplier = 4096;
    opts->lowpass = 0xFFFF;
    return 0;
}

void SNDVOICEI_allocrecords() {
    const int32_t count = g_snd.totalVoices;
    g_snd.voiceCount = count;
    const int32_t bytes = count * static_cast<int32_t>(sizeof(SNDVOICE) + SNDFX_BUSES * sizeof(float));
    if (count <= 0) {
        g_snd.voices = nullptr;
        g_snd.effectLevels = nullptr;
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(SNDMEMI_allocid("Common Voice State", bytes));
    SNDI_memclear(block, bytes);
    g_snd.voices = reinterpret_cast<SNDVOICE*>(block);
    g_snd.effectLevels = reinterpret_cast<float*>(block + count * sizeof(SNDVOICE));
    for (int32_t i = 0; i < count; ++i) {
        SNDVOICE& v = g_snd.voices[i];
        v.fxlevels = g_snd.effectLevels + i * SNDFX_BUSES;
        for (int b = 0; b < SNDFX_BUSES; ++b) v.fxlevels[b] = 1.0f;
        v.handle = -1;
        v.primary = -1;
    }
}

void SNDVOICEI_freerecords() {
    if (g_snd.voices != nullptr) SNDMEMI_free(g_snd.voices);
    g_snd.voices = nullptr;
    g_snd.effectLevels = nullptr;
    g_snd.voiceCount = 0;
}

SNDVOICE* SNDVOICEI_record(int32_t voice) {
    if (voice < 0 || voice >= g_snd.voiceCount) return nullptr;
    return &g_snd.voices[voice];
}

void SNDVOICEI_free(int32_t voice) {
    SNDVOICE* v = SNDVOICEI_record(voice);
    if (v == nullptr || (v->groupid == 0 && v->state == SNDVOICE_FREE))
        SNDI_ABORT("SNDVOICEI_free - VOICE %i ALREADY FREE.\n", voice);
    if (v->groupid == 0) {
        MakeFree(v);
        return;
    }
    int32_t members = 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        const SNDVOICE& m = g_snd.voices[i];
        if (m.state == SNDVOICE_FREE || m.groupid != v->groupid || m.handle < 0) continue;
        ++members;
        if (m.groupanchor) anchor = i;
    }
    if (anchor == voice && v->state == SNDVOICE_INUSE && members > 1) {
        v->state = SNDVOICE_RELEASED;
        return;
    }
    if (members == 2 && anchor >= 0 && anchor != voice && g_snd.voices[anchor].state == SNDVOICE_RELEASED) {
        MakeFree(&g_snd.voices[anchor]);
        MakeFree(v);
        return;
    }
    MakeFree(v);
}

void SNDVOICEI_pass() {}
