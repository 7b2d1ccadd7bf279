// The debug menu's lines: the base, the value kinds, switches, functors and
// sub-menus.
#include <cstdio>

#include "framework/modules/debugmenu/debugmenu.h"

// Implements the lines a debug menu page shows: values print or change through a pointer to the
// caller's variable, functor lines run a callback, and sub-menu lines own a whole page. A line is
// known by raw pointer to its holder, its page and, for a sub-menu, the manager's registry, so
// destruction undoes each of these links and nobody keeps a dead pointer.
DebugMenuItem::DebugMenuItem(const char* name, int32_t priority)
    : m_name(name != nullptr ? name : ""), m_priority(priority) {}

DebugMenuItem::~DebugMenuItem() {
    if (m_pHolder != nullptr) *m_pHolder = nullptr;
    if (m_pMenuOwner != nullptr) m_pMenuOwner->RemoveItem(this, false);
}

bool DebugMenuItem::SetMenuOwner(DebugMenu* pMenuOwner) {
    // A line goes from no page to a page and back to none. Moving it from page A straight to page
    // B is refused and leaves A as owner; it must be given null in between.
    ZU_CHECK(!m_pMenuOwner || !pMenuOwner, false);
    m_pMenuOwner = pMenuOwner;
    return true;
}

void DebugMenuItemInt::GetValueString(String& out) const { StringFormat(&out, "%d", *m_pValue); }

void DebugMenuItemUInt::GetValueString(String& out) const { StringFormat(&out, "%u", *m_pValue); }

void DebugMenuItemFloat::GetValueString(String& out) const {
    StringFormat(&out, "%5.3f", static_cast<double>(*m_pValue));
}

// An on/off value has a single step, so the count is ignored and false reports that there was
// nothing to change.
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

bool DebugMenuItemVoidFunctor::Select() {
    // With both functors bound the unary one wins; it receives the line's name, so one function
    // can serve several lines.
    if (m_unaryFunctor.IsBound()) return m_unaryFunctor(GetName().c_str());
    ZU_CHECK(m_voidFunctor, false);
    return m_voidFunctor();
}

// A sub-menu item without a page answers to the empty name and opens
// nothing; it is never meant to be built.
DebugMenuItemSubMenu::DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority)
    : DebugMenuItemAction("", priority), m_pSubMenu(pMenu) {
    ZU_ASSERT(m_pSubMenu);
    if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) pManager->AddSubMenuItem(this);
}

DebugMenuItemSubMenu::~DebugMenuItemSubMenu() {
    // Leaves the registry before the page is deleted, since a title lookup asks each registered
    // line for its name and that name is read from the page. The manager may already be gone,
    // hence the test.
    if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) pManager->RemoveSubMenuItem(this);
    delete m_pSubMenu;
}

const String& DebugMenuItemSubMenu::GetName() const {
    ZU_CHECK(m_pSubMenu, DebugMenuItem::GetName());
    return m_pSubMenu->GetName();
}

bool DebugMenuItemSubMenu::Select() {
    ZU_CHECK(m_pSubMenu, false);
    if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) pManager->PushMenu(m_pSubMenu);
    return true;
}

void DebugMenuItemSubMenu::GetDisplayName(String& out) const {
    out = GetName();
    out += " . . .";
}
