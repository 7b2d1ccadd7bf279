// The packet players: the slot table, the ring of submitted packets, the
// consumers' calls and the callback requests dispatched on the driver thread.
#include "audio/snd/cmn/sndpktplay.h"

#include <cstdint>
#include <cstring>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

constexpr int32_t kPriority = 101;  // never stolen
// This index exists only in a six-channel sound, the one case in which FillVoices marks a voice
// lfeonly.
constexpr int32_t kLfeChannel = 5;
constexpr uint16_t kKindPlayed = 0;
constexpr uint16_t kKindTaken = 1;

struct Request {
    uint16_t kind;
    uint16_t player;
    uintptr_t value;  // the taken packet's channel-0 samples, or a frame count
};

struct PacketModule {
    // The pointers lead into memory supplied by the callers of SNDPKTPLAY_create; null marks a
    // free slot.
    SNDPKTPLAYSTATE* players[SNDPKTPLAY_MAXPLAYERS];
    Request requests[SNDPKTPLAY_MAXREQUESTS];
    // Entries below this index wait for SNDPKTPLAYI_dispatch, in the order they were queued.
    int32_t requestCount;
    // Played frames a full list had no room for, per player: they lead the
    // player's next played request, or are reported by the next dispatch.
    uint64_t carried[SNDPKTPLAY_MAXPLAYERS];
};
PacketModule g_pkt{};

void CheckHandle(int32_t player, const char* file, int32_t line) {
    // The configured maximum may be smaller than the array, so both bounds are tested.
    if (player < 0 || player >= SNDPKTPLAY_MAXPLAYERS || player >= SNDI_opts().maxpacketplayers)
        SNDI_ABORT("SNDXXXx.LIB CHECKPACKINSTHANDLE - HANDLE OF %i OUT OF RANGE, %s LINE %i\n", player, file, line);
}
#define CHECKPACKINSTHANDLE(player) CheckHandle((player), __FILE__, __LINE__)

// The state of a handle used by a public operation after its checks.
SNDPKTPLAYSTATE* Player(const char* name, int32_t player, bool inside) {
    SNDI_CHECKINIT(name);
    // SNDPKTPLAY_destroy passes false because it enters the critical section itself; the other
    // operations expect their caller to be inside.
    if (inside) SNDI_CHECKINSIDE(name);
    CHECKPACKINSTHANDLE(player);
    SNDPKTPLAYSTATE* p = g_pkt.players[player];
    if (p == nullptr) SNDI_ABORT("%s - PLAYER %i WAS NOT CREATED.\n", name, player);
    return p;
}

SNDPKTPLAYSTATE* Started(const char* name, int32_t player) {
    SNDPKTPLAYSTATE* p = Player(name, player, true);
    if (p->voice < 0) SNDI_ABORT("%s - DO NOT CALL BEFORE SNDPKTPLAY_start.\n", name);
    return p;
}

int32_t Channels(const SNDSTRMFORMAT& format) {
    const int32_t n = format.channels;
    // Clamped so that loops over the per-channel arrays stay in bounds whatever the format holds:
    // 0 counts as 1.
    return n < 1 ? 1 : n > SNDVOICE_MAXCHANNELS ? SNDVOICE_MAXCHANNELS : n;
}
int32_t Channels(const SNDPKTPLAYSTATE* p) { return Channels(p->format); }

// Queues a request; false when the list is full. Small packets can free
// more frames in one tick than the list has room for, so the caller keeps
// what did not fit rather than stop the program.
bool Queue(uint16_t kind, int32_t player, uintptr_t value) {
    if (g_pkt.requestCount >= SNDPKTPLAY_MAXREQUESTS) return false;
    g_pkt.requests[g_pkt.requestCount++] = Request{kind, static_cast<uint16_t>(player), value};
    return true;
}

// Played frames are only summed by their owners: with a full list they join
// the player's latest played request, or wait in its carried count.
void QueuePlayed(int32_t player, uint32_t frames) {
    uint64_t& carried = g_pkt.carried[player];
    // The sum is kept in 64 bits, but a request goes to a callback that takes an int32_t, so a
    // larger total waits in the carried count.
    const uint64_t total = carried + frames;
    if (total <= INT32_MAX && Queue(kKindPlayed, player, static_cast<uintptr_t>(total))) {
        carried = 0;
        return;
    }
    // Searches from the newest request back. Once frames are carried, later ones must join them,
    // or they would be reported ahead of older frames. For example, with a full list and a last
    // played request of 512, another 256 makes it 768.
    for (int32_t i = g_pkt.requestCount; carried == 0 && i-- > 0;) {
        Request& r = g_pkt.requests[i];
        if (r.kind == kKindPlayed && r.player == player && r.value + frames <= INT32_MAX) {
            r.value += frames;
            return;
        }
    }
    carried = total;
}

// Completes, oldest first, the packets every channel has taken. A packet
// whose request finds the list full stays uncompleted (its ring slot held)
// until a get after the next dispatch, so no owner loses a buffer.
void Complete(SNDPKTPLAYSTATE* p, int32_t player) {
    const int32_t n = Channels(p);
    for (;;) {
        bool complete = p->completed != p->submitted;
        // taken[k] counts packets, so packet number completed has been taken by channel k once
        // taken[k] exceeds it. With completed at 2 and taken at 3 and 2, the second channel still
        // lacks packet 2 and nothing is completed.
        for (int32_t k = 0; k < n && complete; ++k) complete = p->taken[k] > p->completed;
        if (!complete) return;
        // Queued before the counters move, so a full list leaves the packet exactly as it was for
        // another try. Without a taken callback the ring slot is released at once.
        if (p->taken_cb != nullptr &&
            !Queue(kKindTaken, player, reinterpret_cast<uintptr_t>(p->ring[p->completeindex].samples[0])))
            return;
        if (++p->completeindex >= p->capacity) p->completeindex = 0;
        ++p->completed;
    }
}

// Ring slots held by packets submitted and not yet completed.
int32_t Held(const SNDPKTPLAYSTATE* p) { return static_cast<int32_t>(p->submitted - p->completed); }

// Whether a render mode's voices can play a representation: the mixer has
// its own decoders, the hardware voices take 16-bit and ADPCM frames.
bool ModePlays(uint16_t mode, int32_t rep) {
    // The flag bits outside the mask do not matter here, and locations other than the two named
    // accept every representation.
    switch (mode & SNDPLAYLOC_MASK) {
    case SNDPLAYLOC_MAINCPU: return MIX_playsrep(rep);
    case SNDPLAYLOC_DS2D: return rep == SNDBANK_PCM16 || rep == SNDBANK_ADPCM;
    default: return true;
    }
}

// Fills the voice records of a packet sound (the primary first).
void FillVoices(int32_t primary, uint16_t mode, const SNDPKTPLAYSTATE* p, const SNDSAMPLEATTR* attr,
                const SNDPLAYOPTS* opts) {
    // channelvoices must have been filled by SNDVOICEI_alloc before this runs, since the loop
    // below finds its records through it.
    SNDVOICE& head = g_snd.voices[primary];
    const int32_t n = Channels(p);
    // Each packet brings its own frame count, so the voice gets no length and no loop end.
    head.loopend = -1;
    head.framecount = 0;
    head.samplerate = p->format.rate;
    head.samplerep = p->format.rep;
    head.channelcount = static_cast<uint8_t>(n);
    // Only a mono sound takes its direction from the play options. With more channels,
    // SNDI_packetazimuth places each one.
    head.baseazimuth = n == 1 ? opts->azimuth : 0;
    for (int32_t k = 0; k < n; ++k) head.channelazimuths[k] = attr->azimuthoffsets[k];
    head.bank = -1;
    head.detune = static_cast<int16_t>(attr->reserved);
    head.pitchmult = opts->pitchmult;
    head.bend = static_cast<uint8_t>(opts->bend);
    // The range is stored in hundredths of the attribute's unit: 12 becomes 1200.
    head.bendrange = static_cast<int16_t>(attr->bendrange * 100);
    head.groupid = 0;
    head.groupanchor = 0;
    head.bendcurve = nullptr;
    head.pitchlfo = nullptr;
    head.pitchlfolength = 0;
    head.timemult = opts->timemult;
    head.linearpitch = 0;
    // Maps 0..127 to 0..1, so 127 is full level.
    const float progvol = static_cast<float>(opts->vol) / 127.0f;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t index = head.channelvoices[k];
        SNDVOICE& c = g_snd.voices[index];
        c.playloc = mode;
        c.drylevel = static_cast<uint8_t>(opts->drylevel);
        c.builtinvol = static_cast<int8_t>(attr->volume);
        c.progvol = progvol;
        c.volcurve = nullptr;
        c.rampstep = 0.0f;
        c.ramptarget = 0.0f;
        c.envelope = SNDVOICEI_defaultenvelope();
        c.envsegments = 1;
        c.envsegment = 0;
        // Level 127 scaled by 65536, slope 0 and the largest tick count in a single segment hold
        // the envelope flat.
        c.envlevel = 127 * 65536;
        c.envslope = 0;
        c.envticks = 0x7FFFFFFF;
        c.vollfo = nullptr;
        c.vollfolength = 0;
        c.lfeonly = k == kLfeChannel ? 1 : 0;
        c.samplerate = p->format.rate;
        c.samplerep = p->format.rep;
        c.framecount = 0;
        c.loopend = -1;
        c.fxlevel = static_cast<uint8_t>(opts->fxlevel0);
        // The one effect level of the options goes to every bus.
        for (int32_t b = 0; b < SNDFX_BUSES; ++b) c.fxlevels[b] = static_cast<float>(opts->fxlevel0) / 127.0f;
        // Each channel sits at its place in the layout, turned by its offset.
        if (n == 1) {
            // The cast wraps the sum to one turn: 60000 + 10000 becomes 4464.
            c.azimuth = static_cast<uint16_t>(head.baseazimuth + head.channelazimuths[0]);
            c.elevation = opts->elevation;
        } else {
            c.azimuth = static_cast<uint16_t>(SNDI_packetazimuth(n, k) + head.channelazimuths[k]);
            c.elevation = 0;
        }
        // Comes last in the loop because the volume is worked out from the record filled in above.
        iSNDcalcvol(index);
    }
    SNDI_calcpitch(primary);
    // The pitch is computed once for the primary and copied, so the channels of one sound run at
    // the same rate and stay together.
    for (int32_t k = 0; k < n; ++k) g_snd.voices[head.channelvoices[k]].finalpitch = head.finalpitch;
}

}  // namespace

int32_t SNDsampleattrsetdef(SNDSAMPLEATTR* attr) {
    *attr = SNDSAMPLEATTR{};
    attr->volume = 127;
    // The middle of a 0..127 range.
    attr->pan = 64;
    attr->platformversion = 2;
    return 0;
}

int32_t SNDPKTPLAY_memrequired(int32_t packets) {
    return static_cast<int32_t>(SNDPKTPLAY_STATEBYTES + static_cast<size_t>(packets) * sizeof(SNDPKTRINGENTRY));
}

// Lays the state and the ring out in the caller's memory, which must stay in place until
// SNDPKTPLAY_destroy. Returns the slot number as the handle, or SNDERR_NOVOICE when each permitted
// slot is taken.
int32_t SNDPKTPLAY_create(SNDPKTTAKENFUNC taken, SNDPKTPLAYEDFUNC played, uintptr_t context, void* memory,
                          int32_t size) {
    SNDI_CHECKINIT("SNDPKTPLAY_create");
    if (memory == nullptr || size < SNDPKTPLAY_memrequired(SNDPKTPLAY_MINPACKETS))
        SNDI_ABORT("SNDPKTPLAY_create - SPACE FOR AT LEAST 8 PACKETS IS REQUIRED.\n");
    // Held from the search to the claim, so that two creates cannot choose the same slot.
    SNDSYS_entercritical();
    int32_t slot = -1;
    for (int32_t i = 0; i < SNDPKTPLAY_MAXPLAYERS && i < SNDI_opts().maxpacketplayers && slot < 0; ++i)
        if (g_pkt.players[i] == nullptr) slot = i;
    if (slot < 0) {
        SNDSYS_leavecritical();
        return SNDERR_NOVOICE;
    }
    auto* p = static_cast<SNDPKTPLAYSTATE*>(memory);
    // Clears the state but not the ring entries; SNDPKTPLAY_submit fills an entry before any
    // channel can read it.
    std::memset(p, 0, SNDPKTPLAY_STATEBYTES);
    const size_t capacity = (static_cast<size_t>(size) - SNDPKTPLAY_STATEBYTES) / sizeof(SNDPKTRINGENTRY);
    // What does not make a whole ring entry is left over, and the count is capped because capacity
    // is 16 bits wide.
    p->capacity = static_cast<int16_t>(capacity > 0x7FFF ? 0x7FFF : capacity);
    // A negative voice means not started, which is what Started and SNDPKTPLAY_submit test.
    p->voice = -1;
    p->memory = memory;
    p->taken_cb = taken;
    p->played_cb = played;
    p->context = context;
    g_pkt.players[slot] = p;
    // An earlier player in this slot must not pass its frames on to the new one.
    g_pkt.carried[slot] = 0;
    SNDSYS_leavecritical();
    return slot;
}

// Applies the same two tests per render mode as SNDPKTPLAY_start, without touching a voice. True
// therefore does not promise that a voice will be free.
bool SNDPKTPLAY_canplay(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr) {
    const SNDSYSOPTS& o = SNDI_opts();
    for (int32_t m = 0; m < o.numrendermodes && m < SND_MAXRENDERMODES; ++m)
        if (SNDI_rendermodeaccepts(attr->rendermode, o.rendermodes[m]) && ModePlays(o.rendermodes[m], format->rep))
            return true;
    return false;
}

const char* SNDPKTPLAY_stretchfault(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr) {
    const int32_t n = Channels(*format);
    bool stretched = false;
    for (int32_t k = 0; k < n; ++k) stretched = stretched || attr->stretchdata[k] != nullptr;
    // Null means no objection. The stretch data matters only if at least one channel has some and
    // the sound can reach the mixer.
    if (!stretched || !SNDI_reachesmixer(attr->rendermode, format->rep)) return nullptr;
    return MIX_stretchfault(format->rep, 0, n, -1);
}

bool SNDPKTPLAY_bufferfits(const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr) {
    const SNDSYSOPTS& o = SNDI_opts();
    for (int32_t m = 0; m < o.numrendermodes && m < SND_MAXRENDERMODES; ++m) {
        const uint16_t mode = o.rendermodes[m];
        if (!SNDI_rendermodeaccepts(attr->rendermode, mode) || !ModePlays(mode, format->rep)) continue;
        // A single hardware mode the sound could use that reports a buffer size of 0 is enough for
        // a false answer. Modes that would not play the sound are skipped, so with no match at all
        // the result is true.
        if ((mode & SNDPLAYLOC_MASK) == SNDPLAYLOC_DS2D && SNDDRV_hwstreambytes(format->rate, format->rep) == 0)
            return false;
    }
    return true;
}

int32_t SNDPKTPLAY_start(int32_t player, const SNDSTRMFORMAT* format, const SNDSAMPLEATTR* attr, SNDPLAYOPTS* opts) {
    SNDPKTPLAYSTATE* p = Player("SNDPKTPLAY_start", player, true);
    SNDI_checkplayopts(opts);
    const int16_t capacity = p->capacity;
    void* memory = p->memory;
    const SNDPKTTAKENFUNC taken = p->taken_cb;
    const SNDPKTPLAYEDFUNC played = p->played_cb;
    const uintptr_t context = p->context;
    // The clear resets every counter and ring index for the new run. The fields that came from
    // SNDPKTPLAY_create are saved before it and put back after it, or the player would lose its
    // callbacks and its ring size.
    std::memset(p, 0, SNDPKTPLAY_STATEBYTES);
    p->voice = -1;
    p->capacity = capacity;
    p->memory = memory;
    p->taken_cb = taken;
    p->played_cb = played;
    p->context = context;
    p->format = *format;
    // Tests the raw value, because Channels would turn a bad count into a valid one.
    if (p->format.channels < 1 || p->format.channels > SNDVOICE_MAXCHANNELS)
        SNDI_ABORT("SNDPKTPLAY_start - CHANNELS OF %i IS INVALID.\n", p->format.channels);
    // SNDPKTPLAY_stop hands these pointers to SNDMEMI_free, so each must be null or a block from
    // the library heap.
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS; ++k) p->stretchdata[k] = attr->stretchdata[k];

    const int32_t n = Channels(p);
    const SNDSYSOPTS& o = SNDI_opts();
    int32_t result = SNDERR_NOVOICE;
    // Modes are tried in the configured order. One that is not accepted, has no voice or fails to
    // start gives way to the next, and the last error is returned when none works.
    for (int32_t m = 0; m < o.numrendermodes && m < SND_MAXRENDERMODES; ++m) {
        const uint16_t mode = o.rendermodes[m];
        if (!SNDI_rendermodeaccepts(attr->rendermode, mode) || !ModePlays(mode, p->format.rep)) continue;
        int32_t first = 0;
        int32_t end = 0;
        SNDPLATFORM_getvoicerange(mode, &first, &end);
        int32_t handle = -1;
        const int32_t primary = SNDVOICEI_alloc(n, kPriority, &handle, first, end);
        if (primary < 0) {
            result = SNDERR_NOVOICE;
            continue;
        }
        p->voice = handle;
        // Frame accounting follows the channel on the highest voice.
        const SNDVOICE& head = g_snd.voices[primary];
        p->refchannel = 0;
        // With channel voices 4, 7 and 5 this picks channel 1. SNDPKTPLAYI_freeframes then ignores
        // the other channels.
        for (int32_t k = 1; k < n; ++k)
            if (head.channelvoices[k] > head.channelvoices[p->refchannel]) p->refchannel = static_cast<int16_t>(k);
        // Read as signed 8 bits, a volume above 127 turns negative: 200 becomes -56 and aborts.
        if (static_cast<int8_t>(attr->volume) < 0)
            SNDI_ABORT("SNDPKTPLAY_start - VOL OF %i IN SNDSAMPLEATTR IS INVALID.\n", static_cast<int8_t>(attr->volume));
        FillVoices(primary, mode, p, attr, opts);
        result = SNDPLATFORM_packetplay(player, primary, opts->timemult, opts->lowpass, opts->highpass, attr);
        // Returns the voice handle, not the player number.
        if (result == 0) return handle;
        for (int32_t k = 0; k < n; ++k) {
            // Expects a failed SNDPLATFORM_packetplay to leave the voices allocated, since they
            // are freed here; one already released would otherwise be freed twice.
            if (g_snd.voices[head.channelvoices[k]].state != SNDVOICE_INUSE)
                SNDI_ABORT("SNDPKTPLAY_start - INTERNAL ERROR. FREED ALREADY FREE VOICE WHEN START FAILED.\n");
            SNDVOICEI_free(head.channelvoices[k]);
        }
        p->voice = -1;
    }
    return result;
}

// Puts one packet at the write position for all channels and returns its id, counted from 0 since
// the start. A full ring yields SNDERR_RINGFULL and changes nothing, so the caller can submit the
// same packet again later.
int32_t SNDPKTPLAY_submit(int32_t player, const SNDPACKET* packet) {
    SNDPKTPLAYSTATE* p = Player("SNDPKTPLAY_submit", player, true);
    if (p->voice < 0) SNDI_ABORT("SNDPKTPLAY_submit - DO NOT SUBMIT PACKETS BEFORE STARTING.\n");
    // The top-level count carries a flag bit; it is removed for the frame sums but kept in the
    // ring entry, where SNDPKTPLAYI_get reads it as the continued mark.
    const int32_t frames = static_cast<int32_t>(packet->numframes & ~SNDPKTPLAY_FLAG);
    if (frames == 0) SNDI_ABORT("SNDPKTPLAY_submit - SNDPACKET.numframes OF %i IS NOT VALID.\n", frames);
    if (packet->psamples[0] == nullptr) SNDI_ABORT("SNDPKTPLAY_submit - SNDPACKET.psamples[0] WAS NULL.\n");
    const int32_t n = Channels(p);
    // At most capacity - 1 packets may wait on a channel: 7 with a ring of 8.
    for (int32_t k = 0; k < n; ++k)
        if (p->waiting[k] >= p->capacity - 1) return SNDERR_RINGFULL;
    // Packets that every channel has read may still be uncompleted, and Complete needs their
    // sample pointers, so their slots must not be reused yet.
    if (Held(p) >= p->capacity) return SNDERR_RINGFULL;
    SNDPKTRINGENTRY& e = p->ring[p->writeindex];
    e.id = p->submitted;
    e.frames = packet->numframes;
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS; ++k) e.samples[k] = k < n ? packet->psamples[k] : nullptr;
    for (int32_t k = 0; k < n; ++k) ++p->waiting[k];
    p->frameswaiting += frames;
    if (++p->writeindex >= p->capacity) p->writeindex = 0;
    return static_cast<int32_t>(p->submitted++);
}

int32_t SNDPKTPLAY_submitspace(int32_t player) {
    const SNDPKTPLAYSTATE* p = Started("SNDPKTPLAY_submitspace", player);
    int32_t most = 0;
    for (int32_t k = 0; k < Channels(p); ++k)
        if (p->waiting[k] > most) most = p->waiting[k];
    const int32_t space = p->capacity - most - 1;
    const int32_t unheld = p->capacity - Held(p);
    // The smaller of the two limits in SNDPKTPLAY_submit. With a ring of 8, at most 3 waiting and
    // 6 held, the first allows 4 and the second 2, so the answer is 2.
    return unheld < space ? unheld : space;
}

int32_t SNDPKTPLAY_framesoutstanding(int32_t player) {
    const SNDPKTPLAYSTATE* p = Started("SNDPKTPLAY_framesoutstanding", player);
    // Frames still in the ring plus those every channel has taken but which have not yet been
    // freed.
    return p->frameswaiting + p->framesstarted;
}

int32_t SNDPKTPLAY_hardwareframesoutstanding(int32_t player) {
    return Started("SNDPKTPLAY_hardwareframesoutstanding", player)->framesstarted;
}

int32_t SNDPKTPLAY_stop(int32_t player) {
    SNDPKTPLAYSTATE* p = Started("SNDPKTPLAY_stop", player);
    SNDstop(p->voice);
    // Runs after the voice is stopped and before the player is marked as stopped, so requests
    // queued up to now reach their callbacks. It delivers the requests of the other players as
    // well.
    SNDPKTPLAYI_dispatch();
    p->voice = -1;
    // The reference makes the null land in the state itself. The data is freed only after SNDstop,
    // as the voice may use it until then.
    for (uint8_t*& data : p->stretchdata) {
        if (data != nullptr) SNDMEMI_free(data);
        data = nullptr;
    }
    return 0;
}

// Gives up the slot only. The voice is stopped by SNDPKTPLAY_stop beforehand, and the memory stays
// with the caller.
int32_t SNDPKTPLAY_destroy(int32_t player) {
    Player("SNDPKTPLAY_destroy", player, false);
    SNDSYS_entercritical();
    g_pkt.players[player] = nullptr;
    g_pkt.carried[player] = 0;
    // Requests of the destroyed player would call into an owner that is gone.
    int32_t kept = 0;
    // Packs the list in place. kept never passes i, so unread requests are not overwritten and the
    // order of the rest is kept.
    for (int32_t i = 0; i < g_pkt.requestCount; ++i)
        if (g_pkt.requests[i].player != player) g_pkt.requests[kept++] = g_pkt.requests[i];
    g_pkt.requestCount = kept;
    SNDSYS_leavecritical();
    return 0;
}

// Unlike Player, answers null for a bad or empty slot instead of aborting, which the consumers'
// calls turn into an early return.
SNDPKTPLAYSTATE* SNDPKTPLAYI_state(int32_t player) {
    if (player < 0 || player >= SNDPKTPLAY_MAXPLAYERS) return nullptr;
    return g_pkt.players[player];
}

int32_t SNDPKTPLAYI_voicetopackethandle(int32_t voice) {
    for (int32_t i = 0; i < SNDPKTPLAY_MAXPLAYERS; ++i) {
        const SNDPKTPLAYSTATE* p = g_pkt.players[i];
        // The state holds a handle, so it is resolved to a voice index before the comparison;
        // players that are not started are passed over.
        if (p != nullptr && p->voice >= 0 && SNDVOICEI_getvoice(p->voice) == voice) return i;
    }
    SNDI_ABORT("SNDPKTPLAYI_voicetopackethandle - COULDN'T FIND HANDLE.\n");
}

// Hands one channel its next packet. Null means that nothing is waiting, and *frames and
// *continued are then 0.
const void* SNDPKTPLAYI_get(int32_t player, int32_t channel, int32_t* frames, int32_t* continued) {
    *frames = 0;
    *continued = 0;
    SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(player);
    if (p == nullptr || channel < 0 || channel >= Channels(p)) return nullptr;
    const int32_t n = Channels(p);
    // Comes before the new packet is taken, so a packet is reported as taken on a later call than
    // the one that handed it out. It also precedes the empty check, so finished packets are
    // completed when no new one waits.
    Complete(p, player);

    if (p->waiting[channel] <= 0) return nullptr;
    const SNDPKTRINGENTRY& e = p->ring[p->readindex[channel]];
    *frames = static_cast<int32_t>(e.frames & ~SNDPKTPLAY_FLAG);
    *continued = (e.frames & SNDPKTPLAY_FLAG) != 0 ? 1 : 0;
    // Each channel has its own read position, so the channels may run ahead of one another within
    // the ring.
    if (++p->readindex[channel] >= p->capacity) p->readindex[channel] = 0;
    ++p->taken[channel];
    --p->waiting[channel];

    bool started = true;
    // A packet starts when its last channel takes it. With two channels, the first get leaves
    // taken at 1 and 0 and moves nothing; the second makes it 1 and 1, and the frames pass once
    // from waiting to started.
    for (int32_t k = 0; k < n && started; ++k) started = p->taken[k] > p->started;
    if (started) {
        ++p->started;
        p->frameswaiting -= *frames;
        p->framesstarted += *frames;
    }
    // A missing channel pointer is returned as -1, so the consumer can tell a packet without
    // samples from an empty ring.
    return e.samples[channel] != nullptr ? e.samples[channel] : reinterpret_cast<const void*>(intptr_t{-1});
}

void SNDPKTPLAYI_freeframes(int32_t player, int32_t channel, int32_t frames) {
    SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(player);
    // Each channel reports its frames, but they are the same stretch of time; counting only the
    // reference channel keeps them from being subtracted several times.
    if (p == nullptr || channel != p->refchannel) return;
    // Done before the callback test, so the outstanding counts are right for players without a
    // played callback too.
    p->framesstarted -= frames;
    if (p->played_cb == nullptr) return;
    if (frames < 0 || frames > 65535)
        SNDI_ABORT("SNDPKTPLAYI_freeframes - INTERNAL ERROR, FRAMES OF %i OUT OF RANGE.\n", frames);
    QueuePlayed(player, static_cast<uint32_t>(frames));
}

void SNDPKTPLAYI_dispatch() {
    // A callback may submit, which never queues; the list is read in order.
    for (int32_t i = 0; i < g_pkt.requestCount; ++i) {
        // Copied, because a callback may change the list while this request is in use.
        const Request r = g_pkt.requests[i];
        // Looked up for each request, since a callback earlier in the loop may have emptied the
        // slot.
        const SNDPKTPLAYSTATE* p = g_pkt.players[r.player];
        if (p == nullptr) continue;
        if (r.kind == kKindTaken) {
            if (p->taken_cb != nullptr) p->taken_cb(reinterpret_cast<const void*>(r.value), p->context);
        } else if (p->played_cb != nullptr) {
            p->played_cb(r.player, static_cast<int32_t>(r.value), p->context);
        }
    }
    g_pkt.requestCount = 0;
    // Frames carried past a full list come after every request they missed.
    for (int32_t i = 0; i < SNDPKTPLAY_MAXPLAYERS; ++i) {
        while (g_pkt.carried[i] > 0) {
            const SNDPKTPLAYSTATE* p = g_pkt.players[i];
            // The callback takes an int32_t, so a large count goes out in parts: 3000000000 frames
            // become 2147483647 and then 852516353.
            const uint64_t frames = g_pkt.carried[i] < INT32_MAX ? g_pkt.carried[i] : INT32_MAX;
            // Subtracted before the call, and also when there is no player or callback, so the
            // loop comes to an end.
            g_pkt.carried[i] -= frames;
            if (p != nullptr && p->played_cb != nullptr) p->played_cb(i, static_cast<int32_t>(frames), p->context);
        }
    }
}

// Forgets all players, requests and carried frames without calling any callback. The players'
// memory is not freed, as it belongs to their creators.
void SNDPKTPLAYI_restore() { g_pkt = PacketModule{}; }
