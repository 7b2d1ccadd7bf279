// Voice records: allocation with stealing, release with the group rules, the
// volume and pitch formulas, the per-tick voice pass and the public voice
// controls.
#include "audio/snd/cmn/sndvoice.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/snd/xbox/sndplat.h"

namespace {

// Serials advance in steps of 256, so the low byte of a handle stays free for the primary's index:
// serial 512 with primary 5 gives handle 517, and 517 & 0xFF gives 5 again.
constexpr int32_t kSerialStep = 256;
constexpr int32_t kHandleIndexMask = 0xFF;
// A voice of this priority or above is skipped by the stealing loop even when stealequal is set
// and the newcomer's priority is as high.
constexpr uint8_t kNeverStolen = 101;
// Serves twice: as the tick count of an envelope segment with a negative duration, and as the
// ceiling of SNDtimeremaining.
constexpr int32_t kHold = 0x7FFFFFFF;
constexpr float kLevels = 127.0f;
constexpr int32_t kMinTimeMult = 2048;
constexpr int32_t kMaxTimeMult = 8192;
// Below this finalpitch SNDtimeremaining answers kHold instead of dividing, which also keeps a
// zero pitch out of the divisor.
constexpr int32_t kMinAudiblePitch = 17;

// T[i] ~ 255 x (2^((i + 0.3) / 255) - 1): 1/256-octave steps above unity.
constexpr uint8_t kCents[256] = {
    0,   1,   2,   2,   3,   4,   4,   5,   6,   7,   7,   8,   9,   9,   10,  11,  12,  12,  13,  14,  14,  15,
    16,  17,  17,  18,  19,  20,  20,  21,  22,  23,  23,  24,  25,  26,  26,  27,  28,  29,  30,  30,  31,  32,
    33,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  41,  42,  43,  44,  45,  45,  46,  47,  48,  49,  50,
    50,  51,  52,  53,  54,  55,  55,  56,  57,  58,  59,  60,  60,  61,  62,  63,  64,  65,  66,  67,  67,  68,
    69,  70,  71,  72,  73,  74,  75,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 124, 125, 126, 127, 128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 155, 156,
    157, 158, 159, 160, 161, 162, 164, 165, 166, 167, 168, 169, 170, 172, 173, 174, 175, 176, 177, 179, 180, 181,
    182, 183, 185, 186, 187, 188, 189, 191, 192, 193, 194, 195, 197, 198, 199, 200, 202, 203, 204, 205, 207, 208,
    209, 210, 212, 213, 214, 215, 217, 218, 219, 221, 222, 223, 224, 226, 227, 228, 230, 231, 232, 234, 235, 236,
    238, 239, 240, 242, 243, 244, 246, 247, 249, 250, 251, 253, 254, 255,
};

// One held segment at full level. Stored as bytes in the bank's order so that
// it reads through the same loads as a bank's tables.
constexpr uint8_t kDefaultEnvelope[8] = {0xFF, 0xFF, 0xFF, 0x7F, 127, 0, 0, 0};

// Stamps the age so that SNDVOICEI_alloc can prefer the voice that has been free longest. The old
// handle stays in the record, but it no longer resolves because SNDVOICEI_getvoice demands
// SNDVOICE_INUSE.
void MakeFree(SNDVOICE* v) {
    v->state = SNDVOICE_FREE;
    v->groupid = 0;
    v->groupanchor = 0;
    v->age = g_snd.serverTick;
}

// Assembles the value byte by byte, so neither the alignment of the table nor the byte order of
// the machine matters.
int32_t LoadLe32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int32_t>(v);
}

// Calls f(voice) for every channel voice of every sound of the handle's
// group; answers the handle's primary voice or -8.
template <typename F>
int32_t ForEachChannel(int32_t handle, F f) {
    // The sounds are listed before the first call of f, so nothing f changes in a record can
    // disturb the walk through the group.
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t count = SNDVOICEI_groupsounds(handle, sounds);
    if (count == 0) return SNDERR_BADVOICE;
    for (int32_t s = 0; s < count; ++s) {
        int32_t channels[SNDVOICE_MAXCHANNELS];
        const int32_t n = SNDVOICEI_channels(sounds[s], channels);
        for (int32_t c = 0; c < n; ++c) f(sounds[s], channels[c]);
    }
    return SNDVOICEI_getvoice(handle);
}

// Only a primary carries a handle, so another channel finds it through its primary. Because
// SNDVOICEI_stop works on the group, one channel running out ends every sound grouped with it.
void StopSound(int32_t voice) {
    const SNDVOICE& v = g_snd.voices[voice];
    SNDVOICEI_stop(v.handle >= 0 ? v.handle : g_snd.voices[v.primary].handle);
}

}  // namespace

// ------------------------------------------------------------ play options

// The play options print their own text above the range; the controls print
// their one text on both sides.
int32_t SNDVOICEI_clamptimemult(int32_t m, const char* lowFormat, bool playOptions) {
    if (m > kMaxTimeMult) {
        if (playOptions)
            SNDI_printf("[SNDPLAYOPTS] Warning - timemult of %i out of range, clamping to 0x2000.\n", m);
        else
            SNDI_printf(lowFormat, m, kMaxTimeMult);
        return kMaxTimeMult;
    }
    if (m < kMinTimeMult) {
        SNDI_printf(lowFormat, m, kMinTimeMult);
        return kMinTimeMult;
    }
    return m;
}


// The defaults are the neutral values: 4096 is a factor of 1.0 in the 12-bit fixed-point
// multipliers, and bend 64 is the centre that SNDI_calcpitch subtracts.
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

void SNDI_checkplayopts(SNDPLAYOPTS* opts) {
    const struct {
        int32_t value;
        const char* format;
    } levels[] = {
        {opts->keynum, "SNDI_checkplayopts - KEYNUM OF %i OUT OF RANGE 0..127.\n"},
        {opts->velocity, "SNDI_checkplayopts - VELOCITY OF %i OUT OF RANGE 0..127.\n"},
        {opts->vol, "SNDI_checkplayopts - VOL OF %i OUT OF RANGE 0..127.\n"},
        {opts->drylevel, "SNDI_checkplayopts - DRYLEVEL OF %i OUT OF RANGE 0..127.\n"},
        {opts->fxlevel0, "SNDI_checkplayopts - FXLEVEL0 OF %i OUT OF RANGE 0..127.\n"},
        {opts->bend, "SNDI_checkplayopts - BEND OF %i OUT OF RANGE 0..127.\n"},
    };
    // These fields are int8_t, so a caller's 200 normally arrives here as -56 and is caught by the
    // lower bound.
    for (const auto& l : levels)
        if (l.value < 0 || l.value > 127) SNDI_ABORT(l.format, l.value);
    if (opts->elevation < -16384 || opts->elevation > 16383)
        SNDI_ABORT("SNDI_checkplayopts - ELEVATION OF %i OUT OF RANGE -16384..16383.\n", opts->elevation);
    // The time multiplier is the one field written back; the others either pass unchanged or
    // abort.
    opts->timemult = static_cast<uint16_t>(
        SNDVOICEI_clamptimemult(opts->timemult, "[SNDPLAYOPTS] Warning - timemult of %i out of range, clamping to %i.\n", true));
}

// ---------------------------------------------------------------- records

void SNDVOICEI_allocrecords() {
    const int32_t count = g_snd.totalVoices;
    g_snd.voiceCount = count;
    const int32_t bytes = count * static_cast<int32_t>(sizeof(SNDVOICE) + SNDFX_BUSES * sizeof(float));
    if (count <= 0) {
        g_snd.voices = nullptr;
        g_snd.effectLevels = nullptr;
        return;
    }
    // One block holds all records followed by all effect levels, so SNDVOICEI_freerecords releases
    // both by freeing g_snd.voices alone.
    uint8_t* block = static_cast<uint8_t*>(SNDMEMI_allocid("Common Voice State", bytes));
    // Clearing also makes every record SNDVOICE_FREE with no group, since both are zero.
    SNDI_memclear(block, bytes);
    g_snd.voices = reinterpret_cast<SNDVOICE*>(block);
    g_snd.effectLevels = reinterpret_cast<float*>(block + count * sizeof(SNDVOICE));
    for (int32_t i = 0; i < count; ++i) {
        SNDVOICE& v = g_snd.voices[i];
        v.fxlevels = g_snd.effectLevels + i * SNDFX_BUSES;
        for (int b = 0; b < SNDFX_BUSES; ++b) v.fxlevels[b] = 1.0f;
        // Zero would not do as "none" here: 0 is a possible handle and a valid voice index.
        v.handle = -1;
        v.primary = -1;
    }
    g_snd.serial = 0;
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

// ------------------------------------------------------ allocation, release

int32_t SNDVOICEI_alloc(int32_t channels, int32_t priority, int32_t* handle, int32_t first, int32_t end) {
    // The serial moves on with every call, even one that fails, and returns to 0 before the sum
    // could overflow. Handles therefore stay non-negative, which SNDVOICEI_getvoice relies on to
    // tell them from errors.
    g_snd.serial = g_snd.serial > INT32_MAX - kSerialStep ? 0 : g_snd.serial + kSerialStep;
    if (first < 0) first = 0;
    if (end > g_snd.voiceCount) end = g_snd.voiceCount;
    if (channels < 1 || channels > SNDVOICE_MAXCHANNELS) return SNDERR_NOVOICE;

    int32_t chosen[SNDVOICE_MAXCHANNELS];
    int32_t count = 0;
    // Chosen voices are only noted in the list and not marked in their records, so a request that
    // can't be filled leaves every voice as it was.
    auto taken = [&](int32_t i) {
        for (int32_t k = 0; k < count; ++k)
            if (chosen[k] == i) return true;
        return false;
    };
    // Takes free voices by lowest age stamp, the longest idle first; equal stamps go to the lower
    // index.
    while (count < channels) {
        int32_t best = -1;
        for (int32_t i = first; i < end; ++i) {
            const SNDVOICE& v = g_snd.voices[i];
            if (v.state != SNDVOICE_FREE || taken(i)) continue;
            if (best < 0 || v.age < g_snd.voices[best].age) best = i;
        }
        if (best < 0) break;
        chosen[count++] = best;
    }
    // With stealequal off, a sound of priority 50 can take voices of priority 49 and below; with
    // it on, also those of 50.
    const int32_t threshold = SNDI_opts().stealequal ? priority : priority - 1;
    while (count < channels) {
        int32_t best = -1;
        // No test for free voices is needed here: this loop is only entered with channels still to
        // fill once each free voice in the range has been chosen. Victims go by lowest priority,
        // then by oldest stamp.
        for (int32_t i = first; i < end; ++i) {
            const SNDVOICE& v = g_snd.voices[i];
            if (taken(i) || v.priority >= kNeverStolen || v.priority > threshold) continue;
            const SNDVOICE* b = best < 0 ? nullptr : &g_snd.voices[best];
            if (b == nullptr || v.priority < b->priority || (v.priority == b->priority && v.age < b->age)) best = i;
        }
        if (best < 0) break;
        chosen[count++] = best;
    }
    if (count < channels) return SNDERR_NOVOICE;

    // Sorts the indices so that the lowest becomes the primary: 7, 2, 5 becomes 2, 5, 7 with
    // primary 2.
    for (int32_t a = 1; a < count; ++a)
        for (int32_t b = a; b > 0 && chosen[b - 1] > chosen[b]; --b) std::swap(chosen[b - 1], chosen[b]);
    const int32_t primary = chosen[0];
    *handle = primary | g_snd.serial;

    for (int32_t k = 0; k < count; ++k) {
        SNDVOICE& v = g_snd.voices[chosen[k]];
        // The state is read afresh for each voice, because stopping one victim stops its whole
        // group and may already have freed voices later in the list.
        if (v.state == SNDVOICE_INUSE) {
            const int32_t owner = v.handle >= 0 ? v.handle : g_snd.voices[v.primary].handle;
            SNDVOICEI_stop(owner);
            // The stop has to be complete when it returns, since the record is reused at once; a
            // handle that still resolves would leave two sounds sharing it.
            if (SNDVOICEI_getvoice(owner) >= 0) SNDI_ABORT("SNDVOICEI_ALLOC - INTERNAL ERROR, COULDN'T STOP VOICE.\n");
            if (v.state != SNDVOICE_FREE)
                SNDI_ABORT("SNDVOICEI_alloc - INTERNAL ERROR, STOLEN VOICE NOT STOPPED.\n");
        }
        v.state = SNDVOICE_INUSE;
        v.groupid = 0;
        v.groupanchor = 0;
        v.age = g_snd.serverTick;
        v.priority = static_cast<uint8_t>(priority);
    }
    SNDVOICE& p = g_snd.voices[primary];
    p.handle = *handle;
    p.primary = -1;
    // Slot 0 is the primary itself, so SNDVOICEI_channels returns the full set without a special
    // case. Unused slots get -1.
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS; ++k) p.channelvoices[k] = static_cast<int16_t>(k < count ? chosen[k] : -1);
    p.channelcount = static_cast<uint8_t>(count);
    for (int32_t k = 1; k < count; ++k) {
        SNDVOICE& c = g_snd.voices[chosen[k]];
        // With -1 here a secondary channel never resolves from a handle and is skipped when sounds
        // of a group are counted or walked.
        c.handle = -1;
        c.primary = static_cast<int16_t>(primary);
        c.channelcount = static_cast<uint8_t>(count);
    }
    return primary;
}

// Takes anchors 3 and members 4 and 5 as an example: freeing 3 first only marks it released,
// freeing 4 then frees 4 alone, and freeing 5 finds two members left with the anchor released, so
// 5 and 3 both become free.
void SNDVOICEI_free(int32_t voice) {
    SNDVOICE* v = SNDVOICEI_record(voice);
    if (v == nullptr || (v->groupid == 0 && v->state == SNDVOICE_FREE))
        SNDI_ABORT("SNDVOICEI_free - VOICE %i ALREADY FREE.\n", voice);
    if (v->groupid == 0) {
        MakeFree(v);
        return;
    }
    // Counts sounds, not channels, as secondary channels have a negative handle. A released anchor
    // still counts.
    int32_t members = 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        const SNDVOICE& m = g_snd.voices[i];
        if (m.state == SNDVOICE_FREE || m.groupid != v->groupid || m.handle < 0) continue;
        ++members;
        if (m.groupanchor) anchor = i;
    }
    if (anchor == voice && v->state == SNDVOICE_INUSE && members > 1) {
        // Released is neither free nor in use: the handle stops resolving and the voice pass skips
        // the record, yet the free-voice search can't hand it out while the group lives on.
        v->state = SNDVOICE_RELEASED;
        return;
    }
    // Two members, one being the released anchor, means this voice is the last real sound, so
    // nothing else would come along to free the anchor.
    if (members == 2 && anchor >= 0 && anchor != voice && g_snd.voices[anchor].state == SNDVOICE_RELEASED) {
        MakeFree(&g_snd.voices[anchor]);
        MakeFree(v);
        return;
    }
    MakeFree(v);
}

int32_t SNDVOICEI_getvoice(int32_t handle) {
    if (handle < 0) return SNDERR_BADVOICE;
    const int32_t index = handle & kHandleIndexMask;
    if (index >= g_snd.voiceCount) return SNDERR_BADVOICE;
    const SNDVOICE& v = g_snd.voices[index];
    // Comparing the whole handle rejects stale ones: once voice 5 is reused under handle 773, the
    // older 517 still points to index 5 but no longer matches.
    if (v.state != SNDVOICE_INUSE || v.handle != handle) return SNDERR_BADVOICE;
    return index;
}

bool SNDVOICEI_nextgroupvoice(int32_t primary, int32_t* cursor) {
    const SNDVOICE& p = g_snd.voices[primary];
    // A sound without a group yields itself once; the cursor then differs from -1 and the next
    // call ends the walk.
    if (p.groupid == 0) {
        if (*cursor != -1) return false;
        *cursor = primary;
        return true;
    }
    // The group is read from the primary's record at each step, so freeing that primary in
    // mid-walk would change what is matched. Callers that stop or alter voices collect the list
    // first through SNDVOICEI_groupsounds.
    for (int32_t i = *cursor + 1; i < g_snd.voiceCount; ++i) {
        const SNDVOICE& v = g_snd.voices[i];
        if (v.state == SNDVOICE_INUSE && v.groupid == p.groupid && v.handle >= 0) {
            *cursor = i;
            return true;
        }
    }
    return false;
}

// The channel voices of a primary (the primary alone when it has none).
int32_t SNDVOICEI_channels(int32_t primary, int32_t* out) {
    const SNDVOICE& p = g_snd.voices[primary];
    const int32_t n = p.channelcount;
    // A record that has not been allocated since the clear has a count of 0 and is answered as a
    // single voice.
    if (n < 1 || n > SNDVOICE_MAXCHANNELS) {
        out[0] = primary;
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        out[i] = p.channelvoices[i];
        SNDI_CHECKVOICE(out[i]);
    }
    return n;
}

int32_t SNDVOICEI_groupsounds(int32_t handle, int32_t* out) {
    const int32_t primary = SNDVOICEI_getvoice(handle);
    if (primary < 0) return 0;
    int32_t n = 0;
    for (int32_t cursor = -1; SNDVOICEI_nextgroupvoice(primary, &cursor) && n < SNDVOICE_MAXRECORDS;) out[n++] = cursor;
    return n;
}

void SNDVOICEI_checkpublic(const char* name) {
    SNDI_CHECKINIT(name);
    SNDI_CHECKINSIDE(name);
}

// A handle that doesn't resolve gives an empty list, so the call does nothing. The state is tested
// again before each stop because an earlier stop may have ended a later entry.
void SNDVOICEI_stop(int32_t handle) {
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t count = SNDVOICEI_groupsounds(handle, sounds);
    for (int32_t s = 0; s < count; ++s)
        if (g_snd.voices[sounds[s]].state == SNDVOICE_INUSE) SNDPLATFORM_stop(sounds[s]);
}

// ------------------------------------------------------------ volume, pitch

void SNDVOICEI_envsegment(const int32_t* envelope, int32_t index, int32_t* duration, int32_t* level) {
    // A segment takes eight bytes, duration then level, so segment 2 starts at byte 16.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(envelope) + static_cast<size_t>(index) * 8;
    *duration = LoadLe32(p);
    *level = LoadLe32(p + 4);
}

// Read the result through SNDVOICEI_envsegment only: it points at a byte array, which carries no
// promise of four-byte alignment.
const int32_t* SNDVOICEI_defaultenvelope() { return reinterpret_cast<const int32_t*>(kDefaultEnvelope); }

void iSNDcalcvol(int32_t voice) {
    SNDVOICE& v = g_snd.voices[voice];
    if (v.envelope == nullptr) {  // packet and stream voices
        v.finalvol = v.progvol * g_snd.masterVolume;
        return;
    }
    // The envelope level is 16.16 fixed point, with the level 0..127 in the upper half: 6553600 is
    // level 100.
    const int32_t e = v.envlevel >> 16;
    if (e < 0 || e > 127) {
        char lines[SNDI_PRINT_CHARS] = "";
        size_t used = 0;
        // snprintf returns the length it wanted to write, so `used` can pass the end of the
        // buffer; the loop condition stops before the remaining size would underflow.
        for (int32_t s = 0; s < v.envsegments && used < sizeof(lines); ++s) {
            int32_t dur = 0;
            int32_t vol = 0;
            SNDVOICEI_envsegment(v.envelope, s, &dur, &vol);
            const int w = std::snprintf(lines + used, sizeof(lines) - used, "dur: %i vol: %i.\n", dur, vol);
            if (w < 0) break;
            used += static_cast<size_t>(w);
        }
        SNDI_ABORT("iSNDcalcvol - INTERNAL ERROR, ENVVOL %i, CURENV %i, DUR %i.\n%s", e, v.envsegment, v.envticks,
                   lines);
    }
    // 16129 is 127 x 127, which scales the built-in volume and the envelope level together.
    // Built-in 64, program volume 0.5 and envelope 127 give about 0.252.
    float final = static_cast<float>(v.builtinvol) * v.progvol * static_cast<float>(e) / 16129.0f;
    if (final < 0.0f)
        SNDI_ABORT("iSNDcalcvol - INTERNAL ERROR, FINAL VOL %f BUILT IN %i PROG VOL %f ENV VOL %i MASTER VOL %f.\n",
                   final, v.builtinvol, v.progvol, e, g_snd.masterVolume);
    if (v.vollfo != nullptr && v.vollfolength > 0) {
        const int32_t lfo = v.vollfo[v.vollfostep];
        final = final * static_cast<float>(lfo) / kLevels;
        if (final < 0.0f) SNDI_ABORT("iSNDcalcvol - INTERNAL ERROR, FINAL VOL %f LFO VOL %i.\n", final, lfo);
    }
    if (v.volcurve != nullptr) {
        // The volume is turned back into a table index, 0.252 becoming 32. It can't be negative
        // after the checks above, so only the top needs a limit.
        int32_t i = static_cast<int32_t>(std::lround(final * kLevels));
        if (i > 127) i = 127;
        const int32_t c = v.volcurve[i];
        if (c < 0) SNDI_ABORT("iSNDcalcvol - INTERNAL ERROR, FINAL VOL %f VOL TABLE VOL %i.\n", final, c);
        final = static_cast<float>(c) / kLevels;
    }
    // The master volume comes in after the curve, so changing it scales the result without moving
    // the point read from the curve.
    v.finalvol = final * g_snd.masterVolume;
}

// Computes nothing itself, so iSNDcalcvol has to run first for a new level to be heard.
void SNDI_applyvol(int32_t voice) {
    Snd::Hal::SetVol(voice);
    SNDPLATFORM_setfxsend(voice);
}

// Answers a 4.12 fixed-point factor with 4096 as 1.0. For 2500 cents, two octaves make m 16384 and
// leave 100 cents; that is table step 21 with entry 15, and (15 + 256) x 16384 >> 8 gives 17344,
// about 4.23.
uint16_t iSNDdetunetolinear(int32_t cents) {
    // Whole octaves first, counted rather than stepped, so that any detune
    // costs the same; the multiplier saturates far above the result's range.
    int64_t c = cents;
    int64_t m = 4096;
    if (c >= 1200) {
        const int64_t octaves = c / 1200;
        c -= octaves * 1200;
        // Four octaves up already exceed the 16-bit result, so a fixed large value serves for huge
        // detunes and avoids shifting by more bits than the type has.
        m = octaves >= 20 ? (int64_t{1} << 32) : m << octaves;
    } else if (c < -1199) {
        const int64_t octaves = -c / 1200;
        c += octaves * 1200;
        m = octaves >= 13 ? 0 : m >> octaves;
    }
    // 13981 / 65536 is 256 / 1200, cents to table steps. The shift rounds down, so -1199 gives
    // -256, one step below the table, hence the limit on the next line.
    int32_t i = static_cast<int32_t>((c * 13981) >> 16);
    if (i < -255) i = -255;
    if (i > 255) SNDI_ABORT("iSNDdetunetolinear - INTERNAL ERROR.\n");
    // A negative step reads the table from the octave below and halves the result with the extra
    // shift: -100 cents is step -22, entry 234 holds 227, and (227 + 256) x 4096 >> 9 is 3864,
    // about 0.943.
    const int64_t r = i >= 0 ? ((kCents[i] + 256) * m) >> 8 : ((kCents[256 + i] + 256) * m) >> 9;
    return static_cast<uint16_t>(r > 0xFFFF ? 0xFFFF : r);
}

void SNDI_calcpitch(int32_t voice) {
    SNDVOICE& v = g_snd.voices[voice];
    // Zero means the cached factor is out of date. Code that changes detune, bend or the LFO
    // position must clear linearpitch, or the old value stays in use; pitchmult is applied on each
    // call and needs no clearing.
    if (v.linearpitch == 0) {
        int32_t cents = v.detune;
        if (v.bendrange != 0) {
            const int32_t b = v.bendcurve != nullptr ? v.bendcurve[v.bend & 0x7F] : v.bend;
            // Bend 64 is the centre and 64 steps span the range: bend 96 with a range of 200 adds
            // 100 cents, bend 0 takes away 200.
            cents += ((b - 64) * v.bendrange) >> 6;
        }
        if (v.pitchlfo != nullptr && v.pitchlfolength > 0) cents += ((v.pitchlfo[v.pitchlfostep] - 64) * v.pitchlfodepth) >> 6;
        v.linearpitch = iSNDdetunetolinear(cents);
    }
    // Two 16-bit factors can't overflow the unsigned 32-bit product; 4096 with 4096 gives 4096
    // again.
    const uint32_t p = (static_cast<uint32_t>(v.linearpitch) * v.pitchmult) >> 12;
    v.finalpitch = static_cast<uint16_t>(p > 0xFFFF ? 0xFFFF : p);
}

// -------------------------------------------------------------- voice pass

void SNDVOICEI_pass() {
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        SNDVOICE& v = g_snd.voices[i];
        if (v.state != SNDVOICE_INUSE) continue;
        bool changed = false;
        // Only the primary steps the pitch LFO, while volume LFO, ramp and envelope advance
        // separately on every channel.
        if (v.primary == -1 && v.pitchlfo != nullptr && v.pitchlfolength > 0) {
            if (++v.pitchlfostep >= v.pitchlfolength) v.pitchlfostep = 0;
            v.linearpitch = 0;
            SNDI_calcpitch(i);
            SNDPLATFORM_setpitch(i);
        }
        if (v.vollfo != nullptr && v.vollfolength > 0) {
            if (++v.vollfostep >= v.vollfolength) v.vollfostep = 0;
            changed = true;
        }
        if (v.rampstep != 0.0f) {
            changed = true;
            v.progvol += v.rampstep;
            // The sign of the step decides which side counts as arrived, and the exact target is
            // then stored so that rounding in the sums leaves no residue.
            if ((v.rampstep < 0.0f && v.progvol <= v.ramptarget) || (v.rampstep > 0.0f && v.progvol >= v.ramptarget)) {
                v.progvol = v.ramptarget;
                v.rampstep = 0.0f;
            }
            // Only a ramp with a target below zero ends here, which is how SNDautovol's -1 fades a
            // sound out and stops it. The pass must leave the record at once, as it no longer
            // belongs to a playing sound.
            if (v.progvol < 0.0f) {
                StopSound(i);
                continue;
            }
        }
        if (v.envelope != nullptr) {
            // The count drops before it is tested, so envticks must be at least 1 when a voice
            // starts; from 0 it would go negative and miss the segment change.
            --v.envticks;
            if (v.envslope != 0) {
                v.envlevel += v.envslope;
                changed = true;
            }
            if (v.envticks == 0) {
                ++v.envsegment;
                // Running past the last segment ends the sound; a sound that should last needs a
                // held one.
                if (v.envsegment >= v.envsegments) {
                    StopSound(i);
                    continue;
                }
                int32_t duration = 0;
                int32_t level = 0;
                SNDVOICEI_envsegment(v.envelope, v.envsegment, &duration, &level);
                // A segment of no length passes in one tick (a division by it
                // would fault).
                v.envticks = duration < 0 ? kHold : duration == 0 ? 1 : duration;
                // The slope starts from the level actually reached, so the remainder lost in one
                // segment's division is not carried into the next. From 127 to 27 in 50 ticks it
                // is -131072, two levels per tick.
                v.envslope = static_cast<int32_t>(((static_cast<int64_t>(level) << 16) - v.envlevel) / v.envticks);
            }
        }
        // LFO, ramp and envelope share one recalculation per tick, however many of them moved.
        if (changed) {
            iSNDcalcvol(i);
            SNDI_applyvol(i);
        }
    }
}

// --------------------------------------------------------- public controls

int32_t SNDvol(int32_t handle, int32_t volume) {
    SNDVOICEI_checkpublic("SNDvol");
    if (volume < 0 || volume > 127) SNDI_ABORT("SNDvol - vol OF %i IS OUT OR RANGE.\n", volume);
    const float p = static_cast<float>(volume) / kLevels;
    return ForEachChannel(handle, [p](int32_t, int32_t c) {
        SNDVOICE& v = g_snd.voices[c];
        // A direct volume cancels a running ramp, which would otherwise pull the level away again
        // on the next tick.
        v.rampstep = 0.0f;
        if (v.progvol != p) {
            v.progvol = p;
            iSNDcalcvol(c);
            SNDI_applyvol(c);
        }
    });
}

int32_t SNDautovol(int32_t handle, int32_t ticks, int32_t target) {
    SNDVOICEI_checkpublic("SNDautovol");
    if (target < -1 || target > 127) SNDI_ABORT("SNDautovol - targetvol OF %i OUT OF RANGE.\n", target);
    // Keeps the division below from meeting zero; a ramp of one tick reaches its target in the
    // next pass.
    if (ticks < 1) ticks = 1;
    const float t = static_cast<float>(target) / kLevels;
    return ForEachChannel(handle, [t, ticks](int32_t, int32_t c) {
        SNDVOICE& v = g_snd.voices[c];
        v.ramptarget = t;
        // Each channel gets its own step from its present level, so channels at different volumes
        // arrive together. Nothing is heard until the next pass.
        v.rampstep = (t - v.progvol) / static_cast<float>(ticks);
    });
}

int32_t SNDstop(int32_t handle) {
    SNDVOICEI_checkpublic("SNDstop");
    // The index is looked up before the stop, because the handle may not resolve afterwards.
    const int32_t primary = SNDVOICEI_getvoice(handle);
    if (primary < 0) return primary;
    SNDVOICEI_stop(handle);
    return primary;
}

int32_t SNDmastervol(int32_t volume) {
    // Unlike the voice controls this checks only the library state, as it enters the critical
    // section itself.
    SNDI_CHECKINIT("SNDmastervol");
    if (volume < 0 || volume > 127) SNDI_ABORT("SNDmastervol - VOLUME OF %i OUT OR RANGE.\n", volume);
    SNDSYS_entercritical();
    g_snd.masterVolume = static_cast<float>(volume) / kLevels;
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        if (g_snd.voices[i].state != SNDVOICE_INUSE) continue;
        iSNDcalcvol(i);
        SNDI_applyvol(i);
    }
    SNDSYS_leavecritical();
    return 0;
}

int32_t SNDCTRL_getprogvol(int32_t handle) {
    SNDVOICEI_checkpublic("SNDCTRL_getprogvol");
    const int32_t primary = SNDVOICEI_getvoice(handle);
    if (primary < 0) return primary;
    // Rounding undoes the error of SNDvol's division by 127, so 64 reads back as 64. During a ramp
    // this is the momentary level.
    const int32_t vol = static_cast<int32_t>(std::lround(g_snd.voices[primary].progvol * kLevels));
    if (vol < 0 || vol > 127) SNDI_ABORT("SNDCTRL_getprogvol - INTERNAL ERROR, VOL %i ILLEGAL.\n", vol);
    return vol;
}

int32_t SNDCTRL_drylevel(int32_t handle, int32_t level) {
    SNDVOICEI_checkpublic("SNDCTRL_drylevel");
    if (level < 0 || level > 127) SNDI_ABORT("SNDCTRL_drylevel - LEVEL OF %i OUT OF RANGE.\n", level);
    return ForEachChannel(handle, [level](int32_t, int32_t c) {
        g_snd.voices[c].drylevel = static_cast<uint8_t>(level);
        SNDPLATFORM_setdryvol(c);
    });
}

int32_t SNDCTRL_timemult(int32_t handle, int32_t multiplier) {
    SNDVOICEI_checkpublic("SNDCTRL_timemult");
    multiplier = SNDVOICEI_clamptimemult(multiplier, "[SNDCTRL_timemult] Warning - timeMult of %i out of range, clamping to %i.\n",
                               false);
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t count = SNDVOICEI_groupsounds(handle, sounds);
    for (int32_t s = 0; s < count; ++s) {
        g_snd.voices[sounds[s]].timemult = static_cast<uint16_t>(multiplier);
        SNDPLATFORM_timemult(sounds[s], static_cast<uint16_t>(multiplier));
    }
    return 0;
}

int32_t SNDtimeremaining(int32_t handle) {
    SNDVOICEI_checkpublic("SNDtimeremaining");
    // Stays -7 if each sound of the group is skipped; otherwise the longest remaining time wins.
    int32_t result = -7;
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t count = SNDVOICEI_groupsounds(handle, sounds);
    for (int32_t s = 0; s < count; ++s) {
        const SNDVOICE& v = g_snd.voices[sounds[s]];
        if (v.loopend >= 1) continue;
        // No rate means no time can be told; the division would fault.
        if (v.samplerate == 0) continue;
        const int32_t f = SNDPLATFORM_getcurframe(sounds[s]);
        if (f < 0) continue;
        // Multiplying by 100 first gives hundredths of a second: 44100 frames left at 44100 Hz are
        // 100. A finalpitch of 8192, double speed, then halves that to 50.
        int64_t t = (static_cast<int64_t>(v.framecount) - f) * 100 / v.samplerate;
        if (v.finalpitch >= kMinAudiblePitch && v.timemult > 0) {
            t = (t << 12) / v.finalpitch;
            t = (t << 12) / v.timemult;
        } else {
            t = kHold;
        }
        if (t > kHold) t = kHold;
        if (t > result) result = static_cast<int32_t>(t);
    }
    return result;
}
