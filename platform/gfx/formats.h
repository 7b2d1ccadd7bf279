#pragma once

// Pixel formats as the device holds them: which layout each format code has
// (swizzled, compressed, linear, depth), its texel size, the bytes of a
// level, the swizzle map, and decoders from every format to A8R8G8B8.
// Pure functions over caller memory; any thread.

#include <cstddef>
#include <cstdint>

#include "platform/gfx/d3dtypes.h"

namespace platform::gfx {

enum class Layout : uint8_t { kSwizzled, kCompressed, kLinear, kDepth };

struct FormatInfo {
    D3DFORMAT code;
    Layout layout;
    uint8_t bitsPerTexel;  // per texel; DXT: 4 or 8
};

// The format's description, or null for a code the device does not know.
const FormatInfo* FindFormat(D3DFORMAT code);
// Depth formats with 24 depth bits (8-31) and 8 stencil bits (0-7).
bool IsDepth24(D3DFORMAT code);

inline bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
uint32_t Log2(uint32_t powerOfTwo);

// Bytes of one level of a format at that size (rows of `pitch` bytes for
// linear and depth formats; pitch 0 means the tightest one). 64-bit, so a
// caller can compare before narrowing.
uint64_t LevelBytes(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t pitch);
// Side of level `level` of a side (never below 1).
inline uint32_t LevelSide(uint32_t side, uint32_t level) {
    const uint32_t s = level < 32 ? side >> level : 0;
    return s == 0 ? 1 : s;
}

// The swizzle map: offset bit 2i is x bit i and bit 2i+1 y bit i while both
// sides have bits left, then the longer side's remaining bits follow.
// Width and height are powers of two; returns the texel index.
uint32_t SwizzleIndex(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Copies rectangle `rect` (null: the whole width x height) of a linear image
// with rows `pitch` bytes apart into a swizzled width x height image at
// `point` (null: the rectangle's own corner). False, copying nothing, when
// a side is not a power of two or the rectangle leaves either image.
bool XGSwizzleRect(const void* source, uint32_t pitch, const RECT* rect, void* dest, uint32_t width,
                   uint32_t height, const POINT* point, uint32_t bytesPerPixel);
// The reverse: rectangle `rect` of a swizzled width x height image into a
// linear one at `point`.
bool XGUnswizzleRect(const void* source, uint32_t width, uint32_t height, const RECT* rect,
                     void* dest, uint32_t pitch, const POINT* point, uint32_t bytesPerPixel);

// Decodes a whole level of `size` bytes into width x height A8R8G8B8 texels
// (row by row). Palettised texels read `palette` (A8R8G8B8 entries, at least
// `paletteEntries` of them; an index past it gives 0). Depth formats come
// out as grey of their top 8 depth bits. False when the format is unknown,
// a swizzled or compressed side is not a power of two, or `size` is short.
bool DecodeLevel(D3DFORMAT format, const uint8_t* data, size_t size, uint32_t width,
                 uint32_t height, uint32_t pitch, const uint32_t* palette, size_t paletteEntries,
                 uint32_t* out);
// The same through the general per-texel decode (DecodeColorGeneral): the
// reference that DecodeLevel, which fixes the format's decoder once per
// level, matches bit for bit.
bool DecodeLevelGeneral(D3DFORMAT format, const uint8_t* data, size_t size, uint32_t width,
                        uint32_t height, uint32_t pitch, const uint32_t* palette,
                        size_t paletteEntries, uint32_t* out);

// A YUY2 level (bytes Y0, U, Y1, V per pixel pair): converted to RGB with
// studio-swing BT.601, or unconverted (Y, U, V in red, green, blue); alpha
// 255 either way. False when `size` is short.
bool DecodeYuy2(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t pitch,
                bool convert, uint32_t* out);
uint32_t YuvToArgb(int32_t y, int32_t u, int32_t v);

// Byte offset of texel (x, y) in a level of a swizzled, linear or depth
// format (not a compressed one).
uint64_t TexelOffset(const FormatInfo& format, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height, uint32_t pitch);
// A8R8G8B8 to a texel of a 16- or 32-bit colour format, and back; 8-bit
// formats take and give grey.
uint32_t EncodeColor(D3DFORMAT format, uint32_t argb);
// DecodeColor picks a decoder built for the format; DecodeColorGeneral
// reads the format's channel table for each texel, and is the reference.
// Both give 0 for a format with no colour channels.
uint32_t DecodeColor(D3DFORMAT format, uint32_t texel);
uint32_t DecodeColorGeneral(D3DFORMAT format, uint32_t texel);
// Which bits of a texel hold each of the channels of a colour format
// (A, R, G, B), so that a clear can leave channels alone.
uint32_t ChannelMask(D3DFORMAT format, uint32_t clearFlags);

}  // namespace platform::gfx
