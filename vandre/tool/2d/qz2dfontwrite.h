#pragma once

// Writing 2D fonts as the files that Qz2dFontRead takes back: a bitmap font
// over one texture becomes a text metrics file "<name>.met" of the first
// format (the texture's name, the baseline in pixels, one line "code left
// top right bottom" per glyph, in pixels of the texture) beside its texture,
// written as an image file "<texture name>.<extension>" through the image
// format registered for the extension. Both files go to the first entry of
// the font path, where the read looks first.
//
// What that format holds comes back: the codes and their glyph rectangles,
// the cell height (the last glyph's), the baseline to the pixel, the texture.
// What it cannot hold does not: each glyph's advance is read as its
// rectangle's width over its height, and the intergap as 0.
//
// Needs the toolkit open (the font path), the file-system manager and the
// image format. Main thread only, like the rest of the toolkit.

struct Qz2dFont;

// False with a report naming the file when a file cannot be written, and
// false (reported as a requirement) for an outline font, a font drawing from
// a texture other than its first or without pixels, or a texture name that
// the metrics line cannot carry (empty, or with a blank inside). The image is
// written before the metrics file, so a metrics file is never left naming a
// texture that was not written.
bool Qz2dFontWrite(const Qz2dFont* font, const char* name, const char* imageExtension);
