#pragma once

// The debug character set: charsets drawn as screen-space quads.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvraster.h"

// ------------------------------------------------------------ charsets
//
// A charset is a 128 x 128 texture raster holding the built-in 8 x 14 font
// in two colours, 9 x 15 cells, 14 cells a row, characters 32 (space) to
// 122 ('z') in code order. Strings are drawn as screen-space quads through
// immediate 2D over the current camera: at once, or queued in one buffer of
// 1,024 characters that QzCharsetBufferFlush draws with one indexed draw.
// Characters outside 32 to 122 draw as the space cell. Main thread only.

typedef QvRaster QzCharset;

struct QzCharsetDesc {
    int32_t width;        // character width in pixels (8)
    int32_t height;       // character height in pixels (14)
    int32_t cellWidth;    // width + 1
    int32_t cellHeight;   // height + 1
    int32_t count;        // characters in the set (91)
    int32_t cellsPerRow;  // cells in a row of the raster
    int32_t rows;         // rows of cells
};

enum : int32_t {
    QZCHARSET_CHAR_WIDTH = 8,
    QZCHARSET_CHAR_HEIGHT = 14,
    qzCHARSETPLUGINID = 0x180,
    qzCHARSETBUFFERQUADS = 1024,
    qzCHARSETFIRSTCHAR = 32,
    qzCHARSETLASTCHAR = 122,
};

// 91 glyphs of 15 row bytes each, from the top, bit 0 the leftmost pixel.
const uint8_t* _qzCharsetAtariFontGet();

// Both null on bad arguments (E_QV_NULLP).
QzCharset* QzCharsetCreate(const QvRGBA* foreground, const QvRGBA* background);
QzCharset* QzCharsetSetColors(QzCharset* charset, const QvRGBA* foreground,
                              const QvRGBA* background);
QzCharset* QzCharsetGetDesc(QzCharset* charset, QzCharsetDesc* desc);
// Characters of this charset still buffered are dropped, with a report.
bool QzCharsetDestroy(QzCharset* charset);

// Draws at once with x, y the first character's top-left corner in pixels
// of the current camera's raster; characters advance by 8 pixels. Null
// when nothing was drawn (empty string, no camera, every character off
// screen) or memory failed (E_QV_NOMEM).
QzCharset* QzCharsetPrint(QzCharset* charset, const char* string, int32_t x, int32_t y);
// Queues the string (the buffer must be open); a full buffer is drawn on
// the way. Null for a null or empty string.
QzCharset* QzCharsetPrintBuffered(QzCharset* charset, const char* string, int32_t x, int32_t y,
                                  bool hideSpaces);
bool QzCharsetBufferFlush();
// Characters queued and not yet drawn.
int32_t QzCharsetBufferedCount();

// Open allocates the print buffer: false when it cannot be had or it is
// open already (nothing changes). Close frees it; without open it changes
// nothing.
bool QzCharsetOpen();
void QzCharsetClose();
