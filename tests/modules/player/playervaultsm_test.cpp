// Vault and jump: the detections (the press, the stance, the surface
// properties, the flat face), the type and stand-off planning with its
// thresholds, the wall-end clearance, and a whole vault through the lower
// body with the proxy, cache and upper body given back.
#include "modules/player/vault/playervaultsm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/mainloop/mainloop.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/player/jump/playerjumpsm.h"
#include "modules/player/wallcover/wallprobes.h"
#include "tests/modules/player/playerfixture.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::JumpInfo;
using TOVU::StateMachineSys::PlayerJumpSM;
using TOVU::StateMachineSys::PlayerVaultSM;
using TOVU::StateMachineSys::VaultInfo;

class PlayerVaultTest : public PlayerFixture {
protected:
    // A wall facing the player (who faces +z from the origin) across z =
    // `z`, from x = `left` to 8 and up to 1.6 m.
    void AddWall(float z, int32_t flags, float left = -3.0f) {
        AddSurface({left, 0, z}, {left, 1.6f, z}, {8, 1.6f, z}, {8, 0, z}, flags);
    }
    // A (logical button 13) from the next update.
    static void CoverPad(bool press) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogA] = press ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    // Ticks that count render frames too, by which the cache runs its
    // tests in turn and keeps their results fresh.
    void Run(int n) {
        for (int i = 0; i < n; ++i) {
            MainLoop::Render::CountFrame();
            TickAll();
        }
    }
    // Stands the player still for the cache, then a fresh press of A read
    // by the controller (the machines not run).
    Player* PlayerBeforeWall() {
        Player* p = MakePlayer(1);
        if (p == nullptr) return nullptr;
        Run(8);
        CoverPad(true);
        input->Update(kFrame);
        controllers->Update();
        return p;
    }
};

TEST_F(PlayerVaultTest, DetectionNeedsAFreshPressAStandingPlayerAndAFaceOfTheProperties) {
    AddWall(0.8f, PlayerVaultSM::PROPERTY_CLIMB_100 | PlayerJumpSM::kJumpProperty);
    Player* p = PlayerBeforeWall();
    ASSERT_NE(p, nullptr);
    EnvCollisionCache* cache = p->GetEnvCollisionCache();
    VaultInfo vault;
    ASSERT_TRUE(PlayerVaultSM::DetectVault(p, cache, &vault));
    EXPECT_EQ(vault.type, uint32_t{VaultInfo::TYPE_CLIMB_100});
    EXPECT_NEAR(vault.point.z, 0.8f, 1e-3f);
    EXPECT_NEAR(vault.normal.z, -1.0f, 1e-3f);
    QvV3d start{0, 0, 0};
    cache->GetTestStartPoint(start);
    EXPECT_NEAR(vault.distance, 0.8f - start.z, 1e-3f);
    JumpInfo jump;
    EXPECT_TRUE(PlayerJumpSM::DetectJump(p, cache, &jump));
    EXPECT_NEAR(jump.point.z, 0.8f, 1e-3f);
    // Crouched: neither.
    p->SetStateFlag(Sentient::STATE_FLAG_CROUCHED);
    EXPECT_FALSE(PlayerVaultSM::DetectVault(p, cache, &vault));
    EXPECT_FALSE(PlayerJumpSM::DetectJump(p, cache, &jump));
    p->ResetStateFlag(Sentient::STATE_FLAG_CROUCHED);
    // A held button is no fresh press.
    input->Update(kFrame);
    controllers->Update();
    EXPECT_FALSE(PlayerVaultSM::DetectVault(p, cache, &vault));
}

TEST_F(PlayerVaultTest, AWallOfOtherPropertiesOrOutOfReachIsNoVault) {
    AddWall(0.8f, 0x20);      // a cover wall
    AddWall(-2.5f, 0x04);     // behind, beyond the search distance
    Player* p = PlayerBeforeWall();
    ASSERT_NE(p, nullptr);
    VaultInfo vault;
    JumpInfo jump;
    EXPECT_FALSE(PlayerVaultSM::DetectVault(p, p->GetEnvCollisionCache(), &vault));
    EXPECT_FALSE(PlayerJumpSM::DetectJump(p, p->GetEnvCollisionCache(), &jump));
    EXPECT_EQ(vault.type, uint32_t{VaultInfo::TYPE_NONE});
}

TEST_F(PlayerVaultTest, TheTypeAndDistanceChooseTheStandOffAndTheAnimation) {
    struct Case {
        uint32_t type;
        float distance;
        bool slow;
        float standOff;
        const char* anim;
    };
    const Case cases[] = {
        {1, 1.1645f, false, 1.1645f, "unarmed_s_vault_100cm_fast"},  // at the threshold: fast
        {1, 0.5f, true, 1.1645f, "unarmed_s_vault_100cm_fast"},      // close: the same vault
        {3, 1.5f, false, 1.5f, "unarmed_s_climb_100cm_fast"},
        {3, 1.49f, true, 0.5f, "unarmed_s_climb_100cm_slow"},
        {4, 0.8f, false, 0.8f, "unarmed_s_climb_200cm_fast_pullup"},
        {4, 0.79f, true, 0.5f, "unarmed_s_climb_200cm_slow_pullup"},
    };
    Player* p = MakePlayer(1, nullptr, {0, 0.25f, 0});
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anim);
        auto* vault = MakeMachine<PlayerVaultSM>(p);
        ASSERT_NE(vault, nullptr);
        VaultInfo info;
        info.type = c.type;
        info.point = {1, 0.9f, 2};
        info.normal = {0, 0, -1};
        info.distance = c.distance;
        vault->SetVaultInfo(info);
        EXPECT_EQ(vault->IsSlow(), c.slow);
        EXPECT_FLOAT_EQ(vault->GetStandOff(), c.standOff);
        EXPECT_FLOAT_EQ(vault->GetTargetPosition().z, 2.0f - c.standOff);
        EXPECT_FLOAT_EQ(vault->GetTargetPosition().y, p->GetPosition().y) << "the player's own height";
        EXPECT_FLOAT_EQ(vault->GetTargetFacing().z, 1.0f);
        EXPECT_STREQ(PlayerVaultSM::VaultAnimFor(c.type, c.slow), c.anim);
        delete vault;
    }
    // No type: asserted, nothing planned or played.
    auto* vault = MakeMachine<PlayerVaultSM>(p);
    ASSERT_NE(vault, nullptr);
    {
        test::RecordingAssertHandler asserts;
        vault->SetVaultInfo(VaultInfo{});
        EXPECT_FALSE(vault->HandleMessage(0, kFrame, 0, PlayerVaultSM::kVaultMsg_PlayAnim, nullptr) == false);
        if constexpr (test::kReportsChecks) {
            ASSERT_EQ(asserts.reports.size(), 2u);
            EXPECT_EQ(asserts.reports[0].message, "No Vault Type!");
            EXPECT_EQ(asserts.reports[1].message, "animName");
        }
    }
    EXPECT_FLOAT_EQ(vault->GetStandOff(), 1.0f);
    delete vault;
    // The jump: from 1.3 m the running jump, closer the standing one.
    for (float distance : {1.3f, 1.29f}) {
        auto* jump = MakeMachine<PlayerJumpSM>(p);
        ASSERT_NE(jump, nullptr);
        JumpInfo info;
        info.distance = distance;
        jump->SetJumpInfo(info);
        EXPECT_EQ(jump->IsStanding(), distance < 1.3f);
        EXPECT_FLOAT_EQ(jump->GetStandOff(), distance < 1.3f ? 0.66f : 1.3f);
        delete jump;
    }
}

TEST_F(PlayerVaultTest, ClearWallEdgeStepsAwayFromAMissingSideOnceOrTwice) {
    const struct {
        float left;
        float moved;
    } cases[] = {{-3.0f, 0.0f}, {-0.3f, 0.16f}, {-0.1f, 0.32f}};
    float z = 0.8f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        AddWall(z, PlayerVaultSM::PROPERTY_CLIMB_100, c.left);
        Player* p = MakePlayer(uint32_t(10 + z * 10), nullptr, {0, 0, z - 0.8f});
        ASSERT_NE(p, nullptr);
        EnvCollisionCache* cache = p->GetEnvCollisionCache();
        QvV3d start{0, 0, 0};
        cache->GetTestStartPoint(start);
        QvV3d position{start.x, start.y, z - 1.0f};
        PlayerWallProbes::ClearWallEdge(cache, position, {start.x, start.y, z}, {0, 0, -1},
                                        PlayerVaultSM::PROPERTY_MASK);
        EXPECT_NEAR(position.x - start.x, c.moved, 1e-4f);
        EXPECT_NEAR(position.z, z - 1.0f, 1e-4f);
        z += 5.0f;
    }
}

TEST_F(PlayerVaultTest, AVaultRunsThroughTheLowerBodyAndGivesBackTheProxyCacheAndUpperBody) {
    AddWall(0.8f, PlayerVaultSM::PROPERTY_VAULT_100 | PlayerJumpSM::kJumpProperty);
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Run(8);
    const uint32_t upperBefore = p->GetUpperBodyInfo()->Flags();
    CoverPad(true);
    Run(1);
    CoverPad(false);
    ASSERT_EQ(LowerBodyState(p), "vault") << "the vault is tested before the jump";
    auto* vault = static_cast<PlayerVaultSM*>(FindMachine(p, PlayerVaultSM::kClassID));
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->GetVaultInfo().type, uint32_t{VaultInfo::TYPE_VAULT_100});
    EXPECT_TRUE(p->GetCharacterProxy()->IsKinematic());
    EXPECT_FALSE(p->GetEnvCollisionCache()->IsEnabled());
    EXPECT_EQ(p->GetUpperBodyInfo()->Flags() & 15u, 0u);
    int ticks = 0;
    while (LowerBodyState(p) == "vault" && ticks < 60) {
        Run(1);
        ++ticks;
    }
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_FALSE(p->GetCharacterProxy()->IsKinematic());
    EXPECT_TRUE(p->GetEnvCollisionCache()->IsEnabled());
    EXPECT_EQ(p->GetUpperBodyInfo()->Flags(), upperBefore);
}

}  // namespace
