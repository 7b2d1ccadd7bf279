#pragma once

// PC Screen Font files built in memory, for the font tool's tests and seeds:
// version 1 (8 pixels wide, 256 or 512 glyphs, 16-bit code table) and
// version 2 (any width, UTF-8 code table). A glyph's rows come from `ink`,
// whose (glyph, x, y) answers whether the pixel is set. A table lists each
// glyph's codes; an empty table writes none. A code list may hold a sequence
// start marker (0xFFFE in version 1, kPsf2Sequence in version 2) followed by
// the codes of a sequence.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test {

using PsfInk = std::function<bool(uint32_t glyph, int32_t x, int32_t y)>;
using PsfTable = std::vector<std::vector<uint32_t>>;

inline constexpr uint32_t kPsf2Sequence = 0xFFFFFFFEu;

inline void PsfPutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PsfPutGlyph(std::vector<uint8_t>& out, uint32_t glyph, int32_t width, int32_t height, const PsfInk& ink) {
    const int32_t rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t b = 0; b < rowBytes; ++b) {
            uint8_t byte = 0;
            for (int32_t bit = 0; bit < 8 && 8 * b + bit < width; ++bit)
                if (ink(glyph, 8 * b + bit, y)) byte |= static_cast<uint8_t>(0x80u >> bit);
            out.push_back(byte);
        }
}

inline std::vector<uint8_t> Psf1File(int32_t height, bool glyphs512, const PsfInk& ink, const PsfTable& table = {}) {
    const uint32_t count = glyphs512 ? 512 : 256;
    std::vector<uint8_t> out = {0x36, 0x04,
                                static_cast<uint8_t>((glyphs512 ? 0x01 : 0) | (table.empty() ? 0 : 0x02)),
                                static_cast<uint8_t>(height)};
    for (uint32_t g = 0; g < count; ++g) PsfPutGlyph(out, g, 8, height, ink);
    if (!table.empty())
        for (uint32_t g = 0; g < count; ++g) {
            if (g < table.size())
                for (uint32_t code : table[g]) {
                    out.push_back(static_cast<uint8_t>(code));
                    out.push_back(static_cast<uint8_t>(code >> 8));
                }
            out.push_back(0xFF);
            out.push_back(0xFF);
        }
    return out;
}

inline void PsfPutUtf8(std::vector<uint8_t>& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<uint8_t>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | (code >> 6)));
        out.push_back(static_cast<uint8_t>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xE0 | (code >> 12)));
        out.push_back(static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (code & 0x3F)));
    }
}

inline std::vector<uint8_t> Psf2File(int32_t width, int32_t height, uint32_t count, const PsfInk& ink,
                                     const PsfTable& table = {}) {
    std::vector<uint8_t> out;
    const uint32_t glyphBytes = static_cast<uint32_t>(height * ((width + 7) / 8));
    for (uint32_t v : {0x864AB572u, 0u, 32u, table.empty() ? 0u : 1u, count, glyphBytes, static_cast<uint32_t>(height),
                       static_cast<uint32_t>(width)})
        PsfPutLE32(out, v);
    for (uint32_t g = 0; g < count; ++g) PsfPutGlyph(out, g, width, height, ink);
    if (!table.empty())
        for (uint32_t g = 0; g < count; ++g) {
            if (g < table.size())
                for (uint32_t code : table[g]) {
                    if (code == kPsf2Sequence) out.push_back(0xFE);
                    else PsfPutUtf8(out, code);
                }
            out.push_back(0xFF);
        }
    return out;
}

}  // namespace test
