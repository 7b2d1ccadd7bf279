// The console lightmap pipelines and their render callback with its four
// drawing paths.
#include "vandre/plugin/ltmap/xbox/pipes.h"

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/ltmap/qpltmapmodule.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// Draws the meshes of an atomic or world sector with their base textures, their lightmap or both,
// by programming the texture stages. The render callback prepares the object, then picks one of
// four paths from the global render style and the lighting in force. Each path walks the meshes
// with one MeshRun, which remembers state between them so that unchanged set-up can be left out. A
// material with its own pixel shader bypasses the stage operations. The two pipelines that lead
// here sit in the plug-in's globals and are created and destroyed as a pair.
constexpr uint8_t objectTypeAtomic = 1;
// Also what FactorOf gives for opaque white. That is harmless, since multiplying by white changes
// nothing and the stage can stay off.
constexpr uint32_t noFactor = 0xFFFFFFFF;

void Stage(uint32_t stage, uint32_t type, uint32_t value) { QvXboxSetCachedTextureStageState(stage, type, value); }

// Serves colour and alpha alike, so it depends on both groups of state constants having the same
// spacing.
void Op(uint32_t stage, uint32_t opType, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, opType, op);
    Stage(stage, opType + 2, arg1);  // ARG1 and ARG2 follow each operation two and three on
    Stage(stage, opType + 3, arg2);
}

void Colour(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Op(stage, gfx::D3DTSS_COLOROP, op, arg1, arg2);
}

void Alpha(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Op(stage, gfx::D3DTSS_ALPHAOP, op, arg1, arg2);
}

// In Direct3D a disabled colour operation ends the blending at that stage, so the result of the
// stage before it becomes the output.
void Disable(uint32_t stage) {
    Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Stage(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
}

// Packs as alpha, red, green, blue from the top byte down: red 255, green 64, blue 0, alpha 128
// gives 0x80FF4000.
uint32_t FactorOf(const QvRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// Any type other than 1 means the sector slot. It returns a reference so that the destroy loop can
// clear the slot itself.
QxPipeline*& PipelineSlot(int32_t type) {
    return type == objectTypeAtomic ? _qpLtMapGlobals.platformAtomicPipeline
                                    : _qpLtMapGlobals.platformSectorPipeline;
}

// What every path shares: the engine's vertex-alpha state, read once and
// set only when a mesh needs the other value, and the previous mesh's pixel
// shader, which no shader (and not its absence) matches at first.
struct MeshRun {
    QxXboxInstancedHeader* header;
    uint32_t flags;
    bool lighting;
    // A copy of the engine's state, taken in the constructor. A change made elsewhere during the
    // run is not noticed here.
    bool vertexAlpha = false;
    // Tells "no mesh yet" from "the previous mesh had no shader", which are both a null previous.
    // The paths also read it after their loop, where false means there were no meshes.
    bool havePrevious = false;
    const QpXboxPixelShader* previous = nullptr;

    MeshRun(QxXboxInstancedHeader* h, uint32_t f, bool lit) : header(h), flags(f), lighting(lit) {
        uintptr_t value = 0;
        QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value);
        vertexAlpha = value != 0;
    }
    void VertexAlpha(const QpMaterial* material, bool textureAlphaCounts) {
        // Blending is off only if the vertices, the material and, where asked, the texture are all
        // opaque. For opaque vertices, material alpha 255 and a texture with alpha, the answer is
        // off when textureAlphaCounts is false and on when it is true.
        const bool off = header->vertexAlpha == 0 && material->color.alpha == 255 &&
                         (!textureAlphaCounts || !XboxTextureHasAlpha(material->texture));
        if (vertexAlpha == !off) return;
        vertexAlpha = !off;
        QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(static_cast<uintptr_t>(vertexAlpha)));
    }
    // True when the shader differs from the previous mesh's; it then becomes
    // the previous one.
    bool Changed(const QpXboxPixelShader* shader) {
        if (havePrevious && shader == previous) return false;
        havePrevious = true;
        previous = shader;
        return true;
    }
    // Neither lighting nor prelit colours: the vertex colour then has no light to add to the
    // lightmap.
    bool Unlit() const { return !lighting && (flags & qxXBRENDERPRELIT) == 0; }
    // The vertex stream is set once per object by the callback; textures and shaders must be set
    // before each call.
    void Draw(const QxXboxInstancedMesh* mesh) const {
        QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    }
};

// Null tells Direct3D to use the texture stage states, which is why the paths program stages only
// for meshes without a shader.
const gfx::D3DPixelShader* DeviceShader(const QpXboxPixelShader* shader) {
    return shader != nullptr ? QpXboxPixelShaderGetD3D(shader) : nullptr;
}

// Stage 0 alpha of a textured mesh: the texture's, times the material's
// through the factor unless that is opaque.
void TextureAlpha(const QpMaterial* material) {
    // Both branches set the operation and its texture argument, so nothing of the previous mesh's
    // alpha set-up survives. The second argument may be left over, but SELECTARG1 ignores it.
    if (material->color.alpha == 255) {
        Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    } else {
        _qpLtMapXboxMapApplyMaterialAlpha(material->color);
    }
}

// The lightmap alone, or plus the vertex colour when anything lights it.
void LightMapColour(uint32_t stage, bool unlit) {
    if (unlit) {
        Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
        Stage(stage, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    } else {
        // Light adds up: a lightmap texel of 0.5 and a vertex colour of 0.25 give 0.75.
        Colour(stage, gfx::D3DTOP_ADD, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
    }
}

// Stage 2 multiplies by the factor, or is off without one.
void FactorStage(uint32_t factor) {
    if (factor == noFactor) {
        Disable(2);
        return;
    }
    QvXboxSetCachedRenderState(gfx::D3DRS_TEXTUREFACTOR, factor);
    // CURRENT is the result of stage 1, so this works only while stages 0 and 1 are both running.
    Colour(2, gfx::D3DTOP_MODULATE, gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
    Alpha(2, gfx::D3DTOP_MODULATE, gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
}

}  // namespace

// A missing texture, raster or raster extension counts as no alpha.
bool XboxTextureHasAlpha(const QvTexture* texture) {
    const QvRaster* raster = texture != nullptr ? QvTextureGetRaster(const_cast<QvTexture*>(texture)) : nullptr;
    const QvXboxRasterExt* ext = raster != nullptr ? QvXboxRasterGetExtension(const_cast<QvRaster*>(raster)) : nullptr;
    return ext != nullptr && ext->hasAlpha != 0;
}

void _qpLtMapXboxMapApplyMaterialAlpha(const QvRGBA& colour) {
    // The device has one texture factor, shared with FactorStage; no path uses both. The whole
    // colour is loaded, but only its alpha takes effect here: texture alpha 0.5 and material alpha
    // 128 give about 0.25.
    QvXboxSetCachedRenderState(gfx::D3DRS_TEXTUREFACTOR, FactorOf(colour));
    Alpha(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
}

QxPipeline* _qpLtMapXboxMapPipeCreate(int32_t type) {
    QxNodeDefinition* definition = type == objectTypeAtomic ? QxNodeDefinitionGetXboxAtomicAllInOne()
                                                            : QxNodeDefinitionGetXboxWorldSectorAllInOne();
    // Both pipelines share one callback, which tells the objects apart by the type it is passed.
    return _qxXboxAllInOnePipelineCreate(definition, qpLTMAPPLUGINID, 0, _qpLtMapXboxMapCallback, nullptr);
}

bool _qpLtMapPlatformPipelinesCreate() {
    _qpLtMapGlobals.platformAtomicPipeline = _qpLtMapXboxMapPipeCreate(objectTypeAtomic);
    _qpLtMapGlobals.platformSectorPipeline = _qpLtMapXboxMapPipeCreate(-1);
    if (_qpLtMapGlobals.platformAtomicPipeline != nullptr && _qpLtMapGlobals.platformSectorPipeline != nullptr)
        return true;
    // If either creation failed, the one that succeeded is released as well, so afterwards there
    // are two pipelines or none.
    _qpLtMapPlatformPipelinesDestroy();
    return false;
}

void _qpLtMapPlatformPipelinesDestroy() {
    for (int32_t type : {-1, 1}) {
        QxPipeline*& pipe = PipelineSlot(type);
        if (pipe != nullptr) _qxPipelineDestroy(pipe);
        // Clearing the slot lets a repeated call, or one after a half-failed creation, find
        // nothing left to destroy.
        pipe = nullptr;
    }
}

QxPipeline* _qpLtMapGetPlatformAtomicPipeline() { return _qpLtMapGlobals.platformAtomicPipeline; }

QxPipeline* _qpLtMapGetPlatformWorldSectorPipeline() { return _qpLtMapGlobals.platformSectorPipeline; }

QvTexture* _qpLtMapXboxMapGetLightmap(void* object, uint8_t type) {
    // The casts trust the type: it must match the object, as nothing here checks it.
    return type == objectTypeAtomic ? QpLtMapAtomicGetLightMap(static_cast<QpAtomic*>(object))
                                    : QpLtMapWorldSectorGetLightMap(static_cast<QpWorldSector*>(object));
}

namespace {

void RenderOnlyBaseTexture(MeshRun& run) {
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        QvXboxRenderStateSetTexture(material->texture, 0);
        run.VertexAlpha(material, false);
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(material);
        if (shader == nullptr) {
            Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
            Stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
            // The material's alpha is multiplied in only when it is below 255 and the vertices
            // carry no alpha of their own. Otherwise the texture's alpha is taken alone.
            if (material->color.alpha == 255 || run.header->vertexAlpha != 0) {
                Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
                Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
            } else {
                _qpLtMapXboxMapApplyMaterialAlpha(material->color);
            }
        }
        QvXboxSetCurrentPixelShader(DeviceShader(shader));
        run.Draw(mesh);
    }
}

void RenderOnlyLightmap(MeshRun& run, QvTexture* lightMap) {
    // One lightmap serves the whole object, so it is bound once before the loop; the materials'
    // own textures are not bound on this path.
    QvXboxRenderStateSetTexture(lightMap, 0);
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        if (run.lighting) _qxXbDefaultRenderFFPMeshSetUp(mesh);
        run.VertexAlpha(mesh->material, false);
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(mesh->material);
        if (shader == nullptr) {
            _qxXbDefaultRenderFFPMeshCombinerSetUp(mesh, run.flags);
            // Comes after the default combiner set-up so that this colour operation is the one
            // that stands.
            LightMapColour(0, run.Unlit());
            // The lightmap sits in stage 0 here, but its coordinates are the second set.
            Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
        }
        QvXboxSetCurrentPixelShader(DeviceShader(shader));
        run.Draw(mesh);
        // Undone after each such mesh, so that a following mesh with its own shader does not
        // inherit the second coordinate set.
        if (shader == nullptr) {
            _qxXbDefaultRenderFFPMeshCombinerTearDown();
            Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        }
    }
}

void RenderWithLightmap(MeshRun& run, QvTexture* lightMap) {
    // Base texture in stage 0, lightmap in stage 1. This path is taken only when no vertex light
    // is present, so the vertex colour is not used.
    QvXboxRenderStateSetTexture(lightMap, 1);
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        QvXboxRenderStateSetTexture(material->texture, 0);
        run.VertexAlpha(material, false);
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(material);
        if (!run.Changed(shader)) {
            // With still no shader, the stages hold from the mesh before; only the alpha of stage
            // 0 depends on the material and must be set again.
            if (shader == nullptr) TextureAlpha(material);
        } else {
            if (shader == nullptr) {
                Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
                Stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
                TextureAlpha(material);
                // Base times lightmap: 0.8 x 0.5 gives 0.4.
                Colour(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                // Passes on the alpha of stage 0, so the lightmap's own alpha has no effect.
                Stage(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
                Stage(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
                Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
            } else {
                Disable(1);
            }
            QvXboxSetCurrentPixelShader(DeviceShader(shader));
        }
        run.Draw(mesh);
    }
    // If the last mesh had a shader, stage 1 was already switched off when that shader took over;
    // with no meshes nothing was changed.
    if (run.havePrevious && run.previous == nullptr) {
        Disable(1);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    }
    // Unbinds the lightmap, so that stage 1 does not keep pointing to it after this object.
    QvXboxSetCachedTexture(1, nullptr);
}

void RenderWithLightmapVertexColor(MeshRun& run, QvTexture* lightMap) {
    // The stages are swapped against RenderWithLightmap: the vertex light must be added to the
    // lightmap before the base texture multiplies the sum. Lightmap 0.5, vertex 0.25 and base 0.8
    // give (0.5 + 0.25) x 0.8 = 0.6.
    QvXboxRenderStateSetTexture(lightMap, 0);
    // Declared outside the loop because the clean-up needs the last mesh's value.
    uint32_t factor = noFactor;
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        QvXboxRenderStateSetTexture(material->texture, 1);
        // The texture's alpha counts here, since stage 1 multiplies it into the output alpha.
        run.VertexAlpha(material, true);
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        if (run.lighting) _qxXbDefaultRenderFFPMeshSetUp(mesh);
        factor = (run.flags & qxXBRENDERMODULATE) != 0 ? FactorOf(material->color) : noFactor;
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(material);
        if (!run.Changed(shader)) {
            // The factor belongs to the material, so it is refreshed even when the rest of the
            // stage set-up can stay.
            if (shader == nullptr) FactorStage(factor);
        } else {
            if (shader == nullptr) {
                LightMapColour(0, run.Unlit());
                // Starts the alpha from the vertex colour and ignores the lightmap's alpha.
                Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
                Stage(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
                Colour(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                Alpha(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                FactorStage(factor);
                // With the textures swapped, the coordinate sets are swapped too: the lightmap in
                // stage 0 reads set 1 and the base texture in stage 1 reads set 0.
                Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
                Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 0);
            } else {
                Disable(1);
                if (factor != noFactor) Disable(2);
                // Each stage goes back to the coordinate set of its own number, undoing the swap
                // of an earlier mesh without a shader.
                Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
                Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
            }
            QvXboxSetCurrentPixelShader(DeviceShader(shader));
        }
        run.Draw(mesh);
    }
    if (run.havePrevious && run.previous == nullptr) {
        // Puts stage 0 back to texture times vertex colour, so the additive set-up does not leak
        // into later draws.
        Colour(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Alpha(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Disable(1);
        // Without a factor, FactorStage has already switched stage 2 off for the last mesh.
        if (factor != noFactor) Disable(2);
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    }
    QvXboxSetCachedTexture(1, nullptr);
}

}  // namespace

void _qpLtMapXboxMapCallback(QxXboxInstancedHeader* header, void* object, uint8_t type, uint32_t flags) {
    _qxXbDefaultRenderFFPObjectSetUp(header, object, type, flags);
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    const uint32_t style = _qpLtMapGlobals.renderStyle;
    uint32_t lighting = 0;
    // Read after the object set-up, so it is the lighting in force for this object. The
    // base-texture path does not use it, so the query is left out there.
    if ((style & qpLTMAPSTYLELIGHTMAP) != 0) QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    MeshRun run(header, flags, lighting != 0);
    QvTexture* lightMap = _qpLtMapXboxMapGetLightmap(object, type);
    // Style 1 draws base textures only, as does 0; 2 draws lightmaps only. With 3, the default,
    // the light on the vertices decides: none takes the plain product, while lighting or prelit
    // colours need the path that adds the vertex colour first.
    if ((style & qpLTMAPSTYLELIGHTMAP) == 0)
        RenderOnlyBaseTexture(run);
    else if ((style & qpLTMAPSTYLEBASETEXTURE) == 0)
        RenderOnlyLightmap(run, lightMap);
    else if (run.Unlit())
        RenderWithLightmap(run, lightMap);
    else
        RenderWithLightmapVertexColor(run, lightMap);
}
