#pragma once

// Writes chains of GST shape records for tests and fuzz seeds: each record is
// a type word whose upper 24 bits link to the next record, then its body, all
// little-endian. The body builders give the record kinds the shape library
// reads.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

inline void Add16(std::vector<uint8_t>& v, int32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

inline void Add32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Each new record links the one before it.
class GstWriter {
public:
    GstWriter& Record(uint32_t type, const std::vector<uint8_t>& body) {
        const size_t at = bytes.size();
        if (m_last != SIZE_MAX) {
            const uint32_t word = Load32(m_last) | uint32_t(at - m_last) << 8;
            Put32(m_last, word);
        }
        bytes.resize(at + 4);
        Put32(at, type);
        bytes.insert(bytes.end(), body.begin(), body.end());
        m_last = at;
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t Load32(size_t at) const {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    size_t m_last = SIZE_MAX;
};

// A texture record's body (after its first word), pixels included.
inline std::vector<uint8_t> GstTexture(int32_t w, int32_t h, int32_t cx, int32_t cy,
                                       uint32_t packed, uint32_t pixelBytes) {
    std::vector<uint8_t> v;
    Add16(v, w);
    Add16(v, h);
    Add16(v, cx);
    Add16(v, cy);
    Add32(v, packed);
    for (uint32_t i = 0; i < pixelBytes; ++i) v.push_back(uint8_t(0x40 + i));
    return v;
}

inline std::vector<uint8_t> GstCounted32(uint32_t count, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v;
    Add32(v, count);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

inline std::vector<uint8_t> GstClut(int32_t count, uint32_t entryBytes) {
    std::vector<uint8_t> v;
    Add16(v, count);
    v.resize(12, 0);
    for (uint32_t i = 0; i < entryBytes; ++i) v.push_back(uint8_t(0x80 + i));
    return v;
}

inline std::vector<uint8_t> GstZugl(int32_t size) {
    std::vector<uint8_t> v;
    Add16(v, size);
    return v;
}

}  // namespace test
