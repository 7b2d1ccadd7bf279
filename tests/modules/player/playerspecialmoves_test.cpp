// The special moves together on one small level: a cover wall ahead, a
// 100 cm ledge behind and a usable object. The player takes cover, leaves
// it, vaults the ledge he then faces and uses the object through all its
// phases, and every activity hands the body back. On a wall with an outside
// corner he slides along it with a pistol, locks to the corner and shoots
// from it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/mainloop/mainloop.h"
#include "modules/player/useobject/playeruseobjectsm.h"
#include "modules/player/vault/playervaultsm.h"
#include "modules/player/wallcover/playerwallcoversm.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/usabledouble.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerUseObjectSM;
using TOVU::StateMachineSys::PlayerVaultSM;
using TOVU::StateMachineSys::PlayerWallCoverSM;

class PlayerSpecialMovesTest : public PlayerFixture {
protected:
    void Run(int n) {
        for (int i = 0; i < n; ++i) {
            MainLoop::Render::CountFrame();
            TickAll();
        }
    }
    // A press of the pad's A (cover, vault) or Y (use) for one tick.
    void Press(uint32_t analog) {
        platform::input::PadState state;
        state.analog[analog] = 255;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
        Run(1);
        ASSERT_TRUE(platform::input::SetPadState(0, platform::input::PadState{}));
    }
    // The pad's left stick x and the fire trigger, held until changed.
    static void Hold(int16_t lx, bool fire) {
        platform::input::PadState state;
        state.thumbLX = lx;
        state.analog[platform::input::kAnalogRightTrigger] = fire ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    static std::string CoverState(Player* p) {
        StateMachine* m = FindMachine(p, PlayerWallCoverSM::kClassID);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    // Ticks until the cover machine is in `state`, at most `limit`.
    void RunUntilCover(Player* p, const char* state, int limit = 60) {
        for (int i = 0; i < limit && CoverState(p) != state; ++i) Run(1);
    }
    // Ticks until the lower body is in `state`, at most `limit`.
    void RunUntil(Player* p, const char* state, int limit = 60) {
        for (int i = 0; i < limit && LowerBodyState(p) != state; ++i) Run(1);
    }
};

TEST_F(PlayerSpecialMovesTest, CoverThenAVaultThenAUseEachHandTheBodyBack) {
    // The cover wall across z = 0.8 faces the player; the ledge across
    // z = -0.6 faces +z, so that he meets it once cover has turned him round.
    AddSurface({-3, 0, 0.8f}, {-3, 2.0f, 0.8f}, {8, 2.0f, 0.8f}, {8, 0, 0.8f}, PlayerWallCoverSM::kCoverProperty);
    AddSurface({8, 0, -0.6f}, {8, 1.0f, -0.6f}, {-3, 1.0f, -0.6f}, {-3, 0, -0.6f}, PlayerVaultSM::PROPERTY_CLIMB_100);
    CClassFactory::Register("UsableEntity", CreateFromPacket<test::UsableEntity>, sizeof(test::UsableEntity));
    test::AttributePacketBuilder b;
    b.Create("UsableEntity").Instance(Guid(0xE, 0, 0, 1)).CreationFlags(1);
    Create(b);
    auto* usable = Find<test::UsableEntity>(Guid(0xE, 0, 0, 1));
    ASSERT_NE(usable, nullptr);
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Run(8);
    const uint32_t lowerBefore = *p->GetLowerBodyInfo(), logicalBefore = *p->GetLogicalInfo();
    // Cover: in, settled with his back to the wall, out again.
    Press(platform::input::kAnalogA);
    ASSERT_EQ(LowerBodyState(p), "wallCover");
    for (int i = 0; i < 40 && FindMachine(p, PlayerWallCoverSM::kClassID) != nullptr &&
                    std::string(FindMachine(p, PlayerWallCoverSM::kClassID)->GetStateName()) != "idle";
         ++i)
        Run(1);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_IN_COVER));
    EXPECT_LT(p->GetAt().z, -0.99f) << "his back to the wall";
    Press(platform::input::kAnalogA);
    RunUntil(p, "idle");
    EXPECT_FALSE(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_IN_COVER));
    EXPECT_EQ(*p->GetLowerBodyInfo(), lowerBefore);
    EXPECT_EQ(*p->GetLogicalInfo(), logicalBefore);
    // The vault over the ledge he now faces.
    Run(8);
    Press(platform::input::kAnalogA);
    ASSERT_EQ(LowerBodyState(p), "vault");
    auto* vault = static_cast<PlayerVaultSM*>(FindMachine(p, PlayerVaultSM::kClassID));
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->GetVaultInfo().type, 3u);
    RunUntil(p, "idle");
    EXPECT_FALSE(p->GetCharacterProxy()->IsKinematic());
    // The use, through every phase of the object.
    p->SetUsableEntity(usable);
    Press(platform::input::kAnalogY);
    ASSERT_EQ(LowerBodyState(p), "useobject");
    RunUntil(p, "idle");
    const std::string& calls = usable->usable.calls;
    size_t at = 0;
    for (const char* call : {"SetUser(user)", "OnUseEnter", "PlayEnterAnim", "GetApproachPoint", "OnUse(",
                             "PlayUseAnim", "PlayExitAnim", "OnUseExit", "SetUser(null)"}) {
        const size_t found = calls.find(call, at);
        ASSERT_NE(found, std::string::npos) << call << " in order in: " << calls;
        at = found;
    }
    EXPECT_FALSE(p->IsStateFlagSet(PlayerUseObjectSM::STATE_FLAG_USING_OBJECT));
}

TEST_F(PlayerSpecialMovesTest, CoverSlidesToAnOutsideCornerAndShootsFromIt) {
    // A tall wall across z = 0.8 facing the player, ending at x = 1 in a
    // face that looks along +x: an outside corner 1 m to his left-hand side.
    AddSurface({-8, 0, 0.8f}, {-8, 4, 0.8f}, {1, 4, 0.8f}, {1, 0, 0.8f}, PlayerWallCoverSM::kCoverProperty);
    AddSurface({1, 0, 0.8f}, {1, 4, 0.8f}, {1, 4, 3}, {1, 0, 3}, PlayerWallCoverSM::kCoverProperty);
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 10, 20, false, p);  // a single-shot pistol
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    Run(8);
    Press(platform::input::kAnalogA);
    ASSERT_EQ(LowerBodyState(p), "wallCover");
    auto* cover = static_cast<PlayerWallCoverSM*>(FindMachine(p, PlayerWallCoverSM::kClassID));
    ASSERT_NE(cover, nullptr);
    RunUntilCover(p, "idle");
    ASSERT_EQ(CoverState(p), "idle") << "the corner is out of reach from the entry";
    EXPECT_EQ(cover->GetFlags() & PlayerWallCoverSM::FLAG_VALIDCORNERPOS, 0u);
    // The stick towards the corner (+x on the screen of the cover camera).
    const QvV3d* cameraAt = CameraManager::GetSingleton().GetCameraAt(p->GetPlayerIndex());
    ASSERT_NE(cameraAt, nullptr);
    // He faces -z from the wall: with the view turned his way (yaw within 90
    // degrees of his), the stick's right walks him to his left-hand side.
    Hold(std::cos(cameraAt->y) <= 0.0f ? 20000 : -20000, false);
    RunUntilCover(p, "cornerIdle", 90);
    ASSERT_EQ(CoverState(p), "cornerIdle") << "at x " << p->GetPosition().x;
    EXPECT_EQ(cover->GetSide(), uint32_t{PlayerWallCoverSM::SIDE_LEFT});
    EXPECT_TRUE(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_AT_CORNER));
    // The corner spot: on the line he slid along, 0.3 short of the wall's end.
    const float coverLine = p->GetPosition().z;
    EXPECT_NEAR(cover->GetCornerPos().x, 0.7f, 0.02f);
    EXPECT_NEAR(cover->GetCornerPos().z, coverLine, 0.02f);
    Run(8);
    EXPECT_NEAR(p->GetPosition().x, 0.7f, 0.05f);
    // One shot per press of a single-shot gun, however long it is held;
    // 500 ms without one takes him back to the corner.
    Hold(0, true);
    RunUntilCover(p, "shoot", 20);
    ASSERT_EQ(CoverState(p), "shoot");
    const uint32_t shotAt = g_gameTime.gameMs;
    RunUntilCover(p, "shootExit", 30);
    ASSERT_EQ(CoverState(p), "shootExit");
    EXPECT_GT(g_gameTime.gameMs - shotAt, PlayerWallCoverSM::kShotHoldMs);
    EXPECT_LT(g_gameTime.gameMs - shotAt, PlayerWallCoverSM::kShotHoldMs + 100);
    EXPECT_EQ(gun->GetClipAmmo(), 9u) << "the shot's fire event used the gun once";
    EXPECT_EQ(cover->GetFlags() & PlayerWallCoverSM::FLAG_SHOT_PENDING, 0u) << "the fire functor cleared the pending shot";
    RunUntilCover(p, "cornerIdle", 20);
    ASSERT_EQ(CoverState(p), "cornerIdle");
    Hold(0, false);
    Run(1);
    Hold(0, true);
    RunUntilCover(p, "shootExit", 40);
    EXPECT_EQ(gun->GetClipAmmo(), 8u) << "a new press, a new shot";
    Hold(0, false);
    RunUntilCover(p, "cornerIdle", 20);
    Press(platform::input::kAnalogA);
    RunUntil(p, "idle");
    EXPECT_EQ(FindMachine(p, PlayerWallCoverSM::kClassID), nullptr);
}

}  // namespace
