/*
 * Runs a ragdoll through creation, its modes, the per-frame update and teardown, using a hand-made
 * biped of twelve capsule bodies and eleven joints, and at the end the sample data's own. The
 * ragdoll takes kit objects and an animation source, checks and sorts the bodies against its
 * skeleton, and puts them in the world only when a mode calls for it. From then on Update passes
 * poses between animation and bodies, in a direction that depends on the mode. Given no objects,
 * it follows the animation with keyframed boxes instead. The fixture holds the world and an assert
 * handler for the length of a test, so ragdolls must be gone before the world is released.
 */
#include "physics/ragdoll/ragdoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/ragdollbiped.h"
#include "tests/support/recording.h"
#include "tools/physgen/physgen.h"

using namespace PhysicsKit;

namespace {

// Whether failed assertions reach the assert handler (not in Final).
using test::FakeSource;
using test::MakeBiped;
using test::kBiped;

// Gives each test a fresh world in a running kit. The ragdolls are locals of the test body and so
// are destroyed before TearDown releases the world they point to.
class RagdollTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        WorldCinfo wc;
        // The environment variables ITER and TOL replace the solver iterations and the collision
        // tolerance for a run, to try other settings without a rebuild. Unset, they leave the
        // kit's defaults; text that is no number reads as 0.
        if (std::getenv("ITER")) wc.solverIterations = std::atoi(std::getenv("ITER"));
        if (std::getenv("TOL")) wc.collisionTolerance = std::atof(std::getenv("TOL"));
        world = new World(wc);
    }
    void TearDown() override {
        world->RemoveReference();
        KitTest::TearDown();
    }

    // The ragdoll then holds the only references, as a cloning caller leaves it.
    std::unique_ptr<Ragdoll> Make(std::vector<ReferencedObject*> objects, bool firstNaming = true,
                                  const Vector4& root = {0, 0, 0, 1}) {
        // The ragdoll owns the source from here on and deletes it, so the bare new needs no
        // counterpart in the tests.
        auto r = std::make_unique<Ragdoll>(world, new FakeSource(firstNaming), objects, root, "biped.hkx");
        // Must follow the construction: the ragdoll has to hold its own references before the
        // caller's go, or the objects would be destroyed here.
        for (ReferencedObject* o : objects) o->RemoveReference();
        return r;
    }

    size_t BodiesInWorld() const { return world->GetEntities().size() - 0; }

    World* world = nullptr;
    test::RecordingAssertHandler asserts;
};

TEST_F(RagdollTest, CreationSortsScalesAndPowersTheBiped) {
    auto first = Make(MakeBiped());
    auto second = Make(MakeBiped(), false);
    EXPECT_EQ(second->GetRagdollNumber(), first->GetRagdollNumber() + 1);
    // The message is evaluated only if the check fails, which is when reports[0] exists.
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    EXPECT_EQ(first->GetMode(), Ragdoll::MODE_INACTIVE);
    ASSERT_EQ(first->GetRigidBodies().size(), 12u);
    // Body, skeleton bone and gain entry share one index, the row in kBiped. Other tests lean on
    // this and use bare numbers, such as 7 for the right upper arm.
    for (int i = 0; i < 12; ++i) {
        const RigidBody* rb = first->GetRigidBodies()[size_t(i)];
        EXPECT_STREQ(rb->GetName(), kBiped[i].body);
        EXPECT_EQ(first->GetRigidBodyBoneIndex(rb), i);
        EXPECT_EQ(rb->GetMotionType(), MOTION_SPHERE_INERTIA);
        // The ragdoll makes the masses ten times the given ones, so a body given as 2 weighs 20.
        EXPECT_FLOAT_EQ(rb->GetMass(), kBiped[i].mass * 10.0f);
        MassProperties props;
        ComputeCapsuleMassProperties({0, -kBiped[i].halfHeight, 0}, {0, kBiped[i].halfHeight, 0}, kBiped[i].radius,
                                     kBiped[i].mass * 10.0f, props);
        // The properties are computed for the mass already multiplied by ten, and the inertia is
        // raised tenfold on top. It ends up a hundred times that of the capsule as given.
        EXPECT_FLOAT_EQ(rb->GetInertiaLocal().col[0].x, props.inertiaTensor.col[0].x * 10.0f) << i;
        EXPECT_FLOAT_EQ(rb->GetInertiaLocal().col[1].y, props.inertiaTensor.col[1].y * 10.0f) << i;
        EXPECT_EQ(first->GetRagdollSkeleton()->GetHierarchy().GetParents()[size_t(i)], kBiped[i].parent);
        EXPECT_FLOAT_EQ(first->GetBlendedRagdoll()->GetGains()[size_t(i)].gains[3], 100.0f);
    }
    // Four hinges and seven ragdoll joints make eleven, one less than the bodies, as fits a tree
    // without loops.
    EXPECT_EQ(first->GetPoweredHingeConstraints().size(), 4u);
    EXPECT_EQ(first->GetPoweredRagdollConstraints().size(), 7u);
    const BlendingMotor& m = first->GetPoweredRagdollConstraints()[0]->GetMotor(2);
    EXPECT_EQ(m.targetPosition, 0.0f);
    EXPECT_FLOAT_EQ(m.inverseSpringConstant, 1.0f / 6000.0f);
    // This is the largest finite float, so the motor's force is in effect not limited.
    EXPECT_EQ(m.maxForce, 3.4028235e38f);
    EXPECT_EQ(m.damping, 25.0f);
    // The same low bone leads to a different high bone in each naming, so the map must be built
    // from the naming found in the source and cannot be shared between ragdolls.
    EXPECT_EQ(first->GetLoToHiBoneNameMap().at("Biped_Spine1"), "m_chest1");
    EXPECT_EQ(second->GetLoToHiBoneNameMap().at("Biped_Spine1"), "Spine4");
    EXPECT_EQ(first->GetBoneMapper()->GetHighBone(4), 5);  // animation bone 4, after the root entry
    // Construction alone adds nothing to the world; leaving the inactive mode does.
    EXPECT_EQ(BodiesInWorld(), 0u);
}

TEST_F(RagdollTest, ObjectsOtherThanTheBipedAreRefusedNamingTheResource) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<ReferencedObject*>&);
        bool firstNaming;
        bool unknownSkeleton;
    };
    // Each entry spoils a sound biped in one respect, so that a refusal can be put down to that
    // one defect. The first removes a body together with its reference, as the vector holds one
    // for each object.
    const Case cases[] = {
        {"eleven bodies", [](std::vector<ReferencedObject*>& o) { o.front()->RemoveReference(); o.erase(o.begin()); },
         true, false},
        {"a stray name", [](std::vector<ReferencedObject*>& o) { static_cast<RigidBody*>(o[0])->SetName("Tail"); },
         true, false},
        {"a twin", [](std::vector<ReferencedObject*>& o) { static_cast<RigidBody*>(o[0])->SetName("Biped_Head"); },
         true, false},
        {"a sphere",
         [](std::vector<ReferencedObject*>& o) {
             SphereShape* s = new SphereShape(0.1f);
             RigidBodyCinfo info;
             info.shape = s;
             RigidBody* rb = RigidBody::Create(info);
             // The new body takes over the name of the one it replaces, so the shape is the only
             // thing wrong with it.
             rb->SetName(static_cast<RigidBody*>(o[0])->GetName());
             s->RemoveReference();
             o[0]->RemoveReference();
             o[0] = rb;
         },
         true, false},
        {"another joint kind",
         [](std::vector<ReferencedObject*>& o) {
             // All the right joints are still present; one extra of an unknown kind is enough for
             // a refusal.
             o.push_back(new GenericConstraint(static_cast<RigidBody*>(o[0]), static_cast<RigidBody*>(o[1])));
         },
         true, false},
        {"no naming column", [](std::vector<ReferencedObject*>&) {}, true, true},
    };
    for (const Case& c : cases) {
        // One handler per case, so reports[0] belongs to this case and not to an earlier one.
        test::RecordingAssertHandler seen;
        std::vector<ReferencedObject*> objects = MakeBiped();
        c.spoil(objects);
        FakeSource* source = new FakeSource(c.firstNaming);
        if (c.unknownSkeleton) source->positions.resize(3);  // neither naming's bones
        std::vector<int> before;
        // Compared again while the ragdoll is still alive: a refused set must not be held at all,
        // which is stricter than being given back on destruction.
        for (ReferencedObject* o : objects) before.push_back(o->GetReferenceCount());
        {
            Ragdoll r(world, source, objects, {0, 0, 0, 1}, "biped.hkx");
            EXPECT_EQ(r.GetMode(), Ragdoll::MODE_KEYFRAMED) << c.what;
            EXPECT_FALSE(r.HasPhysicsObjects()) << c.what;
            EXPECT_TRUE(r.GetRigidBodies().empty()) << c.what;
            if constexpr (test::kReportsChecks) {
                ASSERT_FALSE(seen.reports.empty()) << c.what;
                EXPECT_NE(seen.reports[0].message.find("biped.hkx"), std::string::npos) << c.what;
            }
            for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->GetReferenceCount(), before[i]) << c.what;
            // Without bodies there is nothing to simulate, so the request is ignored and the mode
            // stays keyframed.
            r.SetMode(Ragdoll::MODE_FREE);  // nothing to put in the world
            EXPECT_EQ(r.GetMode(), Ragdoll::MODE_KEYFRAMED) << c.what;
            // The animation side still answers after a refusal, so a caller can go on reading
            // poses.
            EXPECT_EQ(r.GetAnimationLocalPose(0).translation.x, 0.0f);
        }
        for (ReferencedObject* o : objects) o->RemoveReference();
    }
}

TEST_F(RagdollTest, ModesSwapBodiesJointsAndFilterWords) {
    auto r = Make(MakeBiped());
    // The filter word carries the ragdoll's number in its upper 16 bits and a value set by the
    // mode in its lower ones. Number 0x20 gives 0x00200010 in free mode and 0x0020001F in powered
    // mode.
    const uint32_t id = uint32_t(r->GetRagdollNumber()) << 16;
    r->SetMode(Ragdoll::MODE_FREE);
    EXPECT_EQ(world->GetEntities().size(), 12u);
    EXPECT_EQ(world->GetConstraints().size(), 11u);
    for (RigidBody* rb : r->GetRigidBodies()) EXPECT_EQ(rb->GetCollidable()->GetCollisionFilterInfo(), id | 16u);

    r->SetMode(Ragdoll::MODE_FREE);  // the current mode changes nothing
    EXPECT_EQ(world->GetEntities().size(), 12u);

    r->SetMode(Ragdoll::MODE_POWERED);
    // In powered mode the first body is fixed and the joints are exchanged for powered ones. The
    // count stays at eleven because the plain ones are taken out; with both kinds in the world it
    // would be twenty-two.
    EXPECT_EQ(r->GetRigidBodies()[0]->GetMotionType(), MOTION_FIXED);
    EXPECT_EQ(world->GetConstraints()[0]->GetClass().IsA(PoweredRagdollConstraint::s_class) ||
                  world->GetConstraints()[0]->GetClass().IsA(PoweredHingeConstraint::s_class),
              true);
    EXPECT_EQ(world->GetConstraints().size(), 11u);
    for (RigidBody* rb : r->GetRigidBodies()) EXPECT_EQ(rb->GetCollidable()->GetCollisionFilterInfo(), id | 31u);

    r->SetMode(Ragdoll::MODE_BLENDED);
    EXPECT_EQ(r->GetRigidBodies()[0]->GetMotionType(), MOTION_DYNAMIC);
    ASSERT_EQ(world->GetConstraints().size(), 11u);
    // Blended mode goes back to the plain joints, the very objects the ragdoll has held since
    // creation, and the first body moves again.
    EXPECT_EQ(world->GetConstraints()[0], r->GetConstraints()[0]);

    // The animation skeleton has 13 bones and this biped 12 bodies, so they cannot serve as
    // proxies one to one. The refusal keeps the current mode and makes one report.
    r->SetMode(Ragdoll::MODE_KEYFRAMED);  // refused: the proxies need a body per animation bone
    EXPECT_EQ(r->GetMode(), Ragdoll::MODE_BLENDED);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));

    r->SetMode(Ragdoll::MODE_INACTIVE);
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_TRUE(world->GetConstraints().empty());
}

TEST_F(RagdollTest, LeavingInactiveStartsFromTheCharactersPoseAtTheRoot) {
    auto r = Make(MakeBiped());
    // The root is set while inactive, because the bodies are placed at the moment the mode
    // changes.
    r->SetRootPosition({5, 0, -2, 1});
    r->SetRootRotation(Quaternion::FromAxisAngle({0, 1, 0}, 3.14159265f));
    r->SetMode(Ragdoll::MODE_FREE);
    for (int i = 0; i < 12; ++i) {
        const Vector4 p = r->GetRigidBodies()[size_t(i)]->GetPosition();
        // Half a turn about y sends x to -x, so a body 0.1 to one side of the character ends at 5
        // - 0.1 = 4.9. Heights do not change, and z stays at the root's -2.
        EXPECT_NEAR(p.x, 5.0f - kBiped[i].x, 1e-4f) << i;
        EXPECT_NEAR(p.y, kBiped[i].y, 1e-4f) << i;
        EXPECT_NEAR(p.z, -2.0f, 1e-4f) << i;
    }
}

TEST_F(RagdollTest, BlendedGainsRampBackAndATinyStepSkipsOnlyTheDrive) {
    auto r = Make(MakeBiped());
    r->SetMode(Ragdoll::MODE_BLENDED);
    RigidBody* arm = r->FindRigidBody("Biped_R_UpperArm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(r->FindRigidBody("biped_r_upperarm"), nullptr);
    r->SetBoneGains(arm, 0.0f, 0.0f);
    // A reference into the live gains, so the checks below see each update without fetching the
    // entry again.
    const auto& gains = r->GetBlendedRagdoll()->GetGains()[7].gains;
    r->SkipBlendDriveOnce();
    r->Update(1.0f / 60.0f);
    EXPECT_EQ(gains[0], 0.0f) << "a skipped drive does not ramp";
    // 100 frames of 1/60 s bring the gain from 0 to 0.5, that is 0.005 a frame or 0.3 a second.
    // Another hundred reach 1, and the frame after them shows the clamp.
    for (int i = 0; i < 100; ++i) r->Update(1.0f / 60.0f);
    EXPECT_NEAR(gains[0], 0.5f, 1e-4f);
    for (int i = 0; i < 100; ++i) r->Update(1.0f / 60.0f);
    EXPECT_NEAR(gains[0], 1.0f, 1e-5f);
    r->Update(1.0f / 60.0f);
    EXPECT_EQ(gains[0], 1.0f) << "clamped, never above";
    EXPECT_EQ(gains[1], 1.0f);
    EXPECT_EQ(gains[2], 10.0f);

    // Moved bodies are read back even when the step is too short to drive.
    arm->SetPosition({2, 3, 0, 1});
    // A step of zero cannot be turned into a velocity, as a distance divided by it would be
    // infinite. The drive is left out, but the arm's new position still has to show in the pose,
    // and its velocity has to stay finite.
    r->Update(0.0f);
    EXPECT_TRUE(asserts.reports.empty());
    std::vector<QsTransform> pose;
    r->GetAnimationPoseInModelSpace(pose);
    ASSERT_EQ(pose.size(), 13u);
    EXPECT_NEAR(pose[7].translation.x, 2.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(arm->GetLinearVelocity().x));
}

TEST_F(RagdollTest, FreeBodiesAreReadBackAndUnmappedBonesFollowTheirAncestor) {
    auto r = Make(MakeBiped());
    r->SetMode(Ragdoll::MODE_FREE);
    // Moves all the bodies down together, so the bones keep their places relative to one another.
    for (RigidBody* rb : r->GetRigidBodies()) rb->SetPosition(rb->GetPosition() + Vector4{0, -0.5f, 0});
    r->Update(1.0f / 60.0f);
    std::vector<QsTransform> pose;
    r->GetAnimationPoseInModelSpace(pose);
    // Bone 0 drops with its body from 1.0 to 0.5. Bone 12 has no body and would stay at 0.9 if
    // nothing moved it; carried along by its ancestor, it comes to 0.4.
    EXPECT_NEAR(pose[0].translation.y, 0.5f, 1e-4f);
    EXPECT_NEAR(pose[12].translation.y, 0.4f, 1e-4f) << "the hand keeps its place under the forearm";
}

TEST_F(RagdollTest, PoweredTargetsFollowTheAnimation) {
    auto r = Make(MakeBiped());
    r->SetMode(Ragdoll::MODE_POWERED);
    r->Update(1.0f / 60.0f);
    // The bodies stand as the animation does, so no joint has to turn: the target rotations are
    // the identity, with w = 1, and the hinge angles are 0.
    for (const PoweredRagdollConstraint* c : r->GetPoweredRagdollConstraints()) EXPECT_NEAR(c->GetTarget().w, 1.0f, 1e-5f);
    for (const PoweredHingeConstraint* c : r->GetPoweredHingeConstraints()) EXPECT_NEAR(c->GetMotor().targetPosition, 0.0f, 1e-3f);
    EXPECT_TRUE(world->StepDeltaTime(1.0f / 60.0f));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(RagdollTest, ObjectlessRagdollFollowsWithKeyframedProxies) {
    int deleted = 0;
    {
        // An inner scope, so the deletion of the source and the emptied world can be checked after
        // the destructor has run.
        Ragdoll r(world, new FakeSource(true, &deleted), {}, {0, 0, 0, 1});
        EXPECT_EQ(r.GetMode(), Ragdoll::MODE_KEYFRAMED);
        EXPECT_TRUE(world->GetEntities().empty());
        // The proxies are made by the first Update and not by the constructor, one for each of the
        // 13 animation bones.
        r.Update(1.0f / 60.0f);
        ASSERT_EQ(r.GetRigidBodies().size(), 13u);
        EXPECT_EQ(world->GetEntities().size(), 13u);
        const RigidBody* thigh = r.GetRigidBodies()[1];
        EXPECT_EQ(thigh->GetMotionType(), MOTION_KEYFRAMED);
        EXPECT_EQ(thigh->GetResponseType(), RESPONSE_NONE);  // pushes nothing it passes through
        RigidBodyCinfo info;
        thigh->GetCinfo(info);
        // The thigh bone runs 0.1 sideways and 0.28 down, from height 1.0 to 0.72, a length of
        // about 0.297. The box takes half of that as its long half extent, an eighth as its short
        // one, and sits at the middle height, 0.86.
        const float length = std::sqrt(0.1f * 0.1f + 0.28f * 0.28f);
        EXPECT_NEAR(static_cast<const BoxShape*>(info.shape)->GetHalfExtents().x, 0.5f * length, 1e-5f);
        EXPECT_NEAR(static_cast<const BoxShape*>(info.shape)->GetHalfExtents().y, 0.125f * length, 1e-5f);
        EXPECT_NEAR(thigh->GetPosition().y, (1.0f + 0.72f) * 0.5f, 1e-5f);
        // The box's long axis lies along the bone.
        const Vector4 axis = Rotation::FromQuaternion(thigh->GetRotation()).col[0];
        EXPECT_NEAR(axis.x, 0.1f / length, 1e-4f);
        EXPECT_NEAR(axis.y, -0.28f / length, 1e-4f);
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(world->GetEntities().empty());
}

TEST_F(RagdollTest, TeardownReportsABodyHeldElsewhereAndDropsOnlyItsOwn) {
    auto r = Make(MakeBiped());
    RigidBody* head = r->FindRigidBody("Biped_Head");
    // A reference from elsewhere, so the teardown finds two on the head where it expects its own
    // alone. It reports that but still drops just one, which leaves the head alive for its other
    // holder.
    head->AddReference();
    r.reset();
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.reports.size(), 1u);
        EXPECT_EQ(asserts.reports[0].expression, "rb->getReferenceCount() == 1");
    }
    EXPECT_EQ(head->GetReferenceCount(), 1);
    head->RemoveReference();
}

TEST_F(RagdollTest, NumbersWrapWithinTheReservedRange) {
    int last = 0;
    // Each ragdoll is gone before the next is made, and still the numbers move on: a number just
    // freed is not taken again at once. The wrap is checked only when the last number comes up, so
    // the loop has to be longer than the reserved range.
    for (int i = 0; i < 3500; ++i) {
        Ragdoll r(world, nullptr, {}, {});
        ASSERT_GE(r.GetRagdollNumber(), Ragdoll::kFirstRagdollNumber);
        ASSERT_LE(r.GetRagdollNumber(), Ragdoll::kLastRagdollNumber);
        if (last == Ragdoll::kLastRagdollNumber) {
            EXPECT_EQ(r.GetRagdollNumber(), Ragdoll::kFirstRagdollNumber);
        }
        last = r.GetRagdollNumber();
    }
}

// The tests' biped stands as the sample data's does, each body where the
// level's ragdoll has it: its left side on its own left.
TEST_F(RagdollTest, TheTestBipedStandsAsTheSampleDatasBiped) {
    test::LoadedPhysicsData biped;
    // If the sample is missing, nothing is loaded and the first lookup below fails with the bone's
    // name.
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name != "biped_ragdoll") continue;
        ASSERT_TRUE(biped.Load(sample.xml, 1)) << biped.error;
    }
    for (const test::BoneSpec& bone : test::kBiped) {
        SCOPED_TRACE(bone.body);
        auto* body = static_cast<RigidBody*>(biped.Find(bone.body));
        ASSERT_NE(body, nullptr);
        // Compared without a tolerance: the table and the sample are meant to state the same
        // numbers, so a change to one must be made in the other.
        EXPECT_EQ(body->GetPosition().x, bone.x);
        EXPECT_EQ(body->GetPosition().y, bone.y);
        EXPECT_EQ(body->GetMass(), bone.mass);
    }
}

// physgen's biped dropped onto physgen's arena settles within three seconds;
// its own bodies never collide with each other, a second ragdoll's do.
TEST_F(RagdollTest, DroppedBipedSettlesOnTheArenaWithinThreeSeconds) {
    test::LoadedPhysicsData arena, biped;
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name == "arena_terrain") {
            ASSERT_TRUE(arena.Load(sample.xml, 1)) << arena.error;
        } else if (sample.name == "biped_ragdoll") {
            ASSERT_TRUE(biped.Load(sample.xml, 1)) << biped.error;
        }
    }
    CollisionFilter* filter = new CollisionFilter();
    // The filter is in place before any body is added, so the pairs that form later are judged by
    // it from the start.
    world->SetCollisionFilter(filter, false);
    auto* terrain = static_cast<RigidBody*>(arena.Find("arena"));
    ASSERT_NE(terrain, nullptr);
    world->AddEntity(terrain);
    std::vector<ReferencedObject*> own, parts;
    biped.objects->GetOwnObjects(own);
    for (ReferencedObject* o : own) {
        // The other loaded objects are left out, since the ragdoll accepts bodies and known joints
        // only.
        if (o->GetClass().IsA(RigidBody::s_class) || o->GetClass().IsA(Constraint::s_class)) {
            // Make releases one reference for each object it is given. Without this extra one it
            // would release the one that belongs to the loaded data.
            o->AddReference();  // Make hands this one to the ragdoll
            parts.push_back(o);
        }
    }
    // Over the middle of a floor cell, across the diagonal seam of its two
    // triangles, 0.3 m up.
    auto r = Make(parts, true, {10.0f, 0.3f, 10.0f, 1});
    ASSERT_EQ(r->GetRigidBodies().size(), 12u);
    r->SetMode(Ragdoll::MODE_FREE);
    // A push at the chest, so it falls over rather than balancing on its feet.
    RigidBody* chest = r->FindRigidBody("Biped_Spine1");
    chest->ApplyPointImpulse({0, 0, 40.0f}, chest->GetPosition());
    // 180 steps of 1/60 s are the three seconds. The world steps first, so Update reads where the
    // bodies have just come to.
    for (int frame = 0; frame < 180; ++frame) {
        world->StepDeltaTime(1.0f / 60.0f);
        r->Update(1.0f / 60.0f);
    }
    float speed = 0.0f;
    for (RigidBody* rb : r->GetRigidBodies()) {
        // The fastest body decides: one limb still swinging is enough to count as not settled.
        speed = std::max(speed, rb->GetLinearVelocity().Length3());
        EXPECT_GT(rb->GetPosition().y, 0.0f) << rb->GetName() << " is below the floor";
    }
    EXPECT_LT(speed, 0.1f);
    const uint32_t a = r->GetRigidBodies()[0]->GetCollidable()->GetCollisionFilterInfo();
    auto other = Make(MakeBiped(3.0f));
    other->SetMode(Ragdoll::MODE_FREE);
    const uint32_t b = other->GetRigidBodies()[0]->GetCollidable()->GetCollisionFilterInfo();
    EXPECT_EQ(a & 0xFFFFu, 16u);
    EXPECT_EQ(b & 0xFFFFu, 16u);
    // Bodies with the same ragdoll number in their upper 16 bits do not collide, while different
    // numbers do, although the lower halves are 16 in both words.
    EXPECT_FALSE(filter->IsCollisionEnabled(a, r->GetRigidBodies()[5]->GetCollidable()->GetCollisionFilterInfo()));
    EXPECT_TRUE(filter->IsCollisionEnabled(a, b));
    // The ragdolls leave the world before the terrain and the filter do. The world lets go of the
    // filter before the test drops its own reference to it.
    r.reset();
    other.reset();
    world->RemoveEntity(terrain);
    world->SetCollisionFilter(nullptr, false);
    filter->RemoveReference();
}

}  // namespace

