// Writing a bitmap font as a metrics file and its texture as an image file.
#include "vandre/tool/2d/qz2dfontwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// Turns a bitmap font that draws from one texture into a text metrics file and an image of that
// texture. Qz2dFontWrite first tests that the font fits the format, then takes name and raster
// from the texture, builds both file names and writes the image before the metrics. The raster's
// size ties the two files together: glyph rectangles are turned back into pixels of the same
// raster that goes into the image.
constexpr int32_t kLineBuffer = 256;

// Both strings are passed for every format, so a message that names one file ends in a second %s,
// which the empty default fills.
void WriteError(const char* format, const char* name, const char* what = "") {
    QZ2DFONTFILEERROR("Qz2dFontWrite", format, name, what);
}

// A name the metrics line's "%31s" reads back whole.
bool TextureNameFits(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length >= static_cast<size_t>(qz2dFONTTEXNAME)) return false;
    // A %s conversion stops at white space, so a texture called "big font" would be read back as
    // "big".
    for (size_t i = 0; i < length; ++i)
        if (name[i] == ' ' || name[i] == '\t' || name[i] == '\n' || name[i] == '\r') return false;
    return true;
}

// Every glyph draws from the first texture, and the maps name glyphs the font holds.
bool OneTexture(const Qz2dFont* font) {
    for (int32_t t = 1; t < qz2dFONTTEXTURES; ++t)
        if (font->textures[t] != nullptr) return false;
    for (int32_t i = 0; i < font->charCount; ++i)
        if (font->charMap[i].texture != font->textures[0]) return false;
    // Negative entries pass, since they mark codes without a glyph and WriteMetrics skips them; a
    // charCount of 96 allows 0 to 95.
    for (int16_t g : font->asciiMap)
        if (g >= font->charCount) return false;
    for (int32_t i = 0; i < font->mapCount; ++i)
        if (font->codeMap[i] >= font->charCount) return false;
    return true;
}

// The read's texture coordinate of a pixel edge is (pixel + 0.5) / size.
long Pixel(float uv, int32_t size) { return std::lround(uv * static_cast<float>(size) - 0.5f); }

// The edges go out with x scaled by the width and y by the height: a left uv of 10.5 / 256 in a
// texture 256 wide gives 10.5 - 0.5 = 10. Five integers of at most 20 characters each fit the
// buffer, so the line is not cut short.
bool GlyphLine(void* fp, int32_t code, const Qz2dFontChar& glyph, int32_t width, int32_t height) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof line, "%d %ld %ld %ld %ld\n", code, Pixel(glyph.uv[0], width),
                  Pixel(glyph.uv[1], height), Pixel(glyph.uv[2], width), Pixel(glyph.uv[3], height));
    return QvFputs(line, fp) == std::strlen(line);
}

// The metrics file: format line, texture, baseline, then the glyphs by code.
bool WriteMetrics(const Qz2dFont* font, void* fp, const char* textureName, int32_t width, int32_t height) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof line, "METRICS1\n%s\n%ld\n", textureName, std::lround(font->baseline * font->height));
    if (QvFputs(line, fp) != std::strlen(line)) return false;
    for (int32_t code = 0; code < 128; ++code) {
        const int16_t g = font->asciiMap[code];
        if (g >= 0 && !GlyphLine(fp, code, font->charMap[g], width, height)) return false;
    }
    // codeMap starts at mapFirstCode, not at 0: with a first code of 160, entry 5 is written as
    // code 165.
    for (int32_t i = 0; i < font->mapCount; ++i) {
        const int16_t g = font->codeMap[i];
        if (g >= 0 && !GlyphLine(fp, font->mapFirstCode + i, font->charMap[g], width, height)) return false;
    }
    return true;
}

bool WriteTexture(QvRaster* raster, const char* fileName) {
    QvImage* image = QvImageCreate(raster->width, raster->height, 32);
    if (image == nullptr) return false;
    // The chain stops at the first step that fails, and the image is destroyed below in either
    // case; the raster stays with its texture.
    const bool written = QvImageAllocatePixels(image) != nullptr &&
                         QvImageSetFromRaster(image, raster) != nullptr &&
                         QvImageWrite(image, fileName) != nullptr;
    QvImageDestroy(image);
    return written;
}

// "<first font path entry><base><suffix>", or none.
char* PathFile(const char* base, const char* suffix) {
    const char* path = qz2dToolkitState.fontPath;
    const size_t prefix = std::strcspn(path, ";");
    // For "fonts/;data/", "text" and ".met" this is 6 + 4 + 4 + 1 = 15. No separator is put
    // between entry and base, so the entry has to end in its own. The caller frees the result.
    const size_t size = prefix + std::strlen(base) + std::strlen(suffix) + 1;
    auto* file = static_cast<char*>(QvMalloc(static_cast<uint32_t>(size), qz2dHINTCALL));
    if (file != nullptr) std::snprintf(file, size, "%.*s%s%s", static_cast<int>(prefix), path, base, suffix);
    return file;
}

}  // namespace

bool Qz2dFontWrite(const Qz2dFont* font, const char* name, const char* imageExtension) {
    QZ2DCHECK(font != nullptr && name != nullptr && imageExtension != nullptr, "font && name && imageExtension",
              false);
    QZ2DCHECK(qz2dToolkitState.fontPath != nullptr, "qz2dToolkitState.fontPath", false);
    QZ2DCHECK(!font->isOutline && font->textures[0] != nullptr && OneTexture(font), "one bitmap texture", false);
    QvTexture* texture = font->textures[0];
    QvRaster* raster = QvTextureGetRaster(texture);
    QZ2DCHECK(raster != nullptr && raster->width > 0 && raster->height > 0, "texture raster", false);
    const char* textureName = QvTextureGetName(texture);
    QZ2DCHECK(textureName != nullptr && TextureNameFits(textureName), "texture name", false);

    char extension[24];
    std::snprintf(extension, sizeof extension, ".%s", imageExtension);
    char* imageFile = PathFile(textureName, extension);
    char* metricsFile = PathFile(name, ".met");
    bool written = false;
    // If either name could not be allocated, neither file is touched and the result stays false.
    if (imageFile != nullptr && metricsFile != nullptr) {
        if (!WriteTexture(raster, imageFile)) {
            WriteError("Font %s: texture %s cannot be written.", metricsFile, imageFile);
        } else if (void* fp = QvFopen(metricsFile, "w")) {
            written = WriteMetrics(font, fp, textureName, raster->width, raster->height);
            QvFclose(fp);
            if (!written) WriteError("Font %s cannot be written.%s", metricsFile);
        } else {
            WriteError("Font %s cannot be created.%s", metricsFile);
        }
    }
    QvFree(imageFile);
    QvFree(metricsFile);
    return written;
}
