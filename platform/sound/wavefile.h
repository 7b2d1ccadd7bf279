#pragma once

// 16-bit PCM WAVE files: the capture writes them, the sample encoder reads
// them. Only the plain form is known: a RIFF "WAVE" file with a "fmt " chunk
// of format 1 (PCM) at 16 bits and a "data" chunk; other chunks are skipped.
//
// Pure functions over caller memory (and one file write): any thread may
// call them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sound {

struct Pcm16Wave {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved, channels per frame
};

// Parses a WAVE image of `size` bytes. On success fills `wave` and answers
// true; otherwise answers false with `wave` untouched and `error` saying what
// is wrong ("no fmt chunk", "data chunk runs past the end of the file", ...).
// Costs O(size); never reads outside the image.
bool ParsePcm16Wave(const uint8_t* bytes, size_t size, Pcm16Wave& wave, std::string& error);

// The WAVE image of `frames` frames of interleaved samples. Answers an empty
// image when channels or rate is 0 or the data would not fit a RIFF size.
std::vector<uint8_t> BuildPcm16Wave(uint16_t channels, uint32_t rate, const int16_t* samples,
                                    size_t frames);

// Writes BuildPcm16Wave's image to a host file; false when it cannot be
// built or written (a partial file is removed).
bool WritePcm16Wave(const std::string& path, uint16_t channels, uint32_t rate,
                    const int16_t* samples, size_t frames);

}  // namespace platform::sound
