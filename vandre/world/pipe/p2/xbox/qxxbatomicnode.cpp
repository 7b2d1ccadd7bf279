// The atomic all-in-one node and its default instance, refresh, morph and
// lighting steps.
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t D3DRS_NORMALIZENORMALS = 142;
constexpr uint32_t interpolatorChanged = 0x01;
constexpr uint32_t texturedFlags = qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2;
constexpr uint32_t texCoordLockBits = 0xFF0;
// A frame scales normals when an axis' squared length leaves this band.
constexpr float unitLengthLow = 0.95f;
constexpr float unitLengthHigh = 1.05f;

QxNodeDefinition atomicAllInOne = {
    "XboxAtomicAllInOne.csl",
    XBAtomicAllInOneNode,
    nullptr,
    nullptr,
    _qxXBAtomicAllInOnePipelineInit,
    nullptr,
    nullptr,
    nullptr,
    {0, nullptr, nullptr, 0, nullptr},
    sizeof(QxXboxAllInOneCallBacks),
    0,
    0,
};

bool ScalesNormals(const QvMatrix& ltm) {
    if (ltm.flags & (qvMATRIXFLAGNORMAL | qvMATRIXINTERNALIDENTITY)) return false;
    for (const QvV3d& axis : {ltm.right, ltm.up, ltm.at}) {
        const float lengthSquared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        if (lengthSquared > unitLengthHigh || lengthSquared < unitLengthLow) return true;
    }
    return false;
}

void LoadWorldTransform(QpAtomic* atomic, uint32_t geometryFlags) {
    QvMatrix* ltm = QvFrameGetLTM(QpAtomicGetFrame(atomic));
    QVCHECK(ltm != nullptr);
    const gfx::D3DMATRIX world = {{{ltm->right.x, ltm->right.y, ltm->right.z, 0.0f},
                                   {ltm->up.x, ltm->up.y, ltm->up.z, 0.0f},
                                   {ltm->at.x, ltm->at.y, ltm->at.z, 0.0f},
                                   {ltm->pos.x, ltm->pos.y, ltm->pos.z, 1.0f}}};
    gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &world);
    const bool normalise = (geometryFlags & qpGEOMETRYNORMALS) && ScalesNormals(*ltm);
    _qvXbRenderStateForce(D3DRS_NORMALIZENORMALS, normalise ? 1 : 0);
}

}  // namespace

QxNodeDefinition* QxNodeDefinitionGetXboxAtomicAllInOne() { return &atomicAllInOne; }

bool _qxXBAtomicAllInOnePipelineInit(QxPipelineNode* node) {
    QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, false);
    *callBacks = {_qxXBAtomicDefaultInstanceCallback, _qxXBAtomicDefaultReinstanceCallback,
                  _qvXbAtomicDefaultLightingCallback, _qxXbDefaultRenderCallback};
    return true;
}

QxXBAtomicAllInOneStart _qxXBAtomicAllInOneBegin(const QxNodeParams* params, QxXboxAllInOneInstanceCallBack instance,
                                                 QxXboxAllInOneReinstanceCallBack reinstance) {
    constexpr QxXBAtomicAllInOneStart refused = {false, nullptr, nullptr};
    QVCHECK(params != nullptr && params->data != nullptr, refused);
    auto* atomic = static_cast<QpAtomic*>(params->data);
    QpGeometry* geometry = atomic->geometry;
    QVCHECK(geometry != nullptr, refused);
    const QxXBAtomicAllInOneStart nothing = {true, atomic, nullptr};
    const uint32_t flags = geometry->flags;
    QvResEntry* entry = nullptr;
    if (!(flags & qpGEOMETRYNATIVE)) {
        const QpMeshHeader* mesh = geometry->mesh;
        if (geometry->numVertices <= 0 || mesh == nullptr || mesh->numMeshes == 0) return nothing;
        // Morphing atomics interpolate their own pair of targets, so each
        // keeps its own block; otherwise the geometry's block is shared.
        const bool morphs = geometry->numMorphTargets > 1;
        void* owner = morphs ? static_cast<void*>(atomic) : static_cast<void*>(geometry);
        QvResEntry** entryRef = morphs ? &atomic->repEntry : &geometry->repEntry;
        entry = _qxXboxAllInOneCurrentBlock(entryRef, mesh);
        if (entry == nullptr) {
            entry = _qxXBInstance(atomic, owner, entryRef, mesh,
                                  static_cast<uint32_t>(geometry->numVertices), instance,
                                  (flags & qpGEOMETRYINSTANCING) != 0);
            if (entry == nullptr) return refused;
            geometry->lockedSinceInstance = 0;
            if (morphs && reinstance != nullptr) reinstance(atomic, QxXboxInstancedHeaderOf(entry));
        } else {
            if (geometry->lockedSinceInstance != 0 || morphs) {
                // A failed refresh keeps the block as it was: drawn stale, not lost.
                if (reinstance != nullptr) reinstance(atomic, QxXboxInstancedHeaderOf(entry));
                atomic->interpolator.flags &= ~static_cast<int32_t>(interpolatorChanged);
                geometry->lockedSinceInstance = 0;
            }
            QvResourcesUseResEntry(entry);
        }
    } else {
        entry = geometry->repEntry;
    }
    // An atomic rendered only to build its block draws nothing.
    if (flags & qpGEOMETRYINSTANCING) return nothing;
    return {true, atomic, entry};
}

bool XBAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params) {
    const QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, false);
    const QxXBAtomicAllInOneStart start =
        _qxXBAtomicAllInOneBegin(params, callBacks->instanceCallBack, callBacks->reinstanceCallBack);
    if (start.entry == nullptr) return start.ok;
    QpAtomic* atomic = start.atomic;
    QvResEntry* entry = start.entry;
    const uint32_t flags = atomic->geometry->flags;
    if (callBacks->lightingCallBack != nullptr) callBacks->lightingCallBack(atomic);
    LoadWorldTransform(atomic, flags);
    if (callBacks->renderCallBack != nullptr)
        callBacks->renderCallBack(QxXboxInstancedHeaderOf(entry), atomic, qpATOMICOBJECTTYPE, flags);
    return true;
}

bool _qxXBAtomicDefaultInstanceCallback(void* object, QxXboxInstancedHeader* header,
                                        bool reinstance) {
    auto* atomic = static_cast<QpAtomic*>(object);
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr, false);
    QpGeometry* geometry = atomic->geometry;
    const uint32_t flags = geometry->flags;
    const uint32_t lockFlags =
        reinstance ? uint32_t{geometry->lockedSinceInstance} : uint32_t{qpGEOMETRYLOCKALL};
    const QpMorphTarget& target = geometry->morphTarget[0];
    const bool textured = (flags & texturedFlags) != 0;
    return _qpXboxDefaultInstance(QpXboxGeometryGetVtxFmt(geometry), flags, header, target.verts,
                                  (flags & qpGEOMETRYNORMALS) ? target.normals : nullptr, nullptr,
                                  (flags & qpGEOMETRYPRELIT) ? geometry->preLitColors : nullptr,
                                  textured ? geometry->numTexCoordSets : 0,
                                  textured ? geometry->texCoords : nullptr, lockFlags);
}

bool _qxXBAtomicDefaultReinstanceCallback(void* object, QxXboxInstancedHeader* header) {
    auto* atomic = static_cast<QpAtomic*>(object);
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr, false);
    QpGeometry* geometry = atomic->geometry;
    if (geometry->numMorphTargets <= 1) {
        if (geometry->lockedSinceInstance != 0)
            return _qxXBAtomicDefaultInstanceCallback(atomic, header, true);
        return true;
    }
    if ((atomic->interpolator.flags & interpolatorChanged) || geometry->lockedSinceInstance != 0)
        _qvXBInstanceDataMorphUpdate(geometry, header, &atomic->interpolator);
    return true;
}

void _qvXBInstanceDataMorphUpdate(QpGeometry* geometry, QxXboxInstancedHeader* header,
                                  const QpInterpolator* interpolator) {
    QVCHECK(geometry != nullptr && header != nullptr && interpolator != nullptr);
    QVCHECK(header->vertexBuffer != nullptr && geometry->numVertices > 0);
    const QpXboxVtxFmtDesc* desc = QpXboxGeometryGetVtxFmt(geometry);
    QVCHECK(desc != nullptr);
    const int32_t numTargets = geometry->numMorphTargets;
    int32_t start = interpolator->startMorphTarget;
    int32_t end = interpolator->endMorphTarget;
    if (start < 0 || start >= numTargets || end < 0 || end >= numTargets) start = end = 0;

    const uint32_t numVertices = static_cast<uint32_t>(geometry->numVertices);
    const uint32_t stride = header->stride;
    const uint64_t bytes = uint64_t{stride} * numVertices;
    QVCHECK(bytes <= UINT32_MAX);
    uint8_t* data = nullptr;
    uint32_t lockFlags = geometry->lockedSinceInstance;
    QvXbVertexBuffer* buffer = header->vertexBuffer;
    if (buffer->Lock != 0 && gfx::D3DDevice_IsFencePending(buffer->Lock)) {
        // The device may still read the old contents: fresh memory, written whole.
        data = QvXbVertexBufferLockDiscard(buffer, static_cast<uint32_t>(bytes));
        lockFlags = qpGEOMETRYLOCKALL;
    } else if (gfx::D3DVertexBuffer_Lock(buffer, 0, static_cast<uint32_t>(bytes), &data, 0) !=
               gfx::D3D_OK) {
        data = nullptr;
    }
    if (data == nullptr) return;

    const uint32_t flags = geometry->flags;
    const int32_t posType = QpXboxVtxFmtGetPosition(*desc);
    const int32_t normType = QpXboxVtxFmtGetNormal(*desc);
    const uint32_t posBytes = _qpXboxVtxFmtGetSize(posType, 3);
    const QpMorphTarget& from = geometry->morphTarget[start];
    const QpMorphTarget& to = geometry->morphTarget[end];
    const bool normals = (flags & qpGEOMETRYNORMALS) && from.normals != nullptr && to.normals != nullptr;
    const float factor = interpolator->recipTime * interpolator->position;
    if (start == end || factor == 0.0f) {
        _qpXboxVtxFmtInstV3d(posType, data, from.verts, numVertices, stride);
        if (normals) _qpXboxVtxFmtInstV3d(normType, data + posBytes, from.normals, numVertices, stride);
    } else {
        // Positions and normals a run of vertices at a time, so the second
        // pass writes lines the first has just brought in.
        constexpr uint32_t kRun = 128;
        for (uint32_t first = 0; first < numVertices; first += kRun) {
            const uint32_t run = numVertices - first < kRun ? numVertices - first : kRun;
            uint8_t* at = data + uint64_t{first} * stride;
            _qpXboxVtxFmtInstV3dMorph(posType, at, from.verts + first, to.verts + first, factor, run, stride);
            if (normals)
                _qpXboxVtxFmtInstV3dMorph(normType, at + posBytes, from.normals + first, to.normals + first,
                                          factor, run, stride);
        }
    }
    if (lockFlags == 0) return;

    uint8_t* at = data + posBytes + _qpXboxVtxFmtGetSize(normType, 3);
    if (flags & qpGEOMETRYPRELIT) {
        if ((lockFlags & qpGEOMETRYLOCKPRELIGHT) && geometry->preLitColors != nullptr)
            header->vertexAlpha = _qpXboxVtxFmtInstColor(at, geometry->preLitColors, numVertices, stride);
        at += 4;
    }
    if ((flags & texturedFlags) && (lockFlags & texCoordLockBits)) {
        for (int32_t set = 0; set < geometry->numTexCoordSets && set < qpXBMAXTEXCOORDSETS; ++set) {
            const int32_t type = QpXboxVtxFmtGetTexCoord(*desc, set);
            if (type == qpCOMPTYPENONE) break;
            if (geometry->texCoords[set] != nullptr)
                _qpXboxVtxFmtInstV2d(type, at, geometry->texCoords[set], numVertices, stride);
            at += _qpXboxVtxFmtGetSize(type, 2);
        }
    }
}

void _qvXbAtomicDefaultLightingCallback(void* object) {
    auto* atomic = static_cast<QpAtomic*>(object);
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr);
    const uint32_t flags = atomic->geometry->flags;
    if (!(flags & qxXBRENDERLIGHT) || QVSRCGLOBAL(currentWorld) == nullptr) {
        QvXboxLightsEnable(0, false);
        return;
    }
    const bool normals = (flags & qpGEOMETRYNORMALS) != 0;
    int32_t count = 0;
    bool any = _qvXBLightsGlobalEnable(&count, qpLIGHTLIGHTATOMICS, normals);
    if (normals) {
        // A light tied to several of the atomic's sectors is taken once.
        const uint16_t pass = _qvXBLightsNextPass();
        const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
        QvLink* sectors = &atomic->worldSectorsInAtomic;
        for (QvLink* s = sectors->next; sphere != nullptr && s != sectors; s = s->next) {
            QpWorldSector* sector = QvLinkOwner(s, &QpTie::lWorldSectorInAtomic)->worldSector;
            QvLink* lights = &sector->lightsInSector;
            for (QvLink* l = lights->next; l != lights; l = l->next) {
                QpLight* light = QvLinkOwner(l, &QpLightTie::lLightInWorldSector)->light;
                if (light->lightFrame == pass || !(QpLightGetFlags(light) & qpLIGHTLIGHTATOMICS))
                    continue;
                light->lightFrame = pass;
                const QvV3d* at = QvMatrixGetPos(QvFrameGetLTM(QpLightGetFrame(light)));
                const float dx = at->x - sphere->center.x;
                const float dy = at->y - sphere->center.y;
                const float dz = at->z - sphere->center.z;
                const float reach = light->radius + sphere->radius;
                if (dx * dx + dy * dy + dz * dz < reach * reach)
                    any = _qxXBLightLocalEnable(light, &count) || any;
            }
        }
    }
    QvXboxLightsEnable(count, any);
#if QVDEBUG
    if (any && !normals)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__,
                       "things are going to look weird if you try to light something that "
                       "doesn't have normals");
#endif
}
