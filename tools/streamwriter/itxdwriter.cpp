// The image texture dictionary writer.
#include "tools/streamwriter/itxdwriter.h"

#include <algorithm>
#include <cstring>

#include "framework/toolkits/qvgfxresource/itxdlayout.h"

namespace itxd {

namespace {

constexpr uint32_t kPixelAlignment = 128;

uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

class Body {
public:
    void Word(uint32_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
    // A field holding a body offset, named in the relocation table.
    void Pointer(uint32_t at, uint32_t target) {
        Word(at, target);
        relocations.push_back(at);
    }
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> relocations;
};

}  // namespace

uint32_t LevelBytes(uint32_t deviceFormat, uint32_t width, uint32_t height, uint32_t levels) {
    const bool dxt1 = deviceFormat == 0x0C;
    const bool compressed = dxt1 || deviceFormat == 0x0E || deviceFormat == 0x0F;
    const uint32_t bitsPerPixel = deviceFormat == 0x0B || deviceFormat == 0x00 ? 8
                                  : deviceFormat == 0x06 || deviceFormat == 0x07 ? 32 : 16;
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        total += compressed ? uint64_t{std::max(w / 4, 1u)} * std::max(h / 4, 1u) * (dxt1 ? 8 : 16)
                            : uint64_t{w} * h * bitsPerPixel / 8;
    }
    return static_cast<uint32_t>(total);
}

std::vector<uint8_t> WritePayload(const std::vector<TextureSpec>& textures) {
    const uint32_t count = static_cast<uint32_t>(textures.size());
    const uint32_t texturesAt = Align(kDictSize, 8);
    const uint32_t rastersAt = texturesAt + count * kTexSize;
    const uint32_t headersAt = rastersAt + count * Align(kRasSize, 8);
    const uint32_t palettesAt = headersAt + count * Align(kHdrSize, 8);
    uint32_t pixelsAt = Align(palettesAt + count * kPalSize, kPixelAlignment);

    Body body;
    std::vector<uint32_t> pixelOffsets, paletteOffsets;
    uint32_t end = pixelsAt;
    for (const TextureSpec& t : textures) {
        pixelOffsets.push_back(end);
        end = Align(end + static_cast<uint32_t>(t.pixels.size()), kPixelAlignment);
        paletteOffsets.push_back(end);
        if (!t.palette.empty()) end = Align(end + static_cast<uint32_t>(t.palette.size()), kPixelAlignment);
    }
    body.bytes.assign(end, 0);

    const auto textureAt = [&](uint32_t i) { return texturesAt + i * kTexSize; };
    body.bytes[0] = 6;  // the dictionary's object type
    body.Pointer(kDictTextureRing, count == 0 ? kDictTextureRing : textureAt(0) + kTexLink);
    body.Pointer(kDictTextureRing + 4, count == 0 ? kDictTextureRing : textureAt(count - 1) + kTexLink);
    for (uint32_t i = 0; i < count; ++i) {
        const TextureSpec& t = textures[i];
        const uint32_t tex = textureAt(i);
        const uint32_t ras = rastersAt + i * Align(kRasSize, 8);
        const uint32_t hdr = headersAt + i * Align(kHdrSize, 8);
        const uint32_t pal = palettesAt + i * kPalSize;
        body.Pointer(tex + kTexRaster, ras);
        body.Pointer(tex + kTexDictionary, 0);
        body.Pointer(tex + kTexLink, i + 1 < count ? textureAt(i + 1) + kTexLink : kDictTextureRing);
        body.Pointer(tex + kTexLink + 4, i > 0 ? textureAt(i - 1) + kTexLink : kDictTextureRing);
        std::memcpy(&body.bytes[tex + kTexName], t.name.c_str(), std::min<size_t>(t.name.size(), kNameSize - 1));
        std::memcpy(&body.bytes[tex + kTexMaskName], t.maskName.c_str(),
                    std::min<size_t>(t.maskName.size(), kNameSize - 1));
        body.Word(tex + kTexFilterAddressing, t.filterAddressing);
        body.Word(tex + kTexRefCount, 1);

        body.Pointer(ras, ras);  // a top-level raster is its own parent
        body.Word(ras + kRasWidth, static_cast<uint32_t>(t.width));
        body.Word(ras + kRasHeight, static_cast<uint32_t>(t.height));
        body.Word(ras + kRasDepth, static_cast<uint32_t>(t.depth));
        body.bytes[ras + kRasType] = t.rasterType;
        body.bytes[ras + kRasFormat] = t.rasterFormat;
        body.Pointer(ras + kExtTextureHeader, hdr);
        body.bytes[ras + kExtCompressed] = t.compressed;
        body.bytes[ras + kExtHasAlpha] = t.hasAlpha;
        body.bytes[ras + kExtLevels] = t.levels;

        body.Word(hdr + kHdrWidth, static_cast<uint32_t>(t.width));
        body.Word(hdr + kHdrHeight, static_cast<uint32_t>(t.height));
        body.Word(hdr + kHdrPitch, t.pitch);
        body.Word(hdr + kHdrFormat, t.deviceFormat);
        body.Pointer(hdr + kHdrData, pixelOffsets[i]);
        std::copy(t.pixels.begin(), t.pixels.end(), body.bytes.begin() + pixelOffsets[i]);

        if (!t.palette.empty()) {
            body.Pointer(ras + kExtPaletteHeader, pal);
            body.Word(pal + kPalSizeCode, t.palette.size() == 128 ? kPalette32 : kPalette256);
            body.Pointer(pal + kPalData, paletteOffsets[i]);
            std::copy(t.palette.begin(), t.palette.end(), body.bytes.begin() + paletteOffsets[i]);
        }
    }

    const uint32_t relocations = static_cast<uint32_t>(body.relocations.size());
    std::vector<uint8_t> payload(BodyStart(relocations), 0);
    std::memcpy(&payload[0], &relocations, 4);
    for (uint32_t i = 0; i < relocations; ++i) std::memcpy(&payload[4 + 4 * i], &body.relocations[i], 4);
    payload.insert(payload.end(), body.bytes.begin(), body.bytes.end());
    return payload;
}

}  // namespace itxd
