#pragma once

// The console half of the sound library: capabilities and option clamps, the
// hardware voice buffers on the platform sound device (two classes,
// converted on demand), the output ring the mixer writes into, the driver
// thread and its mixing schedule, and stop, volume, pan, pitch and low-pass
// of hardware voices (forwarded to the mixer for software voices).
//
// Everything runs inside the library lock except SNDPLATFORM_init and
// SNDPLATFORM_restore, which take it themselves. Device failures abort.

#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/sndi.h"
#include "platform/sound/sound.h"

inline constexpr int32_t SNDHW_VOICES = 176;
inline constexpr int32_t SNDHW_MAXRESERVED = 100;
inline constexpr int32_t SNDHW_CLASSES = 2;
inline constexpr int32_t SNDHW_CLASS0 = 148;  // ADPCM buffers before reservation
inline constexpr int32_t SNDHW_CLASS1 = 28;   // PCM buffers
inline constexpr int32_t SNDHW_MAXCUTOFF = 8160;
inline constexpr int32_t SNDHW_LOWPASSENTRIES = 250;
inline constexpr uint32_t SNDHW_MAXPITCH_STREAM = 8192;

// A hardware voice buffer; list nodes start with next and previous.
struct SNDHWBUF {
    SNDLINKNODE link;
    platform::sound::BufferHandle buffer;
    int16_t voice;
    int16_t voiceclass;
    void* streammem;       // the first channel's "HW stream buf" (all slices)
    int32_t packetplayer;  // -1 for a plain timbre
    // Stream bookkeeping of a packet player's looping buffer.
    uint8_t* slice;
    uint32_t slicebytes;
    uint32_t writeoffset;
    uint32_t silence;  // bytes of silence written since the last packet
    const uint8_t* packet;
    uint32_t packetleft;
    uint32_t fadein;  // frames of 16-bit data after a silence still to fade in
};

// Per voice record: six speaker gains (centre, front right, back right, back
// left, front left, low frequency), the buffer in use, playing and looping.
struct SNDPLATCHANNEL {
    float gains[6];
    SNDHWBUF* hwbuf;
    uint8_t playing;
    uint8_t looping;
};

int32_t SNDPLATFORM_getcaps();
int32_t SNDPLATFORM_setopts();
int32_t SNDPLATFORM_reserveHardwareVoices(int32_t count);
int32_t SNDPLATFORM_init();
int32_t SNDPLATFORM_restore();
// [first, end) of the voice records of a play location.
void SNDPLATFORM_getvoicerange(uint16_t playloc, int32_t* first, int32_t* end);

int32_t SNDPLATFORM_stop(int32_t voice);
int32_t SNDPLATFORM_setdryvol(int32_t voice);
int32_t SNDPLATFORM_setpitch(int32_t voice);
int32_t SNDPLATFORM_lowpass(int32_t voice, int32_t cutoff);
int32_t SNDPLATFORM_timemult(int32_t voice, uint16_t multiplier);
int32_t SNDPLATFORM_highpass(int32_t voice, int32_t cutoff);
void SNDPLATFORM_service();
// The effect sends of one voice: every bus of a software voice, bus 0 (mix
// bin 11) of a hardware voice.
void SNDPLATFORM_setfxsend(int32_t voice);

struct SNDTIMBRE;
struct SNDFILTERDEF;
// Starts the channel voices of a filled voice record on its play location
// with the timbre's sample data at `samplebase`: 0.
int32_t SNDPLATFORM_playtimbre(const SNDTIMBRE* timbre, const uint8_t* samplebase, int32_t voice, uint16_t timemult,
                               uint16_t lowpass, uint16_t highpass);
struct SNDSTRMHEADER;
// Starts the channel voices of a filled packet-player voice record: mixer
// voices streaming from the player, or looping hardware buffers that
// SNDDRV_updatedshwstream refills. 0.
int32_t SNDPLATFORM_packetplay(int32_t player, int32_t voice, uint16_t timemult, uint16_t lowpass, uint16_t highpass,
                               const SNDSTRMHEADER* attr);
// Bytes of one channel's looping hardware buffer (30 ms) for a rate and
// representation.
uint32_t SNDDRV_hwstreambytes(uint32_t rate, int32_t samplerep);
// Refills a hardware stream up to its play position (the primary channel's
// buffer; every server tick).
void SNDDRV_updatedshwstream(SNDHWBUF* buf);
// The frame a sound plays now.
int32_t SNDPLATFORM_getcurframe(int32_t voice);
int32_t SNDPLATFORM_filteradd(int32_t voice, const SNDFILTERDEF* filter);
int32_t SNDPLATFORM_filterremove(int32_t voice, const SNDFILTERDEF* filter);

// Aborts with the check-voice message for a voice outside the records.
void SNDI_checkvoice(int32_t voice, const char* file, int32_t line);
#define SNDI_CHECKVOICE(voice) SNDI_checkvoice((voice), __FILE__, __LINE__)

void SNDDRV_makefreevoiceinclass(int32_t voiceclass);
// Takes a free buffer of the class for a voice (converting one when the
// class has none) and puts it on the class's playing list.
SNDHWBUF* SNDDRV_takebuffer(int32_t voiceclass, int32_t voice);
SNDPLATCHANNEL* SNDDRV_channel(int32_t voice);
int32_t SNDDRV_freecount(int32_t voiceclass);
int32_t SNDDRV_playingcount(int32_t voiceclass);

// The low-pass coefficient of a cutoff index; 0 (filter off) from 250 on.
uint16_t SNDDRV_lowpasscoefficient(int32_t index);
// The attenuation of a volume step 0..127 in hundredths of a decibel.
int32_t SNDDRV_attenuation(int32_t step);

// ----------------------------------------------------- driver thread, ring

// Whether SNDPLATFORM_init starts the driver thread (on by default; tests
// switch it off and run the pass body themselves).
void SNDDRV_setthreadenabled(bool enabled);
void SNDDRV_startthread();
void SNDDRV_stopthread();
// One pass of the driver thread: the ring refill and the effect level step,
// under the lock operation.
void SNDDRV_pass();
// The output ring: created with the mixer at init, destroyed at restore.
void SNDDRV_createring();
void SNDDRV_destroyring();
void SNDDRV_updatemixer();
void SNDDRV_fillmix(int16_t* dest, int32_t frames);

struct SNDDRVSCHEDULE {
    int32_t ringFrames;
    int32_t leadFrames;
    int32_t writePos;
    int32_t framesUntilTick;
    int32_t tickCounter;
    int32_t framesScheduled;
    float accumulator;
    int32_t lastRounded;
};
const SNDDRVSCHEDULE& SNDDRV_schedule();

// The voice record of the primary voice of a mixer voice's sound, and the
// mixer voice's channel within that sound.
int32_t SNDDRV_primaryvoice(int32_t mixerVoice);
int32_t SNDDRV_getsamplechan(int32_t mixerVoice);
const int16_t* SNDDRV_ring();

// ------------------------------------------------- effects image, levels

inline constexpr float SNDFX_LEVELSTEP = 0.03f;
// Writes level x full scale to effect channel + 1 (channels 1..4).
void DSound_SetFxChannelLevel(int32_t channel, float level, bool clear);
void SNDFX_init();
// Moves the reverb output level one step toward its target.
void SNDFX_levelstep();
void SNDFX_settargetlevel(float level);
float SNDFX_currentlevel();

// Forget every platform and driver record (tests, after an abort).
void SNDPLATFORM_resetfortests();
void SNDDRV_resetfortests();

namespace Snd {
struct FxBus;
struct FxPresetXboxReverb;
class Hal {
public:
    static void SetVol(int32_t voice);
    static void SetPan(int32_t voice);
    // Global reverb (sndfxpreset.h).
    static int32_t SetPresetFx(const FxBus* bus, int32_t identifier);
    static int32_t SetPresetFxEx(const FxBus* bus, const FxPresetXboxReverb* preset);
    static int32_t Reset(FxBus* bus);
    static int32_t SetFxOutputLevel(const FxBus* bus, int32_t channel);
    static int32_t CreateSoftwareFx(FxBus* bus, int32_t rate, const void* file, size_t size);
    static int32_t CurrentFxBus();
};
}  // namespace Snd
