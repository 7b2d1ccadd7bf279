// The track-to-position-and-direction machine: its table, the set-up of a
// motion and the per-update turn and move steps.
#include "modules/sentient/tracktopositionanddirectionsm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statetable.h"
#include "vandre/src/qvmatrix.h"

namespace TOVU::StateMachineSys {

namespace {

// Moves an entity to a position and turns it to a heading over a given time, then removes itself.
// TrackToPositionAndDirection must come first: it stores the total turn and distance with their
// speeds. Each update of the "tracking" state then reaches Track, where TurnStep and MoveStep
// advance the running amounts towards those totals. Once both are reached, the transition leads to
// "exit", whose enter message removes the machine.
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr QvV3d kWorldUp{0.0f, 1.0f, 0.0f};

// Takes radians like the rest of the stored turn, and converts because QvMatrixRotate works in
// degrees.
QvV3d RotateAboutUp(const QvV3d& v, float radians) {
    QvMatrix turn;
    QvMatrixSetIdentity(&turn);
    QvMatrixRotate(&turn, &kWorldUp, radians * kRadiansToDegrees, qvCOMBINE_REPLACE);
    QvV3d out;
    QvV3dTransformVector(&out, &v, &turn);
    return out;
}

}  // namespace

// Stays null when the entity is not a Sentient; the velocity helpers then move the entity directly
// instead of its proxy.
TrackToPositionAndDirectionSM::TrackToPositionAndDirectionSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    m_pCharacter = Base::QueryInterface<Sentient>(GetAnimated(), Sentient::s_classId);
}

bool TrackToPositionAndDirectionSM::BuildStateTable(IAllocator* pAllocator) {
    AssertTableNotBuilt(kTableName);
    StateMachineBuilder builder(kTableName, pAllocator);
    StateBuilder* tracking = builder.AddState("tracking", -1);
    StateBuilder* exit = builder.AddState("exit", -1);
    if (tracking == nullptr || exit == nullptr) return false;
    tracking->AddUpdateMessage(MSG_TRACK);
    tracking->AddTransition("exit", COND_REACHED);
    exit->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Both speeds are constant for the whole motion and measured from the entity's pose at this call.
// Calling it again restarts the progress from the current pose.
void TrackToPositionAndDirectionSM::TrackToPositionAndDirection(const QvV3d& position, const QvV3d& direction,
                                                                uint32_t moveFlags, float seconds) {
    m_inited = true;
    m_moveFlags = moveFlags;
    const uint32_t moveFlagVal = moveFlags & MOVE_FLAG_SOURCE_MASK;
    ZU_ASSERT_MSG(moveFlagVal == 1 || moveFlagVal == 2 || moveFlagVal == 4,
                  "moveFlagVal == 1 || moveFlagVal == 2 || moveFlagVal == 4");
    Animated* pEntity = GetAnimated();
    ZU_CHECK(pEntity, );
    // Written as a negation so that zero, negative and NaN times all count as immediate. The
    // speeds are then 0 and no division by the time takes place.
    m_immediate = !(seconds > 0.0f);
    const QvV3d from = pEntity->GetPosition();
    QvV3d d{position.x - from.x, position.y - from.y, position.z - from.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance > 0.0f) d = {d.x / distance, d.y / distance, d.z / distance};
    m_moveDirection = d;
    m_moveDistance = distance;
    m_moveSpeed = m_immediate ? 0.0f : distance / seconds;

    // Degrees, with the turn brought to at most a half turn either way.
    const QvV3d at = pEntity->GetAt();
    // Heading is measured from +z towards +x, so only the horizontal part of the direction matters
    // and its length does not. A purely vertical direction gives heading 0.
    float target = std::atan2(direction.x, direction.z) * kRadiansToDegrees;
    const float current = std::atan2(at.x, at.z) * kRadiansToDegrees;
    // Both headings lie within 180 degrees of zero, so one correction is enough. From 170 to -170
    // the difference is -340; the target becomes 190 and the turn is 20 degrees instead of almost
    // a full circle.
    if (target - current > 180.0f) target -= 360.0f;
    if (target - current < -180.0f) target += 360.0f;
    m_turnAngle = (target - current) * kDegreesToRadians;
    m_turnSpeed = m_immediate ? 0.0f : m_turnAngle / seconds;

    m_turned = 0.0f;
    m_moved = 0.0f;
    m_directionReached = m_turnAngle == 0.0f;
    m_positionReached = distance == 0.0f;
}

bool TrackToPositionAndDirectionSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                  uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != MSG_TRACK) return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    Track(delta);
    return true;
}

bool TrackToPositionAndDirectionSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                       const TransitionData* pTransData) {
    if (conditionID != COND_REACHED)
        return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Both parts must be done. With MOVE_FLAG_WAIT_ANIM_DONE the machine also stays until the
    // animation has ended.
    if (!m_positionReached || !m_directionReached) return false;
    if ((m_moveFlags & MOVE_FLAG_WAIT_ANIM_DONE) == 0) return true;
    Animated* pEntity = GetAnimated();
    return pEntity != nullptr && pEntity->IsAnimDone();
}

// The order matters: the source sets the base velocity, the turn rotates it, and the move adds its
// share last. The move direction is in world space, so turning after the move would swing it off
// course.
void TrackToPositionAndDirectionSM::Track(float dt) {
    ZU_ASSERT_MSG(m_inited, "m_inited");
    if (!m_inited || GetAnimated() == nullptr) return;
    switch (m_moveFlags & MOVE_FLAG_SOURCE_MASK) {
        case MOVE_FLAG_ANIMATION_MOTION: GetAnimated()->ApplyRootMotion(); break;
        case MOVE_FLAG_ZERO_VELOCITY: SetVelocity({0.0f, 0.0f, 0.0f}); break;
        default: break;
    }
    if (!m_directionReached) TurnStep(dt);
    if (!m_positionReached) MoveStep(dt);
}

void TrackToPositionAndDirectionSM::TurnStep(float dt) {
    if (dt <= 0.0f) return;
    if (m_turned == m_turnAngle) {
        m_directionReached = true;
        return;
    }
    const float next = m_turned + dt * m_turnSpeed;
    // Absolute values let left and right turns share the test. With a turn of 0.35 at 0.7 per
    // second and steps of 0.2 s, the amounts are 0.14 and 0.28; the next would be 0.42, so the
    // last step is 0.07.
    const bool last = m_immediate || !(std::fabs(next) < std::fabs(m_turnAngle));
    const float step = last ? m_turnAngle - m_turned : dt * m_turnSpeed;
    GetAnimated()->Rotate(kWorldUp, step);
    // Storing the exact total lets the equality test above succeed at the next update, which is
    // when the heading counts as reached.
    m_turned = last ? m_turnAngle : next;
    // The velocity turns with the entity, by what it turned in this step.
    if (step != 0.0f) SetVelocity(RotateAboutUp(GetCurrentVelocity(), step));
}

// Adds the motion's share to the velocity already set for this update. For 3 units in 1.5 s the
// speed is 2; steps of 0.4 s bring it to 2.4, and the last covers 0.6 at speed 1.5 without
// overshooting. The position counts as reached one update later.
void TrackToPositionAndDirectionSM::MoveStep(float dt) {
    if (dt <= 0.0f) return;
    QvV3d v = GetCurrentVelocity();
    const float next = m_moved + dt * m_moveSpeed;
    if (m_moved == m_moveDistance) {
        m_positionReached = true;
    } else if (!m_immediate && next < m_moveDistance) {
        v = {v.x + m_moveDirection.x * m_moveSpeed, v.y + m_moveDirection.y * m_moveSpeed,
             v.z + m_moveDirection.z * m_moveSpeed};
        m_moved = next;
    } else {
        // What remains is covered in this step, as a velocity over it.
        const float speed = (m_moveDistance - m_moved) / dt;
        v = {v.x + m_moveDirection.x * speed, v.y + m_moveDirection.y * speed, v.z + m_moveDirection.z * speed};
        m_moved = m_moveDistance;
    }
    SetVelocity(v);
}

// Without a character there is no stored velocity, so zero is returned and the caller's own share
// is the whole motion.
QvV3d TrackToPositionAndDirectionSM::GetCurrentVelocity() const {
    QvV3d v{0.0f, 0.0f, 0.0f};
    if (m_pCharacter != nullptr) m_pCharacter->GetCharacterProxy()->GetDesiredVelocity(v);
    return v;
}

void TrackToPositionAndDirectionSM::SetVelocity(const QvV3d& velocity) {
    if (m_pCharacter != nullptr) {
        m_pCharacter->GetCharacterProxy()->SetVelocity(velocity);
        return;
    }
    // The entity moves at once by one game frame's worth. A remainder divided by the step time in
    // MoveStep comes out exact only when that step equals the game delta.
    const float dt = GetGameDeltaSeconds();
    GetAnimated()->Translate({velocity.x * dt, velocity.y * dt, velocity.z * dt});
}

}  // namespace TOVU::StateMachineSys
