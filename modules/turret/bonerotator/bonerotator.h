#pragma once

// A bone rotator turns one bone of an animated entity on top of its
// animation. It keeps the added rotation as a quaternion in a modifier block
// that the entity's character reads every frame (registered as a kind-5
// bone modifier), and changes it by rate-limited steps about one local axis
// at a time, each clamped into the rotator's one pair of angle limits. The
// rotation decomposes into yaw (about the bone's y), pitch (x) and roll
// (z); the interface numbers the axes 0 = x, 1 = y, 2 = z.
//
// A rotator without an owner turns nothing and answers 0. The owner must
// outlive the rotator's registration: Release (or the destructor) removes
// the modifier. Main thread only.

#include <cstdint>

#include "framework/core/entity/entity.h"
#include "rt_cct/highlevel/chrcntl.h"

class Animated;

class BoneRotator {
public:
    // The kind under which the rotation is handed to the character.
    enum : uint32_t { kModifierKind = 5 };
    enum Axis : uint32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };
    // Reference spaces of SetRotationInSpace.
    enum Space : uint32_t { SPACE_BONE_ORTHONORMAL = 0, SPACE_BONE = 1, SPACE_IDENTITY = 2 };

    BoneRotator();
    ~BoneRotator();
    BoneRotator(const BoneRotator&) = delete;
    BoneRotator& operator=(const BoneRotator&) = delete;

    // Looks the bone up by name on the owner and sets up over it; false for a
    // null owner, an empty or null name or a bone the owner lacks.
    bool Init(Animated* pOwner, const char* boneName, float rate, float minDegrees, float maxDegrees);
    // False for a null owner or an unresolved frame id. Otherwise drops a
    // registered modifier, stores the owner, rate, limits (in radians) and
    // bone, resets the rotation to identity and registers the modifier;
    // true whether or not the owner's character took it.
    bool Setup(Animated* pOwner, FrameQuery bone, float rate, float minDegrees, float maxDegrees);
    // Removes a registered modifier from the owner's character.
    void Release();
    void SetRate(float rate) { m_rate = rate; }

    // The limit results: -1 clamped to the minimum, 1 to the maximum, 0 inside.
    int32_t Rotate(uint32_t axis, float input, float timeStep);
    int32_t RotateTowards(uint32_t axis, float timeStep, float targetAngle, float* pStep = nullptr);
    int32_t AimAt(uint32_t axis, float timeStep, const QvV3d& worldPoint, float* pStep = nullptr);
    // Sets the axis's angle from the matching entry of the three, in degrees.
    int32_t SetAngles(uint32_t axis, float xDegrees, float yDegrees, float zDegrees);
    // The rotation of the three angles (radians) about the unit axes of a
    // reference space; spaces other than 0-2 leave it unchanged.
    void SetRotationInSpace(uint32_t space, float yaw, float pitch, float roll);
    // Clamps into the limits; when the minimum is above the maximum the
    // maximum wins.
    int32_t ClampAngle(float& angle) const;
    void DebugDraw();

    Animated* GetOwner() const { return m_pOwner; }
    float GetRate() const { return m_rate; }
    float GetMinAngle() const { return m_minAngle; }
    float GetMaxAngle() const { return m_maxAngle; }
    FrameQuery GetBone() const { return m_bone; }
    bool IsRegistered() const { return m_registered; }
    const ChrCntl_ModifierTransform& GetModifier() const { return m_modifier; }
    // The three angles of the present rotation: about y, x and z.
    void GetAngles(float& yaw, float& pitch, float& roll) const;

private:
    // Angle slot of an axis in (yaw, pitch, roll) order.
    static float& AngleOf(float (&angles)[3], uint32_t axis);
    void SetFromAngles(const float (&angles)[3]);
    // Changes one axis's angle by `delta`, clamps it and rebuilds.
    int32_t Turn(uint32_t axis, float delta);
    // `step` limited to rate x time step either way.
    float LimitStep(float step, float timeStep) const;

    Animated* m_pOwner = nullptr;
    float m_rate = 0.0f;
    float m_minAngle = 0.0f;
    float m_maxAngle = 0.0f;
    FrameQuery m_bone;
    ChrCntl_ModifierTransform m_modifier;
    bool m_registered = false;
};
