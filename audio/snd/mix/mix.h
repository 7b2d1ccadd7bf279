#pragma once

// The software mixer: renders every voice the hardware does not play. Each
// software voice owns a pull chain of filters (sfilter.h) whose last filter
// unpacks its sample data; the mixer pulls float blocks from the head of the
// chain, scales them by per-channel dry gains into one accumulation buffer
// per output channel and by per-bus wet gains into the effect sends, runs the
// post-mix step, and converts every channel to 16-bit samples, interleaved for
// the output ring when configured so. All work is done in slices of 16 to 512
// frames, always a multiple of 16.
//
// Voices are the mixer's own numbers 0 .. voices - 1. Everything runs inside
// the library lock (MIX_init and MIX_restore take it themselves); misuse and
// bad sample data are fatal through SNDI_abort.

#include <cstddef>
#include <cstdint>

#include "audio/snd/mix/sfilter.h"

inline constexpr int32_t MIX_MAXCHANNELS = 6;
inline constexpr int32_t MIX_FXBUSES = 1;
inline constexpr int32_t MIX_MAXSLICE = 512;
inline constexpr int32_t MIX_SLICEALIGN = 16;
inline constexpr int32_t MIX_RAMPFRAMES = 16;
inline constexpr int32_t MIX_UNPACKSLOTS = 6;
inline constexpr int32_t MIX_PLAYKINDS = 3;

// Play kinds of the unpack table.
inline constexpr int32_t MIX_ONESHOT = 0;
inline constexpr int32_t MIX_LOOPED = 1;
inline constexpr int32_t MIX_STREAMED = 2;

// Voice states.
inline constexpr uint8_t MIXVOICE_FREE = 0;
inline constexpr uint8_t MIXVOICE_READY = 1;
inline constexpr uint8_t MIXVOICE_PLAYING = 2;

// Called with the mixer voice number when a voice's chain reports its end.
typedef void (*MIXENDFUNC)(int32_t voice);
typedef int32_t (*MIXGETFRAME)(SNDFILTER* unpack);

struct MIXINIT {
    uint32_t rate;
    MIXENDFUNC voiceended;
    uint8_t voices;
    uint8_t channels;     // 1..6
    uint8_t interleaved;  // non-zero: one interleaved 16-bit stream
};

struct MIXVOICE {
    uint8_t state;
    uint8_t ramppending;
    float curdry[MIX_MAXCHANNELS];
    float tgtdry[MIX_MAXCHANNELS];
    float* curwet;  // MIX_FXBUSES floats in the voice block's tail
    float* tgtwet;
    float lastsample;
    SNDFILTER* chain;
    MIXGETFRAME getframe;
    SNDFILTER* unpack;
    SNDFILTER* stretch;
    SNDFILTER* resample;
    SNDFILTER* lowpass;
    SNDFILTER* highpass;
};

// What MIX_playinit tells an unpack filter's init.
struct MIXUNPACKINFO {
    const void* data;      // this channel's sample data; none for streams
    const void* loopdata;  // encoded data at the loop start; none for streams
    int32_t channels;
    int32_t length;     // frames
    int32_t loopstart;  // -1 for streams
    int32_t loopend;    // last frame of the loop; > 0 means looped
    int32_t output;     // always 1: the filters write only while it is set
    int32_t voice;
    int32_t mode;
    int32_t codecversion;
    MIXGETFRAME getframe;  // out
    int32_t databytes;     // readable from data (and so from loopdata on); 0 = not known
};

typedef void (*MIXUNPACKINIT)(SNDFILTER* instance, MIXUNPACKINFO* info);

int32_t MIX_init(const MIXINIT* init);
void MIX_restore();

// Builds the voice's chain; playtype 1 = from memory, 0 = streamed. Leaves
// the voice ready (state 1). databytes: the bytes readable from the
// channel's data (to the end of its bank), 0 when not known.
void MIX_playinit(int32_t voice, int32_t samplerep, int32_t playtype, const void* data, const void* loopdata,
                  const void* stretchdata, int32_t channels, int32_t length, int32_t loopstart, int32_t loopend,
                  int32_t databytes, int32_t reserved2, int32_t codecversion, int32_t channel);
void MIX_play(int32_t voice);
// Whether MIX_playinit has an unpack filter for a sample representation.
bool MIX_playsrep(int32_t samplerep);
// Why MIX_playinit stops on time-stretch data given with a sample of these
// properties: its fatal text without the line end, or null when the mixer
// plays it. Banks and stream headers are refused with it before play.
const char* MIX_stretchfault(int32_t samplerep, int32_t playtype, int32_t channels, int32_t loopend);
// Ends a voice at once (its last sample fades out over the next slice) and
// frees its chain.
void MIX_stop(int32_t voice);
// Target gains, reached through a 16-frame ramp. A channel or bus the mixer
// does not have is ignored.
void SNDMIX_setdrygain(int32_t voice, int32_t channel, float gain);
void SNDMIX_setwetgain(int32_t voice, int32_t bus, float gain);
int32_t MIX_getframe(int32_t voice);
void MIX_setmasterlowpass(float ratio);

// Renders frames (a multiple of 16) into the outputs; interleaved mode uses
// only outputs[0].
void MIX_audio(int16_t* const* outputs, int32_t frames);
void MIX_audioslice(int16_t* const* destinations, int32_t frames);
void MIX_interleave(int32_t frames, int32_t channels, const int32_t* map, const int16_t* planar, int16_t* out);

void MIXI_endvoice(int32_t voice);
void MIXI_mix(int32_t frames, float gain, const float* source, float* destination);
void MIXI_rampmix(float from, float to, const float* source, float* destination);
void MIXI_declick(float* residue, float* destination);
// Aborts "MIX_audio - OUTPUT FLOATS INVALID." when a value is beyond scale
// times the 16-bit range or is the infinity or NaN an overflow leaves.
void MIXI_checkfloats(int32_t count, int32_t scale, const float* buffer);
// Converts one float to a 16-bit sample: exact rounding to nearest even
// within 2^19, saturated outside it.
int16_t MIXI_convert(float x);

// User filters, added and removed by the stream and control layers.
void MIX_filteradd(int32_t voice, int32_t channel, const SNDFILTERDEF* def);
void MIX_filterremove(int32_t voice, int32_t priority);

// Voice filters.
void MIXI_setpitch(int32_t voice, uint32_t step);
void MIX_sethighpass(int32_t voice, int32_t cutoff);
void MIX_setlowpass(int32_t voice, float ratio);
void MIX_settimemult(int32_t voice, uint16_t multiplier);

// Fills a slot of the unpack table.
void MIXI_registerunpack(int32_t slot, int32_t kind, MIXUNPACKINIT init, int32_t size);
// The post-mix step (the effect processing installs itself here).
void MIXI_setpostmix(void (*postmix)(int32_t frames));

// Effect bus globals.
void MIX_createFxglobals();
void MIX_destroyFxglobals();
struct MIXFXGLOBALS {
    float** sendbuffers;  // per bus, 512 floats while the bus has an effect
    int32_t* enabled;
    float* residues;
    struct MIXFXNODE** heads;
    int32_t idlecount;  // slices since a voice last sent into a bus
    bool created;
};
MIXFXGLOBALS& MIXI_fxglobals();
// Whether any bus has an effect installed.
bool MIX_fxbusinuse();

// An installed effect: the first 56 bytes of its file, its network (the
// filters in file order and the seven output slots, slot 0 unused, slot k
// feeding output channel k - 1) and its output gains.
inline constexpr int32_t MIX_FXHEADERBYTES = 56;
struct MIXFXNODE {
    MIXFXNODE* next;
    uint8_t header[MIX_FXHEADERBYTES];
    SNDFILTER** filters;
    SNDFILTER** outputs;
    int32_t channels;          // the network's channel count, which processing uses
    int32_t teardownchannels;  // the same, kept for the teardown
    int32_t sourceindex;       // the first source filter's position
    uint32_t filtercount;
    uint32_t connectioncount;
    size_t records;     // file offsets of the network's filter and connection records
    size_t connecting;
    float curgain[MIX_MAXCHANNELS];
    float tgtgain[MIX_MAXCHANNELS];
    int32_t gainschanged;
};

// Installs an effect file of `size` bytes on a bus for the mixer's channel
// count (the largest network of the file not above it). A file that is not a
// version-11 effect file, runs past its size, names a filter outside its
// network, leaves a mixer or splitter without inputs, loops, has an unknown
// kind or output tag, or needs more heap than there is, is refused: the
// debug output names the field and null is answered, with nothing
// installed. A rate outside 8,000..192,000 or a bus the mixer does not have
// is fatal. Inside the lock.
MIXFXNODE* MIX_initreverb(int32_t rate, int32_t bus, const void* file, size_t size);
// Removes an installed effect; the last one disables the bus. 0.
int32_t MIX_removereverb(int32_t bus, MIXFXNODE* node);
// Target gain of one output channel of an effect, reached over the first 16
// frames of the next slice. A channel outside 0..5 is ignored.
void MIX_setfxoutputgain(int32_t channel, float gain, MIXFXNODE* node);
// Builds a node's network from its file (MIX_initreverb's work); false
// after the refusal's report.
bool SNDMIXI_initfx(int32_t rate, const uint8_t* file, size_t size, int32_t bus, MIXFXNODE* node);
// The post-mix step: runs every installed effect over the bus's send buffer
// into the output channels, unless no voice has sent for 3,000 slices.
void SNDMIXI_modlapifxadd(int32_t frames);
// Output slot of a network tag (all 1-based; 0 = unused) and the further
// 0-based outputs an output channel's result is also added into (-1 ends).
int32_t MIXI_fxslot(int32_t network, int32_t outputs, int32_t tag);
const int8_t* MIXI_fxcopy(int32_t network, int32_t outputs, int32_t channel);
// n = 1..4 bytes big-endian; 1..3 bytes sign-extended from their top bit;
// any other n gives 0.
int32_t SNDI_readbigendian(const uint8_t* bytes, int32_t n);

// Counts the active voices of the software play location into counts[0] and
// of the hardware location into counts[3] (the rest 0); answers the sum.
int32_t SNDI_countactivevoices(uint16_t counts[6]);

// The output tap: when the flag is set, each slice is offered to the tap.
void MIX_setoutputtap(bool on);
bool MIX_outputtap();

// Read access for the library's own tests.
const MIXVOICE* MIX_voice(int32_t voice);
void MIX_resetfortests();
