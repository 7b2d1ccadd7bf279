// Map demoB comes to life from the command line: its textured arena drawn
// from the level's texture dictionary, its terrain in the physics world, the
// crates resting on that terrain and its start placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "common/hash.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllereventconfig.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/gun/gun.h"
#include "modules/gun/weaponfire.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/player/player.h"
#include "physics/dynamicobjectbehavior.h"
#include "physics/physicsbinding.h"
#include "physics/physicsmanager.h"
#include "platform/input/padscript.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "system/levels.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/demobfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

// The colour the level's camera clears to: the sky over the open arena.
constexpr uint32_t kSky = 0x000080;

class DemoBRunTest : public test::DemoBTest {
protected:
    // The world is right-handed with y up: a figure's right is its facing
    // crossed with up. The player's right hand is on that side of its
    // spine, and the pistol is in that hand.
    static void ExpectThePistolInTheRightHand(Player* player, Entity* pistol) {
        const QvV3d facing = player->GetMatrix()->at;
        const QvV3d up{0.0f, 1.0f, 0.0f};
        QvV3d right{};
        QvV3dCrossProduct(&right, &facing, &up);
        const QvV3d centre = player->GetPosition();
        const QvV3d hand = FramePosition(player, "r_hand");
        const QvV3d side = QvV3dDifference(hand, centre);
        EXPECT_GT(QvV3dDot(side, right), 0.15f) << "the r_hand bone is on the player's left";
        const QvV3d gun = pistol->GetPosition();
        EXPECT_LT(QvV3dLengthOf(QvV3dDifference(gun, hand)), 0.2f) << "the pistol is away from the r_hand bone";
        const QvV3d gunSide = QvV3dDifference(gun, centre);
        EXPECT_GT(QvV3dDot(gunSide, right), 0.15f) << "the pistol is on the player's left";
    }

};

TEST_F(DemoBRunTest, TheArenaLoadsTexturedOnItsTerrainAndTheCratesRestOnIt) {
    std::vector<sampledata::SampleFile> files;
    ASSERT_NO_FATAL_FAILURE(LoadDemoB(&files));
    // Fixed ids and no stray state: a second writing is the same bytes.
    std::string error;
    const std::vector<sampledata::SampleFile> again = sampledata::SampleFiles(HALDEN_SAMPLE_FONT_SOURCES, &error);
    ASSERT_EQ(again.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(again[i].path, files[i].path);
        EXPECT_TRUE(again[i].bytes == files[i].bytes) << files[i].path;
    }
    EXPECT_EQ(ReportsWith({"SinglePlayerLevel"}),
              "SinglePlayerLevel::SinglePlayerLevel loading map maps\\demoB\n|"
              "SinglePlayerLevel::HandleEvents 2 shared streams loaded\n|"
              "SinglePlayerLevel::HandleEvents StreamSet load complete\n|"
              "SinglePlayerLevel load complete\n|");
    const char* type = nullptr;

    // The HUD's font is the UI's "tsa16", the shared stream's "MET" resource
    // over its own texture dictionary, under a key start-up leaves free.
    void* hudFont = CResourceManager::Find(&sampledata::kDemoBHudFont, &type, nullptr, nullptr);
    ASSERT_NE(hudFont, nullptr);
    EXPECT_STREQ(type, "MET");
    ASSERT_NE(FontManager::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(FontManager::GetSingleton().HasFont(CommonHash(sampledata::kDemoBHudFontName)));
    EXPECT_NE(CResourceManager::Find(&sampledata::kDemoBHudFontTextures, &type, nullptr, nullptr), nullptr);
    EXPECT_STREQ(type, "qvID_ITXD");

    // The world is the level's, and the arena mesh's every material found
    // its texture in the level's dictionary.
    void* world = CResourceManager::Find(&sampledata::kDemoBWorld, &type, nullptr, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(CLevel::GetLevelWorld(), world);
    auto* dictionary =
        static_cast<QvTexDictionary*>(CResourceManager::Find(&sampledata::kDemoBTextures, &type, nullptr, nullptr));
    ASSERT_NE(dictionary, nullptr);
    EXPECT_STREQ(type, "qvID_ITXD");
    auto* arena = Find<MeshBehavior>(sampledata::kDemoBArenaEntity);
    ASSERT_NE(arena, nullptr);
    ASSERT_NE(arena->GetMesh(), nullptr);
    ASSERT_NE(arena->GetMesh()->GetClump(), nullptr);
    std::string textures;
    QpClumpForAllAtomics(
        arena->GetMesh()->GetClump(),
        [](QpAtomic* atomic, void* out) {
            const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
            for (int32_t m = 0; m < QpGeometryGetNumMaterials(geometry); ++m) {
                QvTexture* texture = QpMaterialGetTexture(QpGeometryGetMaterial(geometry, m));
                *static_cast<std::string*>(out) += texture != nullptr ? QvTextureGetName(texture) : "(none)";
                *static_cast<std::string*>(out) += " ";
            }
            return atomic;
        },
        &textures);
    EXPECT_EQ(textures, "demob_ground demob_ramp demob_step demob_wall ");
    for (const char* name : {"demob_ground", "demob_ramp", "demob_step", "demob_wall"})
        EXPECT_NE(QvTexDictionaryFindNamedTexture(dictionary, name), nullptr) << name;

    // The terrain is in the physics world, and two seconds later both
    // crates rest on it where they were placed.
    PhysicsKit::World* physics = PhysicsManager::GetSingleton().GetWorld();
    ASSERT_NE(physics, nullptr);
    int terrains = 0;
    for (PhysicsKit::RigidBody* body : physics->GetEntities())
        terrains += std::string(body->GetName()) == "demob_terrain";
    EXPECT_EQ(terrains, 1);
    for (int frame = 0; frame < 120; ++frame) Frame();
    for (const Guid& id : {sampledata::kDemoBCrateA, sampledata::kDemoBCrateB}) {
        SCOPED_TRACE(id.GetWord(3));
        auto* crate = Find<DynamicObjectBehavior>(id);
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(crate->GetRigidBody(), nullptr);
        EXPECT_TRUE(crate->IsInWorld());
        EXPECT_NEAR(crate->GetRigidBody()->GetPosition().y, 0.55f, 0.05f);
        // Settled up to a little rocking: one passing through would be falling fast.
        EXPECT_NEAR(crate->GetRigidBody()->GetLinearVelocity().y, 0.0f, 0.5f);
    }

    const WayPoint* start = WaypointSystem::GetSingleton().FindByID(WaypointSystem::NameToID("start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->position.z, sampledata::kDemoBStartPlace[2]);
    ExpectNoFaultReports();
}

TEST_F(DemoBRunTest, ThePlayerStandsAtTheStartAndWalksAlongItsFacing) {
    // The test is the player's pad.
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    // Its character carries the biped ragdoll, every body on a bone.
    const AnimViewInfo* view = player->GetAnimViewInfo();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->m_Ragdoll, nullptr);
    // Its model is the skinned biped: every bone of the character drives a
    // node of the model's hierarchy by its name, the node whose index the
    // bone's id is (the matrices go to the hierarchy by id), and the hit
    // boxes hang on those bones.
    QpClump* clump = player->GetClump();
    ASSERT_NE(clump, nullptr);
    EXPECT_NE(QVS::SkinHelper::GetClumpSkin(clump), nullptr);
    const QpHAnimHierarchy* hierarchy = GetClumpHAnimHierarchy(clump);
    ASSERT_NE(hierarchy, nullptr);
    EXPECT_EQ(hierarchy->numNodes, 18);
    for (int16_t b = 0; b < 18; ++b) {
        EXPECT_EQ(view->boneHierarchy[b], reinterpret_cast<uintptr_t>(hierarchy)) << b;
        EXPECT_EQ(view->boneNodeId[b], b) << b;
    }
    ASSERT_NE(player->GetPhysicsBinding(), nullptr);
    EXPECT_TRUE(player->GetPhysicsBinding()->IsInitialized());
    EXPECT_EQ(player->GetPhysicsBinding()->GetEvaluatedBindings().size(), 18u);  // 17 boxes and the culling box
    // Its pad reads the on-foot controls.
    const ControllerEventConfig* config = ControllerManager::GetSingleton().GetTopConfig(0);
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(config->GetName(), "onfoot");
    // The level starts at its default checkpoint, at "start" facing +z
    // along the arena, and the player is placed there: nothing warns that it
    // kept the place its packet gave it.
    const Checkpoint* checkpoint = Checkpoint::FindStartCheckpoint();
    ASSERT_NE(checkpoint, nullptr);
    QvMatrix placed{};
    checkpoint->GetMatrix(placed);
    const float* start = sampledata::kDemoBStartPlace;
    EXPECT_EQ(placed.pos.x, start[0]);
    EXPECT_EQ(placed.pos.y, start[1]);
    EXPECT_EQ(placed.pos.z, start[2]);
    EXPECT_FLOAT_EQ(placed.at.z, 1.0f);
    EXPECT_EQ(ReportsWith({"no Checkpoint", "no checkpoints", "missing default checkpoint"}), "");
    EXPECT_EQ(player->GetPosition().x, start[0]);
    EXPECT_EQ(player->GetPosition().z, start[2]);
    EXPECT_FLOAT_EQ(player->GetMatrix()->at.x, placed.at.x);
    EXPECT_FLOAT_EQ(player->GetMatrix()->at.z, placed.at.z);
    // Standing on the terrain at "start" within 30 frames.
    for (int frame = 0; frame < 30; ++frame) Frame();
    EXPECT_TRUE(player->GetCharacterProxy()->IsSupported());
    EXPECT_NEAR(player->GetPosition().x, start[0], 0.05f);
    EXPECT_NEAR(player->GetPosition().y, start[1], 0.05f);
    EXPECT_NEAR(player->GetPosition().z, start[2], 0.05f);
    // Two seconds of full forward stick walk it at least 2 m along its
    // facing, still on the terrain.
    const QvV3d from = player->GetPosition();
    const QvV3d facing = player->GetMatrix()->at;
    platform::input::PadState forward;
    forward.thumbLY = 32767;
    platform::input::SetPadState(0, forward);
    for (int frame = 0; frame < 120; ++frame) Frame();
    platform::input::SetPadState(0, platform::input::PadState{});
    const QvV3d to = player->GetPosition();
    EXPECT_GE((to.x - from.x) * facing.x + (to.z - from.z) * facing.z, 2.0f);
    EXPECT_NEAR(to.y, 0.0f, 0.05f);
    EXPECT_TRUE(player->GetCharacterProxy()->IsSupported());
    // Root motion turned it by its own matrix every frame: the place the
    // checkpoint gave it left its size alone.
    for (const QvV3d& axis : {player->GetMatrix()->right, player->GetMatrix()->up, player->GetMatrix()->at})
        EXPECT_NEAR(QvV3dLengthOf(axis), 1.0f, 1e-3f);
    ExpectNoFaultReports();
}

// The pad script played frame by frame from the level's first tick: the
// player walks, turns, aims at the NPC on its ring and fires the pistol the
// level put in its hand three times; the NPC is hit and has seen it.
TEST_F(DemoBRunTest, ThePadScriptAimsAtTheNpcAndFiresThreeTimes) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    std::vector<platform::input::PadScriptLine> script;
    const std::string text = sampledata::DemoBPadScript();
    std::string why;
    ASSERT_TRUE(platform::input::ParsePadScriptText("pads/demoB.pad", text.data(), text.size(), &script, &why)) << why;
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->GetHealth(), 100.0f);
    Gun* pistol = nullptr;
    uint32_t before = 0;
    size_t next = 0;
    std::string pinholes;
    const uint32_t end = script.back().frame + 30;
    for (uint32_t frame = 0; frame < end; ++frame) {
        for (; next < script.size() && script[next].frame <= frame; ++next)
            platform::input::SetPadState(0, script[next].state);
        Frame();
        // From the turn on the view sweeps along the walls' feet: no single
        // pixel of the sky shows between surfaces that meet.
        if (frame >= sampledata::kDemoBWalkFrom + 130 && frame % 4 == 0) {
            const test::Image shot = test::CaptureRenderTarget();
            ASSERT_EQ(shot.pixels.size(), size_t{shot.width} * shot.height);
            const auto sky = [&](uint32_t x, uint32_t y) { return (shot.pixels[y * shot.width + x] & 0xFFFFFFu) == kSky; };
            for (uint32_t y = 0; y < shot.height; ++y)
                for (uint32_t x = 1; x + 1 < shot.width; ++x)
                    if (sky(x, y) && !sky(x - 1, y) && !sky(x + 1, y) && pinholes.size() < 200)
                        pinholes += std::to_string(frame) + ":(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        }
        // Goldens: frame 60, the arena with the player from behind at the
        // start, the pistol in its right hand (screen right) by the thigh,
        // the NPC far ahead; frame 300, the player up the arena turned
        // towards the NPC, aiming with the right arm raised ahead at the
        // shoulder, the HUD over both.
        if (frame == 60 || frame == 300) {
            const std::string golden = "demob_frame_" + std::to_string(frame);
            const test::Image shot = test::CaptureRenderTarget();
            EXPECT_TRUE(test::MatchesGolden(golden, shot));
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_EQ(shot.pixels[0] & 0xFFFFFFu, kSky);  // the sky is in view
        }
        if (frame == 60 || frame == sampledata::kDemoBWalkFrom + 189) {
            ASSERT_NE(pistol, nullptr);
            ExpectThePistolInTheRightHand(player, pistol);
            // At rest the pistol arm hangs by the thigh; aiming, it is
            // raised ahead at the shoulder, the hand half a metre out along
            // the facing.
            const QvV3d out = QvV3dDifference(FramePosition(player, "r_hand"), player->GetPosition());
            const bool aiming = frame != 60;
            EXPECT_EQ(out.y > 1.3f, aiming) << "the hand's height " << out.y;
            EXPECT_EQ(QvV3dDot(out, player->GetMatrix()->at) > 0.4f, aiming) << "the hand's reach ahead";
        }
        if (frame == 60) {
            // The pistol's dark metal (grey, a touch of blue) shows at the
            // player's right hand, beside the thigh: seen from behind, on the
            // screen's right of the spine.
            const test::Image shot = test::CaptureRenderTarget();
            ASSERT_EQ(shot.pixels.size(), size_t{640} * 480);
            int metal = 0;
            for (uint32_t y = 270; y < 310; ++y)
                for (uint32_t x = 345; x < 385; ++x) {
                    const uint32_t p = shot.pixels[y * 640 + x];
                    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    metal += r == g && r >= 20 && r <= 80 && b > r && b <= r + 10;
                }
            EXPECT_GE(metal, 30);
        }
        if (frame == sampledata::kDemoBWalkFrom + 189) {
            // The walk took the player well up the arena; aiming has made
            // the NPC its target.
            EXPECT_GT(player->GetPosition().z, sampledata::kDemoBStartPlace[2] + 2.0f);
            EXPECT_EQ(player->GetTarget(), static_cast<Entity*>(npc));
        }
        if (frame == 0) {
            // The equip command has put the pistol in the player's hand.
            pistol = dynamic_cast<Gun*>(player->GetActiveItem());
            ASSERT_NE(pistol, nullptr);
            EXPECT_STREQ(pistol->GetName(), "Halden P9");
            before = pistol->GetTotalAmmo();
            EXPECT_GE(before, sampledata::kDemoBPistolClip);
            EXPECT_GT(pistol->GetClipAmmo(), 3u);
        }
    }
    EXPECT_EQ(pinholes, "");
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(player->GetActiveItem(), pistol);
    EXPECT_EQ(pistol->GetTotalAmmo(), before - 3);
    // The rounds met the NPC's hit boxes on its bones, and it has seen the
    // player.
    EXPECT_LT(npc->GetHealth(), 100.0f);
    EXPECT_NE(npc->GetCombatKnowledge()->FindRecord(player), nullptr);
    EXPECT_TRUE(player->GetCharacterProxy()->IsSupported());

    // The HUD stands over the world: the pistol's icon, the health meter
    // and the rounds left in the clip.
    const auto* rounds = Display2DManager::GetSingleton().GetElement<HudTextElement>("rounds");
    ASSERT_NE(rounds, nullptr);
    ASSERT_NE(rounds->GetText(), nullptr);
    EXPECT_EQ(std::string(rounds->GetText()).rfind(std::to_string(pistol->GetClipAmmo()) + " - ", 0), 0u)
        << rounds->GetText();
    const test::Image frame = test::CaptureRenderTarget();
    ASSERT_EQ(frame.width, 640u);
    ASSERT_EQ(frame.pixels.size(), size_t{640} * 480);
    const uint32_t health = frame.pixels[430 * 640 + 100];
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((health >> shift) & 0xFF), int((0x28C828 >> shift) & 0xFF), 2);
    // The rounds are written in white: somewhere in their line a pixel is
    // white on every channel (not the palette's green over the grass).
    int whitest = 0;
    for (uint32_t y = 380; y < 410; ++y)
        for (uint32_t x = 505; x < 605; ++x) {
            const uint32_t p = frame.pixels[y * 640 + x];
            whitest = std::max(whitest, int(std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF})));
        }
    EXPECT_GE(whitest, 240) << "the rounds' text";
    // The icon is the pistol's light silhouette (its slide) on a dark plate
    // (below the barrel, in front of the grip).
    const uint32_t slide = frame.pixels[401 * 640 + 472], plate = frame.pixels[419 * 640 + 480];
    for (int shift : {0, 8, 16}) {
        EXPECT_GE(int((slide >> shift) & 0xFF), 200) << "the pistol icon's slide";
        EXPECT_LE(int((plate >> shift) & 0xFF), 110) << "the pistol icon's plate";
    }
    ExpectNoFaultReports();
}

// The arena's solid surfaces stop rounds and sight as they look: a round
// fired up through the ground, through a wall or into a crate never reaches
// the NPC beyond, while the same round in the open does; the NPC sees across
// the open arena but not through a wall or the ground.
TEST_F(DemoBRunTest, RoundsAndSightStopAtTheGroundTheWallsAndTheCrates) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    auto* npc = Find<CombatNPC>(sampledata::kDemoBNpc);
    auto* crate = Find<DynamicObjectBehavior>(sampledata::kDemoBCrateB);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(crate, nullptr);
    for (int frame = 0; frame < 120; ++frame) Frame();  // the crates settle
    ASSERT_NE(crate->GetRigidBody(), nullptr);
    QvV3d target{};
    npc->GetCentre(target);
    const PhysicsKit::Vector4 box = crate->GetRigidBody()->GetPosition();
    const QvV3d crateCentre{box.x, box.y, box.z};

    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    // One pistol round of 10 from `origin` at the NPC's centre; whether it
    // hurt it.
    const auto hurts = [&](const QvV3d& origin) {
        const float health = npc->GetHealth();
        const QvV3d direction = QvV3dDifference(target, origin);
        BulletFireInfo round(player, pistol, 1, QvV3dLengthOf(direction) + 1.0f, 10.0f, 0, 0, &origin, direction,
                             nullptr, nullptr, 0.0f, 0.0f, 0, pistol->GetAmmoType(), nullptr, nullptr, 0, 0, 0.0f,
                             0.0f);
        round.Fire();
        Frame();
        return npc->GetHealth() < health;
    };
    // Behind the crate, on the line from the NPC through the crate's centre.
    const QvV3d away = QvV3dDifference(crateCentre, target);
    const QvV3d behindCrate = QvV3dSum(crateCentre, QvV3dScaled(away, 1.5f / QvV3dLengthOf(away)));
    const struct {
        const char* what;
        QvV3d origin;
        bool hurts;
    } rounds[] = {
        {"from under the ground", {target.x, -1.0f, target.z - 3.0f}, false},
        {"from behind the crate", behindCrate, false},
        {"from beyond the wall", {target.x, target.y, sampledata::kDemoBSize / 2 + 4.0f}, false},
        {"from above", {target.x, target.y + 2.0f, target.z}, true},
        {"beside the crate", {behindCrate.x + 2.0f, behindCrate.y, behindCrate.z}, true},
    };
    for (const auto& r : rounds) EXPECT_EQ(hurts(r.origin), r.hurts) << r.what;

    CombatPerception* perception = npc->GetCombatPerception();
    ASSERT_NE(perception, nullptr);
    const struct {
        const char* what;
        QvV3d point;
        bool seen;
    } sights[] = {
        {"across the open arena", {-10.0f, 2.5f, target.z}, true},
        {"beyond the wall", {target.x, 1.5f, sampledata::kDemoBSize / 2 + 4.0f}, false},
        {"under the ground", {target.x, -2.0f, target.z - 4.0f}, false},
    };
    for (const auto& s : sights) EXPECT_EQ(perception->HasLineOfSight(s.point, false, nullptr), s.seen) << s.what;
    ExpectNoFaultReports();
}

}  // namespace

