// Wall cover: the entry test (the press, the cover property, the flat
// face), the entry record handed over, the whole of a cover (the flags it
// closes, the cache's backward test alone, the "Corner Camera", the settle
// with the back to the wall) and a full restore when it is left; the
// corner search's reach on either side, the hold at a wall end, the stick's
// sides following the screen; the animation names by item and side.
#include "modules/player/wallcover/playerwallcoversm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/mainloop/mainloop.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "tests/framework/core/camera/testcameras.h"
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
    enum End { NO_END, END_AT_LEFT_X, END_AT_RIGHT_X };
    // A 4 m cover wall across z = 0.8 facing the player from x = `l` to
    // `r`; with an end face, the wall's end at `l` (looking along -x) or at
    // `r` (along +x) is an outside corner. The faces' diagonals stay away
    // from the ends, where the probes go.
    void AddCoverWall(float l, float r, End end) {
        const float z = 0.8f, h = 4.0f, back = 3.0f;
        const int32_t cover = PlayerWallCoverSM::kCoverProperty;
        if (end == END_AT_LEFT_X) AddSurface({l, h, z}, {r, h, z}, {r, 0, z}, {l, 0, z}, cover);
        else AddSurface({l, 0, z}, {l, h, z}, {r, h, z}, {r, 0, z}, cover);
        if (end == END_AT_RIGHT_X) AddSurface({r, 0, z}, {r, h, z}, {r, h, back}, {r, 0, back}, cover);
        if (end == END_AT_LEFT_X) AddSurface({l, 0, back}, {l, h, back}, {l, h, z}, {l, 0, z}, cover);
    }
    // The pad's left stick x, the cover button and the fire trigger.
    static void Hold(int16_t lx, bool cover = false) {
        platform::input::PadState state;
        state.thumbLX = lx;
        state.analog[platform::input::kAnalogA] = cover ? 255 : 0;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    void RunUntilCover(Player* p, const char* state, int limit = 60) {
        for (int i = 0; i < limit && CoverState(p) != state; ++i) Run(1);
    }
    // A player with a pistol, in cover against the wall and past the entry.
    PlayerWallCoverSM* EnterCover(Player** out, bool withGun = true) {
        Player* p = MakePlayer(1);
        *out = p;
        if (p == nullptr) return nullptr;
        if (withGun) {
            Gun* gun = MakeGun(1, 1, 10, 20, false, p);
            if (gun == nullptr) return nullptr;
            p->SetActiveItem(gun);
        }
        Run(8);
        Hold(0, true);
        Run(1);
        Hold(0);
        return static_cast<PlayerWallCoverSM*>(FindMachine(p, PlayerWallCoverSM::kClassID));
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

TEST_F(PlayerWallCoverTest, TheEntryFindsACornerWithinReachOnEitherSide) {
    // The player stands at x = 0; the first cast reaches 0.75 along the wall
    // and 0.1 behind its face, crossing the face 0.67 along.
    struct Case {
        float l, r;
        End end;
        const char* firstState;
        uint32_t side;
        float cornerX;
    } cases[] = {
        {-8, 0.5f, END_AT_RIGHT_X, "enterAtCorner", PlayerWallCoverSM::SIDE_LEFT, 0.2f},
        {-8, 0.6f, END_AT_RIGHT_X, "enterAtCorner", PlayerWallCoverSM::SIDE_LEFT, 0.3f},
        {-8, 0.7f, END_AT_RIGHT_X, "enter", PlayerWallCoverSM::SIDE_LEFT, 0},
        {-0.5f, 8, END_AT_LEFT_X, "enterAtCorner", PlayerWallCoverSM::SIDE_RIGHT, -0.2f},
        {-8, 8, NO_END, "enter", PlayerWallCoverSM::SIDE_LEFT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wall " << c.l << " to " << c.r);
        TearDown();
        SetUp();
        AddCoverWall(c.l, c.r, c.end);
        Player* p = nullptr;
        PlayerWallCoverSM* cover = EnterCover(&p, false);
        ASSERT_NE(cover, nullptr);
        for (int i = 0; i < 10 && (CoverState(p) == "init" || CoverState(p) == "cornerCheck"); ++i) Run(1);
        EXPECT_EQ(CoverState(p), c.firstState);
        EXPECT_EQ(cover->GetSide(), c.side);
        const bool found = std::string(c.firstState) == "enterAtCorner";
        EXPECT_EQ((cover->GetFlags() & PlayerWallCoverSM::FLAG_VALIDCORNERPOS) != 0, found);
        if (!found) continue;
        EXPECT_NEAR(cover->GetCornerPos().x, c.cornerX, 0.02f);
        EXPECT_NEAR(cover->GetCornerPos().z, 0.4f, 0.02f) << "on the line he settles on";
        RunUntilCover(p, "cornerIdle", 30);
        EXPECT_EQ(CoverState(p), "cornerIdle");
        EXPECT_NEAR(p->GetPosition().x, c.cornerX, 0.05f) << "he ran straight to the corner";
        EXPECT_TRUE(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_AT_CORNER));
    }
}

TEST_F(PlayerWallCoverTest, AWallEndHoldsHimUntilTheStickPointsBack) {
    AddCoverWall(-8, 1.0f, NO_END);
    Player* p = nullptr;
    PlayerWallCoverSM* cover = EnterCover(&p);
    ASSERT_NE(cover, nullptr);
    RunUntilCover(p, "idle");
    ASSERT_EQ(CoverState(p), "idle");
    const QvV3d* cameraAt = CameraManager::GetSingleton().GetCameraAt(p->GetPlayerIndex());
    ASSERT_NE(cameraAt, nullptr);
    // Towards +x, his left-hand side: the stick's right while the view is
    // turned his way (he faces -z).
    const int16_t towardsEnd = std::cos(cameraAt->y) <= 0.0f ? 20000 : -20000;
    Hold(towardsEnd);
    RunUntilCover(p, "boundaryIdle", 90);
    ASSERT_EQ(CoverState(p), "boundaryIdle") << "at x " << p->GetPosition().x;
    EXPECT_NE(cover->GetFlags() & PlayerWallCoverSM::FLAG_ATBOUNDARY, 0u);
    const float heldAt = p->GetPosition().x;
    EXPECT_GT(heldAt, 0.6f);
    EXPECT_LT(heldAt, 1.05f) << "held with the wall still behind him";
    Run(15);
    EXPECT_EQ(CoverState(p), "boundaryIdle") << "the stick still towards the end";
    EXPECT_NEAR(p->GetPosition().x, heldAt, 0.02f);
    Hold(0);
    Run(10);
    EXPECT_EQ(CoverState(p), "boundaryIdle") << "the stick released";
    Hold(static_cast<int16_t>(-towardsEnd));
    Run(1);
    EXPECT_EQ(cover->GetFlags() & PlayerWallCoverSM::FLAG_ATBOUNDARY, 0u);
    EXPECT_NE(CoverState(p), "boundaryIdle");
    Run(20);
    EXPECT_LT(p->GetPosition().x, heldAt - 0.3f) << "walking back along the wall";
}

TEST_F(PlayerWallCoverTest, TheStickSidesSwapWhenTheCameraLooksTheOtherWay) {
    AddCoverWall(-8, 8, NO_END);
    Player* p = nullptr;
    PlayerWallCoverSM* cover = EnterCover(&p, false);
    ASSERT_NE(cover, nullptr);
    RunUntilCover(p, "idle");
    ASSERT_EQ(CoverState(p), "idle");
    ASSERT_LT(p->GetAt().z, -0.99f);
    CameraManager& cameras = CameraManager::GetSingleton();
    struct Case {
        float cameraYaw;  // radians; 0 looks along +z, away from the player's facing
        int16_t stick;
        uint32_t side;
    } cases[] = {
        {0.0f, 20000, PlayerWallCoverSM::SIDE_RIGHT},
        {0.0f, -20000, PlayerWallCoverSM::SIDE_LEFT},
        {3.1415927f, 20000, PlayerWallCoverSM::SIDE_LEFT},
        {3.1415927f, -20000, PlayerWallCoverSM::SIDE_RIGHT},
        {1.2f, 20000, PlayerWallCoverSM::SIDE_RIGHT},  // 110 degrees off his facing
        {2.0f, 20000, PlayerWallCoverSM::SIDE_LEFT},   // 65 degrees off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera yaw " << c.cameraYaw << " stick " << c.stick);
        test::TestInfo view("fixed", {0, 1.5f, -3}, {0, c.cameraYaw, 0});
        cameras.PushCameraInfo(p->GetPlayerIndex(), &view, 0.0f, 0);
        cameras.UpdateCameras();
        const QvV3d* at = cameras.GetCameraAt(p->GetPlayerIndex());
        ASSERT_NE(at, nullptr);
        ASSERT_NEAR(at->y, c.cameraYaw, 0.01f) << "the fixed view's yaw";
        Hold(c.stick);
        Run(1);
        EXPECT_EQ(cover->GetSide(), c.side);
        EXPECT_EQ(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_SIDE_LEFT), c.side == PlayerWallCoverSM::SIDE_LEFT);
        EXPECT_EQ(p->IsStateFlagSet(PlayerWallCoverSM::STATE_FLAG_SIDE_RIGHT), c.side == PlayerWallCoverSM::SIDE_RIGHT);
        Hold(0);
        cameras.PopCameraInfo(p->GetPlayerIndex(), &view, 0.0f, 0, 0);
        RunUntilCover(p, "idle");
        ASSERT_EQ(CoverState(p), "idle");
    }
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
