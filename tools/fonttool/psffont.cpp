// Reading PC Screen Font files.
#include "tools/fonttool/psffont.h"

#include <utility>

#include "common/byteorder.h"

namespace fonttool {
namespace {

// Turns a font image in memory into a ConsoleFont. ReadPsf tells the two versions apart by their
// first bytes, checks the header, copies the glyph bitmaps and then reads the code table that
// follows them. The bitmaps come first because their successful read proves that the table's start
// lies within the data. Everything gathers in a local font that replaces the caller's as the last
// step.
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint32_t kPsf2Magic = 0x864AB572;
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint8_t kPsf1ModeHasSequences = 0x04;
constexpr uint32_t kPsf1HeaderBytes = 4;
constexpr uint32_t kPsf2HeaderBytes = 32;
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2StartSequence = 0xFE;
// More glyphs than any code space holds is no font.
constexpr uint32_t kMaxGlyphs = 0x10000;

bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

// The glyph bitmaps at `offset`; false when the file is too short for them.
bool ReadGlyphs(const uint8_t* data, size_t size, uint64_t offset, uint32_t count, uint32_t glyphBytes,
                ConsoleFont* font) {
    // The sum is made in 64 bits so that large 32-bit fields cannot wrap it to a small number, and
    // it is tested before the resize, so a count the data cannot back allocates nothing.
    if (offset + uint64_t{count} * glyphBytes > size) return false;
    font->glyphs.resize(count);
    for (uint32_t g = 0; g < count; ++g) {
        const uint8_t* glyph = data + offset + uint64_t{g} * glyphBytes;
        font->glyphs[g].assign(glyph, glyph + glyphBytes);
    }
    return true;
}

// emplace leaves an existing entry alone, so glyph order decides: when glyphs 3 and 7 both list
// 0x41, the map keeps 3.
void Note(ConsoleFont* font, uint32_t code, uint32_t glyph) { font->codes.emplace(code, glyph); }

// Version 1: per glyph, 16-bit codes up to 0xFFFF; 0xFFFE starts sequences.
bool ReadTable1(const uint8_t* p, const uint8_t* end, uint32_t count, ConsoleFont* font, std::string* error) {
    for (uint32_t g = 0; g < count; ++g) {
        bool sequence = false;
        for (;;) {
            // Comparing the distance also catches a lone last byte, which cannot hold a 16-bit
            // code.
            if (end - p < 2) return Fail(error, "the Unicode table ends at glyph " + std::to_string(g));
            const uint16_t code = LoadLE16(p);
            p += 2;
            if (code == kPsf1Separator) break;
            // Once set, the flag holds until the separator, so single codes count only when they
            // stand before the glyph's first sequence.
            if (code == kPsf1StartSequence) sequence = true;
            else if (!sequence) Note(font, code, g);
        }
    }
    return true;
}

// The length of the UTF-8 sequence at p (at most `left` bytes) and its code; 0 when invalid.
size_t DecodeUtf8(const uint8_t* p, size_t left, uint32_t* code) {
    // Needs at least one byte at p; ReadTable2 tests for the end before it calls.
    const uint8_t lead = p[0];
    size_t length;
    uint32_t value;
    if (lead < 0x80) { length = 1; value = lead; }
    else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1Fu; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0Fu; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07u; }
    else return 0;
    if (length > left) return 0;
    // Each further byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    *code = value;
    return length;
}

// Version 2: per glyph, UTF-8 codes up to 0xFF; 0xFE starts sequences.
bool ReadTable2(const uint8_t* p, const uint8_t* end, uint32_t count, ConsoleFont* font, std::string* error) {
    for (uint32_t g = 0; g < count; ++g) {
        bool sequence = false;
        for (;;) {
            if (p == end) return Fail(error, "the Unicode table ends at glyph " + std::to_string(g));
            // 0xFF and 0xFE start no UTF-8 code, and DecodeUtf8 would refuse them, so both markers
            // are taken out first.
            if (*p == kPsf2Separator) {
                ++p;
                break;
            }
            if (*p == kPsf2StartSequence) {
                sequence = true;
                ++p;
                continue;
            }
            uint32_t code = 0;
            // Codes inside a sequence are decoded too, as their lengths lead to the next one; bad
            // bytes there fail the whole read.
            const size_t length = DecodeUtf8(p, static_cast<size_t>(end - p), &code);
            if (length == 0) return Fail(error, "a bad UTF-8 code in the Unicode table at glyph " + std::to_string(g));
            p += length;
            if (!sequence) Note(font, code, g);
        }
    }
    return true;
}

bool SidesFit(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxGlyphSide && height <= kMaxGlyphSide;
}

}  // namespace

// The caller keeps glyph, x and y in range. With width 9 a row takes 2 bytes, so pixel (8, 1) is
// the top bit of byte 1 * 2 + 1 = 3.
bool ConsoleFont::Ink(uint32_t glyph, int32_t x, int32_t y) const {
    const uint32_t rowBytes = static_cast<uint32_t>(width + 7) / 8;
    const uint8_t byte = glyphs[glyph][static_cast<uint32_t>(y) * rowBytes + static_cast<uint32_t>(x) / 8];
    return (byte & (0x80u >> (x % 8))) != 0;
}

bool ReadPsf(const uint8_t* data, size_t size, ConsoleFont* font, std::string* error) {
    ConsoleFont read;
    bool hasTable = false;
    uint64_t tableOffset = 0;
    uint32_t count = 0;
    if (size >= kPsf1HeaderBytes && data[0] == kPsf1Magic[0] && data[1] == kPsf1Magic[1]) {
        const uint8_t mode = data[2];
        read.width = 8;
        read.height = data[3];
        count = (mode & kPsf1Mode512) != 0 ? 512 : 256;
        if (!SidesFit(read.width, read.height)) return Fail(error, "a glyph height of " + std::to_string(read.height));
        const uint32_t glyphBytes = static_cast<uint32_t>(read.height);
        if (!ReadGlyphs(data, size, kPsf1HeaderBytes, count, glyphBytes, &read))
            return Fail(error, "the file ends inside its glyphs");
        hasTable = (mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) != 0;
        // With 512 glyphs of 16 bytes the table starts at 4 + 8192 = 8196.
        tableOffset = kPsf1HeaderBytes + uint64_t{count} * glyphBytes;
        if (hasTable && !ReadTable1(data + tableOffset, data + size, count, &read, error)) return false;
    } else if (size >= kPsf2HeaderBytes && LoadLE32(data) == kPsf2Magic) {
        const uint32_t headerBytes = LoadLE32(data + 8);
        const uint32_t flags = LoadLE32(data + 12);
        count = LoadLE32(data + 16);
        const uint32_t glyphBytes = LoadLE32(data + 20);
        const uint32_t height = LoadLE32(data + 24), width = LoadLE32(data + 28);
        // Tested before the casts and the product below: with sides of at most 64 the product
        // stays within 64 * 8 = 512 and cannot wrap.
        if (width == 0 || height == 0 || width > kMaxGlyphSide || height > kMaxGlyphSide)
            return Fail(error, "glyphs of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        read.width = static_cast<int32_t>(width);
        read.height = static_cast<int32_t>(height);
        if (glyphBytes != height * ((width + 7) / 8)) return Fail(error, "a glyph size that its sides do not make");
        // A header longer than 32 bytes is accepted, and the glyphs are then looked for at its
        // declared end.
        if (headerBytes < kPsf2HeaderBytes || count == 0 || count > kMaxGlyphs)
            return Fail(error, "a header of " + std::to_string(headerBytes) + " bytes and " + std::to_string(count) +
                                   " glyphs");
        if (!ReadGlyphs(data, size, headerBytes, count, glyphBytes, &read))
            return Fail(error, "the file ends inside its glyphs");
        hasTable = (flags & kPsf2HasTable) != 0;
        tableOffset = headerBytes + uint64_t{count} * glyphBytes;
        if (hasTable && !ReadTable2(data + tableOffset, data + size, count, &read, error)) return false;
    } else {
        return Fail(error, "not a PC Screen Font file");
    }
    // Version 2 may hold fewer than 256 glyphs, hence the test against count as well.
    if (!hasTable)
        for (uint32_t g = 0; g < count && g < 256; ++g) Note(&read, g, g);
    *font = std::move(read);
    return true;
}

}  // namespace fonttool
