#pragma once

// Internal to the world-object files: the module's record, the world
// extensions of atomics, clumps and lights, and the pieces the camera half
// shares with the membership half.

#include <cstdint>

#include "vandre/world/qpwrldobj.h"

namespace qpw {

struct AtomicWorldExt {
    QpWorld* world;
    QvObjectHasFrameSyncFunction sync;  // the one the extension replaced
    QvLink inWorldsLink;                // among the atomics in any world
};

struct ClumpWorldExt {
    QpWorld* world;
    uint32_t stamp;  // the last frustum query that reported the clump
};

struct LightWorldExt {
    QpWorld* world;
    QvObjectHasFrameSyncFunction sync;
};

struct WorldObjModule {
    int32_t numInstances = 0;
    QpWorldObjGlobals* globals = nullptr;
    int32_t atomicExtOffset = -1;
    int32_t clumpExtOffset = -1;
    int32_t lightExtOffset = -1;
    int32_t cameraExtOffset = -1;
    // What a world's destruction must find besides its clumps and lights.
    QvLink atomicsInWorlds;
    QvLink camerasInWorlds;
};

extern WorldObjModule worldObjModule;

AtomicWorldExt* AtomicExt(const QpAtomic* atomic);
ClumpWorldExt* ClumpExt(const QpClump* clump);
LightWorldExt* LightExt(const QpLight* light);
QpCameraWorldExt* CameraExt(const QvCamera* camera);
// True while the module is open (asserted).
bool ModuleOpen();
// Asks for the memory a query's visit of the first sectors' atomics reads
// (up to 32 of them).
void PrefetchSectorAtomics(QpWorldSector* const* sectors, int32_t count);
constexpr int32_t prefetchSectors = 32;
// The sector's atomics with a marker behind the visited tie; false when a
// callback stopped the walk.
bool ForAllAtomicsInSector(QpWorldSector* sector, QpAtomicCallBack callback, void* data);

}  // namespace qpw

// The camera's world extension, registered with the others.
void* _qpWorldInitCameraExt(void* object, int32_t offset, int32_t size);
void* _qpWorldDeInitCameraExt(void* object, int32_t offset, int32_t size);
void* _qpWorldCopyCameraExt(void* dst, const void* src, int32_t offset, int32_t size);
