#pragma once

// Entity groups: 64 numbered groups, each a list of its members from the
// newest to the oldest; an entity's own 64-bit mask says which groups hold
// it (group h owns bit h). Only what entities need yet: joining a group and
// leaving every group. The game's services build the one instance.
//
// Main thread only. An out-of-range handle or a second join asserts and
// changes nothing.

#include <cstdint>
#include <deque>

#include "common/singleton.h"

class Entity;

class GroupManager : public Singleton<GroupManager> {
public:
    enum : int32_t { MAX_NUM_GROUPS = 64, GROUPHANDLE_BOGUS = -1 };

    void AddToGroup(Entity* pEntity, int32_t groupHandle);
    // Leaves every group whose bit is set, handles 0 to 63 in order; then the
    // mask is 0. Nothing happens for an entity in no group.
    void RemoveFromAllGroups(Entity* pEntity);
    bool IsGroupMember(const Entity* pEntity, int32_t groupHandle) const;
    // Members of a group, newest first (empty for a bad handle).
    const std::deque<Entity*>& GetGroupMembers(int32_t groupHandle) const;

private:
    std::deque<Entity*> m_groups[MAX_NUM_GROUPS];
};
