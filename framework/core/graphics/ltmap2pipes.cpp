// The lightmap pipelines: one all-in-one node each, drawn by the lightmap
// render callback on its unlit or lit path.
#include "common/assert.h"
#include "framework/core/graphics/stagestates.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "framework/core/graphics/ltmap2.h"
#include "framework/core/graphics/ltmap2pipes.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

namespace {
// The engine lightmap plug-in's id stamps both pipelines.
constexpr uint32_t kEngineLightmapPluginId = 0x114;
}  // namespace

// The kind decides which node definition the pipeline is built from. The render callback is the
// same for both, so atomics and sectors share the drawing code below. LtMap2_Open calls this once
// for each kind and keeps the results until LtMap2_Close destroys them.
QxPipeline* CreateLightmapPipeline(int32_t kind) {
    QxNodeDefinition* definition = nullptr;
    if (kind == -1) {
        definition = QxNodeDefinitionGetXboxWorldSectorAllInOne();
    } else if (kind == 1) {
        definition = QxNodeDefinitionGetXboxAtomicAllInOne();
    } else {
        ZU_WARNING(false, "CreateLightmapPipeline: unknown type (%d)", kind);
        return nullptr;
    }
    QxPipeline* pipe = _qxXboxAllInOnePipelineCreate(definition, kEngineLightmapPluginId, 0, LightmapRenderCallBack,
                                                     nullptr);
    ZU_ASSERT(pipe);
    return pipe;
}

namespace {

using namespace stagestates;

constexpr uint32_t kWhite = 0xFFFFFFFF;

const gfx::D3DPixelShader* DeviceShader(const QpXboxPixelShader* shader) {
    return shader != nullptr ? QpXboxPixelShaderGetD3D(shader) : nullptr;
}

// What both paths keep from mesh to mesh: the vertex-alpha state (read
// once, written only when a mesh needs the other value) and the previous
// mesh's pixel shader, which nothing matches before the first mesh.
struct MeshRun {
    QxXboxInstancedHeader* header;
    // Read when the run is created. If other code changed vertex alpha during the run, this copy
    // would be stale and VertexAlpha could skip a write that is needed.
    bool vertexAlpha = GetVertexAlpha();
    // Needed because null is also a valid shader value: without it, a first mesh with no shader
    // would match the initial null and its texture stages would not be set up.
    bool havePrevious = false;
    const QpXboxPixelShader* previous = nullptr;

    void VertexAlpha(bool on) {
        if (on == vertexAlpha) return;
        vertexAlpha = on;
        SetVertexAlpha(on);
    }
    // True when the shader differs from the previous mesh's.
    bool Changed(const QpXboxPixelShader* shader) {
        if (havePrevious && shader == previous) return false;
        havePrevious = true;
        previous = shader;
        return true;
    }
    // False for an empty mesh range too, since no stage was then set up for a mesh.
    bool LastWithoutShader() const { return havePrevious && previous == nullptr; }
    void Draw(const QxXboxInstancedMesh* mesh) const {
        QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    }
};

uint32_t BaseOp(const QpMaterial* material) {
    // MODULATE2X doubles the product: a base of 0.5 under a lightmap of 0.8 gives 0.8 in place of
    // 0.4.
    return (QpLtMap2MaterialGetFlags(material) & LTMAP2_DOUBLE_BASE) != 0 ? gfx::D3DTOP_MODULATE2X
                                                                          : gfx::D3DTOP_MODULATE;
}

// Stage 0's alpha on the unlit path: the texture's, times the material's
// through the factor unless that is opaque.
void UnlitAlpha(const QpMaterial* material) {
    // An alpha of 255 would multiply by one, so the texture's alpha is passed straight through and
    // the texture factor is not written.
    if (material->color.alpha == 255) {
        Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    } else {
        State(gfx::D3DRS_TEXTUREFACTOR, Argb(material->color));
        Alpha(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
    }
}

// Stage 2 applies the material colour, or is off for white.
void ColourStage(uint32_t colour) {
    // The comparison includes alpha. 0xFFFFFFFF would multiply by one, so the stage goes off,
    // while white at half alpha, 0x80FFFFFF, still gets the stage.
    if (colour == kWhite) {
        Disable(2);
        return;
    }
    State(gfx::D3DRS_TEXTUREFACTOR, colour);
    Colour(2, gfx::D3DTOP_MODULATE, gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
    Alpha(2, gfx::D3DTOP_MODULATE, gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
}

void Unlit(MeshRun& run) {
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        QvXboxRenderStateSetTexture(LightmapOf(material), 0);
        QvXboxRenderStateSetTexture(material->texture, 1);
        run.VertexAlpha(run.header->vertexAlpha != 0 || material->color.alpha < 255);
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(material);
        // Neighbouring meshes with the same shader keep the stages as they are. For the shaders A,
        // A, null, null, this block runs at the first and third mesh, and the fourth takes the
        // branch below.
        if (run.Changed(shader)) {
            if (shader != nullptr) {
                Disable(1);
            } else {
                Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
                Stage(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
                UnlitAlpha(material);
                // Stage 0 holds the lightmap and stage 1 the base texture, so this multiplies the
                // base by the lightmap. The alpha found in stage 0 passes through stage 1
                // unchanged.
                Colour(1, BaseOp(material), gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                Stage(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
                Stage(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
                // The lightmap in stage 0 is sampled with the second coordinate set of the
                // vertices and the base texture in stage 1 with the first.
                Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
                Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 0);
            }
            QvXboxSetCurrentPixelShader(DeviceShader(shader));
        } else if (shader == nullptr) {
            // The alpha setup depends on the material and not on the shader, so it is redone for a
            // mesh that shares the previous one's lack of a shader.
            UnlitAlpha(material);
        }
        run.Draw(mesh);
    }
    if (run.LastWithoutShader()) {
        Disable(1);
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    }
    QvXboxRenderStateSetTexture(nullptr, 1);
}

void Lit(MeshRun& run, uint32_t flags, bool lighting) {
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
    Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 0);
    uint32_t colour = kWhite;
    for (const QxXboxInstancedMesh* mesh = run.header->begin; mesh != run.header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        QvXboxRenderStateSetTexture(LightmapOf(material), 0);
        QvXboxRenderStateSetTexture(material->texture, 1);
        // Beyond the two conditions of the unlit path, the base texture's alpha counts here,
        // because stage 1 multiplies it into the result.
        run.VertexAlpha(run.header->vertexAlpha != 0 || material->color.alpha < 255 ||
                        RasterHasAlpha(material->texture));
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        // Prelit objects can reach this path with lighting off, and the per-mesh lighting setup is
        // then left out.
        if (lighting) _qxXbDefaultRenderFFPMeshSetUp(mesh);
        colour = (flags & qxXBRENDERMODULATE) != 0 ? Argb(material->color) : kWhite;
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(material);
        if (run.Changed(shader)) {
            if (shader != nullptr) {
                Disable(1);
                if (colour != kWhite) Disable(2);
            } else {
                const bool multiply = (QpLtMap2MaterialGetFlags(material) & LTMAP2_MODULATE_VERTEX) != 0;
                // A lightmap of 0.5 with a vertex colour of 0.4 gives 0.2 when multiplied and 0.9
                // when added.
                Colour(0, multiply ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_ADD, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
                Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
                Stage(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
                Colour(1, BaseOp(material), gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                Alpha(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
                ColourStage(colour);
                Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
                Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 0);
            }
            QvXboxSetCurrentPixelShader(DeviceShader(shader));
        } else if (shader == nullptr) {
            ColourStage(colour);
        }
        run.Draw(mesh);
    }
    if (run.LastWithoutShader()) {
        // This path also changed stage 0's colour and alpha operations, so they go back to texture
        // times diffuse along with the coordinate sets.
        Colour(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Alpha(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Disable(1);
        // `colour` still holds the last mesh's value. If that is white, ColourStage has already
        // switched stage 2 off.
        if (colour != kWhite) Disable(2);
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    }
    QvXboxRenderStateSetTexture(nullptr, 1);
}

}  // namespace

void LightmapRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags) {
    if (header == nullptr) return;
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    uint32_t lighting = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    MeshRun run{header};
    // The unlit path needs both lighting off and no prelit flag. A prelit object with lighting off
    // goes to Lit, where the vertex colour enters at stage 0, with `lighting` passed as false.
    if (lighting == 0 && (flags & qxXBRENDERPRELIT) == 0)
        Unlit(run);
    else
        Lit(run, flags, lighting != 0);
}
