// Bone aiming: the target angles, the eased step and the split over bones.
#include "modules/sentient/boneaiming.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "modules/sentient/sentient.h"

namespace {

// Measures how far the aim target lies off the character's facing as a yaw and a pitch, moves a
// held set of angles toward that offset at a limited rate, and shares the result out over the
// enabled bones. Update drives this by state: starting and aiming measure the target anew, while
// ending works toward the zero target left by Stop and then frees the rotators. Start fills the
// bone set through SetBoneState, whose running weight totals are the divisors StepAndApply uses.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kLimit = 1.5707964f;
constexpr float kDeadZone = 0.01f;

float Wrap(float a) {
    while (a < -kPi) a += kTwoPi;
    while (a > kPi) a -= kTwoPi;
    return a;
}

float YawOf(const QvV3d& v) {
    if (std::fabs(v.x) < kDeadZone && std::fabs(v.z) < kDeadZone) return 0.0f;
    return std::atan2(v.x, v.z);
}

float PitchOf(const QvV3d& v) {
    if (std::fabs(v.x) < kDeadZone && std::fabs(v.y) < kDeadZone && std::fabs(v.z) < kDeadZone) return 0.0f;
    return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
}

}  // namespace

// Weights and limits run in the order head, torso, shoulder. Weights are relative: with both eyes,
// head and neck enabled the head total is 22, so m_head takes 10/22 of the angle. A zero weight
// keeps the bone out of that mode.
const BoneAiming::BoneInfo BoneAiming::s_bones[BONE_COUNT] = {
    {"l_eye", {1, 0, 0}, {kLimit, kLimit, kLimit}},     {"r_eye", {1, 0, 0}, {kLimit, kLimit, kLimit}},
    {"m_head", {10, 0, 0}, {kLimit, kLimit, kLimit}},   {"m_neck1", {10, 0, 0}, {kLimit, kLimit, kLimit}},
    {"r_upArm", {0, 0, 10}, {kLimit, kLimit, kLimit}},  {"m_chest2", {0, 10, 1}, {kLimit, kLimit, kLimit}},
    {"m_chest1", {0, 10, 1}, {kLimit, kLimit, kLimit}}, {"m_waist3", {0, 10, 0}, {kLimit, kLimit, kLimit}},
    {"m_waist2", {0, 10, 0}, {kLimit, kLimit, kLimit}}, {"m_waist1", {0, 10, 0}, {kLimit, kLimit, kLimit}},
};

BoneAiming::BoneAiming() {
    ZU_ASSERT(FLAG_HEAD == 1u << MODE_HEAD && FLAG_TORSO == 1u << MODE_TORSO && FLAG_SHOULDER == 1u << MODE_SHOULDER);
}

bool BoneAiming::TakesPart(int32_t bone, uint32_t mode) const {
    return (m_modeFlags & (1u << mode)) != 0 && s_bones[bone].weights[mode] > 0.0f;
}

bool BoneAiming::IsUsed(int32_t bone) const {
    for (uint32_t mode = 0; mode < NUM_MODES; ++mode)
        if (TakesPart(bone, mode)) return true;
    return false;
}

uint32_t BoneAiming::SetBoneState(int32_t bone, bool enabled) {
    ZU_CHECK_MSG(bone >= 0 && bone < BONE_COUNT, 0, "bone >= 0 && bone < BONE_COUNT");
    ZU_ASSERT_MSG(m_state == STATE_IDLE || m_state == STATE_ENDING, "m_state == STATE_IDLE || m_state == STATE_ENDING");
    const uint32_t previous = m_bones[bone].enabled;
    // A repeated request must stop here, or the bone's weights would be counted twice in the
    // totals.
    if ((previous != 0) == enabled) return previous;
    if (enabled && !IsUsed(bone)) return previous;
    // The weights move whatever the mode flags, so enabling and disabling
    // under different flags still returns every total to where it was.
    const float sign = enabled ? 1.0f : -1.0f;
    for (uint32_t mode = 0; mode < NUM_MODES; ++mode) m_weightTotals[mode] += sign * s_bones[bone].weights[mode];
    m_bones[bone].enabled = enabled ? 1u : 0u;
    return previous;
}

void BoneAiming::Start(Sentient* pParent, uint32_t modeFlags, float startSpeed, float endSpeed, float aimSpeed) {
    ZU_CHECK_MSG(pParent, , "parent != 0");
    if (m_state == STATE_AIMING || m_state == STATE_STARTING) return;
    uint32_t kept[BONE_COUNT];
    // Rotators are left bound here; the last loop compares against kept, so a bone that is on
    // before and after keeps its binding.
    for (int32_t i = 0; i < BONE_COUNT; ++i) kept[i] = SetBoneState(i, false);
    m_owner = pParent;
    m_modeFlags = modeFlags;
    m_startSpeed = startSpeed;
    m_endSpeed = endSpeed;
    m_aimSpeed = aimSpeed;
    // SetBoneState checks bones against m_modeFlags and accepts calls while idle or ending, so the
    // flags are stored before this call and the state changes last.
    pParent->EnableBoneAimModes();
    for (int32_t i = 0; i < BONE_COUNT; ++i) {
        const bool now = m_bones[i].enabled != 0;
        if (now == (kept[i] != 0)) continue;
        if (now)
            m_bones[i].rotator.Init(pParent, s_bones[i].name, kTwoPi, -90.0f, 90.0f);
        else
            m_bones[i].rotator.Release();
    }
    m_state = STATE_STARTING;
}

void BoneAiming::Stop() {
    if (m_state != STATE_AIMING && m_state != STATE_STARTING) return;
    m_state = STATE_ENDING;
    m_target[PITCH] = m_target[YAW] = m_target[ROLL] = 0.0f;
}

void BoneAiming::ComputeTargetAngles() {
    // Zero stands when the owner or either position is unavailable, so the aim eases back to
    // straight ahead.
    m_target[PITCH] = m_target[YAW] = m_target[ROLL] = 0.0f;
    Sentient* pOwner = m_owner.Get();
    QvV3d origin, target;
    if (pOwner == nullptr || !pOwner->GetAimOriginPosition(origin) || !pOwner->GetAimTargetPosition(target)) return;
    const QvV3d d{target.x - origin.x, target.y - origin.y, target.z - origin.z};
    const QvV3d f = pOwner->GetAt();
    // Wrapping picks the short way round: a facing yaw of 3.0 and a target yaw of -3.0 give -6.0,
    // which becomes about 0.283.
    m_target[YAW] = Wrap(YawOf(d) - YawOf(f));
    // The operands are reversed against yaw, so a target above the facing gives a negative pitch.
    m_target[PITCH] = Wrap(PitchOf(f) - PitchOf(d));
}

bool BoneAiming::StepAndApply(float speed, float frameSeconds) {
    // The largest wrapped error sets the pace; the blend itself is on the
    // raw values, so every component arrives together.
    float largest = 0.0f;
    for (uint32_t c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(Wrap(m_target[c] - m_current[c])));
    // At speed 2 with a 0.05 second frame and a largest error of 0.5, t is 0.2. An error of 0
    // would divide by zero, so it counts as arrived.
    const float t = largest == 0.0f ? 1.0f : std::min(speed * frameSeconds / largest, 1.0f);
    for (uint32_t c = 0; c < 3; ++c) m_current[c] += (m_target[c] - m_current[c]) * t;

    const bool boneYaw = (m_modeFlags & FLAG_BONE_YAW) != 0;
    for (int32_t i = 0; i < BONE_COUNT; ++i) {
        if (m_bones[i].enabled == 0) continue;
        float rotation[3] = {0.0f, 0.0f, 0.0f};
        float limit = kTwoPi;
        for (uint32_t mode = 0; mode < NUM_MODES; ++mode) {
            if (!TakesPart(i, mode) || !(m_weightTotals[mode] > 0.0f)) continue;
            // Shares from several modes add up: with the full torso and shoulder sets enabled,
            // m_chest2 takes 10/50 + 1/12, about 0.283.
            const float share = s_bones[i].weights[mode] / m_weightTotals[mode];
            rotation[PITCH] += share * m_current[PITCH];
            rotation[ROLL] += share * m_current[ROLL];
            if (boneYaw) rotation[YAW] += share * m_current[YAW];
            limit = std::min(limit, s_bones[i].limits[mode]);
        }
        // Over the limit the whole rotation shrinks, keeping its direction.
        const float most = std::max({std::fabs(rotation[0]), std::fabs(rotation[1]), std::fabs(rotation[2])});
        if (most > limit) {
            const float scale = limit / most;
            for (float& r : rotation) r *= scale;
        }
        m_bones[i].rotator.SetRotationInSpace(BoneRotator::SPACE_BONE, rotation[YAW], rotation[PITCH],
                                              rotation[ROLL]);
    }
    if (!boneYaw) {
        if (Sentient* pOwner = m_owner.Get()) pOwner->Rotate(pOwner->GetUp(), m_current[YAW]);
        // The body has now turned by this yaw and the next target is measured from the new facing,
        // so keeping it would turn the character twice.
        m_current[YAW] = 0.0f;
    }
    return t == 1.0f;
}

void BoneAiming::ReleaseAll() {
    for (int32_t i = 0; i < BONE_COUNT; ++i) {
        if (m_bones[i].enabled != 0) m_bones[i].rotator.Release();
        SetBoneState(i, false);
    }
}

void BoneAiming::Update(uint32_t /*gameTimeMs*/, float frameSeconds) {
    switch (m_state) {
        case STATE_STARTING:
            ComputeTargetAngles();
            if (StepAndApply(m_startSpeed, frameSeconds)) m_state = STATE_AIMING;
            break;
        case STATE_AIMING:
            ComputeTargetAngles();
            StepAndApply(m_aimSpeed, frameSeconds);
            break;
        case STATE_ENDING:
            // The step that arrives has already written zero rotations to the bones, so the
            // rotators are released with no offset left.
            if (StepAndApply(m_endSpeed, frameSeconds)) {
                ReleaseAll();
                m_state = STATE_IDLE;
            }
            break;
        default:
            break;
    }
}
