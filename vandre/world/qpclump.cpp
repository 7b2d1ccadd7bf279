// Atomics and clumps: the objects, their plug-ins, the clump extension of
// lights and cameras, and the module.
#include "vandre/world/qpclump.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/world/qpworld.h"

namespace {

// Adding 15 and clearing the low four bits rounds up to the next multiple of 16: 100 becomes 115,
// then 112, while 112 becomes 127 and comes back to 112.
constexpr size_t RoundUp16(size_t size) { return (size + 15) & ~static_cast<size_t>(15); }

}  // namespace

// The registry starts from the rounded struct size. Plug-in registration works on the same record,
// and its currentSize becomes the pool's entry size when the module opens.
QvPluginRegistry atomicTKList = QVPLUGINREGISTRY(static_cast<int32_t>(RoundUp16(sizeof(QpAtomic))));
QvPluginRegistry clumpTKList = QVPLUGINREGISTRY(static_cast<int32_t>(RoundUp16(sizeof(QpClump))));

namespace {

// The FreeList hints go to the creation of the pools; the plain hints go with the single
// allocations made from them.
constexpr uint32_t atomicFreeListHint = 0x40014;
constexpr uint32_t atomicHint = 0x30014;
constexpr uint32_t clumpFreeListHint = 0x40010;
constexpr uint32_t clumpHint = 0x30010;
constexpr uint32_t poolAlignment = 16;
// One ID serves both the light and the camera registration, which go to separate registries.
constexpr uint32_t clumpExtensionId = 0x10;

// Pool sizes are read when _qpClumpOpen creates the pools, so a change made later does not resize
// pools that exist.
struct PoolParams {
    int32_t entriesPerBlock = 128;
    int32_t blocksAtCreation = 1;
};

// Shared state of the module. numInstances is the gate that the object checks and plug-in
// registration test; globals points into the instance memory handed to _qpClumpOpen and is null
// while no pools exist.
struct ClumpModule {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
    QpClumpGlobals* globals = nullptr;
};

ClumpModule clumpModule;
// Static storage handed to the pool creation as the record of the free list, one for each pool.
QvFreeList atomicFreeListRecord;
QvFreeList clumpFreeListRecord;
PoolParams atomicPoolParams;
PoolParams clumpPoolParams;
// Byte offsets of the clump extension inside lights and cameras. They stay -1 until
// _qpClumpRegisterExtensions succeeds, and the light and camera methods test for that before they
// do pointer arithmetic with them.
int32_t lightExtOffset = -1;
int32_t cameraExtOffset = -1;

// Gate for the public atomic methods: a closed module, a null pointer or another object type
// asserts and then gives false, so callers still return early where assertions do nothing. The
// order of the tests matters, since the type may be read only once the first two have passed.
bool IsAtomic(const QpAtomic* atomic) {
    QVASSERT(clumpModule.numInstances);
    QVASSERT(atomic);
    // After the close the record went with the pool: it is not read.
    if (clumpModule.numInstances != 0 && atomic != nullptr)
        QVASSERT(atomic->object.object.type == qpATOMICOBJECTTYPE);
    return clumpModule.numInstances != 0 && atomic != nullptr &&
           atomic->object.object.type == qpATOMICOBJECTTYPE;
}

// Same gate for clumps. Destroying a clump clears its type, so an old pointer fails here until the
// pool entry is used again.
bool IsClump(const QpClump* clump) {
    QVASSERT(clumpModule.numInstances);
    QVASSERT(clump);
    if (clumpModule.numInstances != 0 && clump != nullptr) QVASSERT(clump->object.type == qpCLUMPOBJECTTYPE);
    return clumpModule.numInstances != 0 && clump != nullptr &&
           clump->object.type == qpCLUMPOBJECTTYPE;
}

// The extension lives in the light's plug-in area, lightExtOffset bytes from its start. The caller
// must have checked that the offset is not -1. The const is cast away so that getters and setters
// can share this.
QpClumpObjectExt* LightExt(const QpLight* light) {
    return reinterpret_cast<QpClumpObjectExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(light)) + lightExtOffset);
}

QpClumpObjectExt* CameraExt(const QvCamera* camera) {
    return reinterpret_cast<QpClumpObjectExt*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(camera)) + cameraExtOffset);
}

// Walks a list whose members hang off their links at a fixed byte offset,
// reading the next link before each call.
template <typename Object, typename Callback>
void ForAllInList(QvLink* head, Callback callback, void* data, Object* (*fromLink)(QvLink*)) {
    // The list is circular with the head as sentinel, so an empty list has head->next equal to
    // head and the loop body does not run.
    QvLink* link = head->next;
    while (link != head) {
        // The callback may unlink or destroy the object it is given, because its link is not read
        // again. It must not remove the following object, whose link is already held here.
        QvLink* next = link->next;
        // A null from the callback ends the walk early. The caller is not told, so a callback that
        // must report failure does so through data, as QpClumpRender does.
        if (callback(fromLink(link), data) == nullptr) return;
        link = next;
    }
}

QpAtomic* AtomicFromLink(QvLink* link) { return QvLinkOwner(link, &QpAtomic::inClumpLink); }

// Reverses LightExt: the link sits at light + lightExtOffset + the offset of inClumpLink in the
// extension, so both offsets are subtracted to get back to the light.
QpLight* LightFromLink(QvLink* link) {
    return reinterpret_cast<QpLight*>(reinterpret_cast<uint8_t*>(link) -
                                      offsetof(QpClumpObjectExt, inClumpLink) - lightExtOffset);
}

QvCamera* CameraFromLink(QvLink* link) {
    return reinterpret_cast<QvCamera*>(reinterpret_cast<uint8_t*>(link) -
                                       offsetof(QpClumpObjectExt, inClumpLink) - cameraExtOffset);
}

// Brings the local sphere up to date and marks the world sphere stale. The resync sets the same
// bit, but it is skipped when the local sphere is current and returns early without a geometry, so
// the bit is set here in either case.
QpAtomic* AtomicSync(QpAtomic* atomic) {
    if (atomic->interpolator.flags & qpINTERPOLATORDIRTYSPHERE)
        _qpAtomicResyncInterpolatedSphere(atomic);
    atomic->object.object.privateFlags |= qpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Adapter with the signature of the sync callback that QpAtomicCreate stores in the object. The
// cast needs the QvObjectHasFrame part to stay the first member of QpAtomic.
QvObjectHasFrame* AtomicSyncFrame(QvObjectHasFrame* object) {
    return reinterpret_cast<QvObjectHasFrame*>(AtomicSync(reinterpret_cast<QpAtomic*>(object)));
}

QpClump* ClumpCallBack(QpClump* clump, void* /*data*/) { return clump; }

// Common tail of the interpolator setters. The vertices and the local sphere are marked stale
// without recomputing them, so several setters in a row cost one sphere update at the next read.
void InterpolatorChanged(QpInterpolator* interpolator, QpAtomic* atomic) {
    interpolator->flags |= qpINTERPOLATORDIRTYINSTANCE | qpINTERPOLATORDIRTYSPHERE;
    // With this flag set the frame is left alone. The dirty bits above are already in place, so
    // the sphere is still recomputed when a getter asks for it.
    if (interpolator->flags & qpINTERPOLATORNOFRAMEDIRTY) return;
    // A null atomic, or one without a frame, has no frame to notify, so callers may pass null.
    if (atomic != nullptr && atomic->object.object.parent != nullptr)
        QvFrameUpdateObjects(static_cast<QvFrame*>(atomic->object.object.parent));
}

// Constructor of the extension in a new light or camera. A null clump means not in a list; the
// link fields mean something only while clump is set.
void* ClumpInitObjectExt(void* object, int32_t offset, int32_t /*size*/) {
    auto* ext = reinterpret_cast<QpClumpObjectExt*>(static_cast<uint8_t*>(object) + offset);
    ext->clump = nullptr;
    ext->inClumpLink = {nullptr, nullptr};
    return object;
}

void* ClumpDeInitObjectExt(void* object, int32_t offset, int32_t /*size*/) {
    auto* ext = reinterpret_cast<QpClumpObjectExt*>(static_cast<uint8_t*>(object) + offset);
    // A light or camera should leave its clump before it is destroyed, as QpClumpDestroy arranges.
    // The branch below handles builds or runs in which the assertion does not stop.
    QVASSERT(ext->clump == nullptr);
    // The clump would otherwise keep a freed object in its list (the light
    // module closes before the clump module destroys its survivors).
    if (ext->clump != nullptr) {
        QvLinkRemove(&ext->inClumpLink);
        ext->clump = nullptr;
    }
    return object;
}

// Callback for the pool walk at close. It hands the entry back to the pool while that pool is
// being walked.
void* ClumpTidyDestroyClump(void* clump, void* /*data*/) {
    QpClumpDestroy(static_cast<QpClump*>(clump));
    return clump;
}

void* ClumpTidyDestroyAtomic(void* atomic, void* /*data*/) {
    QpAtomicDestroy(static_cast<QpAtomic*>(atomic));
    return atomic;
}

// The entry size is taken from the registry at this moment, so it includes the plug-in data
// registered so far. That is why registration is refused once the module is open.
QvFreeList* CreatePool(QvPluginRegistry* registry, const PoolParams& params, QvFreeList* record,
                       uint32_t hint) {
    return QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(registry->currentSize), static_cast<uint32_t>(params.entriesPerBlock),
        poolAlignment, static_cast<uint32_t>(params.blocksAtCreation), record, hint);
}

}  // namespace

// Tells other modules whether the pools exist.
bool _qpClumpModuleOpen() { return clumpModule.numInstances != 0; }

// Takes effect at the next _qpClumpOpen.
void QpAtomicSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation) {
    atomicPoolParams = {entriesPerBlock, blocksAtCreation};
}

void QpClumpSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation) {
    clumpPoolParams = {entriesPerBlock, blocksAtCreation};
}

// ---------------------------------------------------------------- plug-ins

int32_t QpAtomicRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!clumpModule.numInstances);
    QVASSERT(size >= 0);
    // Atomics already made would be too small for the new data.
    if (clumpModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

// Same rule as for atomics: the entry size of the clump pool is fixed when the module opens.
int32_t QpClumpRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!clumpModule.numInstances);
    QVASSERT(size >= 0);
    if (clumpModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&clumpTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

// Attaches stream callbacks to a plug-in. No open check is needed, since the object size does not
// change; the three callbacks must be given together or the result is -1.
int32_t QpAtomicRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                     QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&atomicTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpClumpRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&clumpTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpAtomicSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&atomicTKList, pluginID, alwaysCB);
}

int32_t QpClumpSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&clumpTKList, pluginID, alwaysCB);
}

int32_t QpAtomicSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB) {
    QVCHECK(rightsCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmRightsCB(&atomicTKList, pluginID, rightsCB);
}

int32_t QpAtomicGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&atomicTKList, pluginID);
}

int32_t QpClumpGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&clumpTKList, pluginID);
}

// Runs the registry's own check over the plug-in data, after the type check has shown that the
// pointer is an atomic.
bool QpAtomicValidatePlugins(const QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return false;
    return _qvPluginRegistryValidateObject(&atomicTKList, atomic);
}

bool QpClumpValidatePlugins(const QpClump* clump) {
    if (!IsClump(clump)) return false;
    return _qvPluginRegistryValidateObject(&clumpTKList, clump);
}

// Adds a QpClumpObjectExt to lights and to cameras, so that they can be listed in a clump without
// fields of their own for it. Both registrations are attempted even if the first fails, and the
// result is true only when both gave an offset. No copy callback is given, since membership
// belongs to one object's link.
bool _qpClumpRegisterExtensions() {
    lightExtOffset = QpLightRegisterPlugin(static_cast<int32_t>(sizeof(QpClumpObjectExt)),
                                           clumpExtensionId, ClumpInitObjectExt,
                                           ClumpDeInitObjectExt, nullptr);
    cameraExtOffset = QvCameraRegisterPlugin(static_cast<int32_t>(sizeof(QpClumpObjectExt)),
                                             clumpExtensionId, ClumpInitObjectExt,
                                             ClumpDeInitObjectExt, nullptr);
    return lightExtOffset >= 0 && cameraExtOffset >= 0;
}

// ---------------------------------------------------------------- atomics

QpAtomic* QpAtomicCreate() {
    // Allocates from the pool, fills the fields, then runs the plug-in constructors. Null when the
    // module is closed, the pool gives no memory or a plug-in refuses.
    QVASSERT(clumpModule.numInstances);
    if (clumpModule.globals == nullptr) return nullptr;
    auto* atomic = static_cast<QpAtomic*>(
        QVSRCGLOBAL(objectAlloc)(clumpModule.globals->atomicFreeList, atomicHint));
    if (atomic == nullptr) return nullptr;

    // Clears the struct itself; the plug-in data behind it is left to the plug-in constructors.
    std::memset(static_cast<void*>(atomic), 0, sizeof(QpAtomic));
    // The type has to be set before the setters below are called, because they go through IsAtomic
    // and would do nothing on a cleared type.
    atomic->object.object = {qpATOMICOBJECTTYPE, 0, 0, 0, nullptr};
    // A link that points to itself stands for an atomic attached to no frame.
    atomic->object.lFrame = {&atomic->object.lFrame, &atomic->object.lFrame};
    atomic->object.sync = AtomicSyncFrame;
    atomic->repEntry = nullptr;
    QpAtomicSetFlags(atomic, qpATOMICCOLLISIONTEST | qpATOMICRENDER);
    // The world sphere is not valid yet, so the first request computes it.
    atomic->object.object.privateFlags = qpATOMICPRIVATEWORLDBOUNDDIRTY;
    QpAtomicSetFrame(atomic, nullptr);
    atomic->geometry = nullptr;
    atomic->boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
    atomic->worldBoundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
    // Null selects AtomicDefaultRenderCallBack, so QpAtomicRender can call the pointer without a
    // null test.
    QpAtomicSetRenderCallBack(atomic, nullptr);
    // Starts with both dirty bits set and both morph targets 0, so the sphere is first taken
    // straight from a morph target.
    atomic->interpolator = {qpINTERPOLATORDIRTYINSTANCE | qpINTERPOLATORDIRTYSPHERE, 0, 0,
                            1.0f, 1.0f, 0.0f};
    atomic->clump = nullptr;
    atomic->inClumpLink = {nullptr, nullptr};
    atomic->pipeline = nullptr;
    QvLinkInitHead(&atomic->worldSectorsInAtomic);

    // Runs last so that plug-in constructors see a complete atomic. On failure the frame link is
    // released before the memory returns to the pool.
    if (_qvPluginRegistryInitObject(&atomicTKList, atomic) == nullptr) {
        _qvObjectHasFrameReleaseFrame(atomic);
        QVSRCGLOBAL(objectFree)(clumpModule.globals->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

// Does not unlink the atomic from a clump: take it out with QpClumpRemoveAtomic first, unless the
// whole clump is being destroyed.
bool QpAtomicDestroy(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return false;
    // Plug-ins go first, while geometry, frame and type are still there for their destructors to
    // read.
    _qvPluginRegistryDeInitObject(&atomicTKList, atomic);
    if (atomic->repEntry != nullptr) QvResourcesFreeResEntry(atomic->repEntry);
    // Used to drop the atomic's reference to its geometry; with a null geometry the sphere is not
    // touched. This needs the type intact, so it comes before the type is cleared.
    QpAtomicSetGeometry(atomic, nullptr, 0);
    _qvObjectHasFrameReleaseFrame(atomic);
    // A stale pointer to the entry is then no longer taken for an atomic.
    atomic->object.object.type = 0;
    QVSRCGLOBAL(objectFree)(clumpModule.globals->atomicFreeList, atomic);
    return true;
}

// The atomic holds one reference to its geometry. Null detaches; the same geometry again returns
// at once, without touching the count or the sphere.
QpAtomic* QpAtomicSetGeometry(QpAtomic* atomic, QpGeometry* geometry, int32_t flags) {
    if (!IsAtomic(atomic)) return nullptr;
    if (geometry == atomic->geometry) return atomic;
    // The new reference is taken before the old one is dropped, so the new geometry cannot go away
    // through the release of the old one.
    if (geometry != nullptr) QpGeometryAddRef(geometry);
    if (atomic->geometry != nullptr) QpGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    // Without the flag the sphere of morph target 0 is copied in; with it the caller keeps the
    // sphere the atomic already has.
    if (!(flags & qpATOMICSAMEBOUNDINGSPHERE) && geometry != nullptr)
        atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
    return atomic;
}

QpGeometry* QpAtomicGetGeometry(const QpAtomic* atomic) {
    return IsAtomic(atomic) ? atomic->geometry : nullptr;
}

QpClump* QpAtomicGetClump(const QpAtomic* atomic) {
    return IsAtomic(atomic) ? atomic->clump : nullptr;
}

QvFrame* QpAtomicGetFrame(const QpAtomic* atomic) {
    return IsAtomic(atomic) ? static_cast<QvFrame*>(atomic->object.object.parent) : nullptr;
}

// Null detaches the atomic. The world sphere depends on the frame's matrix, so a change of frame
// makes it stale.
QpAtomic* QpAtomicSetFrame(QpAtomic* atomic, QvFrame* frame) {
    if (!IsAtomic(atomic)) return nullptr;
    _qvObjectHasFrameSetFrame(atomic, frame);
    atomic->object.object.privateFlags |= qpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

uint8_t QpAtomicGetFlags(const QpAtomic* atomic) {
    return IsAtomic(atomic) ? atomic->object.object.flags : 0;
}

// Replaces the whole flag byte instead of adding to it, and keeps the low 8 bits of flags. To
// change one bit, combine with QpAtomicGetFlags as QpClumpCreateSpace does.
QpAtomic* QpAtomicSetFlags(QpAtomic* atomic, int32_t flags) {
    if (!IsAtomic(atomic)) return nullptr;
    atomic->object.object.flags = static_cast<uint8_t>(flags);
    return atomic;
}

void QpAtomicSetRenderCallBack(QpAtomic* atomic, QpAtomicCallBackRender callback) {
    if (!IsAtomic(atomic)) return;
    atomic->renderCallBack = callback != nullptr ? callback : AtomicDefaultRenderCallBack;
}

// Returns the default callback itself when none was set, unlike QpClumpGetCallBack, which gives
// null then.
QpAtomicCallBackRender QpAtomicGetRenderCallBack(const QpAtomic* atomic) {
    return IsAtomic(atomic) ? atomic->renderCallBack : nullptr;
}

// Does not test the qpATOMICRENDER flag; QpClumpRender does that. The callback's result is used
// just as success or failure, and the atomic passed in is what comes back.
QpAtomic* QpAtomicRender(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return nullptr;
    return atomic->renderCallBack(atomic) != nullptr ? atomic : nullptr;
}

// The atomic's own pipeline takes precedence over the default one. There is no type check here, so
// a direct caller must pass a valid atomic.
QpAtomic* AtomicDefaultRenderCallBack(QpAtomic* atomic) {
    QxPipeline* pipeline =
        atomic->pipeline != nullptr ? atomic->pipeline : QpAtomicGetDefaultPipeline();
    // Nothing to draw with until a default atomic pipeline is installed.
    if (pipeline == nullptr) return nullptr;
    return QxPipelineExecute(pipeline, atomic, true) != nullptr ? atomic : nullptr;
}

// Recomputes the local sphere from the start and end morph targets and clears the dirty bit.
// Getters and the frame sync call it when that bit is set.
void _qpAtomicResyncInterpolatedSphere(QpAtomic* atomic) {
    const QpGeometry* geometry = atomic->geometry;
    // The dirty bit stays set here, so the sphere is computed once a geometry is attached.
    if (geometry == nullptr) return;
    const int32_t n = geometry->numMorphTargets;
    const int32_t start = atomic->interpolator.startMorphTarget;
    const int32_t end = atomic->interpolator.endMorphTarget;
    // The setters store any index; one outside the targets falls back to 0.
    const bool inRange = start >= 0 && end >= 0 && start < n && end < n;
    // Two different valid targets are blended; equal ones need no blend and copy the sphere as it
    // is.
    if (start != end && inRange) {
        const QvSphere& a = geometry->morphTarget[start].boundingSphere;
        const QvSphere& b = geometry->morphTarget[end].boundingSphere;
        // The setters do not clamp position, so t may leave 0 to 1 and extrapolate. With position
        // 0.5 and time 2, recipTime is 0.5 and t is 0.25; radii 2 and 6 then give 2 + 4 * 0.25 =
        // 3.
        const float t = atomic->interpolator.position * atomic->interpolator.recipTime;
        atomic->boundingSphere.radius = a.radius + (b.radius - a.radius) * t;
        QvV3d delta;
        QvV3dSub(&delta, &b.center, &a.center);
        QvV3dScale(&delta, &delta, t);
        QvV3dAdd(&atomic->boundingSphere.center, &a.center, &delta);
    } else if (inRange) {
        atomic->boundingSphere = geometry->morphTarget[start].boundingSphere;
    } else {
        atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
    }
    atomic->interpolator.flags &= ~qpINTERPOLATORDIRTYSPHERE;
    // The world sphere is derived from the local one, so it is stale as well.
    atomic->object.object.privateFlags |= qpATOMICPRIVATEWORLDBOUNDDIRTY;
}

// Returns a pointer into the atomic, not a copy. The contents are current at the time of the call
// and change with later resyncs.
QvSphere* QpAtomicGetBoundingSphere(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return nullptr;
    if (atomic->interpolator.flags & qpINTERPOLATORDIRTYSPHERE)
        _qpAtomicResyncInterpolatedSphere(atomic);
    return &atomic->boundingSphere;
}

// Returns the cached world sphere, recomputing it when the local sphere, the atomic's dirty bit or
// the frame says it is stale. Null without a frame, since there is no matrix to transform by.
QvSphere* QpAtomicGetWorldBoundingSphere(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return nullptr;
    auto* frame = static_cast<QvFrame*>(atomic->object.object.parent);
    QVCHECK(frame != nullptr, nullptr);
    // Must come before the cache test: a resync sets the world dirty bit, which makes the test
    // below fail and forces the recompute.
    if (atomic->interpolator.flags & qpINTERPOLATORDIRTYSPHERE)
        _qpAtomicResyncInterpolatedSphere(atomic);
    // Both conditions are needed. A frame that has moved but has not been synchronised has not yet
    // reached AtomicSyncFrame, so the atomic's own bit may still be clear.
    if (!QvFrameDirty(frame) &&
        !(atomic->object.object.privateFlags & qpATOMICPRIVATEWORLDBOUNDDIRTY))
        return &atomic->worldBoundingSphere;

    const QvMatrix* ltm = QvFrameGetLTM(frame);
    QvV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, ltm);
    // The whole mask is compared, since orthonormal may take more than one bit. Such a matrix
    // keeps lengths, so the radius is copied without a square root.
    if ((ltm->flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL) {
        atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius;
    } else {
        const float right = QvV3dDotProduct(&ltm->right, &ltm->right);
        const float up = QvV3dDotProduct(&ltm->up, &ltm->up);
        const float at = QvV3dDotProduct(&ltm->at, &ltm->at);
        // The largest squared axis length is picked first, so one square root is enough. Axes of
        // length 2, 1 and 1 give 4, 1 and 1; the radius is multiplied by sqrt(4) = 2, which covers
        // the widest direction of a non-uniform scale.
        const float largest = std::max(right, std::max(up, at));
        atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius * std::sqrt(largest);
    }
    atomic->object.object.privateFlags &= ~qpATOMICPRIVATEWORLDBOUNDDIRTY;
    return &atomic->worldBoundingSphere;
}

// The clone shares the geometry through a reference of its own. It starts without a frame, clump
// or repEntry, so the caller attaches it.
QpAtomic* QpAtomicClone(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return nullptr;
    QpAtomic* clone = QpAtomicCreate();
    if (clone == nullptr) return nullptr;
    clone->object.object.flags = atomic->object.object.flags;
    clone->object.object.privateFlags = atomic->object.object.privateFlags;
    QpAtomicSetFlags(clone, atomic->object.object.flags);
    QpAtomicSetFrame(clone, nullptr);
    QpAtomicSetGeometry(clone, atomic->geometry, 0);
    // Comes after QpAtomicSetGeometry, which has just written the sphere of morph target 0; this
    // restores the source's sphere, which may be interpolated or set by hand.
    clone->boundingSphere = atomic->boundingSphere;
    clone->renderCallBack = atomic->renderCallBack;
    clone->pipeline = atomic->pipeline;
    clone->interpolator = atomic->interpolator;
    // Plug-in copying runs last, so its callbacks see the clone with geometry and flags in place.
    _qvPluginRegistryCopyObject(&atomicTKList, clone, atomic);
    return clone;
}

// Turns the geometry into native form by rendering it once with the instancing flag set. True when
// it is native afterwards, including when it was before.
bool QpAtomicInstance(QpAtomic* atomic) {
    if (!IsAtomic(atomic)) return false;
    QpGeometry* geometry = atomic->geometry;
    QVCHECK(geometry != nullptr, false);
    // Morphing geometry is refused: exactly one morph target is accepted.
    if (geometry->numMorphTargets != 1) return false;
    if (geometry->flags & qpGEOMETRYNATIVE) return true;
    // The existing instance is dropped first, so that the render below has to build a new one.
    if (geometry->repEntry != nullptr) QvResourcesFreeResEntry(geometry->repEntry);
    geometry->flags |= qpGEOMETRYINSTANCING;
    // Goes through the atomic's render callback, so a custom callback takes part too. The flag is
    // cleared afterwards whether or not this succeeds.
    const bool rendered = QpAtomicRender(atomic) != nullptr;
    geometry->flags &= ~qpGEOMETRYINSTANCING;
    // A geometry marked native without its device data would lose its
    // arrays from the next write and draw nothing.
    if (!rendered) return false;
    geometry->flags |= qpGEOMETRYNATIVE;
    return true;
}

QpInterpolator* QpAtomicGetInterpolator(QpAtomic* atomic) {
    return IsAtomic(atomic) ? &atomic->interpolator : nullptr;
}

int32_t QpInterpolatorGetStartMorphTarget(const QpInterpolator* interpolator) {
    QVCHECK(interpolator != nullptr, 0);
    return interpolator->startMorphTarget;
}

int32_t QpInterpolatorGetEndMorphTarget(const QpInterpolator* interpolator) {
    QVCHECK(interpolator != nullptr, 0);
    return interpolator->endMorphTarget;
}

float QpInterpolatorGetValue(const QpInterpolator* interpolator) {
    QVCHECK(interpolator != nullptr, 0.0f);
    return interpolator->position;
}

float QpInterpolatorGetScale(const QpInterpolator* interpolator) {
    QVCHECK(interpolator != nullptr, 0.0f);
    return interpolator->time;
}

// The index is stored in 16 bits and is not compared with a geometry, as the interpolator knows
// none. _qpAtomicResyncInterpolatedSphere does the range check when it uses the index.
QpInterpolator* QpInterpolatorSetStartMorphTarget(QpInterpolator* interpolator,
                                                  int32_t morphTarget, QpAtomic* atomic) {
    QVCHECK(interpolator != nullptr, nullptr);
    QVASSERT(morphTarget >= 0);
    interpolator->startMorphTarget = static_cast<int16_t>(morphTarget);
    InterpolatorChanged(interpolator, atomic);
    return interpolator;
}

QpInterpolator* QpInterpolatorSetEndMorphTarget(QpInterpolator* interpolator,
                                                int32_t morphTarget, QpAtomic* atomic) {
    QVCHECK(interpolator != nullptr, nullptr);
    QVASSERT(morphTarget >= 0);
    interpolator->endMorphTarget = static_cast<int16_t>(morphTarget);
    InterpolatorChanged(interpolator, atomic);
    return interpolator;
}

// The value is a position on the scale set by QpInterpolatorSetScale, not a fraction: with scale
// 4, a value of 1 is a quarter of the way.
QpInterpolator* QpInterpolatorSetValue(QpInterpolator* interpolator, float value,
                                       QpAtomic* atomic) {
    QVCHECK(interpolator != nullptr, nullptr);
    interpolator->position = value;
    InterpolatorChanged(interpolator, atomic);
    return interpolator;
}

// The reciprocal is stored along with the scale so that the resync multiplies instead of divides;
// the two must change together. The scale must not be zero.
QpInterpolator* QpInterpolatorSetScale(QpInterpolator* interpolator, float scale,
                                       QpAtomic* atomic) {
    QVCHECK(interpolator != nullptr, nullptr);
    interpolator->time = scale;
    interpolator->recipTime = 1.0f / scale;
    InterpolatorChanged(interpolator, atomic);
    return interpolator;
}

// ---------------------------------------------------------------- clumps

QpClump* QpClumpCreate() {
    QVASSERT(clumpModule.numInstances);
    if (clumpModule.globals == nullptr) return nullptr;
    auto* clump = static_cast<QpClump*>(
        QVSRCGLOBAL(objectAlloc)(clumpModule.globals->clumpFreeList, clumpHint));
    if (clump == nullptr) return nullptr;
    std::memset(static_cast<void*>(clump), 0, sizeof(QpClump));
    // Set before QpClumpSetCallBack, which checks the type.
    clump->object = {qpCLUMPOBJECTTYPE, 0, 0, 0, nullptr};
    // The three heads must point to themselves before use; the cleared fields would send a list
    // walk to a null link.
    QvLinkInitHead(&clump->atomicList);
    QvLinkInitHead(&clump->lightList);
    QvLinkInitHead(&clump->cameraList);
    clump->inWorldLink = {nullptr, nullptr};
    QpClumpSetCallBack(clump, nullptr);
    if (_qvPluginRegistryInitObject(&clumpTKList, clump) == nullptr) {
        QVSRCGLOBAL(objectFree)(clumpModule.globals->clumpFreeList, clump);
        return nullptr;
    }
    return clump;
}

// Owns what it holds: atomics, lights, cameras and the frame hierarchy are destroyed with the
// clump. Objects that should survive must be removed first.
bool QpClumpDestroy(QpClump* clump) {
    if (!IsClump(clump)) return false;
    _qvPluginRegistryDeInitObject(&clumpTKList, clump);
    // The atomics are not unlinked one by one, as the list head goes away with the clump and the
    // walk has read the next link before each destroy.
    ForAllInList<QpAtomic>(
        &clump->atomicList,
        [](QpAtomic* atomic, void*) -> void* { return QpAtomicDestroy(atomic) ? atomic : nullptr; },
        nullptr, AtomicFromLink);
    ForAllInList<QpLight>(
        &clump->lightList,
        [](QpLight* light, void* data) -> void* {
            // Removed before it is destroyed, because ClumpDeInitObjectExt asserts that the light
            // is in no clump.
            QpClumpRemoveLight(static_cast<QpClump*>(data), light);
            QpLightDestroy(light);
            return light;
        },
        clump, LightFromLink);
    ForAllInList<QvCamera>(
        &clump->cameraList,
        [](QvCamera* camera, void* data) -> void* {
            QpClumpRemoveCamera(static_cast<QpClump*>(data), camera);
            QvCameraDestroy(camera);
            return camera;
        },
        clump, CameraFromLink);
    // The frames go after the objects attached to them, so that those could still release their
    // frames.
    if (clump->object.parent != nullptr)
        QvFrameDestroyHierarchy(static_cast<QvFrame*>(clump->object.parent));
    // Makes IsClump reject old pointers to this entry, as in QpAtomicDestroy.
    clump->object.type = 0;
    QVSRCGLOBAL(objectFree)(clumpModule.globals->clumpFreeList, clump);
    return true;
}

// Adds at the head, so walks meet the latest addition first: after adding 1, 2 and 3 the order is
// 3, 2, 1. The atomic must not be in a clump yet, since its one link can be in a single list.
QpClump* QpClumpAddAtomic(QpClump* clump, QpAtomic* atomic) {
    if (!IsClump(clump) || !IsAtomic(atomic)) return nullptr;
    QvLinkAddHead(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

QpClump* QpClumpRemoveAtomic(QpClump* clump, QpAtomic* atomic) {
    if (!IsClump(clump) || !IsAtomic(atomic)) return nullptr;
    // Refuses an atomic of another clump, or of none, whose link fields may be null.
    QVCHECK(atomic->clump == clump, nullptr);
    QvLinkRemove(&atomic->inClumpLink);
    atomic->clump = nullptr;
    return clump;
}

// Works like QpClumpAddAtomic, with the link and the clump pointer in the light's extension. It
// fails when the extension was not registered.
QpClump* QpClumpAddLight(QpClump* clump, QpLight* light) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(light != nullptr && lightExtOffset >= 0, nullptr);
    QpClumpObjectExt* ext = LightExt(light);
    QvLinkAddHead(&clump->lightList, &ext->inClumpLink);
    ext->clump = clump;
    return clump;
}

QpClump* QpClumpRemoveLight(QpClump* clump, QpLight* light) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(light != nullptr && lightExtOffset >= 0, nullptr);
    QpClumpObjectExt* ext = LightExt(light);
    // Membership is checked before the link is touched, since a light in no clump has null links.
    QVCHECK(ext->clump == clump, nullptr);
    QvLinkRemove(&ext->inClumpLink);
    ext->clump = nullptr;
    return clump;
}

QpClump* QpClumpAddCamera(QpClump* clump, QvCamera* camera) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(camera != nullptr && cameraExtOffset >= 0, nullptr);
    QpClumpObjectExt* ext = CameraExt(camera);
    QvLinkAddHead(&clump->cameraList, &ext->inClumpLink);
    ext->clump = clump;
    return clump;
}

QpClump* QpClumpRemoveCamera(QpClump* clump, QvCamera* camera) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(camera != nullptr && cameraExtOffset >= 0, nullptr);
    QpClumpObjectExt* ext = CameraExt(camera);
    QVCHECK(ext->clump == clump, nullptr);
    QvLinkRemove(&ext->inClumpLink);
    ext->clump = nullptr;
    return clump;
}

// Null stands for a light in no clump and also for a failed argument check.
QpClump* QpLightGetClump(const QpLight* light) {
    QVCHECK(light != nullptr && lightExtOffset >= 0, nullptr);
    return LightExt(light)->clump;
}

QpClump* QvCameraGetClump(const QvCamera* camera) {
    QVCHECK(camera != nullptr && cameraExtOffset >= 0, nullptr);
    return CameraExt(camera)->clump;
}

// Returns the clump even when the callback stopped the walk early. The callback may remove or
// destroy the atomic it is given.
QpClump* QpClumpForAllAtomics(QpClump* clump, QpAtomicCallBack callback, void* data) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(callback != nullptr, nullptr);
    ForAllInList<QpAtomic>(&clump->atomicList, callback, data, AtomicFromLink);
    return clump;
}

QpClump* QpClumpForAllLights(QpClump* clump, QpLightCallBack callback, void* data) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(callback != nullptr && lightExtOffset >= 0, nullptr);
    ForAllInList<QpLight>(&clump->lightList, callback, data, LightFromLink);
    return clump;
}

QpClump* QpClumpForAllCameras(QpClump* clump, QvCameraCallBack callback, void* data) {
    if (!IsClump(clump)) return nullptr;
    QVCHECK(callback != nullptr && cameraExtOffset >= 0, nullptr);
    ForAllInList<QvCamera>(&clump->cameraList, callback, data, CameraFromLink);
    return clump;
}

namespace {

// Counts by walking, so the cost grows with the list; no separate counter has to be kept in step.
int32_t CountLinks(const QvLink* head) {
    int32_t count = 0;
    for (const QvLink* link = head->next; link != head; link = link->next) ++count;
    return count;
}

}  // namespace

int32_t QpClumpGetNumAtomics(QpClump* clump) {
    return IsClump(clump) ? CountLinks(&clump->atomicList) : 0;
}

int32_t QpClumpGetNumLights(QpClump* clump) {
    return IsClump(clump) ? CountLinks(&clump->lightList) : 0;
}

int32_t QpClumpGetNumCameras(QpClump* clump) {
    return IsClump(clump) ? CountLinks(&clump->cameraList) : 0;
}

// Tries the visible atomics even after one has failed, and returns null if any of them failed.
QpClump* QpClumpRender(QpClump* clump) {
    if (!IsClump(clump)) return nullptr;
    bool rendered = true;
    ForAllInList<QpAtomic>(
        &clump->atomicList,
        [](QpAtomic* atomic, void* data) -> void* {
            // A hidden atomic is skipped and does not count as a failure.
            if (!(atomic->object.object.flags & qpATOMICRENDER)) return atomic;
            // The matrix itself is not used here; the call has the frame's world matrix up to date
            // before the draw.
            if (atomic->object.object.parent != nullptr)
                QvFrameGetLTM(static_cast<QvFrame*>(atomic->object.object.parent));
            if (QpAtomicRender(atomic) == nullptr) *static_cast<bool*>(data) = false;
            return atomic;
        },
        &rendered, AtomicFromLink);
    return rendered ? clump : nullptr;
}

// Stores a plain pointer, without the frame link that atomics have. A previous frame is neither
// detached nor destroyed, so the caller deals with it.
QpClump* QpClumpSetFrame(QpClump* clump, QvFrame* frame) {
    if (!IsClump(clump)) return nullptr;
    if (frame != nullptr) QVASSERT(frame->object.type == 0);
    clump->object.parent = frame;
    return clump;
}

QvFrame* QpClumpGetFrame(const QpClump* clump) {
    return IsClump(clump) ? static_cast<QvFrame*>(clump->object.parent) : nullptr;
}

QpClump* QpClumpSetCallBack(QpClump* clump, QpClumpCallBack callback) {
    if (!IsClump(clump)) return nullptr;
    clump->callback = callback != nullptr ? callback : ClumpCallBack;
    return clump;
}

// Hides the internal default, so null in gives null out, and a value read here can be passed back
// to QpClumpSetCallBack.
QpClumpCallBack QpClumpGetCallBack(const QpClump* clump) {
    if (!IsClump(clump)) return nullptr;
    return clump->callback == ClumpCallBack ? nullptr : clump->callback;
}

// Copies the frame hierarchy, the atomics, the callback and the plug-in data; lights and cameras
// are not copied. On failure the partial clone is destroyed and null is returned.
QpClump* QpClumpClone(QpClump* clump) {
    if (!IsClump(clump)) return nullptr;
    QpClump* clone = QpClumpCreate();
    if (clone == nullptr) return nullptr;
    auto* sourceRoot = static_cast<QvFrame*>(clump->object.parent);
    // A clump without a frame cannot be cloned. The comma expression destroys the empty clone and
    // then yields null as the result.
    QVCHECK(sourceRoot != nullptr, (QpClumpDestroy(clone), nullptr));
    QpClumpSetFrame(clone, _qvFrameCloneAndLinkClones(sourceRoot));
    if (clone->object.parent == nullptr) {
        QpClumpDestroy(clone);
        return nullptr;
    }

    // From here the source frames are linked to their clones. Errors set this flag and leave the
    // loop instead of returning, so that _qvFramePurgeClone runs on failure too.
    bool failed = false;
    for (QvLink* link = clump->atomicList.next; link != &clump->atomicList && !failed;
         link = link->next) {
        QpAtomic* source = AtomicFromLink(link);
        QpAtomic* atomic = QpAtomicClone(source);
        if (atomic == nullptr) {
            failed = true;
            break;
        }
        auto* sourceFrame = static_cast<QvFrame*>(source->object.object.parent);
        if (sourceFrame == nullptr) {
            // This copy is not in the clone's list yet, so destroying the clone would miss it.
            QpAtomicDestroy(atomic);
            QPWORLDERROR(E_QP_WORLD_ATOMICNOFRAME);
            failed = true;
            break;
        }
        // While the clones are linked, a source frame's root names its clone.
        QpAtomicSetFrame(atomic, sourceFrame->root);
        QpClumpAddAtomic(clone, atomic);
    }
    // Undoes the temporary use of root in the source hierarchy. It must follow the last read of
    // sourceFrame->root and come before the source clump is used again.
    _qvFramePurgeClone(sourceRoot);
    if (failed) {
        QpClumpDestroy(clone);
        return nullptr;
    }
    // Copied directly, as both fields hold either a user callback or the internal default.
    clone->callback = clump->callback;
    _qvPluginRegistryCopyObject(&clumpTKList, clone, clump);
    return clone;
}

// Builds a clump with one undrawn atomic whose geometry just carries a sphere of the given radius,
// placed at position. A negative or NaN radius fails the check.
QpClump* QpClumpCreateSpace(const QvV3d* position, float radius) {
    QVCHECK(position != nullptr && radius >= 0.0f, nullptr);
    QpGeometry* geometry = QpGeometryCreateSpace(radius);
    if (geometry == nullptr) return nullptr;
    QvFrame* frame = QvFrameCreate();
    // Each step runs only if the one before worked, so a null clump stands for a failure anywhere
    // in the chain, and the block below frees what was made.
    QpAtomic* atomic = frame != nullptr ? QpAtomicCreate() : nullptr;
    QpClump* clump = atomic != nullptr ? QpClumpCreate() : nullptr;
    if (clump == nullptr) {
        if (atomic != nullptr) QpAtomicDestroy(atomic);
        if (frame != nullptr) QvFrameDestroy(frame);
        QpGeometryDestroy(geometry);
        return nullptr;
    }
    QvFrameTranslate(frame, position, qvCOMBINE_REPLACE);
    QpAtomicSetFrame(atomic, frame);
    // Takes the atomic's own reference. The QpGeometryDestroy below then drops the creator's,
    // leaving the atomic as the owner.
    QpAtomicSetGeometry(atomic, geometry, 0);
    // Clears just the render bit, so the atomic keeps its collision flag and QpClumpRender skips
    // it.
    QpAtomicSetFlags(atomic, QpAtomicGetFlags(atomic) & ~qpATOMICRENDER);
    QpGeometryDestroy(geometry);
    QpClumpAddAtomic(clump, atomic);
    // Clump and atomic share the one frame, which QpClumpDestroy frees through the clump.
    QpClumpSetFrame(clump, frame);
    return clump;
}

// ---------------------------------------------------------------- module

void* _qpClumpOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QpClumpGlobals)));
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QpClumpGlobals)))
        return nullptr;
    auto* globals =
        reinterpret_cast<QpClumpGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->atomicFreeList =
        CreatePool(&atomicTKList, atomicPoolParams, &atomicFreeListRecord, atomicFreeListHint);
    if (globals->atomicFreeList == nullptr) return nullptr;
    globals->clumpFreeList =
        CreatePool(&clumpTKList, clumpPoolParams, &clumpFreeListRecord, clumpFreeListHint);
    // The first pool is given back, so a failed open leaves no pool behind and the module stays
    // closed.
    if (globals->clumpFreeList == nullptr) {
        QvFreeListDestroy(globals->atomicFreeList);
        globals->atomicFreeList = nullptr;
        return nullptr;
    }
    // Published after both pools exist, so no object can be created from a half-open module.
    clumpModule.globalsOffset = offset;
    clumpModule.globals = globals;
    ++clumpModule.numInstances;
    return instance;
}

void* _qpClumpClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (clumpModule.globals != nullptr) {
        QpClumpGlobals* globals = clumpModule.globals;
        // Survivors are destroyed properly, so that their geometries,
        // frames and plug-ins let go of them.
        if (globals->clumpFreeList != nullptr)
            QvFreeListForAllUsed(globals->clumpFreeList, ClumpTidyDestroyClump, nullptr);
        if (globals->atomicFreeList != nullptr)
            QvFreeListForAllUsed(globals->atomicFreeList, ClumpTidyDestroyAtomic, nullptr);
        if (globals->atomicFreeList != nullptr) QvFreeListDestroy(globals->atomicFreeList);
        if (globals->clumpFreeList != nullptr) QvFreeListDestroy(globals->clumpFreeList);
        globals->atomicFreeList = nullptr;
        globals->clumpFreeList = nullptr;
        // A second close then skips the teardown, and the create methods return null.
        clumpModule.globals = nullptr;
    }
    // Lowered after the survivors are gone: IsClump and IsAtomic fail once the count is 0, and the
    // destroy calls above would do nothing.
    if (clumpModule.numInstances > 0) --clumpModule.numInstances;
    return instance;
}
