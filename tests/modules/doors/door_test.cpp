// Physics doors made from packets over a live world: the four states with
// ordinary, forced and toggle requests, locking, the automatic close, the
// trigger volume and proximity, the poses of each kind of door, the swing
// side, the key-framed motion and its paused and zero-time edges.
#include "modules/doors/door.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/kitshape.h"
#include "tests/modules/doors/doorfixture.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::DoorTest;
using test::NamedMsg;

// Must equal the default step of TickDoor, because the expected swing angles are worked out from
// it.
constexpr float kDt = 1.0f / 30.0f;

// Signed angle in radians of a rotation about y, whose quaternion has y = sin(a/2) and w =
// cos(a/2). For -90 degrees, y is -0.7071 and w is 0.7071, giving -1.5708. It does not hold for
// other axes.
float Angle(const PhysicsKit::Quaternion& q) { return 2.0f * std::atan2(q.y, q.w); }

TEST_F(DoorTest, ASlidingDoorOpensOnItsMessageAtConstantSpeedAndSnapsOpenWithTheTriggerOutWhileMoving) {
    NamedMsg open("gate.open");
    // Slides 2 units along the body's x axis in 1 second, so the speed is 2 units a second.
    SlidingDoor* door = MakeSliding(1, 2.0f, 0, [](test::AttributePacketBuilder& b) {
        b.Text(Door::CMD_OpenMsg, "gate.open").F32(Door::CMD_TravelTime, 1.0f);
    });
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door->GetRigidBody(), nullptr);
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSED);
    EXPECT_EQ(door->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_FIXED);
    EXPECT_TRUE(InWorld(door));
    EXPECT_EQ(door->GetAutoCloseDelay(), -1.0f) << "without command 4 the door stays open";
    void* pCast = nullptr;
    EXPECT_FALSE(door->QueryInterface(DynamicObjectBehavior::s_classId, &pCast));
    EXPECT_TRUE(door->QueryInterface(Door::s_classId, &pCast));

    open.Send();
    EXPECT_EQ(door->GetState(), Door::STATE_OPENING);
    EXPECT_EQ(door->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_KEYFRAMED);
    // InWorld looks at the trigger volume, which is taken out while the door moves and put back at
    // the end.
    EXPECT_FALSE(InWorld(door)) << "nothing re-triggers a moving door";
    EXPECT_FLOAT_EQ(door->GetTimeLeft(), 1.0f);
    TickDoorFor(door, 0.5f);
    // Half the travel time gives half of the 2 units.
    EXPECT_NEAR(BodyPos(door).x, 1.0f, 0.05f);
    // One tick covers about 0.067 units, so the tolerance allows the model to be one tick behind
    // the body.
    EXPECT_NEAR(door->GetPosition().x, BodyPos(door).x, 0.08f) << "the model follows the body";
    TickDoorFor(door, 0.5f);
    // One tick more than the travel time, since the door snaps to its end pose on the tick that
    // finds no time left.
    TickDoor(door);
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN);
    // Compared exactly: the end pose is set outright, so no rounding from the motion remains.
    EXPECT_EQ(BodyPos(door).x, 2.0f);
    EXPECT_EQ(BodyPos(door).z, 5.0f);
    EXPECT_EQ(door->GetRigidBody()->GetMotionType(), PhysicsKit::MOTION_FIXED);
    EXPECT_TRUE(InWorld(door));
    TickDoorFor(door, 5.0f);
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN);
}

TEST_F(DoorTest, TheSlideAxisIsTheBodysOwnTurnedWithItAndAnyOtherValueIsX) {
    // Turned a quarter round y: its x axis points along world -z.
    const struct {
        // A quarter turn takes the body's x to world -z and its z to world +x, and leaves y alone.
        // A slide of 1.5 along axis 2 therefore shows as +1.5 in world x, and axis 3 gives the
        // same result as axis 0.
        uint32_t axis;
        float x, y, z;
    } cases[] = {{0, 0, 0, -1.5f}, {1, 0, 1.5f, 0}, {2, 1.5f, 0, 0}, {3, 0, 0, -1.5f}};
    uint32_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        // The spacing of 4 units keeps the doors apart in the shared world.
        SlidingDoor* door = MakeSliding(n, 1.5f, c.axis, nullptr, {float(n) * 4.0f, 1, 5}, 90.0f);
        ASSERT_NE(door, nullptr);
        const PhysicsKit::Vector4 offset = door->GetOpenPos() - door->GetClosedPos();
        EXPECT_NEAR(offset.x, c.x, 1e-5f);
        EXPECT_NEAR(offset.y, c.y, 1e-5f);
        EXPECT_NEAR(offset.z, c.z, 1e-5f);
        EXPECT_EQ(door->GetSwingAngle(), 0.0f);
        ++n;
    }
}

TEST_F(DoorTest, OrdinaryForcedAndToggleRequestsFollowTheStateAndTheLock) {
    NamedMsg open("d.open"), close("d.close"), toggle("d.toggle"), forceOpen("d.fopen"), forceClose("d.fclose"),
        lock("d.lock"), unlock("d.unlock");
    SlidingDoor* door = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        b.Text(Door::CMD_OpenMsg, "d.open").Text(Door::CMD_CloseMsg, "d.close").Text(Door::CMD_ToggleMsg, "d.toggle");
        b.Text(Door::CMD_ForceOpenMsg, "d.fopen").Text(Door::CMD_ForceCloseMsg, "d.fclose");
        b.Text(Door::CMD_LockMsg, "d.lock").Text(Door::CMD_UnlockMsg, "d.unlock");
        // The door starts locked, so the first requests below meet the lock without a lock
        // message.
        b.U32(Door::CMD_Locked, 1).F32(Door::CMD_TravelTime, 0.2f);
    });
    ASSERT_NE(door, nullptr);
    Player* walker = MakePlayer(1, nullptr, {0, 0, 4});
    ASSERT_NE(walker, nullptr);
    // Locked and closed: the ordinary requests and proximity do nothing.
    open.Send();
    toggle.Send();
    // True says the contact kind was handled, not that the door opened; the state check below
    // shows that it stayed closed.
    EXPECT_TRUE(door->OnContact(walker, Door::CONTACT_TRIGGER, 0));
    EXPECT_FALSE(door->OnContact(walker, 1, 0)) << "only kind 2 is claimed";
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSED);
    // A forced open goes through the lock and straight to the open pose.
    forceOpen.Send(walker);
    EXPECT_EQ(door->GetState(), Door::STATE_OPENING);
    // A forced request sets the time left to 0, so the next tick goes straight to the end pose.
    EXPECT_EQ(door->GetTimeLeft(), 0.0f);
    EXPECT_EQ(door->GetActivator(), walker) << "the message's data names the activator";
    TickDoor(door);
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN);
    EXPECT_EQ(BodyPos(door).x, 1.0f);
    close.Send();
    // The lock holds an open door open, just as it holds a closed one shut.
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN) << "still locked";
    unlock.Send();
    EXPECT_FALSE(door->IsLocked());
    // Toggle on an open door closes it; while it moves toggle does nothing.
    toggle.Send();
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSING);
    toggle.Send();
    open.Send();
    // Neither request turns a moving door; the forced one further down does.
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSING);
    // One tick of the 0.2 second travel, so the door is part of the way when the forced request
    // arrives.
    TickDoor(door);
    // A forced open in mid-close turns at once and snaps open next tick.
    forceOpen.Send();
    EXPECT_EQ(door->GetState(), Door::STATE_OPENING);
    // This message carried no data, so the door has no activator.
    EXPECT_EQ(door->GetActivator(), nullptr);
    TickDoor(door);
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN);
    EXPECT_EQ(BodyPos(door).x, 1.0f);
    forceClose.Send();
    TickDoor(door);
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSED);
    EXPECT_EQ(BodyPos(door).x, 0.0f);
    lock.Send();
    EXPECT_TRUE(door->IsLocked());
    // The false result tells the caller that the lock refused the request.
    EXPECT_FALSE(door->Toggle(nullptr));
}

TEST_F(DoorTest, TheAutomaticCloseWaitsItsDelayAndAContactInTheDoorwayRestartsIt) {
    Player* walker = MakePlayer(1, nullptr, {0, 0, 4});
    ASSERT_NE(walker, nullptr);
    SlidingDoor* prompt = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        // A delay of 0 differs from leaving the command out, which gives -1 and keeps the door
        // open.
        b.F32(Door::CMD_AutoCloseDelay, 0.0f).F32(Door::CMD_TravelTime, 0.1f);
    });
    SlidingDoor* patient = MakeSliding(2, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        b.F32(Door::CMD_AutoCloseDelay, 0.5f).F32(Door::CMD_TravelTime, 0.1f);
    }, {10, 1, 5});
    ASSERT_TRUE(prompt != nullptr && patient != nullptr);
    // Walking in opens either; the walker becomes the activator.
    EXPECT_TRUE(prompt->OnContact(walker, Door::CONTACT_TRIGGER, 0));
    EXPECT_EQ(prompt->GetActivator(), walker);
    while (prompt->GetState() != Door::STATE_OPEN) TickDoor(prompt);
    // The tick after reaching the open state is the first that can start the automatic close.
    TickDoor(prompt);
    EXPECT_EQ(prompt->GetState(), Door::STATE_CLOSING) << "a delay of 0 closes at the next tick";

    patient->OnContact(walker, Door::CONTACT_TRIGGER, 0);
    while (patient->GetState() != Door::STATE_OPEN) TickDoor(patient);
    // The timer is filled with the whole delay when the door arrives, so travel time is not taken
    // from it.
    EXPECT_EQ(patient->GetCloseTimer(), 0.5f);
    // Sixty ticks are 2 seconds, four times the delay. Each contact follows a tick and refills the
    // timer, so it loses no more than one tick at a time.
    for (int i = 0; i < 60; ++i) {
        TickDoor(patient);
        patient->OnContact(walker, Door::CONTACT_TRIGGER, 0);
    }
    EXPECT_EQ(patient->GetState(), Door::STATE_OPEN) << "someone in the doorway holds it open";
    // Counted from the last contact: 0.4 seconds is short of the 0.5 delay, and the further 0.2
    // passes it.
    TickDoorFor(patient, 0.4f);
    EXPECT_EQ(patient->GetState(), Door::STATE_OPEN);
    TickDoorFor(patient, 0.2f);
    EXPECT_EQ(patient->GetState(), Door::STATE_CLOSING);
}

TEST_F(DoorTest, WithoutProximityTheTriggerNeitherOpensNorHoldsTheDoor) {
    NamedMsg open("np.open");
    Player* walker = MakePlayer(1, nullptr, {0, 0, 4});
    SlidingDoor* door = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        b.U32(Door::CMD_NoProximityOpen, 1).Text(Door::CMD_OpenMsg, "np.open");
        b.F32(Door::CMD_AutoCloseDelay, 0.2f).F32(Door::CMD_TravelTime, 0.1f);
    });
    ASSERT_TRUE(walker != nullptr && door != nullptr);
    // The contact is still claimed, although it has no effect on the door.
    EXPECT_TRUE(door->OnContact(walker, Door::CONTACT_TRIGGER, 0));
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSED);
    open.Send();
    while (door->GetState() != Door::STATE_OPEN) TickDoor(door);
    // Eight ticks are about 0.27 seconds, past the delay of 0.2. If the contacts refilled the
    // timer the door would still be open afterwards.
    for (int i = 0; i < 8; ++i) {
        door->OnContact(walker, Door::CONTACT_TRIGGER, 0);
        TickDoor(door);
    }
    EXPECT_EQ(door->GetState(), Door::STATE_CLOSING);
}

TEST_F(DoorTest, ARotatingDoorSwingsAwayFromItsActivatorAndTheCloseRetracesTheSwing) {
    NamedMsg open("r.open"), close("r.close");
    RotatingDoor* door = MakeDoor<RotatingDoor>(
        "RotatingDoor", 1, {0, 1, 5},
        [](test::AttributePacketBuilder& b) {
            b.Text(Door::CMD_OpenMsg, "r.open").Text(Door::CMD_CloseMsg, "r.close").F32(Door::CMD_TravelTime, 0.3f);
        },
        [](test::AttributePacketBuilder& b) { b.F32(RotatingDoor::CMD_SwingAngle, -90.0f); });
    ASSERT_NE(door, nullptr);
    // The command takes degrees and the door keeps radians.
    EXPECT_FLOAT_EQ(door->GetSwingAngle(), -90.0f * 3.1415927f / 180.0f);
    EXPECT_EQ(door->GetSlideDistance(), 0.0f);
    // The right axis is +x: from +x the swing is positive, from -x negative,
    // from the door's own origin it keeps its sign.
    test::TestCharacter* right = MakeCharacter(1, {3, 1, 5});
    test::TestCharacter* left = MakeCharacter(2, {-3, 1, 5});
    test::TestCharacter* onIt = MakeCharacter(3, {0, 1, 5});
    ASSERT_TRUE(right != nullptr && left != nullptr && onIt != nullptr);
    // The rows depend on their order: someone at the door's origin leaves the sign as the previous
    // opening set it, so onIt swings positive after right and negative after left. The -90 sent
    // above gives way to the first activator.
    const struct {
        Entity* activator;
        float sign;
    } cases[] = {{right, 1.0f}, {onIt, 1.0f}, {left, -1.0f}, {onIt, -1.0f}};
    for (const auto& c : cases) {
        open.Send(c.activator);
        EXPECT_GT(door->GetSwingAngle() * c.sign, 0.0f);
        // The angle grows linearly with the time gone.
        for (int i = 0; i < 4; ++i) TickDoor(door);
        // Four ticks are 0.133 of the 0.3 seconds, so the door has swung 4/9 of its angle, 40 of
        // 90 degrees.
        EXPECT_NEAR(Angle(door->GetRigidBody()->GetRotation()), door->GetSwingAngle() * 4.0f * kDt / 0.3f, 0.02f);
        // Brings the total to about 0.33 seconds, enough to finish the swing.
        TickDoorFor(door, 0.2f);
        ASSERT_EQ(door->GetState(), Door::STATE_OPEN);
        EXPECT_NEAR(Angle(door->GetRigidBody()->GetRotation()), door->GetSwingAngle(), 1e-5f);
        EXPECT_EQ(BodyPos(door).x, 0.0f) << "a rotating door does not slide";
        // Sent without an activator, and the swing keeps its sign, so the door returns the way it
        // came.
        close.Send();
        for (int i = 0; i < 4; ++i) TickDoor(door);
        // After the same four ticks 5/9 of the swing is left, or 50 of 90 degrees.
        EXPECT_NEAR(Angle(door->GetRigidBody()->GetRotation()), door->GetSwingAngle() * (0.3f - 4.0f * kDt) / 0.3f,
                    0.02f);
        TickDoorFor(door, 0.2f);
        ASSERT_EQ(door->GetState(), Door::STATE_CLOSED);
        EXPECT_EQ(door->GetRigidBody()->GetRotation().y, 0.0f);
    }
}

// The base class gives equal open and closed poses, so the usual state changes run with no
// distance and no angle to cover.
TEST_F(DoorTest, APlainDoorHasItsPosesSoOpeningLeavesItInPlace) {
    NamedMsg open("p.open");
    Door* door = MakeDoor<Door>("Door", 1, {2, 1, 5}, [](test::AttributePacketBuilder& b) {
        b.Text(Door::CMD_OpenMsg, "p.open").F32(Door::CMD_TravelTime, 0.2f);
    });
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetClosedPos().x, 2.0f);
    EXPECT_EQ(door->GetOpenPos().x, 2.0f);
    EXPECT_EQ(door->GetHingeAxis().y, 1.0f);
    // The activator stands to one side, yet there is no swing for its side to turn.
    open.Send(MakeCharacter(1, {4, 1, 5}));
    TickDoorFor(door, 0.3f);
    EXPECT_EQ(door->GetState(), Door::STATE_OPEN);
    const PhysicsKit::Vector4 p = BodyPos(door);
    EXPECT_TRUE(p.x == 2.0f && p.y == 1.0f && p.z == 5.0f);
    const PhysicsKit::Quaternion q = door->GetRigidBody()->GetRotation();
    // The door goes through a timed motion with zero rotation, which must end as exactly the
    // identity and not as a value that is not a number.
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w) && q.w == 1.0f);
}

TEST_F(DoorTest, APausedTickLeavesTheBodyAloneAndATravelTimeOfZeroSnapsAtTheNextTick) {
    test::RecordingAssertHandler asserts;
    NamedMsg open("z.open");
    SlidingDoor* slow = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        b.Text(Door::CMD_OpenMsg, "z.open").F32(Door::CMD_TravelTime, 1.0f);
    });
    // Both doors listen to the same message, but they are ticked separately, so this one waits
    // until its own first tick below.
    SlidingDoor* instant = MakeSliding(2, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        b.Text(Door::CMD_OpenMsg, "z.open").F32(Door::CMD_TravelTime, 0.0f);
    }, {10, 1, 5});
    ASSERT_TRUE(slow != nullptr && instant != nullptr);
    open.Send();
    TickDoorFor(slow, 0.2f);
    const PhysicsKit::Vector4 before = BodyPos(slow);
    const float left = slow->GetTimeLeft();
    // A step of zero must not move the body or use up time. A speed worked out from the step would
    // have nothing to divide by.
    for (int i = 0; i < 5; ++i) TickDoor(slow, 0.0f);
    EXPECT_EQ(BodyPos(slow).x, before.x);
    EXPECT_EQ(slow->GetTimeLeft(), left);
    EXPECT_EQ(slow->GetState(), Door::STATE_OPENING);

    TickDoor(instant);
    EXPECT_EQ(instant->GetState(), Door::STATE_OPEN);
    // It starts at x = 10 and slides 1 unit.
    EXPECT_EQ(BodyPos(instant).x, 11.0f);
    EXPECT_TRUE(BodyPos(instant).IsFinite3());
    // The zero travel time is reported once, and the door reaches its open pose regardless.
    EXPECT_EQ(test::AssertTexts(asserts), test::Reported({"m_travelTime"}));
}

TEST_F(DoorTest, TheTriggerIsTheBodysBoxGrownByTheMarginAndDrawsWhenDebugDrawingIsOn) {
    SlidingDoor* door = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        // Neither negative value is accepted: the margin stays at 0.2 and the travel time at 2.
        b.F32(Door::CMD_TriggerMargin, -1.0f).F32(Door::CMD_TravelTime, -3.0f);
    });
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetTriggerMargin(), 0.2f);
    EXPECT_EQ(door->GetTravelTime(), 2.0f);
    PhysicsKit::SimpleShapePhantom* trigger = door->GetTrigger();
    ASSERT_NE(trigger, nullptr);
    PhysicsKit::Vector4 min, max;
    // Measured at the identity transform, so the box comes out in the body's own space, like the
    // trigger's half extents.
    door->GetRigidBody()->GetCollidable()->GetShape()->GetAabb(PhysicsKit::Transform::Identity(), 0.0f, min, max);
    const auto* box = static_cast<const PhysicsKit::BoxShape*>(trigger->GetCollidable()->GetShape());
    // The cast above is unchecked, so the shape type is confirmed before the half extents are
    // read.
    ASSERT_EQ(box->GetType(), PhysicsKit::kShapeBox);
    // The margin is added to the half extent, so the trigger reaches 0.2 further on both sides and
    // is 0.4 wider than the body.
    EXPECT_NEAR(box->GetHalfExtents().x, (max.x - min.x) * 0.5f + 0.2f, 1e-5f);
    EXPECT_NEAR(box->GetHalfExtents().y, (max.y - min.y) * 0.5f + 0.2f, 1e-5f);
    EXPECT_NEAR(box->GetHalfExtents().z, (max.z - min.z) * 0.5f + 0.2f, 1e-5f);
    EXPECT_EQ(trigger->GetTransform().translation.z, 5.0f);
    EXPECT_EQ(trigger->GetCollidable()->GetCollisionFilterInfo(),
              CollisionFilter::MakeFilterInfo(Door::TRIGGER_LAYER, Door::TRIGGER_MATERIAL, door->GetCollisionId()));
    // The trigger's collidable leads back to the door, which lets a contact with the volume be
    // traced to its entity.
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(trigger->GetCollidable()), door);

    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    // Drops earlier drawings, because the checks below count the records.
    ClearDebugDraw();
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDoRender), door);
    EXPECT_TRUE(GetDebugDrawRecords().empty()) << "debug drawing is off";
    // The system flag is not enough by itself; the door's own flag must be on as well.
    door->SetAttributeHandlerFlags(1);
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDoRender), door);
    ASSERT_EQ(GetDebugDrawRecords().size(), test::kDevelopmentTools ? 1u : 0u) << "Final draws nothing";
    if constexpr (test::kDevelopmentTools) {
        const DebugDrawRecord& drawn = GetDebugDrawRecords()[0];
        EXPECT_EQ(drawn.shape, DebugDrawKind::OrientedBox);
        EXPECT_EQ(drawn.red, 255);
        // The drawn matrix is scaled to the full width, hence twice the half extent.
        EXPECT_NEAR(drawn.matrix.right.x, 2.0f * box->GetHalfExtents().x, 1e-5f);
        EXPECT_NEAR(drawn.matrix.pos.z, 5.0f, 1e-5f);
    }
    // The records and the system flag outlive the door, so both are put back for the tests that
    // follow.
    ClearDebugDraw();
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

TEST_F(DoorTest, ASoundCommandWithoutItsGuidIsSkipped) {
    test::RecordingAssertHandler asserts;
    SlidingDoor* door = MakeSliding(1, 1.0f, 0, [](test::AttributePacketBuilder& b) {
        // Sends the sound command with no data at all, in place of the guid it expects.
        b.Command(Door::CMD_OpenStartSound, nullptr, 0).F32(Door::CMD_TravelTime, 0.1f);
    });
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(test::AssertTexts(asserts), test::Reported({"pGuid"}));
    // A door without its sound still opens, and the sound handle stays 0.
    EXPECT_TRUE(door->Open(nullptr, false));
    EXPECT_EQ(door->GetSoundHandle(), 0u);
}

}  // namespace
