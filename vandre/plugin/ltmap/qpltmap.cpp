// The lightmap plug-in: attachment, module life, the object extensions, the
// lightmap API, finding and clearing lightmaps, and sample maps.
#include "vandre/plugin/ltmap/qpltmap.h"

#include <cstring>

#include "vandre/plugin/ltmap/qpltmapmodule.h"
#include "vandre/plugin/ltmap/xbox/pipes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpwrldobj.h"

// Attaches lightmap data to atomics, world sectors, geometries, worlds and materials, and manages
// the textures and sample maps that data refers to. Attachment registers the extensions and their
// stream functions and stores the offsets in this shared record; the accessors add those offsets
// to an object, so attachment has to come first. Atomics and sectors use one data layout and share
// the code that sets, copies and releases it. Textures and sample maps are reference counted, and
// an object's data holds a reference to each one it points to. The platform pipelines exist from
// the first module open to the last close.
LtMapGlobals _qpLtMapGlobals;

namespace {

// The mipmap bit also decides which filter QpLtMapSetRenderStyle picks.
constexpr int32_t defaultRasterFormat =
    qvRASTERTYPETEXTURE | qvRASTERFORMAT888 | qvRASTERFORMATAUTOMIPMAP | qvRASTERFORMATMIPMAP;
static_assert(defaultRasterFormat == 0x9604);
constexpr uint32_t ltMapMaxSize = 4096;  // the largest texture side
constexpr int32_t filterNearest = 1, filterLinear = 2, filterLinearMipLinear = 6;

// The geometry's extension: nothing here sets it; its data is freed with it.
struct LtMapGeometryData {
    void* data;
    uint32_t word;
};

void* LtMapOpen(void* instance, int32_t, int32_t) {
    LtMapGlobals& g = _qpLtMapGlobals;
    // Pipelines are shared by all instances, so just the first open creates them.
    if (g.module.numInstances == 0) {
        g.genericPipelines[0] = g.genericPipelines[1] = nullptr;
        if (!_qpLtMapPlatformPipelinesCreate()) {
            LTMAPERROR("Could not initialize platform-specific pipelines");
            // Returns before the instance is counted, so a failed open leaves the count at 0 and
            // the next open tries again.
            return nullptr;
        }
    }
    // These two settings return to their defaults at every successful open, even with another
    // instance running. The raster format does not: it is set at attachment and outlives a close.
    g.defaultLightMapSize = ltMapDefaultLightMapSize;
    g.renderStyle = qpLTMAPSTYLEBASETEXTURE | qpLTMAPSTYLELIGHTMAP;
    ++g.module.numInstances;
    return instance;
}

void* LtMapClose(void* instance, int32_t, int32_t) {
    LtMapGlobals& g = _qpLtMapGlobals;
    QVASSERT(g.module.numInstances > 0);
    // The test for a positive count keeps an unmatched close from taking it below zero and
    // destroying the pipelines again.
    if (g.module.numInstances > 0 && --g.module.numInstances == 0) _qpLtMapPlatformPipelinesDestroy();
    return instance;
}

void* LtMapObjectConstructor(void* object, int32_t offset, int32_t) {
    *LtMapExt<LtMapObjectData>(object, offset) = {};
    return object;
}

// Gives up the object's references; a lightmap or sample map shared with another object lives on
// until its last holder lets go.
void* LtMapObjectDestructor(void* object, int32_t offset, int32_t) {
    LtMapObjectData* data = LtMapExt<LtMapObjectData>(object, offset);
    if (data->lightMap != nullptr) QvTextureDestroy(data->lightMap);
    if (data->sampleMap != nullptr) _qpLtMapSampleMapDestroy(data->sampleMap);
    data->lightMap = nullptr;
    data->sampleMap = nullptr;
    return object;
}

// The copy shares the lightmap and the sample map.
void* LtMapObjectCopy(void* dst, const void* src, int32_t offset, int32_t) {
    LtMapObjectData* to = LtMapExt<LtMapObjectData>(dst, offset);
    const LtMapObjectData* from = LtMapExt<LtMapObjectData>(src, offset);
    // New references are taken before old ones are released. If source and destination are the
    // same object with the last reference, the other order would destroy the lightmap before it
    // was retained.
    if (from->lightMap != nullptr) QvTextureAddRef(from->lightMap);
    if (from->sampleMap != nullptr) ++from->sampleMap->refCount;
    if (to->lightMap != nullptr) QvTextureDestroy(to->lightMap);
    if (to->sampleMap != nullptr) _qpLtMapSampleMapDestroy(to->sampleMap);
    *to = *from;
    return dst;
}

void* LtMapGeometryConstructor(void* geometry, int32_t offset, int32_t) {
    *LtMapExt<LtMapGeometryData>(geometry, offset) = {};
    return geometry;
}

void* LtMapGeometryDestructor(void* geometry, int32_t offset, int32_t) {
    LtMapGeometryData* data = LtMapExt<LtMapGeometryData>(geometry, offset);
    if (data->data != nullptr) QvFree(data->data);
    *data = {};
    return geometry;
}

void* LtMapGeometryCopy(void* dst, const void* src, int32_t offset, int32_t) {
    *LtMapExt<LtMapGeometryData>(dst, offset) = *LtMapExt<LtMapGeometryData>(src, offset);
    return dst;
}

void* LtMapWorldConstructor(void* world, int32_t offset, int32_t) {
    *LtMapExt<LtMapWorldData>(world, offset) = {};
    return world;
}

// Leaves the data the destination already has, so nothing of the source world's extension carries
// over.
void* LtMapWorldCopy(void* dst, const void*, int32_t, int32_t) { return dst; }

void* LtMapMaterialConstructor(void* material, int32_t offset, int32_t) {
    *LtMapExt<LtMapMaterialData>(material, offset) = {0, 1.0f, {255, 255, 255, 255}, 1.0f, 1.0f};
    return material;
}

void* LtMapMaterialCopy(void* dst, const void* src, int32_t offset, int32_t) {
    *LtMapExt<LtMapMaterialData>(dst, offset) = *LtMapExt<LtMapMaterialData>(src, offset);
    return dst;
}

bool ModuleOpen() { return _qpLtMapGlobals.module.numInstances > 0; }

// Square and a power of two wide, else reported and refused.
bool LightMapFits(const QvTexture* lightMap, uint32_t* side) {
    const QvRaster* raster = QvTextureGetRaster(const_cast<QvTexture*>(lightMap));
    QVCHECK(raster != nullptr, false);
    const int32_t width = QvRasterGetWidth(raster);
    if (width != QvRasterGetHeight(raster)) {
        LTMAPERROR("Lightmaps must be square");
        return false;
    }
    // A power of two has a single bit set: 64 & 63 is 0 and passes, while 96 & 95 is 64 and is
    // refused.
    if (width <= 0 || (width & (width - 1)) != 0) {
        LTMAPERROR("Lightmaps must have power-of-two side length");
        return false;
    }
    *side = static_cast<uint32_t>(width);
    return true;
}

// Takes over the caller's reference: none is added here, yet the destructor will release one. A
// caller that goes on using the texture independently needs a reference of its own.
bool SetLightMap(LtMapObjectData* data, QvTexture* lightMap) {
    uint32_t side = 0;
    // The check comes before any write, so a refused lightmap leaves the object as it was.
    if (!LightMapFits(lightMap, &side)) return false;
    data->lightMapSize = side;
    QvTexture* previous = data->lightMap;
    data->lightMap = lightMap;
    // Setting the texture that is already held must not release it, or the object would keep a
    // pointer without a reference.
    if (previous != nullptr && previous != lightMap) QvTextureDestroy(previous);
    return true;
}

// Compares by pointer, so a texture shared by many objects is listed once, and objects without a
// lightmap add nothing. The scan is linear, so the cost grows with the number of distinct
// lightmaps.
void AddDistinct(QvSList* list, QvTexture* lightMap) {
    if (lightMap == nullptr) return;
    const int32_t count = _qvSListGetNumEntries(list);
    for (int32_t i = 0; i < count; ++i)
        if (*static_cast<QvTexture**>(_qvSListGetEntry(list, i)) == lightMap) return;
    // If no entry can be made, the lightmap is left out and the walk continues.
    if (auto* entry = static_cast<QvTexture**>(_qvSListGetNewEntry(list, ltMapHint))) *entry = lightMap;
}

QpAtomic* AtomicLightMapListCB(QpAtomic* atomic, void* list) {
    AddDistinct(static_cast<QvSList*>(list), _qpLtMapAtomicGetData(atomic)->lightMap);
    return atomic;
}

QpWorldSector* SectorLightMapListCB(QpWorldSector* sector, void* list) {
    AddDistinct(static_cast<QvSList*>(list), _qpLtMapWorldSectorGetData(sector)->lightMap);
    QpWorldSectorForAllAtomics(sector, AtomicLightMapListCB, list);
    return sector;
}

// The world's distinct lightmaps, sectors in walk order each followed by its
// atomics; null when the list cannot be made.
QvSList* LtMapWorldLightMapListCreate(QpWorld* world) {
    // The list holds plain pointers without references, so it should not outlive the world's hold
    // on its lightmaps. The caller destroys the list.
    QvSList* list = _qvSListCreate(sizeof(QvTexture*), ltMapHint);
    if (list != nullptr) QpWorldForAllWorldSectors(world, SectorLightMapListCB, list);
    return list;
}

// Zero needs its own test, because 0 & (0 - 1) is 0 and would pass as a power of two.
bool IsPowerOfTwo(uint32_t side) { return side != 0 && (side & (side - 1)) == 0; }

}  // namespace

// Each registration returns a negative number on failure, and the first failure ends the
// attachment. Registrations already made are not undone.
bool QpLtMapPluginAttach() {
    LtMapGlobals& g = _qpLtMapGlobals;
    // Registered with size 0: the plug-in keeps its state in _qpLtMapGlobals and needs just the
    // open and close calls from the engine.
    g.engineOffset = QvEngineRegisterPlugin(0, qpLTMAPPLUGINID, LtMapOpen, LtMapClose);
    if (g.engineOffset < 0) return false;
    g.atomicOffset = QpAtomicRegisterPlugin(sizeof(LtMapObjectData), qpLTMAPPLUGINID, LtMapObjectConstructor,
                                            LtMapObjectDestructor, LtMapObjectCopy);
    if (g.atomicOffset < 0) return false;
    g.geometryOffset = QpGeometryRegisterPlugin(sizeof(LtMapGeometryData), qpLTMAPPLUGINID, LtMapGeometryConstructor,
                                                LtMapGeometryDestructor, LtMapGeometryCopy);
    if (g.geometryOffset < 0 ||
        QpAtomicRegisterPluginStream(qpLTMAPPLUGINID, LtMapAtomicRead, LtMapAtomicWrite, LtMapAtomicGetSize) < 0)
        return false;
    // The same three functions serve atomics and sectors, as the offset passed to them is what
    // tells the two apart.
    g.sectorOffset = QpWorldSectorRegisterPlugin(sizeof(LtMapObjectData), qpLTMAPPLUGINID, LtMapObjectConstructor,
                                                 LtMapObjectDestructor, LtMapObjectCopy);
    if (g.sectorOffset < 0 || QpWorldSectorRegisterPluginStream(qpLTMAPPLUGINID, LtMapWorldSectorRead,
                                                                LtMapWorldSectorWrite, LtMapWorldSectorGetSize) < 0)
        return false;
    g.worldOffset =
        QpWorldRegisterPlugin(sizeof(LtMapWorldData), qpLTMAPPLUGINID, LtMapWorldConstructor, nullptr, LtMapWorldCopy);
    if (g.worldOffset < 0 ||
        QpWorldRegisterPluginStream(qpLTMAPPLUGINID, LtMapWorldRead, LtMapWorldWrite, LtMapWorldGetSize) < 0)
        return false;
    g.materialOffset = QpMaterialRegisterPlugin(sizeof(LtMapMaterialData), qpLTMAPPLUGINID,
                                                LtMapMaterialConstructor, nullptr, LtMapMaterialCopy);
    if (g.materialOffset < 0 || QpMaterialRegisterPluginStream(qpLTMAPPLUGINID, LtMapMaterialRead,
                                                               LtMapMaterialWrite, LtMapMaterialGetSize) < 0)
        return false;
    g.lightMapRasterFormat = defaultRasterFormat;
    return true;
}

int32_t QpLtMapGetRasterFormat() { return _qpLtMapGlobals.lightMapRasterFormat; }

// Lightmaps that already exist are not converted. The format applies to those
// LtMapObjectLightMapRead creates later, to its format warning, and to the filter choice in
// QpLtMapSetRenderStyle.
bool QpLtMapSetRasterFormat(int32_t format) {
    QVASSERT((format & qvRASTERTYPEMASK) == qvRASTERTYPETEXTURE);
    _qpLtMapGlobals.lightMapRasterFormat = format;
    return true;
}

LtMapObjectData* _qpLtMapAtomicGetData(QpAtomic* atomic) {
    return LtMapExt<LtMapObjectData>(atomic, _qpLtMapGlobals.atomicOffset);
}

LtMapObjectData* _qpLtMapWorldSectorGetData(QpWorldSector* sector) {
    return LtMapExt<LtMapObjectData>(sector, _qpLtMapGlobals.sectorOffset);
}

LtMapMaterialData* _qpLtMapMaterialGetData(QpMaterial* material) {
    return LtMapExt<LtMapMaterialData>(material, _qpLtMapGlobals.materialOffset);
}

LtMapWorldData* _qpLtMapWorldGetData(QpWorld* world) {
    return LtMapExt<LtMapWorldData>(world, _qpLtMapGlobals.worldOffset);
}

QvTexture* QpLtMapAtomicGetLightMap(QpAtomic* atomic) {
    QVCHECK(atomic != nullptr, nullptr);
    // The object keeps its reference and none is added for the caller.
    return _qpLtMapAtomicGetData(atomic)->lightMap;
}

QpAtomic* QpLtMapAtomicSetLightMap(QpAtomic* atomic, QvTexture* lightMap) {
    // A null lightmap is refused, so this call replaces a lightmap but cannot remove one.
    QVCHECK(atomic != nullptr && lightMap != nullptr, nullptr);
    return SetLightMap(_qpLtMapAtomicGetData(atomic), lightMap) ? atomic : nullptr;
}

QvTexture* QpLtMapWorldSectorGetLightMap(QpWorldSector* sector) {
    QVCHECK(sector != nullptr, nullptr);
    return _qpLtMapWorldSectorGetData(sector)->lightMap;
}

// Same rules as for atomics: the reference passes to the sector on success, and null reports a
// refusal.
QpWorldSector* QpLtMapWorldSectorSetLightMap(QpWorldSector* sector, QvTexture* lightMap) {
    QVCHECK(sector != nullptr && lightMap != nullptr, nullptr);
    return SetLightMap(_qpLtMapWorldSectorGetData(sector), lightMap) ? sector : nullptr;
}

bool QpLtMapSetRenderStyle(uint32_t style, QpWorld* world) {
    QVASSERT(ModuleOpen());
    // Without a world just the global style changes, and the filter modes of existing lightmaps
    // stay as they are.
    if (world != nullptr) {
        // Nearest holds if the style asks for it. Otherwise the raster format decides: the default
        // format has mipmaps, so it gets filterLinearMipLinear.
        int32_t filter = filterNearest;
        if ((style & qpLTMAPSTYLENEARESTFILTER) == 0)
            filter = (_qpLtMapGlobals.lightMapRasterFormat & qvRASTERFORMATMIPMAP) != 0 ? filterLinearMipLinear
                                                                                       : filterLinear;
        // If the list cannot be made the filters are left alone, but the style below is still
        // stored.
        if (QvSList* list = LtMapWorldLightMapListCreate(world)) {
            const int32_t count = _qvSListGetNumEntries(list);
            for (int32_t i = 0; i < count; ++i)
                QvTextureSetFilterMode(*static_cast<QvTexture**>(_qvSListGetEntry(list, i)), filter);
            _qvSListDestroy(list);
        }
    }
    _qpLtMapGlobals.renderStyle = style;
    return true;
}

uint32_t QpLtMapGetRenderStyle() {
    QVASSERT(ModuleOpen());
    return _qpLtMapGlobals.renderStyle;
}

QxPipeline* QpLtMapGetPlatformAtomicPipeline() {
    QVASSERT(ModuleOpen());
    return _qpLtMapGetPlatformAtomicPipeline();
}

QxPipeline* QpLtMapGetPlatformWorldSectorPipeline() {
    QVASSERT(ModuleOpen());
    return _qpLtMapGetPlatformWorldSectorPipeline();
}

// Counts distinct textures, so two sectors sharing a lightmap count as one. A result of 0 can also
// mean that the list could not be made.
int32_t QpLtMapWorldLightMapsQuery(QpWorld* world) {
    QVCHECK(world != nullptr, 0);
    QvSList* list = LtMapWorldLightMapListCreate(world);
    if (list == nullptr) return 0;
    const int32_t count = _qvSListGetNumEntries(list);
    _qvSListDestroy(list);
    return count;
}

// Fills the lightmap with one colour, or with a checkerboard when colour is null. The same pointer
// is returned whether or not the image could be made, so the result does not tell success from
// failure.
QvTexture* _qpLtMapClearLightMap(QvTexture* lightMap, const QvRGBA* colour) {
    QVCHECK(lightMap != nullptr && QvTextureGetRaster(lightMap) != nullptr, lightMap);
    QvRaster* raster = QvTextureGetRaster(lightMap);
    QvImage* image = QvImageCreate(QvRasterGetWidth(raster), QvRasterGetHeight(raster), 32);
    if (image == nullptr) return lightMap;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return lightMap;
    }
    for (int32_t y = 0; y < image->height; ++y) {
        // Rows are found through the stride, which may be larger than four bytes times the width.
        uint8_t* pixel = image->cpPixels + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
        for (int32_t x = 0; x < image->width; ++x, pixel += 4) {
            // Pixels (0,0) and (1,1) come out white, (1,0) and (0,1) black.
            const uint8_t level = (x + y) % 2 == 0 ? 255 : 0;
            // Alpha is fixed at 255; the alpha of colour is not used.
            const uint8_t rgba[4] = {colour != nullptr ? colour->red : level, colour != nullptr ? colour->green : level,
                                     colour != nullptr ? colour->blue : level, 255};
            std::memcpy(pixel, rgba, 4);
        }
    }
    QvRasterSetFromImage(raster, image);
    QvImageDestroy(image);
    return lightMap;
}

// Resolves a streamed name in three steps: the current dictionary, then a texture read by name,
// then a new checkered lightmap. The last step takes its side from lightMapSize, so that has to be
// filled in before the call.
void LtMapObjectLightMapRead(LtMapObjectData* objectData, const char* name) {
    // An empty name means the object has no lightmap, so the one it holds is released.
    if (name[0] == '\0') {
        if (objectData->lightMap != nullptr) QvTextureDestroy(objectData->lightMap);
        objectData->lightMap = nullptr;
        return;
    }
    QvTexDictionary* dictionary = QvTexDictionaryGetCurrent();
    QvTexture* texture = dictionary != nullptr ? QvTexDictionaryFindNamedTexture(dictionary, name) : nullptr;
    // The dictionary keeps the first reference to a texture it holds; one
    // that no dictionary holds is the object's own.
    bool owned = false;
    if (texture == nullptr) {
        // Tried just when the dictionary has no match, so objects naming the same lightmap share
        // one texture.
        texture = QvTextureRead(name, nullptr);
        owned = texture != nullptr && QvTextureGetDictionary(texture) == nullptr;
    }
    if (texture == nullptr) {
        // A size the stream got wrong would make a raster no device takes.
        if (!IsPowerOfTwo(objectData->lightMapSize) || objectData->lightMapSize > ltMapMaxSize)
            objectData->lightMapSize = _qpLtMapGlobals.defaultLightMapSize;
        // By now the side is usable: a streamed 300 is not a power of two and 8192 is above the
        // limit, so both have been replaced by the default.
        const int32_t side = static_cast<int32_t>(objectData->lightMapSize);
        QvRaster* raster = QvRasterCreate(side, side, 0, _qpLtMapGlobals.lightMapRasterFormat);
        // Leaving here or at the next failure keeps the lightmap the object had before.
        if (raster == nullptr) return;
        texture = QvTextureCreate(raster);
        if (texture == nullptr) {
            // With no texture to take charge of it, the raster has to be destroyed by hand.
            QvRasterDestroy(raster);
            return;
        }
        // Named before it joins the dictionary, so that the next object asking for this name finds
        // it there.
        QvTextureSetName(texture, name);
        if (dictionary != nullptr) QvTexDictionaryAddTexture(dictionary, texture);
        owned = dictionary == nullptr;
        // Gives the new raster defined contents, and makes a lightmap that was not found easy to
        // spot.
        _qpLtMapClearLightMap(texture, nullptr);
    }
    // The object needs its own reference when a dictionary holds the first one, because its
    // destructor will release one.
    if (!owned) QvTextureAddRef(texture);
    if (objectData->lightMap != nullptr && objectData->lightMap != texture) QvTextureDestroy(objectData->lightMap);
    objectData->lightMap = texture;
    const QvRaster* raster = QvTextureGetRaster(texture);
    // The texture type bit is added before comparing because the stored format includes it and the
    // raster's own may not. A mismatch is only reported; the lightmap stays in use.
    if (raster != nullptr && (QvRasterGetFormat(raster) | qvRASTERTYPETEXTURE) != _qpLtMapGlobals.lightMapRasterFormat)
        QVMESSAGE("Warning: lightmap format is not 32bit auto mipmaped. Using non default texture format might "
                  "cause visual glitches and/or performance problems");
}

LtMapSampleMap* _qpLtMapSampleMapCreate(uint32_t width, uint32_t height) {
    QVCHECK(width > 0 && height > 0, nullptr);
    // One bit per sample, rounded up to whole bytes: 5 x 5 is 25 bits and takes (25 + 7) / 8 = 4
    // bytes. The 64-bit product cannot overflow from two 32-bit sides.
    const uint64_t bytes = (uint64_t{width} * height + 7) / 8;
    const uint64_t total = sizeof(LtMapSampleMap) + bytes;
    // The allocator is given a 32-bit size, so a larger total is refused instead of being cut
    // short by the cast.
    QVCHECK(total <= UINT32_MAX, nullptr);
    auto* map = static_cast<LtMapSampleMap*>(QvMalloc(static_cast<uint32_t>(total), ltMapHint));
    if (map == nullptr) return nullptr;
    map->refCount = 1;
    // The bits follow the header in the same block, so a single QvFree releases both.
    map->bits = reinterpret_cast<uint8_t*>(map + 1);
    std::memset(map->bits, 0, static_cast<size_t>(bytes));
    return map;
}

// Drops one reference and frees the block at zero. True means a reference was released, not that
// the map is gone.
bool _qpLtMapSampleMapDestroy(LtMapSampleMap* sampleMap) {
    QVCHECK(sampleMap != nullptr && sampleMap->refCount > 0, false);
    if (--sampleMap->refCount == 0) QvFree(sampleMap);
    return true;
}
