// The player's upper-body record: flags, animation set and bone lookup.
#include "modules/player/playerupperbody.h"

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "rt_cct/highlevel/locators.h"

int32_t PlayerUpperBodyInfo::GetBoneIndex(uint32_t playerBone, Animated* pAnimated) {
    ZU_CHECK_MSG(playerBone < PLAYER_BONE_TOTAL, -1, "playerBone < PLAYER_BONE_TOTAL");
    Bone& bone = m_bones[playerBone];
    if (bone.index != -1) return bone.index;
    if (bone.name == nullptr || bone.name[0] == '\0') return -1;
    // A missing bone is searched for once.
    if (m_searched[playerBone]) return -1;
    // The mark is set before the view is looked up, so the first call for a bone needs an entity
    // that already has its animation view. Without one the search is used up and the answer stays
    // -1.
    m_searched[playerBone] = true;
    const AnimViewInfo* pView = pAnimated != nullptr ? pAnimated->GetAnimViewInfo() : nullptr;
    const int32_t index = pView != nullptr ? ChrCntl_GetLocatorIndex(pView, bone.name) : -1;
    ZU_ASSERT_MSG(index != -1, "PlayerUpperBodyInfo: Player missing bone %s", bone.name);
    bone.index = index;
    return index;
}

const char* PlayerUpperBodyInfo::GetBoneName(uint32_t playerBone) const {
    ZU_CHECK_MSG(playerBone < PLAYER_BONE_TOTAL, nullptr, "playerBone < PLAYER_BONE_TOTAL");
    return m_bones[playerBone].name;
}

// Never searches: the answer is -1 until GetBoneIndex has found the bone.
int32_t PlayerUpperBodyInfo::GetCachedBoneIndex(uint32_t playerBone) const {
    ZU_CHECK_MSG(playerBone < PLAYER_BONE_TOTAL, -1, "playerBone < PLAYER_BONE_TOTAL");
    return m_bones[playerBone].index;
}

// Copies all three entries, but of each name only the pointer, so the strings must live as long as
// the set is in use.
void PlayerUpperBodyInfo::SetAnimSet(const PlayerUpperBodyAnim (&set)[NUM_ANIMS]) {
    for (uint32_t i = 0; i < NUM_ANIMS; ++i) m_anims[i] = set[i];
}
