// The bumped texture of a bump-map material: its name and how it is built
// from the base and height textures.
#include <cstdint>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"

namespace {

constexpr int32_t bumpedNameLimit = 30;  // characters appended before the pair that may pass it

// A 32-bit image holding the raster's pixels, or null.
QvImage* ImageOfRaster(QvRaster* raster) {
    // The image is always 32 bits deep, whatever the raster's own format, so the later mask step
    // works on one layout. On failure the image is destroyed here and the caller has nothing to
    // free.
    QvImage* image = QvImageCreate(QvRasterGetWidth(raster), QvRasterGetHeight(raster), 32);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr || QvImageSetFromRaster(image, raster) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}

QvImage* OpaqueWhiteImage(int32_t width, int32_t height) {
    QvImage* image = QvImageCreate(width, height, 32);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Each row is found through the stride, since rows may be longer than width * 4 bytes. The
        // 64-bit product keeps the offset from overflowing an int.
        uint8_t* row = QvImageGetPixels(image) + static_cast<int64_t>(y) * QvImageGetStride(image);
        // Four bytes per pixel, all 0xFF, give white with full alpha whatever the channel order.
        for (int64_t x = 0; x < int64_t{width} * 4; ++x) row[x] = 0xFF;
    }
    return image;
}

// The base image with the heights as alpha, or null.
QvImage* MaskedImage(QvRaster* baseRaster, QvRaster* bumpRaster) {
    // Both images belong to this function; every exit frees them except the base it returns, which
    // the caller must destroy.
    QvImage* bump = ImageOfRaster(bumpRaster);
    if (bump == nullptr) return nullptr;
    QvImage* base = baseRaster != nullptr
                        ? ImageOfRaster(baseRaster)
                        : OpaqueWhiteImage(QvImageGetWidth(bump), QvImageGetHeight(bump));
    if (base == nullptr) {
        QvImageDestroy(bump);
        return nullptr;
    }
    // The bump image is the one that adapts: a 64x64 bump over a 256x128 base is resampled to
    // 256x128, and the base keeps its detail.
    if (QvImageGetWidth(bump) != QvImageGetWidth(base) || QvImageGetHeight(bump) != QvImageGetHeight(base)) {
        QvImage* resampled = QvImageCreateResample(bump, QvImageGetWidth(base), QvImageGetHeight(base));
        QvImageDestroy(bump);
        bump = resampled;
    }
    // A failed resample arrives here as null. The order matters: the mask must be made from the
    // bump image before it is applied to the base.
    if (bump == nullptr || QvImageMakeMask(bump) == nullptr || QvImageApplyMask(base, bump) == nullptr) {
        if (bump != nullptr) QvImageDestroy(bump);
        QvImageDestroy(base);
        return nullptr;
    }
    QvImageDestroy(bump);
    return base;
}

}  // namespace

void _qpMatFXGenBumpedTextureName(char name[32], const QvTexture* baseTexture, const QvTexture* bumpTexture) {
    // Without a base the bump name interleaves with itself.
    const char* first = (baseTexture != nullptr ? baseTexture : bumpTexture)->name;
    const char* second = bumpTexture->name;
    int32_t written = 0;
    // With "wall" and "bump" the result is "wbaulmlp"; once one name ends, the rest of the other
    // follows on. The limit is tested once per pass and a pass adds at most two characters, so the
    // terminator lands at index 31 at the latest.
    while (written < bumpedNameLimit && (*first != '\0' || *second != '\0')) {
        if (*first != '\0') name[written++] = *first++;
        if (*second != '\0') name[written++] = *second++;
    }
    name[written] = '\0';
}

QvTexture* _qpMatFXTextureMaskCreate(QvTexture* baseTexture, QvTexture* bumpTexture) {
    QVCHECK(bumpTexture != nullptr, nullptr);
    QvRaster* bumpRaster = QvTextureGetRaster(bumpTexture);
    QvRaster* baseRaster = baseTexture != nullptr ? QvTextureGetRaster(baseTexture) : nullptr;
    // A base texture without a raster is a failure; white is used only when no base texture is
    // given.
    QVCHECK(bumpRaster != nullptr && (baseTexture == nullptr || baseRaster != nullptr), nullptr);
    QvImage* image = MaskedImage(baseRaster, bumpRaster);
    if (image == nullptr) return nullptr;

    int32_t width = 0, height = 0, depth = 0, format = 0;
    // Mipmapping, filtering and addressing are copied from this texture, so the result samples
    // like the one it stands in for.
    QvTexture* colourSource = baseTexture != nullptr ? baseTexture : bumpTexture;
    QvTexture* texture = nullptr;
    if (QvImageFindRasterFormat(image, qvRASTERTYPETEXTURE, &width, &height, &depth, &format) != nullptr) {
        // Only one image is loaded into the raster, so a mipmapped source also requests automatic
        // generation of the smaller levels.
        if ((QvRasterGetFormat(QvTextureGetRaster(colourSource)) & qvRASTERFORMATMIPMAP) != 0)
            format |= qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP;
        QvRaster* raster = QvRasterCreate(width, height, depth, format);
        if (raster != nullptr && QvRasterSetFromImage(raster, image) != nullptr)
            texture = QvTextureCreate(raster);
        // Once a texture is created it holds the raster, so the raster is destroyed directly only
        // when no texture took it.
        if (texture == nullptr && raster != nullptr) QvRasterDestroy(raster);
    }
    QvImageDestroy(image);
    if (texture == nullptr) return nullptr;
    QvTextureSetFilterMode(texture, QvTextureGetFilterMode(colourSource));
    QvTextureSetAddressingU(texture, QvTextureGetAddressingU(colourSource));
    QvTextureSetAddressingV(texture, QvTextureGetAddressingV(colourSource));
    char name[32];
    _qpMatFXGenBumpedTextureName(name, baseTexture, bumpTexture);
    // The name is what lets a later request for the same pair find this texture in the dictionary.
    QvTextureSetName(texture, name);
    return texture;
}
