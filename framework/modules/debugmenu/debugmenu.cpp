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

DebugMenuItemUInt::DebugMenuItemUInt(const char* title, uint32_t* pValue, uint32_t minimum, uint32_t maximum,
                                     uint32_t step, int32_t priority)
    : DebugMenuItem(title, priority), m_pValue(pValue), m_minimum(minimum), m_maximum(maximum), m_step(step) {}

const char* DebugMenuItemUInt::GetValueText() {
    if (m_pValue == nullptr) return nullptr;
    std::snprintf(m_text, sizeof m_text, "%u", *m_pValue);
    return m_text;
}

void DebugMenuItemUInt::Increase(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const uint64_t next = uint64_t{*m_pValue} + uint64_t{m_step} * static_cast<uint32_t>(amount);
    *m_pValue = next > m_maximum ? m_maximum : static_cast<uint32_t>(next);
}

void DebugMenuItemUInt::Decrease(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const uint64_t by = uint64_t{m_step} * static_cast<uint32_t>(amount);
    *m_pValue = *m_pValue < m_minimum + by ? m_minimum : static_cast<uint32_t>(*m_pValue - by);
}

DebugMenuItemInt::DebugMenuItemInt(const char* title, int32_t* pValue, int32_t minimum, int32_t maximum,
                                   int32_t step, int32_t priority)
    : DebugMenuItem(title, priority), m_pValue(pValue), m_minimum(minimum), m_maximum(maximum), m_step(step) {}

const char* DebugMenuItemInt::GetValueText() {
    if (m_pValue == nullptr) return nullptr;
    std::snprintf(m_text, sizeof m_text, "%d", *m_pValue);
    return m_text;
}

void DebugMenuItemInt::Increase(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const int64_t next = int64_t{*m_pValue} + int64_t{m_step} * amount;
    *m_pValue = next > m_maximum ? m_maximum : static_cast<int32_t>(next);
}

void DebugMenuItemInt::Decrease(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const int64_t next = int64_t{*m_pValue} - int64_t{m_step} * amount;
    *m_pValue = next < m_minimum ? m_minimum : static_cast<int32_t>(next);
}

DebugMenuItemFloat::DebugMenuItemFloat(const char* title, float* pValue, float minimum, float maximum, float step,
                                       int32_t priority)
    : DebugMenuItem(title, priority), m_pValue(pValue), m_minimum(minimum), m_maximum(maximum), m_step(step) {}

const char* DebugMenuItemFloat::GetValueText() {
    if (m_pValue == nullptr) return nullptr;
    std::snprintf(m_text, sizeof m_text, "%.3f", *m_pValue);
    return m_text;
}

void DebugMenuItemFloat::Increase(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const float next = *m_pValue + m_step * static_cast<float>(amount);
    *m_pValue = next > m_maximum ? m_maximum : next;
}

void DebugMenuItemFloat::Decrease(int32_t amount) {
    if (m_pValue == nullptr || amount <= 0) return;
    const float next = *m_pValue - m_step * static_cast<float>(amount);
    *m_pValue = next < m_minimum ? m_minimum : next;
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
