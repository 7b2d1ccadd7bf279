// The rigid-body wrapper: which settings each pass applies, in what order
// they meet the body, and the refused mass changes.
#include "physics/rigidbodywrapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "physics/collisionfilter.h"
#include "platform/physics/kitshape.h"
#include "common/report.h"
#include "tests/physics/physicsfixture.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;
using Packet = std::vector<uint8_t>;
using W = RigidBodyWrapper;

// Supplies bodies and attribute packets for the wrapper under test. Each body is kept alive by one
// reference in bodies and is never added to the world, so TearDown only has to release it.
// Wrappers are locals of a test and are gone by then.
class RigidBodyWrapperTest : public test::PhysicsManagerTest {
protected:
    void TearDown() override {
        for (RigidBody* body : bodies) body->RemoveReference();
        test::PhysicsManagerTest::TearDown();
    }
    // A box of mass 2 with inertia diag(1, 2, 3), centre of mass at the origin.
    RigidBody* Body(MotionType motion = MOTION_DYNAMIC) {
        BoxShape* box = new BoxShape({0.5f, 0.5f, 0.5f});
        RigidBodyCinfo info;
        info.shape = box;
        info.mass = 2.0f;
        info.motionType = motion;
        // Set apart from the spatial deactivator that the tests expect after a pass, so that the
        // change shows.
        info.deactivatorType = DEACTIVATOR_NEVER;
        info.inertiaTensor.col[0] = {1, 0, 0};
        info.inertiaTensor.col[1] = {0, 2, 0};
        info.inertiaTensor.col[2] = {0, 0, 3};
        RigidBody* body = RigidBody::Create(info);
        box->RemoveReference();
        bodies.push_back(body);
        return body;
    }
    static test::AttributePacketBuilder Section() {
        test::AttributePacketBuilder b;
        b.Section(W::kClassName);
        return b;
    }
    static void Vector(test::AttributePacketBuilder& b, uint32_t id, float x, float y, float z) {
        const float v[3] = {x, y, z};
        b.Command(id, v, sizeof(v));
    }
    // FromBytes is given a pointer to p's bytes, so p has to outlive the call. A packet built
    // inside the argument list does, as it lives until the whole statement ends.
    static void Handle(RigidBodyWrapper& w, const Packet& p) { w.HandleAttributes(AttributePacket::FromBytes(p.data())); }
    // Every command: keyframed, never deactivating, velocities, damping,
    // mass 6, centre of mass (1, 0, 0), material.
    static Packet Everything() {
        test::AttributePacketBuilder b = Section();
        // A CMD_SET_ word switches a group on, and the values come as commands of their own. The
        // deactivator and the motion type are sent as one less than the kit's enum value.
        b.U32(W::CMD_DEACTIVATOR, 1).U32(W::CMD_SET_MOTION_TYPE, 1).U32(W::CMD_MOTION_TYPE, 3);
        b.U32(W::CMD_SET_VELOCITIES, 1);
        Vector(b, W::CMD_LINEAR_VELOCITY, 1, 2, 3);
        Vector(b, W::CMD_ANGULAR_VELOCITY, 0, 1, 0);
        b.U32(W::CMD_SET_DAMPING, 1).F32(W::CMD_LINEAR_DAMPING, 0.25f).F32(W::CMD_ANGULAR_DAMPING, 0.5f);
        b.U32(W::CMD_SET_MASS, 1).F32(W::CMD_MASS, 6.0f);
        b.U32(W::CMD_USE_CENTER_OF_MASS, 1);
        Vector(b, W::CMD_CENTER_OF_MASS, 1, 0, 0);
        b.U32(W::CMD_SET_MATERIAL, 1).F32(W::CMD_FRICTION, 0.9f).F32(W::CMD_RESTITUTION, 0.1f);
        return b.Build();
    }
    std::vector<RigidBody*> bodies;
};

TEST_F(RigidBodyWrapperTest, TheFirstPassAfterABodyAppliesEverythingInOrder) {
    RigidBody* body = Body();
    RigidBodyWrapper wrapper;
    wrapper.SetRigidBody(body);
    // Nothing before the attributes.
    EXPECT_EQ(body->GetMotionType(), MOTION_DYNAMIC);
    EXPECT_EQ(body->GetMass(), 2.0f);
    Handle(wrapper, Everything());
    EXPECT_EQ(body->GetMotionType(), MOTION_BOX_INERTIA);  // 3 + 1
    EXPECT_EQ(body->GetDeactivatorType(), DEACTIVATOR_SPATIAL);  // 1 + 1
    EXPECT_FLOAT_EQ(body->GetMass(), 6.0f);
    // Tripled by the mass, then shifted by m (|d|^2 E - d d^T) for d = (1, 0, 0).
    const Rotation& inertia = body->GetInertiaLocal();
    // 6 / 2 triples diag(1, 2, 3) to diag(3, 6, 9). For d = (1, 0, 0) the shift per unit of mass
    // is diag(0, 1, 1), so mass 6 adds 0, 6 and 6.
    EXPECT_FLOAT_EQ(inertia.col[0].x, 3.0f);
    EXPECT_FLOAT_EQ(inertia.col[1].y, 6.0f + 6.0f);
    EXPECT_FLOAT_EQ(inertia.col[2].z, 9.0f + 6.0f);
    EXPECT_FLOAT_EQ(body->GetCenterOfMassLocal().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().z, 3.0f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity().y, 1.0f);
    EXPECT_FALSE(wrapper.IsLinearVelocityPending() || wrapper.IsAngularVelocityPending());
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.25f);
    EXPECT_FLOAT_EQ(body->GetAngularDamping(), 0.5f);
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.9f);
    EXPECT_FLOAT_EQ(body->GetRestitution(), 0.1f);
    EXPECT_EQ(wrapper.GetTuner().GetEntity(), body);

    // A later pass: the motion type stays; turning the given centre off
    // shifts the inertia back out and puts the initial centre back.
    test::AttributePacketBuilder b = Section();
    // The motion type command is 0 now and the body still keeps its type, since the type is taken
    // only in the first pass after a body is set.
    b.U32(W::CMD_MOTION_TYPE, 0).U32(W::CMD_USE_CENTER_OF_MASS, 0);
    Handle(wrapper, b.Build());
    EXPECT_EQ(body->GetMotionType(), MOTION_BOX_INERTIA);
    EXPECT_FLOAT_EQ(body->GetCenterOfMassLocal().x, 0.0f);
    // The shift is undone with the current mass of 6: 12 - 6 = 6 and 15 - 6 = 9. The tripling and
    // the mass itself stay.
    EXPECT_FLOAT_EQ(body->GetInertiaLocal().col[1].y, 6.0f);
    EXPECT_FLOAT_EQ(body->GetInertiaLocal().col[2].z, 9.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 6.0f);
}

TEST_F(RigidBodyWrapperTest, AttributesBeforeTheBodyApplyAllButMotionTypeAndCentreWhenItArrives) {
    RigidBodyWrapper wrapper;
    // With no body there is nothing to change yet; the wrapper keeps the values and SetRigidBody
    // applies them.
    Handle(wrapper, Everything());
    EXPECT_TRUE(wrapper.IsLinearVelocityPending());  // no body yet
    RigidBody* body = Body();
    wrapper.SetRigidBody(body);
    EXPECT_EQ(body->GetReferenceCount(), 3);  // the test's, the wrapper's and the tuner's
    // SetRigidBody leaves the motion type and the centre of mass alone: they need an attribute
    // pass with the body in place. The inertia is therefore tripled but not shifted: 2 * 3 = 6.
    EXPECT_EQ(body->GetMotionType(), MOTION_DYNAMIC);
    EXPECT_FLOAT_EQ(body->GetCenterOfMassLocal().x, 0.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 6.0f);
    EXPECT_FLOAT_EQ(body->GetInertiaLocal().col[1].y, 6.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.9f);
    wrapper.SetRigidBody(nullptr);
    EXPECT_EQ(body->GetReferenceCount(), 1);
    EXPECT_EQ(wrapper.GetTuner().GetEntity(), nullptr);
}

TEST_F(RigidBodyWrapperTest, APendingVelocityWaitsForSetVelocitiesAndIsAppliedOnce) {
    RigidBody* body = Body();
    RigidBodyWrapper wrapper;
    wrapper.SetRigidBody(body);
    test::AttributePacketBuilder first = Section();
    Vector(first, W::CMD_LINEAR_VELOCITY, 4, 0, 0);
    Handle(wrapper, first.Build());
    EXPECT_TRUE(wrapper.IsLinearVelocityPending());
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);

    test::AttributePacketBuilder on = Section();
    on.U32(W::CMD_SET_DAMPING, 0);  // any command makes a pass
    Handle(wrapper, on.Build());
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);

    test::AttributePacketBuilder set = Section();
    set.U32(W::CMD_SET_VELOCITIES, 0);
    Handle(wrapper, set.Build());
    EXPECT_TRUE(wrapper.IsLinearVelocityPending());
    // The body's own velocity until the switch: then once.
    body->SetLinearVelocity({0, 0, 0, 0});
    test::AttributePacketBuilder go = Section();
    Vector(go, W::CMD_LINEAR_VELOCITY, 4, 0, 0);
    go.F32(W::CMD_MASS, 2.0f);
    Handle(wrapper, go.Build());  // still off
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);
    // This packet holds no velocity: the 4 comes from the value stored by the pass before.
    Packet turnOn = Section().U32(W::CMD_SET_VELOCITIES, 1).Build();
    // Command 3 marks both pending: the angular one is the default zero.
    Handle(wrapper, turnOn);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 4.0f);
    // The body's velocity is wiped while the switch is still on. If the next pass put the 4 back,
    // the wrapper would overrule the simulation with every packet.
    body->SetLinearVelocity({0, 0, 0, 0});
    Handle(wrapper, Section().U32(W::CMD_SET_DAMPING, 0).Build());
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);
}

TEST_F(RigidBodyWrapperTest, MassChangesAreSkippedWhereThereIsNoMassToScale) {
    struct Case {
        const char* name;
        MotionType motion;
        float mass;
        float expected;
    };
    // The expected mass equals the initial 2 where the change must be refused: the motion is fixed
    // or keyframed, or the mass is not positive.
    const Case cases[] = {
        {"fixed", MOTION_FIXED, 6.0f, 2.0f},
        {"keyframed", MOTION_KEYFRAMED, 6.0f, 2.0f},
        {"mass 0", MOTION_DYNAMIC, 0.0f, 2.0f},
        {"negative mass", MOTION_DYNAMIC, -1.0f, 2.0f},
        {"dynamic", MOTION_DYNAMIC, 6.0f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* body = Body(c.motion);
        RigidBodyWrapper wrapper;
        wrapper.SetRigidBody(body);
        Handle(wrapper, Section().U32(W::CMD_SET_MASS, 1).F32(W::CMD_MASS, c.mass).Build());
        EXPECT_FLOAT_EQ(body->GetMass(), c.expected);
        // Inertia has to follow mass: 3 * 6 / 2 = 9 for the dynamic body, and 3 * 2 / 2 = 3 where
        // the change is refused.
        EXPECT_FLOAT_EQ(body->GetInertiaLocal().col[2].z, 3.0f * c.expected / 2.0f);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(RigidBodyWrapperTest, CommandsAPacketLacksTakeTheDefaults) {
    RigidBody* body = Body();
    body->SetFriction(0.1f);
    body->SetRestitution(0.9f);
    RigidBodyWrapper wrapper;
    wrapper.SetRigidBody(body);
    Handle(wrapper, Section().U32(W::CMD_SET_MATERIAL, 1).Build());
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.5f);
    EXPECT_FLOAT_EQ(body->GetRestitution(), 0.4f);
    // The deactivator goes from never to spatial although the packet does not mention it, while
    // motion type and mass stay, since their switches are not in the packet.
    EXPECT_EQ(body->GetDeactivatorType(), DEACTIVATOR_SPATIAL);
    EXPECT_EQ(body->GetMotionType(), MOTION_DYNAMIC);
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);

    // A vector command too short for three floats is reported and skipped.
    test::AttributePacketBuilder b = Section();
    const float two[2] = {5, 5};
    b.U32(W::CMD_SET_VELOCITIES, 1).Command(W::CMD_LINEAR_VELOCITY, two, sizeof(two));
    test::RecordingReportTarget reports;
    // The target is a local, so slot 0 has to be emptied again before the test returns.
    ReportAddTarget(0, &reports);
    Handle(wrapper, b.Build());
    ReportRemoveTarget(0);
    // The switch is on and x was sent as 5; zero shows that the short command is dropped whole
    // rather than read in part.
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(reports.Text(), "Attribute packet RigidBodyWrapper: command 4 holds 8 bytes, a vector needs 12\n");
}

}  // namespace
