/*
 * Makes ZAV pictures, writes them as bitstreams and movies, and computes the samples they should
 * decode to. A ZavPicture is the common source: the encoder turns it into bits, while the plain
 * decoder works from the same structure in floating point and never parses those bits, so the two
 * can be compared through a real decoder. Both sample paths start from the same dequantised
 * frequencies; one evaluates the transform directly per sample, the other in two passes for whole
 * pictures.
 */
#include "tests/support/vidra/zavwriter.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vidratest {

namespace {

// The format's quantiser matrix (MPEG-1's default intra matrix) and scan
// order (MPEG's zigzag with row and column exchanged), both in storage
// order, written here rather than read from the decoder so that pictures
// decoded against their frequencies check the decoder's own tables.
constexpr uint8_t kQuantMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                      19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                      22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                      26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// Maps a coefficient's place in the stream to its storage index, where the index is across * 8 +
// down. Place 1 gives 8, the first frequency across.
constexpr uint8_t kScan[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                               33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                               28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                               23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The dequantised frequencies of a block: [down][across].
void Frequencies(const ZavBlock& block, int32_t scale, double f[8][8]) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) f[i][j] = 0.0;
    // The DC term ignores the scale and the matrix. Its factor of 8 cancels the transform's own,
    // so a block with only dc = 5 has the value 5 at every sample.
    f[0][0] = 8.0 * block.dc;
    int32_t pos = 1;
    for (const auto& [run, level] : block.coefficients) {
        // The run counts zero terms to skip, starting after the DC term at place 0. A first pair
        // of run 2, level 3 lands on place 3, storage index 2, matrix entry 19; at scale 4 that is
        // 3 * 4 * 19 / 8 = 28.5.
        pos += run;
        if (pos > 63) break;
        const int32_t s = kScan[pos++];
        f[s % 8][s / 8] = static_cast<double>(level) * scale * kQuantMatrix[s] / 8.0;
    }
}

// Sums all 64 frequencies for a single sample, straight from the definition of the inverse DCT, so
// it is slow but easy to check.
double Textbook(const double f[8][8], int32_t row, int32_t column) {
    const double pi = std::acos(-1.0);
    double sum = 0.0;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0, cu = u == 0 ? std::sqrt(0.5) : 1.0;
            sum += cv * cu * f[v][u] * std::cos((2 * row + 1) * v * pi / 16) * std::cos((2 * column + 1) * u * pi / 16);
        }
    return sum / 4.0;
}

// The separable form of the same transform, over a table of the cosines
// with their normalisation.
struct CosineTable {
    CosineTable() {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n) c[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * n + 1) * k * pi / 16) / 2;
    }
    double c[8][8];
};

// Transforms each row of frequencies across first, then combines the rows down, which needs 16
// products per sample instead of 64 terms.
void Separable(const double f[8][8], double out[8][8]) {
    static const CosineTable table;
    double across[8][8];
    for (int v = 0; v < 8; ++v)
        for (int col = 0; col < 8; ++col) {
            double sum = 0.0;
            for (int u = 0; u < 8; ++u) sum += f[v][u] * table.c[u][col];
            across[v][col] = sum;
        }
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            double sum = 0.0;
            for (int v = 0; v < 8; ++v) sum += table.c[v][row] * across[v][col];
            out[row][col] = sum;
        }
}

uint8_t Clamp(double value) {
    // Samples are centred on zero until here. Flooring rounds down for negatives too: -0.25
    // becomes -1 and then 127.
    const double t = std::floor(value) + 128.0;
    return static_cast<uint8_t>(t < 0.0 ? 0.0 : t > 255.0 ? 255.0 : t);
}

}  // namespace

std::span<const ZavCode> ZavCodes() { return Vidra::Zav::kCodes; }

// Appends the low `count` bits, highest first: Put(5, 4) adds 0101. Higher bits of the value are
// dropped, and the count may be at most 32.
void ZavBitWriter::Put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) m_Bits.push_back(static_cast<uint8_t>(value >> i & 1));
}

void ZavBitWriter::PutBits(const char* bits) {
    for (; *bits != '\0'; ++bits) m_Bits.push_back(static_cast<uint8_t>(*bits == '1'));
}

// Packs the bits into 16-bit words, first bit highest, and stores each word low byte first. A lone
// 1 bit becomes the bytes 00 80, as the last word is padded with zeros.
Bytes ZavBitWriter::Finish() const {
    Bytes out;
    for (size_t at = 0; at < m_Bits.size(); at += 16) {
        uint32_t word = 0;
        for (size_t i = 0; i < 16; ++i) word = word << 1 | (at + i < m_Bits.size() ? m_Bits[at + i] : 0u);
        out.push_back(static_cast<uint8_t>(word));
        out.push_back(static_cast<uint8_t>(word >> 8));
    }
    return out;
}

// Zero takes one bit; other values take a 1, a sign bit and four bits. 3 is written as 100010 and
// -3 as 111101. The value must lie in -16 to 16: 17 would run into the sign bit and come out as
// the code for -16.
void PutZavMotionCode(ZavBitWriter& out, int32_t value) {
    if (value == 0) return out.Put(0, 1);
    if (value > 0) return out.Put(0b100000u | static_cast<uint32_t>(value - 1), 6);
    out.Put(0b110000u | static_cast<uint32_t>(value + 16), 6);
}

void PutZavCoefficient(ZavBitWriter& out, int32_t run, int32_t level) {
    const int32_t magnitude = level < 0 ? -level : level;
    for (const ZavCode& c : ZavCodes()) {
        // The table holds magnitudes, so one entry serves both signs and the sign follows as a
        // separate bit.
        if (c.run == run && c.level == magnitude) {
            out.PutBits(c.bits);
            out.Put(level < 0 ? 1 : 0, 1);
            return;
        }
    }
    // Pairs without a table code are spelled out: the level in 10 bits of two's complement, so -3
    // is sent as 1021, then the run in 6 bits. That limits levels to -512 to 511 and runs to 63.
    out.PutBits(kZavEscape);
    out.Put(static_cast<uint32_t>(level) & 0x3FF, 10);
    out.Put(static_cast<uint32_t>(run), 6);
}

Bytes EncodeZavPicture(const ZavPicture& picture, bool inter) {
    ZavBitWriter out;
    for (const ZavMacroblock& mb : picture) {
        if (inter) {
            if (mb.form == 1) {
                // The form prefixes are 1 for form 1, 01 for form 2 with its mask, and 00 for the
                // rest, which carry no motion vector.
                out.Put(1, 1);
            } else if (mb.form == 2) {
                out.Put(1, 2);
                out.Put(mb.mask & 0x3F, 6);
            } else {
                out.Put(0, 2);
            }
            if (mb.form != 0) {
                PutZavMotionCode(out, mb.mvx);
                PutZavMotionCode(out, mb.mvy);
            }
        }
        const uint32_t predicted = inter ? mb.PredictedMask() : 0;
        for (int32_t i = 0; i < 6; ++i) {
            const ZavBlock& b = mb.blocks[i];
            // A predicted block sends only its brightness change; its dc and coefficients stay
            // unused in the picture.
            if ((predicted >> i & 1) != 0) {
                PutZavMotionCode(out, b.add);
                continue;
            }
            out.Put(static_cast<uint8_t>(b.dc), 8);
            for (const auto& [run, level] : b.coefficients) PutZavCoefficient(out, run, level);
            out.PutBits(kZavEndOfBlock);
        }
    }
    return out.Finish();
}

// Draws everything from one generator, so the order of the picks is part of the result: an added
// or moved pick changes all that follows for the same seed.
ZavPicture RandomZavPicture(size_t macroblocks, bool inter, uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    ZavPicture picture(macroblocks);
    for (ZavMacroblock& mb : picture) {
        // Intra pictures skip these draws and keep the members' defaults.
        if (inter) {
            mb.form = pick(0, 2);
            mb.mask = static_cast<uint32_t>(pick(0, 63));
            mb.mvx = pick(-16, 16);
            mb.mvy = pick(-16, 16);
        }
        for (ZavBlock& b : mb.blocks) {
            b.add = pick(-4, 4);
            b.dc = static_cast<int8_t>(pick(-60, 60));
            // Mostly small early terms, now and then a long run or a large
            // level that takes the escape or the long codes.
            int32_t pos = 1;
            const int32_t count = pick(0, 8);
            for (int32_t i = 0; i < count && pos < 64; ++i) {
                const int32_t run = pick(0, 9) == 0 ? pick(0, 40) : pick(0, 3);
                // Follows the same position count as Frequencies, so no generated term falls past
                // place 63.
                if (pos + run > 63) break;
                int32_t level = pick(0, 11) == 0 ? pick(5, 40) : pick(1, 4);
                if (pick(0, 1) == 0) level = -level;
                b.coefficients.emplace_back(run, level);
                pos += run + 1;
            }
        }
    }
    return picture;
}

// Returns the unrounded value centred on zero, before the floor, the 128 offset and the clamp that
// ZavPlainDecode applies.
double ZavTextbookSample(const ZavBlock& block, int32_t scale, int32_t row, int32_t column) {
    double f[8][8];
    Frequencies(block, scale, f);
    return Textbook(f, row, column);
}

// Expects width and height to be multiples of 16, since blocks are written whole without a bounds
// check, and macroblocks in rows from the top left. `out` takes width * height * 3 / 2 bytes.
// `reference` has the same layout, is read only for predicted blocks and must be a separate
// buffer, as vectors may point at areas already written.
void ZavPlainDecode(const ZavPicture& picture, int32_t scale, bool inter, int32_t width, int32_t height,
                    const uint8_t* reference, uint8_t* out) {
    const int32_t cw = width / 2, ch = height / 2;
    // Full-size luma, then two quarter-size planes: a 32 x 16 picture has them at 0, 512 and 640.
    const int32_t offsets[3] = {0, width * height, width * height + cw * ch};
    size_t index = 0;
    for (int32_t y = 0; y < height; y += 16) {
        for (int32_t x = 0; x < width && index < picture.size(); x += 16) {
            const ZavMacroblock& mb = picture[index++];
            const uint32_t predicted = inter ? mb.PredictedMask() : 0;
            for (int32_t i = 0; i < 6; ++i) {
                const bool luma = i < 4;
                const int32_t plane = luma ? 0 : i - 3;
                const int32_t pw = luma ? width : cw, ph = luma ? height : ch;
                // Blocks 0 to 3 are the luma quarters, left to right and top to bottom; 4 and 5
                // each cover the whole macroblock in their own plane.
                const int32_t bx = luma ? x + (i & 1) * 8 : x / 2, by = luma ? y + (i >> 1) * 8 : y / 2;
                uint8_t* dest = out + offsets[plane];
                if ((predicted >> i & 1) != 0) {
                    // Chroma planes are half as wide and high, so the vector is halved, rounding
                    // down: -3 becomes -2.
                    const int32_t mx = luma ? mb.mvx : mb.mvx >> 1, my = luma ? mb.mvy : mb.mvy >> 1;
                    const uint8_t* src = reference + offsets[plane];
                    for (int32_t r = 0; r < 8; ++r)
                        for (int32_t c = 0; c < 8; ++c) {
                            // Vectors may point outside the picture; clamping each coordinate
                            // repeats the edge samples there.
                            const int32_t sy = std::min(std::max(by + r + my, 0), ph - 1);
                            const int32_t sx = std::min(std::max(bx + c + mx, 0), pw - 1);
                            // The change counts in steps of two, so an add of 4 brightens by 8
                            // before the clamp to a byte.
                            const int32_t v = src[sy * pw + sx] + 2 * mb.blocks[i].add;
                            dest[(by + r) * pw + bx + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                        }
                    continue;
                }
                double f[8][8], samples[8][8];
                Frequencies(mb.blocks[i], scale, f);
                Separable(f, samples);
                for (int32_t r = 0; r < 8; ++r)
                    for (int32_t c = 0; c < 8; ++c) dest[(by + r) * pw + bx + c] = Clamp(samples[r][c]);
            }
        }
    }
}

Bytes ZavPayload(uint32_t duration, uint16_t width, uint16_t height, int8_t scale, const Bytes& coded) {
    // Payload index 0 is chunk offset 8, so the duration sits at chunk offset 12, the width at 16,
    // the height at 18 and the scale at 21, multi-byte fields low byte first. Bytes not set below
    // stay zero.
    Bytes payload(16 + coded.size(), 0);  // chunk offsets 8 to 23, then the picture
    for (int i = 0; i < 4; ++i) payload[4 + i] = static_cast<uint8_t>(duration >> (8 * i));
    payload[8] = static_cast<uint8_t>(width);
    payload[9] = static_cast<uint8_t>(width >> 8);
    payload[10] = static_cast<uint8_t>(height);
    payload[11] = static_cast<uint8_t>(height >> 8);
    payload[13] = static_cast<uint8_t>(scale);
    std::copy(coded.begin(), coded.end(), payload.begin() + 16);
    return payload;
}

Bytes WriteZavMovie(uint16_t width, uint16_t height, uint32_t duration, int8_t scale,
                    const std::vector<ZavFrame>& frames) {
    Bytes movie;
    // Each chunk repeats the same size, duration and scale; the coded bytes go in as given, so
    // they must have been made for these dimensions.
    for (const ZavFrame& f : frames) AppendChunk(movie, f.tag, ZavPayload(duration, width, height, scale, f.coded));
    return movie;
}

}  // namespace vidratest
