// Wall cover: the entry test (the press, the cover property, the flat
// face), the entry record handed over, the whole of a cover (the flags it
// closes, the cache's backward test alone, the "Corner Camera", the settle
// with the back to the wall) and a full restore when it is left; the
// animation names by item and side.
#include "modules/player/wallcover/playerwallcoversm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/mainloop/mainloop.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "tests/modules/player/playerfixture.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerWallCoverSM;
using TOVU::StateMachineSys::WallCoverEntry;

class PlayerWallCoverTest : public PlayerFixture {
protected:
    // A wall facing the player (who faces +z from the origin) across z = `z`.
    void AddWall(float z, int32_t flags) { AddSurface({-3, 0, z}, {-3, 2.0f, z}, {8, 2.0f, z}, {8, 0, z}, flags); }
    static void CoverPad(bool press) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogA] = press ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    void Run(int n) {
        for (int i = 0; i < n; ++i) {
            MainLoop::Render::CountFrame();
            TickAll();
        }
    }
    static uint32_t EnabledTests(EnvCollisionCache* cache) {
        uint32_t dirs = 0;
        for (uint32_t i = 0; i < cache->GetNumTests(); ++i)
            if (cache->GetTest(i)->m_flags & EnvDirTestInfo::FLAG_ENABLED) dirs |= cache->GetTest(i)->m_dir;
        return dirs;
    }
    static std::string CoverState(Player* p) {
        StateMachine* m = FindMachine(p, PlayerWallCoverSM::kClassID);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
};

TEST_F(PlayerWallCoverTest, TheEntryNeedsAPressAndAFlatWallOfTheCoverProperty) {
    AddWall(0.8f, 0x04);  // a low wall to vault, not cover
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Run(8);
    CoverPad(true);
    input->Update(kFrame);
    controllers->Update();
    WallCoverEntry entry;
    EXPECT_FALSE(PlayerWallCoverSM::CanEnterWallCover(p, p->GetEnvCollisionCache(), &entry)) << "no cover property";
    AddWall(0.7f, PlayerWallCoverSM::kCoverProperty);
    CoverPad(false);
    Run(8);
    CoverPad(true);
    input->Update(kFrame);
    controllers->Update();
    ASSERT_TRUE(PlayerWallCoverSM::CanEnterWallCover(p, p->GetEnvCollisionCache(), &entry));
    EXPECT_NEAR(entry.point.z, 0.7f, 1e-3f);
    EXPECT_NEAR(entry.normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(entry.along, 0u) << "the tangent (-n.z, 0, n.x) is across the player's facing";
    input->Update(kFrame);
    controllers->Update();
    EXPECT_FALSE(PlayerWallCoverSM::CanEnterWallCover(p, p->GetEnvCollisionCache(), &entry)) << "held, not pressed";
}

TEST_F(PlayerWallCoverTest, ACoverClosesItsFlagsSettlesAgainstTheWallAndLeavingRestoresEverything) {
    AddWall(0.8f, PlayerWallCoverSM::kCoverProperty);
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    EnvCollisionCache* cache = p->GetEnvCollisionCache();
    // A test switched off before cover comes back on after it.
    cache->DisableTests(ENVDIR_LEFT);
    *p->GetLowerBodyInfo() &= ~0x80u;
    Run(8);
    const uint32_t upperBefore = p->GetUpperBodyInfo()->Flags();
    CoverPad(true);
    Run(1);
    CoverPad(false);
    ASSERT_EQ(LowerBodyState(p), "wallCover");
    auto* cover = static_cast<PlayerWallCoverSM*>(FindMachine(p, PlayerWallCoverSM::kClassID));
    ASSERT_NE(cover, nullptr);
    EXPECT_NEAR(cover->GetEntry().point.z, 0.8f, 1e-3f);
    EXPECT_EQ(cover->GetSide(), uint32_t{PlayerWallCoverSM::SIDE_LEFT});
    EXPECT_TRUE(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_IN_COVER));
    EXPECT_EQ(*p->GetLogicalInfo(), 17u) << "aiming and inventory browsing only";
    EXPECT_EQ(EnabledTests(cache), uint32_t{ENVDIR_BACK});
    int ticks = 0;
    while (CoverState(p) != "idle" && ticks < 40) {
        Run(1);
        ++ticks;
    }
    ASSERT_EQ(CoverState(p), "idle");
    ASSERT_NE(cover->GetCoverCameraInfo(), nullptr);
    EXPECT_STREQ(cover->GetCoverCameraInfo()->GetName(), "Corner Camera");
    // Settled 0.4 out from the wall with his back to it.
    EXPECT_NEAR(p->GetPosition().z, 0.8f - 0.4f, 0.05f);
    EXPECT_NEAR(p->GetAt().z, -1.0f, 1e-3f);
    Run(2);
    EXPECT_EQ(CoverState(p), "idle") << "the wall behind holds him";
    CoverPad(true);
    Run(1);
    CoverPad(false);
    Run(2);
    EXPECT_EQ(FindMachine(p, PlayerWallCoverSM::kClassID), nullptr);
    EXPECT_EQ(*p->GetLowerBodyInfo(), 0xFFu);
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 63u);
    EXPECT_EQ(p->GetUpperBodyInfo()->Flags(), upperBefore);
    EXPECT_EQ(EnabledTests(cache), uint32_t{ENVDIR_ALL});
    for (uint32_t flag : {10u, 11u, 12u, 13u}) EXPECT_FALSE(p->IsStateFlagSet(flag)) << flag;
}

TEST(PlayerWallCoverAnims, TheNamesFollowTheItemAndTheSideAndTheShotsNeedAGun) {
    using S = PlayerWallCoverSM;
    EXPECT_STREQ(S::AnimFor(S::kCoverMsg_RunToCover, 0, S::SIDE_LEFT), "unarmed_s_run_to_cover_idle_left");
    EXPECT_STREQ(S::AnimFor(S::kCoverMsg_RunToCover, 1, S::SIDE_RIGHT), "pistol_s_ready_run_to_cover_idle_right");
    EXPECT_STREQ(S::AnimFor(S::kCoverMsg_WalkAnim, 2, S::SIDE_LEFT), "rifle_s_cover_walk_left");
    EXPECT_EQ(S::AnimFor(S::kCoverMsg_LeanOut, 0, S::SIDE_LEFT), nullptr);
    // Leaving from a corner shot: only the right-hand side has its own.
    EXPECT_STREQ(S::AnimFor(S::kCoverMsg_LeaveFromShot, 1, S::SIDE_LEFT), "pistol_s_cover_shoot_left_to_idle_left");
    EXPECT_STREQ(S::AnimFor(S::kCoverMsg_LeaveFromShot, 2, S::SIDE_RIGHT), "rifle_s_cover_shoot_right_to_aim_idle");
}

}  // namespace
