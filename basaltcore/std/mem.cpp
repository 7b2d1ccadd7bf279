#include "basaltcore/std/mem.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// One scheme for all three helpers; `Store` knows what to write for a given
// width at the current position, `Block` writes one aligned 32-byte block.
template <typename Store, typename Block>
uint8_t* iBlockWrite(uint8_t* d, size_t n, Store store, Block block) {
    uint64_t done = 0;
    auto step = [&](size_t width) {
        store(d, width, done);
        d += width;
        n -= width;
        done += width;
    };
    auto at = [&](uintptr_t bit) { return (reinterpret_cast<uintptr_t>(d) & bit) != 0; };
    if (at(1) && n >= 1) step(1);
    if (at(2) && n >= 2) step(2);
    if (at(4) && n >= 4) step(4);
    if (at(8) && n >= 8) step(8);
    if (at(16) && n >= 16) step(16);
    // The head either reached a 32-byte boundary or left fewer than 32 bytes.
    while (n >= 32) {
        block(d, done);
        d += 32;
        n -= 32;
        done += 32;
    }
    while (n >= 8) step(8);
    if (n >= 4) step(4);
    if (n >= 2) step(2);
    if (n >= 1) step(1);
    return d;
}

}  // namespace

void* MEM_fill(void* destination, uint32_t pattern, size_t count) {
    uint8_t wide[32];
    for (size_t i = 0; i < sizeof wide; i += 4) std::memcpy(wide + i, &pattern, 4);
    // Bytes and half-words take the low part, every wider store whole patterns;
    // since wider stores sit on their own alignment, they start a pattern.
    const __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide));
    uint8_t* end = iBlockWrite(
        static_cast<uint8_t*>(destination), count,
        [&](uint8_t* d, size_t width, uint64_t) { std::memcpy(d, wide, width); },
        [&](uint8_t* d, uint64_t) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), vector);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), vector);
        });
    // Non-temporal stores are weakly ordered: make them visible before returning.
    _mm_sfence();
    return end;
}

void* MEM_copy(void* destination, const void* source, size_t count) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* end = iBlockWrite(
        static_cast<uint8_t*>(destination), count,
        [&](uint8_t* d, size_t width, uint64_t done) { std::memcpy(d, s + done, width); },
        [&](uint8_t* d, uint64_t done) {
            const __m128i* from = reinterpret_cast<const __m128i*>(s + done);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(from));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), _mm_loadu_si128(from + 1));
        });
    _mm_sfence();
    return end;
}

void* MEM_zero(void* destination, size_t count) {
    static const uint8_t zeros[16] = {};
    const __m128i zero = _mm_setzero_si128();
    return iBlockWrite(
        static_cast<uint8_t*>(destination), count,
        [&](uint8_t* d, size_t width, uint64_t) { std::memcpy(d, zeros, width); },
        [&](uint8_t* d, uint64_t) {
            _mm_store_si128(reinterpret_cast<__m128i*>(d), zero);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), zero);
        });
}
