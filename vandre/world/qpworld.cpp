// Worlds: the attach of the world layer, the world module with its list of
// live worlds, creation and destruction, locking, rendering and the walks.
#include "vandre/world/qpworld.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpmesh.h"
#include "vandre/world/qpworldwalk.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// One row per module that QpWorldPluginAttach registers: the id, the bytes the module asks for,
// and its open and close callbacks. A size of 0 is used by the modules that ask for no bytes of
// their own.
struct WorldModule {
    uint32_t pluginId;
    int32_t size;
    QvPluginConstructCB open;
    QvPluginDestructCB close;
};

// In attach order; the engine opens them in this order and closes them in
// reverse.
const WorldModule worldModules[] = {
    {qpMATERIALMODULEID, static_cast<int32_t>(sizeof(QpMaterialGlobals)), _qpMaterialOpen,
     _qpMaterialClose},
    {qpMESHMODULEID, static_cast<int32_t>(sizeof(QpMeshGlobals)), _qpMeshOpen, _qpMeshClose},
    {qpGEOMETRYMODULEID, static_cast<int32_t>(sizeof(QpGeometryGlobals)), _qpGeometryOpen,
     _qpGeometryClose},
    {qpCLUMPMODULEID, static_cast<int32_t>(sizeof(QpClumpGlobals)), _qpClumpOpen, _qpClumpClose},
    {qpLIGHTMODULEID, static_cast<int32_t>(sizeof(QpLightGlobals)), _qpLightOpen, _qpLightClose},
    {qpSECTORMODULEID, 0, _qpSectorOpen, _qpSectorClose},
    {qpWORLDMODULEID, static_cast<int32_t>(sizeof(QpWorldGlobals)), WorldOpen, WorldClose},
    {qpBINWORLDMODULEID, 0, _qpBinaryWorldOpen, _qpBinaryWorldClose},
};

// Pairs an error's symbolic name with a printf-style format, which _qpWorldErrorFormat fills from
// its variable arguments.
struct WorldErrorText {
    const char* name;
    const char* format;
};

// The error code is the index into this array, so the order is part of the contract: code 2 picks
// E_QP_WORLD_MATRANGE. Inserting a row in the middle shifts the text of the codes after it.
const WorldErrorText worldErrors[] = {
    {"E_QP_WORLD_INVSPHERE", "The sphere is invalid"},
    {"E_QP_WORLD_INVINTERSECTION", "Invalid Intersection type"},
    {"E_QP_WORLD_MATRANGE", "Material requested was not within a valid range"},
    {"E_QP_WORLD_CLUMPINWORLD", "Clump already in a World"},
    {"E_QP_WORLD_CLUMPNOTINWORLD", "Clump is not currently in a World"},
    {"E_QP_WORLD_ATOMICNOFRAME", "The atomic does not have a frame attached"},
    {"E_QP_WORLD_TOOMANYVERTICES", "There are too many vertices for this operation"},
    {"E_QV_LAST", "Last Error"},
};

constexpr uint32_t worldErrorFormatBufferSize = 616;
// One static buffer holds the formatted text, so a string returned by _qpWorldErrorFormat lasts
// only until the next call overwrites it.
char worldErrorFormatBuffer[worldErrorFormatBufferSize];

}  // namespace

// Must run before the engine opens, since it only registers modules and plug-in extensions. The
// object extensions and the device plug-in are attached only once every module has been accepted,
// and the first of them to fail ends the chain.
bool QpWorldPluginAttach() {
    int32_t results = 0;
    // OR-ing the results keeps the sign bit of any negative one, so a single test after the loop
    // catches a failure anywhere: 16 | -1 is -1. The loop itself does not stop early.
    for (const WorldModule& module : worldModules)
        results |= QvEngineRegisterPlugin(module.size, module.pluginId, module.open, module.close);
    if (results < 0) return false;
    return _qpWorldObjRegisterExtensions() && _qpClumpRegisterExtensions() &&
           _qxWorldDevicePluginAttach();
}

// Builds "NAME : text" in two steps, the prefix first and then the formatted message directly
// behind it. The variable arguments must match the conversions in the chosen format. A code
// outside the table gives an empty string rather than null.
const char* _qpWorldErrorFormat(int32_t code, ...) {
    worldErrorFormatBuffer[0] = '\0';
    constexpr int32_t count = static_cast<int32_t>(sizeof worldErrors / sizeof worldErrors[0]);
    if (code < 0 || code >= count) return worldErrorFormatBuffer;
    const WorldErrorText& error = worldErrors[code];
    // snprintf returns the length without the terminator, which is where the message starts. For
    // code 0 the name has 20 characters and " : " adds 3, so the text begins at offset 23 and
    // overwrites the terminator.
    const int written =
        std::snprintf(worldErrorFormatBuffer, worldErrorFormatBufferSize, "%s : ", error.name);
    // A negative result is an encoding failure, and a result this large means that no room is left
    // for text after the prefix. Either way the subtraction below must not be reached.
    if (written < 0 || static_cast<uint32_t>(written) >= worldErrorFormatBufferSize - 1)
        return worldErrorFormatBuffer;
    va_list args;
    va_start(args, code);
    std::vsnprintf(worldErrorFormatBuffer + written, worldErrorFormatBufferSize - written,
                   error.format, args);
    va_end(args);
    return worldErrorFormatBuffer;
}

// The size must agree with _qpRightsWrite, which stores two 32-bit words. A pipeline with plug-in
// id 0 has nothing to record, and 0 says so.
int32_t _qpRightsSize(const QxPipeline* pipeline) {
    return pipeline != nullptr && pipeline->pluginId != 0 ? 8 : 0;
}

// Writes the id and then the data word as explicit little-endian bytes, so the stream layout does
// not depend on the host. _qpRightsRead expects the same order.
QvStream* _qpRightsWrite(QvStream* stream, const QxPipeline* pipeline) {
    QVCHECK(pipeline != nullptr, nullptr);
    uint8_t bytes[8];
    StoreLE32(bytes, pipeline->pluginId);
    StoreLE32(bytes + 4, pipeline->pluginData);
    return QvStreamWrite(stream, bytes, sizeof bytes);
}

// Accepts both the 8-byte form that _qpRightsWrite makes and a 4-byte form holding the id alone.
// The output record is written only after the whole read succeeded, so a failure leaves it as it
// was.
QvStream* _qpRightsRead(QvStream* stream, int32_t length, QpRightsRecord* rights) {
    // Any other length would leave the stream inside the extension.
    if (length != 4 && length != 8) {
        QVMESSAGE("Right-to-render data of %d bytes is neither 4 nor 8 bytes", length);
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // Zeroed so that the 4-byte form yields 0 for the second word instead of whatever was on the
    // stack.
    uint8_t bytes[8] = {};
    if (QvStreamRead(stream, bytes, static_cast<uint32_t>(length)) !=
        static_cast<uint32_t>(length)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    *rights = {LoadLE32(bytes), LoadLE32(bytes + 4)};
    return stream;
}

// Finds the next struct chunk and reads it into a record of recordSize bytes; size receives the
// chunk's own length. On a failed read the record has already been cleared, so callers cannot
// count on its earlier contents.
bool _qpStreamReadStructRecord(QvStream* stream, uint8_t* record, uint32_t recordSize,
                               uint32_t* size) {
    if (!QvStreamFindChunk(stream, qvID_STRUCT, size, nullptr)) return false;
    QVASSERT(*size <= recordSize);
    // Cleared first so that fields past the end of a shorter chunk read as zero: with a 16-byte
    // chunk and a 24-byte record, the last 8 bytes stay 0.
    std::memset(record, 0, recordSize);
    if (!_qvStreamReadChunkRecord(stream, *size, record, recordSize)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the world module

QvPluginRegistry worldTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QpWorld)));

namespace {

using namespace qpw;

constexpr uint32_t registrationPoolHint = 0x4000B;
constexpr uint32_t registrationHint = 0x40507;
constexpr uint32_t worldHint = 0x3000B;
constexpr uint32_t registrationsPerBlock = 8;
constexpr uint32_t sectorScratchHint = 0x10507;

// One live world and the bytes it occupies from its start.
struct WorldRegistration {
    // Not owned: the entry only points at the world, and _qpWorldUnregisterWorld has to take it
    // out before the world is freed.
    QpWorld* world;
    uint64_t size;
    QvLink link;
};

// State shared by the whole module. numInstances doubles as the "is open" test, and globals points
// into the engine instance's memory, so it is valid only between WorldOpen and the last
// WorldClose.
struct WorldModuleState {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
    QpWorldGlobals* globals = nullptr;
};

WorldModuleState worldModule;
QvFreeList registrationPoolRecord;

// The guard that the public functions taking a world run first. It asserts each condition and also
// returns the combined result, so callers can turn back with their own failure value. The type is
// read only after the null test.
bool IsWorld(const QpWorld* world) {
    QVASSERT(worldModule.numInstances);
    QVASSERT(world);
    if (worldModule.numInstances != 0 && world != nullptr) QVASSERT(world->object.type == qpWORLDOBJECTTYPE);
    return worldModule.numInstances != 0 && world != nullptr &&
           world->object.type == qpWORLDOBJECTTYPE;
}

WorldRegistration* RegistrationFromLink(QvLink* link) { return QvLinkOwner(link, &WorldRegistration::link); }

// Builds the meshes of one world sector from its triangles.
QpWorld* WorldBuildMeshAtomicSector(QpWorld* world, QpBuildMesh* buildMesh,
                                    QpWorldSector* sector) {
    const int32_t numMaterials = world->matList.numMaterials;
    if (sector->numTriangles > 0 && numMaterials == 0)
        QVMESSAGE("Must have materials assigned to triangles to unlock the world");
    // The sector's indices count from its base; a base past the list leaves
    // it no materials at all.
    const int32_t base = sector->materialBase;
    // With 10 materials and a base of 4, the sector sees 6 materials starting at entry 4. With a
    // base of 12 it sees none, and the pointer below stays at the start of the list rather than
    // being formed beyond its end.
    const int32_t available = numMaterials > base ? numMaterials - base : 0;
    QpMaterial* const* materials =
        world->matList.materials != nullptr ? world->matList.materials + (available > 0 ? base : 0)
                                            : nullptr;
    QpMeshHeader* header = _qpBuildMeshFromTriangles(
        buildMesh, numMaterials > 0 ? sector->triangles : nullptr,
        sector->triangles != nullptr ? sector->numTriangles : 0u, materials, available,
        (world->flags & qpWORLDTRISTRIP) != 0, sectorScratchHint,
        "All triangles in a world must have materials assigned to unlock the world");
    // The sector's mesh is set only on success, so a failed build leaves it null and a later
    // QpWorldUnlock tries this sector again.
    if (header == nullptr) return nullptr;
    sector->mesh = header;
    return world;
}

// What a world sector holds besides its own memory: its instanced data, its
// ties, its plug-ins' data and its mesh header.
void ReleaseSectorContents(QpWorldSector* sector) {
    // Shared by full destruction and by _qpWorldSectorDeinstanceAll. The instanced data and the
    // mesh pointers are nulled once released, and the plug-in destructors run while the sector's
    // mesh, if it still has one, exists.
    if (sector->repEntry != nullptr) {
        QvResourcesFreeResEntry(sector->repEntry);
        sector->repEntry = nullptr;
    }
    for (QvLink* link = sector->atomicsInSector.next; link != &sector->atomicsInSector;) {
        // The link is embedded in the tie that is about to be destroyed, so its successor has to
        // be read beforehand. The light loop below does the same.
        QvLink* next = link->next;
        _qpTieDestroy(QvLinkOwner(link, &QpTie::lAtomicInWorldSector));
        link = next;
    }
    for (QvLink* link = sector->lightsInSector.next; link != &sector->lightsInSector;) {
        QvLink* next = link->next;
        _qpLightTieDestroy(QvLinkOwner(link, &QpLightTie::lLightInWorldSector));
        link = next;
    }
    _qvPluginRegistryDeInitObject(&sectorTKList, sector);
    if (sector->mesh != nullptr) {
        _qpMeshDestroy(sector->mesh);
        sector->mesh = nullptr;
    }
}

// Adapts QpWorldRemoveClump to the callback form of QpWorldForAllClumps. It returns the clump
// because a null result would end the walk and leave the remaining clumps in the world.
QpClump* WorldRemoveClump(QpClump* clump, void* world) {
    QpWorldRemoveClump(static_cast<QpWorld*>(world), clump);
    return clump;
}

QpLight* WorldRemoveLight(QpLight* light, void* world) {
    QpWorldRemoveLight(static_cast<QpWorld*>(world), light);
    return light;
}

// Draws the atomics tied to a sector, each at most once per camera update.
void WorldSectorRenderAtomics(QpWorldSector* sector) {
    const QvCamera* camera = QVSRCGLOBAL(curCamera);
    const uint16_t frame = QVSRCGLOBAL(renderTick);
    for (QvLink* link = sector->atomicsInSector.next; link != &sector->atomicsInSector;) {
        // Fetched before the atomic is drawn, so the walk does not depend on the current tie once
        // rendering has run.
        QvLink* next = link->next;
        QpAtomic* atomic = QvLinkOwner(link, &QpTie::lAtomicInWorldSector)->apAtom;
        link = next;
        if (atomic == nullptr) continue;
        QVASSERT(atomic->object.object.type == qpATOMICOBJECTTYPE);
        // An atomic that spans several sectors has a tie in each of them. The first sector reached
        // stamps it with the current tick, and the later ones see the matching stamp and pass over
        // it. An atomic without the render flag is not stamped.
        if (!(atomic->object.object.flags & qpATOMICRENDER) || atomic->renderFrame == frame)
            continue;
        if (QvCameraFrustumTestSphere(camera, QpAtomicGetWorldBoundingSphere(atomic)) !=
            qvFRUSTUMOUTSIDE)
            QpAtomicRender(atomic);
        // Stamped even when the sphere lies outside the frustum. The result would be the same from
        // any other sector in this update, so the test is not repeated.
        atomic->renderFrame = frame;
    }
}

// The atomics are drawn after the sector's own geometry and are left out when that fails. The
// sector is returned in both cases, so one failed sector is not reported to the frustum walk as a
// null result.
QpWorldSector* WorldSectorRender(QpWorldSector* sector, void* /*world*/) {
    if (QpWorldSectorRender(sector) != nullptr) WorldSectorRenderAtomics(sector);
    return sector;
}

}  // namespace

bool _qpWorldModuleOpen() { return worldModule.numInstances != 0; }

// Acquires the world pipeline and then the pool for list entries, and undoes the pipeline if the
// pool cannot be had. The module state is changed only after both succeed, so a failed open leaves
// numInstances as it was and the module still counts as closed.
void* WorldOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QpWorldGlobals)));
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QpWorldGlobals)))
        return nullptr;
    auto* globals =
        reinterpret_cast<QpWorldGlobals*>(static_cast<unsigned char*>(instance) + offset);
    if (!_qpWorldPipelineOpen()) return nullptr;
    globals->worldListFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(WorldRegistration), registrationsPerBlock, alignof(WorldRegistration), 1,
        &registrationPoolRecord, registrationPoolHint);
    if (globals->worldListFreeList == nullptr) {
        _qpWorldPipelineClose();
        return nullptr;
    }
    QvLinkInitHead(&globals->worldList);
    worldModule.globalsOffset = offset;
    worldModule.globals = globals;
    ++worldModule.numInstances;
    return instance;
}

// Releases in the reverse order of WorldOpen. Each step checks its state first, and globals is
// dropped only when the instance count reaches 0. Worlds should be destroyed earlier, because
// their entries come from the pool freed here.
void* WorldClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (worldModule.globals != nullptr && worldModule.globals->worldListFreeList != nullptr) {
        QvFreeListDestroy(worldModule.globals->worldListFreeList);
        worldModule.globals->worldListFreeList = nullptr;
    }
    _qpWorldPipelineClose();
    if (worldModule.numInstances > 0) --worldModule.numInstances;
    if (worldModule.numInstances == 0) worldModule.globals = nullptr;
    return instance;
}

// Adds the world to the list that QpWorldSectorGetWorld searches. The size matters for worlds
// allocated as one block, where it bounds the address test. When no entry can be allocated the
// function returns without a report, and the world is then not in the list.
void _qpWorldRegisterWorld(QpWorld* world, uint64_t size) {
    if (worldModule.globals == nullptr) return;
    auto* entry = static_cast<WorldRegistration*>(
        QVSRCGLOBAL(objectAlloc)(worldModule.globals->worldListFreeList, registrationHint));
    if (entry == nullptr) return;
    entry->world = world;
    entry->size = size;
    QvLinkAddHead(&worldModule.globals->worldList, &entry->link);
}

void _qpWorldUnregisterWorld(QpWorld* world) {
    if (worldModule.globals == nullptr) return;
    QvLink* head = &worldModule.globals->worldList;
    for (QvLink* link = head->next; link != head; link = link->next) {
        WorldRegistration* entry = RegistrationFromLink(link);
        if (entry->world != world) continue;
        // Unlinked before being freed, because the link lies inside the entry. Returning at once
        // also keeps the loop from reading the removed link, and a world that was never registered
        // simply falls through.
        QvLinkRemove(link);
        QVSRCGLOBAL(objectFree)(worldModule.globals->worldListFreeList, entry);
        return;
    }
}

// ---------------------------------------------------------------- creation

QpWorld* QpWorldCreate(const QvBBox* boundingBox) {
    QVASSERT(worldModule.numInstances);
    QVCHECK(boundingBox != nullptr && worldModule.numInstances != 0, nullptr);
    QVASSERT(boundingBox->sup.x >= boundingBox->inf.x);
    QVASSERT(boundingBox->sup.y >= boundingBox->inf.y);
    QVASSERT(boundingBox->sup.z >= boundingBox->inf.z);

    // The registry's current size includes the space plug-ins have added behind QpWorld, which is
    // why plug-ins must be registered before any world exists.
    const uint32_t worldBytes = static_cast<uint32_t>(worldTKList.currentSize);
    auto* world = static_cast<QpWorld*>(QvMalloc(worldBytes, worldHint));
    if (world == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(worldBytes));
        return nullptr;
    }
    // Only the base structure is cleared here. The plug-in area behind it is left to the
    // constructors that run further down.
    std::memset(static_cast<void*>(world), 0, sizeof(QpWorld));
    world->object = {qpWORLDOBJECTTYPE, 0, 0, 0, nullptr};
    _qpMaterialListInitialize(&world->matList);
    world->renderOrder = qpWORLDRENDERBACK2FRONT;
    world->flags = 0;

    const uint32_t sectorBytes = static_cast<uint32_t>(sectorTKList.currentSize);
    auto* sector = static_cast<QpWorldSector*>(QvMalloc(sectorBytes, worldHint));
    if (sector == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(sectorBytes));
        QvFree(world);
        return nullptr;
    }
    std::memset(static_cast<void*>(sector), 0, sizeof(QpWorldSector));
    sector->type = qpWORLDSECTORTYPE;
    QvLinkInitHead(&sector->atomicsInSector);
    QvLinkInitHead(&sector->lightsInSector);
    sector->boundingBox = *boundingBox;
    sector->tightBoundingBox = *boundingBox;

    world->rootSector = sector;
    world->boundingBox = *boundingBox;
    QvLinkInitHead(&world->clumpList);
    // Pointing at the list head means no clump is current.
    world->currentClumpLink = &world->clumpList;
    QvLinkInitHead(&world->lightList);
    QvLinkInitHead(&world->directionalLightList);
    world->renderCallBack = _qpSectorDefaultRenderCallBack;

    // Registered before the plug-in constructors run, and after the root sector is set, so a
    // lookup through QpWorldSectorGetWorld already works inside them.
    _qpWorldRegisterWorld(world, worldBytes);
    if (_qvPluginRegistryInitObject(&worldTKList, world) == nullptr) {
        _qpWorldUnregisterWorld(world);
        QvFree(sector);
        QvFree(world);
        return nullptr;
    }
    if (_qvPluginRegistryInitObject(&sectorTKList, sector) == nullptr) {
        // The world's plug-in data was constructed successfully by now, so it needs its
        // destructors before the memory goes.
        _qvPluginRegistryDeInitObject(&worldTKList, world);
        _qpWorldUnregisterWorld(world);
        QvFree(sector);
        QvFree(world);
        return nullptr;
    }
    // The root has no triangles, but this still gives it a mesh header, so a new world starts out
    // unlocked. From here on the world is complete enough for QpWorldDestroy to do the cleanup.
    if (QpWorldUnlock(world) == nullptr) {
        QpWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// Frees a sector tree whose nodes and arrays are separate allocations. It walks with an explicit
// stack instead of recursion. It must not be used on a qpWORLDSINGLEMALLOC world, whose sectors
// are not blocks of their own.
void _qpWorldSectorDestroyRecurse(QpSector* root) {
    SectorStack stack;
    QpSector* sector = root;
    while (sector != nullptr) {
        // The sign of the type tells the nodes apart: zero or more is a plane sector, where the
        // type also names the split axis, and a negative value is a leaf.
        if (sector->type >= 0) {
            auto* plane = static_cast<QpPlaneSector*>(sector);
            QpSector* next = nullptr;
            // Descend reads the children out of the plane, handing back one and keeping the other
            // on the stack, so the plane can be freed only after this call.
            const bool descended = Descend(plane, &stack, &next);
            QvFree(plane);
            if (!descended) return;
            sector = next;
            continue;
        }
        if (sector->type == qpWORLDSECTORTYPE) {
            auto* leaf = static_cast<QpWorldSector*>(sector);
            ReleaseSectorContents(leaf);
            if (leaf->vertices != nullptr) QvFree(leaf->vertices);
            if (leaf->normals != nullptr) QvFree(leaf->normals);
            if (leaf->preLitColors != nullptr) QvFree(leaf->preLitColors);
            if (leaf->triangles != nullptr) QvFree(leaf->triangles);
            for (QvTexCoords* set : leaf->texCoords)
                if (set != nullptr) QvFree(set);
        }
        QvFree(sector);
        sector = stack.Pop();
    }
}

// For worlds in one block: releases what the sectors hold elsewhere but frees no sector, since
// their memory goes together with the world's.
void _qpWorldSectorDeinstanceAll(QpSector* root) {
    ForAllWorldSectors(root, [](QpWorldSector* sector) {
        if (sector->type == qpWORLDSECTORTYPE) ReleaseSectorContents(sector);
        return true;
    });
}

// The order matters. Attached objects are taken out while the sectors and their ties still exist,
// meshes go before the material list, and the world's own plug-in data is destroyed after the
// sectors. Lights and clumps are removed from the world, not destroyed by a call here.
bool QpWorldDestroy(QpWorld* world) {
    if (!IsWorld(world)) return false;
    // Cameras and atomics added on their own would otherwise keep pointing
    // at the freed world.
    _qpWorldObjTakeOutLoose(world);
    if (!QvLinkListEmpty(&world->lightList) || !QvLinkListEmpty(&world->directionalLightList)) {
        QVMESSAGE("Lights still exist in the world when world was destroyed");
        // The callback unlinks the light being visited. That works because the walk has already
        // read the following link.
        QpWorldForAllLights(world, WorldRemoveLight, world);
    }
    if (!QvLinkListEmpty(&world->clumpList)) {
        QVMESSAGE("Clumps still exist in the world when world was destroyed");
        QpWorldForAllClumps(world, WorldRemoveClump, world);
    }
    _qpWorldUnregisterWorld(world);
    // Destroys the sector meshes, so the sector release below finds them null and skips them.
    QpWorldLock(world);
    _qpMaterialListDeinitialize(&world->matList);
    if (!(world->object.privateFlags & qpWORLDSINGLEMALLOC)) {
        _qpWorldSectorDestroyRecurse(world->rootSector);
        _qvPluginRegistryDeInitObject(&worldTKList, world);
    } else {
        _qpWorldSectorDeinstanceAll(world->rootSector);
        _qvPluginRegistryDeInitObject(&worldTKList, world);
    }
    world->object.type = 0;
    QvFree(world);
    return true;
}

// Rebuilds every sector's instanced data by rendering it once with qpWORLDINSTANCING set, then
// marks the world native. A world that is already native is left untouched and reported as
// success.
bool QpWorldInstance(QpWorld* world) {
    if (!IsWorld(world)) return false;
    QVASSERT(!(world->flags & qpWORLDNATIVE));
    if (world->flags & qpWORLDNATIVE) return true;
    world->flags |= qpWORLDINSTANCING;
    ForAllWorldSectors(world->rootSector, [](QpWorldSector* sector) {
        // Dropping the old entry first makes the render below create new data instead of reusing
        // what is cached.
        if (sector->repEntry != nullptr) {
            QvResourcesFreeResEntry(sector->repEntry);
            sector->repEntry = nullptr;
        }
        QpWorldSectorRender(sector);
        return true;
    });
    world->flags &= ~static_cast<uint32_t>(qpWORLDINSTANCING);
    world->flags |= qpWORLDNATIVE;
    return true;
}

// Locking throws away the meshes so that triangles and materials can be edited. QpWorldUnlock has
// to follow before the sectors have meshes again.
QpWorld* QpWorldLock(QpWorld* world) {
    if (!IsWorld(world) || world->rootSector == nullptr) return nullptr;
    ForAllWorldSectors(world->rootSector, [](QpWorldSector* sector) {
        if (sector->mesh != nullptr) {
            _qpMeshDestroy(sector->mesh);
            sector->mesh = nullptr;
        }
        return true;
    });
    return world;
}

// Builds a mesh for each leaf that lacks one and stops at the first failure, returning null.
// Sectors finished before that keep their meshes, so calling it again continues with the remaining
// ones. An edit made without QpWorldLock has no effect here, because existing meshes are kept.
QpWorld* QpWorldUnlock(QpWorld* world) {
    if (!IsWorld(world) || world->rootSector == nullptr) return nullptr;
    const bool built = ForAllWorldSectors(world->rootSector, [world](QpWorldSector* sector) {
        if (sector->type != qpWORLDSECTORTYPE || sector->mesh != nullptr) return true;
        const uint32_t count = sector->triangles != nullptr ? sector->numTriangles : 0u;
        QpBuildMesh* buildMesh = _qpBuildMeshCreate(count);
        if (buildMesh == nullptr) return false;
        return WorldBuildMeshAtomicSector(world, buildMesh, sector) != nullptr;
    });
    return built ? world : nullptr;
}

// ---------------------------------------------------------------- rendering

QpWorld* QpWorldRender(QpWorld* world) {
    if (!IsWorld(world)) return nullptr;
    QvCamera* camera = QVSRCGLOBAL(curCamera);
    QVCHECK(camera != nullptr, nullptr);
    _qvCameraAssertWorld(camera, world);
    QvCameraForAllSectorsInFrustum(camera, WorldSectorRender, world);
    return world;
}

QpWorldSector* _qpSectorDefaultRenderCallBack(QpWorldSector* sector) {
    QVCHECK(sector != nullptr, nullptr);
    // An empty sector counts as drawn rather than failed, and no pipeline is looked up for it.
    if (sector->numTriangles == 0) return sector;
    const auto* world = reinterpret_cast<const QpWorld*>(QVSRCGLOBAL(currentWorld));
    // The most specific pipeline wins: the sector's own, then the current world's, then the
    // default one.
    QxPipeline* pipeline = sector->pipeline;
    if (pipeline == nullptr && world != nullptr) pipeline = world->pipeline;
    if (pipeline == nullptr) pipeline = QpWorldGetDefaultSectorPipeline();
    if (pipeline == nullptr) return nullptr;
    return QxPipelineExecute(pipeline, sector, true) != nullptr ? sector : nullptr;
}

// Passing null restores the default callback, so the stored pointer does not become null through
// this function.
QpWorld* QpWorldSetSectorRenderCallBack(QpWorld* world, QpWorldSectorCallBackRender callback) {
    if (!IsWorld(world)) return nullptr;
    world->renderCallBack = callback != nullptr ? callback : _qpSectorDefaultRenderCallBack;
    return world;
}

QpWorldSectorCallBackRender QpWorldGetSectorRenderCallBack(const QpWorld* world) {
    return IsWorld(world) ? world->renderCallBack : nullptr;
}

QpWorld* QpWorldSetRenderOrder(QpWorld* world, int32_t renderOrder) {
    if (!IsWorld(world)) return nullptr;
    world->renderOrder = renderOrder;
    return world;
}

// The 0 returned for an invalid world is a plain fallback value, not an error report.
int32_t QpWorldGetRenderOrder(const QpWorld* world) {
    return IsWorld(world) ? world->renderOrder : 0;
}

// ---------------------------------------------------------------- queries

int32_t QpWorldGetNumMaterials(const QpWorld* world) {
    if (!IsWorld(world)) return 0;
    QVASSERT(world->matList.numMaterials >= 0);
    return world->matList.numMaterials;
}

QpMaterial* QpWorldGetMaterial(const QpWorld* world, int32_t matNum) {
    if (!IsWorld(world)) return nullptr;
    QVCHECK(world->matList.materials != nullptr && matNum >= 0 &&
                matNum < world->matList.numMaterials,
            nullptr);
    return world->matList.materials[matNum];
}

int32_t QpWorldGetNumClumps(const QpWorld* world) {
    if (!IsWorld(world)) return 0;
    QVASSERT(world->numClumps >= 0);
    return world->numClumps;
}

const QvBBox* QpWorldGetBBox(const QpWorld* world) {
    return IsWorld(world) ? &world->boundingBox : nullptr;
}

const QvV3d* _qpWorldGetOrigin(const QpWorld* world) {
    return IsWorld(world) ? &world->worldOrigin : nullptr;
}

// Replaces the whole word, including state bits such as qpWORLDNATIVE and qpWORLDTRISTRIP. To
// change one bit, combine it with the result of QpWorldGetFlags.
QpWorld* QpWorldSetFlags(QpWorld* world, uint32_t flags) {
    if (!IsWorld(world)) return nullptr;
    world->flags = flags;
    return world;
}

uint32_t QpWorldGetFlags(const QpWorld* world) { return IsWorld(world) ? world->flags : 0; }

// A null result from the callback ends the walk, yet the world is still returned. The callback may
// remove the clump it is given, but not the one after it, whose link has already been read.
QpWorld* QpWorldForAllClumps(QpWorld* world, QpClumpCallBack callback, void* data) {
    if (!IsWorld(world)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    for (QvLink* link = world->clumpList.next; link != &world->clumpList;) {
        QvLink* next = link->next;
        if (callback(QvLinkOwner(link, &QpClump::inWorldLink), data) == nullptr) break;
        link = next;
    }
    return world;
}

QpWorld* QpWorldForAllMaterials(QpWorld* world, QpMaterialCallBack callback, void* data) {
    if (!IsWorld(world)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    for (int32_t i = 0; i < world->matList.numMaterials; ++i)
        if (callback(world->matList.materials[i], data) == nullptr) break;
    return world;
}

namespace {

// False when a callback stopped the walk.
bool ForAllLightsIn(QvLink* head, QpLightCallBack callback, void* data) {
    for (QvLink* link = head->next; link != head;) {
        QvLink* next = link->next;
        if (callback(QvLinkOwner(link, &QpLight::inWorldLink), data) == nullptr) return false;
        link = next;
    }
    return true;
}

}  // namespace

QpWorld* QpWorldForAllLights(QpWorld* world, QpLightCallBack callback, void* data) {
    if (!IsWorld(world)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    // Directional lights come first, and a callback that returns null among them also keeps the
    // second list from being visited.
    if (ForAllLightsIn(&world->directionalLightList, callback, data))
        ForAllLightsIn(&world->lightList, callback, data);
    return world;
}

QpWorld* QpWorldForAllWorldSectors(QpWorld* world, QpWorldSectorCallBack callback, void* data) {
    if (!IsWorld(world)) return nullptr;
    QVCHECK(callback != nullptr && world->rootSector != nullptr, nullptr);
    ForAllWorldSectors(world->rootSector, [callback, data](QpWorldSector* sector) {
        return callback(sector, data) != nullptr;
    });
    return world;
}

// Finds the owner by searching the live worlds, since a sector holds no pointer back. The cost
// grows with the number of worlds and their sectors, so it does not suit inner loops.
QpWorld* QpWorldSectorGetWorld(const QpSector* sector) {
    QVASSERT(worldModule.numInstances);
    QVCHECK(sector != nullptr && worldModule.globals != nullptr, nullptr);
    QvLink* head = &worldModule.globals->worldList;
    const auto at = reinterpret_cast<uintptr_t>(sector);
    for (QvLink* link = head->next; link != head; link = link->next) {
        const WorldRegistration* entry = RegistrationFromLink(link);
        QpWorld* world = entry->world;
        const auto start = reinterpret_cast<uintptr_t>(world);
        if (world->object.privateFlags & qpWORLDSINGLEMALLOC) {
            // In a one-block world, ownership is a plain address range. With a start of 0x1000 and
            // a size of 0x200, 0x11F0 gives an offset of 0x1F0 and matches, while 0x1200 is just
            // outside. Testing at >= start first keeps the subtraction from wrapping.
            if (at >= start && at - start < entry->size) return world;
            continue;
        }
        const bool found = world->rootSector != nullptr &&
                           !ForAllWorldSectors(world->rootSector, [sector](QpWorldSector* s) {
                               // Returning false on the match stops the walk, which then reports
                               // false; the negation outside turns that into "found". This walk
                               // visits the leaves, so a plane sector is recognised only by the
                               // address test above.
                               return s != sector;
                           });
        if (found) return world;
    }
    return nullptr;
}

// Covers only the directional lights of the current world. The result is true even with no world
// or when the callback stops early, so it says nothing about how many lights were visited.
bool _qpWorldForAllGlobalLights(QpLightCallBack callback, void* data) {
    auto* world = reinterpret_cast<QpWorld*>(QVSRCGLOBAL(currentWorld));
    QVCHECK(world != nullptr && callback != nullptr, true);
    ForAllLightsIn(&world->directionalLightList, callback, data);
    return true;
}

// Reaches the lights through the sector's ties, skipping any tie without a light. A null from the
// callback ends the walk, but the sector is still returned.
QpWorldSector* _qpWorldSectorForAllLocalLights(QpWorldSector* sector, QpLightCallBack callback,
                                               void* data) {
    QVCHECK(sector != nullptr && callback != nullptr, nullptr);
    for (QvLink* link = sector->lightsInSector.next; link != &sector->lightsInSector;) {
        QvLink* next = link->next;
        QpLight* light = QvLinkOwner(link, &QpLightTie::lLightInWorldSector)->light;
        if (light != nullptr && callback(light, data) == nullptr) break;
        link = next;
    }
    return sector;
}

// Gathers the union of the leaves' tight boxes, not their partition boxes. Leaves spanning 0 to 4
// and 2 to 9 on one axis give 0 to 9.
bool _qpWorldFindBBox(QpWorld* world, QvBBox* boundingBox) {
    if (!IsWorld(world)) return false;
    QVCHECK(boundingBox != nullptr, false);
    bool first = true;
    ForAllWorldSectors(world->rootSector, [&](QpWorldSector* sector) {
        // Starting from a corner of the first leaf keeps the box from including the origin or the
        // caller's old values.
        if (first) QvBBoxInitialize(boundingBox, &sector->tightBoundingBox.inf);
        first = false;
        QvBBoxAddPoint(boundingBox, &sector->tightBoundingBox.inf);
        QvBBoxAddPoint(boundingBox, &sector->tightBoundingBox.sup);
        return true;
    });
    return true;
}

// Pushes the world's box down the tree, clipping it at each plane, and stores what is left in
// every leaf. When the tree is too deep for the stack it returns null, and leaves reached before
// that already have their new boxes.
QpWorld* _qpWorldSetupSectorBoundingBoxes(QpWorld* world) {
    if (!IsWorld(world)) return nullptr;
    struct Pending {
        QpSector* sector;
        QvBBox box;
    };
    // top is the index of the last used slot and is raised before each push, so slot 0 stays
    // unused and qpWORLDSECTORSTACKSIZE - 1 branches can wait at once.
    Pending stack[qpWORLDSECTORSTACKSIZE];
    int32_t top = 0;
    QpSector* sector = world->rootSector;
    QvBBox box = world->boundingBox;
    while (sector != nullptr) {
        if (sector->type < 0) {
            static_cast<QpWorldSector*>(sector)->boundingBox = box;
            if (top == 0) break;
            sector = stack[top].sector;
            box = stack[top].box;
            --top;
            continue;
        }
        const auto* plane = static_cast<const QpPlaneSector*>(sector);
        if (plane->rightSubTree != nullptr) {
            QVASSERT(top < qpWORLDSECTORSTACKSIZE - 1);
            if (top >= qpWORLDSECTORSTACKSIZE - 1) return nullptr;
            ++top;
            stack[top].sector = plane->rightSubTree;
            // The right side copies the box before the left side clips it, so it keeps the full
            // upper bound. Splitting 0 to 10 with a leftValue of 6 and a rightValue of 4 gives 0
            // to 6 on the left and 4 to 10 on the right; the two may overlap.
            stack[top].box = box;
            QpSectorAxis(stack[top].box.inf, plane->type) = plane->rightValue;
        }
        QpSectorAxis(box.sup, plane->type) = plane->leftValue;
        sector = plane->leftSubTree;
        // With no left child the most recent waiting right branch is taken instead. If nothing
        // waits, sector stays null and the loop ends.
        if (sector == nullptr && top > 0) {
            sector = stack[top].sector;
            box = stack[top].box;
            --top;
        }
    }
    return world;
}

// ---------------------------------------------------------------- plug-ins

int32_t QpWorldRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!worldModule.numInstances);
    QVASSERT(size >= 0);
    // Refused once the module is open, because worlds are allocated at the size the registry has
    // at that moment and an existing one could not grow. Callers must check for -1.
    if (worldModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&worldTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QpWorldRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    // All three callbacks are required together, so a plug-in's data can be measured, written and
    // read back.
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&worldTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpWorldSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&worldTKList, pluginID, alwaysCB);
}

int32_t QpWorldSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB) {
    QVCHECK(rightsCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmRightsCB(&worldTKList, pluginID, rightsCB);
}

int32_t QpWorldGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&worldTKList, pluginID);
}

bool QpWorldValidatePlugins(const QpWorld* world) {
    if (!IsWorld(world)) return false;
    return _qvPluginRegistryValidateObject(&worldTKList, world);
}
