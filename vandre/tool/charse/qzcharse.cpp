// The debug character set's colours and prints, recorded.
#include "vandre/tool/charse/qzcharse.h"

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

bool QzCharsetOpen() {
    g_charset = Charset{};
    g_charset.open = true;
    return true;
}

void QzCharsetClose() { g_charset = Charset{}; }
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
