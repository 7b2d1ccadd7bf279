// The debug tools' cell printing: colours and prints, recorded.
#include "vandre/tool/charse/qzcharse.h"
#include "vandre/tool/charse/qzcharsepriv.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint32_t kMaxPrints = 64;

struct Charset {
    bool open = false;
    QvRGBA foreground = {255, 255, 255, 255};
    QvRGBA background = {0, 0, 0, 0};
    QzCharsetPrintRecord prints[kMaxPrints] = {};
    uint32_t printCount = 0;
};

Charset g_charset;

}  // namespace

void _qzCharsetCellsOpen() {
    g_charset = Charset{};
    g_charset.open = true;
}

void _qzCharsetCellsClose() { g_charset = Charset{}; }
bool QzCharsetIsOpen() { return g_charset.open; }

bool QzCharsetSetColors(const QvRGBA* foreground, const QvRGBA* background) {
    if (!g_charset.open || foreground == nullptr || background == nullptr) return false;
    g_charset.foreground = *foreground;
    g_charset.background = *background;
    return true;
}

bool QzCharsetGetCharWidth(int32_t* width) {
    if (!g_charset.open || width == nullptr) return false;
    *width = QZCHARSET_CHAR_WIDTH;
    return true;
}

bool QzCharsetGetCharHeight(int32_t* height) {
    if (!g_charset.open || height == nullptr) return false;
    *height = QZCHARSET_CHAR_HEIGHT;
    return true;
}

bool QzCharsetPrint(int32_t column, int32_t row, const char* format, ...) {
    if (!g_charset.open || format == nullptr) return false;
    if (g_charset.printCount >= kMaxPrints) return true;
    QzCharsetPrintRecord& r = g_charset.prints[g_charset.printCount++];
    r.column = column;
    r.row = row;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r.text, sizeof r.text, format, args);
    va_end(args);
    r.foreground = g_charset.foreground;
    r.background = g_charset.background;
    return true;
}

uint32_t QzCharsetGetPrintCount() { return g_charset.printCount; }

const QzCharsetPrintRecord* QzCharsetGetPrint(uint32_t index) {
    return index < g_charset.printCount ? &g_charset.prints[index] : nullptr;
}

void QzCharsetClearPrints() { g_charset.printCount = 0; }

// ---------------------------------------------------------------- charsets

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"

namespace {

constexpr int32_t kCharWidth = QZCHARSET_CHAR_WIDTH;
constexpr int32_t kCharHeight = QZCHARSET_CHAR_HEIGHT;
constexpr int32_t kCellWidth = kCharWidth + 1;
constexpr int32_t kCellHeight = kCharHeight + 1;
constexpr int32_t kGlyphs = qzCHARSETLASTCHAR - qzCHARSETFIRSTCHAR + 1;
constexpr int32_t kGlyphRows = 15;

// The glyphs drawn 5 x 7, one byte a column from the left, bit 0 the top.
constexpr uint8_t kColumns[kGlyphs][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00},
    {0x00, 0x07, 0x00, 0x07, 0x00}, {0x14, 0x7F, 0x14, 0x7F, 0x14},
    {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00},
    {0x00, 0x1C, 0x22, 0x41, 0x00}, {0x00, 0x41, 0x22, 0x1C, 0x00},
    {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08},
    {0x00, 0x60, 0x60, 0x00, 0x00}, {0x20, 0x10, 0x08, 0x04, 0x02},
    {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31},
    {0x18, 0x14, 0x12, 0x7F, 0x10}, {0x27, 0x45, 0x45, 0x45, 0x39},
    {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E},
    {0x00, 0x36, 0x36, 0x00, 0x00}, {0x00, 0x56, 0x36, 0x00, 0x00},
    {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06},
    {0x32, 0x49, 0x79, 0x41, 0x3E}, {0x7E, 0x11, 0x11, 0x11, 0x7E},
    {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41},
    {0x7F, 0x09, 0x09, 0x01, 0x01}, {0x3E, 0x41, 0x41, 0x51, 0x32},
    {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41},
    {0x7F, 0x40, 0x40, 0x40, 0x40}, {0x7F, 0x02, 0x04, 0x02, 0x7F},
    {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E},
    {0x7F, 0x09, 0x19, 0x29, 0x46}, {0x46, 0x49, 0x49, 0x49, 0x31},
    {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F},
    {0x63, 0x14, 0x08, 0x14, 0x63}, {0x03, 0x04, 0x78, 0x04, 0x03},
    {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x00, 0x7F, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x41, 0x41, 0x7F, 0x00, 0x00},
    {0x04, 0x02, 0x01, 0x02, 0x04}, {0x40, 0x40, 0x40, 0x40, 0x40},
    {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20},
    {0x38, 0x44, 0x44, 0x48, 0x7F}, {0x38, 0x54, 0x54, 0x54, 0x18},
    {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00},
    {0x20, 0x40, 0x44, 0x3D, 0x00}, {0x00, 0x7F, 0x10, 0x28, 0x44},
    {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38},
    {0x7C, 0x14, 0x14, 0x14, 0x08}, {0x08, 0x14, 0x14, 0x18, 0x7C},
    {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C},
    {0x1C, 0x20, 0x40, 0x20, 0x1C}, {0x3C, 0x40, 0x30, 0x40, 0x3C},
    {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44},
};

// The 5 x 7 glyphs set in 8 x 15 rows: one column in from the left, four
// rows down, so that the text sits in the middle of its 14-pixel line.
struct FontRows {
    uint8_t rows[kGlyphs * kGlyphRows] = {};
    constexpr FontRows() {
        for (int32_t g = 0; g < kGlyphs; ++g)
            for (int32_t c = 0; c < 5; ++c)
                for (int32_t r = 0; r < 7; ++r)
                    if (kColumns[g][c] & (1u << r))
                        rows[g * kGlyphRows + 4 + r] |= static_cast<uint8_t>(1u << (c + 1));
    }
};

constexpr FontRows kFont;

// The smallest power of two from 32 whose rows of cells hold every glyph.
struct Layout {
    int32_t size;
    int32_t cellsPerRow;
    int32_t rows;
};

constexpr Layout MakeLayout() {
    for (int32_t n = 32;; n *= 2) {
        const int32_t perRow = n / kCellWidth;
        const int32_t rows = (kGlyphs + perRow - 1) / perRow;
        if (rows * kCellHeight <= n) return {n, perRow, rows};
    }
}

constexpr Layout kLayout = MakeLayout();
static_assert(kLayout.size == 128 && kLayout.cellsPerRow == 14 && kLayout.rows == 7);

// Palette index 0 the background, 1 the foreground; texels outside the
// cells are left as the image's block had them.
void GlyphSet(uint8_t* pixels, int32_t stride, const uint8_t* glyph, int32_t column, int32_t row) {
    for (int32_t y = 0; y < kGlyphRows; ++y) {
        uint8_t* out = pixels + (row * kCellHeight + y) * stride + column * kCellWidth;
        for (int32_t x = 0; x < kCellWidth; ++x) out[x] = 0;
        for (uint32_t bits = glyph[y], x = 0; bits != 0; bits >>= 1, ++x) out[x] = bits & 1u;
    }
}

}  // namespace

const uint8_t* _qzCharsetAtariFontGet() { return kFont.rows; }

QzCharset* QzCharsetSetColors(QzCharset* charset, const QvRGBA* foreground,
                              const QvRGBA* background) {
    if (charset == nullptr || foreground == nullptr || background == nullptr) {
        QVERROR(qzCHARSETPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    const int32_t n = kLayout.size;
    QvImage* image = QvImageCreate(n, n, 8);
    if (image == nullptr) return nullptr;
    if (QvRasterGetWidth(charset) != n || QvRasterGetHeight(charset) != n ||
        QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    QvRGBA* palette = QvImageGetPalette(image);
    palette[0] = *background;
    palette[1] = *foreground;
    uint8_t* pixels = QvImageGetPixels(image);
    const int32_t stride = QvImageGetStride(image);
    for (int32_t g = 0; g < kGlyphs; ++g)
        GlyphSet(pixels, stride, kFont.rows + g * kGlyphRows, g % kLayout.cellsPerRow,
                 g / kLayout.cellsPerRow);
    QzCharset* result = QvRasterSetFromImage(charset, image) != nullptr ? charset : nullptr;
    QvImageDestroy(image);
    return result;
}

QzCharset* QzCharsetCreate(const QvRGBA* foreground, const QvRGBA* background) {
    if (foreground == nullptr || background == nullptr) {
        QVERROR(qzCHARSETPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    QvRaster* raster = QvRasterCreate(kLayout.size, kLayout.size, 0, qvRASTERTYPETEXTURE);
    if (raster == nullptr) return nullptr;
    if (QzCharsetSetColors(raster, foreground, background) == nullptr) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

QzCharset* QzCharsetGetDesc(QzCharset* charset, QzCharsetDesc* desc) {
    if (charset == nullptr || desc == nullptr) {
        QVERROR(qzCHARSETPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    *desc = {kCharWidth, kCharHeight, kCellWidth, kCellHeight, kGlyphs, kLayout.cellsPerRow,
             kLayout.rows};
    return charset;
}

bool QzCharsetDestroy(QzCharset* charset) {
    if (charset == nullptr) {
        QVERROR(qzCHARSETPLUGINID, E_QV_NULLP);
        return false;
    }
    // A flush after this would draw a destroyed raster: the characters go.
    if (_qzCharsetBufferDrop(charset)) {
#if QVDEBUG
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__,
                       "The character set being destroyed still has characters buffered for "
                       "printing. QzCharsetBufferFlush should be called prior to destroying a "
                       "character set if there may be any buffered characters left.");
#endif
    }
    return QvRasterDestroy(charset);
}
