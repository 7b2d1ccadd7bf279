/*
 * Turns image files into textures and builds the lower mipmap levels of rasters. A read settles
 * the file names, loads the image and fits it to the wanted size, creates a raster, brings the
 * image to the raster's palette depth if it has one, gamma-corrects it and writes it. The
 * mipmapped read repeats the loading for each level, while the generator makes each level from the
 * one above it. Level images travel in fixed arrays whose unused slots are null, and the cleanup
 * relies on that. Images are owned here until written or destroyed, except one that a caller hands
 * to the generator.
 */
#include "vandre/src/qvtexread.h"

#include <cstring>

#include "vandre/driver/common/palquant.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

// "m" and one digit.
constexpr int32_t qvTEXTUREMIPMAPNAMECHARS = 2;
// Names are cut to one less than this.
constexpr int32_t nameLimit = 256;
// Room behind a name of the longest length: the mipmap name callback appends
// its suffix, the file search an extension ('.' and at most 18 characters).
constexpr int32_t nameBufferSize = nameLimit + 20;
// Level images handled in one read or generation.
constexpr int32_t maxMipLevels = 16;
// The device bit that lock mode 5 adds to a write lock.
constexpr int32_t levelWriteLock = qvRASTERLOCKWRITE | 0x04;

bool Palettised(int32_t format) {
    return (format & (qvRASTERFORMATPAL8 | qvRASTERFORMATPAL4)) != 0;
}

// Meant for formats that Palettised has accepted: any format without the 4-bit flag yields 8,
// including one with no palette at all.
int32_t LogPaletteSize(int32_t format) { return (format & qvRASTERFORMATPAL4) ? 4 : 8; }

// Copies a name into a name buffer, cut (and reported) at 255 characters. A
// null source gives an empty buffer.
void CopyName(char* buffer, const char* source) {
    if (source == nullptr) source = "";
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(nameLimit) && source[length] != '\0') ++length;
    // The scan stops at 256, so very long sources are not walked to their end. A name of 255
    // characters fits whole; one of 256 or more is cut to 255, and the report includes the first
    // character dropped.
    if (length >= static_cast<std::size_t>(nameLimit)) {
        QVERROR(qvCOREPLUGINID, E_QV_STRING_TRUNCATION, source, nameLimit, nameLimit - 1,
                source[nameLimit - 1]);
        length = nameLimit - 1;
    }
    std::memcpy(buffer, source, length);
    buffer[length] = '\0';
}

// The buffer must be one of nameBufferSize bytes that already holds a terminated name. The room
// left is computed from that size, so an extension that is too long is cut instead of running past
// the end.
void AppendExtension(char* buffer, const char* extension) {
    const std::size_t used = std::strlen(buffer);
    const std::size_t room = static_cast<std::size_t>(nameBufferSize) - 1 - used;
    std::strncat(buffer, extension, room);
}

// Both ends of the range are included, and a range with to below from does nothing. The slot
// holding keep is cleared without destroying the image, because that one belongs to the caller.
void DestroyImages(QvImage** images, int32_t from, int32_t to, const QvImage* keep) {
    for (int32_t i = from; i <= to; ++i) {
        if (images[i] != nullptr && images[i] != keep) QvImageDestroy(images[i]);
        images[i] = nullptr;
    }
}

// An image of the size and depth with its pixels, or null with nothing left.
QvImage* MakeImage(int32_t width, int32_t height, int32_t depth) {
    QvImage* image = QvImageCreate(width, height, depth);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}

// A palette that every image shares already: each image palettised at the
// first one's depth, with the first 2^logpalsize entries (at most as many
// as the palettes hold) equal.
bool PalettesAlreadyShared(QvImage** mipArray, int32_t totalMipLevels, int32_t logpalsize) {
    const QvImage* first = mipArray[0];
    if (first->palette == nullptr || (first->depth != 4 && first->depth != 8)) return false;
    // The smaller of the two depths bounds the comparison: 4-bit images checked for an 8-bit
    // palette compare 1 << 4 = 16 entries, which is all their palettes hold. A single palettised
    // image passes without any comparison.
    const int32_t entries = 1 << (first->depth < logpalsize ? first->depth : logpalsize);
    for (int32_t i = 1; i < totalMipLevels; ++i) {
        const QvImage* other = mipArray[i];
        if (other->palette == nullptr || other->depth != first->depth) return false;
        if (std::memcmp(other->palette, first->palette, sizeof(QvRGBA) * entries) != 0)
            return false;
    }
    return true;
}

// Every level image uses the shared palette, so one gamma correction of
// level 0 corrects them all and every level writes the same palette.
void SharePalette(QvImage** mipArray, int32_t totalMipLevels, QvRGBA* palette) {
    // The images go on using the caller's array, so it has to stay in scope until the last of them
    // has been written and destroyed.
    for (int32_t i = 0; i < totalMipLevels; ++i) QvImageSetPalette(mipArray[i], palette);
}

// Fills the raster from the gamma-corrected image, which goes either way;
// on failure the raster goes too.
bool SetRasterFromImage(QvRaster* raster, QvImage* image) {
    // Correction has to come before the raster is filled, since the raster takes the image as it
    // is at that moment. After a false result the caller must touch neither the raster nor the
    // image.
    QvImageGammaCorrect(image);
    const bool set = QvRasterSetFromImage(raster, image) != nullptr;
    if (!set) QvRasterDestroy(raster);
    QvImageDestroy(image);
    return set;
}

// A texture over the raster with the two names; when none can be made the
// raster is destroyed.
QvTexture* TextureOfRaster(QvRaster* raster, const char* name, const char* maskName) {
    QvTexture* texture = QvTextureCreate(raster);
    if (texture == nullptr) {
        QvRasterDestroy(raster);
        return nullptr;
    }
    // The texture gets the names the caller asked for, without the mipmap suffix or file extension
    // that were used to find the files. A missing mask name is stored as an empty string.
    QvTextureSetName(texture, name);
    QvTextureSetMaskName(texture, maskName != nullptr ? maskName : "");
    return texture;
}

}  // namespace

// ---------------------------------------------------------------- palettes

bool PalettizeImage(QvImage** image, int32_t depth) {
    // Replaces *image with a palettised image of the same size and destroys the old one. On any
    // failure *image is left as it was and still belongs to the caller.
    QVASSERT((depth == 4) || (depth == 8));
    if (image == nullptr || *image == nullptr || (depth != 4 && depth != 8)) return false;
    QvImage* old = *image;

    QvPalQuant state;
    if (!QvPalQuantInit(&state)) return false;
    QvPalQuantAddImage(&state, old, 1.0f);
    QvRGBA palette[256];
    // The limit is 16 colours for depth 4 and 256 for depth 8, so the local array holds either.
    QvPalQuantResolvePalette(palette, 1 << depth, &state);

    QvImage* fresh = MakeImage(old->width, old->height, depth);
    if (fresh == nullptr) {
        QvPalQuantTerm(&state);
        return false;
    }
    // Matching reads both the old image and the quantiser's state, so it has to come before the
    // old image is destroyed and the state is ended.
    QvPalQuantMatchImage(fresh->cpPixels, fresh->stride, depth, 0, &state, old);
    std::memcpy(fresh->palette, palette, sizeof(QvRGBA) * (1u << depth));
    QvImageDestroy(old);
    *image = fresh;
    QvPalQuantTerm(&state);
    return true;
}

bool PalettizeMipmaps(QvRGBA* palette, QvImage* keep, QvImage** mipArray, int32_t totalMipLevels,
                      int32_t logpalsize) {
    // Gives all levels one common palette, written to palette, which needs room for 256 entries.
    // Each slot of mipArray is replaced by a new image and the old one destroyed, unless it is
    // keep, which the caller still owns. If this fails halfway, the earlier slots hold new images
    // and the rest still hold the old ones, so every slot remains valid to destroy.
    QVASSERT(mipArray);
    QVASSERT(totalMipLevels > 0);
    QVASSERT((logpalsize == 4) || (logpalsize == 8));
    if (palette == nullptr || mipArray == nullptr || totalMipLevels <= 0 ||
        totalMipLevels > maxMipLevels || (logpalsize != 4 && logpalsize != 8))
        return false;

    // Images that already agree are left untouched, which avoids a second quantisation. Only their
    // palette is copied out, 16 entries for 4-bit images and 256 for 8-bit ones.
    if (PalettesAlreadyShared(mipArray, totalMipLevels, logpalsize)) {
        std::memcpy(palette, mipArray[0]->palette, sizeof(QvRGBA) * (1u << mipArray[0]->depth));
        return true;
    }

    QvPalQuant state;
    if (!QvPalQuantInit(&state)) return false;
    // Every level is added before the palette is resolved. Resolving level by level would give
    // each its own colours, and the levels could not then share one palette.
    for (int32_t i = 0; i < totalMipLevels; ++i) QvPalQuantAddImage(&state, mipArray[i], 1.0f);
    QvPalQuantResolvePalette(palette, 1 << logpalsize, &state);

    for (int32_t i = 0; i < totalMipLevels; ++i) {
        QvImage* level = mipArray[i];
        QvImage* fresh = MakeImage(level->width, level->height, logpalsize);
        if (fresh == nullptr) {
            QvPalQuantTerm(&state);
            return false;
        }
        QvPalQuantMatchImage(fresh->cpPixels, fresh->stride, logpalsize, 0, &state, level);
        QvImageSetPalette(fresh, palette);
        // The old level can go only now, after the match has read its pixels.
        if (level != keep) QvImageDestroy(level);
        mipArray[i] = fresh;
    }
    QvPalQuantTerm(&state);
    return true;
}

// ---------------------------------------------------------------- reading

QvImage* TextureImageReadAndSize(const char* name, const char* maskName, int32_t rasterFlags,
                                 int32_t* width, int32_t* height, int32_t* depth,
                                 int32_t* format) {
    // Width and height work in both directions. If either is zero on entry, all four values are
    // filled in with the raster format found for the image; if both are set, the image is fitted
    // to them and the four are left alone. The caller owns the returned image.
    QVASSERT(name);
    QVASSERT(width && height && depth && format);
    if (name == nullptr || width == nullptr || height == nullptr || depth == nullptr ||
        format == nullptr)
        return nullptr;

    char nameBuffer[nameBufferSize];
    char maskBuffer[nameBufferSize];
    CopyName(nameBuffer, name);
    // The search takes the name without an extension and gives the one to add; when it finds none,
    // the name is tried as it stands.
    if (const char* extension = QvImageFindFileType(nameBuffer))
        AppendExtension(nameBuffer, extension);
    maskBuffer[0] = '\0';
    // Without a mask name the mask buffer stays empty, and no file search is made for it.
    if (maskName != nullptr && maskName[0] != '\0') {
        CopyName(maskBuffer, maskName);
        if (const char* extension = QvImageFindFileType(maskBuffer))
            AppendExtension(maskBuffer, extension);
    }

    QvImage* image = QvImageReadMaskedImage(nameBuffer, maskBuffer);
    if (image == nullptr) return nullptr;

    if (*width == 0 || *height == 0) {
        if (QvImageFindRasterFormat(image, rasterFlags, width, height, depth, format) == nullptr) {
            QvImageDestroy(image);
            QVERROR(qvCOREPLUGINID, E_QV_INVIMAGEFORMAT);
            return nullptr;
        }
    }
    // An image that already has the right size is returned at the depth it was read with, with no
    // conversion at all.
    if (image->width == *width && image->height == *height) return image;
    if (*width <= 0 || *height <= 0) {
        QvImageDestroy(image);
        return nullptr;
    }

    // Fit it: resample at 32 bits, then back to the palette depth it had.
    const int32_t readDepth = image->depth;
    // Palette indices cannot be blended, so the pixels are expanded to real colours first. An
    // 8-bit image of 100 by 60 wanted at 128 by 64 is copied to 32 bits, resampled to 128 by 64
    // and then quantised to 8 bits again.
    if (readDepth != 32) {
        QvImage* expanded = MakeImage(image->width, image->height, 32);
        if (expanded == nullptr || QvImageCopy(expanded, image) == nullptr) {
            if (expanded != nullptr) QvImageDestroy(expanded);
            QvImageDestroy(image);
            return nullptr;
        }
        QvImageDestroy(image);
        image = expanded;
    }
    QvImage* fitted = MakeImage(*width, *height, 32);
    // The null test comes first, so the resampling never runs without a target; either failure
    // ends with both images destroyed.
    if (fitted == nullptr || QvImageResample(fitted, image) == nullptr) {
        if (fitted != nullptr) QvImageDestroy(fitted);
        QvImageDestroy(image);
        return nullptr;
    }
    QvImageDestroy(image);
    // Only 4- and 8-bit sources are converted back. An image read at another depth, such as 16 or
    // 24, stays at 32 bits once it has been resized.
    if (readDepth == 4 || readDepth == 8) PalettizeImage(&fitted, readDepth);
    return fitted;
}

// Reads one image into a raster without mipmap levels. The names are copied first because the name
// callback edits its buffers in place.
QvTexture* TextureDefaultNormalRead(const char* name, const char* maskName) {
    char nameBuffer[nameBufferSize];
    char maskBuffer[nameBufferSize];
    CopyName(nameBuffer, name);
    CopyName(maskBuffer, maskName);
    QvTextureGenerateMipmapName(nameBuffer, maskBuffer, 0, qvRASTERTYPETEXTURE);

    // Zero sizes ask TextureImageReadAndSize to choose the size, depth and format, which the
    // raster is then created with.
    int32_t width = 0, height = 0, depth = 0, format = 0;
    QvImage* image = TextureImageReadAndSize(nameBuffer, maskBuffer, qvRASTERTYPETEXTURE, &width,
                                             &height, &depth, &format);
    if (image == nullptr) return nullptr;
    QvRaster* raster = QvRasterCreate(width, height, depth, format);
    if (raster == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }

    QvRGBA palette[256];
    if (Palettised(format)) {
        PalettizeMipmaps(palette, nullptr, &image, 1, LogPaletteSize(format));
        QvImageSetPalette(image, palette);
    }
    // On failure the helper has already destroyed both the raster and the image, so there is
    // nothing left to clean up.
    if (!SetRasterFromImage(raster, image)) return nullptr;

    return TextureOfRaster(raster, name, maskName);
}

// Takes one of three paths, depending on the raster it gets: the device derives the lower levels,
// every level is read from its own file, or only level 0 is stored.
QvTexture* TextureDefaultMipmapRead(const char* name, const char* maskName) {
    char nameBuffer[nameBufferSize];
    char maskBuffer[nameBufferSize];
    CopyName(nameBuffer, name);
    CopyName(maskBuffer, maskName);
    int32_t flags = qvRASTERTYPETEXTURE;
    // The automatic flag is only ever added together with the mipmap flag.
    if (QvTextureGetMipmapping()) {
        flags |= qvRASTERFORMATMIPMAP;
        if (QvTextureGetAutoMipmapping()) flags |= qvRASTERFORMATAUTOMIPMAP;
    }
    QvTextureGenerateMipmapName(nameBuffer, maskBuffer, 0, flags);

    QvImage* levels[maxMipLevels] = {};
    int32_t width = 0, height = 0, depth = 0, format = 0;
    levels[0] = TextureImageReadAndSize(nameBuffer, maskBuffer, flags, &width, &height, &depth,
                                        &format);
    if (levels[0] == nullptr) return nullptr;
    QvRaster* raster = QvRasterCreate(width, height, depth, format);
    if (raster == nullptr) {
        QvImageDestroy(levels[0]);
        return nullptr;
    }

    // The created raster is asked for its format, so the path taken follows what the raster
    // reports and not merely what was requested.
    const int32_t rasterFormat = QvRasterGetFormat(raster);
    if ((rasterFormat & qvRASTERFORMATMIPMAP) && (rasterFormat & qvRASTERFORMATAUTOMIPMAP)) {
        // The device makes the lower levels once level 0 is written.
        if (QvRasterSetFromImage(raster, levels[0]) == nullptr) {
            QvRasterDestroy(raster);
            QvImageDestroy(levels[0]);
            return nullptr;
        }
        QvImageDestroy(levels[0]);
    } else if (rasterFormat & qvRASTERFORMATMIPMAP) {
        int32_t count = QvRasterGetNumLevels(raster);
        // The levels array has 16 slots, so any further levels the raster has are neither read nor
        // written.
        if (count > maxMipLevels) count = maxMipLevels;
        if (count < 1) {
            QvRasterDestroy(raster);
            QvImageDestroy(levels[0]);
            return nullptr;
        }
        for (int32_t i = 1; i < count; ++i) {
            // The buffers are filled from the original names for every level, because the suffix
            // is appended in place. Otherwise level 2 of "brick" would be looked for as
            // "brickm1m2" instead of "brickm2".
            CopyName(nameBuffer, name);
            CopyName(maskBuffer, maskName);
            QvTextureGenerateMipmapName(nameBuffer, maskBuffer, static_cast<uint8_t>(i), flags);

            int32_t levelWidth = 0, levelHeight = 0, levelDepth = 0, levelFormat = 0;
            // This lock is taken only to learn the level's dimensions, which are read while it is
            // held. It is released before the file is loaded, and the level is locked again later
            // for writing.
            if (QvRasterLock(raster, i, levelWriteLock) != nullptr) {
                levelWidth = QvRasterGetWidth(raster);
                levelHeight = QvRasterGetHeight(raster);
                levelDepth = QvRasterGetDepth(raster);
                levelFormat = QvRasterGetFormat(raster) | QvRasterGetType(raster);
                QvRasterUnlock(raster);
            }
            // A level the device would not lock has no size: the read fails.
            if (levelWidth > 0 && levelHeight > 0)
                levels[i] = TextureImageReadAndSize(nameBuffer, maskBuffer, flags, &levelWidth,
                                                    &levelHeight, &levelDepth, &levelFormat);
            if (levels[i] == nullptr) {
                // Slot i is null here, so the images to release are those of levels 0 to i - 1.
                DestroyImages(levels, 0, i - 1, nullptr);
                QvRasterDestroy(raster);
                return nullptr;
            }
        }

        QvRGBA palette[256];
        if (Palettised(rasterFormat)) {
            PalettizeMipmaps(palette, nullptr, levels, count, LogPaletteSize(rasterFormat));
            SharePalette(levels, count, palette);
            QvImageGammaCorrect(levels[0]);
        } else {
            // Without a palette each level holds its own colours, so each one needs its own
            // correction.
            for (int32_t i = 0; i < count; ++i) QvImageGammaCorrect(levels[i]);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (QvRasterLock(raster, i, levelWriteLock) != nullptr) {
                const bool written = QvRasterSetFromImage(raster, levels[i]) != nullptr;
                QvRasterUnlock(raster);
                if (!written) {
                    // Levels below i have already been written and destroyed, so the cleanup
                    // starts at the current one.
                    DestroyImages(levels, i, count - 1, nullptr);
                    QvRasterDestroy(raster);
                    return nullptr;
                }
            }
            QvImageDestroy(levels[i]);
            levels[i] = nullptr;
        }
    } else {
        // Reached when the raster has no mipmap levels, even if they were requested. Only slot 0
        // is filled at this point, and the helper consumes it.
        if (!SetRasterFromImage(raster, levels[0])) return nullptr;
    }

    return TextureOfRaster(raster, name, maskName);
}

QvTexture* TextureDefaultRead(const char* name, const char* maskName) {
    if (QvTextureGetMipmapping()) return TextureDefaultMipmapRead(name, maskName);
    return TextureDefaultNormalRead(name, maskName);
}

// ---------------------------------------------------------------- mipmap names

char CalculateIndexCharacter(int32_t mipLevel) {
    static const char digits[] = "0123456789abcdef";
    if (mipLevel < 1 || mipLevel > 15) return 0;
    return digits[mipLevel];
}

// Appends the suffix in place, so each buffer needs two spare characters: "brick" at level 11
// becomes "brickmb", while level 0 keeps its plain name. An empty mask name stays empty, because a
// bare suffix would look like the name of a real mask file.
bool TextureDefaultMipmapName(char* name, char* maskName, uint8_t mipLevel, int32_t /*format*/) {
    const char digit = CalculateIndexCharacter(mipLevel);
    if (digit == 0) return true;
    const char suffix[qvTEXTUREMIPMAPNAMECHARS + 1] = {'m', digit, '\0'};
    if (name != nullptr) std::strcat(name, suffix);
    if (maskName != nullptr && maskName[0] != '\0') std::strcat(maskName, suffix);
    return true;
}

// ---------------------------------------------------------------- mipmap generation

QvRaster* TextureRasterDefaultBuildMipmaps(QvRaster* raster, QvImage* image) {
    // Writes level 0 and all lower levels of the raster, starting from image or, when image is
    // null, from the raster's own contents. Returns the raster on success and null on failure; in
    // either case the raster and image still belong to the caller.
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    QVASSERT(QvRasterGetFormat(raster) & qvRASTERFORMATMIPMAP);

    const int32_t width = QvRasterGetWidth(raster);
    const int32_t height = QvRasterGetHeight(raster);
    QvImage* levels[maxMipLevels] = {};

    if (image == nullptr) {
        levels[0] = MakeImage(width, height, 32);
        if (levels[0] == nullptr) return nullptr;
        if (QvImageSetFromRaster(levels[0], raster) == nullptr) {
            QvImageDestroy(levels[0]);
            return nullptr;
        }
    } else if (image->depth == 32) {
        // A 32-bit image is used directly, not copied. From here on image is passed as the one to
        // keep, so that no cleanup destroys it.
        levels[0] = image;
    } else {
        // Other depths are expanded into a private 32-bit copy, since the lower levels are made by
        // resampling.
        levels[0] = MakeImage(image->width, image->height, 32);
        if (levels[0] == nullptr) return nullptr;
        if (QvImageCopy(levels[0], image) == nullptr) {
            QvImageDestroy(levels[0]);
            return nullptr;
        }
    }

    // While the flag is set the lower levels cannot be locked for writing.
    const uint8_t autoBit = static_cast<uint8_t>(qvRASTERFORMATAUTOMIPMAP >> 8);
    const bool wasAutomatic = (raster->cFormat & autoBit) != 0;
    raster->cFormat = static_cast<uint8_t>(raster->cFormat & ~autoBit);
    // Every exit after the flag has been cleared must call this, or the raster would lose its
    // automatic setting.
    auto restore = [&]() {
        if (wasAutomatic) raster->cFormat = static_cast<uint8_t>(raster->cFormat | autoBit);
    };

    int32_t count = QvRasterGetNumLevels(raster);
    if (count > maxMipLevels) count = maxMipLevels;
    if (count < 1) {
        DestroyImages(levels, 0, 0, image);
        restore();
        return nullptr;
    }
    for (int32_t i = 1; i < count; ++i) {
        // The read lock is held while the level's width and height are asked for, as these
        // describe the locked level.
        if (QvRasterLock(raster, i, qvRASTERLOCKREAD) != nullptr) {
            // Each level is resampled from the one just above it, not from level 0: a 256-wide
            // image gives 128, and the 64-wide level is made from that 128. The loop must
            // therefore run upwards, and a missing level ends the build.
            levels[i] = QvImageCreateResample(levels[i - 1], QvRasterGetWidth(raster),
                                              QvRasterGetHeight(raster));
            QvRasterUnlock(raster);
        }
        if (levels[i] == nullptr) {
            DestroyImages(levels, 0, i - 1, image);
            restore();
            return nullptr;
        }
    }

    const int32_t format = QvRasterGetFormat(raster);
    QvRGBA palette[256];
    if (Palettised(format)) {
        // After this, slot 0 holds a new palettised image even where it held the caller's, so the
        // later correction and cleanup work on the new one.
        if (!PalettizeMipmaps(palette, image, levels, count, LogPaletteSize(format))) {
            DestroyImages(levels, 0, count - 1, image);
            restore();
            return nullptr;
        }
        SharePalette(levels, count, palette);
        QvImageGammaCorrect(levels[0]);
    } else {
        // When the caller's 32-bit image is still in slot 0, the correction is applied to that
        // image itself.
        for (int32_t i = 0; i < count; ++i) QvImageGammaCorrect(levels[i]);
    }

    // Level 0 is written again along with the others, so that it carries the same correction and,
    // for palettised formats, the same palette as the levels below it.
    for (int32_t i = 0; i < count; ++i) {
        if (QvRasterLock(raster, i, levelWriteLock) != nullptr) {
            QvRasterSetFromImage(raster, levels[i]);
            QvRasterUnlock(raster);
        }
        if (levels[i] != image) QvImageDestroy(levels[i]);
        levels[i] = nullptr;
    }
    // The flag returns only after the last level is written, since it would have blocked the write
    // locks above.
    restore();
    return raster;
}
