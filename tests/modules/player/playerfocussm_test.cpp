// Focus: the toggle and its refusals, the meter both ways, the multiplayer
// charge with its blink and upgrade, free focus's clamped pitch and camera
// (default, spawned-from-nothing fallback), and the locked machine's clamped
// offsets, focus points on the HUD and its flags.
#include "modules/player/focus/playerfocussm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "modules/camera/focuscamera.h"
#include "modules/focus/ifocusobject.h"
#include "modules/hud/debughud.h"
#include "modules/player/focus/playerfocusstatussm.h"
#include "system/localplayercount.h"
#include "tests/modules/player/playerfixture.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using test::PlayerFixture;
using TOVU::StateMachineSys::PlayerFocusLockedSM;
using TOVU::StateMachineSys::PlayerFocusSM;
using TOVU::StateMachineSys::PlayerFocusStatusSM;

// An entity the player can focus on, with three focus points.
class FocusTarget : public Entity {
public:
    // Init ties the focus object to this entity and to Points, the callback that supplies the
    // focus points when they are asked for.
    explicit FocusTarget(const AttributePacket* pPacket) : Entity(pPacket) { m_focus.Init(this, &Points); }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        // The class id is compared by its text, not its address. Any other id goes on to Entity,
        // so the interfaces of the base still answer.
        if (std::strcmp(classId, IFocusObject::s_classId) == 0) {
            *ppInterface = &m_focus;
            return true;
        }
        return Entity::QueryInterface(classId, ppInterface);
    }
    // Writes no more than maxPoints entries and returns how many it wrote. With room for three or
    // more they are (0,1,2), (1,1,2) and (2,1,2); the differing x lets a test tell which point it
    // reads.
    static uint32_t Points(QvV3d* pPoints, uint32_t maxPoints) {
        const uint32_t n = maxPoints < 3 ? maxPoints : 3;
        for (uint32_t i = 0; i < n; ++i) pPoints[i] = {float(i), 1.0f, 2.0f};
        return n;
    }

private:
    IFocusObject m_focus;
};

// Drives focus through pad 0 and whole ticks where it can, and sets the meter directly where
// waiting would take too long: at 0.0385 a second a full meter lasts about 26 seconds.
class PlayerFocusTest : public PlayerFixture {
protected:
    // The player count and the upgrade query are static, so they outlive the fixture. Left set,
    // they would turn on the multiplayer charge or its faster rate in later tests.
    void TearDown() override {
        LocalPlayerCount::Reset();
        PlayerFocusStatusSM::SetUpgradeQuery(nullptr);
        PlayerFixture::TearDown();
    }
    // X (logical button 10) and the right stick from the next tick.
    static void FocusPad(bool press, int16_t rx = 0, int16_t ry = 0) {
        // Each call sends a fresh pad state, so a stick argument left out centres that stick again
        // instead of keeping its last position.
        platform::input::PadState state;
        state.analog[platform::input::kAnalogX] = press ? 255 : 0;
        state.thumbRX = rx;
        state.thumbRY = ry;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }
    // A press and release of X over two ticks.
    void ToggleFocus() {
        // The press takes effect in the first tick and the second sees the release, so the next
        // call counts as a new press. Both ticks also move the meter and the charge, which is why
        // tests read the meter after this call.
        FocusPad(true);
        TickAll();
        FocusPad(false);
        TickAll();
    }
    FocusTarget* MakeFocusTarget() {
        CClassFactory::Register("FocusTarget", CreateFromPacket<FocusTarget>, sizeof(FocusTarget));
        test::AttributePacketBuilder b;
        b.Create("FocusTarget").Instance(Guid(0xF, 0, 0, 1)).CreationFlags(1);
        Create(b);
        return Find<FocusTarget>(Guid(0xF, 0, 0, 1));
    }
    // Focus from the next tick until the charge is full; the updates it took.
    int UpdatesToFullCharge(Player* p) {
        FocusPad(true);
        TickAll();
        FocusPad(false);
        int updates = 0;
        // The tick with the press is not counted. The cap of 200 updates, about 6.7 seconds, ends
        // the loop if the charge stalls, and the caller's time check then fails.
        while (p->GetFocusShotStatus()->charge < 1.0f && updates < 200) {
            TickAll();
            ++updates;
        }
        return updates;
    }
    Player* ArmedPlayer() {
        Player* p = MakePlayer(1);
        if (p == nullptr) return nullptr;
        Gun* gun = MakeGun(1, 1, 10, 20, false, p);
        if (gun == nullptr) return nullptr;
        p->SetActiveItem(gun);
        // Focus is refused while the gun is being drawn, so the player is handed over only after
        // 20 ticks.
        Ticks(20);
        return p;
    }
};

TEST_F(PlayerFocusTest, TheButtonEntersFocusOnlyWithAGunAndAMeterAndAnEmptyMeterLeaves) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    TickAll();
    ToggleFocus();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS)) << "no gun";
    Gun* gun = MakeGun(1, 1, 10, 20, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    Ticks(20);  // the draw, which holds focus off while it runs
    PlayerFocusShotStatus* status = p->GetFocusShotStatus();
    status->meter = 0.0f;
    ToggleFocus();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS)) << "empty meter";
    // Resting refills it at 0.0385 a second.
    status->meter = 0.5f;
    TickAll();
    // One tick at rest adds 0.0385 / 30, about 0.00128.
    EXPECT_NEAR(status->meter - 0.5f, 0.0385f * kFrame, 1e-6f);
    // Set again so that the drain below starts well away from both ends of the meter.
    status->meter = 0.5f;
    ToggleFocus();
    ASSERT_TRUE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS));
    EXPECT_EQ(LowerBodyState(p), "focus");
    EXPECT_EQ(status->indicator, 1u);
    const float before = status->meter;
    TickAll();
    EXPECT_NEAR(before - status->meter, 0.0385f * kFrame, 1e-6f);
    EXPECT_EQ(status->charge, 0.0f) << "no charge outside a multiplayer game";
    // Half of what one tick drains, so the next update would pass zero; the meter must stop at
    // exactly 0 instead of going negative.
    status->meter = 0.0385f * kFrame * 0.5f;
    TickAll();
    EXPECT_EQ(status->meter, 0.0f);
    EXPECT_EQ(status->indicator, 0u);
    // The update that empties the meter only turns the indicator off. The focus flag goes one
    // update later, hence this extra tick before the check.
    TickAll();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS)) << "left on the next update";
    // The lower body gets two more ticks to return to idle and drop the focus machine.
    Ticks(2);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_EQ(FindMachine(p, PlayerFocusSM::kClassID), nullptr);
    // A second press while focusing leaves too, and permission 32 disables it.
    status->meter = 1.0f;
    ToggleFocus();
    ASSERT_TRUE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS));
    ToggleFocus();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS));
    *p->GetLogicalInfo() &= ~uint32_t{PlayerFocusStatusSM::LOGICAL_FOCUS};
    TickAll();
    ToggleFocus();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS)) << "not allowed";
}

TEST_F(PlayerFocusTest, InMultiplayerTheChargeFillsInAbout26SecondsBlinksAndMarksTheShot) {
    // The charge runs only in a multiplayer game. The count alone decides that here, as just one
    // player is made.
    LocalPlayerCount::SetCount(2);
    Player* p = ArmedPlayer();
    ASSERT_NE(p, nullptr);
    PlayerFocusShotStatus* status = p->GetFocusShotStatus();
    // 1 / 0.385 is about 2.6 seconds, or 78 updates; two frames of slack cover the uncounted press
    // tick and rounding.
    EXPECT_NEAR(UpdatesToFullCharge(p) * kFrame, 1.0f / 0.385f, 2 * kFrame);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerFocusStatusSM::STATE_FLAG_FOCUS_CHARGED));
    std::string blink;
    // The first pass is count 2, so counts 2 to 8 give seven lit updates, 9 to 12 four dark ones,
    // and the restart from 0 the last three lit ones.
    for (int i = 0; i < 14; ++i) {
        TickAll();
        blink += status->indicator != 0 ? '1' : '0';
    }
    // The full count reached 1 on the filling update; 9-12 blink, then 0.
    EXPECT_EQ(blink, "11111110000111");
    // A shot zeroes the charge; the next update clears the mark.
    p->UseActiveItem();
    EXPECT_EQ(status->charge, 0.0f);
    // The same update that drops the mark already starts the next charge, so the charge is above
    // zero again.
    TickAll();
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusStatusSM::STATE_FLAG_FOCUS_CHARGED));
    EXPECT_GT(status->charge, 0.0f);
    // Leaving focus zeroes it too.
    ToggleFocus();
    EXPECT_EQ(status->charge, 0.0f);
}

TEST_F(PlayerFocusTest, TheFocusChargeUpgradeFillsItInAbout22Seconds) {
    LocalPlayerCount::SetCount(2);
    // Answers yes only for player 0 and this one upgrade, so asking with another index or upgrade
    // would leave the slower rate and fail the time check.
    PlayerFocusStatusSM::SetUpgradeQuery(
        +[](int32_t player, uint32_t which) { return player == 0 && which == PlayerFocusStatusSM::kFocusChargeUpgrade; });
    Player* p = ArmedPlayer();
    ASSERT_NE(p, nullptr);
    // 1 / 0.462 is about 2.16 seconds, or 65 updates. That is 0.43 seconds less than without the
    // upgrade, far more than the slack of two frames.
    EXPECT_NEAR(UpdatesToFullCharge(p) * kFrame, 1.0f / (0.385f * 1.2f), 2 * kFrame);
}

TEST_F(PlayerFocusTest, FreeFocusTurnsByTheStickKeepsThePitchInItsLimitAndShowsTheDefaultCamera) {
    Player* p = ArmedPlayer();
    ASSERT_NE(p, nullptr);
    ToggleFocus();
    auto* focus = static_cast<PlayerFocusSM*>(FindMachine(p, PlayerFocusSM::kClassID));
    ASSERT_NE(focus, nullptr);
    auto* info = dynamic_cast<FocusCameraInfo*>(focus->GetFocusCameraInfo());
    ASSERT_NE(info, nullptr) << "a null GUID gives the default camera";
    EXPECT_EQ(info->GetSettings()->m_playerOwner.Get(), static_cast<Sentient*>(p));
    const float limit = p->GetSettings()->GetFocusAngleC();
    for (int16_t ry : {int16_t(32767), int16_t(-32767)}) {
        FocusPad(false, 0, ry);
        // Three seconds of full stick carry the pitch to its limit, on the second pass all the way
        // from the opposite one. Being clamped, it equals the limit exactly.
        Ticks(90);
        EXPECT_FLOAT_EQ(std::fabs(focus->GetPitch()), limit);
        EXPECT_EQ(focus->GetPitch() > 0.0f, ry < 0) << "the pad's up reads negative";
        // The aim point: 30 m along the facing turned about the right axis
        // (a positive turn takes at toward down), 1.6 m up.
        QvV3d aim{0, 0, 0};
        p->GetAimPoint(aim);
        const QvV3d pos = p->GetPosition();
        // A pitch of 0.1 radians, for example, puts the aim point at 1.6 - 3.0, about 1.4 m below
        // the player's position.
        EXPECT_NEAR(aim.y - pos.y, 1.6f - 30.0f * std::sin(focus->GetPitch()), 1e-3f);
    }
    // The right stick turns him.
    const QvV3d at = p->GetAt();
    FocusPad(false, 32767, 0);
    Ticks(3);
    const QvV3d turned = p->GetAt();
    EXPECT_GT(std::fabs(turned.x - at.x) + std::fabs(turned.z - at.z), 0.01f);
    FocusPad(false);
    ToggleFocus();
    Ticks(2);
    EXPECT_EQ(FindMachine(p, PlayerFocusSM::kClassID), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS));
}

TEST_F(PlayerFocusTest, ACameraGuidThatNamesNoEntityFallsBackToTheDefaultWithAReport) {
    // Earlier reports are dropped so that the text found at the end must come from this player.
    reports.writes.clear();
    const std::vector<uint8_t> nowhere = test::GuidBytes(Guid(0xCA, 0, 0, 1));
    Player* p = MakePlayer(1, [&](test::AttributePacketBuilder& b) {
        b.Section("PlayerSettings").Command(PlayerSettings::CMD_FocusCamera, nowhere.data(), 16);
    });
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 10, 20, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    TickAll();
    ToggleFocus();
    auto* focus = static_cast<PlayerFocusSM*>(FindMachine(p, PlayerFocusSM::kClassID));
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(dynamic_cast<FocusCameraInfo*>(focus->GetFocusCameraInfo()), nullptr);
    EXPECT_NE(reports.Text().find("Player: focus camera GUID names no camera; using the default"), std::string::npos);
}

TEST_F(PlayerFocusTest, LockedFocusClampsItsOffsetsWritesTheFocusPointsAndClearsItsFlagsAndHud) {
    // The record checked below belongs to this HUD, and deleting the machine still writes to it,
    // so the HUD has to outlive the machine.
    DebugHUD hud;
    Player* p = ArmedPlayer();
    ASSERT_NE(p, nullptr);
    FocusTarget* target = MakeFocusTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(PlayerFocusLockedSM::IsFocusLocked(p));
    // The flags and the target are set by hand to meet the lock's conditions without going through
    // the pad.
    p->SetStateFlag(PlayerFocusSM::STATE_FLAG_FOCUS);
    p->SetStateFlag(Sentient::STATE_FLAG_TARGETING);
    p->SetTarget(target);
    EXPECT_TRUE(PlayerFocusLockedSM::IsFocusLocked(p));
    // This machine stands outside the player's tree: ticks do not reach it, so it is driven by
    // messages, and the test must delete it. Creating it is enough to set the locked flag.
    auto* locked = MakeMachine<PlayerFocusLockedSM>(p);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS_LOCKED));
    EXPECT_NE(dynamic_cast<FocusLockedCameraInfo*>(locked->GetFocusLockedCameraInfo()), nullptr);
    const QvV3d pos = p->GetPosition();
    p->SetAimPoint({pos.x, pos.y + 1.0f, pos.z + 10.0f});
    for (int16_t stick : {int16_t(32767), int16_t(-32767)}) {
        FocusPad(false, stick, stick);
        // The pads are read without TickAll, so the new stick reaches the controllers while the
        // player's own machines stay still. The devices must update before the controllers that
        // read them.
        input->Update(kFrame);
        controllers->Update();
        // 200 updates of 0.1 seconds make 20 seconds of full stick, enough to reach both limits
        // and, on the second pass, to cross from one side to the other.
        for (int i = 0; i < 200; ++i) locked->HandleMessage(0, 0.1f, 0, PlayerFocusSM::kFocusMsg_Update, nullptr);
        EXPECT_FLOAT_EQ(std::fabs(locked->GetYawOffset()), PlayerFocusLockedSM::kYawLimit);
        EXPECT_FLOAT_EQ(std::fabs(locked->GetPitchOffset()), PlayerFocusLockedSM::kPitchLimit);
        EXPECT_EQ(locked->GetYawOffset() < 0.0f, stick > 0);
    }
    locked->HandleMessage(0, kFrame, 0, PlayerFocusSM::kFocusMsg_Hud, nullptr);
    DebugHUDMultiTargetInfo* record = hud.GetMultiTargetInfo(0);
    EXPECT_EQ(record->active, 1u);
    ASSERT_EQ(record->count, 3u);
    // The third point's x is its index, 2, which shows that the target's own points arrived in
    // order.
    EXPECT_EQ(record->points[2].x, 2.0f);
    p->SetTarget(nullptr);
    locked->HandleMessage(0, kFrame, 0, PlayerFocusSM::kFocusMsg_Hud, nullptr);
    EXPECT_EQ(record->active, 0u);
    EXPECT_EQ(record->count, 0u);
    // The message above already cleared the record, so it is marked active again to show that
    // deleting the machine clears it by itself.
    record->active = 1;
    delete locked;
    EXPECT_EQ(record->active, 0u);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerFocusSM::STATE_FLAG_FOCUS_LOCKED));
    // The test set this flag itself, so it takes it off itself; the machine's end is only checked
    // for the locked flag.
    p->ResetStateFlag(PlayerFocusSM::STATE_FLAG_FOCUS);
}

// In these rows the first argument is the strafe direction, with 0 for standing still, the second
// the weapon class, and the last picks the "_c_" names over the "_s_" ones. Classes 2 and 3 both
// use rifle names.
TEST(PlayerFocusAnims, TheStillStrafeKeepsTheGunUpAndTheRestFollowLockOn) {
    EXPECT_STREQ(PlayerFocusSM::StrafeAnimFor(0, 1, true), "pistol_c_aim_cover_idle");
    EXPECT_STREQ(PlayerFocusSM::StrafeAnimFor(0, 3, true), "rifle_c_aim_cover_idle");
    EXPECT_STREQ(PlayerFocusSM::StrafeAnimFor(0, 2, false), "rifle_s_aim_idle");
    EXPECT_STREQ(PlayerFocusSM::StrafeAnimFor(0, 0, true), "unarmed_c_idle_alert");
    EXPECT_STREQ(PlayerFocusSM::StrafeAnimFor(2, 1, false), "pistol_s_aim_run_forward_right");
}

}  // namespace
