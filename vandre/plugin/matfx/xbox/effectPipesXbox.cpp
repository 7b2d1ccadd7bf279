// The material-effects console pipelines, their dispatch per mesh, the UV
// texture matrix, and the texture hooks of the material API.
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"

#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/plugin/matfx/qpmatfxmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t bumpShaderCacheSize = 8;

struct BumpShaderEntry {
    QpXboxVtxFmtDesc format;
    uint32_t handle;
};

struct MatFXPipes {
    QxPipeline* atomic = nullptr;
    QxPipeline* sector = nullptr;
    QxXboxAllInOneInstanceCallBack atomicDefault = nullptr;
    QxXboxAllInOneInstanceCallBack sectorDefault = nullptr;
    // Declaration-only shaders of the bump pass, replaced oldest first.
    BumpShaderEntry bumpShaders[bumpShaderCacheSize] = {};
    uint32_t bumpShaderCount = 0;
    uint32_t bumpShaderNext = 0;
    gfx::D3DPixelShader* pixelShaders[qpMATFXPSCOUNT] = {};
};

MatFXPipes pipes;

constexpr uint32_t objectTypeAtomic = 1;
constexpr uint32_t d3dttffCount2 = 2;
constexpr uint32_t d3dttffCount3 = 3;
constexpr uint32_t cameraSpaceNormal = 0x10000;
constexpr uint32_t cameraSpaceReflectionVector = 0x30000;
// Maps a camera-space normal's x and y from -1..1 to u and v in 0..1, v down.
constexpr gfx::D3DMATRIX envBase = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}}};

// Device element types of position and normal, and of texture coordinates,
// by component type.
constexpr uint32_t vectorTypes[qpCOMPTYPEMAX] = {0, 0x34, 0x35, 0x31, 0x16, 0x32};
constexpr uint32_t texCoordTypes[qpCOMPTYPEMAX] = {0, 0x24, 0x25, 0x21, 0x16, 0x22};

uint32_t Reg(uint32_t reg, uint32_t type) { return gfx::D3DVSD_REG_TOKEN | type << 16 | reg; }

QxPipeline* CreateMatFXPipeline(QxNodeDefinition* definition) {
    QxPipeline* pipe = QxPipelineCreate();
    if (pipe == nullptr) return nullptr;
    pipe->pluginId = qpMATFXPLUGINID;
    QxPipeline* locked = QxPipelineLock(pipe);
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
    QxPipelineNode* node = QxPipelineFindNodeByName(pipe, definition->name, nullptr, nullptr);
    QVCHECK(node != nullptr, false);
    *saved = _qxXboxAllInOneGetInstanceCallBack(node);
    QVASSERT(*saved != nullptr);
    _qxXboxAllInOneSetInstanceCallBack(node, instance);
    QxXboxAllInOneSetRenderCallBack(node, qxXbAtomicMatFXRenderCallback);
    return true;
}

// Lit but not pre-lit geometry with lighting off: nothing lights the mesh.
bool BlackMode(uint32_t flags) {
    if ((flags & qxXBRENDERLIGHT) == 0 || (flags & qxXBRENDERPRELIT) != 0) return false;
    uint32_t lighting = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    return lighting == 0;
}

const QpMatFXEnvMapData* EnvironmentSlot(const QpMatFXMaterialData* record) {
    if (record == nullptr) return nullptr;
    if (record->flags == qpMATFXEFFECTENV) return &record->effects[0].data.envMap;
    if (record->flags == qpMATFXEFFECTBUMPENV) return &record->effects[1].data.envMap;
    return nullptr;
}

constexpr const char* bumpMapTitle = "MatFX plugin (BumpMap)";

bool Compressed(QvTexture* texture) {
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    return ext != nullptr && ext->compressed != 0;
}

}  // namespace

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
            if (QvXboxGetCurrentPixelShader() == shader) QvXboxSetCurrentPixelShader(nullptr);
            gfx::D3DDevice_DeletePixelShader(shader);
        }
    if (pipes.atomic != nullptr) _qxPipelineDestroy(pipes.atomic);
    if (pipes.sector != nullptr) _qxPipelineDestroy(pipes.sector);
    pipes = MatFXPipes{};
    return true;
}

QpAtomic* _qpMatFXPipelineAtomicSetup(QpAtomic* atomic) { return QpAtomicSetPipeline(atomic, pipes.atomic); }

QpWorldSector* _qpMatFXPipelineWorldSectorSetup(QpWorldSector* sector) {
    return QpWorldSectorSetPipeline(sector, pipes.sector);
}

QxPipeline* QpMatFXGetXboxPipeline(int32_t id) {
    QVCHECK(matFXInfo.Module.numInstances > 0, nullptr);
    QVCHECK(id > qpNAMATFXXBOXPIPELINE && id < qpMATFXXBOXPIPELINEMAX, nullptr);
    return id == qpMATFXXBOXATOMICPIPE ? pipes.atomic : pipes.sector;
}

QxPipeline* _qpMatFXXboxAtomicPipeGet() { return pipes.atomic; }

QxXboxAllInOneInstanceCallBack _qpMatFXXboxAtomicPipeGetInstanceCallBack() { return XbAtomicMatFXInstanceCallback; }

const gfx::D3DPixelShader* _qpXboxMatFXGetBumpMapPixelShader(uint32_t flags, const QvTexture* envTexture,
                                                            bool useFrameBufferAlpha) {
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

uint32_t BumpMapGetVertexShader(QpXboxVtxFmtDesc format) {
    for (uint32_t i = 0; i < pipes.bumpShaderCount; ++i)
        if (pipes.bumpShaders[i].format == format) return pipes.bumpShaders[i].handle;
    BumpShaderEntry& entry = pipes.bumpShaders[pipes.bumpShaderNext];
    if (entry.handle != 0) gfx::D3DDevice_DeleteVertexShader(entry.handle);
    entry = {format, 0};
    const int32_t position = QpXboxVtxFmtGetPosition(format);
    const int32_t normal = QpXboxVtxFmtGetNormal(format);
    const int32_t texCoords = QpXboxVtxFmtGetTexCoord(format, 0);
    QVCHECK(position < qpCOMPTYPEMAX && normal < qpCOMPTYPEMAX && texCoords < qpCOMPTYPEMAX, 0u);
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

bool ApplyEnvMapTextureMatrix(QvTexture* texture, uint32_t stage, QvFrame* frame) {
    QVCHECK(texture != nullptr, false);
    QvXboxRenderStateSetTexture(texture, static_cast<int32_t>(stage));
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    QvCamera* camera = QvCameraGetCurrentCamera();
    const QvMatrix* cameraLTM = camera != nullptr ? QvFrameGetLTM(QvCameraGetFrame(camera)) : nullptr;
    gfx::D3DMATRIX transform = {};
    if (ext != nullptr && ext->cube != 0) {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount3);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, cameraSpaceReflectionVector);
        QVCHECK(cameraLTM != nullptr, false);
        transform = {{{-cameraLTM->right.x, -cameraLTM->right.y, -cameraLTM->right.z, 0},
                      {cameraLTM->up.x, cameraLTM->up.y, cameraLTM->up.z, 0},
                      {cameraLTM->at.x, cameraLTM->at.y, cameraLTM->at.z, 0},
                      {0, 0, 0, 1}}};
    } else {
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount2);
        QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, cameraSpaceNormal);
        transform = envBase;
        if (frame != nullptr) {
            QVCHECK(cameraLTM != nullptr, false);
            // The environment turns with its frame as seen from the camera.
            QvMatrix inverse;
            QvMatrix p;
            QvMatrixInvert(&inverse, QvFrameGetLTM(frame));
            QvMatrixMultiply(&p, cameraLTM, &inverse);
            const float rows[4][4] = {{-p.right.x, -p.right.y, -p.right.z, 0},
                                      {p.up.x, p.up.y, p.up.z, 0},
                                      {p.at.x, p.at.y, p.at.z, 0},
                                      {0, 0, 0, 1}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int k = 0; k < 4; ++k) sum += rows[r][k] * envBase.m[k][c];
                    transform.m[r][c] = sum;
                }
        }
    }
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + stage, &transform);
    return true;
}

void ApplyAnimTextureMatrix(uint32_t stage, const QvMatrix* matrix) {
    if (matrix == nullptr || (matrix->flags & qvMATRIXINTERNALIDENTITY) != 0) return;
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, d3dttffCount2);
    // A 2D affine map of (u, v): the matrix's right, up and position rows.
    const gfx::D3DMATRIX transform = {{{matrix->right.x, matrix->right.y, 0, 0},
                                       {matrix->up.x, matrix->up.y, 0, 0},
                                       {matrix->pos.x, matrix->pos.y, 1, 0},
                                       {0, 0, 0, 0}}};
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + stage, &transform);
}

void qxXbAtomicMatFXRenderCallback(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                   uint32_t flags) {
    (void)objectTypeAtomic;
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    const bool black = BlackMode(flags);
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(mesh->material, qvID_XBOX);
        if (multiTexture != nullptr && multiTexture->effect != nullptr && multiTexture->effect->platformID == qvID_XBOX) {
            qxXbAtomicMatFXMTRender(object, header, mesh, flags, multiTexture);
            continue;
        }
        const QpMatFXMaterialData* record = _qpMatFXMaterialGetConstData(mesh->material);
        const uint32_t type = record != nullptr ? record->flags : qpMATFXEFFECTNULL;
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
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            break;
        default:
            // The bump passes are not built yet: bump materials draw plainly.
            _qxXbDefaultRenderFFPMesh(header, mesh, flags);
            break;
        }
    }
}

QvTexture* _qpMatFXSetupBumpMapTexture(QvTexture* baseTexture, QvTexture* bumpTexture) {
    QVCHECK(bumpTexture != nullptr && QvTextureGetRaster(bumpTexture) != nullptr, nullptr);
    QVCHECK(baseTexture == nullptr || QvTextureGetRaster(baseTexture) != nullptr, nullptr);
    if ((baseTexture != nullptr && Compressed(baseTexture)) || Compressed(bumpTexture)) {
        // The emboss reads the heights from alpha, which a compressed raster
        // cannot be rebuilt into.
        const char* text =
            baseTexture != nullptr
                ? _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck textures '%s' and '%s'.",
                                 QvTextureGetName(baseTexture), QvTextureGetName(bumpTexture))
                : _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck texture '%s'.",
                                 QvTextureGetName(bumpTexture));
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, bumpMapTitle, text);
        return nullptr;
    }
    return _qpMatFXTextureMaskCreate(baseTexture, bumpTexture);
}

bool _qpMatFXSetupDualRenderState(QpMatFXDualData* dualData, int32_t /*state*/) {
    QVCHECK(dualData != nullptr, false);
    return true;
}
