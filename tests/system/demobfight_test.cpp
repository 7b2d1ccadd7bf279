// Map demoB's fight from the NPC's side, played by the pad script
// "pads/demoB_fight.pad": the NPC walks its ring until it sees the player
// standing at "start", turns to it and fires bursts that lower its health,
// takes cover at the node beside crate A and fires from it; the player's
// rounds hit it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graph/graphmanager.h"
#include "graph/navgraph.h"
#include "modules/cover/coverhintnode.h"
#include "modules/gun/gun.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/player/player.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "statemachine/statemachine.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/demobfixture.h"

namespace {

using TOVU::StateMachineSys::StateMachine;

class DemoBFightTest : public test::DemoBTest {
protected:
    // The machine of the class in the NPC's tree, or null.
    static StateMachine* Running(CombatNPC* npc, uint32_t classId) {
        return npc->GetStateMachineTree().FindByClassID(classId);
    }
    static std::string StateOf(const StateMachine* machine) {
        return machine != nullptr && machine->GetStateName() != nullptr ? machine->GetStateName() : "";
    }
    // The distance on the ground from `p` to the ring's nearest segment.
    static float FromRing(const NavGraph& ring, const QvV3d& p) {
        float best = 1e9f;
        const uint32_t n = ring.GetNumberOfNodes();
        for (uint32_t k = 0; k < n; ++k) {
            const QvV3d a = ring.GetNodePositionAt(k), b = ring.GetNodePositionAt((k + 1) % n);
            const float dx = b.x - a.x, dz = b.z - a.z;
            const float t = std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
            best = std::min(best, std::hypot(p.x - a.x - t * dx, p.z - a.z - t * dz));
        }
        return best;
    }
    static float Flat(const QvV3d& a, const QvV3d& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(DemoBFightTest, TheNpcPatrolsSeesThePlayerAndFightsFromCoverAsThePlayerShootsBack) {
    platform::input::InsertPad(0);
    std::vector<sampledata::SampleFile> files;
    ASSERT_NO_FATAL_FAILURE(LoadDemoB(&files));
    // The sample data writes the script beside the first one.
    const std::string text = sampledata::DemoBFightPadScript();
    const auto written = std::find_if(files.begin(), files.end(),
                                      [](const sampledata::SampleFile& f) { return f.path == "pads/demoB_fight.pad"; });
    ASSERT_NE(written, files.end());
    EXPECT_EQ(std::string(written->bytes.begin(), written->bytes.end()), text);
    const std::vector<platform::input::PadScriptLine> script = PadScript("pads/demoB_fight.pad", text);
    ASSERT_FALSE(script.empty());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    auto* cover = Find<CoverHintNode>(sampledata::kDemoBCoverA);
    ASSERT_TRUE(player != nullptr && npc != nullptr && cover != nullptr);
    ASSERT_NE(GraphManager::GetSingletonPtr(), nullptr);
    const NavGraph* ring = GraphManager::GetSingleton().FindGraph(sampledata::kDemoBPatrolGraph);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->GetNumberOfNodes(), 8u);
    // The NPC's weapon command gave it its own loaded gun, in its hand.
    auto* gun = dynamic_cast<Gun*>(npc->GetActiveItem());
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_TRUE(gun != nullptr && pistol != nullptr);
    EXPECT_NE(gun, pistol);
    EXPECT_EQ(gun->GetNPCAnimType(), Gun::NPCANIMTYPE_PISTOL);
    EXPECT_EQ(gun->GetClipAmmo(), sampledata::kDemoBNpcGunClip);
    const uint32_t npcRounds = gun->GetTotalAmmo();
    const uint32_t playerRounds = pistol->GetTotalAmmo();
    EXPECT_EQ(npcRounds, sampledata::kDemoBNpcGunRounds);
    const auto* meter = Display2DManager::GetSingleton().GetElement<HudMeterElement>("healthMeter");
    ASSERT_NE(meter, nullptr);

    const QvV3d start = npc->GetPosition();
    int seen = -1;                // the frame it first has the player as its target
    float walked = 0.0f;          // along its patrol before that
    float offRing = 0.0f;         // the farthest it strayed from the ring on its patrol
    std::vector<uint32_t> passed;  // the ring's nodes it came within 1 m of
    float facing = -1.0f;         // the best its facing came to the player within 1 s of seeing it
    int coverFrames = 0;          // frames firing from the node, at the node
    uint32_t coverShots = 0, coverHurt = 0;
    bool flinched = false;        // a pain machine after the player's first hit
    int32_t lowest = meter->GetValue();
    QvV3d last = start;
    uint32_t clip = gun->GetClipAmmo();
    float health = player->GetHealth();
    size_t next = 0;
    const uint32_t end = script.back().frame + 200;
    for (uint32_t frame = 0; frame < end; ++frame) {
        for (; next < script.size() && script[next].frame <= frame; ++next)
            platform::input::SetPadState(0, script[next].state);
        Frame();
        const QvV3d at = npc->GetPosition();
        if (seen < 0 && npc->GetCombatKnowledge()->GetTargetEntity() == player) {
            seen = int(frame);
            EXPECT_LE(Flat(at, player->GetPosition()), 12.0f) << "seen beyond its sight";
        }
        if (seen < 0) {
            if (StateOf(Running(npc, TOVU::StateMachineSys::NPCPatrolSM::kClassID)) == "patrolGraph") {
                walked += Flat(at, last);
                offRing = std::max(offRing, FromRing(*ring, at));
                for (uint32_t k = 0; k < ring->GetNumberOfNodes(); ++k)
                    if (Flat(at, ring->GetNodePositionAt(k)) < 1.0f &&
                        std::find(passed.begin(), passed.end(), k) == passed.end())
                        passed.push_back(k);
            }
        } else if (int(frame) <= seen + 60) {
            QvV3d to = QvV3dDifference(player->GetPosition(), at);
            to.y = 0.0f;
            facing = std::max(facing, QvV3dDot(npc->GetAt(), QvV3dScaled(to, 1.0f / QvV3dLengthOf(to))));
        }
        const StateMachine* shot = Running(npc, TOVU::StateMachineSys::CoverShotSM::kClassID);
        const bool firingFromCover = npc->GetCombatKnowledge()->GetCoverNode() == cover &&
                                     Flat(at, cover->GetPosition()) < 0.5f && StateOf(shot) == "fire";
        coverFrames += firingFromCover;
        if (firingFromCover && gun->GetClipAmmo() < clip) coverShots += clip - gun->GetClipAmmo();
        if (firingFromCover && player->GetHealth() < health) ++coverHurt;
        if (frame >= sampledata::kDemoBFightFireFrom && npc->GetHealth() < 100.0f &&
            Running(npc, TOVU::StateMachineSys::NPCShotPainSM::kClassID) != nullptr)
            flinched = true;
        // The HUD's health meter shows the player's health, as it was when
        // the HUD drew in this frame or now.
        const int32_t shown = meter->GetValue();
        EXPECT_TRUE(shown == int32_t(player->GetHealth()) || shown == int32_t(health)) << frame << ": " << shown;
        lowest = std::min(lowest, shown);
        clip = gun->GetClipAmmo();
        health = player->GetHealth();
        last = at;
        // Goldens: frame 300, the player from behind up the arena between
        // the steps, starting to aim at the NPC in red walking its ring far
        // ahead, the HUD's health meter full; frame 580, the player turned
        // left, its pistol arm raised ahead, the NPC at the node behind crate
        // A firing over it; frame 760, the NPC flinching there at the
        // player's rounds, two of the clip spent, the meter a little shorter.
        if (frame == 300 || frame == 580 || frame == 760) {
            EXPECT_TRUE(test::MatchesGolden("demob_fight_" + std::to_string(frame), test::CaptureRenderTarget()));
        }
    }
    // It walked its ring, past its nodes and never far from it, for some
    // seconds before it saw the player, who had stood still at "start".
    EXPECT_GT(seen, 120);
    EXPECT_GT(walked, 8.0f);
    EXPECT_LT(offRing, 1.0f);
    EXPECT_GE(passed.size(), 2u);
    // It turned to face the player.
    EXPECT_GT(facing, 0.95f);
    // From cover it fired bursts that hurt the player.
    EXPECT_GE(coverFrames, 30);
    EXPECT_GE(coverShots, 3u);
    EXPECT_GE(coverHurt, 2u);
    EXPECT_LT(player->GetHealth(), 100.0f);
    EXPECT_GT(player->GetHealth(), 0.0f);
    EXPECT_EQ(lowest, int32_t(player->GetHealth()));
    // The player's rounds hit it, and it flinched.
    EXPECT_EQ(pistol->GetTotalAmmo(), playerRounds - sampledata::kDemoBFightShots);
    EXPECT_LT(npc->GetHealth(), 100.0f);
    EXPECT_TRUE(flinched);
    // Rounds are left in both guns.
    EXPECT_LT(gun->GetTotalAmmo(), npcRounds);
    EXPECT_GT(gun->GetTotalAmmo(), 0u);
    EXPECT_GT(pistol->GetClipAmmo(), 0u);
    ExpectNoFaultReports();
}

}  // namespace

// Every clip the soldier's machines may choose armed with his pistol, by the
// machine that plays it: a name his character lacks stops the game at an
// assertion the moment he would play it (his first dodge, when the player
// aims at him).
TEST_F(DemoBFightTest, TheSoldierHasEveryClipHisMachinesPlayArmedWithAPistol) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    ASSERT_NE(npc, nullptr);
    const std::vector<const char*> clips[] = {
        // patrol, investigation and search
        {"walk_patrol", "walk_patrol_turn180", "unarmed_s_patrol_turn90_left", "unarmed_s_patrol_turn90_right",
         "react_hearsound_investigate", "pickup_aim_pistol", "walk_investigate", "idle_investigate",
         "unarmed_s_investigate_idle", "unarmed_s_investigate_spot_halden", "walk_search_pistol",
         "pistol_s_search_idle_randomly", "signal_overthere_search_pistol", "pistol_s_search_signal_allclear"},
        // the gun fight: draw, aim, shots, moves, the dodge and its roll
        {"unarmed_s_patrol_draw_pistol", "pistol_s_aim_idle", "shoot_aim_pistol", "pistol_s_aim_reload",
         "pistol_s_ready_run", "strafe_forward_walk", "strafe_forward_run", "strafe_back_walk",
         "pistol_s_aim_dodge2_left", "pistol_s_aim_dodge2_right", "rifle_s_aim_diveroll_left",
         "rifle_s_aim_diveroll_right"},
        // cover: the dash's rolls, the hurdle, crouched and standing shots
        {"rifle_s_ready_diveroll_forward_to_cover", "pistol_s_aim_hurdle", "idle_crouch_aim_pistol",
         "pistol_c_ready_cover_idle_2", "pistol_c_ready_cover_blind_shoot_over_shoot",
         "peeking_over_wall_crouch_cover_pistol", "pistol_s_aim_peeking_left", "pistol_s_aim_peeking_right",
         "pistol_s_ready_blind_shoot_left", "pistol_s_ready_blind_shoot_left_shoot",
         "pistol_s_ready_blind_shoot_left_shoot_to_idle", "pistol_s_ready_blind_shoot_right",
         "pistol_s_ready_blind_shoot_right_shoot", "pistol_s_ready_blind_shoot_right_shoot_to_idle",
         "pistol_s_aim_peekshoot_peek_left", "pistol_s_aim_peekshoot_shoot_left",
         "pistol_s_aim_peekshoot_duckback_left", "pistol_s_aim_peekshoot_peek_right",
         "pistol_s_aim_peekshoot_shoot_right", "pistol_s_aim_peekshoot_duckback_right"},
        // pain and death, falling and over a hurdle too
        {"pistol_c_pain_front_1", "unarmed_s_pain_gut_f", "pistol_c_death_headshot", "unarmed_s_death_hurdle_side",
         "unarmed_s_death_hurdle_head", "unarmed_s_falling_death_1_cycle", "unarmed_s_falling_death_1_land",
         "unarmed_s_falling_death_4_cycle", "unarmed_s_falling_death_4_land", "unarmed_s_falling_death_5_cycle",
         "unarmed_s_falling_death_5_land"},
    };
    for (const std::vector<const char*>& group : clips)
        for (const char* name : group) {
            uint32_t hash = 0;
            EXPECT_TRUE(ChrCntl_FindAnim(name, npc->GetAnimViewInfo(), &hash)) << name;
        }
    // The player's dive rolls, standing or crouched, armed or not.
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    for (const char* name : {"unarmed_s_dive_forward", "pistol_s_aim_dive_forward", "unarmed_s_dive_forward_left",
                             "unarmed_s_dive_forward_right", "pistol_s_aim_dive_forward_left",
                             "pistol_s_aim_dive_forward_right", "unarmed_c_dive_forward_left",
                             "unarmed_c_dive_forward_right", "pistol_c_aim_dive_forward_left",
                             "pistol_c_aim_dive_forward_right"}) {
        uint32_t hash = 0;
        EXPECT_TRUE(ChrCntl_FindAnim(name, player->GetAnimViewInfo(), &hash)) << name;
    }
}
