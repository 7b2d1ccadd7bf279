// The player's vehicle machine over the default car on the fixture's floor:
// who may enter, the whole ride (enter, drive, leave), a refused seat, a
// press at speed, and death in the seat.
#include "modules/player/vehicle/playervehiclesm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/vehiclemodels.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/kitcar.h"
#include "tests/support/recording.h"

namespace {

using test::AttributePacketBuilder;
using test::KitCarSpec;
using TOVU::StateMachineSys::PlayerVehicleSM;
using TOVU::StateMachineSys::StateMachine;
namespace cls = VehicleComponentClass;

// The default car on the fixture's character, with a speed a test may set.
class TestCar : public DefaultHaldenCar {
public:
    // The character info is replaced after the base constructor has run, so the car uses the
    // character the fixture supplies.
    explicit TestCar(const AttributePacket* pPacket) : DefaultHaldenCar(pPacket) { m_pChrInfo = test::g_sentientCharacter; }
    // A negative value means no override and gives the real speed. Zero therefore remains usable
    // as a speed, which the test of leaving at rest needs.
    float GetSpeedMph() override { return mph >= 0.0f ? mph : DefaultHaldenCar::GetSpeedMph(); }
    float mph = -1.0f;
};

// Cars are built from packets and players get in by pressing the button, so the tests go through
// the same machine states as a ride in play.
class PlayerVehicleTest : public test::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // TestCar is registered under the default car's own name, so a packet asking for that
        // class builds a TestCar and the lookup in MakeCar finds the right type.
        CClassFactory::Register("DefaultHaldenCar", CreateFromPacket<TestCar>, sizeof(TestCar));
        // The defaults are shared between tests and some tests change the angle, so they are reset
        // before each one.
        DefaultWheeledPlayerDriver::GetDefaultSettings() = PlayerDriverSettings();
        // From everywhere but straight behind.
        DefaultWheeledPlayerDriver::GetDefaultSettings().angle = 1.0f;
    }
    void TearDown() override {
        // The state machines are removed first, while the simulation still exists, and the
        // simulation goes before the base fixture is taken down.
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        sim.reset();
        PlayerFixture::TearDown();
    }

    // Returns null when the car was not created. The position travels inside the packet as a
    // matrix, not as a later move.
    TestCar* MakeCar(uint32_t n, const QvV3d& pos) {
        using S = KitCarSpec;
        AttributePacketBuilder b;
        b.Create("DefaultHaldenCar").Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        // Field numbers belong to their section: index 0 is a different setting in steering,
        // transmission and wheels.
        b.Section(cls::kSteering).F32(0, S::kMaxSteeringAngle * 45.0f).U32(1, 1).U32(2, 0)
            .Section(cls::kTransmission).F32(0, S::kDownshiftRPM).F32(1, S::kUpshiftRPM).F32(9, 0.6f)
            .Section(cls::kWheels).F32(0, S::kRadius).F32(1, S::kWidth).F32(2, S::kWheelMass)
            .Section(cls::kBrake).F32(0, 1500.0f).F32(1, 1500.0f).F32(2, 0.95f).F32(3, 0.95f).F32(4, 1.0f)
            .Section(cls::kChassis).F32(0, S::kMass)
            .Section(cls::kEngine).F32(0, 2500.0f).F32(1, 1000.0f).F32(2, 4000.0f).F32(3, 6500.0f).F32(4, 400.0f);
        b.Section(Automobile::kSuspensionClass);
        // Wheels 0 and 1 sit at z = 1.3, wheels 2 and 3 at z = -0.8, and odd numbers take the
        // negative x. Wheel 3 is therefore at negative x and z = -0.8.
        for (int w = 0; w < 4; ++w) {
            const float x = (w & 1) ? -S::kHardpointX : S::kHardpointX;
            const float z = w < 2 ? 1.3f : -0.8f;
            const float hp[3] = {x, S::kHardpointY, z};
            // The lower end lies straight below the hardpoint by the rest length.
            const float end[3] = {x, S::kHardpointY - S::kRestLength, z};
            b.Command(uint32_t(w), hp, sizeof(hp));
            // Hardpoints use commands 0 to 3 and the ends 4 to 7, so wheel 2 fills commands 2 and
            // 6.
            b.Command(uint32_t(4 + w), end, sizeof(end));
        }
        Create(b);
        auto* car = Find<TestCar>(Guid(0x5E, 0, 0, n));
        // Creating the car from its packet does not finish it here; this message is sent by hand
        // before the test gets the car.
        if (car != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, car);
        return car;
    }
    // Y for one tick.
    void PressUse() {
        // The release is set but not read until the next tick. Two presses in a row need a tick
        // between them, or the second is seen as the button still held.
        Pad(0, true);
        TickAll();
        Pad(0, false);
    }
    static PlayerVehicleSM* Machine(Player* p) {
        return static_cast<PlayerVehicleSM*>(FindMachine(p, PlayerVehicleSM::kClassID));
    }
    static std::string State(Player* p) {
        PlayerVehicleSM* m = Machine(p);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    // Ticks until the machine leaves the state (at most n ticks).
    void TickWhile(Player* p, const std::string& state, int n = 60) {
        // Gives up silently after n ticks, so callers check the state afterwards.
        for (int i = 0; i < n && State(p) == state; ++i) TickAll();
    }
    // Once the player is seated and driving.
    Player* Seated() {
        // Expects a car already made at {0, 1, 0}. Two metres to the side is within reach even
        // with the height difference, about 2.24 m in all, and gives a facing dot of 0.
        Player* p = MakePlayer(1, nullptr, {2, 0, 0});
        if (p == nullptr) return nullptr;
        Ticks(2);
        PressUse();
        // The result is not checked here; each test asserts updateVehicle itself.
        TickWhile(p, "enterVehicle");
        return p;
    }

    // As a member it is in place before SetUp and until after TearDown, so failed checks in those
    // are recorded as well.
    test::RecordingAssertHandler recorded;
};

// Distance strictly below 2.5 m and facing strictly below the vehicle's
// limit; the player faces +z, so a car straight ahead gives a dot of 1.
TEST_F(PlayerVehicleTest, WhoMayEnterTakesDistanceAndFacingStrictly) {
    // No tick runs in this test, so the car stays at height 1. The cases use the same height,
    // which makes 2.5 along x a distance of exactly 2.5.
    TestCar* car = MakeCar(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    struct Case {
        QvV3d player;
        float angle;
        bool enters;
    } cases[] = {
        {{2.4f, 1, 0}, 1.0f, true},   // to the side: dot 0
        {{2.5f, 1, 0}, 1.0f, false},  // exactly 2.5 m
        {{0, 1, -2.0f}, 1.0f, false}, // facing it exactly: dot 1, not below 1
        {{0, 1, -2.0f}, 1.0001f, true},
        {{2.4f, 1, 0}, 0.0f, false},  // dot 0 is not below 0
    };
    Player* p = MakePlayer(1, nullptr, {5, 0, 5});
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        // Changed after the car was made, so the limit must be read at the time of the check.
        DefaultWheeledPlayerDriver::GetDefaultSettings().angle = c.angle;
        p->SetPosition(c.player);
        EXPECT_EQ(PlayerVehicleSM::CanEnterVehicle(car, p), c.enters) << c.player.x << "," << c.player.z;
    }
    // No search without the use button going down.
    DefaultWheeledPlayerDriver::GetDefaultSettings().angle = 1.0f;
    // This spot qualifies by distance and facing, 2.0 m and dot 0, so the null result can only
    // come from the missing press.
    p->SetPosition({2.0f, 1, 0});
    EXPECT_EQ(PlayerVehicleSM::FindVehicle(p), nullptr);
}

TEST_F(PlayerVehicleTest, OfTwoQualifyingCarsTheFirstInTheGroupIsTaken) {
    TestCar* a = MakeCar(1, {0, 1, 0});
    // Placed 1.5 m from the player along x against 2 m for the other car, so a choice by nearness
    // could differ from the choice by group order.
    TestCar* b = MakeCar(2, {0.5f, 1, 0});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Player* p = MakePlayer(1, nullptr, {2, 0, 0});
    ASSERT_NE(p, nullptr);
    Ticks(2);
    Pad(0, true);
    // Only the input is brought up to date. A full tick would let the player's machines act on the
    // press and enter a car before FindVehicle is asked.
    input->Update(kFrame);
    controllers->Update();
    const GroupMemberList& members = GroupManager::GetSingleton().GetGroupMembers(WheeledVehicle::GROUP_VEHICLE_WHEELED);
    ASSERT_NE(members.begin(), members.end());
    // Compared with the head of the group list and not with a named car, so the test does not
    // depend on how the group orders its members.
    EXPECT_EQ(PlayerVehicleSM::FindVehicle(p), *members.begin());
    Pad(0, false);
}

TEST_F(PlayerVehicleTest, ThePlayerEntersDrivesAndLeavesAndGetsEverythingBack) {
    TestCar* car = MakeCar(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    Player* p = Seated();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LowerBodyState(p), "vehicle");
    ASSERT_EQ(State(p), "updateVehicle");
    PlayerVehicleSM* m = Machine(p);
    EXPECT_EQ(car->GetDriver(), static_cast<Entity*>(p));
    EXPECT_EQ(car->GetPlayerDriver()->GetControllerIndex(), 0) << "the driver reads the player's pad";
    EXPECT_NE(m->GetVehicleCamera(), nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerVehicleSM::STATE_FLAG_IN_VEHICLE));
    for (uint32_t bit : {0u, 1u, 2u}) EXPECT_TRUE(p->IsStatusSwitchSet(bit)) << bit;
    // The low six bits are cleared for the ride and must all be back, as 63, once the player has
    // left.
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 0u);

    // Driving: the stick reaches the vehicle and the player rides at the seat.
    Pad(0, false, 0, 0);
    platform::input::PadState forward;
    // Full deflection of a signed 16-bit axis. The state is otherwise default, so no button is
    // pressed with it.
    forward.thumbRY = 32767;
    ASSERT_TRUE(platform::input::SetPadState(0, forward));
    Ticks(5);
    EXPECT_GT(car->GetPlayerDriver()->GetAcceleration(), 0.0f);
    // The seat is read from the car after the ticks, since the car may have moved and the player
    // has to have followed it.
    QvMatrix seat;
    car->GetFrameMatrixOrthoNormal(seat, m->GetDriverSeat().m_FrameRef);
    EXPECT_NEAR(p->GetPosition().x, seat.pos.x, 1e-3f);
    EXPECT_NEAR(p->GetPosition().z, seat.pos.z, 1e-3f);
    // The stick is let go and the neutral pad read before the use button is pressed.
    Pad(0, false);
    Ticks(2);

    // At rest the use button leaves.
    car->mph = 0.0f;
    // The speed was forced to 0 because the car may still be rolling from the drive.
    PressUse();
    EXPECT_EQ(State(p), "exitVehicle");
    for (int i = 0; i < 60 && Machine(p) != nullptr; ++i) TickAll();
    EXPECT_EQ(Machine(p), nullptr);
    // The machine is already gone, and the lower body gets one more tick to settle in idle.
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_EQ(car->GetDriver(), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerVehicleSM::STATE_FLAG_IN_VEHICLE));
    for (uint32_t bit : {0u, 1u, 2u}) EXPECT_FALSE(p->IsStatusSwitchSet(bit)) << bit;
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 63u);
    // The ride may have tilted the player with the car, so leaving has to set the up vector
    // straight again.
    EXPECT_NEAR(p->GetUp().y, 1.0f, 1e-5f) << "stood upright";
}

TEST_F(PlayerVehicleTest, UseAtOneMetrePerSecondOrMoreDoesNotLeave) {
    TestCar* car = MakeCar(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    Player* p = Seated();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(State(p), "updateVehicle");
    // The limit is in metres per second while the override is in mph. Dividing by the factor gives
    // 1 m/s, roughly 2.24 mph, and the limit itself must still refuse.
    car->mph = 1.0f / PlayerVehicleSM::kMphToMetres;
    PressUse();
    EXPECT_EQ(State(p), "updateVehicle");
    // Lets the release be read, so the next press is a fresh one and a refusal could only come
    // from the speed.
    TickAll();
    car->mph = 2.2f;  // 0.98 m/s
    PressUse();
    EXPECT_NE(State(p), "updateVehicle");
}

TEST_F(PlayerVehicleTest, AnOccupiedDriverSeatRemovesTheMachineAndRestoresThePlayer) {
    TestCar* car = MakeCar(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    // Well away from the car and from the second player, and put in the seat by a direct call
    // without pressing anything.
    Player* other = MakePlayer(2, nullptr, {-5, 0, -5});
    ASSERT_NE(other, nullptr);
    VehicleLocatorRef entry, seat;
    ASSERT_TRUE(car->GetFirstEntryLocator(entry));
    ASSERT_TRUE(car->Enter(other, true, entry, seat));
    Player* p = MakePlayer(1, nullptr, {2, 0, 0});
    ASSERT_NE(p, nullptr);
    Ticks(2);
    PressUse();
    // The tick after the press gives the refused machine time to be removed.
    TickAll();
    EXPECT_EQ(Machine(p), nullptr);
    EXPECT_NE(LowerBodyState(p), "vehicle");
    // The refused attempt must not push out or clear the driver already there.
    EXPECT_EQ(car->GetDriver(), static_cast<Entity*>(other));
    EXPECT_FALSE(p->IsStateFlagSet(PlayerVehicleSM::STATE_FLAG_IN_VEHICLE));
    EXPECT_EQ(*p->GetLogicalInfo() & 63u, 63u);
}

// Death in the seat takes the player out, pops the cameras and lets the
// lower body die.
TEST_F(PlayerVehicleTest, DeathInTheSeatLeavesTheVehicleAndTheLowerBodyDies) {
    TestCar* car = MakeCar(1, {0, 1, 0});
    ASSERT_NE(car, nullptr);
    Player* p = Seated();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(State(p), "updateVehicle");
    // The interrupt is sent straight to the root machine, so the test does not depend on damage or
    // health.
    auto* root = static_cast<TOVU::StateMachineSys::InterruptableSM*>(p->GetRootStateMachine());
    root->Interrupt(Player::INTERRUPT_DEATH);
    for (int i = 0; i < 5 && LowerBodyState(p) != "death"; ++i) TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
    EXPECT_EQ(Machine(p), nullptr);
    // The seat must be free again, even though the player did not leave by the use button.
    EXPECT_EQ(car->GetDriver(), nullptr);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerVehicleSM::STATE_FLAG_IN_VEHICLE));
}

}  // namespace
