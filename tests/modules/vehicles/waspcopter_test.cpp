// The armed helicopter on the range: its commands and defaults, and
// FireWeapons: weapons ready only after their interval from construction,
// both launchers in one call, the strict cones, the launcher's lead or the
// centre, the drop straight down, the muzzle's own axes for a target at the
// muzzle, and no shot at a null target or from a wreck.
#include "modules/vehicles/waspcopter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "modules/gun/projectile.h"
#include "tests/modules/vehicles/airfixture.h"

namespace {

using test::AirTest;
using test::FlightSettings;

const Guid kRocket(0x60C, 0, 0, 1);

class TestWaspcopter : public Waspcopter {
public:
    explicit TestWaspcopter(const AttributePacket* pPacket) : Waspcopter(pPacket) {
        m_pChrInfo = test::g_sentientCharacter;
    }
};

// A target whose velocity the test sets.
class MovingTarget : public Entity {
public:
    explicit MovingTarget(const AttributePacket* pPacket) : Entity(pPacket) {}
    void GetVelocity(QvV3d& out) override { out = velocity; }
    QvV3d velocity{0.0f, 0.0f, 0.0f};
};

class WaspcopterTest : public AirTest {
protected:
    void SetUp() override {
        AirTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Waspcopter", CreateFromPacket<TestWaspcopter>, sizeof(TestWaspcopter));
        CClassFactory::Register("MovingTarget", CreateFromPacket<MovingTarget>, sizeof(MovingTarget));
        test::AttributePacketBuilder rocket;
        rocket.Create("Projectile").Instance(kRocket).CreationFlags(0);
        rocket.Section("CSystemCommands").Command(0, test::GuidBytes(test::kBallData).data(), 16);
        rocket.Section("Projectile").F32(0, 10.0f);
        Create(rocket);
        g_gameTime.gameMs = 1000;
    }
    // A waspcopter at the position with every weapon, facing +z: the gun
    // at "m_head" (0.1 s), the launchers at the hands (1 s, 20 per second),
    // the drop weapon at the head (2 s, 1 per second); `more` adds commands.
    TestWaspcopter* Wasp(uint32_t n, const QvV3d& pos,
                         const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        test::AttributePacketBuilder b = AirPacket("Waspcopter", n, pos, FlightSettings{});
        b.Section("Waspcopter").Text(6, "m_head").Command(7, test::GuidBytes(test::EffectGuid(0)).data(), 16)
            .Command(8, test::GuidBytes(test::EffectGuid(1)).data(), 16)
            .Command(10, test::GuidBytes(kRocket).data(), 16).Text(18, "r_handTAG").Text(19, "l_handTAG")
            .Command(20, test::GuidBytes(test::EffectGuid(2)).data(), 16)
            .Command(22, test::GuidBytes(kRocket).data(), 16).F32(23, 2.0f).F32(24, 1.0f).Text(29, "m_head")
            .Command(30, test::GuidBytes(test::EffectGuid(4)).data(), 16);
        if (more) more(b);
        return MakeAir<TestWaspcopter>(b, n);
    }
    MovingTarget* Target(uint32_t n, const QvV3d& pos) {
        test::AttributePacketBuilder b;
        b.Create("MovingTarget").Instance(Guid(0x7A, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        return Find<MovingTarget>(Guid(0x7A, 0, 0, n));
    }
    static QvV3d FramePoint(Entity* e, const char* name) {
        FrameQuery q = 0;
        e->QueryFrame(q, name);
        QvV3d p{0.0f, 0.0f, 0.0f};
        e->GetFramePosition(p, q);
        return p;
    }
    // The flight direction of the projectile launched last: the newest
    // body on the projectiles' layer.
    QvV3d LaunchDirection() const {
        const std::vector<PhysicsKit::RigidBody*>& bodies = world->GetEntities();
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
            if (CollisionFilter::GetLayer((*it)->GetCollidable()->GetCollisionFilterInfo()) != Projectile::kFilterLayer)
                continue;
            const PhysicsKit::Vector4 v = (*it)->GetLinearVelocity();
            return AirUnitOr({v.x, v.y, v.z}, {});
        }
        return {};
    }
};

// Defaults where the packet is silent, and each command into its own field:
// seconds to ms, a cone as 1 - value; a projectile GUID without its data
// asserts and keeps the one before.
TEST_F(WaspcopterTest, CommandsAndDefaults) {
    test::AttributePacketBuilder bare = AirPacket("Waspcopter", 1, {0, 20, 0}, FlightSettings{});
    TestWaspcopter* plain = MakeAir<TestWaspcopter>(bare, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetGunInterval(), 100u);
    EXPECT_EQ(plain->GetGunCone(), 0.866f);
    EXPECT_EQ(plain->GetLauncher().interval, 1000u);
    EXPECT_EQ(plain->GetLauncher().speed, 20.0f);
    EXPECT_EQ(plain->GetDropWeapon().speed, 0.0f);
    EXPECT_EQ(plain->GetDropWeapon().explosionRadius, 2.0f);
    void* p = nullptr;
    EXPECT_TRUE(plain->QueryInterface("Waspcopter", &p));
    EXPECT_TRUE(plain->QueryInterface("Helicopter", &p));

    test::RecordingAssertHandler asserts;
    const uint8_t shortGuid[4] = {1, 2, 3, 4};
    TestWaspcopter* w = Wasp(2, {20, 20, 0}, [&](test::AttributePacketBuilder& b) {
        b.F32(0, 0.25f).F32(4, 0.134f).F32(11, 1.5f).F32(12, 30.0f).F32(16, 0.5f).U32(17, 77).F32(21, 0.5f)
            .F32(24, 3.0f).U32(28, 5).F32(31, 2.0f).Command(22, shortGuid, 4).Command(9, shortGuid, 4);
    });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetGunInterval(), 250u);
    EXPECT_FLOAT_EQ(w->GetGunCone(), 0.866f) << "30 degrees either side";
    EXPECT_EQ(w->GetLauncher().interval, 1500u);
    EXPECT_EQ(w->GetLauncher().speed, 30.0f);
    EXPECT_FLOAT_EQ(w->GetLauncherCone(), 0.5f);
    EXPECT_EQ(w->GetLauncher().impactType, 77u);
    EXPECT_EQ(w->GetLauncher().gravityFactor, 0.5f);
    EXPECT_EQ(w->GetDropWeapon().interval, 2000u);
    EXPECT_EQ(w->GetDropWeapon().speed, 3.0f);
    EXPECT_EQ(w->GetDropWeapon().impactType, 5u);
    EXPECT_EQ(w->GetDropWeapon().gravityFactor, 2.0f);
    EXPECT_EQ(w->GetDropWeapon().projectile, kRocket);
    EXPECT_EQ(w->GetLauncher().projectile, kRocket);
    EXPECT_EQ(test::AirAsserts(asserts), test::Reported({"pGuid"}));
}

// Nothing fires within the first interval; then each weapon once per
// interval; mask 6 fires both launchers together; the drop goes straight
// down; a null target fires nothing even with the drop weapon ready.
TEST_F(WaspcopterTest, WeaponsFireOncePerIntervalFromConstruction) {
    TestWaspcopter* w = Wasp(1, {0, 20, 0});
    ASSERT_NE(w, nullptr);
    MovingTarget* t = Target(1, {0, 20, 30});
    ASSERT_NE(t, nullptr);
    Effects();
    g_gameTime.gameMs = 1050;
    EXPECT_FALSE(w->FireWeapons(t, 0xF));
    EXPECT_EQ(Effects(), "");
    g_gameTime.gameMs = 1100;
    EXPECT_TRUE(w->FireWeapons(t, Waspcopter::WEAPON_GUN));
    EXPECT_EQ(Effects(), "spark tracer ");
    EXPECT_FALSE(w->FireWeapons(t, Waspcopter::WEAPON_GUN)) << "the gun waits its interval";

    g_gameTime.gameMs = 2000;
    EXPECT_TRUE(w->FireWeapons(t, Waspcopter::WEAPON_LAUNCHER_1 | Waspcopter::WEAPON_LAUNCHER_2));
    EXPECT_EQ(Effects(), "boom boom ");
    g_gameTime.gameMs = 2999;
    EXPECT_FALSE(w->FireWeapons(t, Waspcopter::WEAPON_LAUNCHER_1));
    g_gameTime.gameMs = 3000;
    EXPECT_FALSE(w->FireWeapons(nullptr, 0xF)) << "a null target, the drop weapon ready";
    EXPECT_TRUE(w->FireWeapons(t, Waspcopter::WEAPON_DROP));
    EXPECT_EQ(Effects(), "puff ");
    const QvV3d down = LaunchDirection();
    EXPECT_NEAR(down.y, -1.0f, 1e-5f);
    EXPECT_TRUE(w->FireWeapons(t, Waspcopter::WEAPON_LAUNCHER_2));

    w->Explode();
    g_gameTime.gameMs = 10000;
    EXPECT_FALSE(w->FireWeapons(t, 0xF)) << "a wreck never fires";
}

// The cone is strict: a target exactly on its edge is not fired at. A
// target at the muzzle aims along the muzzle's own axes.
TEST_F(WaspcopterTest, ConesAreStrictAndATargetAtTheMuzzleUsesItsAxes) {
    TestWaspcopter* w = Wasp(1, {0, 20, 0}, [](test::AttributePacketBuilder& b) { b.F32(16, 1.0f).Text(6, "l_handTAG"); });
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->GetLauncherCone(), 0.0f);
    g_gameTime.gameMs = 5000;
    const QvV3d hand = FramePoint(w, "r_handTAG");
    MovingTarget* side = Target(1, QvV3dSum(hand, {5, 0, 0}));
    ASSERT_NE(side, nullptr);
    EXPECT_FALSE(w->FireWeapons(side, Waspcopter::WEAPON_LAUNCHER_1)) << "dot 0 against a cone of 0";
    side->SetPosition(QvV3dSum(hand, {5, 0, 0.01f}));
    EXPECT_TRUE(w->FireWeapons(side, Waspcopter::WEAPON_LAUNCHER_1));

    MovingTarget* at = Target(2, FramePoint(w, "l_handTAG"));
    ASSERT_NE(at, nullptr);
    Effects();
    EXPECT_TRUE(w->FireWeapons(at, Waspcopter::WEAPON_GUN));
    EXPECT_EQ(Effects(), "spark tracer ");
}

// A moving target slower than the projectile is led; one at least as fast
// is aimed at directly.
TEST_F(WaspcopterTest, TheLauncherLeadsASlowTargetAndAimsAtAFastOne) {
    TestWaspcopter* w = Wasp(1, {0, 20, 0}, [](test::AttributePacketBuilder& b) { b.F32(21, 0.0f); });
    ASSERT_NE(w, nullptr);
    const QvV3d hand = FramePoint(w, "r_handTAG");
    MovingTarget* t = Target(1, QvV3dSum(hand, {0, 0, 40}));
    ASSERT_NE(t, nullptr);
    const struct {
        float speed;
        bool led;
    } cases[] = {{10.0f, true}, {20.0f, false}, {0.0f, false}};
    uint32_t ms = 2000;
    for (const auto& c : cases) {
        t->velocity = {c.speed, 0.0f, 0.0f};
        g_gameTime.gameMs = ms += 1000;
        ASSERT_TRUE(w->FireWeapons(t, Waspcopter::WEAPON_LAUNCHER_1)) << c.speed;
        const QvV3d dir = LaunchDirection();
        if (c.led) {
            // Meeting a target crossing at 10 with a speed of 20: 30 degrees ahead.
            EXPECT_NEAR(dir.x, 0.5f, 1e-3f) << c.speed;
        } else {
            EXPECT_NEAR(dir.x, 0.0f, 1e-5f) << c.speed;
            EXPECT_NEAR(dir.z, 1.0f, 1e-5f) << c.speed;
        }
    }
}

// End to end: flown by its written flight input the waspcopter climbs and
// turns; damage messages wear it down, the last explodes it and, with no
// explosion effect, it deletes itself on the next tick.
TEST_F(WaspcopterTest, FlownClimbsTurnsAndIsShotDown) {
    FlightSettings s;
    s.maxSpeedMph = 10.0f / 0.44715446f;
    s.horizontalAcceleration = 5.0f;
    s.maxClimb = 2.0f;
    s.climbAcceleration = 4.0f;
    s.maxYawRate = 45.0f;
    s.yawAcceleration = 90.0f;
    test::AttributePacketBuilder b = AirPacket("Waspcopter", 1, {0, 10, 0}, s);
    b.Section("Helicopter").F32(0, 50.0f);
    TestWaspcopter* w = MakeAir<TestWaspcopter>(b, 1);
    ASSERT_NE(w, nullptr);
    SafePtr<Entity> alive(w);
    FlightInput* input = w->GetFlightInput();
    *input = {0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 30; ++i) Tick(w);
    EXPECT_GT(w->GetPosition().y, 10.0f + 3.0f) << "climbed";
    EXPECT_GT(w->GetPosition().z, 1.0f);
    const QvV3d at = w->GetFlightMatrix().at;
    EXPECT_GT(std::fabs(std::atan2(at.x, at.z)) * 180.0f / 3.14159265f, 45.0f) << "turned";
    Hurt(w, 30.0f);
    EXPECT_FALSE(w->IsDead());
    Hurt(w, 30.0f);
    EXPECT_TRUE(w->IsDead());
    Tick(w);
    EXPECT_EQ(alive.Get(), nullptr);
}

}  // namespace
