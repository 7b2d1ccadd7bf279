#pragma once

// BMP files built byte by byte for the reader's tests and fuzz seeds.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A bitmap file: headers, bit masks, palette entries (blue, green, red), then
// the pixel bytes as given (rows already padded).
struct BmpFile {
    using Bytes = std::vector<uint8_t>;

    int32_t width = 1;
    int32_t height = 1;
    uint32_t bits = 24;
    uint32_t headerSize = 40;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    Bytes pixels;
    int32_t offsetAdjust = 0;  // moves the pixel offset away from the palette's end
    // Red, green and blue masks: inside a header of 52 bytes or more, else
    // after it.
    std::vector<uint32_t> masks = {};

    static void Put16(Bytes* out, uint32_t value) {
        out->push_back(static_cast<uint8_t>(value));
        out->push_back(static_cast<uint8_t>(value >> 8));
    }
    static void Put32(Bytes* out, uint32_t value) {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }

    std::string File() const {
        const uint32_t entrySize = headerSize == 12 ? 3 : 4;
        const bool masksInside = headerSize >= 52;
        const uint32_t masksAfter = masksInside ? 0 : static_cast<uint32_t>(4 * masks.size());
        const uint32_t offset =
            static_cast<uint32_t>(14 + headerSize + masksAfter + entrySize * palette.size() + offsetAdjust);
        Bytes out = {'B', 'M'};
        Put32(&out, static_cast<uint32_t>(offset + pixels.size()));
        Put32(&out, 0);
        Put32(&out, offset);
        Put32(&out, headerSize);
        if (headerSize == 12) {
            Put16(&out, static_cast<uint16_t>(width));
            Put16(&out, static_cast<uint16_t>(height));
            Put16(&out, 1);
            Put16(&out, bits);
        } else {
            Put32(&out, static_cast<uint32_t>(width));
            Put32(&out, static_cast<uint32_t>(height));
            Put16(&out, 1);
            Put16(&out, bits);
            Put32(&out, compression);
            for (int i = 0; i < 3; ++i) Put32(&out, 0);
            Put32(&out, coloursUsed);
            Put32(&out, 0);
            if (masksInside)
                for (uint32_t mask : masks) Put32(&out, mask);
            out.resize(14 + headerSize, 0);
            if (!masksInside)
                for (uint32_t mask : masks) Put32(&out, mask);
        }
        for (const auto& entry : palette) {
            out.insert(out.end(), entry.begin(), entry.end());
            if (entrySize == 4) out.push_back(0);
        }
        if (offsetAdjust > 0) out.resize(offset, 0);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return std::string(out.begin(), out.end());
    }
};

}  // namespace test
