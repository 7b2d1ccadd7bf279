// Stream channel records and the stream forms of the voice controls.
#include "audio/snd/cmn/sndstrm.h"

#include <cmath>

#include "audio/snd/cmn/sndbank.h"

namespace {

struct StreamTable {
    SNDSTRMCHANNEL channels[SNDSTRM_MAXCHANNELS];
    bool used[SNDSTRM_MAXCHANNELS];
};
StreamTable g_streams{};

}  // namespace

SNDSTRMCHANNEL* SNDSTRMI_channel(int32_t channel) {
    if (channel < 0 || channel >= SNDSTRM_MAXCHANNELS || channel >= SNDI_opts().maxpacketplayers) return nullptr;
    return g_streams.used[channel] ? &g_streams.channels[channel] : nullptr;
}

void SNDI_restorestreams() { g_streams = StreamTable{}; }

int32_t SNDSTRM_getprogvol(int32_t channel) {
    SNDVOICEI_checkpublic("SNDSTRM_getprogvol");
    const SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    const int32_t vol = SNDCTRL_getprogvol(s->voice);
    if (vol >= 0) return vol;
    return static_cast<int32_t>(std::lround(s->volume * 127.0f));
}

int32_t SNDSTRM_drylevel(int32_t channel, int32_t level) {
    SNDVOICEI_checkpublic("SNDSTRM_drylevel");
    if (level < 0 || level > 127) SNDI_ABORT("SNDSTRM_drylevel - LEVEL OF %i IS OUT OF RANGE.\n", level);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    s->drylevel = static_cast<uint8_t>(level);
    SNDCTRL_drylevel(s->voice, level);
    return 0;
}

int32_t SNDSTRM_fxlevel(int32_t channel, int32_t bus, int32_t level) {
    SNDVOICEI_checkpublic("SNDSTRM_fxlevel");
    if (bus < 0 || bus >= SNDFX_BUSES) SNDI_ABORT("SNDSTRM_fxlevel - BUS OF %i OUT OF RANGE.\n", bus);
    if (level < 0 || level > 127) SNDI_ABORT("SNDSTRM_fxlevel - LEVEL OF %i IS OUT OF RANGE.\n", level);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    s->buslevels[bus] = static_cast<float>(level) / 127.0f;
    const int32_t primary = SNDVOICEI_getvoice(s->voice);
    if (primary >= 0) {
        const SNDVOICE& p = g_snd.voices[primary];
        for (int32_t i = 0; i < p.channelcount && i < SNDVOICE_MAXCHANNELS; ++i)
            g_snd.voices[p.channelvoices[i]].fxlevels[bus] = s->buslevels[bus];
    }
    SNDfxlevel(s->voice, bus, level);
    return 0;
}

int32_t SNDSTRM_timemult(int32_t channel, int32_t multiplier) {
    SNDVOICEI_checkpublic("SNDSTRM_timemult");
    multiplier = SNDVOICEI_clamptimemult(
        multiplier, "[SNDSTRM_timemult] Warning - timeMult of %i out of range, clamping to %i.\n", false);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    s->timemult = static_cast<uint16_t>(multiplier);
    SNDCTRL_timemult(s->voice, multiplier);
    return 0;
}

int32_t SNDSTRM_queuefile(int32_t, int32_t, const char*, int32_t) { return SNDERR_BADVOICE; }

#if !defined(HALDEN_FINAL)
int32_t SNDSTRMI_openfortests(int32_t voice, float volume) {
    for (int32_t c = 0; c < SNDSTRM_MAXCHANNELS; ++c) {
        if (g_streams.used[c]) continue;
        g_streams.used[c] = true;
        SNDSTRMCHANNEL& s = g_streams.channels[c];
        s = SNDSTRMCHANNEL{};
        s.volume = volume;
        s.drylevel = 127;
        s.timemult = 4096;
        s.voice = voice;
        return c;
    }
    return SNDERR_NOVOICE;
}
#endif
