/*
 * Decodes ZAV pictures in software: variable-length codes are read from a bit stream and become
 * 8x8 blocks, either transformed from coefficients or copied from a reference picture with a
 * brightness offset. The Zav functions work on plain planes and share lookup tables that are built
 * once, on first use. Around them the codec class takes chunks from its decoder, keeps a pool of
 * frames whose textures hold the pixels, and remembers in m_pReference the last intra or predicted
 * picture. The first chunk is both header and picture, so DecodeChunk sets up the pool from it and
 * then decodes the same chunk. Droppable pictures read the reference but never replace it, which
 * is why GetFrame may skip them to catch up.
 */
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "trellis/shape/shape.h"
#include "vidra/source/decoder/cmn/vidra_zav_tables.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace Zav {

namespace {

// A table entry: the level and run of a code with its sign bit, or one of
// the kinds below in `run`, and the bits the entry takes.
struct Entry {
    int16_t level;
    uint8_t run;
    uint8_t bits;
};
// A run within a block of 64 positions stays far below 0xFB, so these values cannot be mistaken
// for one.
enum : uint8_t {
    kEntryInvalid = 0xFF,
    kEntryEndOfBlock = 0xFE,
    kEntryEscape = 0xFD,
    kEntryLong = 0xFC,      // the 6-bit prefix 000000, 9-bit prefix not all zero
    kEntryLonger = 0xFB,    // the 9-bit prefix 000000000
};
constexpr uint32_t kLongPrefix = 6;
constexpr uint32_t kLongerPrefix = 9;

struct Tables {
    // A code is resolved in at most two lookups: nine bits index this table, and a long or longer
    // entry sends the reader on to one of the next two with eight more bits.
    Entry first[512];
    Entry afterSix[256];   // indexed by the 8 bits after the first 6
    Entry afterNine[256];  // indexed by the 8 bits after the first 9
    int32_t prescale[64];
    uint8_t clamp[512];
};
Tables g_tables;
std::once_flag g_tablesOnce;

// Fills the entries of `table` (of 2^width entries) whose top bits are the
// `length` bits of `pattern`.
void Fill(Entry* table, uint32_t width, uint32_t pattern, uint32_t length, Entry entry) {
    // Every value of the bits behind the code gets the same entry, so a lookup needs no length
    // beforehand. The 7-bit code 0001010 in the 9-bit table leaves 2 free bits and fills entries
    // 40 to 43.
    const uint32_t free = width - length;
    for (uint32_t low = 0; low < (1u << free); ++low) table[pattern << free | low] = entry;
}

// Files a code, sign bit included, under the table where ReadCode will look for it. The 12-bit
// code 000000010110 starts with six zeros but not nine, so its last six bits go into afterSix with
// a length of 6. 000000000101 starts with nine zeros, so its last three bits go into afterNine
// with a length of 3. The stored length covers only the bits left after the prefix, which ReadCode
// skips separately.
void AddCode(uint32_t pattern, uint32_t length, int16_t level, uint8_t run) {
    if (length < kLongPrefix || (length <= kLongerPrefix && (pattern >> (length - kLongPrefix)) != 0)) {
        Fill(g_tables.first, 9, pattern, length, {level, run, static_cast<uint8_t>(length)});
    } else if (length - kLongerPrefix <= 8 && (pattern >> (length - kLongerPrefix)) == 0) {
        const uint32_t rest = length - kLongerPrefix;
        Fill(g_tables.afterNine, 8, pattern & ((1u << rest) - 1), rest, {level, run, static_cast<uint8_t>(rest)});
    } else {
        const uint32_t rest = length - kLongPrefix;
        Fill(g_tables.afterSix, 8, pattern & ((1u << rest) - 1), rest, {level, run, static_cast<uint8_t>(rest)});
    }
}

void BuildTables() {
    Tables& t = g_tables;
    // Patterns that no code claims keep this entry. Its length is 0, so ReadCode ends the block
    // there without consuming further bits.
    for (Entry& e : t.first) e = {0, kEntryInvalid, 0};
    for (Entry& e : t.afterSix) e = {0, kEntryInvalid, 0};
    for (Entry& e : t.afterNine) e = {0, kEntryInvalid, 0};
    Fill(t.first, 9, 0b10, 2, {0, kEntryEndOfBlock, 2});
    Fill(t.first, 9, 0b000001, 6, {0, kEntryEscape, 6});
    Fill(t.first, 9, 0b000000, 6, {0, kEntryLong, 6});
    // Must come after the line above, which fills entries 0 to 7; this one then takes entry 0 for
    // itself.
    Fill(t.first, 9, 0b000000000, 9, {0, kEntryLonger, 9});
    for (const CodeSpec& c : kCodes) {
        uint32_t pattern = 0;
        uint32_t length = 0;
        for (const char* b = c.bits; *b != '\0'; ++b, ++length) pattern = pattern << 1 | static_cast<uint32_t>(*b - '0');
        // The sign is the last bit of a code: 0 for the positive level, 1 for the negative.
        AddCode(pattern << 1, length + 1, static_cast<int16_t>(c.level), c.run);
        AddCode(pattern << 1 | 1, length + 1, static_cast<int16_t>(-c.level), c.run);
    }
    // The transform leaves out a constant factor for each row and column frequency; dividing by
    // both here lets BuildDequant fold them into the dequantiser. 8192 stands for 1.0, so
    // prescale[0] is 8192 and prescale[1] is 8192 / 1.38704, rounded to 5906.
    const double pi = std::acos(-1.0);
    double a[8];
    a[0] = 1.0;
    for (int k = 1; k < 8; ++k) a[k] = std::sqrt(2.0) * std::cos(k * pi / 16.0);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) t.prescale[8 * u + v] = static_cast<int32_t>(std::lround(8192.0 / (a[u] * a[v])));
    // The index is the low nine bits of a signed value, and the entry is that value limited to
    // -128..127 and moved up by 128. Index 100 gives 228, index 200 gives 255, and index 508 means
    // -4 and gives 124.
    for (int32_t index = 0; index < 512; ++index) {
        const int32_t value = index < 256 ? index : index - 512;
        t.clamp[index] = static_cast<uint8_t>((value < -128 ? -128 : value > 127 ? 127 : value) + 128);
    }
    // Has to follow the loop, which has just written 255 here.
    t.clamp[255] = 0;
}

// Safe to call from several threads at once, since call_once makes late callers wait until the
// tables are complete.
const Tables& TablesBuilt() {
    std::call_once(g_tablesOnce, BuildTables);
    return g_tables;
}

// Sums in the transform wrap as 32-bit numbers do: coded levels may be
// large enough to leave the range, and the output masks the result anyway.
inline int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// One pass over eight values; out[k * step] gets output k.
inline void Transform8(const int32_t* in, int32_t* out, int32_t step) {
    const int32_t i0 = in[0], i1 = in[1], i2 = in[2], i3 = in[3], i4 = in[4], i5 = in[5], i6 = in[6], i7 = in[7];
    const int32_t d53 = Sub(i5, i3), d17 = Sub(i1, i7), s17 = Add(i1, i7), s53 = Add(i5, i3);
    const int32_t t1 = FixMul(Add(d53, d17), 25080);
    const int32_t t2 = Add(FixMul(d53, 35468), t1);
    const int32_t t3 = FixMul(Sub(s17, s53), 46341);
    const int32_t t4 = Sub(FixMul(d17, 85627), t1);
    const int32_t e0 = Add(i0, i4), e1 = Sub(i0, i4);
    const int32_t t5 = FixMul(Sub(i2, i6), 46341);
    const int32_t e2 = Add(Add(i2, i6), t5);
    const int32_t odd0 = Add(Add(s53, s17), t4), odd1 = Add(t4, t3), odd2 = Add(t3, t2);
    out[0 * step] = Add(Add(e0, e2), odd0);
    out[1 * step] = Add(Add(e1, t5), odd1);
    out[2 * step] = Add(Sub(e1, t5), odd2);
    out[3 * step] = Add(Sub(e0, e2), t2);
    out[4 * step] = Sub(Sub(e0, e2), t2);
    out[5 * step] = Sub(Sub(e1, t5), odd2);
    out[6 * step] = Sub(Add(e1, t5), odd1);
    out[7 * step] = Sub(Add(e0, e2), odd0);
}

void Output(const int32_t* block, int32_t blockStride, uint8_t* dest, int32_t destStride, const uint8_t* clamp) {
    for (int32_t row = 0; row < 8; ++row, block += blockStride, dest += destStride)
        for (int32_t column = 0; column < 8; ++column)
            dest[column] = clamp[static_cast<uint32_t>(block[column] >> 16) & 511];
}

// A predicted block: the reference block at (x, y) plus `add`, reads
// outside the plane taking its nearest edge sample.
void Predict(const Plane& source, int32_t x, int32_t y, int32_t add, uint8_t* dest, int32_t destStride,
             const uint8_t* clamp) {
    // Tested once for the whole block, so the common case needs no limit on each sample.
    const bool inside = x >= 0 && y >= 0 && x + 8 <= source.width && y + 8 <= source.height;
    for (int32_t row = 0; row < 8; ++row, dest += destStride) {
        if (inside) {
            const uint8_t* src = source.data + static_cast<intptr_t>(y + row) * source.stride + x;
            // The caller's `add` already contains -128, which cancels the 128 built into the clamp
            // table. Sample 200 with an `add` of -118 gives index 82 and so 210.
            for (int32_t column = 0; column < 8; ++column)
                dest[column] = clamp[static_cast<uint32_t>(src[column] + add) & 511];
            continue;
        }
        int32_t sy = y + row;
        sy = sy < 0 ? 0 : sy >= source.height ? source.height - 1 : sy;
        const uint8_t* src = source.data + static_cast<intptr_t>(sy) * source.stride;
        for (int32_t column = 0; column < 8; ++column) {
            int32_t sx = x + column;
            sx = sx < 0 ? 0 : sx >= source.width ? source.width - 1 : sx;
            dest[column] = clamp[static_cast<uint32_t>(src[sx] + add) & 511];
        }
    }
}

// Reads a coded block and writes its picture.
void CodedBlock(BitReader& bits, const int32_t dequant[64], uint8_t* dest, int32_t destStride, const uint8_t* clamp) {
    int32_t coeff[64];
    // True means that only the DC coefficient was coded. The transform would spread that one value
    // over all 64 samples, so the block is filled directly.
    if (ReadBlock(bits, dequant, coeff)) {
        const uint8_t value = clamp[static_cast<uint32_t>(coeff[0] >> 16) & 511];
        for (int32_t row = 0; row < 8; ++row) std::memset(dest + static_cast<intptr_t>(row) * destStride, value, 8);
        return;
    }
    int32_t block[64];
    InverseTransform(coeff, block, 8);
    Output(block, 8, dest, destStride, clamp);
}

}  // namespace

// Loads two 16-bit words, the first in the upper half, so that bits are consumed from the top of
// the window downwards. Each word is stored low byte first.
BitReader::BitReader(const uint8_t* data, uint32_t size) : m_Window(0), m_BitsLeft(32), m_pNext(data), m_pEnd(data + size) {
    m_Window = NextWord() << 16;
    m_Window |= NextWord();
}

uint32_t BitReader::NextWord() {
    // Reading past the end yields zero words, so a truncated chunk still decodes to the end of the
    // picture without touching memory beyond it.
    if (m_pEnd - m_pNext < 2) {
        // A last odd byte is the low half of a word that has no high half.
        const uint32_t word = m_pNext < m_pEnd ? m_pNext[0] : 0;
        m_pNext = m_pEnd;
        return word;
    }
    const uint32_t word = static_cast<uint32_t>(m_pNext[0]) | static_cast<uint32_t>(m_pNext[1]) << 8;
    m_pNext += 2;
    return word;
}

// Keeps at least 16 valid bits in the window, enough for the widest read used here. One word is
// added per call, so n must not exceed 16. Skipping 20 bits in two steps of 10 from a full window
// leaves 22, then 12; the new word is shifted left by 4 to sit right below those 12, which makes
// 28.
void BitReader::Skip(uint32_t n) {
    m_Window <<= n;
    m_BitsLeft -= static_cast<int32_t>(n);
    if (m_BitsLeft < 16) {
        m_Window |= NextWord() << (16 - m_BitsLeft);
        m_BitsLeft += 16;
    }
}

int32_t FixMul(int32_t a, int32_t b) {
    const int64_t product = static_cast<int64_t>(a) * b;
    // Adding the highest dropped bit rounds to the nearest value, halves upwards: 3 * 32768 is 1.5
    // and gives 2, and -3 * 32768 gives -1.
    return static_cast<int32_t>((product >> 16) + ((product >> 15) & 1));
}

// Reads a small signed number: a single 0 bit is 0, otherwise six bits give 1 to 16 or -16 to -1.
// 100100 is 5 and 110100 is 4 - 16 = -12. DecodePicture uses it for both motion components and for
// the brightness offset of a predicted block.
int32_t ReadMotionCode(BitReader& bits) {
    const uint32_t code = bits.Peek(6);
    if ((code & 0x20) == 0) {
        bits.Skip(1);
        return 0;
    }
    bits.Skip(6);
    const int32_t b = static_cast<int32_t>(code & 15);
    return (code & 0x10) == 0 ? b + 1 : b - 16;
}

Code ReadCode(BitReader& bits) {
    const Tables& t = TablesBuilt();
    Entry e = t.first[bits.Peek(9)];
    if (e.run == kEntryLong || e.run == kEntryLonger) {
        // Here e.bits is the prefix length, 6 or 9; the entry fetched next counts only the bits
        // behind it.
        bits.Skip(e.bits);
        e = (e.run == kEntryLong ? t.afterSix : t.afterNine)[bits.Peek(8)];
    }
    // An unknown pattern ends the block just as a real end code does, so damaged data cannot stall
    // the loop in ReadBlock.
    if (e.run == kEntryInvalid || e.run == kEntryEndOfBlock) {
        bits.Skip(e.bits);
        return {0, kCodeEndOfBlock};
    }
    bits.Skip(e.bits);
    if (e.run != kEntryEscape) return {e.level, e.run};
    // An escape is followed by 16 bits: a signed 10-bit level and a 6-bit run. 0xFF43 gives 1021 -
    // 1024 = -3 as the level and 3 as the run.
    const uint32_t word = bits.Peek(16);
    bits.Skip(16);
    const int32_t level = static_cast<int32_t>(word >> 6) - ((word & 0x8000) != 0 ? 1024 : 0);
    return {level, static_cast<int32_t>(word & 63)};
}

const uint8_t* ClampTable() { return TablesBuilt().clamp; }

// Builds factors that take a level straight to 16.16 fixed point with the prescale included. The
// DC factor does not depend on scale: 0x80000 * 8192 / 65536 is 65536, exactly 1.0. With scale 2,
// a matrix value of 16 and a prescale of 8192, the factor is 32768, or 0.5 per level.
void BuildDequant(int32_t scale, int32_t dequant[64]) {
    const Tables& t = TablesBuilt();
    dequant[0] = FixMul(0x80000, t.prescale[0]);
    for (int32_t s = 1; s < 64; ++s) dequant[s] = FixMul(scale * kQuantMatrix[s] * 8192, t.prescale[s]);
}

// Returns true when no code followed the DC value, which CodedBlock uses to skip the transform.
// The DC is a signed byte; after it each code skips `run` positions and fills the next one, so a
// first code with run 2 lands on scan position 3 and the next code counts from 4.
bool ReadBlock(BitReader& bits, const int32_t dequant[64], int32_t coeff[64]) {
    std::memset(coeff, 0, 64 * sizeof(int32_t));
    coeff[0] = static_cast<int8_t>(bits.Peek(8)) * dequant[0];
    bits.Skip(8);
    int32_t pos = 1;
    for (;;) {
        const Code code = ReadCode(bits);
        if (code.run == kCodeEndOfBlock) break;
        pos += code.run;
        // The format never codes a position past the block; such a code
        // ends it rather than write outside it.
        if (pos > 63) break;
        // The scan table turns the coded order into the index in the block, and dequant is indexed
        // by that same place, not by pos.
        const uint8_t s = kScan[pos];
        coeff[s] = Mul(code.level, dequant[s]);
        pos += 1;
    }
    return pos == 1;
}

// The first pass writes its results down the columns of `middle`, so the second can again read
// along rows and no separate transpose is needed. As a result the index within a coefficient row
// becomes the output row: coeff[1] varies down the picture and coeff[8] along a line. The scan
// order and the matrix have to agree with this.
void InverseTransform(const int32_t coeff[64], int32_t* out, int32_t stride) {
    int32_t middle[64];
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t* row = coeff + 8 * r;
        // With only row[0] set, Transform8 would give that same value eight times, so this
        // shortcut changes no result. It also covers rows that are all zero.
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            for (int32_t k = 0; k < 8; ++k) middle[8 * k + r] = row[0];
            continue;
        }
        Transform8(row, middle + r, 8);
    }
    for (int32_t k = 0; k < 8; ++k) Transform8(middle + 8 * k, out + static_cast<intptr_t>(k) * stride, 1);
}

// Walks the picture in 16x16 macroblocks, each made of four luma blocks, one U and one V. Blocks
// are written whole, so the planes must measure a multiple of 16, which CheckZAVHeader demands.
// Without a reference an inter picture leaves `out` untouched.
void DecodePicture(const uint8_t* data, uint32_t size, int32_t scale, bool inter, const Picture* reference,
                   const Picture& out) {
    if (inter && reference == nullptr) return;
    const uint8_t* clamp = ClampTable();
    int32_t dequant[64];
    BuildDequant(scale, dequant);
    BitReader bits(data, size);
    for (int32_t y = 0; y < out.y.height; y += 16) {
        for (int32_t x = 0; x < out.y.width; x += 16) {
            uint32_t mask = 0;
            int32_t mvx = 0, mvy = 0;
            if (inter) {
                // Three prefixes are possible: 1 predicts all six blocks, 01 is followed by a
                // six-bit mask, and 00 codes every block and carries no motion. In 01000011 the
                // mask is 3, so blocks 0 and 1, the upper luma pair, are predicted and the other
                // four are coded.
                bool moved = true;
                if (bits.Peek(1) == 1) {
                    mask = 0x3F;
                    bits.Skip(1);
                } else if (bits.Peek(2) == 1) {
                    mask = bits.Peek(8) & 0x3F;
                    bits.Skip(8);
                } else {
                    bits.Skip(2);
                    moved = false;
                }
                if (moved) {
                    mvx = ReadMotionCode(bits);
                    mvy = ReadMotionCode(bits);
                }
            }
            for (int32_t block = 0; block < 6; ++block) {
                const bool luma = block < 4;
                const Plane& plane = luma ? out.y : block == 4 ? out.u : out.v;
                const int32_t bx = luma ? x + (block & 1) * 8 : x / 2;
                const int32_t by = luma ? y + (block >> 1) * 8 : y / 2;
                uint8_t* dest = plane.data + static_cast<intptr_t>(by) * plane.stride + bx;
                if ((mask >> block & 1) == 0) {
                    CodedBlock(bits, dequant, dest, plane.stride, clamp);
                    continue;
                }
                const Plane& source = luma ? reference->y : block == 4 ? reference->u : reference->v;
                // The code counts in steps of two, so 5 brightens the block by 10. Since it lies
                // in -16..16, `add` stays within -160..-96 and the sum in Predict always fits the
                // nine-bit index.
                const int32_t add = 2 * ReadMotionCode(bits) - 128;
                if (luma)
                    Predict(source, bx + mvx, by + mvy, add, dest, plane.stride, clamp);
                else
                    Predict(source, bx + (mvx >> 1), by + (mvy >> 1), add, dest, plane.stride, clamp);
            }
        }
    }
}

}  // namespace Zav

}  // namespace Vidra

namespace Vidra {

namespace {

// Multiplies in 64 bits so that CheckZAVHeader can compare a size that would overflow 32.
uint64_t PictureBytes(uint32_t width, uint32_t height) { return uint64_t(width) * height * 3 / 2; }

// A frame of width x height whose texture element holds its picture, or
// null when the frame or its pixels could not be had.
FRAME* CreateZAVFrame(uint32_t width, uint32_t height) {
    FRAME* frame = CreatePlanarFrame("Vidra::ZAV_FRAME", static_cast<uint32_t>(sizeof(ZAV_FRAME)), FRAME_ZAV, width,
                                     height, false);
    if (frame == nullptr) return nullptr;
    Trellis::ShapeElement* texture =
        frame->m_pShape != nullptr ? Trellis::Shape::FindTextureElement(frame->m_pShape) : nullptr;
    uint8_t* pixels = texture != nullptr ? Trellis::TextureElement::GetData(texture) : nullptr;
    // The planes below are laid out inside the texture's own data, so a smaller texture would be
    // written past its end. The shape is destroyed before the frame, which holds the pointer to
    // it.
    if (pixels == nullptr || Trellis::ShapeElement::GetDataSize(texture) < PictureBytes(width, height)) {
        if (frame->m_pShape != nullptr) Trellis::ShapeElement::Destroy(frame->m_pShape);
        vidra_sys.Free(frame);
        return nullptr;
    }
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // Y, U and V follow one another without gaps: at 320x240 U starts at 76800, V at 96000, and
    // the whole takes 115200 bytes.
    frame->m_Planes = {pixels, pixels + width * height, pixels + width * height + width * height / 4, w, w / 2, w, h, w / 2, h / 2};
    return frame;
}

// Copies no pixels: the result points into the frame, so it is valid only while that frame keeps
// its picture.
Zav::Picture PictureOf(const FRAME* frame) {
    const FRAME_PLANES& p = frame->m_Planes;
    return {{const_cast<uint8_t*>(p.m_pY), p.m_YStride, p.m_YWidth, p.m_YHeight},
            {const_cast<uint8_t*>(p.m_pU), p.m_UVStride, p.m_UVWidth, p.m_UVHeight},
            {const_cast<uint8_t*>(p.m_pV), p.m_UVStride, p.m_UVWidth, p.m_UVHeight}};
}

// A null chunk counts as an intra chunk.
uint32_t TagOf(const AV_CHUNK* chunk) { return chunk != nullptr ? ChunkTag(chunk) : kTagZAVIntra; }

}  // namespace

const char* CheckZAVHeader(const AV_CHUNK* chunk) {
    if (chunk == nullptr || chunk->m_pData == nullptr || chunk->m_Size < kZAVDataOffset)
        return "the chunk is too short for its header";
    const uint8_t* data = chunk->m_pData;
    const uint32_t width = ReadLittleEndian(data + kZAVWidthOffset, 2);
    const uint32_t height = ReadLittleEndian(data + kZAVHeightOffset, 2);
    if (width == 0 || height == 0 || width % 16 != 0 || height % 16 != 0)
        return "the picture size is not a non-zero multiple of 16";
    if (ReadLittleEndian(data + kZAVDurationOffset, 4) == 0) return "the frame duration is 0";
    // Each macroblock needs a minimum number of bits, so a tiny chunk that claims a huge picture
    // is refused before memory is set aside for it.
    const uint64_t macroblocks = uint64_t(width / 16) * (height / 16);
    if (uint64_t(chunk->m_Size - kZAVDataOffset) * 8 < macroblocks * kZAVMinIntraMacroblockBits)
        return "the chunk is too short for its picture size";
    if (PictureBytes(width, height) > 0x7FFFFFFF) return "the picture is too large";
    return nullptr;
}

ZAV_CODEC_INTERNAL::ZAV_CODEC_INTERNAL()
    : m_FrameRate(0.0f),
      m_FrameDuration(0),
      m_bFirstFrame(1),
      m_Width(0),
      m_Height(0),
      m_pReference(nullptr) {}

// The first chunk is not examined here; ReadFirstChunk checks it when it is about to be decoded.
uint32_t ZAV_CODEC_INTERNAL::Start(DECODER* decoder, AV_CHUNK* /*first*/) {
    m_ChunkCount = 0;
    m_pDecoder = decoder;
    m_pReference = nullptr;
    return 2;
}

void ZAV_CODEC_INTERNAL::CreateFrame() {
    if (FRAME* frame = CreateZAVFrame(m_Width, m_Height)) m_FreeFrames.PushFront(frame);
}

// Such a frame is both handed to the caller and kept in m_pReference, which DropReference later
// gives up with a ReleaseFrame of its own. Frames from CreateB are only handed out.
FRAME* ZAV_CODEC_INTERNAL::CreateIorP() {
    return TakeFree(2, "ZAV_CODEC_INTERNAL::CreateIorP() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
}

FRAME* ZAV_CODEC_INTERNAL::CreateB() {
    return TakeFree(1, "ZAV_CODEC_INTERNAL::CreateB() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
}

void ZAV_CODEC_INTERNAL::DropReference() {
    if (m_pReference == nullptr) return;
    ReleaseFrame(m_pReference);
    m_pReference = nullptr;
}

bool ZAV_CODEC_INTERNAL::ReadFirstChunk(const AV_CHUNK* chunk) {
    // A size the macroblocks do not fill, a duration of 0 (an infinite
    // rate) or a picture the chunk cannot hold is refused before any frame
    // is made; the next chunk is read as a first chunk again.
    if (const char* why = CheckZAVHeader(chunk)) {
        VIDRA_REPORT("CheckZAVHeader(chunk) == NULL", why);
        return false;
    }
    const uint8_t* data = chunk->m_pData;
    m_FrameDuration = ReadLittleEndian(data + kZAVDurationOffset, 4);
    // The duration is turned into milliseconds first; 40 ms per frame gives a rate of 25.
    m_FrameRate = 1000.0f / (static_cast<float>(m_FrameDuration) / static_cast<float>(kZAVDurationUnitsPerMs));
    m_Width = ReadLittleEndian(data + kZAVWidthOffset, 2);
    m_Height = ReadLittleEndian(data + kZAVHeightOffset, 2);
    const uint32_t count = m_pDecoder != nullptr ? m_pDecoder->GetSource().ExtraFrames + 1 : 1;
    for (uint32_t i = 0; i < count; ++i) CreateFrame();
    m_bFirstFrame = 0;
    return true;
}

FRAME* ZAV_CODEC_INTERNAL::DecodeChunk(const AV_CHUNK* chunk) {
    if (m_bFirstFrame == 1 && !ReadFirstChunk(chunk)) return nullptr;
    const Zav::Picture reference = m_pReference != nullptr ? PictureOf(m_pReference) : Zav::Picture{};
    const uint32_t tag = TagOf(chunk);
    const bool inter = tag != kTagZAVIntra;
    if (tag != kTagZAVIntra && tag != kTagZAVPredicted && tag != kTagZAVDroppable) {
        VIDRA_REPORT("0", "Invalid chunktype");
        return nullptr;
    }
    // A predicted picture needs a picture to predict from: without one (a
    // stream that does not start with an intra chunk) it is refused.
    if (inter && m_pReference == nullptr) {
        VIDRA_REPORT("m_pReference != NULL", "ZAV predicted picture without a reference picture");
        return nullptr;
    }
    // An intra picture needs no reference, so the old one is let go before a frame is requested.
    // If none is free, later predicted pictures are refused until an intra picture succeeds.
    if (!inter) DropReference();
    FRAME* frame = tag == kTagZAVDroppable ? CreateB() : CreateIorP();
    if (frame == nullptr) return nullptr;

    const uint32_t size = chunk->m_Size;
    // Chunks after the first have not passed CheckZAVHeader, so their size is tested here; one
    // without picture data is decoded as an empty bit stream.
    const int32_t scale = size > kZAVScaleOffset ? static_cast<int8_t>(chunk->m_pData[kZAVScaleOffset]) : 0;
    const uint8_t* coded = chunk->m_pData + (size > kZAVDataOffset ? kZAVDataOffset : size);
    Zav::DecodePicture(coded, size > kZAVDataOffset ? size - kZAVDataOffset : 0, scale, inter,
                       inter ? &reference : nullptr, PictureOf(frame));

    // The old reference is read throughout the decode above, so a predicted picture may let it go
    // only now, just before taking its place.
    if (tag == kTagZAVPredicted) DropReference();
    if (tag != kTagZAVDroppable) m_pReference = frame;
    return frame;
}

FRAME* ZAV_CODEC_INTERNAL::GetFrame(int32_t wantedFrame) {
    AV_CHUNK* chunk = TakeChunk();
    if (m_bFirstFrame == 0) {
        const int32_t behind = wantedFrame - m_ChunkCount;
        if (behind > 2) {
            // More than two behind, the chunk in hand is given back whatever its type, and the
            // search stops at the next intra chunk, the one type that decodes without a reference.
            do {
                ReturnChunk(chunk);
                chunk = TakeChunk();
            } while (chunk != nullptr && ChunkTag(chunk) != kTagZAVIntra);
        } else {
            // Droppable chunks can go undecoded because no later picture reads them. Two behind,
            // the sequence droppable, droppable, predicted reaches the predicted chunk, while a
            // predicted chunk in front stops the loop at once.
            for (int32_t i = 0; i < behind && chunk != nullptr && ChunkTag(chunk) == kTagZAVDroppable; ++i) {
                ReturnChunk(chunk);
                chunk = TakeChunk();
            }
        }
    }
    if (chunk == nullptr) {
        // At the end of the stream no picture will need the reference, so its frame is released
        // too.
        DropReference();
        return nullptr;
    }
    FRAME* frame = DecodeChunk(chunk);
    ReturnChunk(chunk);
    return frame;
}

CODEC* CreateZAVCodec() { return VidraNew<ZAV_CODEC_INTERNAL>("Vidra::ZAV_CODEC_INTERNAL"); }

}  // namespace Vidra
