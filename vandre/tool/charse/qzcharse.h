#pragma once

// The debug character set: fixed cells of 8 x 14 pixels, text and
// background colours, and formatted text (at most 127 characters) printed
// at a character column and row. Available between QzCharsetOpen and
// QzCharsetClose; outside that span its size is unknown and prints do
// nothing.
//
// This form draws nothing: every print is recorded (position, text and
// colours), so that callers can be checked. Main thread only.

#include <cstdint>

#include "vandre/src/qvcolor.h"

enum : int32_t {
    QZCHARSET_CHAR_WIDTH = 8,
    QZCHARSET_CHAR_HEIGHT = 14,
    QZCHARSET_MAX_PRINT = 127,
};

bool QzCharsetOpen();
void QzCharsetClose();
bool QzCharsetIsOpen();

bool QzCharsetSetColors(const QvRGBA* foreground, const QvRGBA* background);
// The cell size; false (and nothing written) when the set is not available.
bool QzCharsetGetCharWidth(int32_t* width);
bool QzCharsetGetCharHeight(int32_t* height);
// Formats and prints at (column, row); the text is cut to 127 characters.
bool QzCharsetPrint(int32_t column, int32_t row, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

struct QzCharsetPrintRecord {
    int32_t column;
    int32_t row;
    char text[QZCHARSET_MAX_PRINT + 1];
    QvRGBA foreground;
    QvRGBA background;
};

// The prints since the set opened or the record was cleared (the first 64).
uint32_t QzCharsetGetPrintCount();
const QzCharsetPrintRecord* QzCharsetGetPrint(uint32_t index);
void QzCharsetClearPrints();
