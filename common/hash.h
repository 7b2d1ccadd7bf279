#pragma once

// Name hashes: the multiply-by-65599 string hash (and a times-33 twin) over
// ASCII names, folded to lower case unless asked otherwise.

#include <cstdint>

enum HashFlags : int {
    HASH_CASE_SENSITIVE = 1,
    HASH_SKIP_PATH = 2,
    HASH_STOP_AT_DOT = 4,
    HASH_UPPER_CASE = 8,
    HASH_START_ALL_ONES = 16,
    HASH_BACKSLASH_AS_SLASH = 32,
};

uint32_t HashString(const char* text);
uint32_t CommonHash(const char* text);
// CommonHash at compile time, for type names fixed in the code.
constexpr uint32_t CommonHashConst(const char* text) {
    uint32_t h = 0;
    for (; text != nullptr && *text != '\0'; ++text) {
        const char c = *text;
        h = h * 65599u + static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return h;
}
uint32_t HashStringEx(const char* text, int flags);
uint32_t HashBuffer(const void* data, uint32_t length);
uint32_t HashBufferContinue(uint32_t start, const void* data, uint32_t length);

uint32_t HashString33(const char* text);
uint32_t HashString33Ex(const char* text, int flags);
uint32_t HashBuffer33(const void* data, uint32_t length);
uint32_t HashBuffer33Continue(uint32_t start, const void* data, uint32_t length);
