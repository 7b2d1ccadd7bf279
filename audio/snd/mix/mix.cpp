// The software mixer: set-up and shut-down, voice start and stop, gains with
// their ramps and declick, the slice loop, the output converter and the
// interleaving of the output.
#include "audio/snd/mix/mix.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/codec/sndcodec.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/sfilterkinds.h"
#include "audio/snd/mix/timestretch.h"
#include "audio/snd/mix/unpack.h"
#include "audio/snd/mix/unpackzulayer3.h"
#include "audio/snd/xbox/sndplat.h"

// Mixes the playing voices into 16-bit output, one slice at a time, with all state in g_mix. Each
// voice owns a chain of filters linked by input1; the mixer calls the head, which pulls from the
// filters behind it, and adds the resulting block to one accumulator per channel and to the effect
// sends. An output chain per channel then converts the accumulators to integers. MIX_init must
// come first; a voice then goes through MIX_playinit, its gain calls and MIX_play, until MIX_stop
// or the end of its data frees it. Gain changes and stops are spread over 16 frames to avoid
// clicks.
MixModule g_mix;

namespace {

constexpr int32_t kPingPongBytes = 8380;
constexpr int32_t kAccumBytes = 2112;
constexpr int32_t kSliceBytes = MIX_MAXSLICE * static_cast<int32_t>(sizeof(int16_t));  // one channel's slice
constexpr int32_t kBufferAlign = 64;
constexpr float kConvertBias = 12582912.0f;  // 1.5 x 2^23: the sum's low bits are the rounded integer
constexpr float kConvertExact = 524288.0f;   // 2^19: the bit test is exact below it

// Sample representation -> unpack slot.
struct RepSlot {
    int32_t samplerep;
    int32_t slot;
};
// A representation missing here is refused by MIX_playsrep and aborts MIX_playinit. The slot is
// the first index into g_mix.unpack.
constexpr RepSlot kRepSlots[] = {{8, 0}, {10, 1}, {4, 2}, {22, 3}, {16, 4}, {23, 5}};
constexpr int32_t kLayer3Slot = 4;
constexpr int32_t kZuLayer3Slot = 5;
constexpr int32_t kZuLayer3Rep = 23;

// Channel order of the interleaved output, by channel count.
constexpr int32_t kMap2[] = {1, 0};
// Entry j names the planar channel written j-th in each output frame, so four channels go out in
// the order 3, 0, 2, 1.
constexpr int32_t kMap4[] = {3, 0, 2, 1};
constexpr int32_t kMap6[] = {4, 1, 0, 5, 3, 2};

// Rounds up to a multiple of 64 after the skip: a block at 0x1000 with skip 8 gives 0x1040, and
// with skip 0 it stays at 0x1000. Up to 63 bytes are lost on top of the skip, so the block needs
// that much spare. The result must not be freed; the block pointer is kept for that.
float* Aligned(void* block, size_t skip) {
    uintptr_t p = reinterpret_cast<uintptr_t>(block) + skip;
    p = (p + (kBufferAlign - 1)) & ~uintptr_t{kBufferAlign - 1};
    return reinterpret_cast<float*>(p);
}

// Bridges the argument orders: the codec hook passes the size first, the library allocator the
// name.
void* CodecAlloc(int32_t bytes, const char* name) { return SNDMEMI_allocid(name, bytes); }
void CodecFree(void* p) { SNDMEMI_free(p); }
void CodecCopy(void* dst, const void* src, int32_t bytes) { std::memcpy(dst, src, static_cast<size_t>(bytes)); }

// Last step of an output chain. A filter behind it is called with the two buffers swapped, so its
// result lands in work; with none, work already holds the mixed floats from the caller.
int32_t ConvertProcess(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    if (filter->input1 != nullptr) {
        const int32_t n = filter->input1->process(filter->input1, frames, out, work, filter->selector);
        if (n <= 0) return n;
    }
    // The output chain's "out" is the channel's 16-bit destination.
    int16_t* dest = reinterpret_cast<int16_t*>(out);
    for (int32_t i = 0; i < frames; ++i) dest[i] = MIXI_convert(work[i]);
    return frames;
}

// Clearing the pointer lets MIX_restore run again, or after a partial set-up, without freeing
// twice.
void FreeIf(void*& p) {
    if (p != nullptr) SNDMEMI_free(p);
    p = nullptr;
}

}  // namespace

// Accepts ready voices as well as playing ones, so gains and filters can be set between
// MIX_playinit and MIX_play.
MIXVOICE* MIXI_activevoice(int32_t voice, const char* name) {
    if (g_mix.voices == nullptr || voice < 0 || voice >= g_mix.config.voices)
        SNDI_ABORT("%s - VOICE OF %i OUT OF RANGE.\n", name, voice);
    MIXVOICE* v = &g_mix.voices[voice];
    if (v->state == MIXVOICE_FREE) SNDI_ABORT("%s - VOICE IS NOT ACTIVE.\n", name);
    return v;
}

int32_t MIX_init(const MIXINIT* init) {
    if (init->channels < 1 || init->channels > MIX_MAXCHANNELS)
        SNDI_ABORT("MIX_init - CHANNELS OF %i NOT SUPPORTED.\n", init->channels);
    // Installed before any voice can start, so that codec memory comes from the library's
    // allocator.
    SNDCODEC_sethooks(SNDCODECHOOKS{CodecAlloc, CodecFree, CodecCopy});
    g_mix.config = *init;
    const int32_t channels = init->channels;

    SNDSYS_entercritical();
    MIX_createFxglobals();
    for (int32_t b = 0; b < MIX_FXBUSES; ++b) MIXI_fxglobals().enabled[b] = 0;
    for (int32_t i = 0; i < 2; ++i) {
        g_mix.pingpongBlock[i] = SNDMEMI_allocid("Mixer Ping Pong Temp Buf", kPingPongBytes);
        g_mix.pingpong[i] = Aligned(g_mix.pingpongBlock[i], 8);
        SNDI_printf("[Snd::System::Init] Using slow RAM for temporary mixer buffer %i.\n", i);
    }
    if (init->interleaved)
        g_mix.interleave = static_cast<int16_t*>(SNDMEMI_allocid("Mixer Interleave Buffer", channels * kSliceBytes));
    for (int32_t c = 0; c < channels; ++c) {
        g_mix.accumBlock[c] = SNDMEMI_allocid("Mixer Output Buffer", kAccumBytes);
        g_mix.accum[c] = Aligned(g_mix.accumBlock[c], 0);
        SNDI_printf("[Snd::System::Init] Using slow RAM for mixer buffer %i.\n", c);
    }
    if (init->voices > 0) {
        const int32_t voices = init->voices;
        // One block holds the voice table and, behind it, two gains per effect bus for each voice.
        // Voice v finds its current wet gains at 2 * MIX_FXBUSES * v and its targets MIX_FXBUSES
        // floats further on, so freeing the table frees them too.
        const int32_t bytes = voices * static_cast<int32_t>(sizeof(MIXVOICE) + 2 * MIX_FXBUSES * sizeof(float));
        g_mix.voices = static_cast<MIXVOICE*>(SNDMEMI_allocid("Mixer Voice State", bytes));
        // Gains start at zero and chain pointers at null.
        SNDI_memclear(g_mix.voices, bytes);
        float* wet = reinterpret_cast<float*>(g_mix.voices + voices);
        for (int32_t v = 0; v < voices; ++v) {
            g_mix.voices[v].curwet = wet + 2 * MIX_FXBUSES * v;
            g_mix.voices[v].tgtwet = wet + 2 * MIX_FXBUSES * v + MIX_FXBUSES;
        }
    }
    SNDSYS_leavecritical();

    SFILTER_registerunpack();
    g_mix.mixfunc = MIXI_mix;
    // Bytes from one slice to the next within an output buffer. MIX_audio uses it for planar
    // output, where it is one channel's slice.
    g_mix.stride = kSliceBytes * (init->interleaved ? channels : 1);

    for (int32_t c = 0; c < channels; ++c) {
        g_mix.outchain[c] = nullptr;
        SNDFILTER& conv = g_mix.converter[c];
        // Assigning a fresh filter drops any input1 link left from an earlier set-up before the
        // converter goes into the empty chain.
        conv = SNDFILTER{};
        conv.process = ConvertProcess;
        conv.priority = SFILTER_PRI_OUTPUT;
        SFILTER_chaininsert(&g_mix.outchain[c], &conv);
        std::memset(g_mix.accum[c], 0, MIX_MAXSLICE * sizeof(float));
    }
    return 0;
}

void MIX_restore() {
    SNDSYS_entercritical();
    MIX_destroyFxglobals();
    FreeIf(reinterpret_cast<void*&>(g_mix.interleave));
    // Takes the wet gain arrays with it. Filter chains are freed by MIX_stop, not here, so voices
    // have to be stopped first.
    FreeIf(reinterpret_cast<void*&>(g_mix.voices));
    for (int32_t i = 0; i < 2; ++i) {
        FreeIf(g_mix.pingpongBlock[i]);
        g_mix.pingpong[i] = nullptr;
    }
    for (int32_t c = 0; c < MIX_MAXCHANNELS; ++c) {
        FreeIf(g_mix.accumBlock[c]);
        g_mix.accum[c] = nullptr;
    }
    // A ratio of 1 or more takes the freeing branch for every possible channel, whatever the
    // configured count.
    MIX_setmasterlowpass(2.0f);
    SNDSYS_leavecritical();
}

void MIXI_registerunpack(int32_t slot, int32_t kind, MIXUNPACKINIT init, int32_t size) {
    // A bad slot or kind is ignored without a report; the gap shows later as a null init in
    // MIX_playinit.
    if (slot < 0 || slot >= MIX_UNPACKSLOTS || kind < 0 || kind >= MIX_PLAYKINDS) return;
    g_mix.unpack[slot][kind] = {init, size};
}

void MIXI_setpostmix(void (*postmix)(int32_t frames)) { g_mix.postmix = postmix; }

// ------------------------------------------------------------ voices

bool MIX_playsrep(int32_t samplerep) {
    for (const RepSlot& r : kRepSlots)
        if (r.samplerep == samplerep) return true;
    return false;
}

// The first rule that matches gives the text. Two channels of representation 23 fail for either
// play type, while two channels of representation 10 fail only when playtype is not 1; null means
// the combination is allowed.
const char* MIX_stretchfault(int32_t samplerep, int32_t playtype, int32_t channels, int32_t loopend) {
    if (loopend > 0) return "Play - A LOOPED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, THIS IS ILLEGAL.";
    if (channels == 2 && samplerep == kZuLayer3Rep)
        return "Play - A STEREO ZULAYER3 FILE WITH TIME STRETCH DATA WAS ENCOUNTERED, THIS IS ILLEGAL.";
    if (channels >= 2 && playtype != 1)
        return "Play - A MULTI-CHANNEL STREAMED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, TIME STRETCH ONLY "
               "SUPPORTED WITH MONO STREAMS.";
    return nullptr;
}

void MIX_playinit(int32_t voice, int32_t samplerep, int32_t playtype, const void* data, const void* loopdata,
                  const void* stretchdata, int32_t channels, int32_t length, int32_t loopstart, int32_t loopend,
                  int32_t databytes, int32_t /*reserved2*/, int32_t codecversion, int32_t channel) {
    if (g_mix.voices == nullptr || voice < 0 || voice >= g_mix.config.voices)
        SNDI_ABORT("MIX_playinit - VOICE OF %i OUT OF RANGE.\n", voice);
    MIXVOICE* v = &g_mix.voices[voice];
    if (v->state != MIXVOICE_FREE) SNDI_ABORT("MIX_playinit - VOICE IS ALREADY ACTIVE.\n");
    // Only unpack and stretch can be filled below; the others stay null until something else sets
    // them.
    v->chain = v->unpack = v->stretch = v->resample = v->lowpass = v->highpass = nullptr;
    v->getframe = nullptr;

    int32_t slot = -1;
    for (const RepSlot& r : kRepSlots)
        if (r.samplerep == samplerep) slot = r.slot;
    if (slot < 0) SNDI_ABORT("MIX_play - UNSUPPORTED SAMPLEREP %d.\n", samplerep);
    int32_t kind = 0;
    // Only play type 1 can loop, and a loopend of 0 means no loop. The end is the last frame
    // played, not one past it: a sample of 1,000 frames may loop to 999, while 1,000 aborts.
    if (playtype == 1)
        kind = loopend > 0 ? MIX_LOOPED : MIX_ONESHOT;
    else if (playtype == 0)
        kind = MIX_STREAMED;
    else
        SNDI_ABORT("MIX_play - UNSUPPORTED PLAY TYPE.\n");

    // Loop points come with the sample data: a loop outside the sample would
    // read past it or never advance.
    if (kind == MIX_LOOPED && (loopstart < 0 || loopstart > loopend || loopend >= length))
        SNDI_ABORT("MIX_playinit - LOOP OF %i TO %i OUTSIDE A SAMPLE OF %i FRAMES.\n", loopstart, loopend, length);
    // An empty entry means that no unpacker was registered for this slot and kind. The two layer
    // III codecs get their own messages because each has its own link call.
    const MixUnpackEntry& entry = g_mix.unpack[slot][kind];
    if (entry.init == nullptr) {
        if (slot == kLayer3Slot)
            SNDI_ABORT("MIX_playinit - LAYER 3 CODEC NOT INITED, CALL SNDSYS_linklayer3() FIRST.\n");
        if (slot == kZuLayer3Slot)
            SNDI_ABORT("MIX_playinit - ZULAYER3 CODEC NOT INITED, CALL SNDSYS_linkzulayer3() FIRST.\n");
        SNDI_ABORT("MIX_play - CODEC NOT INITED. upindex %d unpackType %d\n", slot, kind);
    }
    // Checked before the first allocation, so nothing has been built yet when the combination is
    // refused.
    if (stretchdata != nullptr) {
        if (const char* why = MIX_stretchfault(samplerep, playtype, channels, loopend)) SNDI_ABORT("%s\n", why);
    }
    SNDFILTER* instance = static_cast<SNDFILTER*>(SNDMEMI_allocid("Mixer Decoder Instance Data", entry.size));
    SNDI_memclear(instance, entry.size);
    MIXUNPACKINFO info{data,   loopdata, channels, length, loopstart, loopend, 1, voice, 2, codecversion,
                       nullptr, databytes > 0 ? databytes : 0};
    // These defaults go in before init, so that an unpacker can install its own destroy.
    instance->destroy = nullptr;
    instance->priority = SFILTER_PRI_UNPACK;
    instance->selector = static_cast<uint8_t>(channel);
    entry.init(instance, &info);
    // The info block is a local, so whatever init put into getframe has to be copied to the voice
    // now.
    v->getframe = info.getframe;
    v->unpack = instance;
    SFILTER_chaininsert(&v->chain, instance);

    if (stretchdata != nullptr) {
        const int32_t bytes = static_cast<int32_t>(sizeof(SFILTERTIMESTRETCH));
        SNDFILTER* stretch = static_cast<SNDFILTER*>(SNDMEMI_allocid("Mixer Time Stretch Instance Data", bytes));
        SNDI_memclear(stretch, bytes);
        stretch->destroy = nullptr;
        stretch->priority = SFILTER_PRI_STRETCH;
        stretch->selector = static_cast<uint8_t>(channel);
        // Only a streamed sample passes its voice number; one of play type 1 passes -1.
        if (SFILTER_timestretchinit(stretch, stretchdata, playtype == 0 ? voice : -1) == -1)
            SNDI_ABORT("SFILTER_timestretchinit - UNSUPPORTED VERSION.\n");
        v->stretch = stretch;
        SFILTER_chaininsert(&v->chain, stretch);
    }
    // Set last, once the chain is complete. MIX_audioslice passes over ready voices, so nothing is
    // heard until MIX_play.
    v->state = MIXVOICE_READY;
}

// Starts at the target gains directly. The gain calls made since MIX_playinit have set
// ramppending, and without clearing it and copying the targets the attack would be faded in.
void MIX_play(int32_t voice) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_play");
    // A voice stopped before its first slice then leaves no residue.
    v->lastsample = 0.0f;
    v->ramppending = 0;
    for (int32_t b = 0; b < MIX_FXBUSES; ++b) v->curwet[b] = v->tgtwet[b];
    for (int32_t c = 0; c < MIX_MAXCHANNELS; ++c) v->curdry[c] = v->tgtdry[c];
    v->state = MIXVOICE_PLAYING;
}

// Cutting a voice leaves a step as high as its last sample times its current gain. That height
// goes into the residues, which the next slice fades out: a last sample of 1000 at gain 0.5 adds
// 500. Adding rather than assigning lets several voices stop between two slices.
void MIX_stop(int32_t voice) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_stop");
    MIXFXGLOBALS& fx = MIXI_fxglobals();
    for (int32_t b = 0; b < MIX_FXBUSES && fx.created; ++b) fx.residues[b] += v->curwet[b] * v->lastsample;
    for (int32_t c = 0; c < g_mix.config.channels; ++c) g_mix.residue[c] += v->curdry[c] * v->lastsample;
    SNDFILTER* f = v->chain;
    while (f != nullptr) {
        if (f->destroy != nullptr) f->destroy(f);
        // The link has to be read before the filter is freed.
        SNDFILTER* next = f->input1;
        SNDMEMI_free(f);
        f = next;
    }
    v->chain = v->unpack = v->stretch = v->resample = v->lowpass = v->highpass = nullptr;
    v->state = MIXVOICE_FREE;
}

void MIXI_endvoice(int32_t voice) {
    // Stopping first means the callback finds the voice already free.
    MIX_stop(voice);
    if (g_mix.config.voiceended != nullptr) g_mix.config.voiceended(voice);
}

void SNDMIX_setdrygain(int32_t voice, int32_t channel, float gain) {
    MIXVOICE* v = MIXI_activevoice(voice, "SNDMIX_setdrygain");
    if (channel < 0 || channel >= g_mix.config.channels) return;
    // Only the target moves. The next slice ramps from curdry to it, so several calls between
    // slices cost one ramp, towards the last value set.
    v->tgtdry[channel] = gain;
    v->ramppending = 1;
}

void SNDMIX_setwetgain(int32_t voice, int32_t bus, float gain) {
    MIXVOICE* v = MIXI_activevoice(voice, "SNDMIX_setwetgain");
    if (bus < 0 || bus >= MIX_FXBUSES) return;
    v->tgtwet[bus] = gain;
    v->ramppending = 1;
}

int32_t MIX_getframe(int32_t voice) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_getframe");
    // The answer is -1 when the unpacker supplied no position function.
    return v->getframe != nullptr ? v->getframe(v->unpack) : -1;
}

// A ratio below 1 gives each configured channel a filter, or retunes the one it has without
// clearing its history. A ratio of 1 or more removes the filters, and MIX_audioslice then bypasses
// the step.
void MIX_setmasterlowpass(float ratio) {
    for (int32_t c = 0; c < MIX_MAXCHANNELS; ++c) {
        SNDFILTER*& lp = g_mix.masterlowpass[c];
        if (ratio < 1.0f && c < g_mix.config.channels) {
            if (lp == nullptr) {
                const int32_t bytes = static_cast<int32_t>(sizeof(SFILTERLOWPASS1));
                lp = static_cast<SNDFILTER*>(SNDMEMI_allocid("Mixer Master Lowpass State", bytes));
                SFILTER_lowpass1init(lp);
            }
            const int32_t rate = static_cast<int32_t>(g_mix.config.rate);
            // At a rate of 48,000 and a ratio of 0.5 the values are 24,000 * 128 = 3,072,000, then
            // 12,288,000 and 256.
            const int32_t params[3] = {static_cast<int32_t>(std::nearbyint(rate * ratio)) * 128, rate * 256, 256};
            SFILTER_lowpass1set(lp, params);
        } else if (ratio >= 1.0f && lp != nullptr) {
            SNDMEMI_free(lp);
            lp = nullptr;
        }
    }
}

// ------------------------------------------------------------ mixing

void MIXI_mix(int32_t frames, float gain, const float* source, float* destination) {
    // Single elements from the top until the rest is whole aligned groups of
    // 16; a multiply then an add per element either way, so both paths give
    // the same bits.
    const bool aligned = reinterpret_cast<uintptr_t>(source) % 16 == 0 && reinterpret_cast<uintptr_t>(destination) % 16 == 0;
    // With 40 aligned frames, elements 39 down to 32 are done singly and two groups of 16 remain.
    // If either pointer is off a 16-byte boundary, the loop runs down to 0 and the vector part
    // does nothing.
    int32_t i = frames;
    while (i > 0 && (i % 16 != 0 || !aligned)) {
        --i;
        destination[i] += source[i] * gain;
    }
    const __m128 g = _mm_set1_ps(gain);
    for (int32_t k = 0; k < i; k += 16) {
        for (int32_t q = 0; q < 16; q += 4) {
            // These loads and the store fault on unaligned addresses, hence the test above.
            // Starting 16 floats into an accumulator, as happens after a ramp, moves it by 64
            // bytes and keeps it aligned.
            const __m128 sum = _mm_add_ps(_mm_load_ps(destination + k + q), _mm_mul_ps(_mm_load_ps(source + k + q), g));
            _mm_store_ps(destination + k + q, sum);
        }
    }
}

void MIXI_rampmix(float from, float to, const float* source, float* destination) {
    // Seventeen steps for sixteen frames: going from 0 to 1, the gains run from 1/17 to 16/17, and
    // the frame after the ramp is the first at full gain. Neither end value is repeated.
    const float step = (to - from) / 17.0f;
    for (int32_t i = 0; i < MIX_RAMPFRAMES; ++i)
        destination[i] += source[i] * (from + static_cast<float>(i + 1) * step);
}

void MIXI_declick(float* residue, float* destination) {
    // The mirror of the ramp: a residue of 500 adds about 470.6 to the first frame and 29.4 to the
    // sixteenth. Clearing it afterwards keeps the next slice from fading it again.
    const float r = *residue;
    for (int32_t i = 0; i < MIX_RAMPFRAMES; ++i) destination[i] += r * static_cast<float>(16 - i) / 17.0f;
    *residue = 0.0f;
}

void MIXI_checkfloats(int32_t count, int32_t scale, const float* buffer) {
    // With scale 4, as the mixer calls it, the limits are 131,068 and -131,072, which leaves
    // voices headroom above the 16-bit range.
    const float high = static_cast<float>(scale) * 32767.0f;
    const float low = static_cast<float>(scale) * -32768.0f;
    // Four at a time while whole groups remain (the test is per element, so
    // the order does not matter), then one at a time.
    const __m128 vhigh = _mm_set1_ps(high);
    const __m128 vlow = _mm_set1_ps(low);
    // Ordered comparisons are false for NaN, so the range test cannot see one; the default NaN of
    // x86 arithmetic is matched by its bits instead.
    const __m128i nan = _mm_set1_epi32(static_cast<int32_t>(0xFFC00000u));
    const __m128i inf = _mm_set1_epi32(static_cast<int32_t>(0xFF800000u));
    int32_t i = 0;
    // Faults are only collected in the loops, and the single test at the end decides.
    int bad = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(buffer + i);
        const __m128i bits = _mm_castps_si128(v);
        const __m128 range = _mm_or_ps(_mm_cmpgt_ps(v, vhigh), _mm_cmplt_ps(v, vlow));
        const __m128i pattern = _mm_or_si128(_mm_cmpeq_epi32(bits, nan), _mm_cmpeq_epi32(bits, inf));
        bad |= _mm_movemask_ps(_mm_or_ps(range, _mm_castsi128_ps(pattern)));
    }
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &buffer[i], sizeof bits);
        bad |= buffer[i] > high || buffer[i] < low || bits == 0xFFC00000u || bits == 0xFF800000u;
    }
    if (bad) SNDI_ABORT("MIX_audio - OUTPUT FLOATS INVALID.\n");
}

// Rounds to the nearest integer and clamps to 16 bits without a float-to-int conversion. A NaN
// fails both comparisons with the upper limit and comes out as -32768.
int16_t MIXI_convert(float x) {
    // Beyond 2^19 the bit test below would wrap a loud sum to the other sign.
    if (!(x < kConvertExact)) return x >= kConvertExact ? 32767 : -32768;
    if (!(x > -kConvertExact)) return -32768;
    // At this size neighbouring floats are 1 apart, so the addition itself rounds, to even on a
    // tie in the default mode: 2.5 gives 2.
    const float biased = x + kConvertBias;
    uint32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    // The low 20 bits are the integer in two's complement. 1 gives 0x00001 and -1 gives 0xFFFFF,
    // both in range; 40000 gives 0x09C40 and clamps to 32767; -40000 gives 0xF63C0 and clamps to
    // -32768.
    const uint32_t b = bits & 0xFFFFFu;
    if (b <= 0x7FFFu || b >= 0xF8000u) return static_cast<int16_t>(static_cast<uint16_t>(b & 0xFFFFu));
    return b < 0x80000u ? int16_t{32767} : int16_t{-32768};
}

namespace {

// The 16-frame start of a voice whose gains changed; answers the frames done.
int32_t VolRamp(MIXVOICE* v) {
    // Pulls exactly one ramp's worth of frames, so the rest of the slice can be mixed at constant
    // gain.
    SNDFILTER* head = v->chain;
    const int32_t n =
        head != nullptr ? head->process(head, MIX_RAMPFRAMES, g_mix.pingpong[0], g_mix.pingpong[1], 0) : 0;
    if (n > 0 && n % MIX_RAMPFRAMES != 0)
        SNDI_ABORT("SNDMIXI_volramp - A FILTER PRODUCED A NON MULTIPLE OF 16 SAMPLES.\n");
    // With no frames to ramp over, the gains jump to their targets. An end of data is not handled
    // here: the caller pulls the chain again and acts on the negative answer.
    if (n <= 0) {
        for (int32_t b = 0; b < MIX_FXBUSES; ++b) v->curwet[b] = v->tgtwet[b];
        for (int32_t c = 0; c < MIX_MAXCHANNELS; ++c) v->curdry[c] = v->tgtdry[c];
        return 0;
    }
    const float* block = g_mix.pingpong[1];
    // Kept for MIX_stop, in case the rest of the slice brings no more frames.
    v->lastsample = block[MIX_RAMPFRAMES - 1];
    MIXFXGLOBALS& fx = MIXI_fxglobals();
    auto apply = [block](float& cur, float tgt, float* dest) {
        // One flag covers every gain of the voice, so those that did not change come through here
        // too. They are mixed flat, or left out when zero.
        if (cur != tgt) {
            MIXI_rampmix(cur, tgt, block, dest);
            cur = tgt;
        } else if (tgt != 0.0f) {
            MIXI_mix(MIX_RAMPFRAMES, tgt, block, dest);
        }
    };
    for (int32_t b = 0; b < MIX_FXBUSES; ++b)
        if (fx.created && fx.enabled[b]) apply(v->curwet[b], v->tgtwet[b], fx.sendbuffers[b]);
    for (int32_t c = 0; c < g_mix.config.channels; ++c) apply(v->curdry[c], v->tgtdry[c], g_mix.accum[c]);
    return MIX_RAMPFRAMES;
}

}  // namespace

// Mixes one slice: fades out old residues, adds every playing voice, runs the post-mix step and
// converts each channel. destinations holds one planar 16-bit buffer per channel, each with room
// for frames samples.
void MIX_audioslice(int16_t* const* destinations, int32_t frames) {
    if (frames > MIX_MAXSLICE) SNDI_ABORT("MIX_audioslice - TOO MANY FRAMES.\n");
    if (frames < MIX_SLICEALIGN) SNDI_ABORT("MIX_audioslice - FRAMES LESS THAN 16.\n");
    if (frames % MIX_SLICEALIGN != 0) SNDI_ABORT("MIX_audioslice - FRAMES NOT A MULTIPLE OF 16.\n");
    const int32_t channels = g_mix.config.channels;
    MIXFXGLOBALS& fx = MIXI_fxglobals();
    for (int32_t b = 0; b < MIX_FXBUSES && fx.created; ++b)
        if (fx.enabled[b] && fx.residues[b] != 0.0f) MIXI_declick(&fx.residues[b], fx.sendbuffers[b]);
    for (int32_t c = 0; c < channels; ++c) {
        // Clearing has to come before the residue is added, or the fade would be wiped out.
        std::memset(g_mix.accum[c], 0, static_cast<size_t>(frames) * sizeof(float));
        if (g_mix.residue[c] != 0.0f) MIXI_declick(&g_mix.residue[c], g_mix.accum[c]);
    }

    for (int32_t i = 0; i < g_mix.config.voices; ++i) {
        MIXVOICE* v = &g_mix.voices[i];
        if (v->state != MIXVOICE_PLAYING) continue;
        int32_t done = 0;
        if (v->ramppending) {
            // In a slice of 256 frames, a ramp covers the first 16; the pull below then asks for
            // 240 and mixes them from offset 16.
            done = VolRamp(v);
            v->ramppending = 0;
        }
        const int32_t remaining = frames - done;
        // A chain whose every filter was removed has nothing to give.
        if (remaining == 0 || v->chain == nullptr) continue;
        SNDFILTER* head = v->chain;
        const int32_t n = head->process(head, remaining, g_mix.pingpong[0], g_mix.pingpong[1], 0);
        // Negative means the data has ended. The residue left by the stop is faded at the start of
        // the next slice, as this slice's fades are already done.
        if (n < 0) {
            MIXI_endvoice(i);
            continue;
        }
        // Zero means nothing for now: the voice keeps playing and is asked again in the next
        // slice.
        if (n == 0) continue;
        const float* block = g_mix.pingpong[1];
        MIXI_checkfloats(n, 4, block);
        // A chain may give fewer frames than asked for, so the last sample is found from n, not
        // from remaining.
        v->lastsample = block[n - 1];
        for (int32_t c = 0; c < channels; ++c) {
            // The target is the right gain here, because any pending ramp has already brought the
            // current gain up to it.
            if (v->tgtdry[c] == 0.0f) continue;
            if (g_mix.mixfunc == nullptr) SNDI_ABORT("MIX_audioslice - NO MIX FUNCTION TO MIX WITH!");
            g_mix.mixfunc(n, v->tgtdry[c], block, g_mix.accum[c] + done);
        }
        for (int32_t b = 0; b < MIX_FXBUSES && fx.created; ++b) {
            if (!fx.enabled[b] || v->tgtwet[b] == 0.0f) continue;
            if (g_mix.mixfunc == nullptr) SNDI_ABORT("MIX_audioslice - NO MIX FUNCTION TO MIX WITH!");
            g_mix.mixfunc(n, v->tgtwet[b], block, fx.sendbuffers[b] + done);
            // A voice has just fed an effect bus, so the idle count starts over.
            fx.idlecount = 0;
        }
    }

    // Runs when all voices are in and nothing has been converted, so changes it makes to the
    // accumulators still reach the output.
    if (g_mix.postmix != nullptr) g_mix.postmix(frames);

    for (int32_t c = 0; c < channels; ++c) {
        // Filters take float pointers, so the 16-bit buffer travels as one and ConvertProcess
        // casts it back.
        float* out = reinterpret_cast<float*>(destinations[c]);
        SNDFILTER* chain = g_mix.outchain[c];
        if (SNDFILTER* lp = g_mix.masterlowpass[c]) {
            // The voices are finished with the ping-pong buffers by now, so one can carry the
            // filtered channel to the converter.
            lp->process(lp, frames, g_mix.accum[c], g_mix.pingpong[0], 0);
            chain->process(chain, frames, g_mix.pingpong[0], out, 0);
        } else {
            chain->process(chain, frames, g_mix.accum[c], out, 0);
        }
    }
    // The tap gets planar 16-bit samples, before MIX_audio interleaves them.
    if (g_mix.outputtap && g_mix.tap != nullptr) g_mix.tap(destinations, frames);
}

void MIX_interleave(int32_t frames, int32_t channels, const int32_t* map, const int16_t* planar, int16_t* out) {
    if (channels != 2 && channels != 4 && channels != 6) SNDI_ABORT("MIX_audio - UNKNOWN NUMBER OF CHANNELS.\n");
    const int16_t* src[MIX_MAXCHANNELS];
    // The planes lie exactly frames samples apart. For two channels with the map {1, 0}, the
    // output runs plane 1 frame 0, plane 0 frame 0, plane 1 frame 1, and so on.
    for (int32_t j = 0; j < channels; ++j) src[j] = planar + static_cast<ptrdiff_t>(map[j]) * frames;
    for (int32_t k = 0; k < frames; ++k)
        for (int32_t j = 0; j < channels; ++j) *out++ = src[j][k];
}

void MIX_audio(int16_t* const* outputs, int32_t frames) {
    if (frames % MIX_SLICEALIGN != 0) SNDI_ABORT("MIX_audio - FRAMES OF %i NOT A MULTIPLE OF 16.\n", frames);
    const int32_t channels = g_mix.config.channels;
    if (g_mix.config.interleaved) {
        if (channels < 2) SNDI_ABORT("MIX_audio - INTERLEAVED AND CHANNELS NOT EQUAL OR GREATER THAN 2.\n");
        // Any other count falls through to the last map here and is refused in MIX_interleave.
        const int32_t* map = channels == 2 ? kMap2 : channels == 4 ? kMap4 : kMap6;
        int16_t* out = outputs[0];
        while (frames > 0) {
            const int32_t slice = frames < MIX_MAXSLICE ? frames : MIX_MAXSLICE;
            int16_t* dest[MIX_MAXCHANNELS];
            // Planes are packed by the current slice length, not the maximum, because
            // MIX_interleave steps by the length it is given. This matters for a short last slice.
            for (int32_t c = 0; c < channels; ++c) dest[c] = g_mix.interleave + static_cast<ptrdiff_t>(c) * slice;
            MIX_audioslice(dest, slice);
            MIX_interleave(slice, channels, map, g_mix.interleave, out);
            out += static_cast<ptrdiff_t>(channels) * slice;
            // May go below zero after a short last slice, which ends the loop just as zero does.
            frames -= MIX_MAXSLICE;
        }
        return;
    }
    // Works on copies, so the caller's pointer array is not advanced.
    int16_t* dest[MIX_MAXCHANNELS];
    for (int32_t c = 0; c < channels; ++c) dest[c] = outputs[c];
    while (frames > 0) {
        const int32_t slice = frames < MIX_MAXSLICE ? frames : MIX_MAXSLICE;
        MIX_audioslice(dest, slice);
        // The stride is in bytes while the pointers count 16-bit samples, hence the division.
        for (int32_t c = 0; c < channels; ++c) dest[c] += g_mix.stride / static_cast<int32_t>(sizeof(int16_t));
        frames -= MIX_MAXSLICE;
    }
}

// ------------------------------------------------------------ user filters

void MIX_filteradd(int32_t voice, int32_t channel, const SNDFILTERDEF* def) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_filteradd");
    if (def->filterinit == nullptr)
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - SNDFILTERDEF.filterinit FUNCTION POINTER IS INVALID.\n");
    if (def->process == nullptr)
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - SNDFILTERDEF.process FUNCTION POINTER IS INVALID.\n");
    // The mixer treats the start of the state as a SNDFILTER header, so a smaller state could not
    // hold the link and the function pointers.
    if (def->statesize < sizeof(SNDFILTER))
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - SNDFILTERDEF.statesize VALUE OF %i IS INVALID.\n",
                   static_cast<int32_t>(def->statesize));
    // Leaves values from 21 up to just below the unpacker that are not multiples of 5: 33 is
    // accepted, 35 is not.
    if (def->priority >= SFILTER_PRI_UNPACK || def->priority <= 20 || def->priority % 5 == 0)
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - ILLEGAL PRIORITY, MULTIPLES OF 5 AND VALUES <= 20 AND >= 240 "
                   "RESERVED.\n");
    // Priorities must be unique within a voice, since MIX_filterremove finds a filter by nothing
    // else.
    for (SNDFILTER* f = v->chain; f != nullptr; f = f->input1)
        if (f->priority == def->priority)
            SNDI_ABORT("SNDSTRM/CTRL_filteradd - PRIORITY %i ALREADY IN USE.\n", def->priority);
    if (def->statesize > static_cast<uint32_t>(INT32_MAX))
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - SNDFILTERDEF.statesize VALUE OF %i IS INVALID.\n",
                   static_cast<int32_t>(def->statesize));
    SNDFILTER* state =
        static_cast<SNDFILTER*>(SNDMEMI_allocid("User Provided Filter State", static_cast<int32_t>(def->statesize)));
    if (state == nullptr)
        SNDI_ABORT("SNDSTRM/CTRL_filteradd - filterinit() CALLBACK MUST RETURN VALID MEMORY ADDRESS.\n");
    SNDI_memclear(state, static_cast<int32_t>(def->statesize));
    // The callback sees cleared memory. The header fields are written after it, so whatever it
    // stores in them is replaced by the definition's values.
    def->filterinit(state, def->userdata, channel);
    state->priority = static_cast<uint16_t>(def->priority);
    state->process = def->process;
    state->destroy = def->destroy;
    state->selector = 0;
    // Linked only when complete, because the chain can be pulled as soon as the filter is in it.
    SFILTER_chaininsert(&v->chain, state);
}

void MIX_filterremove(int32_t voice, int32_t priority) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_filterremove");
    for (SNDFILTER* f = v->chain; f != nullptr; f = f->input1) {
        if (f->priority != priority) continue;
        // Unlinked first, so the chain no longer leads to the filter when its destroy runs and its
        // memory goes.
        SFILTER_chainunlink(&v->chain, f);
        if (f->destroy != nullptr) f->destroy(f);
        // A library filter taken out this way must not be reached again
        // through the voice's own pointer.
        for (SNDFILTER** own : {&v->unpack, &v->stretch, &v->resample, &v->lowpass, &v->highpass})
            if (*own == f) *own = nullptr;
        SNDMEMI_free(f);
        // The loop cannot go on from here, as its step would read the freed filter's link.
        return;
    }
    SNDI_ABORT("SNDSTRM/CTRL_filterremove - FILTER OF PRIORITY %i NOT FOUND.\n", priority);
}

// ------------------------------------------------------------ counts, tap

int32_t SNDI_countactivevoices(uint16_t counts[6]) {
    // Only entries 0 and 3 are counted below; the other four stay zero.
    for (int32_t i = 0; i < 6; ++i) counts[i] = 0;
    auto count = [](uint16_t playloc) {
        int32_t first = 0;
        int32_t end = 0;
        SNDPLATFORM_getvoicerange(playloc, &first, &end);
        uint16_t n = 0;
        // The platform's range is cut to the voices that exist, so a wider range does not read
        // past the table.
        for (int32_t i = first; i < end && i < g_snd.voiceCount; ++i)
            if (g_snd.voices[i].state != SNDVOICE_FREE) ++n;
        return n;
    };
    counts[0] = count(SNDPLAYLOC_MAINCPU);
    counts[3] = count(SNDPLAYLOC_DS2D);
    return counts[0] + counts[3];
}

void MIX_setoutputtap(bool on) { g_mix.outputtap = on; }
bool MIX_outputtap() { return g_mix.outputtap; }

const MIXVOICE* MIX_voice(int32_t voice) {
    // Unlike MIXI_activevoice, a bad number is answered with null rather than an abort, and free
    // voices are returned too.
    if (g_mix.voices == nullptr || voice < 0 || voice >= g_mix.config.voices) return nullptr;
    return &g_mix.voices[voice];
}

void MIX_resetfortests() {
    // Overwrites the pointers without freeing anything, so MIX_restore has to run first if the
    // mixer was set up. The unpacker table is emptied as well, and MIX_init registers the basic
    // ones again.
    g_mix = MixModule{};
    MIXI_resetfxfortests();
    SFILTERI_zulayer3resetfortests();
}
