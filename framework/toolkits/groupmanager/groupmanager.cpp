// Group records and the pooled member lists.
#include "framework/toolkits/groupmanager/groupmanager.h"

#include <algorithm>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/entity.h"
#include "framework/core/memory/globalheapallocator.h"

namespace {

uint64_t Bit(int32_t groupHandle) { return uint64_t{1} << groupHandle; }

using Node = GroupMemberList::Node;

}  // namespace

const char* const s_DefaultGroupNames[12] = {
    "GroupNone",
    "GroupPlayer",
    "GroupNPC",
    "GroupSentient",
    "GroupEntity",
    "GroupVehicle",
    "GroupVehicleGround",
    "GroupVehicleWheeled",
    "GroupVehicleGroupWheeledAutoMobile",
    "GroupVehicleGroupWheeledMotorcycle",
    "GroupVehicleGroupWheeledSixWheeledVehicle",
    "GroupFreeItems",
};

void GroupMemberList::Changed() {
    static uint64_t s_lastStamp = 0;
    m_stamp = ++s_lastStamp;
}

GroupManager::GroupManager(uint32_t firstCount, uint32_t secondCount) {
    const uint64_t count = uint64_t{firstCount} * secondCount + 3;
    const uint64_t bytes = FastPool::GetRegionSize(sizeof(Node), alignof(Node),
                                                   static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
    if (count <= UINT32_MAX && bytes <= UINT32_MAX) {
        m_regionSize = static_cast<uint32_t>(bytes);
        m_pMemberListPoolRegion = GetGlobalAllocator()->Alloc(m_regionSize, nullptr);
    }
    void* pMemberListPoolRegion = m_pMemberListPoolRegion;
    ZU_ASSERT(pMemberListPoolRegion);
    if (pMemberListPoolRegion != nullptr)
        m_pMemberListAllocator = m_pool.Create(pMemberListPoolRegion, m_regionSize, sizeof(Node), alignof(Node));
    ZU_ASSERT(m_pMemberListAllocator);
}

GroupManager::~GroupManager() {
    for (GroupRecord& record : m_groups) FreeList(record.m_members);
    m_pool.Destroy();
    m_pMemberListAllocator = nullptr;
    if (m_pMemberListPoolRegion != nullptr) GetGlobalAllocator()->Free(m_pMemberListPoolRegion, m_regionSize);
}

void GroupManager::FreeList(GroupMemberList& list) {
    for (Node* node = list.m_pHead; node != nullptr;) {
        Node* next = node->m_pNext;
        m_pMemberListAllocator->Free(node);
        node = next;
    }
    list.m_pHead = nullptr;
    list.m_count = 0;
    list.Changed();
}

int32_t GroupManager::RegisterGroup(const char* name) {
    if (name == nullptr) return GROUPHANDLE_BOGUS;
    int32_t handle = GetGroupHandleFromGroupName(name);
    if (handle == GROUPHANDLE_BOGUS) {
        ZU_CHECK(m_numGroups < MAX_NUM_GROUPS, GROUPHANDLE_BOGUS);
        handle = m_numGroups++;
        m_groups[handle].m_nameHash = CommonHash(name);
    }
    if (GroupDebug* debug = GroupDebug::GetSingletonPtr()) debug->SetGroupName(handle, name);
    return handle;
}

int32_t GroupManager::GetGroupHandleFromGroupName(const char* name) const {
    if (name == nullptr) return GROUPHANDLE_BOGUS;
    const uint32_t hash = CommonHash(name);
    for (int32_t h = 0; h < MAX_NUM_GROUPS; ++h)
        if (m_groups[h].m_nameHash != 0 && m_groups[h].m_nameHash == hash) return h;
    return GROUPHANDLE_BOGUS;
}

const GroupMemberList& GroupManager::GetGroupMembers(int32_t groupHandle) const {
    static const GroupMemberList kNone;
    ZU_CHECK(groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS, kNone);
    return m_groups[groupHandle].m_members;
}

uint32_t GroupManager::GetGroupMemberCount(int32_t groupHandle) const {
    return GetGroupMembers(groupHandle).size();
}

void GroupManager::AddToGroup(Entity* entity, int32_t groupHandle) {
    ZU_ASSERT(groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS);
    if (entity == nullptr || groupHandle < 0 || groupHandle >= MAX_NUM_GROUPS) return;
    ZU_CHECK(!IsGroupMember(entity, groupHandle), );
    Node* node = m_pMemberListAllocator != nullptr ? static_cast<Node*>(m_pMemberListAllocator->Allocate())
                                                   : nullptr;
    if (node == nullptr) return;
    GroupMemberList& list = m_groups[groupHandle].m_members;
    node->m_pEntity = entity;
    node->m_pNext = list.m_pHead;
    list.m_pHead = node;
    ++list.m_count;
    list.Changed();
    entity->GetGroupMask() |= Bit(groupHandle);
}

void GroupManager::UnlinkEntity(GroupMemberList& list, const Entity* entity) {
    Node** link = &list.m_pHead;
    while (*link != nullptr) {
        Node* node = *link;
        if (node->m_pEntity == entity) {
            *link = node->m_pNext;
            m_pMemberListAllocator->Free(node);
            --list.m_count;
            list.Changed();
        } else {
            link = &node->m_pNext;
        }
    }
}

void GroupManager::NoteRemoved(Entity* entity) {
    if (m_sendDepth != 0) m_removedDuringSend.push_back(entity);
}

void GroupManager::RemoveFromGroup(Entity* entity, int32_t groupHandle) {
    if (!IsGroupMember(entity, groupHandle)) return;
    entity->GetGroupMask() &= ~Bit(groupHandle);
    UnlinkEntity(m_groups[groupHandle].m_members, entity);
    NoteRemoved(entity);
}

void GroupManager::RemoveFromAllGroups(Entity* pEntity) {
    if (pEntity == nullptr) return;
    uint64_t& mask = pEntity->GetGroupMask();
    if (mask == 0) return;
    for (int32_t h = 0; h < MAX_NUM_GROUPS; ++h)
        if ((mask & Bit(h)) != 0) UnlinkEntity(m_groups[h].m_members, pEntity);
    mask = 0;
    NoteRemoved(pEntity);
}

void GroupManager::ClearGroup(int32_t groupHandle) {
    ZU_CHECK(groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS, );
    GroupMemberList& list = m_groups[groupHandle].m_members;
    for (Entity* member : list) {
        member->GetGroupMask() &= ~Bit(groupHandle);
        NoteRemoved(member);
    }
    FreeList(list);
}

bool GroupManager::IsGroupMember(const Entity* pEntity, int32_t groupHandle) const {
    return pEntity != nullptr && groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS &&
           (const_cast<Entity*>(pEntity)->GetGroupMask() & Bit(groupHandle)) != 0;
}

void GroupManager::SendMsgToGroup(int32_t groupHandle, const CEventId& id) {
    SendMsgToGroup(groupHandle, CMsg(id));
}

void GroupManager::SendMsgToGroup(int32_t groupHandle, const CMsg& msg) {
    ZU_CHECK(groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS, );
    // Receivers may leave, clear or destroy members: deliver from a copy and
    // skip whoever was taken out before its turn, never reading it again.
    const GroupMemberList& list = m_groups[groupHandle].m_members;
    const std::vector<Entity*> receivers(list.begin(), list.end());
    const size_t removedBefore = m_removedDuringSend.size();
    ++m_sendDepth;
    for (Entity* receiver : receivers) {
        const auto removedBegin = m_removedDuringSend.begin() + static_cast<std::ptrdiff_t>(removedBefore);
        if (std::find(removedBegin, m_removedDuringSend.end(), receiver) != m_removedDuringSend.end()) continue;
        CEventHandler::SendMsgToEventHandler(msg, receiver);
    }
    --m_sendDepth;
    m_removedDuringSend.resize(m_sendDepth == 0 ? 0 : removedBefore);
}

void RegisterDefaultGroups() {
    GroupManager& gm = GroupManager::GetSingleton();
    for (int32_t i = 0; i < 12; ++i) {
        gm.RegisterGroup(s_DefaultGroupNames[i]);
        ZU_ASSERT(gm.GetGroupHandleFromGroupName(s_DefaultGroupNames[i]) == i);
    }
}
