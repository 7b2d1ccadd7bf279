#pragma once

// The engine sample bank: one recording of an engine sweeping through its
// range, cut into grains and mapped to a control parameter, stored as 4-bit
// ADPCM blocks of 32 samples (19 bytes each) in a "Trvo2" memory image.
//
// The bank keeps pointers into the image, which must outlive it. `Parse`
// checks every table and block against the image size and refuses a bank it
// cannot read safely, leaving the reason in `Error`. Decoding caches one
// block; once a player plays the bank, only the sound driver thread decodes.

#include <cstdint>

class EngineGrainBank {
public:
    static constexpr int32_t kBlockSamples = 32;
    static constexpr int32_t kBlockBytes = 19;
    static constexpr uint32_t kHeaderBytes = 32;

    EngineGrainBank() { Reset(); }

    // Zeroes the header words: the bank holds nothing.
    void Reset();
    // Reads the image of `size` bytes; false (with `Error`) when it is not a
    // bank, or its tables or blocks pass the end, it has under 2 grains or
    // its grain table does not rise.
    bool Parse(const void* image, uint32_t size);
    // Why the last `Parse` refused the image (empty after a success).
    const char* Error() const { return m_error; }

    // The first header value: the parameter of the bank's first step.
    float GetParameterMin() const { return m_parameterMin; }
    uint32_t GetSampleRate() const { return m_sampleRate; }
    uint32_t GetSampleCount() const { return m_sampleCount; }
    uint32_t GetGrainCount() const { return m_grainCount; }

    // `count` 16-bit samples from `start`; false when any passes the data.
    bool Decode(int32_t start, int32_t count, int16_t* out);

    // The sample position belonging to a parameter value.
    int32_t PositionForParameter(float parameter) const;
    // The sample position of a fractional grain index.
    int32_t OffsetOfGrain(float grain) const;
    // The length in samples of the grain around a fractional grain index.
    float GrainLengthAt(float grain) const;
    // The fractional grain index of a sample position.
    float GrainIndexAt(int32_t position) const;

private:
    void DecodeBlock(int32_t block);
    uint32_t Step(uint32_t i) const;
    uint32_t Grain(uint32_t i) const;

    float m_parameterMin;
    float m_parameterMax;
    uint32_t m_stepCount;
    uint32_t m_grainCount;
    uint32_t m_sampleCount;
    uint32_t m_sampleRate;
    const uint8_t* m_steps;
    const uint8_t* m_grains;
    const uint8_t* m_blocks;
    double m_shortestGrain;  // exact for any grain table
    float m_decoded[kBlockSamples];
    int32_t m_decodedBlock;
    const char* m_error;
};
