// The navigator's lanes: setting and clamping the target lane, moving the
// current lane toward it, and choosing a lane around the bodies ahead.
#include <cmath>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "modules/utils/utils.h"
#include "modules/vehicleai/roadnav.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"

using namespace RoadNavMath;

namespace {

// Half a lane either side of 0 is the median.
constexpr float kMedianHalf = 0.5f;

// One body ahead, read once before the lanes are tried, so every candidate lane is measured
// against the same positions and velocities.
struct LaneObstacle {
    QvV3d position;
    QvV3d velocity;
};

}  // namespace

// Heading to the start node swaps the sides: on a road with 2 right and 1 left lanes such a
// vehicle has 1 lane on its right and 2 on its left.
int32_t RoadNav::LanesOnRight() const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return 0;
    return m_headingToEnd ? pRoad->GetNumRightLanes() : pRoad->GetNumLeftLanes();
}

int32_t RoadNav::LanesOnLeft() const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return 0;
    return m_headingToEnd ? pRoad->GetNumLeftLanes() : pRoad->GetNumRightLanes();
}

// The rate is taken from the current lane, not the old target, so a change begun during another
// still arrives on time: from lane 1.5 to 3 in 2 seconds gives 0.75 lanes per second. It carries
// the sign of the move, which UpdateLane relies on.
void RoadNav::SetLane(float lane, float seconds) {
    if (m_pCurRoad.Get() == nullptr) {
        m_targetLane = m_currentLane = lane;
        m_laneChangeFractionPerSecond = 0.0f;
        return;
    }
    const float left = static_cast<float>(LanesOnLeft());
    const float right = static_cast<float>(LanesOnRight());
    if (lane < -left)
        lane = -left;
    else if (lane > right)
        lane = right;
    if (seconds == 0.0f) {
        m_targetLane = m_currentLane = lane;
    } else if (lane != m_targetLane) {
        m_targetLane = lane;
        m_laneChangeFractionPerSecond = (m_targetLane - m_currentLane) / seconds;
    }
}

// Inverts the road's GetLaneOffset. With a 2 m median and 4 m lanes, an offset of 5 gives (5 - 1)
// / 4 + 0.5 = 1.5, the line between lanes 1 and 2.
void RoadNav::SetLaneFromPosition(const QvV3d& position, float seconds) {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return;
    const float x = pRoad->GetLateralOffset(position);
    const float halfMedian = pRoad->GetMedianWidth() * 0.5f;
    const float laneWidth = pRoad->GetLaneWidth();
    float lane = 0.0f;
    // A road without a median takes this branch for an offset of 0 too, so the division by the
    // median width below does not meet a zero.
    if (halfMedian <= std::fabs(x)) {
        // A road of lanes without width has no lane to name but the median.
        if (laneWidth != 0.0f)
            lane = x >= 0.0f ? (x - halfMedian) / laneWidth + kMedianHalf : (x + halfMedian) / laneWidth - kMedianHalf;
    } else {
        lane = x / pRoad->GetMedianWidth();
    }
    SetLane(m_headingToEnd ? lane : -lane, seconds);
}

// Ends any change under way: a target of 3 on a road with 2 lanes on the right puts both lanes at
// 2.
void RoadNav::ClampLane() {
    if (m_pCurRoad.Get() == nullptr) return;
    const float right = static_cast<float>(LanesOnRight());
    const float left = static_cast<float>(LanesOnLeft());
    if (m_targetLane >= 0.0f && m_targetLane > right)
        m_targetLane = m_currentLane = right;
    else if (m_targetLane < 0.0f && -m_targetLane > left)
        m_targetLane = m_currentLane = -left;
}

void RoadNav::UpdateLane(float dt) {
    ZU_CHECK(m_pCurRoad, );
    // A new lane is chosen only once the last change has arrived, so the vehicle does not waver
    // between lanes halfway. Choosing the lane already held changes nothing.
    if (m_automaticLaneChoice && m_currentLane == m_targetLane) SetLane(ChooseLane(), 1.0f);
    if (m_currentLane == m_targetLane) return;
    ZU_ASSERT(m_laneChangeFractionPerSecond != 0.0f);
    const float step = dt * m_laneChangeFractionPerSecond;
    // A step that would reach or pass the target lands on it exactly, which makes the equality
    // tests above hold again.
    if (std::fabs(step) >= std::fabs(m_currentLane - m_targetLane)) {
        m_currentLane = m_targetLane;
        return;
    }
    m_currentLane += step;
    // Without a median there is nothing to drive through between the sides.
    if (m_pCurRoad->GetMedianWidth() == 0.0f && std::fabs(m_currentLane) <= kMedianHalf)
        m_currentLane = step > 0.0f ? kMedianHalf : -kMedianHalf;
}

float RoadNav::ChooseLane() {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return m_targetLane;
    BaseVehicle* pVehicle = m_pVehicleProxy != nullptr ? m_pVehicleProxy->GetVehicle() : nullptr;
    if (pVehicle == nullptr || pRoad->GetPhantom() == nullptr) return m_targetLane;
    // From here to the return, lanes are in the road's numbers. A vehicle in its lane 1 heading to
    // the start node is in road lane -1; lane 0 is refused as median, and a choice of -2 returns
    // as 2.
    const float sense = m_headingToEnd ? 1.0f : -1.0f;
    const float current = sense * m_targetLane;

    // The proxy's frame caches: the vehicle's GetPosition and its unit GetAt.
    const QvV3d position = m_pVehicleProxy->GetVehiclePosition();
    const QvV3d at = m_pVehicleProxy->GetForward();
    LaneObstacle obstacles[kMaxLaneObstacles];
    uint32_t numObstacles = 0;
    for (Entity* pEntity : pRoad->GetPhantomEntities()) {
        if (numObstacles >= kMaxLaneObstacles) break;
        if (pEntity == pVehicle) continue;
        const QvV3d where = pEntity->GetPosition();
        const QvV3d offset = Sub(where, position);
        // Bodies out of range or behind the vehicle's facing do not use up a place in the array.
        if (Dot(offset, offset) > kLaneObstacleRangeSq || Dot(at, offset) < 0.0f) continue;
        LaneObstacle& o = obstacles[numObstacles++];
        o.position = where;
        pEntity->GetVelocity(o.velocity);
    }

    float speed = pVehicle->GetSpeed();
    // At rest the vehicle would never meet a parked body, and a blocked lane would look clear. The
    // negated test also catches a speed that is not a number.
    if (!(speed > kCreepSpeed)) speed = kCreepSpeed;
    const QvV3d velocity = Scale(pRoad->GetDirection(), speed * sense);

    float best = current;
    float bestTime = 0.0f;
    const float right = static_cast<float>(pRoad->GetNumRightLanes());
    const float left = static_cast<float>(pRoad->GetNumLeftLanes());
    const float toRight = current + 1.0f;
    const float toLeft = current - 1.0f;
    // In the road's frame, right side first; never onto or across the median.
    const bool rightOk = !(toRight > right) && !(std::fabs(toRight) < kMedianHalf);
    const bool leftOk = !(toLeft <= 0.0f && std::fabs(toLeft) > left) && !(std::fabs(toLeft) < kMedianHalf);
    const float candidates[3] = {current, toRight, toLeft};
    const bool allowed[3] = {true, rightOk, leftOk};
    for (int c = 0; c < 3; ++c) {
        if (!allowed[c]) continue;
        QvV3d q;
        pRoad->GetLanePosition(m_roadFraction, candidates[c], &q);
        float earliest = kLaneHorizon;
        bool rejected = false;
        for (uint32_t i = 0; i < numObstacles && !rejected; ++i) {
            float t = 0.0f;
            if (!SweptSpheresFirstContact(q, obstacles[i].position, velocity, obstacles[i].velocity, kLaneSphereRadius,
                                          kLaneSphereRadius, t))
                continue;
            if (!(t >= 0.0f && t < kLaneHorizon)) continue;
            // A contact sooner than the best lane's rules the candidate out. If the current lane
            // meets something at 1.2 s, a right lane at 0.8 s is rejected and a left lane at 2.5 s
            // is taken; a right lane with no contact within the horizon ends the search before the
            // left is tried.
            if (t < bestTime)
                rejected = true;
            else if (t < earliest)
                earliest = t;
        }
        if (rejected) continue;
        best = candidates[c];
        if (earliest >= kLaneHorizon) break;
        bestTime = earliest;
    }
    return sense * best;
}
