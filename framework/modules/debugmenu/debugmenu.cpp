// The debug menu's items, menus and manager.
#include "framework/modules/debugmenu/debugmenu.h"

#include <cstdio>
#include <cstring>

DebugMenuItem::DebugMenuItem(const char* title, int32_t priority) : m_priority(priority) {
    std::snprintf(m_title, sizeof m_title, "%s", title != nullptr ? title : "");
}

DebugMenuItem::~DebugMenuItem() {
    if (m_pMenu != nullptr) m_pMenu->Unlink(this);
}

DebugMenu::DebugMenu(const char* title) {
    std::snprintf(m_title, sizeof m_title, "%s", title != nullptr ? title : "");
}

DebugMenu::~DebugMenu() {
    while (m_pFirst != nullptr) delete m_pFirst;  // each item unlinks itself
}

void DebugMenu::AddItem(DebugMenuItem* pItem) {
    ZU_CHECK(pItem, );
    if (pItem->m_pMenu != nullptr) pItem->m_pMenu->Unlink(pItem);
    DebugMenuItem** link = &m_pFirst;
    while (*link != nullptr && (*link)->m_priority >= pItem->m_priority) link = &(*link)->m_pNext;
    pItem->m_pNext = *link;
    *link = pItem;
    pItem->m_pMenu = this;
}

void DebugMenu::RemoveItem(DebugMenuItem* pItem, bool deleteItem) {
    if (pItem == nullptr || pItem->m_pMenu != this) return;
    Unlink(pItem);
    if (deleteItem) delete pItem;
}

void DebugMenu::RemoveItemByName(const char* title) { delete FindItem(title); }

void DebugMenu::Unlink(DebugMenuItem* pItem) {
    for (DebugMenuItem** link = &m_pFirst; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link != pItem) continue;
        *link = pItem->m_pNext;
        break;
    }
    pItem->m_pNext = nullptr;
    pItem->m_pMenu = nullptr;
}

uint32_t DebugMenu::GetNumItems() const {
    uint32_t count = 0;
    for (const DebugMenuItem* item = m_pFirst; item != nullptr; item = item->m_pNext) ++count;
    return count;
}

DebugMenuItem* DebugMenu::GetItem(uint32_t index) const {
    DebugMenuItem* item = m_pFirst;
    while (item != nullptr && index-- > 0) item = item->m_pNext;
    return item;
}

DebugMenuItem* DebugMenu::FindItem(const char* title) const {
    if (title == nullptr) return nullptr;
    for (DebugMenuItem* item = m_pFirst; item != nullptr; item = item->m_pNext)
        if (std::strcmp(item->m_title, title) == 0) return item;
    return nullptr;
}

DebugMenuItemSubMenu::DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority)
    : DebugMenuItem(pMenu != nullptr ? pMenu->GetTitle() : "", priority), m_pSubMenu(pMenu) {}

DebugMenuItemSubMenu::~DebugMenuItemSubMenu() { delete m_pSubMenu; }

DebugMenuManager::DebugMenuManager(IAllocator* allocator) : m_allocator(allocator) {}

DebugMenuManager::~DebugMenuManager() { delete m_pTopMenu; }

namespace {

// Depth first through the submenu items; each submenu is owned by one item,
// so the walk visits every menu once.
DebugMenu* FindSubMenuUnder(const DebugMenu* pMenu, const char* title) {
    for (uint32_t i = 0; i < pMenu->GetNumItems(); ++i) {
        auto* pSubItem = dynamic_cast<DebugMenuItemSubMenu*>(pMenu->GetItem(i));
        DebugMenu* pSub = pSubItem != nullptr ? pSubItem->GetSubMenu() : nullptr;
        if (pSub == nullptr) continue;
        if (std::strcmp(pSub->GetTitle(), title) == 0) return pSub;
        if (DebugMenu* pFound = FindSubMenuUnder(pSub, title)) return pFound;
    }
    return nullptr;
}

}  // namespace

DebugMenu* DebugMenuManager::FindSubMenu(const char* title) const {
    if (m_pTopMenu == nullptr || title == nullptr) return nullptr;
    return FindSubMenuUnder(m_pTopMenu, title);
}

void DebugMenuManager::SetTopMenu(DebugMenu* pMenu) {
    if (pMenu == m_pTopMenu) return;
    delete m_pTopMenu;
    m_pTopMenu = pMenu;
}

void DebugMenuManager::Open() { m_open = m_pTopMenu != nullptr; }

void DebugMenuManager::Close() { m_open = false; }
