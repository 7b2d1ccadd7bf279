// Raster pixel and palette locks: the linear copy of a swizzled level, the
// saved size of a locked top raster, and the write-back on unlock.
#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrasterimpl.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

// The top raster's size while one of its levels is locked.
constexpr int32_t savedWidthWord = 0;
// Both words index the top raster's deviceData. LockTexture writes them before it changes the
// raster's size and the unlock reads them back, so nothing else may use these two words while a
// texture level is locked.
constexpr int32_t savedHeightWord = 1;

constexpr uint32_t lockReadOnly = gfx::D3DLOCK_READONLY;
constexpr uint32_t lockNoOverwrite = gfx::D3DLOCK_NOOVERWRITE;
constexpr uint32_t lockTiled = gfx::D3DLOCK_TILED;
constexpr uint32_t copyHint = qvMEMHINTOBJECT | static_cast<uint32_t>(qvDEVICEPLUGINID);

// Whole bytes only: a depth of 16 gives 2 and 32 gives 4.
uint32_t BytesPerPixel(const QvRaster* raster) { return static_cast<uint32_t>(raster->depth) / 8; }

void LockRequestError() { QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERLOCKREQ); }

// A sub-raster must lie inside its top raster, so that its pixel pointer
// stays inside the top raster's pixels.
bool InsideParent(const QvRaster* raster, const QvRaster* top) {
    if (raster == top) return true;
    // The sums are made in 64 bits, so a large offset plus a width cannot wrap past the test.
    // Touching the edge is allowed: in a top raster 128 wide, a width of 32 fits at offset 96 but
    // not at 97.
    return raster->offsetX >= 0 && raster->offsetY >= 0 && raster->width >= 0 &&
           raster->height >= 0 && int64_t{raster->offsetX} + raster->width <= top->width &&
           int64_t{raster->offsetY} + raster->height <= top->height;
}

// Steps down whole rows by the pitch, then across by pixels. With a pitch of 512 and 4 bytes per
// pixel, offset (8, 4) lands at 4 * 512 + 8 * 4 = 2080 bytes.
uint8_t* Offset(uint8_t* base, const QvRaster* raster, uint32_t pitch) {
    return base + static_cast<uint64_t>(raster->offsetY) * pitch +
           static_cast<uint64_t>(raster->offsetX) * BytesPerPixel(raster);
}

// Linear rasters and surfaces: the device's pixels in place.
bool LockInPlace(QvRaster* raster, QvRaster* top, QvXboxRasterExt* ext, uint32_t level,
                 uint32_t mode, uint8_t** pixels) {
    const uint8_t type = top->cType & qvRASTERTYPEMASK;
    const bool writes = (mode & qvRASTERLOCKWRITE) != 0;
    gfx::D3DLOCKED_RECT locked{};
    if (type == qvRASTERTYPENORMAL) {
        QVCHECK(0 == level, false);
        // The write bit decides alone: a lock for both reading and writing gets no flags, just
        // like one for writing only.
        const uint32_t flags = writes ? 0 : lockReadOnly | lockNoOverwrite;
        if (gfx::D3DTexture_LockRect(static_cast<gfx::D3DTexture*>(ext->resource), 0, &locked,
                                     nullptr, flags) != gfx::D3D_OK)
            return false;
        ext->lockedMipLevel = 0;
    } else {
        auto* surface = static_cast<gfx::D3DSurface*>(ext->resource);
        uint32_t flags = 0;
        if (surface == _QvXbDeviceGlobals.defaultColourSurface ||
            surface == _QvXbDeviceGlobals.defaultDepthSurface)
            flags |= lockTiled;
        if ((mode & qvRASTERLOCKREAD) && !writes) flags |= lockReadOnly;
        // A camera raster borrows the back buffer whatever its own size:
        // its pixels must fit inside the surface.
        gfx::D3DSURFACE_DESC desc{};
        // The test uses the surface's real size, not the top raster's. On a surface 640 wide, a
        // raster 64 wide at offset 600 would end at 664 and is refused before the device is
        // locked.
        if (gfx::D3DSurface_GetDesc(surface, &desc) != gfx::D3D_OK ||
            int64_t{raster->offsetX} + raster->width > desc.Width ||
            int64_t{raster->offsetY} + raster->height > desc.Height) {
            LockRequestError();
            return false;
        }
        if (gfx::D3DSurface_LockRect(surface, &locked, nullptr, flags) != gfx::D3D_OK) return false;
    }
    ext->lockedBits = static_cast<uint8_t*>(locked.pBits);
    // Rows are as far apart as the device says, which can be more than width times bytes per
    // pixel, so callers must step by the stride.
    raster->stride = locked.Pitch;
    *pixels = Offset(static_cast<uint8_t*>(locked.pBits), raster, static_cast<uint32_t>(locked.Pitch));
    return true;
}

// Allocates the linear copy first, then locks the device, and changes the raster and its extension
// only once both have worked. A failure therefore leaves no state to undo beyond the copy itself.
bool LockTexture(QvRaster* raster, QvRaster* top, QvXboxRasterExt* ext, uint32_t level,
                 uint32_t mode, uint8_t** pixels) {
    const bool writes = (mode & qvRASTERLOCKWRITE) != 0;
    const bool raw = (mode & qvXBRASTERLOCKRAW) != 0;
    const bool compressed = ext->compressed != 0;
    uint32_t flags = 0;
    if (!writes) {
        flags = lockReadOnly;
        if ((top->cType & qvRASTERTYPEMASK) == qvRASTERTYPETEXTURE) flags |= lockNoOverwrite;
    }
    // A sub-raster's pixels are a window of level 0's copy.
    if (raster != top && (compressed || raw)) {
        // An offset in pixels has no meaning in these bytes: raw levels are in the device's
        // swizzled order and compressed ones are stored in blocks of 4 by 4 pixels. Only the
        // linear copy can be windowed.
        LockRequestError();
        return false;
    }
    // The top raster still has its full size here, because the caller refuses a raster that is
    // already locked. That size is what the level's sides are worked out from.
    const uint32_t levelWidth = gfx::LevelSide(static_cast<uint32_t>(top->width), level);
    const uint32_t levelHeight = gfx::LevelSide(static_cast<uint32_t>(top->height), level);
    uint64_t pitch;
    if (compressed) {
        // The pitch of a compressed level is one row of blocks. A level 64 wide has 16 blocks, so
        // 128 bytes for DXT1 and 256 for the other formats; a level narrower than 4 still takes
        // one block.
        const uint64_t blocks = levelWidth / 4 > 0 ? levelWidth / 4 : 1;
        pitch = blocks * (ext->compressed == gfx::D3DFMT_DXT1 ? 8 : 16);
    } else {
        pitch = uint64_t{levelWidth} * BytesPerPixel(top);
    }
    // Stays null for compressed and raw locks, and the code below reads that as "hand out the
    // device's own bytes".
    uint8_t* copy = nullptr;
    if (!compressed && !raw) {
        // The size is kept in 64 bits and checked before it is narrowed for the allocator, so an
        // oversized level fails as out of memory instead of getting a short block.
        const uint64_t bytes = pitch * levelHeight;
        copy = bytes <= UINT32_MAX ? static_cast<uint8_t*>(QvMalloc(static_cast<uint32_t>(bytes), copyHint))
                                   : nullptr;
        if (copy == nullptr) {
            QVERROR(qvDEVICEPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes < INT32_MAX ? bytes : INT32_MAX));
            return false;
        }
    }
    gfx::D3DLOCKED_RECT locked{};
    const gfx::HRESULT result =
        ext->cube ? gfx::D3DCubeTexture_LockRect(static_cast<gfx::D3DCubeTexture*>(ext->resource),
                                                 ext->face, level, &locked, nullptr, flags)
                  : gfx::D3DTexture_LockRect(static_cast<gfx::D3DTexture*>(ext->resource), level,
                                             &locked, nullptr, flags);
    if (result != gfx::D3D_OK) {
        // The extension does not hold the copy yet, so it must be freed here or it would be lost.
        if (copy != nullptr) QvFree(copy);
        return false;
    }
    ext->lockedBits = static_cast<uint8_t*>(locked.pBits);
    // From here the extension owns the copy, and the unlock frees it.
    ext->pixelCopy = copy;
    // Saved for a sub-raster's lock too, so that whichever raster is
    // unlocked restores the top raster's true size.
    top->deviceData[savedWidthWord] = static_cast<uint32_t>(top->width);
    top->deviceData[savedHeightWord] = static_cast<uint32_t>(top->height);
    if (raster != top) {
        *pixels = Offset(copy, raster, static_cast<uint32_t>(pitch));
    } else {
        // While a level is locked the top raster shows that level's size: level 2 of a 256 by 128
        // raster reads as 64 by 32. A sub-raster keeps its own size, and its lock leaves the top
        // raster's size alone.
        top->width = static_cast<int32_t>(levelWidth);
        top->height = static_cast<int32_t>(levelHeight);
        *pixels = copy != nullptr ? copy : ext->lockedBits;
    }
    // This is the pitch of the linear copy or of the packed level, not the one the device
    // returned.
    raster->stride = static_cast<int32_t>(pitch);
    ext->lockedMipLevel = static_cast<uint8_t>(level);
    // Without the read bit the copy is not filled from the device, yet the unlock of a write lock
    // stores the whole level. A caller that changes only some of the pixels must therefore ask for
    // reading too.
    if ((mode & qvRASTERLOCKREAD) && copy != nullptr)
        gfx::XGUnswizzleRect(ext->lockedBits, levelWidth, levelHeight, nullptr, copy,
                             static_cast<uint32_t>(pitch), nullptr, BytesPerPixel(top));
    return true;
}

}  // namespace

bool _qvXbRasterLock(void* out, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr || raster->parent == nullptr) return false;
    QvRaster* parentRaster = raster->parent;
    QvXboxRasterExt* rasExt = QvXboxRasterGetExtension(parentRaster);
    // The low byte of the number is the mode and the next byte the level: 0x0208 asks for level 2
    // with the raw bit.
    const uint32_t mipLevel = (static_cast<uint32_t>(number) >> 8) & 0xFF;
    const uint32_t mode = static_cast<uint32_t>(number) & 0xFF;
    QVCHECK(NULL != rasExt, false);
    QVCHECK(!((parentRaster != raster) && (0 != mipLevel)), false);
    // A lock marks the top raster as well, so a top raster and all its sub-rasters share one pixel
    // lock at a time.
    QVCHECK(!(qvRASTERPIXELLOCKED & (parentRaster->privateFlags)), false);
    if (rasExt->resource == nullptr || !InsideParent(raster, parentRaster)) {
        LockRequestError();
        return false;
    }
    // The level count is a byte, so the highest level that passes is 254 and a locked level can
    // never equal the unlocked mark 0xFF.
    if (mipLevel >= rasExt->levels) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERMIPLEVEL);
        return false;
    }

    uint8_t* pixels = nullptr;
    bool locked;
    switch (parentRaster->cType & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA:
            locked = LockInPlace(raster, parentRaster, rasExt, mipLevel, mode, &pixels);
            break;
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE:
            locked = LockTexture(raster, parentRaster, rasExt, mipLevel, mode, &pixels);
            break;
        default:
            LockRequestError();
            return false;
    }
    if (!locked) return false;

    uint8_t bits = 0;
    if (mode & qvRASTERLOCKREAD) bits |= qvRASTERPIXELLOCKEDREAD;
    if (mode & qvRASTERLOCKWRITE) bits |= qvRASTERPIXELLOCKEDWRITE;
    if (mode & qvXBRASTERLOCKRAW) bits |= qvXBRASTERLOCKEDRAW;
    // Set only after the lock has worked. The raster's own bits let the unlock accept it, and the
    // top raster's bits block a second lock.
    raster->privateFlags |= bits;
    parentRaster->privateFlags |= bits;
    raster->pixels = pixels;
    *static_cast<uint8_t**>(out) = pixels;
    return true;
}

bool _qvXbRasterUnlock(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr || raster->parent == nullptr ||
        !(raster->privateFlags & qvRASTERPIXELLOCKED))
        return false;
    QvRaster* top = raster->parent;
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(top);
    if (ext == nullptr) return false;
    const uint8_t clearBits = qvRASTERPIXELLOCKED | qvXBRASTERLOCKEDRAW;

    switch (top->cType & qvRASTERTYPEMASK) {
        case qvRASTERTYPENORMAL:
        case qvRASTERTYPEZBUFFER:
        case qvRASTERTYPECAMERA:
            if ((top->cType & qvRASTERTYPEMASK) != qvRASTERTYPENORMAL) ext->lockedBits = nullptr;
            break;
        case qvRASTERTYPETEXTURE:
        case qvRASTERTYPECAMERATEXTURE: {
            // These are read before the bits and the locked level are reset below.
            const bool raw = (raster->privateFlags & qvXBRASTERLOCKEDRAW) != 0;
            const bool wrote = (raster->privateFlags & qvRASTERPIXELLOCKEDWRITE) != 0;
            const uint32_t level = ext->lockedMipLevel;
            // The full size must be back before the level's sides are worked out again. Left at
            // the locked size, level 2 of a raster 256 wide would be reduced twice, from 64 to 16.
            top->width = static_cast<int32_t>(top->deviceData[savedWidthWord]);
            top->height = static_cast<int32_t>(top->deviceData[savedHeightWord]);
            if (ext->compressed == 0 && !raw && ext->pixelCopy != nullptr) {
                if (wrote) {
                    const uint32_t w = gfx::LevelSide(static_cast<uint32_t>(top->width), level);
                    const uint32_t h = gfx::LevelSide(static_cast<uint32_t>(top->height), level);
                    const uint32_t bytesPerPixel = static_cast<uint32_t>(top->depth) / 8;
                    // The whole level is written back, even when only a sub-raster's window was
                    // locked.
                    gfx::XGSwizzleRect(ext->pixelCopy, w * bytesPerPixel, nullptr, ext->lockedBits,
                                       w, h, nullptr, bytesPerPixel);
                }
                QvFree(ext->pixelCopy);
            }
            ext->pixelCopy = nullptr;
            ext->lockedBits = nullptr;
            raster->pixels = nullptr;
            raster->stride = 0;
            raster->privateFlags &= static_cast<uint8_t>(~clearBits);
            top->privateFlags &= static_cast<uint8_t>(~clearBits);
            ext->lockedMipLevel = qvXBUNLOCKED;
            // Runs last, with the size restored and the lock bits cleared, since a lock taken on
            // this raster during the work would otherwise be refused. The format is kept as its
            // high byte, so it is shifted up by 8 to meet the flag.
            if (wrote && level == 0 &&
                ((static_cast<uint32_t>(top->cFormat) << 8) & qvRASTERFORMATAUTOMIPMAP))
                QvTextureRasterGenerateMipmaps(top, nullptr);
            return true;
        }
        default:
            QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERUNLOCKREQ);
            return false;
    }
    // Reached only by the types locked in place: their pixels were changed directly, so there is
    // nothing to copy back.
    raster->pixels = nullptr;
    raster->stride = 0;
    ext->lockedMipLevel = qvXBUNLOCKED;
    raster->privateFlags &= static_cast<uint8_t>(~clearBits);
    top->privateFlags &= static_cast<uint8_t>(~clearBits);
    return true;
}

bool _qvXbRasterLockPalette(void* out, void* inOut, int32_t number) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (out == nullptr || raster == nullptr || raster->parent == nullptr) return false;
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    // The palette belongs to the top raster's extension, while the type, the lock bits and the
    // pointer used here are the raster's own.
    QvXboxRasterExt* ext = QvXboxRasterGetExtension(raster->parent);
    if (ext == nullptr) return false;
    if ((type != qvRASTERTYPENORMAL && type != qvRASTERTYPETEXTURE &&
         type != qvRASTERTYPECAMERATEXTURE) ||
        ext->palette == nullptr) {
        LockRequestError();
        return false;
    }
    uint32_t flags = 0;
    uint8_t bits = 0;
    if (number & qvRASTERLOCKREAD) {
        bits |= qvRASTERPALETTELOCKEDREAD;
        flags = lockReadOnly;
    }
    // Tested after reading so that writing wins: a lock for both ends with no read-only flag.
    if (number & qvRASTERLOCKWRITE) {
        bits |= qvRASTERPALETTELOCKEDWRITE;
        flags = 0;
    }
    uint32_t* entries = nullptr;
    if (gfx::D3DPalette_Lock(ext->palette, &entries, flags) != gfx::D3D_OK) return false;
    raster->privateFlags |= bits;
    raster->palette = reinterpret_cast<uint8_t*>(entries);
    *static_cast<uint8_t**>(out) = raster->palette;
    return true;
}

bool _qvXbRasterUnlockPalette(void* /*out*/, void* inOut, int32_t /*number*/) {
    auto* raster = static_cast<QvRaster*>(inOut);
    if (raster == nullptr) return false;
    const uint8_t type = raster->cType & qvRASTERTYPEMASK;
    if (type != qvRASTERTYPENORMAL && type != qvRASTERTYPETEXTURE &&
        type != qvRASTERTYPECAMERATEXTURE) {
        QVERROR(qvDEVICEPLUGINID, E_QV_INVRASTERUNLOCKREQ);
        return false;
    }
    // Touches only the raster's palette pointer and palette bits. It also succeeds when no palette
    // was locked, unlike the pixel unlock, which answers false then.
    raster->palette = nullptr;
    raster->privateFlags &= static_cast<uint8_t>(~qvRASTERPALETTELOCKED);
    return true;
}
