#pragma once

// Lightmaps: atomics and world sectors may carry a square, power-of-two
// texture of precomputed light, drawn over their own textures through their
// second texture-coordinate set by the lightmap pipelines. The plug-in keeps
// each object's lightmap name and size, finds or makes the texture when the
// object is read (a checkerboard named as in the stream when nothing else
// can be had), keeps one render style and one raster format for new
// lightmaps, and streams its data on atomics, world sectors, worlds and
// materials.
//
// Main thread only. Attach before the engine opens; everything else needs
// an open module. Setters answer the object, or null (the object unchanged)
// for a lightmap that is not square or not a power of two wide; those and
// the stream failures are development-build error reports, no engine error.

#include <cstdint>

#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

struct QxPipeline;

constexpr uint32_t qpLTMAPPLUGINID = 0x114;

enum QpLtMapStyle : uint32_t {
    qpLTMAPSTYLEBASETEXTURE = 0x1,    // draw the objects' own textures
    qpLTMAPSTYLELIGHTMAP = 0x2,       // draw the lightmaps
    qpLTMAPSTYLENEARESTFILTER = 0x4,  // sample lightmaps without interpolation
};

// A reference-counted bit map of w x h samples, its bits in the same block.
struct LtMapSampleMap {
    uint32_t refCount;
    uint8_t* bits;  // (w x h + 7) / 8 bytes, zero when made
};

// The extension of every atomic and world sector.
struct LtMapObjectData {
    uint32_t flags;  // written to streams only when non-zero
    uint32_t value;
    uint32_t lightMapSize;  // side in texels; 0 without a lightmap
    QvTexture* lightMap;    // one reference held
    LtMapSampleMap* sampleMap;  // one reference held
};

// The extension of every material; only stored, copied and streamed.
struct LtMapMaterialData {
    uint32_t flags;
    float scalar1;
    QvRGBA colour;
    float scalar2;
    float scalar3;
};

// The extension of every world.
struct LtMapWorldData {
    uint32_t flags;  // bit 0: read from a stream
    uint32_t value;
};

constexpr uint32_t qpLTMAPWORLDREAD = 0x1;

bool QpLtMapPluginAttach();

int32_t QpLtMapGetRasterFormat();
// The format must hold the texture type (0x0004). TRUE.
bool QpLtMapSetRasterFormat(int32_t format);

QvTexture* QpLtMapAtomicGetLightMap(QpAtomic* atomic);
// The caller's reference to the texture goes to the atomic.
QpAtomic* QpLtMapAtomicSetLightMap(QpAtomic* atomic, QvTexture* lightMap);
QvTexture* QpLtMapWorldSectorGetLightMap(QpWorldSector* sector);
QpWorldSector* QpLtMapWorldSectorSetLightMap(QpWorldSector* sector, QvTexture* lightMap);

// Stores the style; with a world, also sets every lightmap of it to the
// style's filter: 1 nearest, else 2 linear, or 6 between mip levels when the
// lightmap format has mip-maps. TRUE.
bool QpLtMapSetRenderStyle(uint32_t style, QpWorld* world);
uint32_t QpLtMapGetRenderStyle();

QxPipeline* QpLtMapGetPlatformAtomicPipeline();
QxPipeline* QpLtMapGetPlatformWorldSectorPipeline();

// The number of distinct lightmaps of the world's sectors and their atomics.
int32_t QpLtMapWorldLightMapsQuery(QpWorld* world);

// Fills the lightmap with the colour's R, G, B (alpha 255), or with an
// opaque black and white checkerboard (white where x + y is even) for null.
// Unchanged when the image cannot be made. The texture.
QvTexture* _qpLtMapClearLightMap(QvTexture* lightMap, const QvRGBA* colour);

LtMapSampleMap* _qpLtMapSampleMapCreate(uint32_t width, uint32_t height);
bool _qpLtMapSampleMapDestroy(LtMapSampleMap* sampleMap);

// The object's extension (atomics and world sectors).
LtMapObjectData* _qpLtMapAtomicGetData(QpAtomic* atomic);
LtMapObjectData* _qpLtMapWorldSectorGetData(QpWorldSector* sector);
LtMapMaterialData* _qpLtMapMaterialGetData(QpMaterial* material);
LtMapWorldData* _qpLtMapWorldGetData(QpWorld* world);
