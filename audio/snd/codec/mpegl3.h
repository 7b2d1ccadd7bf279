#pragma once

// The layer III decoding core under the ZuLayer3 decoder: MPEG audio header
// fields and frame sizes, the byte-by-byte big-endian bit reader, the
// 16-bit synthesis history, and the decoding of one granule (side
// information, scale factors, Huffman decoding with requantisation, stereo
// processing, reorder, alias reduction, IMDCT with overlap, frequency
// inversion and the 16-bit fixed-point polyphase synthesis) into 576
// integer-valued floats per channel.
//
// Every read stays inside the data given (SetLimit): bits from past the end
// read as zeros and mark the granule as run short. Side information is
// bounded (big_values at most 288, region ends at most 576), Huffman and
// scale-factor reads stop at the end of the channel's part, and a granule
// whose header holds a reserved code decodes as silence. A mixed-block flag
// with a block type other than 2 is read as not mixed.
//
// Memory comes from the codec memory hooks; nothing is allocated per
// granule. Inside the library lock, one voice at a time.

#include <cstdint>

namespace Snd {

inline constexpr int32_t MPEG_GRANULE = 576;

class CMpegBase {
public:
    CMpegBase();
    virtual ~CMpegBase();

    // A standard 32-bit MPEG audio header into the fields: 0, or -1 when
    // the sync bits are missing, the bitrate index is 0 (free format) or a
    // code is reserved (layer 0, bitrate index 15, frequency code 3).
    virtual int32_t ParseHeader(uint32_t header);
    // Reads and parses the header at data and allocates the synthesis
    // history: 0, or -1 (header refused or no memory).
    virtual int32_t Open(const uint8_t* data);
    virtual int32_t Close();
    virtual void SetPosition(const uint8_t* data);
    // Decoded frame size in bytes from the fields; both ring positions 1.
    virtual int32_t FrameSize();

    // The reader reads nothing at or past end (null: unbounded).
    void SetLimit(const uint8_t* end) { m_end = end; }

    uint32_t m_samplingFrequency = 0;
    uint16_t m_frequencyHz = 0;
    uint32_t m_decodedFrameSize = 0;
    uint32_t m_bitrate = 0;
    uint32_t m_payloadLength = 0;
    uint32_t m_layer = 0;
    const uint8_t* m_current = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_next = nullptr;
    uint32_t m_window = 0;
    int32_t m_held = 0;
    uint8_t m_ring[2] = {};
    uint8_t m_mpeg25 = 0;
    uint8_t m_lsf = 0;
    uint8_t m_bandTable = 3;
    uint8_t m_id = 1;
    uint8_t m_protection = 0;
    uint8_t m_bitrateIndex = 0;
    uint8_t m_frequencyIndex = 0;
    uint8_t m_padding = 0;
    uint8_t m_mode = 0;
    uint8_t m_modeExtension = 0;
    uint8_t m_flag3 = 0;
    uint8_t m_flag2 = 0;
    uint8_t m_open = 0;
    uint8_t m_channels = 0;
    uint32_t m_storedHeader = 0;
    int16_t* m_synthHistory = nullptr;

protected:
    // n (0..25) bits, most significant first.
    uint32_t GetBits(int32_t n) {
        if (n <= 0) return 0;
        Load(n);
        const uint32_t v = m_window >> (32 - n);
        m_window = n == 32 ? 0 : m_window << n;
        m_held -= n;
        return v;
    }
    uint32_t GetBit() { return GetBits(1); }
    // The next n (1..24) bits without taking them.
    uint32_t PeekBits(int32_t n) {
        Load(n);
        return m_window >> (32 - n);
    }
    // Bytes at or past the end load as zeros, so a cut-off record reads
    // nothing outside its data.
    void Load(int32_t n) {
        while (m_held < n) {
            const uint32_t byte = m_end == nullptr || m_current < m_end ? *m_current : 0u;
            ++m_current;
            m_window |= byte << (24 - m_held);
            m_held += 8;
        }
    }
    void Fill();
    int32_t BitPos() const { return static_cast<int32_t>(m_current - m_start) * 8 - m_held; }
    // Moves the reader to bit pos from the start.
    void SeekBit(int32_t pos);
    void AlignByte() {
        const int32_t drop = m_held & 7;
        m_window <<= drop;
        m_held -= drop;
    }

    // The rate fields from the frequency index.
    void SetFrequency();
    // The synthesis history, allocated and cleared: 0, or -1 (no memory).
    int32_t AllocateSynthesis();

    const uint8_t* m_end = nullptr;  // bytes from here read as zeros
    bool m_reserved = false;  // the last header held a reserved code
};

struct MpegGranuleInfo {
    uint16_t part23Length;
    uint16_t bigValues;
    uint16_t scalefacCompress;
    uint8_t globalGain;
    uint8_t windowSwitching;
    uint8_t blockType;
    uint8_t mixedBlock;
    uint8_t region0Count;
    uint8_t region1Count;
    uint8_t tableSelect[3];
    uint8_t count1TableSelect;
    uint8_t subblockGain[3];
    uint8_t preflag;
    uint32_t scalefacScale;
};

struct MpegScaleFactors {
    int16_t l[23];
    int16_t s[3][13];
};

// One channel's polyphase synthesis of a granule: 18 time slots of 32
// 16-bit subband values (slot after slot) through the channel's history (16
// rows of 64 matrixed values) and ring position, into 576 floats.
void L3_synthesis(const int16_t* slots, int16_t* history, uint8_t& ring, float* out);

class CMpegLayer3Base : public CMpegBase {
public:
    CMpegLayer3Base();
    ~CMpegLayer3Base() override;

    // Decodes the granule at the reader into out (576 floats per channel,
    // channel after channel), then aligns the reader to the next byte and
    // sets the payload length to the bytes read.
    void DecodeGranule1(float* out);
    void DecodeGranule2(float* out);

    uint8_t* m_scfsi = nullptr;
    MpegGranuleInfo m_granule[2][2] = {};
    MpegScaleFactors m_scalefactors[2] = {};
    float* m_overlap = nullptr;

private:
    void DecodeGranule(float* out, int32_t channels);
    void SideInfo(int32_t channels, int32_t gr);
    void ScaleFactorsMpeg1(int32_t ch, int32_t gr);
    void ScaleFactorsLsf(int32_t ch, int32_t gr);
    void Huffman(const MpegGranuleInfo& g, float* xr, int32_t partEnd);
    void Scale(const MpegGranuleInfo& g, const MpegScaleFactors& sf, float* xr) const;
    void Reorder(const MpegGranuleInfo& g, float* xr, float* work) const;
    void Stereo(float* left, float* right, int32_t gr) const;
    void Hybrid(const MpegGranuleInfo& g, float* xr, float* overlap, int16_t* slots) const;

    // The largest value of each of the right channel's intensity positions
    // at low sampling frequencies: that value marks "no intensity".
    uint8_t m_isLimitL[23] = {};
    uint8_t m_isLimitS[13] = {};
    uint8_t m_scfsiBits[2][4] = {};
};

}  // namespace Snd
