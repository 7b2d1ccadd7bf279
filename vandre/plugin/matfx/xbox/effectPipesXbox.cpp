// The material-effects console pipelines, their dispatch per mesh, the UV
// texture matrix, and the texture hooks of the material API.
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"

#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"

#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/plugin/matfx/qpmatfxmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

namespace gfx = platform::gfx;

namespace {

// The capacity is also the modulus for the replacement index in BumpMapGetVertexShader, so it sets
// how many vertex formats can be drawn in turn before shaders start being deleted and recreated.
constexpr uint32_t bumpShaderCacheSize = 8;

// The whole format descriptor is the key: two formats that differ in any bit get separate
// declarations. A handle of 0 means the entry holds no shader.
struct BumpShaderEntry {
    QpXboxVtxFmtDesc format;
    uint32_t handle;
};

// Everything the plug-in creates on the device or in the pipeline system is owned here. A
// value-initialised object is the "nothing created" state, which both _qpMatFXPipelinesCreate and
// _qpMatFXPipelinesDestroy rely on when they assign a fresh one.
struct MatFXPipes {
    QxPipeline* atomic = nullptr;
    QxPipeline* sector = nullptr;
    // The instance callbacks that the nodes had before InstallCallBacks replaced them. The
    // plug-in's own callbacks forward to these, so losing one stops that pipeline from instancing.
    QxXboxAllInOneInstanceCallBack atomicDefault = nullptr;
    QxXboxAllInOneInstanceCallBack sectorDefault = nullptr;
    // Declaration-only shaders of the bump pass, replaced oldest first.
    BumpShaderEntry bumpShaders[bumpShaderCacheSize] = {};
    // Grows to bumpShaderCacheSize and then stays there. It bounds the lookup, while
    // bumpShaderNext is the slot the next new format goes into.
    uint32_t bumpShaderCount = 0;
    uint32_t bumpShaderNext = 0;
    gfx::D3DPixelShader* pixelShaders[qpMATFXPSCOUNT] = {};
};

// One set of pipelines for the whole module, reached by every function here without any locking.
MatFXPipes pipes;

constexpr uint32_t objectTypeAtomic = 1;
constexpr uint32_t d3dttffCount2 = 2;
constexpr uint32_t d3dttffCount3 = 3;
// These two go into D3DTSS_TEXCOORDINDEX in place of a coordinate set number. The stage then
// generates its coordinates from the vertex normal or the reflection vector and reads none from
// the vertex.
constexpr uint32_t cameraSpaceNormal = 0x10000;
constexpr uint32_t cameraSpaceReflectionVector = 0x30000;
// Maps a camera-space normal's x and y from -1..1 to u and v in 0..1, v down.
constexpr gfx::D3DMATRIX envBase = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}}};

// Device element types of position and normal, and of texture coordinates,
// by component type.
constexpr uint32_t vectorTypes[qpCOMPTYPEMAX] = {0, 0x34, 0x35, 0x31, 0x16, 0x32};
// Both tables are indexed by component type and have qpCOMPTYPEMAX entries. BumpMapGetVertexShader
// turns away types at or above that bound before it looks anything up.
constexpr uint32_t texCoordTypes[qpCOMPTYPEMAX] = {0, 0x24, 0x25, 0x21, 0x16, 0x22};

// Packs one vertex element: the register in the low bits and the data type from bit 16 up.
// Register 7 with type 0x32 adds 0x320007 to the token.
uint32_t Reg(uint32_t reg, uint32_t type) { return gfx::D3DVSD_REG_TOKEN | type << 16 | reg; }

// Builds a pipeline of a single node from the definition. The caller owns the result and releases
// it with _qxPipelineDestroy; null means nothing is left to release.
QxPipeline* CreateMatFXPipeline(QxNodeDefinition* definition) {
    QxPipeline* pipe = QxPipelineCreate();
    if (pipe == nullptr) return nullptr;
    pipe->pluginId = qpMATFXPLUGINID;
    QxPipeline* locked = QxPipelineLock(pipe);
    // The fragment can only be added while the pipeline is locked, and the unlock can fail too. A
    // failure in any of the three steps destroys the half-built pipeline.
    if (locked == nullptr ||
        QxLockedPipeAddFragment(locked, nullptr, definition, static_cast<QxNodeDefinition*>(nullptr)) == nullptr ||
        QxLockedPipeUnlock(locked) == nullptr) {
        _qxPipelineDestroy(pipe);
        return nullptr;
    }
    return pipe;
}

bool qxXbMatFXInstanceCallback(QxXboxAllInOneInstanceCallBack defaultCallBack, void* object,
                               QxXboxInstancedHeader* header, bool reinstance) {
    return defaultCallBack != nullptr && defaultCallBack(object, header, reinstance);
}

// The callback signature has no room for a context pointer, so each pipeline needs its own wrapper
// to pick the default saved from its own node.
bool XbAtomicMatFXInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance) {
    return qxXbMatFXInstanceCallback(pipes.atomicDefault, object, header, reinstance);
}

bool XbWorldSectorMatFXInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance) {
    return qxXbMatFXInstanceCallback(pipes.sectorDefault, object, header, reinstance);
}

// Installs the plug-in's callbacks on the pipeline's one node, keeping the
// node's own instance callback for them to call.
bool InstallCallBacks(QxPipeline* pipe, QxNodeDefinition* definition, QxXboxAllInOneInstanceCallBack instance,
                      QxXboxAllInOneInstanceCallBack* saved) {
    // The node is found by the definition's name, so this must be the same definition the pipeline
    // was created from.
    QxPipelineNode* node = QxPipelineFindNodeByName(pipe, definition->name, nullptr, nullptr);
    QVCHECK(node != nullptr, false);
    *saved = _qxXboxAllInOneGetInstanceCallBack(node);
    QVASSERT(*saved != nullptr);
    _qxXboxAllInOneSetInstanceCallBack(node, instance);
    // Atomics and world sectors share this one render callback, which tells them apart by its
    // objectType argument.
    QxXboxAllInOneSetRenderCallBack(node, qxXbAtomicMatFXRenderCallback);
    return true;
}

// Lit but not pre-lit geometry with lighting off: nothing lights the mesh.
bool BlackMode(uint32_t flags) {
    if ((flags & qxXBRENDERLIGHT) == 0 || (flags & qxXBRENDERPRELIT) != 0) return false;
    uint32_t lighting = 0;
    // Reads the driver's cached state, so the answer depends on what the object set-up has applied
    // before this call.
    QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    return lighting == 0;
}

// The flags are compared as a whole value, since a record carries one effect type. With bump and
// environment together, slot 0 holds the bump map and the environment sits in slot 1.
const QpMatFXEnvMapData* EnvironmentSlot(const QpMatFXMaterialData* record) {
    if (record == nullptr) return nullptr;
    if (record->flags == qpMATFXEFFECTENV) return &record->effects[0].data.envMap;
    if (record->flags == qpMATFXEFFECTBUMPENV) return &record->effects[1].data.envMap;
    return nullptr;
}

constexpr const char* bumpMapTitle = "MatFX plugin (BumpMap)";

// A raster without the extension counts as uncompressed.
bool Compressed(QvTexture* texture) {
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    return ext != nullptr && ext->compressed != 0;
}

constexpr uint32_t bumpStride = 8;  // u and v as two floats
constexpr uint32_t readOnlyLock = 0x80;
constexpr uint32_t texCoordFloat = 5;
constexpr QvMatrix identityMatrix = {{1, 0, 0}, qvMATRIXINTERNALIDENTITY, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};


// Writes each vertex's coordinates shifted along the light's right and up
// axes by its normal into the dynamic buffer, at the vertex's own index so
// the mesh's indices serve stream 1 unchanged. False (nothing to draw with)
// when the format has no normals or coordinates, there is no light frame,
// or a buffer cannot be locked.
bool ShiftCoordinates(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                      const QpMatFXBumpMapData& bump, const QvMatrix& objectMatrix) {
    const int32_t positionType = QpXboxVtxFmtGetPosition(format);
    const int32_t normalType = QpXboxVtxFmtGetNormal(format);
    const int32_t texCoordType = QpXboxVtxFmtGetTexCoord(format, 0);
    if (normalType == qpCOMPTYPENONE || texCoordType == qpCOMPTYPENONE || header->vertexBuffer == nullptr)
        return false;
    QvFrame* lightFrame = bump.frame;
    // Without a light frame of its own, the effect is lit from the current camera, so the emboss
    // follows the view.
    if (lightFrame == nullptr) {
        QvCamera* camera = QvCameraGetCurrentCamera();
        if (camera == nullptr || QvCameraGetFrame(camera) == nullptr) return false;
        lightFrame = QvCameraGetFrame(camera);
    }
    uint8_t* source = nullptr;
    if (gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, 0, &source, readOnlyLock) != gfx::D3D_OK ||
        source == nullptr)
        return false;
    // The size counts from vertex 0, not from minVert, because output goes to the original
    // indices. With minVert 100 and 50 vertices, 1200 bytes are locked and writing starts at byte
    // 800.
    uint8_t* target = QvXboxLockDynamicVertexBuffer((mesh->minVert + mesh->numVertices) * bumpStride);
    if (target == nullptr) return false;

    // The instanced vertex is laid out as position, normal, optional 4-byte pre-lit colour, then
    // the first coordinate set. With three-float position and normal plus a colour, the
    // coordinates start at 12 + 12 + 4 = 28. BumpMapGetVertexShader declares the same order, so
    // the two must change together.
    const uint32_t normalOffset = _qpXboxVtxFmtGetSize(positionType, 3);
    const uint32_t texCoordOffset =
        normalOffset + _qpXboxVtxFmtGetSize(normalType, 3) + (QpXboxVtxFmtGetPreLight(format) ? 4 : 0);
    const QvMatrix* light = QvFrameGetLTM(lightFrame);
    // The scale is folded into both axes once, outside the loop. A coefficient of 2 and an
    // invBumpWidth of 1/128 give k = 1/64: a normal along a unit right axis moves u by 1/64, and
    // one at right angles to it leaves u alone.
    const float k = bump.coefficient * bump.invBumpWidth;
    const QvV3d right = {light->right.x * k, light->right.y * k, light->right.z * k};
    const QvV3d up = {light->up.x * k, light->up.y * k, light->up.z * k};
    const uint8_t* vertex = source + size_t{mesh->minVert} * header->stride;
    float* out = reinterpret_cast<float*>(target + size_t{mesh->minVert} * bumpStride);
    for (uint32_t i = 0; i < mesh->numVertices; ++i, vertex += header->stride, out += 2) {
        QvV3d n;
        _qpXboxVtxFmtUnInstV3d(normalType, &n, vertex + normalOffset);
        // Only the three axis rows are applied, because a normal is a direction and must not pick
        // up the object's position.
        QvV3d w = {n.x * objectMatrix.right.x + n.y * objectMatrix.up.x + n.z * objectMatrix.at.x,
                   n.x * objectMatrix.right.y + n.y * objectMatrix.up.y + n.z * objectMatrix.at.y,
                   n.x * objectMatrix.right.z + n.y * objectMatrix.up.z + n.z * objectMatrix.at.z};
        const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        // Renormalising stops a scaled object from changing the size of the shift. A zero normal
        // stays zero, which gives no shift and avoids dividing by zero.
        if (length > 0) w = {w.x / length, w.y / length, w.z / length};
        const float du = right.x * w.x + right.y * w.y + right.z * w.z;
        const float dv = up.x * w.x + up.y * w.y + up.z * w.z;
        QvTexCoords uv;
        // Float coordinates are copied as they stand; the packed types have to be expanded to
        // floats before the shift can be added.
        if (texCoordType == texCoordFloat)
            std::memcpy(&uv, vertex + texCoordOffset, sizeof uv);
        else
            _qpXboxVtxFmtUnInstV2d(texCoordType, &uv, vertex + texCoordOffset);
        const float shifted[2] = {uv.u + du, uv.v + dv};
        std::memcpy(out, shifted, sizeof shifted);
    }
    return true;
}

// Puts a stage back to no operation, no texture transform and its own coordinate set, so that
// generated coordinates or a texture matrix cannot leak into the next mesh.
void ResetStage(uint32_t stage) {
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, stage);
}

// The bump pass, with the environment on stage 2 when env is given.
void BumpRender(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                const QpMatFXMaterialData* record, uint32_t flags, const QvMatrix& objectMatrix,
                const QpMatFXEnvMapData* env) {
    // The render state is set before the blend states are read further down, so the values saved
    // and restored there are the ones this setting led to.
    const bool vertexAlpha = VertexAlpha(header, mesh);
    QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(static_cast<uintptr_t>(vertexAlpha)));
    const QpMatFXBumpMapData& bump = record->effects[0].data.bumpMap;
    if ((flags & (qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2)) == 0 ||
        !ShiftCoordinates(format, header, mesh, bump, objectMatrix)) {
        // Without normals or coordinates there is nothing to emboss by: the
        // plain mesh. A dynamic buffer that cannot be had skips the mesh.
        if ((flags & (qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2)) == 0 ||
            QpXboxVtxFmtGetNormal(format) == qpCOMPTYPENONE || QpXboxVtxFmtGetTexCoord(format, 0) == qpCOMPTYPENONE)
            _qxXbDefaultRenderFFPMesh(header, mesh, flags);
        return;
    }
    // The same texture goes on both stages. Stage 0 samples it at the mesh's own coordinates and
    // stage 1 at the shifted ones, and the pixel shader makes the relief from the difference.
    QvTexture* bumped = bump.texture != nullptr ? bump.texture : mesh->material->texture;
    QvXboxRenderStateSetTexture(bumped, 0);
    QvXboxRenderStateSetTexture(bumped, 1);
    if (env != nullptr) ApplyEnvMapTextureMatrix(env->texture, 2, env->frame);
    uint32_t blend = 0, alphaTest = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, &blend);
    QvXboxGetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, &alphaTest);
    // The texture's alpha carries bump heights, not opacity. An opaque mesh therefore has to be
    // drawn with blending and alpha test off, or the heights would show up as transparency.
    if (!vertexAlpha) {
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
    }
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    QvXboxSetCurrentPixelShader(_qpXboxMatFXGetBumpMapPixelShader(flags, env != nullptr ? env->texture : nullptr,
                                                                  env != nullptr && env->useFrameBufferAlpha != 0));
    // This is the same test by which _qpXboxMatFXGetBumpMapPixelShader picks the modulated
    // shaders, the ones that need the material colour. Keep the two in step.
    if ((flags & (qxXBRENDERPRELIT | qxXBRENDERMODULATE)) == (qxXBRENDERPRELIT | qxXBRENDERMODULATE))
        SetPixelShaderConstant(0, MaterialColourConstant(mesh->material));
    if (env != nullptr) SetPixelShaderConstant(1, CoefficientConstant(env->coefficient));
    QvXboxSetCurrentVertexShader(BumpMapGetVertexShader(format));
    // ShiftCoordinates filled the current dynamic buffer, so no other dynamic vertex data may be
    // locked between that call and this line. Stream 0 still holds the mesh's own vertices from
    // the render callback.
    gfx::D3DDevice_SetStreamSource(1, QvXboxGetCurrentVertexBuffer(), bumpStride);
    QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);

    QvXboxSetCurrentPixelShader(nullptr);
    if (!vertexAlpha) {
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, blend);
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, alphaTest);
    }
    // The environment uses stage 2, so it is only cleaned up when it was set. Stage 0 keeps its
    // texture bound; the extra stages have theirs removed.
    const uint32_t stages = env != nullptr ? 3 : 2;
    for (uint32_t stage = 0; stage < stages; ++stage) ResetStage(stage);
    for (uint32_t stage = 1; stage < stages; ++stage) QvXboxRenderStateSetTexture(nullptr, static_cast<int32_t>(stage));
    // Stream 1 is released so that later draws, which use stream 0 alone, do not keep a reference
    // to the dynamic buffer.
    gfx::D3DDevice_SetStreamSource(1, nullptr, 0);
}

}  // namespace

// True if either the instanced vertices or the material bring transparency. A material alpha of
// 254 is already enough.
bool VertexAlpha(const QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh) {
    return header->vertexAlpha != 0 || mesh->material->color.alpha != 255;
}

void SetPixelShaderConstant(uint32_t index, uint32_t argb) {
    const uint32_t first = index == 0 ? gfx::D3DRS_PSCONSTANT0_0 : gfx::D3DRS_PSCONSTANT1_0;
    // Each combiner stage has its own copy of the constant in consecutive render states, so all of
    // them are written. This goes straight to the device and bypasses the driver's render state
    // cache.
    for (uint32_t s = 0; s < gfx::kCombinerStages; ++s) gfx::D3DDevice_SetRenderState(first + s, argb);
}

uint32_t MaterialColourConstant(const QpMaterial* material) {
    const QvRGBA& c = material->color;
    // Packs the colour as ARGB with alpha in the top byte: alpha 255, red 16, green 32, blue 48
    // become 0xFF102030.
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// Clamps to 0..1 and repeats the byte in all four channels, so a shader can scale colour and alpha
// alike. The conversion truncates: 0.5 gives 127.5, then 127, and the result is 0x7F7F7F7F.
uint32_t CoefficientConstant(float coefficient) {
    // fmax/fmin also send NaN to 0.
    const uint32_t b = static_cast<uint32_t>(std::fmin(std::fmax(coefficient, 0.0f), 1.0f) * 255.0f);
    return b << 24 | b << 16 | b << 8 | b;
}

const gfx::D3DPixelShader* _qpXboxMatFXGetPixelShader(QpMatFXXboxPixelShader which) {
    QVCHECK(which < qpMATFXPSCOUNT, nullptr);
    return pipes.pixelShaders[which];
}

// The new pipeline still has its node's default callbacks. It draws no effects until
// InstallCallBacks has run on it, which _qpMatFXPipelinesCreate does for the shared pair.
QxPipeline* qpAtomicMatFxPipelineCreate() { return CreateMatFXPipeline(QxNodeDefinitionGetXboxAtomicAllInOne()); }

QxPipeline* qpWorldSectorMatFxPipelineCreate() {
    return CreateMatFXPipeline(QxNodeDefinitionGetXboxWorldSectorAllInOne());
}

bool _qpMatFXPipelinesCreate() {
    pipes = MatFXPipes{};
    pipes.atomic = qpAtomicMatFxPipelineCreate();
    pipes.sector = qpWorldSectorMatFxPipelineCreate();
    if (pipes.atomic == nullptr || pipes.sector == nullptr ||
        !InstallCallBacks(pipes.atomic, QxNodeDefinitionGetXboxAtomicAllInOne(), XbAtomicMatFXInstanceCallback,
                          &pipes.atomicDefault) ||
        !InstallCallBacks(pipes.sector, QxNodeDefinitionGetXboxWorldSectorAllInOne(),
                          XbWorldSectorMatFXInstanceCallback, &pipes.sectorDefault)) {
        // The destroy function checks each member for null, so it can clean up from whichever step
        // failed.
        _qpMatFXPipelinesDestroy();
        return false;
    }
    for (uint32_t i = 0; i < qpMATFXPSCOUNT; ++i) {
        gfx::D3DDevice_CreatePixelShader(
            &_qpMatFXXboxPixelShaderDefinition(static_cast<QpMatFXXboxPixelShader>(i)), &pipes.pixelShaders[i]);
        QVASSERT(pipes.pixelShaders[i] != nullptr);
    }
    return true;
}

bool _qpMatFXPipelinesDestroy() {
    for (uint32_t i = 0; i < pipes.bumpShaderCount; ++i)
        if (pipes.bumpShaders[i].handle != 0) gfx::D3DDevice_DeleteVertexShader(pipes.bumpShaders[i].handle);
    for (gfx::D3DPixelShader* shader : pipes.pixelShaders)
        if (shader != nullptr) {
            // The driver remembers the current pixel shader, so it is deselected before deletion
            // to avoid leaving a dangling pointer there.
            if (QvXboxGetCurrentPixelShader() == shader) QvXboxSetCurrentPixelShader(nullptr);
            gfx::D3DDevice_DeletePixelShader(shader);
        }
    if (pipes.atomic != nullptr) _qxPipelineDestroy(pipes.atomic);
    if (pipes.sector != nullptr) _qxPipelineDestroy(pipes.sector);
    // Clearing every handle makes a second call do nothing and lets the getters return null.
    pipes = MatFXPipes{};
    return true;
}

// pipes.atomic is null before _qpMatFXPipelinesCreate and after _qpMatFXPipelinesDestroy, so
// attach atomics only between the two.
QpAtomic* _qpMatFXPipelineAtomicSetup(QpAtomic* atomic) { return QpAtomicSetPipeline(atomic, pipes.atomic); }

QpWorldSector* _qpMatFXPipelineWorldSectorSetup(QpWorldSector* sector) {
    return QpWorldSectorSetPipeline(sector, pipes.sector);
}

QxPipeline* QpMatFXGetXboxPipeline(int32_t id) {
    QVCHECK(matFXInfo.Module.numInstances > 0, nullptr);
    // Both bounds are exclusive. An id inside the range other than the atomic one selects the
    // sector pipeline.
    QVCHECK(id > qpNAMATFXXBOXPIPELINE && id < qpMATFXXBOXPIPELINEMAX, nullptr);
    return id == qpMATFXXBOXATOMICPIPE ? pipes.atomic : pipes.sector;
}

QxPipeline* _qpMatFXXboxAtomicPipeGet() { return pipes.atomic; }

QxXboxAllInOneInstanceCallBack _qpMatFXXboxAtomicPipeGetInstanceCallBack() { return XbAtomicMatFXInstanceCallback; }

const gfx::D3DPixelShader* _qpXboxMatFXGetBumpMapPixelShader(uint32_t flags, const QvTexture* envTexture,
                                                            bool useFrameBufferAlpha) {
    // Both flags are needed: with pre-light or modulation alone, the unmodulated shader is used.
    const bool modulated = (flags & (qxXBRENDERPRELIT | qxXBRENDERMODULATE)) == (qxXBRENDERPRELIT | qxXBRENDERMODULATE);
    QpMatFXXboxPixelShader which = modulated ? qpMATFXPSBUMPMOD : qpMATFXPSBUMP;
    if (envTexture != nullptr) {
        if (modulated)
            which = useFrameBufferAlpha ? qpMATFXPSBUMPENVMODFBA : qpMATFXPSBUMPENVMOD;
        else
            which = useFrameBufferAlpha ? qpMATFXPSBUMPENVFBA : qpMATFXPSBUMPENV;
    }
    return pipes.pixelShaders[which];
}

// Returns the declaration for a format, building it on first use. The cache keeps ownership of the
// handle, and a later call may delete it, so fetch it again for each draw.
uint32_t BumpMapGetVertexShader(QpXboxVtxFmtDesc format) {
    for (uint32_t i = 0; i < pipes.bumpShaderCount; ++i)
        if (pipes.bumpShaders[i].format == format) return pipes.bumpShaders[i].handle;
    BumpShaderEntry& entry = pipes.bumpShaders[pipes.bumpShaderNext];
    // Once the cache is full, this slot still holds the oldest shader. A ninth format replaces
    // slot 0, the tenth slot 1, and so on; a hit does not renew an entry's age.
    if (entry.handle != 0) gfx::D3DDevice_DeleteVertexShader(entry.handle);
    entry = {format, 0};
    const int32_t position = QpXboxVtxFmtGetPosition(format);
    const int32_t normal = QpXboxVtxFmtGetNormal(format);
    const int32_t texCoords = QpXboxVtxFmtGetTexCoord(format, 0);
    QVCHECK(position < qpCOMPTYPEMAX && normal < qpCOMPTYPEMAX && texCoords < qpCOMPTYPEMAX, 0u);
    // Eight tokens are exactly enough for the longest case: stream 0, position, normal, colour,
    // coordinates, stream 1, shifted coordinates and the end token. Another element needs a larger
    // array.
    uint32_t declaration[8];
    uint32_t n = 0;
    declaration[n++] = gfx::D3DVSD_STREAM_TOKEN | 0;
    declaration[n++] = Reg(gfx::D3DVSDE_POSITION, vectorTypes[position]);
    declaration[n++] = Reg(gfx::D3DVSDE_NORMAL, vectorTypes[normal]);
    if (QpXboxVtxFmtGetPreLight(format)) declaration[n++] = Reg(gfx::D3DVSDE_DIFFUSE, gfx::D3DVSDT_D3DCOLOR);
    declaration[n++] = Reg(gfx::D3DVSDE_TEXCOORD0, texCoordTypes[texCoords]);
    // The shifted coordinates come from the dynamic buffer as two floats.
    declaration[n++] = gfx::D3DVSD_STREAM_TOKEN | 1;
    declaration[n++] = Reg(gfx::D3DVSDE_TEXCOORD0 + 1, gfx::D3DVSDT_FLOAT2);
    declaration[n++] = gfx::D3DVSD_END_TOKEN;
    gfx::D3DDevice_CreateVertexShader(declaration, nullptr, &entry.handle, 0);
    pipes.bumpShaderNext = (pipes.bumpShaderNext + 1) % bumpShaderCacheSize;
    if (pipes.bumpShaderCount < bumpShaderCacheSize) ++pipes.bumpShaderCount;
    return entry.handle;
}

// Binds an environment texture to a stage and sets up generated coordinates with a matching
// matrix. The caller must reset the stage after drawing, as BumpRender does through ResetStage.
bool ApplyEnvMapTextureMatrix(QvTexture* texture, uint32_t stage, QvFrame* frame) {
    QVCHECK(texture != nullptr, false);
    QvXboxRenderStateSetTexture(texture, static_cast<int32_t>(stage));
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    QvCamera* camera = QvCameraGetCurrentCamera();
    // A missing camera matters only to the cube map and frame branches; a flat environment without
    // a frame does not need one.
    const QvMatrix* cameraLTM = camera != nullptr ? QvFrameGetLTM(QvCameraGetFrame(camera)) : nullptr;
    gfx::D3DMATRIX transform = {};
    if (ext != nullptr && ext->cube != 0) {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount3);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, cameraSpaceReflectionVector);
        QVCHECK(cameraLTM != nullptr, false);
        // Turns the camera-space reflection (x, y, z) into -x * right + y * up + z * at, a world
        // direction, so the cube stays fixed in the world while the camera turns. (0, 0, 1)
        // becomes the camera's at axis. There is no translation, as directions have none.
        transform = {{{-cameraLTM->right.x, -cameraLTM->right.y, -cameraLTM->right.z, 0},
                      {cameraLTM->up.x, cameraLTM->up.y, cameraLTM->up.z, 0},
                      {cameraLTM->at.x, cameraLTM->at.y, cameraLTM->at.z, 0},
                      {0, 0, 0, 1}}};
    } else {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount2);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, cameraSpaceNormal);
        // Without a frame this matrix is used alone and the environment stays fixed to the camera.
        // A normal of (0, 0, 1) lands on the texture's centre, (0.5, 0.5).
        transform = envBase;
        if (frame != nullptr) {
            QVCHECK(cameraLTM != nullptr, false);
            // The environment turns with its frame as seen from the camera.
            QvMatrix inverse;
            QvMatrix p;
            QvMatrixInvert(&inverse, QvFrameGetLTM(frame));
            // Camera space to world, then world to the frame's space. The order matters, since
            // vectors are rows multiplied from the left.
            QvMatrixMultiply(&p, cameraLTM, &inverse);
            const float rows[4][4] = {{-p.right.x, -p.right.y, -p.right.z, 0},
                                      {p.up.x, p.up.y, p.up.z, 0},
                                      {p.at.x, p.at.y, p.at.z, 0},
                                      {0, 0, 0, 1}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    // The rotation is applied first and the mapping to 0..1 second. The last row
                    // of rows is (0, 0, 0, 1), so the 0.5 offsets of envBase come through
                    // unrotated.
                    for (int k = 0; k < 4; ++k) sum += rows[r][k] * envBase.m[k][c];
                    transform.m[r][c] = sum;
                }
        }
    }
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + stage, &transform);
    return true;
}

void ApplyAnimTextureMatrix(uint32_t stage, const QvMatrix* matrix) {
    // With no matrix or an identity one, the stage is left as it was and the coordinates pass
    // through unchanged.
    if (matrix == nullptr || (matrix->flags & qvMATRIXINTERNALIDENTITY) != 0) return;
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount2);
    // A 2D affine map of (u, v): the matrix's right, up and position rows.
    const gfx::D3DMATRIX transform = {{{matrix->right.x, matrix->right.y, 0, 0},
                                       {matrix->up.x, matrix->up.y, 0, 0},
                                       {matrix->pos.x, matrix->pos.y, 1, 0},
                                       {0, 0, 0, 0}}};
    // The position is in the third row because the device extends a two-component coordinate with
    // a 1. With right (2, 0), up (0, 2) and position (0.5, 0), the point (0.25, 0.5) maps to (1,
    // 1). The caller switches the transform off again after its draw.
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + stage, &transform);
}

void qxXbAtomicMatFXRenderCallback(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                   uint32_t flags) {
    // World sectors, and atomics without a frame, keep the identity, so their normals are taken as
    // world-space already.
    const QvMatrix* objectMatrix = &identityMatrix;
    QpXboxVtxFmtDesc format = 0;
    if (objectType == objectTypeAtomic) {
        const QpAtomic* atomic = static_cast<const QpAtomic*>(object);
        if (QpAtomicGetFrame(atomic) != nullptr) objectMatrix = QvFrameGetLTM(QpAtomicGetFrame(atomic));
        if (const QpXboxVtxFmtDesc* desc = QpXboxGeometryGetVtxFmt(QpAtomicGetGeometry(atomic))) format = *desc;
    } else {
        QpWorld* world = QpWorldSectorGetWorld(static_cast<const QpWorldSector*>(object));
        if (const QpXboxVtxFmtDesc* desc = world != nullptr ? QpXboxWorldGetVtxFmt(world) : nullptr) format = *desc;
    }
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    // Read after the object set-up and once for all meshes, since the lighting state belongs to
    // the object and not to a material.
    const bool black = BlackMode(flags);
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(mesh->material, qvID_XBOX);
        // A multi-texture made for this platform takes priority over both black mode and the
        // material's effect record.
        if (multiTexture != nullptr && multiTexture->effect != nullptr && multiTexture->effect->platformID == qvID_XBOX) {
            qxXbAtomicMatFXMTRender(object, header, mesh, flags, multiTexture);
            continue;
        }
        const QpMatFXMaterialData* record = _qpMatFXMaterialGetConstData(mesh->material);
        // A missing record counts as no effect, so each effect case below can use record without a
        // null check.
        const uint32_t type = record != nullptr ? record->flags : qpMATFXEFFECTNULL;
        // With nothing lighting the mesh, an environment map is the only effect passed on; the
        // slot is null for the other effect types.
        if (black) {
            qxXBAtomicMatFXEnvBlackRender(header, mesh, EnvironmentSlot(record), flags);
            continue;
        }
        switch (type) {
        case qpMATFXEFFECTENV: qxXbAtomicMatFXEnvRender(header, mesh, record, flags); break;
        case qpMATFXEFFECTDUALTEX:
        case qpMATFXEFFECTDUALUVXFORM: qxXbAtomicMatFXDualPassRender(header, mesh, record, flags); break;
        case qpMATFXEFFECTUVXFORM:
            ApplyAnimTextureMatrix(0, record->effects[0].data.uvAnim.baseTransform);
            _qxXbDefaultRenderFFPMesh(header, mesh, flags);
            // Switched off right after the draw, or the next mesh would have its coordinates
            // transformed by this material's matrix.
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            break;
        case qpMATFXEFFECTBUMP: qxXbAtomicMatFXBumpMapRender(format, header, mesh, record, flags, objectMatrix); break;
        case qpMATFXEFFECTBUMPENV:
            qxXbAtomicMatFXBumpEnvMapRender(format, header, mesh, record, flags, objectMatrix);
            break;
        default: _qxXbDefaultRenderFFPMesh(header, mesh, flags); break;
        }
    }
}

void qxXbAtomicMatFXBumpMapRender(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header,
                                  const QxXboxInstancedMesh* mesh, const QpMatFXMaterialData* record, uint32_t flags,
                                  const QvMatrix* objectMatrix) {
    BumpRender(format, header, mesh, record, flags, *objectMatrix, nullptr);
}

void qxXbAtomicMatFXBumpEnvMapRender(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header,
                                     const QxXboxInstancedMesh* mesh, const QpMatFXMaterialData* record,
                                     uint32_t flags, const QvMatrix* objectMatrix) {
    const QpMatFXEnvMapData& env = record->effects[1].data.envMap;
    // An environment without a texture falls back to the plain bump pass. BumpRender can therefore
    // take a non-null env to mean that stage 2 has a texture.
    BumpRender(format, header, mesh, record, flags, *objectMatrix, env.texture != nullptr ? &env : nullptr);
}

QvTexture* _qpMatFXSetupBumpMapTexture(QvTexture* baseTexture, QvTexture* bumpTexture) {
    QVCHECK(bumpTexture != nullptr && QvTextureGetRaster(bumpTexture) != nullptr, nullptr);
    // The base texture is optional, but one that is given must have a raster, because Compressed
    // looks it up next.
    QVCHECK(baseTexture == nullptr || QvTextureGetRaster(baseTexture) != nullptr, nullptr);
    if ((baseTexture != nullptr && Compressed(baseTexture)) || Compressed(bumpTexture)) {
        // The emboss reads the heights from alpha, which a compressed raster
        // cannot be rebuilt into. The release variant refuses without a report.
#if QVDEBUG
        const char* text =
            baseTexture != nullptr
                ? _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck textures '%s' and '%s'.",
                                 QvTextureGetName(baseTexture), QvTextureGetName(bumpTexture))
                : _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck texture '%s'.",
                                 QvTextureGetName(bumpTexture));
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, bumpMapTitle, text);
#endif
        return nullptr;
    }
    return _qpMatFXTextureMaskCreate(baseTexture, bumpTexture);
}

bool _qpMatFXSetupDualRenderState(QpMatFXDualData* dualData, int32_t /*state*/) {
    // Only the pointer is checked. No device state is set here and the second argument is ignored.
    QVCHECK(dualData != nullptr, false);
    return true;
}
