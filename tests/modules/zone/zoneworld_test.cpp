// The zone world and zone geometry as placed entities: the active world and
// the visualizer's answer, attributes, atomics taken from resources, LOD
// linking by GUID, the render sequence over the display list, fading and
// bad model data.
#include "modules/zone/zoneworld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/level.h"
#include "modules/zone/zonemesh.h"
#include "modules/zone/zonemeshdata.h"
#include "platform/gfx/rasterstates.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvresource.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using namespace platform::gfx;

// Reads the driver's cached value, so a test can check a render state without drawing anything.
// The result is 0 if the call writes nothing.
uint32_t CachedState(uint32_t state) {
    uint32_t value = 0;
    QvXboxGetCachedRenderState(state, &value);
    return value;
}

// Builds zone worlds and zones from attribute packets, as placed entities are. The fixture keeps
// the resource records and clumps the zones are made from, and these must outlive the entities.
class ZoneWorldTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
        ASSERT_TRUE(ZoneMeshPluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("ZoneWorld", CreateFromPacket<ZoneWorld>, sizeof(ZoneWorld));
        CClassFactory::Register("ZoneRender", CreateFromPacket<ZoneRender>, sizeof(ZoneRender));
    }
    // The order matters: entities are deleted while the resources and clumps they were built from
    // still exist, then the records that point at the clumps, then the clumps themselves. The
    // active world is cleared last so that none carries over to the next test.
    void TearDown() override {
        sim->DeleteAllEntities();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        for (CResource* r : records) delete r;
        for (QpClump* c : clumps) QpClumpDestroy(c);
        CLevel::SetActiveWorld(nullptr);
        test::SimManagerTest::TearDown();
    }

    // The instance GUID is fixed, so a second world can only be made after the first is deleted.
    // The world renders when the message named by renderMessage arrives and sends ZoneDrawn
    // afterwards.
    ZoneWorld* MakeWorld(int32_t maxMeshes, const char* renderMessage = "ZoneDraw") {
        test::AttributePacketBuilder b;
        b.Create("ZoneWorld").Instance(Guid(0x20, 0, 0, 1));
        b.Section("ZoneWorld").Text(ZoneWorld::CMD_RenderMessage, renderMessage).Text(1, "ZoneDrawn");
        b.U32(ZoneWorld::CMD_MaxZoneMeshes, static_cast<uint32_t>(maxMeshes));
        Create(b);
        return Find<ZoneWorld>(Guid(0x20, 0, 0, 1));
    }
    // A zone of its own unit cube, optionally naming a high LOD.
    ZoneRender* MakeZone(uint32_t n, const Guid* highLod = nullptr,
                         const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        // Each zone gets its own clump because the zone data, including the owner pointer, sits on
        // the geometry; zones sharing a clump would overwrite each other's.
        QpClump* clump = models::UnitCubeClump();
        clumps.push_back(clump);
        const Guid resource(0x30, 0, 0, n);
        records.push_back(CResourceManager::Add("zone", &resource, "qvID_CLUMP", clump, 0));
        const std::vector<uint8_t> guid = test::GuidBytes(resource);
        test::AttributePacketBuilder b;
        b.Create("ZoneRender").Instance(Guid(0x40, 0, 0, n));
        // The zone finds its model through this 16-byte resource GUID, so the record has to be
        // added before the entity is created.
        b.Section("CSystemCommands").Command(0, guid.data(), 16);
        b.Section("ZoneRender");
        if (highLod != nullptr) {
            const std::vector<uint8_t> high = test::GuidBytes(*highLod);
            b.Command(ZoneRender::CMD_HighLodGuid, high.data(), 16);
        }
        // Called while the ZoneRender section is open, so the attributes it adds go to the zone
        // unless it opens another section.
        if (more) more(b);
        Create(b);
        return Find<ZoneRender>(Guid(0x40, 0, 0, n));
    }

    std::vector<CResource*> records;
    std::vector<QpClump*> clumps;
    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
};

// The world entity answers the visualizer's query by writing its world into the message, and stops
// answering once it is deleted.
TEST_F(ZoneWorldTest, ItsWorldIsActiveAndAnswersTheVisualizer) {
    ZoneWorld* zones = MakeWorld(2);
    ASSERT_NE(zones, nullptr) << reports.Text();
    ASSERT_NE(zones->GetWorld(), nullptr);
    EXPECT_EQ(CLevel::GetActiveWorld(), zones->GetWorld());

    CEventId cycle;
    CEventHandler::RegisterMsg(cycle, "VisualizerCycleTarget", "QvUInt32");
    // The data starts at 0, so the pointer read back must have been put there by a handler.
    CMsg query(cycle, uintptr_t(0));
    CEventHandler::SendMsg(query);
    EXPECT_EQ(reinterpret_cast<QpWorld*>(query.Data), zones->GetWorld());

    sim->DeleteAllEntities();
    EXPECT_EQ(CLevel::GetActiveWorld(), nullptr);
    CMsg after(cycle, uintptr_t(0));
    // False means nothing handled the message: deleting the entity took its handler away as well
    // as the active world.
    EXPECT_FALSE(CEventHandler::SendMsg(after));
    CEventHandler::UnRegisterMsg(cycle);
}

// Attributes sent to a living world take effect, except for values out of range and a second
// maximum.
TEST_F(ZoneWorldTest, AttributesKeepTheirRangesAndTheMaximumIsSetOnce) {
    ZoneWorld* zones = MakeWorld(1);
    ASSERT_NE(zones, nullptr);
    const uint8_t fog[4] = {200, 100, 50, 7};
    test::AttributePacketBuilder b;
    b.Create("ZoneWorld").Instance(Guid(0x20, 0, 0, 1));
    // Fog type 5 is dropped and the type is FOG_LINEAR afterwards. The same packet asks for 8
    // meshes although the maximum was already set to 1.
    b.Section("ZoneWorld").U32(ZoneWorld::CMD_FogType, 5).Command(ZoneWorld::CMD_FogColour, fog, 4);
    b.F32(ZoneWorld::CMD_FarClip, 900.0f).U32(ZoneWorld::CMD_MaxZoneMeshes, 8);
    const std::vector<uint8_t> packet = b.Build();
    // Hands the packet straight to the existing entity, so this is a change of attributes and not
    // a second creation.
    zones->HandleAttributes(AttributePacket::FromBytes(packet.data()));
    EXPECT_EQ(zones->fogType, ZoneWorld::FOG_LINEAR);  // 5 is not a fog type
    EXPECT_EQ(zones->fogColour.red, 200);
    EXPECT_EQ(zones->fogColour.alpha, 7);
    EXPECT_FLOAT_EQ(zones->farClip, 900.0f);
    // The single report belongs to the refused maximum, so the bad fog type is ignored without
    // one.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Max managed ZoneMeshs can only be set once");
    }
    // Still one slot: a second zone does not fit.
    ASSERT_NE(MakeZone(1), nullptr);
    // The entity is still created when the world's list is full; it is only left out of the list,
    // so the count stays 1.
    ASSERT_NE(MakeZone(2), nullptr);
    EXPECT_EQ(zones->GetZoneMeshCount(), 1);
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "There's no more zonemesh slots available in zoneworld list");
    }
}

// Zones 1 and 3 both name zone 2 as their high LOD. The links follow the GUIDs and are made again
// when a zone goes away.
TEST_F(ZoneWorldTest, ZonesTakeTheirAtomicsAndLinkLodsByGuid) {
    ZoneWorld* zones = MakeWorld(4);
    ASSERT_NE(zones, nullptr);
    const Guid high(0x40, 0, 0, 2);
    // Zone 2 does not exist yet at this point. A zone stores only the GUID, and LinkLods resolves
    // it later, so zones may be created in any order.
    ZoneRender* a = MakeZone(1, &high);
    ZoneRender* b = MakeZone(2);
    ZoneRender* c = MakeZone(3, &high);
    ASSERT_TRUE(a && b && c) << reports.Text();
    ASSERT_EQ(zones->GetZoneMeshCount(), 3);

    ASSERT_EQ(a->GetAtomicCount(), 1);
    QpAtomic* atomic = a->GetAtomic(0);
    // Taking an atomic means putting it in the zone world, marking its geometry with the owner and
    // swapping its render callback. The callback queues it on the display list, and
    // ZoneMeshAtomicExecute is what the list runs later.
    EXPECT_EQ(QpAtomicGetWorld(atomic), zones->GetWorld());
    EXPECT_EQ(QpGeometryGetZoneMeshData(QpAtomicGetGeometry(atomic))->owner, a);
    EXPECT_EQ(GetAtomicRenderData(atomic)->execute, ZoneMeshAtomicExecute);
    EXPECT_EQ(QpAtomicGetRenderCallBack(atomic), DisplayListAtomicRenderCallBack);

    zones->LinkLods();
    EXPECT_EQ(a->highLod, b);
    EXPECT_EQ(c->highLod, b);
    EXPECT_EQ(b->lowerLod, c);  // the later in list order wins
    EXPECT_NE(monitor.output.find("Attempting to link zonemesh to high Lod zonemesh that is already referenced"),
              std::string::npos);
    EXPECT_EQ(zones->FindZoneMeshByGuid(high), b);

    // Removing the winner relinks: the earlier one takes its place.
    sim->DeleteAttributeHandlers(Guid(0x40, 0, 0, 3));
    // The test does not call LinkLods here: deleting zone 3 relinks the rest by itself. Otherwise
    // zone 2 would keep pointing at a deleted zone.
    EXPECT_EQ(zones->GetZoneMeshCount(), 2);
    EXPECT_EQ(b->lowerLod, a);
    EXPECT_EQ(QpAtomicGetWorld(atomic), zones->GetWorld());

    // A cycle of high LODs still ends when the LODs are chosen.
    const Guid toA(0x40, 0, 0, 1);
    // Zone 1 already names zone 2, so this closes a ring of two. Linking accepts it, and the
    // selection below has to return all the same.
    b->highLodGuid = toA;
    zones->LinkLods();
    EXPECT_EQ(b->highLod, a);
    QvCamera* camera = screenCamera;
    // The selection is run inside a camera update, as it would be during a render.
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    zones->SelectVisibleLods();
    QvCameraEndUpdate(camera);
}

// One message must run all layers from 0 to 14, release the elements, send ZoneDrawn with the
// camera and leave the world's default clip and fog values in place.
TEST_F(ZoneWorldTest, RenderRunsTheDisplayListLayersInOrder) {
    ZoneWorld* zones = MakeWorld(2);
    ASSERT_NE(zones, nullptr);
    QvCamera* camera = screenCamera;
    TOVU::QpDisplayList* list = TOVU::QpDisplayListCreate(15, 0, 4);
    QpDisplayListSetOnCamera(camera, list);
    // Static because the callbacks below are lambdas without captures, passed as plain function
    // pointers. It is cleared since a static keeps its text if the test runs again in the same
    // process.
    static std::string log;
    log.clear();
    struct Entry {
        uint32_t layer;
    };
    static Entry entries[15];
    // The body sees 14 down to 0, so elements are added in the reverse of the expected order and
    // the list's sorting by layer is what puts them right. The decrement inside the condition ends
    // the loop without the unsigned counter wrapping in the body.
    for (uint32_t layer = 15; layer-- > 0;) {
        entries[layer].layer = layer;
        // Each element brings two callbacks: the first logs its layer number when it is drawn, the
        // second logs the number with an r when it is released.
        TOVU::QpDisplayListAddElement(
            list, &entries[layer],
            [](void* p) {
                log += std::to_string(static_cast<Entry*>(p)->layer) + " ";
                return int32_t{1};
            },
            [](void* p) { log += "r" + std::to_string(static_cast<Entry*>(p)->layer) + " "; }, layer, 0);
    }
    CEventId drawn;
    CEventHandler::RegisterMsg(drawn, "ZoneDrawn", "QvCamera*");
    {
    // The inner block ends the listener's life before the message it is linked to is unregistered.
    std::string after;
    test::LoggingHandler listener("after", &after);
    listener.logData = true;
    listener.Link(drawn);

    CEventId draw;
    CEventHandler::RegisterMsg(draw, "ZoneDraw", "QvCamera*");
    CEventHandler::SendMsg(CMsg(draw, camera));
    CEventHandler::UnRegisterMsg(draw);

    std::string order;
    for (uint32_t layer = 0; layer < 15; ++layer) order += std::to_string(layer) + " ";
    std::string released;
    for (uint32_t layer = 0; layer < 15; ++layer) released += "r" + std::to_string(layer) + " ";
    // The log reads 0 1 ... 14 r0 r1 ... r14: nothing is released until every layer has run, and
    // each element is drawn and released once.
    EXPECT_EQ(log, order + released);
    // The test put one element in this layer, so the other was added by the render.
    EXPECT_EQ(TOVU::QpDisplayListGetLayerElementCount(list, TOVU::QpShaderLayer_PostEffects), 2u);
    EXPECT_EQ(after, "after:ZoneDrawn=" + std::to_string(reinterpret_cast<uintptr_t>(camera)) + " ");
    // No packet set these, so they are the world's defaults as applied to the camera.
    EXPECT_FLOAT_EQ(QvCameraGetNearClipPlane(camera), 0.15f);
    EXPECT_FLOAT_EQ(QvCameraGetFarClipPlane(camera), 2048.0f);
    EXPECT_FLOAT_EQ(QvCameraGetFogDistance(camera), 64.0f);
    // The camera is in no world once the render is over.
    EXPECT_EQ(QvCameraGetWorld(camera), nullptr);
    const float end = 512.0f;
    // Direct3D takes float render states as their raw 32 bits, so the expected 512 is compared as
    // a bit pattern and not as a converted integer.
    uint32_t endBits;
    std::memcpy(&endBits, &end, 4);
    EXPECT_EQ(CachedState(D3DRS_FOGEND), endBits);

    // A null camera renders nothing but still passes on.
    after.clear();
    CEventHandler::RegisterMsg(draw, "ZoneDraw", "QvCamera*");
    // Whatever waits for ZoneDrawn still gets its turn, with the null camera as its data.
    CEventHandler::SendMsg(CMsg(draw, uintptr_t(0)));
    CEventHandler::UnRegisterMsg(draw);
    EXPECT_EQ(after, "after:ZoneDrawn=0 ");

    }
    CEventHandler::UnRegisterMsg(drawn);
    // The camera lets go of the list before it is destroyed, or it would keep a dangling pointer.
    QpDisplayListSetOnCamera(camera, nullptr);
    TOVU::QpDisplayListDestroy(list);
}

// The fade draws with a constant alpha in the top byte of the blend colour. At 95 of 100 with a
// range of 10 that is 255 * 5 / 10 = 127.5, cut to 127.
TEST_F(ZoneWorldTest, FadingBlendsByConstantAlphaAndPutsTheBlendsBack) {
    ZoneWorld* zones = MakeWorld(1);
    ASSERT_NE(zones, nullptr);
    ZoneRender* zone = MakeZone(1, nullptr, [](test::AttributePacketBuilder& b) {
        b.U32(ZoneRender::CMD_Fade, 1).U32(ZoneRender::CMD_FadeAllGeometry, 1).F32(ZoneRender::CMD_FadeRange, 10.0f);
    });
    ASSERT_NE(zone, nullptr);
    // RenderAtomic is called directly, without the LOD selection that would normally decide
    // visibility, so the test sets the visibility, switch distance and camera distance itself.
    zone->visible = true;
    zone->switchDistance = 100.0f;
    struct Case {
        const char* what;
        float distance;
        float range;
        bool drawn;  // a drawn fading atomic puts the blends back whether it faded or not
        uint32_t blendColour;
    };
    const Case cases[] = {
        {"before the band", 80.0f, 10.0f, true, 0},
        {"half way through", 95.0f, 10.0f, true, 127u << 24},
        {"at the band's start", 90.0f, 10.0f, true, 0},
        {"at the switch distance: skipped, nothing changed", 100.0f, 10.0f, false, 0},
        {"a range of 0 fades nothing", 99.0f, 0.0f, true, 0},
    };
    QvCamera* camera = screenCamera;
    ASSERT_NE(QvCameraBeginUpdate(camera), nullptr);
    for (const Case& c : cases) {
        // D3DBLEND_ONE serves as a marker. A drawn atomic leaves SRCALPHA behind, so finding ONE
        // afterwards means that the atomic was skipped before any state was touched.
        QvXboxSetCachedRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        // Cleared for each case so that the alpha of the case before cannot be mistaken for this
        // one's.
        QvXboxSetCachedRenderState(D3DRS_BLENDCOLOR, 0);
        zone->cameraDistance = c.distance;
        zone->fadeRange = c.range;
        zone->RenderAtomic(zone->GetAtomic(0));
        EXPECT_EQ(CachedState(D3DRS_BLENDCOLOR), c.blendColour) << c.what;
        EXPECT_EQ(CachedState(D3DRS_SRCBLEND), c.drawn ? D3DBLEND_SRCALPHA : D3DBLEND_ONE) << c.what;
    }
    // The fog switch puts fog back on after the atomic.
    zone->fog = false;
    // Distance 0 is within the switch distance, so the atomic is drawn and not skipped.
    zone->cameraDistance = 0.0f;
    // Fog has to be on beforehand, since the check is that a zone with its own fog off leaves the
    // state as it found it.
    QvRenderStateSet(qvRENDERSTATEFOGENABLE, reinterpret_cast<void*>(uintptr_t{1}));
    zone->RenderAtomic(zone->GetAtomic(0));
    uint32_t fogOn = 0;
    QvRenderStateGet(qvRENDERSTATEFOGENABLE, &fogOn);
    EXPECT_EQ(fogOn, 1u);
    QvRenderStateSet(qvRENDERSTATEFOGENABLE, reinterpret_cast<void*>(uintptr_t{0}));
    QvCameraEndUpdate(camera);
}

// A following zone is placed at its base position plus the camera position scaled per axis. With
// factors 1 for x and 0.5 for z and none given for y, a camera at (4, 2, 6) moves the base (0, 10,
// 0) to (4, 10, 3).
TEST_F(ZoneWorldTest, CameraFollowMovesTheAtomicsAndTheSphereByTheScaledCameraPosition) {
    ZoneWorld* zones = MakeWorld(2);
    ASSERT_NE(zones, nullptr);
    ZoneRender* sky = MakeZone(1, nullptr, [](test::AttributePacketBuilder& b) {
        b.U32(ZoneRender::CMD_CameraFollow, 1).F32(ZoneRender::CMD_FollowX, 1.0f).F32(ZoneRender::CMD_FollowZ, 0.5f);
    });
    ZoneRender* fixed = MakeZone(2);
    ASSERT_TRUE(sky && fixed);
    // Both zones get the same base and the same sphere, centre (0, 10, 0) and radius 1, so any
    // difference in the results comes from following.
    for (ZoneRender* zone : {sky, fixed}) {
        QpGeometryGetZoneMeshData(QpAtomicGetGeometry(zone->GetAtomic(0)))->basePosition[1] = 10.0f;
        const float sphere[4] = {0.0f, 10.0f, 0.0f, 1.0f};
        std::memcpy(zone->sphere, sphere, sizeof sphere);
    }
    const QvV3d at = {4.0f, 2.0f, 6.0f};
    // The camera's frame is moved before the update begins, so the whole update sees the new
    // position.
    QvFrameTranslate(QvCameraGetFrame(screenCamera), &at, qvCOMBINE_REPLACE);
    ASSERT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
    struct Case {
        ZoneRender* zone;
        QvV3d position;  // of the atomic's frame
        float distance;  // camera to the moved sphere's surface
    };
    // The sky's sphere moves to (4, 10, 3): sqrt(73) from the camera; the
    // fixed one stays sqrt(116) away.
    const Case cases[] = {{sky, {4.0f, 10.0f, 3.0f}, 7.5440037f}, {fixed, {0.0f, 10.0f, 0.0f}, 9.7703296f}};
    // The distance is to the sphere's surface: sqrt(73) - 1 = 7.544 for the sky and sqrt(116) - 1
    // = 9.770 for the fixed zone.
    for (const Case& c : cases) {
        c.zone->UpdateVisibility();
        const QvV3d& pos = QvFrameGetMatrix(QpAtomicGetFrame(c.zone->GetAtomic(0)))->pos;
        EXPECT_FLOAT_EQ(pos.x, c.position.x);
        EXPECT_FLOAT_EQ(pos.y, c.position.y);
        EXPECT_FLOAT_EQ(pos.z, c.position.z);
        EXPECT_NEAR(c.zone->cameraDistance, c.distance, 1e-4f);
    }
    // The camera moves on: the sky follows from its base, not from where it was.
    QvCameraEndUpdate(screenCamera);
    const QvV3d back = {0.0f, 0.0f, 0.0f};
    QvFrameTranslate(QvCameraGetFrame(screenCamera), &back, qvCOMBINE_REPLACE);
    ASSERT_NE(QvCameraBeginUpdate(screenCamera), nullptr);
    sky->UpdateVisibility();
    // Adding the camera position to the place reached before would leave x at 4; starting from the
    // base gives 0.
    EXPECT_FLOAT_EQ(QvFrameGetMatrix(QpAtomicGetFrame(sky->GetAtomic(0)))->pos.x, 0.0f);
    QvCameraEndUpdate(screenCamera);
}

// A resource of the wrong type leaves the zone alive but without atomics, and the failure is
// reported.
TEST_F(ZoneWorldTest, AZoneWithoutAUsableResourceIsReportedAndDrawsNothing) {
    ZoneWorld* zones = MakeWorld(2);
    ASSERT_NE(zones, nullptr);
    int notAModel = 0;
    const Guid resource(0x30, 0, 0, 9);
    // The GUID resolves to a record, but its type is a texture dictionary and not a clump, so
    // there is a resource and still no model to take.
    records.push_back(CResourceManager::Add("bad", &resource, "qvID_TEXDICTIONARY", &notAModel, 0));
    const std::vector<uint8_t> guid = test::GuidBytes(resource);
    test::AttributePacketBuilder b;
    b.Create("ZoneRender").Instance(Guid(0x40, 0, 0, 9));
    b.Section("CSystemCommands").Command(0, guid.data(), 16);
    Create(b);
    ZoneRender* zone = Find<ZoneRender>(Guid(0x40, 0, 0, 9));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetAtomicCount(), 0);
    // The zone joins the world's list even with nothing to draw, so it uses up one of the slots.
    EXPECT_EQ(zones->GetZoneMeshCount(), 1);
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "ZoneMesh failed to find/create atomics.");
    }
    // Without a zone world a zone only keeps its GUID.
    sim->DeleteAttributeHandlers(Guid(0x20, 0, 0, 1));
    // The singleton is null once the world entity is gone, although the zone is still alive.
    EXPECT_EQ(ZoneWorld::GetSingletonPtr(), nullptr);
}

// Renders the same cube with the world's fog, with the zone's own fog switched off, and with fog
// and fade together, comparing each image with its golden.
TEST_F(ZoneWorldTest, GoldensOfACubeZoneWithFogAndFade) {
    struct Case {
        const char* golden;
        bool zoneFog;  // the zone's own fog switch
        bool fade;
    };
    // Fog from 1 to 4 units and a fade band ending at 3 units from the
    // camera: the cube, 2.1 units away, is partly fogged and about half faded.
    const Case cases[] = {
        {"zone_cube_fog", true, false},
        {"zone_cube_fog_switched_off", false, false},
        {"zone_cube_fog_and_fade", true, true},
    };
    // Instanced geometry lives in the resource arena.
    ASSERT_TRUE(QvResourcesSetArenaSize(1u << 20));
    // The world render queues zone atomics on the camera's display list.
    TOVU::QpDisplayList* list = TOVU::QpDisplayListCreate(15, 0, 16);
    // The zone atomics are queued on this list, so it has to be on the camera before the first
    // render.
    QpDisplayListSetOnCamera(screenCamera, list);
    QvRaster* depth = QvRasterCreate(640, 480, 0, qvRASTERTYPEZBUFFER);
    QvCameraSetZRaster(screenCamera, depth);
    // Resource records stay until the fixture is torn down, so every case needs a new number to
    // give its zone and resource unused GUIDs.
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ++n;
        // The world is new for each case, since the last one was deleted at the end of its loop.
        // That frees its GUID and lets the maximum be set again.
        ZoneWorld* zones = MakeWorld(1);
        ASSERT_NE(zones, nullptr);
        const uint8_t fogColour[4] = {60, 90, 160, 255}, clear[4] = {20, 20, 30, 255};
        test::AttributePacketBuilder b;
        b.Create("ZoneWorld").Instance(Guid(0x20, 0, 0, 1));
        b.Section("ZoneWorld").Command(ZoneWorld::CMD_FogColour, fogColour, 4).Command(ZoneWorld::CMD_ClearColour, clear, 4);
        b.F32(ZoneWorld::CMD_FogDistance, 1.0f).F32(ZoneWorld::CMD_FogEnd, 4.0f);
        const std::vector<uint8_t> packet = b.Build();
        zones->HandleAttributes(AttributePacket::FromBytes(packet.data()));
        ZoneRender* zone = MakeZone(n, nullptr, [&](test::AttributePacketBuilder& z) {
            z.U32(ZoneRender::CMD_Fog, c.zoneFog ? 1 : 0).U32(ZoneRender::CMD_Fade, c.fade ? 1 : 0);
            // With the switch distance of 3 set below, a range of 2 puts the fade band from 1 to 3
            // units.
            z.U32(ZoneRender::CMD_FadeAllGeometry, 1).F32(ZoneRender::CMD_FadeRange, 2.0f);
        });
        ASSERT_NE(zone, nullptr);
        // Turned to show three faces, 2.5 units ahead; nothing sets the
        // sphere or switch distance of a zone but its provider.
        QpAtomic* atomic = zone->GetAtomic(0);
        QvFrame* frame = QpAtomicGetFrame(atomic);
        const QvV3d yAxis = {0, 1, 0}, xAxis = {1, 0, 0};
        // REPLACE drops whatever the frame held and POST adds the second turn after the first.
        // Only the rotation is set here; the position comes from the base position below, which
        // visibility updates write into the frame.
        QvFrameRotate(frame, &yAxis, 35.0f, qvCOMBINE_REPLACE);
        QvFrameRotate(frame, &xAxis, 25.0f, qvCOMBINE_POST);
        ZoneMeshGeometryData* data = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(atomic));
        data->basePosition[0] = 0.0f;
        data->basePosition[1] = 0.0f;
        data->basePosition[2] = 2.5f;
        // Centre 2.5 ahead with radius 0.4 gives a camera distance of 2.1, so the fade alpha is
        // 255 * 0.9 / 2 = 114.75, a little under half.
        const float sphere[4] = {0.0f, 0.0f, 2.5f, 0.4f};
        std::memcpy(zone->sphere, sphere, sizeof sphere);
        zone->switchDistance = 3.0f;
        // The pipeline blends only materials with alpha; the fade's constant
        // alpha then replaces it.
        if (c.fade) QpGeometryGetMaterial(QpAtomicGetGeometry(atomic), 0)->color.alpha = 254;

        CEventId draw;
        CEventHandler::RegisterMsg(draw, "ZoneDraw", "QvCamera*");
        // The message is sent twice, so the image captured is the one that stands after a second
        // render with the same state.
        CEventHandler::SendMsg(CMsg(draw, screenCamera));
        CEventHandler::SendMsg(CMsg(draw, screenCamera));
        CEventHandler::UnRegisterMsg(draw);
        // The test never sets this for the zone, so it shows that the render ran the LOD selection
        // and found the cube in view and in range.
        EXPECT_TRUE(zone->visible);
        // This holds in the fading case too, because the blend states are put back after the
        // atomic.
        EXPECT_EQ(CachedState(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
        EXPECT_TRUE(test::MatchesGolden(c.golden, test::CaptureRenderTarget()));
        sim->DeleteAllEntities();
    }
    // The display list and the depth raster are both taken off the camera before they are
    // destroyed, since the camera outlives this test body.
    QpDisplayListSetOnCamera(screenCamera, nullptr);
    TOVU::QpDisplayListDestroy(list);
    QvCameraSetZRaster(screenCamera, nullptr);
    QvRasterDestroy(depth);
}

}  // namespace
