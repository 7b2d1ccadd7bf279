// An effect from its data to the screen: a "VFX" resource carried by an
// embedded-asset chunk reaches the effect manager, is spawned by name on an
// entity, follows it through the manager's update, and is queued on the
// viewport camera's display list and drawn between the effect layer hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "platform/gfx/d3dtypes.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectbeam.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/types/teffecttrail.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/src/vfxmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/pyra/prtdata.h"
#include "tests/support/pyra/typedata.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

constexpr uint32_t kEffectLayer = 7;

// What the display list's layers around the effects saw when they ran.
struct Seen {
    std::string order;
    size_t drawsBefore = 0, drawsAfter = 0;
    QvCamera* cameraBefore = nullptr;
    QvCamera* cameraAfter = nullptr;
};
Seen* g_seen = nullptr;
test::RecordingDevice* g_device = nullptr;

int32_t BeforeEffects(void*) {
    g_seen->order += "layer4 ";
    g_seen->drawsBefore = g_device->draws.size();
    g_seen->cameraBefore = VFXGlue_GetRenderCamera();
    return 1;
}
int32_t AfterEffects(void*) {
    g_seen->order += "layer14 ";
    g_seen->drawsAfter = g_device->draws.size();
    g_seen->cameraAfter = VFXGlue_GetRenderCamera();
    return 1;
}
void RenderHook(QvCamera* camera) {
    g_seen->order += "hook(" + std::to_string(g_device->draws.size()) + (camera == Glue_GetCamera() ? ",current) " : ") ");
}

// "sparks": a beam across the effect's position and a trail behind it.
test::InitBlock Sparks() {
    test::TypeData<TEffectBeam::kInitSize> beam;
    beam.Put<uint16_t>(48, TEffectBeam::kFlag_BeamTexture).Put<int8_t>(50, 0);
    beam.Floats(56, {0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    beam.Put(112, 1.0f);
    test::TypeData<TEffectTrail::kInitSize> trail;
    trail.Put<float>(0x10, 0.25f).Put<float>(0x14, 0.25f).Put<int8_t>(0x18, 10).Put<float>(0x1C, 4.0f);
    trail.Floats(0x20, {1.0f, 1.0f, 1.0f, 1.0f}).Put<float>(0x38, 1.0f).Put<int16_t>(0x6C, 1);
    test::InitWriter w;
    w.Name("sparks").Size(2.0f).Layer(kEffectLayer);
    w.Event(w.Effect(VFXTypeId(".bem"), 0, 0, sizeof beam.bytes, beam.bytes), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".trl"), 2, 0, sizeof trail.bytes, trail.bytes), 0, 0.0f);
    return w.Build();
}

class VFXEndToEndTest : public test::EntityTest {
protected:
    void RegisterExtensions() override {
        test::EntityTest::RegisterExtensions();
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
    }
    void SetUp() override {
        test::EntityTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterAssetChunkHandlers();
        VFXManager::Startup(&heap);
        CameraManager::Create();
        viewport = CameraManager::GetSingleton().GetViewportCamera(0);
        ASSERT_NE(viewport, nullptr);
        // A list of layers in the order added stands in for the camera's
        // standard one, which goes back before the camera is destroyed.
        standard = QpDisplayListFromCamera(viewport);
        list = TOVU::QpDisplayListCreate(15, 0, 64);
        QpDisplayListSetOnCamera(viewport, list);
        g_seen = &seen;
        g_device = &device;
        g_gameTime.gameDeltaSeconds = 0.1f;
    }
    void TearDown() override {
        handle = VFXHandle();
        CResourceManager::RemoveAll();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        VFXManager::Shutdown();
        if (viewport != nullptr) QpDisplayListSetOnCamera(viewport, standard);
        if (list != nullptr) TOVU::QpDisplayListDestroy(list);
        CameraManager::Destroy();
        UnregisterAssetChunkHandlers();
        g_seen = nullptr;
        g_device = nullptr;
        test::EntityTest::TearDown();
    }

    // A frame as the main loop runs it: the logic tick's post message (the
    // manager's update), the pre-render message (cameras, culling, queueing),
    // then the viewport's display list executed inside its camera update.
    void Frame() {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningPostTick, uintptr_t{0}));
        CEventHandler::SendMsgIfLinked(CMsg(iMsgPreRender, uintptr_t{0}));
        TOVU::QpDisplayListAddElement(list, nullptr, BeforeEffects, nullptr, 4, 0);
        TOVU::QpDisplayListAddElement(list, nullptr, AfterEffects, nullptr, 14, 0);
        ASSERT_EQ(QvCameraBeginUpdate(viewport), viewport);
        TOVU::QpDisplayListExecuteAll(list);
        QvCameraEndUpdate(viewport);
        TOVU::QpDisplayListReset(list);
    }

    test::RecordingDevice device{32u << 20};
    test::RecordingAllocator heap;
    QvCamera* viewport = nullptr;
    TOVU::QpDisplayList* list = nullptr;
    TOVU::QpDisplayList* standard = nullptr;
    VFXHandle handle;
    Seen seen;
};

TEST_F(VFXEndToEndTest, AResourceEffectSpawnedOnAnEntityDrawsBetweenTheLayerHooks) {
    // The effect's data arrives in a stream as an embedded "VFX" asset.
    const test::InitBlock sparks = Sparks();
    test::AssetChunkFields fields;
    fields.name = "sparks";
    fields.id = Guid(0x5A, 0, 0, 1);
    fields.type = "VFX";
    fields.filePath = "fx\\sparks.vfx";
    fields.location = "level";
    test::ChunkStreamBuilder chunks;
    const size_t liveBefore = heap.live.size();  // the manager's own blocks
    const size_t sparesBefore = VFXSpareCount();
    chunks.Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                 test::EmbeddedAssetPayload(fields, std::string(sparks.data, sparks.data + sparks.size)));
    test::DispatchChunks(chunks);
    ASSERT_NE(VFXManager::FindInit(VFXName::FromText("sparks")), nullptr);
    // The block the data manager took, the event marks the library keeps for
    // it, and the spares made for the blocks its effects take (through the
    // manager's allocator).
    const size_t spares = VFXSpareCount() - sparesBefore;
    EXPECT_GT(spares, 0u);
    ASSERT_EQ(heap.live.size(), liveBefore + 2 + spares);
    // A first load is noted at information level, never warned of.
    EXPECT_TRUE(unexpectedAsserts.reports.empty()) << unexpectedAsserts.reports[0].message;

    // A frame first: the effect is spawned only where a camera sees it.
    Frame();
    if (HasFatalFailure()) return;

    Entity* owner = Make(1);
    ASSERT_NE(owner, nullptr);
    owner->SetPosition({0.0f, 0.0f, 10.0f});
    Create_ByName(&handle, VFXName::FromText("sparks"), nullptr, 0, owner, -1);
    ASSERT_FALSE(handle.IsNull());
    EXPECT_EQ(handle.Get()->Owner(), owner);
    VFXSetRenderHook(RenderHook);

    // The owner moves right two units over two frames; the trail follows.
    const float xs[] = {0.0f, 1.0f, 2.0f};
    for (float x : xs) {
        owner->SetPosition({x, 0.0f, 10.0f});
        device.draws.clear();
        seen = Seen{};
        Frame();
        if (HasFatalFailure()) return;
    }
    VFXSetRenderHook(nullptr);

    // Layer 4 ran before the effects with no effect camera, the effects drew
    // (their hook after the draws, with the viewport current), layer 14 after.
    EXPECT_EQ(seen.order, "layer4 hook(2,current) layer14 ");
    EXPECT_EQ(seen.drawsBefore, 0u);
    EXPECT_EQ(seen.cameraBefore, nullptr);
    EXPECT_EQ(seen.drawsAfter, 2u);
    EXPECT_EQ(seen.cameraAfter, nullptr);
    ASSERT_EQ(device.draws.size(), 2u);
    for (const platform::gfx::DrawCall& draw : device.draws)
        EXPECT_EQ(draw.primitive, platform::gfx::D3DPT_TRIANGLESTRIP);
    // The beam around the owner's last position; the trail back to where it began.
    const std::vector<platform::gfx::Vertex>& beam = device.draws[0].vertices;
    ASSERT_EQ(beam.size(), 8u);
    EXPECT_FLOAT_EQ(beam[0].reg[0][0], 1.0f);
    EXPECT_FLOAT_EQ(beam[2].reg[0][0], 3.0f);
    EXPECT_FLOAT_EQ(beam[0].reg[0][2], 10.0f);
    const std::vector<platform::gfx::Vertex>& trail = device.draws[1].vertices;
    ASSERT_EQ(trail.size(), 8u);  // the head on the newest point at 2, then 1 and 0
    const float trailXs[4] = {2.0f, 2.0f, 1.0f, 0.0f};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(trail[2 * j].reg[0][0], trailXs[j], 1e-4f) << j;
        EXPECT_NEAR(trail[2 * j].reg[0][2], 10.0f, 1e-4f) << j;
    }

    // Once the owner is gone the effect stays where it was and still draws.
    sim->DeleteAllEntities();
    device.draws.clear();
    seen = Seen{};
    Frame();
    EXPECT_EQ(device.draws.size(), 2u);
}

// "fire": a fast system of 40 particles in bursts of 5 for 0.5 s, and a
// sprite system of one burst of 3, both living 0.4 s.
test::InitBlock Fire() {
    using namespace PrtLayout::TFastParticleInitPartA;
    test::PrtData fast = test::FastPrt(40, 5, 0.1f);
    fast.A(lifetime, 0.4f).A(duration, 0.5f);
    test::PrtData sprite = test::FastPrt(8, 3, -1.0f);
    sprite.A(lifetime, 0.4f).A(particleType, uint8_t{kParticleType_Sprite});
    test::InitWriter w;
    w.Name("fire").Layer(kEffectLayer).Duration(0.5f);
    // Both data blocks at their own place: the first after the two events.
    const std::vector<uint8_t> a = fast.Bytes(48 + 32 + 16);
    const uint32_t second = 48 + 32 + 16 + static_cast<uint32_t>(a.size()) + 16;
    const std::vector<uint8_t> b = sprite.Bytes(second);
    w.Event(w.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(a.size()), a.data()), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(b.size()), b.data()), 0, 0.0f);
    return w.Build();
}

TEST_F(VFXEndToEndTest, FastAndSpriteSystemsEmitAgeAndFinishWithoutAllocatingPerFrame) {
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    QvTexture* spark = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
    QvTextureSetName(spark, "spark");
    QvTexDictionaryAddTexture(dictionary, spark);
    QvTexDictionarySetCurrent(dictionary);

    const test::InitBlock fire = Fire();
    test::AssetChunkFields fields;
    fields.name = "fire";
    fields.id = Guid(0x5A, 0, 0, 2);
    fields.type = "VFX";
    fields.filePath = "fx\\fire.vfx";
    fields.location = "level";
    test::ChunkStreamBuilder chunks;
    chunks.Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                 test::EmbeddedAssetPayload(fields, std::string(fire.data, fire.data + fire.size)));
    test::DispatchChunks(chunks);
    ASSERT_NE(VFXManager::FindInit(VFXName::FromText("fire")), nullptr);
    unexpectedAsserts.reports.clear();
    Frame();
    if (HasFatalFailure()) return;
    ASSERT_NE(gFastParticlePacketsPool, nullptr) << "made at post-load";

    QvMatrix* at = QvMatrixCreate();
    const QvV3d ahead = {0.0f, 0.0f, 10.0f};
    QvMatrixTranslate(at, &ahead, qvCOMBINE_REPLACE);
    Create_ByName(&handle, VFXName::FromText("fire"), at, 0, nullptr, -1);
    QvMatrixDestroy(at);
    ASSERT_FALSE(handle.IsNull());
    TFXSequencer* seq = handle.Get();
    device.draws.clear();
    Frame();
    auto* fast = static_cast<TEffectParticleSystem*>(seq->Events()[0].pEffectInstance);
    auto* sprites = static_cast<TEffectParticleSystem*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(fast->LiveCount(), 10) << "a frame of 0.1 s allows two bursts";
    EXPECT_EQ(sprites->LiveCount(), 3);
    size_t quads = 0, strips = 0;
    for (const platform::gfx::DrawCall& draw : device.draws) {
        if (draw.primitive == platform::gfx::D3DPT_QUADLIST) {
            ++quads;
            EXPECT_EQ(draw.vertices.size(), 40u) << "four corners of each fast particle";
        }
        strips += draw.primitive == platform::gfx::D3DPT_TRIANGLESTRIP;
    }
    EXPECT_EQ(quads, 1u) << "the fast system goes to the back end";
    EXPECT_EQ(strips, 3u) << "one strip per sprite";

    // Steady frames: emission and ageing take nothing from the allocator.
    const uint64_t blocks = VFXAllocCount();
    bool finished = false;
    for (int i = 0; i < 10; ++i) {
        Frame();
        EXPECT_EQ(VFXAllocCount(), blocks) << i;
        if (i == 4) {
            EXPECT_EQ(fast->emitted, 25) << "10, then 5 a frame until 0.5 s";
            EXPECT_EQ(sprites->LiveCount(), 0) << "aged out";
        }
        if (!handle.IsNull() && seq->Events()[0].pEffectInstance == fast)
            finished = finished || (fast->effectFlags & kSFXEffectFlag_Finished) != 0;
    }

    // The emission ended at 0.5 s, the last particles died and the sequence goes.
    EXPECT_TRUE(finished);
    for (int i = 0; i < 10 && !handle.IsNull(); ++i) Frame();
    EXPECT_TRUE(handle.IsNull());
    EXPECT_TRUE(unexpectedAsserts.reports.empty());
    QvTexDictionarySetCurrent(nullptr);
    QvTexDictionaryDestroy(dictionary);
}

}  // namespace
