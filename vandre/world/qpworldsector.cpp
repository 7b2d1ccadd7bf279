// World sectors: the sector module, its plug-in registry and the accessors.
#include "vandre/world/qpworldsector.h"

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/qpworld.h"

// Extends world sector records with plug-in data and answers simple queries about them, gated by a
// count of open module instances. The engine's open and close calls move the count. While it is
// zero, the functions that take a sector refuse, and only then can plug-in data be registered, so
// a record's size is settled before sectors are made. Rendering goes through the callback of the
// engine's current world, which a camera's update sets and clears.
QvPluginRegistry sectorTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QpWorldSector)));

namespace {

struct SectorModule {
    int32_t numInstances = 0;
};

SectorModule sectorModule;

// Tests that the module is open and the pointer is not null. The type word is not read, so the
// caller must make sure that it passes a leaf and not a plane sector.
bool IsSector(const void* sector) {
    QVASSERT(sectorModule.numInstances);
    QVASSERT(sector);
    return sectorModule.numInstances != 0 && sector != nullptr;
}

}  // namespace

// The count lives in this file and not in a slice of the engine globals, so the offset and size go
// unused.
void* _qpSectorOpen(void* instance, int32_t, int32_t) {
    ++sectorModule.numInstances;
    return instance;
}

void* _qpSectorClose(void* instance, int32_t, int32_t) {
    --sectorModule.numInstances;
    return instance;
}

bool _qpSectorModuleOpen() { return sectorModule.numInstances != 0; }

// Works only between the begin and end of an update of a camera that is in a world, because the
// current world is null at other times.
QpWorldSector* QpWorldSectorRender(QpWorldSector* sector) {
    if (!IsSector(sector)) return nullptr;
    auto* world = reinterpret_cast<QpWorld*>(QVSRCGLOBAL(currentWorld));
    QVASSERT(world);
    if (world == nullptr) return nullptr;
    return world->renderCallBack(sector);
}

QpWorldSector* QpWorldSectorForAllMeshes(QpWorldSector* sector, QpMeshCallBack callback,
                                         void* data) {
    if (!IsSector(sector)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    if (sector->mesh == nullptr) return nullptr;
    _qpMeshHeaderForAllMeshes(sector->mesh, callback, data);
    return sector;
}

const QvBBox* QpWorldSectorGetBBox(const QpWorldSector* sector) {
    return IsSector(sector) ? &sector->boundingBox : nullptr;
}

const QvBBox* QpWorldSectorGetTightBBox(const QpWorldSector* sector) {
    return IsSector(sector) ? &sector->tightBoundingBox : nullptr;
}

int32_t QpWorldSectorGetNumTriangles(const QpWorldSector* sector) {
    return IsSector(sector) ? sector->numTriangles : 0;
}

int32_t QpWorldSectorGetNumVertices(const QpWorldSector* sector) {
    return IsSector(sector) ? sector->numVertices : 0;
}

// Hands out the sector's own array, not a copy; it holds numVertices entries.
QvV3d* QpWorldSectorGetVertices(const QpWorldSector* sector) {
    return IsSector(sector) ? sector->vertices : nullptr;
}

QpTriangle* QpWorldSectorGetTriangles(const QpWorldSector* sector) {
    return IsSector(sector) ? sector->triangles : nullptr;
}

// A size of 0 is accepted; a negative one gives -1.
int32_t QpWorldSectorRegisterPlugin(int32_t size, uint32_t pluginID,
                                    QvPluginConstructCB constructCB,
                                    QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!sectorModule.numInstances);
    QVASSERT(size >= 0);
    // Sectors already made would be too small for the new data.
    if (sectorModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&sectorTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

// The three callbacks come as a set: if one is null, nothing is registered and the result is -1.
int32_t QpWorldSectorRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                          QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&sectorTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpWorldSectorSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&sectorTKList, pluginID, alwaysCB);
}

int32_t QpWorldSectorSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB) {
    QVCHECK(rightsCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmRightsCB(&sectorTKList, pluginID, rightsCB);
}

int32_t QpWorldSectorGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&sectorTKList, pluginID);
}

bool QpWorldSectorValidatePlugins(const QpWorldSector* sector) {
    if (!IsSector(sector)) return false;
    return _qvPluginRegistryValidateObject(&sectorTKList, sector);
}
