#include "vidra/source/vd/cmn/yuvconvert.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

namespace Vidra {

namespace {

// Coefficients in thousandths, rounded to the nearest integer with halves
// away from zero; integer arithmetic keeps the exact halves exact.
constexpr int16_t Scaled(int32_t coefficient, int32_t value) {
    const int32_t p = coefficient * value;
    return static_cast<int16_t>(p >= 0 ? (p + 500) / 1000 : -((-p + 500) / 1000));
}

// Entries of four words in order 0: blue, green, red, alpha.
using Table = std::array<YuvTableEntry, 256>;
struct TableSet {
    Table y, u, v;
};

constexpr TableSet MakeTables(bool swapFirstTwo) {
    TableSet set{};
    for (int i = 0; i < 256; ++i) {
        const int16_t y = Scaled(1164, i - 16);
        set.y[i] = {{y, y, y, 255}};
        set.u[i] = {{Scaled(2018, i - 128), Scaled(-391, i - 128), 0, 0}};
        set.v[i] = {{0, Scaled(-813, i - 128), Scaled(1596, i - 128), 0}};
        if (swapFirstTwo) {
            for (Table* t : {&set.y, &set.u, &set.v}) {
                const int16_t first = (*t)[i].w[0];
                (*t)[i].w[0] = (*t)[i].w[1];
                (*t)[i].w[1] = first;
            }
        }
    }
    return set;
}

// Order 0 for 32-bit colour, order 1 (green, blue, red, alpha) for the
// 16-bit formats, as their dither bytes are laid out.
constexpr TableSet kOrder0 = MakeTables(false);
constexpr TableSet kOrder1 = MakeTables(true);

// The two pixels of a pair as 8 bytes in the tables' word order.
inline __m128i PairColour(const TableSet& t, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    __m128i chroma;
    {
        uint64_t uw, vw;
        std::memcpy(&uw, &t.u[u], 8);
        std::memcpy(&vw, &t.v[v], 8);
        const __m128i cu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&uw));
        const __m128i cv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&vw));
        chroma = _mm_add_epi16(cu, cv);
        chroma = _mm_unpacklo_epi64(chroma, chroma);
    }
    const __m128i luma = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.y[y0])),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.y[y1])));
    return _mm_packus_epi16(_mm_add_epi16(luma, chroma), chroma);  // low 8 bytes
}

inline uint64_t Low64(__m128i v) {
    uint64_t out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), v);
    return out;
}

// The ordered dither of the 16-bit formats: the bytes added to pixel 0 and
// pixel 1 of a pair (green, blue, red, alpha each), flipped between the
// two row patterns after every output row.
struct Dither {
    uint64_t pattern;
    uint64_t toggle;
    bool is565;
    void NextRow() { pattern ^= toggle; }
};

constexpr uint64_t Bytes8(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h) {
    return uint64_t{a} | uint64_t{b} << 8 | uint64_t{c} << 16 | uint64_t{d} << 24 | uint64_t{e} << 32 |
           uint64_t{f} << 40 | uint64_t{g} << 48 | uint64_t{h} << 56;
}

Dither MakeDither(uint32_t mode) {
    const bool is565 = (mode & 1) != 0;
    const uint64_t first = is565 ? Bytes8(2, 4, 4, 0, 0, 0, 0, 0) : Bytes8(4, 4, 4, 0, 0, 0, 0, 0);
    const uint64_t second = is565 ? Bytes8(1, 2, 2, 0, 3, 6, 6, 0) : Bytes8(2, 2, 2, 0, 6, 6, 6, 0);
    return {first, first ^ second, is565};
}

// One pixel of 4 bytes (green, blue, red, alpha) into 16 bits.
inline uint32_t Pack(uint32_t gbra, bool is565) {
    const uint32_t g = gbra & 0xFF, b = gbra >> 8 & 0xFF, r = gbra >> 16 & 0xFF, a = gbra >> 24;
    if (is565) return (b >> 3) | (g >> 2) << 5 | (r >> 3) << 11;
    return (b >> 3) | (g >> 3) << 5 | (r >> 3) << 10 | (a & 1) << 15;
}

// Two pixels (8 bytes, order 1) dithered byte by byte with saturation and
// packed, the first in the low half.
inline uint32_t DitherPack(uint64_t pair, uint64_t pattern, bool is565) {
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi64_si128(static_cast<int64_t>(pair)),
                                      _mm_cvtsi64_si128(static_cast<int64_t>(pattern)));
    const uint64_t d = static_cast<uint64_t>(_mm_cvtsi128_si64(sum));
    return Pack(static_cast<uint32_t>(d), is565) | Pack(static_cast<uint32_t>(d >> 32), is565) << 16;
}

inline void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void Store64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, 8); }

// Sixteen pixels a step: the chroma bytes interleaved, then the luma
// between them.
void RowYUY2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t pairs, uint8_t* dst) {
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi8(luma, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_unpackhi_epi8(luma, uv));
    }
    for (; i < pairs; ++i) {
        dst[4 * i] = y[2 * i];
        dst[4 * i + 1] = u[i];
        dst[4 * i + 2] = y[2 * i + 1];
        dst[4 * i + 3] = v[i];
    }
}

void RowColour(const TableSet& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t pairs,
               uint8_t* dst) {
    for (int32_t i = 0; i < pairs; ++i) Store64(dst + 8 * i, Low64(PairColour(t, y[2 * i], y[2 * i + 1], u[i], v[i])));
}

void Row16(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t pairs, uint8_t* dst, const Dither& d) {
    for (int32_t i = 0; i < pairs; ++i)
        Store32(dst + 4 * i, DitherPack(Low64(PairColour(kOrder1, y[2 * i], y[2 * i + 1], u[i], v[i])), d.pattern,
                                        d.is565));
}

// Each pixel twice: the first copy takes pixel 0's dither, the second pixel 1's.
void Row16Wide(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t pairs, uint8_t* dst, const Dither& d) {
    for (int32_t i = 0; i < pairs; ++i) {
        const uint64_t c = Low64(PairColour(kOrder1, y[2 * i], y[2 * i + 1], u[i], v[i]));
        const uint64_t p0 = c & 0xFFFFFFFFu, p1 = c >> 32;
        Store32(dst + 8 * i, DitherPack(p0 | p0 << 32, d.pattern, d.is565));
        Store32(dst + 8 * i + 4, DitherPack(p1 | p1 << 32, d.pattern, d.is565));
    }
}

// Byte-wise (a >> 1) + (b >> 1) of two 4-byte pixels.
inline uint32_t Average(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu); }

// One doubled output row from a row of pixels: the average of each pixel
// with its left neighbour (the first with itself), then the pixel.
void RowDoubled(const uint32_t* row, int32_t width, uint8_t* dst, const Dither& d) {
    uint32_t left = row[0];
    for (int32_t i = 0; i < width; ++i) {
        const uint64_t pair = Average(left, row[i]) | uint64_t{row[i]} << 32;
        Store32(dst + 4 * i, DitherPack(pair, d.pattern, d.is565));
        left = row[i];
    }
}

void ConvertDoubled(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yStride, int32_t width,
                    int32_t height, uint8_t* dst, int32_t dstStride, uint32_t mode) {
    uint32_t rows[2][kYuvScratchPixels];
    uint32_t between[kYuvScratchPixels];
    Dither d = MakeDither(mode);
    uint32_t* previous = rows[0];
    uint32_t* current = rows[1];
    const int32_t pairs = width / 2;
    RowColour(kOrder1, y, u, v, pairs, reinterpret_cast<uint8_t*>(previous));
    for (int32_t j = 0; j < height; ++j) {
        RowColour(kOrder1, y, u, v, pairs, reinterpret_cast<uint8_t*>(current));
        RowDoubled(previous, width, dst, d);
        dst += dstStride;
        d.NextRow();
        for (int32_t i = 0; i < width; ++i) between[i] = Average(previous[i], current[i]);
        RowDoubled(between, width, dst, d);
        dst += dstStride;
        d.NextRow();
        y += yStride;
        if (j & 1) {
            u += yStride / 2;
            v += yStride / 2;
        }
        uint32_t* swap = previous;
        previous = current;
        current = swap;
    }
}

}  // namespace

const YuvTableEntry& YuvTable(int table, uint8_t index) {
    const Table& t = table == 0 ? kOrder0.y : table == 1 ? kOrder0.u : kOrder0.v;
    return t[index];
}

uint32_t ConvertYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yStride, int32_t width,
                       int32_t height, uint8_t* dst, int32_t dstStride, uint32_t mode) {
    if (mode > YUV_MODE_565_DOUBLE) return YUV_BAD_MODE;
    if (yStride & 1) return YUV_ODD_Y_STRIDE;
    const uintptr_t address = reinterpret_cast<uintptr_t>(dst);
    if (mode == YUV_MODE_BGRA32) {
        if (dstStride % 8 != 0) return YUV_BAD_DST_STRIDE;
        if (address % 8 != 0) {
            if (address % 4 != 0) return YUV_BAD_DST_ADDRESS;
            dst += 4;
            width -= 1;
        }
    } else {
        if (dstStride % 4 != 0) return YUV_BAD_DST_STRIDE;
        if (address % 4 != 0) {
            if (address & 1) return YUV_BAD_DST_ADDRESS;
            dst += 2;
            width -= 1;
        }
    }
    width &= ~1;
    if (mode >= YUV_MODE_1555_DOUBLE && width > kYuvScratchPixels) return YUV_TOO_WIDE;
    if (width < 2 || height < 1) return YUV_OK;
    if (mode >= YUV_MODE_1555_DOUBLE) {
        ConvertDoubled(y, u, v, yStride, width, height, dst, dstStride, mode);
        return YUV_OK;
    }
    const int32_t pairs = width / 2;
    Dither d = MakeDither(mode);
    for (int32_t r = 0; r < height; ++r) {
        switch (mode) {
            case YUV_MODE_YUY2: RowYUY2(y, u, v, pairs, dst); break;
            case YUV_MODE_BGRA32: RowColour(kOrder0, y, u, v, pairs, dst); break;
            case YUV_MODE_1555:
            case YUV_MODE_565: Row16(y, u, v, pairs, dst, d); break;
            default: Row16Wide(y, u, v, pairs, dst, d); break;
        }
        y += yStride;
        if (r & 1) {
            u += yStride / 2;
            v += yStride / 2;
        }
        dst += dstStride;
        d.NextRow();
    }
    return YUV_OK;
}

}  // namespace Vidra
