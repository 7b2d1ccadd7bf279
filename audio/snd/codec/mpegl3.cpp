// The layer III core's frame level: the MPEG header, open and close, the
// bit reader and the frame sizes.
#include "audio/snd/codec/mpegl3.h"

#include <cstring>

#include "audio/snd/codec/sndcodec.h"

namespace Snd {

namespace {

// Turns a 32-bit frame header into rate, mode and size fields and keeps the reader and synthesis
// state that decoding starts from. Open runs ParseHeader, then AllocateSynthesis, then FrameSize,
// which needs the layer, rate family and channel count just parsed. Close gives up the synthesis
// history and a later Open allocates it again. SetPosition and SeekBit empty the bit window as
// they move the reader, since bits already loaded belong to the old place.
constexpr uint16_t kFrequencies[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by bitrate index: MPEG-1 layers I, II, III, then the low sampling
// frequencies' layer I and layers II/III.
constexpr uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

// Sixteen time slots of 64 matrixed values per channel, room for two.
constexpr int32_t kSynthBytes = 2 * 16 * 64 * static_cast<int32_t>(sizeof(int16_t));

}  // namespace

CMpegBase::CMpegBase() {
    m_open = 0;
    m_storedHeader = 0;
}

CMpegBase::~CMpegBase() {
    // Inside a destructor the virtual call resolves to this class's own Close, so an override in a
    // derived class does not run here.
    if (m_open != 0) Close();
}

void CMpegBase::SetFrequency() {
    m_frequencyHz = kFrequencies[m_frequencyIndex < 9 ? m_frequencyIndex : 0];
    m_samplingFrequency = m_frequencyHz;
}

int32_t CMpegBase::ParseHeader(uint32_t header) {
    if ((header >> 21) != 0x7FFu) return -1;
    const uint32_t layerCode = (header >> 17) & 3u;
    const uint32_t bitrateIndex = (header >> 12) & 15u;
    const uint32_t code = (header >> 10) & 3u;
    if (bitrateIndex == 0 || bitrateIndex == 15 || layerCode == 0 || code == 3) return -1;
    m_mpeg25 = ((header >> 20) & 1u) == 0 ? 1 : 0;
    m_id = static_cast<uint8_t>((header >> 19) & 1u);
    if (m_mpeg25 != 0 && m_id != 0) return -1;
    m_lsf = m_id == 0 ? 1 : 0;
    m_layer = 4 - layerCode;
    m_protection = static_cast<uint8_t>((header >> 16) & 1u);
    m_bitrateIndex = static_cast<uint8_t>(bitrateIndex);
    m_frequencyIndex = static_cast<uint8_t>(m_mpeg25 != 0 ? 6 + code : 3 * m_lsf + code);
    // Band tables are ordered differently from the frequencies: 44,100 Hz is frequency index 0 but
    // band table 3, and 22,050 Hz is frequency index 3 but band table 0.
    m_bandTable = static_cast<uint8_t>(m_mpeg25 != 0 ? 6 + code : m_lsf != 0 ? code : 3 + code);
    m_padding = static_cast<uint8_t>((header >> 9) & 1u);
    m_mode = static_cast<uint8_t>((header >> 6) & 3u);
    m_modeExtension = static_cast<uint8_t>((header >> 4) & 3u);
    m_flag3 = static_cast<uint8_t>((header >> 3) & 1u);
    m_flag2 = static_cast<uint8_t>((header >> 2) & 1u);
    m_channels = m_mode == 3 ? 1 : 2;
    SetFrequency();
    const int32_t row = m_lsf == 0 ? static_cast<int32_t>(m_layer) - 1 : m_layer == 1 ? 3 : 4;
    m_bitrate = kBitrates[row][bitrateIndex];
    if (m_layer == 1) {
        m_payloadLength = (12000u * m_bitrate / m_frequencyHz + m_padding) * 4u - 4u;
    } else {
        uint32_t bytes = 144000u * m_bitrate / m_frequencyHz;
        if (m_layer == 3 && m_lsf != 0) bytes /= 2;
        // The four header bytes are not counted. MPEG-1 layer III at 128 kbit/s and 44,100 Hz
        // without padding gives 144000 * 128 / 44100 = 417, so 413 bytes.
        m_payloadLength = bytes + m_padding - 4u;
    }
    m_reserved = false;
    return 0;
}

int32_t CMpegBase::AllocateSynthesis() {
    if (m_synthHistory == nullptr) {
        const SNDCODECHOOKS& hooks = SNDCODEC_hooks();
        m_synthHistory = static_cast<int16_t*>(hooks.alloc != nullptr ? hooks.alloc(kSynthBytes, "PolySynthHistoryS") : nullptr);
        if (m_synthHistory == nullptr) return -1;
    }
    std::memset(m_synthHistory, 0, kSynthBytes);
    return 0;
}

int32_t CMpegBase::Open(const uint8_t* data) {
    if (m_open != 0) Close();
    // The length is checked only when SetLimit has given an end; without one the caller must
    // supply four readable bytes.
    if (m_end != nullptr && m_end - data < 4) return -1;
    m_current = m_start = data;
    const uint32_t header = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    if (ParseHeader(header) != 0) return -1;
    if (AllocateSynthesis() != 0) return -1;
    m_open = 1;
    FrameSize();
    m_next = m_current;
    m_window = 0;
    m_held = 0;
    return 0;
}

int32_t CMpegBase::Close() {
    if (m_open != 0) {
        m_storedHeader = 0;
        m_open = 0;
        if (m_synthHistory != nullptr && SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(m_synthHistory);
        m_synthHistory = nullptr;
    }
    return 0;
}

void CMpegBase::SetPosition(const uint8_t* data) {
    m_current = m_start = m_next = data;
    m_window = 0;
    m_held = 0;
}

int32_t CMpegBase::FrameSize() {
    const uint32_t perChannel = m_layer == 1 ? 768u : m_layer == 3 && m_lsf != 0 ? 1152u : 2304u;
    m_decodedFrameSize = m_channels * perChannel;
    // L3_synthesis steps the ring back before it writes, so starting at 1 puts the first slot in
    // row 0.
    m_ring[0] = m_ring[1] = 1;
    return 0;
}

void CMpegBase::Fill() { Load(24); }

void CMpegBase::SeekBit(int32_t pos) {
    // Restarts at the byte that holds the bit, then drops the bits before it: pos 29 loads from
    // byte 3 and discards 5 bits.
    m_current = m_start + pos / 8;
    m_window = 0;
    m_held = 0;
    GetBits(pos % 8);
}

}  // namespace Snd
