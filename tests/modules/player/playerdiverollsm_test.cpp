// The dive roll: its directions by the stick while locked on, its names,
// its start test (forward without a lock, none straight back, a corner by
// the cover side) breaking another player's lock, and the corner dive's
// turn through the track-to-position child.
#include "modules/player/diveroll/playerdiverollsm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "tests/modules/player/playerfixture.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerDiveRollSM;
using TOVU::StateMachineSys::TrackToPositionAndDirectionSM;

// The two helpers work as a pair: DivePad sets the pad state and Update lets the controllers read
// it. A dive needs a fresh press, so tests run an update with B up before the one with B down.
class PlayerDiveRollTest : public PlayerFixture {
protected:
    // B (logical button 11) and the left stick from the next update.
    static void DivePad(bool dive, int16_t lx = 0, int16_t ly = 0) {
        platform::input::PadState state;
        // The stick arguments default to 0, so DivePad(true) also centres the left stick. Pass the
        // stick again to keep it pushed.
        state.analog[platform::input::kAnalogB] = dive ? 255 : 0;
        state.thumbLX = lx;
        state.thumbLY = ly;
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    void Update() {
        // The pads are read before the controllers, which work from them. No state machine is
        // ticked here, so a test can call CanDiveRoll itself while the press is still fresh.
        input->Update(kFrame);
        controllers->Update();
    }
};

TEST(PlayerDiveRollDirections, TheStickAngleChoosesForwardLeftRightOrNone) {
    const struct {
        float degrees;
        uint32_t dir;
    } cases[] = {
        {0.0f, 1},    {44.9f, 1},  {-44.9f, 1}, {45.0f, 2},    {134.0f, 2},  {135.0f, 0},
        {180.0f, 0},  {-45.0f, 3}, {-134.9f, 3}, {-135.0f, 0}, {-180.0f, 0},
    };
    // Both limits belong to the outer sector: 44.9 is still forward, 45.0 is already a side, and
    // 135.0 is already none. The negative side mirrors this with direction 3.
    for (const auto& c : cases) EXPECT_EQ(PlayerDiveRollSM::DirectionForAngle(c.degrees), c.dir) << c.degrees;
    // The first argument picks the weapon prefix, the second the direction, and true turns the "s"
    // into "c". Direction 0 ignores the crouch, so the name keeps its "s".
    EXPECT_STREQ(PlayerDiveRollSM::DiveAnimFor(1, 0, true), "unarmed_s_dive_forward") << "no crouched forward dive";
    EXPECT_STREQ(PlayerDiveRollSM::DiveAnimFor(1, 4, false), "unarmed_s_dive_forward");
    EXPECT_STREQ(PlayerDiveRollSM::DiveAnimFor(2, 1, true), "pistol_c_aim_dive_forward_left");
    EXPECT_STREQ(PlayerDiveRollSM::DiveAnimFor(3, 2, false), "rifle_s_aim_dive_forward_right");
    EXPECT_STREQ(PlayerDiveRollSM::DiveAnimFor(3, 3, true), "rifle_c_aim_dive_forward_right");
    // Prefix 0 has no dive animation, so the result can be null.
    EXPECT_EQ(PlayerDiveRollSM::DiveAnimFor(0, 1, false), nullptr);
}

TEST_F(PlayerDiveRollTest, WithoutALockAnyStickDivesForwardAndLockedOnStraightBackNoDiveStarts) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    // The odd start value shows that a refusal writes 0 and does not leave the caller's flags as
    // they were.
    uint32_t flags = 99;
    DivePad(false, 0, -32767);
    Update();
    EXPECT_FALSE(PlayerDiveRollSM::CanDiveRoll(p, &flags)) << "no fresh press";
    EXPECT_EQ(flags, 0u);
    DivePad(true, 0, -32767);
    Update();
    // The stick is at its end with no lock on, so its angle plays no part and the dive is a normal
    // one.
    EXPECT_TRUE(PlayerDiveRollSM::CanDiveRoll(p, &flags));
    EXPECT_EQ(flags, uint32_t{PlayerDiveRollSM::FLAG_NORMAL});
    EXPECT_EQ(PlayerDiveRollSM::NormalDiveDirection(p), uint32_t{PlayerDiveRollSM::DIR_FORWARD});
    // Locked on, the stick's own angle decides.
    p->SetStateFlag(Sentient::STATE_FLAG_TARGETING);
    // The expected direction comes from the angle the controllers report, so the test does not
    // depend on which sign of the stick means forward.
    const float degrees = controllers->GetStickAngle(0, 0) * PlayerDiveRollSM::kRadiansToDegrees;
    EXPECT_EQ(PlayerDiveRollSM::NormalDiveDirection(p), PlayerDiveRollSM::DirectionForAngle(degrees));
    DivePad(false);
    Update();
    DivePad(true);
    Update();
    // The targeting flag is still set here, but a centred stick gives no angle to choose by and
    // falls back to forward.
    EXPECT_EQ(PlayerDiveRollSM::NormalDiveDirection(p), uint32_t{PlayerDiveRollSM::DIR_FORWARD}) << "stick at rest";
    // Find the stick position that points straight back and dive on it.
    for (int16_t ly : {int16_t(-32767), int16_t(32767)}) {
        DivePad(false, 0, ly);
        Update();
        DivePad(true, 0, ly);
        Update();
        const float a = controllers->GetStickAngle(0, 0) * PlayerDiveRollSM::kRadiansToDegrees;
        // Of the two stick ends, one reads near 0 degrees and is passed over. The refusal is
        // checked for an angle of at least 135 either way.
        if (std::fabs(a) < 135.0f) continue;
        EXPECT_FALSE(PlayerDiveRollSM::CanDiveRoll(p, &flags)) << a;
        EXPECT_EQ(flags, 0u);
    }
}

TEST_F(PlayerDiveRollTest, ADiveBreaksAnotherPlayersLockAndACornerDiveTurnsFirstThroughTheTrackChild) {
    Player* p = MakePlayer(1);
    Player* other = MakePlayer(2, nullptr, {0, 0, 5});
    ASSERT_TRUE(p && other);
    Ticks(2);
    // The lock is a link on each player. Both are set by hand, so the diver knows whose target to
    // clear.
    other->SetTarget(p);
    p->SetTargetedBy(other);
    p->SetStateFlag(PlayerDiveRollSM::STATE_FLAG_AT_COVER_CORNER);
    p->SetStateFlag(PlayerDiveRollSM::STATE_FLAG_COVER_LEFT);
    uint32_t flags = 0;
    DivePad(true);
    Update();
    EXPECT_TRUE(PlayerDiveRollSM::CanDiveRoll(p, &flags));
    // With the stick at rest, the cover flags alone turn the normal dive into a left corner dive.
    EXPECT_EQ(flags, uint32_t{PlayerDiveRollSM::FLAG_CORNER_LEFT});
    // CanDiveRoll is more than a question: when it agrees to a dive, it also drops the other
    // player's target.
    EXPECT_EQ(other->GetTarget(), nullptr) << "the lock on the diver is broken";

    // Through the lower body: the dive machine gets the flags, takes the
    // upper body and turns the player away from the wall first.
    DivePad(false);
    // This tick sees B up. Without it the press held since the direct call above would not be
    // fresh, and the lower body would start no dive.
    TickAll();
    DivePad(true);
    TickAll();
    ASSERT_EQ(LowerBodyState(p), "diveRoll");
    auto* dive = static_cast<PlayerDiveRollSM*>(FindMachine(p, PlayerDiveRollSM::kClassID));
    ASSERT_NE(dive, nullptr);
    EXPECT_EQ(dive->GetDiveRollFlags(), uint32_t{PlayerDiveRollSM::FLAG_CORNER_LEFT});
    EXPECT_STREQ(dive->GetStateName(), "diveRollCornerStart");
    EXPECT_NE(FindMachine(p, TrackToPositionAndDirectionSM::kClassID), nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerDiveRollSM::STATE_FLAG_DIVING));
    // The low four bits are the free parts of the upper body, and 0 means that the dive holds them
    // all.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 0u);
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_dive_forward_left"));
    p->ResetStateFlag(PlayerDiveRollSM::STATE_FLAG_AT_COVER_CORNER);
    DivePad(false);
    bool turned = false;
    // The machine is looked up anew around every tick because a tick can end it, and a pointer
    // kept from before would dangle. Thirty ticks is the limit for the whole dive.
    for (int i = 0; i < 30 && FindMachine(p, PlayerDiveRollSM::kClassID) != nullptr; ++i) {
        TickAll();
        const StateMachine* m = FindMachine(p, PlayerDiveRollSM::kClassID);
        // The corner state is gone again by the end of the loop, so passing through it has to be
        // remembered.
        turned = turned || (m != nullptr && std::string(m->GetStateName()) == "diveRollCorner");
    }
    EXPECT_TRUE(turned) << "the turn ended before the dive went on";
    EXPECT_EQ(FindMachine(p, PlayerDiveRollSM::kClassID), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerDiveRollSM::STATE_FLAG_DIVING));
    // 15 & ~1 is 14: the dive has returned all four bits and the idle has taken bit 0 again.
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 15u & ~1u) << "given back; idle again";
}

}  // namespace
