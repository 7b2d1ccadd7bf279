// A small level end to end: the player uses a switch and a mounted turret
// through the use machine (the switch's message delivered, the turret
// steered by the player's stick), and a security camera that sees the
// player sends its acquired message, which wakes a slave gun turret that
// fires at the player and at nobody else it sees.
#include <gtest/gtest.h>

#include "modules/player/useobject/playeruseobjectsm.h"
#include "tests/modules/turret/turretfixture.h"

namespace {

using test::TurretFixture;
using TOVU::StateMachineSys::PlayerUseObjectSM;

class TurretLevelTest : public TurretFixture {
protected:
    bool Using(Player* p) { return FindMachine(p, PlayerUseObjectSM::kClassID) != nullptr; }
    // Offers the object, presses Y for one tick and releases it.
    void Press(Player* p, Entity* usable) {
        p->SetUsableEntity(usable);
        Pad(0, true);
        TickWorld();
        Pad(0, false);
    }
};

TEST_F(TurretLevelTest, ThePlayerUsesASwitchAndMountsATurretThroughTheUseMachine) {
    g_gameTime.gameMs = 10000;
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    auto* lamp = Make<Switch>("Switch", 1, {0, 0, 1.5f}, [](test::AttributePacketBuilder& b) {
        b.Section("Switch").U32(Switch::CMD_Kind, Switch::KIND_TOGGLE).U32(Switch::CMD_Uses, 0);
        b.Text(Switch::CMD_OnMsg, "lampOn").Text(Switch::CMD_OffMsg, "lampOff");
    });
    auto* gun = Make<Turret>("Turret", 2, {0, 0, 3}, [](test::AttributePacketBuilder& b) {
        b.Section("Turret").Text(Turret::CMD_YawBone, "yaw").F32(Turret::CMD_YawRate, 2.0f);
        b.Text(Turret::CMD_StartMsg, "mounted").Text(Turret::CMD_EndMsg, "dismounted");
    });
    ASSERT_NE(gun, nullptr);
    ticked = {lamp, gun};
    for (const char* name : {"lampOn", "lampOff", "mounted", "dismounted"}) messages->Listen(name);
    messages->names = {{"player", p}};
    Ticks(2);

    Press(p, lamp);
    ASSERT_TRUE(Using(p));
    for (int i = 0; i < 60 && Using(p); ++i) TickWorld();
    EXPECT_FALSE(Using(p));
    EXPECT_TRUE(lamp->IsOn());
    EXPECT_EQ(lamp->GetUser(), nullptr);
    EXPECT_EQ(messages->log, "lampOn(player) ");

    Press(p, gun);
    for (int i = 0; i < 60 && gun->GetUser() == nullptr; ++i) TickWorld();
    ASSERT_EQ(gun->GetUser(), p);
    for (int i = 0; i < 60 && p->GetUsableEntity() != nullptr && Using(p); ++i) {
        TickWorld();
        if (FindMachine(p, PlayerUseObjectSM::kClassID)->GetStateName() == std::string("usingObject")) break;
    }
    float before, pitch, roll;
    gun->GetRotator(1)->GetAngles(before, pitch, roll);
    Pad(0, false, 32767, 0);
    for (int i = 0; i < 10; ++i) TickWorld();
    Pad(0, false);
    float after;
    gun->GetRotator(1)->GetAngles(after, pitch, roll);
    EXPECT_LT(after, before - 0.5f) << "the player's stick turns the yaw bone";
    // A second press ends the use.
    Pad(0, true);
    TickWorld();
    Pad(0, false);
    for (int i = 0; i < 60 && Using(p); ++i) TickWorld();
    EXPECT_FALSE(Using(p));
    EXPECT_EQ(gun->GetUser(), nullptr);
    EXPECT_EQ(messages->log, "lampOn(player) mounted(player) dismounted(player) ");
}

TEST_F(TurretLevelTest, ACameraThatSeesThePlayerWakesASlaveGunTurretThatFiresOnlyAtThePlayer) {
    Player* hero = MakePlayer(1, nullptr, {0, 0, 8});
    // Seen by the gun turret, not by the camera.
    Player* bystander = MakePlayer(2, nullptr, {2.5f, 0, 8});
    ASSERT_NE(bystander, nullptr);
    HitBox(hero);
    HitBox(bystander);
    auto* camera = Make<SecurityCamera>("SecurityCamera", 1, {-4, 1, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("IAITurretBasePerception").F32(1, 20.0f);
        CameraSection(b);
        b.Text(SecurityCamera::CMD_AimFrame, "").Text(SecurityCamera::CMD_AcquiredMsg, "intruder");
    });
    auto* gun = Make<GunTurret>("GunTurret", 2, {0, 1, 0}, [](test::AttributePacketBuilder& b) {
        b.Section("AITurretBase").U32(AITurretBase::CMD_Flags, AITurretBase::FLAG_START_ASLEEP);
        b.Text(AITurretBase::CMD_WakeMsg, "intruder");
        b.Section("IAITurretBasePerception").F32(1, 20.0f);
        CameraSection(b, "SecurityCamera");
        b.Text(SecurityCamera::CMD_AimFrame, "");
        b.Section("GunTurret").U32(GunTurret::CMD_Mode, GunTurret::MODE_SLAVE).Text(GunTurret::CMD_MuzzleFrame, "");
    });
    ASSERT_NE(gun, nullptr);
    ticked = {camera, gun};
    EXPECT_FALSE(gun->IsActive());
    for (int i = 0; i < 3; ++i) TickWorld();
    EXPECT_EQ(camera->GetTarget(), hero);
    EXPECT_TRUE(gun->IsActive()) << "woken by the camera's acquired message";
    EXPECT_EQ(gun->GetTarget(), hero);
    for (int i = 0; i < 30; ++i) TickWorld();
    EXPECT_LT(hero->GetHealth(), hero->GetMaxHealth());
    EXPECT_EQ(bystander->GetHealth(), bystander->GetMaxHealth());
    EXPECT_EQ(gun->GetTarget(), hero);
}

}  // namespace
