// The player uses an animated door through his use-object machine, as in a
// level: the door is offered by the player's own search for usable targets,
// the press starts the use, the player walks to the approach point of his
// side while the door plays its animation, ends on the far side, and the
// door is free and a target again.
#include <gtest/gtest.h>

#include "framework/mainloop/mainloop.h"
#include "modules/player/useobject/playeruseobjectsm.h"
#include "tests/modules/doors/doorfixture.h"

namespace {

using test::AttributePacketBuilder;
using test::MsgCounter;
using TOVU::StateMachineSys::PlayerUseObjectSM;

class DoorUseTest : public test::DoorTest {
protected:
    void TearDown() override {
        MainLoop::Render::ResetFrameCount();
        DoorTest::TearDown();
    }
    // One game frame: the players and the door, with the frame count the
    // render poll keeps (the player searches for usable targets by it).
    void Frame(Entity* door) {
        TickAll();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), door);
        MainLoop::Render::CountFrame();
    }
    static std::string UseState(Player* p) {
        StateMachine* m = FindMachine(p, PlayerUseObjectSM::kClassID);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
};

TEST_F(DoorUseTest, ThePlayerOpensAnAnimatedDoorByHandAndEndsOnTheFarSide) {
    MsgCounter started("gate.start0"), ended("gate.end0");
    Player* p = MakePlayer(1, nullptr, {1.0f, 0, 1.5f});
    ASSERT_NE(p, nullptr);
    AnimatedDoor* door = MakeUsable<AnimatedDoor>("AnimatedDoor", 1, {0, 0, 3}, [](AttributePacketBuilder& b) {
        b.Text(AnimatedDoor::CMD_UsePoint, "BP_use").F32(AnimatedDoor::CMD_UseRadius, 3.0f);
        b.Text(AnimatedDoor::CMD_ApproachPoint0, "approach0").Text(AnimatedDoor::CMD_ExitPoint0, "exit0");
        b.Text(AnimatedDoor::CMD_ApproachPoint1, "approach1").Text(AnimatedDoor::CMD_ExitPoint1, "exit1");
        b.Text(AnimatedDoor::CMD_FirstAnimName + 0, "door0").Text(AnimatedDoor::CMD_FirstAnimName + 1, "door1");
        b.Text(AnimatedDoor::CMD_UseStartMsg0, "gate.start0").Text(AnimatedDoor::CMD_UseEndMsg0, "gate.end0");
    });
    ASSERT_NE(door, nullptr);
    CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, door);
    const uint32_t listed = targeting->GetTargetCount();
    MainLoop::Render::ResetFrameCount();
    for (int i = 0; i < 6 && p->GetUsableEntity() != door; ++i) Frame(door);
    ASSERT_EQ(p->GetUsableEntity(), door) << "offered by the player's search for usable objects";

    Pad(0, true);
    Frame(door);
    Pad(0, false);
    ASSERT_EQ(UseState(p), "enterUseObject");
    EXPECT_EQ(door->GetUser(), static_cast<Sentient*>(p));
    EXPECT_EQ(door->GetSide(), 0u) << "the player stands on the side the door's right axis points to";
    EXPECT_EQ(started.count, 1);
    EXPECT_TRUE(p->IsInScriptedSequence());
    EXPECT_EQ(targeting->GetTargetCount(), listed - 1);
    bool sawUse = false;
    for (int i = 0; i < 120 && UseState(p) != ""; ++i) {
        if (UseState(p) == "usingObject" && !sawUse) {
            sawUse = true;
            // Walked to the approach point of side 0 before the use began.
            EXPECT_EQ(ended.count, 1);
        }
        Frame(door);
    }
    EXPECT_EQ(UseState(p), "");
    EXPECT_EQ(ended.count, 1);
    const QvV3d at = p->GetPosition();
    EXPECT_NEAR(at.x, -1.5f, 0.1f) << "placed at the exit point on the far side";
    EXPECT_NEAR(at.z, 3.0f, 0.1f);
    EXPECT_EQ(door->ComputeSide(p), 1u);
    EXPECT_EQ(door->GetUser(), nullptr);
    EXPECT_FALSE(p->IsInScriptedSequence());
    EXPECT_EQ(targeting->GetTargetCount(), listed) << "free again, the door is a target again";
}

}  // namespace
