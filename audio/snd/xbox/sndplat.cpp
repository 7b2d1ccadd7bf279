// Capabilities, option clamps and the hardware voice buffers: their classes,
// creation and conversion, and stop, volume, pan, pitch and low-pass.
#include "audio/snd/xbox/sndplat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/mix/mix.h"

namespace sound = platform::sound;

namespace {

constexpr int32_t kSpeakers = 6;
// Index of the low-frequency entry in kSpeakerBins. SetPan routes an lfeonly voice here and
// nowhere else.
constexpr int32_t kLfeSpeaker = 5;
// Speaker k of a hardware voice feeds this mix bin.
constexpr uint32_t kSpeakerBins[kSpeakers] = {sound::kBinCenter,   sound::kBinFrontRight, sound::kBinBackRight,
                                              sound::kBinBackLeft, sound::kBinFrontLeft,  sound::kBinLowFrequency};
// Playback rate limits in Hz that SNDPLATFORM_setpitch clamps to after the pitch has been applied.
constexpr uint32_t kMinRate = 188;
constexpr uint32_t kMaxRate = 191'983;
// Pitch is a ratio over 4096: 4096 plays at the sample's own rate, 8192 at double, 2048 at half. 0
// means pause on a hardware voice.
constexpr uint32_t kUnityPitch = 4096;
constexpr int32_t kMaxPacketPlayers = 32;

// Level step 0..127 to attenuation in hundredths of a decibel. Halving the step costs about 6 dB:
// step 127 gives 0, step 64 gives -601, step 32 gives -1202. Step 0 breaks the curve and drops to
// -10000.
constexpr int16_t kAttenuation[128] = {
    -10000, -4200, -3700, -3300, -3000, -2800, -2615, -2458, -2353, -2260, -2175, -2098, -2027, -1962, -1901, -1843,
    -1790,  -1739, -1691, -1646, -1602, -1561, -1522, -1484, -1448, -1413, -1380, -1347, -1316, -1286, -1257, -1229,
    -1202,  -1175, -1150, -1125, -1100, -1077, -1054, -1031, -1009, -988,  -967,  -947,  -927,  -907,  -888,  -870,
    -851,   -834,  -816,  -799,  -782,  -765,  -749,  -733,  -717,  -702,  -687,  -672,  -657,  -643,  -629,  -615,
    -601,   -588,  -574,  -561,  -548,  -535,  -523,  -510,  -498,  -486,  -474,  -462,  -451,  -439,  -428,  -417,
    -406,   -395,  -384,  -374,  -363,  -353,  -343,  -333,  -323,  -313,  -303,  -293,  -284,  -274,  -265,  -255,
    -246,   -237,  -228,  -219,  -210,  -202,  -193,  -185,  -176,  -168,  -159,  -151,  -143,  -135,  -127,  -119,
    -111,   -103,  -95,   -88,   -80,   -73,   -65,   -58,   -50,   -43,   -36,   -29,   -22,   -14,   -7,    0,
};

// The state shared by the functions below. After init a buffer record sits in one list at a time,
// free or playing, of the class in its voiceclass field. The lists link the records inside
// `buffers`, so they have to be reset whenever that array is freed.
struct PlatformModule {
    // Has to be set before SNDPLATFORM_getcaps and SNDPLATFORM_init, which derive the voice limits
    // and the number of class 0 buffers from it.
    int32_t reserved = 0;
    SNDPLATCHANNEL* channels = nullptr;
    SNDHWBUF* buffers = nullptr;
    int32_t bufferCount = 0;
    SNDLINKLIST freeList[SNDHW_CLASSES] = {};
    SNDLINKLIST playingList[SNDHW_CLASSES] = {};
    bool deviceOpen = false;
};
PlatformModule g_plat;

sound::Device& Device() { return sound::Get(); }
bool Failed(sound::Result r) { return r != sound::Result::kOk; }

// The cast holds only while `link` is the first member of SNDHWBUF.
SNDHWBUF* FromLink(SNDLINKNODE* node) { return reinterpret_cast<SNDHWBUF*>(node); }

// Voices below this number are hardware voices and the rest belong to the mixer, which counts its
// own from 0. That is why mixer calls pass voice - HwVoices(): with 48 hardware voices, voice 50
// is mixer voice 2.
int32_t HwVoices() { return SNDI_opts().hwvoices; }

enum class Loc { kHardware, kSoftware, kOther };
Loc LocationOf(const SNDVOICE& v) {
    // playloc also carries spatial bits such as SNDSPATIAL_PAN, so it is masked before the
    // compare.
    switch (v.playloc & SNDPLAYLOC_MASK) {
    case SNDPLAYLOC_DS2D: return Loc::kHardware;
    case SNDPLAYLOC_MAINCPU: return Loc::kSoftware;
    default: return Loc::kOther;
    }
}

// The member voices of a sound: its channel voices, or the voice alone.
int32_t Members(int32_t voice, int32_t* out) { return SNDVOICEI_channels(voice, out); }

// Makes a device buffer of the given class and resets the record's ownership fields. It leaves
// `link` alone, so the caller pushes the record onto a free list afterwards; the streaming
// counters are set later by SNDPLATFORM_packetplay.
void CreateBufferInto(SNDHWBUF* record, int32_t voiceclass) {
    if (voiceclass != 0 && voiceclass != 1)
        SNDI_ABORT("SNDDRV_createdsoundbuffer - NEED SUPPORT FOR NEW VOICE CLASS.\n");
    sound::BufferHandle handle = sound::kNoBuffer;
    if (Failed(Device().CreateBuffer(static_cast<sound::VoiceClass>(voiceclass), &handle)))
        SNDI_ABORT("Snd::System::Init - COULDN'T CREATE HARDWARE VOICE BUFFER.\n");
    sound::BinLevel bins[sound::kMaxBinsPerBuffer];
    // Six speaker bins plus two effect sends make the eight levels passed below. Unity is only a
    // starting value: SetPan writes the real speaker levels before a voice starts. The sends begin
    // silent.
    for (int32_t k = 0; k < kSpeakers; ++k) bins[k] = {kSpeakerBins[k], sound::kLevelUnity};
    bins[6] = {sound::kBinEffectSend0, sound::kLevelSilent};
    bins[7] = {sound::kBinEffectSend1, sound::kLevelSilent};
    if (Failed(Device().SetBinLevels(handle, bins, 8)))
        SNDI_ABORT("Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER BINS.\n");
    if (Failed(Device().SetEnvelope(handle, sound::Envelope{})))
        SNDI_ABORT("Snd::System::Init - COULDN'T SET DIRECTSOUND BUFFER ENV.\n");
    record->buffer = handle;
    record->voiceclass = static_cast<int16_t>(voiceclass);
    // -1 marks a buffer that no voice owns; SNDDRV_takebuffer fills it in and SNDPLATFORM_stop
    // puts -1 back.
    record->voice = -1;
    record->streammem = nullptr;
    record->packetplayer = -1;
    record->slice = nullptr;
    record->slicebytes = 0;
    record->packet = nullptr;
}

// The six bin levels of a hardware voice at `level` (0..127) over its gains.
bool SetSpeakerBins(int32_t member, float level) {
    SNDPLATCHANNEL* ch = SNDDRV_channel(member);
    // A voice without a buffer counts as success, so the callers abort only when the device itself
    // refuses the levels.
    if (ch == nullptr || ch->hwbuf == nullptr) return true;
    sound::BinLevel bins[kSpeakers];
    for (int32_t k = 0; k < kSpeakers; ++k) {
        // The half is added to the level before the gain is applied and the product is then
        // truncated. Level 127 at gain 1 gives step 127 (no attenuation); at gain 0.5 it gives
        // 63.75, so step 63 and -615.
        const int32_t step = static_cast<int32_t>((level + 0.5f) * ch->gains[k]);
        bins[k] = {kSpeakerBins[k], SNDDRV_attenuation(step)};
    }
    return !Failed(Device().SetBinLevels(ch->hwbuf->buffer, bins, kSpeakers));
}

// The dry level of a voice. Effect sends leave drylevel out and scale with finalvol alone, so the
// dry part can be turned down while the wet part stays.
float Level(const SNDVOICE& v) { return v.drylevel * v.finalvol; }

// The effect sends of a voice: bus 0 on hardware (bin 11), every bus in the mixer.
void ApplySends(int32_t member) {
    const SNDVOICE& v = *SNDVOICEI_record(member);
    if (LocationOf(v) == Loc::kHardware) {
        SNDPLATCHANNEL* ch = SNDDRV_channel(member);
        if (ch == nullptr || ch->hwbuf == nullptr) return;
        // Send levels are fractions and the table wants steps, hence the 127: finalvol 1 with a
        // send of 0.5 gives 63.5, truncated to step 63.
        const sound::BinLevel bin{sound::kBinEffectSend0,
                                  SNDDRV_attenuation(static_cast<int32_t>(v.finalvol * v.fxlevels[0] * 127.0f))};
        Device().SetBinLevels(ch->hwbuf->buffer, &bin, 1);
    } else {
        // The mixer takes the gain as a plain fraction, without the detour through attenuation
        // steps.
        for (int32_t b = 0; b < SNDFX_BUSES; ++b) SNDMIX_setwetgain(member - HwVoices(), b, v.finalvol * v.fxlevels[b]);
    }
}

// Points a stopped hardware buffer at its data (with a loop region when
// `loop`), the cursor at 0.
void AttachBuffer(const char* name, const SNDHWBUF* buf, const void* data, uint32_t bytes, bool loop, uint32_t offset,
                  uint32_t length) {
    if (Failed(Device().AttachSamples(buf->buffer, data, bytes))) SNDI_ABORT("%s - COULDN'T SET DS2D VOICE DATA.\n", name);
    // The loop region lies within the samples just attached, so it follows the attach. Without
    // `loop`, offset and length are ignored.
    if (loop && Failed(Device().SetLoop(buf->buffer, offset, length)))
        SNDI_ABORT("%s - COULDN'T SET DS2D LOOP REGION.\n", name);
    if (Failed(Device().SetPlayCursor(buf->buffer, 0))) SNDI_ABORT("%s - COULDN'T SET DS2D CURRENT POSITION.\n", name);
}

// Pan, pitch, effect sends and low-pass of a hardware sound, then every
// channel playing (in `order`: 1 first to last, -1 last to first).
void StartHardware(const char* name, int32_t voice, const int32_t* members, int32_t n, uint16_t lowpass, bool looping,
                   int32_t order) {
    // Pan, rate, sends and filter are all set before the first Start, because a reused buffer
    // still holds the settings of the voice that had it last.
    Snd::Hal::SetPan(voice);
    SNDPLATFORM_setpitch(voice);
    for (int32_t i = 0; i < n; ++i) SNDPLATFORM_setfxsend(members[i]);
    SNDPLATFORM_lowpass(voice, lowpass);
    // With order -1 and two channels, member 1 starts first and member 0 last.
    for (int32_t k = 0; k < n; ++k) {
        SNDPLATCHANNEL* ch = SNDDRV_channel(members[order > 0 ? k : n - 1 - k]);
        if (Failed(Device().Start(ch->hwbuf->buffer, looping))) SNDI_ABORT("%s - COULDN'T SET PLAY DS2D VOICE.\n", name);
        // SNDPLATFORM_service treats a voice as finished only if this is 1 while the device says
        // its buffer has stopped.
        ch->playing = 1;
        ch->looping = looping ? 1 : 0;
    }
}

// Pan, pitch, time multiplier and filters of a mixer sound, then its voices
// playing.
void StartSoftware(int32_t voice, const int32_t* members, int32_t n, uint16_t timemult, uint16_t lowpass,
                   uint16_t highpass) {
    // For mixer voices SetPan also applies volume and effect sends, so there is no separate send
    // loop as in StartHardware. The callers have run MIX_playinit for each member before this.
    Snd::Hal::SetPan(voice);
    SNDPLATFORM_setpitch(voice);
    SNDPLATFORM_timemult(voice, timemult);
    SNDPLATFORM_lowpass(voice, lowpass);
    SNDPLATFORM_highpass(voice, highpass);
    for (int32_t i = 0; i < n; ++i) MIX_play(members[i] - HwVoices());
}

// SNDPLATFORM_packetplay gives each channel's buffer the packet player, but only the first
// channel's buffer the memory, so either one marks a stream. Null is accepted and is no stream.
bool IsStream(const SNDHWBUF* buf) { return buf != nullptr && (buf->packetplayer >= 0 || buf->streammem != nullptr); }

}  // namespace

// ------------------------------------------------------------------ tables

int32_t SNDDRV_attenuation(int32_t step) { return kAttenuation[step < 0 ? 0 : step > 127 ? 127 : step]; }

// Turns a cutoff divided by 32 into the device's filter coefficient. The curve is logarithmic:
// each doubling of the index adds 4096, so index 1 gives 33181, index 2 gives 37277 and index 32
// gives 53661. The result is capped at 65515 to stay within 16 bits.
uint16_t SNDDRV_lowpasscoefficient(int32_t index) {
    // Past the table the filter is off: cutoffs at and above 8000 Hz are the
    // play options' "no low-pass".
    if (index < 0 || index >= SNDHW_LOWPASSENTRIES) return 0;
    // log2(0) has no finite value, so the lowest entry is given directly.
    if (index == 0) return 32768;
    const double c = std::floor(33181.0 + 4096.0 * std::log2(static_cast<double>(index)) + 0.5);
    return static_cast<uint16_t>(c > 65515.0 ? 65515.0 : c);
}

// ----------------------------------------------------- options and caps

int32_t SNDPLATFORM_reserveHardwareVoices(int32_t count) {
    // Accepts 0 up to one below SNDHW_MAXRESERVED. Storing the count changes nothing by itself; it
    // takes effect at the next SNDPLATFORM_getcaps and SNDPLATFORM_init.
    if (count >= SNDHW_MAXRESERVED || count < 0)
        SNDI_ABORT("%s - Reserving too many voices: %i.  Try again with less than 100.\n",
                   "SNDPLATFORM_reserveHardwareVoices", count);
    g_plat.reserved = count;
    return 0;
}

int32_t SNDPLATFORM_getcaps() {
    SNDSYSOPTS& o = g_snd.opts;
    // Reserved voices come off both the default and the maximum, so SNDPLATFORM_setopts cannot
    // raise hwvoices back over them.
    const uint8_t hw = static_cast<uint8_t>(SNDHW_VOICES - g_plat.reserved);
    o.minoutputrate = 8000;
    o.maxoutputrate = 48000;
    o.maxmaincpuvoices = 64;
    o.maxhwvoices = hw;
    o.maincpuvoices = 32;
    o.hwvoices = hw;
    o.maxpacketplayers = 16;
    o.outputrate = 48000;
    o.outputchannels = 5;
    o.outputlfe = 1;
    o.resamplequality = 0;
    o.numrendermodes = SND_MAXRENDERMODES;
    // Mode 0 is the hardware location, mode 1 the mixer. SNDPLATFORM_setopts writes the same pair
    // again.
    o.rendermodes[0] = SNDPLAYLOC_DS2D | SNDSPATIAL_PAN;
    o.rendermodes[1] = SNDPLAYLOC_MAINCPU | SNDSPATIAL_PAN;
    return 0;
}

int32_t SNDPLATFORM_setopts() {
    SNDSYSOPTS& o = g_snd.opts;
    // Once the state flag is set the options are frozen: whatever the caller changed is
    // overwritten with the snapshot, and 0 is still returned.
    if (g_snd.state) {
        o = g_snd.snapshot;
        return 0;
    }
    // Channel layout and render modes are fixed on this platform, so the caller's values are
    // replaced rather than clamped.
    o.outputchannels = 5;
    o.outputlfe = 1;
    o.numrendermodes = SND_MAXRENDERMODES;
    o.rendermodes[0] = SNDPLAYLOC_DS2D | SNDSPATIAL_PAN;
    o.rendermodes[1] = SNDPLAYLOC_MAINCPU | SNDSPATIAL_PAN;
    if (o.outputrate < 8000) o.outputrate = 8000;
    if (o.outputrate > 48000) o.outputrate = 48000;
    if (o.hwvoices > o.maxhwvoices) o.hwvoices = o.maxhwvoices;
    if (o.maincpuvoices > o.maxmaincpuvoices) o.maincpuvoices = o.maxmaincpuvoices;
    if (o.maxpacketplayers > kMaxPacketPlayers) o.maxpacketplayers = kMaxPacketPlayers;
    // Computed after the clamps, because SNDPLATFORM_getvoicerange uses it as the end of the
    // mixer's voices.
    g_snd.totalVoices = o.hwvoices + o.maincpuvoices;
    // -1 asks for the default period of 20.
    float period = o.updateperiod == -1.0f ? 20.0f : o.updateperiod;
    // Written as a negated compare so that a NaN, which fails every comparison, also ends up at
    // 10.
    if (!(period >= 10.0f)) period = 10.0f;
    if (period > 100.0f) period = 100.0f;
    g_snd.workingPeriod = period;
    // With the period held to 10..100 this lies between 0.1 and 1; the default period of 20 gives
    // 0.5.
    g_snd.varIncrement = 10.0f / period;
    return 0;
}

// The range is half open, `end` being one past the last voice. With 48 hardware and 32 mixer
// voices the hardware range is 0..48 and the mixer range 48..80.
void SNDPLATFORM_getvoicerange(uint16_t playloc, int32_t* first, int32_t* end) {
    switch (playloc & SNDPLAYLOC_MASK) {
    case SNDPLAYLOC_DS2D:
        *first = 0;
        *end = HwVoices();
        return;
    case SNDPLAYLOC_MAINCPU:
        *first = HwVoices();
        *end = g_snd.totalVoices;
        return;
    default:
        SNDI_ABORT("SNDPLATFORM_getvoicerange - INTERNAL ERROR, UNKNOWN PLAYLOC (%i).\n", playloc);
    }
}

// File and line are the caller's, so the abort message points at the call with the bad voice
// number and not at this function.
void SNDI_checkvoice(int32_t voice, const char* file, int32_t line) {
    if (voice < 0 || voice >= g_snd.voiceCount)
        SNDI_ABORT("SND LIBRARY CHECKVOICE - VOICE OF %i OUT OF RANGE, %s LINE %i\n", voice, file, line);
}

// --------------------------------------------------------- init, restore

int32_t SNDPLATFORM_init() {
    if (Failed(Device().Open())) SNDI_ABORT("Snd::System::Init - COULDN'T CREATE DIRECTSOUND.\n");
    g_plat.deviceOpen = true;
    for (uint32_t bin : {0u, 1u, 2u, 3u, 4u, 5u, 11u, 12u}) Device().SetMixBinHeadroom(bin, 0);
    SNDFX_init();

    const int32_t voices = g_snd.voiceCount;
    // Reserving voices shrinks class 0 only; class 1 keeps its full number. Class 0 holds ADPCM
    // voices and class 1 16-bit PCM, as the play functions choose them.
    const int32_t buffers = SNDHW_CLASS0 - g_plat.reserved + SNDHW_CLASS1;
    SNDSYS_entercritical();
    const int32_t channelBytes = voices * static_cast<int32_t>(sizeof(SNDPLATCHANNEL));
    // With no voices the table stays null, and SNDDRV_channel then returns null for any voice.
    g_plat.channels = voices > 0 ? static_cast<SNDPLATCHANNEL*>(SNDMEMI_allocid("Plat channels", channelBytes)) : nullptr;
    SNDI_memclear(g_plat.channels, channelBytes);
    const int32_t bufferBytes = buffers * static_cast<int32_t>(sizeof(SNDHWBUF));
    g_plat.buffers = static_cast<SNDHWBUF*>(SNDMEMI_allocid("DSound Buf List", bufferBytes));
    // Clearing matters because CreateBufferInto does not set each field of a record; the streaming
    // counters start at 0 from here.
    SNDI_memclear(g_plat.buffers, bufferBytes);
    g_plat.bufferCount = buffers;
    SNDSYS_leavecritical();

    // Runs on across both classes, so class 0 takes the first records. Later conversions change a
    // record's class in place, so only its voiceclass field tells the class, never its position in
    // the array.
    int32_t next = 0;
    const int32_t perClass[SNDHW_CLASSES] = {SNDHW_CLASS0 - g_plat.reserved, SNDHW_CLASS1};
    for (int32_t c = 0; c < SNDHW_CLASSES; ++c) {
        SNDLINKI_init(&g_plat.playingList[c]);
        SNDLINKI_init(&g_plat.freeList[c]);
        for (int32_t i = 0; i < perClass[c]; ++i) {
            SNDHWBUF* record = &g_plat.buffers[next++];
            CreateBufferInto(record, c);
            SNDLINKI_push(&g_plat.freeList[c], &record->link);
        }
    }
    // The ring and the thread come last, when the channel table, the lists and the device buffers
    // are all in place.
    SNDDRV_createring();
    SNDDRV_startthread();
    return 0;
}

int32_t SNDPLATFORM_restore() {
    // The thread goes first, before anything is torn down, in reverse of the order in
    // SNDPLATFORM_init.
    SNDDRV_stopthread();
    // Only the free lists are walked, so voices have to be stopped beforehand for their buffers to
    // be found here.
    for (int32_t c = 0; c < SNDHW_CLASSES; ++c)
        for (SNDLINKNODE* n = g_plat.freeList[c].head; n != nullptr; n = n->next)
            if (Failed(Device().ReleaseBuffer(FromLink(n)->buffer)))
                SNDI_ABORT("Snd::System::Restore - COULDN'T RELEASE DS2/3D BUFFER.\n");
    SNDDRV_destroyring();
    SNDSYS_entercritical();
    if (g_plat.buffers != nullptr) SNDMEMI_free(g_plat.buffers);
    if (g_plat.channels != nullptr) SNDMEMI_free(g_plat.channels);
    g_plat.buffers = nullptr;
    g_plat.channels = nullptr;
    g_plat.bufferCount = 0;
    // The list heads still point into the array just freed, so they are emptied inside the same
    // critical section.
    for (int32_t c = 0; c < SNDHW_CLASSES; ++c) {
        SNDLINKI_init(&g_plat.freeList[c]);
        SNDLINKI_init(&g_plat.playingList[c]);
    }
    SNDSYS_leavecritical();
    // The flag lets one Open be matched by one Release, even if restore runs again.
    if (g_plat.deviceOpen) {
        g_plat.deviceOpen = false;
        if (Failed(Device().Release())) SNDI_ABORT("Snd::System::Restore - COULDN'T RELEASE DIRECTSOUND.\n");
    }
    return 0;
}

// ----------------------------------------------------------------- buffers

SNDPLATCHANNEL* SNDDRV_channel(int32_t voice) {
    // Null before init, after restore and for a voice out of range.
    if (g_plat.channels == nullptr || voice < 0 || voice >= g_snd.voiceCount) return nullptr;
    return &g_plat.channels[voice];
}

int32_t SNDDRV_freecount(int32_t voiceclass) { return g_plat.freeList[voiceclass].count; }
int32_t SNDDRV_playingcount(int32_t voiceclass) { return g_plat.playingList[voiceclass].count; }

// Converts an idle buffer of the other class when this class has run out. If, say, all class 0
// buffers are playing and another ADPCM voice starts, a free class 1 record gives up its device
// buffer, gets a new one of class 0 and moves to the class 0 free list. If both free lists are
// empty it aborts.
void SNDDRV_makefreevoiceinclass(int32_t voiceclass) {
    const int32_t other = voiceclass == 0 ? 1 : 0;
    if (g_plat.freeList[other].count < 1)
        SNDI_ABORT("SNDDRV_makefreevoiceinclass - COULDN'T FIND A FREE VOICE, THIS SHOULD NEVER HAPPEN.\n");
    SNDHWBUF* record = FromLink(SNDLINKI_pop(&g_plat.freeList[other]));
    // The old buffer is released before the new one is created, so a conversion never needs one
    // device buffer more than init made.
    if (Failed(Device().ReleaseBuffer(record->buffer)))
        SNDI_ABORT("SNDDRV_makefreevoiceclass - COULDN'T RELEASE DS2/3D BUFFER.\n");
    CreateBufferInto(record, voiceclass);
    SNDLINKI_push(&g_plat.freeList[voiceclass], &record->link);
}

// Moves a record from the free to the playing list of its class and ties it to the voice.
// SNDPLATFORM_stop is the reverse.
SNDHWBUF* SNDDRV_takebuffer(int32_t voiceclass, int32_t voice) {
    if (g_plat.freeList[voiceclass].count == 0) SNDDRV_makefreevoiceinclass(voiceclass);
    SNDHWBUF* record = FromLink(SNDLINKI_pop(&g_plat.freeList[voiceclass]));
    SNDLINKI_push(&g_plat.playingList[voiceclass], &record->link);
    record->voice = static_cast<int16_t>(voice);
    // The link goes both ways: record->voice lets SNDPLATFORM_service get from a buffer to its
    // voice, ch->hwbuf lets the voice controls find the buffer.
    if (SNDPLATCHANNEL* ch = SNDDRV_channel(voice)) ch->hwbuf = record;
    return record;
}

// ---------------------------------------------------------- voice control

int32_t SNDPLATFORM_stop(int32_t voice) {
    // Stops the whole sound, not just one channel: the members are looked up first, their buffers
    // or mixer voices are stopped, and only then are the voices freed.
    SNDI_CHECKVOICE(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    switch (LocationOf(*SNDVOICEI_record(voice))) {
    case Loc::kHardware:
        for (int32_t i = 0; i < n; ++i) {
            SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
            // A channel that never got a buffer has nothing to return, but its voice is still
            // freed at the end.
            if (ch == nullptr || ch->hwbuf == nullptr) continue;
            SNDHWBUF* buf = ch->hwbuf;
            if (Failed(Device().Stop(buf->buffer))) SNDI_ABORT("SNDPLATFORM_stop - COULDN'T STOP DS2/3D BUFFER.\n");
            if (i == 0 && buf->streammem != nullptr) {
                SNDMEMI_free(buf->streammem);
                buf->streammem = nullptr;
            }
            buf->packetplayer = -1;
            buf->voice = -1;
            // The record leaves the playing list before it joins the free list, since both use the
            // same link node.
            SNDLINKI_remove(&g_plat.playingList[buf->voiceclass], &buf->link);
            SNDLINKI_pushtail(&g_plat.freeList[buf->voiceclass], &buf->link);
            // From here on the volume, send and pitch functions find no buffer and leave the
            // device alone, so a late call cannot touch a buffer that another voice may have
            // taken.
            ch->hwbuf = nullptr;
            ch->playing = 0;
        }
        break;
    case Loc::kSoftware:
        for (int32_t i = 0; i < n; ++i) MIX_stop(members[i] - HwVoices());
        break;
    case Loc::kOther:
        SNDI_ABORT("SNDPLATFORM_stop - UNKNOWN PLAYLOC.\n");
    }
    for (int32_t i = 0; i < n; ++i) SNDVOICEI_free(members[i]);
    return 0;
}

// Acts on this one voice only; SetPan and SNDPLATFORM_setdryvol loop over the channels of a sound.
// It reuses the gains SetPan stored, so a new voice needs SetPan first.
void Snd::Hal::SetVol(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    const SNDVOICE& v = *SNDVOICEI_record(voice);
    const float level = Level(v);
    switch (LocationOf(v)) {
    case Loc::kHardware:
        if (!SetSpeakerBins(voice, level)) SNDI_ABORT("Snd::Hal::SetVol - COULDN'T SET DS2/3D BUFFER VOLUME.\n");
        break;
    case Loc::kSoftware: {
        const SNDPLATCHANNEL* ch = SNDDRV_channel(voice);
        // The mixer wants fractions, so the 0..127 level is scaled back: level 127 with gain 0.5
        // gives 0.5.
        for (int32_t k = 0; k < kSpeakers && ch != nullptr; ++k)
            SNDMIX_setdrygain(voice - HwVoices(), k, level / 127.0f * ch->gains[k]);
        break;
    }
    case Loc::kOther:
        SNDI_ABORT("Snd::Hal::SetVol - UNKNOWN PLAYLOC.\n");
    }
}

// Works out each channel's six speaker gains from its azimuth, keeps them in the channel and
// applies them at the voice's current level. Keeping them lets later volume changes skip the pan
// calculation.
void Snd::Hal::SetPan(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    const Loc loc = LocationOf(*SNDVOICEI_record(voice));
    if (loc == Loc::kOther) SNDI_ABORT("Hal::SetPan - UNKNOWN PLAYLOC.\n");
    for (int32_t i = 0; i < n; ++i) {
        const SNDVOICE& m = *SNDVOICEI_record(members[i]);
        SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
        if (ch == nullptr) continue;
        // An lfeonly voice ignores its azimuth: full gain on the low-frequency speaker, zero on
        // the others.
        if (m.lfeonly) {
            for (int32_t k = 0; k < kSpeakers; ++k) ch->gains[k] = 0.0f;
            ch->gains[kLfeSpeaker] = 1.0f;
        } else {
            SNDI_speakergains(m.azimuth, ch->gains);
        }
        // On hardware the sends are not refreshed here; StartHardware sets them separately through
        // SNDPLATFORM_setfxsend.
        if (loc == Loc::kHardware) {
            if (!SetSpeakerBins(members[i], Level(m))) SNDI_ABORT("Hal::SetPan - COULDN'T SET DS2D BUFFER MIX BINS.\n");
        } else {
            Snd::Hal::SetVol(members[i]);
            ApplySends(members[i]);
        }
    }
}

int32_t SNDPLATFORM_setdryvol(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    if (LocationOf(*SNDVOICEI_record(voice)) == Loc::kOther) SNDI_ABORT("SNDPLATFORM_setdryvol - UNKNOWN PLAYLOC.\n");
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    for (int32_t i = 0; i < n; ++i) {
        Snd::Hal::SetVol(members[i]);
        // The sends scale with finalvol too, so a volume change has to renew them along with the
        // speaker levels.
        ApplySends(members[i]);
    }
    return 0;
}

// Applies the voice's finalpitch to all channels of the sound. On hardware pitch 0 pauses, a
// nonzero pitch resumes a channel set that is not playing, and the rate is then set in Hz; the
// mixer gets a fixed-point step instead.
int32_t SNDPLATFORM_setpitch(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    const SNDVOICE& v = *SNDVOICEI_record(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    uint32_t p = v.finalpitch;
    switch (LocationOf(v)) {
    case Loc::kHardware: {
        SNDPLATCHANNEL* first = SNDDRV_channel(voice);
        if (first == nullptr) return 0;
        if (first->playing > 1) SNDI_ABORT("SNDPLATFORM_setpitch - Unrecognized status for current voice.\n");
        if (p == 0) {
            // A paused voice stays paused: it is neither finished nor freed.
            if (first->playing == 1) {
                for (int32_t i = 0; i < n; ++i) {
                    SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
                    if (ch->hwbuf != nullptr && Failed(Device().Pause(ch->hwbuf->buffer)))
                        SNDI_ABORT("SNDPLATFORM_setpitch - COULDN'T PAUSE DS2/3D BUFFER.\n");
                    // This zero is what keeps SNDPLATFORM_service from taking the silent buffer
                    // for one that has ended.
                    ch->playing = 0;
                }
            }
            return 0;
        }
        // After the resume control falls through, so the new rate is set as well.
        if (first->playing == 0) {
            for (int32_t i = 0; i < n; ++i) {
                SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
                if (ch->hwbuf != nullptr && Failed(Device().Resume(ch->hwbuf->buffer)))
                    SNDI_ABORT("SNDPLATFORM_setpitch - COULDN'T RESUME PLAYING DS2/3D BUFFER.\n");
                ch->playing = 1;
            }
        }
        // A stream's buffer holds only 30 ms at the sample's own rate and drains faster as pitch
        // rises: at 8192 it is played in 15 ms. The cap leaves SNDPLATFORM_service time to refill
        // it.
        if (IsStream(first->hwbuf) && p > SNDHW_MAXPITCH_STREAM) {
            p = SNDHW_MAXPITCH_STREAM;
            SNDI_printf("[SND pitch] Warning - PITCH OF DS2D/3D HARDWARE STREAM SET TOO HIGH, CLAMPING...\n");
        }
        // The product is taken in 64 bits because rate times a high pitch can pass 32. For example
        // 44100 Hz at pitch 6144 gives 66150 Hz.
        uint32_t hz = static_cast<uint32_t>(static_cast<uint64_t>(v.samplerate) * p / kUnityPitch);
        if (hz < kMinRate) {
            hz = kMinRate;
            SNDI_printf("[SND pitch] Warning - PITCH SET BELOW DSP CAPABILITY, CLAMPING...\n");
        } else if (hz > kMaxRate) {
            hz = kMaxRate;
            SNDI_printf("[SND pitch] Warning - PITCH SET ABOVE DSP CAPABILITY, CLAMPING...\n");
        }
        for (int32_t i = 0; i < n; ++i) {
            SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
            if (ch->hwbuf != nullptr && Failed(Device().SetRate(ch->hwbuf->buffer, hz)))
                SNDI_ABORT("SNDPLATFORM_setpitch - COULDN'T SET DS2/3D BUFFER FREQUENCY.\n");
        }
        return 0;
    }
    case Loc::kSoftware:
        for (int32_t i = 0; i < n; ++i) {
            const SNDVOICE& m = *SNDVOICEI_record(members[i]);
            // 16.16 fixed-point ratio of the member's rate to the output rate, then scaled by
            // pitch over 4096. A 24000 Hz sample at 48000 Hz output has base 32768 (half a frame
            // per output frame); pitch 8192 doubles it to 65536.
            const uint64_t base = (static_cast<uint64_t>(m.samplerate) << 16) / SNDI_opts().outputrate;
            MIXI_setpitch(members[i] - HwVoices(), static_cast<uint32_t>((base * p) >> 12));
        }
        return 0;
    case Loc::kOther:
        SNDI_ABORT("SNDPLATFORM_setpitch - UNKNOWN PLAYLOC.\n");
    }
    return 0;
}

int32_t SNDPLATFORM_lowpass(int32_t voice, int32_t cutoff) {
    SNDI_CHECKVOICE(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    switch (LocationOf(*SNDVOICEI_record(voice))) {
    case Loc::kHardware: {
        if (cutoff > SNDHW_MAXCUTOFF) cutoff = SNDHW_MAXCUTOFF;
        // The table has one entry per 32 Hz: a cutoff of 1024 becomes index 32 and coefficient
        // 53661.
        const uint16_t coefficient = SNDDRV_lowpasscoefficient(cutoff / 32);
        for (int32_t i = 0; i < n; ++i) {
            SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
            if (ch->hwbuf != nullptr &&
                Failed(Device().SetLowPass(ch->hwbuf->buffer, sound::kLowPassMode, coefficient, 65535)))
                SNDI_ABORT("SNDPLATFORM_lowpass - COULDN'T SET DS2/3D BUFFER FILTER.\n");
        }
        break;
    }
    case Loc::kSoftware:
        for (int32_t i = 0; i < n; ++i)
            MIX_setlowpass(members[i] - HwVoices(), cutoff / (SNDI_opts().outputrate / 2.0f));
        break;
    case Loc::kOther:
        break;
    }
    return 0;
}

int32_t SNDPLATFORM_timemult(int32_t voice, uint16_t multiplier) {
    SNDI_CHECKVOICE(voice);
    // Mixer voices only. For others the call does nothing and still returns 0, so callers need not
    // check the location first.
    if (LocationOf(*SNDVOICEI_record(voice)) != Loc::kSoftware) return 0;
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    for (int32_t i = 0; i < n; ++i) MIX_settimemult(members[i] - HwVoices(), multiplier);
    return 0;
}

int32_t SNDPLATFORM_highpass(int32_t voice, int32_t cutoff) {
    SNDI_CHECKVOICE(voice);
    if (LocationOf(*SNDVOICEI_record(voice)) != Loc::kSoftware) return 0;
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    for (int32_t i = 0; i < n; ++i)
        MIX_sethighpass(members[i] - HwVoices(), cutoff);
    return 0;
}

// Sets the sends of this voice alone; a caller with a multichannel sound has to loop over its
// members, as StartHardware does.
void SNDPLATFORM_setfxsend(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    if (LocationOf(*SNDVOICEI_record(voice)) == Loc::kOther) return;
    ApplySends(voice);
}

// Regular upkeep of the hardware voices: refills packet streams and stops one-shot sounds whose
// buffers have run out.
void SNDPLATFORM_service() {
    int32_t finished[SNDHW_VOICES];
    int32_t count = 0;
    for (int32_t c = 0; c < SNDHW_CLASSES; ++c) {
        for (SNDLINKNODE* n = g_plat.playingList[c].head; n != nullptr; n = n->next) {
            SNDHWBUF* buf = FromLink(n);
            const SNDVOICE* v = SNDVOICEI_record(buf->voice);
            // Only the primary voice of a sound is looked at. Its other channels are refilled or
            // stopped together with it.
            if (v == nullptr || v->primary != -1) continue;
            if (IsStream(buf)) {
                if (buf->packetplayer >= 0) SNDDRV_updatedshwstream(buf);
                // A stream loops over its buffer and so never looks finished to the device; it is
                // not collected here.
                continue;
            }
            bool playing = false;
            if (Failed(Device().IsPlaying(buf->buffer, &playing)))
                SNDI_ABORT("iSNDserve - COULDN'T GET BUFFER STATUS.\n");
            const SNDPLATCHANNEL* ch = SNDDRV_channel(buf->voice);
            if (!playing && ch != nullptr && ch->playing == 1 && count < SNDHW_VOICES) finished[count++] = buf->voice;
        }
    }
    // Stopping waits until the walk is over, because SNDPLATFORM_stop moves the record to the free
    // list and the walk would then carry on through the wrong list.
    for (int32_t i = 0; i < count; ++i) SNDPLATFORM_stop(finished[i]);
}

// Forgets the state without releasing device buffers or heap blocks; SNDPLATFORM_restore is the
// function that gives those back.
void SNDPLATFORM_resetfortests() { g_plat = PlatformModule{}; }

// ------------------------------------------------------------- timbre play

int32_t SNDPLATFORM_playtimbre(const SNDTIMBRE* timbre, const uint8_t* samplebase, int32_t voice, uint16_t timemult,
                               uint16_t lowpass, uint16_t highpass) {
    SNDI_CHECKVOICE(voice);
    const SNDVOICE& v = *SNDVOICEI_record(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    // A loop end of 0 or below means the sound plays once.
    const bool looping = v.loopend > 0;
    switch (LocationOf(v)) {
    case Loc::kHardware: {
        uint32_t bytes = 0;
        // The byte count is for a single channel, and each channel's buffer gets the same size.
        if (!SNDI_samplebytes(v.samplerep, static_cast<int32_t>(v.framecount), &bytes))
            SNDI_ABORT("SNDBANK_play() - UNSUPPORTED SAMPLE REP.\n");
        uint32_t loopOffset = 0;
        uint32_t loopLength = 0;
        if (looping)
            SNDI_loopregion(v.samplerep, static_cast<int32_t>(v.framecount), timbre->loopstart, v.loopend, &loopOffset,
                            &loopLength);
        const int32_t voiceclass = v.samplerep == SNDBANK_ADPCM ? 0 : 1;
        for (int32_t i = 0; i < n; ++i) {
            SNDHWBUF* buf = SNDDRV_takebuffer(voiceclass, members[i]);
            AttachBuffer("SNDPLATFORM_playtimbre", buf, samplebase + timbre->dataoffsets[i], bytes, looping,
                         loopOffset, loopLength);
        }
        StartHardware("SNDPLATFORM_playtimbre", voice, members, n, lowpass, looping, 1);
        return 0;
    }
    case Loc::kSoftware: {
        // Auxiliary offsets count from the first channel's data, while data offsets count from
        // samplebase.
        const uint8_t* first = samplebase + timbre->dataoffsets[0];
        const SNDBANKENTRY* entry = SNDBANKI_entry(v.bank);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* data = samplebase + timbre->dataoffsets[i];
            // Decoders that find their own record sizes read no further
            // than the bank's end.
            int64_t bytes = 0;
            // Stays 0 when the bank is not known or the data lies outside it. Otherwise it is the
            // distance to the bank's end: data 600 bytes into a bank of 1000 leaves 400.
            if (entry != nullptr && entry->bank != nullptr && data >= entry->bank && data < entry->bank + entry->size)
                bytes = entry->bank + entry->size - data;
            MIX_playinit(members[i] - HwVoices(), v.samplerep, 1, data, first + timbre->auxoffsets[i],
                         timbre->stretchdata[i], n, static_cast<int32_t>(v.framecount), timbre->loopstart, v.loopend,
                         static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes), 0, timbre->platformversion, i);
        }
        StartSoftware(voice, members, n, timemult, lowpass, highpass);
        return 0;
    }
    case Loc::kOther:
        break;
    }
    SNDI_ABORT("SNDPLATFORM_playtimbre - UNKNOWN PLAYLOC.\n");
}

int32_t SNDPLATFORM_getcurframe(int32_t voice) {
    SNDI_CHECKVOICE(voice);
    const SNDVOICE& v = *SNDVOICEI_record(voice);
    switch (LocationOf(v)) {
    case Loc::kHardware: {
        const SNDPLATCHANNEL* ch = SNDDRV_channel(voice);
        uint32_t bytes = 0;
        if (ch == nullptr || ch->hwbuf == nullptr || Failed(Device().GetPlayCursor(ch->hwbuf->buffer, &bytes)))
            SNDI_ABORT("SNDPLATFORM_getcurframe - COULDN'T GET DS2/3D BUFFER POSITION.\n");
        // Each hardware buffer carries one channel, so a 16-bit frame is two bytes and byte 200 is
        // frame 100.
        if (v.samplerep == SNDBANK_PCM16) return static_cast<int32_t>(bytes / 2);
        if (v.samplerep == SNDBANK_ADPCM)
            return static_cast<int32_t>(uint64_t{bytes} * SNDBANK_ADPCMBLOCKFRAMES / SNDBANK_ADPCMBLOCKBYTES);
        SNDI_ABORT("SNDPLATFORM_getcurframe - UNKNOWN SAMPLEREP.\n");
    }
    case Loc::kSoftware:
        return MIX_getframe(voice - HwVoices());
    case Loc::kOther:
        break;
    }
    SNDI_ABORT("SNDPLATFORM_getcurframe - UNKNOWN PLAYLOC.\n");
}

int32_t SNDPLATFORM_filteradd(int32_t voice, const SNDFILTERDEF* filter) {
    SNDI_CHECKVOICE(voice);
    // Filters exist in the mixer only, and asking for one on a hardware voice aborts, where the
    // high-pass and time multiplier calls just return.
    if (LocationOf(*SNDVOICEI_record(voice)) != Loc::kSoftware) {
        SNDI_ABORT("SNDPLATFORM_filteradd - UNKNOWN PLAYLOC.\n");
    }
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    for (int32_t i = 0; i < n; ++i) MIX_filteradd(members[i] - HwVoices(), i, filter);
    return 0;
}

int32_t SNDPLATFORM_filterremove(int32_t voice, const SNDFILTERDEF* filter) {
    SNDI_CHECKVOICE(voice);
    if (LocationOf(*SNDVOICEI_record(voice)) != Loc::kSoftware) SNDI_ABORT("SNDPLATFORM_filterremove - UNKNOWN PLAYLOC.\n");
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    // The filter is found by its priority alone; no other field of the definition is read.
    for (int32_t i = 0; i < n; ++i) MIX_filterremove(members[i] - HwVoices(), filter->priority);
    return 0;
}

// ------------------------------------------------------------ packet play

uint32_t SNDDRV_hwstreambytes(uint32_t rate, int32_t samplerep) {
    // 30 ms of frames per channel; ADPCM in whole 36-byte blocks.
    const uint32_t frames = static_cast<uint32_t>(static_cast<double>(rate) * 0.03);
    // At 48000 Hz this is 1440 frames, or 2880 bytes.
    if (samplerep == SNDBANK_PCM16) return frames * 2;
    const uint32_t bytes = frames * SNDBANK_ADPCMBLOCKBYTES / SNDBANK_ADPCMBLOCKFRAMES;
    // Rounded up to a whole block, so 100 bytes become 108. SNDDRV_updatedshwstream moves its
    // offsets in 36-byte steps for ADPCM and aborts on a partial block, which a slice of uneven
    // length would produce at its end.
    return (bytes + SNDBANK_ADPCMBLOCKBYTES - 1) / SNDBANK_ADPCMBLOCKBYTES * SNDBANK_ADPCMBLOCKBYTES;
}

int32_t SNDPLATFORM_packetplay(int32_t player, int32_t voice, uint16_t timemult, uint16_t lowpass, uint16_t highpass,
                               const SNDSTRMHEADER* attr) {
    SNDI_CHECKVOICE(voice);
    const SNDVOICE& v = *SNDVOICEI_record(voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(voice, members);
    switch (LocationOf(v)) {
    case Loc::kSoftware:
        for (int32_t i = 0; i < n; ++i) {
            // A packet voice starts without data, size or loop (loop end -1).
            MIX_playinit(members[i] - HwVoices(), v.samplerep, 0, nullptr, nullptr, attr->stretchdata[i], n,
                         static_cast<int32_t>(v.framecount), 0, -1, 0, 0, attr->platformversion, i);
        }
        StartSoftware(voice, members, n, timemult, lowpass, highpass);
        return 0;
    case Loc::kHardware: {
        if (v.samplerep != SNDBANK_ADPCM && v.samplerep != SNDBANK_PCM16)
            SNDI_ABORT("SNDSTRM_queue... - UNSUPPORTED SAMPLE REP FOR DS2D/3D STREAM.\n");
        const uint32_t bytes = SNDDRV_hwstreambytes(v.samplerate, v.samplerep);
        const int32_t voiceclass = v.samplerep == SNDBANK_ADPCM ? 0 : 1;
        uint8_t* memory = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            SNDHWBUF* buf = SNDDRV_takebuffer(voiceclass, members[i]);
            buf->packetplayer = player;
            // One allocation serves all channels, cut into equal slices: two channels of 2880
            // bytes share 5760, with slices at 0 and 2880. Only the first channel's record keeps
            // the pointer, so the block has one owner and is freed once.
            if (i == 0) {
                memory = static_cast<uint8_t*>(SNDMEMI_allocid("HW stream buf", static_cast<int32_t>(bytes) * n));
                SNDI_memclear(memory, static_cast<int32_t>(bytes) * n);
                buf->streammem = memory;
            }
            buf->slice = memory + static_cast<size_t>(bytes) * i;
            buf->slicebytes = bytes;
            // Nothing is written ahead of the start. The first lap plays the cleared slice while
            // SNDDRV_updatedshwstream fills the part the cursor has already passed, so packets are
            // heard about one slice length later.
            buf->writeoffset = 0;
            buf->silence = 0;
            buf->packet = nullptr;
            buf->packetleft = 0;
            buf->fadein = 0;
            // The whole slice is the loop, which makes it a ring that the refill keeps writing
            // behind the play cursor.
            AttachBuffer("SNDPLATFORM_packetplay", buf, buf->slice, bytes, true, 0, bytes);
        }
        StartHardware("SNDPLATFORM_packetplay", voice, members, n, lowpass, true, -1);
        return 0;
    }
    case Loc::kOther:
        break;
    }
    SNDI_ABORT("SNDSTRM_queue... - UNSUPPORTED PLAY LOCATION.\n");
}

namespace {

// Copies `bytes` into a slice at its write offset, wrapping at its end;
// null data writes silence.
void WriteSlice(const SNDHWBUF* buf, uint32_t at, const uint8_t* data, uint32_t bytes) {
    // `at` must lie inside the slice and `bytes` must not exceed its length. With a slice of 2880,
    // writing 200 bytes at 2800 puts 80 at the end and 120 at the start.
    const uint32_t first = bytes < buf->slicebytes - at ? bytes : buf->slicebytes - at;
    if (data != nullptr) {
        std::memcpy(buf->slice + at, data, first);
        std::memcpy(buf->slice, data + first, bytes - first);
    } else {
        std::memset(buf->slice + at, 0, first);
        std::memset(buf->slice, 0, bytes - first);
    }
}

// A stream that runs dry (a game that stops feeding it, as while it is
// paused) and one that starts again would step between the music and
// silence in one sample, a click each way: 16-bit data fades out over this
// long before a silence and in over this long after one.
constexpr uint32_t kFadesPerSecond = 200;  // 5 ms

// 240 frames at 48000 Hz, and at least one however low the rate.
uint32_t FadeFrames(const SNDVOICE& v) { return std::max<uint32_t>(v.samplerate / kFadesPerSecond, 1); }

int16_t Faded(int16_t sample, uint32_t step, uint32_t steps) {
    // Scales by step/steps. The product fits in 32 bits: the largest sample times a few hundred
    // steps stays far below the limit.
    return static_cast<int16_t>(static_cast<int32_t>(sample) * static_cast<int32_t>(step) / static_cast<int32_t>(steps));
}

// The sample `frames` frames before byte offset `at` of a 16-bit slice.
uint8_t* SampleBefore(const SNDHWBUF* buf, uint32_t at, uint32_t frames) {
    // One slice length is added before subtracting so the unsigned value cannot drop below zero.
    // In a slice of 100 bytes, five frames before offset 4 is 4 + 100 - 10 = 94.
    return buf->slice + (at + buf->slicebytes - 2 * frames % buf->slicebytes) % buf->slicebytes;
}

// Fades the `frames` frames written last before `at` down towards silence.
void FadeOutBefore(const SNDHWBUF* buf, uint32_t at, uint32_t frames) {
    // Goes backwards from the silence, so k = 1 is the quietest sample. With three frames the
    // factors in playing order are 3/4, 2/4 and 1/4. Dividing by frames + 1 makes the silence
    // itself the next step.
    for (uint32_t k = 1; k <= frames; ++k) {
        uint8_t* p = SampleBefore(buf, at, k);
        int16_t sample;
        // The slice is a byte array, so samples are moved with memcpy and not through a cast
        // pointer.
        std::memcpy(&sample, p, 2);
        sample = Faded(sample, k, frames + 1);
        std::memcpy(p, &sample, 2);
    }
}

// Fades in the `frames` frames written from `at`, the `done` + 1st of a fade
// of `steps` first.
void FadeInFrom(const SNDHWBUF* buf, uint32_t at, uint32_t frames, uint32_t done, uint32_t steps) {
    for (uint32_t k = 0; k < frames; ++k) {
        uint8_t* p = buf->slice + (at + 2 * k) % buf->slicebytes;
        int16_t sample;
        std::memcpy(&sample, p, 2);
        // `done` carries a fade over several refills: with 240 steps and 100 already done, the
        // next sample gets 101/241.
        sample = Faded(sample, done + k + 1, steps + 1);
        std::memcpy(p, &sample, 2);
    }
}

}  // namespace

// Refills the part of each channel's ring that has been played since the last call, from packets
// while there are any and with silence once they run out. `buf` is the buffer of the sound's
// primary voice; its cursor and its packet, silence and fade counters stand for all channels.
void SNDDRV_updatedshwstream(SNDHWBUF* buf) {
    const SNDVOICE& v = *SNDVOICEI_record(buf->voice);
    int32_t members[SNDVOICE_MAXCHANNELS];
    const int32_t n = Members(buf->voice, members);
    SNDHWBUF* bufs[SNDVOICE_MAXCHANNELS];
    for (int32_t i = 0; i < n; ++i) {
        const SNDPLATCHANNEL* ch = SNDDRV_channel(members[i]);
        bufs[i] = ch != nullptr ? ch->hwbuf : nullptr;
        // If one channel lacks a buffer nothing is written at all, so the channels cannot drift
        // apart.
        if (bufs[i] == nullptr) return;
    }
    uint32_t position = 0;
    if (Failed(Device().GetPlayCursor(buf->buffer, &position)))
        SNDI_ABORT("SNDDRV_updatedshwstream - COULDN'T GET DS2/3D BUFFER POSITION.\n");
    if (position >= buf->slicebytes) {
        SNDI_printf("SNDDRV_updatedshwstream - GetCurrentPosition RETURNED OUT OF RANGE VALUE! IGNORING.(%i)\n",
                    static_cast<int32_t>(position));
        return;
    }
    // Rounded down to a whole ADPCM block. 16-bit data is rounded as well, which does no harm
    // since 36 bytes are 18 whole frames.
    position -= position % SNDBANK_ADPCMBLOCKBYTES;
    const bool adpcm = v.samplerep == SNDBANK_ADPCM;
    if (!adpcm && v.samplerep != SNDBANK_PCM16) SNDI_ABORT("SNDDRV_updatedshwstream - UNSUPPORTED VOICE CLASS\n");
    // The bytes between the last write and the cursor, across the ring's end if need be: slice
    // 2880, write offset 2700 and cursor 180 leave 360. An unmoved cursor gives 0, and so would a
    // full lap, so calls have to come more often than the slice takes to play.
    uint32_t left = (position + buf->slicebytes - buf->writeoffset) % buf->slicebytes;
    uint32_t at = buf->writeoffset;
    while (left > 0) {
        if (buf->packet == nullptr) {
            // One packet per channel; every channel's data advances together.
            int32_t frames = 0;
            for (int32_t i = 0; i < n; ++i) {
                int32_t continued = 0;
                int32_t f = 0;
                const void* p = SNDPKTPLAYI_get(buf->packetplayer, i, &f, &continued);
                // The first channel's frame count is used for every channel.
                if (i == 0) frames = f;
                // A pointer value of -1 is treated like null: no data for this channel.
                bufs[i]->packet = p == reinterpret_cast<const void*>(intptr_t{-1}) ? nullptr
                                                                                 : static_cast<const uint8_t*>(p);
                bufs[i]->packetleft = 0;
            }
            if (frames > 0 && buf->packet != nullptr) {
                const uint32_t bytes = adpcm ? static_cast<uint32_t>(frames) * SNDBANK_ADPCMBLOCKBYTES /
                                                   SNDBANK_ADPCMBLOCKFRAMES
                                             : static_cast<uint32_t>(frames) * 2;
                for (int32_t i = 0; i < n; ++i) bufs[i]->packetleft = bytes;
                // Silence was written last, so the new data must rise from it. A stream's very
                // first packet gets no fade, as `silence` is still 0 then.
                if (buf->silence > 0 && !adpcm) buf->fadein = FadeFrames(v);
                buf->silence = 0;
            } else {
                buf->packet = nullptr;
            }
        }
        if (buf->packet != nullptr) {
            // Limited by both the room in the ring and what remains of the packet, so one packet
            // may span several calls and one call several packets.
            const uint32_t take = left < buf->packetleft ? left : buf->packetleft;
            // A packet whose frames come to zero bytes is dropped here; without this the loop
            // would go round without ever making progress.
            if (take == 0) {
                for (int32_t i = 0; i < n; ++i) bufs[i]->packet = nullptr;
                continue;
            }
            // Frames of this piece that still belong to a fade-in. It stays 0 for ADPCM, whose
            // compressed bytes cannot be scaled as samples.
            const uint32_t fading = std::min(buf->fadein, take / 2);
            for (int32_t i = 0; i < n; ++i) {
                WriteSlice(bufs[i], at, bufs[i]->packet, take);
                // A channel without data gets silence for the same length and its null pointer is
                // not advanced, but its count goes down with the others.
                if (bufs[i]->packet != nullptr) bufs[i]->packet += take;
                bufs[i]->packetleft -= take;
                if (fading > 0) FadeInFrom(bufs[i], at, fading, FadeFrames(v) - buf->fadein, FadeFrames(v));
            }
            buf->fadein -= fading;
            if (adpcm && take % SNDBANK_ADPCMBLOCKBYTES != 0)
                SNDI_ABORT("SNDDRV_updatedshwstream - ADPCM BYTES NOT A MULTIPLE OF 36.\n");
            const uint32_t frames = adpcm ? take * SNDBANK_ADPCMBLOCKFRAMES / SNDBANK_ADPCMBLOCKBYTES : take / 2;
            const SNDPKTPLAYSTATE* player = SNDPKTPLAYI_state(buf->packetplayer);
            // The frames are handed back to the player only after every channel has copied them.
            if (player != nullptr) SNDPKTPLAYI_freeframes(buf->packetplayer, player->refchannel, static_cast<int32_t>(frames));
            at = (at + take) % buf->slicebytes;
            left -= take;
            if (buf->packetleft == 0)
                for (int32_t i = 0; i < n; ++i) bufs[i]->packet = nullptr;
            continue;
        }
        // Starved: silence every channel's slice, at most one buffer's worth.
        // The data before it fades out first, as far as it is still to play:
        // all of the slice but what this refill is to write.
        if (buf->silence == 0 && !adpcm) {
            // The room still to play can be shorter than a full fade: with a slice of 2880 and
            // 2700 to refill, only 180 bytes are left, so 90 frames fade and not 240.
            const uint32_t frames = std::min(FadeFrames(v), (buf->slicebytes - left) / 2);
            for (int32_t i = 0; i < n; ++i) FadeOutBefore(bufs[i], at, frames);
            buf->fadein = 0;
        }
        // Counts the silent bytes up to one full slice. After that the ring is all silence and
        // later calls write nothing until a packet arrives.
        if (buf->silence < buf->slicebytes) {
            const uint32_t quiet = left < buf->slicebytes - buf->silence ? left : buf->slicebytes - buf->silence;
            for (int32_t i = 0; i < n; ++i) WriteSlice(bufs[i], at, nullptr, quiet);
            buf->silence += quiet;
        }
        break;
    }
    // By now everything up to the cursor holds data or silence, so the next call starts from here.
    buf->writeoffset = position;
}
