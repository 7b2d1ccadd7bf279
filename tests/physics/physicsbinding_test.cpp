// Physics bindings over a boned test entity: creation, the shared conversion
// to bone space, matching, the three modes, lazy evaluation through rays and
// queries, the lookups from hits to bones, and refused input.

#include "physics/physicsbinding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsdebug.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/shapequery.h"
#include "physics/zubinding.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/recording.h"
#include "vandre/src/qvcamera.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using namespace PhysicsKit;

// An entity with named bones standing at fixed model positions (no rotation);
// its frames are its position plus the bone's.
class BonedEntity : public Entity {
public:
    using Entity::Entity;
    static uint32_t Ref(uint32_t bone) { return (bone << 2) | 1u; }
    void GetFrameMatrix(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        out.pos = Bone(query);
    }
    void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        const QvV3d b = Bone(query), p = GetPosition();
        out.pos = {p.x + b.x, p.y + b.y, p.z + b.z};
    }
    void GetFramePosition(QvV3d& out, FrameQuery query) override {
        QvMatrix m;
        GetFrameMatrixOrthoNormal(m, query);
        out = m.pos;
    }
    QvV3d Bone(FrameQuery query) const {
        if ((query & PhysicsBinding::kRootBoneInfo) != 0) return {0, 0, 0};
        const size_t i = query >> 2;
        return i < bones.size() ? bones[i] : QvV3d{0, 0, 0};
    }
    std::vector<std::string> names;
    std::vector<QvV3d> bones;
};

bool IsBoned(Entity* e) { return dynamic_cast<BonedEntity*>(e) != nullptr; }
void ResolveBone(Entity* e, uint32_t& out, uint32_t hash) {
    auto* boned = dynamic_cast<BonedEntity*>(e);
    out = PhysicsBinding::kRootBoneInfo;
    for (size_t i = 0; boned != nullptr && i < boned->names.size(); ++i)
        if (CommonHash(boned->names[i].c_str()) == hash) out = BonedEntity::Ref(uint32_t(i));
}
const PhysicsBinding::AnimatedHooks kHooks = {IsBoned, ResolveBone};

constexpr uint32_t kLayer = 14;

std::string Texts(const test::RecordingAssertHandler& asserts) {
    std::string out;
    for (const test::RecordedAssert& a : asserts.reports) out += a.expression + " (" + a.message + "); ";
    return out;
}

// An entry places its shape in the model's bind pose.
BindingEntry Entry(const char* shape, const char* bone, uint32_t flags = 0, float x = 0.0f, float y = 0.0f) {
    BindingEntry e{CommonHash(shape), CommonHash(bone), flags, 0, Transform::Identity()};
    e.transform.translation = {x, y, 0, 1};
    return e;
}

class PhysicsBindingTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Boned", CreateFromPacket<BonedEntity>, sizeof(BonedEntity));
        PhysicsBinding::SetAnimatedHooks(&kHooks);
        view = AnimViewInfo{};
        view.scale = 1.0f;
        g_gameTime.gameDeltaSeconds = 1.0f / 60.0f;
        character = MakeCharacter(7);
        ASSERT_NE(character, nullptr);
        character->SetPosition({10, 0, 0});
    }
    // Bones pelvis, head and hand.
    BonedEntity* MakeCharacter(uint32_t n) {
        BonedEntity* e = MakeAs<BonedEntity>("Boned", n);
        if (e == nullptr) return nullptr;
        e->names = {"pelvis", "head", "hand"};
        e->bones = {{0, 1, 0}, {0, 1.7f, 0}, {0.6f, 1.2f, 0}};
        return e;
    }
    void TearDown() override {
        bindings.clear();
        ball.reset();
        for (HavokResourceHeader* h : loaded) test::UnloadPhysicsResource("HKO", h);
        PhysicsBinding::SetAnimatedHooks(nullptr);
        test::EntityPhysicsTest::TearDown();
    }
    // Capsules "body", "skull" and "fist", a culling box "cull" and a sphere
    // no entry names; entries sorted by their shape's hash.
    HavokResourceHeader* Resource(std::vector<BindingEntry> entries, bool withBinding = true) {
        test::PhysicsDataBuilder b(test::PhysicsDataBuilder::Format::kBinary, true);
        b.Object("body", new CapsuleShape({0, -0.4f, 0, 0}, {0, 0.4f, 0, 0}, 0.3f));
        b.Object("skull", new CapsuleShape({0, -0.1f, 0, 0}, {0, 0.1f, 0, 0}, 0.15f));
        b.Object("fist", new CapsuleShape({-0.1f, 0, 0, 0}, {0.1f, 0, 0, 0}, 0.1f));
        b.Box("cull", {1.5f, 1.5f, 1.5f, 0});
        b.Sphere("stray", 0.2f);
        std::sort(entries.begin(), entries.end(),
                  [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
        if (withBinding) b.Binding("binding", entries);
        HavokResourceHeader* h = test::LoadPhysicsResource(b.Build(), "HKO");
        EXPECT_NE(h, nullptr);
        if (h != nullptr) loaded.push_back(h);
        return h;
    }
    static std::vector<BindingEntry> Character() {
        return {Entry("cull", "pelvis", PhysicsBinding::kEntryCullingVolume), Entry("body", "pelvis", 0, 0, 1.0f),
                Entry("skull", "head", 0, 0, 1.7f), Entry("fist", "hand", 0, 0.6f, 1.2f)};
    }
    PhysicsBinding* Bind(HavokResourceHeader* h, uint32_t mode, Entity* e = nullptr) {
        PhysicsBinding* b = PhysicsBinding::CreateFromResource(e != nullptr ? e : character, &view, h, mode, kLayer);
        if (b != nullptr) bindings.emplace_back(b);
        return b;
    }
    // A ray straight down at (x, z), hitting the binding's layer.
    bool Ray(float x, float z, WorldRayCastOutput& out) {
        RayQuery ray(QvV3d{x, 5, z}, QvV3d{x, -5, z}, CollisionFilter::MakeFilterInfo(kLayer, 0, 0));
        world->CastRay(ray, out);
        return out.HasHit();
    }
    uint32_t BoneOfHit(const PhysicsBinding& b, const WorldRayCastOutput& out) {
        const Shape* shape = PhysicsBinding::GetBoundShape(out.rootCollidable, out.shapeKey);
        EXPECT_NE(shape, nullptr);
        uint32_t bone = 0;
        b.GetBoneInfoForObject(bone, shape);
        return bone;
    }

    // A sphere of 0.2 for queries, held by the fixture.
    SphereShape* Ball() {
        if (ball == nullptr) ball.reset(new SphereShape(0.2f));
        return ball.get();
    }
    struct Release {
        void operator()(SphereShape* s) const { s->RemoveReference(); }
    };

    std::unique_ptr<SphereShape, Release> ball;
    AnimViewInfo view;
    BonedEntity* character = nullptr;
    std::vector<HavokResourceHeader*> loaded;
    std::vector<std::unique_ptr<PhysicsBinding>> bindings;
};

TEST_F(PhysicsBindingTest, CreationNeedsABindingObjectAndAView) {
    test::RecordingAssertHandler asserts;
    HavokResourceHeader* plain = Resource({}, false);
    EXPECT_EQ(PhysicsBinding::CreateFromResource(character, &view, nullptr, 0, kLayer), nullptr);
    EXPECT_EQ(PhysicsBinding::CreateFromResource(character, &view, plain, 0, kLayer), nullptr);
    EXPECT_TRUE(asserts.reports.empty()) << Texts(asserts);
    HavokResourceHeader* h = Resource(Character());
    EXPECT_EQ(PhysicsBinding::CreateFromResource(character, nullptr, h, 0, kLayer), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "Warning");
        EXPECT_EQ(asserts.reports[0].message,
                  "Havok binding information found, but no CCT data was present. This is currently a requirement.");
    }
    PhysicsBinding* b = Bind(h, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsInitialized());
    EXPECT_TRUE(b->GetFlags().Test(PhysicsBinding::BINDINGFLAGS_HAS_SHAPES));
    EXPECT_EQ(asserts.reports.size(), test::Reported(1)) << "the stray sphere is ignored";
}

// The conversion to bone space happens once per binding object and is
// shared; a later user with another scale is told the first one holds.
TEST_F(PhysicsBindingTest, BoneSpaceConversionIsDoneOnceAndShared) {
    HavokResourceHeader* h = Resource(Character());
    const auto* data = static_cast<const ZuBinding*>(h->FindObject("binding"));
    view.scale = 2.0f;
    Bind(h, 0);
    ASSERT_TRUE(data->GetFlag());
    const BindingEntry& skull = data->GetEntries()[size_t(data->FindEntry(CommonHash("skull")))];
    EXPECT_FLOAT_EQ(skull.transform.translation.y, -1.7f);  // placed at 1.7, the head at 1.7 x 2
    test::RecordingAssertHandler asserts;
    Bind(h, 0, MakeCharacter(8));
    EXPECT_FLOAT_EQ(skull.transform.translation.y, -1.7f);
    EXPECT_TRUE(asserts.reports.empty());
    view.scale = 1.0f;
    Bind(h, 0, MakeCharacter(9));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("first scale is kept"), std::string::npos);
    }
    EXPECT_FLOAT_EQ(skull.transform.translation.y, -1.7f);
}

// Mode 0: one culling phantom in the world; a ray reaches the lazy shape,
// which brings its children to their bones once a frame; the hit's key turns
// into the resource shape and its bone.
TEST_F(PhysicsBindingTest, RaysHitSubShapesOnTheirBonesAndNameTheBone) {
    PhysicsBinding* b = Bind(Resource(Character()), 0);
    ASSERT_NE(b, nullptr);
    b->Initialize();
    ASSERT_TRUE(b->IsInitialized());
    EXPECT_EQ(b->GetFilterInfo(), CollisionFilter::MakeFilterInfo(kLayer, 31, character->GetCollisionId()));
    ASSERT_EQ(world->GetPhantoms().size(), 1u);
    const Phantom* phantom = world->GetPhantoms()[0];
    EXPECT_EQ(phantom, b->GetCullingPhantom());
    EXPECT_EQ(phantom->GetCollidable()->GetShape()->GetType(), 24);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(phantom->GetCollidable()), character);
    EXPECT_EQ(PhysicsProperty::GetBindingFromCollidable(phantom->GetCollidable()), b);
    EXPECT_FLOAT_EQ(b->GetCullingPhantom()->GetTransform().translation.x, 10.0f);
    EXPECT_FLOAT_EQ(b->GetCullingPhantom()->GetTransform().translation.y, 1.0f);

    b->Update();
    WorldRayCastOutput out;
    ASSERT_TRUE(Ray(10, 0, out));
    EXPECT_EQ(out.rootCollidable, phantom->GetCollidable());
    EXPECT_NEAR(out.hitFraction, (5.0f - 1.95f) / 10.0f, 1e-3f);  // the skull's top
    EXPECT_EQ(BoneOfHit(*b, out), BonedEntity::Ref(1));
    ASSERT_TRUE(Ray(10.6f, 0, out));
    EXPECT_EQ(BoneOfHit(*b, out), BonedEntity::Ref(2));
    EXPECT_EQ(b->GetEvaluationCount(), 1u) << "two rays in one frame evaluate once";
    EXPECT_FALSE(Ray(12, 0, out));

    // The character moves: the next frame's first ray finds it there.
    character->SetPosition({20, 0, 0});
    b->Update();
    EXPECT_FALSE(Ray(10, 0, out));
    ASSERT_TRUE(Ray(20, 0, out));
    EXPECT_EQ(BoneOfHit(*b, out), BonedEntity::Ref(1));
    EXPECT_EQ(b->GetEvaluationCount(), 2u);

    uint32_t bone = 0;
    b->GetBoneInfo(bone, CommonHash("body"));
    EXPECT_EQ(bone, BonedEntity::Ref(0));
    b->GetBoneInfo(bone, CommonHash("nothing"));
    EXPECT_EQ(bone, PhysicsBinding::kRootBoneInfo);
    // Only the binding's own lazy shape has sub-shapes.
    const Collidable plain(b->GetListShape());  // the same shape, but no binding owns it
    EXPECT_EQ(PhysicsBinding::GetBoundSubShape(&plain, 0), nullptr);
    EXPECT_NE(PhysicsBinding::GetBoundSubShape(phantom->GetCollidable(), 0), nullptr);
}

TEST_F(PhysicsBindingTest, AZeroFrameTimeEvaluatesNothingAndStaysDirty) {
    PhysicsBinding* b = Bind(Resource(Character()), 0);
    b->Initialize();
    b->Update();
    g_gameTime.gameDeltaSeconds = 0.0f;
    WorldRayCastOutput out;
    EXPECT_FALSE(Ray(10.6f, 0, out)) << "the fist still stands where it was made";
    EXPECT_EQ(b->GetEvaluationCount(), 0u);
    EXPECT_TRUE(b->IsDirty());
    g_gameTime.gameDeltaSeconds = 1.0f / 60.0f;
    EXPECT_TRUE(Ray(10.6f, 0, out));
    EXPECT_FALSE(b->IsDirty());
}

// Shape queries reach the lazy shape by the registered functions, from either
// side, and the sphere query's pairs name the sub-shape touched.
TEST_F(PhysicsBindingTest, QueriesReachTheSubShapesFromEitherSide) {
    PhysicsBinding* b = Bind(Resource(Character()), 0);
    b->Initialize();
    b->Update();
    SphereShapeQuery query(Ball());
    query.SetPosition({10.6f, 1.2f, 0});  // round the fist
    query.GetCollidable().SetCollisionFilterInfo(CollisionFilter::MakeFilterInfo(kLayer, 0, 0));
    AllCdBodyPairCollector pairs;
    query.Execute(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableB, b->GetCollidable());
    EXPECT_EQ(PhysicsBinding::GetBoundShape(pairs.pairs[0].collidableB, pairs.pairs[0].shapeKeyB),
              loaded[0]->FindObject("fist"));
    EXPECT_EQ(b->GetEvaluationCount(), 1u);

    b->GetPenetrations(&query.GetCollidable(), pairs, nullptr);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableA, &query.GetCollidable());

    // The lazy shape as the query: the pairs come back flipped, its key on A.
    RigidBody* near = test::AddSphere(*world, {10.6f, 1.2f, 0, 1}, 0.2f, CollisionFilter::MakeFilterInfo(kLayer, 0, 0));
    pairs.Reset();
    ASSERT_TRUE(world->GetPenetrations(*b->GetCollidable(), world->GetCollisionInput(), pairs));
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableA, b->GetCollidable());
    EXPECT_EQ(pairs.pairs[0].collidableB, near->GetCollidable());
    EXPECT_EQ(PhysicsBinding::GetBoundShape(pairs.pairs[0].collidableA, pairs.pairs[0].shapeKeyA),
              loaded[0]->FindObject("fist"));
    world->RemoveEntity(near);

    // A cast from above lands on the skull.
    query.SetPosition({10, 4, 0});
    LinearCastInput cast;
    cast.to = {10, -1, 0, 1};
    ClosestCdPointCollector hit;
    b->LinearCast(&query.GetCollidable(), cast, hit, nullptr);
    ASSERT_TRUE(hit.HasHit());
    EXPECT_EQ(PhysicsBinding::GetBoundShape(hit.GetHit().collidableB, hit.GetHit().shapeKeyB),
              loaded[0]->FindObject("skull"));
    hit.Reset();
    ASSERT_TRUE(world->LinearCast(query.GetCollidable(), cast, hit, nullptr));
    ASSERT_TRUE(hit.HasHit());
    EXPECT_NEAR(hit.GetHit().distance, (4.0f - 2.15f) / 5.0f, 0.02f);
}

// Modes 1 and 2 carry each shape by a phantom or a keyframed body of its own,
// which leave the world with the binding.
TEST_F(PhysicsBindingTest, PhantomsAndKeyframedBodiesFollowTheirBones) {
    PhysicsBinding* phantoms = Bind(Resource(Character()), PhysicsBinding::MODE_PHANTOMS);
    phantoms->Initialize();
    EXPECT_EQ(world->GetPhantoms().size(), 3u);
    PhysicsBinding* bodies = Bind(loaded[0], PhysicsBinding::MODE_RIGID_BODIES, MakeCharacter(8));
    bodies->Initialize();
    const size_t before = world->GetEntities().size();
    ASSERT_GE(before, 3u);
    const PhysicsBinding::EvaluatedBinding& skull =
        bodies->GetEvaluatedBindings()[size_t(static_cast<const ZuBinding*>(loaded[0]->FindObject("binding"))
                                                  ->FindEntry(CommonHash("skull")))];
    ASSERT_NE(skull.mp_BoundObject, nullptr);
    ASSERT_TRUE(skull.mp_BoundObject->GetClass().IsA(RigidBody::s_class));
    auto* body = static_cast<RigidBody*>(skull.mp_BoundObject);
    EXPECT_EQ(body->GetMotionType(), MOTION_KEYFRAMED);
    EXPECT_EQ(body->GetCollidable()->GetCollisionFilterInfo(), bodies->GetFilterInfo());

    character->SetPosition({12, 0, 0});
    phantoms->Update();
    phantoms->EvaluateBindings();
    bool moved = false;
    for (const Phantom* p : world->GetPhantoms()) {
        const Transform t = static_cast<const ShapePhantom*>(p)->GetTransform();
        moved = moved || (std::fabs(t.translation.x - 12.0f) < 1e-4f && std::fabs(t.translation.y - 1.7f) < 1e-4f);
    }
    EXPECT_TRUE(moved);
    bodies->GetEntity()->SetPosition({1, 0, 0});
    bodies->Update();  // keyframing sets the velocity that reaches the bone in one step
    EXPECT_NEAR(body->GetLinearVelocity().x, 60.0f, 0.1f);
    world->StepDeltaTime(1.0f / 60.0f);
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-3f);
    EXPECT_NEAR(body->GetPosition().y, 1.7f, 1e-3f);

    bindings.clear();
    EXPECT_TRUE(world->GetPhantoms().empty());
    EXPECT_EQ(world->GetEntities().size(), before - 3);
}

// Bad binding data: an entry without a shape, no culling volume in mode 0,
// an entry on a bone the character lacks. Each is asserted; nothing is made
// without a culling volume, and nothing reaches a missing object.
TEST_F(PhysicsBindingTest, BadEntriesAssertAndNothingGoesThroughAMissingObject) {
    test::RecordingAssertHandler asserts;
    PhysicsBinding* missing =
        Bind(Resource({Entry("cull", "pelvis", 1), Entry("ghost", "head"), Entry("skull", "tail", 0, 0, 1.7f)}), 0);
    ASSERT_NE(missing, nullptr);
    missing->Initialize();
    ASSERT_EQ(asserts.Expressions(), test::Reported({"numEvalsFilledIn == m_EvaluatedBindings.getSize()",
                                                     "!m_EvaluatedBindings[iEval].m_BoneInfo.m_isRoot"}));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].message, "Collision geometry bound to root");
    }
    missing->Update();
    WorldRayCastOutput out;
    EXPECT_TRUE(Ray(10, 0, out)) << "the skull on the root, at the entity";

    asserts.reports.clear();
    PhysicsBinding* uncut = Bind(Resource({Entry("skull", "head", 0, 0, 1.7f)}), 0, MakeCharacter(8));
    uncut->Initialize();
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "cullingShape");
        EXPECT_EQ(asserts.reports[0].message, "SubShape binding requested, but a culling volume was not found.");
    }
    EXPECT_EQ(uncut->GetCullingPhantom(), nullptr);
    EXPECT_EQ(uncut->GetListShape(), nullptr);
    uncut->Update();
    uncut->EvaluateBindings();
    EXPECT_EQ(world->GetPhantoms().size(), 1u) << "only the first binding's";

    asserts.reports.clear();
    uncut->Initialize();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!m_BindingFlags.Test(BINDINGFLAGS_IS_INITIALIZED)"}));
}

// Two bodies whose shape is the lazy shape would need a permanent agent: it
// is asserted once and none is made.
TEST_F(PhysicsBindingTest, NoPermanentAgentIsMadeForTheLazyShape) {
    PhysicsBinding* b = Bind(Resource(Character()), 0);
    b->Initialize();
    RigidBodyCinfo info;
    info.shape = b->GetListShape();
    info.motionType = MOTION_KEYFRAMED;
    info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(kLayer, 0, 0);
    RigidBody* lazyBody = RigidBody::Create(info);
    SphereShape* ball = new SphereShape(0.5f);
    info.shape = ball;
    info.motionType = MOTION_DYNAMIC;
    RigidBody* other = RigidBody::Create(info);
    world->AddEntity(lazyBody);
    world->AddEntity(other);
    test::RecordingAssertHandler asserts;
    for (int i = 0; i < 3; ++i) world->StepDeltaTime(1.0f / 60.0f);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message,
                  "Permanent collision agents should never be created for the bindinglazyshape.");
    }
    world->RemoveEntity(lazyBody);
    world->RemoveEntity(other);
    lazyBody->RemoveReference();
    other->RemoveReference();
    ball->RemoveReference();
}

// While the collision debug tool says so, each evaluated shape is drawn at
// its bone in the bone's colour; a sphere query touching the character draws
// the box of the sub-shape it touches. The tool is a development tool: Final
// hangs no page and draws nothing.
TEST_F(PhysicsBindingTest, BoundShapesAreDrawnInTheirBonesColours) {
    PhysicsBinding* b = Bind(Resource(Character()), 0);
    b->Initialize();
    SetSystemFlag(0, 1);
    b->Update();
    b->EvaluateBindings();
    EXPECT_TRUE(GetDebugDrawRecords().empty()) << "no tool: nothing drawn";
    test::RecordingAllocator menuAllocator;
    DebugMenuManager menus(&menuAllocator);
    menus.SetTopMenu(new DebugMenu("Top"));
    [[maybe_unused]] CollisionDebug tool;  // hangs its page while it lives
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_EQ(menus.FindSubMenu("Collision Debug"), nullptr);
        b->Update();
        b->EvaluateBindings();
        EXPECT_TRUE(GetDebugDrawRecords().empty());
        SetSystemFlag(0, 0);
    }
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    DebugMenu* page = menus.FindSubMenu("Collision Debug");
    ASSERT_NE(page, nullptr);
    page->FindItem("Display bindings when updated")->Select();
    b->Update();
    b->EvaluateBindings();
    const std::vector<DebugDrawRecord>& drawn = GetDebugDrawRecords();
    ASSERT_GE(drawn.size(), 3u);
    // The fist, in its bone's colour, at its bone.
    const uint32_t word = BonedEntity::Ref(2);
    int fists = 0;
    for (const DebugDrawRecord& r : drawn) {
        if (r.red != ((word >> 2) & 0xF0) || r.green != ((word >> 2) & 0x0F) * 16 || r.blue != 255) continue;
        ++fists;
        const QvV3d at = r.shape == DebugDrawKind::Ellipsoid ? r.from : r.matrix.pos;
        EXPECT_NEAR(at.x, 10.6f, 0.11f);
        EXPECT_FLOAT_EQ(at.y, 1.2f);
    }
    EXPECT_EQ(fists, 2) << "the fist's capsule: one ellipsoid at each end";

    SphereShapeQuery query(Ball());
    query.SetPosition({10.6f, 1.2f, 0});  // round the fist
    query.GetCollidable().SetCollisionFilterInfo(CollisionFilter::MakeFilterInfo(kLayer, 0, 0));
    AllCdBodyPairCollector pairs;
    query.Execute(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    QvCamera camera{};
    camera.object.object.type = qvCAMERATYPE;
    camera.beginUpdate = [](QvCamera* c) { return c; };
    camera.endUpdate = [](QvCamera* c) { return c; };
    MainLoop::Render::SetCamera(&camera);
    ClearDebugDraw();
    query.DrawDebug(pairs, 1, 2, 3);
    MainLoop::Render::SetCamera(nullptr);
    const std::vector<DebugDrawRecord>& r = GetDebugDrawRecords();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].shape, DebugDrawKind::OrientedBox);
    EXPECT_EQ(r[1].red, 128);
    EXPECT_EQ(r[1].green, 0);
    EXPECT_EQ(r[1].blue, 128);
    // The fist's box: 0.2 + 2 x 0.1 across x, widened by 0.1 each side (and
    // by the collision margin).
    EXPECT_NEAR(r[1].matrix.right.x, 0.65f, 0.05f);
    EXPECT_NEAR(r[1].matrix.pos.x, 10.6f, 1e-4f);
    EXPECT_NEAR(r[1].matrix.pos.y, 1.2f, 1e-4f);
    SetSystemFlag(0, 0);
    ClearDebugDraw();
}

}  // namespace
