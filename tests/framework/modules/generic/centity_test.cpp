/*
 * Places entities by packet and checks that the type of the named resource decides which class is
 * created: a world, an atomic or a clump entity, or none. A world entity makes its world the
 * active one, and atomics and clumps placed after it join that world, so the order of placing
 * matters. The fixture keeps the ids, records and worlds of each test and gives them up in that
 * order. A second test places a skinned clump and follows its hierarchy and default pose.
 */
#include "framework/modules/generic/centity/centity.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/recording.h"
#include "tests/support/skinnedcube.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Place, World and Add note what they make in the vectors below, and TearDown works through these
// lists, so a test that stops halfway still gets cleaned up.
class CEntityTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CEntity::Register();
        // The helper is shared state that may already be open. The fixture closes it later only if
        // it opened it here.
        if (!QVS::ClumpHelper::IsOpen()) {
            QVS::ClumpHelper::Open();
            openedHelper = true;
        }
    }
    void TearDown() override {
        // The entities go first, while the resources and worlds they use still exist. Some tests
        // have deleted a few of these ids themselves, so an id may come up here a second time.
        for (const Guid& id : made) sim->DeleteAttributeHandlers(id);
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        for (CResource* r : records) delete r;
        // Cleared before the worlds are destroyed, because a test may have set one active without
        // a world entity to clear it.
        CLevel::SetActiveWorld(nullptr);
        for (QpWorld* w : worlds) QpWorldDestroy(w);
        if (openedHelper) QVS::ClumpHelper::Close();
        test::SimManagerTest::TearDown();
    }
    // Creates an entity whose single command names the resource by id, so the record has to be
    // added first. Returns null when the resource's type gives no entity; the id is noted all the
    // same.
    CAttributeHandler* Place(uint32_t n, const Guid& resource) {
        const std::vector<uint8_t> guid = test::GuidBytes(resource);
        test::AttributePacketBuilder b;
        b.Create("CEntity").Instance(Guid(0xCE, 0, 0, n));
        b.Section("CSystemCommands").Command(0, guid.data(), 16);
        Create(b);
        made.push_back(Guid(0xCE, 0, 0, n));
        return sim->FindEntity(Guid(0xCE, 0, 0, n), nullptr);
    }
    QpWorld* World(QvV3d inf, QvV3d sup) {
        models::BspWorldSpec spec;
        QpWorld* w = models::BspWorld(spec);
        // Replaces the box of the built world with the wanted one. The upper corner comes first in
        // the initializer, the reverse of this method's parameters.
        w->boundingBox = {sup, inf};
        worlds.push_back(w);
        return w;
    }
    // Registers the object under the id without taking it over: TearDown deletes the record, while
    // atomics and clumps are left for the test to destroy.
    void Add(const Guid& id, const char* type, void* object) {
        records.push_back(CResourceManager::Add("r", &id, type, object, 0));
    }

    std::vector<Guid> made;
    std::vector<CResource*> records;
    std::vector<QpWorld*> worlds;
    bool openedHelper = false;
    test::RecordingAssertHandler asserts;
};

TEST_F(CEntityTest, TheResourceTypeChoosesTheForm) {
    QpWorld* level = World({0, 0, 0}, {30, 40, 0});
    const Guid worldId(1, 0, 0, 1), atomicId(1, 0, 0, 2), clumpId(1, 0, 0, 3), dictId(1, 0, 0, 4);
    QpAtomic* atomic = models::StandaloneAtomic();
    QpClump* clump = models::SharedGeometryClump(2);
    // A plain int is enough, since the type has no entity form and the address merely fills the
    // record.
    int dictionary = 0;
    Add(worldId, "qvID_WORLD", level);
    Add(atomicId, "qvID_ATOMIC", atomic);
    Add(clumpId, "qvID_CLUMP", clump);
    Add(dictId, "qvID_TEXDICTIONARY", &dictionary);
    // The class size has to hold whichever form the resource calls for, and the world entity is
    // the largest.
    EXPECT_EQ(CEntity::GetMaxSize(), sizeof(CWorldEntity));

    // The world is placed first, so that it is active when the atomic and the clump come looking
    // for one to join.
    CAttributeHandler* placed = Place(1, worldId);
    ASSERT_NE(placed, nullptr);
    auto* worldEntity = dynamic_cast<CWorldEntity*>(placed);
    ASSERT_NE(worldEntity, nullptr) << reports.Text();
    EXPECT_EQ(CLevel::GetActiveWorld(), level);
    auto* atomicEntity = dynamic_cast<CAtomicEntity*>(Place(2, atomicId));
    ASSERT_NE(atomicEntity, nullptr);
    EXPECT_EQ(QpAtomicGetWorld(atomicEntity->GetAtomic()), level);
    auto* clumpEntity = dynamic_cast<CClumpEntity*>(Place(3, clumpId));
    ASSERT_NE(clumpEntity, nullptr);
    // The entity works on a clump of its own, and the registered one stays unchanged as the source
    // for others.
    EXPECT_NE(clumpEntity->GetClump(), clump);
    EXPECT_EQ(QpClumpGetWorld(clumpEntity->GetClump()), level);
    EXPECT_EQ(Place(4, dictId), nullptr);

    // Rendering sets the far clip from the box's diagonal: 1.5 x 50.
    QvCamera* camera = QvCameraCreate();
    QvCameraSetFrame(camera, QvFrameCreate());
    worldEntity->HandleEvents(CMsg(iMsgDoRender, camera));
    // The box measures 30 by 40 by 0, so its diagonal is the root of 900 + 1600, which is 50, and
    // 1.5 x 50 = 75.
    EXPECT_FLOAT_EQ(QvCameraGetFarClipPlane(camera), 75.0f);
    QvFrame* frame = QvCameraGetFrame(camera);
    // The frame is detached before either is destroyed, so that the camera doesn't hold a dead
    // frame.
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(frame);
    QvCameraDestroy(camera);

    // Only the world entity that set the active world clears it.
    QpWorld* other = World({0, 0, 0}, {1, 1, 1});
    const Guid otherId(1, 0, 0, 5);
    Add(otherId, "qvID_WORLD", other);
    ASSERT_NE(Place(5, otherId), nullptr);
    EXPECT_EQ(CLevel::GetActiveWorld(), other);
    // The first world entity goes while the second one's world is active, so the active world must
    // stay. Deleting the second then clears it.
    sim->DeleteAttributeHandlers(Guid(0xCE, 0, 0, 1));
    EXPECT_EQ(CLevel::GetActiveWorld(), other);
    sim->DeleteAttributeHandlers(Guid(0xCE, 0, 0, 5));
    EXPECT_EQ(CLevel::GetActiveWorld(), nullptr);

    // The placed entities are deleted before the atomic and the clump they were made from.
    sim->DeleteAttributeHandlers(Guid(0xCE, 0, 0, 2));
    sim->DeleteAttributeHandlers(Guid(0xCE, 0, 0, 3));
    QpAtomicDestroy(atomic);
    QpClumpDestroy(clump);
}

TEST_F(CEntityTest, ASkinnedClumpTakesItsDefaultPoseAndHierarchy) {
    QpWorld* level = World({0, 0, 0}, {1, 1, 1});
    // Set directly, as this test places no world entity that would do it.
    CLevel::SetActiveWorld(level);
    test::SkinnedCube cube;
    QpClump* clump = cube.clump;
    const Guid clumpId(1, 0, 0, 3);
    Add(clumpId, "qvID_CLUMP", clump);

    auto* entity = dynamic_cast<CClumpEntity*>(Place(1, clumpId));
    ASSERT_NE(entity, nullptr);
    QpHAnimHierarchy* bound = GetClumpHAnimHierarchy(entity->GetClump());
    ASSERT_NE(bound, nullptr);
    // The hierarchy already holds a pose right after placing, with no animation run: the first
    // matrix stands at y = -2.
    EXPECT_NEAR(bound->matrixArray[0].pos.y, -2.0f, 1e-6f);
    // The skinned atomic has to use the hierarchy of its own entity's clump, or it would not
    // follow that clump's pose.
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(test::FirstAtomic(entity->GetClump())), bound);

    // Deleted before the cube gives up the clump that the entity was made from.
    sim->DeleteAttributeHandlers(Guid(0xCE, 0, 0, 1));
    cube.Release();
}

}  // namespace
