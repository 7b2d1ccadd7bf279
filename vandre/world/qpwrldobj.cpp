// World membership: the world-object module, the world extensions of atomics,
// clumps and lights, their ties to world sectors and the walks over them.
#include "vandre/world/qpwrldobj.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldwalk.h"
#include "vandre/world/qpwrldobjimpl.h"

namespace qpw {

// Shared by everything below: the extension offsets are written once by
// _qpWorldObjRegisterExtensions, while the globals pointer, the instance count and the two list
// heads are set up when the engine opens the module. A null globals pointer or a zero count means
// that there are no tie pools to work with.
WorldObjModule worldObjModule;

// The extension lies inside the atomic's own memory, at the byte offset that plugin registration
// returned, so the result means something only after registration succeeded. The const is cast
// away so that getters and writers can share one accessor; the three accessors that follow work
// the same way.
AtomicWorldExt* AtomicExt(const QpAtomic* atomic) {
    return reinterpret_cast<AtomicWorldExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(atomic)) +
        worldObjModule.atomicExtOffset);
}

ClumpWorldExt* ClumpExt(const QpClump* clump) {
    return reinterpret_cast<ClumpWorldExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(clump)) +
        worldObjModule.clumpExtOffset);
}

LightWorldExt* LightExt(const QpLight* light) {
    return reinterpret_cast<LightWorldExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(light)) +
        worldObjModule.lightExtOffset);
}

QpCameraWorldExt* CameraExt(const QvCamera* camera) {
    return reinterpret_cast<QpCameraWorldExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(camera)) +
        worldObjModule.cameraExtOffset);
}

// Guards the public entry points. It asserts on a closed module and also returns false, so that
// callers can refuse the call; _qpWorldObjModuleOpen is the variant that asks without asserting.
bool ModuleOpen() {
    QVASSERT(worldObjModule.numInstances);
    return worldObjModule.numInstances != 0 && worldObjModule.globals != nullptr;
}

}  // namespace qpw

namespace {

using namespace qpw;

constexpr uint32_t poolHint = 0x40507;
constexpr uint32_t tieHint = 0x30507;

struct PoolParams {
    int32_t entriesPerBlock;
    int32_t blocksAtCreation;
};

// Read only when WorldObjectOpen creates the pools. With these defaults the first pool starts with
// one block of 256 atomic ties and the second with one block of 32 light ties.
PoolParams tiePoolParams = {256, 1};
PoolParams lightTiePoolParams = {32, 1};
QvFreeList tiePoolRecord;
QvFreeList lightTiePoolRecord;

// Asserts first and then repeats the same test as a result, so a null pointer or an object of
// another type is reported and also refused by the caller.
bool IsWorld(const QpWorld* world) {
    QVASSERT(world);
    if (world != nullptr) QVASSERT(world->object.type == qpWORLDOBJECTTYPE);
    return world != nullptr && world->object.type == qpWORLDOBJECTTYPE;
}

// Reads the type through a QvObject pointer, so the object passed in must have its QvObject header
// at its very start.
bool Is(const void* object, uint8_t type) {
    QVASSERT(object);
    if (object != nullptr) QVASSERT(static_cast<const QvObject*>(object)->type == type);
    return object != nullptr && static_cast<const QvObject*>(object)->type == type;
}

// The parent stored in the object header is taken to be a frame, so this may be used only on kinds
// of object that hang from one. The result is null while no frame is attached.
QvFrame* FrameOf(const void* object) {
    return static_cast<QvFrame*>(static_cast<const QvObject*>(object)->parent);
}

// ---------------------------------------------------------------- ties

void AtomicDestroyTies(QpAtomic* atomic) {
    QvLink* head = &atomic->worldSectorsInAtomic;
    for (QvLink* link = head->next; link != head;) {
        // The successor is fetched before the call because _qpTieDestroy unlinks the tie and hands
        // its memory back to the pool.
        QvLink* next = link->next;
        _qpTieDestroy(QvLinkOwner(link, &QpTie::lWorldSectorInAtomic));
        link = next;
    }
}

// Counterpart of AtomicDestroyTies for lights: it empties the light's own list, and each destroyed
// tie also leaves its sector's list. An empty list makes it a no-op, so calling it twice does no
// harm.
void LightDestroyTies(QpLight* light) {
    QvLink* head = &light->worldSectorsInLight;
    for (QvLink* link = head->next; link != head;) {
        QvLink* next = link->next;
        _qpLightTieDestroy(QvLinkOwner(link, &QpLightTie::lWorldSectorInLight));
        link = next;
    }
}

// Ties a box to every world sector it overlaps; tie(sector) makes one tie.
// The comparisons are strict: a box that ends exactly at a side's limit does
// not reach that side.
template <typename Tie>
void TieBox(QpSector* root, const QvBBox& box, Tie tie) {
    // The tree is walked depth first without recursion: the walk goes down one side and keeps the
    // other on this stack. When nothing is left to pop, the sector becomes null and the loop ends.
    SectorStack stack;
    QpSector* sector = root;
    while (sector != nullptr) {
        // A negative type marks a leaf, which is a real world sector. In other nodes the type
        // selects the axis that the plane divides, which is why it is handed to QpSectorAxis
        // below.
        if (sector->type < 0) {
            tie(static_cast<QpWorldSector*>(sector));
            sector = stack.Pop();
            continue;
        }
        const auto* plane = static_cast<const QpPlaneSector*>(sector);
        const float inf = QpSectorAxis(box.inf, plane->type);
        const float sup = QpSectorAxis(box.sup, plane->type);
        // The two sides have separate limits, so they may overlap or leave a gap. With leftValue
        // 10 and rightValue 8, a box from 9 to 12 reaches both sides, while a box from 10 to 12
        // reaches only the right one because 10 is not below 10.
        if (inf < plane->leftValue) {
            // The right side is put aside only when it exists. If the stack cannot take it, the
            // whole walk ends there: ties already made stay, and sectors not yet visited get none.
            if (sup > plane->rightValue && plane->rightSubTree != nullptr &&
                !stack.Push(plane->rightSubTree))
                return;
            // A missing left child is no dead end: the pop then yields the right side pushed just
            // above, or an older entry.
            sector = plane->leftSubTree;
            if (sector == nullptr) sector = stack.Pop();
        } else if (sup > plane->rightValue) {
            sector = plane->rightSubTree;
            if (sector == nullptr) sector = stack.Pop();
        } else {
            // The box lies in the gap between the sides. With leftValue 5 and rightValue 10, a box
            // from 6 to 9 touches neither, so this branch of the tree yields no tie.
            sector = stack.Pop();
        }
    }
}

// The cube encloses the sphere and is larger than it, so a tie may name a sector that the sphere
// itself does not touch. For centre (0, 0, 0) and radius 2 the corner (2, 2, 2) is about 3.46 away
// from the centre, yet it is inside the box.
QvBBox BoxAround(const QvV3d& center, float radius) {
    QvBBox box;
    box.inf = {center.x - radius, center.y - radius, center.z - radius};
    box.sup = {center.x + radius, center.y + radius, center.z + radius};
    return box;
}

// A tie that cannot be had is left out: the object is then missing from that
// sector until its next synchronisation.
void WorldAttachAtomicSphere(QpWorld* world, QpAtomic* atomic) {
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    // Without a sphere or a sector tree the atomic stays a member of the world but has no ties, so
    // walks over sectors do not meet it.
    if (sphere == nullptr || world->rootSector == nullptr) return;
    QvFreeList* pool = worldObjModule.globals->tieFreeList;
    TieBox(world->rootSector, BoxAround(sphere->center, sphere->radius),
           [atomic, pool](QpWorldSector* sector) {
               auto* tie = static_cast<QpTie*>(QVSRCGLOBAL(objectAlloc)(pool, tieHint));
               if (tie == nullptr) {
                   QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(sizeof(QpTie)));
                   return;
               }
               // Both pointers must be set, because a tie with either of them null is taken for a
               // walk's marker and _qpTieDestroy would then neither unlink nor free it.
               tie->apAtom = atomic;
               tie->worldSector = sector;
               // One tie sits in two lists at once, the sector's and the atomic's, so either side
               // can find the other. Adding at the head also means that a tie made during a walk
               // over this sector lands in front of the walk's position and is not visited by it.
               QvLinkAddHead(&sector->atomicsInSector, &tie->lAtomicInWorldSector);
               QvLinkAddHead(&atomic->worldSectorsInAtomic, &tie->lWorldSectorInAtomic);
           });
}

// Expects a light that has a frame; WorldLightSync checks this before the call. The box is centred
// on the position in the frame's LTM and reaches as far as the light's radius.
void WorldAttachLight(QpWorld* world, QpLight* light) {
    QvFrame* frame = FrameOf(light);
    const QvMatrix* ltm = QvFrameGetLTM(frame);
    if (ltm == nullptr || world->rootSector == nullptr) return;
    QvFreeList* pool = worldObjModule.globals->lightTieFreeList;
    TieBox(world->rootSector, BoxAround(ltm->pos, light->radius),
           [light, pool](QpWorldSector* sector) {
               auto* tie = static_cast<QpLightTie*>(QVSRCGLOBAL(objectAlloc)(pool, tieHint));
               if (tie == nullptr) {
                   QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(sizeof(QpLightTie)));
                   return;
               }
               tie->light = light;
               tie->sect = sector;
               // The same double linking as for atomics: the sector finds its lights through one
               // link and the light finds its sectors through the other.
               QvLinkAddHead(&sector->lightsInSector, &tie->lLightInWorldSector);
               QvLinkAddHead(&light->worldSectorsInLight, &tie->lWorldSectorInLight);
           });
}

// Takes the place of the atomic's own sync function and calls that one first. For an atomic in a
// world it then throws away all ties and builds them anew from the current bounding sphere, with
// no attempt to keep those that still fit.
QvObjectHasFrame* WorldAtomicSync(QvObjectHasFrame* object) {
    auto* atomic = reinterpret_cast<QpAtomic*>(object);
    AtomicWorldExt* ext = AtomicExt(atomic);
    // When the earlier sync function fails, the ties are left as they were and the failure is
    // passed on to the caller.
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    if (ext->world != nullptr) {
        AtomicDestroyTies(atomic);
        WorldAttachAtomicSphere(ext->world, atomic);
    }
    return object;
}

// Light version of WorldAtomicSync, with one difference: a failure of the chained sync function is
// reported as an error, but the object is still returned, so the caller does not see a failure.
QvObjectHasFrame* WorldLightSync(QvObjectHasFrame* object) {
    auto* light = reinterpret_cast<QpLight*>(object);
    LightWorldExt* ext = LightExt(light);
    if (ext->sync != nullptr && ext->sync(object) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NULLP);
        return object;
    }
    // Only light types from qpLIGHTPOSITIONINGSTART upwards have a place and a reach that can be
    // compared with sectors. The others are kept in the world's directional list and never get
    // ties.
    if (ext->world != nullptr && light->object.object.subType >= qpLIGHTPOSITIONINGSTART &&
        FrameOf(light) != nullptr) {
        LightDestroyTies(light);
        WorldAttachLight(ext->world, light);
    }
    return object;
}

// ---------------------------------------------------------------- extensions

void* WorldInitAtomicExt(void* object, int32_t, int32_t) {
    auto* atomic = static_cast<QpAtomic*>(object);
    AtomicWorldExt* ext = AtomicExt(atomic);
    ext->world = nullptr;
    // The link is null until QpWorldAddAtomic puts it in the module's list, so it must not be
    // unlinked before that. QpWorldRemoveAtomic ensures this by checking ext->world first.
    ext->inWorldsLink = {nullptr, nullptr};
    // Starts one behind the current tick, so the two differ at creation. A tick of 1 gives 0, and
    // a tick of 0 wraps round to 65535 in the 16-bit field.
    atomic->renderFrame = static_cast<uint16_t>(QVSRCGLOBAL(renderTick) - 1);
    // The old function must be saved before it is replaced; in the other order WorldAtomicSync
    // would find itself in ext->sync and call itself without end.
    ext->sync = atomic->object.sync;
    atomic->object.sync = WorldAtomicSync;
    return object;
}

void* WorldDeInitAtomicExt(void* object, int32_t, int32_t) {
    auto* atomic = static_cast<QpAtomic*>(object);
    AtomicWorldExt* ext = AtomicExt(atomic);
    // Puts back the function saved by WorldInitAtomicExt, so that no later synchronisation reaches
    // an extension that has been torn down.
    atomic->object.sync = ext->sync;
    // Atomics that outlive the module (the clump module closes after it)
    // have ties only in the freed pool: nothing of them may be touched.
    if (worldObjModule.numInstances == 0) {
        // Only the atomic's own list head is reset, which forgets the ties without reading any of
        // them.
        QvLinkInitHead(&atomic->worldSectorsInAtomic);
        return object;
    }
    // The ties go even when the atomic is in no world. If it is still in one, QpWorldRemoveAtomic
    // runs the same clean-up again on a list that is empty by then.
    AtomicDestroyTies(atomic);
    if (ext->world != nullptr) {
        QVMESSAGE("Atomic destroyed whilst still in a world");
        QpWorldRemoveAtomic(ext->world, atomic);
    }
    return object;
}

// Membership is not copied: a cloned atomic is in no world until someone adds it. For a cloned
// clump, WorldCopyClumpExt does so through QpWorldAddClump.
void* WorldCopyAtomicExt(void* dst, const void*, int32_t, int32_t) { return dst; }

void* WorldInitClumpExt(void* object, int32_t, int32_t) {
    ClumpWorldExt* ext = ClumpExt(static_cast<QpClump*>(object));
    ext->world = nullptr;
    // A clump may be created while the module has no globals; its stamp then starts at 0 instead
    // of the current query counter.
    ext->stamp = worldObjModule.globals != nullptr ? worldObjModule.globals->queryCounter : 0;
    return object;
}

void* WorldDeInitClumpExt(void* object, int32_t, int32_t) {
    auto* clump = static_cast<QpClump*>(object);
    ClumpWorldExt* ext = ClumpExt(clump);
    QVASSERT(!ext->world);
    // With no open instance the removal is skipped, since QpWorldRemoveClump would refuse the call
    // anyway.
    if (ext->world != nullptr && worldObjModule.numInstances != 0) {
        QVMESSAGE("Clump destroyed whilst still in a world");
        QpWorldRemoveClump(ext->world, clump);
    }
    return object;
}

// Unlike an atomic, a cloned clump joins the world of its source at once, together with whatever
// atomics, lights and cameras it holds at that moment. The result of the add is ignored, so a
// refused add does not fail the copy.
void* WorldCopyClumpExt(void* dst, const void* src, int32_t, int32_t) {
    QpWorld* world = ClumpExt(static_cast<const QpClump*>(src))->world;
    if (world != nullptr) QpWorldAddClump(world, static_cast<QpClump*>(dst));
    return dst;
}

void* WorldInitLightExt(void* object, int32_t, int32_t) {
    auto* light = static_cast<QpLight*>(object);
    LightWorldExt* ext = LightExt(light);
    ext->world = nullptr;
    // Saved before the replacement, as for atomics, so that WorldLightSync can call the light's
    // own function first.
    ext->sync = light->object.sync;
    light->object.sync = WorldLightSync;
    return object;
}

void* WorldDeInitLightExt(void* object, int32_t, int32_t) {
    auto* light = static_cast<QpLight*>(object);
    LightWorldExt* ext = LightExt(light);
    light->object.sync = ext->sync;
    // The ties went with the pool when the module closed, so the head is reset and no tie is read.
    if (worldObjModule.numInstances == 0) {
        QvLinkInitHead(&light->worldSectorsInLight);
        return object;
    }
    if (ext->world != nullptr) {
        QVMESSAGE("Light destroyed whilst still in a world");
        // This also takes the light out of the world's list; without it the world would keep a
        // link into a destroyed light.
        QpWorldRemoveLight(ext->world, light);
    }
    LightDestroyTies(light);
    return object;
}

// A cloned light joins its source's world directly. If its clump is added to a world afterwards,
// QpWorldAddLight refuses the second add and WorldAddClumpLight ignores that refusal.
void* WorldCopyLightExt(void* dst, const void* src, int32_t, int32_t) {
    QpWorld* world = LightExt(static_cast<const QpLight*>(src))->world;
    if (world != nullptr) QpWorldAddLight(world, static_cast<QpLight*>(dst));
    return dst;
}

// ---------------------------------------------------------------- stream extensions

QvStream* ReadGeometryMesh(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* geometry = static_cast<QpGeometry*>(object);
    // The geometry's flags decide whether the data is read as native or plain, and its material
    // list is passed along, so both must be in place before this extension is read.
    QpMeshHeader* header = _qpMeshRead(stream, length, (geometry->flags & qpGEOMETRYNATIVE) != 0,
                                       &geometry->matList);
    if (header == nullptr) return nullptr;
    // The old mesh is destroyed only once the new one has been read, so a failed read leaves the
    // geometry with the mesh it had.
    if (geometry->mesh != nullptr) _qpMeshDestroy(geometry->mesh);
    geometry->mesh = header;
    return stream;
}

QvStream* WriteGeometryMesh(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QpGeometry*>(object);
    return _qpMeshWrite(geometry->mesh, (geometry->flags & qpGEOMETRYNATIVE) != 0, stream,
                        &geometry->matList);
}

int32_t SizeGeometryMesh(const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QpGeometry*>(object);
    // A geometry without a mesh reports a size of 0, and _qpMeshSize is not asked.
    if (geometry->mesh == nullptr) return 0;
    return _qpMeshSize(geometry->mesh, (geometry->flags & qpGEOMETRYNATIVE) != 0);
}

QvStream* ReadSectorMesh(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* sector = static_cast<QpWorldSector*>(object);
    // A sector's native flag and material list are those of its world, so its mesh can be read
    // only while the world can be found from the sector. Otherwise the read fails before anything
    // is taken from the stream.
    QpWorld* world = QpWorldSectorGetWorld(sector);
    if (world == nullptr) return nullptr;
    QpMeshHeader* header =
        _qpMeshRead(stream, length, (world->flags & qpWORLDNATIVE) != 0, &world->matList);
    if (header == nullptr) return nullptr;
    if (sector->mesh != nullptr) _qpMeshDestroy(sector->mesh);
    sector->mesh = header;
    return stream;
}

QvStream* WriteSectorMesh(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* sector = static_cast<const QpWorldSector*>(object);
    const QpWorld* world = QpWorldSectorGetWorld(sector);
    if (world == nullptr) return nullptr;
    return _qpMeshWrite(sector->mesh, (world->flags & qpWORLDNATIVE) != 0, stream,
                        &world->matList);
}

int32_t SizeSectorMesh(const void* object, int32_t, int32_t) {
    const auto* sector = static_cast<const QpWorldSector*>(object);
    const QpWorld* world = QpWorldSectorGetWorld(sector);
    // Having no world and having no mesh both count as nothing to store, whereas WriteSectorMesh
    // treats a missing world as a failure.
    if (world == nullptr || sector->mesh == nullptr) return 0;
    return _qpMeshSize(sector->mesh, (world->flags & qpWORLDNATIVE) != 0);
}

// The six native-data callbacks only adapt signatures: the object goes to the pipe's own function,
// and the chunk length, offset and size arguments are dropped.
QvStream* ReadGeometryNative(QvStream* stream, int32_t, void* object, int32_t, int32_t) {
    return _qpGeometryNativeRead(stream, static_cast<QpGeometry*>(object));
}

QvStream* WriteGeometryNative(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return _qpGeometryNativeWrite(stream, static_cast<const QpGeometry*>(object));
}

int32_t SizeGeometryNative(const void* object, int32_t, int32_t) {
    return _qpGeometryNativeSize(static_cast<const QpGeometry*>(object));
}

QvStream* ReadWorldSectorNative(QvStream* stream, int32_t, void* object, int32_t, int32_t) {
    return _qpWorldSectorNativeRead(stream, static_cast<QpWorldSector*>(object));
}

QvStream* WriteWorldSectorNative(QvStream* stream, int32_t, const void* object, int32_t,
                                 int32_t) {
    return _qpWorldSectorNativeWrite(stream, static_cast<const QpWorldSector*>(object));
}

int32_t SizeWorldSectorNative(const void* object, int32_t, int32_t) {
    return _qpWorldSectorNativeSize(static_cast<const QpWorldSector*>(object));
}

// ---------------------------------------------------------------- the module

void* WorldObjectOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    // The engine hands over a memory block and the place reserved in it for the globals; a missing
    // block, a negative offset or too little room makes the open fail before anything is created.
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QpWorldObjGlobals)))
        return nullptr;
    auto* globals =
        reinterpret_cast<QpWorldObjGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->tieFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QpTie), static_cast<uint32_t>(tiePoolParams.entriesPerBlock), alignof(QpTie),
        static_cast<uint32_t>(tiePoolParams.blocksAtCreation), &tiePoolRecord, poolHint);
    if (globals->tieFreeList == nullptr) return nullptr;
    globals->lightTieFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QpLightTie), static_cast<uint32_t>(lightTiePoolParams.entriesPerBlock),
        alignof(QpLightTie), static_cast<uint32_t>(lightTiePoolParams.blocksAtCreation),
        &lightTiePoolRecord, poolHint);
    if (globals->lightTieFreeList == nullptr) {
        // If the second pool cannot be had, the first is given back, so a failed open leaves no
        // pool behind and the instance count untouched.
        QvFreeListDestroy(globals->tieFreeList);
        globals->tieFreeList = nullptr;
        return nullptr;
    }
    // Starting at 1 gives atomics created in this first tick a renderFrame of 0.
    QVSRCGLOBAL(renderTick) = 1;
    globals->queryCounter = 0;
    QvLinkInitHead(&worldObjModule.atomicsInWorlds);
    QvLinkInitHead(&worldObjModule.camerasInWorlds);
    // Published only after every step that can fail, so the rest of the file never sees globals
    // with a missing pool through this pointer.
    worldObjModule.globals = globals;
    ++worldObjModule.numInstances;
    return instance;
}

void* WorldObjectClose(void* instance, int32_t, int32_t) {
    QpWorldObjGlobals* globals = worldObjModule.globals;
    if (globals != nullptr) {
        // Destroying a pool drops all its ties at once without unlinking them from objects or
        // sectors. That is why the extension destructors test the instance count before they
        // follow any tie.
        if (globals->lightTieFreeList != nullptr) QvFreeListDestroy(globals->lightTieFreeList);
        if (globals->tieFreeList != nullptr) QvFreeListDestroy(globals->tieFreeList);
        globals->lightTieFreeList = nullptr;
        globals->tieFreeList = nullptr;
    }
    if (worldObjModule.numInstances > 0) --worldObjModule.numInstances;
    // Cleared with the last instance, which makes ModuleOpen refuse further calls.
    if (worldObjModule.numInstances == 0) worldObjModule.globals = nullptr;
    return instance;
}

}  // namespace

bool _qpWorldObjModuleOpen() { return worldObjModule.numInstances != 0; }

// Takes effect the next time the module is opened; a pool that already exists keeps its layout.
// For example, (64, 2) asks for two blocks of 64 entries, room for 128 ties at the start. The
// values are stored unchecked.
void QpTieSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation) {
    tiePoolParams = {entriesPerBlock, blocksAtCreation};
}

void QpLightTieSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation) {
    lightTiePoolParams = {entriesPerBlock, blocksAtCreation};
}

bool _qpWorldObjRegisterExtensions() {
    bool ok = QvEngineRegisterPlugin(static_cast<int32_t>(sizeof(QpWorldObjGlobals)),
                                     qpWORLDOBJMODULEID, WorldObjectOpen, WorldObjectClose) >= 0;
    // Each registration returns the offset of the extension within its object, and a negative
    // value means failure. The offsets are stored at once and tested together further down.
    worldObjModule.cameraExtOffset = QvCameraRegisterPlugin(
        static_cast<int32_t>(sizeof(QpCameraWorldExt)), qpWORLDOBJMODULEID, _qpWorldInitCameraExt,
        _qpWorldDeInitCameraExt, _qpWorldCopyCameraExt);
    worldObjModule.atomicExtOffset = QpAtomicRegisterPlugin(
        static_cast<int32_t>(sizeof(AtomicWorldExt)), qpWORLDOBJMODULEID, WorldInitAtomicExt,
        WorldDeInitAtomicExt, WorldCopyAtomicExt);
    worldObjModule.clumpExtOffset = QpClumpRegisterPlugin(
        static_cast<int32_t>(sizeof(ClumpWorldExt)), qpWORLDOBJMODULEID, WorldInitClumpExt,
        WorldDeInitClumpExt, WorldCopyClumpExt);
    worldObjModule.lightExtOffset = QpLightRegisterPlugin(
        static_cast<int32_t>(sizeof(LightWorldExt)), qpWORLDOBJMODULEID, WorldInitLightExt,
        WorldDeInitLightExt, WorldCopyLightExt);
    ok = ok && worldObjModule.cameraExtOffset >= 0 && worldObjModule.atomicExtOffset >= 0 &&
         worldObjModule.clumpExtOffset >= 0 && worldObjModule.lightExtOffset >= 0;

    // Registering with size 0 reserves no memory in the object; it only makes the identifier known
    // so that stream callbacks can be attached to it. The braces guarantee evaluation from top to
    // bottom, so each identifier is registered before its callbacks.
    const int32_t results[] = {
        QpGeometryRegisterPlugin(0, qpMESHHEADEREXTENSIONID, nullptr, nullptr, nullptr),
        QpGeometryRegisterPluginStream(qpMESHHEADEREXTENSIONID, ReadGeometryMesh,
                                       WriteGeometryMesh, SizeGeometryMesh),
        QpWorldSectorRegisterPlugin(0, qpMESHHEADEREXTENSIONID, nullptr, nullptr, nullptr),
        QpWorldSectorRegisterPluginStream(qpMESHHEADEREXTENSIONID, ReadSectorMesh,
                                          WriteSectorMesh, SizeSectorMesh),
        QpGeometryRegisterPlugin(0, qpNATIVEDATAEXTENSIONID, nullptr, nullptr, nullptr),
        QpGeometryRegisterPluginStream(qpNATIVEDATAEXTENSIONID, ReadGeometryNative,
                                       WriteGeometryNative, SizeGeometryNative),
        QpWorldSectorRegisterPlugin(0, qpNATIVEDATAEXTENSIONID, nullptr, nullptr, nullptr),
        QpWorldSectorRegisterPluginStream(qpNATIVEDATAEXTENSIONID, ReadWorldSectorNative,
                                          WriteWorldSectorNative, SizeWorldSectorNative),
        QpAtomicRegisterPlugin(0, qpRIGHTTORENDERID, nullptr, nullptr, nullptr),
        QpAtomicRegisterPluginStream(qpRIGHTTORENDERID, _qpReadAtomicRights,
                                     _qpWriteAtomicRights, _qpSizeAtomicRights),
        QpWorldRegisterPlugin(0, qpRIGHTTORENDERID, nullptr, nullptr, nullptr),
        QpWorldRegisterPluginStream(qpRIGHTTORENDERID, _qpReadWorldRights, _qpWriteWorldRights,
                                    _qpSizeWorldRights),
        QpWorldSectorRegisterPlugin(0, qpRIGHTTORENDERID, nullptr, nullptr, nullptr),
        QpWorldSectorRegisterPluginStream(qpRIGHTTORENDERID, _qpReadSectorRights,
                                          _qpWriteSectorRights, _qpSizeSectorRights),
        QpMaterialRegisterPlugin(0, qpRIGHTTORENDERID, nullptr, nullptr, nullptr),
        QpMaterialRegisterPluginStream(qpRIGHTTORENDERID, _qpReadMaterialRights,
                                       _qpWriteMaterialRights, _qpSizeMaterialRights),
    };
    // All registrations have already been attempted by now, and one negative result makes the
    // whole call fail. Those that succeeded are not undone here.
    for (int32_t result : results) ok = ok && result >= 0;
    if (!ok) return false;
    return _qpWorldPipeAttach();
}

// ---------------------------------------------------------------- membership

QpWorld* QpWorldAddAtomic(QpWorld* world, QpAtomic* atomic) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(atomic, qpATOMICOBJECTTYPE)) return nullptr;
    AtomicWorldExt* ext = AtomicExt(atomic);
    // An atomic belongs to one world at a time; it has to be removed before it can be added again,
    // even to the same world.
    QVCHECK(ext->world == nullptr, nullptr);
    // This function makes no tie itself. Ties appear when WorldAtomicSync runs with ext->world
    // set, and the frame update asks for that synchronisation. An atomic without a frame just
    // becomes a member.
    if (QvFrame* frame = FrameOf(atomic)) QvFrameUpdateObjects(frame);
    ext->world = world;
    QvLinkAddHead(&worldObjModule.atomicsInWorlds, &ext->inWorldsLink);
    return world;
}

QpWorld* QpWorldRemoveAtomic(QpWorld* world, QpAtomic* atomic) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(atomic, qpATOMICOBJECTTYPE)) return nullptr;
    AtomicWorldExt* ext = AtomicExt(atomic);
    QVCHECK(ext->world == world, nullptr);
    // The cached resource entry is released along with the membership, and the pointer is cleared
    // so that it cannot be freed a second time.
    if (atomic->repEntry != nullptr) {
        QvResourcesFreeResEntry(atomic->repEntry);
        atomic->repEntry = nullptr;
    }
    AtomicDestroyTies(atomic);
    ext->world = nullptr;
    // This link belongs to the module-wide list of atomics in all worlds, the one that
    // _qpWorldObjTakeOutLoose searches.
    QvLinkRemove(&ext->inWorldsLink);
    return world;
}

QpWorld* QpWorldAddLight(QpWorld* world, QpLight* light) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(light, qpLIGHTOBJECTTYPE)) return nullptr;
    LightWorldExt* ext = LightExt(light);
    QVCHECK(ext->world == nullptr, nullptr);
    ext->world = world;
    // A light goes into exactly one of two world lists, and both use the same link. Lights with a
    // position also need a synchronisation to get their ties; directional ones are found through
    // their list alone.
    if (light->object.object.subType >= qpLIGHTPOSITIONINGSTART) {
        if (QvFrame* frame = FrameOf(light)) QvFrameUpdateObjects(frame);
        QvLinkAddHead(&world->lightList, &light->inWorldLink);
    } else {
        QvLinkAddHead(&world->directionalLightList, &light->inWorldLink);
    }
    return world;
}

QpWorld* QpWorldRemoveLight(QpWorld* world, QpLight* light) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(light, qpLIGHTOBJECTTYPE)) return nullptr;
    LightWorldExt* ext = LightExt(light);
    QVCHECK(ext->world == world, nullptr);
    ext->world = nullptr;
    LightDestroyTies(light);
    // Unlinking needs only the neighbours, so it does not matter which of the world's two light
    // lists holds the light.
    QvLinkRemove(&light->inWorldLink);
    return world;
}

namespace {

// Returns the atomic whether or not the add worked, so one that is already in a world does not cut
// short the walk over the clump's other atomics. The light and camera versions do the same.
QpAtomic* WorldAddClumpAtomic(QpAtomic* atomic, void* world) {
    QpWorldAddAtomic(static_cast<QpWorld*>(world), atomic);
    return atomic;
}

QpLight* WorldAddClumpLight(QpLight* light, void* world) {
    QpWorldAddLight(static_cast<QpWorld*>(world), light);
    return light;
}

QvCamera* WorldAddClumpCamera(QvCamera* camera, void* world) {
    QpWorldAddCamera(static_cast<QpWorld*>(world), camera);
    return camera;
}

QpAtomic* WorldRemoveClumpAtomic(QpAtomic* atomic, void* world) {
    // An atomic of the clump may have been removed on its own or belong to another world. The test
    // passes over it, where QpWorldRemoveAtomic would fail its check.
    if (AtomicExt(atomic)->world == world) QpWorldRemoveAtomic(static_cast<QpWorld*>(world), atomic);
    return atomic;
}

QpLight* WorldRemoveClumpLight(QpLight* light, void* world) {
    if (LightExt(light)->world == world) QpWorldRemoveLight(static_cast<QpWorld*>(world), light);
    return light;
}

QvCamera* WorldRemoveClumpCamera(QvCamera* camera, void* world) {
    if (CameraExt(camera)->world == world) QpWorldRemoveCamera(static_cast<QpWorld*>(world), camera);
    return camera;
}

}  // namespace

QpWorld* QpWorldAddClump(QpWorld* world, QpClump* clump) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(clump, qpCLUMPOBJECTTYPE)) return nullptr;
    ClumpWorldExt* ext = ClumpExt(clump);
    QVCHECK(ext->world == nullptr, nullptr);
    QvLinkAddHead(&world->clumpList, &clump->inWorldLink);
    ++world->numClumps;
    ext->world = world;
    QpClumpForAllAtomics(clump, WorldAddClumpAtomic, world);
    QpClumpForAllLights(clump, WorldAddClumpLight, world);
    QpClumpForAllCameras(clump, WorldAddClumpCamera, world);
    // The update comes after the clump's contents have joined, so the synchronisation that follows
    // finds their world set and can build ties.
    if (QvFrame* frame = FrameOf(clump)) {
        QvMatrixOptimize(QvFrameGetMatrix(frame), nullptr);
        QvFrameUpdateObjects(frame);
    }
    ext->stamp = worldObjModule.globals->queryCounter;
    return world;
}

QpWorld* QpWorldRemoveClump(QpWorld* world, QpClump* clump) {
    if (!ModuleOpen() || !IsWorld(world) || !Is(clump, qpCLUMPOBJECTTYPE)) return nullptr;
    ClumpWorldExt* ext = ClumpExt(clump);
    // Being in no world at all is reported with its own error code, while being in a different
    // world fails the check below.
    if (ext->world == nullptr) {
        QPWORLDERROR(E_QP_WORLD_CLUMPNOTINWORLD);
        return nullptr;
    }
    QVCHECK(ext->world == world, nullptr);
    --world->numClumps;
    // If a walk over the world's clumps is standing on this one, it is moved on to the next before
    // the unlinking, so that the walk can continue after a callback removes its clump.
    if (world->currentClumpLink == &clump->inWorldLink)
        world->currentClumpLink = clump->inWorldLink.next;
    QvLinkRemove(&clump->inWorldLink);
    QpClumpForAllAtomics(clump, WorldRemoveClumpAtomic, world);
    QpClumpForAllLights(clump, WorldRemoveClumpLight, world);
    QpClumpForAllCameras(clump, WorldRemoveClumpCamera, world);
    ext->world = nullptr;
    return world;
}

// Null can mean that the atomic is in no world or that the call was refused; the caller cannot
// tell the two apart. The clump and light getters behave the same way.
QpWorld* QpAtomicGetWorld(const QpAtomic* atomic) {
    if (!ModuleOpen() || !Is(atomic, qpATOMICOBJECTTYPE)) return nullptr;
    return AtomicExt(atomic)->world;
}

QpWorld* QpClumpGetWorld(const QpClump* clump) {
    if (!ModuleOpen() || !Is(clump, qpCLUMPOBJECTTYPE)) return nullptr;
    return ClumpExt(clump)->world;
}

QpWorld* QpLightGetWorld(const QpLight* light) {
    if (!ModuleOpen() || !Is(light, qpLIGHTOBJECTTYPE)) return nullptr;
    return LightExt(light)->world;
}

// Empties a world of atomics and cameras that no clump in that world accounts for. It scans the
// module-wide lists, which hold members of all worlds, so the cost grows with everything in any
// world.
void _qpWorldObjTakeOutLoose(QpWorld* world) {
    if (!ModuleOpen()) return;
    QvLink* head = &worldObjModule.atomicsInWorlds;
    for (QvLink* link = head->next; link != head;) {
        QvLink* next = link->next;
        AtomicWorldExt* ext = QvLinkOwner(link, &AtomicWorldExt::inWorldsLink);
        // Undoes AtomicExt: the list leads to the extension, and subtracting the offset gives the
        // atomic that contains it.
        auto* atomic = reinterpret_cast<QpAtomic*>(reinterpret_cast<uint8_t*>(ext) -
                                                   worldObjModule.atomicExtOffset);
        // The clump must be in this same world to count. An atomic added alone to world A while
        // its clump is in world B is loose in A and is removed; one whose clump is in A is left
        // for the clump's removal.
        const bool withClump =
            atomic->clump != nullptr && ClumpExt(atomic->clump)->world == world;
        if (ext->world == world && !withClump) {
            QVMESSAGE("Atomics added on their own still exist in the world when world was "
                      "destroyed");
            QpWorldRemoveAtomic(world, atomic);
        }
        link = next;
    }
    head = &worldObjModule.camerasInWorlds;
    for (QvLink* link = head->next; link != head;) {
        QvLink* next = link->next;
        QpCameraWorldExt* ext = QvLinkOwner(link, &QpCameraWorldExt::inWorldsLink);
        auto* camera = reinterpret_cast<QvCamera*>(reinterpret_cast<uint8_t*>(ext) -
                                                   worldObjModule.cameraExtOffset);
        QpClump* clump = QvCameraGetClump(camera);
        // The same rule as for atomics, with the clump asked from the camera.
        const bool withClump = clump != nullptr && ClumpExt(clump)->world == world;
        if (ext->world == world && !withClump) {
            QVMESSAGE("Cameras added on their own still exist in the world when world was "
                      "destroyed");
            QpWorldRemoveCamera(world, camera);
        }
        link = next;
    }
}

// ---------------------------------------------------------------- ties and walks

bool _qpTieDestroy(QpTie* tie) {
    QVCHECK(tie != nullptr, false);
    // A walk's marker has neither and is not the pool's.
    if (tie->apAtom == nullptr || tie->worldSector == nullptr) return true;
    // The tie has to leave both lists before its memory goes back, or the sector or the atomic
    // would keep a link into a freed entry. The caller may come from either side.
    QvLinkRemove(&tie->lAtomicInWorldSector);
    QvLinkRemove(&tie->lWorldSectorInAtomic);
    QVSRCGLOBAL(objectFree)(worldObjModule.globals->tieFreeList, tie);
    return true;
}

bool _qpLightTieDestroy(QpLightTie* lightTie) {
    QVCHECK(lightTie != nullptr, false);
    // Covers the marker that ForAllLightsInSector links into a sector's list: it lives on the
    // stack, so it is left alone and the call still reports success.
    if (lightTie->light == nullptr || lightTie->sect == nullptr) return true;
    QvLinkRemove(&lightTie->lLightInWorldSector);
    QvLinkRemove(&lightTie->lWorldSectorInLight);
    QVSRCGLOBAL(objectFree)(worldObjModule.globals->lightTieFreeList, lightTie);
    return true;
}

namespace qpw {

void PrefetchSectorAtomics(QpWorldSector* const* sectors, int32_t count) {
    // The atomics of a view lie anywhere in memory, each behind its tie and
    // each needing its frame. Walking several sectors' lists side by side
    // keeps that many loads in flight instead of waiting for each in turn:
    // a first round asks for the atomics, a second for their frames.
    constexpr int32_t lanes = prefetchSectors;
    QvLink* heads[lanes];
    QvLink* cursors[lanes];
    // Sectors beyond the number of lanes are ignored, which costs only speed, as prefetching
    // changes no data.
    count = count < lanes ? count : lanes;
    // The frame's address is stored in the atomic, so reading it straight away would wait for the
    // very load being requested. The second round reads it after the first has asked for the
    // atomics.
    for (int32_t round = 0; round < 2; ++round) {
        for (int32_t j = 0; j < count; ++j) {
            heads[j] = &sectors[j]->atomicsInSector;
            cursors[j] = heads[j]->next;
        }
        for (bool more = true; more;) {
            // Each pass takes one tie from every unfinished list. With lists of 3 and 1 ties the
            // passes handle 2, 1 and 1 ties, and a fourth finds both cursors back at their heads
            // and ends the round.
            more = false;
            for (int32_t j = 0; j < count; ++j) {
                if (cursors[j] == heads[j]) continue;
                const QpAtomic* atomic = QvLinkOwner(cursors[j], &QpTie::lAtomicInWorldSector)->apAtom;
                // A null atomic is the marker of a walk in progress; nothing is requested for it,
                // but the cursor still moves on below.
                if (atomic == nullptr) {
                } else if (round == 0) {
                    __builtin_prefetch(atomic);
                    __builtin_prefetch(&atomic->worldBoundingSphere);
                    __builtin_prefetch(&atomic->renderFrame);
                } else if (const auto* frame =
                               static_cast<const QvFrame*>(atomic->object.object.parent)) {
                    __builtin_prefetch(frame);
                    __builtin_prefetch(&frame->root);
                }
                cursors[j] = cursors[j]->next;
                more = true;
            }
        }
    }
}

bool ForAllAtomicsInSector(QpWorldSector* sector, QpAtomicCallBack callback, void* data) {
    // Zero-filled so that its atomic is null. Nested walks over the same sector, the prefetch and
    // _qpTieDestroy all recognise a marker by that.
    QpTie marker = {};
    QvLink* head = &sector->atomicsInSector;
    for (QvLink* link = head->next; link != head;) {
        QpAtomic* atomic = QvLinkOwner(link, &QpTie::lAtomicInWorldSector)->apAtom;
        if (atomic == nullptr) {
            link = link->next;
            continue;
        }
        // The marker stands behind the visited tie while the callback runs,
        // so the callback may destroy that tie or the next one.
        marker.lAtomicInWorldSector.next = link->next;
        marker.lAtomicInWorldSector.prev = link;
        // The old successor must be given its new back link before link->next is overwritten,
        // since that is the only path to it here. With ties A and B, visiting A gives A, marker,
        // B; if the callback destroys both, the marker's next is the list head and the walk ends.
        link->next->prev = &marker.lAtomicInWorldSector;
        link->next = &marker.lAtomicInWorldSector;
        const bool goOn = callback(atomic, data) != nullptr;
        QvLink* next = marker.lAtomicInWorldSector.next;
        // Done before the stop test because the marker is a local variable: leaving it linked on
        // an early return would leave the sector's list pointing into a dead stack frame.
        QvLinkRemove(&marker.lAtomicInWorldSector);
        if (!goOn) return false;
        link = next;
    }
    return true;
}

}  // namespace qpw

namespace {

// The same marker technique as ForAllAtomicsInSector, on the sector's light ties. It covers only
// lights with a position; QpWorldSectorForAllLights adds the directional ones.
bool ForAllLightsInSector(QpWorldSector* sector, QpLightCallBack callback, void* data) {
    QpLightTie marker = {};
    QvLink* head = &sector->lightsInSector;
    for (QvLink* link = head->next; link != head;) {
        QpLight* light = QvLinkOwner(link, &QpLightTie::lLightInWorldSector)->light;
        if (light == nullptr) {
            link = link->next;
            continue;
        }
        marker.lLightInWorldSector.next = link->next;
        marker.lLightInWorldSector.prev = link;
        link->next->prev = &marker.lLightInWorldSector;
        link->next = &marker.lLightInWorldSector;
        const bool goOn = callback(light, data) != nullptr;
        QvLink* next = marker.lLightInWorldSector.next;
        QvLinkRemove(&marker.lLightInWorldSector);
        if (!goOn) return false;
        link = next;
    }
    return true;
}

}  // namespace

QpWorldSector* QpWorldSectorForAllAtomics(QpWorldSector* sector, QpAtomicCallBack callback,
                                          void* data) {
    QVCHECK(ModuleOpen() && sector != nullptr && callback != nullptr, nullptr);
    // The result is dropped on purpose of the interface: the sector is returned even when the
    // callback stopped the walk, and null means only that the call was refused.
    ForAllAtomicsInSector(sector, callback, data);
    return sector;
}

QpWorldSector* QpWorldSectorForAllCollisionAtomics(QpWorldSector* sector,
                                                   QpAtomicCallBack callback, void* data) {
    return QpWorldSectorForAllAtomics(sector, callback, data);
}

QpWorldSector* QpWorldSectorForAllLights(QpWorldSector* sector, QpLightCallBack callback,
                                         void* data) {
    QVCHECK(ModuleOpen() && sector != nullptr && callback != nullptr, nullptr);
    // A callback that stops among the tied lights also ends the call before the directional lights
    // are visited.
    if (!ForAllLightsInSector(sector, callback, data)) return sector;
    QpWorld* world = QpWorldSectorGetWorld(sector);
    if (world == nullptr) return sector;
    // Directional lights have no ties, as they apply to every sector, so they are taken from the
    // world's list after the sector's own lights.
    QvLink* head = &world->directionalLightList;
    for (QvLink* link = head->next; link != head;) {
        // No marker is used here. The callback may remove the light it is given, but the one after
        // it must stay in the list, because its link has already been fetched.
        QvLink* next = link->next;
        if (callback(QvLinkOwner(link, &QpLight::inWorldLink), data) == nullptr) break;
        link = next;
    }
    return sector;
}

QpAtomic* QpAtomicForAllWorldSectors(QpAtomic* atomic, QpWorldSectorCallBack callback,
                                     void* data) {
    if (!ModuleOpen() || !Is(atomic, qpATOMICOBJECTTYPE)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    QvLink* head = &atomic->worldSectorsInAtomic;
    for (QvLink* link = head->next; link != head;) {
        // The callback may destroy the tie being visited but must not synchronise the atomic,
        // since WorldAtomicSync destroys every tie, including the one fetched here.
        QvLink* next = link->next;
        if (callback(QvLinkOwner(link, &QpTie::lWorldSectorInAtomic)->worldSector, data) == nullptr) break;
        link = next;
    }
    return atomic;
}

QpLight* QpLightForAllWorldSectors(QpLight* light, QpWorldSectorCallBack callback, void* data) {
    if (!ModuleOpen() || !Is(light, qpLIGHTOBJECTTYPE)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    // A light with a position visits just the sectors it is tied to, so it visits none before its
    // first synchronisation in a world.
    if (light->object.object.subType >= qpLIGHTPOSITIONINGSTART) {
        QvLink* head = &light->worldSectorsInLight;
        for (QvLink* link = head->next; link != head;) {
            QvLink* next = link->next;
            if (callback(QvLinkOwner(link, &QpLightTie::lWorldSectorInLight)->sect, data) == nullptr) break;
            link = next;
        }
        return light;
    }
    QpWorld* world = LightExt(light)->world;
    // A directional light outside any world has no sectors to visit; that counts as success,
    // without a single callback.
    if (world == nullptr) return light;
    // For a directional light every sector of its world is visited, and a null result from that
    // walk is passed on as null.
    return QpWorldForAllWorldSectors(world, callback, data) != nullptr ? light : nullptr;
}
