#pragma once

// DDS files written for the reader's tests and fuzz seeds.

#include <cstdint>
#include <string>

namespace test {

struct DdsDescription {
    uint32_t flags = 0x1007;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipCount = 0;  // with flag 0x20000
    uint32_t pixelFlags = 0x41;
    uint32_t fourCC = 0;
    uint32_t redMask = 0xFF0000;
    uint32_t caps1 = 0x1000;
    uint32_t caps2 = 0;
    uint32_t bitCount = 0;  // 0: the one the red mask implies
};

inline void PutDdsWord(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The bits a pixel that writers give for a pixel format.
inline uint32_t DdsBitCount(const DdsDescription& d) {
    if (d.bitCount != 0 || d.pixelFlags == 0x04) return d.bitCount;
    if (d.redMask == 0xFF0000) return d.pixelFlags == 0x41 ? 32 : 24;
    return 16;
}

// "DDS ", the 124-byte header, then the pixel bytes as given.
inline std::string DdsFile(const DdsDescription& d, const std::string& pixels) {
    std::string bytes(128, '\0');
    bytes.replace(0, 4, "DDS ");
    PutDdsWord(bytes, 4, 124);
    PutDdsWord(bytes, 4 + 4, d.flags);
    PutDdsWord(bytes, 4 + 8, d.height);
    PutDdsWord(bytes, 4 + 12, d.width);
    PutDdsWord(bytes, 4 + 24, d.mipCount);
    PutDdsWord(bytes, 4 + 72, 32);
    PutDdsWord(bytes, 4 + 76, d.pixelFlags);
    PutDdsWord(bytes, 4 + 80, d.fourCC);
    PutDdsWord(bytes, 4 + 84, DdsBitCount(d));
    PutDdsWord(bytes, 4 + 88, d.redMask);
    PutDdsWord(bytes, 4 + 104, d.caps1);
    PutDdsWord(bytes, 4 + 108, d.caps2);
    return bytes + pixels;
}

inline constexpr uint32_t ddsDXT1 = 0x31545844;
inline constexpr uint32_t ddsDXT5 = 0x35545844;

}  // namespace test
