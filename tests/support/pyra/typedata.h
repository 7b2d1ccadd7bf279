#pragma once

// The type data of one effect init, written field by field at its offsets
// (little-endian, as stored).

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace test {

template <uint32_t N>
struct TypeData {
    uint8_t bytes[N] = {};
    template <typename T>
    TypeData& Put(uint32_t at, T value) {
        static_assert(sizeof(T) <= N);
        if (at + sizeof value <= N) std::memcpy(bytes + at, &value, sizeof value);
        return *this;
    }
    TypeData& Floats(uint32_t at, std::initializer_list<float> values) {
        for (float v : values) Put(at, v), at += 4;
        return *this;
    }
    TypeData& Text(uint32_t at, const void* text, uint32_t n) {
        if (at + n <= N) std::memcpy(bytes + at, text, n);
        return *this;
    }
};

}  // namespace test
