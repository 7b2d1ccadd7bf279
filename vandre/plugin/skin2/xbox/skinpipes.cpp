// The skin all-in-one node, its callbacks, the two skin pipelines and the
// instancing of a skinned geometry's two vertex streams.
#include "vandre/plugin/skin2/qpskin.h"

#include <cstring>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

constexpr uint32_t kInterpolatorChanged = 0x01;
constexpr uint32_t kTexturedFlags = qpGEOMETRYTEXTURED | qpWORLDTEXTURED2;
// Byte 3 of a skinned format key.
constexpr uint32_t kKeyPreLit = 0x01;
constexpr uint32_t kKeyWeightsShift = 1;
constexpr uint32_t kKeyWeightsMask = 0x3F;
constexpr uint32_t kKeyTangents = 0x80;
constexpr uint32_t kKeyByte3Shift = 24;
constexpr uint32_t kKeyLowBytesMask = 0x00FFFFFF;

QxNodeDefinition skinAtomicAllInOne = {
    "XboxSkinAtomicAllInOne.csl",
    XBoxSkinAtomicAllInOneNode,
    nullptr,
    nullptr,
    XBoxSkinAtomicAllInOnePipelineInit,
    nullptr,
    nullptr,
    nullptr,
    {0, nullptr, nullptr, 0, nullptr},
    sizeof(QxXboxSkinAllInOneCallBacks),
    0,
    0,
};

// Types 1 to 4; only 1 and 2 are ever built.
QxPipeline* skinPipelines[qpSKINXBOXPIPELINEMAX] = {};

QxXboxSkinAllInOneCallBacks* CallBacksOf(QxPipelineNode* node) {
    return node != nullptr ? static_cast<QxXboxSkinAllInOneCallBacks*>(node->privateData) : nullptr;
}

template <typename CallBack>
void SetCallBack(QxPipelineNode* node, CallBack QxXboxSkinAllInOneCallBacks::*field, CallBack callBack) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks);
    callBacks->*field = callBack;
}

template <typename CallBack>
CallBack GetCallBack(QxPipelineNode* node, CallBack QxXboxSkinAllInOneCallBacks::*field) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, nullptr);
    return callBacks->*field;
}

QxPipeline* CreatePipe(QpSkinXboxPipeline type) {
    _qpSkinXboxInitShaders();
    QxPipeline* pipe = QxPipelineCreate();
    QxPipeline* locked = pipe != nullptr ? QxPipelineLock(pipe) : nullptr;
    QxPipelineNode* node = nullptr;
    if (locked != nullptr &&
        QxLockedPipeAddFragment(locked, nullptr, &skinAtomicAllInOne, static_cast<QxNodeDefinition*>(nullptr)) !=
            nullptr &&
        QxLockedPipeUnlock(locked) != nullptr)
        node = QxPipelineFindNodeByName(pipe, skinAtomicAllInOne.name, nullptr, nullptr);
    if (node == nullptr) {
        // The shaders were set up for this pipeline: a later open starts afresh.
        _qxPipelineDestroy(pipe);
        _qpSkinXboxDestroyShaders();
        return nullptr;
    }
    // The skinned draw is not built yet: the node instances and draws nothing.
    _qxXboxSkinAllInOneSetRenderCallBack(node, nullptr);
    pipe->pluginId = qpSKINPLUGINID;
    pipe->pluginData = uint32_t(type);
    skinPipelines[type] = pipe;
    return pipe;
}

void DestroyPipe(QpSkinXboxPipeline type) {
    if (skinPipelines[type] != nullptr) _qxPipelineDestroy(skinPipelines[type]);
    skinPipelines[type] = nullptr;
    _qpSkinXboxDestroyShaders();
}

// Stream 1 of a first instance: weights and palette offsets per vertex.
bool InstanceWeightsAndIndices(QxXboxInstancedHeader* header, int32_t maxWeightsUsed, QpSkin* skin) {
    QpSkinXboxPlatformData& p = skin->platformData;
    // The skin's arrays hold skin->numVertices vertices; the block may not ask more.
    QVCHECK(header->numVertices <= skin->numVertices && maxWeightsUsed >= 1 && maxWeightsUsed <= 4, false);
    p.stride = 3 * maxWeightsUsed;
    if (p.weightBuffer != nullptr) QvXbReleaseVertexBuffer(static_cast<QvXbVertexBuffer*>(p.weightBuffer));
    p.weightBuffer = nullptr;
    const std::vector<uint8_t> bytes = _qpSkinXboxStream1Bytes(skin, header->numVertices);
    const uint32_t size = uint32_t(bytes.size());
    auto* buffer = QvXbCreateVertexBuffer(size);
    if (buffer == nullptr) return false;
    uint8_t* to = QvXbVertexBufferLockDiscard(buffer, size);
    if (to == nullptr) {
        QvXbReleaseVertexBuffer(buffer);
        return false;
    }
    std::memcpy(to, bytes.data(), size);
    p.weightBuffer = buffer;
    return true;
}

}  // namespace

QxPipeline* QpSkinGetXboxPipeline(int32_t type) {
    QVCHECK(qpNASKINXBOXPIPELINE < type && qpSKINXBOXPIPELINEMAX > type, nullptr);
    return skinPipelines[type];
}

QxNodeDefinition* QxNodeDefinitionGetXboxSkinAtomicAllInOne() { return &skinAtomicAllInOne; }

bool XBoxSkinAtomicAllInOnePipelineInit(QxPipelineNode* node) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, false);
    *callBacks = {_qpSkinXboxInstanceCallback, _qpSkinXboxReInstanceCallback, _qpSkinXboxEnumerateLights, nullptr};
    return true;
}

bool XBoxSkinAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params) {
    QVCHECK(params != nullptr && params->data != nullptr, false);
    const QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, false);
    auto* atomic = static_cast<QpAtomic*>(params->data);
    QpGeometry* geometry = atomic->geometry;
    QVCHECK(geometry != nullptr, false);
    const uint32_t flags = geometry->flags;

    QvResEntry* entry = nullptr;
    if (!(flags & qpGEOMETRYNATIVE)) {
        const QpMeshHeader* mesh = geometry->mesh;
        if (geometry->numVertices <= 0 || mesh == nullptr || mesh->numMeshes == 0) return true;
        // A morphing atomic interpolates its own targets, so it keeps its own block.
        const bool morphs = geometry->numMorphTargets > 1;
        void* owner = morphs ? static_cast<void*>(atomic) : static_cast<void*>(geometry);
        QvResEntry** entryRef = morphs ? &atomic->repEntry : &geometry->repEntry;
        entry = _qxXboxAllInOneCurrentBlock(entryRef, mesh);
        if (entry == nullptr) {
            entry = _qxXBInstance(atomic, owner, entryRef, mesh, uint32_t(geometry->numVertices),
                                  callBacks->instanceCallBack, (flags & qpGEOMETRYINSTANCING) != 0);
            if (entry == nullptr) return false;
            geometry->lockedSinceInstance = 0;
            if (morphs && callBacks->reinstanceCallBack != nullptr)
                callBacks->reinstanceCallBack(atomic, QxXboxInstancedHeaderOf(entry));
        } else {
            if (geometry->lockedSinceInstance != 0 || morphs) {
                // A failed refresh keeps the block as it was: drawn stale, not lost.
                if (callBacks->reinstanceCallBack != nullptr)
                    callBacks->reinstanceCallBack(atomic, QxXboxInstancedHeaderOf(entry));
                atomic->interpolator.flags &= ~int32_t(kInterpolatorChanged);
                geometry->lockedSinceInstance = 0;
            }
            QvResourcesUseResEntry(entry);
        }
    } else {
        entry = geometry->repEntry;
        if (entry == nullptr) return true;
    }

    // An atomic rendered only to build its block draws nothing.
    if (flags & qpGEOMETRYINSTANCING) return true;
    QvXboxLightsEnable(0, false);
    // Without a render callback (the skinned draw is not built yet) the
    // atomic stays instanced and undrawn.
    return true;
}

void _qxXboxSkinAllInOneSetInstanceCallBack(QxPipelineNode* node, QxXboxSkinInstanceCallBack callback) {
    SetCallBack(node, &QxXboxSkinAllInOneCallBacks::instanceCallBack, callback);
}
QxXboxSkinInstanceCallBack _qxXboxSkinAllInOneGetInstanceCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxSkinAllInOneCallBacks::instanceCallBack);
}
void _qxXboxSkinAllInOneSetReinstanceCallBack(QxPipelineNode* node, QxXboxSkinReinstanceCallBack callback) {
    SetCallBack(node, &QxXboxSkinAllInOneCallBacks::reinstanceCallBack, callback);
}
QxXboxSkinReinstanceCallBack _qxXboxSkinAllInOneGetReinstanceCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxSkinAllInOneCallBacks::reinstanceCallBack);
}
void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* node, QxXboxSkinEnumerateLightsCallBack callback) {
    SetCallBack(node, &QxXboxSkinAllInOneCallBacks::enumerateLightsCallBack, callback);
}
QxXboxSkinEnumerateLightsCallBack QxXboxSkinAllInOneGetEnumerateLightsCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxSkinAllInOneCallBacks::enumerateLightsCallBack);
}
void _qxXboxSkinAllInOneSetRenderCallBack(QxPipelineNode* node, QxXboxSkinRenderCallBack callback) {
    SetCallBack(node, &QxXboxSkinAllInOneCallBacks::renderCallBack, callback);
}
QxXboxSkinRenderCallBack _qxXboxSkinAllInOneGetRenderCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxSkinAllInOneCallBacks::renderCallBack);
}

QxPipeline* _qpSkinXboxCreatePlainPipe() { return CreatePipe(qpSKINXBOXPIPELINEGENERIC); }
QxPipeline* _qpSkinXboxCreateMatFXPipe() { return CreatePipe(qpSKINXBOXPIPELINEMATFX); }
void _qpSkinXboxDestroyPlainPipe() { DestroyPipe(qpSKINXBOXPIPELINEGENERIC); }
void _qpSkinXboxDestroyMatFXPipe() { DestroyPipe(qpSKINXBOXPIPELINEMATFX); }

bool _qpSkinXboxInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance) {
    auto* atomic = static_cast<QpAtomic*>(object);
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr && header != nullptr, false);
    QpGeometry* geometry = atomic->geometry;
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    QVCHECK(skin != nullptr, false);
    QVCHECK(skin->platformData.numBonesUsed > 0, false);
    QVCHECK(skin->boneData.numBones > 0, false);
    const uint32_t flags = geometry->flags;
    const QpMorphTarget& target = geometry->morphTarget[0];
    const bool textured = (flags & kTexturedFlags) != 0;
    if (!_qpSkinXboxDefaultInstance(QpXboxGeometryGetVtxFmt(geometry), flags, header, target.verts,
                                    (flags & qpGEOMETRYNORMALS) ? target.normals : nullptr,
                                    (flags & qpGEOMETRYPRELIT) ? geometry->preLitColors : nullptr,
                                    textured ? geometry->numTexCoordSets : 0, textured ? geometry->texCoords : nullptr,
                                    reinstance))
        return false;
    if (reinstance) return true;
    _qpSkinXboxInstanceAssignFormatShaders(geometry, skin, header);
    return InstanceWeightsAndIndices(header, skin->platformData.maxWeightsUsed, skin);
}

bool _qpSkinXboxReInstanceCallback(void* object, QxXboxInstancedHeader* header) {
    return _qpSkinXboxInstanceCallback(object, header, true);
}

bool _qpSkinXboxDefaultInstance(uint32_t* format, uint32_t geometryFlags, QxXboxInstancedHeader* header,
                                const QvV3d* positions, const QvV3d* normals, const QvRGBA* preLightColours,
                                int32_t numTexCoordSets, const QvTexCoords* const* texCoordSets, bool reinstance) {
    QVCHECK(header != nullptr && format != nullptr, false);
    if (numTexCoordSets > qpXBMAXTEXCOORDSETS) numTexCoordSets = qpXBMAXTEXCOORDSETS;
    if (!_qpXboxDefaultInstance(format, geometryFlags, header, positions, normals, nullptr, preLightColours,
                                numTexCoordSets, texCoordSets, qpGEOMETRYLOCKALL))
        return false;
    // The engine's writer gave the meshes its own single-stream shader.
    if (!reinstance)
        for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) mesh->vertexShader = 0;
    return true;
}

uint32_t _qpSkinXboxFormatKey(QpGeometry* geometry, const QpSkin* skin) {
    QpXboxVtxFmtDesc desc = *QpXboxGeometryGetVtxFmt(geometry);
    if (desc == 0) QpXboxVtxFmtInit(&desc, geometry->flags, geometry->numTexCoordSets);
    uint32_t byte3 = (uint32_t(skin->platformData.maxWeightsUsed) & kKeyWeightsMask) << kKeyWeightsShift;
    if (QpXboxVtxFmtGetPreLight(desc)) byte3 |= kKeyPreLit;
    if (QpXboxVtxFmtGetBinormalTangent(desc) != 0) byte3 |= kKeyTangents;
    return (desc & kKeyLowBytesMask) | byte3 << kKeyByte3Shift;
}

void _qpSkinXboxInstanceAssignFormatShaders(QpGeometry* geometry, const QpSkin* skin, QxXboxInstancedHeader* header) {
    QVCHECK(geometry != nullptr && skin != nullptr && header != nullptr);
    const uint32_t handle = _qpSkinXboxGetVertexFormatShader(_qpSkinXboxFormatKey(geometry, skin));
    for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) mesh->vertexShader = handle;
}

float* _qpSkinXboxEnumerateLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic) {
    QVCHECK(constants != nullptr && numDirectional != nullptr && numPoint != nullptr, constants);
    *numDirectional = 0;
    *numPoint = 0;
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr, constants);
    const uint32_t flags = atomic->geometry->flags;
    const bool preLit = (flags & qpGEOMETRYPRELIT) != 0;
    const float unlit = preLit ? 0.0f : 1.0f;
    const bool lit = (flags & qpGEOMETRYLIT) != 0;
    constants[0] = constants[1] = constants[2] = lit ? 0.0f : unlit;
    constants[3] = lit ? 1.0f : unlit;
    return constants + 4;
}
