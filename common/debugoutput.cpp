#include "common/debugoutput.h"

#include <alloca.h>
#include <cstdio>

#include "platform/debugmon/debugmon.h"

namespace {
uint32_t g_debugChannels = 0xFFFFFFFFu;

// Formats into a stack buffer of `size` bytes; returns the formatter's count,
// which is size or more when the text did not fit.
int FormatInto(char* buffer, uint32_t size, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    return n;
}
}  // namespace

// Largest stack buffer the doubling may reach; a longer text is written cut
// to this size rather than overflowing the stack.
constexpr uint32_t kMaxDebugTextBuffer = 64 * 1024;

namespace {
// Formats into `buffer` and writes it when enabled. Returns the formatter's
// count: size or more when the text did not fit, negative on a format error.
int FormatAndWrite(uint32_t channels, char* buffer, uint32_t size, const char* format,
                   va_list args, bool writeCut) {
    int n = FormatInto(buffer, size, format, args);
    if (n < 0) return n;
    if (static_cast<uint32_t>(n) > size - 1 && !writeCut) return n;
    if (channels & g_debugChannels) platform::debugmon::OutputString(buffer);
    return n;
}
}  // namespace

int DebugVPrintfSized(uint32_t channels, uint32_t size, const char* format, va_list args) {
    if (size == 0 || size > kMaxDebugTextBuffer) return -1;
    // Stack memory only: debug output must work when the heap is broken.
    char* buffer = static_cast<char*>(alloca(size));
    int n = FormatAndWrite(channels, buffer, size, format, args, false);
    return (n < 0 || static_cast<uint32_t>(n) > size - 1) ? -1 : n;
}

int DebugVPrintf(uint32_t channels, const char* format, va_list args) {
    for (uint32_t size = 1024;; size *= 2) {
        char* buffer = static_cast<char*>(alloca(size));
        bool last = size >= kMaxDebugTextBuffer;
        int n = FormatAndWrite(channels, buffer, size, format, args, last);
        if (n < 0) return -1;
        if (static_cast<uint32_t>(n) <= size - 1 || last) return n;
    }
}

int DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = DebugVPrintf(1, format, args);
    va_end(args);
    return n;
}

int DebugChannelPrintf(uint32_t channels, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = DebugVPrintf(channels, format, args);
    va_end(args);
    return n;
}

uint32_t SetDebugChannels(uint32_t mask) {
    uint32_t previous = g_debugChannels;
    g_debugChannels = mask;
    return previous;
}

uint32_t ResetDebugChannels() { return SetDebugChannels(1); }
