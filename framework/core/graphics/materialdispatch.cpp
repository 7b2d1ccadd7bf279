// The material render dispatch: stage set-ups and clean-ups by material
// kind, the multipass expansion and the per-mesh draw.
#include "framework/core/graphics/materialdispatch.h"

#include "common/assert.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/materialrender.h"
#include "framework/core/graphics/stagestates.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// Draws an atomic mesh by mesh with texture stages set from each mesh's material.
// MaterialRenderDispatchCallBack looks up the plugin offsets once, then for a mesh with material
// data calls MaterialSetup, draws, and hands the CleanUp value it got back to RunCleanUp. That
// value is the only link between the two, so a state newly changed on a set-up path needs its
// reset under the same value. The paths lean on these resets: the plain path, for one, never
// writes the texture transform flags. CreateImageFromCameraRaster takes no part in drawing.
constexpr uint8_t kObjectTypeAtomic = 1;
constexpr uint32_t kTransformCount2 = 2;  // two texture coordinates through the matrix
constexpr uint32_t kStages = 4;

using namespace stagestates;

void VertexAlpha(bool on) { SetVertexAlpha(on); }

// The texture matrix of a material-effects UV transform.
void UVTransform(uint32_t stage, const QvMatrix* m) {
    gfx::D3DMATRIX d = {};
    // D3D feeds a two-component coordinate in as (u, v, 1), so the translation sits in the third
    // row. With right (2, 0), up (0, 2) and pos (0.5, 0), the coordinate (0.25, 0.25) becomes
    // (1.0, 0.5).
    d.m[0][0] = m->right.x, d.m[0][1] = m->right.y;
    d.m[1][0] = m->up.x, d.m[1][1] = m->up.y;
    d.m[2][0] = m->pos.x, d.m[2][1] = m->pos.y, d.m[2][2] = 1.0f;
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + stage, &d);
    Stage(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
}

// Stage 0 of a plain material or default object: texture times diffuse
// (doubled for the atomic's LtMap2 bit 3), or diffuse alone untextured.
void PlainStage0(uint32_t flags, bool doubled) {
    if ((flags & (qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2)) != 0) {
        Colour(0, doubled ? gfx::D3DTOP_MODULATE2X : gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Alpha(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
    } else {
        // Diffuse is both arguments, so ADD doubles it: 0.3 becomes 0.6. Alpha is not doubled in
        // either branch.
        Colour(0, doubled ? gfx::D3DTOP_ADD : gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE);
        Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
    }
}

enum class CleanUp { none, lightmap, defaultObject, multipass, plain };

void DefaultSetup(const MaterialRenderDefault& render, const QpMaterial* material, uint32_t flags, bool doubled) {
    // This path does not set stage 0's coordinate index; it relies on the lightmap and multipass
    // clean-ups putting it back to 0.
    QvXboxRenderStateSetTexture(render.texture, 0);
    PlainStage0(flags, doubled);
    QvMatrix* base = nullptr;
    QvMatrix* dual = nullptr;
    // When a condition fails nothing is written, and the stage keeps the disabled transform that
    // RunCleanUp leaves.
    if ((render.flags & MaterialRenderDefault::FLAG_UV_TRANSFORM) != 0 && MatFXOnMaterials() &&
        QpMatFXMaterialGetUVTransformMatrices(material, &base, &dual) != nullptr && base != nullptr)
        UVTransform(0, base);
    uint32_t src = gfx::D3DBLEND_SRCALPHA, dst = gfx::D3DBLEND_INVSRCALPHA;
    // Add and subtract force vertex alpha on, so this must run after MaterialSetup has set it from
    // the header. Subtract multiplies the frame by one minus the source: 0.25 over 0.8 gives 0.6.
    // Mode 0 and unknown modes keep the source-alpha blend.
    switch (render.blendMode) {
    case MaterialRenderDefault::BLEND_ADD: VertexAlpha(true), src = gfx::D3DBLEND_ONE, dst = gfx::D3DBLEND_ONE; break;
    case MaterialRenderDefault::BLEND_SUBTRACT:
        VertexAlpha(true), src = gfx::D3DBLEND_ZERO, dst = gfx::D3DBLEND_INVSRCCOLOR;
        break;
    case MaterialRenderDefault::BLEND_OPAQUE: src = gfx::D3DBLEND_ONE, dst = gfx::D3DBLEND_ZERO; break;
    default: break;
    }
    State(gfx::D3DRS_SRCBLEND, src);
    State(gfx::D3DRS_DESTBLEND, dst);
}

// ---------------------------------------------------------------- multipass

struct CombinerOp {
    // colorArg0 is the third operand, read only by LERP and MULTIPLYADD. A resultArg of TMP leaves
    // the colour built so far in CUR untouched.
    uint32_t colorArg1, colorArg2, colorArg0, colorOp, alphaArg1, alphaArg2, alphaOp, resultArg;
};

constexpr uint32_t TEX = gfx::D3DTA_TEXTURE, DIF = gfx::D3DTA_DIFFUSE, TMP = gfx::D3DTA_TEMP,
                   CUR = gfx::D3DTA_CURRENT, TFA = gfx::D3DTA_TFACTOR,
                   TEXA = gfx::D3DTA_TEXTURE | gfx::D3DTA_ALPHAREPLICATE;
constexpr uint32_t SEL1 = gfx::D3DTOP_SELECTARG1;

// Rows are addressed by index from kPrograms and from the take calls in MultipassSetup, so moving
// a row means changing those numbers too. Rows 6 and 15 to 18 write TMP, preparing a value for a
// later row; the others write CUR.
const CombinerOp kOps[19] = {
    {TEX, DIF, TMP, gfx::D3DTOP_MODULATE, TEX, DIF, gfx::D3DTOP_MODULATE, CUR},
    {CUR, TEX, TMP, gfx::D3DTOP_ADD, CUR, CUR, SEL1, CUR},
    {CUR, TEX, TMP, gfx::D3DTOP_SUBTRACT, CUR, CUR, SEL1, CUR},
    {CUR, TMP, TMP, gfx::D3DTOP_SUBTRACT, CUR, CUR, SEL1, CUR},
    {CUR, TEX, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, CUR},
    {CUR, TEX, TMP, gfx::D3DTOP_MODULATE2X, CUR, CUR, SEL1, CUR},
    {TEX, DIF, TMP, gfx::D3DTOP_MODULATE, TMP, TMP, SEL1, TMP},
    {CUR, TMP, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, CUR},
    {CUR, TMP, TMP, gfx::D3DTOP_MODULATE2X, CUR, CUR, SEL1, CUR},
    {TEX, CUR, TMP, gfx::D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, gfx::D3DTOP_BLENDTEXTUREALPHA, CUR},
    {TEX, CUR, TMP, gfx::D3DTOP_BLENDFACTORALPHA, CUR, CUR, SEL1, CUR},
    {TEX, CUR, TMP, gfx::D3DTOP_LERP, CUR, CUR, SEL1, CUR},
    {TEXA, CUR, TMP, gfx::D3DTOP_MULTIPLYADD, CUR, CUR, SEL1, CUR},
    {TEX, TFA, CUR, gfx::D3DTOP_MULTIPLYADD, CUR, CUR, SEL1, CUR},
    {TEX, TMP, CUR, gfx::D3DTOP_MULTIPLYADD, CUR, CUR, SEL1, CUR},
    {TEXA, TFA, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, TMP},
    {TEX, TEXA, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, TMP},
    {TMP, TFA, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, TMP},
    {TEX, TFA, TMP, gfx::D3DTOP_MODULATE, CUR, CUR, SEL1, TMP},
};

// Ops of each blend mode's four variants; -1 ends a list.
const int8_t kPrograms[3][4][4] = {
    {{0, -1}, {9, -1}, {10, -1}, {15, 11, -1}},
    {{1, -1}, {12, -1}, {13, -1}, {15, 14, -1}},
    {{2, -1}, {16, 3, -1}, {18, 3, -1}, {16, 17, 3, -1}},
};

// The material extensions' offsets, looked up once per atomic: the
// registry search costs more than the reads it serves.
struct MaterialOffsets {
    int32_t tovu;
    int32_t ltMap;
};

// One planned stage: a row of kOps and the pass it serves. A pass that needs several rows has its
// texture bound on several stages.
struct StageEntry {
    uint8_t op;
    uint8_t pass;
};

void MultipassSetup(const MaterialRenderMultipass& render, const QpMaterial* material, const MaterialOffsets& offsets) {
    StageEntry stages[kStages];
    uint32_t used = 0;
    bool factorSet = false;
    const uint16_t ltFlags = QpLtMap2MaterialFlagsAt(material, offsets.ltMap);
    // This loop only plans; the next one writes to the device. The passes share four stages: a
    // blend pass, a blend pass with alpha and factor, and a plain add pass use 1 + 2 + 1, so a
    // fourth pass would get none.
    for (uint32_t p = 0; p < render.passCount && used < kStages; ++p) {
        const MaterialRenderPass& pass = render.passes[p];
        auto take = [&](uint8_t op) {
            if (used < kStages) stages[used++] = {op, static_cast<uint8_t>(p)};
        };
        // A lightmap pass is combined by the material's flags; its own blend mode and factor are
        // not read. With 0.5 so far, lightmap 0.8 and vertex colour 0.5, rows 6 and 7 give 0.5 *
        // 0.4 = 0.2, and row 8 gives 0.4.
        if ((pass.flags & MaterialRenderPass::FLAG_LIGHTMAP) != 0) {
            const bool doubled = (ltFlags & LTMAP2_DOUBLE_BASE) != 0;
            if ((ltFlags & LTMAP2_MODULATE_VERTEX) != 0) {
                take(6);
                take(doubled ? 8 : 7);
            } else {
                take(doubled ? 5 : 4);
            }
            continue;
        }
        if (p == 0 && pass.blendMode == MaterialRenderPass::MODE_BLEND) {
            take(0);
            continue;
        }
        if (pass.blendMode > MaterialRenderPass::MODE_SUBTRACT) {
            ZU_WARNING(false, "0 && \"ApplyShader: unknown blend mode\"");
            take(0);
            continue;
        }
        // Bit 0 stands for texture alpha, bit 1 for a factor. Blend variant 3 runs rows 15 and 11:
        // with texture alpha 0.5 and factor 128, TMP is about 0.25, so the result is a quarter
        // texture and three quarters colour so far.
        uint32_t variant = 0;
        if (pass.blendMode == MaterialRenderPass::MODE_BLEND && RasterHasAlpha(pass.texture)) variant |= 1;
        // The device has one texture factor, so the first pass to get here with a factor claims
        // it; later ones fall back to the variant without a factor.
        if (pass.factor != MaterialRenderPass::NO_FACTOR && !factorSet) {
            factorSet = true;
            variant |= 2;
            // The factor goes into all four bytes, 128 becoming 0x80808080, because some rows read
            // it as a colour and BLENDFACTORALPHA reads its alpha.
            State(gfx::D3DRS_TEXTUREFACTOR, 0x01010101u * pass.factor);
        }
        for (const int8_t* op = kPrograms[pass.blendMode][variant]; *op >= 0 && op < kPrograms[pass.blendMode][variant] + 4; ++op)
            take(static_cast<uint8_t>(*op));
    }
    // Stages from used upwards are not written, so they must already be disabled, as the multipass
    // clean-up leaves all four.
    for (uint32_t s = 0; s < used; ++s) {
        const MaterialRenderPass& pass = render.passes[stages[s].pass];
        const CombinerOp& op = kOps[stages[s].op];
        QvXboxRenderStateSetTexture(pass.texture, static_cast<int32_t>(s));
        const bool environment = (pass.flags & MaterialRenderPass::FLAG_ENVIRONMENT) != 0;
        Stage(s, gfx::D3DTSS_TEXCOORDINDEX,
              environment ? gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : pass.texCoordSet);
        Stage(s, gfx::D3DTSS_COLORARG1, op.colorArg1);
        Stage(s, gfx::D3DTSS_COLORARG2, op.colorArg2);
        Stage(s, gfx::D3DTSS_COLORARG0, op.colorArg0);
        Stage(s, gfx::D3DTSS_COLOROP, op.colorOp);
        Stage(s, gfx::D3DTSS_ALPHAARG1, op.alphaArg1);
        Stage(s, gfx::D3DTSS_ALPHAARG2, op.alphaArg2);
        Stage(s, gfx::D3DTSS_ALPHAOP, op.alphaOp);
        Stage(s, gfx::D3DTSS_RESULTARG, op.resultArg);
        if (environment) {
            gfx::D3DMATRIX d = {};
            // Gives u = 0.4x + 0.5 and v = -0.4y - 0.5 and drops z. For x and y from -1 to 1, u
            // runs from 0.1 to 0.9 and v from -0.9 to -0.1. The reflection vector has three
            // components, so here the translation is in the fourth row.
            d.m[0][0] = 0.4f, d.m[1][1] = -0.4f, d.m[3][0] = 0.5f, d.m[3][1] = -0.5f, d.m[3][3] = 1.0f;
            gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + s, &d);
            Stage(s, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
        } else if ((pass.flags & MaterialRenderPass::FLAG_UV_TRANSFORM) != 0 && stages[s].pass < 2) {
            // There are two matrices, base for pass 0 and dual for pass 1; a flagged later pass
            // uses its scales instead. Both start null, so a material without matrices gets its
            // transform disabled.
            QvMatrix* base = nullptr;
            QvMatrix* dual = nullptr;
            if (MatFXOnMaterials()) QpMatFXMaterialGetUVTransformMatrices(material, &base, &dual);
            const QvMatrix* m = stages[s].pass == 0 ? base : dual;
            if (m != nullptr) UVTransform(s, m);
            else Stage(s, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
        } else if (pass.uScale == 1.0f && pass.vScale == 1.0f) {
            Stage(s, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
        } else {
            gfx::D3DMATRIX d = {};
            d.m[0][0] = pass.uScale, d.m[1][1] = pass.vScale, d.m[2][2] = 1.0f;
            gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + s, &d);
            Stage(s, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, kTransformCount2);
        }
    }
}

CleanUp MaterialSetup(const QxXboxInstancedHeader* header, const QpMaterial* material,
                      const TOVUMaterialPluginData* data, const MaterialOffsets& offsets, uint32_t flags, bool doubled) {
    // Set afresh for each mesh, which also undoes what an additive or subtractive mesh before it
    // forced on; RunCleanUp does not reset it.
    VertexAlpha(header->vertexAlpha != 0);
    QvXboxSetCurrentPixelShader(nullptr);
    if (const MaterialRender* render = data->renderObject) {
        if (render->GetTag() == MaterialRender::TAG_DEFAULT) {
            DefaultSetup(*static_cast<const MaterialRenderDefault*>(render), material, flags, doubled);
            return CleanUp::defaultObject;
        }
        if (render->GetTag() == MaterialRender::TAG_MULTIPASS) {
            MultipassSetup(*static_cast<const MaterialRenderMultipass*>(render), material, offsets);
            return CleanUp::multipass;
        }
        QvXboxRenderStateSetTexture(nullptr, 0);
        return CleanUp::plain;
    }
    const uint16_t ltFlags = QpLtMap2MaterialFlagsAt(material, offsets.ltMap);
    // Reached only without a render object. Lightmap 0.3 plus vertex colour 0.2 gives 0.5, and a
    // base of 0.6 then gives 0.3, or 0.6 doubled. Alpha is the vertex alpha throughout; the base
    // texture's alpha is not used.
    if ((ltFlags & LTMAP2_LIGHTMAPPED) != 0) {
        QvXboxRenderStateSetTexture(LightmapOf(material), 0);
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 1);
        Colour(0, (ltFlags & LTMAP2_MODULATE_VERTEX) != 0 ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_ADD,
               gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
        Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        Stage(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
        QvXboxRenderStateSetTexture(material->texture, 1);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Colour(1, (ltFlags & LTMAP2_DOUBLE_BASE) != 0 ? gfx::D3DTOP_MODULATE2X : gfx::D3DTOP_MODULATE,
               gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
        Stage(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        Stage(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
        return CleanUp::lightmap;
    }
    QvXboxRenderStateSetTexture(material->texture, 0);
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
    PlainStage0(flags, doubled);
    return CleanUp::plain;
}

void RunCleanUp(CleanUp kind) {
    switch (kind) {
    case CleanUp::lightmap:
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Disable(1);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
        QvXboxRenderStateSetTexture(nullptr, 1);
        break;
    case CleanUp::defaultObject:
        QvXboxRenderStateSetTexture(nullptr, 0);
        // Only DefaultSetup changes the blend factors, so without this reset a following mesh of
        // another kind would blend with this one's.
        State(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
        State(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
        Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
        Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
        break;
    case CleanUp::multipass:
        for (uint32_t s = 0; s < kStages; ++s) {
            QvXboxRenderStateSetTexture(nullptr, static_cast<int32_t>(s));
            Stage(s, gfx::D3DTSS_TEXCOORDINDEX, s);
            Disable(s);
            // The other paths do not write the result register; a leftover TMP would send their
            // stage's colour to the wrong place.
            Stage(s, gfx::D3DTSS_RESULTARG, gfx::D3DTA_CURRENT);
            Stage(s, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
        }
        break;
    case CleanUp::plain:
    case CleanUp::none: break;
    }
}

}  // namespace

void MaterialRenderDispatchCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags) {
    ZU_ASSERT_MSG(objectType == kObjectTypeAtomic, "type == 1");
    if (objectType != kObjectTypeAtomic || header == nullptr) return;
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    State(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_GREATEREQUAL);
    const bool doubled = (QpLtMap2AtomicGetFlags(static_cast<QpAtomic*>(object)) & LTMAP2_DOUBLE_VERTEX) != 0;
    const MaterialOffsets offsets = {QpMaterialGetPluginOffset(TOVU_MATERIAL_PLUGIN_ID),
                                     QpMaterialGetPluginOffset(g_QpLtMap2PluginID)};
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        const TOVUMaterialPluginData* data = QpTOVUMaterialDataAt(mesh->material, offsets.tovu);
        ZU_ASSERT_MSG(data != nullptr, "materialData");
        if (data == nullptr) continue;
        const CleanUp cleanUp = MaterialSetup(header, mesh->material, data, offsets, flags, doubled);
        static const uint32_t kCull[3] = {gfx::D3DCULL_NONE, gfx::D3DCULL_CW, gfx::D3DCULL_CCW};
        // A mode of 3 or more leaves the cull mode already in force.
        if (data->cullMode < 3) State(gfx::D3DRS_CULLMODE, kCull[data->cullMode]);
        const bool alphaTest = (data->shaderFlags & TOVUMaterialPluginData::SHADER_ALPHA_TEST) != 0;
        if (alphaTest) {
            State(gfx::D3DRS_ALPHATESTENABLE, 1);
            State(gfx::D3DRS_ALPHAREF, data->alphaRef);
            // Set again for each mesh because a two-pass mesh leaves LESS behind.
            State(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_GREATEREQUAL);
        }
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        _qvXbFlushCacheBuffer();
        QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
        if (alphaTest) {
            // The first draw took the pixels at or above the reference and wrote depth; this one
            // takes the rest without writing depth, so faint pixels blend but hide nothing drawn
            // later. With a reference of 128, alpha 200 is drawn first and alpha 60 second.
            if ((data->shaderFlags & TOVUMaterialPluginData::SHADER_TWO_PASS_ALPHA) != 0) {
                State(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_LESS);
                State(gfx::D3DRS_ZWRITEENABLE, 0);
                QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
                State(gfx::D3DRS_ZWRITEENABLE, 1);
            }
            State(gfx::D3DRS_ALPHATESTENABLE, 0);
        }
        RunCleanUp(cleanUp);
    }
    State(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_ALWAYS);
    State(gfx::D3DRS_ALPHAREF, 0);
}

QvImage* CreateImageFromCameraRaster(QvCamera* camera) {
    QvRaster* raster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
    if (raster == nullptr) return nullptr;
    QvImage* image = QvImageCreate(QvRasterGetWidth(raster), QvRasterGetHeight(raster), 32);
    if (image == nullptr) return nullptr;
    // Once the image exists, either failure must destroy it, since the caller gets only null.
    if (QvImageAllocatePixels(image) == nullptr || QvImageSetFromRaster(image, raster) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    return image;
}
