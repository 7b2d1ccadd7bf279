// Stream header conversion: patch and GSTR headers into the stream's records.
#include "audio/snd/cmn/sndstrmhdr.h"

#include <cstring>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/mix/timestretch.h"

namespace {

// A GSTR header keeps its version at byte 4 and starts its tags at byte 8. A patch header has
// "PT", a platform byte at 2, and tags from byte 4.
constexpr uint8_t kGstrVersion = 1;
constexpr uint32_t kGstrTags = 8;
constexpr uint32_t kPatchTags = 4;
constexpr uint16_t kSoftwareLocation = 4;
constexpr int32_t kStereoDownmix = 1;

constexpr const char* kStretchNames[SNDVOICE_MAXCHANNELS] = {
    "Time Stretch Data Chan 0", "Time Stretch Data Chan 1", "Time Stretch Data Chan 2",
    "Time Stretch Data Chan 3", "Time Stretch Data Chan 4", "Time Stretch Data Chan 5"};
// Per channel: time-stretch data, azimuth offset and data offset tags.
constexpr uint8_t kStretchTags[SNDVOICE_MAXCHANNELS] = {152, 153, 154, 155, 164, 165};
// The position in each table is the channel. The numbers are not contiguous, so they are looked up
// rather than computed, and no tag stands in two of the tables.
constexpr uint8_t kAzimuthTags[SNDVOICE_MAXCHANNELS] = {156, 157, 158, 159, 166, 167};
constexpr uint8_t kOffsetTags[SNDVOICE_MAXCHANNELS] = {136, 137, 148, 149, 162, 163};

// Returns the channel a tag belongs to, or -1 when the table lacks it: 164 in kStretchTags gives
// channel 4.
int32_t ChannelOf(const uint8_t (&tags)[SNDVOICE_MAXCHANNELS], int32_t tag) {
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS; ++k)
        if (tags[k] == tag) return k;
    return -1;
}

// Overwrites the stretch pointers without freeing them. A header passed to a conversion must
// therefore own no stretch copies, or they are lost.
void Clear(SNDSTRMFORMAT* format, SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets) {
    *format = SNDSTRMFORMAT{};
    *header = SNDSTRMHEADER{};
    *offsets = SNDSTRMOFFSETS{};
}

void SetDefaults(SNDSTRMHEADER* header) {
    *header = SNDSTRMHEADER{};
    // Neither conversion reads a tag for volume or pan, so these two values stand in every
    // accepted header.
    header->volume = 127;
    header->pan = 64;
    header->platformversion = 2;
}

// False when the header already holds as many user chunks as it can.
bool AddUserChunk(SNDSTRMHEADER* header, const SNDTAGCURSOR& c) {
    // The first null entry marks the end of the list, so no separate count is kept.
    int32_t n = 0;
    while (n < SNDSTRM_MAXUSERCHUNKS && header->userchunks[n] != nullptr) ++n;
    if (n == SNDSTRM_MAXUSERCHUNKS) return false;
    // Only the pointer is stored. The header bytes must stay in place for as long as the user
    // chunks are read.
    header->userchunks[n] = c.payload;
    header->userchunklength[n] = c.length;
    return true;
}

// A stream the player can play: a rate and 1..6 channels. The fields keep
// the low bits of their tags, as the format record holds them: short tags
// sign-extend, so a 2-byte 44100 reads negative and still means 44100.
bool Playable(int32_t rate, int32_t channels) {
    // A 2-byte 44100 (0xAC44) arrives as -21436 and the cast turns it back into 44100. A rate of
    // 65536 has zero low bits and is refused.
    return static_cast<uint16_t>(rate) != 0 && static_cast<uint8_t>(channels) >= 1 &&
           static_cast<uint8_t>(channels) <= SNDVOICE_MAXCHANNELS;
}

// Frees before clearing, because Clear would drop the only pointers to the stretch copies. The -1
// lets callers return the call directly.
int32_t Refuse(SNDSTRMFORMAT* format, SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets) {
    SNDI_freestrmheader(header);
    Clear(format, header, offsets);
    return -1;
}

// A header whose bytes the library cannot play: reported, nothing kept.
int32_t Refuse(SNDSTRMFORMAT* format, SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets, const char* what) {
    SNDI_printf("[SNDI_patchtohdr] Stream header refused: %s\n", what);
    return Refuse(format, header, offsets);
}

}  // namespace

// Releases what the header owns, which is the stretch copies alone; user chunks point into the
// caller's data. Nulling each pointer makes a second call harmless and lets it run on a
// half-filled header.
void SNDI_freestrmheader(SNDSTRMHEADER* header) {
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS; ++k) {
        if (header->stretchdata[k] != nullptr) SNDMEMI_free(header->stretchdata[k]);
        header->stretchdata[k] = nullptr;
        header->stretchlength[k] = 0;
    }
}

// The base goes unused because no per-channel data offsets are read here, only the frame count.
int32_t SNDI_gstrtohdr(const uint8_t*, const uint8_t* data, uint32_t size, SNDSTRMFORMAT* format,
                       SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets) {
    Clear(format, header, offsets);
    SetDefaults(header);
    // Nothing has been allocated yet, so a plain -1 is enough. The test also has to come before
    // the read of byte 4.
    if (size < kGstrTags) return -1;
    if (data[4] != kGstrVersion) {
        SNDI_printf("[SNDI_patchtohdr] Stream header refused: PATCH PLATFORM VERSION OF %i NOT SUPPORTED.\n", data[4]);
        return Refuse(format, header, offsets);
    }
    // These values hold for any tag the header leaves out.
    int32_t channels = 1, rate = 48000, rep = 10;
    SNDTAGCURSOR c{data, data + size, data + kGstrTags, 0, 0, nullptr, 0};
    for (;;) {
        const int32_t more = SNDI_nexttag(&c);
        if (more < 0) return Refuse(format, header, offsets);
        // A next-timbre tag ends a GSTR header, whereas SNDI_patchtohdr passes over it and reads
        // on.
        if (more == 0 || c.tag == SNDTAG_NEXTTIMBRE) break;
        if (c.tag == SNDTAG_SKIP) continue;
        switch (c.tag) {
            case 130: channels = c.number; break;
            case 132: rate = c.number; break;
            case 133: offsets->frames = static_cast<uint32_t>(c.number); break;
            case 160: rep = c.number; break;
            case 20:
                if (!AddUserChunk(header, c)) return Refuse(format, header, offsets, "TOO MANY USER CHUNKS.");
                break;
            default: break;
        }
    }
    if (!Playable(rate, channels)) return Refuse(format, header, offsets);
    *format = SNDSTRMFORMAT{static_cast<uint16_t>(rate), static_cast<uint8_t>(channels), static_cast<uint8_t>(rep)};
    // Set after the loop and not from tags, so every accepted GSTR header carries this location
    // and version.
    header->rendermode = kSoftwareLocation;
    header->platformversion = 3;
    return 0;
}

// Checks a patch header without allocating or changing it. Returns a fixed text for the first
// fault found, or null. `tag` receives the offending tag, or -1 when no single tag is to blame.
// Null is no promise that SNDI_patchtohdr will accept the header: a malformed tag merely ends this
// walk, and rate, channels and stretch data are not looked at.
const char* SNDI_patchhdrfault(const uint8_t* data, uint32_t size, int32_t* tag) {
    *tag = -1;
    if (size < 2 || data[0] != 'P' || data[1] != 'T') return "patch does not start with \"PT\"";
    if (size < kPatchTags) return nullptr;
    if (data[2] != SNDBANK_PLATFORM) return "patch not made for this platform";
    int32_t userchunks = 0;
    SNDTAGCURSOR c{data, data + size, data + kPatchTags, 0, 0, nullptr, 0};
    while (SNDI_nexttag(&c) > 0) {
        *tag = c.tag;
        if (c.tag == 161) return "obsolete render-mode tag";
        // Counts before comparing, so the chunk that goes past the limit is the one reported.
        if (c.tag == 20 && ++userchunks > SNDSTRM_MAXUSERCHUNKS) return "more than 4 user chunks";
    }
    *tag = -1;
    return nullptr;
}

// Picks the format by the leading bytes and fills all three records. On success the header owns
// its stretch copies, to be released with SNDI_freestrmheader. `bigendian` may be null and is left
// untouched when the id matches neither format.
int32_t SNDI_patchtohdr(const uint8_t* base, const uint8_t* data, uint32_t size, SNDSTRMFORMAT* format,
                        SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets, int32_t* bigendian) {
    Clear(format, header, offsets);
    if (size >= 4 && std::memcmp(data, "GSTR", 4) == 0) {
        if (bigendian != nullptr) *bigendian = 1;
        return SNDI_gstrtohdr(base, data, size, format, header, offsets);
    }
    if (size < 2 || data[0] != 'P' || data[1] != 'T') {
        // Only the bytes there are: a short header shows zeros after them.
        uint8_t id[16] = {};
        if (size > 0) std::memcpy(id, data, size < sizeof id ? size : sizeof id);
        uint32_t w[4];
        // Bytes are joined high first, so the printed hex reads in file order: a header starting
        // "PT" would show as 5054....
        for (int32_t i = 0; i < 4; ++i)
            w[i] = (uint32_t{id[4 * i]} << 24) | (uint32_t{id[4 * i + 1]} << 16) | (uint32_t{id[4 * i + 2]} << 8) |
                   id[4 * i + 3];
        SNDI_printf("[SNDI_patchtohdr] Stream header refused: PATCH ID INCORRECT (%08x %08x %08x %08x).\n", w[0], w[1],
                    w[2], w[3]);
        return Refuse(format, header, offsets);
    }
    if (bigendian != nullptr) *bigendian = 0;
    // With 2 or 3 bytes the platform byte or the tags are missing. The records are still as Clear
    // left them, so there is nothing to free.
    if (size < kPatchTags) return -1;
    if (data[2] != SNDBANK_PLATFORM)
        return Refuse(format, header, offsets, "STREAM DATA NOT MEANT FOR THIS PLATFORM.");
    SetDefaults(header);
    int32_t channels = 1, rate = 24000, rep = SNDBANK_PCM16;
    SNDTAGCURSOR c{data, data + size, data + kPatchTags, 0, 0, nullptr, 0};
    for (;;) {
        const int32_t more = SNDI_nexttag(&c);
        if (more < 0) return Refuse(format, header, offsets);
        if (more == 0) break;
        const int32_t tag = c.tag;
        if (tag == SNDTAG_SKIP || tag == SNDTAG_NEXTTIMBRE) continue;
        if (const int32_t k = ChannelOf(kAzimuthTags, tag); k >= 0) {
            header->azimuthoffsets[k] = static_cast<uint16_t>(c.number);
        } else if (const int32_t s = ChannelOf(kStretchTags, tag); s >= 0) {
            // A repeated tag replaces the earlier data, so the last one wins. The pointer is
            // nulled at once, since a refusal further down would otherwise free the same block
            // again. An empty payload leaves the channel without stretch data.
            if (header->stretchdata[s] != nullptr) SNDMEMI_free(header->stretchdata[s]);
            header->stretchdata[s] = nullptr;
            header->stretchlength[s] = 0;
            if (c.length > 0) {
                // The allocator takes a signed size, and a larger length would turn negative in
                // the cast.
                if (c.length > INT32_MAX) return Refuse(format, header, offsets);
                // The payload's size comes from the file: a heap that cannot
                // hold it refuses the header rather than the program.
                auto* copy = static_cast<uint8_t*>(SNDMEMI_tryallocid(kStretchNames[s], static_cast<int32_t>(c.length)));
                if (copy == nullptr) return Refuse(format, header, offsets, "NO ROOM FOR TIME STRETCH DATA.");
                std::memcpy(copy, c.payload, c.length);
                header->stretchdata[s] = copy;
                header->stretchlength[s] = c.length;
            }
        } else if (const int32_t d = ChannelOf(kOffsetTags, tag); d >= 0) {
            // Kept as read for now: the render mode that decides whether the base is added may
            // come in a later tag.
            offsets->data[d] = static_cast<uint32_t>(c.number);
        } else {
            switch (tag) {
                case 160: rep = c.number; break;
                case 130: channels = c.number; break;
                case 132: rate = c.number; break;
                case 128: header->platformversion = static_cast<uint8_t>(c.number); break;
                case 19: header->tag19 = static_cast<uint8_t>(c.number); break;
                case 10: header->bendrange = static_cast<uint8_t>(c.number); break;
                case 6: header->priority = static_cast<uint8_t>(c.number); break;
                case 140: header->rendermode = static_cast<uint16_t>(c.number); break;
                case 133: offsets->frames = static_cast<uint32_t>(c.number); break;
                case 20:
                    if (!AddUserChunk(header, c)) return Refuse(format, header, offsets, "TOO MANY USER CHUNKS.");
                    break;
                case 161:
                    return Refuse(format, header, offsets, "OBSOLETE STREAM (Render Mode Tag Not Supported).");
                default: break;
            }
        }
    }
    if (!Playable(rate, channels)) return Refuse(format, header, offsets);
    // The format keeps the low bits of each tag, and the voices play what the
    // format holds: the checks below look at that, not at the tag's width.
    const SNDSTRMFORMAT played{static_cast<uint16_t>(rate), static_cast<uint8_t>(channels), static_cast<uint8_t>(rep)};
    // The mixer's stretch filter is handed no length and stops on a version it
    // does not know: data it would meet is checked here, where the length is.
    for (int32_t k = 0; k < SNDVOICE_MAXCHANNELS && SNDI_reachesmixer(header->rendermode, played.rep); ++k) {
        if (header->stretchdata[k] == nullptr) continue;
        if (const char* why = SFILTER_timestretchdatafault(header->stretchdata[k], header->stretchlength[k]))
            return Refuse(format, header, offsets, why);
    }
    *format = played;
    const bool stereo = SNDI_downmixmode() == kStereoDownmix;
    for (int32_t k = SNDVOICE_MAXCHANNELS - 1; k >= 0; --k) {
        // With stereo downmix on, a two-channel stream loses the azimuth offsets its tags gave.
        if (stereo && channels == 2) header->azimuthoffsets[k] = 0;
        // Render mode 0, or one with the software bit, gets offsets moved by the base: base 0x1000
        // and tag value 0x80 give 0x1080. A channel without an offset tag ends up at the base
        // itself. In other modes the values stay relative.
        if (header->rendermode == 0 || (header->rendermode & kSoftwareLocation) != 0)
            offsets->data[k] += reinterpret_cast<uintptr_t>(base);
    }
    return 0;
}
