// The debug front end: its menu, "map.txt" and its item kinds.
#include "system/debugfrontend.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/mainloop/mainloop.h"
#include "modules/checkpoint/checkpoint.h"
#include "system/launchargs.h"
#if !defined(HALDEN_FINAL)
#include "framework/mainloop/network.h"
#endif

namespace {

// Builds the development map-picking menu and takes it down again. The constructor fills the top
// debug menu, reads the map file into a sub-menu, opens the menu and switches the main loop's
// logic and rendering on; the destructor closes the menu and switches both off. Items put in the
// top menu are recorded as they go in, so that just those are taken out. A picked map reaches the
// front end through SetMap, from a menu item or straight from a start entry while the file is
// parsed. The checkpoint and NPC items instead change state held outside the front end.
constexpr const char* kMapFileName = "map.txt";
constexpr const char* kMapMenuTitle = "maps from map.txt";
constexpr int32_t kLinkPriority = 4;
constexpr int32_t kItemPriority = 3;
constexpr uint16_t kDeletePriority = 0x8000;
const char* const kNpcClasses[] = {"CombatNPC", "NPCGuard", "NPCBazooka"};

// The build stamp, year_month_day_hour_minute_second, from the compiler's
// date ("Mmm dd yyyy") and time ("hh:mm:ss").
void FormatBuildStamp(char* out, size_t size) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    const char* time = __TIME__;
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(kMonths + 3 * m, date, 3) == 0) month = m + 1;
    // The compiler's date pads a one-digit day with a space, so " 7" gives 0 * 10 + 7 and "17"
    // gives 1 * 10 + 7. The precision in %.2s cuts each time part off before its colon. The
    // finished stamp is 19 characters long.
    std::snprintf(out, size, "%.4s_%02d_%02d_%.2s_%.2s_%.2s", date + 7, month,
                  (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0'), time, time + 3,
                  time + 6);
}

const char* LinkStatusText() {
#if !defined(HALDEN_FINAL)
    return NetworkGetStatusText();
#else
    return "";
#endif
}

// The link status line: an unnamed comment whose label is read from the
// network each time it is drawn, as the status changes while the menu shows.
class DebugMenuItemLinkStatus : public DebugMenuItemComment {
public:
    explicit DebugMenuItemLinkStatus(int32_t priority) : DebugMenuItemComment("", priority) {}
    void GetDisplayName(String& out) const override { out = LinkStatusText(); }
};

}  // namespace

DebugFrontEnd::DebugFrontEnd() {
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTop = menus != nullptr ? menus->GetTopMenu() : nullptr;
    if (menus != nullptr && pTop == nullptr) {
        menus->SetTopMenu(new DebugMenu("Main"));
        pTop = menus->GetTopMenu();
    }
    ZU_ASSERT(pTop);
    if (pTop != nullptr) {
        AddItem(pTop, new DebugMenuItemLinkStatus(kLinkPriority));
        char stamp[32];
        FormatBuildStamp(stamp, sizeof stamp);
        // Kept in a member so that the pointer handed to the item outlives this constructor.
        m_buildText = std::string("Build version: ") + stamp;
        AddItem(pTop, new DebugMenuItemComment(m_buildText.c_str(), kItemPriority));
        AddItem(pTop, new DebugMenuItemSpacer(kItemPriority));
        ReadMapFile(pTop);
        AddItem(pTop, new DebugMenuItemCheckpoint(kItemPriority));
        AddItem(pTop, new DebugMenuItemSpawnNPCs(kItemPriority));
    }
    if (menus != nullptr) {
        menus->SetToggleEnabled(false);
        menus->Open();
        menus->ResetTopMenuCursor();
    }
    LinkMsg(iMsgDeleteEventHandler, nullptr, kDeletePriority);
    MainLoop::Logic::SetEnabled(true);
    MainLoop::Logic::SetRunningMode();
    MainLoop::Render::SetEnabled(true);
}

DebugFrontEnd::~DebugFrontEnd() {
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pTop = menus != nullptr ? menus->GetTopMenu() : nullptr;
    // Counts down without the unsigned index passing below zero: with six items it visits 5 to 0.
    // The map items are not among them, as they were added to the sub-menu.
    for (uint32_t i = m_numAdded; i-- > 0;) {
        if (pTop != nullptr) pTop->RemoveItem(m_added[i], true);
    }
    m_numAdded = 0;
    if (menus != nullptr) {
        menus->Close();
#if !defined(HALDEN_FINAL)
        menus->SetToggleEnabled(true);  // the retail game never lets Start open it
#endif
        menus->ResetTopMenuCursor();
    }
    if (IsLinkedToMsg(iMsgDeleteEventHandler)) UnLinkMsg(iMsgDeleteEventHandler);
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);
}

void DebugFrontEnd::AddItem(DebugMenu* pTop, DebugMenuItem* pItem) {
    ZU_ASSERT(m_numAdded < MAX_ADDED_ITEMS);
    pTop->AddItem(pItem);
    // The bound is tested again so that nothing is written past the array even where the assert
    // does not stop. The constructor adds six items, well under the 64.
    if (m_numAdded < MAX_ADDED_ITEMS) m_added[m_numAdded++] = pItem;
}

void DebugFrontEnd::ReadMapFile(DebugMenu* pTop) {
    DebugMenu* pMaps = new DebugMenu(kMapMenuTitle);
    // Goes in before the file is read, so a missing file leaves an empty sub-menu rather than
    // none.
    AddItem(pTop, new DebugMenuItemSubMenu(pMaps, kItemPriority));
    char* text = ReadTextFile(kMapFileName);
    if (text == nullptr) return;
    ReadMapList(text, pMaps);
    delete[] text;
}

void DebugFrontEnd::ReadMapList(char* text, DebugMenu* pMenu) {
    // A start entry gets no menu item. With several of them the last one parsed stays as the pick,
    // since SetMap overwrites.
    ParseMapList(text, [&](const MapListEntry& entry) {
        if (entry.start)
            SetMap(entry.folder, entry.streams);
        else
            pMenu->AddItem(new DebugMenuItemMap(entry.name.c_str(), entry.folder, entry.streams, kItemPriority));
    });
}

bool DebugMenuItemMap::Select() {
    DebugFrontEnd* frontEnd = DebugFrontEnd::GetSingletonPtr();
    if (frontEnd == nullptr) return false;
    frontEnd->SetMap(m_folder, m_streamList);
    return true;
}

void DebugMenuItemCheckpoint::GetValueString(String& out) const {
    const uint32_t index = Checkpoint::GetStartIndex();
    if (index == 0)
        out = "<default>";
    else
        StringFormat(&out, "%u", index);
}

bool DebugMenuItemCheckpoint::CanDecrement() const { return Checkpoint::GetStartIndex() > 0; }

bool DebugMenuItemCheckpoint::Increment(int count) {
    if (count < 1) return false;
    Checkpoint::SetStartIndex(Checkpoint::GetStartIndex() + static_cast<uint32_t>(count));
    return true;
}

bool DebugMenuItemCheckpoint::Decrement(int count) {
    if (count < 1 || !CanDecrement()) return false;
    const uint32_t index = Checkpoint::GetStartIndex();
    // Stops at 0 instead of wrapping: from index 3 a count of 5 gives 0, and a count of 2 gives 1.
    Checkpoint::SetStartIndex(index > static_cast<uint32_t>(count) ? index - static_cast<uint32_t>(count) : 0);
    return true;
}

bool DebugMenuItemSpawnNPCs::Set(bool on) {
    // The create functions the switch took out, to put back.
    static ClassInfo s_saved[3] = {};
    static bool s_held[3] = {};
    if (on == s_on) return false;
    s_on = on;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!on) {
            // A class that is not registered at this moment is marked as not held, so switching
            // back on does not register it.
            s_held[i] = CClassFactory::GetClassInfo(kNpcClasses[i], &s_saved[i]);
            if (s_held[i]) CClassFactory::Unregister(kNpcClasses[i]);
        } else if (s_held[i]) {
            CClassFactory::Register(kNpcClasses[i], s_saved[i].m_pCreateFn, s_saved[i].m_size);
            s_held[i] = false;
        }
    }
    return true;
}
