// Rectangle fills of a level: whole runs at a time, and texel by texel.
#include "platform/gfx/levelfill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace platform::gfx {

namespace {

// The rectangle clipped to the level, half-open.
struct Clip {
    uint32_t x0, y0, x1, y1;
};

// Checks the level; false when it is refused. `*rowBytes` gets the distance
// between rows of a linear or depth level.
bool CheckLevel(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t pitch,
                uint64_t* rowBytes) {
    const uint32_t bytes = format.bitsPerTexel / 8;
    if (format.layout == Layout::kCompressed || (bytes != 1 && bytes != 2 && bytes != 4))
        return false;
    if (format.layout == Layout::kSwizzled) {
        *rowBytes = 0;
        return IsPowerOfTwo(width) && IsPowerOfTwo(height);
    }
    const uint64_t tight = uint64_t{width} * bytes;
    *rowBytes = pitch != 0 ? pitch : tight;
    return *rowBytes >= tight;
}

// False when nothing of the rectangle lies in the level.
bool ClipRect(const RECT& r, uint32_t width, uint32_t height, Clip* out) {
    const int64_t x0 = std::max<int64_t>(r.left, 0), y0 = std::max<int64_t>(r.top, 0);
    const int64_t x1 = std::min<int64_t>(r.right, width), y1 = std::min<int64_t>(r.bottom, height);
    if (x0 >= x1 || y0 >= y1) return false;
    *out = {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
            static_cast<uint32_t>(y1)};
    return true;
}

// What one fill writes, replicated over a block of bytes so that a run of
// texels is written (or merged) a block at a time. Runs start on a texel,
// and the block is a whole number of texels, so its bytes line up with
// every run.
class Pattern {
public:
    static constexpr size_t kBlock = 64;

    Pattern(uint32_t texelBytes, uint32_t mask, uint32_t value) {
        const uint32_t texelMask = texelBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * texelBytes)) - 1;
        mask &= texelMask;
        value &= mask;
        whole_ = mask == texelMask;
        texelBytes_ = texelBytes;
        empty_ = mask == 0;
        for (size_t i = 0; i < kBlock; i += texelBytes) {
            std::memcpy(value_ + i, &value, texelBytes);
            std::memcpy(keep_ + i, &mask, texelBytes);
        }
        for (uint8_t& b : keep_) b = static_cast<uint8_t>(~b);
        alike_ = std::all_of(value_, value_ + kBlock, [&](uint8_t b) { return b == value_[0]; });
    }

    bool Empty() const { return empty_; }

    // Writes `bytes` bytes (a whole number of texels) at `p`.
    void Fill(uint8_t* p, size_t bytes) const {
        if (whole_) {
            if (alike_) {
                std::memset(p, value_[0], bytes);
                return;
            }
            // The C library's fill of 32-bit words runs at memset's speed.
            static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit words");
            if (texelBytes_ == 4 && reinterpret_cast<uintptr_t>(p) % alignof(wchar_t) == 0) {
                wchar_t w;
                std::memcpy(&w, value_, 4);
                std::wmemset(reinterpret_cast<wchar_t*>(p), w, bytes / 4);
                return;
            }
            for (; bytes >= kBlock; bytes -= kBlock, p += kBlock) std::memcpy(p, value_, kBlock);
            std::memcpy(p, value_, bytes);
            return;
        }
        // Four words at a time, which the compiler may merge side by side.
        uint64_t keep, value;
        std::memcpy(&keep, keep_, 8);
        std::memcpy(&value, value_, 8);
        for (; bytes >= 32; bytes -= 32, p += 32) {
            uint64_t w0, w1, w2, w3;
            std::memcpy(&w0, p, 8);
            std::memcpy(&w1, p + 8, 8);
            std::memcpy(&w2, p + 16, 8);
            std::memcpy(&w3, p + 24, 8);
            w0 = (w0 & keep) | value;
            w1 = (w1 & keep) | value;
            w2 = (w2 & keep) | value;
            w3 = (w3 & keep) | value;
            std::memcpy(p, &w0, 8);
            std::memcpy(p + 8, &w1, 8);
            std::memcpy(p + 16, &w2, 8);
            std::memcpy(p + 24, &w3, 8);
        }
        for (size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t>((p[i] & keep_[i]) | value_[i]);
    }

private:
    uint8_t value_[kBlock];
    uint8_t keep_[kBlock];
    uint32_t texelBytes_ = 0;
    bool whole_ = false, empty_ = false, alike_ = false;
};

// A square tile of a swizzled level: its texels lie in one run from `first`.
struct Tile {
    uint64_t x, y, side, first;
};

// A swizzled level is a row (or column) of squares of the shorter side,
// one after another; within a square each quarter follows the last, in the
// order of the map's two lowest bits. Tiles wholly inside the rectangle are
// filled as one run; tiles it cuts are split into quarters.
void FillSwizzled(uint8_t* level, uint32_t texelBytes, uint32_t width, uint32_t height,
                  const Clip& c, const Pattern& pattern) {
    const uint64_t side = std::min(width, height);
    const bool wide = width >= height;
    const uint64_t along0 = (wide ? c.x0 : c.y0) / side;
    const uint64_t along1 = ((wide ? c.x1 : c.y1) - 1) / side;
    // Each split trades a tile for four, at most 31 times down one path.
    Tile stack[1 + 3 * 32];
    for (uint64_t j = along0; j <= along1; ++j) {
        uint32_t n = 0;
        stack[n++] = {wide ? j * side : 0, wide ? 0 : j * side, side, j * side * side};
        while (n > 0) {
            const Tile t = stack[--n];
            if (t.x >= c.x1 || t.y >= c.y1 || t.x + t.side <= c.x0 || t.y + t.side <= c.y0)
                continue;
            if (t.x >= c.x0 && t.y >= c.y0 && t.x + t.side <= c.x1 && t.y + t.side <= c.y1) {
                pattern.Fill(level + t.first * texelBytes, t.side * t.side * texelBytes);
                continue;
            }
            // A cut tile has a side of 2 or more: a single texel is in or out.
            const uint64_t half = t.side / 2, quarter = half * half;
            stack[n++] = {t.x + half, t.y + half, half, t.first + 3 * quarter};
            stack[n++] = {t.x, t.y + half, half, t.first + 2 * quarter};
            stack[n++] = {t.x + half, t.y, half, t.first + quarter};
            stack[n++] = {t.x, t.y, half, t.first};
        }
    }
}

}  // namespace

bool FillLevelRect(const FormatInfo& format, uint8_t* level, uint32_t width, uint32_t height,
                   uint32_t pitch, const RECT& rect, uint32_t mask, uint32_t value) {
    uint64_t rowBytes = 0;
    if (!CheckLevel(format, width, height, pitch, &rowBytes)) return false;
    Clip c;
    const uint32_t texelBytes = format.bitsPerTexel / 8;
    const Pattern pattern(texelBytes, mask, value);
    if (pattern.Empty() || !ClipRect(rect, width, height, &c)) return true;
    if (format.layout == Layout::kSwizzled) {
        FillSwizzled(level, texelBytes, width, height, c, pattern);
        return true;
    }
    uint8_t* first = level + c.y0 * rowBytes + uint64_t{c.x0} * texelBytes;
    const uint64_t runBytes = uint64_t{c.x1 - c.x0} * texelBytes;
    // Whole rows with nothing between them are one run.
    if (runBytes == rowBytes) {
        pattern.Fill(first, runBytes * (c.y1 - c.y0));
        return true;
    }
    for (uint32_t y = c.y0; y < c.y1; ++y, first += rowBytes) pattern.Fill(first, runBytes);
    return true;
}

bool FillLevelRectGeneral(const FormatInfo& format, uint8_t* level, uint32_t width, uint32_t height,
                          uint32_t pitch, const RECT& rect, uint32_t mask, uint32_t value) {
    uint64_t rowBytes = 0;
    if (!CheckLevel(format, width, height, pitch, &rowBytes)) return false;
    Clip c;
    if (!ClipRect(rect, width, height, &c)) return true;
    const uint32_t texelBytes = format.bitsPerTexel / 8;
    for (uint32_t y = c.y0; y < c.y1; ++y)
        for (uint32_t x = c.x0; x < c.x1; ++x) {
            uint8_t* texel = level + TexelOffset(format, x, y, width, height, pitch);
            uint32_t old = 0;
            std::memcpy(&old, texel, texelBytes);
            const uint32_t merged = (old & ~mask) | (value & mask);
            std::memcpy(texel, &merged, texelBytes);
        }
    return true;
}

}  // namespace platform::gfx
