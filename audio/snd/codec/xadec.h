#pragma once

// The XA ADPCM decoder: turns 15-byte blocks of 28 samples into float
// samples for the XA unpack filters, one decoder per voice. Created and
// deleted through the codec memory hooks. The block decode is not in yet: a
// decoder delivers silence for the frames of each input and keeps its
// predictor history.
//
// Inside the library lock. A test may install a factory that builds a
// scripted decoder in place of this one.

#include <cstdint>

inline constexpr int32_t XA_BLOCKSAMPLES = 28;
inline constexpr int32_t XA_BLOCKBYTES = 15;

class CZuXABLKDecf {
public:
    static CZuXABLKDecf* Create();
    virtual void Delete();

    // 0, or -1 when data is null or the previous input still has frames.
    virtual int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames);
    // Frames written at the cursor (0 when no input is left).
    virtual int32_t Decode(float* cursor, int32_t frames);
    virtual void GetHistory(float* h1, float* h2);
    virtual void SetHistory(float h1, float h2);

    typedef CZuXABLKDecf* (*Factory)();
    static void SetFactory(Factory factory);

protected:
    CZuXABLKDecf() = default;
    virtual ~CZuXABLKDecf() = default;

    const uint8_t* m_src = nullptr;
    int32_t m_remaining = 0;
    int32_t m_bytes = 0;
    float m_h1 = 0.0f;
    float m_h2 = 0.0f;
};
