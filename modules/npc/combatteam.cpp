// The per-team arrays of combat NPCs, kept while the team's group is unchanged.
#include "modules/npc/combatteam.h"

#include <vector>

#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/npc/combatnpc.h"

namespace {

// Room made with the records for the combat NPCs a team holds, so that a
// fight's first walk over a team takes no memory in its frame.
constexpr size_t kTeamRoom = 32;

struct TeamRecord {
    TeamRecord() { members.reserve(kTeamRoom); }
    // The group's stamp when `members` was made; 0 also matches a group that
    // never changed, which has no members.
    uint64_t stamp = 0;
    std::vector<CombatTeamMember> members;
};

TeamRecord g_teams[GroupManager::MAX_NUM_GROUPS];

}  // namespace

std::span<const CombatTeamMember> GetCombatTeam(int32_t team) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || team < 0 || team >= GroupManager::MAX_NUM_GROUPS) return {};
    const GroupMemberList& list = pGroups->GetGroupMembers(team);
    TeamRecord& record = g_teams[team];
    if (record.stamp != list.GetStamp()) {
        record.members.clear();
        for (Entity* pMember : list) {
            CombatNPC* pNPC =
                pMember != nullptr ? Base::QueryInterface<CombatNPC>(pMember, CombatNPC::s_classId) : nullptr;
            if (pNPC != nullptr) record.members.push_back({pNPC, pNPC->GetCombatKnowledge()});
        }
        record.stamp = list.GetStamp();
    }
    return record.members;
}
