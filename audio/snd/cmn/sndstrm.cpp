// Stream channels: creation over an own or supplied chunk streamer, request
// queues and holds, the service pass that turns chunks into packets, the
// packet player's callbacks, and the volume, pitch and azimuth controls.
#include "audio/snd/cmn/sndstrm.h"

#include <cmath>
#include <cstring>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

// A request handle holds a running serial above the channel index in its low byte. Stepping the
// serial by 256 leaves that byte alone: the third request queued on channel 2 gets 3 * 256 | 2 =
// 770, and 770 & 0xFF gives the channel back.
constexpr int32_t kSerialStep = 256;
constexpr int32_t kHandleChannelMask = 0xFF;
// Chunks one service pass may take while no sound is started, when there is no running packet ring
// to ask for its free slots.
constexpr int32_t kFirstBudget = 8;
// Cap on the byte and frame counts that are turned into milliseconds. 4,000,000 * 1000 is still
// below 2^32, so the result fits the 32-bit status fields even at a rate of 1.
constexpr uint32_t kMaxBuffered = 4'000'000;
// Upper bound on the requests one played-frames report may walk through before the loop is given
// up.
constexpr int32_t kStuckRounds = 200;
constexpr int32_t kLfeSlot = 5;
// 65536 / 360: azimuths are 16-bit turns, so 90 degrees becomes 16384 and 360 degrees becomes
// 65536, which wraps to 0 when stored.
constexpr float kDegreesToAzimuth = 182.04445f;
constexpr uint32_t kSizeMask = 0x00FFFFFF;  // the streamer keeps its tap above

// Source slot of each voice, and the voice of each slot, per channel count.
constexpr int8_t kSlotOfVoice[7][SNDSTRM_SLOTS] = {
    {-1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1}, {1, 2, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
    {1, 2, 3, 4, -1, -1},     {-1, -1, -1, -1, -1, -1}, {1, 0, 2, 3, 4, 5}};
// Inverse of the table above; -1 marks a slot the layout doesn't use. In a two-channel sound slots
// 1 and 2 are voices 0 and 1, so a control aimed at slot 0 reaches no voice there.
constexpr int8_t kVoiceOfSlot[7][SNDSTRM_SLOTS] = {
    {-1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1}, {-1, 0, 1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
    {-1, 0, 1, 2, 3, -1},     {-1, -1, -1, -1, -1, -1}, {1, 0, 2, 3, 4, 5}};
// Relative azimuth of each voice in 1/256 turns.
constexpr uint8_t kRelativeAzimuth[7][SNDSTRM_SLOTS] = {
    {}, {0}, {224, 32}, {}, {224, 32, 160, 96}, {}, {224, 0, 32, 160, 96, 0}};

// Channel records live in memory their owners supply; this table just points at them, and null
// marks a free index. The flag tells whether the service routine is registered with the server,
// which holds from the first create to the last destroy.
struct StreamModule {
    SNDSTRMCHANNEL* channels[SNDSTRM_MAXCHANNELS];
    bool hooked;
};
StreamModule g_strm{};

// Reads byte by byte, so the address needs no alignment. A chunk's identifier and size words are
// read little-endian; the payload words follow the byte order found in the request's header.
uint32_t Load32(const uint8_t* p, bool bigendian) {
    if (bigendian)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Writes little-endian whatever the machine, to match Load32 with its flag false, which the
// release callback uses to read these words back.
void Store32(uint8_t* p, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A count above the voice limit becomes 0, which selects the empty row of the layout tables and
// makes ParseData give the chunk back.
int32_t Channels(const SNDSTRMFORMAT& f) { return f.channels <= SNDVOICE_MAXCHANNELS ? f.channels : 0; }

// Create asks before it enters its channel and destroy before it clears one, so 0 there means the
// first channel and 1 means the last.
int32_t Count() {
    int32_t n = 0;
    for (const SNDSTRMCHANNEL* c : g_strm.channels) n += c != nullptr ? 1 : 0;
    return n;
}

// The list stores plain link nodes. This cast, and the one in Queue, work because the link sits at
// the very start of a request record; moving it would break both.
SNDSTRMREQUEST* First(const SNDSTRMCHANNEL* c) { return reinterpret_cast<SNDSTRMREQUEST*>(c->queue.head); }
SNDSTRMREQUEST* Next(const SNDSTRMREQUEST* r) { return reinterpret_cast<SNDSTRMREQUEST*>(r->link.next); }

// Null means the request has left the queue, by finishing, being dropped or being purged, or that
// the handle was not given out for this channel.
SNDSTRMREQUEST* FindRequest(const SNDSTRMCHANNEL* c, int32_t handle) {
    for (SNDSTRMREQUEST* r = First(c); r != nullptr; r = Next(r))
        if (r->handle == handle) return r;
    return nullptr;
}

// Moves a finished or dropped request from the queue back to the free list. A handle that names no
// queued request is fatal, so callers pass the handle of a record they have just found in the
// queue.
void RemoveRequest(int32_t handle) {
    const int32_t index = handle & kHandleChannelMask;
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(index);
    if (c == nullptr) SNDI_ABORT("SNDSTRMI_removerequest - INVALID SNDREQUESTHANDLE %i.\n", handle);
    SNDSTRMREQUEST* r = FindRequest(c, handle);
    if (r == nullptr) SNDI_ABORT("SNDSTRMI_removerequest - REQUEST %i NOT FOUND.\n", handle);
    SNDLINKI_remove(&c->queue, &r->link);
    SNDLINKI_pushtail(&c->freelist, &r->link);
    // The record may be zeroed and handed out again by the next Queue call, so the feeding side
    // must not keep pointing at it. With null here, ParseHeader begins again at the head of the
    // queue.
    if (c->currentreq == r) c->currentreq = nullptr;
}

// Scalar parts of two headers (user chunk addresses point into released
// chunks and say nothing about the sound).
bool SameSound(const SNDSTRMFORMAT& fa, const SNDSTRMHEADER& a, const SNDSTRMFORMAT& fb, const SNDSTRMHEADER& b) {
    // When this holds, the next request's packets can join the running player without a restart.
    // Time-stretch data is left out of the comparison, so the caller asks HasStretch as well.
    return fa.rate == fb.rate && fa.channels == fb.channels && fa.rep == fb.rep && a.reserved == b.reserved &&
           a.priority == b.priority && a.volume == b.volume && a.pan == b.pan && a.tag19 == b.tag19 &&
           a.bendrange == b.bendrange && a.platformversion == b.platformversion && a.rendermode == b.rendermode &&
           std::memcmp(a.azimuthoffsets, b.azimuthoffsets, sizeof a.azimuthoffsets) == 0;
}

// True when the header carries time-stretch copies for at least one channel.
bool HasStretch(const SNDSTRMHEADER& h) {
    for (const uint8_t* d : h.stretchdata)
        if (d != nullptr) return true;
    return false;
}

// The azimuth of voice i from its slot (the layout's default, an absolute
// azimuth or one turned by the voice's place).
uint16_t VoiceAzimuth(const SNDSTRMCHANNEL* c, int32_t primary, int32_t i) {
    // The voice's default azimuth is read from the primary voice's record, so callers run
    // SetDefaultAzimuths on it first.
    const int32_t n = Channels(c->current);
    const int32_t slot = kSlotOfVoice[n][i];
    const SNDSTRMSLOT& s = c->slots[slot < 0 ? 0 : slot];
    if (s.azimuth == SNDSTRM_DEFAULTAZIMUTH) return static_cast<uint16_t>(g_snd.voices[primary].channelazimuths[i]);
    const auto turned = static_cast<int32_t>(std::lround(s.azimuth * kDegreesToAzimuth));
    if (s.absolute) return static_cast<uint16_t>(turned);
    // The cast wraps the sum to one turn. For a stereo sound turned by 90 degrees (16384), voice 1
    // gets 32 * 256 + 16384 = 24576, or 135 degrees, and voice 0 gets 224 * 256 + 16384 = 73728,
    // which wraps to 8192, or 45 degrees.
    return static_cast<uint16_t>(kRelativeAzimuth[n][i] * 256 + turned);
}

// Setting the level a voice already has costs nothing. Otherwise the new level is stored first,
// because the voice's volume is worked out from its record and then applied.
void ApplyVolume(int32_t voice, float volume) {
    SNDVOICE& v = g_snd.voices[voice];
    if (v.progvol == volume) return;
    v.progvol = volume;
    iSNDcalcvol(voice);
    SNDI_applyvol(voice);
}

// Starts the player on the current format and header, which must be filled in beforehand, then
// brings the new voices to the levels and azimuths held in the channel. A failed start is fatal.
void StartPacketLayer(SNDSTRMCHANNEL* c) {
    c->voice = SNDPKTPLAY_start(c->player, &c->current, &c->currenthdr, &c->opts);
    if (c->voice < 0)
        SNDI_ABORT("SNDSTRMI_service - COULDN'T START PACKET LAYER. ENSURE APPROPRIATE PLAY LOCATION IS SET UP "
                   "CORRECTLY AND THERE ARE ENOUGH VOICES OF THE APPROPRIATE TYPE CONFIGURED.\n");
    const int32_t primary = SNDVOICEI_getvoice(c->voice);
    SNDVOICE& head = g_snd.voices[primary];
    const int32_t n = head.channelcount;
    // Controls set while nothing was sounding exist just in the channel record, so each new voice
    // takes its bus levels and its slot's volume from there.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = head.channelvoices[i];
        for (int32_t b = 0; b < SNDFX_BUSES; ++b) g_snd.voices[index].fxlevels[b] = c->fxlevels[b];
        const int32_t slot = kSlotOfVoice[Channels(c->current)][i];
        ApplyVolume(index, c->slots[slot < 0 ? 0 : slot].volume);
    }
    // Channels whose azimuths were not touched keep whatever pan the start gave them.
    if (!c->defaultazimuths) {
        // The layout's default azimuths of this channel count, 1/256 turns.
        Snd::Util::SetDefaultAzimuths(primary);
        // Every voice's azimuth is in place before the pan is set once through the primary voice.
        for (int32_t i = 0; i < n; ++i) g_snd.voices[head.channelvoices[i]].azimuth = VoiceAzimuth(c, primary, i);
        Snd::Hal::SetPan(primary);
    }
    // State 0 means no sound is started, 1 means packets of the current format are being fed, and
    // 2 means a different sound is pending and waits for the current one to play out.
    c->state = 1;
}

void ReleaseChunk(SNDSTRMCHANNEL* c, void* chunk) { STREAM_release(c->streamer, chunk); }

// Whether the current request must wait for more data before it is fed.
bool Held(SNDSTRMCHANNEL* c) {
    // ParseHeader makes a request current and ends the pass, so this test falls between a
    // request's header and its first data. Once a hold is met it is set to 0 and isn't looked at
    // again unless SNDSTRM_modifyhold sets a new one.
    SNDSTRMREQUEST* r = c->currentreq;
    if (r == nullptr || r->datarate == 0 || r->hold == 0) return false;
    // A negative hold has no time limit and lasts until SNDSTRM_modifyhold changes it.
    if (r->hold < 0) return true;
    const uint32_t table = STREAM_gettable(c->streamer);
    // Bytes ready in the streamer, turned into milliseconds of sound. With 48000 bytes ready at
    // 96000 bytes per second this gives 500, enough for a hold of 400 but not for one of 600.
    const uint64_t buffered = uint64_t{table < kMaxBuffered ? table : kMaxBuffered} * 1000 / r->datarate;
    const int32_t state = STREAM_state(c->streamer);
    // A stalled streamer ends the hold as well, even short of the wanted time.
    if (buffered >= static_cast<uint64_t>(r->hold) || state == STREAM_STATE_STALLED) {
        r->hold = 0;
        return false;
    }
    // Below the mark, the wait ends just when the streamer is idle and every request record is in
    // use. While a record is free another request can still be queued, and its data would count
    // toward the hold.
    if (c->freelist.count > 0 || state != STREAM_STATE_IDLE) return true;
    r->hold = 0;
    return false;
}

void MakePendingCurrent(SNDSTRMCHANNEL* c) {
    // Ownership of the time-stretch copies passes to the current header. The pending pointers are
    // cleared so that the next free of the pending header doesn't release copies the playing sound
    // uses.
    c->current = c->pending;
    c->currenthdr = c->pendinghdr;  // the time-stretch copies move with it
    for (uint8_t*& d : c->pendinghdr.stretchdata) d = nullptr;
}

// A header chunk: true, it ends the pass.
void ParseHeader(SNDSTRMCHANNEL* c, uint8_t* chunk) {
    // Headers arrive in queue order, so each one belongs to the request after the current one.
    // When the current request has already been removed, or is the last, the head of the queue is
    // taken.
    c->currentreq = c->currentreq != nullptr && Next(c->currentreq) != nullptr ? Next(c->currentreq) : First(c);
    SNDSTRMREQUEST* r = c->currentreq;
    const uint32_t size = Load32(chunk + 4, false) & kSizeMask;
    if (r == nullptr || size < STREAM_HEADER_SIZE) {
        ReleaseChunk(c, chunk);
        return;
    }
    // Copies left from an earlier pending header are freed before the parse writes over their
    // pointers.
    SNDI_freestrmheader(&c->pendinghdr);
    SNDSTRMOFFSETS offsets{};
    int32_t bigendian = 0;
    const int32_t ok = SNDI_patchtohdr(nullptr, chunk + STREAM_HEADER_SIZE, size - STREAM_HEADER_SIZE, &c->pending,
                                       &c->pendinghdr, &offsets, &bigendian);
    // All that is needed from the chunk has been read into the channel and the local offsets, so
    // it can go back before the checks below.
    ReleaseChunk(c, chunk);
    // A representation no configured voice can play is the stream's fault,
    // found here before any of its data is queued to a voice.
    bool playable = ok == 0 && SNDPKTPLAY_canplay(&c->pending, &c->pendinghdr);
    if (ok == 0 && !playable) {
        SNDI_printf("[SNDI_patchtohdr] Stream header refused: UNSUPPORTED SAMPLE REPRESENTATION %i.\n", c->pending.rep);
        SNDI_freestrmheader(&c->pendinghdr);
    }
    // So is time-stretch data the mixer would stop on.
    if (const char* why = playable ? SNDPKTPLAY_stretchfault(&c->pending, &c->pendinghdr) : nullptr) {
        SNDI_printf("[SNDI_patchtohdr] Stream header refused: %s\n", why);
        SNDI_freestrmheader(&c->pendinghdr);
        playable = false;
    }
    // And a rate too low for a hardware voice's stream buffer.
    if (playable && !SNDPKTPLAY_bufferfits(&c->pending, &c->pendinghdr)) {
        SNDI_printf("[SNDI_patchtohdr] Stream header refused: SAMPLE RATE OF %u FILLS NO HARDWARE STREAM BUFFER.\n",
                    c->pending.rate);
        SNDI_freestrmheader(&c->pendinghdr);
        playable = false;
    }
    // The upper limit keeps the total positive as a signed number, which FramesCallback insists
    // on.
    if (!playable || offsets.frames == 0 || offsets.frames > INT32_MAX) {
        // Nothing of this request can play (and a request of no frames could
        // never finish): drop it, and its data with it.
        SNDI_printf("SNDSTRMI_service - BAD STREAM HEADER IN REQUEST %i, REQUEST DROPPED.\n", r->handle);
        // Requests on a supplied streamer belong to its owner and are not cancelled here. Data
        // chunks that still arrive for the dropped request are given back by ParseData, because no
        // request is current any more.
        if (c->ownstreamer) STREAM_cancelrequest(c->streamer, r->streamrequest);
        RemoveRequest(r->handle);
        c->pending = SNDSTRMFORMAT{};
        return;
    }
    r->bigendian = bigendian != 0 ? 1 : 0;
    r->totalframes = offsets.frames;
    r->firstsubmitted = 0;
    // Held and the status calls divide by this rate to turn buffered bytes into milliseconds.
    r->datarate = SNDSTRMI_calcdatarate(&c->pending);
    // The same sound goes on in the running player, so the two requests join without a restart. A
    // header with time-stretch copies of its own takes one of the other branches even when all
    // scalar parts match.
    if (SameSound(c->pending, c->pendinghdr, c->current, c->currenthdr) && !HasStretch(c->pendinghdr)) {
        if (c->state != 1) StartPacketLayer(c);
    } else if (c->current.rate != 0) {
        // Another sound is still playing. From here ServiceChannel takes no further chunk until
        // that sound's packets are played out, so the new request's data stays in the streamer
        // meanwhile.
        c->state = 2;
    } else {
        // First sound since the channel was created or purged: nothing has to play out, so it
        // starts at once.
        MakePendingCurrent(c);
        StartPacketLayer(c);
    }
}

// Data bytes of `frames` frames of a representation, or -1 when not checked.
int64_t DataBytes(uint8_t rep, uint32_t frames) {
    // The size is for one channel. 1000 frames of 16-bit samples take 2000 bytes.
    if (rep == SNDBANK_PCM16) return int64_t{frames} * 2;
    // Block-coded data is counted in whole blocks, rounded up: a single frame still takes a full
    // block.
    if (rep == SNDBANK_ADPCM)
        return (int64_t{frames} + SNDBANK_ADPCMBLOCKFRAMES - 1) / SNDBANK_ADPCMBLOCKFRAMES * SNDBANK_ADPCMBLOCKBYTES;
    return -1;
}

// A data chunk that cannot play goes back with a report naming its request.
void RefuseChunk(SNDSTRMCHANNEL* c, uint8_t* chunk, const SNDSTRMREQUEST* r) {
    SNDI_printf("SNDSTRMI_parsedata - BAD DATA CHUNK IN REQUEST %i, RELEASED.\n", r->handle);
    ReleaseChunk(c, chunk);
}

// A data chunk: one packet of the current request.
void ParseData(SNDSTRMCHANNEL* c, int32_t index, uint8_t* chunk) {
    // The chunk holds its identifier at byte 0, its size at 4, the frame count at 8 and one data
    // offset per channel from 12 on. The sample data follows that table, which ends at byte 20 for
    // two channels.
    SNDSTRMREQUEST* r = c->currentreq;
    const uint32_t size = Load32(chunk + 4, false) & kSizeMask;
    const int32_t n = Channels(c->current);
    const uint32_t table = 12 + 4 * static_cast<uint32_t>(n);
    // No request is current before the first header or after a dropped one, so the data has
    // nothing to belong to.
    if (r == nullptr || n < 1) {
        ReleaseChunk(c, chunk);
        return;
    }
    if (size < table) {
        RefuseChunk(c, chunk, r);
        return;
    }
    const bool be = r->bigendian != 0;
    // Bit 31 is cleared because the packet's frame word uses it for the continuation flag set
    // below.
    const uint32_t frames = Load32(chunk + 8, be) & 0x7FFFFFFF;
    if (frames == 0) {
        ReleaseChunk(c, chunk);
        return;
    }
    // Every channel's data must lie inside the chunk, and the request's
    // frames within its header's count, before any of it plays.
    const int64_t bytes = DataBytes(c->current.rep, frames);
    SNDPACKET packet{};
    // Summed in 64 bits so it can't wrap. With a total of 1000, 600 frames played and 300 waiting,
    // a chunk of 128 would reach 1028 and is refused.
    if (uint64_t{r->framesplayed} + r->framessubmitted + frames > r->totalframes) {
        RefuseChunk(c, chunk, r);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        // Offsets count from the end of the table, so in a stereo chunk offset 0 means byte 20.
        // The 64-bit sum keeps a huge offset from wrapping back inside the chunk.
        const uint64_t start = uint64_t{table} + Load32(chunk + 12 + 4 * k, be);
        const uint64_t end = start + static_cast<uint64_t>(bytes < 0 ? 0 : bytes);
        if (end > size) {
            RefuseChunk(c, chunk, r);
            return;
        }
        packet.psamples[k] = chunk + start;
    }
    // The release callback trusts the channel number in the handle, so it is checked before the
    // handle is written into the chunk.
    if ((r->handle & kHandleChannelMask) != index)
        SNDI_ABORT("SNDSTRMI_parsedata - INVALID SNDREQUESTHANDLE %i.\n", r->handle);
    // The release callback finds the chunk from its first channel's data: its
    // offset from the streamer's base sits in the 4 bytes before that data,
    // the request handle over the chunk's identifier.
    const auto base = reinterpret_cast<uintptr_t>(c->streamer);
    // Just 4 bytes are available for the way back to the chunk, so a distance from the streamer's
    // base is stored instead of a pointer, and it has to fit 32 bits.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(chunk) - base;
    if (reinterpret_cast<uintptr_t>(chunk) < base || offset > UINT32_MAX)
        SNDI_ABORT("SNDSTRMI_parsedata - CHUNK OUTSIDE ITS STREAM.\n");
    // These bytes may be part of the offset table: in a stereo chunk with offset 0 they are bytes
    // 16 to 19, the second channel's offset. The stores must therefore come after the loop that
    // reads all offsets.
    Store32(const_cast<uint8_t*>(static_cast<const uint8_t*>(packet.psamples[0])) - 4, static_cast<uint32_t>(offset));
    Store32(chunk, static_cast<uint32_t>(r->handle));
    // FramesCallback takes played frames out of this count again, so it covers what has been
    // handed to the player and not yet reported as played.
    r->framessubmitted += frames;
    // A request's first packet goes without the flag and so doesn't count as a continuation of the
    // packet before it; all later ones carry it.
    packet.numframes = frames | (r->firstsubmitted ? SNDPKTPLAY_FLAG : 0u);
    // ServiceChannel limits its pass to the free ring slots, so a refusal here is treated as
    // fatal.
    const int32_t result = SNDPKTPLAY_submit(c->player, &packet);
    if (result < 0) SNDI_ABORT("SNDSTRMI_parsedata - ERROR %i SUBMITTING PACKET.\n", result);
    r->firstsubmitted = 1;
}

// Undoes what ParseData stored: the word before the first channel's data leads to the chunk, and
// the chunk's first word holds the request handle. It runs as the player's callback and is also
// called directly by ReleaseUnplayed.
void ReleaseCallback(const void* samples, uintptr_t context) {
    const auto index = static_cast<int32_t>(context);
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(index);
    if (c == nullptr) SNDI_ABORT("SNDSTRMI_releasecallback - INVALID SNDREQUESTHANDLE %i.\n", index);
    const uint8_t* data = static_cast<const uint8_t*>(samples);
    auto* chunk = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(c->streamer) + Load32(data - 4, false));
    const auto handle = static_cast<int32_t>(Load32(chunk, false));
    // Just the channel part of the handle is checked, so it doesn't matter whether the request
    // itself is still queued.
    if (SNDSTRMI_channel(handle & kHandleChannelMask) != c)
        SNDI_ABORT("SNDSTRMI_releasecallback - INVALID SNDREQUESTHANDLE %i.\n", handle);
    ReleaseChunk(c, chunk);
}

// Charges played frames to the queue in order. If 500 frames are reported and the head has its
// last 300 waiting, those 300 finish and remove it, and the other 200 go to the next request.
void FramesCallback(int32_t, int32_t frames, uintptr_t context) {
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(static_cast<int32_t>(context));
    if (c == nullptr) SNDI_ABORT("SNDSTRMI_framescallback - COULDN'T FIND CHANNEL.\n");
    for (int32_t round = 0; frames > 0; ++round) {
        // Looked up afresh each round because a finished head is removed below. With no request
        // left, the rest of the report is dropped.
        SNDSTRMREQUEST* r = First(c);
        if (r == nullptr) return;
        if (round >= kStuckRounds) {
            SNDI_printf("[SNDSTRMI_framescallback] STUCK IN LOOP, RESETTING.\n");
            RemoveRequest(r->handle);
            return;
        }
        const int32_t take = static_cast<int32_t>(
            static_cast<uint32_t>(frames) < r->framessubmitted ? static_cast<uint32_t>(frames) : r->framessubmitted);
        // Frames were reported as played although the head request has none waiting, so the two
        // counts no longer agree.
        if (take <= 0) SNDI_ABORT("SNDSTRMI_framescallback - NUMFRAMES <= 0.\n");
        r->framesplayed += static_cast<uint32_t>(take);
        r->framessubmitted -= static_cast<uint32_t>(take);
        frames -= take;
        if (static_cast<int32_t>(r->totalframes) <= 0) SNDI_ABORT("SNDSTRMI_framescallback - totalframes <= 0.\n");
        if (r->framesplayed >= r->totalframes) RemoveRequest(r->handle);
    }
}

// Chunks still waiting in the packet ring go back to the streamer; a purged
// channel would otherwise keep them from it for good.
void ReleaseUnplayed(int32_t index) {
    SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(SNDSTRMI_channel(index)->player);
    // Identifiers are unsigned and compared for inequality, so the walk also works when they pass
    // 2^32.
    for (uint32_t id = p->completed; id != p->submitted; ++id) {
        // Ring position of each waiting packet. With 8 slots, a complete index of 6 and three
        // packets waiting, the slots are 6, 7 and 0.
        const uint32_t at = (static_cast<uint32_t>(p->completeindex) + (id - p->completed)) % p->capacity;
        ReleaseCallback(p->ring[at].samples[0], static_cast<uintptr_t>(index));
    }
    // Marks the ring as empty, so a second purge gives nothing back twice.
    p->completed = p->submitted;
}

// A rate of 0 in the current format means no sound has been started, which ParseHeader and
// SNDSTRM_status test. Just the pending header's copies are freed here; those of the current
// header go with the player's stop.
void ClearFormats(SNDSTRMCHANNEL* c) {
    SNDI_freestrmheader(&c->pendinghdr);
    c->current = c->pending = SNDSTRMFORMAT{};
    c->currenthdr = c->pendinghdr = SNDSTRMHEADER{};
}

// One pass for one channel: finish a pending change of sound, respect the hold, then move chunks
// from the streamer into packets until the ring is full, the streamer has nothing ready or a
// header arrives.
void ServiceChannel(SNDSTRMCHANNEL* c, int32_t index) {
    if (c->queue.count < 1) return;
    if (c->state == 2) {
        // The old sound keeps its voices until its last frame has played, since stopping earlier
        // would cut it off.
        if (SNDPKTPLAY_framesoutstanding(c->player) > 0) return;
        SNDPKTPLAY_stop(c->player);  // frees the old header's time-stretch copies
        // The pending header may take the current one's place just after the stop above, which
        // still needs the old copies.
        MakePendingCurrent(c);
        StartPacketLayer(c);
    }
    if (Held(c)) return;
    int32_t budget = kFirstBudget;
    if (c->state == 1) {
        // One data chunk becomes at most one packet, so the free ring slots bound the pass.
        budget = SNDPKTPLAY_submitspace(c->player);
        if (budget < 1) return;
    }
    while (budget > 0) {
        auto* chunk = static_cast<uint8_t*>(STREAM_get(c->streamer));
        if (chunk == nullptr) return;
        const uint32_t id = Load32(chunk, false);
        if (id == SNDSTRM_DATAID) {
            // A data chunk uses up budget even when ParseData refuses it.
            ParseData(c, index, chunk);
            --budget;
        } else if (id == SNDSTRM_HEADERID) {
            ParseHeader(c, chunk);
            // A header can change the state, the hold and the ring, so the next chunk waits for a
            // new pass that looks at all three again.
            return;
        } else {
            ReleaseChunk(c, chunk);
        }
    }
}

// Shared entry of the control calls: insists that the library is running, then looks the channel
// up. Null means no such channel, and each caller turns that into its own result.
SNDSTRMCHANNEL* Checked(const char* name, int32_t channel) {
    SNDI_CHECKINIT(name);
    return SNDSTRMI_channel(channel);
}

// Lays out the supplied memory as channel record, request records, packet player and, for an own
// streamer, the streamer with its ring. A supplied streamer is used as it is and isn't destroyed
// with the channel. Bad arguments and lack of memory are fatal, so a caller gets a valid channel
// index back.
int32_t Create(STREAM_HANDLE supplied, SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets, void* memory,
               int32_t size) {
    SNDI_CHECKINIT("SNDSTRM_create");
    if (maxrequests < 1 || maxrequests > SNDSTRM_MAXREQUESTS)
        SNDI_ABORT("SNDSTRM_create... - maxrequests OF %i IS OUT OF RANGE. VALID RANGE IS 1..127.\n", maxrequests);
    if (memory == nullptr) SNDI_ABORT("SNDSTRM_create... - pmem WAS NULL.\n");
    if (opts->pitchmult > 0x4000) SNDI_ABORT("SNDSTRM_create... - SNDPLAYOPTS.pitchmult OVER 0x4000 NOT SUPPORTED.\n");
    SNDSYS_entercritical();
    int32_t index = -1;
    // Each channel owns one packet player, so the configured number of players limits the channels
    // too.
    for (int32_t i = 0; i < SNDSTRM_MAXCHANNELS && i < SNDI_opts().maxpacketplayers && index < 0; ++i)
        if (g_strm.channels[i] == nullptr) index = i;
    if (index < 0) SNDI_ABORT("SNDSTRM_create... - NO MORE AVAILABLE STREAM CHANNELS.\n");

    auto* bytes = static_cast<uint8_t*>(memory);
    const int32_t channelBytes = SNDSTRM_getchannelmemsize(maxrequests, packets);
    // The effect bus levels live in the record; their share of the size
    // keeps the streamer's part aligned.
    const size_t recordBytes = sizeof(SNDSTRMCHANNEL) + sizeof(SNDSTRMREQUEST) * static_cast<size_t>(maxrequests);
    const int32_t playerBytes = SNDPKTPLAY_memrequired(packets);
    if (size < channelBytes) SNDI_ABORT("SNDSTRM_create... - INSUFFICIENT AMOUNT OF MEMORY FOR STREAMING.\n");
    auto* c = reinterpret_cast<SNDSTRMCHANNEL*>(bytes);
    std::memset(c, 0, recordBytes);
    c->requests = reinterpret_cast<SNDSTRMREQUEST*>(bytes + sizeof(SNDSTRMCHANNEL));
    c->maxrequests = maxrequests;
    SNDLINKI_init(&c->queue);
    SNDLINKI_init(&c->freelist);
    // All request records start on the free list. Queue moves them from there to the queue, and
    // their number bounds how many requests can wait.
    for (int32_t i = 0; i < maxrequests; ++i) SNDLINKI_pushtail(&c->freelist, &c->requests[i].link);
    // The callbacks get the channel index as their context and look the record up in the module
    // table with it.
    const int32_t player = SNDPKTPLAY_create(ReleaseCallback, FramesCallback, static_cast<uintptr_t>(index),
                                             bytes + recordBytes, playerBytes);
    if (player < 0) {
        SNDI_ABORT("SNDSTRM_create... - FAILED TO CREATE THE STREAM.\n");
    }
    c->player = player;

    uint8_t* streamMemory = bytes + recordBytes + playerBytes;
    // This is slightly more than the size less the channel's bytes, because the bus levels' share
    // counted there isn't used by the record. The check below uses the smaller figure.
    const int64_t remaining = int64_t{size} - (streamMemory - bytes);
    if (supplied != nullptr) {
        c->streamer = supplied;
    } else {
        // The streamer's control block and its smallest ring must both fit:
        // a channel accepted here never stops for want of memory later.
        const int64_t needed = int64_t{STREAM_controlsize(maxrequests + 2, 1, 1)} + STREAM_MIN_RING;
        if (int64_t{size} - channelBytes < needed) {
            // The player is destroyed before stopping, so its slot isn't left taken.
            SNDPKTPLAY_destroy(player);
            SNDI_ABORT("SNDSTRM_create... - INSUFFICIENT AMOUNT OF MEMORY FOR STREAMING.\n");
        }
        c->streamer =
            STREAM_create(maxrequests + 2, 1, 1, streamMemory, static_cast<uint32_t>(remaining > UINT32_MAX ? UINT32_MAX : remaining));
        if (c->streamer == nullptr) {
            SNDPKTPLAY_destroy(player);
            SNDI_ABORT("SNDSTRM_create... - FAILED TO CREATE THE STREAM.\n");
        }
        c->ownstreamer = 1;
    }
    c->serial = 0;
    // Must be set before the purge below, which would stop the player for any handle of 0 or more.
    c->voice = -1;
    // A copy, because later control calls change these options and each start of the packet layer
    // uses them again.
    c->opts = *opts;
    for (float& level : c->fxlevels) level = static_cast<float>(opts->fxlevel0) / 127.0f;
    for (int32_t s = 0; s < SNDSTRM_SLOTS; ++s) {
        // Levels from 0 to 127 become 0.0 to 1.0: 127 gives 1.0 and 64 about 0.504.
        c->slots[s].volume = static_cast<float>(opts->vol) / 127.0f;
        c->slots[s].azimuth = SNDSTRM_DEFAULTAZIMUTH;
        c->slots[s].absolute = 0;
        c->slots[s].channel = static_cast<uint8_t>(s);
    }
    c->defaultazimuths = 1;
    // Tested before the channel is entered in the table, so the service is registered once however
    // many channels follow.
    if (Count() == 0) {
        iSNDserveraddclient(SNDSTRMI_service);
        g_strm.hooked = true;
    }
    // From here the channel can be found by index, which both the greedy level and the purge below
    // rely on.
    g_strm.channels[index] = c;
    if (c->ownstreamer && SNDSTRM_setgreedylevel(index, STREAM_buffersize(c->streamer) / 3) < 0)
        SNDI_ABORT("SNDSTRM_create - FAILED TO SET GREEDY LEVEL.\n");
    // Brings the new channel into the same empty state a purge leaves: no request, state 0 and
    // cleared formats.
    SNDSTRM_purge(index);
    SNDSYS_leavecritical();
    return index;
}

// Ties a streamer request to a request record at the tail of the queue. The caller has already
// found a free record through QueueChannel, so the pop below has one to take.
int32_t Queue(const char* name, int32_t channel, int32_t hold, uint32_t id) {
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(channel);
    // Identifier 0 is taken as a refusal by the streamer: no record is used and the caller gets
    // -1.
    if (id == 0) return -1;
    SNDSYS_entercritical();
    auto* r = reinterpret_cast<SNDSTRMREQUEST*>(SNDLINKI_pop(&c->freelist));
    std::memset(r, 0, sizeof *r);
    SNDLINKI_pushtail(&c->queue, &r->link);
    r->streamrequest = id;
    c->serial += kSerialStep;
    // Past 0x7FFFFFFF the serial starts again at 0, which keeps handles from turning negative;
    // negative values are reserved for errors.
    if (static_cast<int32_t>(c->serial) < 0) c->serial = 0;
    r->handle = static_cast<int32_t>(c->serial) | channel;
    if (r->handle < 0) SNDI_ABORT("%s - sndrequesthandle < 0 (%i %i).\n", name, r->handle, channel);
    r->hold = hold;
    SNDSYS_leavecritical();
    return r->handle;
}

// The channel for a queue operation: -8 or -13 in `result` when refused.
SNDSTRMCHANNEL* QueueChannel(const char* name, int32_t channel, int32_t* result) {
    // Runs before the streamer is asked for anything, so a full queue can't leave a streamer
    // request that no record here knows of.
    SNDI_CHECKINIT(name);
    SNDI_CHECKOUTSIDE(name);
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(channel);
    *result = c == nullptr ? SNDERR_BADVOICE : c->freelist.count == 0 ? SNDERR_RINGFULL : 0;
    return *result == 0 ? c : nullptr;
}

}  // namespace

// ------------------------------------------------------------ channels

SNDSTRMCHANNEL* SNDSTRMI_channel(int32_t channel) {
    if (channel < 0 || channel >= SNDSTRM_MAXCHANNELS) return nullptr;
    return g_strm.channels[channel];
}

// Bytes per second over all channels. The factor is bytes per sample in 1/256 units, so
// representation 8 with 512 means 2 bytes: 48000 * 2 channels * 512 / 256 = 192000. A
// representation not listed is fatal.
int32_t SNDSTRMI_calcdatarate(const SNDSTRMFORMAT* f) {
    int32_t factor = 0;
    switch (f->rep) {
    case 20: factor = 144; break;
    case 10: factor = 136; break;
    case 4: factor = 51; break;
    case 22: factor = 102; break;
    case 8: factor = 512; break;
    case 16:
    case 23: return f->channels * 8;
    default: SNDI_ABORT("SNDSTRMI_calcdatarate - UNRECOGNIZED SAMPLE REPRESENTATION %i.\n", f->rep);
    }
    // Multiplied in 64 bits, since rate, channels and factor together can exceed 32.
    return static_cast<int32_t>((int64_t{f->rate} * f->channels * factor) >> 8);
}

// Covers the channel record, its requests and the packet player, which is all a channel on a
// supplied streamer needs.
int32_t SNDSTRM_getchannelmemsize(int32_t maxrequests, int32_t packets) {
    return static_cast<int32_t>(sizeof(SNDSTRMCHANNEL) + 4 * SNDFX_BUSES +
                                sizeof(SNDSTRMREQUEST) * static_cast<size_t>(maxrequests)) +
           SNDPKTPLAY_memrequired(packets);
}

// Adds the own streamer's control block but not its ring. An owner must add the ring's bytes on
// top, at least STREAM_MIN_RING, or SNDSTRM_create stops.
int32_t SNDSTRM_getmemsize(int32_t maxrequests, int32_t packets) {
    return SNDSTRM_getchannelmemsize(maxrequests, packets) +
           static_cast<int32_t>(STREAM_controlsize(maxrequests + 2, 1, 1));
}

int32_t SNDSTRM_create(SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets, void* memory, int32_t size) {
    return Create(nullptr, opts, maxrequests, packets, memory, size);
}

int32_t SNDSTRM_createonstream(STREAM_HANDLE streamer, SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets,
                               void* memory, int32_t size) {
    return Create(streamer, opts, maxrequests, packets, memory, size);
}

int32_t SNDSTRM_destroy(int32_t channel) {
    SNDI_CHECKINIT("SNDSTRM_destroy");
    SNDI_CHECKOUTSIDE("SNDSTRM_destroy");
    SNDSTRMCHANNEL* c = SNDSTRMI_channel(channel);
    if (c == nullptr) return SNDERR_BADVOICE;
    SNDSYS_entercritical();
    // The purge comes first because waiting chunks can go back just while both the player and the
    // streamer still exist.
    SNDSTRM_purge(channel);
    // The channel is still in the table here, so a count of 1 means that it is the last one and
    // the service can be unhooked.
    if (Count() == 1) {
        iSNDserverremoveclient(SNDSTRMI_service);
        g_strm.hooked = false;
    }
    SNDPKTPLAY_destroy(c->player);
    g_strm.channels[channel] = nullptr;
    SNDSYS_leavecritical();
    // The record lies in the owner's memory and stays readable after its table entry is cleared.
    // The streamer is destroyed outside the critical section, and just when the channel created
    // it.
    if (c->ownstreamer) STREAM_destroy(c->streamer);
    return 0;
}

void SNDSTRMI_destroyall() {
    for (int32_t i = 0; i < SNDSTRM_MAXCHANNELS; ++i)
        if (g_strm.channels[i] != nullptr) SNDSTRM_destroy(i);
}

// Destroys what is left when channels still exist, then clears the table, so the library can be
// started again from nothing.
void SNDI_restorestreams() {
    if (g_strm.hooked) SNDSTRMI_destroyall();
    g_strm = StreamModule{};
}

void SNDSTRMI_resetfortests() { g_strm = StreamModule{}; }

int32_t SNDSTRM_queuefile(int32_t channel, int32_t hold, const char* name, int32_t offset) {
    int32_t result = 0;
    SNDSTRMCHANNEL* c = QueueChannel("SNDSTRM_queuefile", channel, &result);
    if (c == nullptr) return result;
    // The file is queued with the streamer first; the identifier it returns becomes part of the
    // request record.
    return Queue("SNDSTRMI_queue", channel, hold,
                 STREAM_queuefile(c->streamer, name, static_cast<uint32_t>(offset), SNDSTRM_ENDID));
}

int32_t SNDSTRM_queuemem(int32_t channel, int32_t hold, const void* memory, int32_t offset) {
    int32_t result = 0;
    SNDSTRMCHANNEL* c = QueueChannel("SNDSTRM_queuemem", channel, &result);
    if (c == nullptr) return result;
    return Queue("SNDSTRMI_queue", channel, hold,
                 STREAM_queuemem(c->streamer, static_cast<const uint8_t*>(memory) + offset, 0, SNDSTRM_ENDID));
}

// For a request the caller has already queued with the streamer itself, as the owner of a supplied
// streamer does. An identifier of 0 gives -1.
int32_t SNDSTRM_queuerequest(int32_t channel, int32_t hold, uint32_t streamrequest) {
    int32_t result = 0;
    if (QueueChannel("SNDSTRM_queuerequest", channel, &result) == nullptr) return result;
    return Queue("SNDSTRMI_queue", channel, hold, streamrequest);
}

// Empties the channel but keeps it usable: the sound stops, all requests are dropped, and volumes,
// azimuths and options stay as they were set.
int32_t SNDSTRM_purge(int32_t channel) {
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_purge", channel);
    if (c == nullptr) return SNDERR_BADVOICE;
    SNDSYS_entercritical();
    if (c->voice >= 0) {
        SNDPKTPLAY_stop(c->player);
        c->voice = -1;
    }
    // Done after the stop, so the voices no longer read the chunks, and before the own streamer is
    // killed, so it still gets them back.
    ReleaseUnplayed(channel);
    if (c->ownstreamer) STREAM_kill(c->streamer);
    while (SNDLINKNODE* node = SNDLINKI_pop(&c->queue)) SNDLINKI_pushtail(&c->freelist, node);
    // All records are on the free list by now, so a kept pointer would name one that may be given
    // to another request.
    c->currentreq = nullptr;
    c->state = 0;
    ClearFormats(c);
    SNDSYS_leavecritical();
    return 0;
}

// Called by the server once Create has registered it; gives every open channel one pass inside the
// critical section.
void SNDSTRMI_service() {
    SNDSYS_entercritical();
    for (int32_t i = 0; i < SNDSTRM_MAXCHANNELS; ++i)
        if (SNDSTRMCHANNEL* c = g_strm.channels[i]) ServiceChannel(c, i);
    SNDSYS_leavecritical();
}

// ------------------------------------------------------------- status

int32_t SNDSTRM_status(int32_t channel, SNDSTRMSTATUS* status) {
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_status", channel);
    SNDI_CHECKINSIDE("SNDSTRM_status");
    *status = SNDSTRMSTATUS{};
    if (c == nullptr) return SNDERR_BADVOICE;
    status->requests = static_cast<uint32_t>(c->queue.count);
    const SNDSTRMREQUEST* first = First(c);
    if (first == nullptr) return 0;
    status->firsthandle = first->handle;
    if (c->current.rate != 0 && c->voice >= 0) {
        // Preferred source of the time: frames handed to the player and not yet played.
        const int32_t frames = SNDPKTPLAY_framesoutstanding(c->player);
        // The cast makes a negative count huge, so this catches that as well.
        if (static_cast<uint32_t>(frames) > kMaxBuffered)
            SNDI_ABORT("SNDSTRM_status - TOO MUCH BUFFERED, MATH OVERFLOW.\n");
        // 24000 frames outstanding at a rate of 48000 give 500 milliseconds.
        status->milliseconds = static_cast<uint32_t>(uint64_t(frames) * 1000 / c->current.rate);
    }
    // Nothing is waiting in the player, so the time is estimated from the bytes ready in the
    // streamer and the first request's data rate.
    if (status->milliseconds == 0 && first->datarate > 0) {
        const uint32_t table = STREAM_gettable(c->streamer);
        status->milliseconds =
            static_cast<uint32_t>(uint64_t{table < kMaxBuffered ? table : kMaxBuffered} * 1000 / first->datarate);
    }
    return 0;
}

// State 0 means queued with nothing submitted, 1 submitted but behind another request, 2 at the
// head of the queue, and 3 no longer queued. The times are filled in for states 1 and 2.
int32_t SNDSTRM_requeststatus(int32_t request, SNDSTRMREQUESTSTATUS* status) {
    SNDI_CHECKINIT("SNDSTRM_requeststatus");
    SNDI_CHECKINSIDE("SNDSTRM_requeststatus");
    *status = SNDSTRMREQUESTSTATUS{};
    if (request < 0) return SNDERR_BADVOICE;
    const SNDSTRMCHANNEL* c = SNDSTRMI_channel(request & kHandleChannelMask);
    if (c == nullptr) return SNDERR_BADVOICE;
    const SNDSTRMREQUEST* r = FindRequest(c, request);
    if (r == nullptr) {
        // Handles aren't remembered after their request leaves the queue, so a finished, a dropped
        // and a purged request all answer the same way.
        status->state = 3;
        return 0;
    }
    if (!r->firstsubmitted) return 0;
    const bool playing = r == First(c);
    status->state = playing ? 2 : 1;
    // The head request plays in the current format; one behind it has been measured against the
    // header parsed last.
    const uint32_t rate = playing ? c->current.rate : c->pending.rate;
    auto ms = [rate](uint32_t frames) {
        return rate == 0 ? 0u : static_cast<uint32_t>(std::lround(frames * (1000.0 / rate)));
    };
    status->played = ms(r->framesplayed);
    // The guard keeps the unsigned difference from wrapping when played frames exceed the total.
    status->left = ms(r->totalframes > r->framesplayed ? r->totalframes - r->framesplayed : 0);
    status->submitted = ms(r->framessubmitted);
    return 0;
}

// ------------------------------------------------------------ controls

int32_t SNDSTRM_setvol(int32_t channel, int32_t source, float volume) {
    // Source -1 addresses all slots. The value is kept in the slots whether or not a sound is
    // playing, and StartPacketLayer applies it to the voices of later sounds.
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_setvol", channel);
    SNDI_CHECKINSIDE("SNDSTRM_setvol");
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        SNDI_ABORT("SNDSTRM_setvol - VOLUME OF %f IS OUT OF RANGE.\n", static_cast<double>(volume));
    if (source < -1 || source >= SNDSTRM_SLOTS)
        SNDI_ABORT("SNDSTRM_setvol - SOURCE CHANNEL OF %i IS OUT OF RANGE.\n", source);
    if (c == nullptr) return SNDERR_BADVOICE;
    for (int32_t s = 0; s < SNDSTRM_SLOTS; ++s)
        if (source == -1 || source == s) c->slots[s].volume = volume;
    const int32_t primary = SNDVOICEI_getvoice(c->voice);
    if (primary < 0) return 0;
    const SNDVOICE& head = g_snd.voices[primary];
    const int32_t n = Channels(c->current);
    if (source >= 0) {
        // A slot the current layout doesn't use has no voice: source 0 of a stereo sound changes
        // the stored volume and nothing audible.
        const int32_t i = kVoiceOfSlot[n][source];
        if (i >= 0 && i < head.channelcount) ApplyVolume(head.channelvoices[i], volume);
        return 0;
    }
    for (int32_t i = 0; i < head.channelcount; ++i) ApplyVolume(head.channelvoices[i], volume);
    return 0;
}

int32_t SNDSTRM_pitchmult(int32_t channel, int32_t multiplier) {
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_pitchmult", channel);
    SNDI_CHECKINSIDE("SNDSTRM_pitchmult");
    if (multiplier < 0) SNDI_ABORT("SNDSTRM_pitchmult - PITCHMULT OF %i IS OUT OF RANGE.\n", multiplier);
    // Too large a value is clamped with a warning here, while SNDSTRM_create stops on the same
    // limit.
    if (multiplier > 0x4000) {
        SNDI_printf("[SNDSTRM_pitchmult] Warning - PITCHMULT OF %i IS OUT OF RANGE, CLAMPING TO 16384.\n", multiplier);
        multiplier = 0x4000;
    }
    if (c == nullptr) return SNDERR_BADVOICE;
    // Kept for the next start of the packet layer; the call below changes a sound that is already
    // playing.
    c->opts.pitchmult = static_cast<uint16_t>(multiplier);
    if (SNDVOICEI_getvoice(c->voice) >= 0) SNDpitchmult(c->voice, multiplier);
    return 0;
}

int32_t SNDSTRM_setazimuth(int32_t channel, int32_t source, float azimuth) {
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_setazimuth", channel);
    SNDI_CHECKINSIDE("SNDSTRM_setazimuth");
    const bool isDefault = azimuth == SNDSTRM_DEFAULTAZIMUTH;
    if (!isDefault && !(azimuth >= 0.0f && azimuth <= 360.0f))
        SNDI_ABORT("SNDSTRM_setazimuth - AZIMUTH OF %f IS OUT OF RANGE.\n", static_cast<double>(azimuth));
    if (source < -1 || source >= SNDSTRM_SLOTS)
        SNDI_ABORT("SNDSTRM_setazimuth - SOURCE CHANNEL OF %i IS OUT OF RANGE.\n", source);
    if (source == kLfeSlot) SNDI_ABORT("SNDSTRM_setazimuth - THE LFE CHANNEL CANNOT BE PANNED.\n");
    if (c == nullptr) return SNDERR_BADVOICE;
    // Set back to 1 nowhere but in Create, so from now on every new sound has its azimuths set
    // explicitly, even if the default value is passed here.
    c->defaultazimuths = 0;
    for (int32_t s = 0; s < SNDSTRM_SLOTS; ++s) {
        if (source != -1 && source != s) continue;
        c->slots[s].azimuth = azimuth;
        // An angle for one named source is that source's own direction. An angle for all sources
        // turns the whole layout, with each voice keeping its relative place.
        c->slots[s].absolute = source != -1 && !isDefault ? 1 : 0;
    }
    const int32_t primary = SNDVOICEI_getvoice(c->voice);
    if (primary < 0) return 0;
    // Comes before the loop because VoiceAzimuth reads the default for a slot that has no angle of
    // its own.
    Snd::Util::SetDefaultAzimuths(primary);
    const SNDVOICE& head = g_snd.voices[primary];
    const int32_t n = Channels(c->current);
    for (int32_t i = 0; i < head.channelcount; ++i) {
        // With a single source, the other voices keep the azimuth they have.
        if (source >= 0 && kVoiceOfSlot[n][source] != i) continue;
        g_snd.voices[head.channelvoices[i]].azimuth = VoiceAzimuth(c, primary, i);
    }
    Snd::Hal::SetPan(primary);
    return 0;
}

int32_t SNDSTRM_modifyhold(int32_t request, int32_t hold) {
    SNDI_CHECKINIT("SNDSTRM_modifyhold");
    SNDSYS_entercritical();
    // A negative request is refused before masking, since its low byte could still look like a
    // valid channel.
    const SNDSTRMCHANNEL* c = request < 0 ? nullptr : SNDSTRMI_channel(request & kHandleChannelMask);
    SNDSTRMREQUEST* r = c != nullptr ? FindRequest(c, request) : nullptr;
    // Takes effect at the next service pass: 0 lets the request go on, a positive value is a time
    // in milliseconds to gather, and a negative one holds it until the next change.
    if (r != nullptr) r->hold = static_cast<int16_t>(hold);
    SNDSYS_leavecritical();
    return r != nullptr ? 0 : SNDERR_BADVOICE;
}

int32_t SNDSTRM_setgreedylevel(int32_t channel, uint32_t level) {
    SNDSTRMCHANNEL* c = Checked("SNDSTRM_setgreedylevel", channel);
    if (c == nullptr) return SNDERR_BADVOICE;
    STREAM_setgreedylevel(c->streamer, level);
    return 0;
}

int32_t SNDSTRM_sync() {
    if (!Snd::System::IsInitialized()) return 0;
    // Taking and leaving the critical section waits for a thread that is inside it, so a service
    // pass under way has ended when this returns.
    SNDSYS_entercritical();
    SNDSYS_leavecritical();
    return 0;
}

// ------------------------------------------------- stream voice controls

int32_t SNDSTRM_getprogvol(int32_t channel) {
    SNDVOICEI_checkpublic("SNDSTRM_getprogvol");
    const SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    const int32_t vol = SNDCTRL_getprogvol(s->voice);
    if (vol >= 0) return vol;
    // Without a playing voice the answer comes from slot 0, scaled back to 0..127: a stored volume
    // of 0.5 gives 63.5, rounded to 64.
    return static_cast<int32_t>(std::lround(s->slots[0].volume * 127.0f));
}

int32_t SNDSTRM_drylevel(int32_t channel, int32_t level) {
    SNDVOICEI_checkpublic("SNDSTRM_drylevel");
    if (level < 0 || level > 127) SNDI_ABORT("SNDSTRM_drylevel - LEVEL OF %i IS OUT OF RANGE.\n", level);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    // Kept in the options so that sounds started later get the same level.
    s->opts.drylevel = static_cast<int8_t>(level);
    SNDCTRL_drylevel(s->voice, level);
    return 0;
}

int32_t SNDSTRM_fxlevel(int32_t channel, int32_t bus, int32_t level) {
    SNDVOICEI_checkpublic("SNDSTRM_fxlevel");
    if (bus < 0 || bus >= SNDFX_BUSES) SNDI_ABORT("SNDSTRM_fxlevel - BUS OF %i OUT OF RANGE.\n", bus);
    if (level < 0 || level > 127) SNDI_ABORT("SNDSTRM_fxlevel - LEVEL OF %i IS OUT OF RANGE.\n", level);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    // Stored as a fraction in the channel, from where StartPacketLayer copies it into the voices
    // of each new sound.
    s->fxlevels[bus] = static_cast<float>(level) / 127.0f;
    const int32_t primary = SNDVOICEI_getvoice(s->voice);
    if (primary >= 0) {
        const SNDVOICE& p = g_snd.voices[primary];
        // Each voice of a multichannel sound holds its own bus levels, so all of them are updated
        // and not just the primary.
        for (int32_t i = 0; i < p.channelcount && i < SNDVOICE_MAXCHANNELS; ++i)
            g_snd.voices[p.channelvoices[i]].fxlevels[bus] = s->fxlevels[bus];
    }
    SNDfxlevel(s->voice, bus, level);
    return 0;
}

int32_t SNDSTRM_timemult(int32_t channel, int32_t multiplier) {
    SNDVOICEI_checkpublic("SNDSTRM_timemult");
    multiplier = SNDVOICEI_clamptimemult(
        multiplier, "[SNDSTRM_timemult] Warning - timeMult of %i out of range, clamping to %i.\n", false);
    SNDSTRMCHANNEL* s = SNDSTRMI_channel(channel);
    if (s == nullptr) return SNDERR_BADVOICE;
    // The clamped value is what gets stored, so a later start uses the same multiplier as the
    // sound playing now.
    s->opts.timemult = static_cast<uint16_t>(multiplier);
    SNDCTRL_timemult(s->voice, multiplier);
    return 0;
}
