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
// The eye frame from the car, then the targeting manager's update.
void UpdateTargeting(WheeledVehicle& car, TargetingState& state);
// Nothing for an empty name.
void CreateAttachedEffect(const VFXGuid& name, QvMatrix& matrix, Entity* pOwner, FrameQuery frame);
// Whether a weapon that last fired at `lastShot` may fire again now.
bool IntervalPassed(uint32_t lastShot, uint32_t interval);

}  // namespace ArmedCar
