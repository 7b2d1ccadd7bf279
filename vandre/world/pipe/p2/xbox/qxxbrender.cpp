// The default fixed-function render callback and its steps.
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

#include <cfloat>
#include <cstdint>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// Opaque white as a colour and "stage 1 not needed" as a texture factor: multiplying by it changes
// nothing, so both meanings agree.
constexpr uint32_t allOnes = 0xFFFFFFFF;

// What object set-up decides for the meshes that follow. The material colour enters in one place
// at most, through the device material (modulateInLighting) or through stage 1
// (textureFactorModulation), so that it is not multiplied in twice. The cached values describe the
// material last given to the device.
struct FFPState {
    bool lightingOn = false;
    bool materialLighting = false;
    bool modulateInLighting = false;
    bool textureFactorModulation = true;
    uint32_t flags = 0;
    uint32_t cachedColor = 0;
    float cachedAmbient = FLT_MAX;
    float cachedDiffuse = FLT_MAX;
    gfx::D3DMATERIAL8 material = {{}, {}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0};
};

// Shared by all the steps below and kept between calls, so mesh steps run without an object set-up
// work from the previous object's choices.
FFPState ffp;

// The colour as one value, red in the low byte.
uint32_t Packed(const QvRGBA& c) {
    // Used only for comparisons. The device's texture factor has red and blue the other way round,
    // so this value can't be passed as one.
    return c.red | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | uint32_t{c.alpha} << 24;
}

bool Textured(uint32_t flags) { return (flags & (qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2)) != 0; }

// The texture factor of a material; all ones when no second stage is needed.
uint32_t TextureFactor(const QpMaterial* material, uint32_t flags) {
    const QvRGBA& c = material->color;
    // Reads ffp.lightingOn, so object set-up must have run for this object.
    const bool modulate = (flags & qxXBRENDERMODULATE) != 0;
    // Unlit although light is asked for and nothing pre-lit: no colour would
    // come through, so the object is drawn black.
    if (!ffp.lightingOn && (flags & qxXBRENDERLIGHT) && !(flags & qxXBRENDERPRELIT))
        return modulate ? uint32_t{c.alpha} << 24 : 0xFF000000;
    // Opaque white gives the same answer as no modulation, which lets Stage1Factor switch the
    // stage off.
    if (!modulate || Packed(c) == allOnes) return allOnes;
    // Alpha, red, green, blue from the high byte down: red 255, green 128, blue 0, alpha 255 gives
    // 0xFFFF8000, where Packed would give 0xFF0080FF.
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// The setter is a parameter so that the one-mesh steps can write through the state cache while the
// render callback forces the values.
void Stage0Combiner(uint32_t flags, void (*set)(uint32_t, uint32_t, uint32_t)) {
    if (Textured(flags)) {
        set(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
        set(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
        set(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_TEXTURE);
        set(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
        set(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
        set(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_TEXTURE);
    } else {
        set(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
        set(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
        set(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        set(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
    }
}

// Stage 1 off (factor all ones) or modulating by the factor.
void Stage1Factor(uint32_t factor, void (*set)(uint32_t, uint32_t, uint32_t)) {
    // Disabling the stage leaves the device's texture factor as it was, since nothing in stage 1
    // reads it then.
    if (factor == allOnes) {
        set(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        set(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
        return;
    }
    // Stage 1 multiplies stage 0's result by this factor, colour and alpha alike, so the factor is
    // written along with the stage states.
    _qvXbRenderStateForce(gfx::D3DRS_TEXTUREFACTOR, factor);
    set(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    set(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TFACTOR);
    set(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
    set(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
    set(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TFACTOR);
    set(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
}

void StageTextureAndVertexAlpha(const QxXboxInstancedHeader* header,
                                const QxXboxInstancedMesh* mesh, uint32_t flags) {
    const QpMaterial* material = mesh->material;
    QvXboxRenderStateSetTexture(Textured(flags) ? material->texture : nullptr, 0);
    // Either source of transparency is enough: a material alpha of 128 turns blending on even when
    // every vertex alpha is 255.
    const bool vertexAlpha = header->vertexAlpha || material->color.alpha != 255;
    QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(vertexAlpha)));
}

const gfx::D3DPixelShader* DeviceShader(const QpXboxPixelShader* shader) {
    return shader != nullptr ? QpXboxPixelShaderGetD3D(shader) : nullptr;
}

}  // namespace

void _qxXbDefaultRenderFFPObjectSetUp(QxXboxInstancedHeader* header, [[maybe_unused]] void* object,
                                      [[maybe_unused]] uint8_t objectType, uint32_t flags) {
    // The lighting state is read here and not passed in, so lights must be set up before this
    // step.
    uint32_t lighting = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    ffp.lightingOn = lighting != 0;
    ffp.flags = flags;
    const bool prelit = (flags & qxXBRENDERPRELIT) != 0;
    // With pre-light colours the material colour has to multiply the sum of lighting and
    // pre-light, so it goes to stage 1. Without them it can be folded into the device material,
    // which saves the stage. When the flags don't ask for modulation, neither is used.
    if (ffp.lightingOn && (flags & qxXBRENDERLIGHT)) {
        const bool modulate = (flags & qxXBRENDERMODULATE) != 0;
        ffp.materialLighting = true;
        ffp.modulateInLighting = modulate && !prelit;
        ffp.textureFactorModulation = modulate && prelit;
        // FLT_MAX makes the first mesh miss the cache and write its material, even if its packed
        // colour is 0. Another object or other code may have changed the device material since.
        ffp.cachedColor = 0;
        ffp.cachedAmbient = FLT_MAX;
        ffp.cachedDiffuse = FLT_MAX;
    } else {
        ffp.materialLighting = false;
        ffp.modulateInLighting = false;
        // Without material lighting the colour can only come in through stage 1, which also
        // carries the black of an object that should have been lit.
        ffp.textureFactorModulation = true;
    }
    // These states choose where the lighting stage takes its material colours from, so they matter
    // only while it runs. Pre-light colours are added as the emissive term. The diffuse source
    // supplies the lit vertex's alpha, so it moves to the vertex colour when some vertex alpha is
    // below 255.
    if (ffp.lightingOn) {
        _qvXbRenderStateForce(gfx::D3DRS_COLORVERTEX, prelit ? 1 : 0);
        _qvXbRenderStateForce(gfx::D3DRS_EMISSIVEMATERIALSOURCE, prelit ? 1 : 0);
        _qvXbRenderStateForce(gfx::D3DRS_DIFFUSEMATERIALSOURCE, header->vertexAlpha ? 1 : 0);
    }
}

void _qxXbDefaultRenderFFPMeshSetUp(const QxXboxInstancedMesh* mesh) {
    // Nothing reads the device material in this case; the colour comes through stage 1.
    if (!ffp.materialLighting) return;
    const QpMaterial* material = mesh->material;
    const uint32_t color = Packed(material->color);
    const float a = material->surfaceProps.ambient;
    const float d = material->surfaceProps.diffuse;
    if (ffp.cachedColor == color && ffp.cachedAmbient == a && ffp.cachedDiffuse == d) return;
    ffp.cachedAmbient = a;
    ffp.cachedDiffuse = d;
    // The surface properties alone scale the light here, and alpha stays 1. The cache records
    // white, the colour the device material now stands for.
    if (!ffp.modulateInLighting || color == allOnes) {
        ffp.cachedColor = allOnes;
        ffp.material.Diffuse = {d, d, d, 1};
        ffp.material.Ambient = {a, a, a, 1};
    } else {
        const QvRGBA& c = material->color;
        ffp.cachedColor = color;
        const float alpha = c.alpha / 255.0f;
        // Colour bytes are scaled to 0..1 and by the surface property: red 128 with diffuse 0.5
        // gives about 0.251. Alpha isn't scaled by it, so dimming a material doesn't make it more
        // transparent.
        ffp.material.Diffuse = {c.red * d / 255, c.green * d / 255, c.blue * d / 255, alpha};
        ffp.material.Ambient = {c.red * a / 255, c.green * a / 255, c.blue * a / 255, alpha};
    }
    gfx::D3DDevice_SetMaterial(&ffp.material);
}

void _qxXbDefaultRenderFFPMeshCombinerSetUp(const QxXboxInstancedMesh* mesh, uint32_t flags) {
    Stage0Combiner(flags, QvXboxSetCachedTextureStageState);
    // Skipped when lighting handles the colour or none is wanted; stage 1 then stays as the caller
    // left it.
    if (ffp.textureFactorModulation)
        Stage1Factor(TextureFactor(mesh->material, flags), QvXboxSetCachedTextureStageState);
}

void _qxXbDefaultRenderFFPMeshCombinerTearDown() {
    // The same test as in the set-up, so stage 1 is switched off only if that step had charge of
    // it. The choice must not change between the two.
    if (!ffp.textureFactorModulation) return;
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
}

void _qxXbDefaultRenderFFPMesh(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                               uint32_t flags) {
    // Mesh set-up isn't called here: the caller must have done it for this mesh, or the device
    // material is still the previous one's.
    StageTextureAndVertexAlpha(header, mesh, flags);
    QvXboxSetCurrentVertexShader(mesh->vertexShader);
    const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(mesh->material);
    // A pixel shader takes the place of the combiners, so their states are neither set nor torn
    // down around its draw.
    if (shader == nullptr) _qxXbDefaultRenderFFPMeshCombinerSetUp(mesh, flags);
    QvXboxSetCurrentPixelShader(DeviceShader(shader));
    QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    if (shader == nullptr) _qxXbDefaultRenderFFPMeshCombinerTearDown();
}

void _qxXbDefaultRenderCallback(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                uint32_t flags) {
    // Null is a valid shader (the combiners), so lastShader alone can't say that nothing was set
    // yet. This makes the first mesh set its shader in either case.
    bool shaderKnown = false;
    const QpXboxPixelShader* lastShader = nullptr;
    // Starts as though stage 1 were off, so a run of meshes with pixel shaders and no factor never
    // touches that stage.
    uint32_t lastFactor = allOnes;
    // Starting from the shader already current spares a set when the first mesh uses the same one.
    uint32_t vertexShader = QvXboxGetCurrentVertexShader();
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    _qxXbDefaultRenderFFPObjectSetUp(header, object, objectType, flags);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        if (mesh->vertexShader != vertexShader) {
            vertexShader = mesh->vertexShader;
            QvXboxSetCurrentVertexShader(vertexShader);
        }
        StageTextureAndVertexAlpha(header, mesh, flags);
        const uint32_t factor =
            ffp.textureFactorModulation ? TextureFactor(mesh->material, flags) : allOnes;
        const QpXboxPixelShader* shader = QpXboxMaterialGetPixelShader(mesh->material);
        if (!shaderKnown || shader != lastShader) {
            shaderKnown = true;
            lastShader = shader;
            QvXboxSetCurrentPixelShader(DeviceShader(shader));
            if (shader == nullptr) {
                // Back to the combiners: stages 0 and 1 are written anew.
                Stage0Combiner(flags, _qvXbTextureStageForce);
                // Differs from factor whatever its value, so the test below must write stage 1.
                // With a factor of all ones this becomes 0, and the stage is explicitly disabled.
                lastFactor = ~factor;
            }
        }
        // Also runs for meshes with a pixel shader, which therefore get the texture factor too.
        if (factor != lastFactor) {
            lastFactor = factor;
            Stage1Factor(factor, _qvXbTextureStageForce);
        }
        // The draw below goes straight to the device, so the flush has to follow the mesh's last
        // state change.
        _qvXbFlushCacheBuffer();
        gfx::D3DDevice_DrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    }
    // Stage 1 is still modulating after the last mesh; left on, it would tint whatever is drawn
    // next. An empty block never gets here.
    if (lastFactor != allOnes) {
        QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
    }
}
