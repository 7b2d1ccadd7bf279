#pragma once

// Appends formatted text to a debug label held in a fixed buffer of `size`
// bytes: what does not fit is cut, and the text stays terminated. A full
// buffer takes no more.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

inline void DebugTextAppend(char* out, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void DebugTextAppend(char* out, uint32_t size, const char* format, ...) {
    const size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
}
