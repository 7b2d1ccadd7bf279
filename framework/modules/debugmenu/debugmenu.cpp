// The debug menu's items, menus and manager.
#include "framework/modules/debugmenu/debugmenu.h"

#include <cstdio>
#include <cstring>

DebugMenuItem::DebugMenuItem(const char* name, int32_t priority)
    : m_name(name != nullptr ? name : ""), m_priority(priority) {}

DebugMenuItem::~DebugMenuItem() {
    if (m_pMenuOwner != nullptr) m_pMenuOwner->RemoveItem(this, false);
}

void DebugMenuItem::SetMenuOwner(DebugMenu* pMenuOwner) {
    ZU_ASSERT(!m_pMenuOwner || !pMenuOwner);
    m_pMenuOwner = pMenuOwner;
}

const char* DebugMenuItem::GetValueText() {
    Update();
    GetValueString(m_valueText);
    return m_valueText.c_str();
}

void DebugMenuItemInt::GetValueString(String& out) const { StringFormat(&out, "%d", *m_pValue); }

void DebugMenuItemUInt::GetValueString(String& out) const { StringFormat(&out, "%u", *m_pValue); }

void DebugMenuItemFloat::GetValueString(String& out) const {
    StringFormat(&out, "%5.3f", static_cast<double>(*m_pValue));
}

bool DebugMenuItemBitFlag::Increment(int /*count*/) {
    if (IsSet()) return false;
    m_pFlags->Set(m_flagMask);
    return true;
}

bool DebugMenuItemBitFlag::Decrement(int /*count*/) {
    if (!IsSet()) return false;
    m_pFlags->Clear(m_flagMask);
    return true;
}

bool DebugMenuItemBool::Increment(int /*count*/) {
    if (!CanIncrement()) return false;
    *m_pValue = true;
    return true;
}

bool DebugMenuItemBool::Decrement(int /*count*/) {
    if (!CanDecrement()) return false;
    *m_pValue = false;
    return true;
}

bool DebugMenuFunctionItem::Increment(int /*count*/) {
    if (!CanIncrement()) return false;
    *m_pFlag = 1;
    return true;
}

bool DebugMenuFunctionItem::Decrement(int /*count*/) {
    if (!CanDecrement()) return false;
    *m_pFlag = 0;
    return true;
}

bool DebugMenuItemVoidFunctor::Select() {
    if (m_unaryFunctor.IsBound()) return m_unaryFunctor(GetName().c_str());
    ZU_CHECK(m_voidFunctor, false);
    return m_voidFunctor();
}

DebugMenu::DebugMenu(const char* title) : m_name(title != nullptr ? title : "") {}

DebugMenu::~DebugMenu() {
    while (m_pFirst != nullptr) delete m_pFirst;  // each item unlinks itself
}

void DebugMenu::AddItem(DebugMenuItem* pItem) {
    ZU_CHECK(pItem, );
    if (pItem->m_pMenuOwner != nullptr) pItem->m_pMenuOwner->Unlink(pItem);
    DebugMenuItem** link = &m_pFirst;
    while (*link != nullptr && (*link)->m_priority >= pItem->m_priority) link = &(*link)->m_pNext;
    pItem->m_pNext = *link;
    *link = pItem;
    pItem->SetMenuOwner(this);
}

void DebugMenu::RemoveItem(DebugMenuItem* pItem, bool deleteItem) {
    if (pItem == nullptr || pItem->m_pMenuOwner != this) return;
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
    pItem->SetMenuOwner(nullptr);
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
        if (item->GetName().Compare(title) == 0) return item;
    return nullptr;
}

// A sub-menu item without a page answers to the empty name and opens
// nothing; it is never meant to be built.
DebugMenuItemSubMenu::DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority)
    : DebugMenuItem("", priority), m_pSubMenu(pMenu) {
    ZU_ASSERT(m_pSubMenu);
}

DebugMenuItemSubMenu::~DebugMenuItemSubMenu() { delete m_pSubMenu; }

const String& DebugMenuItemSubMenu::GetName() const {
    ZU_CHECK(m_pSubMenu, DebugMenuItem::GetName());
    return m_pSubMenu->GetName();
}

bool DebugMenuItemSubMenu::Select() {
    ZU_CHECK(m_pSubMenu, false);
    // The manager's page stack arrives with its display; until then the
    // line's action is reported as taken.
    return true;
}

void DebugMenuItemSubMenu::GetDisplayName(String& out) const {
    out = GetName();
    out += " . . .";
}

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
        if (pSub->GetName().Compare(title) == 0) return pSub;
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
