#pragma once

// Writes "Trvo2" engine sample banks: the header, the step table, the grain
// table and the samples encoded as 19-byte 4-bit ADPCM blocks of 32 samples
// (the encoder picks, per block, the filter and shift that track the input
// best). `Sweep` builds a rising-pitch tone cut into one grain per period.

#include <cstdint>
#include <vector>

namespace test {

// One 19-byte block of 32 samples (fewer are padded with the last one).
std::vector<uint8_t> EncodeGrainBlock(const int16_t* samples, int32_t count);

struct GrainBankWriter {
    float parameterMin = 0.0f;
    float parameterMax = 1.0f;
    uint32_t sampleRate = 48000;
    std::vector<uint32_t> steps;   // n + 1 sample positions
    std::vector<uint32_t> grains;  // g + 1 grain starts
    std::vector<int16_t> samples;

    std::vector<uint8_t> Build() const;

    // A tone whose period falls from `firstPeriod` to `lastPeriod` samples
    // over `grainCount` periods, one grain each, with `stepCount` steps.
    static GrainBankWriter Sweep(uint32_t firstPeriod, uint32_t lastPeriod, uint32_t grainCount,
                                 uint32_t stepCount, uint32_t rate = 48000);
};

}  // namespace test
