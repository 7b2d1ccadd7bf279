#pragma once

// World sectors: the nodes of a world's space partition tree. Plane sectors
// split space on one axis; world sectors are its leaves and hold the static
// geometry of one region (vertices, triangles, their meshes and instanced
// data) and the ties of the atomics and lights that overlap it. Both records
// begin with a signed type word: a negative type is a leaf.
//
// The sector module counts its open instances and owns the plug-in registry
// that extends every world sector; plug-ins register only before the engine
// opens. Main thread only. Accessors given a null sector report and return
// null (or 0).

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvbbox.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvresource.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmesh.h"

struct QxPipeline;

// Type words: a leaf, a leaf that owns nothing, or the split axis as the byte
// offset of x, y or z in a QvV3d.
constexpr int32_t qpWORLDSECTORTYPE = -1;
constexpr int32_t qpWORLDSECTORHOLLOWTYPE = -2;
constexpr int32_t qpPLANESECTORX = 0;
constexpr int32_t qpPLANESECTORY = 4;
constexpr int32_t qpPLANESECTORZ = 8;

// The common start of both records.
struct QpSector {
    int32_t type;
};

struct QpPlaneSector : QpSector {
    float value;
    QpSector* leftSubTree;   // towards smaller coordinates
    QpSector* rightSubTree;  // towards larger coordinates
    float leftValue;         // upper limit of the left side
    float rightValue;        // lower limit of the right side
};

struct QpWorldSector : QpSector {
    QpTriangle* triangles;
    QvV3d* vertices;
    uint32_t* normals;  // packed, 4 bytes a vertex
    QvTexCoords* texCoords[qvMAXTEXTURECOORDS];
    QvRGBA* preLitColors;
    QvResEntry* repEntry;
    QvLink atomicsInSector;  // ties (QpTie)
    QvLink lightsInSector;   // ties (QpLightTie)
    QvBBox boundingBox;       // the region the tree gives the sector
    QvBBox tightBoundingBox;  // the box of its own vertices
    QpMeshHeader* mesh;
    QxPipeline* pipeline;
    uint16_t materialBase;
    uint16_t numVertices;
    uint16_t numTriangles;
    // The plug-ins' data follows.
};

// Which coordinate of v a plane sector of this type splits.
inline float QpSectorAxis(const QvV3d& v, int32_t type) {
    return type == qpPLANESECTORX ? v.x : type == qpPLANESECTORY ? v.y : v.z;
}
inline float& QpSectorAxis(QvV3d& v, int32_t type) {
    return type == qpPLANESECTORX ? v.x : type == qpPLANESECTORY ? v.y : v.z;
}

extern QvPluginRegistry sectorTKList;

typedef QpWorldSector* (*QpWorldSectorCallBack)(QpWorldSector* sector, void* data);
typedef QpWorldSector* (*QpWorldSectorCallBackRender)(QpWorldSector* sector);

// Calls the current world's sector render callback; null when none is
// current or the callback failed.
QpWorldSector* QpWorldSectorRender(QpWorldSector* sector);
// Null when the sector has no mesh header; else the sector, whatever the
// callback answered.
QpWorldSector* QpWorldSectorForAllMeshes(QpWorldSector* sector, QpMeshCallBack callback,
                                         void* data);
const QvBBox* QpWorldSectorGetBBox(const QpWorldSector* sector);
const QvBBox* QpWorldSectorGetTightBBox(const QpWorldSector* sector);
int32_t QpWorldSectorGetNumTriangles(const QpWorldSector* sector);
int32_t QpWorldSectorGetNumVertices(const QpWorldSector* sector);
QvV3d* QpWorldSectorGetVertices(const QpWorldSector* sector);
QpTriangle* QpWorldSectorGetTriangles(const QpWorldSector* sector);

// Plug-ins: registration only while the module is not open.
int32_t QpWorldSectorRegisterPlugin(int32_t size, uint32_t pluginID,
                                    QvPluginConstructCB constructCB,
                                    QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpWorldSectorRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                          QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpWorldSectorSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpWorldSectorSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB);
int32_t QpWorldSectorGetPluginOffset(uint32_t pluginID);
bool QpWorldSectorValidatePlugins(const QpWorldSector* sector);

// The module as an engine plug-in (no slice of its own).
void* _qpSectorOpen(void* instance, int32_t offset, int32_t size);
void* _qpSectorClose(void* instance, int32_t offset, int32_t size);
bool _qpSectorModuleOpen();
