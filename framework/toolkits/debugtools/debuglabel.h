#pragma once

// Debug labels built in a fixed buffer: formatted text appended within the
// buffer (what does not fit is cut, the text stays terminated, a full
// buffer takes no more), and the label drawn in the world cut to what the
// drawing's text slot holds, since a longer text would not be drawn at all.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/toolkits/debugtools/debugdraw.h"

inline void DebugTextAppend(char* out, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void DebugTextAppend(char* out, uint32_t size, const char* format, ...) {
    const size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

// `text` holds at least MAX_DEBUG_TEXT_3D_LENGTH bytes; it is cut in place.
inline void DebugDrawLabel(const QvV3d& position, char* text) {
    text[MAX_DEBUG_TEXT_3D_LENGTH - 1] = '\0';
    DebugDrawText3D(&position, text);
}
