// The layer III core's granule decoding: side information, scale factors,
// Huffman decoding with requantisation, scaling, reorder, stereo
// processing, alias reduction, IMDCT with overlap, frequency inversion,
// the 16-bit conversion and the fixed-point polyphase synthesis.
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audio/snd/codec/l3tables.h"
#include "audio/snd/codec/mpegl3.h"
#include "audio/snd/codec/sndcodec.h"

namespace Snd {

namespace {

// Decodes one granule from the bit reader into 576 floats per channel. DecodeGranule drives the
// work: side information for the channels comes first, then each channel's scale factors and
// Huffman data, then scaling and reordering. Stereo runs while both channels are still spectra,
// and Hybrid and L3_synthesis then turn each one into samples. The overlap, synthesis history,
// ring positions and scale factors carry over from one granule to the next, so granules must be
// decoded in stream order. The mode, rate family and band table come from the header parsed last.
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
    // 1.0 becomes 16384. 2.0 becomes 32768, whose low 16 bits read as -32768.
    const double scaled = static_cast<double>(x) * 16384.0;
    // Below this bound the sum with kRound stays between 2^52 and 2^53, where doubles are exactly
    // 1 apart, so the addition itself does the rounding. Larger values need nearbyint.
    const bool small = std::fabs(scaled) < 1.0e15;
    const double d = small ? (scaled + kRound) - kRound : std::nearbyint(scaled);
    // The bound keeps the conversion to int64_t defined. A NaN fails the comparison and gives 0.
    const int64_t i = std::fabs(d) < 9.0e18 ? static_cast<int64_t>(d) : 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(i) & 0xFFFFu));
}

}  // namespace

CMpegLayer3Base::CMpegLayer3Base() { m_overlap = nullptr; }

// Frees only the overlap. The synthesis history belongs to the base class, whose destructor runs
// next and closes it.
CMpegLayer3Base::~CMpegLayer3Base() {
    if (m_overlap != nullptr && SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(m_overlap);
    m_overlap = nullptr;
}

void CMpegLayer3Base::DecodeGranule1(float* out) { DecodeGranule(out, 1); }
void CMpegLayer3Base::DecodeGranule2(float* out) { DecodeGranule(out, 2); }

// The fields must be read in exactly this order, since each read moves the shared bit reader. The
// choice of window switching changes the layout but not the length: both branches take 22 bits.
void CMpegLayer3Base::SideInfo(int32_t channels, int32_t gr) {
    for (int32_t ch = 0; ch < channels; ++ch) {
        MpegGranuleInfo& g = m_granule[ch][gr];
        g.part23Length = static_cast<uint16_t>(GetBits(12));
        g.bigValues = static_cast<uint16_t>(GetBits(9));
        g.globalGain = static_cast<uint8_t>(GetBits(8));
        // The width differs by format: ScaleFactorsMpeg1 uses the 4-bit value as a table index,
        // while ScaleFactorsLsf splits the 9-bit value into four lengths.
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
            // Huffman does not read the two region counts when window switching is on; it sets the
            // region ends itself.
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
        // Low sampling frequencies send no such bit; ScaleFactorsLsf sets the flag from the
        // scalefacCompress range instead.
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
            // A mixed block sends eight long factors, then short ones from band 3 up, because
            // short bands 0 to 2 cover the lines that the long part holds.
            for (int32_t b = 0; b < 8; ++b) sf.l[b] = static_cast<int16_t>(GetBits(slen1));
            first = 3;
        }
        for (int32_t b = first; b < 12; ++b)
            for (int32_t w = 0; w < 3; ++w) sf.s[w][b] = static_cast<int16_t>(GetBits(b < 6 ? slen1 : slen2));
        // The last short band has no factor in the stream. It is cleared so that Scale applies the
        // subblock gain alone.
        for (int32_t w = 0; w < 3; ++w) sf.s[w][12] = 0;
        return;
    }
    static constexpr int32_t kGroups[5] = {0, 6, 11, 16, 21};
    for (int32_t k = 0; k < 4; ++k) {
        // A set flag means the second granule shares this group with the first. Nothing is read
        // and sf.l keeps its old values, so the same channel's first granule must have been
        // decoded just before.
        if (gr == 1 && m_scfsi[ch * 4 + k] != 0) continue;
        for (int32_t b = kGroups[k]; b < kGroups[k + 1]; ++b) sf.l[b] = static_cast<int16_t>(GetBits(k < 2 ? slen1 : slen2));
    }
    sf.l[21] = sf.l[22] = 0;
}

// Splits the 9-bit scalefacCompress into four bit lengths and a row of L3_NRSFB, which says how
// many factors use each length. The ranges do not overlap, so the value alone selects the row; the
// right channel under intensity stereo has ranges of its own.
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
            // For sfc 300, 300 >> 4 is 18, giving lengths 3 and 3; the low four bits are 12,
            // giving 3 and 0.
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
        // The lowest bit is not part of the lengths: Stereo reads it to choose the intensity
        // scale.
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
        // The largest value that fits the length, 7 for 3 bits. A length of 0 gives limit 0 and
        // GetBits returns 0, so such a band reads as "no intensity". Both channels write these
        // limits, and channel 1 comes last, so Stereo finds the right channel's.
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
                // Short factors arrive with the three windows side by side. In a mixed block the
                // first six are long, so v = 6 becomes u = 9, which is window 0 of band 3, and v =
                // 7 is window 1 of the same band.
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

// Fills all 576 lines of xr: pairs from the three big-value regions, then quadruples of -1, 0 or
// 1, then zeros. partEnd is tested before each code and not within one, so the reader can stop a
// little past it; DecodeGranule seeks back to the exact end.
void CMpegLayer3Base::Huffman(const MpegGranuleInfo& g, float* xr, int32_t partEnd) {
    const L3Derived& t = L3_derived();
    const L3Bands& bands = L3_BANDS[m_bandTable];
    const float gain = t.gain[255 - g.globalGain];
    // The 9-bit field can hold up to 511 pairs, or 1022 lines, so it is limited to the 576 that xr
    // holds.
    const int32_t bigEnd = 2 * (g.bigValues < kMaxBigValues ? g.bigValues : kMaxBigValues);
    int32_t r1 = 0;
    int32_t r2 = MPEG_GRANULE;
    if (ShortBlocks(g)) {
        r1 = 36;
    } else if (g.windowSwitching != 0) {
        r1 = bands.l[8];
    } else {
        // The stream stores each region's band count less one: counts 7 and 3 end region 0 at band
        // 8 and region 1 at band 12. The second sum can reach 24, beyond the table's last edge at
        // 22.
        const int32_t i1 = g.region0Count + 1;
        const int32_t i2 = g.region0Count + g.region1Count + 2;
        r1 = bands.l[i1 < 22 ? i1 : 22];
        r2 = bands.l[i2 < 22 ? i2 : 22];
    }
    const int32_t ends[3] = {r1, r2, MPEG_GRANULE};
    int32_t i = 0;
    for (int32_t region = 0; region < 3; ++region) {
        const int32_t table = g.tableSelect[region];
        const int16_t* walk = t.walk[table];
        const uint16_t* walk8 = t.walk8[table];
        const int32_t linbits = L3_HUFF[table].linbits;
        const int32_t end = ends[region] < bigEnd ? ends[region] : bigEnd;
        for (; i < end && BitPos() < partEnd; i += 2) {
            // The longest code is 19 bits: walk it, and at most two sign
            // bits, in bits peeked at once.
            const uint32_t bits = PeekBits(24) << 8;
            // The first eight bits settle short codes at once: an entry of 0x0312 means 3 bits
            // used, x = 1 and y = 2. With the top bit set, the low ten bits are instead the node
            // of the longer walk to go on from.
            const int32_t first = walk8[bits >> 24];
            int32_t used = first >> 8;
            int32_t code = first & 0xFF;
            if ((first & 0x8000) != 0) {
                int32_t n = first & 0x3FF;
                // A negative entry is a branch and any other entry is a leaf holding the code. Bit
                // 0 goes to the next entry; bit 1 also skips -walk[n] entries, so from node 5 with
                // the value -4 the walk reaches 6 or 10.
                for (used = 8; walk[n] < 0; ++used) {
                    if (((bits << used) & 0x80000000u) != 0) n -= walk[n];
                    ++n;
                }
                code = walk[n];
            }
            int32_t x = code >> 4;
            int32_t y = code & 15;
            if (linbits == 0) {
                float vx = 0.0f;
                float vy = 0.0f;
                // A sign bit is present only for a non-zero value, x before y, so used moves on
                // only when one is taken.
                if (x != 0) vx = (((bits << used++) & 0x80000000u) != 0 ? -t.pow43[x] : t.pow43[x]) * gain;
                if (y != 0) vy = (((bits << used++) & 0x80000000u) != 0 ? -t.pow43[y] : t.pow43[y]) * gain;
                GetBits(used);
                xr[i] = vx;
                xr[i + 1] = vy;
                continue;
            }
            // Here the extra bits of x and its sign lie between the code and those of y, and may
            // not fit in the peeked bits, so they are read one after another. A value of 15 is an
            // escape: with 4 extra bits holding 9, x becomes 24.
            GetBits(used);
            if (x == 15) x += static_cast<int32_t>(GetBits(linbits));
            xr[i] = x != 0 ? (GetBit() != 0 ? -t.pow43[x] : t.pow43[x]) * gain : 0.0f;
            if (y == 15) y += static_cast<int32_t>(GetBits(linbits));
            xr[i + 1] = y != 0 ? (GetBit() != 0 ? -t.pow43[y] : t.pow43[y]) * gain : 0.0f;
        }
    }
    const int32_t table = g.count1TableSelect;
    const int32_t peek = table == 0 ? 6 : 4;
    for (; i + 4 <= MPEG_GRANULE && BitPos() < partEnd; i += 4) {
        // A quadruple's code and its sign bits take at most 10 bits.
        const uint32_t bits = PeekBits(10) << 22;
        // The high four bits of the entry are the code length and the low four mark the non-zero
        // values, first value highest. 0x5A means 5 bits and the pattern 1, 0, 1, 0, followed by
        // two sign bits.
        const uint8_t code = t.quad[table][bits >> (32 - peek)];
        int32_t used = code >> 4;
        for (int32_t k = 0; k < 4; ++k)
            xr[i + k] = ((code >> (3 - k)) & 1) != 0 ? (((bits << used++) & 0x80000000u) != 0 ? -gain : gain) : 0.0f;
        GetBits(used);
        if (BitPos() > partEnd) {
            // The last quadruple ran past the part: it is not part of the data.
            break;
        }
    }
    // Leaving by the break skips i += 4, so this also clears the four lines of the quadruple that
    // ran over.
    std::memset(xr + i, 0, static_cast<size_t>(MPEG_GRANULE - i) * sizeof(float));
}

// Must run before Reorder, because it finds each short window as one unbroken run of lines inside
// its band. In intensity bands the right channel's factors are really positions, but its lines
// there are zero, so scaling them changes nothing.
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
    // 13 leaves the short loop empty for long blocks; a pure short block sets longBands to 0 and
    // so empties the long loop.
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
            // One subblock gain step weighs as much as four factor steps: factor 3 with shift 1
            // and gain 2 gives 6 + 8 = 14.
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
        // Both values are taken before either is written, since each result needs the two old
        // ones.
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
                // In MPEG-1 the positions 0 to 6 carry a ratio; 7 and above mean that the band is
                // not intensity coded and falls back to middle/side if that is on.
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
                // The left channel carries the shared signal and the right one is rebuilt from it.
                // The right lines here are zero, so nothing of the right channel is lost.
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
        // For a mixed block the search covers the short lines too: a single non-zero one there
        // puts last above each long band and turns intensity off for them.
        const int32_t last = lastNonZero(0, ShortBlocks(g) ? MPEG_GRANULE : longEnd, 1);
        for (int32_t b = 0; b < longBands; ++b) {
            // The top band has no position of its own and takes that of the band below, as band 12
            // does for short blocks.
            const int32_t src = b < 21 ? b : 20;
            band(bands.l[b], bands.l[b + 1] - bands.l[b], 1, sf.l[src], m_isLimitL[src], bands.l[b] > last);
        }
        if (!ShortBlocks(g)) return;
    }
    const int32_t first = g.mixedBlock != 0 ? 3 : 0;
    for (int32_t w = 0; w < 3; ++w) {
        // Each window has its own last line, so one window can use intensity in a band where
        // another does not. The stride of 3 follows the order Reorder left.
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
    // A long block smooths all 31 subband edges, a mixed block only the edge between its two long
    // subbands, and a pure short block none.
    for (int32_t sb = 0; sb < boundaries; ++sb) {
        float* a = xr + 18 * sb;
        for (int32_t i = 0; i < 8; ++i) {
            const float bu = a[17 - i];
            const float bd = a[18 + i];
            a[17 - i] = bu * t.aliasCs[i] - bd * t.aliasCa[i];
            a[18 + i] = bd * t.aliasCs[i] + bu * t.aliasCa[i];
        }
    }
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Odd lines of odd subbands (lanes 1 and 3) change sign.
    const __m128 inversion = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    const __m128 scale = _mm_set1_ps(16384.0f);
    const __m128 wide = _mm_set1_ps(2147483648.0f);
    // Four subbands at once, their lines interleaved: lane n of x[k] is
    // line k of subband 4 x group + n, and the overlap keeps that layout.
    for (int32_t group = 0; group < 8; ++group) {
        const float* in = xr + 72 * group;
        __m128 x[18];
        __m128 any = _mm_setzero_ps();
        for (int32_t k = 0; k < 18; ++k) {
            x[k] = _mm_setr_ps(in[k], in[18 + k], in[36 + k], in[54 + k]);
            any = _mm_or_ps(any, _mm_cmpneq_ps(x[k], _mm_setzero_ps()));
        }
        __m128 z[36];
        if (_mm_movemask_ps(any) == 0) {
            // Silent subbands transform to nothing: the overlap alone comes
            // out.
            for (__m128& v : z) v = _mm_setzero_ps();
        } else {
            const bool mixedGroup = shortBlocks && g.mixedBlock != 0 && group == 0;
            if (!shortBlocks || mixedGroup) {
                // The long subbands of a mixed block use the normal window 0 although the block
                // type is 2.
                const float* win = t.imdctWindow[shortBlocks ? 0 : g.blockType];
                // Six outputs at a time keep six sums in flight.
                for (int32_t from = 0; from < 18; from += 6) {
                    // Named sums: the compiler keeps them in registers.
                    __m128 y0 = _mm_setzero_ps(), y1 = y0, y2 = y0, y3 = y0, y4 = y0, y5 = y0;
                    for (int32_t k = 0; k < 18; ++k) {
                        const float(*c)[4] = t.cos36Wide[k] + from;
                        y0 = _mm_add_ps(y0, _mm_mul_ps(x[k], _mm_load_ps(c[0])));
                        y1 = _mm_add_ps(y1, _mm_mul_ps(x[k], _mm_load_ps(c[1])));
                        y2 = _mm_add_ps(y2, _mm_mul_ps(x[k], _mm_load_ps(c[2])));
                        y3 = _mm_add_ps(y3, _mm_mul_ps(x[k], _mm_load_ps(c[3])));
                        y4 = _mm_add_ps(y4, _mm_mul_ps(x[k], _mm_load_ps(c[4])));
                        y5 = _mm_add_ps(y5, _mm_mul_ps(x[k], _mm_load_ps(c[5])));
                    }
                    const __m128 y[6] = {y0, y1, y2, y3, y4, y5};
                    for (int32_t j = 0; j < 6; ++j) {
                        const int32_t i = from + j;
                        // Only 18 of the 36 outputs are summed, as the rest mirror them. The first
                        // half is odd, so i = 0 gives z[0] and, negated, z[17]; the second is
                        // even, so i = 9 gives z[18] and z[35].
                        if (i < 9) {
                            z[i] = _mm_mul_ps(y[j], _mm_set1_ps(win[i]));
                            z[17 - i] = _mm_mul_ps(_mm_xor_ps(y[j], sign), _mm_set1_ps(win[17 - i]));
                        } else {
                            z[9 + i] = _mm_mul_ps(y[j], _mm_set1_ps(win[9 + i]));
                            z[44 - i] = _mm_mul_ps(y[j], _mm_set1_ps(win[44 - i]));
                        }
                    }
                }
            }
            if (shortBlocks) {
                const float* win = t.imdctWindow[2];
                __m128 zs[36];
                for (__m128& v : zs) v = _mm_setzero_ps();
                for (int32_t w = 0; w < 3; ++w) {
                    __m128 y[12];
                    for (__m128& v : y) v = _mm_setzero_ps();
                    for (int32_t k = 0; k < 6; ++k)
                        for (int32_t i = 0; i < 12; ++i) y[i] = _mm_add_ps(y[i], _mm_mul_ps(x[3 * k + w], _mm_set1_ps(t.cos12[k][i])));
                    // Each 12-value window starts six outputs after the one before and overlaps
                    // it: they cover 6 to 17, 12 to 23 and 18 to 29. Outputs 0 to 5 and 30 to 35
                    // stay zero.
                    for (int32_t i = 0; i < 12; ++i) zs[6 + 6 * w + i] = _mm_add_ps(zs[6 + 6 * w + i], _mm_mul_ps(y[i], _mm_set1_ps(win[i])));
                }
                // In a mixed block subbands 0 and 1 stay long.
                const __m128 shortLanes = mixedGroup ? _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)) : _mm_castsi128_ps(_mm_set1_epi32(-1));
                for (int32_t i = 0; i < 36; ++i) z[i] = mixedGroup ? _mm_or_ps(_mm_and_ps(shortLanes, zs[i]), _mm_andnot_ps(shortLanes, z[i])) : zs[i];
            }
        }
        float* ov = overlap + 72 * group;
        for (int32_t i = 0; i < 18; ++i) {
            __m128 v = _mm_add_ps(z[i], _mm_loadu_ps(ov + 4 * i));
            // The old overlap has just been added to v, so its place can take the second half for
            // the next granule. A silent group stores zeros here, so its tail is not played twice.
            _mm_storeu_ps(ov + 4 * i, z[18 + i]);
            if ((i & 1) != 0) v = _mm_xor_ps(v, inversion);
            // The output is ordered by time slot and then subband, as L3_synthesis reads it.
            int16_t* dst = slots + i * 32 + 4 * group;
            const __m128 scaled = _mm_mul_ps(v, scale);
            // Values whose size reaches 2^31 do not fit the 32-bit conversion, and a NaN fails the
            // comparison; either sends all four lanes through To16.
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, scaled), wide)) == 15) {
                // Rounds to nearest even; the low 16 bits are kept.
                const __m128i n = _mm_cvtps_epi32(scaled);
                // The pack saturates, so each value is first cut to its low 16 bits and
                // sign-extended. 40000 then wraps to -25536, where packing it directly would give
                // 32767.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(n, 16), 16), n));
            } else {
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, v);
                for (int32_t n = 0; n < 4; ++n) dst[n] = To16(lanes[n]);
            }
        }
    }
}

void L3_synthesis(const int16_t* slots, int16_t* history, uint8_t& ring, float* out) {
    const L3Derived& t = L3_derived();
    const __m128i* cosPairs = reinterpret_cast<const __m128i*>(t.synthCosPairs);
    const __m128i* windowPairs = reinterpret_cast<const __m128i*>(t.synthWindowPairs);
    const __m128i zero = _mm_setzero_si128();
    // The low 16 bits of a >> 14, sign-extended.
    auto row16 = [](__m128i a) { return _mm_srai_epi32(_mm_slli_epi32(a, 2), 16); };
    auto reversed = [](__m128i a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)); };
    auto store = [](int16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    for (int32_t slot = 0; slot < 18; ++slot) {
        // The ring steps backwards, so row pos is the newest slot and row pos + k, modulo 16, is k
        // slots old. The windowing below depends on that order.
        const int32_t pos = (ring + 15) & 15;
        ring = static_cast<uint8_t>(pos);
        const int16_t* s = slots + slot * 32;
        int16_t* v = history + pos * 64;
        // Matrixing over the rows 0..15 and 33..48 by subband pairs, in 32
        // bits that wrap as the format does; silent pairs add nothing. Row
        // 16 is 0, rows 17..32 are rows 15..0 negated and rows 49..63 are
        // rows 47..33.
        // Named sums: the compiler keeps them in registers.
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero, a6 = zero, a7 = zero;
        for (int32_t p = 0; p < 16; ++p) {
            int32_t pair;
            // Reads two neighbouring subbands as one 32-bit value, which is the operand pair that
            // the multiply-add takes. memcpy avoids an aliasing or alignment problem.
            std::memcpy(&pair, s + 2 * p, sizeof(pair));
            if (pair == 0) continue;
            const __m128i b = _mm_set1_epi32(pair);
            const __m128i* c = cosPairs + 8 * p;
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(b, _mm_load_si128(c)));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(b, _mm_load_si128(c + 1)));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(b, _mm_load_si128(c + 2)));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(b, _mm_load_si128(c + 3)));
            a4 = _mm_add_epi32(a4, _mm_madd_epi16(b, _mm_load_si128(c + 4)));
            a5 = _mm_add_epi32(a5, _mm_madd_epi16(b, _mm_load_si128(c + 5)));
            a6 = _mm_add_epi32(a6, _mm_madd_epi16(b, _mm_load_si128(c + 6)));
            a7 = _mm_add_epi32(a7, _mm_madd_epi16(b, _mm_load_si128(c + 7)));
        }
        const __m128i acc[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
        __m128i rows[8];
        for (int32_t r = 0; r < 8; ++r) rows[r] = row16(acc[r]);
        __m128i negated[4];
        // The sum is negated before the shift, not after, because the shift rounds down: for a sum
        // of 1 this gives -1, where negating the shifted value would give 0.
        for (int32_t r = 0; r < 4; ++r) negated[r] = reversed(row16(_mm_sub_epi32(zero, acc[r])));
        store(v, _mm_packs_epi32(rows[0], rows[1]));
        store(v + 8, _mm_packs_epi32(rows[2], rows[3]));
        v[16] = 0;
        store(v + 17, _mm_packs_epi32(negated[3], negated[2]));
        store(v + 25, _mm_packs_epi32(negated[1], negated[0]));
        store(v + 33, _mm_packs_epi32(rows[4], rows[5]));
        store(v + 41, _mm_packs_epi32(rows[6], rows[7]));
        // The mirrored run starts by writing row 48 again with the value it already has, then goes
        // on with rows 47 down to 33.
        store(v + 48, _mm_packs_epi32(reversed(rows[7]), reversed(rows[6])));
        store(v + 56, _mm_packs_epi32(reversed(rows[5]), reversed(rows[4])));
        // Windowing: taps 2p and 2p + 1 of each output side by side, one
        // pairwise multiply-add, 32-bit sums.
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
        for (int32_t p = 0; p < 8; ++p) {
            // Even taps read the first 32 values of a row and odd taps the last 32 of the next
            // older one. With pos 14 and p 1 these are rows 0 and 1.
            const __m128i* h0 = reinterpret_cast<const __m128i*>(history + ((pos + 2 * p) & 15) * 64);
            const __m128i* h1 = reinterpret_cast<const __m128i*>(history + ((pos + 2 * p + 1) & 15) * 64 + 32);
            const __m128i* w = windowPairs + 8 * p;
            auto tap = [&](int32_t q, __m128i& lo, __m128i& hi) {
                const __m128i a = _mm_loadu_si128(h0 + q);
                const __m128i b = _mm_loadu_si128(h1 + q);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_load_si128(w + 2 * q)));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_load_si128(w + 2 * q + 1)));
            };
            tap(0, s0, s1);
            tap(1, s2, s3);
            tap(2, s4, s5);
            tap(3, s6, s7);
        }
        const __m128i sums[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
        // Shifted by 13 and saturated to 16 bits.
        for (int32_t q = 0; q < 4; ++q) {
            const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(sums[2 * q], 13), _mm_srai_epi32(sums[2 * q + 1], 13));
            float* o = out + slot * 32 + 8 * q;
            // Unpacking the values with themselves puts each in the upper half of a 32-bit lane,
            // and the shift then sign-extends it. The floats are whole numbers from -32768 to
            // 32767.
            _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16)));
            _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(packed, packed), 16)));
        }
    }
}

void CMpegLayer3Base::DecodeGranule(float* out, int32_t channels) {
    float xr[2][MPEG_GRANULE];
    float work[MPEG_GRANULE];
    std::memset(m_scfsiBits, 0, sizeof(m_scfsiBits));
    m_scfsi = &m_scfsiBits[0][0];
    // The granule's index is its first bit. It selects the m_granule slot and, for MPEG-1, tells
    // whether the sharing flags follow; they are sent only with the second granule.
    const int32_t gr = static_cast<int32_t>(GetBit());
    if (m_id != 0 && gr == 1)
        for (int32_t ch = 0; ch < channels; ++ch)
            for (int32_t k = 0; k < 4; ++k) m_scfsiBits[ch][k] = static_cast<uint8_t>(GetBit());
    SideInfo(channels, gr);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const int32_t partStart = BitPos();
        // The length covers scale factors and Huffman bits together, so the start is taken before
        // the factors are read.
        const int32_t partEnd = partStart + m_granule[ch][gr].part23Length;
        if (m_id != 0) ScaleFactorsMpeg1(ch, gr);
        else ScaleFactorsLsf(ch, gr);
        Huffman(m_granule[ch][gr], xr[ch], partEnd);
        // Moves to the exact end whether decoding stopped early or ran over, so that the next
        // channel starts at its own data.
        SeekBit(partEnd);
    }
    AlignByte();
    // Counted from m_start, so it is this granule's size only if the reader was placed at the
    // granule's start. After 1001 bits the reader aligns to 1008, which is 126 bytes.
    m_payloadLength = static_cast<uint32_t>(BitPos() / 8);

    // Allocated at the first granule and then kept, as each granule adds the tail that the
    // previous one left. It starts at zero, so the first granule adds nothing.
    if (m_overlap == nullptr) {
        const SNDCODECHOOKS& hooks = SNDCODEC_hooks();
        m_overlap = static_cast<float*>(hooks.alloc != nullptr ? hooks.alloc(kOverlapBytes, "MP3HybridHistory") : nullptr);
        if (m_overlap != nullptr) std::memset(m_overlap, 0, kOverlapBytes);
    }
    // Tested only after the bits are read, so the payload length is set for a silent granule too.
    // The histories and ring positions do not move.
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
        // slots is reused for each channel, so the synthesis must consume it before the next
        // Hybrid call. Overlap, history and ring position are separate for each channel.
        Hybrid(m_granule[ch][gr], xr[ch], m_overlap + ch * MPEG_GRANULE, slots);
        L3_synthesis(slots, m_synthHistory + ch * 16 * 64, m_ring[ch], out + ch * MPEG_GRANULE);
    }
}

}  // namespace Snd
