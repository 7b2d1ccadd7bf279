#pragma once

// Explosions: one call that finds every entity in a cube round a point and
// sends each one damage message whose amount falls off with its distance:
// 1 - (d / R)^2, full at the centre, none at the radius. A character's
// distance is measured to its capsule, anything else's to its position.
// Each entity gets one message however many of its collision objects lie in
// the cube. No impulse is applied and no line of sight is tested; effects
// and sounds are the caller's.
//
// The filter word chooses what the cube finds; weapons pass the detailed word
// of a query filter record that lives until the call returns. A negative
// radius or damage asserts; either at 0 or below sends nothing. Main thread
// only.

#include <cstdint>

#include "vandre/src/qvvector.h"

class Base;
class Entity;
class Sentient;

// The explosion filter of projectiles and grenades: character phantoms
// (layers 2 and 4), layers 5, 8 and 16 and character bodies (14); never the
// world. Any material.
inline constexpr uint32_t kExplosionLayerMask = 0x14134;
inline constexpr uint32_t kExplosionMaterialMask = 0x80000000;

void CreateExplosion(Base* pSource, Entity* pInstigator, const QvV3d& position, float radius, float damage,
                     uint32_t filterInfo, uint32_t damageType, Entity* pEntityHit, uint32_t spare);
void CreateExplosionWithoutSource(Entity* pInstigator, const QvV3d& position, float radius, float damage,
                                  uint32_t filterInfo, uint32_t damageType, Entity* pEntityHit, uint32_t spare);
// At the source entity's position.
void CreateExplosionAtEntity(Entity* pSource, Entity* pInstigator, float radius, float damage, uint32_t filterInfo,
                             uint32_t damageType, Entity* pEntityHit, uint32_t spare);

// 1 - (d / R)^2 for 0 <= d <= R, R > 0 (asserted; out of range gives 0).
float SplashDamageFalloff(float distance, float maxDistance);
// The distance from the point to the character's capsule surface, 0 inside.
float ExplosionDistanceToSentient(const QvV3d& centre, Sentient* pSentient);
