// The hand-opened door: its commands and frame names, the side rule and
// what each side plays and shows, the use's placing and messages, targeting
// with its accept test, one user at a time, and the doorway clearing.
#include "modules/doors/animateddoor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/modules/doors/doorfixture.h"

namespace {

using test::AttributePacketBuilder;
using test::DoorTest;
using test::MsgCounter;
using test::NamedMsg;
using test::TestCharacter;

// Tests here share one fully configured door and differ in the characters placed around it. Side 0
// is the +x side of that door and side 1 the -x side.
class AnimatedDoorTest : public DoorTest {
protected:
    // A door at the origin facing +z (its right axis +x) with every frame
    // and name set, the clearing radius `clear` (none when negative).
    AnimatedDoor* MakeAnimatedDoor(uint32_t n, float clear = -1.0f,
                                   const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        return MakeUsable<AnimatedDoor>("AnimatedDoor", n, {0, 0, 0}, [&](AttributePacketBuilder& b) {
            // The part after "BP_" is the frame name, so this finds the frame "use".
            b.Text(AnimatedDoor::CMD_UsePoint, "door_BP_use");
            b.Text(AnimatedDoor::CMD_ApproachPoint0, "approach0").Text(AnimatedDoor::CMD_ExitPoint0, "exit0");
            b.Text(AnimatedDoor::CMD_ApproachPoint1, "approach1").Text(AnimatedDoor::CMD_ExitPoint1, "exit1");
            // The names come in pairs, side 0 then side 1: door entering, door use, user entering,
            // user use. The index is twice the kind plus the side, so walk1 sits at 2 * 3 + 1 = 7.
            // The door's use pair is left empty to show that an empty name plays nothing.
            const char* anims[] = {"door0", "door1", "", "", "push0", "push1", "walk0", "walk1"};
            for (uint32_t i = 0; i < 8; ++i) b.Text(AnimatedDoor::CMD_FirstAnimName + i, anims[i]);
            b.Text(AnimatedDoor::CMD_UseStartMsg0, "door.start0").Text(AnimatedDoor::CMD_UseStartMsg1, "door.start1");
            b.Text(AnimatedDoor::CMD_UseEndMsg0, "door.end0").Text(AnimatedDoor::CMD_UseEndMsg1, "door.end1");
            b.Text(AnimatedDoor::CMD_ClearPoint00, "clear00").Text(AnimatedDoor::CMD_ClearPoint10, "clear10");
            b.Text(AnimatedDoor::CMD_ClearPoint01, "clear01").Text(AnimatedDoor::CMD_ClearPoint11, "clear11");
            // A negative radius sends no command, which leaves the door at its default of 0 and
            // the clearing off.
            if (clear >= 0.0f) b.F32(AnimatedDoor::CMD_ClearRadius, clear);
            // Runs last, so a test can add commands after the common ones.
            if (more) more(b);
        });
    }
    // The callback reports through its flag as well as its result. The flag starts false and must
    // come back true whether the user is accepted or refused.
    static bool Accepts(AnimatedDoor* door, Entity* user) {
        bool flag = false;
        const bool accepted = AnimatedDoor::TargetAcceptCallback(door, user, nullptr, &flag);
        EXPECT_TRUE(flag);
        return accepted;
    }
    // The tolerance of 0.002 leaves room for rounding when frame positions are carried into the
    // world.
    static void ExpectAt(const QvV3d& v, float x, float y, float z) {
        EXPECT_NEAR(v.x, x, 2e-3f);
        EXPECT_NEAR(v.y, y, 2e-3f);
        EXPECT_NEAR(v.z, z, 2e-3f);
    }
};

TEST_F(AnimatedDoorTest, EachSidePlaysItsAnimationsWalksToItsPointLooksFromItsMirrorAndEndsOnTheFarSide) {
    MsgCounter start0("door.start0"), start1("door.start1"), end0("door.end0"), end1("door.end1");
    AnimatedDoor* door = MakeAnimatedDoor(1);
    ASSERT_NE(door, nullptr);
    void* pCast = nullptr;
    ASSERT_TRUE(door->QueryInterface(IUsable::s_classId, &pCast));
    // The void pointer holds the IUsable interface, so it may be cast to that type and not
    // straight to AnimatedDoor.
    IUsable* usable = static_cast<IUsable*>(pCast);
    EXPECT_EQ(usable->GetEntity(), door);
    EXPECT_EQ(Base::QueryInterface<AnimatedDoor>(door, AnimatedDoor::s_classId), door);
    EXPECT_NE(Base::QueryInterface<Animated>(door, Animated::s_classId), nullptr);
    QvV3d use;
    usable->GetUsePoint(use);
    ExpectAt(use, 0, 1, 0);  // "door_BP_use" names the frame "use"

    // The rows mirror each other in x. A user at x = 2 is on side 0, approaches at 1.5, leaves at
    // -1.5 and is watched from -6, the far side of the door; side 1 has the same figures with the
    // signs turned.
    const struct {
        QvV3d from;
        uint32_t side;
        const char *doorEnter, *userEnter, *userUse;
        float approachX, exitX, eyeX;
    } cases[] = {{{2, 0, 0.5f}, 0, "door0", "push0", "walk0", 1.5f, -1.5f, -6.0f},
                 {{-2, 0, 0.5f}, 1, "door1", "push1", "walk1", -1.5f, 1.5f, 6.0f}};
    uint32_t n = 1;
    // Both users go through the same door, so the second pass also shows that nothing of the first
    // user's side lingers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        TestCharacter* user = MakeCharacter(n++, c.from);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(door->ComputeSide(user), c.side);
        ASSERT_TRUE(usable->CanBeUsedBy(user));
        ASSERT_TRUE(usable->SetUser(user));
        // The calls follow the order of a real use: SetUser, OnUseEnter, OnUse, OnUseExit, then
        // SetUser with null. The side's names and points are read after OnUseEnter.
        usable->OnUseEnter(1000);
        EXPECT_EQ(door->GetSide(), c.side);
        EXPECT_TRUE(user->IsInScriptedSequence());
        EXPECT_STREQ(door->GetDoorEnterAnim(), c.doorEnter);
        EXPECT_TRUE(usable->PlayEnterAnim());
        EXPECT_FALSE(usable->PlayUseAnim()) << "an empty name plays nothing";
        EXPECT_FALSE(usable->PlayExitAnim());
        EXPECT_STREQ(usable->GetUserEnterAnim(), c.userEnter);
        EXPECT_STREQ(usable->GetUserUseAnim(), c.userUse);
        EXPECT_EQ(usable->GetUserExitAnim(), nullptr);
        // Both are passed in holding values and overwritten on success, so the checks below see
        // what the door wrote.
        QvV3d position = user->GetPosition(), facing = {0, 0, 1};
        ASSERT_TRUE(usable->GetApproachPoint(position, facing));
        ExpectAt(position, c.approachX, 0, 0);
        // The facing points from the approach point towards the doorway: from x = 1.5 it is -x,
        // from x = -1.5 it is +x.
        ExpectAt(facing, c.approachX > 0 ? -1.0f : 1.0f, 0, 0);  // across the door
        QvV3d eye, target;
        uint8_t lookAt = 0;
        // Starts away from the expected pi/3, so the later check shows that the door set it.
        float fov = 0.9599311f;
        ASSERT_TRUE(usable->UsesUseCamera());
        ASSERT_TRUE(usable->GetUseCamera(eye, target, lookAt, fov));
        ExpectAt(eye, c.eyeX, 3, 0);
        ExpectAt(target, 0, 1, 0);
        EXPECT_EQ(lookAt, 1);
        EXPECT_FLOAT_EQ(fov, 1.0471976f);
        EXPECT_EQ(usable->GetCameraBlendTime(), 1.0f);
        EXPECT_FALSE(usable->GetCameraBlendFlag());
        usable->OnUse(1200);
        // The move to the far side happens in OnUse; OnUseExit ends the scripted sequence.
        ExpectAt(user->GetPosition(), c.exitX, 0, 0);
        usable->OnUseExit(1400);
        EXPECT_FALSE(user->IsInScriptedSequence());
        // Frees the door, without which the next user would be refused.
        EXPECT_TRUE(usable->SetUser(nullptr));
    }
    // One count for each message over two uses means each side sends its own start and end
    // messages and not the other side's.
    EXPECT_EQ(start0.count, 1);
    EXPECT_EQ(start1.count, 1);
    EXPECT_EQ(end0.count, 1);
    EXPECT_EQ(end1.count, 1);
}

TEST_F(AnimatedDoorTest, NamesAndFramesThatCannotBeUsedLeaveTheirFeatureOff) {
    // These lengths sit on either side of the limit: 126 characters are kept, 127 are refused.
    const std::string longest(126, 'a'), tooLong(127, 'b');
    AnimatedDoor* door = MakeUsable<AnimatedDoor>("AnimatedDoor", 1, {0, 0, 0}, [&](AttributePacketBuilder& b) {
        b.Text(AnimatedDoor::CMD_FirstAnimName, longest.c_str()).Text(AnimatedDoor::CMD_FirstAnimName + 1, "door1");
        // Sends the same name a second time. The overlong text is dropped whole, neither cut short
        // nor clearing the earlier "door1".
        b.Text(AnimatedDoor::CMD_FirstAnimName + 1, tooLong.c_str());
        // "BP_" has nothing after the marker, and "nowhere" matches no frame, so the approach and
        // exit points both stay unset.
        b.Text(AnimatedDoor::CMD_ApproachPoint0, "BP_").Text(AnimatedDoor::CMD_ExitPoint0, "nowhere");
        b.F32(AnimatedDoor::CMD_UseRadius, 2.5f);
    });
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetAnimName(0), longest);
    EXPECT_STREQ(door->GetAnimName(1), "door1") << "a name of 127 characters keeps the one before";
    EXPECT_EQ(door->GetUseRadius(), 2.5f);
    EXPECT_EQ(door->GetClearRadius(), 0.0f) << "no clearing without command 9";
    TestCharacter* user = MakeCharacter(1, {2, 0, 0});
    ASSERT_TRUE(door->SetUser(user));
    door->OnUseEnter(0);
    EXPECT_FALSE(door->HasApproachPoint());
    // Values that no frame would give, so that an untouched position can be recognised after the
    // refusal.
    QvV3d position{7, 0, 7}, facing{0, 0, 1};
    EXPECT_FALSE(door->GetApproachPoint(position, facing));
    ExpectAt(position, 7, 0, 7);
    door->OnUse(0);
    ExpectAt(user->GetPosition(), 2, 0, 0);  // no exit point: the user stays
    QvV3d use;
    door->GetUsePoint(use);
    ExpectAt(use, 0, 0, 0);  // an unnamed use point is the door's own position
    EXPECT_EQ(door->ComputeSide(MakeCharacter(2, {0, 0, 0})), 0u) << "on the door's origin: side 0";
    EXPECT_EQ(door->ComputeSide(nullptr), 0u);
    FrameQuery ref = 0x15;
    // Whatever the reference held before, it becomes 2, the value that IsFrameRefValid rejects.
    door->InvalidateFrameRef(ref);
    EXPECT_EQ(ref, 2u);
    EXPECT_FALSE(door->IsFrameRefValid(ref));
}

TEST_F(AnimatedDoorTest, ATargetNearItsUsePointUnlessLockedBlockedOrHeld) {
    NamedMsg lock("door.lock"), unlock("door.unlock");
    AnimatedDoor* door = MakeAnimatedDoor(1, -1.0f, [](AttributePacketBuilder& b) {
        b.Text(AnimatedDoor::CMD_LockMsg, "door.lock").Text(AnimatedDoor::CMD_UnlockMsg, "door.unlock");
    });
    ASSERT_NE(door, nullptr);
    // Taken after the door is made, so it includes the door itself.
    const uint32_t listed = targeting->GetTargetCount();
    TestCharacter* user = MakeCharacter(1, {1.0f, 0, 0.5f});
    // Even without the difference in height this is 2.5 from the use point, well past 1.5.
    TestCharacter* far = MakeCharacter(2, {2.0f, 0, 1.5f});
    ASSERT_TRUE(user != nullptr && far != nullptr);
    QvV3d point{9, 9, 9};
    AnimatedDoor::TargetPointCallback(door, user, 0, &point);
    ExpectAt(point, 0, 1, 0);
    EXPECT_TRUE(Accepts(door, user));
    EXPECT_FALSE(Accepts(door, far)) << "beyond the use radius of 1.5 from the use point";
    // A character on the user's side within the radius of the door blocks;
    // one on the far side does not.
    TestCharacter* beside = MakeCharacter(3, {0.5f, 0, -1.0f});
    // The third character stands about 1.12 from the door at x = 0.5, on the user's side.
    EXPECT_FALSE(Accepts(door, user));
    // Mirroring x keeps the distance the same, so the side alone decides the new answer.
    beside->SetPosition({-0.5f, 0, -1.0f});
    EXPECT_TRUE(Accepts(door, user));
    lock.Send();
    EXPECT_TRUE(door->IsLocked());
    EXPECT_FALSE(Accepts(door, user)) << "locked, whatever the distance";
    unlock.Send();
    EXPECT_TRUE(Accepts(door, user));
    // Not a door: accepted as it is.
    EXPECT_TRUE(Accepts(nullptr, user));

    ASSERT_TRUE(door->SetUser(user));
    EXPECT_EQ(targeting->GetTargetCount(), listed - 1) << "a door in use is nobody's target";
    // A refused user must leave the present one in place, while setting the present user again
    // succeeds.
    EXPECT_FALSE(door->SetUser(far));
    EXPECT_EQ(door->GetUser(), user);
    EXPECT_TRUE(door->SetUser(user));
    EXPECT_TRUE(door->SetUser(nullptr));
    EXPECT_EQ(targeting->GetTargetCount(), listed);
    // Releasing a free door must not list it a second time, which the count below checks.
    EXPECT_TRUE(door->SetUser(nullptr)) << "null is always taken";
    EXPECT_EQ(targeting->GetTargetCount(), listed);
}

TEST_F(AnimatedDoorTest, TheDoorwayClearingMovesTheFirstTwoFarSideCharactersInGroupOrder) {
    // The radius of 2 takes in the characters at about 1.12 and 1.41 from the door and leaves out
    // the one at 2.5.
    AnimatedDoor* door = MakeAnimatedDoor(1, 2.0f);
    ASSERT_NE(door, nullptr);
    TestCharacter* user = MakeCharacter(1, {1.2f, 0, 0});
    TestCharacter* sameSide = MakeCharacter(2, {1.0f, 0, 1.0f});
    TestCharacter* first = MakeCharacter(3, {-1.0f, 0, 0.5f});
    TestCharacter* second = MakeCharacter(4, {-1.0f, 0, -0.5f});
    TestCharacter* third = MakeCharacter(5, {-0.5f, 0, 1.0f});
    TestCharacter* outside = MakeCharacter(6, {-2.5f, 0, 0});
    ASSERT_TRUE(user && sameSide && first && second && third && outside);
    ASSERT_TRUE(door->SetUser(user));
    // The clearing runs as the use begins, before the user is moved.
    door->OnUseEnter(0);
    // The group lists the latest first: outside, third, second, first.
    ExpectAt(outside->GetPosition(), -2.5f, 0, 0);
    // The first character in the list that is near enough and on the far side takes the first
    // clear point.
    ExpectAt(third->GetPosition(), -3, 0, 0);
    ExpectAt(second->GetPosition(), -3, 0, 2);
    // Near enough and on the far side as well, but both clear points are already given out, so it
    // stays where it was.
    ExpectAt(first->GetPosition(), -1.0f, 0, 0.5f);
    // Within the radius, yet on the user's own side, so it is not in the way.
    ExpectAt(sameSide->GetPosition(), 1.0f, 0, 1.0f);
    ExpectAt(user->GetPosition(), 1.2f, 0, 0);
}

}  // namespace
