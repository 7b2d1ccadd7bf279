// The remote gadget as an item, its launch, damage and explosion, its
// machine's pad reading, the engine-sound mix, and a whole flight: a player
// uses it, flies it on the virtual pad into a wall, lets it go, and it
// lands and can be picked up again.
#include "modules/whirlet/whirlet.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "modules/item/itemutil.h"
#include "modules/whirlet/whirletsm.h"
#include "platform/physics/kitshape.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "tests/modules/whirlet/whirletfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tools/streamwriter/ismwriter.h"
#include "tests/support/resourceload.h"

namespace {

using test::AssertTexts;
using test::WhirletTest;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::WhirletSM;

TEST_F(WhirletTest, ReadsItsCommandsOverItsDefaults) {
    Whirlet* plain = MakeWhirlet(1, {0.0f, 0.2f, 0.0f});
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->GetHealth(), 25.0f);
    EXPECT_FLOAT_EQ(plain->GetCameraParams().fieldOfView, 75.0f);
    EXPECT_EQ(plain->GetOutOfRangeTime(), 1000u);
    EXPECT_FLOAT_EQ(plain->GetAirVehicle().GetMaxHorizontalSpeed(), 4.0f);
    FrameQuery rotor = 0xFFFFFFFFu;
    plain->QueryFrame(rotor, "rotorTAG");
    EXPECT_EQ(plain->GetEffectFrame(), rotor);  // the rotor locator resolved
    EXPECT_EQ(plain->GetFlags() & Whirlet::kKindFlags, Whirlet::kKindFlags);
    EXPECT_TRUE(plain->TestWhirletFlag(Whirlet::FLAG_ISITEM));
    EXPECT_TRUE(plain->CanBePickedUp());
    EXPECT_EQ(Base::QueryInterface<Whirlet>(plain, Whirlet::s_classId), plain);

    Whirlet* set = MakeWhirlet(2, {0.0f, 0.2f, 2.0f}, [](test::AttributePacketBuilder& b) {
        b.F32(Whirlet::CMD_Health, 40.0f).U32(Whirlet::CMD_OutOfRangeTime, 2500).F32(18, 60.0f).F32(12, 3.0f);
        b.Text(Whirlet::CMD_EffectFrame, "noSuchFrame").F32(40, 1.0f);
    });
    ASSERT_NE(set, nullptr);
    EXPECT_FLOAT_EQ(set->GetHealth(), 40.0f);
    EXPECT_FLOAT_EQ(set->GetMaxHealth(), 40.0f);
    EXPECT_EQ(set->GetOutOfRangeTime(), 2500u);
    EXPECT_FLOAT_EQ(set->GetCameraParams().fieldOfView, 60.0f);
    EXPECT_FLOAT_EQ(set->GetCameraParams().distance, 3.0f);
}

TEST_F(WhirletTest, UseLaunchesOnceAndOnlyAnItem) {
    Player* owner = MakePlayer(1);
    Whirlet* w = MakeWhirlet(1, {3.0f, 0.2f, 0.0f});
    ASSERT_TRUE(owner != nullptr && w != nullptr);
    ASSERT_TRUE(w->PickUp(owner, false));
    Use(w);
    StateMachine* root = w->GetStateMachineTree().GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetClassID(), WhirletSM::kClassID);
    EXPECT_EQ(State(w), "init");
    EXPECT_FALSE(w->TestWhirletFlag(Whirlet::FLAG_ISITEM));
    EXPECT_FALSE(w->CanBePickedUp());
    EXPECT_EQ(w->GetLastUseTime(), GetGameTimeMs());
    // The launch took the owner's pose.
    EXPECT_FLOAT_EQ(w->GetFlightMatrix().pos.x, owner->GetPosition().x);

    test::RecordingAssertHandler asserts;
    w->Use(0);
    EXPECT_EQ(w->GetStateMachineTree().GetRoot(), root);
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"!m_smTree.GetRoot()"}));
    // Damage in "init" does not cut the launch short: only the animation's end leads on.
    Damage(w, 100.0f);
    EXPECT_TRUE(w->IsDestroyed());
    TickWhirlet(w);
    EXPECT_TRUE(State(w) == "init" || State(w) == "");
}

TEST_F(WhirletTest, DamageExplodesOnceAndTheGadgetGoesWithItsEffect) {
    Player* owner = nullptr;
    Whirlet* w = Launched(owner);
    ASSERT_NE(w, nullptr);
    Damage(w, 10.0f);
    EXPECT_FLOAT_EQ(w->GetHealth(), 15.0f);
    EXPECT_FALSE(w->IsDestroyed());
    Damage(w, 15.0f);  // exactly what is left
    EXPECT_TRUE(w->IsDestroyed());
    EXPECT_TRUE(w->TestWhirletFlag(Whirlet::FLAG_EXPLODED));
    EXPECT_FALSE(w->HasOwner());  // the owner let it go
    Damage(w, 5.0f);
    EXPECT_FLOAT_EQ(w->GetHealth(), 0.0f);
    EXPECT_FALSE(w->CanBePickedUp());
    // No explosion effect: it marks itself for deletion on the next tick,
    // its machine having left for "exit".
    TickWhirlet(w);
    EXPECT_TRUE(IsMarkedForDeletion(*w));
    EXPECT_EQ(w->GetFlightPhantom()->GetWorld(), nullptr);
    // Exploded, it never launches again (it may have landed as an item
    // first: the machine lands before it looks at the damage).
    w->GetStateMachineTree().RemoveRoot();
    w->Use(0);
    EXPECT_EQ(w->GetStateMachineTree().GetRoot(), nullptr);
    gadgets.clear();
}

TEST_F(WhirletTest, ALaunchWithoutAnOwnerEndsAtOnce) {
    Whirlet* w = MakeWhirlet(1, {3.0f, 0.2f, 0.0f});
    ASSERT_NE(w, nullptr);
    test::RecordingAssertHandler asserts;
    w->Use(0);
    EXPECT_EQ(w->GetStateMachineTree().GetRoot(), nullptr);
    EXPECT_EQ(AssertTexts(asserts),
              test::Reported({"m_pWhirlet->GetOwner()", "m_pWhirlet->GetOwner()", "m_smTree.GetRoot()"}));
    EXPECT_TRUE(w->TestWhirletFlag(Whirlet::FLAG_ISITEM));
    EXPECT_TRUE(w->CanBePickedUp());
    EXPECT_TRUE(w->IsPhantomInWorld());
}

TEST_F(WhirletTest, OwnerQueriesWithAndWithoutAnOwner) {
    Player* owner = nullptr;
    Whirlet* w = Launched(owner);
    ASSERT_NE(w, nullptr);
    owner->SetPosition({0.0f, 0.0f, 0.0f});
    w->SetPosition({30.0f, 0.0f, 40.0f});
    EXPECT_FLOAT_EQ(w->GetDistanceToOwner(), 50.0f);
    EXPECT_FALSE(w->IsOutOfRange());  // exactly at the range of 50
    w->SetPosition({30.0f, 0.0f, 41.0f});
    EXPECT_TRUE(w->IsOutOfRange());
    EXPECT_FLOAT_EQ(w->GetFlightMatrix().pos.z, 41.0f);
    w->Deactivate();
    EXPECT_TRUE(w->IsOutOfRange());
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(w->GetDistanceToOwner(), 0.0f);
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"m_pOwner"}));
}

// The stick banks the gadget; released, with nothing accelerating it, the
// tilt decays until it is below where tilting starts. A marked gadget draws
// its two arrows on every render.
TEST_F(WhirletTest, BanksWithTheStickAndLevelsOutHovering) {
    Player* owner = nullptr;
    Whirlet* w = Launched(owner, {0.0f, 0.0f, -6.0f},
                          [](test::AttributePacketBuilder& b) { b.Section("CAttributeHandler").U32(0, 1); });
    ASSERT_NE(w, nullptr);
    w->SetPosition({2.0f, 1.0f, 0.0f});
    platform::input::PadState right;
    right.thumbLX = 32767;
    ASSERT_TRUE(platform::input::SetPadState(0, right));
    for (int i = 0; i < 30; ++i) TickWhirlet(w);
    EXPECT_LT(w->GetMatrix()->up.y, 0.99f);
    EXPECT_NEAR(w->GetFlightMatrix().up.y, 1.0f, 1e-4f);

    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
    std::vector<std::vector<uint8_t>> arrows;
    for (const DebugDrawRecord& r : GetDebugDrawRecords())
        if (r.shape == DebugDrawKind::Arrow) arrows.push_back({r.red, r.green, r.blue});
    EXPECT_EQ(arrows, (test::kDevelopmentTools ? std::vector<std::vector<uint8_t>>{{255, 0, 0}, {0, 255, 0}}
                                               : std::vector<std::vector<uint8_t>>{}))
        << "Final draws no debug shapes";
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);

    ASSERT_TRUE(platform::input::SetPadState(0, platform::input::PadState{}));
    for (int i = 0; i < 400; ++i) TickWhirlet(w);
    EXPECT_LT(QvV3dLengthOf(w->GetInputTilt()), 0.001f);
    EXPECT_FLOAT_EQ(w->GetMatrix()->up.y, 1.0f);
}

const Guid kSpark(1, 2, 3, 4);

// The table's one effect, by name.
bool FindSpark(const Guid& guid, VFXGuid* pName) {
    if (guid != kSpark) return false;
    *pName = VFXName::FromText("rotor_spark");
    return true;
}

// Rotor effects: no owner, no frame.
size_t RotorEffects() {
    size_t n = 0;
    for (const Pyra::ByNameCall& call : Pyra::GetByNameCalls()) n += std::string_view(call.name) == "rotor_spark";
    return n;
}

// In the corner of two walls the rotor box touches both: one
// "ammo_default" effect per contact (a surface without a material counts
// as material 1) and the flag once; clear of everything the flag drops on
// the same step and nothing is sprayed.
TEST_F(WhirletTest, RotorContactsSprayAnImpactEffectEach) {
    const Pyra::InitFinder previous = Pyra::SetInitFinder(FindSpark);
    ImpactSurfaceMatrix impacts(&smHeap);
    test::IsmTable table;
    table.impactKeys = {CommonHash("ammo_default")};
    table.surfaceKeys = {1};
    table.cells = {0};
    table.effects = {kSpark};
    const std::vector<uint8_t> image = test::IsmImage(table);
    void* loaded = test::LoadResource(impacts, image, "impacts", "ISM");
    ASSERT_NE(loaded, nullptr);
    // Faces at z = 3.95 and x = 2.95.
    auto* wall = new PhysicsKit::BoxShape({5.0f, 5.0f, 0.5f, 0.0f}, 0.05f);
    test::AddBody(*world, wall, test::Point(0, 0, 4.5f), PhysicsKit::MOTION_FIXED,
                  CollisionFilter::MakeFilterInfo(1, 0, 0));
    auto* side = new PhysicsKit::BoxShape({0.5f, 5.0f, 5.0f, 0.0f}, 0.05f);
    test::AddBody(*world, side, test::Point(3.5f, 0, 0), PhysicsKit::MOTION_FIXED,
                  CollisionFilter::MakeFilterInfo(1, 0, 0));
    wall->RemoveReference();
    side->RemoveReference();
    Player* owner = nullptr;
    Whirlet* w = Launched(owner, {0.0f, 0.0f, -6.0f});
    ASSERT_NE(w, nullptr);
    w->SetPosition({2.78f, 1.5f, 3.78f});
    TickWhirlet(w);
    TickWhirlet(w);
    size_t before = RotorEffects();
    TickWhirlet(w);
    EXPECT_TRUE(w->TestWhirletFlag(Whirlet::FLAG_ROTORCONTACT));
    EXPECT_EQ(RotorEffects() - before, 2u);
    w->SetPosition({2.0f, 3.0f, -2.0f});
    before = RotorEffects();
    TickWhirlet(w);
    EXPECT_FALSE(w->TestWhirletFlag(Whirlet::FLAG_ROTORCONTACT));
    EXPECT_EQ(RotorEffects(), before);
    EXPECT_TRUE(impacts.Unload("ISM", loaded));
    Pyra::SetInitFinder(previous);
}

TEST(WhirletSMTest, StickInputRescalesPastTheDeadZone) {
    struct Case {
        float axis, deadZone, expected;
    };
    const Case cases[] = {
        {0.2f, 0.25f, 0.0f},          // inside: exactly 0
        {0.25f, 0.25f, 0.0f},         // on the edge: still inside
        {0.26f, 0.25f, -0.01f / 0.75f},  // just past: near 0, negated
        {1.0f, 0.25f, -1.0f},         // full deflection
        {-1.0f, 0.25f, 1.0f},
        {-0.625f, 0.25f, 0.5f},
        {0.5f, 0.0f, -0.5f},
        {1.0f, 1.0f, 0.0f},           // no travel left: 0, not a division by 0
        {1.5f, 1.2f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WhirletSM::StickInput(c.axis, c.deadZone), c.expected, 1e-6f) << c.axis << " " << c.deadZone;
}

TEST(WhirletSoundMixTest, LevelsAndPitchFollowTheMotion) {
    QvMatrix frame{};
    frame.right = {1.0f, 0.0f, 0.0f};
    frame.up = {0.0f, 1.0f, 0.0f};
    frame.at = {0.0f, 0.0f, 1.0f};
    const float maxSpeed = 5.0f, maxHorizontal = 4.0f;
    struct Case {
        const char* what;
        QvV3d v;
        bool contact;
        float maxSpeed;
        WhirletSoundMix expected;
    };
    const Case cases[] = {
        {"at rest", {0, 0, 0}, false, maxSpeed, {2500.0f / 4096, {25000.0f / 32767, 10000.0f / 32767, 0.0f, 0.0f}}},
        {"sideways at 20%", {0.8f, 0, 0}, false, maxSpeed,
         {(2500.0f + 2500.0f * 0.16f) / 4096,
          {(25000.0f - 12500.0f * 0.16f) / 32767, 10000.0f / 32767, 10000.0f / 32767, 0.0f}}},
        {"forward at full", {0, 0, 4.0f}, false, maxSpeed,
         {(2500.0f + 2500.0f * 0.8f) / 4096,
          {(25000.0f - 12500.0f * 0.8f) / 32767, 25000.0f / 32767, 0.0f, 0.0f}}},
        // A scraping rotor cuts the load below 0: rest pitch, the scrape on.
        {"scraping", {0, 0, 2.0f}, true, maxSpeed,
         {2500.0f / 4096, {25000.0f / 32767, (10000.0f + 15000.0f * 0.375f) / 32767, 0.0f, 1.0f}}},
        // No maximum speed: no load rather than NaN.
        {"no maximum", {0, 0, 2.0f}, false, 0.0f,
         {2500.0f / 4096, {25000.0f / 32767, (10000.0f + 15000.0f * 0.375f) / 32767, 0.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        const WhirletSoundMix mix = Whirlet::MixSounds(c.v, frame, c.contact, c.maxSpeed, maxHorizontal);
        EXPECT_NEAR(mix.pitch, c.expected.pitch, 1e-6f) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(mix.level[i], c.expected.level[i], 1e-6f) << c.what << " " << i;
    }
    // Nothing to divide by at all: still finite.
    const WhirletSoundMix none = Whirlet::MixSounds({1.0f, 0, 1.0f}, frame, false, 0.0f, 0.0f);
    for (float level : none.level) EXPECT_TRUE(std::isfinite(level));
}

// The whole flight on the virtual pad: up, forward into a wall (impact
// damage, rotor contacts), let go, down, landed and collectable again.
TEST_F(WhirletTest, FliesOnThePadIntoAWallThenLandsWhenLetGo) {
    auto* box = new PhysicsKit::BoxShape({5.0f, 5.0f, 0.5f, 0.0f}, 0.05f);
    test::AddBody(*world, box, test::Point(0, 0, 4.5f), PhysicsKit::MOTION_FIXED,
                  CollisionFilter::MakeFilterInfo(1, 0, 0));
    box->RemoveReference();
    Player* owner = nullptr;
    Whirlet* w = Launched(owner, {0.0f, 0.0f, -6.0f});
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->GetFlightPhantom(), nullptr);
    EXPECT_NE(w->GetFlightPhantom()->GetWorld(), nullptr);
    // Out of the owner's hands (the test's launch animation has no motion).
    w->SetPosition({2.0f, 0.5f, 0.0f});
    // Hovering with no input, it holds its height.
    for (int i = 0; i < 5; ++i) TickWhirlet(w);
    const float startY = w->GetFlightMatrix().pos.y;
    for (int i = 0; i < 10; ++i) TickWhirlet(w);
    EXPECT_NEAR(w->GetFlightMatrix().pos.y, startY, 1e-3f);

    // Climb (logical button 13, the A button) for a second.
    platform::input::PadState climb;
    climb.analog[platform::input::kAnalogA] = 255;
    ASSERT_TRUE(platform::input::SetPadState(0, climb));
    for (int i = 0; i < 30; ++i) TickWhirlet(w);
    EXPECT_GT(w->GetFlightMatrix().pos.y, startY + 1.0f);
    EXPECT_GT(w->GetAirVehicle().GetVelocity().y, 0.0f);
    EXPECT_FALSE(w->TestWhirletFlag(Whirlet::FLAG_ROTORCONTACT));  // nothing near the rotor yet

    // Full stick forward into the wall at z = 4: impacts cost health in
    // proportion to their speed.
    platform::input::PadState forward;
    forward.thumbLY = 32767;
    ASSERT_TRUE(platform::input::SetPadState(0, forward));
    bool scraped = false;
    float charged = 0.0f;
    for (int i = 0; i < 90; ++i) {
        const float before = w->GetHealth();
        TickWhirlet(w);
        const float impact = w->GetAirVehicle().GetImpactSpeed();
        if (impact >= 0.0f) {
            EXPECT_NEAR(before - w->GetHealth(), impact / w->GetAirVehicle().GetMaxSpeed() * 2.0f, 1e-4f);
            charged += before - w->GetHealth();
        }
        scraped = scraped || w->TestWhirletFlag(Whirlet::FLAG_ROTORCONTACT);
    }
    EXPECT_EQ(State(w), "flying");
    EXPECT_GT(charged, 0.0f);
    EXPECT_TRUE(scraped);
    EXPECT_LT(w->GetFlightMatrix().pos.z, 4.0f);
    EXPECT_GT(w->GetFlightMatrix().pos.z, 3.0f);
    // Banked towards the stick while the flight frame stays level.
    EXPECT_NEAR(w->GetFlightMatrix().up.y, 1.0f, 1e-4f);
    EXPECT_LT(w->GetMatrix()->up.y, 0.99f);

    // Let go: it leaves its owner, sinks and lands on the floor.
    ASSERT_TRUE(platform::input::SetPadState(0, platform::input::PadState{}));
    w->Deactivate();
    EXPECT_FALSE(w->HasOwner());
    TickWhirlet(w);
    EXPECT_EQ(State(w), "disengage");
    for (int i = 0; i < 300 && w->GetStateMachineTree().GetRoot() != nullptr; ++i) TickWhirlet(w);
    EXPECT_EQ(w->GetStateMachineTree().GetRoot(), nullptr);
    EXPECT_LT(w->GetPosition().y, 0.5f);
    EXPECT_TRUE(w->TestWhirletFlag(Whirlet::FLAG_ISITEM));
    EXPECT_EQ(w->GetFlightPhantom()->GetWorld(), nullptr);
    EXPECT_TRUE(w->IsPhantomInWorld());
    EXPECT_TRUE(w->CanBePickedUp());
    EXPECT_TRUE(w->PickUp(owner, false));
}

}  // namespace
