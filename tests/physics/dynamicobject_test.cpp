// Dynamic objects: an entity with a body of its own, placed by its packets,
// falling in the world and followed by the entity.
#include "physics/dynamicobjectbehavior.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/helpers/dynamicobject.h"
#include "framework/mainloop/mainloop.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "physics/physicsmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/recording.h"
#include "tools/physgen/physgen.h"
#include "vandre/src/qvstream.h"

namespace {

using namespace PhysicsKit;
using Bytes = std::vector<uint8_t>;
using test::AttributePacketBuilder;

// Loads crate physics data as resources, creates objects from attribute packets that name those
// resources, and checks the body each object gets. A packet names a model, optionally the physics
// data, and then a placement; the object takes its body from the data, puts it in the manager's
// world and moves with it. Stepping the world moves the body, and a running tick then brings the
// entity to it, so the tests tick after they step. The manager and its world are shared by the
// whole fixture and have to outlive the objects.
const Guid kCrate(0xC, 0, 0, 1);
const Guid kNoBody(0xC, 0, 0, 2);
// Nothing is ever loaded under this id.
const Guid kModel(0xC, 0, 0, 3);

// The game's manager, whose world can be hidden from the objects.
class HidingManager : public PhysicsManager {
public:
    // Code that asks the manager for its world gets null while the flag is set, though the world
    // still exists. This lets a test destroy an object as if the world had gone first.
    World* GetWorld() const override { return hideWorld ? nullptr : PhysicsManager::GetWorld(); }
    bool hideWorld = false;
};

class DynamicObjectTest : public test::EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the setup would carry on over a half-built fixture.
        if (HasFatalFailure()) return;
        manager = new HidingManager();
        // The qualified call skips the override, so the fixture's pointer never depends on
        // hideWorld.
        world = manager->PhysicsManager::GetWorld();
        // MakeObject's packets ask for the class by this name, so it has to be registered before
        // the first object is created.
        CClassFactory::Register("DynamicObjectBehavior", CreateFromPacket<DynamicObjectBehavior>,
                                sizeof(DynamicObjectBehavior));
        Load(kCrate, test::PhysicsDataBuilder(test::PhysicsDataBuilder::Format::kBinary, true)
                         .Box("box", {0.5f, 0.5f, 0.5f, 0})
                         .Body("DynamicObject", "box", 1.0f, {0, 0, 0, 1})
                         .Build());
        // Differs from the crate only in the body's name. The object looks for "DynamicObject", so
        // this data loads well but yields no body.
        Load(kNoBody, test::PhysicsDataBuilder(test::PhysicsDataBuilder::Format::kBinary, true)
                          .Box("box", {0.5f, 0.5f, 0.5f, 0})
                          .Body("other", "box", 1.0f, {0, 0, 0, 1})
                          .Build());
    }
    void TearDown() override {
        sim.reset();  // the entities go before their resources
        EXPECT_TRUE(CResourceManager::RemoveAll());
        // The manager goes after the objects, since an object with a body asks it for the world
        // while being destroyed and raises an assertion if there is none.
        PhysicsManager::Destroy();
        EntityTest::TearDown();
    }
    HidingManager* manager = nullptr;
    World* world = nullptr;
    void Load(const Guid& id, const Bytes& bytes) {
        // The stream is opened for reading only, so the cast does not lead to a write. The block
        // points at the caller's bytes, which must last until the stream is closed; a temporary
        // from Build() lives until Load returns.
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(CResourceManager::OnLoadResource("crate", &id, "HKO", "levels\\arena\\crate.hko", stream,
                                                   uint32_t(bytes.size())),
                  nullptr);
        QvStreamClose(stream, nullptr);
    }
    // The placement command: rows right, up, at, position.
    static void Place(AttributePacketBuilder& b, float x, float y, float z) {
        // The rotation is the identity, so a crate starts level and lands flat on a face.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 0};
        b.Command(1, m, sizeof(m));
    }
    static void Name(AttributePacketBuilder& b, const Guid& id) {
        uint8_t bytes[16];
        // Writes the four words in turn, lowest byte first: a word of 0xC becomes the bytes 0C 00
        // 00 00.
        for (uint32_t i = 0; i < 16; ++i) bytes[i] = uint8_t(id.GetWord(i / 4) >> (8 * (i % 4)));
        b.Command(0, bytes, 16);
    }
    DynamicObjectBehavior* MakeObject(uint32_t n, const Guid* resource, float y) {
        AttributePacketBuilder b;
        // The number n becomes part of the instance id by which Find gets the object back, so
        // objects living at the same time need different numbers.
        b.Create("DynamicObjectBehavior").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands");
        Name(b, kModel);  // a model not loaded: the entity keeps its own frame
        // Both names go out under command 0. Passing null leaves just the model's, and the object
        // then reports that it has no physics data.
        if (resource != nullptr) Name(b, *resource);
        Place(b, 1.0f, y, 0.0f);
        Create(b);
        return Find<DynamicObjectBehavior>(Guid(0xE, 0, 0, n));
    }
    static void Tick(DynamicObjectBehavior* object) { object->HandleEvents(CMsg(iMsgRunningTick, uintptr_t(1))); }
};

TEST_F(DynamicObjectTest, ACrateFallsOntoTheGroundAndRestsWithItsEntityFollowing) {
    test::AddGround(*world);
    DynamicObjectBehavior* crate = MakeObject(1, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    RigidBody* body = crate->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(crate->IsInWorld());
    EXPECT_EQ(body->GetWorld(), world);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 3.0f);
    // Layer 8 is one of the layers for which the collision tuner has a mass factor.
    EXPECT_EQ(body->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(8, 31, 0));
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), crate);
    EXPECT_EQ(crate->GetWrapper().GetTuner().GetEntity(), body);
    // Three seconds of simulation. The tick follows the step, or the entity would be one step
    // behind the body when the two are compared.
    for (int i = 0; i < 180; ++i) {
        world->StepDeltaTime(1.0f / 60.0f);
        Tick(crate);
    }
    // Resting on its shell (half extent plus the box's radius).
    EXPECT_NEAR(body->GetPosition().y, 0.55f, 0.02f);
    EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 0.05f);
    // The tolerance is far tighter than for the resting height because the entity takes over the
    // body's position and does not simulate its own.
    EXPECT_NEAR(crate->GetPosition().x, body->GetPosition().x, 1e-5f);
    EXPECT_NEAR(crate->GetPosition().y, body->GetPosition().y, 1e-5f);
    EXPECT_NEAR(crate->GetPosition().z, body->GetPosition().z, 1e-5f);
}

// The level's own terrain: physgen's arena, its floor a storage mesh under a
// tree with per-triangle materials.
TEST_F(DynamicObjectTest, ACrateFallsOntoTheArenaAndRestsWithItsEntityFollowing) {
    test::LoadedPhysicsData arena;
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name == "arena_terrain") {
            ASSERT_TRUE(arena.Load(sample.xml, 1)) << arena.error;
        }
    }
    auto* terrain = static_cast<RigidBody*>(arena.Find("arena"));
    // Also catches a missing sample: if no name matched above, nothing was loaded and there is no
    // body to find.
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(world->AddEntity(terrain));
    DynamicObjectBehavior* crate = MakeObject(1, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    RigidBody* body = crate->GetRigidBody();
    ASSERT_NE(body, nullptr);
    // Ten seconds rather than three, since the crate must not only settle but also fall asleep.
    for (int i = 0; i < 600; ++i) {
        world->StepDeltaTime(1.0f / 60.0f);
        Tick(crate);
    }
    // On its shell and the floor's (each 0.05), asleep.
    EXPECT_NEAR(body->GetPosition().y, 0.6f, 0.02f);
    EXPECT_FALSE(body->IsActive());
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 0.2f);
    EXPECT_NEAR(crate->GetPosition().x, body->GetPosition().x, 1e-5f);
    EXPECT_NEAR(crate->GetPosition().y, body->GetPosition().y, 1e-5f);
    EXPECT_NEAR(crate->GetPosition().z, body->GetPosition().z, 1e-5f);
    // The arena data is local to this test, so its body leaves the world before the data is
    // destroyed.
    world->RemoveEntity(terrain);
}

TEST_F(DynamicObjectTest, ALaterMatrixTeleportsAndStopsTheBodyWhichJoinsTheWorldOnce) {
    DynamicObjectBehavior* crate = MakeObject(1, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    RigidBody* body = crate->GetRigidBody();
    ASSERT_NE(body, nullptr);
    // Velocities other than zero make the checks for zero below show that the placement stopped
    // the body.
    body->SetLinearVelocity({2, 2, 2, 0});
    body->SetAngularVelocity({1, 1, 1, 0});
    AttributePacketBuilder update;
    update.Section("CSystemCommands");
    Place(update, 5.0f, 6.0f, 7.0f);
    const Bytes packet = update.Build();
    crate->HandleAttributes(AttributePacket::FromBytes(packet.data()));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().z, 7.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity().y, 0.0f);
    // No tick has run since the update, so the placement moves the entity directly as well as the
    // body.
    EXPECT_FLOAT_EQ(crate->GetPosition().y, 6.0f);
    // A second placement must not add the body again.
    EXPECT_EQ(world->GetEntities().size(), 1u);
}

// Data without a body (none at all, or none named "DynamicObject") is
// refused once per object, naming it, with no assertion; the entity is
// placed alone and its later placements move only the entity.
TEST_F(DynamicObjectTest, WithoutDataOrBodyTheEntityIsPlacedAlone) {
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    // Registered before the objects are made, because the refusals are written during creation.
    // The target is a local, so it is removed again before the test ends.
    ReportAddTarget(0, &reports);
    DynamicObjectBehavior* plain = MakeObject(1, nullptr, 3.0f);
    DynamicObjectBehavior* noBody = MakeObject(2, &kNoBody, 4.0f);
    ASSERT_TRUE(plain && noBody);
    AttributePacketBuilder update;
    update.Section("CSystemCommands");
    Place(update, 5.0f, 6.0f, 7.0f);
    const Bytes packet = update.Build();
    // A second placement without a body: the expected text still holds one line for this object,
    // so the refusal is not repeated.
    noBody->HandleAttributes(AttributePacket::FromBytes(packet.data()));
    Tick(noBody);  // linked, does nothing
    ReportRemoveTarget(0);
    EXPECT_EQ(plain->GetRigidBody(), nullptr);
    EXPECT_FLOAT_EQ(plain->GetPosition().y, 3.0f);
    EXPECT_EQ(noBody->GetRigidBody(), nullptr);
    EXPECT_FLOAT_EQ(noBody->GetPosition().y, 6.0f);
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    std::string refusals;
    for (const test::RecordedReport& r : reports.writes)
        if (r.text.rfind("Dynamic object ", 0) == 0) refusals += r.text;
    // The ids print byte by byte with the low byte of a word first, so instance 1 shows up as
    // 000001000000.
    EXPECT_EQ(refusals, "Dynamic object {0000000E-0000-0000-0000-000001000000}: no physics data; it has no body\n"
                        "Dynamic object {0000000E-0000-0000-0000-000002000000}: no rigid body \"DynamicObject\" in "
                        "its physics data; it has no body\n");
    void* pInterface = nullptr;
    EXPECT_TRUE(noBody->QueryInterface(DynamicObjectBehavior::s_classId, &pInterface));
    EXPECT_EQ(pInterface, noBody);
}

TEST_F(DynamicObjectTest, DestructionLetsTheBodyGoInOrOutOfTheWorld) {
    DynamicObjectBehavior* crate = MakeObject(1, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    RigidBody* body = crate->GetRigidBody();
    ASSERT_NE(body, nullptr);
    // Taken while the body is alive, so a lower count after the deletion shows that physics
    // objects were freed.
    const size_t live = ReferencedObject::LiveObjectCount();
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_LT(ReferencedObject::LiveObjectCount(), live);

    // With the world gone the object still lets its body go.
    crate = MakeObject(2, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    body = crate->GetRigidBody();
    body->AddReference();  // kept to watch the object's release
    // Done while the world can still be reached, so the world's own reference is not among the
    // four counted next.
    world->RemoveEntity(body);
    EXPECT_EQ(body->GetReferenceCount(), 4);  // the test's, the object's, the wrapper's, the tuner's
    test::RecordingAssertHandler asserts;
    manager->hideWorld = true;
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 2));
    manager->hideWorld = false;
    // The object, its wrapper and its tuner have each let go, 4 - 3 = 1, even though no world was
    // found. The missing world is reported once.
    EXPECT_EQ(body->GetReferenceCount(), 1);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "theWorld");
    }
    body->RemoveReference();
}

}  // namespace

namespace {

// The helpers that push dynamic objects (the effect spawners' force waves).
TEST_F(DynamicObjectTest, ImpulsesReachOnlyADynamicObjectsBodyLinearThenAngular) {
    DynamicObjectBehavior* crate = MakeObject(1, &kCrate, 3.0f);
    ASSERT_NE(crate, nullptr);
    RigidBody* body = crate->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(IsDynamicObject(crate));
    // With a mass and an inertia of 1, the impulses equal the changes in velocity: 2 upwards and
    // 0.5 about y.
    EXPECT_EQ(ApplyDynamicObjectImpulses(crate, {0.0f, 2.0f, 0.0f}, {0.0f, 0.5f, 0.0f}), crate);
    EXPECT_TRUE(body->IsActive());
    EXPECT_NEAR(body->GetLinearVelocity().y, 2.0f, 1e-5f);  // mass 1
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-6f);
    const Vector4 w = body->GetAngularVelocity();
    EXPECT_NEAR(w.y, 0.5f, 1e-5f);  // about the y axis only (the crate's inertia is 1)
    EXPECT_NEAR(w.x, 0.0f, 1e-6f);
    EXPECT_NEAR(w.z, 0.0f, 1e-6f);

    test::RecordingAssertHandler asserts;
    Entity* plain = MakeAs<Entity>("Entity", 2);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(IsDynamicObject(plain));
    EXPECT_EQ(ApplyDynamicObjectImpulses(plain, {1, 1, 1}, {1, 1, 1}), nullptr);
    EXPECT_FALSE(IsDynamicObject(nullptr));
    // One report for the three calls above: a plain entity is turned down silently, and only the
    // null pointer asserts.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "pBase");
    }
}

}  // namespace
