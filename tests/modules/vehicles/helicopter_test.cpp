// The helicopter on the range: its phantom, the health messages in order,
// hit reactions by side through its machine, the explosion that spares
// itself and the deletion when its effect ends (or 10 s later), the engine
// and ground effects, the tilt and its zero settings, and the debug arrows.
#include "modules/vehicles/helicopter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/vehicles/airfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/pyra/bynamecalls.h"

namespace {

using test::AirTest;
using test::FlightSettings;
using TOVU::StateMachineSys::HelicopterStateMachine;

class TestHelicopter : public Helicopter {
public:
    explicit TestHelicopter(const AttributePacket* pPacket) : Helicopter(pPacket) {
        m_pChrInfo = test::g_sentientCharacter;
    }
};

// Hears the four health messages by name, in order.
class Listener : public CEventHandler {
public:
    static constexpr const char* kNames[4] = {"h75", "h50", "h25", "gone"};
    Listener() {
        for (int i = 0; i < 4; ++i) {
            RegisterMsg(ids[i], kNames[i], kBasePtrMsgFormat);
            LinkMsg(ids[i], kBasePtrMsgFormat);
        }
    }
    ~Listener() override {
        for (CEventId& id : ids) {
            UnLinkMsg(id);
            UnRegisterMsg(id);
        }
    }
    void HandleEvents(const CMsg& msg) override {
        for (int i = 0; i < 4; ++i)
            if (msg.Id == GetMsgId(ids[i])) {
                heard += std::string(kNames[i]) + " ";
                const BasePtrMsgData* data = BasePtrMsgData::FromMsg(msg);
                from = data != nullptr ? data->m_pBase.GetPtr() : nullptr;
            }
    }
    std::string Take() {
        std::string out;
        out.swap(heard);
        return out;
    }
    CEventId ids[4];
    std::string heard;
    Base* from = nullptr;
};

class HelicopterTest : public AirTest {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        AirTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Helicopter", CreateFromPacket<TestHelicopter>, sizeof(TestHelicopter));
        listener = std::make_unique<Listener>();
        ClearDebugDraw();
    }
    void TearDown() override {
        listener.reset();
        sim.reset();
        ClearDebugDraw();
        SetSystemFlag(0, 0);
        AirTest::TearDown();
    }
    // A helicopter with the messages, the "boom" explosion (unless
    // `noEffect`), 2 m radius and 50 damage; `more` adds commands.
    TestHelicopter* Heli(uint32_t n, const QvV3d& pos, bool noEffect = false,
                         const std::function<void(test::AttributePacketBuilder&)>& more = nullptr,
                         FlightSettings s = Cruise()) {
        test::AttributePacketBuilder b = AirPacket("Helicopter", n, pos, s);
        b.Section("Helicopter").F32(0, 200.0f).F32(2, 3.0f).F32(3, 50.0f)
            .Text(8, "h75").Text(9, "h50").Text(10, "h25").Text(11, "gone");
        if (!noEffect) b.Command(1, test::GuidBytes(test::EffectGuid(2)).data(), 16);
        if (more) more(b);
        return MakeAir<TestHelicopter>(b, n);
    }
    static FlightSettings Cruise() {
        FlightSettings s;
        s.maxSpeedMph = 10.0f / 0.44715446f;
        s.horizontalAcceleration = 5.0f;
        s.maxClimb = 3.0f;
        s.climbAcceleration = 3.0f;
        s.maxDescent = 3.0f;
        s.descentAcceleration = 3.0f;
        s.maxYawRate = 90.0f;
        s.yawAcceleration = 180.0f;
        return s;
    }
    static HelicopterStateMachine* Machine(Helicopter* h) {
        return static_cast<HelicopterStateMachine*>(
            h->GetStateMachineTree().FindByClassID(HelicopterStateMachine::kClassID));
    }
    std::unique_ptr<Listener> listener;
};

// The capsule phantom carries the helicopter on layer 5, bit 22, in the
// world; the placement starts the hit machine in "idle" flying.
TEST_F(HelicopterTest, PhantomAndMachineFromThePacket) {
    TestHelicopter* h = Heli(1, {0, 20, 0});
    ASSERT_NE(h, nullptr);
    PhysicsKit::SimpleShapePhantom* phantom = h->GetHelicopterPhantom();
    ASSERT_NE(phantom, nullptr);
    EXPECT_EQ(phantom->GetWorld(), world);
    EXPECT_EQ(h->GetPhantom(), phantom);
    EXPECT_NE(h->GetCharacterProxy(), nullptr);
    const uint32_t info = phantom->GetCollidable()->GetCollisionFilterInfo();
    EXPECT_EQ(CollisionFilter::GetLayer(info), 5u);
    EXPECT_EQ(CollisionFilter::GetMaterial(info), 22u);
    EXPECT_EQ(CollisionFilter::GetEntityId(info), h->GetCollisionId());
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(phantom->GetCollidable()), h);
    HelicopterStateMachine* m = Machine(h);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetStateName(), "idle");
    EXPECT_EQ(m->m_pendingHitAnim, Helicopter::kNoHit);
    EXPECT_TRUE(h->IsAnimPlaying("fly"));
    EXPECT_EQ(h->GetHealth(), 200.0f);
    EXPECT_FALSE(h->FireWeapons(h, 0xF));
    void* p = nullptr;
    EXPECT_TRUE(h->QueryInterface("Helicopter", &p));
    EXPECT_EQ(p, h);
}

// Each level's message once, in order, when the health ratio crosses it
// (down to exactly the level counts); the destroyed one last.
TEST_F(HelicopterTest, HealthMessagesAreQueuedInOrder) {
    TestHelicopter* h = Heli(1, {0, 20, 0});
    ASSERT_NE(h, nullptr);
    const struct {
        float damage;
        const char* heard;
    } steps[] = {{40.0f, ""}, {10.0f, "h75 "}, {90.0f, "h50 "}, {8.0f, ""}, {2.0f, "h25 "}, {49.0f, ""}, {1.0f, "gone "}};
    for (const auto& step : steps) {
        Hurt(h, step.damage);
        EXPECT_EQ(listener->Take(), step.heard) << step.damage;
    }
    EXPECT_EQ(listener->from, h);
    EXPECT_TRUE(h->IsDead());

    TestHelicopter* g = Heli(2, {20, 20, 0});
    ASSERT_NE(g, nullptr);
    Hurt(g, 120.0f);  // 100 % to 40 %
    EXPECT_EQ(listener->Take(), "h75 h50 ");
    Hurt(g, 100.0f);
    EXPECT_EQ(listener->Take(), "h25 gone ");
}

// The side of a projectile's hit picks the reaction (ties to front or
// back); other damage plays none; the machine plays it and flies again.
TEST_F(HelicopterTest, HitReactionsBySide) {
    TestHelicopter* h = Heli(1, {0, 20, 0});
    ASSERT_NE(h, nullptr);
    const struct {
        QvV3d offset;
        uint32_t type;
        const char* name;
    } cases[] = {
        {{0, 0, 5}, 8, "hit_front"},  {{0, 1, -5}, 8, "hit_back"}, {{-5, 0, 1}, 8, "hit_right"},
        {{5, 0, -1}, 8, "hit_left"},  {{3, 0, 3}, 8, "hit_front"}, {{-3, 0, -3}, 8, "hit_back"},
        {{0, 0, 5}, 4 | 1, nullptr},
    };
    for (const auto& c : cases) {
        HelicopterStateMachine* m = Machine(h);
        ASSERT_NE(m, nullptr);
        m->m_pendingHitAnim = Helicopter::kNoHit;
        const QvV3d at = QvV3dSum(h->GetFlightMatrix().pos, c.offset);
        Hurt(h, 1.0f, c.type, &at);
        EXPECT_EQ(m->m_pendingHitAnim, c.name != nullptr ? CommonHash(c.name) : Helicopter::kNoHit)
            << (c.name != nullptr ? c.name : "none");
    }
    // The last reaction plays, then "idle" flies again.
    const QvV3d left = QvV3dSum(h->GetFlightMatrix().pos, {5, 0, 0});
    Hurt(h, 1.0f, 8, &left);
    Tick(h);
    EXPECT_STREQ(Machine(h)->GetStateName(), "hit");
    EXPECT_TRUE(h->IsAnimPlaying("hit_left"));
    for (int i = 0; i < 30 && std::string(Machine(h)->GetStateName()) != "idle"; ++i) Tick(h);
    EXPECT_STREQ(Machine(h)->GetStateName(), "idle");
    EXPECT_EQ(Machine(h)->m_pendingHitAnim, Helicopter::kNoHit);
}

// The explosion: its effect at the helicopter, ownerless area damage with
// flag word 8 that reaches a probe and not the helicopter itself; damage
// after it is ignored; the phantom leaves the world; the wreck waits for
// its effect, at most 10 s. Without an effect it goes on the next tick.
TEST_F(HelicopterTest, ExplosionDamagesAroundAndTheWreckDeletesItself) {
    test::DamageProbe* probe = MakeProbe(1, {1.5f, 20, 0});
    ASSERT_NE(probe, nullptr);
    TestHelicopter* h = Heli(1, {0, 20, 0});
    ASSERT_NE(h, nullptr);
    SafePtr<Entity> alive(h);
    Effects();
    Hurt(h, 250.0f);
    EXPECT_EQ(listener->Take(), "h75 h50 h25 gone ");
    EXPECT_TRUE(h->TestHelicopterFlag(Helicopter::FLAG_EXPLODED));
    EXPECT_EQ(h->GetHealth(), 0.0f);
    EXPECT_EQ(Effects(), "boom ");
    EXPECT_FALSE(h->GetExplosionHandle().IsNull());
    ASSERT_EQ(probe->damage.size(), 1u);
    EXPECT_EQ(probe->damage[0].m_damageType, 8u);
    EXPECT_EQ(probe->damage[0].m_pInstigator.Get(), nullptr);
    EXPECT_EQ(probe->damage[0].m_pDamager.Get(), h);
    EXPECT_GT(probe->damage[0].m_fDamage, 0.0f);
    EXPECT_LT(probe->damage[0].m_fDamage, 50.0f);
    Hurt(h, 10.0f, 8);
    EXPECT_EQ(listener->Take(), "");
    EXPECT_EQ(h->GetHealth(), 0.0f);

    Tick(h);
    EXPECT_EQ(h->GetHelicopterPhantom()->GetWorld(), nullptr);
    EXPECT_EQ(h->GetCharacterProxy(), nullptr);
    // The effect never ends here (no effect update runs): 10 s, then it is
    // stopped and the helicopter goes.
    for (int i = 0; i < 98; ++i) Tick(h);
    ASSERT_EQ(alive.Get(), h) << "9.9 s after the explosion";
    TFXSequencer* effect = h->GetExplosionHandle().Get();
    Tick(h);
    EXPECT_EQ(alive.Get(), nullptr);
    EXPECT_NE(effect->flags & kSeqFlag_Stopped, 0u);

    TestHelicopter* plain = Heli(2, {20, 20, 0}, true);
    ASSERT_NE(plain, nullptr);
    SafePtr<Entity> other(plain);
    plain->Explode();
    Tick(plain);
    EXPECT_EQ(other.Get(), nullptr);
}

// Engines at both frames, attached; the dust effect sits on ground within
// 10 below and stops without it.
TEST_F(HelicopterTest, EngineAndGroundEffects) {
    test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
    TestHelicopter* h = Heli(1, {0, 5, 0}, false, [](test::AttributePacketBuilder& b) {
        b.Command(4, test::GuidBytes(test::EffectGuid(3)).data(), 16)
            .Text(5, "r_handTAG").Text(6, "l_handTAG")
            .Command(7, test::GuidBytes(test::EffectGuid(4)).data(), 16);
    });
    ASSERT_NE(h, nullptr);
    FrameQuery right = 0, left = 0;
    h->QueryFrame(right, "r_handTAG");
    h->QueryFrame(left, "l_handTAG");
    Pyra::GetByNameCalls().clear();
    Tick(h);
    const std::vector<Pyra::ByNameCall> calls = Pyra::GetByNameCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_STREQ(calls[0].name, "trail");
    EXPECT_EQ(calls[0].owner, h);
    EXPECT_EQ(calls[0].attachIndex, int32_t(right >> Entity::FRAMEQUERY_INDEX_SHIFT));
    EXPECT_EQ(calls[1].attachIndex, int32_t(left >> Entity::FRAMEQUERY_INDEX_SHIFT));
    EXPECT_STREQ(calls[2].name, "puff");
    EXPECT_EQ(calls[2].owner, nullptr);
    EXPECT_NEAR(calls[2].pos[1], 0.0f, 1e-3f);
    // Running effects are moved, not made again.
    Pyra::GetByNameCalls().clear();
    Tick(h);
    EXPECT_TRUE(Pyra::GetByNameCalls().empty());
    ASSERT_FALSE(h->GetGroundHandle().IsNull());
    TFXSequencer* dust = h->GetGroundHandle().Get();
    EXPECT_EQ(dust->flags & kSeqFlag_Stopped, 0u);
    // Ground 12 below: out of reach, the dust stops.
    h->SetPosition({0, 12, 0});
    Tick(h);
    EXPECT_NE(dust->flags & kSeqFlag_Stopped, 0u);

    // Over a slope rising 2 in 1 (normal y 0.447) within reach: no dust.
    auto* mesh = new ZuStorageMeshShape();
    for (const PhysicsKit::Vector4& v : {test::Point(45, -5, -5), test::Point(55, 15, -5), test::Point(55, 15, 5),
                                         test::Point(45, -5, 5)})
        mesh->AddVertex(v);
    mesh->AddTriangle(0, 1, 2);
    mesh->AddTriangle(0, 2, 3);
    auto* tree = new PhysicsKit::BvTreeShape(mesh);
    mesh->RemoveReference();
    test::AddBody(*world, tree, test::Point(0, 0, 0), PhysicsKit::MOTION_FIXED, CollisionFilter::MakeFilterInfo(1, 0, 0));
    tree->RemoveReference();
    TestHelicopter* steep = Heli(2, {50, 8, 0}, false, [](test::AttributePacketBuilder& b) {
        b.Command(7, test::GuidBytes(test::EffectGuid(4)).data(), 16);
    });
    ASSERT_NE(steep, nullptr);
    Pyra::GetByNameCalls().clear();
    Tick(steep);
    EXPECT_TRUE(Pyra::GetByNameCalls().empty());
    EXPECT_TRUE(steep->GetGroundHandle().IsNull());
}

// With thrust of length 1 along its acceleration the body leans by the
// full 30 degrees into it; no thrust and no acceleration stay level, and so
// do a tilt range of 0 and a step of no time.
TEST_F(HelicopterTest, TiltLeansIntoThrustAndStaysLevelOtherwise) {
    const auto lean = [](Helicopter* h) {
        const QvV3d up = h->GetMatrix()->up;
        return std::acos(std::fmin(up.y / QvV3dLengthOf(up), 1.0f)) * 180.0f / 3.14159265f;
    };
    TestHelicopter* h = Heli(1, {0, 20, 0});
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 5; ++i) Tick(h);
    EXPECT_NEAR(lean(h), 0.0f, 1e-3f);
    *h->GetFlightInput() = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 60; ++i) Tick(h);
    EXPECT_NEAR(lean(h), 30.0f, 0.01f);
    EXPECT_GT(h->GetMatrix()->up.x, 0.0f) << "into the thrust";
    EXPECT_NEAR(h->GetFlightMatrix().up.y, 1.0f, 1e-5f) << "the flight matrix stays level";
    EXPECT_FLOAT_EQ(h->GetMatrix()->pos.x, h->GetFlightMatrix().pos.x);
    h->ResetMotion();
    EXPECT_EQ(QvV3dLengthOf(h->GetTilt()), 0.0f);

    TestHelicopter* flat = Heli(2, {30, 20, 0}, false, [](test::AttributePacketBuilder& b) {
        b.F32(13, 0.5f).F32(14, 0.5f);
    });
    ASSERT_NE(flat, nullptr);
    *flat->GetFlightInput() = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 20; ++i) Tick(flat);
    EXPECT_NEAR(lean(flat), 0.0f, 1e-3f) << "full tilt equal to tilt start";

    TestHelicopter* still = Heli(3, {-30, 20, 0});
    ASSERT_NE(still, nullptr);
    *still->GetFlightInput() = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) Tick(still, 0.0f);
    EXPECT_NEAR(lean(still), 0.0f, 1e-3f) << "no time step";
}

// With the entity's debug-display flag: a red acceleration arrow, a green
// velocity arrow and the phantom in red (Final draws nothing).
TEST_F(HelicopterTest, DebugArrowsOnRender) {
    TestHelicopter* h = Heli(1, {0, 20, 0}, false, [](test::AttributePacketBuilder& b) {
        b.Section("CAttributeHandler").U32(0, 1);
    });
    ASSERT_NE(h, nullptr);
    *h->GetFlightInput() = {0.0f, 0.0f, 1.0f, 0.0f};
    Tick(h);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDoRender, uintptr_t{0}), h);
    std::vector<const DebugDrawRecord*> arrows;
    for (const DebugDrawRecord& r : GetDebugDrawRecords())
        if (r.shape == DebugDrawKind::Arrow) arrows.push_back(&r);
    ASSERT_EQ(arrows.size(), test::kDevelopmentTools ? 2u : 0u);
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    EXPECT_EQ(arrows[0]->red, 255);
    EXPECT_FLOAT_EQ(arrows[0]->to.z, h->GetFlightMatrix().pos.z + h->GetAcceleration().z * 3.0f);
    EXPECT_EQ(arrows[1]->green, 255);
    EXPECT_FLOAT_EQ(arrows[1]->to.z, h->GetFlightMatrix().pos.z + h->GetFlightVelocity().z * 0.75f);
    EXPECT_GT(GetDebugDrawRecords().size(), 2u) << "the phantom's shape";
}

}  // namespace
