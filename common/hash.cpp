/*
 * Hashes text and raw buffers to 32 bits through loops templated on the multiplier, so the public
 * functions only pick a step and a start value. Text bytes are case-folded before they are added,
 * unless a flag prevents it. Buffer bytes go in unchanged, so a buffer with capitals generally
 * hashes differently from the same text.
 */
#include "common/hash.h"

#include "common/assert.h"

namespace {

struct Step65599 {
    // Equals h * 65599 modulo 2^32, which keeps these hashes equal to those of CommonHashConst.
    static uint32_t Mul(uint32_t h) { return h * 65600u - h; }
};
struct Step33 {
    static uint32_t Mul(uint32_t h) { return h * 33u; }
};

inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

template <class Step>
uint32_t HashPlain(const char* text) {
    if (text == nullptr) return 0;
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        ZU_ASSERT(c < 128);
        // "ab" and "AB" both give 97 * 65599 + 98 = 6363201.
        h = Step::Mul(h) + Lower(c);
    }
    return h;
}

template <class Step>
uint32_t HashEx(const char* text, int flags) {
    uint32_t h = (flags & HASH_START_ALL_ONES) ? 0xFFFFFFFFu : 0u;
    // Null hashes like empty text: 0xFFFFFFFF with HASH_START_ALL_ONES, otherwise 0.
    if (text == nullptr) return h;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The path goes before the dot test runs, so with HASH_STOP_AT_DOT too, "a.b/c.d" hashes just
    // "c".
    if (flags & HASH_SKIP_PATH) {
        const unsigned char* start = p;
        for (const unsigned char* q = p; *q; ++q)
            if (*q == '\\' || *q == '/') start = q + 1;
        p = start;
    }
    for (; *p; ++p) {
        unsigned char c = *p;
        if ((flags & HASH_STOP_AT_DOT) && c == '.') break;
        if ((flags & HASH_BACKSLASH_AS_SLASH) && c == '\\') c = '/';
        h = Step::Mul(h);
        ZU_ASSERT(c < 128);
        // HASH_CASE_SENSITIVE wins over HASH_UPPER_CASE when both are set.
        if (flags & HASH_CASE_SENSITIVE)
            h += c;
        else if (flags & HASH_UPPER_CASE)
            h += Upper(c);
        else
            h += Lower(c);
    }
    return h;
}

// The running hash is the whole state, so passing one call's result as the next call's start
// hashes split data as if it were contiguous.
template <class Step>
uint32_t HashBytes(uint32_t h, const void* data, uint32_t length) {
    if (data == nullptr) return h;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < length; ++i) h = Step::Mul(h) + p[i];
    return h;
}

}  // namespace

uint32_t HashString(const char* text) { return HashPlain<Step65599>(text); }
uint32_t CommonHash(const char* text) { return HashPlain<Step65599>(text); }
uint32_t HashStringEx(const char* text, int flags) { return HashEx<Step65599>(text, flags); }
uint32_t HashBuffer(const void* data, uint32_t length) {
    return HashBytes<Step65599>(0, data, length);
}
uint32_t HashBufferContinue(uint32_t start, const void* data, uint32_t length) {
    return HashBytes<Step65599>(start, data, length);
}

uint32_t HashString33(const char* text) { return HashPlain<Step33>(text); }
uint32_t HashString33Ex(const char* text, int flags) { return HashEx<Step33>(text, flags); }
uint32_t HashBuffer33(const void* data, uint32_t length) {
    return HashBytes<Step33>(0, data, length);
}
uint32_t HashBuffer33Continue(uint32_t start, const void* data, uint32_t length) {
    return HashBytes<Step33>(start, data, length);
}
