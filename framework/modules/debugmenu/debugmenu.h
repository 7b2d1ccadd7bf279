#pragma once

// The debug menu: its lines (editable and read-only values over a module's
// variables, switches, name/value lists, functor calls, sub-menus, text),
// pages kept in descending priority (a new item goes after the items of
// equal priority), and the manager that holds the top page. Nothing is
// drawn yet; the pads and the screen arrive with the menu's display.
//
// Main thread only. A menu owns its items: deleting the menu deletes them,
// and deleting an item takes it out of its menu. A submenu item owns its
// submenu.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/bitflags.h"
#include "common/functor.h"
#include "common/singleton.h"
#include "common/string.h"

class DebugMenu;

// One line of a page: a name, a priority (larger stands higher) and the
// page that holds it. The page drives it through the slots below; every
// kind answers all of them. The value texts overwrite the string given.
class DebugMenuItem {
public:
    DebugMenuItem(const char* name, int32_t priority);
    // Takes the item out of its page first, so that a page never holds a
    // freed line.
    virtual ~DebugMenuItem();
    DebugMenuItem(const DebugMenuItem&) = delete;
    DebugMenuItem& operator=(const DebugMenuItem&) = delete;

    // The name the item is found and matched by.
    virtual const String& GetName() const { return m_name; }
    // Called for every visible line just before it is drawn.
    virtual void Update() {}
    // Whether the step would change the item: the page draws its markers
    // from these.
    virtual bool CanIncrement() const = 0;
    virtual bool CanDecrement() const = 0;
    // Whether the cursor may rest on the item.
    virtual bool IsSelectable() const = 0;
    // True when the item acted.
    virtual bool Increment(int count) = 0;
    virtual bool Decrement(int count) = 0;
    virtual bool Select() = 0;
    virtual void GetDisplayName(String& out) const { out = m_name; }
    virtual void GetValueString(String& out) const = 0;

    int32_t GetPriority() const { return m_priority; }
    DebugMenu* GetMenuOwner() const { return m_pMenuOwner; }
    // An item belongs to one page at a time.
    void SetMenuOwner(DebugMenu* pMenuOwner);

    // Short forms the pages and their tests still read.
    const char* GetTitle() const { return GetName().c_str(); }
    DebugMenu* GetMenu() const { return m_pMenuOwner; }
    // The value text after an Update, as the page would draw it; valid
    // until the next call.
    const char* GetValueText();
    void Refresh() { Update(); }
    bool IsEnabled() const { return IsSelectable(); }
    bool CanIncrease() const { return CanIncrement(); }
    bool CanDecrease() const { return CanDecrement(); }
    bool Increase(int count) { return Increment(count); }
    bool Decrease(int count) { return Decrement(count); }

private:
    friend class DebugMenu;
    String m_name;
    int32_t m_priority;
    DebugMenu* m_pMenuOwner = nullptr;
    DebugMenuItem* m_pNext = nullptr;  // the page's list
    String m_valueText;
};

class DebugMenu {
public:
    explicit DebugMenu(const char* title);
    ~DebugMenu();
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;

    const String& GetName() const { return m_name; }
    const char* GetTitle() const { return m_name.c_str(); }
    // An item already in a menu is moved here.
    void AddItem(DebugMenuItem* pItem);
    // Takes the item out; deletes it when asked. An item of another menu is
    // left alone.
    void RemoveItem(DebugMenuItem* pItem, bool deleteItem);
    // Deletes the first item with this title; nothing when there is none.
    void RemoveItemByName(const char* title);
    uint32_t GetNumItems() const;
    // Null past the end.
    DebugMenuItem* GetItem(uint32_t index) const;
    DebugMenuItem* FindItem(const char* title) const;
    bool HasItem(const DebugMenuItem* pItem) const { return pItem != nullptr && pItem->m_pMenuOwner == this; }

private:
    friend class DebugMenuItem;
    void Unlink(DebugMenuItem* pItem);
    String m_name;
    DebugMenuItem* m_pFirst = nullptr;
};

// A line that reacts to nothing: spacers, comments and other text.
class DebugMenuItemInert : public DebugMenuItem {
public:
    using DebugMenuItem::DebugMenuItem;
    bool CanIncrement() const override { return false; }
    bool CanDecrement() const override { return false; }
    bool IsSelectable() const override { return false; }
    bool Increment(int) override { return false; }
    bool Decrement(int) override { return false; }
    bool Select() override { return false; }
    void GetValueString(String& out) const override { out = ""; }
};

// An empty line.
class DebugMenuItemSpacer : public DebugMenuItemInert {
public:
    explicit DebugMenuItemSpacer(int32_t priority) : DebugMenuItemInert("", priority) {}
};

// A line of explanatory text; the text is the item's name.
class DebugMenuItemComment : public DebugMenuItemInert {
public:
    DebugMenuItemComment(const char* pText, int32_t priority) : DebugMenuItemInert(pText, priority) {}
    const char* GetText() const { return GetName().c_str(); }
};

// A line that opens its page; it owns the page and is named by its title.
class DebugMenuItemSubMenu : public DebugMenuItem {
public:
    DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority);
    ~DebugMenuItemSubMenu() override;
    const String& GetName() const override;
    bool CanIncrement() const override { return false; }
    bool CanDecrement() const override { return false; }
    bool IsSelectable() const override { return true; }
    bool Increment(int) override { return false; }
    bool Decrement(int) override { return false; }
    bool Select() override;
    void GetDisplayName(String& out) const override;
    void GetValueString(String& out) const override { out = ""; }
    DebugMenu* GetSubMenu() const { return m_pSubMenu; }

private:
    DebugMenu* m_pSubMenu;
};

// A variable of the module edited between a minimum and a maximum in
// steps. All comparisons are made in T; a sum that wraps past the end of
// an integer type is caught by comparing with the old value.
template <typename T>
class DebugMenuItemNumeric : public DebugMenuItem {
public:
    DebugMenuItemNumeric(const char* name, T* pValue, T minimum, T maximum, T step, int32_t priority)
        : DebugMenuItem(name, priority), m_pValue(pValue), m_min(minimum), m_max(maximum), m_iterateAmount(step) {
        if constexpr (!std::is_unsigned_v<T>) ZU_ASSERT(m_iterateAmount >= 0);
    }
    bool CanIncrement() const override { return *m_pValue < m_max && IsSelectable(); }
    bool CanDecrement() const override { return *m_pValue > m_min && IsSelectable(); }
    bool IsSelectable() const override { return true; }
    bool Increment(int count) override {
        if (!CanIncrement()) return false;
        const T old = *m_pValue;
        *m_pValue = Add(old, Scaled(count));
        if (*m_pValue > m_max || *m_pValue < old) *m_pValue = m_max;
        return true;
    }
    bool Decrement(int count) override {
        if (!CanDecrement()) return false;
        const T old = *m_pValue;
        *m_pValue = Subtract(old, Scaled(count));
        if (*m_pValue < m_min || *m_pValue > old) *m_pValue = m_min;
        return true;
    }
    bool Select() override { return Increment(1); }
    T GetStep() const { return m_iterateAmount; }

protected:
    // Integer arithmetic wraps as the machine's does, without the undefined
    // behaviour of a signed overflow.
    T Scaled(int count) const {
        if constexpr (std::is_floating_point_v<T>)
            return m_iterateAmount * static_cast<T>(count);
        else
            return static_cast<T>(static_cast<uint32_t>(m_iterateAmount) * static_cast<uint32_t>(count));
    }
    static T Add(T a, T b) {
        if constexpr (std::is_floating_point_v<T>)
            return a + b;
        else
            return static_cast<T>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    static T Subtract(T a, T b) {
        if constexpr (std::is_floating_point_v<T>)
            return a - b;
        else
            return static_cast<T>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }

    T* m_pValue;
    T m_min;
    T m_max;
    T m_iterateAmount;
};

class DebugMenuItemInt : public DebugMenuItemNumeric<int32_t> {
public:
    using DebugMenuItemNumeric::DebugMenuItemNumeric;
    void GetValueString(String& out) const override;
};

class DebugMenuItemUInt : public DebugMenuItemNumeric<uint32_t> {
public:
    using DebugMenuItemNumeric::DebugMenuItemNumeric;
    void GetValueString(String& out) const override;
};

class DebugMenuItemFloat : public DebugMenuItemNumeric<float> {
public:
    using DebugMenuItemNumeric::DebugMenuItemNumeric;
    void GetValueString(String& out) const override;
};

// The read-only forms show the live value and never change it: not being
// selectable takes their markers and steps away.
class DebugMenuItemIntReadOnly : public DebugMenuItemInt {
public:
    DebugMenuItemIntReadOnly(const char* name, int32_t* pValue, int32_t priority)
        : DebugMenuItemInt(name, pValue, 0, 0, 0, priority) {}
    bool IsSelectable() const override { return false; }
};

class DebugMenuItemUIntReadOnly : public DebugMenuItemUInt {
public:
    DebugMenuItemUIntReadOnly(const char* name, uint32_t* pValue, int32_t priority)
        : DebugMenuItemUInt(name, pValue, 0, 0, 0, priority) {}
    bool IsSelectable() const override { return false; }
};

class DebugMenuItemFloatReadOnly : public DebugMenuItemFloat {
public:
    DebugMenuItemFloatReadOnly(const char* name, float* pValue, int32_t priority)
        : DebugMenuItemFloat(name, pValue, 0.0f, 0.0f, 0.0f, priority) {}
    bool IsSelectable() const override { return false; }
};

// A set of bits of a flag word, shown as "true" while any of them is set.
// Selecting toggles: a partly set mask is cleared.
class DebugMenuItemBitFlag : public DebugMenuItem {
public:
    DebugMenuItemBitFlag(const char* name, BitFlags32* pFlags, uint32_t flagMask, int32_t priority)
        : DebugMenuItem(name, priority), m_pFlags(pFlags), m_flagMask(flagMask) {}
    bool CanIncrement() const override { return !IsSet(); }
    bool CanDecrement() const override { return IsSet(); }
    bool IsSelectable() const override { return true; }
    bool Increment(int count) override;
    bool Decrement(int count) override;
    bool Select() override { return IsSet() ? Decrement(1) : Increment(1); }
    void GetValueString(String& out) const override { out = IsSet() ? "true" : "false"; }
    bool IsSet() const { return m_pFlags->IsSet(m_flagMask); }

private:
    BitFlags32* m_pFlags;
    uint32_t m_flagMask;
};

// A switch over a bool of the module.
class DebugMenuItemBool : public DebugMenuItem {
public:
    DebugMenuItemBool(const char* name, bool* pValue, int32_t priority)
        : DebugMenuItem(name, priority), m_pValue(pValue) {}
    bool CanIncrement() const override { return !*m_pValue && IsSelectable(); }
    bool CanDecrement() const override { return *m_pValue && IsSelectable(); }
    bool IsSelectable() const override { return true; }
    bool Increment(int count) override;
    bool Decrement(int count) override;
    bool Select() override { return CanIncrement() ? Increment(1) : Decrement(1); }
    void GetValueString(String& out) const override { out = *m_pValue ? "true" : "false"; }
    bool* GetFlag() const { return m_pValue; }

private:
    bool* m_pValue;
};

class DebugMenuItemBoolReadOnly : public DebugMenuItemBool {
public:
    using DebugMenuItemBool::DebugMenuItemBool;
    bool IsSelectable() const override { return false; }
};

// A switch over a byte flag (0 off, anything else on) of modules that keep
// their switches as bytes.
class DebugMenuFunctionItem : public DebugMenuItem {
public:
    DebugMenuFunctionItem(const char* name, uint8_t* pFlag, int32_t priority)
        : DebugMenuItem(name, priority), m_pFlag(pFlag) {}
    bool CanIncrement() const override { return *m_pFlag == 0; }
    bool CanDecrement() const override { return *m_pFlag != 0; }
    bool IsSelectable() const override { return true; }
    bool Increment(int count) override;
    bool Decrement(int count) override;
    bool Select() override { return CanIncrement() ? Increment(1) : Decrement(1); }
    void GetValueString(String& out) const override { out = *m_pFlag != 0 ? "true" : "false"; }
    uint8_t* GetFlag() const { return m_pFlag; }

private:
    uint8_t* m_pFlag;
};

template <typename T>
struct NameValuePair {
    String name;
    T value;
};

// A list of named values over a variable: the line shows the name of the
// entry the variable holds; stepping moves through the list without
// wrapping and writes the entry's value. The index stays on the entry the
// user stepped to while the variable still holds its value, so of two
// entries with one value the chosen one is kept.
template <typename T>
class DebugMenuItemNameValuePair : public DebugMenuItem {
public:
    DebugMenuItemNameValuePair(const char* name, T* pValue, int32_t priority)
        : DebugMenuItem(name, priority), m_pValue(pValue) {}

    // Appends a copy of the name with its value; duplicates stay. The next
    // Update brings the index in line.
    void AddPair(const char* name, T value) { m_pairs.push_back({String(name != nullptr ? name : ""), value}); }
    uint32_t GetNumPairs() const { return static_cast<uint32_t>(m_pairs.size()); }
    uint32_t GetCurrentIndex() const { return m_currentIndex; }

    // The current entry is checked first, as this runs for every visible
    // line every frame; the list is searched only when it no longer matches.
    void Update() override {
        const uint32_t n = GetNumPairs();
        if (m_currentIndex != n && m_pairs[m_currentIndex].value == *m_pValue) return;
        m_currentIndex = 0;
        while (m_currentIndex < n && !(m_pairs[m_currentIndex].value == *m_pValue)) ++m_currentIndex;
    }
    void GetValueString(String& out) const override {
        if (m_pairs.empty())
            out = "Error: No name(s) specified";
        else if (m_currentIndex >= GetNumPairs())
            out = "Error: Var in unknown state";
        else
            out = m_pairs[m_currentIndex].name;
    }
    bool IsSelectable() const override { return !m_pairs.empty() && m_currentIndex < GetNumPairs(); }
    bool CanIncrement() const override { return m_currentIndex + 1 < GetNumPairs() && IsSelectable(); }
    bool CanDecrement() const override { return m_currentIndex > 0 && IsSelectable(); }
    // One entry per call whatever the count.
    bool Increment(int) override {
        if (!CanIncrement()) return false;
        *m_pValue = m_pairs[++m_currentIndex].value;
        return true;
    }
    bool Decrement(int) override {
        if (!CanDecrement()) return false;
        *m_pValue = m_pairs[--m_currentIndex].value;
        return true;
    }
    bool Select() override { return Increment(1); }

protected:
    std::vector<NameValuePair<T>> m_pairs;
    uint32_t m_currentIndex = 0;
    T* m_pValue;
};

template <typename T>
class DebugMenuItemNameValuePairReadOnly : public DebugMenuItemNameValuePair<T> {
public:
    using DebugMenuItemNameValuePair<T>::DebugMenuItemNameValuePair;
    bool IsSelectable() const override { return false; }
};

// Selecting the line calls its functor: the one-argument form is given the
// item's name, so that one function can serve many lines.
class DebugMenuItemVoidFunctor : public DebugMenuItem {
public:
    typedef UnaryFunctor<bool, const char*> NameFunctor;
    DebugMenuItemVoidFunctor(const char* name, const VoidFunctor<bool>& functor, int32_t priority)
        : DebugMenuItem(name, priority), m_voidFunctor(functor) {}
    DebugMenuItemVoidFunctor(const char* name, const NameFunctor& functor, int32_t priority)
        : DebugMenuItem(name, priority), m_unaryFunctor(functor) {}
    bool CanIncrement() const override { return false; }
    bool CanDecrement() const override { return false; }
    bool IsSelectable() const override { return true; }
    bool Increment(int) override { return false; }
    bool Decrement(int) override { return false; }
    bool Select() override;
    void GetValueString(String& out) const override { out = ""; }

private:
    NameFunctor m_unaryFunctor;
    VoidFunctor<bool> m_voidFunctor;
};

// The functors keep a member function pointer in 16 bytes: the size of one
// on x86-64 (function address and this adjustment).
namespace debugmenu_detail {
struct Probe {
    bool Method();
};
}  // namespace debugmenu_detail
static_assert(sizeof(&debugmenu_detail::Probe::Method) <= 16, "a member function pointer fits the functors' storage");

class DebugMenuManager : public Singleton<DebugMenuManager> {
public:
    explicit DebugMenuManager(IAllocator* allocator);
    ~DebugMenuManager() override;

    // Deletes a previous top menu.
    void SetTopMenu(DebugMenu* pMenu);
    // Null while none was set.
    DebugMenu* GetTopMenu() const { return m_pTopMenu; }
    // The submenu with this title anywhere under the top menu, or null.
    DebugMenu* FindSubMenu(const char* title) const;
    // Shows the top menu; nothing when it is open already.
    void Open();
    void Close();
    bool IsOpen() const { return m_open; }
    // The cursor back to the top menu's first item; the display picks up
    // the items the menu holds now.
    void ResetTopMenuCursor() { m_cursor = 0; }
    void RefreshTopMenu() { ResetTopMenuCursor(); }
    uint32_t GetCursor() const { return m_cursor; }
    // Whether the pads may open and close the menu.
    void SetClosable(bool closable) { m_closable = closable; }
    bool IsClosable() const { return m_closable; }

private:
    [[maybe_unused]] IAllocator* m_allocator;  // menus are still made with new
    DebugMenu* m_pTopMenu = nullptr;
    bool m_open = false;
    bool m_closable = true;
    uint32_t m_cursor = 0;
};
