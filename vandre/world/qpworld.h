#pragma once

// Worlds: a level's static scenery as a tree of plane sectors whose leaves
// are world sectors, with the clumps, atomics, lights and cameras added to
// it. Rendering draws, for the current camera, the sectors in its view in the
// world's render order, each followed by the atomics tied to it.
//
// Also the world layer's attach: its modules register with the engine, in a
// fixed order, between the engine's init and its open; the world layer's
// module ids, its error table and the id its errors are raised with.
//
// Main thread only. Functions given a null or non-world report and return
// null (or 0); the world module keeps every live world in a list so that a
// sector can find its world.

#include <cstdint>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvbbox.h"
#include "vandre/world/qpmatlist.h"
#include "vandre/world/qpworldsector.h"

enum QpWorldModuleId : uint32_t {
    qpMATERIALMODULEID = 0x501,
    qpMESHMODULEID = 0x502,
    qpGEOMETRYMODULEID = 0x503,
    qpCLUMPMODULEID = 0x504,
    qpLIGHTMODULEID = 0x505,
    qpWORLDMODULEID = 0x507,
    qpWORLDOBJMODULEID = 0x509,
    qpSECTORMODULEID = 0x50A,
    qpBINWORLDMODULEID = 0x50B,
};

// Stream extensions the world layer writes inside EXTENSION chunks.
enum QpWorldExtensionId : uint32_t {
    qpRIGHTTORENDERID = 0x1F,
    qpMESHHEADEREXTENSIONID = 0x50E,
    qpNATIVEDATAEXTENSIONID = 0x510,
};

// Errors of the world layer are raised with this id.
constexpr uint32_t qpWORLDERRORID = 2;

// The world layer's own error codes (recorded as {2, code}).
enum QpWorldErrorCode : int32_t {
    E_QP_WORLD_INVSPHERE = 0,
    E_QP_WORLD_INVINTERSECTION,
    E_QP_WORLD_MATRANGE,
    E_QP_WORLD_CLUMPINWORLD,
    E_QP_WORLD_CLUMPNOTINWORLD,
    E_QP_WORLD_ATOMICNOFRAME,
    E_QP_WORLD_TOOMANYVERTICES,
    E_QP_WORLD_LAST,
};

// "NAME : message" for a world code, in one static buffer of the module that
// holds until the next call; an unknown code gives an empty text.
const char* _qpWorldErrorFormat(int32_t code, ...);

// Raises a world error or a basic one (bit 31 set) with plug-in id 2; the
// report text comes from the table the code belongs to.
#if QVDEBUG
#define QPWORLDERROR(...)                                                                    \
    do {                                                                                     \
        QvError qpRaised_;                                                                   \
        qpRaised_.pluginId = qpWORLDERRORID;                                                 \
        qpRaised_.errorCode = _qvErrorCode(__VA_ARGS__);                                     \
        QvErrorSet(&qpRaised_);                                                              \
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,                           \
                       qpRaised_.errorCode >= 0 ? _qpWorldErrorFormat(__VA_ARGS__)           \
                                                : _qvPlCoreErrorFormat(__VA_ARGS__));        \
    } while (0)
#else
#define QPWORLDERROR(...) QVERROR(qpWORLDERRORID, __VA_ARGS__)
#endif

struct QvStream;
struct QpClump;
struct QpLight;
struct QpMaterial;

constexpr uint8_t qpWORLDOBJECTTYPE = 7;
// World private flag: the world and all its sectors live in one block.
constexpr uint8_t qpWORLDSINGLEMALLOC = 0x01;

enum QpWorldFlag : uint32_t {
    qpWORLDTRISTRIP = 0x01,
    qpWORLDPRELIT = 0x08,
    qpWORLDNORMALS = 0x10,
    qpWORLDNATIVE = 0x01000000,
    qpWORLDINSTANCING = 0x02000000,
    qpWORLDSECTORSOVERLAP = 0x40000000,
};

enum QpWorldRenderOrder : int32_t {
    qpWORLDRENDERFRONT2BACK = 1,
    qpWORLDRENDERBACK2FRONT = 2,
};

// Every walk of a world's tree keeps its pending right subtrees on a stack of
// this many entries whose first is never used: at most 63 plane sectors on
// any path from the root.
constexpr int32_t qpWORLDSECTORSTACKSIZE = 64;
constexpr int32_t qpWORLDMAXPLANEDEPTH = qpWORLDSECTORSTACKSIZE - 1;

struct QpWorld {
    QvObject object;  // type 7
    uint32_t flags;
    int32_t renderOrder;
    QpMaterialList matList;  // a sector's triangles index it from its materialBase
    QpSector* rootSector;
    int32_t numTexCoordSets;
    int32_t numClumps;
    QvLink* currentClumpLink;
    QvLink clumpList;
    QvLink lightList;             // local lights
    QvLink directionalLightList;  // global lights
    QvV3d worldOrigin;
    QvBBox boundingBox;
    QpWorldSectorCallBackRender renderCallBack;  // never null
    QxPipeline* pipeline;                        // null: the default sector pipeline
    // The plug-ins' data follows.
};

// The world module's slice of the engine globals: the pool of registration
// entries and the list of registered worlds.
struct QpWorldGlobals {
    QvFreeList* worldListFreeList;
    QvLink worldList;
};

extern QvPluginRegistry worldTKList;

typedef QpClump* (*QpClumpCallBack)(QpClump* clump, void* data);
typedef QpLight* (*QpLightCallBack)(QpLight* light, void* data);

// An empty world of one world sector with the box; null on failure, with
// everything made so far freed.
QpWorld* QpWorldCreate(const QvBBox* boundingBox);
// Takes out leftover lights and clumps (with a MESSAGE each), and cameras and
// atomics added on their own. True.
bool QpWorldDestroy(QpWorld* world);
// Makes every world sector native by rendering it once; needs the world to be
// the engine's current world. True.
bool QpWorldInstance(QpWorld* world);
// Destroys every sector's mesh header; null when the world has no root.
QpWorld* QpWorldLock(QpWorld* world);
// Builds a mesh header for every sector without one; null when one failed
// (sectors built before keep theirs).
QpWorld* QpWorldUnlock(QpWorld* world);

// Renders with the engine's current camera, which must be in this world.
QpWorld* QpWorldRender(QpWorld* world);
// Runs the sector's pipeline (or the world's, or the default); null when it
// failed. A sector without triangles is returned untouched.
QpWorldSector* _qpSectorDefaultRenderCallBack(QpWorldSector* sector);
QpWorld* QpWorldSetSectorRenderCallBack(QpWorld* world, QpWorldSectorCallBackRender callback);
QpWorldSectorCallBackRender QpWorldGetSectorRenderCallBack(const QpWorld* world);
QpWorld* QpWorldSetRenderOrder(QpWorld* world, int32_t renderOrder);
int32_t QpWorldGetRenderOrder(const QpWorld* world);

int32_t QpWorldGetNumMaterials(const QpWorld* world);
QpMaterial* QpWorldGetMaterial(const QpWorld* world, int32_t matNum);
int32_t QpWorldGetNumClumps(const QpWorld* world);
const QvBBox* QpWorldGetBBox(const QpWorld* world);
const QvV3d* _qpWorldGetOrigin(const QpWorld* world);
QpWorld* QpWorldSetFlags(QpWorld* world, uint32_t flags);
uint32_t QpWorldGetFlags(const QpWorld* world);

// Walks stop at the first null result; the callback may take its object out.
QpWorld* QpWorldForAllClumps(QpWorld* world, QpClumpCallBack callback, void* data);
QpWorld* QpWorldForAllMaterials(QpWorld* world, QpMaterialCallBack callback, void* data);
// Global lights first, then local ones.
QpWorld* QpWorldForAllLights(QpWorld* world, QpLightCallBack callback, void* data);
// Depth first, left before right; plane sectors are not reported.
QpWorld* QpWorldForAllWorldSectors(QpWorld* world, QpWorldSectorCallBack callback, void* data);
// The registered world that holds the sector, or null.
QpWorld* QpWorldSectorGetWorld(const QpSector* sector);
bool _qpWorldForAllGlobalLights(QpLightCallBack callback, void* data);
QpWorldSector* _qpWorldSectorForAllLocalLights(QpWorldSector* sector, QpLightCallBack callback,
                                               void* data);
// The union of the sectors' tight boxes. True.
bool _qpWorldFindBBox(QpWorld* world, QvBBox* boundingBox);
// Gives every world sector the box the tree gives its region.
QpWorld* _qpWorldSetupSectorBoundingBoxes(QpWorld* world);

// Plug-ins: registration only while the module is not open.
int32_t QpWorldRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpWorldRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpWorldSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpWorldSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB);
int32_t QpWorldGetPluginOffset(uint32_t pluginID);
bool QpWorldValidatePlugins(const QpWorld* world);

// The world module: registration of live worlds (silent when the pool is
// exhausted), and its open and close as an engine plug-in.
void _qpWorldRegisterWorld(QpWorld* world, uint64_t size);
void _qpWorldUnregisterWorld(QpWorld* world);
void* WorldOpen(void* instance, int32_t offset, int32_t size);
void* WorldClose(void* instance, int32_t offset, int32_t size);
bool _qpWorldModuleOpen();
// Frees the tree of a world that is not one block, or releases what the
// sectors of a one-block world hold.
void _qpWorldSectorDestroyRecurse(QpSector* sector);
void _qpWorldSectorDeinstanceAll(QpSector* sector);

// Finds the next STRUCT chunk and reads its payload into a zeroed record of
// recordSize bytes (size receives the payload size): a longer payload is
// read up to the record and the rest passed over. False, with the error
// raised, when the chunk is missing or short.
bool _qpStreamReadStructRecord(QvStream* stream, uint8_t* record, uint32_t recordSize,
                               uint32_t* size);

// The right-to-render record that atomics, materials, worlds and world
// sectors carry in their extension 0x1F: the pipeline's {pluginId,
// pluginData}, written only for a pipeline with a plug-in id (size 8, else
// 0). A payload of 4 or 8 bytes is read (4 leaves the extra data 0); any
// other fails with E_QV_READ.
struct QpRightsRecord {
    uint32_t pluginId;
    uint32_t extraData;
};
int32_t _qpRightsSize(const QxPipeline* pipeline);
QvStream* _qpRightsWrite(QvStream* stream, const QxPipeline* pipeline);
QvStream* _qpRightsRead(QvStream* stream, int32_t length, QpRightsRecord* rights);

// Registers the world modules with the engine, then the world layer's
// extensions of other engine objects; false when a registration failed (the
// engine's own init is then to be undone by its caller).
bool QpWorldPluginAttach();
