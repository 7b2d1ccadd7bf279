#pragma once

// Writes image texture dictionaries: the relocation table and the body of
// dictionary, texture, raster and header records with the pixel data, as
// the loader in framework/toolkits/qvgfxresource reads them. For tests, fuzz
// seeds, benchmarks and the sample data.

#include <cstdint>
#include <string>
#include <vector>

namespace itxd {

struct TextureSpec {
    std::string name;
    std::string maskName;
    uint32_t filterAddressing = 0x1102;  // linear, wrap, wrap
    int32_t width = 4;
    int32_t height = 4;
    int32_t depth = 32;
    uint8_t rasterType = 4;      // a texture
    uint8_t rasterFormat = 0x05; // bits 8-15 of the engine's format word
    uint32_t deviceFormat = 0x06;
    uint8_t levels = 1;
    uint32_t pitch = 0;
    uint8_t compressed = 0;
    uint8_t hasAlpha = 0;
    std::vector<uint8_t> pixels;   // every level, as the device keeps them
    std::vector<uint8_t> palette;  // 32 or 256 four-byte entries, or none
};

// The bytes every level of a swizzled or block-compressed texture needs.
uint32_t LevelBytes(uint32_t deviceFormat, uint32_t width, uint32_t height, uint32_t levels);

// The chunk payload (relocation count onwards).
std::vector<uint8_t> WritePayload(const std::vector<TextureSpec>& textures);

}  // namespace itxd
