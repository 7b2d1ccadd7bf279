// Group membership over the entity's 64-bit mask.
#include "framework/toolkits/groupmanager/groupmanager.h"

#include <algorithm>

#include "common/assert.h"
#include "framework/core/entity/entity.h"

namespace {

bool ValidHandle(int32_t groupHandle) {
    return groupHandle >= 0 && groupHandle < GroupManager::MAX_NUM_GROUPS;
}

uint64_t Bit(int32_t groupHandle) { return uint64_t{1} << groupHandle; }

}  // namespace

void GroupManager::AddToGroup(Entity* entity, int32_t groupHandle) {
    ZU_ASSERT(groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS);
    if (entity == nullptr || !ValidHandle(groupHandle)) return;
    ZU_ASSERT(!IsGroupMember(entity, groupHandle));
    if (IsGroupMember(entity, groupHandle)) return;
    std::deque<Entity*>& members = m_groups[groupHandle];
    members.push_front(entity);
    entity->GetGroupMask() |= Bit(groupHandle);
}

void GroupManager::RemoveFromAllGroups(Entity* pEntity) {
    if (pEntity == nullptr) return;
    uint64_t& mask = pEntity->GetGroupMask();
    if (mask == 0) return;
    for (int32_t h = 0; h < MAX_NUM_GROUPS; ++h) {
        if ((mask & Bit(h)) == 0) continue;
        std::deque<Entity*>& members = m_groups[h];
        members.erase(std::remove(members.begin(), members.end(), pEntity), members.end());
    }
    mask = 0;
}

bool GroupManager::IsGroupMember(const Entity* pEntity, int32_t groupHandle) const {
    return pEntity != nullptr && ValidHandle(groupHandle) &&
           (const_cast<Entity*>(pEntity)->GetGroupMask() & Bit(groupHandle)) != 0;
}

const std::deque<Entity*>& GroupManager::GetGroupMembers(int32_t groupHandle) const {
    static const std::deque<Entity*> kNone;
    return ValidHandle(groupHandle) ? m_groups[groupHandle] : kNone;
}
