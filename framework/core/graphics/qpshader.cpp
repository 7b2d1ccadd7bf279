// The shader plug-in: its parts' open and close, pipeline choice and the
// standard display list.
#include "framework/core/graphics/qpshader.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/dynamiclighting.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/materialdispatch.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/core/graphics/shadowreceiving.h"
#include "framework/core/graphics/stagestates.h"
#include "framework/core/graphics/wrinklemap.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/src/qvtexture.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

// Opens and closes the shader plug-in, keeps the pipelines it works with in g_shader, and picks
// one of them for each atomic. QpShaderPluginAttach registers the open and close callbacks, which
// run the steps of kOpenParts and kCloseParts. The open steps fill g_shader, so
// QpShaderAtomicSetPipeline has pipelines to choose from only between open and close. The choice
// rests on whether the atomic is skinned, whether it uses material effects, and on its light map
// and render objects. The display list built at the end is independent of that state.
enum : int32_t { kMatFXAtomicPipeline = 1, kSkinGenericPipeline = 1, kSkinMatFXPipeline = 2 };

// Only genericPipeline is created here and must be destroyed here. The other three are borrowed
// from the plug-ins that made them, so closing just forgets the pointers.
struct ShaderModule {
    QxPipeline* matFXPipeline = nullptr;   // the material-effects plug-in's
    QxPipeline* genericPipeline = nullptr;  // ours
    QxPipeline* skinMatFXPipeline = nullptr;
    QxPipeline* skinGenericPipeline = nullptr;
};
ShaderModule g_shader;

// One step of the open or close: checked, reported with its expression.
typedef void* (*PartFn)(void*, int32_t, int32_t);
// A step succeeds when fn returns the instance it was given; any other result is reported with
// both strings.
struct Part {
    PartFn fn;
    const char* expression;
    const char* message;
};

// The steps run in array order. The lambda fits a function that takes only the instance to the
// three-argument PartFn.
const Part kOpenParts[] = {
    {QpShaderShadowReceiving::EngineOpen, "QpShaderShadowReceivingEngineOpen(instance, offset, size) == instance",
     "QpShaderShadowReceivingEngineOpen failed"},
    {[](void* i, int32_t, int32_t) { return ShadowCasting::Open(i); },
     "QpShaderShadowCastingEngineOpen(instance, offset, size) == instance", "QpShaderShadowCastingEngineOpen failed"},
    {QpShaderXboxGenericEngineOpen, "QpShaderXboxGenericEngineOpen(instance, offset, size) == instance",
     "QpShaderXboxGenericEngineOpen failed"},
    {QpShaderXboxSkinGenericEngineOpen, "QpShaderXboxSkinGenericEngineOpen(instance, offset, size) == instance",
     "QpShaderXboxSkinGenericEngineOpen failed"},
};

// Runs in the same order as the open steps, not the reverse.
const Part kCloseParts[] = {
    {QpShaderShadowReceiving::EngineClose, "QpShaderShadowReceivingEngineClose(instance, offset, size) == instance",
     "QpShaderShadowReceivingEngineClose failed"},
    {[](void* i, int32_t, int32_t) { return ShadowCasting::Close(i); },
     "QpShaderShadowCastingEngineClose(instance, offset, size) == instance", "QpShaderShadowCastingEngineClose failed"},
    {QpShaderXboxGenericEngineClose, "QpShaderXboxGenericEngineClose(instance, offset, size) == instance",
     "QpShaderXboxGenericEngineClose failed"},
    {QpShaderXboxSkinGenericEngineClose, "QpShaderXboxSkinGenericEngineClose(instance, offset, size) == instance",
     "QpShaderXboxSkinGenericEngineClose failed"},
};

// A failed step does not stop those after it, and no result is returned: the warning is its only
// trace here.
template <size_t N>
void RunParts(const Part (&parts)[N], void* instance, int32_t offset, int32_t size) {
    // Each step runs in every configuration; only its report goes with the warnings.
    for (const Part& part : parts) {
        [[maybe_unused]] const bool done = part.fn(instance, offset, size) == instance;
        ZU_WARNING(done, "%s: %s", part.expression, part.message);
    }
}

// True when any material of the atomic's geometry carries a render object.
bool HasRenderObject(const QpGeometry* geometry) {
    // A null geometry counts as having no materials, so the answer is false.
    const int32_t count = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const TOVUMaterialPluginData* data = QpTOVUMaterialGetData(QpGeometryGetMaterial(geometry, i));
        if (data != nullptr && data->renderObject != nullptr) return true;
    }
    return false;
}

}  // namespace

void* QpShaderXboxGenericEngineOpen(void* instance, int32_t, int32_t) {
    // This pipeline belongs to the material-effects plug-in. Its all-in-one node is looked up by
    // name and given the same lighting callback as the generic pipeline, so atomics on either are
    // lit by the same function.
    g_shader.matFXPipeline = QpMatFXGetXboxPipeline(kMatFXAtomicPipeline);
    if (g_shader.matFXPipeline != nullptr)
        if (QxPipelineNode* node = QxPipelineFindNodeByName(
                g_shader.matFXPipeline, QxNodeDefinitionGetXboxAtomicAllInOne()->name, nullptr, nullptr))
            QxXboxAllInOneSetLightingCallBack(node, GenericLightingCallBack);
    g_shader.genericPipeline = _qxXboxAllInOnePipelineCreate(QxNodeDefinitionGetXboxAtomicAllInOne(),
                                                             SHADER_PLUGIN_ID, 0, MaterialRenderDispatchCallBack,
                                                             GenericLightingCallBack);
    // Null makes RunParts warn. Whichever pipeline was obtained stays in g_shader, so the
    // selection can still use it and close can still destroy the generic one.
    return g_shader.matFXPipeline != nullptr && g_shader.genericPipeline != nullptr ? instance : nullptr;
}

void* QpShaderXboxGenericEngineClose(void* instance, int32_t, int32_t) {
    // The pointer is cleared right after, so a second close destroys nothing.
    if (g_shader.genericPipeline != nullptr) _qxPipelineDestroy(g_shader.genericPipeline);
    g_shader.genericPipeline = nullptr;
    g_shader.matFXPipeline = nullptr;
    return instance;
}

// Each skin pipeline is one skin all-in-one node.
void* QpShaderXboxSkinGenericEngineOpen(void* instance, int32_t, int32_t) {
    // Either pipeline may be null, so each is checked on its own before its node gets the light
    // callback. Node index 0 is enough because the pipeline holds a single node.
    g_shader.skinMatFXPipeline = QpSkinGetXboxPipeline(kSkinMatFXPipeline);
    g_shader.skinGenericPipeline = QpSkinGetXboxPipeline(kSkinGenericPipeline);
    for (QxPipeline* pipeline : {g_shader.skinMatFXPipeline, g_shader.skinGenericPipeline})
        if (pipeline != nullptr)
            QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineFindNodeByIndex(pipeline, 0),
                                                         SkinGenericEnumerateLightsCallBack);
    if (g_shader.skinMatFXPipeline != nullptr && g_shader.skinGenericPipeline != nullptr) return instance;
    // Expected without the skin plug-in, or without the material-effects
    // one that its second pipeline needs: noted once as a debug line, not
    // warned, so that a plain run stays quiet.
    static bool noted = false;
    if (!noted)
        ReportPrintf(REPORT_DEBUG, "QpShaderXboxSkinGenericEngineOpen: no skin pipelines; skinned atomics keep "
                                   "the engine's\n");
    noted = true;
    // Returns the instance even without the pipelines, so RunParts sees a success.
    // QpShaderAtomicSetPipeline handles the null pointers.
    return instance;
}

void* QpShaderXboxSkinGenericEngineClose(void* instance, int32_t, int32_t) {
    g_shader.skinMatFXPipeline = nullptr;
    g_shader.skinGenericPipeline = nullptr;
    return instance;
}

namespace TOVU {

// Returns the instance whatever the steps did, so a part that failed to open does not fail the
// engine's open.
void* QpShaderEngineOpen(void* pInstance, int32_t offset, int32_t size) {
    RunParts(kOpenParts, pInstance, offset, size);
    return pInstance;
}

void* QpShaderEngineClose(void* pInstance, int32_t offset, int32_t size) {
    RunParts(kCloseParts, pInstance, offset, size);
    return pInstance;
}

bool QpShaderPluginAttach() {
    // Registration comes first; if it fails, the clump plug-in is not attached at all. Otherwise
    // the result is that of the clump attach, so false can also mean that only the second half
    // failed.
    if (QvEngineRegisterPlugin(0, SHADER_PLUGIN_ID, QpShaderEngineOpen, QpShaderEngineClose) < 1) {
        ZU_WARNING(false, "TOVU::QpShaderPluginAttach: QvEngineRegisterPlugin failed");
        return false;
    }
    // The wrinkle passes find a clump's view by the clump's id.
    return QpAnimViewClumpPluginAttach();
}

// Null before the open step has run and again after close. The caller borrows the pipeline and
// must not destroy it.
QxPipeline* QpShaderGetGenericPipeline() { return g_shader.genericPipeline; }

// An atomic has a wrinkle map when a texture in one of its materials' multitextures shares its
// name with a user-data entry of that same material. A missing atomic, geometry, material or
// multitexture gives a count of zero or is passed over, so the answer is then false, not a
// failure.
bool QpShaderAtomicHasWrinkleMap(const QpAtomic* atomic) {
    const QpGeometry* geometry = atomic != nullptr ? QpAtomicGetGeometry(atomic) : nullptr;
    const int32_t count = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    for (int32_t m = 0; m < count; ++m) {
        const QpMaterial* material = QpGeometryGetMaterial(geometry, m);
        const QpMultiTexture* multiTexture = material != nullptr ? QpMaterialGetMultiTexture(material, qvID_XBOX) : nullptr;
        const uint32_t n = multiTexture != nullptr ? QpMultiTextureGetNumTextures(multiTexture) : 0;
        for (uint32_t i = 0; i < n; ++i) {
            QvTexture* texture = QpMultiTextureGetTexture(multiTexture, i);
            if (texture != nullptr && QpMaterialFindUserDataByName(material, QvTextureGetName(texture)) != nullptr)
                return true;
        }
    }
    return false;
}

// Returns null for a null atomic or when the pipeline cannot be set; SetShader in the mesh code
// takes null as a failure.
QpAtomic* QpShaderAtomicSetPipeline(QpAtomic* atomic) {
    if (atomic == nullptr) return nullptr;
    // Set before any choice is made, so a skinned atomic that leaves early with its present
    // pipeline is still drawn through the display list.
    QpAtomicSetRenderCallBack(atomic, DisplayListAtomicRenderCallBack);
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    // Effects count only while the stage state allows them on atomics; with it off, an atomic that
    // has effects is treated as a plain one.
    const bool effects = stagestates::MatFXOnAtomics() && QpMatFXAtomicQueryEffects(atomic);
    QxPipeline* pipeline;
    if (geometry != nullptr && QpSkinGeometryGetSkin(geometry) != nullptr) {
        // The skin test comes first, so light maps and render objects play no part for skinned
        // atomics: one with effects gets skinMatFXPipeline, one without gets skinGenericPipeline.
        pipeline = effects ? g_shader.skinMatFXPipeline : g_shader.skinGenericPipeline;
        // Without skin pipelines the atomic keeps the one it has.
        if (pipeline == nullptr) return atomic;
        // Reached only with a skin pipeline in hand. The render data may be absent, and then the
        // atomic keeps its usual single execute path.
        if (QpShaderAtomicHasWrinkleMap(atomic))
            if (GeometryRenderData* data = GetAtomicRenderData(atomic)) data->execute = ShaderWrinkleMapMultipassCallBack;
    } else if (effects && (QpLtMap2AtomicGetFlags(atomic) & LTMAP2_LIGHTMAPPED) == 0 && !HasRenderObject(geometry)) {
        // Needs all three: effects, no light map and no render object. An atomic with effects and
        // a light map, for example, falls through to the generic pipeline.
        pipeline = g_shader.matFXPipeline;
    } else {
        // This pipeline was built with MaterialRenderDispatchCallBack, so materials that carry a
        // render object must come here and not to the material-effects one.
        pipeline = g_shader.genericPipeline;
    }
    return QpAtomicSetPipeline(atomic, pipeline);
}

// The caller owns the list. It comes back with its sort orders set or not at all.
QpDisplayList* QpShaderCreateDisplayList() {
    // The list has 15 layers, numbered 0 to 14. The loop below covers 0 to 13, so its bound and
    // kOrders must change together with this count.
    QpDisplayList* list = QpDisplayListCreate(15, 128, 64);
    if (list == nullptr) return nullptr;
    // Layer 14 keeps the list's own order.
    static const uint32_t kOrders[14] = {1, 0, 1, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    for (uint32_t layer = 0; layer < 14; ++layer) {
        // A refused order destroys the list, so a half-configured one never reaches the caller and
        // nothing leaks.
        if (!QpDisplayListSetLayerSortOrder(list, layer, kOrders[layer])) {
            QpDisplayListDestroy(list);
            return nullptr;
        }
    }
    return list;
}

}  // namespace TOVU
