#pragma once

// Steps the armed cars share: the weapon commands' effect names and
// millisecond intervals, the targeting eye frame (the car's position raised
// by its first wheel's radius, and its body axes), and effects attached at a
// weapon frame. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/entity.h"
#include "pyra/shared/vfxguid.h"
#include "vandre/src/qvmatrix.h"

class ControllerManager;
class WheeledVehicle;
struct TargetingState;

namespace ArmedCar {

// A GUID command turned into the effect library's name; a short command or
// a GUID that names no effect leaves the name empty.
VFXGuid ReadEffect(const AttributeCommand& command);
// A seconds command as milliseconds, truncated; false (out untouched)
// without its data.
bool ReadMs(const AttributeCommand& command, uint32_t& out);
// Degrees as radians, with the factor the settings use.
float Radians(float degrees);
// A settings float into the field, or degrees into a field in radians;
// missing data asserts with the field's name and leaves the field.
void ReadSetting(const AttributeCommand& command, float& field, const char* name);
void ReadAngle(const AttributeCommand& command, float& field, const char* name);
// The eye frame from the car, then the targeting manager's update.
void UpdateTargeting(WheeledVehicle& car, TargetingState& state);
// Nothing for an empty name.
void CreateAttachedEffect(const VFXGuid& name, QvMatrix& matrix, Entity* pOwner, FrameQuery frame);
// The controllers, when the driver's pad (index 0 or more) is present;
// null otherwise.
ControllerManager* ReadyPad(int32_t controllerIndex);
// Whether a weapon that last fired at `lastShot` may fire again now.
bool IntervalPassed(uint32_t lastShot, uint32_t interval);

}  // namespace ArmedCar
