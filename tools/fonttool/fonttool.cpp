// Building a 2D bitmap font from a console font and writing it.
#include "tools/fonttool/fonttool.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfontwrite.h"

namespace fonttool {
namespace {

// Turns the glyphs of a console font into a texture of equal cells plus the metrics that refer to
// it. RepeatRows makes a taller copy of the source font, which can then go to BuildFont. BuildFont
// picks the usable codes, paints their cells into a locked raster, wraps that in a texture and
// points the font at both texture and glyphs. WriteFont builds such a font, keeps it alive while
// the toolkit writes it and then lets it go.
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kClear = 0x00FFFFFFu;
constexpr int32_t kMaxRowRepeat = 4;
constexpr int32_t kGap = 1;

// Answers the smallest power of two not below n: 144 gives 256, 128 stays 128, and anything up to
// 1 gives 1.
int32_t PowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

}  // namespace

BitmapFont::~BitmapFont() {
    if (texture != nullptr) QvTextureDestroy(texture);
}

bool RepeatRows(const ConsoleFont& source, int32_t rows, ConsoleFont* out, std::string* error) {
    if (rows < 1 || rows > kMaxRowRepeat) {
        *error = "a row repeat of " + std::to_string(rows) + " outside 1 to " + std::to_string(kMaxRowRepeat);
        return false;
    }
    if (source.height * rows > kMaxGlyphSide) {
        *error = "a cell " + std::to_string(source.height * rows) + " pixels tall, more than " +
                 std::to_string(kMaxGlyphSide);
        return false;
    }
    // Rows are padded to whole bytes: a width of 10 gives 17 / 8 = 2 bytes.
    const size_t rowBytes = static_cast<size_t>(source.width + 7) / 8;
    ConsoleFont repeated;
    repeated.width = source.width;
    repeated.height = source.height * rows;
    repeated.codes = source.codes;
    repeated.glyphs.reserve(source.glyphs.size());
    // One output glyph is made per source glyph, in the same order, so the copied code table still
    // points at the right ones.
    for (const std::vector<uint8_t>& glyph : source.glyphs) {
        std::vector<uint8_t>& tall = repeated.glyphs.emplace_back();
        tall.reserve(glyph.size() * static_cast<size_t>(rows));
        // Copies whole rows only; leftover bytes shorter than a row are dropped.
        for (size_t at = 0; at + rowBytes <= glyph.size(); at += rowBytes) {
            const auto row = glyph.begin() + static_cast<std::ptrdiff_t>(at);
            for (int32_t r = 0; r < rows; ++r)
                tall.insert(tall.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
        }
    }
    *out = std::move(repeated);
    return true;
}

std::unique_ptr<BitmapFont> BuildFont(const ConsoleFont& source, const char* name, int32_t baseline,
                                      std::string* error) {
    std::vector<std::pair<int32_t, uint32_t>> cells;  // code, source glyph
    for (int32_t code = kFirstCode; code <= kLastCode; ++code) {
        const auto found = source.codes.find(static_cast<uint32_t>(code));
        // A code whose glyph number lies past the glyph list is left out like one that is not
        // mapped at all.
        if (found != source.codes.end() && found->second < source.glyphs.size())
            cells.emplace_back(code, found->second);
    }
    if (cells.empty()) {
        *error = "the font has no printable ASCII glyph";
        return nullptr;
    }
    if (baseline < 0 || baseline >= source.height) {
        *error = "a baseline outside the " + std::to_string(source.height) + "-pixel cell";
        return nullptr;
    }
    const int32_t pitchX = source.width + kGap, pitchY = source.height + kGap;
    // Rounds up to whole rows. With all 95 codes of an 8 x 16 font there are 110 / 16 = 6 rows;
    // the pitches are 9 and 17, so 144 x 102 pixels become a 256 x 128 texture.
    const int32_t rows = (static_cast<int32_t>(cells.size()) + kCellsPerRow - 1) / kCellsPerRow;
    const int32_t width = PowerOfTwo(kCellsPerRow * pitchX), height = PowerOfTwo(rows * pitchY);

    auto built = std::make_unique<BitmapFont>();
    QvRaster* raster = QvRasterCreate(width, height, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    uint8_t* pixels = raster != nullptr ? QvRasterLock(raster, 0, qvRASTERLOCKWRITE) : nullptr;
    if (pixels == nullptr) {
        if (raster != nullptr) QvRasterDestroy(raster);
        *error = "the device gives no " + std::to_string(width) + " x " + std::to_string(height) + " texture";
        return nullptr;
    }
    const int32_t stride = QvRasterGetStride(raster);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) std::memcpy(pixels + y * stride + 4 * x, &kClear, 4);
    Qz2dFont& font = built->font;
    // -1 marks a code without a glyph; the loop below overwrites it for the codes that have one.
    for (int16_t& g : font.asciiMap) g = -1;
    // Sized once, up front: charMap will point into this vector, so it must not grow after that.
    built->glyphs.resize(cells.size());
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (size_t i = 0; i < cells.size(); ++i) {
        // Glyph 20 of an 8 x 16 font is in column 4 of row 1, so left is 36 and top is 17.
        const int32_t left = static_cast<int32_t>(i) % kCellsPerRow * pitchX;
        const int32_t top = static_cast<int32_t>(i) / kCellsPerRow * pitchY;
        for (int32_t y = 0; y < source.height; ++y)
            for (int32_t x = 0; x < source.width; ++x)
                if (source.Ink(cells[i].second, x, y))
                    std::memcpy(pixels + (top + y) * stride + 4 * (left + x), &kInk, 4);
        Qz2dFontChar& glyph = built->glyphs[i];
        // The pixel edges as the metrics read makes them texture coordinates.
        glyph.uv[0] = (static_cast<float>(left) + 0.5f) / w;
        glyph.uv[1] = (static_cast<float>(top) + 0.5f) / h;
        glyph.uv[2] = (static_cast<float>(left + source.width) + 0.5f) / w;
        glyph.uv[3] = (static_cast<float>(top + source.height) + 0.5f) / h;
        // Widths are in units of the cell height, so an 8 x 16 glyph is 0.5 wide; the baseline
        // below is scaled the same way, 4 pixels giving 0.25.
        glyph.width = static_cast<float>(source.width) / static_cast<float>(source.height);
        font.asciiMap[cells[i].first] = static_cast<int16_t>(i);
    }
    QvRasterUnlock(raster);
    built->texture = QvTextureCreate(raster);
    if (built->texture == nullptr) {
        // The destructor releases only a texture, and there is none yet, so the raster has to be
        // destroyed by hand.
        QvRasterDestroy(raster);
        *error = "the engine gives no texture";
        return nullptr;
    }
    QvTextureSetName(built->texture, name);
    // Done in a second loop because the texture is created only after the cells have been painted
    // and the raster unlocked.
    for (Qz2dFontChar& glyph : built->glyphs) glyph.texture = built->texture;
    font.isOutline = 0;
    font.height = static_cast<float>(source.height);
    font.baseline = static_cast<float>(baseline) / font.height;
    font.textures[0] = built->texture;
    font.charCount = static_cast<int32_t>(built->glyphs.size());
    font.charCapacity = font.charCount;
    font.charMap = built->glyphs.data();
    font.show = qz2dFontShowBitmap;
    return built;
}

bool WriteFont(const ConsoleFont& source, const char* name, int32_t baseline, std::string* error) {
    // The name serves both as the texture's name and as the name the font is written under. The
    // font is released on every way out, after the writer has returned.
    const std::unique_ptr<BitmapFont> font = BuildFont(source, name, baseline, error);
    if (font == nullptr) return false;
    if (!Qz2dFontWrite(&font->font, name, "png")) {
        *error = std::string("font ") + name + " cannot be written (see the report above)";
        return false;
    }
    return true;
}

}  // namespace fonttool
