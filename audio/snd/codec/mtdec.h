#pragma once

// The MT block decoder: turns an MT bit stream (linear prediction at 432
// samples per block: twelve reflection coefficients stepped in over the
// block, four subframes of pitch prediction and coded excitation) into
// float samples for the MT unpack filters, one decoder per voice. Created
// and deleted through the codec memory hooks. In marker mode a marker byte
// follows each block; 0xEE there means a raw-sample patch for the next
// block.
//
// Reads stay inside the byte count given with each input: a block that
// runs past it decodes as silence, with one report per input; a patch that
// does not fit its block is skipped with a report. Pitch lags reaching
// before the history read 0.0, and an escape code stops at 32 bits.
//
// Inside the library lock. A test may install a factory that builds a
// scripted decoder in place of this one.

#include <cstdint>

inline constexpr int32_t MT_BLOCKSAMPLES = 432;
inline constexpr int32_t MT_SUBFRAME = 108;
inline constexpr int32_t MT_HISTORY = 324;
inline constexpr int32_t MT_POLES = 12;
inline constexpr uint8_t MT_PATCHMARK = 0xEE;

class CMTBLKDecf {
public:
    static CMTBLKDecf* Create();
    // Frees the decoder (through the hooks for this class).
    virtual void Delete();

    // 0, or -1 when data is null or the previous input still has frames.
    virtual int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames);
    // Frames written at the cursor (0 when no input is left).
    virtual int32_t Decode(float* cursor, int32_t frames);
    virtual void GetPos(uint32_t* bitbuf, int32_t* blockleft, int32_t* headerflag);
    virtual void SetPos(uint32_t bitbuf, int32_t blockleft, int32_t headerflag);
    // 1: marker bytes between blocks (the default); 0: a plain bit stream.
    virtual void SetMarkerMode(int32_t mode);

    typedef CMTBLKDecf* (*Factory)();
    static void SetFactory(Factory factory);

protected:
    CMTBLKDecf() = default;
    virtual ~CMTBLKDecf() = default;

    // The next n (<= 8) bits. Bits loaded from past the input are zeros;
    // using one marks the data as run short.
    uint32_t Bits(int32_t n) {
        const uint32_t v = m_bitbuf & ((1u << n) - 1u);
        m_bitbuf >>= n;
        m_bitcount -= n;
        if (m_bitcount < m_phantom) {
            m_overrun = true;
            m_phantom = m_bitcount;
        }
        if (m_bitcount < 8) {
            if (m_readpos < m_end) m_bitbuf |= uint32_t{*m_readpos++} << m_bitcount;
            else m_phantom += 8;
            m_bitcount += 8;
        }
        return v;
    }
    void StartReader(const uint8_t* p);
    void Header();
    void Block();
    void Excitation(float* e, int32_t first, int32_t stride, bool coded);
    void Marker();
    void Short(const char* what);

    const uint8_t* m_readpos = nullptr;
    uint32_t m_bitbuf = 0;
    int32_t m_bitcount = 0;
    int32_t m_halfrate = 0;
    int32_t m_threshold = 0;
    float m_gains[64] = {};
    float m_k[MT_POLES] = {};
    float m_synth[MT_POLES] = {};
    float m_x[MT_HISTORY + MT_BLOCKSAMPLES] = {};  // history, then the block
    int32_t m_blockleft = 0;
    const uint8_t* m_markerpos = nullptr;
    float* m_outcursor = nullptr;
    int16_t m_patchcount = 0;
    int16_t m_patchstart = 0;
    int32_t m_remaining = 0;
    int32_t m_bytes = 0;
    int32_t m_headerflag = 0;
    int32_t m_patchpending = 0;
    int32_t m_markermode = 1;
    const uint8_t* m_end = nullptr;  // one past the input's last byte
    bool m_overrun = false;          // the reader passed m_end
    int32_t m_phantom = 0;           // bits in m_bitbuf loaded from past m_end
    bool m_shortReported = false;
    bool m_patchReported = false;
    bool m_escapeReported = false;
};
