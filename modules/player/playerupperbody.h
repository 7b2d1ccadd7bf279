#pragma once

// What the player's upper-body work shares: the four permission flags, the
// current upper-body animation set (shoot, aim-idle, reload) that the
// ground machines write and the item machines read, and the two bones the
// layered animations start from, whose locator indices are found on first
// use and kept (a missing locator keeps -1, so it is searched for once).
// Bone numbers of 2 or more assert and answer -1 or null. Main thread only.

#include <cstdint>

class Animated;

enum : uint32_t { PLAYER_BONE_TOTAL = 2 };

struct PlayerUpperBodyAnim {
    const char* name = nullptr;
    int32_t boneIndex = -1;
};

class PlayerUpperBodyInfo {
public:
    enum : uint32_t {
        FLAG_USE_ITEM = 1,
        FLAG_RELOAD = 2,
        FLAG_SWITCH_ITEM = 4,
        FLAG_PAIN = 8,
        INITIAL_FLAGS = 15,
    };
    enum : uint32_t { ANIM_SHOOT = 0, ANIM_AIM_IDLE = 1, ANIM_RELOAD = 2, NUM_ANIMS = 3 };
    enum : uint32_t { BONE_WAIST = 0, BONE_ROOT = 1 };

    PlayerUpperBodyInfo() = default;

    uint32_t& Flags() { return m_flags; }
    uint32_t GetFlags() const { return m_flags; }

    // The locator index of the bone in the entity's animation view.
    int32_t GetBoneIndex(uint32_t playerBone, Animated* pAnimated);
    const char* GetBoneName(uint32_t playerBone) const;
    int32_t GetCachedBoneIndex(uint32_t playerBone) const;

    void SetAnimSet(const PlayerUpperBodyAnim (&set)[NUM_ANIMS]);
    const PlayerUpperBodyAnim& GetAnim(uint32_t which) const { return m_anims[which < NUM_ANIMS ? which : 0]; }

private:
    struct Bone {
        const char* name;
        int32_t index;
    };

    uint32_t m_flags = INITIAL_FLAGS;
    PlayerUpperBodyAnim m_anims[NUM_ANIMS];
    Bone m_bones[PLAYER_BONE_TOTAL] = {{"m_waist1", -1}, {"m_root", -1}};
    // A bone not found keeps -1 and is not searched for again.
    bool m_searched[PLAYER_BONE_TOTAL] = {false, false};
};
