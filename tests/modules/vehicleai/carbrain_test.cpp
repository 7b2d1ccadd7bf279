// The car brain on the default car: a placed brain binds the car and its AI
// driver after spawn, registers the car as a target, hands its machines'
// requests to the driver through its limits, and leaves the car braked when
// it is deleted; its setters report out-of-range values and store them.
#include "modules/vehicleai/carbrain.h"

#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/vehiclemodels.h"
#include "tests/modules/vehicleai/brainfixture.h"
#include "tests/support/kitcarpacket.h"

namespace {

using test::ScriptedCarMachine;

// The default car on the characters' toolkit character.
class BrainCar : public DefaultHaldenCar {
public:
    // Set during construction, so it is in place before MakeCar sends the post-spawn message.
    explicit BrainCar(const AttributePacket* pPacket) : DefaultHaldenCar(pPacket) {
        m_pChrInfo = test::g_sentientCharacter;
    }
};

class CarBrainTest : public test::BrainTest {
protected:
    void SetUp() override {
        BrainTest::SetUp();
        if (HasFatalFailure()) return;
        // Registered under the name of the car class itself, so a packet that asks for
        // "DefaultHaldenCar" makes a BrainCar.
        CClassFactory::Register("DefaultHaldenCar", CreateFromPacket<BrainCar>, sizeof(BrainCar));
    }
    // Sends the post-spawn message itself, so a car made before its brain is already initialised
    // when MakeBrain sends the brain the same message. Returns null if the car was not made.
    BrainCar* MakeCar(uint32_t n) {
        test::AttributePacketBuilder b;
        b.Create("DefaultHaldenCar").Instance(Guid(0xCA, 0, 0, n)).CreationFlags(1);
        test::KitCarSections(b, 0.0f, 0.0f);
        Create(b);
        auto* car = Find<BrainCar>(Guid(0xCA, 0, 0, n));
        if (car != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, car);
        return car;
    }
};

TEST_F(CarBrainTest, DrivesTheDefaultCarThroughItsAIDriver) {
    // Has to come before MakeBrain: the brain's own builder then finds the combat table already
    // built and runs the scripted machine.
    UseScriptedCombatTable();
    // Repeats the same requests on every tick, so any change in the driver's inputs between ticks
    // comes from the limits and not from the machine.
    ScriptedCarMachine::s_onTick = [](ScriptedCarMachine& m, uint32_t, float) {
        CarBrain* brain = m.GetCarBrain();
        brain->SetAcceleration(0.8f);
        brain->SetBraking(0.0f);
        brain->SetSteering(1.0f);
        brain->SetHandbrake(false);
        brain->SetReverse(true);
    };
    BrainCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    MakeAttributes(1);
    CarBrain* brain = MakeBrain(1, Guid(0xDA, 0, 0, 1), Guid(0xCA, 0, 0, 1));
    ASSERT_EQ(brain->GetAttachedVehicle(), car);
    ASSERT_EQ(brain->GetDrivingInterface(), car->GetAIDriver());
    EXPECT_EQ(brain->GetWheeledVehicle(), static_cast<WheeledVehicle*>(car));
    EXPECT_EQ(targeting->GetTargetCount(), 1u);
    // The answer comes back as a void pointer, so it is compared with the address of the
    // WheeledVehicle base, which need not equal that of the BrainCar.
    void* pWheeled = nullptr;
    EXPECT_TRUE(brain->QueryInterface(WheeledVehicle::s_classId, &pWheeled));
    EXPECT_EQ(pWheeled, static_cast<WheeledVehicle*>(car));

    AIWheeledVehicleDriver* driver = car->GetAIDriver();
    // Steering may turn out by 6 per second, so this frame time allows 6 x 0.05 = 0.3 per tick.
    g_gameTime.gameDeltaSeconds = 0.05f;
    Tick(brain, 3000);
    EXPECT_FLOAT_EQ(driver->GetAcceleration(), 0.8f);
    EXPECT_FLOAT_EQ(driver->GetBraking(), 0.0f);
    EXPECT_NEAR(driver->GetSteering(), 0.3f, 1e-6f);  // 6 per second from the wheel's 0
    EXPECT_TRUE(car->GetDriverInput()->m_reverse);
    EXPECT_FALSE(car->GetDriverInput()->m_handbrake);
    Tick(brain, 3050);
    // The second tick goes on from the 0.3 already reached towards the requested 1.
    EXPECT_NEAR(driver->GetSteering(), 0.6f, 1e-6f);

    // Also takes the brain off the fixture's list, so TearDown does not delete it again. The
    // driver is reached through the car, which is still there to be read.
    Delete(brain);
    EXPECT_FLOAT_EQ(driver->GetBraking(), 1.0f);
    EXPECT_FLOAT_EQ(driver->GetAcceleration(), 0.0f);
    EXPECT_FLOAT_EQ(driver->GetSteering(), 0.0f);
    EXPECT_FALSE(car->GetDriverInput()->m_reverse);
    EXPECT_TRUE(car->GetDriverInput()->m_handbrake);
    EXPECT_EQ(targeting->GetTargetCount(), 0u);
}

TEST_F(CarBrainTest, SettersReportAndStore) {
    BrainCar* car = MakeCar(1);
    ASSERT_NE(car, nullptr);
    MakeAttributes(1);
    CarBrain* brain = MakeBrain(1, Guid(0xDA, 0, 0, 1), Guid(0xCA, 0, 0, 1));
    // Leaves out whatever was asserted while the car and the brain were being made.
    Mark();
    brain->SetAcceleration(1.5f);
    brain->SetBraking(-0.5f);
    brain->SetSteering(-2.0f);
    // The whole text of the asserted condition is matched, so rewording a condition in a setter
    // means changing it here too.
    EXPECT_EQ(Asserted("(acceleration >= -1.0f) && (acceleration <= 1.0f)"), test::Reported(1));
    EXPECT_EQ(Asserted("(braking >= 0.0f) && (braking <= 1.0f)"), test::Reported(1));
    EXPECT_EQ(Asserted("(steering >= -1.0f) && (steering <= 1.0f)"), test::Reported(1));
    // The setters do not clamp: the values come back exactly as given.
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.5f);
    EXPECT_FLOAT_EQ(brain->GetBraking(), -0.5f);
    EXPECT_FLOAT_EQ(brain->GetSteering(), -2.0f);

    // Null identifiers are left out of the packet, so this brain has no vehicle.
    CarBrain* unbound = MakeBrain(2, Guid(), Guid());
    Mark();
    unbound->SetHandbrake(true);
    EXPECT_EQ(Asserted("GetAttachedVehicle() != 0"), test::Reported(1));
    EXPECT_TRUE(unbound->GetHandbrake());
    // Starts as a non-null value that is never dereferenced, to show that a failed query writes
    // null.
    void* pWheeled = reinterpret_cast<void*>(1);
    EXPECT_FALSE(unbound->QueryInterface(WheeledVehicle::s_classId, &pWheeled));
    EXPECT_EQ(pWheeled, nullptr);
}

}  // namespace
