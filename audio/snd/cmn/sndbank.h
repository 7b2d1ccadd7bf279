#pragma once

// Sound banks: one caller-owned block holding a header, a table of patch
// slots and the sample data; a patch is "PT", a platform byte and a tag
// stream of one or more timbres. The library keeps the block's address and
// size in the bank list and reads it in place through bounded cursors; it
// never writes it. Addition checks every patch and table against the bytes
// the caller says it holds, and refuses a patch that play, removal or patch
// info would stop on, so nothing it adds can end the program later.
//
// Addition and removal run outside the library lock (removal takes it); every
// other operation runs inside it. Format and range errors of the library's
// own checks abort through SNDI_abort; a bank whose bytes do not hold what it
// declares is refused with a report and SNDERR_INVALID.

#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/sndvoice.h"

inline constexpr int32_t SNDBANK_ADDED = 8;
inline constexpr int32_t SNDBANK_LOADING = -18;
inline constexpr int32_t SNDBANK_MAXTIMBRES = 12;
inline constexpr int32_t SNDBANK_MAXUSERDATA = 4;
inline constexpr uint32_t SNDBANK_HEADERBYTES = 20;
inline constexpr uint8_t SNDBANK_VERSION = 5;
inline constexpr uint8_t SNDBANK_PLATFORM = 7;
inline constexpr int32_t SNDBANK_PCM16 = 8;
inline constexpr int32_t SNDBANK_ADPCM = 20;
inline constexpr uint32_t SNDBANK_ADPCMBLOCKBYTES = 36;
inline constexpr uint32_t SNDBANK_ADPCMBLOCKFRAMES = 64;

// Tag stream bytes without length.
inline constexpr uint8_t SNDTAG_PAD = 252;
inline constexpr uint8_t SNDTAG_SKIP = 253;
inline constexpr uint8_t SNDTAG_NEXTTIMBRE = 254;
inline constexpr uint8_t SNDTAG_END = 255;

// One entry of the bank list ("Bank List Array").
struct SNDBANKENTRY {
    const uint8_t* bank;  // null = free
    uint32_t size;        // bytes held from the bank's start
    int8_t loading;
};

// A cursor over a tag stream inside [base, end).
struct SNDTAGCURSOR {
    const uint8_t* base;
    const uint8_t* end;
    const uint8_t* pos;
    int32_t tag;
    int32_t number;
    const uint8_t* payload;
    uint32_t length;
};

// One timbre of a patch. Pointers are addresses inside the checked bank.
struct SNDTIMBRE {
    int16_t randdetune;
    int8_t platformversion;
    int8_t channels;
    int16_t tune;
    int16_t randtune;
    uint8_t vellow, velhigh;
    uint8_t keylow, keyhigh;
    int8_t priority;
    int8_t rootkey;
    int8_t tag8;
    int8_t envsegments;
    int8_t bendrange;  // semitones
    int8_t pan;
    int8_t randpan;
    int8_t samplerep;
    int8_t volume;
    int8_t randvolume;
    int8_t tag19;
    int8_t userdatacount;
    uint16_t rendermode;
    uint8_t initenvlevel;
    uint8_t vollfolength;
    uint8_t vollforandom;
    uint8_t pitchlfolength;
    uint8_t pitchlforandom;
    uint8_t tag37;
    const int8_t* volcurve;
    const int8_t* bendcurve;
    const int32_t* envelope;  // read with SNDVOICEI_envsegment
    const int8_t* vollfo;
    const int8_t* pitchlfo;
    const uint8_t* userdata[SNDBANK_MAXUSERDATA];
    uint32_t userdatalength[SNDBANK_MAXUSERDATA];
    int16_t pitchlfodepth;
    uint16_t samplerate;
    int32_t framecount;
    int32_t loopstart;
    int32_t loopend;
    const uint8_t* extradata;
    int32_t dataoffsets[SNDVOICE_MAXCHANNELS];
    int32_t auxoffsets[SNDVOICE_MAXCHANNELS];
    const uint8_t* stretchdata[SNDVOICE_MAXCHANNELS];
    uint16_t stretchlength[SNDVOICE_MAXCHANNELS];
    uint16_t channelazimuths[SNDVOICE_MAXCHANNELS];
    const uint8_t* start;
};

// Reads one element: 0 at the end byte, 1 otherwise (markers included), -1
// when the element runs past the cursor's end.
int32_t SNDI_nexttag(SNDTAGCURSOR* cursor);
// Parses one timbre from the cursor's position: 1 when another follows, 0 at
// the end of the stream, -1 when the stream or a table it points to does not
// lie inside the cursor's bytes (`badtag` names the tag). A fifth user data
// chunk or an unsupported platform version is fatal, unless `fault` is given:
// then it answers -1 with the reason there and the tag in `badtag`.
int32_t SNDI_parsetimbre(SNDTAGCURSOR* cursor, SNDTIMBRE* timbre, int32_t* badtag = nullptr,
                         const char** fault = nullptr);

// Adds a bank of `size` bytes (what the caller holds from its start): 8, or
// SNDERR_INVALID when the bytes do not hold the bank it declares.
int32_t SNDbankadd(int32_t* bank, const void* data, uint32_t size);
int32_t SNDBANK_asyncloadbank(int32_t* bank, const void* data, uint32_t size);
int32_t SNDBANK_asyncloadstatus();
// 0, or -8; -1 removes every bank.
int32_t SNDbankremove(int32_t bank);
// Whether an added bank can be played: banks are whole once added, so 1.
int32_t SNDbankready(int32_t bank);

int32_t SNDBANKI_checkhandle(int32_t bank);
int32_t SNDBANKI_allochandle();
const SNDBANKENTRY* SNDBANKI_entry(int32_t bank);
// The patch's address inside the bank, or null.
const uint8_t* SNDBANKI_getppatch(int32_t bank, int32_t patch);

int32_t SNDbankheadersize(int32_t bank);
// Copies the bank header into `memory` (outside the lock) and points the bank
// list at the copy; patches are then no longer reachable.
int32_t SNDbankheadercopy(void* memory, int32_t bank);
struct SNDSTRMFORMAT;
struct SNDSTRMHEADER;
struct SNDSTRMOFFSETS;
// The patch as a stream header would describe it: its play format, its
// header (time-stretch copies already freed) and its channels' data
// addresses inside the bank. 0, or -8 for a bad bank or patch.
int32_t SNDBANK_patchinfo(int32_t bank, int32_t patch, SNDSTRMFORMAT* format, SNDSTRMHEADER* header,
                          SNDSTRMOFFSETS* offsets);

// Buffer bytes and loop region of a channel's sample data; false for a
// representation the hardware cannot play.
// Whether every channel's sample data at `samplebase` lies inside the bank.
bool SNDBANKI_samplesinside(const SNDTIMBRE* timbre, const uint8_t* samplebase, const SNDBANKENTRY* entry);
bool SNDI_samplebytes(int32_t samplerep, int32_t frames, uint32_t* bytes);
void SNDI_loopregion(int32_t samplerep, int32_t frames, int32_t loopstart, int32_t loopend, uint32_t* offset,
                     uint32_t* length);

struct SNDFILTERDEF;

// ---------------------------------------------------------------- bank play

// Plays a patch: the voice handle, -8 (bad bank or patch number) or -9.
int32_t SNDBANK_play(int32_t bank, int32_t patch, SNDPLAYOPTS* opts);
int32_t SNDBANKI_playpatch(const uint8_t* samplebase, const uint8_t* patchdata, int32_t bank, int32_t patch,
                           const SNDPLAYOPTS* opts);
int32_t SNDBANKI_playtimbre(int32_t bank, int32_t patch, const uint8_t* samplebase, const SNDPLAYOPTS* opts,
                            const SNDTIMBRE* timbre, int32_t key, int32_t velocity, int32_t extracents);
uint16_t SNDI_pantoazimuth(int32_t pan);
// Whether a render mode meets a render-mode requirement (0 accepts every
// mode; location and spatialize bits must each share one with the mode).
bool SNDI_rendermodeaccepts(uint16_t requirement, uint16_t mode);
// Whether a sound of this render-mode requirement and representation can be
// handed to the software mixer: a render mode the library was started with
// plays on the main CPU, meets the requirement and has the decoder.
bool SNDI_reachesmixer(uint16_t requirement, int32_t samplerep);
// A value in [-range, range) from the library's random source.
int32_t SNDI_randrange(int32_t range);

// Controls over every voice of a handle's group: the voice index or -8.
int32_t SND3dpos(int32_t handle, uint16_t azimuth, int32_t elevation);
int32_t SNDpitchmult(int32_t handle, int32_t multiplier);
int32_t SNDfxlevel(int32_t handle, int32_t bus, int32_t level);
// 1 when the handle names no playing voice, else 0.
int32_t SNDover(int32_t handle);
int32_t SNDCTRL_filteradd(int32_t handle, const SNDFILTERDEF* filter);
int32_t SNDCTRL_filterremove(int32_t handle, const SNDFILTERDEF* filter);
