#pragma once

// Developer text to the debugger output, filtered by channel.

#include <cstdarg>
#include <cstdint>

// Channel 1.
int DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DebugChannelPrintf(uint32_t channels, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Formats in a 1024-byte buffer, doubling it until the text fits; writes the
// text when the channels are enabled and returns its length either way.
int DebugVPrintf(uint32_t channels, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// Formats in a buffer of `size` bytes; -1 when the text needs more than size - 1.
int DebugVPrintfSized(uint32_t channels, uint32_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
uint32_t SetDebugChannels(uint32_t mask);
uint32_t ResetDebugChannels();
