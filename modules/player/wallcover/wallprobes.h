#pragma once

// The wall probes the player's cover, vault and jump tests share: short
// rays through the player's environment collision cache that ask whether a
// flat face of a known normal is there. `filter` is the material mask of
// the surfaces a probe may meet (the cache's surface properties). With the
// player debug switch "Display Environment Tests" on, each probe is drawn.
// Main thread only.

#include <cstdint>

#include "vandre/src/qvvector.h"

class EnvCollisionCache;

namespace PlayerWallProbes {

// Agreement of a hit normal with the wall's, per component.
constexpr float kNormalTolerance = 0.01f;
// How far a probe reaches past its end point.
constexpr float kProbeOvershoot = 0.05f;
// ClearWallEdge: the probes beside the point and each step away.
constexpr float kEdgeProbeOffset = 0.4f;
constexpr float kEdgeShift = 0.16f;

// A ray from `from` toward `to`, 0.05 beyond it; true when its nearest hit
// has `normal` within 0.01 per component, then `pOut` (when given)
// receives the hit point. False without a cache or a hit.
bool ProbeSurface(EnvCollisionCache* pCache, const QvV3d& from, const QvV3d& to, const QvV3d& normal,
                  uint32_t filter, QvV3d* pOut);
// Probes from `from` straight into the wall of point p and normal n;
// true when no face of that normal is there.
bool IsWallFaceMissing(EnvCollisionCache* pCache, const QvV3d& from, const QvV3d& p, const QvV3d& n,
                       uint32_t filter, QvV3d* pOut);
// Probes the face 0.4 to either side of the wall point (across the line
// from the position); when one side misses, the position moves 0.16 away
// from it, twice when the moved probe misses again. The position is left
// when both sides are there.
void ClearWallEdge(EnvCollisionCache* pCache, QvV3d& position, const QvV3d& wallPoint, const QvV3d& wallNormal,
                   uint32_t filter);

}  // namespace PlayerWallProbes
