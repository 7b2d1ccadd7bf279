#pragma once

// A bit mask of a fixed number of bits (at most 65535), all 0 when made.
// Callers keep bit indices below the size; an index past it answers false
// and sets nothing.

#include <cstdint>
#include <vector>

class Bitmask {
public:
    enum : uint32_t { kMaxBits = 65535 };

    // A size beyond the limit is reported and gives an empty mask.
    explicit Bitmask(uint32_t bitCount);

    bool Test(uint32_t bit) const { return bit < m_bitCount && (m_bytes[bit >> 3] >> (bit & 7)) & 1; }
    void Set(uint32_t bit) {
        if (bit < m_bitCount) m_bytes[bit >> 3] = static_cast<uint8_t>(m_bytes[bit >> 3] | (1u << (bit & 7)));
    }
    // Copies the bits of a mask of the same size; another size is reported
    // and changes nothing.
    void Set(const Bitmask& other);
    void ClearAll();
    uint32_t GetSize() const { return m_bitCount; }

private:
    uint32_t m_bitCount;
    std::vector<uint8_t> m_bytes;
};
