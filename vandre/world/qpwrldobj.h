#pragma once

// World membership: atomics, clumps, lights and cameras added to a world.
// The world-object module gives each of them a world extension, keeps every
// atomic and every local light tied to the world sectors its bounding volume
// overlaps (rebuilt at each synchronisation of its frame), keeps each camera
// in a world with the list of sectors inside its view, and answers the walks
// and frustum queries over these. It also registers the stream extensions
// that carry meshes, native data and right-to-render records.
//
// Main thread only. The walks over a sector's lists keep a marker behind the
// visited entry, so a callback may take out its own object or the next one.
// The frustum queries share one counter and must not be nested.

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpworld.h"

struct QpAtomic;
struct QpClump;
struct QpLight;

// One overlap of an atomic and a world sector.
struct QpTie {
    QvLink lAtomicInWorldSector;
    QpAtomic* apAtom;
    QvLink lWorldSectorInAtomic;
    QpWorldSector* worldSector;
};

// One overlap of a local light and a world sector.
struct QpLightTie {
    QvLink lLightInWorldSector;
    QpLight* light;
    QvLink lWorldSectorInLight;
    QpWorldSector* sect;
};

// The module's slice of the engine globals.
struct QpWorldObjGlobals {
    QvFreeList* tieFreeList;
    QvFreeList* lightTieFreeList;
    uint32_t queryCounter;  // numbers the frustum queries
};

// The camera's world extension.
struct QpCameraWorldExt {
    QpWorldSector** frustumSectors;  // in drawing order; never shrunk
    int32_t space;
    int32_t numFrustumSectors;
    QpWorld* world;
    QvCameraBeginUpdateFunc beginUpdate;  // the callbacks the extension replaced
    QvCameraEndUpdateFunc endUpdate;
    QvObjectHasFrameSyncFunction sync;
    QvLink inWorldsLink;  // among the cameras in any world
};

typedef QpAtomic* (*QpAtomicCallBack)(QpAtomic* atomic, void* data);

// Registers the module and the world extensions; false when a registration
// failed. Before the engine opens.
bool _qpWorldObjRegisterExtensions();
bool _qpWorldObjModuleOpen();

// Pool parameters taken at the next open (256 and 32 entries, 1 block).
void QpTieSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation);
void QpLightTieSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation);

// Membership. The ties of an atomic or local light are made at its next
// synchronisation; objects without a frame stay untied.
QpWorld* QpWorldAddAtomic(QpWorld* world, QpAtomic* atomic);
QpWorld* QpWorldRemoveAtomic(QpWorld* world, QpAtomic* atomic);
QpWorld* QpWorldAddLight(QpWorld* world, QpLight* light);
QpWorld* QpWorldRemoveLight(QpWorld* world, QpLight* light);
QpWorld* QpWorldAddClump(QpWorld* world, QpClump* clump);
// Null, with E_QP_WORLD_CLUMPNOTINWORLD, for a clump in no world.
QpWorld* QpWorldRemoveClump(QpWorld* world, QpClump* clump);
QpWorld* QpWorldAddCamera(QpWorld* world, QvCamera* camera);
// Null for a camera in no world.
QpWorld* QpWorldRemoveCamera(QpWorld* world, QvCamera* camera);
QpWorld* QpAtomicGetWorld(const QpAtomic* atomic);
QpWorld* QpClumpGetWorld(const QpClump* clump);
QpWorld* QpLightGetWorld(const QpLight* light);
QpWorld* QvCameraGetWorld(const QvCamera* camera);
void _qvCameraAssertWorld(const QvCamera* camera, const QpWorld* world);
// The camera's extension (for the world's rendering and the tests).
QpCameraWorldExt* _qpCameraWorldExt(const QvCamera* camera);

// Takes out of the world, with a MESSAGE each, the cameras and atomics in it
// that are not members of a clump in it; the world's destruction does this
// first.
void _qpWorldObjTakeOutLoose(QpWorld* world);

bool _qpTieDestroy(QpTie* tie);
bool _qpLightTieDestroy(QpLightTie* lightTie);

QpWorldSector* QpWorldSectorForAllAtomics(QpWorldSector* sector, QpAtomicCallBack callback,
                                          void* data);
QpWorldSector* QpWorldSectorForAllCollisionAtomics(QpWorldSector* sector,
                                                   QpAtomicCallBack callback, void* data);
// The sector's local lights, then its world's global ones.
QpWorldSector* QpWorldSectorForAllLights(QpWorldSector* sector, QpLightCallBack callback,
                                         void* data);
QpAtomic* QpAtomicForAllWorldSectors(QpAtomic* atomic, QpWorldSectorCallBack callback,
                                     void* data);
QpLight* QpLightForAllWorldSectors(QpLight* light, QpWorldSectorCallBack callback, void* data);

// Frustum walks over the sector list of the camera's last synchronisation.
QvCamera* QvCameraForAllSectorsInFrustum(QvCamera* camera, QpWorldSectorCallBack callback,
                                         void* data);
// Each visible clump's own callback, each clump once.
QvCamera* QvCameraForAllClumpsInFrustum(QvCamera* camera, void* data);
QvCamera* QvCameraForAllAtomicsInFrustum(QvCamera* camera, QpAtomicCallBack callback,
                                         void* data);
