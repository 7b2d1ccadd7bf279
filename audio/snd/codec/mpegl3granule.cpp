// The layer III core's granule decoding: side information, scale factors,
// Huffman decoding with requantisation, scaling, reorder, stereo
// processing, alias reduction, IMDCT with overlap, frequency inversion,
// the 16-bit conversion and the fixed-point polyphase synthesis.
#include <cmath>
#include <cstring>

#include "audio/snd/codec/l3tables.h"
#include "audio/snd/codec/mpegl3.h"
#include "audio/snd/codec/sndcodec.h"

namespace Snd {

namespace {

constexpr int32_t kMaxBigValues = 288;
constexpr int32_t kOverlapBytes = 2 * MPEG_GRANULE * static_cast<int32_t>(sizeof(float));
constexpr float kInvSqrt2 = 0.70710677f;

bool ShortBlocks(const MpegGranuleInfo& g) { return g.windowSwitching != 0 && g.blockType == 2; }

// Long bands below the short part of a mixed block: the bands under line 36.
int32_t MixedLongBands(int32_t bandTable) { return bandTable >= 3 && bandTable <= 5 ? 8 : 6; }

// The value times 16,384, rounded to nearest (ties to even), keeps its low
// 16 bits: values of 2.0 and more wrap.
int16_t To16(float x) {
    // Adding and taking away 1.5 x 2^52 rounds to nearest even in the
    // default rounding mode, without a library call.
    constexpr double kRound = 6755399441055744.0;
    const double scaled = static_cast<double>(x) * 16384.0;
    const bool small = std::fabs(scaled) < 1.0e15;
    const double d = small ? (scaled + kRound) - kRound : std::nearbyint(scaled);
    const int64_t i = std::fabs(d) < 9.0e18 ? static_cast<int64_t>(d) : 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(i) & 0xFFFFu));
}

int16_t Saturate16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

CMpegLayer3Base::CMpegLayer3Base() { m_overlap = nullptr; }

CMpegLayer3Base::~CMpegLayer3Base() {
    if (m_overlap != nullptr && SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(m_overlap);
    m_overlap = nullptr;
}

void CMpegLayer3Base::DecodeGranule1(float* out) { DecodeGranule(out, 1); }
void CMpegLayer3Base::DecodeGranule2(float* out) { DecodeGranule(out, 2); }

void CMpegLayer3Base::SideInfo(int32_t channels, int32_t gr) {
    for (int32_t ch = 0; ch < channels; ++ch) {
        MpegGranuleInfo& g = m_granule[ch][gr];
        g.part23Length = static_cast<uint16_t>(GetBits(12));
        g.bigValues = static_cast<uint16_t>(GetBits(9));
        g.globalGain = static_cast<uint8_t>(GetBits(8));
        g.scalefacCompress = static_cast<uint16_t>(GetBits(m_id != 0 ? 4 : 9));
        g.windowSwitching = static_cast<uint8_t>(GetBit());
        if (g.windowSwitching != 0) {
            g.blockType = static_cast<uint8_t>(GetBits(2));
            g.mixedBlock = static_cast<uint8_t>(GetBit());
            g.tableSelect[0] = static_cast<uint8_t>(GetBits(5));
            g.tableSelect[1] = static_cast<uint8_t>(GetBits(5));
            g.tableSelect[2] = 0;
            for (uint8_t& s : g.subblockGain) s = static_cast<uint8_t>(GetBits(3));
            // Region 0 ends at long band 8 (short blocks: line 36); region 1
            // takes the rest.
            g.region0Count = 7;
            g.region1Count = 36;
        } else {
            g.blockType = 0;
            g.mixedBlock = 0;
            for (uint8_t& t : g.tableSelect) t = static_cast<uint8_t>(GetBits(5));
            g.region0Count = static_cast<uint8_t>(GetBits(4));
            g.region1Count = static_cast<uint8_t>(GetBits(3));
            g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
        }
        // Mixed blocks exist only beside short ones.
        if (g.blockType != 2) g.mixedBlock = 0;
        g.preflag = static_cast<uint8_t>(m_id != 0 ? GetBit() : 0);
        g.scalefacScale = GetBit();
        g.count1TableSelect = static_cast<uint8_t>(GetBit());
    }
}

void CMpegLayer3Base::ScaleFactorsMpeg1(int32_t ch, int32_t gr) {
    const MpegGranuleInfo& g = m_granule[ch][gr];
    MpegScaleFactors& sf = m_scalefactors[ch];
    const int32_t slen1 = L3_SLEN[0][g.scalefacCompress & 15];
    const int32_t slen2 = L3_SLEN[1][g.scalefacCompress & 15];
    if (ShortBlocks(g)) {
        int32_t first = 0;
        if (g.mixedBlock != 0) {
            for (int32_t b = 0; b < 8; ++b) sf.l[b] = static_cast<int16_t>(GetBits(slen1));
            first = 3;
        }
        for (int32_t b = first; b < 12; ++b)
            for (int32_t w = 0; w < 3; ++w) sf.s[w][b] = static_cast<int16_t>(GetBits(b < 6 ? slen1 : slen2));
        for (int32_t w = 0; w < 3; ++w) sf.s[w][12] = 0;
        return;
    }
    static constexpr int32_t kGroups[5] = {0, 6, 11, 16, 21};
    for (int32_t k = 0; k < 4; ++k) {
        if (gr == 1 && m_scfsi[ch * 4 + k] != 0) continue;
        for (int32_t b = kGroups[k]; b < kGroups[k + 1]; ++b) sf.l[b] = static_cast<int16_t>(GetBits(k < 2 ? slen1 : slen2));
    }
    sf.l[21] = sf.l[22] = 0;
}

void CMpegLayer3Base::ScaleFactorsLsf(int32_t ch, int32_t gr) {
    MpegGranuleInfo& g = m_granule[ch][gr];
    MpegScaleFactors& sf = m_scalefactors[ch];
    int32_t slen[4] = {};
    int32_t table = 0;
    const int32_t sfc = g.scalefacCompress;
    const bool intensityRight = ch == 1 && m_mode == 1 && (m_modeExtension & 1) != 0;
    g.preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
        } else if (sfc < 500) {
            const int32_t v = sfc - 400;
            slen[0] = (v >> 2) / 5;
            slen[1] = (v >> 2) % 5;
            slen[2] = v & 3;
            table = 1;
        } else {
            const int32_t v = sfc - 500;
            slen[0] = v / 3;
            slen[1] = v % 3;
            table = 2;
            g.preflag = 1;
        }
    } else {
        const int32_t v = sfc >> 1;
        if (v < 180) {
            slen[0] = v / 36;
            slen[1] = (v % 36) / 6;
            slen[2] = (v % 36) % 6;
            table = 3;
        } else if (v < 244) {
            const int32_t u = v - 180;
            slen[0] = (u % 64) >> 4;
            slen[1] = (u % 16) >> 2;
            slen[2] = u % 4;
            table = 4;
        } else {
            const int32_t u = v - 244;
            slen[0] = u / 3;
            slen[1] = u % 3;
            table = 5;
        }
    }
    const int32_t kind = ShortBlocks(g) ? (g.mixedBlock != 0 ? 2 : 1) : 0;
    const uint8_t* nr = L3_NRSFB[table][kind];
    int32_t v = 0;
    for (int32_t part = 0; part < 4; ++part) {
        const uint8_t limit = static_cast<uint8_t>((1 << slen[part]) - 1);
        for (int32_t n = 0; n < nr[part]; ++n, ++v) {
            const int16_t value = static_cast<int16_t>(GetBits(slen[part]));
            if (kind == 0) {
                sf.l[v] = value;
                m_isLimitL[v] = limit;
            } else if (kind == 2 && v < 6) {
                sf.l[v] = value;
                m_isLimitL[v] = limit;
            } else {
                const int32_t u = kind == 2 ? v - 6 + 9 : v;
                sf.s[u % 3][u / 3] = value;
                m_isLimitS[u / 3] = limit;
            }
        }
    }
    if (kind == 0) {
        sf.l[21] = sf.l[22] = 0;
        m_isLimitL[21] = m_isLimitL[20];
    } else {
        for (int32_t w = 0; w < 3; ++w) sf.s[w][12] = 0;
        m_isLimitS[12] = m_isLimitS[11];
    }
}

void CMpegLayer3Base::Huffman(const MpegGranuleInfo& g, float* xr, int32_t partEnd) {
    const L3Derived& t = L3_derived();
    const L3Bands& bands = L3_BANDS[m_bandTable];
    const float gain = t.gain[255 - g.globalGain];
    const int32_t bigEnd = 2 * (g.bigValues < kMaxBigValues ? g.bigValues : kMaxBigValues);
    int32_t r1 = 0;
    int32_t r2 = MPEG_GRANULE;
    if (ShortBlocks(g)) {
        r1 = 36;
    } else if (g.windowSwitching != 0) {
        r1 = bands.l[8];
    } else {
        const int32_t i1 = g.region0Count + 1;
        const int32_t i2 = g.region0Count + g.region1Count + 2;
        r1 = bands.l[i1 < 22 ? i1 : 22];
        r2 = bands.l[i2 < 22 ? i2 : 22];
    }
    int32_t i = 0;
    for (; i < bigEnd && BitPos() < partEnd; i += 2) {
        const int32_t table = g.tableSelect[i < r1 ? 0 : i < r2 ? 1 : 2];
        const int16_t* walk = t.walk[table];
        int32_t n = 0;
        while (walk[n] < 0) {
            if (GetBit() != 0) n -= walk[n];
            ++n;
        }
        int32_t x = walk[n] >> 4;
        int32_t y = walk[n] & 15;
        const int32_t linbits = L3_HUFF[table].linbits;
        if (x == 15 && linbits != 0) x += static_cast<int32_t>(GetBits(linbits));
        xr[i] = x != 0 ? (GetBit() != 0 ? -t.pow43[x] : t.pow43[x]) * gain : 0.0f;
        if (y == 15 && linbits != 0) y += static_cast<int32_t>(GetBits(linbits));
        xr[i + 1] = y != 0 ? (GetBit() != 0 ? -t.pow43[y] : t.pow43[y]) * gain : 0.0f;
    }
    const int32_t table = g.count1TableSelect;
    const int32_t peek = table == 0 ? 6 : 4;
    for (; i + 4 <= MPEG_GRANULE && BitPos() < partEnd; i += 4) {
        const uint8_t code = t.quad[table][PeekBits(peek)];
        GetBits(code >> 4);
        for (int32_t k = 0; k < 4; ++k)
            xr[i + k] = ((code >> (3 - k)) & 1) != 0 ? (GetBit() != 0 ? -gain : gain) : 0.0f;
        if (BitPos() > partEnd) {
            // The last quadruple ran past the part: it is not part of the data.
            break;
        }
    }
    std::memset(xr + i, 0, static_cast<size_t>(MPEG_GRANULE - i) * sizeof(float));
}

void CMpegLayer3Base::Scale(const MpegGranuleInfo& g, const MpegScaleFactors& sf, float* xr) const {
    const L3Derived& t = L3_derived();
    const L3Bands& bands = L3_BANDS[m_bandTable];
    const int32_t shift = g.scalefacScale != 0 ? 1 : 0;
    auto apply = [&](int32_t from, int32_t to, int32_t k) {
        if (k == 0) return;
        const float f = t.halfPow[k < 127 ? k : 127];
        for (int32_t i = from; i < to; ++i) xr[i] *= f;
    };
    int32_t longBands = 22;
    int32_t firstShort = 13;
    if (ShortBlocks(g)) {
        longBands = g.mixedBlock != 0 ? MixedLongBands(m_bandTable) : 0;
        firstShort = g.mixedBlock != 0 ? 3 : 0;
    }
    for (int32_t b = 0; b < longBands; ++b)
        apply(bands.l[b], bands.l[b + 1], (sf.l[b] + g.preflag * L3_PRETAB[b]) << shift);
    for (int32_t b = firstShort; b < 13; ++b) {
        const int32_t width = bands.s[b + 1] - bands.s[b];
        for (int32_t w = 0; w < 3; ++w) {
            const int32_t from = 3 * bands.s[b] + w * width;
            apply(from, from + width, (sf.s[w][b] << shift) + 4 * g.subblockGain[w]);
        }
    }
}

void CMpegLayer3Base::Reorder(const MpegGranuleInfo& g, float* xr, float* work) const {
    if (!ShortBlocks(g)) return;
    const L3Bands& bands = L3_BANDS[m_bandTable];
    const int32_t first = g.mixedBlock != 0 ? 3 : 0;
    for (int32_t b = first; b < 13; ++b) {
        const int32_t start = bands.s[b];
        const int32_t width = bands.s[b + 1] - start;
        for (int32_t w = 0; w < 3; ++w)
            for (int32_t i = 0; i < width; ++i) work[3 * (start + i) + w] = xr[3 * start + w * width + i];
    }
    const int32_t from = 3 * bands.s[first];
    std::memcpy(xr + from, work + from, static_cast<size_t>(MPEG_GRANULE - from) * sizeof(float));
}

void CMpegLayer3Base::Stereo(float* left, float* right, int32_t gr) const {
    if (m_mode != 1) return;
    const bool ms = (m_modeExtension & 2) != 0;
    auto midSide = [&](int32_t i) {
        const float m = left[i];
        const float s = right[i];
        left[i] = (m + s) * kInvSqrt2;
        right[i] = (m - s) * kInvSqrt2;
    };
    if ((m_modeExtension & 1) == 0) {
        if (ms)
            for (int32_t i = 0; i < MPEG_GRANULE; ++i) midSide(i);
        return;
    }
    const L3Derived& t = L3_derived();
    const L3Bands& bands = L3_BANDS[m_bandTable];
    const MpegGranuleInfo& g = m_granule[1][gr];
    const MpegScaleFactors& sf = m_scalefactors[1];
    const int32_t lsfScale = g.scalefacCompress & 1;
    // One band's lines at stride: intensity when its position says so, else
    // middle/side or nothing.
    auto band = [&](int32_t from, int32_t count, int32_t stride, int32_t pos, int32_t limit, bool intensity) {
        float kl = 1.0f;
        float kr = 1.0f;
        if (intensity) {
            if (m_lsf == 0) {
                intensity = pos < 7;
                if (intensity) {
                    kl = t.ratio[0][pos];
                    kr = t.ratio[1][pos];
                }
            } else {
                intensity = pos != limit;
                if (intensity) {
                    kl = t.lsfIntensity[lsfScale][0][pos & 31];
                    kr = t.lsfIntensity[lsfScale][1][pos & 31];
                }
            }
        }
        for (int32_t n = 0, i = from; n < count; ++n, i += stride) {
            if (intensity) {
                const float x = left[i];
                left[i] = x * kl;
                right[i] = x * kr;
            } else if (ms) {
                midSide(i);
            }
        }
    };
    auto lastNonZero = [&](int32_t from, int32_t to, int32_t stride) {
        int32_t last = -1;
        for (int32_t i = from; i < to; i += stride)
            if (right[i] != 0.0f) last = i;
        return last;
    };
    if (!ShortBlocks(g) || g.mixedBlock != 0) {
        // Long bands (all of a long block, the long part of a mixed one):
        // intensity above the right channel's last non-zero line.
        const int32_t longBands = ShortBlocks(g) ? MixedLongBands(m_bandTable) : 22;
        const int32_t longEnd = bands.l[longBands];
        const int32_t last = lastNonZero(0, ShortBlocks(g) ? MPEG_GRANULE : longEnd, 1);
        for (int32_t b = 0; b < longBands; ++b) {
            const int32_t src = b < 21 ? b : 20;
            band(bands.l[b], bands.l[b + 1] - bands.l[b], 1, sf.l[src], m_isLimitL[src], bands.l[b] > last);
        }
        if (!ShortBlocks(g)) return;
    }
    const int32_t first = g.mixedBlock != 0 ? 3 : 0;
    for (int32_t w = 0; w < 3; ++w) {
        const int32_t last = lastNonZero(3 * bands.s[first] + w, MPEG_GRANULE, 3);
        for (int32_t b = first; b < 13; ++b) {
            const int32_t src = b < 12 ? b : 11;
            const int32_t from = 3 * bands.s[b] + w;
            band(from, bands.s[b + 1] - bands.s[b], 3, sf.s[w][src], m_isLimitS[src], from > last);
        }
    }
}

void CMpegLayer3Base::Hybrid(const MpegGranuleInfo& g, float* xr, float* overlap, int16_t* slots) const {
    const L3Derived& t = L3_derived();
    const bool shortBlocks = ShortBlocks(g);
    // Alias reduction between long subbands.
    const int32_t boundaries = !shortBlocks ? 31 : g.mixedBlock != 0 ? 1 : 0;
    for (int32_t sb = 0; sb < boundaries; ++sb) {
        float* a = xr + 18 * sb;
        for (int32_t i = 0; i < 8; ++i) {
            const float bu = a[17 - i];
            const float bd = a[18 + i];
            a[17 - i] = bu * t.aliasCs[i] - bd * t.aliasCa[i];
            a[18 + i] = bd * t.aliasCs[i] + bu * t.aliasCa[i];
        }
    }
    for (int32_t sb = 0; sb < 32; ++sb) {
        const float* in = xr + 18 * sb;
        float z[36] = {};
        const bool longSb = !shortBlocks || (g.mixedBlock != 0 && sb < 2);
        bool silent = true;
        for (int32_t k = 0; k < 18; ++k) silent = silent && in[k] == 0.0f;
        if (silent) {
            // Nothing to transform: the overlap alone comes out.
        } else if (longSb) {
            const float* win = t.imdctWindow[shortBlocks ? 0 : g.blockType];
            float y[18] = {};
            for (int32_t k = 0; k < 18; ++k) {
                const float x = in[k];
                const float* c = t.cos36Half[k];
                for (int32_t i = 0; i < 18; ++i) y[i] += x * c[i];
            }
            for (int32_t i = 0; i < 9; ++i) {
                z[i] = y[i] * win[i];
                z[17 - i] = -y[i] * win[17 - i];
                z[18 + i] = y[9 + i] * win[18 + i];
                z[35 - i] = y[9 + i] * win[35 - i];
            }
        } else {
            const float* win = t.imdctWindow[2];
            for (int32_t w = 0; w < 3; ++w) {
                float y[12] = {};
                for (int32_t k = 0; k < 6; ++k) {
                    const float x = in[3 * k + w];
                    for (int32_t i = 0; i < 12; ++i) y[i] += x * t.cos12[k][i];
                }
                for (int32_t i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i] * win[i];
            }
        }
        float* ov = overlap + 18 * sb;
        for (int32_t i = 0; i < 18; ++i) {
            float v = z[i] + ov[i];
            ov[i] = z[18 + i];
            // Frequency inversion.
            if ((sb & 1) != 0 && (i & 1) != 0) v = -v;
            slots[i * 32 + sb] = To16(v);
        }
    }
}

void CMpegLayer3Base::Synthesis(const int16_t* slots, int32_t ch, float* out) {
    const L3Derived& t = L3_derived();
    int16_t* history = m_synthHistory + ch * 16 * 64;
    for (int32_t slot = 0; slot < 18; ++slot) {
        const int32_t pos = (m_ring[ch] + 15) & 15;
        m_ring[ch] = static_cast<uint8_t>(pos);
        const int16_t* s = slots + slot * 32;
        int16_t* v = history + pos * 64;
        // 32-bit accumulation, wrapping as the format does (unsigned, so the
        // wrap is defined); silent subbands add nothing.
        uint32_t rows[64] = {};
        for (int32_t k = 0; k < 32; ++k) {
            const int32_t sk = s[k];
            if (sk == 0) continue;
            const int16_t* c = t.synthCos[k];
            for (int32_t i = 0; i < 64; ++i) rows[i] += static_cast<uint32_t>(int32_t{c[i]} * sk);
        }
        for (int32_t i = 0; i < 64; ++i) v[i] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<int32_t>(rows[i]) >> 14) & 0xFFFF));
        uint32_t acc[32] = {};
        for (int32_t i = 0; i < 16; ++i) {
            const int16_t* h = history + ((pos + i) & 15) * 64 + (i & 1) * 32;
            const int16_t* w = t.synthWindow + 32 * i;
            for (int32_t j = 0; j < 32; ++j) acc[j] += static_cast<uint32_t>(int32_t{h[j]} * w[j]);
        }
        for (int32_t j = 0; j < 32; ++j)
            out[slot * 32 + j] = static_cast<float>(Saturate16(static_cast<int32_t>(acc[j]) >> 13));
    }
}

void CMpegLayer3Base::DecodeGranule(float* out, int32_t channels) {
    float xr[2][MPEG_GRANULE];
    float work[MPEG_GRANULE];
    std::memset(m_scfsiBits, 0, sizeof(m_scfsiBits));
    m_scfsi = &m_scfsiBits[0][0];
    const int32_t gr = static_cast<int32_t>(GetBit());
    if (m_id != 0 && gr == 1)
        for (int32_t ch = 0; ch < channels; ++ch)
            for (int32_t k = 0; k < 4; ++k) m_scfsiBits[ch][k] = static_cast<uint8_t>(GetBit());
    SideInfo(channels, gr);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const int32_t partStart = BitPos();
        const int32_t partEnd = partStart + m_granule[ch][gr].part23Length;
        if (m_id != 0) ScaleFactorsMpeg1(ch, gr);
        else ScaleFactorsLsf(ch, gr);
        Huffman(m_granule[ch][gr], xr[ch], partEnd);
        SeekBit(partEnd);
    }
    AlignByte();
    m_payloadLength = static_cast<uint32_t>(BitPos() / 8);

    if (m_overlap == nullptr) {
        const SNDCODECHOOKS& hooks = SNDCODEC_hooks();
        m_overlap = static_cast<float*>(hooks.alloc != nullptr ? hooks.alloc(kOverlapBytes, "MP3HybridHistory") : nullptr);
        if (m_overlap != nullptr) std::memset(m_overlap, 0, kOverlapBytes);
    }
    if (m_reserved || m_overlap == nullptr || m_synthHistory == nullptr) {
        // Reserved codes, or no memory for the histories: a silent granule.
        std::memset(out, 0, static_cast<size_t>(channels) * MPEG_GRANULE * sizeof(float));
        return;
    }
    for (int32_t ch = 0; ch < channels; ++ch) {
        Scale(m_granule[ch][gr], m_scalefactors[ch], xr[ch]);
        Reorder(m_granule[ch][gr], xr[ch], work);
    }
    if (channels == 2) Stereo(xr[0], xr[1], gr);
    int16_t slots[18 * 32];
    for (int32_t ch = 0; ch < channels; ++ch) {
        Hybrid(m_granule[ch][gr], xr[ch], m_overlap + ch * MPEG_GRANULE, slots);
        Synthesis(slots, ch, out + ch * MPEG_GRANULE);
    }
}

}  // namespace Snd
