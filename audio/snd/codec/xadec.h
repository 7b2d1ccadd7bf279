#pragma once

// The XA ADPCM decoder: turns 15-byte blocks of 28 samples (a filter and
// shift byte, then 28 four-bit codes, high nibble first) and 61-byte raw
// blocks (0xEE, two big-endian history values, 28 big-endian samples) into
// float samples for the XA unpack filters, one decoder per voice. Created
// and deleted through the codec memory hooks. The predictor history carries
// over from block to block and from input to input.
//
// Reads stay inside the byte count given with each input: a block that does
// not fit decodes as silence, with one report per input. Filter indices
// 4..15 decode with filter 0.
//
// Inside the library lock. A test may install a factory that builds a
// scripted decoder in place of this one.

#include <cstdint>

inline constexpr int32_t XA_BLOCKSAMPLES = 28;
inline constexpr int32_t XA_BLOCKBYTES = 15;
inline constexpr int32_t XA_RAWBLOCKBYTES = 61;
inline constexpr uint8_t XA_RAWMARK = 0xEE;
// The predictor of filter f: y = XA_C1[f] x h1 + XA_C2[f] x h2 + code value.
inline constexpr float XA_C1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
inline constexpr float XA_C2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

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

    // Decodes m_count samples (whole blocks) from m_src to m_dst.
    void Blocks();

    int32_t m_leftover = 0;
    int32_t m_remaining = 0;
    int32_t m_bytes = 0;
    const float* m_leftoverpos = nullptr;
    float m_blockbuf[XA_BLOCKSAMPLES] = {};
    int32_t m_count = 0;
    float m_h1 = 0.0f;
    float m_h2 = 0.0f;
    const uint8_t* m_src = nullptr;
    const uint8_t* m_end = nullptr;  // one past the input's last byte
    float* m_dst = nullptr;
    bool m_shortReported = false;
};
