// The skin all-in-one node, its callbacks, the two skin pipelines and the
// instancing of a skinned geometry's two vertex streams.
#include "vandre/plugin/skin2/qpskin.h"

#include <cstring>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvrenderstate.h"
#include "platform/gfx/d3d.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kTexturedFlags = qpGEOMETRYTEXTURED | qpWORLDTEXTURED2;
// Byte 3 of a skinned format key.
constexpr uint32_t kKeyPreLit = 0x01;
// Byte 3 holds the pre-lit bit in bit 0, the weight count in bits 1 to 6 and the tangent bit in
// bit 7. Four weights on a pre-lit format without tangents give 4 << 1 | 1 = 0x09; three weights
// with tangents and no pre-lighting give 6 | 0x80 = 0x86.
constexpr uint32_t kKeyWeightsShift = 1;
constexpr uint32_t kKeyWeightsMask = 0x3F;
constexpr uint32_t kKeyTangents = 0x80;
constexpr uint32_t kKeyByte3Shift = 24;
constexpr uint32_t kKeyLowBytesMask = 0x00FFFFFF;

// The node definition that both pipelines share. Its private data is the callback table, which
// CallBacksOf reads back and XBoxSkinAtomicAllInOnePipelineInit fills; on the node itself the
// pipelines differ only in the render callback that CreatePipe sets afterwards.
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

// Shared body of the four setters: the member pointer picks the table entry. The callback is
// stored as given, null included; what a null entry means is decided where the node runs.
template <typename CallBack>
void SetCallBack(QxPipelineNode* node, CallBack QxXboxSkinAllInOneCallBacks::*field, CallBack callBack) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks);
    callBacks->*field = callBack;
}

// Shared body of the four getters. A node without a table and an entry that holds no callback both
// give null.
template <typename CallBack>
CallBack GetCallBack(QxPipelineNode* node, CallBack QxXboxSkinAllInOneCallBacks::*field) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, nullptr);
    return callBacks->*field;
}

// Builds a pipeline of one node: create, lock, add the fragment, unlock, find the node by name. A
// null from any of these steps leaves `node` null, so a single branch handles each failure and
// also undoes the shader set-up made at the top.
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
    // The init function leaves this entry null. The choice also reaches PaletteLimit, which tells
    // the two pipelines apart by this pointer.
    _qxXboxSkinAllInOneSetRenderCallBack(
        node, type == qpSKINXBOXPIPELINEMATFX ? _qpSkinXboxMatFXRenderCallback : _qpSkinXboxRenderCallback);
    pipe->pluginId = qpSKINPLUGINID;
    pipe->pluginData = uint32_t(type);
    // The slot is filled only after the build has succeeded, so QpSkinGetXboxPipeline does not
    // hand out a half-built pipeline.
    skinPipelines[type] = pipe;
    if (type == qpSKINXBOXPIPELINEMATFX) ShaderCacheCreate();
    return pipe;
}

// Undoes CreatePipe for one type. The slot is cleared so that a later lookup gives null rather
// than a destroyed pipeline.
void DestroyPipe(QpSkinXboxPipeline type) {
    if (skinPipelines[type] != nullptr) {
        _qxPipelineDestroy(skinPipelines[type]);
        if (type == qpSKINXBOXPIPELINEMATFX) ShaderCacheDestroy();
    }
    skinPipelines[type] = nullptr;
    _qpSkinXboxDestroyShaders();
}

// Stream 1 of a first instance: weights and palette offsets per vertex.
bool InstanceWeightsAndIndices(QxXboxInstancedHeader* header, int32_t maxWeightsUsed, QpSkin* skin) {
    QpSkinXboxPlatformData& p = skin->platformData;
    // The skin's arrays hold skin->numVertices vertices; the block may not ask more.
    QVCHECK(header->numVertices <= skin->numVertices && maxWeightsUsed >= 1 && maxWeightsUsed <= 4, false);
    // Three bytes per weight: one weight gives a 3 byte vertex, four give 12. DrawSkinned binds
    // stream 1 with this stride, so it has to match the layout that _qpSkinXboxStream1Bytes
    // writes.
    p.stride = 3 * maxWeightsUsed;
    // The buffer belongs to the skin, not to the instanced header, so one from an earlier first
    // instance is released here. The pointer is cleared at once: if the creation or the lock below
    // fails, the skin must not keep a released buffer.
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

// Mirrors the constant mode last set by the two functions below. A mode change made elsewhere
// would not show here.
bool in192Constants = false;

// Without reserved constants the device no longer keeps the viewport offset and scale in registers
// for the program, so DrawSkinned supplies both itself.
void _qpSkinXboxTo192Constants() {
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_192CONSTANTS | gfx::D3DSCM_NORESERVEDCONSTANTS);
    in192Constants = true;
}

void _qpSkinXboxTo96Constants() {
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_96CONSTANTS);
    in192Constants = false;
}

// Room for what a light callback may write past the 192 registers: the
// block is cut to what fits before it is loaded.
constexpr int32_t kScratchRegisters = qpSKINXBOXCONSTANTS + 2 * qpSKINXBOXMAXDIRLIGHTS +
                                      2 * qpSKINXBOXMAXPOINTLIGHTS + qpSKINXBOXMAXPOINTLIGHTS / 4 + 8;
// The constant block starts at the viewport register: row 0 is the viewport offset, rows 1 to 4
// the transform, row 5 the base colour row of the light callback, and the lights follow from row
// 6. Row i goes to register qpSKINXBOXVIEWPORTREGISTER + i.
constexpr int32_t kLightsIndex = qpSKINXBOXLIGHTREGISTER - qpSKINXBOXVIEWPORTREGISTER;  // 6

// The palette slots a draw needs at once: every used bone unsplit, else the
// highest remap of a bone that a mesh's runs load, plus one.
int32_t PaletteSlots(const QpSkin* skin, bool split) {
    if (!split) return skin->platformData.numBonesUsed;
    // Runs are pairs of first bone and count: (5, 3) covers bones 5, 6 and 7. If those remap to
    // slots 2, 0 and 1, the highest is 2 and three slots are needed. The maximum is taken over the
    // runs of the whole skin, since the palette's base register is the same for each mesh.
    const QpSkinSplitData& d = skin->skinSplitData;
    int32_t slots = 0;
    for (int32_t r = 0; r < d.numRLE; ++r) {
        const int32_t first = d.meshBoneRLE[2 * r], count = d.meshBoneRLE[2 * r + 1];
        for (int32_t b = first; b < first + count && b < int32_t(skin->boneData.numBones); ++b)
            if (d.matrixRemapIndices[b] + 1 > slots) slots = d.matrixRemapIndices[b] + 1;
    }
    return slots;
}

// The lowest register a mesh's material pass loads once the palette is in
// place: the material colour always; below it the bump vectors and world
// rows, the environment or UV rows, or the multitexture stage transforms of
// the material-effects passes. The palette must end before it.
int32_t FirstPassRegister(const QpMaterial* material, bool materialEffects) {
    if (!materialEffects) return qpSKINXBOXMATERIALCOLOURREGISTER;
    switch (_qpSkinXboxMaterialEffectIndex(material)) {
    case qpMATFXEFFECTBUMP:
    case qpMATFXEFFECTBUMPENV: return qpSKINXBOXBUMPREGISTER;
    case qpMATFXEFFECTENV:
    case qpMATFXEFFECTUVXFORM:
    case qpMATFXEFFECTDUALUVXFORM: return qpSKINXBOXUVREGISTER;
    case qpSKINXBOXMULTITEXTUREEFFECT: return qpSKINXBOXMTREGISTER;
    // Effects that load no rows of their own below the colour. A new effect that does needs a case
    // above, or its rows would overwrite the end of the palette.
    default: return qpSKINXBOXMATERIALCOLOURREGISTER;
    }
}

// The first register the lights and the palette must stay below for every
// mesh the atomic draws.
int32_t PaletteLimit(const QxXboxSkinAllInOneCallBacks& callBacks, const QxXboxInstancedHeader* header) {
    // Any callback other than the plain one counts as one that runs effects, so a custom render
    // callback gets the stricter limit.
    const bool materialEffects = callBacks.renderCallBack != _qpSkinXboxRenderCallback;
    int32_t limit = qpSKINXBOXMATERIALCOLOURREGISTER;
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        // DrawSkinned does not draw meshes without a material, so they do not lower the limit.
        if (mesh->material == nullptr) continue;
        const int32_t first = FirstPassRegister(mesh->material, materialEffects);
        if (first < limit) limit = first;
    }
    return limit;
}

// Drops lights (point lights first, from the last) until the lights and
// `paletteRegisters` fit below register `limit`; false when even no light
// leaves room.
bool FitLights(float (*constants)[4], int32_t* dir, int32_t* point, int32_t paletteRegisters, int32_t limit) {
    // Registers left for lights after the palette. With a limit 100 registers above the light
    // register and 30 slots of three rows, 10 are left. In the layout of FindLights 2 directional
    // and 4 point lights take 4 + 9 = 13, so two point lights are dropped: 4 + 5 = 9 fits.
    const int32_t room = limit - qpSKINXBOXLIGHTREGISTER - paletteRegisters;
    if (room < 0) return false;
    const int32_t wantDir = *dir, wantPoint = *point;
    while (QpSkinXboxLightRegisters(*dir, *point) > room) {
        if (*point > 0)
            --*point;
        else
            --*dir;
    }
    if (*dir < wantDir && wantPoint > 0 && *point > 0) {
        // The point groups follow the directional pairs: move them down.
        float (*from)[4] = constants + kLightsIndex + 2 * wantDir;
        std::memmove(constants + kLightsIndex + 2 * *dir, from,
                     size_t(QpSkinXboxLightRegisters(0, *point)) * sizeof constants[0]);
    }
    if (*dir < wantDir || *point < wantPoint)
        QVMESSAGE("skinned atomic: %d of %d lights dropped to leave room for the bone palette",
                  wantDir + wantPoint - *dir - *point, wantDir + wantPoint);
    return true;
}

// Draws the meshes of one atomic. The constants go up in one block, which for an unsplit skin ends
// with the palette right behind the lights. A split skin computes its palette on the side and
// loads the bones of a mesh just before its draw. The device state changed at the top is put back
// at the bottom, whether the atomic was drawn or not, so an early return in between would leave
// the device in 192-register mode.
void DrawSkinned(const QxXboxSkinAllInOneCallBacks& callBacks, QpAtomic* atomic, QxXboxInstancedHeader* header,
                 QpSkin* skin, uint32_t flags) {
    const uint32_t remembered = gfx::D3DDevice_GetVertexShader();
    _qpSkinXboxPurgeShaderCache();
    _qpSkinXboxTo192Constants();

    // Static and refilled by each draw. Rows left over from an earlier atomic do no harm, as
    // `count` ends at the last row in use.
    static float constants[kScratchRegisters][4];
    gfx::D3DVECTOR4 offset{}, scale{};
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    std::memcpy(constants[0], &offset, sizeof constants[0]);
    gfx::D3DMATRIX world, view, projViewWorld;
    // The viewport scale is multiplied into the projection, which is why only the offset gets a
    // row of its own.
    _qpSkinXboxComputeProjViewWorld(&world, &view, &projViewWorld, atomic, &scale);
    std::memcpy(constants[1], &projViewWorld, 4 * sizeof constants[0]);
    int32_t dir = 0, point = 0;
    // The callback writes its base colour row first, at row 5, so that the first light lands on
    // row 6, the light register. It has to run before _qpSkinXboxSetMaterialColor, which reads the
    // ambient sum that the default callback leaves behind.
    callBacks.enumerateLightsCallBack(constants[kLightsIndex - 1], &dir, &point, atomic);

    const QpSkinSplitData& split = skin->skinSplitData;
    const bool isSplit = split.numMeshes != 0 && split.matrixRemapIndices != nullptr;
    const int32_t slots = PaletteSlots(skin, isSplit);
    const int32_t limit = PaletteLimit(callBacks, header);
    if (FitLights(constants, &dir, &point, 3 * slots, limit)) {
        // Computed from the counts after the fit, since dropping a light moves the palette down.
        // With one directional light and 20 used bones, unsplit, the palette starts at row 6 + 2 =
        // 8 and 8 + 60 = 68 rows are loaded.
        const int32_t base = qpSKINXBOXLIGHTREGISTER + QpSkinXboxLightRegisters(dir, point);
        const int32_t baseIndex = base - qpSKINXBOXVIEWPORTREGISTER;
        static float palette[qpSKINMAXNUMBEROFMATRICES * 12];
        float* paletteOut = isSplit ? palette : constants[baseIndex];
        _qpSkinXboxMatrixUpdate(paletteOut, atomic, skin);
        const int32_t count = isSplit ? baseIndex : baseIndex + 3 * skin->platformData.numBonesUsed;
        gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXVIEWPORTREGISTER, constants[0], uint32_t(count));
        gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
        gfx::D3DDevice_SetStreamSource(1, static_cast<QvXbVertexBuffer*>(skin->platformData.weightBuffer),
                                       uint32_t(skin->platformData.stride));
        int32_t meshIndex = 0;
        for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh, ++meshIndex) {
            if (isSplit && meshIndex < split.numMeshes) {
                // A bone has one slot for the whole skin, but bones of different meshes may share
                // a slot, so the runs of a mesh are loaded right before it is drawn. The table
                // holds two entries per mesh: its first run and its number of runs. Bone b goes
                // from its place in the packed palette to base + 3 times its slot.
                const int32_t firstRun = split.meshBoneRLECount[2 * meshIndex];
                const int32_t runs = split.meshBoneRLECount[2 * meshIndex + 1];
                for (int32_t r = firstRun; r < firstRun + runs && r < split.numRLE; ++r) {
                    const int32_t first = split.meshBoneRLE[2 * r], n = split.meshBoneRLE[2 * r + 1];
                    for (int32_t b = first; b < first + n && b < int32_t(skin->boneData.numBones); ++b)
                        gfx::D3DDevice_SetVertexShaderConstant(
                            base + 3 * split.matrixRemapIndices[b],
                            palette + 12 * skin->platformData.bonePaletteIndexMap[b], 3);
                }
            }
            if (mesh->material == nullptr) continue;
            _qpSkinXboxSetMaterialColor(mesh->material, (flags & qpGEOMETRYMATERIALCOLOR) != 0);
            const bool opaque = QpMaterialGetColor(mesh->material)->alpha == 255;
            // Vertex alpha stays off only when the vertices have none and the material is fully
            // opaque; a material alpha of 254 is enough to switch it on.
            QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE,
                             reinterpret_cast<void*>(uintptr_t(header->vertexAlpha == 0 && opaque ? 0 : 1)));
            callBacks.renderCallBack(header, mesh, atomic, flags, skin->platformData.maxWeightsUsed, dir, point);
        }
    } else {
        QVMESSAGE("skinned atomic not drawn: %d palette slots do not fit below c[%d]", slots, limit);
    }

    // The viewport is read afresh and written back to the two registers where the device expects
    // it, before the 96-register mode returns.
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    gfx::D3DDevice_SetVertexShaderConstant(gfx::kViewportScaleConstant, &scale, 1);
    gfx::D3DDevice_SetVertexShaderConstant(gfx::kViewportOffsetConstant, &offset, 1);
    _qpSkinXboxTo96Constants();
    gfx::D3DDevice_SetVertexShader(remembered);
    _qpSkinXboxPurgeShaderCache();
    gfx::D3DDevice_SetStreamSource(1, nullptr, 0);
}

}  // namespace

bool _qpSkinXboxIn192Constants() { return in192Constants; }

// Both bounds are excluded. A type in range whose pipeline was not built, or was destroyed, gives
// null.
QxPipeline* QpSkinGetXboxPipeline(int32_t type) {
    QVCHECK(qpNASKINXBOXPIPELINE < type && qpSKINXBOXPIPELINEMAX > type, nullptr);
    return skinPipelines[type];
}

QxNodeDefinition* QxNodeDefinitionGetXboxSkinAtomicAllInOne() { return &skinAtomicAllInOne; }

// Fills the whole table with the skin defaults. The render callback stays null until CreatePipe
// sets it; until then the node would instance without drawing.
bool XBoxSkinAtomicAllInOnePipelineInit(QxPipelineNode* node) {
    QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, false);
    *callBacks = {_qpSkinXboxInstanceCallback, _qpSkinXboxReInstanceCallback, _qpSkinXboxEnumerateLights, nullptr};
    return true;
}

// Handles one atomic: the shared begin step instances it, then it is drawn with this node's
// callbacks. The checks after instancing return true, so an atomic that cannot be drawn is skipped
// without failing the pipeline.
bool XBoxSkinAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params) {
    const QxXboxSkinAllInOneCallBacks* callBacks = CallBacksOf(node);
    QVCHECK(nullptr != callBacks, false);
    const QxXBAtomicAllInOneStart start =
        _qxXBAtomicAllInOneBegin(params, callBacks->instanceCallBack, callBacks->reinstanceCallBack);
    if (start.entry == nullptr) return start.ok;
    QpAtomic* atomic = start.atomic;
    QvResEntry* entry = start.entry;
    QpGeometry* geometry = atomic->geometry;
    const uint32_t flags = geometry->flags;
    QvXboxLightsEnable(0, false);
    if (callBacks->renderCallBack == nullptr) return true;
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    QVCHECK(skin != nullptr && callBacks->enumerateLightsCallBack != nullptr, true);
    // The transform comes from the camera being updated.
    QVCHECK(QvCameraGetCurrentCamera() != nullptr && QpAtomicGetFrame(atomic) != nullptr, true);
    DrawSkinned(*callBacks, atomic, QxXboxInstancedHeaderOf(entry), skin, flags);
    return true;
}

// A replacement also has to set each mesh's vertexShader and the skin's weight buffer, since
// DrawSkinned and the render callbacks use both.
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
// Null makes the node skip the draw. A replacement has to write the base colour row, then the
// directional pairs, then the point groups, as _qpSkinXboxEnumerateLights does, because
// DrawSkinned places the palette from the two counts.
void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* node, QxXboxSkinEnumerateLightsCallBack callback) {
    SetCallBack(node, &QxXboxSkinAllInOneCallBacks::enumerateLightsCallBack, callback);
}
QxXboxSkinEnumerateLightsCallBack QxXboxSkinAllInOneGetEnumerateLightsCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxSkinAllInOneCallBacks::enumerateLightsCallBack);
}
// The callback runs once for each mesh that has a material, after its bones and colours are
// loaded. Null turns drawing off.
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

// Fills stream 0 and, on a first instance, also picks the format shader and builds stream 1. The
// order matters: _qpSkinXboxDefaultInstance zeroes the shader handles of the meshes, so they can
// only be assigned after it.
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
    // A reinstance keeps the shader handles and the weight buffer of the first instance, so
    // changed weights need a fresh first instance.
    if (reinstance) return true;
    _qpSkinXboxInstanceAssignFormatShaders(geometry, skin, header);
    return InstanceWeightsAndIndices(header, skin->platformData.maxWeightsUsed, skin);
}

bool _qpSkinXboxReInstanceCallback(void* object, QxXboxInstancedHeader* header) {
    return _qpSkinXboxInstanceCallback(object, header, true);
}

// Writes stream 0 through the engine's writer. A reinstance leaves the shader handles alone: the
// instance callback returns before it would assign them again, so zeroing them here would lose
// them.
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

// Describes the vertex layout in one word: the low three bytes come from the engine's format
// descriptor and byte 3 is replaced by the skin's own bits. Pre-light and tangents are read from
// the whole descriptor, as its top byte does not survive into the key.
uint32_t _qpSkinXboxFormatKey(QpGeometry* geometry, const QpSkin* skin) {
    QpXboxVtxFmtDesc desc = *QpXboxGeometryGetVtxFmt(geometry);
    // A zero descriptor is filled with the default for the geometry, in a local copy, so the
    // geometry's own is not changed.
    if (desc == 0) QpXboxVtxFmtInit(&desc, geometry->flags, geometry->numTexCoordSets);
    uint32_t byte3 = (uint32_t(skin->platformData.maxWeightsUsed) & kKeyWeightsMask) << kKeyWeightsShift;
    if (QpXboxVtxFmtGetPreLight(desc)) byte3 |= kKeyPreLit;
    if (QpXboxVtxFmtGetBinormalTangent(desc) != 0) byte3 |= kKeyTangents;
    return (desc & kKeyLowBytesMask) | byte3 << kKeyByte3Shift;
}

// The key depends on the geometry and the skin alone, so one handle serves each mesh of the
// header.
void _qpSkinXboxInstanceAssignFormatShaders(QpGeometry* geometry, const QpSkin* skin, QxXboxInstancedHeader* header) {
    QVCHECK(geometry != nullptr && skin != nullptr && header != nullptr);
    const uint32_t handle = _qpSkinXboxGetVertexFormatShader(_qpSkinXboxFormatKey(geometry, skin));
    for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) mesh->vertexShader = handle;
}
