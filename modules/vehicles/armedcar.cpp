// Steps shared by the armed cars.
#include "modules/vehicles/armedcar.h"

#include "common/guid.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicles/vehiclecommand.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"

namespace ArmedCar {

// The size is checked before the bytes are read as a GUID. A failed lookup resets the name, in
// case the lookup wrote part of it.
VFXGuid ReadEffect(const AttributeCommand& command) {
    VFXGuid name{};
    if (command.GetDataSize() < sizeof(Guid)) return name;
    const Guid guid = command.GetAs_QVSGUID();
    if (!Pyra::GetNameFromGUID(&guid, &name)) name = VFXGuid{};
    return name;
}

// 1.5 seconds gives 1500 and 0.0015 seconds gives 1. Zero, negative and NaN input gives 0. The
// upper bound is the largest float below 2^32, so 5000000 seconds ends at 0xFFFFFF00.
bool ReadMs(const AttributeCommand& command, uint32_t& out) {
    float seconds = 0.0f;
    if (!VehicleCommand::ReadValue(command, seconds)) return false;
    const float ms = seconds * 1000.0f;
    // Negative or huge values would be undefined as an unsigned conversion.
    out = ms > 0.0f ? (ms < 4294967040.0f ? uint32_t(ms) : 0xFFFFFF00u) : 0u;
    return true;
}

float Radians(float degrees) { return degrees * 0.017453292f; }

// Reads into a local first, so the field keeps its earlier value when the data is missing.
void ReadSetting(const AttributeCommand& command, float& field, [[maybe_unused]] const char* name) {
    float value = 0.0f;
    const bool present = VehicleCommand::ReadValue(command, value);
    PHYSICS_ASSERT(present, name);
    if (present) field = value;
}

void ReadAngle(const AttributeCommand& command, float& field, [[maybe_unused]] const char* name) {
    float degrees = 0.0f;
    const bool present = VehicleCommand::ReadValue(command, degrees);
    PHYSICS_ASSERT(present, name);
    if (present) field = Radians(degrees);
}

// The lift goes along the world's y axis, not the car's up: a car at height 2.0 with a first wheel
// radius of 0.4 gets its eye at 2.4. Without wheels the lift is 0. Without a matrix the state
// keeps its last frame and the manager is not run.
void UpdateTargeting(WheeledVehicle& car, TargetingState& state) {
    const QvMatrix* m = car.GetMatrix();
    if (m == nullptr) return;
    float lift = 0.0f;
    if (const PhysicsKit::DefaultWheels* wheels = car.GetWheels(); wheels != nullptr && wheels->GetNumWheels() > 0)
        lift = wheels->GetInfo().wheelsRadius[0];
    state.m_pUser = &car;
    state.m_position = {m->pos.x, m->pos.y + lift, m->pos.z};
    state.m_at = m->at;
    state.m_up = m->up;
    state.m_right = m->right;
    if (TargetingManager* manager = TargetingManager::GetSingletonPtr()) manager->UpdateTargeting(state);
}

void CreateAttachedEffect(const VFXGuid& name, QvMatrix& matrix, Entity* pOwner, FrameQuery frame) {
    if (name.IsNull()) return;
    VFXHandle handle;
    // The shift takes the frame index out of the frame query.
    Create_ByName(&handle, name, &matrix, 0, pOwner, int32_t(frame >> Entity::FRAMEQUERY_INDEX_SHIFT));
}

// The sign is tested before the cast, because -1 would turn into port 255. The result can also be
// null when there is no controller manager.
ControllerManager* ReadyPad(int32_t controllerIndex) {
    if (controllerIndex < 0) return nullptr;
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    if (input == nullptr || !input->IsJoypadPresent(uint8_t(controllerIndex))) return nullptr;
    return ControllerManager::GetSingletonPtr();
}

// The unsigned subtraction stays right when the clock wraps: a last shot at 0xFFFFFF00 and a time
// of 0x100 give 512 ms.
bool IntervalPassed(uint32_t lastShot, uint32_t interval) { return GetGameTimeMs() - lastShot >= interval; }

}  // namespace ArmedCar
