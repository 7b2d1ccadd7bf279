#pragma once

// Entity groups: up to 64 named groups, each known by a handle handed out in
// order of registration and each keeping a list of its members from the
// newest to the oldest; an entity's own 64-bit mask says which groups hold
// it (group h owns bit h). The list nodes come from one fixed pool made at
// construction. The level's services build the one instance and register
// the twelve default groups once the other managers exist.
//
// GroupDebug shows groups and their members on the debug screen in one of
// four modes, switched by the four commands of GroupDebugLuaLibrary; it keeps
// its own copies of the names it is given.
//
// Main thread only. An out-of-range handle or a second join asserts and
// changes nothing; queries answer an empty list or 0.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/fastpool.h"

class Entity;

// A group's members, newest first. Its nodes belong to the manager's pool.
class GroupMemberList {
public:
    struct Node {
        Entity* m_pEntity;
        Node* m_pNext;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entity*;
        using difference_type = std::ptrdiff_t;
        using pointer = Entity* const*;
        using reference = Entity*;

        explicit Iterator(const Node* node) : m_pNode(node) {}
        Entity* operator*() const { return m_pNode->m_pEntity; }
        Iterator& operator++() {
            m_pNode = m_pNode->m_pNext;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const Iterator& other) const { return m_pNode != other.m_pNode; }

    private:
        const Node* m_pNode;
    };

    Iterator begin() const { return Iterator(m_pHead); }
    Iterator end() const { return Iterator(nullptr); }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Changes whenever a member joins or leaves and is never given twice, by
    // any manager: a copy made of the members stays true while it is equal.
    // A list that never changed answers 0.
    uint64_t GetStamp() const { return m_stamp; }

private:
    friend class GroupManager;
    void Changed();
    Node* m_pHead = nullptr;
    uint32_t m_count = 0;
    uint64_t m_stamp = 0;
};

class GroupManager : public Singleton<GroupManager> {
public:
    enum : int32_t { MAX_NUM_GROUPS = 64, GROUPHANDLE_BOGUS = -1 };

    // The pool holds first x second + 3 member nodes.
    GroupManager(uint32_t firstCount, uint32_t secondCount);
    ~GroupManager();
    GroupManager(const GroupManager&) = delete;
    GroupManager& operator=(const GroupManager&) = delete;

    // The handle of the name (case folded), registering it when new; the
    // 65th distinct name asserts and answers GROUPHANDLE_BOGUS.
    int32_t RegisterGroup(const char* name);
    int32_t GetGroupHandleFromGroupName(const char* name) const;
    int32_t GetNumGroups() const { return m_numGroups; }

    const GroupMemberList& GetGroupMembers(int32_t groupHandle) const;
    uint32_t GetGroupMemberCount(int32_t groupHandle) const;

    // Inserts at the front of the list and sets the mask bit; an add that
    // gets no pool node leaves the bit clear.
    void AddToGroup(Entity* entity, int32_t groupHandle);
    void RemoveFromGroup(Entity* entity, int32_t groupHandle);
    // Leaves every group whose bit is set, handles 0 to 63 in order; then the
    // mask is 0. Nothing happens for an entity in no group.
    void RemoveFromAllGroups(Entity* pEntity);
    // Resets the group's bit of every member and empties the list.
    void ClearGroup(int32_t groupHandle);
    bool IsGroupMember(const Entity* pEntity, int32_t groupHandle) const;

    // Delivers to every member's handler in list order. Members that
    // receivers take out of the group before their turn are skipped;
    // members added meanwhile wait for the next send.
    void SendMsgToGroup(int32_t groupHandle, const CEventId& id);
    void SendMsgToGroup(int32_t groupHandle, const CMsg& msg);

    FastPool* GetMemberListAllocator() const { return m_pMemberListAllocator; }

private:
    struct GroupRecord {
        uint32_t m_nameHash = 0;  // 0: not yet used
        GroupMemberList m_members;
    };

    void FreeList(GroupMemberList& list);
    void UnlinkEntity(GroupMemberList& list, const Entity* entity);
    void NoteRemoved(Entity* entity);

    GroupRecord m_groups[MAX_NUM_GROUPS];
    int32_t m_numGroups = 0;
    void* m_pMemberListPoolRegion = nullptr;
    uint32_t m_regionSize = 0;
    FastPool m_pool;
    FastPool* m_pMemberListAllocator = nullptr;
    // While sends run: members taken out since they began.
    uint32_t m_sendDepth = 0;
    std::vector<Entity*> m_removedDuringSend;
};

// Registers the twelve default groups so that each handle is its index.
void RegisterDefaultGroups();
extern const char* const s_DefaultGroupNames[12];

// Linked to the running tick from its construction: each tick shows the
// current mode (0 off, 1 one group, 2 all groups drawn on the render camera,
// 3 the group names).
class GroupDebug : public Singleton<GroupDebug>, public CEventHandler {
public:
    enum Mode : uint32_t { MODE_OFF = 0, MODE_GROUP = 1, MODE_ALL = 2, MODE_NAMES = 3 };
    enum : uint16_t { TICK_PRIORITY = 0x8000 };

    GroupDebug();
    ~GroupDebug() override;
    void HandleEvents(const CMsg& msg) override;

    // Inline, so that registering groups does not draw the display's tick
    // and camera into every program that has groups.
    void SetGroupName(int32_t groupHandle, const char* name) { m_names[groupHandle] = name != nullptr ? name : ""; }
    // The stored name of the handle, or "GROUP_BOGUS".
    const char* GetDisplayName(int32_t groupHandle) const;

    void SetMode(Mode mode) { m_mode = mode; }
    void ShowGroup(int32_t groupHandle) {
        m_shownGroup = groupHandle;
        m_mode = MODE_GROUP;
    }
    Mode GetMode() const { return m_mode; }

    // One tick of the display in the current mode. Mode 2 draws only when
    // the render camera opens for drawing, and closes it again.
    void Display() const;

private:
    std::map<int32_t, std::string> m_names;
    Mode m_mode = MODE_OFF;
    int32_t m_shownGroup = GroupManager::GROUPHANDLE_BOGUS;
};
