// The XA ADPCM decoder's input, block decode and history.
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/codec/xadec.h"

namespace {

// The casts give the sign: FF FE becomes -2.
int16_t Big16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }

// n x 2^(12 - s); shifts past 12 silence the codes.
float CodeValue(int32_t shift, int32_t code) {
    // Code 3 with shift 9 gives 3 x 8 = 24; the largest step, shift 0, takes -8 to -32768. The
    // test also keeps the shift count from going negative.
    return shift <= 12 ? static_cast<float>(code * (1 << (12 - shift))) : 0.0f;
}

}  // namespace

int32_t CZuXABLKDecf::SetInput(const uint8_t* data, int32_t bytes, int32_t frames) {
    if (data == nullptr || m_remaining > 0) return -1;
    m_remaining = frames;
    m_bytes = bytes;
    m_src = data;
    m_end = data + (bytes > 0 ? bytes : 0);
    m_leftover = 0;
    m_shortReported = false;
    return 0;
}

// m_count must be a multiple of 28, since each pass writes a whole block. m_dst and m_src are left
// after the last one.
void CZuXABLKDecf::Blocks() {
    while (m_count > 0) {
        m_count -= XA_BLOCKSAMPLES;
        const ptrdiff_t left = m_end - m_src;
        // The mark is tested before the filter byte is split, and only when a byte is left to
        // read.
        const bool raw = left >= 1 && m_src[0] == XA_RAWMARK;
        if (left < (raw ? XA_RAWBLOCKBYTES : XA_BLOCKBYTES)) {
            // Data short of its frames: the rest of this input is silent.
            if (!m_shortReported)
                SNDI_printf("CZuXABLKDecf - XA DATA ENDS INSIDE A BLOCK (%d BYTES FOR THE INPUT).\n", m_bytes);
            m_shortReported = true;
            m_src = m_end;
            // The predictor history is left as it was.
            std::memset(m_dst, 0, XA_BLOCKSAMPLES * sizeof(float));
            m_dst += XA_BLOCKSAMPLES;
            continue;
        }
        if (raw) {
            // The history comes from the block's header, not its last samples.
            m_h1 = Big16(m_src + 1);
            m_h2 = Big16(m_src + 3);
            for (int32_t i = 0; i < XA_BLOCKSAMPLES; ++i) m_dst[i] = Big16(m_src + 5 + 2 * i);
            m_src += XA_RAWBLOCKBYTES;
            m_dst += XA_BLOCKSAMPLES;
            continue;
        }
        int32_t filter = m_src[0] >> 4;
        // Keeps the index inside the four-entry coefficient tables.
        if (filter > 3) filter = 0;
        const int32_t shift = m_src[0] & 0x0F;
        const float c1 = XA_C1[filter];
        const float c2 = XA_C2[filter];
        const uint8_t* codes = m_src + 1;
        float h1 = m_h1;
        float h2 = m_h2;
        for (int32_t i = 0; i < XA_BLOCKSAMPLES; ++i) {
            const uint8_t byte = codes[i >> 1];
            const int32_t nibble = (i & 1) == 0 ? byte >> 4 : byte & 0x0F;
            // Nibbles 8..15 stand for -8..-1, so 13 is -3. The history keeps the unrounded,
            // unclamped float.
            const float y = c1 * h1 + c2 * h2 + CodeValue(shift, nibble >= 8 ? nibble - 16 : nibble);
            m_dst[i] = y;
            h2 = h1;
            h1 = y;
        }
        m_h1 = h1;
        m_h2 = h2;
        m_src += XA_BLOCKBYTES;
        m_dst += XA_BLOCKSAMPLES;
    }
}

// Serves samples left from the last call, then whole blocks straight into the caller's buffer,
// then a part block through m_blockbuf. With 10 left over, 100 frames are 10 + 84 + 6, and 22 stay
// for the next call.
int32_t CZuXABLKDecf::Decode(float* cursor, int32_t frames) {
    m_dst = cursor;
    if (m_remaining <= 0 || frames <= 0) return 0;
    int32_t n = frames < m_remaining ? frames : m_remaining;
    int32_t written = 0;
    const int32_t waiting = m_leftover < n ? m_leftover : n;
    if (waiting > 0) {
        std::memcpy(m_dst, m_leftoverpos, static_cast<size_t>(waiting) * sizeof(float));
        m_dst += waiting;
        m_leftoverpos += waiting;
        m_leftover -= waiting;
        m_remaining -= waiting;
        // If n is still above 0, the leftovers are used up, so m_blockbuf is free to be refilled
        // below.
        n -= waiting;
        written += waiting;
    }
    const int32_t whole = n - n % XA_BLOCKSAMPLES;
    if (whole > 0) {
        m_count = whole;
        Blocks();
        m_remaining -= whole;
        written += whole;
    }
    const int32_t rest = n - whole;
    if (rest > 0) {
        float* out = m_dst;
        // Blocks writes all 28 samples, more than the caller has room for, so it is pointed at the
        // buffer for this one.
        m_dst = m_blockbuf;
        m_count = XA_BLOCKSAMPLES;
        Blocks();
        std::memcpy(out, m_blockbuf, static_cast<size_t>(rest) * sizeof(float));
        m_dst = out + rest;
        m_leftover = XA_BLOCKSAMPLES - rest;
        m_leftoverpos = m_blockbuf + rest;
        m_remaining -= rest;
        written += rest;
    }
    // The tail of the last block is padding: an input of 30 frames drops 26 samples.
    if (m_remaining <= 0) m_leftover = 0;
    return written;
}

// These belong to the last decoded block, which may end beyond the samples handed out so far.
void CZuXABLKDecf::GetHistory(float* h1, float* h2) {
    *h1 = m_h1;
    *h2 = m_h2;
}

void CZuXABLKDecf::SetHistory(float h1, float h2) {
    m_h1 = h1;
    m_h2 = h2;
}
