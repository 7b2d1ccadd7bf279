// The wheeled vehicle's components from attribute packets: defaults, the
// per-axle spreads, the torque split, the checks with their texts, the
// friction repair, updates only on commands of the class, and commands
// without data.

#include "modules/vehicles/vehiclecomponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;
using test::AsPacket;
using test::AttributePacketBuilder;

// A vehicle that is only a wheel layout and a material.
struct TestVehicle : WheeledVehicleLayout {
    // The first number is the total wheel count and the second the front wheels, so (6, 2) means
    // two in front and four behind. The rear count is derived and not stored.
    TestVehicle(int wheels, int front, uint32_t material = 3) : n(wheels), f(front), m(material) {}
    int GetNumWheels() const override { return n; }
    // Axle 0 is the front, and any other number answers the remainder: for (6, 2) that is 2 and 4,
    // for (2, 2) it is 2 and 0.
    int GetNumWheelsOnAxle(int axle) const override { return axle == 0 ? f : n - f; }
    uint32_t GetCollisionMaterial() const override { return m; }
    int n, f;
    uint32_t m;
};

// GoogleTest builds a new fixture for each test, so recorded assertions start empty there, but
// within one test they add up. A count after a second check therefore includes the first unless
// the list was cleared in between.
class VehicleComponentsTest : public test::KitTest {
protected:
    // How many assertions carry this expression or message.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        // The text must match exactly, not as a part, so a message that is the beginning of a
        // longer one is not counted with it. A report that matches in both fields still adds one.
        for (const test::RecordedAssert& a : asserts.reports) n += a.expression == text || a.message == text;
        return n;
    }
    // Gives up the reference a test holds on a created component. Null is allowed, and the pointer
    // is null afterwards, so a variable can be reused for the next component without keeping a
    // stale address.
    template <typename T>
    static void Release(T*& p) {
        if (p != nullptr) p->RemoveReference();
        p = nullptr;
    }
    test::RecordingAssertHandler asserts;
};

TEST_F(VehicleComponentsTest, CreatesWithTheGameDefaults) {
    const TestVehicle car(4, 2, 9);
    // The packet has a create but no component section, so the values checked below come from the
    // defaults and from the layout alone.
    const std::vector<uint8_t> empty = AttributePacketBuilder().Create("Automobile").Build();
    DefaultSteering* steering = CreateSteering(AsPacket(empty), car);
    DefaultTransmission* transmission = CreateTransmission(AsPacket(empty), car);
    DefaultWheels* wheels = CreateWheels(AsPacket(empty), car);
    DefaultChassis* chassis = CreateChassisComponent(AsPacket(empty), car);
    VehicleDriverInput* input = CreateDriverInput(AsPacket(empty), car);
    // A fatal check, because the lines below dereference these pointers.
    ASSERT_TRUE(steering && transmission && wheels && chassis && input);
    EXPECT_EQ(steering->GetInfo().numWheels, 4);
    EXPECT_EQ(steering->GetInfo().maxSpeedFullSteeringAngle, 100000.0f);
    EXPECT_EQ(transmission->GetInfo().primaryTransmissionRatio, 3.521f);
    EXPECT_EQ(transmission->GetInfo().gearsRatio.size(), 4u);
    EXPECT_EQ(transmission->GetInfo().wheelsTorqueRatio.size(), 4u);
    // The 9 is the material this layout was given, not the 3 it has by default, which shows that
    // the filter is built from the vehicle.
    EXPECT_EQ(wheels->GetInfo().wheelCollisionFilterInfo, CollisionFilter::MakeFilterInfo(7, 9, 0));
    EXPECT_EQ(wheels->GetNumWheels(), 4);
    EXPECT_EQ(chassis->GetInfo().coordinateSystem, CCS_Y_UP_NEG_X_RIGHT_POS_Z_FORWARD);
    EXPECT_EQ(input->m_acceleratorPedal, 0.0f);
    EXPECT_EQ(input->m_brakePedal, 0.0f);
    EXPECT_EQ(input->m_steering, 0.0f);
    // The handbrake is the one control that starts engaged; the pedals and the steering start at
    // zero and the gear direction is forward.
    EXPECT_TRUE(input->m_handbrake);
    EXPECT_FALSE(input->m_reverse);
    // The defaults must pass the components' own checks, so creating from an empty packet reports
    // nothing.
    EXPECT_TRUE(asserts.reports.empty());
    Release(steering), Release(transmission), Release(wheels), Release(chassis), Release(input);
}

// The rear share r spreads as (1 - r) / F over the front and r / (N - F)
// over the rear; with no rear wheels it asserts and leaves the ratios.
TEST_F(VehicleComponentsTest, TorqueSplitSpreadsOverTheAxles) {
    struct Case {
        int n, f;
        float front, rear;
        bool split;
    };
    // With r = 0.6: four wheels give 0.4 / 2 = 0.2 and 0.6 / 2 = 0.3, six give 0.4 / 2 = 0.2 and
    // 0.6 / 4 = 0.15, and two give 0.4 and 0.6. In the last row N - F is 0, so the split cannot be
    // made and both wheels keep 0.5.
    const Case cases[] = {{4, 2, 0.2f, 0.3f, true}, {6, 2, 0.2f, 0.15f, true}, {2, 1, 0.4f, 0.6f, true},
                          {2, 2, 0.5f, 0.5f, false}};
    for (const Case& c : cases) {
        // Names the row in a failure: 62 stands for six wheels with two in front.
        SCOPED_TRACE(c.n * 10 + c.f);
        // The recorder outlives the loop pass, so without this the totals below would include the
        // rows before.
        asserts.reports.clear();
        const TestVehicle vehicle(c.n, c.f);
        const std::vector<uint8_t> packet =
            AttributePacketBuilder().Section(VehicleComponentClass::kTransmission).F32(9, 0.6f).Build();
        DefaultTransmission* transmission = CreateTransmission(AsPacket(packet), vehicle);
        ASSERT_NE(transmission, nullptr);
        const std::vector<float>& ratios = transmission->GetInfo().wheelsTorqueRatio;
        float sum = 0.0f;
        for (int w = 0; w < c.n; ++w) {
            // Wheels are numbered from the front, so indices below the front count take the front
            // value. In the row without rear wheels the rear value is never compared.
            EXPECT_FLOAT_EQ(ratios[size_t(w)], w < c.f ? c.front : c.rear) << w;
            sum += ratios[size_t(w)];
        }
        // The shares must add up to the whole torque, as in 2 * 0.2 + 4 * 0.15 = 1; the tolerance
        // takes up float rounding.
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_EQ(Count("(numFrontWheels > 0) && (numWheels > numFrontWheels)"), test::Reported(c.split ? 0 : 1));
        // The total is checked as well as the one text, so a ratio or sum check firing alongside
        // would be noticed.
        EXPECT_EQ(asserts.reports.size(), test::Reported(c.split ? 0 : 1));
        Release(transmission);
    }
}

TEST_F(VehicleComponentsTest, TransmissionChecksRatiosAndTheirSum) {
    const TestVehicle car(4, 2);
    DefaultTransmissionCinfo cinfo;
    cinfo.Resize(4);
    // Each ratio is acceptable by itself, but the sum lies under the lower limit of 0.99, so just
    // the sum check fires.
    cinfo.wheelsTorqueRatio = {0.2f, 0.2f, 0.3f, 0.25f};  // 0.95
    ValidateTransmission(cinfo, car);
    EXPECT_EQ(Count("Invalid transmission wheel torque ratio sum."), test::Reported(1));
    EXPECT_EQ(Count("((torqueRatioSum >= 0.99f) && (torqueRatioSum <= 1.1f))"), test::Reported(1));
    // The opposite case: the sum is 1.0 and passes, while -0.1 and 1.1 are each out of range. The
    // two zeros are accepted, which makes two reports.
    cinfo.wheelsTorqueRatio = {-0.1f, 1.1f, 0.0f, 0.0f};
    ValidateTransmission(cinfo, car);
    // The sum's message starts with the same words but differs in full, so the exact comparison
    // keeps the earlier report out of this count.
    EXPECT_EQ(Count("Invalid transmission wheel torque ratio."), test::Reported(2));
    DefaultTransmission* built = DefaultTransmission::Create(cinfo);  // the kit still builds it
    EXPECT_NE(built, nullptr);
    Release(built);
}

TEST_F(VehicleComponentsTest, SteeringAngleIsDegreesOverFortyFive) {
    const TestVehicle car(4, 2);
    // The expected results are 1.0, 0.5 and 0.0, so the full angle, a fraction of it and a zero
    // angle are covered.
    for (const float degrees : {45.0f, 22.5f, 0.0f}) {
        const std::vector<uint8_t> packet = AttributePacketBuilder()
                                                .Section(VehicleComponentClass::kSteering)
                                                .F32(0, degrees)
                                                .U32(1, 1)
                                                .U32(2, 0)
                                                .Build();
        DefaultSteering* steering = CreateSteering(AsPacket(packet), car);
        ASSERT_NE(steering, nullptr);
        EXPECT_FLOAT_EQ(steering->GetMaxSteeringAngle(), degrees / 45.0f);
        // Command 1 switches steering for the front wheels and command 2 for the rear; with two in
        // front, the flags 1 and 0 become true for wheels 0-1 and false for 2-3.
        EXPECT_EQ(steering->GetInfo().wheelsDoesSteer, (std::vector<bool>{true, true, false, false}));
        Release(steering);
    }
}

// On six wheels with two in front, the axle numbers split by N - F while the
// front group of the per-axle commands is wheels 0-1.
TEST_F(VehicleComponentsTest, SixWheelsSplitAxlesByNMinusF) {
    const TestVehicle truck(6, 2);
    // The maximum frictions, 3 in front and 2 behind, lie above the frictions of 1 and 0.5, so the
    // lowering of friction plays no part in the result.
    const std::vector<uint8_t> packet = AttributePacketBuilder()
                                            .Section(VehicleComponentClass::kWheels)
                                            .F32(3, 1.0f)
                                            .F32(4, 0.5f)
                                            .F32(7, 3.0f)
                                            .F32(8, 2.0f)
                                            .F32(0, 0.5f)
                                            .Build();
    DefaultWheels* wheels = CreateWheels(AsPacket(packet), truck);
    ASSERT_NE(wheels, nullptr);
    // N - F is 4 here, so wheels 0-3 get axle 0 and wheels 4-5 axle 1, while the friction below
    // changes at wheel 2.
    EXPECT_EQ(wheels->GetInfo().wheelsAxle, (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(wheels->GetInfo().wheelsFriction, (std::vector<float>{1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // The radius has a single command for the whole vehicle, so it reaches the six wheels alike.
    EXPECT_EQ(wheels->GetInfo().wheelsRadius, std::vector<float>(6, 0.5f));
    Release(wheels);
    const TestVehicle car(4, 2);
    wheels = CreateWheels(AsPacket(packet), car);
    // With four wheels N - F equals F, both 2, so the axle numbers and the front group agree.
    EXPECT_EQ(wheels->GetInfo().wheelsAxle, (std::vector<int32_t>{0, 0, 1, 1}));
    Release(wheels);
}

// Friction above the maximum is lowered to it, one warning per wheel.
TEST_F(VehicleComponentsTest, WheelFrictionAboveItsMaximumIsLowered) {
    const TestVehicle car(4, 2);
    const std::vector<uint8_t> packet = AttributePacketBuilder()
                                            .Section(VehicleComponentClass::kWheels)
                                            .F32(3, 1.2f)
                                            .F32(4, 1.2f)
                                            .F32(7, 1.0f)
                                            .F32(8, 1.5f)
                                            .Build();
    DefaultWheels* wheels = CreateWheels(AsPacket(packet), car);
    ASSERT_NE(wheels, nullptr);
    // Front: 1.2 against a maximum of 1.0 becomes 1.0. Rear: 1.2 is within 1.5 and stays. The
    // limit is thus applied by axle, and two wheels warn.
    EXPECT_EQ(wheels->GetInfo().wheelsFriction, (std::vector<float>{1.0f, 1.0f, 1.2f, 1.2f}));
    EXPECT_EQ(Count("Wheels max friction must be greater than or equal to wheels friction"), test::Reported(2));
    // Where checks do not report, the list is empty and front() on it would be undefined, so the
    // line is left to configurations that do.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.front().kind, uint32_t(WARNING));
    }
    Release(wheels);
}

// The checks of every component, each with its expression and message.
TEST_F(VehicleComponentsTest, ChecksReportTheirTexts) {
    const TestVehicle car(4, 2);
    DefaultBrakeCinfo brake;
    brake.Resize(4);
    // One bad element among good ones in two different arrays shows that the check visits the
    // wheels one by one and reports just the failing one.
    brake.wheelsMaxBrakingTorque[1] = 0.0f;
    brake.wheelsMinPedalInputToBlock[3] = -1.0f;
    brake.wheelsMinTimeToBlock = 0.0f;
    ValidateBrake(brake, car);
    DefaultChassisCinfo chassis;
    chassis.chassisMass = 0.0f;
    ValidateChassis(chassis, car);
    DefaultAerodynamicsCinfo aero;
    aero.frontalArea = 0.0f;
    aero.airDensity = -1.0f;
    ValidateAerodynamics(aero, car);
    DefaultEngineCinfo engine;
    // Both comparisons are strict, so three equal speeds fail twice: the optimum is not above the
    // minimum and the maximum is not above the optimum.
    engine.optRPM = engine.minRPM;
    engine.maxRPM = engine.minRPM;
    ValidateEngine(engine, car);
    const char* const messages[] = {"Max braking torque must be greater than zero",
                                    "Min pedal input to lock must be greater than zero",
                                    "Min time to lock must be greater than zero",
                                    "Chassis mass must be greater than zero",
                                    "Frontal area must be greater than zero.",
                                    "Air density must be greater than zero.",
                                    "Min RPM must be lower than optimal RPM",
                                    "Max RPM must be higher than optimal RPM"};
    // Three from the brake, one from the chassis, two from the aerodynamics and two from the
    // engine. The texts are compared by index, so the order of the calls above must match the
    // order of the table.
    ASSERT_EQ(asserts.reports.size(), test::Reported(8));
    if constexpr (test::kReportsChecks) {
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(asserts.reports[i].message, messages[i]);
        EXPECT_EQ(asserts.reports[0].expression, "cinfo.m_wheelsMaxBrakingTorque[x] > 0.0f");
        // Index 6 is the first engine report, after 3 + 1 + 2 earlier ones.
        EXPECT_EQ(asserts.reports[6].expression, "engineCInfo.m_optRPM > engineCInfo.m_minRPM");
    }

    // A chassis of mass 0 is still built.
    const std::vector<uint8_t> packet =
        AttributePacketBuilder().Section(VehicleComponentClass::kChassis).F32(0, 0.0f).Build();
    DefaultChassis* built = CreateChassisComponent(AsPacket(packet), car);
    EXPECT_NE(built, nullptr);
    // The list was not cleared, so this counts the direct check above and the one made during
    // creation.
    EXPECT_EQ(Count("Chassis mass must be greater than zero"), test::Reported(2));
    Release(built);
}

// A packet without commands of the class leaves the component as it is: no
// checks, no re-initialisation; one with them re-initialises in place.
TEST_F(VehicleComponentsTest, UpdatesOnlyOnCommandsOfTheirClass) {
    const TestVehicle car(4, 2);
    const std::vector<uint8_t> create = AttributePacketBuilder()
                                            .Section(VehicleComponentClass::kTransmission)
                                            .F32(1, 4000.0f)
                                            .F32(4, 0.0f)  // a gear the kit takes as it is
                                            .Build();
    DefaultTransmission* transmission = CreateTransmission(AsPacket(create), car);
    ASSERT_NE(transmission, nullptr);
    // The same packet has no engine section, so the engine starts from its defaults.
    DefaultEngine* engine = CreateEngine(AsPacket(create), car);
    ASSERT_NE(engine, nullptr);
    // Creation may already have reported something, so the update is measured against this number
    // and not against zero.
    const size_t before = asserts.reports.size();

    const std::vector<uint8_t> other = AttributePacketBuilder()
                                           .Section(VehicleComponentClass::kSteering)
                                           .F32(0, 30.0f)
                                           .Section(VehicleComponentClass::kEngine)
                                           .F32(4, 250.0f)
                                           .Build();
    UpdateTransmission(AsPacket(other), transmission, car);
    // The packet holds sections for steering and engine, which the transmission must pass over;
    // 4000 is the value it was created with.
    EXPECT_EQ(transmission->GetInfo().upshiftRPM, 4000.0f);
    EXPECT_EQ(asserts.reports.size(), before);

    UpdateEngine(AsPacket(other), engine, car);
    EXPECT_EQ(engine->GetInfo().torque, 250.0f);
    const std::vector<uint8_t> more = AttributePacketBuilder()
                                          .Section(VehicleComponentClass::kTransmission)
                                          .F32(0, 1500.0f)
                                          .Build();
    UpdateTransmission(AsPacket(more), transmission, car);
    EXPECT_EQ(transmission->GetInfo().downshiftRPM, 1500.0f);
    // The update carried just the downshift speed. The upshift speed surviving shows that it
    // begins from the component's present values, not from the defaults.
    EXPECT_EQ(transmission->GetInfo().upshiftRPM, 4000.0f);
    Release(transmission), Release(engine);
}

// A command without its data asserts with the data's name and is skipped; a
// value that is not finite is refused by the kit, so create answers null
// after its check and update leaves the component.
TEST_F(VehicleComponentsTest, MissingDataAndNonFiniteValues) {
    const TestVehicle car(4, 2);
    // Two bytes are too few for a float, so this command counts as having no data, like the empty
    // one for steering.
    const uint8_t twoBytes[2] = {1, 2};
    const std::vector<uint8_t> missing = AttributePacketBuilder()
                                             .Section(VehicleComponentClass::kSteering)
                                             .Command(0, nullptr, 0)
                                             .Section(VehicleComponentClass::kAerodynamics)
                                             .Command(4, twoBytes, 2)
                                             .Build();
    DefaultSteeringCinfo steering;
    steering.Resize(4);
    const float angle = steering.maxSteeringAngle;
    // False means that no value was taken from the packet, and the angle keeps what it had before
    // the read.
    EXPECT_FALSE(ReadSteeringAttributes(AsPacket(missing), steering, car));
    EXPECT_EQ(steering.maxSteeringAngle, angle);
    DefaultAerodynamicsCinfo aero;
    EXPECT_FALSE(ReadAerodynamicsAttributes(AsPacket(missing), aero, car));
    EXPECT_EQ(Count("pAngle"), test::Reported(1));
    EXPECT_EQ(Count("pGravity"), test::Reported(1));

    const std::vector<uint8_t> nan = AttributePacketBuilder()
                                         .Section(VehicleComponentClass::kSteering)
                                         .F32(0, std::numeric_limits<float>::quiet_NaN())
                                         .Build();
    EXPECT_EQ(CreateSteering(AsPacket(nan), car), nullptr);
    EXPECT_EQ(Count("steering != 0"), test::Reported(1));
    EXPECT_EQ(report->Count(kReportNotFinite), 1u);
    const std::vector<uint8_t> fine =
        AttributePacketBuilder().Section(VehicleComponentClass::kSteering).F32(0, 45.0f).Build();
    DefaultSteering* live = CreateSteering(AsPacket(fine), car);
    ASSERT_NE(live, nullptr);
    UpdateSteering(AsPacket(nan), live, car);
    // 45 degrees gave 1.0, and the refused update must leave that in the live component.
    EXPECT_EQ(live->GetMaxSteeringAngle(), 1.0f);
    Release(live);
}

TEST_F(VehicleComponentsTest, SuspensionHelpers) {
    const TestVehicle car(4, 2);
    DefaultSuspensionCinfo cinfo;
    // Gives the per-wheel arrays their size, one entry for each of the four wheels, before values
    // are read into them.
    InitSuspensionInfo(cinfo, car);
    EXPECT_EQ(cinfo.wheelsHardpointCS.size(), 4u);
    EXPECT_EQ(cinfo.wheelsDirectionCS.size(), 4u);
    const std::vector<uint8_t> packet = AttributePacketBuilder()
                                            .Section(VehicleComponentClass::kSuspension)
                                            .F32(0, 40.0f)
                                            .F32(1, 60.0f)
                                            .F32(3, 0.0f)
                                            .F32(4, 2.0f)
                                            .Build();
    EXPECT_TRUE(ReadSuspensionAttributes(AsPacket(packet), cinfo, car));
    EXPECT_EQ(cinfo.wheelsStrength, (std::vector<float>{40, 40, 60, 60}));
    // Wheel 1 belongs to the front, which command 4 addresses.
    EXPECT_EQ(cinfo.wheelsDampingRelaxation[1], 2.0f);
    ValidateSuspension(cinfo, car);
    // Command 3 set the front compression to 0, so wheels 0 and 1 fail, and the rear wheels pass
    // with what they had.
    EXPECT_EQ(Count("Suspension damping compression must be greater than 0"), test::Reported(2));

    // Short arrays are reported and the per-wheel checks stay inside them.
    asserts.reports.clear();
    cinfo.wheelsLength.resize(2);
    // Repairs the compression that failed above, so the short length array is the one thing left
    // to report.
    cinfo.wheelsDampingCompression.assign(4, 1.0f);
    ValidateSuspension(cinfo, car);
    EXPECT_EQ(Count("static_cast<QvUInt32>(cinfo.m_wheelsLength.getSize()) == numWheels"), test::Reported(1));
    EXPECT_EQ(Count("suspension size not equal to number of wheels"), test::Reported(1));
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));

    Vector4 direction;
    float length = 0.0f;
    DirectionAndLength({1, 2, 3, 1}, {1, -1, 7, 1}, direction, length);
    // From the first point to the second is (0, -3, 4), whose length is 5; divided by it, the
    // direction is (0, -0.6, 0.8).
    EXPECT_FLOAT_EQ(length, 5.0f);
    EXPECT_FLOAT_EQ(direction.y, -0.6f);
    EXPECT_FLOAT_EQ(direction.z, 0.8f);
}

}  // namespace
