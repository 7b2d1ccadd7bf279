#pragma once

// ZAV pictures and movies for the video library's tests, fuzz seeds and
// benchmarks: the coefficient codes (the codec's own table, which the tests
// anchor on known codes and check for prefixes), a bit writer of 16-bit
// little-endian words filled most significant bit first, and pictures
// written from a description of their macroblocks.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/vidra/moviewriter.h"
#include "vidra/source/decoder/cmn/vidra_zav_tables.h"

namespace vidratest {

using ZavCode = Vidra::Zav::CodeSpec;
// Every run/level code.
std::span<const ZavCode> ZavCodes();
constexpr const char* kZavEndOfBlock = "10";
constexpr const char* kZavEscape = "000001";

class ZavBitWriter {
public:
    void Put(uint32_t value, uint32_t count);
    void PutBits(const char* bits);
    // The words so far, the last one filled with zeros.
    Bytes Finish() const;
    size_t BitCount() const { return m_Bits.size(); }

private:
    std::vector<uint8_t> m_Bits;
};

void PutZavMotionCode(ZavBitWriter& out, int32_t value);  // -16..16
// A run/level pair through its code, or through the escape when it has none.
void PutZavCoefficient(ZavBitWriter& out, int32_t run, int32_t level);

struct ZavBlock {
    int32_t add = 0;  // predicted blocks: the motion code of the added value
    int8_t dc = 0;    // coded blocks
    std::vector<std::pair<int32_t, int32_t>> coefficients;  // (run, level)
};
struct ZavMacroblock {
    // Inter pictures: 0 "00" (all coded, no vector), 1 "1" (all predicted),
    // 2 "01" and the mask.
    int32_t form = 0;
    uint32_t mask = 0;  // bit i: block i is predicted
    int32_t mvx = 0;
    int32_t mvy = 0;
    ZavBlock blocks[6];
    uint32_t PredictedMask() const { return form == 1 ? 0x3F : form == 2 ? mask : 0; }
};
using ZavPicture = std::vector<ZavMacroblock>;

Bytes EncodeZavPicture(const ZavPicture& picture, bool inter);
// A picture of `macroblocks` with random coefficients (and, for an inter
// picture, random forms, masks, vectors and added values).
ZavPicture RandomZavPicture(size_t macroblocks, bool inter, uint32_t seed);

// What a plain decoder makes of `picture` (width x height, planes Y, U, V
// packed one after the other): each coded block's coefficients
// dequantised, through the textbook float inverse transform and clamped;
// each predicted block the reference block (its nearest edge sample where
// the vector points outside) plus the added value.
void ZavPlainDecode(const ZavPicture& picture, int32_t scale, bool inter, int32_t width, int32_t height,
                    const uint8_t* reference, uint8_t* out);
// The unclamped sample a coded block's textbook transform gives at (row,
// column), for comparisons that leave the clamp out.
double ZavTextbookSample(const ZavBlock& block, int32_t scale, int32_t row, int32_t column);

// A frame chunk's payload (from chunk offset 8): duration at 12, width at
// 16, height at 18, the scale at 21, the coded picture from 24.
Bytes ZavPayload(uint32_t duration, uint16_t width, uint16_t height, int8_t scale, const Bytes& coded);

struct ZavFrame {
    const char* tag;  // "ZAVk", "ZAVm" or "ZAVe"
    Bytes coded;
};
Bytes WriteZavMovie(uint16_t width, uint16_t height, uint32_t duration, int8_t scale,
                    const std::vector<ZavFrame>& frames);
// A frame duration of 1/rate seconds.
constexpr uint32_t ZavDuration(uint32_t rate) { return 65535u * 1000u / rate; }

}  // namespace vidratest
