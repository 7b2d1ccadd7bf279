// The bone rotator: set-up over a bone, rate-limited turning about one axis
// at a time, and rotations from angles about a reference space's axes.
#include "modules/turret/bonerotator/bonerotator.h"

#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "rt_math/umatflt.h"

namespace {

// Adds a rotation to one bone by editing a quaternion in a modifier block that the owner holds by
// address. Init resolves the bone name and Setup registers the block; after that the turning
// methods need no further call to the owner to publish a change. Rotate, RotateTowards and AimAt
// work out a step and share Turn, which splits the quaternion into angles, changes and clamps one,
// and rebuilds it. SetAngles does the same without a rate limit, while SetRotationInSpace replaces
// the whole rotation. Angles and rates are in radians inside; limits and SetAngles take degrees.
constexpr float kDegreesToRadians = 0.017453292f;
// An unresolved frame id: bit 1 marks it, the index sits from bit 2 up.
constexpr FrameQuery kNoBone = 0x2;
constexpr uint32_t kFrameIndexShift = 2;

bool IsUnresolved(FrameQuery id) { return (id & kNoBone) != 0; }

// Each axis becomes a row and the position the fourth row, so vectors multiply from the left. The
// last column is 0, 0, 0, 1.
void ToMat44(const QvMatrix& in, mat44flt& out) {
    const QvV3d* rows[4] = {&in.right, &in.up, &in.at, &in.pos};
    for (int i = 0; i < 4; ++i) {
        out.m[4 * i] = rows[i]->x;
        out.m[4 * i + 1] = rows[i]->y;
        out.m[4 * i + 2] = rows[i]->z;
        out.m[4 * i + 3] = i == 3 ? 1.0f : 0.0f;
    }
}

// Pass w as 1 for a point, which picks up the translation, and as 0 for a direction, which must
// not.
vec4flt Transform(const mat44flt& m, float x, float y, float z, float w) {
    vec4flt in, out;
    vec4flt_Set(x, y, z, w, &in);
    mat44flt_TransformVec4(&m, &in, &out);
    return out;
}

}  // namespace

// The identity keeps the angles readable as zero before any set-up.
BoneRotator::BoneRotator() : m_bone(kNoBone), m_modifier{} { QuatSetIdentity(&m_modifier.rotation); }

BoneRotator::~BoneRotator() { Release(); }

// The rate is in radians per second although the limits are in degrees. A failed call returns
// before Setup releases anything, so an earlier set-up stays in force.
bool BoneRotator::Init(Animated* pOwner, const char* boneName, float rate, float minDegrees, float maxDegrees) {
    if (pOwner == nullptr || boneName == nullptr || boneName[0] == '\0') return false;
    if (!pOwner->HasFrame(boneName)) return false;
    // Starting as unresolved lets Setup refuse the bone if the query leaves the id unchanged.
    FrameQuery bone = kNoBone;
    pOwner->QueryFrame(bone, boneName);
    return Setup(pOwner, bone, rate, minDegrees, maxDegrees);
}

bool BoneRotator::Setup(Animated* pOwner, FrameQuery bone, float rate, float minDegrees, float maxDegrees) {
    if (pOwner == nullptr || IsUnresolved(bone)) return false;
    // Must run before the owner is replaced, because the old modifier has to be removed from the
    // old owner.
    Release();
    m_pOwner = pOwner;
    m_rate = rate;
    m_minAngle = minDegrees * kDegreesToRadians;
    m_maxAngle = maxDegrees * kDegreesToRadians;
    m_bone = bone;
    m_modifier = ChrCntl_ModifierTransform{};
    QuatSetIdentity(&m_modifier.rotation);
    // The owner gets the address of a member, so the rotator must stay where it is while
    // registered; copying is deleted for that reason. The shift turns the id into an index: 0x14
    // gives 5.
    m_registered = pOwner->AddBoneModifier(&m_modifier, static_cast<int32_t>(bone >> kFrameIndexShift), kModifierKind);
    return true;
}

// The owner pointer stays set, so turning still changes the stored rotation afterwards, but the
// modifier is no longer registered to apply it. The flag makes a second call do nothing.
void BoneRotator::Release() {
    if (m_pOwner != nullptr && m_registered) m_pOwner->RemoveBoneModifier(&m_modifier);
    m_registered = false;
}

// An angle exactly on a limit returns 0, since only one beyond it is clamped. With crossed limits
// of 10 and 5, an angle of 7 is first raised to 10, then lowered to 5, and the result is 1.
int32_t BoneRotator::ClampAngle(float& angle) const {
    // The maximum is tested last, so it wins when the limits cross.
    int32_t result = 0;
    if (angle < m_minAngle) {
        angle = m_minAngle;
        result = -1;
    }
    if (angle > m_maxAngle) {
        angle = m_maxAngle;
        result = 1;
    }
    return result;
}

void BoneRotator::GetAngles(float& yaw, float& pitch, float& roll) const {
    QuatToEuler(&m_modifier.rotation, &yaw, &pitch, &roll);
}

float& BoneRotator::AngleOf(float (&angles)[3], uint32_t axis) {
    // Stored as (yaw about y, pitch about x, roll about z).
    switch (axis) {
        case AXIS_X: return angles[1];
        case AXIS_Y: return angles[0];
        default: return angles[2];
    }
}

void BoneRotator::SetFromAngles(const float (&angles)[3]) {
    // The inverse of the decomposition, so an axis left alone keeps its angle.
    EulerToQuatZXY(angles[0], angles[1], angles[2], &m_modifier.rotation);
}

// AngleOf hands back a reference into the array, so the clamped value is already in place when the
// quaternion is rebuilt. With a maximum of 0.785, an angle of 0.78 and a delta of 0.02 end at
// 0.785 and return 1.
int32_t BoneRotator::Turn(uint32_t axis, float delta) {
    float angles[3];
    GetAngles(angles[0], angles[1], angles[2]);
    float& angle = AngleOf(angles, axis);
    angle += delta;
    const int32_t result = ClampAngle(angle);
    SetFromAngles(angles);
    return result;
}

// At 1.571 radians per second, or 90 degrees, a time step of 0.1 allows 0.157 either way; a
// smaller step passes unchanged, so the last one lands on the goal.
float BoneRotator::LimitStep(float step, float timeStep) const {
    const float most = m_rate * timeStep;
    if (step > most) return most;
    if (step < -most) return -most;
    return step;
}

int32_t BoneRotator::Rotate(uint32_t axis, float input, float timeStep) {
    ZU_CHECK_MSG(axis <= AXIS_Z, 0, "axis >= 0 && axis <= 2");
    if (m_pOwner == nullptr) return 0;
    return Turn(axis, timeStep * m_rate * input);
}

// The step is reported before clamping, so a caller must check the result as well to know whether
// the bone really moved. It is zeroed first so that early returns report no motion.
int32_t BoneRotator::RotateTowards(uint32_t axis, float timeStep, float targetAngle, float* pStep) {
    if (pStep != nullptr) *pStep = 0.0f;
    ZU_CHECK_MSG(axis <= AXIS_Z, 0, "axis >= 0 && axis <= 2");
    if (axis == AXIS_Z) return 0;
    float angles[3];
    GetAngles(angles[0], angles[1], angles[2]);
    const float angle = AngleOf(angles, axis);
    if (angle == targetAngle) return 0;
    // The difference is not wrapped at a half turn: going from 170 to -170 degrees runs back
    // through zero.
    const float step = LimitStep(targetAngle - angle, timeStep);
    if (pStep != nullptr) *pStep = step;
    return Turn(axis, step);
}

int32_t BoneRotator::AimAt(uint32_t axis, float timeStep, const QvV3d& worldPoint, float* pStep) {
    if (pStep != nullptr) *pStep = 0.0f;
    ZU_CHECK_MSG(axis <= AXIS_Z, 0, "axis >= 0 && axis <= 2");
    if (axis == AXIS_Z || m_pOwner == nullptr) return 0;
    // The bone already carries the present rotation, so the point in its
    // space is the error that remains.
    QvMatrix boneMatrix;
    m_pOwner->GetFrameMatrixOrthoNormal(boneMatrix, m_bone);
    mat44flt bone, inverse;
    ToMat44(boneMatrix, bone);
    mat44flt_Inverse(&bone, &inverse);
    const vec4flt local = Transform(inverse, worldPoint.x, worldPoint.y, worldPoint.z, 1.0f);
    // The bone looks along its z axis, so a local point (1, 0, 1) is a yaw error of 0.785. For
    // pitch the height is set against the horizontal distance, and the sign is flipped because a
    // point above needs a negative turn about x: (0, 1, 1) gives -0.785.
    const float error = axis == AXIS_X ? -std::atan2(local.y, std::sqrt(local.z * local.z + local.x * local.x))
                                       : std::atan2(local.x, local.z);
    const float step = LimitStep(error, timeStep);
    if (pStep != nullptr) *pStep = step;
    return Turn(axis, step);
}

// Only the entry for the given axis is read, so a caller may pass all three rest angles for either
// axis. The jump ignores the rate but not the limits.
int32_t BoneRotator::SetAngles(uint32_t axis, float xDegrees, float yDegrees, float zDegrees) {
    ZU_CHECK_MSG(axis <= AXIS_Z, 0, "axis >= 0 && axis <= 2");
    if (m_pOwner == nullptr) return 0;
    float angles[3];
    GetAngles(angles[0], angles[1], angles[2]);
    float& angle = AngleOf(angles, axis);
    const float given[3] = {xDegrees, yDegrees, zDegrees};
    angle = given[axis] * kDegreesToRadians;
    const int32_t result = ClampAngle(angle);
    SetFromAngles(angles);
    return result;
}

void BoneRotator::SetRotationInSpace(uint32_t space, float yaw, float pitch, float roll) {
    mat44flt reference;
    if (space == SPACE_IDENTITY) {
        mat44flt_Identity(&reference);
    } else if (space == SPACE_BONE_ORTHONORMAL || space == SPACE_BONE) {
        if (m_pOwner == nullptr) return;
        QvMatrix boneMatrix;
        if (space == SPACE_BONE_ORTHONORMAL)
            m_pOwner->GetFrameMatrixOrthoNormal(boneMatrix, m_bone);
        else
            m_pOwner->GetFrameMatrix(boneMatrix, m_bone);
        ToMat44(boneMatrix, reference);
    } else {
        return;
    }
    // The reference without this rotator's own share, then its inverse:
    // the axes it maps to are the reference's axes seen from the bone.
    mat44flt rotation, unrotate, bare, inverse;
    mat44flt_Identity(&rotation);
    QuatToMatrix(&m_modifier.rotation, &rotation);
    mat44flt_Inverse(&rotation, &unrotate);
    // With row vectors the reference is this rotation times the bare frame, so multiplying by the
    // inverse rotation on the left takes it out again.
    Matrix44Multiply(&unrotate, &reference, &bare);
    mat44flt_Inverse(&bare, &inverse);
    // Reordered from yaw, pitch, roll to x, y, z, so the index matches the unit axis built in the
    // loop.
    const float angles[3] = {pitch, yaw, roll};
    vec4flt parts[3];
    for (int i = 0; i < 3; ++i) {
        const vec4flt axis = Transform(inverse, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f);
        vec3flt turn;
        vec3flt_Scale(angles[i], &axis, &turn);
        QuatFromRotationVector(&turn, &parts[i]);
    }
    // No limits are applied here; a later Turn clamps only the axis it changes.
    QuatMultiply3(&parts[0], &parts[1], &parts[2], &m_modifier.rotation);
}

void BoneRotator::DebugDraw() {
    if (m_pOwner == nullptr) return;
    QvMatrix bone, placed;
    m_pOwner->GetFrameMatrix(bone, m_bone);
    // The bone matrix is combined with the owner's matrix to place the axes before drawing.
    QvMatrixMultiply(&placed, &bone, m_pOwner->GetMatrix());
    DebugDrawMatrixAxes(&placed, 1.0f);
}
