// The ZuLayer3 decoder and its layer III core: the coding tables, the MPEG
// header parse, the record stream (skip, patches, channels, bad input) and
// decoded granules against a double-precision model of the decoding.
#include "audio/snd/codec/zulayer3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd/codec/l3tables.h"
#include "tests/audio/snd/codec/codecfixture.h"
#include "tests/support/audio/zul3recordwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------ tables

TEST(L3Tables, HuffmanCodesArePrefixFreeAndComplete) {
    // The Kraft sum adds 2^-length for each code and is exactly 1 when no bit string is left
    // without a meaning: lengths 1, 2, 2 give 0.5 + 0.25 + 0.25. These powers of two add without
    // rounding, so the comparison can be exact.
    auto check = [](const std::string& name, const std::vector<std::string>& codes) {
        double kraft = 0.0;
        for (size_t i = 0; i < codes.size(); ++i) {
            kraft += std::ldexp(1.0, -static_cast<int>(codes[i].size()));
            for (size_t j = 0; j < codes.size(); ++j)
                if (i != j) {
                    // rfind with position 0 is a starts-with test, so two equal codes fail here as
                    // well.
                    EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << name << ": " << codes[i] << " prefixes " << codes[j];
                }
        }
        EXPECT_EQ(kraft, 1.0) << name;
    };
    for (int t = 0; t < 32; ++t) {
        const Snd::L3HuffTable& table = Snd::L3_HUFF[t];
        if (table.codes == nullptr) continue;
        std::vector<std::string> codes;
        std::vector<int> seen(256, 0);
        for (int i = 0; i < table.count; ++i) {
            const Snd::L3Code& c = table.codes[i];
            EXPECT_EQ(std::strlen(c.hcod), c.hlen) << "table " << t;
            // The decoder walks a code and its two sign bits in 24 bits
            // peeked at once.
            EXPECT_LE(c.hlen, 19) << "table " << t;
            // The index packs a value pair as x * 16 + y, which fits 256 entries while both stay
            // in 0 to 15.
            ++seen[c.x * 16 + c.y];
            codes.push_back(c.hcod);
        }
        // A table codes each pair of a square, so its side is the root of the count: 16 codes mean
        // x and y from 0 to 3. The loops below want each pair of that square exactly once.
        const int size = static_cast<int>(std::lround(std::sqrt(table.count)));
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) EXPECT_EQ(seen[x * 16 + y], 1) << "table " << t << " x " << x << " y " << y;
        check("table " + std::to_string(t), codes);
    }
    for (int q = 0; q < 2; ++q) {
        std::vector<std::string> codes;
        for (const Snd::L3QuadCode& c : Snd::L3_QUAD[q]) codes.push_back(c.hcod);
        check(q == 0 ? "count1 A" : "count1 B", codes);
    }
}

TEST(L3Tables, WalkTablesDecodeEveryCode) {
    const Snd::L3Derived& d = Snd::L3_derived();
    for (int t = 1; t < 32; ++t) {
        const Snd::L3HuffTable& table = Snd::L3_HUFF[t];
        for (int i = 0; i < table.count; ++i) {
            const char* bits = table.codes[i].hcod;
            int n = 0;
            // A negative entry is a branch. A 0 bit goes on to the next entry, and a 1 bit first
            // jumps ahead by the entry's magnitude: from entry 0 holding -2, a 0 leads to entry 1
            // and a 1 to entry 3. An entry of zero or more is a leaf.
            while (d.walk[t][n] < 0) {
                // Running out of bits here means the walk is still on a branch after the whole
                // code. The opposite error, a leaf reached too early, leaves bits over and fails
                // the check after the loop.
                ASSERT_NE(*bits, 0) << "table " << t << " code " << table.codes[i].hcod;
                if (*bits++ == '1') n -= d.walk[t][n];
                ++n;
            }
            EXPECT_EQ(*bits, 0) << "table " << t;
            // The leaf packs the pair with x in the high four bits and y in the low four.
            EXPECT_EQ(d.walk[t][n], table.codes[i].x << 4 | table.codes[i].y) << "table " << t;
        }
    }
}

TEST(L3Tables, BandsEndAtTheGranuleAndWindowIsSymmetric) {
    for (int t = 0; t < Snd::L3_BANDTABLES; ++t) {
        const Snd::L3Bands& b = Snd::L3_BANDS[t];
        EXPECT_EQ(b.l[0], 0);
        EXPECT_EQ(b.l[22], 576) << t;
        // Short bands count lines of one window, so 192 lines times three windows fill the same
        // 576 as the long bands.
        EXPECT_EQ(b.s[13], 192) << t;
        // Strictly rising edges mean that no band is empty.
        for (int i = 0; i < 22; ++i) EXPECT_LT(b.l[i], b.l[i + 1]) << t;
        for (int i = 0; i < 13; ++i) EXPECT_LT(b.s[i], b.s[i + 1]) << t;
    }
    // The window is odd about 256 except at multiples of 64, where it is even.
    EXPECT_EQ(Snd::L3_WINDOW[0], 0.0);
    for (int i = 1; i < 256; ++i) {
        const double mirrored = i % 64 == 0 ? Snd::L3_WINDOW[512 - i] : -Snd::L3_WINDOW[512 - i];
        EXPECT_EQ(Snd::L3_WINDOW[i], mirrored) << i;
    }
    // Partition tables cover 21 long values, 36 short ones, or 6 + 27 mixed.
    for (int t = 0; t < 6; ++t) {
        // 36 is 12 short bands in 3 windows. The mixed 33 is 6 long bands plus short bands 3 to
        // 11, 9 bands in 3 windows.
        const int want[3] = {21, 36, 33};
        for (int k = 0; k < 3; ++k) {
            int sum = 0;
            for (int p = 0; p < 4; ++p) sum += Snd::L3_NRSFB[t][k][p];
            EXPECT_EQ(sum, want[k]) << t << " " << k;
        }
    }
}

// ------------------------------------------------------------------ header

class ProbeBase : public Snd::CMpegBase {};

TEST(MpegBase, ParsesHeadersAndFrameSizes) {
    struct Case {
        uint32_t header;
        int32_t result;
        uint32_t payload;
        uint32_t frameSize;
        uint16_t hz;
    };
    // 128 kbit/s at 44,100 Hz gives 144 * 128000 / 44100 = 417 bytes, and the payload leaves out
    // the 4 header bytes. Padding adds one byte. The decoded size is in bytes of 16-bit samples:
    // 1,152 frames * 2 channels * 2 = 4,608, or 576 * 1 * 2 = 1,152 for mono at the low rates.
    const Case cases[] = {
        {0xFFFB9000u, 0, 417 - 4, 4608, 44100},   // MPEG-1 III 128 kbit/s stereo
        {0xFFFB9200u, 0, 418 - 4, 4608, 44100},   // padded
        {0xFFF380C0u, 0, 144 * 64 / 22050 * 1000 / 2, 1152, 22050},  // MPEG-2 III 64 kbit/s mono
        {0xFFE380C0u, 0, 0, 1152, 11025},         // MPEG-2.5
        {0xFFFB0000u, -1, 0, 0, 0},               // bitrate index 0
        {0xFFFBF000u, -1, 0, 0, 0},               // bitrate index 15
        {0xFFF99000u, -1, 0, 0, 0},               // layer code 0
        {0xFFFB9C00u, -1, 0, 0, 0},               // frequency code 3
        {0x7FFB9000u, -1, 0, 0, 0},               // no sync
    };
    for (const Case& c : cases) {
        // Each header gets a new object, so nothing parsed from an earlier row can make a later
        // one pass.
        ProbeBase b;
        ASSERT_EQ(b.ParseHeader(c.header), c.result) << std::hex << c.header;
        // For a refused header only the result is compared.
        if (c.result != 0) continue;
        EXPECT_EQ(b.m_frequencyHz, c.hz);
        b.FrameSize();
        EXPECT_EQ(b.m_decodedFrameSize, c.frameSize) << std::hex << c.header;
        // PlainSynthesis and the decoder's synthesis are compared from this same ring position, 1.
        EXPECT_EQ(b.m_ring[0], 1);
        if (c.payload != 0 && c.hz == 44100) {
            EXPECT_EQ(b.m_payloadLength, c.payload);
        }
    }
    ProbeBase lsf;
    ASSERT_EQ(lsf.ParseHeader(0xFFF380C0u), 0);
    // A low-rate frame holds one granule instead of two, hence the half: 9216000 / 22050 is 417,
    // half of it 208, less the header 204.
    EXPECT_EQ(lsf.m_payloadLength, 144000u * 64 / 22050 / 2 - 4);
    EXPECT_EQ(lsf.m_bandTable, 0);
    ProbeBase quarter;
    ASSERT_EQ(quarter.ParseHeader(0xFFE388C0u), 0);
    EXPECT_EQ(quarter.m_bandTable, 8);  // 8,000 Hz has its own bands
}

// --------------------------------------------------------------- synthesis

// The synthesis in its plain form: every row matrixed from every subband
// through the full cosine table, each output windowed tap by tap.
void PlainSynthesis(const int16_t* slots, int16_t* history, uint8_t& ring, float* out) {
    const Snd::L3Derived& t = Snd::L3_derived();
    for (int slot = 0; slot < 18; ++slot) {
        // The ring steps back one row of 64 values per slot, modulo 16, so 1 goes to 0 and then to
        // 15. The new row overwrites the oldest one.
        const int pos = (ring + 15) & 15;
        ring = static_cast<uint8_t>(pos);
        int16_t* v = history + pos * 64;
        for (int i = 0; i < 64; ++i) {
            // The sum is unsigned because it may pass 32 bits: unsigned addition wraps by
            // definition, where signed overflow would be undefined.
            uint32_t sum = 0;
            for (int k = 0; k < 32; ++k) sum += static_cast<uint32_t>(int32_t{t.synthCos[k][i]} * slots[slot * 32 + k]);
            // The matrixed value wraps to 16 bits here, while the output below is clamped.
            // Saturating in this place would change loud granules.
            v[i] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<int32_t>(sum) >> 14) & 0xFFFF));
        }
        for (int j = 0; j < 32; ++j) {
            uint32_t sum = 0;
            // Row pos is the newest and i counts towards older ones. Even steps read columns 0 to
            // 31 of their row and odd steps columns 32 to 63, while the window simply advances by
            // 32 per step.
            for (int i = 0; i < 16; ++i)
                sum += static_cast<uint32_t>(int32_t{history[((pos + i) & 15) * 64 + (i & 1) * 32 + j]} * t.synthWindow[32 * i + j]);
            const int32_t r = static_cast<int32_t>(sum) >> 13;
            out[slot * 32 + j] = static_cast<float>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
        }
    }
}

TEST(Synthesis, MatchesThePlainFormBitForBit) {
    // Granules of quiet, loud (the sums wrap and the output saturates),
    // extreme and sparse subband values, one after another through the
    // same history.
    uint32_t seed = 12345;
    // The fixed seed makes the same granules on every run, so a failure can be repeated.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<int16_t> history(16 * 64, 0);
    std::vector<int16_t> plainHistory(16 * 64, 0);
    uint8_t ring = 1;
    uint8_t plainRing = 1;
    for (int granule = 0; granule < 12; ++granule) {
        int16_t slots[576];
        for (int i = 0; i < 576; ++i) {
            // The upper 16 bits of the generator become a value from -32768 to 32767.
            const int32_t r = static_cast<int32_t>(next() >> 16) - 32768;
            // Twelve granules go through the four kinds three times, so each kind also meets the
            // history left by another.
            switch (granule % 4) {
                case 0: slots[i] = static_cast<int16_t>(r / 64); break;
                case 1: slots[i] = static_cast<int16_t>(r); break;
                case 2: slots[i] = (next() & 1) != 0 ? -32768 : 32767; break;
                default: slots[i] = (next() % 5) == 0 ? static_cast<int16_t>(r / 4) : 0; break;
            }
        }
        float out[576];
        float want[576];
        Snd::L3_synthesis(slots, history.data(), ring, out);
        PlainSynthesis(slots, plainHistory.data(), plainRing, want);
        ASSERT_EQ(ring, plainRing);
        // Comparing the whole history finds a wrong row in the granule that wrote it, even if its
        // effect on the output comes later.
        ASSERT_EQ(history, plainHistory) << "granule " << granule;
        // Both outputs hold whole numbers of 16-bit size, which a float represents exactly, so no
        // tolerance is needed.
        for (int i = 0; i < 576; ++i) ASSERT_EQ(out[i], want[i]) << "granule " << granule << " value " << i;
    }
}

// ------------------------------------------------------------------ model

// The decoding as the standards write it, in double precision.
class Model {
public:
    // One record; appends 576 samples (x 32,768) per channel.
    void Granule(const test::L3Record& r, std::vector<double> out[2]) {
        // Each channel is dequantised, joined by stereo, alias-reduced, transformed with overlap
        // and then synthesised. The overlap and the synthesis rows stay in the object between
        // calls, so one Model takes the records of one stream, in order.
        const int channels = r.Channels();
        // Tables 0 to 2 serve version 2 (MPEG-2), 3 to 5 version 3 (MPEG-1) and 6 to 8 version 0
        // (MPEG-2.5). Version 0 with frequency 2 gives table 8.
        const int bandTable = r.version == 3 ? 3 + r.frequency : r.version == 2 ? r.frequency : 6 + r.frequency;
        const Snd::L3Bands& bands = Snd::L3_BANDS[bandTable];
        double xr[2][576];
        // The lines start uninitialised, so Dequantise has to write all 576 for every block type.
        for (int ch = 0; ch < channels; ++ch) Dequantise(r.ch[ch], bands, bandTable, xr[ch]);
        if (channels == 2 && r.mode == 1) Stereo(r, bands, xr[0], xr[1]);
        for (int ch = 0; ch < channels; ++ch) {
            const test::L3Channel& c = r.ch[ch];
            const bool shortBlocks = test::L3Short(c);
            // Alias reduction works only across boundaries between long subbands: 31 in a long
            // granule, the one between subbands 0 and 1 in a mixed one, none in a short one.
            const int boundaries = !shortBlocks ? 31 : c.mixedBlock != 0 ? 1 : 0;
            for (int sb = 0; sb < boundaries; ++sb)
                for (int i = 0; i < 8; ++i) {
                    const double ci = Snd::L3_ALIAS[i];
                    const double cs = 1.0 / std::sqrt(1.0 + ci * ci);
                    const double ca = ci / std::sqrt(1.0 + ci * ci);
                    const double bu = xr[ch][18 * sb + 17 - i];
                    const double bd = xr[ch][18 * sb + 18 + i];
                    xr[ch][18 * sb + 17 - i] = bu * cs - bd * ca;
                    xr[ch][18 * sb + 18 + i] = bd * cs + bu * ca;
                }
            double slots[18][32];
            for (int sb = 0; sb < 32; ++sb) {
                // The zeros matter for short blocks, which add into z and leave its first and last
                // six values alone.
                double z[36] = {};
                const bool longSb = !shortBlocks || (c.mixedBlock != 0 && sb < 2);
                if (longSb) {
                    // The two long subbands of a mixed granule use the normal window, although the
                    // block type says short.
                    const int type = shortBlocks ? 0 : c.blockType;
                    for (int i = 0; i < 36; ++i) {
                        double s = 0.0;
                        for (int k = 0; k < 18; ++k) s += xr[ch][18 * sb + k] * std::cos(kPi / 72.0 * (2 * i + 1 + 18) * (2 * k + 1));
                        z[i] = s * LongWindow(type, i);
                    }
                } else {
                    // Three windows of 12 outputs start at 6, 12 and 18, so neighbours overlap by
                    // six and are summed. Their input lines are interleaved, which is why window w
                    // reads every third line.
                    for (int w = 0; w < 3; ++w)
                        for (int i = 0; i < 12; ++i) {
                            double s = 0.0;
                            for (int k = 0; k < 6; ++k) s += xr[ch][18 * sb + 3 * k + w] * std::cos(kPi / 24.0 * (2 * i + 1 + 6) * (2 * k + 1));
                            z[6 + 6 * w + i] += s * std::sin(kPi / 12.0 * (i + 0.5));
                        }
                }
                for (int i = 0; i < 18; ++i) {
                    // The first half of the block completes the tail of the previous granule, and
                    // the second half is kept for the next one.
                    double v = z[i] + m_overlap[ch][18 * sb + i];
                    m_overlap[ch][18 * sb + i] = z[18 + i];
                    // Odd samples of odd subbands change sign before synthesis. The saved overlap
                    // is taken from z and keeps its sign, or the next granule would add it
                    // wrongly.
                    if (sb % 2 == 1 && i % 2 == 1) v = -v;
                    slots[i][sb] = v;
                }
            }
            for (int t = 0; t < 18; ++t) {
                double* v = m_v[ch];
                // The newest row is always at the front here, so the older 15 rows move down by
                // 64. The regions overlap, hence memmove.
                std::memmove(v + 64, v, (1024 - 64) * sizeof(double));
                for (int i = 0; i < 64; ++i) {
                    double s = 0.0;
                    for (int k = 0; k < 32; ++k) s += std::cos((16 + i) * (2 * k + 1) * kPi / 64.0) * slots[t][k];
                    v[i] = s;
                }
                for (int j = 0; j < 32; ++j) {
                    double s = 0.0;
                    for (int i = 0; i < 8; ++i) {
                        // These two taps are the even and odd rows of PlainSynthesis: row 2i from
                        // column 0, and row 2i + 1 from column 32.
                        s += v[128 * i + j] * Snd::L3_WINDOW[64 * i + j];
                        s += v[128 * i + 96 + j] * Snd::L3_WINDOW[64 * i + 32 + j];
                    }
                    // The result is scaled to 16-bit units but not clamped, unlike the decoder's
                    // output.
                    out[ch].push_back(s * 32768.0);
                }
            }
        }
    }

private:
    static double LongWindow(int type, int i) {
        const double normal = std::sin(kPi / 36.0 * (i + 0.5));
        // Type 1 leads from long to short blocks: a long rise, ones from 18 to 23, a short fall
        // from 24 to 29, then zeros. Type 3 is its mirror image and leads back.
        if (type == 1) return i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? std::sin(kPi / 12.0 * (i - 18 + 0.5)) : 0.0;
        if (type == 3) return i < 6 ? 0.0 : i < 12 ? std::sin(kPi / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : normal;
        return normal;
    }

    static void Dequantise(const test::L3Channel& c, const Snd::L3Bands& bands, int bandTable, double* xr) {
        // One scale factor step divides by the square root of 2, or by 2 when scalefacScale is
        // set.
        const double mult = c.scalefacScale != 0 ? 1.0 : 0.5;
        // The power 4/3 applies to the magnitude and the sign is put back: 8 gives 16 and -8 gives
        // -16.
        auto q = [](int v) { return (v < 0 ? -1.0 : 1.0) * std::pow(std::abs(v), 4.0 / 3.0); };
        const bool shortBlocks = test::L3Short(c);
        const int longBands = !shortBlocks ? 22 : c.mixedBlock != 0 ? (bandTable >= 3 && bandTable <= 5 ? 8 : 6) : 0;
        for (int b = 0; b < longBands; ++b) {
            // The last long band, 21, has no scale factor of its own and counts as 0. Short band
            // 12 is handled the same way below.
            const int sf = b < 21 ? c.longSf[b] : 0;
            // A gain of 210 means a factor of 1, and each 4 steps double it. MonoRecord's 160
            // gives 2^-12.5.
            const double f = std::pow(2.0, 0.25 * (c.globalGain - 210)) *
                             std::pow(2.0, -mult * (sf + c.preflag * Snd::L3_PRETAB[b]));
            for (int i = bands.l[b]; i < bands.l[b + 1]; ++i) xr[i] = q(c.spectrum[i]) * f;
        }
        if (!shortBlocks) return;
        const int first = c.mixedBlock != 0 ? 3 : 0;
        for (int b = first; b < 13; ++b) {
            const int start = bands.s[b];
            const int width = bands.s[b + 1] - start;
            for (int w = 0; w < 3; ++w) {
                const int sf = b < 12 ? c.shortSf[w][b] : 0;
                // One step of subblock gain equals 8 gain steps, so it divides its window by 4,
                // and two steps by 16.
                const double f = std::pow(2.0, 0.25 * (c.globalGain - 210 - 8 * c.subblockGain[w])) * std::pow(2.0, -mult * sf);
                // The spectrum holds a band one window after another, while xr interleaves the
                // windows. With start 4 and width 4, value 2 of window 1 moves from 12 + 4 + 2 =
                // 18 to 3 * 6 + 1 = 19.
                for (int i = 0; i < width; ++i) xr[3 * (start + i) + w] = q(c.spectrum[3 * start + w * width + i]) * f;
            }
        }
    }

    // Middle/side and MPEG-1 intensity for long blocks.
    static void Stereo(const test::L3Record& r, const Snd::L3Bands& bands, double* l, double* rr) {
        const bool ms = (r.modeExtension & 2) != 0;
        const bool is = (r.modeExtension & 1) != 0;
        // isFrom is a band number, and 576 lies beyond every band, so it stands for no intensity
        // at all. It stays so when the right channel still has values in the last band.
        int isFrom = 576;
        if (is) {
            // Intensity starts at the first band wholly above the right channel's last nonzero
            // line. For a silent right channel last stays -1 and band 0 already qualifies.
            int last = -1;
            for (int i = 0; i < 576; ++i)
                if (rr[i] != 0.0) last = i;
            for (int b = 0; b < 22; ++b)
                if (bands.l[b] > last) {
                    isFrom = b;
                    break;
                }
        }
        // Low sampling frequencies: positions of 3 bits (7: none), ratios
        // in powers of 2^(-1/4) or 2^(-1/2).
        const bool lsf = r.version != 3;
        const double io = (r.ch[1].scalefacCompress & 1) != 0 ? std::sqrt(0.5) : std::pow(2.0, -0.25);
        for (int b = 0; b < 22; ++b) {
            // Band 21 carries no position and borrows that of band 20.
            const int pos = r.ch[1].longSf[b < 21 ? b : 20];
            // A position of 7 switches intensity off for the band, which then falls through to
            // middle/side if that is on.
            const bool intensity = is && isFrom <= b && pos != 7;
            for (int i = bands.l[b]; i < bands.l[b + 1]; ++i) {
                if (intensity && lsf) {
                    const double x = l[i];
                    // Odd positions weaken the left side and even ones the right, while the other
                    // side keeps the full value. With io = sqrt(0.5), position 3 halves the left,
                    // position 4 halves the right, and 0 leaves both alike.
                    l[i] = pos % 2 == 1 ? x * std::pow(io, (pos + 1) / 2) : x;
                    rr[i] = pos % 2 == 0 ? x * std::pow(io, pos / 2) : x;
                } else if (intensity) {
                    // Position 0 sends everything right and 3 splits evenly, as tan(pi / 4) is 1.
                    // Position 6 would need the tangent of a right angle, so it is written out as
                    // all left.
                    const double ratio = std::tan(pos * kPi / 12.0);
                    const double x = l[i];
                    l[i] = pos == 6 ? x : x * ratio / (1.0 + ratio);
                    rr[i] = pos == 6 ? 0.0 : x / (1.0 + ratio);
                } else if (ms) {
                    const double m = l[i];
                    const double s = rr[i];
                    l[i] = (m + s) / std::sqrt(2.0);
                    rr[i] = (m - s) / std::sqrt(2.0);
                }
            }
        }
    }

    double m_overlap[2][576] = {};
    double m_v[2][1024] = {};
};

// ------------------------------------------------------------------ stream

class ZuLayer3Test : public test::CodecTest {
protected:
    void SetUp() override {
        CodecTest::SetUp();
        d = Snd::CZuLayer3::Create();
        ASSERT_NE(d, nullptr);
    }
    // The test framework runs TearDown even when SetUp's assertion fails, so the pointer may be
    // null here. The decoder goes before the base fixture is taken down.
    void TearDown() override {
        if (d != nullptr) d->Delete();
        CodecTest::TearDown();
    }
    // Everything the input gives, per channel.
    std::vector<float> Drain(const Bytes& data, int frames, std::vector<float>* right = nullptr) {
        // The frame count only sizes the buffers, and the spare 4,000 let callers pass too little,
        // even 0. All output has to fit. The value 12345 marks places the decoder never wrote.
        std::vector<float> l(static_cast<size_t>(frames) + 4000, 12345.0f);
        std::vector<float> r(l.size(), 12345.0f);
        EXPECT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), -1), 0);
        float* outs[2] = {l.data(), r.data()};
        int32_t got = 0;
        // Requests of 500 do not divide 576, so granules are also split across calls.
        for (int32_t n; (n = d->Decode(outs, 500)) > 0;) {
            got += n;
            outs[0] += n;
            outs[1] += n;
        }
        l.resize(static_cast<size_t>(got));
        // The right side comes back one value longer than the left, so a test can also look just
        // past the end.
        r.resize(static_cast<size_t>(got) + 1);
        if (right != nullptr) *right = r;
        return l;
    }
    int Reports() const {
        int n = 0;
        // Messages are counted from everything the monitor has collected, so a test that wants its
        // own count clears the output first.
        for (size_t at = 0; (at = monitor.output.find("CZuLayer3 -", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    Snd::CZuLayer3* d = nullptr;
};

// The seed is shared by all tests and keeps moving: two calls of MonoRecord give different
// spectra. A test that compares streams has to copy its records instead of making them again.
uint32_t g_seed = 1;
int Random(int span) {
    g_seed = g_seed * 1103515245u + 12345u;
    // The result lies between -span and span, both included, and a span of 0 gives 0.
    return static_cast<int>((g_seed >> 8) % static_cast<uint32_t>(2 * span + 1)) - span;
}

// A spectrum that falls off with frequency, within what each region's table
// codes, and a count1 tail of +-1.
void Fill(test::L3Channel& c, int lines, int cap) {
    for (int i = 0; i < lines; ++i) {
        const int span = cap * (lines - i) / lines;
        c.spectrum[i] = Random(span);
    }
    for (int i = lines; i < lines + 40 && i < 576; ++i) c.spectrum[i] = Random(1);
}

test::L3Record MonoRecord(int blockType = 0) {
    test::L3Record r;
    r.mode = 3;
    test::L3Channel& c = r.ch[0];
    c.globalGain = 160;
    c.tableSelect[0] = 13;
    c.tableSelect[1] = 24;
    c.tableSelect[2] = 15;
    if (blockType != 0) {
        c.windowSwitching = 1;
        c.blockType = blockType;
        // With window switching only two tables are in use, so the second one also covers the
        // upper lines that table 2 would have coded.
        c.tableSelect[1] = 15;
    }
    Fill(c, 200, 14);
    return r;
}

Bytes Stream(const std::vector<test::L3Record>& records) {
    Bytes out;
    for (const test::L3Record& r : records) {
        const Bytes b = test::L3WriteRecord(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST_F(ZuLayer3Test, SetInputResults) {
    Bytes data = Stream({MonoRecord(), MonoRecord()});
    // Too few bytes and a null pointer both give -2. Neither spoils the decoder, since the next
    // call is accepted.
    EXPECT_EQ(d->SetInput(data.data(), 9, -1), -2);
    EXPECT_EQ(d->SetInput(nullptr, 100, -1), -2);
    ASSERT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), 100), 0);
    EXPECT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), 100), -1);  // frames left
    // Reset drops the input still waiting, so a new one is taken at once.
    d->Reset();
    ASSERT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), -1), 0);
    EXPECT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), -1), -1);  // bytes left
}

TEST_F(ZuLayer3Test, SkipsTheStartDelayAfterEveryReset) {
    const Bytes data = Stream({MonoRecord(), MonoRecord()});
    // Two records decode to 1,152 frames, of which the first 1,105 are dropped.
    EXPECT_EQ(Drain(data, 47).size(), 1152u - 1105u);
    // Without a reset the stream continues: all 1,152 frames.
    EXPECT_EQ(Drain(data, 1152).size(), 1152u);
    d->Reset();
    EXPECT_EQ(Drain(data, 47).size(), 47u);
}

TEST_F(ZuLayer3Test, FrameLimitEndsTheInput) {
    const Bytes data = Stream({MonoRecord(), MonoRecord(), MonoRecord()});
    std::vector<float> l(2000);
    float* outs[2] = {l.data(), nullptr};
    ASSERT_EQ(d->SetInput(data.data(), static_cast<int32_t>(data.size()), 30), 0);
    EXPECT_EQ(d->Decode(outs, 20), 20);
    // The limit of 30 leaves 10 for the second request. After that the result is 0 although most
    // of the three records is still unread.
    EXPECT_EQ(d->Decode(outs, 20), 10);
    EXPECT_EQ(d->Decode(outs, 20), 0);
}

TEST_F(ZuLayer3Test, PatchReplacesTheRecordsLastSamples) {
    // These are three copies of one record, so the two streams differ in nothing but the patch.
    std::vector<test::L3Record> records(3, MonoRecord());
    Bytes plain = Stream(records);
    Bytes patched = Stream({records[0], records[1]});
    std::vector<int16_t> samples;
    for (int i = 0; i < 10; ++i) samples.push_back(static_cast<int16_t>(1000 * i - 4321));
    test::L3AppendPatch(patched, 10, 10, samples);
    const Bytes last = test::L3WriteRecord(records[2]);
    patched.insert(patched.end(), last.begin(), last.end());
    const std::vector<float> a = Drain(plain, 3 * 576 - 1105);
    d->Reset();
    const std::vector<float> b = Drain(patched, 3 * 576 - 1105);
    ASSERT_EQ(a.size(), b.size());
    // Record 1 ends at frame 1,152, i.e. 47 after the skip.
    for (size_t i = 0; i < a.size(); ++i) {
        // The patch covers the last 10 frames of the second record: 1,152 - 10 - 1,105 = 37 up to
        // 46. All other frames must be equal, including the third record, so a patch may change
        // output but not the state carried forward.
        if (i >= 37 && i < 47) EXPECT_EQ(b[i], samples[i - 37]) << i;
        else EXPECT_EQ(a[i], b[i]) << i;
    }
}

TEST_F(ZuLayer3Test, BadPatchesAreSkippedWithAReport) {
    const test::L3Record r = MonoRecord();
    struct Case {
        int a;
        int b;
        int written;  // frames of samples actually present
    };
    // The first case has 11 samples against a first number of 10, the second a first number above
    // the 576 frames of a record, and the third only 3 of its 10 samples.
    for (const Case c : {Case{10, 11, 11}, Case{600, 5, 5}, Case{10, 10, 3}}) {
        Bytes data = Stream({r, r, r});
        const size_t cut = data.size();
        (void)cut;
        Bytes patched = Stream({r, r});
        test::L3AppendPatch(patched, c.a, c.b, std::vector<int16_t>(static_cast<size_t>(c.written), 7));
        // The cut-off patch has to end the stream, or the bytes of a following record would be
        // read as its missing samples.
        if (c.written == c.b) {
            const Bytes last = test::L3WriteRecord(r);
            patched.insert(patched.end(), last.begin(), last.end());
        }
        monitor.output.clear();
        d->Reset();
        const std::vector<float> out = Drain(patched, 2000);
        for (float v : out) EXPECT_NE(v, 7.0f);
        EXPECT_EQ(Reports(), 1) << c.a << " " << c.b << monitor.output;
        EXPECT_NE(monitor.output.find("PATCH"), std::string::npos) << monitor.output;
    }
}

TEST_F(ZuLayer3Test, OneChannelLeavesTheRightOutputAlone) {
    std::vector<float> right;
    // Three records leave 3 * 576 - 1105 = 623 frames.
    const std::vector<float> left = Drain(Stream({MonoRecord(), MonoRecord(), MonoRecord()}), 623, &right);
    ASSERT_EQ(left.size(), 3u * 576 - 1105);
    for (float v : right) ASSERT_EQ(v, 12345.0f);
}

TEST_F(ZuLayer3Test, DataThatRunsShortIsSilentWithOneReport) {
    Bytes data = Stream({MonoRecord(), MonoRecord(), MonoRecord(), MonoRecord()});
    const Bytes full = data;
    data.resize(data.size() - 20);
    const std::vector<float> a = Drain(full, 4 * 576 - 1105);
    d->Reset();
    monitor.output.clear();
    const std::vector<float> b = Drain(data, 4 * 576 - 1105);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < b.size(); ++i) {
        // The first three records are whole and must match exactly. The cut one still counts as
        // 576 frames, all exactly zero, with no overlap ringing on from the record before.
        if (i < 3 * 576 - 1105) EXPECT_EQ(a[i], b[i]) << i;
        else ASSERT_EQ(b[i], 0.0f) << i;
    }
    EXPECT_EQ(Reports(), 1) << monitor.output;
    EXPECT_NE(monitor.output.find("DATA ENDS INSIDE A RECORD"), std::string::npos) << monitor.output;
}

TEST_F(ZuLayer3Test, ReservedHeaderCodesGiveASilentGranule) {
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<test::L3Record> records(4, MonoRecord());
        if (variant == 0) records[3].frequency = 3;
        else records[3].version = 1;
        d->Reset();
        const std::vector<float> out = Drain(Stream(records), 4 * 576 - 1105);
        ASSERT_EQ(out.size(), 4u * 576 - 1105);
        // The granule still takes its 576 frames of output, so the timing of the stream holds.
        for (size_t i = 3 * 576 - 1105; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << variant << " " << i;
    }
}

TEST_F(ZuLayer3Test, SideInformationIsBounded) {
    // big_values beyond 288 and region counts past the last band decode
    // what the part holds, and the next record still starts where it
    // should.
    test::L3Record wild = MonoRecord();
    // 300 pairs would be 600 lines, more than the 576 of a granule. The region counts ask for 16 +
    // 8 = 24 bands where there are 22.
    wild.ch[0].bigValues = 300;
    wild.ch[0].region0Count = 15;
    wild.ch[0].region1Count = 7;
    std::vector<float> a = Drain(Stream({wild, wild, MonoRecord(), MonoRecord()}), 4 * 576 - 1105);
    EXPECT_EQ(a.size(), 4u * 576 - 1105);
    // A mixed-block flag beside block type 1 is read as not mixed.
    const std::vector<test::L3Record> plain = {MonoRecord(), MonoRecord(), MonoRecord(1), MonoRecord(3)};
    std::vector<test::L3Record> flagged = plain;
    flagged[2].ch[0].mixedBlock = 1;
    d->Reset();
    const std::vector<float> x = Drain(Stream(plain), 4 * 576 - 1105);
    d->Reset();
    const std::vector<float> y = Drain(Stream(flagged), 4 * 576 - 1105);
    // This shows that the flag really reaches the bytes, as otherwise the equal output below would
    // prove nothing.
    EXPECT_NE(Stream(plain), Stream(flagged));
    EXPECT_EQ(x, y);
}

// ------------------------------------------------------------------ model comparison

struct ModelCase {
    const char* name;
    int version;
    int frequency;
    int mode;
    int modeExtension;
    std::vector<int> blockTypes;  // per record; 4 = mixed short
};

class ZuLayer3ModelTest : public ZuLayer3Test, public ::testing::WithParamInterface<ModelCase> {};

test::L3Record CaseRecord(const ModelCase& mc, int blockType, int index) {
    test::L3Record r;
    r.version = mc.version;
    r.frequency = mc.frequency;
    r.mode = mc.mode;
    r.modeExtension = mc.modeExtension;
    // MPEG-1 frames hold two granules, so the number alternates 0, 1. At the low rates a frame has
    // one.
    r.granule = mc.version == 3 ? index & 1 : 0;
    for (int ch = 0; ch < r.Channels(); ++ch) {
        test::L3Channel& c = r.ch[ch];
        // The right channel's gain is 2 steps higher, a factor of sqrt(2), so swapped channels
        // would show.
        c.globalGain = 172 + 2 * ch;
        c.tableSelect[0] = 13;
        c.tableSelect[1] = 24;
        c.tableSelect[2] = 15;
        c.scalefacCompress = mc.version == 3 ? 11 : 0x123;  // slen 3/1; low rates: 3, 3, 0, 3 bits
        // The record index switches the scale in every record and preflag in every second one, so
        // their combinations occur within one stream.
        c.scalefacScale = index & 1;
        c.preflag = mc.version == 3 ? (index >> 1) & 1 : 0;
        if (blockType != 0) {
            c.windowSwitching = 1;
            c.blockType = blockType == 4 ? 2 : blockType;
            c.mixedBlock = blockType == 4 ? 1 : 0;
            c.tableSelect[1] = 15;
            // A different gain for each window makes a mix-up of the three windows visible.
            c.subblockGain[0] = 0;
            c.subblockGain[1] = 1;
            c.subblockGain[2] = 2;
        }
        // Scale factors must fit the bits chosen above: 3 bits allow 0 to 7 in the lower bands and
        // 1 bit allows 0 or 1 in the upper ones. Low rates have groups of 0 bits, so the upper
        // ones become 0 there.
        for (int b = 0; b < 21; ++b) c.longSf[b] = (b * 5 + index) % (b < 11 ? 8 : 2);
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 12; ++b) c.shortSf[w][b] = (b + w + index) % (b < 6 ? 8 : 2);
        if (mc.version != 3) {
            for (int b = 0; b < 21; ++b) c.longSf[b] %= b < 11 ? 8 : 1;
            for (int w = 0; w < 3; ++w)
                for (int b = 0; b < 12; ++b) c.shortSf[w][b] %= b < 6 ? 8 : 1;
        }
        // In intensity stereo the right channel stops early and its upper
        // scale factors are the positions.
        const bool intensityRight = ch == 1 && mc.mode == 1 && (mc.modeExtension & 1) != 0;
        Fill(c, intensityRight ? 60 : 220, 14);
        if (intensityRight)
            for (int i = 60; i < 576; ++i) c.spectrum[i] = 0;
        if (intensityRight) {
            // Positions up to 7 (none): slen 4 and 3, or 3, 3, 3 with
            // intensity_scale 1 at low rates.
            c.scalefacCompress = mc.version == 3 ? 15 : 2 * (3 * 36 + 3 * 6 + 3) + 1;
            for (int b = 0; b < 21; ++b) c.longSf[b] = b % 8;
        }
    }
    return r;
}

TEST_P(ZuLayer3ModelTest, MatchesTheModel) {
    const ModelCase& mc = GetParam();
    std::vector<test::L3Record> records;
    for (size_t i = 0; i < mc.blockTypes.size(); ++i) records.push_back(CaseRecord(mc, mc.blockTypes[i], static_cast<int>(i)));
    // A second granule after a long first one reuses groups 0 and 2 of its
    // scale factors through scfsi.
    for (size_t i = 1; i < records.size(); ++i) {
        test::L3Record& r = records[i];
        if (r.version != 3 || r.granule != 1) continue;
        for (int ch = 0; ch < r.Channels(); ++ch) {
            if (test::L3Short(r.ch[ch]) || test::L3Short(records[i - 1].ch[ch])) continue;
            const int groups[5] = {0, 6, 11, 16, 21};
            for (int g : {0, 2}) {
                r.ch[ch].scfsi[g] = 1;
                // The writer leaves out shared groups, so the decoder reuses those of the granule
                // before. The record gets the same values, since the model reads longSf directly
                // and knows nothing of scfsi. This has to precede both decodings.
                for (int b = groups[g]; b < groups[g + 1]; ++b) r.ch[ch].longSf[b] = records[i - 1].ch[ch].longSf[b];
            }
        }
    }
    Model model;
    std::vector<double> want[2];
    for (const test::L3Record& r : records) model.Granule(r, want);
    std::vector<float> right;
    const std::vector<float> left = Drain(Stream(records), 0, &right);
    ASSERT_EQ(left.size(), want[0].size() - 1105);
    const int channels = records[0].Channels();
    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch) {
        const std::vector<float>& got = ch == 0 ? left : right;
        double worst = 0.0;
        double squares = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            // The model keeps the start that the decoder skips, hence the offset.
            const double w = want[ch][i + 1105];
            peak = std::max(peak, std::fabs(w));
            // The decoder clamps and the model does not, so near full scale a difference would say
            // nothing about the decoding.
            ASSERT_LT(std::fabs(w), 32000.0) << "the case clips at " << i;
            worst = std::max(worst, std::fabs(got[i] - w));
            squares += (got[i] - w) * (got[i] - w);
        }
        // The synthesis works on 16-bit values with 14 fraction bits: an
        // output step of 2 per input step, some ten at the worst.
        const double rms = std::sqrt(squares / static_cast<double>(left.size()));
        EXPECT_LE(worst, 12.0) << mc.name << " channel " << ch;
        EXPECT_LE(rms, 3.0) << mc.name << " channel " << ch;
    }
    EXPECT_GT(peak, 2000.0) << "the case is too quiet to show anything";
}

// Block types follow the order of a real stream, 1 before short blocks and 3 after them, so the
// window halves fit together. Cases with mode 1 stay with long blocks, as Model::Stereo handles no
// others. The names become test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, ZuLayer3ModelTest,
    ::testing::Values(ModelCase{"mpeg1_mono_long", 3, 0, 3, 0, {0, 0, 0, 0}},
                      ModelCase{"mpeg1_48k_stereo", 3, 1, 0, 0, {0, 0, 0, 0}},
                      ModelCase{"mpeg1_32k_midside", 3, 2, 1, 2, {0, 0, 0, 0}},
                      ModelCase{"mpeg1_intensity", 3, 0, 1, 1, {0, 0, 0, 0}},
                      ModelCase{"mpeg1_intensity_midside", 3, 0, 1, 3, {0, 0, 0, 0}},
                      ModelCase{"mpeg1_block_switching", 3, 0, 3, 0, {0, 1, 2, 2, 3, 0}},
                      ModelCase{"mpeg1_mixed", 3, 0, 0, 0, {0, 1, 4, 3, 0}},
                      ModelCase{"mpeg2_22k", 2, 0, 3, 0, {0, 1, 2, 3, 0}},
                      ModelCase{"mpeg2_24k_stereo_mixed", 2, 1, 0, 0, {0, 1, 4, 3}},
                      ModelCase{"mpeg25_8k", 0, 2, 3, 0, {0, 1, 2, 3, 0}},
                      ModelCase{"mpeg25_11k_midside", 0, 0, 1, 2, {0, 0, 0, 0}},
                      ModelCase{"mpeg2_intensity", 2, 0, 1, 1, {0, 0, 0, 0}},
                      ModelCase{"mpeg2_16k_intensity_midside", 2, 2, 1, 3, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
