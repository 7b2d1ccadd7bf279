// Map demoB's deaths, played in-process on the manual clock: the NPC that
// the player's rounds hit flinches and, after enough of them, dies into its
// ragdoll, which falls and rests on the ground; the player killed falls as
// its ragdoll and comes back whole at the checkpoint it started from.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/gun/gun.h"
#include "modules/gun/weaponfire.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/player.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/sentient/damagedata.h"
#include "physics/ragdoll/ragdoll.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "statemachine/statemachine.h"
#include "system/levels.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/src/qvvector.h"

namespace {

using TOVU::StateMachineSys::DeathSM;
using TOVU::StateMachineSys::NPCShotPainSM;
using TOVU::StateMachineSys::PlayerDeathSM;
using TOVU::StateMachineSys::PlayerLowerBodySM;

class DemoBDeathTest : public test::ShellTest {
protected:
    void SetUp() override {
        test::ShellTest::SetUp();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    }
    void TearDown() override {
        test::ShellTest::TearDown();
        platform::input::ResetPads();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    // One frame of a 60 Hz game on the manual clock.
    void Frame() {
        platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerSecond / 60);
        loops->manager.Run();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    static bool LevelLoaded() {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
               SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }
    template <class T>
    static T* Find(const Guid& id) {
        return dynamic_cast<T*>(SimManager::GetSingleton().FindEntity(id, nullptr));
    }

    // Writes the sample data's files into drive D and loads demoB, the test
    // holding the player's pad.
    void LoadDemoB() {
        platform::input::InsertPad(0);
        std::vector<sampledata::SampleFile> fonts;
        std::string fontError;
        ASSERT_TRUE(sampledata::FontFiles(HALDEN_SAMPLE_FONTS_DIR, &fonts, &fontError)) << fontError;
        for (const sampledata::SampleFile& font : fonts)
            ASSERT_TRUE(drives.Write('D', font.path, std::string(font.bytes.begin(), font.bytes.end())));
        Start();
        std::string error;
        const std::vector<sampledata::SampleFile> files = sampledata::SampleFiles(HALDEN_SAMPLE_HUD_FONT, &error);
        ASSERT_FALSE(files.empty()) << error;
        for (const sampledata::SampleFile& file : files)
            ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
        InitArguments("-stream maps\\demoB demoB.str");
        loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
        bool loaded = false;
        for (int i = 0; i < 3000 && !(loaded = LevelLoaded()); ++i) {
            loops->manager.Run();
            std::this_thread::yield();
        }
        ASSERT_TRUE(loaded);
        player = Find<Player>(sampledata::kDemoBPlayer);
        npc = Find<CombatNPC>(sampledata::kDemoBNpc);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(npc, nullptr);
    }
    void ExpectNoFaultReports() {
        EXPECT_EQ(ReportsWith({"missing model", "no world", "Unable to", "couldn't find handler", "ERROR", "WARNING",
                               "refused"}),
                  "");
        // The effects' loader tells of each effect it loads: no fault.
        for (const test::RecordedAssert& a : asserts.reports)
            if (a.message.rfind("Pyra: VFXManager::LoadInit loading '", 0) != 0)
                ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
    }

    // The machine of the class in a character's tree, or null.
    static StateMachine* FindMachine(Sentient* who, uint32_t classId) {
        std::vector<StateMachine*> open{who->GetRootStateMachine()};
        while (!open.empty()) {
            StateMachine* m = open.back();
            open.pop_back();
            if (m == nullptr) continue;
            if (m->GetClassID() == classId) return m;
            open.push_back(m->GetNext());
            open.push_back(m->GetFirstChild());
        }
        return nullptr;
    }
    static std::string StateOf(Sentient* who, uint32_t classId) {
        StateMachine* m = FindMachine(who, classId);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    static std::string RootState(Sentient* who) {
        StateMachine* root = who->GetRootStateMachine();
        return root != nullptr && root->GetStateName() != nullptr ? root->GetStateName() : "";
    }
    static std::string Anim(Animated* who) {
        const AnimViewInfo* view = who->GetAnimViewInfo();
        const char* name = view != nullptr ? ChrCntl_GetStateName(view) : nullptr;
        return name != nullptr ? name : "";
    }
    static Ragdoll* RagdollOf(Animated* who) {
        const AnimViewInfo* view = who->GetAnimViewInfo();
        return view != nullptr ? view->m_Ragdoll : nullptr;
    }
    static int RagdollMode(Animated* who) {
        const Ragdoll* ragdoll = RagdollOf(who);
        return ragdoll != nullptr ? ragdoll->GetMode() : 0;
    }
    static QvV3d FramePosition(Entity* entity, const char* name) {
        FrameQuery query = 0;
        entity->QueryFrame(query, name);
        QvV3d at{};
        entity->GetFramePosition(at, query);
        return at;
    }
    // A round of `damage` from `owner`'s gun, fired from 5 m off `victim`
    // along `from` at its centre, through the game's own shot.
    static void Shoot(Sentient* owner, Entity* weapon, Entity* victim, const QvV3d& from, float damage) {
        QvV3d target{};
        victim->GetCentre(target);
        const QvV3d origin = QvV3dSum(target, QvV3dScaled(from, 5.0f / QvV3dLengthOf(from)));
        const QvV3d direction = QvV3dDifference(target, origin);
        BulletFireInfo round(owner, weapon, 1, QvV3dLengthOf(direction) + 1.0f, damage, 0, 0, &origin, direction,
                             nullptr, nullptr, 0.0f, 0.0f, DAMAGE_TYPE_BULLET, 1, nullptr, nullptr, 0, 0, 0.0f,
                             0.0f);
        round.Fire();
    }
    // The lowest and highest body of a ragdoll in the world, and the
    // fastest one's speed.
    struct Bodies {
        float lowest = 1e9f, highest = -1e9f, fastest = 0.0f;
    };
    static Bodies BodiesOf(const Ragdoll* ragdoll) {
        Bodies out;
        for (PhysicsKit::RigidBody* body : ragdoll->GetRigidBodies()) {
            const PhysicsKit::Vector4 at = body->GetPosition();
            const PhysicsKit::Vector4 v = body->GetLinearVelocity();
            out.lowest = std::min(out.lowest, at.y);
            out.highest = std::max(out.highest, at.y);
            out.fastest = std::max(out.fastest, QvV3dLengthOf(QvV3d{v.x, v.y, v.z}));
        }
        return out;
    }

    Player* player = nullptr;
    CombatNPC* npc = nullptr;
    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

// The player's rounds from in front of the NPC: the first makes it flinch,
// its chest and head thrown back; the tenth (100 health, 10 a round) kills
// it, and it falls as its ragdoll and lies still on the ground until it is
// taken away.
TEST_F(DemoBDeathTest, TheNpcHitFlinchesAndAfterTenRoundsDiesIntoItsRagdoll) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    Frames(60);
    auto* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    const QvV3d ahead = npc->GetAt();
    const QvV3d headBefore = QvV3dDifference(FramePosition(npc, "m_head"), npc->GetPosition());
    EXPECT_EQ(RagdollMode(npc), Ragdoll::MODE_INACTIVE);

    Shoot(player, pistol, npc, ahead, 10.0f);
    Frame();
    EXPECT_EQ(npc->GetHealth(), 90.0f);
    EXPECT_EQ(RootState(npc), "pain");
    ASSERT_NE(FindMachine(npc, NPCShotPainSM::kClassID), nullptr);
    // A pain by its gun, stance and the bone hit.
    EXPECT_NE(Anim(npc).find("_pain_"), std::string::npos) << Anim(npc);
    Frames(10);
    // The flinch shows: the head has gone back against the NPC's facing.
    const QvV3d headFlinched = QvV3dDifference(FramePosition(npc, "m_head"), npc->GetPosition());
    const QvV3d facing = npc->GetAt();
    EXPECT_LT(QvV3dDot(headFlinched, facing), QvV3dDot(headBefore, ahead) - 0.1f) << "the head's reach ahead";
    // Half a second of flinch, and it is back at its fight.
    for (int i = 0; i < 60 && FindMachine(npc, NPCShotPainSM::kClassID) != nullptr; ++i) Frame();
    EXPECT_EQ(FindMachine(npc, NPCShotPainSM::kClassID), nullptr);
    EXPECT_NE(RootState(npc), "pain");
    EXPECT_EQ(RagdollMode(npc), Ragdoll::MODE_INACTIVE) << "alive, it animates";

    for (int round = 2; round <= 10; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(npc->IsDead());
        Shoot(player, pistol, npc, npc->GetAt(), 10.0f);
        Frames(20);
    }
    ASSERT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), npc);
    EXPECT_TRUE(npc->IsDead());
    EXPECT_EQ(RootState(npc), "death");
    EXPECT_EQ(StateOf(npc, DeathSM::kClassID), "deathAnim");
    EXPECT_EQ(Anim(npc), "death");
    // Its death is its ragdoll, free in the world from where it stood.
    ASSERT_EQ(RagdollMode(npc), Ragdoll::MODE_FREE);
    const Ragdoll* ragdoll = RagdollOf(npc);
    ASSERT_FALSE(ragdoll->GetRigidBodies().empty());
    // Five seconds later it lies on the ground: every body low, none below
    // the ground, none moving.
    Frames(300);
    ASSERT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), npc);
    ASSERT_EQ(RagdollMode(npc), Ragdoll::MODE_FREE);
    const Bodies lying = BodiesOf(ragdoll);
    EXPECT_LT(lying.highest, 0.6f);
    EXPECT_GT(lying.lowest, 0.0f);
    EXPECT_LT(lying.fastest, 0.15f);
    // Once its ragdoll has played out (ten seconds) and a second more, it
    // is taken away.
    int sinceDeath = 20 + 300;
    for (; sinceDeath < 900 && Find<CombatNPC>(sampledata::kDemoBNpc) != nullptr; ++sinceDeath) Frame();
    EXPECT_EQ(Find<CombatNPC>(sampledata::kDemoBNpc), nullptr);
    EXPECT_NEAR(sinceDeath, 660, 20);
    ExpectNoFaultReports();
}

// The player walks up the arena into the NPC's sight and is shot down by the
// NPC's gun: it flinches, dies, falls as its ragdoll and, its death played,
// comes back whole at the start checkpoint, where the NPC, its enemy gone
// and then seen again, fights it once more.
TEST_F(DemoBDeathTest, ThePlayerKilledFallsAndRespawnsWholeAtTheCheckpoint) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    const Checkpoint* checkpoint = Checkpoint::FindStartCheckpoint();
    ASSERT_NE(checkpoint, nullptr);
    QvMatrix start{};
    checkpoint->GetMatrix(start);
    platform::input::PadState forward;
    forward.thumbLY = 32767;
    Frames(30);
    platform::input::SetPadState(0, forward);
    Frames(90);
    platform::input::SetPadState(0, platform::input::PadState{});
    Frames(30);
    const QvV3d walked = player->GetPosition();
    EXPECT_GT(walked.z, start.pos.z + 2.0f);

    // The NPC's rounds, by the game's own shot from in front of the player.
    Entity* gun = npc->GetActiveItem();
    const float full = player->GetHealthRecord()->GetMaxHealth();
    EXPECT_EQ(player->GetHealth(), full);
    Shoot(npc, gun, player, player->GetAt(), 25.0f);
    Frame();
    EXPECT_EQ(player->GetHealth(), full - 25.0f);
    EXPECT_FALSE(player->IsDead());
    // The health record names the NPC as the one that dealt it.
    DamageData last;
    player->GetHealthRecord()->GetLastDamage(&last, nullptr);
    EXPECT_EQ(last.m_pInstigator.Get(), static_cast<Entity*>(npc));
    Frames(20);
    while (player->GetHealth() > 0.0f && player->GetHealth() < full) {
        Shoot(npc, gun, player, player->GetAt(), 25.0f);
        Frames(20);
    }
    ASSERT_TRUE(player->IsDead());
    EXPECT_EQ(player->GetHealth(), 0.0f);
    EXPECT_EQ(StateOf(player, PlayerLowerBodySM::kClassID), "death");
    EXPECT_NE(FindMachine(player, PlayerDeathSM::kClassID), nullptr);
    EXPECT_EQ(Anim(player), "unarmed_s_death");
    ASSERT_EQ(RagdollMode(player), Ragdoll::MODE_FREE);
    // It falls where it stood and, five seconds later, lies still there.
    Frames(300);
    ASSERT_TRUE(player->IsDead());
    const Bodies lying = BodiesOf(RagdollOf(player));
    EXPECT_LT(lying.highest, 0.6f);
    EXPECT_GT(lying.lowest, 0.0f);
    EXPECT_LT(lying.fastest, 0.15f);
    EXPECT_NEAR(player->GetPosition().z, walked.z, 0.05f);

    // The death played and a second more, it comes back whole at the
    // checkpoint, facing as it does, and animates again.
    for (int i = 0; i < 900 && player->IsDead(); ++i) Frame();
    ASSERT_FALSE(player->IsDead());
    EXPECT_EQ(player->GetHealth(), full);
    EXPECT_NEAR(player->GetPosition().x, start.pos.x, 0.05f);
    EXPECT_NEAR(player->GetPosition().z, start.pos.z, 0.05f);
    EXPECT_NEAR(player->GetMatrix()->at.z, start.at.z, 1e-3f);
    Frames(30);
    EXPECT_TRUE(player->GetCharacterProxy()->IsSupported());
    EXPECT_NEAR(player->GetPosition().y, start.pos.y, 0.05f);
    EXPECT_EQ(FindMachine(player, PlayerDeathSM::kClassID), nullptr);
    EXPECT_EQ(StateOf(player, PlayerLowerBodySM::kClassID), "idle");
    EXPECT_EQ(RagdollMode(player), Ragdoll::MODE_INACTIVE);
    // Its enemy gone, the NPC is back on its patrol.
    for (int i = 0; i < 600 && RootState(npc) != "patrol"; ++i) Frame();
    EXPECT_EQ(RootState(npc), "patrol");
    ExpectNoFaultReports();
}

}  // namespace
