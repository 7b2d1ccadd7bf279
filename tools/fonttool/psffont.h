#pragma once

// Console fonts in the PC Screen Font formats (version 1 and 2), as Linux
// consoles load them: fixed-size bitmap glyphs, each a row of whole bytes
// per pixel row (the most significant bit leftmost), and an optional table
// that gives each glyph its Unicode codes. Read from memory; every size and
// count is checked against the bytes given before anything is kept.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fonttool {

struct ConsoleFont {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // height rows of (width + 7) / 8 bytes each
    std::map<uint32_t, uint32_t> codes;        // Unicode code -> glyph, the first glyph a code names

    // Whether pixel (x, y) of a glyph is set; (0, 0) is its top left.
    bool Ink(uint32_t glyph, int32_t x, int32_t y) const;
};

// Glyphs of at most this many pixels a side are read.
inline constexpr int32_t kMaxGlyphSide = 64;

// False with the reason in `error` for a file that is not one, is cut short
// or declares sizes it does not hold; `font` is filled only on success. A
// font without a table maps codes 0..255 to glyphs 0..255; character
// sequences of the table are skipped.
bool ReadPsf(const uint8_t* data, size_t size, ConsoleFont* font, std::string* error);

}  // namespace fonttool
