#pragma once

// Stream header conversion: a stream's header chunk, or a bank patch, as the
// play format, the stream header and the channel data offsets the packet
// player and the stream channel use. The header is either a patch ("PT",
// platform byte, tag stream) or a compact "GSTR" header for the software
// mixer. Inside the library lock.
//
// The conversion reads only the `size` bytes it is given. A header it cannot
// use (a tag stream not ending inside them, a rate of 0, a channel count
// outside 1..6) returns -1 with nothing kept, for the caller to report with
// the request it came from. A wrong identifier, platform byte or GSTR version,
// the obsolete render-mode tag, a fifth user chunk and time-stretch data the
// sound heap has no room to copy are refused the same way, with a report
// naming the fault: the bytes come from files.

#include <cstdint>

#include "audio/snd/cmn/sndvoice.h"

inline constexpr int32_t SNDSTRM_MAXUSERCHUNKS = 4;

// Sample rate, channel count and sample representation of a stream.
struct SNDSTRMFORMAT {
    uint16_t rate;
    uint8_t channels;
    uint8_t rep;
};

struct SNDSTRMHEADER {
    uint16_t reserved;
    uint8_t priority;
    uint8_t volume;  // 127
    uint8_t pan;     // 64
    uint8_t tag19;
    uint8_t bendrange;  // semitones
    uint8_t platformversion;
    uint16_t rendermode;  // render-mode requirement, 0 = any
    uint16_t azimuthoffsets[SNDVOICE_MAXCHANNELS];
    uint8_t* stretchdata[SNDVOICE_MAXCHANNELS];  // sound heap copies, owned
    uint32_t stretchlength[SNDVOICE_MAXCHANNELS];
    const uint8_t* userchunks[SNDSTRM_MAXUSERCHUNKS];
    uint32_t userchunklength[SNDSTRM_MAXUSERCHUNKS];
};

struct SNDSTRMOFFSETS {
    uint32_t frames;
    // Offsets from the data's base, made addresses when the base is given.
    uintptr_t data[SNDVOICE_MAXCHANNELS];
};

// Converts the header of `size` bytes at `data`; `bigendian` (may be null)
// is set to 1 for GSTR and 0 for a patch. 0, or -1 for an unusable header.
int32_t SNDI_patchtohdr(const uint8_t* base, const uint8_t* data, uint32_t size, SNDSTRMFORMAT* format,
                        SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets, int32_t* bigendian);
// What in the patch of `size` bytes at `data` the conversion would stop on
// (identifier, platform byte, obsolete render-mode tag, a fifth user chunk
// across its timbres), or null; `tag` names the tag, or -1. Lets a bank be
// refused before any of its patches can reach those stops.
const char* SNDI_patchhdrfault(const uint8_t* data, uint32_t size, int32_t* tag);
// The GSTR branch of the conversion.
int32_t SNDI_gstrtohdr(const uint8_t* base, const uint8_t* data, uint32_t size, SNDSTRMFORMAT* format,
                       SNDSTRMHEADER* header, SNDSTRMOFFSETS* offsets);
// Frees the header's time-stretch copies.
void SNDI_freestrmheader(SNDSTRMHEADER* header);
