// Cameras in a world: the camera's world extension, its hooks on the update
// and synchronisation, the sectors in its view and the frustum queries.
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworldwalk.h"
#include "vandre/world/qpwrldobjimpl.h"

namespace {

using namespace qpw;

// Ties cameras to worlds by putting hooks in place of a camera's begin update, end update and
// synchronisation functions, each of which also calls the one it replaced. The synchronisation
// hook walks the world's sector tree and stores the leaves in view, in render order, in an array
// owned by the camera's extension. The sector, clump and atomic queries read that array, so they
// answer for the last synchronisation and not for the moment of the call. The update hooks set and
// clear the engine's current world, which sector rendering depends on.
constexpr uint32_t frustumSectorsHint = 0x1030507;
// Entries added each time the array is full: the first leaf in view makes room for 50, the 51st
// for 100.
constexpr int32_t frustumSectorsGrowth = 50;

bool IsCamera(const QvCamera* camera) {
    QVASSERT(camera);
    if (ModuleOpen() && camera != nullptr) QVASSERT(camera->object.object.type == qvCAMERATYPE);
    return ModuleOpen() && camera != nullptr && camera->object.object.type == qvCAMERATYPE;
}

// The array pointer and space change only once the allocation has succeeded, so after a failure
// the extension still describes the old array. With space 50 and extra 50 and 8-byte pointers, 800
// bytes are requested.
bool SectorsInFrustumAddSpace(QpCameraWorldExt* ext, int32_t extra) {
    const uint64_t bytes =
        static_cast<uint64_t>(ext->space + extra) * sizeof(QpWorldSector*);
    void* grown = ext->frustumSectors == nullptr
                      ? QvMalloc(static_cast<size_t>(bytes), frustumSectorsHint)
                      : QvResize(ext->frustumSectors, static_cast<size_t>(bytes),
                                  frustumSectorsHint);
    if (grown == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return false;
    }
    ext->frustumSectors = static_cast<QpWorldSector**>(grown);
    ext->space += extra;
    return true;
}

// Space and count are cleared along with the pointer, so later queries loop zero times and a later
// synchronisation allocates afresh.
bool SectorsInFrustumDeinitialise(QpCameraWorldExt* ext) {
    if (ext->frustumSectors != nullptr) QvFree(ext->frustumSectors);
    ext->frustumSectors = nullptr;
    ext->space = 0;
    ext->numFrustumSectors = 0;
    return true;
}

// Whether a sector's box lies outside one of the view's planes: the corner
// each plane names is the one furthest inside it.
bool SectorOutside(const QvCamera* camera, const QvBBox& box) {
    for (const QvFrustumPlane& plane : camera->frustumPlanes) {
        // With normal (1, 0, 0), distance 10 and positiveX set, a box from x = 12 to 15 gives 12 -
        // 10 = 2 and is outside, while one from 8 to 15 gives -2 and passes this plane. A box that
        // no single plane excludes is kept, even if it misses the view near a corner.
        const QvV3d corner = {plane.positiveX ? box.inf.x : box.sup.x,
                              plane.positiveY ? box.inf.y : box.sup.y,
                              plane.positiveZ ? box.inf.z : box.sup.z};
        const float d = corner.x * plane.normal.x + corner.y * plane.normal.y +
                        corner.z * plane.normal.z - plane.distance;
        if (d > 0.0f) return true;
    }
    return false;
}

// Rebuilds the list of visible leaves from the start, reusing the array of the last run. Subtrees
// are culled with the view's bounding box, leaves with the finer plane test. If memory or the
// stack runs out, the walk ends and the leaves found so far become the list.
void WorldSyncCamera(QpWorld* world, QvCamera* camera) {
    QpCameraWorldExt* ext = CameraExt(camera);
    const QvMatrix* ltm = QvFrameGetLTM(static_cast<QvFrame*>(camera->object.object.parent));
    // The position only decides which side of a plane comes first, so falling back to the origin
    // can change the order but not which side is visited.
    const QvV3d position = ltm != nullptr ? ltm->pos : QvV3d{0.0f, 0.0f, 0.0f};
    const QvBBox& view = camera->frustumBoundBox;
    const bool backToFront = world->renderOrder == qpWORLDRENDERBACK2FRONT;
    int32_t count = 0;
    SectorStack stack;
    QpSector* sector = world->rootSector;
    while (sector != nullptr) {
        if (sector->type < 0) {
            auto* leaf = static_cast<QpWorldSector*>(sector);
            if (!SectorOutside(camera, leaf->boundingBox)) {
                if (count == ext->space &&
                    !SectorsInFrustumAddSpace(ext, frustumSectorsGrowth))
                    break;
                ext->frustumSectors[count++] = leaf;
            }
            sector = stack.Pop();
            continue;
        }
        const auto* plane = static_cast<const QpPlaneSector*>(sector);
        // Negative dl means that the view reaches into the left side, negative dr into the right.
        // With leftValue 10 and rightValue 8, a view from 9 to 20 gives -1 and -12, so both sides
        // are walked; one from 12 to 20 gives 2 and -12, so only the right is. A view lying wholly
        // in a gap between the sides goes right, where the leaves' own test decides.
        const float dl = QpSectorAxis(view.inf, plane->type) - plane->leftValue;
        const float dr = plane->rightValue - QpSectorAxis(view.sup, plane->type);
        QpSector* next;
        QpSector* later = nullptr;
        if (dl < 0.0f && dr < 0.0f) {
            // The camera's side first, or last when drawing back to front; a
            // camera on the plane counts as on the left.
            const bool beyond = QpSectorAxis(position, plane->type) > plane->value;
            // Flips the choice for back to front. A camera at 5 with the plane at 3 is beyond it:
            // front to back takes the right side first, back to front the left.
            const bool rightFirst = beyond != backToFront;
            next = rightFirst ? plane->rightSubTree : plane->leftSubTree;
            later = rightFirst ? plane->leftSubTree : plane->rightSubTree;
        } else if (dl < 0.0f) {
            next = plane->leftSubTree;
        } else {
            next = plane->rightSubTree;
        }
        if (later != nullptr && !stack.Push(later)) break;
        // A missing side is skipped by going on with the nearest pending subtree; an empty stack
        // gives null and ends the walk.
        sector = next != nullptr ? next : stack.Pop();
    }
    ext->numFrustumSectors = count;
}

// The current world is set before the saved callback runs, so that callback already sees it; it is
// null for a camera in no world. The tick is 16 bits wide and goes from 65535 back to 0.
QvCamera* WorldCameraBeginUpdate(QvCamera* camera) {
    QpCameraWorldExt* ext = CameraExt(camera);
    QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(ext->world);
    QVSRCGLOBAL(renderTick) = static_cast<uint16_t>(QVSRCGLOBAL(renderTick) + 1);
    return ext->beginUpdate != nullptr ? ext->beginUpdate(camera) : camera;
}

// The current world is cleared first, so the saved callback runs without one and can't render
// sectors through it.
QvCamera* WorldCameraEndUpdate(QvCamera* camera) {
    QpCameraWorldExt* ext = CameraExt(camera);
    QVSRCGLOBAL(currentWorld) = nullptr;
    return ext->endUpdate != nullptr ? ext->endUpdate(camera) : camera;
}

// The saved synchronisation runs first, and when it fails the sector list stays as it was.
QvObjectHasFrame* WorldCameraSync(QvObjectHasFrame* object) {
    auto* camera = reinterpret_cast<QvCamera*>(object);
    QpCameraWorldExt* ext = CameraExt(camera);
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    if (ext->world != nullptr) {
        WorldSyncCamera(ext->world, camera);
        // Tells the device the order the sectors will come in: 1 for front to back, otherwise 0.
        QvStandardFunc hint = QVSRCGLOBAL(standardFunctions)[qvSTANDARDHINTRENDERF2B];
        QVASSERT(hint);
        if (hint != nullptr)
            hint(nullptr, nullptr, ext->world->renderOrder == qpWORLDRENDERFRONT2BACK ? 1 : 0);
    }
    return object;
}

}  // namespace

void* _qpWorldInitCameraExt(void* object, int32_t, int32_t) {
    auto* camera = static_cast<QvCamera*>(object);
    QpCameraWorldExt* ext = CameraExt(camera);
    ext->frustumSectors = nullptr;
    ext->space = 0;
    ext->numFrustumSectors = 0;
    // A clone arrives with its source's hooks already in place; the copy
    // function hands it the source's saved callbacks.
    ext->beginUpdate = camera->beginUpdate != WorldCameraBeginUpdate ? camera->beginUpdate : nullptr;
    // Null is stored when the hook is already in place; saving the hook as its own predecessor
    // would make it call itself without end.
    ext->endUpdate = camera->endUpdate != WorldCameraEndUpdate ? camera->endUpdate : nullptr;
    ext->sync = camera->object.sync != WorldCameraSync ? camera->object.sync : nullptr;
    camera->beginUpdate = WorldCameraBeginUpdate;
    camera->endUpdate = WorldCameraEndUpdate;
    camera->object.sync = WorldCameraSync;
    ext->world = nullptr;
    ext->inWorldsLink = {nullptr, nullptr};
    return object;
}

void* _qpWorldDeInitCameraExt(void* object, int32_t, int32_t) {
    auto* camera = static_cast<QvCamera*>(object);
    QpCameraWorldExt* ext = CameraExt(camera);
    // Removal unlinks the camera from the module's list, so it is tried only while the module has
    // open instances.
    if (ext->world != nullptr && worldObjModule.numInstances != 0) {
        QVMESSAGE("Camera destroyed whilst still in a world");
        QpWorldRemoveCamera(ext->world, camera);
    }
    SectorsInFrustumDeinitialise(ext);
    camera->beginUpdate = ext->beginUpdate;
    camera->endUpdate = ext->endUpdate;
    camera->object.sync = ext->sync;
    return object;
}

// Relies on the init function having run on the copy, which leaves its world null as
// QpWorldAddCamera demands. The array is not shared, since each camera frees its own; the copy's
// list stays empty until it is synchronised itself.
void* _qpWorldCopyCameraExt(void* dst, const void* src, int32_t, int32_t) {
    QpCameraWorldExt* copy = CameraExt(static_cast<QvCamera*>(dst));
    const QpCameraWorldExt* source = CameraExt(static_cast<const QvCamera*>(src));
    copy->frustumSectors = nullptr;
    copy->space = 0;
    copy->numFrustumSectors = 0;
    copy->beginUpdate = source->beginUpdate;
    copy->endUpdate = source->endUpdate;
    copy->sync = source->sync;
    if (source->world != nullptr) QpWorldAddCamera(source->world, static_cast<QvCamera*>(dst));
    return dst;
}

QpCameraWorldExt* _qpCameraWorldExt(const QvCamera* camera) {
    return IsCamera(camera) ? CameraExt(camera) : nullptr;
}

// A camera can be in one world at a time, and adding it again fails even for the same world. No
// sectors are collected here: the list stays empty until the synchronisation hook next runs with
// the world set.
QpWorld* QpWorldAddCamera(QpWorld* world, QvCamera* camera) {
    if (!IsCamera(camera)) return nullptr;
    QVCHECK(world != nullptr && world->object.type == qpWORLDOBJECTTYPE, nullptr);
    QpCameraWorldExt* ext = CameraExt(camera);
    QVCHECK(ext->world == nullptr, nullptr);
    if (auto* frame = static_cast<QvFrame*>(camera->object.object.parent))
        QvFrameUpdateObjects(frame);
    ext->world = world;
    // The link goes on a list of the module, not of the world, so finding a world's cameras means
    // searching this list and comparing their world.
    QvLinkAddHead(&worldObjModule.camerasInWorlds, &ext->inWorldsLink);
    return world;
}

QpWorld* QpWorldRemoveCamera(QpWorld* world, QvCamera* camera) {
    if (!IsCamera(camera)) return nullptr;
    QpCameraWorldExt* ext = CameraExt(camera);
    if (ext->world == nullptr) return nullptr;
    QVCHECK(ext->world == world, nullptr);
    ext->world = nullptr;
    // The entries point into the world's tree, which may be destroyed once the camera has left, so
    // they must not be reported any more. The array itself is kept for reuse.
    ext->numFrustumSectors = 0;
    QvLinkRemove(&ext->inWorldsLink);
    return world;
}

QpWorld* QvCameraGetWorld(const QvCamera* camera) {
    return IsCamera(camera) ? CameraExt(camera)->world : nullptr;
}

void _qvCameraAssertWorld([[maybe_unused]] const QvCamera* camera,
                          [[maybe_unused]] const QpWorld* world) {
    QVASSERT(IsCamera(camera) && CameraExt(camera)->world == world);
}

QvCamera* QvCameraForAllSectorsInFrustum(QvCamera* camera, QpWorldSectorCallBack callback,
                                         void* data) {
    if (!IsCamera(camera)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    const QpCameraWorldExt* ext = CameraExt(camera);
    // The count is read afresh on each turn, so a callback that takes the camera out of its world
    // ends the loop. A camera in no world has a count of 0 and gets no calls.
    for (int32_t i = 0; i < ext->numFrustumSectors; ++i) {
        QVASSERT(ext->frustumSectors[i]);
        if (callback(ext->frustumSectors[i], data) == nullptr) break;
    }
    return camera;
}

namespace {

struct ClumpQuery {
    QvCamera* camera;
    uint32_t stamp;
    void* data;
    bool stopped;
};

// Reports a clump at the first of its atomics found in view. An atomic outside leaves the clump
// unstamped, so that another atomic can still bring it in; stamping before the callback keeps the
// clump's other atomics from reporting it again.
QpAtomic* ReportClumpOfAtomic(QpAtomic* atomic, void* data) {
    auto* query = static_cast<ClumpQuery*>(data);
    QpClump* clump = atomic->clump;
    if (clump == nullptr || ClumpExt(clump)->stamp == query->stamp) return atomic;
    if (QvCameraFrustumTestSphere(query->camera, QpAtomicGetWorldBoundingSphere(atomic)) ==
        qvFRUSTUMOUTSIDE)
        return atomic;
    ClumpExt(clump)->stamp = query->stamp;
    if (clump->callback == nullptr || clump->callback(clump, query->data) == nullptr) {
        // Returning null ends the walk of this sector, and the flag ends the loop over sectors.
        query->stopped = true;
        return nullptr;
    }
    return atomic;
}

struct AtomicQuery {
    QvCamera* camera;
    // Cut to 16 bits to match the atomic's renderFrame: a counter of 65537 gives stamp 1.
    uint16_t stamp;
    QpAtomicCallBack callback;
    void* data;
};

// An atomic that overlaps several sectors is met once in each; the stamp lets only the first
// meeting in view reach the callback.
QpAtomic* ReportAtomic(QpAtomic* atomic, void* data) {
    auto* query = static_cast<AtomicQuery*>(data);
    if (atomic->renderFrame == query->stamp) return atomic;
    if (QvCameraFrustumTestSphere(query->camera, QpAtomicGetWorldBoundingSphere(atomic)) ==
        qvFRUSTUMOUTSIDE)
        return atomic;
    atomic->renderFrame = query->stamp;
    return query->callback(atomic, query->data) != nullptr ? atomic : nullptr;
}

}  // namespace

QvCamera* QvCameraForAllClumpsInFrustum(QvCamera* camera, void* data) {
    if (!IsCamera(camera)) return nullptr;
    const QpCameraWorldExt* ext = CameraExt(camera);
    QVCHECK(ext->world != nullptr, nullptr);
    // Raising the counter makes the marks of the previous query stale, so no clump needs to be
    // reset.
    ClumpQuery query = {camera, ++worldObjModule.globals->queryCounter, data, false};
    for (int32_t i = 0; i < ext->numFrustumSectors && !query.stopped; ++i) {
        if (i % prefetchSectors == 0)
            PrefetchSectorAtomics(ext->frustumSectors + i, ext->numFrustumSectors - i);
        if (!ForAllAtomicsInSector(ext->frustumSectors[i], ReportClumpOfAtomic, &query)) break;
    }
    return camera;
}

// The camera is returned even when the callback stopped the walk; null means that the camera, its
// world or the callback was missing.
QvCamera* QvCameraForAllAtomicsInFrustum(QvCamera* camera, QpAtomicCallBack callback,
                                         void* data) {
    if (!IsCamera(camera)) return nullptr;
    const QpCameraWorldExt* ext = CameraExt(camera);
    QVCHECK(ext->world != nullptr && callback != nullptr, nullptr);
    AtomicQuery query = {camera,
                         static_cast<uint16_t>(++worldObjModule.globals->queryCounter), callback,
                         data};
    for (int32_t i = 0; i < ext->numFrustumSectors; ++i) {
        if (i % prefetchSectors == 0)
            PrefetchSectorAtomics(ext->frustumSectors + i, ext->numFrustumSectors - i);
        if (!ForAllAtomicsInSector(ext->frustumSectors[i], ReportAtomic, &query)) break;
    }
    return camera;
}
