// The group display: its tick and its four modes.
#include <cstdint>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "vandre/src/qvcamera.h"

GroupDebug::GroupDebug() { LinkMsg(iMsgRunningTick, nullptr, TICK_PRIORITY); }

GroupDebug::~GroupDebug() { UnLinkMsg(iMsgRunningTick); }

void GroupDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Display();
}

const char* GroupDebug::GetDisplayName(int32_t groupHandle) const {
    const auto it = m_names.find(groupHandle);
    return it != m_names.end() ? it->second.c_str() : "GROUP_BOGUS";
}

void GroupDebug::Display() const {
    GroupManager* gm = GroupManager::GetSingletonPtr();
    switch (m_mode) {
    case MODE_GROUP:
        if (gm == nullptr || m_shownGroup < 0 || m_shownGroup >= GroupManager::MAX_NUM_GROUPS) return;
        DebugScreenPrintf("%s\n", GetDisplayName(m_shownGroup));
        for (Entity* member : gm->GetGroupMembers(m_shownGroup))
            DebugScreenPrintf("%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(member)));
        break;
    case MODE_ALL: {
        QvCamera* camera = MainLoop::Render::GetCamera();
        if (gm == nullptr || camera == nullptr || QvCameraBeginUpdate(camera) == nullptr) return;
        int32_t x = 150;
        int32_t y = 100;
        for (int32_t h = 0; h < gm->GetNumGroups(); ++h) {
            const GroupMemberList& members = gm->GetGroupMembers(h);
            if (members.empty()) continue;
            DebugDrawTextf(x, y, "%s", GetDisplayName(h));
            y += 15;
            x += 15;
            for (Entity* member : members) {
                DebugDrawTextf(x, y, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(member)));
                y += 15;
            }
            x -= 15;
            y += 15;
        }
        QvCameraEndUpdate(camera);
        break;
    }
    case MODE_NAMES:
        for (int32_t h = 0; h < static_cast<int32_t>(m_names.size()); ++h)
            DebugScreenPrintf("%s\n", GetDisplayName(h));
        break;
    case MODE_OFF:
        break;
    }
}
