// Banks: the bank list, addition with the whole-bank check, removal, the tag
// stream reader and the timbre parser.
#include "audio/snd/cmn/sndbank.h"

#include <cstring>

#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/mix/timestretch.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

// Tags index the arrays in TagValues directly, so this must stay above the highest stored tag.
// Tags 43..127 have slots too, but SNDI_parsetimbre steps over them without storing anything.
constexpr int32_t kTagCount = 174;
constexpr int32_t kLowTags = 43;     // tags below are read
constexpr int32_t kHighFirst = 128;  // tags 128..173 are read
constexpr uint32_t kCurveBytes = 128;
constexpr uint32_t kSegmentBytes = 8;
// These four tables are indexed by channel. The tag numbers do not run on from one channel to the
// next, so they are looked up and not computed: channel 2 has its data tag at 148, not 138.
constexpr int32_t kDataTags[SNDVOICE_MAXCHANNELS] = {136, 137, 148, 149, 162, 163};
constexpr int32_t kAuxTags[SNDVOICE_MAXCHANNELS] = {26, 38, 39, 40, 41, 42};
constexpr int32_t kStretchTags[SNDVOICE_MAXCHANNELS] = {152, 153, 154, 155, 164, 165};
constexpr int32_t kAzimuthTags[SNDVOICE_MAXCHANNELS] = {156, 157, 158, 159, 166, 167};

// Reading byte by byte works at any alignment and on any host byte order. The bank header and slot
// table are little-endian, while the long lengths in the tag stream are big-endian.
uint32_t LoadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t LoadLe32(const uint8_t* p) { return LoadLe16(p) | (LoadLe16(p + 2) << 16); }
uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

SNDBANKENTRY* Entries() { return reinterpret_cast<SNDBANKENTRY*>(g_snd.bankList); }
// Without a bank list the answer is 0, so loops over the banks do nothing and SNDBANKI_entry turns
// down every handle before Entries() is dereferenced.
int32_t MaxBanks() { return g_snd.bankList == nullptr ? 0 : SNDI_opts().maxbanks; }

// What a timbre's tags said: number and payload of the last of each.
struct TagValues {
    // Holds the default until the tag turns up, so it cannot tell whether the tag was present. A
    // null payload is what marks an absent tag.
    int32_t number[kTagCount];
    const uint8_t* payload[kTagCount];
};

void SetDefaults(TagValues* t) {
    std::memset(t, 0, sizeof(*t));
    // Tags not listed default to 0. A timbre without tags 1 to 4 therefore covers velocities
    // 0..127 and keys 0..127, one without tag 130 has one channel, and one without tag 135 has
    // loopend -1, which CheckTimbre takes as no loop.
    const struct {
        int32_t tag;
        int32_t value;
    } defaults[] = {{128, 2},  {130, 1},  {2, 127}, {4, 127},    {7, 60},   {8, -1},   {9, 1},   {12, 64},
                    {160, 8}, {14, 127}, {28, 127}, {37, 1}, {132, 24000}, {134, -1}, {135, -1}};
    for (const auto& d : defaults) t->number[d.tag] = d.value;
}

// The address `number` bytes past a tag's payload when `bytes` from it lie
// inside the cursor's block; null for an absent tag. False when outside.
bool Resolve(const SNDTAGCURSOR& c, const TagValues& t, int32_t tag, uint32_t bytes, const uint8_t** out) {
    *out = nullptr;
    if (t.payload[tag] == nullptr) return true;
    // The number is a signed distance from the payload itself, not from the start of the bank.
    // With the payload at byte 100, a number of 40 and 128 bytes wanted, the table covers bytes
    // 140..267. The 64-bit sum cannot wrap, whatever the number.
    const int64_t offset = static_cast<int64_t>(t.payload[tag] - c.base) + t.number[tag];
    if (offset < 0 || offset + static_cast<int64_t>(bytes) > c.end - c.base) return false;
    *out = c.base + offset;
    return true;
}

void Report(const char* name, int32_t patch, const char* what, int32_t tag) {
    // The library's own texts end their sentence; ours do not.
    const size_t length = std::strlen(what);
    // An empty text also gets a full stop, because the length test comes before the look at its
    // last character.
    const char* stop = length > 0 && what[length - 1] == '.' ? "" : ".";
    if (tag >= 0)
        SNDI_printf("[%s] Bank refused: patch %i, tag %i: %s%s\n", name, patch, tag, what, stop);
    else
        SNDI_printf("[%s] Bank refused: patch %i: %s%s\n", name, patch, what, stop);
}

// The first channel of the timbre that carries time-stretch data, or -1.
int32_t FirstStretched(const SNDTIMBRE& t) {
    // The second bound keeps the index inside the six-element array even for a timbre whose
    // channel count has not been checked.
    for (int32_t ch = 0; ch < t.channels && ch < SNDVOICE_MAXCHANNELS; ++ch)
        if (t.stretchdata[ch] != nullptr) return ch;
    return -1;
}

// Everything play will read of a timbre lies inside the bank and holds values
// that play can use. Answers the reason, or null.
const char* CheckTimbre(const SNDTIMBRE& t, const uint8_t* bank, uint32_t size, int32_t* tag) {
    *tag = -1;
    // This comes first because the later steps index per-channel arrays by this count. The field
    // is a signed byte, so a tag value of 130 arrives here as -126 and is refused as well.
    if (t.channels < 1 || t.channels > SNDVOICE_MAXCHANNELS) {
        *tag = 130;
        return "channel count outside 1..6";
    }
    // A format only the mixer decodes plays when the timbre asks for the
    // mixer alone: a hardware voice could not play it.
    const bool mixerOnly = (t.rendermode & SNDPLAYLOC_MASK) == SNDPLAYLOC_MAINCPU && MIX_playsrep(t.samplerep);
    if (t.samplerep != SNDBANK_PCM16 && t.samplerep != SNDBANK_ADPCM && !mixerOnly) {
        *tag = 160;
        return "sample representation not playable from a bank";
    }
    if (t.framecount <= 0) {
        *tag = 133;
        return "no sample frames";
    }
    // The rate was cut to 16 bits by the parser, so a tag value of 65536 also arrives as 0 and is
    // refused here.
    if (t.samplerate == 0) {
        *tag = 132;
        return "sample rate of 0";
    }
    if (t.initenvlevel > 127) {
        *tag = 28;
        return "initial envelope level above 127";
    }
    // The count is read as unsigned and 0 is raised to 1, exactly as SNDI_parsetimbre does when it
    // sizes the envelope table. The two must agree, or this loop would read segments whose bytes
    // were never bounds-checked.
    const int32_t segments = static_cast<uint8_t>(t.envsegments) < 1 ? 1 : static_cast<uint8_t>(t.envsegments);
    for (int32_t s = 0; s < segments; ++s) {
        int32_t duration = 0;
        int32_t level = 0;
        SNDVOICEI_envsegment(t.envelope, s, &duration, &level);
        *tag = 25;
        if (s == 0 && duration == 0) return "first envelope segment has no duration";
        if (level < 0 || level > 127) return "envelope level outside 0..127";
    }
    *tag = 29;
    // The table is read as signed bytes, so a stored byte of 128 or more counts as negative. The
    // parser leaves the pointer null when the length is 0.
    for (int32_t i = 0; t.vollfo != nullptr && i < t.vollfolength; ++i)
        if (t.vollfo[i] < 0) return "negative volume LFO level";
    *tag = 18;
    for (uint32_t i = 0; t.volcurve != nullptr && i < kCurveBytes; ++i)
        if (t.volcurve[i] < 0) return "negative volume curve level";
    uint32_t bytes = 0;
    // False for a representation whose size does not follow from its frames. `bytes` then stays 0,
    // and the loop region below is not compared with it.
    const bool sized = SNDI_samplebytes(t.samplerep, t.framecount, &bytes);
    // The bank is not in the list yet, so a temporary entry stands for it. With the bank itself as
    // sample base, the channels' data offsets count from the bank's first byte.
    const SNDBANKENTRY entry{bank, size, 0};
    *tag = kDataTags[0];
    if (!SNDBANKI_samplesinside(&t, bank, &entry)) return "sample data outside the bank";
    if (t.loopend > 0) {
        *tag = 134;
        // loopend is the last frame played, not one past it, so it has to be below framecount: a
        // sample of 100 frames can loop up to frame 99 at most.
        if (t.loopstart < 0 || t.loopstart > t.loopend || t.loopend >= t.framecount) return "loop outside the sample";
        uint32_t offset = 0;
        uint32_t length = 0;
        SNDI_loopregion(t.samplerep, t.framecount, t.loopstart, t.loopend, &offset, &length);
        // ADPCM loops are rounded to whole blocks and can shrink to nothing. In a 64-frame sample,
        // a loop from 10 to 40 gets start 0 and end 0, hence length 0, and is refused although
        // both frames lie inside the sample.
        if (sized && (length == 0 || uint64_t{offset} + length > bytes)) return "loop region outside the sample";
    }
    // Play hands each channel's time-stretch data to the mixer with the
    // sample; what the mixer would stop on is refused here instead.
    if (const int32_t ch = FirstStretched(t); ch >= 0 && SNDI_reachesmixer(t.rendermode, t.samplerep)) {
        *tag = kStretchTags[ch];
        if (const char* why = MIX_stretchfault(t.samplerep, 1, t.channels, t.loopend)) return why;
        // Channels before `ch` carry no stretch data, so the walk can start there. Later channels
        // may lack it too and are passed over.
        for (int32_t c = ch; c < t.channels && c < SNDVOICE_MAXCHANNELS; ++c) {
            *tag = kStretchTags[c];
            if (t.stretchdata[c] == nullptr) continue;
            if (const char* why = SFILTER_timestretchdatafault(t.stretchdata[c], t.stretchlength[c])) return why;
        }
    }
    *tag = -1;
    return nullptr;
}

// The whole-bank check of addition. Patches must not overlap and must follow
// the slot order (a slot may repeat the previous patch), which bounds the
// check by the bank's size.
bool CheckBank(const uint8_t* bank, uint32_t size, const char* name) {
    const uint32_t slots = LoadLe16(bank + 6);
    // The sum is made in 64 bits and tested before any slot is read. SNDbankadd has already made
    // sure that the 20 header bytes are there, so reading the slot count at byte 6 is within
    // bounds.
    if (SNDBANK_HEADERBYTES + uint64_t{slots} * 4 > size) {
        Report(name, -1, "slot table runs past the bank", -1);
        return false;
    }
    // No patch starts at -1, so the first one is never taken for a repeat. lastEnd begins at the
    // end of the slot table, which stops a patch from overlapping the table.
    int64_t lastStart = -1;
    int64_t lastEnd = SNDBANK_HEADERBYTES + int64_t{slots} * 4;
    for (uint32_t s = 0; s < slots; ++s) {
        const int64_t slotPos = SNDBANK_HEADERBYTES + int64_t{s} * 4;
        // The offset counts from the slot's own position. Slot 2 sits at byte 20 + 2 * 4 = 28, so
        // a stored 100 puts its patch at byte 128. A stored 0 marks an empty slot.
        const uint32_t rel = LoadLe32(bank + slotPos);
        if (rel == 0) continue;
        const int64_t start = slotPos + rel;
        const int32_t patch = static_cast<int32_t>(s);
        // The patch was checked in full for the previous filled slot, so a repeat is not parsed
        // again. Coming back to an earlier patch after a different one fails the next test, as its
        // start lies before lastEnd.
        if (start == lastStart) continue;
        if (start < lastEnd || start + 4 > size) {
            Report(name, patch, "patch outside the bank or overlapping another", -1);
            return false;
        }
        // What patch info would stop on, read as it reads the patch.
        int32_t tag = -1;
        if (const char* why = SNDI_patchhdrfault(bank + start, static_cast<uint32_t>(size - start), &tag)) {
            Report(name, patch, why, tag);
            return false;
        }
        // The stream begins after the four patch header bytes. The cursor spans the whole bank and
        // not just the patch, because the timbre's tables are resolved against the same limits and
        // may lie anywhere in the bank.
        SNDTAGCURSOR cursor{bank, bank + size, bank + start + 4, 0, 0, nullptr, 0};
        int32_t timbres = 0;
        for (;;) {
            SNDTIMBRE timbre;
            const char* fault = nullptr;
            // Passing `fault` makes the parser answer -1 where it would otherwise abort, so a bad
            // bank is refused and the program goes on.
            const int32_t more = SNDI_parsetimbre(&cursor, &timbre, &tag, &fault);
            if (more < 0) {
                // The parser leaves the reason empty for bounds failures. The tag then tells them
                // apart: -1 means the stream itself ran out, any other value names the tag whose
                // table does not fit.
                if (fault == nullptr)
                    fault = tag < 0 ? "tag stream runs past the bank" : "table runs past the bank";
                Report(name, patch, fault, tag);
                return false;
            }
            if (++timbres > SNDBANK_MAXTIMBRES) {
                Report(name, patch, "more than 12 timbres", -1);
                return false;
            }
            if (const char* why = CheckTimbre(timbre, bank, size, &tag)) {
                Report(name, patch, why, tag);
                return false;
            }
            if (more == 0) break;
        }
        lastStart = start;
        // SNDI_nexttag leaves the position on the end byte, so one more is needed to get past it.
        // Without that, the next patch could start on this one's end byte.
        lastEnd = (cursor.pos - bank) + 1;  // past the end byte
    }
    return true;
}

}  // namespace

// -------------------------------------------------------------- tag stream

int32_t SNDI_nexttag(SNDTAGCURSOR* c) {
    while (c->pos < c->end && *c->pos == SNDTAG_PAD) ++c->pos;
    // Running out of bytes is a failure and not an end: a stream ends only at its end byte.
    if (c->pos >= c->end) return -1;
    const uint8_t b = *c->pos;
    c->tag = b;
    // The end byte is not consumed, so further calls keep answering 0 and the caller can still see
    // where the stream stopped.
    if (b == SNDTAG_END) return 0;
    // Markers are a single byte without length or payload. The cursor's number, payload and length
    // keep the values of the element before.
    if (b == SNDTAG_SKIP || b == SNDTAG_NEXTTIMBRE) {
        ++c->pos;
        return 1;
    }
    const uint8_t* p = c->pos + 1;
    if (p >= c->end) return -1;
    uint32_t length = *p++;
    // A length byte of 255 announces a four-byte length after it, so payloads of 255 bytes or more
    // need the long form.
    if (length == 255) {
        if (c->end - p < 4) return -1;
        length = LoadBe32(p);
        p += 4;
    }
    // The length is compared with the bytes left and not added to `p`, since forming a pointer
    // beyond the block is undefined. A payload may end exactly at the cursor's end.
    if (static_cast<uint64_t>(c->end - p) < length) return -1;
    c->payload = p;
    c->length = length;
    // Payloads of up to four bytes are also read as a big-endian number: 01 2C gives 300, and an
    // empty payload gives 0. Longer ones leave the cursor's number as it was.
    if (length < 5) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < length; ++i) v = (v << 8) | p[i];
        // Short numbers are signed. The single byte FF becomes FFFFFFFF, which is -1, so 255 has
        // to be stored as 00 FF. Four-byte numbers are already full width, and shifting a 32-bit
        // value by 32 would be undefined.
        if (length > 0 && length < 4 && (p[0] & 0x80)) v |= ~uint32_t{0} << (8 * length);
        c->number = static_cast<int32_t>(v);
    }
    c->pos = p + length;
    return 1;
}

// Works in two passes: it first collects the timbre's tags up to an end byte or next-timbre
// marker, then converts them to fields and resolves the tables. The result is built in a local and
// copied to `out` only on success, so a failed parse leaves the caller's timbre untouched. The
// cursor moves on even then.
int32_t SNDI_parsetimbre(SNDTAGCURSOR* c, SNDTIMBRE* out, int32_t* badtag, const char** fault) {
    int32_t scratch = -1;
    if (badtag == nullptr) badtag = &scratch;
    *badtag = -1;
    if (fault != nullptr) *fault = nullptr;
    TagValues t;
    // Each timbre starts again from the defaults. Nothing carries over from the one before it in
    // the same patch.
    SetDefaults(&t);
    SNDTIMBRE r{};
    r.start = c->pos;
    int32_t result = 0;
    for (;;) {
        const int32_t more = SNDI_nexttag(c);
        if (more < 0) return -1;
        if (more == 0) break;
        const int32_t tag = c->tag;
        // The marker has been consumed, so the next call with this cursor starts directly on the
        // following timbre.
        if (tag == SNDTAG_NEXTTIMBRE) {
            result = 1;
            break;
        }
        if (tag == SNDTAG_SKIP) continue;
        // A repeated tag overwrites the earlier one. Unknown tags are skipped without an error,
        // and this range test also keeps the index inside the arrays.
        if (tag < kLowTags || (tag >= kHighFirst && tag < kTagCount)) {
            t.number[tag] = c->number;
            t.payload[tag] = c->payload;
        }
        // User data is the exception to the last tag winning: each chunk is kept, in stream order.
        if (tag == 20) {
            if (r.userdatacount >= SNDBANK_MAXUSERDATA) {
                if (fault == nullptr) SNDI_ABORT("SNDI_parsetimbre - TOO MANY USER DATA CHUNKS IN PATCH.\n");
                *fault = "more than 4 user data chunks in a timbre";
                *badtag = tag;
                return -1;
            }
            r.userdata[r.userdatacount] = c->payload;
            r.userdatalength[r.userdatacount] = c->length;
            ++r.userdatacount;
        }
        // Stretch data is the tag's own payload. Sample data tags, by contrast, hold only an
        // offset, which is picked up after the loop.
        for (int32_t ch = 0; ch < SNDVOICE_MAXCHANNELS; ++ch) {
            if (tag != kStretchTags[ch]) continue;
            r.stretchdata[ch] = c->payload;
            r.stretchlength[ch] = static_cast<uint16_t>(c->length);
        }
    }
    // The casts below keep only the low bits that fit each field, so range checks see the narrowed
    // value: a channel count of 257 becomes 1.
    const int32_t* n = t.number;
    r.randdetune = static_cast<int16_t>(n[36]);
    r.platformversion = static_cast<int8_t>(n[128]);
    r.channels = static_cast<int8_t>(n[130]);
    r.tune = static_cast<int16_t>(n[16]);
    r.randtune = static_cast<int16_t>(n[17]);
    r.vellow = static_cast<uint8_t>(n[1]);
    r.velhigh = static_cast<uint8_t>(n[2]);
    r.keylow = static_cast<uint8_t>(n[3]);
    r.keyhigh = static_cast<uint8_t>(n[4]);
    r.priority = static_cast<int8_t>(n[6]);
    r.rootkey = static_cast<int8_t>(n[7]);
    r.tag8 = static_cast<int8_t>(n[8]);
    r.envsegments = static_cast<int8_t>(n[9]);
    r.bendrange = static_cast<int8_t>(n[10]);
    r.pan = static_cast<int8_t>(n[12]);
    r.randpan = static_cast<int8_t>(n[13]);
    r.samplerep = static_cast<int8_t>(n[160]);
    r.volume = static_cast<int8_t>(n[14]);
    r.randvolume = static_cast<int8_t>(n[15]);
    r.tag19 = static_cast<int8_t>(n[19]);
    r.rendermode = static_cast<uint16_t>(n[140]);
    r.initenvlevel = static_cast<uint8_t>(n[28]);
    r.vollfolength = static_cast<uint8_t>(n[30]);
    r.vollforandom = static_cast<uint8_t>(n[31]);
    r.pitchlfolength = static_cast<uint8_t>(n[33]);
    r.pitchlforandom = static_cast<uint8_t>(n[35]);
    r.tag37 = static_cast<uint8_t>(n[37]);
    r.pitchlfodepth = static_cast<int16_t>(n[34]);
    r.samplerate = static_cast<uint16_t>(n[132]);
    r.framecount = n[133];
    r.loopstart = n[134];
    r.loopend = n[135];
    r.extradata = t.payload[138];
    for (int32_t ch = 0; ch < SNDVOICE_MAXCHANNELS; ++ch) {
        // These offsets are stored without a bounds check and count from the sample base.
        // SNDBANKI_samplesinside tests the data offsets later, once the base and the bank's size
        // are known.
        r.dataoffsets[ch] = n[kDataTags[ch]];
        r.auxoffsets[ch] = n[kAuxTags[ch]];
    }
    // Tag 128 defaults to 2, so a timbre that leaves it out passes.
    if (r.platformversion != 2 && r.platformversion != 3) {
        if (fault == nullptr)
            SNDI_ABORT("SNDI_parsetimbre - PATCH PLATFORM VERSION OF %i NOT SUPPORTED.\n", r.platformversion);
        *fault = "platform version other than 2 or 3";
        *badtag = 128;
        return -1;
    }

    // Tables: each must lie inside the block with the length it is read with.
    const uint8_t* p = nullptr;
    // Must match the segment count in CheckTimbre. Three segments of 8 bytes each need 24 bytes
    // inside the block.
    const uint32_t segments = static_cast<uint8_t>(r.envsegments) < 1 ? 1 : static_cast<uint8_t>(r.envsegments);
    const struct {
        int32_t tag;
        uint32_t bytes;
    } tables[] = {{18, kCurveBytes}, {23, kCurveBytes}, {25, segments * kSegmentBytes}, {29, r.vollfolength},
                  {32, r.pitchlfolength}};
    const uint8_t* resolved[5] = {};
    // `resolved` follows the order of `tables`, and the assignments below rely on those positions.
    // An absent tag gives null there and is not an error.
    for (int32_t i = 0; i < 5; ++i) {
        if (!Resolve(*c, t, tables[i].tag, tables[i].bytes, &p)) {
            *badtag = tables[i].tag;
            return -1;
        }
        resolved[i] = p;
    }
    r.volcurve = reinterpret_cast<const int8_t*>(resolved[0]);
    r.bendcurve = reinterpret_cast<const int8_t*>(resolved[1]);
    r.envelope = resolved[2] != nullptr ? reinterpret_cast<const int32_t*>(resolved[2]) : SNDVOICEI_defaultenvelope();
    // The built-in envelope has one segment: a larger count would read past it.
    if (resolved[2] == nullptr && static_cast<uint8_t>(r.envsegments) > 1) r.envsegments = 1;
    // An LFO of no steps is no LFO (play took a modulo by its length).
    r.vollfo = r.vollfolength > 0 ? reinterpret_cast<const int8_t*>(resolved[3]) : nullptr;
    r.pitchlfo = r.pitchlfolength > 0 ? reinterpret_cast<const int8_t*>(resolved[4]) : nullptr;

    const bool stereo = SNDI_opts().outputchannels == 2;
    // The count comes straight from the tag at this point, as CheckTimbre runs only after parsing,
    // so the array bound has to be kept here. Azimuths of a two-channel timbre are set to 0 when
    // the output has two channels.
    for (int32_t ch = 0; ch < r.channels && ch < SNDVOICE_MAXCHANNELS; ++ch)
        r.channelazimuths[ch] = stereo && r.channels == 2 ? 0 : static_cast<uint16_t>(n[kAzimuthTags[ch]]);
    *out = r;
    return result;
}

// ---------------------------------------------------------------- samples

bool SNDI_samplebytes(int32_t samplerep, int32_t frames, uint32_t* bytes) {
    // A negative frame count is treated as 0 and gives a size of 0 bytes.
    const uint64_t f = frames < 0 ? 0 : static_cast<uint64_t>(frames);
    uint64_t b = 0;
    // Sizes are for one channel. ADPCM is rounded up to whole blocks: 64 frames take 36 bytes and
    // 65 take 72. Even the largest int32 frame count gives a result that fits 32 bits. For other
    // representations `bytes` is left untouched.
    if (samplerep == SNDBANK_PCM16)
        b = f * 2;
    else if (samplerep == SNDBANK_ADPCM)
        b = (f + SNDBANK_ADPCMBLOCKFRAMES - 1) / SNDBANK_ADPCMBLOCKFRAMES * SNDBANK_ADPCMBLOCKBYTES;
    else
        return false;
    *bytes = static_cast<uint32_t>(b);
    return true;
}

void SNDI_loopregion(int32_t samplerep, int32_t frames, int32_t loopstart, int32_t loopend, uint32_t* offset,
                     uint32_t* length) {
    const int64_t ls = loopstart;
    const int64_t le = loopend;
    // Both end frames belong to the loop, hence the extra 2 bytes. Frames 100 to 199 give offset
    // 200 and length 200, which is 100 frames of 2 bytes.
    if (samplerep == SNDBANK_PCM16) {
        *offset = static_cast<uint32_t>(ls * 2);
        *length = static_cast<uint32_t>((le - ls) * 2 + 2);
        return;
    }
    const int64_t block = SNDBANK_ADPCMBLOCKFRAMES;
    const int64_t half = block / 2;
    // An ADPCM loop can start only on a block boundary, so the start goes to the nearer one, with
    // the exact middle going up. Frame 31 becomes 0 and frame 32 becomes 64.
    const int64_t start = ls % block < half ? ls / block * block : (ls / block + 1) * block;
    // The end rounds up only while `le + half` stays below the frame count, which keeps the
    // rounded end inside the sample. With 200 frames, end 100 becomes 128; with 192 frames, end
    // 190 falls back to 128. A loop from 40 to 100 in 200 frames thus covers block 1: offset 36,
    // length 36. An end at or before the start gives length 0.
    const int64_t end = (le % block >= half && le + half < frames) ? (le / block + 1) * block : le / block * block;
    *offset = static_cast<uint32_t>(start * SNDBANK_ADPCMBLOCKBYTES / block);
    *length = end > start ? static_cast<uint32_t>((end - start) * SNDBANK_ADPCMBLOCKBYTES / block) : 0;
}

bool SNDBANKI_samplesinside(const SNDTIMBRE* t, const uint8_t* samplebase, const SNDBANKENTRY* entry) {
    uint32_t bytes = 0;
    // The mixer's own formats have no size from their frames: their data
    // must at least start inside the bank.
    const bool sized = SNDI_samplebytes(t->samplerep, t->framecount, &bytes);
    if (!sized) bytes = 1;
    if (entry == nullptr || samplebase < entry->bank || samplebase > entry->bank + entry->size) return !sized;
    const int64_t base = samplebase - entry->bank;
    for (int32_t ch = 0; ch < t->channels && ch < SNDVOICE_MAXCHANNELS; ++ch) {
        // Offsets are signed and the sum is 64-bit, so a negative or huge offset fails the test
        // below and does not wrap into range.
        const int64_t at = base + t->dataoffsets[ch];
        if (at < 0 || at + bytes > entry->size) return false;
    }
    return true;
}

// --------------------------------------------------------------- bank list

int32_t SNDBANKI_allochandle() {
    // An entry without a bank address is free, and the lowest one is taken. The search reserves
    // nothing, so the caller must hold the lock until the entry is filled, as SNDbankadd does.
    for (int32_t i = 0; i < MaxBanks(); ++i)
        if (Entries()[i].bank == nullptr) return i;
    return SNDERR_NOVOICE;
}

const SNDBANKENTRY* SNDBANKI_entry(int32_t bank) {
    // Only the range is checked. The entry returned may be free, so callers test its bank address
    // themselves.
    if (bank < 0 || bank >= MaxBanks()) return nullptr;
    return &Entries()[bank];
}

int32_t SNDBANKI_checkhandle(int32_t bank) {
    const SNDBANKENTRY* e = SNDBANKI_entry(bank);
    if (e == nullptr || e->bank == nullptr) return SNDERR_BADVOICE;
    if (e->loading) return SNDBANK_LOADING;
    return 0;
}

const uint8_t* SNDBANKI_getppatch(int32_t bank, int32_t patch) {
    const SNDBANKENTRY* e = SNDBANKI_entry(bank);
    if (e == nullptr || e->bank == nullptr) return nullptr;
    const uint8_t* b = e->bank;
    if (b[4] != 4 && b[4] != 5) SNDI_ABORT("SNDBANKI_getppatch - VERSION NUMBER %i NOT SUPPORTED.\n", b[4]);
    // A negative number aborts, while one past the table, an empty slot or a patch outside the
    // entry's bytes gives null. Callers that take the number from outside must test the sign
    // first, as SNDBANK_patchinfo does.
    if (patch < 0) SNDI_ABORT("SNDBANK_... - PATNUM OF %i IS NOT VALID.\n", patch);
    const uint32_t slots = LoadLe16(b + 6);
    if (static_cast<uint32_t>(patch) >= slots) return nullptr;
    // A header copy holds no slots past its header size.
    const uint64_t slotPos = SNDBANK_HEADERBYTES + uint64_t{static_cast<uint32_t>(patch)} * 4;
    if (slotPos + 4 > e->size) return nullptr;
    const uint32_t rel = LoadLe32(b + slotPos);
    // At least the four patch header bytes must be inside the entry. After SNDbankheadercopy has
    // shrunk the size, this is what makes patches beyond the copy answer null.
    if (rel == 0 || slotPos + rel + 4 > e->size) return nullptr;
    return b + slotPos + rel;
}

// ------------------------------------------------------------ add, remove

int32_t SNDbankadd(int32_t* bank, const void* data, uint32_t size) {
    SNDI_CHECKINIT("SNDbankadd");
    SNDI_CHECKOUTSIDE("SNDbankadd");
    const uint8_t* b = static_cast<const uint8_t*>(data);
    // The bytes come from a file: a wrong identity or version is refused, not fatal.
    if (b == nullptr || size < SNDBANK_HEADERBYTES || std::memcmp(b, "BNKl", 4) != 0) {
        SNDI_printf("[SNDbankadd] Bank refused: BANK DATA PASSED IN IS NOT A BANK.\n");
        return SNDERR_INVALID;
    }
    if (b[4] != SNDBANK_VERSION) {
        SNDI_printf("[SNDbankadd] Bank refused: BANK VERSION %i UNSUPPORTED.\n", b[4]);
        return SNDERR_INVALID;
    }
    // The scan reads the caller's bytes and leaves the bank list alone, so it runs before the lock
    // is taken. A refused bank uses up no handle.
    if (!CheckBank(b, size, "SNDbankadd")) return SNDERR_INVALID;
    SNDSYS_entercritical();
    const int32_t handle = SNDBANKI_allochandle();
    if (handle < 0) SNDI_ABORT("SNDBANK_... - OUT OF BANK HANDLES.\n");
    *bank = handle;
    SNDBANKENTRY& e = Entries()[handle];
    // Only the address is kept. The caller's block must stay in place, unchanged, until the bank
    // is removed or its header copy takes over.
    e.bank = b;
    e.size = size;
    e.loading = 1;
    e.loading = 0;
    SNDSYS_leavecritical();
    return SNDBANK_ADDED;
}

// The load is already complete when this returns, which is why the status query below can answer 1
// at any time.
int32_t SNDBANK_asyncloadbank(int32_t* bank, const void* data, uint32_t size) { return SNDbankadd(bank, data, size); }
int32_t SNDBANK_asyncloadstatus() { return 1; }

int32_t SNDbankremove(int32_t bank) {
    SNDI_CHECKINIT("SNDbankremove");
    if (bank == -1) {
        // Free handles answer SNDERR_BADVOICE, which is ignored here. Each call takes and leaves
        // the lock on its own.
        for (int32_t i = 0; i < MaxBanks(); ++i) SNDbankremove(i);
        return 0;
    }
    const SNDBANKENTRY* e = SNDBANKI_entry(bank);
    // Tested before SNDBANKI_checkhandle, because the line after it would turn the loading state
    // into a plain bad handle.
    if (e != nullptr && e->bank != nullptr && e->loading)
        SNDI_ABORT("SNDbankremove - TRIED TO REMOVE BANK BEING LOADED THROUGH ASYNC. FIRST ALLOW ASYNC LOADING TO "
                   "COMPLETE.\n");
    if (SNDBANKI_checkhandle(bank) != 0) return SNDERR_BADVOICE;
    SNDSYS_entercritical();
    // Voices of this bank must be stopped before the entry is cleared, since the caller may
    // release the block as soon as this returns.
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        const SNDVOICE& v = g_snd.voices[i];
        if (v.state == SNDVOICE_INUSE && v.handle >= 0 && v.bank == bank) SNDVOICEI_stop(v.handle);
    }
    // The consistency pass: every patch still parses. Checked at addition,
    // so only a bank changed since then can fail it.
    const uint32_t slots = LoadLe16(e->bank + 6);
    for (int32_t p = 0; p < static_cast<int32_t>(slots); ++p) {
        const uint8_t* patch = SNDBANKI_getppatch(bank, p);
        // Empty slots, and after a header copy the patches beyond it, have nothing to parse.
        if (patch == nullptr) continue;
        if (patch[0] != 'P' || patch[1] != 'T') SNDI_ABORT("SNDbankremove - PATCH ID INCORRECT - PROBABLY CORRUPTION.\n");
        SNDTAGCURSOR cursor{e->bank, e->bank + e->size, patch + 4, 0, 0, nullptr, 0};
        SNDTIMBRE timbre;
        // No `fault` is passed, so a fifth user data chunk or an unsupported platform version
        // aborts here. Both 0 and -1 end the walk.
        while (SNDI_parsetimbre(&cursor, &timbre) > 0) {
        }
    }
    // Clearing the bank address is what frees the handle for SNDBANKI_allochandle.
    Entries()[bank] = SNDBANKENTRY{};
    SNDSYS_leavecritical();
    return 0;
}

void SNDI_removebanks(int32_t bank) {
    // Returns before SNDbankremove and its initialisation check when there is no bank list.
    if (g_snd.bankList != nullptr) SNDbankremove(bank);
}

// ---------------------------------------------------------------- queries

int32_t SNDbankheadersize(int32_t bank) {
    SNDI_CHECKINIT("SNDbankheadersize");
    if (SNDBANKI_checkhandle(bank) != 0) SNDI_ABORT("SNDbankheadersize - INVALID BANK HANDLE PASSED IN.\n");
    const uint8_t* b = Entries()[bank].bank;
    // The size is the sum of two header fields and is not compared with the bytes held;
    // SNDbankheadercopy does that. A sum of 2^31 or more comes out negative.
    return static_cast<int32_t>(LoadLe32(b + 8) + LoadLe32(b + 12));
}

int32_t SNDbankheadercopy(void* memory, int32_t bank) {
    SNDI_CHECKINIT("SNDbankheadercopy");
    SNDI_CHECKOUTSIDE("SNDbankheadercopy");
    if (memory == nullptr) SNDI_ABORT("SNDbankheadercopy - PMEM WAS NULL.\n");
    const int32_t size = SNDbankheadersize(bank);
    if (size < 0) return size;
    // A copy must keep at least the fixed header that every lookup reads.
    if (size < static_cast<int32_t>(SNDBANK_HEADERBYTES)) return SNDERR_INVALID;
    SNDBANKENTRY& e = Entries()[bank];
    SNDSYS_entercritical();
    // A playing voice may still be reading through the old address, so the entry must not be
    // redirected under it. The lock is released before the abort.
    for (int32_t i = 0; i < g_snd.voiceCount; ++i) {
        const SNDVOICE& v = g_snd.voices[i];
        if (v.state == SNDVOICE_INUSE && v.handle >= 0 && v.bank == bank) {
            SNDSYS_leavecritical();
            SNDI_ABORT("SNDbankheadercopy - DO NOT COPY BANK HEADER WHILE IT IS IN USE.\n");
        }
    }
    // The copy holds no more than the bank does.
    const uint32_t bytes = static_cast<uint32_t>(size) < e.size ? static_cast<uint32_t>(size) : e.size;
    std::memcpy(memory, e.bank, bytes);
    // From here on the library reads the header from `memory`, which must therefore outlive the
    // bank's entry. The size shrinks with it, so lookups stay within the copy.
    e.bank = static_cast<const uint8_t*>(memory);
    e.size = bytes;
    SNDSYS_leavecritical();
    return 0;
}

int32_t SNDBANK_patchinfo(int32_t bank, int32_t patch, SNDSTRMFORMAT* format, SNDSTRMHEADER* header,
                          SNDSTRMOFFSETS* offsets) {
    SNDI_CHECKINIT("SNDBANK_patchinfo");
    SNDI_CHECKINSIDE("SNDBANK_patchinfo");
    // The sign is tested here because SNDBANKI_getppatch aborts on a negative patch number, while
    // this call answers with an error.
    if (SNDBANKI_checkhandle(bank) != 0 || patch < 0) return SNDERR_BADVOICE;
    const uint8_t* p = SNDBANKI_getppatch(bank, patch);
    if (p == nullptr) return SNDERR_BADVOICE;
    const SNDBANKENTRY& e = Entries()[bank];
    // Everything from the patch to the end of the bank, which is the most its stream could span.
    // The patch's own length is not stored.
    const auto size = static_cast<uint32_t>(e.bank + e.size - p);
    if (SNDI_patchtohdr(e.bank, p, size, format, header, offsets, nullptr) != 0) return SNDERR_BADVOICE;
    SNDI_freestrmheader(header);
    return 0;
}

int32_t SNDbankready(int32_t) { return 1; }
