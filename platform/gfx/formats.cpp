// Format table, swizzle map, swizzle copies and texel decoders.
#include "platform/gfx/formats.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace platform::gfx {

namespace {

// clang-format off
constexpr FormatInfo kFormats[] = {
    {D3DFMT_L8, Layout::kSwizzled, 8},
    {D3DFMT_A8, Layout::kSwizzled, 8},
    {D3DFMT_A1R5G5B5, Layout::kSwizzled, 16},
    {D3DFMT_X1R5G5B5, Layout::kSwizzled, 16},
    {D3DFMT_A4R4G4B4, Layout::kSwizzled, 16},
    {D3DFMT_R5G6B5, Layout::kSwizzled, 16},
    {D3DFMT_A8R8G8B8, Layout::kSwizzled, 32},
    {D3DFMT_X8R8G8B8, Layout::kSwizzled, 32},
    {D3DFMT_P8, Layout::kSwizzled, 8},
    {D3DFMT_DXT1, Layout::kCompressed, 4},
    {D3DFMT_DXT3, Layout::kCompressed, 8},
    {D3DFMT_DXT5, Layout::kCompressed, 8},
    {D3DFMT_LIN_A1R5G5B5, Layout::kLinear, 16},
    {D3DFMT_LIN_R5G6B5, Layout::kLinear, 16},
    {D3DFMT_LIN_A8R8G8B8, Layout::kLinear, 32},
    {D3DFMT_LIN_L8, Layout::kLinear, 8},
    {D3DFMT_LIN_X1R5G5B5, Layout::kLinear, 16},
    {D3DFMT_LIN_A4R4G4B4, Layout::kLinear, 16},
    {D3DFMT_LIN_X8R8G8B8, Layout::kLinear, 32},
    {D3DFMT_YUY2, Layout::kLinear, 16},
    {D3DFMT_LIN_A8B8G8R8, Layout::kLinear, 32},
    {D3DFMT_LIN_B8G8R8A8, Layout::kLinear, 32},
    {D3DFMT_D24S8, Layout::kDepth, 32},
    {D3DFMT_F24S8, Layout::kDepth, 32},
    {D3DFMT_LIN_D24S8, Layout::kDepth, 32},
    {D3DFMT_LIN_F24S8, Layout::kDepth, 32},
    {D3DFMT_LIN_D16, Layout::kDepth, 16},
};
// clang-format on

// Where the channels of a colour format lie, in the order A, R, G, B; a
// width of 0 is a channel the format lacks (alpha then reads as opaque).
struct Channels {
    // Position of each channel's lowest bit within the texel. It means nothing where the width is
    // 0, since readers test the width first.
    uint8_t shift[4];
    // Width of each channel in bits, 0 to 8. The decoders, EncodeColor and ChannelMask all take
    // their layout from here, so they agree on every format.
    uint8_t bits[4];
};

// Returns false and leaves out untouched for formats without separate channels: palette, depth,
// YUY2 and compressed ones. L8 is refused as well, so callers deal with luminance before they ask.
constexpr bool FindChannels(D3DFORMAT format, Channels* out) {
    switch (format) {
        case D3DFMT_A8:  // alpha alone; the colour reads white
            *out = {{0, 0, 0, 0}, {8, 0, 0, 0}};
            return true;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_LIN_A1R5G5B5:
            *out = {{15, 10, 5, 0}, {1, 5, 5, 5}};
            return true;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_LIN_X1R5G5B5:
            *out = {{15, 10, 5, 0}, {0, 5, 5, 5}};
            return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_LIN_A4R4G4B4:
            *out = {{12, 8, 4, 0}, {4, 4, 4, 4}};
            return true;
        case D3DFMT_R5G6B5:
        case D3DFMT_LIN_R5G6B5:
            *out = {{0, 11, 5, 0}, {0, 5, 6, 5}};
            return true;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_LIN_A8R8G8B8:
            *out = {{24, 16, 8, 0}, {8, 8, 8, 8}};
            return true;
        case D3DFMT_X8R8G8B8:
        case D3DFMT_LIN_X8R8G8B8:
            *out = {{24, 16, 8, 0}, {0, 8, 8, 8}};
            return true;
        case D3DFMT_LIN_A8B8G8R8:
            *out = {{24, 0, 8, 16}, {8, 8, 8, 8}};
            return true;
        // The reverse byte order of A8R8G8B8: blue sits in the top byte and alpha in the lowest.
        case D3DFMT_LIN_B8G8R8A8:
            *out = {{0, 8, 16, 24}, {8, 8, 8, 8}};
            return true;
        default:
            return false;
    }
}

// Scales a channel to 0..255, rounded to nearest by adding half the divisor. With 5 bits, 16 gives
// (16 * 255 + 15) / 31 = 132, and the largest value always reaches 255. The width must not be 0,
// as max would then be 0 and the division fails.
constexpr uint32_t Expand(uint32_t value, uint32_t bits) {
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// Opaque grey with the level in all three colour bytes. The level must fit in 8 bits, or it would
// spill into the next channel.
constexpr uint32_t Grey(uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

// Reads 1 to 4 bytes at any alignment. Bytes that are not loaded stay zero, so a short texel
// arrives without stray high bits.
uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t value = 0;
    std::memcpy(&value, p, bytes);  // little-endian host
    return value;
}

// Linear search that also runs at compile time, which lets DecodeLevel use a format's texel size
// as a template argument. The result points into the static table, so nobody owns or frees it.
constexpr const FormatInfo* FindFormatIn(D3DFORMAT code) {
    for (const FormatInfo& format : kFormats)
        if (format.code == code) return &format;
    return nullptr;
}

// Starts from zeroed channels, so a format without a table comes back with widths of 0, which the
// assertion in DecodeFixed turns into a compile error.
constexpr Channels ChannelsOf(D3DFORMAT format) {
    Channels ch{};
    FindChannels(format, &ch);
    return ch;
}

// Expand of every value of a channel of fewer than 8 bits, made at compile
// time: one load in place of a division per channel.
template <uint32_t kBits>
struct ExpandTable {
    uint8_t widened[1u << kBits] = {};
    constexpr ExpandTable() {
        for (uint32_t v = 0; v < (1u << kBits); ++v)
            widened[v] = static_cast<uint8_t>(Expand(v, kBits));
    }
};
// A single shared table per channel width, however many formats use that width.
template <uint32_t kBits>
inline constexpr ExpandTable<kBits> kExpanded{};

// One channel widened to 8 bits as Expand does, with its place fixed at
// compile time; 8 bits widen to themselves ((v * 255 + 127) / 255 == v for
// v below 256).
template <uint32_t kShift, uint32_t kBits>
constexpr uint32_t FixedChannel(uint32_t texel) {
    // The branches not taken are discarded at compile time. This matters for a width of 0, whose
    // table would divide by zero while being built.
    if constexpr (kBits == 0)
        return 255;
    else if constexpr (kBits == 8)
        return texel >> kShift & 0xFF;
    else
        return kExpanded<kBits>.widened[texel >> kShift & ((1u << kBits) - 1)];
}

// DecodeColorGeneral of one colour format known at compile time.
template <D3DFORMAT kFormat>
constexpr uint32_t DecodeFixed(uint32_t texel) {
    // Luminance has no entry in FindChannels and must be picked out before ChannelsOf is asked.
    if constexpr (kFormat == D3DFMT_L8 || kFormat == D3DFMT_LIN_L8) {
        return Grey(texel & 0xFF);
    } else if constexpr (kFormat == D3DFMT_A8) {
        // A8 needs its own branch because its colour widths are 0, which the assertion below
        // rejects. The result is the same as in DecodeColorGeneral: white with the texel as alpha.
        return (texel & 0xFF) << 24 | 0x00FFFFFFu;
    } else {
        constexpr Channels ch = ChannelsOf(kFormat);
        static_assert(ch.bits[1] != 0, "the format has a channel table");
        // For A4R4G4B4 the texel 0xF08C splits into F, 0, 8 and C, which widen to 255, 0, 136 and
        // 204, giving 0xFF0088CC.
        return FixedChannel<ch.shift[0], ch.bits[0]>(texel) << 24 |
               FixedChannel<ch.shift[1], ch.bits[1]>(texel) << 16 |
               FixedChannel<ch.shift[2], ch.bits[2]>(texel) << 8 |
               FixedChannel<ch.shift[3], ch.bits[3]>(texel);
    }
}

// Carries the format as a type, so a generic lambda can read it back as decltype(f)::value and use
// it in constant expressions.
template <D3DFORMAT kFormat>
using FormatConstant = std::integral_constant<D3DFORMAT, kFormat>;

// Calls visit(FormatConstant<F>{}) for the colour format F that `format`
// names, once per call rather than once per texel; false for any other code.
template <typename Visit>
bool VisitColourFormat(D3DFORMAT format, Visit&& visit) {
    // clang-format off
    switch (format) {
        // The cases are L8 plus the formats FindChannels knows. A format added there needs a case
        // here too, or DecodeColor returns 0 for it while DecodeColorGeneral decodes it.
        case D3DFMT_L8: visit(FormatConstant<D3DFMT_L8>{}); return true;
        case D3DFMT_LIN_L8: visit(FormatConstant<D3DFMT_LIN_L8>{}); return true;
        case D3DFMT_A8: visit(FormatConstant<D3DFMT_A8>{}); return true;
        case D3DFMT_A1R5G5B5: visit(FormatConstant<D3DFMT_A1R5G5B5>{}); return true;
        case D3DFMT_LIN_A1R5G5B5: visit(FormatConstant<D3DFMT_LIN_A1R5G5B5>{}); return true;
        case D3DFMT_X1R5G5B5: visit(FormatConstant<D3DFMT_X1R5G5B5>{}); return true;
        case D3DFMT_LIN_X1R5G5B5: visit(FormatConstant<D3DFMT_LIN_X1R5G5B5>{}); return true;
        case D3DFMT_A4R4G4B4: visit(FormatConstant<D3DFMT_A4R4G4B4>{}); return true;
        case D3DFMT_LIN_A4R4G4B4: visit(FormatConstant<D3DFMT_LIN_A4R4G4B4>{}); return true;
        case D3DFMT_R5G6B5: visit(FormatConstant<D3DFMT_R5G6B5>{}); return true;
        case D3DFMT_LIN_R5G6B5: visit(FormatConstant<D3DFMT_LIN_R5G6B5>{}); return true;
        case D3DFMT_A8R8G8B8: visit(FormatConstant<D3DFMT_A8R8G8B8>{}); return true;
        case D3DFMT_LIN_A8R8G8B8: visit(FormatConstant<D3DFMT_LIN_A8R8G8B8>{}); return true;
        case D3DFMT_X8R8G8B8: visit(FormatConstant<D3DFMT_X8R8G8B8>{}); return true;
        case D3DFMT_LIN_X8R8G8B8: visit(FormatConstant<D3DFMT_LIN_X8R8G8B8>{}); return true;
        case D3DFMT_LIN_A8B8G8R8: visit(FormatConstant<D3DFMT_LIN_A8B8G8R8>{}); return true;
        case D3DFMT_LIN_B8G8R8A8: visit(FormatConstant<D3DFMT_LIN_B8G8R8A8>{}); return true;
        default: return false;
    }
    // clang-format on
}

// Precomputed halves of the swizzle map for a span of columns and rows.
// They live in storage of the thread's that keeps its size, so decoding a
// level every frame allocates nothing once warm; one table is built at a
// time (no user builds another while it reads its own).
struct SwizzleTables {
    struct Storage {
        std::vector<uint32_t> columns, rows;
    };
    // The storage is created on a thread's first use and lives until that thread ends, so threads
    // never share tables and need no lock.
    static Storage& ThreadStorage() {
        static thread_local Storage storage;
        return storage;
    }
    // These are references into the thread's storage, not copies: building a second table on the
    // same thread overwrites the contents of the first.
    std::vector<uint32_t>& columns = ThreadStorage().columns;
    std::vector<uint32_t>& rows = ThreadStorage().rows;
    SwizzleTables(uint32_t x0, uint32_t columnCount, uint32_t y0, uint32_t rowCount, uint32_t width,
                  uint32_t height) {
        // Shrinking a vector keeps its capacity, so memory is only allocated when a span exceeds
        // the largest seen so far. Old values may remain after the resize, but the loops below
        // overwrite every entry.
        columns.resize(columnCount);
        rows.resize(rowCount);
        // Column and row bits occupy separate positions of the index, so each half can be computed
        // with the other coordinate at 0 and joined with OR. In an 8 x 8 level, x = 3 gives 5 and
        // y = 1 gives 2, and 5 | 2 = 7 is the index of (3, 1).
        for (uint32_t i = 0; i < columnCount; ++i)
            columns[i] = SwizzleIndex(x0 + i, 0, width, height);
        for (uint32_t i = 0; i < rowCount; ++i) rows[i] = SwizzleIndex(0, y0 + i, width, height);
    }
};

// Widens a 5:6:5 block endpoint to opaque ARGB, so 0xF800 becomes 0xFFFF0000.
uint32_t Rgb565(uint32_t c) {
    return 0xFF000000u | Expand(c >> 11 & 31, 5) << 16 | Expand(c >> 5 & 63, 6) << 8 |
           Expand(c & 31, 5);
}

// Blends two ARGB values byte by byte, alpha included, and rounds down. The weights must add up to
// d: each result then stays within 255 and cannot carry into the next byte. Two opaque inputs give
// an opaque result.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
        out |= ((ca * wa + cb * wb) / d) << shift;
    }
    return out;
}

// One 4 x 4 colour block; `fourColours` forces the opaque mode (DXT3, DXT5).
void ColourBlock(const uint8_t* block, bool fourColours, uint32_t texels[16]) {
    const uint32_t c0 = Load(block, 2), c1 = Load(block + 2, 2);
    uint32_t palette[4] = {Rgb565(c0), Rgb565(c1), 0, 0};
    // The order of the raw 16-bit endpoints selects the mode, so they are compared before
    // widening. With c0 = 0xF800 and c1 = 0x001F the block has four colours, and palette[2] is two
    // thirds red and one third blue, 0xFFAA0055. Equal endpoints select the mode with the
    // transparent entry.
    if (fourColours || c0 > c1) {
        palette[2] = Mix(palette[0], palette[1], 2, 1, 3);
        palette[3] = Mix(palette[0], palette[1], 1, 2, 3);
    } else {
        palette[2] = Mix(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0;  // transparent black
    }
    // Two bits per texel, lowest bits first, running row by row from the top left texel.
    const uint32_t indices = Load(block + 4, 4);
    for (uint32_t i = 0; i < 16; ++i) texels[i] = palette[indices >> (2 * i) & 3];
}

// DXT1 blocks are 8 bytes of colour. The others are 16 bytes, alpha first and colour from byte 8
// on. Anything that is neither DXT1 nor DXT3 is read as DXT5, so callers must pass compressed
// formats only.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t texels[16]) {
    if (format == D3DFMT_DXT1) {
        ColourBlock(block, false, texels);
        return;
    }
    ColourBlock(block + 8, true, texels);
    uint32_t alpha[16];
    if (format == D3DFMT_DXT3) {
        // DXT3 stores one 4-bit alpha per texel, low half of the byte first: texel 5 comes from
        // the high half of block[2].
        for (uint32_t i = 0; i < 16; ++i) alpha[i] = Expand(block[i / 2] >> (4 * (i & 1)) & 15, 4);
    } else {
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t levels[8] = {a0, a1};
        // With a0 above a1 the six remaining levels are spread evenly between them. For a0 = 210
        // and a1 = 70, levels[2] is (6 * 210 + 70) / 7 = 190 and levels[7] is 90.
        if (a0 > a1) {
            for (uint32_t k = 1; k < 7; ++k) levels[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        } else {
            // Otherwise, equal endpoints included, only four levels are interpolated, into entries
            // 2 to 5, and the last two entries are fixed at fully transparent and fully opaque.
            for (uint32_t k = 1; k < 5; ++k) levels[k + 1] = ((5 - k) * a0 + k * a1) / 5;
            levels[6] = 0;
            levels[7] = 255;
        }
        // Sixteen 3-bit indices fill exactly 48 bits. Copying 6 bytes stops short of the colour
        // half of the block and leaves the top 16 bits zero.
        uint64_t bits = 0;
        std::memcpy(&bits, block + 2, 6);
        for (uint32_t i = 0; i < 16; ++i) alpha[i] = levels[bits >> (3 * i) & 7];
    }
    // ColourBlock produced opaque texels, so the alpha byte is cleared before the decoded one goes
    // in.
    for (uint32_t i = 0; i < 16; ++i) texels[i] = (texels[i] & 0x00FFFFFFu) | alpha[i] << 24;
}

// Needed because the YUV sums can leave the byte range on either side.
uint8_t Clamp255(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// lround takes halves away from zero for negative values too, which adding 0.5 and truncating
// would not do.
int32_t RoundAway(double x) { return static_cast<int32_t>(std::lround(x)); }

}  // namespace

// Studio-swing BT.601, each term rounded (halves away from zero) as the
// conversion table does.
uint32_t YuvToArgb(int32_t y, int32_t u, int32_t v) {
    // Luma 16 maps to 0 and 235 to 255, since 1.164 * 219 = 254.916. Each term is rounded before
    // the sum, so merging the terms into one expression could change results by a step. With y =
    // 235 and v = 240, red reaches 255 + 179 = 434 and is clamped to 255.
    const int32_t luma = RoundAway(1.164 * (y - 16));
    const int32_t r = luma + RoundAway(1.596 * (v - 128));
    const int32_t g = luma + RoundAway(-0.391 * (u - 128)) + RoundAway(-0.813 * (v - 128));
    const int32_t b = luma + RoundAway(2.018 * (u - 128));
    return 0xFF000000u | uint32_t{Clamp255(r)} << 16 | uint32_t{Clamp255(g)} << 8 | Clamp255(b);
}

namespace {

// Right and bottom are exclusive, so they may equal the level's size, and an empty rectangle
// passes. The sign tests come first, which makes the casts to unsigned harmless.
bool RectInside(const RECT& r, uint32_t width, uint32_t height) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

// The shared body of the two swizzle copies: validates, then calls
// copy(swizzledIndex, linearRow, linearColumn) per texel.
template <typename Copy>
bool SwizzleWalk(const RECT* rect, const POINT* point, uint32_t width, uint32_t height,
                 uint32_t bytesPerPixel, bool rectOnSwizzled, Copy copy) {
    // SwizzleIndex counts address bits with Log2, so it only fits sides that are powers of two.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || bytesPerPixel == 0 || bytesPerPixel > 16)
        return false;
    const RECT whole{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    const RECT r = rect != nullptr ? *rect : whole;
    // Without a point, the texels land at the same coordinates they were taken from.
    const POINT p = point != nullptr ? *point : POINT{r.left, r.top};
    // Refused before the subtraction below, where an inverted rectangle would turn into a huge
    // unsigned size. A rectangle of zero width or height is accepted: nothing is copied and the
    // call succeeds.
    if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top) return false;
    const uint32_t w = static_cast<uint32_t>(r.right - r.left);
    const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
    const RECT moved{p.x, p.y, p.x + static_cast<int32_t>(w), p.y + static_cast<int32_t>(h)};
    // Width and height describe the swizzled surface, so only the rectangle on that side can be
    // checked against them. The caller must make sure the linear buffer and its pitch cover the
    // other rectangle.
    const RECT& swizzledRect = rectOnSwizzled ? r : moved;
    if (p.x < 0 || p.y < 0 || !RectInside(swizzledRect, width, height)) return false;
    const RECT& linearRect = rectOnSwizzled ? moved : r;
    // The tables cover only the span being moved, so they are indexed from 0 while the linear side
    // adds its own origin.
    const SwizzleTables tables(static_cast<uint32_t>(swizzledRect.left), w,
                               static_cast<uint32_t>(swizzledRect.top), h, width, height);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            copy(tables.columns[x] | tables.rows[y], static_cast<uint32_t>(linearRect.top) + y,
                 static_cast<uint32_t>(linearRect.left) + x);
    return true;
}

}  // namespace

// Returns null for a code outside the table, so the result has to be tested before use.
const FormatInfo* FindFormat(D3DFORMAT code) { return FindFormatIn(code); }

// The 16-bit depth format is deliberately absent: it has no stencil byte and its depth lies
// elsewhere in the texel.
bool IsDepth24(D3DFORMAT code) {
    return code == D3DFMT_D24S8 || code == D3DFMT_F24S8 || code == D3DFMT_LIN_D24S8 ||
           code == D3DFMT_LIN_F24S8;
}

// Counts the shifts down to 1, so 8 gives 3, while 0 and 1 both give 0. Other values round down.
uint32_t Log2(uint32_t powerOfTwo) {
    uint32_t bits = 0;
    while (powerOfTwo > 1) {
        powerOfTwo >>= 1;
        ++bits;
    }
    return bits;
}

// Bytes that a level occupies, worked out in 64 bits so that large sizes do not wrap. DecodeStart
// compares this with the buffer size before any texel is read.
uint64_t LevelBytes(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t pitch) {
    switch (format.layout) {
        case Layout::kCompressed: {
            // A side shorter than 4 still takes a whole block: an 8 x 2 DXT1 level is 2 * 1
            // blocks, or 16 bytes. Longer sides are divided rounding down, which is exact for
            // powers of two.
            const uint64_t blocks =
                uint64_t{width / 4 ? width / 4 : 1} * (height / 4 ? height / 4 : 1);
            return blocks * (format.code == D3DFMT_DXT1 ? 8 : 16);
        }
        case Layout::kSwizzled:
            // Swizzled levels have no row padding, so the pitch plays no part.
            return uint64_t{width} * height * format.bitsPerTexel / 8;
        case Layout::kLinear:
        case Layout::kDepth: {
            // A pitch of 0 stands for tightly packed rows. The last row is counted at its full
            // pitch as well.
            const uint64_t row = pitch != 0 ? pitch : uint64_t{width} * format.bitsPerTexel / 8;
            return row * height;
        }
    }
    return 0;
}

// Interleaves the coordinate bits, x first. Once the shorter side has no bits left, the longer
// side's remaining bits follow one after another. In an 8 x 2 level, x = 5 and y = 1 set bits 0
// and 3 from x and bit 1 from y, giving 11. Coordinate bits beyond the level's size are ignored.
uint32_t SwizzleIndex(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t xBits = Log2(width), yBits = Log2(height);
    uint32_t index = 0, bit = 0;
    for (uint32_t i = 0; i < xBits || i < yBits; ++i) {
        if (i < xBits) index |= (x >> i & 1) << bit++;
        if (i < yBits) index |= (y >> i & 1) << bit++;
    }
    return index;
}

// The rectangle selects texels of the linear source and the point places them in the swizzled
// destination. The pitch belongs to the source and is in bytes. Returns false, with nothing
// written, when SwizzleWalk refuses the arguments.
bool XGSwizzleRect(const void* source, uint32_t pitch, const RECT* rect, void* dest, uint32_t width,
                   uint32_t height, const POINT* point, uint32_t bytesPerPixel) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(dest);
    return SwizzleWalk(rect, point, width, height, bytesPerPixel, false,
                       [&](uint32_t index, uint32_t row, uint32_t column) {
                           std::memcpy(
                               out + uint64_t{index} * bytesPerPixel,
                               in + uint64_t{row} * pitch + uint64_t{column} * bytesPerPixel,
                               bytesPerPixel);
                       });
}

// The reverse copy: here the rectangle lies on the swizzled source, and the point and pitch belong
// to the linear destination.
bool XGUnswizzleRect(const void* source, uint32_t width, uint32_t height, const RECT* rect,
                     void* dest, uint32_t pitch, const POINT* point, uint32_t bytesPerPixel) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(dest);
    return SwizzleWalk(rect, point, width, height, bytesPerPixel, true,
                       [&](uint32_t index, uint32_t row, uint32_t column) {
                           std::memcpy(
                               out + uint64_t{row} * pitch + uint64_t{column} * bytesPerPixel,
                               in + uint64_t{index} * bytesPerPixel, bytesPerPixel);
                       });
}

// Works in whole bytes per texel, so it suits every layout but the compressed one, where DXT1's 4
// bits would come out as 0 bytes. Depth formats are addressed as linear rows.
uint64_t TexelOffset(const FormatInfo& format, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height, uint32_t pitch) {
    const uint32_t bytes = format.bitsPerTexel / 8;
    if (format.layout == Layout::kSwizzled)
        return uint64_t{SwizzleIndex(x, y, width, height)} * bytes;
    const uint64_t row = pitch != 0 ? pitch : uint64_t{width} * bytes;
    return uint64_t{y} * row + uint64_t{x} * bytes;
}

uint32_t DecodeColor(D3DFORMAT format, uint32_t texel) {
    uint32_t argb = 0;
    // For a code that is not a colour format the visitor is never called, so the result stays 0,
    // as in DecodeColorGeneral.
    VisitColourFormat(format, [&](auto f) { argb = DecodeFixed<decltype(f)::value>(texel); });
    return argb;
}

// Decodes from the channel table at run time, one channel after another. It must give the same
// colours as DecodeFixed, which does this work at compile time.
uint32_t DecodeColorGeneral(D3DFORMAT format, uint32_t texel) {
    if (format == D3DFMT_L8 || format == D3DFMT_LIN_L8) return Grey(texel & 0xFF);
    Channels ch;
    if (!FindChannels(format, &ch)) return 0;
    uint32_t argb = 0;
    // Channel 0 is alpha and goes to bits 24 to 31, and each following channel lands 8 bits lower.
    for (int c = 0; c < 4; ++c) {
        const uint32_t value =
            ch.bits[c] == 0 ? 255
                            : Expand(texel >> ch.shift[c] & ((1u << ch.bits[c]) - 1), ch.bits[c]);
        argb |= value << (24 - 8 * c);
    }
    return argb;
}

uint32_t EncodeColor(D3DFORMAT format, uint32_t argb) {
    if (format == D3DFMT_L8 || format == D3DFMT_LIN_L8) {
        const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
        // The weights add up to 256, so white stays 255 and any grey returns its own level.
        return (r * 77 + g * 151 + b * 28) >> 8;
    }
    Channels ch;
    if (!FindChannels(format, &ch)) return 0;
    uint32_t texel = 0;
    for (int c = 0; c < 4; ++c) {
        if (ch.bits[c] == 0) continue;
        const uint32_t value = argb >> (24 - 8 * c) & 0xFF;
        // Narrowing keeps the top bits without rounding. It undoes Expand for the widths in the
        // table: 5-bit 16 widens to 132, and 132 >> 3 is 16 again. Channels the format lacks were
        // skipped, so their bits stay 0.
        texel |= (value >> (8 - ch.bits[c])) << ch.shift[c];
    }
    return texel;
}

// Builds the texel bits that a clear with these flags may change. For R5G6B5 the green flag alone
// gives 63 << 5 = 0x7E0. The alpha flag adds nothing for formats without alpha.
uint32_t ChannelMask(D3DFORMAT format, uint32_t clearFlags) {
    constexpr uint32_t kFlags[4] = {D3DCLEAR_TARGET_A, D3DCLEAR_TARGET_R, D3DCLEAR_TARGET_G,
                                    D3DCLEAR_TARGET_B};
    // Luminance has a single channel for all colours, so any one of the three colour flags selects
    // the whole byte, while alpha alone selects nothing.
    if (format == D3DFMT_L8 || format == D3DFMT_LIN_L8)
        return (clearFlags & (D3DCLEAR_TARGET_R | D3DCLEAR_TARGET_G | D3DCLEAR_TARGET_B)) ? 0xFF
                                                                                          : 0;
    Channels ch;
    if (!FindChannels(format, &ch)) return 0;
    uint32_t mask = 0;
    for (int c = 0; c < 4; ++c)
        if ((clearFlags & kFlags[c]) && ch.bits[c] != 0)
            mask |= ((1u << ch.bits[c]) - 1) << ch.shift[c];
    return mask;
}

namespace {

// With kRefused the level decoders return false, and with kDone the output is already filled and
// they return true.
enum class Start { kRefused, kDone, kTexels };

// What both level decoders share: the checks (settling a pitch of 0), and
// the compressed and YUY2 levels, which have decoders of their own. kTexels:
// the level is one of texels decoded one by one, still to do.
Start DecodeStart(D3DFORMAT code, const uint8_t* data, size_t size, uint32_t width,
                  uint32_t height, uint32_t* pitch, uint32_t* out, const FormatInfo** found) {
    const FormatInfo* format = FindFormat(code);
    if (format == nullptr || width == 0 || height == 0) return Start::kRefused;
    // The swizzle map and the block count both rely on sides that are powers of two. Linear and
    // depth levels may have any size.
    if ((format->layout == Layout::kSwizzled || format->layout == Layout::kCompressed) &&
        (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
        return Start::kRefused;
    if (format->layout == Layout::kLinear || format->layout == Layout::kDepth) {
        const uint64_t row = uint64_t{width} * format->bitsPerTexel / 8;
        // The settled pitch is written back through the pointer, because the caller's own row
        // loops step by it.
        if (*pitch == 0) *pitch = static_cast<uint32_t>(row);
        if (*pitch < row) return Start::kRefused;
    }
    // This is the one bounds check for the input: the loops that follow read without checking, so
    // it has to come before them.
    if (LevelBytes(*format, width, height, *pitch) > size) return Start::kRefused;
    *found = format;

    if (format->layout == Layout::kCompressed) {
        const uint32_t blockBytes = code == D3DFMT_DXT1 ? 8 : 16;
        const uint32_t blocksWide = width / 4 ? width / 4 : 1;
        const uint32_t blocksHigh = height / 4 ? height / 4 : 1;
        uint32_t texels[16];
        for (uint32_t by = 0; by < blocksHigh; ++by)
            for (uint32_t bx = 0; bx < blocksWide; ++bx) {
                DecodeBlock(code, data + (uint64_t{by} * blocksWide + bx) * blockBytes, texels);
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Levels smaller than a block still decode all 16 texels, but only those
                    // inside the level are stored. A 2 x 2 level keeps texels 0, 1, 4 and 5.
                    if (x < width && y < height) out[uint64_t{y} * width + x] = texels[i];
                }
            }
        return Start::kDone;
    }
    if (code == D3DFMT_YUY2)
        return DecodeYuy2(data, size, width, height, *pitch, true, out) ? Start::kDone
                                                                        : Start::kRefused;
    return Start::kTexels;
}

// The texel walk with the texel size and the decoder fixed at compile time:
// rows of a linear level read straight through, a swizzled one through the
// halves of its map.
template <uint32_t kBytes, typename Decode>
void DecodeTexels(const uint8_t* data, uint32_t width, uint32_t height, uint32_t pitch,
                  bool swizzled, Decode decode, uint32_t* out) {
    if (swizzled) {
        // Covers the whole level, so x and y index the tables directly. The pitch is not used on
        // this path.
        const SwizzleTables tables(0, width, 0, height, width, height);
        for (uint32_t y = 0; y < height; ++y, out += width) {
            const uint32_t row = tables.rows[y];
            for (uint32_t x = 0; x < width; ++x)
                out[x] = decode(Load(data + uint64_t{tables.columns[x] | row} * kBytes, kBytes));
        }
        return;
    }
    // Runs of texels go through local copies: with nothing aliased, the
    // decode of a run's texels can proceed side by side.
    constexpr uint32_t kRun = 16;
    // Input rows are pitch bytes apart, while output rows are packed at width texels.
    for (uint32_t y = 0; y < height; ++y, data += pitch, out += width) {
        uint32_t x = 0;
        for (; x + kRun <= width; x += kRun) {
            uint8_t in[kRun * kBytes];
            uint32_t argb[kRun];
            std::memcpy(in, data + uint64_t{x} * kBytes, sizeof in);
            for (uint32_t k = 0; k < kRun; ++k) {
                uint32_t texel = 0;
                std::memcpy(&texel, in + k * kBytes, kBytes);
                argb[k] = decode(texel);
            }
            std::memcpy(out + x, argb, sizeof argb);
        }
        // Handles what is left after the full runs: a row of 20 texels takes one run of 16 and
        // then 4 single texels.
        for (; x < width; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, data + uint64_t{x} * kBytes, kBytes);
            out[x] = decode(texel);
        }
    }
}

}  // namespace

bool DecodeLevel(D3DFORMAT code, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                 uint32_t pitch, const uint32_t* palette, size_t paletteEntries, uint32_t* out) {
    const FormatInfo* format = nullptr;
    const Start start = DecodeStart(code, data, size, width, height, &pitch, out, &format);
    // Past this line the format pointer is set, the pitch is settled and the buffer is known to be
    // large enough.
    if (start != Start::kTexels) return start == Start::kDone;
    const bool swizzled = format->layout == Layout::kSwizzled;
    if (VisitColourFormat(code, [&](auto f) {
            constexpr D3DFORMAT kCode = decltype(f)::value;
            // Rows are copied one at a time because the pitch may exceed the packed row. X8R8G8B8
            // cannot take this shortcut, as its top byte has to become 255.
            if constexpr (kCode == D3DFMT_LIN_A8R8G8B8) {
                // Its texels are already A8R8G8B8.
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(out + uint64_t{y} * width, data + uint64_t{y} * pitch,
                                uint64_t{width} * 4);
                return;
            }
            // The table lookup runs at compile time, so a visited format missing from kFormats
            // would fail to build instead of dereferencing null.
            DecodeTexels<FindFormatIn(kCode)->bitsPerTexel / 8>(
                data, width, height, pitch, swizzled,
                [](uint32_t texel) { return DecodeFixed<kCode>(texel); }, out);
        }))
        return true;
    if (code == D3DFMT_P8) {
        DecodeTexels<1>(
            data, width, height, pitch, swizzled,
            [&](uint32_t texel) {
                // An index beyond the palette, or a missing palette, gives transparent black.
                // Palette entries are passed through unchanged as ARGB.
                return palette != nullptr && texel < paletteEntries ? palette[texel] : 0;
            },
            out);
    } else if (format->layout == Layout::kDepth && format->bitsPerTexel == 32) {
        // Shows the top 8 of the 24 depth bits as grey and ignores the low stencil byte:
        // 0x80000012 becomes 0xFF808080.
        DecodeTexels<4>(data, width, height, pitch, swizzled,
                        [](uint32_t texel) { return Grey(texel >> 24); }, out);
    } else if (format->layout == Layout::kDepth && format->bitsPerTexel == 16) {
        DecodeTexels<2>(data, width, height, pitch, swizzled,
                        [](uint32_t texel) { return Grey(texel >> 8); }, out);
    } else {
        return DecodeLevelGeneral(code, data, size, width, height, pitch, palette,
                                  paletteEntries, out);
    }
    return true;
}

// Takes the same arguments as DecodeLevel and gives the same result, but chooses the decoding per
// texel at run time. A change to how a format decodes has to be made in both paths.
bool DecodeLevelGeneral(D3DFORMAT code, const uint8_t* data, size_t size, uint32_t width,
                        uint32_t height, uint32_t pitch, const uint32_t* palette,
                        size_t paletteEntries, uint32_t* out) {
    const FormatInfo* format = nullptr;
    const Start start = DecodeStart(code, data, size, width, height, &pitch, out, &format);
    if (start != Start::kTexels) return start == Start::kDone;
    const uint32_t bytes = format->bitsPerTexel / 8;
    const bool swizzled = format->layout == Layout::kSwizzled;
    // Linear and depth levels ask for empty tables, which computes nothing, and the offset below
    // never looks into them.
    const SwizzleTables tables(0, swizzled ? width : 0, 0, swizzled ? height : 0, width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t offset = swizzled ? uint64_t{tables.columns[x] | tables.rows[y]} * bytes
                                             : uint64_t{y} * pitch + uint64_t{x} * bytes;
            const uint32_t texel = Load(data + offset, bytes);
            uint32_t argb;
            if (code == D3DFMT_P8)
                argb = palette != nullptr && texel < paletteEntries ? palette[texel] : 0;
            else if (format->layout == Layout::kDepth)
                argb = Grey(bytes == 4 ? texel >> 24 : texel >> 8);
            else
                argb = DecodeColorGeneral(code, texel);
            out[uint64_t{y} * width + x] = argb;
        }
    return true;
}

bool DecodeYuy2(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t pitch,
                bool convert, uint32_t* out) {
    // The table holds YUY2, so this lookup cannot return null.
    const FormatInfo* format = FindFormat(D3DFMT_YUY2);
    const uint64_t row = uint64_t{width} * 2;
    if (width == 0 || height == 0) return false;
    if (pitch == 0) pitch = static_cast<uint32_t>(row);
    // The checks are repeated here because the function can also be called directly, without
    // DecodeStart.
    if (pitch < row || LevelBytes(*format, width, height, pitch) > size) return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // An odd last texel has no pair partner: it reads its own chroma only.
            const uint8_t* pair = data + uint64_t{y} * pitch + (x & ~1u) * 2;
            // Two texels share four bytes: luma of the first, U, luma of the second, V. The parity
            // of x therefore picks byte 0 or 2.
            const uint32_t luma = pair[(x & 1) * 2];
            const uint32_t u = pair[1];
            // V is read when the pair is complete or when row padding still covers its byte. With
            // width 5, the last texel's V would be at byte 11 of the row, so a pitch of 10 falls
            // back to 128, the neutral value, and a pitch of 12 reads it.
            const uint32_t v = (x | 1) < width || (x & ~1u) * 2 + 3 < pitch ? pair[3] : 128;
            // Without conversion the raw Y, U and V go into the red, green and blue bytes, with
            // alpha opaque.
            out[uint64_t{y} * width + x] =
                convert ? YuvToArgb(static_cast<int32_t>(luma), static_cast<int32_t>(u),
                                    static_cast<int32_t>(v))
                        : 0xFF000000u | luma << 16 | u << 8 | v;
        }
    return true;
}

}  // namespace platform::gfx
