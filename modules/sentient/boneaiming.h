#pragma once

// Bone aiming: turns a character's eyes, head, neck, spine and right upper
// arm toward its aim target while its body animation keeps playing. The aim
// is two offset angles (pitch, yaw) between the character's facing and the
// line from its aim origin to its aim target; they are eased in, tracked and
// eased out, split over the bones of the chosen body regions by fixed
// weights and written to one bone rotator per bone. Without FLAG_BONE_YAW
// the body, not the spine, takes the yaw: the character turns by it.
//
// The character starts it from its aiming states and advances it once per
// running tick. A bone the skeleton lacks still counts in its mode's weight
// total; its rotator stays unbound and its writes do nothing. Main thread
// only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/turret/bonerotator/bonerotator.h"

class Sentient;

class BoneAiming {
public:
    enum : uint32_t { MODE_HEAD = 0, MODE_TORSO = 1, MODE_SHOULDER = 2, NUM_MODES = 3 };
    enum : uint32_t { FLAG_HEAD = 1, FLAG_TORSO = 2, FLAG_SHOULDER = 4, FLAG_BONE_YAW = 8 };
    enum : uint32_t { STATE_IDLE = 0, STATE_AIMING = 1, STATE_STARTING = 2, STATE_ENDING = 3 };
    enum : int32_t { BONE_COUNT = 10 };
    // Angle components, in the order the angles are kept.
    enum : uint32_t { PITCH = 0, YAW = 1, ROLL = 2 };

    struct BoneInfo {
        const char* name;
        float weights[NUM_MODES];
        float limits[NUM_MODES];
    };
    static const BoneInfo s_bones[BONE_COUNT];

    BoneAiming();
    BoneAiming(const BoneAiming&) = delete;
    BoneAiming& operator=(const BoneAiming&) = delete;

    // Ignored while aiming or starting. Otherwise rebinds only the bones
    // whose enabled state the character's EnableBoneAimModes changed and
    // eases in from the current angles.
    void Start(Sentient* pParent, uint32_t modeFlags, float startSpeed, float endSpeed, float aimSpeed);
    // Eases out toward zero; nothing unless aiming or starting.
    void Stop();
    // The previous enabled word. Only while idle or ending (during Start);
    // enabling a bone the mode flags do not use is refused.
    uint32_t SetBoneState(int32_t bone, bool enabled);
    void Update(uint32_t gameTimeMs, float frameSeconds);

    uint32_t GetState() const { return m_state; }
    uint32_t GetModeFlags() const { return m_modeFlags; }
    const float* GetCurrentAngles() const { return m_current; }
    const float* GetTargetAngles() const { return m_target; }
    float GetModeWeightTotal(uint32_t mode) const { return mode < NUM_MODES ? m_weightTotals[mode] : 0.0f; }
    bool IsBoneEnabled(int32_t bone) const { return bone >= 0 && bone < BONE_COUNT && m_bones[bone].enabled != 0; }
    const BoneRotator* GetRotator(int32_t bone) const {
        return bone >= 0 && bone < BONE_COUNT ? &m_bones[bone].rotator : nullptr;
    }
    // Whether the bone takes part in the mode under the current mode flags.
    bool TakesPart(int32_t bone, uint32_t mode) const;
    bool IsUsed(int32_t bone) const;

private:
    struct Bone {
        uint32_t enabled = 0;
        BoneRotator rotator;
    };
    void ComputeTargetAngles();
    // Moves the current angles toward the target at `speed` and writes them
    // to the bones; true when the target was reached this step.
    bool StepAndApply(float speed, float frameSeconds);
    void ReleaseAll();

    SafePtr<Sentient> m_owner;
    uint32_t m_modeFlags = 0;
    uint32_t m_state = STATE_IDLE;
    float m_current[3] = {};
    float m_target[3] = {};
    float m_startSpeed = 0.0f;
    float m_endSpeed = 0.0f;
    float m_aimSpeed = 0.0f;
    Bone m_bones[BONE_COUNT];
    float m_weightTotals[NUM_MODES] = {};
};
