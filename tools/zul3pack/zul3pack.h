#pragma once

// Writes ZuLayer3 sample data from layer III frames: every granule of every
// frame becomes one self-contained record (a prefix byte, the one-byte
// record header, the granule's side information and its main data, padded
// to a byte), with the frame header and CRC dropped and the main data taken
// out of the bit reservoir, so no record depends on the bytes of another.
// Raw-sample patches may follow a record. The tests build their ZuLayer3
// inputs with these writers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zul3pack {

inline constexpr int kGranuleFrames = 576;
// The byte that opens every record; anything but the patch mark.
inline constexpr uint8_t kPrefix = 0x00;
inline constexpr uint8_t kPatchMark = 0xEE;

struct Packed {
    int version = 0;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5 (the header's code)
    uint32_t rate = 0;
    int channels = 0;
    size_t granules = 0;  // records written; each decodes to 576 frames
    std::vector<uint8_t> records;
    std::vector<size_t> offsets;  // where each record's prefix byte sits
};

// Packs an MP3 image (an ID3v2 tag before and an ID3v1 tag after the frames
// are passed over, as is an information frame without audio). False with
// `error` saying what is wrong and where; `out` is then untouched. Every
// frame must be layer III at one version, rate and channel count, with a
// bit rate from the table (no free format) and main data inside the frames
// before it.
bool Pack(const uint8_t* mp3, size_t size, Packed& out, std::string& error);

// A raw-sample patch after the last record: its `frames` frames (channels
// interleaved) replace that record's output from 576 - fromEnd onwards.
void AppendPatch(std::vector<uint8_t>& out, uint16_t fromEnd, const int16_t* samples, uint16_t frames, int channels);

}  // namespace zul3pack
