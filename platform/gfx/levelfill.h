#pragma once

// Rectangle fills of one level of a swizzled, linear or depth format: what a
// clear does to its targets. Pure functions over caller memory; any thread.
//
// FillLevelRect writes whole runs of texels at a time (rows of a linear
// level, aligned square tiles of a swizzled one, which lie contiguously);
// FillLevelRectGeneral visits texel by texel through TexelOffset. The two
// give the same bytes for every format, rectangle and mask (the tests hold
// the first to the second), so the second is the reference.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/formats.h"

namespace platform::gfx {

// Sets the bits `mask` of every texel of `rect` in a width x height level at
// `level` (rows `pitch` bytes apart; 0: the tightest rows, and what a
// swizzled level has) to those bits of `value`, keeping the texel's other
// bits; a 16- or 8-bit texel takes the low bits of both. The rectangle is
// clipped to the level; an empty or inverted one (after clipping) writes
// nothing, nor does mask 0. `level` holds LevelBytes(format, width, height,
// pitch) bytes; bytes between rows are never written. False, writing
// nothing, for a compressed format, a swizzled side that is not a power of
// two, or a pitch shorter than a row.
bool FillLevelRect(const FormatInfo& format, uint8_t* level, uint32_t width, uint32_t height,
                   uint32_t pitch, const RECT& rect, uint32_t mask, uint32_t value);
// The same, texel by texel.
bool FillLevelRectGeneral(const FormatInfo& format, uint8_t* level, uint32_t width, uint32_t height,
                          uint32_t pitch, const RECT& rect, uint32_t mask, uint32_t value);

}  // namespace platform::gfx
