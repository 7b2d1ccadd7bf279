#pragma once

// What the cameras that follow a character on foot share: finding a
// description's entity by GUID, the ground a character stands on, and taking
// over the view a viewport shows. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "vandre/src/qvvector.h"

class Camera;
class Entity;

// Surface speeds at or above this (m/s) are taken for a glitch, not a
// platform, and ignored.
constexpr float kMaxGroundSpeed = 100.0f;

// The live entity with the instance GUID, or null (also without a sim
// manager, or when the object found is not an entity).
Entity* FindEntityByGuid(const Guid& id);

// When the entity answers its character proxy, that proxy's last support
// check found ground and the ground moves slower than kMaxGroundSpeed: true,
// with the ground's normal and velocity. Otherwise false, outputs untouched.
bool GetMovingGround(Entity* pEntity, QvV3d& normal, QvV3d& velocity);

// Puts the viewport's current view (the camera manager's position and
// angles) into the camera and answers it, the angles in degrees. Without a
// camera manager or for a viewport it does not have, zeros.
void TakeViewportView(Camera& camera, uint32_t viewport, QvV3d& anglesDegrees, QvV3d& position);

// The vector in units of the other angle measure.
QvV3d ToDegrees(const QvV3d& radians);
QvV3d ToRadians(const QvV3d& degrees);

// The normalised vector; a zero vector is reported by the engine and stays
// zero, so what is built on it stays finite.
QvV3d Normalised(const QvV3d& v);
