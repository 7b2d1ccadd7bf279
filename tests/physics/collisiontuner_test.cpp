// The collision tuner: its attributes, attaching to a body, and what it does
// to a new contact against each kind of other body.
#include "physics/collisiontuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/collisionfilter.h"
#include "platform/physics/kitshape.h"
#include "tests/physics/physicsfixture.h"
#include "tests/support/configuration.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;

// Sets up a tuner from an attribute packet, attaches it to a body and checks what one contact
// leaves behind: the contact's friction and mass scales, and the body's velocity. The contact is
// either built by hand and passed straight to the tuner, or comes from two spheres colliding in
// the stepped world. Attributes are read first, then the body is attached, and the contact comes
// last. Bodies made here share one list that keeps a reference to them until TearDown, so a test
// has to finish with their counts back at 1.
class CollisionTunerTest : public test::PhysicsManagerTest {
protected:
    void TearDown() override {
        // Drops the reference that Create gave. This comes before the base teardown, so the bodies
        // go while the physics set up by that fixture still stands.
        for (RigidBody* body : bodies) body->RemoveReference();
        test::PhysicsManagerTest::TearDown();
    }
    // A body outside any world: the tests call the tuner's callback directly.
    RigidBody* Body(MotionType motion, uint32_t layer, float friction = 0.5f) {
        SphereShape* sphere = new SphereShape(0.5f);
        RigidBodyCinfo info;
        info.shape = sphere;
        info.motionType = motion;
        info.friction = friction;
        // Only the layer varies in the filter value. The tuner picks a dynamic body's mass factor
        // by it: layers 8 and 5 have one, layer 4 has none.
        info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(layer, 0, 0);
        RigidBody* body = RigidBody::Create(info);
        // The body holds its own reference to the sphere by now, so dropping this one leaves the
        // body as the owner and the shape goes away with it.
        sphere->RemoveReference();
        bodies.push_back(body);
        return body;
    }
    // Fires one new contact between the tuned body and the other from the
    // tuned body's side; answers the contact's properties afterwards.
    ContactPointProperties Fire(CollisionTuner& tuner, RigidBody* tuned, RigidBody* other, float friction) {
        const CdBody a{tuned->GetCollidable()->GetShape(), kInvalidShapeKey, nullptr, tuned->GetCollidable()};
        const CdBody b{other->GetCollidable()->GetShape(), kInvalidShapeKey, nullptr, other->GetCollidable()};
        const ContactPoint point{};
        ContactPointProperties properties;
        properties.friction = friction;
        // The other body goes first and the tuned one second, so the tuned body is B in the result
        // and its mass scale is read from invMassScaleB. The event refers to the local properties,
        // which is how the tuner's changes reach the returned value.
        ContactPointAddedEvent event{b, a, tuned, point, properties};
        tuner.ContactPointAdded(event);
        return properties;
    }
    // The switches vary while the values stay fixed, so a feature that is off still has a value it
    // could wrongly apply. The numbers are all exact in binary, which lets the attribute test
    // compare them with EXPECT_EQ.
    static std::vector<uint8_t> Packet(bool massScaling, bool lift, bool friction) {
        return test::AttributePacketBuilder()
            .Section(CollisionTuner::kClassName)
            .U32(CollisionTuner::CMD_MASS_SCALING_ON, massScaling)
            .F32(CollisionTuner::CMD_MASS_FACTOR_LAYER8, 4.0f)
            .F32(CollisionTuner::CMD_MASS_FACTOR_LAYER5, 2.0f)
            .U32(CollisionTuner::CMD_FRICTION_OVERRIDE_ON, friction)
            .F32(CollisionTuner::CMD_FRICTION, 0.125f)
            .U32(CollisionTuner::CMD_VELOCITY_LIFT_ON, lift)
            .F32(CollisionTuner::CMD_MIN_VELOCITY_X, 1.0f)
            .F32(CollisionTuner::CMD_MIN_VELOCITY_Y, -2.0f)
            .F32(CollisionTuner::CMD_MIN_VELOCITY_Z, -1.0f)
            .Build();
    }
    std::vector<RigidBody*> bodies;
};

TEST_F(CollisionTunerTest, AttributesReadTheirClassAndKeepWhatAPacketDoesNotName) {
    CollisionTuner tuner;
    EXPECT_FALSE(tuner.IsMassScalingOn() || tuner.IsVelocityLiftOn() || tuner.IsFrictionOverrideOn());
    EXPECT_EQ(tuner.GetFriction(), 0.0f);
    EXPECT_EQ(tuner.GetMinVelocityY(), 0.0f);
    EXPECT_EQ(tuner.GetEntity(), nullptr);

    const std::vector<uint8_t> all = Packet(true, true, true);
    tuner.HandleAttributes(AttributePacket::FromBytes(all.data()));
    EXPECT_TRUE(tuner.IsMassScalingOn() && tuner.IsVelocityLiftOn() && tuner.IsFrictionOverrideOn());
    EXPECT_EQ(tuner.GetMassFactorLayer8(), 4.0f);
    EXPECT_EQ(tuner.GetMassFactorLayer5(), 2.0f);
    EXPECT_EQ(tuner.GetFriction(), 0.125f);
    EXPECT_EQ(tuner.GetMinVelocityX(), 1.0f);
    EXPECT_EQ(tuner.GetMinVelocityY(), -2.0f);
    EXPECT_EQ(tuner.GetMinVelocityZ(), -1.0f);

    // Another class's commands, and commands above 8, change nothing.
    const std::vector<uint8_t> some = test::AttributePacketBuilder()
                                          .Section("RigidBodyWrapper")
                                          .F32(CollisionTuner::CMD_FRICTION, 0.9f)
                                          .Section(CollisionTuner::kClassName)
                                          .U32(CollisionTuner::CMD_VELOCITY_LIFT_ON, 0)
                                          .F32(9, 7.0f)
                                          .Build();
    // The foreign section uses the friction command's own number, so the section name alone has to
    // keep 0.9 out. In the tuner's section, one command turns lift off and number 9 is ignored,
    // which leaves friction at 0.125 from the first packet.
    tuner.HandleAttributes(AttributePacket::FromBytes(some.data()));
    EXPECT_FALSE(tuner.IsVelocityLiftOn());
    EXPECT_TRUE(tuner.IsMassScalingOn());
    EXPECT_EQ(tuner.GetFriction(), 0.125f);
    EXPECT_EQ(tuner.GetMinVelocityZ(), -1.0f);
}

TEST_F(CollisionTunerTest, AttachingHoldsOneReferenceAndEveryWayOfLettingGoDropsIt) {
    RigidBody* body = Body(MOTION_DYNAMIC, 8);
    RigidBody* next = Body(MOTION_DYNAMIC, 8);
    {
        CollisionTuner tuner;
        tuner.SetEntity(body);
        // One reference is the fixture's from Create, the other is the tuner's.
        EXPECT_EQ(body->GetReferenceCount(), 2);
        EXPECT_EQ(body->GetCollisionListeners().size(), 1u);
        tuner.SetEntity(next);  // the first is let go
        EXPECT_EQ(body->GetReferenceCount(), 1);
        // Both listener lists must be empty. They hold plain pointers, so a tuner left in either
        // could be called after its destruction.
        EXPECT_TRUE(body->GetCollisionListeners().empty());
        EXPECT_TRUE(body->GetEntityListeners().empty());
        EXPECT_EQ(next->GetReferenceCount(), 2);
    }  // destruction detaches
    EXPECT_EQ(next->GetReferenceCount(), 1);
    EXPECT_TRUE(next->GetCollisionListeners().empty());

    // A body being deleted: the tuner stops listening and forgets it.
    CollisionTuner tuner;
    tuner.SetEntity(body);
    body->RemoveReference();  // as a body going away would
    // The count was 2, the fixture's and the tuner's, and the release above took it to 1.
    // EntityDeleted leaves it there, so the tuner forgets the body without a release of its own.
    tuner.EntityDeleted(body);
    EXPECT_EQ(tuner.GetEntity(), nullptr);
    EXPECT_TRUE(body->GetCollisionListeners().empty());
    EXPECT_TRUE(body->GetEntityListeners().empty());
    EXPECT_EQ(body->GetReferenceCount(), 1);
    // Nothing is attached any more, so this must not release anything. The remaining reference is
    // the one TearDown drops.
    tuner.SetEntity(nullptr);
    EXPECT_EQ(body->GetReferenceCount(), 1);
}

TEST_F(CollisionTunerTest, EachKindOfOtherBodyGetsItsOwnTuning) {
    struct Case {
        const char* name;
        MotionType otherMotion;
        uint32_t otherLayer;
        bool massScaling, lift, friction;
        float vy;                 // the tuned body's vertical velocity
        // With 1 the tuner acts. The last case sets 2 and expects both the contact and the
        // velocity to stay as they were.
        int32_t otherResponse;
        // expected
        bool lifted;
        float contactFriction;
        float tunedScale;         // 0 when the contact is not modified
    };
    const float f = 0.4f;  // the contact's friction before the tuner
    // Replacing the body's own friction multiplies the contact's by the root of new over old. Here
    // 0.5 is Body's default and 0.125 comes from Packet, so the factor is sqrt(0.25) = 0.5 and 0.4
    // becomes 0.2.
    const float replaced = f * std::sqrt(0.125f / 0.5f);
    // Against fixed or keyframed bodies, lift is tried first and needs a vertical velocity
    // strictly below the minimum of -2; otherwise the friction override applies if it is on.
    // Against dynamic bodies neither happens, and only the layer's mass factor counts.
    const Case cases[] = {
        {"falling fast onto fixed ground lifts only", MOTION_FIXED, 1, true, true, true, -5.0f, 1, true, f, 0},
        {"slow onto fixed ground replaces friction", MOTION_FIXED, 1, true, true, true, -1.0f, 1, false, replaced, 0},
        {"at the minimum replaces friction", MOTION_KEYFRAMED, 1, false, true, true, -2.0f, 1, false, replaced, 0},
        {"keyframed platform lifts", MOTION_KEYFRAMED, 1, false, true, false, -3.0f, 1, true, f, 0},
        {"everything off", MOTION_FIXED, 1, false, false, false, -5.0f, 1, false, f, 0},
        {"layer 8 scaled by 1/4", MOTION_DYNAMIC, 8, true, true, true, -5.0f, 1, false, f, 0.25f},
        {"layer 5 scaled by 1/2", MOTION_DYNAMIC, 5, true, false, false, -5.0f, 1, false, f, 0.5f},
        {"other dynamic layers untouched", MOTION_DYNAMIC, 4, true, true, true, -5.0f, 1, false, f, 0},
        {"mass scaling off", MOTION_DYNAMIC, 8, false, true, true, -5.0f, 1, false, f, 0},
        {"not simple contact", MOTION_FIXED, 1, true, true, true, -5.0f, 2, false, f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* tuned = Body(MOTION_DYNAMIC, 8);
        RigidBody* other = Body(c.otherMotion, c.otherLayer);
        other->SetResponseType(c.otherResponse);
        // The x velocity of 0.5 is below its minimum of 1 in all the cases, yet it is raised only
        // when y triggers the lift. So y decides, and then the components are raised one by one:
        // (0.5, -5, 0) becomes (1, -2, 0).
        tuned->SetLinearVelocity({0.5f, c.vy, 0.0f, 0.0f});
        CollisionTuner tuner;
        const std::vector<uint8_t> packet = Packet(c.massScaling, c.lift, c.friction);
        tuner.HandleAttributes(AttributePacket::FromBytes(packet.data()));
        tuner.SetEntity(tuned);
        const ContactPointProperties after = Fire(tuner, tuned, other, f);
        const Vector4 v = tuned->GetLinearVelocity();
        if (c.lifted) {
            EXPECT_FLOAT_EQ(v.x, 1.0f);   // raised to the minimum
            EXPECT_FLOAT_EQ(v.y, -2.0f);
            EXPECT_FLOAT_EQ(v.z, 0.0f);   // already above it
        } else {
            EXPECT_FLOAT_EQ(v.x, 0.5f);
            EXPECT_FLOAT_EQ(v.y, c.vy);
        }
        // A lifted contact keeps its 0.4 even with the override on, so one contact gets lift or
        // new friction, not both.
        EXPECT_NEAR(after.friction, c.contactFriction, 1e-6f);
        // Only mass scaling marks the response as modified; a friction change or a lift leaves the
        // flag unset.
        EXPECT_EQ(after.responseModified, c.tunedScale != 0.0f);
        if (c.tunedScale != 0.0f) {
            // The event names the other body first.
            EXPECT_FLOAT_EQ(after.invMassScaleB, c.tunedScale);
            EXPECT_FLOAT_EQ(after.invMassScaleA, 1.0f);
        }
        tuner.SetEntity(nullptr);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(CollisionTunerTest, FrictionOverrideEdges) {
    struct Case {
        const char* name;
        float ownFriction, tunedFriction, contactFriction;
        float expected;
        bool asserts;
    };
    // The first row gives 0.3 * sqrt(0.5 / 0.5) = 0.3. In the second, an own friction of 0 would
    // be the divisor, so the contact is left alone and the case reported. The third gives 0.5 *
    // sqrt(1 / 0.01) = 5, which is reported but not clamped.
    const Case cases[] = {
        {"the body's own friction changes nothing", 0.5f, 0.5f, 0.3f, 0.3f, false},
        {"no friction of its own skips the override", 0.0f, 0.5f, 0.3f, 0.3f, true},
        {"above 1 is reported and set", 0.01f, 1.0f, 0.5f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a report from an earlier case would count for the next one.
        asserts.reports.clear();
        RigidBody* tuned = Body(MOTION_DYNAMIC, 8, c.ownFriction);
        RigidBody* ground = Body(MOTION_FIXED, 1);
        // Mass scaling and lift are not named, so they stay off as in a new tuner and the fixed
        // ground leads straight to the friction override.
        const std::vector<uint8_t> packet = test::AttributePacketBuilder()
                                                .Section(CollisionTuner::kClassName)
                                                .U32(CollisionTuner::CMD_FRICTION_OVERRIDE_ON, 1)
                                                .F32(CollisionTuner::CMD_FRICTION, c.tunedFriction)
                                                .Build();
        CollisionTuner tuner;
        tuner.HandleAttributes(AttributePacket::FromBytes(packet.data()));
        tuner.SetEntity(tuned);
        EXPECT_NEAR(Fire(tuner, tuned, ground, c.contactFriction).friction, c.expected, 1e-5f);
        EXPECT_EQ(!asserts.reports.empty(), c.asserts && test::kReportsChecks);
        tuner.SetEntity(nullptr);
    }
}

}  // namespace

namespace {

// In the game's world: a tuned sphere at 5 m/s meets a resting one of the
// same mass; with a mass factor of 4 it pushes layer-8 bodies as if it were
// four times as heavy, and bodies of other layers as itself.
TEST_F(CollisionTunerTest, AHeavierTunedBodyPushesLayer8BodiesHarderInTheWorld) {
    struct Case {
        const char* name;
        uint32_t targetLayer;
        // With equal masses this is 1.4 * 1/2 * 5 = 3.5. Counting the mover four times gives 1.4 *
        // 4/5 * 5 = 5.6.
        float targetAfter;  // (1 + e) m1 / (m1 + m2) of 5 m/s, e = 0.4
    };
    const Case cases[] = {
        {"layer 8", 8, 5.6f},
        {"layer 4", 4, 3.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* mover = Body(MOTION_DYNAMIC, 8);
        RigidBody* target = Body(MOTION_DYNAMIC, c.targetLayer);
        // The radii add up to 1, so a gap of 0.2 remains. At 5 m/s, or about 0.083 per step, it
        // closes within the third step. Both start at the same height and fall alike, which keeps
        // the hit horizontal.
        mover->SetPosition({-1.2f, 10, 0, 1});
        target->SetPosition({0, 10, 0, 1});
        world->AddEntity(mover);
        world->AddEntity(target);
        mover->SetLinearVelocity({5, 0, 0, 0});
        CollisionTuner tuner;
        const std::vector<uint8_t> packet = Packet(true, false, false);
        tuner.HandleAttributes(AttributePacket::FromBytes(packet.data()));
        tuner.SetEntity(mover);
        for (int i = 0; i < 20; ++i) world->StepDeltaTime(1.0f / 60.0f);
        EXPECT_NEAR(target->GetLinearVelocity().x, c.targetAfter, 0.15f);
        tuner.SetEntity(nullptr);
        // The next case puts its pair at the same positions, so this one has to leave the world
        // first. The fixture still holds both bodies afterwards.
        world->RemoveEntity(mover);
        world->RemoveEntity(target);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
