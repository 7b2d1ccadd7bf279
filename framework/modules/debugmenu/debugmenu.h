#pragma once

// The debug menu's lines and pages. A line (DebugMenuItem) is an editable or
// read-only value over a module's variable, a switch, a name/value list, a
// functor call, a sub-menu or text. A page (DebugMenu) keeps its lines in
// descending priority (a new line goes after the lines of equal priority),
// moves a cursor over the selectable ones, turns the pads into steps with
// key repeat and draws itself in two columns, split into screen pages. The
// manager that owns the tree and the stack of open pages is in
// debugmenumanager.h, included at the end.
//
// Main thread only. A page owns its lines: deleting the page deletes them,
// and deleting a line takes it out of its page. A sub-menu line owns its
// page. Misuse (a null line, a line given to a second page, a negative frame
// time) is asserted and refused.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/bitflags.h"
#include "common/functor.h"
#include "common/stdallocator.h"
#include "common/string.h"
#include "framework/modules/debugmenu/debugmenuitemholder.h"

class DebugMenu;
class DebugMenuManager;

// The layout both the page and the manager draw with, in the font manager's
// text space (0..1 across, 0 at the bottom).
constexpr float DEBUG_MENU_TEXT_SCALE = 0.6f;
constexpr float DEBUG_MENU_TOP_MARGIN = 0.045f;
constexpr float DEBUG_MENU_BOTTOM_MARGIN = 0.035f;
constexpr float DEBUG_MENU_LEFT_MARGIN = 0.045f;
constexpr float DEBUG_MENU_RIGHT_MARGIN = 0.045f;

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
    // An item belongs to one page at a time: giving it a second page is
    // asserted and refused (false), so that no two pages hold one line.
    bool SetMenuOwner(DebugMenu* pMenuOwner);
    // The line's one holder outside its page: a pointer to this line that
    // the line clears when it is deleted, by its page, its tree or anyone,
    // so that the holder learns the line's end from the line itself. Null
    // lets the holder go; a new holder replaces the old.
    void SetHolder(DebugMenuItem** pHolder) { m_pHolder = pHolder; }

private:
    String m_name;
    int32_t m_priority;
    DebugMenu* m_pMenuOwner = nullptr;
    DebugMenuItem** m_pHolder = nullptr;
};

// One page: a titled list of lines with a cursor. The manager pushes it
// onto its stack (OnOpen) and pops it (OnClose); while it is the current
// page it gets HandleInput and Draw every frame. A page needs the manager:
// its list takes the manager's allocator.
class DebugMenu {
public:
    enum Action {
        ACTION_NONE,
        ACTION_PREV_ITEM,
        ACTION_NEXT_ITEM,
        ACTION_INCREMENT,
        ACTION_INCREMENT_FAST,
        ACTION_DECREMENT,
        ACTION_DECREMENT_FAST,
        ACTION_SELECT,
        ACTION_BACK,
    };
    enum : int { FAST_ITERATE_COUNT = 30 };
    // Buttons of the pad's button word.
    enum : uint32_t {
        BUTTON_DPAD_UP = 0x0001,
        BUTTON_DPAD_DOWN = 0x0002,
        BUTTON_DPAD_LEFT = 0x0004,
        BUTTON_DPAD_RIGHT = 0x0008,
        BUTTON_A = 0x0020,
        BUTTON_B = 0x0080,
        // Left trigger, white, right trigger, black: any of them makes a
        // step a fast one.
        BUTTON_MODIFIERS = 0x0F00,
    };
    static constexpr float kRepeatDelay = 0.3f;
    static constexpr float kRepeatInterval = 0.06f;

    explicit DebugMenu(const char* title);
    // Deletes every line. A page still on the manager's stack is taken off
    // it first, with every page above it.
    ~DebugMenu();
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;

    const String& GetName() const { return m_name; }
    // Inserts the line after the lines of its priority or higher and owns
    // it; answers it. A null line, or one that a page already holds, is
    // asserted and answered with null, nothing inserted.
    DebugMenuItem* AddItem(DebugMenuItem* pItem);
    // Takes the line out (and deletes it when asked); a line of another page
    // is left alone. Removing the cursor line of an open page closes the
    // pages above this one and moves the cursor on to the next selectable
    // line.
    void RemoveItem(DebugMenuItem* pItem, bool deleteItem);
    // The first line whose name matches, ignoring case; nothing when none.
    void RemoveItemByName(const String& name, bool deleteItem);

    // The manager's: the page is on its stack between the two.
    void OnOpen();
    void OnClose();
    // The cursor on the first selectable line.
    void ResetCursor();
    bool IsOpen() const { return m_isOpen; }

    // One frame of pad input (frame time in seconds) and the drawing, for
    // the manager's current page.
    void HandleInput(float frameTime);
    void Draw();

    // Cursor and line operations. The cursor wraps at both ends and skips
    // lines that are not selectable; it stays where it is when no other
    // line is. The line operations answer whether the line acted.
    void SelectPrevItem();
    void SelectNextItem();
    bool IncrementCurrentItem(int count);
    bool DecrementCurrentItem(int count);
    bool SelectCurrentItem();
    bool Back();

    // The first present pad (ports 0 to 3) with an action decides.
    Action ReadPadAction(float frameTime);
    Action ReadPortAction(uint32_t port, float frameTime);
    // Pressed this frame, then again once more than 0.3 s of frame time is
    // held, then every 0.06 s; a press of another mask takes the repeat over.
    bool TestButtonRepeat(uint32_t mask, uint32_t port, float frameTime);
    bool TestButtonPressed(uint32_t mask, uint32_t port, float frameTime) const;
    bool TestButtonHeld(uint32_t mask, uint32_t port) const;

    uint32_t GetNumItems() const { return static_cast<uint32_t>(m_pItems->size()); }
    // Null past the end.
    DebugMenuItem* GetItem(uint32_t index) const { return index < GetNumItems() ? (*m_pItems)[index] : nullptr; }
    // The first line with exactly this name, or null.
    DebugMenuItem* FindItem(const char* name) const;
    // Whether the line is one of this page's.
    bool HasItem(const DebugMenuItem* pItem) const { return IndexOf(pItem) < GetNumItems(); }
    // Past the end of a non-empty list, the last line is the cursor line.
    uint32_t GetCurrItemIndex() const { return m_currItemIndex; }
    DebugMenuItem* GetCurrItem() const;

private:
    typedef std::vector<DebugMenuItem*, StlIAllocatorAdapter<DebugMenuItem*>> ItemVector;

    uint32_t IndexOf(const DebugMenuItem* pItem) const;
    uint32_t CursorIndex() const;
    // The index SelectNextItem would move to, from `start`.
    uint32_t NextSelectable(uint32_t start) const;

    IAllocator* m_pAllocator;
    String m_name;
    bool m_isOpen = false;
    ItemVector* m_pItems;
    uint32_t m_currItemIndex = 0;
    float m_repeatTime = 0.0f;
    float m_nextRepeatTime = 0.0f;
    uint32_t m_repeatButton = 0;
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
};

// A line that only acts, when it is selected: it has no value to show and
// takes no steps.
class DebugMenuItemAction : public DebugMenuItem {
public:
    using DebugMenuItem::DebugMenuItem;
    bool CanIncrement() const override { return false; }
    bool CanDecrement() const override { return false; }
    bool IsSelectable() const override { return true; }
    bool Increment(int) override { return false; }
    bool Decrement(int) override { return false; }
    void GetValueString(String& out) const override { out = ""; }
};

// A line that opens its page; it owns the page and is named by its title.
// It is known to the manager from its construction to its destruction, so
// that the page can be found by title (DebugMenuManager::FindSubMenu).
class DebugMenuItemSubMenu : public DebugMenuItemAction {
public:
    DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority);
    ~DebugMenuItemSubMenu() override;
    const String& GetName() const override;
    bool Select() override;
    void GetDisplayName(String& out) const override;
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
template <class Item, class Value>
class DebugMenuItemReadOnly : public Item {
public:
    DebugMenuItemReadOnly(const char* name, Value* pValue, int32_t priority)
        : Item(name, pValue, Value{}, Value{}, Value{}, priority) {}
    bool IsSelectable() const override { return false; }
};
using DebugMenuItemIntReadOnly = DebugMenuItemReadOnly<DebugMenuItemInt, int32_t>;
using DebugMenuItemUIntReadOnly = DebugMenuItemReadOnly<DebugMenuItemUInt, uint32_t>;
using DebugMenuItemFloatReadOnly = DebugMenuItemReadOnly<DebugMenuItemFloat, float>;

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

protected:
    bool* m_pValue;
};

class DebugMenuItemBoolReadOnly : public DebugMenuItemBool {
public:
    using DebugMenuItemBool::DebugMenuItemBool;
    bool IsSelectable() const override { return false; }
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

// A menu item that steps an integer variable through named choices, without
// wrapping round. A variable that holds no listed value shows "Error: Var in
// unknown state"; stepping forward then does nothing and stepping back picks
// the last choice.
template <typename T>
class DebugMenuItemChoice : public DebugMenuItemNameValuePair<T> {
    using Base = DebugMenuItemNameValuePair<T>;

public:
    DebugMenuItemChoice(const char* name, T* pValue, int32_t priority) : Base(name, pValue, priority) {}
    void AddChoice(const char* name, T value) { this->AddPair(name, value); }
    bool CanDecrement() const override { return !this->m_pairs.empty() && this->m_currentIndex > 0; }
    bool Decrement(int) override {
        if (!CanDecrement()) return false;
        *this->m_pValue = this->m_pairs[--this->m_currentIndex].value;
        return true;
    }
};

// Selecting the line calls its functor: the one-argument form is given the
// item's name, so that one function can serve many lines.
class DebugMenuItemVoidFunctor : public DebugMenuItemAction {
public:
    typedef UnaryFunctor<bool, const char*> NameFunctor;
    DebugMenuItemVoidFunctor(const char* name, const VoidFunctor<bool>& functor, int32_t priority)
        : DebugMenuItemAction(name, priority), m_voidFunctor(functor) {}
    DebugMenuItemVoidFunctor(const char* name, const NameFunctor& functor, int32_t priority)
        : DebugMenuItemAction(name, priority), m_unaryFunctor(functor) {}
    bool Select() override;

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

#include "framework/modules/debugmenu/debugmenumanager.h"
