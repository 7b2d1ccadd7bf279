#pragma once

// A module's pointer to a debug menu line it made but that a page owns: the
// line clears it when it is deleted, by its page, its tree or anyone
// (DebugMenuItem::SetHolder), so the module learns the line's end from the
// line itself. The holder stays where it was made, since the line points at
// it, and lets go of the line when it goes. Main thread only.

class DebugMenuItem;

template <class Item>
class DebugMenuItemHolder {
public:
    DebugMenuItemHolder() = default;
    ~DebugMenuItemHolder() { Hold(nullptr); }
    DebugMenuItemHolder(const DebugMenuItemHolder&) = delete;
    DebugMenuItemHolder& operator=(const DebugMenuItemHolder&) = delete;

    // Holds the line (null: none), letting go of the one held before.
    void Hold(Item* pItem) {
        if (Item* pHeld = Get()) pHeld->SetHolder(nullptr);
        m_pItem = pItem;
        if (pItem != nullptr) pItem->SetHolder(&m_pItem);
    }
    // The line while it lives, else null.
    Item* Get() const { return static_cast<Item*>(m_pItem); }
    // Deletes the line while it lives; the holder is then empty.
    void DeleteItem() { delete Get(); }

private:
    DebugMenuItem* m_pItem = nullptr;
};
