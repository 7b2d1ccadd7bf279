#pragma once

// Stream channels: long sounds played from files or memory without loading
// them whole. A channel reads chunks through the chunk streamer (its own,
// built in the channel's memory, or one the caller owns), turns a header
// chunk ("SCHl") into a play format, hands each data chunk ("SCDl") as a
// packet to its packet player and keeps a queue of requests, one per queued
// file or memory block, with their progress. A request ends with its "SCEl"
// chunk.
//
// A channel's memory holds the channel record, its request records, the
// packet player's memory and, for a channel with its own streamer, the
// streamer's control part and ring. Operations run inside or outside the
// library lock as each says; the service pass takes the lock itself.

#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/cmn/sndvoice.h"
#include "basaltcore/file/stream.h"

inline constexpr int32_t SNDSTRM_MAXCHANNELS = SNDPKTPLAY_MAXPLAYERS;
inline constexpr int32_t SNDSTRM_MAXREQUESTS = 127;
inline constexpr int32_t SNDSTRM_SLOTS = 6;
inline constexpr float SNDSTRM_DEFAULTAZIMUTH = -1000000.0f;
// Chunk identifiers as the little-endian words the streamer sorts by.
inline constexpr uint32_t SNDSTRM_HEADERID = 0x6C484353;  // "SCHl"
inline constexpr uint32_t SNDSTRM_DATAID = 0x6C444353;    // "SCDl"
inline constexpr uint32_t SNDSTRM_ENDID = 0x6C454353;     // "SCEl"

struct SNDSTRMREQUEST {
    SNDLINKNODE link;
    uint32_t streamrequest;  // the streamer's request id
    int32_t handle;          // serial | channel
    int32_t datarate;        // bytes per second
    uint32_t framesplayed;
    uint32_t totalframes;
    uint32_t framessubmitted;  // submitted, not yet played
    int32_t hold;              // ms; negative holds until changed
    uint8_t firstsubmitted;
    uint8_t bigendian;
};

// One of the six source-channel settings.
struct SNDSTRMSLOT {
    float azimuth;  // degrees, SNDSTRM_DEFAULTAZIMUTH for the default
    uint8_t absolute;
    uint8_t channel;
    float volume;  // 0..1
};

struct SNDSTRMCHANNEL {
    STREAM_HANDLE streamer;
    uint8_t ownstreamer;
    int32_t voice;  // handle of the playing packet-player voice, -1 none
    int32_t player;
    uint32_t serial;
    uint8_t state;  // 0 waiting for a header, 1 playing, 2 a new header waits
    uint8_t defaultazimuths;
    SNDSTRMFORMAT current;
    SNDSTRMFORMAT pending;
    SNDSTRMHEADER currenthdr;
    SNDSTRMHEADER pendinghdr;
    SNDPLAYOPTS opts;
    float fxlevels[SNDFX_BUSES];
    SNDLINKLIST queue;
    SNDLINKLIST freelist;
    SNDSTRMREQUEST* currentreq;
    SNDSTRMSLOT slots[SNDSTRM_SLOTS];
    SNDSTRMREQUEST* requests;
    int32_t maxrequests;
};

struct SNDSTRMSTATUS {
    uint32_t requests;
    int32_t firsthandle;
    uint32_t milliseconds;
};
struct SNDSTRMREQUESTSTATUS {
    uint32_t state;  // 0 queued, 1 has data behind another, 2 playing, 3 finished or unknown
    uint32_t played;  // milliseconds
    uint32_t left;
    uint32_t submitted;
};

int32_t SNDSTRM_getchannelmemsize(int32_t maxrequests, int32_t packets);
int32_t SNDSTRM_getmemsize(int32_t maxrequests, int32_t packets);
int32_t SNDSTRM_create(SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets, void* memory, int32_t size);
int32_t SNDSTRM_createonstream(STREAM_HANDLE streamer, SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets,
                               void* memory, int32_t size);
int32_t SNDSTRM_destroy(int32_t channel);
int32_t SNDSTRM_queuefile(int32_t channel, int32_t hold, const char* name, int32_t offset);
// A memory block from `memory` + `offset`, its chunks walked up to the end chunk.
int32_t SNDSTRM_queuemem(int32_t channel, int32_t hold, const void* memory, int32_t offset);
int32_t SNDSTRM_queuerequest(int32_t channel, int32_t hold, uint32_t streamrequest);
int32_t SNDSTRM_purge(int32_t channel);
int32_t SNDSTRM_status(int32_t channel, SNDSTRMSTATUS* status);
int32_t SNDSTRM_requeststatus(int32_t request, SNDSTRMREQUESTSTATUS* status);
int32_t SNDSTRM_setvol(int32_t channel, int32_t source, float volume);
int32_t SNDSTRM_pitchmult(int32_t channel, int32_t multiplier);
int32_t SNDSTRM_setazimuth(int32_t channel, int32_t source, float azimuth);
int32_t SNDSTRM_modifyhold(int32_t request, int32_t hold);
int32_t SNDSTRM_setgreedylevel(int32_t channel, uint32_t level);
int32_t SNDSTRM_sync();

// Program volume 0..127 of the stream's voice or, without one, its stored
// volume; -8 for an unknown channel.
int32_t SNDSTRM_getprogvol(int32_t channel);
int32_t SNDSTRM_drylevel(int32_t channel, int32_t level);
int32_t SNDSTRM_fxlevel(int32_t channel, int32_t bus, int32_t level);
int32_t SNDSTRM_timemult(int32_t channel, int32_t multiplier);

// The channel of a handle, or null.
SNDSTRMCHANNEL* SNDSTRMI_channel(int32_t channel);
// Bytes per second of a format; aborts on an unknown representation.
int32_t SNDSTRMI_calcdatarate(const SNDSTRMFORMAT* format);
// One pass over every channel (server client, outside the lock).
void SNDSTRMI_service();
// Destroys every channel (the library's stream shutdown hook).
void SNDSTRMI_destroyall();
