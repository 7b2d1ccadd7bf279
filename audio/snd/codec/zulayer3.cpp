// The ZuLayer3 decoder: the record header, the stream bookkeeping, the
// start-delay skip and the raw-sample patches.
#include "audio/snd/codec/zulayer3.h"

#include <cstring>
#include <new>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/codec/sndcodec.h"

namespace Snd {

namespace {

// Turns ZuLayer3 records into planar float frames, on demand and without owning the input bytes.
// SetInput hands over a byte range, and Decode walks it one record at a time, refilling m_decoded
// whenever m_available reaches zero and copying out from m_readPos. The first record after a Reset
// also opens the stream, which fixes its channel count and arms the start skip. A patch following
// a record overwrites part of m_decoded before anything is copied out. Creation, the frame buffer
// and deletion go through the codec hooks, unless a factory supplies the decoder.
CZuLayer3::Factory g_factory = nullptr;

// The cast through int16_t gives the sign: bytes FF FE read as -2 here and as 65534 in Unsigned16.
int32_t Big16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }
int32_t Unsigned16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Records of any channel mode decode into room for two channels, so a
// record whose mode differs from the stream's still stays in its buffers.
constexpr int32_t kDecodedBytes = 2 * MPEG_GRANULE * static_cast<int32_t>(sizeof(float));

class ZuLayer3Decoder final : public CZuLayer3 {};

}  // namespace

CZuLayer3* CZuLayer3::Create() {
    if (g_factory != nullptr) return g_factory();
    const SNDCODECHOOKS& hooks = SNDCODEC_hooks();
    void* memory = hooks.alloc != nullptr ? hooks.alloc(static_cast<int32_t>(sizeof(ZuLayer3Decoder)), "CZuLayer3DecF") : nullptr;
    if (memory == nullptr) return nullptr;
    CZuLayer3* d = new (memory) ZuLayer3Decoder();
    d->Reset();
    return d;
}

void CZuLayer3::SetFactory(Factory factory) { g_factory = factory; }

// The memory came from the hook with placement new, so the destructor is run by hand and the block
// goes back through the matching hook.
void CZuLayer3::Delete() {
    this->~CZuLayer3();
    if (SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(this);
}

CZuLayer3::~CZuLayer3() {
    if (m_decoded != nullptr && SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(m_decoded);
    m_decoded = nullptr;
}

void CZuLayer3::Reset() {
    m_bytesLeft = 0;
    m_frameLimit = 0;
    m_available = 0;
    // m_skip is not touched here: Decode sets it again when m_first makes it open the stream.
    m_first = 1;
}

int32_t CZuLayer3::SetInput(const uint8_t* data, int32_t bytes, int32_t frames) {
    // With no frame limit the bytes decide whether the old input is finished, otherwise the frames
    // do. Reset zeroes both, so a new input is accepted right after it.
    if (m_frameLimit < 0 ? m_bytesLeft > 0 : m_frameLimit > 0) return -1;
    if (data == nullptr || bytes < ZUL3_MINBYTES) return -2;
    m_input = data;
    m_bytesLeft = bytes;
    m_bytes = bytes;
    m_frameLimit = frames < 0 ? -1 : frames;
    // Only leftover frames go. m_first and m_skip carry over, so a further input continues the
    // same stream.
    m_available = 0;
    m_shortReported = false;
    m_patchReported = false;
    return 0;
}

// From the top, the byte holds two bits each of version, rate code, mode and mode extension.
// Version 2 with code 1 gives m_lsf 1, frequency index 3 + 1 = 4 and band table 1; version 3 with
// code 1 gives index 1 and table 4.
int32_t CZuLayer3::ParseHeader(uint32_t header) {
    const uint32_t version = (header >> 6) & 3u;
    const uint32_t code = (header >> 4) & 3u;
    m_reserved = version == 1 || code == 3;
    m_layer = 3;
    m_id = version == 3 ? 1 : 0;
    m_lsf = version == 3 ? 0 : 1;
    m_mpeg25 = version == 0 ? 1 : 0;
    const uint32_t c = code == 3 ? 0 : code;
    m_frequencyIndex = static_cast<uint8_t>(m_mpeg25 != 0 ? 6 + c : 3 * m_lsf + c);
    // MPEG-2.5 has band tables of its own (6..8) after the MPEG-2 (0..2) and
    // MPEG-1 (3..5) ones.
    m_bandTable = static_cast<uint8_t>(m_mpeg25 != 0 ? 6 + c : m_lsf != 0 ? c : 3 + c);
    m_mode = static_cast<uint8_t>((header >> 2) & 3u);
    m_modeExtension = static_cast<uint8_t>(header & 3u);
    m_channels = m_mode == 3 ? 1 : 2;
    SetFrequency();
    return 0;
}

int32_t CZuLayer3::Open(const uint8_t* data) {
    if (m_open != 0) Close();
    if (m_end != nullptr && data >= m_end) return -1;
    ParseHeader(data[0]);
    if (AllocateSynthesis() != 0) return -1;
    if (m_decoded == nullptr) {
        const SNDCODECHOOKS& hooks = SNDCODEC_hooks();
        m_decoded = static_cast<float*>(hooks.alloc != nullptr ? hooks.alloc(kDecodedBytes, "ZuLayer3DecodedFrame") : nullptr);
        if (m_decoded == nullptr) {
            Close();
            return -1;
        }
    }
    m_open = 1;
    // Later records may change m_channels through ParseHeader, but output and patches keep to this
    // count for the whole stream.
    m_decodedChannels = m_channels;
    m_decodedFrameSize = static_cast<uint32_t>(m_channels) * 2304u;
    m_ring[0] = m_ring[1] = 1;
    // Puts the reader back on the header byte, since DecodeRecord reads and parses it again.
    SetPosition(data);
    return 0;
}

void CZuLayer3::DecodeRecord() {
    m_start = m_current;
    ParseHeader(GetBits(8));
    if (m_channels == 1) {
        DecodeGranule1(m_decoded);
        // A one-channel record in a two-channel stream leaves the right
        // channel silent, not stale.
        if (m_decodedChannels == 2) std::memset(m_decoded + MPEG_GRANULE, 0, MPEG_GRANULE * sizeof(float));
    } else {
        // In a one-channel stream both channels are decoded, but Decode copies out only the first.
        DecodeGranule2(m_decoded);
    }
}

void CZuLayer3::Short(const char* what) {
    if (!m_shortReported)
        SNDI_printf("CZuLayer3 - %s (%d BYTES FOR THE INPUT).\n", what, m_bytes);
    m_shortReported = true;
}

void CZuLayer3::Patch() {
    // 0xEE, a, b, then b frames of the stream's channels.
    const int32_t channels = m_decodedChannels;
    if (m_bytesLeft < 5) {
        Short("ZULAYER3 PATCH HEADER ENDS PAST THE DATA");
        m_bytesLeft = 0;
        return;
    }
    const int32_t a = Unsigned16(m_input + 1);
    const int32_t b = Unsigned16(m_input + 3);
    const int64_t bytes = 5 + int64_t{2} * channels * b;
    if (bytes > m_bytesLeft) {
        Short("ZULAYER3 PATCH ENDS PAST THE DATA");
        m_bytesLeft = 0;
        return;
    }
    // A start before the record or an end past it would write outside the channel's part of
    // m_decoded.
    if (a > MPEG_GRANULE || b > a) {
        if (!m_patchReported)
            SNDI_printf("CZuLayer3 - PATCH OF %d FRAMES FROM %d BEFORE THE END DOES NOT FIT THE RECORD; SKIPPED.\n", b, a);
        m_patchReported = true;
    } else {
        const uint8_t* p = m_input + 5;
        // With a = 100 and b = 20, frames MPEG_GRANULE - 100 up to MPEG_GRANULE - 81 are replaced.
        // The samples are not scaled, so they keep the 16-bit range.
        const int32_t from = MPEG_GRANULE - a;
        for (int32_t i = 0; i < b; ++i)
            for (int32_t c = 0; c < channels; ++c, p += 2)
                m_decoded[c * MPEG_GRANULE + from + i] = static_cast<float>(Big16(p));
    }
    // A patch that was refused is stepped over too, so the next read starts on the following
    // record.
    m_input += bytes;
    m_bytesLeft -= static_cast<int32_t>(bytes);
}

int32_t CZuLayer3::Decode(float* const outputs[2], int32_t frames) {
    if (m_frameLimit >= 0) {
        if (m_frameLimit == 0) return 0;
        if (frames > m_frameLimit) frames = m_frameLimit;
    }
    int32_t written = 0;
    while (written < frames) {
        if (m_available == 0) {
            if (m_bytesLeft <= 0) break;
            // Has to come before Open, which compares its data with m_end.
            SetLimit(m_input + m_bytesLeft);
            if (m_bytesLeft < 2) {
                Short("ZULAYER3 DATA ENDS INSIDE A RECORD");
                m_bytesLeft = 0;
                break;
            }
            if (m_first != 0) {
                if (Open(m_input + 1) != 0) {
                    Short("ZULAYER3 DECODER HAS NO MEMORY");
                    m_bytesLeft = 0;
                    break;
                }
                m_skip = ZUL3_SKIPFRAMES;
                m_first = 0;
            } else {
                SetPosition(m_input + 1);
            }
            DecodeRecord();
            // The extra 1 is the prefix byte, which lies before the position the reader was given.
            const int32_t used = 1 + static_cast<int32_t>(m_payloadLength);
            if (used > m_bytesLeft) {
                // A record cut off by the end of the data plays as silence.
                Short("ZULAYER3 DATA ENDS INSIDE A RECORD");
                std::memset(m_decoded, 0, kDecodedBytes);
                m_bytesLeft = 0;
            } else {
                m_input += used;
                m_bytesLeft -= used;
            }
            m_available = MPEG_GRANULE;
            m_readPos = 0;
            // Done while the record is still whole, as a patch counts its start back from the
            // record's end.
            if (m_bytesLeft > 0 && m_input[0] == ZUL3_PATCHMARK) Patch();
        }
        // Skipped frames count neither as written nor against m_frameLimit. With granules of 576
        // frames, the first record is dropped whole and the second still gives 1152 - 1105 = 47
        // frames.
        if (m_skip > 0) {
            const int32_t d = m_skip < m_available ? m_skip : m_available;
            m_skip -= d;
            m_available -= d;
            m_readPos += d;
            continue;
        }
        const int32_t want = frames - written;
        const int32_t k = want < m_available ? want : m_available;
        for (int32_t c = 0; c < m_decodedChannels; ++c)
            std::memcpy(outputs[c] + written, m_decoded + c * MPEG_GRANULE + m_readPos, static_cast<size_t>(k) * sizeof(float));
        written += k;
        m_available -= k;
        m_readPos += k;
        if (m_frameLimit >= 0) m_frameLimit -= k;
    }
    return written;
}

}  // namespace Snd
