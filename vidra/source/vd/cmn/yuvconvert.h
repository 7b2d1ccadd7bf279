#pragma once

// Planar YUV 4:2:0 pictures into texture pixels: packed YUY2 (mode 0),
// 32-bit colour (1), 16-bit 1-5-5-5 and 5-6-5 with an ordered dither (2 and
// 3), the same at twice the width (4 and 5) and at twice the width and
// height (6 and 7). The colour modes add three table entries per pixel (the
// contributions of Y, U and V as four 16-bit words) and clamp to bytes.
//
// The tables are read-only, one set per channel order, and every call keeps
// its dither pattern and scratch rows to itself, so conversions may run on
// several threads at once.

#include <cstdint>

namespace Vidra {

enum : uint32_t {
    YUV_MODE_YUY2 = 0,
    YUV_MODE_BGRA32 = 1,
    YUV_MODE_1555 = 2,
    YUV_MODE_565 = 3,
    YUV_MODE_1555_WIDE = 4,
    YUV_MODE_565_WIDE = 5,
    YUV_MODE_1555_DOUBLE = 6,
    YUV_MODE_565_DOUBLE = 7,
};

enum : uint32_t {
    YUV_OK = 0,
    YUV_BAD_MODE = 1,
    YUV_ODD_Y_STRIDE = 2,
    YUV_BAD_DST_STRIDE = 3,
    YUV_BAD_DST_ADDRESS = 4,
    YUV_TOO_WIDE = 5,
};

// The widest picture modes 6 and 7 take (their scratch rows).
constexpr int32_t kYuvScratchPixels = 1024;

// y, u and v point at the first samples to convert; the chroma rows are
// half as long and half as many and have the stride yStride / 2. width and
// height count luma samples; strides are bytes. A destination that is not
// aligned to its pixel pair (see the status codes) moves one pixel right
// and loses the last column; odd widths lose their last column.
uint32_t ConvertYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yStride, int32_t width,
                       int32_t height, uint8_t* dst, int32_t dstStride, uint32_t mode);

// Entry i of a table in order 0 (blue, green, red, alpha contributions):
// for checks of the colour modes.
struct YuvTableEntry {
    int16_t w[4];
};
const YuvTableEntry& YuvTable(int table, uint8_t index);  // 0 Y, 1 U, 2 V

}  // namespace Vidra
