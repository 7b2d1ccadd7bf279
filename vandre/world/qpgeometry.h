#pragma once

// Geometry: the shareable, reference-counted shape that atomics draw. A
// triangle list over a vertex set, with optional pre-light colours, up to
// eight texture-coordinate sets, a material list, one or more morph targets
// (positions, normals and a bounding sphere each) and a mesh header that
// groups the triangles by material. Code edits a geometry between a lock and
// an unlock; the unlock rebuilds the mesh header.
//
// The record, its plug-in extensions and its colour, texture-coordinate and
// triangle arrays are one block; the morph targets and their vertex arrays a
// second. One thread uses the module. Failures return null (or -1 for the
// morph-target adds) and leave the geometry as it was.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvresource.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpmesh.h"

constexpr uint8_t qpGEOMETRYOBJECTTYPE = 8;
constexpr int32_t qvMAXTEXTURECOORDS = 8;
constexpr int32_t qpGEOMETRYMAXVERTICES = 65535;
// A triangle's material index when it has none.
constexpr uint16_t qpNOMATERIAL = 0xFFFF;

enum QpGeometryFlag : uint32_t {
    qpGEOMETRYSTRIPS = 0x01,
    qpGEOMETRYPOSITIONS = 0x02,
    qpGEOMETRYTEXTURED = 0x04,
    qpGEOMETRYPRELIT = 0x08,
    qpGEOMETRYNORMALS = 0x10,
    qpGEOMETRYLIT = 0x20,
    qpGEOMETRYMATERIALCOLOR = 0x40,
    qpWORLDTEXTURED2 = 0x80,
    qpGEOMETRYNATIVE = 0x01000000,
    qpGEOMETRYINSTANCING = 0x02000000,
};
constexpr uint32_t qpWORLDTEXTURED = qpGEOMETRYTEXTURED;
// The bits of a creation format that become flags besides the low byte.
constexpr uint32_t qpGEOMETRYCREATIONFLAGSMASK = 0x0F000000;

enum QpGeometryLockMode : int32_t {
    qpGEOMETRYLOCKPOLYGONS = 0x001,
    qpGEOMETRYLOCKVERTICES = 0x002,
    qpGEOMETRYLOCKNORMALS = 0x004,
    qpGEOMETRYLOCKPRELIGHT = 0x008,
    qpGEOMETRYLOCKTEXCOORDS1 = 0x010,  // one bit per set up to 0x800
    qpGEOMETRYLOCKALL = 0xFFF,
};

// Three vertex indices in winding order and an index into the material list.
struct QpTriangle {
    uint16_t vertIndex[3];
    uint16_t matIndex;
};
static_assert(sizeof(QpTriangle) == 8);

struct QvTexCoords {
    float u;
    float v;
};
static_assert(sizeof(QvTexCoords) == 8);

struct QpGeometry;

struct QpMorphTarget {
    QpGeometry* parentGeometry;
    QvSphere boundingSphere;
    QvV3d* verts;    // numVertices entries, or null
    QvV3d* normals;  // numVertices entries, or null
};

struct QpGeometry {
    QvObject object;  // type 8
    uint32_t flags;
    uint16_t lockedSinceInstance;
    int16_t refCount;
    int32_t numTriangles;
    int32_t numVertices;
    int32_t numMorphTargets;
    int32_t numTexCoordSets;
    QpMaterialList matList;
    QpTriangle* triangles;
    QvRGBA* preLitColors;
    QvTexCoords* texCoords[qvMAXTEXTURECOORDS];
    QpMeshHeader* mesh;
    QvResEntry* repEntry;
    QpMorphTarget* morphTarget;
    // The plug-ins' data follows, then the arrays.
};

// The module's slice of the engine globals: one word, unused.
struct QpGeometryGlobals {
    uint32_t unused;
};

extern QvPluginRegistry geometryTKList;

typedef QpMaterial* (*QpMaterialCallBack)(QpMaterial* material, void* data);

QpGeometry* QpGeometryCreate(int32_t numVerts, int32_t numTriangles, uint32_t format);
// No vertices or triangles; one morph target centred on the origin with the
// radius, and an empty mesh header.
QpGeometry* QpGeometryCreateSpace(float radius);
QpGeometry* QpGeometryAddRef(QpGeometry* geometry);
// Drops one reference; the last one destroys the geometry. True.
bool QpGeometryDestroy(QpGeometry* geometry);

int32_t QpGeometryAddMorphTargets(QpGeometry* geometry, int32_t mtcount);
int32_t QpGeometryAddMorphTarget(QpGeometry* geometry);
QpGeometry* QpGeometryRemoveMorphTarget(QpGeometry* geometry, int32_t morphTargetIndex);
int32_t QpGeometryGetNumMorphTargets(const QpGeometry* geometry);
QpMorphTarget* QpGeometryGetMorphTarget(const QpGeometry* geometry, int32_t morphTargetIndex);
QpMorphTarget* QpMorphTargetSetBoundingSphere(QpMorphTarget* morphTarget,
                                              const QvSphere* boundingSphere);
QvSphere* QpMorphTargetGetBoundingSphere(QpMorphTarget* morphTarget);
// Computes, does not store. A morph target without vertices gives a zero sphere.
const QpMorphTarget* QpMorphTargetCalcBoundingSphere(const QpMorphTarget* morphTarget,
                                                     QvSphere* boundingSphere);
QvV3d* QpMorphTargetGetVertices(const QpMorphTarget* morphTarget);
QvV3d* QpMorphTargetGetVertexNormals(const QpMorphTarget* morphTarget);

int32_t QpGeometryGetNumVertices(const QpGeometry* geometry);
int32_t QpGeometryGetNumTriangles(const QpGeometry* geometry);
QpTriangle* QpGeometryGetTriangles(const QpGeometry* geometry);
QvRGBA* QpGeometryGetPreLightColors(const QpGeometry* geometry);
int32_t QpGeometryGetNumTexCoordSets(const QpGeometry* geometry);
uint32_t QpGeometryGetFlags(const QpGeometry* geometry);
QpGeometry* QpGeometrySetFlags(QpGeometry* geometry, uint32_t flags);
// uvIndex counts from 1; null outside 1 to 8.
QvTexCoords* QpGeometryGetVertexTexCoords(const QpGeometry* geometry, int32_t uvIndex);

QpGeometry* QpGeometryTriangleSetVertexIndices(QpGeometry* geometry, QpTriangle* triangle,
                                               uint16_t vert1, uint16_t vert2, uint16_t vert3);
const QpGeometry* QpGeometryTriangleGetVertexIndices(const QpGeometry* geometry,
                                                     const QpTriangle* triangle, uint16_t* out1,
                                                     uint16_t* out2, uint16_t* out3);
QpGeometry* QpGeometryTriangleSetMaterial(QpGeometry* geometry, QpTriangle* triangle,
                                          QpMaterial* material);
QpMaterial* QpGeometryTriangleGetMaterial(const QpGeometry* geometry, const QpTriangle* triangle);
int32_t QpGeometryGetNumMaterials(const QpGeometry* geometry);
QpMaterial* QpGeometryGetMaterial(const QpGeometry* geometry, int32_t matNum);
QpGeometry* QpGeometryForAllMaterials(QpGeometry* geometry, QpMaterialCallBack fpCallBack,
                                      void* data);
QpGeometry* QpGeometryForAllMeshes(QpGeometry* geometry, QpMeshCallBack fpCallBack, void* data);

QpGeometry* QpGeometryLock(QpGeometry* geometry, int32_t lockMode);
// Rebuilds the mesh header when there is none. A triangle without a material
// (or with one past the list) is reported and left out of the meshes.
QpGeometry* QpGeometryUnlock(QpGeometry* geometry);
// A failed unlock drops one reference.
QpGeometry* QpGeometryTransform(QpGeometry* geometry, const QvMatrix* matrix);

int32_t QpGeometryRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                                 QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpGeometryRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                       QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpGeometrySetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpGeometryGetPluginOffset(uint32_t pluginID);
bool QpGeometryValidatePlugins(const QpGeometry* geometry);

// The GEOMETRY chunk. Write gives the whole chunk, header included; a
// geometry of several materials whose vertex ranges overlap is refused with
// E_QX_MESHES_RANGES_OVERLAP. Read starts just behind the chunk's header and
// gives a geometry with one reference the caller owns, unlocked, or null with
// nothing of it left behind.
const QpGeometry* QpGeometryStreamWrite(const QpGeometry* geometry, QvStream* stream);
QpGeometry* QpGeometryStreamRead(QvStream* stream);
uint32_t QpGeometryStreamGetSize(const QpGeometry* geometry);
uint32_t GeometryStreamGetSizeActual(const QpGeometry* geometry);

// The STRUCT record of a GEOMETRY chunk, as read.
struct QpGeometryChunkInfo {
    uint32_t format;
    int32_t numTriangles;
    int32_t numVertices;
    int32_t numMorphTargets;
};
constexpr uint32_t qpGEOMETRYCHUNKINFOSIZE = 16;
constexpr uint32_t qpMORPHTARGETRECORDSIZE = 24;
// Reads only the STRUCT chunk; bytesRead (may be null) receives its size
// with the header.
QpGeometryChunkInfo* _qpGeometryChunkInfoRead(QvStream* stream, QpGeometryChunkInfo* info,
                                              int32_t* bytesRead);

// The module as an engine plug-in.
void* _qpGeometryOpen(void* instance, int32_t offset, int32_t size);
void* _qpGeometryClose(void* instance, int32_t offset, int32_t size);
const QvPluginRegEntry* _qpGeometryGetTKListFirstRegEntry();
// Internal to the geometry files: true while the module is open.
bool _qpGeometryModuleOpen();
