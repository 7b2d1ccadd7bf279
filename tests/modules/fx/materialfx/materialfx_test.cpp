/*
 * Drives the material effect entities over one clump of four materials and checks what they leave
 * in those materials. The fixture registers the clump as a resource, and Place sends a packet that
 * creates an entity on it. The entity's clone shares its materials with the resource, so the tests
 * can read an effect's results through the fixture's own clump. Render messages move the effects
 * forward, while a recording callback stands in for drawing and notes the state of each material.
 * Entities have to go before the clump, textures and world they work on. The last test checks a
 * growing buffer on its own, without the fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "modules/fx/materialfx/matfx.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "modules/fx/materialfx/modulateddualtexture.h"
#include "modules/fx/materialfx/uvanimentity.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "framework/toolkits/time/gametime.h"
#include "vandre/tool/anim/qzanimkeyframes.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace {

// One geometry of four materials: none, bump, environment, dual texture.
enum : int32_t { NONE, BUMP, ENV, DUAL, MATERIALS };
// Indexed by the enum above, so the two must keep the same order. The same values come back from
// QpMatFXMaterialGetEffects, where 0 means no effect.
constexpr uint32_t kEffects[MATERIALS] = {0, 1, 2, 4};

// What each draw of an atomic saw of its materials.
struct DrawnMaterial {
    QvTexture* texture;
    uint32_t effects;
    uint8_t alpha;
};
// A global, because a render callback is a plain function that receives nothing but the atomic.
// The outer index is the draw, the inner one the material; SetUp clears it so that each test
// counts its draws from zero.
std::vector<std::vector<DrawnMaterial>> g_draws;

// Copies the values at the moment of the draw, since the dual texture callback restores its
// materials before it returns and a later look would show nothing of the passes. Nothing is
// rendered.
QpAtomic* RecordingDraw(QpAtomic* atomic) {
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    std::vector<DrawnMaterial> seen;
    for (int32_t i = 0; i < QpGeometryGetNumMaterials(geometry); ++i) {
        const QpMaterial* m = QpGeometryGetMaterial(geometry, i);
        seen.push_back({QpMaterialGetTexture(m), QpMatFXMaterialGetEffects(m), QpMaterialGetColor(m)->alpha});
    }
    g_draws.push_back(seen);
    return atomic;
}

class MaterialFXTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpUVAnimPluginAttach());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("MatFX", CreateFromPacket<MatFX>, sizeof(MatFX));
        CClassFactory::Register("UvAnimEntity", CreateFromPacket<UvAnimEntity>, sizeof(UvAnimEntity));
        CClassFactory::Register("ModulatedDualTexture", CreateFromPacket<ModulatedDualTexture>,
                                sizeof(ModulatedDualTexture));
        // The helper may already be open, and then it isn't this fixture's to close. The flag
        // makes TearDown close it only if it was opened here.
        if (!QVS::ClumpHelper::IsOpen()) {
            QVS::ClumpHelper::Open();
            openedHelper = true;
        }
        world = models::BspWorld(models::BspWorldSpec{});
        CLevel::SetActiveWorld(world);
        clump = models::LargeClump(1, 8, MATERIALS);
        ASSERT_NE(clump, nullptr);
        // One texture per material and one more, textures[MATERIALS], as the second texture of the
        // dual material. They have no raster; the tests just compare the pointers.
        for (QvTexture*& t : textures) t = QvTextureCreate(nullptr);
        const QpGeometry* geometry = Geometry(clump);
        for (int32_t i = 0; i < MATERIALS; ++i) {
            QpMaterial* m = QpGeometryGetMaterial(geometry, i);
            QpMaterialSetTexture(m, textures[i]);
            // The effect is chosen before the dual set-up below, which fills in the data of that
            // effect. Its blend modes 5 and 6 are read back later to prove that the set-up
            // survives a draw.
            QpMatFXMaterialSetEffects(m, kEffects[i]);
        }
        QpMatFXMaterialSetupDualTexture(QpGeometryGetMaterial(geometry, DUAL), textures[MATERIALS], 5, 6);
        // This must happen before any entity is placed: ModulatedDualTexture takes over the
        // atomic's callback and keeps the one it finds, here RecordingDraw, as the default for its
        // own passes.
        materialfx::ForEachAtomic(
            clump, [](QpAtomic* atomic, void*) { QpAtomicSetRenderCallBack(atomic, RecordingDraw); }, nullptr);
        records.push_back(CResourceManager::Add("r", &resource, "qvID_CLUMP", clump, 0));
        g_draws.clear();
    }
    void TearDown() override {
        // Tests that delete their entities themselves clear this list, so that no id is deleted
        // twice.
        for (const Guid& id : made) sim->DeleteAttributeHandlers(id);
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        for (CResource* r : records) delete r;
        CLevel::SetActiveWorld(nullptr);
        // The clump and world may still be null if SetUp stopped at a failed ASSERT. The clump
        // goes before the textures its materials use.
        if (clump != nullptr) QpClumpDestroy(clump);
        for (QvTexture* t : textures) QvTextureDestroy(t);
        if (world != nullptr) QpWorldDestroy(world);
        if (openedHelper) QVS::ClumpHelper::Close();
        test::SimManagerTest::TearDown();
    }
    // Builds an entity on the shared clump, with a second resource if one is given, sent as a
    // further command 0 in the same section. The class section is left out when there are no
    // commands, so the entity keeps its defaults. The id is noted for TearDown even if creation
    // fails. The result is null when the entity is absent or of another class.
    template <class T>
    T* Place(const char* className, uint32_t n, void (*commands)(test::AttributePacketBuilder&) = nullptr,
             const Guid* second = nullptr) {
        const std::vector<uint8_t> guid = test::GuidBytes(resource);
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xFE, 0, 0, n));
        b.Section("CSystemCommands").Command(0, guid.data(), 16);
        const std::vector<uint8_t> secondGuid = second != nullptr ? test::GuidBytes(*second) : std::vector<uint8_t>{};
        if (second != nullptr) b.Command(0, secondGuid.data(), 16);
        if (commands != nullptr) {
            b.Section(className);
            commands(b);
        }
        Create(b);
        made.push_back(Guid(0xFE, 0, 0, n));
        return dynamic_cast<T*>(sim->FindEntity(Guid(0xFE, 0, 0, n), nullptr));
    }
    // Each atomic visited overwrites the result, so this gives the geometry of the last one, or
    // null for a clump without atomics. The lambda captures nothing, as it must convert to a plain
    // function pointer; the result goes out through the void pointer.
    static QpGeometry* Geometry(QpClump* c) {
        QpGeometry* g = nullptr;
        materialfx::ForEachAtomic(
            c, [](QpAtomic* a, void* out) { *static_cast<QpGeometry**>(out) = QpAtomicGetGeometry(a); }, &g);
        return g;
    }
    static QpMaterial* Material(QpClump* c, int32_t i) { return QpGeometryGetMaterial(Geometry(c), i); }

    QpWorld* world = nullptr;
    QpClump* clump = nullptr;
    QvTexture* textures[MATERIALS + 1] = {};
    const Guid resource{1, 0, 0, 0x3A};
    std::vector<Guid> made;
    std::vector<CResource*> records;
    bool openedHelper = false;
    test::RecordingAssertHandler asserts;
};

TEST_F(MaterialFXTest, MatFXEnvironmentFrameFollowsItsMode) {
    MatFX* fx = Place<MatFX>("MatFX", 1);
    ASSERT_NE(fx, nullptr) << reports.Text();
    ASSERT_NE(fx->GetClump(), nullptr);
    EXPECT_EQ(fx->mode, MatFX::MODE_FOLLOW_CAMERA);
    QvFrame* environment = fx->GetEnvironmentFrame();
    // The clone shares the resource's materials.
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(Material(clump, ENV)), environment);
    // No bump light in the level: the bump frame stays unset.
    EXPECT_EQ(QpMatFXMaterialGetBumpMapFrame(Material(clump, BUMP)), nullptr);

    QvCamera* camera = QvCameraCreate();
    QvFrame* cameraFrame = QvFrameCreate();
    QvCameraSetFrame(camera, cameraFrame);
    // Three different coordinates, so that a swapped axis would not pass the check of y = 4.
    const QvV3d at = {3.0f, 4.0f, 5.0f};
    QvFrameTranslate(cameraFrame, &at, qvCOMBINE_REPLACE);
    fx->HandleEvents(CMsg(iMsgDoRender, camera));
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(environment)->pos.y, 4.0f);

    // Another mode leaves the frame where it is; mode 0 puts it back.
    struct Mode {
        int32_t mode;
        float y;
    };
    // The order counts: mode 5 comes first, while the frame still holds the 4 from following the
    // camera, and shows that nothing moves it. MODE_FIXED then has something to reset to 0.
    for (const Mode m : {Mode{5, 4.0f}, Mode{MatFX::MODE_FIXED, 0.0f}}) {
        fx->mode = m.mode;
        fx->HandleEvents(CMsg(iMsgDoRender, camera));
        EXPECT_FLOAT_EQ(QvFrameGetMatrix(environment)->pos.y, m.y) << m.mode;
    }
    // The frame is detached before it is destroyed, so the camera doesn't go on pointing to it.
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(cameraFrame);
    QvCameraDestroy(camera);

    // The materials stay with the resource; the destroyed frame leaves them.
    sim->DeleteAttributeHandlers(Guid(0xFE, 0, 0, 1));
    made.clear();
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(Material(clump, ENV)), nullptr);
}

TEST_F(MaterialFXTest, DualTextureBlendRunsUpAndDownIntoTheAlpha) {
    auto* fx = Place<ModulatedDualTexture>("ModulatedDualTexture", 2);
    ASSERT_NE(fx, nullptr) << reports.Text();
    EXPECT_EQ(ModulatedDualTexture::GetDefaultRenderCallBack(), RecordingDraw);
    EXPECT_EQ(QpMaterialGetColor(Material(clump, DUAL))->alpha, 25);  // 0.1 x 255, truncated
    int messages = 0;
    // The blend starts at 0.1 and rises by 0.01 per message, so 1.0 takes (1.0 - 0.1) / 0.01 = 90
    // messages, give or take one for float rounding. The cap of 200 ends the loop if the blend
    // never arrives.
    while (fx->GetBlend() < 1.0f && messages < 200) {
        fx->HandleEvents(CMsg(iMsgDoRender, static_cast<QvCamera*>(nullptr)));
        ++messages;
    }
    EXPECT_NEAR(messages, 90, 1);
    EXPECT_FLOAT_EQ(fx->GetStep(), -0.01f);
    EXPECT_EQ(QpMaterialGetColor(Material(clump, DUAL))->alpha, 255);
    EXPECT_EQ(QpMaterialGetColor(Material(clump, NONE))->alpha, 255) << "only dual materials take the blend";
    // The count runs on from the first loop, so the cap of 400 leaves about 310 messages for a way
    // down that needs around 100. At the bottom the step has to turn positive again.
    while (fx->GetBlend() > 0.0f && messages < 400) {
        fx->HandleEvents(CMsg(iMsgDoRender, static_cast<QvCamera*>(nullptr)));
        ++messages;
    }
    EXPECT_FLOAT_EQ(fx->GetStep(), 0.01f);
    EXPECT_EQ(QpMaterialGetColor(Material(clump, DUAL))->alpha, 0);
}

TEST_F(MaterialFXTest, DualTextureDrawsTwiceAndPutsEveryMaterialBack) {
    auto* fx = Place<ModulatedDualTexture>("ModulatedDualTexture", 3);
    ASSERT_NE(fx, nullptr) << reports.Text();
    QpAtomic* atomic = nullptr;
    materialfx::ForEachAtomic(fx->GetClump(), [](QpAtomic* a, void* out) { *static_cast<QpAtomic**>(out) = a; },
                              &atomic);
    ASSERT_EQ(QpAtomicGetRenderCallBack(atomic), ModulatedDualTextureRenderCallBack);
    // Taken before the draw, because swapping textures on a material changes reference counts; an
    // equal count afterwards shows that each one taken was given back.
    const int32_t references = textures[DUAL]->refCount;
    ModulatedDualTextureRenderCallBack(atomic);
    ASSERT_EQ(g_draws.size(), 2u);
    // First pass: the first texture opaque, the effect off.
    EXPECT_EQ(g_draws[0][DUAL].texture, textures[DUAL]);
    EXPECT_EQ(g_draws[0][DUAL].effects, 0u);
    EXPECT_EQ(g_draws[0][DUAL].alpha, 255);
    EXPECT_EQ(g_draws[0][NONE].alpha, 255);
    // Second pass: the second texture at the blend's alpha; the others clear.
    EXPECT_EQ(g_draws[1][DUAL].texture, textures[MATERIALS]);
    // No render message has been sent, so the blend is still at its initial 0.1, and 0.1 x 255
    // cuts to 25. The other materials get alpha 0 because the first pass has already drawn them.
    EXPECT_EQ(g_draws[1][DUAL].alpha, 25);
    EXPECT_EQ(g_draws[1][NONE].alpha, 0);
    EXPECT_EQ(g_draws[1][ENV].effects, 2u);
    // Everything back, the dual set-up included, and no reference lost.
    const QpMaterial* dual = Material(clump, DUAL);
    EXPECT_EQ(QpMaterialGetTexture(dual), textures[DUAL]);
    EXPECT_EQ(QpMatFXMaterialGetEffects(dual), 4u);
    EXPECT_EQ(QpMatFXMaterialGetDualTexture(dual), textures[MATERIALS]);
    uint32_t src = 0, dest = 0;
    QpMatFXMaterialGetDualBlendModes(dual, &src, &dest);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dest, 6u);
    EXPECT_EQ(QpMaterialGetColor(Material(clump, NONE))->alpha, 255);
    EXPECT_EQ(textures[DUAL]->refCount, references);
    EXPECT_NE(QpGeometryGetFlags(Geometry(clump)) & qpGEOMETRYMATERIALCOLOR, 0u);
}

// A one-node animation of two linear keys over a second.
QpUVAnim* OneNodeAnim(const char* name) {
    // The animation's one node drives UV channel 0.
    const uint32_t map[1] = {0};
    QpUVAnim* anim = QpUVAnimCreate(name, 1, 2, 1.0f, map, qpUVANIMLINEARKEYFRAMES);
    if (anim == nullptr) return nullptr;
    auto* a = reinterpret_cast<QpUVAnimKeyFrame*>(qzanim::KeyFrame(anim, 0));
    auto* b = reinterpret_cast<QpUVAnimKeyFrame*>(qzanim::KeyFrame(anim, 1));
    *a = {};
    *b = {};
    // The zeroing above leaves the remaining values at 0 and the first key at time 0 with no
    // predecessor. With linear keys, a quarter of a second in, u has moved by 0.25.
    a->data.values[0] = b->data.values[0] = 1.0f;  // identity scale
    a->data.values[3] = b->data.values[3] = 1.0f;
    b->data.values[4] = 1.0f;  // u moves by one over the second
    // The second key has to name the one before it in the same node, since the keys between which
    // to interpolate are found through this link.
    b->prevFrame = a;
    b->time = 1.0f;
    return anim;
}

TEST_F(MaterialFXTest, UvAnimationTakesTheFirstFreeSlotAndLeavesWithTheEntity) {
    QpUVAnim* own = OneNodeAnim("own");
    QpUVAnim* added = OneNodeAnim("added");
    ASSERT_NE(own, nullptr);
    QpMaterial* animated = Material(clump, NONE);
    // Slot 0 is taken by the material's own animation, so the first slot open to an entity is 1.
    // Only this material has one.
    ASSERT_NE(QpMaterialSetUVAnim(animated, own, 0), nullptr);
    QzDict* dict = QzDictSchemaCreateDict(QpUVAnimGetDictSchema());
    ASSERT_NE(QzDictAddEntry(dict, added), nullptr);
    const Guid dictId(1, 0, 0, 0x3B);
    records.push_back(CResourceManager::Add("d", &dictId, "UVA", dict, 0));

    auto* first = Place<UvAnimEntity>("UvAnimEntity", 4, nullptr, &dictId);
    ASSERT_NE(first, nullptr) << reports.Text();
    auto* second = Place<UvAnimEntity>("UvAnimEntity", 5, nullptr, &dictId);
    ASSERT_NE(second, nullptr);
    // Shared materials: both entities add it, in slots 1 and 2; a material
    // without an animation of its own gets none.
    QzAnimInterpolator* slot1 = QpMaterialUVAnimGetInterpolator(animated, 1);
    ASSERT_NE(slot1, nullptr);
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(slot1), added);
    EXPECT_NE(QpMaterialUVAnimGetInterpolator(animated, 2), nullptr);
    EXPECT_FALSE(QpMaterialUVAnimExists(Material(clump, BUMP)));

    // Each render message advances by the game's frame time.
    g_gameTime.gameDeltaSeconds = 0.25f;
    first->HandleEvents(CMsg(iMsgDoRender, static_cast<QvCamera*>(nullptr)));
    first->HandleEvents(CMsg(iMsgDoRender, static_cast<QvCamera*>(nullptr)));
    // Two messages of 0.25 seconds make 0.5. Only the first entity gets them, so only its
    // interpolator in slot 1 is looked at.
    EXPECT_FLOAT_EQ(slot1->currentTime, 0.5f);
    // The game time is global and would otherwise carry this step into later tests.
    g_gameTime.gameDeltaSeconds = 0.0f;

    // A full material is reported and skipped.
    for (int32_t slot = 3; slot < 8; ++slot) ASSERT_NE(QpMaterialSetUVAnim(animated, own, slot), nullptr);
    asserts.reports.clear();
    Place<UvAnimEntity>("UvAnimEntity", 6, nullptr, &dictId);
    // A report is expected exactly in builds that report checks; in the others the list must stay
    // empty.
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_STREQ(asserts.reports.back().message.c_str(), "Too many UV animations attached to material");
    }

    // Going, an entity takes out only what it added.
    sim->DeleteAttributeHandlers(Guid(0xFE, 0, 0, 4));
    EXPECT_EQ(QpMaterialUVAnimGetInterpolator(animated, 1), nullptr);
    EXPECT_NE(QpMaterialUVAnimGetInterpolator(animated, 2), nullptr);
    EXPECT_NE(QpMaterialUVAnimGetInterpolator(animated, 0), nullptr);
    sim->DeleteAttributeHandlers(Guid(0xFE, 0, 0, 5));
    // This entity found no slot and so added nothing; deleting it must not disturb the animations
    // of others.
    sim->DeleteAttributeHandlers(Guid(0xFE, 0, 0, 6));
    made.clear();
    EXPECT_EQ(QpMaterialUVAnimGetInterpolator(animated, 2), nullptr);
    QzDictDestroy(dict);
    QpUVAnimDestroy(added);
    QpUVAnimDestroy(own);
}

TEST(MatFXStaticBuffer, GrowsUntilTheRecordFits) {
    // At(0) already doubles the capacity from 1 to 2, so the buffer keeps more room than the index
    // strictly needs. For record 5 it goes from 2 to 4, which holds records 0 to 3, and on to 8. A
    // negative index gives null.
    MatFXStaticBuffer buffer;
    EXPECT_EQ(buffer.GetCapacity(), 1);
    ASSERT_NE(buffer.At(0), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 2);
    // Doubling once would leave record 5 outside the array.
    ASSERT_NE(buffer.At(5), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 8);
    EXPECT_EQ(buffer.At(-1), nullptr);
}

}  // namespace
