// Bank play: a patch's matching timbres started on voices of the first render
// mode that has room, and the controls that act on a sound's whole group.
#include <cstring>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

constexpr uint16_t kLocationBits = 0x70C;
constexpr uint16_t kFlagBits = 0x60;
// Replaces a negative envelope duration. Dividing by it brings the slope to 0 for any level
// difference smaller than this, so the level stands still.
constexpr int32_t kHold = 0x7FFFFFFF;
constexpr int32_t kLfeChannel = 5;

// Indexed by pan 0 to 127. Azimuths use the whole 16-bit range as one turn, so 49152 at pan 0 is a
// quarter turn below zero, pan 64 is 0 and pan 127 is 16383.
constexpr uint16_t kPanToAzimuth[128] = {
    49152, 49159, 49174, 49199, 49234, 49278, 49333, 49397, 49471, 49554, 49647, 49750, 49862, 49984, 50115, 50255,
    50404, 50563, 50730, 50907, 51092, 51286, 51489, 51700, 51919, 52147, 52382, 52626, 52877, 53136, 53402, 53676,
    53957, 54244, 54539, 54840, 55148, 55462, 55781, 56107, 56439, 56776, 57118, 57465, 57817, 58174, 58535, 58901,
    59270, 59643, 60020, 60400, 60783, 61169, 61558, 61949, 62342, 62737, 63134, 63532, 63931, 64332, 64733, 65135,
    0,     408,   816,   1223,  1630,  2036,  2440,  2843,  3244,  3643,  4040,  4434,  4826,  5215,  5600,  5982,
    6360,  6734,  7104,  7470,  7831,  8187,  8538,  8884,  9224,  9559,  9887,  10210, 10526, 10835, 11138, 11434,
    11723, 12004, 12279, 12545, 12804, 13054, 13297, 13531, 13757, 13975, 14183, 14383, 14574, 14756, 14929, 15092,
    15246, 15391, 15526, 15652, 15767, 15873, 15969, 16055, 16132, 16198, 16254, 16300, 16336, 16362, 16377, 16383,
};

uint8_t g_groupCounter = 0;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Finds the next id that no voice in use carries. Zero is skipped because it marks a sound outside
// any group: after 255 the counter wraps to 0 and 1 is tried next.
uint8_t NewGroupId() {
    for (;;) {
        if (++g_groupCounter == 0) continue;
        bool used = false;
        for (int32_t i = 0; i < g_snd.voiceCount && !used; ++i)
            used = g_snd.voices[i].state != SNDVOICE_FREE && g_snd.voices[i].groupid == g_groupCounter;
        if (!used) return g_groupCounter;
    }
}

// Fills the voice records of a timbre's channels (the primary first).
void FillVoices(int32_t primary, uint16_t mode, int32_t bank, int32_t patch, const SNDPLAYOPTS* opts,
                const SNDTIMBRE* t, int32_t key, int32_t velocity, int32_t extracents) {
    // The primary's record holds what belongs to the whole sound. The loop further down copies
    // from it into every channel's record, so the head must be complete before that loop runs.
    SNDVOICE& head = g_snd.voices[primary];
    int32_t pan = t->pan;
    if (t->randpan != 0) pan += SNDI_randrange(t->randpan);
    // The random offset can push the pan out of range, and SNDI_pantoazimuth aborts on that, hence
    // the clamp.
    head.baseazimuth = SNDI_pantoazimuth(Clamp(pan, 0, 127));
    // One key is 100 cents. With tune 10, root key 60 and key 67 this gives 10 + 700 = 710, before
    // the patch-wide extracents. The sum is clamped below because detune has 16 bits.
    int32_t cents = t->tune - (t->rootkey - key) * 100 + extracents;
    if (t->randtune != 0) cents += SNDI_randrange(t->randtune);
    head.detune = static_cast<int16_t>(Clamp(cents, -32768, 32767));
    head.bendcurve = t->bendcurve;
    head.bendrange = static_cast<int16_t>(t->bendrange * 100);
    head.bend = static_cast<uint8_t>(opts->bend);
    int32_t volume = t->volume;
    if (t->randvolume != 0) volume += SNDI_randrange(t->randvolume);
    // Clamped before scaling, so a velocity of 0 to 127 keeps the product within 0 to 127 and it
    // fits the int8_t builtinvol. Volume 100 at velocity 64 gives 50.
    volume = Clamp(volume, 0, 127) * velocity / 127;

    head.envelope = t->envelope;
    // Envelope levels are kept as 16.16 fixed point, so that a slow slope still moves by fractions
    // of a level on each tick.
    head.envlevel = t->initenvlevel * 65536;
    int32_t duration = 0;
    int32_t level = 0;
    SNDVOICEI_envsegment(t->envelope, 0, &duration, &level);
    // The duration becomes the divisor of the slope, so zero has to be refused before that
    // division.
    if (duration == 0) SNDI_ABORT("SNDBANKI_playtimbre - ENVELOPE IS MALFORMED, ENCOUNTERED A DURATION OF 0.\n");
    head.envticks = duration < 0 ? kHold : duration;
    // Change per tick towards the first segment's level: from 0 to 127 in 100 ticks is 8323072 /
    // 100 = 83230. The shift is done in 64 bits so that a large level can't overflow.
    head.envslope = static_cast<int32_t>(((static_cast<int64_t>(level) << 16) - head.envlevel) / head.envticks);
    head.envsegment = 0;

    head.pitchlfo = t->pitchlfo;
    head.pitchlfolength = t->pitchlfo != nullptr ? t->pitchlfolength : 0;
    head.pitchlfodepth = t->pitchlfodepth;
    // A random start step is drawn only when the table has entries, which also keeps the modulo
    // from dividing by zero.
    head.pitchlfostep = t->pitchlforandom && head.pitchlfolength > 0
                            ? static_cast<uint8_t>(SNDI_random() % head.pitchlfolength)
                            : 0;
    // The random start range may be longer than the table: the step wraps
    // into it rather than reading past its end.
    uint8_t volStep = t->vollforandom != 0 ? static_cast<uint8_t>(SNDI_random() % t->vollforandom) : 0;
    // Without a table the length counts as 0 whatever the timbre says, and the loop below then
    // stores a null vollfo too, so pointer and length always agree.
    const uint8_t volLength = t->vollfo != nullptr ? t->vollfolength : 0;
    // A start of 150 in a table of 64 steps becomes 22.
    if (volLength > 0) volStep = static_cast<uint8_t>(volStep % volLength);

    head.timemult = opts->timemult;
    head.pitchmult = opts->pitchmult;
    head.linearpitch = 0;
    head.bank = static_cast<int16_t>(bank);
    head.patchnum = static_cast<uint16_t>(patch);
    head.loopend = t->loopend;
    head.framecount = static_cast<uint32_t>(t->framecount);
    head.samplerate = t->samplerate;
    head.samplerep = static_cast<uint8_t>(t->samplerep);
    head.channelcount = static_cast<uint8_t>(t->channels);
    // Runs once the head's tuning, multiplier and sample rate are set, and before the loop, which
    // hands finalpitch on to every channel.
    SNDI_calcpitch(primary);

    const int32_t n = t->channels;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = head.channelvoices[i];
        SNDVOICE& c = g_snd.voices[index];
        head.channelazimuths[i] = t->channelazimuths[i];
        c.playloc = mode;
        c.builtinvol = static_cast<int8_t>(volume);
        c.drylevel = static_cast<uint8_t>(opts->drylevel);
        c.progvol = static_cast<float>(opts->vol) / 127.0f;
        c.volcurve = t->volcurve;
        c.rampstep = 0.0f;
        c.ramptarget = 0.0f;
        c.envsegments = static_cast<uint8_t>(t->envsegments);
        // Each channel gets its own copy of the envelope state, all starting from the same level,
        // slope and segment so that the channels stay in step.
        c.envelope = head.envelope;
        c.envlevel = head.envlevel;
        c.envticks = head.envticks;
        c.envslope = head.envslope;
        c.envsegment = 0;
        c.vollfolength = volLength;
        c.vollfostep = volStep;
        c.vollfo = volLength > 0 ? t->vollfo : nullptr;
        c.lfeonly = i == kLfeChannel ? 1 : 0;
        c.samplerate = t->samplerate;
        c.samplerep = static_cast<uint8_t>(t->samplerep);
        c.framecount = static_cast<uint32_t>(t->framecount);
        c.loopend = t->loopend;
        c.finalpitch = head.finalpitch;
        // Called only after this channel's volume, envelope and LFO fields are filled in.
        iSNDcalcvol(index);
        if (n > 1) {
            // Channels of a multichannel sound take their place from the channel layout. The
            // timbre's pan and the caller's azimuth and elevation don't apply to them.
            c.azimuth = static_cast<uint16_t>(SNDI_packetazimuth(n, i) + head.channelazimuths[i]);
            c.elevation = 0;
        } else {
            // The sum is meant to wrap round the turn: 49152 + 20000 = 69152 is stored as 3616.
            c.azimuth = static_cast<uint16_t>(head.baseazimuth + opts->azimuth + head.channelazimuths[i]);
            c.elevation = opts->elevation;
        }
        // The one level from the options goes to every bus. The integer fxlevel goes on following
        // bus 0 alone, as SNDfxlevel keeps it.
        c.fxlevel = static_cast<uint8_t>(opts->fxlevel0);
        for (int32_t b = 0; b < SNDFX_BUSES; ++b) c.fxlevels[b] = static_cast<float>(opts->fxlevel0) / 127.0f;
    }
}

}  // namespace

// The two bit groups are judged separately: a group left at zero in the requirement accepts any
// mode, otherwise one shared bit is enough. Requirement 0x24 accepts mode 0x64 but not 0x04, which
// lacks bit 0x20.
bool SNDI_rendermodeaccepts(uint16_t requirement, uint16_t mode) {
    const bool location = (requirement & kLocationBits) == 0 || (requirement & mode & kLocationBits) != 0;
    const bool flags = (requirement & kFlagBits) == 0 || (requirement & mode & kFlagBits) != 0;
    return location && flags;
}

// Applies the same mode and format tests as SNDBANKI_playtimbre, but takes no voice, so true means
// that the mixer could play the timbre, not that a voice is free.
bool SNDI_reachesmixer(uint16_t requirement, int32_t samplerep) {
    const SNDSYSOPTS& o = SNDI_opts();
    for (int32_t m = 0; m < o.numrendermodes && m < SND_MAXRENDERMODES; ++m) {
        const uint16_t mode = o.rendermodes[m];
        if ((mode & SNDPLAYLOC_MASK) == SNDPLAYLOC_MAINCPU && SNDI_rendermodeaccepts(requirement, mode) &&
            MIX_playsrep(samplerep))
            return true;
    }
    return false;
}

uint16_t SNDI_pantoazimuth(int32_t pan) {
    if (pan < 0 || pan > 127) SNDI_ABORT("SNDI_pantoazimuth - PAN OUT OF RANGE.\n");
    return kPanToAzimuth[pan];
}

// Gives a value from -range up to just below +range: 100 yields -100 to 99. A negative range
// counts as 0, and the upper limit of 65536 keeps the product within 32 bits.
int32_t SNDI_randrange(int32_t range) {
    range = Clamp(range, 0, 65536);
    const int32_t r = static_cast<int32_t>(SNDI_random() & 0x7FFF) - 16384;
    return (r * range) >> 14;
}

// The handle is checked before the bank's entry is dereferenced, so a bad bank or patch ends in
// SNDERR_BADVOICE.
int32_t SNDBANK_play(int32_t bank, int32_t patch, SNDPLAYOPTS* opts) {
    SNDVOICEI_checkpublic("SNDBANK_play");
    SNDI_checkplayopts(opts);
    if (SNDBANKI_checkhandle(bank) != 0 || patch < 0) return SNDERR_BADVOICE;
    const uint8_t* p = SNDBANKI_getppatch(bank, patch);
    if (p == nullptr) return SNDERR_BADVOICE;
    return SNDBANKI_playpatch(SNDBANKI_entry(bank)->bank, p, bank, patch, opts);
}

// Starts every timbre whose key and velocity ranges match, then ties the surviving sounds into a
// group. Returns the handle of the last one started, or SNDERR_NOVOICE when none matches.
int32_t SNDBANKI_playpatch(const uint8_t* samplebase, const uint8_t* patchdata, int32_t bank, int32_t patch,
                           const SNDPLAYOPTS* opts) {
    if (patchdata == nullptr) return SNDERR_BADVOICE;
    const SNDBANKENTRY* entry = SNDBANKI_entry(bank);
    if (entry == nullptr || entry->bank == nullptr) return SNDERR_BADVOICE;
    if (samplebase == nullptr) samplebase = patchdata;
    const int32_t key = opts->keynum;
    const int32_t velocity = opts->velocity;
    const uint8_t group = NewGroupId();

    SNDTAGCURSOR cursor{entry->bank, entry->bank + entry->size, patchdata + 4, 0, 0, nullptr, 0};
    int32_t started[SNDBANK_MAXTIMBRES];
    int32_t count = 0;
    int32_t result = SNDERR_NOVOICE;
    int32_t extracents = 0;
    bool first = true;
    // The parser fills t and tells whether another timbre follows, so the timbre that comes with a
    // 0 is still played before the loop ends.
    for (int32_t more = 1; more > 0;) {
        SNDTIMBRE t;
        more = SNDI_parsetimbre(&cursor, &t);
        if (more < 0) break;  // checked at addition: only a header copy ends here
        // Drawn once, from the first timbre even if its ranges don't match, and shared by all, so
        // that layered timbres drift together and keep their tuning to each other.
        if (first && t.randdetune != 0) extracents = SNDI_randrange(t.randdetune);
        first = false;
        if (velocity < t.vellow || velocity > t.velhigh || key < t.keylow || key > t.keyhigh) continue;
        if (count == SNDBANK_MAXTIMBRES) SNDI_ABORT("SNDBANK_play - TOO MANY TIMBRES IN PATCH.\n");
        result = SNDBANKI_playtimbre(bank, patch, samplebase, opts, &t, key, velocity, extracents);
        // A patch starts whole or not at all: if the third timbre finds no voice, the first two
        // are stopped again.
        if (result < 0) {
            for (int32_t i = 0; i < count; ++i) SNDVOICEI_stop(started[i]);
            return result;
        }
        started[count++] = result;
    }
    // A sound started early in the loop may have lost its voice by now, so each handle is looked
    // up again and only live ones are grouped.
    int32_t live[SNDBANK_MAXTIMBRES];
    int32_t alive = 0;
    for (int32_t i = 0; i < count; ++i)
        if (SNDVOICEI_getvoice(started[i]) >= 0) live[alive++] = started[i];
    if (alive == 1) {
        SNDVOICE& v = g_snd.voices[SNDVOICEI_getvoice(live[0])];
        v.groupid = 0;
        v.groupanchor = 0;
    } else if (alive > 1) {
        for (int32_t i = 0; i < alive; ++i) {
            SNDVOICE& v = g_snd.voices[SNDVOICEI_getvoice(live[i])];
            v.groupid = group;
            v.groupanchor = 0;
        }
        // Exactly one sound of a group carries the anchor mark: the last live one in start order.
        g_snd.voices[SNDVOICEI_getvoice(live[alive - 1])].groupanchor = 1;
    }
    return result;
}

// Tries the render modes in their configured order. A mode that doesn't suit, has no voice to give
// or fails to start passes the timbre on to the next.
int32_t SNDBANKI_playtimbre(int32_t bank, int32_t patch, const uint8_t* samplebase, const SNDPLAYOPTS* opts,
                            const SNDTIMBRE* timbre, int32_t key, int32_t velocity, int32_t extracents) {
    // After a header copy the samples are gone: nothing can start.
    if (!SNDBANKI_samplesinside(timbre, samplebase, SNDBANKI_entry(bank))) return SNDERR_NOVOICE;
    const SNDSYSOPTS& o = SNDI_opts();
    for (int32_t m = 0; m < o.numrendermodes && m < SND_MAXRENDERMODES; ++m) {
        const uint16_t mode = o.rendermodes[m];
        if (!SNDI_rendermodeaccepts(timbre->rendermode, mode)) continue;
        // The mixer has no decoder for some hardware formats: such a timbre
        // waits for hardware voices rather than failing in the mixer.
        if ((mode & SNDPLAYLOC_MASK) == SNDPLAYLOC_MAINCPU && !MIX_playsrep(timbre->samplerep)) continue;
        int32_t first = 0;
        int32_t end = 0;
        SNDPLATFORM_getvoicerange(mode, &first, &end);
        int32_t handle = -1;
        const int32_t primary = SNDVOICEI_alloc(timbre->channels, static_cast<uint8_t>(timbre->priority), &handle, first, end);
        if (primary < 0) continue;
        // The voice records must be complete before the platform start, which is given only the
        // primary's index.
        FillVoices(primary, mode, bank, patch, opts, timbre, key, velocity, extracents);
        if (SNDPLATFORM_playtimbre(timbre, samplebase, primary, opts->timemult, opts->lowpass, opts->highpass) == 0)
            return handle;
        // The voices go back before the next mode is tried, or they would stay taken. The loop
        // still reads head after the primary is freed, so SNDVOICEI_free must leave its channel
        // list intact.
        const SNDVOICE& head = g_snd.voices[primary];
        for (int32_t i = 0; i < head.channelcount; ++i) {
            if (g_snd.voices[head.channelvoices[i]].state != SNDVOICE_INUSE)
                SNDI_ABORT("SNDBANKI_playtimbre - INTERNAL ERROR. FREED ALREADY FREE VOICE WHEN START FAILED.\n");
            SNDVOICEI_free(head.channelvoices[i]);
        }
    }
    return SNDERR_NOVOICE;
}

// ------------------------------------------------------------ controls

int32_t SND3dpos(int32_t handle, uint16_t azimuth, int32_t elevation) {
    SNDVOICEI_checkpublic("SND3dpos");
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t n = SNDVOICEI_groupsounds(handle, sounds);
    if (n == 0) return SNDERR_BADVOICE;
    elevation = Clamp(elevation, -16384, 16383);
    for (int32_t s = 0; s < n; ++s) {
        SNDVOICE& v = g_snd.voices[sounds[s]];
        // Multichannel sounds keep their fixed layout and are passed over, though the call still
        // reports success.
        if (v.channelcount != 1) continue;
        // With a single output channel there is no direction to give, so the azimuth stays 0.
        v.azimuth = g_snd.channelCount == 1 ? 0 : static_cast<uint16_t>(v.baseazimuth + azimuth + v.channelazimuths[0]);
        v.elevation = static_cast<int16_t>(elevation);
        Snd::Hal::SetPan(sounds[s]);
    }
    return SNDVOICEI_getvoice(handle);
}

int32_t SNDpitchmult(int32_t handle, int32_t multiplier) {
    SNDVOICEI_checkpublic("SNDpitchmult");
    if (multiplier < 0 || multiplier > 65535) SNDI_ABORT("SNDpitchmult - PITCHMULT OUT OR RANGE.\n");
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t n = SNDVOICEI_groupsounds(handle, sounds);
    if (n == 0) return SNDERR_BADVOICE;
    for (int32_t s = 0; s < n; ++s) {
        SNDVOICE& v = g_snd.voices[sounds[s]];
        if (v.pitchmult == multiplier) return 0;
        v.pitchmult = static_cast<uint16_t>(multiplier);
        SNDI_calcpitch(sounds[s]);
        SNDPLATFORM_setpitch(sounds[s]);
    }
    return SNDVOICEI_getvoice(handle);
}

int32_t SNDfxlevel(int32_t handle, int32_t bus, int32_t level) {
    SNDVOICEI_checkpublic("SNDfxlevel");
    if (bus < 0 || bus >= SNDFX_BUSES) SNDI_ABORT("SNDfxlevel - BUS OF %i OUT OF RANGE.\n", bus);
    if (level < 0 || level > 127) SNDI_ABORT("SNDfxlevel - LEVEL OF %i OUT OF RANGE.\n", level);
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t n = SNDVOICEI_groupsounds(handle, sounds);
    if (n == 0) return SNDERR_BADVOICE;
    for (int32_t s = 0; s < n; ++s) {
        const SNDVOICE& p = g_snd.voices[sounds[s]];
        for (int32_t i = 0; i < p.channelcount && i < SNDVOICE_MAXCHANNELS; ++i) {
            SNDVOICE& c = g_snd.voices[p.channelvoices[i]];
            // Level 64 becomes about 0.504. Each channel has its own send, so every channel voice
            // of every sound in the group is updated.
            c.fxlevels[bus] = static_cast<float>(level) / 127.0f;
            if (bus == 0) c.fxlevel = static_cast<uint8_t>(level);
            SNDPLATFORM_setfxsend(p.channelvoices[i]);
        }
    }
    return SNDVOICEI_getvoice(handle);
}

// Answers 1 for any handle that no longer leads to a voice, so a handle that was never valid also
// counts as over.
int32_t SNDover(int32_t handle) {
    SNDVOICEI_checkpublic("SNDover");
    return SNDVOICEI_getvoice(handle) < 0 ? 1 : 0;
}

namespace {

// Applies a platform filter operation to every sound of the handle's group.
int32_t EachSound(int32_t handle, const SNDFILTERDEF* filter, int32_t (*operation)(int32_t, const SNDFILTERDEF*)) {
    int32_t sounds[SNDVOICE_MAXRECORDS];
    const int32_t n = SNDVOICEI_groupsounds(handle, sounds);
    if (n == 0) return SNDERR_BADVOICE;
    for (int32_t s = 0; s < n; ++s) operation(sounds[s], filter);
    return SNDVOICEI_getvoice(handle);
}

}  // namespace

int32_t SNDCTRL_filteradd(int32_t handle, const SNDFILTERDEF* filter) {
    SNDVOICEI_checkpublic("SNDCTRL_filteradd");
    return EachSound(handle, filter, SNDPLATFORM_filteradd);
}

int32_t SNDCTRL_filterremove(int32_t handle, const SNDFILTERDEF* filter) {
    SNDVOICEI_checkpublic("SNDCTRL_filterremove");
    return EachSound(handle, filter, SNDPLATFORM_filterremove);
}
