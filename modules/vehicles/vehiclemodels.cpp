// The default car, the forklift, the motorcycle and the truck.
#include "modules/vehicles/vehiclemodels.h"

// Binds the four vehicle classes to their class names and spec tables, and feeds the engine sounds
// of the car and the forklift. In both Update methods the model's own update runs first and the
// sound follows. The car has its engine values pushed into its sound by FeedEngineAudio, while the
// forklift hands itself to its sound, which gets its speed range beforehand in OnFirstPass.
const ClassID DefaultHaldenCar::s_classId = "DefaultHaldenCar";
const ClassID Forklift::s_classId = "Forklift";
const ClassID DefaultHaldenMotorcycle::s_classId = "DefaultHaldenMotorcycle";
const ClassID DefaultHaldenTruck::s_classId = "DefaultHaldenTruck";

const VehicleModelSpec DefaultHaldenCar::s_spec = {
    "DefaultHaldenCar", "DefaultWheeledPlayerDriver", 4, 4, 4,
    VEHICLE_LOCATOR_TEXTS(DefaultHaldenCar, "ADefaultHaldenCar", "DefaultHaldenCar")};
const VehicleModelSpec Forklift::s_spec = {"Forklift", "DefaultWheeledPlayerDriver", 1, 2, 2,
                                           VEHICLE_LOCATOR_TEXTS(Forklift, "Forklift", "Forklift")};
const VehicleModelSpec DefaultHaldenMotorcycle::s_spec = {
    "DefaultHaldenMotorcycle", "DefaultWheeledPlayerDriver", 1, 2, 2,
    VEHICLE_LOCATOR_TEXTS(DefaultHaldenMotorcycle, "DefaultHaldenMotorcycle", "DefaultHaldenMotorcycle")};
const VehicleModelSpec DefaultHaldenTruck::s_spec = {
    "DefaultHaldenTruck", "DefaultWheeledPlayerDriver", 2, 2, 2,
    VEHICLE_LOCATOR_TEXTS(DefaultHaldenTruck, "DefaultHaldenTruck", "DefaultHaldenTruck")};

float LargestWheelSkid(const WheeledVehicle& vehicle) {
    const PhysicsKit::DefaultWheels* wheels = vehicle.GetWheels();
    float largest = 0.0f;
    if (wheels == nullptr) return largest;
    // The smaller of the two wheel counts bounds the loop, so an index is in range for the vehicle
    // and for its wheels component.
    const int count = vehicle.GetNumWheels() < wheels->GetNumWheels() ? vehicle.GetNumWheels() : wheels->GetNumWheels();
    for (int w = 0; w < count; ++w) {
        const PhysicsKit::WheelInfo* info = wheels->GetWheelInfo(w);
        // Starting from 0 with a strict comparison drops negative and NaN values: -1, 0.2 and 0.5
        // give 0.5.
        if (info != nullptr && info->skidEnergyDensity > largest) largest = info->skidEnergyDensity;
    }
    return largest;
}

void FeedEngineAudio(WheeledVehicle& car, HaldenCarAudio& audio) {
    const PhysicsKit::DefaultEngine* engine = car.GetEngine();
    const PhysicsKit::DefaultTransmission* transmission = car.GetTransmission();
    // When a condition fails nothing is written, so the sound keeps the values of the last driven
    // tick.
    if (car.GetDriver() != nullptr && car.IsInWorld() && engine != nullptr && transmission != nullptr) {
        const float rpm = engine->GetRPM();
        // Converting a float outside the int32_t range is undefined, so such a speed, or a NaN,
        // which fails both comparisons, is sent as 0.
        audio.SetRpm(rpm > -2.0e9f && rpm < 2.0e9f ? int32_t(rpm) : 0);
        audio.SetEngineLoad(engine->GetTorque());
        audio.SetGear(transmission->GetCurrentGear() + 1);
        audio.SetSkid(LargestWheelSkid(car));
        audio.SetSkidValid(true);
    }
}

void DefaultHaldenCar::Update(float seconds) {
    HaldenVehicleModel::Update(seconds);
    // Fed before the sound's own update, so that update already has this tick's values.
    FeedEngineAudio(*this, m_audio);
    m_audio.Update();
}

void Forklift::OnFirstPass() {
    const PhysicsKit::DefaultEngine* engine = GetEngine();
    if (engine != nullptr) m_audio.SetRpmRange(engine->GetInfo().minRPM, engine->GetInfo().maxRPM);
}

void Forklift::Update(float seconds) {
    HaldenVehicleModel::Update(seconds);
    m_audio.Update(*this);
}
