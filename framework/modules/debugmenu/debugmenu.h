#pragma once

// The debug menu's data: menus of items kept in descending priority (a new
// item goes after the items of equal priority), on/off items bound to a
// flag, submenu items, and the manager that holds the top menu. Nothing is
// drawn yet; the pads and the screen arrive with the menu's display.
//
// Main thread only. A menu owns its items: deleting the menu deletes them,
// and deleting an item takes it out of its menu. A submenu item owns its
// submenu.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/allocator.h"
#include "common/functor.h"
#include "common/singleton.h"

class DebugMenu;

class DebugMenuItem {
public:
    DebugMenuItem(const char* title, int32_t priority);
    virtual ~DebugMenuItem();
    DebugMenuItem(const DebugMenuItem&) = delete;
    DebugMenuItem& operator=(const DebugMenuItem&) = delete;

    const char* GetTitle() const { return m_title; }
    int32_t GetPriority() const { return m_priority; }
    DebugMenu* GetMenu() const { return m_pMenu; }
    // The item interface the menu's display drives: the value shown beside
    // the title (null for none), whether the increase and decrease actions
    // are offered, the actions with their step, and selecting.
    virtual const char* GetValueText() { return nullptr; }
    // Brings the item up to date with what it shows, before it is shown.
    virtual void Refresh() {}
    virtual bool IsEnabled() const { return true; }
    virtual bool CanIncrease() const { return false; }
    virtual bool CanDecrease() const { return false; }
    virtual void Increase(int32_t /*step*/) {}
    virtual void Decrease(int32_t /*step*/) {}
    virtual void Select() {}

private:
    friend class DebugMenu;
    enum : uint32_t { MAX_TITLE = 64 };
    char m_title[MAX_TITLE];
    int32_t m_priority;
    DebugMenu* m_pMenu = nullptr;
    DebugMenuItem* m_pNext = nullptr;
};

class DebugMenu {
public:
    explicit DebugMenu(const char* title);
    ~DebugMenu();
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;

    const char* GetTitle() const { return m_title; }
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
    bool HasItem(const DebugMenuItem* pItem) const { return pItem != nullptr && pItem->m_pMenu == this; }

private:
    friend class DebugMenuItem;
    void Unlink(DebugMenuItem* pItem);
    enum : uint32_t { MAX_TITLE = 64 };
    char m_title[MAX_TITLE];
    DebugMenuItem* m_pFirst = nullptr;
};

// An on/off item bound to a flag; selecting it toggles the flag.
class DebugMenuItemBool : public DebugMenuItem {
public:
    DebugMenuItemBool(const char* title, bool* pFlag, int32_t priority)
        : DebugMenuItem(title, priority), m_pFlag(pFlag) {}
    void Select() override {
        if (m_pFlag != nullptr) *m_pFlag = !*m_pFlag;
    }
    bool* GetFlag() const { return m_pFlag; }

private:
    bool* m_pFlag;
};

// An on/off item bound to a byte flag; selecting it toggles the flag.
class DebugMenuFunctionItem : public DebugMenuItem {
public:
    DebugMenuFunctionItem(const char* title, uint8_t* pFlag, int32_t priority)
        : DebugMenuItem(title, priority), m_pFlag(pFlag) {}
    void Select() override {
        if (m_pFlag != nullptr) *m_pFlag = *m_pFlag != 0 ? 0 : 1;
    }
    uint8_t* GetFlag() const { return m_pFlag; }

private:
    uint8_t* m_pFlag;
};

// A number item: each increase or decrease step moves the value by the
// item's step, kept within [minimum, maximum].
class DebugMenuItemUInt : public DebugMenuItem {
public:
    DebugMenuItemUInt(const char* title, uint32_t* pValue, uint32_t minimum, uint32_t maximum, uint32_t step,
                      int32_t priority);
    const char* GetValueText() override;
    bool CanIncrease() const override { return m_pValue != nullptr && *m_pValue < m_maximum; }
    bool CanDecrease() const override { return m_pValue != nullptr && *m_pValue > m_minimum; }
    void Increase(int32_t amount) override;
    void Decrease(int32_t amount) override;
    uint32_t GetStep() const { return m_step; }

protected:
    uint32_t* m_pValue;
    uint32_t m_minimum;
    uint32_t m_maximum;
    uint32_t m_step;
    char m_text[16] = {};
};

// A signed number item, kept within [minimum, maximum] as the unsigned one.
class DebugMenuItemInt : public DebugMenuItem {
public:
    DebugMenuItemInt(const char* title, int32_t* pValue, int32_t minimum, int32_t maximum, int32_t step,
                     int32_t priority);
    const char* GetValueText() override;
    bool CanIncrease() const override { return m_pValue != nullptr && *m_pValue < m_maximum; }
    bool CanDecrease() const override { return m_pValue != nullptr && *m_pValue > m_minimum; }
    void Increase(int32_t amount) override;
    void Decrease(int32_t amount) override;

private:
    int32_t* m_pValue;
    int32_t m_minimum;
    int32_t m_maximum;
    int32_t m_step;
    char m_text[16] = {};
};

// An on/off item over one bit of a flag word; selecting it toggles the bit.
class DebugMenuItemBitFlag : public DebugMenuItem {
public:
    DebugMenuItemBitFlag(const char* title, uint32_t* pFlags, uint32_t bit, int32_t priority)
        : DebugMenuItem(title, priority), m_pFlags(pFlags), m_bit(bit) {}
    void Select() override {
        if (m_pFlags != nullptr) *m_pFlags ^= m_bit;
    }
    bool IsSet() const { return m_pFlags != nullptr && (*m_pFlags & m_bit) != 0; }

private:
    uint32_t* m_pFlags;
    uint32_t m_bit;
};

// A list of named values over a variable: the line shows the name of the
// entry the variable holds; stepping moves through the list without
// wrapping and writes the entry's value. The index stays on the entry the
// user stepped to while the variable still holds its value, so of two
// entries with one value the chosen one is kept.
template <typename T>
class DebugMenuItemNameValuePair : public DebugMenuItem {
public:
    DebugMenuItemNameValuePair(const char* title, T* pValue, int32_t priority)
        : DebugMenuItem(title, priority), m_pValue(pValue) {}

    // Appends a copy of the name with its value; duplicates stay.
    void AddPair(const char* name, T value) { m_pairs.emplace_back(name != nullptr ? name : "", value); }
    uint32_t GetNumPairs() const { return static_cast<uint32_t>(m_pairs.size()); }
    uint32_t GetCurrentIndex() const { return m_currentIndex; }

    // Brings the index in line with the variable: the number of entries
    // when no entry holds its value.
    void Refresh() override {
        const uint32_t n = GetNumPairs();
        if (m_pValue == nullptr) {
            m_currentIndex = n;
            return;
        }
        if (m_currentIndex < n && m_pairs[m_currentIndex].second == *m_pValue) return;
        m_currentIndex = 0;
        while (m_currentIndex < n && !(m_pairs[m_currentIndex].second == *m_pValue)) ++m_currentIndex;
    }
    const char* GetValueText() override {
        Refresh();
        if (m_pairs.empty()) return "Error: No name(s) specified";
        if (m_currentIndex >= GetNumPairs()) return "Error: Var in unknown state";
        return m_pairs[m_currentIndex].first.c_str();
    }
    bool IsEnabled() const override { return !m_pairs.empty() && m_currentIndex < GetNumPairs(); }
    bool CanIncrease() const override { return IsEnabled() && m_currentIndex + 1 < GetNumPairs(); }
    bool CanDecrease() const override { return IsEnabled() && m_currentIndex > 0; }
    // One entry per call whatever the step.
    void Increase(int32_t) override {
        if (!CanIncrease()) return;
        *m_pValue = m_pairs[++m_currentIndex].second;
    }
    void Decrease(int32_t) override {
        if (!CanDecrease()) return;
        *m_pValue = m_pairs[--m_currentIndex].second;
    }
    void Select() override { Increase(1); }

private:
    std::vector<std::pair<std::string, T>> m_pairs;
    uint32_t m_currentIndex = 0;
    T* m_pValue;
};

class DebugMenuItemFloat : public DebugMenuItem {
public:
    DebugMenuItemFloat(const char* title, float* pValue, float minimum, float maximum, float step,
                       int32_t priority);
    const char* GetValueText() override;
    bool CanIncrease() const override { return m_pValue != nullptr && *m_pValue < m_maximum; }
    bool CanDecrease() const override { return m_pValue != nullptr && *m_pValue > m_minimum; }
    void Increase(int32_t amount) override;
    void Decrease(int32_t amount) override;

private:
    float* m_pValue;
    float m_minimum;
    float m_maximum;
    float m_step;
    char m_text[32] = {};
};

// An item that opens a submenu; it owns the submenu and carries its title.
class DebugMenuItemSubMenu : public DebugMenuItem {
public:
    DebugMenuItemSubMenu(DebugMenu* pMenu, int32_t priority);
    ~DebugMenuItemSubMenu() override;
    DebugMenu* GetSubMenu() const { return m_pSubMenu; }

private:
    DebugMenu* m_pSubMenu;
};

// A line of text; the text is read each time the item is shown, so it may
// change while the item lives.
class DebugMenuItemComment : public DebugMenuItem {
public:
    DebugMenuItemComment(const char* pText, int32_t priority)
        : DebugMenuItem("", priority), m_pText(pText) {}
    const char* GetText() const { return m_pText != nullptr ? m_pText : ""; }

private:
    const char* m_pText;
};

// An empty line.
class DebugMenuItemSpacer : public DebugMenuItem {
public:
    explicit DebugMenuItemSpacer(int32_t priority) : DebugMenuItem("", priority) {}
};

// Selecting the item calls the functor.
class DebugMenuItemVoidFunctor : public DebugMenuItem {
public:
    DebugMenuItemVoidFunctor(const char* title, const VoidFunctor<bool>& functor, int32_t priority)
        : DebugMenuItem(title, priority), m_functor(functor) {}
    void Select() override {
        if (m_functor.IsBound()) m_functor();
    }

private:
    VoidFunctor<bool> m_functor;
};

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
