// Entity models: the attribute sections, mesh components and rigid bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/entity/entitycomponents.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "framework/toolkits/world/level.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsconversions.h"
#include "physics/physicsproperty.h"
#include "physics/rigidbodycomponent.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/metamodelwriter.h"
#include "tests/support/physicsdatabuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/recording.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::GuidBytes;

// Axes scaled by (sx, 1, 1), placed at (x, y, z).
Bytes MatrixBytes(float sx, float x, float y, float z) {
    // The rows are right, up, at and position. Only three values are given for each, but the
    // packet command sends 64 bytes, or four floats a row.
    const float rows[4][3] = {{sx, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
    return test::MatrixRowsBytes(rows);
}

// Written in little-endian order whatever the host, as the packet data expects.
Bytes Word(uint32_t v) {
    Bytes out;
    test::PutLE32(out, v);
    return out;
}

// Adds to the entity physics fixture what a mesh model needs: an active world, a cube mesh
// registered under meshId, and a metamodel manager on a counting allocator. Assertions and printed
// reports are both recorded, so a test can also show that nothing was said.
class EntityModelTest : public test::EntityPhysicsTest {
protected:
    void RegisterExtensions() override {
        test::EntityPhysicsTest::RegisterExtensions();
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
    }
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        ReportInit();
        ReportAddTarget(0, &reports);
        metaModels = std::make_unique<MetaModelMgr>(&allocator);
        // The helper is shared by the whole process and may already be open. The flag makes
        // TearDown close it only if this fixture opened it.
        if (!QVS::ClumpHelper::IsOpen()) {
            QVS::ClumpHelper::Open();
            openedHelper = true;
        }
        models::BspWorldSpec spec;
        world = models::BspWorld(spec);
        CLevel::SetActiveWorld(world);
        cube = models::UnitCubeClump();
        mesh = std::make_unique<TOVU::Mesh>();
        const Bytes bytes = models::MeshResourceBytes(cube);
        // The block refers to the vector's bytes without copying them, so bytes has to outlive the
        // stream. The cast is needed for the field's type; the stream is opened for reading.
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_TRUE(mesh->Load(stream, uint32_t(bytes.size())));
        QvStreamClose(stream, nullptr);
        // The resource manager is given a plain pointer and the mesh stays owned by the fixture,
        // so TearDown deletes the record before the mesh.
        records.push_back(CResourceManager::Add("cube", &meshId, "TOVU_MESH", mesh.get(), 0));
    }
    void TearDown() override {
        // Entities go first: their model clumps sit in the world and their instances use the
        // metamodel manager's allocator, and both are taken down further on.
        DestroyEntities();
        for (CResource* r : records) delete r;
        mesh.reset();
        if (cube != nullptr) QpClumpDestroy(cube);
        // No longer active before it is destroyed, so nothing can look up a world that is gone.
        CLevel::SetActiveWorld(nullptr);
        if (world != nullptr) QpWorldDestroy(world);
        if (openedHelper) QVS::ClumpHelper::Close();
        metaModels.reset();
        ReportInit();
        test::EntityPhysicsTest::TearDown();
    }
    void DestroyEntities() {
        for (const Guid& id : made) sim->DeleteAttributeHandlers(id);
        // Emptying the list lets a test call this early; the call in TearDown then has nothing
        // left to delete.
        made.clear();
    }
    // An entity from a packet whose sections the builder callback adds.
    Entity* MakeWith(uint32_t n, const std::function<void(test::AttributePacketBuilder&)>& sections) {
        test::AttributePacketBuilder b;
        b.Create("Entity").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        sections(b);
        Create(b);
        // Noted even when creation fails, since the tests check the returned pointer only
        // afterwards.
        made.push_back(Guid(0xE, 0, 0, n));
        return Find<Entity>(Guid(0xE, 0, 0, n));
    }

    const Guid meshId{0x3E5, 0, 0, 1};
    // Never registered as a resource, so looking it up finds nothing.
    const Guid missingId{0x3E5, 0, 0, 9};
    QpWorld* world = nullptr;
    QpClump* cube = nullptr;
    std::unique_ptr<TOVU::Mesh> mesh;
    std::vector<CResource*> records;
    std::vector<Guid> made;
    bool openedHelper = false;
    // The tests compare the number of live blocks before and after, which shows an instance or
    // component that was not released.
    test::RecordingAllocator allocator;
    std::unique_ptr<MetaModelMgr> metaModels;
    test::RecordingReportTarget reports;
    // In place for the whole test, so an assertion from any step is kept rather than shown.
    test::RecordingAssertHandler asserts;
};

TEST_F(EntityModelTest, AMeshModelIsAPlacedCloneInTheActiveWorld) {
    const Bytes id = GuidBytes(meshId), place = MatrixBytes(2, 1, 2, 3);
    const size_t liveBefore = allocator.live.size();
    Entity* e = MakeWith(1, [&](test::AttributePacketBuilder& b) {
        // Command 0 carries the model's GUID as 16 bytes, and command 1 of the next section the
        // placement matrix.
        b.Section("Entity").Command(0, id.data(), 16);
        b.Section("CSystemCommands").Command(1, place.data(), 64);
    });
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetMetaModelInstance(), nullptr);
    QpClump* clump = e->GetClump();
    ASSERT_NE(clump, nullptr);
    // The mesh is shared between entities, so each must get a clone; moving the original would
    // move them all.
    EXPECT_NE(clump, mesh->GetClump());
    EXPECT_EQ(QpClumpGetWorld(clump), world);
    // Placed after the model was bound: the model's frame carries the matrix.
    EXPECT_FLOAT_EQ(QvFrameGetLTM(QpClumpGetFrame(clump))->pos.z, 3.0f);
    EXPECT_FLOAT_EQ(e->GetScale().x, 2.0f);
    EXPECT_FLOAT_EQ(e->GetScale().y, 1.0f);
    EXPECT_EQ(reports.Text(), "");

    // Binding again (an update repeats the model) replaces the instance; the
    // recording allocator would keep the first one's blocks otherwise.
    const Bytes again = test::AttributePacketBuilder().Section("Entity").Command(0, id.data(), 16).Build();
    // This packet has no create part, so it reaches the living entity as an update.
    e->HandleAttributes(test::AsPacket(again));
    EXPECT_NE(e->GetMetaModelInstance(), nullptr);
    DestroyEntities();
    // Back at the count taken before the entity was made, so neither the first nor the second
    // instance left a block behind.
    EXPECT_EQ(allocator.live.size(), liveBefore);
}

TEST_F(EntityModelTest, TheSystemCommandsFallbackAndTheHiddenSwitch) {
    const Bytes missing = GuidBytes(missingId), id = GuidBytes(meshId), hidden = Word(1);
    Entity* unbound = MakeWith(1, [&](test::AttributePacketBuilder& b) {
        // This section can name a model too, and unlike the "Entity" section it reports one that
        // is missing.
        b.Section("CSystemCommands").Command(0, missing.data(), 16);
    });
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->GetMetaModelInstance(), nullptr);
    guidstr_t text;
    EXPECT_EQ(reports.Text(), std::string("Entity missing model resource ") + missingId.ToString(text).c_str() +
                                  " type null\n");

    Entity* e = MakeWith(2, [&](test::AttributePacketBuilder& b) {
        b.Section("CSystemCommands").Command(0, id.data(), 16).Command(4, hidden.data(), 4);
    });
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetMetaModelInstance(), nullptr);
    // A hidden entity still gets its model, but the clump stays out of the world until the
    // components are enabled.
    EXPECT_EQ(QpClumpGetWorld(e->GetClump()), nullptr);
    EXPECT_FALSE(e->GetMetaModelInstance()->IsAnyComponentEnabled());
    EXPECT_FALSE(e->AreComponentsEnabled());
    e->EnableComponents();
    EXPECT_TRUE(e->AreComponentsEnabled());
    e->DisableComponents();
    EXPECT_FALSE(e->AreComponentsEnabled());
    EXPECT_TRUE(unbound->AreComponentsEnabled()) << "nothing to hide without a model";
}

// A model GUID that names nothing, a resource of a type no entity binds, or
// a mesh without a clump: no assertion, the entity keeps its own clump and is
// placed on it, and what is wrong is said once an entity however often an
// update repeats the model (a missing resource as the fallback's
// information, which names no entity; a missing "Entity" model silently).
TEST_F(EntityModelTest, AModelThatCannotServeLeavesTheEntityOnItsOwnClump) {
    const Guid textureId{0x3E5, 0, 0, 7}, emptyMeshId{0x3E5, 0, 0, 8};
    // Only an address is needed here: the entity has to turn the resource down by its type name,
    // before it would use what the pointer refers to.
    int texture = 0;
    TOVU::Mesh emptyMesh;
    records.push_back(CResourceManager::Add("stone", &textureId, "qvID_TEXTURE", &texture, 0));
    records.push_back(CResourceManager::Add("hollow", &emptyMeshId, "TOVU_MESH", &emptyMesh, 0));
    guidstr_t text;
    // All three conversions write into the same text buffer, so each result is copied into its own
    // string before the next one overwrites it.
    const std::string missing = missingId.ToString(text).c_str(), textureText = textureId.ToString(text).c_str(),
                      emptyText = emptyMeshId.ToString(text).c_str();
    const std::string wrongType =
        ": model resource " + textureText + ", a \"qvID_TEXTURE\", is of no type an entity binds; it keeps its own clump\n";
    struct Case {
        const char* section;
        Guid model;
        // When true, the loop puts the entity's name and GUID in front of the expected report.
        // They can't be in the table because each case makes a new entity.
        bool namesEntity;
        std::string report;
    } cases[] = {
        {"Entity", missingId, false, ""},
        {"CSystemCommands", missingId, false, "Entity missing model resource " + missing + " type null\n"},
        {"Entity", textureId, true, wrongType},
        {"CSystemCommands", textureId, true, wrongType},
        {"Entity", emptyMeshId, true,
         ": model resource " + emptyText + ", a \"TOVU_MESH\", has no clump; it keeps its own clump\n"},
    };
    const Bytes place = MatrixBytes(1, 4, 5, 6);
    uint32_t n = 0;
    for (const Case& c : cases) {
        // Both recorders are shared by the cases, so what the last case left is dropped before the
        // next one runs.
        asserts.reports.clear();
        reports.writes.clear();
        const Bytes id = GuidBytes(c.model);
        auto sections = [&](test::AttributePacketBuilder& b) {
            // The model comes before the matrix, so the placement has to work on the entity's own
            // clump after the model was refused.
            b.Section(c.section).Command(0, id.data(), 16);
            b.Section("CSystemCommands").Command(1, place.data(), 64);
        };
        Entity* e = MakeWith(++n, sections);
        ASSERT_NE(e, nullptr) << c.section << " " << c.report;
        test::AttributePacketBuilder update;
        sections(update);
        const Bytes again = update.Build();
        // The same sections a second time. If the problem were said again, the text compared below
        // would hold the line twice.
        e->HandleAttributes(test::AsPacket(again));
        // The message is only built when the expectation fails, and then the list has a first
        // element to read.
        EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
        EXPECT_EQ(e->GetMetaModelInstance(), nullptr);
        ASSERT_NE(e->GetClump(), nullptr);
        EXPECT_EQ(QpClumpGetWorld(e->GetClump()), nullptr) << "its own clump, in no world";
        // The z of the matrix, which shows that the placement was applied although the model was
        // not.
        EXPECT_FLOAT_EQ(e->GetPosition().z, 6.0f);
        const std::string entity = std::string("Entity ") + Guid(0xE, 0, 0, n).ToString(text).c_str();
        EXPECT_EQ(reports.Text(), c.namesEntity ? entity + c.report : c.report) << c.section;
    }
}

// A command the "Entity" section does not know is said, naming the entity
// and the command, and the commands after it are read: the model binds.
TEST_F(EntityModelTest, AnUnknownEntityCommandIsSaidAndTheRestRead) {
    const Bytes id = GuidBytes(meshId), word = Word(1);
    Entity* e = MakeWith(1, [&](test::AttributePacketBuilder& b) {
        // The unknown command stands first on purpose: a reader that gave up on it would never
        // reach the model.
        b.Section("Entity").Command(7, word.data(), 4).Command(0, id.data(), 16);
    });
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    EXPECT_NE(e->GetMetaModelInstance(), nullptr) << "the model after it binds";
    guidstr_t text;
    EXPECT_EQ(reports.Text(),
              std::string("Entity ") + Guid(0xE, 0, 0, 1).ToString(text).c_str() + ": Unhandled attribute. (command 7)\n");
}

TEST_F(EntityModelTest, ClumpComponentsOwnTheirClonesAndFollowEnable) {
    const size_t liveBefore = allocator.live.size();
    // The component clones the clump it is given, so the mesh keeps its own and the component can
    // be deleted freely.
    auto* first = new ClumpComponent(mesh->GetClump(), nullptr);
    IEntityCallback* copy = first->Clone(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), uint32_t(ClumpComponent::TYPE_ID));
    EXPECT_NE(static_cast<ClumpComponent*>(copy)->GetClump(), first->GetClump());
    delete copy;
    // Deleting the copy must not have taken the original's clump out of the world.
    EXPECT_EQ(QpClumpGetWorld(first->GetClump()), world);
    first->Disable();
    EXPECT_FALSE(first->IsEnabled());
    first->Enable();
    EXPECT_TRUE(first->IsEnabled());
    delete first;
    EXPECT_EQ(allocator.live.size(), liveBefore);
}

TEST_F(EntityModelTest, CopyingAnInstanceGivesTheCopysClump) {
    const Bytes id = GuidBytes(meshId);
    Entity* source = MakeWith(1, [&](test::AttributePacketBuilder& b) { b.Section("Entity").Command(0, id.data(), 16); });
    // No sections at all, so the target has no model until the copy gives it one.
    Entity* target = MakeWith(2, [&](test::AttributePacketBuilder&) {});
    ASSERT_TRUE(source != nullptr && target != nullptr);
    EXPECT_TRUE(source->CopyMetaModelInstance(*target));
    ASSERT_NE(target->GetMetaModelInstance(), nullptr);
    // The copy gets a clump of its own, so the two entities can be placed and destroyed
    // separately.
    EXPECT_NE(target->GetClump(), source->GetClump());
    EXPECT_EQ(QpClumpGetWorld(target->GetClump()), world);
}

TEST_F(EntityModelTest, RigidBodiesFollowTheirFrameWithoutScale) {
    Entity* e = MakeNonZero();
    ASSERT_NE(e, nullptr);
    QvFrame* frame = QvFrameCreate();

    // A resource without a body: reported, and the component releases nothing.
    HavokResourceHeader* empty =
        test::LoadPhysicsResource(test::PhysicsDataBuilder().Sphere("ball", 0.5f).Build(), "HKO");
    ASSERT_NE(empty, nullptr);
    // Built and deleted at once: the destructor has to cope with having no body to take out of a
    // world or release.
    delete new RigidBodyComponent(empty, frame, e);
    EXPECT_NE(reports.Text().find("No rigidbody found for HKO component?"), std::string::npos);

    HavokResourceHeader* header = test::LoadPhysicsResource(
        test::PhysicsDataBuilder().Sphere("ball", 0.5f).Body("body", "ball", 1.0f, {0, 0, 0, 1}).Build(), "HKO");
    ASSERT_NE(header, nullptr);
    auto* shared = static_cast<PhysicsKit::RigidBody*>(header->FindObject("body"));
    ASSERT_NE(shared, nullptr);
    auto* component = new RigidBodyComponent(header, frame, e);
    PhysicsKit::RigidBody* body = component->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body, shared) << "the component moves a clone of its own";
    // The resource's body serves only as the pattern to clone and must not enter a world itself.
    EXPECT_EQ(shared->GetWorld(), nullptr);
    EXPECT_EQ(body->GetWorld(), manager->GetWorld());
    EXPECT_EQ(body->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(8, 31, 0));
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), e);

    // A frame scaled by 3 and turned a quarter about y, at (4, 5, 6).
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    // Each axis has length 3. Right points along -z and at along +x, which is the quarter turn
    // about y that carries +z to +x.
    m.right = {0, 0, -3};
    m.up = {0, 3, 0};
    m.at = {3, 0, 0};
    m.pos = {4, 5, 6};
    // The flags set for the identity no longer describe the axes written since.
    m.flags = 0;
    *QvFrameGetMatrix(frame) = m;
    QvFrameUpdateObjects(frame);
    // A speed the body should not keep: following the frame has to bring it back to zero.
    body->SetLinearVelocity({1, 1, 1, 0});
    component->Update();
    EXPECT_FLOAT_EQ(body->GetPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().z, 6.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);
    PhysicsKit::Quaternion q;
    // The matrix still has its scale of 3. The result must equal that of the pure quarter turn,
    // about 0.7071 in both y and w, so the scale has to be divided out.
    QvMatrixToHkQuaternion(m, q);
    const PhysicsKit::Quaternion want = PhysicsKit::Quaternion::FromAxisAngle({0, 1, 0}, 1.5707963f);
    EXPECT_NEAR(q.y, want.y, 1e-5f);
    EXPECT_NEAR(q.w, want.w, 1e-5f);
    // An extra reference keeps the body alive after the component is gone. The count then falls
    // from two to one, and the last RemoveReference gives up the test's own.
    body->AddReference();
    delete component;
    EXPECT_EQ(body->GetWorld(), nullptr);
    EXPECT_EQ(body->GetReferenceCount(), 1) << "the component released its clone";
    body->RemoveReference();
    QvFrameDestroy(frame);
    // Unloaded only after the component has released its clone of the resource's body.
    EXPECT_TRUE(test::UnloadPhysicsResource("HKO", header));
    EXPECT_TRUE(test::UnloadPhysicsResource("HKO", empty));
}

TEST_F(EntityModelTest, TwoEntitiesFromOneResourceMoveTwoBodies) {
    Entity* first = Make(1);
    Entity* second = Make(2);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    HavokResourceHeader* header = test::LoadPhysicsResource(
        test::PhysicsDataBuilder().Sphere("ball", 0.5f).Body("body", "ball", 1.0f, {0, 0, 0, 1}).Build(), "HKO");
    ASSERT_NE(header, nullptr);
    QvFrame* frameA = QvFrameCreate();
    QvFrame* frameB = QvFrameCreate();
    // Counted just before the two components are built, so the check below sees only what building
    // them raised.
    const size_t assertsBefore = asserts.reports.size();
    auto* a = new RigidBodyComponent(header, frameA, first);
    auto* b = new RigidBodyComponent(header, frameB, second);
    PhysicsKit::RigidBody* bodyA = a->GetRigidBody();
    PhysicsKit::RigidBody* bodyB = b->GetRigidBody();
    ASSERT_TRUE(bodyA != nullptr && bodyB != nullptr);
    EXPECT_NE(bodyA, bodyB);
    EXPECT_EQ(asserts.reports.size(), assertsBefore) << "each body names its own entity";
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(bodyA->GetCollidable()), first);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(bodyB->GetCollidable()), second);
    EXPECT_EQ(manager->GetWorld()->GetEntities().size(), 2u);

    QvMatrix m;
    QvMatrixSetIdentity(&m);
    // Only frameA is moved. Both components are then updated, so a body shared between them would
    // end up at one place for both.
    m.pos = {7, 0, 0};
    *QvFrameGetMatrix(frameA) = m;
    QvFrameUpdateObjects(frameA);
    a->Update();
    b->Update();
    EXPECT_FLOAT_EQ(bodyA->GetPosition().x, 7.0f);
    EXPECT_FLOAT_EQ(bodyB->GetPosition().x, 0.0f) << "moving one leaves the other";
    delete a;
    delete b;
    // Deleting a component also takes its body out of the world.
    EXPECT_TRUE(manager->GetWorld()->GetEntities().empty());
    QvFrameDestroy(frameA);
    QvFrameDestroy(frameB);
    EXPECT_TRUE(test::UnloadPhysicsResource("HKO", header));
}

// A physics part is built by the maker the physics manager installs; with
// the manager gone the entity builds nothing and asserts as for any other type.
TEST_F(EntityModelTest, PhysicsPartsAreBuiltThroughTheManagersHook) {
    Entity* e = MakeNonZero();
    ASSERT_NE(e, nullptr);
    HavokResourceHeader* header = test::LoadPhysicsResource(
        test::PhysicsDataBuilder().Sphere("ball", 0.5f).Body("body", "ball", 1.0f, {0, 0, 0, 1}).Build(), "HKO");
    ASSERT_NE(header, nullptr);
    test::MMDesc d;
    d.assets = {{"ball", "test\\physics.hko", "HKO"}};
    d.parts = {{"body", 0, 0}};
    d.states = {{"Still", "Rock", {0}, {}, {}}};
    std::vector<uint8_t> block = test::MetaModelBlock(d);
    MetaModel* model = MetaModel::FixupPointers(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_NE(model, nullptr);
    // The test attaches the loaded resource itself; the file name in the asset is not used to load
    // anything here.
    model->GetAsset(0).SetResource(header);
    // The part refers to asset 0 of this model, so the model is destroyed only at the very end.
    const MM_Part part = model->GetState(0).GetPart(0);
    QvFrame* frame = QvFrameCreate();

    IEntityCallback* component = e->Create(part, frame);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetTypeId(), uint32_t(RigidBodyComponent::TYPE_ID));
    PhysicsKit::RigidBody* body = static_cast<RigidBodyComponent*>(component)->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetWorld(), manager->GetWorld());
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), e);
    // Deleted while the physics manager still exists, because the body has to leave that manager's
    // world.
    delete component;
    EXPECT_TRUE(test::UnloadPhysicsResource("HKO", header));

    PhysicsManager::Destroy();
    const size_t assertsBefore = asserts.reports.size();
    // The same part and frame as before, so only the absence of the manager can account for the
    // different answer.
    EXPECT_EQ(e->Create(part, frame), nullptr);
    ASSERT_EQ(asserts.reports.size(), assertsBefore + test::Reported(1));
    // In a build that does not report checks there may be no record at all, and back() on an empty
    // list is undefined.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "Unsupported model resource type!");
    }
    QvFrameDestroy(frame);
    MetaModel::Destroy(model);
}

// A global, because the list element's execute field takes a plain function, which can't carry a
// counter of its own.
int g_draws = 0;
int32_t CountDraw(void* pData) {
    ++g_draws;
    // Passes on to the normal draw, so the element is really executed and not just counted.
    return AtomicCallbackExecute(pData);
}

TEST_F(EntityModelTest, AGroupedMeshResourceIsPlacedQueuedAndDrawnOnce) {
    // The resource as a stream carries it: a cube in a named group, loaded
    // through the mesh handler.
    MeshResourceHandler handler;
    QpClump* source = models::UnitCubeClump();
    // The lambda runs at once and returns an atomic of the cube: the callback stores it through d
    // and returns null. Its priority of 3 is set before the mesh is written, so finding 3 in the
    // display list later shows that it came through the stream and the cloning.
    GetAtomicRenderData([&] {
        QpAtomic* a = nullptr;
        QpClumpForAllAtomics(
            source, [](QpAtomic* x, void* d) -> QpAtomic* { return *static_cast<QpAtomic**>(d) = x, nullptr; }, &a);
        return a;
    }())->priority = 3;
    const Bytes bytes = models::MeshResourceBytes(source, "cube");
    QpClumpDestroy(source);
    QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    const Guid groupedId(0x3E5, 0, 0, 2);
    void* loaded = handler.Load("cube", "TOVU_MESH", "", stream, uint32_t(bytes.size()), nullptr);
    QvStreamClose(stream, nullptr);
    ASSERT_NE(loaded, nullptr);
    // The record only points at the mesh. The handler that loaded it also unloads it at the end of
    // the test.
    records.push_back(CResourceManager::Add("cube", &groupedId, "TOVU_MESH", loaded, 0));

    const Bytes id = GuidBytes(groupedId), place = MatrixBytes(1, 0, 0, 4);
    Entity* e = MakeWith(1, [&](test::AttributePacketBuilder& b) {
        b.Section("Entity").Command(0, id.data(), 16);
        b.Section("CSystemCommands").Command(1, place.data(), 64);
    });
    ASSERT_NE(e, nullptr);
    // The clump has to be in the active world before the render below can mean anything for a
    // placed entity.
    ASSERT_EQ(QpClumpGetWorld(e->GetClump()), world);

    // A camera with a list: rendering the clump queues its atomic in layer 1.
    QvCamera* camera = QvCameraCreate();
    // No other pointer to this frame is kept, so the clean-up fetches it from the camera before
    // detaching it.
    QvCameraSetFrame(camera, QvFrameCreate());
    QvRaster* raster = QvRasterCreate(64, 48, 0, qvRASTERTYPECAMERA);
    QvRaster* zraster = QvRasterCreate(64, 48, 0, qvRASTERTYPEZBUFFER);
    QvCameraSetRaster(camera, raster);
    QvCameraSetZRaster(camera, zraster);
    TOVU::QpDisplayList* list = TOVU::QpDisplayListCreate(15, 0, 64);
    // The list belongs to the camera, so the clump is rendered between the camera's begin and end
    // calls for its atomic to find it.
    QpDisplayListSetOnCamera(camera, list);
    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    QpClumpRender(e->GetClump());
    // Rendering only queues: the cube has one atomic, so one element is waiting and nothing has
    // been drawn yet.
    ASSERT_EQ(list->pLayers[1].elements.size(), 1u);
    EXPECT_EQ(list->pLayers[1].elements[0]->priority, 3u);
    // Swapped on the queued element itself, so the count covers this atomic and nothing else.
    list->pLayers[1].elements[0]->execute = CountDraw;
    g_draws = 0;
    // One element was queued, so one is executed, and the counter confirms that it was drawn a
    // single time.
    EXPECT_EQ(TOVU::QpDisplayListExecuteAll(list), 1);
    EXPECT_EQ(g_draws, 1);
    TOVU::QpDisplayListReset(list);
    QvCameraEndUpdate(camera);

    TOVU::QpDisplayListDestroy(list);
    QvFrame* frame = QvCameraGetFrame(camera);
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(frame);
    QvCameraDestroy(camera);
    QvRasterDestroy(raster);
    QvRasterDestroy(zraster);
    // Called here rather than left to TearDown: the entity's model was made from this mesh, and
    // the handler is a local that has to unload it before the test returns.
    DestroyEntities();
    handler.Unload("TOVU_MESH", loaded);
}

}  // namespace
