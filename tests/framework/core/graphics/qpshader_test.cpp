// The shader plug-in: pipeline choice, the pipelines across a close and
// reopen, the standard display list and the cameras that carry it.
#include "framework/core/graphics/qpshader.h"

#include <gtest/gtest.h>

#include "framework/core/graphics/camerahelper.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/dynamiclighting.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/materialdispatch.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tests/support/skinnedcube.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

namespace {

class ShaderPluginTest : public test::FrameworkRenderTest {
protected:
    // The pipeline comes back through an out-parameter, which starts as null so that an atomic
    // without one compares as null.
    QxPipeline* PipelineOf(QpAtomic* atomic) {
        QxPipeline* pipeline = nullptr;
        QpAtomicGetPipeline(atomic, &pipeline);
        return pipeline;
    }
};

// Material effects alone select the effects pipeline. A lightmap on the atomic or a render object
// on the material brings the choice back to the generic one, even with effects on.
TEST_F(ShaderPluginTest, UnskinnedAtomicsTakeMaterialEffectsOnlyWhenNothingElseAsksForTheGenericPipeline) {
    QxPipeline* generic = TOVU::QpShaderGetGenericPipeline();
    QxPipeline* matFX = QpMatFXGetXboxPipeline(1);
    ASSERT_NE(generic, nullptr);
    ASSERT_NE(matFX, nullptr);
    enum Extra { none, lightmapped, renderObject };
    struct Case {
        bool effects;
        Extra extra;
        QxPipeline* expected;
    };
    const Case cases[] = {
        {false, none, generic},
        {true, none, matFX},
        {true, lightmapped, generic},
        {true, renderObject, generic},
    };
    for (const Case& c : cases) {
        QpMaterial* material = Material();
        // Set before the atomic is built around the material. The test keeps no pointer to the new
        // object; it passes to the material.
        if (c.extra == renderObject) QpTOVUMaterialSetRenderObject(material, new MaterialRenderMultipass);
        QpAtomic* atomic = Atomic({material});
        // The effects and the lightmap flag must be in place before QpShaderAtomicSetPipeline,
        // which chooses from the atomic's state at the time of the call.
        if (c.effects) QpMatFXAtomicEnableEffects(atomic);
        if (c.extra == lightmapped) QpLtMap2AtomicSetFlags(atomic, LTMAP2_LIGHTMAPPED);
        EXPECT_EQ(TOVU::QpShaderAtomicSetPipeline(atomic), atomic);
        // On failure the case is named by its two inputs: "true 2" is the one with effects and a
        // render object.
        EXPECT_EQ(PipelineOf(atomic), c.expected) << c.effects << " " << c.extra;
        EXPECT_EQ(QpAtomicGetRenderCallBack(atomic), &DisplayListAtomicRenderCallBack);
    }
    EXPECT_EQ(TOVU::QpShaderAtomicSetPipeline(nullptr), nullptr);
}

TEST_F(ShaderPluginTest, SkinnedAtomicsTakeTheSkinPipelinesWithTheFrameworksLightCallback) {
    QxPipeline* generic = QpSkinGetXboxPipeline(qpSKINXBOXPIPELINEGENERIC);
    QxPipeline* matFX = QpSkinGetXboxPipeline(qpSKINXBOXPIPELINEMATFX);
    ASSERT_NE(generic, nullptr);
    ASSERT_NE(matFX, nullptr);
    for (QxPipeline* pipeline : {generic, matFX})
        EXPECT_EQ(QxXboxSkinAllInOneGetEnumerateLightsCallBack(QxPipelineFindNodeByIndex(pipeline, 0)),
                  &SkinGenericEnumerateLightsCallBack);
    QpAtomic* atomic = Atomic({Material()});
    const QvMatrix identity = {{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    // The skin is made for exactly as many vertices as the geometry has, with a single identity
    // bone matrix.
    QpSkin* skin = test::MakeSkin(uint32_t(QpGeometryGetNumVertices(QpAtomicGetGeometry(atomic))), {identity});
    QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), skin);
    // One atomic serves both passes, so the pass without effects has to come first: nothing here
    // turns them off again.
    for (const bool effects : {false, true}) {
        if (effects) QpMatFXAtomicEnableEffects(atomic);
        // Starts each pass from a pipeline that is wrong for it, so the right one can't be left
        // over from before.
        QpAtomicSetPipeline(atomic, TOVU::QpShaderGetLightmapAtomicPipeline());
        EXPECT_EQ(TOVU::QpShaderAtomicSetPipeline(atomic), atomic);
        EXPECT_EQ(PipelineOf(atomic), effects ? matFX : generic) << effects;
        EXPECT_EQ(QpSkinAtomicGetType(atomic), effects ? qpSKINTYPEMATFX : qpSKINTYPEGENERIC);
        EXPECT_EQ(QpAtomicGetRenderCallBack(atomic), &DisplayListAtomicRenderCallBack);
    }
    // The skin is taken off the geometry before it is destroyed, so the geometry is not left
    // pointing at freed memory.
    QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), nullptr);
    QpSkinDestroy(skin);
}

TEST_F(ShaderPluginTest, TheGenericPipelineIsOneAllInOneNodeDrawnByTheDispatch) {
    QxPipeline* generic = TOVU::QpShaderGetGenericPipeline();
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->pluginId, SHADER_PLUGIN_ID);
    // The node is looked up by the name in its own definition, so the test follows a change of
    // that name.
    QxPipelineNode* node =
        QxPipelineFindNodeByName(generic, QxNodeDefinitionGetXboxAtomicAllInOne()->name, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(QxXboxAllInOneGetRenderCallBack(node), &MaterialRenderDispatchCallBack);
}

// Without the device fixture's camera, which a close would free.
class ShaderReopenTest : public test::WorldEngineTest {
protected:
    // The plug-ins are attached here once. The test closes and reopens the engine without
    // attaching them again, so the attachments have to survive a close.
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUMaterialPluginAttach());
        ASSERT_TRUE(TOVU::QpShaderPluginAttach());
        ASSERT_TRUE(TOVU::QpLtMap2PluginAttach());
    }
    test::RecordingAssertHandler asserts;
};

// Stop comes before close and open before start. Both pipelines must be gone after the close, not
// left as stale pointers, and be made anew by the reopen. The engine ends the test started, as it
// began it.
TEST_F(ShaderReopenTest, CloseAndReopenRebuildTheGenericPipelineOnce) {
    const QvEngineOpenArgs args = {0};
    QvEngineStop();
    QvEngineClose();
    EXPECT_EQ(TOVU::QpShaderGetGenericPipeline(), nullptr);
    EXPECT_EQ(TOVU::QpShaderGetLightmapAtomicPipeline(), nullptr);
    ASSERT_TRUE(QvEngineOpen(&args));
    ASSERT_TRUE(QvEngineStart());
    EXPECT_NE(TOVU::QpShaderGetGenericPipeline(), nullptr);
    EXPECT_NE(TOVU::QpShaderGetLightmapAtomicPipeline(), nullptr);
    // Nothing reported on either side; the fixture's leak check sees what
    // a close left behind or freed twice.
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ShaderPluginTest, TheStandardListHasFifteenLayersWithTheirSortOrders) {
    TOVU::QpDisplayList* list = TOVU::QpShaderCreateDisplayList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->numLayers, 15u);
    // Indexed by layer: layer 1 has order 0, layer 3 has order 2, and the last, layer 14, keeps
    // its elements as they were added.
    const uint32_t orders[15] = {1, 0, 1, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, TOVU::QpDisplayListSortAsAdded};
    for (uint32_t layer = 0; layer < 15; ++layer) EXPECT_EQ(list->pLayers[layer].sortOrder, orders[layer]) << layer;
    // This list was never put on a camera, so the test destroys it itself.
    TOVU::QpDisplayListDestroy(list);
}

// The list belongs to the camera: the test never destroys it, and `list` must not be used after
// CameraHelper::Destroy.
TEST_F(ShaderPluginTest, CreatedCamerasCarryTheStandardListUntilDestroyed) {
    QvCamera* made = QVS::CameraHelper::Create(64, 64, 16);
    ASSERT_NE(made, nullptr);
    TOVU::QpDisplayList* list = QpDisplayListFromCamera(made);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numLayers, 15u);
    // An atomic rendered for the camera waits on layer 1 until executed.
    QpAtomic* atomic = Atomic({Material()});
    // Also stores the display-list callback on the atomic, which is what the drawing below calls.
    TOVU::QpShaderAtomicSetPipeline(atomic);
    QvCamera* previous = camera;
    // The fixture's camera member stands for the new camera while drawing. It is put back before
    // that camera is destroyed, so the fixture is not left holding a dead pointer.
    camera = made;
    ASSERT_NE(QvCameraBeginUpdate(made), nullptr);
    QpAtomicGetRenderCallBack(atomic)(atomic);
    QvCameraEndUpdate(made);
    camera = previous;
    // The element is still there after the update ended: ending an update does not execute or
    // empty the list.
    EXPECT_EQ(list->pLayers[1].elements.size(), 1u);
    EXPECT_TRUE(QVS::CameraHelper::Destroy(made));
}

}  // namespace
