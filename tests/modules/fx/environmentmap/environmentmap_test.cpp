// Environment maps: the frame of each mode, the spin and its
// orthonormalisation, the counted material list and what the materials get
// back when an entity goes; the reflection's texture, grab and preview on
// the software device, with a golden.
#include "modules/fx/environmentmap/environmentmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "platform/gfx/d3d.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace {

using namespace platform::gfx;

// One geometry of three materials: none, environment, bump and environment.
enum : int32_t { PLAIN, ENV, BUMP_ENV, MATERIALS };
// Indexed by the enum above, whose values are also the material indices in the geometry, so the
// order of both must agree.
constexpr uint32_t kEffects[MATERIALS] = {0, 2, 3};

float Length(const QvV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Gives each test an active world and a clump of three materials, both registered as resources so
// that an entity's packet can name them by Guid. Only the ENV material starts with an environment
// texture; BUMP_ENV has none, and the reflection test relies on that difference.
class EnvironmentMapTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
        ASSERT_TRUE(CMaterialEvent::PluginAttach());
        ASSERT_TRUE(CSystemCommands::PluginAttach());
        ASSERT_TRUE(CEventHandler::PluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("EnvMapEntity", CreateFromPacket<EnvMapEntity>, sizeof(EnvMapEntity));
        CClassFactory::Register("ReflectEnvMapEntity", CreateFromPacket<ReflectEnvMapEntity>,
                                sizeof(ReflectEnvMapEntity));
        // The helper may already be open. The flag records that this fixture opened it, so that
        // TearDown closes only what was opened here.
        if (!QVS::ClumpHelper::IsOpen()) {
            QVS::ClumpHelper::Open();
            openedHelper = true;
        }
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        CLevel::SetActiveWorld(world);
        clump = models::LargeClump(1, 8, MATERIALS);
        ASSERT_NE(clump, nullptr);
        // Created from null, which is enough because the tests compare only its pointer and its
        // reference count.
        previous = QvTextureCreate(nullptr);
        for (int32_t i = 0; i < MATERIALS; ++i) QpMatFXMaterialSetEffects(Material(clump, i), kEffects[i]);
        QpMatFXMaterialSetEnvMapTexture(Material(clump, ENV), previous);
        records.push_back(CResourceManager::Add("model", &model, "qvID_CLUMP", clump, 0));
        records.push_back(CResourceManager::Add("level", &level, "qvID_WORLD", world, 0));
    }
    void TearDown() override {
        // Entities go first: removing one hands frames and textures back to its materials, so the
        // clump, the world and the previous texture must still exist. The resource records go
        // next, before the objects they name, and the active world is cleared before that world is
        // destroyed.
        sim->DeleteAllEntities();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        for (CResource* r : records) delete r;
        CLevel::SetActiveWorld(nullptr);
        if (clump != nullptr) QpClumpDestroy(clump);
        if (previous != nullptr) QvTextureDestroy(previous);
        if (world != nullptr) QpWorldDestroy(world);
        ReleaseDefaultEnvFrame();  // the engine goes with the test
        if (openedHelper) QVS::ClumpHelper::Close();
        test::SimManagerTest::TearDown();
    }

    // An entity naming the given resources, with its class's commands.
    template <class T>
    T* Place(const char* className, uint32_t n, std::vector<Guid> resources,
             void (*commands)(test::AttributePacketBuilder&) = nullptr, const char* section = nullptr) {
        test::AttributePacketBuilder b;
        // n is the last word of the instance Guid. Remove builds the same Guid from it, so n must
        // differ between entities that live at the same time.
        b.Create(className).Instance(Guid(0xE7, 0, 0, n));
        // Keeps the bytes of every Guid alive until Create has run, since Command is given bare
        // pointers into these vectors.
        std::vector<std::vector<uint8_t>> guids;
        for (const Guid& id : resources) guids.push_back(test::GuidBytes(id));
        if (!guids.empty()) b.Section("CSystemCommands");
        for (const std::vector<uint8_t>& g : guids) b.Command(0, g.data(), 16);
        if (commands != nullptr) {
            b.Section(section != nullptr ? section : "EnvironmentMap");
            commands(b);
        }
        Create(b);
        // Null both when no entity was created and when it is of another class, so callers assert
        // on the result before using it.
        return dynamic_cast<T*>(sim->FindEntity(Guid(0xE7, 0, 0, n), nullptr));
    }
    void Remove(uint32_t n) { sim->DeleteAttributeHandlers(Guid(0xE7, 0, 0, n)); }

    // The callback overwrites g for each atomic, so the last one's geometry is used. The clump
    // must hold at least one atomic, or g is still null when the material is asked for.
    static QpMaterial* Material(QpClump* c, int32_t i) {
        QpGeometry* g = nullptr;
        materialfx::ForEachAtomic(
            c, [](QpAtomic* a, void* out) { *static_cast<QpGeometry**>(out) = QpAtomicGetGeometry(a); }, &g);
        return QpGeometryGetMaterial(g, i);
    }
    // Each visit overwrites the result, so this is the last material visited, or null if the world
    // has none.
    QpMaterial* WorldMaterial() {
        QpMaterial* found = nullptr;
        QpWorldForAllMaterials(
            world,
            [](QpMaterial* m, void* out) {
                *static_cast<QpMaterial**>(out) = m;
                return m;
            },
            &found);
        return found;
    }

    test::Image Screen() {
        D3DSurface* back = nullptr;
        EXPECT_EQ(D3DDevice_GetBackBuffer(0, &back), D3D_OK);
        test::Image image = test::CaptureSurface(back);
        // GetBackBuffer hands out a reference, which is given back once the pixels have been
        // captured.
        D3DResource_Release(back);
        return image;
    }
    // Pixels lie row by row: on a 640-wide image, (545, 20) is index 20 * 640 + 545 = 13345. The
    // mask drops the alpha byte, so expected colours are written as six digits.
    static uint32_t At(const test::Image& image, uint32_t x, uint32_t y) {
        return image.pixels[size_t{y} * image.width + x] & 0xFFFFFFu;
    }
    // Four coloured quarters on the back buffer.
    static void Quarters() {
        // The rectangles meet at x = 320 and y = 240 without overlapping and together cover 640 by
        // 480, so a sampled colour tells which quarter it came from.
        const struct {
            RECT rect;
            uint32_t colour;
        } blocks[] = {
            {{0, 0, 320, 240}, 0xFFC02020u},
            {{320, 0, 640, 240}, 0xFF20C020u},
            {{0, 240, 320, 480}, 0xFF2020C0u},
            {{320, 240, 640, 480}, 0xFFC0C0C0u},
        };
        for (const auto& block : blocks) D3DDevice_Clear(1, &block.rect, 0xF0, block.colour, 1.0f, 0);
    }

    QpWorld* world = nullptr;
    QpClump* clump = nullptr;
    QvTexture* previous = nullptr;
    const Guid model{1, 0, 0, 0x4E};
    const Guid level{1, 0, 0, 0x4F};
    std::vector<CResource*> records;
    bool openedHelper = false;
};

TEST_F(EnvironmentMapTest, EachModePreparesAndMovesTheFrame) {
    QvCamera* camera = QvCameraCreate();
    QvFrame* cameraFrame = QvFrameCreate();
    QvCameraSetFrame(camera, cameraFrame);
    // Three different non-zero coordinates. A frame that follows the camera shows y = 4, while one
    // that ignores it stays at 0.
    const QvV3d at = {3.0f, 4.0f, 5.0f};
    QvFrameTranslate(cameraFrame, &at, qvCOMBINE_REPLACE);

    // One row for each mode and scale. rightLength is the expected length of the frame's x axis:
    // the scale itself where the mode applies it, and 1 where the identity is left alone.
    struct Case {
        const char* what;
        int32_t mode;
        float scale;
        float rightLength, posY;
    };
    // Scale 0 collapses the x and y axes in modes 1 to 3.
    const Case cases[] = {
        {"mode 0 is the identity", 0, 0.0f, 1.0f, 0.0f},
        {"mode 1 follows the camera", 1, 2.0f, 2.0f, 4.0f},
        {"mode 1 without a scale", 1, 0.0f, 0.0f, 4.0f},
        {"mode 3 is fixed and scaled", 3, 0.5f, 0.5f, 0.0f},
        {"mode 3 without a scale", 3, 0.0f, 0.0f, 0.0f},
        {"another mode leaves the identity", 7, 3.0f, 1.0f, 0.0f},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        EnvMapEntity* map = Place<EnvMapEntity>("EnvMapEntity", ++n, {});
        ASSERT_NE(map, nullptr) << c.what;
        map->mode = c.mode;
        map->scale = c.scale;
        // Set for every case, although only the oriented mode is checked for the turn.
        map->orientation[2] = 90.0f;
        // The fields are written directly and not through a packet, so ApplyMode has to run after
        // them. The camera comes only with the render message, so a mode that follows it gets its
        // position there.
        map->ApplyMode();
        map->HandleEvents(CMsg(iMsgDoRender, camera));
        QvMatrix* m = QvFrameGetMatrix(map->GetEnvFrame());
        // The engine's rotations are accurate to about 1e-4.
        EXPECT_NEAR(Length(m->right), c.rightLength, 1e-3f) << c.what;
        EXPECT_NEAR(m->pos.y, c.posY, 1e-5f) << c.what;
        if (c.mode == EnvironmentMap::MODE_ORIENTED && c.scale > 0.0f) {
            // Turned 90 degrees about z, the x axis (1, 0, 0) becomes (0, 1, 0), so its whole
            // length, the scale, lands in right.y.
            EXPECT_NEAR(m->right.y, c.scale, 1e-3f) << "turned 90 degrees about z";
        }
        Remove(n);
    }
    // The camera lets go of the frame before either is destroyed, so neither is left pointing at
    // the other.
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(cameraFrame);
    QvCameraDestroy(camera);
}

TEST_F(EnvironmentMapTest, ASpinTurnsADegreeAMessageAndIsOrthonormalisedEvery129th) {
    EnvMapEntity* map = Place<EnvMapEntity>("EnvMapEntity", 1, {}, [](test::AttributePacketBuilder& b) {
        // CMD_SpinX + 2 addresses the z component. A spin about z stays in the xy plane, so its
        // angle can be read from right.x and right.y alone.
        b.U32(EnvironmentMap::CMD_Mode, EnvironmentMap::MODE_SPIN).F32(EnvironmentMap::CMD_SpinX + 2, 1.0f);
        b.F32(EnvironmentMap::CMD_Scale, 1.0f);
    });
    ASSERT_NE(map, nullptr);
    QvMatrix* m = QvFrameGetMatrix(map->GetEnvFrame());
    // No camera is needed here, because this mode turns the frame by its own spin.
    const CMsg render(iMsgDoRender, static_cast<QvCamera*>(nullptr));
    map->HandleEvents(render);
    EXPECT_NEAR(std::atan2(m->right.y, m->right.x) * 180.0 / M_PI, 1.0, 1e-3);
    EXPECT_EQ(map->GetRenderCounter(), 1);
    // Starts at 1 because one message has already been handled: 127 more bring the counter to 128,
    // and the next one resets it to 0.
    for (int i = 1; i < 128; ++i) map->HandleEvents(render);
    EXPECT_EQ(map->GetRenderCounter(), 128);
    map->HandleEvents(render);
    EXPECT_EQ(map->GetRenderCounter(), 0) << "the 129th message orthonormalises";
    // 129 degrees is still below 180, where atan2 would wrap to negative values. The tolerance is
    // wider than after the first message because the error of 129 rotations adds up.
    EXPECT_NEAR(std::atan2(m->right.y, m->right.x) * 180.0 / M_PI, 129.0, 0.05);
    EXPECT_NEAR(Length(m->right), 1.0f, 1e-5f);
    EXPECT_NEAR(Length(m->up), 1.0f, 1e-5f);
    // A dot product near zero means that the axes are perpendicular; with the two unit lengths
    // above, this shows the matrix orthonormalised.
    EXPECT_NEAR(m->right.x * m->up.x + m->right.y * m->up.y + m->right.z * m->up.z, 0.0f, 1e-5f);
}

TEST_F(EnvironmentMapTest, TheMaterialListCountsUsesAndHandsBackTheDefaultFrame) {
    // The model twice and the level's world: the env-mapped materials get the frame.
    QpMatFXMaterialSetEffects(WorldMaterial(), 2);
    // The world's material must have its effect before the entity is created, because a material
    // without environment mapping is passed over, as the PLAIN one shows below.
    EnvMapEntity* map = Place<EnvMapEntity>("EnvMapEntity", 1, {model, model, level});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetClump(), nullptr) << "the first resource is the model";
    QvFrame* frame = map->GetEnvFrame();
    for (QpMaterial* m : {Material(clump, ENV), Material(clump, BUMP_ENV), WorldMaterial()}) {
        EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(m), frame);
        EXPECT_EQ(CMaterialEvent::GetMaterialEvent(m), map);
    }
    // The model was named twice and the level once, which gives 2 and 1. The plain material was
    // never listed, so it counts 0.
    EXPECT_EQ(map->GetMaterialCount(Material(clump, ENV)), 2u);
    EXPECT_EQ(map->GetMaterialCount(WorldMaterial()), 1u);
    EXPECT_EQ(map->GetMaterialCount(Material(clump, PLAIN)), 0u);
    EXPECT_EQ(CMaterialEvent::GetMaterialEvent(Material(clump, PLAIN)), nullptr);

    // A listed material destroyed leaves the list, whatever its count.
    QpMaterial* lone = QpMaterialCreate();
    QpMatFXMaterialSetEffects(lone, 2);
    map->SetUpClump(clump, frame);
    QpAtomic* atomic = models::StandaloneAtomic();
    ASSERT_NE(atomic, nullptr);
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpMatFXMaterialSetEffects(QpGeometryGetMaterial(geometry, 0), 2);
    // Set up twice so that the count stands at 2. The destruction below must then drop the entry
    // in one go, not merely lower the count by one.
    map->SetUpAtomic(atomic, frame);
    map->SetUpAtomic(atomic, frame);
    QpMaterial* standalone = QpGeometryGetMaterial(geometry, 0);
    EXPECT_EQ(map->GetMaterialCount(standalone), 2u);
    QpAtomicDestroy(atomic);
    // The material went with its atomic, so the pointer serves here only as a key to look up and
    // must not be dereferenced.
    EXPECT_EQ(map->GetMaterialCount(standalone), 0u);
    QpMaterialDestroy(lone);

    // Gone: the default frame and no owner, on the materials that stay loaded.
    Remove(1);
    for (QpMaterial* m : {Material(clump, ENV), Material(clump, BUMP_ENV), WorldMaterial()}) {
        EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(m), GetDefaultEnvFrame());
        EXPECT_EQ(CMaterialEvent::GetMaterialEvent(m), nullptr);
    }
}

TEST_F(EnvironmentMapTest, AMaterialTakenByALaterMapLeavesTheEarlierOne) {
    EnvMapEntity* first = Place<EnvMapEntity>("EnvMapEntity", 1, {model});
    // Created after the first map and naming the same model, so it takes over materials that the
    // first one already holds.
    EnvMapEntity* second = Place<EnvMapEntity>("EnvMapEntity", 2, {model});
    ASSERT_TRUE(first && second);
    QpMaterial* env = Material(clump, ENV);
    EXPECT_EQ(first->GetMaterialCount(env), 0u) << "it would not hear of the material's end";
    EXPECT_EQ(second->GetMaterialCount(env), 1u);
    // The earlier map goes while the later one owns the material. Had it kept the material on its
    // list, its removal would put the default frame there and take the material away from the
    // second map.
    Remove(1);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(env), second->GetEnvFrame());
    EXPECT_EQ(CMaterialEvent::GetMaterialEvent(env), second);
}

TEST_F(EnvironmentMapTest, AWorldCannotBeTheModel) {
    // Installed before the entity is placed, because the report is made during its creation.
    test::RecordingAssertHandler asserts;
    EnvMapEntity* map = Place<EnvMapEntity>("EnvMapEntity", 1, {level});
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetClump(), nullptr);
    EXPECT_EQ(map->GetAtomic(), nullptr);
    // Compares two truth values: there must be a report where the configuration reports checks,
    // and none where it does not. Being an ASSERT, it also guarantees that back() below is not
    // called on an empty list.
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "Failed to create atomic or clump.");
    }
    QpMatFXMaterialSetEffects(WorldMaterial(), 2);
    // The same world is accepted when it is handed over as a world; only its use as the model is
    // refused. Its material gets the effect just before, so that there is something to take.
    map->SetUpWorld(world, map->GetEnvFrame());
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(WorldMaterial()), map->GetEnvFrame());
}

TEST_F(EnvironmentMapTest, AReflectionLendsItsTextureAndGivesEachMaterialItsOwnBack) {
    // Read before the map exists, so that the later comparison shows every reference taken during
    // the loan given back.
    const int32_t references = previous->refCount;
    ReflectEnvMapEntity* map = Place<ReflectEnvMapEntity>("ReflectEnvMapEntity", 1, {model});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetTexture(), nullptr);
    EXPECT_EQ(QvRasterGetWidth(map->GetRaster()), 256);
    EXPECT_EQ(QvRasterGetHeight(map->GetRaster()), 256);
    for (QpMaterial* m : {Material(clump, ENV), Material(clump, BUMP_ENV)})
        EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(m), map->GetTexture());
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(Material(clump, ENV)), map->GetEnvFrame());
    // Saved now because the map, and GetTexture with it, is gone after Remove.
    QvTexture* reflection = map->GetTexture();
    Remove(1);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(Material(clump, ENV)), previous);
    EXPECT_EQ(previous->refCount, references);
    // A material that had none cannot be given none: it keeps the last
    // reflection, held alive by its own reference.
    EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(Material(clump, BUMP_ENV)), reflection);
    EXPECT_EQ(reflection->refCount, 1);
}

TEST_F(EnvironmentMapTest, AReflectionGrabsAndPreviewsInTheTopRightCorner) {
    ReflectEnvMapEntity* map = Place<ReflectEnvMapEntity>("ReflectEnvMapEntity", 1, {model});
    ASSERT_NE(map, nullptr);
    QvCamera* camera = screenCamera;
    Quarters();
    // The engine's first camera update sets states of its own.
    map->HandleEvents(CMsg(iMsgDoRender, camera));
    // A message draws its preview before it grabs, so the first one may have left a panel on the
    // screen. The quarters are painted afresh before the states are recorded.
    Quarters();
    const uint32_t* rs = Device().RenderStateValues();
    // A copy, because rs points at the device's current values and is read again after the message
    // for the comparison.
    const std::vector<uint32_t> before(rs, rs + D3DRS_MAX);
    const uint32_t* ss = Device().StageStateValues(0);
    const std::vector<uint32_t> stageBefore(ss, ss + D3DTSS_MAX);
    D3DBaseTexture* textureBefore = D3DDevice_GetTexture(0);
    // With the default messages: the preview of the last grab, then a new grab.
    map->HandleEvents(CMsg(iMsgDoRender, camera));
    EXPECT_EQ(std::vector<uint32_t>(rs, rs + D3DRS_MAX), before) << "render states put back";
    EXPECT_EQ(std::vector<uint32_t>(ss, ss + D3DTSS_MAX), stageBefore) << "stage states put back";
    EXPECT_EQ(D3DDevice_GetTexture(0), textureBefore);

    // The preview shows the grab of the message before, so this one displays the quarters together
    // with the panel drawn over them last time.
    map->HandleEvents(CMsg(iMsgDoRender, camera));
    const test::Image screen = Screen();
    // The panel runs from (531, 9) to (627, 81): the whole screen, shrunk,
    // upright (the points avoid the panel's own earlier reflection).
    EXPECT_EQ(At(screen, 545, 20), 0xC02020u);
    // The panel is 96 by 72, so 640 by 480 shrinks by 0.15. This point is 60 right and 16 down in
    // the panel, which is about (400, 107) on the screen, in the green quarter. The earlier panel
    // reappears at about x 611 to 625 and y 10 to 21, clear of it.
    EXPECT_EQ(At(screen, 591, 25), 0x20C020u);
    EXPECT_EQ(At(screen, 545, 72), 0x2020C0u);
    EXPECT_EQ(At(screen, 615, 72), 0xC0C0C0u);
    // Eleven pixels left of the panel's edge at 531, so the green of the quarter underneath must
    // be untouched.
    EXPECT_EQ(At(screen, 520, 20), 0x20C020u) << "outside the panel";
    EXPECT_TRUE(test::MatchesGolden("reflection_preview", screen));
}

TEST_F(EnvironmentMapTest, TheGrabRectangleComesFromThePacket) {
    ReflectEnvMapEntity* map = Place<ReflectEnvMapEntity>(
        "ReflectEnvMapEntity", 1, {model},
        [](test::AttributePacketBuilder& b) {
            // Only left and top are sent; the right edge keeps its default of 1.0, as checked
            // below. The values are fractions of the screen: 0.5 and 0.5 give (320, 240) on 640 by
            // 480, the corner where the grey quarter begins.
            b.F32(ReflectEnvironment::CMD_GrabLeft, 0.5f).F32(ReflectEnvironment::CMD_GrabTop, 0.5f);
        },
        "ReflectEnvironment");
    ASSERT_NE(map, nullptr);
    EXPECT_FLOAT_EQ(map->topLeft.x, 0.5f);
    EXPECT_FLOAT_EQ(map->bottomRight.x, 1.0f);
    Quarters();
    map->HandleEvents(CMsg(iMsgDoRender, screenCamera));
    // The first message grabs and the second shows that grab. The panel lies in the top right
    // quarter, outside the grabbed rectangle, so no earlier panel can appear in it.
    map->HandleEvents(CMsg(iMsgDoRender, screenCamera));
    // Only the bottom-right quarter was grabbed: the panel is grey throughout.
    const test::Image screen = Screen();
    // With the whole screen grabbed this point was red. Grey here shows that the rectangle was
    // applied, since the second point would be grey either way.
    EXPECT_EQ(At(screen, 545, 20), 0xC0C0C0u);
    EXPECT_EQ(At(screen, 615, 72), 0xC0C0C0u);
}

}  // namespace
