#pragma once

// The packet player: an owner submits packets (a frame count and one sample
// pointer per channel) into a ring kept in memory it supplies; the software
// mixer's streamed unpack filters, or the hardware refill, take them channel
// by channel. The owner hears through callbacks, run on the driver thread
// inside the lock, when a packet has been taken by every channel (so its
// buffer can be refilled) and how many frames have played. While the
// callback request list is full, a taken packet keeps its ring slot and is
// completed by a get after the next dispatch, and played frames are summed
// into fewer callbacks: none is lost and the program never stops for it.
//
// Everything runs inside the library lock except create and destroy, which
// take it themselves.

#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/cmn/sndvoice.h"

inline constexpr int32_t SNDPKTPLAY_MAXPLAYERS = 32;
inline constexpr int32_t SNDPKTPLAY_MINPACKETS = 8;
inline constexpr int32_t SNDPKTPLAY_MAXREQUESTS = 96;
// Bit 31 of a packet's frame word: passed on to the consumer with the packet.
inline constexpr uint32_t SNDPKTPLAY_FLAG = 0x80000000u;

// The attributes of the sound a player starts: the stream header record.
using SNDSAMPLEATTR = SNDSTRMHEADER;
int32_t SNDsampleattrsetdef(SNDSAMPLEATTR* attr);

struct SNDPACKET {
    uint32_t reserved0;
    uint32_t numframes;  // 31 bits; bit 31 is passed on
    uint32_t reserved1;
    const void* psamples[SNDVOICE_MAXCHANNELS];
};

using SNDPKTTAKENFUNC = void (*)(const void* samples, uintptr_t context);
using SNDPKTPLAYEDFUNC = void (*)(int32_t player, int32_t frames, uintptr_t context);

struct SNDPKTRINGENTRY {
    uint32_t id;
    uint32_t frames;  // 31 bits and the flag
    const void* samples[SNDVOICE_MAXCHANNELS];
};

struct SNDPKTPLAYSTATE {
    int32_t voice;  // handle of the playing sound, -1 while not started
    uint32_t submitted;
    uint32_t completed;
    uint32_t started;
    uint32_t taken[SNDVOICE_MAXCHANNELS];
    int16_t readindex[SNDVOICE_MAXCHANNELS];
    int16_t waiting[SNDVOICE_MAXCHANNELS];
    int16_t capacity;
    int16_t refchannel;
    int16_t completeindex;
    int16_t writeindex;
    int32_t frameswaiting;
    int32_t framesstarted;
    void* memory;
    SNDPKTTAKENFUNC taken_cb;
    SNDPKTPLAYEDFUNC played_cb;
    uintptr_t context;
    SNDSTRMFORMAT format;
    uint8_t* stretchdata[SNDVOICE_MAXCHANNELS];
    SNDPKTRINGENTRY ring[1];  // capacity entries
};

inline constexpr size_t SNDPKTPLAY_STATEBYTES = offsetof(SNDPKTPLAYSTATE, ring);

// Bytes of player memory for `packets` packets.
int32_t SNDPKTPLAY_memrequired(int32_t packets);
int32_t SNDPKTPLAY_create(SNDPKTTAKENFUNC taken, SNDPKTPLAYEDFUNC played, uintptr_t context, void* memory,
                          int32_t size);
int32_t SNDPKTPLAY_start(int32_t player, const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr, SNDPLAYOPTS* opts);
// Whether a render mode the library was started with, and the attributes
// accept, has voices that can play the format's sample representation. Start
// passes over the modes that cannot.
bool SNDPKTPLAY_canplay(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr);
// The mixer's fatal text for the attributes' time-stretch data when start may
// hand the sound to the mixer, or null: lets a stream header that carries
// such data be refused before it plays.
const char* SNDPKTPLAY_stretchfault(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr);
// Whether every render mode start may pick for the format gives it a
// hardware stream buffer of at least one frame: a hardware voice sizes its
// buffer from the rate, so a rate too low for one frame is refused with the
// header instead of stopping the start.
bool SNDPKTPLAY_bufferfits(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr);
int32_t SNDPKTPLAY_submit(int32_t player, const SNDPACKET* packet);
int32_t SNDPKTPLAY_submitspace(int32_t player);
int32_t SNDPKTPLAY_framesoutstanding(int32_t player);
int32_t SNDPKTPLAY_hardwareframesoutstanding(int32_t player);
int32_t SNDPKTPLAY_stop(int32_t player);
int32_t SNDPKTPLAY_destroy(int32_t player);

// The player whose sound's primary voice is `voice` (a voice record index).
int32_t SNDPKTPLAYI_voicetopackethandle(int32_t voice);
// The channel's samples of the next packet with its frame count and whether
// it continues the previous packet (the flag); null when none is waiting.
// A packet without data for the channel answers -1 as an address.
const void* SNDPKTPLAYI_get(int32_t player, int32_t channel, int32_t* frames, int32_t* continued);
// The consumer reports frames it has played.
void SNDPKTPLAYI_freeframes(int32_t player, int32_t channel, int32_t frames);
// The player's state, null for a free slot.
SNDPKTPLAYSTATE* SNDPKTPLAYI_state(int32_t player);
