#pragma once

// The byte layout of an image texture dictionary: a relocation table, then a
// body holding the dictionary, texture, raster and device-header records as
// the console's 32-bit engine kept them, then the pixel data. Shared by the
// loader and the writer so that the two cannot drift apart.

#include <cstdint>

namespace itxd {

constexpr uint32_t kChunkType = 0xC4DD;
// The table (count and entries) is padded to a multiple of this many bytes.
constexpr uint32_t kTableAlignment = 128;
constexpr uint32_t kWordsPerTableBlock = kTableAlignment / 4;

// Where the body starts for n relocation entries.
constexpr uint64_t BodyStart(uint64_t relocationCount) {
    return kTableAlignment * ((relocationCount + 1 + kWordsPerTableBlock - 1) / kWordsPerTableBlock);
}

// Dictionary record.
constexpr uint32_t kDictTextureRing = 8;  // ring head: next, prev
constexpr uint32_t kDictSize = 24;
// Texture record.
constexpr uint32_t kTexRaster = 0;
constexpr uint32_t kTexDictionary = 4;
constexpr uint32_t kTexLink = 8;  // next, prev
constexpr uint32_t kTexName = 16;
constexpr uint32_t kTexMaskName = 48;
constexpr uint32_t kNameSize = 32;
constexpr uint32_t kTexFilterAddressing = 80;
constexpr uint32_t kTexRefCount = 84;
constexpr uint32_t kTexSize = 88;
// Raster record and its console extension.
constexpr uint32_t kRasWidth = 12;
constexpr uint32_t kRasHeight = 16;
constexpr uint32_t kRasDepth = 20;
constexpr uint32_t kRasType = 32;
constexpr uint32_t kRasFormat = 35;  // bits 8-15 of the format word
constexpr uint32_t kRasExtension = 52;
constexpr uint32_t kExtTextureHeader = kRasExtension + 0;
constexpr uint32_t kExtPaletteHeader = kRasExtension + 4;
constexpr uint32_t kExtCompressed = kRasExtension + 17;
constexpr uint32_t kExtHasAlpha = kRasExtension + 18;
constexpr uint32_t kExtLevels = kRasExtension + 19;
constexpr uint32_t kRasSize = kRasExtension + 24;
// Device texture header as stored: width, height, pitch, format, data.
constexpr uint32_t kHdrWidth = 0;
constexpr uint32_t kHdrHeight = 4;
constexpr uint32_t kHdrPitch = 8;
constexpr uint32_t kHdrFormat = 12;
constexpr uint32_t kHdrData = 16;
constexpr uint32_t kHdrSize = 20;
// Palette header as stored: size code, data.
constexpr uint32_t kPalSizeCode = 0;
constexpr uint32_t kPalData = 4;
constexpr uint32_t kPalSize = 8;
// Palette size codes and their entries.
constexpr uint32_t kPalette256 = 0;
constexpr uint32_t kPalette32 = 3;

}  // namespace itxd
