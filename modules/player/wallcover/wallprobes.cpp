// The shared wall probes of the cover, vault and jump tests.
#include "modules/player/wallcover/wallprobes.h"

#include <cmath>

#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/player/playerdebug.h"
#include "physics/rayquery.h"
#include "platform/physics/kitquery.h"

namespace PlayerWallProbes {

namespace {
// The level geometry's layer, as the cache's own tests cast.
constexpr uint32_t kProbeLayerMask = 2;
}  // namespace

bool ProbeSurface(EnvCollisionCache* pCache, const QvV3d& from, const QvV3d& to, const QvV3d& normal,
                  uint32_t filter, QvV3d* pOut) {
    if (pCache == nullptr) return false;
    QvV3d dir = QvV3dDifference(to, from);
    const float length = QvV3dLengthOf(dir);
    // The guard avoids dividing by zero; a probe of no length is cast with both ends at the same
    // point.
    const QvV3d end = length > 0.0f ? QvV3dSum(to, QvV3dScaled(dir, kProbeOvershoot / length)) : to;
    const RayQuery ray(from, end, kProbeLayerMask, filter, nullptr, 0);
    PhysicsKit::ClosestRayHitCollector collector;
    pCache->CastRay(ray, collector, false);
    if (PlayerDebug::IsFlagSet(PlayerDebug::FLAG_DISPLAY_ENVIRONMENT_TESTS))
        DebugDrawLine(&from, &end, collector.HasHit() ? 0xFF : 0, collector.HasHit() ? 0 : 0xFF, 0);
    if (!collector.HasHit()) return false;
    const PhysicsKit::WorldRayCastOutput& hit = collector.GetHit();
    const float nx = hit.normal.x, ny = hit.normal.y, nz = hit.normal.z;
    // For a wall normal of (0, 0, 1), a hit whose normal has x = 0.02 is refused, so meeting some
    // other surface first counts as a miss.
    if (std::fabs(nx - normal.x) > kNormalTolerance || std::fabs(ny - normal.y) > kNormalTolerance ||
        std::fabs(nz - normal.z) > kNormalTolerance)
        return false;
    // The fraction runs along the lengthened ray: for a probe 1.0 long, fraction 0.5 lies 0.525
    // from the start.
    if (pOut != nullptr) *pOut = QvV3dSum(from, QvV3dScaled(QvV3dDifference(end, from), hit.hitFraction));
    return true;
}

bool IsWallFaceMissing(EnvCollisionCache* pCache, const QvV3d& from, const QvV3d& p, const QvV3d& n,
                       uint32_t filter, QvV3d* pOut) {
    // With n = (0, 0, 1), p at z = 0 and the start at z = 2, the depth is 2.05; ProbeSurface adds
    // its own 0.05, so the ray ends at z = -0.1. The point is written only when the face is found,
    // that is, when this returns false.
    const float depth = QvV3dDot(QvV3dScaled(n, -1.0f), QvV3dDifference(p, from)) + kProbeOvershoot;
    return !ProbeSurface(pCache, from, QvV3dDifference(from, QvV3dScaled(n, depth)), n, filter, pOut);
}

void ClearWallEdge(EnvCollisionCache* pCache, QvV3d& position, const QvV3d& wallPoint, const QvV3d& wallNormal,
                   uint32_t filter) {
    if (pCache == nullptr) return;
    const QvV3d d = QvV3dDifference(wallPoint, position);
    QvV3d t{-d.z, 0.0f, d.x};
    const float length = QvV3dLengthOf(t);
    // The tangent is horizontal, so it vanishes when the wall point is straight above or below the
    // position.
    if (!(length > 0.0f)) return;
    t = QvV3dScaled(t, 1.0f / length);
    QvV3d start{0, 0, 0};
    pCache->GetTestStartPoint(start);
    QvV3d probe = QvV3dSum(wallPoint, QvV3dScaled(t, kEdgeProbeOffset));
    QvV3d step{0, 0, 0};
    if (!ProbeSurface(pCache, start, probe, wallNormal, filter, nullptr)) {
        step = QvV3dScaled(t, -kEdgeShift);
    } else {
        probe = QvV3dSum(wallPoint, QvV3dScaled(t, -kEdgeProbeOffset));
        if (ProbeSurface(pCache, start, probe, wallNormal, filter, nullptr)) return;
        step = QvV3dScaled(t, kEdgeShift);
    }
    // Start and probe shift together, keeping the ray parallel to the first: a miss at +0.4 is
    // retried at +0.24, and a second miss brings the position's total shift to 0.32.
    start = QvV3dSum(start, step);
    probe = QvV3dSum(probe, step);
    position = QvV3dSum(position, step);
    if (ProbeSurface(pCache, start, probe, wallNormal, filter, nullptr)) return;
    position = QvV3dSum(position, step);
}

}  // namespace PlayerWallProbes
