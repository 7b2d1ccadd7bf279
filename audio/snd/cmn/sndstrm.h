#pragma once

// Stream channels, as far as the voice controls reach them: each channel
// keeps its volume, dry level, effect bus levels and time multiplier and the
// handle of the voice that plays it. Channels are opened only by the
// library's own tests until streaming exists; queueing answers -8.
//
// Everything runs inside the library lock.

#include <cstdint>

#include "audio/snd/cmn/sndvoice.h"

inline constexpr int32_t SNDSTRM_MAXCHANNELS = 32;

struct SNDSTRMCHANNEL {
    float volume;  // 0..1
    uint8_t drylevel;
    float buslevels[SNDFX_BUSES];
    uint16_t timemult;
    int32_t voice;  // handle of the playing voice, -1 none
};

// The channel of a handle, or null (an unknown handle).
SNDSTRMCHANNEL* SNDSTRMI_channel(int32_t channel);

// Program volume 0..127 of the stream's voice or, without one, its stored
// volume; -8 for an unknown channel.
int32_t SNDSTRM_getprogvol(int32_t channel);
int32_t SNDSTRM_drylevel(int32_t channel, int32_t level);
int32_t SNDSTRM_fxlevel(int32_t channel, int32_t bus, int32_t level);
int32_t SNDSTRM_timemult(int32_t channel, int32_t multiplier);
// Queues a file on a channel: -8 until streaming exists.
int32_t SNDSTRM_queuefile(int32_t channel, int32_t hold, const char* name, int32_t offset);

#if !defined(HALDEN_FINAL)
// Opens a channel on a playing voice (its handle) at `volume`: the channel.
int32_t SNDSTRMI_openfortests(int32_t voice, float volume);
#endif
