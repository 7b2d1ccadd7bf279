#pragma once

// Measuring strings and flowing them into a box; drawing is Qz2dFontShow
// (qz2dfont.h). Strings for a Unicode font are 16-bit little-endian units
// ended by a 0 unit, bytes ended by 0 otherwise; codes without a glyph
// neither draw nor advance.

#include <cstdint>

struct Qz2dBBox;
struct Qz2dBrush;
struct Qz2dFont;

// Sum of the glyphs' advances (width + intergap) times height.
float Qz2dFontGetStringWidth(Qz2dFont* font, const void* string, float height);
// The same sum at height 1 and the number of glyphs found.
Qz2dFont* _qz2dFontGetStringInfo(Qz2dFont* font, const void* string, float* width,
                                 int32_t* count);
// The font's cell height in current CTM units.
float Qz2dFontGetHeight(Qz2dFont* font);
// Word-wrapped into the box (y its bottom edge), left (0), centred (1) or
// right (2) aligned; none when the text ran below the box (the lines shown
// stay drawn). The string is only read.
Qz2dFont* Qz2dFontFlow(Qz2dFont* font, const void* string, float height, const Qz2dBBox* box,
                       int32_t format, Qz2dBrush* brush);
