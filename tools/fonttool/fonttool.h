#pragma once

// The font tool: a console font's printable ASCII glyphs (0x20 to 0x7E) made
// into a 2D bitmap font over one texture and written through the toolkit's
// font writer (qz2dfontwrite.h), as the metrics file and PNG texture that the
// font manager loads by name. Only ASCII is taken: a code above 0x7F would
// make the font a Unicode one, which reads every string as 16-bit units.
//
// The texture holds one cell per glyph, 16 to a row, one clear pixel between
// cells so that filtering never reaches a neighbour, in the smallest power-
// of-two size that fits; a glyph's inked pixels are opaque white (the
// brush's colour shows through) and the rest white with no alpha, so that
// filtering an edge fades the ink out rather than darkening it.
//
// Needs a started engine; writing also needs the toolkit open with the font
// path set, the file-system manager and the "png" image format. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/fonttool/psffont.h"
#include "vandre/tool/2d/qz2dfont.h"

namespace fonttool {

inline constexpr int32_t kFirstCode = 0x20;
inline constexpr int32_t kLastCode = 0x7E;
inline constexpr int32_t kCellsPerRow = 16;

// A font built in memory: it owns its texture and glyphs, which `font` uses.
struct BitmapFont {
    BitmapFont() = default;
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    Qz2dFont font = {};
    std::vector<Qz2dFontChar> glyphs;
    QvTexture* texture = nullptr;
};

// The font with each pixel row repeated `rows` times (1 to 4): a small
// console font drawn twice as tall keeps strokes two texels thick both
// ways, which survive text drawn smaller than its texels (the debug texts
// at 0.6), where a one-texel stroke can fall between the samples. The font
// itself for 1; none (the reason in `error`) outside 1 to 4 or for a cell
// that would grow past kMaxGlyphSide.
bool RepeatRows(const ConsoleFont& source, int32_t rows, ConsoleFont* out, std::string* error);

// The font over a texture named `name`, its baseline `baseline` pixels above
// a cell's bottom; none (the reason in `error`) for a font without printable
// ASCII, a baseline outside the cell or a texture the device refuses.
std::unique_ptr<BitmapFont> BuildFont(const ConsoleFont& source, const char* name, int32_t baseline,
                                      std::string* error);

// Builds the font and writes "<name>.met" and "<name>.png" along the font
// path; false with the reason in `error`.
bool WriteFont(const ConsoleFont& source, const char* name, int32_t baseline, std::string* error);

}  // namespace fonttool
