// The special moves together on one small level: a cover wall ahead, a
// 100 cm ledge behind and a usable object. The player takes cover, leaves
// it, vaults the ledge he then faces and uses the object through all its
// phases, and every activity hands the body back.
#include <gtest/gtest.h>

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

}  // namespace
