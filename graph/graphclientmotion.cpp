// The graph client's motion: advancing along segments, passing nodes and
// turning smoothly around them.
#include <algorithm>
#include <cmath>

#include "graph/graphclient.h"

namespace {

// Moves a client along its segments and rounds the corners between them. An update adds distance,
// then either interpolates the position or arrives at the node and carries the rest over to the
// next segment. While on a segment, the node after the next is chosen early so that the turn can
// begin before the corner. The turn state goes from 0 (straight) to 1 (nearing the node) to 2
// (leaving it) and back to 0, and the start and target angles have to stay unchanged from 1 until
// 2 ends.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kNoTurnDistanceInverse = 0.0025406505f;

// Corrects by a single turn, so the input has to lie within three times pi either way.
float Wrap(float angle) {
    if (angle > kPi) return angle - kTwoPi;
    if (angle < -kPi) return angle + kTwoPi;
    return angle;
}

QvV3d PositionOf(const GraphNodeHandle& handle) {
    QvV3d at{0, 0, 0};
    handle.GetPosition(&at);
    return at;
}

}  // namespace

uint32_t GraphClient::Update(float amount) {
    if (m_next.GetGraph() == nullptr) {
        m_flags |= FLAG_STOPPED;
        return 0;
    }
    float step = amount * m_speedScale;
    // Written as a negated test so that NaN is turned away along with zero and negative steps.
    if (!(step > 0.0f)) return 0;
    for (;;) {
        m_distance += step;
        if (m_distance < m_segmentLength) {
            UpdatePosition();
            return 1;
        }
        // A step of 5 with 3 left on the segment comes back as 2, which the next pass spends on
        // the following segment. Stopping, also from the segment callback, drops what is left.
        const uint32_t result = ArriveAtNode(&step);
        if (!(step > 0.0f) || (m_flags & FLAG_STOPPED)) return result;
    }
}

// Fails until StartSegment has chosen the look-ahead node, and so also while the client is still
// turning out of the last corner.
bool GraphClient::GetRemaining(float* pDistance, float* pYawChange, float* pPitchChange) const {
    if (!m_afterNext.IsValid()) return false;
    if (pDistance != nullptr) *pDistance = std::max(0.0f, m_segmentLength - m_distance);
    if (pYawChange != nullptr) *pYawChange = Wrap(m_targetYaw - m_startYaw);
    if (pPitchChange != nullptr) *pPitchChange = Wrap(m_targetPitch - m_startPitch);
    return true;
}

// Chooses the node after m_next and prepares the turn around m_next. With `smooth` false the node
// has already been reached, so the angles jump to the new direction instead.
void GraphClient::StartSegment(bool smooth) {
    if (!ChooseNext(m_next, &m_afterNext)) {
        m_afterNext.Reset();
        return;
    }
    const QvV3d nextAt = PositionOf(m_next);
    const QvV3d aheadAt = PositionOf(m_afterNext);
    const QvV3d d{aheadAt.x - nextAt.x, aheadAt.y - nextAt.y, aheadAt.z - nextAt.z};
    const float nextLength = QvV3dLengthOf(d);
    // A client that turns on the spot keeps its yaw up to the node; ArriveAtNode then flips it
    // there.
    const bool doublesBack = (m_flags & FLAG_TURN_ON_SPOT) && m_afterNext == m_previous;
    if (!doublesBack) {
        if (m_currentYaw != m_targetYaw && !(m_flags & FLAG_NO_YAW)) m_currentYaw = m_targetYaw;
        m_targetYaw = std::atan2(d.x, d.z);
    }
    m_targetPitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
    if (m_flags & FLAG_BANK) m_bank = m_bankAmplitude = 0.0f;
    m_turnState = 0;
    // A segment without a turn of its own keeps no distance or corner offset
    // from the last one: they would bend a straight line.
    m_turnDistance = 0.0f;
    m_turnCorrection = QvV3d{0, 0, 0};
    if (!smooth) {
        if (!(m_flags & FLAG_NO_PITCH)) m_startPitch = m_currentPitch = m_targetPitch;
        if (!(m_flags & FLAG_NO_YAW)) m_startYaw = m_currentYaw = m_targetYaw;
        return;
    }
    if (m_flags & FLAG_NO_TURN_SMOOTHING) return;
    if (doublesBack) {
        m_startPitch = m_currentPitch = m_targetPitch;
        m_startYaw = m_currentYaw = m_targetYaw;
        return;
    }
    const bool pitchChanges = !(m_flags & FLAG_NO_PITCH) && m_targetPitch != m_startPitch;
    if (m_targetYaw == m_startYaw && !pitchChanges) return;
    // Half of the shorter segment at most, so the turns at both ends of a segment cannot overlap:
    // lengths 10 and 4 give 2. The next line cuts this to the distance left, so a late choice at 9
    // of 10 gives 1.
    float turn = 0.5f * std::min(nextLength, m_segmentLength);
    turn = std::max(0.0f, std::min(turn, m_segmentLength - m_distance));
    const float yawChange = Wrap(m_startYaw - m_targetYaw);
    if (m_turnLimitPositive > 0.0f) {
        // The sign of start minus target picks the side, so left and right turns can have
        // different limits.
        const float limit = yawChange >= 0.0f ? m_turnLimitPositive : m_turnLimitNegative;
        turn = std::min(turn, limit);
    }
    m_turnDistance = turn;
    m_turnDistanceInverse = turn != 0.0f ? 1.0f / turn : kNoTurnDistanceInverse;
    if ((m_flags & FLAG_BANK) && yawChange != 0.0f) m_bankAmplitude = yawChange * 0.25f;
    // Together these give a quarter of the turn distance times the difference of the two unit
    // directions, which points to the inside of the corner. Coming in along +z and leaving along
    // +x with a turn of 2, the offset at the node is x +0.5 and z -0.5.
    const float k1 = m_segmentLength != 0.0f ? turn / m_segmentLength * 0.25f : 0.0f;
    const float k2 = nextLength != 0.0f ? turn / nextLength * 0.25f : k1;
    m_turnCorrection.x = d.x * k2 - (nextAt.x - m_segmentStart.x) * k1;
    m_turnCorrection.z = d.z * k2 - (nextAt.z - m_segmentStart.z) * k1;
    // Pitch falls as the route climbs, so start minus target has the sign of the change in slope.
    m_turnCorrection.y = pitchChanges ? turn * 0.25f * (m_startPitch - m_targetPitch) : 0.0f;
}

// Start, current and target become equal, which StartSegment later reads as no turn pending.
void GraphClient::SnapAngles() {
    if (!(m_flags & FLAG_NO_YAW)) m_startYaw = m_currentYaw = m_targetYaw;
    if (!(m_flags & FLAG_NO_PITCH)) m_startPitch = m_currentPitch = m_targetPitch;
}

void GraphClient::UpdatePosition() {
    // The point on the straight line is worked out afresh each time, so the offset that TurnBlend
    // adds does not pile up. A segment of no length keeps the old position and avoids the
    // division.
    if (m_segmentLength > 0.0f) {
        const QvV3d nextAt = PositionOf(m_next);
        const float t = m_distance / m_segmentLength;
        m_position = QvV3d{m_segmentStart.x + (nextAt.x - m_segmentStart.x) * t,
                           m_segmentStart.y + (nextAt.y - m_segmentStart.y) * t,
                           m_segmentStart.z + (nextAt.z - m_segmentStart.z) * t};
    }
    if (m_turnState == 2) {
        if (m_distance >= m_turnDistance) {
            if (!(m_flags & FLAG_NO_TURN_SMOOTHING)) SnapAngles();
            m_turnState = 0;
            if (m_flags & FLAG_BANK) m_bank = m_bankAmplitude = 0.0f;
        } else {
            // Past the node the turn is measured from it; blending again from
            // the coming node would run the angles and offset backwards.
            if (!(m_flags & FLAG_NO_TURN_SMOOTHING)) TurnBlend(m_distance);
            return;
        }
    }
    // The look-ahead is chosen only after the last turn has ended, because StartSegment overwrites
    // the angles and the offset which that turn still needs.
    if (m_turnState == 0) {
        if (!m_afterNext.IsValid()) {
            StartSegment(true);
            return;
        }
        if (m_segmentLength - m_distance < m_turnDistance) m_turnState = 1;
    }
    if (!(m_flags & FLAG_NO_TURN_SMOOTHING)) TurnBlend(m_distance - m_segmentLength);
}

// x is the signed distance from the node, from -m_turnDistance to +m_turnDistance. f is 1 at the
// node and 0 at both ends, while the angles run evenly over the whole width. With a turn distance
// of 2 and x = -1, f is 0.5, the yaw has made a quarter of its change and a quarter of the offset
// applies.
void GraphClient::TurnBlend(float x) {
    if (m_turnState != 1 && m_turnState != 2) return;
    const float f = (m_turnDistance - std::fabs(x)) * m_turnDistanceInverse;
    if (m_bankAmplitude != 0.0f) m_bank = 2.0f * f * m_bankAmplitude;
    if (m_targetYaw != m_startYaw && !(m_flags & FLAG_NO_YAW))
        m_currentYaw =
            Wrap(m_startYaw + (x + m_turnDistance) * Wrap(m_targetYaw - m_startYaw) * 0.5f * m_turnDistanceInverse);
    if (!(m_flags & FLAG_NO_PITCH) && m_targetPitch != m_startPitch)
        m_currentPitch = Wrap(m_startPitch + (x + m_turnDistance) * 0.5f * m_turnDistanceInverse *
                                                 Wrap(m_targetPitch - m_startPitch));
    m_position.x += m_turnCorrection.x * f * f;
    m_position.y += m_turnCorrection.y * f * f;
    m_position.z += m_turnCorrection.z * f * f;
}

uint32_t GraphClient::ArriveAtNode(float* pLeftover) {
    if (m_afterNext.IsValid()) {
        // A turn under way goes on past the node with the same angles; otherwise the client takes
        // the new direction at once.
        if (!(m_flags & FLAG_NO_TURN_SMOOTHING) && m_turnState == 1)
            m_turnState = 2;
        else
            SnapAngles();
    } else {
        StartSegment(false);
        if (!m_afterNext.IsValid()) {
            m_distance = 0.0f;
            m_beforePrevious = m_previous;
            m_previous = m_next;
            // The empty next node makes later updates return 0 until the client is placed again.
            // The speed scale is cleared too, so it needs setting anew.
            m_next.Reset();
            if (m_previous.IsValid()) m_segmentStart = PositionOf(m_previous);
            m_flags |= FLAG_STOPPED;
            m_speedScale = 0.0f;
            *pLeftover = 0.0f;
            if (m_callback != nullptr) m_callback(this, m_beforePrevious, m_previous, m_previous, m_next);
            return 2;
        }
    }
    if ((m_flags & FLAG_TURN_ON_SPOT) && m_afterNext == m_previous && !(m_flags & FLAG_NO_YAW)) {
        const QvV3d nextAt = PositionOf(m_next);
        const QvV3d aheadAt = PositionOf(m_afterNext);
        m_targetYaw = std::atan2(aheadAt.x - nextAt.x, aheadAt.z - nextAt.z);
        m_startYaw = m_currentYaw = m_targetYaw;
    }
    m_beforePrevious = m_previous;
    m_previous = m_next;
    m_next = m_afterNext;
    m_afterNext.Reset();
    *pLeftover = m_distance - m_segmentLength;
    // The leftover had to be taken before this point, as the segment's length is replaced below.
    m_segmentStart = PositionOf(m_previous);
    const QvV3d nextAt = PositionOf(m_next);
    m_segmentLength = QvV3dLengthOf(QvV3dDifference(nextAt, m_segmentStart));
    m_distance = 0.0f;
    // Called once for each node passed, so one long update can call it several times.
    if (m_callback != nullptr) m_callback(this, m_beforePrevious, m_previous, m_previous, m_next);
    return 1;
}
