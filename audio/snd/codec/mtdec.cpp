// The MT block decoder: the bit reader, the stream header, block decode
// (coefficients, pitch prediction, excitation, lattice synthesis) and the
// marker bytes with their raw-sample patches.
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/sndcodec.h"

namespace {

// Reflection-coefficient levels for k[0..3]; k[4..11] use Q6[16..47].
constexpr float kQ6[64] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f, -0.958085f,
    -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f, -0.801786f, -0.775992f,
    -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f, -0.56746f,  -0.515873f, -0.464286f,
    -0.412698f, -0.361111f, -0.309524f, -0.257937f, -0.206349f, -0.154762f, -0.103175f, -0.051587f,
    0.0f,       0.051587f,  0.103175f,  0.154762f,  0.206349f,  0.257937f,  0.309524f,  0.361111f,
    0.412698f,  0.464286f,  0.515873f,  0.56746f,   0.619048f,  0.670635f,  0.698611f,  0.724405f,
    0.750198f,  0.775992f,  0.801786f,  0.827579f,  0.853373f,  0.879167f,  0.90496f,   0.930754f,
    0.951637f,  0.958085f,  0.964534f,  0.970982f,  0.977431f,  0.983879f,  0.990327f,  0.996776f,
};
// A 5-bit index i picks kQ6[16 + i], so k[4..11] span -0.750198 to 0.724405 and index 16 means
// 0.0.
constexpr const float* kQ5 = kQ6 + 16;

// Zero entries kept on both sides of a subframe's excitation: the half-rate interpolation reaches
// five places either way, so e[-5] and e[112] must exist.
constexpr int32_t kGuard = 5;
constexpr int32_t kEscapeLimit = 32;

int32_t Big16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// The excitation code tables, indexed by the next 8 bits in reading order
// (bit 0 first). State 0: 00 = 0, 01 = -1, 10 = +1, then 11, m - 2 more 1
// bits, a 0 and the sign for +-m (2..6); seven 1 bits then 0 (escape) or 1
// (zero run). State 1: 00 = 0, 01 and the sign for +-1, m - 1 1 bits, a 0
// and the sign for +-m (2..6); six 1 bits then 0 (escape) or 1 (zero run).
enum : uint8_t { kValue, kEscape, kRun };
struct MtCode {
    int8_t value;
    uint8_t length;
    uint8_t kind;
};
struct MtCodeTables {
    MtCode t[2][256];
};
// Evaluated at compile time for all 256 patterns. No code is longer than 8 bits in either state,
// so the index always holds a whole one.
constexpr MtCodeTables MakeCodes() {
    MtCodeTables c{};
    for (int32_t p = 0; p < 256; ++p) {
        auto bit = [p](int32_t i) { return (p >> i) & 1; };
        // State 0.
        MtCode& a = c.t[0][p];
        if (bit(0) == 0 || bit(1) == 0) {
            a = {static_cast<int8_t>(bit(0) != 0 ? 1 : bit(1) != 0 ? -1 : 0), 2, kValue};
        } else {
            int32_t ones = 2;
            int32_t at = 2;
            while (ones < 7 && bit(at++) != 0) ++ones;
            // The scan has stepped past the closing 0, so at is the sign bit. Bits 1, 1, 0, 1 stop
            // with ones = 2 and at = 3, which gives +2 with length 4.
            if (ones < 7) a = {static_cast<int8_t>(bit(at) != 0 ? ones : -ones), static_cast<uint8_t>(at + 1), kValue};
            else a = {0, static_cast<uint8_t>(at + 1), bit(at) == 0 ? kEscape : kRun};
        }
        // State 1.
        MtCode& b = c.t[1][p];
        if (bit(0) == 0) {
            if (bit(1) == 0) b = {0, 2, kValue};
            else b = {static_cast<int8_t>(bit(2) != 0 ? 1 : -1), 3, kValue};
        } else {
            int32_t ones = 1;
            int32_t at = 1;
            while (ones < 6 && bit(at++) != 0) ++ones;
            // Here the magnitude is one more than the count of 1 bits: 1, 0, 1 has ones = 1 and at
            // = 2, so +2 takes 3 bits.
            if (ones < 6)
                b = {static_cast<int8_t>(bit(at) != 0 ? ones + 1 : -(ones + 1)), static_cast<uint8_t>(at + 1), kValue};
            else b = {0, static_cast<uint8_t>(at + 1), bit(at) == 0 ? kEscape : kRun};
        }
    }
    return c;
}
constexpr MtCodeTables kCodeTables = MakeCodes();
constexpr const MtCode (&kCodes)[2][256] = kCodeTables.t;

// Direct-form coefficients a[0..11] of the lattice with reflections k.
void ToDirect(const float* k, float* a) {
    float b[MT_POLES];
    float h[MT_POLES];
    // b starts as the lattice stands just after a unit impulse with output 1. The loop then runs
    // it without input, and h[n] is the response n + 1 samples after the impulse.
    b[0] = 1.0f;
    for (int32_t i = 0; i < MT_POLES - 1; ++i) b[i + 1] = k[i];
    for (int32_t n = 0; n < MT_POLES; ++n) {
        float y = -k[11] * b[11];
        // Runs downwards because b[i + 1] is overwritten from b[i], which must still hold the
        // previous sample's value.
        for (int32_t i = 10; i >= 0; --i) {
            y = y - k[i] * b[i];
            b[i + 1] = k[i] * y + b[i];
        }
        b[0] = y;
        h[n] = y;
        // Takes off what the earlier coefficients already account for; the rest is a[n], as the
        // impulse output was 1. With only k[0] = 0.5, h is -0.5, 0.25, so a[0] = -0.5 and a[1] =
        // 0.25 - 0.25 = 0.
        for (int32_t j = 0; j < n; ++j) y = y - a[j] * h[n - j - 1];
        a[n] = y;
    }
}

}  // namespace

// m_overrun stays set until the next SetInput, so every later block of the same input is silenced
// as well.
void CMTBLKDecf::Short(const char* what) {
    m_overrun = true;
    if (!m_shortReported) SNDI_printf("CMTBLKDecf - MT DATA ENDS INSIDE %s (%d BYTES FOR THE INPUT).\n", what, m_bytes);
    m_shortReported = true;
}

// Drops any bits still loaded and restarts on a byte boundary. One byte is enough: Bits expects at
// least 8 loaded bits and tops them up after each read.
void CMTBLKDecf::StartReader(const uint8_t* p) {
    m_bitcount = 8;
    if (p < m_end) {
        m_bitbuf = *p;
        m_readpos = p + 1;
        m_phantom = 0;
    } else {
        m_bitbuf = 0;
        m_readpos = m_end;
        m_phantom = 8;
    }
}

void CMTBLKDecf::Header() {
    m_halfrate = static_cast<int32_t>(Bits(1));
    // Gives 17..32. Block compares its first 6-bit index with this to choose coded or plain
    // excitation.
    m_threshold = 32 - static_cast<int32_t>(Bits(4));
    m_gains[0] = static_cast<float>(Bits(4) + 1) * 8.0f;
    const float f = static_cast<float>(Bits(6) * 0.001 + 1.04);
    // A geometric gain table: the first entry is 8 to 128 and the ratio 1.040 to 1.103, both from
    // the header.
    for (int32_t i = 1; i < 64; ++i) m_gains[i] = m_gains[i - 1] * f;
    // Only a header clears the filter state and the pitch history; otherwise they continue from
    // the previous input.
    std::memset(m_k, 0, sizeof m_k);
    std::memset(m_synth, 0, sizeof m_synth);
    std::memset(m_x, 0, MT_HISTORY * sizeof(float));
}

int32_t CMTBLKDecf::SetInput(const uint8_t* data, int32_t bytes, int32_t frames) {
    if (data == nullptr || m_remaining > 0) return -1;
    m_remaining = frames;
    m_bytes = bytes;
    m_blockleft = 0;
    m_markerpos = data;
    m_end = data + (bytes > 0 ? bytes : 0);
    m_overrun = false;
    m_shortReported = false;
    m_patchReported = false;
    const uint8_t* start = data;
    if (m_markermode != 0) {
        // The first block's marker comes before its bits, and tells whether a patch follows that
        // block.
        m_patchpending = bytes > 0 && data[0] == MT_PATCHMARK;
        start = data + 1;
    }
    StartReader(start);
    if (m_headerflag != 0) Header();
    return 0;
}

void CMTBLKDecf::Excitation(float* e, int32_t first, int32_t stride, bool coded) {
    int32_t state = 0;
    for (int32_t i = first; i < MT_SUBFRAME; i += stride) {
        if (!coded) {
            // Plain form: a 0 bit is 0.0, the bits 1, 1 are +2.0 and 1, 0 are -2.0.
            e[i] = Bits(1) == 0 ? 0.0f : Bits(1) != 0 ? 2.0f : -2.0f;
            continue;
        }
        // One look at the next 8 bits (there are always at least 8 loaded)
        // gives the whole code of either table.
        const MtCode code = kCodes[state][m_bitbuf & 0xFF];
        Bits(code.length);
        const bool escape = code.kind == kEscape;
        int32_t value = code.value;
        if (code.kind == kRun) {
            int32_t r = static_cast<int32_t>(Bits(6)) + 7;
            // Positions left, counting this one, so a run cannot write past the subframe. At i =
            // 101 with stride 2 that is 6 / 2 + 1 = 4: 101, 103, 105 and 107.
            const int32_t fits = (MT_SUBFRAME - 1 - i) / stride + 1;
            if (r > fits) r = fits;
            for (int32_t z = 0; z < r; ++z) e[i + z * stride] = 0.0f;
            // One stride short, because the loop's own step adds the last.
            i += (r - 1) * stride;
            state = 0;
            continue;
        }
        if (escape) {
            int32_t ones = 0;
            while (ones < kEscapeLimit && Bits(1) != 0) ++ones;
            if (ones == kEscapeLimit && !m_escapeReported) {
                SNDI_printf("CMTBLKDecf - MT ESCAPE CODE LONGER THAN %d BITS.\n", kEscapeLimit);
                m_escapeReported = true;
            }
            // Magnitudes start at 7, just above the table's 6: after the escape, the bits 1, 1, 0,
            // 1 give +9.
            const int32_t c = 7 + ones;
            value = Bits(1) != 0 ? c : -c;
        }
        e[i] = static_cast<float>(value);
        // Anything of magnitude 2 or more selects the second table for the next code.
        state = (escape || value > 1 || value < -1) ? 1 : 0;
    }
}

void CMTBLKDecf::Block() {
    float* x = m_x;
    float* block = m_x + MT_HISTORY;
    const int32_t i0 = static_cast<int32_t>(Bits(6));
    const bool coded = i0 < m_threshold;
    float dk[MT_POLES];
    // A quarter of the way from the current coefficient to its new level; four additions below
    // arrive there. From 0.0 to 0.4 the steps use 0.1, 0.2, 0.3 and 0.4.
    dk[0] = (kQ6[i0] - m_k[0]) / 4.0f;
    for (int32_t i = 1; i < 4; ++i) dk[i] = (kQ6[Bits(6)] - m_k[i]) / 4.0f;
    for (int32_t i = 4; i < MT_POLES; ++i) dk[i] = (kQ5[Bits(5)] - m_k[i]) / 4.0f;

    for (int32_t s = 0; s < 4; ++s) {
        // 108 to 363. A lag is never shorter than a subframe, so the prediction reads only samples
        // finished before this subframe.
        const int32_t lag = MT_SUBFRAME + static_cast<int32_t>(Bits(8));
        const float pg = static_cast<float>(Bits(4)) * 0.06666667f;
        float g = m_gains[Bits(6)];
        float excitation[MT_SUBFRAME + 2 * kGuard] = {};
        float* e = excitation + kGuard;
        if (m_halfrate != 0) {
            const int32_t ph = static_cast<int32_t>(Bits(1));
            const bool full = Bits(1) != 0;
            Excitation(e, ph, 2, coded);
            if (!full) {
                // Fills the positions between the coded ones from three neighbours on each side.
                // Without this step they stay 0.0 and the gain is not halved.
                for (int32_t j = 1 - ph; j < MT_SUBFRAME; j += 2)
                    e[j] = 0.59738594f * (e[j - 1] + e[j + 1]) - 0.11459156f * (e[j - 3] + e[j + 3]) +
                           0.01803268f * (e[j - 5] + e[j + 5]);
                g *= 0.5f;
            }
        } else {
            Excitation(e, 0, 1, coded);
        }
        for (int32_t i = 0; i < MT_SUBFRAME; ++i) {
            const int32_t at = MT_HISTORY + MT_SUBFRAME * s + i;
            // A lag reaching before the history reads silence.
            const float past = at - lag >= 0 ? x[at - lag] : 0.0f;
            x[at] = pg * past + g * e[i];
        }
    }
    // Must come before the synthesis, which overwrites the block in place: pitch prediction works
    // on the excitation signal, not on the filter's output.
    std::memmove(x, x + MT_BLOCKSAMPLES, MT_HISTORY * sizeof(float));

    // The filter state in locals: the block's stores cannot alias them.
    float synth[MT_POLES];
    std::memcpy(synth, m_synth, sizeof synth);
    // The coefficients move at samples 0, 12, 24 and 36, so the last 396 samples use the new
    // levels in full.
    constexpr int32_t kSteps[5] = {0, 12, 24, 36, MT_BLOCKSAMPLES};
    for (int32_t step = 0; step < 4; ++step) {
        for (int32_t i = 0; i < MT_POLES; ++i) m_k[i] += dk[i];
        float a[MT_POLES];
        ToDirect(m_k, a);
        for (int32_t n = kSteps[step]; n < kSteps[step + 1]; ++n) {
            float y = block[n];
            for (int32_t j = 0; j < MT_POLES; ++j) y += a[j] * synth[j];
            // synth[0] is the newest output, matching a[0], so the older ones move up before y
            // goes in.
            std::memmove(synth + 1, synth, (MT_POLES - 1) * sizeof(float));
            synth[0] = y;
            block[n] = y;
        }
    }
    std::memcpy(m_synth, synth, sizeof synth);
    // Missing bits were read as zeros to let the block finish; its samples are replaced here.
    if (m_overrun) {
        Short("A BLOCK");
        std::memset(block, 0, MT_BLOCKSAMPLES * sizeof(float));
    }
}

void CMTBLKDecf::Marker() {
    if (m_overrun) return;
    // The last byte loaded lies past the input, so no marker byte is left. The block just decoded
    // keeps its samples.
    if (m_phantom > 0) return Short("A MARKER");
    // Between 8 and 15 bits are loaded here, so the newest byte is wholly unread. Stepping back to
    // it skips the unused bits of a partly read byte.
    const uint8_t* p = m_readpos - 1;
    if (m_patchpending != 0) {
        if (m_end - p < 4) return Short("A PATCH");
        const int32_t start = Big16(p);
        const int32_t count = Big16(p + 2);
        if (m_end - p < 4 + 2 * static_cast<ptrdiff_t>(count)) return Short("A PATCH");
        m_patchstart = static_cast<int16_t>(start);
        m_patchcount = static_cast<int16_t>(count);
        if (start + count <= MT_BLOCKSAMPLES) {
            // Overwrites finished output only. The history was saved earlier, so patched samples
            // do not enter the pitch prediction.
            float* block = m_x + MT_HISTORY;
            for (int32_t i = 0; i < count; ++i)
                block[start + i] = static_cast<float>(static_cast<int16_t>(Big16(p + 4 + 2 * i)));
        } else {
            if (!m_patchReported)
                SNDI_printf("CMTBLKDecf - MT PATCH OF %d SAMPLES AT %d DOES NOT FIT ITS BLOCK, SKIPPED.\n", count, start);
            m_patchReported = true;
        }
        // Moves on even when the patch was skipped, to stay in step with the stream. A patch at
        // 400 with 40 samples ends at 440, past 432, and its 84 bytes are passed over.
        p += 4 + 2 * count;
        m_patchpending = 0;
    }
    if (p >= m_end) return Short("A MARKER");
    m_markerpos = p;
    m_patchpending = *p == MT_PATCHMARK;
    StartReader(p + 1);
}

int32_t CMTBLKDecf::Decode(float* cursor, int32_t frames) {
    if (m_remaining <= 0 || frames <= 0) return 0;
    const int32_t n = frames < m_remaining ? frames : m_remaining;
    m_outcursor = cursor;
    int32_t left = n;
    while (left > 0) {
        if (m_blockleft == 0) {
            Block();
            m_blockleft = MT_BLOCKSAMPLES;
            // Runs right after the block, before any of it is copied out, because a patch changes
            // the block's samples.
            if (m_markermode != 0) Marker();
        }
        const int32_t c = left < m_blockleft ? left : m_blockleft;
        // m_blockleft counts back from the block's end, so a block may be handed out over several
        // calls. Asking for 500 frames copies 432, then 68, and leaves 364 waiting.
        const float* from = m_x + MT_HISTORY + (MT_BLOCKSAMPLES - m_blockleft);
        SNDCODEC_hooks().copy(m_outcursor, from, c * static_cast<int32_t>(sizeof(float)));
        m_outcursor += c;
        m_blockleft -= c;
        left -= c;
    }
    m_remaining -= n;
    return n;
}

void CMTBLKDecf::GetPos(uint32_t* bitbuf, int32_t* blockleft, int32_t* headerflag) {
    *bitbuf = m_bitbuf;
    *blockleft = m_blockleft;
    *headerflag = m_headerflag;
}

// A nonzero headerflag makes the next SetInput read a stream header.
void CMTBLKDecf::SetPos(uint32_t bitbuf, int32_t blockleft, int32_t headerflag) {
    m_bitbuf = bitbuf;
    m_blockleft = blockleft;
    m_headerflag = headerflag;
}

// In mode 0 blocks follow each other bit by bit, with no byte alignment between them.
void CMTBLKDecf::SetMarkerMode(int32_t mode) { m_markermode = mode; }
