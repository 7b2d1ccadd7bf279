// The environment, black, dual and multitexture passes of the material-
// effects pipelines, and the state functions of multitexture stage records.
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"

#include <cstdint>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

namespace gfx = platform::gfx;

namespace {

// Draws one instanced mesh per call for the environment, black environment, dual and multitexture
// effects, by setting texture stages and render states, mostly through the driver's cache. The
// environment and dual passes use one draw where the stages can do the sum and otherwise a second
// draw blended over the first. Passes undo stage settings at their end, so a new setting that
// later meshes would notice needs its undoing there. The multitexture pass is split into a set-up
// and a clean-up, which must be called in pairs because the blend words between them sit in one
// shared variable.
constexpr uint32_t opaqueWhite = 0xFFFFFFFF;
// These number the blends as the dual record does. The device's own values come from
// _qvXbBlendFunctionToDevice or the D3DBLEND names, and the two sets must not be mixed.
constexpr uint32_t blendZero = 1, blendOne = 2, blendSrcColor = 3, blendSrcAlpha = 5,
                   blendInvSrcAlpha = 6, blendDestColor = 9;

// The frame-buffer blend words a multitexture pass found, put back by its
// clean-up.
struct SavedBlend {
    uint32_t src = 0;
    uint32_t dest = 0;
};
// There is room for one set-up at a time: a second before the clean-up would overwrite the words
// to be put back.
SavedBlend savedBlend;

void Stage(uint32_t stage, uint32_t type, uint32_t value) { QvXboxSetCachedTextureStageState(stage, type, value); }

void Colour(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_COLOROP, op);
    Stage(stage, gfx::D3DTSS_COLORARG1, arg1);
    Stage(stage, gfx::D3DTSS_COLORARG2, arg2);
}

void Alpha(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_ALPHAOP, op);
    Stage(stage, gfx::D3DTSS_ALPHAARG1, arg1);
    Stage(stage, gfx::D3DTSS_ALPHAARG2, arg2);
}

// Gives arg0 + arg1 * arg2 for colour only, leaving the stage's alpha operation to the caller.
void MultiplyAdd(uint32_t stage, uint32_t arg0, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_COLORARG0, arg0);
    Colour(stage, gfx::D3DTOP_MULTIPLYADD, arg1, arg2);
}

// Colour and alpha both the product of the two arguments.
void Modulate(uint32_t stage, uint32_t arg1, uint32_t arg2) {
    Colour(stage, gfx::D3DTOP_MODULATE, arg1, arg2);
    Alpha(stage, gfx::D3DTOP_MODULATE, arg1, arg2);
}

void Disable(uint32_t stage) {
    Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Stage(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
}

void RenderState(uint32_t state, uint32_t value) { QvXboxSetCachedRenderState(state, value); }

uint32_t CachedRenderState(uint32_t state) {
    uint32_t value = 0;
    QvXboxGetCachedRenderState(state, &value);
    return value;
}

void EngineVertexAlpha(bool on) {
    QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(static_cast<uintptr_t>(on)));
}

// Both bits are needed; with just one of them the material colour is not applied as a separate
// factor.
bool Modulated(uint32_t flags) {
    return (flags & (qxXBRENDERPRELIT | qxXBRENDERMODULATE)) == (qxXBRENDERPRELIT | qxXBRENDERMODULATE);
}

bool Textured(uint32_t flags) { return (flags & (qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2)) != 0; }

// The coefficient times 255, truncated, its low 8 bits; 0 for a value no
// integer holds.
uint32_t EnvironmentLevel(float coefficient) {
    const float level = coefficient * 255.0f;
    // Written as a negated range test so that NaN fails it too; converting such a value to an
    // integer is undefined.
    if (!(level > -2147483648.0f && level < 2147483648.0f)) return 0;
    // A coefficient of 0.5 gives 127.5 and so 127, 1.0 gives 255, and 2.0 wraps from 510 to 254.
    return static_cast<uint32_t>(static_cast<int32_t>(level)) & 0xFF;
}

uint32_t LevelFactor(uint32_t k) { return k << 24 | k << 16 | k << 8 | k; }

bool TextureHasAlpha(const QvTexture* texture) {
    const QvXboxRasterExt* ext =
        texture != nullptr ? QvXboxRasterGetExtension(QvTextureGetRaster(const_cast<QvTexture*>(texture))) : nullptr;
    return ext != nullptr && ext->hasAlpha != 0;
}

void Draw(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh) {
    QvXboxSetCurrentVertexShader(mesh->vertexShader);
    QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
}

// Fog that would tint a blended pass: saved, then set to the colour.
struct FogColour {
    // Both values are read when the object is made, so it must be made before the fog colour is
    // changed. With fog off, Set and Restore do nothing.
    bool on = CachedRenderState(gfx::D3DRS_FOGENABLE) != 0;
    uint32_t saved = CachedRenderState(gfx::D3DRS_FOGCOLOR);
    void Set(uint32_t colour) const {
        if (on) RenderState(gfx::D3DRS_FOGCOLOR, colour);
    }
    void Restore() const {
        if (on) RenderState(gfx::D3DRS_FOGCOLOR, saved);
    }
};

// The second environment draw: the reflection added over the first, with
// depth writes and lighting off and fog black so that it adds no fog twice.
void EnvironmentSecondPass(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                           const QpMatFXEnvMapData& env, uint32_t k) {
    ApplyEnvMapTextureMatrix(env.texture, 0, env.frame);
    Colour(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TFACTOR, gfx::D3DTA_TEXTURE);
    // The environment texture's alpha becomes the source alpha, so the blend below adds texture *
    // k * alpha to the frame.
    Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
    Stage(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TEXTURE);
    // The first draw may have left the material colour on stage 1, where the changed texture
    // factor would now multiply the reflection by the level a second time.
    Disable(1);
    RenderState(gfx::D3DRS_TEXTUREFACTOR, LevelFactor(k));
    const uint32_t lighting = CachedRenderState(gfx::D3DRS_LIGHTING);
    const uint32_t zWrite = CachedRenderState(gfx::D3DRS_ZWRITEENABLE);
    RenderState(gfx::D3DRS_LIGHTING, 0);
    RenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    const FogColour fog;
    fog.Set(0);
    const uint32_t src = CachedRenderState(gfx::D3DRS_SRCBLEND);
    const uint32_t dest = CachedRenderState(gfx::D3DRS_DESTBLEND);
    RenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    RenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ONE);
    EngineVertexAlpha(true);
    QvXboxSetCurrentPixelShader(nullptr);
    Draw(header, mesh);
    fog.Restore();
    RenderState(gfx::D3DRS_ZWRITEENABLE, zWrite);
    RenderState(gfx::D3DRS_LIGHTING, lighting);
    RenderState(gfx::D3DRS_SRCBLEND, src);
    RenderState(gfx::D3DRS_DESTBLEND, dest);
}

// The dual pass's one-draw combinations: stage 1 (and for the alpha blend
// stage 2) blends the dual texture over the base. The last stage used, or
// -1 when the blend needs a second draw.
int32_t DualCombiners(uint32_t src, uint32_t dest) {
    const auto stage1 = [](uint32_t op, uint32_t arg1) {
        Colour(1, op, arg1, gfx::D3DTA_CURRENT);
    };
    // Both pairs are the plain product of dual and base, so one stage serves for either order.
    if ((src == blendDestColor && dest == blendZero) || (src == blendZero && dest == blendSrcColor)) {
        stage1(gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE);
    } else if (src == blendSrcAlpha && dest == blendInvSrcAlpha) {
        // Stage 0 passes the base unlit, so that stage 2 can light the finished mix once instead
        // of the base alone.
        Colour(0, gfx::D3DTOP_SELECTARG2, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
        Alpha(0, gfx::D3DTOP_SELECTARG2, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
        stage1(gfx::D3DTOP_BLENDTEXTUREALPHA, gfx::D3DTA_TEXTURE);
        Modulate(2, gfx::D3DTA_DIFFUSE, gfx::D3DTA_CURRENT);
        return 2;
    } else if (src == blendDestColor && dest == blendSrcColor) {
        // Source times frame is added twice, hence the doubling: 0.5 and 0.5 give 0.5.
        stage1(gfx::D3DTOP_MODULATE2X, gfx::D3DTA_TEXTURE);
    } else if (src == blendOne && dest == blendOne) {
        // Adds the dual texture times diffuse, the same lighting the second draw would give it.
        MultiplyAdd(1, gfx::D3DTA_CURRENT, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE);
    } else if (src == blendZero && dest == blendSrcAlpha) {
        stage1(gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE | gfx::D3DTA_ALPHAREPLICATE);
    } else {
        return -1;
    }
    return 1;
}

// The dual pass's second draw: the dual texture blended over the first draw
// by the frame buffer, fog black where the blend adds and white where it
// multiplies, so the fog is not applied twice.
void DualSecondPass(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh, const QpMatFXDualData& dual,
                    const QpMatFXUVAnimData* uv, uint32_t flags) {
    // The dual texture is alone on stage 0 here, so it needs its second coordinate set there when
    // the mesh has one.
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, (flags & qxXBRENDERTEXTURED2) != 0 ? 1 : 0);
    QvXboxRenderStateSetTexture(dual.texture, 0);
    if (uv != nullptr) ApplyAnimTextureMatrix(0, uv->dualTransform);
    const uint32_t src = CachedRenderState(gfx::D3DRS_SRCBLEND);
    const uint32_t dest = CachedRenderState(gfx::D3DRS_DESTBLEND);
    const uint32_t alphaFunc = CachedRenderState(gfx::D3DRS_ALPHAFUNC);
    const uint32_t alphaBlend = CachedRenderState(gfx::D3DRS_ALPHABLENDENABLE);
    RenderState(gfx::D3DRS_SRCBLEND, _qvXbBlendFunctionToDevice(static_cast<int32_t>(dual.srcBlendMode)));
    RenderState(gfx::D3DRS_DESTBLEND, _qvXbBlendFunctionToDevice(static_cast<int32_t>(dual.dstBlendMode)));
    // With the alpha test open, no pixel of the second draw is dropped for a low alpha, whatever
    // the first draw used.
    RenderState(gfx::D3DRS_ALPHAFUNC, gfx::D3DCMP_ALWAYS);
    RenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    Modulate(0, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
    const FogColour fog;
    // The add test comes first, so destination colour with one gets black. A pair in neither
    // group, such as one with zero, keeps the scene's fog.
    if (dual.dstBlendMode == blendOne)
        fog.Set(0);
    else if (dual.srcBlendMode == blendDestColor || dual.dstBlendMode == blendSrcColor)
        fog.Set(opaqueWhite);
    QvXboxSetCurrentPixelShader(nullptr);
    Draw(header, mesh);
    fog.Restore();
    RenderState(gfx::D3DRS_SRCBLEND, src);
    RenderState(gfx::D3DRS_DESTBLEND, dest);
    RenderState(gfx::D3DRS_ALPHAFUNC, alphaFunc);
    RenderState(gfx::D3DRS_ALPHABLENDENABLE, alphaBlend);
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
}

}  // namespace

void qxXbAtomicMatFXEnvRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                              const QpMatFXMaterialData* record, uint32_t flags) {
    const QpMatFXEnvMapData& env = record->effects[0].data.envMap;
    const uint32_t k = EnvironmentLevel(env.coefficient);
    // A coefficient of 0.003 gives 0.765 and so level 0: nothing would be reflected, and the mesh
    // is drawn without the effect.
    if (k == 0 || env.texture == nullptr) {
        _qxXbDefaultRenderFFPMesh(header, mesh, flags);
        return;
    }
    const bool vertexAlpha = VertexAlpha(header, mesh);
    EngineVertexAlpha(vertexAlpha);
    RenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, 0);
    RenderState(gfx::D3DRS_AMBIENTMATERIALSOURCE, 0);
    RenderState(gfx::D3DRS_COLORVERTEX, 1);

    QvTexture* base = Textured(flags) ? mesh->material->texture : nullptr;
    // In one draw the sum of base and reflection would be blended by the base's alpha, which would
    // dim the reflection on a translucent mesh. The second draw adds it apart. A set
    // useFrameBufferAlpha keeps it to one draw.
    const bool twoPasses = env.useFrameBufferAlpha == 0 && (vertexAlpha || TextureHasAlpha(base));
    const bool modulated = Modulated(flags);
    if (twoPasses) {
        QvXboxRenderStateSetTexture(base, 0);
        Modulate(0, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
        const uint32_t colour = MaterialColourConstant(mesh->material);
        if (modulated && colour != opaqueWhite) {
            RenderState(gfx::D3DRS_TEXTUREFACTOR, colour);
            Modulate(1, gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
        }
        QvXboxSetCurrentPixelShader(nullptr);
    } else if (!modulated) {
        if (base == nullptr) {
            ApplyEnvMapTextureMatrix(env.texture, 0, env.frame);
            MultiplyAdd(0, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
        } else {
            QvXboxRenderStateSetTexture(base, 0);
            ApplyEnvMapTextureMatrix(env.texture, 1, env.frame);
            Modulate(0, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
            MultiplyAdd(1, gfx::D3DTA_CURRENT, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
            // Passes stage 0's alpha on, so the environment texture's has no say in the result.
            Alpha(1, gfx::D3DTOP_SELECTARG2, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
        }
        RenderState(gfx::D3DRS_TEXTUREFACTOR, LevelFactor(k));
        QvXboxSetCurrentPixelShader(nullptr);
    } else {
        if (base == nullptr) {
            ApplyEnvMapTextureMatrix(env.texture, 0, env.frame);
        } else {
            QvXboxRenderStateSetTexture(base, 0);
            ApplyEnvMapTextureMatrix(env.texture, 1, env.frame);
        }
        // The texture factor can hold the material colour or the level but not both, so this case
        // uses a pixel shader with a constant for each.
        QvXboxSetCurrentPixelShader(_qpXboxMatFXGetPixelShader(base == nullptr ? qpMATFXPSMODENVONLY : qpMATFXPSMODENV));
        SetPixelShaderConstant(0, MaterialColourConstant(mesh->material));
        SetPixelShaderConstant(1, CoefficientConstant(env.coefficient));
    }
    Draw(header, mesh);
    if (twoPasses)
        EnvironmentSecondPass(header, mesh, env, k);
    else if (modulated)
        QvXboxSetCurrentPixelShader(nullptr);

    // Stages 0 and 1 go back to plain coordinates, each with the set of its own number, and stage
    // 1 is closed, so the next mesh starts from what the passes here expect.
    Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
    Stage(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Stage(1, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    QvXboxRenderStateSetTexture(nullptr, 1);
}

void qxXBAtomicMatFXEnvBlackRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXEnvMapData* env, uint32_t) {
    const QvRGBA& colour = mesh->material->color;
    EngineVertexAlpha(colour.alpha != 255);
    uint32_t k = 0;
    // 0.004 times 255 is 1.02, so the cut-off lies just above the first coefficient that gives
    // level 1.
    if (env == nullptr || env->texture == nullptr || env->coefficient < 0.004f) {
        // With no reflection k stays 0, and the mesh comes out black with the material's alpha.
        QvXboxRenderStateSetTexture(nullptr, 0);
        Stage(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG2);
        Stage(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_TFACTOR);
    } else {
        ApplyEnvMapTextureMatrix(env->texture, 0, env->frame);
        k = EnvironmentLevel(env->coefficient);
        Colour(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
    }
    Stage(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
    Stage(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TFACTOR);
    // Alpha comes from the material and the level goes to red, green and blue: alpha 128 with
    // level 127 gives 0x807F7F7F.
    RenderState(gfx::D3DRS_TEXTUREFACTOR, uint32_t{colour.alpha} << 24 | (LevelFactor(k) & 0xFFFFFF));
    QvXboxSetCurrentPixelShader(nullptr);
    Draw(header, mesh);
    Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
}

void qxXbAtomicMatFXDualPassRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXMaterialData* record, uint32_t flags) {
    EngineVertexAlpha(VertexAlpha(header, mesh));
    // With a UV transform the first slot holds the matrices and the dual data moves to the second.
    const bool withUV = record->flags == qpMATFXEFFECTDUALUVXFORM;
    const QpMatFXDualData& dual = record->effects[withUV ? 1 : 0].data.dual;
    const QpMatFXUVAnimData* uv = withUV ? &record->effects[0].data.uvAnim : nullptr;

    QvTexture* base = Textured(flags) ? mesh->material->texture : nullptr;
    QVASSERT(base == nullptr || dual.texture != nullptr);
    QvXboxRenderStateSetTexture(base, 0);
    if (uv != nullptr) ApplyAnimTextureMatrix(0, uv->baseTransform);

    // Must come before DualCombiners, which replaces it for the alpha blend.
    Modulate(0, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
    int32_t lastUsedStage = DualCombiners(dual.srcBlendMode, dual.dstBlendMode);
    const bool onePass = lastUsedStage > 0;
    if (onePass) {
        // Result alpha stays the base's; the dual texture's alpha acts only inside the colour
        // blend.
        Alpha(1, gfx::D3DTOP_SELECTARG2, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, (flags & qxXBRENDERTEXTURED2) != 0 ? 1 : 0);
        if (uv != nullptr) ApplyAnimTextureMatrix(1, uv->dualTransform);
        QvXboxRenderStateSetTexture(dual.texture, 1);
    } else {
        // Turns -1 into stage 0, so that the colour stage below lands on stage 1.
        lastUsedStage = 0;
    }
    const uint32_t colour = MaterialColourConstant(mesh->material);
    bool colourStage = false;
    if (Modulated(flags) && colour != opaqueWhite) {
        // The colour goes one stage after the last: 2 after a plain combination, 3 after the alpha
        // blend, 1 when a second draw follows.
        ++lastUsedStage;
        QVASSERT(lastUsedStage < 4);
        if (lastUsedStage < 4) {
            RenderState(gfx::D3DRS_TEXTUREFACTOR, colour);
            Modulate(static_cast<uint32_t>(lastUsedStage), gfx::D3DTA_TFACTOR, gfx::D3DTA_CURRENT);
            colourStage = true;
        }
    }
    QvXboxSetCurrentPixelShader(nullptr);
    Draw(header, mesh);

    if (onePass) {
        Stage(0, gfx::D3DTSS_TEXCOORDINDEX, 0);
        Disable(1);
        Stage(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
        if (lastUsedStage >= 2) Disable(2);
        if (lastUsedStage >= 3) Disable(3);
    } else {
        DualSecondPass(header, mesh, dual, uv, flags);
        // The colour stage served both draws; left on it would tint every
        // later mesh that does not set stage 1 itself.
        if (colourStage) Disable(1);
    }
    if (uv != nullptr) {
        Stage(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        Stage(1, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    }
}

void qxXbAtomicMatFXMTRender(void* object, QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                             uint32_t, QpMultiTexture* multiTexture) {
    // The set-up also chooses the vertex shader, so the mesh is drawn directly rather than through
    // Draw.
    _qpMatFXMTRenderStateSetUp(false, multiTexture, object, mesh);
    QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    _qpMatFXMTRenderStateCleanUp(false, multiTexture);
}

void _qxXbSetCachedTextureStates(const QpXboxMTStage* stage, uint32_t index) {
    Stage(index, gfx::D3DTSS_BORDERCOLOR, stage->borderColor);
    Stage(index, gfx::D3DTSS_COLORSIGN, stage->colorSign);
    Stage(index, gfx::D3DTSS_ALPHAKILL, stage->alphaKill);
    Stage(index, gfx::D3DTSS_BUMPENVMAT00, stage->bumpEnvMat00);
    Stage(index, gfx::D3DTSS_BUMPENVMAT01, stage->bumpEnvMat01);
    Stage(index, gfx::D3DTSS_BUMPENVMAT10, stage->bumpEnvMat10);
    Stage(index, gfx::D3DTSS_BUMPENVMAT11, stage->bumpEnvMat11);
}

void _qxXbSetCachedFixedCombinerStates(const QpXboxMTStage* stage, uint32_t index) {
    Stage(index, gfx::D3DTSS_ALPHAOP, stage->alphaOp);
    Stage(index, gfx::D3DTSS_ALPHAARG0, stage->alphaArg0);
    Stage(index, gfx::D3DTSS_ALPHAARG1, stage->alphaArg1);
    Stage(index, gfx::D3DTSS_ALPHAARG2, stage->alphaArg2);
    Stage(index, gfx::D3DTSS_COLOROP, stage->colorOp);
    Stage(index, gfx::D3DTSS_COLORARG0, stage->colorArg0);
    Stage(index, gfx::D3DTSS_COLORARG1, stage->colorArg1);
    Stage(index, gfx::D3DTSS_COLORARG2, stage->colorArg2);
    Stage(index, gfx::D3DTSS_RESULTARG, stage->resultArg);
}

void _qxXbSetCachedFixedVertexStates(const QpXboxMTStage* stage, uint32_t index, uint32_t texCoordSet) {
    // A stage that names its own number takes the material's coordinate set instead; any other
    // number is used as it stands. On stage 2, index 2 with set 1 gives 1, and index 0 gives 0.
    Stage(index, gfx::D3DTSS_TEXCOORDINDEX, stage->texCoordIndex == index ? texCoordSet : stage->texCoordIndex);
    Stage(index, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, stage->textureTransformFlags);
    if (stage->textureTransformFlags == 0) return;
    gfx::D3DMATRIX transform;
    // The 16 values run row by row, so row 2, column 1 is element 9.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transform.m[r][c] = stage->textureMatrix[r * 4 + c];
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0 + index, &transform);
}

void _qxXbSetCachedMiscStates(const uint32_t* textureFactor) {
    QVCHECK(textureFactor != nullptr, );
    RenderState(gfx::D3DRS_TEXTUREFACTOR, *textureFactor);
}

// The effect keeps device blend values, so these are not converted as the dual record's are.
void _qxXbSetCachedFinalBlend(const QpXboxMTFinalBlend* finalBlend) {
    QVCHECK(finalBlend != nullptr, );
    RenderState(gfx::D3DRS_SRCBLEND, finalBlend->srcBlend);
    RenderState(gfx::D3DRS_DESTBLEND, finalBlend->dstBlend);
}

// A disabled colour operation ends the stages, so the arguments can stay as they are. The other
// three are reset because no other pass here sets them, and a leftover would reach later meshes.
void _qxXbResetCachedFixedCombinerStates() {
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        Stage(stage, gfx::D3DTSS_RESULTARG, gfx::D3DTA_CURRENT);
        Stage(stage, gfx::D3DTSS_COLORSIGN, 0);
        Stage(stage, gfx::D3DTSS_ALPHAKILL, 0);
    }
}

void _qxXbResetCachedFixedVertexStates() {
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        Stage(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        Stage(stage, gfx::D3DTSS_TEXCOORDINDEX, stage);
    }
}

// Pass the same skipVertexStates to the clean-up; when it is true, coordinate sets, transforms and
// the vertex shader are left as the caller set them.
void _qpMatFXMTRenderStateSetUp(bool skipVertexStates, QpMultiTexture* multiTexture, void*,
                                const QxXboxInstancedMesh* mesh) {
    QVCHECK(multiTexture != nullptr && mesh != nullptr, );
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(multiTexture->effect);
    QVCHECK(config != nullptr, );
    // Textures beyond the device's stages have no stage to go to.
    for (uint32_t i = 0; i < multiTexture->numTextures && i < QVXBOX_NB_STAGES; ++i)
        QvXboxRenderStateSetTexture(multiTexture->textures[i], static_cast<int32_t>(i));
    for (uint32_t i = 0; i < config->numStages && i < QVXBOX_NB_STAGES; ++i) {
        const QpXboxMTStage* stage = &config->stages[i];
        // A stage with either operation disabled is passed over, and the later ones are still
        // looked at.
        if (stage->colorOp == gfx::D3DTOP_DISABLE || stage->alphaOp == gfx::D3DTOP_DISABLE) continue;
        _qxXbSetCachedTextureStates(stage, i);
        _qxXbSetCachedFixedCombinerStates(stage, i);
        if (!skipVertexStates) _qxXbSetCachedFixedVertexStates(stage, i, multiTexture->coords[i]);
    }
    _qxXbSetCachedMiscStates(&config->miscState);
    // Saved even for an opaque mesh, as the clean-up puts the words back without asking.
    savedBlend.src = CachedRenderState(gfx::D3DRS_SRCBLEND);
    savedBlend.dest = CachedRenderState(gfx::D3DRS_DESTBLEND);
    if (mesh->material->color.alpha == 255) {
        EngineVertexAlpha(false);
    } else {
        EngineVertexAlpha(true);
        _qxXbSetCachedFinalBlend(&config->finalBlend);
    }
    const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(mesh->material);
    QvXboxSetCurrentPixelShader(shader != nullptr ? QpXboxPixelShaderGetD3D(shader) : nullptr);
    if (!skipVertexStates) QvXboxSetCurrentVertexShader(mesh->vertexShader);
}

// Works without a multitexture too: states are reset and blend words restored, and only the
// unbinding, which needs its texture count, is left out.
void _qpMatFXMTRenderStateCleanUp(bool skipVertexStates, QpMultiTexture* multiTexture) {
    _qxXbResetCachedFixedCombinerStates();
    if (!skipVertexStates) _qxXbResetCachedFixedVertexStates();
    RenderState(gfx::D3DRS_SRCBLEND, savedBlend.src);
    RenderState(gfx::D3DRS_DESTBLEND, savedBlend.dest);
    if (multiTexture == nullptr) return;
    for (uint32_t i = 0; i < multiTexture->numTextures && i < QVXBOX_NB_STAGES; ++i)
        QvXboxRenderStateSetTexture(nullptr, static_cast<int32_t>(i));
}
