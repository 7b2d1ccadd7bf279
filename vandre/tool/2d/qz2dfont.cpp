// 2D fonts: the font record, the three metrics file formats, the font chunk,
// the font dictionary and the module's open and close.
#include "vandre/tool/2d/qz2dfont.h"

#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

constexpr uint32_t kFontHint = 0x30199;
constexpr uint32_t kFontListHint = 0x30190;
constexpr uint32_t kFontFreeListHint = 0x40199;
constexpr uint32_t kPathBufferHint = 0x1040190;
// The first size of the font path buffer, which Qz2dFontSetPath enlarges when a longer path comes:
// 80 characters and the terminator.
constexpr uint32_t kFontPathStart = 81;
// The size passed to every QvFgets here. A longer line arrives in pieces, which GlyphText joins;
// the other readers take each piece as a line of its own.
constexpr int32_t kLineBuffer = 256;
constexpr int32_t kGlyphGrowth = 32;
// The glyph list starts at this size and doubles from there: 256, 512, 1024 and so on, until
// kMaxGlyphs caps it.
constexpr int32_t kFirstGlyphs = 256;
// A font holds at most one glyph per code.
constexpr int32_t kMaxGlyphs = qz2dFONTMAXCODE + 1 + 128;
// The fixed part of the chunk: 8 bytes of marker and outline flag, 12 of reals, 16 of integers,
// then the 128 two-byte entries of asciiMap. It must change together with Qz2dFontStreamWrite.
constexpr uint32_t kHeaderBytes = 36 + 256;
// Four UVs and the width as 4-byte reals, and one byte of texture index: 5 * 4 + 1.
constexpr uint32_t kBitmapGlyphBytes = 21;

Qz2dFont* FontDefaultRead(const char* name);

// A failed read, reported in every build with the file it concerns.
void FontError(const char* format, const char* name, const char* what = "") {
    QZ2DFONTFILEERROR("Qz2dFontRead", format, name, what);
}

Qz2dFont* FontCreate2d() {
    Qz2dToolkitState& s = qz2dToolkitState;
    Qz2dFont* font = Qz2dAlloc<Qz2dFont>(s.fontFreeList, kFontHint);
    if (font == nullptr) return nullptr;
    // Zeroing makes the pointers null and the counts 0, which lets ReleaseFont take a font whose
    // read stopped at any stage.
    std::memset(font, 0, sizeof *font);
    font->isOutline = 1;
    font->height = 1.0f;
    // Index 0 is a real glyph, so a code without a glyph has to be marked with -1.
    for (int16_t& g : font->asciiMap) g = -1;
    font->show = qz2dFontShowBitmap;
    return font;
}

// Room for `capacity` glyphs, the new entries zeroed.
bool ReserveGlyphs(Qz2dFont* font, int32_t capacity) {
    if (capacity <= font->charCapacity) return true;
    {
        auto* grown = static_cast<Qz2dFontChar*>(
            QvMalloc(sizeof(Qz2dFontChar) * static_cast<uint32_t>(capacity), kFontListHint));
        // The font is still untouched here, so after a failure it keeps its old list and can be
        // released as usual.
        if (grown == nullptr) return false;
        std::memset(grown, 0, sizeof(Qz2dFontChar) * static_cast<uint32_t>(capacity));
        if (font->charMap != nullptr) {
            std::memcpy(grown, font->charMap,
                        sizeof(Qz2dFontChar) * static_cast<uint32_t>(font->charCount));
            QvFree(font->charMap);
        }
        // The list has moved: glyph pointers taken before this are dead. The readers finish one
        // glyph before they add the next for this reason.
        font->charMap = grown;
        font->charCapacity = capacity;
    }
    return true;
}

// Room for one more glyph. The list doubles when full, so that a file of
// many glyphs costs time in proportion to its size.
Qz2dFontChar* NewGlyph(Qz2dFont* font) {
    if (font->charCount >= kMaxGlyphs) return nullptr;
    if (font->charCount == font->charCapacity) {
        int32_t capacity = font->charCapacity == 0 ? kFirstGlyphs : 2 * font->charCapacity;
        // Doubling 65,536 would give twice as many entries as there can be glyphs, so the last
        // step goes to the limit.
        if (capacity > kMaxGlyphs) capacity = kMaxGlyphs;
        if (!ReserveGlyphs(font, capacity)) return nullptr;
    }
    // The entry is counted as soon as it is handed out. Its fields are still zero from
    // ReserveGlyphs, so a read that fails now finds a null path in it.
    return &font->charMap[font->charCount++];
}

// The code table (code of each glyph index above 0x7F) grows with the
// glyphs, new entries -1.
bool NoteCode(int32_t glyph, int32_t code) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (glyph >= s.codeTableSize) {
        // Takes the larger of glyph + 32 and twice the old size, so the index fits even after a
        // jump. If glyph 95 is the first with a code above 0x7F, an empty table grows to 127
        // entries.
        const int32_t size = glyph + kGlyphGrowth > 2 * s.codeTableSize ? glyph + kGlyphGrowth
                                                                        : 2 * s.codeTableSize;
        auto* grown = static_cast<int32_t*>(
            QvMalloc(sizeof(int32_t) * static_cast<uint32_t>(size), kFontListHint));
        if (grown == nullptr) return false;
        // Entries left at -1 belong to ASCII glyphs or to glyphs not yet read; FontCompressIndex
        // passes over them.
        for (int32_t i = 0; i < size; ++i) grown[i] = i < s.codeTableSize ? s.codeTable[i] : -1;
        QvFree(s.codeTable);
        s.codeTable = grown;
        s.codeTableSize = size;
    }
    s.codeTable[glyph] = code;
    return true;
}

// The table is shared by all metrics reads and indexed by glyph number. Codes left from one font
// would be taken for those of the next, so it is cleared after each read. Its memory is kept for
// reuse.
void ResetCodeTable() {
    Qz2dToolkitState& s = qz2dToolkitState;
    for (int32_t i = 0; i < s.codeTableSize; ++i) s.codeTable[i] = -1;
}

// Adds the glyph of a code; none (the read fails) for a code outside 16 bits.
Qz2dFontChar* AddGlyph(Qz2dFont* font, int32_t code, const char* file) {
    if (code < 0 || code > qz2dFONTMAXCODE) {
        FontError("Unsupported character code found. (%s%s)", file);
        return nullptr;
    }
    // Taken before NewGlyph, which raises the count; this is the index the new glyph gets.
    const int32_t index = font->charCount;
    Qz2dFontChar* glyph = NewGlyph(font);
    if (glyph == nullptr) return nullptr;
    // Codes below 0x80 go straight into the font's small map. Higher ones are noted in the shared
    // table and become the font's code map when the read is finished.
    if (code < 0x80) {
        font->asciiMap[code] = static_cast<int16_t>(index);
    } else {
        font->fontFlags |= qz2dFONTUNICODE;
        if (!NoteCode(index, code)) return nullptr;
    }
    return glyph;
}

// Turns the glyph-to-code table into a code-to-glyph map that covers just the span in use. Codes
// 0xC0 and 0xC5 give mapFirstCode 192 and six entries, of which the first and last hold glyphs and
// the four between hold -1. Needs the table as the read left it, so it runs before ResetCodeTable.
bool FontCompressIndex(Qz2dFont* font) {
    Qz2dToolkitState& s = qz2dToolkitState;
    // The start values are the wrong way round on purpose: the first code found replaces them, and
    // a maxCode still at 0 tells that there was none.
    int32_t minCode = 0xFFFF, maxCode = 0;
    // The table may be shorter than the glyph list, when the last glyphs are ASCII, or longer,
    // when an earlier font enlarged it.
    const int32_t known = font->charCount < s.codeTableSize ? font->charCount : s.codeTableSize;
    for (int32_t g = 0; g < known; ++g) {
        const int32_t code = s.codeTable[g];
        if (code <= 0) continue;
        if (code < minCode) minCode = code;
        if (code > maxCode) maxCode = code;
    }
    // A font of ASCII codes alone needs no map; it keeps a null codeMap and a mapCount of 0.
    if (maxCode == 0) return true;
    const int32_t count = maxCode - minCode + 1;
    auto* map = static_cast<int16_t*>(
        QvMalloc(sizeof(int16_t) * static_cast<uint32_t>(count), kFontListHint));
    if (map == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) map[i] = -1;
    for (int32_t g = 0; g < known; ++g)
        if (s.codeTable[g] > 0) map[s.codeTable[g] - minCode] = static_cast<int16_t>(g);
    QvFree(font->codeMap);
    font->codeMap = map;
    font->mapFirstCode = minCode;
    font->mapCount = count;
    return true;
}

// The length of the UTF-8 sequence at utf and its value; -1 when invalid.
int32_t FontDecodeUTF8(const unsigned char* utf, int32_t* code) {
    // The lead byte gives the length, and each continuation byte adds six bits. 0xC3 0xA9 has
    // length 2 and starts with value 3; (3 << 6) | 0x29 gives 0xE9. A continuation byte in the
    // lead position matches no case and is refused.
    const unsigned char lead = utf[0];
    int32_t length;
    // The longest form carries 1 + 5 * 6 = 31 bits, so the value stays non-negative. Values above
    // 16 bits are decoded here and turned down by the readers.
    int32_t value;
    if (lead < 0x80) { length = 1; value = lead; }
    else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
    else if ((lead & 0xFC) == 0xF8) { length = 5; value = lead & 0x03; }
    else if ((lead & 0xFE) == 0xFC) { length = 6; value = lead & 0x01; }
    else return -1;
    // A NUL ends the string before any continuation byte, so nothing past
    // the terminator is read.
    for (int32_t i = 1; i < length; ++i) {
        // Returns before code is written, so the caller's value is unchanged after a failure.
        if ((utf[i] & 0xC0) != 0x80) return -1;
        value = (value << 6) | (utf[i] & 0x3F);
    }
    *code = value;
    // The length is also the number of bytes to step over to reach the next character.
    return length;
}

// The texture dictionary and image path that bitmap reads switch to, put
// back when the read ends.
class BitmapReadScope {
public:
    // The old dictionary is saved by the initialiser before the body replaces it. The destructor
    // puts it back on every return path, including those of a failed read.
    BitmapReadScope() : saved(QvTexDictionaryGetCurrent()) {
        QvTexDictionarySetCurrent(qz2dToolkitState.fontTexDictionary);
    }
    ~BitmapReadScope() { QvTexDictionarySetCurrent(saved); }
    // A copy would put the dictionary back a second time, possibly in the middle of another read.
    BitmapReadScope(const BitmapReadScope&) = delete;
    BitmapReadScope& operator=(const BitmapReadScope&) = delete;

private:
    // Just the dictionary is held here; the caller's image path is saved and restored by
    // _qz2dFontDictionaryLookup.
    QvTexDictionary* saved;
};

// Line 2 of the bitmap formats: a texture name and an optional mask name.
int ScanTextureLine(const char* line, char* texName, char* maskName) {
    // Each word is cut to 31 characters and a terminator. The result is 2 with a mask, 1 without,
    // and something else for a blank line, which the callers treat as no texture.
    return std::sscanf(line, "%31s %31s", texName, maskName);
}

QvTexture* ReadFontTexture(const char* texName, const char* maskName, const char* file) {
    // Set before each read because QvTextureRead is given a bare name, without a folder.
    QvImageSetPath(qz2dToolkitState.fontPath);
    QvTexture* texture = QvTextureRead(texName, maskName);
    // A texture without a raster is of no use, as the readers divide by its size; it is released
    // and reported as not found. A texture that is returned belongs to the caller, who puts it in
    // font->textures for ReleaseFont to destroy.
    if (texture == nullptr || QvTextureGetRaster(texture) == nullptr) {
        if (texture != nullptr) QvTextureDestroy(texture);
        FontError("Font %s: texture %s not found.", file, texName);
        return nullptr;
    }
    return texture;
}

// After the format line come a texture line, a baseline line, and then one line for each glyph
// with its code and rectangle in pixels. A file that stops before the texture line yields a font
// with no glyphs, not a failure.
Qz2dFont* FontReadMetrics2d1(Qz2dFont* font, void* fp, char* line, const char* file) {
    Qz2dToolkitState& s = qz2dToolkitState;
    BitmapReadScope scope;
    font->isOutline = 0;
    if (QvFgets(line, kLineBuffer, fp) == nullptr) return font;
    char texName[qz2dFONTTEXNAME] = {}, maskName[qz2dFONTTEXNAME] = {};
    const int words = ScanTextureLine(line, texName, maskName);
    if (words != 1 && words != 2) return font;
    QvImageSetPath(s.fontPath);
    // A mask named on the line is used as it is. Otherwise a file with the texture's name and an
    // "m" before it is looked for, and without one the texture is read with no mask.
    const char* mask = nullptr;
    if (words == 2) {
        mask = maskName;
    } else {
        // The two extra bytes are for the "m" and the terminator.
        const size_t size = std::strlen(s.fontPath) + std::strlen(texName) + 2;
        auto* maskFile = static_cast<char*>(QvMalloc(static_cast<uint32_t>(size), qz2dHINTCALL));
        if (maskFile == nullptr) return nullptr;
        std::snprintf(maskFile, size, "%sm%s", s.fontPath, texName);
        if (QvFexist(maskFile)) {
            // The bare name is kept, since the image path set above supplies the folder; the full
            // name served for the existence test.
            std::snprintf(s.maskName, sizeof s.maskName, "m%s", texName);
            mask = s.maskName;
        }
        QvFree(maskFile);
    }
    QvTexture* texture = ReadFontTexture(texName, mask, file);
    if (texture == nullptr) return nullptr;
    // Stored at once, so that ReleaseFont destroys it if a later line fails.
    font->textures[0] = texture;
    const QvRaster* raster = QvTextureGetRaster(texture);
    const float w = static_cast<float>(raster->width), h = static_cast<float>(raster->height);
    // Stays 0 if the line is missing or holds no number.
    int baseline = 0;
    if (QvFgets(line, kLineBuffer, fp) != nullptr) std::sscanf(line, "%d", &baseline);
    int lastHeight = 0;
    while (QvFgets(line, kLineBuffer, fp) != nullptr) {
        int code, left, top, right, bottom;
        // %i reads decimal as well as hexadecimal, so 65 and 0x41 name the same code. Lines
        // without five numbers, such as blank ones, are passed over.
        if (std::sscanf(line, "%i %i %i %i %i", &code, &left, &top, &right, &bottom) != 5) continue;
        // The height is the divisor of the glyph's width below.
        if (bottom == top) {
            FontError("Font %s: glyph rectangle of no height (%s).", file, line);
            return nullptr;
        }
        Qz2dFontChar* glyph = AddGlyph(font, code, file);
        if (glyph == nullptr) return nullptr;
        // The half puts the coordinate at a pixel centre, away from the neighbouring texel: with
        // left = 10 and a texture 256 wide, u is 10.5 / 256, about 0.041.
        glyph->uv[0] = (static_cast<float>(left) + 0.5f) / w;
        glyph->uv[1] = (static_cast<float>(top) + 0.5f) / h;
        glyph->uv[2] = (static_cast<float>(right) + 0.5f) / w;
        glyph->uv[3] = (static_cast<float>(bottom) + 0.5f) / h;
        glyph->texture = texture;
        // Widths are in units of the glyph's height: 12 pixels wide and 24 high gives 0.5.
        glyph->width = static_cast<float>(right - left) / static_cast<float>(bottom - top);
        glyph->textureIndex = 0;
        lastHeight = bottom - top;
    }
    // The last glyph read sets the height of the font. Without glyphs the 1.0 from FontCreate2d
    // stays, and there is no division by 0 for the baseline.
    if (lastHeight != 0) {
        font->height = static_cast<float>(lastHeight);
        // The baseline goes into the same unit as the widths: 4 pixels in a font 20 high become
        // 0.2.
        font->baseline = static_cast<float>(baseline) / font->height;
    }
    font->intergap = 0.0f;
    return font;
}

// The characters of a METRICS2 texture: UTF-8 over lines that separate
// nothing. A line longer than one read continues in the next read, and a
// sequence cut by the read's end is completed before it is decoded.
class GlyphText {
public:
    GlyphText(void* file) : fp(file) {}
    // Starts on a new line (each texture's characters do).
    void Restart() { pos = len = 0; }
    // The next code; false at the end of the file or on an undecodable one.
    bool Next(int32_t* code, bool* ended) {
        *ended = false;
        // Passes line ends and blank lines, so characters may be spread over lines in any way.
        // Looping also covers a read that brings an empty string.
        while (pos >= len || buf[pos] == '\n') {
            if (QvFgets(buf, kLineBuffer, fp) == nullptr) {
                *ended = true;
                return false;
            }
            pos = 0;
            len = std::strlen(buf);
        }
        // Six bytes is the longest sequence the decoder knows. If fewer are left and the line has
        // no end, the sequence may go on in the next read. With 255 bytes read and a three-byte
        // character at offset 254, one byte moves to the front and the next read brings the other
        // two.
        if (len - pos < 6 && buf[len - 1] != '\n') {
            // A cut line: move the rest to the front and top it up.
            const size_t rest = len - pos;
            std::memmove(buf, buf + pos, rest);
            pos = 0;
            len = rest;
            // The buffer has room: at most 5 bytes are kept and one read adds at most kLineBuffer,
            // out of more than twice that.
            if (QvFgets(buf + rest, kLineBuffer, fp) != nullptr) len += std::strlen(buf + rest);
            // The move leaves the old terminator behind, so one is written here, which matters
            // when the file has ended and nothing was added.
            buf[len] = '\0';
        }
        const int32_t length = FontDecodeUTF8(reinterpret_cast<unsigned char*>(buf + pos), code);
        // Here ended is still false, which tells the caller that the character is bad and not that
        // the text ran out.
        if (length < 0) return false;
        pos += static_cast<size_t>(length);
        return true;
    }

private:
    void* fp;
    char buf[2 * kLineBuffer + 8] = {};
    size_t pos = 0;
    size_t len = 0;
};

const uint8_t* Pixel(const QvImage* image, int32_t x, int32_t y) {
    // Assumes 4 bytes a pixel, which holds because the image is created with depth 32. Rows are
    // stepped by the stride, as they may be longer than 4 * width.
    return QvImageGetPixels(image) + static_cast<ptrdiff_t>(y) * QvImageGetStride(image) + 4 * x;
}

// All four bytes count, alpha too, so a pixel that differs in alpha alone is no marker.
bool SameColour(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// One texture's cells: rows of cells between marker pixels, each taking the
// next character of the text.
bool ReadCells(Qz2dFont* font, const QvImage* image, int32_t t, GlyphText& text, int32_t* cell,
               const char* file) {
    const int32_t w = QvImageGetWidth(image), h = QvImageGetHeight(image);
    // The top left pixel defines the marker colour for this texture.
    const uint8_t* marker = Pixel(image, 0, 0);
    int32_t nHeight = 0;
    // The distance down the first column to the next marker is the row height, and it applies to
    // the whole texture.
    for (int32_t y = 1; y < h && nHeight == 0; ++y)
        if (SameColour(Pixel(image, 0, y), marker)) nHeight = y;
    // Also catches 0, when no second marker was found. At least 4 is needed because 3 pixels of a
    // cell are border, and the remaining height is a divisor below.
    if (nHeight < 4) {
        FontError("Font %s: texture %s has no marker rows of at least 4 pixels.", file,
                  QvTextureGetName(font->textures[t]));
        return false;
    }
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (int32_t yRow = 0; yRow < h; yRow += nHeight) {
        // Each row starts with a marker at its left edge; a cell lies between one marker and the
        // next.
        int32_t xPrev = 0;
        for (int32_t x = 1; x < w; ++x) {
            if (!SameColour(Pixel(image, x, yRow), marker)) continue;
            // Two markers side by side mean that the row has no more cells, and no character is
            // used up for them.
            if (x - xPrev == 1) break;
            // Leaves at least one pixel of width after the 3 border pixels.
            if (x - xPrev < 4) {
                FontError("Font %s: a cell under 4 pixels in texture %s.", file,
                          QvTextureGetName(font->textures[t]));
                return false;
            }
            int32_t code = 0;
            bool ended = false;
            if (!text.Next(&code, &ended)) {
                FontError(ended ? "Font %s: fewer characters than cells.%s"
                                : "Unsupported character code found. (%s%s)",
                          file);
                return false;
            }
            Qz2dFontChar* glyph = AddGlyph(font, code, file);
            if (glyph == nullptr) return false;
            // Cuts off the marker and its border. A cell from x = 0 to 20 is sampled from 2.5 to
            // 19.5, which is 17 pixels and equals x - xPrev - 3, the width used below.
            glyph->uv[0] = (static_cast<float>(xPrev) + 2.5f) / fw;
            glyph->uv[1] = (static_cast<float>(yRow) + 2.5f) / fh;
            glyph->uv[2] = (static_cast<float>(x) - 0.5f) / fw;
            glyph->uv[3] = (static_cast<float>(yRow + nHeight) - 0.5f) / fh;
            // Again in units of the glyph height: 17 pixels in rows of 19 give 17 / 16, about
            // 1.06.
            glyph->width = static_cast<float>(x - xPrev - 3) / static_cast<float>(nHeight - 3);
            glyph->textureIndex = static_cast<uint8_t>(t);
            glyph->texture = font->textures[t];
            // The marker that ends this cell starts the next one.
            xPrev = x;
            ++*cell;
        }
    }
    // Set for each texture, so with several textures the rows of the last one decide the height of
    // the font.
    font->height = static_cast<float>(nHeight - 3);
    return true;
}

// For each texture the file holds a line of names, a baseline line and then the characters of its
// cells. The texture is read back into an image because ReadCells finds the cells by their marker
// pixels. Errors leave the loop by break, not by return, so that the image is destroyed in one
// place.
Qz2dFont* FontReadMetrics2d2(Qz2dFont* font, void* fp, char* line, const char* file) {
    BitmapReadScope scope;
    font->isOutline = 0;
    GlyphText text(fp);
    QvImage* image = nullptr;
    Qz2dFont* result = font;
    int32_t cells = 0;
    for (int32_t t = 0; t < qz2dFONTTEXTURES; ++t) {
        // The end of the file or a blank line ends the list of textures, and the font read so far
        // is the result.
        if (QvFgets(line, kLineBuffer, fp) == nullptr) break;
        char texName[qz2dFONTTEXNAME] = {}, maskName[qz2dFONTTEXNAME] = {};
        const int words = ScanTextureLine(line, texName, maskName);
        if (words != 1 && words != 2) break;
        QvTexture* texture = ReadFontTexture(texName, words == 2 ? maskName : nullptr, file);
        if (texture == nullptr) {
            result = nullptr;
            break;
        }
        // In the font before anything else can fail, so ReleaseFont takes care of it.
        font->textures[t] = texture;
        QvRaster* raster = QvTextureGetRaster(texture);
        // One image serves all textures of the same size; it is replaced just when the size
        // changes.
        if (image != nullptr && (QvImageGetWidth(image) != raster->width ||
                                 QvImageGetHeight(image) != raster->height)) {
            QvImageDestroy(image);
            image = nullptr;
        }
        if (image == nullptr) {
            image = QvImageCreate(raster->width, raster->height, 32);
            // If the pixels cannot be had, the image itself exists and is destroyed after the
            // loop.
            if (image == nullptr || QvImageAllocatePixels(image) == nullptr) {
                result = nullptr;
                break;
            }
        }
        if (QvImageSetFromRaster(image, raster) == nullptr) {
            FontError("Font %s: texture %s cannot be read back.", file, texName);
            result = nullptr;
            break;
        }
        int baseline = 0;
        if (QvFgets(line, kLineBuffer, fp) != nullptr) std::sscanf(line, "%d", &baseline);
        // The texture and baseline lines were read past the text object, so what it still holds
        // belongs to the last texture. Characters left over on that line are dropped, and those of
        // this texture must start on a line of their own.
        text.Restart();
        if (!ReadCells(font, image, t, text, &cells, file)) {
            result = nullptr;
            break;
        }
        // Has to follow ReadCells, which sets the height that is divided by.
        font->baseline = static_cast<float>(baseline) / font->height;
        font->intergap = 0.0f;
    }
    if (image != nullptr) QvImageDestroy(image);
    return result;
}

Qz2dFont* FontReadMetrics2d3(Qz2dFont* font, void* fp, char* line, const char* file) {
    font->isOutline = 1;
    font->height = 1.0f;
    font->baseline = 0.0f;
    font->intergap = 0.0f;
    // The name is read to check that the line is there and not blank; it is not stored in the
    // font.
    char fontName[kLineBuffer];
    if (QvFgets(line, kLineBuffer, fp) == nullptr ||
        std::sscanf(line, "%255[^\n]", fontName) != 1)
        return font;
    // The reader has two states. While pending is false a line names a character; after that,
    // lines are path commands until "end" adds the glyph and clears the flag.
    bool pending = false;
    int32_t code = 0;
    Qz2dPath* path = nullptr;
    float width = 0.0f;
    Qz2dFont* result = font;
    while (QvFgets(line, kLineBuffer, fp) != nullptr) {
        if (!pending) {
            // The code starts at the second byte of the line. The test for an empty string comes
            // first, because line + 1 would then lie behind the terminator.
            if (line[0] == '\0' ||
                FontDecodeUTF8(reinterpret_cast<const unsigned char*>(line + 1), &code) < 0 ||
                code > qz2dFONTMAXCODE) {
                FontError("Unsupported character code found. (%s%s)", file);
                result = nullptr;
                break;
            }
            pending = true;
            continue;
        }
        float v[6];
        if (std::strcmp(line, "begin\n") == 0) {
            // A second "begin" before "end" drops the path started by the first.
            if (path != nullptr) Qz2dPathDestroy(path);
            path = Qz2dPathCreate();
            if (path == nullptr) { result = nullptr; break; }
        } else if (std::strcmp(line, "end\n") == 0) {
            Qz2dPath* outline = path;
            // The path is handed over to outline, so the clean-up after the loop does not destroy
            // it again. An "end" without a "begin" adds a glyph with a width and no outline.
            path = nullptr;
            if (outline != nullptr) {
                // Single-node sub-paths (the advance's moveto) go; an outline
                // with nothing left is no outline.
                outline = _qz2dPathOptimize(outline);
                if (outline != nullptr && _qz2dSubPathCount(outline) == 0 &&
                    outline->next == nullptr) {
                    Qz2dPathDestroy(outline);
                    outline = nullptr;
                } else {
                    Qz2dPathUnlock(outline);
                }
            }
            Qz2dFontChar* glyph = AddGlyph(font, code, file);
            if (glyph == nullptr) {
                // The glyph was not added, so nothing else holds the outline yet.
                if (outline != nullptr) Qz2dPathDestroy(outline);
                result = nullptr;
                break;
            }
            glyph->path = outline;
            glyph->width = width;
            pending = false;
        } else if (path != nullptr) {
            // Commands outside "begin" and "end" are passed over. A moveto or lineto also sets the
            // width to its x, so a closing "moveto 0.6 0" gives the glyph an advance of 0.6.
            if (std::sscanf(line, "moveto %f %f", &v[0], &v[1]) == 2) {
                Qz2dPathMoveto(path, v[0], v[1]);
                width = v[0];
            } else if (std::sscanf(line, "lineto %f %f", &v[0], &v[1]) == 2) {
                Qz2dPathLineto(path, v[0], v[1]);
                width = v[0];
            } else if (std::sscanf(line, "curveto %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3],
                                   &v[4], &v[5]) == 6) {
                Qz2dPathCurveto(path, v[0], v[1], v[2], v[3], v[4], v[5]);
                width = v[0];
            } else if (std::strcmp(line, "closepath\n") == 0) {
                Qz2dPathClose(path);
            }
        }
    }
    // Still set when the file ended, or the read failed, inside a glyph; that glyph is not added.
    if (path != nullptr) Qz2dPathDestroy(path);
    if (result != nullptr) font->show = qz2dFontShowOutline;
    return result;
}

// Tries each ';'-separated prefix of the font path: prefix + name + ".met".
void* AttemptToOpenFont(const char* name, char* buffer, size_t size) {
    const char* prefix = qz2dToolkitState.fontPath;
    for (;;) {
        const char* end = std::strchr(prefix, ';');
        // A prefix inside the list ends at ';' and not at a terminator, so its length goes to the
        // format. With the path "fonts\;data\" and the name "sans" the tries are fonts\sans.met
        // and then data\sans.met. Prefixes bring their own separator.
        const size_t length = end != nullptr ? static_cast<size_t>(end - prefix) : std::strlen(prefix);
        std::snprintf(buffer, size, "%.*s%s.met", static_cast<int>(length), prefix, name);
        // On success buffer holds the name that was opened, which the error messages then use. The
        // first match wins.
        if (void* fp = QvFopen(buffer, "r")) return fp;
        if (end == nullptr) return nullptr;
        prefix = end + 1;
    }
}

// Frees every glyph and table of a read that failed or a font destroyed.
void ReleaseFont(Qz2dFont* font) {
    // The outlines belong to the glyphs. The texture pointers in the glyphs are borrowed from
    // font->textures, so textures are destroyed through that array and once each.
    for (int32_t i = 0; i < font->charCount; ++i)
        if (font->charMap[i].path != nullptr) Qz2dPathDestroy(font->charMap[i].path);
    QvFree(font->charMap);
    QvFree(font->codeMap);
    for (QvTexture* texture : font->textures)
        if (texture != nullptr) QvTextureDestroy(texture);
    // Last, because the loops above still read the font.
    Qz2dFree(qz2dToolkitState.fontFreeList, font);
}

// The end of a metrics read: the glyph count, the compressed code map.
Qz2dFont* FinishRead(Qz2dFont* font) {
    // Null here is just the result; the font itself is still held by FontDefaultRead, which
    // releases it.
    if (font != nullptr && !FontCompressIndex(font)) font = nullptr;
    ResetCodeTable();
    return font;
}

Qz2dFont* FontDefaultRead(const char* name) {
    Qz2dToolkitState& s = qz2dToolkitState;
    QZ2DCHECK(name != nullptr, "name", nullptr);
    Qz2dFont* font = FontCreate2d();
    if (font == nullptr) return nullptr;
    // Room for the whole path, the name, ".met" and the terminator. A single prefix is no longer
    // than the whole path, so no attempt is cut short.
    const size_t size = std::strlen(s.fontPath) + std::strlen(name) + 5;
    auto* fileName = static_cast<char*>(QvMalloc(static_cast<uint32_t>(size), qz2dHINTCALL));
    if (fileName == nullptr) {
        ReleaseFont(font);
        return nullptr;
    }
    // Kept apart from font: the readers answer null on failure, and font must remain known to be
    // released below.
    Qz2dFont* result = nullptr;
    if (void* fp = AttemptToOpenFont(name, fileName, size)) {
        // Zeroed, so that an empty file compares unequal to the three format names and ends in the
        // error for an unknown format.
        char line[kLineBuffer] = {};
        // The comparison includes the line end, so the format name must stand alone on the first
        // line.
        if (QvFgets(line, kLineBuffer, fp) != nullptr && std::strcmp(line, "METRICS1\n") == 0)
            result = FinishRead(FontReadMetrics2d1(font, fp, line, fileName));
        else if (std::strcmp(line, "METRICS2\n") == 0)
            result = FinishRead(FontReadMetrics2d2(font, fp, line, fileName));
        else if (std::strcmp(line, "METRICS3\n") == 0)
            result = FinishRead(FontReadMetrics2d3(font, fp, line, fileName));
        else
            FontError("Unknown font format file - %s.", name);
        QvFclose(fp);
    } else {
        FontError("Font %s%s not found on the font path.", name);
    }
    QvFree(fileName);
    ResetCodeTable();
    if (result == nullptr) ReleaseFont(font);
    return result;
}

// Reads exactly count bytes' worth of values; false on a short read.
bool ReadInts(QvStream* stream, int32_t* values, uint32_t count) {
    // count is a number of values; the stream call takes bytes, hence the 4.
    return QvStreamReadInt32(stream, values, 4 * count) != nullptr;
}
bool ReadReals(QvStream* stream, float* values, uint32_t count) {
    return QvStreamReadReal(stream, values, 4 * count) != nullptr;
}
bool WriteInt(QvStream* stream, int32_t value) {
    return QvStreamWriteInt32(stream, &value, 4) != nullptr;
}
bool WriteReal(QvStream* stream, float value) {
    return QvStreamWriteReal(stream, &value, 4) != nullptr;
}

int32_t TextureCount(const Qz2dFont* font) {
    int32_t count = 0;
    for (QvTexture* texture : font->textures)
        if (texture != nullptr) ++count;
    return count;
}

// Must give the exact number of bytes that BitmapStreamWrite or OutlineStreamWrite sends, because
// the chunk header states it before they run.
uint32_t GlyphPartSize(const Qz2dFont* font) {
    if (!font->isOutline)
        return kBitmapGlyphBytes * static_cast<uint32_t>(font->charCount) + 4 +
               qz2dFONTTEXNAME * static_cast<uint32_t>(TextureCount(font));
    uint32_t size = 0;
    for (int32_t i = 0; i < font->charCount; ++i) {
        const Qz2dPath* path = font->charMap[i].path;
        // Four words a glyph: begin marker, width, no-path marker and end marker make 16 bytes. An
        // outline adds the path marker, which makes 20, and its own size.
        size += path != nullptr ? 20 + Qz2dPathStreamGetSize(path) : 16;
    }
    return size;
}

// For each glyph the four UVs, the width and the texture index, then the texture count and the
// names in fields of fixed length. BitmapStreamRead takes them in the same order.
bool BitmapStreamWrite(const Qz2dFont* font, QvStream* stream) {
    for (int32_t i = 0; i < font->charCount; ++i) {
        const Qz2dFontChar& glyph = font->charMap[i];
        const float values[5] = {glyph.uv[0], glyph.uv[1], glyph.uv[2], glyph.uv[3], glyph.width};
        if (QvStreamWriteReal(stream, values, sizeof values) == nullptr) return false;
        if (QvStreamWrite(stream, &glyph.textureIndex, 1) == nullptr) return false;
    }
    if (!WriteInt(stream, TextureCount(font))) return false;
    // Empty slots are left out. The readers fill the slots from 0 without gaps, so the place of a
    // name in the chunk matches the textureIndex of the glyphs.
    for (QvTexture* texture : font->textures) {
        if (texture == nullptr) continue;
        // Zeroed and filled with one byte to spare, so the field ends in a terminator and has no
        // stray bytes after the name.
        char name[qz2dFONTTEXNAME] = {};
        std::strncpy(name, QvTextureGetName(texture), qz2dFONTTEXNAME - 1);
        if (QvStreamWrite(stream, name, sizeof name) == nullptr) return false;
    }
    return true;
}

bool OutlineStreamWrite(const Qz2dFont* font, QvStream* stream) {
    for (int32_t i = 0; i < font->charCount; ++i) {
        const Qz2dFontChar& glyph = font->charMap[i];
        if (!WriteInt(stream, QZ2D_STREAM_FONT_BEGIN) || !WriteReal(stream, glyph.width))
            return false;
        if (glyph.path != nullptr) {
            if (!WriteInt(stream, QZ2D_STREAM_FONT_PATH) ||
                Qz2dPathStreamWrite(glyph.path, stream) == nullptr)
                return false;
        }
        // The no-path marker is written after an outline too: it closes the path part in both
        // cases, and the reader expects it there.
        if (!WriteInt(stream, QZ2D_STREAM_FONT_NOPATH) || !WriteInt(stream, QZ2D_STREAM_FONT_END))
            return false;
    }
    return true;
}

// Returns false so that a reader can report and fail in one return statement.
bool ChunkError(const char* what) {
    FontError("Font chunk: %s%s", what);
    return false;
}

bool BitmapStreamRead(Qz2dFont* font, QvStream* stream) {
    for (int32_t i = 0; i < font->charCount; ++i) {
        Qz2dFontChar& glyph = font->charMap[i];
        float values[5];
        // The texture index cannot be judged yet, as the count follows the glyphs; it is checked
        // once the textures are loaded.
        if (!ReadReals(stream, values, 5) || QvStreamRead(stream, &glyph.textureIndex, 1) != 1)
            return ChunkError("ends inside its glyphs");
        std::memcpy(glyph.uv, values, sizeof glyph.uv);
        glyph.width = values[4];
    }
    int32_t count = 0;
    if (!ReadInts(stream, &count, 1)) return ChunkError("ends before its texture count");
    // Tested before the loop that writes into the fixed array of textures.
    if (count < 0 || count > qz2dFONTTEXTURES) return ChunkError("more than four textures");
    BitmapReadScope scope;
    for (int32_t t = 0; t < count; ++t) {
        // One byte more than the field, so a name that fills it completely still has a terminator.
        char name[qz2dFONTTEXNAME + 1] = {};
        if (QvStreamRead(stream, name, qz2dFONTTEXNAME) != qz2dFONTTEXNAME)
            return ChunkError("ends inside its texture names");
        font->textures[t] = QvTextureRead(name, nullptr);
        if (font->textures[t] == nullptr) {
            FontError("Font chunk: texture %s not found.%s", name);
            return false;
        }
    }
    for (int32_t i = 0; i < font->charCount; ++i) {
        Qz2dFontChar& glyph = font->charMap[i];
        // An index past the count or a texture without pixels makes the font unusable. The index
        // is tested first, since it selects the slot that is looked at next.
        if (glyph.textureIndex >= count || QvTextureGetRaster(font->textures[glyph.textureIndex]) == nullptr)
            return ChunkError("a glyph's texture is missing");
        glyph.texture = font->textures[glyph.textureIndex];
    }
    font->show = qz2dFontShowBitmap;
    return true;
}

bool OutlineStreamRead(Qz2dFont* font, QvStream* stream) {
    for (int32_t i = 0; i < font->charCount; ++i) {
        Qz2dFontChar& glyph = font->charMap[i];
        int32_t marker = 0;
        if (!ReadInts(stream, &marker, 1) || marker != QZ2D_STREAM_FONT_BEGIN ||
            !ReadReals(stream, &glyph.width, 1) || !ReadInts(stream, &marker, 1))
            return ChunkError("glyph record broken");
        // The marker after the width decides: with a path marker the outline chunk is read and the
        // next marker fetched, and both ways then meet at the test for the no-path marker.
        if (marker == QZ2D_STREAM_FONT_PATH) {
            if (!QvStreamFindChunk(stream, qz2dPATHCHUNK, nullptr, nullptr))
                return ChunkError("glyph outline missing");
            // Stored in the glyph straight away, so ReleaseFont destroys it if a later record is
            // broken.
            glyph.path = Qz2dPathStreamRead(stream);
            if (glyph.path == nullptr || !ReadInts(stream, &marker, 1))
                return ChunkError("glyph outline broken");
        }
        if (marker != QZ2D_STREAM_FONT_NOPATH || !ReadInts(stream, &marker, 1) ||
            marker != QZ2D_STREAM_FONT_END)
            return ChunkError("glyph record broken");
    }
    font->show = qz2dFontShowOutline;
    return true;
}

bool StreamReadFields(Qz2dFont* font, QvStream* stream) {
    int32_t first = 0;
    if (!ReadInts(stream, &first, 1)) return ChunkError("ends before its marker");
    // The version sits in the top byte of the first word and the font marker in the lower 24 bits;
    // 0 at the top stands for the old format.
    if ((static_cast<uint32_t>(first) >> 24) == 0) {
        FontError("Old version font found. Font cannot be read.%s%s", "");
        return false;
    }
    if ((first & 0xFFFFFF) != QZ2D_STREAM_FONT) return ChunkError("not a font");
    int32_t isOutline = 0, ints[4];
    float reals[3];
    if (!ReadInts(stream, &isOutline, 1) || !ReadReals(stream, reals, 3) ||
        !ReadInts(stream, ints, 4))
        return ChunkError("ends inside its fields");
    font->isOutline = isOutline != 0;
    font->height = reals[0];
    font->baseline = reals[1];
    font->intergap = reals[2];
    font->fontFlags = static_cast<uint32_t>(ints[0]);
    font->mapFirstCode = ints[1];
    const int32_t charCount = ints[2], mapCount = ints[3];
    // The counts come from the stream and decide allocations and reads, so they are checked before
    // the first use. The map may have one entry for each 16-bit code.
    if (charCount < 0 || charCount > kMaxGlyphs || mapCount < 0 || mapCount > qz2dFONTMAXCODE + 1 ||
        font->mapFirstCode < 0 || font->mapFirstCode > qz2dFONTMAXCODE)
        return ChunkError("counts out of range");
    if (mapCount > 0) {
        font->codeMap = static_cast<int16_t*>(
            QvMalloc(sizeof(int16_t) * static_cast<uint32_t>(mapCount), kFontListHint));
        if (font->codeMap == nullptr) return false;
        if (QvStreamReadInt16(stream, font->codeMap, 2 * static_cast<uint32_t>(mapCount)) == nullptr)
            return ChunkError("ends inside its code map");
        // Set after the entries are read. The block is already in the font by then, so a short
        // read does not lose it.
        font->mapCount = mapCount;
    }
    if (QvStreamReadInt16(stream, font->asciiMap, sizeof font->asciiMap) == nullptr)
        return ChunkError("ends inside its character map");
    // At most 65,664 glyphs of 40 bytes: the cap of what a chunk can make
    // this allocate before its glyph records are read.
    if (!ReserveGlyphs(font, charCount)) return false;
    // Allowed from here on, as the entries exist and are zeroed; ReleaseFont can walk them even if
    // the glyph records turn out to be cut short.
    font->charCount = charCount;
    // Every map entry names a glyph the chunk holds, or none.
    for (int16_t g : font->asciiMap)
        if (g < -1 || g >= charCount) return ChunkError("character map past its glyphs");
    for (int32_t i = 0; i < font->mapCount; ++i)
        if (font->codeMap[i] < -1 || font->codeMap[i] >= charCount)
            return ChunkError("code map past its glyphs");
    // The glyph records have one of two layouts, chosen by the flag from the header.
    return font->isOutline ? OutlineStreamRead(font, stream) : BitmapStreamRead(font, stream);
}

}  // namespace

bool _qz2dFontOpen() {
    Qz2dToolkitState& s = qz2dToolkitState;
    s.fontFreeList = QvFreeListCreateAndPreallocateSpace(sizeof(Qz2dFont), 8, alignof(Qz2dFont), 1, nullptr,
                                                         kFontFreeListHint);
    if (s.fontFreeList == nullptr) return false;
    s.dictNodeFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(Qz2dFontDictionaryNode), 16, alignof(Qz2dFontDictionaryNode), 1, nullptr,
        qz2dHINTOPEN);
    if (s.dictNodeFreeList == nullptr) return false;
    s.fontPath = static_cast<char*>(QvMalloc(kFontPathStart, kPathBufferHint));
    if (s.fontPath == nullptr) return false;
    s.fontPath[0] = '\0';
    s.fontPathSize = kFontPathStart;
    // Needs the buffer made above; Qz2dFontSetPath refuses to work without one.
    Qz2dFontSetPath("fonts\\");
    // 64 quads use the 256 vertices of a full buffer. Each is split along the diagonal from its
    // first to its fourth vertex: quad 1 has vertices 4 to 7 and gets 4, 6, 7 and 4, 7, 5.
    for (int32_t q = 0; q < 64; ++q) {
        const auto v = static_cast<uint16_t>(4 * q);
        const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3),
                                  v, static_cast<uint16_t>(v + 3), static_cast<uint16_t>(v + 1)};
        std::memcpy(&s.glyphIndices[6 * q], quad, sizeof quad);
    }
    s.fontDictionary = nullptr;
    // The module's own dictionary is remembered apart from the one in use, because
    // Qz2dFontTexDictionarySet can exchange the latter and closing destroys just the own one.
    s.ownTexDictionary = QvTexDictionaryCreate();
    s.fontTexDictionary = s.ownTexDictionary;
    s.codeTable = nullptr;
    s.codeTableSize = 0;
    s.readCallBack = FontDefaultRead;
    return true;
}

// The order matters. Fonts go first, as they release textures and return their memory to the free
// list; then the texture dictionary, then the lists. A font outside the dictionary belongs to its
// user and has to be destroyed before this call.
bool _qz2dFontClose() {
    Qz2dToolkitState& s = qz2dToolkitState;
    while (Qz2dFontDictionaryNode* node = s.fontDictionary) {
        // Unlinked first, because next is gone once the node is freed.
        s.fontDictionary = node->next;
        QvFree(node->name);
        Qz2dFontDestroy(node->font);
        Qz2dFree(s.dictNodeFreeList, node);
    }
    if (s.ownTexDictionary != nullptr) QvTexDictionaryDestroy(s.ownTexDictionary);
    s.ownTexDictionary = nullptr;
    s.fontTexDictionary = nullptr;
    if (s.fontFreeList != nullptr) QvFreeListDestroy(s.fontFreeList);
    if (s.dictNodeFreeList != nullptr) QvFreeListDestroy(s.dictNodeFreeList);
    s.fontFreeList = nullptr;
    s.dictNodeFreeList = nullptr;
    QvFree(s.codeTable);
    s.codeTable = nullptr;
    s.codeTableSize = 0;
    if (s.flowLine != nullptr) QvFree(s.flowLine);
    s.flowLine = nullptr;
    s.flowLineCapacity = 0;
    QvFree(s.fontPath);
    s.fontPath = nullptr;
    s.fontPathSize = 0;
    // Nothing is read along a path that is gone.
    s.readCallBack = nullptr;
    return true;
}

// Goes through the callback, so a program can supply its own fonts. After the module is closed
// there is no callback, and the answer is null.
Qz2dFont* Qz2dFontRead(const char* name) {
    Qz2dFontCallBackRead read = qz2dToolkitState.readCallBack;
    return read != nullptr ? read(name) : nullptr;
}

bool Qz2dFontSetReadCallBack(Qz2dFontCallBackRead fpCallBack) {
    QZ2DCHECK(fpCallBack != nullptr, "fpCallBack", false);
    qz2dToolkitState.readCallBack = fpCallBack;
    return true;
}

Qz2dFontCallBackRead Qz2dFontGetReadCallBack() { return qz2dToolkitState.readCallBack; }

const char* Qz2dFontSetPath(const char* path) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (path == nullptr || s.fontPath == nullptr) return nullptr;
    const size_t length = std::strlen(path) + 1;
    // The buffer grows when needed and does not shrink. If it cannot grow, the old path stays in
    // force.
    if (length > s.fontPathSize) {
        auto* grown = static_cast<char*>(QvMalloc(static_cast<uint32_t>(length), kPathBufferHint));
        if (grown == nullptr) return nullptr;
        QvFree(s.fontPath);
        s.fontPath = grown;
        s.fontPathSize = static_cast<uint32_t>(length);
    }
    // The text is copied, so the caller's string need not live on. The pointer returned is the
    // caller's, not that of the copy.
    std::memcpy(s.fontPath, path, length);
    return path;
}

// The font dictionary is not searched. A font that is listed there has to be taken out first, or
// its node would point to freed memory.
bool Qz2dFontDestroy(Qz2dFont* font) {
    if (font == nullptr) return false;
    ReleaseFont(font);
    return true;
}

uint32_t Qz2dFontStreamGetSize(const Qz2dFont* font) {
    if (font == nullptr) return 0;
    // Two bytes for each code map entry. This is the size of the content, without the chunk
    // header.
    return kHeaderBytes + 2 * static_cast<uint32_t>(font->mapCount) + GlyphPartSize(font);
}

const Qz2dFont* Qz2dFontStreamWrite(const Qz2dFont* font, QvStream* stream) {
    QZ2DCHECK(font != nullptr, "font", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dFONTCHUNK, Qz2dFontStreamGetSize(font),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    // The version goes into the top byte over the marker, as StreamReadFields takes it apart
    // again.
    const int32_t head[2] = {static_cast<int32_t>(FILE_CURRENT_VERSION << 24) | QZ2D_STREAM_FONT,
                             font->isOutline};
    const float reals[3] = {font->height, font->baseline, font->intergap};
    // Flags, first code, glyph count and map count: the reader picks them by position, so the
    // order is part of the format.
    const int32_t ints[4] = {static_cast<int32_t>(font->fontFlags), font->mapFirstCode,
                             font->charCount, font->mapCount};
    if (QvStreamWriteInt32(stream, head, sizeof head) == nullptr ||
        QvStreamWriteReal(stream, reals, sizeof reals) == nullptr ||
        QvStreamWriteInt32(stream, ints, sizeof ints) == nullptr)
        return nullptr;
    if (font->mapCount > 0 &&
        QvStreamWriteInt16(stream, font->codeMap, 2 * static_cast<uint32_t>(font->mapCount)) == nullptr)
        return nullptr;
    if (QvStreamWriteInt16(stream, font->asciiMap, sizeof font->asciiMap) == nullptr) return nullptr;
    const bool written =
        font->isOutline ? OutlineStreamWrite(font, stream) : BitmapStreamWrite(font, stream);
    return written ? font : nullptr;
}

// The stream must stand just behind the font chunk's header, since the first word read is the
// marker. The new font belongs to the caller; on failure whatever was read is released here.
Qz2dFont* Qz2dFontStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dFont* font = FontCreate2d();
    if (font == nullptr) return nullptr;
    if (!StreamReadFields(font, stream)) {
        ReleaseFont(font);
        return nullptr;
    }
    return font;
}

Qz2dFont* Qz2dFontSetIntergapSpacing(Qz2dFont* font, float gap) {
    QZ2DCHECK(font != nullptr, "font", nullptr);
    font->intergap = gap;
    return font;
}

bool Qz2dFontIsOutline(const Qz2dFont* font) { return font != nullptr && font->isOutline != 0; }

// The flag is set by AddGlyph for the first code of 0x80 or more and travels with the chunk.
bool Qz2dFontIsUnicode(const Qz2dFont* font) {
    return font != nullptr && (font->fontFlags & qz2dFONTUNICODE) != 0;
}

int32_t _qz2dFontGetCharacterSetCount(const Qz2dFont* font) {
    return font != nullptr ? font->charCount : 0;
}

// codes must have room for _qz2dFontGetCharacterSetCount entries; the tests on j keep the writes
// within that number. ASCII codes come first, then those of the code map, in rising order within
// each part.
int32_t _qz2dFontGetCharacterSet(const Qz2dFont* font, int32_t* codes) {
    QZ2DCHECK(font != nullptr && codes != nullptr, "font", 0);
    int32_t j = 0;
    for (int32_t c = 0; c < 128; ++c)
        if (font->asciiMap[c] >= 0 && j < font->charCount) codes[j++] = c;
    for (int32_t i = 0; i < font->mapCount; ++i)
        if (font->codeMap[i] >= 0 && j < font->charCount) codes[j++] = font->mapFirstCode + i;
    // Holds when each glyph is reached by exactly one code.
    QVASSERT(j == font->charCount);
    return j;
}

// -1 means that the font has no glyph for the code, be it a hole in a map or a code outside both.
// With mapFirstCode 0xC0, code 0xE9 is entry 41. The font must not be null.
int32_t _qz2dFontGlyphIndex(const Qz2dFont* font, int32_t code) {
    if (code >= 0 && code < 0x80) return font->asciiMap[code];
    const int32_t i = code - font->mapFirstCode;
    if (i >= 0 && i < font->mapCount) return font->codeMap[i];
    return -1;
}

// Affects later reads; textures of fonts already read are not moved. The dictionary set here is
// not destroyed on closing unless it is the module's own.
QvTexDictionary* Qz2dFontTexDictionarySet(QvTexDictionary* dictionary) {
    qz2dToolkitState.fontTexDictionary = dictionary;
    return dictionary;
}

QvTexDictionary* Qz2dFontTexDictionaryGet() { return qz2dToolkitState.fontTexDictionary; }

Qz2dFontDictionaryNode* _qz2dFontDictionaryFindNamedNode(const char* fontName) {
    if (fontName == nullptr) return nullptr;
    for (Qz2dFontDictionaryNode* node = qz2dToolkitState.fontDictionary; node != nullptr;
         node = node->next)
        if (std::strcmp(node->name, fontName) == 0) return node;
    return nullptr;
}

// previous gets the node before the one found, or null if that is the head, which is what
// unlinking needs. It is not written when the font is not found.
Qz2dFontDictionaryNode* _qz2dFontDictionaryFindFontNode(const Qz2dFont* font,
                                                        Qz2dFontDictionaryNode** previous) {
    Qz2dFontDictionaryNode* before = nullptr;
    for (Qz2dFontDictionaryNode* node = qz2dToolkitState.fontDictionary; node != nullptr;
         node = node->next) {
        if (node->font == font) {
            if (previous != nullptr) *previous = before;
            return node;
        }
        before = node;
    }
    return nullptr;
}

Qz2dFontDictionaryNode* _qz2dFontDictionaryAddNode(Qz2dFont* font, const char* fontName) {
    Qz2dToolkitState& s = qz2dToolkitState;
    QZ2DCHECK(font != nullptr && fontName != nullptr, "font && fontName", nullptr);
    // A name in use is reported, and the font is added nevertheless. New nodes go to the head, so
    // a search by name then finds the newer one.
    if (_qz2dFontDictionaryFindNamedNode(fontName) != nullptr) {
        QVCHECKREPORT_("(!_qz2dFontDictionaryFindNamedNode(fontName))");
        QVMESSAGE("Font is already in dictionary");
    }
    auto* node = Qz2dAlloc<Qz2dFontDictionaryNode>(s.dictNodeFreeList, qz2dHINTOPEN);
    if (node == nullptr) return nullptr;
    const size_t length = std::strlen(fontName) + 1;
    node->name = static_cast<char*>(QvMalloc(static_cast<uint32_t>(length), kFontListHint));
    if (node->name == nullptr) {
        // The node is not linked yet, so giving it back undoes the whole step.
        Qz2dFree(s.dictNodeFreeList, node);
        return nullptr;
    }
    std::memcpy(node->name, fontName, length);
    node->font = font;
    node->next = s.fontDictionary;
    s.fontDictionary = node;
    return node;
}

Qz2dFont* _qz2dFontDictionaryAddFont(Qz2dFont* font, const char* fontName) {
    return _qz2dFontDictionaryAddNode(font, fontName) != nullptr ? font : nullptr;
}

// Frees the node and its name, not the font, which is returned to the caller to keep or destroy.
Qz2dFont* _qz2dFontDictionaryRemoveFont(Qz2dFont* font) {
    Qz2dToolkitState& s = qz2dToolkitState;
    Qz2dFontDictionaryNode* previous = nullptr;
    Qz2dFontDictionaryNode* node = _qz2dFontDictionaryFindFontNode(font, &previous);
    if (node == nullptr) {
        QVCHECKREPORT_("FALSE");
        QVMESSAGE("Tried to remove font from dictionary when font was not in dictionary");
        return nullptr;
    }
    (previous != nullptr ? previous->next : s.fontDictionary) = node->next;
    QvFree(node->name);
    Qz2dFree(s.dictNodeFreeList, node);
    return font;
}

// Finds a font by name or reads it and adds it, so a second request for the same name does not
// touch the file again.
Qz2dFontDictionaryNode* _qz2dFontDictionaryLookup(const char* fontName) {
    QZ2DCHECK(fontName != nullptr, "fontName", nullptr);
    if (Qz2dFontDictionaryNode* node = _qz2dFontDictionaryFindNamedNode(fontName)) return node;
    // The caller's image path is copied whole and put back after the read.
    const char* current = QvImageGetPath();
    const size_t length = current != nullptr ? std::strlen(current) + 1 : 1;
    auto* saved = static_cast<char*>(QvMalloc(static_cast<uint32_t>(length), qz2dHINTCALL));
    if (saved == nullptr) return nullptr;
    std::memcpy(saved, current != nullptr ? current : "", length);
    Qz2dFontDictionaryNode* node = nullptr;
    if (Qz2dFont* font = Qz2dFontRead(fontName)) {
        node = _qz2dFontDictionaryAddNode(font, fontName);
        // Without a node nobody else would know the new font, so it is destroyed and the lookup
        // answers null.
        if (node == nullptr) Qz2dFontDestroy(font);
    }
    // Bitmap reads point the image path at the font folders. It is put back whether or not the
    // read succeeded.
    QvImageSetPath(saved);
    QvFree(saved);
    return node;
}

// Looks in the dictionary alone and reads no file, so a font that has not been added gives null.
Qz2dFont* Qz2dFontGetFont(const char* fontName) {
    QZ2DCHECK(fontName != nullptr, "fontName", nullptr);
    Qz2dFontDictionaryNode* node = _qz2dFontDictionaryFindNamedNode(fontName);
    return node != nullptr ? node->font : nullptr;
}
